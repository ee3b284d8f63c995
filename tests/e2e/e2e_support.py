"""Shared pieces of the end-to-end runs: private X sessions (Xvfb with openbox
and trayer, or with xfwm4 and xfce4-panel on a D-Bus session), the built
program started in a mount namespace whose /etc/hosts sends the public service
names to loopback, and small X and D-Bus queries.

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
    "xwd": "x11-apps",
}
XFCE_TOOLS = {
    "xfwm4": "xfwm4",
    "xfce4-panel": "xfce4-panel",
    "dbus-run-session": "dbus-daemon",
    "dbus-send": "dbus-bin",
    "wmctrl": "wmctrl",
    "dbus-monitor": "dbus-bin",
}

MATE_TOOLS = dict(XFCE_TOOLS, **{
    "mate-panel": "mate-panel",
    "dbus-update-activation-environment": "dbus-bin",
})
PLASMA_TOOLS = dict(XFCE_TOOLS, **{
    "kded5": "kded5",
    "kwin_x11": "kwin-x11",
    "plasmashell": "plasma-workspace",
    "dbus-update-activation-environment": "dbus-bin",
})
# plasmashell's desktop shell package (org.kde.plasma.desktop) comes from plasma-desktop.
PLASMA_SHELL = "/usr/share/plasma/shells/org.kde.plasma.desktop"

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


def expect(condition, message):
    """E2EError with `message` unless `condition` holds."""
    if not condition:
        raise E2EError(message)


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
        self._ends_with = {}  # Popen -> file holding the pid of the child it ends with

    def start(self, name, cmd, log, ends_with=None, **kwargs):
        """Starts `cmd` with its output going to the file `log`. `ends_with`
        names a file where a wrapper such as dbus-run-session has its child
        write its pid: the wrapper is stopped by ending that child, so that it
        ends its bus and leaves nothing behind."""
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
        if ends_with:
            self._ends_with[proc] = ends_with
        return proc

    def stop(self, proc, grace=3.0):
        child = self._ends_with.pop(proc, None)
        if child and proc.poll() is None:
            try:
                with open(child) as f:
                    os.kill(int(f.read().strip()), signal.SIGTERM)
                proc.wait(grace)
            except (OSError, ValueError, subprocess.TimeoutExpired):
                pass  # then as any other process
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


def xwd_pixel(dump, x, y):
    """(r, g, b) at x, y of an xwd dump of a 24- or 32-bit TrueColor window."""
    import struct
    fields = struct.unpack(">25I", dump[:100])
    header_size, byte_order, bits_per_pixel, bytes_per_line = (fields[0], fields[7],
                                                                fields[11], fields[12])
    width, height, ncolors = fields[4], fields[5], fields[19]
    if bits_per_pixel != 32 or not (0 <= x < width and 0 <= y < height):
        raise E2EError(f"cannot read pixel {x},{y} of a {width}x{height} "
                       f"{bits_per_pixel}-bit window dump")
    at = header_size + ncolors * 12 + y * bytes_per_line + x * 4
    value = int.from_bytes(dump[at:at + 4], "big" if byte_order else "little")
    return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF


class XSession:
    """Xvfb on a free display with openbox and a trayer notification area."""

    NAME = "openbox + trayer"
    CLOSE_HOW = "Alt+F4"
    SCREEN = (1024, 768)

    def __init__(self, processes, workdir):
        self._processes = processes
        self._workdir = workdir
        self._tray_proc = None
        self.display = None
        self.env = None
        self.bus_address = None  # no session bus: icons go to the X tray

    def start(self, tray=True):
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
        self._start_session_bus()
        self._start_window_manager()
        if tray:
            self.start_tray_host()

    def _start_session_bus(self):
        pass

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

    def start_tray_host(self):
        self._tray_proc = self._processes.start(
            "trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                       "--height", "24", "--SetDockType", "true", "--transparent", "false"],
            os.path.join(self._workdir, "trayer.log"), env=self.env)
        wait_until(lambda: self.tray_host() is not None, 15, "the trayer notification area")

    def stop_tray_host(self):
        if self._tray_proc is not None:
            self._processes.stop(self._tray_proc)
            self._tray_proc = None
        wait_until(lambda: self.tray_host() is None, 10, "the notification area to go away")

    def icon_shown(self):
        """Whether the program's icon is in the notification area."""
        return bool(self.tray_icons())

    def icon_spot(self):
        """Where on the screen a click hits the program's icon, or None."""
        icons = self.tray_icons()
        return icons and (icons[0].abs_x + icons[0].width // 2,
                          icons[0].abs_y + icons[0].height // 2)

    def describe_icon(self):
        icons = self.tray_icons()
        return f"{len(icons)} XEmbed icon(s) in trayer, at {icons[0].abs_x},{icons[0].abs_y}"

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

    def atoms(self, window_id, prop, root=False):
        """The atom names of a list property; None when it is not set."""
        where = ["-root"] if root else ["-id", str(window_id)]
        out = self.tool("xprop", *where, prop, check=False)
        m = re.search(r"=\s*(.*)$", out, re.M)
        return None if m is None else [a.strip() for a in m[1].split(",") if a.strip()]

    def cardinals(self, window_id, prop, root=False):
        where = ["-root"] if root else ["-id", str(window_id)]
        out = self.tool("xprop", *where, prop, check=False)
        m = re.search(r"=\s*(.*)$", out, re.M)
        return None if m is None else [int(v) for v in m[1].split(",") if v.strip()]

    def work_area(self):
        """(x, y, width, height) of the first desktop's work area; the whole
        screen where the window manager names none (KWin without panels)."""
        area = self.cardinals(None, "_NET_WORKAREA", root=True)
        return tuple(area[:4]) if area else (0, 0, *self.SCREEN)

    def frame(self, window_id):
        """(x, y, width, height) of the frame the window manager draws."""
        x, y, w, h = self.geometry(window_id)
        left, right, top, bottom = self.cardinals(window_id, "_NET_FRAME_EXTENTS") or (0, 0, 0, 0)
        return x - left, y - top, w + left + right, h + top + bottom

    def in_client_list(self, window_id):
        """Whether the window manager lists the window (taskbars show those)."""
        out = self.tool("xprop", "-root", "_NET_CLIENT_LIST", check=False)
        return window_id in [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", out)]

    def is_iconic(self, window_id):
        """Minimised as usual: off the screen, but in the taskbar."""
        return self.map_state(window_id) != "IsViewable" and self.wm_state(window_id) == "Iconic"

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

    def click_icon(self, button=1):
        spot = wait_until(self.icon_spot, 5, "the tray icon")
        self.tool("xdotool", "mousemove", str(spot[0]), str(spot[1]), "click", str(button))

    def resize(self, window_id, width, height):
        """Asks the window manager for a new size of the window's inside."""
        self.tool("xdotool", "windowsize", str(window_id), str(width), str(height))

    def pixel(self, window_id, x, y):
        """(r, g, b) of the window's pixel at x, y of its inside, as the X
        server holds it (xwd): what the program painted there, if anything."""
        done = subprocess.run(["xwd", "-silent", "-id", str(window_id)], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        if done.returncode != 0:
            raise E2EError("xwd failed: " + done.stderr.decode(errors="replace").strip())
        return xwd_pixel(done.stdout, x, y)

    def change_state(self, window_id, change):
        """Asks the window manager for a _NET_WM_STATE change, as a pager does."""
        self.tool("wmctrl", "-i", "-r", hex(window_id), "-b", change)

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


class XfceSession(XSession):
    """Xvfb with xfwm4 and xfce4-panel, whose status tray plugin hosts
    StatusNotifierItems, all on a D-Bus session of their own."""

    NAME = "xfwm4 + xfce4-panel"

    def _start_session_bus(self):
        home = os.path.join(self._workdir, "xfce-home")
        config = os.path.join(home, ".config", "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "xfce4-panel.xml"), "w") as f:
            f.write(XFCE_PANEL_CONFIG)
        self.env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        NO_AT_BRIDGE="1", GTK_A11Y="none")
        for key in ("SESSION_MANAGER", "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(key, None)
        address_file = os.path.join(self._workdir, "bus-address")
        holder = os.path.join(self._workdir, "bus-holder.pid")
        # dbus-run-session holds the bus while its child lives; the child only
        # tells the address, and dies with dbus-run-session should that be killed.
        self._processes.start(
            "dbus-run-session",
            ["dbus-run-session", "--", "/bin/sh", "-c",
             'echo $$ > "$2" && printf "%s" "$DBUS_SESSION_BUS_ADDRESS" > "$1.tmp" && '
             'mv "$1.tmp" "$1" && exec setpriv --pdeathsig KILL -- sleep 100000',
             "sh", address_file, holder],
            os.path.join(self._workdir, "dbus.log"), ends_with=holder, env=self.env)

        def address():
            try:
                with open(address_file) as f:
                    return f.read().strip()
            except FileNotFoundError:
                return None
        self.bus_address = wait_until(address, 15, "the D-Bus session")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def _start_window_manager(self):
        self._processes.start("xfwm4", ["xfwm4", "--compositor=off"],
                              os.path.join(self._workdir, "xfwm4.log"), env=self.env)
        wait_until(lambda: "window id" in run_tool(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env), 15,
            "xfwm4 to manage the display")

    def start_tray_host(self):
        self._tray_proc = self._processes.start(
            "xfce4-panel", ["xfce4-panel", "--disable-wm-check"],
            os.path.join(self._workdir, "xfce4-panel.log"), env=self.env)
        wait_until(lambda: self.watcher_property("IsStatusNotifierHostRegistered") == ["true"],
                   20, "xfce4-panel's status tray on the bus")

    def stop_tray_host(self):
        if self._tray_proc is not None:
            self._processes.stop(self._tray_proc)
            self._tray_proc = None
        wait_until(lambda: self.watcher_property("IsStatusNotifierHostRegistered") is None, 10,
                   "the status tray to leave the bus")

    def dbus(self, *args):
        return self.tool("dbus-send", "--session", "--print-reply", *args, check=False)

    def watcher_property(self, name):
        return watcher_property(self.dbus, name)

    def registered_items(self):
        return self.watcher_property("RegisteredStatusNotifierItems") or []

    def icons_of(self, pid):
        return items_of(self.dbus, pid)

    def activate_item(self, button):
        """What a status tray asks of the first registered item on a click:
        Activate for the left button, SecondaryActivate for the middle one,
        ContextMenu for the right."""
        items = wait_until(self.registered_items, 5, "the tray icon")
        service, path = items[0].split("/", 1)
        method = {1: "Activate", 2: "SecondaryActivate", 3: "ContextMenu"}[button]
        self.dbus(f"--dest={service}", "/" + path, f"org.kde.StatusNotifierItem.{method}",
                  "int32:0", "int32:0")

    def tray_host(self):
        for w in self.windows():
            if w.wm_class == "Xfce4-panel" and w.height > 1 and w.width > 1 and \
                    self.map_state(w.id) == "IsViewable":
                return w
        return None

    # The status tray hosts XEmbed icons too. Qt picks the kind once, when the
    # program makes its icon: a panel that starts after the program may be
    # seen first by its XEmbed tray.
    def icon_shown(self):
        return bool(self.registered_items()) or bool(self.tray_icons())

    def icon_spot(self):
        embedded = XSession.icon_spot(self)
        if embedded:
            return embedded
        # The status tray plugin runs in its own process, whose window inside
        # the panel grows from nothing as items register; ours is its only one.
        host = self.tray_host()
        if host is None or not self.registered_items():
            return None
        plugins = [w for w in host.walk() if w.wm_class == "Wrapper-2.0" and w.width > 4]
        return plugins and (plugins[0].abs_x + plugins[0].width // 2,
                            plugins[0].abs_y + plugins[0].height // 2)

    def describe_icon(self):
        items = self.registered_items()
        if items:
            return "StatusNotifierItem(s) " + ", ".join(items)
        return XSession.describe_icon(self).replace("trayer", "xfce4-panel")


class MateSession(XfceSession):
    """Xvfb with openbox and mate-panel on a D-Bus session of its own, with
    MATE's default panels. Its notification area applet, a process the bus
    starts for the panel, offers an XEmbed tray and a StatusNotifier host
    (it owns the watcher and org.kde.StatusNotifierHost-<pid>-1)."""

    NAME = "openbox + mate-panel"

    def _start_session_bus(self):
        XfceSession._start_session_bus(self)
        # The panel's applets are started by the bus: they need the display.
        self.tool("dbus-update-activation-environment", "DISPLAY", "HOME", "XDG_CONFIG_HOME",
                  "NO_AT_BRIDGE", "GTK_A11Y")

    def _start_window_manager(self):
        XSession._start_window_manager(self)

    def start_tray_host(self):
        self._tray_proc = self._processes.start(
            "mate-panel", ["mate-panel"], os.path.join(self._workdir, "mate-panel.log"),
            env=self.env)
        wait_until(lambda: self.watcher_property("IsStatusNotifierHostRegistered") == ["true"]
                   and self.tray_host(), 30, "mate-panel's notification area")

    def tray_host(self):
        for w in self.windows():
            if w.wm_class == "Mate-panel" and w.height > 1 and w.width > 1 and \
                    self.map_state(w.id) == "IsViewable":
                return w
        return None

    def tray_icons(self, wm_class=PROGRAM_CLASS):
        """Icons embedded in any of MATE's panels (the default layout has two)."""
        found = {}
        for panel in self.windows():
            if panel.wm_class != "Mate-panel":
                continue
            for w in panel.walk():
                if w.wm_class == wm_class and w.width <= 64 and \
                        self.map_state(w.id) == "IsViewable":
                    found[w.id] = w
        return list(found.values())

    def click_icon(self, button=1):
        """A StatusNotifierItem is drawn inside the applet's own window: it
        is activated as the applet does on a click (Activate for the left
        button); an XEmbed icon is clicked where it is."""
        if XSession.icon_spot(self):
            return XSession.click_icon(self, button)
        self.activate_item(button)


class PlasmaSession(XfceSession):
    """Xvfb with KDE Plasma's own parts on a D-Bus session of their own: kded5,
    KDE's background service, holding org.kde.StatusNotifierWatcher as in a
    Plasma session; kwin_x11; and plasmashell, whose system tray is the
    StatusNotifier host (org.kde.StatusNotifierHost-<pid>), drawn with Qt
    Quick's software renderer. kded's watcher answers that a host is
    registered whether plasmashell runs or not."""

    NAME = "kwin_x11 + plasmashell"
    HOST_PREFIX = "org.kde.StatusNotifierHost-"

    def _start_session_bus(self):
        XfceSession._start_session_bus(self)
        runtime = os.path.join(self._workdir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env.update(XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true",
                        QT_QUICK_BACKEND="software", XDG_RUNTIME_DIR=runtime,
                        QT_QPA_PLATFORM="xcb")
        # Services the bus starts on demand see the session too.
        self.tool("dbus-update-activation-environment", "DISPLAY", "HOME", "XDG_CONFIG_HOME",
                  "XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "QT_QUICK_BACKEND",
                  "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM")

    def _start_window_manager(self):
        self._processes.start("kded5", ["kded5"], os.path.join(self._workdir, "kded5.log"),
                              env=self.env)
        # A Plasma session loads the watcher into kded5 as it starts up.
        wait_until(lambda: "method return" in self.dbus(
            "--dest=org.kde.kded5", "/kded", "org.kde.kded5.loadModule",
            "string:statusnotifierwatcher"), 20, "kded5 to load its StatusNotifier watcher")
        self._processes.start("kwin_x11", ["kwin_x11"], os.path.join(self._workdir, "kwin.log"),
                              env=self.env)
        wait_until(lambda: "window id" in run_tool(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env), 20,
            "kwin_x11 to manage the display")

    def host_names(self):
        out = self.dbus("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.ListNames")
        return [n for n in re.findall(r'string "([^"]*)"', out) if n.startswith(self.HOST_PREFIX)]

    def start_tray_host(self):
        self._tray_proc = self._processes.start(
            "plasmashell", ["plasmashell", "--no-respawn"],
            os.path.join(self._workdir, "plasmashell.log"), env=self.env)
        wait_until(self.host_names, 60, "plasmashell's StatusNotifier host on the bus")

    def stop_tray_host(self):
        if self._tray_proc is not None:
            self._processes.stop(self._tray_proc, grace=10)
            self._tray_proc = None
        wait_until(lambda: not self.host_names(), 15, "plasmashell's host to leave the bus")

    def tray_host(self):
        return None  # no XEmbed tray of its own here

    def icon_shown(self):
        return bool(self.registered_items())

    def click_icon(self, button=1):
        """What plasmashell's tray does on a click of the icon."""
        self.activate_item(button)

    def describe_icon(self):
        return "StatusNotifierItem(s) " + ", ".join(self.registered_items())

    CLOSE_HOW = "the taskbar's close"

    def close_window(self, window_id):
        """KWin's Alt+F4 goes through kglobalaccel, which this session does not
        start: closed as a taskbar's close does (_NET_CLOSE_WINDOW)."""
        self.tool("wmctrl", "-i", "-c", hex(window_id))


def watcher_property(dbus, name):
    """A property of org.kde.StatusNotifierWatcher as a list of printed values,
    or None without a watcher; `dbus` runs dbus-send --print-reply on the
    session bus with the given arguments."""
    watcher = "org.kde.StatusNotifierWatcher"
    out = dbus(f"--dest={watcher}", "/StatusNotifierWatcher",
               "org.freedesktop.DBus.Properties.Get", f"string:{watcher}", f"string:{name}")
    if "method return" not in out:
        return None
    return [a or b for a, b in re.findall(r'(?:string "([^"]*)"|boolean (\w+))', out)]


def items_of(dbus, pid):
    """The StatusNotifierItems the watcher lists for process `pid`."""
    found = []
    for item in watcher_property(dbus, "RegisteredStatusNotifierItems") or []:
        out = dbus("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                   "org.freedesktop.DBus.GetConnectionUnixProcessID",
                   "string:" + item.split("/", 1)[0])
        if re.search(rf"uint32 {pid}\b", out):
            found.append(item)
    return found


# One panel at the top with the status tray plugin alone; no first-start dialog.
XFCE_PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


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
            # Without the session's bus the tray icon goes to the X notification area.
            DBUS_SESSION_BUS_ADDRESS=self.session.bus_address
            or "unix:path=" + os.path.join(self.folder, "no-session-bus"))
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
        session.click_icon()
        wait_until(lambda: session.is_shown(self.main_window.id), 5, "the window to come back")
        wait_until(lambda: not session.icon_shown(), 5, "the tray icon to go away")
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
