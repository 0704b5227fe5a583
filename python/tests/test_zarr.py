"""A Zarr store in the layout of the published analysis-ready reanalyses
(one chunk per time step, consolidated metadata, ERA5's long names), written
with zarr/xarray and read through metoz.Context."""

import os
import tempfile
import unittest

import numpy as np

import metoz
from test_context import LIB, needs_context

try:
    import xarray as xr
    import zarr  # noqa: F401  (the writer xarray uses)
except ImportError:  # pragma: no cover - installed by scripts/install-deps.sh
    xr = None

LAT = np.array([90.0, 45.0, 0.0, -45.0, -90.0])
LON = np.arange(0.0, 360.0, 90.0)
TIMES = np.array(["2024-03-15T00", "2024-03-15T06"], dtype="datetime64[ns]")


def pressure_pa():
    t, r, c = np.meshgrid(np.arange(2), np.arange(LAT.size), np.arange(LON.size), indexing="ij")
    return (100000.0 + 600.0 * t + 40.0 * r + 7.0 * c).astype("f4")


def write_store(path, compressed):
    data = xr.Dataset(
        {"mean_sea_level_pressure": (("time", "latitude", "longitude"), pressure_pa(),
                                     {"units": "Pa", "long_name": "Mean sea level pressure"})},
        coords={"time": TIMES,
                "latitude": ("latitude", LAT, {"units": "degrees_north"}),
                "longitude": ("longitude", LON, {"units": "degrees_east"})})
    encoding = {"mean_sea_level_pressure": {"chunks": (1, LAT.size, LON.size)}}
    if not compressed:
        for name in ("mean_sea_level_pressure", "time", "latitude", "longitude"):
            encoding.setdefault(name, {})["compressor"] = None
    data.to_zarr(path, consolidated=True, encoding=encoding)


@needs_context
@unittest.skipIf(xr is None, "zarr and xarray are not installed")
class ZarrStoreTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_store_read_between_its_two_steps(self):
        store = os.path.join(self.dir.name, "era5.zarr")
        write_store(store, compressed=False)
        self.assertTrue(os.path.isfile(os.path.join(store, ".zmetadata")))
        # Grid points, at 03:00: halfway between the steps.
        rows, cols = np.array([0, 1, 2, 4]), np.array([0, 1, 3, 2])
        stored = pressure_pa().astype(np.float64) / 100.0
        want = (stored[0, rows, cols] + stored[1, rows, cols]) / 2
        for files in ([store], ["file://" + store + "#mode=zarr"]):
            got = metoz.Context().sample(LAT[rows], LON[cols], np.datetime64("2024-03-15T03:00"),
                                         files, "press")["press"]
            np.testing.assert_allclose(got.value, want, rtol=1e-6)
            np.testing.assert_allclose(got.diff, np.abs(stored[1, rows, cols] -
                                                        stored[0, rows, cols]), rtol=1e-5)
            np.testing.assert_array_equal(got.flag, 0)

    def test_compressed_chunks_refused_by_name(self):
        store = os.path.join(self.dir.name, "blosc.zarr")
        write_store(store, compressed=True)
        with self.assertRaises(metoz.FormatError) as refused:
            metoz.Context().sample([0.0], [0.0], np.datetime64("2024-03-15T03:00"), [store],
                                   "press")
        self.assertIn("has its chunks encoded (compressor \"blosc\")", str(refused.exception))


if __name__ == "__main__":
    unittest.main()
