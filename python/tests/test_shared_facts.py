"""The statuses and the single focus default as the package states them are
those of focus.h and the library: a status added or renumbered there, or the
default changed, fails here rather than leaving the package behind."""

from __future__ import annotations

import os
import re
from pathlib import Path
from typing import Dict, Tuple

from focusdev import device, errors

# The tests run from the source tree, also when focusdev comes from a wheel.
ROOT = Path(__file__).resolve().parents[2]
HEADER = Path(os.environ.get("FOCUS_HEADER", ROOT / "include" / "focus.h"))
WAIT_POLICY = ROOT / "src" / "exchange" / "include" / "exchange" / "wait_policy.h"

_STATUS = re.compile(r"^#define (FOCUS_(?:OK|ERR_\w+)) \(?(-?\d+)\)?\s*/\*\*< (.*?) \*/$", re.M)

# Where the package words a meaning its own way, and why: Device.cancel()
# and close() from another thread end a call too, not focus_cancel() alone.
_OWN_WORDING = {"FOCUS_ERR_CANCELLED": "the call was cancelled"}


def header_statuses() -> Dict[str, Tuple[int, str]]:
    """focus.h's status codes: name -> (value, the meaning its comment gives)."""
    found = {name: (int(value), meaning) for name, value, meaning in _STATUS.findall(HEADER.read_text())}
    assert found.get("FOCUS_OK", (None,))[0] == 0 and len(found) >= 8, f"no status table read from {HEADER}"
    return found


def test_each_error_status_of_the_header_has_its_constant_class_and_meaning() -> None:
    failures = {name: value_meaning for name, value_meaning in header_statuses().items() if name != "FOCUS_OK"}
    for name, (value, meaning) in failures.items():
        assert getattr(errors, name.removeprefix("FOCUS_"), None) == value, name
        assert errors._CLASSES[value].__doc__.startswith(f"{name} ({value})"), name
        assert errors.MEANINGS[value] == _OWN_WORDING.get(name, meaning), name
    values = {value for value, _ in failures.values()}
    assert set(errors._CLASSES) == set(errors.MEANINGS) == values
    assert set(_OWN_WORDING) <= set(failures)


def test_the_single_focus_default_is_the_librarys() -> None:
    match = re.search(r"kDefaultSingleFocusLimitMs = (\d+);", WAIT_POLICY.read_text())
    assert match, f"no kDefaultSingleFocusLimitMs in {WAIT_POLICY}"
    library_default = int(match.group(1))
    assert device._DEFAULT_FOCUS_MS == library_default
    # As the header and the method's own documentation state it.
    assert re.search(rf"focus_single_focus\(\) uses\s+\*\s+{library_default} ms", HEADER.read_text())
    assert f"{library_default} ms" in device.Device.single_focus.__doc__
