#pragma once

#include <QByteArray>
#include <QStringList>

#include <sys/types.h>

namespace testsupport {

// A server program that a test program starts and that ends with it: with
// SIGTERM when this object goes, and also when the test program ends any
// other way (killed, say), so nothing a test starts outlives it. It is ready
// once it has printed its first line on its standard output (an address, a
// display number). Started on the program's main thread: the kernel sends
// the signal when the starting thread ends.
class TiedDaemon {
 public:
  // `program` is looked up in PATH.
  TiedDaemon(const QString& program, const QStringList& args);
  ~TiedDaemon();
  TiedDaemon(const TiedDaemon&) = delete;
  TiedDaemon& operator=(const TiedDaemon&) = delete;

  // Whether it runs and said its first line.
  bool Ready() const { return pid_ > 0 && !firstLine_.isEmpty(); }
  pid_t Pid() const { return pid_; }
  const QByteArray& FirstLine() const { return firstLine_; }

 private:
  pid_t pid_ = -1;
  QByteArray firstLine_;
};

}  // namespace testsupport
