#!/usr/bin/env python3
"""Makes the README's screenshot of the window (docs/screenshot.png).

Starts the built program on a private X display with the loopback services of
the end-to-end test: the IP-echo service answers 203.0.113.45 and the
IP-information service names "Exemplo Telecom". Once the window has hidden to
the tray it is brought back with a tray click, "Meu Provedor" is clicked, and
the window, frame included, is captured when its log shows the answer.

Usage: screenshot.py [--program build/Ardelio] [--out docs/screenshot.png]
Needs root (port 80 and a mount namespace) and ImageMagick's `import`.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The helpers beside this script; no byte-code files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (TOOLS, E2EError, ProgramRun, Processes, XSession,  # noqa: E402
                         check_privileges, check_program,
                         require_mount_namespace, require_tools, wait_until)
from fake_services import FakeServices  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ADDRESS = "203.0.113.45"
ISP = "Exemplo Telecom"


def capture(session, window_id, path=None, frame=False):
    """PNG bytes of the window (written to `path` when given)."""
    cmd = ["import", *(["-frame"] if frame else []), "-window", str(window_id),
           path if path else "png:-"]
    try:
        done = subprocess.run(cmd, env=session.env, capture_output=True, timeout=20)
    except subprocess.TimeoutExpired:
        raise E2EError("import did not finish within 20 s") from None
    if done.returncode != 0:
        raise E2EError("import failed: " + done.stderr.decode(errors="replace").strip())
    return done.stdout


def settled_after(session, window_id, before, timeout=10):
    """Waits until the window looks different from `before` and holds still."""
    last = [before]

    def changed_and_still():
        now = capture(session, window_id)
        still = now != before and now == last[0]
        last[0] = now
        return still
    wait_until(changed_and_still, timeout, "the window to show the answer", interval=0.2)


def make_screenshot(program, out, workdir):
    processes = Processes()
    services = FakeServices(echo_address=ADDRESS, isp=ISP)
    try:
        services.start()
        session = XSession(processes, os.path.join(workdir, "x"))
        session.start()
        run = ProgramRun(session, processes, program, os.path.join(workdir, "run"),
                         services.hosts_text())
        # An existing file with the placeholder: no editor opens, the watch stays off.
        run.write_ini("[Config]\nEndereco=http://\n")
        run.start()
        window = run.wait_main_window().id
        wait_until(lambda: session.is_hidden_to_tray(window), 10, "the window to hide to the tray")
        run.restore_from_tray()
        before = capture(session, window)
        run.click_tile("Meu Provedor")
        try:
            wait_until(lambda: services.count("info") >= 1, 10,
                       "the program to ask the IP-information service")
        except E2EError as err:
            raise E2EError(f"{err}; is the provider lookup built into this program?") from None
        settled_after(session, window, before)
        os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
        capture(session, window, out, frame=True)
    finally:
        processes.close()
        services.stop()


def _end_on_signal(signum, _frame):
    raise SystemExit(f"screenshot: stopped by signal {signal.Signals(signum).name}")


def main(argv=None):
    parser = argparse.ArgumentParser(description="Makes the README's screenshot of Ardelio.")
    parser.add_argument("--program", default=os.path.join(REPO, "build", "Ardelio"),
                        help="the built Ardelio executable (default: build/Ardelio)")
    parser.add_argument("--out", default=os.path.join(REPO, "docs", "screenshot.png"),
                        help="where to write the PNG (default: docs/screenshot.png)")
    args = parser.parse_args(argv)

    program = os.path.abspath(args.program)
    not_program = check_program(program)
    if not_program:
        print(f"screenshot: {not_program}", file=sys.stderr)
        return 2
    if not args.out.lower().endswith(".png"):
        print(f"screenshot: --out must name a .png file, not {args.out}", file=sys.stderr)
        return 2
    why_not = check_privileges()
    if why_not:
        print(f"screenshot: {why_not}", file=sys.stderr)
        return 1
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, _end_on_signal)

    workdir = tempfile.mkdtemp(prefix="ardelio-shot-")
    began = time.monotonic()
    keep = False
    try:
        require_tools(dict(TOOLS, **{"import": "imagemagick"}))
        require_mount_namespace()
        make_screenshot(program, os.path.abspath(args.out), workdir)
    except E2EError as err:
        keep = True  # its logs tell why
        print(f"screenshot: {err} (logs kept in {workdir})", file=sys.stderr)
        return 1
    finally:
        if not keep:
            shutil.rmtree(workdir, ignore_errors=True)
    print(f"screenshot: wrote {args.out} in {time.monotonic() - began:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
