// Collision masks and bounding boxes: the mask kinds of sprite_collision_mask,
// shared and per-frame masks, the automatic box and the trimming of owned
// entries, run-time sprite boxes, and the instance box at any scale
// (mirrored, integer option, nine-slice stretching).
#include <gtest/gtest.h>

#include <cstring>

#include "core/Console.h"
#include "datawriter/DataWriter.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteMaskSupport.h"
#include "shell/GameData.h"
#include "shell/GameOptions.h"
#include "support/GameFile.h"

namespace SpriteMask_test {

namespace {

// Shape masks come from the box and not from the pixels, so a frame with no opaque pixel is enough
// to test them.
const FrameRows kBlank16 = Rows(16, 16, [](int, int) { return false; });

// Recomputes each shape per pixel and compares it with the built mask. Box mode 1 takes the whole
// frame, 0..15 on both axes, whatever the rectangle argument holds, so an empty SpriteRect will
// do.
TEST(SpriteMask, EllipseAndDiamondFillTheBoxByTheirEquations) {
    for (int kind : {2, 3}) {
        auto s = RuntimeSprite({kBlank16});
        s->SetCollisionMask(true, 1, SpriteRect{}, kind, 0);
        ASSERT_TRUE(s->runtimeMasksValid);
        const uint8_t* m = s->GetMask(0);
        ASSERT_NE(m, nullptr);
        // Centre 7.5, radius 8 on both axes.
        int solid = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const double dx = (x - 7.5) / 8.0, dy = (y - 7.5) / 8.0;
                // The comparison is strict, so a pixel exactly on the edge stays clear. All the
                // quotients are multiples of 1/16, which a double holds exactly, so the edge cases
                // do not depend on rounding.
                const bool inside = kind == 2 ? dx * dx + dy * dy < 1.0 : std::abs(dx) + std::abs(dy) < 1.0;
                EXPECT_EQ(Bit(*s, m, x, y), inside) << "kind " << kind << " at " << x << "," << y;
                solid += inside;
            }
        // Guards against a mask and a formula that agree on being almost empty. The diamond has
        // 112 solid pixels and the disc 208.
        EXPECT_GT(solid, 100);
    }
    // The points that tell the two apart: (0, 7) lies on the diamond's edge.
    auto disc = RuntimeSprite({kBlank16});
    disc->SetCollisionMask(true, 1, SpriteRect{}, 2, 0);
    auto diamond = RuntimeSprite({kBlank16});
    diamond->SetCollisionMask(true, 1, SpriteRect{}, 3, 0);
    // Here dx = -0.9375 and dy = -0.0625. The disc sums their squares to about 0.88, which is
    // inside, while the diamond sums their sizes to exactly 1.0, which is not. One column further
    // in, the diamond's sum is 0.875.
    EXPECT_TRUE(Bit(*disc, disc->GetMask(0), 0, 7));
    EXPECT_FALSE(Bit(*diamond, diamond->GetMask(0), 0, 7));
    EXPECT_TRUE(Bit(*diamond, diamond->GetMask(0), 1, 7));
    EXPECT_FALSE(Bit(*disc, disc->GetMask(0), 0, 0));
}

// Box mode 2 takes the rectangle passed in, and the shape is then fitted to that box instead of
// the frame. Edges are inclusive, so 4..9 by 2..5 gives centre (6.5, 3.5) and radii 3 and 2.
TEST(SpriteMask, ShapeKindsFollowTheManualBox) {
    auto s = RuntimeSprite({kBlank16});
    s->SetCollisionMask(true, 2, SpriteRect{4.0f, 2.0f, 9.0f, 5.0f}, 2, 0);
    const uint8_t* m = s->GetMask(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (x < 4 || x > 9 || y < 2 || y > 5) {
                EXPECT_FALSE(Bit(*s, m, x, y)) << x << "," << y;
            }
    EXPECT_TRUE(Bit(*s, m, 6, 3));
    // The row adds (3 - 3.5) / 2 = -0.25, so the squares sum to about 0.76 and the leftmost column
    // of the box is still solid here.
    EXPECT_TRUE(Bit(*s, m, 4, 3));  // rx = 3, (4 - 6.5) / 3 = -0.83
}

// Kind 1 needs no bits because the box alone describes the shape. Masks are built first to show
// that choosing this kind drops those already there.
TEST(SpriteMask, RectangleKindBuildsNoMask) {
    auto s = RuntimeSprite({Rows(8, 8, [](int x, int) { return x < 4; })});
    s->BuildMasks();
    ASSERT_NE(s->GetMask(0), nullptr);
    s->SetCollisionMask(true, 1, SpriteRect{}, 1, 0);
    EXPECT_FALSE(s->runtimeMasksValid);
    EXPECT_EQ(s->GetMask(0), nullptr);
    EXPECT_EQ(s->bboxMode, 1);
    // Mode 1 covers the full width of 8. A box taken from the opaque pixels would have ended at
    // column 3.
    EXPECT_EQ(s->bbox_right, 7.0f);
}

// Passing false as the first argument merges frame 0 into the masks of the later frames. The merge
// does not accumulate: mask 2 holds frames 0 and 2 but nothing of frame 1.
TEST(SpriteMask, SharedMasksAddFrameZeroToEveryLaterFrame) {
    std::vector<FrameRows> frames;
    // Frame i has its one pixel at (i, i), so no two frames overlap and the bit count shows how
    // many frames went into a mask.
    for (int i = 0; i < 3; ++i) frames.push_back(Rows(8, 8, [i](int x, int y) { return x == i && y == i; }));
    auto s = RuntimeSprite(frames);
    s->SetCollisionMask(false, 1, SpriteRect{}, 0, 0);
    ASSERT_EQ(s->runtimeMaskCount, 3);
    // Looks up runtimeMasks through the sprite on each call, so it also reads the new masks after
    // a later SetCollisionMask has rebuilt them.
    auto count = [&](int m) {
        int n = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) n += Bit(*s, s->runtimeMasks[m].bits, x, y);
        return n;
    };
    EXPECT_EQ(count(0), 1);
    EXPECT_TRUE(Bit(*s, s->runtimeMasks[0].bits, 0, 0));
    EXPECT_EQ(count(1), 2);
    EXPECT_TRUE(Bit(*s, s->runtimeMasks[1].bits, 1, 1));
    EXPECT_TRUE(Bit(*s, s->runtimeMasks[1].bits, 0, 0));
    EXPECT_EQ(count(2), 2);
    EXPECT_TRUE(Bit(*s, s->runtimeMasks[2].bits, 2, 2));
    EXPECT_FALSE(Bit(*s, s->runtimeMasks[2].bits, 1, 1));
    // separateMasks is not touched: with it clear, mask 0 serves every frame.
    EXPECT_EQ(s->GetMask(2), s->runtimeMasks[2].bits);
    // The flag is read when a mask is looked up, so changing it takes effect without a rebuild.
    s->separateMasks = 0;
    EXPECT_EQ(s->GetMask(2), s->runtimeMasks[0].bits);
    // Separate masks hold their own frame only.
    s->SetCollisionMask(true, 1, SpriteRect{}, 0, 0);
    EXPECT_EQ(count(2), 1);
}

// Tolerance shapes the automatic box but not the precise mask, which also takes the faint pixels.
TEST(SpriteMask, PreciseMaskIgnoresToleranceAndStopsAtTheWidth) {
    // 10 wide: the second byte of a row holds 2 pixels and 6 bits that stay clear.
    FrameRows rows = Rows(10, 3, [](int, int) { return true; });
    rows[0][0] = '+';
    rows[2][9] = '+';
    auto s = RuntimeSprite({rows});
    // The tolerance is passed in the alpha position of a 32-bit pixel, hence the shift. Alpha 0x40
    // does not exceed a tolerance of 0x40, but the box still spans 0..9 because opaque pixels
    // elsewhere reach both sides.
    s->SetCollisionMask(true, 0, SpriteRect{}, 0, 0x40u << 24);
    // The automatic box takes alpha above the tolerance only.
    EXPECT_EQ(s->bbox_left, 0.0f);
    EXPECT_EQ(s->bbox_right, 9.0f);
    const uint8_t* m = s->GetMask(0);
    EXPECT_TRUE(Bit(*s, m, 0, 0));
    EXPECT_TRUE(Bit(*s, m, 9, 2));
    // A row takes (10 + 7) / 8 = 2 bytes with the leftmost pixel in the high bit, so columns 8 and
    // 9 are 0xC0 in the second byte.
    for (int y = 0; y < 3; ++y) EXPECT_EQ(m[y * 2 + 1], 0xC0) << y;
    // A box from pixels above a tolerance of 0x40 leaves the two faint corners out.
    FrameRows faint = Rows(10, 3, [](int x, int y) { return x == 5 && y == 1; });
    faint[0][0] = '+';
    faint[2][9] = '+';
    auto f = RuntimeSprite({faint});
    f->SetCollisionMask(true, 0, SpriteRect{}, 0, 0x40u << 24);
    EXPECT_EQ(f->bbox_left, 5.0f);
    EXPECT_EQ(f->bbox_top, 1.0f);
    EXPECT_EQ(f->bbox_right, 5.0f);
    EXPECT_EQ(f->bbox_bottom, 1.0f);
    // The mask covers the whole frame, so a bit can be set outside the box, which is just (5, 1)
    // here.
    EXPECT_TRUE(Bit(*f, f->GetMask(0), 0, 0));
    // One step lower, 0x40 passes and the corners (0, 0) and (9, 2) stretch the box to the full
    // frame. The earlier, smaller box does not limit the new one.
    f->SetCollisionMask(true, 0, SpriteRect{}, 0, 0x3Fu << 24);
    EXPECT_EQ(f->bbox_left, 0.0f);
    EXPECT_EQ(f->bbox_bottom, 2.0f);
}

// Mode 0 finds the box from the pixels and also shrinks the texture-page entries to their opaque
// area. Columns 3..6 and rows 2..4 give a size of 4 x 3, placed at offset (3, 2).
TEST(SpriteMask, AutomaticBoxTrimsOwnedEntriesOnce) {
    auto s = RuntimeSprite({Rows(16, 8, [](int x, int y) { return x >= 3 && x <= 6 && y >= 2 && y <= 4; }),
                            Rows(16, 8, [](int, int) { return false; })});
    s->SetCollisionMask(true, 0, SpriteRect{}, 1, 0);
    EXPECT_EQ(s->bbox_left, 3.0f);
    EXPECT_EQ(s->bbox_top, 2.0f);
    EXPECT_EQ(s->bbox_right, 6.0f);
    EXPECT_EQ(s->bbox_bottom, 4.0f);
    // A reference to the live entry, so the checks after the second call see any change made to
    // it.
    const TexturePageEntry& e = *s->frames[0];
    EXPECT_EQ(e.x, 3);
    EXPECT_EQ(e.y, 2);
    EXPECT_EQ(e.w, 4);
    EXPECT_EQ(e.crop_width, 4);
    EXPECT_EQ(e.h, 3);
    EXPECT_EQ(e.crop_height, 3);
    EXPECT_EQ(e.x_offset, 3);
    EXPECT_EQ(e.y_offset, 2);
    // A blank frame gets a 1 x 1 crop at offset 0 and keeps its source width. It also leaves the
    // sprite's box alone, which would otherwise start at 0.
    const TexturePageEntry& blank = *s->frames[1];
    EXPECT_EQ(blank.crop_width, 1);
    EXPECT_EQ(blank.crop_height, 1);
    EXPECT_EQ(blank.x_offset, 0);
    EXPECT_EQ(blank.w, 16);
    // A second call finds the same pixels: the entry stays where it is
    // instead of moving by the trim again.
    s->SetCollisionMask(true, 0, SpriteRect{}, 0, 0);
    EXPECT_EQ(e.x, 3);
    EXPECT_EQ(e.y, 2);
    EXPECT_EQ(e.w, 4);
}

TEST(SpriteMask, NoPassingPixelGivesAnEmptyBox) {
    auto s = RuntimeSprite({Rows(8, 8, [](int, int) { return false; })});
    // A stale value, to show that the box is reset rather than left as it was when no pixel
    // passes.
    s->bbox_right = 5.0f;
    s->SetCollisionMask(true, 0, SpriteRect{}, 0, 0);
    EXPECT_EQ(s->bbox_left, 0.0f);
    EXPECT_EQ(s->bbox_right, 0.0f);
    EXPECT_EQ(s->bbox_bottom, 0.0f);
}

// Edges are limited to 0..15 one at a time: -5 becomes 0, 100 and 200 become 15, and 3 is kept.
TEST(SpriteMask, ManualBoxIsClampedValueByValue) {
    auto s = RuntimeSprite({kBlank16});
    s->SetCollisionMask(true, 2, SpriteRect{-5.0f, 3.0f, 100.0f, 200.0f}, 1, 0);
    EXPECT_EQ(s->bboxMode, 2);
    EXPECT_EQ(s->bbox_left, 0.0f);
    EXPECT_EQ(s->bbox_top, 3.0f);
    EXPECT_EQ(s->bbox_right, 15.0f);
    EXPECT_EQ(s->bbox_bottom, 15.0f);
    // Manual mode takes SetBoundingBox as given; other modes ignore it.
    s->SetBoundingBox(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(s->bbox_right, 3.0f);
    // Changing the mode recomputes the box at once, with no separate call to CalcBoundingBox.
    s->SetBoundingBoxMode(1);
    EXPECT_EQ(s->bbox_right, 15.0f);
    s->SetBoundingBox(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(s->bbox_right, 15.0f);
}

// Masks and box that came with the game data win over run-time requests. The call below would
// otherwise change all three: the mode to 1, the box to 0..7 and the mask to an ellipse.
TEST(SpriteMask, DataFileSpriteKeepsItsMasksAndBox) {
    twdata::Writer w;
    twdata::TextureSet t;
    t.pages.resize(1);
    // Textures have to be written before sprites, because AddSprites needs the mark returned here
    // to refer to them.
    const twdata::Mark first = twdata::AddTextures(w, t);
    twdata::Sprite sp;
    sp.width = 8;
    sp.height = 1;
    sp.bboxLeft = 2;
    sp.bboxRight = 5;
    sp.bboxBottom = 0;
    sp.frames = {0};
    // 0x3C is 00111100, which is columns 2..5 with the high bit leftmost, the same span as the
    // box.
    sp.masks = {{0x3C}};
    twdata::SpriteSet set;
    set.sprites = {sp};
    twdata::AddSprites(w, set, first);
    const std::vector<uint8_t> bytes = BuildGameFile(w);
    uint32_t record = 0;
    // The word four bytes into the chunk gives the position of the first sprite record, which
    // LoadFromChunk expects. Copying it avoids an unaligned read.
    std::memcpy(&record, &bytes[w.ChunkOffset("SPRT") + 4], 4);
    CSprite s;
    ASSERT_TRUE(s.LoadFromChunk(bytes.data(), bytes.size(), record, true));
    s.SetCollisionMask(true, 1, SpriteRect{}, 2, 0);
    EXPECT_EQ(s.bboxMode, 0);
    EXPECT_EQ(s.bbox_left, 2.0f);
    EXPECT_EQ(s.bbox_right, 5.0f);
    EXPECT_FALSE(s.runtimeMasksValid);
    ASSERT_NE(s.GetMask(0), nullptr);
    EXPECT_EQ(s.GetMask(0)[0], 0x3C);
    // Masks are never built for its frames either.
    s.BuildMasks();
    EXPECT_FALSE(s.runtimeMasksValid);
}

// BuildMasks makes precise per-frame masks when both flags are set. With either one clear it
// discards the masks it built before, so GetMask returns null.
TEST(SpriteMask, DefaultMasksNeedUseMaskAndTransparency) {
    const FrameRows half = Rows(8, 2, [](int x, int) { return x < 4; });
    auto s = RuntimeSprite({half, Rows(8, 2, [](int x, int) { return x >= 4; })});
    s->BuildMasks();
    ASSERT_TRUE(s->runtimeMasksValid);
    EXPECT_TRUE(Bit(*s, s->GetMask(0), 3, 1));
    EXPECT_FALSE(Bit(*s, s->GetMask(0), 4, 1));
    EXPECT_TRUE(Bit(*s, s->GetMask(1), 4, 1));
    EXPECT_TRUE(s->MaskBitSet(4, 1, s->GetMask(1)));
    EXPECT_FALSE(s->MaskBitSet(3, 1, s->GetMask(1)));
    // A null mask counts as solid everywhere, which is how a sprite without masks collides by its
    // box.
    EXPECT_TRUE(s->MaskBitSet(3, 1, nullptr));
    s->transparent = 0;
    s->BuildMasks();
    EXPECT_EQ(s->GetMask(0), nullptr);
    // Restored so that use_mask is the one flag clear in the next build.
    s->transparent = 1;
    s->use_mask = 0;
    s->BuildMasks();
    EXPECT_EQ(s->GetMask(0), nullptr);
}

// Frame 0 covers columns 2..3 of row 1 and frame 1 covers column 7 of rows 4..6, so the union is
// 2..7 by 1..6. The blank third frame adds nothing; counted as (0, 0) it would pull left and top
// to 0.
TEST(SpriteMask, RunTimeBoxIsTheUnionOfOpaqueBounds) {
    auto s = RuntimeSprite({Rows(12, 10, [](int x, int y) { return x >= 2 && x <= 3 && y == 1; }),
                            Rows(12, 10, [](int x, int y) { return x == 7 && y >= 4 && y <= 6; }),
                            Rows(12, 10, [](int, int) { return false; })},
                           6, 5);
    s->CalcBoundingBox();
    EXPECT_EQ(s->bbox_left, 2.0f);
    EXPECT_EQ(s->bbox_top, 1.0f);
    EXPECT_EQ(s->bbox_right, 7.0f);
    EXPECT_EQ(s->bbox_bottom, 6.0f);
    EXPECT_EQ(s->cullRadius, 8);  // origin (6, 5) in 12 x 10: sqrt(36 + 25) = 7.8
    // Opaque sprites and full-image mode take the whole frame; manual mode keeps its box.
    s->transparent = 0;
    s->CalcBoundingBox();
    EXPECT_EQ(s->bbox_right, 11.0f);
    EXPECT_EQ(s->bbox_bottom, 9.0f);
    s->transparent = 1;
    s->SetBoundingBoxMode(2);
    s->SetBoundingBox(1.0f, 1.0f, 2.0f, 2.0f);
    s->CalcBoundingBox();
    EXPECT_EQ(s->bbox_right, 2.0f);
    // Going back to the automatic mode replaces the manual box with the union of the pixels again.
    s->SetBoundingBoxMode(0);
    EXPECT_EQ(s->bbox_right, 7.0f);
    // A mode outside the known range ends up as 0, the automatic one.
    s->SetBoundingBoxMode(5);
    EXPECT_EQ(s->bboxMode, 0);
}

class InstanceBox : public ::testing::Test {
protected:
    // The option bits are global to the process, so the bit is cleared here even when a test stops
    // early, and later tests start without it.
    void TearDown() override { g_GameOptions.bits &= ~(1u << OPTION_INTEGER_BBOX); }
};

// Each edge is (edge - origin) x scale, with 1 added to right and bottom first because the stored
// box is inclusive. A negative scale swaps the two edges, and the integer option then takes 1 off
// right and bottom. For scale -0.5 and origin 4, the edges 0 and 10 give 2 and -3, ordered to
// -3..2, and the option makes it -3..1.
TEST_F(InstanceBox, ScalesMirrorsAndIntegerOption) {
    struct Case {
        float xscale, yscale;
        int xoffset, yoffset;
        bool integer;
        SpriteRect want;
    };
    // Box 0..9 x 0..4 of a 10 x 5 frame.
    const Case cases[] = {
        {1.0f, 1.0f, 0, 0, false, {0.0f, 0.0f, 10.0f, 5.0f}},
        {-2.0f, 1.0f, 0, 0, false, {-20.0f, 0.0f, 0.0f, 5.0f}},
        {-2.0f, 1.0f, 0, 0, true, {-20.0f, 0.0f, -1.0f, 4.0f}},
        {1.0f, 1.0f, 0, 0, true, {0.0f, 0.0f, 9.0f, 4.0f}},
        {2.0f, 3.0f, 5, 2, false, {-10.0f, -6.0f, 10.0f, 9.0f}},
        {1.0f, -1.0f, 5, 2, false, {-5.0f, -3.0f, 5.0f, 2.0f}},
        {-0.5f, -1.0f, 4, 0, true, {-3.0f, -5.0f, 1.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        CSprite s;
        s.width = 10;
        s.height = 5;
        s.bbox_right = 9.0f;
        s.bbox_bottom = 4.0f;
        s.xoffset = c.xoffset;
        s.yoffset = c.yoffset;
        // Both branches write the bit, so no case inherits the setting of the one before.
        if (c.integer)
            g_GameOptions.bits |= 1u << OPTION_INTEGER_BBOX;
        else
            g_GameOptions.bits &= ~(1u << OPTION_INTEGER_BBOX);
        EXPECT_EQ(Sprite_IntegerBoundingBoxes(), c.integer);
        const SpriteRect r = s.ComputeBoundingBox(c.xscale, c.yscale);
        const std::string what = std::to_string(c.xscale) + "," + std::to_string(c.yscale) + " origin " +
                                 std::to_string(c.xoffset) + " integer " + std::to_string(c.integer);
        EXPECT_EQ(r.left, c.want.left) << what;
        EXPECT_EQ(r.top, c.want.top) << what;
        EXPECT_EQ(r.right, c.want.right) << what;
        EXPECT_EQ(r.bottom, c.want.bottom) << what;
    }
}

// Horizontal edges pass through the slice layout before the origin is subtracted. The right edge
// is mapped as bbox_right + 1, so 24 is looked up as 25.
TEST_F(InstanceBox, NineSliceMapsTheBoxIntoTheStretchedFrame) {
    // A 30-wide frame with 10-pixel side slices at xscale 2: the sides keep
    // their size, the centre stretches from 10 to 40 pixels.
    CSprite s;
    s.width = 30;
    s.height = 10;
    // The sprite works from this same object, not a copy: clearing n->enabled at the end of the
    // test changes the computed box.
    auto* n = new CNineSliceData;
    n->left = n->right = 10;
    n->enabled = true;
    s.SetNineSlice(n);
    struct Case {
        float left, right;
        float wantLeft, wantRight;
    };
    const Case cases[] = {
        {5.0f, 24.0f, 5.0f, 55.0f},   // left slice stays; 25 lies in the right slice: 25 - 20 + 40 + 10
        {15.0f, 19.0f, 30.0f, 50.0f}, // the centre: (v - 10) / 10 x 40 + 10
        {12.0f, 29.0f, 18.0f, 60.0f}, // 30 - 20 + 50 = 60, limited to 60
    };
    for (const Case& c : cases) {
        s.bbox_left = c.left;
        s.bbox_right = c.right;
        s.bbox_top = 0.0f;
        s.bbox_bottom = 9.0f;
        const SpriteRect r = s.ComputeBoundingBox(2.0f, 1.0f);
        EXPECT_EQ(r.left, c.wantLeft) << c.left;
        EXPECT_EQ(r.right, c.wantRight) << c.right;
        // The vertical scale is 1 and no top or bottom slice is set, so the edge is simply 9 + 1.
        EXPECT_EQ(r.bottom, 10.0f);
    }
    // The origin is taken off after the mapping, at the instance's scale.
    s.xoffset = 15;
    s.bbox_left = 5.0f;
    s.bbox_right = 24.0f;
    SpriteRect r = s.ComputeBoundingBox(2.0f, 1.0f);
    // The origin of 15 counts as 30 at scale 2, while the slice keeps the left edge at 5.
    EXPECT_EQ(r.left, 5.0f - 30.0f);
    EXPECT_EQ(r.right, 55.0f - 30.0f);
    // Mirrored: negated and ordered.
    r = s.ComputeBoundingBox(-2.0f, 1.0f);
    // Negating -25 and 25 gives a left of 25 and a right of -25, so without the ordering the box
    // would be inside out.
    EXPECT_EQ(r.left, -25.0f);
    EXPECT_EQ(r.right, 25.0f);
    // A box at (0, 0) whose right edge + 1 is the width - 1 is scaled as a whole.
    s.xoffset = 0;
    s.bbox_left = 0.0f;
    s.bbox_right = 28.0f;
    // Meets the same condition vertically: 8 + 1 = 9 is the height - 1, and bbox_top is still 0
    // from the loop above.
    s.bbox_bottom = 8.0f;
    r = s.ComputeBoundingBox(2.0f, 1.0f);
    EXPECT_EQ(r.right, 58.0f);  // mapped it would be 29 - 20 + 40 + 10 = 59
    EXPECT_EQ(r.bottom, 9.0f);
    // Disabled nine-slice data plays no part.
    n->enabled = false;
    // Moves the right edge away from the whole-box case, so the result depends on the flag: plain
    // scaling gives 25 x 2 = 50, where the slices would give 55.
    s.bbox_right = 24.0f;
    r = s.ComputeBoundingBox(2.0f, 1.0f);
    EXPECT_EQ(r.right, 50.0f);
}

}  // namespace

}  // namespace SpriteMask_test
