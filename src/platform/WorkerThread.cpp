#include "platform/WorkerThread.h"

#include "platform/Synchronize.h"

#include <atomic>
#include <exception>
#include <thread>

namespace platform {
namespace {
std::atomic<int> g_live{0};
}

WorkerThread::WorkerThread() { ++g_live; }

WorkerThread::~WorkerThread() { --g_live; }

int WorkerThread::LiveCount() { return g_live.load(); }

void WorkerThread::Start() {
  std::thread([this] {
    try {
      Execute();
    } catch (...) {
      // A worker's failure has no one to report to; it only ends the worker.
    }
    delete this;
  }).detach();
}

bool WorkerThread::Synchronize(const std::function<void()>& proc) {
  return platform::Synchronize(proc);
}

}  // namespace platform
