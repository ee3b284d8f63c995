#pragma once

#include <QDBusConnection>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A session bus of the test program's own: a real dbus-daemon, started on
// first use and stopped when the program ends, so tests never meet the
// desktop's bus or each other's panels. It starts no service of the machine's
// on demand: a name is there only while a test holds it.
class PrivateSessionBus {
 public:
  static PrivateSessionBus& Instance();
  ~PrivateSessionBus();

  bool Running() const { return pid_ > 0 && !address_.isEmpty(); }
  // A new connection to the bus; `role` names it in failures.
  QDBusConnection Connect(const QString& role);
  static void Disconnect(const QDBusConnection& connection);

 private:
  PrivateSessionBus();

  QTemporaryDir folder_;  // its configuration
  int pid_ = -1;
  QString address_;
};

}  // namespace testsupport
