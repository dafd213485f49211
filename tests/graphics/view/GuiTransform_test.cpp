// The GUI coordinate space: the scale and offset of size mode (over the
// letterboxed application-surface rectangle) and maximise mode (with and
// without offsets), the view matrix and its inverse, the window pixel a GUI
// point lands on under the GUI projection (computed, then drawn and read
// back), the GUI visible bounds, changes inside and outside the GUI pass, and
// the GUI size queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/Transforms.h"
#include "graphics/textures/TexturedQuad.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/GuiTransform.h"
#include "graphics/view/Matrix.h"
#include "graphics/view/Views.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"

namespace GuiTransform_test {

using namespace gpu_test;

namespace {

// Back buffer and application-surface rectangle as the display shows them.
GRViewFrame Frame(int backW, int backH, bool letterbox, float appW, float appH) {
    GRViewFrame f;
    f.letterbox = letterbox;
    f.appW = appW;
    f.appH = appH;
    f.backW = f.winW = backW;
    f.backH = f.winH = backH;
    return f;
}

struct Case {
    std::string name;
    int backW, backH;
    bool letterbox;
    float appW, appH;
    bool maximise;
    int guiW, guiH;                 // size mode
    float sx, sy, ox, oy;           // maximise mode settings
    float xScale, yScale, xOffset, yOffset;  // expected
};

class GuiTransformTest : public SurfaceDrawingTest {
protected:
    void SetUp() override {
        SurfaceDrawingTest::SetUp();
        if (HasFatalFailure()) return;
        AppSurface_Reset();
        GR_ResetGUISettings();
        GR_GetBackbufferSize(&backW, &backH);
    }
    void TearDown() override {
        GR_Views_SetFrameForTest(nullptr);
        GR_SetBackbufferSize(backW, backH);
        GR_ResetGUISettings();
        AppSurface_Reset();
        DrawRoom_InGUI = false;
        SurfaceDrawingTest::TearDown();
    }
    void Use(const Case& c) {
        frame = Frame(c.backW, c.backH, c.letterbox, c.appW, c.appH);
        GR_Views_SetFrameForTest(&frame);
        GR_SetBackbufferSize(c.backW, c.backH);
        if (c.maximise)
            GR_SetGUIMaximise(c.sx, c.sy, c.ox, c.oy);
        else
            GR_SetGUISize(c.guiW, c.guiH);
    }
    GRViewFrame frame;
    int backW = 0, backH = 0;
};

const float kNone = GUI_NO_OFFSET;

// Back buffer 160 x 96 unless said otherwise.
const std::vector<Case> kCases = {
    // Application surface 100 x 100 kept square: bars left and right, the
    // rectangle x 32..128.
    {"size, letterboxed wide", 160, 96, true, 100, 100, false, 40, 24, 0, 0, 0, 0, 2.4f, 4.0f, -48.0f, -48.0f},
    {"size, whole back buffer", 160, 96, false, 100, 100, false, 40, 24, 0, 0, 0, 0, 4.0f, 4.0f, -80.0f, -48.0f},
    // 200 x 50: bars above and below, the rectangle y 28..68.
    {"size, letterboxed tall", 160, 96, true, 200, 50, false, 80, 20, 0, 0, 0, 0, 2.0f, 2.0f, -80.0f, -20.0f},
    {"maximise, no offsets", 160, 96, false, 0, 0, true, 0, 0, 2, 3, kNone, kNone, 2.0f, 3.0f, -80.0f, -48.0f},
    {"maximise, offsets", 160, 96, true, 100, 100, true, 0, 0, 2, 3, 10.5f, -20, 2.0f, 3.0f, -69.5f, -68.0f},
    {"maximise, y offset only", 160, 96, false, 0, 0, true, 0, 0, 0.5f, 0.25f, kNone, 7, 0.5f, 0.25f, -80.0f,
     -41.0f},
    // Odd sizes: the half back buffer is floored, so GUI 0 lands half a pixel in.
    {"maximise, odd back buffer", 161, 97, false, 0, 0, true, 0, 0, 1, 1, kNone, kNone, 1.0f, 1.0f, -80.0f, -48.0f},
};

// (x, y, 0, 1) times m, divided by w.
void Transform(const float m[16], float x, float y, float* ox, float* oy) {
    const float w = x * m[3] + y * m[7] + m[15];
    *ox = (x * m[0] + y * m[4] + m[12]) / w;
    *oy = (x * m[1] + y * m[5] + m[13]) / w;
}

TEST_F(GuiTransformTest, MatrixInverseAndWhereGuiPointsLand) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Use(c);
        float view[16], inverse[16], xs, ys, xo, yo;
        GR_ComputeGUIMatrix(view, inverse, &xs, &ys, &xo, &yo);
        EXPECT_FLOAT_EQ(xs, c.xScale);
        EXPECT_FLOAT_EQ(ys, c.yScale);
        EXPECT_FLOAT_EQ(xo, c.xOffset);
        EXPECT_FLOAT_EQ(yo, c.yOffset);
        const float expectedView[16] = {xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, 1, 0, xo, yo, 16000, 1};
        for (int i = 0; i < 16; ++i) EXPECT_EQ(view[i], expectedView[i]) << "view element " << i;
        for (int i = 0; i < 16; ++i) EXPECT_EQ(GR_GetGUIInverseMatrix()[i], inverse[i]) << "stored inverse " << i;

        // The inverse undoes the view matrix followed by the shift from the
        // back buffer's centre to its top-left (window pixels): identity in x and y.
        const float W = static_cast<float>(c.backW), H = static_cast<float>(c.backH);
        float shift[16], toPixels[16], product[16];
        Matrix_Identity(shift);
        shift[12] = W / 2;
        shift[13] = H / 2;
        Matrix_Multiply(toPixels, view, shift);
        Matrix_Multiply(product, toPixels, inverse);
        for (int i : {0, 1, 4, 5, 12, 13}) EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-4f) << "element " << i;

        // Under the GUI projection, GUI (gx, gy) lands on window pixel
        // (gx * xs + xo + W / 2, gy * ys + yo + H / 2); the inverse maps it back.
        GR_SetGUIProjection();
        float proj[16], vp[16];
        GR_GetMatrix(eMatrix_Projection, proj);
        Matrix_Multiply(vp, view, proj);
        for (auto [gx, gy] : {std::pair{0.0f, 0.0f}, {10.0f, 5.0f}, {-3.0f, 40.0f}}) {
            float nx, ny;
            Transform(vp, gx, gy, &nx, &ny);
            const float px = (nx + 1.0f) * 0.5f * W, py = (1.0f - ny) * 0.5f * H;
            EXPECT_NEAR(px, gx * c.xScale + c.xOffset + W / 2, 1e-3f) << gx << ", " << gy;
            EXPECT_NEAR(py, gy * c.yScale + c.yOffset + H / 2, 1e-3f) << gx << ", " << gy;
            float bx, by;
            Transform(GR_GetGUIInverseMatrix(), px, py, &bx, &by);
            EXPECT_NEAR(bx, gx, 1e-3f);
            EXPECT_NEAR(by, gy, 1e-3f);
        }
    }
}

// A 3 x 2 texture drawn at a GUI point covers the window pixels the GUI
// transform gives, texel by texel (point sampling).
TEST_F(GuiTransformTest, AGuiPointDrawnLandsOnItsWindowPixel) {
    struct DrawCase {
        std::string name;
        Case setting;
        float gx, gy;
        int left, top, texel;  // window pixel of GUI (gx, gy) and texel size in pixels
    };
    const std::vector<DrawCase> cases = {
        // Maximise 2 x 2 with offset (10, 6): GUI (5, 5) at (20, 16).
        {"maximise", {"", 160, 96, false, 0, 0, true, 0, 0, 2, 2, 10, 6, 0, 0, 0, 0}, 5, 5, 20, 16, 2},
        // GUI 24 x 24 over the square rectangle x 32..128: scale 4, GUI (1, 2) at (36, 8).
        {"letterboxed size", {"", 160, 96, true, 40, 40, false, 24, 24, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 2, 36, 8, 4},
    };
    const int texture = PatternTexture(3, 2, DistinctPixel);
    ASSERT_GE(texture, 0);
    for (const DrawCase& d : cases) {
        SCOPED_TRACE(d.name);
        Use(d.setting);
        UsePixelTarget(GR_GetMainRenderTarget(), kWindowW, kWindowH, 0xFF302010u);
        GR_SetFullWindowView();
        ASSERT_TRUE(GR_Texture_DrawSimple(texture, d.gx, d.gy));
        VertexBuilder_Flush();
        int w = kWindowW, h = kWindowH, format = 0;
        uint8_t* block = GR_ReadPixels(0, 0, &w, &h, &format);
        ASSERT_NE(block, nullptr);
        auto at = [&](int x, int y) {
            const uint8_t* p = block + (static_cast<size_t>(y) * w + x) * 4;
            return Rgba{p[0], p[1], p[2], p[3]};
        };
        const Rgba clear{0x10, 0x20, 0x30, 0xFF};
        for (int ty = 0; ty < 2; ++ty)
            for (int tx = 0; tx < 3; ++tx)
                for (auto [cx, cy] : {std::pair{0, 0}, {d.texel - 1, d.texel - 1}})
                    EXPECT_EQ(at(d.left + tx * d.texel + cx, d.top + ty * d.texel + cy), DistinctPixel(tx, ty))
                        << "texel " << tx << ", " << ty;
        EXPECT_EQ(at(d.left - 1, d.top), clear);
        EXPECT_EQ(at(d.left + 3 * d.texel, d.top), clear);
        if (d.top > 0) {
            EXPECT_EQ(at(d.left, d.top - 1), clear);
        }
        EXPECT_EQ(at(d.left, d.top + 2 * d.texel), clear);
        std::free(block);
    }
}

TEST_F(GuiTransformTest, VisibleBoundsAreWholeGuiUnitsAroundTheBackBuffer) {
    // Maximise 3 x 3 with offset (10, 6) on 160 x 96: x offset -70, y offset -42.
    Use({"", 160, 96, false, 0, 0, true, 0, 0, 3, 3, 10, 6, 0, 0, 0, 0});
    GR_SetGUITransform();
    ViewBounds b = GR_GetViewBounds();
    EXPECT_EQ(b.left, -4.0f);    // floor(-10 / 3)
    EXPECT_EQ(b.right, 50.0f);   // ceil(150 / 3)
    EXPECT_EQ(b.top, -2.0f);     // floor(-6 / 3)
    EXPECT_EQ(b.bottom, 30.0f);  // ceil(90 / 3)
    float view[16];
    GR_GetMatrix(eMatrix_View, view);
    EXPECT_EQ(view[0], 3.0f);
    EXPECT_EQ(view[12], -70.0f);

    // Letterboxed size mode: the bounds reach over the bars.
    Use({"", 160, 96, true, 100, 100, false, 48, 48, 0, 0, 0, 0, 0, 0, 0, 0});
    GR_SetGUITransform();
    b = GR_GetViewBounds();
    EXPECT_EQ(b.left, -16.0f);   // (-80 + 48) / 2
    EXPECT_EQ(b.right, 64.0f);   // (80 + 48) / 2
    EXPECT_EQ(b.top, 0.0f);
    EXPECT_EQ(b.bottom, 48.0f);
}

TEST_F(GuiTransformTest, AZeroScaleGivesAFiniteInverseAndBounds) {
    Use({"", 160, 96, false, 0, 0, true, 0, 0, 0, 2, kNone, kNone, 0, 0, 0, 0});
    GR_SetGUITransform();
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(GR_GetGUIInverseMatrix()[i])) << i;
    const ViewBounds b = GR_GetViewBounds();
    for (float v : {b.left, b.top, b.right, b.bottom}) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(b.top, 0.0f);  // the y axis is untouched
    EXPECT_EQ(b.bottom, 48.0f);
    EXPECT_EQ(GR_GetGUIWidth(), kWindowW);  // the zero scale counts as 1
}

TEST_F(GuiTransformTest, ChangesApplyAtOnceOnlyInsideTheGuiPass) {
    Use({"", 160, 96, false, 0, 0, false, 40, 24, 0, 0, 0, 0, 0, 0, 0, 0});
    GR_SetGUITransform();
    float view[16];
    GR_GetMatrix(eMatrix_View, view);
    EXPECT_EQ(view[0], 4.0f);

    GR_SetGUISize(80, 48);  // outside the pass: the next pass builds it
    GR_GetMatrix(eMatrix_View, view);
    EXPECT_EQ(view[0], 4.0f);

    DrawRoom_InGUI = true;
    GR_SetGUISize(16, 48);
    GR_GetMatrix(eMatrix_View, view);
    EXPECT_EQ(view[0], 10.0f);
    EXPECT_EQ(view[5], 2.0f);
    GR_SetGUIMaximise(5, 1, kNone, kNone);
    GR_GetMatrix(eMatrix_View, view);
    EXPECT_EQ(view[0], 5.0f);
    EXPECT_EQ(GR_GetGUIInverseMatrix()[0], 0.2f);
}

TEST_F(GuiTransformTest, GuiSizeFollowsTheSettingsTheApplicationSurfaceOrTheBackBuffer) {
    EXPECT_EQ(GR_GetGUIWidth(), kWindowW);  // no application surface yet
    EXPECT_EQ(GR_GetGUIHeight(), kWindowH);
    AppSurface_SetSize(40, 30);
    AppSurface_BeginFrame();
    ASSERT_TRUE(AppSurface_IsActive());
    EXPECT_EQ(GR_GetGUIWidth(), 40);
    EXPECT_EQ(GR_GetGUIHeight(), 30);
    // The default GUI size is the surface's, spread over the whole back buffer.
    float view[16], inverse[16], xs, ys, xo, yo;
    GR_ComputeGUIMatrix(view, inverse, &xs, &ys, &xo, &yo);
    EXPECT_FLOAT_EQ(xs, kWindowW / 40.0f);
    EXPECT_FLOAT_EQ(ys, kWindowH / 30.0f);

    GR_SetGUISize(100, 50);
    EXPECT_EQ(GR_GetGUIWidth(), 100);
    EXPECT_EQ(GR_GetGUIHeight(), 50);
    GR_SetGUIMaximise(2, 4, kNone, kNone);  // the back buffer in scaled units
    EXPECT_EQ(GR_GetGUIWidth(), kWindowW / 2);
    EXPECT_EQ(GR_GetGUIHeight(), kWindowH / 4);
    GR_ResetGUISettings();
    EXPECT_EQ(GR_GetGUIWidth(), 40);
}

}  // namespace

}  // namespace GuiTransform_test
