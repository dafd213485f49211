// draw_highscore on the offscreen device: the ten places of the high-score
// table drawn as text with a writer-made font, names from the left edge and
// scores ending at the right edge, rows a tenth of the height apart (integer
// division), in the draw colour and alignment; read back pixel for pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_DrawSprite.h"
#include "functions/Function/Function_Interaction.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/text/Font.h"
#include "graphics/text/Text.h"
#include "graphics/textures/TextureTable.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "shell/GameData.h"
#include "shell/Highscore.h"
#include "support/BuiltinCalls.h"
#include "support/GameFile.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"

namespace DrawHighscore_test {

using namespace gpu_test;
using testvalues::Num;
using testvalues::Str;

namespace {

constexpr uint32_t kClear = 0xFF302010u;
const Rgba kClearPixel{0x10, 0x20, 0x30, 0xFF};
constexpr int W = 112, H = 100;
constexpr int kPageW = 64, kPageH = 16;

// Every character the table shows: the letters of "<nobody>" (names are made
// of them too) and the ten digits. Glyph i lies at column i % 12, row i / 12
// of the page; widths and advances differ so that a wrong width shows.
const std::string kChars = "<nobody>0123456789";

struct Glyph {
    int x, y, w, h, shift;
};
std::map<char, Glyph> MakeGlyphs() {
    std::map<char, Glyph> glyphs;
    for (size_t i = 0; i < kChars.size(); ++i) {
        const int n = static_cast<int>(i);
        const int w = 3 + n % 2;
        glyphs[kChars[i]] = Glyph{1 + (n % 12) * 5, 1 + (n / 12) * 7, w, 5, w + 1 + n % 3};
    }
    return glyphs;
}
const std::map<char, Glyph> kGlyphs = MakeGlyphs();

std::string Manifest() {
    std::string glyphs = R"({"char": 32, "shift": 3})";
    for (const auto& [c, g] : kGlyphs)
        glyphs += ", {\"char\": " + std::to_string(int(c)) + ", \"x\": " + std::to_string(g.x) +
                  ", \"y\": " + std::to_string(g.y) + ", \"w\": " + std::to_string(g.w) + ", \"h\": " +
                  std::to_string(g.h) + ", \"shift\": " + std::to_string(g.shift) + "}";
    return R"({"general": {"version": 17}, "fonts": [{"name": "fnt_scores", "family": "Test", "glyphs": [)" + glyphs +
           "]}]}";
}

int Width(const std::string& text) {
    int w = 0;
    for (char c : text) w += kGlyphs.at(c).shift;
    return w;
}

// The picture of texts drawn in order, each with its pen at (x, y): a glyph's
// quad reaches one pixel beyond its image on every side and shows the page
// there; channels the tint lacks are dark.
struct Text {
    std::string text;
    int x, y;
};
std::vector<Rgba> Picture(const std::vector<Text>& texts, uint32_t tint) {
    std::vector<Rgba> out(size_t(W) * H, kClearPixel);
    for (const Text& t : texts) {
        int pen = t.x;
        for (char c : t.text) {
            const Glyph& g = kGlyphs.at(c);
            for (int j = 0; j < g.h + 2; ++j)
                for (int i = 0; i < g.w + 2; ++i) {
                    const int X = pen - 1 + i, Y = t.y - 1 + j;
                    if (X < 0 || Y < 0 || X >= W || Y >= H) continue;
                    Rgba p = DistinctPixel(g.x - 1 + i, g.y - 1 + j);
                    if ((tint & 0xFF) == 0) p.r = 0;
                    if ((tint & 0xFF00) == 0) p.g = 0;
                    if ((tint & 0xFF0000) == 0) p.b = 0;
                    out[size_t(Y) * W + X] = p;
                }
            pen += g.shift;
        }
    }
    return out;
}

class DrawHighscoreTest : public GpuTest, public BuiltinCalls {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(LoadManifestGame(Manifest()));
        g_GameDataFile.layerMode = false;
        ResetDrawing();
        Error_SetSuppressed(true);
        Function_FreeAll();
        InitInteractionFunctions();
        Highscore_Reset();

        texture = PatternTexture(kPageW, kPageH, DistinctPixel);
        ASSERT_GE(texture, 0);
        page = PageEntry(0, 0, kPageW, kPageH, 0, 0, kPageW, kPageH, kPageW, kPageH, texture);
        ASSERT_NE(Font_Get(0), nullptr);
        Font_Get(0)->page = &page;
        Draw_SetFont(0);
        Draw_SetHalign(0);
        GR_Text_SetVAlign(0);
        Draw_SetColour(0xFFFFFF);
        dest = GR_Surface_Create(W, H, -1, eSurface_RGBA8);
        ASSERT_GE(dest, 0);
    }
    void TearDown() override {
        Highscore_Reset();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        GR_Text_ResetState();
        Font_FreeDefault();
        Font_Init();
        GameData_Free();
        GameData_ClearLoadError();
        GR_Surface_ResetForTest();
        Function_FreeAll();
        ReleaseDrawing();
    }

    static int Mismatches(const std::vector<Rgba>& got, const std::vector<Rgba>& want, const std::string& what) {
        return CountMismatches(got, W, H, [&](int x, int y) { return want[size_t(y) * W + x]; }, what, 0, false);
    }

    int texture = -1;
    TexturePageEntry page{};
    int32_t dest = -1;
};

// The texts the table gives when drawn between (x1, y1) and (x2, y2): per
// place its name at x1 and its score ending at x2, each moved by the
// horizontal alignment as any text is.
std::vector<Text> TableTexts(const std::vector<std::pair<std::string, int>>& places, int x1, int y1, int x2, int y2,
                             int halign) {
    const int row = (y2 - y1) / 10;
    auto aligned = [halign](const std::string& s, int x) {
        return halign == 1 ? x - Width(s) / 2 : halign == 2 ? x - Width(s) : x;
    };
    std::vector<Text> texts;
    for (size_t i = 0; i < places.size(); ++i) {
        const int y = y1 + static_cast<int>(i) * row;
        const std::string score = std::to_string(places[i].second);
        texts.push_back({places[i].first, aligned(places[i].first, x1), y});
        texts.push_back({score, aligned(score, x2 - Width(score)), y});
    }
    return texts;
}

TEST_F(DrawHighscoreTest, TenPlacesNamesLeftScoresEndingAtTheRightEdge) {
    // Ties go below the place already there; the rest stay empty.
    Call("highscore_add", {Str("bob"), Num(500)});
    Call("highscore_add", {Str("dy"), Num(120)});
    Call("highscore_add", {Str("nod"), Num(500)});
    Call("highscore_add", {Str("by"), Num(7)});
    std::vector<std::pair<std::string, int>> places = {{"bob", 500}, {"nod", 500}, {"dy", 120}, {"by", 7}};
    while (places.size() < 10) places.push_back({"<nobody>", 0});

    struct Case {
        int x1, y1, x2, y2;
        uint32_t colour;
        int halign;
    };
    const Case cases[] = {
        {2, 1, 100, 96, 0xFFFFFF, 0},  // 95 / 10: rows 9 pixels apart
        {5, 3, 90, 82, 0x00FF00, 0},   // 79 / 10: 7 apart, drawn in green
        {40, 0, 104, 99, 0xFFFFFF, 2}, // right-aligned: every text moves left by its width
        {2, 90, 100, 5, 0xFFFFFF, 0},  // -85 / 10 truncates to -8: rows go up
    };
    for (const Case& c : cases) {
        const std::string what = testing::PrintToString(std::vector<int>{c.x1, c.y1, c.x2, c.y2, c.halign});
        Draw_SetColour(static_cast<int32_t>(c.colour));
        Draw_SetHalign(c.halign);
        const std::vector<Rgba> got = DrawIntoSurface(dest, kClear, [&] {
            const RValue r = Call("draw_highscore", {Num(c.x1), Num(c.y1), Num(c.x2), Num(c.y2)});
            EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
        });
        EXPECT_EQ(RaisedError(), "") << what;
        EXPECT_EQ(Mismatches(got, Picture(TableTexts(places, c.x1, c.y1, c.x2, c.y2, c.halign), c.colour), what), 0);
    }
}

TEST_F(DrawHighscoreTest, AClearedTableShowsNobodyWithZeroAndTooFewArgumentsDrawNothing) {
    Call("highscore_add", {Str("bob"), Num(500)});
    Call("highscore_clear");
    const std::vector<std::pair<std::string, int>> places(10, {"<nobody>", 0});
    std::vector<Rgba> got =
        DrawIntoSurface(dest, kClear, [&] { Call("draw_highscore", {Num(4), Num(2), Num(108), Num(92)}); });
    EXPECT_EQ(Mismatches(got, Picture(TableTexts(places, 4, 2, 108, 92, 0), 0xFFFFFF), "cleared"), 0);
    got = DrawIntoSurface(dest, kClear, [&] { Call("draw_highscore", {Num(4), Num(2), Num(108)}); });
    EXPECT_EQ(Mismatches(got, std::vector<Rgba>(size_t(W) * H, kClearPixel), "three arguments"), 0);
}

}  // namespace

}  // namespace DrawHighscore_test
