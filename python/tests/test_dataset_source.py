"""xarray Datasets as sources beside files: a Zarr store in the layout of the
analysis-ready reanalyses (one chunk per time step, ERA5's names in the
store), opened lazily, reads only the chunks of the two steps that bracket
the request's instant, and answers with the bits of the same values read
from a netCDF file."""

import os
import tempfile
import unittest
from collections.abc import MutableMapping

import numpy as np

import metoz
import metoz.dask
from test_context import needs_context

try:
    import xarray as xr
    import zarr
except ImportError:  # pragma: no cover - installed by scripts/install-deps.sh
    xr = None

LAT = np.arange(90.0, -90.1, -2.5)
LON = np.arange(0.0, 360.0, 2.5)
TIMES = np.datetime64("2024-03-15T00", "ns") + np.arange(24) * np.timedelta64(1, "h")


def fields():
    t, y, x = np.meshgrid(np.arange(TIMES.size), np.radians(LAT), np.radians(LON), indexing="ij")
    msl = 101000.0 + 1500.0 * np.sin(2 * y + 0.1 * t) * np.cos(3 * x) + 10.0 * t
    u10 = 12.0 * np.cos(y + 0.05 * t) * np.sin(2 * x)
    return msl.astype("f4"), u10.astype("f4")


def reanalysis(standard_names):
    msl, u10 = fields()
    attrs = {"msl": {"units": "Pa"}, "u10": {"units": "m s**-1"}}
    if standard_names:
        attrs["msl"]["standard_name"] = "air_pressure_at_mean_sea_level"
        attrs["u10"]["standard_name"] = "eastward_wind"
    names = ({"msl": "msl", "u10": "u10"} if standard_names else
             {"msl": "mean_sea_level_pressure", "u10": "10m_u_component_of_wind"})
    dims = ("time", "latitude", "longitude")
    return xr.Dataset(
        {names["msl"]: (dims, msl, attrs["msl"]), names["u10"]: (dims, u10, attrs["u10"])},
        coords={"time": TIMES,
                "latitude": ("latitude", LAT, {"units": "degrees_north"}),
                "longitude": ("longitude", LON, {"units": "degrees_east"})})


class CountingStore(MutableMapping):
    """A Zarr store that records the keys read from it."""

    def __init__(self, inner):
        self.inner, self.read = inner, []

    def __getitem__(self, key):
        self.read.append(key)
        return self.inner[key]

    def __setitem__(self, key, value):
        self.inner[key] = value

    def __delitem__(self, key):
        del self.inner[key]

    def __iter__(self):
        return iter(self.inner)

    def __len__(self):
        return len(self.inner)


def bits(sample):
    return (sample.value.view(np.uint32), sample.diff.view(np.uint32), sample.flag)


@needs_context
@unittest.skipIf(xr is None, "zarr and xarray are not installed")
class DatasetSourceTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        rng = np.random.default_rng(3)
        self.lat = rng.uniform(-89.0, 89.0, 5000).astype("f4")
        self.lon = rng.uniform(-180.0, 180.0, 5000).astype("f4")
        self.when = np.datetime64("2024-03-15T03:30")

    def zarr_store(self):
        path = os.path.join(self.dir.name, "arco.zarr")
        data = reanalysis(standard_names=False)
        encoding = {v: {"chunks": (1, LAT.size, LON.size)} for v in data.data_vars}
        data.to_zarr(path, consolidated=True, encoding=encoding)
        store = CountingStore(zarr.DirectoryStore(path))
        return store, xr.open_zarr(store, consolidated=True)

    def netcdf(self, standard_names=True):
        path = os.path.join(self.dir.name, "same.nc")
        reanalysis(standard_names).to_netcdf(path, format="NETCDF4_CLASSIC",
                                             encoding={"time": {"units": "hours since 2024-01-01"}})
        return path

    def test_lazy_store_reads_only_the_bracketing_chunks_with_the_bits_of_a_file(self):
        store, ds = self.zarr_store()
        store.read.clear()
        ctx = metoz.Context(threads=2)
        got = ctx.sample(self.lat, self.lon, self.when, ds, ["press", "z_wind"])
        chunks = sorted(k for k in store.read if "/" in k and not k.split("/")[-1].startswith("."))
        data_chunks = [k for k in chunks if not k.split("/")[0] in ("time", "latitude",
                                                                      "longitude")]
        self.assertEqual(data_chunks, ["10m_u_component_of_wind/3.0.0",
                                       "10m_u_component_of_wind/4.0.0",
                                       "mean_sea_level_pressure/3.0.0",
                                       "mean_sea_level_pressure/4.0.0"])
        from_file = ctx.sample(self.lat, self.lon, self.when, self.netcdf(), ["press", "z_wind"])
        for name in ("press", "z_wind"):
            for a, b in zip(bits(got[name]), bits(from_file[name])):
                np.testing.assert_array_equal(a, b, err_msg=name)
        # Resident now: a second request reads no chunk.
        store.read.clear()
        ctx.sample(self.lat, self.lon, self.when, ds, "press")
        self.assertEqual([k for k in store.read if k.startswith("mean_sea_level_pressure/")
                          and not k.split("/")[-1].startswith(".")], [])

    def test_datasets_beside_paths_names_and_granules(self):
        path = self.netcdf()
        from_file = metoz.Context().sample(self.lat, self.lon, self.when, path,
                                           ["press", "z_wind"])
        # Pressure from a Dataset by standard name, the wind from the file.
        only_press = reanalysis(standard_names=True)[["msl"]]
        mixed = metoz.Context().sample(self.lat, self.lon, self.when, [only_press, path],
                                       ["press", "z_wind"])
        for name in ("press", "z_wind"):
            for a, b in zip(bits(mixed[name]), bits(from_file[name])):
                np.testing.assert_array_equal(a, b, err_msg=name)
        # A variable named explicitly, in another unit the library converts.
        hpa = reanalysis(standard_names=False)
        hpa["p"] = hpa["mean_sea_level_pressure"] / 100.0
        hpa["p"].attrs["units"] = "hPa"
        named = metoz.Context().sample(self.lat, self.lon, self.when, hpa, "press",
                                       variables={"press": "p"})["press"]
        np.testing.assert_allclose(named.value, from_file["press"].value, rtol=1e-6)
        # A Dataset that holds none of the parameters.
        with self.assertRaises(metoz.FormatError):
            metoz.Context().sample(self.lat, self.lon, self.when, only_press, "ozone")
        with self.assertRaises(metoz.FormatError) as unit:
            bad = only_press.copy()
            bad["msl"].attrs["units"] = "furlongs"
            metoz.Context().sample(self.lat, self.lon, self.when, bad, "press")
        self.assertIn("furlongs", str(unit.exception))
        # metoz.dask hands the Dataset to the context as it does paths.
        granule = metoz.dask.Granule(files=[only_press], time=self.when, lat=self.lat,
                                     lon=self.lon, name="g1")
        result = metoz.dask.sample_granule(granule, "press")
        for a, b in zip(bits(result["press"]), bits(from_file["press"])):
            np.testing.assert_array_equal(a, b)


if __name__ == "__main__":
    unittest.main()
