// Full screen on and off through the frame's display reset, on a real window
// and device (the offscreen driver here; SDL_VIDEODRIVER=x11 runs the same
// under an X server, with or without a window manager): the back buffer
// always has the size the window really has, and leaving full screen gives
// the window its windowed size again even when no window manager restores it.
#include <gtest/gtest.h>

#include <string>

#include "graphics/device/GR_D3D.h"
#include "platform/Gpu.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "shell/Window.h"
#include "support/GpuFixture.h"

namespace FullScreen_test {

namespace {

struct Sizes {
    int backW = 0, backH = 0;          // the back buffer
    int reportedW = 0, reportedH = 0;  // the window size the runtime reports
    int windowW = 0, windowH = 0;      // the window as the window system has it
    int drawableW = 0, drawableH = 0;  // what the window's picture fills
};

Sizes Now() {
    Sizes s;
    GR_GetBackbufferSize(&s.backW, &s.backH);
    s.reportedW = GR_GetWindowWidth();
    s.reportedH = GR_GetWindowHeight();
    PlatformWindow_GetClientSize(Window_Get(), &s.windowW, &s.windowH);
    Gpu_DrawableSize(&s.drawableW, &s.drawableH);
    return s;
}

std::string Describe(const Sizes& s) {
    return "back " + std::to_string(s.backW) + "x" + std::to_string(s.backH) + ", reported " +
           std::to_string(s.reportedW) + "x" + std::to_string(s.reportedH) + ", window " +
           std::to_string(s.windowW) + "x" + std::to_string(s.windowH) + ", drawable " +
           std::to_string(s.drawableW) + "x" + std::to_string(s.drawableH);
}

void ExpectFollowsTheWindow(const Sizes& s, const char* when) {
    EXPECT_EQ(s.backW, s.windowW) << when << ": " << Describe(s);
    EXPECT_EQ(s.backH, s.windowH) << when << ": " << Describe(s);
    EXPECT_EQ(s.reportedW, s.windowW) << when << ": " << Describe(s);
    EXPECT_EQ(s.reportedH, s.windowH) << when << ": " << Describe(s);
    EXPECT_EQ(s.drawableW, s.backW) << when << ": " << Describe(s);
    EXPECT_EQ(s.drawableH, s.backH) << when << ": " << Describe(s);
}

// Frames of the loop as far as the display goes: events, then the reset
// countdown.
void Frames(int n) {
    for (int i = 0; i < n; ++i) {
        Window_ProcessMessages();
        GR_ServiceDisplayResetRequest();
    }
}

class FullScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread_MarkMainThread();
        device = gpu_test::MakeWindowDevice(kW, kH, 0);
        ASSERT_TRUE(device.open) << device.why;
        PlatformWindow_Show(Window_Get());
        Frames(12);
    }
    void TearDown() override {
        PlatformWindow_OverrideScreen(0, 0, 0, 0);
        GR_Shutdown();
        Window_Destroy();
        GR_D3D_ResetForTest();
        Window_ResetForTest();
    }
    void SetFullScreen(bool on) {
        GR_SetFullscreenRequested(on);
        GR_SetDisplayResetRequest(10);
        Frames(12);
    }
    static constexpr int kW = 320, kH = 200;
    gpu_test::Device device;
};

TEST_F(FullScreenTest, TheBackBufferFollowsTheWindowInAndOutOfFullScreen) {
    // Once with the display's own size, once with a display that reports a
    // larger size than the window can have.
    for (bool override : {false, true}) {
        SCOPED_TRACE(override ? "a display that reports 4000 x 3000" : "the display's own size");
        if (override) PlatformWindow_OverrideScreen(4000, 3000, 0, 0);
        const Sizes windowed = Now();
        EXPECT_EQ(windowed.windowW, kW);
        EXPECT_EQ(windowed.windowH, kH);
        ExpectFollowsTheWindow(windowed, "windowed");

        SetFullScreen(true);
        const Sizes full = Now();
        EXPECT_NE(PlatformWindow_GetStyle(Window_Get()) & PLATFORM_WINDOW_FULLSCREEN, 0);
        EXPECT_GT(full.windowW, kW) << Describe(full);
        ExpectFollowsTheWindow(full, "full screen");

        SetFullScreen(false);
        const Sizes back = Now();
        EXPECT_EQ(PlatformWindow_GetStyle(Window_Get()) & PLATFORM_WINDOW_FULLSCREEN, 0);
        EXPECT_EQ(back.windowW, kW) << Describe(back);
        EXPECT_EQ(back.windowH, kH) << Describe(back);
        ExpectFollowsTheWindow(back, "windowed again");
    }
}

// A size event while full screen (a window manager that sizes the window
// later, or otherwise) asks for a reset when the size differs from the back
// buffer's; the reset takes the size the window has.
TEST_F(FullScreenTest, ASizeEventWhileFullScreenAsksForAResetWhenTheSizeDiffers) {
    SetFullScreen(true);
    const Sizes full = Now();
    ASSERT_EQ(GR_GetDisplayResetRequest(), 0);
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::Resized, full.backW, full.backH));
    Window_ProcessMessages();
    EXPECT_EQ(GR_GetDisplayResetRequest(), 0) << "the size it has";
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::Resized, full.backW - 100, full.backH));
    Window_ProcessMessages();
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);
    int rw = 0, rh = 0;
    GR_GetRequestedClientSize(&rw, &rh);
    EXPECT_EQ(rw, -1) << "no windowed size is asked for";
    Frames(12);
    ExpectFollowsTheWindow(Now(), "after the reset");
}

}  // namespace

}  // namespace FullScreen_test
