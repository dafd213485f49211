// Surfaces on the offscreen device: the surface stack (one render-target level
// per target change, the ninth refused after its entry was taken, the
// seventeen-entry limit, unbalanced resets, pushes that change nothing, the
// viewport, view area and cull flag restored, cameras saved, restored and
// forgotten, extra target slots), refusals for surfaces in use, ids, the
// application surface, freeing everything mid-stack, screenshots of parts
// reaching outside, and the draw back ends read back pixel for pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "graphics/DrawState.h"
#include "graphics/device/Surface.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/textures/TexturedQuad.h"
#include "graphics/view/Camera.h"
#include "graphics/view/Views.h"
#include "script/Error.h"
#include "shell/GameData.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"

namespace Surface_test {

using namespace gpu_test;

namespace {

constexpr uint32_t kClear = 0xFF302010u;  // 0xAABBGGRR
// The same colour as kClear, written as the R, G, B, A bytes a read-back gives: the low byte 0x10
// is red, then 0x20 green, 0x30 blue and 0xFF alpha. The two constants must change together, or
// the pixel checks compare against the wrong background.
const Rgba kClearPixel{0x10, 0x20, 0x30, 0xFF};

const char kStackFull[] =
    "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().";
// Differs from kStackFull only in the capital S. That one letter tells the tests which limit
// refused a push: the render-target levels (small s) or the stack entries (capital S).
const char kEntriesFull[] =
    "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().";
const char kUnbalanced[] = "Unbalanced surface stack. you are trying to pop a surface that has not been set.";
const char kResizeInUse[] =
    "Surface in use via surface_set_target(). It can not be resized until it has been removed from the surface "
    "stack.";
const char kFreeInUse[] =
    "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface "
    "stack.";

// Redirects DebugConsole to a capturing console for the lifetime of the object. The destructor
// puts the old pointer back even when a failed ASSERT leaves the test early, and it does so before
// the console member is destroyed, so the global does not dangle.
struct ConsoleScope {
    CaptureConsole console;
    tagIConsole* saved;
    ConsoleScope() : saved(DebugConsole) { DebugConsole = &console; }
    ~ConsoleScope() { DebugConsole = saved; }
};

// Goes from surface id to texture index to native texture. The tests compare this pointer with
// GR_GetRenderTarget to see that the device target, and not just the recorded surface id, has
// changed.
GRTexture* NativeOf(int32_t id) { return Texture_GetNative(GR_Surface_GetTexture(id)); }

// Reads the full surface at its current size. The draw test indexes the result as y * width + x,
// so the pixels come row by row.
std::vector<Rgba> ReadSurface(int32_t id) {
    return ReadTexture(NativeOf(id), 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
}

// Shared fixture: it remembers the error count at the start and clears the global drawing state at
// the end. Tests may therefore stop with surfaces on the stack or in a slot, as the one about
// extra slots does.
class SurfaceTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so the failure has to
        // be looked for here before the device is used.
        if (HasFatalFailure()) return;
        ResetSurfaceDrawing();
        errorsBefore = Error_RaisedCount();
    }
    void TearDown() override {
        // Everything below is global and would leak into the next test. A failed ASSERT can leave
        // a test between a push and its pop, so the teardown resets the surfaces, the targets and
        // the room flags without relying on balanced calls.
        Error_SetSuppressed(false);
        GR_Surface_ResetForTest();
        Texture_Shutdown();
        GR_Texture_ResetTargetsForTest();
        g_GameDataFile.layerMode = false;
        DrawRoom_CullSuspended = 0;
        DrawRoom_InGUI = false;
        RenderStateManager::Reset();
        GR_ResetStates();
    }
    // Passing -1 as the id asks for a new one. The check is an EXPECT because a fatal ASSERT needs
    // a function returning void; on failure the caller still receives the negative id.
    int32_t Make(int w, int h, uint32_t format = eSurface_RGBA8) {
        const int32_t id = GR_Surface_Create(w, h, -1, format);
        EXPECT_GE(id, 0);
        return id;
    }
    // The surface cleared to the colour (0xAABBGGRR).
    void Fill(int32_t id, uint32_t colour) {
        // An ASSERT that fails here ends Fill but not the test that called it.
        ASSERT_TRUE(GR_Surface_PushTarget(0, id));
        GR_Clear(colour, 1.0f, GR_CLEAR_COLOUR);
        ASSERT_TRUE(GR_Surface_PopTarget());
    }
    // A w x h surface holding DistinctPixel, drawn into it from a texture.
    int32_t PatternSurface(int w, int h) {
        const int32_t id = Make(w, h);
        const int texture = PatternTexture(w, h, DistinctPixel);
        EXPECT_GE(texture, 0);
        EXPECT_TRUE(GR_Surface_PushTarget(0, id));
        // Cleared to zero first, so that a pixel the texture draw failed to cover reads as zero
        // instead of whatever the new surface held.
        GR_Clear(0, 1.0f, GR_CLEAR_COLOUR);
        EXPECT_TRUE(GR_Texture_DrawSimple(texture, 0.0f, 0.0f));
        EXPECT_TRUE(GR_Surface_PopTarget());
        return id;
    }
    // The error counter runs on across tests, so the number raised by this test is the difference
    // from the count taken in SetUp.
    int Raised() const { return Error_RaisedCount() - errorsBefore; }
    int errorsBefore = 0;
};

// ---- the stack ----

TEST_F(SurfaceTest, EightNestedTargetChangesFitAndTheNinthIsRefusedAfterTakingItsEntry) {
    std::vector<int32_t> ids;
    // Nine different surfaces, 4 to 12 pixels wide. Being different matters: a push of the current
    // target opens no new level, so repeating one surface would not reach the level limit.
    for (int i = 0; i < 9; ++i) ids.push_back(Make(4 + i, 4));
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(GR_Surface_PushTarget(0, ids[i])) << "push " << i;
        EXPECT_EQ(GR_GetRenderTargetLevel(), i + 1);
        EXPECT_EQ(GR_GetRenderTarget(0), NativeOf(ids[i]));
        EXPECT_EQ(GR_Surface_GetTarget(), ids[i]);
    }
    EXPECT_EQ(Raised(), 0);
    // The refusal comes after the entry was pushed, so depth and level part here: nine entries,
    // but still eight render-target levels with ids[7] as the target. A caller that skips the
    // reset after a failed set leaves the stack unbalanced.
    EXPECT_FALSE(GR_Surface_PushTarget(0, ids[8]));
    EXPECT_EQ(Raised(), 1);
    EXPECT_STREQ(Error_LastRaised(), kStackFull);
    // The entry was taken, the target did not change.
    EXPECT_EQ(GR_Surface_GetStackDepth(), 9);
    EXPECT_EQ(GR_Surface_GetTarget(), ids[7]);
    EXPECT_EQ(GR_GetRenderTargetLevel(), 8);

    // One reset balances the refused set: it restores nothing.
    ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_EQ(GR_Surface_GetTarget(), ids[7]);
    EXPECT_EQ(GR_GetRenderTargetLevel(), 8);
    // Unwinds the eight real changes. The pop at i = 7 leaves level 7 with ids[6] as target, and
    // the one at i = 0 leaves level 0 with no surface, reported as -1.
    for (int i = 7; i >= 0; --i) {
        ASSERT_TRUE(GR_Surface_PopTarget());
        EXPECT_EQ(GR_GetRenderTargetLevel(), i);
        EXPECT_EQ(GR_Surface_GetTarget(), i > 0 ? ids[i - 1] : -1);
    }
    EXPECT_EQ(GR_Surface_GetStackDepth(), 0);
    EXPECT_EQ(Raised(), 1);
}

TEST_F(SurfaceTest, SeventeenEntriesAreTheLimitWhenPushesKeepTheTarget) {
    const int32_t a = Make(8, 8);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    // The push above took entry one and the loop adds sixteen more of the same surface. These open
    // no render-target level, so the level stays at 1 and the entry limit is reached without
    // meeting the limit of eight levels.
    for (int i = 1; i < GR_SURFACE_STACK_SIZE; ++i) ASSERT_TRUE(GR_Surface_PushTarget(0, a)) << i;
    EXPECT_EQ(GR_Surface_GetStackDepth(), 17);
    EXPECT_EQ(GR_GetRenderTargetLevel(), 1);
    EXPECT_FALSE(GR_Surface_PushTarget(0, a));
    EXPECT_STREQ(Error_LastRaised(), kEntriesFull);
    // Unlike the refused ninth level, this refusal takes no entry, so exactly seventeen pops empty
    // the stack again.
    EXPECT_EQ(GR_Surface_GetStackDepth(), 17);
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_EQ(GR_GetRenderTargetLevel(), 0);
    EXPECT_EQ(Raised(), 1);
}

TEST_F(SurfaceTest, ResettingAnEmptyStackIsUnbalanced) {
    EXPECT_FALSE(GR_Surface_PopTarget());
    EXPECT_EQ(Raised(), 1);
    EXPECT_STREQ(Error_LastRaised(), kUnbalanced);
    // A balanced pair in between shows that the earlier unbalanced reset did not upset the depth:
    // the pair succeeds, and one more pop is again refused with a second error.
    const int32_t a = Make(4, 4);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_FALSE(GR_Surface_PopTarget());
    EXPECT_EQ(Raised(), 2);
}

TEST_F(SurfaceTest, SettingAMissingSurfaceOrABadSlotIsRefused) {
    EXPECT_FALSE(GR_Surface_PushTarget(0, 77));
    EXPECT_STREQ(Error_LastRaised(), "Trying to set a surface target that does not exist.");
    EXPECT_EQ(GR_Surface_GetStackDepth(), 0);
    const int32_t a = Make(4, 4);
    // Slots 4 and -1 lie just outside the valid range. They are refused although the surface
    // exists, and neither the stack nor the device target level changes.
    EXPECT_FALSE(GR_Surface_PushTarget(4, a));
    EXPECT_FALSE(GR_Surface_PushTarget(-1, a));
    EXPECT_EQ(GR_Surface_GetTargetExt(4), -1);
    EXPECT_EQ(GR_Surface_GetStackDepth(), 0);
    EXPECT_EQ(GR_GetRenderTargetLevel(), 0);
}

TEST_F(SurfaceTest, SettingTheCurrentTargetAgainPushesButRestoresOnlyTheCullFlag) {
    const int32_t a = Make(20, 10);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    // A viewport unlike the surface's own 20 x 10 is set after the first push. If the second push
    // set up the surface view again, the width read below would be 20 and not 3.
    GR_SetViewport(1, 2, 3, 4);
    DrawRoom_CullSuspended = 1;
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    EXPECT_EQ(GR_Surface_GetStackDepth(), 2);
    EXPECT_EQ(GR_GetRenderTargetLevel(), 1);
    ViewportRect kept{};
    GR_GetViewport(&kept.x, &kept.y, &kept.width, &kept.height);
    EXPECT_EQ(kept.width, 3);  // the push set nothing
    // The second entry saved the flag as 1, so setting it to 0 here lets the pop show that it puts
    // the saved 1 back. The first entry was taken while the flag was 0, which is what the last pop
    // returns to.
    DrawRoom_CullSuspended = 0;
    ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_EQ(DrawRoom_CullSuspended, 1);
    EXPECT_EQ(GR_GetRenderTargetLevel(), 1);
    int x, y, w, h;
    GR_GetViewport(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{1, 2, 3, 4}));
    ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_EQ(DrawRoom_CullSuspended, 0);
    GR_GetViewport(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, kWindowW, kWindowH}));
}

TEST_F(SurfaceTest, APushShowsTheWholeSurfaceAndThePopBringsBackViewportAreaAndMatrices) {
    GR_SetViewport(3, 4, 50, 40);
    // An offset, rotated area is used so that none of the five values matches what the push sets,
    // which is (0, 0, 32, 16) with angle 0.
    GR_SetViewArea(10.0f, 20.0f, 100.0f, 60.0f, 30.0f);
    float view[16], projection[16];
    GR_GetMatrix(eMatrix_View, view);
    GR_GetMatrix(eMatrix_Projection, projection);
    const int32_t a = Make(32, 16);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    int x, y, w, h;
    GR_GetViewport(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 32, 16}));
    const ViewportRect device = GR_GetDeviceViewport();
    EXPECT_EQ(device.width, 32);
    EXPECT_EQ(device.height, 16);
    ViewArea area = GR_GetViewArea();
    EXPECT_EQ((std::vector<float>{area.x, area.y, area.width, area.height, area.angle}),
              (std::vector<float>{0, 0, 32, 16, 0}));
    ASSERT_TRUE(GR_Surface_PopTarget());
    GR_GetViewport(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{3, 4, 50, 40}));
    area = GR_GetViewArea();
    EXPECT_EQ((std::vector<float>{area.x, area.y, area.width, area.height, area.angle}),
              (std::vector<float>{10, 20, 100, 60, 30}));
    float after[16];
    GR_GetMatrix(eMatrix_View, after);
    // Compared byte for byte, so the matrices after the pop must be identical to those before the
    // push; even a rounding difference from rebuilding them would fail.
    EXPECT_EQ(0, std::memcmp(after, view, sizeof view));
    GR_GetMatrix(eMatrix_Projection, after);
    EXPECT_EQ(0, std::memcmp(after, projection, sizeof projection));
}

TEST_F(SurfaceTest, APopThatEmptiesTheStackDuringTheGuiPassSetsTheFullWindowView) {
    const int32_t a = Make(16, 8);
    GR_SetViewport(3, 4, 50, 40);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    // The flag is raised between push and pop, so it is its value at the pop that decides. The
    // viewport (3, 4, 50, 40) from before the push is then not restored; the back-buffer size is
    // used instead.
    DrawRoom_InGUI = true;
    ASSERT_TRUE(GR_Surface_PopTarget());
    int x, y, w, h, bw, bh;
    GR_GetViewport(&x, &y, &w, &h);
    GR_GetBackbufferSize(&bw, &bh);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, bw, bh}));
    EXPECT_EQ(GR_GetRenderTargetLevel(), 0);
}

// Layer format: the active camera is saved with the entry and made active
// again by the pop; a destroyed one leaves -2, and its area comes back on
// the camera that is active then.
class SurfaceCameraTest : public SurfaceTest {
protected:
    // Adds an active camera with its own area, (5, 6) and 80 x 40, and a viewport of (2, 2) and 60
    // x 30. Both differ from any surface size used in these tests, so a value that was not
    // restored shows up.
    void SetUp() override {
        SurfaceTest::SetUp();
        if (HasFatalFailure()) return;
        g_GameDataFile.layerMode = true;
        CCameraManager_Clear();
        camera = g_CameraManager.Create();
        cameraId = camera->GetId();
        Camera_SetViewArea(5.0f, 6.0f, 80.0f, 40.0f, 0.0f, camera);
        g_CameraManager.SetActive(cameraId);
        GR_SetViewport(2, 2, 60, 30);
    }
    // The cameras go before the base teardown switches layer mode off, and the default id is set
    // to -1 so that it does not name a camera that no longer exists.
    void TearDown() override {
        g_CameraManager.Clear();
        g_DefaultCameraId = -1;
        SurfaceTest::TearDown();
    }
    // Checks the area the device layer reports, whichever camera or setter it came from, so the
    // same helper serves the tests with and without an active camera.
    static void ExpectArea(float x, float y, float w, float h) {
        const ViewArea a = GR_GetViewArea();
        EXPECT_NEAR(a.x, x, 1e-3f);
        EXPECT_NEAR(a.y, y, 1e-3f);
        EXPECT_NEAR(a.width, w, 1e-3f);
        EXPECT_NEAR(a.height, h, 1e-3f);
    }
    CCamera* camera = nullptr;
    int32_t cameraId = -1;
};

TEST_F(SurfaceCameraTest, TheActiveCameraIsSavedAndRestored) {
    float view[16];
    // The camera's own view matrix, taken before the push. Comparing it with the device matrix
    // after the pop shows that the pop loads the camera's matrices into the device and does not
    // merely mark it active.
    camera->GetViewMat(view);
    const int32_t a = Make(32, 16);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    EXPECT_EQ(GR_Surface_GetStackEntry(0)->cameraId, cameraId);
    // The surface is drawn through the default camera.
    ASSERT_NE(g_CameraManager.GetActive(), nullptr);
    EXPECT_EQ(g_CameraManager.GetActive()->GetId(), g_DefaultCameraId);
    ExpectArea(0, 0, 32, 16);
    ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_EQ(g_CameraManager.GetActive(), camera);
    ExpectArea(5, 6, 80, 40);
    float device[16];
    GR_GetMatrix(eMatrix_View, device);
    EXPECT_EQ(0, std::memcmp(device, view, sizeof view));
}

TEST_F(SurfaceCameraTest, NestedPushesSaveTheDefaultCameraAndPopBackThroughIt) {
    const int32_t a = Make(32, 16), b = Make(8, 4);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    ASSERT_TRUE(GR_Surface_PushTarget(0, b));
    // The first push had made the default camera active, so that is the camera the second entry
    // saves. Popping b gives it the 32 x 16 area of a back, and popping a returns to the test's
    // own camera.
    EXPECT_EQ(GR_Surface_GetStackEntry(1)->cameraId, g_DefaultCameraId);
    ExpectArea(0, 0, 8, 4);
    ASSERT_TRUE(GR_Surface_PopTarget());
    ExpectArea(0, 0, 32, 16);
    ASSERT_TRUE(GR_Surface_PopTarget());
    ExpectArea(5, 6, 80, 40);
}

TEST_F(SurfaceCameraTest, ADestroyedCameraLeavesMinusTwoAndItsAreaComesBack) {
    const int32_t a = Make(32, 16);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    // Destroying a camera also rewrites the entries that name it. The value -2 is kept apart from
    // -1, which stands for a push made with no camera active.
    g_CameraManager.Destroy(cameraId);
    EXPECT_EQ(GR_Surface_GetStackEntry(0)->cameraId, -2);
    ASSERT_TRUE(GR_Surface_PopTarget());
    ASSERT_NE(g_CameraManager.GetActive(), nullptr);
    EXPECT_EQ(g_CameraManager.GetActive()->GetId(), g_DefaultCameraId);
    // The camera that owned this area is gone, so the values can only come from the stack entry;
    // the pop applies them to the default camera.
    ExpectArea(5, 6, 80, 40);
    int x, y, w, h;
    GR_GetViewport(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{2, 2, 60, 30}));
}

TEST_F(SurfaceCameraTest, WithoutADefaultCameraTheSurfaceAreaGoesToTheDevice) {
    // With no default camera to draw the surface through, the push has to set the 32 x 16 area on
    // the device itself. The saved camera still returns with the pop.
    g_CameraManager.Destroy(g_DefaultCameraId);
    const int32_t a = Make(32, 16);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    ExpectArea(0, 0, 32, 16);
    ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_EQ(g_CameraManager.GetActive(), camera);
    ExpectArea(5, 6, 80, 40);
}

TEST_F(SurfaceCameraTest, WithoutAnActiveCameraTheDeviceAreaComesBack) {
    g_CameraManager.SetActive(-1);
    // With no active camera the area belongs to the device. It is saved in the entry with camera
    // id -1, and the pop writes it back directly.
    GR_SetViewArea(7.0f, 8.0f, 70.0f, 50.0f, 0.0f);
    const int32_t a = Make(32, 16);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    EXPECT_EQ(GR_Surface_GetStackEntry(0)->cameraId, -1);
    ASSERT_TRUE(GR_Surface_PopTarget());
    ExpectArea(7, 8, 70, 50);
}

TEST_F(SurfaceTest, ExtraSlotsTakeNoEntryAndAPopBringsBackTheSavedOnes) {
    const int32_t a = Make(8, 8), b = Make(8, 8), c = Make(8, 8);
    // A target for slot 1 is set on the device at once, with the depth still 0. The push on slot 0
    // further down then saves b along with the rest, which is why the pop replaces c by b.
    ASSERT_TRUE(GR_Surface_PushTarget(1, b));
    EXPECT_EQ(GR_Surface_GetStackDepth(), 0);
    EXPECT_EQ(GR_Surface_GetTargetExt(1), b);
    EXPECT_EQ(GR_GetRenderTarget(1), NativeOf(b));
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    ASSERT_TRUE(GR_Surface_PushTarget(1, c));
    EXPECT_EQ(GR_GetRenderTarget(1), NativeOf(c));
    EXPECT_EQ(GR_Surface_GetStackDepth(), 1);
    ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_EQ(GR_Surface_GetTarget(), -1);
    EXPECT_EQ(GR_Surface_GetTargetExt(1), b);
    EXPECT_EQ(GR_GetRenderTarget(1), NativeOf(b));
    // Being in use does not need a stack entry: b counts because it sits in a current slot,
    // although the depth is 0 again. c was displaced by the pop and is free to be changed.
    EXPECT_TRUE(GR_Surface_IsInStack(b));
    EXPECT_FALSE(GR_Surface_IsInStack(c));
}

// ---- surfaces in use, ids, the application surface ----

TEST_F(SurfaceTest, CurrentAndSavedTargetsCannotBeFreedOrResized) {
    // a ends up as the target saved in an entry and b as the current one, so the loop covers both
    // ways of being in use. idle is bound nowhere and may be resized in the middle of the stack.
    const int32_t a = Make(8, 8), b = Make(8, 8), idle = Make(8, 8, eSurface_R8);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    ASSERT_TRUE(GR_Surface_PushTarget(0, b));
    for (int32_t id : {a, b}) {
        EXPECT_TRUE(GR_Surface_IsInStack(id));
        EXPECT_FALSE(GR_Surface_Resize(id, 4, 4));
        EXPECT_STREQ(Error_LastRaised(), kResizeInUse);
        GR_Surface_Free(id, false);
        EXPECT_STREQ(Error_LastRaised(), kFreeInUse);
        EXPECT_TRUE(GR_Surface_Exists(id));
        EXPECT_EQ(GR_Surface_GetWidth(id), 8);
    }
    // Two surfaces, each refused one resize and one free, make four errors. The count is still
    // four at the end, so the later calls on unused surfaces raised nothing.
    EXPECT_EQ(Raised(), 4);
    EXPECT_FALSE(GR_Surface_IsInStack(idle));
    EXPECT_TRUE(GR_Surface_Resize(idle, 5, 3));
    EXPECT_EQ(GR_Surface_GetWidth(idle), 5);
    EXPECT_EQ(GR_Surface_GetHeight(idle), 3);
    EXPECT_EQ(GR_Surface_GetFormat(idle), uint32_t(eSurface_RGBA8));  // resizing makes rgba8unorm
    ASSERT_TRUE(GR_Surface_PopTarget());
    ASSERT_TRUE(GR_Surface_PopTarget());
    EXPECT_TRUE(GR_Surface_Resize(a, 3, 2));
    GR_Surface_Free(b, false);
    EXPECT_FALSE(GR_Surface_Exists(b));
    EXPECT_EQ(Raised(), 4);
}

TEST_F(SurfaceTest, IdsAreNotReusedWhileTheCounterHasNotComeBack) {
    const int32_t a = Make(4, 4), b = Make(4, 4), c = Make(4, 4);
    // Exact ids can be expected because numbering starts from 0 in each test.
    EXPECT_EQ((std::vector<int32_t>{a, b, c}), (std::vector<int32_t>{0, 1, 2}));
    const int texture = GR_Surface_GetTexture(b);
    GR_Surface_Free(b, false);
    EXPECT_FALSE(GR_Surface_Exists(b));
    EXPECT_EQ(Texture_GetNative(texture), nullptr);
    EXPECT_EQ(GR_Surface_GetWidth(b), -1);
    EXPECT_EQ(GR_Surface_GetTexture(b), -1);
    // Id 1 was freed, yet the next surface gets 3: the counter moves on and does not fill gaps, so
    // a stale id kept by a caller does not come to mean another surface.
    EXPECT_EQ(Make(4, 4), 3);
    // An explicit id reuses a live record only.
    EXPECT_EQ(GR_Surface_Create(6, 6, b, eSurface_RGBA8), -1);
    EXPECT_EQ(GR_Surface_Create(6, 7, c, eSurface_RGBA8), c);
    EXPECT_EQ(GR_Surface_GetHeight(c), 7);
    // Refused sizes leave no record behind.
    EXPECT_EQ(GR_Surface_Create(0, 4, -1, eSurface_RGBA8), -1);
    // Id 4 would have been next after 3, so this is where a record left by the refused zero-width
    // surface would be found.
    EXPECT_FALSE(GR_Surface_Exists(4));
}

TEST_F(SurfaceTest, TheApplicationSurfaceNeedsForceAndIsForgottenWithEverything) {
    const int32_t app = Make(24, 12);
    GR_Surface_SetApplicationSurface(app);
    EXPECT_EQ(GR_Surface_GetApplicationSurface(), app);
    EXPECT_EQ(GR_Surface_GetWidth(app), 24);
    ASSERT_TRUE(GR_Surface_Resize(app, 30, 14));
    EXPECT_EQ(GR_Surface_GetWidth(app), 30);
    EXPECT_EQ(GR_Surface_GetHeight(app), 14);
    // Without force, freeing the application surface does nothing; with force it goes, and the
    // stored id returns to GR_NO_APP_SURFACE so that it does not name a dead surface.
    GR_Surface_Free(app, false);
    EXPECT_TRUE(GR_Surface_Exists(app));
    GR_Surface_Free(app, true);
    EXPECT_FALSE(GR_Surface_Exists(app));
    EXPECT_EQ(GR_Surface_GetApplicationSurface(), GR_NO_APP_SURFACE);

    const int32_t again = Make(8, 8);
    GR_Surface_SetApplicationSurface(again);
    GR_Surface_FreeAll();
    EXPECT_EQ(GR_Surface_GetApplicationSurface(), GR_NO_APP_SURFACE);
    EXPECT_FALSE(GR_Surface_Exists(again));
}

TEST_F(SurfaceTest, FreeingEverythingMidStackLeavesNoTargetBehind) {
    const int32_t a = Make(8, 8), b = Make(8, 8), c = Make(8, 8);
    // The texture indices are read beforehand because GR_Surface_GetTexture gives -1 once a
    // surface is freed, and the check below needs them to see that the native textures are gone
    // too.
    const int ta = GR_Surface_GetTexture(a), tb = GR_Surface_GetTexture(b), tc = GR_Surface_GetTexture(c);
    ASSERT_TRUE(GR_Surface_PushTarget(0, a));
    ASSERT_TRUE(GR_Surface_PushTarget(0, b));
    ASSERT_TRUE(GR_Surface_PushTarget(2, c));
    GR_Surface_FreeAll();
    // Freeing these surfaces one by one would be refused while they are in use. Freeing everything
    // takes the targets off as well and raises no error.
    EXPECT_EQ(Raised(), 0);
    EXPECT_EQ(GR_Surface_GetStackDepth(), 0);
    EXPECT_EQ(GR_GetRenderTargetLevel(), 0);
    for (int slot = 0; slot < GR_SURFACE_TARGETS; ++slot) {
        EXPECT_EQ(GR_Surface_GetTargetExt(slot), -1);
        EXPECT_EQ(GR_GetRenderTarget(slot), nullptr);
    }
    for (int t : {ta, tb, tc}) EXPECT_EQ(Texture_GetNative(t), nullptr);
    EXPECT_FALSE(GR_Surface_Exists(a));

    // A slot target set with nothing on the stack is taken off too.
    const int32_t d = Make(8, 8);
    ASSERT_TRUE(GR_Surface_PushTarget(1, d));
    GR_Surface_FreeAll();
    EXPECT_EQ(Raised(), 0);
    EXPECT_EQ(GR_GetRenderTarget(1), nullptr);
    EXPECT_EQ(GR_Surface_GetTargetExt(1), -1);
}

TEST_F(SurfaceTest, FormatsAndTheirNames) {
    struct Case {
        uint32_t format;
        bool valid;
        const char* name;
    };
    // The numbers are written out instead of the enum names, so the table also pins the numeric
    // values. 5 and 16 lie just outside the listed range, and 7 is a gap inside it.
    const Case cases[] = {{6, true, "surface_rgba8unorm"},   {9, true, "surface_r16float"},
                          {10, true, "surface_r32float"},    {11, true, "surface_rgba4unorm"},
                          {12, true, "surface_r8unorm"},     {13, true, "surface_rg8unorm"},
                          {14, true, "surface_rgba16float"}, {15, true, "surface_rgba32float"},
                          {5, false, "surface_unknown"},     {7, false, "surface_unknown"},
                          {16, false, "surface_unknown"}};
    for (const Case& c : cases) {
        EXPECT_EQ(GR_Surface_IsFormatValid(c.format), c.valid) << c.format;
        EXPECT_STREQ(GR_Surface_FormatName(c.format), c.name);
    }
    const int32_t r32 = Make(4, 4, eSurface_R32F);
    EXPECT_EQ(GR_Surface_GetFormat(r32), uint32_t(eSurface_R32F));
    EXPECT_EQ(GR_Surface_GetFormat(99), 0u);
}

// ---- screenshots ----

TEST_F(SurfaceTest, AScreenshotHalfOutsideHoldsZerosForTheOutsideHalf) {
    const int32_t s = PatternSurface(8, 4);
    struct Case {
        int x, y, w, h;
    };
    // On the 8 x 4 surface the first case finds data only in the bitmap's top-left 4 x 2 pixels,
    // and the second from bitmap pixel (3, 1) onwards. The third fits exactly. The last two miss
    // the surface completely and still yield a bitmap, filled with zeros.
    const Case cases[] = {{4, 2, 8, 4}, {-3, -1, 6, 3}, {0, 0, 8, 4}, {8, 0, 2, 2}, {-5, 1, 5, 1}};
    for (const Case& c : cases) {
        // A new capture for each case, so that a warning from an earlier rectangle is not taken
        // for one from this case.
        ConsoleScope scope;
        TBitmap* bitmap = GR_Surface_Screenshot_Part(s, c.x, c.y, c.w, c.h);
        ASSERT_NE(bitmap, nullptr) << c.x << "," << c.y;
        EXPECT_EQ(bitmap->GetWidth(), c.w);
        EXPECT_EQ(bitmap->GetHeight(), c.h);
        EXPECT_EQ(bitmap->GetPixelFormat(), int(BitmapFormat_32Bit));
        // The right and bottom edges are exclusive: 0 + 8 does not exceed the width 8 and gives no
        // warning, while 4 + 8 = 12 does.
        const bool outside = c.x < 0 || c.y < 0 || c.x + c.w > 8 || c.y + c.h > 4;
        EXPECT_EQ(scope.console.text.find("Trying to grab data from outside surface bounds") != std::string::npos,
                  outside);
        void* row0 = nullptr;
        int stride = 0;
        const auto* px = static_cast<const uint8_t*>(bitmap->Lock(0, &row0, &stride));
        for (int j = 0; j < c.h; ++j)
            for (int i = 0; i < c.w; ++i) {
                const int sx = c.x + i, sy = c.y + j;
                const Rgba want = sx >= 0 && sy >= 0 && sx < 8 && sy < 4 ? DistinctPixel(sx, sy) : Rgba{0, 0, 0, 0};
                Rgba got;
                // Rows are stride bytes apart, which need not equal width * 4. The four bytes are
                // copied out instead of being read through a cast pointer, which avoids alignment
                // and aliasing trouble.
                std::memcpy(&got, px + j * stride + i * 4, 4);
                EXPECT_EQ(got, want) << "at " << i << "," << j << " of " << c.x << "," << c.y;
            }
        // The caller owns the bitmap a screenshot returns.
        delete bitmap;
    }
    ConsoleScope scope;
    delete GR_Surface_Screenshot_Part(s, 4, -2, 3, 5);
    EXPECT_EQ(scope.console.text, "Trying to grab data from outside surface bounds: x = 4, y = -2, w = 3, h = 5\n");
}

TEST_F(SurfaceTest, AScreenshotNeedsAnRgba8SurfaceAndARectangle) {
    const int32_t r8 = Make(4, 4, eSurface_R8);
    ConsoleScope scope;
    EXPECT_EQ(GR_Surface_Screenshot_Part(r8, 0, 0, 2, 2), nullptr);
    EXPECT_EQ(scope.console.text,
              "GR_Surface_Screenshot_Part - can't add surface with format surface_r8unorm, must be "
              "surface_rgba8unorm\n");
    // A missing surface and an empty or negative size also give null, so callers have to test the
    // result before they lock it.
    EXPECT_EQ(GR_Surface_Screenshot_Part(1234, 0, 0, 2, 2), nullptr);
    const int32_t s = Make(4, 4);
    EXPECT_EQ(GR_Surface_Screenshot_Part(s, 0, 0, 0, 2), nullptr);
    EXPECT_EQ(GR_Surface_Screenshot_Part(s, 0, 0, 2, -1), nullptr);
}

// ---- drawing ----

// Where a draw of the 6 x 4 pattern surface puts source pixel (sx, sy):
// destination pixel (x, y) shows source (sx, sy) or the clear colour.
struct DrawCase {
    const char* name;
    // Plain function pointers, which the lambdas in the table convert to because they capture
    // nothing. The position and scale of a case therefore stand in both of its lambdas and must be
    // changed together.
    bool (*draw)(int32_t id);
    // The source pixel destination (x, y) should show; false for none.
    bool (*source)(int x, int y, int* sx, int* sy);
};

// Half-open test: the left and top edges belong to the rectangle, x0 + w and y0 + h do not.
bool Inside(int x, int y, int x0, int y0, int w, int h) { return x >= x0 && y >= y0 && x < x0 + w && y < y0 + h; }

const DrawCase kDraws[] = {
    {"simple at (5, 3)", [](int32_t id) { return GR_Surface_DrawSimple(id, 5.0f, 3.0f); },
     [](int x, int y, int* sx, int* sy) {
         *sx = x - 5, *sy = y - 3;
         return Inside(x, y, 5, 3, 6, 4);
     }},
    {"ext scaled 2 x 3 at (1, 2)",
     [](int32_t id) { return GR_Surface_DrawExt(id, 1.0f, 2.0f, 2.0f, 3.0f, 0.0f, 0xFFFFFF, 1.0f); },
     [](int x, int y, int* sx, int* sy) {
         *sx = (x - 1) / 2, *sy = (y - 2) / 3;
         // 6 x 4 scaled by 2 and 3 covers 12 x 12 pixels. Destination (5, 8) shows source (2, 2),
         // from (5 - 1) / 2 and (8 - 2) / 3.
         return Inside(x, y, 1, 2, 12, 12);
     }},
    {"ext rotated 180 degrees about (20, 10)",
     [](int32_t id) { return GR_Surface_DrawExt(id, 20.0f, 10.0f, 1.0f, 1.0f, 180.0f, 0xFFFFFF, 1.0f); },
     [](int x, int y, int* sx, int* sy) {
         *sx = 19 - x, *sy = 9 - y;
         // Half a turn puts the surface above and to the left of (20, 10), on x 14 to 19 and y 6
         // to 9. Pixel (19, 9) shows source (0, 0) and pixel (14, 6) shows (5, 3).
         return Inside(x, y, 14, 6, 6, 4);
     }},
    {"stretched to 12 x 8 at (4, 4)",
     [](int32_t id) { return GR_Surface_DrawStretched(id, 4.0f, 4.0f, 12.0f, 8.0f, 0xFFFFFF, 1.0f); },
     [](int x, int y, int* sx, int* sy) {
         *sx = (x - 4) / 2, *sy = (y - 4) / 2;
         return Inside(x, y, 4, 4, 12, 8);
     }},
    {"part (2, 1) 3 x 2 at (7, 9)",
     [](int32_t id) { return GR_Surface_DrawPart(id, 2.0f, 1.0f, 3.0f, 2.0f, 7.0f, 9.0f, 1.0f, 1.0f, 0xFFFFFF, 1.0f); },
     [](int x, int y, int* sx, int* sy) {
         *sx = x - 7 + 2, *sy = y - 9 + 1;
         return Inside(x, y, 7, 9, 3, 2);
     }},
    {"general part (1, 1) 4 x 3 doubled at (3, 5)",
     [](int32_t id) {
         return GR_Surface_DrawGeneral(id, 1.0f, 1.0f, 4.0f, 3.0f, 3.0f, 5.0f, 2.0f, 2.0f, 0.0f, 0xFFFFFF, 0xFFFFFF,
                                       0xFFFFFF, 0xFFFFFF, 1.0f);
     },
     [](int x, int y, int* sx, int* sy) {
         *sx = (x - 3) / 2 + 1, *sy = (y - 5) / 2 + 1;
         // 4 x 3 source pixels doubled cover 8 x 6. Destination (3, 5) shows source (1, 1), and
         // the last one, (10, 10), shows (4, 3).
         return Inside(x, y, 3, 5, 8, 6);
     }},
    {"tiled from (2, 1) over the region (0, 0) 16 x 8",
     [](int32_t id) {
         return GR_Surface_DrawTiled(id, 2.0f, 1.0f, 1.0f, 1.0f, true, true, 0.0f, 0.0f, 16.0f, 8.0f, 0xFFFFFF, 1.0f);
     },
     [](int x, int y, int* sx, int* sy) {
         // Whole tiles from (-4, -3) until they pass the region's end: 4 across, 3 down.
         *sx = ((x - 2) % 6 + 6) % 6, *sy = ((y - 1) % 4 + 4) % 4;
         // The result of % keeps the sign in C++, hence the second modulo above: at x = 0, -2 % 6
         // is -2, and adding 6 gives column 4. The last tiles start at x = 14 and y = 5, inside
         // the region, and are drawn whole, so the covered area is 20 x 9 and not 16 x 8.
         return Inside(x, y, 0, 0, 20, 9);
     }},
};

TEST_F(SurfaceTest, SurfacesDrawnIntoSurfacesLandWhereComputed) {
    const int32_t source = PatternSurface(6, 4);
    const int32_t dest = Make(24, 16);
    for (const DrawCase& c : kDraws) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GR_Surface_PushTarget(0, dest));
        // The same destination serves every case, so it is cleared each time; leftovers of the
        // previous draw would otherwise count as wrong pixels.
        GR_Clear(kClear, 1.0f, GR_CLEAR_COLOUR);
        EXPECT_TRUE(c.draw(source));
        ASSERT_TRUE(GR_Surface_PopTarget());
        const std::vector<Rgba> got = ReadSurface(dest);
        ASSERT_EQ(got.size(), 24u * 16u);
        int wrong = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                int sx = 0, sy = 0;
                const Rgba want = c.source(x, y, &sx, &sy) ? DistinctPixel(sx, sy) : kClearPixel;
                // The increment sits behind the comparison, so each wrong pixel is counted but
                // only the first four are printed. A misplaced draw does not flood the log with up
                // to 384 messages.
                if (got[y * 24 + x] != want && ++wrong <= 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << got[y * 24 + x] << ", want " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(SurfaceTest, AbsentSurfacesDrawNothingAndAPartReportsThem) {
    const int32_t dest = Make(8, 8);
    Fill(dest, kClear);
    ASSERT_TRUE(GR_Surface_PushTarget(0, dest));
    EXPECT_FALSE(GR_Surface_DrawSimple(55, 0.0f, 0.0f));
    // A zero width draws nothing and returns false without raising an error, like the simple draw
    // of a missing surface. Only the part draw reports the missing id.
    EXPECT_FALSE(GR_Surface_DrawStretched(dest, 0.0f, 0.0f, 0.0f, 4.0f, 0xFFFFFF, 1.0f));
    EXPECT_EQ(Raised(), 0);
    EXPECT_FALSE(GR_Surface_DrawPart(55, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFF, 1.0f));
    EXPECT_STREQ(Error_LastRaised(), "Trying to use non-existing surface.");
    ASSERT_TRUE(GR_Surface_PopTarget());
    // Every pixel must still be the clear colour, which shows that the refused draws touched
    // nothing before returning false.
    for (const Rgba& p : ReadSurface(dest)) EXPECT_EQ(p, kClearPixel);
}

}  // namespace

}  // namespace Surface_test
