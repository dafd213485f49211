// The input demo (tests/fixtures/input_demo.json with the compiled events of
// tests/input_demo) loaded the way the runner loads it and run frame by frame
// through the real event pump and main loop: SDL key events for the arrow
// keys move the hero exactly INPUT_DEMO_SPEED pixels a frame and the room's
// edges stop it; an SDL virtual game controller in slot 0 moves it with its
// left stick (not inside the dead zone) and its d-pad, and stops moving it
// when it is detached. One frame drawn in the window at 3x shows the hero's
// pixels where the keys moved it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "graphics/DrawState.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/view/AppSurface.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "input_demo/InputDemo.h"
#include "platform/Gamepad.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "shell/Window.h"
#include "shell/WindowGeometry.h"
#include "shell/input/Gamepad.h"
#include "shell/input/GamepadDevices.h"
#include "shell/input/IO_Events.h"
#include "shell/input/IO_Input.h"
#include "shell/input/IO_Record.h"
#include "core/Random.h"
#include "platform/Files.h"
#include "support/GameFile.h"
#include "support/GpuFixture.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace InputDemo_test {

namespace {

// SDL scancodes (USB usage numbers) of the arrow keys.
constexpr int kScanRight = 79, kScanLeft = 80, kScanDown = 81, kScanUp = 82;
// SDL's standard button and axis numbers of a virtual controller.
enum { kDpadUp = 11, kDpadDown, kDpadLeft, kDpadRight };
enum { kLeftX, kLeftY };

// The hero: instance 100001 at (64, 192); its 16 x 16 sprite's origin is
// (8, 16), so it can stand from x 8 to 392 and from y 16 to 240.
constexpr int kHeroId = 100001;
constexpr float kStartX = 64, kStartY = 192;
constexpr float kMinX = 8, kMaxX = 392, kMinY = 16, kMaxY = 240;
constexpr float kStep = INPUT_DEMO_SPEED;

class InputDemoTest : public WorldGameTest {
protected:
    void SetUp() override {
        std::string why;
        if (!PlatformWindow_VideoAvailable(&why)) GTEST_SKIP() << "no video driver: " << why;
        Thread_MarkMainThread();
        Window_ProcessMessages();  // whatever an earlier test left queued
        IO_Init();
        IO_ResetEventCaches();
        padsOpen = XInput_Load();
        Window_ResetForTest();
        Focus(true);
        Gamepad_CreatePool();
        DirectInput_Init();

        bytes = WriteManifestText(ReadFixture("input_demo.json"));
        ASSERT_FALSE(bytes.empty());
        ResetForLoad();
        CompiledLinkage_Load(InputDemo_Link);
        ASSERT_TRUE(LoadGameBytes(bytes)) << GameData_GetLoadError();
        ASSERT_TRUE(PrepareGame()) << GameData_GetLoadError();
        World_InstallHooks();
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        room = Room_GetCurrent();
        ASSERT_NE(room, nullptr);
        ASSERT_EQ(room->width, 400);
        ASSERT_EQ(room->height, 240);
        Frame();
        ASSERT_NE(Hero(), nullptr);
        ASSERT_EQ(Hero()->x, kStartX);
        ASSERT_EQ(Hero()->y, kStartY);
    }
    void TearDown() override {
        for (int32_t id : pads) PlatformPad_DetachVirtual(id);
        if (!pads.empty()) Window_ProcessMessages();
        // The atlas's texture keeps its pixels inside the image: it goes
        // before the image does.
        Texture_Shutdown();
        WorldGameTest::TearDown();
        Sprite_Shutdown();
        Gamepad_Shutdown();
        IO_ResetEventCaches();
        IO_Init();
    }
    static void TearDownTestSuite() { PlatformWindow_ShutdownVideo(); }

    static void Focus(bool on) {
        PlatformEvent e;
        e.kind = on ? PlatformEventKind::FocusGained : PlatformEventKind::FocusLost;
        Window_Proc(e);
    }
    // The pump, then one frame.
    static void Frame() {
        Window_ProcessMessages();
        MainLoop_Iterate();
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    static CInstance* Hero() { return Instance_FindById(kHeroId); }
    static void Key(int scancode, bool down) { ASSERT_TRUE(PlatformWindow_PushKey(scancode, down, false, 0)); }
    // Holds the key down for n frames, then lets it go (one more frame).
    static void HoldKey(int scancode, int n) {
        Key(scancode, true);
        Frames(n);
        Key(scancode, false);
        Frame();
    }
    int32_t AttachPad() {
        const int32_t id = PlatformPad_AttachVirtualController("Demo Pad");
        if (id >= 0) pads.push_back(id);
        return id;
    }

    CRoom* room = nullptr;
    bool padsOpen = false;
    std::vector<int32_t> pads;
};

TEST_F(InputDemoTest, EachArrowKeyMovesTheHeroTwoPixelsAFrameWhileItIsHeld) {
    const struct {
        int scancode, frames;
        float dx, dy;
    } table[] = {
        {kScanRight, 10, 1, 0},
        {kScanLeft, 7, -1, 0},
        {kScanUp, 12, 0, -1},
        {kScanDown, 5, 0, 1},
    };
    for (const auto& row : table) {
        const float x = Hero()->x, y = Hero()->y;
        HoldKey(row.scancode, row.frames);
        EXPECT_EQ(Hero()->x, x + row.dx * kStep * float(row.frames)) << "scancode " << row.scancode;
        EXPECT_EQ(Hero()->y, y + row.dy * kStep * float(row.frames)) << "scancode " << row.scancode;
        // Released: it stays where it is.
        Frames(3);
        EXPECT_EQ(Hero()->x, x + row.dx * kStep * float(row.frames)) << "scancode " << row.scancode;
        EXPECT_EQ(Hero()->y, y + row.dy * kStep * float(row.frames)) << "scancode " << row.scancode;
    }
    // Two keys at once: a diagonal.
    const float x = Hero()->x, y = Hero()->y;
    Key(kScanRight, true);
    Key(kScanDown, true);
    Frames(4);
    Key(kScanRight, false);
    Key(kScanDown, false);
    Frame();
    EXPECT_EQ(Hero()->x, x + 4 * kStep);
    EXPECT_EQ(Hero()->y, y + 4 * kStep);
}

// A run recorded into the input buffer and saved, then replayed from the
// same start: the hero walks the same path frame by frame and the game's
// random numbers come out the same, with no key pressed during the replay.
TEST_F(InputDemoTest, ARecordedRunReplaysFrameByFrame) {
    char folder[] = "/tmp/zreplay_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("XDG_DATA_HOME", folder, 1);
    File_ResetSaveArea();
    File_SetGameName("ReplayDemo");
    InputRecorder_Reset();

    struct FrameState {
        float x, y;
        uint32_t random;
        bool operator==(const FrameState&) const = default;
    };
    auto state = [] { return FrameState{Hero()->x, Hero()->y, Random_Next()}; };
    Random_SetSeed(77);
    InputRecorder_StartRecording(INPUT_RECORD_DEVICE0 | INPUT_RECORD_KEYBOARD);
    std::vector<FrameState> recorded;
    const int keys[] = {kScanRight, kScanRight, kScanDown, kScanLeft, kScanUp, kScanRight};
    for (int step = 0; step < 6; ++step) {
        Key(keys[step], true);
        for (int f = 0; f < 4; ++f) {
            Frame();
            recorded.push_back(state());
        }
        Key(keys[step], false);
        Frame();
        recorded.push_back(state());
    }
    InputRecorder_Save("demo.rec");
    ASSERT_NE(recorded.front(), recorded.back());

    // Back to the start, other random numbers; the replay restores them.
    Hero()->x = kStartX;
    Hero()->y = kStartY;
    Random_SetSeed(1);
    InputRecorder_Load("demo.rec");
    InputRecorder_StartPlayback();
    std::vector<FrameState> replayed;
    for (size_t f = 0; f < recorded.size(); ++f) {
        Frame();
        replayed.push_back(state());
    }
    EXPECT_EQ(replayed, recorded);
    InputRecorder_Reset();
    File_ResetSaveArea();
    std::filesystem::remove_all(folder);
}

TEST_F(InputDemoTest, TheRoomsEdgesStopTheHero) {
    // The hero placed 5 pixels from each edge and the key held for 8 frames:
    // two steps, then the third ends on the edge, where it stays; the sprite
    // never leaves the room.
    const struct {
        int scancode;
        float fromX, fromY, toX, toY;
    } table[] = {
        {kScanLeft, kMinX + 5, 100, kMinX, 100},
        {kScanUp, 200, kMinY + 5, 200, kMinY},
        {kScanRight, kMaxX - 5, 100, kMaxX, 100},
        {kScanDown, 200, kMaxY - 5, 200, kMaxY},
    };
    for (const auto& row : table) {
        Hero()->SetPosition(row.fromX, row.fromY);
        HoldKey(row.scancode, 8);
        EXPECT_EQ(Hero()->x, row.toX) << "scancode " << row.scancode;
        EXPECT_EQ(Hero()->y, row.toY) << "scancode " << row.scancode;
    }
    // In the bottom-right corner it moves away again at once.
    Hero()->SetPosition(kMaxX, kMaxY);
    HoldKey(kScanLeft, 3);
    EXPECT_EQ(Hero()->x, kMaxX - 3 * kStep);
    EXPECT_EQ(Hero()->y, kMaxY);
    // The room's whole width in one run: from the start to the right edge.
    Hero()->SetPosition(kStartX, kStartY);
    HoldKey(kScanRight, int(kMaxX - kStartX) / INPUT_DEMO_SPEED + 4);
    EXPECT_EQ(Hero()->x, kMaxX);
}

TEST_F(InputDemoTest, TheGamepadsLeftStickAndDpadMoveTheHeroUntilThePadIsDetached) {
    if (!padsOpen) GTEST_SKIP() << "no game-controller support";
    const int32_t id = AttachPad();
    ASSERT_GE(id, 0);
    Frame();
    ASSERT_TRUE(Gamepad_Get(0)->connected);
    float x = Hero()->x, y = Hero()->y;
    // A pad at rest moves nothing.
    Frames(5);
    EXPECT_EQ(Hero()->x, x);
    EXPECT_EQ(Hero()->y, y);
    EXPECT_EQ(Gamepad_Get(0)->axisDeadzone, INPUT_DEMO_DEAD_ZONE);

    // {axis, value, dx, dy}: full and past the dead zone move two pixels a
    // frame; inside the dead zone (0.1, 0.19) nothing moves. The stick's
    // vertical axis is positive down, as the room's y.
    const struct {
        int axis;
        int16_t value;
        float dx, dy;
    } sticks[] = {
        {kLeftX, 32767, 1, 0},  {kLeftX, -32768, -1, 0}, {kLeftY, 32767, 0, 1},
        {kLeftY, -32768, 0, -1}, {kLeftX, 9830, 1, 0},    // 0.3
        {kLeftX, 3277, 0, 0},   {kLeftX, -6226, 0, 0},   {kLeftY, 6226, 0, 0},
    };
    for (const auto& row : sticks) {
        ASSERT_TRUE(PlatformPad_SetVirtualAxis(id, row.axis, row.value));
        x = Hero()->x;
        y = Hero()->y;
        Frames(6);
        EXPECT_EQ(Hero()->x, x + row.dx * 6 * kStep) << "axis " << row.axis << " at " << row.value;
        EXPECT_EQ(Hero()->y, y + row.dy * 6 * kStep) << "axis " << row.axis << " at " << row.value;
        ASSERT_TRUE(PlatformPad_SetVirtualAxis(id, row.axis, 0));
        Frame();
    }

    // The d-pad, each direction.
    const struct {
        int button;
        float dx, dy;
    } dpad[] = {{kDpadRight, 1, 0}, {kDpadLeft, -1, 0}, {kDpadDown, 0, 1}, {kDpadUp, 0, -1}};
    for (const auto& row : dpad) {
        x = Hero()->x;
        y = Hero()->y;
        ASSERT_TRUE(PlatformPad_SetVirtualButton(id, row.button, true));
        Frames(5);
        ASSERT_TRUE(PlatformPad_SetVirtualButton(id, row.button, false));
        Frame();
        EXPECT_EQ(Hero()->x, x + row.dx * 5 * kStep) << "button " << row.button;
        EXPECT_EQ(Hero()->y, y + row.dy * 5 * kStep) << "button " << row.button;
    }

    // Stick and d-pad together along one axis still move two pixels a frame.
    x = Hero()->x;
    ASSERT_TRUE(PlatformPad_SetVirtualAxis(id, kLeftX, 32767));
    ASSERT_TRUE(PlatformPad_SetVirtualButton(id, kDpadRight, true));
    Frames(3);
    EXPECT_EQ(Hero()->x, x + 3 * kStep);

    // Detached while pushed: the hero stops.
    ASSERT_TRUE(PlatformPad_DetachVirtual(id));
    std::erase(pads, id);
    Frame();
    EXPECT_FALSE(Gamepad_Get(0)->connected);
    x = Hero()->x;
    y = Hero()->y;
    Frames(5);
    EXPECT_EQ(Hero()->x, x);
    EXPECT_EQ(Hero()->y, y);
}

// ---------------------------------------------------------------------------
// The picture: the room at three times its size in the 1200 x 720 window.

using gpu_test::Rgba;

constexpr int kScale = 3, kWinW = 400 * kScale, kWinH = 240 * kScale;
const Rgba kSky{135, 206, 235, 255};  // the room's background colour

// The window the header asks for, with the device behind it. Made once.
bool OpenDemoWindow(std::string* why) {
    static const gpu_test::Device device = [] {
        Thread_MarkMainThread();
        PlatformWindow_OverrideScreen(1920, 1080, 0, 0);
        return gpu_test::MakeWindowDevice(kWinW, kWinH, GR_DISPLAY_KEEP_ASPECT);
    }();
    *why = device.why;
    return device.open;
}

class InputDemoImageTest : public InputDemoTest {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(OpenDemoWindow(&why)) << "no offscreen GL device: " << why;
        InputDemoTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        gpu_test::PlainPixelStates();
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
        DrawState_Reset();
        GR_ResetTransforms();
    }
    void TearDown() override {
        while (GR_Surface_GetStackDepth() > 0) GR_Surface_PopTarget();
        AppSurface_Reset();
        GR_Surface_ResetForTest();
        InputDemoTest::TearDown();
    }
    // The window keeps its video: its device is made once.
    static void TearDownTestSuite() {}

    // One frame drawn and copied to the window, read back from its back buffer.
    static std::vector<Rgba> DrawAndShow() {
        GR_D3D_BeginScene();
        GR_SetViewport(0, 0, kWinW, kWinH);
        GR_Clear(0xFF000000u, 1.0f, GR_CLEAR_COLOUR);
        VertexBuilder_Flush();
        DrawRoom();
        VertexBuilder_Flush();
        GR_D3D_EndScene();
        GR_D3D_BlitToBackBuffer();
        return gpu_test::ReadTarget(nullptr, 0, 0, kWinW, kWinH);
    }
};

TEST_F(InputDemoImageTest, TheHeroIsDrawnAtThreeTimesWhereTheKeysMovedIt) {
    ASSERT_EQ(GR_Window_GetWidth(), kWinW);
    ASSERT_EQ(GR_Window_GetHeight(), kWinH);
    // The hero's 16 x 16 frame at the start: from (56, 176), in front of sky
    // only, as it is 20 pixels further right.
    const std::vector<Rgba> before = DrawAndShow();
    ASSERT_EQ(before.size(), size_t(kWinW) * kWinH) << "the back buffer could not be read";
    constexpr int kFrames = 10, kShift = kFrames * INPUT_DEMO_SPEED;
    HoldKey(kScanRight, kFrames);
    ASSERT_EQ(Hero()->x, kStartX + kShift);
    const std::vector<Rgba> after = DrawAndShow();
    ASSERT_EQ(after.size(), size_t(kWinW) * kWinH);

    auto at = [](const std::vector<Rgba>& image, int wx, int wy) { return image[size_t(wy) * kWinW + size_t(wx)]; };
    const int left = int(kStartX) - 8, top = int(kStartY) - 16;  // the frame's room position at the start
    int heroPixels = 0, moved = 0, leftBehind = 0;
    for (int wy = top * kScale; wy < (top + 16) * kScale; ++wy)
        for (int wx = left * kScale; wx < (left + 16) * kScale; ++wx) {
            const Rgba was = at(before, wx, wy);
            if (was != kSky) ++heroPixels;
            // The same pixel 3 x 20 window pixels to the right; sky where it was.
            if (at(after, wx + kShift * kScale, wy) != was && ++moved <= 4)
                ADD_FAILURE() << "window pixel " << wx + kShift * kScale << "," << wy << " is "
                              << at(after, wx + kShift * kScale, wy) << ", expected " << was;
            if (at(after, wx, wy) != kSky && ++leftBehind <= 4)
                ADD_FAILURE() << "window pixel " << wx << "," << wy << " is " << at(after, wx, wy) << ", not sky";
        }
    // The hero is drawn there at all (each of its pixels a 3 x 3 block).
    EXPECT_GE(heroPixels, 9 * 16);
    EXPECT_EQ(heroPixels % 9, 0);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(leftBehind, 0);
}

}  // namespace

}  // namespace InputDemo_test
