#!/usr/bin/env bash
# Replays the kept input recording (game.rec.xz) in the real program of a
# build folder, headless on the offscreen driver and unpaced (the test-only
# stepped clock, runtime/shell/TestReplay.h), and checks that it exits 0,
# reaches the room the recording ends in, and goes through the same frames
# as the harness that made it (e2e/Replay_test.cpp): its per-frame digests
# (frame, room, the room's instances and the random state) must be the kept
# ones (game.digest.xz), line for line. Usage: replay.sh BUILD_DIR [ENV=VALUE ...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
xz -dc "$here/game.rec.xz" > "$work/game.rec"
xz -dc "$here/game.digest.xz" > "$work/expected"
frames=$(( $(stat -c %s "$work/game.rec") / 5146 ))
# A save area and settings of its own: the player's own keys do not apply.
mkdir -p "$work/home"
start=$SECONDS
status=0
(cd "$build" && env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  XDG_CACHE_HOME="$work/home/cache" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  TW_TEST_STEPPED_CLOCK=5000000 TW_TEST_END_WITH_PLAYBACK=1 TW_TEST_FRAME_DIGEST="$work/digest" "$@" \
  ./zandorin -playback "$work/game.rec" > "$work/log" 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
  tail -20 "$work/log"
  echo "replay: the program exited $status"
  exit 1
fi
room=$(tail -1 "$work/expected" | cut -d' ' -f2)
if ! head -n "$frames" "$work/digest" | cmp -s - "$work/expected"; then
  diff <(head -n "$frames" "$work/digest") "$work/expected" | head -5 || true
  echo "replay: the program's frames differ from the recorded run's"
  exit 1
fi
echo "replay: $frames frames replayed to room $room in $((SECONDS - start)) s, exit 0, every frame as recorded"
