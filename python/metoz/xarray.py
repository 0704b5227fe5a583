"""Requests on xarray objects: the pixels' dims and coords are kept, the
results come as a Dataset, and chunked inputs are answered block by block
with Dask (``xarray.apply_ufunc(..., dask="parallelized")``).

:meth:`metoz.Context.sample` hands its request here when any of ``lat``,
``lon``, ``time`` is an ``xarray.DataArray``; :func:`sample` is the same on
any inputs.  The xarray package itself is imported only when a request
needs it."""

from __future__ import annotations

import os
import sys
from typing import Any, Mapping, Optional, Sequence

import numpy as np

from . import _time, context
from ._params import PARAMETER_NAMES, UNITS, Param, param_codes
from .context import Context, Files, PathLike, file_name, file_names

__all__ = ["sample", "Blocks"]


def _chunked(value: Any) -> bool:
    return getattr(value, "chunks", None) is not None


def _earliest(time: Any) -> np.datetime64:
    """The earliest of per-pixel times; a reduction of its own when they are
    chunked (Dask cannot take the minimum of datetime64 blocks itself)."""
    data = getattr(time, "data", time)
    if _chunked(data):
        ns = data.astype("datetime64[ns]").view(np.int64).min().compute()
        return np.datetime64(int(ns), "ns")
    return np.asarray(data).min()


class Blocks:
    """The function that ``apply_ufunc`` calls on each block: picklable, so
    that the workers of a distributed cluster receive the options and make
    their own contexts."""

    def __init__(self, ctx: Context, time: Any, files: Files, codes: Sequence[int],
                 correction: Optional[PathLike], variables: Optional[Mapping[Param, str]],
                 time_reference: Optional[np.datetime64]) -> None:
        self.ctx = ctx
        self.time = time  # None: per-pixel times come as the third input
        self.files = files
        self.codes = list(codes)
        self.correction = correction
        self.variables = dict(variables) if variables else None
        self.time_reference = time_reference

    def __call__(self, lat: np.ndarray, lon: np.ndarray, *times: np.ndarray):
        time = times[0] if self.time is None else self.time
        return self.ctx.sample_arrays(lat, lon, time, self.files, self.codes, self.correction,
                                      self.variables, self.time_reference)


def sample(ctx: Context, lat: Any, lon: Any, time: Any, files: Files,
           params: Any, correction: Optional[PathLike] = None,
           variables: Optional[Mapping[Param, str]] = None):
    """The results of :meth:`Context.sample` as an ``xarray.Dataset``.

    Per parameter ``p``: ``p`` (value, with ``units``), ``p_diff`` (the
    difference of the two analysis times, same units) and ``p_flag`` (1 where
    no valid grid value surrounded the pixel).  The pixels' dims and coords
    are those of the broadcast inputs; the attributes ``files`` (a name a
    line) and, when given, ``correction`` name the files read."""
    import xarray as xr

    codes = param_codes(params)
    names = [os.fsdecode(n) for n in file_names(files)]
    if correction is not None:
        file_name(correction)
    if isinstance(time, xr.DataArray) and time.ndim == 0:
        time = time.values
    per_pixel = _time.is_time_array(time)
    inputs = [lat, lon]
    reference = None
    if per_pixel:
        if not isinstance(time, xr.DataArray):
            time = np.asarray(time)
        inputs.append(time)
        reference = _time.reference(_earliest(time))
    lazy = any(_chunked(v) for v in inputs)
    func = Blocks(ctx, None if per_pixel else time, files, codes, correction, variables,
                  reference)
    outputs = xr.apply_ufunc(
        func, *inputs,
        output_core_dims=[()] * (3 * len(codes)),
        output_dtypes=[np.float32, np.float32, np.int16] * len(codes),
        dask="parallelized" if lazy else "forbidden")
    if len(codes) * 3 == 1:
        outputs = (outputs,)

    data = {}
    for k, code in enumerate(codes):
        name = PARAMETER_NAMES[code]
        value, diff, flag = outputs[3 * k:3 * k + 3]
        data[name] = value.assign_attrs(units=UNITS[name], long_name=f"{name} at the pixels")
        data[f"{name}_diff"] = diff.assign_attrs(
            units=UNITS[name], long_name=f"{name}: absolute difference of the two analysis times")
        data[f"{name}_flag"] = flag.assign_attrs(
            long_name=f"{name}: no valid grid value around the pixel",
            flag_values=np.array([0, 1], np.int16), flag_meanings="valid no_valid_grid_value")
    # One string, a name a line: netCDF attributes hold no lists of strings.
    attrs = {"files": "\n".join(names)}
    if correction is not None:
        attrs["correction"] = os.fsdecode(correction)
    return xr.Dataset(data, attrs=attrs)


def _hook(ctx: Context, lat: Any, lon: Any, time: Any, files: Files, params: Any,
          correction: Optional[PathLike], variables: Optional[Mapping[Param, str]]):
    """:func:`sample` when an input is a DataArray, else NotImplemented."""
    xr = sys.modules.get("xarray")  # no DataArray without xarray loaded
    if xr is None or not (isinstance(lat, xr.DataArray) or isinstance(lon, xr.DataArray)
                          or isinstance(time, xr.DataArray)):
        return NotImplemented
    return sample(ctx, lat, lon, time, files, params, correction, variables)


context.register_wrapper(_hook)
