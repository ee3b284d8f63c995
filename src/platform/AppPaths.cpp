#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {

QString ExecutableFolder() {
  QString folder = QCoreApplication::applicationDirPath();
  if (!folder.endsWith(QDir::separator()) && !folder.endsWith(u'/')) folder += u'/';
  return folder;
}

}  // namespace platform
