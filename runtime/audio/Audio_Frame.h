// Stand-in for the audio and video steps that the frame loop calls; the audio module replaces it.
#pragma once

// Once per iteration, under the buffer lock.
void Audio_Tick();
// Processes the finished-voice list (after every phase's list changes).
void Audio_ProcessFinishedVoices();
// Advances video playback (audio/Video.cpp).
void Video_Update();
