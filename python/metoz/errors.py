"""The exceptions of the package: one class per status of the library.

Every failure that the library reports derives from :class:`MetozError`,
which carries the status code and the library's own message.  Arguments that
the package itself refuses before calling the library raise
:class:`ArgumentError`, which is also a :class:`ValueError`.
"""

from __future__ import annotations

from typing import Dict, Iterable, Optional, Type

__all__ = ["MetozError", "ArgumentError", "FileError", "FormatError", "TimeError",
           "OutOfMemoryError", "InternalError", "STATUS_NAMES", "error_for"]

#: Status codes of the context interface and what they name.
STATUS_NAMES: Dict[int, str] = {
    0: "success", 1: "argument", 2: "file", 3: "format", 4: "time", 5: "memory", 6: "internal",
}


class MetozError(RuntimeError):
    """A request that the library refused.

    ``status`` is the library's status code (None for failures of the older
    ``get_ancillary`` routine, which has none), ``message`` the library's own
    reason, ``printed`` the lines that it reported during the request."""

    status: Optional[int] = None

    def __init__(self, message: str, status: Optional[int] = None,
                 printed: Iterable[str] = ()) -> None:
        super().__init__(message)
        self.message = message
        if status is not None:
            self.status = status
        self.printed = list(printed)


class ArgumentError(MetozError, ValueError):
    """An argument that cannot make a request: bad shape, unknown parameter,
    an instant out of range, no files."""
    status = 1


class FileError(MetozError, OSError):
    """A file could not be opened or read."""
    status = 2

    def __str__(self) -> str:
        # OSError would print its own "[Errno ...]" form.
        return self.message


class FormatError(MetozError):
    """A file's content is not what the library reads."""
    status = 3


class TimeError(MetozError):
    """The instant of a pixel lies outside the files."""
    status = 4


class OutOfMemoryError(MetozError, MemoryError):
    """The library could not obtain storage."""
    status = 5


class InternalError(MetozError):
    """A fault of the library itself."""
    status = 6


_BY_STATUS: Dict[int, Type[MetozError]] = {
    cls.status: cls for cls in (ArgumentError, FileError, FormatError, TimeError,
                                OutOfMemoryError, InternalError)
}


def error_for(status: int, message: str, printed: Iterable[str] = ()) -> MetozError:
    """The exception for a status code of the library; codes this package does
    not know give a plain :class:`MetozError`."""
    cls = _BY_STATUS.get(status, MetozError)
    return cls(message or f"request failed ({STATUS_NAMES.get(status, 'unknown')} error)",
               status=status, printed=printed)
