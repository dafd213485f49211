/*
 * Tests the game window in three layers: the arithmetic that fits a client size to a screen, the
 * message pump fed with synthetic events, and whole games run from data files written on the spot.
 * In the pump tests an event is pushed into the platform queue, Window_ProcessMessages takes it
 * out, and the input, display and quit state is then checked; keys and buttons also need IO_Update
 * before a frame sees them. The whole runs go through Runner_Main, and their event functions
 * record what they see in globals, which the test reads once the run has returned. Window, display
 * and input state is shared by the whole process, so the fixtures reset or restore what the tests
 * change.
 */
#include "shell/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "core/Console.h"
#include "datawriter/DataWriter.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/ImageDecode.h"
#include "platform/Files.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "script/Code_Function.h"
#include "shell/CommandLine.h"
#include "shell/GameData.h"
#include "shell/GameOptions.h"
#include "shell/Runner.h"
#include "shell/input/IO_Input.h"
#include "support/GameFile.h"
#include "support/TestLinkage.h"
#include "world/MainLoop.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"

namespace Window_test {

namespace {

// SDL scancodes (USB usage numbers) used below.
constexpr int SC_A = 4, SC_RETURN = 40, SC_BACKSPACE = 42, SC_F4 = 61, SC_LCTRL = 224, SC_LSHIFT = 225,
              SC_LALT = 226, SC_RCTRL = 228, SC_RSHIFT = 229, SC_RALT = 230;

// ---- fitting a client size to the screen ----

struct FitCase {
    const char* what;
    // The margin is taken from the screen height alone: with a 1000 x 700 screen and a margin of
    // 30 the limits are 1000 wide and 670 high.
    int w, h, screenW, screenH, margin;
    bool keepAspect;
    int wantW, wantH;
};

// The width is fitted first and the height second, and with keep aspect each step scales the other
// side. For 2000 x 1500 on 1000 x 700 with margin 40, the width drops to 1000 and the height to
// 750; 750 exceeds 660, so the width becomes 1000 * 660 / 750 = 880. Without keep aspect the two
// sides are clamped separately to 1000 x 660. Fractions are cut off: 800 * 800 / 900 gives 711.
TEST(WindowFitTest, ClampsToTheScreenAndScalesWithKeepAspect) {
    const FitCase cases[] = {
        {"fits as it is", 800, 600, 1920, 1080, 30, true, 800, 600},
        {"exactly the screen less the margin", 1000, 670, 1000, 700, 30, true, 1000, 670},
        {"too wide, keep aspect", 2400, 1440, 1200, 1000, 30, true, 1200, 720},
        {"too wide, then too tall: width scaled again", 2000, 1500, 1000, 700, 40, true, 880, 660},
        {"too wide and tall without keep aspect", 2000, 1500, 1000, 700, 40, false, 1000, 660},
        {"only too tall, keep aspect", 800, 900, 1920, 800, 0, true, 711, 800},
        {"the game's size on a small laptop screen", 1200, 720, 1024, 600, 28, true, 953, 572},
        {"unknown screen: unchanged", 1200, 720, 0, 0, 0, true, 1200, 720},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        int w = c.w, h = c.h;
        Window_FitToScreen(&w, &h, c.screenW, c.screenH, c.margin, c.keepAspect);
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
    }
}

// ---- the window and its procedure under the offscreen driver ----

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 0 leaves a driver already chosen in the environment in place.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        std::string why;
        ASSERT_TRUE(PlatformWindow_VideoAvailable(&why)) << why;
        // The pump does nothing on a thread that is not the main one, so this has to come before
        // the Drain below.
        Thread_MarkMainThread();
        g_CommandLine = CommandLineOptions();
        GR_D3D_ResetForTest();
        Window_ResetForTest();
        IO_Init();
        // The process's first poll takes the frame state over the pending one.
        IO_Update();
        savedFlags = GR_DisplayFlags;
        savedW = g_GameDataFile.windowWidth;
        savedH = g_GameDataFile.windowHeight;
        savedName = g_GameDataFile.displayName;
        // Comes last, so that events still queued from an earlier test are pumped away before this
        // one pushes its own.
        Drain();
    }
    void TearDown() override {
        // The window goes first, while the state it was made with still stands; the saved header
        // values and the reset calls follow.
        Window_Destroy();
        PlatformWindow_OverrideScreen(0, 0, 0, 0);
        GR_DisplayFlags = savedFlags;
        g_GameDataFile.windowWidth = savedW;
        g_GameDataFile.windowHeight = savedH;
        g_GameDataFile.displayName = savedName;
        Window_ClearQuit();
        GR_D3D_ResetForTest();
        Window_ResetForTest();
        IO_Init();
    }
    // Pumps away whatever the driver queued (window creation events).
    void Drain() {
        // Pump first, reset second: pumping can turn a queued size event into a display reset
        // request, and the reset then drops that request so the test starts with none pending.
        Window_ProcessMessages();
        GR_D3D_ResetForTest();
    }
    // Creates the window from a header of the given size, flags and name.
    void Create(int w, int h, uint32_t flags, const char* name) {
        g_GameDataFile.windowWidth = static_cast<uint32_t>(w);
        g_GameDataFile.windowHeight = static_cast<uint32_t>(h);
        // The header record holds a plain pointer, so the name has to outlive the window; the
        // tests pass literals, and TearDown puts the saved pointer back.
        g_GameDataFile.displayName = const_cast<char*>(name);
        GR_DisplayFlags = flags;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(Window_Create(w, h));
        ASSERT_NE(Window_Get(), nullptr);
    }
    // Pumps and moves the pending input into the frame state.
    void Frame() {
        // The order matters: the pump fills the pending input, and IO_Update turns it into the
        // state that the pressed, down and released queries answer from. Swapped, a pushed key
        // would show one frame late.
        Window_ProcessMessages();
        IO_Update();
    }
    uint32_t savedFlags = 0;
    uint32_t savedW = 0, savedH = 0;
    char* savedName = nullptr;
};

// The overridden screen is larger than the header's 1200 x 720, so fitting leaves the size alone
// and the checks can compare against the header directly.
TEST_F(WindowTest, CreatedHiddenWithTheHeaderSizeAndCaption) {
    PlatformWindow_OverrideScreen(1920, 1080, 0, 0);
    // A hex escape takes in each hex digit that follows it, so the letter after \xBC is written as
    // an escape too; as a plain letter it would become part of the one before.
    const char* name = "Zandorin \xE2\x80\x93 S\xC3\xBC\x64";  // en dash and u-umlaut in UTF-8
    Create(1200, 720, DISPLAY_RESIZABLE, name);
    int w = 0, h = 0;
    PlatformWindow_GetClientSize(Window_Get(), &w, &h);
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(PlatformWindow_GetCaption(Window_Get()), name);
    EXPECT_STREQ(GR_Window_GetCaption(), name);
    EXPECT_FALSE(PlatformWindow_IsShown(Window_Get()));
    // Compared as a whole, not masked, so an unexpected extra style bit fails as well.
    EXPECT_EQ(PlatformWindow_GetStyle(Window_Get()), PLATFORM_WINDOW_RESIZABLE);
    EXPECT_FALSE(Window_IsBorderless());
    EXPECT_EQ(Window_GetDefaultWidth(), 1200);
    EXPECT_EQ(Window_GetDefaultHeight(), 720);
    EXPECT_EQ(GR_GetWindowWidth(), 1200);
    EXPECT_EQ(GR_GetWindowHeight(), 720);
    // A caption set later reaches the window.
    GR_Window_SetCaption("second");
    EXPECT_EQ(PlatformWindow_GetCaption(Window_Get()), "second");
    // Until this call the window stays hidden; bringing it to the front is what shows it.
    Window_BringToFront();
    EXPECT_TRUE(PlatformWindow_IsShown(Window_Get()));
    Window_Destroy();
    EXPECT_EQ(Window_Get(), nullptr);
}

// On a small screen the window is fitted; a borderless one may use the
// caption's and frame's rows as well.
TEST_F(WindowTest, FittedToTheScreenAndBorderlessUsesNoCaptionMargin) {
    PlatformWindow_OverrideScreen(1024, 600, 20, 4);
    Create(1200, 720, DISPLAY_KEEP_ASPECT, "framed");
    int w = 0, h = 0;
    PlatformWindow_GetClientSize(Window_Get(), &w, &h);
    EXPECT_EQ(w, 953);  // 1024 x 614 first, then 572 rows: 600 less 20 + 2 x 4
    EXPECT_EQ(h, 572);
    // The second half needs a fresh window, because the border style and the margin are settled at
    // creation from the display flags.
    Window_Destroy();

    // With no margin the height limit is the full 600 rows: 1200 x 720 becomes 1024 x 614, and
    // then 1024 * 600 / 614 = 1000.6 is cut to 1000.
    Create(1200, 720, DISPLAY_KEEP_ASPECT | DISPLAY_BORDERLESS, "borderless");
    PlatformWindow_GetClientSize(Window_Get(), &w, &h);
    EXPECT_EQ(w, 1000);  // 1024 x 614, then the whole 600 rows
    EXPECT_EQ(h, 600);
    EXPECT_TRUE(Window_IsBorderless());
    EXPECT_EQ(PlatformWindow_GetStyle(Window_Get()) & PLATFORM_WINDOW_BORDERLESS, PLATFORM_WINDOW_BORDERLESS);
}

// The header size is kept as the size to go back to when full screen ends, even though the window
// itself starts in full screen style.
TEST_F(WindowTest, FullScreenFlagSavesTheHeaderSizeAsTheWindowedSize) {
    PlatformWindow_OverrideScreen(1920, 1080, 0, 0);
    Create(640, 360, DISPLAY_FULLSCREEN, "full");
    EXPECT_EQ(PlatformWindow_GetStyle(Window_Get()) & PLATFORM_WINDOW_FULLSCREEN, PLATFORM_WINDOW_FULLSCREEN);
    int w = 0, h = 0;
    Window_GetSavedWindowedSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
}

TEST_F(WindowTest, CloseWritesTheGameEndLineAndPostsQuit) {
    Create(320, 200, 0, "close");
    Drain();
    ASSERT_FALSE(Window_QuitPosted());
    // Capturing starts after Drain, so the text holds just what handling the close event prints.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::Close));
    Window_ProcessMessages();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("###game_end###254\n"), std::string::npos) << out;
    EXPECT_TRUE(Window_QuitPosted());
    // Exactly one close: closing the window queues no second quit.
    EXPECT_EQ(out.find("###game_end###254", out.find("###game_end###254") + 1), std::string::npos) << out;
}

// The same key takes two paths. Alone, F4 reaches the keyboard state as code 115; with the Alt
// modifier on its event it closes the window and is kept from the keyboard.
TEST_F(WindowTest, AltF4ClosesAndF4AloneIsAKey) {
    Create(320, 200, 0, "keys");
    Drain();
    ASSERT_TRUE(PlatformWindow_PushKey(SC_F4, true, false, 0));
    Frame();
    EXPECT_TRUE(IO_KeyDown(115));
    EXPECT_FALSE(Window_QuitPosted());
    // F4 is released before the Alt case, so that the later check on code 115 starts from a key
    // that is up.
    ASSERT_TRUE(PlatformWindow_PushKey(SC_F4, false, false, 0));
    Frame();

    testing::internal::CaptureStdout();
    // Alt goes in as a key event of its own, which sets code 18, while the modifier on the F4
    // event is what marks that press as Alt+F4.
    ASSERT_TRUE(PlatformWindow_PushKey(SC_LALT, true, false, PLATFORM_MOD_ALT));
    ASSERT_TRUE(PlatformWindow_PushKey(SC_F4, true, false, PLATFORM_MOD_ALT));
    Frame();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Window_QuitPosted());
    EXPECT_NE(out.find("###game_end###254"), std::string::npos);
    EXPECT_FALSE(IO_KeyPressed(115));
    EXPECT_TRUE(IO_KeyDown(18));
}

TEST_F(WindowTest, FocusLossClearsTheKeyboardAndTheMouse) {
    Create(320, 200, 0, "focus");
    Drain();
    // The window has no focus after creation under this driver, so focus is given first; the loss
    // below then has something to take away.
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::FocusGained));
    ASSERT_TRUE(PlatformWindow_PushKey(SC_A, true, false, 0));
    ASSERT_TRUE(PlatformWindow_PushMouseButton(1, true, 10, 20));
    Frame();
    ASSERT_TRUE(Window_HasFocus());
    ASSERT_TRUE(IO_KeyDown(65));
    ASSERT_TRUE(IO_ButtonDown(1, 0));

    // No release events are pushed for the key or the button. Focus loss has to clear them, since
    // a release that goes to another window would never arrive and they would stay held.
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::FocusLost));
    Frame();
    EXPECT_FALSE(Window_HasFocus());
    EXPECT_FALSE(IO_KeyDown(65));
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
    EXPECT_FALSE(IO_ButtonDown(1, 0));
    // Losing the activation registers a pause event for the next frame.
    Event_UpdatePauseRegistration();
    EXPECT_TRUE(Run_PauseRegistered());
    Event_UpdatePauseRegistration();
}

// Both Ctrl keys and both Alt keys give the generic code and then their side's
// code (the later one is the current key); Shift gives only the generic code.
TEST_F(WindowTest, ModifierKeysGiveTheGenericCodeThenTheSideCode) {
    struct Case {
        int scancode;
        int generic;
        int side;  // 0: none expected
    };
    const Case cases[] = {
        {SC_LCTRL, 17, 162}, {SC_RCTRL, 17, 163}, {SC_LALT, 18, 164},
        {SC_RALT, 18, 165},  {SC_LSHIFT, 16, 0},  {SC_RSHIFT, 16, 0},
    };
    Create(320, 200, 0, "modifiers");
    Drain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scancode);
        // Clears the keyboard between rows, so a key of the previous row cannot satisfy or spoil
        // this row's checks.
        IO_Init();
        ASSERT_TRUE(PlatformWindow_PushKey(c.scancode, true, false, 0));
        Frame();
        EXPECT_TRUE(IO_KeyPressed(c.generic));
        // Walks all six side codes, so the wrong side coming down fails too. For Shift the
        // expected side is 0, which matches none of 160 to 165, and all six must be up.
        for (int side = 160; side <= 165; ++side) EXPECT_EQ(IO_KeyDown(side), side == c.side) << side;
        // The side code arrives after the generic one and so ends up as the current key: left Ctrl
        // gives 162, not 17, while left Shift stays at 16.
        EXPECT_EQ(IO_GetKeyboardKey(), c.side ? c.side : c.generic);
        ASSERT_TRUE(PlatformWindow_PushKey(c.scancode, false, false, 0));
        Frame();
        EXPECT_TRUE(IO_KeyReleased(c.generic));
        EXPECT_FALSE(IO_KeyDown(c.generic));
        if (c.side) {
            EXPECT_TRUE(IO_KeyReleased(c.side));
        }
    }
}

TEST_F(WindowTest, TextAndControlCharactersReachTheTypedText) {
    Create(320, 200, 0, "text");
    Drain();
    // The four characters take 1, 2, 3 and 4 bytes in UTF-8, so each sequence length is decoded
    // once. The last character is reported as a code point, not as its final byte.
    ASSERT_TRUE(PlatformWindow_PushText("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));  // a, e-acute, euro, emoji
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(IO_GetLastChar(), 0x1F600u);
    // Backspace types character 8, which takes the last character off; Return
    // types 13, which is only the last character.
    ASSERT_TRUE(PlatformWindow_PushKey(SC_BACKSPACE, true, false, 0));
    Frame();
    // Backspace removes a whole character, here the four bytes of the last one, and not a single
    // byte.
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_TRUE(IO_KeyPressed(8));
    ASSERT_TRUE(PlatformWindow_PushKey(SC_RETURN, true, false, 0));
    Frame();
    EXPECT_EQ(IO_GetLastChar(), 13u);
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xC3\xA9\xE2\x82\xAC");
    // A malformed sequence becomes one replacement character, not a crash or a skip.
    ASSERT_TRUE(PlatformWindow_PushText("\xC3"));
    Frame();
    EXPECT_EQ(IO_GetLastChar(), 0xFFFDu);
}

// The capture count goes up with a press and down with a release, and stops at 0. Two presses give
// 2; the three releases that follow, one of them without a press, leave 0 and not -1.
TEST_F(WindowTest, MouseButtonsHoldTheCaptureUntilTheLastIsReleased) {
    Create(320, 200, 0, "mouse");
    Drain();
    ASSERT_TRUE(PlatformWindow_PushMouseMove(33, 44));
    ASSERT_TRUE(PlatformWindow_PushMouseButton(1, true, 33, 44));
    ASSERT_TRUE(PlatformWindow_PushMouseButton(2, true, 33, 44));
    Frame();
    EXPECT_EQ(Window_GetCaptureCount(), 2);
    EXPECT_TRUE(IO_ButtonPressed(1, 0));
    EXPECT_TRUE(IO_ButtonPressed(2, 0));
    EXPECT_EQ(IO_GetWindowX(0), 33);
    EXPECT_EQ(IO_GetWindowY(0), 44);
    // Released outside the client area: the button still comes up.
    ASSERT_TRUE(PlatformWindow_PushMouseButton(2, false, -50, 500));
    ASSERT_TRUE(PlatformWindow_PushMouseButton(1, false, -50, 500));
    // A stray release (its press went elsewhere) does not make the count negative.
    ASSERT_TRUE(PlatformWindow_PushMouseButton(3, false, -50, 500));
    Frame();
    EXPECT_EQ(Window_GetCaptureCount(), 0);
    EXPECT_FALSE(IO_ButtonDown(1, 0));
    EXPECT_TRUE(IO_ButtonReleased(2, 0));
    // This press must bring the count to exactly 1, which shows that the stray release above left
    // no debt behind.
    ASSERT_TRUE(PlatformWindow_PushMouseButton(4, true, 1, 1));  // first side button
    Frame();
    EXPECT_TRUE(IO_ButtonPressed(4, 0));
    EXPECT_EQ(Window_GetCaptureCount(), 1);

    ASSERT_TRUE(PlatformWindow_PushWheel(1, 0, 0));
    Frame();
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
    // The second turn also shows that wheel flags last one frame: up was set by the previous Frame
    // and has to be gone in this one.
    ASSERT_TRUE(PlatformWindow_PushWheel(-2, 0, 0));
    Frame();
    EXPECT_TRUE(IO_WheelDown(0));
    EXPECT_FALSE(IO_WheelUp(0));
}

TEST_F(WindowTest, FingersTakePointerSlotsInClientPixels) {
    Create(400, 200, 0, "touch");
    Drain();
    // Finger positions are fractions of the client area. In a 400 x 200 window (0.5, 0.25) becomes
    // (200, 50) and (0.1, 0.5) becomes (40, 100).
    ASSERT_TRUE(PlatformWindow_PushFinger(PlatformEventKind::FingerDown, 7, 0.5f, 0.25f));
    ASSERT_TRUE(PlatformWindow_PushFinger(PlatformEventKind::FingerDown, 9, 0.1f, 0.5f));
    Window_ProcessMessages();
    // The pump writes the slots directly, so no IO_Update is needed here, and this one pointer
    // shows the changes made by the later pumps.
    const PointerSlot* slots = IO_PointerSlots();
    EXPECT_EQ(slots[0].state, IO_POINTER_NEW);
    EXPECT_EQ(slots[0].id, 7);
    EXPECT_EQ(slots[0].x, 200);
    EXPECT_EQ(slots[0].y, 50);
    EXPECT_EQ(slots[1].id, 9);
    EXPECT_EQ(slots[1].x, 40);
    EXPECT_EQ(slots[1].y, 100);
    // A move is matched to its slot by finger id, not by order of arrival: finger 9 stays in slot
    // 1 and goes to (0.75 * 400, 1.0 * 200) = (300, 200).
    ASSERT_TRUE(PlatformWindow_PushFinger(PlatformEventKind::FingerMove, 9, 0.75f, 1.0f));
    Window_ProcessMessages();
    EXPECT_EQ(slots[1].state, IO_POINTER_MOVED);
    EXPECT_EQ(slots[1].x, 300);
    EXPECT_EQ(slots[1].y, 200);
    EXPECT_EQ(IO_GetWindowX(1), 300);
    ASSERT_TRUE(PlatformWindow_PushFinger(PlatformEventKind::FingerUp, 7, 0.5f, 0.5f));
    Window_ProcessMessages();
    EXPECT_GE(slots[0].state, 0);  // free again
    EXPECT_EQ(slots[1].id, 9);     // the other finger keeps its slot
}

// A size message schedules a display reset in 10 frames with the new client
// size, except the first one of the process, one while a reset is counting
// down, and one while minimised or full screen at the back buffer's size.
TEST_F(WindowTest, ResizeSchedulesADisplayResetAfterTheFirstSizeMessage) {
    Create(320, 200, DISPLAY_RESIZABLE, "resize");
    Drain();
    // Window creation took the first size message.
    EXPECT_FALSE(Window_FirstSizePending());
    // Creation has already used up the first size message, so the flag is armed again while the
    // window stays open.
    Window_ResetForTest();
    ASSERT_TRUE(Window_FirstSizePending());

    // This size is swallowed: it clears the first-size flag and leaves the reset request and the
    // resized flag alone.
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::Resized, 500, 300));
    Window_ProcessMessages();
    EXPECT_FALSE(Window_FirstSizePending());
    EXPECT_EQ(GR_GetDisplayResetRequest(), 0);
    EXPECT_FALSE(GR_IsResized());

    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::Resized, 640, 400));
    Window_ProcessMessages();
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);
    EXPECT_TRUE(GR_IsResized());
    int w = 0, h = 0;
    GR_GetRequestedClientSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 400);
    EXPECT_EQ(GR_GetWindowWidth(), 640);

    // While the reset counts down a further size changes no request.
    GR_SetDisplayResetRequest(4);
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::Resized, 700, 450));
    Window_ProcessMessages();
    GR_GetRequestedClientSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(GR_GetDisplayResetRequest(), 4);

    // A size of nothing asks for no particular size.
    GR_SetDisplayResetRequest(0);
    // The counter was set to 0 beforehand, since a running countdown would make the pump ignore
    // this message. The reset is still asked for, but with -1 x -1 in place of a size.
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::Resized, 0, 0));
    Window_ProcessMessages();
    GR_GetRequestedClientSize(&w, &h);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);

    // Minimised, and full screen at the back buffer's size: size messages
    // change nothing (full screen at another size asks for a reset, see
    // FullScreen_test).
    GR_D3D_ResetForTest();
    // The display record was just reset, so a request seen after this pump could come only from
    // the size message that arrives while minimised.
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::Minimized));
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::Resized, 10, 10));
    Window_ProcessMessages();
    EXPECT_EQ(GR_GetDisplayResetRequest(), 0);
    GR_SetFullscreenRequested(true);
    int clientW = 0, clientH = 0;
    PlatformWindow_GetClientSize(Window_Get(), &clientW, &clientH);
    // The back buffer is given the client size so that full screen has nothing to adjust; a
    // differing size would ask for a reset.
    GR_SetBackbufferSize(clientW, clientH);
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::Restored));
    Window_ProcessMessages();
    EXPECT_EQ(GR_GetDisplayResetRequest(), 0);
    // Restored while windowed: a reset for the current size.
    GR_SetFullscreenRequested(false);
    // Minimised again first, because the window was already restored above and the restore has to
    // be a real change.
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::Minimized));
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::Restored));
    Window_ProcessMessages();
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);
}

// Full screen is requested on a window that was created without it, so the two disagree when focus
// comes back; the pump then logs a line and asks for a reset in 10 iterations.
TEST_F(WindowTest, RegainingFocusWhileFullScreenIsLostAsksForAReset) {
    Create(320, 200, 0, "focus reset");
    Drain();
    GR_SetFullscreenRequested(true);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::FocusGained));
    Window_ProcessMessages();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Trying to reset display as we're not in fullscreen"), std::string::npos) << out;
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);
}

TEST_F(WindowTest, PumpDoesNothingOffTheMainThread) {
    Create(320, 200, 0, "threads");
    Drain();
    ASSERT_TRUE(PlatformWindow_PushKey(SC_A, true, false, 0));
    // The count of pumped messages is compared across the other thread's call. The join ends that
    // thread before the count is read again, so the check does not race with it.
    int64_t before = Window_ProcessMessagesCount();
    std::thread([] { Window_ProcessMessages(); }).join();
    EXPECT_EQ(Window_ProcessMessagesCount(), before);
    Frame();
    EXPECT_TRUE(IO_KeyPressed(65));  // the event waited for the main thread
}

// ---- whole runs in an offscreen window ----

constexpr int kRunFrames = 60;
// What the game's event functions saw during a run. The window is gone once Runner_Main returns,
// so its size and caption have to be noted while the game is still running.
struct WindowRun {
    int frames = 0;
    int closeAtFrame = 0;  // 0: the game ends itself
    int gameEnds = 0;
    int clientW = 0, clientH = 0;
    std::string caption;
    bool windowInFrame = false;
    bool matrixStackRegistered = false;
};
// A global because the event functions receive just two instance pointers and have no other way to
// hand results to the test. SetUp replaces it before each run.
WindowRun g_run;

// The room holds one instance, so this runs once a frame and doubles as the frame counter. The
// first frame takes the window's data, and the last one ends the game.
void twl_Object_obj_window_Step_0(CInstance*, CInstance*) {
    ++g_run.frames;
    if (g_run.frames == 1) {
        g_run.windowInFrame = Window_Get() != nullptr;
        PlatformWindow_GetClientSize(Window_Get(), &g_run.clientW, &g_run.clientH);
        g_run.caption = PlatformWindow_GetCaption(Window_Get());
        int id = -1;
        g_run.matrixStackRegistered = Function_Find("matrix_stack_push", &id);
    }
    if (g_run.closeAtFrame != 0 && g_run.frames == g_run.closeAtFrame)
        PlatformWindow_PushWindowEvent(Window_Get(), PlatformEventKind::Close);
    // Ends the game after 60 frames unless a close event got there first; it also bounds a run in
    // which the close is not acted on.
    if (g_run.frames == kRunFrames) Run_SetNewRoom(-100);
}

void twl_Object_obj_window_Other_3(CInstance*, CInstance*) { ++g_run.gameEnds; }

// The position in this table is the codeIndex used in WriteGame: 0 is the Step function, 1 the one
// that counts game ends. Reordering one without the other would bind the wrong event.
const TestCode kWindowGameCode[] = {
    TW_TEST_CODE(twl_Object_obj_window_Step_0),
    TW_TEST_CODE(twl_Object_obj_window_Other_3),
};
TestLinkage<2> g_windowGameLinkage;
int WindowGameLink(CompiledCodeLinkage* linkage) { return g_windowGameLinkage.Fill(linkage, kWindowGameCode, 4, 4); }

class WindowRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char tmpl[] = "/tmp/zwindow_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = std::string(tmpl) + "/";
        // Overwrites an existing value, so the run's save data lands in the temporary directory
        // and is removed with it, not in the user's own.
        setenv("XDG_DATA_HOME", (root + "xdg").c_str(), 1);
        g_CommandLine = CommandLineOptions();
        g_run = WindowRun();
        PlatformWindow_OverrideScreen(1920, 1080, 0, 0);
    }
    void TearDown() override {
        PlatformWindow_OverrideScreen(0, 0, 0, 0);
        g_CommandLine = CommandLineOptions();
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
    // Writes the smallest game these runs need: one room with one instance whose two events lead
    // to the functions above. At 240 frames a second the 60 frames take about a quarter of a
    // second.
    std::string WriteGame() {
        twdata::Writer w;
        twdata::General g;
        g.gameName = "WindowRun";
        g.displayName = "Window Run";
        g.windowWidth = 1200;
        g.windowHeight = 720;
        g.displayFlags = 0;
        g.roomOrder = {0};
        // Kept above the placed instance's id 100001, so that ids given out later do not collide
        // with it.
        g.lastInstanceId = 100010;
        g.fps = 240.0f;
        w.SetGeneral(g);
        w.SetOptions(twdata::Options());
        twdata::Object obj;
        obj.name = "obj_window";
        obj.events = {{.type = 3, .subtype = 0, .codeIndex = 0}, {.type = 7, .subtype = 3, .codeIndex = 1}};
        twdata::AddObjects(w, {obj});
        twdata::Room room;
        room.name = "rm_window";
        room.speed = 240;
        room.instances = {{.x = 8, .y = 8, .object = 0, .id = 100001}};
        twdata::AddRooms(w, {room});
        return WriteGameFile(w, root + "data.win");
    }
    int Run(std::vector<std::string> args) {
        std::vector<char*> argv;
        // The argv entries point into the strings of args, which therefore must not change or go
        // away until Runner_Main returns.
        for (std::string& a : args) argv.push_back(a.data());
        GameData_SetLinkageFunction(WindowGameLink);
        int rc = Runner_Main(static_cast<int>(argv.size()), argv.data());
        // The linkage function is process-wide; clearing it keeps this game's code from being
        // linked into a later test's run.
        GameData_SetLinkageFunction(nullptr);
        return rc;
    }
    std::string root;
};

TEST_F(WindowRunTest, RunsItsFramesInTheHeadersWindowAndEndsByItself) {
    std::string game = WriteGame();
    // The counter runs on through the whole process, so the test checks its growth by one and not
    // its value.
    int ends = MainLoop_EndGameCount();
    EXPECT_EQ(Run({"zandorin", "-game", game}), 0);
    EXPECT_EQ(g_run.frames, kRunFrames);
    EXPECT_EQ(g_run.gameEnds, 1);
    EXPECT_EQ(MainLoop_EndGameCount(), ends + 1);
    EXPECT_TRUE(g_run.windowInFrame);
    EXPECT_EQ(g_run.clientW, 1200);
    EXPECT_EQ(g_run.clientH, 720);
    EXPECT_EQ(g_run.caption, "Window Run");
    // The data file is of the layer format, which the builtins registered
    // after its header was read know about.
    EXPECT_TRUE(g_run.matrixStackRegistered);
    // Shut down with the run.
    EXPECT_EQ(Window_Get(), nullptr);
    EXPECT_FALSE(GR_D3D_IsReady());
}

// Closing the window mid-game: the frame finishes, the pump takes the quit
// request and the game ends once, with exit code 0.
TEST_F(WindowRunTest, ClosingTheWindowEndsTheGameAfterTheFrame) {
    std::string game = WriteGame();
    // Set after SetUp has replaced g_run, otherwise the value would be lost. The close is pushed
    // from inside frame 5, and a count of 5 shows that no sixth frame starts.
    g_run.closeAtFrame = 5;
    testing::internal::CaptureStdout();
    int rc = Run({"zandorin", "-game", game});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(g_run.frames, 5);
    EXPECT_EQ(g_run.gameEnds, 1);
    EXPECT_NE(out.find("###game_end###254"), std::string::npos);
    // The run consumes the quit request; left set, it would leak into whatever runs next in this
    // process.
    EXPECT_FALSE(Window_QuitPosted());
}

// Headless mode returns 0 without running a single step, so no frame is counted and no window is
// made.
TEST_F(WindowRunTest, HeadlessRunsWithoutAWindow) {
    std::string game = WriteGame();
    EXPECT_EQ(Run({"zandorin", "-game", game, "-headless"}), 0);
    EXPECT_EQ(g_run.frames, 0);
    EXPECT_EQ(Window_Get(), nullptr);
}

// ---- an instance without a Draw event draws its own sprite ----

struct PaintedRun {
    int guiFrames = 0;
    std::vector<uint8_t> pixels;  // the main target around the instance, read in Draw GUI
};
PaintedRun g_painted;
constexpr int kSpriteX = 20, kSpriteY = 30;  // instance position; the sprite's origin is (1, 1)

// Reads the target once, in the second Draw GUI event, and then ends the game. It belongs to a
// separate probe object, so that the object under test can be left with no events at all.
void twl_Object_obj_probe_Draw_64(CInstance*, CInstance*) {
    if (++g_painted.guiFrames != 2) return;
    g_painted.pixels.assign(8 * 8 * 4, 0);
    // Queued vertices have to reach the target before it is read, or sprites still in the batch
    // would be missing from the pixels.
    VertexBuilder_Flush();
    // The block starts two pixels up and left of the instance, at (18, 28), and so takes in a
    // border around the 4 x 4 sprite.
    GR_Texture_ReadPixels(GR_GetMainRenderTarget(), kSpriteX - 2, kSpriteY - 2, 8, 8, g_painted.pixels.data());
    Run_SetNewRoom(-100);
}
const TestCode kPaintedCode[] = {TW_TEST_CODE(twl_Object_obj_probe_Draw_64)};
TestLinkage<1> g_paintedLinkage;
int PaintedLink(CompiledCodeLinkage* linkage) { return g_paintedLinkage.Fill(linkage, kPaintedCode, 4, 4); }

TEST_F(WindowRunTest, AnInstanceWithoutADrawEventDrawsItsSprite) {
    // A 4 x 4 sprite of four coloured quadrants, its origin at (1, 1).
    const uint32_t red = 0xFF0000FF, green = 0xFF00FF00, blue = 0xFFFF0000, white = 0xFFFFFFFF;
    std::vector<uint32_t> image(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) image[y * 4 + x] = y < 2 ? (x < 2 ? red : green) : (x < 2 ? blue : white);
    // The runtime's PNG writer puts relative names into the save area.
    File_ResetSaveArea();
    ASSERT_EQ(write_png_file("painted_sprite.png", image.data(), 4, 4), 1);
    // The full path is copied into a string before the save area is reset again, so it does not
    // depend on the prefix in force afterwards.
    const std::string png = std::string(File_GetSavePrePend()) + "painted_sprite.png";
    File_ResetSaveArea();
    twdata::TextureRecord texture;
    std::string error;
    ASSERT_TRUE(twdata::ReadTextureFile(png, &texture, &error)) << error;

    twdata::Writer w;
    twdata::General g;
    g.gameName = "PaintedRun";
    g.windowWidth = 64;
    g.windowHeight = 64;
    g.displayFlags = 0;
    g.roomOrder = {0};
    g.lastInstanceId = 100010;
    g.fps = 240.0f;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
    const twdata::Mark pages = AddSquarePage(w, texture, 4);
    twdata::Sprite sprite;
    sprite.name = "spr_quadrants";
    sprite.width = sprite.height = 4;
    // The box edges are inclusive, so a sprite 4 pixels wide and high ends at 3.
    sprite.bboxRight = sprite.bboxBottom = 3;
    // With the origin at (1, 1) an instance at (20, 30) puts the sprite's top left pixel at (19,
    // 29).
    sprite.xoffset = sprite.yoffset = 1;
    sprite.frames = {0};
    twdata::SpriteSet sprites;
    sprites.sprites = {sprite};
    twdata::AddSprites(w, sprites, pages);
    twdata::Object probe;
    probe.name = "obj_probe";
    probe.events = {{.type = 8, .subtype = 64, .codeIndex = 0}};
    twdata::Object painted;
    painted.name = "obj_painted";
    // A sprite but no events: whatever shows up at this instance comes from the default drawing
    // alone.
    painted.sprite = 0;
    twdata::AddObjects(w, {probe, painted});
    twdata::Room room;
    room.name = "rm_painted";
    room.width = room.height = 64;
    room.speed = 240;
    room.instances = {{.x = 0, .y = 0, .object = 0, .id = 100001},
                      {.x = kSpriteX, .y = kSpriteY, .object = 1, .id = 100002}};
    twdata::AddRooms(w, {room});
    const std::string game = WriteGameFile(w, root + "data.win");

    g_painted = PaintedRun();
    std::vector<std::string> args = {"zandorin", "-game", game};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // Links the probe's code in place of the window game's, which is why this test does not go
    // through the Run helper.
    GameData_SetLinkageFunction(PaintedLink);
    const int rc = Runner_Main(static_cast<int>(argv.size()), argv.data());
    GameData_SetLinkageFunction(nullptr);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(g_painted.pixels.size(), 8u * 8u * 4u);
    // The read covers (x - 2, y - 2) to (x + 5, y + 5); the sprite covers
    // (x - 1, y - 1) to (x + 2, y + 2) with its source pixels unchanged.
    for (int ry = 0; ry < 8; ++ry)
        for (int rx = 0; rx < 8; ++rx) {
            // The read starts at x - 2 and the sprite at x - 1, hence the shift by one: read pixel
            // (1, 1) is sprite pixel (0, 0), and read pixel (5, 5) gives (4, 4), already outside.
            const int sx = rx - 1, sy = ry - 1;  // sprite pixel under this read pixel
            const uint8_t* p = &g_painted.pixels[(ry * 8 + rx) * 4];
            // Puts the four bytes together lowest first, the layout of the colour constants above,
            // so the result does not depend on the machine's byte order.
            uint32_t got = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            if (sx >= 0 && sx < 4 && sy >= 0 && sy < 4)
                EXPECT_EQ(got, image[sy * 4 + sx]) << "at " << rx << "," << ry;
            else
                EXPECT_NE(got, red) << "outside the sprite at " << rx << "," << ry;
        }
}

}  // namespace

}  // namespace Window_test
