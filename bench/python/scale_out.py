"""Granules per second on a LocalCluster of 1, 2, 4 and 8 worker processes.

    python3 bench/python/scale_out.py [--files F...] [--library L]

16 granules of 2030 scan lines x 1354 pixels, one time per scan line, six
parameters each, through metoz.dask: the geolocation is written to .npz files
that the workers read, the ancillary files are opened on the workers, and
each worker hands back a checksum rather than its 165 MB of results (as a
real job writes them beside the granule).  Before the clock starts every
worker answers one granule: it reads the grids, as it would once for a whole
batch, and its process obtains the storage of a granule once (the first
granule of a process costs about 0.4 s more than the next ones, which a batch
of hundreds does not see but a batch of two a worker would).  The cluster
sizes are measured in turn, the whole sequence ``--rounds`` times, and each
size's best time counts.  The target: at least 6x the throughput of one worker
at eight.

By default the ancillary files are the climatology that ``metoz sample``
writes (build/tools/metoz), which holds all six parameters.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np

TREE = pathlib.Path(__file__).resolve().parents[2]
LINES, PIXELS = 2030, 1354
PARAMS = ["z_wind", "m_wind", "press", "p_water", "ozone", "rel_hum"]


def write_granules(work, count, start):
    """Swaths that walk round the globe, 5 minutes each, as .npz files."""
    names = []
    line = np.arange(LINES)[:, None]
    across = np.linspace(-1.0, 1.0, PIXELS)[None, :]
    for g in range(count):
        track_lat = 80.0 * np.sin(np.radians(line * 0.0887 + 37.0 * g))
        lat = np.clip(track_lat + 10.0 * across * across, -89.9, 89.9).astype(np.float32)
        lon = (((-180.0 + 23.0 * g + 0.05 * line + 25.0 * across) + 180.0) % 360.0
               - 180.0).astype(np.float32)
        times = np.datetime64(start) + np.timedelta64(5 * g, "m") + \
            (np.arange(LINES) * 1477).astype("timedelta64[ms]")
        name = work / f"granule_{g:02d}.npz"
        np.savez(name, lat=lat, lon=lon, time=times)
        names.append(name)
    return names


def checksum(granule, results):
    return sum(float(np.sum(r.value, dtype=np.float64)) for r in results.values())


def measure(workers, granules, files):
    from distributed import Client, LocalCluster
    import metoz.dask
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.wait_for_workers(workers)
        # One granule on each worker's own thread first: it reads the grids,
        # and its process obtains the storage of a granule's results once.
        warm = [client.submit(metoz.dask.sample_granule, granules[0], PARAMS, finish=checksum,
                              workers=[w], pure=False) for w in client.scheduler_info()["workers"]]
        client.gather(warm)
        t0 = time.perf_counter()
        sums = metoz.dask.sample_granules(client, granules, PARAMS, finish=checksum)
        return time.perf_counter() - t0, sums


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--files", nargs="+")
    ap.add_argument("--time", default="2024-03-15T01:00")
    ap.add_argument("--granules", type=int, default=16)
    ap.add_argument("--workers", default="1,2,4,8")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--library", default=str(TREE / "build" / "src" / "libmetoz.so.0"))
    args = ap.parse_args()

    # The worker processes inherit both.
    os.environ["METOZ_LIBRARY"] = args.library
    os.environ["PYTHONPATH"] = os.pathsep.join(
        [str(TREE / "python")] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])
    sys.path.insert(0, str(TREE / "python"))
    import metoz.dask

    work = pathlib.Path(tempfile.mkdtemp(prefix="metoz-scale-out-"))
    files = args.files
    if not files:
        subprocess.run([str(TREE / "build" / "tools" / "metoz"), "sample", str(work / "anc")],
                       check=True, stdout=subprocess.DEVNULL)
        files = [str(work / "anc" / "climatology.hdf")]
    paths = write_granules(work, args.granules, args.time)
    granules = [metoz.dask.Granule(files=files, geolocation=str(p), name=p.stem) for p in paths]
    sizes = [int(w) for w in args.workers.split(",")]

    best, sums_seen = {}, {}
    for _ in range(args.rounds):
        for n in sizes:
            seconds, sums = measure(n, granules, files)
            best[n] = min(best.get(n, seconds), seconds)
            sums_seen.setdefault(tuple(sums), n)
    if len(sums_seen) != 1:
        raise SystemExit(f"the cluster sizes disagree on the results: {sums_seen}")

    print(f"{args.granules} granules of {LINES} x {PIXELS} pixels, six parameters, "
          f"files {', '.join(os.path.basename(f) for f in files)}; library {args.library}")
    print(f"{'workers':>7} {'seconds':>8} {'granules/s':>11} {'speed-up':>9}")
    for n in sizes:
        print(f"{n:>7} {best[n]:>8.2f} {args.granules / best[n]:>11.2f} "
              f"{best[sizes[0]] / best[n] * sizes[0]:>9.2f}")


if __name__ == "__main__":
    main()
