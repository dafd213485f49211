// A low-frequency oscillator read from five shared single-period tables of
// 512 values (falling ramp, rising ramp, raised cosine, square, triangle),
// values between 0 and 1. The tremolo owns one per channel.
#pragma once
#include <cstdint>

class WavetableLFO {
public:
    static constexpr int kTableSize = 512;
    static constexpr int kShapeCount = 5;

    // Builds any shared table not yet built.
    WavetableLFO();

    void SetRate(float hz);
    // A rate of 0 or less is refused (the previous one stays): it would make
    // the phase step infinite.
    void SetSampleRate(uint64_t n);
    void SetShape(int s);
    void SetOffset(float o);
    // The value at the current phase; then the phase advances.
    float Next();

    uint64_t sampleRate = 48000;
    int32_t shape = 0;
    float rate = 1.0f;
    float phase = 0.0f;
    float increment = 0.0f;
    float offset = 0.0f;

    // The shared table of a shape, or null when it could not be built.
    static const float* Table(int shape);
};
