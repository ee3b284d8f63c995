#pragma once

#include <QObject>
#include <QString>

#include <vector>

#include "platform/LogTarget.h"

namespace bench {

// The log the trace runner writes into, in the window's place: it notes, for
// each "@<CLOCK_MONOTONIC ns>;" stamp fake_trace puts in its chunks, how long
// after its write it reached the log. A stamp cut in two by the relay's reads
// counts when its second half lands.
class LogStampWatch : public QObject, public platform::LogTarget {
 public:
  void Clear() override;
  void AddLine(const QString& line) override;
  QObject* TargetObject() override { return this; }

  // Nanoseconds from each chunk's write to its text in the log, in order.
  const std::vector<long long>& LatenciesNs() const { return latencies_; }
  // How many times the log grew: one per relayed read.
  long Additions() const { return additions_; }

 private:
  QString pending_;  // the start of a stamp whose end has not landed yet
  std::vector<long long> latencies_;
  long additions_ = 0;
};

}  // namespace bench
