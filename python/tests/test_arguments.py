"""Every value argument is checked against what the wire carries for it:
at its bounds it is sent whole, beyond them nothing is sent."""

from __future__ import annotations

from typing import Callable, NamedTuple, Optional, Tuple

import pytest

from conftest import logged_frames

BYTE = (0, 0xFF)
WORD = (0, 0xFFFF)


class Checked(NamedTuple):
    """One checked argument: the method, valid arguments for it, which one
    is varied, its name, its range, and where its bytes sit in the request's
    payload (None: it is not sent, as the single focus's limit)."""

    method: str
    arguments: Tuple[int, ...]
    index: int
    name: str
    bounds: Tuple[int, int]
    offset: Optional[int]


CHECKED = [
    Checked("laser_on", (80,), 0, "power", BYTE, 1),
    Checked("laser_power", (80,), 0, "power", BYTE, 1),
    Checked("lift_control", (7,), 0, "position", BYTE, 0),
    Checked("calib_move", (1, 2), 0, "x", BYTE, 0),
    Checked("calib_move", (1, 2), 1, "y", WORD, 1),
    Checked("fixed_cycle", (1, 2), 0, "x", WORD, 1),
    Checked("fixed_cycle", (1, 2), 1, "y", WORD, 3),
    *(Checked("sync_time_set", (1, 2, 3, 4), word, f"w{word + 1}", WORD, 1 + 2 * word) for word in range(4)),
    Checked("single_focus", (1000,), 0, "timeout_ms", (0, 0xFFFFFFFF), None),
]


class Index:
    """An integer type other than int, as NumPy's are."""

    def __init__(self, value: int) -> None:
        self.value = value

    def __index__(self) -> int:
        return self.value


def call_with(device: object, case: Checked, value: object) -> None:
    arguments = list(case.arguments)
    arguments[case.index] = value
    getattr(device, case.method)(*arguments)


@pytest.mark.parametrize("case", CHECKED, ids=lambda case: f"{case.method}-{case.name}")
def test_argument_at_and_beyond_its_bounds(start_device: Callable, case: Checked) -> None:
    device = start_device(log=True, focus_ms=20)
    low, high = case.bounds
    for value in (low - 1, high + 1, -(1 << 31), 1 << 32):
        with pytest.raises(ValueError) as raised:
            call_with(device, case, value)
        assert str(raised.value) == f"{case.name} must be {low} to {high}, not {value}"
    for value in (True, float(low), 1.5, "1"):
        with pytest.raises(TypeError) as raised:
            call_with(device, case, value)
        assert case.name in str(raised.value)
    assert logged_frames(device.simulator) == []  # nothing was sent

    call_with(device, case, low)
    call_with(device, case, Index(high))  # any integer type is taken
    sent = [frame.payload for frame in logged_frames(device.simulator) if frame.to_device]
    assert len(sent) == 2
    if case.offset is not None:
        width = 1 if case.bounds == BYTE else 2
        carried = [int.from_bytes(payload[case.offset : case.offset + width], "little") for payload in sent]
        assert carried == [low, high]
