/*
 * Appends one timestamped line to a history file per call, opening and closing the file each time
 * so nothing is held between calls. Entry builds the line, Append rotates a full file, opens it
 * for appending with mode 0600 and hands the bytes to WriteAll.
 */
#include "platform/HistoryLog.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AppPaths.h"

namespace platform {
namespace {

QByteArray Entry(const QString& text, const QDateTime& when) {
  QString line = text;
  line.replace(u'\n', QLatin1String("\\n"));
  line.replace(u'\r', QLatin1String("\\r"));
  return (when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + line + u'\n').toUtf8();
}

// write may take fewer bytes than asked, so it loops; an interrupted call is retried, while an
// error or zero-byte write returns false and may leave part of a line behind.
bool WriteAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

HistoryLog::HistoryLog(QString path) : path_(std::move(path)) {}

bool HistoryLog::Append(const QString& text, const QDateTime& when) const {
  if (!MakePrivateFolder(QFileInfo(path_).absolutePath())) return false;
  const QByteArray native = QFile::encodeName(path_);
  struct stat st {};
  // rename replaces any earlier ".1", so one old file is kept; if the rename fails, the append
  // still goes to the current file.
  if (::stat(native.constData(), &st) == 0 && st.st_size >= kRotateAtBytes)
    ::rename(native.constData(), QFile::encodeName(path_ + QStringLiteral(".1")).constData());
  const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, Entry(text, when));
  // A write error may only be reported by close, so its result counts as well.
  return ::close(fd) == 0 && written;
}

}  // namespace platform
