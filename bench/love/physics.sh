#!/bin/sh
# The physics benchmark against LÖVE 11.4's love.physics (Debian's "love"
# package): 1,000 boxes settling on a floor for 300 steps, run by
# bench_physics_boxes (through our physics layer and through Box2D directly)
# and by bench/lua/love_physics, pinned to the same core; prints the
# microseconds per step of each and the ratios to Box2D called directly.
# Usage: bench/love/physics.sh <build dir with bench/bench_physics_boxes> [core]
set -eu
build=${1:?usage: physics.sh <build dir> [core]}
core=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/bench_physics_boxes"
[ -x "$bench" ] || { echo "no $bench (configure with -DTW_BENCH=ON)" >&2; exit 1; }
command -v love >/dev/null || { echo "LÖVE is not installed (apt-get install love)" >&2; exit 1; }
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
ours=$(taskset -c "$core" "$bench" 2>/dev/null | awk '
    /^BM_PhysicsBoxesWrapper/ { for (i = 1; i <= NF; ++i) if ($i ~ /^us_per_frame=/) w = $i }
    /^BM_PhysicsBoxesBox2D/ { for (i = 1; i <= NF; ++i) if ($i ~ /^us_per_frame=/) d = $i }
    END { print w, d }')
love_us=$(taskset -c "$core" love "$here/../lua/love_physics" 1000 2>/dev/null | awk '/^RESULT/ { print $2 }')
echo "$ours $love_us" | awk '
    function us(v) { sub(/^us_per_frame=/, "", v); sub(/s$/, "", v); if (v ~ /k$/) { sub(/k$/, "", v); v *= 1000 } return v + 0 }
    { w = us($1); d = us($2); l = $3 + 0
      printf "%-22s %10s %8s\n", "1000 boxes, 300 steps", "us/step", "ratio"
      printf "%-22s %10.0f %8.2f\n", "our physics layer", w, w / d
      printf "%-22s %10.0f %8.2f\n", "Box2D directly", d, 1.0
      printf "%-22s %10.0f %8.2f\n", "LOVE love.physics", l, l / d }'
