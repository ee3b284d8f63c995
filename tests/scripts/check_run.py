#!/usr/bin/env python3
"""scripts/run.sh without a display starts the program on a virtual display
that its own Xvfb serves, whichever displays other servers hold, and ends that
Xvfb with the program.

run.sh runs in a copy of the tree with a set-up that does nothing and, in
place of the program, a stand-in that reaches its display and names the Xvfb
that run.sh started. It runs in mount and network namespaces of its own (a
private /tmp, where the test marks displays :90 to :189 as held by a running
server, and private abstract sockets), so no other X server on the machine is
touched or seen. Needs root; exits 77 (skipped) otherwise.

Usage: check_run.py --scratch FOLDER
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SKIPPED = 77

# The program's stand-in: its display, if it can reach it, and the Xvfb
# processes that run.sh (its parent) started. In namespaces of their own, the
# only X servers it can reach are those.
STAND_IN = """#!/bin/sh
xdpyinfo >/dev/null 2>&1 || { echo "unreachable $DISPLAY" >"$RESULT"; exit 1; }
servers=
for process in /proc/[0-9]*; do
  if [ "$(cut -d ' ' -f 4 "$process/stat" 2>/dev/null)" = "$PPID" ] &&
     [ "$(cat "$process/comm" 2>/dev/null)" = Xvfb ]; then
    servers="$servers ${process#/proc/}"
  fi
done
echo "${DISPLAY#:}$servers" >"$RESULT"
"""

# In the namespaces: the copy shown at /mnt (the private /tmp would hide it
# where it lies under /tmp, as in a clone there), a private /tmp whose displays
# :90 to :189 are held by a live process (this shell), then run.sh without a
# display.
SESSION = """set -e
mount --bind "$TREE" /mnt
mount -t tmpfs tmpfs /tmp
mkdir -m 1777 /tmp/.X11-unix
for n in $(seq 90 189); do printf '%10d\\n' $$ >/tmp/.X$n-lock; done
exec env -u DISPLAY -u WAYLAND_DISPLAY TREE=/mnt RESULT=/mnt/result bash /mnt/scripts/run.sh
"""


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(") ", 1)[1][:1]
    except OSError:
        return False
    return state not in ("Z", "X")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scratch", required=True, help="a folder for the copy")
    args = parser.parse_args(argv)
    if os.geteuid() != 0:
        print("SKIP  needs root for namespaces of its own")
        return SKIPPED
    if subprocess.run(["unshare", "--mount", "--net", "true"]).returncode != 0:
        print("SKIP  no mount and network namespaces here")
        return SKIPPED
    os.makedirs(args.scratch, exist_ok=True)
    tree = tempfile.mkdtemp(prefix="run-sh-", dir=args.scratch)
    try:
        os.makedirs(os.path.join(tree, "scripts"))
        os.makedirs(os.path.join(tree, "build"))
        shutil.copy2(os.path.join(SOURCE, "scripts", "run.sh"), os.path.join(tree, "scripts"))
        stand_ins = {os.path.join(tree, "scripts", "setup.sh"): "#!/bin/sh\n",
                     os.path.join(tree, "build", "Ardelio"): STAND_IN}
        for path, text in stand_ins.items():
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        result = os.path.join(tree, "result")
        env = dict(os.environ, TREE=tree, RESULT=result)
        done = subprocess.run(["unshare", "--mount", "--net", "--propagation", "private",
                               "sh", "-c", SESSION], env=env, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=120)
        said = (done.stdout + done.stderr).strip()
        seen = open(result).read().split() if os.path.exists(result) else []
        if done.returncode != 0 or len(seen) != 2 or not all(x.isdigit() for x in seen):
            print(f"FAIL  run.sh exited {done.returncode} ({said}); the program saw {seen}")
            return 1
        number, server = int(seen[0]), int(seen[1])
        if 90 <= number <= 189:
            print(f"FAIL  the program ran on :{number}, a display another server holds")
            return 1
        deadline = time.monotonic() + 20
        while running(server) and time.monotonic() < deadline:
            time.sleep(0.05)
        if running(server):
            print(f"FAIL  the Xvfb of :{number} (process {server}) outlived run.sh")
            return 1
        print(f"PASS  run.sh ran the program on :{number}, served by its own Xvfb, "
              f"and ended that Xvfb with it")
        return 0
    finally:
        shutil.rmtree(tree, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
