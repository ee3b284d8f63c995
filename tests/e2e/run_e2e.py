#!/usr/bin/env python3
"""End-to-end test of the built Ardelio program on a private X display.

Runs copies of the real executable three times: a first run (no dns.ini), a
configured run (dns.ini points at a loopback provider) that watches an address
change and drives the tray and the four tiles, and a run whose IP-echo service
takes the request and never answers. Each check prints PASS or FAIL with the
reason; the exit code is 0 only when all pass (77: cannot run here, skipped).

Usage: run_e2e.py --program build/Ardelio [--keep]
Needs root (port 80 and a mount namespace), Xvfb, openbox, trayer, xdotool,
x11-utils and util-linux.
"""

import argparse
import os
import re
import shutil
import signal
import stat
import sys
import tempfile
import time
import urllib.parse

# The helpers beside this script; no byte-code files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (MAIN_TITLE, E2EError, ProgramRun, Processes, XSession,  # noqa: E402
                         check_privileges, check_program, holds,
                         require_mount_namespace, require_tools, wait_until)
from fake_services import PROVIDER_PATH, FakeServices  # noqa: E402

SKIPPED = 77
TICK = 10.0  # the watch's interval, in seconds

DIALOG_TITLE = "Editar Endereço DNS"

FIRST_ADDRESS = "198.51.100.7"
SECOND_ADDRESS = "198.51.100.8"


class Checks:
    """Runs named checks, prints each outcome and keeps the tally."""

    def __init__(self):
        self.results = []  # (name, passed, detail)

    def run(self, name, check):
        try:
            detail = check()
        except E2EError as err:
            self._note(name, False, str(err))
            return False
        self._note(name, True, detail or "")
        return True

    def not_run(self, name, why):
        self._note(name, False, "not run: " + why)

    def _note(self, name, passed, detail):
        self.results.append((name, passed, detail))
        line = f"{'PASS' if passed else 'FAIL'}  {name}"
        print(line + (f"\n      {detail}" if detail else ""), flush=True)

    def failed(self):
        return [r for r in self.results if not r[1]]


def expect(condition, message):
    if not condition:
        raise E2EError(message)


class Context:
    def __init__(self, program, workdir, checks, session, processes, services):
        self.program = program
        self.workdir = workdir
        self.checks = checks
        self.session = session
        self.processes = processes
        self.services = services

    def new_run(self, name):
        return ProgramRun(self.session, self.processes, self.program,
                          os.path.join(self.workdir, name), self.services.hosts_text())

    def wait_count(self, service, at_least, timeout, what):
        try:
            wait_until(lambda: self.services.count(service) >= at_least, timeout, what)
        except E2EError as err:
            raise E2EError(f"{err} (got {self.services.count(service)})") from None


# --- steps shared by the runs ------------------------------------------------

def check_appears(ctx, run, label):
    def appears():
        win = run.wait_main_window()
        x, y, w, h = ctx.session.geometry(win.id)
        expect((w, h) == (364, 316), f"inside is {w}x{h}, expected 364x316")
        sw, sh = ctx.session.SCREEN
        # Centred: the frame adds a few pixels, so allow a small offset.
        off = abs(x + w / 2 - sw / 2), abs(y + h / 2 - sh / 2)
        expect(max(off) <= 40, f"not centred: inside at {x},{y} on a {sw}x{sh} screen")
        return f"inside {w}x{h} at {x},{y}"
    return ctx.checks.run(f'{label}: a window titled "{MAIN_TITLE}" appears, 364x316, centred',
                          appears)


def check_hides_after_start(ctx, run, label):
    def hides():
        win = run.main_window
        wait_until(lambda: ctx.session.is_hidden_to_tray(win.id), 6,
                   "the window to hide to the tray")
        after = time.monotonic() - run.started_at
        expect(after >= 0.9, f"hidden {after:.2f} s after start, before the one-second tick")
        holds(lambda: ctx.session.is_hidden_to_tray(win.id), 1, "the hiding")
        return f"hidden {after:.2f} s after start"
    return ctx.checks.run(f"{label}: the window hides to the tray about 1 s after start", hides)


def check_tray_icon(ctx, label):
    def present():
        icons = wait_until(lambda: ctx.session.tray_icons(), 5, "an Ardelio icon in trayer")
        return f"{len(icons)} icon(s), at {icons[0].abs_x},{icons[0].abs_y}"
    return ctx.checks.run(f"{label}: the tray icon is in the notification area", present)


def check_no_other_window(ctx, run, label):
    def none():
        mine = {run.main_window.id} | {w.id for w in ctx.session.tray_icons()}
        others = [w for w in ctx.session.find_windows(viewable=True) if w.id not in mine]
        expect(not others, "shown: " + ", ".join(
            f'"{ctx.session.title(w.id)}" ({w.width}x{w.height})' for w in others))
    return ctx.checks.run(f"{label}: no error box or other window of the program is shown", none)


def try_restore(ctx, run):
    """Brings a hidden window back when a tray icon is there; False if it can't."""
    if ctx.session.is_shown(run.main_window.id):
        return True
    try:
        run.restore_from_tray()
        return True
    except E2EError:
        return False


def check_restore(ctx, run, label, hidden_at):
    def restores():
        session = ctx.session
        expect(session.is_hidden_to_tray(run.main_window.id),
               "the window was not hidden to the tray, so there is nothing to bring back")
        run.restore_from_tray()
        place = session.geometry(run.main_window.id)[:2]
        expect(place == hidden_at, f"came back at {place}, was at {hidden_at}")
        return f"back at {place[0]},{place[1]}"
    return ctx.checks.run(f"{label}: a click on the tray icon brings the window back where it "
                          "was and removes the icon", restores)


def check_close(ctx, run, label, extra=""):
    def closes():
        expect(ctx.session.is_shown(run.main_window.id), "the window is not shown, cannot close it")
        ctx.session.close_window(run.main_window.id)
        asked = time.monotonic()
        rc = run.wait_exit(5)
        expect(rc is not None, "still running 5 s after the window was closed")
        took = time.monotonic() - asked
        expect(rc == 0, f"ended with exit code {rc}")
        return f"ended {took:.2f} s after Alt+F4"
    return ctx.checks.run(f"{label}: closing the window (Alt+F4) ends the program at once, "
                          f"exit code 0{extra}", closes)


def show_log_on_failure(ctx, run, failures_before):
    if len(ctx.checks.failed()) > failures_before:
        tail = run.log_tail()
        if tail.strip():
            print("      --- program output (last lines) ---")
            print("".join("      " + line + "\n" for line in tail.splitlines()), end="", flush=True)


# --- the runs -----------------------------------------------------------------

def first_run(ctx):
    label = "first run"
    failures = len(ctx.checks.failed())
    ctx.services.clear()
    run = ctx.new_run("first-run")
    run.start()
    try:
        if not check_appears(ctx, run, label):
            return
        hidden_at = ctx.session.geometry(run.main_window.id)[:2]
        check_hides_after_start(ctx, run, label)

        def ini_created():
            wait_until(lambda: os.path.isfile(run.ini_path), 5, "dns.ini beside the executable")
            mode = stat.S_IMODE(os.stat(run.ini_path).st_mode)
            with open(run.ini_path, errors="replace") as f:
                text = f.read()
            expect(mode == 0o600, f"mode is {mode:04o}")
            expect("http://" in text, f"no http:// in {text!r}")
            expect(re.search(r"^\s*\[config\]\s*$", text, re.I | re.M)
                   and re.search(r"^\s*endereco\s*=\s*http://\s*$", text, re.I | re.M),
                   f"no [Config] Endereco=http:// in {text!r}")
            return f"mode 0600, {text.strip()!r}"
        ctx.checks.run(f"{label}: dns.ini is created beside the executable, mode 0600, "
                       "Endereco=http://", ini_created)

        def ini_opened():
            args = wait_until(lambda: run.marker_args(run.open_marker), 5,
                              "the program to run xdg-open")
            paths = [urllib.parse.unquote(urllib.parse.urlparse(a).path) if a.startswith("file:")
                     else a for a in args]
            expect(os.path.realpath(run.ini_path) in map(os.path.realpath, paths),
                   f"xdg-open was given {args}")
            return f"xdg-open {' '.join(args)}"
        ctx.checks.run(f"{label}: dns.ini is handed to the desktop to edit (xdg-open)", ini_opened)

        check_tray_icon(ctx, label)
        check_no_other_window(ctx, run, label)

        def asked_echo():
            ctx.wait_count("echo", 1, 5, "the start-up lookup at the IP-echo service")
            req = ctx.services.requests("echo")[0]
            expect(req.path == "/", f"asked for {req.path}")
        ctx.checks.run(f"{label}: the start-up lookup asks the IP-echo service for /", asked_echo)

        check_restore(ctx, run, label, hidden_at)
        check_close(ctx, run, label)
    finally:
        show_log_on_failure(ctx, run, failures)
        run.stop()


def configured_run(ctx):
    label = "configured run"
    failures = len(ctx.checks.failed())
    services = ctx.services
    services.clear()
    services.echo_address = FIRST_ADDRESS
    run = ctx.new_run("configured")
    ini_text = f"[Config]\nEndereco={services.provider_url}\n"
    run.write_ini(ini_text)
    run.start()
    try:
        if not check_appears(ctx, run, label):
            return
        hidden_at = ctx.session.geometry(run.main_window.id)[:2]
        check_hides_after_start(ctx, run, label)
        ctx.checks.run(f"{label}: the start-up lookup asks the IP-echo service (fills the "
                       "address bar)",
                       lambda: ctx.wait_count("echo", 1, 5, "a GET at the IP-echo service"))
        watch(ctx, label)
        tray_and_tiles(ctx, run, label, hidden_at)
        check_close(ctx, run, label)

        def left_alone():
            with open(run.ini_path, errors="replace") as f:
                now = f.read()
            expect(now == ini_text, f"dns.ini now reads {now!r}")
            args = run.marker_args(run.open_marker)
            expect(args is None, f"xdg-open was run with {args}")
        ctx.checks.run(f"{label}: an existing dns.ini is neither rewritten nor opened for editing",
                       left_alone)
    finally:
        show_log_on_failure(ctx, run, failures)
        run.stop()


def watch(ctx, label):
    services = ctx.services

    def steady():
        # The start-up lookup and the lookups of two ticks: the second tick
        # compares the first tick's outcome, the same address, and sends nothing.
        ctx.wait_count("echo", 3, 1 + 2 * TICK + 8, "lookups of two watch ticks")
        sent = services.requests("provider")
        expect(not sent, f"{len(sent)} update GET(s) while the address stayed {FIRST_ADDRESS}")
        return f"{services.count('echo')} lookups, no update"
    ctx.checks.run(f"{label}: no update GET while the address stays the same (two watch ticks)",
                   steady)

    name = (f"{label}: a new address at the echo service gives exactly one update GET "
            "within two watch ticks")
    if services.count("echo") < 3:
        ctx.checks.not_run(name, "the watch made no lookups")
        return

    def one_update():
        earlier = services.count("provider")  # counted by the check above
        changed = time.monotonic()
        services.echo_address = SECOND_ADDRESS
        ctx.wait_count("provider", earlier + 1, 2 * TICK + 5, "the update GET")
        first = services.requests("provider")[earlier]
        took = first.at - changed
        saw_new = [r.at for r in services.requests("echo") if r.answer == SECOND_ADDRESS]
        expect(saw_new and first.at >= min(saw_new),
               "update GET sent before any lookup saw the new address")
        expect(first.path == PROVIDER_PATH, f"GET {first.path}, the update URL is {PROVIDER_PATH}")
        # Two more ticks after the send, and still only that one GET.
        lookups = services.count("echo")
        ctx.wait_count("echo", lookups + 2, 2 * TICK + 8, "two more watch ticks")
        sent = services.count("provider") - earlier
        expect(sent == 1, f"{sent} update GETs for one change")
        return f"GET {first.path} {took:.1f} s after the change, none after"
    ctx.checks.run(name, one_update)


def tray_and_tiles(ctx, run, label, hidden_at):
    session = ctx.session
    checks = ctx.checks
    main = run.main_window.id

    if not check_restore(ctx, run, label, hidden_at):
        try_restore(ctx, run)

    def minimise():
        expect(session.is_shown(main), "the window is not shown")
        session.minimise(main)
        wait_until(lambda: session.is_hidden_to_tray(main), 5,
                   "the window to hide (withdrawn, not minimised)")
        wait_until(lambda: session.tray_icons(), 5, "the tray icon")
        # A window that flashes off and comes straight back is no hiding.
        holds(lambda: session.is_hidden_to_tray(main), 1, "the hiding")
    minimised = checks.run(f"{label}: minimising (xdotool windowminimize) hides the window to "
                           "the tray and shows the icon", minimise)

    def back():
        expect(minimised, "the window did not hide when minimised")
        run.restore_from_tray()
        state = session.wm_state(main)
        expect(state == "Normal", f"window state {state}")
    checks.run(f"{label}: after minimising, a click on the tray icon brings the window back",
               back)
    try_restore(ctx, run)

    tile_names = ['"Meu Provedor"', '"Editar DNS"', '"Enviar IP"', '"Tracert 8.8.8.8"']
    if not session.is_shown(main):
        for tile in tile_names:
            checks.not_run(f"{label}: tile {tile}", "the window is not shown")
        return

    def provider_lookup():
        before = ctx.services.count("info")
        run.click_tile("Meu Provedor")
        ctx.wait_count("info", before + 1, 10, "GET /json at the IP-information service")
        req = ctx.services.requests("info")[before]
        agent = req.headers.get("user-agent")
        expect(req.path == "/json", f"asked for {req.path}")
        expect(agent == "Mozilla/5.0", f"User-Agent {agent!r}")
        return f"GET {req.path}, User-Agent {agent}"
    checks.run(f'{label}: tile "Meu Provedor" asks the IP-information service for /json with '
               "User-Agent Mozilla/5.0", provider_lookup)

    def editor():
        run.click_tile("Editar DNS")
        dialogs = wait_until(lambda: session.find_windows(title=DIALOG_TITLE, viewable=True), 10,
                             f'a window titled "{DIALOG_TITLE}"')
        dialog = dialogs[0].id
        session.close_window(dialog)
        wait_until(lambda: not session.is_shown(dialog), 5, "the editor to close")
        expect(run.running(), "the program ended with the editor")
        expect(session.is_shown(main), "the main window went away with the editor")
        return f"{dialogs[0].width}x{dialogs[0].height}, closed with Alt+F4"
    checks.run(f'{label}: tile "Editar DNS" opens "{DIALOG_TITLE}"; closing it leaves the '
               "program running", editor)

    sends_before = ctx.services.count("provider")

    def send_now():
        run.click_tile("Enviar IP")
        ctx.wait_count("provider", sends_before + 1, 10, "the update GET")
        req = ctx.services.requests("provider")[sends_before]
        expect(req.path == PROVIDER_PATH, f"GET {req.path}, the update URL is {PROVIDER_PATH}")
        return f"GET {req.path}"
    sent_now = checks.run(f'{label}: tile "Enviar IP" sends one GET of the update URL', send_now)

    def trace():
        run.click_tile("Tracert 8.8.8.8")
        args = wait_until(lambda: run.marker_args(run.trace_marker), 10,
                          "the program to run traceroute")
        expect(args == ["8.8.8.8"], f"traceroute was given {args}")
        return "traceroute 8.8.8.8"
    checks.run(f'{label}: tile "Tracert 8.8.8.8" runs traceroute with the argument 8.8.8.8',
               trace)

    # The UI thread handled the trace click after the send had ended, so a
    # second GET of that one send would have arrived by now.
    name = f'{label}: tile "Enviar IP" sends no second GET'
    if not sent_now:
        checks.not_run(name, "the send itself failed")
        return

    def no_more():
        more = ctx.services.count("provider") - (sends_before + 1)
        expect(more == 0, f"{more} more update GET(s)")
    checks.run(name, no_more)


def stalled_run(ctx):
    label = "stalled echo"
    failures = len(ctx.checks.failed())
    ctx.services.clear()
    ctx.services.echo_stalled = True
    run = ctx.new_run("stalled")
    run.write_ini("[Config]\nEndereco=http://\n")
    run.start()
    try:
        if not check_appears(ctx, run, label):
            return
        hung = ctx.checks.run(
            f"{label}: the start-up lookup reaches the echo service, which never answers",
            lambda: ctx.wait_count("echo", 1, 6, "the start-up lookup at the IP-echo service"))
        try:
            wait_until(lambda: ctx.session.is_hidden_to_tray(run.main_window.id), 5,
                       "the window to hide")
            run.restore_from_tray()
        except E2EError as err:
            ctx.checks.not_run(f"{label}: closing the window ends the program", str(err))
            return
        if hung:
            check_close(ctx, run, label, extra=" while the lookup hangs")
        else:
            check_close(ctx, run, label, extra=" (no lookup was in flight)")
    finally:
        ctx.services.echo_stalled = False
        show_log_on_failure(ctx, run, failures)
        run.stop()


# --- main -----------------------------------------------------------------------

def _end_on_signal(signum, _frame):
    raise SystemExit(f"e2e: stopped by signal {signal.Signals(signum).name}")


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="End-to-end test of the built Ardelio program on a private X display.")
    parser.add_argument("--program", required=True, help="path of the built Ardelio executable")
    parser.add_argument("--keep", action="store_true",
                        help="keep the temporary folder (logs, dns.ini files) and print its path")
    args = parser.parse_args(argv)

    program = os.path.abspath(args.program)
    not_program = check_program(program)
    if not_program:
        print(f"e2e: {not_program}", file=sys.stderr)
        return 2
    why_not = check_privileges()
    if why_not:
        print(f"e2e: skipped: {why_not}")
        return SKIPPED
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, _end_on_signal)

    checks = Checks()
    workdir = tempfile.mkdtemp(prefix="ardelio-e2e-")
    processes = Processes()
    services = FakeServices(echo_address=FIRST_ADDRESS)
    began = time.monotonic()
    try:
        require_tools()
        require_mount_namespace()
        services.start()
        session = XSession(processes, os.path.join(workdir, "x"))
        session.start()
        print(f"e2e: display {session.display}, work folder {workdir}", flush=True)
        ctx = Context(program, workdir, checks, session, processes, services)
        first_run(ctx)
        configured_run(ctx)
        stalled_run(ctx)
    except E2EError as err:
        print(f"e2e: {err}", file=sys.stderr)
        args.keep = True  # its logs tell why
        return 1
    finally:
        processes.close()
        services.stop()
        if args.keep:
            print(f"e2e: kept {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)

    failed = checks.failed()
    print(f"e2e: {len(checks.results) - len(failed)} passed, {len(failed)} failed "
          f"in {time.monotonic() - began:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
