// The display device under the offscreen driver: creation, clears read back
// from the default framebuffer and from render targets, the orientation of
// clip space, readback of the main render target, and the present.
#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/Draw_Frame.h"
#include "graphics/device/Transforms.h"
#include "support/GpuFixture.h"

namespace Device_test {

using namespace gpu_test;

namespace {

// Adds nothing to GpuTest, which gives each test the window and the device. A test that resizes
// the back buffer or changes render states puts them back at its end.
class DeviceTest : public GpuTest {};

TEST_F(DeviceTest, ContextIsGl45CoreWithTheClientSizedBackBufferAndMainTarget) {
    EXPECT_TRUE(GR_D3D_IsReady());
    // rfind with position 0 can match only at the very start, so this is a starts-with check: 4.5
    // and 4.6 both pass.
    EXPECT_EQ(Gpu_Version().rfind("4.", 0), 0u) << Gpu_Version();
    int w = 0, h = 0;
    GR_GetBackbufferSize(&w, &h);
    EXPECT_EQ(w, kWindowW);
    EXPECT_EQ(h, kWindowH);
    GRTexture* main = GR_GetMainRenderTarget();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->width, kWindowW);
    EXPECT_EQ(main->height, kWindowH);
    EXPECT_TRUE(main->flags & GR_TEXTURE_DEPTH);
    int dw = 0, dh = 0;
    Gpu_DrawableSize(&dw, &dh);
    EXPECT_EQ(dw, kWindowW);
    EXPECT_EQ(dh, kWindowH);
}

TEST_F(DeviceTest, BackBufferLargerThanTheClientAreaIsClampedToIt) {
    // The request exceeds the window on both axes, so each is cut separately, and the viewport
    // must follow the cut size, not the requested one.
    ASSERT_TRUE(GR_D3D_Init(Window_Get(), 4000, 3000, 0));
    int w = 0, h = 0;
    GR_GetBackbufferSize(&w, &h);
    EXPECT_EQ(w, kWindowW);
    EXPECT_EQ(h, kWindowH);
    int vx = -1, vy = -1, vw = 0, vh = 0;
    GR_GetViewport(&vx, &vy, &vw, &vh);
    EXPECT_EQ(vw, kWindowW);
    EXPECT_EQ(vh, kWindowH);
    // A smaller request is kept as asked.
    ASSERT_TRUE(GR_D3D_Init(Window_Get(), 100, 60, 0));
    GR_GetBackbufferSize(&w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 60);
    // Restores the window-sized back buffer so that the 100 x 60 one does not outlast this test.
    ASSERT_TRUE(GR_D3D_Init(Window_Get(), kWindowW, kWindowH, 0));
}

TEST_F(DeviceTest, ClearedDefaultFramebufferReadsBackExactPixels) {
    const Rgba colours[] = {{0, 0, 0, 255}, {51, 102, 153, 255}, {255, 128, 1, 255}, {7, 200, 99, 255}};
    gpu_test::BindTarget(nullptr);
    for (const Rgba& c : colours) {
        Gpu_Clear(GPU_CLEAR_COLOUR, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f, 1.0f, 0);
        std::vector<Rgba> all = ReadTarget(nullptr, 0, 0, kWindowW, kWindowH);
        ASSERT_EQ(all.size(), size_t(kWindowW) * kWindowH);
        // ASSERT stops at the first wrong pixel, where EXPECT would report one failure for every
        // pixel of the window.
        for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], c) << "pixel " << i;
        // A rectangle inside reads the same; one reaching outside is refused.
        std::vector<Rgba> part = ReadTarget(nullptr, 150, 90, 10, 6);
        ASSERT_EQ(part.size(), 60u);
        EXPECT_EQ(part.back(), c);
        // The accepted rectangle ends at column 160; starting one further right it would end at
        // 161, past the edge. A refused read gives an empty vector, not a clipped block.
        EXPECT_TRUE(ReadTarget(nullptr, 151, 90, 10, 6).empty());
        EXPECT_TRUE(ReadTarget(nullptr, -1, 0, 2, 2).empty());
    }
}

TEST_F(DeviceTest, ClearedRenderTargetsReadBackExactPixelsAndStayApart) {
    GRTexture* main = GR_GetMainRenderTarget();
    ASSERT_NE(main, nullptr);
    GRTexture* other = gpu_test::MakeTarget(33, 17, false);
    ASSERT_NE(other, nullptr);

    // Both targets are cleared before either is read, so a clear that landed in the wrong one
    // would show as the other's colour.
    UseTarget(main);
    Gpu_Clear(GPU_CLEAR_COLOUR, 10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f, 1.0f, 0);
    UseTarget(other);
    Gpu_Clear(GPU_CLEAR_COLOUR, 250 / 255.0f, 0.0f, 128 / 255.0f, 64 / 255.0f, 1.0f, 0);

    std::vector<Rgba> a = ReadTarget(GR_Texture_GetGpuTarget(main), 0, 0, main->width, main->height);
    ASSERT_EQ(a.size(), size_t(main->width) * main->height);
    for (const Rgba& p : a) ASSERT_EQ(p, (Rgba{10, 20, 30, 255}));
    std::vector<Rgba> b = ReadTarget(GR_Texture_GetGpuTarget(other), 0, 0, 33, 17);
    ASSERT_EQ(b.size(), 33u * 17u);
    for (const Rgba& p : b) ASSERT_EQ(p, (Rgba{250, 0, 128, 64}));
    EXPECT_TRUE(ReadTarget(GR_Texture_GetGpuTarget(other), 0, 0, 34, 17).empty());

    gpu_test::FreeTarget(other);
    // The freed target was the one in use, so slot 0 must come back as null and not keep a pointer
    // to it.
    EXPECT_EQ(GR_GetRenderTarget(0), nullptr);
}

// Clip-space y up is the top of the image: row 0 of a target, and the top of
// the window once the target is copied there.
TEST_F(DeviceTest, UpperLeftOfClipSpaceIsTheFirstRowAndColumn) {
    GRTexture* rt = gpu_test::MakeTarget(32, 32, false);
    ASSERT_NE(rt, nullptr);
    UseTarget(rt);
    Gpu_Clear(GPU_CLEAR_COLOUR, 0, 0, 0, 1, 1.0f, 0);
    ResetDrawStates();
    Gpu_UseProgram(ColourProgram());
    // Clip x -1 to 0 and y 0 to 1 cover columns 0 to 15 and rows 0 to 15 of the 32 x 32 target.
    // Pixel (15, 15) is thus the last one inside, and row 16 and column 16 are the first outside.
    Draw(Quad(-1, 0, 0, 1, 0.5f, 1, 0, 0, 1));  // top-left quarter
    std::vector<Rgba> px = ReadTarget(GR_Texture_GetGpuTarget(rt), 0, 0, 32, 32);
    ASSERT_EQ(px.size(), 32u * 32u);
    const Rgba red{255, 0, 0, 255}, black{0, 0, 0, 255};
    EXPECT_EQ(px[0], red);
    EXPECT_EQ(px[15 * 32 + 15], red);
    EXPECT_EQ(px[16 * 32 + 0], black);   // below the quarter
    EXPECT_EQ(px[0 * 32 + 16], black);   // right of it
    EXPECT_EQ(px[31 * 32 + 31], black);

    // The window shows the target the same way up.
    gpu_test::BindTarget(nullptr);
    // The copy stretches 32 x 32 to the window size, so the samples below keep two or three pixels
    // away from the edges of the red quarter.
    Gpu_CopyToDefault(GR_Texture_GetGpuTarget(rt), kWindowW, kWindowH);
    EXPECT_EQ(PixelAt(nullptr, 2, 2), red);
    EXPECT_EQ(PixelAt(nullptr, kWindowW / 2 - 3, kWindowH / 2 - 3), red);
    EXPECT_EQ(PixelAt(nullptr, 2, kWindowH - 3), black);
    EXPECT_EQ(PixelAt(nullptr, kWindowW - 3, 2), black);
    Gpu_UseProgram(0);
    gpu_test::FreeTarget(rt);
}

// Clears cover the whole target whatever the scissor and the write masks,
// and leave the masks in force for drawing.
TEST_F(DeviceTest, ClearsIgnoreScissorAndMasksAndKeepThemForDrawing) {
    GRTexture* rt = gpu_test::MakeTarget(16, 16, true);
    ASSERT_NE(rt, nullptr);
    UseTarget(rt);
    RenderStateManager::Reset();
    GR_ResetStates();
    RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
    RenderStateManager::SetRenderState(eRenderState_ColorWriteEnable, 1 | 8);  // red and alpha
    RenderStateManager::SetRenderState(eRenderState_ZWriteEnable, 0);
    RenderStateManager::Apply();
    // The masks have to be on the device before the clear; otherwise it would run under the
    // default ones and prove nothing.
    GR_D3D_FlushStates(false);
    Gpu_SetScissor(4, 4, 2, 2);

    // Green is a channel the mask blocks, and depth writes are off too, so a clear that obeyed
    // either mask or the scissor would fail the checks below.
    Gpu_Clear(GPU_CLEAR_COLOUR | GPU_CLEAR_DEPTH, 0.0f, 1.0f, 0.0f, 1.0f, 0.75f, 0);
    std::vector<Rgba> px = ReadTarget(GR_Texture_GetGpuTarget(rt), 0, 0, 16, 16);
    ASSERT_EQ(px.size(), 256u);
    for (const Rgba& p : px) ASSERT_EQ(p, (Rgba{0, 255, 0, 255}));
    std::vector<float> depth(256);
    ASSERT_TRUE(Gpu_ReadDepth(GR_Texture_GetGpuTarget(rt), 0, 0, 16, 16, depth.data()));
    // The tolerance allows for fixed-point depth: 24 bits store 0.75 to within about 6e-8, while
    // 16 bits would miss it by about 3.8e-6 and fail.
    for (float d : depth) ASSERT_NEAR(d, 0.75f, 1e-6f);

    // Drawing white writes only red and alpha, and only inside the scissor.
    Gpu_UseProgram(ColourProgram());
    Draw(Quad(-1, -1, 1, 1, 0.5f, 1, 1, 1, 1));
    // Red comes from the white quad, green is left from the clear, and blue stays 0 because its
    // write is masked.
    EXPECT_EQ(PixelAt(GR_Texture_GetGpuTarget(rt), 4, 4), (Rgba{255, 255, 0, 255}));
    EXPECT_EQ(PixelAt(GR_Texture_GetGpuTarget(rt), 0, 0), (Rgba{0, 255, 0, 255}));
    Gpu_UseProgram(0);
    gpu_test::FreeTarget(rt);
    // The render states are not tied to the freed target, so the red-and-alpha mask would
    // otherwise stay set.
    RenderStateManager::Reset();
    GR_ResetStates();
}

TEST_F(DeviceTest, ReadPixelsOfTheMainTargetClipAndGetPixelGivesAScriptColour) {
    GRTexture* main = GR_GetMainRenderTarget();
    ASSERT_NE(main, nullptr);
    UseTarget(main);
    Gpu_Clear(GPU_CLEAR_COLOUR, 0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x80 / 255.0f, 1.0f, 0);

    double value = -1;
    EXPECT_TRUE(GR_GetPixel(5, 7, &value));
    // Alpha is in the top byte and red in the lowest. With alpha 0x80 the number passes the signed
    // 32-bit range, so it must be converted as unsigned: 2150834705, not a negative value.
    EXPECT_EQ(value, static_cast<double>(0x80332211u));
    EXPECT_TRUE(GR_GetPixel(kWindowW - 1, kWindowH - 1, &value));
    EXPECT_EQ(value, static_cast<double>(0x80332211u));
    // Each point lies one pixel beyond a different edge. The call must overwrite the -1 with 0 as
    // well as return false.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {kWindowW, 0}, {0, kWindowH}}) {
        value = -1;
        EXPECT_FALSE(GR_GetPixel(x, y, &value)) << x << "," << y;
        EXPECT_EQ(value, 0.0);
    }

    int w = 4, h = 4, format = 0;
    // Width and height are passed in and come back clipped: columns -2 to 1 leave 0 and 1, and the
    // four rows from kWindowH - 3 leave three.
    uint8_t* block = GR_ReadPixels(-2, kWindowH - 3, &w, &h, &format);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(format, 6);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(block[0], 0x11);
    // Index (2 * 3 - 1) * 4 + 3 = 23 is the alpha of the last pixel, the final byte of the 24 in
    // the block.
    EXPECT_EQ(block[(w * h - 1) * 4 + 3], 0x80);
    // The caller owns the block and releases it with free, not delete.
    std::free(block);
    // The previous call changed both sizes, so they are set again. A block wholly outside gives
    // null and a width of 0.
    w = h = 4;
    EXPECT_EQ(GR_ReadPixels(kWindowW, 0, &w, &h, &format), nullptr);
    EXPECT_EQ(w, 0);
}

TEST_F(DeviceTest, FramesDrawIntoTheMainTargetAndTheFirstPresentShowsTheWindow) {
    ASSERT_NE(Window_Get(), nullptr);
    EXPECT_FALSE(PlatformWindow_IsShown(Window_Get()));
    // Unbinds the target first, so that finding the main one in slot 0 afterwards is the work of
    // Start_Frame.
    gpu_test::BindTarget(nullptr);
    EXPECT_TRUE(Start_Frame());
    EXPECT_EQ(GR_GetRenderTarget(0), GR_GetMainRenderTarget());
    // The count is compared with this starting value. Two frames end below but only the one ended
    // with true may add to it.
    const int presents = Draw_PresentCount();
    EXPECT_TRUE(End_Frame(false));
    EXPECT_FALSE(PlatformWindow_IsShown(Window_Get()));
    EXPECT_TRUE(Start_Frame());
    EXPECT_TRUE(End_Frame(true));
    EXPECT_TRUE(PlatformWindow_IsShown(Window_Get()));
    EXPECT_EQ(Draw_PresentCount(), presents + 1);
}

TEST_F(DeviceTest, FormatSupportAsksTheDevice) {
    EXPECT_TRUE(GR_D3D_GetFormatSupport(6));
    EXPECT_TRUE(GR_D3D_GetFormatSupport(14));
    for (int f : {0, 1, 5, 7, 8, 16, -1}) EXPECT_FALSE(GR_D3D_GetFormatSupport(f)) << f;
}

TEST_F(DeviceTest, GlErrorsGoThroughTheReporter) {
    // GL keeps an error until it is read, so one left from earlier would be mistaken for the one
    // provoked here.
    ASSERT_EQ(Gpu_GetError(), 0u);
    EXPECT_FALSE(GR_D3D_CHECK_GL("nothing failed"));
    Gpu_BindTexture(0, 0x7FFF1234u);  // not a texture name
    EXPECT_TRUE(GR_D3D_CheckGLError("glBindTextureUnit", "/src/runtime/graphics/device/TexturesM.cpp", 12));
    // 0x502 is GL_INVALID_OPERATION, raised by binding a name that was never generated. The report
    // cuts the path to its last part but keeps the slash.
    EXPECT_STREQ(GR_D3D_GetLastReport(),
                 "Win32 function failed: HRESULT: 0x502\n\nCall: glBindTextureUnit at line 12 in file /TexturesM.cpp");
    // The check has already taken the error out of GL, so it is not reported twice.
    EXPECT_EQ(Gpu_GetError(), 0u);
}

}  // namespace

}  // namespace Device_test
