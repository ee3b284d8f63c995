// The window's route trace actions: the "Tracert 8.8.8.8" tile and "Cancelar".
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include "TracertExecutor/TTracertExecutor.h"
#include "TracertExecutor/TraceScripts.h"
#include "platform/WorkerThread.h"
#include "support/Mouse.h"
#include "support/Wait.h"
#include "uMainDNS/uMainDNS.h"

using testsupport::Click;
using testsupport::WaitUntil;
using tracetest::IsGone;
using tracetest::ScriptFolder;

namespace {

class TraceWindowTest : public ::testing::Test {
 protected:
  TraceWindowTest() {
    TForm1Settings settings;
    settings.ConfigFolder = config_.path() + u'/';
    form_ = std::make_unique<TForm1>(settings);
    // No start-up tick: these tests drive the trace actions alone.
    form_->Timer1->stop();
    form_->ShowCentred();
  }
  ~TraceWindowTest() override {
    TTracertExecutor::Cancel();
    TTracertExecutor::SetCommand(savedCommand_);
  }

  // The trace command becomes a script that writes `chunks`, one at each
  // release of `folder`.
  static void UseScript(const ScriptFolder& folder, const QStringList& chunks) {
    TTracertExecutor::SetCommand(
        QStringList{tracetest::ScriptPath(QStringLiteral("emit.sh")), folder.Path()} + chunks);
  }

  bool CancelShown() const { return !form_->BtnCancelar->isHidden(); }
  bool WatchOn() const { return form_->Time_DNS->Enabled(); }
  QStringList Log() const { return form_->MmLog->Lines(); }
  bool Idle() const { return !CancelShown() && WatchOn(); }

  QTemporaryDir config_;
  std::unique_ptr<TForm1> form_;

 private:
  QStringList savedCommand_ = TTracertExecutor::Command();
};

// The log is cleared by the click and again once the command has started; it
// fills read by read; at the end "Cancelar" goes and the watch runs, whatever
// its state before.
TEST_F(TraceWindowTest, ACompleteTraceFillsTheLogAndGivesTheWatchBack) {
  for (const bool watchBefore : {true, false}) {
    SCOPED_TRACE(watchBefore ? "watch on before" : "watch off before");
    form_->Time_DNS->SetEnabled(watchBefore);
    form_->MmLog->AddLine(QStringLiteral("resultado anterior"));
    ScriptFolder folder;
    UseScript(folder, {QStringLiteral("saida 1\\n"), QStringLiteral("saida 2\\n")});

    Click(form_->Panel7);
    EXPECT_TRUE(Log().isEmpty());
    EXPECT_TRUE(CancelShown());
    EXPECT_FALSE(WatchOn());
    // The trace's own clearing comes once the UI thread serves it.
    form_->MmLog->AddLine(QStringLiteral("antes do comando"));

    ASSERT_TRUE(WaitUntil([&] {
      return Log() == QStringList{QStringLiteral("saida 1"), QString()};
    })) << Log().join(u'|').toStdString();
    EXPECT_TRUE(CancelShown());
    EXPECT_FALSE(WatchOn());

    ASSERT_TRUE(folder.Release());
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    EXPECT_EQ(Log(), (QStringList{QStringLiteral("saida 1"), QString(), QStringLiteral("saida 2"),
                                  QString()}));
    EXPECT_GT(form_->Time_DNS->RemainingMs(), 9000) << "a fresh 10-second interval";
  }
}

// "Cancelar" goes at once; the watch comes back when the pending read
// returns, with at most that one more chunk.
TEST_F(TraceWindowTest, CancelHidesTheButtonAtOnceAndTheWatchReturnsWithThePendingRead) {
  ScriptFolder folder;
  UseScript(folder, {QStringLiteral("salto 1\\n"), QStringLiteral("salto 2\\n"),
                     QStringLiteral("salto 3\\n")});
  Click(form_->Image2);
  ASSERT_TRUE(WaitUntil([&] { return Log().contains(QStringLiteral("salto 1")); }));
  const pid_t pid = folder.Pid();
  ASSERT_TRUE(WaitUntil([&] { return tracetest::RelayWaitsOn(pid); }));

  Click(form_->Label6);
  EXPECT_FALSE(CancelShown());
  EXPECT_FALSE(WatchOn());

  ASSERT_TRUE(folder.Release());
  ASSERT_TRUE(WaitUntil([&] { return WatchOn(); }));
  const QStringList atEnd = {QStringLiteral("salto 1"), QString(), QStringLiteral("salto 2"),
                             QString()};
  EXPECT_EQ(Log(), atEnd);

  ASSERT_TRUE(folder.Release());
  EXPECT_TRUE(WaitUntil([&] { return IsGone(pid); }));
  EXPECT_EQ(Log(), atEnd);
  EXPECT_FALSE(CancelShown());
}

// A second click clears the log and cancels the running trace, whose pending
// chunk may still land in the new log; its finish hides "Cancelar" and turns
// the watch on while the new trace goes on relaying.
TEST_F(TraceWindowTest, StartingATraceWhileOneRunsCancelsTheRunningOne) {
  ScriptFolder first;
  ScriptFolder second;
  UseScript(first, {QStringLiteral("A1\\n"), QStringLiteral("A2\\n"), QStringLiteral("A3\\n")});
  Click(form_->Label5);
  ASSERT_TRUE(WaitUntil([&] { return Log().contains(QStringLiteral("A1")); }));
  const pid_t firstPid = first.Pid();
  ASSERT_TRUE(WaitUntil([&] { return tracetest::RelayWaitsOn(firstPid); }));

  UseScript(second, {QStringLiteral("B1\\n"), QStringLiteral("B2\\n")});
  Click(form_->Image2);
  EXPECT_TRUE(Log().isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return Log().contains(QStringLiteral("B1")); }));
  EXPECT_TRUE(CancelShown());

  ASSERT_TRUE(first.Release());
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  EXPECT_EQ(Log(), (QStringList{QStringLiteral("B1"), QString(), QStringLiteral("A2"), QString()}));

  ASSERT_TRUE(second.Release());
  const pid_t secondPid = second.Pid();
  ASSERT_TRUE(WaitUntil([&] { return IsGone(secondPid); }));
  ASSERT_TRUE(WaitUntil([] { return platform::WorkerThread::LiveCount() == 0; }));
  EXPECT_EQ(Log(), (QStringList{QStringLiteral("B1"), QString(), QStringLiteral("A2"), QString(),
                                QStringLiteral("B2"), QString()}));

  ASSERT_TRUE(first.Release());
  EXPECT_TRUE(WaitUntil([&] { return IsGone(firstPid); }));
  EXPECT_FALSE(Log().contains(QStringLiteral("A3")));
  EXPECT_TRUE(Idle());
}

// A command that cannot start logs why and ends like any trace, so the window
// does not stay with "Cancelar" shown and the watch off; a later click on
// "Cancelar" (the remembered trace has ended) only hides the button.
TEST_F(TraceWindowTest, ACommandThatCannotStartLogsWhyAndGivesTheWatchBack) {
  const QString missing = QStringLiteral("/nonexistent/traceroute");
  TTracertExecutor::SetCommand({missing});
  form_->Time_DNS->SetEnabled(false);
  Click(form_->Panel7);
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  const QStringList logged = {QStringLiteral("Erro: ") + missing + QStringLiteral(": ") +
                              qt_error_string(ENOENT)};
  EXPECT_EQ(Log(), logged);

  form_->BtnCancelar->show();
  Click(form_->Image3);
  EXPECT_FALSE(CancelShown());
  EXPECT_TRUE(WatchOn());
  EXPECT_EQ(Log(), logged);
}

// The tile always traces towards 8.8.8.8.
TEST_F(TraceWindowTest, TheTileTracesTowards8888) {
  TTracertExecutor::SetCommand({tracetest::ScriptPath(QStringLiteral("args.sh"))});
  Click(form_->Label5);
  ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
  EXPECT_EQ(Log(), QStringList{QStringLiteral("[8.8.8.8]")});
}

// A trace that outlives its window writes nowhere and its end changes nothing.
TEST_F(TraceWindowTest, ATraceThatOutlivesItsWindowEndsQuietly) {
  ScriptFolder folder;
  UseScript(folder, {QStringLiteral("salto 1\\n"), QStringLiteral("salto 2\\n")});
  Click(form_->Label5);
  ASSERT_TRUE(WaitUntil([&] { return Log().contains(QStringLiteral("salto 1")); }));
  form_.reset();

  ASSERT_TRUE(folder.Release());
  const pid_t pid = folder.Pid();
  EXPECT_TRUE(WaitUntil([] { return platform::WorkerThread::LiveCount() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return IsGone(pid); }));
}

}  // namespace
