/*
 * Runs work on the UI thread and waits for it with a bound; WaitOnUiThread repeats that to poll a
 * condition. The probe is shared by the waiter and the queued call, so a call that comes late
 * still finds it alive and, under its mutex, learns whether to skip the step.
 */
#include "support/UiProbe.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace testsupport {

namespace {

struct Probe {
  std::mutex Mutex;
  std::condition_variable Done;
  std::function<void()> Step;
  bool Ran = false;
  bool Abandoned = false;  // the caller stopped waiting: the step must not run
};

}  // namespace

bool OnUiThread(const std::function<void()>& step, int timeoutMs) {
  auto probe = std::make_shared<Probe>();
  probe->Step = step;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [probe] {
        std::unique_lock lock(probe->Mutex);
        if (probe->Abandoned) return;
        probe->Step();
        probe->Ran = true;
        probe->Done.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(probe->Mutex);
  if (!probe->Done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return probe->Ran; }))
    probe->Abandoned = true;
  return probe->Ran;
}

bool WaitOnUiThread(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    bool holds = false;
    // Each poll gets only the time left; none is made once the deadline has passed.
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          deadline - std::chrono::steady_clock::now())
                                          .count());
    if (left <= 0 || !OnUiThread([&] { holds = condition(); }, left)) return false;
    if (holds) return true;
    // A poll of the condition, not a wait for a time: the next one follows at once.
    std::this_thread::yield();
  }
}

}  // namespace testsupport
