#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "TracertExecutor/TTracertThread.h"
#include "platform/LogTarget.h"

// The system's trace-route command, found on PATH; it takes the host as its
// one argument and writes its report to standard output.
#ifdef Q_OS_WIN
inline constexpr const char* kTraceRouteCommand = "tracert";
#else
inline constexpr const char* kTraceRouteCommand = "traceroute";
#endif

// Starts route traces and cancels the current one. UI thread only.
class TTracertExecutor {
 public:
  TTracertExecutor() = delete;

  // Cancels the current trace, then starts a trace of `AHost` into `AMemo`
  // and remembers it. Returns at once; `AOnFinish` runs when the run ends.
  static void RunAsync(const QString& AHost, platform::LogTarget* AMemo,
                       std::function<void()> AOnFinish);
  // Stops the remembered trace's relaying, if it still runs, and forgets it.
  static void Cancel();

  // The command traces run: the program, then any arguments that go before
  // the host. Tests put scripts of their own in place of the system command.
  static void SetCommand(const QStringList& AProgramAndArguments);
  static QStringList Command();

 private:
  static std::shared_ptr<TTracertThread::TControl> FCurrentThread;
  static QStringList FCommand;
};
