// The frame bracket, the present and frame pacing: what opening and closing a
// frame does and does not do, the copy of the main render target to the back
// buffer, the choice of swap interval, the vertical-blank wait statistics
// (with a fake wait and clock), refresh-rate tracking, and the main loop's
// sleep pacing on a simulated clock with late wake-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/Timing.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Present.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "platform/Clock.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"
#include "world/MainLoop.h"

namespace Present_test {

using namespace gpu_test;

namespace {

int64_t g_now = 0;
int64_t g_nextWait = 0;
int g_vblankCalls = 0;
int g_rate = 0;
int g_display = 0;
int g_rateCalls = 0;

int64_t FakeClock() { return g_now; }
bool FakeVBlank() {
    ++g_vblankCalls;
    g_now += g_nextWait;
    return true;
}
int FakeRate(int* display) {
    ++g_rateCalls;
    *display = g_display;
    return g_rate;
}

class PresentTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        if (GR_GetFramePacing().frameOpen) End_Frame(false);
        GR_ResetFramePacing();
        Run_Pacing() = FramePacing{};
        GR_D3D_SetVSync(false);
        g_now = 1000000;
        g_nextWait = 0;
        g_vblankCalls = 0;
        g_rate = 60;
        g_display = 0;
        g_rateCalls = 0;
        GR_SetDisplayRateHook(FakeRate);
        saved = DebugConsole;
        DebugConsole = &console;
    }
    void TearDown() override {
        DebugConsole = saved;
        if (GR_GetFramePacing().frameOpen) End_Frame(false);
        GR_SetVBlankWaitHook(nullptr);
        GR_SetPacingClockHook(nullptr);
        GR_SetDisplayRateHook(nullptr);
        GR_SetDisplayResetRequest(0);
        GR_ResetFramePacing();
        Run_Pacing() = FramePacing{};
    }
    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

TEST_F(PresentTest, ASecondStartFrameChangesNothing) {
    ASSERT_TRUE(Start_Frame());
    EXPECT_EQ(GR_GetFramePacing().frameOpen, 1);
    EXPECT_EQ(GR_GetRenderTarget(0), GR_GetMainRenderTarget());
    GRTexture* other = MakeTarget(8, 8, false);
    ASSERT_NE(other, nullptr);
    GR_SetRenderTarget(0, other);
    const uint64_t binds = GR_GetTextureBindCount();
    const uint64_t frame = VertexBuilder_GetStats().frame;
    ASSERT_TRUE(Start_Frame());
    EXPECT_EQ(GR_GetRenderTarget(0), other);        // not bound again
    EXPECT_EQ(GR_GetTextureBindCount(), binds);     // stages not refreshed
    EXPECT_EQ(GR_GetFramePacing().frameOpen, 1);
    GR_SetRenderTarget(0, GR_GetMainRenderTarget());
    FreeTarget(other);
    EXPECT_TRUE(End_Frame(false));
    EXPECT_EQ(GR_GetFramePacing().frameOpen, 0);
    EXPECT_EQ(VertexBuilder_GetStats().frame, frame + 1);  // the batcher's frame ended once
}

TEST_F(PresentTest, EndFrameWithoutAnOpenFrameStillPresents) {
    const uint64_t presents = GR_GetFramePacing().presents;
    const int counted = Draw_PresentCount();
    const uint64_t frame = VertexBuilder_GetStats().frame;
    EXPECT_TRUE(End_Frame(true));
    EXPECT_TRUE(End_Frame(true));
    EXPECT_EQ(GR_GetFramePacing().presents, presents + 2);
    EXPECT_EQ(Draw_PresentCount(), counted + 2);
    EXPECT_EQ(VertexBuilder_GetStats().frame, frame);  // no frame was closed
    EXPECT_FALSE(GR_GetFramePacing().firstPresent);
}

// The copy to the back buffer keeps the image upright and leaves the
// matrices, the states and the render-target level as they were.
// The plain main target is copied by the GL's blit; a multisampled one by the
// shaded full-window quad. Both must show it upright and leave the same states.
void CheckBlit();
TEST_F(PresentTest, BlitShowsTheMainTargetUprightAndRestoresState) {
    {
        SCOPED_TRACE("single-sampled main target");
        CheckBlit();
    }
    const uint32_t mask = GR_D3D_GetAAMask();
    int count = 0;
    for (int c : {4, 2, 8})
        if (mask & static_cast<uint32_t>(c)) {
            count = c;
            break;
        }
    if (!count) GTEST_SKIP() << "no multisampling on this device";
    GR_D3D_SetAALevel(count);
    ASSERT_TRUE(GR_RecreateMainRenderTarget());
    ASSERT_TRUE(GR_Texture_DeviceState(GR_GetMainRenderTarget()) & GR_TEXSTATE_MSAA);
    {
        SCOPED_TRACE("multisampled main target");
        CheckBlit();
    }
    GR_D3D_SetAALevel(0);
    ASSERT_TRUE(GR_RecreateMainRenderTarget());
}

void CheckBlit() {
    ASSERT_TRUE(Start_Frame());
    GR_D3D_SetViewport(0, 0, kWindowW, kWindowH);
    GR_Clear(0xFF0000FF, 1.0f, GR_CLEAR_COLOUR);  // red
    GR_D3D_SetViewport(0, 0, 10, 5);
    GR_Clear(0xFFFF0000, 1.0f, GR_CLEAR_COLOUR);  // blue, top left
    GR_D3D_SetViewport(0, 0, kWindowW, kWindowH);
    const float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 4, 5, 0, 1};
    GR_SetMatrix(eMatrix_World, world);
    VertexBuilder_Flush();
    const GR_StateBlock states = GR_D3D_GetStateBlock();
    const int level = GR_GetRenderTargetLevel();

    GR_D3D_BlitToBackBuffer();

    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    EXPECT_EQ(PixelAt(nullptr, 2, 2), blue);
    EXPECT_EQ(PixelAt(nullptr, 9, 4), blue);
    EXPECT_EQ(PixelAt(nullptr, 10, 2), red);
    EXPECT_EQ(PixelAt(nullptr, 2, 5), red);
    EXPECT_EQ(PixelAt(nullptr, 2, kWindowH - 1), red);
    float after[16];
    GR_GetMatrix(eMatrix_World, after);
    EXPECT_EQ(std::vector<float>(after, after + 16), std::vector<float>(world, world + 16));
    GR_StateBlock now = GR_D3D_GetStateBlock();
    EXPECT_EQ(now.blendEnable, 1);  // the copy ends with blending on
    now.blendEnable = states.blendEnable;
    EXPECT_EQ(std::memcmp(&now, &states, sizeof now), 0);
    EXPECT_EQ(GR_GetRenderTargetLevel(), level);
    EXPECT_EQ(GR_GetRenderTarget(0), GR_GetMainRenderTarget());
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_SetMatrix(eMatrix_World, identity);
    EXPECT_TRUE(End_Frame(true));
}

// A room whose ports are smaller than the window makes the back buffer's
// drawing size smaller than the window (GR_SizeBackbufferToRoom): the frame
// is drawn into that part of the main render target, and the present shows
// that part over the whole window, as a swap chain of that size is shown
// stretched over its window. Nothing the target held beyond it from earlier
// frames reaches the window. So with the main target drawn in the window's
// back buffer and without (a platform whose back buffer is lost at each swap),
// and in both directions: a frame at the full size again fills the window 1:1.
TEST_F(PresentTest, ASmallerBackBufferFillsTheWindowWithNothingOfEarlierFrames) {
    constexpr int kW = kWindowW / 2, kH = kWindowH / 2;  // the drawing size: half the window
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
    // The picture of the small frame at its own pixel (x, y).
    auto small = [&](int x, int y) {
        if (x < 5 && y < 3) return blue;
        if (x == kW - 1 || y == kH - 1) return white;
        return red;
    };
    for (const bool windowPath : {true, false}) {
        SCOPED_TRACE(windowPath ? "main target in the window's back buffer" : "main target a texture");
        Gpu_SetWindowKeepsContentUsed(windowPath);
        PlainPixelStates();
        GR_ResizeBackbuffer(kWindowW, kWindowH);
        ASSERT_TRUE(GR_RecreateMainRenderTarget());

        // An earlier frame over the whole window: green.
        ASSERT_TRUE(Start_Frame());
        GR_D3D_SetViewport(0, 0, kWindowW, kWindowH);
        GR_Clear(0xFF00FF00, 1.0f, GR_CLEAR_COLOUR);
        VertexBuilder_Flush();
        ASSERT_TRUE(End_Frame(true));
        EXPECT_EQ(GR_MainTargetOnWindow(), windowPath && Gpu_WindowKeepsContent());

        // The room start: the back buffer becomes half the window.
        GR_ResizeBackbuffer(kW, kH);
        ASSERT_TRUE(Start_Frame());
        EXPECT_FALSE(GR_MainTargetOnWindow());  // the window cannot hold a part
        GR_D3D_SetViewport(0, 0, kW, kH);
        GR_Clear(0xFF0000FF, 1.0f, GR_CLEAR_COLOUR);
        GR_D3D_SetViewport(0, 0, 5, 3);
        GR_Clear(0xFFFF0000, 1.0f, GR_CLEAR_COLOUR);
        GR_D3D_SetViewport(kW - 1, 0, 1, kH);
        GR_Clear(0xFFFFFFFF, 1.0f, GR_CLEAR_COLOUR);
        GR_D3D_SetViewport(0, kH - 1, kW, 1);
        GR_Clear(0xFFFFFFFF, 1.0f, GR_CLEAR_COLOUR);
        GR_D3D_SetViewport(0, 0, kW, kH);
        VertexBuilder_Flush();
        GR_D3D_EndScene();
        GR_D3D_BlitToBackBuffer();
        // The window as it is presented: every pixel the small picture's at
        // twice its size, the last row and column of it included.
        std::vector<Rgba> shown = ReadTarget(nullptr, 0, 0, kWindowW, kWindowH);
        ASSERT_EQ(shown.size(), static_cast<size_t>(kWindowW * kWindowH));
        int wrong = 0;
        for (int y = 0; y < kWindowH; ++y)
            for (int x = 0; x < kWindowW; ++x)
                if (!(shown[static_cast<size_t>(y) * kWindowW + x] == small(x / 2, y / 2)) && wrong++ < 5)
                    ADD_FAILURE() << "window pixel " << x << "," << y << " is "
                                  << shown[static_cast<size_t>(y) * kWindowW + x] << ", not " << small(x / 2, y / 2);
        EXPECT_EQ(wrong, 0);
        ASSERT_TRUE(End_Frame(true));

        // The full size again: the window shows the target 1:1.
        GR_ResizeBackbuffer(kWindowW, kWindowH);
        ASSERT_TRUE(Start_Frame());
        GR_D3D_SetViewport(0, 0, kWindowW, kWindowH);
        GR_Clear(0xFF0000FF, 1.0f, GR_CLEAR_COLOUR);
        GR_D3D_SetViewport(0, 0, 10, 5);
        GR_Clear(0xFFFF0000, 1.0f, GR_CLEAR_COLOUR);
        GR_D3D_SetViewport(0, 0, kWindowW, kWindowH);
        VertexBuilder_Flush();
        GR_D3D_EndScene();
        GR_D3D_BlitToBackBuffer();
        EXPECT_EQ(PixelAt(nullptr, 9, 4), blue);
        EXPECT_EQ(PixelAt(nullptr, 10, 4), red);
        EXPECT_EQ(PixelAt(nullptr, 9, 5), red);
        EXPECT_EQ(PixelAt(nullptr, kWindowW - 1, kWindowH - 1), red);
        ASSERT_TRUE(End_Frame(true));
        EXPECT_EQ(GR_MainTargetOnWindow(), windowPath && Gpu_WindowKeepsContent());
    }
    Gpu_SetWindowKeepsContentUsed(true);
    ASSERT_TRUE(GR_RecreateMainRenderTarget());
}

// Swap interval by timing method, vsync and vsyncs per frame; with 0 vsyncs
// per frame no vertical blank is ever waited for.
TEST_F(PresentTest, SwapIntervalFollowsTimingVsyncAndVsyncsPerFrame) {
    GR_SetVBlankWaitHook(FakeVBlank);
    GR_SetPacingClockHook(FakeClock);
    struct Case {
        int timingMethod;
        bool vsync;
        bool unreliable;
        int vsyncsPerFrame;
        int interval;
        int waits;
    };
    const Case cases[] = {
        {1, false, false, 0, 0, 0}, {1, true, false, 0, 0, 0}, {0, true, false, 0, 1, 0},
        {0, false, false, 0, 0, 0}, {1, true, true, 2, 1, 0},  {1, false, true, 2, 0, 0},
        {1, false, false, 1, 1, 1},  // a vertical blank was waited for: interval 1
    };
    for (const Case& c : cases) {
        GR_ResetFramePacing();
        Run_Pacing().timingMethod = c.timingMethod;
        GR_D3D_SetVSync(c.vsync);
        GR_GetFramePacing().vsyncUnreliable = c.unreliable;
        GR_GetFramePacing().vsyncsPerFrame = c.vsyncsPerFrame;
        GR_GetFramePacing().lastWake = g_now - 1000;  // well inside the frame
        g_vblankCalls = 0;
        EXPECT_TRUE(GR_D3D_Present());
        EXPECT_EQ(GR_GetFramePacing().lastSwapInterval, c.interval)
            << "method " << c.timingMethod << " vsync " << c.vsync << " unreliable " << c.unreliable << " per frame "
            << c.vsyncsPerFrame;
        EXPECT_EQ(g_vblankCalls, c.waits);
    }
    // Zero vsyncs per frame: the wait reports that it did not wait.
    GR_ResetFramePacing();
    GR_GetFramePacing().vsyncsPerFrame = 0;
    g_vblankCalls = 0;
    EXPECT_TRUE(GR_D3D_WaitForVSync());
    EXPECT_EQ(g_vblankCalls, 0);
}

// This platform has no vertical-blank wait: the first frame that would wait
// falls back to sleep pacing with the log line, for the main loop too.
TEST_F(PresentTest, WithoutAVerticalBlankWaitPacingFallsBackToSleeping) {
    GR_SetPacingClockHook(FakeClock);
    GR_GetFramePacing().vsyncsPerFrame = 1;
    GR_GetFramePacing().lastWake = g_now - 1000;
    EXPECT_FALSE(GR_D3D_WaitForVSync());
    EXPECT_TRUE(GR_GetFramePacing().vsyncUnreliable);
    EXPECT_TRUE(Run_Pacing().vsyncFallback);
    EXPECT_NE(console.text.find(
                  "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n"),
              std::string::npos)
        << console.text;
    // A frame already late does not wait at all.
    GR_ResetFramePacing();
    GR_GetFramePacing().vsyncsPerFrame = 1;
    GR_GetFramePacing().lastWake = g_now - 20000;
    EXPECT_TRUE(GR_D3D_WaitForVSync());
    EXPECT_FALSE(GR_GetFramePacing().vsyncUnreliable);
}

// Ten waits longer than 1.1 refresh periods among the last 59 switch to
// sleep pacing; a wait of exactly 1.1 periods is not long.
TEST_F(PresentTest, TenLongVerticalBlankWaitsAmongTheLast59SwitchToSleeping) {
    GR_SetVBlankWaitHook(FakeVBlank);
    GR_SetPacingClockHook(FakeClock);
    const int64_t kLong = 22001, kExact = 22000, kShort = 16000;  // refresh 50 Hz: 1.1 periods = 22000 us
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, int>> runs;  // wait, how many
        bool fallsBack;
    };
    const Case cases[] = {
        {"ten long", {{kLong, 10}}, true},
        {"nine long", {{kLong, 9}, {kShort, 30}}, false},
        {"ten exactly 1.1 periods", {{kExact, 12}}, false},
        {"ten long within 59 samples", {{kLong, 9}, {kShort, 49}, {kLong, 1}}, true},
        {"the oldest long wait left the window", {{kLong, 9}, {kShort, 50}, {kLong, 1}}, false},
    };
    for (const Case& c : cases) {
        GR_ResetFramePacing();
        GR_FramePacing& p = GR_GetFramePacing();
        p.refreshRate = 50.0f;
        p.targetFrameRate = 60;
        p.vsyncsPerFrame = 1;
        console.text.clear();
        bool fellBack = false;
        int samples = 0;
        for (auto [wait, n] : c.runs) {
            for (int i = 0; i < n; ++i) {
                p.lastWake = g_now - 1000;  // 1 ms into the frame: the wait is reached
                p.carriedError = 0;
                g_nextWait = wait;
                EXPECT_FALSE(GR_D3D_WaitForVSync());
                ++samples;
                if (p.vsyncUnreliable) fellBack = true;
            }
        }
        EXPECT_EQ(fellBack, c.fallsBack) << c.what;
        EXPECT_EQ(Run_Pacing().vsyncFallback, c.fallsBack) << c.what;
        const bool logged =
            console.text.find("Vsync wait times out of bounds - reverting to sleep based timing\n") != std::string::npos;
        EXPECT_EQ(logged, c.fallsBack) << c.what;
        if (c.fallsBack) {
            EXPECT_EQ(p.longWaits, 0) << c.what;  // statistics cleared
            EXPECT_EQ(p.writeIndex, p.readIndex) << c.what;
        } else {
            EXPECT_EQ(p.writeIndex, samples % GR_VSYNC_RING) << c.what;
        }
    }
}

// The refresh rate follows the display only when it differs by more than 1%;
// a move to another display clears the vsync-unreliable flag.
TEST_F(PresentTest, RefreshRateTrackingIgnoresChangesWithinOnePercent) {
    GR_SetPacingClockHook(FakeClock);
    GR_GetFramePacing().refreshRate = 59.6f;
    g_rate = 60;  // 0.67% away
    GR_D3D_Present();
    EXPECT_FLOAT_EQ(GR_GetFramePacing().refreshRate, 59.6f);
    g_rate = 61;  // 2.3% away
    GR_D3D_Present();
    EXPECT_FLOAT_EQ(GR_GetFramePacing().refreshRate, 61.0f);
    EXPECT_FLOAT_EQ(Run_Pacing().refreshRate, 61.0f);
    g_rate = 0;  // unknown: kept
    GR_D3D_Present();
    EXPECT_FLOAT_EQ(GR_GetFramePacing().refreshRate, 61.0f);

    GR_GetFramePacing().vsyncUnreliable = true;
    GR_D3D_Present();
    EXPECT_TRUE(GR_GetFramePacing().vsyncUnreliable);  // same display
    g_display = 1;
    GR_D3D_Present();
    EXPECT_FALSE(GR_GetFramePacing().vsyncUnreliable);
    EXPECT_FALSE(Run_Pacing().vsyncFallback);
}

TEST_F(PresentTest, WhileADisplayResetIsPendingNothingIsPresentedButTheRateIsTracked) {
    GR_SetPacingClockHook(FakeClock);
    GR_SetVBlankWaitHook(FakeVBlank);
    GR_GetFramePacing().vsyncsPerFrame = 1;
    GR_SetDisplayResetRequest(1);
    const uint64_t presents = GR_GetFramePacing().presents;
    g_rate = 75;
    g_rateCalls = 0;
    ASSERT_TRUE(Start_Frame());
    EXPECT_TRUE(End_Frame(true));
    EXPECT_EQ(GR_GetFramePacing().presents, presents);
    EXPECT_EQ(g_vblankCalls, 0);
    EXPECT_GE(g_rateCalls, 1);
    EXPECT_FLOAT_EQ(GR_GetFramePacing().refreshRate, 75.0f);
    GR_SetDisplayResetRequest(0);
    EXPECT_TRUE(End_Frame(true));
    EXPECT_EQ(GR_GetFramePacing().presents, presents + 1);
}

// The main loop's sleep pacing on a simulated clock: each frame does its
// work, then the loop sleeps for what is left of the frame period
// (MainLoop_SleepTime) with a precise sleep (a coarse sleep in whole
// milliseconds that ends at least the sleep margin early, then a spin on the
// clock). Each coarse sleep wakes up as late as the case says; every clock
// read moves the clock on by 5 us. Whatever the lateness, a frame starts one
// period after the one before it when its wake-up came within the margin,
// and otherwise late by at most what the wake-up exceeded the margin by
// (less under a millisecond of rounding): a late frame does not make the
// following ones late (no drift) or short (no catching up). The real-clock
// figures are the frame_pacing benchmark's.
class LateWakeClock : public ClockSource {
public:
    int64_t NowMicros() override { return now += kStepPerRead; }
    void SleepMicros(int64_t micros) override {
        lastLate = late(sleeps++);
        now += micros + lastLate;
    }
    static constexpr int64_t kStepPerRead = 5;
    int64_t now = 1000000;
    int sleeps = 0;
    int64_t lastLate = 0;
    std::function<int64_t(int)> late;  // how late the n-th coarse sleep wakes up
};

TEST_F(PresentTest, SleepPacingKeepsThePeriodOnASimulatedClockWithLateWakeUps) {
    constexpr int32_t kRate = 60;
    constexpr int64_t T = 1000000 / kRate;
    constexpr int64_t kMargin = 10000;
    constexpr int64_t kTolerance = 4 * LateWakeClock::kStepPerRead;
    Timing_SetSleepMargin(static_cast<int32_t>(kMargin / 1000));
    struct Case {
        const char* what;
        std::function<int64_t(int)> work;  // the n-th frame's work
        std::function<int64_t(int)> late;  // how late the n-th coarse sleep wakes up
    };
    const auto every = [](int64_t v) { return [v](int) { return v; }; };
    const Case cases[] = {
        {"on time", every(4000), every(0)},
        {"uneven work", [](int n) { return int64_t(500 + (n * 7919) % 15000); }, every(0)},
        {"late within the margin", every(4000), [](int n) { return int64_t((n * 104729) % kMargin); }},
        {"every 50th wake-up 15 ms late", every(4000), [](int n) { return n % 50 == 49 ? int64_t(15000) : 0; }},
        {"every wake-up 12 ms late", every(4000), every(12000)},
        {"late and uneven", [](int n) { return int64_t(500 + (n * 7919) % 15000); },
         [](int n) { return int64_t((n * 15485863) % 30000); }},
        {"work over the period", every(20000), every(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LateWakeClock clock;
        clock.late = c.late;
        Clock_SetSource(&clock);
        int64_t waitEnd = Timing_Time();
        int wrong = 0, lateFrames = 0;
        for (int frame = 0; frame < 300; ++frame) {
            const int64_t start = waitEnd;
            const int64_t work = c.work(frame);
            clock.now += work;
            clock.lastLate = 0;
            // The main loop's pacing step.
            Timing_Wait(MainLoop_SleepTime(kRate, Timing_Time() - waitEnd), true);
            waitEnd = Timing_Time();
            if (frame == 0) continue;
            const int64_t got = waitEnd - start, late = clock.lastLate;
            int64_t lo = T, hi = T;
            if (work >= T) {
                lo = hi = work;
            } else if (late > kMargin) {
                ++lateFrames;
                hi = T + late - kMargin;
                lo = hi - 1000;
            }
            if ((got < lo - kTolerance || got > hi + kTolerance) && ++wrong <= 3)
                ADD_FAILURE() << "frame " << frame << " (work " << work << ", woke " << late << " us late): "
                              << got << " us after the one before, want " << lo << " .. " << hi;
        }
        Clock_SetSource(nullptr);
        EXPECT_EQ(wrong, 0);
        if (std::string(c.what).find("every 50th") != std::string::npos) {
            EXPECT_EQ(lateFrames, 6);  // sleeps 49, 99, ..., 299
        }
    }
}

// Opaque textures (every pixel alpha 255), and opaque rectangles of a page
// that is not, are drawn with blending turned off when the draw's colour is
// opaque and the blend would keep the source: the window shows the same
// pixels as the blended draw of a page that is not flagged.
TEST_F(PresentTest, OpaquePagesDrawnWithoutBlendingPresentTheSamePixels) {
    struct V24 {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    constexpr int kS = 8;  // texels of the opaque image, drawn 1:1
    std::vector<Rgba> image(kS * kS);
    for (int y = 0; y < kS; ++y)
        for (int x = 0; x < kS; ++x) image[y * kS + x] = DistinctPixel(x, y);
    // opaque: the image alone. page: the image and 4 transparent columns to
    // its right (a page that is not all opaque).
    GRTexture* opaque = GR_Texture_Create(kS, kS, 0, 0, eSurface_RGBA8);
    ASSERT_TRUE(Graphics::CopySurface(opaque, kS, kS, image.data(), kS * kS * 4, eSurface_RGBA8));
    constexpr int kPageW = kS + 4;
    std::vector<Rgba> pagePixels(kPageW * kS, Rgba{90, 80, 70, 0});
    for (int y = 0; y < kS; ++y)
        for (int x = 0; x < kS; ++x) pagePixels[y * kPageW + x] = image[y * kS + x];
    GRTexture* page = GR_Texture_Create(kPageW, kS, 0, 0, eSurface_RGBA8);
    ASSERT_TRUE(Graphics::CopySurface(page, kPageW, kS, pagePixels.data(), kPageW * kS * 4, eSurface_RGBA8));
    GR_Texture_Prepare(opaque);
    GR_Texture_Prepare(page);
    GRTexture* target = MakeTarget(4, 4, false);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(GR_Texture_IsOpaque(opaque));
    EXPECT_FALSE(GR_Texture_IsOpaque(page));
    EXPECT_FALSE(GR_Texture_IsOpaque(target));
    const float imageU = float(kS - 1) / kPageW;  // one column short: a linear filter stays inside
    EXPECT_TRUE(GR_Texture_RegionOpaque(page, 0, 0, imageU, 1));
    EXPECT_FALSE(GR_Texture_RegionOpaque(page, 0, 0, float(kS) / kPageW, 1));
    EXPECT_FALSE(GR_Texture_RegionOpaque(page, 0, 0, 1, 1));
    EXPECT_FALSE(GR_Texture_RegionOpaque(page, -0.5f, 0, imageU, 1));

    ASSERT_TRUE(Start_Frame());
    UsePixelTarget(GR_GetMainRenderTarget(), kWindowW, kWindowH, 0xFF302010);
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
    GR_SetBlendMode(eBlendMode_Normal);
    VertexBuilder_Flush();
    // A kS-wide rectangle (texture columns 0..u1) at (x, y): as a triangle
    // list, or as a quad.
    auto rect = [&](GRTexture* t, bool quad, float x, float y, float u1, uint32_t colour) {
        const float w = u1 * float(t->width);
        const V24 tl{0, 0, colour, x, y, 0.5f}, tr{u1, 0, colour, x + w, y, 0.5f};
        const V24 br{u1, 1, colour, x + w, y + kS, 0.5f}, bl{0, 1, colour, x, y + kS, 0.5f};
        if (quad) {
            auto* v = static_cast<V24*>(VertexBuilder_AllocQuads(t, 24, 1));
            ASSERT_NE(v, nullptr);
            v[0] = tl, v[1] = tr, v[2] = br, v[3] = bl;
        } else {
            auto* v = static_cast<V24*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, t, 24, 6));
            ASSERT_NE(v, nullptr);
            v[0] = tl, v[1] = tr, v[2] = bl, v[3] = tr, v[4] = br, v[5] = bl;
        }
        VertexBuilder_Flush();
    };
    const float pageU = float(kS) / kPageW;
    struct Case {
        const char* what;
        GRTexture* texture;
        bool quad;
        float u1;
        uint32_t colour;
        bool unblended;
    };
    const Case cases[] = {
        // Row 0: white, row 1: tinted, row 2: half transparent (always blended).
        {"opaque texture", opaque, false, 1.0f, 0xFFFFFFFF, true},
        {"page as a list", page, false, pageU, 0xFFFFFFFF, false},
        {"opaque part of the page as a quad", page, true, imageU, 0xFFFFFFFF, true},
        {"opaque texture tinted", opaque, true, 1.0f, 0xFF4080C0, true},
        {"page tinted", page, false, pageU, 0xFF4080C0, false},
        {"opaque texture at half alpha", opaque, false, 1.0f, 0x80FFFFFF, false},
        {"page at half alpha", page, false, pageU, 0x80FFFFFF, false},
        // Point-sampled at whole pixels, the image's full width reads no
        // texel beside it; with its edges on pixel centres it might.
        {"the image's full width as a quad", page, true, pageU, 0xFFFFFFFF, true},
        {"the same on pixel centres", page, true, pageU, 0xFFFFFFFF, false},
    };
    const int rowOf[] = {0, 0, 0, 1, 1, 2, 2, 3, 3};
    const float shift[] = {0, 0, 0, 0, 0, 0, 0, 0, 0.5f};
    int column[4] = {};
    std::vector<std::pair<int, int>> at;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int x = 2 + column[rowOf[i]]++ * (kS + 2), y = 2 + rowOf[i] * (kS + 2);
        at.emplace_back(x, y);
        const uint64_t before = VertexBuilder_GetStats().unblendedDraws;
        rect(c.texture, c.quad, float(x) + shift[i], float(y), c.u1, c.colour);
        EXPECT_EQ(VertexBuilder_GetStats().unblendedDraws - before, c.unblended ? 1u : 0u) << c.what;
    }
    GR_D3D_BlitToBackBuffer();
    // What the window shows of each rectangle (the columns both draws cover).
    auto shown = [&](size_t i) { return ReadTarget(nullptr, at[i].first, at[i].second, kS - 1, kS); };
    std::vector<Rgba> white(static_cast<size_t>(kS - 1) * kS);
    for (int y = 0; y < kS; ++y)
        for (int x = 0; x < kS - 1; ++x) white[y * (kS - 1) + x] = image[y * kS + x];
    const std::pair<size_t, size_t> same[] = {{0, 1}, {2, 1}, {3, 4}, {5, 6}, {7, 1}};
    ASSERT_EQ(shown(1), white) << "the blended draw shows the image";
    for (auto [a, b] : same) EXPECT_EQ(shown(a), shown(b)) << cases[a].what << " / " << cases[b].what;
    EXPECT_NE(shown(3), white);  // the tint and the half alpha change the picture
    EXPECT_NE(shown(5), white);
    EXPECT_NE(shown(3), shown(5));
    EXPECT_TRUE(End_Frame(true));

    // A later upload with a transparent pixel takes the flag away.
    image[5] = Rgba{1, 2, 3, 0};
    ASSERT_TRUE(Graphics::CopySurface(opaque, kS, kS, image.data(), kS * kS * 4, eSurface_RGBA8));
    EXPECT_FALSE(GR_Texture_IsOpaque(opaque));
    EXPECT_FALSE(GR_Texture_RegionOpaque(opaque, 0, 0, 1, 1));
    EXPECT_TRUE(GR_Texture_RegionOpaque(opaque, 0, 0.5f, 1, 1));  // rows 4..7 and the row above, which a filter reads
    FreeTarget(target);
    GR_Texture_Free(opaque);
    GR_Texture_Free(page);
}

}  // namespace

}  // namespace Present_test
