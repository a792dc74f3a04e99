#!/usr/bin/env python3
"""Checks examples/pascal/focus.pas against the library's one list of exports
and include/focus.h: the unit declares every export of src/exports.txt and
nothing else, each with focus.h's result and parameter types, `cdecl` and the
library's name; its records have focus.h's fields, types and order and are
packed; its constants have focus.h's values.

    check_declarations.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

# C type (as focus.h spells it) -> the unit's type.
TYPES = {
    "int32_t": "Int32",
    "uint32_t": "UInt32",
    "int": "Int32",
    "uint8_t": "Byte",
    "uint16_t": "UInt16",
    "uint64_t": "UInt64",
    "void*": "Pointer",
    "const char*": "PAnsiChar",
    "const uint8_t*": "PByte",
    "DeviceConnection*": "PDeviceConnection",
    "QueryResult*": "PQueryResult",
    "SysInfo*": "PSysInfo",
    "FocusFailure*": "PFocusFailure",
    "const SyncTime*": "PSyncTime",
    "focus_trace_fn": "TFocusTraceFn",
}
RECORDS = {"SyncTime": "TSyncTime", "QueryResult": "TQueryResult", "SysInfo": "TSysInfo", "FocusFailure": "TFocusFailure"}


def c_type(text):
    return re.sub(r"\s*\*", "*", " ".join(text.split()))


def split_parameter(text):
    """'const SyncTime* time' -> ('const SyncTime*', 'time')."""
    match = re.fullmatch(r"(.*?[\s*])(\w+)", text.strip())
    return c_type(match.group(1)), match.group(2)


def header_functions(header):
    found = {}
    for match in re.finditer(r"^FOCUS_API\s+(.+?)\s*FOCUS_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", header, re.S | re.M):
        result, name, parameters = c_type(match.group(1)), match.group(2), match.group(3)
        found[name] = (result, [split_parameter(p) for p in parameters.split(",")])
    return found


def header_records(header):
    found = {}
    for match in re.finditer(r"typedef struct (\w+) \{(.*?)\} \1;", header, re.S):
        body = re.sub(r"/\*.*?\*/", "", match.group(2), flags=re.S)
        found[match.group(1)] = [split_parameter(field) for field in body.split(";") if field.strip()]
    return found


def unit_functions(unit):
    found = {}
    pattern = r"(function|procedure)\s+(focus_\w+)\s*\(([^)]*)\)\s*(?::\s*(\w+))?\s*;\s*(\w+)\s*;\s*external\s+(\w+)\s*;"
    for match in re.finditer(pattern, unit, re.S):
        kind, name, parameters, result, convention, library = match.groups()
        parameters = [tuple(reversed([s.strip() for s in p.split(":")])) for p in parameters.split(";")]
        found[name] = (result if kind == "function" else "void", parameters, convention, library)
    return found


def unit_records(unit):
    found = {}
    for match in re.finditer(r"(\w+)\s*=\s*(packed\s+)?record(.*?)end;", unit, re.S):
        fields = [tuple(reversed([s.strip() for s in f.split(":")])) for f in match.group(3).split(";") if f.strip()]
        found[match.group(1)] = (bool(match.group(2)), fields)
    return found


def main():
    root = Path(sys.argv[1])
    header = re.sub(r"/\*.*?\*/", "", (root / "include/focus.h").read_text(encoding="utf-8"), flags=re.S)
    unit = (root / "examples/pascal/focus.pas").read_text(encoding="utf-8")
    exports = {line.split()[0] for line in (root / "src/exports.txt").read_text().splitlines()
               if line.strip() and not line.startswith("#")}
    c_functions, pascal_functions = header_functions(header), unit_functions(unit)
    problems = []
    if set(c_functions) != exports:
        problems.append(f"focus.h and src/exports.txt differ: {sorted(set(c_functions) ^ exports)}")
    for name in sorted(exports - set(pascal_functions)):
        problems.append(f"the unit does not declare {name}")
    for name in sorted(set(pascal_functions) - exports):
        problems.append(f"the unit declares {name}, which the library does not export")
    for name in sorted(exports & set(pascal_functions)):
        result, parameters = c_functions.get(name, ("?", []))
        p_result, p_parameters, convention, library = pascal_functions[name]
        want = [(TYPES.get(t, f"<{t}>"), n) for t, n in parameters]
        if TYPES.get(result, result) != p_result:
            problems.append(f"{name}: result {p_result}, focus.h {result}")
        if want != p_parameters:
            problems.append(f"{name}: parameters {p_parameters}, focus.h {want}")
        if convention != "cdecl" or library != "FocusLibrary":
            problems.append(f"{name}: {convention}; external {library} (want cdecl; external FocusLibrary)")

    trace = re.search(r"TFocusTraceFn\s*=\s*procedure\s*\(([^)]*)\)\s*;\s*cdecl\s*;", unit)
    c_trace = re.search(r"typedef void\(FOCUS_CALL\* focus_trace_fn\)\(([^)]*)\);", header)
    if not trace or not c_trace:
        problems.append("TFocusTraceFn is not a cdecl procedure type, or focus.h has no focus_trace_fn")
    else:
        got = [tuple(reversed([s.strip() for s in p.split(":")])) for p in trace.group(1).split(";")]
        want = [(TYPES[t], n) for t, n in (split_parameter(p) for p in c_trace.group(1).split(","))]
        if got != want:
            problems.append(f"TFocusTraceFn: {got}, focus.h {want}")

    c_records, pascal_records = header_records(header), unit_records(unit)
    for c_name, pascal_name in RECORDS.items():
        packed, fields = pascal_records.get(pascal_name, (False, None))
        want = [(TYPES[t], n) for t, n in c_records.get(c_name, [])]
        if not want or fields != want or not packed:
            problems.append(f"{pascal_name}: {'packed ' if packed else ''}{fields}, focus.h {c_name} {want}")

    for name, value in re.findall(r"#define (FOCUS_[A-Z_]+) \(?(-?\d+)u?\)?", header):
        match = re.search(rf"\b{name}\s*=\s*(-?\d+)\s*;", unit)
        if not match or int(match.group(1)) != int(value):
            problems.append(f"{name}: the unit has {match.group(1) if match else 'nothing'}, focus.h {value}")
    version = re.search(r'#define FOCUS_VERSION_STRING "(.*)"', header).group(1)
    if f"FOCUS_VERSION_STRING = '{version}';" not in unit:
        problems.append(f"FOCUS_VERSION_STRING is not '{version}'")

    for problem in problems:
        print(f"check_declarations: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(f"examples/pascal/focus.pas declares the {len(exports)} exports, {len(RECORDS)} records and constants of focus.h")
    return 0


if __name__ == "__main__":
    sys.exit(main())
