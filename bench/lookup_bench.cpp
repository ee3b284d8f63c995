// Runs many public-address lookups against a loopback echo service, each made
// the way the IP watch makes it, and reports the client's CPU time and
// resident memory. The service runs in another process, so only the client's
// own cost is counted.
//
// Usage: lookup_bench URL COUNT WARMUP ADDRESS
//   ADDRESS is what the service's answer must read as; any other outcome
//   counts as a failed lookup.
// Prints key=value lines on standard output.
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "ProcessUsage.h"
#include "platform/CurlGlobal.h"
#include "platform/HttpLookupClient.h"
#include "uGetIPThread/uGetIPThread.h"

namespace {

// One lookup as a watch tick makes it: a thread of its own, a new client with
// the watch's bounds, the answer read as the first attempt reads it.
bool LookupOnce(const QString& url, const QString& expected) {
  bool ok = false;
  std::thread([&] {
    const TIpEchoService service;
    platform::HttpLookupClient http;
    http.ReadTimeoutMs = service.ReadTimeoutMs;
    http.ConnectTimeoutMs = service.ConnectTimeoutMs;
    try {
      ok = TGetIPThread::DigitsAndDots(http.Get(url)) == expected;
    } catch (const std::exception&) {
      ok = false;
    }
  }).join();
  return ok;
}

long PositiveNumber(const char* text, const char* what) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0) {
    std::fprintf(stderr, "lookup_bench: %s must be a whole number, not '%s'\n", what, text);
    std::exit(2);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: lookup_bench URL COUNT WARMUP ADDRESS\n");
    return 2;
  }
  const QString url = QString::fromLocal8Bit(argv[1]);
  const long count = PositiveNumber(argv[2], "COUNT");
  const long warmup = PositiveNumber(argv[3], "WARMUP");
  const QString expected = QString::fromLocal8Bit(argv[4]);
  platform::StartCurl();

  long failures = 0;
  for (long i = 0; i < warmup; ++i)
    if (!LookupOnce(url, expected)) ++failures;
  if (failures == warmup && warmup > 0) {
    std::fprintf(stderr, "lookup_bench: every warm-up lookup of %s failed\n", argv[1]);
    return 1;
  }

  const long rssWarm = bench::ResidentKiB();
  std::vector<long> rssTrace;  // after every tenth of the run
  const double cpuBefore = bench::CpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  failures = 0;
  const long step = count >= 10 ? count / 10 : 1;
  for (long i = 1; i <= count; ++i) {
    if (!LookupOnce(url, expected)) ++failures;
    if (i % step == 0) rssTrace.push_back(bench::ResidentKiB());
  }
  const double cpu = bench::CpuSeconds() - cpuBefore;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  // Read before the report below allocates standard output's buffer.
  const long rssEnd = bench::ResidentKiB();

  std::string trace;
  for (long kib : rssTrace) trace += (trace.empty() ? "" : ",") + std::to_string(kib);
  std::printf("lookups=%ld\nfailures=%ld\ncpu_s=%.6f\nwall_s=%.6f\n", count, failures, cpu, wall);
  std::printf("rss_warm_kib=%ld\nrss_end_kib=%ld\nrss_trace_kib=%s\n", rssWarm, rssEnd,
              trace.c_str());
  return 0;
}
