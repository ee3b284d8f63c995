#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>

#include "TracertExecutor/TTracertExecutor.h"
#include "TracertExecutor/TraceScripts.h"
#include "support/Wait.h"
#include "widgets/LogMemo.h"

using testsupport::WaitUntil;
using tracetest::IsGone;
using tracetest::IsRunningChild;
using tracetest::ScriptFolder;
using tracetest::ScriptPath;
using namespace Qt::StringLiterals;

namespace {

bool OnUiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// One log and one count of finish callbacks per trace. The count is shared
// with the callback, which may run after a failed test has moved on. The log
// and the callback must be touched on the UI thread only.
struct TraceTarget {
  TraceTarget() {
    QObject::connect(&memo, &QPlainTextEdit::textChanged, [this] {
      if (!OnUiThread()) ++*offUiThread;
    });
  }
  ~TraceTarget() {
    EXPECT_EQ(*offUiThread, 0) << "the log or the callback was touched by a worker";
  }

  widgets::LogMemo memo;
  std::shared_ptr<std::atomic<int>> finished = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> offUiThread = std::make_shared<std::atomic<int>>(0);

  std::function<void()> OnFinish() {
    return [finished = finished, offUiThread = offUiThread] {
      if (!OnUiThread()) ++*offUiThread;
      ++*finished;
    };
  }
  int Finished() const { return *finished; }
};

class TracertExecutorTest : public ::testing::Test {
 protected:
  ~TracertExecutorTest() override {
    TTracertExecutor::Cancel();
    TTracertExecutor::SetCommand(savedCommand_);
  }

  static void Run(const QStringList& command, const QString& host, TraceTarget& target) {
    TTracertExecutor::SetCommand(command);
    TTracertExecutor::RunAsync(host, &target.memo, target.OnFinish());
  }

  static void RunEmit(ScriptFolder& folder, const QStringList& chunks, TraceTarget& target) {
    Run(QStringList{ScriptPath(QStringLiteral("emit.sh")), folder.Path()} + chunks,
        QStringLiteral("8.8.8.8"), target);
  }

 private:
  QStringList savedCommand_ = TTracertExecutor::Command();
};

// The system's own command, towards this machine: found on PATH, it ends by
// itself and its report reaches the log.
TEST_F(TracertExecutorTest, TheSystemCommandTracesALoopbackHost) {
  TraceTarget target;
  TTracertExecutor::RunAsync(QStringLiteral("127.0.0.1"), &target.memo, target.OnFinish());
  ASSERT_TRUE(WaitUntil([&] { return target.Finished() == 1; }, 60000));
  const QString report = target.memo.Lines().join(QString());
  EXPECT_FALSE(report.startsWith(QStringLiteral("Erro: "))) << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("127.0.0.1"))) << report.toStdString();
}

// Each read becomes one line, decoded from the locale's character set (UTF-8
// here) up to its first zero byte; a character split between two reads shows
// whole in the second. The log is cleared once the command has started.
TEST_F(TracertExecutorTest, EachReadBecomesOneLineOfTheLog) {
  const QChar kBad = QChar::ReplacementCharacter;
  struct Step {
    QString chunk;  // printf format the script writes in one go
    QStringList adds;
  };
  const QList<Step> steps = {
      {QStringLiteral("\\357\\273\\277linha 1\\n"), {u"\uFEFFlinha 1"_s, QString()}},
      {QStringLiteral("parte sem quebra"), {QStringLiteral("parte sem quebra")}},
      {QStringLiteral("\\000depois do zero"), {QString()}},
      {QStringLiteral("ab\\000cd"), {QStringLiteral("ab")}},
      {QStringLiteral("caf\\303"), {QStringLiteral("caf")}},
      {QStringLiteral("\\251 \\342\\202"), {u"é "_s}},
      {QStringLiteral("\\254 x\\351y"), {u"€ x"_s + kBad + u"y"_s}},
      {QStringLiteral("\\360\\237"), {QString()}},
      {QStringLiteral("\\230"), {QString()}},
      {QStringLiteral("\\200!"), {u"😀!"_s}},
      {QStringLiteral("z\\303"), {QStringLiteral("z")}},
      // The zero byte cuts the character short: what follows it is dropped.
      {QStringLiteral("\\000\\251w"), {QString(kBad)}},
      {QStringLiteral("\\251"), {QString(kBad)}},
      {QStringLiteral("q\\303\\000"), {u"q"_s + kBad}},
      // The output ends in the middle of a character.
      {QStringLiteral("fim \\342\\202"), {QStringLiteral("fim "), QString(kBad)}},
  };
  ScriptFolder folder;
  TraceTarget target;
  target.memo.AddLine(QStringLiteral("de antes do comando"));
  QStringList chunks;
  for (const Step& step : steps) chunks << step.chunk;
  RunEmit(folder, chunks, target);

  QStringList expected;
  for (qsizetype i = 0; i < steps.size(); ++i) {
    expected << steps[i].adds;
    ASSERT_TRUE(WaitUntil([&] { return target.memo.Lines() == expected; }))
        << "after chunk " << i << ": " << target.memo.Lines().join(u'|').toStdString();
    if (i + 1 == steps.size()) break;
    EXPECT_EQ(target.Finished(), 0);
    ASSERT_TRUE(folder.Release());
  }
  ASSERT_TRUE(WaitUntil([&] { return target.Finished() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return IsGone(folder.Pid()); }));
  EXPECT_EQ(target.memo.Lines(), expected);
  EXPECT_EQ(target.Finished(), 1);
}

TEST_F(TracertExecutorTest, QuickOutputArrivesWholeInReadsOfAtMost255Bytes) {
  constexpr int kBytes = 200000;
  TraceTarget target;
  Run({ScriptPath(QStringLiteral("flood.sh")), QString::number(kBytes)}, QStringLiteral("8.8.8.8"),
      target);
  ASSERT_TRUE(WaitUntil([&] { return target.Finished() == 1; }, 60000));
  qsizetype total = 0;
  qsizetype longest = 0;
  for (const QString& line : target.memo.Lines()) {
    ASSERT_EQ(line.count(u'x'), line.size());
    total += line.size();
    longest = std::max(longest, line.size());
  }
  EXPECT_EQ(total, kBytes);
  EXPECT_EQ(longest, 255);
}

TEST_F(TracertExecutorTest, TheHostIsTheCommandsOneArgumentAsItStands) {
  TraceTarget target;
  const QString host = QStringLiteral("8.8.8.8; echo injetado $(id) 'x'");
  Run({ScriptPath(QStringLiteral("args.sh")), QStringLiteral("--antes")}, host, target);
  ASSERT_TRUE(WaitUntil([&] { return target.Finished() == 1; }));
  EXPECT_EQ(target.memo.Lines(), QStringList{QStringLiteral("[--antes][") + host + u']'});
}

// Cancelling stops the relaying, not the command: the read under way still
// delivers its chunk, then the trace ends; the command dies at its next write.
TEST_F(TracertExecutorTest, CancelEndsTheTraceAfterThePendingRead) {
  ScriptFolder folder;
  TraceTarget target;
  RunEmit(
      folder,
      {QStringLiteral("salto 1\\n"), QStringLiteral("salto 2\\n"), QStringLiteral("salto 3\\n")},
      target);
  ASSERT_TRUE(WaitUntil([&] { return target.memo.Lines().contains(QStringLiteral("salto 1")); }));
  const pid_t pid = folder.Pid();
  ASSERT_TRUE(WaitUntil([&] { return tracetest::RelayWaitsOn(pid); }));

  TTracertExecutor::Cancel();
  EXPECT_TRUE(IsRunningChild(pid));
  EXPECT_EQ(target.Finished(), 0) << "the pending read has not returned yet";

  ASSERT_TRUE(folder.Release());
  ASSERT_TRUE(WaitUntil([&] { return target.Finished() == 1; }));
  const QStringList atFinish = {QStringLiteral("salto 1"), QString(), QStringLiteral("salto 2"),
                                QString()};
  EXPECT_EQ(target.memo.Lines(), atFinish);

  ASSERT_TRUE(folder.Release());
  EXPECT_TRUE(WaitUntil([&] { return IsGone(pid); }));
  EXPECT_EQ(target.memo.Lines(), atFinish);
  EXPECT_EQ(target.Finished(), 1);
}

// A cancel that the relay sees before its next read ends the trace at once,
// without waiting for the command to write again, and nothing more is shown:
// not even a character that the last read left unfinished.
TEST_F(TracertExecutorTest, CancelSeenBeforeTheNextReadEndsTheTraceAtOnce) {
  const struct {
    const char* name;
    QStringList chunks;
    QStringList lines;  // the first of them triggers the cancel
  } cases[] = {
      {"whole lines",
       {QStringLiteral("salto 1\\n"), QStringLiteral("salto 2\\n")},
       {QStringLiteral("salto 1"), QString()}},
      {"a character left unfinished",
       {QStringLiteral("salto\\342\\202"), QStringLiteral("\\254\\n")},
       {QStringLiteral("salto")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptFolder folder;
    TraceTarget target;
    // Cancelling while the first chunk is being added, with the relay waiting
    // for that hand-off, puts the cancel before its next read.
    QObject::connect(&target.memo, &QPlainTextEdit::textChanged, [&] {
      if (target.memo.Lines().contains(c.lines.first())) TTracertExecutor::Cancel();
    });
    RunEmit(folder, c.chunks, target);
    ASSERT_TRUE(WaitUntil([&] { return target.Finished() == 1; }));
    EXPECT_EQ(target.memo.Lines(), c.lines);

    const pid_t pid = folder.Pid();
    EXPECT_TRUE(IsRunningChild(pid));
    ASSERT_TRUE(folder.Release());
    EXPECT_TRUE(WaitUntil([&] { return IsGone(pid); }));
    EXPECT_EQ(target.memo.Lines(), c.lines);
  }
}

// A trace cancelled before its command has started still starts the command
// and clears the log, then reads nothing and finishes. Until the UI thread
// serves the trace's clearing, the trace cannot have read anything.
TEST_F(TracertExecutorTest, ACancelBeforeTheCommandStartsStillStartsItAndReadsNothing) {
  ScriptFolder folder;
  TraceTarget target;
  target.memo.AddLine(QStringLiteral("de antes"));
  // The script writes nothing until it is let go, then dies at its write.
  RunEmit(folder, {QString(), QStringLiteral("salto 1\\n")}, target);
  TTracertExecutor::Cancel();
  ASSERT_TRUE(WaitUntil([&] { return target.Finished() == 1; }));
  EXPECT_EQ(target.memo.Lines(), QStringList());
  const pid_t pid = folder.Pid();
  EXPECT_GT(pid, 0) << "the command was started";
  ASSERT_TRUE(folder.Release());
  EXPECT_TRUE(WaitUntil([&] { return IsGone(pid); }));
  EXPECT_EQ(target.memo.Lines(), QStringList());
}

// A command that would write for ever ends once the trace is cancelled, even
// while this program ignores broken pipes (the command must not inherit that).
TEST_F(TracertExecutorTest, ACancelledEndlessCommandDiesAtItsNextWrite) {
  for (const bool ignoreBrokenPipe : {false, true}) {
    SCOPED_TRACE(ignoreBrokenPipe ? "SIGPIPE ignored here" : "SIGPIPE default here");
    struct sigaction previous {};
    struct sigaction wanted {};
    wanted.sa_handler = ignoreBrokenPipe ? SIG_IGN : SIG_DFL;
    sigaction(SIGPIPE, &wanted, &previous);

    ScriptFolder folder;
    TraceTarget target;
    Run({ScriptPath(QStringLiteral("endless.sh")), folder.Path()}, QStringLiteral("8.8.8.8"),
        target);
    const pid_t pid = folder.Pid();
    EXPECT_TRUE(WaitUntil([&] { return target.memo.Lines().size() > 3; }));
    TTracertExecutor::Cancel();
    EXPECT_TRUE(WaitUntil([&] { return target.Finished() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return IsGone(pid); }));

    sigaction(SIGPIPE, &previous, nullptr);
  }
}

// A new trace cancels the running one, whose pending chunk and finish still
// come; the new trace goes on untouched.
TEST_F(TracertExecutorTest, StartingATraceCancelsTheRunningOne) {
  ScriptFolder first;
  ScriptFolder second;
  TraceTarget a;
  TraceTarget b;
  RunEmit(first, {QStringLiteral("A1\\n"), QStringLiteral("A2\\n"), QStringLiteral("A3\\n")}, a);
  ASSERT_TRUE(WaitUntil([&] { return a.memo.Lines().contains(QStringLiteral("A1")); }));
  const pid_t firstPid = first.Pid();
  ASSERT_TRUE(WaitUntil([&] { return tracetest::RelayWaitsOn(firstPid); }));
  RunEmit(second, {QStringLiteral("B1\\n"), QStringLiteral("B2\\n")}, b);
  ASSERT_TRUE(WaitUntil([&] { return b.memo.Lines().contains(QStringLiteral("B1")); }));
  EXPECT_EQ(a.Finished(), 0);

  ASSERT_TRUE(first.Release());
  ASSERT_TRUE(WaitUntil([&] { return a.Finished() == 1; }));
  EXPECT_EQ(a.memo.Lines(),
            (QStringList{QStringLiteral("A1"), QString(), QStringLiteral("A2"), QString()}));
  EXPECT_EQ(b.Finished(), 0);

  ASSERT_TRUE(second.Release());
  ASSERT_TRUE(WaitUntil([&] { return b.Finished() == 1; }));
  EXPECT_EQ(b.memo.Lines(),
            (QStringList{QStringLiteral("B1"), QString(), QStringLiteral("B2"), QString()}));

  ASSERT_TRUE(first.Release());
  EXPECT_TRUE(WaitUntil([&] { return IsGone(firstPid); }));
  EXPECT_FALSE(a.memo.Lines().contains(QStringLiteral("A3")));
}

// The remembered trace frees itself when it ends; cancelling it afterwards
// must neither touch it nor disturb the next trace.
TEST_F(TracertExecutorTest, CancelAfterTheTraceHasEndedOnlyForgetsIt) {
  TraceTarget first;
  Run({ScriptPath(QStringLiteral("args.sh"))}, QStringLiteral("um"), first);
  ASSERT_TRUE(WaitUntil([&] { return first.Finished() == 1; }));
  ASSERT_TRUE(WaitUntil([] { return platform::WorkerThread::LiveCount() == 0; }));
  TTracertExecutor::Cancel();
  TTracertExecutor::Cancel();

  TraceTarget second;
  Run({ScriptPath(QStringLiteral("args.sh"))}, QStringLiteral("dois"), second);
  ASSERT_TRUE(WaitUntil([&] { return second.Finished() == 1; }));
  EXPECT_EQ(second.memo.Lines(), QStringList{QStringLiteral("[dois]")});
  EXPECT_EQ(first.Finished(), 1);
}

// A command that cannot start says why in one line, and the trace still
// finishes, so its starter gets its state back.
TEST_F(TracertExecutorTest, ACommandThatCannotStartLogsWhyAndFinishes) {
  QTemporaryDir dir;
  const QString notExecutable = dir.filePath(QStringLiteral("traceroute"));
  {
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho nunca\n");
  }
  struct Case {
    QString program;
    int error;
  };
  const QList<Case> cases = {
      {QStringLiteral("/nonexistent/traceroute"), ENOENT},
      {QStringLiteral("ardelio-no-such-command-on-path"), ENOENT},
      {notExecutable, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.toStdString());
    TraceTarget target;
    Run({c.program}, QStringLiteral("8.8.8.8"), target);
    ASSERT_TRUE(WaitUntil([&] { return target.Finished() == 1; }));
    EXPECT_EQ(target.memo.Lines(), QStringList{QStringLiteral("Erro: ") + c.program +
                                               QStringLiteral(": ") + qt_error_string(c.error)});
  }
}

// The finish does not wait for the command, which is reaped once it ends.
TEST_F(TracertExecutorTest, TheFinishDoesNotWaitForTheCommandAndNoZombieRemains) {
  ScriptFolder folder;
  TraceTarget target;
  Run({ScriptPath(QStringLiteral("linger.sh")), folder.Path()}, QStringLiteral("8.8.8.8"), target);
  const pid_t pid = folder.Pid();
  ASSERT_TRUE(WaitUntil([&] { return target.Finished() == 1; }));
  EXPECT_TRUE(IsRunningChild(pid)) << "the command closed its output but goes on";

  ASSERT_TRUE(folder.Release());
  EXPECT_TRUE(WaitUntil([&] { return IsGone(pid); }));
  EXPECT_TRUE(WaitUntil([] { return tracetest::ZombieChildren().isEmpty(); }));
}

QMap<int, QString> ListedDescriptors(const ScriptFolder& folder) {
  QMap<int, QString> listed;
  QFile file(folder.File(QStringLiteral("fds")));
  if (!file.open(QIODevice::ReadOnly)) return listed;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const qsizetype blank = line.indexOf(' ');
    if (blank > 0)
      listed.insert(line.left(blank).toInt(), QString::fromLocal8Bit(line.mid(blank + 1)));
  }
  return listed;
}

// A command gets the standard input of this program and its own pipe on
// standard output and standard error, and no other end of any trace's pipe:
// neither its own read end nor the pipe of a trace still running.
TEST_F(TracertExecutorTest, ACommandHoldsOnlyItsOwnPipeAndOurStandardInput) {
  ScriptFolder first;
  ScriptFolder second;
  TraceTarget a;
  TraceTarget b;
  const QStringList command = {ScriptPath(QStringLiteral("fds.sh"))};
  Run(command + QStringList{first.Path()}, QStringLiteral("8.8.8.8"), a);
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(first.File(QStringLiteral("fds"))); }));
  Run(command + QStringList{second.Path()}, QStringLiteral("8.8.8.8"), b);
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(second.File(QStringLiteral("fds"))); }));

  const QMap<int, QString> listedA = ListedDescriptors(first);
  const QMap<int, QString> listedB = ListedDescriptors(second);
  const QString pipeA = listedA.value(1);
  const QString pipeB = listedB.value(1);
  ASSERT_TRUE(pipeA.startsWith(QStringLiteral("pipe:"))) << pipeA.toStdString();
  ASSERT_TRUE(pipeB.startsWith(QStringLiteral("pipe:"))) << pipeB.toStdString();
  EXPECT_NE(pipeA, pipeB);
  EXPECT_EQ(listedA.value(2), pipeA);
  EXPECT_EQ(listedB.value(2), pipeB);
  EXPECT_EQ(listedB.value(0), tracetest::LinkTarget(QStringLiteral("/proc/self/fd/0")));
  for (auto it = listedA.cbegin(); it != listedA.cend(); ++it)
    if (it.key() > 2) EXPECT_NE(it.value(), pipeA) << "descriptor " << it.key();
  for (auto it = listedB.cbegin(); it != listedB.cend(); ++it) {
    if (it.key() > 2) EXPECT_NE(it.value(), pipeB) << "descriptor " << it.key();
    EXPECT_NE(it.value(), pipeA) << "descriptor " << it.key();
  }

  ASSERT_TRUE(first.Release());
  ASSERT_TRUE(second.Release());
  EXPECT_TRUE(WaitUntil([&] { return a.Finished() == 1 && b.Finished() == 1; }));
}

}  // namespace
