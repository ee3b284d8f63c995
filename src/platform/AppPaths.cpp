#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

QString WithSeparator(QString folder) {
  if (!folder.endsWith(QDir::separator()) && !folder.endsWith(u'/')) folder += u'/';
  return folder;
}

// Whether a user other than `self` belongs to the group `gid`: as a listed
// member or by their own primary group. A group that cannot be looked up may
// have anybody in it. (Called on the UI thread only; the entries are copied
// before the next call overwrites them.)
bool GroupHasOthers(gid_t gid, uid_t self) {
  const passwd* own = ::getpwuid(self);
  const QByteArray selfName = own != nullptr ? QByteArray(own->pw_name) : QByteArray();
  const group* entry = ::getgrgid(gid);
  if (entry == nullptr) return true;
  for (char** member = entry->gr_mem; *member != nullptr; ++member)
    if (selfName.isEmpty() || selfName != *member) return true;
  bool others = false;
  ::setpwent();
  while (const passwd* user = ::getpwent()) {
    if (user->pw_gid == gid && user->pw_uid != self) {
      others = true;
      break;
    }
  }
  ::endpwent();
  return others;
}

// Whether a folder is the user's alone: theirs, and writable by nobody else.
bool OwnUnsharedFolder(const struct stat& st, uid_t self) {
  if (st.st_uid != self || (st.st_mode & S_IWOTH) != 0) return false;
  return (st.st_mode & S_IWGRP) == 0 || !GroupHasOthers(st.st_gid, self);
}

QString HomeFolder() {
  const QString home = qEnvironmentVariable("HOME");
  if (!home.isEmpty()) return home;
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr ? QFile::decodeName(entry->pw_dir) : QDir::rootPath();
}

// $<variable>/Ardelio/, or ~/<fallback>/Ardelio/. A relative value is
// invalid by the XDG rules and is ignored.
QString XdgFolder(const char* variable, const QString& fallback) {
  QString base = qEnvironmentVariable(variable);
  if (!QDir::isAbsolutePath(base)) base = WithSeparator(HomeFolder()) + fallback;
  return WithSeparator(base) + QStringLiteral("Ardelio/");
}

}  // namespace

QString ExecutableFolder() { return WithSeparator(QCoreApplication::applicationDirPath()); }

QString UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")); }

QString UserStateFolder() { return XdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")); }

QString ChooseConfigFolder(const QString& exeFolder, const QString& userFolder) {
  const QByteArray folder = QFile::encodeName(exeFolder);
  const QByteArray file = QFile::encodeName(exeFolder + QStringLiteral("dns.ini"));
  const uid_t self = ::geteuid();
  struct stat st {};
  if (::stat(folder.constData(), &st) != 0 || !OwnUnsharedFolder(st, self)) return userFolder;
  // Another user's dns.ini is never read; the user's own is kept.
  if (::lstat(file.constData(), &st) == 0) return st.st_uid == self ? exeFolder : userFolder;
  // Making a file needs both the right to write and to enter the folder.
  if (::access(folder.constData(), W_OK | X_OK) == 0) return exeFolder;
  return userFolder;
}

QString ConfigFolder() { return ChooseConfigFolder(ExecutableFolder(), UserConfigFolder()); }

bool MakePrivateFolder(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  QString path;
  for (const QString& part : clean.split(u'/')) {
    path += part;
    if (!path.isEmpty()) {
      const QByteArray native = QFile::encodeName(path);
      // An existing folder may still refuse mkdir (read-only, not ours).
      if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST && !QFileInfo(path).isDir())
        return false;
    }
    path += u'/';
  }
  return QFileInfo(clean).isDir();
}

}  // namespace platform
