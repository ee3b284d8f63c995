#!/usr/bin/env bash
# Builds Ardelio (installing what it needs) and starts it. Without a display it
# starts the program on a virtual one (Xvfb): the IP watch still does its job.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  display=":$((90 + RANDOM % 100))"
  echo "No display found: starting Ardelio on a virtual display ($display, Xvfb)."
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  export DISPLAY="$display"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || { echo "run.sh: the virtual display did not come up" >&2; exit 1; }
fi
"$here/build/Ardelio"
