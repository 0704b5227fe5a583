#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/) and runs them all, one thread:
#   1. metoz_bench    hot requests, their floor, cold reads   (bench.txt, bench.json)
#   2. metoz_granule  one granule: total time and peak resident memory (granule.txt)
#   3. strace         repeated requests open no file             (strace-*.txt)
#   4. peers.py       ours, NumPy, SciPy and xarray in one process, in turn (peers.txt);
#                     the peers on one thread, ours also on a context of 8 threads
#   5. end_to_end.py  whole processes: ours, NumPy + pyhdf, CDO remapbil   (end_to_end.txt)
#   6. metoz_context_bench  the context interface: a granule on 1, 2, 4, 8 threads, six
#                     parameters in one request against six (context.txt)
#   7. metoz_exported_ab    get_ancillary on resident grids against the library of the
#                     commit METOZ_BASELINE (default HEAD~1), built in build-bench/baseline/
#                     (exported_ab.txt)
#   8. metoz_formats_bench   cold read of one packed netCDF step, hot requests on
#                     its grids against HDF4 grids of the same size (formats.txt)
# then prints the summary.  Results go to build-bench/results/.
#   scripts/bench.sh          full runs (5 repetitions of every case, medians)
#   scripts/bench.sh quick    short runs, one repetition
# The library before the eight-lane path (PRIOR, default: where this branch
# left main, `git merge-base HEAD main`) is built from `git archive` in
# build-bench/prior/ and timed in turn with this one inside metoz_bench.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-full}"
case "$mode" in
  full)  bench_flags=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true
                      --benchmark_min_time=0.5) ; peer_flags=(--rounds 101)
         e2e_flags=(--rounds 5) ; rounds=5 ; ab_rounds=11 ;;
  quick) bench_flags=(--benchmark_min_time=0.1) ; peer_flags=(--rounds 21 --batch-rounds 2)
         e2e_flags=(--rounds 1) ; rounds=1 ; ab_rounds=3 ;;
  *) echo "usage: scripts/bench.sh [full|quick]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

dir=build-bench
out="$dir/results"
scene="$dir/scene"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETOZ_BUILD_BENCH=ON \
  -DMETOZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target metoz_bench metoz_granule metoz metoz_context_bench \
  metoz_exported_ab metoz_formats_bench

prior="${PRIOR:-$(git merge-base HEAD main)}"
prior_dir="$dir/prior"
if [ "$(cat "$prior_dir/commit" 2>/dev/null)" != "$prior" ]; then
  rm -rf "$prior_dir"
  mkdir -p "$prior_dir/src"
  git archive "$prior" | tar -x -C "$prior_dir/src"
  cmake -S "$prior_dir/src" -B "$prior_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DMETOZ_BUILD_TESTS=OFF >/dev/null
  cmake --build "$prior_dir/build" -j "$jobs" --target metoz
  echo "$prior" > "$prior_dir/commit"
fi
prior_lib="$prior_dir/build/src/libmetoz.so.0"
echo "prior library: commit $(git log -1 --format='%h %s' "$prior" | cut -c1-80)"

rm -rf "$out" "$scene"
mkdir -p "$out"
"$dir/bench/metoz_granule" --write-scene="$scene"

echo "== 1. per-request benchmarks =="
"$dir/bench/metoz_bench" --scene-dir="$scene" --peer-data="$out/peer" \
  --prior-lib="$prior_lib" "${bench_flags[@]}" \
  --benchmark_out="$out/bench.json" --benchmark_out_format=json --benchmark_color=false \
  | tee "$out/bench.txt"

echo "== 2. granule =="
"$dir/bench/metoz_granule" --scene-dir="$scene" | tee "$out/granule.txt"

echo "== 3. repeated requests =="
if command -v strace >/dev/null; then
  # Every open, with the mark that the bench leaves between the first requests
  # and the repeated ones.
  strace -f -e trace=openat -o "$out/strace-trace.txt" \
    "$dir/bench/metoz_granule" --scene-dir="$scene" --repeat=1000 >/dev/null
  marker="repeated-requests-begin"
  after=$(awk -v m="$marker" 'seen && /openat\(/ {n++} index($0, m) {seen=1} END {print n+0}' \
    "$out/strace-trace.txt")
  before=$(awk -v m="$marker" 'index($0, m) {exit} /openat\(/ {n++} END {print n+0}' \
    "$out/strace-trace.txt")
  # The same counts with strace -c: the first requests alone, and followed by
  # 6000 repeated requests.
  calls() {
    strace -f -c -e trace=openat -o "$out/strace-count-$1.txt" \
      "$dir/bench/metoz_granule" --scene-dir="$scene" --repeat="$1" >/dev/null
    awk '$NF == "openat" {print $4}' "$out/strace-count-$1.txt"
  }
  c0=$(calls 0)
  c1000=$(calls 1000)
  {
    echo "openat before the mark (start-up and the 6 first requests): $before;"
    echo "of which the scene's files:"
    awk -v m="$marker" 'index($0, m) {exit} /openat\(/ && /scene\// {split($0, q, "\""); n[q[2]]++}
      END {for (f in n) printf "  %3d %s\n", n[f], f}' "$out/strace-trace.txt" | sort -k2
    echo "  (an HDF4 file is opened twice per read: SDstart and Hopen)"
    echo "openat after the mark (6000 repeated requests): $after"
    echo "strace -c openat calls: --repeat=0: $c0, --repeat=1000: $c1000"
  } | tee "$out/strace.txt"
else
  echo "strace not installed: skipped" | tee "$out/strace.txt"
fi

echo "== 4. peers =="
if /usr/bin/python3 -c "import numpy, scipy, xarray" 2>/dev/null; then
  # One thread for every side: no BLAS or OpenMP workers (idle OpenBLAS
  # workers would also spin on the other cores).
  OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 \
  /usr/bin/python3 bench/peers.py --data "$out/peer" --library "$dir/src/libmetoz.so.0" \
    "${peer_flags[@]}" | tee "$out/peers.txt"
else
  echo "python3-scipy / python3-numpy / python3-xarray missing for /usr/bin/python3: skipped" \
    | tee "$out/peers.txt"
fi

echo "== 5. end to end =="
if /usr/bin/python3 -c "import numpy, scipy, pyhdf" 2>/dev/null && command -v cdo >/dev/null; then
  OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 \
  /usr/bin/python3 bench/end_to_end.py --scene "$scene" --data "$out/peer" \
    --granule "$dir/bench/metoz_granule" --work "$out/cdo" "${e2e_flags[@]}" \
    | tee "$out/end_to_end.txt"
else
  echo "python3-hdf4 or cdo missing: skipped" | tee "$out/end_to_end.txt"
fi

echo "== 6. context interface =="
"$dir/bench/metoz_context_bench" --scene-dir="$scene" --rounds="$rounds" | tee "$out/context.txt"

echo "== 7. exported get_ancillary against the baseline =="
baseline_rev="${METOZ_BASELINE:-HEAD~1}"
baseline_src="$dir/baseline/src"
rm -rf "$dir/baseline"
mkdir -p "$baseline_src"
git archive "$baseline_rev" | tar -x -C "$baseline_src"
cmake -S "$baseline_src" -B "$dir/baseline/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMETOZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir/baseline/build" -j "$jobs" --target metoz >/dev/null
{
  echo "baseline: $(git log -1 --format='%h %s' "$baseline_rev")"
  "$dir/bench/metoz_exported_ab" --scene-dir="$scene" --rounds="$ab_rounds" \
    --baseline="$dir/baseline/build/src/libmetoz.so.0"
} | tee "$out/exported_ab.txt"

echo "== 8. today's files: cold read and hot requests =="
cold_rounds=101
if [ "$mode" = quick ]; then cold_rounds=21; fi
"$dir/bench/metoz_formats_bench" --rounds="$cold_rounds" | tee "$out/formats.txt"

echo
echo "################ summary ################"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cpus; benchmarks 1-5 run on one thread (in 4, ours also on a context of 8 threads)"
echo "load average at the end: $(cut -d" " -f1-3 /proc/loadavg)"
git log -1 --format='commit: %h %s' 2>/dev/null || true
sed -n '/^== summary/,$p' "$out/bench.txt"
sed -n '/^== granule/,$p' "$out/granule.txt"
echo "== repeated requests =="
cat "$out/strace.txt"
sed -n '/^== peers/,$p' "$out/peers.txt"
sed -n '/^== end to end/,$p' "$out/end_to_end.txt"
sed -n '/^== threads/,$p' "$out/context.txt"
cat "$out/exported_ab.txt"
cat "$out/formats.txt"
