#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The one request a later start makes, and the answer once it is done.
constexpr char kRequest[] = "show\n";
constexpr char kDone[] = "ok\n";
constexpr int kMaxRequest = 64;

// How long a later start tries to reach the running instance, and waits for it
// to answer. A busy window (a synchronous request holds it for a while) still
// finds the request in its socket afterwards and comes forward then.
constexpr auto kConnectFor = std::chrono::seconds(2);
constexpr auto kAnswerFor = std::chrono::seconds(3);
// How long a later start waits for the lock of an instance that closed its
// request without an answer: it is ending, and lets go of the lock at once.
constexpr auto kTakeOverFor = std::chrono::seconds(2);
constexpr auto kRetryEvery = std::chrono::milliseconds(20);

// A folder only this user may enter: made 0700 if missing, and refused when
// it is a link, another user's, or open to others, as another user's socket
// might then be placed there.
bool OwnPrivateFolder(const QByteArray& folder, QString& why) {
  if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
    why = QStringLiteral("cannot make %1: %2")
              .arg(QFile::decodeName(folder), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  struct stat st {};
  if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    why = QFile::decodeName(folder) + QStringLiteral(" is not a private folder of this user");
    return false;
  }
  return true;
}

bool FillAddress(const QByteArray& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (size_t(path.size()) >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  return true;
}

// A connection that never blocks: a running instance too busy to accept
// leaves later starts in its listen queue, and once that queue is full a
// blocking connect() would wait for as long as the instance stays busy.
// -1 when the connection cannot be made now.
int ConnectTo(const QByteArray& path) {
  sockaddr_un addr{};
  if (!FillAddress(path, addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  ::close(fd);
  return -1;
}

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Sends all of `data` on a socket that does not block, by `deadline`.
bool SendAll(int fd, const char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, MillisecondsUntil(deadline));
      if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
      return false;
    }
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

enum class Answer { Done, Silent, Closed };

// What `fd` does by `deadline`: sends kDone, says nothing, or closes (or
// resets) the connection without an answer.
Answer AnswerBy(int fd, Clock::time_point deadline) {
  QByteArray got;
  while (got.size() < qsizetype(sizeof kDone - 1)) {
    const int left = MillisecondsUntil(deadline);
    if (left <= 0) return Answer::Silent;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Answer::Silent;
    char buffer[8];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Answer::Closed;
    got.append(buffer, n);
  }
  return got.startsWith(kDone) ? Answer::Done : Answer::Closed;
}

// One connection of a later start: read its request without ever blocking the
// window, act on it, answer and close.
class Peer : public QObject {
 public:
  Peer(int fd, const std::function<void()>& onRequest, QObject* parent)
      : QObject(parent),
        fd_(fd),
        notifier_(fd, QSocketNotifier::Read, this),
        onRequest_(onRequest) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
    // A peer that never finishes its request is dropped.
    QTimer::singleShot(5000, this, [this] { Finish(); });
  }
  ~Peer() override { ::close(fd_); }

 private:
  void Read() {
    char buffer[kMaxRequest];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n > 0) request_.append(buffer, n);
    if (request_ == kRequest) {
      notifier_.setEnabled(false);
      if (onRequest_) onRequest_();
      SendAll(fd_, kDone, sizeof kDone - 1, Clock::now());  // the window never waits
      Finish();
    } else if (n <= 0 || request_.size() >= kMaxRequest || request_.contains('\n')) {
      Finish();
    }
  }
  void Finish() {
    notifier_.setEnabled(false);
    deleteLater();
  }

  int fd_;
  QSocketNotifier notifier_;
  std::function<void()> onRequest_;
  QByteArray request_;
};

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.constData());
  }
  // Closing the lock's file releases the lock; the file itself stays, so that
  // a start that is opening it right now still locks the same file.
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::RuntimeFolder(const QString& name) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (QDir::isAbsolutePath(runtime)) return QDir(runtime).filePath(name) + u'/';
  return QStringLiteral("/tmp/%1-%2/").arg(name).arg(::geteuid());
}

QString SingleInstance::SessionKey() {
  QString kind = QStringLiteral("x");
  QString session = qEnvironmentVariable("DISPLAY");
  if (!session.isEmpty()) {
    // ":0" and ":0.0" are one X server, one session.
    static const QRegularExpression screen(QStringLiteral("(:\\d+)\\.\\d+$"));
    session.replace(screen, QStringLiteral("\\1"));
  } else {
    kind = QStringLiteral("wayland");
    session = qEnvironmentVariable("WAYLAND_DISPLAY");
  }
  if (session.isEmpty()) return QStringLiteral("none");
  // Any value becomes one file name, and two values never the same one.
  QString key = kind + u'-';
  for (const char c : session.toUtf8()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    key += plain ? QString(QChar::fromLatin1(c))
                 : QStringLiteral("%%1").arg(uint(uchar(c)), 2, 16, QChar(u'0')).toUpper();
  }
  return key;
}

SingleInstance::Claim SingleInstance::TryClaim() {
  note_.clear();
  const QString folder = RuntimeFolder(name_);
  const QByteArray nativeFolder = QFile::encodeName(QDir::cleanPath(folder));
  if (!OwnPrivateFolder(nativeFolder, note_)) return Claim::Unguarded;
  const QString key = SessionKey();
  socketPath_ = QFile::encodeName(folder + key + QStringLiteral(".socket"));
  sockaddr_un addr{};
  if (!FillAddress(socketPath_, addr)) {
    note_ = QFile::decodeName(socketPath_) + QStringLiteral(" is too long for a socket");
    return Claim::Unguarded;
  }
  const QByteArray lockPath = QFile::encodeName(folder + key + QStringLiteral(".lock"));
  lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    note_ = QStringLiteral("cannot open ") + QFile::decodeName(lockPath);
    return Claim::Unguarded;
  }
  if (!TakeLock() && !AskRunningOrTakeOver()) {
    ::close(lockFd_);
    lockFd_ = -1;
    return Claim::AlreadyRunning;
  }
  // Ours now: a socket still there is what a crashed instance left.
  ::unlink(socketPath_.constData());
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 8) != 0) {
    // Still the only instance: later starts find the lock and end.
    note_ = QStringLiteral("cannot listen on ") + QFile::decodeName(socketPath_);
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
  }
  return Claim::First;
}

bool SingleInstance::TakeLock() { return ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0; }

bool SingleInstance::AskRunningOrTakeOver() {
  // The running instance may be between taking the lock and listening, too
  // busy to take the connection, or ending (its socket gone, its lock not yet).
  const auto connectBy = Clock::now() + kConnectFor;
  int fd = ConnectTo(socketPath_);
  while (fd < 0) {
    if (TakeLock()) return true;
    if (Clock::now() >= connectBy) {
      note_ = QStringLiteral("it runs already but cannot be reached at ") +
              QFile::decodeName(socketPath_);
      return false;
    }
    std::this_thread::sleep_for(kRetryEvery);
    fd = ConnectTo(socketPath_);
  }
  const auto answerBy = Clock::now() + kAnswerFor;
  const Answer answer = SendAll(fd, kRequest, sizeof kRequest - 1, answerBy)
                            ? AnswerBy(fd, answerBy)
                            : Answer::Closed;
  ::close(fd);
  if (answer == Answer::Done) return false;
  if (answer == Answer::Silent) {
    note_ = QStringLiteral("it runs already and is busy; its window comes forward when it is free");
    return false;
  }
  // Closed without an answer: it is ending; this start runs once it has.
  const auto takeOverBy = Clock::now() + kTakeOverFor;
  while (!TakeLock()) {
    if (Clock::now() >= takeOverBy) {
      note_ = QStringLiteral("it runs already but ended the request without an answer");
      return false;
    }
    std::this_thread::sleep_for(kRetryEvery);
  }
  return true;
}

void SingleInstance::Listen(std::function<void()> onRequest) {
  onRequest_ = std::move(onRequest);
  if (listenFd_ < 0 || notifier_ != nullptr) return;
  notifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Accept(); });
}

void SingleInstance::Accept() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    // The folder is private already; a peer of another user is never served.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
      ::close(fd);
      continue;
    }
    new Peer(fd, onRequest_, this);
  }
}

}  // namespace platform
