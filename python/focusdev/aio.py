"""asyncio front of Device: every call a coroutine.

    import asyncio
    from focusdev.aio import AsyncDevice

    async def main():
        async with AsyncDevice("/dev/ttyUSB0") as dev:
            await asyncio.wait_for(dev.single_focus(0), 2.0)
            async for result in dev.results(count=10):
                print(result.value)

Each call runs the blocking Device method on a worker thread. When the
awaiting task is cancelled (task.cancel(), asyncio.wait_for's timeout), the
library's call is ended through focus_cancel and the coroutine returns only
once the worker thread has left the library: no thread stays blocked on the
line, and the Device is ready for the next call.
"""

from __future__ import annotations

import asyncio
import functools
from typing import Any, AsyncIterator, Callable, Optional, TypeVar

from .device import Device
from .records import QueryResult, SysInfo

T = TypeVar("T")

# How often a cancelled call's end is asked for again while its worker has
# not yet reached the library (a cancel with no call in progress does
# nothing).
_CANCEL_REPEAT_S = 0.02

# The Device methods that wait for the device, each a coroutine here.
BLOCKING_METHODS = (
    # ---- generated from the command table by scripts/generate_command_surfaces.py: begin
    "continuous_focus",
    "calib_mode",
    "calib_move",
    "calib_save",
    "laser_on",
    "laser_off",
    "laser_power",
    "single_range",
    "continuous_range",
    "lift_control",
    "ext_trigger_set",
    "ext_trigger_fire",
    "auto_descend",
    "fixed_cycle",
    "sync_time_get",
    "power_off",
    # ---- generated from the command table: end
    "sync_time_set",
    "single_focus",
    "query_result",
    "read_sys_info",
)

_END = object()


class AsyncDevice:
    """A Device for asyncio: `async with AsyncDevice(port, **options)` opens
    it (the options are Device's), and every method of Device that waits for
    the device is a coroutine of the same name and arguments."""

    def __init__(self, port: str, **options: Any) -> None:
        """Keeps `port` and Device's `options`; the port opens on entering
        the async with block (or open())."""
        self._port = port
        self._options = options
        self._device: Optional[Device] = None

    @property
    def device(self) -> Device:
        """The blocking Device underneath, once opened."""
        if self._device is None:
            raise ValueError(f"the focus device {self._port} is not open (use async with)")
        return self._device

    async def open(self) -> "AsyncDevice":
        """Opens the port on a worker thread (focus_init cannot be
        cancelled: its own bound holds)."""
        if self._device is None:
            loop = asyncio.get_running_loop()
            self._device = await loop.run_in_executor(None, functools.partial(Device, self._port, **self._options))
        return self

    async def aclose(self) -> None:
        """Closes the Device; a call in progress is cancelled first."""
        if self._device is not None:
            device, self._device = self._device, None
            loop = asyncio.get_running_loop()
            await loop.run_in_executor(None, device.close)

    async def __aenter__(self) -> "AsyncDevice":
        """Opens the Device: open()."""
        return await self.open()

    async def __aexit__(self, *exc_info: object) -> None:
        """Closes the Device, whatever ended the block: aclose()."""
        await self.aclose()

    def cancel(self) -> None:
        """Device.cancel(): ends the call in progress at once."""
        self.device.cancel()

    async def _run(self, call: Callable[..., T], *args: Any, **kwargs: Any) -> T:
        device = self.device
        loop = asyncio.get_running_loop()
        future = loop.run_in_executor(None, functools.partial(call, *args, **kwargs))
        try:
            return await asyncio.shield(future)
        except asyncio.CancelledError:
            # End the library's wait and let the worker leave before the
            # cancellation goes on: the next call finds the Device free.
            while not future.done():
                device.cancel()
                await asyncio.wait({future}, timeout=_CANCEL_REPEAT_S)
            if not future.cancelled():
                future.exception()  # retrieved: Cancelled, or the call's own outcome
            raise

    async def results(
        self, count: Optional[int] = None, duration: Optional[float] = None, gap: Optional[float] = None
    ) -> AsyncIterator[QueryResult]:
        """Device.results() as an async iterator: `async for result in
        dev.results(count=10)`. Cancelling the task that iterates ends the
        query in progress at once."""
        results = self.device.results(count, duration, gap)
        while True:
            result = await self._run(next, results, _END)
            if result is _END:
                return
            yield result  # type: ignore[misc]


def _coroutine(name: str) -> Callable[..., Any]:
    blocking = getattr(Device, name)

    @functools.wraps(blocking)
    async def call(self: AsyncDevice, *args: Any, **kwargs: Any) -> Any:
        return await self._run(getattr(self.device, name), *args, **kwargs)

    return call


for _name in BLOCKING_METHODS:
    setattr(AsyncDevice, _name, _coroutine(_name))

__all__ = ["AsyncDevice", "BLOCKING_METHODS", "QueryResult", "SysInfo"]
