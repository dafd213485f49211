// Ogg/Vorbis sounds: tones written here are encoded with oggenc (skipped
// when it is missing) and played from memory, decoded whole, and streamed
// from a file beside the game: the stream length against soxi, the memory
// callbacks, a loop end inside a buffer continuing the tone without a gap or
// click on the rendered samples (main-thread polling, so every step is
// driven by the test), and several streams on the four streaming threads
// ending with their events and a clean shutdown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audio/Audio_Controls.h"
#include "audio/SoundSupport.h"
#include "platform/Files.h"

namespace OggStreaming_test {

using namespace sound_test;

namespace {

namespace fs = std::filesystem;

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    pclose(p);
    return out;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class OggSounds : public SoundSystem {
protected:
    void SetUp() override {
        SoundSystem::SetUp();
        if (!HaveTool("oggenc")) GTEST_SKIP() << "oggenc (vorbis-tools) is not installed";
        folder = fs::temp_directory_path() / ("tw_ogg_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        File_SetGameFolder((folder.string() + "/").c_str());
    }
    void TearDown() override {
        SoundSystem::TearDown();
        File_SetGameFolder(nullptr);
        if (!folder.empty()) fs::remove_all(folder);
    }
    // A mono 480 Hz tone of `seconds`, encoded; the Ogg file's path.
    fs::path Encode(const std::string& name, double seconds, int channels = 1) {
        const int frames = static_cast<int>(seconds * 48000);
        std::vector<int16_t> s;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                s.push_back(static_cast<int16_t>(12000 * std::sin(2 * M_PI * 480.0 * i / 48000.0)));
        const std::vector<uint8_t> wav = audio_test::Wav16(s, static_cast<uint16_t>(channels), 48000);
        const fs::path in = folder / (name + ".wav"), out = folder / (name + ".ogg");
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        const std::string cmd = "oggenc -Q -q 6 -o '" + out.string() + "' '" + in.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return out;
    }

    fs::path folder;
};

TEST_F(OggSounds, TheStreamLengthIsWhatSoxiCountsAndDecodedSoundsHaveIt) {
    const fs::path ogg = Encode("tone", 1.5, 2);
    const std::vector<uint8_t> bytes = ReadFile(ogg);
    file.Build({{.name = "mem", .flags = 102}, {.name = "whole", .flags = 103, .audio = 0},
                {.name = "disk", .flags = 100, .file = "tone.ogg"}},
               {bytes});
    ASSERT_TRUE(file.Load());
    Start();
    Ogg_FetchInfo(Audio_GetSound(0));
    const cAudio_Sound* s = Audio_GetSound(0);
    EXPECT_EQ(s->sampleRate, 48000);
    EXPECT_EQ(s->channels, 2);
    if (HaveTool("soxi")) {
        const int64_t soxi = std::atoll(RunCommand("soxi -s '" + ogg.string() + "'").c_str());
        EXPECT_EQ(s->lengthSamples, soxi);
    }
    EXPECT_EQ(s->lengthSamples, 72000);
    EXPECT_NEAR(Audio_SoundLength(2), 1.5f, 1e-4);
    // Decoded whole when the data loads: an AL buffer of the full length.
    const cAudio_Sound* whole = Audio_GetSound(1);
    ASSERT_GT(whole->alBuffer, 0);
    EXPECT_NEAR(Audio_SoundLength(1), 1.5f, 1e-4);
    EXPECT_NE(console.text.find("Decoding ogg whole.wav ...\n"), std::string::npos);
}

TEST_F(OggSounds, TheMemoryCallbacksClampSeeksAndReads) {
    cAudio_Sound sound;
    const uint8_t data[20] = {};
    sound.compressedData = data;
    sound.compressedSize = sizeof data;
    SOggChannel c;
    c.sound = &sound;
    EXPECT_EQ(OggMem_Seek(&c, 30, SEEK_SET), -1);
    EXPECT_EQ(OggMem_Tell(&c), 20);
    EXPECT_EQ(OggMem_Seek(&c, -5, SEEK_END), 0);
    uint8_t out[16];
    EXPECT_EQ(OggMem_Read(out, 1, 16, &c), 5u);
    EXPECT_EQ(OggMem_Seek(&c, 0, 7), -1);
    EXPECT_EQ(OggMem_Seek(&c, -100, SEEK_CUR), -1);
    EXPECT_EQ(OggMem_Tell(&c), 20);
    // Broken data: the decoder's error, no crash, no buffer.
    const std::vector<uint8_t> junk(300, 0x4F);
    file.Build({{.name = "junk", .flags = 103}}, {junk});
    ASSERT_TRUE(file.Load());
    Start();
    EXPECT_LE(Audio_GetSound(0)->alBuffer, 0);
    EXPECT_NE(console.text.find("opening ogg stream for junk.wav"), std::string::npos);
    EXPECT_EQ(Audio_PlaySound(AudioPlayParams::Plain(0, 1, false)), -1);
}

TEST_F(OggSounds, ALoopEndInsideABufferContinuesTheToneWithoutAGapOrClick) {
    const fs::path ogg = Encode("loop", 2.0);
    file.Build({{.name = "music", .flags = 102}}, {ReadFile(ogg)});
    ASSERT_TRUE(file.Load());
    COggAudio::Get().SetPolling(true);
    Start();
    // Whole periods of the tone (100 frames), the end inside the fifth buffer.
    Audio_SoundSetLoopEnd(0, 0.75);    // frame 36000
    Audio_SoundSetLoopStart(0, 0.25);  // frame 12000
    const int32_t id = Audio_PlaySound(AudioPlayParams::Plain(0, 1, true));
    ASSERT_GT(id, 0);
    CNoise* v = Audio_VoiceTable()[0];
    SOggChannel* c = COggAudio::Get().FindChannel(v->slot, -1);
    ASSERT_NE(c, nullptr);
    std::vector<float> left;
    bool wrappedInsideABuffer = false;
    for (int i = 0; i < 120; ++i) {  // 4 s: the loop runs several times
        const std::vector<float> out = Period();
        for (size_t f = 0; f < out.size(); f += 2) left.push_back(out[f]);
        for (const std::vector<OggMark>& m : c->markers)
            if (m.size() == 2 && m[1].offset > 0 && m[1].position == 12000) wrappedInsideABuffer = true;
    }
    EXPECT_TRUE(wrappedInsideABuffer);
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_TRUE(Ended().empty());
    size_t start = 0;
    while (start < left.size() && std::fabs(left[start]) < 1e-4f) ++start;
    ASSERT_LT(start, 48000u);
    // From a tenth of a second in: no window of 5 ms is silent, and no step
    // between neighbouring samples is larger than the tone's own slope allows.
    double peak = 0.0;
    for (size_t n = start + 4800; n < left.size(); ++n) peak = std::max(peak, static_cast<double>(std::fabs(left[n])));
    ASSERT_GT(peak, 0.05);
    const double slope = peak * 2 * M_PI * 480.0 / 48000.0;
    for (size_t n = start + 4800; n + 1 < left.size(); ++n)
        ASSERT_LT(std::fabs(left[n + 1] - left[n]), 1.6 * slope) << "frame " << n - start;
    for (size_t n = start + 4800; n + 240 < left.size(); n += 240) {
        double sum = 0.0;
        for (size_t k = n; k < n + 240; ++k) sum += left[k] * left[k];
        ASSERT_GT(std::sqrt(sum / 240), peak * 0.3) << "window at " << n - start;
    }
    // The track position stays inside the loop.
    const float pos = Audio_SoundGetTrackPosition(id);
    EXPECT_GE(pos, 0.25f);
    EXPECT_LE(pos, 0.76f);
}

// A seek on a playing stream reads back at once, and the stream then plays
// on from it: after the channel takes the seek, the position moves with the
// mix from the sought place (not from where the old buffers had got to).
TEST_F(OggSounds, ASeekReadsBackAtOnceAndTheStreamPlaysOnFromIt) {
    constexpr float kPeriodSeconds = kPeriod / 48000.0f;
    const fs::path ogg = Encode("seek", 3.0);
    file.Build({{.name = "music", .flags = 102}}, {ReadFile(ogg)});
    ASSERT_TRUE(file.Load());
    COggAudio::Get().SetPolling(true);
    Start();
    const int32_t id = Audio_PlaySound(AudioPlayParams::Plain(0, 1, false));
    ASSERT_GT(id, 0);
    for (int i = 0; i < 20; ++i) Period();  // well into the first buffers
    const float before = Audio_SoundGetTrackPosition(id);
    ASSERT_GT(before, 0.1f);
    for (const float to : {2.0f, 0.5f, 1.25f}) {
        Audio_SoundSetTrackPosition(id, to);
        EXPECT_FLOAT_EQ(Audio_SoundGetTrackPosition(id), to);
        Period();  // the tick takes the seek, part of the period is mixed after it
        const float after1 = Audio_SoundGetTrackPosition(id);
        EXPECT_GE(after1, to) << to;
        EXPECT_LE(after1, to + kPeriodSeconds + 1e-4f) << to;
        // The restarted source waits out the mixer's start delay (up to a
        // period), then moves a period a period.
        for (int i = 0; i < 10; ++i) Period();
        const float after10 = Audio_SoundGetTrackPosition(id);
        EXPECT_GE(after10, after1 + 9 * kPeriodSeconds - 1e-3f) << to;
        EXPECT_LE(after10, after1 + 10 * kPeriodSeconds + 1e-3f) << to;
    }
}

TEST_F(OggSounds, StreamsOnTheStreamingThreadsEndWithTheirEventsAndShutDownClean) {
    Encode("a", 0.4);
    file.Build({{.name = "stream", .flags = 100, .file = "a.ogg"}}, {});
    ASSERT_TRUE(file.Load());
    Start();
    std::vector<int32_t> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(Audio_PlaySound(AudioPlayParams::Plain(0, 1, false)));
    for (int32_t id : ids) ASSERT_GT(id, 0);
    EXPECT_TRUE(COggAudio::Get().AnyThreadRunning());
    // The threads run on the real clock: give them time between periods.
    for (int i = 0; i < 400 && Ended().size() < ids.size(); ++i) {
        Period(800);
        Thread_Sleep(2);
    }
    ASSERT_EQ(Ended().size(), ids.size());
    for (const EndOfPlaybackEntry& e : Ended()) EXPECT_EQ(e.soundId, 0);
    for (int i = 0; i < 100 && Audio_IsPlaying(0); ++i) {
        Period(800);
        Thread_Sleep(2);
    }
    EXPECT_FALSE(Audio_IsPlaying(0));
    // A stream stopped while it plays, then shutdown: no thread is left.
    const int32_t again = Audio_PlaySound(AudioPlayParams::Plain(0, 1, true));
    Period(800);
    Audio_StopSound(again);
    Audio_Quit();
    EXPECT_FALSE(COggAudio::Get().AnyThreadRunning());
}

TEST_F(OggSounds, AMissingStreamFileIsReportedAndPlaysNothing) {
    file.Build({{.name = "gone", .flags = 100, .file = "nothere.ogg"}}, {});
    ASSERT_TRUE(file.Load());
    Start();
    EXPECT_EQ(Audio_PlaySound(AudioPlayParams::Plain(0, 1, false)), -1);
    EXPECT_NE(console.text.find("COggAudio::PlaySound- could not find audio file for sound nothere.ogg\n"),
              std::string::npos);
}

}  // namespace

}  // namespace OggStreaming_test
