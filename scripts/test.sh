#!/usr/bin/env bash
# Builds Ardelio and its tests (installing what they need) and runs every test.
# Usage: scripts/test.sh [--sanitize]   (--sanitize: ASan and UBSan build)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh" "$@"

build_dir="$here/build"
if [[ "${1:-}" == "--sanitize" ]]; then
  build_dir="$here/build-asan"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
fi
cd "$build_dir"
ctest --output-on-failure -j 2 --timeout 300
