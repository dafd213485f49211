// Output devices: speaker layouts and panning tables, the layout text, the
// clock-paced null device (on a clock the test moves), opening audio through
// SDL's dummy driver, the fallback line when no output opens, and SDL's disk
// driver writing what it received, read back and checked as a tone.
#include "audio/al/Device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/Console.h"
#include "platform/Clock.h"
#include "audio/al/Wav.h"
#include "support/AudioFixture.h"
#include "support/CaptureConsole.h"

namespace AudioDevice_test {

using namespace audio_test;

namespace {

std::unique_ptr<ALCdevice_offline> Offline(int32_t format) {
    return std::unique_ptr<ALCdevice_offline>(Device_OpenOffline(format, 48000));
}

TEST(Panning, StereoFrontIsEqualAndTheSidesAreSingleSpeakers) {
    auto d = Offline(AL_FORMAT_STEREO16);
    EXPECT_EQ(d->channelCount, 2);
    EXPECT_EQ(d->channelOrder[0], SPEAKER_FRONT_LEFT);
    EXPECT_EQ(d->channelOrder[1], SPEAKER_FRONT_RIGHT);
    const float c45 = std::cos(3.1415927f / 4.0f);
    EXPECT_NEAR(d->panning[0][SPEAKER_FRONT_LEFT], c45, 1e-6);
    EXPECT_NEAR(d->panning[0][SPEAKER_FRONT_RIGHT], c45, 1e-6);
    EXPECT_NEAR(d->panning[128][SPEAKER_FRONT_RIGHT], 1.0f, 1e-6);
    EXPECT_NEAR(d->panning[128][SPEAKER_FRONT_LEFT], 0.0f, 1e-6);
    EXPECT_NEAR(d->panning[384][SPEAKER_FRONT_LEFT], 1.0f, 1e-6);
    // Every direction keeps the power: cos^2 + sin^2 = 1.
    for (int p = 0; p < 512; ++p) {
        const float l = d->panning[p][SPEAKER_FRONT_LEFT], r = d->panning[p][SPEAKER_FRONT_RIGHT];
        ASSERT_NEAR(l * l + r * r, 1.0f, 1e-5) << p;
    }
}

TEST(Panning, SevenChannelsPanSixSpeakersAndBehindIsTheBackCentre) {
    auto d = Offline(AL_FORMAT_61CHN32);
    EXPECT_EQ(d->channelCount, 7);
    const int32_t order[7] = {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LFE,
                              SPEAKER_BACK_CENTER, SPEAKER_SIDE_LEFT, SPEAKER_SIDE_RIGHT};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(d->channelOrder[i], order[i]) << i;
    EXPECT_EQ(d->pannedCount, 6);
    for (int k = 0; k < AL_MAX_CHANNELS; ++k)
        EXPECT_NEAR(d->panning[256][k], k == SPEAKER_BACK_CENTER ? 1.0f : 0.0f, 1e-6) << k;
    EXPECT_NEAR(d->panning[0][SPEAKER_FRONT_CENTER], 1.0f, 1e-6);

    // Through the spatial calculation: a source straight behind feeds the
    // back centre only (the LFE carries the plain gain).
    ALCcontext* c = Context_Create(d.get());
    alcMakeContextCurrent(c);
    int32_t s = 0;
    alGenSources(1, &s);
    alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
    alSource3f(s, AL_POSITION, 0, 0, 5);
    ALsourceParams p;
    Source_CalcParams(AL_FindSource(c, s), c, d.get(), 1.0f, &p, true);
    const float expected[7] = {0, 0, 0, 1, 1, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(p.gains[i], expected[i], 1e-6) << i;
    alcMakeContextCurrent(nullptr);
    Context_Destroy(c);
}

TEST(Panning, ChannelOrdersOfTheSurroundFormats) {
    const struct {
        int32_t format;
        std::vector<int32_t> order;
    } cases[] = {
        {AL_FORMAT_MONO16, {SPEAKER_FRONT_CENTER}},
        {AL_FORMAT_QUAD16, {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_BACK_LEFT, SPEAKER_BACK_RIGHT}},
        {AL_FORMAT_51CHN16, {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LFE,
                             SPEAKER_BACK_LEFT, SPEAKER_BACK_RIGHT}},
        {AL_FORMAT_71CHN32, {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LFE,
                             SPEAKER_BACK_LEFT, SPEAKER_BACK_RIGHT, SPEAKER_SIDE_LEFT, SPEAKER_SIDE_RIGHT}},
    };
    for (const auto& c : cases) {
        auto d = Offline(c.format);
        ASSERT_EQ(d->channelCount, static_cast<int>(c.order.size())) << std::hex << c.format;
        for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(d->channelOrder[i], c.order[i]) << std::hex << c.format;
    }
    auto mono = Offline(AL_FORMAT_MONO16);
    for (int p = 0; p < 512; p += 64) EXPECT_EQ(mono->panning[p][SPEAKER_FRONT_CENTER], 1.0f);
}

TEST(Panning, TheLayoutTextMovesNamedSpeakersAndReportsBadEntries) {
    CaptureConsole capture;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &capture;
    auto d = Offline(AL_FORMAT_STEREO16);
    Device_ParseLayout(d.get(), "layout", "");
    EXPECT_NEAR(d->speakerAngles[0], -3.1415927f / 2, 1e-6);
    Device_ParseLayout(d.get(), "layout", "fl = -45,  fr=45, xx=10, fc=200, =5, sl");
    DebugConsole = saved;
    EXPECT_NEAR(d->speakerAngles[0], -3.1415927f / 4, 1e-6);
    EXPECT_NEAR(d->speakerAngles[1], 3.1415927f / 4, 1e-6);
    EXPECT_EQ(capture.text,
              "Unknown speaker for layout: \"xx\"\n"
              "Invalid angle for speaker \"fc\": 200\n");
    // The front speakers now meet at +-45 degrees: straight ahead still
    // splits evenly, 45 degrees right is the right speaker alone.
    Device_BuildPanningTable(d.get());
    EXPECT_NEAR(d->panning[64][SPEAKER_FRONT_RIGHT], 1.0f, 1e-5);
    EXPECT_NEAR(d->panning[0][SPEAKER_FRONT_LEFT], std::cos(3.1415927f / 4), 1e-5);
}

TEST(Alc, StringsAndIntegers) {
    auto d = Offline(AL_FORMAT_STEREO16);
    EXPECT_STREQ(alcGetString(d.get(), ALC_DEVICE_SPECIFIER), "ZVOpenAL Device");
    EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    CaptureConsole capture;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &capture;
    EXPECT_EQ(alcGetString(d.get(), 0x1234), nullptr);
    int32_t n = -1;
    alcGetIntegerv(d.get(), ALC_CAPTURE_SAMPLES, 1, &n);
    DebugConsole = saved;
    EXPECT_EQ(n, 0);
    EXPECT_EQ(capture.text, "ZVOpenAl alcGetIntegerv currently does not support parameter 4660\n");
}

// A clock that stands still until the test moves it; sleeping only yields.
class SteppedClock : public ClockSource {
public:
    int64_t NowMicros() override { return now.load(); }
    void SleepMicros(int64_t) override { std::this_thread::sleep_for(std::chrono::microseconds(50)); }
    std::atomic<int64_t> now{0};
};

// Waits (up to a generous limit) for the condition.
template <typename F>
bool WaitFor(F condition) {
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

class NullDevice : public OfflineAudio {};

TEST_F(NullDevice, MixesWholePeriodsInStepWithTheClockAndCatchesUpAfterAStall) {
    SteppedClock clock;
    clock.now = 5000000;
    Clock_SetSource(&clock);
    const int32_t s = PlainSource(FloatBuffer(std::vector<float>(48000 * 4, 0.0f), 1, 48000));
    alSourcePlay(s);
    ALCdevice_struct* d = Device_OpenNull();
    // The context follows the null device for this test.
    context->device = d;
    auto offset = [&] {
        int32_t v = 0;
        alGetSourcei(s, AL_SAMPLE_OFFSET, &v);
        return v;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(offset(), 0);  // no time has passed
    clock.now += 33334;      // one period (1600 frames at 48 kHz)
    EXPECT_TRUE(WaitFor([&] { return offset() == 1600; }));
    clock.now += 200000;  // a stall: 6 more periods at once
    EXPECT_TRUE(WaitFor([&] { return offset() == 1600 * 7; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(offset(), 1600 * 7);  // and no more until the clock moves
    Device_Close(d);
    context->device = device;
    Clock_SetSource(nullptr);
}

// Sets an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

class OpenAudio : public ::testing::Test {
protected:
    void SetUp() override { AudioMixer_Startup(); }
    void TearDown() override {
        alcClose();
        AudioMixer_Shutdown();
    }
};

TEST_F(OpenAudio, TheDummyDriverOpensOnceAndRefusesMixedArguments) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    EXPECT_FALSE(alcOpen("x", nullptr));
    ASSERT_TRUE(alcOpen(nullptr, nullptr));
    EXPECT_FALSE(alcOpen(nullptr, nullptr));
    ALCdevice_struct* d = alcGetOpenDevice();
    ASSERT_NE(d, nullptr);
    EXPECT_NE(dynamic_cast<ALCdevice_sdl*>(d), nullptr);
    EXPECT_GT(d->frequency, 0);
    EXPECT_EQ(d->channelCount, 2);
    EXPECT_TRUE(d->format == AL_FORMAT_STEREO_FLOAT32 || d->format == AL_FORMAT_STEREO16);
    EXPECT_EQ(Audio_GetOutputSampleRate(), d->frequency);
    alcClose();
    EXPECT_FALSE(alcIsOpen());
    EXPECT_EQ(Audio_GetOutputSampleRate(), 48000);
}

TEST_F(OpenAudio, WithoutAnOutputDeviceTheNullDeviceTakesOver) {
    ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    CaptureConsole capture;
    tagIConsole* saved = NormalConsole;
    NormalConsole = &capture;
    const bool opened = alcOpen(nullptr, nullptr);
    NormalConsole = saved;
    ASSERT_TRUE(opened);
    EXPECT_EQ(capture.text, "Could not initialize audio output device.  Falling back to use dummy output.\n");
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(alcGetOpenDevice()), nullptr);
    EXPECT_EQ(alcGetOpenDevice()->frequency, 48000);
    EXPECT_EQ(alcGetOpenDevice()->updateSize, 1600);
}

// Standard output and standard error of the process, written into a file
// while the object lives.
class CaptureOutput {
public:
    CaptureOutput() {
        path_ = (std::filesystem::temp_directory_path() / ("tw-audio-out-" + std::to_string(getpid()) + ".txt")).string();
        std::fflush(stdout);
        std::fflush(stderr);
        const int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        savedOut_ = dup(1);
        savedErr_ = dup(2);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    // Restores both streams and returns what was written.
    std::string Stop() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, 1);
        dup2(savedErr_, 2);
        close(savedOut_);
        close(savedErr_);
        std::ifstream in(path_);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(path_.c_str());
        return text;
    }

private:
    std::string path_;
    int savedOut_ = -1, savedErr_ = -1;
};

// ALSA with a configuration that has no default device fails on any machine,
// as it does on one without a sound card; alsa-lib's own error lines must not
// reach the terminal, only the fallback line.
TEST_F(OpenAudio, NoSoundCardFallsBackWithOnlyTheFallbackLine) {
    const std::string config =
        (std::filesystem::temp_directory_path() / ("tw-alsa-" + std::to_string(getpid()) + ".conf")).string();
    std::ofstream(config).close();
    ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
    ScopedEnv alsaConfig("ALSA_CONFIG_PATH", config.c_str());
    CaptureOutput output;
    const bool opened = alcOpen(nullptr, nullptr);
    const std::string text = output.Stop();
    std::remove(config.c_str());
    ASSERT_TRUE(opened);
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(alcGetOpenDevice()), nullptr);
    EXPECT_EQ(text, "Could not initialize audio output device.  Falling back to use dummy output.\n");
}

TEST_F(OpenAudio, TheDiskDriverWritesTheMixedTone) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tw-audio-disk-" + std::to_string(getpid()) + ".raw")).string();
    std::remove(path.c_str());
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", path.c_str());
    ScopedEnv delay("SDL_DISKAUDIODELAY", "0");
    // A second of 440 Hz at 80% in a 16-bit WAV, looped at gain 0.5.
    const std::vector<uint8_t> wav = Wav16(Sine16(440.0, 0.8, 48000, 48000), 1, 48000);
    ASSERT_TRUE(alcOpen(nullptr, nullptr));
    ALCdevice_struct* d = alcGetOpenDevice();
    ASSERT_NE(dynamic_cast<ALCdevice_sdl*>(d), nullptr);
    const int32_t b = Wav_CreateBuffer(wav.data(), wav.size());
    ASSERT_NE(b, 0);
    int32_t s = 0;
    alGenSources(1, &s);
    alSourcei(s, AL_BUFFER, b);
    alSourcei(s, AL_NO_PANNING, 1);
    alSourcei(s, AL_LOOPING, 1);
    alSourcef(s, AL_GAIN, 0.5f);
    alSourcePlay(s);
    const bool isFloat = d->format == AL_FORMAT_STEREO_FLOAT32;
    const int rate = d->frequency;
    const size_t frameBytes = isFloat ? 8 : 4;
    // The disk driver writes as fast as it can, silence first until the source
    // starts (late on a slow machine); the file goes whatever way the test ends.
    struct RemoveFile {
        std::string path;
        ~RemoveFile() { std::remove(path.c_str()); }
    } removeFile{path};
    const size_t sampleBytes = frameBytes / 2;
    const auto sampleAt = [&](const char* p) {
        if (isFloat) {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        int16_t v;
        std::memcpy(&v, p, 2);
        return v / 32768.0f;
    };
    // Scans only what was written since the last look for the first sound.
    size_t scanned = 0;
    std::optional<size_t> firstSound;  // byte offset of the frame it starts in
    const auto findSound = [&] {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(scanned));
        std::vector<char> chunk(64 * 1024);
        while (!firstSound && in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())).gcount() > 0) {
            const size_t got = static_cast<size_t>(in.gcount()) / frameBytes * frameBytes;
            for (size_t i = 0; i < got && !firstSound; i += sampleBytes)
                if (sampleAt(chunk.data() + i) != 0.0f) firstSound = scanned + i - i % frameBytes;
            scanned += got;
            if (got == 0) break;
            in.seekg(static_cast<std::streamoff>(scanned));
        }
        return firstSound.has_value();
    };
    const size_t oneSecond = static_cast<size_t>(rate) * frameBytes;
    EXPECT_TRUE(WaitFor([&] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        return !ec && findSound() && size >= *firstSound + 2 * oneSecond;
    }));
    alcClose();
    ASSERT_TRUE(firstSound.has_value()) << "the device wrote only silence";
    // One second of the tone, read from where the sound starts.
    std::vector<char> bytes(oneSecond);
    {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(*firstSound));
        ASSERT_TRUE(in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())));
    }
    std::vector<float> samples;
    for (size_t i = 0; i < bytes.size(); i += sampleBytes) samples.push_back(sampleAt(bytes.data() + i));
    const std::vector<float> tone(samples.begin() + 2 * 4800, samples.end());
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(ZeroCrossingFrequency(tone, 2, channel, rate), 440.0 * 48000.0 / 48000.0, 1.0);
        EXPECT_NEAR(Rms(tone, 2, channel), 0.5 * 0.8 / std::sqrt(2.0), 0.005);
    }
}

}  // namespace

}  // namespace AudioDevice_test
