// Nine-slice drawing on the offscreen device: the slice lines of the edge
// cases (wider, narrower than the corners, mirrored), the pixels of a
// stretched frame, every tile mode of the centre, and the draw through the
// sprite's own stretched draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "graphics/DrawState.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/textures/TextureTable.h"
#include "support/GpuFixture.h"

namespace NineSlice_test {

using namespace gpu_test;

namespace {

constexpr int W = 80, H = 40;
constexpr uint32_t kClear = 0xFF302010;
const Rgba kClearPixel{0x10, 0x20, 0x30, 0xFF};

// Texel (x, y) of the 32 x 32 frame.
Rgba Texel(int x, int y) { return Rgba{uint8_t(x * 7), uint8_t(y * 7), 200, 255}; }

class NineSliceTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        target_ = OpenPixelTarget(W, H, kClear);
        ASSERT_NE(target_, nullptr);
        texture_ = PatternTexture(32, 32, Texel);
        ASSERT_GE(texture_, 0);
        entry_ = PageEntry(0, 0, 32, 32, 0, 0, 32, 32, 32, 32, texture_);
        frames_[0] = &entry_;
        sprite_.frames = frames_;
        sprite_.num_subimages = 1;
        sprite_.width = sprite_.height = 32;
        sprite_.cullRadius = 100;
        slices_.left = slices_.top = slices_.right = slices_.bottom = 8;
        slices_.enabled = true;
    }
    void TearDown() override {
        VertexBuilder_Flush();
        sprite_.frames = nullptr;
        sprite_.nineSlice = nullptr;
        Texture_Shutdown();
        if (target_) FreeTarget(target_);
        DrawState_Reset();
        GR_ResetTransforms();
    }
    Rgba At(int x, int y) {
        VertexBuilder_Flush();
        std::vector<Rgba> p = ReadTexture(target_, x, y, 1, 1);
        return p.empty() ? Rgba{0, 0, 0, 0} : p[0];
    }
    void Clear() {
        VertexBuilder_Flush();
        GR_Clear(kClear, 1.0f, GR_CLEAR_COLOUR);
        VertexBuilder_Flush();
    }
    // The distinct x positions of the geometry for that width.
    std::set<float> Lines(float width) {
        EXPECT_TRUE(slices_.BuildGeometry(width, 32, 0, &sprite_));
        std::set<float> xs;
        for (size_t i = 0; i < slices_.positions.size(); i += 2) xs.insert(slices_.positions[i]);
        return xs;
    }

    GRTexture* target_ = nullptr;
    int texture_ = -1;
    TexturePageEntry entry_{};
    TexturePageEntry* frames_[1] = {};
    CSprite sprite_;
    CNineSliceData slices_;
};

TEST_F(NineSliceTest, SliceLinesKeepTheCorners) {
    EXPECT_EQ(Lines(64), (std::set<float>{0, 8, 56, 64}));  // centre factor 3
    EXPECT_EQ(slices_.positions.size(), 9u * 6 * 2);
    EXPECT_EQ(Lines(12), (std::set<float>{0, 8, 12}));      // left 8, right 4, no centre
    EXPECT_EQ(slices_.positions.size(), 6u * 6 * 2);
    EXPECT_EQ(Lines(6), (std::set<float>{0, 6}));           // left 6, right 0
    EXPECT_EQ(slices_.positions.size(), 3u * 6 * 2);
    EXPECT_EQ(Lines(-64), (std::set<float>{-64, -56, -8, 0}));
}

TEST_F(NineSliceTest, AStretchedFrameKeepsItsCornersAtTheirSize) {
    slices_.Draw(0, 4, 64, 32, 0, 0xFFFFFF, 1, 0, &sprite_, true);
    // Columns: corners copy, the centre is three times wider.
    for (const auto& [x, src] : std::vector<std::pair<int, int>>{{0, 0}, {7, 7}, {8, 8}, {30, 15}, {55, 23}, {56, 24}, {63, 31}})
        EXPECT_EQ(At(x, 4 + 16), Texel(src, 16)) << x;
    EXPECT_EQ(At(64, 20), kClearPixel);
    // Mirrored: the same drawn leftwards from x = 64.
    Clear();
    slices_.Draw(64, 4, -64, 32, 0, 0xFFFFFF, 1, 0, &sprite_, true);
    EXPECT_EQ(At(62, 20), Texel(1, 16));
    EXPECT_EQ(At(4, 20), Texel(27, 16));
    EXPECT_EQ(At(33, 20), Texel(15, 16));
}

TEST_F(NineSliceTest, EveryTileModeOfTheCentre) {
    struct Case {
        int mode;
        Rgba at12, at30, at50;  // row 20 (frame row 16)
    };
    const Case cases[] = {
        {0, Texel(9, 16), Texel(15, 16), Texel(22, 16)},
        {1, Texel(12, 16), Texel(14, 16), Texel(18, 16)},  // tiles from x 8, 24, 40
        {2, Texel(12, 16), Texel(17, 16), Texel(18, 16)},  // the second tile mirrored
        {3, Texel(12, 16), kClearPixel, kClearPixel},      // once, at source size
        {4, kClearPixel, kClearPixel, kClearPixel},
    };
    for (const Case& c : cases) {
        Clear();
        slices_.tileMode[4] = c.mode;
        slices_.dirty = true;
        slices_.Draw(0, 4, 64, 32, 0, 0xFFFFFF, 1, 0, &sprite_, true);
        EXPECT_EQ(At(12, 20), c.at12) << c.mode;
        EXPECT_EQ(At(30, 20), c.at30) << c.mode;
        EXPECT_EQ(At(50, 20), c.at50) << c.mode;
        EXPECT_EQ(At(60, 20), Texel(28, 16)) << c.mode;  // the right edge stays
    }
    // Edges tile too: the top edge repeated, the left edge hidden.
    Clear();
    slices_.tileMode[4] = 0;
    slices_.tileMode[1] = 1;
    slices_.tileMode[0] = 4;
    slices_.dirty = true;
    slices_.Draw(0, 4, 64, 32, 0, 0xFFFFFF, 1, 0, &sprite_, true);
    EXPECT_EQ(At(30, 5), Texel(14, 1));
    EXPECT_EQ(At(3, 20), kClearPixel);
    EXPECT_EQ(At(3, 5), Texel(3, 1));  // corners always draw
}

TEST_F(NineSliceTest, TheSpritesStretchedDrawGoesThroughItsSlices) {
    sprite_.nineSlice = &slices_;
    sprite_.DrawStretched(0, 0, 4, 64, 32, 0xFFFFFF, 1);
    EXPECT_EQ(At(30, 20), Texel(15, 16));
    EXPECT_EQ(At(60, 20), Texel(28, 16));
    // With the origin: the plain draw places the frame's origin, scaled.
    Clear();
    sprite_.xoffset = 16;
    sprite_.Draw(0, 40, 4, 2, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(At(8, 20), Texel(0, 16));
    EXPECT_EQ(At(71, 20), Texel(31, 16));
}

}  // namespace

}  // namespace NineSlice_test
