// The drawing fixture of the font tests: a Width x Height pixel target
// cleared to kClear, a 40 x 20 texture of distinct pixels and a font whose
// page starts at (4, 2) of it (glyph images lie inside the page). The test
// adds the font's glyphs; Target() is what was drawn.
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/DrawState.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/text/Font.h"
#include "graphics/textures/TextureTable.h"
#include "support/FontFixture.h"
#include "support/GpuFixture.h"

template <int Width, int Height>
class FontPageTest : public GpuTest {
protected:
    static constexpr int W = Width, H = Height;
    static constexpr int kTexW = 40, kTexH = 20;
    static constexpr uint32_t kClear = 0xFF302010;

    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        target = gpu_test::OpenPixelTarget(W, H, kClear);
        ASSERT_NE(target, nullptr);
        texture = gpu_test::PatternTexture(kTexW, kTexH, gpu_test::DistinctPixel);
        ASSERT_GE(texture, 0);
        page = gpu_test::PageEntry(4, 2, 32, 16, 0, 0, 32, 16, 32, 16, texture);
        font.page = &page;
        font.maxGlyphHeight = 9;
    }
    void TearDown() override {
        VertexBuilder_Flush();
        Texture_Shutdown();
        if (target) gpu_test::FreeTarget(target);
        DrawState_Reset();
        GR_ResetTransforms();
    }
    std::vector<gpu_test::Rgba> Target() {
        VertexBuilder_Flush();
        return gpu_test::ReadTexture(target, 0, 0, W, H);
    }

    GRTexture* target = nullptr;
    int texture = -1;
    TexturePageEntry page{};
    GlyphBlock blocks;
    CFontTW font;
};
