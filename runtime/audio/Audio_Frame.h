// The audio system's frame hooks for the main loop and the world.
#pragma once

// Once per iteration, under the buffer lock (Audio_System.h).
void Audio_Tick();
// After each event phase: the streaming update when its threads could not start.
void Audio_PollStreams();
// Advances video playback (audio/Video.cpp).
void Video_Update();
