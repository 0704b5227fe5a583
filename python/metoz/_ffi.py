"""ctypes declarations of the context interface of libmetoz.so.0.

The structures mirror ``metoz_context.h`` field for field; the routines are
bound on the library that :mod:`metoz._library` loads.  ctypes releases the
GIL around every call into the library, so requests of several threads run at
once.
"""

from __future__ import annotations

import ctypes
import struct

from . import _library

c_size = ctypes.c_size_t
LOG_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p)


class Variable(ctypes.Structure):
    _fields_ = [("param", ctypes.c_int32), ("name", ctypes.c_char_p)]


class Options(ctypes.Structure):
    _fields_ = [
        ("memory_budget", c_size),
        ("threads", ctypes.c_uint32),
        ("log", LOG_FN),
        ("log_user", ctypes.c_void_p),
        ("variables", ctypes.POINTER(Variable)),
        ("nvariables", c_size),
        ("nearest_within", ctypes.c_double),
    ]


# Pointers to arrays are plain addresses (c_void_p): NumPy hands out the
# address of its data at less cost than a ctypes pointer object, and a request
# of one scan line must not spend more in Python than in the library.
class Request(ctypes.Structure):
    _fields_ = [
        ("params", ctypes.c_void_p),       # const int32_t *
        ("nparams", c_size),
        ("year", ctypes.c_int32),
        ("day", ctypes.c_int32),
        ("msec", ctypes.c_int32),
        ("time_offset", ctypes.c_void_p),  # const double *
        ("files", ctypes.c_void_p),        # const char *const *
        ("nfiles", c_size),
        ("correction", ctypes.c_char_p),
        ("lat", ctypes.c_void_p),          # const float *
        ("lon", ctypes.c_void_p),          # const float *
        ("npix", c_size),
        ("line_offset", ctypes.c_void_p),  # const double *
        ("pixels_per_line", c_size),
        ("sources", ctypes.c_void_p),      # const metoz_grid_source *
        ("nsources", c_size),
    ]


class Output(ctypes.Structure):
    _fields_ = [
        ("value", ctypes.c_void_p),  # float *
        ("diff", ctypes.c_void_p),   # float *
        ("flag", ctypes.c_void_p),   # int16_t *
    ]


# The two structures in the layout of struct's native mode, which aligns as
# the C compiler does: one pack_into writes a whole request, at a fraction of
# the cost of setting its fields one by one.
_REQUEST = struct.Struct("@PNiiiPPNPPPNPNPN")
_OUTPUT = struct.Struct("@PPP")
assert _REQUEST.size == ctypes.sizeof(Request) and _OUTPUT.size == ctypes.sizeof(Output)
_request_formats = {}


def pack_request(request: Request, params, nparams, year, day, msec, time_offset, files,
                 nfiles, correction, lat, lon, npix, line_offset=None,
                 pixels_per_line=0, sources=None, nsources=0) -> None:
    """Fills ``request``; every pointer is an address or None."""
    _REQUEST.pack_into(request, 0, params or 0, nparams, year, day, msec, time_offset or 0,
                       files or 0, nfiles, correction or 0, lat or 0, lon or 0, npix,
                       line_offset or 0, pixels_per_line, sources or 0, nsources)


def pack_outputs(outputs, addresses) -> None:
    """Fills an array of Output with value, diff, flag addresses in turn."""
    count = len(addresses)
    fmt = _request_formats.get(count)
    if fmt is None:
        fmt = _request_formats[count] = struct.Struct("@" + "P" * count)
    fmt.pack_into(outputs, 0, *addresses)


class ContextInterfaceMissing(_library.LibraryNotFound):
    """The loaded library predates the context interface."""


class ContextLibrary:
    """The routines of the context interface on a loaded library."""

    def __init__(self, cdll: ctypes.CDLL) -> None:
        try:
            new = cdll.metoz_context_new
        except AttributeError:
            raise ContextInterfaceMissing(
                f"{getattr(cdll, '_name', 'the metoz library')} has no metoz_context_new: "
                "it predates the context interface") from None
        new.argtypes = [ctypes.POINTER(Options)]
        new.restype = ctypes.c_void_p
        self.context_new = new
        self.context_free = _bind(cdll.metoz_context_free, None, [ctypes.c_void_p])
        self.context_message = _bind(cdll.metoz_context_message, ctypes.c_char_p,
                                     [ctypes.c_void_p])
        self.context_status = _bind(cdll.metoz_context_status, ctypes.c_int, [ctypes.c_void_p])
        self.sample = _bind(cdll.metoz_sample, ctypes.c_int,
                            [ctypes.c_void_p, ctypes.POINTER(Request), ctypes.POINTER(Output)])
        self.strerror = _bind(cdll.metoz_strerror, ctypes.c_char_p, [ctypes.c_int])
        self.options_init = _bind(cdll.metoz_options_init, None, [ctypes.POINTER(Options)])
        self.cache_clear = _bind(cdll.metoz_cache_clear, None, [])
        self.cache_bytes = _bind(cdll.metoz_cache_bytes, c_size, [])


def _bind(fn, restype, argtypes):
    fn.restype = restype
    fn.argtypes = argtypes
    return fn


def context_library() -> ContextLibrary:
    """The process's context routines, bound on first use."""
    return _library.library().routines(ContextLibrary)
