// The 10-second watch, the update request and "Enviar IP", against a loopback
// IP-echo service and a loopback dynamic-DNS provider.
#include <QTest>
#include <gtest/gtest.h>

#include "platform/WorkerThread.h"
#include "support/Mouse.h"
#include "support/ScriptedHttpServer.h"
#include "support/UiProbe.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"
#include "uMainDNS/uMainDNS_Strings.h"

namespace {

using testsupport::HttpAnswer;
using testsupport::ScriptedHttpServer;
using testsupport::WaitUntil;
using testsupport::WindowFixture;
using testsupport::WindowState;

// Fixture with two loopback servers: echo_ answers the address lookup, and provider_ answers the
// update URL. Endereco_DNS carries a query string, so the tests can check that the request target
// matches it exactly.
class Watch : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Points the lookup at echo_, and bounds the update request's connect, send and response at
    // 5000 ms each.
    settings_.IpEcho.Url = echo_.Url("/");
    settings_.UpdateClient.ConnectTimeoutMs = 5000;
    settings_.UpdateClient.SendTimeoutMs = 5000;
    settings_.UpdateClient.ResponseTimeoutMs = 5000;
    EchoAnswers("198.51.100.7");
    provider_.Route("/nic/update", HttpAnswer("HTTP/1.1 200 OK", {}, "good ipv4:198.51.100.8\r\n"));
    Endereco_DNS = provider_.Url("/nic/update?hostname=home.example.net");
  }

  // Replaces the "/" route; the address follows "Current IP Address: " inside an HTML page.
  void EchoAnswers(const std::string& address) {
    echo_.Route("/", HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/html"}},
                                "<html><body>Current IP Address: " + address + "</body></html>"));
  }

  // One tick of the watch as the timer would run it, once every lookup that
  // earlier ticks started has delivered.
  void Tick(TForm1& form) {
    // Waiting for every worker thread to finish first means IP holds the result of all earlier
    // lookups before the handler reads it.
    ASSERT_TRUE(WaitUntil([] { return platform::WorkerThread::LiveCount() == 0; }));
    form.Time_DNSTimer(form.Time_DNS);
  }

  ScriptedHttpServer echo_;
  ScriptedHttpServer provider_;
};

TEST_F(Watch, AnEmptyOutcomeOnlyStartsALookupThatDeliversIntoIp) {
  TForm1& form = Form();
  IPReal = "198.51.100.7";
  form.PnlIP->SetCaption("198.51.100.7");
  form.MmLog->AddLine("earlier");
  Tick(form);
  EXPECT_EQ(form.MmLog->Lines(), QStringList{"earlier"});
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio");
  EXPECT_EQ(provider_.RequestCount(), 0u);
  ASSERT_TRUE(WaitUntil([] { return !IP.isEmpty(); }));
  EXPECT_EQ(IP, "198.51.100.7");
  EXPECT_EQ(echo_.Requests().at(0).Target, "/");
}

// IP equals IPReal, so neither tick sends. Each tick still starts its own lookup, so echo_ sees
// two requests.
TEST_F(Watch, TheSameAddressIsNeverSentTwice) {
  TForm1& form = Form();
  IPReal = "198.51.100.7";
  IP = "198.51.100.7";
  form.MmLog->AddLine("earlier");
  Tick(form);
  Tick(form);
  EXPECT_EQ(form.MmLog->Lines(), QStringList{"earlier"});
  EXPECT_EQ(provider_.RequestCount(), 0u);
  EXPECT_TRUE(echo_.WaitForRequests(2)) << "every tick starts a lookup";
}

TEST_F(Watch, AChangedAddressIsAdoptedShownAndSentOnce) {
  TForm1& form = Form();
  IPReal = "198.51.100.7";
  IP = "198.51.100.8";
  EchoAnswers("198.51.100.8");
  form.MmLog->AddLine("earlier");
  form.Time_DNS->SetEnabled(true);
  // While the update request runs, the value is adopted and shown, the log is
  // empty, the watch is off, and the lookup this tick started is asking.
  WindowState seen;
  // The provider route runs this callback while the update request is open. It takes a snapshot of
  // the window on the UI thread, and waits up to 5 s for echo_ to see the lookup.
  bool lookupAsking = false;
  provider_.Route("/nic/update",
                  testsupport::Script()
                      .Run([&] {
                        EXPECT_TRUE(testsupport::OnUiThread([&] { seen = StateNow(); }));
                        lookupAsking = echo_.WaitForRequests(1, std::chrono::seconds(5));
                      })
                      .Send(HttpAnswer("HTTP/1.1 200 OK", {}, "good ipv4:198.51.100.8\r\n")));
  // The checks below run right after this returns, so the send, its log line and the watch restart
  // have all happened within the tick.
  Tick(form);
  EXPECT_EQ(seen.Adopted, "198.51.100.8");
  EXPECT_EQ(seen.Hint, "Ardelio - 198.51.100.8");
  EXPECT_EQ(seen.Caption, "198.51.100.8");
  EXPECT_EQ(seen.Log, QStringList());
  EXPECT_FALSE(seen.WatchOn);
  EXPECT_TRUE(lookupAsking) << "the tick starts its lookup before it sends";
  EXPECT_EQ(IPReal, "198.51.100.8");
  EXPECT_EQ(form.PnlIP->Caption(), "198.51.100.8");
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio - 198.51.100.8");
  EXPECT_EQ(form.MmLog->Lines(), QStringList{"IP enviado: 198.51.100.8"});
  ASSERT_EQ(provider_.RequestCount(), 1u);
  EXPECT_EQ(provider_.Requests()[0].Target, "/nic/update?hostname=home.example.net")
      << "the URL is called exactly as configured";
  EXPECT_TRUE(form.Time_DNS->Enabled());
  // Time_DNS is switched off and back on around the send, so its 10-second interval starts over
  // and more than 9000 ms remain.
  EXPECT_GT(form.Time_DNS->RemainingMs(), 9000)
      << "the next tick comes a full interval after the send";

  Tick(form);  // the lookup of the first tick delivered the same address
  EXPECT_EQ(provider_.RequestCount(), 1u);
}

struct ChangeCase {
  const char* name;
  // Each row gives the adopted value (IPReal) and the new outcome (IP) that must count as a
  // change.
  const char* adopted;  // IPReal
  const char* outcome;  // IP
  friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
};

class ChangedOutcome : public Watch, public ::testing::WithParamInterface<ChangeCase> {};

// Any difference counts, compared character by character with case.
TEST_P(ChangedOutcome, IsAdoptedAndSent) {
  const ChangeCase& c = GetParam();
  TForm1& form = Form();
  IPReal = QString::fromUtf8(c.adopted);
  IP = QString::fromUtf8(c.outcome);
  form.MmLog->AddLine("earlier");
  // After the tick, IPReal, the caption and the hint all carry IP. For example, "Erro: Timeout"
  // becomes "Erro: timeout" and is sent, because the comparison keeps case.
  Tick(form);
  EXPECT_EQ(IPReal, IP);
  EXPECT_EQ(form.PnlIP->Caption(), IP);
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio - " + IP);
  EXPECT_EQ(form.MmLog->Lines(), QStringList{"IP enviado: 198.51.100.8"});
  EXPECT_EQ(provider_.RequestCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedOutcome,
    ::testing::Values(ChangeCase{"NothingAdoptedYet", "", "198.51.100.7"},
                      ChangeCase{"OtherLetterCase", "Erro: Timeout", "Erro: timeout"},
                      ChangeCase{"OneCharacterLonger", "198.51.100.7", "198.51.100.70"},
                      ChangeCase{"OneCharacterShorter", "198.51.100.70", "198.51.100.7"},
                      ChangeCase{"TrailingBlank", "198.51.100.7", "198.51.100.7 "},
                      ChangeCase{"ZeroAddress", "198.51.100.7", "0.0.0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Watch, AFailureTextBetweenTwoEqualAddressesCausesTwoSends) {
  TForm1& form = Form();
  IPReal = "198.51.100.7";
  IP = "Erro: Connection refused";
  Tick(form);
  EXPECT_EQ(IPReal, "Erro: Connection refused");
  EXPECT_EQ(form.PnlIP->Caption(), "Erro: Connection refused");
  IP = "198.51.100.7";
  Tick(form);
  EXPECT_EQ(IPReal, "198.51.100.7");
  EXPECT_EQ(provider_.RequestCount(), 2u);
}

TEST_F(Watch, AFailedSendIsNotRetriedForTheSameAddress) {
  TForm1& form = Form();
  // The send to this URL fails, and the log line checked below shows how.
  Endereco_DNS = closed_.Url("/nic/update");
  IPReal = "198.51.100.7";
  IP = "198.51.100.8";
  EchoAnswers("198.51.100.8");
  Tick(form);
  ASSERT_EQ(form.MmLog->Lines().size(), 1);
  EXPECT_TRUE(form.MmLog->Lines()[0].startsWith("❌ Erro ao enviar IP: Error sending data: ("))
      << form.MmLog->Lines()[0].toStdString();
  EXPECT_TRUE(form.Time_DNS->Enabled());
  const QStringList afterFailure = form.MmLog->Lines();
  Tick(form);
  Tick(form);
  EXPECT_EQ(form.MmLog->Lines(), afterFailure);
}

struct OutcomeCase {
  const char* name;
  const char* statusLine;
  const char* body;
  // line is the exact text Atualizar_IP returns for this status line and body.
  const char* line;
  friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }
};

class OutcomeLine : public Watch, public ::testing::WithParamInterface<OutcomeCase> {};

// The watch is off while the request runs and on afterwards, whatever the
// outcome; switched off and on, it starts a full interval.
TEST_P(OutcomeLine, TheProvidersAnswerBecomesOneLine) {
  const OutcomeCase& c = GetParam();
  WindowState seen;
  const std::string answer = HttpAnswer(c.statusLine, {{"Content-Type", "text/plain"}}, c.body);
  provider_.Route("/nic/update", SeenThenAnswer(seen, answer));
  TForm1& form = Form();
  form.Time_DNS->SetEnabled(true);
  // Calls the send directly; its return value is the log line.
  EXPECT_EQ(form.Atualizar_IP(Endereco_DNS), QString::fromUtf8(c.line));
  ASSERT_TRUE(seen.Seen);
  EXPECT_FALSE(seen.WatchOn);
  EXPECT_TRUE(form.Time_DNS->Enabled());
  EXPECT_GT(form.Time_DNS->RemainingMs(), 9000);
}

// Worked rows for the returned line. Everything after the first lower-case "ipv4:" is kept, with a
// space after "IP enviado:", and the status code is ignored. Only trailing codes up to 32 are then
// trimmed from the whole line. So "good ipv4:" gives "IP enviado:", and "a ipv4:1\nb ipv4:2
// \t\r\n" gives "IP enviado: 1\nb ipv4:2". Without the marker the body is appended untrimmed to "❌
// Resposta inesperada: ".
INSTANTIATE_TEST_SUITE_P(
    Cases, OutcomeLine,
    ::testing::Values(
        OutcomeCase{"MarkerInTheMiddle", "HTTP/1.1 200 OK", "good ipv4:198.51.100.8\r\n",
                    "IP enviado: 198.51.100.8"},
        OutcomeCase{"BlankAfterMarkerStays", "HTTP/1.1 200 OK", "ipv4: 198.51.100.8",
                    "IP enviado:  198.51.100.8"},
        OutcomeCase{"MarkerAtTheEnd", "HTTP/1.1 200 OK", "good ipv4:", "IP enviado:"},
        OutcomeCase{"EverythingAfterTheFirstMarkerStays", "HTTP/1.1 200 OK",
                    "a ipv4:1\nb ipv4:2 \t\r\n", "IP enviado: 1\nb ipv4:2"},
        OutcomeCase{"MarkerInCapitals", "HTTP/1.1 200 OK", "IPv4:198.51.100.8",
                    "❌ Resposta inesperada: IPv4:198.51.100.8"},
        OutcomeCase{"UnexpectedAnswerIsNotTrimmed", "HTTP/1.1 200 OK", " badauth\r\n",
                    "❌ Resposta inesperada:  badauth\r\n"},
        OutcomeCase{"EmptyAnswer", "HTTP/1.1 200 OK", "", "❌ Resposta inesperada: "},
        OutcomeCase{"StatusNotFoundWithMarker", "HTTP/1.1 404 Not Found", "nochg ipv4:198.51.100.8",
                    "IP enviado: 198.51.100.8"},
        // Only codes up to 32 are trimmed: other control and space characters stay.
        OutcomeCase{"ControlCharactersAtTheEndGo", "HTTP/1.1 200 OK", "ipv4:1 \x01\x1f\t",
                    "IP enviado: 1"},
        OutcomeCase{"DeleteAtTheEndStays", "HTTP/1.1 200 OK", "ipv4:1\x7f", "IP enviado: 1\x7f"},
        OutcomeCase{"NoBreakSpaceAtTheEndStays", "HTTP/1.1 200 OK", "ipv4:1\xc2\xa0",
                    "IP enviado: 1\xc2\xa0"},
        OutcomeCase{"AnswerNotValidUtf8", "HTTP/1.1 200 OK", "ipv4:\xff",
                    "❌ Erro ao enviar IP: No mapping for the Unicode character exists in the "
                    "target multi-byte code page"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UrlCase {
  const char* name;
  const char* url;
  const char* line;
  friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }
};

class SendWithoutAUrl : public Watch, public ::testing::WithParamInterface<UrlCase> {};

// The watch starts off here, and a send that fails for its URL still turns the watch on with a
// fresh interval.
TEST_P(SendWithoutAUrl, EnviarIpLogsTheFailureAndSwitchesTheWatchOn) {
  Endereco_DNS = QString::fromUtf8(GetParam().url);
  TForm1& form = Form();
  form.ShowCentred();
  ASSERT_FALSE(form.Time_DNS->Enabled());
  form.MmLog->AddLine("earlier");
  // Calls the tile panel's Clicked handler directly, with no mouse event.
  form.Panel6->Clicked();
  EXPECT_EQ(form.MmLog->Lines(), QStringList{QString::fromUtf8(GetParam().line)});
  EXPECT_TRUE(form.Time_DNS->Enabled());
  EXPECT_GT(form.Time_DNS->RemainingMs(), 9000);
  EXPECT_TRUE(IPReal.isEmpty()) << "a manual send leaves the adopted address alone";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendWithoutAUrl,
    ::testing::Values(UrlCase{"Empty", "", "❌ Erro ao enviar IP: Invalid URL: \"\""},
                      UrlCase{"Placeholder", "http://",
                              "❌ Erro ao enviar IP: Invalid URL: \"http://\""}),
    [](const auto& info) { return std::string(info.param.name); });

// "Enviar IP" replaces the log with the outcome while the watch pauses; it
// neither reads nor changes the addresses, the address bar or the hint.
TEST_F(Watch, EnviarIpLeavesTheAddressesAndTheirDisplayAlone) {
  WindowState seen;
  const std::string answer = HttpAnswer("HTTP/1.1 200 OK", {}, "good ipv4:198.51.100.8");
  provider_.Route("/nic/update", SeenThenAnswer(seen, answer));
  TForm1& form = Form();
  // Stops Timer1 so the start-up tick cannot run during the test and change the window state being
  // compared.
  form.Timer1->stop();
  form.ShowCentred();
  IPReal = "198.51.100.7";
  IP = "198.51.100.9";
  form.PnlIP->SetCaption("198.51.100.6");
  form.MmLog->AddLine("earlier");
  form.Time_DNS->SetEnabled(true);
  const WindowState before = StateNow();

  // The click returns only after the send is done. seen shows the state mid-request, and after
  // shows the state once the click has returned.
  testsupport::Click(form.Image1);
  EXPECT_EQ(seen.Log, QStringList());
  EXPECT_FALSE(seen.WatchOn);
  const WindowState after = StateNow();
  EXPECT_EQ(after.Log, QStringList{"IP enviado: 198.51.100.8"});
  EXPECT_EQ(after.Adopted, before.Adopted);
  EXPECT_EQ(after.Outcome, before.Outcome);
  EXPECT_EQ(after.Caption, before.Caption);
  EXPECT_EQ(after.Hint, before.Hint);
  EXPECT_TRUE(after.WatchOn);
  EXPECT_GT(form.Time_DNS->RemainingMs(), 9000);
}

TEST_F(Watch, EnviarIpSendsAtOnceThroughEveryPartOfTheTile) {
  TForm1& form = Form();
  form.ShowCentred();
  std::size_t sent = 0;
  // Each of the three widgets of the tile sends one request per click. The log, refilled with
  // "earlier" before each click, is replaced by the outcome line every time.
  for (QWidget* target : {static_cast<QWidget*>(form.Panel6), static_cast<QWidget*>(form.Image1),
                          static_cast<QWidget*>(form.Label3)}) {
    form.MmLog->AddLine("earlier");
    // Clicks at (3,3), near the widget's top-left corner, so the click lands on that widget
    // itself.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(provider_.RequestCount(), ++sent);
    EXPECT_EQ(form.MmLog->Lines(), QStringList{"IP enviado: 198.51.100.8"});
  }
}

}  // namespace
