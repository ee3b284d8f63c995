#include "platform/IniText.h"

#include <QStringDecoder>

#include <cstring>

namespace platform::initext {
namespace {

enum class Encoding { Local8Bit, Utf8, Utf16Le, Utf16Be };

// The file as the units the scan works on: UTF-16 code units for a UTF-16
// file, one unit per byte otherwise. Both conversions are lossless, so what
// the edit does not touch is written back byte for byte, even where the bytes
// are not valid in the file's charset.
struct Units {
  Encoding encoding = Encoding::Local8Bit;
  QByteArray bom;
  QString text;
  QByteArray tail;  // the odd last byte of a UTF-16 file
};

bool Is16Bit(Encoding e) { return e == Encoding::Utf16Le || e == Encoding::Utf16Be; }

Units Split(QByteArrayView file) {
  Units u;
  const auto startsWith = [&](const char* mark) {
    const auto n = qsizetype(std::strlen(mark));
    return file.size() >= n && std::memcmp(file.data(), mark, size_t(n)) == 0;
  };
  if (startsWith("\xEF\xBB\xBF")) {
    u.encoding = Encoding::Utf8;
  } else if (startsWith("\xFF\xFE")) {
    u.encoding = Encoding::Utf16Le;
  } else if (startsWith("\xFE\xFF")) {
    u.encoding = Encoding::Utf16Be;
  }
  u.bom = file.first(u.encoding == Encoding::Utf8 ? 3 : Is16Bit(u.encoding) ? 2 : 0).toByteArray();
  const QByteArrayView body = file.sliced(u.bom.size());
  if (!Is16Bit(u.encoding)) {
    u.text = QString::fromLatin1(body);
    return u;
  }
  const bool little = u.encoding == Encoding::Utf16Le;
  const qsizetype count = body.size() / 2;
  u.text.resize(count);
  for (qsizetype i = 0; i < count; ++i) {
    const auto first = uchar(body[2 * i]);
    const auto second = uchar(body[2 * i + 1]);
    u.text[i] = QChar(little ? char16_t(first | second << 8) : char16_t(first << 8 | second));
  }
  u.tail = body.sliced(2 * count).toByteArray();
  return u;
}

QByteArray Join(const Units& u) {
  if (!Is16Bit(u.encoding)) return u.bom + u.text.toLatin1();
  QByteArray bytes = u.bom;
  bytes.reserve(u.bom.size() + 2 * u.text.size() + u.tail.size());
  const bool little = u.encoding == Encoding::Utf16Le;
  for (const QChar c : u.text) {
    const char low = char(c.unicode() & 0xFF);
    const char high = char(c.unicode() >> 8);
    bytes.append(little ? low : high).append(little ? high : low);
  }
  return bytes + u.tail;
}

QString Decode(Encoding e, QStringView units) {
  if (Is16Bit(e)) return units.toString();
  // A U+FEFF at the start of a name or value is part of it: the byte-order
  // mark, if any, was taken off the file as a whole.
  QStringDecoder decoder(e == Encoding::Utf8 ? QStringDecoder::Utf8 : QStringDecoder::System,
                         QStringDecoder::Flag::ConvertInitialBom);
  return decoder.decode(units.toLatin1());
}

QString Encode(Encoding e, QStringView text) {
  switch (e) {
    case Encoding::Utf8:
      return QString::fromLatin1(text.toUtf8());
    case Encoding::Local8Bit:
      return QString::fromLatin1(text.toLocal8Bit());
    default:
      return text.toString();
  }
}

bool IsBlank(QChar c) {
  // CR and the DOS end-of-file mark ^Z turn up as stray blanks in old files.
  return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r' || c == QChar(0x1A);
}

QString LineEnding(const QString& text) {
  const qsizetype lf = text.indexOf(u'\n');
  if (lf > 0 && text[lf - 1] == u'\r') return QStringLiteral("\r\n");
  if (lf >= 0) return QStringLiteral("\n");
#ifdef Q_OS_WIN
  return QStringLiteral("\r\n");
#else
  return QStringLiteral("\n");
#endif
}

// What the scan found for one section and entry; positions index Units::text.
struct Location {
  bool section = false;
  qsizetype afterSection = 0;  // after the last non-blank line of the section
  bool entry = false;
  qsizetype valueBegin = 0;  // the value, trimmed of blanks
  qsizetype valueEnd = 0;
};

Location Locate(const Units& u, QStringView section, QStringView ident) {
  const QStringView text = u.text;
  Location found;
  for (qsizetype pos = 0; pos < text.size();) {
    const qsizetype lf = text.indexOf(u'\n', pos);
    const qsizetype next = lf < 0 ? text.size() : lf + 1;
    qsizetype begin = pos;
    qsizetype end = lf < 0 ? text.size() : lf;
    pos = next;
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    if (begin == end) continue;
    const QStringView line = text.sliced(begin, end - begin);

    const qsizetype close = line.lastIndexOf(u']');
    if (line.front() == u'[' && close > 0) {
      if (found.section) return found;  // only the first matching section counts
      if (Decode(u.encoding, line.sliced(1, close - 1)).compare(section, Qt::CaseInsensitive) ==
          0) {
        found.section = true;
        found.afterSection = next;
      }
      continue;
    }
    if (!found.section) continue;
    found.afterSection = next;

    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;
    qsizetype nameEnd = equals;
    while (nameEnd > 0 && IsBlank(line[nameEnd - 1])) --nameEnd;
    if (Decode(u.encoding, line.first(nameEnd)).compare(ident, Qt::CaseInsensitive) != 0) continue;
    found.entry = true;
    found.valueBegin = begin + equals + 1;
    found.valueEnd = end;
    while (found.valueBegin < found.valueEnd && IsBlank(text[found.valueBegin])) ++found.valueBegin;
    return found;
  }
  return found;
}

}  // namespace

std::optional<QString> ReadValue(QByteArrayView file, QStringView section, QStringView ident) {
  const Units u = Split(file);
  const Location found = Locate(u, section, ident);
  if (!found.entry) return std::nullopt;
  QString value = Decode(
      u.encoding, QStringView(u.text).sliced(found.valueBegin, found.valueEnd - found.valueBegin));
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
      value.back() == value.front()) {
    value = value.sliced(1, value.size() - 2);
  }
  if (value.size() > kMaxValueLength) {
    value.truncate(kMaxValueLength);
    if (value.back().isHighSurrogate()) value.chop(1);  // never half a character
  }
  return value;
}

QByteArray WriteValue(QByteArrayView file, QStringView section, QStringView ident,
                      QStringView value) {
  Units u = Split(file);
  const Location found = Locate(u, section, ident);
  if (found.entry) {
    u.text.replace(found.valueBegin, found.valueEnd - found.valueBegin, Encode(u.encoding, value));
    return Join(u);
  }
  const QString newline = LineEnding(u.text);
  const qsizetype at = found.section ? found.afterSection : u.text.size();
  QString lines;
  if (at > 0 && u.text[at - 1] != u'\n') lines += newline;
  if (!found.section) lines += Encode(u.encoding, u'[' + section.toString() + u']') + newline;
  lines += Encode(u.encoding, ident.toString() + u'=' + value.toString()) + newline;
  u.text.insert(at, lines);
  return Join(u);
}

}  // namespace platform::initext
