#!/usr/bin/env bash
# Sets up, builds the program with its data file (data.win, dat1 and dat2
# beside it, written from game/manifest by tools/gamedata/gamedata.py; nothing
# else is built) and runs the program; arguments go to zandorin.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" > /dev/null
cmake --build "$build" --parallel "$(nproc)" --target zandorin zwrite
exec "$build/zandorin" "$@"
