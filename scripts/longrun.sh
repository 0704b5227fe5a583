#!/usr/bin/env bash
# The long-run check: tests/integration/longrun.cpp makes many requests in one process
# (climatology, near-real-time, ozone, repeats, fresh names, failing requests
# of every kind) and fails when an answer changes or the memory in use grows
# after the warm-up.  Three runs:
#   1. release build: the heap in use and the resident set must stay flat;
#   2. valgrind memcheck, once with a tenth of the requests and once with all:
#      the bytes definitely and indirectly lost must be the same in both (a
#      leak that grows with the number of requests would differ);
#   3. AddressSanitizer build: LeakSanitizer at exit (leaks inside HDF4 and
#      netCDF are suppressed by the program, ours are not).
#
#   scripts/longrun.sh [requests]        (default 10000)
#   LONGRUN_VALGRIND=0 scripts/longrun.sh   skips the valgrind runs (the
#                                           slowest part: some 4 min for 10000)
set -euo pipefail
cd "$(dirname "$0")/.."

requests="${1:-10000}"
bash scripts/install-deps.sh

jobs="$(nproc 2>/dev/null || echo 2)"
release=build-longrun
sanitize=build-longrun-sanitize
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$release" --target longrun -j "$jobs"
cmake -S . -B "$sanitize" -G Ninja -DMETOZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$sanitize" --target longrun -j "$jobs"

tmp="$(pwd)/$release/longrun-tmp"
rm -rf "$tmp"
mkdir -p "$tmp"
export METOZ_TEST_TMP="$tmp"

echo "longrun: release build, $requests requests"
"$release/tests/longrun" "$requests"

if [ "${LONGRUN_VALGRIND:-1}" != 0 ]; then
  lost() {  # requests -> "definitely indirectly" bytes lost
    local log="$tmp/valgrind-$1.log"
    valgrind --leak-check=full --show-leak-kinds=definite,indirect --log-file="$log" \
      "$release/tests/longrun" "$1" --no-limits
    local d i
    d="$(grep -E 'definitely lost:' "$log" | sed -E 's/.*lost: ([0-9,]+) bytes.*/\1/' | tr -d ,)"
    i="$(grep -E 'indirectly lost:' "$log" | sed -E 's/.*lost: ([0-9,]+) bytes.*/\1/' | tr -d ,)"
    echo "${d:-0} ${i:-0}"
  }
  few=$((requests / 10))
  echo "longrun: valgrind memcheck, $few and $requests requests"
  a="$(lost "$few")"
  b="$(lost "$requests")"
  echo "  lost (definitely, indirectly) after $few requests: $a bytes; after $requests: $b bytes"
  if [ "$a" != "$b" ]; then
    echo "longrun: the memory lost grows with the number of requests (see $tmp/valgrind-*.log)"
    exit 1
  fi
fi

echo "longrun: AddressSanitizer build, $requests requests (LeakSanitizer at exit)"
ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  "$sanitize/tests/longrun" "$requests"
rm -rf "$tmp"
echo "longrun: passed"
