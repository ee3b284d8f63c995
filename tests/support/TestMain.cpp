// Test main: every test program runs headless on Qt's offscreen platform with
// one QApplication, as the program itself has one.
#include <gtest/gtest.h>

#include "support/OffscreenApp.h"

int main(int argc, char** argv) {
  testsupport::OffscreenApp app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
