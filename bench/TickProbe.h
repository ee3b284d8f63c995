#pragma once

#include <QElapsedTimer>
#include <QTimer>

namespace bench {

// A precise 10 ms timer on the UI thread: the longest gap between two of its
// ticks tells how long the window could not have answered a click.
class TickProbe {
 public:
  struct Period {
    long Ticks = 0;
    double Seconds = 0;
    double WorstLateMs = 0;  // longest gap between ticks, less the interval
  };

  static constexpr int kIntervalMs = 10;

  TickProbe();
  void Start();
  // What the period since Start() or the last Take() held; starts a new one.
  Period Take();

 private:
  void OnTick();

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 periodStartNs_ = 0;
  qint64 lastTickNs_ = 0;
  Period current_;
};

}  // namespace bench
