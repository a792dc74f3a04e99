"""Simulator: one typed, documented keyword per focus-sim option."""

from __future__ import annotations

import errno
import inspect
import re
import socket
import subprocess

import pytest

import focusdev
from focusdev.simulator import find_simulator


def test_every_focus_sim_option_is_a_documented_keyword() -> None:
    shown = subprocess.run([find_simulator(), "--help"], capture_output=True, text=True, timeout=60)
    flags = set(re.findall(r"^\s+(?:-\w,)?--([a-z-]+)", shown.stdout, re.MULTILINE)) - {"help", "version"}
    assert flags, shown.stdout
    parameters = inspect.signature(focusdev.Simulator).parameters
    keywords = {name for name, parameter in parameters.items() if parameter.kind is parameter.KEYWORD_ONLY}
    assert keywords == {flag.replace("-", "_") for flag in flags}
    documentation = inspect.getdoc(focusdev.Simulator.__init__) or ""
    for keyword in keywords:
        assert re.search(rf"^{keyword}: ", documentation, re.MULTILINE), keyword
        assert parameters[keyword].annotation not in (inspect.Parameter.empty, "Any"), keyword


def test_keywords_reach_the_simulator() -> None:
    with focusdev.Simulator(refuse=[0xA7, "laser-on"], silent="calib-mode", rate=100, echo=False) as simulator:
        assert simulator.command[1:] == ["--rate", "100", "--refuse", "A7,laser-on", "--silent", "calib-mode"]
        with focusdev.Device(simulator.port) as device:
            device.laser_power(5)
            for refused in (device.laser_off, lambda: device.laser_on(5)):
                with pytest.raises(focusdev.DeviceError):
                    refused()
            with pytest.raises(focusdev.ReplyTimeout):
                device.calib_mode()


@pytest.mark.parametrize(
    "options",
    [{"fail_cod": 7}, {"refuse": [True]}, {"silent": [1.5]}],
)
def test_wrong_keywords_are_refused_before_focus_sim_starts(options: dict) -> None:
    with pytest.raises(TypeError):
        focusdev.Simulator(**options)


def test_listen_serves_on_a_loopback_tcp_port_whose_address_is_the_port() -> None:
    with focusdev.Simulator(listen=0) as simulator:
        assert simulator.command[1:] == ["--listen", "0"]
        match = re.fullmatch(r"tcp://127\.0\.0\.1:(\d+)", simulator.port)
        assert match, simulator.port
        with socket.create_connection(("127.0.0.1", int(match.group(1))), timeout=30) as connection:
            connection.settimeout(30)
            connection.sendall(bytes.fromhex("5A0101A70197C1"))  # laser-off
            reply = b""
            while len(reply) < 9:
                more = connection.recv(64)
                assert more, reply
                reply += more
        assert reply[0] == 0x5A and reply[4:6] == b"\x01\x01"  # an acknowledgement, accepted


def test_a_network_name_reaches_the_library_unchanged() -> None:
    with focusdev.Simulator(listen=0) as simulator:
        closed = simulator.port  # let go below: nothing listens there then
    for name in (closed, closed.replace("tcp://", "rfc2217://")):
        with pytest.raises(focusdev.OpenError) as raised:
            focusdev.Device(name)
        assert raised.value.filename == name
        assert raised.value.errno == errno.ECONNREFUSED


def test_a_device_through_tcp_to_the_simulator() -> None:
    with focusdev.Simulator(listen=0, focus_ms=50, refuse="calib-mode") as simulator:
        with focusdev.Device(simulator.port, wait_mode=focusdev.WaitMode.PROMPT) as device:
            device.laser_on(255)
            assert device.single_focus().status == 1
            device.read_sys_info()
            with pytest.raises(focusdev.DeviceError):
                device.calib_mode()
            device.continuous_range()
            device.query_result()
            device.laser_off()
