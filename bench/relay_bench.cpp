// Measures the route-trace relay: the trace runner starts a fake trace command
// that writes many small time-stamped chunks fast, and this program notes how
// long each chunk took from the command's write to its line in the log, and
// whether the UI thread kept answering meanwhile (a 10 ms timer's worst gap).
// The log is a widget-free stand-in for the window's: the relay and its
// hand-off to the UI thread are measured, not the drawing of the log.
//
// Usage: relay_bench PROGRAM [ARGUMENTS...]   (the trace host is added last)
// Prints key=value lines on standard output.
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "LogStampWatch.h"
#include "TickProbe.h"
#include "TracertExecutor/TTracertExecutor.h"

namespace {

constexpr int kIdleMs = 1000;      // the window's lateness with nothing to relay
constexpr int kGiveUpMs = 120000;  // a relay that never ends

// Nearest-rank percentile of sorted values, in milliseconds.
double PercentileMs(const std::vector<long long>& sorted, double p) {
  if (sorted.empty()) return NAN;
  const auto rank = static_cast<size_t>(std::ceil(p * sorted.size()));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1] / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: relay_bench PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  QCoreApplication app(argc, argv);

  QStringList command;
  for (int i = 1; i < argc; ++i) command << QString::fromLocal8Bit(argv[i]);
  TTracertExecutor::SetCommand(command);

  bench::LogStampWatch stamps;
  bench::TickProbe probe;

  bench::TickProbe::Period idle;
  bench::TickProbe::Period relay;
  bool finished = false;
  probe.Start();
  QTimer::singleShot(kIdleMs, &app, [&] {
    idle = probe.Take();
    TTracertExecutor::RunAsync(QStringLiteral("8.8.8.8"), &stamps, [&] {
      relay = probe.Take();
      finished = true;
      QCoreApplication::quit();
    });
  });
  QTimer::singleShot(kGiveUpMs, &app, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();

  if (!finished) {
    std::fprintf(stderr, "relay_bench: the trace did not end within %d s\n", kGiveUpMs / 1000);
    TTracertExecutor::Cancel();
    std::fflush(nullptr);
    std::_Exit(1);  // the relay thread may still be blocked in a hand-off
  }

  std::vector<long long> sorted = stamps.LatenciesNs();
  std::sort(sorted.begin(), sorted.end());
  std::printf("chunks_seen=%zu\nlog_additions=%ld\n", sorted.size(), stamps.Additions());
  std::printf("latency_median_ms=%.3f\nlatency_p99_ms=%.3f\nlatency_max_ms=%.3f\n",
              PercentileMs(sorted, 0.5), PercentileMs(sorted, 0.99), PercentileMs(sorted, 1.0));
  std::printf("idle_s=%.3f\nidle_ticks=%ld\nidle_worst_late_ms=%.3f\n", idle.Seconds, idle.Ticks,
              idle.WorstLateMs);
  std::printf("relay_s=%.3f\nrelay_ticks=%ld\nrelay_worst_late_ms=%.3f\n", relay.Seconds,
              relay.Ticks, relay.WorstLateMs);
  return 0;
}
