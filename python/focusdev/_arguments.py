"""Checks of the values a host hands over, made before anything is sent.

The library sends the low 8 or 16 bits of a value unchecked; a typo such as
a laser power of 300 would reach the device as 44. The binding refuses
instead: a value the wire cannot carry is a ValueError naming the argument
and its range, and anything that is not an integer (bool and float
included) is a TypeError.
"""

from __future__ import annotations

import math
import numbers
import operator
from typing import Any, Optional

BYTE_MAX = 0xFF
WORD_MAX = 0xFFFF
UINT32_MAX = 0xFFFFFFFF


def _whole_number(name: str, value: Any) -> int:
    # bool is an int to Python, but True as a laser power is a mistake.
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def integer(name: str, value: Any, low: int, high: int) -> int:
    """`value` as an int within low..high, or the error that names `name`."""
    number = _whole_number(name, value)
    if not low <= number <= high:
        raise ValueError(f"{name} must be {low} to {high}, not {number}")
    return number


def optional_count(name: str, value: Any) -> Optional[int]:
    """None, or a count of 0 or more."""
    if value is None:
        return None
    number = _whole_number(name, value)
    if number < 0:
        raise ValueError(f"{name} must be 0 or more, not {number}")
    return number


def optional_seconds(name: str, value: Any) -> Optional[float]:
    """None, or a finite number of seconds, 0 or more."""
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number of seconds, not {type(value).__name__}")
    seconds = float(value)
    if not (math.isfinite(seconds) and seconds >= 0):
        raise ValueError(f"{name} must be a finite number of seconds, 0 or more, not {value}")
    return seconds
