// Drawing forms of a font on the offscreen device: corner colours blended
// along a line, scaled and rotated lines landing where the turned glyph
// quads put them, and the extra spacing of laid-out lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "graphics/DrawState.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "graphics/textures/TextureTable.h"
#include "support/FontFixture.h"
#include "support/FontPageFixture.h"
#include "support/GpuFixture.h"

namespace FontDraw_test {

using namespace gpu_test;

namespace {

const Rgba kClearPixel{0x10, 0x20, 0x30, 0xFF};

// The font's page over the distinct-pixel texture, plus a white 32 x 32
// texture with a page over the whole of it.
class FontDrawFormsTest : public FontPageTest<72, 64> {
protected:
    void SetUp() override {
        FontPageTest::SetUp();
        if (HasFatalFailure()) return;
        whiteTexture = PatternTexture(32, 32, WhitePixel);
        ASSERT_GE(whiteTexture, 0);
        whitePage = PageEntry(0, 0, 32, 32, 0, 0, 32, 32, 32, 32, whiteTexture);
        font.glyphs = {blocks.Add(' ', 0, 0, 0, 0, 4, 0), blocks.Add('A', 1, 1, 5, 7, 12, 0),
                       blocks.Add('V', 8, 1, 5, 7, 10, 1, {{'A', -2}}), blocks.Add(0x25AF, 15, 1, 3, 9, 11, 2)};
    }

    int whiteTexture = -1;
    TexturePageEntry whitePage{};
};

// ---- corner colours ----

// A two-glyph line with red on the left and green on the right: each glyph
// takes its share of the ramp (sum / W to (sum + shift) / W), so the colour
// runs on from the first glyph into the second instead of starting over.
TEST_F(FontDrawFormsTest, ColourRampSpansTheWholeLine) {
    GlyphBlock b;
    CFontTW f;
    f.page = &whitePage;
    f.glyphs = {b.Add('A', 1, 1, 8, 6, 10, 0)};  // quads 10 wide, touching
    f.maxGlyphHeight = 6;
    const uint32_t red = 0x0000FF, green = 0x00FF00;
    f.DrawColour(11.0f, 20.0f, U32("AA").data(), red, green, green, red, 1.0f);
    const std::vector<Rgba> t = Target();
    ASSERT_EQ(t.size(), size_t(W) * H);
    // Quads cover x 10..29 and y 19..26; the amount at a pixel centre is its
    // share of the 20 pixels of advance.
    for (int y = 19; y < 27; ++y) {
        for (int x = 10; x < 30; ++x) {
            const double amount = (x - 10 + 0.5) / 20.0;
            const Rgba p = t[size_t(y) * W + x];
            SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ") " << p);
            EXPECT_NEAR(p.r, 255.0 * (1.0 - amount), 3.0);
            EXPECT_NEAR(p.g, 255.0 * amount, 3.0);
            EXPECT_EQ(p.b, 0);
        }
    }
    EXPECT_EQ(t[size_t(18) * W + 15], kClearPixel);
    EXPECT_EQ(t[size_t(20) * W + 30], kClearPixel);
}

// Glyphs without advance leave nothing to blend over: the glyph takes the
// left colours (c1 along the top, c4 along the bottom) instead of a ratio of 0 / 0.
TEST_F(FontDrawFormsTest, LineWithoutAdvanceTakesTheLeftColours) {
    GlyphBlock b;
    CFontTW f;
    f.page = &whitePage;
    f.glyphs = {b.Add('A', 1, 1, 8, 6, 0, 0)};
    f.maxGlyphHeight = 6;
    const uint32_t red = 0x0000FF, green = 0x00FF00;
    f.DrawColour(11.0f, 20.0f, U32("A").data(), red, green, green, red, 1.0f);
    f.DrawTransformedColour(41.0f, 20.0f, U32("A").data(), 1.0f, 1.0f, 0.0f, red, green, green, red, 1.0f);
    const std::vector<Rgba> t = Target();
    ASSERT_EQ(t.size(), size_t(W) * H);
    for (int left : {10, 40})
        for (int y = 19; y < 27; ++y)
            for (int x = left; x < left + 10; ++x)
                ASSERT_EQ(t[size_t(y) * W + x], (Rgba{255, 0, 0, 255})) << "(" << x << ", " << y << ")";
}

// c1 top-left, c2 top-right, c3 bottom-right, c4 bottom-left, for the plain
// and the transformed colour forms.
TEST_F(FontDrawFormsTest, CornerColoursGoToTheirCorners) {
    GlyphBlock b;
    CFontTW f;
    f.page = &whitePage;
    f.glyphs = {b.Add('A', 1, 1, 14, 14, 16, 0)};  // a 16 x 16 quad
    f.maxGlyphHeight = 14;
    const uint32_t red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000, white = 0xFFFFFF;
    const std::vector<std::pair<const char*, std::function<void()>>> forms = {
        {"DrawColour", [&] { f.DrawColour(21.0f, 11.0f, U32("A").data(), red, green, blue, white, 1.0f); }},
        {"DrawTransformedColour",
         [&] { f.DrawTransformedColour(21.0f, 11.0f, U32("A").data(), 1.0f, 1.0f, 0.0f, red, green, blue, white, 1.0f); }},
    };
    for (const auto& [name, draw] : forms) {
        SCOPED_TRACE(name);
        UsePixelTarget(target, W, H, kClear);
        draw();
        const std::vector<Rgba> t = Target();
        ASSERT_EQ(t.size(), size_t(W) * H);
        // The quad covers x 20..35, y 10..25; one pixel in from each corner.
        const Rgba tl = t[size_t(10) * W + 20], tr = t[size_t(10) * W + 35];
        const Rgba br = t[size_t(25) * W + 35], bl = t[size_t(25) * W + 20];
        EXPECT_GT(tl.r, 200) << tl;
        EXPECT_LT(tl.g, 60) << tl;
        EXPECT_LT(tl.b, 60) << tl;
        EXPECT_GT(tr.g, 200) << tr;
        EXPECT_LT(tr.r, 60) << tr;
        EXPECT_LT(tr.b, 60) << tr;
        EXPECT_GT(br.b, 200) << br;
        EXPECT_LT(br.r, 60) << br;
        EXPECT_LT(br.g, 60) << br;
        EXPECT_GT(bl.r, 200) << bl;
        EXPECT_GT(bl.g, 200) << bl;
        EXPECT_GT(bl.b, 200) << bl;
        EXPECT_EQ(t[size_t(9) * W + 20], kClearPixel);
        EXPECT_EQ(t[size_t(26) * W + 35], kClearPixel);
    }
}

// ---- scaled and rotated lines ----

// Where a glyph quad lies: pen, turned by the angle, and the quad's corner
// in glyph space ((offset - 1, -1), scaled), with its size.
struct PlacedGlyph {
    const FontGlyph* g;
    float penX, penY;
};

// The expected picture of turned glyph quads: a pixel whose centre, taken
// back into a glyph's frame, lies inside that glyph's quad shows its texel
// (later glyphs over earlier ones); every other pixel is clear.
std::vector<Rgba> TurnedPicture(const TexturePageEntry& page, const std::vector<PlacedGlyph>& glyphs, float xs,
                                float ys, float angle, int w, int h) {
    const double a = angle * 3.14159265358979 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    std::vector<Rgba> out(size_t(w) * h, kClearPixel);
    for (const PlacedGlyph& pg : glyphs) {
        const double lx0 = (pg.g->offset - 1) * xs, ly0 = -1.0 * ys;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Screen offset d = R(l) with R(lx, ly) = (lx c + ly s, -lx s + ly c).
                const double dx = x + 0.5 - pg.penX, dy = y + 0.5 - pg.penY;
                const double lx = dx * c - dy * s, ly = dx * s + dy * c;
                const double u = (lx - lx0) / xs, v = (ly - ly0) / ys;
                if (u < 0 || v < 0 || u >= pg.g->w + 2 || v >= pg.g->h + 2) continue;
                out[size_t(y) * w + x] = DistinctPixel(page.x + pg.g->x - 1 + int(u), page.y + pg.g->y - 1 + int(v));
            }
        }
    }
    return out;
}

TEST_F(FontDrawFormsTest, TurnedLinesLandWhereTheQuadsAreComputed) {
    const FontGlyph* A = font.glyphs[1];
    const FontGlyph* V = font.glyphs[2];
    struct Case {
        float angle, xs, ys;
    };
    // 0 takes the unturned path; the others turn every quad about its pen.
    const Case cases[] = {{0.0f, 1.0f, 1.0f}, {90.0f, 1.0f, 1.0f}, {180.0f, 1.0f, 1.0f},
                          {270.0f, 1.0f, 1.0f}, {90.0f, 2.0f, 1.0f}, {0.0f, 1.0f, 2.0f}};
    for (const Case& k : cases) {
        for (bool colourForm : {false, true}) {
            SCOPED_TRACE(testing::Message() << "angle " << k.angle << " scale " << k.xs << " x " << k.ys
                                            << (colourForm ? " (colour form)" : ""));
            UsePixelTarget(target, W, H, kClear);
            const float x = 34.0f, y = 30.0f;
            if (colourForm)
                font.DrawTransformedColour(x, y, U32("AV").data(), k.xs, k.ys, k.angle, 0xFFFFFF, 0xFFFFFF,
                                           0xFFFFFF, 0xFFFFFF, 1.0f);
            else
                font.DrawTransformed(x, y, U32("AV").data(), k.xs, k.ys, k.angle, 0xFFFFFF, 1.0f);
            // V follows A by A's advance less the kerning pair, along the turned line.
            const double a = k.angle * 3.14159265358979 / 180.0;
            const float step = (12 - 2) * k.xs;
            const std::vector<PlacedGlyph> glyphs = {
                {A, x, y}, {V, x + float(step * std::cos(a)), y - float(step * std::sin(a))}};
            const std::vector<Rgba> expected = TurnedPicture(page, glyphs, k.xs, k.ys, k.angle, W, H);
            const std::vector<Rgba> t = Target();
            ASSERT_EQ(t.size(), expected.size());
            int wrong = 0;
            for (int py = 0; py < H; ++py)
                for (int px = 0; px < W; ++px)
                    if (t[size_t(py) * W + px] != expected[size_t(py) * W + px] && ++wrong <= 3)
                        ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << t[size_t(py) * W + px]
                                      << ", expected " << expected[size_t(py) * W + px];
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The ascender offset raises a turned line along its own up direction.
TEST_F(FontDrawFormsTest, AscenderOffsetRaisesATurnedLineAlongItsUp) {
    font.ascenderOffset = 5;
    font.DrawTransformed(30.0f, 30.0f, U32("A").data(), 1.0f, 1.0f, 90.0f, 0xFFFFFF, 1.0f);
    const std::vector<Rgba> t = Target();
    // Turned by 90 degrees, up is to the left: the pen moves from x 30 to 25.
    const std::vector<Rgba> expected = TurnedPicture(page, {{font.glyphs[1], 25.0f, 30.0f}}, 1.0f, 1.0f, 90.0f, W, H);
    ASSERT_EQ(t.size(), expected.size());
    EXPECT_TRUE(t == expected);
}

// A signed-distance-field font's glyph images are larger by the spread: every
// form draws each quad that much further up and left.
TEST_F(FontDrawFormsTest, SpreadMovesEveryFormsQuadsUpAndLeft) {
    font.sdfEnabled = true;
    font.sdfSpread = 2;
    const uint32_t white = 0xFFFFFF;
    const std::vector<uint32_t> text = U32("AV");
    const std::vector<std::pair<const char*, std::function<void()>>> forms = {
        {"Draw", [&] { font.Draw(20.0f, 20.0f, text.data(), white, 1.0f); }},
        {"DrawColour", [&] { font.DrawColour(20.0f, 20.0f, text.data(), white, white, white, white, 1.0f); }},
        {"DrawTransformed", [&] { font.DrawTransformed(20.0f, 20.0f, text.data(), 1.0f, 1.0f, 0.0f, white, 1.0f); }},
        {"DrawTransformedColour", [&] {
             font.DrawTransformedColour(20.0f, 20.0f, text.data(), 1.0f, 1.0f, 0.0f, white, white, white, white, 1.0f);
         }},
    };
    const std::vector<Rgba> expected =
        TurnedPicture(page, {{font.glyphs[1], 18.0f, 18.0f}, {font.glyphs[2], 28.0f, 18.0f}}, 1.0f, 1.0f, 0.0f, W, H);
    for (const auto& [name, draw] : forms) {
        SCOPED_TRACE(name);
        UsePixelTarget(target, W, H, kClear);
        draw();
        const std::vector<Rgba> t = Target();
        ASSERT_EQ(t.size(), expected.size());
        EXPECT_TRUE(t == expected);
    }
}

// ---- laid-out lines ----

TEST_F(FontDrawFormsTest, LaidOutLinesAddCharacterAndSpaceSpacing) {
    font.glyphs.pop_back();  // no U+25AF: Q has no glyph
    font.ascender = 7;       // glyph tops sit maxGlyphHeight - ascender = 2 below the line's y
    struct Case {
        const char* text;
        float charSpacing, spaceExtra;
        std::vector<int> pens;  // pen x of each glyph drawn, before its offset
    };
    const Case cases[] = {
        {"A A", 2.0f, 5.0f, {5, 5 + 12 + 2 + 4 + 2 + 5}},
        {"AQA", 2.0f, 5.0f, {5, 5 + 12 + 2 + 2}},  // a missing glyph still takes the spacing
        {"AV", 3.0f, 0.0f, {5, 5 + 12 + 3 - 2}},   // kerning as in a plain line
        {"A  A", 0.0f, 1.5f, {5, 5 + 12 + 4 + 4 + 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UsePixelTarget(target, W, H, kClear);
        font.DrawLine(5.0f, 10.0f, U32(c.text).data(), 0xFFFFFF, 1.0f, c.charSpacing, c.spaceExtra);
        std::vector<PlacedGlyph> glyphs;
        size_t k = 0;
        for (const char* p = c.text; *p != 0; ++p) {
            if (*p == ' ' || *p == 'Q') continue;
            glyphs.push_back({*p == 'A' ? font.glyphs[1] : font.glyphs[2], float(c.pens.at(k++)), 12.0f});
        }
        const std::vector<Rgba> expected = TurnedPicture(page, glyphs, 1.0f, 1.0f, 0.0f, W, H);
        const std::vector<Rgba> t = Target();
        ASSERT_EQ(t.size(), expected.size());
        EXPECT_TRUE(t == expected);
    }
}

}  // namespace

// ---- sprite fonts ----

namespace {

// A sprite font over a two-frame sprite (4 x 6 frames, origin (1, 2)): A is
// frame 0, B frame 1, each 5 apart.
class SpriteFontDrawTest : public FontDrawFormsTest {
protected:
    void SetUp() override {
        FontDrawFormsTest::SetUp();
        if (HasFatalFailure()) return;
        sprite = Sprite_AddEmpty();
        ASSERT_GE(sprite, 0);
        std::vector<uint32_t> strip(8 * 6, 0xFF00C0FFu);
        ASSERT_TRUE(Sprite_Get(sprite)->LoadFromPixels(strip.data(), 8, 6, 2, false, false, false, 1, 2, false));
        spriteFont.spriteIndex = sprite;
        spriteFont.glyphs = {b.Add(' ', 0, 0, 0, 6, 5, 0), b.Add('A', 0, 0, 0, 6, 5, 0), b.Add('B', 0, 0, 1, 6, 5, 0)};
        spriteFont.maxGlyphHeight = 6;
        spriteFont.ascender = 6;
        DrawRoom_CullSuspended = 1;
    }
    void TearDown() override {
        DrawRoom_CullSuspended = 0;
        Sprite_Delete(sprite);
        FontDrawFormsTest::TearDown();
    }
    // The rectangle of pixels drawn: left, top, right, bottom (inclusive).
    std::vector<int> Drawn() {
        const std::vector<Rgba> t = Target();
        std::vector<int> box = {W, H, -1, -1};
        for (int y = 0; y < H && !t.empty(); ++y)
            for (int x = 0; x < W; ++x)
                if (t[size_t(y) * W + x] != kClearPixel) {
                    box[0] = std::min(box[0], x);
                    box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x);
                    box[3] = std::max(box[3], y);
                }
        return box;
    }

    int sprite = -1;
    GlyphBlock b;
    CFontTW spriteFont;
};

// Every form but the laid-out line puts the sprite's origin on the pen, so
// "A B" at (10, 20) covers (9, 18) to (9 + 10 + 3, 18 + 5); a turn too small
// to move a pixel changes nothing; the laid-out line puts the top-left there.
TEST_F(SpriteFontDrawTest, FormsPlaceTheSpriteOriginOnThePen) {
    const uint32_t white = 0xFFFFFF;
    const uint32_t* text = nullptr;
    const std::vector<uint32_t> line = U32("A B");
    text = line.data();
    const std::vector<std::pair<const char*, std::function<void()>>> forms = {
        {"Draw", [&] { spriteFont.Draw(10.0f, 20.0f, text, white, 1.0f); }},
        {"DrawColour", [&] { spriteFont.DrawColour(10.0f, 20.0f, text, white, white, white, white, 1.0f); }},
        {"DrawTransformed 0", [&] { spriteFont.DrawTransformed(10.0f, 20.0f, text, 1.0f, 1.0f, 0.0f, white, 1.0f); }},
        {"DrawTransformed 0.01",
         [&] { spriteFont.DrawTransformed(10.0f, 20.0f, text, 1.0f, 1.0f, 0.01f, white, 1.0f); }},
        {"DrawTransformedColour 0.01", [&] {
             spriteFont.DrawTransformedColour(10.0f, 20.0f, text, 1.0f, 1.0f, 0.01f, white, white, white, white, 1.0f);
         }},
    };
    for (const auto& [name, draw] : forms) {
        SCOPED_TRACE(name);
        UsePixelTarget(target, W, H, kClear);
        draw();
        EXPECT_EQ(Drawn(), (std::vector<int>{9, 18, 22, 23}));
    }
    UsePixelTarget(target, W, H, kClear);
    spriteFont.DrawLine(10.0f, 20.0f, text, white, 1.0f, 1.0f, 2.0f);
    // Pens 10, 10 + 5 + 1 (A) + 5 + 1 + 2 (the space) = 24.
    EXPECT_EQ(Drawn(), (std::vector<int>{10, 20, 27, 25}));
}

}  // namespace

}  // namespace FontDraw_test
