// Program start: one application, one main window, the message loop; a second
// start in the same session brings the running window forward instead.
#include <QApplication>
#include <curl/curl.h>

#include "platform/Resources.h"
#include "uMainDNS/uMainDNS.h"

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ardelio"));
  QApplication::setApplicationVersion(QStringLiteral(ARDELIO_VERSION));
  platform::InitResources();
  return EndProgram(RunMainWindowOnce());
}
