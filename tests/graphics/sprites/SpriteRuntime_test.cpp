// Run-time sprite frames: strips split into frames, background removal
// against kept pixels, the textures and whole-texture entries made from the
// bitmaps, adding, merging and alpha from other sprites with their refusals,
// frames read back from data-file pages, and copies of nine-slice settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/textures/Bitmap.h"
#include "core/ErrorReport.h"
#include "script/Error.h"
#include "support/SpriteFixture.h"

namespace SpriteRuntime_test {

namespace {

// Pixel (x, y) = red x, green y, blue b, opaque.
std::vector<uint32_t> Gradient(int w, int h, uint32_t b = 0) {
    // Red is the lowest byte, so with b = 0 pixel (3, 1) is 0xFF000103. Width and height must stay
    // within 256, or a coordinate would run into the next colour's byte.
    std::vector<uint32_t> p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = 0xFF000000u | b << 16 | uint32_t(y) << 8 | uint32_t(x);
    return p;
}

class SpriteRuntimeTest : public SpriteFixture {
protected:
    // Adds an empty sprite to the table and loads the strip into it. Tests reach the sprite
    // through the table's pointer and do not delete it. The check is an EXPECT because gtest's
    // ASSERT macros need a function that returns void.
    CSprite* Make(const std::vector<uint32_t>& pixels, int w, int h, int frames, bool transparent = false,
                  bool keep = true) {
        const int index = Sprite_AddEmpty();
        CSprite* s = Sprite_Get(index);
        EXPECT_TRUE(s->LoadFromPixels(pixels.data(), w, h, frames, false, transparent, false, 0, 0, keep));
        return s;
    }
    // Raises script errors without ending the test; returns the count raised.
    template <class F>
    static int CountErrors(F f) {
        // The counter keeps running, so the difference is what f raised. Suppression must be on
        // before f runs, and the happened flag is cleared afterwards so that an expected error
        // does not carry over into the rest of the test.
        const int before = Error_RaisedCount();
        Error_SetSuppressed(true);
        f();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        return Error_RaisedCount() - before;
    }
};

TEST_F(SpriteRuntimeTest, StripSplitsIntoEqualFramesAndDropsTheRest) {
    const std::vector<uint32_t> strip = Gradient(100, 3);
    // 100 / 3 gives frames of 33 columns: 0 to 32, 33 to 65 and 66 to 98, with column 99 left
    // over.
    CSprite* s = Make(strip, 100, 3, 3);
    EXPECT_EQ(s->num_subimages, 3);
    EXPECT_EQ(s->width, 33);
    EXPECT_EQ(s->height, 3);
    ASSERT_EQ(s->bitmapCount, 3);
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const CBitmap32* b = s->bitmaps[f];
        ASSERT_EQ(b->GetWidth(), 33);
        // The first and last pixels pin the frame's place in the strip. For frame 1 they are strip
        // column 33 of row 0 and column 65 of row 2.
        EXPECT_EQ(b->pixels[0], strip[size_t(f) * 33]);
        EXPECT_EQ(b->pixels[2 * 33 + 32], strip[2 * 100 + size_t(f) * 33 + 32]);
    }
    // Column 99 belongs to no frame.
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 33 * 3; ++i) EXPECT_NE(s->bitmaps[f]->pixels[i] & 0xFF, 99u);

    // A frame count of 0 or less is one frame.
    for (int frames : {0, -4}) {
        CSprite* one = Make(strip, 100, 3, frames);
        EXPECT_EQ(one->num_subimages, 1);
        EXPECT_EQ(one->width, 100);
    }
}

TEST_F(SpriteRuntimeTest, EachFrameGetsATextureAndAnEntryCoveringItWhole) {
    // Ten columns in two frames give 5 x 4 pixels each, the size that the entry and texture checks
    // below expect.
    CSprite* s = Make(Gradient(10, 4), 10, 4, 2);
    ASSERT_EQ(s->textureIdCount, 2);
    ASSERT_TRUE(s->ownsFrames);
    EXPECT_EQ(s->ownedFrameCount, 2);
    EXPECT_TRUE(s->IsRuntime());
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const TexturePageEntry* e = s->frames[f];
        EXPECT_EQ(e->x, 0);
        EXPECT_EQ(e->y, 0);
        EXPECT_EQ(e->w, 5);
        EXPECT_EQ(e->h, 4);
        EXPECT_EQ(e->crop_width, 5);
        EXPECT_EQ(e->crop_height, 4);
        EXPECT_EQ(e->original_width, 5);
        EXPECT_EQ(e->original_height, 4);
        EXPECT_EQ(e->x_offset, 0);
        // The entry and the sprite's own id list must name the same texture, since a frame can be
        // reached through either.
        EXPECT_EQ(e->texture, s->textureIds[f]);
        const TextureEntry* t = Texture_GetEntry(s->textureIds[f]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, 5);
        // The texture holds the frame's pixels.
        GR_Texture_Prepare(t->texture);
        std::vector<gpu_test::Rgba> texels = gpu_test::ReadTexture(t->texture, 0, 0, 5, 4);
        ASSERT_EQ(texels.size(), 20u);
        // Row 3, column 4 of the frame. In frame 1 that is strip column 9, so red is 4 and then 9,
        // while green is the row, 3.
        EXPECT_EQ(texels[3 * 5 + 4], (gpu_test::Rgba{uint8_t(5 * f + 4), 3, 0, 255}));
    }
    EXPECT_EQ(s->GetTexture(-1), reinterpret_cast<intptr_t>(s->frames[1]));
}

TEST_F(SpriteRuntimeTest, BackgroundRemovalOrKeptPixels) {
    // The key colour is the bottom-left pixel.
    std::vector<uint32_t> p(4 * 2, 0xFF00FF00u);
    // One half-transparent pixel in another colour than the key shows what happens to alpha that
    // was already in the image.
    p[1] = 0x80112233u;
    CSprite* removed = Make(p, 4, 2, 1, true, false);
    // With keep off, a pixel equal to the key gets alpha 0, and the other pixel ends at 255
    // instead of its original 0x80.
    EXPECT_EQ(removed->bitmaps[0]->pixels[0] >> 24, 0u);
    EXPECT_EQ(removed->bitmaps[0]->pixels[1] >> 24, 255u);  // read opaque
    CSprite* kept = Make(p, 4, 2, 1, true, true);
    // Keep wins over transparent: both pixels stay exactly as given, although the sprite still
    // records transparent as true.
    EXPECT_EQ(kept->bitmaps[0]->pixels[0], 0xFF00FF00u);
    EXPECT_EQ(kept->bitmaps[0]->pixels[1], 0x80112233u);
    EXPECT_TRUE(kept->transparent);
}

TEST_F(SpriteRuntimeTest, AddFromBitmapStretchesToTheSpriteSize) {
    CSprite* s = Make(Gradient(32, 32), 32, 32, 1);
    CBitmap32 big(64, 64, 0x0000FF);
    // The bitmap is a local of the test and is used again below, so the new frame is a copy,
    // scaled from 64 x 64 to 32 x 32.
    s->AddFromBitmap(&big, false, false, true);
    EXPECT_EQ(s->num_subimages, 2);
    ASSERT_EQ(s->bitmapCount, 2);
    EXPECT_EQ(s->bitmaps[1]->GetWidth(), 32);
    EXPECT_EQ(s->bitmaps[1]->GetHeight(), 32);
    ASSERT_EQ(s->textureIdCount, 2);
    EXPECT_EQ(s->frames[1]->w, 32);

    // An empty sprite takes the bitmap's size.
    CSprite* e = Sprite_Get(Sprite_AddEmpty());
    e->AddFromBitmap(&big, false, false, true);
    EXPECT_EQ(e->width, 64);
    EXPECT_EQ(e->num_subimages, 1);
}

TEST_F(SpriteRuntimeTest, MergeAppendsStretchedCopiesOrRefuses) {
    CSprite* a = Make(Gradient(8, 8), 8, 8, 1);
    // An 8 x 4 strip in two frames gives 4 x 4 each, so both must be stretched to the 8 x 8 of the
    // destination.
    CSprite* b = Make(Gradient(8, 4, 7), 8, 4, 2);
    a->Merge(b);
    EXPECT_EQ(a->num_subimages, 3);
    ASSERT_EQ(a->bitmapCount, 3);
    EXPECT_EQ(a->bitmaps[2]->GetWidth(), 8);
    EXPECT_EQ(a->bitmaps[2]->GetHeight(), 8);
    // Index 2 is b's second frame, after a's own frame and b's first. Stretching leaves the
    // top-left pixel as it was.
    EXPECT_EQ(a->bitmaps[2]->pixels[0], b->bitmaps[1]->pixels[0]);
    EXPECT_EQ(a->textureIdCount, 3);

    // Data-file frames (no bitmaps) are refused on either side.
    twdata::TextureSet t;
    twdata::TextureRecord tex;
    tex.blob = RawBlob(4, 4, Gradient(4, 4));
    t.textures = {tex};
    twdata::TexturePage page;
    page.w = page.h = page.cropWidth = page.cropHeight = page.originalWidth = page.originalHeight = 4;
    t.pages = {page};
    twdata::SpriteSet set;
    twdata::Sprite ds;
    ds.name = "file";
    ds.width = ds.height = 4;
    ds.frames = {0};
    set.sprites = {ds};
    ASSERT_TRUE(LoadData(t, set)) << GameData_GetLoadError();
    // Index 0 is now the data file's sprite, and a and b are not used after this load.
    CSprite* file = Sprite_Get(0);
    CSprite* run = Make(Gradient(4, 4), 4, 4, 1);
    // In each of the four calls one side has no bitmaps, and the message must name that side. The
    // unchanged frame counts show that Merge stops before it adds anything.
    EXPECT_EQ(CountErrors([&] { file->Merge(run); }), 1);
    EXPECT_STREQ(Error_LastRaised(), "sprite_merge() requires the destination sprite to have been duplicated");
    EXPECT_EQ(file->num_subimages, 1);
    EXPECT_EQ(CountErrors([&] { run->Merge(file); }), 1);
    EXPECT_STREQ(Error_LastRaised(), "sprite_merge() requires the source sprite to have been duplicated");
    EXPECT_EQ(run->num_subimages, 1);
    EXPECT_EQ(CountErrors([&] { file->SetAlphaFromSprite(run); }), 1);
    EXPECT_STREQ(Error_LastRaised(),
                 "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
    EXPECT_EQ(CountErrors([&] { run->SetAlphaFromSprite(file); }), 1);
    EXPECT_STREQ(Error_LastRaised(),
                 "sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
}

TEST_F(SpriteRuntimeTest, AlphaFromASpriteWithFewerFramesWraps) {
    std::vector<uint32_t> dest(6 * 2, 0xFFFFFFFFu);
    CSprite* s = Make(dest, 6, 2, 3);
    // Source frame 0 is grey 30, frame 1 grey 200.
    std::vector<uint32_t> src(4 * 2);
    for (int y = 0; y < 2; ++y) {
        // 0x1E is 30 and 0xC8 is 200. Columns 0 and 1 form the first source frame, columns 2 and 3
        // the second.
        src[y * 4 + 0] = src[y * 4 + 1] = 0xFF1E1E1Eu;
        src[y * 4 + 2] = src[y * 4 + 3] = 0xFFC8C8C8u;
    }
    CSprite* a = Make(src, 4, 2, 2);
    s->SetAlphaFromSprite(a);
    EXPECT_EQ(s->bitmaps[0]->pixels[0] >> 24, 30u);
    EXPECT_EQ(s->bitmaps[1]->pixels[0] >> 24, 200u);
    // Destination frame 2 takes source frame 2 % 2 = 0, so its alpha is 30 again.
    EXPECT_EQ(s->bitmaps[2]->pixels[0] >> 24, 30u);
    // The textures were made again from the changed bitmaps.
    ASSERT_GE(s->textureIds[2], 0);
    // The page entry has to follow the new texture id, or the frame would still refer to the
    // texture from before the change.
    EXPECT_EQ(s->frames[2]->texture, s->textureIds[2]);
    GRTexture* native = Texture_GetEntry(s->textureIds[2])->texture;
    GR_Texture_Prepare(native);
    std::vector<gpu_test::Rgba> texels = gpu_test::ReadTexture(native, 0, 0, 1, 1);
    ASSERT_EQ(texels.size(), 1u);
    EXPECT_EQ(texels[0].a, 30);
}

TEST_F(SpriteRuntimeTest, AssignCopiesSettingsBitmapsAndNineSlice) {
    CSprite* src = Make(Gradient(8, 4), 8, 4, 2);
    src->xoffset = 3;
    src->bbox_right = 2.0f;
    CNineSliceData* nine = new CNineSliceData;
    nine->left = 1;
    nine->right = 2;
    nine->enabled = true;
    nine->tileMode[4] = 3;
    // Cleared on the source, so the true expected on the copy shows that Assign sets the flag
    // itself and does not copy it.
    nine->dirty = false;
    src->SetNineSlice(nine);
    CSprite* dst = Sprite_Get(Sprite_AddEmpty());
    const char* name = dst->name;
    dst->Assign(src);
    // Compares the pointers, not the text: the destination keeps its own name when everything else
    // is taken over.
    EXPECT_EQ(dst->name, name);
    EXPECT_EQ(dst->xoffset, 3);
    EXPECT_EQ(dst->num_subimages, 2);
    ASSERT_EQ(dst->bitmapCount, 2);
    // Different pointers here and for the nine-slice mean that the two sprites do not share these
    // objects, so changing one leaves the other alone.
    EXPECT_NE(dst->bitmaps[0], src->bitmaps[0]);
    EXPECT_TRUE(dst->ownsFrames);
    ASSERT_NE(dst->nineSlice, nullptr);
    EXPECT_NE(dst->nineSlice, src->nineSlice);
    EXPECT_EQ(dst->nineSlice->right, 2);
    EXPECT_TRUE(dst->nineSlice->enabled);
    EXPECT_EQ(dst->nineSlice->tileMode[4], 3);
    EXPECT_TRUE(dst->nineSlice->dirty);
}

TEST_F(SpriteRuntimeTest, FrameBitmapCopiesAndFileLoads) {
    CSprite* s = Make(Gradient(6, 2), 6, 2, 2);
    // A frame number outside 0 to 1 gives null here; it does not wrap as in GetTexture.
    for (int bad : {-1, 2}) EXPECT_EQ(s->CreateFrameTBitmap(bad), nullptr);
    TBitmap* b = s->CreateFrameTBitmap(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 3);
    // Frame 1 starts at strip column 3, hence red 3. The caller owns the returned bitmap and
    // deletes it.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(b->pixels)[0], 0xFF000003u);
    delete b;

    // Image files are told apart by content, not by name; junk gives false
    // and a missing file leaves the sprite untouched.
    WritePng("pic.json", Gradient(4, 2), 4, 2);
    // Starts with the first four bytes of the PNG signature and goes on with zeros, so it looks
    // like a PNG at first but cannot be decoded.
    WriteBytes(GamePath("junk.png"), {0x89, 'P', 'N', 'G', 0, 0, 0, 0});
    CSprite* f = Sprite_Get(Sprite_AddEmpty());
    EXPECT_TRUE(f->LoadFromFile("pic.json", 1, false, false, false, true, 0, 0));
    EXPECT_EQ(f->width, 4);
    EXPECT_EQ(f->type, SPRITE_BITMAP);
    EXPECT_FALSE(f->LoadFromFile("junk.png", 1, false, false, false, true, 0, 0));
    CSprite* g = Make(Gradient(4, 2), 4, 2, 1);
    EXPECT_FALSE(g->LoadFromFile("missing.png", 1, false, false, false, true, 0, 0));
    EXPECT_EQ(g->num_subimages, 1);
}

TEST_F(SpriteRuntimeTest, CreateFromBitmapKeepsTheName) {
    CSprite* s = Sprite_Get(Sprite_AddEmpty());
    const char* name = s->name;
    CBitmap32 bitmap(5, 3, 0x0000FF);  // red as 0xBBGGRR
    s->CreateFromBitmap(&bitmap, true, false, false, false, 2, 1, true);
    // The name must be the very same pointer as before, so the call may not replace it even with
    // an equal string.
    EXPECT_EQ(s->name, name);
    EXPECT_EQ(s->width, 5);
    EXPECT_EQ(s->num_subimages, 1);
    EXPECT_EQ(s->xoffset, 2);
    EXPECT_FALSE(s->preload);
    ASSERT_EQ(s->textureIdCount, 1);
    ASSERT_GE(s->textureIds[0], 0);
    // A colour-filled bitmap reaches its texture as that colour.
    const TextureEntry* t = Texture_GetEntry(s->textureIds[0]);
    ASSERT_NE(t, nullptr);
    GR_Texture_Prepare(t->texture);
    std::vector<gpu_test::Rgba> texels = gpu_test::ReadTexture(t->texture, 0, 0, 5, 3);
    ASSERT_EQ(texels.size(), 15u);
    // Texel 7 of a 5-wide image is row 1, column 2, inside the fill and away from the first row.
    EXPECT_EQ(texels[7], (gpu_test::Rgba{255, 0, 0, 255}));
}

}  // namespace

}  // namespace SpriteRuntime_test
