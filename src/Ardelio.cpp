// Program start: one application, one main window, the message loop.
#include <QApplication>

#include "platform/CurlGlobal.h"
#include "platform/Resources.h"
#include "uMainDNS/uMainDNS.h"

int main(int argc, char** argv) {
  platform::StartCurl();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ardelio"));
  QApplication::setApplicationVersion(QStringLiteral(ARDELIO_VERSION));
  platform::InitResources();
  return EndProgram(RunMainWindow());
}
