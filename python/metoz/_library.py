"""Finding and loading libmetoz.so.0, with the prototypes of the routines used."""

import ctypes
import logging
import os
import sys
import tempfile
import threading
from pathlib import Path

import numpy as np

SONAME = "libmetoz.so.0"
ERR_MSG_SIZE = 1024

_PACKAGE_DIR = Path(__file__).resolve().parent


class LibraryNotFound(OSError):
    """libmetoz.so.0 could not be found or loaded."""


def candidates(environ=None):
    """The places tried for the library, in order: ``$METOZ_LIBRARY`` alone
    when it is set, otherwise the package directory (where a wheel puts it),
    the library directory of a ``cmake --install``, the directory that holds
    the package, ``build/src`` of the source tree the package sits in, and
    last the bare name for the system loader."""
    environ = os.environ if environ is None else environ
    explicit = environ.get("METOZ_LIBRARY")
    if explicit:
        return [explicit]
    found = [str(_PACKAGE_DIR / SONAME), str(_PACKAGE_DIR.parent / SONAME)]
    installed = _installed_library_dir()
    if installed is not None:
        found.insert(1, str(installed / SONAME))
    source_tree = _PACKAGE_DIR.parent.parent
    if (source_tree / "CMakeLists.txt").is_file():
        found.append(str(source_tree / "build" / "src" / SONAME))
    found.append(SONAME)
    return found


def _installed_library_dir():
    """The library directory of the installation that put this package in
    place with ``cmake --install``, or None."""
    try:
        from . import _installed
    except ImportError:
        return None
    return (_PACKAGE_DIR / _installed.LIBRARY_DIR).resolve()


def find_library(environ=None):
    """The first candidate that loads, as a ctypes.CDLL."""
    errors = []
    for path in candidates(environ):
        if os.sep in path and not os.path.exists(path):
            errors.append(f"{path}: no such file")
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            errors.append(str(e))
    raise LibraryNotFound(
        "cannot load the metoz library (set METOZ_LIBRARY to the path of "
        + SONAME + "): " + "; ".join(errors))


_f32 = np.ctypeslib.ndpointer(dtype=np.float32, ndim=1, flags="C_CONTIGUOUS")
_f32_out = np.ctypeslib.ndpointer(dtype=np.float32, ndim=1, flags=("C_CONTIGUOUS", "WRITEABLE"))
_i16_out = np.ctypeslib.ndpointer(dtype=np.int16, ndim=1, flags=("C_CONTIGUOUS", "WRITEABLE"))


class Library:
    """The loaded library: get_ancillary and ERR_MSG.

    The library keeps its state process-wide and unguarded, and ctypes lets
    other threads run during a call, so callers hold ``lock`` around a
    request and the reading of its error text."""

    def __init__(self, cdll):
        self.cdll = cdll
        self.lock = threading.RLock()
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

    def error_message(self):
        return self._err_msg.value.decode("utf-8", "replace")

    def clear_error_message(self):
        self._err_msg[0] = b"\0"

    def flush_stdout(self):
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


_lock = threading.Lock()
_loaded = None


def library():
    """The process's Library, loaded on first use."""
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = Library(find_library())
        return _loaded
