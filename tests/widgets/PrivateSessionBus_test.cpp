// The tests' private session bus ends with the test program that started it,
// however that program ends: a test run leaves no dbus-daemon behind.
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <functional>
#include <sys/types.h>

#include "support/Wait.h"

namespace {

// Whether `pid` still runs (a zombie no longer does).
bool Running(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray fields = stat.readAll();
  const qsizetype afterName = fields.lastIndexOf(") ");
  return afterName >= 0 && fields.size() > afterName + 2 && fields[afterName + 2] != 'Z' &&
         fields[afterName + 2] != 'X';
}

TEST(PrivateSessionBus, EndsWithItsTestProgramAlsoWhenThatIsKilled) {
  const struct {
    const char* name;
    std::function<void(QProcess&)> end;
  } ends[] = {
      {"ends by itself", [](QProcess& program) { program.closeWriteChannel(); }},
      {"killed", [](QProcess& program) { program.kill(); }},
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(e.name);
    QProcess program;
    // The daemon writes to the program's standard error: that must not close
    // with the program, or a late line of the daemon's would end it, and not
    // its tie to the program.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ARDELIO_TEST_BIN_DIR "/session_bus_helper"), {});
    ASSERT_TRUE(program.waitForReadyRead(30000));
    const pid_t daemon = program.readAllStandardOutput().trimmed().toInt();
    ASSERT_GT(daemon, 0);
    EXPECT_TRUE(Running(daemon));

    e.end(program);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !Running(daemon); }, 20000))
        << "dbus-daemon " << daemon << " outlived its program";
  }
}

}  // namespace
