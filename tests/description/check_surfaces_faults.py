#!/usr/bin/env python3
"""check_surfaces.py and the generator's check find what they are there to
find: each fault below, made in a copy of the sources, is reported by the
first for its command and by the second for its file (each lies in a
generated block), and the copy before the fault reports nothing.

usage: check_surfaces_faults.py DESCRIBE_COMMANDS ROOT
"""

from __future__ import annotations

import shutil
import sys
import tempfile
from pathlib import Path

import check_surfaces

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import generate_command_surfaces  # noqa: E402

SOURCES = [
    "python/focusdev/device.py",
    "python/focusdev/_native.py",
    "python/focusdev/aio.py",
    "dotnet/src/Focus/Device.cs",
    "dotnet/src/Focus/Device.Async.cs",
    "dotnet/src/Focus/NativeMethods.cs",
    "examples/pascal/focus.pas",
    "tools/wireshark/focus.lua",
]

# file, text, its replacement, the fault expected
FAULTS = [
    ("python/focusdev/device.py", "def laser_off(self)", "def laser_of(self)", "laser-off: Python's Device has no laser_off()"),
    ("python/focusdev/device.py", "def lift_control(self, position: int)", "def lift_control(self)",
     "lift-control: Python's lift_control() takes 0 values, the table 1"),
    ("python/focusdev/device.py", 'integer("power", power, 0, BYTE_MAX))\n\n    def laser_off',
     'integer("power", power, 0, WORD_MAX))\n\n    def laser_off', "laser-on: Python's laser_on() checks maxima [65535], the table [255]"),
    ("dotnet/src/Focus/Device.cs", "CheckRange(y, ushort.MaxValue, nameof(y));\n        Command(nameof(CalibMove)",
     "CheckRange(y, byte.MaxValue, nameof(y));\n        Command(nameof(CalibMove)",
     "calib-move: .NET's CalibMove() checks maxima [255, 255], the table [255, 65535]"),
    ("python/focusdev/_native.py", '"focus_power_off":', '"focus_power_of":', "power-off: Python's _EXPORTS lacks focus_power_off"),
    ("python/focusdev/aio.py", '"calib_save",', "", "calib-save: focusdev.aio has no coroutine for calib_save()"),
    ("dotnet/src/Focus/Device.cs", "public void AutoDescend()", "public void Descend()", "auto-descend: .NET's Device has no AutoDescend()"),
    ("dotnet/src/Focus/Device.Async.cs", "public Task SyncTimeGetAsync(", "public Task SyncTimeGetNowAsync(",
     "sync-time-get: .NET's Device has no SyncTimeGetAsync()"),
    ("dotnet/src/Focus/NativeMethods.cs", "focus_ext_trigger_fire(", "focus_ext_trigger_shot(",
     ".NET's NativeMethods lacks focus_ext_trigger_fire"),
    ("examples/pascal/focus.pas", "function focus_fixed_cycle(", "function focus_fixed_cycles(",
     "fixed-cycle: the Pascal unit does not declare focus_fixed_cycle"),
    ("tools/wireshark/focus.lua", '[0xF5] = "sys-info"', '[0xF5] = "sysinfo"',
     'sys-info: the Wireshark dissector does not name 0xF5 "sys-info"'),
]


def main() -> int:
    program, root = sys.argv[1], Path(sys.argv[2])
    rows = generate_command_surfaces.describe(program)
    failed = 0
    with tempfile.TemporaryDirectory() as temp:
        copy = Path(temp)
        for source in SOURCES + ["include/focus.h"]:
            (copy / source).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(root / source, copy / source)
        clean = check_surfaces.check(rows, copy) + generate_command_surfaces.regenerate(rows, copy, write=False)
        if clean:
            print("the unchanged sources already differ:", *clean, sep="\n  ")
            return 1
        for source, text, replacement, expected in FAULTS:
            original = (copy / source).read_text(encoding="utf-8")
            if text not in original:
                print(f"{source}: no {text!r} to change")
                failed += 1
                continue
            (copy / source).write_text(original.replace(text, replacement, 1), encoding="utf-8")
            found = check_surfaces.check(rows, copy)
            stale = generate_command_surfaces.regenerate(rows, copy, write=False)
            (copy / source).write_text(original, encoding="utf-8")
            if not any(expected in fault for fault in found):
                print(f"{source}: {text!r} -> {replacement!r} not reported as {expected!r}; got {found}")
                failed += 1
            if stale != [source]:
                print(f"{source}: {text!r} -> {replacement!r}: the generator's check named {stale}")
                failed += 1
    print(f"{len(FAULTS)} faults made, {failed} missed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
