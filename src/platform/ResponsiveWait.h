#pragma once

#include <functional>

namespace platform {

// Runs `work` on a thread of its own while the UI thread waits for it with its
// event loop still turning, so that the window repaints, follows resizes and
// answers the window manager. Everything else is held as if the UI thread were
// busy: user input stays queued, and hand-offs (Synchronize) and actions given
// to RunWhenFree wait until the UI thread is back in its own event loop, then
// run in the order they came. A failure `work` throws is thrown here. Called
// on any other thread, it just runs `work`.
void WaitResponsively(const std::function<void()>& work);

// Runs `action` at once, or, while the UI thread is held, once the wait has
// ended and the UI thread is back in its event loop. UI thread only.
void RunWhenFree(std::function<void()> action);

// Actions waiting for the UI thread to be free; may be asked on any thread.
int HeldCount();

}  // namespace platform
