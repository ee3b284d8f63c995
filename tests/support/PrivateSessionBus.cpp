#include "support/PrivateSessionBus.h"

#include <QAtomicInt>
#include <QFile>

#include <cstdio>

namespace testsupport {

namespace {

// The session bus's usual set-up less its service folders.
const char kConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Writes the configuration into `folder`; the daemon's option naming it.
QString ConfigOption(const QTemporaryDir& folder) {
  QFile config(folder.filePath(QStringLiteral("session.conf")));
  if (!config.open(QIODevice::WriteOnly) || config.write(kConfig) < 0)
    std::fprintf(stderr, "PrivateSessionBus: cannot write %s\n", qPrintable(config.fileName()));
  return QStringLiteral("--config-file=") + config.fileName();
}

}  // namespace

PrivateSessionBus& PrivateSessionBus::Instance() {
  static PrivateSessionBus bus;
  return bus;
}

PrivateSessionBus::PrivateSessionBus()
    : daemon_(QStringLiteral("dbus-daemon"), {ConfigOption(folder_), QStringLiteral("--nofork"),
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
