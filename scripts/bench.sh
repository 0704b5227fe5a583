#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/) and runs them all, one thread:
#   1. metoz_bench    hot requests, their floor, cold reads   (bench.txt, bench.json)
#   2. metoz_granule  one granule: total time and peak resident memory (granule.txt)
#   3. strace         repeated requests open no file             (strace-*.txt)
#   4. peers.py       SciPy's interpolators on the same grid and points (peers.txt)
#   5. metoz_formats_bench   cold read of one packed netCDF step (formats.txt)
# then prints the summary.  Results go to build-bench/results/.
#   scripts/bench.sh          full runs (5 repetitions of every case, medians)
#   scripts/bench.sh quick    short runs, one repetition
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-full}"
case "$mode" in
  full)  bench_flags=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true
                      --benchmark_min_time=0.5) ; peer_seconds=2 ;;
  quick) bench_flags=(--benchmark_min_time=0.1) ; peer_seconds=0.5 ;;
  *) echo "usage: scripts/bench.sh [full|quick]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

dir=build-bench
out="$dir/results"
scene="$dir/scene"
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETOZ_BUILD_BENCH=ON \
  -DMETOZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target metoz_bench metoz_granule metoz_formats_bench

rm -rf "$out" "$scene"
mkdir -p "$out"
"$dir/bench/metoz_granule" --write-scene="$scene"

echo "== 1. per-request benchmarks =="
"$dir/bench/metoz_bench" --scene-dir="$scene" --peer-data="$out/peer" "${bench_flags[@]}" \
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
if /usr/bin/python3 -c "import numpy, scipy" 2>/dev/null; then
  /usr/bin/python3 bench/peers.py --data "$out/peer" --bench-json "$out/bench.json" \
    --min-seconds "$peer_seconds" | tee "$out/peers.txt"
else
  echo "python3-scipy / python3-numpy missing for /usr/bin/python3: skipped" | tee "$out/peers.txt"
fi

echo "== 5. cold read of a CF netCDF step =="
rounds=101
if [ "$mode" = quick ]; then rounds=21; fi
"$dir/bench/metoz_formats_bench" --rounds="$rounds" | tee "$out/formats.txt"

echo
echo "################ summary ################"
echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cpus; benchmarks run on one thread"
echo "load average at the end: $(cut -d" " -f1-3 /proc/loadavg)"
git log -1 --format='commit: %h %s' 2>/dev/null || true
sed -n '/^== summary/,$p' "$out/bench.txt"
sed -n '/^== granule/,$p' "$out/granule.txt"
echo "== repeated requests =="
cat "$out/strace.txt"
sed -n '/^== peers/,$p' "$out/peers.txt"
cat "$out/formats.txt"
