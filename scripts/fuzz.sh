#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for a bounded time
# in libFuzzer's fork mode with several workers.
# Every report is replayed on its own and sorted by fuzz/classify.py: the run
# fails on any report of our code (a crash, a sanitizer error, a leak, a
# timeout, an out-of-memory, a canary that changed its answer); a report that
# lies wholly inside HDF4, netCDF or HDF5 is listed and, unless
# METOZ_FUZZ_STRICT=1, does not fail the run (docs/reliability.md lists them).
#
#   scripts/fuzz.sh [seconds per target] [target...]
#
# Targets: fuzz_hdf_file fuzz_corr_file fuzz_request (default: all three, 60 s
# each).  METOZ_FUZZ_WORKERS sets the number of worker processes of each
# target (default 4, at most the number of processors).  The seeds are
# written afresh by fuzz_seeds into build-fuzz/seeds/;
# what the fuzzer finds accumulates in build-fuzz/corpus/ between runs.
# Reports land in build-fuzz/artifacts/, logs in build-fuzz/logs/.
# Replay one input: build-fuzz/fuzz/<target> <file> (with the environment
# set below).  METOZ_FUZZ_SEED chooses the fuzzer's random seed (default 1,
# so that a run repeats itself; 0 for a new one each run).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(fuzz_hdf_file fuzz_corr_file fuzz_request fuzz_formats); fi

bash scripts/install-deps.sh

dir=build-fuzz
jobs="$(nproc 2>/dev/null || echo 2)"
workers="${METOZ_FUZZ_WORKERS:-4}"
if [ "$workers" -gt "$jobs" ]; then workers="$jobs"; fi
if [ "$workers" -lt 1 ]; then workers=1; fi
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DMETOZ_BUILD_FUZZ=ON \
  -DMETOZ_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target metoz_fuzz -j "$jobs"

root="$(pwd)/$dir"
rm -rf "$root/seeds" "$root/tmp"
mkdir -p "$root/corpus" "$root/artifacts" "$root/logs" "$root/tmp"
"$root/fuzz/fuzz_seeds" "$root/seeds"

export METOZ_TEST_TMP="$root/tmp"
# A huge allocation asked for by a damaged file fails as it would outside the
# sanitizer (the libraries then report the failure); leaks inside HDF4 and
# netCDF are listed in docs/reliability.md and suppressed, ours are not.
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$(pwd)/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

seed="${METOZ_FUZZ_SEED:-1}"
status=0
for t in "${targets[@]}"; do
  corpus="$root/corpus/${t#fuzz_}"
  seeds="$root/seeds/${t#fuzz_}"
  log="$root/logs/$t.log"
  artifacts="$root/artifacts/$t"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz: $t for ${seconds} s with $workers workers"
  # Worker processes that the fuzzer restarts after each report, so that the
  # run goes on and every report is kept.
  "$root/fuzz/$t" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=60 -rss_limit_mb=6144 -seed="$seed" \
    -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$log" 2>&1 || true
  last="$(grep -E '^#[0-9]+: cov:' "$log" | tail -1)"
  if [ -z "$last" ]; then
    status=1
    echo "fuzz: $t did not run; the end of $log:"
    tail -40 "$log"
    continue
  fi
  execs="$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")"
  secs="$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$last")"
  echo "  executions: $execs in ${secs} s ($((execs / (secs > 0 ? secs : 1))) per s); $last"
  for a in "$artifacts"/*; do
    [ -e "$a" ] || continue
    replay="$a.replay.log"
    timeout 180 "$root/fuzz/$t" -timeout=60 "$a" >"$replay" 2>&1 || true
    verdict="$(python3 fuzz/classify.py "$replay" || true)"
    echo "  $(basename "$a"): $verdict"
    case "$verdict" in
      library:*) [ "${METOZ_FUZZ_STRICT:-0}" = 1 ] && status=1 ;;
      none:*) ;;  # not reproducible on its own: listed, not failed
      *) status=1; grep -v "^#[0-9]" "$replay" | grep -v WARNING | head -40 ;;
    esac
  done
done
rm -rf "$root/tmp"
exit $status
