#!/usr/bin/env python3
"""Writes game/startup_order.txt: the functions of the game program that run
from exec to its first presented frame, which the link places together
(lld's --symbol-ordering-file) so that start-up touches few code pages.

Usage: scripts/startup_order.py <bench build dir>

Runs the program once under valgrind's callgrind, ended at its first present
by the start-up benchmark's preload library (bench/startup), and lists every
function of the program the run entered, by its mangled name. A list that has
gone stale only loses some of the gain: functions it does not name, or names
that no longer exist, are laid out as usual.
"""
import os
import re
import subprocess
import sys
import tempfile

SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def executed_functions(profile, program):
    """The functions of `program` that have costs in a callgrind profile."""
    objects, functions = {}, {}
    current_object = None
    found = set()

    def define(table, text):
        m = re.match(r"\((\d+)\)(?: (.*))?", text)
        if not m:
            return text
        if m.group(2) is not None:
            table[m.group(1)] = m.group(2)
        return table.get(m.group(1))

    with open(profile, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("ob="):
                current_object = define(objects, line[3:])
            elif line.startswith("cob="):
                define(objects, line[4:])
            elif line.startswith("fn="):
                name = define(functions, line[3:])
                if current_object == program and name:
                    found.add(name)
            elif line.startswith("cfn="):
                define(functions, line[4:])
    names = set()
    for name in found:
        name = re.sub(r"'\d+$", "", name)  # callgrind's mark of a recursion level
        if re.match(r"^[A-Za-z_.$][\w.$]*$", name):
            names.add(name)
    return sorted(names)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    program = os.path.join(build, "zandorin")
    preload = os.path.join(build, "bench", "libbench_exit_after_present.so")
    for path in (program, preload):
        if not os.path.exists(path):
            sys.exit("missing %s (configure with -DTW_BENCH=ON and build zandorin and bench_exit_after_present)" % path)
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", LD_PRELOAD=preload)
    with tempfile.TemporaryDirectory() as work:
        profile = os.path.join(work, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + profile, program],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        if not os.path.exists(profile):
            sys.exit("callgrind wrote no profile")
        names = executed_functions(profile, os.path.realpath(program))
    if not names:
        sys.exit("no function of %s ran under callgrind" % program)
    out = os.path.join(SRC, "game", "startup_order.txt")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(names) + "\n")
    print("%d functions written to %s" % (len(names), out))


if __name__ == "__main__":
    main()
