#pragma once

#include <functional>

namespace testsupport {

// For a test's other threads (a scripted server's steps): asks the UI thread
// to run `step` when its event loop next turns, and waits up to `timeoutMs`
// for it. False when the UI thread did not get to it in time; the step is
// then dropped, never run.
bool OnUiThread(const std::function<void()>& step, int timeoutMs = 5000);

// From a thread other than the UI thread: polls `condition`, each time on the
// UI thread, until it holds or `timeoutMs` has passed.
bool WaitOnUiThread(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace testsupport
