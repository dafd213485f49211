// Test-only settings for replaying a recorded input file ("-playback") in the
// real program, deterministic in steps and unpaced. They are read from the
// environment and do nothing when unset; no shipped behaviour depends on them.
//
//   TW_TEST_STEPPED_CLOCK=MICROS  the program's clock starts at MICROS and
//       moves only when the frame loop sleeps, by the time it asks to sleep:
//       nothing waits on real time, every frame lasts one frame period, and
//       randomize(), which seeds from the clock, draws the same seed on every
//       run (the input file carries no random state). The game harness's
//       clock starts at 5000000.
//   TW_TEST_NO_DRAW=1             with the stepped clock: frames run without
//       their draw pass (the game's logic alone, many times faster).
//   TW_TEST_END_WITH_PLAYBACK=1   the program ends (exit code 0) on the frame
//       after the last frame of the "-playback" file.
//   TW_TEST_FRAME_DIGEST=FILE     one line per frame is written to FILE: the
//       frame's number, the room's index and a digest of the room's
//       instances (id, object, position) and the random generator's state.
#pragma once

#include <cstdint>

// Installs the stepped clock when TW_TEST_STEPPED_CLOCK is set; true then
// (the clock's start reading stays 0, as it is before the real clock starts).
bool TestReplay_InstallSteppedClock();

// The digest of the current room's instances and the random state.
uint64_t TestReplay_FrameDigest();

// After each frame of the program's loop: the digest line, and the end of
// the run once the playback file is through.
void TestReplay_AfterFrame();

// Closes the digest file (the end of a run).
void TestReplay_Close();
