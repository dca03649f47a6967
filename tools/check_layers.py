"""Checks that no include of the core runs back up its layers. From the bottom: utils (no
dependency), serial (the codec protocol), container (generic storage), cmpnt (text of
components), qubit and fermion (side by side, neither including the other), mappings. A file may
include its own folder and any folder below it."""

import pathlib
import re
import sys

LAYERS = {
    "utils": 0,
    "serial": 1,
    "container": 2,
    "cmpnt": 3,
    "qubit": 4,
    "fermion": 4,
    "mappings": 5,
}
INCLUDE = re.compile(r'#include "tovu/([a-z_]+)/')


def upward_includes(root: pathlib.Path) -> list[str]:
    found = []
    for path in sorted(root.rglob("*.[ch]pp")):
        folder = path.relative_to(root).parts[0]
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target not in LAYERS or folder not in LAYERS:
                found.append(f"{path}:{number}: unknown layer in {line.strip()}")
            elif target != folder and LAYERS[target] >= LAYERS[folder]:
                found.append(f"{path}:{number}: {folder}/ includes {target}/ ({line.strip()})")
    return found


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent / "src" / "tovu"
    found = upward_includes(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
