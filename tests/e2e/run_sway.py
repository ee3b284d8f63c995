#!/usr/bin/env python3
"""The built Ardelio program on sway, a tiling Wayland compositor, with waybar
as the notification area: once through XWayland (the program's choice where an
X server is there too) and once natively on Wayland.

sway runs headless as the unprivileged user nobody (it refuses root), on a
D-Bus session of its own. Each run starts the program before waybar, as at
login, and checks: the window floats at its own width, goes to the tray once
waybar is there after the start-up tick (its icon registered with
org.kde.StatusNotifierWatcher) and comes back when the icon is activated, as
waybar does on a left click (a headless compositor has no pointer to click
with). The service names point at the end-to-end test's loopback stand-ins in
a private /etc/hosts, so nothing leaves the machine; the start-up lookup at the
IP-echo stand-in tells that the one-second tick has run.

Usage: run_sway.py --program build/Ardelio [--keep]
Exit code 0 when all checks pass, 77 when sway cannot run here (skipped).
"""

import argparse
import json
import os
import re
import shutil
import signal
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (MAIN_TITLE, E2EError, Processes, check_program,  # noqa: E402
                         expect, items_of, run_tool, wait_until, watcher_property)
from fake_services import FakeServices  # noqa: E402

SKIPPED = 77
NOBODY = 65534
WIDTH = 364
TOOLS = ("sway", "swaymsg", "waybar", "Xwayland", "dbus-run-session", "dbus-send", "unshare",
         "setpriv")

SWAY_CONFIG = """xwayland enable
output HEADLESS-1 resolution 1280x800
"""
WAYBAR_CONFIG = {"layer": "top", "position": "top", "height": 24, "modules-right": ["tray"]}
WATCHER = "org.kde.StatusNotifierWatcher"


class Sway:
    """sway on the headless backend as nobody, with a D-Bus session."""

    def __init__(self, processes, workdir):
        self.processes = processes
        self.workdir = workdir
        self.runtime = os.path.join(workdir, "runtime")
        self.env = None
        self.waybar = None

    def start(self):
        os.makedirs(self.runtime, mode=0o700)
        with open(os.path.join(self.workdir, "sway.conf"), "w") as f:
            f.write(SWAY_CONFIG)
        with open(os.path.join(self.workdir, "waybar.json"), "w") as f:
            json.dump(WAYBAR_CONFIG, f)
        for root, dirs, files in os.walk(self.workdir):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.chown(name, NOBODY, NOBODY)
        bus_file = os.path.join(self.workdir, "bus")
        sway_pid = os.path.join(self.workdir, "sway.pid")
        self.env = {"HOME": self.workdir, "PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": self.runtime,
                    "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                    "WLR_RENDERER": "pixman", "NO_AT_BRIDGE": "1"}
        # Ending sway ends dbus-run-session and its bus.
        self.processes.start("sway", as_nobody(self.env) + [
            "dbus-run-session", "--", "/bin/sh", "-c",
            'echo $$ > "$3" && printf "%s" "$DBUS_SESSION_BUS_ADDRESS" > "$1" && '
            'exec sway -c "$2"', "sh", bus_file, os.path.join(self.workdir, "sway.conf"),
            sway_pid], os.path.join(self.workdir, "sway.log"), ends_with=sway_pid, env={})

        def ready():
            socks = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc")]
            return socks and os.path.exists(bus_file) and os.path.getsize(bus_file) and socks[0]
        sock = wait_until(ready, 20, "sway to listen")
        wayland = [n for n in os.listdir(self.runtime)
                   if n.startswith("wayland-") and not n.endswith(".lock")]
        expect(wayland, "sway offers no Wayland display")
        with open(bus_file) as f:
            self.env.update(SWAYSOCK=os.path.join(self.runtime, sock), WAYLAND_DISPLAY=wayland[0],
                            DBUS_SESSION_BUS_ADDRESS=f.read().strip())
        # Ask sway for the X display it offers its clients (XWayland).
        marker = os.path.join(self.workdir, "display")
        self.msg("exec", f'printf "%s" "$DISPLAY" > {marker}')
        self.display = wait_until(lambda: os.path.exists(marker) and open(marker).read(), 10,
                                  "sway's X display")

    def tool(self, *cmd, check=True):
        return run_tool(as_nobody(self.env) + list(cmd), {}, timeout=10, check=check)

    def msg(self, *args):
        return self.tool("swaymsg", *args)

    def start_waybar(self):
        self.waybar = self.processes.start(
            "waybar", as_nobody(self.env) + ["waybar", "-c",
                                             os.path.join(self.workdir, "waybar.json")],
            os.path.join(self.workdir, "waybar.log"), env={})
        wait_until(lambda: self.watcher("IsStatusNotifierHostRegistered") == ["true"], 15,
                   "waybar's tray on the bus")

    def stop_waybar(self):
        if self.waybar is not None:
            self.processes.stop(self.waybar)
            self.waybar = None
        wait_until(lambda: self.watcher("IsStatusNotifierHostRegistered") is None, 10,
                   "waybar's tray to leave the bus")

    def dbus(self, *args):
        return self.tool("dbus-send", "--session", "--print-reply", *args, check=False)

    def watcher(self, name):
        return watcher_property(self.dbus, name)

    def items_of(self, pid):
        return items_of(self.dbus, pid)

    def activate(self, item):
        service, path = item.split("/", 1)
        self.dbus(f"--dest={service}", "/" + path, "org.kde.StatusNotifierItem.Activate",
                  "int32:0", "int32:0")

    def windows(self, title=MAIN_TITLE):
        """The views titled `title`: (shell, floating, inside width, inside height)."""
        found = []

        def walk(node, floating):
            if node.get("name") == title and node.get("window_rect"):
                r = node["window_rect"]
                found.append((node.get("shell"), floating, r["width"], r["height"]))
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)
        walk(json.loads(self.msg("-t", "get_tree")), False)
        return found


def as_nobody(env):
    return ["setpriv", "--reuid", str(NOBODY), "--regid", str(NOBODY), "--clear-groups",
            "env", "-i"] + [f"{k}={v}" for k, v in env.items()]


def why_not_here():
    if os.geteuid() != 0:
        return "needs root to run sway as nobody and to give the program its own /etc/hosts"
    missing = [t for t in TOOLS if shutil.which(t) is None]
    return missing and "missing " + ", ".join(missing) + " (scripts/setup.sh installs them)"


def sanitizer_options(folder, native):
    """The sanitizers' options of this run (a sanitized build), for a program
    that runs as nobody: the leak suppressions are copied where it can read
    them. Natively on Wayland, Qt's Wayland plugin leaves allocations of
    libwayland-client and of its own, unloaded before the check and so
    unnamed, at exit: there leaks are not looked for."""
    options = {k: os.environ[k] for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
               if k in os.environ}
    lsan = options.get("LSAN_OPTIONS", "")
    m = re.search(r"suppressions=([^:]+)", lsan)
    if m and os.path.isfile(m[1]):
        copy = os.path.join(folder, "lsan.supp")
        shutil.copyfile(m[1], copy)
        os.chmod(copy, 0o644)
        options["LSAN_OPTIONS"] = lsan.replace(m[0], "suppressions=" + copy)
    if native and "ASAN_OPTIONS" in options:
        options["ASAN_OPTIONS"] += ":detect_leaks=0"
    return options


def run_program(sway, processes, program, folder, native, hosts_text):
    """The program as nobody, in a mount namespace whose /etc/hosts sends the
    service names to the loopback stand-ins."""
    app = os.path.join(folder, "app")
    os.makedirs(app)
    shutil.copy2(program, app)
    with open(os.path.join(app, "dns.ini"), "w") as f:
        f.write("[Config]\nEndereco=http://\n")
    hosts = os.path.join(folder, "hosts")
    with open(hosts, "w") as f:
        f.write(hosts_text)
    for name in (folder, app, os.path.join(app, "dns.ini")):
        os.chown(name, NOBODY, NOBODY)
    env = dict(sway.env, HOME=folder)
    env.pop("SWAYSOCK")
    env.update(sanitizer_options(folder, native))
    if not native:
        env["DISPLAY"] = sway.display
    exe = os.path.join(app, os.path.basename(program))
    cmd = ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
           'mount --bind -- "$1" /etc/hosts && shift && exec "$@"', "sh", hosts,
           *as_nobody(env), exe]
    return processes.start("Ardelio", cmd, os.path.join(folder, "program.log"), env={})


def check_run(sway, processes, services, program, folder, native, results):
    shell = "xdg_shell" if native else "xwayland"
    label = "native Wayland" if native else "XWayland"

    def check(name, func):
        try:
            detail = func()
            results.append((f"{label}: {name}", True, detail or ""))
        except E2EError as err:
            results.append((f"{label}: {name}", False, str(err)))
        print(("PASS  " if results[-1][1] else "FAIL  ") + results[-1][0]
              + (f"\n      {results[-1][2]}" if results[-1][2] else ""), flush=True)
        return results[-1][1]

    sway.stop_waybar()
    services.clear()
    proc = run_program(sway, processes, program, folder, native, services.hosts_text())
    try:
        def floats():
            views = wait_until(sway.windows, 10, "the window")
            expect(views[0][0] == shell, f"runs through {views[0][0]}, expected {shell}")
            expect(views[0][1], "tiled, not floating")
            expect(views[0][2] == WIDTH, f"{views[0][2]} pixels wide")
            return f"{views[0][0]}, floating, {views[0][2]}x{views[0][3]}"
        if not check("started before the tray, the window floats at its own width", floats):
            return

        def to_tray():
            # The tick found no tray and left the window on the screen; now
            # the tray arrives.
            wait_until(lambda: services.count("echo") >= 1, 10, "the start-up tick's lookup")
            sway.start_waybar()
            items = wait_until(lambda: sway.items_of(proc.pid), 10, "the program's icon")
            wait_until(lambda: not sway.windows(), 10, "the window to go to the tray")
            return f"{WATCHER} lists {items[0]}"
        if not check("once waybar is there, after the start-up tick, the window goes to its "
                     "tray", to_tray):
            return

        def back():
            sway.activate(sway.items_of(proc.pid)[0])
            views = wait_until(sway.windows, 10, "the window to come back")
            wait_until(lambda: not sway.items_of(proc.pid), 10, "the icon to go away")
            expect(views[0][1] and views[0][2] == WIDTH, f"back as {views[0]}")
        check("activating the icon (waybar's left click) brings the window back", back)

        def closes():
            sway.msg(f'[title="{MAIN_TITLE}"]', "kill")
            rc = proc.wait(10)
            expect(rc == 0, f"ended with exit code {rc}")
        check("closing the window ends the program", closes)
    finally:
        processes.stop(proc)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Ardelio on sway with waybar.")
    parser.add_argument("--program", required=True)
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args(argv)
    program = os.path.abspath(args.program)
    not_program = check_program(program)
    if not_program:
        print(f"sway: {not_program}", file=sys.stderr)
        return 2
    why_not = why_not_here()
    if why_not:
        print(f"sway: skipped: {why_not}")
        return SKIPPED
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("sway: stopped by SIGTERM"))
    workdir = tempfile.mkdtemp(prefix="ardelio-sway-")
    os.chmod(workdir, 0o755)
    processes = Processes()
    services = FakeServices(echo_address="198.51.100.7")
    results = []
    began = time.monotonic()
    try:
        services.start()
        sway = Sway(processes, os.path.join(workdir, "sway"))
        os.makedirs(sway.workdir)
        try:
            sway.start()
        except E2EError as err:
            print(f"sway: skipped: sway does not run here: {err}")
            return SKIPPED
        for native in (False, True):
            check_run(sway, processes, services, program,
                      os.path.join(workdir, "native" if native else "xwayland"), native, results)
    finally:
        processes.close()
        services.stop()
        if args.keep:
            print(f"sway: kept {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)
    failed = [r for r in results if not r[1]]
    print(f"sway: {len(results) - len(failed)} passed, {len(failed)} failed "
          f"in {time.monotonic() - began:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
