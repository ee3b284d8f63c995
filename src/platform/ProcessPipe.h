#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace platform {

// A command started without a shell, its standard output and standard error
// coming back on one pipe, its standard input shared with this program. Every
// descriptor this object owns is close-on-exec, so no other child inherits an
// end of the pipe and the pipe reports its end as soon as the command and what
// it started are done with their output.
class ProcessPipe {
 public:
  ProcessPipe() = default;
  ProcessPipe(const ProcessPipe&) = delete;
  ProcessPipe& operator=(const ProcessPipe&) = delete;
  ~ProcessPipe();

  // Starts `program` (looked up on PATH unless it holds a slash) with
  // `arguments`, each passed as it stands. Throws platform::Failure
  // "<program>: <reason>" when the pipe or the process cannot be made.
  void Start(const QString& program, const QStringList& arguments);

  // Waits for output and reads at most `size` bytes of it. Returns the count,
  // 0 once the output has ended and been drained, -1 on a failed read.
  qint64 Read(char* buffer, qint64 size);

  // Closes our end of the pipe. The command is not stopped: it ends by itself
  // or at its next write, and is reaped in the background, so closing never
  // waits for it.
  void Close();

 private:
  int readFd_ = -1;
  pid_t pid_ = -1;
};

}  // namespace platform
