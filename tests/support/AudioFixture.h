// Shared audio test helpers: measurements (zero crossings, RMS) and a fixture with the bus mixer and an offline device
// whose context is current, rendered by hand.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/al/AL.h"
#include "audio/al/Device.h"
#include "audio/al/EndOfPlayback.h"
#include "audio/al/Mixer.h"
#include "audio/effects/Audio_Bus.h"
#include "support/Values.h"
#include "support/WavWriter.h"

namespace audio_test {

// Frequency of channel `channel` of an interleaved block by rising zero crossings.
inline double ZeroCrossingFrequency(const std::vector<float>& x, int channels, int channel, double rate) {
    int first = -1, last = -1, count = 0;
    for (size_t f = 1; f < x.size() / channels; ++f) {
        const float a = x[(f - 1) * channels + channel], b = x[f * channels + channel];
        if (a < 0.0f && b >= 0.0f) {
            if (first < 0) first = static_cast<int>(f);
            last = static_cast<int>(f);
            ++count;
        }
    }
    if (count < 2) return 0.0;
    return (count - 1) * rate / (last - first);
}

inline double Rms(const std::vector<float>& x, int channels, int channel) {
    double sum = 0.0;
    const size_t frames = x.size() / channels;
    for (size_t f = 0; f < frames; ++f) sum += static_cast<double>(x[f * channels + channel]) * x[f * channels + channel];
    return frames > 0 ? std::sqrt(sum / frames) : 0.0;
}

// The bus mixer and an offline float device at 48000 Hz (or the given format
// and rate) with a current context; events and tick time reset.
class OfflineAudio : public ::testing::Test {
protected:
    void Open(int32_t format = AL_FORMAT_STEREO_FLOAT32, int32_t rate = 48000) {
        Close();
        AudioMixer_Startup();
        device = Device_OpenOffline(format, rate);
        context = Context_Create(device);
        alcMakeContextCurrent(context);
        alGetError();
        EndOfPlayback_Reset();
        AL_SetTickTime(0);
        Mixer_ResetLastMixTime();
    }
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
    void Close() {
        if (context != nullptr) {
            alcMakeContextCurrent(nullptr);
            Context_Destroy(context);
            context = nullptr;
        }
        delete device;
        device = nullptr;
        AudioMixer_Shutdown();
        EndOfPlayback_Reset();
        Mixer_ResetLastMixTime();
    }

    // `frames` frames rendered (float device), interleaved.
    std::vector<float> Render(int frames) {
        std::vector<float> out(static_cast<size_t>(frames) * device->channelCount, 0.0f);
        Device_Render(device, out.data(), frames);
        return out;
    }
    // A buffer of float samples (mono or stereo) kept alive by the fixture.
    int32_t FloatBuffer(const std::vector<float>& samples, int channels, int rate) {
        floatData.push_back(samples);
        int32_t id = 0;
        alGenBuffers(1, &id);
        alBufferData(id, channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32,
                     floatData.back().data(), static_cast<int32_t>(samples.size() * sizeof(float)), rate);
        return id;
    }
    // A relative source at the listener without panning: every device
    // channel gets the source's gain.
    int32_t PlainSource(int32_t buffer) {
        int32_t id = 0;
        alGenSources(1, &id);
        alSourcei(id, AL_NO_PANNING, 1);
        if (buffer != 0) alSourcei(id, AL_BUFFER, buffer);
        return id;
    }
    int32_t State(int32_t source) {
        int32_t s = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &s);
        return s;
    }

    ALCdevice_offline* device = nullptr;
    ALCcontext* context = nullptr;
    std::vector<std::vector<float>> floatData;
};

}  // namespace audio_test
