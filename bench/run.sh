#!/usr/bin/env bash
# Builds Ardelio and its benchmark programs, and Ardelio once more on the
# other TLS flavour of libcurl (bench/other_flavour.sh, into bench/out), then
# measures idle cost, the two flavours' memory, update delay, a stalled echo
# service, lookup cost and the trace relay, and prints a table of
# figure | measured | goal | met. Takes about 11 minutes. Run as root.
#
# Usage: bench/run.sh [--no-build] [--quick] [--keep]
#   --no-build  measure what is already built in build/ and bench/out
#   --quick     a short rehearsal (about 2 minutes); its figures are not the real ones
#   --keep      keep the work folder with the programs' logs
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$here/build"
build=1
pass=()
for arg in "$@"; do
  case "$arg" in
    --no-build) build=0 ;;
    --quick | --keep) pass+=("$arg") ;;
    -h | --help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "bench/run.sh: unknown option '$arg' (use --no-build, --quick, --keep or --help)" >&2
       exit 2 ;;
  esac
done

if [[ $(id -u) -ne 0 ]]; then
  echo "bench/run.sh: needs root: it binds port 80 of a loopback address and runs the" \
       "program in a private mount namespace (run: sudo bench/run.sh)" >&2
  exit 2
fi

if ((build)); then
  "$here/scripts/setup.sh"
  cmake -S "$here" -B "$build_dir" -DARDELIO_BENCH=ON >/dev/null
  cmake --build "$build_dir" -j 2 --target Ardelio bare_tray text_tray lookup_bench relay_bench \
    fake_trace
  # Without the other flavour the bench still runs; figure 6 says why it is missing.
  other="$("$here/bench/other_flavour.sh" "$build_dir" "$here/bench/out" | tail -n 1)" || {
    other=""
    echo "bench/run.sh: could not build Ardelio on the other TLS flavour of libcurl" >&2
  }
elif [[ ! -d "$build_dir" ]]; then
  echo "bench/run.sh: no build in $build_dir; run without --no-build to make one" >&2
  exit 2
else
  other="$(ls "$here"/bench/out/build-libcurl4-*/Ardelio 2>/dev/null | head -n 1)" || true
fi
if [[ -n "$other" ]]; then pass+=(--other-flavour "$other"); fi

exec python3 "$here/bench/run_bench.py" --build "$build_dir" "${pass[@]}"
