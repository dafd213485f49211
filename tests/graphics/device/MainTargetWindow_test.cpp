// The main render target drawn in the window's back buffer: the picture is
// the same as through the texture (upright, viewport rectangles counted from
// the top, kept across presents), reads of it come from the window, and
// whatever needs it as a texture (sampling, another target beside it) takes
// the picture back into the texture first; after a few such returns the target
// stays a texture. A window that holds only a clear hands the cleared values
// to the texture, and a resize inside a frame sends the rest of the frame to
// the texture. Skipped where the back buffer does not keep its content.
#include <gtest/gtest.h>

#include "graphics/device/GR_D3D.h"
#include "graphics/device/Present.h"
#include "shell/WindowGeometry.h"
#include "support/GpuFixture.h"
#include "world/MainLoop.h"

namespace MainTargetWindow_test {

using namespace gpu_test;

namespace {

const Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255};

struct DepthStencil {
    float depth = -1.0f;
    int stencil = -1;
};

DepthStencil DepthStencilAt(const GpuTarget* target, int x, int y) {
    DepthStencil d;
    uint8_t stencil = 0;
    if (!Gpu_ReadDepth(target, x, y, 1, 1, &d.depth)) d.depth = -1.0f;
    if (Gpu_ReadStencil(target, x, y, 1, 1, &stencil)) d.stencil = stencil;
    return d;
}

class MainTargetWindowTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        if (!Gpu_WindowKeepsContent()) GTEST_SKIP() << "the back buffer does not keep its content across swaps";
        if (GR_GetFramePacing().frameOpen) End_Frame(false);
        Run_Pacing().timingMethod = 0;
        GR_D3D_SetVSync(false);
        // A fresh main target: the window is used from the start.
        ASSERT_TRUE(GR_RecreateMainRenderTarget());
        GR_Texture_ResetTargetsForTest();
        ASSERT_TRUE(GR_MainTargetOnWindow());
    }
    void TearDown() override {
        if (GR_GetFramePacing().frameOpen) End_Frame(false);
        GR_Texture_ResetTargetsForTest();
    }
    // Red everywhere, blue in the 10 x 5 rectangle at the top left, drawn
    // through the viewport into the main target.
    static void DrawPicture() {
        ASSERT_TRUE(Start_Frame());
        GR_D3D_SetViewport(0, 0, kWindowW, kWindowH);
        GR_Clear(0xFF0000FF, 1.0f, GR_CLEAR_COLOUR);
        GR_D3D_SetViewport(0, 0, 10, 5);
        GR_Clear(0xFFFF0000, 1.0f, GR_CLEAR_COLOUR);
        GR_D3D_SetViewport(0, 0, kWindowW, kWindowH);
        VertexBuilder_Flush();
    }
    static void ExpectPicture(const char* where) {
        SCOPED_TRACE(where);
        // The window, as shown.
        EXPECT_EQ(PixelAt(nullptr, 2, 2), kBlue);
        EXPECT_EQ(PixelAt(nullptr, 9, 4), kBlue);
        EXPECT_EQ(PixelAt(nullptr, 10, 2), kRed);
        EXPECT_EQ(PixelAt(nullptr, 2, 5), kRed);
        EXPECT_EQ(PixelAt(nullptr, 2, kWindowH - 1), kRed);
        // The main target's own reads, rows from the top.
        const std::vector<Rgba> top = ReadTexture(GR_GetMainRenderTarget(), 0, 0, 12, 6);
        ASSERT_EQ(top.size(), 72u);
        EXPECT_EQ(top[0], kBlue);
        EXPECT_EQ(top[4 * 12 + 9], kBlue);
        EXPECT_EQ(top[2 * 12 + 10], kRed);
        EXPECT_EQ(top[5 * 12 + 2], kRed);
    }
};

TEST_F(MainTargetWindowTest, PictureIsUprightAndKeptAcrossPresentsWithoutACopy) {
    DrawPicture();
    ExpectPicture("drawn");
    ASSERT_TRUE(End_Frame(true));
    EXPECT_TRUE(GR_MainTargetOnWindow());
    ExpectPicture("after the present");
    // A frame that draws nothing over it still shows the last picture.
    ASSERT_TRUE(Start_Frame());
    ASSERT_TRUE(End_Frame(true));
    ExpectPicture("after an empty frame");
    // Reads outside the target are refused as for a texture.
    uint8_t pixel[4];
    EXPECT_FALSE(GR_Texture_ReadPixels(GR_GetMainRenderTarget(), kWindowW, 0, 1, 1, pixel));
}

TEST_F(MainTargetWindowTest, SamplingTheTargetTakesThePictureIntoTheTextureUntilThePresent) {
    DrawPicture();
    GRTexture* main = GR_GetMainRenderTarget();
    GR_Texture_Prepare(main);  // as a bind to a sampler stage does
    EXPECT_FALSE(GR_MainTargetOnWindow());
    ExpectPicture("in the texture");
    // Drawing goes on into the texture; the present copies it and goes back.
    GR_D3D_SetViewport(0, 0, 4, 4);
    GR_Clear(0xFF00FF00, 1.0f, GR_CLEAR_COLOUR);
    VertexBuilder_Flush();
    EXPECT_EQ(ReadTexture(main, 1, 1, 1, 1).at(0), kGreen);
    ASSERT_TRUE(End_Frame(true));
    EXPECT_TRUE(GR_MainTargetOnWindow());
    EXPECT_EQ(PixelAt(nullptr, 1, 1), kGreen);
    EXPECT_EQ(PixelAt(nullptr, 9, 4), kBlue);
    EXPECT_EQ(PixelAt(nullptr, 20, 20), kRed);
}

TEST_F(MainTargetWindowTest, AnotherTargetBesideItUsesTheTexture) {
    DrawPicture();
    GRTexture* other = MakeTarget(kWindowW, kWindowH, false);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(GR_SetRenderTarget(1, other));
    EXPECT_FALSE(GR_MainTargetOnWindow());
    EXPECT_FALSE(Gpu_BoundTarget()->window);
    ExpectPicture("beside another target");
    ASSERT_TRUE(GR_SetRenderTarget(1, nullptr));
    GR_Texture_Free(other);
    ASSERT_TRUE(End_Frame(true));
    EXPECT_TRUE(GR_MainTargetOnWindow());
    ExpectPicture("back on the window");
}

TEST_F(MainTargetWindowTest, AfterRepeatedReturnsTheTargetStaysATexture) {
    for (int i = 0; i < 3; ++i) {
        DrawPicture();
        ASSERT_TRUE(GR_MainTargetOnWindow()) << "round " << i;
        GR_Texture_Prepare(GR_GetMainRenderTarget());
        ASSERT_TRUE(End_Frame(true));
    }
    EXPECT_FALSE(GR_MainTargetOnWindow());
    EXPECT_FALSE(GR_MainTargetMayUseWindow());
    DrawPicture();
    ASSERT_TRUE(End_Frame(true));
    EXPECT_FALSE(GR_MainTargetOnWindow());
    ExpectPicture("copied by the present");
}

TEST_F(MainTargetWindowTest, DepthAndStencilGoWithThePicture) {
    ASSERT_TRUE(Start_Frame());
    VertexBuilder_Flush();
    ASSERT_TRUE(Gpu_BoundTarget() && Gpu_BoundTarget()->window);
    Gpu_Clear(GPU_CLEAR_DEPTH | GPU_CLEAR_STENCIL, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 5);
    GR_Texture_Prepare(GR_GetMainRenderTarget());
    ASSERT_FALSE(GR_MainTargetOnWindow());
    float depth = -1.0f;
    ASSERT_TRUE(Gpu_ReadDepth(GR_Texture_GetGpuTarget(GR_GetMainRenderTarget()), 3, 3, 1, 1, &depth));
    EXPECT_NEAR(depth, 0.25f, 1e-5f);
    uint8_t stencil = 0;
    ASSERT_TRUE(Gpu_ReadStencil(GR_Texture_GetGpuTarget(GR_GetMainRenderTarget()), 3, 3, 1, 1, &stencil));
    EXPECT_EQ(stencil, 5);
    ASSERT_TRUE(End_Frame(true));
    ASSERT_TRUE(GR_MainTargetOnWindow());
    depth = -1.0f;
    ASSERT_TRUE(Gpu_ReadDepth(nullptr, 3, 3, 1, 1, &depth));
    EXPECT_NEAR(depth, 0.25f, 1e-5f);
    stencil = 0;
    ASSERT_TRUE(Gpu_ReadStencil(nullptr, 3, 3, 1, 1, &stencil));
    EXPECT_EQ(stencil, 5);
}

TEST_F(MainTargetWindowTest, AWindowHoldingOnlyAClearGivesTheTextureTheClearedValues) {
    ASSERT_TRUE(Start_Frame());
    VertexBuilder_Flush();
    ASSERT_TRUE(Gpu_BoundTarget() && Gpu_BoundTarget()->window);
    Gpu_Clear(GPU_CLEAR_COLOUR | GPU_CLEAR_DEPTH | GPU_CLEAR_STENCIL, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f, 9);
    GRTexture* main = GR_GetMainRenderTarget();
    GR_Texture_Prepare(main);
    ASSERT_FALSE(GR_MainTargetOnWindow());
    const GpuTarget* view = GR_Texture_GetGpuTarget(main);
    ASSERT_NE(view, nullptr);
    const int corners[4][2] = {{0, 0}, {kWindowW - 1, 0}, {0, kWindowH - 1}, {kWindowW - 1, kWindowH - 1}};
    for (const auto& c : corners) {
        SCOPED_TRACE(testing::Message() << "at " << c[0] << "," << c[1]);
        EXPECT_EQ(ReadTexture(main, c[0], c[1], 1, 1).at(0), kGreen);
        const DepthStencil ds = DepthStencilAt(view, c[0], c[1]);
        EXPECT_NEAR(ds.depth, 0.5f, 1e-5f);
        EXPECT_EQ(ds.stencil, 9);
    }
    // Drawing goes on into the texture, over the cleared picture.
    GR_D3D_SetViewport(0, 0, 10, 5);
    GR_Clear(0xFFFF0000, 1.0f, GR_CLEAR_COLOUR);
    GR_D3D_SetViewport(0, 0, kWindowW, kWindowH);
    VertexBuilder_Flush();
    EXPECT_FALSE(Gpu_BoundTarget()->window);
    EXPECT_EQ(ReadTexture(main, 2, 2, 1, 1).at(0), kBlue);
    EXPECT_EQ(ReadTexture(main, 20, 20, 1, 1).at(0), kGreen);
    ASSERT_TRUE(End_Frame(true));
    EXPECT_EQ(PixelAt(nullptr, 2, 2), kBlue);
    EXPECT_EQ(PixelAt(nullptr, 20, 20), kGreen);
    EXPECT_EQ(PixelAt(nullptr, kWindowW - 1, kWindowH - 1), kGreen);
}

TEST_F(MainTargetWindowTest, ADrawnPictureWithClearedDepthLeavesWhole) {
    // The colour was drawn after the last colour clear and is copied; depth
    // and stencil were cleared after the last draw and are cleared likewise.
    DrawPicture();
    Gpu_Clear(GPU_CLEAR_DEPTH | GPU_CLEAR_STENCIL, 0.0f, 0.0f, 0.0f, 0.0f, 0.75f, 3);
    GRTexture* main = GR_GetMainRenderTarget();
    GR_Texture_Prepare(main);
    ASSERT_FALSE(GR_MainTargetOnWindow());
    ExpectPicture("in the texture");
    const DepthStencil ds = DepthStencilAt(GR_Texture_GetGpuTarget(main), 2, 2);
    EXPECT_NEAR(ds.depth, 0.75f, 1e-5f);
    EXPECT_EQ(ds.stencil, 3);
    ASSERT_TRUE(End_Frame(true));
    ExpectPicture("presented");
}

TEST_F(MainTargetWindowTest, AResizeInsideAFrameSendsTheRestOfTheFrameToTheTexture) {
    struct RestoreWindow {
        ~RestoreWindow() {
            if (GR_GetFramePacing().frameOpen) End_Frame(false);
            GR_Window_SetSize(kWindowW, kWindowH);
            while (GR_GetDisplayResetRequest() > 0) GR_ServiceDisplayResetRequest();
            GR_RecreateMainRenderTarget();
        }
    } restore;
    DrawPicture();
    ASSERT_TRUE(GR_MainTargetOnWindow());
    // Taller: the back buffer's rows are counted from the bottom, so what is
    // drawn after the change would land elsewhere in a larger back buffer.
    GR_Window_SetSize(kWindowW, kWindowH + 32);
    EXPECT_FALSE(GR_MainTargetOnWindow());
    GR_D3D_SetViewport(20, 20, 4, 4);
    GR_Clear(0xFF00FF00, 1.0f, GR_CLEAR_COLOUR);
    GR_D3D_SetViewport(0, 0, kWindowW, kWindowH);
    VertexBuilder_Flush();
    GRTexture* main = GR_GetMainRenderTarget();
    ASSERT_EQ(main->width, kWindowW);
    ASSERT_EQ(main->height, kWindowH);
    EXPECT_EQ(ReadTexture(main, 21, 21, 1, 1).at(0), kGreen);
    EXPECT_EQ(ReadTexture(main, 2, 2, 1, 1).at(0), kBlue);
    EXPECT_EQ(ReadTexture(main, 9, 4, 1, 1).at(0), kBlue);
    EXPECT_EQ(ReadTexture(main, 30, 30, 1, 1).at(0), kRed);
    EXPECT_EQ(ReadTexture(main, 2, kWindowH - 1, 1, 1).at(0), kRed);
    ASSERT_TRUE(End_Frame(true));
    EXPECT_FALSE(GR_MainTargetOnWindow());
}

}  // namespace

}  // namespace MainTargetWindow_test
