"""Ancillary meteorological and ozone values at satellite pixels.

A thin ctypes layer over libmetoz.so.0.  Requests go through a context:

    ctx = metoz.Context()
    out = ctx.sample(lat, lon, when, files, ["press", "ozone"])
    value, diff, flag = out["ozone"]

and the older routine stays for existing callers:

    value, diff, flag = metoz.get_ancillary(lat, lon, when, files, "ozone")

The library is found through ``$METOZ_LIBRARY`` (the path of the shared
library), else next to this package, in ``build/src`` of the source tree that
holds it, or by the system loader.  The lines that the library prints on
standard output and standard error go to the logger ``"metoz"`` of
:mod:`logging` instead; a refused request raises :class:`MetozError` with the
library's own reason.
"""

import datetime as _dt
import logging as _logging
import os as _os

import numpy as _np

from . import _library
from .context import UNITS, Context, Sample
from .context import file_name as _file_name
from .context import param_code as parameter_code
from .errors import (ArgumentError, FileError, FormatError, InternalError, MetozError,
                     OutOfMemoryError, TimeError)

__all__ = ["Context", "Sample", "UNITS", "get_ancillary", "MetozError", "ArgumentError",
           "FileError", "FormatError", "TimeError", "OutOfMemoryError", "InternalError",
           "PARAMETERS", "MAX_PIXELS", "parameter_code", "request_time"]

#: Parameter names and their codes.
PARAMETERS = {"z_wind": 0, "m_wind": 1, "press": 2, "p_water": 3, "ozone": 4, "rel_hum": 5}

#: Most pixels in one library request; longer arrays are split.
MAX_PIXELS = 32767


#: Receives every line that the library prints: its failures (``****ERROR``
#: and `` E: `` lines) at ERROR, its warnings at WARNING, its notes at INFO.
logger = _logging.getLogger("metoz")


def _level(line):
    if "****ERROR" in line or " E: " in line:
        return _logging.ERROR
    if "WARNING" in line:
        return _logging.WARNING
    return _logging.INFO


def _log_lines(lines):
    for line in lines:
        logger.log(_level(line), "%s", line)


def _reason(err_msg, printed):
    """The library's own reason for a failure."""
    if err_msg:
        return err_msg
    reasons = []
    for line in printed:
        if _level(line) != _logging.ERROR:
            continue
        if line.startswith("****ERROR: "):
            line = line[len("****ERROR: "):]
        # "get_ancillary:" alone is the error line of a step that wrote no text.
        if line.endswith(":") and " " not in line:
            continue
        reasons.append(line)
    return "; ".join(reasons) or "get_ancillary failed without a reason of the library's own"


def _from_datetime64(when):
    when = _np.datetime64(when)
    if _np.isnat(when):
        raise ValueError("when is NaT (not a time)")
    # Whole days and the milliseconds into the day, both rounded down.
    day = when.astype("datetime64[D]")
    msec = int((when - day) // _np.timedelta64(1, "ms"))
    date = _dt.date(1970, 1, 1) + _dt.timedelta(days=int(day.astype(_np.int64)))
    return _dt.datetime(date.year, date.month, date.day) + _dt.timedelta(milliseconds=msec)


def request_time(when):
    """(year, day of year, milliseconds of day) of a datetime, of the
    midnight that starts a date, or of a ``numpy.datetime64`` (UTC, any unit).
    Aware datetimes are taken in UTC, naive ones as UTC; finer parts than
    milliseconds are cut to whole milliseconds."""
    if isinstance(when, _np.datetime64) or (
            isinstance(when, _np.ndarray) and when.ndim == 0 and when.dtype.kind == "M"):
        when = _from_datetime64(when)
    if isinstance(when, _dt.datetime):
        if when.tzinfo is not None and when.utcoffset() is not None:
            when = when.astimezone(_dt.timezone.utc)
    elif isinstance(when, _dt.date):
        when = _dt.datetime(when.year, when.month, when.day)
    else:
        raise TypeError(
            f"when must be a datetime, a date or a numpy.datetime64, not {type(when).__name__}")
    day = when.timetuple().tm_yday
    msec = ((when.hour * 60 + when.minute) * 60 + when.second) * 1000 + when.microsecond // 1000
    return when.year, day, msec


def _file_names(files):
    if isinstance(files, (str, bytes, _os.PathLike)):
        files = [files]
    names = [_file_name(f) for f in files]
    if len(names) not in (1, 3):
        raise ValueError(
            f"files must name one climatology file or three near-real-time files, not {len(names)}")
    return names


def get_ancillary(lat, lon, when, files, param, correction=None):
    """Interpolate parameter ``param`` at the pixels ``lat``, ``lon`` (degrees).

    ``when``: a datetime, date or numpy.datetime64, the instant of observation, see
    :func:`request_time`.  ``files``: one climatology file, or a sequence of
    three near-real-time files in time order (str or path-like); a single
    name may also come alone.  ``param``: a name of :data:`PARAMETERS` or its
    code.  ``correction``: the ozone correction file, or None.

    ``lat`` and ``lon`` are broadcast against each other and converted to
    float32; any number of pixels goes (requests of at most
    :data:`MAX_PIXELS` are made, one after the other, which stop at the first
    failure).  Returns three arrays of the broadcast shape: the values
    (float32), the absolute differences of the two analysis times' values
    (float32, 0 for a climatology) and the flags (int16, 1 where no valid
    grid value surrounded the pixel, else 0).  Raises :class:`MetozError`
    when the library refuses the request.
    """
    lat, lon = _np.broadcast_arrays(_np.asarray(lat, dtype=_np.float32),
                                    _np.asarray(lon, dtype=_np.float32))
    shape = lat.shape
    lat = _np.ascontiguousarray(lat.reshape(-1))
    lon = _np.ascontiguousarray(lon.reshape(-1))
    year, day, msec = request_time(when)
    names = _file_names(files)
    code = parameter_code(param)
    cor = b"" if correction is None else _file_name(correction)
    first = names[0]
    second, third = (names[1], names[2]) if len(names) == 3 else (None, None)

    n = lat.size
    value = _np.zeros(n, dtype=_np.float32)
    diff = _np.zeros(n, dtype=_np.float32)
    flag = _np.zeros(n, dtype=_np.int16)
    lib = _library.library()
    with lib.lock:
        # Empty, so that the text after a failure is never an earlier one.
        lib.clear_error_message()
        # No pixels still makes one request: the files are looked up and read.
        for start in range(0, max(n, 1), MAX_PIXELS):
            stop = min(n, start + MAX_PIXELS)
            status, printed = lib.call_captured(
                lib.get_ancillary, lat[start:stop], lon[start:stop], stop - start,
                year, day, day, msec, first, second, third, cor, code,
                value[start:stop], diff[start:stop], flag[start:stop])
            _log_lines(printed)
            if status != 0:
                raise MetozError(_reason(lib.error_message(), printed), printed=printed)
    return value.reshape(shape), diff.reshape(shape), flag.reshape(shape)
