#!/usr/bin/env python3
"""Checks the include edges between the runtime's top-level folders.

Usage: include_layers.py [--edges] [RUNTIME_DIR]   (default: runtime/ beside this script)

An edge A -> B is any `#include "B/..."` in a file under A/; the platform's
threads and clock (platform/Thread.h, platform/Clock.h) are compiled into the
core library, so an include of either is an edge to core. The rules:
- The runtime's folders are layers, lowest first (LAYERS): each includes only
  the layers before it and the subsystem folders. What a lower layer needs of
  a higher one it reaches through hooks the higher one fills in.
- Each subsystem folder with a library of its own (SUBSYSTEMS) includes only
  the folders listed for it: core and the subsystems below it.
- The authoring layer of compiled code and the interpreter (ABOVE) sit over
  every layer; none includes them.
- UPWARD lists the includes of a higher layer that are still to be broken, by
  file: a new one fails, and so does a listed one that has gone (remove it
  from the list), so the list only shrinks.
- A folder named in no list fails until it is given its place here.
Exit code 0 when every edge keeps the rules; each broken rule is one line.
With --edges, prints every edge between folders (how many files make it)
instead, an upward one marked.
"""
import os
import re
import sys

# The runtime's layers, lowest first: one library each (runtime/CMakeLists.txt).
LAYERS = ["core", "platform", "script", "data", "audio", "world", "graphics", "shell", "functions"]

# Headers of another folder compiled into a layer's library: an include of
# one is an edge to that layer.
LAYER_FILES = {"platform/Thread.h": "core", "platform/Clock.h": "core"}

# Subsystem folder -> the folders it may include (layers below it).
SUBSYSTEMS = {
    "particles": {"core"},
    "physics": {"core", "particles"},
    "skeleton": {"core"},
    "sequence": {"core", "particles"},
    "network": {"core"},
    "rollback": {"core", "network", "sequence"},
}

# Folders over every layer and subsystem, which no layer includes: the
# authoring layer compiled game code is written on (twl/) and the bytecode
# interpreter, both over the top layer.
ABOVE = {"twl", "vm"}

# Includes of a higher layer not yet broken: file -> the folders above it that
# it includes.
UPWARD = {
    "world/BuiltinVars_Global.cpp": {"graphics", "shell"},
    "world/BuiltinVars_Instance.cpp": {"graphics"},
    "world/Collision.cpp": {"graphics"},
    "world/Instance.cpp": {"graphics"},
    "world/Instance_Collision.cpp": {"graphics"},
    "world/MainLoop.cpp": {"graphics", "shell"},
    "world/MotionPlanning.cpp": {"graphics"},
    "world/Path.cpp": {"graphics"},
    "world/Room_Class.cpp": {"graphics"},
    "world/Room_Main.cpp": {"graphics"},
    "world/Room_Save.cpp": {"graphics"},
    "world/Run_Command.cpp": {"graphics", "shell"},
    "world/Sequence_ResourceHooks.cpp": {"graphics"},
    "world/World_Hooks.cpp": {"graphics"},
    "world/World_Load.cpp": {"graphics", "shell"},
    "graphics/Debug_OverlayDraw.cpp": {"shell"},
    "graphics/Draw_Room.cpp": {"shell"},
    "graphics/device/GR_D3D.cpp": {"shell"},
    "graphics/device/GR_Texture.cpp": {"shell"},
    "graphics/device/Present.cpp": {"shell"},
    "graphics/room/Room_Layers.cpp": {"shell"},
    "graphics/textures/TextureTable.cpp": {"shell"},
    "graphics/view/AppSurface.cpp": {"shell"},
    "graphics/view/Views.cpp": {"shell"},
}

INCLUDE = re.compile(r'\s*#\s*include\s+"([^/"]+)/([^"]+)"')


def include_edges(runtime):
    """{folder: {included folder: [files that include it]}}; {file: {folders}}."""
    folders = {name for name in os.listdir(runtime) if os.path.isdir(os.path.join(runtime, name))}
    edges = {folder: {} for folder in folders}
    by_file = {}
    for folder in sorted(folders):
        for directory, _, files in os.walk(os.path.join(runtime, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, runtime).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as source:
                    for line in source:
                        match = INCLUDE.match(line)
                        if not match or match.group(1) not in folders:
                            continue
                        target = LAYER_FILES.get(match.group(1) + "/" + match.group(2), match.group(1))
                        if target == folder:
                            continue
                        where = edges[folder].setdefault(target, [])
                        if relative not in where:
                            where.append(relative)
                        by_file.setdefault(relative, set()).add(target)
    return edges, by_file


def allowed_targets(folder):
    """The folders `folder` may include, or None when it has no place."""
    if folder in SUBSYSTEMS:
        return SUBSYSTEMS[folder]
    if folder in LAYERS:
        return set(LAYERS[:LAYERS.index(folder)]) | set(SUBSYSTEMS)
    if folder in ABOVE:
        return set(LAYERS) | set(SUBSYSTEMS)
    return None


def broken_rules(edges, by_file):
    problems = []
    upward_seen = set()
    for folder in sorted(edges):
        allowed = allowed_targets(folder)
        if allowed is None:
            problems.append(f"{folder}: a folder with no place in the layers (add it to scripts/include_layers.py)")
            continue
        for target, files in sorted(edges[folder].items()):
            if target in allowed:
                continue
            for where in files:
                if folder in LAYERS and target in UPWARD.get(where, set()):
                    upward_seen.add((where, target))
                    continue
                problems.append(f"{folder} -> {target} ({where}): includes a layer above it")
    for where, targets in sorted(UPWARD.items()):
        for target in sorted(targets):
            if (where, target) not in upward_seen:
                problems.append(f"{where} -> {target}: listed in UPWARD but no longer included (remove it)")
    return problems


def print_edges(edges):
    for folder in sorted(edges):
        allowed = allowed_targets(folder) or set()
        for target, files in sorted(edges[folder].items()):
            mark = "" if target in allowed else "  (upward)"
            print(f"{folder} -> {target}: {len(files)} files{mark}")


def main():
    args = sys.argv[1:]
    show = "--edges" in args
    args = [arg for arg in args if arg != "--edges"]
    here = os.path.dirname(os.path.abspath(__file__))
    runtime = args[0] if args else os.path.join(here, "..", "runtime")
    edges, by_file = include_edges(runtime)
    if show:
        print_edges(edges)
        return 0
    problems = broken_rules(edges, by_file)
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
