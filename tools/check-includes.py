#!/usr/bin/env python3
"""Fails when an include points up a room, between peer rooms, or when the rooms on disk and the
list in tools/rooms.txt differ.

Dependencies point down the list in tools/rooms.txt. The design asks for a few upward uses (a
processor creating its editor panel, the process context creating what it owns, the frame owning
its effect chain and preset objects); those stay in .cpp files and are listed, each with its
reason, in tools/rooms-upward.txt. A header never includes upward, so the rooms' interfaces form
no circle.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
include_re = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)


def read_rooms():
    levels = {}
    for level, line in enumerate(l for l in (root / "tools/rooms.txt").read_text().splitlines()
                                 if l.strip() and not l.startswith("#")):
        for room in line.split():
            levels[room] = level
    return levels


def read_allowed():
    allowed = set()
    for line in (root / "tools/rooms-upward.txt").read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            source, target = (part.strip() for part in line.split("->"))
            allowed.add((source, target))
    return allowed


def main():
    levels = read_rooms()
    allowed = read_allowed()
    problems = []

    on_disk = {p.name for p in root.iterdir()
               if p.is_dir() and (any(p.glob("*.cpp")) or any(p.glob("*.h")))} - {"tests", "bench", "tools"}
    for room in sorted(on_disk - levels.keys()):
        problems.append(f"{room}/ holds sources but is not a room in tools/rooms.txt")
    for room in sorted(levels.keys() - on_disk):
        problems.append(f"tools/rooms.txt names {room}/, which holds no sources")

    used_allowances = set()
    for room in levels:
        for path in sorted((root / room).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            source = path.relative_to(root).as_posix()
            for target_room in include_re.findall(path.read_text(errors="replace")):
                if target_room == room or target_room not in levels:
                    continue
                if levels[target_room] < levels[room]:
                    continue
                if path.suffix == ".cpp" and (source, target_room) in allowed:
                    used_allowances.add((source, target_room))
                    continue
                kind = "a peer room" if levels[target_room] == levels[room] else "up a room"
                problems.append(f"{source} includes {target_room}/: {kind}")

    for source, target in sorted(allowed - used_allowances):
        problems.append(f"tools/rooms-upward.txt allows {source} -> {target}, which no longer happens")

    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
