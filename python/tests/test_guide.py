"""The Python guide's examples (docs/python.md) run as a reader would run
them, against the simulator in place of the port they name."""

from __future__ import annotations

import contextlib
import io
import re
from pathlib import Path
from typing import Callable, Dict, List

import pytest

import focusdev

GUIDE = Path(__file__).resolve().parents[2] / "docs" / "python.md"
SHOWN_PORT = '"/dev/ttyUSB0"'


def examples() -> List[str]:
    return re.findall(r"^```python\n(.*?)^```$", GUIDE.read_text(encoding="utf-8"), flags=re.S | re.M)


def test_the_guide_shows_the_examples_this_test_runs() -> None:
    found = examples()
    assert len(found) == 4, found
    assert SHOWN_PORT in found[0] and SHOWN_PORT in found[1]


def test_every_example_runs_in_order_against_the_simulator(
    focus_sim_factory: Callable[..., focusdev.Simulator], tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    simulator = focus_sim_factory()
    monkeypatch.chdir(tmp_path)
    # One namespace for all, as the guide's reader builds on what came
    # before: the capture example uses the traced device of the one above.
    namespace: Dict[str, object] = {}
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        for example in examples():
            exec(compile(example.replace(SHOWN_PORT, repr(simulator.port)), str(GUIDE), "exec"), namespace)
        for name, value in list(namespace.items()):
            if name.startswith("test_") and callable(value):
                value()
    lines = printed.getvalue().splitlines()
    assert any(line.startswith("range ") for line in lines), lines
    assert any("info1=" in line or "SysInfo(" in line for line in lines), lines
    assert any(" WRITE " in line for line in lines), lines  # the trace's lines
    assert (tmp_path / "line.pcapng").stat().st_size > 0
    namespace["dev"].close()  # type: ignore[attr-defined]
