// A RIFF/WAVE writer and tone maker for tests and fuzz seeds: every test
// sound is made here, never read from elsewhere.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

}  // namespace audio_test
