#!/usr/bin/env bash
# Builds Ardelio (installing what it needs) and starts it. Without a display it
# starts the program on a virtual one (Xvfb): the IP watch still does its job.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  # Xvfb picks a free display itself and writes its number once it serves it,
  # so the program never lands on a display that another server holds.
  exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null)
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  number=
  read -r -t 15 -u 3 number || true
  exec 3<&-
  [[ "$number" =~ ^[0-9]+$ ]] || { echo "run.sh: the virtual display did not come up" >&2; exit 1; }
  export DISPLAY=":$number"
  echo "No display found: starting Ardelio on a virtual display ($DISPLAY, Xvfb)."
fi
"$here/build/Ardelio"
