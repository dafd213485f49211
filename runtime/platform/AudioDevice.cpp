#include "platform/AudioDevice.h"

#include <SDL.h>

#include "platform/SdlAudio.h"

#include <cstdio>
#include <cstring>

PlatformAudioOutput::~PlatformAudioOutput() { Close(); }

void PlatformAudioOutput::Callback(void* user, uint8_t* stream, int len) {
    auto* self = static_cast<PlatformAudioOutput*>(user);
    const int frameBytes = self->m_format.channels * (self->m_format.isFloat ? 4 : 2);
    if (frameBytes <= 0) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    // The mixer leaves the block untouched when it has nothing to mix: start
    // from silence.
    std::memset(stream, 0, static_cast<size_t>(len));
    self->m_render(self->m_user, stream, len / frameBytes);
}

bool PlatformAudioOutput::Open(int frequency, int periodFrames, RenderFunction render, void* user) {
    Close();
    m_error[0] = '\0';
    if (render == nullptr) {
        std::snprintf(m_error, sizeof m_error, "no render function");
        return false;
    }
    m_render = render;
    m_user = user;

    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = frequency;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(periodFrames > 0 && periodFrames < 65536 ? periodFrames : 1600);
    want.callback = &PlatformAudioOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have;
    // The period stays ours: SDL 2.26 re-buffers to it. Letting the driver pick
    // its own sample count makes the dummy driver's thread clear past the end
    // of its mixing buffer (heap corruption seen under valgrind). Neither float
    // nor 16-bit: SDL converts from float.
    const int allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE;
    const uint32_t device = SdlAudio_Open(nullptr, false, want, allowed, 2, &have, m_error, sizeof m_error);
    if (device == 0) return false;
    m_subsystemStarted = true;
    m_device = device;
    m_format.frequency = have.freq;
    m_format.channels = have.channels;
    m_format.isFloat = have.format == AUDIO_F32SYS;
    m_format.periodFrames = have.samples;
    return true;
}

void PlatformAudioOutput::Start() {
    if (m_device != 0) SDL_PauseAudioDevice(m_device, 0);
}

void PlatformAudioOutput::Pause() {
    if (m_device != 0) SDL_PauseAudioDevice(m_device, 1);
}

void PlatformAudioOutput::Close() { SdlAudio_Close(&m_device, &m_subsystemStarted); }
