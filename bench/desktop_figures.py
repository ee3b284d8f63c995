"""Figures measured on the real program on a private X display (Xvfb, openbox,
trayer), with the end-to-end test's loopback stand-ins for its services:
1, idle memory and CPU time against two floors run beside it, a bare Qt tray
program and one that draws what Ardelio's window draws (with a copy of
Ardelio whose watch is off, to tell what the watch costs); 6, idle memory of
Ardelio built on each TLS flavour of libcurl, before and after one verified
https update; 2, time from an address change to the update GET; 3, a stalled
echo service.

One Ardelio run serves figures 1, 2 and 3; the flavour pair runs beside it
until figure 6 is done, before figure 2.
"""

import os
import statistics
import time

import proc_stats
from bench_error import BenchError
from e2e_support import E2EError, ProgramRun, XSession, wait_until
from fake_services import FakeServices
from tls_stand_in import TlsStandIn

TICK = 10.0  # the watch's interval, in seconds
BARE_CLASS = "BareTray"
TEXT_CLASS = "TextTray"

RSS_RATIO_GOAL = 1.15
TEXT_RSS_RATIO_GOAL = 1.10
CPU_RATIO_GOAL = 2.0
STALL_THREADS_GOAL = 6
STALL_GROWTH_GOAL_KIB = 1024
RECOVERY_TIMEOUT = 3 * TICK + 15


def _address(n):
    return f"198.51.100.{10 + n % 200}"


class DesktopBench:
    def __init__(self, program, bare_program, text_program, flavours, workdir, processes, log):
        self.program = program
        self.bare_program = bare_program
        self.text_program = text_program
        # {flavour name: Ardelio built on that flavour of libcurl}, for figure 6
        self.flavour_programs = flavours
        self.workdir = workdir
        self.processes = processes
        self.log = log  # progress lines
        self.services = None
        self.pair_services = None  # the flavour pair's own stand-ins, so fig. 1 counts only ours
        self.session = None
        self.ardelio = None
        self.quiet = None  # Ardelio with its watch off: what the watch adds is the difference
        self.bare = None
        self.text = None
        self.flavours = {}  # name: ProgramRun, each sending its updates over https
        self.flavour_problem = "no second flavour of libcurl was built (bench/run.sh builds one)"
        self._addresses = 0

    # --- set-up -----------------------------------------------------------

    def start(self):
        self.services = FakeServices(echo_address=self._next_address())
        self.services.start()
        self.session = XSession(self.processes, os.path.join(self.workdir, "x"))
        self.session.start()
        self.log(f"display {self.session.display}: starting Ardelio, Ardelio with its watch off, "
                 "the bare tray program, the text floor program"
                 + "".join(f" and Ardelio on {name}" for name in self.flavour_programs))
        self.ardelio = self._run("ardelio", self.program)
        self.ardelio.write_ini(f"[Config]\nEndereco={self.services.provider_url}\n")
        # The placeholder URL keeps the watch off; the start-up lookup still runs.
        self.quiet = self._run("watch-off", self.program)
        self.quiet.write_ini("[Config]\nEndereco=http://\n")
        self.bare = self._run("bare", self.bare_program)
        self.text = self._run("text", self.text_program)
        if self.flavour_programs:
            try:
                self._prepare_flavours()
            except BenchError as err:  # figure 6 only; the others go on
                self.flavour_problem = str(err)
                self.flavours = {}
        ardelios = [self.quiet, self.ardelio, *self.flavours.values()]
        for run in (self.bare, self.text, *ardelios):
            run.start()

        self._wait_on_display(lambda: len(self.session.tray_icons()) >= len(ardelios), 20,
                              f"all {len(ardelios)} Ardelio tray icons")
        for wm_class, what in ((BARE_CLASS, "bare"), (TEXT_CLASS, "text floor")):
            self._wait_on_display(lambda: self.session.tray_icons(wm_class), 10,
                                  f"the {what} program's tray icon")
        # Both start-up lookups and the first watch tick's (and the pair's):
        # the watches are running.
        wait_until(lambda: self.services.count("echo") >= 3, 1 + TICK + 10,
                   "the first watch tick's lookup")
        if self.pair_services:
            wait_until(lambda: self.pair_services.count("echo") >= 2 * len(self.flavours),
                       1 + TICK + 10, "the flavour pair's first watch lookups")

    def _prepare_flavours(self):
        self.pair_services = FakeServices(echo_address=self._next_address())
        self.pair_services.start()
        tls = TlsStandIn(os.path.join(self.workdir, "tls"))
        url = self.pair_services.add_provider("provider-tls", tls.server_context())
        for name, program in self.flavour_programs.items():
            run = self._run("flavour-" + name.lower(), program, tls.mounts(), self.pair_services)
            run.write_ini(f"[Config]\nEndereco={url}\n")
            self.flavours[name] = run

    def _wait_on_display(self, predicate, timeout, what):
        """wait_until for a query of the X tools. A window that goes away
        while xwininfo walks the tree fails that one query; the next one is
        asked afresh."""
        failure = []

        def attempt():
            self._alive()
            try:
                return predicate()
            except E2EError as err:
                failure[:] = [str(err).splitlines()[0]]
                return None
        try:
            return wait_until(attempt, timeout, what, interval=0.1)
        except E2EError as err:
            raise BenchError(f"{err}" + (f" (last X query: {failure[0]})" if failure else "")) \
                from None

    def _run(self, name, program, mounts=(), services=None):
        return ProgramRun(self.session, self.processes, program, os.path.join(self.workdir, name),
                          (services or self.services).hosts_text(), mounts)

    def _next_address(self):
        self._addresses += 1
        return _address(self._addresses)

    def _alive(self):
        runs = [(self.ardelio, "Ardelio"), (self.quiet, "Ardelio with its watch off"),
                (self.bare, "the bare program"), (self.text, "the text floor program")]
        runs += [(run, f"Ardelio on {name}") for name, run in self.flavours.items()]
        for run, name in runs:
            if run is not None and run.proc is not None and not run.running():
                raise BenchError(f"{name} ended (exit code {run.proc.returncode}); see "
                                 f"{run.log_path}")

    # --- figure 1 -----------------------------------------------------------

    def idle_figure(self, report, seconds, lookup_cost):
        """The four programs side by side over the same seconds; afterwards
        only Ardelio (and the flavour pair, until figure 6) goes on running."""
        self.log(f"figure 1: {seconds:g} s idle, Ardelio beside Ardelio with its watch off, "
                 "the bare program and the text floor program")
        pids = {"on": self.ardelio.proc.pid, "off": self.quiet.proc.pid, "bare": self.bare.proc.pid,
                "text": self.text.proc.pid}
        cpu = {k: proc_stats.cpu_seconds(pid) for k, pid in pids.items()}
        peak = dict.fromkeys(pids, 0)
        lookups_before = self.services.count("echo")
        end = time.monotonic() + seconds
        while True:
            self._alive()
            for k, pid in pids.items():
                peak[k] = max(peak[k], proc_stats.rss_kib(pid))
            left = end - time.monotonic()
            if left <= 0:
                break
            time.sleep(min(1.0, left))  # the sampling pace
        cpu = {k: proc_stats.cpu_seconds(pid) - cpu[k] for k, pid in pids.items()}
        rss = {k: proc_stats.rss_kib(pid) for k, pid in pids.items()}
        parts = {k: proc_stats.rss_parts_kib(pid) for k, pid in pids.items()}
        mappings = {k: proc_stats.rss_by_mapping_kib(pids[k]) for k in ("on", "bare", "text")}
        lookups = self.services.count("echo") - lookups_before
        sent = self.services.count("provider")
        for run in (self.quiet, self.bare, self.text):
            self.processes.stop(run.proc)
        self.quiet = self.bare = self.text = None

        for floor, name, goal in (("bare", "bare", RSS_RATIO_GOAL),
                                  ("text", "text floor", TEXT_RSS_RATIO_GOAL)):
            ratio = rss["on"] / rss[floor]
            report.add(f"1 idle RSS, Ardelio / {name}", f"{rss['on'] / 1024:.1f} / "
                       f"{rss[floor] / 1024:.1f} MiB = {ratio:.2f}x", f"<= {goal:g}x",
                       ratio <= goal)
        for part in ("RssAnon", "RssFile"):
            mib = lambda k: f"{parts[k].get(part, 0) / 1024:.1f}"
            report.add(f"1 idle RSS {part[3:].lower()} part, Ardelio / bare / text floor",
                       f"{mib('on')} / {mib('bare')} / {mib('text')} MiB")

        # The watch's work, measured where it runs: what the watch adds to the
        # same program over the same seconds.
        watch = max(0.0, cpu["on"] - cpu["off"])
        bound = CPU_RATIO_GOAL * cpu["bare"] + watch
        ms = lambda s: f"{s * 1e3:.2f} ms"
        report.add(f"1 idle CPU over {seconds:g} s, Ardelio / bare",
                   f"{ms(cpu['on'])} (watch off: {ms(cpu['off'])}) / {ms(cpu['bare'])}",
                   f"<= 2 x bare + watch {ms(watch)} = {ms(bound)}", cpu["on"] <= bound)
        per_lookup = f"{watch / lookups * 1e3:.2f} ms" if lookups else "-"
        loop_price = ""
        if lookup_cost and lookups:
            loop_bound = CPU_RATIO_GOAL * cpu["bare"] + lookups * lookup_cost.cpu_s
            loop_price = (" Priced instead at fig. 4's warm-loop cost "
                          f"({lookup_cost.cpu_s * 1e3:.2f} ms a lookup) the allowance would be "
                          f"{ms(loop_bound)}.")
        report.note(f"fig. 1: the watch's work over the {seconds:g} s: {lookups} lookups "
                    f"({lookups * 60 / seconds:.0f} a minute), {ms(watch)} of CPU time in all "
                    f"(Ardelio less Ardelio with its watch off), {per_lookup} a lookup; {sent} "
                    f"update GETs (the address held still).{loop_price} CPU time is read from each "
                    "process's CPU-time clock (utime + stime to the nanosecond).")
        mib = lambda k: f"{rss[k] / 1024:.1f} ({peak[k] / 1024:.1f}) MiB = {_parts(parts[k])}"
        report.note(f"fig. 1: RSS at the end (peak): Ardelio {mib('on')}; watch off {mib('off')}; "
                    f"bare {mib('bare')}; text floor {mib('text')}.")
        for floor, name in (("bare", "bare program"), ("text", "text floor")):
            report.note(f"fig. 1: Ardelio's excess over the {name}: "
                        f"{_excess_split(mappings['on'], mappings[floor])}. Largest excesses "
                        f"(KiB): {_largest_extra(mappings['on'], mappings[floor])}.")

    # --- figure 6 -----------------------------------------------------------

    def flavour_figure(self, report):
        """Idle memory of Ardelio on each TLS flavour of libcurl, with its
        updates going to an https provider it verifies: after plain-http
        lookups only, then after one address change has sent one update."""
        if not self.flavours:
            raise BenchError(self.flavour_problem)
        self.log("figure 6: Ardelio on " + " and on ".join(self.flavours) + ": idle memory "
                 "before and after one verified https update")
        try:
            measured = self._measure_flavours()
        finally:
            # The pair's work is done, and a copy that failed must not fail the next figures.
            for run in self.flavours.values():
                self.processes.stop(run.proc)
            self.flavours = {}
        pids, before, after, parts_before, parts_after, mappings, cpu = measured
        for when, rss in (("after plain-http lookups only", before),
                          ("after one verified https update", after)):
            (first, low), (second, high) = rss.items()
            report.add(f"6 idle RSS by TLS flavour, {when}",
                       f"{first} {low / 1024:.1f} / {second} {high / 1024:.1f} MiB "
                       f"({second} {(high - low) / 1024:+.1f} MiB)")
        names = list(pids)
        report.note("fig. 6: CPU time from the address change until a lookup after the update "
                    "(the update and two or three lookups): " + "; ".join(
                        f"{name} {cpu[name] * 1e3:.1f} ms" for name in names) + ".")
        for when, parts in (("before", parts_before), ("after", parts_after)):
            report.note(f"fig. 6: RSS parts {when} the update: " + "; ".join(
                f"{name} {_parts(parts[name])} MiB" for name in names))
        for mine, other in (names, names[::-1]):
            report.note(f"fig. 6: {mine} over {other} after the update: "
                        f"{_excess_split(mappings[mine], mappings[other])}. Largest excesses "
                        f"(KiB): {_largest_extra(mappings[mine], mappings[other])}.")

    def _measure_flavours(self):
        self._alive()
        pids = {name: run.proc.pid for name, run in self.flavours.items()}
        before = {name: proc_stats.rss_kib(pid) for name, pid in pids.items()}
        parts_before = {name: proc_stats.rss_parts_kib(pid) for name, pid in pids.items()}
        threads = {name: proc_stats.thread_count(pid) for name, pid in pids.items()}
        cpu = {name: proc_stats.cpu_seconds(pid) for name, pid in pids.items()}
        services = self.pair_services
        sent = services.count("provider-tls")
        services.echo_address = self._next_address()
        wait_until(lambda: self._alive() or services.count("provider-tls") >= sent + len(pids),
                   3 * TICK + 5, "one verified https update from each flavour")
        # Settled: the update's threads are gone and a further lookup has run.
        wait_until(lambda: all(proc_stats.thread_count(pid) <= threads[name]
                               for name, pid in pids.items()), 10, "the updates' end")
        lookups = services.count("echo")
        wait_until(lambda: services.count("echo") >= lookups + len(pids), TICK + 5,
                   "a lookup of each after the update")
        cpu = {name: proc_stats.cpu_seconds(pid) - cpu[name] for name, pid in pids.items()}
        after = {name: proc_stats.rss_kib(pid) for name, pid in pids.items()}
        parts_after = {name: proc_stats.rss_parts_kib(pid) for name, pid in pids.items()}
        mappings = {name: proc_stats.rss_by_mapping_kib(pid) for name, pid in pids.items()}
        return pids, before, after, parts_before, parts_after, mappings, cpu

    # --- figure 2 -----------------------------------------------------------

    def change_figure(self, report, phases, lookup_cost):
        """One sample per phase: the address changes `phase` seconds after a
        lookup reached the echo service, so the samples spread over the tick."""
        services = self.services
        self.log(f"figure 2: {len(phases)} address changes, each timed to the update GET")
        took = []
        for phase in phases:
            self._alive()
            seen = services.count("echo")
            target = services.requests("echo")[-1].at + phase
            if target <= time.monotonic():
                wait_until(lambda: services.count("echo") > seen, TICK + 5, "a watch lookup")
                target = services.requests("echo")[-1].at + phase
            time.sleep(max(0.0, target - time.monotonic()))  # the chosen phase, not a wait
            sent = services.count("provider")
            services.echo_address = self._next_address()
            changed = time.monotonic()
            wait_until(lambda: services.count("provider") > sent, 3 * TICK + 5,
                       "the update GET after an address change")
            took.append(services.requests("provider")[sent].at - changed)

        round_trip = lookup_cost.wall_s if lookup_cost else 0.0
        bound = 2 * TICK + round_trip
        report.add("2 address change -> update GET",
                   f"min {min(took):.2f} / median {statistics.median(took):.2f} / max "
                   f"{max(took):.2f} s ({len(took)} samples)",
                   f"<= 2 ticks + round trip = {bound:.3f} s", max(took) <= bound)
        report.note("fig. 2: each change came " + ", ".join(f"{p:g}" for p in phases)
                    + " s after a lookup reached the echo service; took "
                    + ", ".join(f"{t:.2f}" for t in took) + " s. Round trip "
                    + (f"{round_trip * 1e3:.2f} ms (fig. 4)." if lookup_cost else "unknown."))

    # --- figure 3 -----------------------------------------------------------

    def stall_figure(self, report, seconds):
        services = self.services
        pid = self.ardelio.proc.pid
        self._alive()
        # Lookups live a millisecond or so; the count most often seen is the
        # program's own threads.
        samples = []
        end = time.monotonic() + 3
        while time.monotonic() < end:
            samples.append(proc_stats.thread_count(pid))
            time.sleep(0.02)
        baseline = statistics.mode(samples)
        rss_before = proc_stats.rss_kib(pid)

        self.log(f"figure 3: the echo service takes requests and never answers, {seconds:g} s")
        lookups_before, sent_before = services.count("echo"), services.count("provider")
        services.echo_stalled = True
        most, peak_rss, most_at = 0, rss_before, 0.0
        began = time.monotonic()
        end = began + seconds
        while time.monotonic() < end:
            self._alive()
            extra = proc_stats.thread_count(pid) - baseline
            if extra > most:
                most, most_at = extra, time.monotonic() - began
            peak_rss = max(peak_rss, proc_stats.rss_kib(pid))
            time.sleep(0.05)  # the sampling pace
        rss_end = proc_stats.rss_kib(pid)
        lookups = services.count("echo") - lookups_before
        sent = services.count("provider") - sent_before

        report.add(f"3 stalled echo ({seconds:g} s): lookup threads",
                   f"{most} at once (at {most_at:.0f} s; program's own: {baseline})",
                   f"<= {STALL_THREADS_GOAL}", most <= STALL_THREADS_GOAL)
        growth = peak_rss - rss_before
        report.add("3 stalled echo: RSS growth", f"{growth:+d} KiB at peak, "
                   f"{rss_end - rss_before:+d} KiB at the end",
                   f"< {STALL_GROWTH_GOAL_KIB} KiB", growth < STALL_GROWTH_GOAL_KIB)
        report.note(f"fig. 3: {lookups} requests reached the stalled echo service (two attempts "
                    f"a lookup); the program sent {sent} update GET(s) meanwhile.")
        self._recovery(report, baseline)

    def _recovery(self, report, baseline):
        services = self.services
        pid = self.ardelio.proc.pid
        address = self._next_address()
        released = time.monotonic()
        services.echo_address = address
        services.echo_stalled = False
        services.released.set()
        self.log("figure 3: stall released; waiting for the program to recover")

        def recovered():
            self._alive()
            answered = [r.at for r in services.requests("echo")
                        if r.answer == address and r.at >= released]
            # An update sent after a lookup saw the new address: it was adopted.
            sent = [r.at for r in services.requests("provider")
                    if answered and r.at > answered[0]]
            idle = proc_stats.thread_count(pid) <= baseline
            return sent and idle and sent[0]
        goal = f"recovers within {RECOVERY_TIMEOUT:g} s"
        try:
            sent_at = wait_until(recovered, RECOVERY_TIMEOUT, "recovery", interval=0.05)
        except E2EError as err:
            report.add("3 after release: recovers", f"no: {err}", goal, False)
            return
        report.add("3 after release: recovers", f"new address looked up and sent "
                   f"{sent_at - released:.1f} s after release; no lookup left", goal, True)


def _parts(parts):
    return " + ".join(f"{name[3:].lower()} {kib / 1024:.1f}" for name, kib in parts.items())


def _largest_extra(mine, bare, count=12):
    """The mappings where `mine` holds the most more than `bare`, named short."""
    extra = sorted(((kib - bare.get(name, 0), name) for name, kib in mine.items()), reverse=True)
    return ", ".join(f"{os.path.basename(name)} {kib:+d}" for kib, name in extra[:count] if kib > 0)


def _excess_split(mine, bare):
    """Where `mine` holds more resident memory than `bare`: in libraries only
    it loads, in other files only it maps (its executable, fonts, caches), in
    files both map, and in memory that belongs to no file (heap, stacks)."""
    named = [name for name in mine if name.startswith("/")]
    library = lambda name: ".so" in os.path.basename(name)
    own_libs = sum(mine[n] for n in named if n not in bare and library(n))
    own_files = sum(mine[n] for n in named if n not in bare and not library(n))
    shared = sum(mine[n] - bare[n] for n in named if n in bare)
    anon = sum(kib for n, kib in mine.items() if not n.startswith("/")) - \
        sum(kib for n, kib in bare.items() if not n.startswith("/"))
    mib = lambda kib: f"{kib / 1024:+.1f} MiB"
    return (f"{mib(own_libs)} in libraries only it loads, {mib(own_files)} in other files only "
            f"it maps, {mib(shared)} more of files both map, {mib(anon)} not from files")
