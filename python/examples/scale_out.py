"""Ancillary values for a batch of granules on a LocalCluster of worker
processes, the results written beside each granule.

    metoz sample /tmp/anc                      # ancillary files to try it on
    python3 python/examples/scale_out.py /tmp/anc /tmp/granules

The granules here are made up (swaths of 406 scan lines of 1354 pixels, one
time per scan line, saved as .npz files); a real job lists its own
geolocation files.  The same code runs on a real cluster with another
``Client`` (see docs/scale-out.md): only the names of the files travel to the
workers, which open them, so they must see the same paths.
"""

import pathlib
import sys

import numpy as np
from distributed import Client, LocalCluster

import metoz
import metoz.dask

PARAMS = ["z_wind", "m_wind", "press", "p_water", "rel_hum"]


def make_granules(where: pathlib.Path, count: int = 6):
    where.mkdir(parents=True, exist_ok=True)
    line = np.arange(406)[:, None]
    across = np.linspace(-1.0, 1.0, 1354)[None, :]
    paths = []
    for g in range(count):
        lat = np.clip(70.0 * np.sin(np.radians(0.4 * line + 50.0 * g)) + 8.0 * across**2,
                      -89.9, 89.9).astype(np.float32)
        lon = ((-150.0 + 55.0 * g + 20.0 * across + 0.02 * line + 180.0) % 360.0 - 180.0)
        times = np.datetime64("2024-03-15T01:00") + np.timedelta64(50 * g, "m") + \
            (np.arange(406) * 1477).astype("timedelta64[ms]")
        path = where / f"granule_{g}.npz"
        np.savez(path, lat=lat, lon=lon.astype(np.float32), time=times)
        paths.append(path)
    return paths


def write_beside(granule, results):
    """Runs on the worker: the results go to a file next to the granule, and
    only its name comes back."""
    out = pathlib.Path(granule.geolocation).with_suffix(".anc.npz")
    np.savez(out, **{f"{p}_{part}": getattr(r, part) for p, r in results.items()
                     for part in ("value", "diff", "flag")})
    return str(out), {p: float(r.value.mean()) for p, r in results.items()}


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: scale_out.py ANCILLARY_DIR GRANULE_DIR")
    anc, where = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    met = [str(anc / f"met_2024-03-15T{h:02d}.hdf") for h in (0, 6, 12)]
    granules = [metoz.dask.Granule(files=met, geolocation=str(p), name=p.stem)
                for p in make_granules(where)]

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        done = metoz.dask.sample_granules(client, granules, PARAMS,
                                          context=metoz.Context(threads=1), finish=write_beside)
    for granule, (path, means) in zip(granules, done):
        print(granule.name, "->", path, " ".join(f"{p}={m:.2f}" for p, m in means.items()))


if __name__ == "__main__":
    main()
