// Sprite drawing on the offscreen device: exact pixels of a trimmed frame,
// a flipped and rotated frame, frame wrapping, the frustum cull, stretched
// draws, the nine-slice refusals, the failure messages and tinting of tiled
// run-time frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/textures/TextureTable.h"
#include "script/Error.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"
#include "world/Instance.h"

namespace SpriteDraw_test {

using namespace gpu_test;

namespace {

// Loaded as the world matrix once the cull test has finished with its scaled and moved ones.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The page has to contain each rectangle cut from it: the trimmed frame ends at x 5 + 6 = 11 and y
// 7 + 4 = 11, and the last of the four wrap frames ends at x 29 + 2 = 31.
constexpr int kPageW = 32, kPageH = 16;

// A 64 x 48 target with a pixel projection (x right, y down, one unit one
// pixel), point sampling, no blending, and a texture page in the texture table.
class SpriteDrawTest : public GpuTest {
protected:
    static constexpr int W = 64, H = 48;
    // Red is in the lowest byte, so ClearPixel() has to be changed together with this value.
    static constexpr uint32_t kClear = 0xFF302010;  // r 0x10, g 0x20, b 0x30

    // The base fixture may fail fatally, which only returns from its own SetUp, so the flag is
    // checked before the device is used. The console is redirected last, so the log starts after
    // the target and textures have been made.
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        target = OpenPixelTarget(W, H, kClear);
        ASSERT_NE(target, nullptr);

        page = PatternTexture(kPageW, kPageH, DistinctPixel);
        ASSERT_GE(page, 0);
        whiteTexture = PatternTexture(4, 4, WhitePixel);
        ASSERT_GE(whiteTexture, 0);

        saved = DebugConsole;
        DebugConsole = &log;
    }
    // Queued vertices are flushed while the sprites, textures and target they were built for still
    // exist; only then is anything released. The sprites' borrowed pointers are cleared before the
    // delete, because the memory behind them is owned by the test or fixture, and locals of the
    // test body are already gone by now.
    void TearDown() override {
        DebugConsole = saved;
        VertexBuilder_Flush();
        for (CSprite* s : sprites) {
            // The frames belong to the test.
            s->frames = nullptr;
            s->textureIds = nullptr;
            s->textureIdCount = 0;
            // A test may have set this to the address of a plain int on its stack.
            s->sequence = nullptr;
            delete s;
        }
        Texture_Shutdown();
        if (target) FreeTarget(target);
        DrawState_Reset();
        GR_ResetTransforms();
    }

    // A sprite of the given frame entries (held by the test).
    CSprite* MakeSprite(std::vector<TexturePageEntry>& entries, std::vector<TexturePageEntry*>& pointers, int width,
                        int height, int xoffset, int yoffset) {
        // The sprite keeps pointers.data(), and that array holds addresses of elements of entries.
        // Neither vector may grow or be destroyed while the sprite is still drawn. Changing an
        // entry in place is fine, and the sprite sees the change.
        pointers.clear();
        for (TexturePageEntry& e : entries) pointers.push_back(&e);
        auto* s = new CSprite;
        // Registered at once so that TearDown deletes the sprite even if the test stops early on a
        // failed assertion.
        sprites.push_back(s);
        s->frames = pointers.data();
        s->num_subimages = int(entries.size());
        s->width = width;
        s->height = height;
        s->xoffset = xoffset;
        s->yoffset = yoffset;
        // Wider than the small frames used here, so a draw inside the target is not culled. The
        // positions in the cull test are worked out from this value.
        s->cullRadius = 10;
        s->name = "spr_test";
        return s;
    }

    // Draws wait in the vertex builder until a flush, so reading without one would miss the latest
    // ones. The result is row by row: pixel (x, y) is at index y * W + x.
    std::vector<Rgba> Target() {
        VertexBuilder_Flush();
        return ReadTexture(target, 0, 0, W, H);
    }
    // A failed read gives alpha 0, which differs from the opaque clear pixel, so it cannot pass
    // for an untouched spot.
    Rgba At(int x, int y) {
        VertexBuilder_Flush();
        std::vector<Rgba> p = ReadTexture(target, x, y, 1, 1);
        return p.empty() ? Rgba{0, 0, 0, 0} : p[0];
    }
    // The first flush sends out older draws so that they land before the clear and not on top of
    // it; the second makes sure the clear itself is not left pending.
    void Clear() {
        VertexBuilder_Flush();
        GR_Clear(kClear, 1.0f, GR_CLEAR_COLOUR);
        VertexBuilder_Flush();
    }
    static Rgba ClearPixel() { return Rgba{0x10, 0x20, 0x30, 0xFF}; }
    // A running total, so tests compare it before and after a draw. It shows whether a draw got as
    // far as asking for vertices, even when the quad lies off the target and no pixel could tell.
    uint64_t Reservations() { return VertexBuilder_GetStats().reservations; }

    GRTexture* target = nullptr;
    int page = -1;
    int whiteTexture = -1;
    std::vector<CSprite*> sprites;
    CaptureConsole log;
    // The console that was active before SetUp, put back by TearDown so that nothing keeps writing
    // to the log of a finished test.
    tagIConsole* saved = nullptr;
};

// The trimmed frame: 8 x 6 with its 6 x 4 cropped area at (1, 1), taken from
// the page at (5, 7); origin (2, 3).
struct TrimmedFrame {
    // The crop leaves a border of one pixel on each side: 1 + 6 + 1 = 8 and 1 + 4 + 1 = 6. Width
    // and height, the two origin values and the two page coordinates differ, so swapping the axes
    // moves pixels and fails the test.
    static constexpr int kW = 8, kH = 6, kOx = 2, kOy = 3;
    static constexpr int kCropX = 1, kCropY = 1, kCropW = 6, kCropH = 4, kPageX = 5, kPageY = 7;
};

// Five draw forms have to give the same picture. With the origin (2, 3) at (20, 15) the frame's
// corner is at (18, 12) and its cropped area covers x 19 to 24 and y 13 to 16, so page pixel (5,
// 7) shows up at (19, 13). The border that was trimmed off must stay in the clear colour.
TEST_F(SpriteDrawTest, AnIntegerPositionAtScaleOneGivesTheSourcePixelsExactly) {
    using F = TrimmedFrame;
    std::vector<TexturePageEntry> entries = {
        PageEntry(F::kPageX, F::kPageY, F::kCropW, F::kCropH, F::kCropX, F::kCropY, F::kCropW, F::kCropH, F::kW, F::kH, page)};
    std::vector<TexturePageEntry*> pointers;
    CSprite* s = MakeSprite(entries, pointers, F::kW, F::kH, F::kOx, F::kOy);
    // Only the position is set. For the instance forms to match the others, the remaining defaults
    // have to amount to frame 0, scale 1, no rotation, a white tint and full alpha.
    CInstance inst;
    inst.x = 20.0f;
    inst.y = 15.0f;

    struct Case {
        const char* what;
        void (*draw)(CSprite*, CInstance*);
    };
    const Case cases[] = {
        {"Draw", [](CSprite* sp, CInstance*) { sp->Draw(0.0f, 20.0f, 15.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f); }},
        {"DrawSimple", [](CSprite* sp, CInstance*) { sp->DrawSimple(0.0f, 20.0f, 15.0f); }},
        {"DrawInstance", [](CSprite* sp, CInstance* i) { sp->DrawInstance(i); }},
        {"DrawInstanceSimple", [](CSprite* sp, CInstance* i) { sp->DrawInstanceSimple(i); }},
        // The stretched form puts the frame's top-left corner (not its origin) at (x, y).
        {"DrawStretched", [](CSprite* sp, CInstance*) { sp->DrawStretched(0, 18.0f, 12.0f, 8.0f, 6.0f, 0xFFFFFFu, 1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the correct pixels of the previous form would hide a form that draws
        // nothing.
        Clear();
        c.draw(s, &inst);
        const std::vector<Rgba> got = Target();
        ASSERT_EQ(got.size(), size_t(W * H));
        // The frame's top-left corner lands at (20 - 2, 15 - 3); its cropped
        // area 1 pixel further in.
        const int left = 20 - F::kOx + F::kCropX, top = 15 - F::kOy + F::kCropY;
        int mismatches = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const bool inside = x >= left && x < left + F::kCropW && y >= top && y < top + F::kCropH;
                const Rgba want = inside ? DistinctPixel(F::kPageX + x - left, F::kPageY + y - top) : ClearPixel();
                // The counter goes up only on a mismatch, because && stops at the first false
                // operand. The first five are printed, while the total is still checked below.
                if (got[y * W + x] != want && ++mismatches <= 5) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got[y * W + x] << " want " << want;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    // Errors while drawing are written to the console, so an empty log means that none of the five
    // forms reported one.
    EXPECT_EQ(log.text, "");
}

// xscale -1, yscale -1 and 90 degrees: a frame pixel (u, v) measured from the
// origin (u' = u - ox, v' = v - oy) lands at (x - v' - 1, y + u'): the flips
// turn the frame by 180 degrees, then 90 degrees counter-clockwise on screen.
TEST_F(SpriteDrawTest, AFlippedRotatedFrameLandsOnTheComputedPixels) {
    using F = TrimmedFrame;
    std::vector<TexturePageEntry> entries = {
        PageEntry(F::kPageX, F::kPageY, F::kCropW, F::kCropH, F::kCropX, F::kCropY, F::kCropW, F::kCropH, F::kW, F::kH, page)};
    std::vector<TexturePageEntry*> pointers;
    CSprite* s = MakeSprite(entries, pointers, F::kW, F::kH, F::kOx, F::kOy);
    const int x = 30, y = 20;
    s->Draw(0.0f, float(x), float(y), -1.0f, -1.0f, 90.0f, 0xFFFFFFu, 1.0f);
    const std::vector<Rgba> got = Target();
    ASSERT_EQ(got.size(), size_t(W * H));

    std::vector<Rgba> want(size_t(W * H), ClearPixel());
    for (int j = 0; j < F::kCropH; ++j) {
        for (int i = 0; i < F::kCropW; ++i) {
            // For i = j = 0 this gives u = 1 - 2 = -1 and v = 1 - 3 = -2, so page pixel (5, 7)
            // belongs at x = 30 + 2 - 1 = 31, y = 20 - 1 = 19. The extra -1 in x is there because
            // a pixel spans v to v + 1, and mirroring makes its far edge the left one.
            const int u = F::kCropX + i - F::kOx, v = F::kCropY + j - F::kOy;
            want[size_t((y + u) * W + (x - v - 1))] = DistinctPixel(F::kPageX + i, F::kPageY + j);
        }
    }
    int mismatches = 0;
    for (int p = 0; p < W * H; ++p) {
        if (got[p] != want[p] && ++mismatches <= 5) {
            ADD_FAILURE() << "pixel " << p % W << ", " << p / W << ": " << got[p] << " want " << want[p];
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The drawn area is 4 wide and 6 high now.
    int drawn = 0;
    // Each comparison adds 0 or 1, so the sum is the number of pixels that differ from the clear
    // colour; 24 are expected.
    for (const Rgba& p : got) drawn += p != ClearPixel();
    EXPECT_EQ(drawn, F::kCropW * F::kCropH);
}

// Four 2 x 2 frames, each from its own place on the page.
class FrameWrapTest : public SpriteDrawTest {
protected:
    // A fatal failure in the parent's SetUp does not stop this one, hence the second check. The
    // entries are complete before MakeSprite takes their addresses, since a later push_back could
    // move them.
    void SetUp() override {
        SpriteDrawTest::SetUp();
        if (HasFatalFailure()) return;
        // The frames start at x 20, 23, 26 and 29, leaving a one pixel gap between neighbours.
        // Their top-left pixels differ, which is how DrawnFrame tells them apart.
        for (int k = 0; k < 4; ++k) entries.push_back(PageEntry(20 + 3 * k, 2, 2, 2, 0, 0, 2, 2, 2, 2, page));
        sprite = MakeSprite(entries, pointers, 2, 2, 0, 0);
    }
    // The frame drawn at (10, 10), -1 when nothing was drawn.
    int DrawnFrame() {
        const Rgba p = At(10, 10);
        // Clears the target after reading, so each call reports only what was drawn since the last
        // one.
        Clear();
        if (p == ClearPixel()) return -1;
        for (int k = 0; k < 4; ++k)
            if (p == DistinctPixel(20 + 3 * k, 2)) return k;
        ADD_FAILURE() << "unknown pixel " << p;
        // Matches neither a frame number nor the -1 for nothing drawn, so the caller's comparison
        // fails as well.
        return -2;
    }
    std::vector<TexturePageEntry> entries;
    std::vector<TexturePageEntry*> pointers;
    CSprite* sprite = nullptr;
};

// Draw rounds the index down while DrawSimple and DrawInstance cut off the fraction: -0.5 becomes
// -1 and wraps to 3 in the first, but becomes 0 in the second. Likewise -1.5 through DrawInstance
// must give 3, where rounding down would give -2 and frame 2. With a sequence set, a negative
// index draws nothing, except in the two instance forms, which go on wrapping.
TEST_F(FrameWrapTest, FramesWrapByFloorOrTruncationAndSequencesRefuseNegativeFrames) {
    // Only its address is used: the sprite needs a non-null sequence pointer, and no real sequence
    // data is behind it.
    int sequenceMarker = 0;
    CInstance inst;
    inst.x = 10.0f;
    inst.y = 10.0f;
    struct Case {
        const char* what;
        bool sequence;
        float index;
        int op;  // 0 Draw, 1 DrawSimple, 2 DrawStretched, 3 DrawInstance, 4 DrawInstanceSimple, 5 DrawPart
        int frame;
    };
    const Case cases[] = {
        {"-1 of 4 is 3", false, -1.0f, 0, 3},
        {"5.7 is 1", false, 5.7f, 0, 1},
        {"-0.5 floors to -1, frame 3", false, -0.5f, 0, 3},
        {"-0.5 truncates to 0", false, -0.5f, 1, 0},
        {"-5 simple is 3", false, -5.0f, 1, 3},
        {"4 is 0", false, 4.0f, 0, 0},
        {"stretched -1 is 3", false, -1.0f, 2, 3},
        {"part -2 is 2", false, -2.0f, 5, 2},
        {"instance -1.5 truncates to -1, frame 3", false, -1.5f, 3, 3},
        {"sequence: Draw of -1 draws nothing", true, -1.0f, 0, -1},
        {"sequence: Draw of -0.5 draws nothing", true, -0.5f, 0, -1},
        {"sequence: DrawSimple of -1 draws nothing", true, -1.0f, 1, -1},
        {"sequence: DrawStretched of -1 draws nothing", true, -1.0f, 2, -1},
        {"sequence: DrawPart of -1 draws nothing", true, -1.0f, 5, -1},
        {"sequence: 6 still wraps to 2", true, 6.0f, 0, 2},
        {"sequence: the instance form wraps -1 to 3", true, -1.0f, 3, 3},
        {"sequence: the simple instance form wraps -1 to 3", true, -1.0f, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sprite->sequence = c.sequence ? &sequenceMarker : nullptr;
        inst.image_index = c.index;
        switch (c.op) {
            case 0: sprite->Draw(c.index, 10.0f, 10.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f); break;
            case 1: sprite->DrawSimple(c.index, 10.0f, 10.0f); break;
            // The cast already truncates here, so the table gives this form and DrawPart whole
            // numbers only.
            case 2: sprite->DrawStretched(int(c.index), 10.0f, 10.0f, 2.0f, 2.0f, 0xFFFFFFu, 1.0f); break;
            case 3: sprite->DrawInstance(&inst); break;
            case 4: sprite->DrawInstanceSimple(&inst); break;
            case 5: sprite->DrawPart(int(c.index), 0, 0, 2, 2, 10.0f, 10.0f, 1.0f, 1.0f, 0xFFFFFFu, 1.0f); break;
        }
        EXPECT_EQ(DrawnFrame(), c.frame);
    }
    // The marker is about to go out of scope, while the sprite lives on until TearDown.
    sprite->sequence = nullptr;
}

TEST_F(FrameWrapTest, StretchedDrawsNeedAPositiveSizeOnBothSides) {
    struct Case {
        float w, h;
        int spriteW;
        bool drawn;
    };
    // Zero or negative sizes and a sprite of width 0 must be refused before any vertices are
    // reserved. Half a pixel is still a positive size and has to pass.
    for (Case c : {Case{0.0f, 2.0f, 2, false}, Case{2.0f, 0.0f, 2, false}, Case{-2.0f, 2.0f, 2, false},
                   Case{2.0f, 2.0f, 0, false}, Case{2.0f, 2.0f, 2, true}, Case{0.5f, 0.5f, 2, true}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", sprite width " << c.spriteW);
        sprite->width = c.spriteW;
        const uint64_t before = Reservations();
        sprite->DrawStretched(1, 10.0f, 10.0f, c.w, c.h, 0xFFFFFFu, 1.0f);
        // Reservations are counted instead of pixels because a quad of 0.5 x 0.5 may cover no
        // pixel centre and leave the target unchanged.
        EXPECT_EQ(Reservations() - before, c.drawn ? 1u : 0u);
        VertexBuilder_Flush();
    }
    // A stretched frame scales to the asked size: 2 x 2 to 6 x 4.
    sprite->width = 2;
    Clear();
    sprite->DrawStretched(1, 10.0f, 10.0f, 6.0f, 4.0f, 0xFFFFFFu, 1.0f);
    // The frame is scaled by 3 and 2 and covers x 10 to 15 and y 10 to 13. Its last pixel comes
    // from the second column and row of frame 1, which starts at (23, 2), hence (24, 3). The next
    // two checks look just past the right and bottom edges.
    EXPECT_EQ(At(15, 13), DistinctPixel(24, 3));
    EXPECT_EQ(At(16, 13), ClearPixel());
    EXPECT_EQ(At(15, 14), ClearPixel());
}

// The sphere test: a draw whose circle lies wholly outside a frustum plane is
// dropped, unless culling is suspended; the world matrix moves the point and
// its largest axis scale grows the radius.
TEST_F(FrameWrapTest, DrawsOutsideTheViewAreCulledUnlessCullingIsSuspended) {
    sprite->cullRadius = 10;
    struct Case {
        const char* what;
        float x, y, scale;
        float worldScale, worldMoveX;
        bool suspended;
        bool drawn;
    };
    // With radius 10, x = -11 reaches only to -1 and is dropped, while -9 reaches 1 and is drawn.
    // Scale -3 gives radius 30, so -25 reaches 5; the sign must not matter. World scale 3 also
    // moves the point, -5 to -15, but the radius of 30 still reaches 15.
    const Case cases[] = {
        {"far outside", 1000.0f, 1000.0f, 1.0f, 1.0f, 0.0f, false, false},
        {"far outside, culling suspended", 1000.0f, 1000.0f, 1.0f, 1.0f, 0.0f, true, true},
        {"left of the view by more than the radius", -11.0f, 20.0f, 1.0f, 1.0f, 0.0f, false, false},
        {"left of the view by less than the radius", -9.0f, 20.0f, 1.0f, 1.0f, 0.0f, false, true},
        {"below the view by more than the radius", 20.0f, float(H) + 11.0f, 1.0f, 1.0f, 0.0f, false, false},
        {"the sprite's scale grows the radius", -25.0f, 20.0f, -3.0f, 1.0f, 0.0f, false, true},
        {"the world matrix moves the point in", -50.0f, 20.0f, 1.0f, 1.0f, 100.0f, false, true},
        {"the world scale grows the radius", -5.0f, 20.0f, 1.0f, 3.0f, 0.0f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The translation is in elements 12 to 14, so worldMoveX shifts the point after worldScale
        // is applied: -50 + 100 = 50 lies inside the 64 wide view.
        float world[16] = {c.worldScale, 0, 0, 0, 0, c.worldScale, 0, 0, 0, 0, c.worldScale, 0, c.worldMoveX, 0, 0, 1};
        GR_SetMatrices(world, nullptr, nullptr);
        DrawRoom_CullSuspended = c.suspended ? 1 : 0;
        const uint64_t before = Reservations();
        sprite->Draw(0.0f, c.x, c.y, c.scale, c.scale, 0.0f, 0xFFFFFFu, 1.0f);
        EXPECT_EQ(Reservations() - before, c.drawn ? 1u : 0u);
        // Suspension affects the draw and not the sphere test itself, so the sphere still counts
        // as invisible there. This expectation holds only while a suspended case in the table lies
        // out of view.
        EXPECT_EQ(Frustum_SphereVisible(c.x, c.y, 0.0f, 10.0f * std::fabs(c.scale)), c.drawn && !c.suspended);
        // Sends the quad out before the next case replaces the world matrix.
        VertexBuilder_Flush();
    }
    // This is a global, so leaving it set would switch culling off for the draws that follow.
    DrawRoom_CullSuspended = 0;
    GR_SetMatrices(kIdentity, nullptr, nullptr);

    // The simple forms use the radius unscaled; the general form a sphere
    // around the drawn part's centre.
    uint64_t before = Reservations();
    sprite->DrawSimple(0.0f, -11.0f, 20.0f);
    EXPECT_EQ(Reservations() - before, 0u);
    // A 2 x 2 part at scale 16 drawn at x = -30: its centre is at x = -14 and
    // its radius 16 x 2 x sqrt(2) / 2 = 22.6, so it reaches into the view.
    before = Reservations();
    sprite->DrawGeneral(0, 0, 0, 2, 2, -30.0f, 20.0f, 16.0f, 16.0f, 0.0f, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu,
                        0xFFFFFFu, 1.0f);
    EXPECT_EQ(Reservations() - before, 1u);
    before = Reservations();
    // Now the centre is at -50 + 16 = -34, and a radius of 22.6 reaches only to about -11.4, so
    // the draw is dropped.
    sprite->DrawGeneral(0, 0, 0, 2, 2, -50.0f, 20.0f, 16.0f, 16.0f, 0.0f, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu,
                        0xFFFFFFu, 1.0f);
    EXPECT_EQ(Reservations() - before, 0u);
    // Parts are never culled.
    before = Reservations();
    sprite->DrawPart(0, 0, 0, 2, 2, 1000.0f, 1000.0f, 1.0f, 1.0f, 0xFFFFFFu, 1.0f);
    EXPECT_EQ(Reservations() - before, 1u);
    VertexBuilder_Flush();
}

// Each refused draw must raise exactly one script error with the same text and reserve no
// vertices. The refusal depends on the enabled flag and not on the mere presence of nine-slice
// data, which the last step shows by switching the flag off.
TEST_F(FrameWrapTest, NineSliceSpritesRefuseThePartGeneralPosAndTiledDraws) {
    sprite->nineSlice = new CNineSliceData;
    sprite->nineSlice->enabled = true;
    const char* kRefusal = "This function can't be used to draw sprites that have nine-slice drawing enabled";
    struct Case {
        const char* what;
        void (*draw)(CSprite*);
    };
    const Case cases[] = {
        {"DrawPart", [](CSprite* s) { s->DrawPart(0, 0, 0, 2, 2, 10, 10, 1, 1, 0xFFFFFFu, 1); }},
        {"DrawGeneral", [](CSprite* s) { s->DrawGeneral(0, 0, 0, 2, 2, 10, 10, 1, 1, 0, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu, 1); }},
        {"DrawPos", [](CSprite* s) { s->DrawPos(0, 10, 10, 12, 10, 12, 12, 10, 12, 1); }},
        {"DrawTiled", [](CSprite* s) { s->DrawTiled(0, 10, 10, 1, 1, true, true, 0, 0, W, H, 0xFFFFFFu, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int raised = Error_RaisedCount();
        const uint64_t before = Reservations();
        // Suppression covers just the one draw. The error is still counted and its text kept,
        // which the checks below rely on; clearing the happened flag keeps an expected error from
        // carrying over into later draws.
        Error_SetSuppressed(true);
        c.draw(sprite);
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        EXPECT_EQ(Error_RaisedCount(), raised + 1);
        EXPECT_STREQ(Error_LastRaised(), kRefusal);
        EXPECT_EQ(Reservations(), before);
    }
    // The nine-slice forms of the other draws raise nothing.
    const int raised = Error_RaisedCount();
    sprite->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFFu, 1);
    sprite->DrawSimple(0, 10, 10);
    sprite->DrawStretched(0, 10, 10, 4, 4, 0xFFFFFFu, 1);
    EXPECT_EQ(Error_RaisedCount(), raised);
    // Switched off, the part draws again.
    sprite->nineSlice->enabled = false;
    sprite->DrawPart(0, 0, 0, 2, 2, 10, 10, 1, 1, 0xFFFFFFu, 1);
    EXPECT_EQ(DrawnFrame(), 0);
}

// A frame whose texture cannot be had is skipped with the operation's
// numbered line; frames with only a texture id have no position form.
TEST_F(FrameWrapTest, FramesWithoutATextureAreReportedByNumber) {
    for (TexturePageEntry& e : entries) e.texture = 9999;  // no such texture
    // One id for each of the four frames, in line with the textureIdCount set below.
    int ids[4] = {9999, 9999, 9999, 9999};
    CInstance inst;
    struct Case {
        const char* what;
        bool textureIds;
        void (*draw)(CSprite*, CInstance*);
        const char* line;
    };
    // The number tells both the operation and the frame's source, but the order is not uniform:
    // for the two simple forms the id has the lower number (6 and 8), from DrawStretched on the
    // page entry has it. Draw prints the same unnumbered line for both, and DrawPos with an id
    // stays silent.
    const Case cases[] = {
        {"Draw", false, [](CSprite* s, CInstance*) { s->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFFu, 1); }, "Error attempting to draw sprite spr_test\n"},
        {"Draw, id", true, [](CSprite* s, CInstance*) { s->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFFu, 1); }, "Error attempting to draw sprite spr_test\n"},
        {"DrawInstance", false, [](CSprite* s, CInstance* i) { s->DrawInstance(i); }, "Error attempting to draw sprite (3) spr_test\n"},
        {"DrawInstance, id", true, [](CSprite* s, CInstance* i) { s->DrawInstance(i); }, "Error attempting to draw sprite (4) spr_test\n"},
        {"DrawPos", false, [](CSprite* s, CInstance*) { s->DrawPos(0, 1, 1, 2, 1, 2, 2, 1, 2, 1); }, "Error attempting to draw sprite (5) spr_test\n"},
        {"DrawPos, id", true, [](CSprite* s, CInstance*) { s->DrawPos(0, 1, 1, 2, 1, 2, 2, 1, 2, 1); }, ""},
        {"DrawSimple", false, [](CSprite* s, CInstance*) { s->DrawSimple(0, 10, 10); }, "Error attempting to draw sprite (7) spr_test\n"},
        {"DrawSimple, id", true, [](CSprite* s, CInstance*) { s->DrawSimple(0, 10, 10); }, "Error attempting to draw sprite (6) spr_test\n"},
        {"DrawInstanceSimple", false, [](CSprite* s, CInstance* i) { s->DrawInstanceSimple(i); }, "Error attempting to draw sprite (9) spr_test\n"},
        {"DrawInstanceSimple, id", true, [](CSprite* s, CInstance* i) { s->DrawInstanceSimple(i); }, "Error attempting to draw sprite (8) spr_test\n"},
        {"DrawStretched", false, [](CSprite* s, CInstance*) { s->DrawStretched(0, 10, 10, 4, 4, 0xFFFFFFu, 1); }, "Error attempting to draw sprite (10) spr_test\n"},
        {"DrawStretched, id", true, [](CSprite* s, CInstance*) { s->DrawStretched(0, 10, 10, 4, 4, 0xFFFFFFu, 1); }, "Error attempting to draw sprite (11) spr_test\n"},
        {"DrawPart", false, [](CSprite* s, CInstance*) { s->DrawPart(0, 0, 0, 2, 2, 10, 10, 1, 1, 0xFFFFFFu, 1); }, "Error attempting to draw sprite (12) spr_test\n"},
        {"DrawPart, id", true, [](CSprite* s, CInstance*) { s->DrawPart(0, 0, 0, 2, 2, 10, 10, 1, 1, 0xFFFFFFu, 1); }, "Error attempting to draw sprite (13) spr_test\n"},
        {"DrawGeneral", false, [](CSprite* s, CInstance*) { s->DrawGeneral(0, 0, 0, 2, 2, 10, 10, 1, 1, 0, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu, 1); }, "Error attempting to draw sprite (14) spr_test\n"},
        {"DrawGeneral, id", true, [](CSprite* s, CInstance*) { s->DrawGeneral(0, 0, 0, 2, 2, 10, 10, 1, 1, 0, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu, 1); }, "Error attempting to draw sprite (15) spr_test\n"},
        {"DrawTiled", false, [](CSprite* s, CInstance*) { s->DrawTiled(0, 10, 10, 1, 1, true, false, 0, 0, W, H, 0xFFFFFFu, 1); }, "Error attempting to draw sprite (16) spr_test\n"},
        {"DrawTiled, id", true, [](CSprite* s, CInstance*) { s->DrawTiled(0, 10, 10, 1, 1, true, false, 0, 0, W, H, 0xFFFFFFu, 1); }, "Error attempting to draw sprite (17) spr_test\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly one source is set for each case, so the line printed can be traced to that
        // source.
        sprite->frames = c.textureIds ? nullptr : pointers.data();
        sprite->textureIds = c.textureIds ? ids : nullptr;
        sprite->textureIdCount = c.textureIds ? 4 : 0;
        inst.x = inst.y = 10.0f;
        // The whole text is compared, so a line left from the previous case would fail this one;
        // it also catches a draw that reports twice.
        log.text.clear();
        const uint64_t before = Reservations();
        c.draw(sprite, &inst);
        EXPECT_EQ(log.text, c.line);
        // The draw has to give up before it reserves vertices, as reserved but unfilled ones would
        // end up in the batch.
        EXPECT_EQ(Reservations(), before);
    }
}

// Tiled draws tint alike whether the frame is a page entry or a run-time
// texture: draw_sprite_tiled_ext with red (0x0000FF) is red for both.
TEST_F(FrameWrapTest, TiledFramesOfBothSourcesTintWithTheSameColour) {
    // A page entry over the white texture, and a frame with only its texture id.
    for (TexturePageEntry& e : entries) e = PageEntry(0, 0, 2, 2, 0, 0, 2, 2, 2, 2, whiteTexture);
    // The page entry uses 2 x 2 pixels and the id names the whole 4 x 4 texture, so the tiles may
    // differ in size. As the texture is white throughout, only the tint decides the result.
    int ids[4] = {whiteTexture, whiteTexture, whiteTexture, whiteTexture};
    // The bounds match the 64 x 48 target, so tiling in both directions has to fill it up to the
    // far corner checked below.
    GR_SetViewBounds(0.0f, 0.0f, float(W), float(H), 0.0f);
    for (bool runtimeFrame : {false, true}) {
        SCOPED_TRACE(runtimeFrame ? "texture id" : "page entry");
        sprite->frames = runtimeFrame ? nullptr : pointers.data();
        sprite->textureIds = runtimeFrame ? ids : nullptr;
        sprite->textureIdCount = runtimeFrame ? 4 : 0;
        Clear();
        // Red is in the low byte of the colour. If one path swapped red and blue, its tiles would
        // come out blue.
        sprite->DrawTiled(0, 0.0f, 0.0f, 1.0f, 1.0f, true, true, 0.0f, 0.0f, float(W), float(H), 0x0000FFu, 1.0f);
        EXPECT_EQ(log.text, "");
        // The first pixel, one in the middle and the last one, (63, 47), so tiling that stops
        // short of the far corner is noticed. White times red gives (255, 0, 0, 255).
        for (auto [x, y] : {std::pair{0, 0}, {13, 7}, {W - 1, H - 1}}) {
            EXPECT_EQ(At(x, y), (Rgba{255, 0, 0, 255})) << x << ", " << y;
        }
    }
}

}  // namespace

}  // namespace SpriteDraw_test
