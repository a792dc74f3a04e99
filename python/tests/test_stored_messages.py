"""The binding's rule on which failures store a message on the connection
(device.py's tables) against what the library does, for every failure the
simulator can bring about: a fresh connection's text is empty, so a call
stored a message exactly when the text is no longer empty. If the two
disagree, an exception would show an earlier call's message as this call's,
or hide this call's."""

from __future__ import annotations

from concurrent.futures import ThreadPoolExecutor
from typing import Callable, Dict, FrozenSet, Tuple

import pytest

import focusdev
from focusdev import device as device_module

SENDING = device_module._SENDING_STORES
SINGLE_FOCUS = device_module._SINGLE_FOCUS_STORES
NOTHING = device_module._NOTHING_STORED
COLLECTING = device_module._COLLECTING_STORES

# name -> (simulator options, the call, the table the binding uses for it,
# the status the call ends with). Each runs on a simulator of its own.
CASES: Dict[str, Tuple[dict, Callable, FrozenSet[int], int]] = {
    "command refused": ({"refuse": ["laser-off"]}, lambda d: d.laser_off(), SENDING, -6),
    "command unanswered": ({"silent": ["laser-off"]}, lambda d: d.laser_off(), SENDING, -8),
    "sys_info unanswered": ({"silent": ["sys-info"]}, lambda d: d.read_sys_info(), SENDING, -8),
    "single focus failed": ({"fail_code": 7, "focus_ms": 20}, lambda d: d.single_focus(), SINGLE_FOCUS, -6),
    "single focus refused": ({"refuse": ["single-focus"]}, lambda d: d.single_focus(), SINGLE_FOCUS, -6),
    "single focus unanswered": (
        {"silent": ["single-focus"]},
        lambda d: d.single_focus(timeout_ms=300),
        SINGLE_FOCUS,
        -8,
    ),
    "query with no result": ({}, lambda d: d.query_result(), COLLECTING, -8),
}


def test_the_binding_shows_a_message_exactly_when_the_library_stored_one(start_device: Callable) -> None:
    devices = {name: start_device(**options) for name, (options, _, _, _) in CASES.items()}

    def run(name: str) -> Tuple[int, str]:
        _, call, _, _ = CASES[name]
        assert devices[name].last_error == "", name
        with pytest.raises(focusdev.FocusError) as raised:
            call(devices[name])
        return raised.value.status, devices[name].last_error

    # The waits run side by side: several of them wait out their bound.
    with ThreadPoolExecutor(len(CASES)) as pool:
        outcomes = dict(zip(CASES, pool.map(run, CASES)))
    for name, (status, text) in outcomes.items():
        _, _, table, expected = CASES[name]
        assert status == expected, name
        assert (text != "") == (status in table), f"{name}: the library left {text!r}"
