"""Tests of metoz.Context, its xarray and Dask forms, errors and logging.

Requests run on the sample data set of metoz_bindings_sample
($METOZ_SAMPLE_DIR) and are compared bit for bit with the C interface: with
the results of get_ancillary that expected.txt holds, and with metoz_sample
called directly through ctypes on the same flat arrays.
"""

import ctypes
import datetime as dt
import logging
import os
import pathlib
import pickle
import threading
import unittest

import numpy as np

import metoz
from metoz import _ffi
from test_metoz import instant, read_expected

NAMES = ("z_wind", "m_wind", "press", "p_water", "ozone", "rel_hum")


def context_interface():
    """The context routines of the library under test, or None when neither
    the library nor the source tree has the interface yet."""
    try:
        return _ffi.context_library()
    except _ffi.ContextInterfaceMissing:
        header = pathlib.Path(__file__).resolve().parents[2] / "include" / "metoz_context.h"
        if header.exists():
            raise
        return None


LIB = context_interface()
needs_context = unittest.skipIf(LIB is None, "the library has no context interface yet")


def sample_dir():
    sample = os.environ.get("METOZ_SAMPLE_DIR")
    if not sample:
        raise RuntimeError("METOZ_SAMPLE_DIR must name a data set written by metoz_bindings_sample")
    return pathlib.Path(sample)


def c_sample(codes, year, day, msec, files, lat, lon, offsets=None, correction=None):
    """metoz_sample called directly, on a context of its own."""
    lat = np.ascontiguousarray(lat, np.float32).reshape(-1)
    lon = np.ascontiguousarray(lon, np.float32).reshape(-1)
    n = lat.size
    ctx = LIB.context_new(None)
    try:
        outs = (_ffi.Output * len(codes))()
        results = []
        for out in outs:
            v, d, f = np.empty(n, np.float32), np.empty(n, np.float32), np.empty(n, np.int16)
            out.value, out.diff, out.flag = v.ctypes.data, d.ctypes.data, f.ctypes.data
            results.append((v, d, f))
        if offsets is not None:
            offsets = np.ascontiguousarray(offsets, np.float64).reshape(-1)
        code_array = (ctypes.c_int32 * len(codes))(*codes)
        file_array = (ctypes.c_char_p * len(files))(*[os.fsencode(f) for f in files])
        req = _ffi.Request(
            params=ctypes.addressof(code_array), nparams=len(codes),
            year=year, day=day, msec=msec,
            time_offset=None if offsets is None else offsets.ctypes.data,
            files=ctypes.addressof(file_array), nfiles=len(files),
            correction=None if correction is None else os.fsencode(correction),
            lat=lat.ctypes.data, lon=lon.ctypes.data, npix=n)
        status = LIB.sample(ctx, ctypes.byref(req), outs)
        if status != 0:
            raise AssertionError(f"metoz_sample failed: {LIB.context_message(ctx)!r}")
        return results
    finally:
        LIB.context_free(ctx)


def assert_same_bits(test, got, want, what):
    for name, g, w in zip(("value", "diff", "flag"), got, want):
        test.assertEqual(g.dtype, w.dtype, f"{what}: {name} dtype")
        np.testing.assert_array_equal(g.reshape(-1).view(np.uint8), w.reshape(-1).view(np.uint8),
                                      err_msg=f"{what}: {name}")


class SampleData:
    @classmethod
    def setUpClass(cls):
        cls.dir = sample_dir()
        cls.nrt = [str(cls.dir / f"nrt_{k}.hdf") for k in range(3)]
        cls.clim = str(cls.dir / "climatology.hdf")
        cls.cor = str(cls.dir / "ozone_correction.nc")
        # 7 x 11 pixels over the globe, off the grid nodes, with the poles'
        # rows and the date line.
        cls.lat = np.linspace(-90, 90, 7, dtype=np.float32)[:, None] * np.float32(0.999)
        cls.lon = np.linspace(-180, 180, 11, dtype=np.float32)[None, :] + np.float32(0.3)
        cls.lat2, cls.lon2 = np.broadcast_arrays(cls.lat, cls.lon)


@needs_context
class BitsTest(SampleData, unittest.TestCase):
    """The package's requests against the C interface's."""

    def test_requests_of_get_ancillary(self):
        # Every request of expected.txt through a Context gives the C bits of
        # get_ancillary; the three files come in another order on purpose.
        lat, lon, requests = read_expected(self.dir / "expected.txt")
        ctx = metoz.Context()
        for req in requests:
            files = self.clim if req["nfiles"] == 1 else self.nrt[::-1]
            name = NAMES[req["parm"]]
            with self.subTest(req["name"]):
                got = ctx.sample(lat, lon, instant(req), files, name,
                                 correction=self.cor if req["cor"] else None)[name]
                np.testing.assert_array_equal(got.value.view(np.int32), req["value_bits"])
                np.testing.assert_array_equal(got.diff.view(np.int32), req["diff_bits"])
                np.testing.assert_array_equal(got.flag, req["flag"])

    def test_shapes_times_and_parameters(self):
        when = dt.datetime(2024, 2, 29, 3, 25, 7, 250000)
        ymd = (2024, 60, ((3 * 60 + 25) * 60 + 7) * 1000 + 250)
        # Per-pixel times: one scan line per row of the granule, 1.4771 s
        # apart, the first 02:00 plus half a millisecond (the instant keeps
        # whole milliseconds, the offsets the rest).
        rows = np.datetime64("2024-02-29T02:00:00.000500") + \
            (np.arange(7) * 1477100).astype("timedelta64[us]")
        row_times = np.broadcast_to(rows[:, None], (7, 11))
        start = dt.datetime(2024, 2, 29, 2)
        row_seconds = np.array([(r.astype(dt.datetime) - start).total_seconds() for r in rows])
        row_offsets = row_seconds[:, None] * np.ones((1, 11))
        # Times a column (each pixel of a row its own), and a block of two
        # pixels a place whose times vary along the first axis alone.
        columns = rows[0] + (np.arange(11) * 1000).astype("timedelta64[ms]")
        column_offsets = np.ones((7, 1)) * np.array(
            [(c.astype(dt.datetime) - start).total_seconds() for c in columns])
        lat3, lon3 = (np.repeat(a[:, :, None], 2, axis=2) for a in (self.lat2, self.lon2))
        cases = [
            # name, lat, lon, time, params, C instant, C offsets, shape
            ("scalar", self.lat2[3, 4], self.lon2[3, 4], when, ["press"], ymd, None, ()),
            ("1-D", self.lat2[2], self.lon2[2], np.datetime64("2024-02-29T03:25:07.250"),
             ["z_wind"], ymd, None, (11,)),
            ("1-D strided (a column)", self.lat2[:, 3], self.lon2[:, 3], when, ["press"], ymd,
             None, (7,)),
            ("2-D broadcast column x row", self.lat, self.lon, when, ["m_wind"], ymd, None, (7, 11)),
            ("3-D", self.lat2.reshape(7, 11, 1), self.lon2.reshape(7, 11, 1), when, ["rel_hum"],
             ymd, None, (7, 11, 1)),
            ("per-pixel times", self.lat2, self.lon2, row_times, ["press"],
             (2024, 60, 7200000), row_offsets, (7, 11)),
            ("per-pixel times broadcast from rows", self.lat, self.lon, rows[:, None], ["p_water"],
             (2024, 60, 7200000), row_offsets, (7, 11)),
            ("times a column", self.lat2, self.lon2, columns, ["press"], (2024, 60, 7200000),
             column_offsets, (7, 11)),
            ("times a row of a 3-D block", lat3, lon3, rows[:, None, None], ["press", "ozone"],
             (2024, 60, 7200000), np.repeat(row_seconds, 22), (7, 11, 2)),
            ("six parameters", self.lat2, self.lon2, when, list(NAMES), ymd, None, (7, 11)),
            ("no pixels", np.zeros(0), np.zeros(0), when, ["press", "ozone"], ymd, None, (0,)),
        ]
        ctx = metoz.Context(threads=2)
        for name, lat, lon, time, params, (y, d, ms), offsets, shape in cases:
            with self.subTest(name):
                got = ctx.sample(lat, lon, time, self.nrt, params)
                self.assertEqual(list(got), params)
                flat_lat, flat_lon = (np.broadcast_to(a, shape).reshape(-1) for a in (lat, lon))
                want = c_sample([NAMES.index(p) for p in params], y, d, ms, self.nrt,
                                flat_lat, flat_lon, offsets)
                for p, w in zip(params, want):
                    self.assertEqual(got[p].value.shape, shape)
                    assert_same_bits(self, got[p], w, f"{name} {p}")

    def test_per_pixel_times_cover_the_day_and_beyond(self):
        # Times before and after the analyses' day start from the earliest.
        times = np.array(["2024-02-29T11:59:59.999", "2024-02-29T00:00", "2024-02-29T06:00:00.001"],
                         "datetime64[ms]")
        got = metoz.Context().sample(self.lat2[0, :3], self.lon2[0, :3], times, self.nrt, "ozone",
                                     correction=self.cor)["ozone"]
        want = c_sample([4], 2024, 60, 0, self.nrt, self.lat2[0, :3], self.lon2[0, :3],
                        [43199.999, 0.0, 21600.001], correction=self.cor)[0]
        assert_same_bits(self, got, want, "ozone")

    def test_masked_positions_are_impossible_ones(self):
        # A masked latitude or longitude is no position: flag 1, whatever
        # value lies under the mask; the other pixels as without a mask.
        mask = np.zeros((7, 11), bool)
        mask[2, 3] = mask[5, 0] = True
        when = dt.datetime(2024, 2, 29, 3)
        plain = metoz.Context().sample(self.lat2, self.lon2, when, self.nrt, "press")["press"]
        for name, lat, lon in [
                ("masked latitudes", np.ma.masked_array(self.lat2, mask), self.lon2),
                ("masked longitudes", self.lat2, np.ma.masked_array(self.lon2, mask))]:
            with self.subTest(name):
                got = metoz.Context().sample(lat, lon, when, self.nrt, "press")["press"]
                np.testing.assert_array_equal(got.flag[mask], 1)
                np.testing.assert_array_equal(got.value[~mask], plain.value[~mask])
                np.testing.assert_array_equal(got.flag[~mask], plain.flag[~mask])


@needs_context
class ThreadsTest(SampleData, unittest.TestCase):
    def test_four_threads_equal_one(self):
        jobs = [(self.nrt, ["press", "ozone"], self.cor, dt.datetime(2024, 2, 29, 3)),
                (self.clim, ["rel_hum", "z_wind"], None, dt.datetime(2024, 7, 1)),
                (self.nrt, list(NAMES), None, dt.datetime(2024, 2, 29, 9, 30)),
                (self.clim, ["ozone"], None, dt.datetime(2023, 12, 31, 23))]
        lat = np.repeat(self.lat2.reshape(-1), 400)  # 30800 pixels a request
        lon = np.repeat(self.lon2.reshape(-1), 400)

        def run(ctx, job, rounds):
            files, params, cor, when = job
            return [ctx.sample(lat, lon, when, files, params, correction=cor)
                    for _ in range(rounds)]

        alone = [run(metoz.Context(threads=1), job, 1)[0] for job in jobs]
        shared = metoz.Context(threads=1)
        for label, contexts in [("a context each", [metoz.Context(threads=1) for _ in jobs]),
                                ("one context shared", [shared] * len(jobs))]:
            results = [None] * len(jobs)

            def work(k, contexts=contexts, results=results):
                results[k] = run(contexts[k], jobs[k], 5)

            threads = [threading.Thread(target=work, args=(k,)) for k in range(len(jobs))]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            for k, (want, got) in enumerate(zip(alone, results)):
                for round_ in got:
                    for p in want:
                        with self.subTest(label, job=k, param=p):
                            assert_same_bits(self, round_[p], want[p], p)


@needs_context
class ErrorsAndLogTest(SampleData, unittest.TestCase):
    def test_failures_raise_by_status(self):
        missing = str(self.dir / "missing.hdf")
        when = dt.datetime(2024, 2, 29, 3)
        cases = [
            ("missing file", dict(files=[self.nrt[0], missing, self.nrt[2]]), metoz.FileError, 2,
             missing),
            ("instant after the analyses", dict(time=dt.datetime(2024, 3, 2)), metoz.TimeError, 4,
             ""),
            ("year out of range", dict(time=dt.datetime(1850, 1, 1), files=self.clim),
             metoz.ArgumentError, 1, ""),
            # The correction file among the files holds no parameter.
            ("a parameter no file holds", dict(files=[self.cor]), metoz.FormatError, 3,
             'no file holds press (looked in ' + self.cor),
            ("a missing correction file, no ozone asked",
             dict(correction=str(self.dir / "missing.nc")), metoz.FileError, 2,
             "the ozone correction file: cannot open file " + str(self.dir / "missing.nc")),
        ]
        ctx = metoz.Context()
        for name, change, cls, status, text in cases:
            args = dict(lat=self.lat, lon=self.lon, time=when, files=self.nrt, params="press")
            args.update(change)
            with self.subTest(name):
                with self.assertRaises(cls) as caught:
                    ctx.sample(**args)
                e = caught.exception
                self.assertIsInstance(e, metoz.MetozError)
                self.assertEqual(e.status, status)
                self.assertIn(text, e.message)
                self.assertTrue(e.message)
                self.assertEqual(str(e), e.message)
        # A failure leaves the context able to answer.
        got = ctx.sample(self.lat, self.lon, when, self.nrt, "press")["press"]
        assert_same_bits(self, got, c_sample([2], 2024, 60, 10800000, self.nrt, self.lat2,
                                             self.lon2)[0], "after a failure")

    def test_arguments_refused_before_the_library(self):
        when = dt.datetime(2024, 2, 29, 3)
        cases = [
            ("unknown parameter", dict(params="vorticity")),
            ("a parameter twice", dict(params=["press", 2])),
            ("no parameter", dict(params=[])),
            ("no file", dict(files=[])),
            ("NUL in a name", dict(files="a\0b")),
            ("shapes that do not broadcast", dict(lat=np.zeros(3), lon=np.zeros(2))),
            ("NaT among the times", dict(time=np.array(["2024-02-29T03", "NaT"], "datetime64[s]"),
                                         lat=np.zeros(2), lon=np.zeros(2))),
            ("a time that is not one", dict(time=3.5)),
            # Numbers would be taken as nanoseconds since 1970.
            ("float times", dict(time=np.array([1.7e18, 1.7e18]), lat=np.zeros(2),
                                 lon=np.zeros(2))),
            ("integer times", dict(time=np.array([1709175600, 1709175600]), lat=np.zeros(2),
                                   lon=np.zeros(2))),
        ]
        for name, change in cases:
            args = dict(lat=self.lat, lon=self.lon, time=when, files=self.nrt, params="press")
            args.update(change)
            with self.subTest(name):
                with self.assertRaises(metoz.ArgumentError):
                    metoz.Context().sample(**args)

    def test_exceptions_survive_pickling(self):
        # Dask hands a worker's exception back to the client pickled.
        e = pickle.loads(pickle.dumps(metoz.errors.error_for(2, "openHDF: no such file")))
        self.assertIsInstance(e, metoz.FileError)
        self.assertEqual((e.status, e.message), (2, "openHDF: no such file"))

    def test_library_lines_go_to_logging_from_any_thread(self):
        # A first read of near-real-time ozone with a correction file reports
        # the correction; it comes to "metoz" even from a thread of its own.
        LIB.cache_clear()
        results = []

        def request():
            results.append(metoz.Context().sample(self.lat, self.lon, dt.datetime(2024, 2, 29, 9),
                                                  self.nrt[::-1], "ozone", correction=self.cor))

        with self.assertLogs("metoz", level=logging.INFO) as logs:
            t = threading.Thread(target=request)
            t.start()
            t.join()
        self.assertEqual(len(results), 1)
        self.assertTrue(any("Correcting ozone using file" in line for line in logs.output),
                        logs.output)


@needs_context
class GranuleTest(SampleData, unittest.TestCase):
    def test_the_name_comes_back_with_the_results(self):
        import metoz.dask
        ctx = metoz.Context(threads=1)
        when = dt.datetime(2024, 2, 29, 3, 30)
        want = ctx.sample(self.lat2, self.lon2, when, self.nrt, ["press", "ozone"])
        for name in ("scene-0042", None):
            with self.subTest(name=name):
                got = metoz.dask.sample_granule(
                    metoz.dask.Granule(files=self.nrt, time=when, lat=self.lat2, lon=self.lon2,
                                       name=name), ["press", "ozone"], context=ctx)
                # Pickled as it travels from a worker, the name stays.
                for results in (got, pickle.loads(pickle.dumps(got))):
                    self.assertEqual(results.name, name)
                    self.assertEqual(list(results), ["press", "ozone"])
                    for p in ("press", "ozone"):
                        assert_same_bits(self, results[p], want[p], p)


@needs_context
class NearestWithinTest(SampleData, unittest.TestCase):
    """An instant outside the files' steps: refused, or answered from the
    nearest step when it lies at most nearest_within outside."""

    def test_the_nearest_step_answers_within_the_bound(self):
        last = [self.nrt[2]]  # the analysis at 12:00
        at_last = c_sample([2], 2024, 60, 12 * 3600000, last, self.lat2, self.lon2)[0]
        two_hours_later = dt.datetime(2024, 2, 29, 14)
        a_ms_more = two_hours_later + dt.timedelta(milliseconds=1)
        cases = [
            ("no bound", 0, two_hours_later, False),
            ("the bound, in seconds", 7200, two_hours_later, True),
            ("the bound, as a timedelta", dt.timedelta(hours=2), two_hours_later, True),
            ("the bound, as a timedelta64", np.timedelta64(2, "h"), two_hours_later, True),
            ("a millisecond beyond the bound", 7200, a_ms_more, False),
            ("any distance", float("inf"), dt.datetime(2024, 3, 5), True),
        ]
        for name, bound, when, answered in cases:
            with self.subTest(name):
                ctx = metoz.Context(threads=1, nearest_within=bound)
                if not answered:
                    with self.assertRaises(metoz.TimeError) as caught:
                        ctx.sample(self.lat, self.lon, when, last, "press")
                    self.assertIn("lies outside the periods of the files", caught.exception.message)
                    continue
                got = ctx.sample(self.lat, self.lon, when, last, "press")["press"]
                assert_same_bits(self, got, at_last, name)
                self.assertFalse(got[1].any())

    def test_the_bound_is_kept_and_checked(self):
        ctx = metoz.Context(nearest_within=dt.timedelta(minutes=90))
        self.assertEqual(ctx.nearest_within, 5400.0)
        self.assertIn("nearest_within=5400.0", repr(ctx))
        copy = pickle.loads(pickle.dumps(ctx))
        self.assertEqual(copy.nearest_within, 5400.0)
        self.assertEqual(copy, ctx)
        self.assertNotEqual(ctx, metoz.Context())
        for bad in (-1, float("nan"), "3h", dt.timedelta(seconds=-1)):
            with self.subTest(bad=bad):
                with self.assertRaises(metoz.ArgumentError):
                    metoz.Context(nearest_within=bad)


@needs_context
class PicklingTest(SampleData, unittest.TestCase):
    def test_options_alone_are_pickled(self):
        ctx = metoz.Context(memory=123 << 20, threads=3, variables={"ozone": "tco3"})
        ctx.sample(self.lat, self.lon, dt.datetime(2024, 7, 1), self.clim, "press")
        copy = pickle.loads(pickle.dumps(ctx))
        self.assertEqual((copy.memory, copy.threads, copy.variables),
                         (123 << 20, 3, ((4, "tco3"),)))
        self.assertEqual(copy, ctx)
        self.assertIsNone(getattr(copy._local, "handles", None))
        got = copy.sample(self.lat, self.lon, dt.datetime(2024, 7, 1), self.clim, "press")
        want = ctx.sample(self.lat, self.lon, dt.datetime(2024, 7, 1), self.clim, "press")
        assert_same_bits(self, got["press"], want["press"], "press")


if __name__ == "__main__":
    unittest.main()
