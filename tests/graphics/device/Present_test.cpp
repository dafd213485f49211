// The frame bracket, the present and frame pacing: what opening and closing a
// frame does and does not do, the copy of the main render target to the back
// buffer, the choice of swap interval, the vertical-blank wait statistics
// (with a fake wait and clock), refresh-rate tracking, and the spread of
// frame start times on the real clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "core/Timing.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Present.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"
#include "world/MainLoop.h"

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

// 600 frames at 60 fps on the real clock, paced the way the main loop paces
// them: the frame start intervals keep the period, and nearly all lie within
// 2 ms of it. Other processes can delay single frames by far more, so a
// disturbed run is repeated (at most three runs) and the bounds are generous:
// a spread (max - min) under 8 ms, or else at least 90% of the intervals
// within 2 ms of the period. The figures are printed.
struct PaceFigures {
    int64_t min, max, p1, p99, median;
    double mean;
    double withinTwoMs;  // share of intervals within 2 ms of the period
};

PaceFigures PaceSixHundredFrames() {
    const int32_t rate = 60;
    int64_t waitEnd = Timing_Time();
    std::vector<int64_t> starts;
    GRTexture* white = GR_GetWhiteTexture();
    for (int frame = 0; frame < 610; ++frame) {
        // The main loop's pacing step.
        const int64_t iterationStart = Timing_Time();
        int64_t sleep = MainLoop_SleepTime(rate, iterationStart - waitEnd);
        GR_GetFramePacing().targetFrameRate = rate;
        GR_GetFramePacing().vsyncsPerFrame = 0;
        FramePacing& loop = Run_Pacing();
        if (loop.timingMethod == 1 && !loop.vsyncFallback) {
            int32_t interval = loop.vsync ? 1 : 0;
            if (MainLoop_VblankInterval(loop.refreshRate, rate, interval, &interval)) sleep = 0;
            GR_GetFramePacing().vsyncsPerFrame = interval;
        }
        Timing_Wait(sleep, true);
        waitEnd = Timing_Time();
        starts.push_back(waitEnd);
        Start_Frame();
        for (int q = 0; q < 50; ++q) {
            auto* v = static_cast<float*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, white, 24, 6));
            std::fill(v, v + 36, 0.0f);
        }
        End_Frame(true);
    }
    // The first frames settle the pacing (the fall-back to sleeping happens there).
    std::vector<int64_t> intervals;
    for (size_t i = 11; i < starts.size(); ++i) intervals.push_back(starts[i] - starts[i - 1]);
    std::sort(intervals.begin(), intervals.end());
    int64_t sum = 0;
    int within = 0;
    for (int64_t d : intervals) {
        sum += d;
        if (std::llabs(d - 1000000 / rate) <= 2000) ++within;
    }
    const size_t n = intervals.size();
    return PaceFigures{intervals.front(), intervals.back(), intervals[n / 100], intervals[n * 99 / 100],
                       intervals[n / 2], double(sum) / double(n), double(within) / double(n)};
}

TEST_F(PresentTest, SixHundredFramesAtSixtyFpsKeepAnEvenPace) {
    GR_SetDisplayRateHook(nullptr);
    Timing_Init();
    PaceFigures best{};
    for (int run = 0; run < 3; ++run) {
        const PaceFigures f = PaceSixHundredFrames();
        std::printf("run %d, 599 frame start intervals: mean %.1f us, median %lld, min %lld, max %lld, spread (max - min) "
                    "%lld us, p1 %lld, p99 %lld, p99 - p1 %lld us, within 2 ms of the period %.1f%%\n",
                    run + 1, f.mean, (long long)f.median, (long long)f.min, (long long)f.max,
                    (long long)(f.max - f.min), (long long)f.p1, (long long)f.p99, (long long)(f.p99 - f.p1),
                    100.0 * f.withinTwoMs);
        if (run == 0 || f.max - f.min < best.max - best.min ||
            (best.max - best.min >= 8000 && f.withinTwoMs > best.withinTwoMs))
            best = f;
        if (best.max - best.min < 8000) break;
    }
    EXPECT_TRUE(Run_Pacing().vsyncFallback);  // no vertical-blank wait here: sleep pacing
    EXPECT_TRUE(best.max - best.min < 8000 || best.withinTwoMs >= 0.9)
        << "spread " << best.max - best.min << " us, " << 100.0 * best.withinTwoMs << "% within 2 ms";
    EXPECT_NEAR(double(best.median), 1000000.0 / 60, 500.0);
}

}  // namespace
