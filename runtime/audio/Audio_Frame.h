// Stand-in for the sound system's frame steps (tick, finished voices) and video, which are not built yet; the mixer under audio/al is.
#pragma once

// Once per iteration, under the buffer lock.
void Audio_Tick();
// Processes the finished-voice list (after every phase's list changes).
void Audio_ProcessFinishedVoices();
// Advances video playback (audio/Video.cpp).
void Video_Update();
