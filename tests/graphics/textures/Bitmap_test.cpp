// Bitmaps: TBitmap's block and strides, BitmapLoader frames, CBitmap32 from
// 24- and 32-bit sources with background removal, colour fill and smoothing,
// sub-rectangles, opaque bounds, alpha from another bitmap and stretching.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/MemoryManager.h"
#include "graphics/textures/Bitmap.h"

namespace Bitmap_test {

namespace {

// A 24- or 32-bit TBitmap whose pixel (x, y) in memory order is colour(x, y)
// (0xAARRGGBB; 24-bit drops the alpha).
template <typename F>
TBitmap* MakeBitmap(int format, int w, int h, F colour) {
    TBitmap* b = TBitmap_Create();
    b->SetPixelFormat(format);
    b->SetWidth(w);
    b->SetHeight(h);
    void* row = nullptr;
    int stride = 0;
    uint8_t* px = static_cast<uint8_t*>(b->Lock(0, &row, &stride));
    const int step = format == BitmapFormat_24Bit ? 3 : 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            uint8_t* p = px + y * stride + x * step;
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
            if (step == 4) p[3] = uint8_t(c >> 24);
        }
    b->Unlock();
    return b;
}

uint32_t At(const CBitmap32& b, int x, int y) { return b.pixels[y * b.width + x]; }

TEST(TBitmapTest, StridesFollowThePixelFormat) {
    TBitmap b;
    EXPECT_EQ(b.changeCounter, -1);
    EXPECT_EQ(b.GetPixelFormat(), BitmapFormat_32Bit);
    b.SetWidth(20);
    const int strides[8] = {0, 20 / 8, 20 / 2, 20, 40, 40, 60, 80};
    for (int format = 1; format <= 7; ++format) {
        b.SetPixelFormat(format);
        EXPECT_EQ(b.stride, strides[format]) << format;
    }
    b.SetPixelFormat(99);
    EXPECT_EQ(b.stride, 80);
    EXPECT_EQ(b.changeCounter, -1 + 1 + 8);  // one per setter call
}

TEST(TBitmapTest, LockMakesABmpLikeBlockThatAssignCopies) {
    TBitmap* a = MakeBitmap(BitmapFormat_24Bit, 5, 3, [](int x, int y) { return uint32_t(x * 16 + y); });
    int size = 0;
    const uint8_t* block = static_cast<const uint8_t*>(a->GetBlock(&size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 5 * 3 * 3 + 52);
    uint32_t offset, header, width, height;
    uint16_t planes, bits;
    std::memcpy(&offset, block + 8, 4);
    std::memcpy(&header, block + 12, 4);
    std::memcpy(&width, block + 16, 4);
    std::memcpy(&height, block + 20, 4);
    std::memcpy(&planes, block + 24, 2);
    std::memcpy(&bits, block + 26, 2);
    EXPECT_EQ(offset, 52u);
    EXPECT_EQ(header, 40u);
    EXPECT_EQ(width, 5u);
    EXPECT_EQ(height, 3u);
    EXPECT_EQ(planes, 1);
    EXPECT_EQ(bits, 24);
    void* row = nullptr;
    int stride = 0;
    uint8_t* px = static_cast<uint8_t*>(a->Lock(2, &row, &stride));
    EXPECT_EQ(row, px + 2 * 15);
    EXPECT_EQ(stride, 15);

    TBitmap b;
    const int before = b.changeCounter;
    b.Assign(a);
    EXPECT_EQ(b.changeCounter, before + 2);  // Free and Assign
    EXPECT_EQ(b.GetWidth(), 5);
    EXPECT_EQ(b.GetHeight(), 3);
    EXPECT_EQ(b.GetPixelFormat(), BitmapFormat_24Bit);
    EXPECT_EQ(b.stride, 15);
    ASSERT_NE(b.block, a->block);
    EXPECT_EQ(std::memcmp(b.pixels, a->pixels, 45), 0);
    b.Free();
    EXPECT_EQ(b.block, nullptr);
    delete a;
}

TEST(BitmapLoaderTest, HandsOutCopiesOfItsOneFrame) {
    const uint32_t pixels[6] = {1, 2, 3, 4, 5, 0xFF00FF00u};
    BitmapLoader* loader = BitmapLoader_Create(pixels, 3, 2);
    EXPECT_FALSE(loader->HasPalette());
    EXPECT_EQ(loader->GetFrameCount(), 1);
    EXPECT_EQ(loader->CreateFrame(1), nullptr);
    EXPECT_EQ(loader->CreateFrame(-1), nullptr);
    IBitmap* frame = loader->CreateFrame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetWidth(), 3);
    EXPECT_EQ(frame->GetHeight(), 2);
    EXPECT_EQ(frame->GetPixelFormat(), BitmapFormat_32Bit);
    void* row = nullptr;
    int stride = 0;
    uint8_t* px = static_cast<uint8_t*>(frame->Lock(1, &row, &stride));
    EXPECT_EQ(stride, 12);
    EXPECT_EQ(std::memcmp(px, pixels, sizeof pixels), 0);
    EXPECT_NE(static_cast<void*>(px), static_cast<void*>(loader->block + 52));
    delete frame;
    delete loader;
}

TEST(CBitmap32Test, ColourConstructorMakesAtLeastOnePixel) {
    CBitmap32 b(0, -5, 0x112233);  // colour as 0xBBGGRR
    EXPECT_TRUE(b.valid);
    EXPECT_EQ(b.width, 1);
    EXPECT_EQ(b.height, 1);
    EXPECT_EQ(b.byteSize, 4);
    // Red 0x33, green 0x22, blue 0x11 in memory order, opaque.
    EXPECT_EQ(b.pixels[0], 0xFF112233u);
}

TEST(CBitmap32Test, ConvertingPathMakesEvenA32BitSourceOpaque) {
    TBitmap* src = MakeBitmap(BitmapFormat_32Bit, 3, 2, [](int x, int y) { return uint32_t(0x10000000 * x) | uint32_t(y * 0x0102 + x); });
    CBitmap32 opaque(src, false, false);
    ASSERT_TRUE(opaque.valid);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(opaque.pixels[i] >> 24, 0xFFu) << i;
    EXPECT_EQ(At(opaque, 2, 1) & 0xFFFFFF, uint32_t(0x0102 + 2));
    // The 32-bit path keeps alpha; keep-alpha chooses between the two.
    CBitmap32 kept(src, false, false, Bitmap32KeepRows{});
    EXPECT_EQ(At(kept, 2, 0) >> 24, 0x20u);
    CBitmap32 chosen(src, false, false, true);
    EXPECT_TRUE(chosen.valid);
    EXPECT_EQ(At(chosen, 2, 0) >> 24, 0x20u);
    CBitmap32 notChosen(src, false, false, false);
    EXPECT_EQ(At(notChosen, 2, 0) >> 24, 0xFFu);
    // Other formats: not valid on either path.
    TBitmap* eight = TBitmap_Create();
    eight->SetPixelFormat(BitmapFormat_8Bit);
    eight->SetWidth(4);
    eight->SetHeight(4);
    void* row = nullptr;
    int stride = 0;
    eight->Lock(0, &row, &stride);
    EXPECT_FALSE(CBitmap32(eight, false, false).valid);
    EXPECT_FALSE(CBitmap32(eight, false, false, Bitmap32KeepRows{}).valid);
    delete eight;
    delete src;
}

TEST(CBitmap32Test, BackgroundRemovalClearsTheKeyAndFillsFromNeighbours) {
    // 4 x 3 in memory order; the key is the first pixel of the last row (blue).
    const uint32_t B = 0x0000FF, R = 0xFF0000, G = 0x00FF00;
    const uint32_t grid[3][4] = {{B, R, B, B}, {B, G, B, R}, {B, B, B, B}};
    TBitmap* src = MakeBitmap(BitmapFormat_24Bit, 4, 3, [&](int x, int y) { return grid[y][x]; });
    CBitmap32 b(src, true, false);
    ASSERT_TRUE(b.valid);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(At(b, x, y) >> 24, grid[y][x] == B ? 0u : 0xFFu) << x << "," << y;
    // Fill order left, right, above, below from opaque pixels only:
    EXPECT_EQ(At(b, 0, 0), R);            // right neighbour (1,0) is red
    EXPECT_EQ(At(b, 2, 0), R);            // left (1,0) red
    EXPECT_EQ(At(b, 3, 0), R);            // left (2,0) transparent, right none, below (3,1) red
    EXPECT_EQ(At(b, 0, 1), G);            // right (1,1) green
    EXPECT_EQ(At(b, 2, 1), G);            // left (1,1) green before right (3,1) red
    EXPECT_EQ(At(b, 1, 2), G);            // above (1,1)
    EXPECT_EQ(At(b, 0, 2), B);            // no opaque neighbour: keeps its colour
    EXPECT_EQ(At(b, 1, 1), 0xFF000000u | G);
    delete src;
}

TEST(CBitmap32Test, SmoothingTakesThirtyTwoPerTransparentNeighbour) {
    // 3 x 3 opaque white with a black key in the middle column of the last row.
    TBitmap* src = MakeBitmap(BitmapFormat_24Bit, 3, 3, [](int x, int y) {
        return (y == 2) ? 0x000000u : (x == 1 && y == 1 ? 0x000000u : 0xFFFFFFu);
    });
    CBitmap32 b(src, true, true);
    ASSERT_TRUE(b.valid);
    // Transparent: (1,1) and the last row. (0,0) neighbours (1,1) only: -32.
    EXPECT_EQ(At(b, 0, 0) >> 24, 255u - 32);
    EXPECT_EQ(At(b, 1, 0) >> 24, 255u - 32);
    // (0,1) touches (1,1), (0,2), (1,2): -96.
    EXPECT_EQ(At(b, 0, 1) >> 24, 255u - 96);
    EXPECT_EQ(At(b, 2, 1) >> 24, 255u - 96);
    // Without smoothing the opaque pixels keep 255.
    CBitmap32 plain(src, true, false);
    EXPECT_EQ(At(plain, 0, 1) >> 24, 255u);
    delete src;
}

TEST(CBitmap32Test, SmoothingCountsPixelsItClearedAsTransparent) {
    // One row: key, then alpha 40 (32-bit source, alpha kept).
    TBitmap* src = MakeBitmap(BitmapFormat_32Bit, 3, 1, [](int x, int) {
        return x == 0 ? 0xFF000000u : (0x28000000u | 0x808080u);
    });
    CBitmap32 b(src, true, true, true);
    ASSERT_TRUE(b.valid);
    // (1,0) loses 32 to (0,0) and reaches 8; (2,0) keeps 40 (8 < 32 takes nothing more).
    EXPECT_EQ(At(b, 1, 0) >> 24, 8u);
    EXPECT_EQ(At(b, 2, 0) >> 24, 40u);
    delete src;
}

TEST(CBitmap32Test, SubRectanglesMustLieInside) {
    CBitmap32 b(4, 4, 0);
    for (int i = 0; i < 16; ++i) b.pixels[i] = uint32_t(i);
    CBitmap32 sub(b, 1, 2, 3, 2);
    ASSERT_TRUE(sub.valid);
    EXPECT_EQ(sub.width, 3);
    EXPECT_EQ(At(sub, 0, 0), 9u);
    EXPECT_EQ(At(sub, 2, 1), 15u);
    EXPECT_FALSE(CBitmap32(b, 2, 0, 3, 1).valid);
    EXPECT_FALSE(CBitmap32(b, 0, 3, 1, 2).valid);
    // Negative edges are refused too.
    EXPECT_FALSE(CBitmap32(b, -1, 0, 2, 2).valid);
    EXPECT_FALSE(CBitmap32(b, 0, -2, 2, 2).valid);
    CBitmap32 copy(sub);
    EXPECT_TRUE(copy.valid);
    EXPECT_NE(copy.pixels, sub.pixels);
    EXPECT_EQ(std::memcmp(copy.pixels, sub.pixels, 24), 0);
    CBitmap32 invalidCopy(CBitmap32(b, 9, 9, 1, 1));
    EXPECT_FALSE(invalidCopy.valid);
}

TEST(CBitmap32Test, OpaqueBoundsAndTBitmapRoundTrip) {
    CBitmap32 b(5, 4, 0);
    for (int i = 0; i < 20; ++i) b.pixels[i] = 0x00FFFFFF;
    b.pixels[1 * 5 + 3] = 0x01000000;
    b.pixels[2 * 5 + 1] = 0xFF000000;
    float* bounds = b.GetOpaqueBounds();
    EXPECT_EQ(bounds[0], 1.0f);
    EXPECT_EQ(bounds[1], 1.0f);
    EXPECT_EQ(bounds[2], 3.0f);
    EXPECT_EQ(bounds[3], 2.0f);
    MemFree(bounds);
    CBitmap32 invalid(b, 4, 4, 2, 2);
    bounds = invalid.GetOpaqueBounds();
    EXPECT_EQ(bounds[0] + bounds[1] + bounds[2] + bounds[3], 0.0f);
    MemFree(bounds);
    EXPECT_EQ(invalid.CreateTBitmap(), nullptr);

    TBitmap* t = b.CreateTBitmap();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetPixelFormat(), BitmapFormat_32Bit);
    CBitmap32 back(t, false, false, Bitmap32KeepRows{});
    ASSERT_TRUE(back.valid);
    EXPECT_EQ(std::memcmp(back.pixels, b.pixels, 80), 0);
    delete t;
}

TEST(CBitmap32Test, AlphaFromAnotherBitmapOverTheCommonArea) {
    CBitmap32 target(3, 2, 0xFFFFFF);
    CBitmap32 mask(2, 3, 0);
    mask.pixels[0] = 0xFF0000FF;  // (255 + 0 + 0) / 3 = 85
    mask.pixels[1] = 0xFFFFFFFF;  // 255: no change
    mask.pixels[2] = 0xFF303030;  // row 1, x 0: 48
    target.pixels[4] = 0x10FFFFFF;  // alpha 16 < 0xFF of the mask's (1,1)
    target.SetAlphaFromBitmap(mask);
    EXPECT_EQ(At(target, 0, 0) >> 24, 85u);
    EXPECT_EQ(At(target, 1, 0) >> 24, 255u);
    EXPECT_EQ(At(target, 2, 0) >> 24, 255u);  // outside the mask
    EXPECT_EQ(At(target, 0, 1) >> 24, 48u);
    EXPECT_EQ(At(target, 1, 1) >> 24, 0u);    // mask (1,1) is 0 (black)
    EXPECT_EQ(At(target, 1, 1) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(CBitmap32Test, StretchPicksTheNearestOldPixel) {
    CBitmap32 b(4, 4, 0);
    for (int i = 0; i < 16; ++i) b.pixels[i] = uint32_t(i);
    Bitmap32_Stretch(&b, 2, 2);
    ASSERT_EQ(b.width, 2);
    EXPECT_EQ(b.byteSize, 16);
    EXPECT_EQ(At(b, 0, 0), 0u);   // (0, 0)
    EXPECT_EQ(At(b, 1, 0), 2u);   // (2, 0)
    EXPECT_EQ(At(b, 0, 1), 8u);   // (0, 2)
    EXPECT_EQ(At(b, 1, 1), 10u);  // (2, 2)
    uint32_t* same = b.pixels;
    Bitmap32_Stretch(&b, 2, 2);
    EXPECT_EQ(b.pixels, same);
    Bitmap32_Stretch(&b, 3, 1);
    EXPECT_EQ(At(b, 0, 0), 0u);
    EXPECT_EQ(At(b, 1, 0), 0u);  // 1 x 2 / 3 = 0
    EXPECT_EQ(At(b, 2, 0), 2u);  // old x = 2 x 2 / 3 = 1, which holds 2
    CBitmap32 invalid(b, 5, 5, 1, 1);
    Bitmap32_Stretch(&invalid, 8, 8);
    EXPECT_EQ(invalid.pixels, nullptr);
}

}  // namespace

}  // namespace Bitmap_test
