"""Figures measured without a display: 4, many lookups against a loopback
echo service; 5, the route-trace relay on Qt's offscreen platform."""

import os
import select
import subprocess
import sys
import tempfile
from dataclasses import dataclass

from bench_error import BenchError

HERE = os.path.dirname(os.path.abspath(__file__))
ECHO_ADDRESS = "198.51.100.7"

# The relay's goals: a line shows within a frame or two, and the window never
# holds a click longer than a user notices (about 100 ms).
LATENCY_MEDIAN_GOAL_MS = 10.0
LATENCY_P99_GOAL_MS = 100.0
LATENESS_GOAL_MS = 100.0


@dataclass
class LookupCost:
    cpu_s: float  # client CPU time a lookup
    wall_s: float  # round trip a lookup, thread start included


def _key_values(cmd, timeout, what, env=None):
    """Runs a bench program and returns its key=value lines as a dict."""
    try:
        done = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        raise BenchError(f"{what} did not finish within {timeout} s") from None
    if done.returncode != 0:
        raise BenchError(f"{what} failed (exit code {done.returncode}): "
                         + (done.stderr.strip() or "no message"))
    values = dict(line.split("=", 1) for line in done.stdout.splitlines() if "=" in line)
    return values


class _EchoServer:
    """echo_server.py in a process of its own; its port once it listens."""

    def __enter__(self):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "echo_server.py"),
                                      ECHO_ADDRESS], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if not select.select([self.proc.stdout], [], [], 15)[0]:
            self._end()
            raise BenchError("the loopback echo server did not start within 15 s")
        line = self.proc.stdout.readline().strip()
        if not line.isdigit():
            self._end()
            raise BenchError("the loopback echo server did not start: "
                             + (self.proc.stderr.read().strip() or "no message"))
        self.port = int(line)
        return self

    def __exit__(self, *exc):
        self._end()

    def _end(self):
        try:
            self.proc.stdin.close()  # its signal to stop
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(5)


def lookup_figure(bench_bin, report, lookups, warmup):
    """Figure 4. Returns the cost of one lookup, which figures 1 and 2 use."""
    with _EchoServer() as server:
        v = _key_values([os.path.join(bench_bin, "lookup_bench"),
                         f"http://127.0.0.1:{server.port}/", str(lookups), str(warmup),
                         ECHO_ADDRESS], 600, "lookup_bench")
    count = int(v["lookups"])
    cost = LookupCost(float(v["cpu_s"]) / count, float(v["wall_s"]) / count)
    failures = int(v["failures"])
    report.add("4 lookup: client CPU time", f"{cost.cpu_s * 1e3:.3f} ms a lookup "
               f"({count} lookups, {cost.wall_s * 1e3:.2f} ms round trip)",
               "- (prices the watch, fig. 1)", None if failures == 0 else False)
    warm, end = int(v["rss_warm_kib"]), int(v["rss_end_kib"])
    report.add("4 lookup: RSS after warm-up -> end", f"{warm / 1024:.2f} -> {end / 1024:.2f} MiB "
               f"({end - warm:+d} KiB)", "no growth", end - warm <= 0)
    report.note(f"fig. 4: {warmup} warm-up lookups, then {count}; each on a thread of its own "
                "with a new client, as a watch tick makes it; "
                f"{failures} failed. RSS after each tenth (KiB): {v['rss_trace_kib']}.")
    return cost


def relay_figure(bench_bin, report, paced_chunks, flood_chunks):
    """Figure 5: a paced run (2000 chunks/s, far above any real trace) for
    latency, and a flood (chunks as fast as they can be written) for
    throughput; the window's lateness in both."""
    runs = {"paced": (paced_chunks, 500), "flood": (flood_chunks, 0)}
    results = {}
    with tempfile.TemporaryDirectory(prefix="ardelio-relay-") as runtime:
        os.chmod(runtime, 0o700)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
        for name, (chunks, interval_us) in runs.items():
            v = _key_values([os.path.join(bench_bin, "relay_bench"),
                             os.path.join(bench_bin, "fake_trace"), str(chunks), str(interval_us)],
                            180, f"relay_bench ({name})", env=env)
            seen = int(v["chunks_seen"])
            if seen != chunks:
                raise BenchError(f"relay_bench ({name}): {seen} of {chunks} chunks reached the log")
            results[name] = v

    p = results["paced"]
    median, p99 = float(p["latency_median_ms"]), float(p["latency_p99_ms"])
    report.add("5 relay, paced: write -> log line",
               f"median {median:.2f} ms, p99 {p99:.2f} ms, max {float(p['latency_max_ms']):.2f} ms",
               f"median <= {LATENCY_MEDIAN_GOAL_MS:g} ms, p99 <= {LATENCY_P99_GOAL_MS:g} ms",
               median <= LATENCY_MEDIAN_GOAL_MS and p99 <= LATENCY_P99_GOAL_MS)
    f = results["flood"]
    rate = flood_chunks / float(f["relay_s"])
    report.add("5 relay, flood: throughput",
               f"{rate:,.0f} chunks/s; median {float(f['latency_median_ms']):.0f} ms, "
               f"p99 {float(f['latency_p99_ms']):.0f} ms behind", "-")
    worst = max(float(p["relay_worst_late_ms"]), float(f["relay_worst_late_ms"]))
    report.add("5 relay: window answers (10 ms timer)",
               f"worst lateness {worst:.1f} ms (idle: {float(p['idle_worst_late_ms']):.1f} ms)",
               f"<= {LATENESS_GOAL_MS:g} ms", worst <= LATENESS_GOAL_MS)
    report.note(f"fig. 5: paced = {paced_chunks} chunks of about 60 bytes, one every 0.5 ms "
                f"({p['log_additions']} log additions, {p['relay_ticks']} timer ticks in "
                f"{float(p['relay_s']):.2f} s); flood = {flood_chunks} chunks written as fast as "
                f"the pipe takes them ({f['log_additions']} additions, {f['relay_ticks']} ticks in "
                f"{float(f['relay_s']):.2f} s). Flood latency is mostly the wait behind the full "
                "pipe.")
