// A window size change keeps the letterboxed picture: the demo game of
// tests/fixtures/room_demo.json (a 400 x 240 room shown at 3x through a
// 1200 x 720 port, in a window of that size whose display keeps the aspect
// ratio) is drawn and shown, the window is made narrower the way a script
// does it, the main loop applies the change, and the room is drawn and shown
// again. The window's back buffer then holds the same picture scaled down to
// the new width, between bars of the window colour above and below; every
// pixel is checked against the first frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/DrawState.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Present.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/Views.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "shell/Window.h"
#include "shell/WindowGeometry.h"
#include "support/GameFile.h"
#include "support/GpuFixture.h"
#include "support/RoomDemoFile.h"
#include "support/TestLinkage.h"
#include "support/WorldGame.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace WindowResizeImage_test {

using namespace gpu_test;

namespace {

// The header's window: the room's port, three times the room.
constexpr int kRoomW = 400, kRoomH = 240, kScale = 3;
constexpr int kWinW = kRoomW * kScale, kWinH = kRoomH * kScale;
// The window after the change: narrower, as high. The 5:3 picture keeps its
// aspect ratio: it fills the width and leaves bars above and below.
constexpr int kNewW = 1000, kNewH = kWinH;
constexpr int kPictureH = kWinH * kNewW / kWinW;  // 600
constexpr int kBarH = (kNewH - kPictureH) / 2;    // 60
static_assert(kPictureH * kWinW == kWinH * kNewW, "the picture's height is whole");

const Rgba kWindow{0x60, 0x70, 0x80, 255};  // the window colour
const Rgba kBefore{0x11, 0x22, 0x33, 255};  // the back buffer before each frame
const Rgba kSky{135, 206, 235, 255};        // the demo's background colour

// The window the header asks for on a desktop that holds it, with the
// device behind it; the display keeps the aspect ratio. Made once.
bool OpenDemoWindow(std::string* why) {
    static const Device device = [] {
        Thread_MarkMainThread();
        PlatformWindow_OverrideScreen(1920, 1080, 0, 0);
        return MakeWindowDevice(kWinW, kWinH, GR_DISPLAY_KEEP_ASPECT);
    }();
    *why = device.why;
    return device.open;
}

class WindowResizeImageTest : public RoomDemoTest {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(OpenDemoWindow(&why)) << "no offscreen GL device: " << why;
        LoadRoomDemo();
        if (HasFatalFailure()) return;
        // Copies between the application surface and the window sample the
        // nearest pixel, as the header (no interpolation) asks.
        PlainPixelStates();
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
        DrawState_Reset();
        GR_ResetTransforms();
        GR_Window_SetColour(uint32_t(kWindow.b) << 16 | uint32_t(kWindow.g) << 8 | kWindow.r);
    }
    void TearDown() override {
        while (GR_Surface_GetStackDepth() > 0) GR_Surface_PopTarget();
        AppSurface_Reset();
        GR_Surface_ResetForTest();
        Texture_Shutdown();
        WorldGameTest::TearDown();
        Sprite_Shutdown();
    }

    // One frame as the frame bracket draws it (the back buffer first filled
    // with kBefore), copied to the window as the present copies it and read
    // back from the window's back buffer before any swap.
    std::vector<Rgba> DrawAndShow(int w, int h) {
        GR_D3D_BeginScene();
        GR_SetViewport(0, 0, w, h);
        GR_Clear(0xFF000000u | uint32_t(kBefore.b) << 16 | uint32_t(kBefore.g) << 8 | kBefore.r, 1.0f,
                 GR_CLEAR_COLOUR);
        VertexBuilder_Flush();
        DrawRoom();
        VertexBuilder_Flush();
        GR_D3D_EndScene();
        GR_D3D_BlitToBackBuffer();
        return ReadTarget(nullptr, 0, 0, w, h);
    }

};

// The room pixels a window pixel of the scaled picture may show: its centre
// mapped through the picture onto the application surface (kScale surface
// pixels a room pixel). A centre that falls on a boundary between surface
// pixels may take either, so both neighbours are candidates.
void RoomCandidates(double windowPos, double pictureStart, double pictureSize, int roomSize, int* first, int* last) {
    const double surface = (windowPos + 0.5 - pictureStart) * (double(roomSize) * kScale / pictureSize);
    const double eps = 1e-3;
    *first = std::max(0, int(std::floor(surface - eps)) / kScale);
    *last = std::min(roomSize - 1, int(std::floor(surface + eps)) / kScale);
}

TEST_F(WindowResizeImageTest, ANarrowerWindowShowsTheSamePictureScaledBetweenBars) {
    ASSERT_TRUE(GR_GetKeepAspect());
    ASSERT_TRUE(room->clearDisplay);
    ASSERT_EQ(room->width, kRoomW);
    ASSERT_EQ(room->height, kRoomH);
    ASSERT_EQ(GR_Window_GetWidth(), kWinW);
    ASSERT_EQ(GR_Window_GetHeight(), kWinH);

    // The first frame: the room fills the window at three times its size.
    const std::vector<Rgba> before = DrawAndShow(kWinW, kWinH);
    ASSERT_EQ(before.size(), size_t(kWinW) * kWinH) << "the back buffer could not be read";
    auto shown = [&](int rx, int ry) { return before[size_t(ry * kScale + 1) * kWinW + size_t(rx * kScale + 1)]; };
    int uneven = 0;
    for (int ry = 0; ry < kRoomH; ++ry)
        for (int rx = 0; rx < kRoomW; ++rx)
            for (int j = 0; j < kScale; ++j)
                for (int i = 0; i < kScale; ++i) {
                    const Rgba p = before[size_t(ry * kScale + j) * kWinW + size_t(rx * kScale + i)];
                    if (p != shown(rx, ry) && ++uneven <= 4)
                        ADD_FAILURE() << "room pixel " << rx << "," << ry << " is not one 3 x 3 block";
                }
    EXPECT_EQ(uneven, 0);
    EXPECT_EQ(shown(0, 0), kSky);
    EXPECT_EQ(shown(kRoomW - 1, 0), kSky);
    EXPECT_NE(shown(8, kRoomH - 8), kSky);  // the ground

    // The script's size change: recorded, applied to the window and the back
    // buffer at once, and a display reset asked for in 10 iterations.
    GR_Window_SetSize(kNewW, kNewH);
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);
    EXPECT_EQ(GR_Window_GetWidth(), kNewW);
    EXPECT_EQ(GR_Window_GetHeight(), kNewH);
    int bw = 0, bh = 0;
    GR_GetBackbufferSize(&bw, &bh);
    EXPECT_EQ(bw, kNewW);
    EXPECT_EQ(bh, kNewH);
    ASSERT_NE(GR_GetMainRenderTarget(), nullptr);
    EXPECT_EQ(GR_GetMainRenderTarget()->width, kWinW);  // until the reset

    // The main loop counts the request down, one step an iteration, and the
    // last step resets the display at the new size; the window's own size
    // message, arriving meanwhile, asks for nothing more.
    int iterations = 0;
    while (GR_GetDisplayResetRequest() != 0 && iterations < 20) {
        MainLoop_Iterate();
        Window_ProcessMessages();
        ++iterations;
        if (GR_GetDisplayResetRequest() != 0) {
            EXPECT_EQ(GR_GetDisplayResetRequest(), 10 - iterations);
            EXPECT_EQ(GR_GetMainRenderTarget()->width, kWinW) << "reset early, at iteration " << iterations;
        }
    }
    EXPECT_EQ(iterations, 10);
    Window_ProcessMessages();
    EXPECT_EQ(GR_GetDisplayResetRequest(), 0);
    ASSERT_NE(GR_GetMainRenderTarget(), nullptr);
    EXPECT_EQ(GR_GetMainRenderTarget()->width, kNewW);
    EXPECT_EQ(GR_GetMainRenderTarget()->height, kNewH);
    int sw = 0, sh = 0;
    GR_GetSwapChainSize(&sw, &sh);
    EXPECT_EQ(sw, kNewW);
    EXPECT_EQ(sh, kNewH);
    int rw = 0, rh = 0;
    GR_GetRequestedClientSize(&rw, &rh);
    EXPECT_EQ(rw, -1);
    EXPECT_EQ(rh, -1);
    ASSERT_TRUE(Run_IsRunning());

    // The picture fills the new width at 2.5 times the room, with bars of
    // the window colour (the room clears the display) above and below.
    const std::vector<Rgba> after = DrawAndShow(kNewW, kNewH);
    ASSERT_EQ(after.size(), size_t(kNewW) * kNewH) << "the back buffer could not be read";
    int wrong = 0;
    for (int y = 0; y < kNewH; ++y)
        for (int x = 0; x < kNewW; ++x) {
            const Rgba have = after[size_t(y) * kNewW + x];
            bool ok;
            std::string want;
            if (y < kBarH || y >= kBarH + kPictureH) {
                ok = have == kWindow;
                want = "the bar";
            } else {
                int x0, x1, y0, y1;
                RoomCandidates(x, 0, kNewW, kRoomW, &x0, &x1);
                RoomCandidates(y, kBarH, kPictureH, kRoomH, &y0, &y1);
                ok = false;
                for (int ry = y0; ry <= y1 && !ok; ++ry)
                    for (int rx = x0; rx <= x1 && !ok; ++rx) ok = have == shown(rx, ry);
                std::ostringstream s;
                s << "room pixel " << x0 << "," << y0 << " " << shown(x0, y0);
                want = s.str();
            }
            if (!ok && ++wrong <= 6)
                ADD_FAILURE() << "window pixel " << x << "," << y << " is " << have << ", expected " << want;
        }
    EXPECT_EQ(wrong, 0);
    // The bars' edges and the picture's corners, spelt out.
    EXPECT_EQ(after[size_t(kBarH - 1) * kNewW], kWindow);
    EXPECT_EQ(after[size_t(kBarH) * kNewW], kSky);
    EXPECT_EQ(after[size_t(kBarH + kPictureH - 1) * kNewW + kNewW - 1], shown(kRoomW - 1, kRoomH - 1));
    EXPECT_EQ(after[size_t(kBarH + kPictureH) * kNewW + kNewW - 1], kWindow);
}

}  // namespace

}  // namespace WindowResizeImage_test
