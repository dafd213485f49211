#include "platform/SdlAudio.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace {

// alsa-lib reports its own errors on standard error ("ALSA lib ..."): on a
// machine without a sound card SDL's probe prints a screenful of them before
// the open fails and we fall back to silent output. The failure itself is
// still reported, by SDL's error text and our console line. SDL loads the
// library at run time, so it is loaded here first (and kept loaded, so the
// handler outlives SDL's own unload) and given a handler that drops them.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void DropAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;  // no ALSA: nothing to quieten
        auto set = reinterpret_cast<AlsaSetErrorHandler>(dlsym(library, "snd_lib_error_set_handler"));
        if (set == nullptr) {
            dlclose(library);
            return;
        }
        set(&DropAlsaError);
    });
}

}  // namespace

uint32_t SdlAudio_Open(const char* name, bool capture, const SDL_AudioSpec& want, int allowed, int maxChannels,
                       SDL_AudioSpec* have, char* error, size_t errorSize) {
    QuietAlsa();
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
