#include <gtest/gtest.h>

#include <optional>

#include "platform/Failure.h"
#include "platform/TextDecoding.h"
#include "support/QtPrinters.h"

using platform::TextDecoding;

namespace {

QString Strict(const QByteArray& bytes, const QString& charset) {
  try {
    return TextDecoding::DecodeStrict(bytes, charset);
  } catch (const platform::Failure& failure) {
    return QStringLiteral("failure: ") + failure.Message();
  }
}

const QString kNoMapping = QStringLiteral(
    "failure: No mapping for the Unicode character exists in the target multi-byte code page");
const QString kInvalidName = QStringLiteral("failure: Invalid encoding name");

}  // namespace

TEST(TextDecoding, CharsetParameterOfContentType) {
  const struct {
    QByteArray ContentType;
    std::optional<QString> Charset;
  } cases[] = {
      {"text/html; charset=UTF-8", QStringLiteral("UTF-8")},
      {"text/plain;charset=\"iso-8859-2\"", QStringLiteral("iso-8859-2")},
      {"text/plain; format=flowed; Charset = koi8-r ", QStringLiteral("koi8-r")},
      {"text/plain; charset=", QString()},
      {"text/plain", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextDecoding::CharsetFromContentType(c.ContentType), c.Charset)
        << c.ContentType.constData();
}

TEST(TextDecoding, CharsetDeclaredInsideAnHtmlPage) {
  const struct {
    QByteArray Page;
    std::optional<QString> Charset;
  } cases[] = {
      {"<html><head><meta charset=\"windows-1252\"></head>", QStringLiteral("windows-1252")},
      {"<HTML><META CHARSET=koi8-r><body>", QStringLiteral("koi8-r")},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-2\">",
       QStringLiteral("ISO-8859-2")},
      {"<meta content='text/html; charset=utf-8' http-equiv='content-type'>",
       QStringLiteral("utf-8")},
      {"<meta name=\"viewport\" content=\"width=device-width\"><meta charset=utf-8>",
       QStringLiteral("utf-8")},
      {"<meta content=\"text/html; charset=ISO-8859-2\">", std::nullopt},  // no http-equiv
      {"<metadata charset=\"koi8-r\">", std::nullopt},
      {"<html><body>charset=utf-8</body></html>", std::nullopt},
      {"<meta charset=", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextDecoding::CharsetFromHtml(c.Page), c.Charset) << c.Page.constData();
}

TEST(TextDecoding, HtmlMediaTypes) {
  EXPECT_TRUE(TextDecoding::IsHtml("text/html"));
  EXPECT_TRUE(TextDecoding::IsHtml("Text/HTML; charset=x"));
  EXPECT_TRUE(TextDecoding::IsHtml("application/xhtml+xml"));
  EXPECT_FALSE(TextDecoding::IsHtml("text/plain"));
  EXPECT_FALSE(TextDecoding::IsHtml(""));
}

TEST(TextDecoding, LenientFallsBackToLatin1AndReplacesBadBytes) {
  const struct {
    QByteArray Bytes;
    QString Charset;
    QString Text;
  } cases[] = {
      {"caf\xE9", QString(), QStringLiteral("café")},
      {"caf\xE9", QStringLiteral("x-no-such-charset"), QStringLiteral("café")},
      {"caf\xE9", QStringLiteral("latin1//TRANSLIT"), QStringLiteral("café")},
      {"caf\xC3\xA9", QStringLiteral("utf-8"), QStringLiteral("café")},
      {"\x80 5", QStringLiteral("windows-1252"), QStringLiteral("€ 5")},
      {"a\xFF"
       "b",
       QStringLiteral("UTF-8"), QStringLiteral("a\uFFFDb")},
      {"ab\xC3", QStringLiteral("UTF-8"), QStringLiteral("ab\uFFFD")},
      {"", QStringLiteral("UTF-8"), QString()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextDecoding::DecodeLenient(c.Bytes, c.Charset), c.Text)
        << c.Bytes.toHex().constData();
}

TEST(TextDecoding, StrictRejectsBadBytesAndUnknownNames) {
  const struct {
    QByteArray Bytes;
    QString Charset;
    QString Result;
  } cases[] = {
      {"ipv4: 198.51.100.8 \xE2\x9C\x93", QStringLiteral("UTF-8"),
       QStringLiteral("ipv4: 198.51.100.8 ✓")},
      {"\xB1\xE6", QStringLiteral("ISO-8859-2"), QStringLiteral("ąć")},
      {"\xC2\xCC\xC9", QStringLiteral("koi8-r"), QStringLiteral("бли")},
      {"", QStringLiteral("utf-8"), QString()},
      {"ok \xFF", QStringLiteral("UTF-8"), kNoMapping},
      {"ok \xC3", QStringLiteral("UTF-8"), kNoMapping},       // ends inside a character
      {"\xED\xA0\x80", QStringLiteral("UTF-8"), kNoMapping},  // a lone surrogate
      {"\x81", QStringLiteral("windows-1252"), kNoMapping},   // unassigned there
      {"text", QStringLiteral("x-no-such-charset"), kInvalidName},
      {"text", QString(), kInvalidName},
      {"text", QStringLiteral("UTF-8//TRANSLIT"), kInvalidName},
      {"text", QStringLiteral("../../tmp/x"), kInvalidName},
      {"text", QStringLiteral("utf 8"), kInvalidName},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Strict(c.Bytes, c.Charset), c.Result) << c.Charset.toStdString();
}
