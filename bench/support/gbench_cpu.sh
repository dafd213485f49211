#!/bin/sh
# Runs one Google Benchmark of a game benchmark and prints its CPU time per
# iteration as "RESULT <ms> ms". The figures are read from a JSON file: the
# runtime writes its own lines to the standard output.
# Usage: gbench_cpu.sh <benchmark program> <filter regex>
program=${1:?usage: gbench_cpu.sh <program> <filter>}
filter=${2:?usage: gbench_cpu.sh <program> <filter>}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$program" --benchmark_filter="$filter" --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1 || exit 1
python3 - "$out" <<'PY'
import json, sys
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("error_occurred"):
        sys.exit("%s: %s" % (b.get("name"), b.get("error_message")))
    if b.get("run_type", "iteration") == "iteration":
        print("RESULT %.4f ms" % (b["cpu_time"] * scale[b.get("time_unit", "ns")]))
        break
else:
    sys.exit(1)
PY
