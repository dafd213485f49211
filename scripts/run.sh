#!/usr/bin/env bash
# Sets up, builds the program and the data-file writer (nothing else) and
# runs the program; arguments go to zandorin.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" > /dev/null
cmake --build "$build" --parallel "$(nproc)" --target zandorin zwrite
exec "$build/zandorin" "$@"
