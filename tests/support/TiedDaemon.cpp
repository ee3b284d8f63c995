/*
 * Starts a program with its standard output on a pipe, ties it to this process by a parent-death
 * signal, and blocks until it prints its first line or closes its output; the destructor ends and
 * reaps it.
 */
#include "support/TiedDaemon.h"

#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

TiedDaemon::TiedDaemon(const QString& program, const QStringList& args) {
  const QByteArray path = QFile::encodeName(QStandardPaths::findExecutable(program));
  std::vector<QByteArray> words{QFile::encodeName(program)};
  for (const QString& arg : args) words.push_back(arg.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int out[2];
  // With no executable or no pipe nothing starts, and pid_ stays -1.
  if (path.isEmpty() || ::pipe2(out, O_CLOEXEC) != 0) return;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  // The getppid check catches a parent that died before prctl took effect, when no signal would
  // come.
  if (pid == 0) {
    // Only system calls between fork and exec.
    if (::dup2(out[1], STDOUT_FILENO) < 0 || ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 ||
        ::getppid() != parent)
      ::_exit(127);
    ::execv(path.constData(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid > 0) {
    pid_ = pid;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') firstLine_ += c;
    firstLine_ = firstLine_.trimmed();
  }
  ::close(out[0]);
}

TiedDaemon::~TiedDaemon() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace testsupport
