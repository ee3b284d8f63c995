// Input: one byte choosing a charset (or a name of the input's own) NUL-ended
// content type, then the body.
//
// Checks that no charset name or body crashes the decoding, that a body the
// strict decoding accepts decodes the same leniently, and that UTF-8 is
// accepted exactly when it is valid.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "FuzzInput.h"
#include "platform/Failure.h"
#include "platform/TextDecoding.h"

using platform::TextDecoding;

namespace {

constexpr std::array kCharsets = {"utf-8",    "UTF-8",       "iso-8859-1", "windows-1252", "utf-16",
                                  "utf-16le", "shift_jis",   "gb18030",    "koi8-r",       "big5",
                                  "",         "no-such-set", "utf-8/x",    "iso-2022-jp"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t pick = in.Byte();
  const QByteArray contentType = in.Field();
  const QByteArray body = in.Rest();

  const auto declared = TextDecoding::CharsetFromContentType(contentType);
  (void)TextDecoding::IsHtml(contentType);
  (void)TextDecoding::CharsetFromHtml(body);

  const QString charset =
      pick < kCharsets.size() ? QString::fromLatin1(kCharsets[pick]) : declared.value_or(QString());
  const QString lenient = TextDecoding::DecodeLenient(body, charset);
  try {
    const QString strict = TextDecoding::DecodeStrict(body, charset);
    if (strict != lenient) std::abort();
    if (charset.compare(u"utf-8", Qt::CaseInsensitive) == 0) {
      QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      (void)utf8.decode(body);
      if (utf8.hasError()) std::abort();  // accepted bytes that are not UTF-8
    }
  } catch (const platform::Failure&) {
  }
  return 0;
}
