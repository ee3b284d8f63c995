#pragma once

#include <QDBusConnection>
#include <QString>

namespace testsupport {

// A session bus of the test program's own: a real dbus-daemon, started on
// first use and stopped when the program ends, however it ends, so tests
// never meet the desktop's bus or each other's panels.
class PrivateSessionBus {
 public:
  static PrivateSessionBus& Instance();
  ~PrivateSessionBus();

  bool Running() const { return pid_ > 0 && !address_.isEmpty(); }
  int Pid() const { return pid_; }
  // A new connection to the bus; `role` names it in failures.
  QDBusConnection Connect(const QString& role);
  static void Disconnect(const QDBusConnection& connection);

 private:
  PrivateSessionBus();

  int pid_ = -1;
  QString address_;
};

}  // namespace testsupport
