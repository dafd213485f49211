/*
 * Implements the audio effects that change interleaved float blocks in place, together with the
 * tables that give each parameter its range and default. A factory builds an effect by type number
 * from an array of initial values or, without one, from the defaults. After that, parameters are
 * set by their index in the type's table, and each block goes through Process. Effects keep their
 * state from block to block, so blocks must arrive in stream order. Bypass leaves the samples as
 * they are but does not freeze that state, so an effect switched back on continues from current
 * values.
 */
#include "audio/effects/AudioEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/al/Device.h"

namespace {

// The largest finite float, which leaves the gain parameters practically without an upper limit.
constexpr float kMaxFloat = 3.4028235e38f;

// Each row holds name, minimum, maximum, default and an integer flag. A row's position is the
// index that SetParam and the constructors use, so rows cannot be reordered on their own; row 0 is
// bypass in each table.
const AudioEffectParam kBitcrusher[] = {{"bypass", 0, 1, 0, 1},
                                        {"gain", 0, kMaxFloat, 1, 0},
                                        {"factor", 1, 100, 20, 1},
                                        {"resolution", 2, 16, 8, 1},
                                        {"mix", 0, 1, 0.8f, 0}};
const AudioEffectParam kDelay[] = {
    {"bypass", 0, 1, 0, 1}, {"time", 0, 5, 0.2f, 0}, {"feedback", 0, 1, 0.5f, 0}, {"mix", 0, 1, 0.35f, 0}};
const AudioEffectParam kGain[] = {{"bypass", 0, 1, 0, 1}, {"gain", 0, kMaxFloat, 0.5f, 0}};
const AudioEffectParam kHPF2[] = {{"bypass", 0, 1, 0, 1}, {"cutoff", 10, 20000, 1500, 0}, {"q", 1, 100, 1.5f, 0}};
const AudioEffectParam kLPF2[] = {{"bypass", 0, 1, 0, 1}, {"cutoff", 10, 20000, 500, 0}, {"q", 1, 100, 1.5f, 0}};
const AudioEffectParam kReverb1[] = {
    {"bypass", 0, 1, 0, 1}, {"size", 0, 1, 0.7f, 0}, {"damp", 0, 1, 0.1f, 0}, {"mix", 0, 1, 0.35f, 0}};
const AudioEffectParam kTremolo[] = {{"bypass", 0, 1, 0, 1},
                                     {"rate", 0, 20, 5, 0},
                                     {"intensity", 0, 1, 1, 0},
                                     {"offset", 0, 1, 0, 0},
                                     {"shape", 0, 4, 0, 1}};

struct TypeTable {
    const AudioEffectParam* params;
    int count;
};
// Indexed directly by effect type, so the order of the entries must follow the type numbers, and
// each count must match its table.
const TypeTable kTables[AUDIO_EFFECT_TYPE_COUNT] = {
    {kBitcrusher, 5}, {kDelay, 4}, {kGain, 2}, {kHPF2, 3}, {kLPF2, 3}, {kReverb1, 4}, {kTremolo, 5}};

// Clamp against descriptor `index` of the type (no rounding).
float ClampTo(int32_t type, int index, float x) {
    // A NaN fails both comparisons and comes out as the maximum, so the result is always within
    // the range. The type and index are not checked here.
    const AudioEffectParam& d = kTables[type].params[index];
    return x < d.min ? d.min : std::min(d.max, x);
}

// The value of a parameter given at construction, with the type's default when
// none is given.
float Initial(int32_t type, const float* values, int index) {
    // A given array is read without a length check, so it must hold a value for each parameter of
    // the type, in table order.
    return values != nullptr ? values[index] : kTables[type].params[index].def;
}

// Converting NaN to an integer is undefined in C++, hence the explicit 0. Other values must
// already fit an int32_t, which the callers ensure by clamping first.
int32_t TruncInt(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(v);
}

// Any nonzero value switches bypass on, including negative ones and NaN.
bool BypassValue(float v) { return v != 0.0f || std::isnan(v); }

}  // namespace

const AudioEffectParam* AudioEffect_GetParams(int32_t type, int* count) {
    if (type < 0 || type >= AUDIO_EFFECT_TYPE_COUNT) {
        if (count != nullptr) *count = 0;
        return nullptr;
    }
    if (count != nullptr) *count = kTables[type].count;
    return kTables[type].params;
}

// Unlike ClampTo, this lets NaN through and rounds integer parameters down: a factor of 7.9 gives
// 7, and 250 gives 100.
float AudioEffectParam_Clamp(const AudioEffectParam& d, float x) {
    float v = x < d.min ? d.min : std::min(d.max, x);
    if (std::isnan(x)) v = x;
    if (d.integer != 0) v = std::floor(v);
    return v;
}

// The upper limit is 20000 Hz or half the output rate, whichever is lower: 11025 Hz at a rate of
// 22050, but 20000 Hz at 48000. This replaces the fixed table range for the filters, because a
// cutoff above half the rate cannot be represented.
float AudioEffect_CutoffClamp(float x) {
    const float m = std::min(20000.0f, 0.5f * static_cast<float>(Audio_GetOutputSampleRate()));
    if (x < 10.0f) return 10.0f;
    return std::min(x, m);
}

// Handles the one parameter common to the effects and ignores any other index. The overrides pass
// on whatever they don't handle themselves.
void AudioEffect::SetParam(int index, float value) {
    if (index == 0) bypass = BypassValue(value) ? 1 : 0;
}

// The effect is allocated with new and belongs to the caller; an unknown type gives null. A null
// values pointer selects the defaults.
AudioEffect* AudioEffect_Create(int32_t type, const float* values) {
    switch (type) {
        case AudioEffect_Bitcrusher: return new BitcrusherEffect(values);
        case AudioEffect_Delay: return new DelayEffect(values);
        case AudioEffect_Gain: return new GainEffect(values);
        case AudioEffect_HPF2: return new HPF2Effect(values);
        case AudioEffect_LPF2: return new LPF2Effect(values);
        case AudioEffect_Reverb1: return new Reverb1Effect(values);
        case AudioEffect_Tremolo: return new TremoloEffect(values);
        default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Gain

GainEffect::GainEffect(const float* values) {
    bypass = BypassValue(Initial(AudioEffect_Gain, values, 0)) ? 1 : 0;
    gain.Init(std::exp(-0.02617994f), ClampTo(AudioEffect_Gain, 1, Initial(AudioEffect_Gain, values, 1)));
}

void GainEffect::SetParam(int index, float value) {
    if (index == 1) {
        // Setting current along with target makes the new gain apply at once, whereas the
        // bitcrusher moves only its target and lets Step approach it.
        gain.target = gain.current = ClampTo(AudioEffect_Gain, 1, value);
        return;
    }
    AudioEffect::SetParam(index, value);
}

void GainEffect::Process(float* samples, uint32_t channels, uint32_t frames) {
    for (uint32_t f = 0; f < frames; ++f) {
        const float before = gain.current;
        const float g = gain.Step();
        if (g == before) {
            // Settled: every later step gives this gain again, so the rest of
            // the block is one flat multiply.
            if (bypass) return;
            float* x = samples + static_cast<uint64_t>(f) * channels;
            const uint64_t n = static_cast<uint64_t>(frames - f) * channels;
            for (uint64_t i = 0; i < n; ++i) x[i] *= g;
            return;
        }
        // The step above has already been taken, so the gain keeps moving towards its target
        // during bypass.
        if (bypass) continue;
        float* x = samples + static_cast<uint64_t>(f) * channels;
        for (uint32_t j = 0; j < channels; ++j) x[j] *= g;
    }
}

// ---------------------------------------------------------------------------
// Bitcrusher

BitcrusherEffect::BitcrusherEffect(const float* values) {
    const int32_t t = AudioEffect_Bitcrusher;
    bypass = BypassValue(Initial(t, values, 0)) ? 1 : 0;
    gain.Init(std::exp(-0.008726646f), ClampTo(t, 1, Initial(t, values, 1)));
    factor = TruncInt(ClampTo(t, 2, Initial(t, values, 2)));
    resolution = TruncInt(ClampTo(t, 3, Initial(t, values, 3)));
    mix.Init(ClampTo(t, 4, Initial(t, values, 4)));
}

void BitcrusherEffect::SetParam(int index, float value) {
    const int32_t t = AudioEffect_Bitcrusher;
    switch (index) {
        case 1: gain.target = ClampTo(t, 1, value); break;
        // The lower bound keeps the value usable as a divisor in Process.
        case 2: factor = std::max(1, TruncInt(ClampTo(t, 2, value))); break;
        case 3: resolution = std::max(2, TruncInt(ClampTo(t, 3, value))); break;
        case 4: mix.Set(ClampTo(t, 4, value)); break;
        default: AudioEffect::SetParam(index, value); break;
    }
}

void BitcrusherEffect::Process(float* samples, uint32_t channels, uint32_t frames) {
    // Only the first 8 channels are processed and further ones pass unchanged. The filters, the
    // reverb and the tremolo have the same limit.
    const uint32_t n = std::min<uint32_t>(channels, 8);
    const double power = std::pow(2.0, resolution - 1);
    // A signed sample of that many bits has one step fewer above zero than below. At a resolution
    // of 8, power is 128, so positive values use 127 steps and negative ones 128.
    const float qPos = static_cast<float>(static_cast<int64_t>(power) - 1);
    const float qNeg = static_cast<float>(static_cast<int64_t>(power));
    const uint64_t div = factor > 0 ? static_cast<uint64_t>(factor) : 1;
    for (uint32_t f = 0; f < frames; ++f) {
        const float g = gain.Step();
        const float m = mix.Advance();
        float* x = samples + static_cast<uint64_t>(f) * channels;
        for (uint32_t j = 0; j < n; ++j) {
            // A new input sample is taken only when counter is 0 and then repeated: with a factor
            // of 20, frames 0, 20 and 40 are sampled. Clamping after the gain keeps the held value
            // within the quantiser's range.
            if (counter == 0) held[j] = std::max(-1.0f, std::min(1.0f, g * x[j]));
            if (bypass) continue;
            const float q = held[j] > 0.0f ? qPos : qNeg;
            // Snaps to the nearest step: 0.5 at 8 bits gives round(63.5) / 127 = 64 / 127, about
            // 0.504. Repeating this on an already rounded value in later frames does not move it
            // further.
            held[j] = std::round(held[j] * q) / q;
            x[j] = (1.0f - m) * x[j] + m * held[j];
        }
        // Advanced once per frame, outside the channel loop, so the channels sample at the same
        // moment. It lives in the effect, so the hold pattern runs on across block borders.
        counter = (counter + 1) % div;
    }
}

// ---------------------------------------------------------------------------
// Delay

DelayEffect::DelayEffect(const float* values) {
    const int32_t t = AudioEffect_Delay;
    bypass = BypassValue(Initial(t, values, 0)) ? 1 : 0;
    time.Init(ClampTo(t, 1, Initial(t, values, 1)));
    feedback.Init(ClampTo(t, 2, Initial(t, values, 2)));
    mix.Init(ClampTo(t, 3, Initial(t, values, 3)));
    line.sampleRate = static_cast<uint64_t>(Audio_GetOutputSampleRate());
    const uint32_t channels = static_cast<uint32_t>(std::max(1, Audio_GetOutputChannelCount()));
    // Room for the longest delay of 5 seconds plus one frame, for example 240001 frames at 48000
    // Hz. The length must be set before Prepare, which allocates and clears the line.
    line.length = static_cast<uint64_t>(static_cast<float>(line.sampleRate) * 5.0f + 1.0f);
    line.Prepare(channels, static_cast<uint32_t>(line.length));
    line.writePos = new uint64_t[channels]();
}

void DelayEffect::SetParam(int index, float value) {
    const int32_t t = AudioEffect_Delay;
    switch (index) {
        case 1: time.Set(ClampTo(t, 1, value)); break;
        case 2: feedback.Set(ClampTo(t, 2, value)); break;
        case 3: mix.Set(ClampTo(t, 3, value)); break;
        default: AudioEffect::SetParam(index, value); break;
    }
}

void DelayEffect::Process(float* samples, uint32_t channels, uint32_t frames) {
    // Channels beyond the line's (fixed when the processor was made) pass dry.
    const uint32_t n = std::min(channels, line.channels);
    const int64_t length = static_cast<int64_t>(line.length);
    for (uint32_t f = 0; f < frames; ++f) {
        const float t = time.Advance();
        const float fb = feedback.Advance();
        float m = mix.Advance();
        // Only the wet share is dropped. The line is still read and written below, so the echoes
        // are up to date when bypass ends.
        if (bypass) m = 0.0f;
        const float d = static_cast<float>(line.sampleRate) * t;
        const int64_t whole = static_cast<int64_t>(d);
        // The part of the delay that falls between two frames, used below to interpolate. Without
        // it, a changing delay time would jump from frame to frame.
        const float frac = d - static_cast<float>(whole);
        float* x = samples + static_cast<uint64_t>(f) * channels;
        for (uint32_t j = 0; j < n; ++j) {
            // writePos is the slot written last, so the position is counted back from there and
            // wrapped into the ring. i0 is one frame older than i1.
            int64_t i1 = static_cast<int64_t>(line.writePos[j]) - whole;
            while (i1 < 0) i1 += length;
            int64_t i0 = i1 - 1;
            while (i0 < 0) i0 += length;
            const float a = line.Get(j, static_cast<uint64_t>(i1));
            const float b = line.Get(j, static_cast<uint64_t>(i0));
            line.writePos[j] = (line.writePos[j] + 1) % line.length;
            // For a delay of 2.25 frames, whole is 2 and frac 0.25, so y is 0.75 of the newer
            // sample plus 0.25 of the older one.
            const float y = a + (b - a) * frac;
            // Stores the input plus the fed-back echo. It has to come before the next line, which
            // replaces x[j] with the mixed output.
            line.Set(j, line.writePos[j], fb * y + x[j]);
            x[j] = (1.0f - m) * x[j] + m * y;
        }
    }
}

// ---------------------------------------------------------------------------
// High and low-pass filters

BiquadEffect::BiquadEffect(const float* values, bool highPass_) : highPass(highPass_) {
    const int32_t t = highPass ? AudioEffect_HPF2 : AudioEffect_LPF2;
    bypass = BypassValue(Initial(t, values, 0)) ? 1 : 0;
    cutoff = AudioEffect_CutoffClamp(Initial(t, values, 1));
    ComputeCoefficients();
    q = ClampTo(t, 2, Initial(t, values, 2));
    ComputeCoefficients();
}

// Derives the coefficients from cutoff, q and the current output rate, already divided by a0 so
// that Process needs no division per sample. Example: a cutoff at a quarter of the rate gives cs =
// 0 and sn = 1; with q = 1, alpha is 0.5 and a0 is 1.5, so the low-pass gets b0 = b2 = 1/3, b1 =
// 2/3, a1 = 0 and a2 = 1/3. Whoever changes cutoff or q must call this again.
void BiquadEffect::ComputeCoefficients() {
    sampleRate = static_cast<uint64_t>(Audio_GetOutputSampleRate());
    const float w0 = cutoff * 6.2831855f / static_cast<float>(sampleRate);
    const float cs = static_cast<float>(std::cos(static_cast<double>(w0)));
    const float sn = static_cast<float>(std::sin(static_cast<double>(w0)));
    const float alpha = sn / (2.0f * q);
    const float a0 = 1.0f + alpha;
    a1 = -2.0f * cs / a0;
    a2 = (1.0f - alpha) / a0;
    if (highPass) {
        // These three add up to zero, so a constant signal is removed; the low-pass set below
        // passes one at a gain of 1.
        b0 = b2 = (1.0f + cs) * 0.5f / a0;
        b1 = (-1.0f - cs) / a0;
    } else {
        b0 = b2 = (1.0f - cs) * 0.5f / a0;
        b1 = (1.0f - cs) / a0;
    }
}

void BiquadEffect::SetParam(int index, float value) {
    const int32_t t = highPass ? AudioEffect_HPF2 : AudioEffect_LPF2;
    if (index == 1) {
        cutoff = AudioEffect_CutoffClamp(value);
        ComputeCoefficients();
    } else if (index == 2) {
        q = ClampTo(t, 2, value);
        ComputeCoefficients();
    } else {
        AudioEffect::SetParam(index, value);
    }
}

void BiquadEffect::Process(float* samples, uint32_t channels, uint32_t frames) {
    const uint32_t n = std::min<uint32_t>(channels, 8);
    for (uint32_t f = 0; f < frames; ++f) {
        float* x = samples + static_cast<uint64_t>(f) * channels;
        for (uint32_t j = 0; j < n; ++j) {
            const float in = x[j];
            const float y = b0 * in + b1 * x1[j] + b2 * x2[j] - a1 * y1[j] - a2 * y2[j];
            // The older entry must be overwritten first, otherwise both history slots would hold
            // the same sample. The history is kept during bypass too, and y1 and y2 take the
            // filter's output even when it isn't written to the block.
            x2[j] = x1[j];
            x1[j] = in;
            y2[j] = y1[j];
            y1[j] = y;
            if (!bypass) x[j] = y;
        }
    }
}

// ---------------------------------------------------------------------------
// Reverb

Reverb1Effect::Reverb1Effect(const float* values) {
    static const uint64_t kCombA[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const uint64_t kCombB[8] = {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
    static const uint64_t kAllA[4] = {556, 441, 341, 225};
    static const uint64_t kAllB[4] = {579, 464, 364, 248};
    int c = 0, a = 0;
    // Each group serves two channels: its first 8 combs and 4 all-passes use the A sizes, the next
    // ones the B sizes. Even channels therefore run on A and odd ones on B, whose delays are 23
    // samples longer, which makes the two sides differ. Process depends on this layout when it
    // computes its indices.
    for (int group = 0; group < 4; ++group) {
        for (const uint64_t* sizes : {kCombA, kCombB})
            for (int i = 0; i < 8; ++i, ++c) {
                combs[c].size = sizes[i];
                combs[c].buffer = new float[sizes[i]]();
            }
        for (const uint64_t* sizes : {kAllA, kAllB})
            for (int i = 0; i < 4; ++i, ++a) {
                allPasses[a].size = sizes[i];
                allPasses[a].buffer = new float[sizes[i]]();
                allPasses[a].feedback = 0.5f;
            }
    }
    const int32_t t = AudioEffect_Reverb1;
    bypass = BypassValue(Initial(t, values, 0)) ? 1 : 0;
    // Sent through SetParam because size and damp have to be spread to all the combs, which must
    // already be set up.
    SetParam(1, Initial(t, values, 1));
    SetParam(2, Initial(t, values, 2));
    mix.Init(ClampTo(t, 3, Initial(t, values, 3)));
}

Reverb1Effect::~Reverb1Effect() {
    for (auto& comb : combs) delete[] comb.buffer;
    for (auto& pass : allPasses) delete[] pass.buffer;
}

void Reverb1Effect::SetParam(int index, float value) {
    const int32_t t = AudioEffect_Reverb1;
    switch (index) {
        case 1:
            // Maps size 0 to 1 onto a feedback of 0.7 to 0.98; the default 0.7 gives 0.896.
            // Staying below 1 is what lets the tail die away.
            combFeedback = ClampTo(t, 1, value) * 0.28f + 0.7f;
            for (auto& comb : combs) comb.feedback = combFeedback;
            break;
        case 2: {
            dampValue = ClampTo(t, 2, value) * 0.4f;
            const float d1 = std::max(0.0f, std::min(1.0f, dampValue));
            for (auto& comb : combs) {
                // The two weights add up to 1, so damping smooths the signal in the loop without
                // raising its level. The default damp of 0.1 gives 0.04 and 0.96.
                comb.damp1 = d1;
                comb.damp2 = 1.0f - d1;
            }
            break;
        }
        case 3: mix.Set(ClampTo(t, 3, value)); break;
        default: AudioEffect::SetParam(index, value); break;
    }
}

void Reverb1Effect::Process(float* samples, uint32_t channels, uint32_t frames) {
    const uint32_t n = std::min<uint32_t>(channels, 8);
    for (uint32_t f = 0; f < frames; ++f) {
        float m = mix.Advance();
        // The combs and all-passes still run, so the tail keeps developing unheard.
        if (bypass) m = 0.0f;
        float* x = samples + static_cast<uint64_t>(f) * channels;
        for (uint32_t j = 0; j < n; ++j) {
            const float in = x[j] * 0.015f;
            float s = 0.0f;
            for (int k = 0; k < 8; ++k) {
                // The 8 combs of a channel run in parallel on the same input and their outputs are
                // summed. Each reads its oldest sample before overwriting that slot, which makes
                // the delay exactly size samples.
                Reverb1Comb& comb = combs[8 * j + k];
                const float out = comb.buffer[comb.index];
                comb.filterStore = out * comb.damp2 + comb.filterStore * comb.damp1;
                comb.buffer[comb.index] = in + comb.filterStore * comb.feedback;
                if (++comb.index >= comb.size) comb.index = 0;
                s += out;
            }
            float v = s;
            for (int k = 0; k < 4; ++k) {
                // The 4 all-passes run in series, each taking the previous one's output as v. The
                // buffer must be written before v is replaced, since it stores the stage's input.
                Reverb1AllPass& pass = allPasses[4 * j + k];
                const float bo = pass.buffer[pass.index];
                pass.buffer[pass.index] = v + bo * pass.feedback;
                v = bo - v;
                if (++pass.index >= pass.size) pass.index = 0;
            }
            x[j] = (1.0f - m) * x[j] + m * v;
        }
    }
}

// ---------------------------------------------------------------------------
// Tremolo

TremoloEffect::TremoloEffect(const float* values) {
    const int32_t t = AudioEffect_Tremolo;
    bypass = BypassValue(Initial(t, values, 0)) ? 1 : 0;
    const float rate = ClampTo(t, 1, Initial(t, values, 1));
    const float offset = ClampTo(t, 3, Initial(t, values, 3));
    const int shape = TruncInt(ClampTo(t, 4, Initial(t, values, 4)));
    const uint64_t sampleRate = static_cast<uint64_t>(Audio_GetOutputSampleRate());
    for (int i = 0; i < 8; ++i) {
        lfos[i].SetRate(rate);
        // Only the odd channels are shifted, so the offset sets left against right in a stereo
        // signal.
        if (i % 2 == 1) lfos[i].SetOffset(offset);
        lfos[i].SetShape(shape);
    }
    intensity.Init(std::exp(-0.008726646f), ClampTo(t, 2, Initial(t, values, 2)));
    for (auto& lfo : lfos) lfo.SetSampleRate(sampleRate);
}

void TremoloEffect::SetParam(int index, float value) {
    const int32_t t = AudioEffect_Tremolo;
    switch (index) {
        case 1:
            for (auto& lfo : lfos) lfo.SetRate(ClampTo(t, 1, value));
            break;
        // Only the target moves; Process steps the intensity towards it frame by frame, which
        // avoids a jump in level.
        case 2: intensity.target = ClampTo(t, 2, value); break;
        case 3:
            for (int i = 1; i < 8; i += 2) lfos[i].SetOffset(ClampTo(t, 3, value));
            break;
        case 4:
            for (auto& lfo : lfos) lfo.SetShape(TruncInt(ClampTo(t, 4, value)));
            break;
        default: AudioEffect::SetParam(index, value); break;
    }
}

void TremoloEffect::Process(float* samples, uint32_t channels, uint32_t frames) {
    const uint32_t n = std::min<uint32_t>(channels, 8);
    for (uint32_t f = 0; f < frames; ++f) {
        const float b = intensity.Step();
        float* x = samples + static_cast<uint64_t>(f) * channels;
        for (uint32_t j = 0; j < n; ++j) {
            // Taken during bypass as well, so the oscillators keep running and stay in step with
            // each other.
            const float l = lfos[j].Next();
            // Equals x * (1 - b + l * b). At intensity 0 the sample is unchanged, at 1 it is
            // multiplied by l; with b = 0.5 and l = 0.2 the factor is 0.6.
            if (!bypass) x[j] = (1.0f - b) * x[j] + x[j] * l * b;
        }
    }
}
