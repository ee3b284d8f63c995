#include "platform/ResponsiveWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <deque>
#include <exception>
#include <thread>
#include <utility>

namespace platform {
namespace {

// Touched on the UI thread only, but for the count, which tests read from others.
int g_depth = 0;
std::atomic<int> g_heldCount{0};
std::deque<std::function<void()>>& Held() {
  static auto* held = new std::deque<std::function<void()>>;
  return *held;
}

// Whether a WaitResponsively holds the UI thread right now.
bool IsHeld() { return g_depth > 0; }

bool OnUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

// Queued, not run here: the caller that waited has not returned yet. Each one
// passes the gate again, since a held action may start another wait.
void ReleaseHeld() {
  std::deque<std::function<void()>> released;
  released.swap(Held());
  g_heldCount = 0;
  for (auto& action : released)
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [action = std::move(action)] { RunWhenFree(action); },
        Qt::QueuedConnection);
}

}  // namespace

void WaitResponsively(const std::function<void()>& work) {
  if (!OnUiThread()) {
    work();
    return;
  }
  std::exception_ptr failure;
  QEventLoop loop;
  ++g_depth;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Paint, resize and window-manager events only; input waits its turn.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (--g_depth == 0) ReleaseHeld();
  if (failure) std::rethrow_exception(failure);
}

void RunWhenFree(std::function<void()> action) {
  if (IsHeld()) {
    Held().push_back(std::move(action));
    ++g_heldCount;
  } else {
    action();
  }
}

int HeldCount() { return g_heldCount; }

}  // namespace platform
