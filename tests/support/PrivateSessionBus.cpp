#include "support/PrivateSessionBus.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

PrivateSessionBus& PrivateSessionBus::Instance() {
  static PrivateSessionBus bus;
  return bus;
}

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

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  QFile config(folder_.filePath(QStringLiteral("session.conf")));
  if (!config.open(QIODevice::WriteOnly) || config.write(kConfig) < 0) return;
  config.close();
  const QByteArray configOption = "--config-file=" + QFile::encodeName(config.fileName());
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configOption.constData()),
                  const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv, environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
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
