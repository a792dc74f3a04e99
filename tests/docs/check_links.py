#!/usr/bin/env python3
"""Every relative link of the README and the guides leads somewhere: the
file exists, and an anchor names a heading of that file. Every guide in
docs/ is linked from the README.

usage: check_links.py ROOT
"""

from __future__ import annotations

import re
import sys
from pathlib import Path
from typing import List, Set


def anchor_of(heading: str) -> str:
    """The anchor GitHub makes of a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path: Path) -> Set[str]:
    found: Set[str] = set()
    fenced = False
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and (match := re.match(r"#+ (.+)", line)):
            found.add(anchor_of(match.group(1)))
    return found


def links(path: Path) -> List[str]:
    text = re.sub(r"```.*?```", "", path.read_text(encoding="utf-8"), flags=re.S)
    return re.findall(r"\]\(([^)\s]+)\)", text)


def main() -> int:
    root = Path(sys.argv[1]).resolve()
    pages = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    faults: List[str] = []
    for page in pages:
        for target in links(page):
            if re.match(r"[a-z]+:", target):
                continue
            file_part, _, anchor = target.partition("#")
            destination = (page.parent / file_part).resolve() if file_part else page
            if not destination.exists():
                faults.append(f"{page.relative_to(root)}: {target}: no such file")
            elif anchor and destination.suffix == ".md" and anchor not in anchors(destination):
                faults.append(f"{page.relative_to(root)}: {target}: no such heading")
    readme_links = {(root / link.partition("#")[0]).resolve() for link in links(root / "README.md")}
    for guide in sorted((root / "docs").glob("*.md")):
        if guide.resolve() not in readme_links:
            faults.append(f"README.md does not link {guide.relative_to(root)}")
    for fault in faults:
        print(fault)
    print(f"{len(pages)} pages, {len(faults)} broken links")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
