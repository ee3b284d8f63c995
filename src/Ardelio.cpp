// Program start: one application, one main window, the message loop; a second
// start in the same session brings the running window forward instead.
#include <QApplication>

#include <vector>

#include "platform/CurlGlobal.h"
#include "platform/WindowSystem.h"
#include "uMainDNS/uMainDNS.h"
#include "uMainDNS/uMainDNS_Program.h"
#include "widgets/Resources.h"

int main(int argc, char** argv) {
  platform::StartCurl();
  // The window system goes to Qt as an argument, not into the environment
  // that programs started from here (the editor of dns.ini) inherit.
  QByteArray platformOption("-platform");
  QByteArray windowSystem = platform::PreferredWindowSystem();
  std::vector<char*> args(argv, argv + argc);
  if (!windowSystem.isEmpty()) {
    args.push_back(platformOption.data());
    args.push_back(windowSystem.data());
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  QApplication app(count, args.data());
  QApplication::setApplicationName(QStringLiteral("Ardelio"));
  QApplication::setApplicationVersion(QStringLiteral(ARDELIO_VERSION));
  widgets::InitResources();
  return EndProgram(RunMainWindowOnce());
}
