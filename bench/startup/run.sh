#!/bin/sh
# Start-up to the first presented frame: our program on the game's data file
# beside it, against an empty LÖVE game (bench/lua/love_empty), both ended by
# the preload library right after their first present, pinned to one core,
# three rounds interleaved. Prints the best wall time, CPU time (user + sys)
# and peak resident memory of each, and the ratios ours / LÖVE.
# Usage: bench/startup/run.sh <bench build dir> [core] [xvfb]
# With "xvfb" both run on an X server (xvfb-run) instead of the offscreen driver.
set -eu
build=$(cd "${1:?usage: run.sh <build dir> [core] [xvfb]}" && pwd)
core=${2:-0}
here=$(cd "$(dirname "$0")" && pwd)
shim="$build/bench/libbench_exit_after_present.so"
[ -f "$shim" ] || { echo "no $shim (configure with -DTW_BENCH=ON)" >&2; exit 1; }
[ -x "$build/zandorin" ] || { echo "no $build/zandorin" >&2; exit 1; }
command -v love >/dev/null || { echo "LÖVE is not installed (apt-get install love)" >&2; exit 1; }
export SDL_AUDIODRIVER=dummy
xvfb=${3:-}
if [ "$xvfb" = xvfb ]; then
    unset SDL_VIDEODRIVER
else
    export SDL_VIDEODRIVER=offscreen
fi
wrap() {
    if [ "$xvfb" = xvfb ]; then xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; else "$@"; fi
}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
measure() {
    name=$1
    shift
    wrap /usr/bin/time -f "$name %e %U %S %M" taskset -c "$core" sh "$here/first_present.sh" "$shim" "$@" \
        2>&1 >/dev/null | grep "^$name " >>"$out" || true
}
for round in 1 2 3; do
    measure ours "$build/zandorin"
    measure love love "$here/../lua/love_empty"
done
awk '
    { w = $2; c = $3 + $4; m = $5 / 1024
      if (!($1 in bw) || w < bw[$1]) bw[$1] = w
      if (!($1 in bc) || c < bc[$1]) bc[$1] = c
      if (!($1 in bm) || m < bm[$1]) bm[$1] = m }
    END {
        printf "%-6s %10s %10s %12s\n", "", "wall s", "CPU s", "peak MiB"
        printf "%-6s %10.2f %10.2f %12.1f\n", "ours", bw["ours"], bc["ours"], bm["ours"]
        printf "%-6s %10.2f %10.2f %12.1f\n", "LOVE", bw["love"], bc["love"], bm["love"]
        if (bw["love"] > 0 && bc["love"] > 0 && bm["love"] > 0)
            printf "%-6s %10.2f %10.2f %12.2f\n", "ratio", bw["ours"] / bw["love"], bc["ours"] / bc["love"], bm["ours"] / bm["love"]
    }' "$out"
