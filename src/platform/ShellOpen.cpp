/*
 * Turns a local path into a file URL and asks the desktop to open it.
 */
#include "platform/ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

void OpenWithDesktop(const QString& path) {
  (void)QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace platform
