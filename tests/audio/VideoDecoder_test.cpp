// The video player on FFmpeg: clips of solid-colour frames are made here with
// FFmpeg's encoders (lossless FFV1 and lossy MPEG-4), decoded from memory and
// played through the player on a clock the test drives: the frame shown at
// each moment, pause, resume, seeking, the end of the clip with and without
// looping, and the "video_start" and "video_end" events.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/Video.h"
#include "core/Console.h"
#include "network/Async_Events.h"
#include "platform/Clock.h"
#include "audio/VideoDecoder.h"
#include "support/AsyncCapture.h"
#include "support/CaptureConsole.h"
#include "support/ClipWriter.h"

namespace VideoDecoder_test {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kGrey = 0x808080;
const std::vector<uint32_t> kColours = {kRed, kGreen, kBlue, kWhite, kGrey};

// 5 frames at 10 frames a second: frame i is due from i * 100 ms, the clip
// ends at 500 ms.
clipwriter::Clip Lossless() {
    return {"matroska", AV_CODEC_ID_FFV1, AV_PIX_FMT_0RGB32, 64, 48, 10, kColours};
}
clipwriter::Clip Lossy() { return {"avi", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 64, 48, 10, kColours}; }

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The colour of the pixel at (x, y) of an RGBA frame, as 0xRRGGBB.
uint32_t PixelAt(const uint8_t* rgba, int width, int x, int y) {
    const uint8_t* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

class VideoDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("videodecoder_" + std::to_string(getpid()));
        fs::create_directories(dir);
        savedDebug = DebugConsole;
        DebugConsole = &log;
        Clock_SetSource(&clock);
        Video_Reset();
        Video_SetBackendFactory(Video_MakeFFmpegBackend);
        async_test::Drop();
    }
    void TearDown() override {
        Video_Reset();
        Video_SetBackendFactory(nullptr);
        async_test::Drop();
        Clock_SetSource(nullptr);
        DebugConsole = savedDebug;
        fs::remove_all(dir);
    }
    std::string Make(const char* name, const clipwriter::Clip& clip) {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(clipwriter::Write(path, clip)) << name;
        return path;
    }
    // The colour in the middle of the player's latest frame; 0xFF000000 for none.
    uint32_t Shown() {
        std::vector<uint8_t> frame(static_cast<size_t>(Video_GetWidth()) * Video_GetHeight() * 4);
        if (frame.empty() || !Video_CopyFrame(frame.data(), Video_GetWidth(), Video_GetHeight())) return 0xFF000000u;
        return PixelAt(frame.data(), Video_GetWidth(), Video_GetWidth() / 2, Video_GetHeight() / 2);
    }
    // The "type" of every waiting video event, in order.
    static std::vector<std::string> VideoEvents() {
        std::vector<std::string> types;
        for (const async_test::Captured& e : async_test::Pending()) {
            if (e.subtype != VIDEO_ASYNC_EVENT) continue;
            const async_test::Value* type = e.Find("type");
            types.push_back(type != nullptr ? type->text : "?");
        }
        return types;
    }
    // Moves the clock to ms after the start and runs one player update.
    void At(int64_t ms) {
        clock.Set(ms * 1000);
        Video_Update();
    }

    fs::path dir;
    ManualClock clock{0};
    CaptureConsole log;
    tagIConsole* savedDebug = nullptr;
};

TEST_F(VideoDecoderTest, ClipsDecodeFromMemoryToTheirColours) {
    struct Case {
        const char* name;
        clipwriter::Clip clip;
        int tolerance;
    };
    const Case cases[] = {{"lossless.mkv", Lossless(), 0}, {"lossy.avi", Lossy(), 12}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = ReadBytes(Make(c.name, c.clip));
        ASSERT_FALSE(bytes.empty()) << c.name;
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        ASSERT_EQ(Video_DecodeMemory(bytes.data(), bytes.size(), 100, &pixels, &w, &h), 5) << c.name;
        ASSERT_EQ(w, 64);
        ASSERT_EQ(h, 48);
        const size_t frameBytes = 64 * 48 * 4;
        ASSERT_EQ(pixels.size(), 5 * frameBytes);
        for (int f = 0; f < 5; ++f) {
            const uint8_t* frame = pixels.data() + f * frameBytes;
            for (const auto& [x, y] : {std::pair{0, 0}, {63, 0}, {32, 24}, {0, 47}, {63, 47}}) {
                EXPECT_TRUE(Near(PixelAt(frame, 64, x, y), kColours[f], c.tolerance))
                    << c.name << " frame " << f << " at " << x << "," << y << ": " << std::hex
                    << PixelAt(frame, 64, x, y);
            }
            EXPECT_EQ(frame[3], 255) << "opaque";
        }
        // The frame limit holds.
        EXPECT_EQ(Video_DecodeMemory(bytes.data(), bytes.size(), 2, nullptr, nullptr, nullptr), 2);
    }
}

TEST_F(VideoDecoderTest, BytesThatAreNoVideoDoNotOpen) {
    const std::vector<std::vector<uint8_t>> cases = {
        {}, {0x1A, 0x45, 0xDF, 0xA3}, std::vector<uint8_t>(4096, 0), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}};
    for (const std::vector<uint8_t>& bytes : cases)
        EXPECT_EQ(Video_DecodeMemory(bytes.data(), bytes.size(), 10, nullptr, nullptr, nullptr), -1) << bytes.size();
    // A clip cut in half still decodes what it holds, and no more.
    const std::vector<uint8_t> whole = ReadBytes(Make("cut.mkv", Lossless()));
    const int n = Video_DecodeMemory(whole.data(), whole.size() / 2, 100, nullptr, nullptr, nullptr);
    EXPECT_LT(n, 5);
    // Damaged clips (a byte overwritten at spread positions) decode to whole
    // frames of the stated size or not at all, and never more than they hold.
    const std::vector<uint8_t> lossy = ReadBytes(Make("damaged.avi", Lossy()));
    for (const std::vector<uint8_t>* clip : {&whole, &lossy}) {
        for (size_t at = 0; at < clip->size(); at += 1 + clip->size() / 97) {
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
                std::vector<uint8_t> damaged = *clip;
                damaged[at] = value;
                std::vector<uint8_t> pixels;
                int w = 0, h = 0;
                const int frames = Video_DecodeMemory(damaged.data(), damaged.size(), 8, &pixels, &w, &h);
                ASSERT_LE(frames, 8) << at;
                if (frames > 0) {
                    ASSERT_EQ(pixels.size(), static_cast<size_t>(frames) * w * h * 4) << at;
                }
            }
        }
    }
}

TEST_F(VideoDecoderTest, PlaysEachFrameWhenItIsDueAndEndsTheClip) {
    const std::string path = Make("clip.mkv", Lossless());
    Video_Open(path.c_str());
    ASSERT_EQ(Video_GetOpenState(), 0) << log.text;
    EXPECT_EQ(Video_GetStatus(), 1) << "opening until the first update";
    EXPECT_EQ(Video_GetWidth(), 64);
    EXPECT_EQ(Video_GetHeight(), 48);
    EXPECT_EQ(Video_GetDuration(), 500);
    EXPECT_EQ(Video_GetVolume(), 1) << "no audio system: no volume control";

    // Frame i is shown from i * 100 ms until the next one is due.
    const struct {
        int64_t ms;
        uint32_t colour;
    } timeline[] = {{0, kRed}, {50, kRed}, {99, kRed}, {100, kGreen}, {250, kBlue}, {300, kWhite}};
    for (const auto& step : timeline) {
        At(step.ms);
        EXPECT_EQ(Shown(), step.colour) << step.ms << " ms: " << std::hex << Shown();
        EXPECT_EQ(Video_GetStatus(), 2);
        EXPECT_EQ(Video_GetPosition(), step.ms);
    }
    EXPECT_EQ(VideoEvents(), std::vector<std::string>{"video_start"});

    // Paused, the clip stands still however far the clock moves.
    Video_Pause();
    EXPECT_EQ(Video_GetStatus(), 3);
    At(5000);
    EXPECT_EQ(Shown(), kWhite);
    EXPECT_EQ(Video_GetPosition(), 300);
    Video_Resume();
    EXPECT_EQ(Video_GetStatus(), 2);
    At(5050);
    EXPECT_EQ(Video_GetPosition(), 350);
    EXPECT_EQ(Shown(), kWhite);
    At(5100);
    EXPECT_EQ(Shown(), kGrey);

    // Seeking back shows the frame at that position.
    Video_SeekTo(150);
    At(5100);
    EXPECT_EQ(Shown(), kGreen);
    EXPECT_EQ(Video_GetPosition(), 150);
    At(5150);
    EXPECT_EQ(Shown(), kBlue);

    // The last frame lasts to 500 ms; then the clip closes and shuts down in
    // that update, and "video_end" follows the starts once.
    At(5449);
    EXPECT_EQ(Shown(), kGrey);
    EXPECT_EQ(Video_GetOpenState(), 0);
    At(5450);
    EXPECT_EQ(Video_GetOpenState(), -1);
    EXPECT_EQ(Video_GetStatus(), 0);
    EXPECT_EQ(Shown(), 0xFF000000u) << "no frame after the end";
    EXPECT_EQ(VideoEvents(),
              (std::vector<std::string>{"video_start", "video_start", "video_start", "video_end"}));
    At(6000);
    EXPECT_EQ(VideoEvents().size(), 4u) << "nothing more once shut down";

    // A new clip opens on the shut-down player.
    Video_Open(path.c_str());
    EXPECT_EQ(Video_GetOpenState(), 0);
    At(6000);
    EXPECT_EQ(Shown(), kRed);
}

TEST_F(VideoDecoderTest, ALoopingClipStartsAgainAtItsFirstFrame) {
    const std::string path = Make("loop.mkv", Lossless());
    Video_Open(path.c_str());
    Video_SetLoop(true);
    At(0);
    At(420);
    EXPECT_EQ(Shown(), kGrey);
    At(510);
    EXPECT_EQ(Video_GetStatus(), 2);
    EXPECT_EQ(Shown(), kRed);
    EXPECT_EQ(Video_GetPosition(), 0) << "the loop restarts the presentation clock";
    At(620);
    EXPECT_EQ(Shown(), kGreen);
    EXPECT_EQ(VideoEvents(), (std::vector<std::string>{"video_start", "video_start"}));
    // A second open while the clip plays is refused and changes nothing.
    Video_Open(path.c_str());
    EXPECT_NE(log.text.find("Please close video player before attempting to play a new one\n"), std::string::npos);
    EXPECT_EQ(Shown(), kGreen);
    // Closing ends it at the next update.
    Video_Close();
    Video_Update();
    EXPECT_EQ(Video_GetOpenState(), -1);
    EXPECT_EQ(VideoEvents().back(), "video_end");
}

TEST_F(VideoDecoderTest, AFileThatIsNoVideoFreesThePlayer) {
    const std::string text = (dir / "notes.txt").string();
    std::ofstream(text) << "not a video at all";
    for (const std::string& path : {text, (dir / "missing.mkv").string(), std::string("no-such-protocol://x")}) {
        log.text.clear();
        Video_Open(path.c_str());
        EXPECT_NE(log.text.find("Video player being freed\n"), std::string::npos) << path;
        EXPECT_EQ(Video_GetOpenState(), -1) << path;
        EXPECT_EQ(Video_GetStatus(), 0);
    }
    EXPECT_TRUE(VideoEvents().empty());
}

}  // namespace

}  // namespace VideoDecoder_test
