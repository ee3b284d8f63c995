#pragma once

#include <QMetaObject>
#include <QString>

#include <vector>

#include "platform/LogMemo.h"

namespace bench {

// Watches a log for the "@<CLOCK_MONOTONIC ns>;" stamps fake_trace puts in
// its chunks and notes, for each, how long after its write it landed in the
// log. A stamp cut in two by the relay's reads counts when its second half
// lands.
class LogStampWatch {
 public:
  explicit LogStampWatch(platform::LogMemo* memo);
  ~LogStampWatch();
  LogStampWatch(const LogStampWatch&) = delete;
  LogStampWatch& operator=(const LogStampWatch&) = delete;

  // Nanoseconds from each chunk's write to its text in the log, in order.
  const std::vector<long long>& LatenciesNs() const { return latencies_; }
  // How many times the log grew: one per relayed read.
  long Additions() const { return additions_; }

 private:
  void OnTextChanged();

  platform::LogMemo* memo_;
  QMetaObject::Connection connection_;
  int scanned_ = 0;  // characters of the document already looked at
  QString pending_;  // the start of a stamp whose end has not landed yet
  std::vector<long long> latencies_;
  long additions_ = 0;
};

}  // namespace bench
