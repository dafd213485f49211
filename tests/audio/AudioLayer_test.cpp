// The AL-style layer: parameter ranges and error codes, buffers and queues,
// the source free list, getters, and the spatial calculation (the eight
// distance models, cones, Doppler and speaker gains) against values worked
// out here.
#include "audio/al/AL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/AudioFixture.h"

namespace AudioLayer_test {

using audio_test::OfflineAudio;

namespace {

// Params runs the spatial calculation directly on a source, so gains and pitch can be checked
// without rendering a period.
class ALLayer : public OfflineAudio {
protected:
    int32_t NewSource() {
        int32_t id = 0;
        alGenSources(1, &id);
        return id;
    }
    int32_t SilentBuffer(int frames = 100) { return FloatBuffer(std::vector<float>(frames, 0.0f), 1, 48000); }
    ALsourceParams Params(int32_t id, float gain = 1.0f, bool panning = true) {
        ALsourceParams p;
        // The gain is handed in by the caller, so a test can go beyond the source's bounds without
        // setting AL_GAIN. With panning false every device channel gets the plain gain.
        Source_CalcParams(AL_FindSource(context, id), context, device, gain, &p, panning);
        return p;
    }
};

TEST_F(ALLayer, PitchBelowTheFloorIsStoredAsTheFloorAndNegativeValuesAreRefused) {
    const int32_t s = NewSource();
    float v = 0;
    // Zero is accepted without an error and raised to 0.001, whereas -1 below is refused and
    // leaves the stored 0.001 as it was.
    alSourcef(s, AL_PITCH, 0.0f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alGetSourcef(s, AL_PITCH, &v);
    EXPECT_FLOAT_EQ(v, 0.001f);
    alSourcef(s, AL_PITCH, -1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetSourcef(s, AL_PITCH, &v);
    EXPECT_FLOAT_EQ(v, 0.001f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);  // read and cleared
}

TEST_F(ALLayer, RangesAndUnknownParametersOfTheSetters) {
    const int32_t s = NewSource();
    // Bounds are inclusive: 360 degrees passes and 361 fails. AL_GAIN may exceed 1, unlike the
    // minimum and maximum gain. AL_LOOPING fails by its name and not its value, because the float
    // setter doesn't take it.
    struct Case {
        int32_t param;
        float value;
        uint32_t error;
    } cases[] = {
        {AL_CONE_INNER_ANGLE, 360.0f, AL_NO_ERROR}, {AL_CONE_INNER_ANGLE, 361.0f, AL_INVALID_VALUE},
        {AL_MIN_GAIN, 1.0f, AL_NO_ERROR},           {AL_MAX_GAIN, 1.5f, AL_INVALID_VALUE},
        {AL_CONE_OUTER_GAIN, -0.1f, AL_INVALID_VALUE}, {AL_DOPPLER_FACTOR, 2.0f, AL_INVALID_VALUE},
        {AL_GAIN, 4.0f, AL_NO_ERROR},               {AL_GAIN, std::nanf(""), AL_INVALID_VALUE},
        {AL_ROLLOFF_FACTOR, -1.0f, AL_INVALID_VALUE}, {AL_LOOPING, 1.0f, AL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        alSourcef(s, c.param, c.value);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.param << " " << c.value;
    }
    // A known parameter with a bad value gives AL_INVALID_VALUE; a parameter that belongs to
    // another setter gives AL_INVALID_ENUM, even when its value would be fine.
    alSourcei(s, AL_LOOPING, 2);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourcei(s, AL_PITCH, 1);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alSource3f(s, AL_GAIN, 0, 0, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // The global setter checks the model number. The distance test below gives a source an unknown
    // model and expects it to act as no attenuation.
    alDistanceModel(0xD009);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alDistanceModel(AL_EXPONENT_DISTANCE_SCALED);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // An unknown source: setters do nothing, getters name the error.
    alSourcef(999, AL_GAIN, 0.5f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    float f = 0;
    alGetSourcef(999, AL_GAIN, &f);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    // With a valid source, a null output pointer is reported as a bad value and not as a bad name.
    alGetSourcef(s, AL_GAIN, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    int32_t i = 0;
    alGetSourcei(s, AL_PITCH, &i);  // a float the integer getter does not know
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
}

TEST_F(ALLayer, DefaultsReadBackAndFloatsSaturateInTheIntegerGetter) {
    const int32_t s = NewSource();
    int32_t i = 0;
    alGetSourcei(s, AL_SOURCE_STATE, &i);
    EXPECT_EQ(i, AL_INITIAL);
    alGetSourcei(s, AL_DISTANCE_MODEL, &i);
    EXPECT_EQ(i, AL_INVERSE_DISTANCE_CLAMPED);
    alGetSourcei(s, AL_SOURCE_TYPE, &i);
    EXPECT_EQ(i, AL_UNDETERMINED);
    alGetSourcei(s, AL_CONE_OUTER_ANGLE, &i);
    EXPECT_EQ(i, 360);
    alGetSourcei(s, AL_MAX_DISTANCE, &i);  // the largest float
    EXPECT_EQ(i, std::numeric_limits<int32_t>::max());
    alGetSourcei(s, AL_BUFFER, &i);
    EXPECT_EQ(i, 0);
    float f = 0;
    alGetSourcef(s, AL_MAX_GAIN, &f);
    EXPECT_EQ(f, 1.0f);
    alGetSourcef(s, AL_CONE_OUTER_GAIN, &f);
    EXPECT_EQ(f, 0.0f);
}

TEST_F(ALLayer, TheBufferOfAPlayingSourceCannotBeChangedAndAnUnknownIdClearsIt) {
    // The buffer is long, but nothing is rendered here: the play call alone puts the source in the
    // state that locks its buffer.
    const int32_t b = SilentBuffer(48000);
    const int32_t s = NewSource();
    alSourcei(s, AL_BUFFER, b);
    alSourcePlay(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    int32_t has = 0;
    alGetSourcei(s, AL_BUFFER, &has);
    // The refused change left the buffer attached.
    EXPECT_EQ(has, 1);
    alSourceStop(s);
    // Once the source is stopped, an id that names no buffer works like 0: it detaches the buffer
    // and sets no error.
    alSourcei(s, AL_BUFFER, 12345);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(has, 0);
}

TEST_F(ALLayer, UnqueueingMoreThanWereProcessedRemovesNone) {
    const int32_t ids[3] = {SilentBuffer(), SilentBuffer(), SilentBuffer()};
    const int32_t s = NewSource();
    alSourceQueueBuffers(s, 3, ids);
    int32_t queued = 0, processed = 0, out[3] = {};
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 3);
    // Nothing has played, so none of the three is processed. Asking for even one is refused as a
    // whole and the queue keeps its length.
    alSourceUnqueueBuffers(s, 1, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 3);
    alSourceStop(s);  // everything counts as processed
    alSourceUnqueueBuffers(s, 2, out);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // Buffers come off in the order they were queued: of three, the first two leave and one
    // remains, still processed because the source is stopped.
    EXPECT_EQ(out[0], ids[0]);
    EXPECT_EQ(out[1], ids[1]);
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(processed, 1);
    // The first buffer was the current one: it is gone with it.
    int32_t has = 1;
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(has, 0);
}

TEST_F(ALLayer, ASourceFromTheFreeListKeepsItsIdAndProperties) {
    const int32_t s = NewSource();
    alSourcef(s, AL_PITCH, 0.5f);
    alSourcei(s, AL_LOOPING, 1);
    alDeleteSources(1, &s);
    float f = 0;
    alGetSourcef(s, AL_PITCH, &f);
    // A deleted source can't be found by its id until the record is handed out again.
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    const int32_t again = NewSource();
    EXPECT_EQ(again, s);
    alGetSourcef(again, AL_PITCH, &f);
    // Nothing is reset on reuse: pitch 0.5 and looping survive the delete. Code that takes a
    // source must set each property it depends on, or it inherits those of the last user.
    EXPECT_FLOAT_EQ(f, 0.5f);
    int32_t looping = 0;
    alGetSourcei(again, AL_LOOPING, &looping);
    EXPECT_EQ(looping, 1);
    EXPECT_EQ(NewSource(), s + 1);  // a fresh record takes the next id
}

TEST_F(ALLayer, GainReadsTheMixedValueUntilTheNextPeriod) {
    const int32_t s = PlainSource(SilentBuffer(48000));
    alSourcePlay(s);
    // This first period stores 1.0 as the mixed gain. The getter reports that value after the
    // setter has run, and 0.5 only once another period is mixed.
    Render(16);
    alSourcef(s, AL_GAIN, 0.5f);
    float f = 0;
    alGetSourcef(s, AL_GAIN, &f);
    EXPECT_FLOAT_EQ(f, 1.0f);
    Render(16);
    alGetSourcef(s, AL_GAIN, &f);
    EXPECT_FLOAT_EQ(f, 0.5f);
}

TEST_F(ALLayer, BufferDataChecksInOrderAndReadsBack) {
    int32_t b = 0;
    alGenBuffers(1, &b);
    static const int16_t samples[8] = {};
    // The id is looked at before the data: these arguments are valid except for buffer 0. The
    // calls below then spoil the size, the format and the frame count in turn.
    alBufferData(0, AL_FORMAT_MONO16, samples, 16, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alBufferData(b, AL_FORMAT_MONO16, samples, 0, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alBufferData(b, AL_FORMAT_QUAD16, samples, 16, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    // A stereo 16-bit frame takes 2 * 2 = 4 bytes, so 6 bytes are one and a half frames; the 16
    // bytes below make four whole ones.
    alBufferData(b, AL_FORMAT_STEREO16, samples, 6, 44100);  // not whole frames
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alBufferData(b, AL_FORMAT_STEREO16, samples, 16, 44100);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    int32_t v = 0;
    alGetBufferi(b, AL_FREQUENCY, &v);
    EXPECT_EQ(v, 44100);
    alGetBufferi(b, AL_BITS, &v);
    EXPECT_EQ(v, 16);
    alGetBufferi(b, AL_CHANNELS, &v);
    EXPECT_EQ(v, 2);
    alGetBufferi(b, AL_SIZE, &v);
    EXPECT_EQ(v, 16);
    // Looping belongs to sources, so the buffer getter doesn't know it.
    alGetBufferi(b, AL_LOOPING, &v);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    EXPECT_TRUE(alIsBuffer(b));
    alDeleteBuffers(1, &b);
    EXPECT_FALSE(alIsBuffer(b));
    EXPECT_FALSE(alIsBuffer(0));
}

TEST_F(ALLayer, DeletingABufferASourceStillHoldsLeavesTheSourceWithout) {
    const int32_t b = SilentBuffer(1000);
    const int32_t s = PlainSource(b);
    alSourcePlay(s);
    // The source is still playing when its buffer goes. The delete has to detach it, or the next
    // period would read freed samples.
    alDeleteBuffers(1, &b);
    int32_t has = 1;
    alGetSourcei(s, AL_BUFFER, &has);
    EXPECT_EQ(has, 0);
    Render(64);  // nothing to read: no crash, nothing mixed
}

TEST_F(ALLayer, LoopPointsAreBoundedByTheBuffer) {
    const int32_t b = SilentBuffer(1000);  // 1000 frames at 48000 Hz
    const int32_t s = PlainSource(b);
    // Loop points are set through the source but kept in the buffer record, in frames, so sources
    // that share a buffer share its loop.
    ALbuffer* buf = AL_FindBuffer(context, b);
    // Seconds times the buffer's rate gives frames: 500 / 48000 s * 48000 = 500.
    alSourced(s, AL_LOOP_END, 500.0 / 48000.0);
    EXPECT_EQ(buf->loopEnd, 500u);
    // 600 lies past the loop end of 500, so the start becomes 500 - 1 = 499, which keeps at least
    // one frame in the loop.
    alSourced(s, AL_LOOP_START, 600.0 / 48000.0);  // at most the loop end less one
    EXPECT_EQ(buf->loopStart, 499u);
    // 100 lies before the start at 499, so the end becomes 499 + 1 = 500.
    alSourced(s, AL_LOOP_END, 100.0 / 48000.0);  // never below loop start + 1
    EXPECT_EQ(buf->loopEnd, 500u);
    alSourced(s, AL_LOOP_END, 0.0);  // 0 means the length
    EXPECT_EQ(buf->loopEnd, 1000u);
    // The double setter takes the loop points but not the pitch.
    alSourced(s, AL_PITCH, 1.0);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
}

TEST_F(ALLayer, OffsetsAreSetWithinTheBufferAndReadOnlyWhilePlaying) {
    const int32_t s = PlainSource(SilentBuffer(48000));
    // The offset is accepted before play and takes effect then: 0.25 s * 48000 = 12000 frames.
    alSourcef(s, AL_SEC_OFFSET, 0.25f);
    // Starting from -1 shows that the getter really writes the 0 it reports for a source that
    // isn't playing.
    float f = -1;
    alGetSourcef(s, AL_SAMPLE_OFFSET, &f);
    EXPECT_EQ(f, 0.0f);  // not playing
    alSourcePlay(s);
    alGetSourcef(s, AL_SAMPLE_OFFSET, &f);
    EXPECT_EQ(f, 12000.0f);
    alGetSourcef(s, AL_SEC_OFFSET, &f);
    EXPECT_FLOAT_EQ(f, 0.25f);
    // An offset far past the end is held at the length, 48000, which is one beyond the last frame.
    alSourcef(s, AL_SAMPLE_OFFSET, 1e9f);
    int32_t i = 0;
    alGetSourcei(s, AL_SAMPLE_OFFSET, &i);
    EXPECT_EQ(i, 48000);
}

// ---- spatial calculation ----

struct DistanceCase {
    // Model 0 stands for no attenuation, and a number that names no model gives the same gain of
    // 1.
    int32_t model;
    float distance, ref, max, rolloff;
    float expected;
};

TEST_F(ALLayer, TheEightDistanceModels) {
    // The factor of the two scaled models at distance 4, reference 1 and maximum 10: (10 - 4) /
    // (10 - 1) = 6 / 9, raised to 4 / 10. It comes to about 0.850, so the expected gain is about
    // 0.213.
    const float scaled = std::pow(6.0f / 9.0f, 0.4f);
    // Inverse at distance 4 is 1 / (1 + 1 * (4 - 1)) = 0.25. The clamped form first holds the
    // distance to the maximum of 3 and gives 1 / (1 + 2) = 1/3. Linear at 3 is 1 - (3 - 1) / (5 -
    // 1) = 0.5. The clamped rows at 0.5 are raised to the reference distance and stay at 1.
    const DistanceCase cases[] = {
        {0, 4, 1, 10, 1, 1.0f},
        {AL_INVERSE_DISTANCE, 4, 1, 3, 1, 0.25f},
        {AL_INVERSE_DISTANCE_CLAMPED, 4, 1, 3, 1, 1.0f / 3.0f},
        {AL_INVERSE_DISTANCE_CLAMPED, 0.5f, 1, 3, 1, 1.0f},
        {AL_LINEAR_DISTANCE, 3, 1, 5, 1, 0.5f},
        {AL_LINEAR_DISTANCE_CLAMPED, 0.5f, 1, 5, 1, 1.0f},
        {AL_LINEAR_DISTANCE, 5, 1, 5, 2, 0.0f},  // -1, bounded by the min gain 0
        {AL_EXPONENT_DISTANCE, 4, 1, 3, 1, 0.25f},
        {AL_EXPONENT_DISTANCE_CLAMPED, 4, 1, 3, 1, 1.0f / 3.0f},
        {AL_INVERSE_DISTANCE_SCALED, 4, 1, 10, 1, scaled * 0.25f},
        {AL_EXPONENT_DISTANCE_SCALED, 4, 1, 10, 1, scaled * 0.25f},
        {0xD0FF, 4, 1, 10, 1, 1.0f},
    };
    for (const DistanceCase& c : cases) {
        const int32_t s = NewSource();
        // Without panning the distance gain reaches both channels unchanged, so it can be compared
        // directly.
        alSourcei(s, AL_NO_PANNING, 1);
        // A relative position is measured from the listener, so its length is the distance under
        // test wherever the listener stands.
        alSourcei(s, AL_SOURCE_RELATIVE, 1);
        alSource3f(s, AL_POSITION, 0, 0, -c.distance);
        alSourcei(s, AL_DISTANCE_MODEL, c.model);
        alSourcef(s, AL_REFERENCE_DISTANCE, c.ref);
        alSourcef(s, AL_MAX_DISTANCE, c.max);
        alSourcef(s, AL_ROLLOFF_FACTOR, c.rolloff);
        const ALsourceParams p = Params(s);
        EXPECT_NEAR(p.gains[0], c.expected, 1e-6) << std::hex << c.model << " d=" << c.distance;
        EXPECT_EQ(p.gains[0], p.gains[1]);
        EXPECT_EQ(p.gains[2], 0.0f);  // only the device's two channels
        EXPECT_EQ(p.pitchFactor, 1.0f);
    }
}

TEST_F(ALLayer, ConesAttenuateByTheAngleFromTheSourceDirection) {
    // The angle is compared with the cone angles as it is, not doubled. In the second row 180 lies
    // between 90 and 270, at (180 - 90) / (270 - 90) = 0.5, giving 1 - 0.8 * 0.5 = 0.6. In the
    // last row 90 equals both bounds and counts as inside, so the zero width between the cones
    // doesn't matter.
    struct Case {
        float dir[3];
        float inner, outer, outerGain;
        float expected;
    } cases[] = {
        {{0, 0, 1}, 30, 60, 0.2f, 1.0f},                // facing the listener
        {{0, 0, -1}, 90, 270, 0.2f, 1.0f + (0.2f - 1.0f) * 0.5f},  // 180 degrees, halfway through
        {{1, 0, 0}, 30, 60, 0.2f, 0.2f},                // 90 degrees, outside the outer cone
        {{0, 0, 0}, 30, 60, 0.2f, 0.2f},                // no direction counts as 90 degrees
        {{0, 0, 0}, 90, 90, 0.2f, 1.0f},                // inner = outer
    };
    for (const Case& c : cases) {
        const int32_t s = NewSource();
        alSourcei(s, AL_NO_PANNING, 1);
        alSourcei(s, AL_SOURCE_RELATIVE, 1);
        // Rolloff 0 makes the distance gain 1, so the result is the cone gain alone.
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
        alSource3f(s, AL_POSITION, 0, 0, -2);
        alSource3f(s, AL_DIRECTION, c.dir[0], c.dir[1], c.dir[2]);
        alSourcef(s, AL_CONE_INNER_ANGLE, c.inner);
        alSourcef(s, AL_CONE_OUTER_ANGLE, c.outer);
        alSourcef(s, AL_CONE_OUTER_GAIN, c.outerGain);
        EXPECT_NEAR(Params(s).gains[0], c.expected, 1e-5) << c.dir[0] << "," << c.dir[2] << " " << c.inner;
    }
}

TEST_F(ALLayer, GainBoundsAndTheListenerGain) {
    const int32_t s = NewSource();
    alSourcei(s, AL_NO_PANNING, 1);
    alSourcef(s, AL_MAX_GAIN, 0.8f);
    // 2.0 is cut to the maximum of 0.8, and below 0.1 is raised to the minimum of 0.3.
    EXPECT_FLOAT_EQ(Params(s, 2.0f).gains[0], 0.8f);
    alSourcef(s, AL_MIN_GAIN, 0.3f);
    EXPECT_FLOAT_EQ(Params(s, 0.1f).gains[0], 0.3f);
    alListenerf(AL_GAIN, 0.5f);
    // The listener gain is applied after the bounds: 0.1 becomes 0.3, then 0.3 * 0.5 = 0.15, which
    // may fall below the source's minimum.
    EXPECT_FLOAT_EQ(Params(s, 0.1f).gains[0], 0.15f);
    alListenerf(AL_GAIN, -1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alListenerf(AL_PITCH, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
}

TEST_F(ALLayer, DopplerRaisesThePitchOfAnApproachingSource) {
    const int32_t s = NewSource();
    alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
    alSource3f(s, AL_POSITION, 0, 0, -10);
    alSource3f(s, AL_VELOCITY, 0, 0, 34.33f);  // towards the listener at a tenth of the speed of sound
    // The source's speed towards the listener is taken from the speed of sound: 343.3 / 308.97 is
    // about 1.111. Moving away adds it instead, and 343.3 / 377.63 is about 0.909.
    EXPECT_NEAR(Params(s).pitchFactor, 343.3 / (343.3 - 34.33), 1e-5);
    alSource3f(s, AL_VELOCITY, 0, 0, -34.33f);  // away
    EXPECT_NEAR(Params(s).pitchFactor, 343.3 / (343.3 + 34.33), 1e-5);
    alSource3f(s, AL_VELOCITY, 0, 0, 1e6f);  // beyond the speed of sound: bounded
    // The speed is held 1 below that of sound, so the divisor is 1 and can't reach zero or turn
    // negative.
    EXPECT_NEAR(Params(s).pitchFactor, 343.3 / 1.0, 1e-3);
    alSourcef(s, AL_DOPPLER_FACTOR, 0.0f);
    EXPECT_EQ(Params(s).pitchFactor, 1.0f);
    // A listener moving towards a still source.
    alSourcef(s, AL_DOPPLER_FACTOR, 1.0f);
    alSource3f(s, AL_VELOCITY, 0, 0, 0);
    // The source lies at z = -10, so a negative z velocity moves the listener towards it. The
    // listener's speed changes the numerator: 377.63 / 343.3 = 1.1.
    alListener3f(AL_VELOCITY, 0, 0, -34.33f);
    EXPECT_NEAR(Params(s).pitchFactor, (343.3 + 34.33) / 343.3, 1e-5);
    // Turning panning off also turns Doppler off, though the listener is still moving.
    alSourcei(s, AL_NO_PANNING, 1);
    EXPECT_EQ(Params(s).pitchFactor, 1.0f);
}

TEST_F(ALLayer, StereoSpeakerGainsFollowTheDirectionInListenerSpace) {
    // The pan keeps the power constant: in each row the squares of left and right add up to 1, so
    // a centred source gets cos 45, about 0.707, on both sides and not 0.5.
    const float c45 = std::cos(3.1415927f / 4.0f);
    struct Case {
        float pos[3];
        float at[3];
        float left, right;
    } cases[] = {
        {{0, 0, -5}, {0, 0, -1}, c45, c45},  // straight ahead
        {{5, 0, 0}, {0, 0, -1}, 0.0f, 1.0f},  // to the right
        {{-5, 0, 0}, {0, 0, -1}, 1.0f, 0.0f},
        {{5, 0, 0}, {1, 0, 0}, c45, c45},  // ahead of a listener facing +x
        {{0, 0, 0}, {0, 0, -1}, 0.70710677f, 0.70710677f},  // at the listener: all ambient
    };
    for (const Case& c : cases) {
        const int32_t s = NewSource();
        // Five units away would otherwise lower the gain; with rolloff 0 only the direction
        // counts.
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
        alSource3f(s, AL_POSITION, c.pos[0], c.pos[1], c.pos[2]);
        // Three values for where the listener faces, then three for up, here +y. The orientation
        // belongs to the listener and lasts between cases, so each case sets it again.
        const float orientation[6] = {c.at[0], c.at[1], c.at[2], 0, 1, 0};
        alListenerfv(AL_ORIENTATION, orientation);
        const ALsourceParams p = Params(s);
        EXPECT_NEAR(p.gains[0], c.left, 1e-5) << c.pos[0] << "," << c.pos[2] << " at " << c.at[0];
        EXPECT_NEAR(p.gains[1], c.right, 1e-5) << c.pos[0] << "," << c.pos[2] << " at " << c.at[0];
        // Without panning every channel gets the plain gain.
        const ALsourceParams flat = Params(s, 1.0f, false);
        EXPECT_EQ(flat.gains[0], 1.0f);
        EXPECT_EQ(flat.gains[1], 1.0f);
    }
}

// This test uses no fixture, since the fixture works with a context and here there must be none.
TEST(ALWithoutContext, EveryCallDoesNothing) {
    alcMakeContextCurrent(nullptr);
    int32_t id = -1;
    alGenSources(1, &id);
    // The id keeps its -1, so callers must not take the output as written when no context is
    // current.
    EXPECT_EQ(id, -1);
    alSourcePlay(1);
    EXPECT_FALSE(alIsBuffer(1));
    // The calls above leave no error behind either, so alGetError can't tell a caller that the
    // context is missing.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

}  // namespace

}  // namespace AudioLayer_test
