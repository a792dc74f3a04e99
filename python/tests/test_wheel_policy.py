"""The Linux wheel's manylinux tag is honest: every ELF file in it needs only
libraries and symbol versions the tag's policy allows (wheel_policy.py,
with pyelftools), the tag is the lowest those needs allow, and every wheel
carries the license. The checker itself is tried on needs outside a policy.
"""

from __future__ import annotations

import os
import sys
import zipfile
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import wheel_policy  # noqa: E402
from wheel_policy import ElfNeeds  # noqa: E402

WHEEL = os.environ.get("FOCUS_WHEEL")
DIST = os.environ.get("FOCUS_DIST")
needs_wheel = pytest.mark.skipif(not WHEEL, reason="FOCUS_WHEEL not set: not running from run-tests.sh")


@needs_wheel
def test_every_elf_file_of_the_linux_wheel_is_within_its_tag() -> None:
    tag, all_needs = wheel_policy.wheel_needs(str(WHEEL))
    assert tag.startswith("manylinux_") and tag.endswith("_x86_64")
    names = sorted(Path(needs.name).name for needs in all_needs)
    assert names == ["focus-sim", "libfocus.so.1"]
    assert wheel_policy.violations(tag, all_needs) == []
    assert wheel_policy.lowest_tag(all_needs) == tag, "a lower tag would do"
    for needs in all_needs:
        # The C++ runtime travels inside the files.
        assert "libstdc++.so.6" not in needs.libraries, needs.name


@needs_wheel
def test_the_same_files_fail_a_lower_tag() -> None:
    _, all_needs = wheel_policy.wheel_needs(str(WHEEL))
    found = wheel_policy.violations("manylinux_2_5_x86_64", all_needs)
    assert any("GLIBC_" in line and "allows up to GLIBC_2.5" in line for line in found), found


LIBFOCUS = ElfNeeds("libfocus.so.1", soname="libfocus.so.1", libraries=["libc.so.6"])


@pytest.mark.parametrize(
    "tag, needs, complaint",
    [
        ("manylinux_2_17_x86_64", ElfNeeds("a", versions={"libc.so.6": {"GLIBC_2.18"}}), "allows up to GLIBC_2.17"),
        ("manylinux_2_34_x86_64", ElfNeeds("a", versions={"libc.so.6": {"GLIBC_PRIVATE"}}), "outside any policy"),
        ("manylinux_2_17_x86_64", ElfNeeds("a", libraries=["libusb-1.0.so.0"]), "needs libusb-1.0.so.0"),
        (
            "manylinux_2_17_x86_64",
            ElfNeeds("a", versions={"libstdc++.so.6": {"GLIBCXX_3.4.20"}}),
            "allows up to GLIBCXX_3.4.19",
        ),
        ("manylinux_2_17_x86_64", ElfNeeds("a", versions={"libgcc_s.so.1": {"GCC_7.0.0"}}), "allows up to GCC_4.8"),
        # A newer glibc allows at least the oldest baseline's C++ runtime ...
        (
            "manylinux_2_34_x86_64",
            ElfNeeds("a", versions={"libstdc++.so.6": {"CXXABI_1.3.8"}}),
            "allows up to CXXABI_1.3.7",
        ),
        # ... and below it no C++ runtime is allowed.
        (
            "manylinux_2_12_x86_64",
            ElfNeeds("a", versions={"libstdc++.so.6": {"CXXABI_1.3"}}),
            "allows no CXXABI version",
        ),
        ("linux_x86_64", ElfNeeds("a"), "not a manylinux_X_Y_x86_64 tag"),
    ],
)
def test_needs_outside_the_policy_fail(tag: str, needs: ElfNeeds, complaint: str) -> None:
    found = wheel_policy.violations(tag, [LIBFOCUS, needs])
    assert len(found) == 1 and complaint in found[0], found


def test_needs_within_the_policy_pass() -> None:
    sim = ElfNeeds(
        "focus-sim",
        libraries=["libc.so.6", "libfocus.so.1", "libstdc++.so.6"],
        versions={"libc.so.6": {"GLIBC_2.2.5", "GLIBC_2.17"}, "libstdc++.so.6": {"GLIBCXX_3.4.19", "CXXABI_1.3.7"}},
    )
    assert wheel_policy.violations("manylinux_2_17_x86_64", [LIBFOCUS, sim]) == []
    assert wheel_policy.lowest_tag([LIBFOCUS, sim]) == "manylinux_2_17_x86_64"
    newer = ElfNeeds("b", versions={"libc.so.6": {"GLIBC_2.34", "GLIBC_2.3.4"}})
    assert wheel_policy.lowest_tag([LIBFOCUS, sim, newer]) == "manylinux_2_34_x86_64"


@pytest.mark.skipif(not DIST, reason="FOCUS_DIST not set: not running from run-tests.sh")
def test_every_wheel_carries_the_mit_license() -> None:
    wheels = sorted(Path(str(DIST)).glob("focus_device-*.whl"))
    assert wheels
    license_text = (Path(__file__).resolve().parents[2] / "LICENSE").read_text(encoding="utf-8")
    for path in wheels:
        with zipfile.ZipFile(path) as wheel:
            info = next(name for name in wheel.namelist() if name.endswith(".dist-info/METADATA"))
            metadata = wheel.read(info).decode("utf-8").splitlines()
            assert "License: MIT" in metadata, path.name
            assert "Classifier: License :: OSI Approved :: MIT License" in metadata, path.name
            bundled = [name for name in wheel.namelist() if name.endswith(".dist-info/LICENSE")]
            assert len(bundled) == 1, path.name
            assert wheel.read(bundled[0]).decode("utf-8") == license_text, path.name
