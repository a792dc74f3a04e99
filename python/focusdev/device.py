"""Device: one connection to the focus device, one method per export."""

from __future__ import annotations

import contextlib
import ctypes
import enum
import os
import sys
import threading
import time
import warnings
import weakref
from dataclasses import fields
from typing import Any, Callable, FrozenSet, Iterator, Optional, Union

from . import _native
from ._arguments import BYTE_MAX, UINT32_MAX, WORD_MAX, integer, optional_count, optional_seconds
from .errors import (
    ERR_DEVICE,
    ERR_NOT_OPEN,
    ERR_TIMEOUT,
    ERR_WRITE,
    ReplyTimeout,
    status_error,
)
from .records import FocusFailure, QueryResult, SysInfo

# Which failures store a message on the connection, per kind of call; any
# other failure leaves the text of an earlier one in place, which would
# mislead if reported as this call's. This mirrors the library's own rule
# (src/exchange/stored_messages.h); tests/test_stored_messages.py holds the
# two to the same answers.
_SENDING_STORES: FrozenSet[int] = frozenset({ERR_NOT_OPEN, ERR_WRITE})
_SINGLE_FOCUS_STORES: FrozenSet[int] = _SENDING_STORES | {ERR_DEVICE, ERR_TIMEOUT}
_NOTHING_STORED: FrozenSet[int] = frozenset()
# focus_query_result sends nothing; it stores only the not-open message of
# a line that went (a network connection the server closed).
_COLLECTING_STORES: FrozenSet[int] = frozenset({ERR_NOT_OPEN})

# focus_single_focus's own limit, for the export that takes one.
_DEFAULT_FOCUS_MS = 5000


def _query_result(record: _native.QueryResultRecord) -> QueryResult:
    return QueryResult(kind=record.kind, status=record.status, code=record.code, value=record.value)

def _close_handle(dll: Any, handle: int, trace: Any) -> None:
    # `trace` is held here so that the library's callback outlives the
    # connection: focus_close reports the close to it.
    dll.focus_close(handle)


class TraceEvent(enum.IntEnum):
    """What a trace callback is told about: one platform call on the port."""

    WRITE = 1  # the bytes the port took
    READ = 2  # the bytes a read returned (reads that returned nothing are not reported)
    PURGE = 3  # received bytes discarded before a request
    TIMEOUTS = 4  # timeouts set: 20 bytes, five little-endian 32-bit values
    GET_TIMEOUTS = 5  # timeouts read: 20 bytes as above
    SLEEP = 6  # a wait before a read: 4 bytes, the ms
    CLOSE = 7  # the port closed


TraceCallback = Callable[[TraceEvent, bytes, int], None]


class WaitMode(enum.IntEnum):
    """How a Device's calls wait for the device's replies (focus_set_wait_mode).

    The bytes sent, the replies taken, the results and each call's bound are
    the same in both modes; only when a call returns differs."""

    PACED = 0  # the default: reads at fixed intervals after the request
    PROMPT = 1  # a call returns as soon as the reply that decides it is complete


class ReplyMatch(enum.IntEnum):
    """Which replies may decide a Device's calls (focus_set_reply_match)."""

    ANY = 0  # the default: a reply of the right kind, whatever its command byte
    COMMAND = 1  # only a reply that carries the request's command byte


def _setting(kind: Any, value: Any, name: str) -> Any:
    """`value` as a member of the IntEnum `kind`: TypeError for anything that
    is not an integer (bool included), ValueError for an integer it lacks."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be a {kind.__name__}, not {type(value).__name__}")
    try:
        return kind(value)
    except ValueError:
        choices = ", ".join(f"{member.name} ({member.value})" for member in kind)
        raise ValueError(f"{name} must be one of {choices}, not {value}") from None


def _trace_function(trace: TraceCallback) -> Any:
    def on_event(_user: Any, event: int, data: Any, count: int, tick_ms: int) -> None:
        try:
            kind: Any = TraceEvent(event)
        except ValueError:
            kind = event  # an event a newer library reports
        trace(kind, ctypes.string_at(data, count) if count else b"", tick_ms)

    return _native.TraceFunction(on_event)


class Device:
    """A connection to the focus device on a serial port.

    Every call blocks until the device has answered or the call's wait is
    over. Calls on one Device are serialised by a lock, so threads may share
    it; calls on different Devices run in parallel.
    """

    def __init__(
        self,
        port: str,
        prompt: Optional[bool] = None,
        trace: Optional[TraceCallback] = None,
        *,
        wait_mode: Optional[WaitMode] = None,
        reply_match: ReplyMatch = ReplyMatch.ANY,
    ) -> None:
        """Opens `port`: a serial port's name, or a serial device server's
        line, "tcp://HOST:PORT" (raw) or "rfc2217://HOST:PORT", passed to the
        library as given. `wait_mode=WaitMode.PROMPT` makes every call return
        as soon as the reply that decides it is complete, instead of the
        library's default paced waits (focus_set_wait_mode); results and
        bounds are the same. `prompt=True` is the older spelling of
        `wait_mode=WaitMode.PROMPT` and `prompt=False` of the default: it
        still works, with a DeprecationWarning; giving `prompt=True` with
        another wait mode is a ValueError.

        `reply_match=ReplyMatch.COMMAND` lets a reply decide a call only when
        it carries the request's command byte (focus_set_reply_match), so
        that a late answer to an earlier call or a stream left running cannot
        decide it; by default the command byte is not compared.

        `trace(event, data, tick_ms)` is called for every platform call on
        the port (focus_set_trace): a TraceEvent, its bytes and the system's
        millisecond tick. It runs on the calling thread inside the call and
        must not use this Device; an exception it raises is printed by
        ctypes and otherwise ignored."""
        if trace is not None and not callable(trace):
            raise TypeError("trace must be callable")
        if prompt is not None:
            warnings.warn(
                "Device(prompt=...) is deprecated: use wait_mode=WaitMode.PROMPT (or WaitMode.PACED)",
                DeprecationWarning,
                stacklevel=2,
            )
        mode = WaitMode.PROMPT if prompt else WaitMode.PACED
        if wait_mode is not None:
            mode = _setting(WaitMode, wait_mode, "wait_mode")
            if prompt and mode != WaitMode.PROMPT:
                raise ValueError(f"prompt=True contradicts wait_mode={mode.name}")
        match = _setting(ReplyMatch, reply_match, "reply_match")
        self._wait_mode = WaitMode.PACED
        self._reply_match = ReplyMatch.ANY
        if not isinstance(port, (str, os.PathLike)):
            raise TypeError(f"port must be a str, not {type(port).__name__}")
        self._port = os.fspath(port)
        encoded_port = os.fsencode(self._port)
        if b"\0" in encoded_port:
            # The library would see the name cut at the NUL and open another port.
            raise ValueError("embedded null byte in port name")
        self._lock = threading.Lock()
        # Held while the handle is released, so that cancel() from another
        # thread never passes a released one to the library.
        self._handle_lock = threading.Lock()
        self._lib = _native.library()
        handle = self._lib.focus_init(encoded_port)
        if not handle:
            raise _native.open_error(self._port)
        self._handle: Optional[int] = handle
        # Closes the connection exactly once: on close(), on leaving a with
        # block, or when the Device is collected without either.
        trace_function = _trace_function(trace) if trace is not None else None
        self._finalizer = weakref.finalize(self, _close_handle, self._lib.dll, handle, trace_function)
        if trace_function is not None:
            self._call(
                _NOTHING_STORED,
                lambda handle: self._lib.focus_set_trace(handle, ctypes.cast(trace_function, ctypes.c_void_p), None),
                exchange=False,
            )
        if mode != WaitMode.PACED:
            self.wait_mode = mode
        if match != ReplyMatch.ANY:
            self.reply_match = match

    # ---- settings -------------------------------------------------------

    @property
    def wait_mode(self) -> WaitMode:
        """How calls wait for replies (focus_set_wait_mode), from the next
        call on; settable. WaitMode.PACED for a new Device unless asked."""
        return self._wait_mode

    @wait_mode.setter
    def wait_mode(self, value: WaitMode) -> None:
        mode = _setting(WaitMode, value, "wait_mode")
        self._call(
            _NOTHING_STORED, lambda handle: self._lib.focus_set_wait_mode(handle, int(mode)), exchange=False
        )
        self._wait_mode = mode

    @property
    def reply_match(self) -> ReplyMatch:
        """Which replies may decide a call (focus_set_reply_match), from the
        next call on; settable. ReplyMatch.ANY for a new Device unless
        asked. query_result() and results() collect results whatever their
        command byte in either setting."""
        return self._reply_match

    @reply_match.setter
    def reply_match(self, value: ReplyMatch) -> None:
        match = _setting(ReplyMatch, value, "reply_match")
        self._call(
            _NOTHING_STORED, lambda handle: self._lib.focus_set_reply_match(handle, int(match)), exchange=False
        )
        self._reply_match = match

    @contextlib.contextmanager
    def capture(self, path: Union[str, "os.PathLike[str]"], limit_bytes: int = 0) -> Iterator[str]:
        """Captures the line to `path` while the with block runs
        (focus_set_capture): every byte written and read, with direction and
        a time in microseconds, as pcapng that Wireshark opens (link type
        250; tools/wireshark/focus.lua decodes it) and `focusctl decode
        --capture` prints. The library creates the file, or replaces an
        existing one, before anything more is sent: one that cannot be made
        raises OSError with the system's reason. At `limit_bytes` (0: no
        limit) the capture stops and the calls go on; leaving the block then
        raises OSError (errno EFBIG), unless the block raised already. A
        trace given to the constructor goes on beside it."""
        name = os.fspath(path)
        encoded = os.fsencode(name)
        if b"\0" in encoded:
            raise ValueError("embedded null byte in capture path")
        limit = integer("limit_bytes", limit_bytes, 0, 2**64 - 1)
        with self._lock:
            handle = self._require_open()
            if self._lib.focus_set_capture(handle, encoded, limit) != 0:
                code = ctypes.get_errno()
                raise OSError(code, os.strerror(code), name)
        try:
            yield name
        finally:
            with self._lock:
                status = 0 if self._handle is None else self._lib.focus_set_capture(self._handle, None, 0)
                code = ctypes.get_errno()
            if status != 0 and sys.exc_info()[0] is None:
                raise OSError(code, "the capture stopped early: " + os.strerror(code), name)

    # ---- lifetime -------------------------------------------------------

    @property
    def port(self) -> str:
        """The port's name as given to the constructor."""
        return self._port

    @property
    def closed(self) -> bool:
        """True once close() has run (or the with block was left)."""
        return self._handle is None

    def close(self) -> None:
        """Closes the port (focus_close); further calls raise ValueError. A
        call in progress on another thread is cancelled (it raises
        Cancelled) and has returned before the port is closed."""
        while not self._lock.acquire(timeout=0.02):
            self.cancel()
        try:
            if self._handle is None:
                return
            with self._handle_lock:
                self._handle = None
                self._finalizer()
        finally:
            self._lock.release()

    def cancel(self) -> None:
        """Ends the call in progress on this Device at once (focus_cancel):
        it raises Cancelled on its thread. Meant for another thread, such as
        a GUI's Stop button. A cancel when no call is in progress does
        nothing and affects no later call; on a closed Device too."""
        with self._handle_lock:
            if self._handle is not None:
                self._lib.focus_cancel(self._handle)

    def __enter__(self) -> "Device":
        """The open Device itself; leaving the block closes it."""
        self._require_open()
        return self

    def __exit__(self, *exc_info: object) -> None:
        """Closes the Device, whatever ended the block."""
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<focusdev.Device port={self._port!r} {state}>"

    def _require_open(self) -> int:
        if self._handle is None:
            raise ValueError(f"I/O operation on a closed focus device ({self._port})")
        return self._handle

    def _call(self, stores: FrozenSet[int], call: Callable[[int], Any], *, exchange: bool = True) -> None:
        """Runs `call` with the handle under the lock and turns a failure into
        its exception. An exchange (a call that sends or collects) leaves its
        failure record on the connection, and the exception is built from
        that; a setting leaves the record of an earlier exchange, so only
        its status counts."""
        with self._lock:
            handle = self._require_open()
            status = int(call(handle))
            if status != 0:
                stored = self._error_text(handle) if status in stores else None
                failure = self._failure(handle) if exchange else None
                raise status_error(failure.status if failure else status, stored, failure)

    def _failure(self, handle: int) -> FocusFailure:
        record = _native.FocusFailureRecord()
        self._lib.focus_last_failure(handle, ctypes.byref(record))
        code = record.device_code if record.device_code >= 0 else None
        return FocusFailure(status=record.status, device_code=code, command=record.command)

    @property
    def last_failure(self) -> FocusFailure:
        """How the last call that sent or collected ended (focus_last_failure):
        its status, the device's error code, its command code. A success
        clears it; a fresh Device reads FocusFailure(0, None, 0)."""
        with self._lock:
            return self._failure(self._require_open())

    def _error_text(self, handle: int) -> str:
        return (self._lib.focus_get_error(handle) or b"").decode("utf-8", errors="replace")

    @property
    def last_error(self) -> str:
        """The connection's last error message (focus_get_error)."""
        with self._lock:
            return self._error_text(self._require_open())

    # ---- simple commands ------------------------------------------------
    # Every value is checked against what the wire carries for it before
    # the request is built: a ValueError names the argument and its range.

    def _command(self, name: str, *values: int) -> None:
        function = getattr(self._lib, name)
        self._call(_SENDING_STORES, lambda handle: function(handle, *values))

    # ---- generated from the command table by scripts/generate_command_surfaces.py: begin
    def continuous_focus(self) -> None:
        """Starts continuous focusing. Collect the results with results()."""
        self._command("focus_continuous_focus")

    def calib_mode(self) -> None:
        """Enters calibration mode."""
        self._command("focus_calib_mode")

    def calib_move(self, x: int, y: int) -> None:
        """Calibration move: `x` 0 to 255, `y` 0 to 65535."""
        self._command("focus_calib_move", integer("x", x, 0, BYTE_MAX), integer("y", y, 0, WORD_MAX))

    def calib_save(self) -> None:
        """Saves the calibration."""
        self._command("focus_calib_save")

    def laser_on(self, power: int) -> None:
        """Switches the laser on at the given power: `power` 0 to 255."""
        self._command("focus_laser_on", integer("power", power, 0, BYTE_MAX))

    def laser_off(self) -> None:
        """Switches the laser off."""
        self._command("focus_laser_off")

    def laser_power(self, power: int) -> None:
        """Sets the laser power: `power` 0 to 255."""
        self._command("focus_laser_power", integer("power", power, 0, BYTE_MAX))

    def single_range(self) -> None:
        """Measures the range once. Collect the result with query_result()."""
        self._command("focus_single_range")

    def continuous_range(self) -> None:
        """Starts continuous ranging. Collect the results with results()."""
        self._command("focus_continuous_range")

    def lift_control(self, position: int) -> None:
        """Moves the lift to the given position: `position` 0 to 255."""
        self._command("focus_lift_control", integer("position", position, 0, BYTE_MAX))

    def ext_trigger_set(self) -> None:
        """Arms the external trigger."""
        self._command("focus_ext_trigger_set")

    def ext_trigger_fire(self) -> None:
        """Fires the external trigger. Collect the result with query_result()."""
        self._command("focus_ext_trigger_fire")

    def auto_descend(self) -> None:
        """Starts the automatic descent."""
        self._command("focus_auto_descend")

    def fixed_cycle(self, x: int, y: int) -> None:
        """Runs the fixed cycle: `x` and `y` each 0 to 65535."""
        self._command("focus_fixed_cycle", integer("x", x, 0, WORD_MAX), integer("y", y, 0, WORD_MAX))

    def sync_time_get(self) -> None:
        """Asks for the device's clock; only the acknowledgement's outcome counts."""
        self._command("focus_sync_time_get")

    def power_off(self) -> None:
        """Powers the device off; it answers nothing afterwards."""
        self._command("focus_power_off")

    # ---- generated from the command table: end

    def sync_time_set(self, w1: int, w2: int, w3: int, w4: int) -> None:
        """Sets the device's clock words, each 0 to 65535."""
        checked = [integer(name, word, 0, WORD_MAX) for name, word in zip(("w1", "w2", "w3", "w4"), (w1, w2, w3, w4))]
        words = _native.SyncTime(*checked)
        self._call(_SENDING_STORES, lambda handle: self._lib.focus_sync_time_set(handle, ctypes.byref(words)))

    # ---- single focus ---------------------------------------------------

    def single_focus(self, timeout_ms: Optional[int] = None) -> QueryResult:
        """Runs a single focus, waits for its completion and returns it: the
        completion's kind, status, code and value (the focus result).

        None waits the library's 5000 ms; an int is the limit in milliseconds,
        0 waits until the device decides. DeviceError.code holds the device's
        error code when the run failed.
        """
        limit = _DEFAULT_FOCUS_MS if timeout_ms is None else integer("timeout_ms", timeout_ms, 0, UINT32_MAX)
        record = _native.QueryResultRecord()
        run = self._lib.focus_single_focus_result
        self._call(_SINGLE_FOCUS_STORES, lambda handle: run(handle, limit, ctypes.byref(record)))
        return _query_result(record)

    # ---- results and system information --------------------------------

    def query_result(self) -> QueryResult:
        """The next focus or range result the device sent, in order.

        Raises ReplyTimeout when none came within about 0.5 s.
        """
        record = _native.QueryResultRecord()
        self._call(_COLLECTING_STORES, lambda handle: self._lib.focus_query_result(handle, ctypes.byref(record)))
        return _query_result(record)

    def read_sys_info(self) -> SysInfo:
        """The device's system information."""
        record = _native.SysInfoRecord()
        read = self._lib.focus_read_sys_info
        self._call(_SENDING_STORES, lambda handle: read(handle, ctypes.byref(record)))
        return SysInfo(**{field.name: getattr(record, field.name) for field in fields(SysInfo)})

    def results(
        self,
        count: Optional[int] = None,
        duration: Optional[float] = None,
        gap: Optional[float] = None,
        *,
        timeout: Optional[float] = None,
    ) -> Iterator[QueryResult]:
        """An iterator over the results of the continuous modes, in the order
        the device sent them, none dropped.

        It ends at whichever comes first: `count` results delivered;
        `duration` seconds since the first result was asked for; no result
        for `gap` seconds. Each limit left at None does not apply; with none
        it goes on until the caller stops. The clock is read between
        queries, and each query waits up to query_result()'s bound, so the
        iterator may end up to one such wait after `duration` or `gap`; a result that a
        query collected is always delivered, never dropped at the end.
        Each result is one query_result() call, so other threads' calls may
        run in between.

        `count` is an int, 0 or more; `duration` and `gap` are finite
        numbers of seconds, 0 or more. They are checked when results() is
        called, before anything is read. `timeout` is the former name of
        `gap` (deprecated).
        """
        gap_name = "gap"
        if timeout is not None:
            if gap is not None:
                raise TypeError("results() takes gap or its former name timeout, not both")
            warnings.warn("results(timeout=) is deprecated; use gap=", DeprecationWarning, stacklevel=2)
            gap, gap_name = timeout, "timeout"
        limits = (
            optional_count("count", count),
            optional_seconds("duration", duration),
            optional_seconds(gap_name, gap),
        )
        self._require_open()
        return self._results(*limits)

    def _results(self, count: Optional[int], duration: Optional[float], gap: Optional[float]) -> Iterator[QueryResult]:
        delivered = 0
        last_result = time.monotonic()
        end = None if duration is None else last_result + duration
        while count is None or delivered < count:
            if end is not None and time.monotonic() >= end:
                return
            try:
                result = self.query_result()
            except ReplyTimeout:
                if gap is not None and time.monotonic() - last_result >= gap:
                    return
                continue
            last_result = time.monotonic()
            delivered += 1
            yield result
