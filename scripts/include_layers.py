#!/usr/bin/env python3
"""Checks the include edges between the runtime's top-level folders.

Usage: include_layers.py [RUNTIME_DIR]   (default: runtime/ beside this script)

An edge A -> B is any `#include "B/..."` in a file under A/. The rules:
- Each subsystem folder with a library of its own (SUBSYSTEMS) includes only
  the folders listed for it: core, platform and the subsystems below it.
- Today's folders tie each other in a circle (audio, data, functions,
  graphics, script, shell and world, with core's and platform's two edges
  up into it). Their edges among themselves are frozen at CIRCLE_EDGES: a
  new one fails, so the circle cannot grow. Their edges down to a subsystem
  folder are always allowed.
- A folder named in neither list fails until it is given its place here.
Exit code 0 when every edge keeps the rules; each broken rule is one line.
"""
import os
import re
import sys

# Subsystem folder -> the folders it may include (layers below it).
SUBSYSTEMS = {
    "particles": {"core", "platform"},
    "physics": {"core", "platform", "particles"},
    "skeleton": {"core", "platform"},
    "sequence": {"core", "platform", "particles"},
    # The interpreter is a layer above the runtime library (zvm links zrt):
    # it includes the folders of the circle below it, none includes it.
    "vm": {"core", "platform", "script", "shell", "world", "functions"},
    "network": {"core", "platform"},
    "rollback": {"core", "platform", "network", "sequence"},
}

# Today's folders and their edges among themselves. core -> script reads the
# code and script records' layouts (header only); platform -> audio is the
# video decoder handing frames and samples to the video player.
CIRCLE_EDGES = {
    "audio": {"core", "data", "platform", "script", "shell"},
    "core": {"platform", "script"},
    "data": {"core", "functions", "graphics", "platform", "script", "shell", "world"},
    "functions": {"audio", "core", "data", "graphics", "platform", "script", "shell", "world"},
    "graphics": {"core", "data", "functions", "platform", "script", "shell", "world"},
    "platform": {"audio", "core"},
    "script": {"core", "data", "functions", "world"},
    "shell": {"audio", "core", "data", "functions", "graphics", "platform", "script", "world"},
    "world": {"audio", "core", "data", "functions", "graphics", "platform", "script", "shell"},
}

INCLUDE = re.compile(r'\s*#\s*include\s+"([^/"]+)/')


def include_edges(runtime):
    """{folder: {included folder: first file that includes it}}."""
    folders = {name for name in os.listdir(runtime) if os.path.isdir(os.path.join(runtime, name))}
    edges = {folder: {} for folder in folders}
    for folder in sorted(folders):
        for directory, _, files in os.walk(os.path.join(runtime, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for line in source:
                        match = INCLUDE.match(line)
                        if match and match.group(1) in folders and match.group(1) != folder:
                            edges[folder].setdefault(match.group(1), os.path.relpath(path, runtime))
    return edges


def broken_rules(edges):
    problems = []
    for folder in sorted(edges):
        if folder in SUBSYSTEMS:
            allowed = SUBSYSTEMS[folder]
        elif folder in CIRCLE_EDGES:
            allowed = CIRCLE_EDGES[folder] | set(SUBSYSTEMS)
        else:
            problems.append(f"{folder}: a folder with no place in the layers (add it to scripts/include_layers.py)")
            continue
        for target, where in sorted(edges[folder].items()):
            if target not in allowed:
                problems.append(f"{folder} -> {target} ({where}): "
                                + ("includes a layer above it" if folder in SUBSYSTEMS
                                   else "a new edge among the circle's folders"))
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    runtime = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "runtime")
    problems = broken_rules(include_edges(runtime))
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
