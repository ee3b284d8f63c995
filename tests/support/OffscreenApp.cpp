#include "support/OffscreenApp.h"

#include "platform/CurlGlobal.h"
#include "support/ScopedEnv.h"
#include "widgets/Resources.h"

namespace testsupport {
namespace {
// Runs before the application is made, which reads the platform's name.
int& Prepared(int& argc) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  for (const char* name : kProxyVariables) qunsetenv(name);
  platform::StartCurl();
  return argc;
}
}  // namespace

OffscreenApp::OffscreenApp(int& argc, char** argv) : app_(Prepared(argc), argv) {
  QApplication::setApplicationName(QStringLiteral("Ardelio"));
  widgets::InitResources();
}

}  // namespace testsupport
