// Sync groups on the offline device: the track limit and the refusals, a
// track that cannot be opened ending its group at the next tick (stepped on
// the main thread, and on the group's own thread), and with tones encoded
// by oggenc (skipped when it is missing): tracks mixed sample-aligned into
// the one source, looping tracks wrapping each at its own length, pause,
// resume, stop and start again from the beginning, the end of a group.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audio/Audio_BufferSound.h"
#include "audio/Audio_System.h"
#include "audio/SoundSupport.h"
#include "audio/al/OggSyncGroup.h"
#include "platform/Files.h"
#include "script/Debug_Overlay.h"
#include "support/WaitFor.h"

namespace SyncGroups_test {

using namespace sound_test;

namespace {

namespace fs = std::filesystem;

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SyncGroups : public SoundSystem {
protected:
    void SetUp() override {
        SoundSystem::SetUp();
        COggAudio::Get().SetPolling(true);
    }
    // Sounds 0..n-1: Ogg in memory (flags 102) over bytes that are no Ogg
    // stream, and one plain sound after them.
    void BrokenOggSounds(int n) {
        std::vector<SoundEntry> sounds;
        for (int i = 0; i < n; ++i) sounds.push_back({.name = "ogg" + std::to_string(i), .flags = 102, .audio = 0});
        sounds.push_back({.name = "plain", .audio = 1});
        file.Build(sounds, {std::vector<uint8_t>(64, 0x55), MonoWav(100, [](int) { return 0; })});
        ASSERT_TRUE(file.Load());
    }
    COggSyncGroup* Group(int32_t g) { return COggAudio::Get().SyncGroup(g); }
};

TEST_F(SyncGroups, TheThirtyThirdTrackIsRefusedAndOnlyOggSoundsJoin) {
    BrokenOggSounds(1);
    Start();
    ASSERT_EQ(COggAudio::Get().SyncGroupCapacity(), 32);
    const int32_t g = Audio_CreateSyncGroup(false);
    ASSERT_EQ(g, 0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(Audio_PlayInSyncGroup(g, 0), i);
    console.text.clear();
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 0), -1);
    EXPECT_NE(console.text.find("Warning: Audio sync groups cannot contain more than 32 tracks.\n"), std::string::npos);
    EXPECT_EQ(Group(g)->trackCount, 32);
    struct Case {
        int32_t group, sound, result;
        const char* console;
    } cases[] = {
        {g, 1, -1, "Error: cannot play uncompressed sounds in a sync group\n"},
        {g, 77, -1, "Error: no sound exists for soundid 77\n"},
        {5, 0, 0, ""},  // a group that does not exist adds nothing
    };
    for (const Case& c : cases) {
        console.text.clear();
        EXPECT_EQ(Audio_PlayInSyncGroup(c.group, c.sound), c.result) << c.sound;
        EXPECT_NE(console.text.find(c.console), std::string::npos) << console.text;
    }
    // Queries of a group that does not exist.
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(5));
    EXPECT_FALSE(Audio_SyncGroupIsPaused(-1));
    EXPECT_EQ(Audio_SyncGroupGetTrackPos(5), -1.0);
    EXPECT_EQ(Audio_SyncGroupGetTrackPos(g), -1.0);  // rate unknown before it starts
}

TEST_F(SyncGroups, ATrackThatCannotBeOpenedEndsTheGroupAtTheNextTick) {
    BrokenOggSounds(1);
    Start();
    const int32_t g = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, 0), 0);
    Audio_StartSyncGroup(g);
    console.text.clear();
    Period();
    EXPECT_NE(console.text.find("Error (thread index 0): failed to open stream file!"), std::string::npos) << console.text;
    EXPECT_EQ(Group(g), nullptr);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
    // The slot is free for the next group.
    EXPECT_EQ(Audio_CreateSyncGroup(false), g);
}

TEST_F(SyncGroups, OnItsOwnThreadAFailedGroupStopsItsThreadAndTheTickDestroysIt) {
    BrokenOggSounds(1);
    COggAudio::Get().SetPolling(false);
    Start();
    const int32_t g = Audio_CreateSyncGroup(false);
    COggSyncGroup* group = Group(g);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(group->threadStarted);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, 0), 0);
    Audio_StartSyncGroup(g);
    ASSERT_TRUE(WaitFor([&] { return !group->running.load(); }));
    console.text.clear();
    Audio_Tick();
    EXPECT_NE(console.text.find("failed to open stream file!"), std::string::npos) << console.text;
    EXPECT_EQ(Group(g), nullptr);
}

class OggSyncGroups : public SyncGroups {
protected:
    void SetUp() override {
        SyncGroups::SetUp();
        if (!HaveTool("oggenc")) GTEST_SKIP() << "oggenc (vorbis-tools) is not installed";
        folder = fs::temp_directory_path() / ("tw_sync_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override {
        SyncGroups::TearDown();
        if (!folder.empty()) fs::remove_all(folder);
    }
    // A mono 48 kHz tone of `seconds`, encoded: the Ogg bytes.
    std::vector<uint8_t> Encode(const std::string& name, double seconds, double hz) {
        const int frames = static_cast<int>(seconds * 48000);
        std::vector<int16_t> s;
        for (int i = 0; i < frames; ++i) s.push_back(static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * i / 48000.0)));
        const std::vector<uint8_t> wav = audio_test::Wav16(s, 1, 48000);
        const fs::path in = folder / (name + ".wav"), out = folder / (name + ".ogg");
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        const std::string cmd = "oggenc -Q -q 6 -o '" + out.string() + "' '" + in.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return ReadFile(out);
    }
    std::vector<float> Left(int periods) {
        std::vector<float> left;
        for (int i = 0; i < periods; ++i) {
            const std::vector<float> out = Period();
            for (size_t f = 0; f < out.size(); f += 2) left.push_back(out[f]);
        }
        return left;
    }
    fs::path folder;
};

TEST_F(OggSyncGroups, TwoTracksOfOneSoundAddUpSampleForSample) {
    file.Build({{.name = "tone", .flags = 102, .audio = 0}}, {Encode("tone", 0.3, 440)});
    ASSERT_TRUE(file.Load());
    Start();
    auto render = [&](int tracks) {
        const int32_t g = Audio_CreateSyncGroup(false);
        for (int i = 0; i < tracks; ++i) EXPECT_EQ(Audio_PlayInSyncGroup(g, 0), i);
        Audio_StartSyncGroup(g);
        std::vector<float> left = Left(16);
        Audio_DestroySyncGroup(g);
        Left(1);
        return left;
    };
    const std::vector<float> one = render(1);
    const std::vector<float> two = render(2);
    ASSERT_EQ(one.size(), two.size());
    size_t sounding = 0;
    for (size_t i = 0; i < one.size(); ++i) {
        if (one[i] != 0.0f) ++sounding;
        ASSERT_FLOAT_EQ(two[i], 2.0f * one[i]) << "frame " << i;
    }
    // 0.3 s of tone reached the output.
    EXPECT_GT(sounding, 14000u);
}

TEST_F(OggSyncGroups, LoopingTracksWrapEachAtItsOwnLength) {
    file.Build({{.name = "short", .flags = 102, .audio = 0}, {.name = "long", .flags = 102, .audio = 1}},
               {Encode("short", 0.25, 440), Encode("long", 0.4, 660)});
    ASSERT_TRUE(file.Load());
    Start();
    const int32_t g = Audio_CreateSyncGroup(true);
    Audio_PlayInSyncGroup(g, 0);
    Audio_PlayInSyncGroup(g, 1);
    Audio_StartSyncGroup(g);
    const std::vector<float> left = Left(45);  // 1.5 s
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
    COggSyncGroup* group = Group(g);
    ASSERT_NE(group, nullptr);
    // Each fill adds one block of 8192 mono frames to every track.
    int64_t largest = 0;
    for (int i = 0; i < 2; ++i) {
        const SSyncTrack* t = group->tracks[static_cast<size_t>(i)];
        EXPECT_EQ(t->trackTotal, i == 0 ? 12000 : 19200);
        const int64_t fills = t->channel.buffersPlayed + 1;
        EXPECT_EQ(t->position, fills * 8192 % t->trackTotal) << i;
        largest = std::max(largest, t->position);
    }
    EXPECT_EQ(group->position, largest);
    // The output never fell silent: both tracks keep looping.
    size_t last = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i] != 0.0f) last = i;
    EXPECT_GT(last, left.size() - 100);
    EXPECT_EQ(group->underruns, 0);
}

TEST_F(OggSyncGroups, PauseResumeStopAndStartAgainFromTheBeginning) {
    file.Build({{.name = "tone", .flags = 102, .audio = 0}}, {Encode("tone", 1.0, 440)});
    ASSERT_TRUE(file.Load());
    Start();
    const int32_t g = Audio_CreateSyncGroup(false);
    Audio_PlayInSyncGroup(g, 0);
    Audio_StartSyncGroup(g);
    Left(10);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
    EXPECT_FALSE(Audio_SyncGroupIsPaused(g));
    const double at = Audio_SyncGroupGetTrackPos(g);
    // The device has played 10 periods less the start: about a third of a second.
    EXPECT_GT(at, 0.25);
    EXPECT_LE(at, 10 * 1600 / 48000.0);
    Audio_PauseSyncGroup(g);
    Left(1);
    EXPECT_TRUE(Audio_SyncGroupIsPaused(g));
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
    const double paused = Audio_SyncGroupGetTrackPos(g);
    const std::vector<float> quiet = Left(5);
    for (float f : quiet) ASSERT_EQ(f, 0.0f);
    EXPECT_DOUBLE_EQ(Audio_SyncGroupGetTrackPos(g), paused);
    Audio_ResumeSyncGroup(g);
    Left(3);
    EXPECT_FALSE(Audio_SyncGroupIsPaused(g));
    EXPECT_GT(Audio_SyncGroupGetTrackPos(g), paused);
    Audio_StopSyncGroup(g);
    Left(1);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
    Audio_StartSyncGroup(g);
    Left(2);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(g));
    EXPECT_LT(Audio_SyncGroupGetTrackPos(g), 2 * 1600 / 48000.0 + 1e-9);
    // A group that is not looping ends once its track and queue have run out.
    Left(40);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
    EXPECT_NE(Group(g), nullptr);
}

TEST_F(OggSyncGroups, OnItsOwnThreadAGroupPlaysPausesAndStopsOnCommand) {
    file.Build({{.name = "a", .flags = 102, .audio = 0}, {.name = "b", .flags = 102, .audio = 1}},
               {Encode("a", 0.5, 440), Encode("b", 0.3, 660)});
    ASSERT_TRUE(file.Load());
    COggAudio::Get().SetPolling(false);
    Start();
    const int32_t g = Audio_CreateSyncGroup(true);
    ASSERT_TRUE(Group(g)->threadStarted);
    Audio_PlayInSyncGroup(g, 0);
    Audio_PlayInSyncGroup(g, 1);
    Audio_StartSyncGroup(g);
    ASSERT_TRUE(WaitFor([&] { return Audio_SyncGroupIsPlaying(g); }));
    // The device takes periods while the thread refills the blocks.
    size_t sounding = 0;
    ASSERT_TRUE(WaitFor([&] {
        for (float f : Left(1)) sounding += f != 0.0f ? 1 : 0;
        return sounding > 8000;
    }));
    EXPECT_GT(Audio_SyncGroupGetTrackPos(g), 0.0);
    Audio_PauseSyncGroup(g);
    ASSERT_TRUE(WaitFor([&] { return Audio_SyncGroupIsPaused(g); }));
    Audio_ResumeSyncGroup(g);
    ASSERT_TRUE(WaitFor([&] { return !Audio_SyncGroupIsPaused(g); }));
    Audio_StopSyncGroup(g);
    ASSERT_TRUE(WaitFor([&] { return !Audio_SyncGroupIsPlaying(g); }));
    Audio_DestroySyncGroup(g);
    EXPECT_EQ(Group(g), nullptr);
}

// The overlay's sync-group display read on the main thread while the
// group's own thread decodes and queues: what the thread shares is taken
// under its lock (ThreadSanitizer watches). The overlay's helpers are
// replaced by a recorder of the texts drawn.
std::vector<std::string>& Drawn() {
    static std::vector<std::string> texts;
    return texts;
}
int RecordText(float, float, uint32_t, uint32_t, const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    Drawn().emplace_back(text);
    return 0;
}
void NoRect(float, float, float, float, uint32_t) {}
float LineHeight() { return 15.0f; }

TEST_F(OggSyncGroups, OnItsOwnThreadTheSyncDisplayShowsTheGroup) {
    file.Build({{.name = "a", .flags = 102, .audio = 0}}, {Encode("a", 0.5, 440)});
    ASSERT_TRUE(file.Load());
    COggAudio::Get().SetPolling(false);
    Start();
    const DebugOverlayDrawing saved = g_debugOverlayDrawing;
    g_debugOverlayDrawing = {NoRect, RecordText, [](const char*, int n) { return 10 * n; }, LineHeight};
    const int32_t g = Audio_CreateSyncGroup(true);
    ASSERT_TRUE(Group(g)->threadStarted);
    Audio_PlayInSyncGroup(g, 0);
    Audio_SyncGroupDebug(g);
    Audio_StartSyncGroup(g);
    bool sawLine = false;
    ASSERT_TRUE(WaitFor([&] {
        Left(1);
        Drawn().clear();
        Audio_DrawDebug();
        if (Drawn().size() != 3) return false;
        EXPECT_EQ(Drawn()[0], "Audio Sync Count 1 Debug 0, 1 channels, 0 fails");
        sawLine = Drawn()[2].rfind("Channel 0 : a.wav : 24000 bytes 1 channels 48000 hz synclen 24000 (", 0) == 0;
        return Drawn()[1] == "2 buffers queued" && sawLine;
    })) << (Drawn().empty() ? "" : Drawn().back());
    Audio_DestroySyncGroup(g);
    g_debugOverlayDrawing = saved;
    Audio_SyncGroupDebug(-1);
}

}  // namespace

}  // namespace SyncGroups_test
