// The window as the program makes it, with dns.ini wherever the program puts
// it: copied into a folder of the test's and run as an ordinary user, it says
// what happened, one "what value" line at a time, then ends by itself.
//   config_place_helper [--edit NEW-ADDRESS]
// Lines: "opened PATH" (handed to the desktop), "error TEXT" (error box),
// "ini PATH", "endereco VALUE", with --edit "editor SHOWN" and "message TEXT"
// after a click on "Editar DNS" and "Salvar", and at last "done".
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <memory>

#include "support/ClosedLoopbackPort.h"
#include "support/ModalResponder.h"
#include "support/Mouse.h"
#include "support/OffscreenApp.h"
#include "support/PrivateTray.h"
#include "support/Wait.h"
#include "support/WindowFixture.h"
#include "uMainDNS/uMainDNS.h"
#include "uMainDNS/uMainDNS_Program.h"
#include "uMainDNS/uMainDNS_Strings.h"
#include "widgets/ShellOpen.h"

namespace {
void Say(const char* what, const QString& value = QString()) {
  std::printf("%s %s\n", what, value.toUtf8().constData());
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  testsupport::OffscreenApp app(argc, argv);
  const QStringList args = QApplication::arguments().mid(1);

  widgets::SetDesktopOpener([](const QString& path) { Say("opened", path); });
  testsupport::ClosedLoopbackPort closed;
  TForm1Settings settings;  // no folder given: the program's own choice
  settings.IpEcho.Url = closed.Url();
  testsupport::PrivateTray tray;
  if (!tray.Ready()) return 2;
  settings.NotificationArea = tray.Area();
  TForm1 form(std::move(settings));
  form.ShowCentred();
  {
    testsupport::ModalResponder errorBox([](QWidget* box) {
      Say("error", testsupport::MessageBoxText(box));
      testsupport::PressOk(box);
    });
    // The real one-second start-up tick.
    if (!testsupport::WaitUntil(
            [&] { return !form.Timer1->isActive() && (errorBox.Answered() || !form.isVisible()); },
            30000))
      return 3;
  }
  Say("ini", form.IniPath());
  Say("endereco", Endereco_DNS);

  if (args.size() == 2 && args[0] == QLatin1String("--edit")) {
    form.TrayIcon1Click(form.TrayIcon1);
    std::unique_ptr<testsupport::ModalResponder> message;
    testsupport::ModalResponder editor([&](QWidget* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>();
      Say("editor", edit->text());
      edit->setText(args[1]);
      message = std::make_unique<testsupport::ModalResponder>([](QWidget* box) {
        Say("message", testsupport::MessageBoxText(box));
        testsupport::PressOk(box);
      });
      dialog->findChild<QPushButton*>()->click();
    });
    testsupport::Click(form.Panel5);
    if (!editor.Answered()) return 4;
  }
  Say("done");
  return EndProgram(0);
}
