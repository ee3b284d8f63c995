#include "widgets/ShellOpen.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace widgets {
namespace {

std::function<void(const QString&)>& Opener() {
  static std::function<void(const QString&)> opener;
  return opener;
}

// Hears of one child's end through a process file descriptor, so that no
// handler for every child's end is needed and the child is never waited for.
class ChildEnd : public QObject {
 public:
  ChildEnd(int pidfd, QObject* context, std::function<void(bool)> ended)
      : QObject(context), pidfd_(pidfd), ended_(std::move(ended)) {
    notifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ChildEnd::Ended);
  }
  ~ChildEnd() override { ::close(pidfd_); }

 private:
  void Ended() {
    // Once: what follows may run a modal loop, in which the descriptor would
    // go on reporting the end.
    notifier_->setEnabled(false);
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED);
    } while (rc < 0 && errno == EINTR);
    const bool succeeded = rc == 0 && info.si_code == CLD_EXITED && info.si_status == 0;
    auto ended = std::move(ended_);
    deleteLater();
    ended(succeeded);
  }

  int pidfd_;
  QSocketNotifier* notifier_;
  std::function<void(bool)> ended_;
};

}  // namespace

void OpenWithDesktop(const QString& path, QObject* context, std::function<void()> onFailure) {
  if (Opener()) {
    Opener()(path);
    return;
  }
  const QByteArray file = path.toLocal8Bit();
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(file.constData()), nullptr};
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    QTimer::singleShot(0, context, std::move(onFailure));
    return;
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return;  // a kernel too old to tell: the outcome stays unknown
  new ChildEnd(pidfd, context, [onFailure = std::move(onFailure)](bool succeeded) {
    if (!succeeded) onFailure();
  });
}

void SetDesktopOpener(std::function<void(const QString&)> opener) { Opener() = std::move(opener); }

}  // namespace widgets
