#include "platform/HttpUpdateClient.h"

#include <QList>

#include <optional>

#include "platform/CurlHandle.h"
#include "platform/CurlUrl.h"
#include "platform/Failure.h"
#include "platform/TextDecoding.h"

namespace platform {

namespace {

constexpr int kMaxRedirects = 5;

Failure InvalidUrl(const QString& asWritten) {
  return Failure(QStringLiteral("Invalid URL: \"%1\"").arg(asWritten));
}

bool IsUrlBlank(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

QString TrimUrl(const QString& url) {
  qsizetype first = 0;
  qsizetype last = url.size();
  while (first < last && IsUrlBlank(url[first])) ++first;
  while (last > first && IsUrlBlank(url[last - 1])) --last;
  return url.mid(first, last - first);
}

bool IsScheme(const QString& scheme) {
  if (scheme.isEmpty() || !scheme[0].isLetter() || scheme[0].unicode() > 0x7F) return false;
  for (const QChar c : scheme)
    if (c.unicode() > 0x7F || !(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.'))
      return false;
  return true;
}

// The form every URL must have before anything is sent: a scheme, "//" and
// a host. Returns the scheme in small letters.
QString CheckUrlForm(const QString& url, const QString& asWritten) {
  const qsizetype colon = url.indexOf(u':');
  if (colon <= 0 || !IsScheme(url.left(colon)) || url.mid(colon + 1, 2) != QStringLiteral("//"))
    throw InvalidUrl(asWritten);
  QString authority = url.mid(colon + 3);
  for (const QChar end : {u'/', u'?', u'#'})
    if (const qsizetype at = authority.indexOf(end); at >= 0) authority.truncate(at);
  QString host = authority.mid(authority.lastIndexOf(u'@') + 1);
  if (host.startsWith(u'['))
    host = host.left(host.indexOf(u']') + 1);
  else if (const qsizetype portColon = host.lastIndexOf(u':'); portColon >= 0)
    host.truncate(portColon);
  if (host.isEmpty()) throw InvalidUrl(asWritten);
  return url.left(colon).toLower();
}

void CheckScheme(const QString& scheme, const QString& url) {
  if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
    throw Failure(QStringLiteral("Unsupported URL scheme \"%1\" (only http and https are allowed): \"%2\"")
                      .arg(scheme, url));
}

QString Origin(const CurlUrl& url) {
  return url.Part(CURLUPART_SCHEME).toLower() + QStringLiteral("://") +
         url.Part(CURLUPART_HOST).toLower() + u':' + url.Part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// The authentication methods a 401's challenges ask for that curl can answer.
unsigned long ChallengedMethods(const CurlOutcome& answer) {
  unsigned long methods = 0;
  for (const auto& [name, value] : answer.Headers) {
    if (name.compare("WWW-Authenticate", Qt::CaseInsensitive) != 0) continue;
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
  return methods;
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
  return Failure(format.arg(static_cast<int>(outcome.Code)).arg(outcome.ErrorText));
}

}  // namespace

HttpUpdateResponse HttpUpdateClient::Get(const QString& url) const {
  const QString trimmed = TrimUrl(url);
  const QString scheme = CheckUrlForm(trimmed, url);
  CurlUrl written;
  if (written.Set(trimmed, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) throw InvalidUrl(url);
  CheckScheme(scheme, url);

  // Credentials in the URL go only to its own server, and only once it asks.
  const QString userName = written.Part(CURLUPART_USER, CURLU_URLDECODE);
  const QString password = written.Part(CURLUPART_PASSWORD, CURLU_URLDECODE);
  const bool haveCredentials = !userName.isEmpty() || !password.isEmpty();
  const QString credentialsOrigin = Origin(written);
  bool credentialsOffered = false;

  const auto perform = [this](const QString& target, unsigned long authMethods,
                              const QString& user, const QString& secret) {
    CurlRequest request;
    request.Url = target;
    request.ExtraCaFile = ExtraCaFile;
    request.ConnectTimeoutMs = ConnectTimeoutMs;
    request.SendTimeoutMs = SendTimeoutMs;
    request.ReadTimeoutMs = ResponseTimeoutMs;
    request.UnpackGzip = true;
    request.AuthMethods = authMethods;
    request.UserName = user;
    request.Password = secret;
    CurlHandle handle;  // a fresh one for every request: nothing is carried over
    CurlOutcome outcome = handle.Perform(request);
    if (!outcome.Ok()) throw TransferFailure(outcome);
    return outcome;
  };

  CurlUrl current;
  current.Set(trimmed, CURLU_NON_SUPPORT_SCHEME);
  int redirects = 0;
  for (;;) {
    CurlOutcome answer = perform(current.Text(), 0, {}, {});
    if (answer.Status == 401 && haveCredentials && !credentialsOffered &&
        Origin(current) == credentialsOrigin) {
      if (const unsigned long methods = ChallengedMethods(answer)) {
        credentialsOffered = true;
        answer = perform(current.Text(), methods, userName, password);
      }
    }

    // Every 3xx with a target is followed and counted; one without a target
    // is the answer.
    const QByteArray location = answer.Location();
    if (answer.Status < 300 || answer.Status > 399 || location.isEmpty())
      return {answer.Status, DecodeBody(answer)};
    if (++redirects > kMaxRedirects)
      throw Failure(QStringLiteral("Maximum number of redirections (%1) exceeded").arg(kMaxRedirects));
    const QString target = QString::fromUtf8(location);
    if (current.Set(target, CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE) !=
        CURLUE_OK)
      throw Failure(QStringLiteral("Invalid redirect location: \"%1\"").arg(target));
    CheckScheme(current.Part(CURLUPART_SCHEME).toLower(), current.Text());
  }
}

}  // namespace platform
