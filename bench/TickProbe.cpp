#include "TickProbe.h"

#include <algorithm>

namespace bench {

TickProbe::TickProbe() {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kIntervalMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { OnTick(); });
}

void TickProbe::Start() {
  clock_.start();
  periodStartNs_ = lastTickNs_ = clock_.nsecsElapsed();
  timer_.start();
}

TickProbe::Period TickProbe::Take() {
  const qint64 now = clock_.nsecsElapsed();
  Period done = current_;
  done.Seconds = (now - periodStartNs_) / 1e9;
  // A gap still open at the cut counts too: a stalled loop has no tick to show it.
  done.WorstLateMs = std::max(done.WorstLateMs, (now - lastTickNs_) / 1e6 - kIntervalMs);
  current_ = Period();
  periodStartNs_ = now;
  return done;
}

void TickProbe::OnTick() {
  const qint64 now = clock_.nsecsElapsed();
  current_.WorstLateMs = std::max(current_.WorstLateMs, (now - lastTickNs_) / 1e6 - kIntervalMs);
  ++current_.Ticks;
  lastTickNs_ = now;
}

}  // namespace bench
