#include "support/PrivateSessionBus.h"

#include <QAtomicInt>

#include <cstdio>

namespace testsupport {

PrivateSessionBus& PrivateSessionBus::Instance() {
  static PrivateSessionBus bus;
  return bus;
}

PrivateSessionBus::PrivateSessionBus()
    : daemon_(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")}),
      // The daemon prints its address once it listens.
      address_(QString::fromUtf8(daemon_.FirstLine())) {
  if (!Running()) std::fprintf(stderr, "PrivateSessionBus: dbus-daemon did not start\n");
}

QDBusConnection PrivateSessionBus::Connect(const QString& role) {
  static QAtomicInt counter;
  const QString name = QStringLiteral("test-%1-%2").arg(role).arg(counter.fetchAndAddRelaxed(1));
  return QDBusConnection::connectToBus(address_, name);
}

void PrivateSessionBus::Disconnect(const QDBusConnection& connection) {
  QDBusConnection::disconnectFromBus(connection.name());
}

}  // namespace testsupport
