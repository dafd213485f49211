// Texture copy, readback and upload on the offscreen device: a region of one
// surface copied into another exactly (and the transforms left as they were),
// reads zero-padded where they reach outside the texture and null when
// wholly outside, writes clipped to the texture in several pixel formats, and
// writes into a texture with pixel memory that survive its GL objects being
// made again.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "graphics/device/Surface.h"
#include "graphics/textures/TextureCopy.h"
#include "graphics/textures/TexturedQuad.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"

namespace TextureCopy_test {

using namespace gpu_test;

namespace {

// The two constants are one colour in two forms: the packed value holds red in its lowest byte and
// alpha in its highest, so 0xFF302010 reads back as 0x10, 0x20, 0x30, 0xFF. Change them together.
constexpr uint32_t kClear = 0xFF302010u;
const Rgba kClearPixel{0x10, 0x20, 0x30, 0xFF};

// Surface ids and texture indexes are separate handles: a surface id has to be turned into its
// texture index first, while an index from PatternTexture goes straight to Texture_GetNative.
GRTexture* NativeOf(int32_t id) { return Texture_GetNative(GR_Surface_GetTexture(id)); }

// The read block as pixels (RGBA8), then freed.
std::vector<Rgba> TakeBlock(void* block, int w, int h) {
    // A null block gives an empty vector, so callers check the size before they index. The block
    // must hold w * h * 4 bytes and can't be used after this call.
    std::vector<Rgba> out;
    if (block == nullptr) return out;
    out.resize(static_cast<size_t>(w) * h);
    std::memcpy(out.data(), block, out.size() * 4);
    MemFree(block);
    return out;
}

class TextureCopyTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested for here before anything is drawn.
        if (HasFatalFailure()) return;
        ResetDrawing();
    }
    void TearDown() override {
        GR_Surface_ResetForTest();
        ReleaseDrawing();
    }
    // A w x h surface holding DistinctPixel.
    int32_t PatternSurface(int w, int h) {
        // The checks here are EXPECT because gtest's ASSERT macros need a function that returns
        // void. The target is popped again before returning, so callers start with their own
        // target stack as it was.
        const int32_t id = GR_Surface_Create(w, h, -1, eSurface_RGBA8);
        EXPECT_GE(id, 0);
        const int texture = PatternTexture(w, h, DistinctPixel);
        EXPECT_TRUE(GR_Surface_PushTarget(0, id));
        GR_Clear(0, 1.0f, GR_CLEAR_COLOUR);
        EXPECT_TRUE(GR_Texture_DrawSimple(texture, 0.0f, 0.0f));
        EXPECT_TRUE(GR_Surface_PopTarget());
        return id;
    }
};

TEST_F(TextureCopyTest, ARegionCopiedIntoAnotherSurfaceIsExactAndTheTransformsStay) {
    const int32_t source = PatternSurface(9, 7);
    const int32_t dest = GR_Surface_Create(16, 12, -1, eSurface_RGBA8);
    ASSERT_GE(dest, 0);
    ASSERT_TRUE(GR_Surface_PushTarget(0, dest));
    GR_Clear(kClear, 1.0f, GR_CLEAR_COLOUR);
    // Transforms the copy must neither use nor change.
    GR_SetViewport(1, 1, 5, 5);
    // Each of these would show if the copy used it: the 5 x 5 viewport is smaller than the 6 x 5
    // region, the view is turned by 30, and the world matrix doubles sizes and moves by 5, 5.
    GR_SetViewArea(3.0f, 4.0f, 7.0f, 9.0f, 30.0f);
    const float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 5, 5, 0, 1};
    GR_SetMatrix(eMatrix_World, world);
    float before[3][16];
    // Taken after all the setters have run, so the comparison is with what the device really holds
    // and not with values worked out here.
    for (int m = 0; m < 3; ++m) GR_GetMatrix(m, before[m]);

    // The copy runs while dest is still the pushed target. Destination (5, 4) takes source (2, 1),
    // and the last pixel, (10, 8), takes source (7, 5), which is still inside the 9 x 7 source.
    GR_Texture_CopyRegion(NativeOf(dest), 5, 4, NativeOf(source), 2, 1, 6, 5);

    for (int m = 0; m < 3; ++m) {
        float after[16];
        GR_GetMatrix(m, after);
        EXPECT_EQ(0, std::memcmp(after, before[m], sizeof after)) << "matrix " << m;
    }
    const ViewportRect device = GR_GetDeviceViewport();
    EXPECT_EQ((std::vector<int>{device.x, device.y, device.width, device.height}), (std::vector<int>{1, 1, 5, 5}));
    const ViewArea area = GR_GetViewArea();
    EXPECT_EQ((std::vector<float>{area.x, area.y, area.width, area.height, area.angle}),
              (std::vector<float>{3, 4, 7, 9, 30}));
    ASSERT_TRUE(GR_Surface_PopTarget());

    const std::vector<Rgba> got = ReadTexture(NativeOf(dest), 0, 0, 16, 12);
    ASSERT_EQ(got.size(), 16u * 12u);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            // The region covers columns 5 to 10 and rows 4 to 8. Everything else must still have
            // the clear colour, so a copy that is shifted or too large fails as well as one that
            // is too small.
            const bool copied = x >= 5 && x < 11 && y >= 4 && y < 9;
            const Rgba want = copied ? DistinctPixel(x - 5 + 2, y - 4 + 1) : kClearPixel;
            ASSERT_EQ(got[y * 16 + x], want) << "at " << x << "," << y;
        }
}

// A read of any rectangle: inside pixels from the texture, the rest zero.
TEST_F(TextureCopyTest, ReadsArePaddedWithZerosOutsideTheTexture) {
    const int plain = PatternTexture(6, 5, DistinctPixel);
    const int32_t surface = PatternSurface(6, 5);
    struct Rect {
        int x, y, w, h;
    };
    // The rectangles overhang a corner, two opposite sides at once, or nothing. For example {4, 3,
    // 4, 3} has only columns 4 and 5 of rows 3 and 4 inside, and {2, -3, 1, 9} passes both the top
    // and the bottom.
    const Rect rects[] = {{-2, -2, 4, 4}, {4, 3, 4, 3}, {-1, 1, 8, 2}, {0, 0, 6, 5}, {2, -3, 1, 9}, {5, 4, 1, 1}};
    for (GRTexture* texture : {Texture_GetNative(plain), NativeOf(surface)}) {
        ASSERT_NE(texture, nullptr);
        for (const Rect& r : rects) {
            // A null result becomes an empty vector, which the size check below reports before any
            // pixel is indexed.
            const std::vector<Rgba> got = TakeBlock(GR_Texture_GetPixels(texture, r.x, r.y, r.w, r.h), r.w, r.h);
            ASSERT_EQ(got.size(), static_cast<size_t>(r.w) * r.h) << r.x << "," << r.y;
            for (int j = 0; j < r.h; ++j)
                for (int i = 0; i < r.w; ++i) {
                    const int tx = r.x + i, ty = r.y + j;
                    const Rgba want = tx >= 0 && ty >= 0 && tx < 6 && ty < 5 ? DistinctPixel(tx, ty) : Rgba{0, 0, 0, 0};
                    EXPECT_EQ(got[j * r.w + i], want) << "rect " << r.x << "," << r.y << " at " << i << "," << j;
                }
        }
    }
    // (-2, -2, 4, 4): the bottom-right 2 x 2 is the texture's top-left.
    const std::vector<Rgba> corner = TakeBlock(GR_Texture_ReadRect(NativeOf(surface), -2, -2, 4, 4), 4, 4);
    ASSERT_EQ(corner.size(), 16u);
    EXPECT_EQ(corner[2 * 4 + 2], DistinctPixel(0, 0));
    EXPECT_EQ(corner[3 * 4 + 3], DistinctPixel(1, 1));
    // Row 1 of the block is texture row -1, so this pixel is zero although its column, 3, is
    // inside the texture.
    EXPECT_EQ(corner[1 * 4 + 3], (Rgba{0, 0, 0, 0}));
}

TEST_F(TextureCopyTest, ReadsWhollyOutsideOrEmptyGiveNull) {
    const int32_t surface = PatternSurface(6, 5);
    GRTexture* t = NativeOf(surface);
    struct Rect {
        int x, y, w, h;
    };
    // The first four only touch an edge: {-3, 0, 3, 2} ends at column -1, for example. Then come a
    // zero width, a negative height, and a start near the int limit, where 2147483000 + 2000 no
    // longer fits in 32 bits.
    const Rect rects[] = {{6, 0, 2, 2}, {-3, 0, 3, 2}, {0, 5, 1, 1}, {0, -4, 2, 4}, {0, 0, 0, 3},
                          {0, 0, 3, -1}, {2147483000, 0, 2000, 1}, {-2147483000, 0, 1000, 1}};
    for (const Rect& r : rects) EXPECT_EQ(GR_Texture_GetPixels(t, r.x, r.y, r.w, r.h), nullptr) << r.x << "," << r.y;
    EXPECT_EQ(GR_Texture_GetPixels(nullptr, 0, 0, 1, 1), nullptr);
}

// Writes clipped to the texture, then read back through the padded read, in
// formats of 4, 1, 2 and 16 bytes a pixel: a model of the texture's bytes says
// what must be there.
TEST_F(TextureCopyTest, WritesReachingOutsideWriteOnlyTheInsidePart) {
    struct Format {
        uint32_t format;
        int bytes;
    };
    // The byte count must match the format, since the sizes of the blocks, the model and the
    // offsets into the read are all worked out from it.
    const Format formats[] = {{eSurface_RGBA8, 4}, {eSurface_R8, 1}, {eSurface_RG8, 2}, {eSurface_RGBA32F, 16}};
    struct Rect {
        int x, y, w, h;
    };
    // In order: past the right edge, past the top-left corner with only (0, 0) and (1, 0) inside,
    // the last pixel alone, a row overhanging both sides, and wholly outside, which must change
    // nothing.
    const Rect writes[] = {{4, 1, 4, 2}, {-1, -2, 3, 3}, {5, 3, 1, 1}, {-3, 2, 10, 1}, {6, 0, 2, 2}};
    constexpr int W = 6, H = 4;
    for (const Format& f : formats) {
        SCOPED_TRACE(f.format);
        const int index = Texture_CreateBlank(W, H, true, 0, f.format);
        GRTexture* t = Texture_GetNative(index);
        ASSERT_NE(t, nullptr);
        // Starting contents: zero everywhere (the write fills every byte
        // with a value that reads back as it was written).
        std::vector<uint8_t> model(static_cast<size_t>(W) * H * f.bytes, 0);
        {
            std::vector<uint8_t> zero(model.size(), 0);
            GR_Texture_SetPixels(zero.data(), t, 0, 0, W, H);
        }
        // Runs on from write to write, so successive blocks hold different bytes and a stale or
        // misplaced write shows up.
        int serial = 1;
        for (const Rect& r : writes) {
            std::vector<uint8_t> block(static_cast<size_t>(r.w) * r.h * f.bytes);
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(serial++ * 13 + 1);
            // Arbitrary bytes could form a NaN, whose bits need not come back unchanged, so the
            // block is filled again with whole numbers from 0 to 96.
            if (f.format == eSurface_RGBA32F) {
                // Floats that survive the trip: small whole numbers.
                for (size_t i = 0; i < block.size() / 4; ++i) {
                    const float v = static_cast<float>(serial++ % 97);
                    std::memcpy(&block[i * 4], &v, 4);
                }
            }
            GR_Texture_SetPixels(block.data(), t, r.x, r.y, r.w, r.h);
            for (int j = 0; j < r.h; ++j)
                for (int i = 0; i < r.w; ++i) {
                    const int tx = r.x + i, ty = r.y + j;
                    if (tx < 0 || ty < 0 || tx >= W || ty >= H) continue;
                    // The block's rows stay r.w pixels apart even where part of each is clipped.
                    // For {-3, 2, 10, 1}, texture pixel (0, 2) takes block pixel 3.
                    std::memcpy(&model[(static_cast<size_t>(ty) * W + tx) * f.bytes],
                                &block[(static_cast<size_t>(j) * r.w + i) * f.bytes], f.bytes);
                }
        }
        // Reading one pixel beyond every side gives an 8 x 6 block, so the zero border is checked
        // along with the contents.
        void* read = GR_Texture_GetPixels(t, -1, -1, W + 2, H + 2);
        ASSERT_NE(read, nullptr);
        const auto* got = static_cast<const uint8_t*>(read);
        for (int y = -1; y <= H; ++y)
            for (int x = -1; x <= W; ++x) {
                // The added ones allow for the border: texture pixel (0, 0) is pixel 9 of the
                // block.
                const uint8_t* p = got + (static_cast<size_t>(y + 1) * (W + 2) + (x + 1)) * f.bytes;
                std::vector<uint8_t> want(f.bytes, 0);
                if (x >= 0 && y >= 0 && x < W && y < H)
                    std::memcpy(want.data(), &model[(static_cast<size_t>(y) * W + x) * f.bytes], f.bytes);
                EXPECT_EQ(std::vector<uint8_t>(p, p + f.bytes), want) << "at " << x << "," << y;
            }
        MemFree(read);
        Texture_Free(index);
    }
}

TEST_F(TextureCopyTest, AWritePastTheRightEdgeLeavesTheRestOfTheRowsAlone) {
    const int32_t surface = PatternSurface(6, 4);
    GRTexture* t = NativeOf(surface);
    const std::vector<Rgba> block(4 * 2, Rgba{1, 2, 3, 4});
    // Only the first two of the block's four columns fit. If the surplus ran on in memory, it
    // would land in columns 0 and 1 of the next row, which the loop below would catch.
    GR_Texture_SetPixels(block.data(), t, 4, 1, 4, 2);
    const std::vector<Rgba> got = ReadTexture(t, 0, 0, 6, 4);
    ASSERT_EQ(got.size(), 24u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool written = x >= 4 && y >= 1 && y < 3;
            EXPECT_EQ(got[y * 6 + x], written ? (Rgba{1, 2, 3, 4}) : DistinctPixel(x, y)) << x << "," << y;
        }
}

TEST_F(TextureCopyTest, AWriteIntoATextureWithPixelMemorySurvivesItsObjectsBeingMadeAgain) {
    const int index = PatternTexture(5, 3, DistinctPixel);
    GRTexture* t = Texture_GetNative(index);
    ASSERT_NE(t, nullptr);
    // The test depends on this: the pixel memory is what the texture can be made from again after
    // its release.
    ASSERT_NE(t->pixels, nullptr);
    const std::vector<Rgba> block(2 * 2, Rgba{9, 8, 7, 6});
    // At (4, 2) in a 5 x 3 texture only the block's first pixel is inside, so clipping has to hold
    // for the pixel memory too.
    GR_Texture_SetPixels(block.data(), t, 4, 2, 2, 2);
    // The release comes between the write and the read, so a write that had reached only the GL
    // texture would be lost here and the old pattern would come back.
    GR_D3D_ReleaseTexture(t);  // as a flush or a lost context does
    const std::vector<Rgba> got = TakeBlock(GR_Texture_GetPixels(t, 0, 0, 5, 3), 5, 3);
    ASSERT_EQ(got.size(), 15u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(got[y * 5 + x], x == 4 && y == 2 ? (Rgba{9, 8, 7, 6}) : DistinctPixel(x, y)) << x << "," << y;
}

}  // namespace

}  // namespace TextureCopy_test
