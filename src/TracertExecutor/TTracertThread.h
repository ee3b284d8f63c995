#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

#include "platform/GuardedTarget.h"
#include "platform/LogTarget.h"
#include "platform/WorkerThread.h"

// One route trace on a thread of its own: runs the trace-route command and
// adds what it writes, read by read, to a log. The thread frees itself when
// its run ends.
class TTracertThread : public platform::WorkerThread {
 public:
  // What a trace shares with whoever may cancel it. It outlives the thread
  // object, so a cancel that comes after the run has ended touches only this.
  class TControl {
   public:
    // Stops the relaying before the next read; neither stops the command
    // nor interrupts a read under way.
    void Cancel() { FCancelled = true; }
    bool Cancelled() const { return FCancelled; }
    // Whether the run has stopped relaying and released the command.
    bool Ended() const { return FEnded; }

   private:
    friend class TTracertThread;
    std::atomic<bool> FCancelled{false};
    std::atomic<bool> FEnded{false};
  };

  // Starts a trace of `Host` at once, running `ACommand` (program and any
  // arguments that come before the host). `Memo` may be null or go away
  // meanwhile: then nothing is written. `AOnFinish`, if set, runs once on the
  // UI thread when the run ends.
  static std::shared_ptr<TControl> Create(const QString& Host, platform::LogTarget* Memo,
                                          std::function<void()> AOnFinish,
                                          const QStringList& ACommand);

 protected:
  void Execute() override;

 private:
  TTracertThread(const QString& Host, platform::LogTarget* Memo, std::function<void()> AOnFinish,
                 const QStringList& ACommand);

  // Each waits until the UI thread has done it; false once the program has
  // begun to end and nothing is delivered any more.
  bool AddLine(const QString& Line);
  bool ClearMemo();
  void DoFinish();

  const QString FHost;
  const platform::GuardedTarget<platform::LogTarget> FMemo;
  // Holds the cancel flag, shared with the runner that remembers this trace.
  const std::shared_ptr<TControl> FControl;
  const std::function<void()> FOnFinish;
  const QStringList FCommand;
};
