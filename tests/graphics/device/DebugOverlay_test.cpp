// The debug overlay: its timing blocks and the frame rate they give on a
// clock the test drives, the text layout of its font (tabs), the version
// panel's text, the hidden tap sequences, and what it draws into the window
// at the end of a scene (read back from the window as it is presented).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/Debug_OverlayDraw.h"
#include "graphics/device/Present.h"
#include "graphics/textures/ImageDecode.h"
#include "platform/Clock.h"
#include "script/Debug_Overlay.h"
#include "shell/GameOptions.h"
#include "shell/Window.h"
#include "shell/input/IO_Input.h"
#include "support/GpuFixture.h"

namespace DebugOverlay_test {

using namespace gpu_test;

namespace {

// Runs the test on a clock that moves only when told to.
class OverlayClock {
public:
    OverlayClock() : clock(1000000) { Clock_SetSource(&clock); }
    ~OverlayClock() { Clock_SetSource(nullptr); }
    ManualClock clock;
};

TEST(DebugOverlay, ATotalBlockOf33333MicrosecondsGivesThirtyFramesASecond) {
    OverlayClock c;
    DebugOverlay_ResetTiming();
    DebugOverlay_StartFrameTiming();
    ASSERT_EQ(DebugOverlay_BlockCount(), 1);
    EXPECT_STREQ(DebugOverlay_Blocks()[0].label, "Total");
    EXPECT_EQ(DebugOverlay_Blocks()[0].colour, 0xFF000080u);
    c.clock.Advance(1000);
    DebugOverlay_BeginTiming(0xFF0000FFu, "Update");
    c.clock.Advance(2000);
    DebugOverlay_EndTiming();
    c.clock.Advance(33333 - 3000);
    DebugOverlay_MeasureFrame();
    EXPECT_EQ(static_cast<int>(DebugOverlay_FrameRate()), 30);
    EXPECT_EQ(DebugOverlay_Blocks()[1].end - DebugOverlay_Blocks()[1].start, 2000);
    EXPECT_EQ(DebugOverlay_OpenCount(), 0);

    // The next frame keeps this one's rate as the previous one.
    DebugOverlay_SetFrameTimingStarted(false);
    DebugOverlay_BeginTiming(0xFF00FF00u, "IO&Osprel");  // starts the frame's timing first
    EXPECT_EQ(DebugOverlay_BlockCount(), 2);
    EXPECT_STREQ(DebugOverlay_Blocks()[0].label, "Total");
    c.clock.Advance(16666);
    DebugOverlay_EndTiming();
    DebugOverlay_MeasureFrame();
    EXPECT_EQ(static_cast<int>(DebugOverlay_FrameRate()), 60);
    EXPECT_EQ(static_cast<int>(DebugOverlay_PreviousFrameRate()), 30);
    DebugOverlay_SetFrameTimingStarted(false);
}

TEST(DebugOverlay, BlocksBeyond1024AreNotTakenAndAnEmptyStackIgnoresEnd) {
    OverlayClock c;
    DebugOverlay_ResetTiming();
    DebugOverlay_StartFrameTiming();
    for (int i = 0; i < 1100; ++i) DebugOverlay_BeginTiming(0xFFFFFFFFu, "Text");
    EXPECT_EQ(DebugOverlay_BlockCount(), kDebugOverlayMaxBlocks);
    EXPECT_EQ(DebugOverlay_OpenCount(), kDebugOverlayMaxBlocks);
    for (int i = 0; i < 1100; ++i) DebugOverlay_EndTiming();
    EXPECT_EQ(DebugOverlay_OpenCount(), 0);
    DebugOverlay_EndTiming();
    EXPECT_EQ(DebugOverlay_OpenCount(), 0);
    DebugOverlay_SetFrameTimingStarted(false);
}

// Where the first glyph after a tab lands: x is cut to an integer, a tab
// moves it up to a multiple of 64, one already on a multiple stays.
TEST(DebugOverlay, TabsMoveToMultiplesOf64) {
    struct Row {
        float x;
        const char* text;
        int index;  // the byte whose left edge is checked
        float at;
    };
    int a[4];
    DebugOverlay_Glyph('A', a);
    const float w = static_cast<float>(a[2]);
    const Row rows[] = {
        {0.0f, "\tA", 1, 0.0f},    {65.0f, "\tA", 1, 128.0f}, {64.0f, "\tA", 1, 64.0f},
        {0.0f, "A\tA", 2, 64.0f},  {10.7f, "AA", 1, 10.0f + w}, {127.9f, "\t\tA", 2, 128.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + " " + r.text);
        std::vector<float> xs(8, -1.0f);
        DebugOverlay_LayoutText(r.x, 1.0f, r.text, 8, xs.data());
        EXPECT_EQ(xs[static_cast<size_t>(r.index)], r.at);
    }
    // The advance runs from the integer start to the end of the last glyph.
    EXPECT_EQ(DebugOverlay_LayoutText(65.0f, 1.0f, "\tA", 2, nullptr), 128 + static_cast<int>(w) - 65);
    EXPECT_EQ(DebugOverlay_TextWidth("AA\tA", 4), 3 * static_cast<int>(w));
    int high[4];
    DebugOverlay_Glyph(200, high);
    EXPECT_EQ(high[2], 0) << "no glyph from 137 up";
}

TEST(DebugOverlay, TheVersionPanelText) {
    char text[256];
    DebugOverlay_VersionText(text, sizeof text);
    EXPECT_STREQ(text, "Osprel Games Runner v2023.4(0)[r113] ");
    const bool headerRead = g_GameDataFile.headerRead;
    char* name = g_GameDataFile.gameName;
    g_GameDataFile.headerRead = false;
    EXPECT_FALSE(DebugOverlay_GameText(text, sizeof text));
    g_GameDataFile.headerRead = true;
    g_GameDataFile.gameName = const_cast<char*>("Zandorin");
    g_GameOptions.versionMajor = 1;
    g_GameOptions.versionMinor = 2;
    ASSERT_TRUE(DebugOverlay_GameText(text, sizeof text));
    EXPECT_STREQ(text, "Game : Zandorin v1.2");
    g_GameDataFile.headerRead = headerRead;
    g_GameDataFile.gameName = name;
    g_GameOptions.versionMajor = g_GameOptions.versionMinor = 0;
}

// The hidden sequences on a 400 x 240 default size: a cell is 40 x 24.
TEST(DebugOverlay, TapSequences) {
    const DebugOverlayTapSequence& seq = DebugOverlay_VersionSequence();
    ASSERT_EQ(seq.length, 7);
    ASSERT_EQ(DebugOverlay_MenuSequence().length, 8);
    auto centre = [](uint32_t step, float* x, float* y) {
        *x = static_cast<float>(step & 0xFF) * 40.0f + 20.0f;
        *y = static_cast<float>((step >> 8) & 0xFF) * 24.0f + 12.0f;
    };
    float x = 0, y = 0;
    DebugOverlay_SetTapCounter(0);
    centre(seq.steps[0], &x, &y);
    EXPECT_FALSE(DebugOverlay_MatchTapSequence(seq, x, y, 400, 240));
    centre(seq.steps[1], &x, &y);
    EXPECT_FALSE(DebugOverlay_MatchTapSequence(seq, x, y, 400, 240));
    ASSERT_EQ(DebugOverlay_TapCounter(), 2);
    // Releases outside the 10 x 10 grid leave the counter as it is.
    for (const auto& [ox, oy] : std::vector<std::pair<float, float>>{{400, 10}, {10, 240}, {-5, 10}, {900, 900}})
        EXPECT_FALSE(DebugOverlay_MatchTapSequence(seq, ox, oy, 400, 240));
    EXPECT_EQ(DebugOverlay_TapCounter(), 2);
    // The rest completes it once, and the counter starts over.
    bool done = false;
    for (int i = 2; i < seq.length; ++i) {
        centre(seq.steps[i], &x, &y);
        done = DebugOverlay_MatchTapSequence(seq, x, y, 400, 240);
        EXPECT_EQ(done, i == seq.length - 1) << i;
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(DebugOverlay_TapCounter(), 0);
    // A release inside the grid on another cell resets the counter.
    centre(seq.steps[0], &x, &y);
    DebugOverlay_MatchTapSequence(seq, x, y, 400, 240);
    EXPECT_EQ(DebugOverlay_TapCounter(), 1);
    const uint32_t wanted = seq.steps[1];
    const float far = (wanted & 0xFF) > 4 ? 20.0f : 380.0f;  // at least four cells off the step
    EXPECT_FALSE(DebugOverlay_MatchTapSequence(seq, far, 12.0f + 24.0f * static_cast<float>((wanted >> 8) & 0xFF), 400,
                                               240));
    EXPECT_EQ(DebugOverlay_TapCounter(), 0);
}

// Frames on the window: the overlay draws at the end of the scene, before
// the present; the test reads the window's back buffer as it is presented.
class DebugOverlayFrameTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        if (GR_GetFramePacing().frameOpen) End_Frame(false);
        Window_SetDefaultSize(kWindowW, kWindowH);
        savedFlags = DebugOverlay_Flags;
        BuiltinImage_UseDefaultTable();
        DebugOverlay_Reset();
    }
    void TearDown() override {
        DebugOverlay_Flags = savedFlags;
        if (GR_GetFramePacing().frameOpen) End_Frame(false);
    }
    // One scene of `micros` on the fake clock over a black frame; returns the
    // window as it is presented.
    std::vector<Rgba> Frame(ManualClock& clock, int64_t micros) {
        EXPECT_TRUE(Start_Frame());
        PlainPixelStates();
        GR_D3D_SetViewport(0, 0, kWindowW, kWindowH);
        GR_Clear(0xFF000000, 1.0f, GR_CLEAR_COLOUR);
        VertexBuilder_Flush();
        clock.Advance(micros);
        GR_D3D_EndScene();
        GR_D3D_BlitToBackBuffer();
        std::vector<Rgba> shown = ReadTarget(nullptr, 0, 0, kWindowW, kWindowH);
        EXPECT_TRUE(End_Frame(true));
        return shown;
    }
    static Rgba At(const std::vector<Rgba>& shown, int x, int y) {
        return shown.at(static_cast<size_t>(y) * kWindowW + static_cast<size_t>(x));
    }
    int32_t savedFlags = 0;
};

TEST_F(DebugOverlayFrameTest, WithNoFlagsNothingIsDrawnButTheRateIsMeasured) {
    OverlayClock c;
    DebugOverlay_Flags = 0;
    const std::vector<Rgba> shown = Frame(c.clock, 20000);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWindowW * kWindowH));
    int lit = 0;
    for (const Rgba& p : shown)
        if (p.r != 0 || p.g != 0 || p.b != 0) ++lit;
    EXPECT_EQ(lit, 0);
    EXPECT_EQ(static_cast<int>(DebugOverlay_FrameRate()), 50);
}

TEST_F(DebugOverlayFrameTest, TheRateGraphOfA33333MicrosecondFrameReachesHalfTheDefaultWidth) {
    OverlayClock c;
    DebugOverlay_Flags = DEBUG_OVERLAY_FRAME_TIME;
    const std::vector<Rgba> shown = Frame(c.clock, 33333);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWindowW * kWindowH));
    EXPECT_EQ(static_cast<int>(DebugOverlay_FrameRate()), 30);
    // Row 19: the bars (rows 10 to 19) below the text. The "Total" block
    // (0xFF000080: red 128) runs from x 0 to 33333 / 66666.664 of the width;
    // the white lines at every quarter are left out.
    const Rgba total{128, 0, 0, 255}, black{0, 0, 0, 255}, white{255, 255, 255, 255};
    const int half = kWindowW / 2;
    for (int x = 2; x < half - 1; ++x) {
        if (x >= kWindowW / 4 - 1 && x <= kWindowW / 4 + 1) continue;
        EXPECT_EQ(At(shown, x, 19), total) << x;
    }
    for (int x = half + 2; x < kWindowW - 2; ++x) {
        if (x >= 3 * kWindowW / 4 - 1 && x <= 3 * kWindowW / 4 + 1) continue;
        EXPECT_EQ(At(shown, x, 19), black) << x;
    }
    // The quarter lines reach above the bars (rows 8 and 9).
    int whiteAbove = 0;
    for (int x = half - 1; x <= half + 1; ++x)
        if (At(shown, x, 9) == white) ++whiteAbove;
    EXPECT_EQ(whiteAbove, 1);
    // Below the bars nothing is drawn.
    for (int x = 0; x < kWindowW; ++x) EXPECT_EQ(At(shown, x, 21), black) << x;
    // The frame-rate text is drawn at the top left: some white pixels there.
    int text = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 40; ++x)
            if (At(shown, x, y) == white) ++text;
    EXPECT_GT(text, 0);
}

TEST_F(DebugOverlayFrameTest, AReleaseOnTheCloseBoxClosesThePanelAndTheMenu) {
    OverlayClock c;
    DebugOverlay_Flags = DEBUG_OVERLAY_VERSION | DEBUG_OVERLAY_MENU;
    // No room: the mouse is in back-buffer pixels; the box is x (W-80, W-16), y 81..95.
    InputState& s = IO_State();
    s.buttonReleased[0][0] = 1;  // the left button (1) of the mouse
    // The menu's first toggle (x 11..73, y 11..25) flips the frame-time bit.
    s.windowX[0] = 20;
    s.windowY[0] = 15;
    Frame(c.clock, 16666);
    EXPECT_EQ(DebugOverlay_Flags, DEBUG_OVERLAY_VERSION | DEBUG_OVERLAY_MENU | DEBUG_OVERLAY_FRAME_TIME);
    s.windowX[0] = kWindowW - 40;
    s.windowY[0] = 85;
    Frame(c.clock, 16666);
    EXPECT_EQ(DebugOverlay_Flags, DEBUG_OVERLAY_FRAME_TIME);
    s.buttonReleased[0][0] = 0;
}

}  // namespace

}  // namespace DebugOverlay_test
