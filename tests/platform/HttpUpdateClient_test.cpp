#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>

#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Failure.h"
#include "platform/HttpUpdateClient.h"
#include "support/ClosedLoopbackPort.h"
#include "support/QtPrinters.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestCertificateAuthority.h"
#include "support/Wait.h"

using platform::HttpUpdateClient;
using testsupport::HttpAnswer;
using testsupport::Script;
using testsupport::ScriptedHttpServer;

namespace {

// "<status> <text>", or "failure: " and the message.
QString Outcome(const HttpUpdateClient& client, const QString& url) {
  try {
    const auto response = client.Get(url);
    return QString::number(response.Status) + u' ' + response.Text;
  } catch (const platform::Failure& failure) {
    return QStringLiteral("failure: ") + failure.Message();
  }
}

QString Outcome(const QString& url) { return Outcome(HttpUpdateClient(), url); }

// `client` asks a server that answers with `answer`: `expected` comes, within `withinMs`.
void ExpectOutcomeWithin(const HttpUpdateClient& client, const Script& answer,
                         const QString& expected, qint64 withinMs) {
  ScriptedHttpServer server;
  server.Enqueue(answer);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Outcome(client, server.Url("/update")), expected);
  EXPECT_LT(clock.elapsed(), withinMs);
}

std::string Redirect(int status, const std::string& location) {
  return HttpAnswer("HTTP/1.1 " + std::to_string(status) + " Redirect", {{"Location", location}},
                    "moved");
}

const std::string kOk = HttpAnswer("HTTP/1.1 200 OK", {}, "good ipv4: 198.51.100.8");

const std::string kBasicChallenge = HttpAnswer(
    "HTTP/1.1 401 Unauthorized", {{"WWW-Authenticate", "Basic realm=\"dyndns\""}}, "badauth");

// "Basic " and the base64 of "user:password" as the bytes go out.
std::string Basic(const QByteArray& userColonPassword) {
  return "Basic " + userColonPassword.toBase64().toStdString();
}

// `text` packed by zlib: windowBits 15 + 16 gives gzip, 15 zlib's deflate, -15 raw deflate.
std::string Packed(const std::string& text, int windowBits) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

TEST(HttpUpdateClient, MalformedUrlsFailBeforeAnythingIsSent) {
  ScriptedHttpServer server;
  const QString port = QString::number(server.Port());
  const struct {
    QString Url;
    QString Message;
  } cases[] = {
      {QString(), QStringLiteral("Invalid URL: \"\"")},
      {QStringLiteral("http://"), QStringLiteral("Invalid URL: \"http://\"")},
      {QStringLiteral(" http:// \r\n"), QStringLiteral("Invalid URL: \" http:// \r\n\"")},
      {QStringLiteral("127.0.0.1:%1/update").arg(port),
       QStringLiteral("Invalid URL: \"127.0.0.1:%1/update\"").arg(port)},
      {QStringLiteral("example.net/update"), QStringLiteral("Invalid URL: \"example.net/update\"")},
      {QStringLiteral("http:/127.0.0.1:%1/").arg(port),
       QStringLiteral("Invalid URL: \"http:/127.0.0.1:%1/\"").arg(port)},
      {QStringLiteral("://127.0.0.1/"), QStringLiteral("Invalid URL: \"://127.0.0.1/\"")},
      {QStringLiteral("http://user:pw@/update"),
       QStringLiteral("Invalid URL: \"http://user:pw@/update\"")},
      {QStringLiteral("http://:%1/update").arg(port),
       QStringLiteral("Invalid URL: \"http://:%1/update\"").arg(port)},
      {QStringLiteral("http://127.0.0.1:99999/"),
       QStringLiteral("Invalid URL: \"http://127.0.0.1:99999/\"")},
      {QStringLiteral("ftp://127.0.0.1:%1/x").arg(port),
       QStringLiteral("Unsupported URL scheme \"ftp\" (only http and https are allowed): "
                      "\"ftp://127.0.0.1:%1/x\"")
           .arg(port)},
      {QStringLiteral("x-dyn://127.0.0.1:%1/x").arg(port),
       QStringLiteral("Unsupported URL scheme \"x-dyn\" (only http and https are allowed): "
                      "\"x-dyn://127.0.0.1:%1/x\"")
           .arg(port)},
      // Only "Invalid URL" repeats the URL as written: a password stays out of the log.
      {QStringLiteral(" ftp://user:s3cr%20t@127.0.0.1:%1/x?a=b c\n").arg(port),
       QStringLiteral("Unsupported URL scheme \"ftp\" (only http and https are allowed): "
                      "\"ftp://127.0.0.1:%1/x?a=b%20c\"")
           .arg(port)},
      {QStringLiteral("x-dyn://:p@ss@127.0.0.1:%1/x").arg(port),
       QStringLiteral("Unsupported URL scheme \"x-dyn\" (only http and https are allowed): "
                      "\"x-dyn://127.0.0.1:%1/x\"")
           .arg(port)},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.Url), QStringLiteral("failure: ") + c.Message);
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST(HttpUpdateClient, SendsTheUrlAsWrittenWithNoHeaderOfItsOwn) {
  ScriptedHttpServer server;
  server.Enqueue(kOk);
  const QString url =
      QStringLiteral(" \t\f\r\nhttp://127.0.0.1:%1/nic/update?hostname=home.example&myip= \r\n")
          .arg(server.Port());

  EXPECT_EQ(Outcome(url), QStringLiteral("200 good ipv4: 198.51.100.8"));
  ASSERT_EQ(server.RequestCount(), 1u);
  const auto request = server.Requests()[0];
  EXPECT_EQ(request.RequestLine, "GET /nic/update?hostname=home.example&myip= HTTP/1.1");
  EXPECT_EQ(request.Header("User-Agent"), "Ardelio/1.0");
  EXPECT_FALSE(request.Header("Accept-Encoding"));
  EXPECT_FALSE(request.Header("Authorization"));
  EXPECT_FALSE(request.Header("Cookie"));
}

TEST(HttpUpdateClient, AnswersOfEveryStatusAreDecodedByTheirCharset) {
  const std::string kGzip(
      "\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03\x4B\xCF\xCF\x4F\x51\xC8\x2C\x28\x33\xB1\x52\x30"
      "\xB4\xB4\xD0\x33\x35\xD4\x33\x34\x30\xD0\xB3\xE0\xE5\x02\x00\xEF\x99\xD5\xFF\x19\x00\x00"
      "\x00",
      45);
  const std::string kMiB(1024 * 1024, 'x');
  const std::string kPlain = "good ipv4: 198.51.100.8";
  const auto packed = [](const std::string& coding, const std::string& body) {
    return HttpAnswer("HTTP/1.1 200 OK", {{"Content-Encoding", coding}}, body);
  };
  const struct {
    const char* Name;
    std::string Answer;
    QString Expected;
  } cases[] = {
      {"404 with a body", HttpAnswer("HTTP/1.1 404 Not Found", {}, "ipv4: 198.51.100.8"),
       QStringLiteral("404 ipv4: 198.51.100.8")},
      {"500", HttpAnswer("HTTP/1.1 500 Internal Server Error", {}, "badauth"),
       QStringLiteral("500 badauth")},
      {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\n" + kOk,
       QStringLiteral("200 good ipv4: 198.51.100.8")},
      {"3xx without Location", HttpAnswer("HTTP/1.1 302 Found", {}, "nowhere"),
       QStringLiteral("302 nowhere")},
      {"gzip", HttpAnswer("HTTP/1.1 200 OK", {{"Content-Encoding", "gzip"}}, kGzip),
       QStringLiteral("200 good ipv4: 198.51.100.8\r\n")},
      {"gzip unpacked, then decoded by its charset",
       HttpAnswer(
           "HTTP/1.1 200 OK",
           {{"Content-Encoding", "gzip"}, {"Content-Type", "text/plain; charset=iso-8859-1"}},
           Packed("S\xE3o ipv4: 198.51.100.8", 15 + 16)),
       QStringLiteral("200 São ipv4: 198.51.100.8")},
      {"gzip of a 404",
       HttpAnswer("HTTP/1.1 404 Not Found", {{"Content-Encoding", "gzip"}},
                  Packed(kPlain, 15 + 16)),
       QStringLiteral("404 good ipv4: 198.51.100.8")},
      {"deflate unpacked", packed("deflate", Packed(kPlain, 15)),
       QStringLiteral("200 good ipv4: 198.51.100.8")},
      {"raw deflate unpacked", packed("deflate", Packed(kPlain, -15)),
       QStringLiteral("200 good ipv4: 198.51.100.8")},
      {"compress read as it came", packed("compress", kPlain),
       QStringLiteral("200 good ipv4: 198.51.100.8")},
      {"unknown coding read as it came", packed("x-nonesuch", kPlain),
       QStringLiteral("200 good ipv4: 198.51.100.8")},
      {"identity read as it came", packed("identity", kPlain),
       QStringLiteral("200 good ipv4: 198.51.100.8")},
      {"gzip unpacking to exactly 1 MiB", packed("gzip", Packed(kMiB, 15 + 16)),
       QStringLiteral("200 ") + QString::fromStdString(kMiB)},
      {"gzip unpacking past 1 MiB", packed("gzip", Packed(kMiB + "y", 15 + 16)),
       QStringLiteral("failure: The answer's body is larger than 1048576 bytes")},
      {"gzip that is not", packed("gzip", kPlain),
       QStringLiteral("failure: Error reading data: (61) Error while processing content "
                      "unencoding: incorrect header check")},
      {"no charset: UTF-8", HttpAnswer("HTTP/1.1 200 OK", {}, "S\xC3\xA3o \xE2\x9C\x93"),
       QStringLiteral("200 São ✓")},
      {"charset UTF-8 in capitals",
       HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/plain; charset=UTF-8"}}, "\xC3\xA9"),
       QStringLiteral("200 é")},
      {"charset iso-8859-1",
       HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/plain; charset=iso-8859-1"}}, "\xE9"),
       QStringLiteral("200 é")},
      {"charset windows-1252",
       HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/plain; charset=\"windows-1252\""}},
                  "\x80"),
       QStringLiteral("200 €")},
      {"an HTML page's own charset does not count",
       HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/html"}},
                  "<meta charset=\"latin1\">\xE9"),
       QStringLiteral("failure: No mapping for the Unicode character exists in the target "
                      "multi-byte code page")},
      {"bytes not valid in UTF-8", HttpAnswer("HTTP/1.1 200 OK", {}, "ipv4: \xFF"),
       QStringLiteral("failure: No mapping for the Unicode character exists in the target "
                      "multi-byte code page")},
      {"bytes not valid in a 404", HttpAnswer("HTTP/1.1 404 Not Found", {}, "\xC3"),
       QStringLiteral("failure: No mapping for the Unicode character exists in the target "
                      "multi-byte code page")},
      {"unknown charset",
       HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/plain; charset=x-nonesuch"}}, "ok"),
       QStringLiteral("failure: Invalid encoding name")},
      {"empty charset",
       HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/plain; charset="}}, "ok"),
       QStringLiteral("failure: Invalid encoding name")},
      {"charset with a slash",
       HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/plain; charset=UTF-8//IGNORE"}}, "ok"),
       QStringLiteral("failure: Invalid encoding name")},
      {"exactly 1 MiB", HttpAnswer("HTTP/1.1 200 OK", {}, kMiB),
       QStringLiteral("200 ") + QString::fromStdString(kMiB)},
      {"more than 1 MiB", HttpAnswer("HTTP/1.1 200 OK", {}, kMiB + "y"),
       QStringLiteral("failure: The answer's body is larger than 1048576 bytes")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedHttpServer server;
    server.Enqueue(c.Answer);
    EXPECT_EQ(Outcome(server.Url("/update")), c.Expected);
    EXPECT_EQ(server.RequestCount(), 1u);
  }
}

TEST(HttpUpdateClient, FollowsFiveRedirectionsAndFailsOnTheSixth) {
  for (const int status : {301, 302, 303, 304, 307, 308, 399}) {
    SCOPED_TRACE(status);
    ScriptedHttpServer fiveThenOk;
    for (int i = 1; i <= 5; ++i) fiveThenOk.Enqueue(Redirect(status, "/hop" + std::to_string(i)));
    fiveThenOk.Enqueue(kOk);
    EXPECT_EQ(Outcome(fiveThenOk.Url("/update")), QStringLiteral("200 good ipv4: 198.51.100.8"));
    const auto requests = fiveThenOk.Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests.back().Target, "/hop5");

    ScriptedHttpServer six;
    for (int i = 1; i <= 6; ++i) six.Enqueue(Redirect(status, "/hop" + std::to_string(i)));
    EXPECT_EQ(Outcome(six.Url("/update")),
              QStringLiteral("failure: Maximum number of redirections (5) exceeded"));
    EXPECT_EQ(six.RequestCount(), 6u);
  }
}

TEST(HttpUpdateClient, LocationIsResolvedAgainstTheUrlJustRequested) {
  ScriptedHttpServer other;
  other.Route("/final", kOk);
  ScriptedHttpServer server;
  server.Route("/a/b", Redirect(302, "c?x=1"));
  server.Route("/a/c", Redirect(307, "//127.0.0.1:" + std::to_string(other.Port()) + "/elsewhere"));
  other.Route("/elsewhere", Redirect(301, "/final"));

  EXPECT_EQ(Outcome(server.Url("/a/b")), QStringLiteral("200 good ipv4: 198.51.100.8"));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Target, "/a/c?x=1");
  ASSERT_EQ(other.RequestCount(), 2u);
  EXPECT_EQ(other.Requests()[1].Target, "/final");
}

TEST(HttpUpdateClient, RedirectToAnotherSchemeFails) {
  ScriptedHttpServer server;
  server.Enqueue(Redirect(302, "file:///etc/passwd"));
  EXPECT_EQ(Outcome(server.Url("/")),
            QStringLiteral("failure: Unsupported URL scheme \"file\" (only http and https are "
                           "allowed): \"file:///etc/passwd\""));
  server.Enqueue(Redirect(302, "ftp://u:secret@127.0.0.1/x"));
  EXPECT_EQ(Outcome(server.Url("/")),
            QStringLiteral("failure: Unsupported URL scheme \"ftp\" (only http and https are "
                           "allowed): \"ftp://127.0.0.1/x\""));
}

TEST(HttpUpdateClient, CredentialsAreOfferedOnceAndOnlyAfterAChallenge) {
  const std::string& challenge = kBasicChallenge;
  const struct {
    const char* Name;
    QString UserInfo;
    std::vector<std::string> Answers;
    QString Expected;
    std::vector<std::optional<std::string>> Authorizations;  // one per request the server saw
  } cases[] = {
      {"accepted",
       QStringLiteral("user%40home:p%3Ass@"),
       {challenge, kOk},
       QStringLiteral("200 good ipv4: 198.51.100.8"),
       {std::nullopt, "Basic dXNlckBob21lOnA6c3M="}},  // user@home:p:ss
      {"refused",
       QStringLiteral("user:wrong@"),
       {challenge, challenge},
       QStringLiteral("401 badauth"),
       {std::nullopt, "Basic dXNlcjp3cm9uZw=="}},
      {"no credentials", QString(), {challenge}, QStringLiteral("401 badauth"), {std::nullopt}},
      {"a 401 that names no scheme gets Basic",
       QStringLiteral("user:pw@"),
       {HttpAnswer("HTTP/1.1 401 Unauthorized", {}, "who?"), kOk},
       QStringLiteral("200 good ipv4: 198.51.100.8"),
       {std::nullopt, "Basic dXNlcjpwdw=="}},
      {"an empty challenge names no scheme",
       QStringLiteral("user:pw@"),
       {HttpAnswer("HTTP/1.1 401 Unauthorized", {{"WWW-Authenticate", ""}}, "who?"), kOk},
       QStringLiteral("200 good ipv4: 198.51.100.8"),
       {std::nullopt, "Basic dXNlcjpwdw=="}},
      {"Basic among schemes curl cannot answer",
       QStringLiteral("user:pw@"),
       {HttpAnswer("HTTP/1.1 401 Unauthorized",
                   {{"WWW-Authenticate", "Bearer realm=\"x\", Basic realm=\"y\""}}, "who?"),
        kOk},
       QStringLiteral("200 good ipv4: 198.51.100.8"),
       {std::nullopt, "Basic dXNlcjpwdw=="}},
      {"unanswerable challenge",
       QStringLiteral("user:pw@"),
       {HttpAnswer("HTTP/1.1 401 Unauthorized", {{"WWW-Authenticate", "Bearer realm=\"x\""}},
                   "token")},
       QStringLiteral("401 token"),
       {std::nullopt}},
      {"offered once a request, also after a redirect",
       QStringLiteral("user:pw@"),
       {challenge, Redirect(302, "/again"), challenge},
       QStringLiteral("401 badauth"),
       {std::nullopt, "Basic dXNlcjpwdw==", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedHttpServer server;
    for (const auto& answer : c.Answers) server.Enqueue(answer);
    EXPECT_EQ(Outcome(QStringLiteral("http://") + c.UserInfo +
                      QStringLiteral("127.0.0.1:%1/update").arg(server.Port())),
              c.Expected);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), c.Authorizations.size());
    for (std::size_t i = 0; i < requests.size(); ++i)
      EXPECT_EQ(requests[i].Header("Authorization"), c.Authorizations[i]) << i;
  }
}

TEST(HttpUpdateClient, ChallengesNamingOtherSchemesCurlSpeaksGetThatScheme) {
  const std::string digest = HttpAnswer(
      "HTTP/1.1 401 Unauthorized",
      {{"WWW-Authenticate", "Digest realm=\"dyndns\", nonce=\"5f0c\", qop=\"auth\""}}, "badauth");
  const std::string ntlm =
      HttpAnswer("HTTP/1.1 401 Unauthorized", {{"WWW-Authenticate", "NTLM"}}, "badauth");
  const struct {
    const char* Name;
    std::vector<std::string> Answers;
    std::string LastAuthorizationStart;
  } cases[] = {
      // Ours without credentials, curl's own round for the nonce, then the
      // answer. Digest names the user apart: it ends at the first colon.
      {"Digest", {digest, digest, kOk}, "Digest username=\"user\""},
      {"NTLM", {ntlm, kOk}, "NTLM "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedHttpServer server;
    for (const auto& answer : c.Answers) server.Enqueue(answer);

    EXPECT_EQ(Outcome(QStringLiteral("http://user:pa:ss@127.0.0.1:%1/update").arg(server.Port())),
              QStringLiteral("200 good ipv4: 198.51.100.8"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), c.Answers.size());
    EXPECT_FALSE(requests[0].Header("Authorization"));
    const std::string authorization = requests.back().Header("Authorization").value_or("");
    EXPECT_EQ(authorization.rfind(c.LastAuthorizationStart, 0), 0u) << requests.back().Raw;
  }
}

TEST(HttpUpdateClient, CredentialsGoOutExactlyAsWritten) {
  const struct {
    const char* UserInfo;
    QByteArray Sent;  // user:password as the server receives it
  } cases[] = {
      {"user:p@ss", "user:p@ss"},
      {"user:p#ss", "user:p#ss"},
      {"user:50%off", "user:50%off"},
      {"user:p%41ss", "user:pAss"},
      {"user:my pass", "user:my pass"},
      {"user:pa:ss", "user:pa:ss"},
      {"user:p%E9", "user:p\xE9"},
      {"us%40home:pw", "us@home:pw"},
      {"user", "user:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.UserInfo);
    ScriptedHttpServer server;
    server.Enqueue(kBasicChallenge);
    server.Enqueue(kOk);
    EXPECT_EQ(Outcome(QStringLiteral("http://%1@127.0.0.1:%2/nic/update")
                          .arg(QString::fromUtf8(c.UserInfo))
                          .arg(server.Port())),
              QStringLiteral("200 good ipv4: 198.51.100.8"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Target, "/nic/update");
    EXPECT_EQ(requests[1].Header("Authorization"), Basic(c.Sent));
  }
}

TEST(HttpUpdateClient, BlanksAndAtSignsAfterTheHostReachTheServer) {
  ScriptedHttpServer server;
  server.Enqueue(kBasicChallenge);
  server.Enqueue(kOk);

  EXPECT_EQ(Outcome(QStringLiteral("http://user:p@ss@127.0.0.1:%1/nic/up date?email=me@example.net"
                                   "&host=a b")
                        .arg(server.Port())),
            QStringLiteral("200 good ipv4: 198.51.100.8"));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].RequestLine, "GET /nic/up%20date?email=me@example.net&host=a%20b HTTP/1.1");
  EXPECT_EQ(requests[1].Header("Authorization"), Basic("user:p@ss"));
}

TEST(HttpUpdateClient, CredentialsStayWithTheirOwnServerAcrossRedirects) {
  ScriptedHttpServer other;
  other.Enqueue(HttpAnswer("HTTP/1.1 401 Unauthorized", {{"WWW-Authenticate", "Basic realm=\"x\""}},
                           "elsewhere"));
  ScriptedHttpServer server;
  server.Enqueue(Redirect(302, other.Url("/steal").toStdString()));

  EXPECT_EQ(Outcome(QStringLiteral("http://user:pw@127.0.0.1:%1/").arg(server.Port())),
            QStringLiteral("401 elsewhere"));
  ASSERT_EQ(other.RequestCount(), 1u);
  EXPECT_FALSE(other.Requests()[0].Header("Authorization"));
}

TEST(HttpUpdateClient, TransferFailuresNameTheirPhaseWithCurlsCodeAndText) {
  const struct {
    const char* Name;
    Script Answer;
    QString Expected;
  } cases[] = {
      {"closed before the status line", Script().Close(),
       QStringLiteral("failure: Error receiving data: (52) Empty reply from server")},
      {"stalled before the status line", Script().Stall(),
       QStringLiteral("failure: Error receiving data: (28) No data received for 300 milliseconds")},
      {"stalled inside the headers", Script().Send("HTTP/1.1 200 OK\r\nContent-").Stall(),
       QStringLiteral("failure: Error receiving data: (28) No data received for 300 milliseconds")},
      {"stalled inside the body",
       Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\nipv4: ").Stall(),
       QStringLiteral("failure: Error reading data: (28) No data received for 300 milliseconds")},
      {"closed inside the body",
       Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\nipv4: "),
       QStringLiteral("failure: Error reading data: (18) transfer closed with 14 bytes remaining "
                      "to read")},
  };
  HttpUpdateClient client;
  client.ResponseTimeoutMs = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectOutcomeWithin(client, c.Answer, c.Expected, 5000);
  }
}

// Each wait is short, but the server never stops dripping: only the bound on
// the whole request ends it, with the message of the phase it was in.
TEST(HttpUpdateClient, TheWholeRequestEndsByItsDeadline) {
  std::string headers = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 40; ++i) headers += "X-Drip-" + std::to_string(i) + ": slow\r\n";
  std::string continues;
  for (int i = 0; i < 40; ++i) continues += "HTTP/1.1 100 Continue\r\n\r\n";
  const struct {
    const char* Name;
    Script Answer;
    QString Expected;
  } cases[] = {
      {"headers one line at a time",
       Script().SendInPieces(headers, 21, std::chrono::milliseconds(100)),
       QStringLiteral("failure: Error receiving data: (28) The request took longer than 1500 "
                      "milliseconds in all")},
      {"100 Continue again and again",
       Script().SendInPieces(continues, 25, std::chrono::milliseconds(100)),
       QStringLiteral("failure: Error receiving data: (28) The request took longer than 1500 "
                      "milliseconds in all")},
      {"the body a byte at a time",
       Script()
           .Send("HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n")
           .SendInPieces(std::string(60, 'x'), 1, std::chrono::milliseconds(100)),
       QStringLiteral("failure: Error reading data: (28) The request took longer than 1500 "
                      "milliseconds in all")},
  };
  HttpUpdateClient client;
  client.ResponseTimeoutMs = 1000;
  client.TotalTimeoutMs = 1500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectOutcomeWithin(client, c.Answer, c.Expected, 4000);
  }
}

TEST(HttpUpdateClient, RetryAfterOfTheFinalAnswerIsKept) {
  ScriptedHttpServer server;
  server.Enqueue(Redirect(302, "/busy"));
  server.Enqueue(
      HttpAnswer("HTTP/1.1 503 Service Unavailable", {{"retry-after", " 120 "}}, "busy"));
  server.Enqueue(kOk);
  const auto busy = HttpUpdateClient().Get(server.Url("/update"));
  EXPECT_EQ(busy.Status, 503);
  EXPECT_EQ(busy.RetryAfter, QByteArray("120"));
  EXPECT_TRUE(HttpUpdateClient().Get(server.Url("/update")).RetryAfter.isNull());
}

// Each hop alone is well within the bound; together they are not.
TEST(HttpUpdateClient, TheDeadlineSpansEveryRedirection) {
  ScriptedHttpServer server;
  for (int i = 1; i <= 4; ++i)
    server.Enqueue(Script()
                       .Pause(std::chrono::milliseconds(600))
                       .Send(Redirect(302, "/hop" + std::to_string(i))));
  server.Enqueue(kOk);
  HttpUpdateClient client;
  client.TotalTimeoutMs = 1500;
  const QString outcome = Outcome(client, server.Url("/update"));
  EXPECT_TRUE(outcome.contains(QRegularExpression(
      QStringLiteral("^failure: Error (sending|receiving) data: \\(28\\) The request took longer "
                     "than 1500 milliseconds in all$"))))
      << outcome.toStdString();
  EXPECT_GE(server.RequestCount(), 2u);
  EXPECT_LT(server.RequestCount(), 5u);
}

// Worth asking again later: what broke off or timed out on the way. Never:
// what the URL, the certificate, the answer's text or the redirections got wrong.
TEST(HttpUpdateClient, OnlyFailuresOnTheWayAreTransient) {
  testsupport::ClosedLoopbackPort closed;
  const struct {
    const char* Name;
    std::optional<Script> Answer;  // none: the URL alone decides
    QString Url;
    bool Transient;
  } cases[] = {
      {"refused", std::nullopt, QStringLiteral("http://127.0.0.1:%1/").arg(closed.Port()), true},
      {"closed before the status line", Script().Close(), {}, true},
      {"stalled in the headers", Script().Send("HTTP/1.1 200 OK\r\n").Stall(), {}, true},
      {"closed inside the body",
       Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab"),
       {},
       true},
      {"invalid URL", std::nullopt, QStringLiteral("http://"), false},
      {"unsupported scheme", std::nullopt, QStringLiteral("ftp://127.0.0.1/"), false},
      {"not valid in its charset",
       Script().Send(HttpAnswer("HTTP/1.1 200 OK", {}, "\xff")),
       {},
       false},
      {"unknown charset",
       Script().Send(HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/plain; charset=x-none"}},
                                "ipv4:")),
       {},
       false},
      {"larger than 1 MiB",
       Script().Send(HttpAnswer("HTTP/1.1 200 OK", {}, std::string(1024 * 1024 + 1, 'x'))),
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedHttpServer server;
    if (c.Answer) server.Enqueue(*c.Answer);
    HttpUpdateClient client;
    client.ResponseTimeoutMs = 300;
    try {
      client.Get(c.Answer ? server.Url("/update") : c.Url);
      ADD_FAILURE() << "no failure";
    } catch (const platform::Failure& failure) {
      EXPECT_EQ(failure.Transient(), c.Transient) << failure.Message().toStdString();
    }
  }
  ScriptedHttpServer loop;
  for (int i = 0; i < 6; ++i) loop.Enqueue(Redirect(302, "/again"));
  try {
    HttpUpdateClient().Get(loop.Url("/update"));
    ADD_FAILURE() << "no failure";
  } catch (const platform::Failure& failure) {
    EXPECT_FALSE(failure.Transient()) << failure.Message().toStdString();
  }
}

TEST(HttpUpdateClient, ConnectionFailuresAreSendingFailures) {
  testsupport::ClosedLoopbackPort port;
  const QString refused = Outcome(QStringLiteral("http://127.0.0.1:%1/").arg(port.Port()));
  EXPECT_TRUE(
      refused.startsWith(QStringLiteral("failure: Error sending data: (7) Failed to connect")))
      << refused.toStdString();

  // A server that never answers the TLS handshake holds the connection phase.
  ScriptedHttpServer silent;
  HttpUpdateClient client;
  client.ConnectTimeoutMs = 300;
  QElapsedTimer clock;
  clock.start();
  const QString stalled =
      Outcome(client, QStringLiteral("https://127.0.0.1:%1/").arg(silent.Port()));
  EXPECT_TRUE(stalled.startsWith(QStringLiteral("failure: Error sending data: (28) ")))
      << stalled.toStdString();
  EXPECT_LT(clock.elapsed(), 5000);
}

#ifdef ARDELIO_TEST_TLS
TEST(HttpUpdateClient, HttpsTrustsOnlyCertificatesThatVerify) {
  testsupport::TestCertificateAuthority authority;
  ScriptedHttpServer trusted(authority.ServerIdentity());
  trusted.Route("/update", kOk);
  ScriptedHttpServer selfSigned(testsupport::TestCertificateAuthority::SelfSigned());
  selfSigned.Route("/update", kOk);

  HttpUpdateClient withTestAuthority;
  withTestAuthority.ExtraCaFile = authority.CaFile();
  EXPECT_EQ(Outcome(withTestAuthority, trusted.Url("/update")),
            QStringLiteral("200 good ipv4: 198.51.100.8"));
  EXPECT_EQ(
      Outcome(withTestAuthority, QStringLiteral("https://localhost:%1/update").arg(trusted.Port())),
      QStringLiteral("200 good ipv4: 198.51.100.8"));

  const QString kRejected = QStringLiteral("failure: Server Certificate Invalid or not present");
  EXPECT_EQ(Outcome(trusted.Url("/update")), kRejected) << "the test authority is not the system's";
  EXPECT_EQ(Outcome(withTestAuthority, selfSigned.Url("/update")), kRejected);
  EXPECT_EQ(trusted.RequestCount(), 2u);
  EXPECT_EQ(selfSigned.RequestCount(), 0u);
}

TEST(HttpUpdateClient, RedirectFromHttpsToHttpsIsVerifiedAgain) {
  testsupport::TestCertificateAuthority authority;
  ScriptedHttpServer selfSigned(testsupport::TestCertificateAuthority::SelfSigned());
  ScriptedHttpServer trusted(authority.ServerIdentity());
  trusted.Enqueue(Redirect(302, selfSigned.Url("/update").toStdString()));

  HttpUpdateClient client;
  client.ExtraCaFile = authority.CaFile();
  EXPECT_EQ(Outcome(client, trusted.Url("/update")),
            QStringLiteral("failure: Server Certificate Invalid or not present"));
}

TEST(HttpUpdateClient, HttpsRefusesCertificatesThatDoNotVerify) {
  using Terms = testsupport::CertificateTerms;
  testsupport::TestCertificateAuthority authority;
  const struct {
    const char* Name;
    Terms Certificate;
  } cases[] = {
      {"issued for another host", {.AltNames = "DNS:dyn.example.net"}},
      {"expired", {.ValidFromSeconds = -7200, .ValidUntilSeconds = -3600}},
      {"not valid yet", {.ValidFromSeconds = 3600, .ValidUntilSeconds = 7200}},
  };
  HttpUpdateClient client;
  client.ExtraCaFile = authority.CaFile();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedHttpServer server(authority.Issue(c.Certificate));
    server.Route("/update", kOk);
    EXPECT_EQ(Outcome(client, server.Url("/update")),
              QStringLiteral("failure: Server Certificate Invalid or not present"));
    EXPECT_EQ(server.RequestCount(), 0u);
    try {
      client.Get(server.Url("/update"));
    } catch (const platform::Failure& failure) {
      EXPECT_FALSE(failure.Transient()) << "a certificate does not mend itself";
    }
  }
}

// What providers' servers speak today: TLS 1.3, and TLS 1.2 with ECDHE suites,
// behind ECDSA and RSA certificates.
TEST(HttpUpdateClient, HttpsSpeaksTls12AndTls13WithEcdheSuites) {
  using Key = testsupport::CertificateTerms::KeyKind;
  testsupport::TestCertificateAuthority authority;
  const testsupport::TlsIdentity ecdsa = authority.Issue({.Key = Key::EcP256});
  const testsupport::TlsIdentity rsa = authority.Issue({.Key = Key::Rsa2048});
  const struct {
    const testsupport::TlsIdentity& Identity;
    const char* Version;
    const char* Cipher;
  } cases[] = {
      {ecdsa, "TLSv1.3", "TLS_AES_128_GCM_SHA256"},
      {ecdsa, "TLSv1.3", "TLS_AES_256_GCM_SHA384"},
      {ecdsa, "TLSv1.3", "TLS_CHACHA20_POLY1305_SHA256"},
      {rsa, "TLSv1.3", "TLS_AES_128_GCM_SHA256"},
      {ecdsa, "TLSv1.2", "ECDHE-ECDSA-AES128-GCM-SHA256"},
      {ecdsa, "TLSv1.2", "ECDHE-ECDSA-AES256-GCM-SHA384"},
      {ecdsa, "TLSv1.2", "ECDHE-ECDSA-CHACHA20-POLY1305"},
      {rsa, "TLSv1.2", "ECDHE-RSA-AES128-GCM-SHA256"},
      {rsa, "TLSv1.2", "ECDHE-RSA-AES256-GCM-SHA384"},
      {rsa, "TLSv1.2", "ECDHE-RSA-CHACHA20-POLY1305"},
  };
  HttpUpdateClient client;
  client.ExtraCaFile = authority.CaFile();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Version) + " " + c.Cipher);
    ScriptedHttpServer server(c.Identity, {c.Version, c.Cipher});
    server.Route("/update", kOk);
    EXPECT_EQ(Outcome(client, server.Url("/update")),
              QStringLiteral("200 good ipv4: 198.51.100.8"));
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].TlsVersion, c.Version);
    EXPECT_EQ(server.Requests()[0].TlsCipher, c.Cipher);
  }
}

// Versions before TLS 1.2 are broken; a server that offers nothing newer is
// refused before the request goes out.
TEST(HttpUpdateClient, HttpsRefusesVersionsBeforeTls12) {
  testsupport::TestCertificateAuthority authority;
  HttpUpdateClient client;
  client.ExtraCaFile = authority.CaFile();
  for (const char* version : {"TLSv1", "TLSv1.1"}) {
    SCOPED_TRACE(version);
    ScriptedHttpServer server(authority.ServerIdentity(), {version, "DEFAULT:@SECLEVEL=0"});
    server.Route("/update", kOk);
    const QString outcome = Outcome(client, server.Url("/update"));
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("failure: Error sending data: (35) ")))
        << outcome.toStdString();
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_EQ(server.ConnectionCount(), 1u);
  }
}
#endif

#ifdef ARDELIO_TEST_TLS
TEST(HttpUpdateClient, CredentialsFollowTheirHostOnItsSchemeAndPortOrUpToHttps) {
  enum { kPlain, kOtherPlain, kTls, kOtherTls };
  const struct {
    const char* Name;
    int From;
    const char* FromHost;
    int To;  // -1: the same server, by a relative Location
    const char* ToHost;
    bool Offered;
  } cases[] = {
      {"same server", kPlain, "127.0.0.1", -1, "", true},
      {"same https server", kTls, "127.0.0.1", -1, "", true},
      {"up from http to https on another port", kPlain, "127.0.0.1", kTls, "127.0.0.1", true},
      {"host name in other letters", kPlain, "LOCALHOST", kPlain, "localhost", true},
      {"another http port", kPlain, "127.0.0.1", kOtherPlain, "127.0.0.1", false},
      {"another https port", kTls, "127.0.0.1", kOtherTls, "127.0.0.1", false},
      {"down from https to http", kTls, "127.0.0.1", kPlain, "127.0.0.1", false},
      {"another host name", kPlain, "127.0.0.1", kTls, "localhost", false},
  };
  testsupport::TestCertificateAuthority authority;
  HttpUpdateClient client;
  client.ExtraCaFile = authority.CaFile();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedHttpServer plain;
    ScriptedHttpServer otherPlain;
    ScriptedHttpServer tls(authority.ServerIdentity());
    ScriptedHttpServer otherTls(authority.ServerIdentity());
    ScriptedHttpServer* servers[] = {&plain, &otherPlain, &tls, &otherTls};
    const auto at = [&](int server, const char* host, const char* path) {
      return QStringLiteral("%1://%2:%3%4")
          .arg(server >= kTls ? QStringLiteral("https") : QStringLiteral("http"))
          .arg(QString::fromLatin1(host))
          .arg(servers[server]->Port())
          .arg(QString::fromLatin1(path));
    };
    ScriptedHttpServer& target = *servers[c.To < 0 ? c.From : c.To];
    servers[c.From]->Enqueue(
        Redirect(302, c.To < 0 ? "/next" : at(c.To, c.ToHost, "/next").toStdString()));
    target.Enqueue(kBasicChallenge);
    target.Enqueue(kOk);

    QString written = at(c.From, c.FromHost, "/start");
    written.insert(written.indexOf(u':') + 3, QStringLiteral("user:pw@"));
    EXPECT_EQ(Outcome(client, written), c.Offered ? QStringLiteral("200 good ipv4: 198.51.100.8")
                                                  : QStringLiteral("401 badauth"));
    std::size_t offers = 0;
    for (const auto* server : servers)
      for (const auto& request : server->Requests())
        if (const auto authorization = request.Header("Authorization")) {
          ++offers;
          EXPECT_EQ(authorization, Basic("user:pw"));
          EXPECT_EQ(request.Target, "/next");
        }
    EXPECT_EQ(offers, c.Offered ? 1u : 0u);
  }
}
#endif

TEST(HttpUpdateClient, FollowsTheDesktopsProxySetting) {
  const struct {
    const char* Name;
    const char* Variable;
    bool Tls;
    const char* NoProxy;
    bool ThroughProxy;
  } cases[] = {
      {"http through http_proxy", "http_proxy", false, nullptr, true},
      {"https through https_proxy", "https_proxy", true, nullptr, true},
      {"https through HTTPS_PROXY", "HTTPS_PROXY", true, nullptr, true},
      {"http through all_proxy", "all_proxy", false, nullptr, true},
      {"http past the proxy by no_proxy", "http_proxy", false, "127.0.0.1", false},
      {"https past the proxy by NO_PROXY", "https_proxy", true, "NO_PROXY", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedHttpServer proxy;
    proxy.Enqueue(c.Tls ? HttpAnswer("HTTP/1.1 403 Forbidden", {}, "no tunnel")
                        : HttpAnswer("HTTP/1.1 200 OK", {}, "via proxy ipv4: 198.51.100.8"));
    // A direct request only has to reach it: it never speaks TLS, so an https
    // client gives up on the handshake after a short bound.
    ScriptedHttpServer server;
    server.Enqueue(kOk);
    HttpUpdateClient client;
    client.ConnectTimeoutMs = 300;
    testsupport::ScopedEnv environment;
    environment.Set(c.Variable, proxy.Url("").toUtf8());
    if (c.NoProxy) {
      const bool upper = std::string(c.NoProxy) == "NO_PROXY";
      environment.Set(upper ? "NO_PROXY" : "no_proxy", "localhost,127.0.0.1");
    }
    const QString target = QStringLiteral("%1://127.0.0.1:%2/nic/update?hostname=home")
                               .arg(c.Tls ? QStringLiteral("https") : QStringLiteral("http"))
                               .arg(server.Port());

    const QString outcome = Outcome(client, target);
    if (!c.ThroughProxy) {
      EXPECT_EQ(proxy.ConnectionCount(), 0u);
      EXPECT_TRUE(testsupport::WaitUntil([&] { return server.ConnectionCount() == 1; }));
      continue;
    }
    EXPECT_EQ(server.ConnectionCount(), 0u);
    ASSERT_EQ(proxy.RequestCount(), 1u);
    if (c.Tls) {
      EXPECT_EQ(proxy.Requests()[0].RequestLine,
                "CONNECT 127.0.0.1:" + std::to_string(server.Port()) + " HTTP/1.1");
      EXPECT_TRUE(outcome.startsWith(QStringLiteral("failure: Error sending data: (56) ")))
          << outcome.toStdString();
    } else {
      EXPECT_EQ(proxy.Requests()[0].RequestLine, "GET " + target.toStdString() + " HTTP/1.1");
      EXPECT_EQ(outcome, QStringLiteral("200 via proxy ipv4: 198.51.100.8"));
    }
  }
}

TEST(HttpUpdateClient, ProductionBoundsAreAMinuteForEachStepAndTwoInAll) {
  const HttpUpdateClient client;
  EXPECT_EQ(client.ConnectTimeoutMs, 60000);
  EXPECT_EQ(client.SendTimeoutMs, 60000);
  EXPECT_EQ(client.ResponseTimeoutMs, 60000);
  EXPECT_EQ(client.TotalTimeoutMs, 120000);
}
