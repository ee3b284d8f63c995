#!/usr/bin/env python3
"""End-to-end test of the built Ardelio program on private X displays.

On openbox with trayer (an XEmbed tray) it runs copies of the real executable
as a first run (no dns.ini), a configured run (dns.ini points at a loopback
provider) that watches an address change and drives the tray and the four
tiles, a run whose IP-echo service takes the request and never answers, and a
run started before the tray. Then on xfwm4 with xfce4-panel, whose status tray
hosts StatusNotifierItems on a D-Bus session, it runs the program with the
panel there (icon, restore, 30 minimises in a row) and before the panel. On
openbox with mate-panel, started after the program, the icon must be a
StatusNotifierItem. On kwin_x11 with Plasma's watcher in kded5, which says a
host is registered whether plasmashell runs or not, the window must stay shown
until plasmashell's host appears and come back minimised when it ends. Each
check prints PASS or FAIL with the reason; the exit code is 0 only when all
pass (77: cannot run here, skipped).

Usage: run_e2e.py --program build/Ardelio [--keep] [--desktop openbox|xfce|mate|plasma]
Needs root (port 80 and a mount namespace), Xvfb, openbox, trayer, xdotool,
x11-utils, util-linux, wmctrl, xfwm4, xfce4-panel, mate-panel, kded5, kwin-x11,
plasma-workspace, plasma-desktop and dbus.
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

from e2e_support import (MAIN_TITLE, MATE_TOOLS, PLASMA_SHELL, PLASMA_TOOLS,  # noqa: E402
                         TOOLS, XFCE_TOOLS, E2EError, MateSession, PlasmaSession, ProgramRun,
                         Processes, XfceSession,
                         XSession, check_privileges, check_program, expect, holds,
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
        session = ctx.session
        win = run.wait_main_window()
        x, y, w, h = session.geometry(win.id)
        expect((w, h) == (364, 316), f"inside is {w}x{h}, expected 364x316")
        # The frame the window manager draws is centred in the work area.
        fx, fy, fw, fh = session.frame(win.id)
        ax, ay, aw, ah = session.work_area()
        off = abs(2 * fx + fw - (2 * ax + aw)), abs(2 * fy + fh - (2 * ay + ah))
        expect(max(off) <= 2, f"frame {fw}x{fh} at {fx},{fy} is not centred in the work area "
               f"{aw}x{ah} at {ax},{ay}")
        return f"inside {w}x{h} at {x},{y}, frame {fw}x{fh} at {fx},{fy}"
    return ctx.checks.run(f'{label}: a window titled "{MAIN_TITLE}" appears, 364x316, its frame '
                          "centred in the work area", appears)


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
        wait_until(ctx.session.icon_shown, 5, "an Ardelio icon in the notification area")
        return ctx.session.describe_icon()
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
        return f"ended {took:.2f} s after {ctx.session.CLOSE_HOW}"
    return ctx.checks.run(f"{label}: closing the window ({ctx.session.CLOSE_HOW}) ends the "
                          f"program at once, exit code 0{extra}", closes)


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
    # The provider by a name that has both an IPv4 and an IPv6 address.
    ini_text = f"[Config]\nEndereco={services.provider_name_url}\n"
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
        check_alive_during_request(ctx, run, label)
        check_over_ipv4(ctx, label)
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
        wait_until(session.icon_shown, 5, "the tray icon")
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


BAR_COLOUR = (0x13, 0x15, 0x62)  # the bottom bar


def check_alive_during_request(ctx, run, label):
    """While the update request waits, the window paints and follows a
    resize; a click made meanwhile is handled after the request."""
    session = ctx.session
    services = ctx.services
    main = run.main_window.id

    def alive():
        expect(session.is_shown(main), "the window is not shown")
        _, _, w, h = session.geometry(main)
        expect(session.pixel(main, 20, h - 20) == BAR_COLOUR, "the bottom bar is not where "
               f"it should be: {session.pixel(main, 20, h - 20)} at 20,{h - 20}")
        sends, lookups = services.count("provider"), services.count("info")
        services.provider_released.clear()
        try:
            run.click_tile("Enviar IP")
            ctx.wait_count("provider", sends + 1, 10, "the update GET")
            session.resize(main, w, h + 80)
            wait_until(lambda: session.geometry(main)[3] == h + 80 and
                       session.pixel(main, 20, h + 60) == BAR_COLOUR, 5,
                       "the bottom bar drawn at the new bottom during the request")
            run.click_tile("Meu Provedor")
            holds(lambda: services.count("info") == lookups, 1,
                  "no provider lookup during the update request")
        finally:
            services.provider_released.set()
        ctx.wait_count("info", lookups + 1, 10, "the provider lookup once the request ended")
        session.resize(main, w, h)
        wait_until(lambda: session.geometry(main)[3] == h, 5, "the window's height back")
        return f"{w}x{h + 80} painted during the request; the click came after it"
    ctx.checks.run(f"{label}: during a slow update request the window paints a resize, and a "
                   '"Meu Provedor" click waits for the request', alive)


def check_over_ipv4(ctx, label):
    def ipv4():
        services = ctx.services
        counts = {name: services.count(name) for name in
                  ("echo", "info", "provider", "echo6", "info6", "provider6")}
        expect(counts["echo"] and counts["info"] and counts["provider"],
               f"a service was never asked: {counts}")
        expect(not (counts["echo6"] or counts["info6"] or counts["provider6"]),
               f"requests over IPv6: {counts}")
        return ", ".join(f"{n} {c}" for n, c in counts.items())
    ctx.checks.run(f"{label}: on a dual-stack line every request (address and provider lookups, "
                   "updates) goes over IPv4", ipv4)


NOTIFYD = "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd"


def unattended_run(ctx):
    """RepetirFalhas, Notificar and Historico on, against a busy provider and
    the desktop's own notification service."""
    label = f"{ctx.session.NAME}, the three switches on"
    failures = len(ctx.checks.failed())
    session = ctx.session
    services = ctx.services
    services.clear()
    workdir = os.path.join(ctx.workdir, "unattended")
    os.makedirs(workdir, exist_ok=True)
    if not os.path.exists(NOTIFYD):
        ctx.checks.not_run(label, f"{NOTIFYD} is missing (package xfce4-notifyd)")
        return
    notifyd = ctx.processes.start("xfce4-notifyd", [NOTIFYD],
                                  os.path.join(workdir, "notifyd.log"), env=session.env)
    notices = os.path.join(workdir, "notices.log")
    monitor = ctx.processes.start(
        "dbus-monitor", ["dbus-monitor", "--session", "type='method_call',"
                         "interface='org.freedesktop.Notifications',member='Notify'"],
        notices, env=session.env)
    wait_until(lambda: "method return" in session.dbus(
        "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
        "string:org.freedesktop.Notifications"), 15, "xfce4-notifyd on the session bus")

    def told(text):
        with open(notices, errors="replace") as f:
            return text in f.read()

    services.script_provider((503, [("Retry-After", "60")], "busy"))
    run = ctx.new_run("unattended")
    run.write_ini(f"[Config]\nEndereco={services.provider_url}\nRepetirFalhas=1\nNotificar=1\n"
                  "Historico=1\n")
    run.start()
    try:
        if not check_appears(ctx, run, label):
            return
        wait_until(lambda: session.is_hidden_to_tray(run.main_window.id), 6, "the hiding")
        run.restore_from_tray()
        run.click_tile("Enviar IP")

        def failure_told():
            ctx.wait_count("provider", 1, 10, "the update GET")
            wait_until(lambda: told('string "❌ Resposta inesperada: busy"'), 10,
                       "a notice of the failure")
            expect(told('string "image-data"'), "the notice came without the program's icon")
        ctx.checks.run(f"{label}: a failed update is told to the desktop's notification service, "
                       "with the program's icon", failure_told)

        def repeated():
            ctx.wait_count("provider", 2, 75, "the update sent again")
            first, second = services.requests("provider")[:2]
            gap = second.at - first.at
            expect(59 <= gap <= 64, f"sent again {gap:.1f} s later, Retry-After asked for 60")
            # The stand-in answers "good ipv4: <address>": the blank after the marker stays.
            wait_until(lambda: told(f'string "IP enviado:  {services.echo_address}"'), 10,
                       "a notice of the recovery")
            return f"sent again {gap:.1f} s later"
        ctx.checks.run(f"{label}: the failed update is sent again when Retry-After says, and the "
                       "recovery is told", repeated)

        def history():
            path = os.path.join(run.folder, "home", ".local", "state", "Ardelio", "history.log")
            wait_until(lambda: os.path.exists(path), 5, "the history file")
            with open(path, encoding="utf-8") as f:
                entries = [line[20:] for line in f.read().splitlines()]
            expect(entries == ["❌ Resposta inesperada: busy",
                               f"IP enviado:  {services.echo_address}"], f"history: {entries}")
            modes = (stat.S_IMODE(os.stat(path).st_mode),
                     stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode))
            expect(modes == (0o600, 0o700), f"modes {modes[0]:04o} and {modes[1]:04o}")
            return f"{len(entries)} entries, 0600 in 0700"
        ctx.checks.run(f"{label}: ~/.local/state/Ardelio/history.log keeps both outcomes",
                       history)
        try_restore(ctx, run)
        check_close(ctx, run, label)
    finally:
        show_log_on_failure(ctx, run, failures)
        run.stop()
        ctx.processes.stop(monitor)
        ctx.processes.stop(notifyd)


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


# --- the desktops: window hints, minimise loops, trays that come late ------------

def check_window_hints(ctx, run, label):
    """What tiling managers read, and that stacking ones still give the
    window its buttons and its taskbar entry."""
    def hints():
        session = ctx.session
        main = run.main_window.id
        expect(session.is_shown(main), "the window is not shown")
        types = session.atoms(main, "_NET_WM_WINDOW_TYPE")
        expect(types == ["_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_UTILITY"],
               f"window types {types}")
        out = session.tool("xprop", "-id", str(main), "WM_NORMAL_HINTS")
        sizes = {k: tuple(map(int, re.search(k + r" size: (\d+) by (\d+)", out).groups()))
                 for k in ("minimum", "maximum")}
        expect(sizes["minimum"][0] == sizes["maximum"][0] == 364 and sizes["minimum"][1] > 0,
               f"size hints {sizes}")
        actions = session.atoms(main, "_NET_WM_ALLOWED_ACTIONS") or []
        for wanted in ("_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE"):
            expect(wanted in actions, f"{wanted} not allowed: {actions}")
        states = session.atoms(main, "_NET_WM_STATE") or []
        expect("_NET_WM_STATE_SKIP_TASKBAR" not in states, f"states {states}")
        expect(session.in_client_list(main), "not in the window manager's client list")
        return f"types {', '.join(t[20:] for t in types)}; min {sizes['minimum']}"
    return ctx.checks.run(f"{label}: window type normal then utility, one width, minimise and "
                          "close allowed, in the taskbar while shown", hints)


def check_maximise_undone(ctx, run, label):
    def undone():
        session = ctx.session
        main = run.main_window.id
        before = session.geometry(main)
        for change in ("add,maximized_vert", "add,maximized_vert,maximized_horz"):
            session.change_state(main, change)
            # Either the window manager refuses, or the program undoes it.
            wait_until(lambda: not {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
                       & set(session.atoms(main, "_NET_WM_STATE") or []), 5,
                       f"the window to leave the state after {change}")
            wait_until(lambda: session.geometry(main)[2:] == before[2:], 5,
                       f"the size to come back after {change}")
        return f"still {before[2]}x{before[3]}"
    return ctx.checks.run(f"{label}: a vertical or full maximise is undone", undone)


def check_minimise_loop(ctx, run, label, times):
    def loop():
        session = ctx.session
        main = run.main_window.id
        for i in range(1, times + 1):
            expect(session.is_shown(main), f"minimise {i}: the window is not shown")
            session.minimise(main)
            try:
                wait_until(lambda: session.is_hidden_to_tray(main), 5, "the window to hide")
                expect(not session.in_client_list(main), "still in the taskbar")
                wait_until(session.icon_shown, 5, "the tray icon")
                # A window manager that maps the window again does so at once.
                holds(lambda: session.is_hidden_to_tray(main), 0.5, "the hiding")
                run.restore_from_tray()
            except E2EError as err:
                raise E2EError(f"minimise {i}: {err}") from None
            state = session.wm_state(main)
            expect(state == "Normal", f"minimise {i}: restored in state {state}")
        return f"{times} of {times}"
    return ctx.checks.run(f"{label}: {times} minimises in a row, each ending in the tray (off "
                          "the screen and the taskbar, icon shown) and restored by the icon", loop)


def check_other_buttons(ctx, run, label):
    def nothing():
        session = ctx.session
        main = run.main_window.id
        expect(session.is_hidden_to_tray(main), "the window is not in the tray")
        for button in (3, 2):
            session.click_icon(button)
            session.park_pointer()
            holds(lambda: session.is_hidden_to_tray(main) and session.icon_shown(), 1,
                  f"the tray after a click of button {button}")
    return ctx.checks.run(f"{label}: a right or middle click on the tray icon leaves the window "
                          "in the tray", nothing)


def check_stays_without_area(ctx, run, label):
    """After the start-up tick, with nothing to hide the window to: it stays
    on the screen, and the user's minimise is an ordinary one."""
    main = run.main_window.id

    def stays():
        ctx.wait_count("echo", 1, 6, "the start-up tick's lookup at the IP-echo service")
        holds(lambda: ctx.session.is_shown(main), 1.5, "the window on the screen after the tick")
        expect(not ctx.session.icon_shown(), "a tray icon without a notification area")
        return f"shown {time.monotonic() - run.started_at:.1f} s after start"
    if not ctx.checks.run(f"{label}: without a notification area the window stays shown after "
                          "the start-up tick", stays):
        return False

    def ordinary_minimise():
        ctx.session.minimise(main)
        wait_until(lambda: ctx.session.is_iconic(main), 5, "the window to minimise")
        expect(ctx.session.in_client_list(main), "not in the taskbar")
        holds(lambda: ctx.session.is_iconic(main), 1, "the minimise")
    return ctx.checks.run(f"{label}: there, minimising minimises it as usual (in the taskbar)",
                          ordinary_minimise)


def late_tray_run(ctx):
    """Started before the notification area, as at login."""
    label = f"{ctx.session.NAME}, tray started late"
    failures = len(ctx.checks.failed())
    ctx.services.clear()
    ctx.session.stop_tray_host()
    run = ctx.new_run("late-tray")
    run.write_ini("[Config]\nEndereco=http://\n")
    run.start()
    try:
        if not check_appears(ctx, run, label):
            return
        main = run.main_window.id
        check_stays_without_area(ctx, run, label)
        def to_tray():
            ctx.session.start_tray_host()
            wait_until(lambda: ctx.session.is_hidden_to_tray(main), 10,
                       "the window to go to the tray")
            wait_until(ctx.session.icon_shown, 5, "the tray icon")
            expect(not ctx.session.in_client_list(main), "still in the taskbar")
            return ctx.session.describe_icon()
        arrived = ctx.checks.run(f"{label}: when the tray arrives the window goes there (off "
                                 "the taskbar, icon shown)", to_tray)
        if arrived and ctx.session.bus_address:
            def status_notifier_item():
                items = wait_until(lambda: ctx.session.icons_of(run.proc.pid), 5,
                                   "an item of the program's at the watcher")
                embedded = ctx.session.tray_icons()
                expect(not embedded, f"{len(embedded)} XEmbed icon(s) in the tray as well")
                return f"org.kde.StatusNotifierWatcher lists {items[0]}"
            ctx.checks.run(f"{label}: the panel's tray speaks both kinds; the icon is a "
                           "StatusNotifierItem, not an XEmbed icon", status_notifier_item)
        if arrived:
            def back_minimised():
                ctx.session.stop_tray_host()
                wait_until(lambda: ctx.session.is_iconic(main), 10, "the window to minimise")
                expect(ctx.session.in_client_list(main), "not in the taskbar")
                ctx.session.start_tray_host()
                wait_until(lambda: ctx.session.is_hidden_to_tray(main), 10,
                           "the window to go back to the tray")
                wait_until(ctx.session.icon_shown, 5, "the tray icon")
            ctx.checks.run(f"{label}: when the tray ends the hidden window comes back minimised, "
                           "and goes back when the tray restarts", back_minimised)
            ctx.checks.run(f"{label}: a click on the icon brings the window back",
                           run.restore_from_tray)
        try_restore(ctx, run)
        check_close(ctx, run, label)
    finally:
        show_log_on_failure(ctx, run, failures)
        run.stop()


def plasma_run(ctx):
    """Plasma's watcher in kded5 says that a host is registered whether
    plasmashell runs or not; only plasmashell's own host name tells."""
    session = ctx.session
    label = f"{session.NAME}, plasmashell started late"
    failures = len(ctx.checks.failed())
    ctx.services.clear()
    run = ctx.new_run("plasma")
    run.write_ini("[Config]\nEndereco=http://\n")
    expect(session.watcher_property("IsStatusNotifierHostRegistered") == ["true"],
           "kded5's watcher does not say that a host is registered")
    run.start()
    try:
        if not check_appears(ctx, run, label):
            return
        main = run.main_window.id

        def stays():
            ctx.wait_count("echo", 1, 6, "the start-up tick's lookup at the IP-echo service")
            holds(lambda: session.is_shown(main), 1.5, "the window on the screen after the tick")
            expect(not session.icon_shown(), "an icon with no host to show it")
            return "kded5's watcher says a host is registered; none runs"
        if not ctx.checks.run(f"{label}: the window stays shown after the start-up tick, though "
                              "kded5's watcher says a host is registered", stays):
            return

        def to_tray():
            session.start_tray_host()
            wait_until(lambda: session.is_hidden_to_tray(main), 15,
                       "the window to go to plasmashell's tray")
            wait_until(session.icon_shown, 5, "the tray icon")
            expect(not session.in_client_list(main), "still in the taskbar")
            return session.describe_icon()
        if not ctx.checks.run(f"{label}: when plasmashell's host arrives the window goes to its "
                              "tray", to_tray):
            return

        def back_minimised():
            session.stop_tray_host()
            wait_until(lambda: session.is_iconic(main), 10, "the window to come back minimised")
            expect(session.in_client_list(main), "not in the taskbar")
            expect(session.watcher_property("IsStatusNotifierHostRegistered") == ["true"],
                   "kded5's watcher no longer says a host is registered")
            session.start_tray_host()
            wait_until(lambda: session.is_hidden_to_tray(main), 15,
                       "the window to go back to the tray")
            wait_until(session.icon_shown, 5, "the tray icon")
        ctx.checks.run(f"{label}: when plasmashell ends the hidden window comes back minimised "
                       "(the watcher still says a host is registered), and goes back when it "
                       "restarts", back_minimised)
        ctx.checks.run(f"{label}: activating the icon (plasmashell's left click) brings the "
                       "window back", run.restore_from_tray)
        check_minimise_loop(ctx, run, label, 5)
        try_restore(ctx, run)
        check_close(ctx, run, label)
    finally:
        show_log_on_failure(ctx, run, failures)
        run.stop()


def desktop_run(ctx, minimises):
    """The tray, minimise and the window's hints on the session's desktop."""
    label = ctx.session.NAME
    failures = len(ctx.checks.failed())
    ctx.services.clear()
    run = ctx.new_run("desktop")
    run.write_ini("[Config]\nEndereco=http://\n")
    run.start()
    try:
        if not check_appears(ctx, run, label):
            return
        hidden_at = ctx.session.geometry(run.main_window.id)[:2]
        check_hides_after_start(ctx, run, label)
        check_tray_icon(ctx, label)
        if isinstance(ctx.session, XfceSession):
            def registered():
                items = wait_until(lambda: ctx.session.icons_of(run.proc.pid), 5,
                                   "an item of the program's at the watcher")
                return f"org.kde.StatusNotifierWatcher lists {items[0]}"
            ctx.checks.run(f"{label}: the icon is a StatusNotifierItem registered with "
                           "org.kde.StatusNotifierWatcher", registered)
        check_other_buttons(ctx, run, label)
        check_restore(ctx, run, label, hidden_at)
        try_restore(ctx, run)
        check_window_hints(ctx, run, label)
        check_maximise_undone(ctx, run, label)
        check_minimise_loop(ctx, run, label, minimises)
        try_restore(ctx, run)
        check_close(ctx, run, label)
    finally:
        show_log_on_failure(ctx, run, failures)
        run.stop()


# --- main -----------------------------------------------------------------------

def _end_on_signal(signum, _frame):
    raise SystemExit(f"e2e: stopped by signal {signal.Signals(signum).name}")


DESKTOPS = ("openbox", "xfce", "mate", "plasma")
SESSIONS = {"openbox": XSession, "xfce": XfceSession, "mate": MateSession,
            "plasma": PlasmaSession}
DESKTOP_TOOLS = {"openbox": TOOLS, "xfce": dict(TOOLS, **XFCE_TOOLS),
                 "mate": dict(TOOLS, **MATE_TOOLS), "plasma": dict(TOOLS, **PLASMA_TOOLS)}


def run_desktop(desktop, program, workdir, checks, services):
    """All runs of one desktop, in its own X session, one desktop after the other."""
    processes = Processes()
    try:
        session = SESSIONS[desktop](processes, os.path.join(workdir, "x"))
        session.start(tray=desktop != "plasma")
        print(f"e2e: {session.NAME} on display {session.display}, work folder {workdir}",
              flush=True)
        ctx = Context(program, workdir, checks, session, processes, services)
        if desktop == "openbox":
            first_run(ctx)
            configured_run(ctx)
            stalled_run(ctx)
            desktop_run(ctx, minimises=10)
        elif desktop == "xfce":
            desktop_run(ctx, minimises=30)
            unattended_run(ctx)
        if desktop == "plasma":
            plasma_run(ctx)
        else:
            late_tray_run(ctx)
    finally:
        processes.close()


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="End-to-end test of the built Ardelio program on a private X display.")
    parser.add_argument("--program", required=True, help="path of the built Ardelio executable")
    parser.add_argument("--keep", action="store_true",
                        help="keep the temporary folder (logs, dns.ini files) and print its path")
    parser.add_argument("--desktop", action="append", choices=DESKTOPS,
                        help="run on this desktop only (may be given twice); default: both")
    args = parser.parse_args(argv)
    args.desktop = args.desktop or list(DESKTOPS)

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
    services = FakeServices(echo_address=FIRST_ADDRESS)
    began = time.monotonic()
    try:
        for desktop in args.desktop:
            require_tools(DESKTOP_TOOLS[desktop])
        if "plasma" in args.desktop and not os.path.isdir(PLASMA_SHELL):
            raise E2EError("plasmashell has no desktop shell; install the Debian package "
                           "plasma-desktop (scripts/setup.sh does)")
        require_mount_namespace()
        services.start()
        for desktop in args.desktop:
            run_desktop(desktop, program, os.path.join(workdir, desktop), checks, services)
    except E2EError as err:
        print(f"e2e: {err}", file=sys.stderr)
        args.keep = True  # its logs tell why
        return 1
    finally:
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
