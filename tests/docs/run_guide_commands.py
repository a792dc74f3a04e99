#!/usr/bin/env python3
"""The guides' shell examples that need no device run as a reader pastes
them: each line of the block as the guide writes it, in a fresh folder where
`build` is the build and `tools` the source's tools. A server the guide
starts (focus-sim) runs in the background; the line it prints is put in
place of the example's in the next lines. Each command must succeed, and
what it shows must be what the guide says it shows.

usage: run_guide_commands.py BUILD ROOT
"""

from __future__ import annotations

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import List

# How long one command may take; a bound, not a wait.
_COMMAND_BOUND_S = 60
_failures: List[str] = []


def shell_blocks(guide: Path) -> List[List[str]]:
    """The guide's ```sh blocks, each its lines without blank ones."""
    blocks = re.findall(r"^```sh\n(.*?)^```", guide.read_text(encoding="utf-8"), re.M | re.S)
    return [[line for line in block.splitlines() if line.strip()] for block in blocks]


def block_starting(guide: Path, start: str) -> List[str]:
    for block in shell_blocks(guide):
        if block[0].startswith(start):
            return block
    raise SystemExit(f"{guide.name}: no shell example starts with {start!r}")


def fail(what: str) -> None:
    print(f"FAILED: {what}")
    _failures.append(what)


def run(line: str, folder: Path, expect: str = "") -> None:
    done = subprocess.run(["bash", "-c", line], cwd=folder, capture_output=True, text=True, timeout=_COMMAND_BOUND_S)
    if done.returncode != 0:
        fail(f"{line!r} exited {done.returncode}: {done.stderr.strip()}")
    elif expect and expect not in done.stdout:
        fail(f"{line!r} does not show {expect!r}:\n{done.stdout}")
    else:
        print(f"ok    {line}")


class Server:
    """A line of the guide that serves until stopped; its first line of
    output is where to reach it."""

    def __init__(self, line: str, folder: Path) -> None:
        self.line = line
        self.process = subprocess.Popen(
            ["bash", "-c", f"exec {line}"], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True
        )
        assert self.process.stdout is not None
        ready, _, _ = select.select([self.process.stdout], [], [], _COMMAND_BOUND_S)
        self.address = self.process.stdout.readline().strip() if ready else ""
        if not self.address:
            fail(f"{line!r} printed no line to open")
        else:
            print(f"ok    {line}  -> {self.address}")

    def stop(self) -> None:
        self.process.terminate()
        try:
            self.process.wait(timeout=_COMMAND_BOUND_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail(f"{self.line!r} did not stop on SIGTERM")


def capture_guide(root: Path, folder: Path) -> None:
    guide = root / "docs/capture.md"
    record, decode, dissect = block_starting(guide, "build/tools/focusctl --sim")
    run(record, folder, "focus_single_focus_result")
    run(decode, folder, "single-focus (A1) focus result ok")
    run(dissect, folder, "single-focus")

    # The recording played as the device, and the single focus run against it.
    (play,) = block_starting(guide, "build/sim/focus-sim --play-capture")
    server = Server(play, folder)
    if server.address:
        run(f"build/tools/focusctl --port {server.address} single-focus", folder, "FOCUS_OK")
    server.stop()


def network_guide(root: Path, folder: Path) -> None:
    listen, connect = block_starting(root / "docs/network.md", "build/sim/focus-sim --listen")
    shown = re.search(r"tcp://[\d.]+:\d+", connect)
    if shown is None:
        fail(f"{connect!r} names no tcp:// address")
        return
    server = Server(listen, folder)
    if server.address:
        run(connect.replace(shown.group(0), server.address), folder, "FOCUS_OK")
    server.stop()


def main() -> int:
    build, root = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    if shutil.which("tshark") is None:
        print("FAILED: tshark is missing (make deps installs it)")
        return 1
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as temp:
        folder = Path(temp)
        os.symlink(build, folder / "build")
        os.symlink(root / "tools", folder / "tools")
        capture_guide(root, folder)
        network_guide(root, folder)
    print(f"{len(_failures)} failed, in {time.monotonic() - started:.1f} s")
    return 1 if _failures else 0


if __name__ == "__main__":
    sys.exit(main())
