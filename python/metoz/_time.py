"""Instants of requests: one instant plus, for whole granules, an offset in
seconds per pixel, reckoned before the times are spread over the pixels."""

from __future__ import annotations

import datetime as dt
import math
from typing import Any, Optional, Tuple

import numpy as np

from .errors import ArgumentError

_MS = np.timedelta64(1, "ms")
_EPOCH = dt.datetime(1970, 1, 1)


def is_time_array(time: Any) -> bool:
    """Whether ``time`` holds one time per pixel rather than one instant."""
    if isinstance(time, (dt.date, np.datetime64, str)):
        return False
    return np.ndim(time) > 0


def as_datetime64(time: Any) -> np.ndarray:
    """Times (datetime64 of any unit, datetimes, ISO strings) as datetime64[ns];
    NaT is refused, and so are numbers: numpy would take them as counts of
    nanoseconds since 1970, which no caller means."""
    kind = np.asarray(time).dtype.kind
    if kind in "biufc":
        raise ArgumentError(
            f"times must be datetime64 values, datetimes or ISO 8601 strings, not numbers "
            f"({np.asarray(time).dtype})")
    try:
        times = np.asarray(time, dtype="datetime64[ns]")
    except (TypeError, ValueError) as e:
        raise ArgumentError(f"times must be datetime64 values or datetimes: {e}") from None
    if np.isnat(times).any():
        raise ArgumentError("a time is NaT (not a time)")
    return times


def _utc_naive(when: dt.date) -> dt.datetime:
    if isinstance(when, dt.datetime):
        if when.tzinfo is not None and when.utcoffset() is not None:
            when = when.astimezone(dt.timezone.utc).replace(tzinfo=None)
        return when.replace(tzinfo=None)
    return dt.datetime(when.year, when.month, when.day)


def instant(when: Any) -> Tuple[int, int, int]:
    """(year, day of year, milliseconds of the day) of one instant: a datetime
    (naive ones are UTC, aware ones are converted), a date (its midnight) or a
    numpy.datetime64 scalar.  Parts finer than a millisecond are cut."""
    if isinstance(when, (np.datetime64, str)) or (isinstance(when, np.ndarray) and when.ndim == 0):
        ms = int(as_datetime64(when).astype("datetime64[ms]").astype(np.int64))
        when = _EPOCH + dt.timedelta(milliseconds=ms)
    elif isinstance(when, dt.date):
        when = _utc_naive(when)
    else:
        raise ArgumentError(
            f"time must be a datetime, a date or numpy.datetime64 values, not {type(when).__name__}")
    when = when.replace(microsecond=when.microsecond // 1000 * 1000)
    day = when.timetuple().tm_yday
    msec = ((when.hour * 60 + when.minute) * 60 + when.second) * 1000 + when.microsecond // 1000
    return when.year, day, msec


def reference(times: np.ndarray) -> np.datetime64:
    """The instant that per-pixel times are counted from: the earliest,
    cut to the millisecond, so that every offset is at least 0."""
    times = as_datetime64(times)
    if times.size == 0:
        raise ArgumentError("per-pixel times are empty; give one instant instead")
    return times.min().astype("datetime64[ms]")


def offsets(times: np.ndarray, start: np.datetime64) -> np.ndarray:
    """Seconds from ``start`` to each of ``times``, as float64."""
    ns = (as_datetime64(times) - np.datetime64(start, "ns")).astype(np.int64)
    return ns / 1e9


def request_offsets(time: Any, shape: Tuple[int, ...], ref: Optional[Any] = None
                    ) -> Tuple[Tuple[int, int, int], np.ndarray, int]:
    """The instant of a request and its offsets, for per-pixel times
    (see :func:`as_datetime64`) that broadcast to ``shape``: ``(instant, offsets,
    per_line)``, where ``offsets`` holds the seconds of each line of
    ``per_line`` consecutive pixels of the flat request (1: one a pixel).

    The times are read once for each value they hold: along the trailing
    axes over which they do not vary (size 1, or a broadcast view's stride
    0) the pixels of a line share one offset, so a granule with a time a scan
    line is reckoned once a line.  ``ref`` fixes the instant that the offsets
    count from (default: the earliest time), so that the pieces of one
    granule share it."""
    if isinstance(time, np.ndarray) and 0 in time.strides:
        # A broadcast view: its own values only.
        time = time[tuple(slice(0, 1) if step == 0 else slice(None) for step in time.strides)]
    times = as_datetime64(time)
    if math.prod(shape) == 0:
        times = np.broadcast_to(times, shape)
        start = reference(times) if ref is None else np.datetime64(ref, "ms")
        return instant(start), np.empty(0, np.float64), 1
    ndim = len(shape)
    times = times.reshape((1,) * (ndim - times.ndim) + times.shape)
    varying = [k for k in range(ndim) if times.shape[k] != 1 and times.strides[k] != 0]
    last = varying[-1] if varying else -1
    # One time of each line: the first along every axis they do not vary on.
    own = times[tuple(slice(None) if k in varying else slice(0, 1) for k in range(ndim))]
    start = reference(own) if ref is None else np.datetime64(ref, "ms")
    lines = np.empty(shape[:last + 1], np.float64)
    lines[...] = offsets(own, start).reshape(own.shape[:last + 1])
    return instant(start), lines.reshape(-1), math.prod(shape[last + 1:])
