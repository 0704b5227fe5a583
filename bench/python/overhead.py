"""The package's cost over C: a scan line of 1354 pixels requested through
metoz.Context and through metoz_sample from a C program, on resident grids,
the two sides interleaved in rounds within one run.

    python3 bench/python/overhead.py --files F... [--library L] [--include DIR]

The C side is compiled here (cc) against the tree's include/, the generated
headers of ``--include`` (default: include/ of the build that holds
``--library``, where the build writes metoz_version.h) and ``--library``
(default: build/src/libmetoz.so.0), which the package loads too.  For each round and side the median time of a request is
taken; the ratio of a round is Python over C, and the result is the median of
the rounds' ratios.  The target: at most 1.3.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

TREE = pathlib.Path(__file__).resolve().parents[2]
PIXELS = 1354


def scan_line():
    """A scan line across a swath, 55 degrees either side of the track."""
    x = np.linspace(-1.0, 1.0, PIXELS)
    lat = (38.0 + 9.0 * x * x).astype(np.float32)
    lon = (12.0 + 26.0 * x).astype(np.float32)
    return lat, lon


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--files", nargs="+", required=True)
    ap.add_argument("--time", default="2024-03-15T03:00:00")
    ap.add_argument("--params", default="press;z_wind,m_wind,press,p_water,ozone,rel_hum",
                    help="cases, separated by ';', each a comma-separated list")
    ap.add_argument("--library", default=str(TREE / "build" / "src" / "libmetoz.so.0"))
    ap.add_argument("--include", default=None,
                    help="the generated headers (default: include/ beside the library's folder)")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--reps", type=int, default=1000)
    ap.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)),
                    help="the one CPU both sides run on (default: the last one allowed)")
    args = ap.parse_args()
    # Both sides on one CPU, so that they meet the same core, caches and load.
    os.sched_setaffinity(0, {args.cpu})

    os.environ["METOZ_LIBRARY"] = args.library
    sys.path.insert(0, str(TREE / "python"))
    import metoz
    from metoz import _time

    generated = pathlib.Path(args.include or pathlib.Path(args.library).parent.parent / "include")
    if not (generated / "metoz_version.h").is_file():
        sys.exit(f"overhead.py: no metoz_version.h in {generated}: build the library first, or "
                 "give --include the folder of the build's generated headers")
    work = pathlib.Path(tempfile.mkdtemp(prefix="metoz-overhead-"))
    exe = work / "overhead"
    libdir = os.path.dirname(os.path.abspath(args.library))
    subprocess.run(["cc", "-O2", "-std=c99", "-D_POSIX_C_SOURCE=199309L", f"-I{TREE / 'include'}",
                    f"-I{generated}", str(TREE / "bench" / "python" / "overhead.c"),
                    "-o", str(exe), args.library, f"-Wl,-rpath,{libdir}"], check=True)
    lat, lon = scan_line()
    pixels = work / "pixels.bin"
    with open(pixels, "wb") as f:
        f.write(lat.tobytes())
        f.write(lon.tobytes())
    when = np.datetime64(args.time)
    year, day, msec = _time.instant(when)
    ctx = metoz.Context(threads=1)

    print(f"{PIXELS} pixels, {args.rounds} rounds of {args.reps} requests a side, on CPU "
          f"{args.cpu}, library {args.library}")
    print(f"{'parameters':<45} {'C ns':>9} {'Py ns':>9} {'ratio':>6}   "
          f"{'C min':>9} {'Py min':>9} {'ratio':>6}")
    for case in args.params.split(";"):
        params = case.split(",")
        codes = ",".join(str(metoz.PARAMETERS[p]) for p in params)
        ctx.sample(lat, lon, when, args.files, params)  # reads the grids
        rounds = []
        for _ in range(args.rounds):
            out = subprocess.run([str(exe), str(pixels), str(PIXELS), str(args.reps), str(year),
                                  str(day), str(msec), codes, *args.files],
                                 check=True, capture_output=True, text=True).stdout
            c_times = [int(v) for v in out.split()]
            py_times = []
            for _ in range(args.reps):
                t0 = time.perf_counter_ns()
                ctx.sample(lat, lon, when, args.files, params)
                py_times.append(time.perf_counter_ns() - t0)
            rounds.append((statistics.median(c_times), statistics.median(py_times),
                           min(c_times), min(py_times)))
        c_med, py_med, c_min, py_min = (statistics.median(r[i] for r in rounds) for i in range(4))
        med_ratio = statistics.median(r[1] / r[0] for r in rounds)
        min_ratio = statistics.median(r[3] / r[2] for r in rounds)
        print(f"{case:<45} {c_med:>9.0f} {py_med:>9.0f} {med_ratio:>6.2f}   "
              f"{c_min:>9.0f} {py_min:>9.0f} {min_ratio:>6.2f}")


if __name__ == "__main__":
    main()
