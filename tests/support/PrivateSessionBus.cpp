#include "support/PrivateSessionBus.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

PrivateSessionBus& PrivateSessionBus::Instance() {
  static PrivateSessionBus bus;
  return bus;
}

PrivateSessionBus::PrivateSessionBus() {
  const QByteArray program =
      QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")));
  int out[2];
  if (program.isEmpty() || ::pipe2(out, O_CLOEXEC) != 0) return;
  char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                  const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The daemon ends with the test program, also when that is killed: no
    // bus outlives its test. (The signal comes when the starting thread ends;
    // the buses are started on the programs' main threads.)
    if (::dup2(out[1], STDOUT_FILENO) < 0 || ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 ||
        ::getppid() != parent)
      ::_exit(127);
    ::execv(program.constData(), argv);
    ::_exit(127);
  }
  if (pid > 0) pid_ = pid;
  ::close(out[1]);
  // The daemon prints its address once it listens.
  QByteArray line;
  char c;
  while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  address_ = QString::fromUtf8(line.trimmed());
  if (!Running()) std::fprintf(stderr, "PrivateSessionBus: dbus-daemon did not start\n");
}

PrivateSessionBus::~PrivateSessionBus() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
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
