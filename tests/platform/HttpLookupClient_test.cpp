#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <string>

#include "platform/Failure.h"
#include "platform/HttpLookupClient.h"
#include "support/ClosedLoopbackPort.h"
#include "support/QtPrinters.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedHttpServer.h"

using platform::HttpLookupClient;
using testsupport::HttpAnswer;
using testsupport::Script;
using testsupport::ScriptedHttpServer;
using namespace std::chrono_literals;

namespace {

// The text, or "failure: " and the message.
QString Outcome(const HttpLookupClient& client, const QString& url) {
  try {
    return client.Get(url);
  } catch (const platform::Failure& failure) {
    return QStringLiteral("failure: ") + failure.Message();
  }
}

// `client` asks a server that answers with `answer`: `expected` comes, within `withinMs`.
void ExpectOutcomeWithin(const HttpLookupClient& client, const Script& answer,
                         const QString& expected, qint64 withinMs) {
  ScriptedHttpServer server;
  server.Enqueue(answer);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Outcome(client, server.Url("/")), expected);
  EXPECT_LT(clock.elapsed(), withinMs);
}

const std::string kMiB(1024 * 1024, 'x');

}  // namespace

TEST(HttpLookupClient, AnswersBecomeTextOrFailures) {
  const struct {
    const char* Name;
    Script Answer;
    QString Expected;
  } cases[] = {
      {"200 plain", Script().Send(HttpAnswer("HTTP/1.1 200 OK", {}, "ip: 198.51.100.23")),
       QStringLiteral("ip: 198.51.100.23")},
      {"204 empty", Script().Send(HttpAnswer("HTTP/1.1 204 No Content")), QString()},
      {"charset from the header",
       Script().Send(HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/plain; charset=UTF-8"}},
                                "Telecom S\xC3\xA3o Jo\xC3\xA3o")),
       QStringLiteral("Telecom São João")},
      {"header charset wins over the page",
       Script().Send(HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/html; charset=koi8-r"}},
                                "<meta charset=\"utf-8\">\xC2")),
       QStringLiteral("<meta charset=\"utf-8\">б")},
      {"charset from an HTML meta tag",
       Script().Send(HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/html"}},
                                "<html><head><meta charset=\"utf-8\"></head>"
                                "<body>S\xC3\xA3o</body></html>")),
       QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>São</body></html>")},
      {"charset from http-equiv",
       Script().Send(HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/html"}},
                                "<meta http-equiv=\"Content-Type\" "
                                "content=\"text/html; charset=ISO-8859-2\">\xB1")),
       QStringLiteral(
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-2\">ą")},
      {"no charset: ISO-8859-1",
       Script().Send(
           HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/plain"}}, "S\xC3\xA3o \xE9")),
       QStringLiteral("SÃ£o é")},
      {"unknown charset: ISO-8859-1",
       Script().Send(HttpAnswer("HTTP/1.1 200 OK",
                                {{"Content-Type", "text/plain; charset=x-nonesuch"}}, "caf\xE9")),
       QStringLiteral("café")},
      {"100 Continue passed over",
       Script().Send("HTTP/1.1 100 Continue\r\n\r\n" +
                     HttpAnswer("HTTP/1.1 200 OK", {}, "after 100")),
       QStringLiteral("after 100")},
      {"404", Script().Send(HttpAnswer("HTTP/1.1 404 Not Found", {}, "198.51.100.23")),
       QStringLiteral("failure: HTTP/1.1 404 Not Found")},
      {"status line as received",
       Script().Send(HttpAnswer("HTTP/1.0 429 Slow  Down, please", {}, "")),
       QStringLiteral("failure: HTTP/1.0 429 Slow  Down, please")},
      {"100 then 500",
       Script().Send("HTTP/1.1 100 Continue\r\n\r\n" +
                     HttpAnswer("HTTP/1.1 500 Internal Server Error")),
       QStringLiteral("failure: HTTP/1.1 500 Internal Server Error")},
      {"exactly 1 MiB", Script().Send(HttpAnswer("HTTP/1.1 200 OK", {}, kMiB)),
       QString::fromStdString(kMiB)},
      {"more than 1 MiB", Script().Send(HttpAnswer("HTTP/1.1 200 OK", {}, kMiB + "y")),
       QStringLiteral("failure: The answer's body is larger than 1048576 bytes")},
      {"closed before the status line", Script().Close(),
       QStringLiteral("failure: Empty reply from server")},
      {"reset inside the body",
       Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart").Reset(),
       QStringLiteral("failure: Recv failure: Connection reset by peer")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedHttpServer server;
    server.Enqueue(c.Answer);
    EXPECT_EQ(Outcome(HttpLookupClient(), server.Url("/")), c.Expected);
  }
}

TEST(HttpLookupClient, RedirectFailsWithItsStatusLineAndIsNotFollowed) {
  ScriptedHttpServer server;
  server.Route("/", HttpAnswer("HTTP/1.1 301 Moved Permanently", {{"Location", "/elsewhere"}}));
  server.Route("/elsewhere", HttpAnswer("HTTP/1.1 200 OK", {}, "198.51.100.23"));

  EXPECT_EQ(Outcome(HttpLookupClient(), server.Url("/")),
            QStringLiteral("failure: HTTP/1.1 301 Moved Permanently"));
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].Target, "/");
}

TEST(HttpLookupClient, SendsOneGetWithTheUserAgentAndNoCredentials) {
  ScriptedHttpServer server;
  server.Route("/json", HttpAnswer("HTTP/1.1 200 OK", {}, "{}"));

  HttpLookupClient byDefault;
  byDefault.Get(server.Url("/json"));
  HttpLookupClient asBrowser;
  asBrowser.UserAgent = QStringLiteral("Mozilla/5.0");
  // User information in a URL is not sent up front.
  asBrowser.Get(QStringLiteral("http://user:secret@127.0.0.1:%1/json").arg(server.Port()));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].RequestLine, "GET /json HTTP/1.1");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Ardelio/1.0");
  EXPECT_EQ(requests[1].Header("User-Agent"), "Mozilla/5.0");
  for (const auto& request : requests) {
    EXPECT_FALSE(request.Header("Authorization")) << request.Raw;
    EXPECT_FALSE(request.Header("Accept-Encoding")) << request.Raw;
  }
}

TEST(HttpLookupClient, GoesDirectWhateverTheDesktopsProxySetting) {
  ScriptedHttpServer proxy;
  proxy.Route("/", HttpAnswer("HTTP/1.1 200 OK", {}, "via proxy"));
  ScriptedHttpServer server;
  server.Route("/json", HttpAnswer("HTTP/1.1 200 OK", {}, "direct"));
  testsupport::ScopedEnv environment;
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"})
    environment.Set(name, proxy.Url("").toUtf8());

  EXPECT_EQ(Outcome(HttpLookupClient(), server.Url("/json")), QStringLiteral("direct"));
  EXPECT_EQ(proxy.ConnectionCount(), 0u);
}

TEST(HttpLookupClient, RefusedConnectionFailsWithCurlsText) {
  testsupport::ClosedLoopbackPort port;
  const QString outcome =
      Outcome(HttpLookupClient(), QStringLiteral("http://127.0.0.1:%1/").arg(port.Port()));
  EXPECT_TRUE(outcome.startsWith(QStringLiteral("failure: Failed to connect to 127.0.0.1 port")))
      << outcome.toStdString();
}

TEST(HttpLookupClient, ReadTimeoutBoundsEachWaitForData) {
  const struct {
    const char* Name;
    Script Answer;
  } stalls[] = {
      {"before the status line", Script().Stall()},
      {"inside the headers", Script().Send("HTTP/1.1 200 OK\r\nContent-Le").Stall()},
      {"inside the body",
       Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345").Stall()},
  };
  HttpLookupClient client;
  client.ReadTimeoutMs = 300;
  for (const auto& c : stalls) {
    SCOPED_TRACE(c.Name);
    ExpectOutcomeWithin(client, c.Answer,
                        QStringLiteral("failure: No data received for 300 milliseconds"), 5000);
  }
}

TEST(HttpLookupClient, TricklingAnswerWithinTheBoundSucceedsThoughItTakesLonger) {
  const std::string answer = HttpAnswer("HTTP/1.1 200 OK", {}, "198.51.100.23");
  const auto pause = 60ms;
  const std::size_t pieceSize = 3;
  const auto pieces = (answer.size() + pieceSize - 1) / pieceSize;
  ScriptedHttpServer server;
  server.Enqueue(Script().SendInPieces(answer, pieceSize, pause));
  HttpLookupClient client;
  client.ReadTimeoutMs = 500;
  ASSERT_GT(static_cast<long>((pieces - 1) * pause.count()), 2 * client.ReadTimeoutMs)
      << "the whole answer must take longer than the bound";

  EXPECT_EQ(Outcome(client, server.Url("/")), QStringLiteral("198.51.100.23"));
}

TEST(HttpLookupClient, ConnectTimeoutBoundsTheConnection) {
  // A TLS handshake is part of connecting; a server that never answers it
  // holds the connection phase until the bound.
  ScriptedHttpServer server;
  HttpLookupClient client;
  client.ConnectTimeoutMs = 300;
  client.ReadTimeoutMs = 60000;
  QElapsedTimer clock;
  clock.start();
  const QString outcome =
      Outcome(client, QStringLiteral("https://127.0.0.1:%1/").arg(server.Port()));
  EXPECT_TRUE(outcome.startsWith(QStringLiteral("failure: "))) << outcome.toStdString();
  EXPECT_TRUE(outcome.contains(QStringLiteral("timeout"), Qt::CaseInsensitive))
      << outcome.toStdString();
  EXPECT_LT(clock.elapsed(), 5000);
}

TEST(HttpLookupClient, TotalTimeoutBoundsTheWholeRequest) {
  const std::string answer = HttpAnswer("HTTP/1.1 200 OK", {}, std::string(40, '1'));
  HttpLookupClient client;
  client.ReadTimeoutMs = 1000;
  client.TotalTimeoutMs = 800;
  ExpectOutcomeWithin(
      client, Script().SendInPieces(answer, 2, 100ms),
      QStringLiteral("failure: The request took longer than 800 milliseconds in all"), 4000);
}
