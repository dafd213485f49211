#!/usr/bin/env python3
"""Runs every row of bench/rows/*.json -- our benchmark and its peers (Lua 5.4
embedded, LuaJIT with and without its JIT, LOVE) -- and prints the table of
figures and ratios ours / peer.

Usage: bench/compare.py <bench build dir> [--rows REGEX] [--rounds N] [--core N] [--json FILE]

A row file:
  { "row": "String concatenation, 1e6 chars by +=", "unit": "ms",
    "ours":  {"cmd": ["bench/bench_string_concat", "--benchmark_filter=^BM_X$"], "pick": "gbench"},
    "peers": {"lua5.4": {...}, "luajit": {...}, "luajit -joff": {...}, "love": {...}} }

"bench/..." paths are relative to the build dir, "SRC/" names the source root
and "ANCHORS/" the peers' shared programs (--anchors, else $TW_ANCHORS, else
the nearest shared/anchors folder above the source root).
Picks: "gbench" takes the first result's cpu_time from --benchmark_format=json;
"time" the process's user+sys CPU time; "result" the line
"RESULT <value> <unit>" the program prints; "anchor" the line "<name>: X ms"
of a shared peer program (the row's "name" field). A row with "check" compares the
text of the peer's "# <name> check: ..." line with our gbench result's label
and notes any difference (the two must have done the same work). Every
process is pinned to one core (taskset) and each figure is the best of the
rounds (--stat median: their median); a round runs ours and every peer once,
in turn. A peer whose program is missing shows "-".
"""
import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys

SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEERS = ["lua5.4", "luajit", "luajit -joff", "love"]
SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
ANCHORS = None  # set by main()


def find_anchors(given):
    if given:
        return os.path.abspath(given)
    if os.environ.get("TW_ANCHORS"):
        return os.path.abspath(os.environ["TW_ANCHORS"])
    folder = SRC
    while True:
        candidate = os.path.join(folder, "shared", "anchors")
        if os.path.isdir(candidate):
            return candidate
        parent = os.path.dirname(folder)
        if parent == folder:
            return None
        folder = parent


def to_unit(value, unit, wanted):
    if unit not in SCALE or wanted not in SCALE:
        raise ValueError("unknown unit %s or %s" % (unit, wanted))
    return value * SCALE[unit] / SCALE[wanted]


def command(run, build):
    cmd = []
    for part in run["cmd"]:
        if part.startswith("SRC/"):
            part = os.path.join(SRC, part[4:])
        elif part.startswith("ANCHORS/"):
            part = os.path.join(ANCHORS or "/nonexistent", part[8:])
        elif part.startswith("bench/"):
            part = os.path.join(build, part)
        cmd.append(part)
    return cmd


def available(cmd):
    exe = cmd[0]
    if os.sep in exe:
        return os.access(exe, os.X_OK)
    return shutil.which(exe) is not None


def run_once(cmd, pick, unit, core, run=None, checks=None):
    """One process; its figure in the row's unit, or raises. With checks (a
    dict), the check text the process printed goes there under "text"."""
    if pick == "gbench":
        cmd = cmd + ["--benchmark_format=json"]
    full = (["taskset", "-c", str(core)] if core is not None and shutil.which("taskset") else []) + cmd
    env = dict(os.environ, SDL_VIDEODRIVER=os.environ.get("SDL_VIDEODRIVER", "offscreen"),
               SDL_AUDIODRIVER=os.environ.get("SDL_AUDIODRIVER", "dummy"))
    proc = subprocess.Popen(full, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    out, err = proc.communicate()
    if proc.returncode != 0:
        raise RuntimeError("%s exited with %d: %s" % (" ".join(cmd), proc.returncode, err.decode(errors="replace")[-400:]))
    text = out.decode(errors="replace")
    if pick == "gbench":
        data = json.loads(text)
        for bench in data.get("benchmarks", []):
            if bench.get("error_occurred"):
                raise RuntimeError("%s: %s" % (bench.get("name"), bench.get("error_message")))
            if bench.get("run_type", "iteration") != "iteration":
                continue
            if checks is not None and bench.get("label"):
                checks["text"] = bench["label"]
            return to_unit(float(bench["cpu_time"]), bench.get("time_unit", "ns"), unit)
        raise RuntimeError("no benchmark matched: %s" % " ".join(cmd))
    if pick == "result":
        for line in text.splitlines():
            m = re.match(r"^RESULT\s+(\S+)\s+(\S+)\s*$", line)
            if m:
                return to_unit(float(m.group(1)), m.group(2), unit)
        raise RuntimeError("no RESULT line from %s" % " ".join(cmd))
    if pick == "anchor":
        name = re.escape(run["name"])
        figure = None
        for line in text.splitlines():
            m = re.match(r"^%s:\s+(\S+)\s+(\S+)\s*$" % name, line)
            if m and figure is None:
                figure = to_unit(float(m.group(1)), m.group(2), unit)
            m = re.match(r"^# %s check: (.*)$" % name, line)
            if m and checks is not None:
                checks["text"] = m.group(1).strip()
        if figure is None:
            raise RuntimeError("no '%s:' line from %s" % (run["name"], " ".join(cmd)))
        return figure
    raise ValueError("unknown pick %s" % pick)


def run_timed(cmd, unit, core):
    """One process measured by its user+sys CPU time."""
    full = (["taskset", "-c", str(core)] if core is not None and shutil.which("taskset") else []) + cmd
    env = dict(os.environ, SDL_VIDEODRIVER=os.environ.get("SDL_VIDEODRIVER", "offscreen"),
               SDL_AUDIODRIVER=os.environ.get("SDL_AUDIODRIVER", "dummy"))
    # taskset execs the program, so the waited-for process is the program itself.
    proc = subprocess.Popen(full, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = b""
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError("%s exited with %d: %s" % (" ".join(cmd), code, err.decode(errors="replace")[-400:]))
    return to_unit(usage.ru_utime + usage.ru_stime, "s", unit)


def measure_once(run, build, unit, core, checks=None):
    """One run's figure, or None with a note when the program is missing or fails."""
    cmd = command(run, build)
    if not available(cmd):
        return None, "missing: %s" % cmd[0]
    try:
        if run["pick"] == "time":
            return run_timed(cmd, unit, core), None
        return run_once(cmd, run["pick"], unit, core, run, checks), None
    except (RuntimeError, ValueError, json.JSONDecodeError, OSError) as e:
        return None, str(e)


def measure_row(runs, build, unit, rounds, core, stat="best", checks=None):
    """The best (or median) of the rounds for each program of a row ({name:
    run}), and the notes of those that are missing or fail. Each round runs
    every program once, in turn, so that a stretch when the machine runs
    slower falls on ours and the peers alike rather than on all the rounds of
    one of them. With checks (a dict), each program's check text goes there."""
    values = {name: [] for name in runs}
    notes = {}
    for _ in range(rounds):
        for name, run in runs.items():
            if name in notes:
                continue
            found = {}
            value, note = measure_once(run, build, unit, core, found)
            if note:
                notes[name] = note
                values[name] = []
                continue
            values[name].append(value)
            if checks is not None and "text" in found:
                checks[name] = found["text"]
    figures = {}
    for name, got in values.items():
        if not got:
            figures[name] = None
        elif stat == "median":
            got = sorted(got)
            mid = len(got) // 2
            figures[name] = got[mid] if len(got) % 2 else (got[mid - 1] + got[mid]) / 2
        else:
            figures[name] = min(got)
    return figures, notes


def fmt(value):
    if value is None:
        return "-"
    if value >= 100:
        return "%.0f" % value
    if value >= 10:
        return "%.1f" % value
    if value >= 1:
        return "%.2f" % value
    return "%.3g" % value


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the bench build dir (configured with -DTW_BENCH=ON)")
    parser.add_argument("--rows", default="", help="only rows whose file name or title matches this regex")
    parser.add_argument("--rounds", type=int, default=3, help="rounds per program (best is kept)")
    parser.add_argument("--core", type=int, default=None,
                        help="core to pin every process to (default: the last core this process may use)")
    parser.add_argument("--json", default=None, help="also write the figures to this file")
    parser.add_argument("--stat", choices=["best", "median"], default="best",
                        help="the figure kept of the rounds (default: the best)")
    parser.add_argument("--anchors", default=None, help="the peers' shared programs (ANCHORS/ in a row)")
    args = parser.parse_args()
    global ANCHORS
    ANCHORS = find_anchors(args.anchors)

    core = args.core
    if core is None:
        cores = sorted(os.sched_getaffinity(0))
        core = cores[-1] if cores else None
    build = os.path.abspath(args.build)
    files = sorted(glob.glob(os.path.join(SRC, "bench", "rows", "*.json")))
    pattern = re.compile(args.rows) if args.rows else None
    results = []
    notes = []
    for path in files:
        with open(path, encoding="utf-8") as f:
            row = json.load(f)
        name = os.path.splitext(os.path.basename(path))[0]
        if pattern and not (pattern.search(name) or pattern.search(row["row"])):
            continue
        unit = row.get("unit", "ms")
        runs = {"ours": row["ours"]}
        for peer in PEERS:
            run = row.get("peers", {}).get(peer)
            if run is not None:
                runs[peer] = run
        checks = {} if row.get("check") else None
        figures, failed = measure_row(runs, build, unit, args.rounds, core, args.stat, checks)
        for name, note in failed.items():
            notes.append("%s / %s: %s" % (row["row"], name, note))
        if checks is not None:
            for name, text in checks.items():
                if name != "ours" and text != checks.get("ours"):
                    notes.append("%s / %s: check differs: ours %r, %s %r" % (row["row"], name, checks.get("ours"), name, text))
        for peer in PEERS:
            figures.setdefault(peer, None)
        results.append({"file": name, "row": row["row"], "unit": unit, "figures": figures})
        sys.stderr.write("done: %s\n" % row["row"])

    header = ["row", "unit", "ours"] + PEERS + ["ours/" + p for p in PEERS]
    lines = []
    for r in results:
        f = r["figures"]
        ratios = []
        for p in PEERS:
            if f["ours"] is not None and f[p]:
                ratios.append("%.2f" % (f["ours"] / f[p]))
            else:
                ratios.append("-")
        lines.append([r["row"], r["unit"], fmt(f["ours"])] + [fmt(f[p]) for p in PEERS] + ratios)
    widths = [max(len(str(x)) for x in col) for col in zip(header, *lines)] if lines else [len(h) for h in header]
    print(" | ".join(h.ljust(w) for h, w in zip(header, widths)))
    print("-|-".join("-" * w for w in widths))
    for line in lines:
        print(" | ".join(str(x).ljust(w) for x, w in zip(line, widths)))
    if notes:
        print()
        for n in notes:
            print("note: " + n)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
