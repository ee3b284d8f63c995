#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/IniText.h"

namespace platform {
namespace {

// The whole file, or nullopt when there is no regular file of the user's to
// read: another user's file may have been planted to hand us its settings.
std::optional<QByteArray> ReadAll(const QString& path) {
  if (!QFileInfo(path).isFile()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  struct stat st {};
  if (::fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return std::nullopt;
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

bool WriteAllAndSync(int fd, const QByteArray& bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return ::fsync(fd) == 0;
}

bool WriteInPlace(const QByteArray& target, const QByteArray& bytes) {
  const int fd = ::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteAllAndSync(fd, bytes);
  return ::close(fd) == 0 && written;
}

// Replaces `target` by a file holding `bytes` in one step: the content goes to
// a temporary file in the same folder, reaches the disk and is then renamed
// over the target, so a crash or a full disk never leaves half a file. The
// temporary file is created with mode 0600, which a new file keeps (it may
// hold credentials); `own`, the user's file being replaced, hands on its group
// and permission bits. Another user's file hands on nothing: its bits could
// let that user read what is written.
bool ReplaceAtomically(const QString& target, const QByteArray& bytes, const struct stat* own) {
  const QByteArray targetPath = QFile::encodeName(target);
  const QFileInfo info(target);
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                           info.fileName() + QStringLiteral(".XXXXXX"));

  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    // A folder closed to new files may still hold a file that may be written:
    // the write is then done in place rather than refused.
    return own && (errno == EACCES || errno == EPERM) && WriteInPlace(targetPath, bytes);
  }
  bool ok = WriteAllAndSync(fd, bytes);
  if (ok && own) {
    if (::fchown(fd, own->st_uid, own->st_gid) != 0) {
      // A group the user is no member of: the file gets the user's.
    }
    ok = ::fchmod(fd, own->st_mode & 07777) == 0;
  }
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.constData(), targetPath.constData()) == 0;
  if (!ok) {
    ::unlink(temporary.constData());
    return false;
  }
  const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);  // makes the rename itself durable
    ::close(folderFd);
  }
  return true;
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QString IniFile::ReadString(const QString& section, const QString& ident,
                            const QString& defaultValue) const {
  const std::optional<QByteArray> bytes = ReadAll(path_);
  if (!bytes) return defaultValue;
  return initext::ReadValue(*bytes, section, ident).value_or(defaultValue);
}

void IniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
  const Failure refused(QStringLiteral("Unable to write to ") + path_);

  // Through a symbolic link the file it points at is replaced, not the link.
  const QString canonical = QFileInfo(path_).canonicalFilePath();
  const QString target = canonical.isEmpty() ? path_ : canonical;
  const QByteArray targetPath = QFile::encodeName(target);

  struct stat existing {};
  const bool exists = ::stat(targetPath.constData(), &existing) == 0;
  if (!exists && errno != ENOENT) throw refused;
  if (exists) {
    if (!S_ISREG(existing.st_mode)) throw refused;
    // A file without any write permission is read-only, also for root: the
    // replacement must not bypass what a direct write would be refused.
    if ((existing.st_mode & 0222) == 0 || ::access(targetPath.constData(), W_OK) != 0)
      throw refused;
  }

  // Another user's file is never read: what replaces it holds the one entry.
  const bool own = exists && existing.st_uid == ::geteuid();
  QByteArray old;
  if (own) {
    // Unreadable content must not be replaced by a file holding one entry.
    const std::optional<QByteArray> bytes = ReadAll(target);
    if (!bytes) throw refused;
    old = *bytes;
  }
  const QByteArray updated = initext::WriteValue(old, section, ident, value);
  if (!ReplaceAtomically(target, updated, own ? &existing : nullptr)) throw refused;
}

}  // namespace platform
