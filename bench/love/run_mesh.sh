#!/bin/sh
# The vertex-buffer benchmark against LÖVE 11.4: 100,000 vertices written and
# drawn each frame by bench_vertex_buffers (BM_VertexBuffer) and by
# bench/lua/love_mesh, pinned to the same cores, three rounds interleaved;
# prints the best ms per frame of each and the ratio ours / LÖVE.
# Usage: bench/love/run_mesh.sh <build dir with bench/bench_vertex_buffers> [cores]
set -eu
build=${1:?usage: run_mesh.sh <build dir> [cores]}
cores=${2:-4,5}
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/bench_vertex_buffers"
[ -x "$bench" ] || { echo "no $bench (configure with -DTW_BENCH=ON)" >&2; exit 1; }
command -v love >/dev/null || { echo "LÖVE is not installed (apt-get install love)" >&2; exit 1; }
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
ours=1000000; theirs=1000000
for round in 1 2 3; do
    o=$(taskset -c "$cores" "$bench" --benchmark_filter='BM_VertexBuffer' --benchmark_min_time=1 2>/dev/null |
        awk '/^BM_VertexBuffer/ { print $2 }')
    l=$(taskset -c "$cores" love "$here/../lua/love_mesh" 100000 30 2>/dev/null | awk -F'[ =]' '/^love mesh=/ { print $5 }')
    ours=$(echo "$ours $o" | awk '{ print ($2 < $1 ? $2 : $1) }')
    theirs=$(echo "$theirs $l" | awk '{ print ($2 < $1 ? $2 : $1) }')
done
echo "$ours $theirs" | awk '{ printf "%-10s %10s %10s %8s\n%-10s %10.2f %10.2f %8.2f\n", "vertices", "ours ms", "LOVE ms", "ratio", 100000, $1, $2, ($2 > 0 ? $1 / $2 : 0) }'
