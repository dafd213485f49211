// Controls and queries of playing sound: an id below 400000 names a sound
// (the record, and where said every voice of it), an id from 400000 one
// voice. Pausing and resuming, playing/paused/existence, gain, pitch,
// listener mask, group, loop points, length and track position. With audio
// off each does nothing or gives its default.
#pragma once
#include <cstdint>

struct CNoise;

void Voice_Pause(CNoise* voice);
void Voice_Resume(CNoise* voice);
bool Voice_IsPlaying(const CNoise* voice);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
bool Audio_SoundExists(int32_t id);
void Audio_SoundSetGain(int32_t id, float gain, float ms);
float Audio_SoundGetGain(int32_t id);
void Audio_SoundSetPitch(int32_t id, float pitch);
float Audio_SoundGetPitch(int32_t id);
void Audio_SoundSetListenerMask(int32_t voiceId, int32_t mask);
int32_t Audio_SoundGetListenerMask(int32_t voiceId);
int32_t Audio_SoundGetGroup(int32_t id);
float Audio_SoundLength(int32_t id);
void Audio_SoundSetTrackPosition(int32_t id, float seconds);
float Audio_SoundGetTrackPosition(int32_t id);
void Audio_SoundSetLoopStart(int32_t id, double seconds);
void Audio_SoundSetLoopEnd(int32_t id, double seconds);
double Audio_SoundGetLoopStart(int32_t id);
double Audio_SoundGetLoopEnd(int32_t id);
void Audio_SoundSetLoop(int32_t voiceId, bool flag);
bool Audio_SoundGetLoop(int32_t voiceId);
