// Opening and closing an SDL audio device, shared by sound output and
// capture: SDL's audio subsystem is started for each open device and stopped
// with it.
#pragma once
#include <SDL.h>

#include <cstddef>
#include <cstdint>

// Starts the audio subsystem (alsa-lib's own error lines silenced) and opens
// `name` (null: the default device) for want, letting SDL change what
// `allowed` permits. A device that comes back neither 32-bit float nor signed
// 16-bit, or with more than maxChannels, is opened again with SDL converting
// to want's format and channels. Returns the
// device with *have filled in; on failure 0, SDL's message in error and the
// subsystem stopped again.
uint32_t SdlAudio_Open(const char* name, bool capture, const SDL_AudioSpec& want, int allowed, int maxChannels,
                       SDL_AudioSpec* have, char* error, size_t errorSize);
// Closes the device (0: none) and stops the subsystem it started.
void SdlAudio_Close(uint32_t* device, bool* subsystemStarted);
