#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// Turns the bytes of an answer's body into text through a charset (iconv).
class TextDecoding {
 public:
  // The charset parameter of a Content-Type value, unquoted (possibly empty);
  // nothing when the value has no charset parameter.
  static std::optional<QString> CharsetFromContentType(const QByteArray& contentType);
  // Whether a Content-Type value names an HTML page.
  static bool IsHtml(const QByteArray& contentType);
  // The charset an HTML page declares in <meta charset=...> or in
  // <meta http-equiv="Content-Type" content="...; charset=...">.
  static std::optional<QString> CharsetFromHtml(const QByteArray& page);

  // Never fails: an empty or unknown charset gives ISO-8859-1, and bytes not
  // valid in the charset become U+FFFD.
  static QString DecodeLenient(const QByteArray& bytes, const QString& charset);
  // Throws Failure "Invalid encoding name" for a charset the system does not
  // know, and "No mapping for the Unicode character exists in the target
  // multi-byte code page" for bytes not valid in it.
  static QString DecodeStrict(const QByteArray& bytes, const QString& charset);
};

}  // namespace platform
