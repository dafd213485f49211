// The draw_text builtins and the font and alignment entries of compiled code
// on the offscreen device: glyphs of a writer-made font read back pixel for
// pixel where alignment, separation, wrapping, scale and colours put them,
// numbers drawn as their text, and a font that does not exist.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_DrawSprite.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/text/Font.h"
#include "graphics/text/Text.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/Views.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "shell/GameData.h"
#include "support/BuiltinCalls.h"
#include "support/GameFile.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"

namespace DrawText_test {

using namespace gpu_test;
using testvalues::Num;
using testvalues::Str;

namespace {

constexpr uint32_t kClear = 0xFF302010u;
const Rgba kClearPixel{0x10, 0x20, 0x30, 0xFF};
constexpr int W = 64, H = 48;

// The font: space 3, "7" 3 x 5, "a" 4 x 6 drawn one pixel right of the pen,
// "b" 5 x 8 (the tallest: the line height is 8). Glyph images come from a
// pattern page in which no two pixels are alike.
const char* kManifest = R"({
    "general": {"version": 17},
    "fonts": [{"name": "fnt_test", "family": "Test", "glyphs": [
        {"char": 32, "shift": 3},
        {"char": 55, "x": 1, "y": 1, "w": 3, "h": 5, "shift": 5},
        {"char": 97, "x": 6, "y": 1, "w": 4, "h": 6, "shift": 6, "offset": 1},
        {"char": 98, "x": 12, "y": 1, "w": 5, "h": 8, "shift": 7}]}]
})";

struct Glyph {
    int x, y, w, h, shift, offset;
};
const std::map<char, Glyph> kGlyphs = {
    {'7', {1, 1, 3, 5, 5, 0}}, {'a', {6, 1, 4, 6, 6, 1}}, {'b', {12, 1, 5, 8, 7, 0}}};
constexpr int kLineHeight = 8;

// One glyph drawn with its pen at (x, y), scaled: its quad reaches one
// (scaled) pixel beyond the glyph image on every side and shows the page
// around the image.
struct Placed {
    char ch;
    int x, y;
    int scale = 1;
};

// The pixels a list of glyphs gives, tinted by the colour's channels.
std::vector<Rgba> Expected(const std::vector<Placed>& glyphs, uint32_t tint = 0xFFFFFF) {
    std::vector<Rgba> out(size_t(W) * H, kClearPixel);
    for (const Placed& p : glyphs) {
        const Glyph& g = kGlyphs.at(p.ch);
        const int left = p.x + (g.offset - 1) * p.scale, top = p.y - p.scale;
        for (int j = 0; j < (g.h + 2) * p.scale; ++j)
            for (int i = 0; i < (g.w + 2) * p.scale; ++i) {
                const int X = left + i, Y = top + j;
                if (X < 0 || Y < 0 || X >= W || Y >= H) continue;
                Rgba c = DistinctPixel(g.x - 1 + i / p.scale, g.y - 1 + j / p.scale);
                c.r = (tint & 0xFF) ? c.r : 0;
                c.g = (tint & 0xFF00) ? c.g : 0;
                c.b = (tint & 0xFF0000) ? c.b : 0;
                out[size_t(Y) * W + X] = c;
            }
    }
    return out;
}

// Draws go into a 64 x 48 surface pushed as the render target; the loaded
// font is current and draws from the pattern page.
class DrawTextTest : public GpuTest, public BuiltinCalls {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(LoadManifestGame(kManifest));
        g_GameDataFile.layerMode = false;
        GR_Texture_ResetTargetsForTest();
        GR_Surface_ResetForTest();
        PlainPixelStates();
        DrawState_Reset();
        DrawRoom_InGUI = false;
        GR_ResetTransforms();
        GR_SetViewport(0, 0, kWindowW, kWindowH);
        GR_SetViewArea(0.0f, 0.0f, float(kWindowW), float(kWindowH), 0.0f);
        Error_SetSuppressed(true);
        Function_FreeAll();
        InitDrawSpriteFunctions();

        texture = PatternTexture(40, 16, DistinctPixel);
        ASSERT_GE(texture, 0);
        page = PageEntry(0, 0, 40, 16, 0, 0, 40, 16, 40, 16, texture);
        ASSERT_NE(Font_Get(0), nullptr);
        Font_Get(0)->page = &page;
        Draw_SetFont(0);
        ASSERT_EQ(Font_GetCurrent(), 0);
        Draw_SetHalign(0);
        GR_Text_SetVAlign(0);
        Draw_SetColour(0xFFFFFF);
        dest = GR_Surface_Create(W, H, -1, eSurface_RGBA8);
        ASSERT_GE(dest, 0);
    }
    void TearDown() override {
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        GR_Text_ResetState();
        Font_FreeDefault();
        Font_Init();
        GameData_Free();
        GameData_ClearLoadError();
        GR_Surface_ResetForTest();
        Texture_Shutdown();
        GR_Texture_ResetTargetsForTest();
        Function_FreeAll();
        DrawState_Reset();
        RenderStateManager::Reset();
        GR_ResetStates();
    }

    std::vector<Rgba> DrawInto(const std::function<void()>& draw) { return DrawIntoSurface(dest, kClear, draw); }

    // The differing pixels (a few reported).
    static int Mismatches(const std::vector<Rgba>& got, const std::vector<Rgba>& want, const std::string& what) {
        if (got.size() != want.size()) {
            ADD_FAILURE() << what << ": the surface could not be read";
            return W * H;
        }
        int wrong = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i] && ++wrong <= 4)
                ADD_FAILURE() << what << ": pixel " << i % W << "," << i / W << " is " << got[i] << ", want "
                              << want[i];
        return wrong;
    }

    int texture = -1;
    TexturePageEntry page{};
    int32_t dest = -1;
};

// "7a" over "b" at (20, 10): each line moved left by its width (11, then 7),
// halved in integers when centred; the block moved up by half of (or all of)
// the line height plus the separations.
TEST_F(DrawTextTest, DrawTextPlacesEachLineByTheAlignment) {
    struct Case {
        int halign, valign;
        int dx1, dx2, dy;
    };
    const Case cases[] = {{0, 0, 0, 0, 0},     {1, 0, -5, -3, 0},  {2, 0, -11, -7, 0},
                          {0, 1, 0, 0, -8},    {2, 2, -11, -7, -16}, {7, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        const std::string what = testing::PrintToString(std::vector<int>{c.halign, c.valign});
        Draw_SetHalign(c.halign);
        GR_Text_SetVAlign(c.valign);
        const std::vector<Rgba> got = DrawInto([&] { CallArgs("draw_text", {Num(20), Num(18), Str("7a\nb")}); });
        EXPECT_EQ(RaisedError(), "") << what;
        const int y = 18 + c.dy;
        EXPECT_EQ(Mismatches(got, Expected({{'7', 20 + c.dx1, y}, {'a', 25 + c.dx1, y}, {'b', 20 + c.dx2, y + 8}}),
                             what),
                  0);
    }
    EXPECT_EQ(GR_Text_GetHAlign(), 0) << "an alignment other than 1 and 2 is left";
}

// The plain forms draw in the draw colour; a number draws as its text.
TEST_F(DrawTextTest, PlainFormsUseTheDrawColourAndTheTextOfAnyValue) {
    Draw_SetColour(0x0000FF);
    std::vector<Rgba> got = DrawInto([&] { CallArgs("draw_text", {Num(10), Num(10), Num(7)}); });
    EXPECT_EQ(Mismatches(got, Expected({{'7', 10, 10}}, 0x0000FF), "draw_text of 7"), 0);
    got = DrawInto([&] { CallArgs("draw_text_transformed", {Num(10), Num(10), Str("7"), Num(2), Num(3), Num(0)}); });
    // Scaled 2 x 3 about the pen: a quad of 10 x 21.
    std::vector<Rgba> want(size_t(W) * H, kClearPixel);
    const Glyph& g = kGlyphs.at('7');
    for (int j = 0; j < (g.h + 2) * 3; ++j)
        for (int i = 0; i < (g.w + 2) * 2; ++i) {
            Rgba c = DistinctPixel(g.x - 1 + i / 2, g.y - 1 + j / 3);
            c.g = c.b = 0;
            want[size_t(10 - 3 + j) * W + 10 - 2 + i] = c;
        }
    EXPECT_EQ(Mismatches(got, want, "draw_text_transformed 2 x 3"), 0);
}

// The ext forms take the separation (-1: the line height) and wrap at
// spaces within the width.
TEST_F(DrawTextTest, SeparationAndWrapWidthReachTheLayout) {
    struct Case {
        double sep, width;
        std::vector<Placed> glyphs;
    };
    const Case cases[] = {
        {-1, -1, {{'7', 10, 5}, {'a', 18, 5}}},
        {-1, 6, {{'7', 10, 5}, {'a', 10, 5 + kLineHeight}}},
        {20, 6, {{'7', 10, 5}, {'a', 10, 25}}},
    };
    for (const Case& c : cases) {
        const std::string what = testing::PrintToString(std::vector<double>{c.sep, c.width});
        std::vector<Rgba> got =
            DrawInto([&] { CallArgs("draw_text_ext", {Num(10), Num(5), Str("7 a"), Num(c.sep), Num(c.width)}); });
        EXPECT_EQ(Mismatches(got, Expected(c.glyphs), "draw_text_ext " + what), 0);
        got = DrawInto([&] {
            CallArgs("draw_text_ext_transformed",
                     {Num(10), Num(5), Str("7 a"), Num(c.sep), Num(c.width), Num(1), Num(1), Num(0)});
        });
        EXPECT_EQ(Mismatches(got, Expected(c.glyphs), "draw_text_ext_transformed " + what), 0);
    }
}

// The colour forms draw with their own corner colours and alpha whatever the
// draw colour; both spellings.
TEST_F(DrawTextTest, ColourFormsTintWithTheirOwnColours) {
    Draw_SetColour(0x00FF00);
    const RValue red = Num(0x0000FF), one = Num(1);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::vector<Placed> glyphs;
    };
    const std::vector<Placed> oneLine = {{'7', 10, 5}, {'a', 18, 5}};
    const std::vector<Placed> twoLines = {{'7', 10, 5}, {'a', 10, 17}};
    const Case cases[] = {
        {"draw_text_color", {Num(10), Num(5), Str("7 a"), red, red, red, red, one}, oneLine},
        {"draw_text_colour", {Num(10), Num(5), Str("7 a"), red, red, red, red, one}, oneLine},
        {"draw_text_ext_color", {Num(10), Num(5), Str("7 a"), Num(12), Num(6), red, red, red, red, one}, twoLines},
        {"draw_text_ext_colour", {Num(10), Num(5), Str("7 a"), Num(12), Num(6), red, red, red, red, one}, twoLines},
        {"draw_text_transformed_color",
         {Num(10), Num(5), Str("7 a"), one, one, Num(0), red, red, red, red, one}, oneLine},
        {"draw_text_transformed_colour",
         {Num(10), Num(5), Str("7 a"), one, one, Num(0), red, red, red, red, one}, oneLine},
        {"draw_text_ext_transformed_color",
         {Num(10), Num(5), Str("7 a"), Num(12), Num(6), one, one, Num(0), red, red, red, red, one}, twoLines},
        {"draw_text_ext_transformed_colour",
         {Num(10), Num(5), Str("7 a"), Num(12), Num(6), one, one, Num(0), red, red, red, red, one}, twoLines},
    };
    for (const Case& c : cases) {
        const std::vector<Rgba> got = DrawInto([&] { CallArgs(c.name, c.args); });
        EXPECT_EQ(RaisedError(), "") << c.name;
        EXPECT_EQ(Mismatches(got, Expected(c.glyphs, 0x0000FF), c.name), 0);
    }
}

// A font that does not exist selects the built-in font (-1), which still draws.
TEST_F(DrawTextTest, AMissingFontSelectsTheBuiltInOne) {
    // The built-in font's image comes from the built-in image table.
    BuiltinImage_SetTable(BuiltinImage_DefaultTable());
    Draw_SetFont(57);
    EXPECT_EQ(Font_GetCurrent(), -1);
    const std::vector<Rgba> got = DrawInto([&] { CallArgs("draw_text", {Num(10), Num(10), Str("7a")}); });
    EXPECT_EQ(RaisedError(), "");
    int drawn = 0;
    for (const Rgba& p : got) drawn += p != kClearPixel;
    EXPECT_GT(drawn, 0);
    // Not the test font's glyphs.
    EXPECT_NE(got, Expected({{'7', 10, 10}, {'a', 15, 10}}));
    Draw_SetFont(0);
    EXPECT_EQ(Font_GetCurrent(), 0);
}

}  // namespace

}  // namespace DrawText_test
