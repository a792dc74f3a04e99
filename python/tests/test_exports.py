"""The package's ctypes declarations are focus.h's: the same exports, each
with the header's result and argument types. A declaration that differs
would pass wrong values across the boundary without any error."""

from __future__ import annotations

import ctypes
import os
import re
from pathlib import Path
from typing import Dict, List, Optional, Tuple

import pytest

from focusdev import _native

# The repository's header: the tests run from the source tree, also when
# focusdev comes from an installed wheel. FOCUS_HEADER names another.
HEADER = Path(os.environ.get("FOCUS_HEADER", Path(__file__).resolve().parents[2] / "include" / "focus.h"))

_PROTOTYPE = re.compile(r"^FOCUS_API\s+(?P<result>[^;]*?)\s*FOCUS_CALL\s+(?P<name>focus_\w+)\((?P<args>[^)]*)\);", re.M)
_TRACE_TYPEDEF = re.compile(r"typedef\s+(?P<result>\w+)\s*\(\s*FOCUS_CALL\s*\*\s*focus_trace_fn\)\((?P<args>[^)]*)\);")

# The C types of the header as ctypes declares them. A function pointer
# crosses as c_void_p; the trace callback's own type is checked below.
_CTYPES = {
    "void": None,
    "int": ctypes.c_int,
    "int32_t": ctypes.c_int32,
    "uint32_t": ctypes.c_uint32,
    "uint64_t": ctypes.c_uint64,
    "void*": ctypes.c_void_p,
    "char*": ctypes.c_char_p,
    "uint8_t*": ctypes.POINTER(ctypes.c_uint8),
    "DeviceConnection*": ctypes.c_void_p,
    "SyncTime*": ctypes.POINTER(_native.SyncTime),
    "QueryResult*": ctypes.POINTER(_native.QueryResultRecord),
    "SysInfo*": ctypes.POINTER(_native.SysInfoRecord),
    "FocusFailure*": ctypes.POINTER(_native.FocusFailureRecord),
    "focus_trace_fn": ctypes.c_void_p,
}

Declaration = Tuple[Optional[type], List[Optional[type]]]


def ctype_of(c_type: str) -> Optional[type]:
    """The ctypes type of a C type as the header spells it ("const char*")."""
    key = re.sub(r"\bconst\b", "", c_type).replace(" ", "")
    assert key in _CTYPES, f"no ctypes type for the C type {c_type!r}: add it to _CTYPES"
    return _CTYPES[key]


def argument_types(args: str) -> List[Optional[type]]:
    """The ctypes types of a parameter list ("DeviceConnection* dev, int x")."""
    args = " ".join(args.split())
    if args in ("", "void"):
        return []
    # Each parameter is its type and then its name.
    return [ctype_of(re.sub(r"\w+$", "", parameter.strip())) for parameter in args.split(",")]


def header_text() -> str:
    assert HEADER.is_file(), f"{HEADER} not found (set FOCUS_HEADER to the repository's include/focus.h)"
    return HEADER.read_text(encoding="utf-8")


def header_declarations() -> Dict[str, Declaration]:
    declarations = {}
    for match in _PROTOTYPE.finditer(header_text()):
        declarations[match["name"]] = (ctype_of(match["result"]), argument_types(match["args"]))
    return declarations


def test_the_header_is_read() -> None:
    declarations = header_declarations()
    assert declarations["focus_init"] == (ctypes.c_void_p, [ctypes.c_char_p])
    assert declarations["focus_close"] == (None, [ctypes.c_void_p])
    assert declarations["focus_sync_time_set"] == (ctypes.c_int32, [ctypes.c_void_p, ctypes.POINTER(_native.SyncTime)])


def test_the_package_declares_exactly_the_exports_of_the_header() -> None:
    assert sorted(_native._EXPORTS) == sorted(header_declarations())


@pytest.mark.parametrize("name", sorted(header_declarations()))
def test_each_declaration_has_the_headers_types(name: str) -> None:
    declared = _native._EXPORTS.get(name)
    assert declared is not None, f"_EXPORTS has no {name}"
    result, args = declared
    assert (result, list(args)) == header_declarations()[name]


# A call of an export in the package: lib.focus_x( or _command("focus_x".
_CALLED = re.compile(r'(?:\.|\(")(focus_\w+)\b')


def test_the_package_calls_declared_exports_only() -> None:
    """An export called without a declaration would go through ctypes'
    defaults (int arguments and result) and truncate 64-bit pointers."""
    package = Path(_native.__file__).parent
    called = {
        name
        for module in package.glob("*.py")
        if module.name != "_native.py"
        for name in _CALLED.findall(module.read_text(encoding="utf-8"))
    }
    assert "focus_init" in called
    assert sorted(called - set(_native._EXPORTS)) == []


def test_the_trace_callback_has_the_headers_type() -> None:
    match = _TRACE_TYPEDEF.search(header_text())
    assert match, "focus.h declares no focus_trace_fn"
    callback = _native.TraceFunction
    assert callback._restype_ == ctype_of(match["result"])
    assert list(callback._argtypes_) == argument_types(match["args"])
