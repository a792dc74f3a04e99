"""Device.capture(): the line to a pcapng file, read back by focusctl decode."""

from __future__ import annotations

import errno
import os
import subprocess
from pathlib import Path
from typing import Callable

import pytest

import focusdev


def focusctl() -> str:
    program = os.environ.get("FOCUSCTL")
    if not program:
        pytest.fail("FOCUSCTL names the focusctl that reads the captures (python/run-tests.sh sets it)")
    return program


def test_a_capture_holds_the_calls_inside_the_block_and_focusctl_decodes_it(
    device: focusdev.Device, tmp_path: Path
) -> None:
    device.laser_off()  # before the block: not captured
    path = tmp_path / "line.pcapng"
    with device.capture(path) as name:
        assert name == str(path)
        device.laser_on(80)
        device.read_sys_info()
    device.laser_off()  # after the block: not captured
    decoded = subprocess.run(
        [focusctl(), "decode", "--capture", str(path)], capture_output=True, text=True, timeout=60, check=True
    ).stdout
    lines = [line for line in decoded.splitlines() if ">>" in line]
    assert len(lines) == 2, decoded
    assert "laser-on (A6) 01 50" in lines[0]
    assert "sys-info (F5) 01" in lines[1]
    assert "laser-on (A6) ack ok" in decoded
    assert "system information" in decoded
    assert "laser-off" not in decoded


def test_a_capture_that_cannot_be_made_raises_oserror_and_sends_nothing(
    start_device: Callable[..., focusdev.Device], tmp_path: Path
) -> None:
    device = start_device(log=True)
    before = len(device.simulator.traffic())  # type: ignore[attr-defined]
    with pytest.raises(OSError) as raised:
        with device.capture(tmp_path / "missing" / "line.pcapng"):
            pytest.fail("the block ran")
    assert raised.value.errno == errno.ENOENT
    assert len(device.simulator.traffic()) == before  # type: ignore[attr-defined]


def test_a_capture_cut_at_its_limit_raises_efbig_when_the_block_ends(
    device: focusdev.Device, tmp_path: Path
) -> None:
    path = tmp_path / "small.pcapng"
    with pytest.raises(OSError) as raised:
        with device.capture(path, limit_bytes=120):
            device.laser_off()
            device.laser_off()
    assert raised.value.errno == errno.EFBIG
    assert path.stat().st_size <= 120
    subprocess.run([focusctl(), "decode", "--capture", str(path)], capture_output=True, timeout=60, check=True)
