#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <memory>
#include <string>

#include "platform/Failure.h"
#include "platform/HttpUpdateClient.h"
#include "support/ClosedLoopbackPort.h"
#include "support/QtPrinters.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestCertificateAuthority.h"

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

std::string Redirect(int status, const std::string& location) {
  return HttpAnswer("HTTP/1.1 " + std::to_string(status) + " Redirect", {{"Location", location}},
                    "moved");
}

const std::string kOk = HttpAnswer("HTTP/1.1 200 OK", {}, "good ipv4: 198.51.100.8");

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
      {QStringLiteral("http://user:pw@/update"), QStringLiteral("Invalid URL: \"http://user:pw@/update\"")},
      {QStringLiteral("http://:%1/update").arg(port),
       QStringLiteral("Invalid URL: \"http://:%1/update\"").arg(port)},
      {QStringLiteral("http://127.0.0.1:99999/"), QStringLiteral("Invalid URL: \"http://127.0.0.1:99999/\"")},
      {QStringLiteral("ftp://127.0.0.1:%1/x").arg(port),
       QStringLiteral("Unsupported URL scheme \"ftp\" (only http and https are allowed): "
                      "\"ftp://127.0.0.1:%1/x\"").arg(port)},
      {QStringLiteral("x-dyn://127.0.0.1:%1/x").arg(port),
       QStringLiteral("Unsupported URL scheme \"x-dyn\" (only http and https are allowed): "
                      "\"x-dyn://127.0.0.1:%1/x\"").arg(port)},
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
      "\xB4\xB4\xD0\x33\x35\xD4\x33\x34\x30\xD0\xB3\xE0\xE5\x02\x00\xEF\x99\xD5\xFF\x19\x00\x00\x00",
      45);
  const std::string kMiB(1024 * 1024, 'x');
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
      {"no charset: UTF-8", HttpAnswer("HTTP/1.1 200 OK", {}, "S\xC3\xA3o \xE2\x9C\x93"),
       QStringLiteral("200 São ✓")},
      {"charset UTF-8 in capitals",
       HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/plain; charset=UTF-8"}}, "\xC3\xA9"),
       QStringLiteral("200 é")},
      {"charset iso-8859-1",
       HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/plain; charset=iso-8859-1"}}, "\xE9"),
       QStringLiteral("200 é")},
      {"charset windows-1252",
       HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/plain; charset=\"windows-1252\""}}, "\x80"),
       QStringLiteral("200 €")},
      {"an HTML page's own charset does not count",
       HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/html"}}, "<meta charset=\"latin1\">\xE9"),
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
      {"empty charset", HttpAnswer("HTTP/1.1 200 OK", {{"Content-Type", "text/plain; charset="}}, "ok"),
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
}

TEST(HttpUpdateClient, CredentialsAreOfferedOnceAndOnlyAfterAChallenge) {
  const std::string challenge = HttpAnswer(
      "HTTP/1.1 401 Unauthorized", {{"WWW-Authenticate", "Basic realm=\"dyndns\""}}, "badauth");
  const struct {
    const char* Name;
    QString UserInfo;
    std::vector<std::string> Answers;
    QString Expected;
    std::vector<std::optional<std::string>> Authorizations;  // one per request the server saw
  } cases[] = {
      {"accepted", QStringLiteral("user%40home:p%3Ass@"), {challenge, kOk},
       QStringLiteral("200 good ipv4: 198.51.100.8"),
       {std::nullopt, "Basic dXNlckBob21lOnA6c3M="}},  // user@home:p:ss
      {"refused", QStringLiteral("user:wrong@"), {challenge, challenge},
       QStringLiteral("401 badauth"), {std::nullopt, "Basic dXNlcjp3cm9uZw=="}},
      {"no credentials", QString(), {challenge}, QStringLiteral("401 badauth"), {std::nullopt}},
      {"no challenge", QStringLiteral("user:pw@"),
       {HttpAnswer("HTTP/1.1 401 Unauthorized", {}, "who?")}, QStringLiteral("401 who?"),
       {std::nullopt}},
      {"unanswerable challenge", QStringLiteral("user:pw@"),
       {HttpAnswer("HTTP/1.1 401 Unauthorized", {{"WWW-Authenticate", "Bearer realm=\"x\""}}, "token")},
       QStringLiteral("401 token"), {std::nullopt}},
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

TEST(HttpUpdateClient, DigestCredentialsAnswerTheChallenge) {
  const std::string challenge =
      HttpAnswer("HTTP/1.1 401 Unauthorized",
                 {{"WWW-Authenticate", "Digest realm=\"dyndns\", nonce=\"5f0c\", qop=\"auth\""}},
                 "badauth");
  ScriptedHttpServer server;
  // Ours without credentials, curl's own round for the nonce, then the answer.
  server.Enqueue(challenge);
  server.Enqueue(challenge);
  server.Enqueue(kOk);

  EXPECT_EQ(Outcome(QStringLiteral("http://user:pw@127.0.0.1:%1/update").arg(server.Port())),
            QStringLiteral("200 good ipv4: 198.51.100.8"));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].Header("Authorization"));
  EXPECT_EQ(requests[2].Header("Authorization").value_or("").rfind("Digest username=\"user\"", 0), 0u)
      << requests[2].Raw;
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedHttpServer server;
    server.Enqueue(c.Answer);
    HttpUpdateClient client;
    client.ResponseTimeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Outcome(client, server.Url("/update")), c.Expected);
    EXPECT_LT(clock.elapsed(), 5000);
  }
}

TEST(HttpUpdateClient, ConnectionFailuresAreSendingFailures) {
  testsupport::ClosedLoopbackPort port;
  const QString refused = Outcome(QStringLiteral("http://127.0.0.1:%1/").arg(port.Port()));
  EXPECT_TRUE(refused.startsWith(QStringLiteral("failure: Error sending data: (7) Failed to connect")))
      << refused.toStdString();

  // A server that never answers the TLS handshake holds the connection phase.
  ScriptedHttpServer silent;
  HttpUpdateClient client;
  client.ConnectTimeoutMs = 300;
  const QString stalled = Outcome(client, QStringLiteral("https://127.0.0.1:%1/").arg(silent.Port()));
  EXPECT_TRUE(stalled.startsWith(QStringLiteral("failure: Error sending data: (28) ")))
      << stalled.toStdString();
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
  EXPECT_EQ(Outcome(withTestAuthority,
                    QStringLiteral("https://localhost:%1/update").arg(trusted.Port())),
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
