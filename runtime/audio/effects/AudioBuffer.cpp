/*
 * Hands out zeroed sample blocks from one heap array, which is used again as long as both
 * capacities suffice.
 */
#include "audio/effects/AudioBuffer.h"

#include <cstring>

AudioBuffer::~AudioBuffer() { Release(); }

void AudioBuffer::Release() {
    delete[] data;
    data = nullptr;
    capacityChannels = 0;
    capacityFrames = 0;
    channels = 0;
    frames = 0;
}

void AudioBuffer::Prepare(uint32_t c, uint32_t f) {
    if (c < 1) c = 1;
    if (f < 1) f = 1;
    if (capacityChannels < c || capacityFrames < f) {
        // The old samples need not be carried over, since every call ends by clearing the block.
        delete[] data;
        data = new float[static_cast<uint64_t>(c) * f];
        capacityChannels = c;
        capacityFrames = f;
    }
    channels = c;
    frames = f;
    std::memset(data, 0, sizeof(float) * static_cast<uint64_t>(c) * f);
}
