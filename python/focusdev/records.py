"""The two records the library fills, as immutable Python values."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Optional

KIND_ACKNOWLEDGEMENT = 1
KIND_FOCUS = 2
KIND_RANGE = 3


@dataclass(frozen=True)
class QueryResult:
    """A result frame as focus_query_result() hands it back."""

    kind: int  # 2 a focus result, 3 a range result
    status: int  # 1 accepted or succeeded
    code: int  # the device's error code
    value: int  # the reading, 0 to 65535

    @property
    def is_focus(self) -> bool:
        """True for a focus result."""
        return self.kind == KIND_FOCUS

    @property
    def is_range(self) -> bool:
        """True for a range result."""
        return self.kind == KIND_RANGE


@dataclass(frozen=True)
class SysInfo:
    """The device's system information; the library gives the fields no meaning."""

    info1: int
    info2: int
    info3: int
    info4: int
    info5: int
    info6: int
    info7: int
    info8: int
    info9: int
    info10: int
    info11: int


@dataclass(frozen=True)
class FocusFailure:
    """How the last call on a connection that sent or collected ended
    (focus_last_failure); a success clears it.

    status: the library's status, 0 (FOCUS_OK) after a success.
    device_code: the device's error code from a failed completion, 0 to 255;
        None when the device gave none (a refusal, a timeout, a success).
    command: the command code of that call's request; 0 for query_result()
        and on a fresh connection.
    """

    status: int
    device_code: Optional[int]
    command: int
