#pragma once

#include <QDBusConnection>
#include <QString>
#include <QTemporaryDir>

#include "support/TiedDaemon.h"

namespace testsupport {

// A session bus of the test program's own: a real dbus-daemon, started on
// first use and stopped when the program ends, however it ends, so tests
// never meet the desktop's bus or each other's panels. It starts no service
// of the machine's on demand: a name is there only while a test holds it.
class PrivateSessionBus {
 public:
  static PrivateSessionBus& Instance();

  bool Running() const { return daemon_.Ready(); }
  int Pid() const { return daemon_.Pid(); }
  // A new connection to the bus; `role` names it in failures.
  QDBusConnection Connect(const QString& role);
  static void Disconnect(const QDBusConnection& connection);

 private:
  PrivateSessionBus();

  QTemporaryDir folder_;  // its configuration
  TiedDaemon daemon_;
  QString address_;
};

}  // namespace testsupport
