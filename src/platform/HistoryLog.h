#pragma once

#include <QDateTime>
#include <QString>

namespace platform {

// An append-only record of what the program did, one entry a line, each with
// the local date and time. Created with mode 0600 in a folder made 0700 (it
// names the user's address); at 1 MiB the file moves to "<name>.1" and a new
// one starts. A write that fails is dropped: the record never stops the work.
class HistoryLog {
 public:
  static constexpr qint64 kRotateAtBytes = 1024 * 1024;

  explicit HistoryLog(QString path);

  // Line breaks in `text` are written as \n and \r, so an entry stays one line.
  // Returns whether the entry was written.
  bool Append(const QString& text, const QDateTime& when = QDateTime::currentDateTime()) const;

  const QString& Path() const { return path_; }

 private:
  QString path_;
};

}  // namespace platform
