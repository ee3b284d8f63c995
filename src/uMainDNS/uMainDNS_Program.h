#pragma once

#include <functional>

#include "uMainDNS/uMainDNS.h"
#include "uMainDNS/uMainDNS_Settings.h"

// Shows the main window and runs the message loop until it is closed; then no
// worker delivers anything more. `onShown` runs once the window is shown.
int RunMainWindow(TForm1Settings settings = TForm1Settings(),
                  const std::function<void(TForm1&)>& onShown = {});

// RunMainWindow() unless the program already runs for this user on this
// display: that instance is then brought forward and this start ends at once.
int RunMainWindowOnce(TForm1Settings settings = TForm1Settings(),
                      const std::function<void(TForm1&)>& onShown = {});

// Ends the program with `rc`; with workers still alive the process ends at
// once, without exit handlers.
int EndProgram(int rc);
