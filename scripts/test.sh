#!/usr/bin/env bash
# Sets up, builds and runs every test: the RelWithDebInfo suite, then (unless
# TW_SKIP_SANITIZERS=1) the suite again under AddressSanitizer and UBSan, and
# the programs that run several threads (label "threads") under ThreadSanitizer.
# Unless TW_SKIP_FUZZ=1, the runtime and the libFuzzer targets are also built
# with clang (every program with TW_CLANG_ALL=1), and each target runs for
# TW_FUZZ_SECONDS (30) on its seed corpus.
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

  if [ "${TW_SKIP_FUZZ:-0}" != "1" ]; then
    cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTW_SANITIZE=address,undefined -DTW_FUZZ=ON
    fuzz_build=(fuzz_targets)
    if [ "${TW_CLANG_ALL:-0}" = "1" ]; then fuzz_build=(all fuzz_targets); fi
    cmake --build "$root/build-fuzz" --parallel "$jobs" --target "${fuzz_build[@]}"
    bash "$root/tests/fuzz/run.sh" "$root/build-fuzz" "${TW_FUZZ_SECONDS:-30}"
  fi

  cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_SANITIZE=thread
  cmake --build "$root/build-tsan" --parallel "$jobs" --target threaded_tests
  TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$jobs" --timeout 900 -L threads
fi
