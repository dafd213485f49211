#!/usr/bin/env bash
# Sets up, builds and runs every test: under AddressSanitizer and UBSan, and
# the programs that run several threads (label "threads") under
# ThreadSanitizer, whose build also makes the shipped program and starts it.
# With TW_SKIP_SANITIZERS=1 the suite runs once in the plain RelWithDebInfo
# build instead. The sanitizer suite is built with clang together with the
# libFuzzer targets (one build serves both), and the targets run side by side
# on their seed corpora, each for TW_FUZZ_SECONDS or else an equal share of a
# three-minute budget over the cores (tests/fuzz/run.sh). TW_SKIP_FUZZ=1 builds
# the sanitizer suite with gcc instead and runs no fuzz target. Tests run one
# process per test file (or shard of one; a folder's files are one program);
# configure without -DTW_TEST_PER_PROGRAM=ON for one CTest test per case. The
# game's code and the test programs compile in unity batches
# (TW_UNITY_BUILD); each stage's wall-clock time is printed as it ends. The
# kept input recording (tests/replay) is replayed by the clang and the gcc
# builds' programs, each checked frame by frame against the recorded run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
jobs="$(nproc)"
stage_start=$SECONDS
stage() { echo "== stage: $1 took $((SECONDS - stage_start)) s"; stage_start=$SECONDS; }

if [ "${TW_SKIP_SANITIZERS:-0}" = "1" ]; then
  BUILD_DIR="$root/build" bash "$root/scripts/build.sh" -DTW_TEST_PER_PROGRAM=ON -DTW_UNITY_BUILD=ON
  stage "build"
  ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 600
  stage "tests"
  bash "$root/tests/replay/replay.sh" "$root/build"
  stage "replay"
else
  asan_env=(env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1)
  if [ "${TW_SKIP_FUZZ:-0}" != "1" ]; then
    cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTW_SANITIZE=address,undefined -DTW_FUZZ=ON \
      -DTW_TEST_PER_PROGRAM=ON -DTW_UNITY_BUILD=ON
    cmake --build "$root/build-fuzz" --parallel "$jobs" --target all fuzz_targets
    stage "sanitizer build"
    "${asan_env[@]}" ctest --test-dir "$root/build-fuzz" --output-on-failure --parallel "$jobs" --timeout 900
    stage "sanitizer tests"
    # The kept recording replayed by the clang build's program (the gcc
    # build's replays it after the thread-sanitizer build): both go through
    # the frames the harness recorded, without the draw pass (the suite's
    # drawing tests read back the presented picture; drawn under the
    # sanitizers the replay would take four times as long).
    bash "$root/tests/replay/replay.sh" "$root/build-fuzz" TW_TEST_NO_DRAW=1 ASAN_OPTIONS=detect_leaks=0
    stage "replay (clang)"
    bash "$root/tests/fuzz/run.sh" "$root/build-fuzz" ${TW_FUZZ_SECONDS:+"$TW_FUZZ_SECONDS"}
    stage "fuzz targets"
  else
    BUILD_DIR="$root/build-asan" BUILD_TYPE=Debug bash "$root/scripts/build.sh" -DTW_SANITIZE=address,undefined \
      -DTW_TEST_PER_PROGRAM=ON -DTW_UNITY_BUILD=ON
    stage "sanitizer build"
    "${asan_env[@]}" ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" --timeout 900
    stage "sanitizer tests"
    bash "$root/tests/replay/replay.sh" "$root/build-asan" TW_TEST_NO_DRAW=1 ASAN_OPTIONS=detect_leaks=0
    stage "replay (sanitizer build)"
  fi

  cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_SANITIZE=thread \
    -DTW_TEST_PER_PROGRAM=ON -DTW_UNITY_BUILD=ON
  cmake --build "$root/build-tsan" --parallel "$jobs" --target threaded_tests zandorin zwrite
  stage "thread-sanitizer build"
  tsan_env=(env "TSAN_OPTIONS=halt_on_error=1 suppressions=$root/tests/tsan.supp")
  # The shipped program, built by gcc as the README's run command builds it
  # but under ThreadSanitizer, loads its data file, starts the first room and
  # exits 0, with its job, audio and collector threads running.
  (cd "$root/build-tsan" && "${tsan_env[@]}" ./zandorin -headless > start.log 2>&1) ||
    { cat "$root/build-tsan/start.log"; exit 1; }
  # The same program replays the kept recording through the recorded frames,
  # without the draw pass (drawn, under ThreadSanitizer it would take minutes).
  bash "$root/tests/replay/replay.sh" "$root/build-tsan" TW_TEST_NO_DRAW=1 \
    "TSAN_OPTIONS=halt_on_error=1 suppressions=$root/tests/tsan.supp"
  stage "replay (gcc)"
  "${tsan_env[@]}" ctest --test-dir "$root/build-tsan" --output-on-failure --parallel "$jobs" --timeout 900 -L threads
  stage "thread-sanitizer tests"
fi
