"""The one place that finds and loads libmetoz.so.0; the routines of each
interface are bound on the loaded library by the modules that call them."""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path
from typing import Any, Dict, Optional, Type, TypeVar

SONAME = "libmetoz.so.0"
T = TypeVar("T")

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


class Library:
    """The loaded library, with the routines bound on it.

    ``routines(Kind)`` gives the process's one ``Kind(cdll)``: the context
    interface's routines (:mod:`metoz._ffi`) and the legacy call's
    (:mod:`metoz._legacy`) are each bound once, on first use."""

    def __init__(self, cdll: ctypes.CDLL) -> None:
        self.cdll = cdll
        self._routines: Dict[type, Any] = {}

    def routines(self, kind: Type[T]) -> T:
        found = self._routines.get(kind)
        if found is None:
            with _lock:
                found = self._routines.get(kind)
                if found is None:
                    found = self._routines[kind] = kind(self.cdll)
        return found


# The one lock of loading: the library is found and loaded, and each set of
# routines bound, once per process whichever thread comes first.
_lock = threading.RLock()
_loaded: Optional[Library] = None


def library() -> Library:
    """The process's Library, loaded on first use."""
    global _loaded
    found = _loaded
    if found is None:
        with _lock:
            if _loaded is None:
                _loaded = Library(find_library())
            found = _loaded
    return found
