// Virtual keys from scripted touches: their pressed, down and released flags
// frame by frame, the 32-slot mask, keys acting as device 0's mouse buttons,
// and a visible key as the window shows it.
#include "shell/input/VirtualKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions/Function/Osprel_Functions.h"
#include "graphics/DrawState.h"
#include "graphics/device/Present.h"
#include "graphics/view/GuiTransform.h"
#include "script/Code_Function.h"
#include "shell/input/IO_Input.h"
#include "support/BuiltinCalls.h"
#include "support/GpuFixture.h"

namespace VirtualKeys_test {

namespace {

using testvalues::Num;

class VirtualKeyTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        Function_FreeAll();
        InitPlatformFunctions();
        VirtualKey_ClearAll();
        IO_Init();
        IO_ClearPointerSlots();
        // Pointer slot 0 is also the mouse's, whose position each poll writes
        // into it: a pointer there keeps the fingers below in slots 1 and up,
        // and the mouse stays far from every key.
        IO_SetPendingMousePosition(5000, 5000);
        IO_TouchDownMessage(999, 5000, 5000);
        Frame();
    }
    void TearDown() override {
        VirtualKey_ClearAll();
        IO_ClearPointerSlots();
        IO_Init();
        Function_FreeAll();
    }
    // One main-loop iteration's input: the pointer table copied, then the input step.
    static void Frame() {
        IO_CopyPointerSlotsToPrevious();
        IO_Update();
    }
    int Add(int x, int y, int w, int h, int key) {
        return static_cast<int>(Call("virtual_key_add", {Num(x), Num(y), Num(w), Num(h), Num(key)}).real);
    }
    static std::string Key(int key) {
        std::string s;
        s += IO_KeyPressed(key) ? 'p' : '-';
        s += IO_KeyDown(key) ? 'd' : '-';
        s += IO_KeyReleased(key) ? 'r' : '-';
        return s;
    }
};

TEST_F(VirtualKeyTest, AFingerPressesHoldsAndReleasesTheKey) {
    ASSERT_EQ(Add(10, 10, 40, 40, 'A'), 1);
    IO_TouchDownMessage(7, 20, 20);
    std::vector<std::string> frames;
    for (int f = 0; f < 3; ++f) {
        Frame();
        frames.push_back(Key('A'));
    }
    IO_TouchUpMessage(7, 20, 20);
    Frame();
    frames.push_back(Key('A'));
    Frame();
    frames.push_back(Key('A'));
    EXPECT_EQ(frames, (std::vector<std::string>{"p--", "-d-", "-d-", "--r", "---"}));
}

TEST_F(VirtualKeyTest, EdgesAndTwoFingersCountOnce) {
    ASSERT_EQ(Add(10, 10, 40, 40, 'B'), 1);
    // Right and bottom edges are outside, left and top inside.
    IO_TouchDownMessage(1, 50, 20);
    IO_TouchDownMessage(2, 20, 50);
    Frame();
    EXPECT_EQ(Key('B'), "---");
    IO_TouchUpMessage(1, 50, 20);
    IO_TouchUpMessage(2, 20, 50);
    IO_TouchDownMessage(3, 10, 10);
    IO_TouchDownMessage(4, 49, 49);
    Frame();
    EXPECT_EQ(Key('B'), "p--");
    // One finger lifts, the other stays: still down, no release.
    IO_TouchUpMessage(3, 10, 10);
    Frame();
    EXPECT_EQ(Key('B'), "-d-");
    EXPECT_EQ(VirtualKey_TouchMask(), 1u);
}

TEST_F(VirtualKeyTest, OnlyTheFirst32SlotsReact) {
    for (int i = 0; i < 33; ++i) ASSERT_EQ(Add(100 * (i % 8), 100 * (i / 8), 50, 50, 'C' + (i == 32 ? 1 : 0)), i + 1);
    // Slot 32 is key 'D' at (0, 400).
    IO_TouchDownMessage(1, 10, 410);
    Frame();
    Frame();
    EXPECT_EQ(Key('D'), "---");
    EXPECT_EQ(VirtualKey_TouchMask(), 0u);
    // Slot 31 is 'C' at (700, 300).
    IO_TouchDownMessage(2, 710, 310);
    Frame();
    EXPECT_EQ(Key('C'), "p--");
    EXPECT_EQ(VirtualKey_TouchMask(), 1u << 31);
}

TEST_F(VirtualKeyTest, ASavedKeyWithCodeZeroIsDeviceZerosButton) {
    VirtualKey table[VIRTUAL_KEY_COUNT] = {};
    for (int i = 0; i < VIRTUAL_KEY_COUNT; ++i) table[i].slot = static_cast<int16_t>(i);
    table[0] = {1, 0, 0, 0, 30, 30, 30, 30, {0, 0}, 0, 1};   // key code 0, mouse button 1
    table[1] = {1, 1, 40, 0, 70, 30, 30, 30, {0, 0}, 0, 9};  // a button that is none: no effect
    VirtualKey_InstallSaved(table);
    IO_TouchDownMessage(1, 5, 5);
    IO_TouchDownMessage(2, 45, 5);
    Frame();
    EXPECT_TRUE(IO_ButtonPressed(1, 0));
    Frame();
    EXPECT_TRUE(IO_ButtonDown(1, 0));
    for (int b = 2; b <= IO_BUTTON_COUNT; ++b) EXPECT_FALSE(IO_ButtonDown(b, 0)) << b;
    IO_TouchUpMessage(1, 5, 5);
    Frame();
    EXPECT_TRUE(IO_ButtonReleased(1, 0));
}

TEST_F(VirtualKeyTest, DeletingAHeldKeyGivesNoReleaseAndRoomEndFreesEverySlot) {
    ASSERT_EQ(Add(0, 0, 20, 20, 'E'), 1);
    IO_TouchDownMessage(1, 5, 5);
    Frame();
    Frame();
    EXPECT_EQ(Key('E'), "-d-");
    Call("virtual_key_delete", {Num(1)});
    IO_TouchUpMessage(1, 5, 5);
    Frame();
    EXPECT_EQ(Key('E'), "---");

    ASSERT_EQ(Add(0, 0, 20, 20, 'E'), 1);
    Call("virtual_key_show", {Num(1)});
    ASSERT_EQ(Add(0, 0, 20, 20, 'F'), 2);
    VirtualKey_ClearAll();
    EXPECT_EQ(VirtualKey_Get(0)->flags, 0);
    EXPECT_EQ(VirtualKey_Get(1)->slot, 1);  // slot numbers stay
    EXPECT_EQ(Add(0, 0, 20, 20, 'G'), 1);
}

class VirtualKeyDrawTest : public GpuTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        Function_FreeAll();
        InitPlatformFunctions();
        VirtualKey_ClearAll();
        GR_ResetGUISettings();
    }
    void TearDown() override {
        VirtualKey_ClearAll();
        GR_ResetGUISettings();
        Function_FreeAll();
    }
    std::vector<gpu_test::Rgba> DrawAndShow() {
        gpu_test::PlainPixelStates();
        DrawState_Reset();
        GR_D3D_BeginScene();
        GR_D3D_Clear(0.0f, 0.0f, 0.0f, 1.0f);
        VertexBuilder_Flush();
        VirtualKey_Draw();
        GR_D3D_EndScene();
        GR_D3D_BlitToBackBuffer();
        return gpu_test::ReadTarget(nullptr, 0, 0, gpu_test::kWindowW, gpu_test::kWindowH);
    }
};

TEST_F(VirtualKeyDrawTest, VisibleKeysAreFilledWhiteInGuiCoordinates) {
    const int w = gpu_test::kWindowW, h = gpu_test::kWindowH;
    const gpu_test::Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
    // Keys 1 and 3 shown; key 2 in use but hidden.
    Call("virtual_key_add", {Num(10), Num(20), Num(30), Num(10), Num(65)});
    Call("virtual_key_add", {Num(60), Num(20), Num(30), Num(10), Num(66)});
    Call("virtual_key_add", {Num(100), Num(50), Num(20), Num(20), Num(67)});
    Call("virtual_key_show", {Num(1)});
    Call("virtual_key_show", {Num(3)});
    gpu_test::CountMismatches(
        DrawAndShow(), w, h,
        [&](int x, int y) {
            const bool one = x >= 10 && x < 40 && y >= 20 && y < 30;
            const bool three = x >= 100 && x < 120 && y >= 50 && y < 70;
            return one || three ? white : black;
        },
        "keys at GUI size = window", 0, false);

    // A GUI of half the window's size: each GUI unit is two pixels.
    GR_SetGUISize(w / 2, h / 2);
    Call("virtual_key_hide", {Num(3)});
    gpu_test::CountMismatches(
        DrawAndShow(), w, h,
        [&](int x, int y) { return x >= 20 && x < 80 && y >= 40 && y < 60 ? white : black; },
        "keys at half GUI size", 0, false);
}

}  // namespace

}  // namespace VirtualKeys_test
