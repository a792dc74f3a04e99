"""results(): the continuous modes' results, in order, none lost."""

from __future__ import annotations

import math
import time
from typing import Callable, Dict, List

import pytest

import focusdev
from conftest import logged_frames

RANGE_RESULT = 3


def sent_values(simulator: focusdev.Simulator) -> List[int]:
    """The values of the range results the simulator sent, in order."""
    return [
        frame.payload[3] | frame.payload[4] << 8
        for frame in logged_frames(simulator)
        if not frame.to_device and len(frame.payload) == 5 and frame.payload[0] == RANGE_RESULT
    ]


def test_stream_arrives_whole_and_in_order(start_device: Callable) -> None:
    device = start_device(rate=400, log=True)
    device.continuous_range()
    received = []
    for result in device.results(count=120):
        received.append(result.value)
        if len(received) == 20:
            time.sleep(0.15)  # a slow host: about 60 results pile up meanwhile
    device.laser_off()  # ends the stream
    sent = sent_values(device.simulator)
    assert len(received) == 120
    assert received == sent[:120]
    # Readings jitter, so the comparison checks values, not just a count.
    assert len(set(received)) > 1


def test_results_end_after_their_duration_on_a_running_stream(start_device: Callable) -> None:
    device = start_device(rate=40, log=True)
    device.continuous_range()
    started = time.monotonic()
    received = [result.value for result in device.results(duration=1.0)]
    elapsed = time.monotonic() - started
    following = device.query_result().value
    device.laser_off()
    assert 1.0 <= elapsed < 10.0
    assert received
    # Nothing a query collected is dropped when the duration ends.
    assert received + [following] == sent_values(device.simulator)[: len(received) + 1]


def test_results_end_at_the_first_limit_reached(start_device: Callable) -> None:
    device = start_device(rate=40)
    device.continuous_range()
    started = time.monotonic()
    assert len(list(device.results(count=5, duration=60.0, gap=60.0))) == 5
    assert time.monotonic() - started < 30.0
    device.laser_off()
    list(device.results(gap=0.3))  # whatever was still on its way
    device.single_range()
    started = time.monotonic()
    assert len(list(device.results(count=1000, duration=60.0, gap=0.3))) == 1
    assert time.monotonic() - started < 30.0
    assert list(device.results(duration=0)) == []
    assert list(device.results(count=0)) == []


def test_results_stop_when_none_comes_for_the_gap(start_device: Callable) -> None:
    device = start_device(log=True)
    device.single_range()
    collected = list(device.results(gap=0.2))
    assert [result.value for result in collected] == sent_values(device.simulator)
    assert len(collected) == 1


def test_timeout_is_the_former_name_of_gap(start_device: Callable) -> None:
    device = start_device(log=True)
    device.single_range()
    with pytest.warns(DeprecationWarning, match="gap="):
        results = device.results(timeout=0.2)
    assert [result.value for result in results] == sent_values(device.simulator)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
@pytest.mark.parametrize(
    "limits, error",
    [
        ({"count": -1}, ValueError),
        ({"count": 1.5}, TypeError),
        ({"count": True}, TypeError),
        ({"duration": -0.1}, ValueError),
        ({"duration": math.nan}, ValueError),
        ({"duration": math.inf}, ValueError),
        ({"duration": "1"}, TypeError),
        ({"gap": -1}, ValueError),
        ({"gap": False}, TypeError),
        ({"timeout": -1}, ValueError),
        ({"timeout": math.nan}, ValueError),
        ({"gap": 1, "timeout": 1}, TypeError),
    ],
)
def test_bad_limits_are_refused_before_anything_is_read(
    focus_sim_factory: Callable, limits: Dict[str, object], error: type
) -> None:
    simulator = focus_sim_factory(log=True)
    events: List[focusdev.TraceEvent] = []
    with focusdev.Device(simulator.port, trace=lambda event, data, tick: events.append(event)) as device:
        device.continuous_range()
        events.clear()
        with pytest.raises(error) as raised:
            device.results(**limits)  # type: ignore[arg-type]
        assert events == []  # not a read, not a wait
    assert list(limits)[-1] in str(raised.value)
