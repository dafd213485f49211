#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build on its seed corpus for a short time.
#   tests/fuzz/run.sh <build-dir> [seconds per target]
# The targets run side by side, as many at a time as there are cores, each
# for the same time. Without a time given, the stage gets a wall-clock budget
# (TW_FUZZ_BUDGET seconds, default 180) and each target its share of the
# budget's core-seconds, at least 5 seconds (its seed corpus and some
# mutation): on eight cores about 23 seconds a target, on two cores 5, so
# the stage takes about the same time on a small machine as on a large one.
# New inputs are kept in a scratch copy of the corpus; a crash leaves its input
# as <build-dir>/tests/fuzz/crash-<target>-* and fails the run.
set -euo pipefail
build="${1:?usage: run.sh <build-dir> [seconds per target]}"
dir="$(cd "$build/tests/fuzz" && pwd)"
slots="$(nproc)"
targets=("$dir"/*_fuzz)
if [ -n "${2:-}" ]; then
  seconds="$2"
else
  budget="${TW_FUZZ_BUDGET:-180}"
  seconds=$((budget * slots / ${#targets[@]}))
  [ "$seconds" -ge 5 ] || seconds=5
fi
echo "fuzz targets: ${#targets[@]}, ${seconds} s each, $slots at a time"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=4
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Inputs can name files (the command line's log files, for one): the targets
# run in a scratch folder so that nothing lands in the caller's folder.
mkdir -p "$work/cwd"
cd "$work/cwd"
run_target() {
  local target="$1" exe="$dir/${1}_fuzz"
  mkdir -p "$work/$target"
  cp -r "$dir/corpus/$target/." "$work/$target/" 2>/dev/null || true
  local dict=()
  case "$target" in
    data_file|debug_info) dict=(-dict="$dir/chunks.dict") ;;
    bytecode) dict=(-dict="$dir/chunks.dict") ;;
    options) dict=(-dict="$dir/options.dict") ;;
  esac
  if "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -close_fd_mask=3 \
       "${dict[@]}" -artifact_prefix="$dir/crash-$target-" "$work/$target" \
       > "$work/$target.log" 2>&1; then
    echo "== ${target}_fuzz (${seconds}s): $(tail -n 1 "$work/$target.log")"
    return 0
  fi
  echo "== ${target}_fuzz (${seconds}s) found a fault:"
  tail -n 60 "$work/$target.log"
  return 1
}
failed=0 passed=0 running=0
for exe in "${targets[@]}"; do
  target="$(basename "$exe" _fuzz)"
  if [ "$running" -ge "$slots" ]; then
    if wait -n; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  if wait -n; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  running=$((running - 1))
done
echo "fuzz targets: $passed ran clean, $failed found a fault"
[ "$failed" -eq 0 ]
