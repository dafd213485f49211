// Video playback with its sound track. The player's state machine, seeking,
// volume bookkeeping, close requests against incoming events and failed opens
// are checked against a scripted backend; then real clips, made here with the
// ffmpeg command (a solid picture and a tone), play through the FFmpeg
// decoder, the video builtins and the engine's mixer on an offline device
// rendered by hand under a manual clock: the frame drawn by video_draw and
// read back from the window, the duration against ffprobe's, the tone in the
// mix at the set volume, and the sound within one frame of the picture even
// when the device runs faster or slower than the clock.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/Audio_System.h"
#include "audio/Video.h"
#include "audio/Video_Sound.h"
#include "audio/al/AL.h"
#include "audio/al/Device.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "functions/Function/Osprel_Functions.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Surface.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Clock.h"
#include "audio/VideoDecoder.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/AsyncCapture.h"
#include "support/AudioFixture.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"
#include "support/Values.h"

extern char** environ;

namespace VideoPlayback_test {


namespace fs = std::filesystem;

namespace {

using testvalues::Num;
using testvalues::Str;

// The "type" of every waiting video event, in order.
std::vector<std::string> VideoEvents() {
    std::vector<std::string> types;
    for (const async_test::Captured& e : async_test::Pending()) {
        if (e.subtype != VIDEO_ASYNC_EVENT) continue;
        const async_test::Value* type = e.Find("type");
        types.push_back(type != nullptr ? type->text : "?");
    }
    return types;
}

std::vector<int> g_states;
void RecordState(int state) { g_states.push_back(state); }

// ---- the player against a scripted backend ----

struct Script {
    bool opens = true;
    bool canSeek = true;
    bool startWorks = true;
    bool volumeService = false;
    // Open starts a thread that keeps reporting frames and states until Close.
    bool busyThread = false;
    std::vector<int64_t> starts;
    int closes = 0;
    int alive = 0;        // backends not yet deleted
    int volumeSets = 0;
    float volume = 1.0f;
    int updates = 0;
    int endAtUpdate = -1;  // the clip ends in that update
};
Script g_script;

struct ScriptedBackend : VideoBackend {
    ScriptedBackend() { ++g_script.alive; }
    ~ScriptedBackend() override {
        Close();
        --g_script.alive;
    }
    bool Open(const char*) override {
        if (g_script.busyThread) {
            running = true;
            worker = std::thread([this] {
                const std::vector<uint8_t> pixel(4, 255);
                while (running.load()) {
                    Video_DeliverFrame(pixel.data(), 1, 1);
                    Video_SetState(VIDEO_PAUSED);
                    std::this_thread::yield();
                }
            });
        }
        return g_script.opens;
    }
    bool Start(int64_t position, uint32_t* error) override {
        g_script.starts.push_back(position);
        if (!g_script.startWorks) {
            *error = 0x80070057u;
            return false;
        }
        Video_SetState(VIDEO_PLAYING);
        return true;
    }
    void Pause() override { Video_SetState(VIDEO_PAUSED); }
    void Close() override {
        if (worker.joinable()) {
            running = false;
            worker.join();
        }
        if (!closed) ++g_script.closes;
        closed = true;
    }
    bool CanSeek() const override { return g_script.canSeek; }
    int64_t Duration() const override { return 20000000; }
    bool ClockTime(int64_t* t) const override {
        *t = 0;
        return true;
    }
    bool HasVolumeControl() const override { return g_script.volumeService; }
    float ChannelVolume() const override { return g_script.volume; }
    void SetAllChannelVolumes(float v) override {
        g_script.volume = v;
        ++g_script.volumeSets;
    }
    void Update() override {
        if (g_script.updates++ == 0) Video_SetState(VIDEO_PLAYING);
        if (g_script.updates - 1 == g_script.endAtUpdate) Video_ReachedEnd();
    }
    std::atomic<bool> running{false};
    std::thread worker;
    bool closed = false;
};

class VideoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_script = Script{};
        g_states.clear();
        saved = DebugConsole;
        DebugConsole = &log;
        Video_Reset();
        Video_SetBackendFactory([]() -> VideoBackend* { return new ScriptedBackend; });
        Video_SetStateObserver(RecordState);
        async_test::Drop();
    }
    void TearDown() override {
        Video_Reset();
        Video_SetStateObserver(nullptr);
        Video_SetBackendFactory(nullptr);
        async_test::Drop();
        DebugConsole = saved;
    }
    CaptureConsole log;
    tagIConsole* saved = nullptr;
};

TEST_F(VideoPlayerTest, AClipThatEndsGoesThroughEveryCloseStateAndPostsOneEnd) {
    g_script.endAtUpdate = 3;
    Video_Open("clip.mp4");
    for (int frame = 0; frame < 8; ++frame) Video_Update();
    EXPECT_EQ(g_states, (std::vector<int>{1, 2, 6, 7, 8, 9}));
    EXPECT_EQ(VideoEvents(), (std::vector<std::string>{"video_start", "video_end"}));
    EXPECT_EQ(Video_GetStatus(), 0);
    EXPECT_EQ(Video_GetOpenState(), -1);
    EXPECT_EQ(g_script.closes, 1);
    EXPECT_EQ(g_script.alive, 0) << "the clip's backend is released at the shut-down";
    // The shut-down player takes the next clip.
    g_states.clear();
    g_script.updates = 0;
    g_script.endAtUpdate = -1;
    Video_Open("next.mp4");
    Video_Update();
    EXPECT_EQ(g_states, (std::vector<int>{1, 2}));
    EXPECT_EQ(Video_GetStatus(), 2);
}

TEST_F(VideoPlayerTest, SeekingStartsTheClipAtTheTimeInHundredNanosecondUnits) {
    struct Case {
        double ms;
        bool canSeek, startWorks;
        int64_t started;  // -1: no start
        const char* message;
    } cases[] = {
        {1500, true, true, 15000000, nullptr},
        {0, true, true, 0, nullptr},
        {2.5, true, true, 25000, nullptr},
        {1500, false, true, -1, "Error seeking video (No capability)\n"},
        {1500, true, false, 15000000, "Error seeking video 0x80070057\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        Video_Reset();
        g_script = Script{};
        g_script.canSeek = c.canSeek;
        g_script.startWorks = c.startWorks;
        log.text.clear();
        Video_Open("clip.mp4");
        Video_Update();
        Video_SeekTo(c.ms);
        if (c.started < 0) {
            EXPECT_TRUE(g_script.starts.empty());
        } else {
            ASSERT_EQ(g_script.starts.size(), 1u);
            EXPECT_EQ(g_script.starts[0], c.started);
        }
        EXPECT_EQ(log.text, c.message != nullptr ? c.message : "");
        EXPECT_EQ(Video_GetStatus(), 2) << "the video goes on";
    }
    // Without a player nothing is started.
    Video_Reset();
    g_script = Script{};
    Video_SeekTo(1500);
    EXPECT_TRUE(g_script.starts.empty());
}

TEST_F(VideoPlayerTest, AVolumeSetBeforeTheAudioServiceExistsIsAppliedWhenItCan) {
    EXPECT_EQ(Video_GetVolume(), 1) << "no player";
    Video_Open("clip.mp4");
    Video_SetVolume(0.5);
    EXPECT_EQ(Video_GetVolume(), 1);
    Video_Update();
    Video_Update();
    EXPECT_EQ(Video_GetVolume(), 1) << "still no service";
    EXPECT_EQ(g_script.volumeSets, 0);
    g_script.volumeService = true;
    Video_Update();
    EXPECT_EQ(Video_GetVolume(), 0.5);
    EXPECT_EQ(g_script.volumeSets, 1);
    Video_Update();
    Video_SetVolume(0.5);
    EXPECT_EQ(g_script.volumeSets, 1) << "the volume applied already is not set again";
    Video_SetVolume(0.25);
    EXPECT_EQ(g_script.volumeSets, 2) << "with the service, at once";
    EXPECT_EQ(Video_GetVolume(), 0.25);
}

TEST_F(VideoPlayerTest, ACloseRequestIsNotLostToAnEventThatComesInMeanwhile) {
    for (int event : {VIDEO_PLAYING, VIDEO_PAUSED, VIDEO_STOPPED}) {
        SCOPED_TRACE(event);
        Video_Reset();
        g_script = Script{};
        async_test::Drop();
        Video_Open("clip.mp4");
        Video_Update();
        Video_Close();
        // The event comes from the backend's own thread.
        std::thread([event] { Video_SetState(event); }).join();
        EXPECT_EQ(Video_GetState(), VIDEO_CLOSE_REQUESTED);
        Video_Update();
        EXPECT_EQ(Video_GetState(), VIDEO_SHUT_DOWN);
        EXPECT_EQ(VideoEvents(), (std::vector<std::string>{"video_start", "video_end"}));
    }
}

TEST_F(VideoPlayerTest, AFailedOpenReleasesWhatItMadeBeforeThePlayerGoes) {
    Video_SetStateObserver(nullptr);  // the backend's thread reports states
    g_script.opens = false;
    g_script.busyThread = true;
    Video_Open("broken.mp4");
    EXPECT_NE(log.text.find("Video player being freed\n"), std::string::npos);
    EXPECT_EQ(g_script.closes, 1) << "the backend's thread is stopped";
    EXPECT_EQ(g_script.alive, 0);
    EXPECT_EQ(Video_GetOpenState(), -1);
    EXPECT_EQ(Video_GetStatus(), 0);
    // Calls that come in without a player change nothing.
    const uint8_t pixel[4] = {1, 2, 3, 4};
    Video_DeliverFrame(pixel, 1, 1);
    Video_SetState(VIDEO_PLAYING);
    uint8_t out[4] = {};
    EXPECT_FALSE(Video_CopyFrame(out, 1, 1));
    EXPECT_TRUE(VideoEvents().empty());
    // The next open makes a new player.
    g_script.opens = true;
    g_script.busyThread = false;
    Video_Open("clip.mp4");
    EXPECT_EQ(Video_GetOpenState(), 0);
}

// The sound-track decoder on clips held in memory (a WAV file is a clip with
// one audio stream): converted to stereo at the rate asked for, whatever the
// clip's layout and rate; bytes that hold no sound track do not open.
TEST(VideoSoundTrack, DecodesToStereoAtTheOutputRate) {
    struct Case {
        int channels, rate, frames, outRate;
    } cases[] = {{1, 8000, 4000, 48000}, {2, 44100, 22050, 48000}, {1, 48000, 24000, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::vector<uint8_t> wav = audio_test::Wav16(
            audio_test::Sine16(440.0, 0.5, static_cast<uint32_t>(c.rate), static_cast<uint32_t>(c.frames),
                               static_cast<uint16_t>(c.channels)),
            static_cast<uint16_t>(c.channels), static_cast<uint32_t>(c.rate));
        std::vector<float> samples;
        const int frames = Video_DecodeSoundMemory(wav.data(), wav.size(), c.outRate, 1 << 20, &samples);
        // Half a second at the output rate (the resampler's edges aside).
        EXPECT_NEAR(frames, c.outRate / 2, c.outRate / 200);
        ASSERT_EQ(samples.size(), static_cast<size_t>(frames) * 2);
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_NEAR(audio_test::ZeroCrossingFrequency(samples, 2, channel, c.outRate), 440.0, 2.0);
            EXPECT_GT(audio_test::Rms(samples, 2, channel), 0.2);
        }
        EXPECT_EQ(Video_DecodeSoundMemory(wav.data(), wav.size(), c.outRate, 100, nullptr), 100) << "the limit holds";
    }
    // A header claiming a rate no sound is recorded at (688 MHz) leaves the
    // track silent rather than building a resampler that never finishes.
    const std::vector<uint8_t> absurd =
        audio_test::Wav16(audio_test::Sine16(440.0, 0.5, 8000, 256, 1), 1, 0x2900AC44u);
    std::vector<float> none;
    EXPECT_EQ(Video_DecodeSoundMemory(absurd.data(), absurd.size(), 48000, 1 << 20, &none), 0);
    EXPECT_TRUE(none.empty());
    const std::vector<uint8_t> noise(4096, 0x5A);
    EXPECT_EQ(Video_DecodeSoundMemory(noise.data(), noise.size(), 48000, 100, nullptr), -1);
    EXPECT_EQ(Video_DecodeSoundMemory(nullptr, 0, 48000, 100, nullptr), -1);
}

// ---- real clips ----

bool HaveCommand(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        const size_t end = dirs.find(':', at);
        const std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

// Runs a command (no shell); its standard output when asked. True when it
// exits with 0.
bool RunCommand(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string text;
    char chunk[4096];
    ssize_t n = 0;
    while (spawned == 0 && (n = read(pipeFds[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    close(pipeFds[0]);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    if (output != nullptr) *output = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr int kRate = 48000;
constexpr int64_t kStepMicros = 10000;   // one player update every 10 ms of the clock
constexpr int kStepFrames = kRate / 100;  // what the device plays in that time at its nominal rate
constexpr int64_t kFrameMicros = 40000;   // the clips' 25 frames a second

ALCdevice_struct* OfflineDevice() { return Device_OpenOffline(AL_FORMAT_STEREO_FLOAT32, kRate); }

class VideoClipTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        if (!HaveCommand("ffmpeg") || !HaveCommand("ffprobe"))
            GTEST_SKIP() << "the ffmpeg and ffprobe commands are not installed (scripts/setup.sh installs them): "
                            "the real-clip tests need them to make their clips";
        dir = fs::temp_directory_path() / ("videoplayback_" + std::to_string(getpid()));
        fs::create_directories(dir);
        saved = DebugConsole;
        DebugConsole = &log;
        Clock_SetSource(&clock);
        Audio_SetDeviceFactory(OfflineDevice);
        Audio_InitWith(false, true);
        Video_Reset();
        Video_SetBackendFactory(Video_MakeFFmpegBackend);
        Video_SetStateObserver(RecordState);
        g_states.clear();
        Function_FreeAll();
        InitPlatformFunctions();
        Error_SetSuppressed(true);
        async_test::Drop();
    }
    void TearDown() override {
        if (dir.empty()) return;
        Video_ResetDrawTarget();
        Video_Reset();
        Video_SetStateObserver(nullptr);
        Video_SetBackendFactory(nullptr);
        Audio_Quit();
        Audio_SetDeviceFactory(nullptr);
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        async_test::Drop();
        Clock_SetSource(nullptr);
        DebugConsole = saved;
        fs::remove_all(dir);
    }

    // A 2-second clip of 64 x 48 at 25 frames a second (H.264 and AAC in MP4)
    // from the picture and sound sources given to ffmpeg (lavfi filters).
    std::string MakeClip(const char* name, const std::string& picture, const std::string& sound) {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
                         sound, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path}))
            << "ffmpeg could not make " << name;
        return path;
    }
    std::string RedWithTone() {
        return MakeClip("red.mp4", "color=c=red:s=64x48:r=25:d=2",
                        "aevalsrc=exprs='0.25*sin(2*PI*440*t)|0.25*sin(2*PI*440*t)':s=44100:d=2");
    }
    // Red and silent for a second, then blue with the tone.
    std::string RedThenBlueWithTone() {
        return MakeClip("sync.mp4", "color=c=red:s=64x48:r=25:d=2,drawbox=enable='gte(t,1)':color=blue:t=fill",
                        "aevalsrc=exprs='if(gte(t,1),0.25*sin(2*PI*440*t),0)|if(gte(t,1),0.25*sin(2*PI*440*t),0)'"
                        ":s=48000:d=2");
    }

    ALCdevice_struct* Device() { return alcGetCurrentContext() != nullptr ? alcGetCurrentContext()->device : nullptr; }

    // One update at the clock time (microseconds), then the device plays
    // `frames` frames (appended to `out`).
    void Step(int64_t micros, int frames, std::vector<float>* out) {
        clock.Set(micros);
        Video_Update();
        std::vector<float> block(static_cast<size_t>(frames) * 2, 0.0f);
        Device_Render(Device(), block.data(), frames);
        if (out != nullptr) out->insert(out->end(), block.begin(), block.end());
    }
    // The colour in the middle of the player's latest frame (0xRRGGBB; a
    // value above 0xFFFFFF for none).
    uint32_t Shown() {
        const int w = Video_GetWidth(), h = Video_GetHeight();
        std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
        if (frame.empty() || !Video_CopyFrame(frame.data(), w, h)) return 0xFF000000u;
        const uint8_t* p = frame.data() + (static_cast<size_t>(h / 2) * w + w / 2) * 4;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    static bool IsBlue(uint32_t c) { return (c & 0xFF) > 200 && (c >> 16) < 50 && c <= 0xFFFFFF; }

    fs::path dir;
    ManualClock clock{0};
    CaptureConsole log;
    tagIConsole* saved = nullptr;
};

TEST_F(VideoClipTest, ARealClipPlaysItsPictureAndSoundThroughTheBuiltins) {
    const std::string path = RedWithTone();
    ASSERT_TRUE(fs::exists(path));
    Call("video_open", {Str(path.c_str())});
    ASSERT_EQ(Call("video_get_status", {}).real, 1) << log.text;
    // Asked for before the sound has its source: applied by the update.
    Call("video_set_volume", {Num(0.5)});
    EXPECT_EQ(Call("video_get_volume", {}).real, 1);

    // The duration agrees with ffprobe's within one frame.
    std::string probed;
    ASSERT_TRUE(RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path},
                    &probed));
    EXPECT_NEAR(Call("video_get_duration", {}).real, std::atof(probed.c_str()) * 1000.0, kFrameMicros / 1000.0);

    std::vector<float> mix;
    for (int k = 0; k < 100; ++k) Step(k * kStepMicros, kStepFrames, &mix);
    EXPECT_EQ(Call("video_get_volume", {}).real, 0.5);
    EXPECT_EQ(Call("video_get_status", {}).real, 2);
    EXPECT_EQ(Call("video_get_position", {}).real, 990);

    // The tone, at half its level (0.25 peak), from the start.
    const std::vector<float> settled(mix.begin() + kRate / 10 * 2, mix.end());
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(audio_test::ZeroCrossingFrequency(settled, 2, channel, kRate), 440.0, 2.0) << channel;
        EXPECT_NEAR(audio_test::Rms(settled, 2, channel), 0.25 * 0.5 / std::sqrt(2.0), 0.01) << channel;
    }
    const std::vector<float> first(mix.begin(), mix.begin() + kRate / 20 * 2);
    EXPECT_GT(audio_test::Rms(first, 2, 0), 0.05) << "the sound starts with the picture";

    // video_draw gives a surface of the clip's size holding the frame; drawn
    // into the window it reads back red.
    const gpu_test::Device& d = gpu_test::OpenDevice();
    ASSERT_TRUE(d.open) << d.why;
    const std::vector<double> drawn = Elements(Call("video_draw", {}));
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0], 0);
    const int surface = static_cast<int>(drawn[1]);
    ASSERT_TRUE(GR_Surface_Exists(surface));
    EXPECT_EQ(GR_Surface_GetWidth(surface), 64);
    EXPECT_EQ(GR_Surface_GetHeight(surface), 48);
    GRTexture* texture = Texture_GetNative(GR_Surface_GetTexture(surface));
    ASSERT_NE(texture, nullptr);
    gpu_test::ResetDrawStates();
    gpu_test::BindTarget(nullptr);
    Gpu_SetViewport(0, 0, gpu_test::kWindowW, gpu_test::kWindowH);
    Gpu_SetScissor(0, 0, gpu_test::kWindowW, gpu_test::kWindowH);
    Gpu_Clear(GPU_CLEAR_COLOUR, 0, 1, 0, 1, 1.0f, 0);
    GR_SetTexture(0, texture);
    const std::vector<gpu_test::Vertex> quad = {{-1, 1, 0.5f, 0, 0, 0, 1}, {1, 1, 0.5f, 1, 0, 0, 1},
                                                {-1, -1, 0.5f, 0, 1, 0, 1}, {1, 1, 0.5f, 1, 0, 0, 1},
                                                {1, -1, 0.5f, 1, 1, 0, 1},  {-1, -1, 0.5f, 0, 1, 0, 1}};
    Gpu_UseProgram(gpu_test::SampleProgram());
    gpu_test::Draw(quad);
    Gpu_UseProgram(0);
    GR_SetTexture(0, nullptr);
    for (const auto& [x, y] : {std::pair{gpu_test::kWindowW / 2, gpu_test::kWindowH / 2}, {3, 3},
                               {gpu_test::kWindowW - 4, gpu_test::kWindowH - 4}}) {
        const gpu_test::Rgba p = gpu_test::PixelAt(nullptr, x, y);
        EXPECT_NEAR(p.r, 255, 3) << p;
        EXPECT_NEAR(p.g, 0, 3) << p;
        EXPECT_NEAR(p.b, 0, 3) << p;
    }

    // The clip ends without looping: 6, 7, 8, 9 after playing, one
    // "video_end", and the player takes a new clip.
    for (int k = 100; k < 220; ++k) Step(k * kStepMicros, kStepFrames, nullptr);
    EXPECT_EQ(g_states, (std::vector<int>{1, 2, 6, 7, 8, 9}));
    EXPECT_EQ(VideoEvents(), (std::vector<std::string>{"video_start", "video_end"}));
    EXPECT_EQ(Call("video_get_status", {}).real, 0);
    EXPECT_EQ(Elements(Call("video_draw", {})), (std::vector<double>{-1, -1, -1}));
    Call("video_open", {Str(path.c_str())});
    EXPECT_EQ(Call("video_get_status", {}).real, 1);
    Step(2200000, kStepFrames, nullptr);
    EXPECT_EQ(Call("video_get_status", {}).real, 2);
    EXPECT_EQ(Call("video_get_volume", {}).real, 1) << "each open starts at full volume";
}

// The clock time (microseconds) at which the sound first rises above the
// level, given the frames the device played in each 10 ms step; -1 if never.
int64_t Onset(const std::vector<float>& mix, const std::vector<int>& stepFrames, float level) {
    size_t at = 0;
    for (size_t k = 0; k < stepFrames.size(); ++k) {
        for (int j = 0; j < stepFrames[k]; ++j, ++at)
            if (std::fabs(mix[at * 2]) > level)
                return static_cast<int64_t>(k) * kStepMicros + static_cast<int64_t>(j) * kStepMicros / stepFrames[k];
    }
    return -1;
}

TEST_F(VideoClipTest, TheSoundStaysWithinAFrameOfThePicture) {
    const std::string path = RedThenBlueWithTone();
    // The device's pace against the clock: exact, 5% fast, 5% slow. Left
    // alone, 5% is 50 ms after the first second: more than a frame.
    for (double pace : {1.0, 1.05, 0.95}) {
        SCOPED_TRACE(pace);
        Video_Reset();
        Video_Open(path.c_str());
        ASSERT_EQ(Video_GetOpenState(), 0) << log.text;
        std::vector<float> mix;
        std::vector<int> frames;
        int64_t pictureAt = -1;
        for (int k = 0; k < 150; ++k) {
            const int n = static_cast<int>(std::lround(kStepFrames * pace));
            Step(k * kStepMicros, n, &mix);
            frames.push_back(n);
            if (pictureAt < 0 && IsBlue(Shown())) pictureAt = k * kStepMicros;
        }
        const int64_t soundAt = Onset(mix, frames, 0.05f);
        EXPECT_NEAR(static_cast<double>(pictureAt), 1000000.0, 10000.0);
        ASSERT_GE(soundAt, 0) << "no tone";
        EXPECT_LE(std::llabs(soundAt - pictureAt), kFrameMicros) << "sound at " << soundAt << ", picture at "
                                                                  << pictureAt;
    }
}

TEST_F(VideoClipTest, SeekingMovesPictureAndSoundTogether) {
    const std::string path = RedThenBlueWithTone();
    struct Case {
        double ms;
        bool blue;  // the picture (and the tone) of the second half
    } cases[] = {{1500, true}, {500, false}, {1200, true}};
    Video_Open(path.c_str());
    int64_t now = 0;
    Step(now, kStepFrames, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        Call("video_seek_to", {Num(c.ms)});
        std::vector<float> mix;
        for (int k = 0; k < 10; ++k) {
            now += kStepMicros;
            Step(now, kStepFrames, &mix);
        }
        EXPECT_EQ(Call("video_get_position", {}).real, c.ms + 100);
        EXPECT_EQ(IsBlue(Shown()), c.blue) << std::hex << Shown();
        const std::vector<float> after(mix.begin() + kStepFrames * 2 * 2, mix.end());
        if (c.blue) {
            EXPECT_NEAR(audio_test::ZeroCrossingFrequency(after, 2, 0, kRate), 440.0, 3.0);
            EXPECT_GT(audio_test::Rms(after, 2, 0), 0.1);
        } else {
            EXPECT_LT(audio_test::Rms(after, 2, 0), 0.01) << "silent before the second mark";
        }
    }
}

TEST_F(VideoClipTest, TheSoundComesBackWhenTheAudioSystemStartsAgain) {
    const std::string path = RedWithTone();
    Video_Open(path.c_str());
    Video_SetVolume(0.5);
    std::vector<float> mix;
    int64_t now = 0;
    for (int k = 0; k < 10; ++k, now += kStepMicros) Step(now, kStepFrames, &mix);
    EXPECT_EQ(Video_GetVolume(), 0.5);
    // The audio system goes: no source is left, the volume control with it.
    Audio_Quit();
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    for (int k = 0; k < 5; ++k, now += kStepMicros) {
        clock.Set(now);
        Video_Update();
    }
    EXPECT_EQ(Video_GetVolume(), 1) << "no audio service";
    EXPECT_EQ(Video_GetStatus(), 2) << "the picture goes on";
    // Back again: the sound picks up where the picture is, at the volume set.
    Audio_InitWith(false, true);
    mix.clear();
    for (int k = 0; k < 20; ++k, now += kStepMicros) Step(now, kStepFrames, &mix);
    EXPECT_EQ(Video_GetVolume(), 0.5);
    const std::vector<float> settled(mix.begin() + kStepFrames * 2 * 2, mix.end());
    EXPECT_NEAR(audio_test::ZeroCrossingFrequency(settled, 2, 0, kRate), 440.0, 3.0);
    EXPECT_NEAR(audio_test::Rms(settled, 2, 0), 0.25 * 0.5 / std::sqrt(2.0), 0.01);
}

TEST_F(VideoClipTest, ClipsWithoutASoundTrackOrAPictureMakeNoSource) {
    const std::string silent = (dir / "silent.mp4").string();
    const std::string soundOnly = (dir / "tone.m4a").string();
    ASSERT_TRUE(RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "color=c=red:s=64x48:r=25:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", silent}));
    ASSERT_TRUE(RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "aac", soundOnly}));
    const size_t sources = alcGetCurrentContext()->sources.size();
    // No picture: the open fails and leaves nothing behind.
    Video_Open(soundOnly.c_str());
    EXPECT_NE(log.text.find("Video player being freed\n"), std::string::npos);
    EXPECT_EQ(Video_GetOpenState(), -1);
    EXPECT_EQ(alcGetCurrentContext()->sources.size(), sources);
    // No sound: the picture plays silent, without a volume control.
    Video_Open(silent.c_str());
    Video_SetVolume(0.5);
    std::vector<float> mix;
    for (int k = 0; k < 10; ++k) Step(k * kStepMicros, kStepFrames, &mix);
    EXPECT_EQ(Video_GetStatus(), 2);
    EXPECT_EQ(Video_GetVolume(), 1);
    EXPECT_EQ(alcGetCurrentContext()->sources.size(), sources);
    EXPECT_EQ(audio_test::Rms(mix, 2, 0), 0.0);
}

// On the real clock the sound's thread runs its passes on its own while the
// device mixes: what is heard then depends on timing, so only what does not
// is checked here; the run is for the sanitizers.
TEST_F(VideoClipTest, OnTheRealClockTheSoundThreadRunsBesideTheMixer) {
    const std::string path = RedThenBlueWithTone();
    Clock_SetSource(nullptr);
    Video_Open(path.c_str());
    Video_SetLoop(true);  // however slow the run, the clip is still playing at the end
    Video_SetVolume(0.5);
    for (int k = 0; k < 60; ++k) {
        Video_Update();
        std::vector<float> block(static_cast<size_t>(kStepFrames) * 2, 0.0f);
        Device_Render(Device(), block.data(), kStepFrames);
        if (k == 10) Video_Pause();
        if (k == 15) Video_Resume();
        if (k == 20) Video_SeekTo(1200);
        if (k == 30) Video_SetVolume(0.25);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(Video_GetVolume(), 0.25);
    EXPECT_EQ(Video_GetStatus(), 2);
    Video_Close();
    Video_Update();
    EXPECT_EQ(Video_GetOpenState(), -1);
    Clock_SetSource(&clock);
}

}  // namespace

}  // namespace VideoPlayback_test
