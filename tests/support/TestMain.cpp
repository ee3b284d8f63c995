// Test main: every test program runs headless on Qt's offscreen platform with
// one QApplication, as the program itself has one.
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/CurlGlobal.h"
#include "platform/Resources.h"
#include "support/ScopedEnvironment.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  for (const char* name : testsupport::kProxyVariables) qunsetenv(name);
  platform::StartCurl();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ardelio"));
  platform::InitResources();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
