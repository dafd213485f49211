// The application surface: made lazily at its size, kept, re-made when lost
// (never adopting a script's surface that took its old id), disabled and
// enabled with a frame's delay and its size restored, resized only at the
// start of a frame (a refused resize keeps the surface and its size); its
// copy into the back buffer letterboxed to exact pixels with the bars left as
// they were and the render states and shader off during the copy; the view
// frame following it; and the back buffer sized to the room or its views.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/shader/Shader.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/Views.h"
#include "shell/Window.h"
#include "shell/WindowGeometry.h"
#include "support/GpuFixture.h"
#include "support/ShaderFixture.h"
#include "support/SurfaceFixture.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace AppSurface_test {

using namespace gpu_test;

namespace {

// 0xAABBGGRR colours and their pixels.
constexpr uint32_t kBar = 0xFF802000u;
const Rgba kBarPixel{0x00, 0x20, 0x80, 0xFF};
constexpr uint32_t kLeft = 0xFF0000FFu;
const Rgba kLeftPixel{0xFF, 0x00, 0x00, 0xFF};
constexpr uint32_t kRight = 0xFF00FF00u;
const Rgba kRightPixel{0x00, 0xFF, 0x00, 0xFF};

class AppSurfaceTest : public SurfaceDrawingTest {
protected:
    void SetUp() override {
        SurfaceDrawingTest::SetUp();
        if (HasFatalFailure()) return;
        AppSurface_Reset();
        errorsBefore = Error_RaisedCount();
    }
    void TearDown() override {
        AppSurface_Reset();
        SurfaceDrawingTest::TearDown();
        GR_ResizeBackbuffer(kWindowW, kWindowH);
    }
    // The surface made by a frame start at the size.
    int32_t MakeAppSurface(int w, int h) {
        AppSurface_SetSize(w, h);
        AppSurface_BeginFrame();
        EXPECT_TRUE(AppSurface_IsActive());
        return AppSurface_GetId();
    }
    // Left half kLeft, right half kRight.
    static void FillHalves(int32_t id) {
        const int w = GR_Surface_GetWidth(id), h = GR_Surface_GetHeight(id);
        ASSERT_TRUE(GR_Surface_PushTarget(0, id));
        GR_SetViewport(0, 0, w / 2, h);
        GR_Clear(kLeft, 1.0f, GR_CLEAR_COLOUR);
        GR_SetViewport(w / 2, 0, w - w / 2, h);
        GR_Clear(kRight, 1.0f, GR_CLEAR_COLOUR);
        ASSERT_TRUE(GR_Surface_PopTarget());
    }
    // The back buffer (the main render target) read back.
    static std::vector<Rgba> ReadBack() {
        int w = kWindowW, h = kWindowH, format = 0;
        uint8_t* block = GR_ReadPixels(0, 0, &w, &h, &format);
        std::vector<Rgba> out;
        if (block == nullptr) return out;
        out.resize(static_cast<size_t>(w) * h);
        std::memcpy(out.data(), block, out.size() * 4);
        std::free(block);
        return out;
    }
    static Rgba At(const std::vector<Rgba>& p, int x, int y) { return p[static_cast<size_t>(y) * kWindowW + x]; }
    int Raised() const { return Error_RaisedCount() - errorsBefore; }
    int errorsBefore = 0;
};

// ---- lifecycle ----

TEST_F(AppSurfaceTest, MadeLazilyAtItsSizeAndKept) {
    AppSurface_SetSize(40, 30);
    EXPECT_EQ(AppSurface_GetId(), APP_SURFACE_NONE);
    EXPECT_FALSE(AppSurface_IsActive());  // nothing to draw through before the first frame

    AppSurface_BeginFrame();
    const int32_t id = AppSurface_GetId();
    ASSERT_NE(id, APP_SURFACE_NONE);
    EXPECT_TRUE(AppSurface_IsActive());
    EXPECT_EQ(GR_Surface_GetWidth(id), 40);
    EXPECT_EQ(GR_Surface_GetHeight(id), 30);
    EXPECT_EQ(GR_Surface_GetFormat(id), static_cast<uint32_t>(eSurface_RGBA8));
    EXPECT_EQ(GR_Surface_GetApplicationSurface(), id);
    EXPECT_EQ(GR_Window_GetDefaultWidth(), 40);
    EXPECT_EQ(GR_Window_GetDefaultHeight(), 30);
    // Freeing it without force is refused.
    GR_Surface_Free(id, false);
    EXPECT_TRUE(GR_Surface_Exists(id));

    AppSurface_BeginFrame();
    EXPECT_EQ(AppSurface_GetId(), id);

    // The view frame maps through it while it is active.
    const GRViewFrame f = GR_Views_CurrentFrame();
    EXPECT_EQ(f.appW, 40.0f);
    EXPECT_EQ(f.appH, 30.0f);
}

TEST_F(AppSurfaceTest, DisablingTakesEffectAtTheNextFrameAndEnablingRestoresTheSize) {
    const int32_t id = MakeAppSurface(40, 30);
    AppSurface_RequestResize(64, 48);
    AppSurface_BeginFrame();
    ASSERT_EQ(GR_Surface_GetWidth(id), 64);

    AppSurface_SetEnabled(false);
    // This frame still draws through it.
    EXPECT_TRUE(AppSurface_IsActive());
    EXPECT_TRUE(GR_Surface_Exists(id));

    AppSurface_BeginFrame();
    EXPECT_FALSE(AppSurface_IsActive());
    EXPECT_FALSE(GR_Surface_Exists(id));
    EXPECT_EQ(AppSurface_GetId(), APP_SURFACE_NONE);
    EXPECT_EQ(AppSurface_GetState().width, kWindowW);  // the back buffer's size
    EXPECT_EQ(AppSurface_GetState().height, kWindowH);
    EXPECT_EQ(GR_Views_CurrentFrame().appW, static_cast<float>(kWindowW));
    AppSurface_BeginFrame();
    EXPECT_EQ(AppSurface_GetId(), APP_SURFACE_NONE);

    AppSurface_SetEnabled(true);
    EXPECT_FALSE(AppSurface_IsActive());
    AppSurface_BeginFrame();
    ASSERT_TRUE(AppSurface_IsActive());
    EXPECT_EQ(GR_Surface_GetWidth(AppSurface_GetId()), 64);  // the size it had when it was disabled
    EXPECT_EQ(GR_Surface_GetHeight(AppSurface_GetId()), 48);
}

TEST_F(AppSurfaceTest, AResizeWaitsForTheNextFrame) {
    const int32_t id = MakeAppSurface(40, 30);
    AppSurface_RequestResize(100, 20);
    EXPECT_EQ(GR_Surface_GetWidth(id), 40);
    EXPECT_EQ(AppSurface_GetState().width, 40);
    AppSurface_BeginFrame();
    EXPECT_EQ(AppSurface_GetId(), id);
    EXPECT_EQ(GR_Surface_GetWidth(id), 100);
    EXPECT_EQ(GR_Surface_GetHeight(id), 20);
    EXPECT_EQ(AppSurface_GetState().width, 100);
    EXPECT_FALSE(AppSurface_GetState().resizePending);
}

// A resize asked before the surface exists: the first frame's surface has
// the asked size, under the id and with the window's default size it would
// have had made at its old size and then resized.
TEST_F(AppSurfaceTest, AResizeBeforeTheFirstFrameGivesTheSurfaceThatSize) {
    AppSurface_SetSize(40, 30);
    AppSurface_RequestResize(64, 48);
    AppSurface_BeginFrame();
    const int32_t id = AppSurface_GetId();
    ASSERT_NE(id, APP_SURFACE_NONE);
    EXPECT_EQ(GR_Surface_GetWidth(id), 64);
    EXPECT_EQ(GR_Surface_GetHeight(id), 48);
    EXPECT_EQ(AppSurface_GetState().width, 64);
    EXPECT_EQ(AppSurface_GetState().height, 48);
    EXPECT_FALSE(AppSurface_GetState().resizePending);
    EXPECT_EQ(GR_Window_GetDefaultWidth(), 40);
    EXPECT_EQ(GR_Window_GetDefaultHeight(), 30);
    const GRViewFrame f = GR_Views_CurrentFrame();
    EXPECT_EQ(f.appW, 64.0f);
    EXPECT_EQ(f.appH, 48.0f);
    // No other id was taken on the way: a script's surface gets the next one.
    const int32_t next = GR_Surface_Create(8, 8, -1, eSurface_RGBA8);
    EXPECT_EQ(next, id + 1);
    GR_Surface_Free(next, true);
    AppSurface_BeginFrame();
    EXPECT_EQ(AppSurface_GetId(), id);
    EXPECT_EQ(GR_Surface_GetWidth(id), 64);
}

TEST_F(AppSurfaceTest, ARefusedResizeKeepsASurfaceOfTheOldSize) {
    // A size no surface can have: the surface is lost in the attempt and made
    // again at the old size.
    MakeAppSurface(40, 30);
    AppSurface_RequestResize(0, 0);
    AppSurface_BeginFrame();
    ASSERT_TRUE(AppSurface_IsActive());
    EXPECT_EQ(GR_Surface_GetWidth(AppSurface_GetId()), 40);
    EXPECT_EQ(AppSurface_GetState().width, 40);

    // Still on the surface stack (a frame that did not balance it): refused
    // with an error, the surface as it was.
    const int32_t id = AppSurface_GetId();
    ASSERT_TRUE(GR_Surface_PushTarget(0, id));
    AppSurface_RequestResize(64, 48);
    AppSurface_BeginFrame();
    EXPECT_EQ(Raised(), 1);
    EXPECT_EQ(AppSurface_GetId(), id);
    EXPECT_EQ(GR_Surface_GetWidth(id), 40);
    EXPECT_EQ(AppSurface_GetState().width, 40);
    EXPECT_FALSE(AppSurface_GetState().resizePending);
    ASSERT_TRUE(GR_Surface_PopTarget());
}

TEST_F(AppSurfaceTest, ALostSurfaceIsMadeAgainWithoutTakingAScriptSurface) {
    MakeAppSurface(40, 30);
    GR_Surface_FreeAll();
    EXPECT_FALSE(AppSurface_IsActive());
    AppSurface_BeginFrame();
    ASSERT_TRUE(AppSurface_IsActive());
    EXPECT_EQ(GR_Surface_GetWidth(AppSurface_GetId()), 40);

    // Everything freed and the ids counted from 0 again: a script's surface
    // takes the application surface's old id, and stays the script's.
    AppSurface_Reset();
    GR_Surface_ResetForTest();
    const int32_t old = MakeAppSurface(40, 30);
    GR_Surface_ResetForTest();
    const int32_t script = GR_Surface_Create(8, 8, -1, eSurface_RGBA8);
    ASSERT_EQ(script, old);
    AppSurface_BeginFrame();
    ASSERT_TRUE(AppSurface_IsActive());
    EXPECT_NE(AppSurface_GetId(), script);
    EXPECT_TRUE(GR_Surface_Exists(script));
    EXPECT_EQ(GR_Surface_GetWidth(script), 8);
    EXPECT_EQ(GR_Surface_GetWidth(AppSurface_GetId()), 40);

    // Disabling frees only the application surface.
    AppSurface_SetEnabled(false);
    AppSurface_BeginFrame();
    EXPECT_TRUE(GR_Surface_Exists(script));
}

// The game's view set-up: a header window of 40 x 30 (the rooms' ports), the
// surface made at that size and resized to three times it, the window made
// as large and a display reset that frees every surface. The surface made
// again at its new size leaves the window's default size the header's, so a
// room whose ports are the header's size keeps the back buffer the window's
// size; with the surface's size as the default it would shrink to the ports.
TEST_F(AppSurfaceTest, ASurfaceMadeAgainKeepsTheDefaultSizeSoRoomsKeepTheBackBuffer) {
    Window_SetDefaultSize(40, 30);
    MakeAppSurface(40, 30);
    AppSurface_RequestResize(120, 90);
    AppSurface_BeginFrame();
    ASSERT_EQ(GR_Surface_GetWidth(AppSurface_GetId()), 120);
    GR_Surface_FreeAll();  // the display reset
    AppSurface_BeginFrame();
    ASSERT_TRUE(AppSurface_IsActive());
    EXPECT_EQ(GR_Surface_GetWidth(AppSurface_GetId()), 120);
    EXPECT_EQ(GR_Surface_GetHeight(AppSurface_GetId()), 90);
    EXPECT_EQ(GR_Window_GetDefaultWidth(), 40);
    EXPECT_EQ(GR_Window_GetDefaultHeight(), 30);

    GR_ResizeBackbuffer(kWindowW, kWindowH);
    CRoom room;
    room.width = 400;
    room.height = 300;
    room.viewsEnabled = true;
    room.views[0].visible = true;
    room.views[0].portW = 40;
    room.views[0].portH = 30;
    Room_SetCurrent(&room, 0);
    GR_SizeBackbufferToRoom();
    Room_SetCurrent(nullptr, -1);
    int w = 0, h = 0;
    GR_GetBackbufferSize(&w, &h);
    EXPECT_EQ(w, kWindowW);
    EXPECT_EQ(h, kWindowH);

    // A new game (the state reset) records its first surface's size again.
    AppSurface_Reset();
    MakeAppSurface(64, 48);
    EXPECT_EQ(GR_Window_GetDefaultWidth(), 64);
    EXPECT_EQ(GR_Window_GetDefaultHeight(), 48);
}

// ---- the copy into the back buffer ----

struct CopyCase {
    std::string name;
    int surfaceW, surfaceH;
    bool keepAspect;
    int x, y, w, h;                 // target rectangle
    int left, top, right, bottom;   // where the surface lands (exclusive right and bottom)
};

TEST_F(AppSurfaceTest, TheCopyIsLetterboxedToExactPixelsAndTheBarsKeepTheBackBuffer) {
    const std::vector<CopyCase> cases = {
        // 4:3 into 5:3: relatively wider, bars left and right of 128 pixels.
        {"wider", 40, 30, true, 0, 0, kWindowW, kWindowH, 16, 0, 144, 96},
        // 8:3 into 5:3: relatively taller, bars above and below 60 rows.
        {"taller", 80, 30, true, 0, 0, kWindowW, kWindowH, 0, 18, 160, 78},
        {"same aspect", 80, 48, true, 0, 0, kWindowW, kWindowH, 0, 0, 160, 96},
        {"stretched", 40, 30, false, 0, 0, kWindowW, kWindowH, 0, 0, 160, 96},
        // Into (4, 2, 100, 60): 80 wide, 10 in from the rectangle's left.
        {"offset rectangle", 40, 30, true, 4, 2, 100, 60, 14, 2, 94, 62},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        AppSurface_Reset();
        const int32_t id = MakeAppSurface(c.surfaceW, c.surfaceH);
        FillHalves(id);
        UsePixelTarget(GR_GetMainRenderTarget(), kWindowW, kWindowH, kBar);
        GR_DrawApplicationSurface(id, c.x, c.y, c.w, c.h, c.keepAspect, false, true);
        const std::vector<Rgba> p = ReadBack();
        ASSERT_EQ(p.size(), static_cast<size_t>(kWindowW * kWindowH));
        const int mid = c.left + (c.right - c.left) / 2;
        for (int y : {c.top, c.bottom - 1}) {
            EXPECT_EQ(At(p, c.left, y), kLeftPixel) << "y " << y;
            EXPECT_EQ(At(p, mid - 1, y), kLeftPixel) << "y " << y;
            EXPECT_EQ(At(p, mid, y), kRightPixel) << "y " << y;
            EXPECT_EQ(At(p, c.right - 1, y), kRightPixel) << "y " << y;
            if (c.left > 0) {
                EXPECT_EQ(At(p, c.left - 1, y), kBarPixel) << "y " << y;
            }
            if (c.right < kWindowW) {
                EXPECT_EQ(At(p, c.right, y), kBarPixel) << "y " << y;
            }
        }
        for (int x : {c.left, c.right - 1}) {
            if (c.top > 0) {
                EXPECT_EQ(At(p, x, c.top - 1), kBarPixel) << "x " << x;
            }
            if (c.bottom < kWindowH) {
                EXPECT_EQ(At(p, x, c.bottom), kBarPixel) << "x " << x;
            }
        }
    }
}

TEST_F(AppSurfaceTest, TheCopyDrawsWithStatesAndShaderOffAndRestoresThem) {
    const int32_t id = MakeAppSurface(kWindowW, kWindowH);
    ASSERT_TRUE(GR_Surface_PushTarget(0, id));
    GR_Clear(0x80FF0000u, 1.0f, GR_CLEAR_COLOUR);  // half-transparent blue
    ASSERT_TRUE(GR_Surface_PopTarget());

    twdata::ShaderDescription pixel;
    pixel.code = shader_test::PixelSource("", "frag = vec4(1.0, 0.0, 0.0, 1.0);");
    shader_test::LinkedShader red(shader_test::PositionColourVertex(false), pixel);
    ASSERT_TRUE(red.linked) << red.shader.errorText;
    const Rgba copied{0x00, 0x00, 0xFF, 0x80};

    for (bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "states reset" : "states kept");
        UsePixelTarget(GR_GetMainRenderTarget(), kWindowW, kWindowH, kBar);
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
        RenderStateManager::Apply();
        red.Select();
        GR_DrawApplicationSurface(id, 0, 0, kWindowW, kWindowH, false, false, reset);
        const std::vector<Rgba> p = ReadBack();
        ASSERT_FALSE(p.empty());
        if (reset) {
            EXPECT_EQ(At(p, 5, 5), copied);  // replaced, unblended, through the built-in program
        } else {
            EXPECT_EQ(At(p, 5, 5), (Rgba{0xFF, 0x00, 0x00, 0xFF}));  // the red shader drew it
        }
        EXPECT_EQ(Shader_Current(), &red.shader);
        EXPECT_EQ(RenderStateManager::GetAppliedRenderState(eRenderState_AlphaBlendEnable), 1u);
        EXPECT_EQ(GR_D3D_GetStateBlock().blendEnable, 1);
        shader_test::SelectNone();
    }
    ShaderM_FreeAll();
}

TEST_F(AppSurfaceTest, ASurfaceWithoutATextureIsNotCopied) {
    UsePixelTarget(GR_GetMainRenderTarget(), kWindowW, kWindowH, kBar);
    GR_DrawApplicationSurface(APP_SURFACE_NONE, 0, 0, kWindowW, kWindowH, true, false, true);
    GR_DrawApplicationSurface(12345, 0, 0, kWindowW, kWindowH, true, false, true);
    const std::vector<Rgba> p = ReadBack();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(At(p, 80, 48), kBarPixel);
}

// ---- the back buffer sized to the room ----

struct RoomCase {
    std::string name;
    bool viewsEnabled;
    int roomW, roomH;
    std::vector<std::vector<int>> views;  // visible, port x, y, w, h
    int startW, startH;                   // back buffer before
    int expectW, expectH;
};

TEST_F(AppSurfaceTest, BackBufferSizedToTheVisiblePortsOrTheRoomWithinTheWindow) {
    // The default size is the window's (160 x 96).
    Window_SetDefaultSize(kWindowW, kWindowH);
    const std::vector<RoomCase> cases = {
        {"ports", true, 640, 480, {{1, 10, 20, 60, 40}, {1, 0, 0, 100, 30}, {0, 0, 0, 150, 90}}, 160, 96, 100, 60},
        {"no visible view", true, 640, 480, {{0, 0, 0, 100, 90}}, 160, 96, 8, 8},
        {"ports away from the origin", true, 640, 480, {{1, 50, 50, 100, 20}}, 160, 96, 150, 70},
        {"ports clamped to the window", true, 640, 480, {{1, 100, 10, 100, 20}}, 160, 96, 160, 30},
        // Clamped to the window, which is the default size: left as it was.
        {"default size", true, 640, 480, {{1, 50, 50, 200, 100}}, 100, 60, 100, 60},
        {"views off", false, 120, 80, {{1, 0, 0, 20, 20}}, 160, 96, 120, 80},
        {"views off, room larger than the window", false, 400, 240, {}, 100, 60, 100, 60},
        {"ports far out", true, 640, 480, {{1, INT_MAX, INT_MAX, INT_MAX, INT_MAX}}, 100, 60, 100, 60},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        GR_ResizeBackbuffer(c.startW, c.startH);
        CRoom room;
        room.width = c.roomW;
        room.height = c.roomH;
        room.viewsEnabled = c.viewsEnabled;
        for (size_t i = 0; i < c.views.size(); ++i) {
            RoomView& v = room.views[i];
            v.visible = c.views[i][0] != 0;
            v.portX = c.views[i][1];
            v.portY = c.views[i][2];
            v.portW = c.views[i][3];
            v.portH = c.views[i][4];
        }
        Room_SetCurrent(&room, 0);
        GR_SizeBackbufferToRoom();
        Room_SetCurrent(nullptr, -1);
        int w = 0, h = 0;
        GR_GetBackbufferSize(&w, &h);
        EXPECT_EQ(w, c.expectW);
        EXPECT_EQ(h, c.expectH);
    }
}

}  // namespace

}  // namespace AppSurface_test
