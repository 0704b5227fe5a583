#!/usr/bin/env bash
# Builds the library and runs the whole test suite.
#   scripts/test.sh            release build in build/
#   scripts/test.sh sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-sanitize/
#   scripts/test.sh tsan       ThreadSanitizer build (clang) in build-tsan/ of the threads tests
#                              alone: the tests whose threads share the library
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The sources follow .clang-format.
bash scripts/format.sh --check

variant="${1:-release}"
targets=()
selection=()
case "$variant" in
  release)  dir=build;          flags=(-DMETOZ_WERROR=ON) ;;
  sanitize) dir=build-sanitize; flags=(-DMETOZ_WERROR=ON -DMETOZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  tsan)     dir=build-tsan
            flags=(-DMETOZ_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
                   -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
            targets=(--target test_context_threads)
            selection=(-R "^ContextThreads[.]") ;;
  *) echo "usage: scripts/test.sh [release|sanitize|tsan]" >&2; exit 2 ;;
esac

jobs="${METOZ_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cmake -S . -B "$dir" -G Ninja "${flags[@]}"
cmake --build "$dir" -j "$jobs" "${targets[@]}"
# Halt on the first sanitizer report; the library keeps its pool for the life
# of the process by design, so only unreachable blocks count as leaks.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# netCDF-C's own leak at each open of a Zarr store: tests/lsan.supp.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
# HDF4 and netCDF are not instrumented; tests/tsan.supp says what is
# suppressed there and why.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${selection[@]}"
