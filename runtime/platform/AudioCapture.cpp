/*
 * Lists capture devices and runs one of them through SDL, passing its packets to a caller's
 * function. Open stores the function and the format obtained, Start unpauses the device, and from
 * then on SDL calls Callback, which converts byte lengths to frame counts. Close goes through
 * SdlAudio_Close and also runs from the destructor and at the start of Open.
 */
#include "platform/AudioCapture.h"

#include <SDL.h>

#include "platform/SdlAudio.h"

#include <cstdio>

PlatformAudioCapture::~PlatformAudioCapture() { Close(); }

std::vector<std::string> PlatformAudioCapture::ListDevices() {
    std::vector<std::string> names;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return names;
    const int n = SDL_GetNumAudioDevices(1);
    // A negative count, which SDL returns when it cannot tell, simply skips the loop.
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        if (name != nullptr) names.emplace_back(name);
    }
    // Balances the init above; SDL counts these, so audio started elsewhere keeps running. The
    // names are already copied into strings.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

void PlatformAudioCapture::Callback(void* user, uint8_t* stream, int len) {
    auto* self = static_cast<PlatformAudioCapture*>(user);
    // Mono float gives 1 * 32 / 8 = 4 bytes a frame, so 2048 bytes are 512 frames.
    const int frameBytes = self->m_format.channels * self->m_format.bits / 8;
    if (frameBytes <= 0 || self->m_deliver == nullptr) return;
    self->m_deliver(self->m_user, stream, len / frameBytes);
}

bool PlatformAudioCapture::Open(const char* name, int frequency, DeliverFunction deliver, void* user) {
    Close();
    m_error[0] = '\0';
    if (deliver == nullptr) {
        std::snprintf(m_error, sizeof m_error, "no delivery function");
        return false;
    }
    m_deliver = deliver;
    m_user = user;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = frequency;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &PlatformAudioCapture::Callback;
    want.userdata = this;
    SDL_AudioSpec have;
    // A format the converter does not take: SDL converts to mono float.
    const int allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
    const uint32_t device = SdlAudio_Open(name, true, want, allowed, 2, &have, m_error, sizeof m_error);
    if (device == 0) return false;
    m_subsystemStarted = true;
    // The format obtained may differ from the one requested, and Callback sizes its frames from
    // these fields, so they are filled before Start can let packets through.
    m_format.frequency = have.freq;
    m_format.channels = have.channels;
    m_format.bits = have.format == AUDIO_S16SYS ? 16 : 32;
    m_device = device;
    return true;
}

void PlatformAudioCapture::Start() {
    if (m_device != 0) SDL_PauseAudioDevice(m_device, 0);
}

void PlatformAudioCapture::Close() { SdlAudio_Close(&m_device, &m_subsystemStarted); }
