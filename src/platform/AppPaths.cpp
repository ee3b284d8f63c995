#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

QString WithSeparator(QString folder) {
  if (!folder.endsWith(QDir::separator()) && !folder.endsWith(u'/')) folder += u'/';
  return folder;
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
  struct stat st {};
  if (::lstat(file.constData(), &st) == 0) return exeFolder;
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
