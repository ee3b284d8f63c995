// Closing the window ends the program: promptly, also while lookups hang on a
// service that never answers, and with its program-wide strings emptied.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/ProgramInProcess.h"
#include "uMainDNS/uMainDNS.h"
#include "uMainDNS/uMainDNS_Program.h"
#include "uMainDNS/uMainDNS_Strings.h"

TEST(ProgramEnd, ClosingTheWindowWhileLookupsHangEndsTheProcessPromptlyAndCleanly) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QProcess program;
  program.start(QStringLiteral(ARDELIO_TEST_BIN_DIR "/exit_with_lookups_helper"),
                {folder.path() + QStringLiteral("/")});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(program.waitForReadyRead(30000)) << program.readAllStandardError().toStdString();
  EXPECT_EQ(program.readAllStandardOutput().trimmed(), "closing");
  QElapsedTimer sinceClose;
  sinceClose.start();
  ASSERT_TRUE(program.waitForFinished(10000)) << "the process hangs after its window closed";
  const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
  EXPECT_FALSE(errors.contains("Sanitizer")) << errors.toStdString();
  EXPECT_FALSE(errors.contains("runtime error")) << errors.toStdString();
  EXPECT_LT(sinceClose.elapsed(), 5000);
}

// When the window closes, the update URL and both addresses are emptied.
TEST(ProgramEnd, ClosingTheWindowEmptiesTheProgramWideStrings) {
  testsupport::ProgramInProcess program;
  RunMainWindow(program.Settings(), [](TForm1& form) {
    Endereco_DNS = QStringLiteral("http://dyn.example.invalid/update");
    IPReal = QStringLiteral("198.51.100.7");
    IP = QStringLiteral("198.51.100.8");
    form.close();
  });
  EXPECT_EQ(Endereco_DNS, QString());
  EXPECT_EQ(IPReal, QString());
  EXPECT_EQ(IP, QString());
}
