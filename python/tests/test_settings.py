"""Device settings: the wait mode and reply matching, as IntEnums checked
before anything is opened or sent, and as settable properties."""

from __future__ import annotations

import warnings
from typing import Any, Callable

import pytest

import focusdev
from focusdev import ReplyMatch, WaitMode

_NO_SUCH_PORT = "/nonexistent/focus-port"


@pytest.mark.parametrize(
    "options, error",
    [
        ({"wait_mode": "prompt"}, TypeError),
        ({"wait_mode": True}, TypeError),
        ({"wait_mode": 2}, ValueError),
        ({"wait_mode": WaitMode.PACED, "prompt": True}, ValueError),
        ({"reply_match": None}, TypeError),
        ({"reply_match": 1.0}, TypeError),
        ({"reply_match": -1}, ValueError),
        ({"reply_match": 2}, ValueError),
    ],
)
@pytest.mark.filterwarnings("ignore:Device\\(prompt=")
def test_bad_settings_are_refused_before_the_port_is_opened(options: dict, error: type) -> None:
    # A port that cannot be opened: an OpenError would mean the check came late.
    with pytest.raises(error):
        focusdev.Device(_NO_SUCH_PORT, **options)


def test_settings_start_as_asked_and_are_kept_by_their_properties(focus_sim: focusdev.Simulator) -> None:
    with focusdev.Device(focus_sim.port) as device:
        assert (device.wait_mode, device.reply_match) == (WaitMode.PACED, ReplyMatch.ANY)
    with focusdev.Device(focus_sim.port, wait_mode=1, reply_match=ReplyMatch.COMMAND) as device:
        assert device.wait_mode is WaitMode.PROMPT
        assert device.reply_match is ReplyMatch.COMMAND
        device.reply_match = 0
        device.wait_mode = WaitMode.PACED
        assert (device.wait_mode, device.reply_match) == (WaitMode.PACED, ReplyMatch.ANY)
        device.laser_off()


@pytest.mark.parametrize(
    "arguments, options, mode",
    [
        ((), {"prompt": True}, WaitMode.PROMPT),
        ((), {"prompt": False}, WaitMode.PACED),
        ((True,), {}, WaitMode.PROMPT),
        ((), {"prompt": True, "wait_mode": WaitMode.PROMPT}, WaitMode.PROMPT),
    ],
)
def test_prompt_still_works_and_warns_that_wait_mode_replaces_it(
    focus_sim: focusdev.Simulator, arguments: tuple, options: dict, mode: WaitMode
) -> None:
    with pytest.warns(DeprecationWarning, match=r"use wait_mode=WaitMode\.PROMPT") as caught:
        device = focusdev.Device(focus_sim.port, *arguments, **options)
    with device:
        assert device.wait_mode is mode
        device.laser_off()
    assert len(caught) == 1
    # It points at the caller, not at the package.
    assert caught[0].filename == __file__


def test_wait_mode_alone_warns_of_nothing(focus_sim: focusdev.Simulator) -> None:
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for mode in WaitMode:
            with focusdev.Device(focus_sim.port, wait_mode=mode) as device:
                assert device.wait_mode is mode


@pytest.mark.parametrize(
    "name, value, error",
    [("wait_mode", 7, ValueError), ("reply_match", "COMMAND", TypeError), ("reply_match", 2, ValueError)],
)
def test_a_bad_value_leaves_the_setting_as_it_was(
    focus_sim: focusdev.Simulator, name: str, value: Any, error: type
) -> None:
    with focusdev.Device(focus_sim.port, wait_mode=WaitMode.PROMPT, reply_match=ReplyMatch.COMMAND) as device:
        before = getattr(device, name)
        with pytest.raises(error):
            setattr(device, name, value)
        assert getattr(device, name) is before


def test_settings_of_a_closed_device_raise_value_error(focus_sim: focusdev.Simulator) -> None:
    device = focusdev.Device(focus_sim.port)
    device.close()
    with pytest.raises(ValueError, match="closed"):
        device.reply_match = ReplyMatch.COMMAND
    with pytest.raises(ValueError, match="closed"):
        device.wait_mode = WaitMode.PROMPT


def test_command_matching_keeps_a_late_refusal_from_deciding_the_next_command(
    focus_sim_factory: Callable[..., focusdev.Simulator],
) -> None:
    # Every acknowledgement comes after the acknowledgement wait (focus.h,
    # Waits), so laser-off times out and its refusal arrives while
    # laser-power waits.
    simulator = focus_sim_factory(ack_delay=1600, refuse=["laser-off"])
    with focusdev.Device(simulator.port, reply_match=ReplyMatch.COMMAND) as device:
        with pytest.raises(focusdev.ReplyTimeout):
            device.laser_off()
        with pytest.raises(focusdev.ReplyTimeout):
            device.laser_power(5)
