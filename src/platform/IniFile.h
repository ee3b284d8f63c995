#pragma once

#include <QString>

namespace platform {

// One INI file, read and written by the classic profile rules: names match
// without regard to case, values are trimmed and lose one pair of enclosing
// quotes, at most 2047 characters are read, and a write changes only the one
// entry's value and leaves every other byte of the file as it was.
class IniFile {
 public:
  // Touches nothing on disk.
  explicit IniFile(QString path);

  // A missing or unreadable file, another user's file, a missing section or
  // entry reads as `defaultValue`.
  QString ReadString(const QString& section, const QString& ident,
                     const QString& defaultValue) const;

  // Creates the file, section or entry when absent. Another user's file that
  // the user may write is replaced by a file of the user's, mode 0600, that
  // holds this one entry. Throws platform::Failure "Unable to write to <path>"
  // when the write is refused.
  void WriteString(const QString& section, const QString& ident, const QString& value);

  const QString& Path() const { return path_; }

 private:
  QString path_;
};

}  // namespace platform
