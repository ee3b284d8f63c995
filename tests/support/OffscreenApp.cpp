#include "support/OffscreenApp.h"

#include <curl/curl.h>

#include "platform/Resources.h"

namespace testsupport {
namespace {
// Runs before the application is made, which reads the platform's name.
int& Prepared(int& argc) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  return argc;
}
}  // namespace

OffscreenApp::OffscreenApp(int& argc, char** argv) : app_(Prepared(argc), argv) {
  QApplication::setApplicationName(QStringLiteral("Ardelio"));
  platform::InitResources();
}

}  // namespace testsupport
