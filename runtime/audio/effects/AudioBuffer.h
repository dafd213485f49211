// An interleaved block of 32-bit float samples (channel j of frame k at
// j + k * channels) that keeps its storage between blocks and grows only when
// a block needs more channels or frames than before.
#pragma once
#include <cstdint>

class AudioBuffer {
public:
    AudioBuffer() = default;
    virtual ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // Channels and frames (each at least 1), all samples 0.
    virtual void Prepare(uint32_t channels, uint32_t frames);
    // 0 outside the buffer.
    float Get(uint32_t channel, uint64_t frame) const {
        return channel < channels && frame < frames ? data[channel + frame * channels] : 0.0f;
    }
    // Nothing outside the buffer.
    void Set(uint32_t channel, uint64_t frame, float v) {
        if (channel < channels && frame < frames) data[channel + frame * channels] = v;
    }
    // Frees the storage.
    void Release();

    float* data = nullptr;
    uint32_t capacityChannels = 0;
    uint64_t capacityFrames = 0;
    uint32_t channels = 0;
    uint64_t frames = 0;
};
