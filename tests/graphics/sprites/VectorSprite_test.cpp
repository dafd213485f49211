// Vector sprites: the data block as written by our writer and read back,
// gradient ramps, clip masks on the stencil, oversized meshes, and shapes as
// the window shows them.
#include "graphics/sprites/VectorSprite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "graphics/DrawState.h"
#include "graphics/device/Present.h"
#include "graphics/sprites/Sprite.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"

namespace VectorSprite_test {

namespace {

// Colours keep red in the low byte and alpha in the top one, so 0xFF0000FF is opaque red and
// 0xFFFF0000 is opaque blue.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

// A rectangle in pixels as a mesh (twentieths of a pixel).
twdata::VectorMeshSpec Rect(float x0, float y0, float x1, float y1, int fill = 0) {
    // Corners run from the top left through top right and bottom right to bottom left, and the two
    // triangles share the diagonal 0-2. The edge lists in the anti-aliasing test index the corners
    // in this order. An x1 of 10 pixels is stored as 200.
    twdata::VectorMeshSpec m;
    m.fillStyle = fill;
    m.vertices = {x0 * 20, y0 * 20, x1 * 20, y0 * 20, x1 * 20, y1 * 20, x0 * 20, y1 * 20};
    m.triangles = {0, 1, 2, 2, 3, 0};
    return m;
}

// A shape item of one solid rectangle.
twdata::VectorItemSpec Shape(int id, float x0, float y0, float x1, float y1, uint32_t colour) {
    twdata::VectorItemSpec item;
    item.id = id;
    twdata::VectorSubshapeSpec sub;
    twdata::VectorFillSpec fill;
    fill.colour = colour;
    sub.fills = {fill};
    sub.meshes = {Rect(x0, y0, x1, y1)};
    item.subshapes = {sub};
    return item;
}

// The item is a position in the spec's items, not an id: Place(3, 4) puts the fourth item at depth
// 4, whatever id Shape gave it. A clipDepth other than 0 makes the object a mask for the depths up
// to that value instead of something drawn.
twdata::VectorObjectSpec Place(int item, int depth, int clipDepth = 0) {
    twdata::VectorObjectSpec o;
    o.item = item;
    o.depth = depth;
    o.clipDepth = clipDepth;
    return o;
}

// For tests that need neither the size nor the masks. The reason is handed out on success as well,
// so a caller must go by the return value.
bool Parse(const std::vector<uint8_t>& block, VectorSpriteData* data, std::string* why = nullptr) {
    int32_t w = 0, h = 0;
    std::vector<std::vector<uint8_t>> masks;
    std::string reason;
    const bool ok = VectorData_Parse(block.data(), block.size(), data, &w, &h, &masks, &reason);
    if (why) *why = reason;
    return ok;
}

TEST(VectorBlock, FirstWordDecidesTablesAndFormat) {
    twdata::VectorBlockSpec spec;
    spec.format = 8;
    spec.items = {Shape(1, 0, 0, 10, 10, kRed)};
    spec.frames = {{{0, 0, 0, 0}, {Place(0, 1)}}};
    std::vector<uint8_t> block = twdata::VectorBlock(spec);
    ASSERT_EQ(block[3], 0x80);  // the tables' length 0 with the top bit
    VectorSpriteData data;
    ASSERT_TRUE(Parse(block, &data));
    EXPECT_EQ(data.format, 8);
    ASSERT_EQ(data.items.size(), 1u);
    EXPECT_EQ(data.items[0]->subshapes[0].meshes[0].triangles.size(), 6u);

    // Format 4: the first word is the tables' length; meshes have eight header
    // words and their four anti-aliasing arrays stay empty.
    spec.format = 4;
    spec.jpegTables = {1, 2, 3, 4, 5};
    // The mesh is given edge data on purpose, so the empty arrays after parsing come from the
    // format and not from an input that had none.
    twdata::VectorMeshSpec withAA = Rect(0, 0, 5, 5);
    withAA.aaEdges = {0, 1};
    withAA.aaOffsets = {1, 1, 1, 1};
    spec.items[0].subshapes[0].meshes = {withAA};
    block = twdata::VectorBlock(spec);
    VectorSpriteData old;
    std::string why;
    ASSERT_TRUE(Parse(block, &old, &why)) << why;
    EXPECT_EQ(old.format, 4);
    const VectorMesh& m = old.items[0]->subshapes[0].meshes[0];
    EXPECT_EQ(m.vertices.size(), 8u);
    EXPECT_TRUE(m.aaEdges.empty() && m.aaOffsets.empty() && m.lineAAEdges.empty() && m.lineAAOffsets.empty());
    EXPECT_EQ(m.w[8] + m.w[9] + m.w[10] + m.w[11], 0);
    ASSERT_EQ(old.frames.size(), 1u);
    EXPECT_EQ(old.frames[0].objects[0].multiply[0], 256);
}

TEST(VectorBlock, EveryCutBlockIsRefused) {
    twdata::VectorBlockSpec spec;
    spec.items = {Shape(1, 0, 0, 10, 10, kRed)};
    // The gradient, the second object and the mask are there so that some cuts fall inside each of
    // these kinds of record.
    twdata::VectorFillSpec gradient;
    gradient.kind = 2;
    gradient.stops = {{0, kRed}, {255, kBlue}};
    spec.items[0].subshapes[0].fills.push_back(gradient);
    spec.frames = {{{0, 0, 0, 0}, {Place(0, 1), Place(0, 2)}}};
    spec.width = 8;
    spec.height = 2;
    // A run byte holds its length less one, with the top bit set for solid: 8 solid then 8 clear
    // pixels, exactly the 8 x 2 of the mask.
    spec.maskRuns = {{0x87, 0x07}};
    const std::vector<uint8_t> block = twdata::VectorBlock(spec);
    VectorSpriteData whole;
    ASSERT_TRUE(Parse(block, &whole));
    // Cuts go word by word from the empty block and stop short of the full length. The full block
    // was parsed just before, so a refusal here can only come from the missing end.
    for (size_t cut = 0; cut < block.size(); cut += 4) {
        const std::vector<uint8_t> part(block.begin(), block.begin() + long(cut));
        VectorSpriteData data;
        EXPECT_FALSE(Parse(part, &data)) << "cut at " << cut;
    }
    // A count far beyond the block is refused before anything is made.
    std::vector<uint8_t> huge = block;
    // Bytes 8 to 11 are the third word, low byte first, and become 0x7FFFFFFF. That is still
    // positive as a signed number, so a check for negative counts alone would let it through.
    huge[8] = 0xFF;
    huge[9] = 0xFF;
    huge[10] = 0xFF;
    huge[11] = 0x7F;
    VectorSpriteData data;
    std::string why;
    EXPECT_FALSE(Parse(huge, &data, &why));
    EXPECT_EQ(why, "a count beyond the block");
}

TEST(VectorBlock, MaskRunsContinueAcrossRows) {
    twdata::VectorBlockSpec spec;
    spec.width = 10;  // two bytes a row, the last six bits of each row clear
    spec.height = 2;
    // 3 solid, 4 clear, then 13 solid: rows "1110000111" and "1111111111".
    spec.maskRuns = {{0x82, 0x03, 0x8C}};
    const std::vector<uint8_t> block = twdata::VectorBlock(spec);
    VectorSpriteData data;
    int32_t w = 0, h = 0;
    std::vector<std::vector<uint8_t>> masks;
    std::string why;
    ASSERT_TRUE(VectorData_Parse(block.data(), block.size(), &data, &w, &h, &masks, &why)) << why;
    ASSERT_EQ(masks.size(), 1u);
    // Bits fill each byte from the top and every row starts on a new byte. The 13-pixel run gives
    // its first 3 pixels to row 0, making 11100001 11000000, and its other 10 to row 1.
    EXPECT_EQ(masks[0], (std::vector<uint8_t>{0xE1, 0xC0, 0xFF, 0xC0}));
}

TEST(VectorGradient, RadialRampIsRedAtTheCentreAndBlueAtTheCorners) {
    VectorFillStyle g;
    g.kind = 2;
    g.gradientKind = 1;
    g.stops = {{0, kRed}, {255, kBlue}};
    int w = 0, h = 0;
    const std::vector<uint32_t> ramp = VectorGradient_Ramp(g, &w, &h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 64);
    EXPECT_EQ(ramp[31 * 64 + 31], kRed);  // r = c = 0
    // With the centre at texel 31, the corners lie 31 or 32 texels away on each axis. All four can
    // be exactly blue only if the ramp holds the last stop's colour beyond its end.
    for (size_t corner : {size_t(0), size_t(63), size_t(63 * 64), size_t(63 * 64 + 63)}) EXPECT_EQ(ramp[corner], kBlue);
    // Linear: the ends and the middle of the blend.
    g.gradientKind = 0;
    const std::vector<uint32_t> line = VectorGradient_Ramp(g, &w, &h);
    ASSERT_EQ(w, 256);
    EXPECT_EQ(line[0], kRed);
    EXPECT_EQ(line[255], kBlue);
    // An exact blend at 128 of 255 would give red 127 and blue 128. Expecting 127 for both pins
    // the sampler's rounding.
    EXPECT_EQ(VectorGradient_Sample(g, 128) & 0xFF, 127u);
    EXPECT_EQ((VectorGradient_Sample(g, 128) >> 16) & 0xFF, 127u);
    // A position below the range takes the first stop's colour, and a style without stops gives 0
    // instead of reading a stop.
    EXPECT_EQ(VectorGradient_Sample(g, -5), kRed);
    EXPECT_EQ(VectorGradient_Sample(VectorFillStyle{}, 10), 0u);
}

// ---- drawing ----

std::vector<std::pair<uint32_t, int>> g_states;
// Keeps the reference and mask count of each report, in order, in a global list that SetUp empties
// for every test.
void Watch(int, uint32_t ref, int masks) { g_states.push_back({ref, masks}); }

class VectorDrawTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        g_states.clear();
        VectorSprite_SetObserver(Watch);
        Draw_SetVectorAA(false);
    }
    void TearDown() override {
        // The observer is global and would go on recording draws made by later tests.
        VectorSprite_SetObserver(nullptr);
        Sprite_FreeVectorData(&sprite);
        Draw_SetVectorAA(true);
    }
    void Load(const twdata::VectorBlockSpec& spec) {
        const std::vector<uint8_t> block = twdata::VectorBlock(spec);
        sprite.type = SPRITE_VECTOR;
        // ASSERT_TRUE leaves only this helper, not the test that called it. The block dies on
        // return while drawing comes later, so the sprite must not depend on its memory.
        ASSERT_TRUE(Sprite_LoadVectorData(&sprite, block.data(), block.size(), 0, 0));
    }
    // The frame drawn at (0, 0) in window pixels, as the window shows it.
    std::vector<gpu_test::Rgba> DrawAndShow() {
        const int w = gpu_test::kWindowW, h = gpu_test::kWindowH;
        gpu_test::PlainPixelStates();
        DrawState_Reset();
        // Set after the reset, so that the test's choice holds whatever the reset does to it.
        Draw_SetVectorAA(aa);
        GR_D3D_BeginScene();
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Maps window pixels to clip space with y pointing down: (0, 0) goes to (-1, 1) and (w, h)
        // to (1, -1). The offsets sit in the last row.
        const float ortho[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        GR_SetMatrices(kIdentity, kIdentity, ortho);
        GR_D3D_Clear(0.0f, 0.0f, 0.0f, 1.0f);
        Sprite_DrawVector(&sprite, 0, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
        // Must come before the scene ends, so that vertices still queued are part of the picture
        // read back.
        VertexBuilder_Flush();
        GR_D3D_EndScene();
        GR_D3D_BlitToBackBuffer();
        return gpu_test::ReadTarget(nullptr, 0, 0, w, h);
    }

    CSprite sprite;
    bool aa = false;  // draw_enable_swf_aa for the frame
};

TEST_F(VectorDrawTest, StackedClipMasksRaiseTheReferenceAndUndoIt) {
    twdata::VectorBlockSpec spec;
    spec.format = 8;
    spec.items = {Shape(1, 0, 0, 60, 60, kRed), Shape(2, 20, 0, 80, 60, kGreen), Shape(3, 0, 10, 100, 30, kBlue),
                  Shape(4, 0, 0, 100, 90, kGreen)};
    // Three masks up to depth 10, a shape inside them, then one past them.
    spec.frames = {{{0, 0, 0, 0},
                    {Place(0, 1, 10), Place(1, 2, 10), Place(2, 3, 10), Place(3, 4), Place(0, 11)}}};
    Load(spec);
    const std::vector<gpu_test::Rgba> shown = DrawAndShow();
    // Six reports for five objects: the masks step the reference through 1, 2 and 3, the shape at
    // depth 4 is tested against 3, and past depth 10 both values are back to 0.
    EXPECT_EQ(g_states, (std::vector<std::pair<uint32_t, int>>{{1, 1}, {2, 2}, {3, 3}, {3, 3}, {0, 0}, {0, 0}}));
    // The green shape shows only inside all three masks: x 20..59, y 10..29;
    // the red square after them is drawn whole.
    // A style colour times the white draw colour is 255 x 255 >> 8 = 254 a channel.
    const gpu_test::Rgba black{0, 0, 0, 255}, red{254, 0, 0, 254}, green{0, 254, 0, 254};
    gpu_test::CountMismatches(
        shown, gpu_test::kWindowW, gpu_test::kWindowH,
        [&](int x, int y) {
            // Red is tested first because its square is drawn last, over whatever lies below.
            if (x < 60 && y < 60) return red;
            if (x >= 20 && x < 60 && y >= 10 && y < 30) return green;
            return black;
        },
        "clipped shapes", 0, false);
}

TEST_F(VectorDrawTest, AnOversizedMeshIsSkippedAndTheOthersDraw) {
    twdata::VectorBlockSpec spec;
    spec.format = 8;
    twdata::VectorItemSpec item = Shape(1, 10, 10, 30, 30, kRed);
    twdata::VectorMeshSpec big = Rect(50, 10, 90, 50);
    // The added vertices are zeros that no triangle uses, so only the count of 70000 makes this
    // mesh too big. Its rectangle would otherwise show at x 50 to 89.
    big.vertices.resize(70000 * 2, 0.0f);
    item.subshapes[0].meshes.push_back(big);
    // Placed after the big mesh to show that skipping one does not end the subshape.
    item.subshapes[0].meshes.push_back(Rect(100, 10, 120, 30));
    spec.items = {item};
    spec.frames = {{{0, 0, 0, 0}, {Place(0, 1)}}};
    Load(spec);
    CaptureConsole log;
    tagIConsole* saved = DebugConsole;
    // Swapped in after loading, so only messages from drawing are captured, and put back before
    // the checks because the log is a local object.
    DebugConsole = &log;
    const std::vector<gpu_test::Rgba> shown = DrawAndShow();
    DebugConsole = saved;
    EXPECT_EQ(log.text, "SWF subshape has too many verts!!\n");
    const gpu_test::Rgba black{0, 0, 0, 255}, red{254, 0, 0, 254};
    gpu_test::CountMismatches(
        shown, gpu_test::kWindowW, gpu_test::kWindowH,
        [&](int x, int y) {
            const bool first = x >= 10 && x < 30 && y >= 10 && y < 30;
            const bool third = x >= 100 && x < 120 && y >= 10 && y < 30;
            return first || third ? red : black;
        },
        "meshes around the skipped one", 0, false);
}

TEST_F(VectorDrawTest, RadialGradientFillIsRedInTheMiddleAndBlueOutside) {
    twdata::VectorBlockSpec spec;
    spec.format = 6;
    twdata::VectorItemSpec item = Shape(1, 0, 0, 80, 80, kRed);
    twdata::VectorFillSpec g;
    g.kind = 2;
    g.gradientKind = 1;
    g.stops = {{0, kRed}, {255, kBlue}};
    // The square's twentieths (0..1600) onto the gradient square (-16384..16384).
    const float k = 32768.0f / 1600.0f;
    // Worked through: 0 goes to -16384, 1600 to 32768 - 16384 = 16384, and the square's middle at
    // 800 to 0, the gradient's centre.
    g.matrix[0] = k;
    g.matrix[2] = -16384.0f;
    g.matrix[4] = k;
    g.matrix[5] = -16384.0f;
    item.subshapes[0].fills = {g};
    spec.items = {item};
    spec.frames = {{{0, 0, 0, 0}, {Place(0, 1)}}};
    Load(spec);
    const std::vector<gpu_test::Rgba> shown = DrawAndShow();
    auto at = [&](int x, int y) { return shown[size_t(y) * gpu_test::kWindowW + size_t(x)]; };
    const gpu_test::Rgba centre = at(39, 39), corner = at(1, 1), outside = at(100, 40);
    // Loose bounds, since the pixel lies beside the exact centre and may already hold a little
    // blue. The corner is past the last stop and can be compared exactly.
    EXPECT_GT(centre.r, 200) << centre;
    EXPECT_LT(centre.b, 60) << centre;
    EXPECT_EQ(corner, (gpu_test::Rgba{0, 0, 254, 254}));
    EXPECT_EQ(outside, (gpu_test::Rgba{0, 0, 0, 255}));
}

TEST_F(VectorDrawTest, AntiAliasedEdgesFadeOutAroundTheFill) {
    twdata::VectorBlockSpec spec;
    spec.format = 6;
    twdata::VectorItemSpec item = Shape(1, 20, 20, 60, 60, kRed);
    twdata::VectorMeshSpec& m = item.subshapes[0].meshes[0];
    // Pairs of vertex indices that close the ring 0-1-2-3-0. The offsets hold one x, y per vertex,
    // each pointing away from the square, such as (-1, -1) at the top left; turned round, the
    // fringe would fall inside the fill.
    m.aaEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    m.aaOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    spec.items = {item};
    spec.frames = {{{0, 0, 0, 0}, {Place(0, 1)}}};
    Load(spec);
    // One twentieth of a pixel on screen: the factor makes each offset 1 / 0.025 twentieths, 2 pixels.
    aa = true;
    const std::vector<gpu_test::Rgba> shown = DrawAndShow();
    auto at = [&](int x, int y) { return shown[size_t(y) * gpu_test::kWindowW + size_t(x)]; };
    EXPECT_EQ(at(40, 40), (gpu_test::Rgba{254, 0, 0, 254}));
    // The fringe reaches 2 pixels out from x = 20. Column 19 has its middle half a pixel outside
    // and is partly faded, while column 16 is 3.5 pixels out and stays background.
    const gpu_test::Rgba edge = at(19, 40);
    EXPECT_EQ(edge.r, 254) << edge;  // the outer colour keeps the channels, only alpha falls
    EXPECT_GT(edge.a, 0) << edge;
    EXPECT_LT(edge.a, 254) << edge;
    EXPECT_EQ(at(16, 40), (gpu_test::Rgba{0, 0, 0, 255}));
    // Without anti-aliasing nothing lies outside the square.
    aa = false;
    // The same sprite is drawn again. DrawAndShow clears the target first, so no fringe is left
    // from the earlier picture.
    EXPECT_EQ(DrawAndShow()[40 * gpu_test::kWindowW + 19], (gpu_test::Rgba{0, 0, 0, 255}));
}

}  // namespace

}  // namespace VectorSprite_test
