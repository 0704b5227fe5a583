#!/usr/bin/python3
"""Times SciPy's gridded interpolators on the grid and points of our press
benchmark and prints their ns per pixel beside ours.

    /usr/bin/python3 bench/peers.py --data DIR --bench-json FILE

DIR is what `metoz_bench --peer-data=DIR` wrote (the two press fields of the
near-real-time case, their axes, the hot scan line with our values, and the
granule's scan lines); FILE is the JSON that the same run wrote with
`--benchmark_out=FILE --benchmark_out_format=json`.  scripts/bench.sh runs
both.

Each peer does the job of one request: both times' fields interpolated
bilinearly at the pixels, then blended in time with the same weights.  It is
timed per scan line (one call per line of 1354 pixels, as requests come) and
batched (all 2030 x 1354 pixels of the granule in one call, its best case).
"""
import argparse
import json
import os
import sys
import time

import numpy as np
from scipy.interpolate import RegularGridInterpolator
from scipy.ndimage import map_coordinates


def load(data, name, dtype, shape=None):
    a = np.fromfile(os.path.join(data, name), dtype=dtype)
    return a.reshape(shape) if shape is not None else a


def ours_ns_per_pixel(bench_json, name, pixels):
    """ns per pixel of benchmark `name`: its median if there are
    repetitions, else its single run (CPU time, like the bench summary)."""
    with open(bench_json) as f:
        runs = json.load(f)["benchmarks"]
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    chosen = None
    for r in runs:
        if r.get("run_name") != name or r.get("error_occurred"):
            continue
        if r.get("run_type") == "aggregate":
            if r.get("aggregate_name") == "median":
                chosen = r
        elif chosen is None or chosen.get("run_type") != "aggregate":
            chosen = r
    if chosen is None:
        sys.exit("peers.py: no result for %s in %s" % (name, bench_json))
    return chosen["cpu_time"] * scale[chosen["time_unit"]] / pixels


def time_per_call(fn, min_seconds=0.5, rounds=5):
    """Median over `rounds` of the mean time of one call, each round running
    for at least min_seconds / rounds."""
    fn()  # warm-up
    results = []
    for _ in range(rounds):
        n, t0 = 0, time.perf_counter()
        while True:
            fn()
            n += 1
            elapsed = time.perf_counter() - t0
            if elapsed >= min_seconds / rounds:
                break
        results.append(elapsed / n)
    return float(np.median(results))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--data", required=True)
    ap.add_argument("--bench-json", required=True)
    ap.add_argument("--min-seconds", type=float, default=1.0)
    args = ap.parse_args()

    with open(os.path.join(args.data, "meta.json")) as f:
        meta = json.load(f)
    nlat, nlon, npix, nlines = meta["nlat"], meta["nlon"], meta["pixels"], meta["lines"]
    f1 = load(args.data, "field1.f32", np.float32, (nlat, nlon))
    f2 = load(args.data, "field2.f32", np.float32, (nlat, nlon))
    lat = load(args.data, "lat.f32", np.float32)
    lon = load(args.data, "lon.f32", np.float32)
    line_lat = load(args.data, "line_lat.f32", np.float32)
    line_lon = load(args.data, "line_lon.f32", np.float32)
    ours_value = load(args.data, "line_value.f32", np.float32)
    plain = load(args.data, "line_plain.u8", np.uint8).astype(bool)
    gran_lat = load(args.data, "granule_lat.f32", np.float32)
    gran_lon = load(args.data, "granule_lon.f32", np.float32)

    # Time weights as the library takes them: the nearer time weighs more.
    a1, a2 = abs(meta["t1"]), abs(meta["t2"])
    w1, w2 = a2 / (a1 + a2), a1 / (a1 + a2)

    # Built once, outside the timing, like our resident grids.  Latitudes run
    # north to south in the files; the interpolator wants them increasing.
    rgi = RegularGridInterpolator(
        (lat[::-1].astype(np.float64), lon.astype(np.float64)),
        np.stack([f1[::-1], f2[::-1]], axis=-1),
        method="linear",
    )
    lat0, dlat = float(lat[0]), float(lat[0] - lat[1])
    lon0, dlon = float(lon[0]), float(lon[1] - lon[0])

    def rgi_job(la, lo):
        v = rgi(np.column_stack([la, lo]))
        return v[:, 0] * w1 + v[:, 1] * w2, np.abs(v[:, 0] - v[:, 1])

    def mc_job(la, lo):
        coords = np.vstack([(lat0 - la) / dlat, (lo - lon0) / dlon])
        v1 = map_coordinates(f1, coords, order=1, mode="nearest")
        v2 = map_coordinates(f2, coords, order=1, mode="nearest")
        return v1 * w1 + v2 * w2, np.abs(v1 - v2)

    peers = [("scipy RegularGridInterpolator (linear)", rgi_job),
             ("scipy ndimage.map_coordinates (order 1)", mc_job)]

    ours = ours_ns_per_pixel(args.bench_json, meta["hot_benchmark"], npix)
    floor = ours_ns_per_pixel(args.bench_json, meta["bound_benchmark"], npix)

    rows = []
    for name, job in peers:
        out, _ = job(line_lat, line_lon)
        agree = float(np.max(np.abs(out[plain] - ours_value[plain])))
        per_line = time_per_call(lambda: job(line_lat, line_lon), args.min_seconds) / npix * 1e9
        batch = time_per_call(lambda: job(gran_lat, gran_lon), args.min_seconds, rounds=3)
        batch = batch / gran_lat.size * 1e9
        rows.append((name, per_line, batch, agree))

    print("\n== peers: %s, near-real-time, space and time, %d pixels a request ==" %
          (meta["parameter"], npix))
    print("%-42s %12s %12s %14s" % ("", "ns/px line", "ns/px batch", "max |d| ours"))
    print("%-42s %12.2f %12s %14s" % ("metoz get_ancillary (%s)" % meta["hot_benchmark"],
                                       ours, "", ""))
    print("%-42s %12.2f %12s %14s" % ("floor (%s)" % meta["bound_benchmark"], floor, "", ""))
    for name, per_line, batch, agree in rows:
        print("%-42s %12.2f %12.2f %14.3g" % (name, per_line, batch, agree))
    fastest = min(min(r[1], r[2]) for r in rows)
    print("fastest peer: %.2f ns per pixel, %.1f times ours (target: at least 10)" %
          (fastest, fastest / ours))
    print("(batch: the %d x %d pixels of the granule in one call; max |d|: against our values "
          "on the scan line's plain cells)" % (nlines, npix))


if __name__ == "__main__":
    main()
