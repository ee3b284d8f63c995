#pragma once
// Scripts that stand in for the trace-route command, and what the tests need
// to steer and watch them. Shared by the runner's and the window's tests.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/Wait.h"

namespace tracetest {

inline QString ScriptPath(const QString& name) {
  return QDir::cleanPath(QStringLiteral(ARDELIO_TEST_DATA_DIR "/../../TracertExecutor/data/") +
                         name);
}

// The state letter of `pid` from /proc (R, S, Z, ...) if it is a child of this
// process, else 0.
inline char ChildState(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 2 || fields[1].toInt() != getpid() || fields[0].isEmpty()) return 0;
  return fields[0][0];
}

inline bool IsRunningChild(pid_t pid) {
  const char state = ChildState(pid);
  return state != 0 && state != 'Z';
}

// Gone for good: ended and reaped.
inline bool IsGone(pid_t pid) { return ChildState(pid) == 0; }

inline QString LinkTarget(const QString& path) {
  char target[4096];
  const ssize_t size = readlink(QFile::encodeName(path).constData(), target, sizeof target);
  return size < 0 ? QString() : QString::fromLocal8Bit(target, size);
}

// Whether a thread of this process is blocked reading the pipe that `pid`
// writes its standard output to: a relay waiting for the script's next chunk.
inline bool RelayWaitsOn(pid_t pid) {
  const QString pipe = LinkTarget(QStringLiteral("/proc/%1/fd/1").arg(pid));
  if (!pipe.startsWith(QStringLiteral("pipe:"))) return false;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile file(tasks.filePath(task + QStringLiteral("/syscall")));
    if (!file.open(QIODevice::ReadOnly)) continue;
    // "number first-argument ..." while blocked in a system call.
    const QList<QByteArray> fields = file.readAll().split(' ');
    if (fields.size() < 2 || fields[0].toLong() != SYS_read) continue;
    bool ok = false;
    const int fd = static_cast<int>(fields[1].toLong(&ok, 16));
    if (ok && LinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)) == pipe) return true;
  }
  return false;
}

inline QList<pid_t> ZombieChildren() {
  QList<pid_t> zombies;
  const QStringList entries =
      QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool numeric = false;
    const pid_t pid = entry.toInt(&numeric);
    if (numeric && ChildState(pid) == 'Z') zombies << pid;
  }
  return zombies;
}

// A script's working folder: the fifo "go" through which the test lets the
// script go on, and the file "pid" in which the script reports itself.
class ScriptFolder {
 public:
  ScriptFolder() {
    mkfifo(QFile::encodeName(dir_.filePath(QStringLiteral("go"))).constData(), 0600);
  }
  ScriptFolder(const ScriptFolder&) = delete;
  ScriptFolder& operator=(const ScriptFolder&) = delete;

  // A test that fails half-way must not leave its script waiting for ever.
  ~ScriptFolder() {
    const pid_t pid = ReportedPid();
    if (pid > 0 && IsRunningChild(pid)) kill(pid, SIGKILL);
  }

  QString Path() const { return dir_.path(); }
  QString File(const QString& name) const { return dir_.filePath(name); }

  // Waits until the script listens on its fifo, then gives it one line.
  bool Release() {
    const QByteArray fifo = QFile::encodeName(File(QStringLiteral("go")));
    int fd = -1;
    const bool listening = testsupport::WaitUntil([&] {
      fd = open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return fd >= 0;
    });
    if (!listening) return false;
    const bool written = write(fd, "\n", 1) == 1;
    close(fd);
    return written;
  }

  // Waits for the script to report its pid; 0 if it never does.
  pid_t Pid() {
    testsupport::WaitUntil([&] { return ReportedPid() > 0; });
    return ReportedPid();
  }

 private:
  pid_t ReportedPid() const {
    QFile file(File(QStringLiteral("pid")));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.readAll().trimmed().toInt();
  }

  QTemporaryDir dir_;
};

}  // namespace tracetest
