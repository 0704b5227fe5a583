"""The package's cost over C: a scan line of 1354 pixels requested through
metoz.Context and through metoz_sample from a C program, on resident grids,
the two sides interleaved in rounds within one run.

    python3 bench/python/overhead.py --files F... [--library L] [--include DIR]

The C side is compiled here (cc) against ``--include`` (default: the tree's
include/) and ``--library`` (default: build/src/libmetoz.so.0), which the
package loads too.  For each round and side the median time of a request is
taken; the ratio of a round is Python over C, and the result is the median of
the rounds' ratios.  The target: at most 1.3.
"""

import argparse
import datetime as dt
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
    ap.add_argument("--include", default=str(TREE / "include"))
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--reps", type=int, default=300)
    args = ap.parse_args()

    os.environ["METOZ_LIBRARY"] = args.library
    sys.path.insert(0, str(TREE / "python"))
    import metoz
    from metoz import _time

    work = pathlib.Path(tempfile.mkdtemp(prefix="metoz-overhead-"))
    exe = work / "overhead"
    libdir = os.path.dirname(os.path.abspath(args.library))
    subprocess.run(["cc", "-O2", "-std=c99", "-D_POSIX_C_SOURCE=199309L", f"-I{args.include}",
                    f"-I{TREE / 'include'}", str(TREE / "bench" / "python" / "overhead.c"),
                    "-o", str(exe), args.library, f"-Wl,-rpath,{libdir}"], check=True)
    lat, lon = scan_line()
    pixels = work / "pixels.bin"
    with open(pixels, "wb") as f:
        f.write(lat.tobytes())
        f.write(lon.tobytes())
    when = np.datetime64(args.time)
    year, day, msec = _time.instant(when)
    ctx = metoz.Context(threads=1)

    print(f"{PIXELS} pixels, {args.rounds} rounds of {args.reps} requests a side, "
          f"library {args.library}")
    print(f"{'parameters':<45} {'C ns':>10} {'Python ns':>10} {'ratio':>6}")
    for case in args.params.split(";"):
        params = case.split(",")
        codes = ",".join(str(metoz.PARAMETERS[p]) for p in params)
        ctx.sample(lat, lon, when, args.files, params)  # reads the grids
        ratios, c_all, py_all = [], [], []
        for _ in range(args.rounds):
            out = subprocess.run([str(exe), str(pixels), str(PIXELS), str(args.reps), str(year),
                                  str(day), str(msec), codes, *args.files],
                                 check=True, capture_output=True, text=True).stdout
            c_ns = statistics.median(int(v) for v in out.split())
            times = []
            for _ in range(args.reps):
                t0 = time.perf_counter_ns()
                ctx.sample(lat, lon, when, args.files, params)
                times.append(time.perf_counter_ns() - t0)
            py_ns = statistics.median(times)
            ratios.append(py_ns / c_ns)
            c_all.append(c_ns)
            py_all.append(py_ns)
        print(f"{case:<45} {statistics.median(c_all):>10.0f} {statistics.median(py_all):>10.0f} "
              f"{statistics.median(ratios):>6.2f}")


if __name__ == "__main__":
    main()
