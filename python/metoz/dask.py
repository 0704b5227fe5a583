"""Granules spread over the workers of a ``distributed`` cluster.

    from distributed import Client, LocalCluster
    import metoz, metoz.dask

    granules = [metoz.dask.Granule(files=met, time=start, geolocation=path)
                for path, start in scenes]
    with Client(LocalCluster(n_workers=8, threads_per_worker=1)) as client:
        results = metoz.dask.sample_granules(client, granules, ["press", "ozone"])

Each task carries the options of its :class:`metoz.Context` and the names
of its files, never their content: the worker opens the geolocation and the
ancillary files itself, so they must be where the workers see them (a
shared file system on a real cluster).  A worker process keeps one
``Context`` per set of options for all its tasks, so the grids it reads stay
resident in it for the next granules that need them.
"""

from __future__ import annotations

import dataclasses
import os
import threading
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np

from .context import Context, Files, Param, PathLike, Sample

__all__ = ["Granule", "GranuleResults", "sample_granule", "map_granules", "sample_granules",
           "read_geolocation"]


@dataclasses.dataclass
class Granule:
    """One granule: where its pixels are, when, and the ancillary files for it.

    Give ``lat`` and ``lon`` arrays, or ``geolocation``, the name of a file
    that the worker reads them from (see :func:`read_geolocation`).  ``time``:
    one instant or per-pixel times; None takes the geolocation file's
    ``time``.  ``files`` may hold xarray Datasets beside paths, as
    :meth:`Context.sample` takes them (on a cluster they are pickled to the
    worker: open them lazily, from a store the workers reach).  ``name`` is
    handed back with the results, as the ``name`` of
    the :class:`GranuleResults` that :func:`sample_granule` returns."""

    files: Files
    time: Any = None
    lat: Any = None
    lon: Any = None
    geolocation: Optional[PathLike] = None
    correction: Optional[PathLike] = None
    name: Optional[str] = None

    def __post_init__(self) -> None:
        has_arrays = self.lat is not None and self.lon is not None
        if has_arrays == (self.geolocation is not None):
            raise ValueError("a granule needs lat and lon arrays, or a geolocation file, not both")
        if self.time is None and self.geolocation is None:
            raise ValueError("a granule given by arrays needs its time")


class GranuleResults(dict):
    """The results of one granule, ``{name: Sample}`` as
    :meth:`metoz.Context.sample` gives them, with the granule's ``name``
    (None when it has none), so that results gathered from many tasks say
    which granule they belong to.  Pickles with its name."""

    def __init__(self, results: Dict[str, Sample], name: Optional[str] = None) -> None:
        super().__init__(results)
        self.name = name

    def __repr__(self) -> str:
        return f"GranuleResults(name={self.name!r}, {dict.__repr__(self)})"


def read_geolocation(path: PathLike) -> Dict[str, np.ndarray]:
    """``lat``, ``lon`` and, when present, ``time`` of a geolocation file:
    a NumPy ``.npz`` archive, or any file that ``xarray.open_dataset`` reads
    (netCDF), with variables of those names.  ``time`` broadcasts against
    ``lat`` and ``lon``, or holds one time per line of 2-D ones."""
    path = os.fspath(path)
    if str(path).endswith(".npz"):
        with np.load(path) as archive:
            return {k: archive[k] for k in ("lat", "lon", "time") if k in archive.files}
    import xarray as xr
    with xr.open_dataset(path) as ds:
        return {k: ds[k].values for k in ("lat", "lon", "time") if k in ds.variables}


# One Context per set of options in each worker process, kept for the life of
# the process; the contexts of the library under it are one per worker thread.
_contexts: Dict[Tuple, Context] = {}
_contexts_lock = threading.Lock()


def _worker_context(options: Context) -> Context:
    key = options._key()
    with _contexts_lock:
        ctx = _contexts.get(key)
        if ctx is None:
            ctx = _contexts[key] = options
        return ctx


def sample_granule(granule: Granule, params: Union[Param, Sequence[Param]],
                   context: Optional[Context] = None,
                   finish: Optional[Callable[[Granule, Dict[str, Sample]], Any]] = None) -> Any:
    """The results of one granule, a :class:`GranuleResults` (``{name:
    Sample}`` with the granule's ``name``); runs where it is called (on a
    worker, when submitted).  ``finish(granule, results)``, when
    given, runs there too and its return is handed back instead: to write the
    results beside the granule, or reduce them, rather than send them over
    the network."""
    ctx = _worker_context(context if context is not None else Context(threads=1))
    lat, lon, time = granule.lat, granule.lon, granule.time
    if granule.geolocation is not None:
        geo = read_geolocation(granule.geolocation)
        lat, lon = geo["lat"], geo["lon"]
        if time is None:
            if "time" not in geo:
                raise ValueError(f"{granule.geolocation}: no time in the file, and none given")
            time = geo["time"]
            # A swath file keeps one time per scan line.
            if np.ndim(time) == 1 and np.ndim(lat) == 2 and len(time) == np.shape(lat)[0]:
                time = np.asarray(time)[:, None]
    results = GranuleResults(
        ctx.sample(lat, lon, time, granule.files, params, correction=granule.correction),
        granule.name)
    return results if finish is None else finish(granule, results)


def map_granules(client, granules: Sequence[Granule], params: Union[Param, Sequence[Param]],
                 context: Optional[Context] = None,
                 finish: Optional[Callable[[Granule, Dict[str, Sample]], Any]] = None,
                 **submit: Any) -> List[Any]:
    """Submits one task per granule to ``client`` (a ``distributed.Client``)
    and returns their futures, in the order of ``granules``.  ``context``
    gives the options (default: one thread per request, since the cluster's
    workers are the parallelism); ``submit`` goes to ``client.map`` (for
    instance ``resources`` or ``priority``)."""
    ctx = context if context is not None else Context(threads=1)
    submit.setdefault("pure", False)
    return client.map(sample_granule, list(granules), params=params, context=ctx,
                      finish=finish, **submit)


def sample_granules(client, granules: Sequence[Granule],
                    params: Union[Param, Sequence[Param]], context: Optional[Context] = None,
                    finish: Optional[Callable[[Granule, Dict[str, Sample]], Any]] = None,
                    **submit: Any) -> List[Any]:
    """:func:`map_granules`, then the results gathered, in order.  The first
    granule that fails raises its exception here."""
    return client.gather(map_granules(client, granules, params, context, finish, **submit))
