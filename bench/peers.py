#!/usr/bin/python3
"""Times our library and the gridded interpolators a Python user reaches for,
in one process, taken in turn, on the same grid and pixels, and checks that
they compute the same values.

    /usr/bin/python3 bench/peers.py --data DIR --library PATH

DIR is what `metoz_bench --peer-data=DIR` wrote (the two press fields of the
near-real-time case, their axes, the hot scan line with our values, the
granule's scan lines, and the scene's file names); PATH is libmetoz.so.0.
scripts/bench.sh runs both.  The peers run on one thread: the script keeps
BLAS and OpenMP to one thread unless the environment already says otherwise.

The job is that of one press request: both times' fields interpolated
bilinearly at the pixels, then blended in time with the same weights.  Ours
is `get_ancillary` called through ctypes on its resident grids, as a Python
caller calls it.  The peers, each built once outside the timing like our
resident grids:

  numpy    chunked, vectorised bilinear interpolation written with NumPy
           alone (the best a Python user writes): the two fields stacked so
           that one fancy index fetches both times' corners;
  ndimage  scipy.ndimage.map_coordinates, order 1, one call per field;
  rgi      scipy.interpolate.RegularGridInterpolator, linear, on the two
           fields stacked;
  xarray   DataArray.interp, linear, on the two fields stacked along "time".

Per line: every round gives each of them in turn a block of calls on the hot
scan line (1354 pixels), as a processing program makes requests one after
another; the medians over the rounds of the time per call are compared.  A
block rather than a single call, because each job's large temporary arrays
push the others' grids out of the caches: a single call in turn would time
mostly the refill.
Batched: every round gives each peer all pixels of the granule (2030 x 1354)
in one call, ours its 2030 lines one call each, and ours through the context
interface (metoz_sample on a context of --threads threads, 8 by default, and
on a context of one thread) the whole granule in one request; all in turn in
the same rounds.  The contexts' values must have the same bits as ours per
line on every pixel.  Values are checked
against ours on the scan line's plain cells (no bad corner, not across the
grid's edge column); a peer that disagrees by more than --tolerance stops the
run.
"""
import argparse
import ctypes
import json
import os
import sys
import time

# The peers on one thread: no BLAS or OpenMP workers (set before NumPy loads).
for _var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_var, "1")

import numpy as np
import xarray as xr
from scipy.interpolate import RegularGridInterpolator
from scipy.ndimage import map_coordinates


def load(data, name, dtype, shape=None):
    a = np.fromfile(os.path.join(data, name), dtype=dtype)
    return a.reshape(shape) if shape is not None else a


class Ours:
    """get_ancillary through ctypes.  The arguments of each call are made
    once, outside the timing, as a caller that reuses its buffers makes them;
    what is timed is the call itself."""

    def __init__(self, path, meta):
        lib = ctypes.CDLL(path)
        f = lib.get_ancillary
        f.restype = ctypes.c_int32
        p = ctypes.c_void_p
        f.argtypes = [p, p, ctypes.c_int16, ctypes.c_int16, ctypes.c_int16, ctypes.c_int16,
                      ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                      ctypes.c_char_p, ctypes.c_int16, p, p, p]
        self.f = f
        self.meta = meta
        self.files = [os.fsencode(n) for n in meta["files"]]

    def prepare(self, lat, lon):
        """A call on pixels lat, lon (float32 arrays, 1-D or one row per
        request): returns (run, value, diff), run() making the requests."""
        m = self.meta
        lat2, lon2 = np.atleast_2d(lat), np.atleast_2d(lon)
        rows, n = lat2.shape
        value = np.empty((rows, n), np.float32)
        diff = np.empty((rows, n), np.float32)
        flag = np.empty((rows, n), np.int16)
        calls = []
        for r in range(rows):
            calls.append((lat2[r].ctypes.data, lon2[r].ctypes.data, n, m["year"], m["day"],
                          m["day"], m["msec"], self.files[0], self.files[1], self.files[2], b"",
                          m["parm_flag"], value[r].ctypes.data, diff[r].ctypes.data,
                          flag[r].ctypes.data))
        f = self.f
        keep = (lat2, lon2, value, diff, flag)  # the memory the pointers point into

        def run():
            assert keep
            for args in calls:
                if f(*args) != 0:
                    sys.exit("peers.py: get_ancillary failed")

        return run, value.reshape(lat.shape), diff.reshape(lat.shape), flag.reshape(lat.shape)


class OursContext:
    """metoz_sample through ctypes on a context of `threads` threads: one
    request of one parameter for all the pixels given, at the instant and on
    the files of Ours.  The request, the outputs and the context are made
    once, outside the timing."""

    class Options(ctypes.Structure):
        _fields_ = [("memory_budget", ctypes.c_size_t), ("threads", ctypes.c_uint32),
                    ("log", ctypes.c_void_p), ("log_user", ctypes.c_void_p),
                    ("variables", ctypes.c_void_p), ("nvariables", ctypes.c_size_t),
                    ("nearest_within", ctypes.c_double)]

    class Request(ctypes.Structure):
        _fields_ = [("params", ctypes.c_void_p), ("nparams", ctypes.c_size_t),
                    ("year", ctypes.c_int32), ("day", ctypes.c_int32), ("msec", ctypes.c_int32),
                    ("time_offset", ctypes.c_void_p), ("files", ctypes.c_void_p),
                    ("nfiles", ctypes.c_size_t), ("correction", ctypes.c_char_p),
                    ("lat", ctypes.c_void_p), ("lon", ctypes.c_void_p),
                    ("npix", ctypes.c_size_t), ("line_offset", ctypes.c_void_p),
                    ("pixels_per_line", ctypes.c_size_t), ("sources", ctypes.c_void_p),
                    ("nsources", ctypes.c_size_t)]

    class Output(ctypes.Structure):
        _fields_ = [("value", ctypes.c_void_p), ("diff", ctypes.c_void_p),
                    ("flag", ctypes.c_void_p)]

    def __init__(self, path, meta, threads):
        lib = ctypes.CDLL(path)
        p = ctypes.c_void_p
        lib.metoz_options_init.restype = None
        lib.metoz_options_init.argtypes = [ctypes.POINTER(self.Options)]
        lib.metoz_context_new.restype = p
        lib.metoz_context_new.argtypes = [ctypes.POINTER(self.Options)]
        lib.metoz_context_free.restype = None
        lib.metoz_context_free.argtypes = [p]
        lib.metoz_context_message.restype = ctypes.c_char_p
        lib.metoz_context_message.argtypes = [p]
        lib.metoz_sample.restype = ctypes.c_int
        lib.metoz_sample.argtypes = [p, ctypes.POINTER(self.Request), ctypes.POINTER(self.Output)]
        self.lib = lib
        self.meta = meta
        options = self.Options()
        lib.metoz_options_init(ctypes.byref(options))
        options.threads = threads
        self.ctx = lib.metoz_context_new(ctypes.byref(options))
        if not self.ctx:
            sys.exit("peers.py: metoz_context_new failed")
        names = [os.fsencode(n) for n in meta["files"]]
        self.files = (ctypes.c_char_p * len(names))(*names)
        self.params = (ctypes.c_int32 * 1)(meta["parm_flag"])

    def prepare(self, lat, lon):
        """A request on all pixels lat, lon (float32): returns (run, value,
        diff, flag), run() making the one request."""
        m = self.meta
        la = np.ascontiguousarray(lat, np.float32).reshape(-1)
        lo = np.ascontiguousarray(lon, np.float32).reshape(-1)
        value = np.empty(la.size, np.float32)
        diff = np.empty(la.size, np.float32)
        flag = np.empty(la.size, np.int16)
        req = self.Request(ctypes.addressof(self.params), 1, m["year"], m["day"], m["msec"],
                           None, ctypes.addressof(self.files), len(self.files), None,
                           la.ctypes.data, lo.ctypes.data, la.size)
        out = self.Output(value.ctypes.data, diff.ctypes.data, flag.ctypes.data)
        f, ctx, rq, op = self.lib.metoz_sample, self.ctx, ctypes.byref(req), ctypes.byref(out)
        keep = (la, lo, value, diff, flag, req, out)  # the memory the pointers point into
        lib = self.lib

        def run():
            assert keep
            if f(ctx, rq, op) != 0:
                sys.exit("peers.py: metoz_sample failed: %s" %
                         lib.metoz_context_message(ctx).decode(errors="replace"))

        return run, value.reshape(lat.shape), diff.reshape(lat.shape), flag.reshape(lat.shape)

    def close(self):
        self.lib.metoz_context_free(self.ctx)
        self.ctx = None


def same_bits(a, b):
    return np.array_equal(a.view(np.uint8), b.view(np.uint8))


def numpy_peer(f1, f2, lat, lon, w1, w2, chunk=65536):
    """Bilinear in both fields at once, chunk by chunk, then the time blend."""
    nlat, nlon = f1.shape
    both = np.stack([f1, f2], axis=-1).reshape(nlat * nlon, 2)
    lat0, dlat = np.float32(lat[0]), np.float32(lat[0] - lat[1])
    lon0, dlon = np.float32(lon[0]), np.float32(lon[1] - lon[0])

    def job(la, lo):
        out = np.empty(la.size, np.float32)
        diff = np.empty(la.size, np.float32)
        for s in range(0, la.size, chunk):
            y = (lat0 - la[s:s + chunk]) / dlat
            x = (lo[s:s + chunk] - lon0) / dlon
            j = np.clip(y.astype(np.int32), 0, nlat - 2)
            i = np.clip(x.astype(np.int32), 0, nlon - 2)
            fy = (y - j)[:, None]
            fx = (x - i)[:, None]
            k = j * nlon + i
            a = both[k]
            b = both[k + 1]
            c = both[k + nlon]
            e = both[k + nlon + 1]
            top = a + fx * (b - a)
            v = top + fy * ((c + fx * (e - c)) - top)
            out[s:s + chunk] = v[:, 0] * w1 + v[:, 1] * w2
            diff[s:s + chunk] = np.abs(v[:, 0] - v[:, 1])
        return out, diff

    return job


def ndimage_peer(f1, f2, lat, lon, w1, w2):
    lat0, dlat = float(lat[0]), float(lat[0] - lat[1])
    lon0, dlon = float(lon[0]), float(lon[1] - lon[0])

    def job(la, lo):
        coords = np.vstack([(lat0 - la) / dlat, (lo - lon0) / dlon])
        v1 = map_coordinates(f1, coords, order=1, mode="nearest")
        v2 = map_coordinates(f2, coords, order=1, mode="nearest")
        return v1 * w1 + v2 * w2, np.abs(v1 - v2)

    return job


def rgi_peer(f1, f2, lat, lon, w1, w2):
    # Latitudes run north to south in the files; the interpolator wants them
    # increasing.
    rgi = RegularGridInterpolator((lat[::-1].astype(np.float64), lon.astype(np.float64)),
                                  np.stack([f1[::-1], f2[::-1]], axis=-1), method="linear")

    def job(la, lo):
        v = rgi(np.column_stack([la, lo]))
        return v[:, 0] * w1 + v[:, 1] * w2, np.abs(v[:, 0] - v[:, 1])

    return job


def xarray_peer(f1, f2, lat, lon, w1, w2):
    da = xr.DataArray(np.stack([f1[::-1], f2[::-1]]), dims=("time", "lat", "lon"),
                      coords={"time": [0, 1], "lat": lat[::-1].astype(np.float64),
                              "lon": lon.astype(np.float64)})

    def job(la, lo):
        v = da.interp(lat=xr.DataArray(la, dims="px"), lon=xr.DataArray(lo, dims="px"),
                      method="linear", assume_sorted=True).values
        return v[0] * w1 + v[1] * w2, np.abs(v[0] - v[1])

    return job


def in_turn(jobs, rounds, block=1):
    """Each job `block` times in a row per round, the jobs one after the
    other; the median over the rounds of the seconds per call."""
    times = {name: [] for name in jobs}
    for r in range(rounds + 1):  # round 0 is the warm-up
        for name, job in jobs.items():
            t0 = time.perf_counter()
            for _ in range(block):
                job()
            t = (time.perf_counter() - t0) / block
            if r > 0:
                times[name].append(t)
    return {name: float(np.median(t)) for name, t in times.items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--data", required=True)
    ap.add_argument("--library", required=True, help="libmetoz.so.0 to time")
    ap.add_argument("--rounds", type=int, default=101, help="rounds on the scan line")
    ap.add_argument("--block", type=int, default=20,
                    help="calls on the scan line in a row per job and round")
    ap.add_argument("--batch-rounds", type=int, default=5, help="rounds on the whole granule")
    ap.add_argument("--threads", type=int, default=8,
                    help="threads of the context that takes the whole granule in one request")
    ap.add_argument("--tolerance", type=float, default=0.01,
                    help="largest |peer - ours| on plain cells, in the parameter's unit")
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
    plain = load(args.data, "line_plain.u8", np.uint8).astype(bool)
    gran_lat = load(args.data, "granule_lat.f32", np.float32)
    gran_lon = load(args.data, "granule_lon.f32", np.float32)
    lines_lat = gran_lat.reshape(nlines, npix)
    lines_lon = gran_lon.reshape(nlines, npix)

    # Time weights as the library takes them: the nearer time weighs more.
    a1, a2 = abs(meta["t1"]), abs(meta["t2"])
    w1, w2 = a2 / (a1 + a2), a1 / (a1 + a2)

    ours = Ours(args.library, meta)
    ours_ctx = OursContext(args.library, meta, args.threads)
    ours_ctx1 = OursContext(args.library, meta, 1)
    peers = {
        "numpy": numpy_peer(f1, f2, lat, lon, w1, w2),
        "ndimage": ndimage_peer(f1, f2, lat, lon, w1, w2),
        "rgi": rgi_peer(f1, f2, lat, lon, w1, w2),
        "xarray": xarray_peer(f1, f2, lat, lon, w1, w2),
    }
    names = {
        "numpy": "NumPy, chunked vectorised bilinear",
        "ndimage": "scipy.ndimage.map_coordinates (order 1)",
        "rgi": "scipy RegularGridInterpolator (linear)",
        "xarray": "xarray DataArray.interp (linear)",
    }

    # Values first: every peer against ours on the scan line's plain cells.
    ours_line, ours_value, ours_diff, _ = ours.prepare(line_lat, line_lon)
    ours_line()
    if not np.array_equal(ours_value.view(np.uint32),
                          load(args.data, "line_value.f32", np.float32).view(np.uint32)):
        sys.exit("peers.py: the library loaded differs from the one that wrote the peer data")
    agree = {}
    for name, job in peers.items():
        out, diff = job(line_lat, line_lon)
        agree[name] = max(float(np.max(np.abs(out[plain] - ours_value[plain]))),
                          float(np.max(np.abs(diff[plain] - ours_diff[plain]))))
        if not agree[name] <= args.tolerance:
            sys.exit("peers.py: %s differs from ours by %g on plain cells" % (name, agree[name]))

    line_jobs = {"ours": ours_line}
    for name, job in peers.items():
        line_jobs[name] = (lambda j: lambda: j(line_lat, line_lon))(job)
    per_line = in_turn(line_jobs, args.rounds, args.block)

    # The context's whole-granule request against ours per line: every pixel,
    # the same bits.
    ours_batch, b_value, b_diff, b_flag = ours.prepare(lines_lat, lines_lon)
    ctx_batch, *ctx_out = ours_ctx.prepare(gran_lat, gran_lon)
    ctx1_batch, *ctx1_out = ours_ctx1.prepare(gran_lat, gran_lon)

    def check(when):
        for out in (ctx_out, ctx1_out):
            if not all(same_bits(b.reshape(-1), c) for b, c in zip((b_value, b_diff, b_flag), out)):
                sys.exit("peers.py: a context's values differ from ours per line %s" % when)

    ours_batch()
    ctx_batch()
    ctx1_batch()
    check("")

    batch_jobs = {"ours": ours_batch, "ours_ctx": ctx_batch, "ours_ctx1": ctx1_batch}
    for name, job in peers.items():
        batch_jobs[name] = (lambda j: lambda: j(gran_lat, gran_lon))(job)
    batch = in_turn(batch_jobs, args.batch_rounds)
    check("after the rounds")  # the last round's answers
    # Threads of this process between requests: the peers' side runs on one.
    idle_threads = len(os.listdir("/proc/self/task")) if os.path.isdir("/proc/self/task") else -1
    ours_ctx.close()
    ours_ctx1.close()

    ns_line = {k: v / npix * 1e9 for k, v in per_line.items()}
    ns_batch = {k: v / gran_lat.size * 1e9 for k, v in batch.items()}
    print("\n== peers: %s, near-real-time, space and time, in one process, taken in turn ==" %
          meta["parameter"])
    print("%-42s %12s %12s %14s" % ("", "ns/px line", "ns/px batch", "max |d| ours"))
    print("%-42s %12.2f %12.2f %14s" % ("metoz get_ancillary (ctypes)", ns_line["ours"],
                                        ns_batch["ours"], ""))
    print("%-42s %12s %12.2f %14s" % ("metoz_sample, context, %d threads (ctypes)" % args.threads,
                                      "-", ns_batch["ours_ctx"], "same bits"))
    print("%-42s %12s %12.2f %14s" % ("metoz_sample, context, 1 thread (ctypes)", "-",
                                      ns_batch["ours_ctx1"], "same bits"))
    for name in peers:
        print("%-42s %12.2f %12.2f %14.3g" % (names[name], ns_line[name], ns_batch[name],
                                              agree[name]))
    fastest = min(peers, key=lambda n: min(ns_line[n], ns_batch[n]))
    best = min(ns_line[fastest], ns_batch[fastest])
    print("fastest peer: %s, %.2f ns per pixel; it takes %.2f times our time per line "
          "(target: at least 2.5)" % (fastest, best, best / ns_line["ours"]))
    fastest_b = min(peers, key=lambda n: ns_batch[n])
    print("fastest peer batched: %s, %.2f ns per pixel; it takes %.2f times the time of ours "
          "on a context of %d threads (target: at least 15 on 8 threads)" %
          (fastest_b, ns_batch[fastest_b], ns_batch[fastest_b] / ns_batch["ours_ctx"],
           args.threads))
    print("ours on a context of 1 thread / of %d threads: %.2f (the fastest peer batched takes "
          "%.2f times the time of ours on 1 thread); ours per line / ours on %d threads: %.2f" %
          (args.threads, ns_batch["ours_ctx1"] / ns_batch["ours_ctx"],
           ns_batch[fastest_b] / ns_batch["ours_ctx1"], args.threads,
           ns_batch["ours"] / ns_batch["ours_ctx"]))
    print("threads in this process between requests: %d; load average now: %s" %
          (idle_threads,
           " ".join(open("/proc/loadavg").read().split()[:3])))
    print("(line: medians of %d rounds, each giving all five in turn %d calls on the %d "
          "pixels of the hot scan line; batch: medians of %d rounds on the %d x %d pixels of "
          "the granule, all seven in turn, one call per peer, one request per line for ours, "
          "one request for ours on each context, whose values have the same bits as ours per "
          "line on every pixel; max |d|: largest difference of value or difference from ours "
          "on the scan line's plain cells)" %
          (args.rounds, args.block, npix, args.batch_rounds, nlines, npix))


if __name__ == "__main__":
    main()
