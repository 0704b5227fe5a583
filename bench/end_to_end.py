#!/usr/bin/python3
"""Whole processes, end to end from nothing resident: six parameters of a
granule (2030 x 1354 pixels, near-real-time) by our library, by NumPy with
pyhdf reading the same files, and by CDO's remapbil on the same points.
The three are started in turn, round after round; the medians of their wall
times are compared.

    /usr/bin/python3 bench/end_to_end.py --scene DIR --data PEERDIR \\
        --granule build-bench/bench/metoz_granule --work DIR

  ours     `metoz_granule --scene-dir=DIR`: one request per scan line and
           parameter, as a processing program makes them (it also computes
           the scan lines' geolocation, which the others read from a file);
  numpy    a Python process that reads the two bracketing analyses of each
           parameter with pyhdf (the two daily maps for ozone), then
           interpolates all pixels bilinearly, chunk by chunk, and blends the
           two times with each scan line's weights;
  cdo      `cdo -P 1 remapbil` once per parameter on a netCDF copy of the two
           bracketing fields, onto the granule's points.  CDO does not read
           these HDF4 files (Debian's netCDF library is built without HDF4),
           so the copies are made first, once, and the time of making them is
           given beside CDO's.

No QC is applied by the peers; the values of the same arithmetic are checked
against ours by bench/peers.py.
"""
import argparse
import os
import subprocess
import sys
import time

import numpy as np

PARAMETERS = ["z_wind", "m_wind", "press", "p_water", "ozone", "rel_hum"]
LINE_SECONDS = 0.1477
GRANULE_START_MS = 3 * 3600 * 1000


def bracketing_files(scene, parm):
    """The two files of a parameter that the granule lies between, and their
    times in ms of the day (day 75)."""
    if parm == "ozone":
        return (os.path.join(scene, "ozone_OMI_2024074.hdf"),
                os.path.join(scene, "ozone_OMI_2024075.hdf")), (-12 * 3600000, 12 * 3600000)
    return (os.path.join(scene, "met_2024075_00.hdf"),
            os.path.join(scene, "met_2024075_06.hdf")), (0, 6 * 3600000)


def read_grid(path, parm):
    """A field and its axes, with pyhdf."""
    from pyhdf.SD import SD, SDC
    sd = SD(path, SDC.READ)
    a = sd.attributes()
    f = sd.select(parm).get().astype(np.float32)
    nlat, nlon = f.shape
    lat_north = np.float32(a["SW Point Latitude"] + (nlat - 1) * a["Latitude Step"])
    sd.end()
    return f, lat_north, np.float32(a["Latitude Step"]), np.float32(a["SW Point Longitude"]), \
        np.float32(a["Longitude Step"])


def line_weights(times, nlines, npix):
    t = GRANULE_START_MS + np.round(np.arange(nlines) * LINE_SECONDS * 1000.0)
    w1 = (times[1] - t) / (times[1] - times[0])
    return np.repeat(w1, npix).astype(np.float32)


def numpy_job(scene, data, chunk=65536):
    """The NumPy process: reads, interpolates and blends the six parameters."""
    lat = np.fromfile(os.path.join(data, "granule_lat.f32"), np.float32)
    lon = np.fromfile(os.path.join(data, "granule_lon.f32"), np.float32)
    npix = 1354
    nlines = lat.size // npix
    for parm in PARAMETERS:
        files, times = bracketing_files(scene, parm)
        f1, lat_north, dlat, lon_west, dlon = read_grid(files[0], parm)
        f2 = read_grid(files[1], parm)[0]
        nlat, nlon = f1.shape
        both = np.stack([f1, f2], axis=-1).reshape(nlat * nlon, 2)
        w1 = line_weights(times, nlines, npix)
        out = np.empty(lat.size, np.float32)
        for s in range(0, lat.size, chunk):
            y = (lat_north - lat[s:s + chunk]) / dlat
            x = np.mod((lon[s:s + chunk] - lon_west) / dlon, nlon)
            j = np.clip(y.astype(np.int32), 0, nlat - 2)
            i = x.astype(np.int32)
            i1 = np.where(i + 1 == nlon, 0, i + 1)
            fy = (y - j)[:, None]
            fx = (x - i)[:, None]
            a, b = both[j * nlon + i], both[j * nlon + i1]
            c, e = both[(j + 1) * nlon + i], both[(j + 1) * nlon + i1]
            top = a + fx * (b - a)
            v = top + fy * ((c + fx * (e - c)) - top)
            w = w1[s:s + chunk]
            out[s:s + chunk] = v[:, 0] * w + v[:, 1] * (1 - w)
        np.save(os.devnull, out)


def write_cdo_inputs(scene, data, work):
    """netCDF copies of the bracketing fields and the granule's points."""
    from scipy.io import netcdf_file
    lat = np.fromfile(os.path.join(data, "granule_lat.f32"), np.float32)
    lon = np.fromfile(os.path.join(data, "granule_lon.f32"), np.float32)
    with netcdf_file(os.path.join(work, "points.nc"), "w") as f:
        f.createDimension("ncells", lat.size)
        for name, values, units in (("lat", lat, "degrees_north"), ("lon", lon, "degrees_east")):
            v = f.createVariable(name, "f4", ("ncells",))
            v[:] = values
            v.units = units
        v = f.createVariable("points", "f4", ("ncells",))
        v[:] = 0
        v.coordinates = "lon lat"
    for parm in PARAMETERS:
        files, times = bracketing_files(scene, parm)
        f1, lat_north, dlat, lon_west, dlon = read_grid(files[0], parm)
        f2 = read_grid(files[1], parm)[0]
        nlat, nlon = f1.shape
        with netcdf_file(os.path.join(work, parm + ".nc"), "w") as g:
            g.createDimension("time", 2)
            g.createDimension("lat", nlat)
            g.createDimension("lon", nlon)
            t = g.createVariable("time", "f8", ("time",))
            t.units = "hours since 2024-03-15 00:00:00"
            t[:] = np.array(times) / 3600000.0
            v = g.createVariable("lat", "f4", ("lat",))
            v[:] = lat_north - dlat * np.arange(nlat, dtype=np.float32)
            v.units = "degrees_north"
            v = g.createVariable("lon", "f4", ("lon",))
            v[:] = lon_west + dlon * np.arange(nlon, dtype=np.float32)
            v.units = "degrees_east"
            p = g.createVariable(parm, "f4", ("time", "lat", "lon"))
            p[0] = f1
            p[1] = f2


def wall(cmd, env=None):
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, env=env)
    return time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--scene", required=True)
    ap.add_argument("--data", required=True, help="what metoz_bench --peer-data wrote")
    ap.add_argument("--granule", required=True, help="the metoz_granule program")
    ap.add_argument("--work", required=True, help="a folder for CDO's inputs and outputs")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--numpy-job", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.numpy_job:
        numpy_job(args.scene, args.data)
        return

    os.makedirs(args.work, exist_ok=True)
    t0 = time.perf_counter()
    write_cdo_inputs(args.scene, args.data, args.work)
    convert = time.perf_counter() - t0
    one_thread = dict(os.environ, OMP_NUM_THREADS="1")
    points = os.path.join(args.work, "points.nc")

    def cdo():
        t = 0.0
        for parm in PARAMETERS:
            t += wall(["cdo", "-s", "-O", "-P", "1", "remapbil," + points,
                       os.path.join(args.work, parm + ".nc"),
                       os.path.join(args.work, parm + "_points.nc")], one_thread)
        return t

    jobs = {
        "ours": lambda: wall([args.granule, "--scene-dir=" + args.scene]),
        "numpy": lambda: wall([sys.executable, os.path.abspath(__file__), "--numpy-job",
                               "--scene", args.scene, "--data", args.data, "--granule", "-",
                               "--work", "-"], one_thread),
        "cdo": cdo,
    }
    times = {k: [] for k in jobs}
    for r in range(args.rounds + 1):  # round 0 brings the files into the page cache
        for name, job in jobs.items():
            t = job()
            if r > 0:
                times[name].append(t)
    med = {k: float(np.median(v)) for k, v in times.items()}
    print("\n== end to end: six parameters of a granule, whole processes, from nothing "
          "resident ==")
    print("%-48s %10s %10s" % ("", "seconds", "x ours"))
    rows = [("metoz (metoz_granule)", "ours"), ("NumPy + pyhdf (one Python process)", "numpy"),
            ("CDO remapbil (six processes, -P 1)", "cdo")]
    for label, k in rows:
        print("%-48s %10.3f %10.2f" % (label, med[k], med[k] / med["ours"]))
    print("(medians of %d rounds, the three taken in turn; CDO's netCDF copies of the HDF4 "
          "fields and the points took %.2f s more, once, not counted above)" %
          (args.rounds, convert))


if __name__ == "__main__":
    main()
