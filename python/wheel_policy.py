"""What the ELF files of a Linux wheel need of the system, and the manylinux
tag that allows it (PEP 600: manylinux_X_Y promises glibc X.Y or newer).

  wheel_policy.py tag FILE...   prints the lowest platform tag the files allow
                                (manylinux_2_17_x86_64 or higher)
  wheel_policy.py check WHEEL   reads every ELF file in the wheel and fails,
                                with a report, when a library or symbol
                                version it needs is outside its tag's policy

The policy of manylinux_X_Y, as checked here:
  - the libraries needed are the wheel's own or of the base set below
    (glibc's libraries, libgcc_s, libstdc++);
  - every GLIBC_ symbol version needed is at most X.Y, none is private;
  - libstdc++ (GLIBCXX_, CXXABI_) and libgcc_s (GCC_) versions are at most
    those of the newest baseline in RUNTIME_BASELINES whose glibc is not
    newer than X.Y (a system with a newer glibc has at least that runtime);
    below the oldest baseline no version of them is allowed.
"""

from __future__ import annotations

import io
import re
import sys
import zipfile
from dataclasses import dataclass, field

from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile
from elftools.elf.gnuversions import GNUVerNeedSection

# The libraries every manylinux system provides.
BASE_LIBRARIES = frozenset(
    {
        "libc.so.6",
        "libm.so.6",
        "libdl.so.2",
        "librt.so.1",
        "libpthread.so.0",
        "libutil.so.1",
        "libresolv.so.2",
        "libgcc_s.so.1",
        "libstdc++.so.6",
        "ld-linux-x86-64.so.2",
    }
)

# Newest C++ runtime symbol versions of the oldest system with that glibc
# (2.17: CentOS 7, GCC 4.8).
RUNTIME_BASELINES = {
    (2, 17): {"GLIBCXX": (3, 4, 19), "CXXABI": (1, 3, 7), "GCC": (4, 8, 0)},
}

LOWEST_GLIBC = (2, 17)
VERSION = re.compile(r"^(GLIBC|GLIBCXX|CXXABI|GCC)_([0-9]+(?:\.[0-9]+)*)$")
TAG = re.compile(r"^manylinux_([0-9]+)_([0-9]+)_x86_64$")


@dataclass
class ElfNeeds:
    name: str
    soname: str | None = None
    libraries: list[str] = field(default_factory=list)
    versions: dict[str, set[str]] = field(default_factory=dict)  # library -> symbol versions


def read_needs(name: str, data: bytes) -> ElfNeeds:
    elf = ELFFile(io.BytesIO(data))
    needs = ElfNeeds(name)
    for section in elf.iter_sections():
        if isinstance(section, DynamicSection):
            for tag in section.iter_tags():
                if tag.entry.d_tag == "DT_NEEDED":
                    needs.libraries.append(tag.needed)
                elif tag.entry.d_tag == "DT_SONAME":
                    needs.soname = tag.soname
        elif isinstance(section, GNUVerNeedSection):
            for verneed, auxiliaries in section.iter_versions():
                needs.versions.setdefault(verneed.name, set()).update(aux.name for aux in auxiliaries)
    return needs


def _number(text: str) -> tuple[int, ...]:
    return tuple(int(part) for part in text.split("."))


def split_version(version: str) -> tuple[str, tuple[int, ...]] | None:
    match = VERSION.match(version)
    return (match.group(1), _number(match.group(2))) if match else None


def glibc_needed(needs: ElfNeeds) -> tuple[int, ...]:
    newest = LOWEST_GLIBC
    for versions in needs.versions.values():
        for version in versions:
            parsed = split_version(version)
            if parsed and parsed[0] == "GLIBC":
                newest = max(newest, parsed[1])
    return newest


def lowest_tag(all_needs: list[ElfNeeds]) -> str:
    glibc = max((glibc_needed(needs) for needs in all_needs), default=LOWEST_GLIBC)
    return f"manylinux_{glibc[0]}_{glibc[1]}_x86_64"


def violations(tag: str, all_needs: list[ElfNeeds]) -> list[str]:
    match = TAG.match(tag)
    if not match:
        return [f"{tag}: not a manylinux_X_Y_x86_64 tag"]
    glibc = (int(match.group(1)), int(match.group(2)))
    baselines = [baseline for baseline in RUNTIME_BASELINES if baseline <= glibc]
    runtime = RUNTIME_BASELINES[max(baselines)] if baselines else {}
    own = {needs.soname for needs in all_needs if needs.soname}
    found = []
    for needs in all_needs:
        for library in needs.libraries:
            if library not in BASE_LIBRARIES and library not in own:
                found.append(f"{needs.name}: needs {library}, neither in the wheel nor in the manylinux base set")
        for library, versions in sorted(needs.versions.items()):
            for version in sorted(versions):
                parsed = split_version(version)
                if parsed is None:
                    if library not in own:
                        found.append(f"{needs.name}: needs {version} of {library}, outside any policy")
                    continue
                kind, number = parsed
                limit = glibc if kind == "GLIBC" else runtime.get(kind)
                if limit is None:
                    found.append(f"{needs.name}: needs {version} of {library}; {tag} allows no {kind} version")
                elif number > limit:
                    allowed = ".".join(map(str, limit))
                    found.append(f"{needs.name}: needs {version} of {library}; {tag} allows up to {kind}_{allowed}")
    return found


def wheel_needs(path: str) -> tuple[str, list[ElfNeeds]]:
    tag = path.rsplit("-", 1)[-1].removesuffix(".whl")
    all_needs = []
    with zipfile.ZipFile(path) as wheel:
        for name in wheel.namelist():
            data = wheel.read(name)
            if data[:4] == b"\x7fELF":
                all_needs.append(read_needs(name, data))
    return tag, all_needs


def main(argv: list[str]) -> int:
    if len(argv) >= 2 and argv[0] == "tag":
        needs = []
        for path in argv[1:]:
            with open(path, "rb") as file:
                needs.append(read_needs(path, file.read()))
        print(lowest_tag(needs))
        return 0
    if len(argv) == 2 and argv[0] == "check":
        tag, all_needs = wheel_needs(argv[1])
        if not all_needs:
            print(f"{argv[1]}: no ELF file in the wheel", file=sys.stderr)
            return 1
        found = violations(tag, all_needs)
        for line in found:
            print(line, file=sys.stderr)
        if not found:
            print(f"{argv[1]}: {len(all_needs)} ELF files within {tag}")
        return 1 if found else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
