// Input: section NUL ident NUL value NUL file-bytes.
//
// Checks that a read never fails, that a write changes no more of the file
// than the value or the lines it adds, and that a plain value written is the
// value read back.
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdlib>

#include "FuzzInput.h"
#include "platform/IniText.h"

namespace {

// Names and values that the file can hold and give back unchanged: without
// blanks at their ends or control characters, and in ASCII unless the file is
// in a charset that holds all of Unicode.
bool IsPlain(const QString& s, bool unicode, const char* forbidden) {
  if (s.isEmpty() || s.front() == u' ' || s.back() == u' ') return false;
  for (QChar c : s) {
    if (c.unicode() < 0x21 && c != u' ') return false;
    if (c.unicode() == 0x7F) return false;
    if (c.unicode() > 0x7E && !unicode) return false;
    for (const char* f = forbidden; *f; ++f)
      if (c == QLatin1Char(*f)) return false;
  }
  return true;
}

// The bytes a write took out and the bytes it put in: everything before and
// after them is the same in both files.
struct Change {
  QByteArray removed;
  QByteArray added;
};

Change Diff(const QByteArray& before, const QByteArray& after) {
  const qsizetype shorter = std::min(before.size(), after.size());
  qsizetype prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  qsizetype suffix = 0;
  while (suffix < shorter - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  return {before.sliced(prefix, before.size() - prefix - suffix),
          after.sliced(prefix, after.size() - prefix - suffix)};
}

bool IsUtf16(const QByteArray& file) {
  return file.startsWith("\xFF\xFE") || file.startsWith("\xFE\xFF");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const QString section = QString::fromUtf8(in.Field());
  const QString ident = QString::fromUtf8(in.Field());
  const QString value = QString::fromUtf8(in.Field());
  const QByteArray file = in.Rest();

  (void)platform::initext::ReadValue(file, section, ident);
  const QByteArray written = platform::initext::WriteValue(file, section, ident, value);

  // A write replaces an old value within its line, or inserts whole lines; it
  // never takes out a line ending or puts in more than the new lines.
  const Change change = Diff(file, written);
  if (!IsUtf16(file) && change.removed.contains('\n')) std::abort();
  const qsizetype newLines = section.size() + ident.size() + value.size() + 8;
  if (change.added.size() > 4 * newLines) std::abort();

  // Quotes, "=" and "]" have meanings of their own in names and values.
  // A file without a byte-order mark is in the locale's charset, UTF-8 on
  // most systems today.
  static const bool localIsUtf8 = QString::fromLocal8Bit("\xC3\xA9") == QStringView(u"\u00E9");
  const bool unicode = localIsUtf8 || IsUtf16(file) || file.startsWith("\xEF\xBB\xBF");
  if (IsPlain(section, unicode, "[]") && IsPlain(ident, unicode, "=[") &&
      IsPlain(value, unicode, "\"'")) {
    const auto back = platform::initext::ReadValue(written, section, ident);
    if (!back || *back != value.left(platform::initext::kMaxValueLength)) std::abort();
  }
  return 0;
}
