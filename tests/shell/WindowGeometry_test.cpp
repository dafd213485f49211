// Window geometry on a window of the offscreen video driver, without a
// display device: size and full-screen requests as the main loop sees them
// (requested size, reset counter, resized flag), positions, the border
// switch keeping the client area in place, centring inside the frame, the
// monitor list, moving a lost window back onto a monitor, cursors and the
// mouse.
#include "shell/WindowGeometry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/device/GR_D3D.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "shell/CommandLine.h"
#include "shell/GameOptions.h"
#include "shell/Window.h"
#include "shell/input/IO_Input.h"

namespace WindowGeometry_test {

namespace {

class WindowGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        std::string why;
        ASSERT_TRUE(PlatformWindow_VideoAvailable(&why)) << why;
        Thread_MarkMainThread();
        g_CommandLine = CommandLineOptions();
        savedFlags = GR_DisplayFlags;
        savedBits = g_GameOptions.bits;
        savedName = g_GameDataFile.displayName;
        GR_D3D_ResetForTest();
        Window_ResetForTest();
        IO_Init();
    }
    void TearDown() override {
        Window_Destroy();
        PlatformWindow_OverrideScreen(0, 0, 0, 0);
        GR_DisplayFlags = savedFlags;
        g_GameOptions.bits = savedBits;
        g_GameDataFile.displayName = savedName;
        GR_D3D_ResetForTest();
        Window_ResetForTest();
        IO_Init();
    }
    // A window of client size w x h at (x, y), with the display record as the
    // main loop would find it between frames: no request pending.
    void Create(int w, int h, uint32_t flags = DISPLAY_RESIZABLE) {
        GR_DisplayFlags = flags;
        g_GameDataFile.displayName = const_cast<char*>("geometry");
        ASSERT_TRUE(Window_Create(w, h));
        Window_ProcessMessages();
        GR_D3D_ResetForTest();
        GR_SetWindowClientSize(w, h);
    }
    void ClientRect(int* x, int* y, int* w, int* h) {
        PlatformWindow_GetPosition(Window_Get(), x, y);
        PlatformWindow_GetClientSize(Window_Get(), w, h);
    }
    uint32_t savedFlags = 0;
    uint32_t savedBits = 0;
    char* savedName = nullptr;
};

// ---- size requests ----

struct SizeCase {
    const char* what;
    int pending;       // reset counter before the call
    bool fullscreen;
    int w, h;
    int wantPending;
    bool wantResized;
    int wantRequestW, wantRequestH;
};

TEST_F(WindowGeometryTest, SizeRequestsFollowTheCounterAndFullScreenRules) {
    PlatformWindow_OverrideScreen(1920, 1080, 0, 0);
    Create(320, 200);
    const SizeCase cases[] = {
        {"a new size asks for a reset in 10 iterations", 0, false, 400, 300, 10, true, 400, 300},
        {"the current size is only recorded", 0, false, 320, 200, 0, false, 320, 200},
        {"a pending display reset (1) is kept", 1, false, 400, 300, 1, true, 400, 300},
        {"a shorter countdown starts again at 10", 4, false, 400, 300, 10, true, 400, 300},
        {"a longer countdown is kept", 25, false, 400, 300, 25, true, 400, 300},
        {"full screen only remembers the size", 0, true, 400, 300, 0, false, 400, 300},
        {"a zero width is ignored", 0, false, 0, 300, 0, false, -1, -1},
        {"a negative height is ignored", 0, false, 400, -5, 0, false, -1, -1},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        GR_SetDisplayResetRequest(c.pending);
        GR_SetResized(false);
        GR_SetRequestedClientSize(-1, -1);
        GR_SetFullscreenRequested(c.fullscreen);
        GR_Window_SetSize(c.w, c.h);
        EXPECT_EQ(GR_GetDisplayResetRequest(), c.wantPending);
        EXPECT_EQ(GR_IsResized(), c.wantResized);
        int rw = 0, rh = 0;
        GR_GetRequestedClientSize(&rw, &rh);
        EXPECT_EQ(rw, c.wantRequestW);
        EXPECT_EQ(rh, c.wantRequestH);
    }
}

TEST_F(WindowGeometryTest, FullScreenTwiceAsksForOneResetAndRemembersTheWindowedSize) {
    Create(320, 200);
    GR_SetWindowedSize(0, 0);
    GR_Window_SetFullscreen(true);
    EXPECT_TRUE(GR_Window_GetFullscreen());
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);
    int w = 0, h = 0;
    GR_GetWindowedSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);

    // The main loop ran the reset; the same request again changes nothing.
    GR_SetDisplayResetRequest(0);
    GR_SetWindowClientSize(1920, 1080);
    GR_Window_SetFullscreen(true);
    EXPECT_EQ(GR_GetDisplayResetRequest(), 0);
    // Leaving keeps the remembered size for the way back.
    GR_Window_SetFullscreen(false);
    EXPECT_FALSE(GR_Window_GetFullscreen());
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);
    GR_GetWindowedSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
}

// ---- position, rectangle, border, centring ----

TEST_F(WindowGeometryTest, PositionMovesTheClientAreaExceptInFullScreen) {
    Create(320, 200);
    GR_Window_SetPosition(37, 52);
    EXPECT_EQ(GR_Window_GetX(), 37);
    EXPECT_EQ(GR_Window_GetY(), 52);
    GR_SetFullscreenRequested(true);
    GR_Window_SetPosition(300, 300);
    EXPECT_EQ(GR_Window_GetX(), 37);
    EXPECT_EQ(GR_Window_GetY(), 52);
}

TEST_F(WindowGeometryTest, RectanglePlacesThenRequestsTheSizeAndKeepsThePosition) {
    Create(320, 200);
    GR_SetKeepWindowPosition(false);
    GR_Window_SetRectangle(15, 25, 500, 260);
    EXPECT_EQ(GR_Window_GetX(), 15);
    EXPECT_EQ(GR_Window_GetY(), 25);
    int rw = 0, rh = 0;
    GR_GetRequestedClientSize(&rw, &rh);
    EXPECT_EQ(rw, 500);
    EXPECT_EQ(rh, 260);
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);
    // The mode switch that applies the size must not centre the window again.
    EXPECT_TRUE(GR_GetKeepWindowPosition());
}

TEST_F(WindowGeometryTest, BorderSwitchKeepsTheClientAreaWhereItIs) {
    Create(320, 200);
    GR_Window_SetPosition(100, 80);
    ASSERT_TRUE(GR_Window_GetShowBorder());

    GR_Window_SetShowBorder(false);
    EXPECT_FALSE(GR_Window_GetShowBorder());
    EXPECT_TRUE(Window_IsBorderless());
    EXPECT_EQ(PlatformWindow_GetStyle(Window_Get()) & PLATFORM_WINDOW_BORDERLESS, PLATFORM_WINDOW_BORDERLESS);
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);
    int x, y, w, h;
    ClientRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 80);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);

    // The style already current: no reset asked for.
    GR_SetDisplayResetRequest(0);
    GR_Window_SetShowBorder(false);
    EXPECT_EQ(GR_GetDisplayResetRequest(), 0);

    // Back to the bordered style, resizable as the header made it.
    GR_Window_SetShowBorder(true);
    EXPECT_TRUE(GR_Window_GetShowBorder());
    EXPECT_EQ(PlatformWindow_GetStyle(Window_Get()) & (PLATFORM_WINDOW_BORDERLESS | PLATFORM_WINDOW_RESIZABLE),
              PLATFORM_WINDOW_RESIZABLE);
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);
    ClientRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 80);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
}

TEST_F(WindowGeometryTest, BorderSwitchInFullScreenIsOnlyStored) {
    Create(320, 200);
    GR_SetFullscreenRequested(true);
    GR_Window_SetShowBorder(false);
    EXPECT_FALSE(GR_Window_GetShowBorder());
    EXPECT_EQ(GR_GetDisplayResetRequest(), 0);
    // Kept on the window for the return to windowed mode.
    EXPECT_EQ(PlatformWindow_GetStyle(Window_Get()) & PLATFORM_WINDOW_BORDERLESS, PLATFORM_WINDOW_BORDERLESS);
}

TEST_F(WindowGeometryTest, CentreCentresTheWholeWindowWithItsFrame) {
    // A caption of 20 and a frame of 4 rows and columns around the client area.
    PlatformWindow_OverrideScreen(1000, 700, 20, 4);
    Create(200, 100);
    GR_Window_Center();
    // Window 208 x 128 at ((1000 - 208) / 2, (700 - 128) / 2) = (396, 286);
    // its client area starts inside the frame and below the caption.
    EXPECT_EQ(GR_Window_GetX(), 400);
    EXPECT_EQ(GR_Window_GetY(), 310);

    GR_Window_SetShowBorder(false);
    GR_Window_Center();
    EXPECT_EQ(GR_Window_GetX(), 400);
    EXPECT_EQ(GR_Window_GetY(), 300);

    GR_SetFullscreenRequested(true);
    GR_Window_SetPosition(0, 0);  // ignored as well
    GR_SetFullscreenRequested(false);
    GR_Window_SetPosition(5, 6);
    GR_SetFullscreenRequested(true);
    GR_Window_Center();
    EXPECT_EQ(GR_Window_GetX(), 5);
    EXPECT_EQ(GR_Window_GetY(), 6);
}

// ---- monitors ----

struct MonitorCase {
    const char* what;
    double x1, y1, x2, y2;
    std::vector<double> want;
};

TEST_F(WindowGeometryTest, MonitorRectsGiveTheOverlapAndTheMonitor) {
    PlatformWindow_OverrideScreen(800, 600, 0, 0);
    const MonitorCase cases[] = {
        {"inside", 10, 20, 110, 220, {10, 20, 110, 220, 0, 0, 800, 600}},
        {"across the right and bottom edges", 700, 500, 900, 650, {700, 500, 800, 600, 0, 0, 800, 600}},
        {"across the left and top edges", -50, -40, 30, 20, {0, 0, 30, 20, 0, 0, 800, 600}},
        {"touching the right edge only", 800, 0, 900, 100, {0, 0, 0, 0, 0, 0, 800, 600}},
        {"off every monitor", -5000, -5000, -4000, -4000, {0, 0, 0, 0, 0, 0, 800, 600}},
    };
    for (const MonitorCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> out;
        EXPECT_EQ(GR_Window_GetMonitorRects(c.x1, c.y1, c.x2, c.y2, &out), 1);
        EXPECT_EQ(out, c.want);
    }
}

struct LostCase {
    const char* what;
    int x, y;
    int wantX, wantY;
};

TEST_F(WindowGeometryTest, AWindowOffEveryMonitorGoesToTheNearestEdge) {
    PlatformWindow_OverrideScreen(800, 600, 0, 0);
    Create(200, 100);
    const LostCase cases[] = {
        {"left of the monitor", -1000, 50, 0, 50},
        {"right of and below it", 900, 700, 600, 500},
        {"above it", 300, -400, 300, 0},
        {"partly on it: stays", -150, 550, -150, 550},
    };
    for (const LostCase& c : cases) {
        SCOPED_TRACE(c.what);
        GR_Window_SetPosition(c.x, c.y);
        GR_SetResized(false);
        GR_Window_KeepOnMonitor();
        EXPECT_EQ(GR_Window_GetX(), c.wantX);
        EXPECT_EQ(GR_Window_GetY(), c.wantY);
        EXPECT_EQ(GR_IsResized(), c.wantX != c.x || c.wantY != c.y);
        EXPECT_EQ(GR_Window_GetWidth(), 200);
        EXPECT_EQ(GR_Window_GetHeight(), 100);
    }
}

// ---- cursor and mouse ----

TEST_F(WindowGeometryTest, CursorConstantsPickTheirShapeAndUnknownOnesOnlyRecord) {
    g_GameOptions.bits |= 1u << OPTION_SHOW_CURSOR;
    Create(320, 200, DISPLAY_RESIZABLE | DISPLAY_SHOW_CURSOR);
    GR_Window_SetCursor(-3);  // the cross
    EXPECT_EQ(GR_Window_GetCursor(), -3);
    EXPECT_EQ(PlatformWindow_GetCursorShape(), 2);
    EXPECT_TRUE(PlatformWindow_CursorShown());
    GR_Window_SetCursor(-16);  // one of the six that share the "no" cursor
    EXPECT_EQ(PlatformWindow_GetCursorShape(), 11);
    GR_Window_SetCursor(-20);  // no entry: the shape stays
    EXPECT_EQ(GR_Window_GetCursor(), -20);
    EXPECT_EQ(PlatformWindow_GetCursorShape(), 11);
    GR_Window_SetCursor(-1);  // none
    EXPECT_FALSE(PlatformWindow_CursorShown());
    GR_Window_SetCursor(0);
    EXPECT_TRUE(PlatformWindow_CursorShown());
    EXPECT_EQ(PlatformWindow_GetCursorShape(), 0);

    // With the options' show-cursor switch off a change is only recorded.
    g_GameOptions.bits &= ~(1u << OPTION_SHOW_CURSOR);
    GR_Window_SetCursor(-19);
    EXPECT_EQ(GR_Window_GetCursor(), -19);
    EXPECT_EQ(PlatformWindow_GetCursorShape(), 0);
    GR_Window_SetCursor(-1);
    EXPECT_TRUE(PlatformWindow_CursorShown());
}

// Every constant from -25 to 2 against the cursor table (0 arrow, 1 none,
// 2 cross, 3 I-beam, 4..7 sizing, 8 up arrow, 9 wait, 10 hand, 11 no,
// 12 arrow with wait, 14 size all); -1 for a constant with no entry, which
// leaves the shape as it was.
TEST_F(WindowGeometryTest, EveryCursorConstantMapsToItsTableEntry) {
    g_GameOptions.bits |= 1u << OPTION_SHOW_CURSOR;
    Create(320, 200, DISPLAY_RESIZABLE | DISPLAY_SHOW_CURSOR);
    struct CursorCase {
        int constant;
        int index;
    };
    const CursorCase cases[] = {
        {2, -1},   {1, -1},   {0, 0},    {-1, 1},   {-2, 0},   {-3, 2},   {-4, 3},   {-5, 1},   {-6, 4},
        {-7, 5},   {-8, 6},   {-9, 7},   {-10, 8},  {-11, 9},  {-12, 10}, {-13, 11}, {-14, 11}, {-15, 11},
        {-16, 11}, {-17, 11}, {-18, 11}, {-19, 12}, {-20, -1}, {-21, 10}, {-22, 14}, {-23, -1}, {-25, -1},
    };
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(c.constant);
        GR_Window_SetCursor(-9);  // a shape none of the others has
        ASSERT_EQ(PlatformWindow_GetCursorShape(), 7);
        GR_Window_SetCursor(c.constant);
        EXPECT_EQ(GR_Window_GetCursor(), c.constant);
        EXPECT_EQ(PlatformWindow_GetCursorShape(), c.index < 0 ? 7 : c.index);
        EXPECT_EQ(PlatformWindow_CursorShown(), c.index != 1);
    }
}

TEST_F(WindowGeometryTest, MouseMovesOnlyWhileTheWindowHasTheFocus) {
    Create(320, 200);
    GR_Window_SetPosition(40, 30);
    Window_ProcessMessages();
    IO_Update();
    const int startX = IO_GetWindowX(0), startY = IO_GetWindowY(0);

    ASSERT_FALSE(Window_HasFocus());
    GR_Window_SetMousePos(111, 77);
    GR_Display_SetMousePosition(140, 100);
    Window_ProcessMessages();
    IO_Update();
    EXPECT_EQ(IO_GetWindowX(0), startX);
    EXPECT_EQ(IO_GetWindowY(0), startY);

    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::FocusGained));
    Window_ProcessMessages();
    ASSERT_TRUE(Window_HasFocus());
    GR_Window_SetMousePos(111, 77);
    Window_ProcessMessages();
    IO_Update();
    EXPECT_EQ(IO_GetWindowX(0), 111);
    EXPECT_EQ(IO_GetWindowY(0), 77);
    EXPECT_EQ(GR_Window_GetMouseX(), 111);
    EXPECT_EQ(GR_Display_GetMouseX(), 40 + 111);
    EXPECT_EQ(GR_Display_GetMouseY(), 30 + 77);

    // A screen position lands at the client point under it.
    GR_Display_SetMousePosition(140, 100);
    Window_ProcessMessages();
    IO_Update();
    EXPECT_EQ(IO_GetWindowX(0), 100);
    EXPECT_EQ(IO_GetWindowY(0), 70);
    EXPECT_EQ(GR_Display_GetMouseX(), 140);
    EXPECT_EQ(GR_Display_GetMouseY(), 100);
}

}  // namespace

}  // namespace WindowGeometry_test
