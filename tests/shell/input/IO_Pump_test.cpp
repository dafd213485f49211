// Key, text and mouse state driven by synthetic SDL events through the real
// event pump and window procedure, frame by frame.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/Code_Main.h"
#include "platform/Input.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "script/Code_Function.h"
#include "shell/Window.h"
#include "functions/Function/Function_Interaction.h"
#include "shell/input/IO_Input.h"

namespace IO_Pump_test {

namespace {

// SDL scancodes (USB usage numbers).
constexpr int kA = 4, kF1 = 58, kLeft = 80, kBackspace = 42;
// Left and right have scancodes of their own. The tests below expect 224 to reach virtual key 162,
// 228 key 163, 226 key 164, 230 key 165 and 229 key 161, beside the generic codes 17, 18 and 16.
constexpr int kLeftCtrl = 224, kRightCtrl = 228, kLeftAlt = 226, kRightAlt = 230, kRightShift = 229;

// Synthetic events do not reach SDL's own keyboard table; the held state the
// Shift sides are derived from comes from here.
std::set<int> g_held;
// Handed to the input code as a plain function, so it can capture nothing and the set it reads has
// to live at namespace scope.
bool Held(int scancode) { return g_held.count(scancode) != 0; }

// Each test pushes events with Key, lets Frame carry them into the input state, then reads them
// back with Flags. Nothing pushed is visible until Frame has run.
class InputPumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // The skip returns from SetUp, so none of the steps below run without a video driver.
        if (!PlatformWindow_VideoAvailable(&why)) GTEST_SKIP() << "no video driver: " << why;
        Thread_MarkMainThread();
        g_held.clear();
        Input_SetScancodeHeldSource(Held);
        Window_ProcessMessages();  // whatever an earlier test left queued
        IO_Init();
        IO_Update();
    }
    // Takes Held out again, so that later tests in the same program do not get their Shift sides
    // from g_held.
    void TearDown() override { Input_SetScancodeHeldSource(nullptr); }
    static void TearDownTestSuite() { PlatformWindow_ShutdownVideo(); }

    // The pump, then the frame's input step.
    static void Frame() {
        // The pump must come first: it turns queued events into messages, and IO_Update then makes
        // them this frame's state. The other way round, each event would show one frame late.
        Window_ProcessMessages();
        IO_Update();
    }
    static void Key(int scancode, bool down, bool repeat = false, int mods = 0) {
        ASSERT_TRUE(PlatformWindow_PushKey(scancode, down, repeat, mods)) << scancode;
    }
    // Down, pressed and released in that order: "dp-" in the frame a key goes down, "d--" while it
    // is held, "--r" when it goes up, and "-pr" for a tap that fits inside one frame.
    static std::string Flags(int key) {
        std::string s;
        s += IO_KeyDown(key) ? 'd' : '-';
        s += IO_KeyPressed(key) ? 'p' : '-';
        s += IO_KeyReleased(key) ? 'r' : '-';
        return s;
    }
};

TEST_F(InputPumpTest, KeyEventsBecomeVirtualKeysPressedOnceHeldAndReleased) {
    Key(kA, true);
    Frame();
    EXPECT_EQ(Flags(65), "dp-");
    EXPECT_EQ(IO_GetKeyboardKey(), 65);
    Key(kA, true, true);  // auto-repeat
    Frame();
    EXPECT_EQ(Flags(65), "d--");
    Key(kA, false);
    Frame();
    EXPECT_EQ(Flags(65), "--r");
    EXPECT_EQ(IO_GetKeyboardKey(), 0);

    Key(kF1, true);
    // Left goes down and up before the same update. Its down flag ends off but both edges survive,
    // so a quick tap is not lost; F1 stays the current key while Left becomes the last one.
    Key(kLeft, true);
    Key(kLeft, false);
    Frame();
    EXPECT_EQ(Flags(112), "dp-");
    EXPECT_EQ(Flags(37), "-pr");
    EXPECT_EQ(IO_GetKeyboardKey(), 112);
    EXPECT_EQ(IO_GetLastKey(), 37);
}

TEST_F(InputPumpTest, CtrlAndAltGiveTheGenericAndTheSideCodeShiftItsSideFromTheHeldState) {
    Key(kRightCtrl, true, false, PLATFORM_MOD_CTRL);
    Key(kLeftAlt, true, false, PLATFORM_MOD_ALT);
    Frame();
    EXPECT_EQ(Flags(17), "dp-");
    EXPECT_EQ(Flags(163), "dp-");
    EXPECT_EQ(Flags(162), "---");
    EXPECT_EQ(Flags(18), "dp-");
    EXPECT_EQ(Flags(164), "dp-");
    EXPECT_EQ(Flags(165), "---");
    // The releases carry no modifier bits, yet both the generic and the side code must still go
    // up.
    Key(kRightCtrl, false);
    Key(kLeftAlt, false);
    Frame();
    EXPECT_EQ(Flags(17), "--r");
    EXPECT_EQ(Flags(163), "--r");
    EXPECT_EQ(Flags(164), "--r");

    Key(kLeftCtrl, true, false, PLATFORM_MOD_CTRL);
    Key(kRightAlt, true, false, PLATFORM_MOD_ALT);
    Frame();
    EXPECT_EQ(Flags(162), "dp-");
    EXPECT_EQ(Flags(165), "dp-");
    // No Frame follows these two releases; they are handled together with the Shift press below.
    Key(kLeftCtrl, false);
    Key(kRightAlt, false);

    // Has to be set before the Frame that handles the press, because the side is looked up while
    // the event is processed.
    g_held = {kRightShift};
    Key(kRightShift, true, false, PLATFORM_MOD_SHIFT);
    Frame();
    EXPECT_EQ(Flags(16), "dp-");
    EXPECT_EQ(Flags(161), "dp-");
    EXPECT_EQ(Flags(160), "---");
    g_held.clear();
    Key(kRightShift, false);
    Frame();
    EXPECT_EQ(Flags(16), "--r");
    EXPECT_EQ(Flags(161), "--r");
}

TEST_F(InputPumpTest, TextEventsAndBackspaceEditTheTypedText) {
    // Four bytes but three characters, as the accented letter takes two bytes in UTF-8. One
    // Backspace then removes just the exclamation mark.
    ASSERT_TRUE(PlatformWindow_PushText("h\xC3\xA9!"));
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9!");
    EXPECT_EQ(IO_GetLastChar(), static_cast<uint32_t>('!'));
    Key(kBackspace, true);
    Key(kBackspace, false);
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9");
    EXPECT_EQ(Flags(8), "-pr");
}

TEST_F(InputPumpTest, MouseMoveButtonsAndWheel) {
    ASSERT_TRUE(PlatformWindow_PushMouseMove(40, 50));
    ASSERT_TRUE(PlatformWindow_PushMouseButton(3, true, 40, 50));
    ASSERT_TRUE(PlatformWindow_PushWheel(1, 40, 50));
    Frame();
    EXPECT_EQ(IO_GetWindowX(0), 40);
    EXPECT_EQ(IO_GetWindowY(0), 50);
    EXPECT_TRUE(IO_ButtonPressed(3, 0));
    EXPECT_TRUE(IO_ButtonDown(3, 0));
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
    // The wheel's sign gives its direction: 1 read as up in the first frame, -2 reads as down
    // here, and the earlier up flag is gone.
    ASSERT_TRUE(PlatformWindow_PushMouseButton(3, false, 41, 51));
    ASSERT_TRUE(PlatformWindow_PushWheel(-2, 41, 51));
    Frame();
    EXPECT_TRUE(IO_ButtonReleased(3, 0));
    EXPECT_FALSE(IO_ButtonDown(3, 0));
    EXPECT_FALSE(IO_WheelUp(0));
    EXPECT_TRUE(IO_WheelDown(0));
    // The last button is kept after its release.
    EXPECT_EQ(IO_GetMouseLastButton(0), 3);
}

TEST_F(InputPumpTest, SynthesisedKeysArriveThroughThePumpLikeRealOnes) {
    // The function table is emptied and filled again, so the two lookups below do not depend on
    // what another test registered.
    Function_FreeAll();
    InitInteractionFunctions();
    int press = -1, release = -1;
    ASSERT_TRUE(Function_Find("keyboard_key_press", &press));
    ASSERT_TRUE(Function_Find("keyboard_key_release", &release));
    BuiltinHandler pressHandler = nullptr, releaseHandler = nullptr;
    // The handlers are fetched from the table and called directly, with no script running and null
    // for both instances.
    Function_GetInfo(press, nullptr, &pressHandler, nullptr);
    Function_GetInfo(release, nullptr, &releaseHandler, nullptr);
    ASSERT_NE(pressHandler, nullptr);
    ASSERT_NE(releaseHandler, nullptr);
    RValue result;
    RValue key(66.0);
    pressHandler(result, nullptr, nullptr, 1, &key);
    EXPECT_EQ(Flags(66), "---") << "not before the pump";
    Frame();
    EXPECT_EQ(Flags(66), "dp-");
    releaseHandler(result, nullptr, nullptr, 1, &key);
    Frame();
    EXPECT_EQ(Flags(66), "--r");
    // The generic Ctrl synthesises the left key: both codes arrive.
    RValue ctrl(17.0);
    pressHandler(result, nullptr, nullptr, 1, &ctrl);
    Frame();
    EXPECT_EQ(Flags(17), "dp-");
    EXPECT_EQ(Flags(162), "dp-");
    // The Frame after this also takes the release out of the queue, so Ctrl is not left down for
    // the next test.
    releaseHandler(result, nullptr, nullptr, 1, &ctrl);
    Frame();
    Function_FreeAll();
}

}  // namespace

}  // namespace IO_Pump_test
