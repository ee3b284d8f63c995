#include "widgets/StatusNotifierWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace widgets {

namespace {
const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");
constexpr int kAnswerTimeoutMs = 5000;
}  // namespace

StatusNotifierWatch::StatusNotifierWatch(const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      bus_(bus),
      service_(kService, bus, QDBusServiceWatcher::WatchForOwnerChange) {
  if (!bus_.isConnected()) return;
  connect(&service_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& newOwner) {
            if (!newOwner.isEmpty()) return Ask();
            ++asked_;  // an answer still on its way is from the watcher that left
            Set(false);
          });
  for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
    bus_.connect(QString(), kPath, kService, QString::fromLatin1(signal), this, SLOT(Ask()));
  Ask();
}

void StatusNotifierWatch::Ask() {
  QDBusMessage get = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << kService << QStringLiteral("IsStatusNotifierHostRegistered");
  const quint64 question = ++asked_;
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get, kAnswerTimeoutMs), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, question] {
    pending->deleteLater();
    if (question != asked_) return;
    const QDBusPendingReply<QDBusVariant> reply = *pending;
    Set(!reply.isError() && reply.value().variant().toBool());
  });
}

void StatusNotifierWatch::Set(bool present) {
  if (present == present_) return;
  present_ = present;
  emit Changed();
}

}  // namespace widgets
