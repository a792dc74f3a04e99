"""The single focus's result, and the failure record behind every exception:
the device's code and the command as numbers, never read from a message."""

from __future__ import annotations

import pickle
from typing import Callable, Dict, Tuple

import pytest

import focusdev
from conftest import logged_frames

SINGLE_FOCUS = 0xA1
FOCUS_RESULT = 2


@pytest.mark.parametrize("timeout_ms", [None, 0, 3000])
def test_single_focus_returns_the_completion(start_device: Callable, timeout_ms: object) -> None:
    device = start_device(focus_ms=20, log=True)
    result = device.single_focus(timeout_ms=timeout_ms)
    completions = [
        frame.payload
        for frame in logged_frames(device.simulator)
        if not frame.to_device and frame.command == SINGLE_FOCUS and frame.payload[0] == FOCUS_RESULT
    ]
    assert len(completions) == 1
    payload = completions[0]
    expected = focusdev.QueryResult(payload[0], payload[1], payload[2], payload[3] | payload[4] << 8)
    assert result == expected
    assert result.is_focus and result.status == 1 and result.value > 0


# How a call ended -> the record it leaves, (status, device code, command),
# and the exception's text: the English description, then the library's own
# text where it stored one. Each runs on a fresh simulator with the options.
ENDINGS: Dict[str, Tuple[dict, Callable, Tuple[int, object, int], str]] = {
    "refused": (
        {"refuse": ["laser-off"]},
        lambda d: d.laser_off(),
        (-6, None, 0xA7),
        "the device refused command 0xA7 (status -6)",
    ),
    "focus failed": (
        {"fail_code": 7, "focus_ms": 20},
        lambda d: d.single_focus(),
        (-6, 7, SINGLE_FOCUS),
        "the device reported failure of command 0xA1 with error code 7: 单次对焦失败，设备错误码:7 (status -6)",
    ),
    "focus failed, code 0": (
        {"fail_code": 0, "focus_ms": 20},
        lambda d: d.single_focus(),
        (-6, 0, SINGLE_FOCUS),
        "the device reported failure of command 0xA1 with error code 0: 单次对焦失败，设备错误码:0 (status -6)",
    ),
    "focus refused": (
        {"refuse": ["single-focus"]},
        lambda d: d.single_focus(),
        (-6, None, SINGLE_FOCUS),
        "the device refused command 0xA1: 单次对焦被设备拒绝 (status -6)",
    ),
    "no acknowledgement": (
        {"silent": ["laser-on"]},
        lambda d: d.laser_on(5),
        (-8, None, 0xA6),
        "no fitting reply to command 0xA6 within the call's wait (status -8)",
    ),
    "no focus completion": (
        {"focus_ms": 2000},
        lambda d: d.single_focus(timeout_ms=100),
        (-8, None, SINGLE_FOCUS),
        "no fitting reply to command 0xA1 within the call's wait: 单次对焦等待超时 (status -8)",
    ),
    "no result": (
        {},
        lambda d: d.query_result(),
        (-8, None, 0),
        "no result came within the call's wait (status -8)",
    ),
    "no system information": (
        {"silent": ["sys-info"]},
        lambda d: d.read_sys_info(),
        (-8, None, 0xF5),
        "no fitting reply to command 0xF5 within the call's wait (status -8)",
    ),
}


@pytest.mark.parametrize("ending", ENDINGS)
def test_exception_and_record_after_each_failure(start_device: Callable, ending: str) -> None:
    options, call, (status, code, command), shown = ENDINGS[ending]
    device = start_device(**options)
    assert device.last_failure == focusdev.FocusFailure(0, None, 0)  # fresh
    with pytest.raises(focusdev.FocusError) as raised:
        call(device)
    error = raised.value
    assert device.last_failure == focusdev.FocusFailure(status, code, command)
    assert (error.status, error.code, error.command) == (status, code, command)
    assert error.failure == device.last_failure
    assert str(error) == shown
    assert shown.startswith(error.description)
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.failure, copy.message, str(copy)) == (type(error), error.failure, error.message, str(error))


def test_a_success_clears_the_record(start_device: Callable) -> None:
    device = start_device(fail_code=9, focus_ms=20)
    with pytest.raises(focusdev.DeviceError):
        device.single_focus()
    assert device.last_failure.device_code == 9
    device.laser_on(5)
    assert device.last_failure == focusdev.FocusFailure(0, None, 0xA6)
    # The library's text stays, so only the record tells it is old.
    assert device.last_error == "单次对焦失败，设备错误码:9"


def test_a_vanished_line_is_recorded(start_device: Callable) -> None:
    # The line gone under the write (the simulator stopped): the call ends
    # with the not-open status, recorded like any other failure.
    device = start_device()
    device.simulator.stop()
    with pytest.raises(focusdev.NotOpenError) as raised:
        device.laser_off()
    assert device.last_failure == focusdev.FocusFailure(-5, None, 0xA7)
    assert raised.value.message == "串口未打开"
