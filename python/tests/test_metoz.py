"""Tests of the metoz Python package.

The request tests need the sample data set written by metoz_bindings_sample,
named by $METOZ_SAMPLE_DIR; its expected.txt holds the results of the C
interface on it.  CTest sets METOZ_SAMPLE_DIR, METOZ_LIBRARY and PYTHONPATH.
"""

import contextlib
import datetime as dt
import logging
import os
import pathlib
import shutil
import tempfile
import unittest

import numpy as np

import metoz
from metoz import _library


def read_expected(path):
    words = pathlib.Path(path).read_text().split()
    pos = 0

    def take(n):
        nonlocal pos
        chunk = words[pos:pos + n]
        pos += n
        return chunk

    assert take(1) == ["pixels"]
    npix = int(take(1)[0])
    lat_lon = np.array(take(2 * npix), dtype=np.int32).reshape(npix, 2).view(np.float32)
    assert take(1) == ["requests"]
    requests = []
    for _ in range(int(take(1)[0])):
        name, *numbers = take(8)
        parm, year, day, eday, msec, nfiles, cor = map(int, numbers)
        results = np.array(take(3 * npix), dtype=np.int32).reshape(npix, 3)
        requests.append(dict(name=name, parm=parm, year=year, day=day, eday=eday, msec=msec,
                             nfiles=nfiles, cor=cor == 1, value_bits=results[:, 0].copy(),
                             diff_bits=results[:, 1].copy(),
                             flag=results[:, 2].astype(np.int16)))
    return lat_lon[:, 0].copy(), lat_lon[:, 1].copy(), requests


def instant(req):
    """The instant of a request as one datetime.  The C request may name it
    by day and eday: a time before noon belongs to eday, and a day of year
    above eday means that eday lies in the next year."""
    year, day = req["year"], req["day"]
    if req["eday"] != day and req["msec"] < 43200000:
        if day > req["eday"]:
            year += 1
        day = req["eday"]
    return dt.datetime(year, 1, 1) + dt.timedelta(days=day - 1, milliseconds=req["msec"])


class ArgumentTest(unittest.TestCase):
    """Argument conversion; no library needed."""

    def test_request_time(self):
        utc_plus_2 = dt.timezone(dt.timedelta(hours=2))
        cases = [
            ("leap day", dt.datetime(2024, 2, 29, 6, 0), (2024, 60, 21600000)),
            ("last millisecond", dt.datetime(2023, 12, 31, 23, 59, 59, 999999), (2023, 365, 86399999)),
            ("last day of a leap year", dt.datetime(2024, 12, 31, 12), (2024, 366, 43200000)),
            ("date is midnight", dt.date(2024, 3, 1), (2024, 61, 0)),
            ("aware is taken in UTC", dt.datetime(2024, 1, 1, 1, 0, tzinfo=utc_plus_2),
             (2023, 365, 82800000)),
        ]
        for name, when, want in cases:
            with self.subTest(name):
                self.assertEqual(metoz.request_time(when), want)
        with self.assertRaises(TypeError):
            metoz.request_time("2024-02-29")

    def test_request_time_of_numpy_datetime64(self):
        cases = [
            ("minutes", np.datetime64("2024-02-29T06:00"), (2024, 60, 21600000)),
            ("a day", np.datetime64("2024-03-01"), (2024, 61, 0)),
            ("nanoseconds cut to milliseconds", np.datetime64("2023-12-31T23:59:59.999999999"),
             (2023, 365, 86399999)),
            ("before 1970, cut down as well", np.datetime64("1969-12-31T23:59:59.9999", "us"),
             (1969, 365, 86399999)),
            ("a 0-d array", np.array("2024-12-31T12", dtype="datetime64[h]"), (2024, 366, 43200000)),
        ]
        for name, when, want in cases:
            with self.subTest(name):
                self.assertEqual(metoz.request_time(when), want)
        # The same instant as a datetime gives the same triple.
        self.assertEqual(metoz.request_time(np.datetime64("2024-03-15T03:04:05.678")),
                         metoz.request_time(dt.datetime(2024, 3, 15, 3, 4, 5, 678000)))
        with self.assertRaises(ValueError):
            metoz.request_time(np.datetime64("NaT"))
        with self.assertRaises(TypeError):
            metoz.request_time(np.array(["2024-03-15"], dtype="datetime64[D]"))

    def test_parameter_code(self):
        for param, want in [("z_wind", 0), ("Ozone", 4), ("REL_HUM", 5), (3, 3), (np.int16(2), 2)]:
            with self.subTest(param=param):
                self.assertEqual(metoz.parameter_code(param), want)
        for param, error in [("temperature", ValueError), (6, ValueError), (-1, ValueError),
                             (2.0, TypeError), (True, TypeError), (None, TypeError)]:
            with self.subTest(param=param):
                with self.assertRaises(error):
                    metoz.parameter_code(param)

    def test_bad_arguments_are_refused_before_any_request(self):
        when = dt.datetime(2024, 2, 29)
        cases = [
            ("two files", dict(files=["a.hdf", "b.hdf"])),
            ("empty name", dict(files="")),
            ("empty third name", dict(files=["a.hdf", "b.hdf", ""])),
            ("NUL in a name", dict(files="a\0b.hdf")),
            ("shapes that do not broadcast", dict(lat=np.zeros(3), lon=np.zeros(2))),
            ("unknown parameter", dict(param="vorticity")),
        ]
        for name, change in cases:
            args = dict(lat=np.zeros(2), lon=np.zeros(2), when=when, files="clim.hdf", param=0)
            args.update(change)
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    metoz.get_ancillary(**args)

    def test_library_lookup(self):
        self.assertEqual(_library.candidates({"METOZ_LIBRARY": "/x/libmetoz.so.0"}),
                         ["/x/libmetoz.so.0"])
        fallback = _library.candidates({})
        self.assertEqual(fallback[-1], "libmetoz.so.0")
        self.assertTrue(all(os.path.basename(p) == "libmetoz.so.0" for p in fallback))
        with self.assertRaisesRegex(_library.LibraryNotFound, "/nonexistent/libmetoz.so.0"):
            _library.find_library({"METOZ_LIBRARY": "/nonexistent/libmetoz.so.0"})


class RequestTest(unittest.TestCase):
    """Requests on the sample data set, against the C results."""

    @classmethod
    def setUpClass(cls):
        sample = os.environ.get("METOZ_SAMPLE_DIR")
        if not sample:
            raise RuntimeError("METOZ_SAMPLE_DIR must name a data set written by "
                               "metoz_bindings_sample")
        cls.dir = pathlib.Path(sample)
        cls.lat, cls.lon, cls.requests = read_expected(cls.dir / "expected.txt")
        cls.by_name = {r["name"]: r for r in cls.requests}
        # The requests of expected.txt come first and in their order, so that
        # the library goes through the states it went through for the C
        # results (a near-real-time ozone request would reuse the corrected
        # field of the same files).  The other tests make no such request.
        cls.first_results = [cls.call(r) for r in cls.requests]

    @classmethod
    def files(cls, req, as_path=False):
        if req["nfiles"] == 1:
            name = cls.dir / "climatology.hdf"
            return name if as_path else str(name)
        names = [cls.dir / f"nrt_{k}.hdf" for k in range(3)]
        return tuple(names) if as_path else [str(n) for n in names]

    @classmethod
    def call(cls, req, lat=None, lon=None, as_path=False, by_code=False):
        cor = str(cls.dir / "ozone_correction.nc") if req["cor"] else None
        param = req["parm"] if by_code else [k for k, v in metoz.PARAMETERS.items()
                                             if v == req["parm"]][0]
        return metoz.get_ancillary(cls.lat if lat is None else lat,
                                   cls.lon if lon is None else lon,
                                   instant(req), cls.files(req, as_path), param, correction=cor)

    def assert_results(self, got, req, index=slice(None)):
        value, diff, flag = got
        self.assertEqual(value.dtype, np.float32)
        self.assertEqual(diff.dtype, np.float32)
        self.assertEqual(flag.dtype, np.int16)
        np.testing.assert_array_equal(value.view(np.int32), req["value_bits"][index],
                                      err_msg=f"{req['name']}: value")
        np.testing.assert_array_equal(diff.view(np.int32), req["diff_bits"][index],
                                      err_msg=f"{req['name']}: diff")
        np.testing.assert_array_equal(flag, req["flag"][index], err_msg=f"{req['name']}: flag")

    def test_requests_match_the_c_library(self):
        for req, got in zip(self.requests, self.first_results):
            with self.subTest(req["name"]):
                self.assert_results(got, req)

    def test_codes_paths_and_tuples(self):
        req = self.by_name["nrt_rel_hum"]
        self.assert_results(self.call(req, as_path=True, by_code=True), req)
        req = self.by_name["clim_ozone"]
        self.assert_results(self.call(req, as_path=True, by_code=True), req)

    def test_long_arrays_are_split_into_requests(self):
        req = self.by_name["nrt_press"]
        index = np.arange(40000) % self.lat.size
        self.assert_results(self.call(req, self.lat[index], self.lon[index]), req, index)

    def test_shape_and_dtype_of_the_arguments(self):
        req = self.by_name["clim_rel_hum"]
        index = np.array([[0, 1, 2], [3, 4, 5]])
        got = self.call(req, self.lat[index].astype(np.float64), self.lon[index].tolist())
        for array in got:
            self.assertEqual(array.shape, (2, 3))
        self.assert_results(tuple(a.reshape(-1) for a in got), req, index.reshape(-1))
        # A scalar latitude broadcasts against the longitudes.
        value, _, _ = self.call(req, np.float32(self.lat[0]), self.lon[:1].repeat(4))
        np.testing.assert_array_equal(value.view(np.int32), req["value_bits"][[0] * 4])

    def test_no_pixels(self):
        req = self.by_name["clim_february"]
        got = self.call(req, np.zeros(0), np.zeros(0))
        self.assertEqual([a.shape for a in got], [(0,)] * 3)
        # The file is still read, so a missing one still fails.
        with self.assertRaises(metoz.MetozError):
            metoz.get_ancillary([], [], instant(req), str(self.dir / "missing.hdf"), "z_wind")

    def test_failures_carry_the_library_text(self):
        when = dt.datetime(2024, 2, 29, 3)
        missing = str(self.dir / "missing.hdf")
        nrt = self.files(self.by_name["nrt_press"])
        cases = [
            ("missing climatology file", dict(files=missing), missing),
            ("missing near-real-time file", dict(files=[nrt[0], missing, nrt[2]]), missing),
            ("instant after the last analysis", dict(files=nrt, when=dt.datetime(2024, 2, 29, 13)),
             "set_files: Input time error"),
        ]
        for name, change, text in cases:
            args = dict(lat=self.lat, lon=self.lon, when=when, param="press")
            args.update(change)
            with self.subTest(name):
                with self.assertRaises(metoz.MetozError) as caught:
                    metoz.get_ancillary(**args)
                self.assertIn(text, caught.exception.message)
                self.assertIn(text, str(caught.exception))
        # A correction-file failure reports its own text, never the text of
        # the failure before it.
        with self.assertRaises(metoz.MetozError) as caught:
            metoz.get_ancillary(self.lat, self.lon, when, nrt, "ozone",
                                correction=str(self.dir / "missing.nc"))
        self.assertNotIn(missing, caught.exception.message)
        self.assertIn("corr_oz: Unable to open ozone correction file: " + str(self.dir / "missing.nc"),
                      caught.exception.message)
        self.assertTrue(any("missing.nc" in line for line in caught.exception.printed))
        # After a failure, a good request goes through.
        req = self.by_name["nrt_press"]
        self.assert_results(self.call(req), req)


    def test_numpy_datetime64_gives_the_same_results(self):
        req = self.by_name["nrt_press"]
        when = np.datetime64(instant(req), "ms")
        got = metoz.get_ancillary(self.lat, self.lon, when, self.files(req), "press")
        self.assert_results(got, req)


@contextlib.contextmanager
def descriptor_1_into(path):
    """Points file descriptor 1 at a file for the duration."""
    saved = os.dup(1)
    with open(path, "wb") as f:
        os.dup2(f.fileno(), 1)
    try:
        yield
    finally:
        os.dup2(saved, 1)
        os.close(saved)


class RequestWithPrintedLinesTest(unittest.TestCase):
    """What the library prints reaches logging, not the process's output."""

    @classmethod
    def setUpClass(cls):
        cls.dir = pathlib.Path(os.environ["METOZ_SAMPLE_DIR"])
        cls.scratch = tempfile.mkdtemp()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def fd1_text_of(self, fn):
        out = os.path.join(self.scratch, "fd1.txt")
        with descriptor_1_into(out):
            fn()
        return pathlib.Path(out).read_bytes()

    def test_a_failure_is_logged_and_raised(self):
        missing = os.path.join(self.scratch, "none.hdf")
        caught = []

        def call():
            with self.assertLogs("metoz", level="ERROR") as logs:
                with self.assertRaises(metoz.MetozError) as e:
                    metoz.get_ancillary([0.0], [0.0], dt.datetime(2024, 3, 15), missing, "press")
            caught.append((logs, e.exception))

        self.assertEqual(self.fd1_text_of(call), b"")
        logs, error = caught[0]
        self.assertTrue(any("openHDF: Cannot open file" in m and missing in m for m in logs.output),
                        logs.output)
        self.assertIn("openHDF: Cannot open file -- SDstart failed on " + missing, error.message)

    def test_notes_of_a_corrected_read_go_to_logging(self):
        # Copies under new names: the library reads them afresh, corrected.
        names = []
        for k in range(3):
            names.append(os.path.join(self.scratch, f"fresh_{k}.hdf"))
            shutil.copy(self.dir / f"nrt_{k}.hdf", names[-1])
        cor = str(self.dir / "ozone_correction.nc")
        caught = []

        def call():
            with self.assertLogs("metoz", level="INFO") as logs:
                metoz.get_ancillary([10.0], [20.0], dt.datetime(2024, 2, 29, 3), names, "ozone",
                                    correction=cor)
            caught.append(logs)

        self.assertEqual(self.fd1_text_of(call), b"")
        records = caught[0].records
        self.assertTrue(any("Correcting ozone using file" in r.getMessage() and r.levelno == logging.INFO
                            for r in records), caught[0].output)
        self.assertTrue(all(r.name == "metoz" for r in records))


if __name__ == "__main__":
    unittest.main()
