#!/usr/bin/env python3
"""Holds the surfaces that are not built from the command table to it.

Runs describe_commands for the table, reads the sources of the
Python package, the .NET package, the Pascal unit and the Wireshark
dissector; prints every command a surface lacks or spells otherwise, and
exits 1 when there is one.

usage: check_surfaces.py DESCRIBE_COMMANDS ROOT
"""

from __future__ import annotations

import ast
import re
import sys
from pathlib import Path
from typing import Dict, List

# The table's reading and the bindings' names are the generator's: the
# methods it does not write (a record, a limit) are present, not counted.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
from generate_command_surfaces import describe, dotnet_name, is_generated, python_name  # noqa: E402


def python_methods(path: Path, class_name: str) -> Dict[str, int]:
    """Each method of the class and its count of positional parameters."""
    tree = ast.parse(path.read_text(encoding="utf-8"))
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and node.name == class_name:
            return {
                item.name: len(item.args.args) - 1
                for item in node.body
                if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef))
            }
    raise SystemExit(f"{path}: no class {class_name}")


_PYTHON_MAXIMA = {"BYTE_MAX": 255, "WORD_MAX": 65535}
_DOTNET_MAXIMA = {"byte": 255, "ushort": 65535}


def python_ranges(path: Path, class_name: str) -> Dict[str, List[int]]:
    """Each method's checked maxima, in order: integer(name, value, 0, MAX)."""
    tree = ast.parse(path.read_text(encoding="utf-8"))
    ranges: Dict[str, List[int]] = {}
    for node in ast.walk(tree):
        if isinstance(node, ast.ClassDef) and node.name == class_name:
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    ranges[item.name] = [
                        _PYTHON_MAXIMA.get(call.args[3].id, -1) if isinstance(call.args[3], ast.Name) else -1
                        for call in ast.walk(item)
                        if isinstance(call, ast.Call)
                        and isinstance(call.func, ast.Name)
                        and call.func.id == "integer"
                        and len(call.args) == 4
                    ]
    return ranges


def dotnet_ranges(source: str, method: str) -> List[int]:
    """The maxima a C# method checks, in order: CheckRange(v, T.MaxValue, ...)."""
    start = re.search(rf"\bpublic [\w<>?]+ {method}\(", source)
    if start is None:
        return []
    end = source.find("/// <summary>", start.end())
    body = source[start.end() : end if end != -1 else len(source)]
    return [_DOTNET_MAXIMA[kind] for kind in re.findall(r"CheckRange\(\w+, (byte|ushort)\.MaxValue", body)]


def python_list(path: Path, name: str) -> List[str]:
    tree = ast.parse(path.read_text(encoding="utf-8"))
    for node in tree.body:
        if isinstance(node, (ast.Assign, ast.AnnAssign)):
            targets = node.targets if isinstance(node, ast.Assign) else [node.target]
            if any(isinstance(t, ast.Name) and t.id == name for t in targets):
                if isinstance(node.value, ast.Dict):
                    return [str(ast.literal_eval(key)) for key in node.value.keys if key is not None]
                return [str(item) for item in ast.literal_eval(node.value)]
    raise SystemExit(f"{path}: no {name}")


def check(rows: List[dict], root: Path) -> List[str]:
    faults: List[str] = []
    python = root / "python" / "focusdev"
    methods = python_methods(python / "device.py", "Device")
    ranges = python_ranges(python / "device.py", "Device")
    exports = python_list(python / "_native.py", "_EXPORTS")
    blocking = python_list(python / "aio.py", "BLOCKING_METHODS")
    dotnet = root / "dotnet" / "src" / "Focus"
    device_cs = (dotnet / "Device.cs").read_text(encoding="utf-8")
    async_cs = (dotnet / "Device.Async.cs").read_text(encoding="utf-8")
    native_cs = (dotnet / "NativeMethods.cs").read_text(encoding="utf-8")
    pascal = (root / "examples" / "pascal" / "focus.pas").read_text(encoding="utf-8").lower()
    lua = (root / "tools" / "wireshark" / "focus.lua").read_text(encoding="utf-8")

    for row in rows:
        name, export = row["name"], row["export"]
        maxima = [value["max"] for value in row["values"]]
        simple = is_generated(row)
        method = python_name(row)
        if method not in methods:
            faults.append(f"{name}: Python's Device has no {method}()")
        elif simple:
            if methods[method] != len(row["values"]):
                faults.append(f"{name}: Python's {method}() takes {methods[method]} values, the table {len(row['values'])}")
            if ranges[method] != maxima:
                faults.append(f"{name}: Python's {method}() checks maxima {ranges[method]}, the table {maxima}")
        if export not in exports:
            faults.append(f"{name}: Python's _EXPORTS lacks {export}")
        if method not in blocking:
            faults.append(f"{name}: focusdev.aio has no coroutine for {method}()")
        cs = dotnet_name(row)
        if not re.search(rf"\bpublic [\w<>?]+ {cs}\(", device_cs):
            faults.append(f"{name}: .NET's Device has no {cs}()")
        elif simple and dotnet_ranges(device_cs, cs) != maxima:
            faults.append(f"{name}: .NET's {cs}() checks maxima {dotnet_ranges(device_cs, cs)}, the table {maxima}")
        if not re.search(rf"\bpublic [\w<>?]+ {cs}Async\(", async_cs):
            faults.append(f"{name}: .NET's Device has no {cs}Async()")
        # A single focus is called through its variants with a limit.
        variants = r"\w*" if row["after"] == "focus_run" else ""
        if not re.search(rf"\b{export}{variants}\(", native_cs):
            faults.append(f"{name}: .NET's NativeMethods lacks {export}")
        if not re.search(rf"\bfunction {export}\(", pascal):
            faults.append(f"{name}: the Pascal unit does not declare {export}")
        code = f"0x{row['code']:02X}"
        if not re.search(rf'\[{code}\]\s*=\s*"{re.escape(name)}"', lua):
            faults.append(f"{name}: the Wireshark dissector does not name {code} \"{name}\"")
    return faults


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    rows = describe(sys.argv[1])
    faults = check(rows, Path(sys.argv[2]))
    for fault in faults:
        print(fault)
    print(f"{len(rows)} commands, {len(faults)} surfaces that differ")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
