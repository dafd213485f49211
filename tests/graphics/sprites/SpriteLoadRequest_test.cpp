// Asynchronous sprite loads: sprite_add_ext of files in the game folder (read
// and decoded on job workers) and in the save area walks its request states
// one per frame and posts exactly one Image Loaded event; the frames' opaque
// rectangles and the box; the decoded pixels uploaded; deleting the sprite
// while it loads (-2), data that cannot be decoded (-5), a slot emptied
// otherwise (-3), an image narrower than its frames (-6); and the atlas page
// states of skeleton requests.
#include <gtest/gtest.h>

#include "skeleton/SkeletonAnimation_Class.h"

#include <cstdint>
#include <vector>

#include "graphics/device/GR_Texture.h"
#include "support/SpriteFixture.h"

namespace SpriteLoadRequest_test {

namespace {

constexpr uint32_t kClear = 0x00000000u;

// A 3-frame strip of 30 x 10: frame k has an opaque rectangle of its own.
struct Strip {
    static constexpr int kW = 30, kH = 10;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kW) * kH, kClear);
    Strip() {
        Fill(2, 3, 4, 5, 0xFF0000FFu);    // frame 0: columns 2..5, rows 3..7
        Fill(11, 0, 1, 1, 0xFF00FF00u);   // frame 1: one pixel at (1, 0)
        Fill(27, 8, 3, 2, 0xFFFF0000u);   // frame 2: columns 7..9, rows 8..9
    }
    void Fill(int x, int y, int w, int h, uint32_t c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) pixels[size_t(j) * kW + i] = c;
    }
};

class SpriteLoadRequestTest : public SpriteFixture {
protected:
    static TextureLoadManager& Manager() { return TextureLoadManager_Get(); }
    // Pumps until the request list is empty; the events posted.
    static std::vector<async_test::Captured> Finish() {
        EXPECT_TRUE(Pump([] { return Manager().spriteRequests.count == 0; }));
        return async_test::Pending();
    }
    static void ExpectOneEvent(const char* filename, int id, int httpStatus, int status) {
        std::vector<async_test::Captured> events = async_test::Pending();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].subtype, 60);
        ASSERT_NE(events[0].Find("filename"), nullptr);
        EXPECT_EQ(events[0].Find("filename")->text, filename);
        EXPECT_EQ(Real(events[0], "id"), id);
        EXPECT_EQ(Real(events[0], "http_status"), httpStatus);
        EXPECT_EQ(Real(events[0], "status"), status);
    }
};

TEST_F(SpriteLoadRequestTest, AGameFolderPngLoadsFramesAndBoxInTheBackground) {
    Strip strip;
    WritePng("strip.png", strip.pixels, Strip::kW, Strip::kH);
    const int s = Sprite_AddExt("strip.png", 3, 4, 5, false);
    ASSERT_EQ(s, 0);
    EXPECT_TRUE(async_test::Pending().empty());
    EXPECT_EQ(Manager().spriteRequests.count, 1);
    Finish();
    ExpectOneEvent("strip.png", s, 200, 0);

    CSprite* sprite = Sprite_Get(s);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->num_subimages, 3);
    EXPECT_EQ(sprite->width, 10);
    EXPECT_EQ(sprite->height, 10);
    EXPECT_EQ(sprite->xoffset, 4);
    EXPECT_EQ(sprite->yoffset, 5);
    EXPECT_TRUE(sprite->ownsFrames);
    EXPECT_FALSE(sprite->transparent);
    // The box over all frames (inclusive): columns 1..9, rows 0..9.
    EXPECT_EQ(sprite->bbox_left, 1.0f);
    EXPECT_EQ(sprite->bbox_right, 9.0f);
    EXPECT_EQ(sprite->bbox_top, 0.0f);
    EXPECT_EQ(sprite->bbox_bottom, 9.0f);
    // Each entry's texture rectangle is its frame's opaque area, placed at its offset.
    struct Want {
        int x, y, w, h, xo, yo;
    };
    const Want want[3] = {{2, 3, 4, 5, 2, 3}, {11, 0, 1, 1, 1, 0}, {27, 8, 3, 2, 7, 8}};
    ASSERT_EQ(sprite->textureIdCount, 1);
    const int texture = sprite->textureIds[0];
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const TexturePageEntry* e = sprite->frames[f];
        EXPECT_EQ(e->x, want[f].x);
        EXPECT_EQ(e->y, want[f].y);
        EXPECT_EQ(e->w, want[f].w);
        EXPECT_EQ(e->h, want[f].h);
        EXPECT_EQ(e->crop_width, want[f].w);
        EXPECT_EQ(e->crop_height, want[f].h);
        EXPECT_EQ(e->x_offset, want[f].xo);
        EXPECT_EQ(e->y_offset, want[f].yo);
        EXPECT_EQ(e->original_width, 10);
        EXPECT_EQ(e->original_height, 10);
        EXPECT_EQ(e->texture, texture);
    }
    // The texture keeps the downloaded file as its source image.
    const TextureEntry* t = Texture_GetEntry(texture);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->texture, nullptr);
    ASSERT_NE(t->texture->source, nullptr);
    EXPECT_EQ(t->texture->source[0], 0x89);
    EXPECT_EQ(t->texture->source[1], 'P');
    EXPECT_EQ(t->width, Strip::kW);
    // Later frames post nothing more.
    for (int i = 0; i < 5; ++i) TextureLoadManager_Update();
    EXPECT_EQ(async_test::Pending().size(), 1u);
}

TEST_F(SpriteLoadRequestTest, DecodedPixelsAreUploadedFromTheSaveArea) {
    Strip strip;
    WritePng("saved.png", strip.pixels, Strip::kW, Strip::kH, true);
    const int s = Sprite_AddExt("saved.png", 3, 0, 0, true);
    ASSERT_GE(s, 0);
    Finish();
    ExpectOneEvent("saved.png", s, 200, 0);
    CSprite* sprite = Sprite_Get(s);
    ASSERT_EQ(sprite->num_subimages, 3);
    GRTexture* native = Texture_GetEntry(sprite->textureIds[0])->texture;
    std::vector<gpu_test::Rgba> texels = gpu_test::ReadTexture(native, 0, 0, Strip::kW, Strip::kH);
    ASSERT_EQ(texels.size(), strip.pixels.size());
    EXPECT_EQ(texels[3 * Strip::kW + 2], (gpu_test::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(texels[9 * Strip::kW + 29], (gpu_test::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(texels[0].a, 0);
}

TEST_F(SpriteLoadRequestTest, ZeroFramesLoadsOneFrame) {
    Strip strip;
    WritePng("one.png", strip.pixels, Strip::kW, Strip::kH);
    const int s = Sprite_AddExt("one.png", 0, 0, 0, false);
    Finish();
    ExpectOneEvent("one.png", s, 200, 0);
    EXPECT_EQ(Sprite_Get(s)->num_subimages, 1);
    EXPECT_EQ(Sprite_Get(s)->width, Strip::kW);
    EXPECT_EQ(Sprite_Get(s)->frames[0]->x_offset, 2);
    EXPECT_EQ(Sprite_Get(s)->frames[0]->crop_width, 28);
}

TEST_F(SpriteLoadRequestTest, DeletingTheSpriteWhileItLoadsAbandonsTheRequest) {
    Strip strip;
    WritePng("gone.png", strip.pixels, Strip::kW, Strip::kH);
    for (bool decode : {false, true}) {
        SCOPED_TRACE(decode);
        async_test::Drop();
        const int s = Sprite_AddExt("gone.png", 3, 0, 0, decode);
        ASSERT_GE(s, 0);
        // The read and decode are still on the workers, or done and waiting for the next frame.
        ASSERT_TRUE(Sprite_Delete(s));
        Finish();
        ExpectOneEvent("gone.png", s, 200, -2);
        EXPECT_FALSE(Sprite_Exists(s));
    }
}

TEST_F(SpriteLoadRequestTest, DataThatCannotBeDecodedEndsWithMinusFive) {
    WriteBytes(GamePath("garbage.png"), std::vector<uint8_t>(64, 0x5A));
    // A PNG signature in front of nonsense.
    std::vector<uint8_t> broken(64, 0x11);
    const uint8_t magic[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::memcpy(broken.data(), magic, 8);
    WriteBytes(GamePath("broken.png"), broken);
    for (const char* name : {"garbage.png", "broken.png"}) {
        SCOPED_TRACE(name);
        async_test::Drop();
        const int s = Sprite_AddExt(name, 1, 0, 0, false);
        ASSERT_GE(s, 0);
        Finish();
        ExpectOneEvent(name, s, 200, -5);
        EXPECT_EQ(Sprite_Get(s)->num_subimages, 0);
    }
}

TEST_F(SpriteLoadRequestTest, OtherEndingsReportTheirStatus) {
    Strip strip;
    WritePng("x.png", strip.pixels, Strip::kW, Strip::kH);
    // The table was emptied under the request: -3.
    int s = Sprite_AddExt("x.png", 3, 0, 0, false);
    Sprite_Init();
    Finish();
    ExpectOneEvent("x.png", s, 200, -3);

    // More frames than columns: -6.
    async_test::Drop();
    s = Sprite_AddExt("x.png", 31, 0, 0, false);
    Finish();
    ExpectOneEvent("x.png", s, 200, -6);

    // An empty file: -4.
    async_test::Drop();
    WriteBytes(GamePath("empty.png"), {});
    s = Sprite_AddExt("empty.png", 1, 0, 0, false);
    Finish();
    ExpectOneEvent("empty.png", s, 200, -4);
}

// ---- atlas page files (skeleton requests) ----

void NoFree(void*) {}
// A holder that never loaded (no files): a request holding it cannot be built.
CSkeletonSprite g_skeleton("missing.json", -1);

TEST_F(SpriteLoadRequestTest, APageRequestWithoutSkeletonOrFilesEndsWithMinusThree) {
    const int s = Sprite_AddEmpty();
    for (bool withSkeleton : {false, true}) {
        SCOPED_TRACE(withSkeleton);
        async_test::Drop();
        SpriteLoadRequest* r = new SpriteLoadRequest("a.json", s, 1, 0, 0, true);
        if (withSkeleton) {
            r->skeleton = &g_skeleton;
            r->skeletonFree = NoFree;
        }
        Manager().StepSpriteRequest(r, true);
        r->state.exchange(SR_READ_PAGES);
        Finish();
        ExpectOneEvent("a.json", s, 200, -3);
    }
}

TEST_F(SpriteLoadRequestTest, PagesAreReadAndDecodedAndAMissingPageOnlyLowersTheCount) {
    Strip strip;
    WritePng("page0.png", strip.pixels, Strip::kW, Strip::kH);
    WritePng("page2.png", std::vector<uint32_t>(4, 0xFFFFFFFFu), 2, 2, true);
    const int s = Sprite_AddEmpty();
    SpriteLoadRequest* r = new SpriteLoadRequest("a.json", s, 1, 0, 0, true);
    r->skeleton = &g_skeleton;
    r->skeletonFree = NoFree;
    r->AddFile("page0.png");
    r->AddFile("missing.png");
    r->AddFile("page2.png");
    Manager().StepSpriteRequest(r, true);
    r->state.exchange(SR_READ_PAGES);
    // Pump until the pages are decoded, looking at the request before it is built.
    bool seen = false;
    WaitFor([&] {
        MutexLock lock(*Manager().mutex);
        if (r->state.load() == SR_DECODED) {
            seen = true;
            EXPECT_EQ(r->pending.load(), 0);
            EXPECT_NE(r->fileData[0], nullptr);
            EXPECT_EQ(r->fileData[1], nullptr);
            EXPECT_NE(r->fileData[2], nullptr);
            EXPECT_NE(r->filePixels[0], nullptr);
            EXPECT_EQ(r->fileWidths[0], Strip::kW);
            EXPECT_EQ(r->filePixels[1], nullptr);
            EXPECT_EQ(r->fileWidths[2], 2);
            return true;
        }
        TextureLoadManager_Update();
        return false;
    });
    EXPECT_TRUE(seen);
    // The holder's skeleton never loaded: -6.
    Finish();
    ExpectOneEvent("a.json", s, 200, -6);
}

}  // namespace

}  // namespace SpriteLoadRequest_test
