// The notification area as panels come and go on a session bus, and the tray
// icon that waits for one.
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include <memory>

#include "support/PrivateSessionBus.h"
#include "support/TrayHost.h"
#include "support/Wait.h"
#include "widgets/NotificationArea.h"
#include "widgets/TrayIcon.h"

namespace {

using testsupport::PrivateSessionBus;
using testsupport::TrayHost;
using testsupport::WaitUntil;

class NotificationArea : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PrivateSessionBus::Instance().Running());
    host_ = std::make_unique<TrayHost>(PrivateSessionBus::Instance().Connect("tray"));
    appBus_ = PrivateSessionBus::Instance().Connect("app");
  }
  void TearDown() override {
    area_.reset();
    host_.reset();
    PrivateSessionBus::Disconnect(appBus_);
  }
  widgets::NotificationArea& Area() {
    if (!area_) area_ = std::make_unique<widgets::NotificationArea>(appBus_, false);
    return *area_;
  }
  // Asks the watcher as the area does and waits for the answer: answers come
  // back in order, so the area has had the answers to its earlier questions.
  bool OneRoundTripToTheWatcher() {
    QDBusMessage get =
        QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                       "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.kde.StatusNotifierWatcher")
        << QStringLiteral("IsStatusNotifierHostRegistered");
    QDBusPendingCall ours = appBus_.asyncCall(get);
    return WaitUntil([&] { return ours.isFinished(); });
  }
  // Keeps every change of availability the area reports, in order, in seen_.
  void Record() {
    seen_ = std::make_shared<std::vector<bool>>();
    QObject::connect(&Area(), &widgets::NotificationArea::AvailabilityChanged,
                     [seen = seen_](bool available) { seen->push_back(available); });
  }

  std::unique_ptr<TrayHost> host_;
  QDBusConnection appBus_{QString()};
  std::unique_ptr<widgets::NotificationArea> area_;
  std::shared_ptr<std::vector<bool>> seen_;
};

TEST_F(NotificationArea, FollowsAPanelThatStartsLateEndsAndRestarts) {
  Record();
  EXPECT_FALSE(Area().Available());
  ASSERT_TRUE(host_->Start());
  EXPECT_TRUE(WaitUntil([&] { return Area().Available(); }));
  host_->Stop();
  EXPECT_TRUE(WaitUntil([&] { return !Area().Available(); }));
  ASSERT_TRUE(host_->Start());
  EXPECT_TRUE(WaitUntil([&] { return Area().Available(); }));
  EXPECT_EQ(*seen_, (std::vector<bool>{true, false, true}));
}

TEST_F(NotificationArea, AWatcherWithoutAHostIsNone) {
  host_->SetHostRegistered(false);
  Record();
  ASSERT_TRUE(host_->Start());
  ASSERT_TRUE(WaitUntil([&] { return host_->Questions() > 0; }));
  ASSERT_TRUE(OneRoundTripToTheWatcher());
  EXPECT_FALSE(Area().Available());

  host_->SetHostRegistered(true);
  EXPECT_TRUE(WaitUntil([&] { return Area().Available(); }));
  host_->SetHostRegistered(false);
  EXPECT_TRUE(WaitUntil([&] { return !Area().Available(); }));
  EXPECT_EQ(*seen_, (std::vector<bool>{true, false}));
}

// A name of its own on the test bus, on a connection of its own, as a
// program holds it while it runs.
class OwnedName {
 public:
  explicit OwnedName(const QString& name)
      : bus_(PrivateSessionBus::Instance().Connect("owner")), name_(name) {
    owned_ = bus_.registerService(name_);
  }
  ~OwnedName() {
    bus_.unregisterService(name_);
    PrivateSessionBus::Disconnect(bus_);
  }
  bool Owned() const { return owned_; }

 private:
  QDBusConnection bus_;
  QString name_;
  bool owned_ = false;
};

const QString kPlasmaHost = QStringLiteral("org.kde.StatusNotifierHost-4242");

struct WatcherCase {
  friend void PrintTo(const WatcherCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* watcherAlsoOwns;  // nullptr: the watcher is a panel's own
  const char* elsewhere;        // a name another program owns, or nullptr
  bool available;
};

class WatcherKinds : public NotificationArea, public ::testing::WithParamInterface<WatcherCase> {};

// Every watcher here answers that a host is registered.
TEST_P(WatcherKinds, AHostCountsWhereItReallyRuns) {
  const WatcherCase& c = GetParam();
  std::unique_ptr<OwnedName> other;
  if (c.elsewhere) {
    other = std::make_unique<OwnedName>(QString::fromLatin1(c.elsewhere));
    ASSERT_TRUE(other->Owned());
  }
  ASSERT_TRUE(host_->Start());
  if (c.watcherAlsoOwns) ASSERT_TRUE(host_->AlsoOwn(QString::fromLatin1(c.watcherAlsoOwns)));
  Record();
  // The area was made after the names were owned: its first answers are final.
  ASSERT_TRUE(WaitUntil([&] { return host_->Questions() > 0; }));
  ASSERT_TRUE(OneRoundTripToTheWatcher());
  if (c.available) ASSERT_TRUE(WaitUntil([&] { return Area().Available(); }));
  EXPECT_EQ(Area().Available(), c.available);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatcherKinds,
    ::testing::Values(
        WatcherCase{"PanelsOwnWatcher", nullptr, nullptr, true},
        WatcherCase{"KdesWatcherWithoutPlasmashell", "org.kde.kded5", nullptr, false},
        WatcherCase{"KdesWatcherWithPlasmashell", "org.kde.kded5",
                    "org.kde.StatusNotifierHost-4242", true},
        WatcherCase{"Kde6sWatcherWithoutPlasmashell", "org.kde.kded6", nullptr, false},
        WatcherCase{"PanelsWatcherWhileKdedRunsElsewhere", nullptr, "org.kde.kded5", true},
        WatcherCase{"OtherHostNamesDoNotCount", "org.kde.kded5", "org.kde.StatusNotifierItem-1-1",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// kded never says that the host went away: the host's name on the bus tells.
TEST_F(NotificationArea, FollowsPlasmasHostBehindKdesWatcher) {
  ASSERT_TRUE(host_->Start());
  ASSERT_TRUE(host_->AlsoOwn(QStringLiteral("org.kde.kded5")));
  Record();
  auto shell = std::make_unique<OwnedName>(kPlasmaHost);
  ASSERT_TRUE(shell->Owned());
  ASSERT_TRUE(WaitUntil([&] { return Area().Available(); }));
  const int questions = host_->Questions();
  shell.reset();
  EXPECT_TRUE(WaitUntil([&] { return !Area().Available(); }));
  EXPECT_TRUE(host_->IsStatusNotifierHostRegistered()) << "the watcher still says there is one";
  shell = std::make_unique<OwnedName>(kPlasmaHost);
  EXPECT_TRUE(WaitUntil([&] { return Area().Available(); }));
  EXPECT_EQ(*seen_, (std::vector<bool>{true, false, true}));
  EXPECT_GT(host_->Questions(), questions);
}

TEST_F(NotificationArea, TheIconIsMadeOnlyOnceAnAreaIsThere) {
  widgets::TrayIcon icon(QIcon(), &Area());
  icon.SetHint(QStringLiteral("Ardelio - "));
  icon.SetVisible(true);
  EXPECT_EQ(icon.PlatformIcon(), nullptr)
      << "made now, Qt would never offer it to a panel that speaks only D-Bus";
  ASSERT_TRUE(host_->Start());
  ASSERT_TRUE(WaitUntil([&] { return icon.PlatformIcon() != nullptr; }));
  EXPECT_TRUE(icon.PlatformIcon()->isVisible());
  EXPECT_EQ(icon.PlatformIcon()->toolTip(), "Ardelio - ");
  icon.SetVisible(false);
  EXPECT_FALSE(icon.PlatformIcon()->isVisible());
}

TEST_F(NotificationArea, AHiddenIconIsNotMadeWhenAnAreaArrives) {
  widgets::TrayIcon icon(QIcon(), &Area());
  ASSERT_TRUE(host_->Start());
  ASSERT_TRUE(WaitUntil([&] { return Area().Available(); }));
  EXPECT_EQ(icon.PlatformIcon(), nullptr);
}

}  // namespace
