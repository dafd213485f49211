#!/usr/bin/env bash
# Sets up, builds and runs every test: the RelWithDebInfo suite, then (unless
# TW_SKIP_SANITIZERS=1) the suite again under AddressSanitizer and UBSan, and
# the programs that run several threads (label "threads") under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
jobs="$(nproc)"

BUILD_DIR="$root/build" bash "$root/scripts/build.sh"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 600

if [ "${TW_SKIP_SANITIZERS:-0}" != "1" ]; then
  BUILD_DIR="$root/build-asan" BUILD_TYPE=Debug bash "$root/scripts/build.sh" -DTW_SANITIZE=address,undefined
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" --timeout 900

  cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_SANITIZE=thread
  cmake --build "$root/build-tsan" --parallel "$jobs" --target threaded_tests
  TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$jobs" --timeout 900 -L threads
fi
