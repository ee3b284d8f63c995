// The program's life around the main window: show it, run the message loop,
// and end without waiting for abandoned workers.
#include "uMainDNS/uMainDNS_Program.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "platform/SingleInstance.h"
#include "platform/Synchronize.h"
#include "platform/WorkerThread.h"
#include "uMainDNS/uMainDNS_Strings.h"
#include "widgets/ErrorBox.h"

int RunMainWindow(TForm1Settings settings, const std::function<void(TForm1&)>& onShown) {
  // Hidden to the tray is still running: closing the editor dialog or a
  // message box must not end the program, only closing the main window.
  QApplication::setQuitOnLastWindowClosed(false);
  int rc = 0;
  {
    TForm1 form(std::move(settings));
    QObject::connect(&form, &TForm1::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    form.ShowCentred();
    if (onShown) onShown(form);
    rc = QApplication::exec();
    // From here on no worker delivers anything: the window is going away.
    platform::BeginShutdown();
  }
  ClearProgramStrings();
  return rc;
}

int RunMainWindowOnce(TForm1Settings settings, const std::function<void(TForm1&)>& onShown) {
  platform::SingleInstance instance(QStringLiteral("Ardelio"));
  const platform::SingleInstance::Claim claim = instance.TryClaim();
  if (!instance.Note().isEmpty())
    std::fprintf(stderr, "Ardelio: %s\n", qPrintable(instance.Note()));
  // A second start never runs a second watch.
  if (claim == platform::SingleInstance::Claim::AlreadyRunning) return 0;
  return RunMainWindow(std::move(settings), [&](TForm1& form) {
    // Brought forward as a click on the tray icon brings it.
    instance.Listen([&form] { form.RunHandler([&form] { form.TrayIcon1Click(form.TrayIcon1); }); });
    if (onShown) onShown(form);
  });
}

int EndProgram(int rc) {
  // Lookups may still hang on a dead service. They are abandoned: end the
  // process now rather than run exit handlers under their feet.
  if (platform::WorkerThread::LiveCount() > 0) {
    std::fflush(nullptr);
    std::_Exit(rc);
  }
  return rc;
}
