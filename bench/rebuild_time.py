#!/usr/bin/env python3
"""Seconds ninja takes to rebuild and relink after one game file changes.

    bench/rebuild_time.py [build dir] [--runs N]

Run on a configured and fully built tree (default: build). For each case one
file is touched and its program rebuilt with ninja -j3; the compiler cache is
bypassed (CCACHE_DISABLE=1), so the file is really compiled. Prints the
median and the slowest of N runs (default 3) per case:

  fixture game file   tests/game_fixture/code/hero/step.cpp -> FixtureGame_test
                      (the test game of two dozen files, its table and names)
  game names list     a game test that includes GameNames.h -> tests_gamecode_front
                      (the real game's table of every compiled function and
                      its whole names list linked in)
  game program        game/main.cpp -> zandorin (the program with the table)

The goal is one touched file rebuilt and linked in under 5 s.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CASES = [
    ("fixture game file", "tests/game_fixture/code/hero/step.cpp", "FixtureGame_test"),
    ("game names list", "tests/gamecode/GameNames_test.cpp", "tests_gamecode_front"),
    ("game program", "game/main.cpp", "zandorin"),
]


def ninja(build, target, env):
    done = subprocess.run(["ninja", "-C", build, "-j3", target], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        sys.exit("ninja %s failed:\n%s" % (target, done.stdout[-4000:]))
    return done.stdout


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args(argv)
    env = dict(os.environ, CCACHE_DISABLE="1")
    for name, source, target in CASES:
        path = os.path.join(ROOT, source)
        ninja(args.build, target, env)  # up to date first
        times = []
        for _ in range(args.runs):
            os.utime(path, None)
            start = time.monotonic()
            out = ninja(args.build, target, env)
            times.append(time.monotonic() - start)
            if "no work to do" in out:
                sys.exit("touching %s rebuilt nothing for %s" % (source, target))
        print("%-18s %-45s median %.2f s, slowest %.2f s (%d runs)" %
              (name, "%s -> %s" % (source, target), statistics.median(times), max(times), len(times)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
