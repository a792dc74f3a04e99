"""Simulator(device=...): the simulator on one end of a serial pair (two
pseudo-terminals joined by socat), a Device on the other."""

from __future__ import annotations

import shutil
import subprocess
import time
from pathlib import Path
from typing import Iterator, Tuple

import pytest

import focusdev


@pytest.fixture
def serial_pair(tmp_path: Path) -> Iterator[Tuple[str, str]]:
    socat = shutil.which("socat")
    assert socat, "socat is installed by scripts/install-deps.sh"
    sim_end, host_end = tmp_path / "sim", tmp_path / "host"
    process = subprocess.Popen(
        [socat, f"pty,raw,echo=0,link={sim_end}", f"pty,raw,echo=0,link={host_end}"],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    try:
        limit = time.monotonic() + 20
        while not (sim_end.exists() and host_end.exists()) and time.monotonic() < limit:
            time.sleep(0.01)
        assert sim_end.exists() and host_end.exists(), "socat made no pair"
        yield str(sim_end), str(host_end)
    finally:
        process.kill()
        process.wait()


def test_the_simulator_serves_its_end_and_the_device_the_other(serial_pair: Tuple[str, str]) -> None:
    sim_end, host_end = serial_pair
    with focusdev.Simulator(device=sim_end, fail_code=5, log=True) as simulator:
        assert simulator.port == sim_end
        with focusdev.Device(host_end) as device:
            with pytest.raises(focusdev.DeviceError) as failed:
                device.single_focus()
            assert failed.value.code == 5
            assert device.read_sys_info().info3 == 50
        assert any("single-focus" in line for line in simulator.traffic())


def test_a_device_that_is_no_serial_line_stops_the_simulator_from_starting(tmp_path: Path) -> None:
    regular = tmp_path / "file"
    regular.write_text("keep me")
    with pytest.raises(ValueError, match="^focus-sim did not start: focus-sim: .*not a serial line"):
        focusdev.Simulator(device=regular)
    assert regular.read_text() == "keep me"
