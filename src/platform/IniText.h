#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// The INI rules on a file's bytes in memory, with no disk access, so that they
// can be tested and fuzzed on their own.
//
// The encoding comes from the byte-order mark: UTF-16 LE or BE, UTF-8, or, with
// no mark, the locale's 8-bit charset. Lines end at LF; a CR before it belongs
// to the line ending. A line "[name]" (up to its last "]") opens a section; a
// line "name=value" is an entry; anything else (comments, blank lines) is
// neither. Names match without regard to case; the first matching section and,
// in it, the first matching entry count.
namespace platform::initext {

// The longest value a read gives, in UTF-16 code units.
inline constexpr qsizetype kMaxValueLength = 2047;

// The value of entry `ident` in section `section`: the text after "=" trimmed of
// blanks, without one enclosing pair of quotes (' or "), cut to kMaxValueLength.
// nullopt when the section or the entry is missing.
std::optional<QString> ReadValue(QByteArrayView file, QStringView section, QStringView ident);

// `file` with the value of `ident` in `section` set to `value`, which is stored
// as given. An existing entry's value is replaced, a missing entry is added
// after the last non-blank line of its section and a missing section at the
// end. Every other byte stays as it was, the byte-order mark included; added
// lines take the file's own line ending. Empty `file` gives a new file in the
// locale's charset.
QByteArray WriteValue(QByteArrayView file, QStringView section, QStringView ident,
                      QStringView value);

}  // namespace platform::initext
