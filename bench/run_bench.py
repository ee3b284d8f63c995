#!/usr/bin/env python3
"""Ardelio's benchmark: measures the figures below on the built program and
prints them in a table of figure | measured | goal | met.

 1. idle memory and CPU time over 60 s against a bare Qt tray program and
    a text floor, a Qt tray program that draws what Ardelio draws
 2. time from an address change at the echo service to the update GET
 3. a stalled echo service for 5 minutes: lookup threads, memory, recovery
 4. 10,000 lookups against a loopback echo service: CPU time, memory
 5. the route-trace relay: chunk latency and the window's lateness
 6. idle memory of Ardelio on each TLS flavour of libcurl, before and after
    one verified https update

Usage: run_bench.py --build DIR [--other-flavour PROGRAM] [--quick] [--keep]
Normally started by bench/run.sh, which builds first. Needs root: figures
1-3 run the program in a private mount namespace whose /etc/hosts sends the
service names to loopback stand-ins on port 80 of a loopback address.
Exit code: 0 all goals met, 1 a goal missed or a figure not measured,
2 cannot run here.
"""

import argparse
import os
import platform
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The end-to-end test's helpers; no byte-code files in the source tree.
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import local_figures  # noqa: E402
from bench_error import BenchError  # noqa: E402
from desktop_figures import DesktopBench  # noqa: E402
from e2e_support import (E2EError, Processes, check_program, require_mount_namespace,  # noqa: E402
                         require_tools)
from report import Report  # noqa: E402

BENCH_PROGRAMS = ("bare_tray", "text_tray", "lookup_bench", "relay_bench", "fake_trace")
FLAVOURS = {"libcurl-gnutls.so": "GnuTLS", "libcurl.so": "OpenSSL"}


class Plan:
    """How long each figure runs: the real figures, or a short rehearsal."""

    def __init__(self, quick):
        self.idle_s = 20 if quick else 60
        self.phases = [0.05, 5.0] if quick else [0.05, 2.0, 4.0, 6.0, 8.0]
        self.stall_s = 40 if quick else 300
        self.lookups = 1000 if quick else 10_000
        self.warmup = 100 if quick else 500
        self.paced_chunks = 1000 if quick else 5000
        self.flood_chunks = 5000 if quick else 20_000


def machine_line():
    pretty = "unknown system"
    try:
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    pretty = line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return f"{os.cpu_count()} cores, {pretty}, kernel {platform.release()}, Xvfb"


def check_build(build):
    """Why the build folder cannot be used, or None."""
    why = check_program(os.path.join(build, "Ardelio"))
    if why:
        return why.replace("build it first (make -C build Ardelio)", "run bench/run.sh to build")
    missing = [p for p in BENCH_PROGRAMS
               if not os.access(os.path.join(build, "bench", p), os.X_OK)]
    if missing:
        return (f"{os.path.join(build, 'bench')} lacks {', '.join(missing)}: build with "
                "-DARDELIO_BENCH=ON (bench/run.sh does)")
    return None


def curl_flavour(program):
    """"OpenSSL" or "GnuTLS": the TLS flavour of the libcurl `program` links."""
    done = subprocess.run(["ldd", program], capture_output=True, text=True)
    found = re.search(r"(libcurl(?:-gnutls)?\.so)\.\d+", done.stdout)
    if not found:
        raise BenchError(f"{program} links no libcurl known here")
    return FLAVOURS[found.group(1)]


class Runner:
    def __init__(self, build, plan, workdir, other_flavour=None):
        self.build = build
        self.other_flavour = other_flavour
        self.bench_bin = os.path.join(build, "bench")
        self.plan = plan
        self.workdir = workdir
        self.report = Report()
        self.began = time.monotonic()

    def log(self, text):
        t = int(time.monotonic() - self.began)
        print(f"[{t // 60}:{t % 60:02d}] {text}", flush=True)

    def not_measured(self, figure, err):
        self.report.add(figure, "not measured: " + str(err).strip().splitlines()[0], "-", False)

    def run(self):
        plan = self.plan
        cost = None
        self.log(f"figure 4: {plan.lookups} lookups against a loopback echo service")
        try:
            cost = local_figures.lookup_figure(self.bench_bin, self.report, plan.lookups,
                                               plan.warmup)
        except BenchError as err:
            self.not_measured("4 lookup", err)
        self.log("figure 5: the trace relay with a fast fake trace command (offscreen)")
        try:
            local_figures.relay_figure(self.bench_bin, self.report, plan.paced_chunks,
                                       plan.flood_chunks)
        except BenchError as err:
            self.not_measured("5 relay", err)

        processes = Processes()
        program = os.path.join(self.build, "Ardelio")
        flavours = {}
        try:
            if not self.other_flavour:
                raise BenchError("no build on the other TLS flavour of libcurl (bench/run.sh "
                                 "makes one in bench/out)")
            both = {curl_flavour(p): p for p in (program, self.other_flavour)}
            if len(both) < 2:
                raise BenchError(f"{self.other_flavour} uses the same flavour as {program}")
            flavours = {name: both[name] for name in ("OpenSSL", "GnuTLS")}
        except BenchError as err:
            self.not_measured("6 TLS flavours", err)
        desktop = DesktopBench(program, os.path.join(self.bench_bin, "bare_tray"),
                               os.path.join(self.bench_bin, "text_tray"), flavours,
                               os.path.join(self.workdir, "desktop"), processes, self.log)
        steps = [("1 idle", lambda: desktop.idle_figure(self.report, plan.idle_s, cost)),
                 ("6 TLS flavours", lambda: flavours and desktop.flavour_figure(self.report)),
                 ("2 address change", lambda: desktop.change_figure(self.report, plan.phases,
                                                                    cost)),
                 ("3 stalled echo", lambda: desktop.stall_figure(self.report, plan.stall_s))]
        try:
            desktop.start()
            for name, step in steps:
                try:
                    step()
                except (BenchError, E2EError) as err:
                    self.not_measured(name, err)
                    if not desktop.ardelio.running():
                        raise
        except (BenchError, E2EError) as err:
            measured = {r.figure.split(" ")[0] for r in self.report.rows}
            for name, _ in steps:
                if name.split(" ")[0] not in measured:
                    self.not_measured(name, err)
        finally:
            processes.close()
            for services in (desktop.services, desktop.pair_services):
                if services is not None:
                    services.stop()
        return self.report


def _end_on_signal(signum, _frame):
    raise SystemExit(f"bench: stopped by signal {signal.Signals(signum).name}")


def main(argv=None):
    parser = argparse.ArgumentParser(description="Ardelio's benchmark (see bench/run.sh).")
    parser.add_argument("--build", required=True, help="the build folder (with bench programs)")
    parser.add_argument("--other-flavour", metavar="PROGRAM",
                        help="Ardelio built on the other TLS flavour of libcurl (figure 6)")
    parser.add_argument("--quick", action="store_true",
                        help="a short rehearsal: shorter runs, figures not for the README")
    parser.add_argument("--keep", action="store_true",
                        help="keep the work folder (program logs) and print its path")
    args = parser.parse_args(argv)

    if os.geteuid() != 0:
        print("bench: needs root: figures 1-3 bind port 80 of a loopback address and run the "
              "program in a private mount namespace (run: sudo bench/run.sh)", file=sys.stderr)
        return 2
    build = os.path.abspath(args.build)
    why = check_build(build)
    if why:
        print(f"bench: {why}", file=sys.stderr)
        return 2
    try:
        require_tools()
        require_mount_namespace()
    except E2EError as err:
        print(f"bench: {err}", file=sys.stderr)
        return 2
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, _end_on_signal)

    plan = Plan(args.quick)
    workdir = tempfile.mkdtemp(prefix="ardelio-bench-")
    other = os.path.abspath(args.other_flavour) if args.other_flavour else None
    if other:
        why = check_program(other)
        if why:
            print(f"bench: {why}", file=sys.stderr)
            return 2
    runner = Runner(build, plan, workdir, other)
    runner.log(f"machine: {machine_line()}; work folder {workdir}")
    try:
        report = runner.run()
    finally:
        failed = [r for r in runner.report.rows if r.measured.startswith("not measured")]
        if args.keep or failed:
            print(f"bench: kept {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)

    print()
    if args.quick:
        print("(--quick: a rehearsal with shorter runs; not the figures to report)")
    report.print(sys.stdout)
    runner.log("done")
    return 1 if report.missed() else 0


if __name__ == "__main__":
    sys.exit(main())
