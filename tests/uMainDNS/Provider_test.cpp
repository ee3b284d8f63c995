// "Meu Provedor" against a loopback IP-information service.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

#include "support/Mouse.h"
#include "support/ScriptedHttpServer.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"
#include "uMainDNS/uMainDNS_Strings.h"

namespace {

using testsupport::HttpAnswer;
using testsupport::ScriptedHttpServer;
using testsupport::WindowFixture;

// The answer is sent as raw bytes, and log holds the lines the window must show afterwards.
struct ProviderCase {
  const char* name;
  std::string answer;  // raw HTTP answer
  QStringList log;
  // Lets gtest print the case by its name.
  friend void PrintTo(const ProviderCase& c, std::ostream* os) { *os << c.name; }
};

// A 200 answer declaring JSON in UTF-8.
std::string Json(const std::string& body) {
  return HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "application/json; charset=utf-8"}}, body);
}

class Provider : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Set before Form() creates the window, so every lookup goes to info_.
    settings_.IpInfoUrl = info_.Url("/json");
  }
  ScriptedHttpServer info_;
};

class ProviderLookup : public Provider, public ::testing::WithParamInterface<ProviderCase> {};

TEST_P(ProviderLookup, LogsOneLineAndRunsTheWatchAfterwards) {
  const ProviderCase& c = GetParam();
  info_.Route("/json", c.answer);
  // Served so that a followed redirect would show up as a second request, which the request-count
  // check would catch.
  info_.Route("/elsewhere", Json(R"({"isp":"Followed"})"));
  TForm1& form = Form();
  form.ShowCentred();
  // The expected log holds only c.log, so "earlier" must be cleared by the lookup.
  form.MmLog->AddLine("earlier");
  ASSERT_FALSE(form.Time_DNS->Enabled());
  QTest::mouseClick(form.Label1, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(form.MmLog->Lines(), c.log);
  EXPECT_TRUE(form.Time_DNS->Enabled()) << "the watch runs after a lookup, also when it was off";
  ASSERT_EQ(info_.RequestCount(), 1u) << "a redirect is not followed";
  const auto request = info_.Requests()[0];
  EXPECT_EQ(request.RequestLine, "GET /json HTTP/1.1");
  // The lookup sends a plain GET with this User-Agent.
  EXPECT_EQ(request.Header("User-Agent").value_or(""), "Mozilla/5.0");
}

// "isp" sits among other members, and only its value is logged.
const std::string kMembers =
    R"({"status":"success","country":"Brasil","isp":"Example Telecom","as":"AS64512"})";

// Only an "isp" member spelled in lower case counts, and the first one wins. Scalars are logged as
// written, with null and "" giving an empty line. Text after the JSON other than CR LF, or a
// non-JSON answer, gives "Desconhecido", and line breaks split the value into log lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderLookup,
    ::testing::Values(
        ProviderCase{"MemberAmongOthers", Json(kMembers), {"Example Telecom"}},
        ProviderCase{"TrailingCrLf", Json(kMembers + "\r\n"), {"Example Telecom"}},
        ProviderCase{"OtherTrailingCharacter", Json(kMembers + "x"), {"Desconhecido"}},
        ProviderCase{"EmptyString", Json(R"({"isp":""})"), {""}},
        ProviderCase{"Null", Json(R"({"isp":null})"), {""}},
        ProviderCase{"NumberAsWritten", Json(R"({"isp":64512.50})"), {"64512.50"}},
        ProviderCase{"True", Json(R"({"isp":true})"), {"true"}},
        ProviderCase{"NumberBeyondADouble", Json(R"({"isp":1e400})"), {"1e400"}},
        ProviderCase{"LoneSurrogateEscape",
                     Json(R"({"isp":"Rede \ud800"})"),
                     {QStringLiteral("Rede ") + QChar(0xD800)}},
        ProviderCase{"NoMember", Json(R"({"org":"X"})"), {"Erro: Value 'isp' not found"}},
        ProviderCase{"OnlyCapitalIsp", Json(R"({"ISP":"X"})"), {"Erro: Value 'isp' not found"}},
        ProviderCase{"TwoIspMembers", Json(R"({"isp":"First","isp":"Second"})"), {"First"}},
        ProviderCase{"IspIsAnObject",
                     Json(R"({"isp":{"name":"X"}})"),
                     {"Erro: Conversion from TJSONObject to string is not supported"}},
        ProviderCase{"TopLevelArray", Json(R"([{"isp":"X"}])"), {"Erro: Invalid class typecast"}},
        ProviderCase{"EmptyAnswer", Json(""), {"Desconhecido"}},
        ProviderCase{"HtmlPage",
                     HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/html"}},
                                "<html><body>isp: Example</body></html>"),
                     {"Desconhecido"}},
        ProviderCase{"Latin1WithoutCharset",
                     HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "application/json"}},
                                "{\"isp\":\"Telef\xf4nica\"}"),
                     {"Telefônica"}},
        ProviderCase{"TooManyRequests",
                     HttpAnswer("HTTP/1.1 429 Too Many Requests", {}, "slow down"),
                     {"Erro: HTTP/1.1 429 Too Many Requests"}},
        ProviderCase{"RedirectNotFollowed",
                     HttpAnswer("HTTP/1.1 301 Moved Permanently", {{"Location", "/elsewhere"}}, ""),
                     {"Erro: HTTP/1.1 301 Moved Permanently"}},
        ProviderCase{"MessageWithLineBreaks",
                     Json(R"({"isp":"Line one\r\nLine two"})"),
                     {"Line one", "Line two"}}),
    [](const auto& info) { return std::string(info.param.name); });

// While the service is asked the log is already empty and the watch is
// off; afterwards the name is the log's one entry and the watch starts a full
// interval.
TEST_F(Provider, TheLogIsClearedAndTheWatchPausedWhileTheServiceIsAsked) {
  // Timer1 is stopped and the watch turned on, so that its pause during the request can be seen.
  testsupport::WindowState seen;
  info_.Route("/json", SeenThenAnswer(seen, Json(kMembers)));
  TForm1& form = Form();
  form.Timer1->stop();
  form.ShowCentred();
  form.MmLog->AddLine("earlier");
  form.Time_DNS->SetEnabled(true);
  testsupport::Click(form.Panel3);
  ASSERT_TRUE(seen.Seen);
  EXPECT_EQ(seen.Log, QStringList());
  EXPECT_FALSE(seen.WatchOn);
  EXPECT_EQ(form.MmLog->Lines(), QStringList{"Example Telecom"});
  EXPECT_TRUE(form.Time_DNS->Enabled());
  // More than 9000 ms left right after the lookup is how this checks the fresh interval.
  EXPECT_GT(form.Time_DNS->RemainingMs(), 9000);
}

// The lookup holds the window, so it is bounded as the address lookup is.
class ProviderBounds : public WindowFixture {};

TEST_F(ProviderBounds, AServiceThatSendsNothingFailsWithinTheReadBound) {
  // Unbounded, the lookup would log this late answer instead.
  ScriptedHttpServer info;
  // The 10-second pause far exceeds the 300 ms read bound, so the error, which names 300 ms, must
  // come from that bound.
  info.Route("/json", testsupport::Script().Pause(std::chrono::seconds(10)).Send(Json(kMembers)));
  settings_.IpInfoUrl = info.Url("/json");
  settings_.IpEcho.ReadTimeoutMs = 300;
  TForm1& form = Form();
  form.ShowCentred();
  QTest::mouseClick(form.ImgBtnMeuProvedor, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(form.MmLog->Lines(), QStringList{"Erro: No data received for 300 milliseconds"});
}

TEST_F(ProviderBounds, AServiceThatDripsItsAnswerFailsWithinTheTotalBound) {
  ScriptedHttpServer info;
  // The gaps between pieces stay under the 1000 ms read bound, so only the 700 ms total bound can
  // end the lookup.
  info.Route("/json", testsupport::Script().SendInPieces(Json(kMembers + std::string(100, ' ')), 2,
                                                         std::chrono::milliseconds(100)));
  settings_.IpInfoUrl = info.Url("/json");
  settings_.IpEcho.ReadTimeoutMs = 1000;
  settings_.IpEcho.TotalTimeoutMs = 700;
  TForm1& form = Form();
  form.ShowCentred();
  testsupport::Click(form.Panel3);
  EXPECT_EQ(form.MmLog->Lines(),
            QStringList{"Erro: The request took longer than 700 milliseconds in all"});
}

TEST_F(ProviderBounds, AConnectionThatNeverCompletesFailsWithinTheConnectBound) {
  // The TLS handshake is part of connecting, and this server never answers it.
  ScriptedHttpServer silent;
  // https to a plain loopback server that never answers the handshake.
  settings_.IpInfoUrl = QStringLiteral("https://127.0.0.1:%1/json").arg(silent.Port());
  settings_.IpEcho.ConnectTimeoutMs = 300;
  // Far from the connect bound, so that the wait shows which bound ended it.
  settings_.IpEcho.ReadTimeoutMs = 60000;
  TForm1& form = Form();
  form.ShowCentred();
  QElapsedTimer waited;
  waited.start();
  QTest::mouseClick(form.Panel3, Qt::LeftButton, {}, QPoint(3, 3));
  // Unbounded, the click would hold the window for minutes, past the test's limit.
  EXPECT_LT(waited.elapsed(), 30000) << "the read bound, not the connect bound, ended the wait";
  // The message may be worded in several ways: one "Erro: " line mentioning a time-out is enough.
  ASSERT_EQ(form.MmLog->Lines().size(), 1);
  const QString line = form.MmLog->Lines()[0];
  EXPECT_TRUE(line.startsWith("Erro: ")) << line.toStdString();
  EXPECT_TRUE(line.contains(
      QRegularExpression(QStringLiteral("time.?out"), QRegularExpression::CaseInsensitiveOption)))
      << line.toStdString();
}

TEST(ProviderService, TheDefaultServiceIsTheJsonResourceOverPlainHttp) {
  // The default is plain http, not https.
  EXPECT_EQ(TForm1Settings().IpInfoUrl, "http://ip-api.com/json");
}

}  // namespace
