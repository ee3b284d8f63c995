#pragma once

#include <functional>

namespace platform {

// Runs `proc` on the UI thread and makes the calling worker wait until it has
// run; while a request holds the UI thread (WaitResponsively), only after it.
// Called on the UI thread itself it runs `proc` at once. Returns false,
// without running anything, once the program has begun to end: workers still
// in flight are then let go and deliver nothing.
bool Synchronize(const std::function<void()>& proc);

// Marks the start of program end: pending and future hand-offs run nothing and
// every waiting worker is released. Safe to call more than once.
void BeginShutdown();

bool IsShuttingDown();

// Lets hand-offs run again after BeginShutdown (a test process runs many
// programs' lifetimes in a row).
void ResumeAfterShutdownForTesting();

}  // namespace platform
