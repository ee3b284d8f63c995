// Program start: one application, one main window, the message loop.
#include <QApplication>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Resources.h"
#include "platform/Synchronize.h"
#include "platform/WorkerThread.h"
#include "uMainDNS/uMainDNS.h"

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ardelio"));
  QApplication::setApplicationVersion(QStringLiteral(ARDELIO_VERSION));
  // Hidden to the tray is still running: closing the editor dialog or a
  // message box must not end the program, only closing the main window.
  QApplication::setQuitOnLastWindowClosed(false);
  platform::InitResources();

  int rc = 0;
  {
    TForm1 form;
    QObject::connect(&form, &TForm1::Closed, &app, &QCoreApplication::quit);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { platform::BeginShutdown(); });
    form.ShowCentred();
    rc = QApplication::exec();
    platform::BeginShutdown();
  }
  ClearProgramStrings();

  // Lookups may still hang on a dead service. They are abandoned: end the
  // process now instead of running exit handlers under their feet.
  if (platform::WorkerThread::LiveCount() > 0) {
    std::fflush(nullptr);
    std::_Exit(rc);
  }
  return rc;
}
