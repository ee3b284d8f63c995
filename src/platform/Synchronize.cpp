#include "platform/Synchronize.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/ResponsiveWait.h"

namespace platform {
namespace {

// Never destroyed: abandoned workers may still touch it while the process
// runs its exit handlers.
struct HandOffState {
  std::mutex mutex;
  std::condition_variable changed;
  bool shuttingDown = false;
};

HandOffState& State() {
  static HandOffState* state = new HandOffState;
  return *state;
}

struct PendingCall {
  std::function<void()> proc;
  bool done = false;
};

}  // namespace

bool Synchronize(const std::function<void()>& proc) {
  HandOffState& state = State();
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() == app->thread()) {
    if (IsShuttingDown()) return false;
    proc();
    return true;
  }

  auto call = std::make_shared<PendingCall>();
  call->proc = proc;
  std::unique_lock lock(state.mutex);
  if (state.shuttingDown || app == nullptr) return false;
  // Run when the UI thread next turns its event loop, unless a request holds
  // it: then after the request, as if it had been busy all along.
  QMetaObject::invokeMethod(
      app,
      [call] {
        RunWhenFree([call] {
          HandOffState& s = State();
          {
            std::lock_guard guard(s.mutex);
            if (s.shuttingDown) return;
          }
          call->proc();
          std::lock_guard guard(s.mutex);
          call->done = true;
          s.changed.notify_all();
        });
      },
      Qt::QueuedConnection);
  state.changed.wait(lock, [&] { return call->done || state.shuttingDown; });
  return call->done;
}

void BeginShutdown() {
  HandOffState& state = State();
  std::lock_guard guard(state.mutex);
  state.shuttingDown = true;
  state.changed.notify_all();
}

bool IsShuttingDown() {
  HandOffState& state = State();
  std::lock_guard guard(state.mutex);
  return state.shuttingDown;
}

void ResumeAfterShutdownForTesting() {
  HandOffState& state = State();
  std::lock_guard guard(state.mutex);
  state.shuttingDown = false;
}

}  // namespace platform
