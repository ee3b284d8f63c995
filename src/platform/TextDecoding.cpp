/*
 * Reads charset labels from a Content-Type value or from an HTML page's meta tags, and decodes
 * body bytes through iconv. Convert does the conversion for both decoders. DecodeLenient puts
 * U+FFFD in place of bad bytes and falls back to Latin-1 when the charset cannot be opened.
 * DecodeStrict turns each Convert failure into a Failure. CharsetFromHtml scans each "<meta" tag
 * with TagAttributes and reuses CharsetFromContentType for an http-equiv content value.
 */
#include "platform/TextDecoding.h"

#include <QList>

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Failure.h"

namespace platform {

namespace {

enum class Decoded { Ok, UnknownCharset, InvalidBytes };

// Converts `bytes` from `charset` to UTF-8 text in `text`. Leniently, bytes
// that do not convert become U+FFFD and conversion goes on.
Decoded Convert(const QByteArray& bytes, const QString& charset, bool lenient, QString& text) {
  // Names are looked up by the C library, which gives "/" a meaning of its
  // own ("//TRANSLIT", module paths): such names are never charset names.
  if (charset.isEmpty() || charset.contains(QLatin1Char('/'))) return Decoded::UnknownCharset;
  // Only printable ASCII gets through, so toLatin1 below passes the name on unchanged.
  for (const QChar c : charset)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7F) return Decoded::UnknownCharset;
  iconv_t converter = iconv_open("UTF-8", charset.toLatin1().constData());
  // iconv_open returns (iconv_t)-1 for a conversion the C library cannot do.
  if (converter == reinterpret_cast<iconv_t>(-1)) return Decoded::UnknownCharset;

  static constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
  // Four output bytes per input byte, plus slack, usually holds the result in one pass; E2BIG
  // doubles the buffer when it does not.
  std::vector<char> out(static_cast<size_t>(bytes.size()) * 4 + 16);
  char* in = const_cast<char*>(bytes.constData());
  size_t inLeft = static_cast<size_t>(bytes.size());
  size_t used = 0;
  Decoded result = Decoded::Ok;
  // Each pass appends at `used`. A successful call that leaves no input ends the loop, and in
  // strict mode the first bad byte does too.
  while (result == Decoded::Ok) {
    char* outAt = out.data() + used;
    size_t outLeft = out.size() - used;
    // A last call with no input flushes any state the converter holds.
    const size_t done = inLeft > 0 ? iconv(converter, &in, &inLeft, &outAt, &outLeft)
                                   : iconv(converter, nullptr, nullptr, &outAt, &outLeft);
    // This is recomputed from outLeft before any resize, so `used` counts what iconv wrote even
    // when it stopped partway.
    used = out.size() - outLeft;
    if (done != static_cast<size_t>(-1)) {
      if (inLeft == 0) break;
      continue;
    }
    // iconv has already moved `in` past what it converted, so the next pass resumes at the same
    // input position in the larger buffer.
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else if (!lenient) {
      result = Decoded::InvalidBytes;
    } else {
      // EILSEQ: skip one byte; EINVAL: the input ends inside a character.
      if (out.size() - used < 3) out.resize(out.size() * 2);
      std::memcpy(out.data() + used, kReplacement, 3);
      used += 3;
      if (errno == EINVAL) {
        inLeft = 0;
      } else {
        ++in;
        --inLeft;
      }
    }
  }
  iconv_close(converter);
  // `text` is written only on success, so a failed call leaves the caller's value as it was.
  if (result == Decoded::Ok) text = QString::fromUtf8(out.data(), static_cast<qsizetype>(used));
  return result;
}

// Strips one pair of matching quotes and trims again, so " 'utf-8 ' " gives "utf-8". A lone or
// mismatched quote stays.
QByteArray Unquoted(QByteArray value) {
  value = value.trimmed();
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.mid(1, value.size() - 2).trimmed();
  return value;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Reads the attributes of the tag starting at `at` (just after "<meta") up to its ">".
QList<std::pair<QByteArray, QByteArray>> TagAttributes(const QByteArray& page, qsizetype at) {
  QList<std::pair<QByteArray, QByteArray>> attributes;
  const qsizetype size = page.size();
  // Each pass reads one name and an optional value. A quoted value runs to its matching quote and
  // may hold '>', so only a '>' outside values ends the tag. An unclosed quote takes the rest of
  // the page.
  while (at < size && page[at] != '>') {
    while (at < size && (IsSpace(page[at]) || page[at] == '/')) ++at;
    const qsizetype nameStart = at;
    while (at < size && !IsSpace(page[at]) && page[at] != '=' && page[at] != '>' && page[at] != '/')
      ++at;
    QByteArray name = page.mid(nameStart, at - nameStart).toLower();
    while (at < size && IsSpace(page[at])) ++at;
    QByteArray value;
    if (at < size && page[at] == '=') {
      ++at;
      while (at < size && IsSpace(page[at])) ++at;
      if (at < size && (page[at] == '"' || page[at] == '\'')) {
        const char quote = page[at];
        const qsizetype end = page.indexOf(quote, at + 1);
        const qsizetype stop = end < 0 ? size : end;
        value = page.mid(at + 1, stop - at - 1);
        at = end < 0 ? size : end + 1;
      } else {
        const qsizetype valueStart = at;
        while (at < size && !IsSpace(page[at]) && page[at] != '>') ++at;
        value = page.mid(valueStart, at - valueStart);
      }
    }
    // A value with no name (="x") is read and then dropped rather than listed.
    if (name.isEmpty()) {
      if (at < size && page[at] != '>') ++at;  // a stray character
      continue;
    }
    attributes.append({name, value});
  }
  return attributes;
}

}  // namespace

std::optional<QString> TextDecoding::CharsetFromContentType(const QByteArray& contentType) {
  const QList<QByteArray> parts = contentType.split(';');
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const qsizetype equals = parts[i].indexOf('=');
    if (equals < 0) continue;
    if (parts[i].left(equals).trimmed().compare("charset", Qt::CaseInsensitive) == 0)
      return QString::fromLatin1(Unquoted(parts[i].mid(equals + 1)));
  }
  return std::nullopt;
}

bool TextDecoding::IsHtml(const QByteArray& contentType) {
  const QByteArray mediaType = contentType.split(';').front().trimmed().toLower();
  return mediaType == "text/html" || mediaType == "application/xhtml+xml";
}

std::optional<QString> TextDecoding::CharsetFromHtml(const QByteArray& page) {
  // Every '<' is tried, so a meta tag inside a comment or script counts too.
  for (qsizetype at = 0; (at = page.indexOf("<", at)) >= 0;) {
    ++at;
    // The size test runs before page[at + 4] is read, so a page that ends right after "<meta" is
    // not indexed past its end. "<metadata" fails the blank-or-slash test.
    if (page.mid(at, 4).compare("meta", Qt::CaseInsensitive) != 0 || page.size() <= at + 4 ||
        !(IsSpace(page[at + 4]) || page[at + 4] == '/'))
      continue;
    bool contentTypeEquiv = false;
    QByteArray content;
    // A non-empty charset attribute wins at once. Otherwise http-equiv and content are gathered
    // from the whole tag, in either order, and used after it.
    for (const auto& [name, value] : TagAttributes(page, at + 4)) {
      if (name == "charset" && !value.trimmed().isEmpty())
        return QString::fromLatin1(Unquoted(value));
      if (name == "http-equiv") contentTypeEquiv = value.trimmed().toLower() == "content-type";
      if (name == "content") content = value;
    }
    // An empty or missing charset in content moves the scan on to the next tag.
    if (contentTypeEquiv)
      if (auto charset = CharsetFromContentType(content); charset && !charset->isEmpty())
        return charset;
  }
  return std::nullopt;
}

QString TextDecoding::DecodeLenient(const QByteArray& bytes, const QString& charset) {
  QString text;
  // In lenient mode Convert fails only on the charset, so Latin-1 is the fallback for an empty or
  // unknown name, one character per byte.
  if (Convert(bytes, charset, true, text) == Decoded::Ok) return text;
  return QString::fromLatin1(bytes);
}

QString TextDecoding::DecodeStrict(const QByteArray& bytes, const QString& charset) {
  QString text;
  switch (Convert(bytes, charset, false, text)) {
    case Decoded::Ok:
      return text;
    case Decoded::UnknownCharset:
      throw Failure(QStringLiteral("Invalid encoding name"));
    case Decoded::InvalidBytes:
      break;
  }
  throw Failure(QStringLiteral(
      "No mapping for the Unicode character exists in the target multi-byte code page"));
}

}  // namespace platform
