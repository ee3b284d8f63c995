// Starting the program while it runs in the same session brings the running
// window forward, as a click on its tray icon does, and ends: never a second
// watch. A crashed instance leaves nothing that stops the next start, and a
// start while the running program ends runs in its place.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "support/LaterStart.h"
#include "support/ProgramInProcess.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"
#include "uMainDNS/uMainDNS.h"
#include "uMainDNS/uMainDNS_Program.h"

namespace {

using testsupport::WaitUntil;

const QByteArray kHiddenToTray = "window hidden tray shown";
const QByteArray kBroughtForward = "window shown tray hidden";

class SecondStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    const QString runtime = root_.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env_.insert(QStringLiteral("DISPLAY"), QStringLiteral(":77"));
    env_.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    socket_ = runtime + QStringLiteral("/Ardelio/x-%3A77.socket");
  }

  void TearDown() override {
    for (auto& process : processes_) {
      process->kill();
      process->waitForFinished(10000);
    }
  }

  // The helper: the program's start with a window that reports its state.
  QProcess& StartWatching(const QString& name) {
    const QString config = root_.path() + u'/' + name + u'/';
    EXPECT_TRUE(QDir().mkpath(config));
    QFile ini(config + QStringLiteral("dns.ini"));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Config]\nEndereco=http://\n");
    ini.close();
    return Start(QStringLiteral(ARDELIO_TEST_BIN_DIR "/instance_helper"), {config});
  }

  // A copy of the real program in a folder of its own; if it ever ran a
  // window, its dns.ini would appear there.
  QProcess& StartProgram(const QString& name) {
    const QString folder = root_.path() + u'/' + name + u'/';
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(QFile::copy(QStringLiteral(ARDELIO_PROGRAM), folder + QStringLiteral("Ardelio")));
    return Start(folder + QStringLiteral("Ardelio"), {});
  }

  QProcess& Start(const QString& program, const QStringList& args) {
    processes_.push_back(std::make_unique<QProcess>());
    QProcess& process = *processes_.back();
    process.setProcessEnvironment(env_);
    process.start(program, args);
    EXPECT_TRUE(process.waitForStarted(10000));
    return process;
  }

  // Whether `process` has printed `line`, waiting for it.
  bool Printed(QProcess& process, const QByteArray& line, int timeoutMs = 20000) {
    QByteArray& seen = output_[&process];
    return WaitUntil(
        [&] {
          seen += process.readAllStandardOutput();
          return seen.split('\n').contains(line);
        },
        timeoutMs);
  }

  // A second start must end by itself, at once and cleanly.
  void ExpectEndsByItself(QProcess& process) {
    ASSERT_TRUE(WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000))
        << "a second instance keeps running";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  }

  QTemporaryDir root_;
  QProcessEnvironment env_;
  QString socket_;
  std::vector<std::unique_ptr<QProcess>> processes_;
  std::map<QProcess*, QByteArray> output_;
};

TEST_F(SecondStart, BringsTheRunningWindowForwardAndEnds) {
  QProcess& first = StartWatching(QStringLiteral("first"));
  ASSERT_TRUE(Printed(first, kHiddenToTray));

  for (const QString name : {QStringLiteral("second"), QStringLiteral("third")}) {
    QProcess& again = StartProgram(name);
    ExpectEndsByItself(again);
    EXPECT_FALSE(QFileInfo::exists(root_.path() + u'/' + name + QStringLiteral("/dns.ini")))
        << "the " << name.toStdString() << " start ran a window of its own";
    EXPECT_TRUE(Printed(first, kBroughtForward)) << name.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
  }
}

TEST_F(SecondStart, ACrashedInstanceDoesNotStopTheNextStart) {
  QProcess& crashed = StartWatching(QStringLiteral("crashed"));
  ASSERT_TRUE(Printed(crashed, kHiddenToTray));
  ::kill(pid_t(crashed.processId()), SIGKILL);
  ASSERT_TRUE(crashed.waitForFinished(10000));
  ASSERT_TRUE(QFileInfo::exists(socket_)) << "a crash leaves its socket behind";

  QProcess& next = StartWatching(QStringLiteral("next"));
  ASSERT_TRUE(Printed(next, kHiddenToTray)) << "the next start runs its own window";
  QProcess& again = StartProgram(QStringLiteral("again"));
  ExpectEndsByItself(again);
  EXPECT_TRUE(Printed(next, kBroughtForward));
}

// The listening socket of this process's running instance at `path`.
int ListeningSocketAt(const QString& path) {
  const QByteArray wanted = QFile::encodeName(path);
  for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files)) {
    const int fd = entry.toInt();
    int listening = 0;
    socklen_t size = sizeof listening;
    sockaddr_un addr{};
    socklen_t addrSize = sizeof addr;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addrSize) == 0 &&
        addr.sun_family == AF_UNIX && wanted == addr.sun_path)
      return fd;
  }
  return -1;
}

// A start that comes while the program ends, its window closed and its lock
// still held, runs in its place once the program has let go of the session:
// a start is never lost.
TEST(StartWhileTheProgramEnds, RunsInItsPlace) {
  testsupport::ProgramInProcess program;
  testsupport::ScopedEnv env;
  const QString runtime = program.Folder() + QStringLiteral("/run");
  ASSERT_TRUE(QDir().mkpath(runtime));
  ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
  env.Set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
  env.Set("DISPLAY", ":78");
  env.Unset("WAYLAND_DISPLAY");

  std::unique_ptr<testsupport::LaterStart> later;
  bool waiting = false;
  const int rc = RunMainWindowOnce(program.Settings(), [&](TForm1& form) {
    QObject::connect(&form, &TForm1::Closed, &form, [&] {
      later = std::make_unique<testsupport::LaterStart>();
      // The program ends once this returns; the later start has asked by then.
      pollfd queued{ListeningSocketAt(runtime + QStringLiteral("/Ardelio/x-%3A78.socket")), POLLIN,
                    0};
      waiting = queued.fd >= 0 && ::poll(&queued, 1, 20000) == 1;
    });
    QTimer::singleShot(0, &form, [&form] { form.close(); });
  });
  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(later);
  EXPECT_TRUE(waiting) << "the later start never asked the ending program";
  ASSERT_TRUE(WaitUntil([&] { return later->Ended(); }, 20000));
  EXPECT_EQ(later->Result(), testsupport::LaterStart::Claim::First) << later->Note().toStdString();
}

}  // namespace
