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
  // Answers come back in order: once ours is in, the area has its own.
  QDBusMessage get =
      QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                     "org.freedesktop.DBus.Properties", "Get");
  get << QStringLiteral("org.kde.StatusNotifierWatcher")
      << QStringLiteral("IsStatusNotifierHostRegistered");
  QDBusPendingCall ours = appBus_.asyncCall(get);
  ASSERT_TRUE(WaitUntil([&] { return ours.isFinished(); }));
  EXPECT_FALSE(Area().Available());

  host_->SetHostRegistered(true);
  EXPECT_TRUE(WaitUntil([&] { return Area().Available(); }));
  host_->SetHostRegistered(false);
  EXPECT_TRUE(WaitUntil([&] { return !Area().Available(); }));
  EXPECT_EQ(*seen_, (std::vector<bool>{true, false}));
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
