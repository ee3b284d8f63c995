#include "platform/ProcessPipe.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Failure.h"

extern char** environ;

namespace platform {
namespace {

[[noreturn]] void Fail(const QString& program, int error) {
  throw Failure(program + QStringLiteral(": ") + qt_error_string(error));
}

// Collects the exit status of `pid` on a thread of its own, so that neither
// the reader nor the program waits for a command that may go on for a while.
void ReapInBackground(pid_t pid) {
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the finished command stays a zombie until we end.
  }
}

// posix_spawn's attribute and file-action records, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

ProcessPipe::~ProcessPipe() { Close(); }

void ProcessPipe::Start(const QString& program, const QStringList& arguments) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) Fail(program, errno);

  SpawnSetup setup;
  // Both outputs go to the write end; dup2 leaves the copies inheritable
  // while the original stays close-on-exec.
  posix_spawn_file_actions_adddup2(&setup.actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, ends[1], STDERR_FILENO);
  // The command must die of a broken pipe once we stop reading, even when
  // this process happens to ignore or block SIGPIPE at that moment.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  posix_spawnattr_setsigmask(&setup.attr, &noneBlocked);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<QByteArray> encoded{QFile::encodeName(program)};
  for (const QString& argument : arguments) encoded.push_back(QFile::encodeName(argument));
  std::vector<char*> argv;
  for (QByteArray& text : encoded) argv.push_back(text.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
  // Our copy of the write end goes at once: the pipe ends when the command's do.
  close(ends[1]);
  if (error != 0) {
    close(ends[0]);
    Fail(program, error);
  }
  readFd_ = ends[0];
  pid_ = pid;
}

qint64 ProcessPipe::Read(char* buffer, qint64 size) {
  if (readFd_ < 0) return -1;
  for (;;) {
    const ssize_t count = read(readFd_, buffer, static_cast<size_t>(size));
    if (count >= 0 || errno != EINTR) return count;
  }
}

void ProcessPipe::Close() {
  if (readFd_ >= 0) {
    close(readFd_);
    readFd_ = -1;
  }
  if (pid_ > 0) {
    ReapInBackground(pid_);
    pid_ = -1;
  }
}

}  // namespace platform
