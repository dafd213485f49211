// The view-area cache of 2D cameras: a repeated area takes the stored
// transforms without a rebuild (whichever camera asks), matches within 1e-5,
// fills empty entries first, evicts the entry used longest ago (the first on
// equal stamps), and leaves perspective cameras out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "graphics/device/VertexBuilder.h"
#include "graphics/view/Camera.h"
#include "graphics/view/Matrix.h"

namespace CameraCache_test {

namespace {

struct Area {
    float x, y, w, h, angle;
};

// Area i of a set of distinct areas.
Area Nth(int i) { return {10.0f * i, 5.0f * i, 320.0f + i, 200.0f + 2 * i, 0.0f}; }

void ExpectMatricesOf(const CCamera& c, const Area& a, const std::string& what) {
    float view[16], proj[16];
    const float cx = a.x + a.w * 0.5f, cy = a.y + a.h * 0.5f, r = -a.angle * MATRIX_DEG_TO_RAD;
    const float eye[3] = {cx, cy, -16000.0f}, target[3] = {cx, cy, 0.0f}, up[3] = {std::sin(r), std::cos(r), 0.0f};
    Matrix_LookAt(view, eye, target, up);
    Matrix_Ortho(proj, a.w, a.h, 0.0f, 32000.0f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(c.ViewMat()[i], view[i], 1e-3f) << what << ", view element " << i;
        EXPECT_NEAR(c.ProjMat()[i], proj[i], 1e-6f) << what << ", projection element " << i;
    }
    EXPECT_EQ(c.GetViewX(), a.x) << what;
    EXPECT_EQ(c.GetViewWidth(), a.w) << what;
}

class CameraCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_CameraManager.Reset();
        Camera_ResetViewAreaCache();
        camera = g_CameraManager.Create();
        other = g_CameraManager.Create();
    }
    void TearDown() override {
        g_CameraManager.Reset();
        Camera_ResetViewAreaCache();
    }
    void Show(const Area& a, CCamera* c = nullptr) {
        Camera_SetViewArea(a.x, a.y, a.w, a.h, a.angle, c ? c : camera);
    }
    // Shows the area and says whether it had to be built.
    bool Built(const Area& a, CCamera* c = nullptr) {
        const int before = Camera_ViewAreaCacheBuilds();
        Show(a, c);
        return Camera_ViewAreaCacheBuilds() != before;
    }
    static int32_t Frame() { return static_cast<int32_t>(VertexBuilder_GetStats().frame); }
    CCamera* camera = nullptr;
    CCamera* other = nullptr;
};

TEST_F(CameraCacheTest, ARepeatedAreaTakesTheStoredTransformsForAnyCamera) {
    const Area a{12.0f, 34.0f, 400.0f, 240.0f, 30.0f};
    const Area b{0.0f, 0.0f, 160.0f, 96.0f, 0.0f};
    EXPECT_TRUE(Built(a));
    ExpectMatricesOf(*camera, a, "first build");
    EXPECT_TRUE(Built(b));
    ExpectMatricesOf(*camera, b, "second area");

    // Back to a: nothing is built, and the camera shows a again.
    EXPECT_FALSE(Built(a));
    ExpectMatricesOf(*camera, a, "hit");
    EXPECT_FALSE(camera->IsDirty());
    EXPECT_FALSE(Built(a, other));
    ExpectMatricesOf(*other, a, "hit on another camera");

    // Within 1e-5 on every field is the same area; 1e-3 off is another one.
    EXPECT_FALSE(Built({a.x + 5e-6f, a.y - 5e-6f, a.w, a.h, a.angle + 5e-6f}));
    for (Area near : {Area{a.x + 1e-3f, a.y, a.w, a.h, a.angle}, Area{a.x, a.y, a.w, a.h + 1e-3f, a.angle},
                      Area{a.x, a.y, a.w, a.h, a.angle + 1e-3f}})
        EXPECT_TRUE(Built(near)) << near.x << " " << near.h << " " << near.angle;
}

TEST_F(CameraCacheTest, EmptyEntriesFillFirstThenTheOldestStampGoes) {
    // Areas 0..15, one a frame: entry i holds area i, stamped with its frame.
    int32_t stamps[CAMERA_VIEW_AREA_CACHE_SIZE];
    for (int i = 0; i < CAMERA_VIEW_AREA_CACHE_SIZE; ++i) {
        VertexBuilder_EndFrame();
        stamps[i] = Frame();
        EXPECT_TRUE(Built(Nth(i))) << i;
        EXPECT_EQ(Camera_ViewAreaCacheStamp(i), stamps[i]) << i;
        if (i + 1 < CAMERA_VIEW_AREA_CACHE_SIZE) {
            EXPECT_EQ(Camera_ViewAreaCacheStamp(i + 1), -1) << i;
        }
    }
    // Entry 0 had the oldest stamp, yet the 16th area still found an empty
    // entry: every area is still there.
    for (int i = 0; i < CAMERA_VIEW_AREA_CACHE_SIZE; ++i) EXPECT_FALSE(Built(Nth(i))) << i;

    // Area 0 used again in a later frame: area 1 is now the oldest and the
    // 17th area takes its entry.
    VertexBuilder_EndFrame();
    for (int i = 0; i < CAMERA_VIEW_AREA_CACHE_SIZE; ++i) Show(Nth(i));  // all stamped with this frame
    VertexBuilder_EndFrame();
    for (int i = 2; i < CAMERA_VIEW_AREA_CACHE_SIZE; ++i) Show(Nth(i));
    VertexBuilder_EndFrame();
    Show(Nth(0));
    VertexBuilder_EndFrame();
    EXPECT_TRUE(Built(Nth(16)));
    EXPECT_EQ(Camera_ViewAreaCacheStamp(1), Frame());
    EXPECT_FALSE(Built(Nth(0)));
    EXPECT_FALSE(Built(Nth(2)));
    EXPECT_TRUE(Built(Nth(1)));  // evicted; it now replaces the oldest again
}

TEST_F(CameraCacheTest, OnEqualStampsTheFirstEntryGoes) {
    VertexBuilder_EndFrame();
    for (int i = 0; i < CAMERA_VIEW_AREA_CACHE_SIZE; ++i) Show(Nth(i));
    EXPECT_TRUE(Built(Nth(20)));  // the same frame: all stamps equal
    // Entry 0 went; area 0 takes entry 0 again, the first of the equal stamps.
    EXPECT_TRUE(Built(Nth(0)));
    for (int i = 1; i < CAMERA_VIEW_AREA_CACHE_SIZE; ++i) EXPECT_FALSE(Built(Nth(i))) << i;
    EXPECT_TRUE(Built(Nth(20)));
}

TEST_F(CameraCacheTest, PerspectiveCamerasBypassTheCache) {
    camera->SetViewWidth(100.0f);
    camera->SetViewHeight(50.0f);
    camera->BuildPerspectiveView(50.0f, 25.0f);
    ASSERT_FALSE(camera->Is2D());
    const Area a{0.0f, 0.0f, 200.0f, 100.0f, 0.0f};
    EXPECT_FALSE(Built(a));
    EXPECT_FALSE(camera->Is2D());  // still a perspective view of the new area
    float proj[16];
    Matrix_Perspective(proj, 1.0f, -0.5f, 1.0f, 32000.0f);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera->ProjMat()[i], proj[i], 1e-6f) << i;
    for (int i = 0; i < CAMERA_VIEW_AREA_CACHE_SIZE; ++i) EXPECT_EQ(Camera_ViewAreaCacheStamp(i), -1) << i;

    // A 2D camera on that area builds its own orthographic view.
    EXPECT_TRUE(Built(a, other));
    ExpectMatricesOf(*other, a, "2D after a perspective camera");
}

TEST_F(CameraCacheTest, NoCameraDoesNothing) {
    Camera_SetViewArea(0.0f, 0.0f, 10.0f, 10.0f, 0.0f, nullptr);
    EXPECT_EQ(Camera_ViewAreaCacheBuilds(), 0);
    EXPECT_EQ(Camera_ViewAreaCacheStamp(0), -1);
}

TEST(DefaultCamera, TheLoaderResetMakesTheDefaultCameraAndRecordsItsId) {
    g_CameraManager.Reset();
    g_CameraManager.Create();
    g_CameraManager.Create();
    CCameraManager_Clear();
    EXPECT_EQ(g_DefaultCameraId, 0);
    ASSERT_NE(g_CameraManager.GetCamera(g_DefaultCameraId), nullptr);

    Camera_CreateDefault();
    EXPECT_EQ(g_DefaultCameraId, 1);
    GR_SetDefaultCameraView(0.0f, 0.0f, 64.0f, 32.0f, 0.0f);
    EXPECT_EQ(g_CameraManager.GetActive(), g_CameraManager.GetCamera(1));
    EXPECT_EQ(g_CameraManager.GetCamera(1)->GetViewWidth(), 64.0f);
    g_CameraManager.Reset();
    g_DefaultCameraId = -1;
}

}  // namespace

}  // namespace CameraCache_test
