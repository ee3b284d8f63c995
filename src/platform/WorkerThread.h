#pragma once

#include <functional>

namespace platform {

// A worker that runs Execute() on a thread of its own and deletes itself when
// Execute() returns. Nobody waits for it; it talks to the UI only through
// Synchronize().
class WorkerThread {
 public:
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  virtual ~WorkerThread();

  // Workers alive right now, in this process.
  static int LiveCount();

 protected:
  WorkerThread();
  // Starts the thread; call once, after the derived object is complete.
  void Start();
  virtual void Execute() = 0;
  bool Synchronize(const std::function<void()>& proc);
};

}  // namespace platform
