"""The package's one logger, ``"metoz"`` of :mod:`logging`, which receives
every line that the library reports: its failures at ERROR, its warnings at
WARNING, its notes at INFO."""

from __future__ import annotations

import logging

logger = logging.getLogger("metoz")

# The levels of the context interface's log callback (METOZ_LOG_ERROR,
# METOZ_LOG_WARNING, METOZ_LOG_INFO).
_CONTEXT_LEVELS = {0: logging.ERROR, 1: logging.WARNING, 2: logging.INFO}


def log_context_lines(lines) -> None:
    """Logs (level, text) pairs of the context interface's callback."""
    for level, line in lines:
        logger.log(_CONTEXT_LEVELS.get(level, logging.INFO), "%s", line)


def printed_level(line: str) -> int:
    """The level of a line that the legacy call printed: ``****ERROR`` and
    `` E: `` lines are failures, lines that say WARNING warnings, the others
    notes."""
    if "****ERROR" in line or " E: " in line:
        return logging.ERROR
    if "WARNING" in line:
        return logging.WARNING
    return logging.INFO


def log_printed_lines(lines) -> None:
    """Logs the lines that the legacy call printed, each at its level."""
    for line in lines:
        logger.log(printed_level(line), "%s", line)
