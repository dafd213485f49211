// The software mixer on an offline device rendered by hand: resampling
// (identity at pitch 1, averaging at 0.5, 44.1 kHz into 48 kHz), loops and
// their interpolation partner, queues played without a gap, the end of a
// one-shot sound with its one report, the start delay inside a period, gain
// ramps, the stereo-to-5.1 matrix, the 16-bit output conversion, and a
// 440 Hz WAV mixed at gain 0.5 measured by zero crossings and RMS.
#include "audio/al/Mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/al/Wav.h"
#include "core/Console.h"
#include "platform/Clock.h"
#include "support/AsyncCapture.h"
#include "support/AudioFixture.h"
#include "support/CaptureConsole.h"

namespace AudioMixer_test {

using namespace audio_test;

namespace {

std::vector<float> Ramp(int n, float scale = 0.01f) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(scale * static_cast<float>(i + 1));
    return v;
}

using Mixer = OfflineAudio;

TEST_F(Mixer, PitchOneAtEqualRatesCopiesTheSamples) {
    const std::vector<float> in = Ramp(64);
    const int32_t s = PlainSource(FloatBuffer(in, 1, 48000));
    alSourcePlay(s);
    const std::vector<float> out = Render(32);
    for (int f = 0; f < 32; ++f) {
        EXPECT_EQ(out[2 * f], in[f]) << f;
        EXPECT_EQ(out[2 * f + 1], in[f]) << f;
    }
    EXPECT_EQ(AL_FindSource(context, s)->fraction, 0u);
    EXPECT_EQ(AL_FindSource(context, s)->offset, 32u);
}

TEST_F(Mixer, PitchHalfUsesEachFrameTwiceTheSecondTimeAveraged) {
    const std::vector<float> in = Ramp(64);
    const int32_t s = PlainSource(FloatBuffer(in, 1, 48000));
    alSourcef(s, AL_PITCH, 0.5f);
    alSourcePlay(s);
    const std::vector<float> out = Render(16);
    for (int f = 0; f < 16; ++f) {
        const float expected = f % 2 == 0 ? in[f / 2] : 0.5f * (in[f / 2] + in[f / 2 + 1]);
        EXPECT_FLOAT_EQ(out[2 * f], expected) << f;
    }
    EXPECT_EQ(AL_FindSource(context, s)->offset, 8u);
}

TEST_F(Mixer, ResamplesByTheRatioOfRatesInFourteenBitSteps) {
    const std::vector<float> in = Ramp(2000, 0.0001f);
    const int32_t s = PlainSource(FloatBuffer(in, 1, 44100));
    alSourcePlay(s);
    const std::vector<float> out = Render(1600);
    const uint32_t step = static_cast<uint32_t>(44100.0f / 48000.0f * 16384.0f);  // 15052
    uint64_t pos = 0;
    for (int f = 0; f < 1600; ++f, pos += step) {
        const uint64_t i = pos >> 14;
        const float t = static_cast<float>(pos & 0x3FFF) / 16384.0f;
        EXPECT_NEAR(out[2 * f], (1 - t) * in[i] + t * in[i + 1], 1e-6) << f;
    }
    const uint64_t total = 1600ull * step;
    EXPECT_EQ(AL_FindSource(context, s)->offset, total >> 14);
    EXPECT_EQ(AL_FindSource(context, s)->fraction, total & 0x3FFF);
}

TEST_F(Mixer, LoopsWrapAtTheLoopEndAndInterpolateTowardsTheLoopStart) {
    const std::vector<float> in = {0, 1, 2, 3, 4, 5, 6, 7};
    const int32_t b = FloatBuffer(in, 1, 48000);
    const int32_t s = PlainSource(b);
    alSourcei(s, AL_LOOPING, 1);
    alSourced(s, AL_LOOP_END, 6.0 / 48000.0);
    alSourced(s, AL_LOOP_START, 2.0 / 48000.0);
    alSourcePlay(s);
    const std::vector<float> out = Render(12);
    const float expected[12] = {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3};
    for (int f = 0; f < 12; ++f) EXPECT_EQ(out[2 * f], expected[f]) << f;
    EXPECT_EQ(AL_FindSource(context, s)->offset, 4u);
    EXPECT_EQ(State(s), AL_PLAYING);

    // At half speed frame 5 is blended with the loop start, not with frame 6.
    alSourceStop(s);
    alSourcef(s, AL_SAMPLE_OFFSET, 4.0f);
    alSourcef(s, AL_PITCH, 0.5f);
    alSourcePlay(s);
    const std::vector<float> slow = Render(6);
    const float slowExpected[6] = {4, 4.5f, 5, 3.5f, 2, 2.5f};
    for (int f = 0; f < 6; ++f) EXPECT_FLOAT_EQ(slow[2 * f], slowExpected[f]) << f;
}

TEST_F(Mixer, AOneShotSoundStopsAtItsEndWithOneReport) {
    const int32_t s = PlainSource(FloatBuffer(std::vector<float>(100, 0.25f), 1, 48000));
    EndOfPlayback_RegisterSource(s, 400001, 7);
    alSourcePlay(s);
    Render(64);
    EXPECT_EQ(State(s), AL_PLAYING);
    const std::vector<float> out = Render(64);
    EXPECT_EQ(out[2 * 35], 0.25f);
    EXPECT_EQ(out[2 * 36], 0.0f);  // nothing after the end
    EXPECT_EQ(State(s), AL_STOPPED);
    EXPECT_EQ(AL_FindSource(context, s)->offset, 0u);
    Render(64);  // a stopped source is not reported again

    async_test::Drop();
    EndOfPlayback_Dispatch();
    const std::vector<async_test::Captured> events = async_test::Pending();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].subtype, AUDIO_PLAYBACK_ENDED_EVENT);
    ASSERT_NE(events[0].Find("sound_id"), nullptr);
    EXPECT_EQ(events[0].Find("sound_id")->real, 400001);
    EXPECT_EQ(events[0].Find("asset_id")->real, 7);
    EXPECT_EQ(events[0].Find("was_stopped")->real, 0);
    async_test::Drop();
    EndOfPlayback_Dispatch();
    EXPECT_TRUE(async_test::Pending().empty());
}

TEST_F(Mixer, AQueueOfThreeBuffersPlaysThroughWithoutAGap) {
    const int32_t ids[3] = {FloatBuffer(std::vector<float>(10, 0.1f), 1, 48000),
                            FloatBuffer(std::vector<float>(10, 0.2f), 1, 48000),
                            FloatBuffer(std::vector<float>(10, 0.3f), 1, 48000)};
    const int32_t s = PlainSource(0);
    alSourceQueueBuffers(s, 3, ids);
    alSourcePlay(s);
    std::vector<float> all;
    const int expectedProcessed[4] = {0, 1, 2, 3};
    for (int period = 0; period < 4; ++period) {
        const std::vector<float> out = Render(8);
        all.insert(all.end(), out.begin(), out.end());
        int32_t processed = -1;
        alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
        EXPECT_EQ(processed, expectedProcessed[period]) << period;
    }
    for (int f = 0; f < 30; ++f) EXPECT_FLOAT_EQ(all[2 * f], 0.1f * (1 + f / 10)) << f;
    EXPECT_EQ(all[2 * 30], 0.0f);
    EXPECT_EQ(State(s), AL_STOPPED);
    int32_t has = 1;
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(has, 0);
    int32_t out[3] = {};
    alSourceUnqueueBuffers(s, 3, out);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(out[2], ids[2]);
}

TEST_F(Mixer, ASoundStartedBetweenPeriodsBeginsLaterByTheElapsedTime) {
    ManualClock clock(1000000);
    Clock_SetSource(&clock);
    Render(1600);  // nothing playing: sets the last mix time
    const int64_t lastMix = Mixer_GetLastMixTime();
    ASSERT_EQ(lastMix, 1000000);
    const int32_t s = PlainSource(FloatBuffer(std::vector<float>(4800, 0.5f), 1, 48000));
    AL_SetTickTime(lastMix + 10000);  // 10 ms later: 480 frames
    alSourcePlay(s);
    const std::vector<float> out = Render(1600);
    Clock_SetSource(nullptr);
    EXPECT_EQ(out[2 * 479], 0.0f);
    EXPECT_EQ(out[2 * 480], 0.5f);
    EXPECT_EQ(out[2 * 1599], 0.5f);
    EXPECT_EQ(AL_FindSource(context, s)->offset, 1120u);
}

// The start delay is the mix's: the advance moves the source by it and
// leaves it, the next mix sets it again (to 0 once the source has moved off
// its start), and a period the mix passes over (no bus mixer here) is moved
// by the delay the last mix left.
TEST_F(Mixer, TheStartDelayIsSetByEachMixAndOnlyReadByTheAdvance) {
    ManualClock clock(1000000);
    Clock_SetSource(&clock);
    Render(1600);
    const int32_t s = PlainSource(FloatBuffer(std::vector<float>(48000, 0.5f), 1, 48000));
    AL_SetTickTime(Mixer_GetLastMixTime() + 10000);  // 480 frames into the next period
    alSourcePlay(s);
    const ALsource* source = AL_FindSource(context, s);
    EXPECT_EQ(source->startDelayFrames, 0) << "play clears it";
    Render(1600);
    EXPECT_EQ(source->offset, 1120u);
    EXPECT_EQ(source->startDelayFrames, 1120) << "the advance keeps it";
    Render(1600);
    EXPECT_EQ(source->startDelayFrames, 0) << "a source past its start is mixed for the whole period";
    EXPECT_EQ(source->offset, 2720u);
    // Started again inside a period, then a period that mixes nothing.
    alSourceStop(s);
    alSourcef(s, AL_SAMPLE_OFFSET, 0.0f);
    AL_SetTickTime(Mixer_GetLastMixTime() + 5000);  // 240 frames in
    alSourcePlay(s);
    Render(1600);
    EXPECT_EQ(source->offset, 1360u);
    AudioMixer_Shutdown();
    Render(1600);
    Clock_SetSource(nullptr);
    EXPECT_EQ(source->startDelayFrames, 1360);
    EXPECT_EQ(source->offset, 2720u);
}

TEST_F(Mixer, AStartLongBeforeTheLastMixAtAHugeBufferRateBeginsAtOnce) {
    ManualClock clock(100000000);
    Clock_SetSource(&clock);
    Render(16);
    const int32_t s = PlainSource(FloatBuffer(std::vector<float>(64, 0.5f), 1, 2147483647));
    alSourcef(s, AL_PITCH, 0.001f);  // the step stays small
    AL_SetTickTime(0);                // 100 s before the last mix
    alSourcePlay(s);
    const std::vector<float> out = Render(16);
    Clock_SetSource(nullptr);
    EXPECT_EQ(out[0], 0.5f);
}

TEST_F(Mixer, AGainChangeRampsOverThePeriod) {
    const int32_t s = PlainSource(FloatBuffer(std::vector<float>(4000, 1.0f), 1, 48000));
    alSourcePlay(s);
    Render(100);
    alSourcef(s, AL_GAIN, 0.0f);
    const std::vector<float> out = Render(100);
    for (int f = 0; f < 100; ++f) EXPECT_NEAR(out[2 * f], 1.0f - f / 100.0f, 1e-5) << f;
    const std::vector<float> after = Render(100);
    EXPECT_EQ(after[0], 0.0f);
}

// A stereo source whose gain changes between periods: each source channel
// ramps from the old gain to the new one over the period, scaled by the
// stereo matrix; a ramp leaves the gain it reached for the next source
// channel on the same device channel, which then starts from there. The
// expected figures follow that rule here, frame by frame.
TEST_F(Mixer, StereoGainRampsHandTheReachedGainToTheNextSourceChannel) {
    constexpr float kHalf = 0.70710677f;  // -3 dB
    struct Case {
        const char* what;
        int32_t format;
        int channels;
        float matrix[2][6];  // [source channel][device channel]
        int sourceFrames;    // frames left for the ramped period
        float from, to;
    };
    const Case cases[] = {
        {"mono device", AL_FORMAT_MONO_FLOAT32, 1, {{kHalf}, {kHalf}}, 64, 1.0f, 0.5f},
        {"mono device, fading in", AL_FORMAT_MONO_FLOAT32, 1, {{kHalf}, {kHalf}}, 64, 0.25f, 1.0f},
        {"mono device, source ends mid-period", AL_FORMAT_MONO_FLOAT32, 1, {{kHalf}, {kHalf}}, 2, 1.0f, 0.5f},
        {"stereo device", AL_FORMAT_STEREO_FLOAT32, 2, {{1, 0}, {0, 1}}, 64, 1.0f, 0.5f},
        // FL FR FC LFE BL BR: only the centre takes both source channels.
        {"5.1 device",
         AL_FORMAT_51CHN32,
         6,
         {{1, 0, kHalf, 0, 1, 0}, {0, 1, kHalf, 0, 0, 1}},
         64,
         1.0f,
         0.5f},
    };
    constexpr int kPeriod = 4;
    const float left = 0.5f, right = 0.25f;
    for (const Case& c : cases) {
        Open(c.format, 48000);
        std::vector<float> samples;
        for (int f = 0; f < kPeriod + c.sourceFrames; ++f) samples.insert(samples.end(), {left, right});
        const int32_t s = PlainSource(FloatBuffer(samples, 2, 48000));
        alSourcef(s, AL_GAIN, c.from);
        alSourcePlay(s);
        Render(kPeriod);  // the first mix: no ramp
        alSourcef(s, AL_GAIN, c.to);
        const std::vector<float> out = Render(kPeriod);
        ASSERT_EQ(out.size(), static_cast<size_t>(kPeriod * c.channels)) << c.what;

        const int n = std::min(kPeriod, c.sourceFrames);
        std::vector<double> expected(out.size(), 0.0);
        std::vector<double> previous(c.channels, c.from);
        const double x[2] = {left, right};
        for (int j = 0; j < 2; ++j) {
            for (int k = 0; k < c.channels; ++k) {
                const double m = c.matrix[j][k];
                const double start = m * previous[k], target = m * c.to;
                const double inc = (target - start) / kPeriod;
                for (int f = 0; f < n; ++f) expected[f * c.channels + k] += (start + f * inc) * x[j];
                if (std::fabs(inc) > 1.1920929e-7) previous[k] = (start + n * inc) / m;
            }
        }
        for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-6) << c.what << " sample " << i;
    }

    // The figures of the first case worked by hand: the left channel ramps
    // from 0.7071 to 0.3536 of 0.5, the right stays at 0.3536 of 0.25.
    Open(AL_FORMAT_MONO_FLOAT32, 48000);
    std::vector<float> samples;
    for (int f = 0; f < 64; ++f) samples.insert(samples.end(), {left, right});
    const int32_t s = PlainSource(FloatBuffer(samples, 2, 48000));
    alSourcePlay(s);
    Render(kPeriod);
    alSourcef(s, AL_GAIN, 0.5f);
    const std::vector<float> out = Render(kPeriod);
    const float byHand[kPeriod] = {0.4419f, 0.3977f, 0.3536f, 0.3094f};
    for (int f = 0; f < kPeriod; ++f) EXPECT_NEAR(out[f], byHand[f], 1e-4) << f;
}

TEST_F(Mixer, StereoSourcesOnAFiveOneDeviceFeedTheCentreAtMinusThreeDecibels) {
    Open(AL_FORMAT_51CHN32, 48000);
    const int32_t s = PlainSource(FloatBuffer({0.5f, 0.25f, 0.5f, 0.25f}, 2, 48000));
    alSourcePlay(s);
    const std::vector<float> out = Render(1);
    ASSERT_EQ(out.size(), 6u);
    // Channel order: FL FR FC LFE BL BR.
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    EXPECT_FLOAT_EQ(out[2], 0.70710677f * 0.75f);
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_FLOAT_EQ(out[4], 0.5f);
    EXPECT_FLOAT_EQ(out[5], 0.25f);
}

TEST_F(Mixer, SixteenBitOutputIsScaledClampedAndTruncated) {
    Open(AL_FORMAT_STEREO16, 48000);
    const int32_t s = PlainSource(FloatBuffer({1.0f, -1.0f, 1.5f, -1.5f, 0.5f, -0.00002f}, 1, 48000));
    alSourcePlay(s);
    std::vector<int16_t> out(12, 7);
    Device_Render(device, out.data(), 6);
    const int16_t expected[6] = {32767, -32768, 32767, -32768, 16384, 0};
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(out[2 * f], expected[f]) << f;
        EXPECT_EQ(out[2 * f + 1], expected[f]) << f;
    }
}

TEST_F(Mixer, AFormatWithoutAMixingFunctionIsReportedAndStillAdvances) {
    static const double samples[200] = {};
    int32_t b = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_STEREO_DOUBLE_EXT, samples, sizeof samples, 48000);
    const int32_t s = PlainSource(b);
    alSourcePlay(s);
    Render(50);
    EXPECT_EQ(AL_FindSource(context, s)->offset, 50u);
    CaptureConsole capture;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &capture;
    Mixer_FlushMessages();
    DebugConsole = saved;
    EXPECT_EQ(capture.text, "no mixing function for 2 source channels 8 source bytes\n");
}

TEST_F(Mixer, AFourHundredFortyHertzWavAtGainHalfMeasures) {
    const std::vector<uint8_t> wav = Wav16(Sine16(440.0, 0.8, 44100, 44100), 1, 44100);
    const int32_t b = Wav_CreateBuffer(wav.data(), wav.size());
    ASSERT_NE(b, 0);
    const int32_t s = PlainSource(b);
    alSourcef(s, AL_GAIN, 0.5f);
    alSourcePlay(s);
    std::vector<float> all;
    for (int period = 0; period < 25; ++period) {  // 40000 frames, within the second of sound
        const std::vector<float> out = Render(1600);
        all.insert(all.end(), out.begin(), out.end());
    }
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(ZeroCrossingFrequency(all, 2, channel, 48000.0), 440.0, 0.5);
        EXPECT_NEAR(Rms(all, 2, channel), 0.5 * 0.8 / std::sqrt(2.0), 0.003);
    }
    // Panned to the front: both stereo channels at cos 45 of the gain.
    const int32_t p = PlainSource(b);
    alSourcei(p, AL_NO_PANNING, 0);
    alSourcef(p, AL_ROLLOFF_FACTOR, 0.0f);
    alSource3f(p, AL_POSITION, 0, 0, -1);
    alSourcef(p, AL_GAIN, 0.5f);
    alSourceStop(s);
    alSourcePlay(p);
    const std::vector<float> panned = Render(24000);
    EXPECT_NEAR(Rms(panned, 2, 0), 0.5 * 0.8 / std::sqrt(2.0) * std::cos(M_PI / 4), 0.003);
    EXPECT_NEAR(Rms(panned, 2, 1), Rms(panned, 2, 0), 1e-6);
}

TEST_F(Mixer, NothingIsWrittenWithoutABusMixerButSourcesStillAdvance) {
    const int32_t s = PlainSource(FloatBuffer(std::vector<float>(1000, 0.5f), 1, 48000));
    alSourcePlay(s);
    AudioMixer_Shutdown();
    std::vector<float> out(200, -3.0f);
    Device_Render(device, out.data(), 100);
    EXPECT_EQ(out[0], -3.0f);
    EXPECT_EQ(AL_FindSource(context, s)->offset, 100u);
}

}  // namespace

}  // namespace AudioMixer_test
