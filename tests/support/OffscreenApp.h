#pragma once

#include <QApplication>

namespace testsupport {

// The start that every test program and helper shares: Qt's offscreen
// platform, libcurl set up, one QApplication named as the program's, and the
// program's resources.
class OffscreenApp {
 public:
  OffscreenApp(int& argc, char** argv);

 private:
  QApplication app_;
};

}  // namespace testsupport
