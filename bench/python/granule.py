"""A whole granule with a time a scan line, through metoz.Context and through
metoz_sample with the same per-line offsets, the two sides interleaved in
rounds within one run.

    python3 bench/python/granule.py --files F... [--library L] [--threads N]

Both sides answer 2030 scan lines of 1354 pixels on resident grids; the
package is handed the line times as datetime64 of shape (lines, 1), the C
call the offsets of the lines (line_offset, pixels_per_line).  The results
are checked to have the same bits.  Printed: the median time of each side
and the median of the rounds' ratios, Python over C.  The target: at most
1.3.
"""

import argparse
import ctypes
import os
import pathlib
import statistics
import sys
import time

import numpy as np

TREE = pathlib.Path(__file__).resolve().parents[2]
LINES, PIXELS = 2030, 1354


def granule():
    x = np.linspace(-1.0, 1.0, PIXELS, dtype=np.float32)
    line = np.linspace(0.0, 1.0, LINES, dtype=np.float32)
    lat = (30.0 + 20.0 * line[:, None] + 5.0 * x[None, :] * x[None, :]).astype(np.float32)
    lon = np.ascontiguousarray(np.broadcast_to(10.0 + 30.0 * x[None, :], (LINES, PIXELS)),
                               dtype=np.float32)
    return lat, lon


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--files", nargs="+", required=True)
    ap.add_argument("--time", default="2024-03-15T02:00:00", help="the first line's time")
    ap.add_argument("--param", default="press")
    ap.add_argument("--library", default=str(TREE / "build" / "src" / "libmetoz.so.0"))
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--rounds", type=int, default=9)
    args = ap.parse_args()
    os.environ["METOZ_LIBRARY"] = args.library
    sys.path.insert(0, str(TREE / "python"))
    import metoz
    from metoz import _ffi, _time, context

    lat, lon = granule()
    start = np.datetime64(args.time, "ms")
    times = start + (np.arange(LINES) * 1477).astype("timedelta64[ms]")
    ctx = metoz.Context(threads=args.threads)
    got = ctx.sample(lat, lon, times[:, None], args.files, args.param)[args.param]

    # The C side: a context of its own and the request packed once.
    lib = _ffi.context_library()
    options = _ffi.Options()
    lib.options_init(ctypes.byref(options))
    options.threads = args.threads
    raw = lib.context_new(ctypes.byref(options))
    codes = context._codes(args.param)
    files = context._files(args.files)
    year, day, msec = _time.instant(start)
    offsets = ((times - start) / np.timedelta64(1, "ns")).astype(np.int64) / 1e9
    npix = LINES * PIXELS
    floats = np.empty((2, npix), np.float32)
    flags = np.empty(npix, np.int16)
    outputs = (_ffi.Output * 1)()
    _ffi.pack_outputs(outputs, [floats[0].ctypes.data, floats[1].ctypes.data, flags.ctypes.data])
    request = _ffi.Request()
    _ffi.pack_request(request, codes[1][1], 1, year, day, msec, None, files[1], files[0], None,
                      lat.ctypes.data, lon.ctypes.data, npix, offsets.ctypes.data, PIXELS)
    if lib.sample(raw, ctypes.byref(request), outputs) != 0:
        sys.exit("granule.py: the C request failed: " + lib.context_message(raw).decode())
    for a, b in [(got.value, floats[0]), (got.diff, floats[1]), (got.flag, flags)]:
        if not np.array_equal(a.reshape(-1).view(np.uint8), b.view(np.uint8)):
            sys.exit("granule.py: the two sides differ")

    py, cc = [], []
    for _ in range(args.rounds):
        t0 = time.perf_counter()
        ctx.sample(lat, lon, times[:, None], args.files, args.param)
        py.append(time.perf_counter() - t0)
        t0 = time.perf_counter()
        lib.sample(raw, ctypes.byref(request), outputs)
        cc.append(time.perf_counter() - t0)
    lib.context_free(raw)
    ratio = statistics.median(p / c for p, c in zip(py, cc))
    print(f"{LINES} x {PIXELS} pixels, {args.threads} threads, {args.rounds} rounds: Python "
          f"{statistics.median(py) * 1e3:.2f} ms, C {statistics.median(cc) * 1e3:.2f} ms, "
          f"ratio {ratio:.2f}")


if __name__ == "__main__":
    main()
