"""The legacy call: ``get_ancillary`` of libmetoz.so.0, one parameter from
one climatology or three near-real-time analyses, with what it prints taken
off the process's standard output and error into the logger."""

from __future__ import annotations

import ctypes
import datetime as _dt
import logging
import os
import sys
import tempfile
import threading

import numpy as np

from . import _library
from ._log import log_printed_lines, printed_level
from ._params import param_code
from .context import file_name as _file_name
from .errors import MetozError

__all__ = ["get_ancillary", "request_time", "MAX_PIXELS"]

#: Most pixels in one library request; longer arrays are split.
MAX_PIXELS = 32767

ERR_MSG_SIZE = 1024

_f32 = np.ctypeslib.ndpointer(dtype=np.float32, ndim=1, flags="C_CONTIGUOUS")
_f32_out = np.ctypeslib.ndpointer(dtype=np.float32, ndim=1, flags=("C_CONTIGUOUS", "WRITEABLE"))
_i16_out = np.ctypeslib.ndpointer(dtype=np.int16, ndim=1, flags=("C_CONTIGUOUS", "WRITEABLE"))

# A legacy call points file descriptors 1 and 2 at a temporary file and reads
# ERR_MSG after it, both process-wide: one call at a time, whichever thread
# makes it.
_call_lock = threading.Lock()


class LegacyRoutines:
    """get_ancillary and ERR_MSG on the loaded library."""

    def __init__(self, cdll: ctypes.CDLL) -> None:
        f = cdll.get_ancillary
        f.restype = ctypes.c_int32
        f.argtypes = [
            _f32, _f32, ctypes.c_int16,                    # pix_lat, pix_lon, npix
            ctypes.c_int16, ctypes.c_int16, ctypes.c_int16,  # year, day, eday
            ctypes.c_int32,                                # msec
            ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
            ctypes.c_int16,                                # parm_flag
            _f32_out, _f32_out, _i16_out,                  # value, diff, flag
        ]
        self.get_ancillary = f
        self._err_msg = (ctypes.c_char * ERR_MSG_SIZE).in_dll(cdll, "ERR_MSG")
        self._fflush = ctypes.CDLL(None).fflush
        self._fflush.argtypes = [ctypes.c_void_p]

    def error_message(self) -> str:
        return self._err_msg.value.decode("utf-8", "replace")

    def clear_error_message(self) -> None:
        self._err_msg[0] = b"\0"

    def flush_stdout(self) -> None:
        """Writes out what the library printed through C stdio."""
        self._fflush(None)

    def call_captured(self, fn, *args):
        """``fn(*args)`` with file descriptors 1 and 2 pointed at a temporary
        file; returns ``(result, lines)``, the non-blank lines that the
        library printed on standard output and standard error, in order.

        C stdio is flushed before (so that nothing printed earlier lands in
        the capture) and after (so that all the library printed does), and
        the descriptors are restored whatever happens.  A descriptor that the
        process does not have open is left alone."""
        for stream in (sys.stdout, sys.stderr):
            try:
                stream.flush()
            except (AttributeError, OSError, ValueError):
                pass
        self.flush_stdout()
        saved = {}
        with tempfile.TemporaryFile() as sink:
            try:
                for fd in (1, 2):
                    try:
                        saved[fd] = os.dup(fd)
                    except OSError:
                        continue
                    os.dup2(sink.fileno(), fd)
                result = fn(*args)
            finally:
                self.flush_stdout()
                for fd, copy in saved.items():
                    os.dup2(copy, fd)
                    os.close(copy)
            sink.seek(0)
            text = sink.read().decode("utf-8", "replace")
        return result, [line.strip() for line in text.splitlines() if line.strip()]


def _reason(err_msg, printed):
    """The library's own reason for a failure."""
    if err_msg:
        return err_msg
    reasons = []
    for line in printed:
        if printed_level(line) != logging.ERROR:
            continue
        if line.startswith("****ERROR: "):
            line = line[len("****ERROR: "):]
        # "get_ancillary:" alone is the error line of a step that wrote no text.
        if line.endswith(":") and " " not in line:
            continue
        reasons.append(line)
    return "; ".join(reasons) or "get_ancillary failed without a reason of the library's own"


def _from_datetime64(when):
    when = np.datetime64(when)
    if np.isnat(when):
        raise ValueError("when is NaT (not a time)")
    # Whole days and the milliseconds into the day, both rounded down.
    day = when.astype("datetime64[D]")
    msec = int((when - day) // np.timedelta64(1, "ms"))
    date = _dt.date(1970, 1, 1) + _dt.timedelta(days=int(day.astype(np.int64)))
    return _dt.datetime(date.year, date.month, date.day) + _dt.timedelta(milliseconds=msec)


def request_time(when):
    """(year, day of year, milliseconds of day) of a datetime, of the
    midnight that starts a date, or of a ``numpy.datetime64`` (UTC, any unit).
    Aware datetimes are taken in UTC, naive ones as UTC; finer parts than
    milliseconds are cut to whole milliseconds."""
    if isinstance(when, np.datetime64) or (
            isinstance(when, np.ndarray) and when.ndim == 0 and when.dtype.kind == "M"):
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
    if isinstance(files, (str, bytes, os.PathLike)):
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
    name may also come alone.  ``param``: a name of :data:`metoz.PARAMETERS`
    or its code.  ``correction``: the ozone correction file, or None.

    ``lat`` and ``lon`` are broadcast against each other and converted to
    float32; any number of pixels goes (requests of at most
    :data:`MAX_PIXELS` are made, one after the other, which stop at the first
    failure).  Returns three arrays of the broadcast shape: the values
    (float32), the absolute differences of the two analysis times' values
    (float32, 0 for a climatology) and the flags (int16, 1 where no valid
    grid value surrounded the pixel, else 0).  Raises :class:`MetozError`
    when the library refuses the request.
    """
    lat, lon = np.broadcast_arrays(np.asarray(lat, dtype=np.float32),
                                   np.asarray(lon, dtype=np.float32))
    shape = lat.shape
    lat = np.ascontiguousarray(lat.reshape(-1))
    lon = np.ascontiguousarray(lon.reshape(-1))
    year, day, msec = request_time(when)
    names = _file_names(files)
    code = param_code(param)
    cor = b"" if correction is None else _file_name(correction)
    first = names[0]
    second, third = (names[1], names[2]) if len(names) == 3 else (None, None)

    n = lat.size
    value = np.zeros(n, dtype=np.float32)
    diff = np.zeros(n, dtype=np.float32)
    flag = np.zeros(n, dtype=np.int16)
    lib = _library.library().routines(LegacyRoutines)
    with _call_lock:
        # Empty, so that the text after a failure is never an earlier one.
        lib.clear_error_message()
        # No pixels still makes one request: the files are looked up and read.
        for start in range(0, max(n, 1), MAX_PIXELS):
            stop = min(n, start + MAX_PIXELS)
            status, printed = lib.call_captured(
                lib.get_ancillary, lat[start:stop], lon[start:stop], stop - start,
                year, day, day, msec, first, second, third, cor, code,
                value[start:stop], diff[start:stop], flag[start:stop])
            log_printed_lines(printed)
            if status != 0:
                raise MetozError(_reason(lib.error_message(), printed), printed=printed)
    return value.reshape(shape), diff.reshape(shape), flag.reshape(shape)
