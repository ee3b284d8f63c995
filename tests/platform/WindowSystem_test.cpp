// Which window system the program asks Qt for.
#include <gtest/gtest.h>

#include "platform/WindowSystem.h"

namespace {

struct SessionCase {
  const char* name;
  const char* qtQpaPlatform;
  const char* waylandDisplay;
  const char* display;
  const char* chosen;  // "": Qt's own choice
};

TEST(WindowSystem, XWaylandWhereThereIsOneAndTheUsersChoiceWins) {
  const SessionCase table[] = {
      {"Wayland with XWayland", "", "wayland-1", ":0", "xcb"},
      {"Wayland alone", "", "wayland-1", "", ""},
      {"X11 alone", "", "", ":0", ""},
      {"nothing", "", "", "", ""},
      {"user asks for Wayland", "wayland", "wayland-1", ":0", ""},
      {"user asks for X11 on plain X", "xcb", "", ":0", ""},
      {"user asks for offscreen", "offscreen", "wayland-1", ":0", ""},
  };
  for (const SessionCase& row : table)
    EXPECT_EQ(platform::PreferredWindowSystem(row.qtQpaPlatform, row.waylandDisplay, row.display),
              QByteArray(row.chosen))
        << row.name;
}

}  // namespace
