"""Requests through the context interface: several parameters, per-pixel
times, any number of files, results by parameter.

    ctx = metoz.Context(memory=2**30, threads=4)
    out = ctx.sample(lat, lon, when, files, ["press", "ozone"])
    value, diff, flag = out["press"]

A :class:`Context` holds options only; each thread that uses it gets its own
context of the library, made on first use, so that one ``Context`` may serve
a thread pool and requests of different threads run at once (ctypes releases
the GIL during the call).  Pickling keeps the options alone: a process that
unpickles a ``Context`` makes its own contexts of the library.  Grids read
from files are shared by every context of a process.
"""

from __future__ import annotations

import ctypes
import datetime as dt
import os
import sys
import threading
from typing import (Any, Callable, Dict, List, Mapping, NamedTuple, Optional, Sequence, Tuple,
                    Union)

import numpy as np

from . import _ffi, _time
from ._log import log_context_lines
from ._params import PARAMETER_NAMES, UNITS, Param, param_code, param_codes
from .errors import ArgumentError, FormatError, error_for

__all__ = ["Context", "Sample", "PARAMETER_NAMES", "UNITS", "Param", "Files", "PathLike",
           "param_code", "param_codes", "register_wrapper"]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Files = Union[PathLike, Sequence[PathLike]]


class Sample(NamedTuple):
    """The results of one parameter, in the broadcast shape of the pixels."""
    value: np.ndarray  #: float32, in the parameter's unit
    diff: np.ndarray   #: float32, |first time - second time|; 0 in space only
    #: int16: 0 interpolated; 1 no valid grid value surrounded the pixel, or
    #: an impossible position; 2 outside the grid's coverage (default value)
    flag: np.ndarray


def file_name(name: PathLike) -> bytes:
    raw = os.fsencode(name)
    if not raw:
        raise ArgumentError("file names must not be empty")
    if b"\0" in raw:
        raise ArgumentError(f"file name {name!r} contains a NUL character")
    return raw


def file_names(files: Files) -> List[bytes]:
    """One name or a sequence of them, as the bytes the library opens."""
    if isinstance(files, (str, bytes, os.PathLike)):
        files = [files]
    names = [file_name(f) for f in files]
    if not names:
        raise ArgumentError("no file named")
    return names


def variable_table(variables: Optional[Mapping[Param, str]]) -> Tuple[Tuple[int, str], ...]:
    """Explicit variables as sorted (code, name) pairs, a hashable form."""
    if not variables:
        return ()
    table = {}
    for param, name in variables.items():
        if not isinstance(name, str) or not name or "\0" in name:
            raise ArgumentError(f"the variable name of {param!r} must be a non-empty string")
        table[param_code(param)] = name
    return tuple(sorted(table.items()))


def seconds_of(span: Union[float, dt.timedelta]) -> float:
    """A span of time as seconds, 0 or more (infinity: any span)."""
    if isinstance(span, dt.timedelta):
        seconds = span.total_seconds()
    elif isinstance(span, np.timedelta64):
        seconds = float(span / np.timedelta64(1, "ms")) / 1000.0
    else:
        try:
            seconds = float(span)
        except (TypeError, ValueError):
            raise ArgumentError(f"nearest_within must be seconds or a timedelta, not {span!r}") \
                from None
    if not seconds >= 0:
        raise ArgumentError(f"nearest_within must be 0 or more seconds, not {span!r}")
    return seconds


# Functions that answer requests whose inputs are objects of another array
# library (metoz.xarray registers the one for xarray): each takes the
# arguments of Context.sample and returns NotImplemented for inputs that are
# not its own.
_wrappers: List[Callable[..., Any]] = []


def register_wrapper(wrapper: Callable[..., Any]) -> None:
    """Adds a wrapper that :meth:`Context.sample` asks first."""
    if wrapper not in _wrappers:
        _wrappers.append(wrapper)


class _Handle:
    """One context of the library, with the log callback it calls and the
    storage its options point at; freed when the handle goes."""

    def __init__(self, lib: _ffi.ContextLibrary, memory: int, threads: int,
                 variables: Tuple[Tuple[int, str], ...], nearest_within: float = 0.0) -> None:
        self.lib = lib
        self.ptr = None
        self.lines: List[Tuple[int, bytes]] = []
        lines = self.lines

        # Runs inside the library, maybe on a thread that Python did not
        # start; ctypes takes the GIL for it.  It only keeps the line: the
        # handlers of `logging` run after the request, outside the library.
        def keep(_user, level, line):
            lines.append((level, line or b""))

        self._log = _ffi.LOG_FN(keep)
        options = _ffi.Options()
        lib.options_init(ctypes.byref(options))
        options.memory_budget = memory
        options.threads = threads
        options.log = self._log
        options.nearest_within = nearest_within
        self._names = [name.encode() for _, name in variables]
        if variables:
            table = (_ffi.Variable * len(variables))()
            for entry, (code, _), raw in zip(table, variables, self._names):
                entry.param = code
                entry.name = raw
            options.variables = table
            options.nvariables = len(variables)
        ptr = lib.context_new(ctypes.byref(options))
        if not ptr:
            raise error_for(5, "metoz_context_new refused the options or found no storage")
        self.ptr = ptr

        # Reused by every request of the handle; a handle serves one thread.
        self.request = _ffi.Request()
        self.request_ref = ctypes.byref(self.request)
        self.sample = lib.sample
        self._outputs: Dict[int, Any] = {}

    def outputs(self, count: int):
        found = self._outputs.get(count)
        if found is None:
            found = self._outputs[count] = (_ffi.Output * count)()
        return found

    def take_lines(self) -> List[Tuple[int, str]]:
        taken = [(level, raw.decode("utf-8", "replace")) for level, raw in self.lines]
        self.lines.clear()
        return taken

    def __del__(self) -> None:
        if self.ptr:
            self.lib.context_free(self.ptr)
            self.ptr = None


class Context:
    """Options of requests and the contexts of the library that answer them.

    ``memory``: bytes of resident grids the process-wide cache may keep
    before it evicts the least recently used (0: the library's default,
    1 GiB).  ``threads``: threads one request may use (0: the machine's
    cores; 1: the calling thread only).  ``variables``: explicit variable
    names by parameter, for files whose variables the library would not
    choose by itself (``{"press": "msl"}``).  ``nearest_within``: seconds
    (or a ``datetime.timedelta``), 0 or more; an instant at most that far
    before the first step of the files or after the last (the bound
    included) is answered from the nearest step alone, with difference 0;
    0 refuses every instant outside the steps (:class:`TimeError`).
    """

    def __init__(self, memory: int = 0, threads: int = 0,
                 variables: Optional[Mapping[Param, str]] = None,
                 nearest_within: Union[float, dt.timedelta] = 0.0) -> None:
        memory = int(memory)
        threads = int(threads)
        if memory < 0:
            raise ArgumentError("memory must be 0 or a number of bytes")
        if not 0 <= threads < 2**32:
            raise ArgumentError("threads must be 0 or a positive count")
        self.memory = memory
        self.threads = threads
        self.variables = variable_table(variables)
        self.nearest_within = seconds_of(nearest_within)
        self._local = threading.local()

    # Pickling keeps the options only; the library's contexts are made anew.
    def __reduce__(self):
        return (_rebuild, (self.memory, self.threads, self.variables, self.nearest_within))

    def __repr__(self) -> str:
        extra = f", variables={dict(self.variables)!r}" if self.variables else ""
        if self.nearest_within:
            extra += f", nearest_within={self.nearest_within!r}"
        return f"metoz.Context(memory={self.memory}, threads={self.threads}{extra})"

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Context):
            return NotImplemented
        return self._key() == other._key()

    def __hash__(self) -> int:
        return hash(self._key())

    def _key(self):
        return (self.memory, self.threads, self.variables, self.nearest_within)

    def _handle(self, variables: Tuple[Tuple[int, str], ...]) -> _Handle:
        handles = getattr(self._local, "handles", None)
        if handles is None:
            handles = self._local.handles = {}
        handle = handles.get(variables)
        if handle is None:
            handle = handles[variables] = _Handle(_ffi.context_library(), self.memory,
                                                  self.threads, variables, self.nearest_within)
        return handle

    def sample(self, lat: Any, lon: Any, time: Any, files: Files,
               params: Union[Param, Sequence[Param]], correction: Optional[PathLike] = None,
               variables: Optional[Mapping[Param, str]] = None):
        """Interpolate one or several parameters at the pixels ``lat``, ``lon``.

        ``lat``, ``lon`` (degrees) and, when it is an array, ``time`` are
        broadcast against each other like the arguments of a NumPy ufunc.
        ``time``: a datetime (naive: UTC), a date, a numpy.datetime64, or an
        array of per-pixel times (datetime64 of any unit).  ``files``: one
        climatology, or any number of time-stamped files in any order (an
        ``xarray.Dataset`` among them is read as a file would be, loading
        only the steps that bracket the instants: see
        ``metoz._dataset_source``); each
        parameter is taken from those that hold it (a parameter that none
        holds raises FormatError).  ``params``: a name or code, or a sequence
        of them.  ``correction``: an ozone correction file or None; it must
        exist (FileError), and it is refused with ozone from CF netCDF or
        GRIB2 files (ArgumentError).  ``variables``: explicit variable names
        for this request, over those of the context.

        Returns ``{name: Sample(value, diff, flag)}`` in the order of
        ``params``; when any of ``lat``, ``lon``, ``time`` is an
        ``xarray.DataArray``, an ``xarray.Dataset`` instead (see
        :func:`metoz.xarray.sample`), computed lazily with Dask when the
        inputs are chunked.  Raises a :class:`metoz.MetozError` subclass when
        the library refuses the request.
        """
        for wrapper in _wrappers:
            found = wrapper(self, lat, lon, time, files, params, correction, variables)
            if found is not NotImplemented:
                return found
        entry = _codes(params)
        arrays = self._sample(entry, lat, lon, time, files, correction, variables, None)
        return {PARAMETER_NAMES[code]: Sample(*arrays[3 * k:3 * k + 3])
                for k, code in enumerate(entry[0])}

    def sample_arrays(self, lat: Any, lon: Any, time: Any, files: Files,
                      params: Union[Param, Sequence[Param]],
                      correction: Optional[PathLike] = None,
                      variables: Optional[Mapping[Param, str]] = None,
                      time_reference: Optional[np.datetime64] = None) -> Tuple[np.ndarray, ...]:
        """:meth:`sample` on arrays, its results flat: value, diff, flag of the
        first parameter, then of the next, ...  The form that
        ``xarray.apply_ufunc`` takes.  ``time_reference``: the instant that
        per-pixel times count from (default: their earliest), so that the
        blocks of one granule share it."""
        return self._sample(_codes(params), lat, lon, time, files, correction, variables,
                            time_reference)

    def _sample(self, entry, lat, lon, time, files, correction, variables, time_reference):
        codes, code_array = entry
        datasets = ()
        if "xarray" in sys.modules:
            from . import _dataset_source
            files, datasets = _dataset_source.split(files)
        file_array = _files(files) if not datasets or files else (0, None, None)
        cor = None if correction is None else file_name(correction)
        table = self.variables
        if variables:
            table = tuple(sorted({**dict(table), **dict(variable_table(variables))}.items()))
        sources = None
        if datasets:
            sources = _dataset_source.Sources(datasets, codes, table)
            if sources.count == 0 and not files:
                raise FormatError(
                    f"no Dataset holds {', '.join(PARAMETER_NAMES[c] for c in codes)}: no "
                    "variable has one of its standard names or producers' names; name it with "
                    "variables={NAME: VARIABLE}")

        lat = _positions(lat)
        lon = _positions(lon)
        offsets, per_line = None, 1
        if _time.is_time_array(time):
            shape = _broadcast_shape(lat, lon, time)
            (year, day, msec), offsets, per_line = _time.request_offsets(time, shape,
                                                                         time_reference)
        else:
            year, day, msec = _instant(time)
            shape = lat.shape if lat.shape == lon.shape else _broadcast_shape(lat, lon)
        if lat.shape != shape:
            lat = np.broadcast_to(lat, shape)
        if lon.shape != shape:
            lon = np.broadcast_to(lon, shape)
        flat_lat = lat if lat.ndim == 1 else np.ascontiguousarray(lat).reshape(-1)
        flat_lon = lon if lon.ndim == 1 else np.ascontiguousarray(lon).reshape(-1)
        if flat_lat.strides != (4,) or flat_lon.strides != (4,):
            flat_lat = np.ascontiguousarray(flat_lat)
            flat_lon = np.ascontiguousarray(flat_lon)
        npix = flat_lat.size

        # One block for the values and differences of every parameter, one
        # for the flags; each parameter's results are rows of them.
        nparams = len(codes)
        floats = np.empty((nparams, 2, npix), np.float32)
        flags = np.empty((nparams, npix), np.int16)
        handle = self._handle(table)
        outputs = handle.outputs(nparams)
        base, step = _address(floats), 4 * npix
        flag_base = _address(flags)
        addresses = []
        for k in range(nparams):
            addresses += [base + 2 * k * step, base + (2 * k + 1) * step,
                          flag_base + k * 2 * npix]
        _ffi.pack_outputs(outputs, addresses)
        offset_address = None if offsets is None else _address(offsets)
        _ffi.pack_request(handle.request, code_array[1], nparams, year, day, msec,
                          offset_address if per_line == 1 else None, file_array[1],
                          file_array[0], _correction_address(cor), _address(flat_lat),
                          _address(flat_lon), npix, offset_address if per_line > 1 else None,
                          per_line if per_line > 1 else 0,
                          sources=sources.address if sources else None,
                          nsources=sources.count if sources else 0)
        status = handle.sample(handle.ptr, handle.request_ref, outputs)
        if sources is not None and sources.error() is not None:
            raise sources.error()
        if handle.lines:
            lines = handle.take_lines()
            log_context_lines(lines)
        else:
            lines = []
        if status != 0:
            message = (handle.lib.context_message(handle.ptr) or b"").decode("utf-8", "replace")
            raise error_for(status, message, [line for _, line in lines])
        results = []
        for k in range(nparams):
            results += [floats[k, 0], floats[k, 1], flags[k]]
        if len(shape) != 1:
            results = [a.reshape(shape) for a in results]
        return tuple(results)


_from_buffer = ctypes.c_char.from_buffer
_addressof = ctypes.addressof


def _positions(values: Any) -> np.ndarray:
    """Latitudes or longitudes as float32; a masked one is NaN, a position
    that cannot be, which the library flags (1)."""
    if isinstance(values, np.ma.MaskedArray):
        return np.ma.filled(values.astype(np.float32), np.float32(np.nan))
    return np.asarray(values, dtype=np.float32)


def _address(array: np.ndarray) -> int:
    """The address of a C-contiguous array's data.  ctypes finds that of a
    writable buffer at a tenth of the cost of ``array.ctypes.data``; read-only
    and empty arrays take the long way."""
    try:
        return _addressof(_from_buffer(array))
    except (TypeError, ValueError, BufferError):
        return array.ctypes.data


def _broadcast_shape(*arrays: Any) -> Tuple[int, ...]:
    try:
        return np.broadcast_shapes(*(np.shape(a) for a in arrays))
    except ValueError as e:
        raise ArgumentError(f"lat, lon and time do not broadcast: {e}") from None


# Small caches of what repeated requests convert alike: the instant, the
# parameter codes and the file names in the forms that the library takes.
# A scan line at a time, a request costs little more in Python than in C.
_CACHE_SIZE = 256
_instants: Dict[Any, Tuple[int, int, int]] = {}
_code_arrays: Dict[Any, Tuple[List[int], Tuple[Any, int]]] = {}
_file_arrays: Dict[Any, Tuple[int, int, Any]] = {}


def _remember(cache: Dict, key: Any, value: Any) -> Any:
    if len(cache) >= _CACHE_SIZE:
        cache.clear()
    cache[key] = value
    return value


def _hashable(value: Any) -> Any:
    """A key for ``value``, or None when it cannot be one."""
    if isinstance(value, (list, tuple)):
        value = tuple(value)
    try:
        hash(value)
    except TypeError:
        return None
    return (type(value), value)


def _instant(time: Any) -> Tuple[int, int, int]:
    # Instants that compare equal are the same instant, whatever their type.
    try:
        found = _instants.get(time)
    except TypeError:
        return _time.instant(time)
    if found is None:
        found = _remember(_instants, time, _time.instant(time))
    return found


_corrections: Dict[bytes, Any] = {}


def _correction_address(name: Optional[bytes]) -> Optional[int]:
    """The address of a NUL-terminated copy of a correction file's name."""
    if name is None:
        return None
    found = _corrections.get(name)
    if found is None:
        found = _remember(_corrections, name, ctypes.create_string_buffer(name))
    return ctypes.addressof(found)


def _codes(params: Any) -> Tuple[List[int], Tuple[Any, int]]:
    key = _hashable(params)
    found = _code_arrays.get(key) if key is not None else None
    if found is None:
        codes = param_codes(params)
        array = (ctypes.c_int32 * len(codes))(*codes)
        found = (codes, (array, ctypes.addressof(array)))
        if key is not None:
            _remember(_code_arrays, key, found)
    return found


def _files(files: Any) -> Tuple[int, int, Any]:
    """(count, address, storage) of the NUL-terminated names of ``files``."""
    key = tuple(files) if isinstance(files, list) else files
    try:
        found = _file_arrays.get(key)
    except TypeError:
        found, key = None, None
    if found is None:
        names = file_names(files)
        array = (ctypes.c_char_p * len(names))(*names)
        found = (len(names), ctypes.addressof(array), (array, names))
        if key is not None:
            _remember(_file_arrays, key, found)
    return found


def _rebuild(memory: int, threads: int, variables: Tuple[Tuple[int, str], ...],
             nearest_within: float = 0.0) -> Context:
    return Context(memory, threads, dict(variables), nearest_within)
