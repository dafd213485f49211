// Device transforms: the products kept with the matrices, the frustum planes,
// the cofactor inverse, the visible bounds of a (rotated) view area, the view
// and projection a view area builds (and the y sign that flips it), the two
// viewport copies with drawing clipped to the viewport, and the back-buffer
// resize clamped to the window.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/Transforms.h"
#include "graphics/view/Matrix.h"
#include "platform/Gpu.h"
#include "support/GpuFixture.h"
#include "support/MatrixRef.h"

namespace Transforms_test {

namespace {

Mat FromFloats(const float* m) { return Mat(m, m + 16); }
Mat Slot(int index) { return FromFloats(GR_GetMatrixSlots() + index * 16); }

void ExpectMatNear(const Mat& actual, const Mat& expected, double tolerance, const char* what) {
    ASSERT_EQ(actual.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

// (x, y, z, 1) x m, divided by w.
std::vector<double> Project(const Mat& m, double x, double y, double z) {
    std::vector<double> out(4, 0.0);
    const double p[4] = {x, y, z, 1};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) out[j] += p[k] * m[k * 4 + j];
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

// ---- without a device ----

TEST(ViewBounds, UnrotatedBoundsReachJustBeyondEachEdge) {
    for (float angle : {0.0f, 0.0009f, -0.0009f}) {
        GR_SetViewBounds(10, 20, 100, 50, angle);
        const ViewBounds b = GR_GetViewBounds();
        EXPECT_FLOAT_EQ(b.left, 10 - 0.999f) << angle;
        EXPECT_FLOAT_EQ(b.top, 20 - 0.999f) << angle;
        EXPECT_FLOAT_EQ(b.right, 110 + 0.999f) << angle;
        EXPECT_FLOAT_EQ(b.bottom, 70 + 0.999f) << angle;
    }
}

TEST(ViewBounds, RotatedBoundsEncloseTheTurnedAreaAroundItsCentre) {
    GR_SetViewBounds(0, 0, 100, 50, 90);
    ViewBounds b = GR_GetViewBounds();
    EXPECT_NEAR(b.left, 25, 1e-3);
    EXPECT_NEAR(b.right, 75, 1e-3);
    EXPECT_NEAR(b.top, -25, 1e-3);
    EXPECT_NEAR(b.bottom, 75, 1e-3);

    // 45 degrees: the enclosing square of a w x h area has side (w + h) / sqrt(2).
    GR_SetViewBounds(0, 0, 100, 50, -45);
    b = GR_GetViewBounds();
    const double side = 150 / std::sqrt(2.0);
    EXPECT_NEAR(b.right - b.left, side, 1e-3);
    EXPECT_NEAR(b.bottom - b.top, side, 1e-3);
    EXPECT_NEAR((b.left + b.right) / 2, 50, 1e-3);
    EXPECT_NEAR((b.top + b.bottom) / 2, 25, 1e-3);
}

TEST(MatrixInverse, AnInvertibleMatrixTimesItsInverseIsTheIdentity) {
    float m[16];
    Matrix_Build(m, 12, -7, 3, 20, 35, -50, 2, 0.5f, 3);
    float inv[16];
    std::copy(m, m + 16, inv);
    ASSERT_TRUE(Matrix_Invert(inv));
    const Mat product = Mul(FromFloats(m), FromFloats(inv));
    const Mat identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectMatNear(product, identity, 1e-5, "M x inverse");
}

TEST(MatrixInverse, ASingularMatrixIsRefusedAndKept) {
    // The third row is the sum of the first two; and a zero scale.
    const float singular[][16] = {
        {1, 2, 3, 4, 5, 6, 7, 8, 6, 8, 10, 12, 0, 0, 0, 1},
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 5, 5, 5, 1},
    };
    for (const auto& s : singular) {
        float m[16];
        std::copy(s, s + 16, m);
        EXPECT_FALSE(Matrix_Invert(m));
        for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], s[i]) << i;
    }
}

TEST(Frustum, PlanesOfAnOrthographicProjectionBoundTheViewVolume) {
    float m[16];
    Matrix_Ortho(m, 200, 100, 1, 11);
    float planes[6][4];
    Frustum_FromMatrix(planes, m);
    // left x >= -100, right x <= 100, top y <= 50, bottom y >= -50, near z >= 1, far z <= 11;
    // each normal of unit length.
    const float expected[6][4] = {{1, 0, 0, 100}, {-1, 0, 0, 100}, {0, -1, 0, 50},
                                  {0, 1, 0, 50},  {0, 0, 1, -1},   {0, 0, -1, 11}};
    for (int p = 0; p < 6; ++p)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(planes[p][c], expected[p][c], 1e-4) << "plane " << p << "." << c;
}

// ---- with a device ----

class Transforms : public GpuTest {
protected:
    void TearDown() override {
        GR_SetYSign(1);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        GR_SetMatrix(eMatrix_World, identity);
        GR_ResizeBackbuffer(gpu_test::kWindowW, gpu_test::kWindowH);
        GR_SetViewport(0, 0, gpu_test::kWindowW, gpu_test::kWindowH);
        GR_SetViewArea(0, 0, gpu_test::kWindowW, gpu_test::kWindowH, 0);
    }
};

TEST_F(Transforms, SettingAMatrixFlushesKeepsTheProductsAndMarksTheTransforms) {
    float world[16], view[16], projection[16];
    Matrix_Build(world, 3, 4, 5, 0, 0, 30, 2, 2, 1);
    Matrix_Build(view, -10, 0, 0, 10, 0, 0, 1, 1, 1);
    Matrix_Ortho(projection, 320, 200, 1, 100);
    GR_SetMatrices(world, view, projection);
    const Mat wv = Mul(FromFloats(world), FromFloats(view));
    ExpectMatNear(Slot(eMatrix_WorldView), wv, 1e-4, "world x view");
    ExpectMatNear(Slot(eMatrix_WorldViewProjection), Mul(wv, FromFloats(projection)), 1e-4, "wvp");

    // A pending render state is applied first: the batch is flushed before
    // the transforms change.
    RenderStateManager::SetRenderState(eRenderState_CullMode, 2);
    GR_D3D_FlushStates(true);
    ASSERT_EQ(GR_D3D_GetDirty() & GR_DIRTY_TRANSFORMS, 0u);
    float p2[16];
    Matrix_Ortho(p2, 640, -480, 1, 1000);
    GR_SetMatrix(eMatrix_Projection, p2);
    EXPECT_EQ(RenderStateManager::AnyDirty(), 0u);
    EXPECT_EQ(GR_D3D_GetStateBlock().cullMode, 2u);
    EXPECT_NE(GR_D3D_GetDirty() & GR_DIRTY_TRANSFORMS, 0u);
    // Projection only: world x view as it was, the full product recomputed.
    ExpectMatNear(Slot(eMatrix_WorldView), wv, 1e-4, "world x view after projection");
    ExpectMatNear(Slot(eMatrix_WorldViewProjection), Mul(wv, FromFloats(p2)), 1e-4, "wvp after projection");
    float out[16];
    GR_GetMatrix(eMatrix_Projection, out);
    EXPECT_EQ(FromFloats(out), FromFloats(p2));
    // The same through the subset setter.
    float p3[16];
    Matrix_Perspective(p3, 4, 3, 1, 50);
    GR_SetMatrices(nullptr, nullptr, p3);
    ExpectMatNear(Slot(eMatrix_WorldView), wv, 1e-4, "world x view after a projection subset");
    ExpectMatNear(Slot(eMatrix_WorldViewProjection), Mul(wv, FromFloats(p3)), 1e-4, "wvp after a projection subset");

    // An index beyond the three settable matrices changes nothing.
    GR_SetMatrix(eMatrix_WorldView, projection);
    ExpectMatNear(Slot(eMatrix_WorldView), wv, 1e-4, "slot 3 is not settable");
    RenderStateManager::SetRenderState(eRenderState_CullMode, 0);
}

TEST_F(Transforms, FrustumPlanesFollowTheViewAreaOnlyWhenAsked) {
    GR_SetViewArea(100, 50, 200, 100, 0);
    const float (*planes)[4] = GR_GetFrustumPlanes();
    auto inside = [&planes](float x, float y, float z) {
        for (int p = 0; p < 6; ++p)
            if (planes[p][0] * x + planes[p][1] * y + planes[p][2] * z + planes[p][3] < -1e-3f) return false;
        return true;
    };
    EXPECT_TRUE(inside(150, 100, 0));
    EXPECT_TRUE(inside(101, 51, 0));
    EXPECT_FALSE(inside(99, 100, 0));   // left of the area
    EXPECT_FALSE(inside(150, 151, 0));  // below it
    // Moving the area moves the planes at the next request.
    GR_SetViewArea(0, 0, 50, 50, 0);
    planes = GR_GetFrustumPlanes();
    EXPECT_TRUE(inside(25, 25, 0));
    EXPECT_FALSE(inside(150, 100, 0));
}

TEST_F(Transforms, ViewAreaMapsItsCornersToTheTargetCornersAndYSignFlipsThem) {
    GR_SetViewArea(100, 40, 200, 100, 0);
    const ProjectionRecord rec = GR_GetProjectionRecord();
    EXPECT_TRUE(rec.orthographic);
    EXPECT_EQ(rec.nearPlane, 1.0f);
    EXPECT_EQ(rec.farPlane, 32000.0f);
    Mat wvp = Slot(eMatrix_WorldViewProjection);
    // Room y grows downwards: the top-left corner is clip (-1, +1).
    std::vector<double> tl = Project(wvp, 100, 40, 0);
    EXPECT_NEAR(tl[0], -1, 1e-4);
    EXPECT_NEAR(tl[1], 1, 1e-4);
    std::vector<double> br = Project(wvp, 300, 140, 0);
    EXPECT_NEAR(br[0], 1, 1e-4);
    EXPECT_NEAR(br[1], -1, 1e-4);
    EXPECT_GT(tl[2], 0.0);
    EXPECT_LT(tl[2], 1.0);

    // y sign -1 (drawing into a surface): the same area maps y upwards.
    GR_SetYSign(-1);
    GR_SetViewArea(100, 40, 200, 100, 0);
    wvp = Slot(eMatrix_WorldViewProjection);
    tl = Project(wvp, 100, 40, 0);
    EXPECT_NEAR(tl[0], -1, 1e-4);
    EXPECT_NEAR(tl[1], -1, 1e-4);
    br = Project(wvp, 300, 140, 0);
    EXPECT_NEAR(br[1], 1, 1e-4);
}

TEST_F(Transforms, ARotatedViewAreaTurnsAroundItsCentre) {
    GR_SetViewArea(0, 0, 100, 100, 90);
    const ViewArea a = GR_GetViewArea();
    EXPECT_EQ(a.angle, 90.0f);
    const Mat wvp = Slot(eMatrix_WorldViewProjection);
    const std::vector<double> centre = Project(wvp, 50, 50, 0);
    EXPECT_NEAR(centre[0], 0, 1e-4);
    EXPECT_NEAR(centre[1], 0, 1e-4);
    // Turning the view by 90 degrees shows the room turned a quarter the other
    // way: the point right of the centre appears at the top, the point below
    // it at the right.
    const std::vector<double> right = Project(wvp, 100, 50, 0);
    EXPECT_NEAR(right[0], 0, 1e-4);
    EXPECT_NEAR(right[1], 1, 1e-4);
    const std::vector<double> below = Project(wvp, 50, 100, 0);
    EXPECT_NEAR(below[0], 1, 1e-4);
    EXPECT_NEAR(below[1], 0, 1e-4);
}

TEST_F(Transforms, ViewportKeepsTwoCopiesAndClipsDrawing) {
    GRTexture* target = gpu_test::MakeTarget(32, 32, false);
    ASSERT_NE(target, nullptr);
    gpu_test::BindTarget(target);
    Gpu_Clear(GPU_CLEAR_COLOUR, 0, 0, 1, 1, 1, 0);

    GR_SetViewport(4, 8, 10, 6);
    int x, y, w, h;
    GR_GetViewport(&x, &y, &w, &h);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 6);
    const ViewportRect device = GR_GetDeviceViewport();
    EXPECT_EQ(device.x, 4);
    EXPECT_EQ(device.height, 6);

    // A quad far larger than clip space lands only inside the viewport.
    Gpu_UseProgram(gpu_test::ColourProgram());
    gpu_test::Draw(gpu_test::Quad(-3, -3, 3, 3, 0.5f, 1, 0, 0, 1));
    const gpu_test::Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    EXPECT_EQ(gpu_test::PixelAt(GR_Texture_GetGpuTarget(target), 4, 8), red);
    EXPECT_EQ(gpu_test::PixelAt(GR_Texture_GetGpuTarget(target), 13, 13), red);
    EXPECT_EQ(gpu_test::PixelAt(GR_Texture_GetGpuTarget(target), 3, 8), blue);
    EXPECT_EQ(gpu_test::PixelAt(GR_Texture_GetGpuTarget(target), 4, 7), blue);
    EXPECT_EQ(gpu_test::PixelAt(GR_Texture_GetGpuTarget(target), 14, 13), blue);
    EXPECT_EQ(gpu_test::PixelAt(GR_Texture_GetGpuTarget(target), 13, 14), blue);

    // The scissor rectangle matches: with only the GL viewport widened
    // behind the device layer's back, drawing still stops at its edges.
    Gpu_Clear(GPU_CLEAR_COLOUR, 0, 0, 1, 1, 1, 0);
    Gpu_SetViewport(0, 0, 32, 32);
    gpu_test::Draw(gpu_test::Quad(-1, -1, 1, 1, 0.5f, 1, 0, 0, 1));
    EXPECT_EQ(gpu_test::PixelAt(GR_Texture_GetGpuTarget(target), 4, 8), red);
    EXPECT_EQ(gpu_test::PixelAt(GR_Texture_GetGpuTarget(target), 13, 13), red);
    EXPECT_EQ(gpu_test::PixelAt(GR_Texture_GetGpuTarget(target), 3, 8), blue);
    EXPECT_EQ(gpu_test::PixelAt(GR_Texture_GetGpuTarget(target), 14, 13), blue);
    EXPECT_EQ(gpu_test::PixelAt(GR_Texture_GetGpuTarget(target), 0, 0), blue);
    EXPECT_EQ(gpu_test::PixelAt(GR_Texture_GetGpuTarget(target), 31, 31), blue);

    // The device-side setter leaves the engine copy alone.
    GR_D3D_SetViewport(0, 0, 2, 2);
    GR_GetViewport(&x, &y, &w, &h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(GR_GetDeviceViewport().width, 2);

    gpu_test::BindTarget(GR_GetMainRenderTarget());
    gpu_test::FreeTarget(target);
}

TEST_F(Transforms, BackbufferResizeIsClampedToTheWindowAndResetsViewportAndArea) {
    GR_ResizeBackbuffer(10000, 50);
    int bw = 0, bh = 0;
    GR_GetBackbufferSize(&bw, &bh);
    EXPECT_EQ(bw, gpu_test::kWindowW);
    EXPECT_EQ(bh, 50);
    int x, y, w, h;
    GR_GetViewport(&x, &y, &w, &h);
    EXPECT_EQ(w, gpu_test::kWindowW);
    EXPECT_EQ(h, 50);
    const ViewArea a = GR_GetViewArea();
    EXPECT_EQ(a.width, static_cast<float>(gpu_test::kWindowW));
    EXPECT_EQ(a.height, 50.0f);

    // The same size again changes nothing, not even a viewport set since.
    GR_SetViewport(1, 1, 5, 5);
    GR_ResizeBackbuffer(gpu_test::kWindowW, 50);
    GR_GetViewport(&x, &y, &w, &h);
    EXPECT_EQ(w, 5);
}

}  // namespace

}  // namespace Transforms_test
