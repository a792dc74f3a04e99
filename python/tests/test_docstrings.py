"""Every public member of the package has a docstring: help() and editors
show it, and it is where a host reads what a call does."""

from __future__ import annotations

import dataclasses
import enum
import importlib
import inspect
import pkgutil
from types import ModuleType
from typing import Iterator, List, Tuple

import focusdev


def public_modules() -> Iterator[ModuleType]:
    yield focusdev
    for module in pkgutil.iter_modules(focusdev.__path__):
        # __main__ runs a command line when imported; its main() is checked
        # through the module below all the same.
        if not module.name.startswith("_") or module.name == "__main__":
            yield importlib.import_module(f"focusdev.{module.name}")


def own_members(owner: object, prefix: str) -> Iterator[Tuple[str, object]]:
    """The public members `owner` defines itself (not those it imports or
    inherits), with their dotted names, classes' members included."""
    for name, member in vars(owner).items():
        if name.startswith("_") and name not in ("__init__", "__enter__", "__exit__"):
            continue
        if inspect.ismodule(owner) and getattr(member, "__module__", None) != owner.__name__:
            continue
        if isinstance(owner, enum.EnumMeta) and isinstance(member, owner):
            continue  # enum members are named in the class's docstring
        if dataclasses.is_dataclass(owner) and name == "__init__":
            continue  # generated from the fields the class's docstring names
        if isinstance(member, (staticmethod, classmethod)):
            member = member.__func__
        if inspect.isclass(member) or inspect.isfunction(member) or isinstance(member, property):
            yield f"{prefix}.{name}", member
        if inspect.isclass(member):
            yield from own_members(member, f"{prefix}.{name}")


def undocumented() -> List[str]:
    missing = []
    for module in public_modules():
        if not inspect.getdoc(module):
            missing.append(module.__name__)
        for name, member in own_members(module, module.__name__):
            # getdoc() would fall back on a base class's text; the member's own counts.
            if not (member.__doc__ or "").strip():
                missing.append(name)
    return missing


def test_every_public_member_has_a_docstring() -> None:
    assert undocumented() == []


def test_the_walk_finds_what_it_must() -> None:
    names = {name for module in public_modules() for name, _ in own_members(module, module.__name__)}
    for expected in (
        "focusdev.device.Device.laser_off",
        "focusdev.device.Device.port",
        "focusdev.device.Device.__init__",
        "focusdev.simulator.Simulator.running",
        "focusdev.records.QueryResult.is_focus",
        "focusdev.testing.focus_sim",
        "focusdev.errors.DeviceError",
        "focusdev.__main__.main",
    ):
        assert expected in names
