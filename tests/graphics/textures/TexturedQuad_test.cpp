// Textured quads and the draw state's corner colours, checked on the vertices
// written into the batch: crops, parts cut by the trimmed margin, rotation
// thresholds, alpha bytes, corner ids, tiling (counts, mirroring, batches)
// and the red/blue exchange of tiled textures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/textures/TexturedQuad.h"
#include "graphics/view/Camera.h"
#include "shell/GameOptions.h"
#include "support/GpuFixture.h"

namespace TexturedQuad_test {

using namespace gpu_test;

namespace {

// Page texture coordinates lie a small fraction of a texel inside the
// rectangle they name; expected coordinates (in page texels) allow for that.
constexpr float kTexelTolerance = 1.0f / 64;

struct V24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(V24) == 24);

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float kHalfPi = 1.5707964f;

// ---- the draw state (no device needed) ----

class DrawStateTest : public ::testing::Test {
protected:
    void SetUp() override { DrawState_Reset(); }
    void TearDown() override { DrawState_Reset(); }
};

TEST_F(DrawStateTest, TheAlphaIsKeptAsAByteAndPackedAboveTheColour) {
    EXPECT_EQ(Draw_GetColour(), 0xFF000000u);
    EXPECT_FLOAT_EQ(Draw_GetAlpha(), 1.0f);
    Draw_SetColour(0x7F123456);  // the high byte of the argument is dropped
    EXPECT_EQ(Draw_GetColour(), 0xFF123456u);
    Draw_SetAlpha(0.5f);
    EXPECT_EQ(Draw_GetAlpha(), 127.0f / 255.0f);
    EXPECT_EQ(Draw_GetColour(), 0x7F123456u);
    Draw_SetColour(0xABCDEF);
    EXPECT_EQ(Draw_GetColour(), 0x7FABCDEFu);
    Draw_SetAlpha(1.5f);
    EXPECT_EQ(Draw_GetColour(), 0xFFABCDEFu);
    Draw_SetAlpha(-0.2f);
    EXPECT_EQ(Draw_GetColour(), 0x00ABCDEFu);
    EXPECT_EQ(Draw_GetAlpha(), 0.0f);
    Draw_SetAlpha(std::nanf(""));
    EXPECT_EQ(Draw_GetAlpha(), 0.0f);
}

TEST_F(DrawStateTest, QuadColoursCarryTheAlphaByteAndTheCornerIds) {
    struct Case {
        const char* what;
        int32_t colour;
        float alpha;
        bool cornerId;
        uint32_t want[4];
    };
    const Case cases[] = {
        {"white", -1, 1.0f, false, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"white with any high byte", 0x12FFFFFF, 0.5f, false, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
        {"a colour, alpha truncated", 0x0000FF, 0.5f, false, {0x7F0000FF, 0x7F0000FF, 0x7F0000FF, 0x7F0000FF}},
        {"alpha 1.2 is 255", 0x102030, 1.2f, false, {0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030}},
        {"alpha -0.1 is 0", 0x102030, -0.1f, false, {0x00102030, 0x00102030, 0x00102030, 0x00102030}},
        {"white alpha 1.2 is 255", -1, 1.2f, false, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"white alpha -0.1 is 0", -1, -0.1f, false, {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF}},
        // Corner n in the low bits of red and blue: none, red, blue, both.
        {"white corner ids", -1, 1.0f, true, {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF}},
        {"colour corner ids", 0x113031, 1.0f, true, {0xFF103030, 0xFF103031, 0xFF113030, 0xFF113031}},
        {"corner ids of a colour with the bits clear", 0x203040, 0.0f, true,
         {0x00203040, 0x00203041, 0x00213040, 0x00213041}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Draw_SetCornerId(c.cornerId);
        const uint32_t* got = Draw_GetQuadColours(c.colour, c.alpha);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.want[i]) << "corner " << i;
    }
}

// The white colours are rebuilt only when the alpha moves by more than 0.0001.
TEST_F(DrawStateTest, WhiteQuadColoursFollowTheAlphaBeyondTheThreshold) {
    EXPECT_EQ(Draw_GetQuadColours(-1, 0.99999f)[0], 0xFFFFFFFFu);  // within 0.0001 of 1.0: kept
    EXPECT_EQ(Draw_GetQuadColours(-1, 0.9f)[0], 0xE5FFFFFFu);      // 229
    EXPECT_EQ(Draw_GetQuadColours(-1, 0.90005f)[0], 0xE5FFFFFFu);
    EXPECT_EQ(Draw_GetQuadColours(-1, 0.5f)[2], 0x7FFFFFFFu);
    // A colour in between uses the scratch buffer and leaves the white buffer as it was.
    EXPECT_EQ(Draw_GetQuadColours(0x00FF00, 1.0f)[1], 0xFF00FF00u);
    EXPECT_EQ(Draw_GetQuadColours(-1, 0.5f)[3], 0x7FFFFFFFu);
    Draw_SetCornerId(true);
    EXPECT_EQ(Draw_GetQuadColours(-1, 0.5f)[1], 0x7FFEFFFFu);
}

// ---- quads on the device ----

// A pixel projection, a 32 x 16 page texture and a 4 x 4 texture; the batch
// is emptied before each draw so that its vertices start at the batch's start.
class QuadTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        RenderStateManager::Reset();
        GR_ResetStates();
        const float ortho[16] = {2.0f / 64, 0, 0, 0, 0, -2.0f / 48, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        GR_SetMatrices(kIdentity, kIdentity, ortho);
        DrawState_Reset();
        std::vector<uint8_t> pixels(32 * 16 * 4, 0xFF);
        page = Texture_CreateFromMemory(32, 16, pixels.data(), int(pixels.size()));
        ASSERT_GE(page, 0);
        small = Texture_CreateFromMemory(4, 4, pixels.data(), 64);
        ASSERT_GE(small, 0);
        VertexBuilder_Flush();
    }
    void TearDown() override {
        VertexBuilder_Flush();
        Texture_Shutdown();
        DrawState_Reset();
        GR_ResetTransforms();
    }
    // Starts a draw: an empty batch.
    void Begin() {
        VertexBuilder_Flush();
        reservations = VertexBuilder_GetStats().reservations;
    }
    // The vertices written since Begin (the last batch when several were made).
    std::vector<V24> Verts() {
        const int n = VertexBuilder_GetStats().pendingVertices;
        std::vector<V24> out(static_cast<size_t>(n));
        if (n > 0) std::memcpy(out.data(), VertexBuilder_GetVertexMemory(), sizeof(V24) * n);
        return out;
    }
    uint64_t Reserved() { return VertexBuilder_GetStats().reservations - reservations; }

    int page = -1, small = -1;
    uint64_t reservations = 0;
};

TEST_F(QuadTest, APageEntryIsPlacedByOffsetOriginAndScaleWithItsRectangle) {
    TexturePageEntry e = PageEntry(8, 4, 6, 5, 2, 1, 6, 5, 10, 8, page);
    GR_SetDrawDepth(0.25f);
    Begin();
    ASSERT_TRUE(GR_TexturePage_Draw(&e, 3.0f, 2.0f, 20.0f, 30.0f, 2.0f, -1.0f, 0.0f, 0x0000FF, 1.0f));
    const std::vector<V24> v = Verts();
    ASSERT_EQ(v.size(), 4u);
    // left = (2 - 3) x 2 = -2, top = (1 - 2) x -1 = 1, right = -2 + 12, bottom = 1 - 5.
    const float xl = 18.0f, xr = 30.0f, yt = 31.0f, yb = 26.0f;
    const float u0 = 8.0f / 32, u1 = 14.0f / 32, v0 = 4.0f / 16, v1 = 9.0f / 16;
    // The batch's four corners: top-left, top-right, bottom-right, bottom-left.
    const V24 want[4] = {{u0, v0, 0, xl, yt, 0}, {u1, v0, 0, xr, yt, 0}, {u1, v1, 0, xr, yb, 0},
                         {u0, v1, 0, xl, yb, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, want[i].x);
        EXPECT_FLOAT_EQ(v[i].y, want[i].y);
        EXPECT_NEAR(v[i].u * 32, want[i].u * 32, kTexelTolerance);
        EXPECT_NEAR(v[i].v * 16, want[i].v * 16, kTexelTolerance);
        EXPECT_EQ(v[i].z, 0.25f);
        EXPECT_EQ(v[i].colour, 0xFF0000FFu);
    }
    // A null entry or one without a texture draws nothing.
    Begin();
    EXPECT_FALSE(GR_TexturePage_Draw(nullptr, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    TexturePageEntry none = PageEntry(0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 999);
    EXPECT_FALSE(GR_TexturePage_Draw(&none, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_TexturePage_DrawSimple(&none, 0, 0));
    EXPECT_FALSE(GR_TexturePage_DrawTiled(&none, 0, 0, 0, 0, 1, 1, true, true, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Texture_Draw(999, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(Reserved(), 0u);
}

TEST_F(QuadTest, AnEmptyCropIsDrawnOnePixelWideAndKeptAtOne) {
    TexturePageEntry e = PageEntry(0, 0, 4, 4, 0, 0, 0, 0, 4, 4, page);
    Begin();
    ASSERT_TRUE(GR_TexturePage_Draw(&e, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1));
    std::vector<V24> v = Verts();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[1].x - v[0].x, 1.0f);
    EXPECT_EQ(v[3].y - v[0].y, 1.0f);
    EXPECT_EQ(e.crop_width, 1);
    EXPECT_EQ(e.crop_height, 1);
    // The simple form mends the crop in the same way.
    TexturePageEntry f = PageEntry(0, 0, 4, 4, 2, 3, 0, 5, 8, 8, page);
    Begin();
    ASSERT_TRUE(GR_TexturePage_DrawSimple(&f, 10, 10));
    v = Verts();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(f.crop_width, 1);
    EXPECT_EQ(v[0].x, 12.0f);
    EXPECT_EQ(v[0].y, 13.0f);
    EXPECT_EQ(v[1].x, 13.0f);
    EXPECT_EQ(v[3].y, 18.0f);
}

TEST_F(QuadTest, PartsAreCutToTheCroppedArea) {
    // An 8 x 8 frame whose 4 x 4 cropped area sits at (2, 2), from the page at (16, 8).
    TexturePageEntry e = PageEntry(16, 8, 4, 4, 2, 2, 4, 4, 8, 8, page);
    struct Case {
        const char* what;
        float left, top, width, height;
        bool drawn;
        float x0, y0, x1, y1;  // corners 0 and 2 at scale 3
        float u0, v0, u1, v1;  // in page pixels
    };
    const Case cases[] = {
        {"wholly in the left margin", 0, 2, 2, 2, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"wholly in the top margin", 2, 0, 2, 2, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"wholly right of the crop", 6, 2, 2, 2, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"the whole frame", 0, 0, 8, 8, true, 100 + 6, 50 + 6, 100 + 6 + 12, 50 + 6 + 12, 16, 8, 20, 12},
        {"a part over the left edge", 1, 3, 3, 1, true, 100 + 3, 50, 100 + 3 + 6, 50 + 3, 16, 9, 18, 10},
        {"a part inside", 3, 3, 2, 2, true, 100, 50, 106, 56, 17, 9, 19, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Begin();
        EXPECT_TRUE(GR_TexturePage_DrawPart(&e, c.left, c.top, c.width, c.height, 100, 50, 3, 3, 0, 0xFFFFFF, 1));
        const std::vector<V24> v = Verts();
        if (!c.drawn) {
            EXPECT_EQ(Reserved(), 0u);
            continue;
        }
        ASSERT_EQ(v.size(), 4u);
        EXPECT_FLOAT_EQ(v[0].x, c.x0);
        EXPECT_FLOAT_EQ(v[0].y, c.y0);
        EXPECT_FLOAT_EQ(v[2].x, c.x1);
        EXPECT_FLOAT_EQ(v[2].y, c.y1);
        EXPECT_NEAR(v[0].u * 32, c.u0, kTexelTolerance);
        EXPECT_NEAR(v[0].v * 16, c.v0, kTexelTolerance);
        EXPECT_NEAR(v[2].u * 32, c.u1, kTexelTolerance);
        EXPECT_NEAR(v[2].v * 16, c.v1, kTexelTolerance);
    }
}

// A cut from the left moves the draw along the rotated x axis by the cut
// times the x scale; a cut from the top along the rotated y axis by the cut
// times the y scale.
TEST_F(QuadTest, ACutPartOfARotatedDrawMovesAlongItsOwnScaledAxes) {
    struct Case {
        const char* what;
        int xOffset, yOffset;
        float xscale, yscale;
        float wantX, wantY;  // corner 0 (the part's top-left)
    };
    // Drawn at (40, 30) turned by 90 degrees: local +x is screen up, local +y screen right.
    const Case cases[] = {
        {"left cut of 1 at x scale 2", 1, 0, 2.0f, 1.0f, 40.0f, 28.0f},
        {"top cut of 1 at y scale 3", 0, 1, 1.0f, 3.0f, 43.0f, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TexturePageEntry e = PageEntry(0, 0, 4, 4, c.xOffset, c.yOffset, 4, 4, 6, 6, page);
        for (int general = 0; general < 2; ++general) {
            SCOPED_TRACE(general ? "general" : "part");
            Begin();
            if (general) {
                ASSERT_TRUE(GR_TexturePage_DrawGeneral(&e, 0, 0, 4, 4, 40, 30, c.xscale, c.yscale, kHalfPi, 0xFFFFFF,
                                                       0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1));
            } else {
                ASSERT_TRUE(GR_TexturePage_DrawPart(&e, 0, 0, 4, 4, 40, 30, c.xscale, c.yscale, kHalfPi, 0xFFFFFF, 1));
            }
            const std::vector<V24> v = Verts();
            ASSERT_EQ(v.size(), 4u);
            EXPECT_NEAR(v[0].x, c.wantX, 1e-4);
            EXPECT_NEAR(v[0].y, c.wantY, 1e-4);
        }
    }
}

TEST_F(QuadTest, TheGeneralPartIsCutToTheCroppedAreaAndCarriesCornerIds) {
    TexturePageEntry e = PageEntry(16, 8, 4, 4, 2, 2, 4, 4, 8, 8, page);
    Begin();
    // From (3, 3) of the frame, (1, 1) of the crop, a width of 8 is cut to the
    // 3 texels left of the entry (16 .. 20 on the page), as the part form cuts it.
    ASSERT_TRUE(GR_TexturePage_DrawGeneral(&e, 3, 3, 8, 8, 0, 0, 1, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF,
                                           0.5f));
    std::vector<V24> v = Verts();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[2].x, 3.0f);
    EXPECT_FLOAT_EQ(v[2].y, 3.0f);
    EXPECT_NEAR(v[0].u * 32, 17.0f, kTexelTolerance);
    EXPECT_NEAR(v[2].u * 32, 20.0f, kTexelTolerance);
    EXPECT_LT(v[2].u * 32, 20.0f) << "inside the entry's last texel";
    EXPECT_NEAR(v[2].v * 16, 12.0f, kTexelTolerance);
    // An entry stored at half its frame size: frame pixels become page texels at that ratio.
    TexturePageEntry half = PageEntry(16, 8, 2, 2, 0, 0, 4, 4, 4, 4, page);
    Begin();
    ASSERT_TRUE(GR_TexturePage_DrawGeneral(&half, 2, 0, 2, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                           1));
    const std::vector<V24> hv = Verts();
    ASSERT_EQ(hv.size(), 4u);
    EXPECT_NEAR(hv[0].u * 32, 17.0f, kTexelTolerance);
    EXPECT_NEAR(hv[2].u * 32, 18.0f, kTexelTolerance);
    EXPECT_NEAR(hv[2].v * 16, 10.0f, kTexelTolerance);
    // Alpha 0.5 rounds to 128 here; one colour per corner.
    EXPECT_EQ(v[0].colour, 0x800000FFu);
    EXPECT_EQ(v[1].colour, 0x8000FF00u);
    EXPECT_EQ(v[2].colour, 0x80FF0000u);
    EXPECT_EQ(v[3].colour, 0x80FFFFFFu);

    Draw_SetCornerId(true);
    Begin();
    ASSERT_TRUE(GR_TexturePage_DrawGeneral(&e, 2, 2, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1));
    v = Verts();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].colour, 0xFFFEFFFEu);
    EXPECT_EQ(v[1].colour, 0xFFFEFFFFu);
    EXPECT_EQ(v[2].colour, 0xFFFFFFFEu);
    EXPECT_EQ(v[3].colour, 0xFFFFFFFFu);
}

TEST_F(QuadTest, RotationThresholdsDifferBetweenTheDrawAndTheGeneralForms) {
    TexturePageEntry e = PageEntry(0, 0, 4, 4, 0, 0, 4, 4, 4, 4, page);
    struct Case {
        const char* what;
        bool (*draw)(int texture, TexturePageEntry* entry, float angle);
        bool rotatedAt0005;
    };
    const Case cases[] = {
        {"texture draw", [](int t, TexturePageEntry*, float a) { return GR_Texture_Draw(t, 0, 0, 10, 10, 1, 1, a, 0xFFFFFF, 1); }, false},
        {"page draw", [](int, TexturePageEntry* p, float a) { return GR_TexturePage_Draw(p, 0, 0, 10, 10, 1, 1, a, 0xFFFFFF, 1); }, false},
        {"texture part", [](int t, TexturePageEntry*, float a) { return GR_Texture_DrawPart(t, 0, 0, 4, 4, 10, 10, 1, 1, a, 0xFFFFFF, 1); }, false},
        {"page part", [](int, TexturePageEntry* p, float a) { return GR_TexturePage_DrawPart(p, 0, 0, 4, 4, 10, 10, 1, 1, a, 0xFFFFFF, 1); }, false},
        {"texture general", [](int t, TexturePageEntry*, float a) { return GR_Texture_DrawGeneral(t, 0, 0, 4, 4, 10, 10, 1, 1, a, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1); }, true},
        {"page general", [](int, TexturePageEntry* p, float a) { return GR_TexturePage_DrawGeneral(p, 0, 0, 4, 4, 10, 10, 1, 1, a, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (float angle : {0.0005f, 0.002f}) {
            Begin();
            ASSERT_TRUE(c.draw(small, &e, angle));
            const std::vector<V24> v = Verts();
            ASSERT_EQ(v.size(), 4u);
            // Rotated, the top-right corner rises above the top-left one.
            const bool rotated = v[1].y != v[0].y;
            EXPECT_EQ(rotated, angle > 0.001f || c.rotatedAt0005) << "angle " << angle;
            if (rotated) {
                EXPECT_NEAR(v[1].y, 10.0f - 4.0f * std::sin(angle), 1e-5);
            }
        }
    }
}

TEST_F(QuadTest, AlphaBytesAreTruncatedOrRoundedAndClampedPerRoutine) {
    TexturePageEntry e = PageEntry(0, 0, 4, 4, 0, 0, 4, 4, 4, 4, page);
    GR_SetViewBounds(0, 0, 4, 4, 0);
    struct Case {
        const char* what;
        bool (*draw)(int texture, TexturePageEntry* entry, float alpha);
        uint32_t atHalf;  // the byte for 0.5: trunc 127, nearest 128
    };
    const Case cases[] = {
        {"texture draw", [](int t, TexturePageEntry*, float a) { return GR_Texture_Draw(t, 0, 0, 0, 0, 1, 1, 0, 0x102030, a); }, 127},
        {"page draw", [](int, TexturePageEntry* p, float a) { return GR_TexturePage_Draw(p, 0, 0, 0, 0, 1, 1, 0, 0x102030, a); }, 127},
        {"texture part", [](int t, TexturePageEntry*, float a) { return GR_Texture_DrawPart(t, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0x102030, a); }, 127},
        {"page part", [](int, TexturePageEntry* p, float a) { return GR_TexturePage_DrawPart(p, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0x102030, a); }, 127},
        {"texture general", [](int t, TexturePageEntry*, float a) { return GR_Texture_DrawGeneral(t, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0x102030, 0x102030, 0x102030, 0x102030, a); }, 127},
        {"page general", [](int, TexturePageEntry* p, float a) { return GR_TexturePage_DrawGeneral(p, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0x102030, 0x102030, 0x102030, 0x102030, a); }, 128},
        {"page pos", [](int, TexturePageEntry* p, float a) { return GR_TexturePage_DrawPos(p, 0, 0, 4, 0, 4, 4, 0, 4, 0x102030, a); }, 127},
        // The texture tiling takes 0xRRGGBB: 0x302010 is the same colour.
        {"texture tiled", [](int t, TexturePageEntry*, float a) { return GR_Texture_DrawTiled(t, 0, 0, 0, 0, 1, 1, false, false, 0, 0, 4, 4, 0x302010, a); }, 128},
        {"page tiled", [](int, TexturePageEntry* p, float a) { return GR_TexturePage_DrawTiled(p, 0, 0, 0, 0, 1, 1, true, false, 0x102030, a); }, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto [alpha, byte] : {std::pair{1.2f, 255u}, {-0.1f, 0u}, {0.5f, c.atHalf}, {1.0f, 255u}}) {
            Begin();
            ASSERT_TRUE(c.draw(small, &e, alpha));
            const std::vector<V24> v = Verts();
            ASSERT_GE(v.size(), 4u);
            EXPECT_EQ(v[0].colour, byte << 24 | 0x102030u) << "alpha " << alpha;
        }
    }
}

// The texture tiling reads its colour as 0xRRGGBB, the page tiling as 0xBBGGRR.
TEST_F(QuadTest, TiledTexturesExchangeRedAndBlueAndTiledPagesDoNot) {
    TexturePageEntry e = PageEntry(0, 0, 4, 4, 0, 0, 4, 4, 4, 4, page);
    GR_SetViewBounds(0, 0, 4, 4, 0);
    Begin();
    ASSERT_TRUE(GR_Texture_DrawTiled(small, 0, 0, 0, 0, 1, 1, false, false, 0, 0, 4, 4, 0x0000FF, 1));
    std::vector<V24> v = Verts();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);  // blue
    Begin();
    ASSERT_TRUE(GR_TexturePage_DrawTiled(&e, 0, 0, 0, 0, 1, 1, true, true, 0x0000FF, 1));
    v = Verts();
    ASSERT_GE(v.size(), 4u);
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);  // red
}

TEST_F(QuadTest, TiledTexturesStartAtOrBeforeTheRegionAndStepByTheTileSize) {
    struct Case {
        const char* what;
        float x, y;
        bool tileX, tileY;
        float regionLeft, regionWidth;
        int tiles;
        float lastLeft, lastTop;  // the last tile (origin (1, 0) at scale 1)
    };
    const Case cases[] = {
        // start 2 mod 4 = 2, back to -2, forward while 5 > start + 4: 2, 6, 10, 14.
        {"from 2 over 5..15", 2, 0, true, false, 5, 10, 4, 14 - 1, 0},
        // -7 mod 4 = -3 (sign of x): -3, 1, 5, 9, 13 below 16.
        {"from -7 over 0..16", -7, 0, true, false, 0, 16, 5, 13 - 1, 0},
        {"not tiled, inside", 3.6f, 2.4f, false, false, 0, 16, 1, 4 - 1, 2},
        {"not tiled, right of the region", 16, 0, false, false, 0, 16, 0, 0, 0},
        // Both ways over 0..8 x 0..8: columns and rows 0 and 4.
        {"both ways", 0, 0, true, true, 0, 8, 4, 4 - 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Begin();
        ASSERT_TRUE(GR_Texture_DrawTiled(small, 1, 0, c.x, c.y, 1, 1, c.tileX, c.tileY, c.regionLeft, 0,
                                         c.regionWidth, 8, 0xFFFFFF, 1));
        EXPECT_EQ(Reserved(), uint64_t(c.tiles));
        if (c.tiles == 0) continue;
        // Each fan is its own batch: the last one is still pending.
        const std::vector<V24> v = Verts();
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0].x, c.lastLeft);
        EXPECT_EQ(v[0].y, c.lastTop);
        EXPECT_EQ(v[2].x, c.lastLeft + 4);
        EXPECT_EQ(v[2].y, c.lastTop + 4);
    }
    // A tile smaller than a pixel draws nothing.
    Begin();
    EXPECT_TRUE(GR_Texture_DrawTiled(small, 0, 0, 0, 0, 0.2f, 1, true, true, 0, 0, 8, 8, 0xFFFFFF, 1));
    EXPECT_EQ(Reserved(), 0u);
}

// A negative x scale steps by the positive width and mirrors each tile.
TEST_F(QuadTest, TiledPagesCoverTheViewAndMirrorTilesOfNegativeScale) {
    // Original 4 wide, cropped to 2 x 2 at (1, 0).
    TexturePageEntry e = PageEntry(8, 0, 2, 2, 1, 0, 2, 2, 4, 4, page);
    GR_SetViewBounds(0, 0, 10, 4, 0);
    Begin();
    ASSERT_TRUE(GR_TexturePage_DrawTiled(&e, 0, 0, 3, 0, -1, 1, true, false, 0xFFFFFF, 1));
    const std::vector<V24> v = Verts();
    // trunc((10 + 4 - 1) / 4 + 2) = 5 columns from fmod(3, 4) - 4 = -1.
    ASSERT_EQ(v.size(), 20u);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const float left = -1.0f + 4.0f * k + 1.0f;
        EXPECT_EQ(v[4 * k].x, left);
        EXPECT_EQ(v[4 * k + 1].x, left - 2.0f);  // mirrored: the right corner lies to the left
        EXPECT_EQ(v[4 * k].y, 0.0f);
        EXPECT_EQ(v[4 * k + 2].y, 2.0f);
        EXPECT_EQ(v[4 * k].u, 8.0f / 32);
        EXPECT_EQ(v[4 * k + 1].u, 10.0f / 32);
    }
    // Scales below 0.0001 refuse.
    EXPECT_FALSE(GR_TexturePage_DrawTiled(&e, 0, 0, 3, 0, 0.00005f, 1, true, false, 0xFFFFFF, 1));
    // Neither direction: one plain draw with the origin.
    Begin();
    ASSERT_TRUE(GR_TexturePage_DrawTiled(&e, 1, 0, 3, 0, 1, 1, false, false, 0xFFFFFF, 1));
    ASSERT_EQ(Verts().size(), 4u);
    EXPECT_EQ(Verts()[0].x, 3.0f);
}

// With layers and cameras in use, a current camera that is not a plain 2D
// one draws a tiled page once (view bounds mean nothing in perspective);
// without layers, or with a 2D camera or none, the page is tiled.
TEST_F(QuadTest, APerspectiveCameraDrawsATiledPageOnce) {
    TexturePageEntry e = PageEntry(8, 0, 2, 2, 1, 0, 2, 2, 4, 4, page);
    GR_SetViewBounds(0, 0, 10, 4, 0);
    const bool savedLayerMode = g_GameDataFile.layerMode;
    const int32_t savedActive = g_CameraManager.GetActive() != nullptr ? g_CameraManager.GetActive()->GetId() : -1;
    CCamera* flat = g_CameraManager.Create();
    CCamera* perspective = g_CameraManager.Create();
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(perspective, nullptr);
    const float depth[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
    perspective->SetProjMat(depth);
    ASSERT_TRUE(flat->Is2D());
    ASSERT_FALSE(perspective->Is2D());
    struct Case {
        const char* what;
        bool layerMode;
        CCamera* camera;
        size_t vertices;
    } cases[] = {
        {"layers, perspective camera: one draw", true, perspective, 4},
        {"layers, 2D camera: tiled", true, flat, 20},
        {"layers, no camera: tiled", true, nullptr, 20},
        {"no layers: the camera is not looked at", false, perspective, 20},
    };
    for (const Case& c : cases) {
        g_GameDataFile.layerMode = c.layerMode;
        g_CameraManager.SetActive(c.camera != nullptr ? c.camera->GetId() : -1);
        Begin();
        ASSERT_TRUE(GR_TexturePage_DrawTiled(&e, 0, 0, 3, 0, 1, 1, true, false, 0xFFFFFF, 1)) << c.what;
        const std::vector<V24> v = Verts();
        ASSERT_EQ(v.size(), c.vertices) << c.what;
        if (c.vertices == 4) {
            EXPECT_EQ(v[0].x, 4.0f) << c.what << ": at x plus the entry's offset";
        }
    }
    g_GameDataFile.layerMode = savedLayerMode;
    g_CameraManager.Destroy(flat->GetId());
    g_CameraManager.Destroy(perspective->GetId());
    g_CameraManager.SetActive(savedActive);
}

TEST_F(QuadTest, ManyTilesGoOutInReservationsOfAtMost2730Quads) {
    TexturePageEntry e = PageEntry(0, 0, 1, 1, 0, 0, 1, 1, 1, 1, page);
    // The visible bounds are the area widened by 0.999 on each side: -0.999 .. 200.999 x -0.999 .. 100.999.
    GR_SetViewBounds(0, 0, 200, 100, 0);
    Begin();
    const int framed = VertexBuilder_GetStats().verticesThisFrame;
    ASSERT_TRUE(GR_TexturePage_DrawTiled(&e, 0, 0, 0, 0, 1, 1, true, true, 0xFFFFFF, 1));
    // trunc(201.998 + 2) = 203 columns and 103 rows from (-1, -1): 20909 tiles
    // of 4 vertices, 83636, in 7 reservations of 2730 quads and one of 1799.
    EXPECT_EQ(Reserved(), 8u);
    const std::vector<V24> v = Verts();
    ASSERT_GE(v.size(), 1799u * 4);
    // The last tile is column 202, row 102: its top-left corner at (201, 101),
    // its bottom-left one last.
    EXPECT_EQ(v[v.size() - 4].x, 201.0f);
    EXPECT_EQ(v[v.size() - 4].y, 101.0f);
    EXPECT_EQ(v.back().x, 201.0f);
    EXPECT_EQ(v.back().y, 102.0f);
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_GetStats().verticesThisFrame - framed, 83636);
}

TEST_F(QuadTest, TexturesWithoutASizeAreDrawnAsEightByEight) {
    std::vector<uint8_t> pixels(16, 0xFF);
    const int t = Texture_CreateFromMemory(2, 2, pixels.data(), 16);
    ASSERT_GE(t, 0);
    TextureEntry* entry = Texture_GetEntry(t);
    ASSERT_NE(entry, nullptr);
    entry->width = 0;
    Begin();
    ASSERT_TRUE(GR_Texture_Draw(t, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    const std::vector<V24> v = Verts();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[2].x, 8.0f);
    EXPECT_EQ(v[2].y, 8.0f);
    EXPECT_EQ(v[2].u, 1.0f);
    EXPECT_EQ(entry->recipWidth, 0.125f);
    VertexBuilder_Flush();
    Texture_Free(t);
}

TEST_F(QuadTest, PositionedQuadsTakeTheWholeSourceRectangleAndSimpleOnesTheDrawAlpha) {
    TexturePageEntry e = PageEntry(8, 4, 6, 5, 2, 1, 3, 3, 10, 8, page);
    Begin();
    ASSERT_TRUE(GR_TexturePage_DrawPos(&e, 1, 2, 9, 3, 8, 7, 0, 6, 0xFFFFFF, 1));
    std::vector<V24> v = Verts();
    ASSERT_EQ(v.size(), 4u);
    const float xs[4] = {1, 9, 8, 0}, ys[4] = {2, 3, 7, 6};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, xs[i]) << i;
        EXPECT_EQ(v[i].y, ys[i]) << i;
    }
    EXPECT_NEAR(v[0].u * 32, 8.0f, kTexelTolerance);
    EXPECT_NEAR(v[2].u * 32, 14.0f, kTexelTolerance);
    EXPECT_NEAR(v[2].v * 16, 9.0f, kTexelTolerance);

    Draw_SetAlpha(0.5f);
    Begin();
    ASSERT_TRUE(GR_Texture_DrawSimple(small, 5, 6));
    v = Verts();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].colour, 0x7FFFFFFFu);
    EXPECT_EQ(v[0].x, 5.0f);
    EXPECT_EQ(v[2].x, 9.0f);
    EXPECT_EQ(v[2].y, 10.0f);
}

}  // namespace

}  // namespace TexturedQuad_test
