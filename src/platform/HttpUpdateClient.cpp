#include "platform/HttpUpdateClient.h"

#include <QList>

#include <optional>

#include "platform/CurlHandle.h"
#include "platform/CurlUrl.h"
#include "platform/Failure.h"
#include "platform/TextDecoding.h"
#include "platform/UpdateUrl.h"

namespace platform {

namespace {

constexpr int kMaxRedirects = 5;

// `url` is named without its user information, which may hold a password.
void CheckScheme(const QString& scheme, const QString& url) {
  if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
    throw Failure(QStringLiteral("Unsupported URL scheme \"%1\" (only http and https are "
                                 "allowed): \"%2\"")
                      .arg(scheme, url));
}

// The URL's credentials go to its own host name only: on its own scheme and
// port, or after a move from http up to https on that host (any port). Never
// to another host, and never from https down to http.
bool MayOfferCredentials(const CurlUrl& written, const CurlUrl& current) {
  if (current.Part(CURLUPART_HOST).compare(written.Part(CURLUPART_HOST), Qt::CaseInsensitive) != 0)
    return false;
  const QString writtenScheme = written.Part(CURLUPART_SCHEME).toLower();
  const QString currentScheme = current.Part(CURLUPART_SCHEME).toLower();
  if (writtenScheme == QStringLiteral("http") && currentScheme == QStringLiteral("https"))
    return true;
  return currentScheme == writtenScheme && current.Part(CURLUPART_PORT, CURLU_DEFAULT_PORT) ==
                                               written.Part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// The authentication methods a 401 asks for that curl can answer. A 401 that
// names no scheme gets Basic.
unsigned long ChallengedMethods(const CurlOutcome& answer) {
  unsigned long methods = 0;
  bool named = false;
  for (const auto& [name, value] : answer.Headers) {
    if (name.compare("WWW-Authenticate", Qt::CaseInsensitive) != 0) continue;
    named = named || !value.trimmed().isEmpty();
    // Challenges and their parameters are comma-separated; a challenge starts
    // with its scheme's name, a parameter with "name=".
    for (const QByteArray& piece : value.split(',')) {
      const QByteArray token = piece.trimmed().split(' ').front().toLower();
      if (token == "basic") methods |= CURLAUTH_BASIC;
      if (token == "digest") methods |= CURLAUTH_DIGEST;
      if (token == "ntlm") methods |= CURLAUTH_NTLM;
      if (token == "negotiate") methods |= CURLAUTH_NEGOTIATE;
    }
  }
  return named ? methods : CURLAUTH_BASIC;
}

// Charset named by the Content-Type when other than utf-8, else UTF-8; strict.
QString DecodeBody(const CurlOutcome& answer) {
  const std::optional<QString> named =
      TextDecoding::CharsetFromContentType(answer.Header("Content-Type"));
  const bool utf8 = !named || named->compare(QStringLiteral("utf-8"), Qt::CaseInsensitive) == 0;
  return TextDecoding::DecodeStrict(answer.Body, utf8 ? QStringLiteral("UTF-8") : *named);
}

Failure TransferFailure(const CurlOutcome& outcome) {
  if (outcome.Code == CURLE_PEER_FAILED_VERIFICATION)
    return Failure(QStringLiteral("Server Certificate Invalid or not present"));
  if (outcome.BodyTooLarge) return Failure(outcome.ErrorText);
  QString format;
  switch (outcome.FailedIn) {
    case CurlPhase::ConnectSend:
      format = QStringLiteral("Error sending data: (%1) %2");
      break;
    case CurlPhase::Headers:
      format = QStringLiteral("Error receiving data: (%1) %2");
      break;
    case CurlPhase::Body:
      format = QStringLiteral("Error reading data: (%1) %2");
      break;
  }
  // Connecting, sending or receiving broke off or timed out: worth asking again later.
  return Failure(format.arg(static_cast<int>(outcome.Code)).arg(outcome.ErrorText), true);
}

}  // namespace

HttpUpdateResponse HttpUpdateClient::Get(const QString& url) const {
  const UpdateUrl written = UpdateUrl::Parse(url);
  CheckScheme(written.Scheme, written.Address);
  CurlUrl writtenUrl;
  writtenUrl.Set(written.Address, CURLU_NON_SUPPORT_SCHEME);
  bool credentialsOffered = false;  // once per request, after a 401
  const CurlDeadline deadline = CurlDeadline::FromNow(TotalTimeoutMs);

  const auto perform = [this, &deadline](const QString& target, unsigned long authMethods,
                                         const QByteArray& user, const QByteArray& secret) {
    CurlRequest request;
    request.Url = target;
    request.Deadline = deadline;
    request.Resolve = Resolve;
    request.ExtraCaFile = ExtraCaFile;
    request.ConnectTimeoutMs = ConnectTimeoutMs;
    request.SendTimeoutMs = SendTimeoutMs;
    request.ReadTimeoutMs = ResponseTimeoutMs;
    request.UnpackGzip = true;
    request.UseDesktopProxy = true;
    request.AuthMethods = authMethods;
    request.UserName = user;
    request.Password = secret;
    CurlHandle handle;  // a fresh one for every request: nothing is carried over
    CurlOutcome outcome = handle.Perform(request);
    if (!outcome.Ok()) throw TransferFailure(outcome);
    return outcome;
  };

  CurlUrl current;
  current.Set(written.Address, CURLU_NON_SUPPORT_SCHEME);
  int redirects = 0;
  for (;;) {
    CurlOutcome answer = perform(current.Text(), 0, {}, {});
    if (answer.Status == 401 && written.HasCredentials() && !credentialsOffered &&
        MayOfferCredentials(writtenUrl, current)) {
      if (const unsigned long methods = ChallengedMethods(answer)) {
        credentialsOffered = true;
        answer = perform(current.Text(), methods, written.UserName, written.Password);
      }
    }

    // Every 3xx with a target is followed and counted; one without a target
    // is the answer.
    const QByteArray location = answer.Location();
    if (answer.Status < 300 || answer.Status > 399 || location.isEmpty())
      return {answer.Status, DecodeBody(answer), answer.Header("Retry-After")};
    if (++redirects > kMaxRedirects)
      throw Failure(
          QStringLiteral("Maximum number of redirections (%1) exceeded").arg(kMaxRedirects));
    const QString target = QString::fromUtf8(location);
    if (current.Set(target, CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE) !=
        CURLUE_OK)
      throw Failure(QStringLiteral("Invalid redirect location: \"%1\"").arg(target));
    CheckScheme(current.Part(CURLUPART_SCHEME).toLower(),
                UpdateUrl::WithoutUserInfo(current.Text()));
  }
}

}  // namespace platform
