#include "platform/SdlAudio.h"

#include <cstdio>

uint32_t SdlAudio_Open(const char* name, bool capture, const SDL_AudioSpec& want, int allowed, int maxChannels,
                       SDL_AudioSpec* have, char* error, size_t errorSize) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::snprintf(error, errorSize, "%s", SDL_GetError());
        return 0;
    }
    const int iscapture = capture ? 1 : 0;
    SDL_zerop(have);
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, iscapture, &want, have, allowed);
    if (device != 0 && ((have->format != AUDIO_F32SYS && have->format != AUDIO_S16SYS) || have->channels > maxChannels)) {
        SDL_CloseAudioDevice(device);
        device = SDL_OpenAudioDevice(name, iscapture, &want, have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
    if (device == 0) {
        std::snprintf(error, errorSize, "%s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return device;
}

void SdlAudio_Close(uint32_t* device, bool* subsystemStarted) {
    if (*device != 0) {
        SDL_CloseAudioDevice(*device);
        *device = 0;
    }
    if (*subsystemStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        *subsystemStarted = false;
    }
}
