// Audio effect processors: the signal side of an effect, run by the bus mixer
// on the audio device thread over interleaved float blocks in place. Each
// type has one table of parameter descriptors (index 0 is "bypass"); values
// are clamped to it, integer ones rounded down.
#pragma once
#include <cstdint>

#include "audio/effects/AudioBuffer.h"
#include "audio/effects/WavetableLFO.h"

enum AudioEffectType : int32_t {
    AudioEffect_Bitcrusher = 0,
    AudioEffect_Delay = 1,
    AudioEffect_Gain = 2,
    AudioEffect_HPF2 = 3,
    AudioEffect_LPF2 = 4,
    AudioEffect_Reverb1 = 5,
    AudioEffect_Tremolo = 6,
};
constexpr int AUDIO_EFFECT_TYPE_COUNT = 7;

struct AudioEffectParam {
    const char* name;
    float min;
    float max;
    float def;
    int32_t integer;
};

// The descriptor table of a type (null outside 0..6) and its length.
const AudioEffectParam* AudioEffect_GetParams(int32_t type, int* count);
// x clamped to the descriptor (a NaN passes through), rounded down when integer.
float AudioEffectParam_Clamp(const AudioEffectParam& d, float x);
// The high and low-pass cutoff bound: min(20000, half the output rate).
float AudioEffect_CutoffClamp(float x);

class AudioEffect {
public:
    virtual ~AudioEffect() = default;
    virtual void Process(float* samples, uint32_t channels, uint32_t frames) = 0;
    // Index 0 sets the bypass flag (any value but 0, NaN included, sets it).
    virtual void SetParam(int index, float value);

    uint8_t bypass = 0;
};

// A new processor of the type made from the values (one per descriptor, in
// index order); null outside 0..6.
AudioEffect* AudioEffect_Create(int32_t type, const float* values);

// One-pole smoothing: current = (1 - c) target + c current, once a frame.
struct ParamSmoother {
    float target = 0.0f;
    float oneMinusC = 0.0f;
    float c = 0.0f;
    float current = 0.0f;
    void Init(float coefficient, float value) {
        c = coefficient;
        oneMinusC = 1.0f - c;
        target = current = value;
    }
    float Step() {
        current = oneMinusC * target + c * current;
        return current;
    }
};

// A linear ramp to a new value over 720 frames.
struct ParamRamp {
    float target = 0.0f;
    float current = 0.0f;
    float step = 0.0f;
    uint64_t remaining = 0;
    uint64_t length = 720;
    void Init(float value) {
        target = current = value;
        step = 0.0f;
        remaining = 0;
    }
    void Set(float value) {
        target = value;
        remaining = length;
        step = (target - current) / static_cast<float>(length);
    }
    float Advance() {
        if (remaining > 0) {
            current += step;
            --remaining;
        } else {
            current = target;
            step = 0.0f;
        }
        return current;
    }
};

class GainEffect : public virtual AudioEffect {
public:
    explicit GainEffect(const float* values);
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(int index, float value) override;
    ParamSmoother gain;
};

class BitcrusherEffect : public virtual AudioEffect {
public:
    explicit BitcrusherEffect(const float* values);
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(int index, float value) override;
    ParamSmoother gain;
    int32_t factor = 20;
    int32_t resolution = 8;
    ParamRamp mix;
    float held[8] = {};
    uint64_t counter = 0;
};

class DelayLine : public AudioBuffer {
public:
    uint64_t* writePos = nullptr;  // per channel
    uint64_t sampleRate = 48000;
    uint64_t length = 0;
    ~DelayLine() override { delete[] writePos; }
};

class DelayEffect : public virtual AudioEffect {
public:
    explicit DelayEffect(const float* values);
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(int index, float value) override;
    ParamRamp time;
    ParamRamp feedback;
    ParamRamp mix;
    DelayLine line;
};

class BiquadEffect : public virtual AudioEffect {
public:
    BiquadEffect(const float* values, bool highPass);
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(int index, float value) override;
    void ComputeCoefficients();
    bool highPass;
    uint64_t sampleRate = 48000;
    float cutoff = 0.0f;
    float q = 1.0f;
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1[8] = {}, x2[8] = {}, y1[8] = {}, y2[8] = {};
};

class HPF2Effect : public BiquadEffect {
public:
    explicit HPF2Effect(const float* values) : BiquadEffect(values, true) {}
};

class LPF2Effect : public BiquadEffect {
public:
    explicit LPF2Effect(const float* values) : BiquadEffect(values, false) {}
};

struct Reverb1Comb {
    float damp1 = 0.0f;
    float damp2 = 1.0f;
    float feedback = 0.0f;
    float filterStore = 0.0f;
    float* buffer = nullptr;
    uint64_t index = 0;
    uint64_t size = 0;
};

struct Reverb1AllPass {
    float feedback = 0.5f;
    float* buffer = nullptr;
    uint64_t index = 0;
    uint64_t size = 0;
};

class Reverb1Effect : public virtual AudioEffect {
public:
    explicit Reverb1Effect(const float* values);
    ~Reverb1Effect() override;
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(int index, float value) override;
    float combFeedback = 0.0f;
    float dampValue = 0.0f;
    ParamRamp mix;
    Reverb1Comb combs[64];
    Reverb1AllPass allPasses[32];
};

class TremoloEffect : public virtual AudioEffect {
public:
    explicit TremoloEffect(const float* values);
    void Process(float* samples, uint32_t channels, uint32_t frames) override;
    void SetParam(int index, float value) override;
    ParamSmoother intensity;
    WavetableLFO lfos[8];
};
