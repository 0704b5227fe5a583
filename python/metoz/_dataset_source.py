"""xarray Datasets as sources of grids beside files.

Each variable that a Dataset holds for a requested parameter becomes one
grid source of the library (``metoz_grid_source``), read through its
callback: the library asks for the steps that bracket the request's instants
(only those whose copy is not resident), and the callback loads that one
step of the variable, so that a Dask- or Zarr-backed Dataset reads only the
chunks of those steps.

The variable and its unit follow the library's own rules, asked of the
library (``metoz_variable_rank``, ``metoz_unit_factor``), so there is one
table of standard names, producers' names and unit conversions: the
library's.  Coordinates are found by their CF attributes (``axis``,
``standard_name``, ``units``) or their usual names.

A Dataset's values are taken as immutable: the library keeps the steps it
read by the Dataset's identity (for as long as the Dataset lives), so a
Dataset changed in place after a request is not read again.  Open or build
another Dataset for other values.
"""

import ctypes
import itertools
import sys
import threading
import weakref
from typing import Any, List, Optional, Sequence, Tuple

import numpy as np

from . import _library
from .errors import ArgumentError, FormatError

READ_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int32, ctypes.c_size_t,
                           ctypes.c_size_t, ctypes.c_size_t, ctypes.c_size_t, ctypes.c_size_t,
                           ctypes.POINTER(ctypes.c_float), ctypes.POINTER(ctypes.c_ubyte))


class GridField(ctypes.Structure):
    _fields_ = [
        ("param", ctypes.c_int32),
        ("values", ctypes.c_void_p),
        ("qc", ctypes.c_void_p),
        ("read", READ_FN),
        ("read_user", ctypes.c_void_p),
        ("has_fill", ctypes.c_int32),
        ("fill", ctypes.c_float),
    ]


class GridSource(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("id", ctypes.c_uint64),
        ("generation", ctypes.c_uint64),
        ("lat", ctypes.c_void_p),
        ("nlat", ctypes.c_size_t),
        ("lon", ctypes.c_void_p),
        ("nlon", ctypes.c_size_t),
        ("times", ctypes.c_void_p),
        ("nsteps", ctypes.c_size_t),
        ("fields", ctypes.POINTER(GridField)),
        ("nfields", ctypes.c_size_t),
    ]


_rules = None
_rules_lock = threading.Lock()


def _library_rules():
    global _rules
    with _rules_lock:
        if _rules is None:
            cdll = _library.library().cdll
            rank = cdll.metoz_variable_rank
            rank.restype = ctypes.c_int
            rank.argtypes = [ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p]
            factor = cdll.metoz_unit_factor
            factor.restype = ctypes.c_int
            factor.argtypes = [ctypes.c_int32, ctypes.c_char_p, ctypes.POINTER(ctypes.c_double)]
            _rules = (rank, factor)
        return _rules


def is_dataset(value: Any) -> bool:
    xr = sys.modules.get("xarray")
    return xr is not None and isinstance(value, xr.Dataset)


def split(files: Any) -> Tuple[List[Any], List[Any]]:
    """(paths, datasets) of ``files``: one path or Dataset, or a list of both."""
    if is_dataset(files):
        return [], [files]
    if isinstance(files, (list, tuple)) and any(is_dataset(f) for f in files):
        return [f for f in files if not is_dataset(f)], [f for f in files if is_dataset(f)]
    return files, []


# The identity of each (Dataset, variable) the library has been handed: a
# number never given to another one while the Dataset lives.
_ids = {}
_ids_lock = threading.Lock()
_next_id = itertools.count(1)


def _source_id(ds, name: str) -> int:
    key = (id(ds), name)
    with _ids_lock:
        found = _ids.get(key)
        if found is not None and found[0]() is ds:
            return found[1]
        number = next(_next_id)
        _ids[key] = (weakref.ref(ds, lambda _, k=key: _ids.pop(k, None)), number)
        return number


def _axis_of(ds, dim: str) -> Optional[str]:
    """'T', 'Y', 'X' or None for dimension ``dim``, by its coordinate's CF attributes."""
    coord = ds.coords.get(dim)
    attrs = coord.attrs if coord is not None else {}
    axis = str(attrs.get("axis", "")).upper()
    standard = attrs.get("standard_name", "")
    units = str(attrs.get("units", "")).lower()
    if axis == "T" or standard == "time" or (coord is not None and
                                              np.issubdtype(coord.dtype, np.datetime64)):
        return "T"
    if axis == "Y" or standard == "latitude" or units in ("degrees_north", "degree_north") or \
            dim in ("lat", "latitude"):
        return "Y"
    if axis == "X" or standard == "longitude" or units in ("degrees_east", "degree_east") or \
            dim in ("lon", "longitude"):
        return "X"
    return None


def _choose(ds, code: int, explicit: Optional[str]) -> Optional[str]:
    if explicit is not None:
        return explicit if explicit in ds.data_vars else None
    rank, _ = _library_rules()
    best, best_rank = None, None
    for name, var in ds.data_vars.items():
        if var.ndim < 3:
            continue
        standard = var.attrs.get("standard_name")
        r = rank(code, str(name).encode(), None if standard is None else str(standard).encode())
        if r >= 0 and (best_rank is None or r < best_rank):
            best, best_rank = str(name), r
    return best


class _Variable:
    """One variable of a Dataset as a grid source: its axes, factor and reader."""

    def __init__(self, ds, name: str, code: int, label: str) -> None:
        var = ds[name]
        axes = {dim: _axis_of(ds, dim) for dim in var.dims}
        found = {a: d for d, a in axes.items() if a is not None}
        if set(found) != {"T", "Y", "X"}:
            raise FormatError(f"{label}: variable {name} has dimensions {var.dims}: a time, a "
                              "latitude and a longitude are needed")
        extra = [d for d, a in axes.items() if a is None]
        for d in extra:
            if var.sizes[d] != 1:
                raise FormatError(f"{label}: variable {name} has {var.sizes[d]} levels along "
                                  f"{d}; only a single level is read")
        self.time_dim, self.lat_dim, self.lon_dim = found["T"], found["Y"], found["X"]
        self.var = var.isel({d: 0 for d in extra}).transpose(self.time_dim, self.lat_dim,
                                                             self.lon_dim)
        units = var.attrs.get("units")
        if units is None:
            raise FormatError(f"{label}: variable {name} has no units")
        _, factor_of = _library_rules()
        factor = ctypes.c_double()
        if factor_of(code, str(units).encode(), ctypes.byref(factor)) != 0:
            raise FormatError(f"{label}: variable {name} has units {units!r}, which the library "
                              "does not convert")
        self.factor = factor.value
        times = ds[self.time_dim].values
        if not np.issubdtype(times.dtype, np.datetime64):
            raise FormatError(f"{label}: the time coordinate {self.time_dim} is not decoded "
                              "into instants (open the Dataset with decode_times=True)")
        ns = (times.astype("datetime64[ns]") - np.datetime64(0, "ns")).astype(np.int64)
        self.times = np.ascontiguousarray(ns / 1e9, dtype=np.float64)
        self.lat = np.ascontiguousarray(ds[self.lat_dim].values, dtype=np.float64)
        self.lon = np.ascontiguousarray(ds[self.lon_dim].values, dtype=np.float64)
        self.error: Optional[BaseException] = None

    def read(self, step, row, nrows, column, ncolumns, values) -> None:
        part = self.var.isel({self.time_dim: step, self.lat_dim: slice(row, row + nrows),
                              self.lon_dim: slice(column, column + ncolumns)})
        raw = np.asarray(part.values, dtype=np.float64)
        # As a file's values are converted: in double, rounded to float once.
        out = np.ctypeslib.as_array(values, (nrows * ncolumns,))
        out[:] = (raw * self.factor + 0.0).astype(np.float32).reshape(-1)


class Sources:
    """The grid sources of one request's Datasets, alive while it runs."""

    def __init__(self, datasets: Sequence[Any], codes: Sequence[int],
                 variables: Sequence[Tuple[int, str]]) -> None:
        explicit = dict(variables)
        self._variables: List[_Variable] = []
        self._keep: List[Any] = []
        described = []
        for k, ds in enumerate(datasets):
            for code in codes:
                name = _choose(ds, code, explicit.get(code))
                if name is None:
                    continue
                label = f"Dataset {k} ({name})"
                v = _Variable(ds, name, code, label)
                described.append((ds, name, code, label, v))
        self.count = len(described)
        self.array = (GridSource * max(self.count, 1))()
        for j, (ds, name, code, label, v) in enumerate(described):
            self._variables.append(v)
            callback = READ_FN(self._reader(v))
            fields = (GridField * 1)()
            fields[0].param = code
            fields[0].read = callback
            self._keep += [callback, fields, label.encode()]
            s = self.array[j]
            s.name = self._keep[-1]
            s.id = _source_id(ds, name)
            s.generation = 0
            s.lat, s.nlat = v.lat.ctypes.data, v.lat.size
            s.lon, s.nlon = v.lon.ctypes.data, v.lon.size
            s.times, s.nsteps = v.times.ctypes.data, v.times.size
            s.fields = fields
            s.nfields = 1

    @staticmethod
    def _reader(v: _Variable):
        def read(_user, _param, step, row, nrows, column, ncolumns, values, _qc):
            try:
                v.read(step, row, nrows, column, ncolumns, values)
                return 0
            except BaseException as e:  # noqa: B902 - raised again after the request
                v.error = e
                return 1
        return read

    @property
    def address(self) -> int:
        return ctypes.addressof(self.array) if self.count else 0

    def error(self) -> Optional[BaseException]:
        for v in self._variables:
            if v.error is not None:
                return v.error
        return None

