// The program's start, one instance per session, with a window that reports
// its state: once the start-up tick has hidden it to the tray, prints a line
// at every change, "window shown|hidden tray shown|hidden".
//   instance_helper CONFIG_FOLDER/
#include <QTimer>

#include <cstdio>

#include "support/ClosedLoopbackPort.h"
#include "support/OffscreenApp.h"
#include "support/PrivateTray.h"
#include "support/WindowFixture.h"
#include "uMainDNS/uMainDNS.h"
#include "uMainDNS/uMainDNS_Program.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CONFIG_FOLDER/\n", argv[0]);
    return 2;
  }
  testsupport::OffscreenApp app(argc, argv);

  testsupport::ClosedLoopbackPort closed;
  TForm1Settings settings;
  settings.ConfigFolder = QString::fromLocal8Bit(argv[1]);
  settings.IpEcho.Url = closed.Url();
  testsupport::PrivateTray tray;
  if (!tray.Ready()) return 2;
  settings.NotificationArea = tray.Area();
  return EndProgram(RunMainWindowOnce(settings, [](TForm1& form) {
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [&form, last = QByteArray()]() mutable {
      if (form.Timer1->isActive()) return;
      const QByteArray now = QByteArray("window ") + (form.isVisible() ? "shown" : "hidden") +
                             " tray " + (form.TrayIcon1->Visible() ? "shown" : "hidden");
      if (now == last) return;
      last = now;
      std::printf("%s\n", now.constData());
      std::fflush(stdout);
    });
    poll->start(10);
  }));
}
