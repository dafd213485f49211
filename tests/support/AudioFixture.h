// Shared audio test helpers: a RIFF/WAVE writer (the test sounds are made
// here, never read from elsewhere), tone makers, measurements (zero
// crossings, RMS) and a fixture with the bus mixer and an offline device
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

namespace audio_test {

struct Chunk {
    std::string id;
    std::vector<uint8_t> body;
};

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// A "fmt " chunk body of 16 bytes (or more with `extra` bytes appended).
inline Chunk FmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0) {
    Chunk c{"fmt ", {}};
    Put16(c.body, tag);
    Put16(c.body, channels);
    Put32(c.body, rate);
    Put32(c.body, rate * channels * (bits / 8));
    Put16(c.body, static_cast<uint16_t>(channels * (bits / 8)));
    Put16(c.body, bits);
    c.body.resize(c.body.size() + extra, 0);
    return c;
}

// RIFF/WAVE image of the chunks in order; odd bodies get their pad byte.
inline std::vector<uint8_t> WavFile(const std::vector<Chunk>& chunks) {
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk& c : chunks) {
        out.insert(out.end(), c.id.begin(), c.id.end());
        Put32(out, static_cast<uint32_t>(c.body.size()));
        out.insert(out.end(), c.body.begin(), c.body.end());
        if (c.body.size() % 2 == 1) out.push_back(0);
    }
    const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
    std::memcpy(out.data() + 4, &riff, 4);
    return out;
}

inline std::vector<uint8_t> Bytes16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b;
    for (int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
    return b;
}

// A 16-bit PCM WAV of the samples (interleaved when stereo).
inline std::vector<uint8_t> Wav16(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
    return WavFile({FmtChunk(1, channels, rate, 16), {"data", Bytes16(samples)}});
}

// A sine of `frequency` Hz at `amplitude` (of full scale), interleaved on
// every channel.
inline std::vector<int16_t> Sine16(double frequency, double amplitude, uint32_t rate, uint32_t frames,
                                   int channels = 1) {
    std::vector<int16_t> out;
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * frequency * i / rate);
        for (int c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>(std::lround(v * 32767.0)));
    }
    return out;
}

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
