// The debug overlay's audio panels, read back from the window as it is
// presented while sounds and a sync group play on the offline device: the
// "Audio Debug!" sources display (flag 0x10) and the sync-group display
// (flag 0x20), each compared pixel for pixel with the texts and boxes drawn
// by the test at the places, in the colours and with the values the display
// is defined to show. The sync group's track is a tone encoded by oggenc
// (skipped when it is missing).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/Audio_BufferSound.h"
#include "audio/Audio_Controls.h"
#include "audio/SoundSupport.h"
#include "audio/al/OggSyncGroup.h"
#include "graphics/Debug_OverlayDraw.h"
#include "graphics/device/Present.h"
#include "graphics/textures/ImageDecode.h"
#include "script/Debug_Overlay.h"
#include "support/GpuFixture.h"

namespace AudioDebugPanels_test {

using namespace sound_test;
using gpu_test::Rgba;

namespace {

namespace fs = std::filesystem;

constexpr int kW = 800, kH = 260;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

bool HaveOggenc() { return std::system("command -v oggenc >/dev/null 2>&1") == 0; }

// The window and device of this program, large enough for the panels
// (they start at y 100).
gpu_test::Device& PanelDevice() {
    static gpu_test::Device device = gpu_test::MakeWindowDevice(kW, kH, 0);
    return device;
}

class AudioPanels : public SoundSystem {
protected:
    void SetUp() override {
        SoundSystem::SetUp();
        savedFlags = DebugOverlay_Flags;
        const gpu_test::Device& d = PanelDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        if (!HaveOggenc()) GTEST_SKIP() << "oggenc (vorbis-tools) is not installed";
        if (GR_GetFramePacing().frameOpen) End_Frame(false);
        Window_SetDefaultSize(kW, kH);
        BuiltinImage_UseDefaultTable();
        DebugOverlay_Reset();
        COggAudio::Get().SetPolling(true);
        folder = fs::temp_directory_path() / ("tw_panels_" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        DebugOverlay_Flags = savedFlags;
        COggAudio::Get().SetDebugGroup(-1);
        if (GR_GetFramePacing().frameOpen) End_Frame(false);
        SoundSystem::TearDown();
        if (!folder.empty()) fs::remove_all(folder);
    }
    // A mono 48 kHz tone of `seconds`, encoded by oggenc.
    std::vector<uint8_t> Encode(double seconds) {
        const int frames = static_cast<int>(seconds * 48000);
        std::vector<int16_t> s;
        for (int i = 0; i < frames; ++i) s.push_back(static_cast<int16_t>(6000 * std::sin(2 * M_PI * 330 * i / 48000.0)));
        const std::vector<uint8_t> wav = audio_test::Wav16(s, 1, 48000);
        const fs::path in = folder / "song.wav", out = folder / "song.ogg";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                 static_cast<std::streamsize>(wav.size()));
        EXPECT_EQ(std::system(("oggenc -Q -q 4 -o '" + out.string() + "' '" + in.string() + "'").c_str()), 0);
        std::ifstream read(out, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
    }
    // One scene over black; what the window presents. `draw` runs before the
    // scene ends (the overlay draws at its end).
    std::vector<Rgba> Frame(const std::function<void()>& draw) {
        EXPECT_TRUE(Start_Frame());
        gpu_test::PlainPixelStates();
        GR_D3D_SetViewport(0, 0, kW, kH);
        GR_Clear(0xFF000000, 1.0f, GR_CLEAR_COLOUR);
        VertexBuilder_Flush();
        if (draw) {
            DebugOverlay_BeginDraw();
            draw();
            DebugOverlay_EndDraw();
        }
        GR_D3D_EndScene();
        GR_D3D_BlitToBackBuffer();
        std::vector<Rgba> shown = gpu_test::ReadTarget(nullptr, 0, 0, kW, kH);
        EXPECT_TRUE(End_Frame(true));
        return shown;
    }
    // The overlay with the flags against the expected drawing (flags off).
    void ExpectPanels(int32_t flags, const std::function<void()>& expected) {
        DebugOverlay_Flags = flags;
        const std::vector<Rgba> shown = Frame(nullptr);
        DebugOverlay_Flags = 0;
        const std::vector<Rgba> want = Frame(expected);
        ASSERT_EQ(shown.size(), static_cast<size_t>(kW * kH));
        ASSERT_EQ(want.size(), shown.size());
        int lit = 0, differ = 0, firstX = -1, firstY = -1;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (want[i].r != 0 || want[i].g != 0 || want[i].b != 0) ++lit;
            if (!(shown[i] == want[i]) && differ++ == 0) {
                firstX = static_cast<int>(i % kW);
                firstY = static_cast<int>(i / kW);
            }
        }
        EXPECT_GT(lit, 0) << "the expected drawing is empty";
        EXPECT_EQ(differ, 0) << "first at (" << firstX << ", " << firstY << ")";
    }

    int32_t savedFlags = 0;
    fs::path folder;
};

// Text as the overlay's outlined text draws it.
void Text(float x, float y, uint32_t outline, uint32_t colour, const std::string& s) {
    DebugOverlay_DrawTextOutlined(x, y, outline, colour, "%s", s.c_str());
}
std::string Format(const char* format, long long a) {
    char b[64];
    std::snprintf(b, sizeof b, format, a);
    return b;
}

// One row of the sources display as the test expects it.
struct SourceRow {
    const ALsource* source;
    uint32_t colour;
    int buffer;        // the buffer id shown (-1 unattached)
    std::string name;  // "none" unattached
};

void ExpectedSources(const std::vector<SourceRow>& rows) {
    const float L = DebugOverlay_LineHeight();
    const float w3 = static_cast<float>(DebugOverlay_TextWidth("MMM", 3));
    const float w5 = static_cast<float>(DebugOverlay_TextWidth("MMMMM", 5));
    const float w8 = static_cast<float>(DebugOverlay_TextWidth("MMMMMMMM", 8));
    constexpr uint32_t kOutline = 0x0FF00000u;
    Text(10, 100, kOutline, kWhite, "Audio Debug!");
    Text(10, 100 + L, kOutline, kWhite, "Active Sources");
    float y = 100 + 2 * L;
    for (const SourceRow& r : rows) {
        const ALsource* s = r.source;
        Text(10, y, kOutline, r.colour, std::to_string(s->id));
        Text(10 + w3, y, kOutline, r.colour, std::to_string(r.buffer));
        Text(10 + 2 * w3, y, kOutline, r.colour, std::to_string(s->buffersProcessed));
        Text(10 + 3 * w3, y, kOutline, r.colour, std::to_string(s->buffersQueued));
        Text(10 + 4 * w3, y, kOutline, r.colour, std::to_string(static_cast<int>(s->mixedGain * 65536.0f)));
        char name[32];
        std::snprintf(name, sizeof name, "%-10s", r.name.c_str());
        Text(10 + 4 * w3 + w5, y, kOutline, r.colour, name);
        Text(10 + 4 * w3 + w5 + 2 * w8, y, kOutline, r.colour, Format("%08llx", s->offset));
        float x = 10 + 4 * w3 + w5 + 3 * w8;
        for (const ALbuffer* b = s->queueHead; b != nullptr; b = b->queueNext, x += 105) {
            DebugOverlay_FillRect(x, y, 100, L, r.colour);
            Text(x + 40, y, 0, 0xFFFF0000u, std::to_string(b->id));
            if (b == s->currentBuffer)
                DebugOverlay_FillRect(x + static_cast<float>(s->offset * 100.0 / b->loopEnd), y, 1, L, 0xFFFF0000u);
        }
        y += L;
    }
}

TEST_F(AudioPanels, TheSourcesAndTheSyncGroupWhileTheyPlay) {
    std::vector<SoundEntry> sounds = {{.name = "tone"}, {.name = "buzz"}, {.name = "song", .flags = 102}};
    file.Build(sounds, {MonoWav(48000, [](int i) { return (i % 100) * 200 - 10000; }),
                        MonoWav(48000, [](int i) { return (i % 40) * 300 - 6000; }), Encode(0.5)});
    ASSERT_TRUE(file.Load());
    Start();
    const int32_t tone = Audio_PlaySound(AudioPlayParams::Plain(0, 1, true));
    const int32_t buzz = Audio_PlaySound(AudioPlayParams::Plain(1, 1, true));
    ASSERT_GT(tone, 0);
    ASSERT_GT(buzz, 0);
    const int32_t g = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, 2), 0);
    Audio_StartSyncGroup(g);
    for (int i = 0; i < 4; ++i) Period();
    Audio_PauseSound(buzz);
    Period();
    COggSyncGroup* group = COggAudio::Get().SyncGroup(g);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(Audio_SyncGroupIsPlaying(g));

    // What the sources display shows: the two voices' sources (the paused
    // one in its colour) and the group's own source with its two queued
    // blocks, in the context's order; nothing else plays.
    const CNoise* toneVoice = Audio_FindVoice(tone);
    const CNoise* buzzVoice = Audio_FindVoice(buzz);
    ASSERT_NE(toneVoice, nullptr);
    ASSERT_NE(buzzVoice, nullptr);
    std::vector<SourceRow> rows;
    for (const ALsource* s : alcGetCurrentContext()->sources) {
        if (s->id == toneVoice->Source()) {
            ASSERT_EQ(s->state, AL_PLAYING);
            EXPECT_GT(s->offset, 0u);
            rows.push_back({s, 0xFFFFFFFFu, Audio_GetSound(0)->alBuffer, "tone.wav"});
        } else if (s->id == buzzVoice->Source()) {
            ASSERT_EQ(s->state, AL_PAUSED);
            rows.push_back({s, 0xFF00FFFFu, Audio_GetSound(1)->alBuffer, "buzz.wav"});
        } else if (s->id == group->source) {
            ASSERT_EQ(s->state, AL_PLAYING);
            EXPECT_EQ(s->buffersQueued, 2);
            rows.push_back({s, 0xFFFFFFFFu, -1, "none"});
        } else {
            ASSERT_EQ(s->state, AL_INITIAL) << s->id;  // no row
        }
    }
    ASSERT_EQ(rows.size(), 3u);
    ExpectPanels(DEBUG_OVERLAY_AUDIO, [&] { ExpectedSources(rows); });

    // The sync-group display of the debug group.
    Audio_SyncGroupDebug(g);
    EXPECT_EQ(DebugOverlay_Flags & (DEBUG_OVERLAY_AUDIO | DEBUG_OVERLAY_AUDIO_SYNC), DEBUG_OVERLAY_AUDIO_SYNC);
    int32_t queued = 0, offset = 0;
    alGetSourcei(group->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(group->source, AL_SAMPLE_OFFSET, &offset);
    EXPECT_EQ(queued, 2);
    const cAudio_Sound* song = Audio_GetSound(2);
    const float L = DebugOverlay_LineHeight();
    auto sync = [&] {
        Text(10, 100, 0xFF000000u, kWhite, "Audio Sync Count 1 Debug 0, 1 channels, 0 fails");
        const float y = 100 + 2 * L;
        DebugOverlay_FillRect(10, y, 100, L, kWhite);
        DebugOverlay_FillRect(10 + static_cast<float>(offset * 200.0 / 16384), y, 1, L, 0xFF0000FFu);
        DebugOverlay_FillRect(115, y, 100, L, kWhite);
        Text(10, y, 0xFF000000u, kWhite, "2 buffers queued");
        char line[256];
        // The tone is 0.5 s: 24000 samples; the track total is the same.
        std::snprintf(line, sizeof line, "Channel 0 : song.wav : 24000 bytes 1 channels 48000 hz synclen 24000 (%lld)",
                      static_cast<long long>(group->position));
        Text(10, y + 2 * L, 0xFF000000u, 0xFF00FF00u, line);
    };
    ExpectPanels(DEBUG_OVERLAY_AUDIO_SYNC, sync);
    // The display fetched the stream's information it did not have yet.
    EXPECT_EQ(song->lengthSamples, 24000);
    EXPECT_EQ(song->sampleRate, 48000);
    // Both panels, the sources first.
    ExpectPanels(DEBUG_OVERLAY_AUDIO | DEBUG_OVERLAY_AUDIO_SYNC, [&] {
        ExpectedSources(rows);
        sync();
    });

    // A debug group that names no group shows only the count; -1 shows nothing.
    COggAudio::Get().SetDebugGroup(5);
    ExpectPanels(DEBUG_OVERLAY_AUDIO_SYNC, [] { Text(10, 100, 0xFF000000u, kWhite, "Audio Sync Count 1"); });
    Audio_SyncGroupDebug(-1);
    EXPECT_EQ(DebugOverlay_Flags & DEBUG_OVERLAY_AUDIO_SYNC, 0);
    DebugOverlay_Flags = DEBUG_OVERLAY_AUDIO_SYNC;
    const std::vector<Rgba> none = Frame(nullptr);
    int lit = 0;
    for (const Rgba& p : none)
        if (p.r != 0 || p.g != 0 || p.b != 0) ++lit;
    EXPECT_EQ(lit, 0);
    Audio_DestroySyncGroup(g);
}

}  // namespace

}  // namespace AudioDebugPanels_test
