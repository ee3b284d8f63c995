#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while on
# a copy of the committed seed corpus. Fails when a target finds a crash; the
# input that made it is kept in build-fuzz/crashes/.
# Usage: fuzz/run.sh [seconds per target, default 15]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-15}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz/run.sh: the time per target must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi

"$here/scripts/setup.sh" --fuzz

build="$here/build-fuzz"
mkdir -p "$build/crashes"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$here/fuzz/ubsan.supp"
export QT_QPA_PLATFORM=offscreen
failed=()
for seeds in "$here"/fuzz/corpus/*/; do
  target="$(basename "$seeds")"
  work="$build/corpus/$target"
  mkdir -p "$work"
  echo "== $target: ${seconds} s"
  # New inputs go to the first folder, so the committed seeds stay as they are.
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" \
      "$work" "$seeds" > "$build/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 40 "$build/$target.log"
  else
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)" "$build/$target.log" || true
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: crashes in ${failed[*]}; inputs in $build/crashes/" >&2
  exit 1
fi
echo "fuzz: no crashes"
