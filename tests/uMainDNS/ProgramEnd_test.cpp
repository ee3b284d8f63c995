// Closing the window ends the process promptly, also while lookups hang on a
// service that never answers.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/Wait.h"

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
