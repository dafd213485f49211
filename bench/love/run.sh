#!/bin/sh
# The sprite benchmark against LÖVE 11.4 (Debian's "love" package): the same
# scene (N 16 x 16 sprites from one texture page, 1200 x 720, moving every
# frame, glFinish after each present) drawn by bench_sprites and by
# bench/lua/love_sprites, both on the offscreen video driver and pinned to the
# same cores, three rounds interleaved; prints the best ms per frame of each
# and the ratio ours / LÖVE.
# Usage: bench/love/run.sh <build dir with bench/bench_sprites> [cores]
set -eu
build=${1:?usage: run.sh <build dir> [cores]}
cores=${2:-4,5}
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/bench_sprites"
[ -x "$bench" ] || { echo "no $bench (configure with -DTW_BENCH=ON)" >&2; exit 1; }
command -v love >/dev/null || { echo "LÖVE is not installed (apt-get install love)" >&2; exit 1; }
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for round in 1 2 3; do
    taskset -c "$cores" "$bench" --benchmark_filter='BM_Sprites/sprites:[1-9]' --benchmark_min_time=1 2>/dev/null |
        awk '/^BM_Sprites\/sprites:/ { split($1, a, "[:/]"); print "ours", a[3], $2 }' >>"$out"
    for n in 1000 10000 50000; do
        frames=$((200000 / n)); [ "$frames" -lt 10 ] && frames=10
        taskset -c "$cores" love "$here/../lua/love_sprites" "$n" "$frames" 2>/dev/null |
            awk -F'[ =]' '/^love sprites=/ { print "love", $3, $7 }' >>"$out"
    done
done
awk '
    { key = $1 " " $2; if (!(key in best) || $3 < best[key]) best[key] = $3 }
    END {
        printf "%-8s %12s %12s %8s\n", "sprites", "ours ms", "LOVE ms", "ratio"
        split("1000 10000 50000", ns, " ")
        for (i = 1; i <= 3; ++i) {
            o = best["ours " ns[i]]; l = best["love " ns[i]]
            printf "%-8s %12.2f %12.2f %8.2f\n", ns[i], o, l, (l > 0 ? o / l : 0)
        }
    }' "$out"
