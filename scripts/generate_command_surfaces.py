#!/usr/bin/env python3
"""Writes each command's surface in the packages and tools that are not C++
from the command table, between the markers of each file.

The table comes from describe_commands (it prints it as JSON), the C
parameter names from include/focus.h. The commands
written here are those whose export takes only the table's values and whose
binding method only sends them: every command but the single focus, the
system information and the clock's record. Those keep their hand-written
methods beside the generated block.

usage: generate_command_surfaces.py DESCRIBE_COMMANDS ROOT [--check]

With --check nothing is written: every file whose block is not what the
table gives is named, and the exit status is 1.
"""

from __future__ import annotations

import json
import re
import subprocess
import sys
import textwrap
from pathlib import Path
from typing import Callable, List, Tuple

# Commands whose binding methods take something else than the table's
# values (a record) or return a record: written by hand.
_HAND_WRITTEN = {"sync-time-set"}
_HAND_WRITTEN_AFTER = {"focus_run", "sys_info"}

# .NET parameter names that differ from the table's, kept because renaming
# a C# parameter breaks callers that pass it by name.
_DOTNET_KEPT_PARAMETERS = {("lift-control", "position"): "x"}

_PYTHON_MAXIMA = {255: "BYTE_MAX", 65535: "WORD_MAX"}
_DOTNET_MAXIMA = {255: "byte.MaxValue", 65535: "ushort.MaxValue"}


def describe(program: str) -> List[dict]:
    """The command table, as describe_commands prints it."""
    return json.loads(subprocess.run([program], check=True, capture_output=True, text=True).stdout)


def is_generated(row: dict) -> bool:
    """Whether the row's binding methods take its values and only send them."""
    return row["name"] not in _HAND_WRITTEN and row["after"] not in _HAND_WRITTEN_AFTER


def generated(rows: List[dict]) -> List[dict]:
    return [row for row in rows if is_generated(row)]


def python_name(row: dict) -> str:
    return row["export"].removeprefix("focus_")


def dotnet_name(row: dict) -> str:
    return "".join(part.capitalize() for part in python_name(row).split("_"))


def dotnet_parameter(row: dict, value: dict) -> str:
    return _DOTNET_KEPT_PARAMETERS.get((row["name"], value["param"]), value["param"])


def ranges_text(names: List[str], values: List[dict]) -> str:
    """`x` 0 to 255, `y` 0 to 65535; values of one range share it."""
    if len({value["max"] for value in values}) == 1 and len(values) > 1:
        return f"{', '.join(names[:-1])} and {names[-1]} each 0 to {values[0]['max']}"
    return ", ".join(f"{name} 0 to {value['max']}" for name, value in zip(names, values))


def documentation(row: dict, names: List[str], results: str, result: str) -> str:
    text = row["doc"]
    if row["values"]:
        text = f"{text[:-1]}: {ranges_text(names, row['values'])}."
    if row["after"] in ("focus_stream", "range_stream"):
        text += f" Collect the results with {results}."
    elif row["after"] in ("focus_result", "range_result"):
        text += f" Collect the result with {result}."
    return text


# ---- Python ---------------------------------------------------------------


def python_methods(rows: List[dict], _header: str = "") -> str:
    out = []
    for row in generated(rows):
        params = [value["param"] for value in row["values"]]
        signature = "".join(f", {param}: int" for param in params)
        doc = documentation(row, [f"`{param}`" for param in params], "results()", "query_result()")
        doc_lines = textwrap.wrap(f'"""{doc}"""', 100 - 8)
        checks = "".join(
            f', integer("{param}", {param}, 0, {_PYTHON_MAXIMA[value["max"]]})'
            for param, value in zip(params, row["values"])
        )
        out.append(f"    def {python_name(row)}(self{signature}) -> None:\n")
        out.extend(f"        {line}\n" for line in doc_lines)
        out.append(f'        self._command("{row["export"]}"{checks})\n\n')
    return "".join(out)


def python_exports(rows: List[dict], _header: str = "") -> str:
    return "".join(
        f'    "{row["export"]}": (_status, [_handle{", _int" * len(row["values"])}]),\n' for row in generated(rows)
    )


def python_blocking(rows: List[dict], _header: str = "") -> str:
    return "".join(f'    "{python_name(row)}",\n' for row in generated(rows))


# ---- .NET -----------------------------------------------------------------


def dotnet_summary(text: str) -> List[str]:
    # A tag is never broken across lines.
    glued = re.sub(r"<[^>]*>", lambda tag: tag.group(0).replace(" ", "\0"), f"<summary>{text}</summary>")
    lines = textwrap.wrap(glued, 110 - 8)
    return [f"    /// {line.replace(chr(0), ' ')}\n" for line in lines]


def dotnet_checks(row: dict, indent: str) -> str:
    return "".join(
        f"{indent}CheckRange({dotnet_parameter(row, value)}, {_DOTNET_MAXIMA[value['max']]}, "
        f"nameof({dotnet_parameter(row, value)}));\n"
        for value in row["values"]
    )


def dotnet_methods(rows: List[dict], _header: str = "") -> str:
    out = []
    for row in generated(rows):
        method = dotnet_name(row)
        params = [dotnet_parameter(row, value) for value in row["values"]]
        doc = documentation(
            row,
            [f'<paramref name="{param}"/>' for param in params],
            '<see cref="Results"/> or <see cref="Query"/>',
            '<see cref="Query"/>',
        )
        out.extend(dotnet_summary(doc))
        if not params:
            out.append(f"    public void {method}() => Command(nameof({method}), NativeMethods.{row['export']});\n\n")
            continue
        out.append('    /// <exception cref="ArgumentOutOfRangeException">A value is outside its range.</exception>\n')
        out.append(f"    public void {method}({', '.join(f'int {param}' for param in params)})\n    {{\n")
        out.append(dotnet_checks(row, "        "))
        arguments = "".join(f", {param}" for param in params)
        out.append(
            f"        Command(nameof({method}), handle => NativeMethods.{row['export']}(handle{arguments}));\n    }}\n\n"
        )
    return "".join(out)


def dotnet_async_twins(rows: List[dict], _header: str = "") -> str:
    out = []
    for row in generated(rows):
        method = dotnet_name(row)
        params = [dotnet_parameter(row, value) for value in row["values"]]
        out.append(
            f'    /// <summary><see cref="{method}"/>, ended by <paramref name="cancellationToken"/>.</summary>\n'
        )
        if not params:
            out.append(
                f"    public Task {method}Async(CancellationToken cancellationToken = default) =>\n"
                f"        RunAsync({method}, cancellationToken);\n\n"
            )
            continue
        out.append('    /// <exception cref="OperationCanceledException">The token fired first.</exception>\n')
        declared = "".join(f"int {param}, " for param in params)
        out.append(f"    public Task {method}Async({declared}CancellationToken cancellationToken = default)\n    {{\n")
        out.append(dotnet_checks(row, "        "))
        out.append(f"        return RunAsync(() => {method}({', '.join(params)}), cancellationToken);\n    }}\n\n")
    return "".join(out)


def dotnet_imports(rows: List[dict], header: str) -> str:
    out = []
    for row in generated(rows):
        params = "".join(f", int {name}" for name in c_parameters(header, row["export"]))
        out.append("    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]\n")
        out.append(f"    internal static extern int {row['export']}(DeviceHandle dev{params});\n\n")
    return "".join(out)


# ---- Pascal and the dissector ---------------------------------------------


def c_parameters(header: str, export: str) -> List[str]:
    """The names focus.h gives the int parameters of `export`."""
    declaration = re.search(rf"\b{export}\(DeviceConnection\* dev((?:, int \w+)*)\);", header)
    if declaration is None:
        raise ValueError(f"include/focus.h declares no {export}(DeviceConnection* dev, int ...)")
    return re.findall(r"int (\w+)", declaration.group(1))


def pascal_declarations(rows: List[dict], header: str) -> str:
    out = []
    for row in generated(rows):
        params = "".join(f"; {name}: Int32" for name in c_parameters(header, row["export"]))
        out.append(
            f"function {row['export']}(dev: PDeviceConnection{params}): Int32; cdecl; external FocusLibrary;\n"
        )
    return "".join(out)


def lua_names(rows: List[dict], _header: str = "") -> str:
    return "".join(f'  [0x{row["code"]:02X}] = "{row["name"]}",\n' for row in rows)


# ---- the files and their markers ------------------------------------------

# file, begin marker, end marker, its block from the rows and focus.h
Surface = Tuple[str, str, str, Callable[[List[dict], str], str]]

_BEGIN = "generated from the command table by scripts/generate_command_surfaces.py: begin"
_END = "generated from the command table: end"


def surfaces() -> List[Surface]:
    python = (f"# ---- {_BEGIN}", f"# ---- {_END}")
    csharp = (f"// ---- {_BEGIN}", f"// ---- {_END}")
    return [
        ("python/focusdev/device.py", f"    {python[0]}", f"    {python[1]}", python_methods),
        ("python/focusdev/_native.py", f"    {python[0]}", f"    {python[1]}", python_exports),
        ("python/focusdev/aio.py", f"    {python[0]}", f"    {python[1]}", python_blocking),
        ("dotnet/src/Focus/Device.cs", f"    {csharp[0]}", f"    {csharp[1]}", dotnet_methods),
        ("dotnet/src/Focus/Device.Async.cs", f"    {csharp[0]}", f"    {csharp[1]}", dotnet_async_twins),
        ("dotnet/src/Focus/NativeMethods.cs", f"    {csharp[0]}", f"    {csharp[1]}", dotnet_imports),
        ("examples/pascal/focus.pas", f"{{ {_BEGIN} }}", f"{{ {_END} }}", pascal_declarations),
        ("tools/wireshark/focus.lua", f"  -- {_BEGIN}", f"  -- {_END}", lua_names),
    ]


def with_block(text: str, begin: str, end: str, body: str) -> str:
    start = text.find(begin + "\n")
    stop = text.find(end + "\n", start + 1)
    if start == -1 or stop == -1 or text.count(begin + "\n") != 1:
        raise ValueError(f"the markers are not found once: {begin!r} … {end!r}")
    head = start + len(begin) + 1
    return text[:head] + body + text[stop:]


def regenerate(rows: List[dict], root: Path, write: bool) -> List[str]:
    """The files whose generated block differs from the table, each
    rewritten when `write`."""
    differing = []
    header = (root / "include/focus.h").read_text(encoding="utf-8")
    for relative, begin, end, body in surfaces():
        path = root / relative
        text = path.read_text(encoding="utf-8")
        current = with_block(text, begin, end, body(rows, header))
        if current != text:
            differing.append(relative)
            if write:
                path.write_text(current, encoding="utf-8")
    return differing


def main(argv: List[str]) -> int:
    if len(argv) not in (3, 4) or (len(argv) == 4 and argv[3] != "--check"):
        print(__doc__, file=sys.stderr)
        return 2
    rows = describe(argv[1])
    check = len(argv) == 4
    try:
        differing = regenerate(rows, Path(argv[2]), write=not check)
    except ValueError as error:
        print(error, file=sys.stderr)
        return 1
    for relative in differing:
        if check:
            print(f"{relative}: its generated block differs from the command table; run `make generate`", file=sys.stderr)
        else:
            print(f"wrote {relative}")
    return 1 if check and differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
