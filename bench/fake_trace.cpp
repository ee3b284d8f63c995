// Stands in for traceroute when the relay is measured: writes COUNT small
// chunks to standard output, one write() each, INTERVAL_US microseconds apart
// (a chunk that falls behind goes out at once). Each chunk begins with
// "@<CLOCK_MONOTONIC nanoseconds>;" taken just before its write, so the reader
// can tell how long the chunk took to reach it.
//
// Usage: fake_trace COUNT INTERVAL_US [HOST]   (the trace runner adds HOST)
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

long long Ns(const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

timespec FromNs(long long ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1000000000LL);
  t.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return t;
}

bool WriteAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fake_trace COUNT INTERVAL_US [HOST]\n");
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  const long long intervalNs = std::strtoll(argv[2], nullptr, 10) * 1000LL;
  if (count <= 0 || intervalNs < 0) {
    std::fprintf(stderr, "fake_trace: COUNT must be positive and INTERVAL_US not negative\n");
    return 2;
  }

  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long i = 0; i < count; ++i) {
    const timespec due = FromNs(Ns(start) + i * intervalNs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char chunk[128];
    const int hop = static_cast<int>(i % 30) + 1;
    const int size = std::snprintf(chunk, sizeof chunk,
                                   "@%lld; %2d  hop-%d.example.net (192.0.2.%d)  0.412 ms\n",
                                   Ns(now), hop, hop, hop);
    if (!WriteAll(chunk, static_cast<size_t>(size))) return 1;  // the reader went away
  }
  return 0;
}
