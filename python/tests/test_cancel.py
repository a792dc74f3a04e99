"""Ending a call from outside: Device.cancel(), close() from another thread,
and the asyncio front, whose task cancellation ends the library's wait.

The simulator acknowledges a single focus and completes it only after ten
minutes, so a call that was not really ended would hold the test that long;
the bounds below are generous against a loaded machine, not measurements."""

from __future__ import annotations

import asyncio
import inspect
import threading
import time
from typing import Callable

import pytest

import focusdev
from focusdev.aio import BLOCKING_METHODS, AsyncDevice

NEVER_MS = 600000


def call_on_thread(call: Callable[[], object]) -> tuple:
    outcome: dict = {}

    def run() -> None:
        try:
            outcome["result"] = call()
        except BaseException as error:  # reported by the test
            outcome["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    return thread, outcome


def test_cancel_ends_a_waiting_single_focus_and_the_device_works_on(start_device: Callable) -> None:
    device = start_device(focus_ms=NEVER_MS)
    device.cancel()  # no call in progress: nothing happens, nothing later is affected
    device.laser_off()
    thread, outcome = call_on_thread(lambda: device.single_focus(0))
    # cancel() until the call is inside the library; each one before that
    # does nothing.
    while thread.is_alive():
        device.cancel()
        thread.join(0.05)
    assert isinstance(outcome.get("error"), focusdev.Cancelled), outcome
    assert outcome["error"].status == -10
    device.laser_off()
    assert device.read_sys_info() is not None


def test_close_from_another_thread_cancels_the_call_and_returns_after_it(focus_sim_factory: Callable) -> None:
    simulator = focus_sim_factory(focus_ms=NEVER_MS)
    written = threading.Event()

    def on_trace(event: int, data: bytes, tick_ms: int) -> None:
        if event == focusdev.TraceEvent.WRITE:
            written.set()

    device = focusdev.Device(simulator.port, trace=on_trace)
    thread, outcome = call_on_thread(lambda: device.single_focus(0))
    assert written.wait(10), "the request was not written"
    device.close()  # the call waits for the device now
    assert not thread.is_alive(), "close() returned before the call had left"
    assert isinstance(outcome.get("error"), focusdev.Cancelled), outcome
    assert device.closed
    device.cancel()  # on a closed Device: nothing


def test_wait_for_ends_the_native_wait_and_the_next_call_works(focus_sim_factory: Callable) -> None:
    simulator = focus_sim_factory(focus_ms=NEVER_MS)

    async def scenario() -> None:
        async with AsyncDevice(simulator.port) as dev:
            start = time.monotonic()
            with pytest.raises(asyncio.TimeoutError):
                await asyncio.wait_for(dev.single_focus(0), 0.05)
            assert time.monotonic() - start < 0.5
            await dev.laser_off()
            info = await dev.read_sys_info()
            assert info is not None

    asyncio.run(scenario())


def test_async_results_cancelled_mid_stream(focus_sim_factory: Callable) -> None:
    simulator = focus_sim_factory(rate=20)

    async def scenario() -> None:
        async with AsyncDevice(simulator.port) as dev:
            await dev.continuous_focus()
            seen = []

            async def consume() -> None:
                async for result in dev.results():
                    seen.append(result)

            task = asyncio.ensure_future(consume())
            while len(seen) < 3:
                await asyncio.sleep(0.01)
            task.cancel()
            with pytest.raises(asyncio.CancelledError):
                await task
            assert all(result.kind == 2 for result in seen)
            # The worker has left the library: the next call runs at once.
            await dev.laser_off()

    asyncio.run(scenario())


def test_every_blocking_method_has_its_coroutine() -> None:
    # capture() opens a file and sends nothing: it never waits for the device.
    not_waiting = {"close", "cancel", "results", "capture"}
    blocking = {
        name
        for name, member in inspect.getmembers(focusdev.Device, inspect.isfunction)
        if not name.startswith("_") and name not in not_waiting
    }
    assert blocking == set(BLOCKING_METHODS)
    for name in BLOCKING_METHODS:
        assert inspect.iscoroutinefunction(getattr(AsyncDevice, name)), name
        original = inspect.signature(getattr(focusdev.Device, name))
        assert inspect.signature(getattr(AsyncDevice, name)) == original, name
    assert inspect.isasyncgenfunction(AsyncDevice.results)
