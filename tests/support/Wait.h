#pragma once

#include <functional>

#include "support/QtPrinters.h"

namespace testsupport {

// Processes UI events until `condition` holds or `timeoutMs` has passed;
// returns whether it held. Tests wait for conditions, never for fixed times.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// Threads of this process right now (the entries of /proc/self/task).
int ThreadCount();

}  // namespace testsupport
