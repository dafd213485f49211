// The software mixer: once per device period the device thread calls
// Mixer_Mix, which resamples every playing source into its bus (positions are
// frames plus a 14-bit fraction, linear interpolation), lets the bus mixer run
// the effects and sum the buses, and writes the device's sample format; then
// Mixer_Advance moves the sources on, handles loops, queues and the end of
// playback, and reports the sources that ended.
#pragma once
#include <cstdint>

struct ALCdevice_struct;
struct ALbuffer;
struct ALsource;

void Mixer_Mix(ALCdevice_struct* device, void* out, int frames, bool panning);
void Mixer_Advance(ALCdevice_struct* device, int frames);

// The mixing functions: `frames` frames of the source, resampled to the
// device rate, into `out` (interleaved by source channel); the number of
// frames produced (fewer when the source runs out).
int Mix_Mono8(float* out, int frames, const ALbuffer* buffer, const ALsource* source, const ALCdevice_struct* device);
int Mix_Mono16(float* out, int frames, const ALbuffer* buffer, const ALsource* source, const ALCdevice_struct* device);
int Mix_MonoFloat(float* out, int frames, const ALbuffer* buffer, const ALsource* source,
                  const ALCdevice_struct* device);
int Mix_Stereo8(float* out, int frames, const ALbuffer* buffer, const ALsource* source, const ALCdevice_struct* device);
int Mix_Stereo16(float* out, int frames, const ALbuffer* buffer, const ALsource* source,
                 const ALCdevice_struct* device);
int Mix_StereoFloat(float* out, int frames, const ALbuffer* buffer, const ALsource* source,
                    const ALCdevice_struct* device);

// The clock time (microseconds) at the end of the last mixed period; 0 until
// the first one. The audio tick sets it to now when it is still 0.
int64_t Mixer_GetLastMixTime();
void Mixer_SetLastMixTimeIfUnset(int64_t now);
// Forgets the last mix time (audio shut down).
void Mixer_ResetLastMixTime();

// Lines the mixer had for the debug console, queued on the device thread;
// the main thread prints them (the audio tick calls it).
void Mixer_FlushMessages();

// The debug overlay's "Audio Debug!" display of the sources (overlay flag
// 0x10; main thread, through the overlay's drawing helpers).
void AudioDebug_DrawSources();
