// The public-address lookup against loopback IP-echo services.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <memory>

#include "platform/CaptionTarget.h"
#include "platform/WorkerThread.h"
#include "support/ScriptedHttpServer.h"
#include "support/Wait.h"
#include "uGetIPThread/uGetIPThread.h"
#include "widgets/Panel.h"

namespace {

using testsupport::Gate;
using testsupport::HttpAnswer;
using testsupport::Script;
using testsupport::ScriptedHttpServer;
using testsupport::WaitUntil;

// Wraps a body in a 200 text/html page; the default title has no digits and no colon, so by
// default only the body decides the outcome.
std::string Page(const std::string& body,
                 const std::string& head = "<title>Current IP Check</title>") {
  return HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/html"}},
                    "<html><head>" + head + "</head><body>" + body + "</body></html>\r\n");
}

// Zero live workers means no lookup is still running; tests wait for this instead of for a time.
bool NoLookupAlive() { return platform::WorkerThread::LiveCount() == 0; }

// A value no outcome in these tests takes, so a write to either target can be told from no write.
const char* const kUntouched = "untouched";

// Looks at the variable and the address bar each time the UI thread handles an
// event, as a user (or a tick of the IP watch) could between two of them.
class DeliveryWatch : public QObject {
 public:
  // Installed on the application, the filter sees each event the UI thread dispatches while the
  // watch lives; it keeps references, so the variable and the bar must outlive it.
  DeliveryWatch(const QString& variable, const widgets::Panel& bar)
      : variable_(variable), bar_(bar) {
    QCoreApplication::instance()->installEventFilter(this);
  }

  // Both flags latch. Example: the variable written, then one event dispatched before the bar
  // changes, sets variableBeforeBar; a bar changed while the variable still reads untouched sets
  // barBeforeVariable. Returning false lets every event go on.
  bool eventFilter(QObject*, QEvent*) override {
    const bool variableSet = variable_ != QLatin1String(kUntouched);
    const bool barSet = bar_.Caption() != QLatin1String(kUntouched);
    barBeforeVariable = barBeforeVariable || (barSet && !variableSet);
    variableBeforeBar = variableBeforeBar || (variableSet && !barSet);
    return false;
  }

  bool barBeforeVariable = false;  // the bar showed an outcome the variable did not hold yet
  bool variableBeforeBar = false;  // an event was handled between the two steps

 private:
  const QString& variable_;
  const widgets::Panel& bar_;
};

class Lookup : public ::testing::Test {
 protected:
  // No test ends while a lookup still runs, so none outlives the server or its targets.
  void TearDown() override { EXPECT_TRUE(WaitUntil(NoLookupAlive)); }

  // The default read bound of 15000 ms equals the service's own default, checked in the last test.
  TIpEchoService Service(int readTimeoutMs = 15000) const {
    TIpEchoService service;
    service.Url = server_.Url("/").chopped(1);  // scheme and host only, as the real one
    service.ReadTimeoutMs = readTimeoutMs;
    return service;
  }

  // Runs one lookup into a variable and a panel; waits for both deliveries,
  // which come in two steps: first the variable, then the address bar.
  void Run(const TIpEchoService& service) {
    // Both targets start untouched so the watch can tell when each is written.
    output_ = QLatin1String(kUntouched);
    panel_.SetCaption(QLatin1String(kUntouched));
    DeliveryWatch watch(output_, panel_);
    // Create returns at once; the lookup runs on a worker thread, and the wait below is what ends
    // it.
    TGetIPThread::Create(&panel_, &output_, service);
    ASSERT_TRUE(WaitUntil(NoLookupAlive, 30000));
    EXPECT_FALSE(watch.barBeforeVariable) << "the address bar was filled before the variable";
    EXPECT_TRUE(watch.variableBeforeBar) << "the two steps were not separate";
  }

  ScriptedHttpServer server_;
  QString output_;
  widgets::Panel panel_;
};

// delivered is what the variable gets and shown what the address bar gets; answers are queued one
// per attempt, so a case with one answer proves no second attempt follows it.
struct OutcomeCase {
  const char* name;
  std::vector<std::string> answers;  // first attempt, then second attempt
  const char* delivered;
  const char* shown;
  friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }
};

class LookupOutcome : public Lookup, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(LookupOutcome, DeliversTheOutcomeThenFillsTheAddressBar) {
  const OutcomeCase& c = GetParam();
  for (const std::string& answer : c.answers) server_.Enqueue(answer);
  Run(Service());
  EXPECT_EQ(output_, QString::fromUtf8(c.delivered));
  EXPECT_EQ(panel_.Caption(), QString::fromUtf8(c.shown));
  // Asserted so that Requests()[0] below exists; it also shows no more attempts were made than
  // answers given.
  ASSERT_EQ(server_.RequestCount(), c.answers.size());
  // Service dropped the trailing slash, yet the request is for /.
  EXPECT_EQ(server_.Requests()[0].RequestLine, "GET / HTTP/1.1");
}

const std::string kNotFound = HttpAnswer("HTTP/1.1 404 Not Found", {}, "missing");

// Like Page, but with a UTF-8 charset and no head, for bodies with characters outside ASCII.
std::string Utf8Page(const std::string& body) {
  return HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/html; charset=utf-8"}},
                    "<html><body>" + body + "</body></html>");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookupOutcome,
    ::testing::Values(
        OutcomeCase{"OnlyTheAddressHasDigits",
                    {Page("Current IP Address: 198.51.100.23")},
                    "198.51.100.23",
                    "198.51.100.23"},
        OutcomeCase{"EveryDigitAndDotInPageOrder",
                    {Page("Current IP Address: 198.51.100.23", "<title>IPv4 check</title>")},
                    "4198.51.100.23",
                    "4198.51.100.23"},
        OutcomeCase{"NoDigits", {Page("no address here")}, "", "Falha ao obter o IP."},
        // Digits of other scripts, superscripts and fractions are no digits 0 to 9.
        OutcomeCase{"OnlyTheDigitsZeroToNine",
                    {Utf8Page("Endereço: ١٩٨.５１.100.२३ ¹²³ ½ 7")},
                    "..100.7",
                    "..100.7"},
        OutcomeCase{"OnlyZeros", {Page("Address: 0.0.0.0")}, "0.0.0.0", "Falha ao obter o IP."},
        OutcomeCase{
            "ZerosAtTheEndAreAnAddress", {Page("Address: 10.0.0.0")}, "10.0.0.0", "10.0.0.0"},
        OutcomeCase{"ZerosAtTheStartAreAnAddress",
                    {Page("Address: 0.0.0.0 port 8")},
                    "0.0.0.08",
                    "0.0.0.08"},
        OutcomeCase{"NotFoundThenCutFromTheSecondAnswer",
                    {kNotFound, Page("Current IP Address: 198.51.100.23")},
                    "198.51.100.23",
                    "198.51.100.23"},
        OutcomeCase{"RedirectIsNotFollowed",
                    {HttpAnswer("HTTP/1.1 302 Found", {{"Location", "/elsewhere"}}),
                     Page("Address: 198.51.100.23")},
                    "198.51.100.23",
                    "198.51.100.23"},
        OutcomeCase{"FirstColonInTheMarkup",
                    {kNotFound, Page("IP: 198.51.100.23", "<style>body{margin:0}</style>")},
                    "0}</style></head><body>IP: 198.51.100.23",
                    "0}</style></head><body>IP: 198.51.100.23"},
        OutcomeCase{"ColonFirstInTheSecondAnswer",
                    {kNotFound, HttpAnswer("HTTP/1.1 200 OK", {}, ":198.51.100.23</body>")},
                    "198.51.100.23",
                    "198.51.100.23"},
        OutcomeCase{"BlanksAndControlsAroundTheCutText",
                    {kNotFound,
                     HttpAnswer("HTTP/1.1 200 OK", {}, "IP:\t\r\n 198.51.100.23 \x01\r\n</body>")},
                    "198.51.100.23",
                    "198.51.100.23"},
        OutcomeCase{"SecondAnswerWithoutColon",
                    {kNotFound, Page("198.51.100.23")},
                    "0.0.0.0",
                    "Falha ao obter o IP."},
        OutcomeCase{
            "ClosingTagInCapitals",
            {kNotFound, HttpAnswer("HTTP/1.1 200 OK", {}, "<BODY>IP: 198.51.100.23</BODY>")},
            "0.0.0.0",
            "Falha ao obter o IP."},
        OutcomeCase{"BodyEndsBeforeTheColon",
                    {kNotFound, HttpAnswer("HTTP/1.1 200 OK", {}, "<body></body> IP: 1.2.3.4")},
                    "0.0.0.0",
                    "Falha ao obter o IP."},
        OutcomeCase{"CutTextBeginningWithErro",
                    {kNotFound, HttpAnswer("HTTP/1.1 200 OK", {}, "x: Erro 42</body>")},
                    "Erro 42",
                    "Falha ao obter o IP."},
        OutcomeCase{"CutTextBeginningWithSmallErro",
                    {kNotFound, HttpAnswer("HTTP/1.1 200 OK", {}, "x: erro 42</body>")},
                    "erro 42",
                    "erro 42"},
        OutcomeCase{"BothAttemptsFail",
                    {kNotFound, HttpAnswer("HTTP/1.1 503 Service Unavailable", {}, "")},
                    "Erro: HTTP/1.1 503 Service Unavailable",
                    "Falha ao obter o IP."}),
    [](const auto& info) { return std::string(info.param.name); });

// The stall and a 300 ms read bound fail the first attempt; the second gets the page.
TEST_F(Lookup, AServiceThatSendsNothingFailsTheFirstAttemptWithinItsBound) {
  server_.Enqueue(Script().Stall());
  server_.Enqueue(Page("Current IP Address: 198.51.100.23"));
  Run(Service(300));
  EXPECT_EQ(output_, "198.51.100.23");
  EXPECT_EQ(server_.RequestCount(), 2u);
}

TEST_F(Lookup, TheSecondAttemptIsBoundedToo) {
  server_.Enqueue(Script().Stall());
  server_.Enqueue(Script().Stall());
  Run(Service(300));
  EXPECT_TRUE(output_.startsWith("Erro: ")) << output_.toStdString();
  EXPECT_EQ(panel_.Caption(), "Falha ao obter o IP.");
  EXPECT_EQ(server_.RequestCount(), 2u);
}

TEST_F(Lookup, BothAttemptsAreBoundedInConnectingToo) {
  // The TLS handshake is part of connecting, and this server never answers it.
  TIpEchoService service = Service();
  // https against the plain-HTTP test server, on its port.
  service.Url = QStringLiteral("https://127.0.0.1:%1").arg(server_.Port());
  // Two attempts of 300 ms each keep the whole run far below the 5000 ms checked.
  service.ConnectTimeoutMs = 300;
  QElapsedTimer clock;
  clock.start();
  Run(service);
  EXPECT_TRUE(output_.startsWith("Erro: ")) << output_.toStdString();
  EXPECT_EQ(server_.ConnectionCount(), 2u);
  EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(Lookup, EachAttemptEndsWithinItsTotalBound) {
  // Each wait is short, but the answer never stops dripping.
  const std::string drip = Page("Address: 198.51.100.1") + std::string(200, ' ');
  for (int attempt = 0; attempt < 2; ++attempt)
    server_.Enqueue(Script().SendInPieces(drip, 2, std::chrono::milliseconds(100)));
  TIpEchoService service = Service(1000);
  service.TotalTimeoutMs = 600;
  QElapsedTimer clock;
  clock.start();
  Run(service);
  EXPECT_EQ(output_, "Erro: The request took longer than 600 milliseconds in all");
  EXPECT_EQ(server_.RequestCount(), 2u) << "each attempt has a bound of its own";
  EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(Lookup, ADeadServiceGivesAnErrorOutcome) {
  TIpEchoService service;
  // Only the URL is set, so the default bounds apply.
  service.Url = "http://127.0.0.1:1";
  Run(service);
  EXPECT_TRUE(output_.startsWith("Erro: ")) << output_.toStdString();
  EXPECT_EQ(panel_.Caption(), "Falha ao obter o IP.");
}

// The first lookup is held at the gate; the second answers at once and delivers .2, then the
// released first overwrites it with .1, so the lookup that ends last wins, whatever the order they
// started in.
TEST_F(Lookup, OverlappingLookupsDeliverInTheOrderTheyEnd) {
  Gate slowAnswer;
  server_.Enqueue(Script().WaitFor(slowAnswer).Send(Page("Address: 198.51.100.1")));
  QString output;
  widgets::Panel panel;
  TGetIPThread::Create(&panel, &output, Service());
  // Waiting for the first request makes sure the first lookup took the gated script before the
  // second answer is queued.
  ASSERT_TRUE(server_.WaitForRequests(1));
  server_.Enqueue(Page("Address: 198.51.100.2"));
  TGetIPThread::Create(&panel, &output, Service());
  ASSERT_TRUE(WaitUntil([&] { return output == "198.51.100.2"; }));
  slowAnswer.Release();
  ASSERT_TRUE(WaitUntil(NoLookupAlive));
  EXPECT_EQ(output, "198.51.100.1") << "the lookup that ends last decides";
  EXPECT_EQ(panel.Caption(), "198.51.100.1");
}

TEST_F(Lookup, EitherTargetMayBeMissing) {
  // A route, not a queued answer: both lookups get this page.
  server_.Route("/", Page("Address: 198.51.100.9"));
  QString output;
  widgets::Panel panel;
  // With no bar only the variable is written; below, with no variable, only the bar.
  TGetIPThread::Create(nullptr, &output, Service());
  ASSERT_TRUE(WaitUntil(NoLookupAlive));
  EXPECT_EQ(output, "198.51.100.9");
  TGetIPThread::Create(&panel, nullptr, Service());
  ASSERT_TRUE(WaitUntil(NoLookupAlive));
  EXPECT_EQ(panel.Caption(), "198.51.100.9");
}

// An address bar whose end the test decides: it ends when its life object is
// destroyed, while the captions it is given are still recorded.
struct RecordingBar : platform::CaptionTarget {
  void SetCaption(const QString& caption) override { captions << caption; }
  // Gives null once life is reset.
  QObject* TargetObject() override { return life.get(); }
  std::unique_ptr<QObject> life = std::make_unique<QObject>();
  QStringList captions;
};

TEST_F(Lookup, AnAddressBarGoneMeanwhileIsLeftAlone) {
  Gate answer;
  server_.Enqueue(Script().WaitFor(answer).Send(Page("Address: 198.51.100.3")));
  QString output;
  RecordingBar bar;
  TGetIPThread::Create(&bar, &output, Service());
  ASSERT_TRUE(server_.WaitForRequests(1));
  // The bar ends after the request has arrived and before the answer goes out.
  bar.life.reset();
  answer.Release();
  ASSERT_TRUE(WaitUntil(NoLookupAlive));
  EXPECT_EQ(output, "198.51.100.3") << "the variable still takes the outcome";
  // Not one caption, not even an empty one, reached the bar after its end.
  EXPECT_EQ(bar.captions, QStringList());
}

TEST_F(Lookup, ManyLookupsLeaveNoThreadBehind) {
  server_.Route("/", Page("Address: 198.51.100.9"));
  // The baseline is counted only once no lookup runs.
  ASSERT_TRUE(WaitUntil(NoLookupAlive));
  const int threadsBefore = testsupport::ThreadCount();
  QString output;
  for (int round = 0; round < 10; ++round) {
    // Ten at a time, ten times: 100 requests.
    for (int i = 0; i < 10; ++i) TGetIPThread::Create(nullptr, &output, Service());
    ASSERT_TRUE(WaitUntil(NoLookupAlive, 30000));
  }
  EXPECT_EQ(server_.RequestCount(), 100u);
  // Waited for rather than checked once; the count must come back down to the baseline.
  EXPECT_TRUE(WaitUntil([&] { return testsupport::ThreadCount() <= threadsBefore; }))
      << testsupport::ThreadCount() << " threads, " << threadsBefore << " before";
}

// The default bounds: 10 s to connect, 15 s to read, 30 s in all for each attempt.
TEST(IpEchoService, TheDefaultIsThePlainHttpEchoServiceWithBoundedWaits) {
  EXPECT_EQ(TIpEchoService().Url, "http://checkip.dyndns.org");
  EXPECT_EQ(TIpEchoService().ConnectTimeoutMs, 10000);
  EXPECT_EQ(TIpEchoService().ReadTimeoutMs, 15000);
  EXPECT_EQ(TIpEchoService().TotalTimeoutMs, 30000);
}

}  // namespace
