#!/usr/bin/env bash
# Sets up, builds and runs the game; arguments go to zandorin.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
exec "${BUILD_DIR:-$root/build}/zandorin" "$@"
