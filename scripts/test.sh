#!/usr/bin/env bash
# Builds the library and runs the whole test suite.
#   scripts/test.sh            release build in build/
#   scripts/test.sh sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

variant="${1:-release}"
case "$variant" in
  release)  dir=build;          flags=(-DMETOZ_WERROR=ON) ;;
  sanitize) dir=build-sanitize; flags=(-DMETOZ_WERROR=ON -DMETOZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  *) echo "usage: scripts/test.sh [release|sanitize]" >&2; exit 2 ;;
esac

jobs="${METOZ_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cmake -S . -B "$dir" -G Ninja "${flags[@]}"
cmake --build "$dir" -j "$jobs"
# Halt on the first sanitizer report; the library keeps its pool for the life
# of the process by design, so only unreachable blocks count as leaks.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
