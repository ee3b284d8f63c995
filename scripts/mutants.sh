#!/usr/bin/env bash
# Plants each fault listed in scripts/mutants/*.txt in a copy of the source,
# one at a time, and checks that the test suite catches it. A developer's
# tool, not part of CI. Build the project once first (scripts/setup.sh).
# Usage: scripts/mutants.sh [--list] [--jobs N] [--cmake=ARG ...] [name-or-glob ...]
set -euo pipefail
exec python3 "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/mutants/run_mutants.py" "$@"
