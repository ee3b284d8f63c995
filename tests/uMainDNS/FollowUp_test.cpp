// The switches of dns.ini beside the update URL: a failed update sent again on
// a schedule, notices of failures and recoveries, a history file. With none
// set, nothing of them happens.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "support/Mouse.h"
#include "support/ModalResponder.h"
#include "support/NotificationServer.h"
#include "support/PrivateSessionBus.h"
#include "support/ScriptedHttpServer.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"
#include "uMainDNS/uMainDNS_Strings.h"

namespace {

using std::chrono::milliseconds;
using testsupport::HttpAnswer;
using testsupport::Script;
using testsupport::ScriptedHttpServer;
using testsupport::WaitUntil;

// settings_.RepeatMinute takes this value in SetUp, so a wait of one schedule minute lasts 60 ms
// here; the bounds below scale with it, e.g. a 2-minute wait is checked between 2*60*8/10-30 = 66
// ms and 2*60*12/10 = 144 ms.
constexpr int kMinuteMs = 60;  // the schedule's minute in these tests

// Puts the headers last so that they can default to none, which most answers here use.
std::string Answer(const std::string& statusLine, const std::string& body,
                   const testsupport::HeaderList& headers = {}) {
  return HttpAnswer(statusLine, headers, body);
}

// A 200 answer whose body carries "ipv4:" and the address; kOkLine is the one log line the tests
// expect the window to show for it.
const std::string kOk = Answer("HTTP/1.1 200 OK", "good ipv4:198.51.100.8");
const QString kOkLine = QStringLiteral("IP enviado: 198.51.100.8");
// A 503 answer, which the repeat cases count as transient; kBusyLine is the log line it leaves.
const std::string kBusy = Answer("HTTP/1.1 503 Service Unavailable", "busy");
const QString kBusyLine = QStringLiteral("❌ Resposta inesperada: busy");

// Returns only the permission bits (st_mode & 07777), or 0 when stat fails, so a missing path can
// never match 0600 or 0700.
mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each test talks to the loopback provider_, with the schedule minute shrunk to kMinuteMs, a state
// folder inside the temporary folder and a notifier on a private session bus.
class FollowUp : public testsupport::WindowFixture {
 protected:
  // The base SetUp runs first; settings_ is changed after it and before any test creates the
  // window through Started.
  void SetUp() override {
    WindowFixture::SetUp();
    settings_.RepeatMinute = milliseconds(kMinuteMs);
    // The trailing slash matters: HistoryPath appends "history.log" directly.
    settings_.StateFolder = folder_.path() + QStringLiteral("/state/Ardelio/");
    // Kept short, so that a send left without a complete answer does not hold the test for long.
    settings_.UpdateClient.ResponseTimeoutMs = 300;
    // The notifier sends on this connection, and NoticesSoFar uses that to know when all of its
    // notices have arrived.
    noticesBus_ = testsupport::PrivateSessionBus::Instance().Connect(QStringLiteral("app-notices"));
    notifier_ = std::make_unique<widgets::DesktopNotifier>(noticesBus_);
    settings_.Notifier = notifier_.get();
  }
  // settings_.Notifier holds a raw pointer, so the notifier goes only after the base teardown, and
  // its bus connection only after the notifier.
  void TearDown() override {
    WindowFixture::TearDown();
    notifier_.reset();
    testsupport::PrivateSessionBus::Disconnect(noticesBus_);
  }

  // The window after its start-up has read dns.ini with the update URL and `switches`.
  TForm1& Started(const QByteArray& switches) {
    // The switch lines follow Endereco inside the same [Config] section, and the URL points at
    // provider_.
    WriteIni("[Config]\nEndereco=" + provider_.Url("/nic/update").toUtf8() + "\n" + switches);
    TForm1& form = Form();
    // Timer1 is stopped and GerenciarDNS is called directly, so dns.ini has been read by the time
    // Started returns, not at some later tick.
    form.Timer1->stop();
    form.GerenciarDNS();
    form.ShowCentred();
    return form;
  }

  // The watch finds 198.51.100.8 where 198.51.100.7 was, adopts it and sends it.
  static void AdoptChange(TForm1& form) {
    // IPReal and IP differ, so the one Time_DNSTimer tick below finds a new address to adopt.
    IPReal = "198.51.100.7";
    IP = "198.51.100.8";
    form.Time_DNSTimer(form.Time_DNS);
  }

  // The answers are queued in the order given, and each request the window sends takes the next
  // one.
  void Answers(std::initializer_list<std::string> answers) {
    for (const std::string& answer : answers) provider_.Enqueue(answer);
  }

  QString HistoryPath() const { return settings_.StateFolder + QStringLiteral("history.log"); }
  // Returns an empty list when the file cannot be opened, which is how "no history written" reads.
  QStringList History() const {
    QFile file(HistoryPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList entries;
    // Each entry: "yyyy-MM-dd HH:mm:ss " and its text.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
      entries << line.mid(20);
    // mid(20) drops the 19-character time stamp and the space after it.
    return entries;
  }

  // Every notice the notifier sent so far has arrived: a last one, sent on
  // the same connection, has.
  std::unique_ptr<testsupport::NotificationServer> NoticesServer() {
    // A second connection on the same private bus, named "notices", plays the desktop's
    // notification service.
    auto server = std::make_unique<testsupport::NotificationServer>(
        testsupport::PrivateSessionBus::Instance().Connect(QStringLiteral("notices")));
    EXPECT_TRUE(server->Start());
    return server;
  }
  // Sends a numbered marker through the same notifier and waits for it; notices from one bus
  // connection arrive in order, so every earlier notice has arrived too, and the markers are
  // removed before returning.
  QStringList NoticesSoFar(const testsupport::NotificationServer& server) {
    // The counter keeps each call's marker distinct, so a second call waits for "marker 2" and not
    // for the one an earlier call already saw.
    const QString marker = QStringLiteral("marker %1").arg(++markers_);
    notifier_->Notify(marker);
    EXPECT_TRUE(WaitUntil([&] { return server.Bodies().contains(marker); }));
    QStringList bodies = server.Bodies();
    bodies.removeIf([](const QString& body) { return body.startsWith(QLatin1String("marker ")); });
    return bodies;
  }
  int markers_ = 0;

  ScriptedHttpServer provider_;
  QDBusConnection noticesBus_{QString()};
  std::unique_ptr<widgets::DesktopNotifier> notifier_;
};

// --- The switches -------------------------------------------------------------

TEST_F(FollowUp, EachSwitchIsOnOnlyWhenItsValueReadsOne) {
  // A switch is on only when its value is exactly 1 once blanks and quotes are trimmed; "01",
  // "1.0", "true" and an empty value leave it off, and so does a switch under another section.
  const struct {
    const char* lines;
    bool repeat, notify, history;
  } cases[] = {
      {"", false, false, false},
      {"RepetirFalhas=1\nNotificar=1\nHistorico=1\n", true, true, true},
      {"RepetirFalhas=1\n", true, false, false},
      {"Notificar=1\n", false, true, false},
      {"Historico=1\n", false, false, true},
      // Read as the update URL is: names in any case, blanks and quotes around.
      {"repetirfalhas = 1 \nNOTIFICAR=\"1\"\nHistorico='1'\n", true, true, true},
      {"RepetirFalhas=true\nNotificar=yes\nHistorico=on\n", false, false, false},
      {"RepetirFalhas=01\nNotificar=1.0\nHistorico=\n", false, false, false},
      {"[Outra]\nRepetirFalhas=1\n", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    // Each case gets a new window, which reads its own dns.ini through Started.
    form_.reset();
    const UpdateOptions& options = Started(c.lines).FollowUp().Options();
    EXPECT_EQ(options.RepeatFailures, c.repeat);
    EXPECT_EQ(options.Notify, c.notify);
    EXPECT_EQ(options.History, c.history);
  }
}

// The editor rewrites only the Endereco line; the switch lines after it stay as they were, in
// their order.
TEST_F(FollowUp, SavingInTheEditorKeepsTheSwitches) {
  TForm1& form = Started("RepetirFalhas=1\nNotificar=1\nHistorico=1\n");
  std::unique_ptr<testsupport::ModalResponder> messageAnswer;
  testsupport::ModalResponder dialogAnswer([&](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("https://dyn.example.invalid/update"));
    // Made before the click on "Salvar", so it is already polling when the success message box
    // appears.
    messageAnswer = std::make_unique<testsupport::ModalResponder>(testsupport::PressOk);
    auto* button = dialog->findChild<QPushButton*>();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  });
  testsupport::Click(form.Panel5);
  ASSERT_TRUE(dialogAnswer.Answered());
  EXPECT_TRUE(messageAnswer->Answered());
  EXPECT_EQ(ReadIni(),
            "[Config]\nEndereco=https://dyn.example.invalid/update\nRepetirFalhas=1\nNotificar=1\n"
            "Historico=1\n");
}

// --- Sending a failed update again ----------------------------------------------

struct RepeatCase {
  const char* name;
  std::string first;  // the answer to the first send; a second send gets 200 OK
  bool repeated;
  // Lets gtest print the case by its name instead of its raw bytes.
  friend void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }
};

class Repeat : public FollowUp, public ::testing::WithParamInterface<RepeatCase> {};

// A RepeatDueInMs of 0 or more means a repeat is scheduled, and -1 means none is.
TEST_P(Repeat, OnlyTransientFailuresAndBusyServersAreAskedAgain) {
  const RepeatCase& c = GetParam();
  Answers({c.first, kOk});
  TForm1& form = Started("RepetirFalhas=1\n");
  testsupport::Click(form.Panel6);
  // A single request right after the click shows that the repeat is not sent while the click is
  // still being handled.
  ASSERT_EQ(provider_.RequestCount(), 1u);
  if (c.repeated) {
    EXPECT_GE(form.FollowUp().RepeatDueInMs(), 0);
    // The repeat's success leaves kOkLine as the log's only line, so the failure's line is gone.
    EXPECT_TRUE(WaitUntil([&] { return form.MmLog->Lines() == QStringList{kOkLine}; }))
        << form.MmLog->Lines().join(u'|').toStdString();
    EXPECT_EQ(provider_.RequestCount(), 2u);
    EXPECT_EQ(form.FollowUp().RepeatDueInMs(), -1) << "a success ends the schedule";
  } else {
    EXPECT_EQ(form.FollowUp().RepeatDueInMs(), -1) << form.MmLog->Lines().join(u'|').toStdString();
  }
}

// Repeated: 429, 500, 502, 503, 504, a connection closed before any answer, and a body cut short.
// Not repeated: 401, 403, 404, a 200 without "ipv4:", a 503 whose body carries "ipv4:", and bodies
// that cannot be decoded.
INSTANTIATE_TEST_SUITE_P(
    Answers, Repeat,
    ::testing::Values(
        RepeatCase{"Busy503", kBusy, true},
        RepeatCase{"TooMany429", Answer("HTTP/1.1 429 Too Many Requests", "slow down"), true},
        RepeatCase{"Error500", Answer("HTTP/1.1 500 Internal Server Error", "oops"), true},
        RepeatCase{"BadGateway502", Answer("HTTP/1.1 502 Bad Gateway", ""), true},
        RepeatCase{"Timeout504", Answer("HTTP/1.1 504 Gateway Timeout", ""), true},
        RepeatCase{"ClosedBeforeTheAnswer", "", true},
        RepeatCase{"CutOffInTheBody", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\nipv4:", true},
        RepeatCase{"Busy503WithTheMarker",
                   Answer("HTTP/1.1 503 Service Unavailable", "ipv4:198.51.100.8"), false},
        RepeatCase{"Unauthorized401", Answer("HTTP/1.1 401 Unauthorized", "badauth"), false},
        RepeatCase{"Forbidden403", Answer("HTTP/1.1 403 Forbidden", "abuse"), false},
        RepeatCase{"NotFound404", Answer("HTTP/1.1 404 Not Found", "nohost"), false},
        RepeatCase{"OkWithoutTheMarker", Answer("HTTP/1.1 200 OK", "nochg"), false},
        RepeatCase{"NotValidInItsCharset", Answer("HTTP/1.1 503 Busy", "\xff"), false},
        RepeatCase{"UnknownCharset",
                   Answer("HTTP/1.1 503 Busy", "", {{"Content-Type", "text/plain; charset=x-no"}}),
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// After failure n the wait is 2^(n-1) minutes, give or take a fifth; the fourth answer, kOk, ends
// the run.
TEST_F(FollowUp, WaitsDoubleFromOneMinuteEachSpreadByAFifth) {
  Answers({kBusy, kBusy, kBusy, kOk});
  TForm1& form = Started("RepetirFalhas=1\n");
  testsupport::Click(form.Panel6);
  for (int failures = 1; failures <= 3; ++failures) {
    SCOPED_TRACE(failures);
    // Waiting for the request count makes each round read the schedule set after that round's
    // failure, not the one before it.
    ASSERT_TRUE(WaitUntil([&] { return provider_.RequestCount() == std::size_t(failures); }));
    ASSERT_TRUE(WaitUntil([&] { return form.FollowUp().RepeatDueInMs() >= 0; }));
    // For failures = 3 this gives 4 minutes, so due must lie between 162 ms and 288 ms.
    const int minutes = 1 << (failures - 1);
    const int due = form.FollowUp().RepeatDueInMs();
    EXPECT_LE(due, minutes * kMinuteMs * 12 / 10);
    EXPECT_GE(due, minutes * kMinuteMs * 8 / 10 - 30);  // some of the wait has passed
  }
  EXPECT_TRUE(WaitUntil([&] { return form.MmLog->Lines() == QStringList{kOkLine}; }));
}

TEST_F(FollowUp, RetryAfterSetsTheNextWait) {
  // Retry-After is given in seconds: 300 s is 5 minutes, which here is 5 * 60 = 300 ms.
  Answers({Answer("HTTP/1.1 503 Service Unavailable", "busy", {{"Retry-After", "300"}}), kOk});
  TForm1& form = Started("RepetirFalhas=1\n");
  testsupport::Click(form.Panel6);
  // Read right after the click, the wait must fall between 270 and 300 ms: no spread is added to a
  // server-given wait.
  const int due = form.FollowUp().RepeatDueInMs();
  EXPECT_LE(due, 5 * kMinuteMs);
  EXPECT_GE(due, 5 * kMinuteMs - 30);
}

// A repeat is the request of "Enviar IP": the watch pauses, the log holds its
// one line, and the adopted address stays.
TEST_F(FollowUp, ARepeatIsTheSameRequestAsASendByHand) {
  // seen records the log and the watch at the moment the repeat reaches the server, which then
  // gets kOk.
  testsupport::WindowState seen;
  provider_.Enqueue(kBusy);
  provider_.Enqueue(SeenThenAnswer(seen, kOk));
  TForm1& form = Started("RepetirFalhas=1\n");
  IPReal = "198.51.100.7";
  testsupport::Click(form.Panel6);
  // Added after the failed send, so the empty log seen at repeat time shows that the repeat itself
  // cleared it.
  form.MmLog->AddLine("earlier");
  ASSERT_TRUE(WaitUntil([&] { return seen.Seen; }));
  EXPECT_EQ(seen.Log, QStringList());
  EXPECT_FALSE(seen.WatchOn);
  ASSERT_TRUE(WaitUntil([&] { return form.MmLog->Lines() == QStringList{kOkLine}; }));
  EXPECT_TRUE(form.Time_DNS->Enabled());
  // The repeat leaves the adopted address as it was.
  EXPECT_EQ(IPReal, "198.51.100.7");
  EXPECT_EQ(provider_.Requests()[1].Target, provider_.Requests()[0].Target);
}

// The schedule starts afresh: a failure right after waits 1 minute, not 2.
TEST_F(FollowUp, ANewAddressOrASendByHandStartsTheScheduleAfresh) {
  // Each round's click fails and schedules a one-minute repeat; the act then fails once more, and
  // without a fresh start that would be a second failure, waiting 96 to 144 ms.
  TForm1& form = Started("RepetirFalhas=1\n");
  const struct {
    const char* name;
    std::function<void()> act;
  } cases[] = {
      {"a send by hand", [&] { testsupport::Click(form.Panel6); }},
      {"an adopted address",
       [&] {
         // Built from the request count, this address differs from the one adopted in any earlier
         // round.
         IP = QStringLiteral("198.51.100.%1").arg(provider_.RequestCount());
         form.Time_DNSTimer(form.Time_DNS);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answers({kBusy, kBusy});
    testsupport::Click(form.Panel6);
    ASSERT_GE(form.FollowUp().RepeatDueInMs(), 0);
    c.act();
    EXPECT_LE(form.FollowUp().RepeatDueInMs(), kMinuteMs * 12 / 10);
    // A failure for good ends it.
    Answers({Answer("HTTP/1.1 401 Unauthorized", "badauth")});
    testsupport::Click(form.Panel6);
    EXPECT_EQ(form.FollowUp().RepeatDueInMs(), -1);
  }
}

TEST_F(FollowUp, WithTheSwitchOffAFailedSendIsNotRepeated) {
  Answers({kBusy, kOk});
  TForm1& form = Started("");
  testsupport::Click(form.Panel6);
  // Only the first answer was used; the queued kOk stays unrequested.
  EXPECT_EQ(form.MmLog->Lines(), QStringList{kBusyLine});
  EXPECT_EQ(form.FollowUp().RepeatDueInMs(), -1);
  EXPECT_EQ(provider_.RequestCount(), 1u);
}

// --- Notices --------------------------------------------------------------------

TEST_F(FollowUp, TheDesktopHearsOfTheFirstFailureOfARowAndOfTheRecovery) {
  auto server = NoticesServer();
  // Five sends, answered busy, busy, 500, ok, ok: only the first failure of the row and the first
  // success after it reach the desktop.
  Answers({kBusy, kBusy, Answer("HTTP/1.1 500 <b>Oops</b>", "<b>down</b>"), kOk, kOk});
  TForm1& form = Started("Notificar=1\n");
  for (int send = 0; send < 5; ++send) testsupport::Click(form.Panel6);
  EXPECT_EQ(NoticesSoFar(*server), (QStringList{"❌ Resposta inesperada: busy", kOkLine}));
  const testsupport::Notice& first = server->Notices().at(0);
  EXPECT_EQ(first.AppName, "Ardelio");
  EXPECT_EQ(first.Summary, "Ardelio");
  EXPECT_EQ(first.AppIcon, "ardelio");
  EXPECT_EQ(first.Picture, QSize(48, 48)) << "the program's icon goes along";
  // The server gave the first notice id 1.
  EXPECT_EQ(server->Notices().at(1).ReplacesId, 1u) << "the recovery replaces the failure's notice";

  // Text, not markup.
  provider_.Enqueue(Answer("HTTP/1.1 500 Oops", "<b>down</b> & out"));
  testsupport::Click(form.Panel6);
  EXPECT_TRUE(
      NoticesSoFar(*server).contains("❌ Resposta inesperada: &lt;b&gt;down&lt;/b&gt; &amp; out"));
}

TEST_F(FollowUp, NoticesNeverShowTheUrlsCredentials) {
  auto server = NoticesServer();
  TForm1& form = Started("Notificar=1\nHistorico=1\n");
  // Without a scheme the address is an invalid URL: the log shows it whole, but the notice and the
  // history drop the "ana:s3cr%t@" part.
  Endereco_DNS = QStringLiteral("ana:s3cr%t@dyn.example/update");
  testsupport::Click(form.Panel6);
  EXPECT_EQ(form.MmLog->Lines(),
            QStringList{"❌ Erro ao enviar IP: Invalid URL: \"ana:s3cr%t@dyn.example/update\""});
  const QString shown = "❌ Erro ao enviar IP: Invalid URL: \"dyn.example/update\"";
  EXPECT_EQ(NoticesSoFar(*server), QStringList{shown});
  EXPECT_EQ(History(), QStringList{shown});
}

TEST_F(FollowUp, WithTheSwitchOffOrNoServiceNothingIsShown) {
  {
    auto server = NoticesServer();
    Answers({kBusy, kOk});
    // Notificar is absent, so the notices server gets nothing, whatever the other switches say.
    TForm1& form = Started("RepetirFalhas=0\nHistorico=0\n");
    testsupport::Click(form.Panel6);
    testsupport::Click(form.Panel6);
    EXPECT_EQ(NoticesSoFar(*server), QStringList());
  }
  // No service on the bus: the sends go on as ever.
  form_.reset();
  Answers({kBusy, kOk});
  TForm1& form = Started("Notificar=1\n");
  testsupport::Click(form.Panel6);
  EXPECT_EQ(form.MmLog->Lines(), QStringList{kBusyLine});
  testsupport::Click(form.Panel6);
  EXPECT_EQ(form.MmLog->Lines(), QStringList{kOkLine});
}

// --- History --------------------------------------------------------------------

TEST_F(FollowUp, TheHistoryKeepsEachAdoptedAddressAndEachOutcome) {
  // The adopted change sends first and takes kOk; the click then takes kBusy.
  Answers({kOk, kBusy});
  TForm1& form = Started("Historico=1\n");
  AdoptChange(form);
  testsupport::Click(form.Panel6);
  EXPECT_EQ(History(), (QStringList{"IP adotado: 198.51.100.8", kOkLine, kBusyLine}));
  // The history file is 0600 and its folder 0700.
  EXPECT_EQ(ModeOf(HistoryPath()), 0600u);
  EXPECT_EQ(ModeOf(settings_.StateFolder), 0700u);
}

TEST_F(FollowUp, AHistoryThatCannotBeWrittenStopsNothing) {
  // The history's folder cannot be made: a file has its name.
  QFile blocker(folder_.path() + QStringLiteral("/state"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  Answers({kOk});
  TForm1& form = Started("Historico=1\n");
  AdoptChange(form);
  EXPECT_EQ(form.MmLog->Lines(), QStringList{kOkLine});
  EXPECT_TRUE(form.Time_DNS->Enabled());
}

TEST_F(FollowUp, WithTheSwitchOffNoHistoryIsKept) {
  Answers({kOk});
  TForm1& form = Started("");
  AdoptChange(form);
  EXPECT_EQ(form.MmLog->Lines(), QStringList{kOkLine});
  // With the switch off, not even the state folder is created.
  EXPECT_FALSE(QFile::exists(settings_.StateFolder));
}

}  // namespace
