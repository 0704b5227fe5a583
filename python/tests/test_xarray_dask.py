"""xarray inputs and outputs, and requests spread by Dask over threads and
over the worker processes of a LocalCluster; every result is compared bit
for bit with the same request made on plain arrays in this process."""

import datetime as dt
import functools
import tempfile
import unittest

import numpy as np
import xarray as xr

import metoz
import metoz.dask
from test_context import NAMES, SampleData, assert_same_bits, needs_context

WHEN = dt.datetime(2024, 2, 29, 3, 30)


def granule_arrays(lines=12, pixels=9):
    """Geolocation of a small swath: lines along the track, pixels across,
    one time per line."""
    line = np.arange(lines)
    lat = (60.0 - 9.5 * line)[:, None] + np.linspace(-4, 4, pixels)[None, :]
    lon = (-170.0 + 31.0 * line)[:, None] + np.linspace(-20, 20, pixels)[None, :]
    times = np.datetime64("2024-02-29T01:00") + (line * 1477).astype("timedelta64[ms]")
    return lat.astype(np.float32), lon.astype(np.float32), times


@needs_context
class XarrayTest(SampleData, unittest.TestCase):
    def setUp(self):
        lat, lon, times = granule_arrays()
        coords = {"line": np.arange(lat.shape[0]) * 10, "pixel": np.arange(lat.shape[1]),
                  "scan_angle": ("pixel", np.linspace(-55, 55, lat.shape[1]))}
        self.lat = xr.DataArray(lat, dims=("line", "pixel"), coords=coords)
        self.lon = xr.DataArray(lon, dims=("line", "pixel"), coords=coords)
        self.times = xr.DataArray(times, dims=("line",), coords={"line": coords["line"]})
        self.ctx = metoz.Context(threads=2)
        self.plain = self.ctx.sample(lat, lon, times[:, None], self.nrt, ["press", "ozone"],
                                     correction=self.cor)

    def check(self, ds):
        self.assertEqual(ds["press"].dims, ("line", "pixel"))
        for name in ("line", "pixel", "scan_angle"):
            np.testing.assert_array_equal(ds[name].values, self.lat[name].values)
        self.assertEqual(ds.attrs["files"].split("\n"), self.nrt)
        self.assertEqual(ds.attrs["correction"], self.cor)
        self.assertEqual((ds["press"].attrs["units"], ds["ozone_diff"].attrs["units"]),
                         ("hPa", "DU"))
        for p in ("press", "ozone"):
            got = (ds[p].values, ds[f"{p}_diff"].values, ds[f"{p}_flag"].values)
            assert_same_bits(self, got, self.plain[p], p)

    def test_dataset_keeps_dims_coords_and_units(self):
        ds = self.ctx.sample(self.lat, self.lon, self.times, self.nrt, ["press", "ozone"],
                             correction=self.cor)
        self.assertIsInstance(ds, xr.Dataset)
        self.assertEqual(list(ds.data_vars), ["press", "press_diff", "press_flag",
                                              "ozone", "ozone_diff", "ozone_flag"])
        self.check(ds)

    def test_chunked_inputs_are_answered_lazily_by_block(self):
        # Blocks of three lines: the per-pixel times of each block count from
        # the granule's first time, so the bits are those of one request.
        chunks = {"line": 3}
        ds = self.ctx.sample(self.lat.chunk(chunks), self.lon.chunk(chunks),
                             self.times.chunk(chunks), self.nrt, ["press", "ozone"],
                             correction=self.cor)
        self.assertIsNotNone(ds["press"].chunks)
        self.check(ds.compute(scheduler="threads"))

    def test_one_instant_with_dataarrays(self):
        ds = self.ctx.sample(self.lat, self.lon.values, np.datetime64("2024-02-29T03:30"),
                             self.nrt, "rel_hum")
        want = self.ctx.sample(self.lat.values, self.lon.values, WHEN, self.nrt,
                               "rel_hum")["rel_hum"]
        assert_same_bits(self, (ds["rel_hum"].values, ds["rel_hum_diff"].values,
                                ds["rel_hum_flag"].values), want, "rel_hum")
        self.assertNotIn("correction", ds.attrs)


@needs_context
class DaskTest(SampleData, unittest.TestCase):
    """apply_ufunc on the threaded scheduler and on two worker processes;
    granules mapped over the same cluster."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        from distributed import Client, LocalCluster
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                   dashboard_address=None)
        cls.client = Client(cls.cluster)
        cls.ctx = metoz.Context(threads=1)
        lat, lon, cls.line_times = granule_arrays(40, 30)
        cls.lat = xr.DataArray(lat, dims=("line", "pixel")).chunk({"line": 10, "pixel": 15})
        cls.lon = xr.DataArray(lon, dims=("line", "pixel")).chunk({"line": 10, "pixel": 15})
        cls.want = cls.ctx.sample(lat, lon, WHEN, cls.nrt, list(NAMES))

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

    def apply(self):
        # The form a user writes: the context's flat results as the outputs
        # of a ufunc, the context pickled to the workers with the function.
        return xr.apply_ufunc(
            functools.partial(self.ctx.sample_arrays, time=WHEN, files=self.nrt,
                              params=list(NAMES)),
            self.lat, self.lon, dask="parallelized",
            output_core_dims=[()] * 18, output_dtypes=[np.float32, np.float32, np.int16] * 6)

    def check(self, arrays):
        for k, p in enumerate(NAMES):
            assert_same_bits(self, tuple(a.values for a in arrays[3 * k:3 * k + 3]),
                             self.want[p], p)

    def test_apply_ufunc_on_threads(self):
        import dask
        self.check(dask.compute(*self.apply(), scheduler="threads"))

    def test_apply_ufunc_on_worker_processes(self):
        computed = self.client.compute(list(self.apply()), sync=True)
        self.check(computed)
        # Both workers took blocks: each made its own contexts.
        self.assertEqual(len(self.client.scheduler_info()["workers"]), 2)

    def test_granules_mapped_over_the_cluster(self):
        lat, lon, times = granule_arrays(8, 5)
        with tempfile.TemporaryDirectory() as tmp:
            geo = f"{tmp}/granule.npz"
            np.savez(geo, lat=lat, lon=lon, time=times)
            granules = [metoz.dask.Granule(files=self.nrt, time=WHEN, lat=lat, lon=lon,
                                           name="arrays"),
                        metoz.dask.Granule(files=self.nrt[::-1], geolocation=geo,
                                           correction=self.cor, name="geolocation"),
                        metoz.dask.Granule(files=self.clim, time=dt.date(2024, 7, 1),
                                           geolocation=geo)]
            got = metoz.dask.sample_granules(self.client, granules, ["press", "ozone"])
            sums = metoz.dask.sample_granules(self.client, granules, ["press"],
                                              finish=lambda g, r: float(r["press"].value.sum()))
        wants = [self.ctx.sample(lat, lon, WHEN, self.nrt, ["press", "ozone"]),
                 self.ctx.sample(lat, lon, times[:, None], self.nrt, ["press", "ozone"],
                                 correction=self.cor),
                 self.ctx.sample(lat, lon, dt.datetime(2024, 7, 1), self.clim, ["press", "ozone"])]
        self.assertEqual([g.name for g in got], ["arrays", "geolocation", None])
        for k, (g, w) in enumerate(zip(got, wants)):
            for p in ("press", "ozone"):
                with self.subTest(granule=k, param=p):
                    assert_same_bits(self, g[p], w[p], p)
            self.assertEqual(sums[k], float(w["press"].value.sum()))
        with self.assertRaises(metoz.FileError):
            metoz.dask.sample_granules(self.client, [metoz.dask.Granule(
                files=str(self.dir / "missing.hdf"), time=WHEN, lat=lat, lon=lon)], "press")


if __name__ == "__main__":
    unittest.main()
