/*
 * Remembers one trace's control and the command each new trace runs; RunAsync cancels the
 * remembered trace before starting another.
 */
#include "TracertExecutor/TTracertExecutor.h"

std::shared_ptr<TTracertThread::TControl> TTracertExecutor::FCurrentThread;
QStringList TTracertExecutor::FCommand{QString::fromLatin1(kTraceRouteCommand)};

void TTracertExecutor::RunAsync(const QString& AHost, platform::LogTarget* AMemo,
                                std::function<void()> AOnFinish) {
  Cancel();
  // The trace takes its own copy of FCommand, so a later SetCommand leaves it unchanged.
  FCurrentThread = TTracertThread::Create(AHost, AMemo, std::move(AOnFinish), FCommand);
}

void TTracertExecutor::Cancel() {
  if (!FCurrentThread) return;
  if (!FCurrentThread->Ended()) FCurrentThread->Cancel();
  // Dropping the control only forgets the trace; the thread frees itself.
  FCurrentThread.reset();
}

void TTracertExecutor::SetCommand(const QStringList& AProgramAndArguments) {
  FCommand = AProgramAndArguments;
}

QStringList TTracertExecutor::Command() { return FCommand; }
