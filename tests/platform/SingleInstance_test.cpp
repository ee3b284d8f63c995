// One instance per user and display session: the lock, the request a later
// start sends, its bounds, a start while the running instance ends, and what
// a crash or another user leaves in the runtime folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/SingleInstance.h"
#include "support/LaterStart.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

namespace {

using platform::SingleInstance;
using Claim = SingleInstance::Claim;
using testsupport::ScopedEnv;
using testsupport::WaitUntil;

// A listening socket at `path` that is no instance of ours.
int ListenAt(const QString& path, int backlog = 4) {
  const QByteArray native = QFile::encodeName(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path.toStdString();
  EXPECT_EQ(::listen(fd, backlog), 0);
  return fd;
}

bool SomeoneConnected(int listener) {
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    env_.Set("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    env_.Set("DISPLAY", ":41");
    env_.Unset("WAYLAND_DISPLAY");
  }

  QString Folder() const { return runtime_.path() + QStringLiteral("/Ardelio/"); }
  QString SocketPath() const { return Folder() + QStringLiteral("x-%3A41.socket"); }
  QString LockPath() const { return Folder() + QStringLiteral("x-%3A41.lock"); }

  // A later start claims on a thread of its own: it waits for the answer,
  // which this (UI) thread gives while it waits here.
  static Claim ClaimLater(QString* note = nullptr) {
    testsupport::LaterStart later;
    EXPECT_TRUE(WaitUntil([&] { return later.Ended(); }, 20000));
    if (note != nullptr) *note = later.Note();
    return later.Result();
  }

  // The lock as a running instance holds it.
  int HoldLock() const {
    EXPECT_TRUE(QDir().mkpath(Folder()));
    EXPECT_EQ(::chmod(QFile::encodeName(Folder()).constData(), 0700), 0);
    const int lock = ::open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CREAT, 0600);
    EXPECT_EQ(::flock(lock, LOCK_EX), 0);
    return lock;
  }

  QTemporaryDir runtime_;
  ScopedEnv env_;
};

TEST_F(SingleInstanceTest, ALaterStartAsksTheRunningInstanceEachTimeAndEnds) {
  SingleInstance first(QStringLiteral("Ardelio"));
  ASSERT_EQ(first.TryClaim(), Claim::First);
  EXPECT_EQ(first.Note(), QString());
  int requests = 0;
  first.Listen([&] { ++requests; });

  for (int start = 1; start <= 3; ++start) {
    QString note;
    EXPECT_EQ(ClaimLater(&note), Claim::AlreadyRunning) << "start " << start;
    EXPECT_EQ(note, QString()) << "answered at once";
    EXPECT_EQ(requests, start);
  }
  // The runtime folder is private: another user could plant a socket there.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(Folder()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(SingleInstanceTest, ItsEndFreesTheSessionForTheNextStart) {
  {
    SingleInstance first(QStringLiteral("Ardelio"));
    ASSERT_EQ(first.TryClaim(), Claim::First);
  }
  EXPECT_FALSE(QFileInfo::exists(SocketPath()));
  SingleInstance next(QStringLiteral("Ardelio"));
  EXPECT_EQ(next.TryClaim(), Claim::First);
}

// A crash leaves the socket (nobody listens on it any more) and an unlocked
// lock file behind; neither stops the next start, which serves from then on.
TEST_F(SingleInstanceTest, WhatACrashLeavesBehindDoesNotStopAStart) {
  ASSERT_TRUE(QDir().mkpath(Folder()));
  ASSERT_EQ(::chmod(QFile::encodeName(Folder()).constData(), 0700), 0);
  ::close(ListenAt(SocketPath()));
  QFile lock(LockPath());
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  lock.close();
  ASSERT_TRUE(QFileInfo::exists(SocketPath()));

  SingleInstance next(QStringLiteral("Ardelio"));
  ASSERT_EQ(next.TryClaim(), Claim::First);
  int requests = 0;
  next.Listen([&] { ++requests; });
  EXPECT_EQ(ClaimLater(), Claim::AlreadyRunning);
  EXPECT_EQ(requests, 1);
}

// Programs started from the window (the editor of dns.ini, the trace) may
// outlive it; they must not keep its lock, or no later start could run.
TEST_F(SingleInstanceTest, ChildProcessesDoNotKeepTheLock) {
  QProcess child;
  {
    SingleInstance first(QStringLiteral("Ardelio"));
    ASSERT_EQ(first.TryClaim(), Claim::First);
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line")});
    ASSERT_TRUE(child.waitForStarted(10000));
  }
  SingleInstance next(QStringLiteral("Ardelio"));
  EXPECT_EQ(next.TryClaim(), Claim::First);
  child.closeWriteChannel();
  EXPECT_TRUE(child.waitForFinished(10000));
}

// An instance that holds the lock but never answers (its window busy or hung)
// still ends a later start: never a second watch, and never a hang.
TEST_F(SingleInstanceTest, ARunningInstanceThatDoesNotAnswerStillEndsALaterStart) {
  const int lock = HoldLock();
  const int silent = ListenAt(SocketPath());

  QString note;
  EXPECT_EQ(ClaimLater(&note), Claim::AlreadyRunning);
  EXPECT_TRUE(SomeoneConnected(silent)) << "the request was left for it";
  EXPECT_TRUE(note.contains(QStringLiteral("busy"))) << note.toStdString();

  // Without even its socket, the lock alone still ends a later start.
  ::close(silent);
  ASSERT_TRUE(QFile::remove(SocketPath()));
  EXPECT_EQ(ClaimLater(&note), Claim::AlreadyRunning);
  EXPECT_TRUE(note.contains(QStringLiteral("cannot be reached"))) << note.toStdString();
  ::close(lock);
}

// A busy instance leaves later starts in its listen queue. Once that queue is
// full, a later start still ends within its bound instead of waiting for as
// long as the instance stays busy.
TEST_F(SingleInstanceTest, AFullListenQueueDoesNotHoldALaterStart) {
  const int lock = HoldLock();
  const int busy = ListenAt(SocketPath(), 0);
  std::vector<int> queued;  // earlier starts, never accepted
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const QByteArray path = QFile::encodeName(SocketPath());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ASSERT_EQ(errno, EAGAIN) << "the queue is full";
      ::close(fd);
      break;
    }
    queued.push_back(fd);
  }
  ASSERT_FALSE(queued.empty());

  testsupport::LaterStart later;
  const bool endedByItself = WaitUntil([&] { return later.Ended(); }, 20000);
  // A start stuck in connect() goes on once the queue drains: the test ends either way.
  EXPECT_TRUE(WaitUntil([&] {
    while (SomeoneConnected(busy)) {
    }
    return later.Ended();
  }));
  EXPECT_TRUE(endedByItself) << "a later start hangs on a full listen queue";
  EXPECT_EQ(later.Result(), Claim::AlreadyRunning);
  EXPECT_TRUE(later.Note().contains(QStringLiteral("cannot be reached")))
      << later.Note().toStdString();
  for (const int fd : queued) ::close(fd);
  ::close(busy);
  ::close(lock);
}

// An instance that is ending takes requests no more: it closes the connection
// without an answer when it goes, and lets go of its lock right after. The
// later start waits for that lock and runs, so a start is never lost.
TEST_F(SingleInstanceTest, ARequestClosedWithoutAnAnswerRunsTheStartOnceTheLockIsFree) {
  for (const bool lockFreed : {true, false}) {
    SCOPED_TRACE(lockFreed ? "the lock comes free" : "the lock stays held");
    const int lock = HoldLock();
    const int ending = ListenAt(SocketPath());
    testsupport::LaterStart later;
    int request = -1;
    ASSERT_TRUE(WaitUntil([&] {
      request = ::accept4(ending, nullptr, nullptr, SOCK_CLOEXEC);
      return request >= 0;
    }));
    QByteArray got;
    ASSERT_TRUE(WaitUntil([&] {
      char buffer[16];
      const ssize_t n = ::recv(request, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) got.append(buffer, n);
      return got == "show\n";
    }));
    ::close(request);
    ::close(ending);
    ::unlink(QFile::encodeName(SocketPath()).constData());
    EXPECT_FALSE(WaitUntil([&] { return later.Ended(); }, 500))
        << "the later start gave up without waiting for the lock";
    if (lockFreed) ::close(lock);

    ASSERT_TRUE(WaitUntil([&] { return later.Ended(); }, 20000));
    EXPECT_EQ(later.Result(), lockFreed ? Claim::First : Claim::AlreadyRunning);
    EXPECT_EQ(later.Note().isEmpty(), lockFreed) << later.Note().toStdString();
    if (!lockFreed) ::close(lock);
  }
}

// An instance between removing its socket and letting go of its lock.
TEST_F(SingleInstanceTest, AStartThatCannotConnectRunsOnceTheLockIsFree) {
  const int lock = HoldLock();
  testsupport::LaterStart later;
  EXPECT_FALSE(WaitUntil([&] { return later.Ended(); }, 500));
  ::close(lock);
  ASSERT_TRUE(WaitUntil([&] { return later.Ended(); }, 20000));
  EXPECT_EQ(later.Result(), Claim::First) << later.Note().toStdString();
}

struct FolderCase {
  friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  mode_t mode;
  bool otherOwner;  // needs root to hand the folder to another user
};

class ForeignFolder : public SingleInstanceTest,
                      public ::testing::WithParamInterface<FolderCase> {};

// A runtime folder that is not this user's alone may hold anybody's socket:
// the program never talks to it and runs on without the guard.
TEST_P(ForeignFolder, IsNeverToldAnythingAndTheProgramRunsUnguarded) {
  const FolderCase& c = GetParam();
  if (c.otherOwner && ::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  ASSERT_TRUE(QDir().mkpath(Folder()));
  const int impostor = ListenAt(SocketPath());
  const QByteArray folder = QFile::encodeName(Folder());
  ASSERT_EQ(::chmod(folder.constData(), c.mode), 0);
  if (c.otherOwner) ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);

  SingleInstance start(QStringLiteral("Ardelio"));
  EXPECT_EQ(start.TryClaim(), Claim::Unguarded);
  EXPECT_TRUE(start.Note().contains(QStringLiteral("not a private folder")))
      << start.Note().toStdString();
  EXPECT_FALSE(SomeoneConnected(impostor));
  EXPECT_TRUE(QFileInfo::exists(SocketPath())) << "another's socket is left alone";
  ::close(impostor);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignFolder,
                         ::testing::Values(FolderCase{"OpenToOthers", 0777, false},
                                           FolderCase{"ReadableByTheGroup", 0750, false},
                                           FolderCase{"AnotherUsers", 0700, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, ALinkInPlaceOfTheFolderIsRefused) {
  QTemporaryDir elsewhere;
  ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700), 0);
  ASSERT_TRUE(QFile::link(elsewhere.path(), runtime_.path() + QStringLiteral("/Ardelio")));
  SingleInstance start(QStringLiteral("Ardelio"));
  EXPECT_EQ(start.TryClaim(), Claim::Unguarded);
  EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

struct SessionCase {
  friend void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* display;  // nullptr: unset
  const char* wayland;  // nullptr: unset
  const char* key;
};

class SessionKey : public ::testing::TestWithParam<SessionCase> {};

// Each display session has its own instance; the name is a safe file name
// that no other session shares.
TEST_P(SessionKey, NamesTheDisplaySession) {
  const SessionCase& c = GetParam();
  ScopedEnv env;
  if (c.display)
    env.Set("DISPLAY", c.display);
  else
    env.Unset("DISPLAY");
  if (c.wayland)
    env.Set("WAYLAND_DISPLAY", c.wayland);
  else
    env.Unset("WAYLAND_DISPLAY");
  EXPECT_EQ(SingleInstance::SessionKey(), QString::fromUtf8(c.key));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionKey,
    ::testing::Values(SessionCase{"X", ":0", nullptr, "x-%3A0"},
                      SessionCase{"XScreenIsTheSameSession", ":0.0", nullptr, "x-%3A0"},
                      SessionCase{"XDisplayTen", ":10", nullptr, "x-%3A10"},
                      SessionCase{"RemoteX", "host.example:10.1", nullptr, "x-host.example%3A10"},
                      SessionCase{"XWaylandIsTheXServer", ":1", "wayland-0", "x-%3A1"},
                      SessionCase{"Wayland", nullptr, "wayland-0", "wayland-wayland-0"},
                      SessionCase{"PathLikeValue", "../a/b", nullptr, "x-..%2Fa%2Fb"},
                      SessionCase{"PercentStaysApart", "%2F", nullptr, "x-%252F"},
                      SessionCase{"NoDisplay", nullptr, nullptr, "none"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, DifferentSessionsRunSideBySide) {
  SingleInstance first(QStringLiteral("Ardelio"));
  ASSERT_EQ(first.TryClaim(), Claim::First);
  env_.Set("DISPLAY", ":42");
  SingleInstance other(QStringLiteral("Ardelio"));
  EXPECT_EQ(other.TryClaim(), Claim::First);
}

TEST(SingleInstanceFolder, IsTheRuntimeFolderOrElseAFolderOfTheUserInTmp) {
  ScopedEnv env;
  env.Set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(SingleInstance::RuntimeFolder(QStringLiteral("Ardelio")), "/run/user/1000/Ardelio/");
  env.Set("XDG_RUNTIME_DIR", "relative/run");
  EXPECT_EQ(SingleInstance::RuntimeFolder(QStringLiteral("Ardelio")),
            QStringLiteral("/tmp/Ardelio-%1/").arg(::geteuid()));
  env.Unset("XDG_RUNTIME_DIR");
  EXPECT_EQ(SingleInstance::RuntimeFolder(QStringLiteral("Ardelio")),
            QStringLiteral("/tmp/Ardelio-%1/").arg(::geteuid()));
}

}  // namespace
