/*
 * Decides whether a StatusNotifier host is present by asking five asynchronous D-Bus questions per
 * round and setting the verdict when the last answer of that round arrives. A round starts at
 * construction, on the watcher's host-registered and host-unregistered signals, and on any owner
 * change of the watcher, a host name or KDE's background services. Each round takes a number from
 * asked_, and answers from an older round are dropped, so only the newest round reaches Set. Set
 * emits Changed only when the verdict flips.
 */
#include "widgets/StatusNotifierWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>

namespace widgets {

namespace {
const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");
const QString kHostPrefix = QStringLiteral("org.kde.StatusNotifierHost-");
// KDE's background service, which holds the watcher for Plasma's shell.
const QStringList kBackgroundServices = {QStringLiteral("org.kde.kded5"),
                                         QStringLiteral("org.kde.kded6")};
const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
constexpr int kAnswerTimeoutMs = 5000;

// True for the names whose arrival or departure can change the verdict: the watcher, any host
// name, and each background service that may hold the watcher.
bool Concerns(const QString& name) {
  return name == kService || name.startsWith(kHostPrefix) || kBackgroundServices.contains(name);
}
}  // namespace

// What one round of questions found out.
struct StatusNotifierWatch::Answers {
  // Answers still outstanding in this round; the one that brings it to 0 delivers the verdict.
  int pending = 0;
  bool hostRegistered = false;
  bool hostNameOnBus = false;
  // Unique bus name of the watcher's owner; stays empty when GetNameOwner fails.
  QString watcherOwner;
  QStringList backgroundOwners;

  // The watcher's word is enough unless a background service owns it, since that one keeps saying
  // yes after its host ended. Then a host name must also be on the bus. Example: registered,
  // watcher owned by ":1.5", backgroundOwners {":1.5"}, no host name gives false; with the watcher
  // owned by ":1.9" it gives true.
  bool HostThere() const {
    if (!hostRegistered) return false;
    return hostNameOnBus || !backgroundOwners.contains(watcherOwner);
  }
};

StatusNotifierWatch::StatusNotifierWatch(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
  // Without a connection no question is ever sent and Present stays false.
  if (!bus_.isConnected()) return;
  bus_.connect(kBus, kBusPath, kBus, QStringLiteral("NameOwnerChanged"), this,
               SLOT(NameOwnerChanged(QString, QString, QString)));
  for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
    bus_.connect(QString(), kPath, kService, QString::fromLatin1(signal), this, SLOT(Ask()));
  Ask();
}

void StatusNotifierWatch::NameOwnerChanged(const QString& name, const QString&,
                                           const QString& newOwner) {
  if (!Concerns(name)) return;
  // A watcher that lost its owner means no host, so the verdict is set directly instead of by a
  // round.
  if (name == kService && newOwner.isEmpty()) {
    ++asked_;  // answers still on their way are from the watcher that left
    Set(false);
    return;
  }
  Ask();
}

void StatusNotifierWatch::Ask() {
  // Numbering the round lets each answer handler tell whether it is stale.
  const quint64 question = ++asked_;
  // Shared by every handler of this round, so the struct lives until the last of them has run.
  auto answers = std::make_shared<Answers>();
  // Sends one question; `take` reads its answer. The verdict comes with the last answer.
  const auto ask = [&](const QDBusMessage& message,
                       std::function<void(Answers&, const QDBusMessage&)> take) {
    ++answers->pending;
    // Parented to this, so it is deleted with this object; a call unanswered after
    // kAnswerTimeoutMs finishes as an error.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(message, kAnswerTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, pending, question, answers, take = std::move(take)] {
              pending->deleteLater();
              // A stale answer returns before counting down, so an older round never reaches Set.
              if (question != asked_) return;
              const QDBusMessage reply = pending->reply();
              // An error leaves the field at its default, false or empty, but still counts towards
              // the round's end.
              if (reply.type() == QDBusMessage::ReplyMessage) take(*answers, reply);
              if (--answers->pending == 0) Set(answers->HostThere());
            });
  };
  const auto firstArgument = [](const QDBusMessage& reply) { return reply.arguments().value(0); };

  QDBusMessage get = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  // Properties.Get wraps the value in a variant, which the handler unwraps.
  get << kService << QStringLiteral("IsStatusNotifierHostRegistered");
  ask(get, [firstArgument](Answers& a, const QDBusMessage& reply) {
    a.hostRegistered = qvariant_cast<QDBusVariant>(firstArgument(reply)).variant().toBool();
  });
  ask(QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("ListNames")),
      [firstArgument](Answers& a, const QDBusMessage& reply) {
        const QStringList names = firstArgument(reply).toStringList();
        a.hostNameOnBus = std::any_of(names.begin(), names.end(), [](const QString& name) {
          return name.startsWith(kHostPrefix);
        });
      });
  const auto ownerOf = [&](const QString& name, std::function<void(Answers&, QString)> keep) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("GetNameOwner"));
    message << name;
    ask(message, [firstArgument, keep = std::move(keep)](Answers& a, const QDBusMessage& reply) {
      keep(a, firstArgument(reply).toString());
    });
  };
  ownerOf(kService, [](Answers& a, QString owner) { a.watcherOwner = std::move(owner); });
  // A background service with no owner answers with an error and adds nothing to backgroundOwners.
  for (const QString& name : kBackgroundServices)
    ownerOf(name, [](Answers& a, QString owner) { a.backgroundOwners << std::move(owner); });
}

void StatusNotifierWatch::Set(bool present) {
  // A repeated verdict emits nothing.
  if (present == present_) return;
  present_ = present;
  emit Changed();
}

}  // namespace widgets
