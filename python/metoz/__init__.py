"""Ancillary meteorological and ozone values at satellite pixels.

A thin ctypes layer over libmetoz.so.0.  Requests go through a context:

    ctx = metoz.Context()
    out = ctx.sample(lat, lon, when, files, ["press", "ozone"])
    value, diff, flag = out["ozone"]

and the older routine stays for existing callers:

    value, diff, flag = metoz.get_ancillary(lat, lon, when, files, "ozone")

Inputs that are ``xarray.DataArray`` objects give an ``xarray.Dataset``
(:mod:`metoz.xarray`).  The library is found through ``$METOZ_LIBRARY`` (the
path of the shared library), else next to this package, in ``build/src`` of
the source tree that holds it, or by the system loader.  The lines that the
library reports go to the logger ``"metoz"`` of :mod:`logging`; a refused
request raises :class:`MetozError` with the library's own reason.
"""

from . import xarray as _xarray_requests  # registers the xarray inputs of Context.sample
from ._legacy import MAX_PIXELS, get_ancillary, request_time
from ._log import logger
from ._params import PARAMETERS, UNITS
from ._params import param_code as parameter_code
from .context import Context, Sample
from .errors import (ArgumentError, FileError, FormatError, InternalError, MetozError,
                     OutOfMemoryError, TimeError)

__all__ = ["Context", "Sample", "UNITS", "get_ancillary", "MetozError", "ArgumentError",
           "FileError", "FormatError", "TimeError", "OutOfMemoryError", "InternalError",
           "PARAMETERS", "MAX_PIXELS", "parameter_code", "request_time"]

del _xarray_requests
