"""The parameters: their names, codes and units, as the library numbers them.

A leaf of the package: every other module takes the parameters from here.
"""

from __future__ import annotations

from typing import Dict, Iterable, List, Tuple, Union

import numpy as np

from .errors import ArgumentError

Param = Union[str, int]

#: Parameter names by code, as the library numbers them.
PARAMETER_NAMES: Tuple[str, ...] = ("z_wind", "m_wind", "press", "p_water", "ozone", "rel_hum")

#: Parameter names and their codes.
PARAMETERS: Dict[str, int] = {name: code for code, name in enumerate(PARAMETER_NAMES)}

#: Units of the values of each parameter.
UNITS: Dict[str, str] = {"z_wind": "m s-1", "m_wind": "m s-1", "press": "hPa",
                         "p_water": "kg m-2", "ozone": "DU", "rel_hum": "%"}


def param_code(param: Param) -> int:
    """The code 0..5 of a parameter given by name (any case) or by code."""
    if isinstance(param, str):
        try:
            return PARAMETER_NAMES.index(param.lower())
        except ValueError:
            raise ArgumentError(f"unknown parameter {param!r}; one of "
                                f"{', '.join(PARAMETER_NAMES)}") from None
    if isinstance(param, (bool, np.bool_)) or not isinstance(param, (int, np.integer)):
        raise TypeError(f"a parameter is a name or an integer code 0..5, not {param!r}")
    if not 0 <= int(param) <= 5:
        raise ArgumentError(f"parameter code {int(param)} is not in 0..5")
    return int(param)


def param_codes(params: Union[Param, Iterable[Param]]) -> List[int]:
    """Codes of one parameter or of several, in order, each once."""
    if isinstance(params, (str, int, np.integer)):
        params = [params]
    codes: List[int] = []
    for p in params:
        code = param_code(p)
        if code in codes:
            raise ArgumentError(f"parameter {PARAMETER_NAMES[code]} is asked for twice")
        codes.append(code)
    if not codes:
        raise ArgumentError("no parameter asked for")
    return codes
