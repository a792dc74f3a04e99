"""The exceptions: one class per status the library returns."""

from __future__ import annotations

from typing import Any, Dict, Optional, Tuple, Type

from .records import FocusFailure


class LibraryNotFound(OSError):
    """The focus library could not be loaded; the message names the places searched."""


class SimulatorNotFound(FileNotFoundError):
    """focus-sim could not be found; the message names the places searched."""


class FocusError(Exception):
    """A call returned a status other than FOCUS_OK.

    `status` is the library's integer status (None for an OpenError: a
    failed open returns none); `message` is the text the call
    stored on the connection (the library's own, in Chinese), or the
    status's meaning when it stored none; `description` says in English
    what happened. `failure` is the connection's failure record after the
    call (Device.last_failure), None for an error not raised by a call;
    `code` and `command` are taken from it.
    """

    def __init__(self, status: int, message: str, failure: Optional[FocusFailure] = None) -> None:
        """`status` the library's status, `message` the text the call stored
        (or the status's meaning), `failure` the call's failure record."""
        self.status = status
        self.message = message
        self.failure = failure
        self.description = describe(status, failure)
        # The library's own text follows when it adds to the description.
        shown = self.description
        if message not in (self.description, MEANINGS.get(status)):
            shown += f": {message}"
        super().__init__(f"{shown} (status {status})")

    @property
    def code(self) -> Optional[int]:
        """The device's error code from a failed completion, None when the device gave none."""
        return self.failure.device_code if self.failure is not None else None

    @property
    def command(self) -> Optional[int]:
        """The command code of the failed call's request (0 for query_result()), None when unknown."""
        return self.failure.command if self.failure is not None else None

    def __reduce__(self) -> Tuple[Any, ...]:
        # Rebuilt from its parts, e.g. when it crosses processes.
        return type(self), (self.status, self.message, self.failure)


class OpenError(FocusError, OSError):
    """focus_init could not open the port; `errno` holds the operating
    system's reason (`winerror` too on Windows) and `filename` the port.

    Built as an OSError is, (errno, strerror, filename[, winerror]). As a
    FocusError its `status` is None, as the failed open returns no status
    (only NULL), `message` and `description` are `strerror`, and `failure`
    is None.
    """

    def __init__(self, *args: Any) -> None:
        """The arguments of OSError: errno, strerror, filename (the port)
        and, on Windows, winerror."""
        OSError.__init__(self, *args)
        self.status = None  # type: ignore[assignment]
        self.message = self.description = str(self.strerror)
        self.failure = None

    __str__ = OSError.__str__

    def __reduce__(self) -> Tuple[Any, ...]:
        return OSError.__reduce__(self)


class ArgumentError(FocusError):
    """FOCUS_ERR_ARG (-1)."""


class NotOpenError(FocusError):
    """FOCUS_ERR_NOT_OPEN (-5)."""


class DeviceError(FocusError):
    """FOCUS_ERR_DEVICE (-6): the device refused the command or reported a failure.

    `code` is the device's error code after a failed single focus, None for a
    refusal.
    """


class WriteError(FocusError):
    """FOCUS_ERR_WRITE (-7): the port took fewer bytes than the request."""


class ReplyTimeout(FocusError, TimeoutError):
    """FOCUS_ERR_TIMEOUT (-8): no fitting reply within the call's wait."""


class OutOfMemory(FocusError):
    """FOCUS_ERR_NO_MEMORY (-9)."""


class Cancelled(FocusError):
    """FOCUS_ERR_CANCELLED (-10): Device.cancel() (focus_cancel) or close()
    from another thread ended the call."""


ERR_ARG = -1
ERR_NOT_OPEN = -5
ERR_DEVICE = -6
ERR_WRITE = -7
ERR_TIMEOUT = -8
ERR_NO_MEMORY = -9
ERR_CANCELLED = -10

_CLASSES: Dict[int, Type[FocusError]] = {
    ERR_ARG: ArgumentError,
    ERR_NOT_OPEN: NotOpenError,
    ERR_DEVICE: DeviceError,
    ERR_WRITE: WriteError,
    ERR_TIMEOUT: ReplyTimeout,
    ERR_NO_MEMORY: OutOfMemory,
    ERR_CANCELLED: Cancelled,
}

MEANINGS: Dict[int, str] = {
    ERR_ARG: "null connection handle or null record pointer",
    ERR_NOT_OPEN: "the connection's port is not open",
    ERR_DEVICE: "the device refused the command or reported a failure",
    ERR_WRITE: "the request could not be written whole to the port",
    ERR_TIMEOUT: "no fitting reply within the call's wait",
    ERR_NO_MEMORY: "the library ran short of memory during the call",
    ERR_CANCELLED: "the call was cancelled",
}


def describe(status: int, failure: Optional[FocusFailure]) -> str:
    """What a failure means, in English, as far as the record tells."""
    meaning = MEANINGS.get(status, f"unknown status {status}")
    if failure is None:
        return meaning
    if status == ERR_DEVICE and failure.device_code is not None:
        return f"the device reported failure of command 0x{failure.command:02X} with error code {failure.device_code}"
    if status == ERR_DEVICE:
        return f"the device refused command 0x{failure.command:02X}"
    if status == ERR_TIMEOUT and failure.command == 0:
        return "no result came within the call's wait"
    if status == ERR_TIMEOUT:
        return f"no fitting reply to command 0x{failure.command:02X} within the call's wait"
    return meaning


def status_error(status: int, stored_message: Optional[str], failure: Optional[FocusFailure] = None) -> FocusError:
    """The exception for `status`; `stored_message` is the connection's text
    when the call stored one, `failure` the connection's record after it."""
    message = stored_message
    if message is None:
        message = MEANINGS.get(status, f"unknown status {status}")
    return _CLASSES.get(status, FocusError)(status, message, failure)
