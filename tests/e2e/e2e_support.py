"""Shared pieces of the end-to-end runs: a private X session (Xvfb, openbox,
trayer), the built program started in a mount namespace whose /etc/hosts sends
the public service names to loopback, and small X queries.

Every process started here is started through `Processes`, which stops it on
every path (and asks the kernel to kill it should this script die first).
"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import time
from dataclasses import dataclass, field


class E2EError(Exception):
    """A failure that ends a run; its text is shown as is, without a trace."""


# Tool -> Debian package that brings it.
TOOLS = {
    "Xvfb": "xvfb",
    "openbox": "openbox",
    "trayer": "trayer",
    "xdotool": "xdotool",
    "xwininfo": "x11-utils",
    "xprop": "x11-utils",
    "unshare": "util-linux",
    "setpriv": "util-linux",
    "mount": "mount",
}

# Host names the program asks; the test's hosts file points them at loopback.
ECHO_HOST = "checkip.dyndns.org"
INFO_HOST = "ip-api.com"

MAIN_TITLE = "Ardelio 1.0"
PROGRAM_CLASS = "Ardelio"
TRAY_HOST_CLASS = "trayer"

# Tiles, by the left edge of each 73 x 70 tile at top 32 of the 364 x 316 inside.
TILE_LEFT = {"Meu Provedor": 17, "Editar DNS": 96, "Enviar IP": 175, "Tracert 8.8.8.8": 254}
TILE_TOP = 32


def require_tools(tools=TOOLS):
    missing = sorted({pkg for tool, pkg in tools.items() if shutil.which(tool) is None})
    if missing:
        raise E2EError("missing tools; install the Debian packages: " + " ".join(missing)
                       + " (scripts/setup.sh does)")


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls `predicate` until it returns a true value (returned) or `timeout`
    seconds pass (E2EError naming `what`)."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise E2EError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def holds(predicate, seconds, what, interval=0.05):
    """Watches `predicate` stay true for `seconds`; E2EError naming `what` as
    soon as it is false. For states that must last, not just flash by."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not predicate():
            raise E2EError(f"{what} lasted less than {seconds:g} s")
        time.sleep(interval)


class Processes:
    """Starts child processes and stops them, newest first, on close()."""

    def __init__(self):
        self._started = []  # (name, Popen)

    def start(self, name, cmd, log, **kwargs):
        """Starts `cmd` with its output going to the file `log`."""
        # The kernel kills the child should this script die without cleaning up
        # (for instance when ctest's own time-out kills it).
        full = ["setpriv", "--pdeathsig", "KILL", "--", *cmd]
        try:
            with open(log, "wb") as out:
                proc = subprocess.Popen(full, stdin=subprocess.DEVNULL, stdout=out,
                                        stderr=subprocess.STDOUT, **kwargs)
        except OSError as err:
            raise E2EError(f"cannot start {name} ({cmd[0]}): {err.strerror}") from None
        self._started.append((name, proc))
        return proc

    def stop(self, proc, grace=3.0):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(5)

    def close(self):
        while self._started:
            _, proc = self._started.pop()
            self.stop(proc)


def run_tool(cmd, env, timeout=10, check=True):
    """Runs a short X tool and returns its standard output as text."""
    try:
        done = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        raise E2EError(f"{cmd[0]} did not answer within {timeout} s: {shlex.join(cmd)}") from None
    if check and done.returncode != 0:
        raise E2EError(f"{shlex.join(cmd)} failed ({done.returncode}): "
                       + done.stderr.decode(errors="replace").strip())
    return done.stdout.decode("utf-8", errors="replace")


@dataclass
class Window:
    id: int
    name: str | None
    instance: str | None
    wm_class: str | None
    width: int
    height: int
    abs_x: int
    abs_y: int
    children: list = field(default_factory=list)

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()


_TREE_LINE = re.compile(
    r'^(?P<indent>\s*)(?P<id>0x[0-9a-f]+) (?:"(?P<name>.*)"|\(has no name\)): '
    r'\((?P<cls>.*)\)\s+(?P<w>\d+)x(?P<h>\d+)\+-?\d+\+-?\d+\s+\+(?P<x>-?\d+)\+(?P<y>-?\d+)\s*$')
_CLASS = re.compile(r'^"(?P<inst>[^"]*)" "(?P<cls>[^"]*)"$')


def parse_tree(text):
    """The windows of `xwininfo -root -tree` output, nested as on the server."""
    roots, stack = [], []  # stack of (indent, Window)
    for line in text.splitlines():
        m = _TREE_LINE.match(line)
        if not m:
            continue
        cls = _CLASS.match(m["cls"])
        win = Window(int(m["id"], 16), m["name"], cls and cls["inst"], cls and cls["cls"],
                     int(m["w"]), int(m["h"]), int(m["x"]), int(m["y"]))
        indent = len(m["indent"])
        while stack and stack[-1][0] >= indent:
            stack.pop()
        (stack[-1][1].children if stack else roots).append(win)
        stack.append((indent, win))
    return roots


def _decode_xprop_string(quoted):
    # xprop may print bytes beyond ASCII as octal escapes; turn them back.
    raw = re.sub(rb"\\([0-7]{3})", lambda m: bytes([int(m[1], 8)]), quoted.encode("utf-8"))
    return raw.replace(b'\\"', b'"').decode("utf-8", errors="replace")


class XSession:
    """Xvfb on a free display with openbox and a trayer notification area."""

    SCREEN = (1024, 768)

    def __init__(self, processes, workdir):
        self._processes = processes
        self._workdir = workdir
        self.display = None
        self.env = None

    def start(self):
        os.makedirs(self._workdir, exist_ok=True)
        read_fd, write_fd = os.pipe()
        try:
            # -displayfd: the server picks a free display number and writes it.
            self._processes.start(
                "Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                         f"{self.SCREEN[0]}x{self.SCREEN[1]}x24", "-nolisten", "tcp"],
                os.path.join(self._workdir, "xvfb.log"), pass_fds=(write_fd,))
            os.close(write_fd)
            write_fd = None
            number = self._read_display_number(read_fd)
        finally:
            os.close(read_fd)
            if write_fd is not None:
                os.close(write_fd)
        self.display = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self._start_window_manager()
        self._start_tray_host()

    def _read_display_number(self, fd):
        import select
        data = b""
        deadline = time.monotonic() + 15
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise E2EError("Xvfb did not report its display within 15 s (see xvfb.log)")
            chunk = os.read(fd, 64)
            if not chunk:
                raise E2EError("Xvfb ended before it reported its display (see xvfb.log)")
            data += chunk
        return int(data.strip())

    def _start_window_manager(self):
        # Our own configuration: Alt+F4 closes, a click focuses and raises.
        config = os.path.join(self._workdir, "openbox-rc.xml")
        with open(config, "w") as f:
            f.write(OPENBOX_CONFIG)
        self._processes.start("openbox", ["openbox", "--config-file", config],
                              os.path.join(self._workdir, "openbox.log"), env=self.env)
        wait_until(lambda: "window id" in run_tool(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env), 15,
            "openbox to manage the display")

    def _start_tray_host(self):
        self._processes.start(
            "trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                       "--height", "24", "--SetDockType", "true", "--transparent", "false"],
            os.path.join(self._workdir, "trayer.log"), env=self.env)
        wait_until(lambda: self.tray_host() is not None, 15, "the trayer notification area")

    # --- queries -----------------------------------------------------------

    def tool(self, *cmd, timeout=10, check=True):
        return run_tool(list(cmd), self.env, timeout=timeout, check=check)

    def windows(self):
        # A window that goes away while xwininfo walks the tree fails the whole
        # walk (BadWindow); the next walk no longer meets it.
        for attempt in range(5):
            try:
                tree = self.tool("xwininfo", "-root", "-tree")
                break
            except E2EError:
                if attempt == 4:
                    raise
        roots = parse_tree(tree)
        return [w for root in roots for w in root.walk()]

    def tray_host(self):
        for w in self.windows():
            if w.wm_class == TRAY_HOST_CLASS and self.map_state(w.id) == "IsViewable":
                return w
        return None

    def tray_icons(self, wm_class=PROGRAM_CLASS):
        """The viewable icons of programs of `wm_class` docked in the tray."""
        host = self.tray_host()
        if host is None:
            return []
        return [w for w in host.walk()
                if w.wm_class == wm_class and self.map_state(w.id) == "IsViewable"]

    def map_state(self, window_id):
        out = self.tool("xwininfo", "-id", str(window_id), check=False)
        m = re.search(r"Map State:\s*(\w+)", out)
        return m and m[1]  # None: the window is gone

    def wm_state(self, window_id):
        out = self.tool("xprop", "-id", str(window_id), "WM_STATE", check=False)
        m = re.search(r"window state:\s*(\w+)", out)
        return m and m[1]  # Normal, Iconic, Withdrawn, or None: no state at all

    def title(self, window_id):
        out = self.tool("xprop", "-id", str(window_id), "-notype", "_NET_WM_NAME", "WM_NAME",
                        check=False)
        m = re.search(r'^(?:_NET_WM_NAME|WM_NAME) = "(.*)"$', out, re.M)
        return m and _decode_xprop_string(m[1])

    def geometry(self, window_id):
        """(x, y, width, height) of the window's inside, x and y on the screen."""
        out = self.tool("xwininfo", "-id", str(window_id))
        get = lambda key: int(re.search(key + r":\s*(-?\d+)", out)[1])
        return (get("Absolute upper-left X"), get("Absolute upper-left Y"),
                get("Width"), get("Height"))

    def is_shown(self, window_id):
        return self.map_state(window_id) == "IsViewable"

    def is_hidden_to_tray(self, window_id):
        """Off the screen and withdrawn, not minimised (iconic)."""
        return self.map_state(window_id) not in ("IsViewable", None) and \
            self.wm_state(window_id) != "Iconic"

    def find_windows(self, title=None, wm_class=PROGRAM_CLASS, viewable=None):
        found = []
        for w in self.windows():
            if wm_class is not None and w.wm_class != wm_class:
                continue
            if title is not None and (w.name != title and self.title(w.id) != title):
                continue
            if viewable is not None and self.is_shown(w.id) != viewable:
                continue
            found.append(w)
        return found

    # --- input -------------------------------------------------------------

    def click_at_window(self, window_id, x, y):
        # No --sync: it waits forever when the pointer is already there. The
        # server handles the move before the click either way.
        self.tool("xdotool", "mousemove", "--window", str(window_id), str(x), str(y), "click", "1")

    def click_on_screen(self, x, y):
        self.tool("xdotool", "mousemove", str(x), str(y), "click", "1")

    def park_pointer(self):
        self.tool("xdotool", "mousemove", "0", str(self.SCREEN[1] - 1))

    def minimise(self, window_id):
        self.tool("xdotool", "windowminimize", str(window_id))

    def close_window(self, window_id):
        """Alt+F4 on the window, as a user closes it (openbox's binding)."""
        # Not --sync: it waits forever when a modal box takes the focus instead.
        self.tool("xdotool", "windowactivate", str(window_id))
        active = lambda: self.tool("xdotool", "getactivewindow", check=False).strip()
        try:
            wait_until(lambda: active() == str(window_id), 5,
                       f"window {window_id:#x} to take the focus")
        except E2EError as err:
            holder = int(active() or 0)
            raise E2EError(f"{err} (the focus is on {holder:#x}: a modal box?)") from None
        self.tool("xdotool", "key", "alt+F4")


OPENBOX_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew></focus>
  <placement><policy>Smart</policy></placement>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press">
        <action name="Focus"/><action name="Raise"/>
      </mousebind>
    </context>
  </mouse>
</openbox_config>
"""


def write_executable(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


class ProgramRun:
    """One run of a copy of the built program in its own folder.

    The copy lives in `<folder>/app`, so dns.ini is made there. Fake
    `traceroute` and `xdg-open` commands lead the PATH and note their
    arguments in marker files. The program runs in a private mount namespace
    whose /etc/hosts is the test's, so the public service names reach the
    loopback fakes; nothing in the program is told about the test. `mounts`
    lays further files over the system's there, such as a CA bundle.
    """

    def __init__(self, session, processes, program, folder, hosts_text, mounts=()):
        self.session = session
        self.processes = processes
        self.folder = folder
        self.app_dir = os.path.join(folder, "app")
        self.bin_dir = os.path.join(folder, "bin")
        self.exe = os.path.join(self.app_dir, os.path.basename(program))
        self.ini_path = os.path.join(self.app_dir, "dns.ini")
        self.log_path = os.path.join(folder, "program.log")
        self.trace_marker = os.path.join(folder, "traceroute.args")
        self.open_marker = os.path.join(folder, "xdg-open.args")
        self.proc = None
        self.started_at = None
        self.main_window = None
        for d in (self.app_dir, self.bin_dir, os.path.join(folder, "home"),
                  os.path.join(folder, "runtime")):
            os.makedirs(d, exist_ok=True)
        os.chmod(os.path.join(folder, "runtime"), 0o700)
        shutil.copy2(program, self.exe)
        self.hosts_path = os.path.join(folder, "hosts")
        with open(self.hosts_path, "w") as f:
            f.write(hosts_text)
        # (file, where it shows in the program's namespace), the hosts file first
        self.mounts = [(self.hosts_path, "/etc/hosts")] + list(mounts)
        write_executable(os.path.join(self.bin_dir, "traceroute"), _marker_script(
            self.trace_marker,
            'printf "traceroute to %s (%s), 30 hops max, 60 byte packets\\n" "$1" "$1"\n'
            'printf " 1  gateway (192.0.2.1)  0.412 ms  0.388 ms  0.371 ms\\n"\n'))
        write_executable(os.path.join(self.bin_dir, "xdg-open"),
                         _marker_script(self.open_marker, ""))

    def write_ini(self, text):
        with open(self.ini_path, "w") as f:
            f.write(text)
        os.chmod(self.ini_path, 0o600)

    def start(self):
        env = dict(self.session.env)
        for key in ("QT_QPA_PLATFORMTHEME", "SESSION_MANAGER", "XDG_CURRENT_DESKTOP",
                    "DESKTOP_SESSION", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"):
            env.pop(key, None)
        env.update(
            QT_QPA_PLATFORM="xcb",
            PATH=self.bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
            HOME=os.path.join(self.folder, "home"),
            XDG_RUNTIME_DIR=os.path.join(self.folder, "runtime"),
            # No session bus: the tray icon goes to the X notification area.
            DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.folder, "no-session-bus"))
        # unshare and sh exec in turn, so the child's pid is the program's.
        binds = " && ".join('mount --bind -- "$1" "$2" && shift 2' for _ in self.mounts)
        cmd = ["unshare", "--mount", "--propagation", "private", "--",
               "/bin/sh", "-c", binds + ' && exec "$@"', "sh"]
        cmd += [path for mount in self.mounts for path in mount] + [self.exe]
        self.started_at = time.monotonic()
        self.proc = self.processes.start("Ardelio", cmd, self.log_path, env=env, cwd=self.folder)
        return self.proc

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_main_window(self, timeout=15):
        def found():
            if not self.running():
                raise E2EError(f"the program ended (exit code {self.proc.returncode}) "
                               "before its window appeared")
            shown = self.session.find_windows(title=MAIN_TITLE, viewable=True)
            return shown and shown[0]
        self.main_window = wait_until(found, timeout, f'a window titled "{MAIN_TITLE}"')
        return self.main_window

    def click_tile(self, tile):
        """A left click in the middle of the tile named `tile`."""
        self.session.click_at_window(self.main_window.id, TILE_LEFT[tile] + 36, TILE_TOP + 35)
        self.session.park_pointer()

    def restore_from_tray(self):
        """Clicks the tray icon; returns once the window is back and the icon gone."""
        session = self.session
        icon = wait_until(lambda: session.tray_icons(), 5, "the tray icon")[0]
        session.click_on_screen(icon.abs_x + icon.width // 2, icon.abs_y + icon.height // 2)
        wait_until(lambda: session.is_shown(self.main_window.id), 5, "the window to come back")
        wait_until(lambda: not session.tray_icons(), 5, "the tray icon to go away")
        session.park_pointer()

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def marker_args(self, path):
        try:
            with open(path) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return None

    def log_tail(self, lines=15):
        try:
            with open(self.log_path, errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except FileNotFoundError:
            return ""

    def stop(self):
        if self.proc is not None:
            self.processes.stop(self.proc)


def _marker_script(marker, body):
    tmp = shlex.quote(marker + ".tmp")
    return ("#!/bin/sh\n"
            f"printf '%s\\n' \"$@\" > {tmp} && mv -f {tmp} {shlex.quote(marker)}\n" + body)


def check_program(path):
    """Why `path` is no built program to run, or None."""
    if not os.path.isfile(path) or not os.access(path, os.X_OK):
        return f"{path} is not an executable file; build it first (make -C build Ardelio)"
    with open(path, "rb") as f:
        if f.read(4) != b"\x7fELF":
            return f"{path} is not a built program (no ELF executable)"
    return None


def require_mount_namespace():
    """The program's private /etc/hosts needs a mount namespace (CAP_SYS_ADMIN)."""
    done = subprocess.run(["unshare", "--mount", "--propagation", "private", "--", "true"],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
    if done.returncode != 0:
        raise E2EError("cannot make a private mount namespace (unshare --mount: "
                       + done.stderr.decode(errors="replace").strip()
                       + "); run as root with CAP_SYS_ADMIN (in a container: --privileged)")


def check_privileges():
    """The namespace, the bind mount and port 80 need root."""
    if os.geteuid() != 0:
        return ("needs root: it binds port 80 of a loopback address and bind-mounts a hosts "
                "file in a private mount namespace")
    return None
