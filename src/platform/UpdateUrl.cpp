/*
 * Splits a user-written update URL into scheme, request address and decoded credentials, and
 * produces the credential-free text that shareable messages use. Parse trims the URL and checks
 * the scheme and "//". It then cuts the authority at the first "/" or "?" and takes user
 * information up to the last "@". Finally it hands the rebuilt address to CurlUrl for a last
 * check. WithoutUserInfo uses the same authority bounds but never throws, so it also serves URLs
 * that Parse refuses.
 */
#include "platform/UpdateUrl.h"

#include "platform/CurlUrl.h"
#include "platform/Failure.h"

namespace platform {

namespace {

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
  // An ASCII letter comes first, then ASCII letters, digits, '+', '-' or '.': "svn+ssh" passes,
  // while "1http" and "" do not.
  if (scheme.isEmpty() || !scheme[0].isLetter() || scheme[0].unicode() > 0x7F) return false;
  for (const QChar c : scheme)
    if (c.unicode() > 0x7F || !(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.'))
      return false;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Valid %XX escapes become their byte; every other byte stands for itself.
QByteArray Unescaped(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  QByteArray result;
  result.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    // An escape needs both hex digits inside the text: "a%2Fb" gives "a/b", while "50%" and "%zz"
    // stay as written.
    const bool escape = bytes[i] == '%' && i + 2 < bytes.size() && HexValue(bytes[i + 1]) >= 0 &&
                        HexValue(bytes[i + 2]) >= 0;
    if (escape) {
      result += static_cast<char>(HexValue(bytes[i + 1]) * 16 + HexValue(bytes[i + 2]));
      i += 2;
    } else {
      result += bytes[i];
    }
  }
  return result;
}

// The host of "host", "host:port" or "[v6]:port"; empty when there is none.
QString HostOf(const QString& hostAndPort) {
  // "[::1]:8080" gives "[::1]". A '[' with no ']' gives an empty host, since indexOf returns -1
  // and left(0) is empty. ":8080" also gives an empty host.
  if (hostAndPort.startsWith(u'[')) return hostAndPort.left(hostAndPort.indexOf(u']') + 1);
  const qsizetype portColon = hostAndPort.lastIndexOf(u':');
  return portColon < 0 ? hostAndPort : hostAndPort.left(portColon);
}

// Where the authority of `url` begins: after "scheme://", or where the text
// does once blanks at its start are passed over.
qsizetype AuthorityStart(const QString& url) {
  qsizetype first = 0;
  while (first < url.size() && IsUrlBlank(url[first])) ++first;
  // Without a valid scheme and "//", the authority starts at the first non-blank, so
  // "user:pw@host/x" still loses its user information.
  const qsizetype colon = url.indexOf(u':', first);
  if (colon > first && IsScheme(url.mid(first, colon - first)) &&
      url.mid(colon + 1, 2) == QStringLiteral("//"))
    return colon + 3;
  return first;
}

// The authority runs to the first "/" or "?".
qsizetype AuthorityEnd(const QString& url, qsizetype start) {
  qsizetype end = start;
  while (end < url.size() && url[end] != u'/' && url[end] != u'?') ++end;
  return end;
}

}  // namespace

QString UpdateUrl::WithoutUserInfo(const QString& asWritten) {
  const qsizetype start = AuthorityStart(asWritten);
  const qsizetype end = AuthorityEnd(asWritten, start);
  // Searching back from the authority's end finds the last '@', as Parse does. An '@' found before
  // `start` lies outside the authority and is ignored.
  const qsizetype at = end > start ? asWritten.lastIndexOf(u'@', end - 1) : -1;
  if (at < start) return asWritten;
  return asWritten.left(start) + asWritten.mid(at + 1);
}

UpdateUrl UpdateUrl::Parse(const QString& asWritten) {
  const QString url = TrimUrl(asWritten);
  const qsizetype colon = url.indexOf(u':');
  // Unlike WithoutUserInfo, a missing scheme or "//" is an error here: "host/x" and "mailto:x"
  // both throw.
  if (colon <= 0 || !IsScheme(url.left(colon)) || url.mid(colon + 1, 2) != QStringLiteral("//"))
    throw InvalidUrl(asWritten);

  const qsizetype authorityStart = colon + 3;
  const qsizetype authorityEnd = AuthorityEnd(url, authorityStart);
  const QString authority = url.mid(authorityStart, authorityEnd - authorityStart);

  UpdateUrl result;
  // With no '@', `at` is -1, and mid(at + 1) below keeps the whole authority.
  const qsizetype at = authority.lastIndexOf(u'@');
  if (at >= 0) {
    const QString userInfo = authority.left(at);
    // The first ':' splits name from password: "a:b:c" gives name "a" and password "b:c". With no
    // ':' the password stays empty.
    const qsizetype separator = userInfo.indexOf(u':');
    result.UserName = Unescaped(separator < 0 ? userInfo : userInfo.left(separator));
    if (separator >= 0) result.Password = Unescaped(userInfo.mid(separator + 1));
  }
  // A fragment may follow the host directly ("http://host#top").
  QString hostAndPort = authority.mid(at + 1);
  QString rest = url.mid(authorityEnd);
  if (const qsizetype hash = hostAndPort.indexOf(u'#'); hash >= 0) {
    rest.prepend(hostAndPort.mid(hash));
    hostAndPort.truncate(hash);
  }
  if (HostOf(hostAndPort).isEmpty()) throw InvalidUrl(asWritten);

  result.Scheme = url.left(colon).toLower();
  // Only the space character is replaced; the trim has already removed blanks at both ends.
  rest.replace(u' ', QStringLiteral("%20"));
  result.Address = url.left(authorityStart) + hostAndPort + rest;
  CurlUrl parsed;
  // CURLU_NON_SUPPORT_SCHEME makes libcurl's parser accept schemes it has no protocol for, so only
  // the syntax is judged.
  if (parsed.Set(result.Address, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    throw InvalidUrl(asWritten);
  return result;
}

}  // namespace platform
