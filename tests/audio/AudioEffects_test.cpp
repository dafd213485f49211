// Effects, the LFO and buses. The high and low-pass filters are checked
// against their transfer functions worked out here in double precision (the
// impulse response of the recurrence and the steady-state answer to sines,
// within 1e-5); the other processors by the rules of their parameters; the
// effect structs by their clamping; buses by what reaches the output.
#include "audio/effects/AudioEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "audio/effects/AudioEffectStruct.h"
#include "audio/effects/Audio_Bus.h"
#include "audio/effects/WavetableLFO.h"
#include "core/Accessor.h"
#include "core/ErrorReport.h"
#include "core/Property.h"
#include "script/Error.h"
#include "support/AudioFixture.h"

namespace AudioEffects_test {

using namespace audio_test;

namespace {

// The cookbook coefficients in double precision (normalised by a0).
struct Coefficients {
    // Feedback terms keep the sign of the denominator 1 + a1 z^-1 + a2 z^-2, so the recurrence
    // further down subtracts them. Dividing by a0 up front removes it from both uses.
    double b0, b1, b2, a1, a2;
};
// The bilinear second-order design. b1 is twice b0 for the low-pass and minus twice b0 for the
// high-pass, so at frequency zero the low-pass gain is exactly 1 and the high-pass gain 0. For the
// low-pass the numerator sums to 2(1 - cs)/a0, and so does the denominator.
Coefficients Cookbook(bool highPass, double cutoff, double q, double rate) {
    const double w0 = 2.0 * M_PI * cutoff / rate;
    const double cs = std::cos(w0), sn = std::sin(w0), alpha = sn / (2.0 * q), a0 = 1.0 + alpha;
    Coefficients c;
    c.a1 = -2.0 * cs / a0;
    c.a2 = (1.0 - alpha) / a0;
    c.b0 = c.b2 = (highPass ? 1.0 + cs : 1.0 - cs) * 0.5 / a0;
    c.b1 = (highPass ? -1.0 - cs : 1.0 - cs) / a0;
    return c;
}
// Evaluates the transfer function on the unit circle. The modulus of the result is the gain a
// steady sine gets, and its argument the phase shift in radians.
std::complex<double> Response(const Coefficients& c, double frequency, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequency / rate);
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}

// The parameter order is bypass, cutoff, q, the same indices that SetParam takes. The caller owns
// the returned effect and must delete it.
AudioEffect* MakeFilter(bool highPass, float cutoff, float q) {
    const float values[3] = {0.0f, cutoff, q};
    return AudioEffect_Create(highPass ? AudioEffect_HPF2 : AudioEffect_LPF2, values);
}

TEST(Filters, ImpulseResponsesMatchTheTransferFunctions) {
    // The q of 1.0071 lies just above the filter's floor of 1, so it is used as given. The two
    // 20000 Hz cases sit at the highest cutoff the filter accepts.
    const struct {
        bool highPass;
        float cutoff, q;
    } cases[] = {{false, 500, 1.5f}, {true, 1500, 1.5f}, {false, 8000, 0.7071f + 0.3f}, {true, 100, 4},
                 {false, 20000, 1}, {true, 20000, 1.5f}};
    for (const auto& c : cases) {
        AudioEffect* f = MakeFilter(c.highPass, c.cutoff, c.q);
        // The max repeats the floor that the effect puts on q, so a case added with a lower q
        // would still be compared with the right filter.
        const Coefficients k = Cookbook(c.highPass, c.cutoff, std::max(1.0f, c.q), 48000.0);
        std::vector<float> x(4000, 0.0f);
        // A unit impulse exposes the whole filter: the output is the impulse response, and Process
        // overwrites the buffer in place.
        x[0] = 1.0f;
        f->Process(x.data(), 1, static_cast<uint32_t>(x.size()));
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (size_t n = 0; n < x.size(); ++n) {
            const double in = n == 0 ? 1.0 : 0.0;
            const double y = k.b0 * in + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
            // The order matters: each older value must be saved before the newer one replaces it.
            // Assigning x1 first would put the current input into both x1 and x2.
            x2 = x1, x1 = in, y2 = y1, y1 = y;
            ASSERT_NEAR(x[n], y, 1e-5) << (c.highPass ? "HPF " : "LPF ") << c.cutoff << " sample " << n;
        }
        delete f;
    }
}

TEST(Filters, SinesComeOutScaledAndShiftedAsTheFrequencyResponseSays) {
    const double rate = 48000.0;
    for (bool highPass : {false, true}) {
        // Frequencies on both sides of the cutoff and the cutoff itself, where both filters have a
        // gain of q: the 0.5 sine comes out with amplitude 0.75.
        for (double freq : {100.0, 440.0, 1500.0, 5000.0, 15000.0}) {
            AudioEffect* f = MakeFilter(highPass, 1500.0f, 1.5f);
            const std::complex<double> h = Response(Cookbook(highPass, 1500.0, 1.5, rate), freq, rate);
            // Half a second of signal, of which only the last 2000 frames are compared. The
            // steady-state formula leaves out the start-up transient, which has died away by then:
            // the poles have a radius of about 0.937, raised here to the power 22000.
            const int n = 24000;
            std::vector<float> x(2 * n);  // stereo: both channels filtered alike
            for (int i = 0; i < n; ++i) x[2 * i] = x[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * freq * i / rate));
            f->Process(x.data(), 2, n);
            for (int i = n - 2000; i < n; ++i) {
                const double expected = 0.5 * std::abs(h) * std::sin(2 * M_PI * freq * i / rate + std::arg(h));
                ASSERT_NEAR(x[2 * i], expected, 1e-5) << (highPass ? "HPF" : "LPF") << " " << freq << " Hz at " << i;
                // Exact equality is right here: both channels get the same samples and the same
                // arithmetic, so a difference would mean that one channel's history leaks into the
                // other.
                ASSERT_EQ(x[2 * i], x[2 * i + 1]);
            }
            delete f;
        }
    }
}

TEST(Filters, CoefficientsAtTheTopCutoffAndTheClamps) {
    auto* hpf = dynamic_cast<BiquadEffect*>(MakeFilter(true, 20000, 1.5f));
    // Worked in float, with only the sine and cosine taken in double, so that the results agree to
    // float precision. The angle is 5/6 of pi, so cs is about -0.866, the sine 0.5 and alpha 0.5 /
    // (2 * 1.5) = 0.1667. That gives b0 = 0.0574, a1 = 1.4846 and a2 = 0.7143.
    const float w0 = 20000.0f * 6.2831855f / 48000.0f;
    EXPECT_NEAR(w0, 2.617994f, 1e-6);
    const float cs = static_cast<float>(std::cos(static_cast<double>(w0)));
    const float alpha = static_cast<float>(std::sin(static_cast<double>(w0))) / 3.0f;
    EXPECT_FLOAT_EQ(hpf->b0, (1.0f + cs) * 0.5f / (1.0f + alpha));
    EXPECT_FLOAT_EQ(hpf->b1, (-1.0f - cs) / (1.0f + alpha));
    EXPECT_FLOAT_EQ(hpf->a1, -2.0f * cs / (1.0f + alpha));
    EXPECT_FLOAT_EQ(hpf->a2, (1.0f - alpha) / (1.0f + alpha));
    // The cutoff is held to 10..20000 Hz and q to at least 1; values outside are moved to the
    // nearest limit, not rejected.
    hpf->SetParam(1, 30000.0f);
    EXPECT_EQ(hpf->cutoff, 20000.0f);
    hpf->SetParam(1, 2.0f);
    EXPECT_EQ(hpf->cutoff, 10.0f);
    hpf->SetParam(2, 0.1f);
    EXPECT_EQ(hpf->q, 1.0f);
    // Bypassed: the history still runs, the signal passes unchanged.
    hpf->SetParam(0, 1.0f);
    std::vector<float> x = {1.0f, 0.5f, -0.25f};
    hpf->Process(x.data(), 1, 3);
    EXPECT_EQ(x[1], 0.5f);
    // The newest remembered input is the last one fed in, -0.25, even though the output was not
    // filtered. Leaving bypass therefore continues from recent samples.
    EXPECT_EQ(hpf->x1[0], -0.25f);
    delete hpf;
}

// A gain gliding to its target, then settled: one long block gives the
// same samples and the same state as the block's frames one at a time.
TEST(Processors, GainOverOneBlockMatchesItsFramesOneByOne) {
    // Bypass is tried as well, because the glide has to advance by the same amount per frame when
    // the gain is not applied.
    for (const float bypass : {0.0f, 1.0f}) {
        const float values[2] = {bypass, 0.5f};
        auto* whole = dynamic_cast<GainEffect*>(AudioEffect_Create(AudioEffect_Gain, values));
        auto* single = dynamic_cast<GainEffect*>(AudioEffect_Create(AudioEffect_Gain, values));
        ASSERT_NE(whole, nullptr);
        ASSERT_NE(single, nullptr);
        // The target is written directly so that current stays at 0.5 and a glide begins. A gain
        // set through SetParam applies in full on the next frame, as the test below shows, and
        // would leave nothing to compare.
        whole->gain.target = single->gain.target = 1.5f;  // glides from 0.5
        constexpr uint32_t kFrames = 4000;
        std::vector<float> a(kFrames * 2), b;
        // A repeatable, uneven signal from -1.0 to 0.99: i = 0 gives -1.0, and i = 1 gives 119 /
        // 100 - 1 = 0.19.
        for (uint32_t i = 0; i < a.size(); ++i) a[i] = static_cast<float>((i * 7919) % 200) / 100.0f - 1.0f;
        b = a;
        whole->Process(a.data(), 2, kFrames);
        for (uint32_t f = 0; f < kFrames; ++f) single->Process(b.data() + f * 2, 2, 1);
        // Compared bit for bit: splitting a stream into blocks of another size must not change
        // even the rounding.
        EXPECT_EQ(a, b) << "bypass " << bypass;
        EXPECT_EQ(whole->gain.current, single->gain.current);
        EXPECT_NEAR(whole->gain.current, 1.5f, 1e-4f) << "settled within the block";
        delete whole;
        delete single;
    }
}

TEST(Processors, GainHalvesFromTheFirstFrameAndChangesAtOnce) {
    const float values[2] = {0.0f, 0.5f};
    AudioEffect* g = AudioEffect_Create(AudioEffect_Gain, values);
    std::vector<float> x = {0.8f, -0.4f, 0.8f, -0.4f};
    g->Process(x.data(), 2, 1);
    EXPECT_FLOAT_EQ(x[0], 0.4f);
    EXPECT_FLOAT_EQ(x[1], -0.2f);
    // The first frame after the change already has the full new gain, 0.8 * 2 = 1.6, with no glide
    // from 0.5.
    g->SetParam(1, 2.0f);
    g->Process(x.data() + 2, 2, 1);
    EXPECT_FLOAT_EQ(x[2], 1.6f);
    g->SetParam(1, -3.0f);
    EXPECT_EQ(dynamic_cast<GainEffect*>(g)->gain.target, 0.0f);
    delete g;
    // Numbers that match no effect type give null, so there is nothing to delete.
    EXPECT_EQ(AudioEffect_Create(7, nullptr), nullptr);
    EXPECT_EQ(AudioEffect_Create(-1, nullptr), nullptr);
}

TEST(Processors, BitcrusherQuantisesHeldSamples) {
    // Resolution 2: positive values to multiples of 1, negative to halves;
    // factor 1 captures every frame; mix 1 is the crushed signal only.
    const float values[5] = {0.0f, 1.0f, 1.0f, 2.0f, 1.0f};
    AudioEffect* b = AudioEffect_Create(AudioEffect_Bitcrusher, values);
    std::vector<float> x = {0.4f, 0.6f, -0.3f, -0.2f, -0.9f};
    b->Process(x.data(), 1, 5);
    // Scaled, rounded to the nearest step and scaled back: 0.4 goes to 0 and 0.6 to 1. Negative
    // values have steps of a half, so -0.3 * 2 = -0.6 rounds to -1 and returns as -0.5, -0.2
    // becomes 0, and -0.9 becomes -1.
    const float expected[5] = {0.0f, 1.0f, -0.5f, 0.0f, -1.0f};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(x[i], expected[i]) << i;
    delete b;
    // Factor 3 holds every third frame; mix 0 passes the input.
    const float hold[5] = {0.0f, 1.0f, 3.0f, 16.0f, 1.0f};
    b = AudioEffect_Create(AudioEffect_Bitcrusher, hold);
    // Frame 0 is held over frames 0 to 2 and frame 3 over frames 3 to 5, so 0.5 and 0.75 must not
    // appear in the output.
    std::vector<float> y = {0.25f, 0.5f, 0.75f, 0.125f, 0.0f, 0.0f};
    b->Process(y.data(), 1, 6);
    // Resolution 16 can still shift a value by a small rounding step, hence the tolerance.
    EXPECT_NEAR(y[1], 0.25f, 1e-4);
    EXPECT_NEAR(y[2], 0.25f, 1e-4);
    EXPECT_NEAR(y[3], 0.125f, 1e-4);
    delete b;
    // The resolution of 2 would turn 0.3 into 0 and -0.7 into -0.5, so getting the exact input
    // back shows that none of the crushed signal is mixed in.
    const float dry[5] = {0.0f, 1.0f, 1.0f, 2.0f, 0.0f};
    b = AudioEffect_Create(AudioEffect_Bitcrusher, dry);
    std::vector<float> z = {0.3f, -0.7f};
    b->Process(z.data(), 1, 2);
    EXPECT_EQ(z[0], 0.3f);
    EXPECT_EQ(z[1], -0.7f);
    delete b;
}

TEST(Processors, MixChangesReachTheirTargetAfterExactly720Frames) {
    const float values[5] = {0.0f, 1.0f, 1.0f, 16.0f, 0.0f};
    auto* b = dynamic_cast<BitcrusherEffect*>(AudioEffect_Create(AudioEffect_Bitcrusher, values));
    // Unlike the gain effect's parameter, the mix glides: 720 frames are 15 ms at 48000 Hz.
    b->SetParam(4, 1.0f);
    std::vector<float> x(721, 0.0f);
    b->Process(x.data(), 1, 719);
    EXPECT_LT(b->mix.current, 1.0f);
    b->Process(x.data(), 1, 1);
    // Float steps added 720 times may miss 1 by a rounding error, so this frame has a tolerance.
    // The frame after it must hold the target exactly, or the error would stay for good.
    EXPECT_NEAR(b->mix.current, 1.0f, 1e-5);
    b->Process(x.data(), 1, 1);
    EXPECT_EQ(b->mix.current, 1.0f);
    delete b;
}

TEST(Processors, DelayOfTimeZeroIsOneFrameAndTheLineHoldsFiveSeconds) {
    const float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    auto* d = dynamic_cast<DelayEffect*>(AudioEffect_Create(AudioEffect_Delay, values));
    // Five seconds at 48000 Hz are 240000 frames, plus one: a set time comes out one frame later
    // than its length, as both delays in this test show.
    EXPECT_EQ(d->line.length, 240001u);
    std::vector<float> x = {0.5f, 0.25f, -0.5f, 0.125f, 0.0f, 0.0f};
    d->Process(x.data(), 2, 3);
    // Only the delayed signal is heard, so the first frame is silent. Samples are interleaved:
    // x[2] and x[3] are the second frame and carry the first frame's 0.5 and 0.25.
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_EQ(x[2], 0.5f);
    EXPECT_EQ(x[3], 0.25f);
    EXPECT_EQ(x[4], -0.5f);
    delete d;
    // Five seconds: the read point is 240000 frames behind.
    const float longest[4] = {0.0f, 5.0f, 0.0f, 1.0f};
    d = dynamic_cast<DelayEffect*>(AudioEffect_Create(AudioEffect_Delay, longest));
    // Long enough for the echo of frame 0 to fall in the last frame, 240001. The loop skips that
    // frame and requires silence in all others, which also catches an early or repeated echo.
    std::vector<float> y(2 * 240002, 0.0f);
    y[0] = 1.0f;
    d->Process(y.data(), 2, 240002);
    for (size_t i = 0; i < y.size(); i += 2) {
        if (i / 2 == 240001) continue;
        ASSERT_EQ(y[i], 0.0f) << i / 2;
    }
    EXPECT_EQ(y[2 * 240001], 1.0f);
    delete d;
    // Bypassed: dry out, the line still fills.
    const float bypassed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    d = dynamic_cast<DelayEffect*>(AudioEffect_Create(AudioEffect_Delay, bypassed));
    std::vector<float> z = {0.5f, 0.5f, 0.0f, 0.0f};
    d->Process(z.data(), 2, 2);
    EXPECT_EQ(z[0], 0.5f);
    EXPECT_EQ(d->line.Get(0, 1), 0.5f);
    delete d;
}

TEST(Processors, ReverbParametersAndATailThatOutlastsTheInput) {
    const float values[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    auto* r = dynamic_cast<Reverb1Effect*>(AudioEffect_Create(AudioEffect_Reverb1, values));
    // The size parameter maps 0..1 onto a comb feedback of 0.7..0.98; full damping gives 0.4, and
    // damp2 is the remainder to 1.
    EXPECT_FLOAT_EQ(r->combFeedback, 0.98f);
    EXPECT_FLOAT_EQ(r->combs[0].damp1, 0.4f);
    EXPECT_FLOAT_EQ(r->combs[0].damp2, 0.6f);
    // The filters of all channels lie in one array, eight combs and four all-passes to a channel,
    // so combs[8] and allPasses[4] are the first ones of channel 1.
    EXPECT_EQ(r->combs[8].size, 1139u);  // odd channels: the second sizes
    EXPECT_EQ(r->allPasses[4].size, 579u);
    r->SetParam(1, 0.0f);
    // A high index, to show that a new size reaches the combs of later channels too and not just
    // those in use.
    EXPECT_FLOAT_EQ(r->combs[63].feedback, 0.7f);
    std::vector<float> x(2 * 8000, 0.0f);
    x[0] = 1.0f;
    r->Process(x.data(), 2, 8000);
    double late = 0.0;
    // Absolute values are summed so that positive and negative swings of the tail cannot cancel
    // out.
    for (int i = 4000; i < 8000; ++i) late += std::fabs(x[2 * i]);
    EXPECT_GT(late, 0.0);
    EXPECT_EQ(x[1], 0.0f);  // no cross-feed into the silent channel
    delete r;
}

TEST(Processors, TremoloFollowsItsLfoAndOffsetsTheOddChannels) {
    // Intensity 1, shape 1 (rising ramp) at 1 Hz, odd channels a quarter on.
    const float values[5] = {0.0f, 1.0f, 1.0f, 0.25f, 1.0f};
    AudioEffect* t = AudioEffect_Create(AudioEffect_Tremolo, values);
    // With a constant input of 1 the output is the modulation itself. Frame 600 should read 600 /
    // 48000 = 0.0125 on the left and 0.2625 on the right. A tenth of a second is too short for
    // either ramp to wrap.
    std::vector<float> x(2 * 4800, 1.0f);
    t->Process(x.data(), 2, 4800);
    for (int f = 0; f < 4800; f += 600) {
        EXPECT_NEAR(x[2 * f], f / 48000.0, 1e-4) << f;
        EXPECT_NEAR(x[2 * f + 1], 0.25 + f / 48000.0, 1e-4) << f;
    }
    delete t;
}

TEST(Lfo, ShapesAndRates) {
    WavetableLFO rising;
    rising.SetShape(1);
    rising.SetRate(1.0f);
    // Next returns the value at the current phase and advances afterwards, so the first call gives
    // the start of the ramp and the second one step of 1/48000.
    EXPECT_EQ(rising.Next(), 0.0f);
    EXPECT_NEAR(rising.Next(), 1.0f / 48000.0f, 1e-7);
    rising.phase = 511.0f / 512.0f;
    EXPECT_NEAR(rising.Next(), 511.0f / 512.0f, 1e-6);
    // The table has 512 entries and is read with linear interpolation, which has to wrap at the
    // end: halfway between 511/512 and entry 0 the result is about 0.499.
    rising.phase = 511.5f / 512.0f;  // between the last entry and the first
    EXPECT_NEAR(rising.Next(), 0.5f * 511.0f / 512.0f, 1e-5);

    WavetableLFO square;
    square.SetShape(3);
    // These phases fall exactly on table entries, so nothing is interpolated and the values can be
    // compared exactly. The first half of the cycle is 0, the second half 1.
    for (float p : {0.0f, 100.0f / 512.0f, 255.0f / 512.0f}) {
        square.phase = p;
        EXPECT_EQ(square.Next(), 0.0f) << p;
    }
    for (float p : {256.0f / 512.0f, 400.0f / 512.0f, 511.0f / 512.0f}) {
        square.phase = p;
        EXPECT_EQ(square.Next(), 1.0f) << p;
    }

    // The sine runs from 0 to 1, not from -1 to 1, and starts at its lowest point, so the peak
    // comes at half a cycle.
    WavetableLFO sine;
    sine.SetShape(2);
    EXPECT_NEAR(sine.Next(), 0.0f, 1e-6);
    sine.phase = 0.5f;
    EXPECT_NEAR(sine.Next(), 1.0f, 1e-6);

    WavetableLFO fresh;  // no rate set: a constant
    fresh.SetShape(1);
    fresh.phase = 0.25f;
    EXPECT_EQ(fresh.Next(), fresh.Next());

    WavetableLFO offset;
    offset.SetOffset(0.25f);
    EXPECT_FLOAT_EQ(offset.phase, 0.25f);
    // A new offset replaces the old one instead of adding to it: 0.75 after 0.25 gives 0.75, not a
    // full turn back to 0.
    offset.SetOffset(0.75f);
    EXPECT_FLOAT_EQ(offset.phase, 0.75f);
    offset.SetOffset(0.0f);
    EXPECT_FLOAT_EQ(offset.phase, 0.0f);

    WavetableLFO rates;
    rates.SetRate(25.0f);
    EXPECT_EQ(rates.rate, 20.0f);
    rates.SetRate(-1.0f);
    EXPECT_EQ(rates.rate, 0.0f);
    rates.SetShape(9);
    EXPECT_EQ(rates.shape, 4);
    rates.SetShape(-2);
    EXPECT_EQ(rates.shape, 0);
    // A sample rate of 0 is refused; a huge step still wraps at once.
    rates.SetRate(1.0f);
    rates.SetSampleRate(0);
    EXPECT_EQ(rates.sampleRate, 48000u);
    // Taking off 1 in a loop would not end here, since neighbouring floats near 3e9 are 256 apart
    // and the subtraction changes nothing. The value is also too large for a signed 32-bit
    // integer.
    rates.increment = 3.0e9f;
    rates.Next();
    EXPECT_GE(rates.phase, 0.0f);
    EXPECT_LT(rates.phase, 1.0f);
}

// ---- effect structs and buses (with the offline device of the fixture) ----

class EffectStructs : public OfflineAudio {
protected:
    ZVObjectBase* Options(std::initializer_list<std::pair<const char*, double>> members) {
        ZVObjectBase* o = Struct_Create(nullptr);
        for (const auto& [name, value] : members) o->AddReal(name, value);
        return o;
    }
    void SetUp() override {
        OfflineAudio::SetUp();
        Property_InstallDefaultHooks();
    }
    // The member's "Property" accessor, found on the prototype chain.
    ZVObjectBase* Accessor(ZVObjectBase* object, const char* name) {
        // This fetches the accessor object itself, not the value behind it, so Member and Put have
        // to call its getter or setter themselves.
        RValue found;
        JS_GetProperty(object, &found, name);
        ZVObjectBase* accessor = found.AsObject();
        found.kind = VALUE_UNSET;  // a copy without a reference
        return accessor;
    }
    double Member(ZVObjectBase* object, const char* name) {
        RValue v;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns double.
        EXPECT_TRUE(Accessor_CallGetter(Accessor(object, name), object, &v, ACCESSOR_WHOLE_VALUE)) << name;
        return v.AsReal();
    }
    // Writes the way a script would, so the setter's clamping and conversion run; assigning to a
    // field would bypass them.
    void Put(ZVObjectBase* object, const char* name, double value) {
        RValue v(value);
        EXPECT_TRUE(Accessor_CallSetter(Accessor(object, name), object, &v)) << name;
    }
};

TEST_F(EffectStructs, OptionsAreClampedAndRoundedOnCreation) {
    const struct {
        uint32_t type;
        const char* member;
        double given, stored;
    } cases[] = {
        {AudioEffect_Bitcrusher, "factor", 20.7, 20},  {AudioEffect_Tremolo, "shape", 9, 4},
        {AudioEffect_Tremolo, "shape", -3, 0},         {AudioEffect_HPF2, "cutoff", 30000, 20000},
        {AudioEffect_LPF2, "cutoff", 5, 10},           {AudioEffect_Delay, "time", 10, 5},
        {AudioEffect_Gain, "bypass", 0.7, 0},          {AudioEffect_Reverb1, "mix", -1, 0},
    };
    for (const auto& c : cases) {
        AudioEffectStruct* s = AudioEffectStruct_Create(c.type, Options({{c.member, c.given}}));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Member(s, c.member), c.stored) << c.type << " " << c.member;
    }
    // Without options the defaults apply.
    AudioEffectStruct* gain = AudioEffectStruct_Create(AudioEffect_Gain, nullptr);
    EXPECT_EQ(Member(gain, "gain"), 0.5);
    EXPECT_EQ(Member(gain, "bypass"), 0.0);
    EXPECT_EQ(Member(gain, "type"), 2.0);
    EXPECT_EQ(AudioEffectStruct_Create(7, nullptr), nullptr);
    // Writing through the members clamps too; bypass converts as a bool.
    AudioEffectStruct* delay = AudioEffectStruct_Create(AudioEffect_Delay, Options({{"unknown", 3}}));
    Put(delay, "mix", 2.0);
    EXPECT_EQ(Member(delay, "mix"), 1.0);
    // The same 0.7 that creation stored as 0 becomes 1 here: the two paths convert bypass
    // differently.
    Put(delay, "bypass", 0.7);
    EXPECT_EQ(Member(delay, "bypass"), 1.0);
}

TEST_F(EffectStructs, OneStructInTwoSlotsHasTwoProcessorsThatBothHearAChange) {
    AudioBus* bus = AudioMixer_Get()->CreateBus();
    AudioEffectStruct* s = AudioEffectStruct_Create(AudioEffect_Gain, nullptr);
    bus->SetEffect(0, s);
    bus->SetEffect(1, s);
    ASSERT_EQ(s->processors.size(), 2u);
    // Each slot needs its own processor, because a processor carries running state that two places
    // in the chain cannot share.
    EXPECT_NE(bus->slots[0].processor, bus->slots[1].processor);
    // A single write to the struct has to reach every processor made from it.
    Put(s, "gain", 0.25);
    for (AudioEffect* p : s->processors) EXPECT_EQ(dynamic_cast<GainEffect*>(p)->gain.target, 0.25f);
    // 9 serves as a marker: if the old processor were kept, it would still be there after the next
    // call.
    dynamic_cast<GainEffect*>(bus->slots[0].processor)->gain.current = 9.0f;  // state of the running processor
    bus->SetEffect(0, s);  // the same struct again: a fresh processor, made from the struct
    EXPECT_EQ(dynamic_cast<GainEffect*>(bus->slots[0].processor)->gain.current, 0.25f);
    // The replaced processor must have left the struct's list, otherwise there would be three
    // entries and later writes would reach one no longer in use.
    EXPECT_EQ(s->processors.size(), 2u);
    RValue undefined;
    undefined.kind = VALUE_UNDEFINED;
    AudioBus_SetEffectsElement(bus, 1, &undefined);
    EXPECT_EQ(bus->slots[1].effect, nullptr);
    EXPECT_EQ(s->processors.size(), 1u);
}

TEST_F(EffectStructs, TheEffectsMemberRefusesWholeWritesBadIndicesAndOtherValues) {
    // Suppressed errors are still recorded, which lets the test compare their texts. The setting
    // outlives this statement, so it is switched back at the end.
    Error_SetSuppressed(true);
    AudioBus* bus = AudioMixer_Get()->CreateBus();
    AudioEffectStruct* s = AudioEffectStruct_Create(AudioEffect_Gain, nullptr);
    // The refusal shows only in the raised error; the setter call itself still reports success, as
    // Put expects.
    Put(bus, "effects", 1.0);
    EXPECT_STREQ(Error_LastRaised(), "Cannot overwrite AudioBus.effects - access elements by index.");
    RValue effect;
    // The value is filled in by hand and takes no reference to the struct. Its kind is therefore
    // reset to unset at the end, before the destructor could release a reference that was not
    // taken.
    effect.obj = s;
    effect.kind = VALUE_STRUCT;
    // Valid indices are 0 to 7, so 8 is the first one past the end.
    AudioBus_SetEffectsElement(bus, 8, &effect);
    EXPECT_STREQ(Error_LastRaised(), "Invalid index 8 for array of size 8.");
    RValue five(5.0);
    AudioBus_SetEffectsElement(bus, 0, &five);
    EXPECT_STREQ(Error_LastRaised(), "Elements in AudioBus.effects must be either an AudioEffect struct or undefined.");
    for (const auto& slot : bus->slots) EXPECT_EQ(slot.effect, nullptr);
    // The same value that was refused at index 8 is accepted here, so it was the index that was at
    // fault.
    AudioBus_SetEffectsElement(bus, 3, &effect);
    EXPECT_EQ(bus->slots[3].effect, s);
    effect.kind = VALUE_UNSET;
    Error_SetSuppressed(false);
}

TEST_F(EffectStructs, AReverbOnTheMainBusReverberatesEverySound) {
    const int32_t src = PlainSource(FloatBuffer(std::vector<float>(100, 0.5f), 1, 48000));
    AudioEffectStruct* reverb = AudioEffectStruct_Create(AudioEffect_Reverb1, Options({{"mix", 1.0}}));
    AudioMixer_Get()->GetMainBus()->SetEffect(0, reverb);
    alSourcePlay(src);
    const std::vector<float> out = Render(9600);
    double tail = 0.0;
    for (int f = 4000; f < 9600; ++f) tail += std::fabs(out[2 * f]);
    EXPECT_GT(tail, 0.01);  // the sound ended at frame 100
}

TEST_F(EffectStructs, UserBusesGainBypassAndTheMainBus) {
    // A user bus runs its effects only with an emitter routed to it; a
    // bypassed bus passes its input on at full level.
    AudioBus* bus = AudioMixer_Get()->CreateBus();
    const int32_t src = PlainSource(FloatBuffer(std::vector<float>(4800, 0.5f), 1, 48000));
    alSourceBus(src, bus);
    alSourcePlay(src);
    bus->SetGain(0.5f);
    EXPECT_FLOAT_EQ(Render(10)[0], 0.5f);  // no emitter: effects and gain do not run
    // A made-up address that serves only as an identity. There is no object behind it, so the code
    // under test must not dereference it.
    auto* emitter = reinterpret_cast<CEmitter*>(0x1000);
    AudioMixer_Get()->SetEmitterBus(emitter, bus);
    EXPECT_FLOAT_EQ(Render(10)[0], 0.25f);
    bus->SetBypass(true);
    // Bypass skips the bus gain as well as the effects: 0.5 comes through instead of 0.25.
    EXPECT_FLOAT_EQ(Render(10)[0], 0.5f);
    bus->SetBypass(false);
    bus->SetGain(-2.0f);
    EXPECT_EQ(bus->GetGain(), 0.0f);
    EXPECT_EQ(Render(10)[0], 0.0f);
    // The user bus feeds the main bus, so the gains multiply: 0.5 * 1 * 2 = 1.
    AudioMixer_Get()->GetMainBus()->SetGain(2.0f);
    bus->SetGain(1.0f);
    EXPECT_FLOAT_EQ(Render(10)[0], 1.0f);
    AudioMixer_Get()->ReturnEmitterToMainBus(emitter);
    EXPECT_TRUE(bus->emitters.empty());
    EXPECT_EQ(AudioMixer_Get()->GetMainBus()->emitters.size(), 1u);
}

}  // namespace

namespace {

// Adds nothing of its own; it gives the tests below their own suite name while keeping the
// fixture's helpers.
class Buses : public EffectStructs {};

TEST_F(Buses, TheEffectsMemberReadsAsAnArrayOrByIndex) {
    Error_SetSuppressed(true);
    AudioBus* bus = AudioMixer_Get()->CreateBus();
    AudioEffectStruct* s = AudioEffectStruct_Create(AudioEffect_Tremolo, nullptr);
    bus->SetEffect(3, s);
    ZVObjectBase* effects = Accessor(bus, "effects");
    RValue whole;
    // A whole read gives an array of all eight slots, with undefined for the empty ones, so script
    // indices match slot numbers.
    ASSERT_TRUE(Accessor_CallGetter(effects, bus, &whole, ACCESSOR_WHOLE_VALUE));
    ASSERT_EQ(whole.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(whole.arr->length, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(whole.arr->items[i].Kind(), static_cast<uint32_t>(i == 3 ? VALUE_STRUCT : VALUE_UNDEFINED)) << i;
    RValue one;
    ASSERT_TRUE(Accessor_CallGetter(effects, bus, &one, 3));
    EXPECT_EQ(one.AsObject(), s);
    // Counting the errors shows that this very read raised one. Index -1 is an ordinary bad index,
    // distinct from the constant that asks for the whole value.
    const int before = Error_RaisedCount();
    Accessor_CallGetter(effects, bus, &one, -1);
    EXPECT_EQ(Error_RaisedCount(), before + 1);
    EXPECT_STREQ(Error_LastRaised(), "Invalid index -1 for array of size 8.");
    EXPECT_EQ(Member(bus, "gain"), 1.0);
    Put(bus, "bypass", 1.0);
    EXPECT_EQ(bus->bypass, 1);
    Error_SetSuppressed(false);
}

TEST_F(Buses, AFreedUserBusHandsItsEmittersAndSourcesToTheMainBusAndItsEntryIsReused) {
    AudioMixer* mixer = AudioMixer_Get();
    AudioBus* bus = mixer->CreateBus();
    auto* emitter = reinterpret_cast<CEmitter*>(0x2000);
    mixer->SetEmitterBus(emitter, bus);
    const int32_t src = PlainSource(FloatBuffer(std::vector<float>(480, 0.5f), 1, 48000));
    alSourceBus(src, bus);
    bus->Free(false);  // as the collector frees an unreferenced bus
    // The entry is emptied but not removed, so other buses would keep their positions. The main
    // bus is not in this list, which is why one user bus makes a size of 1.
    ASSERT_EQ(mixer->buses.size(), 1u);
    EXPECT_EQ(mixer->buses[0], nullptr);
    ASSERT_EQ(mixer->GetMainBus()->emitters.size(), 1u);
    EXPECT_EQ(mixer->GetMainBus()->emitters[0], emitter);
    // A source with a null bus plays into the main bus, so no pointer to the freed bus remains in
    // it.
    EXPECT_EQ(AL_FindSource(context, src)->bus, nullptr);
    alSourcePlay(src);
    EXPECT_FLOAT_EQ(Render(10)[0], 0.5f);  // heard through the main bus
    AudioBus* again = mixer->CreateBus();
    // CreateBus fills the empty entry before growing the list, so creating and freeing buses
    // repeatedly does not lengthen it.
    EXPECT_EQ(mixer->buses[0], again);
    EXPECT_EQ(mixer->buses.size(), 1u);
}

}  // namespace

}  // namespace AudioEffects_test
