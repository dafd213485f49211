// Fonts: the FONT chunk read through the real loader from writer-made files
// in both record layouts, broken records that fail the load, glyph lookup
// with the replacement glyph, kerning, widths, the current and default font,
// and glyphs drawn on the offscreen device at their advances.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "datawriter/DataWriter.h"
#include "graphics/DrawState.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/text/Font.h"
#include "graphics/textures/TextureTable.h"
#include "shell/GameData.h"
#include "shell/GameOptions.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/FontFixture.h"
#include "support/FontPageFixture.h"
#include "support/GpuFixture.h"

namespace Font_test {

using namespace gpu_test;

namespace {


twdata::FontGlyphRecord G(uint16_t ch, int16_t x, int16_t y, int16_t w, int16_t h, int16_t shift, int16_t offset,
                          std::vector<std::pair<int16_t, int16_t>> pairs = {}) {
    twdata::FontGlyphRecord g;
    g.ch = ch;
    g.x = x, g.y = y, g.w = w, g.h = h, g.shift = shift, g.offset = offset;
    g.pairs = std::move(pairs);
    return g;
}

// Two fonts and an empty slot between them.
std::vector<twdata::Font> SampleFonts() {
    twdata::Font a;
    a.name = "fnt_title";
    a.family = "Serif Display";
    a.size = -14.0f;
    a.bold = true;
    a.first = 65;
    a.charset = 3;
    a.antialiasWord = 2;  // antialias 1
    a.last = 0x25AF;
    a.page = 1;
    a.scaleX = 1.5f;
    a.scaleY = 2.0f;
    a.ascenderOffset = 3;
    a.ascender = 9;
    a.sdfSpread = 4;
    a.glyphs = {G('A', 1, 2, 5, 7, 6, 0), G('V', 8, 2, 5, 9, 6, -1, {{-3, 1}, {'A', -2}}), G(0x25AF, 14, 2, 4, 8, 5, 1)};
    twdata::Font empty;
    empty.empty = true;
    twdata::Font b;
    b.name = "fnt_small";
    b.family = "Mono";
    b.italic = true;
    b.glyphs = {G(' ', 0, 0, 0, 0, 3, 0)};
    return {a, empty, b};
}

// Loads data files through the real loader; the table is emptied after each test.
class FontLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = DebugConsole;
        DebugConsole = &log_;
    }
    void TearDown() override {
        // A default font made in the test goes with its texture.
        Font_FreeDefault();
        Texture_Shutdown();
        Font_Init();
        GameData_Free();
        GameData_ClearLoadError();
        DebugConsole = saved_;
    }
    // The file's bytes: the fonts over three page records, at the format version given.
    static std::vector<uint8_t> Build(uint8_t version, const std::vector<twdata::Font>& fonts) {
        twdata::Writer w;
        twdata::General g;
        g.version = version;
        w.SetGeneral(g);
        twdata::TextureSet t;
        t.pages.resize(3);
        t.pages[1].w = 40;
        t.pages[1].h = 24;
        const twdata::Mark first = twdata::AddTextures(w, t);
        twdata::AddFonts(w, fonts, first);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(w.Build(&bytes, &error)) << error;
        return bytes;
    }
    static bool Load(const std::vector<uint8_t>& bytes) {
        GameData_Free();
        GameData_ClearLoadError();
        return LoadGameBytes(bytes);
    }
    // File offset of record n of the FONT chunk.
    static uint32_t RecordAt(const std::vector<uint8_t>& bytes, int n) {
        const twdata::ChunkSpan c = twdata::FindChunk(bytes, "FONT");
        uint32_t at = 0;
        std::memcpy(&at, &bytes[c.payloadPos + 4 + 4 * n], 4);
        return at;
    }
    static uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    }

    CaptureConsole log_;
    tagIConsole* saved_ = nullptr;
};

// ---- the FONT chunk ----

TEST_F(FontLoadTest, BothLayoutsFillTheTable) {
    for (uint8_t version : {uint8_t(17), uint8_t(14)}) {
        SCOPED_TRACE(int(version));
        const bool current = version >= 17;
        ASSERT_TRUE(Load(Build(version, SampleFonts()))) << GameData_GetLoadError();
        EXPECT_EQ(Font_Count(), 2);
        EXPECT_EQ(Font_Find("fnt_title"), 0);
        EXPECT_EQ(Font_Find("fnt_small"), 2);
        EXPECT_EQ(Font_Find("fnt_Small"), -1);
        EXPECT_FALSE(Font_Exists(1));
        EXPECT_STREQ(Font_GetName(1), "<undefined>");
        EXPECT_STREQ(Font_GetName(2), "fnt_small");

        const CFontTW* f = Font_Get(0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, "Serif Display");
        EXPECT_FLOAT_EQ(f->GetSize(), 14.0f);  // stored negative
        EXPECT_TRUE(f->GetBold());
        EXPECT_FALSE(f->GetItalic());
        EXPECT_EQ(f->first, 65);
        EXPECT_EQ(f->charset, 3);
        EXPECT_EQ(f->antialias, 1);
        EXPECT_EQ(f->GetLast(), 0x25AF);
        ASSERT_NE(f->page, nullptr);
        EXPECT_EQ(f->pageWidth, 40);
        EXPECT_EQ(f->pageHeight, 24);
        EXPECT_FLOAT_EQ(f->scaleX, 1.5f);
        EXPECT_FLOAT_EQ(f->scaleY, 2.0f);
        EXPECT_EQ(f->ascenderOffset, current ? 3 : 0);
        EXPECT_EQ(f->ascender, current ? 9 : 0);
        EXPECT_EQ(f->GetSdfEnabled(), current);
        EXPECT_FLOAT_EQ(f->pad, 0.0f);
        EXPECT_EQ(f->glyphCount, 3);
        EXPECT_EQ(f->maxGlyphHeight, 9);
        EXPECT_EQ(f->LineHeight(nullptr), 18);

        const FontGlyph* v = f->GetGlyph('V');
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->x, 8);
        EXPECT_EQ(v->h, 9);
        EXPECT_EQ(v->offset, -1);
        int amount = 0;
        EXPECT_TRUE(FontGlyph_FindKerning('A', v, &amount));
        EXPECT_EQ(amount, -2);
        EXPECT_EQ(f->GetGlyph('B'), f->GetGlyph(0x25AF));

        const CFontTW* b = Font_Get(2);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->GetItalic());
        EXPECT_EQ(b->page, nullptr);
        EXPECT_FLOAT_EQ(b->GetSize(), 12.0f);
        EXPECT_EQ(b->first, 32);
        EXPECT_EQ(b->antialias, 0);
    }
}

// The manifest's "fonts" key writes the same records.
TEST_F(FontLoadTest, ManifestFontsLoad) {
    const char* manifest = R"({
        "general": {"version": 17},
        "pages": [{"w": 16, "h": 8}],
        "fonts": [null, {"name": "fnt_hud", "family": "Sans", "size": 9, "italic": true, "page": 0,
                         "scale_x": 2, "ascender": 5, "glyphs": [
                             {"char": 65, "w": 3, "h": 4, "shift": 4},
                             {"char": 86, "x": 4, "w": 3, "h": 6, "shift": 4, "kerning": [[65, -1]]}]}]
    })";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(twdata::WriteManifest(manifest, &bytes, &error)) << error;
    ASSERT_TRUE(Load(bytes)) << GameData_GetLoadError();
    EXPECT_EQ(Font_Find("fnt_hud"), 1);
    const CFontTW* f = Font_Get(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, "Sans");
    EXPECT_FLOAT_EQ(f->GetSize(), 9.0f);
    EXPECT_TRUE(f->GetItalic());
    EXPECT_EQ(f->pageWidth, 16);
    EXPECT_EQ(f->ascender, 5);
    EXPECT_EQ(f->maxGlyphHeight, 6);
    EXPECT_EQ(f->TextWidth(U32("AV").data(), 0.0f), 16);
    int amount = 0;
    EXPECT_TRUE(FontGlyph_FindKerning('A', f->GetGlyph('V'), &amount));
    EXPECT_EQ(amount, -1);
}

// Every offset and count of a record is checked against the file: each
// corruption fails the load with a FONT error and leaves no font behind
// (and, under ASan, reads nothing outside the image).
TEST_F(FontLoadTest, BrokenRecordsFailTheLoad) {
    const std::vector<uint8_t> good = Build(17, SampleFonts());
    ASSERT_TRUE(Load(good)) << GameData_GetLoadError();
    const twdata::ChunkSpan chunk = twdata::FindChunk(good, "FONT");
    const uint32_t rec = RecordAt(good, 0);
    const uint32_t size = uint32_t(good.size());
    const uint32_t firstGlyph = Word(good, rec + 56);
    const uint32_t secondGlyph = Word(good, rec + 60);
    struct Case {
        const char* what;
        size_t at;  // file offset of the word
        uint32_t value;
    };
    const Case cases[] = {
        {"font count past the chunk", chunk.payloadPos, 0x40000000u},
        {"font count one too many", chunk.payloadPos, uint32_t(chunk.length / 4)},
        {"record past the end", chunk.payloadPos + 4, size + 16},
        {"record cut by the end", chunk.payloadPos + 4, size - 40},
        {"asset name outside", rec, size + 4},
        {"family name outside", rec + 4, 0xFFFFFFF0u},
        {"page outside", rec + 28, size - 10},
        {"glyph count past the end", rec + 52, 0x3FFFFFFFu},
        {"glyph count just past the end", rec + 52, (size - rec - 56) / 4 + 1},
        {"glyph offset past the end", rec + 56, size},
        {"glyph cut by the end", rec + 60, size - 8},
        {"kerning count past the end", secondGlyph + 12, (uint32_t(Word(good, secondGlyph + 12) & 0xFFFF)) | 0x7FFFu << 16},
    };
    ASSERT_GT(firstGlyph, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        ASSERT_TRUE(twdata::PutU32(bad, c.at, c.value));
        EXPECT_FALSE(Load(bad));
        EXPECT_EQ(std::string(GameData_GetLoadError()).rfind("FONT", 0), 0u) << GameData_GetLoadError();
        EXPECT_EQ(Font_Count(), 0);
        EXPECT_EQ(Font_Get(0), nullptr);
    }
}

// ---- glyphs, kerning and widths ----

class FontGlyphTest : public ::testing::Test {
protected:
    void SetUp() override {
        withBox.glyphs = {blocks.Add('A', 0, 0, 5, 7, 7, 0), blocks.Add('V', 0, 0, 5, 7, 6, 0, {{-4, 3}, {'A', -2}, {'Z', 1}}),
                          blocks.Add(0x25AF, 0, 0, 4, 8, 9, 0)};
        withoutBox.glyphs = {withBox.glyphs[0], withBox.glyphs[1]};
    }
    GlyphBlock blocks;
    CFontTW withBox, withoutBox;
};

TEST_F(FontGlyphTest, MissingCharactersUseTheReplacementGlyph) {
    struct Case {
        uint32_t c;
        bool box;
        uint32_t expected;  // 0: none
        int shift;
    };
    const Case cases[] = {
        {'A', true, 'A', 7},          {'V', false, 'V', 6},       {'B', true, 0x25AF, 9},
        {'B', false, 0, 0},           {0x25AF, false, 0, 0},      {0x10041, true, 0x25AF, 9},
        {0x10041, false, 0, 0},       {0, true, 0x25AF, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.c << (c.box ? " with box" : " without box"));
        const CFontTW& f = c.box ? withBox : withoutBox;
        const FontGlyph* g = f.GetGlyph(c.c);
        if (c.expected == 0) {
            EXPECT_EQ(g, nullptr);
        } else {
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->ch, c.expected);
        }
        EXPECT_EQ(f.GetGlyphShift(c.c), c.shift);
    }
    // The width of a missing character is the replacement's advance.
    EXPECT_EQ(withBox.TextWidth(U32("B").data(), 0.0f), 9);
    EXPECT_EQ(withoutBox.TextWidth(U32("B").data(), 0.0f), 0);
}

TEST_F(FontGlyphTest, KerningMatchesThePreviousCharacterOnly) {
    GlyphBlock b;
    const FontGlyph* high = b.Add('W', 0, 0, 1, 1, 1, 0, {{int16_t(0x8040 - 0x10000), 5}, {'A', -1}});
    struct Case {
        const FontGlyph* glyph;
        uint16_t previous;
        bool found;
        int amount;
    };
    const Case cases[] = {
        {withBox.glyphs[1], 'A', true, -2}, {withBox.glyphs[1], 'Z', true, 1}, {withBox.glyphs[1], 'B', false, 0},
        {withBox.glyphs[0], 'A', false, 0},
        // -32704 as u16 is 0x8040: characters from U+8000 up never kern.
        {high, uint16_t(0x8040), false, 0}, {high, 'A', true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.previous);
        int amount = 99;
        EXPECT_EQ(FontGlyph_FindKerning(c.previous, c.glyph, &amount), c.found);
        if (c.found) {
            EXPECT_EQ(amount, c.amount);
        }
    }
}

TEST_F(FontGlyphTest, WidthsTruncateAfterEveryCharacterAndIgnoreKerning) {
    withBox.scaleX = 1.5f;
    // 7 x 1.5 = 10.5 -> 10, then 10 + 10.5 = 20.5 -> 20 (not 21).
    EXPECT_EQ(withBox.TextWidth(U32("AA").data(), 0.0f), 20);
    EXPECT_EQ(withBox.TextWidth(U32("AA").data(), 2.5f), 22);  // (i32)(10 + 2.5) = 12, then 22.5
    withBox.scaleX = 1.0f;
    EXPECT_EQ(withBox.TextWidth(U32("AV").data(), 0.0f), 13);  // the pair (A, -2) is not counted
    EXPECT_EQ(withBox.TextWidth(nullptr, 1.0f), 0);
    EXPECT_EQ(withBox.TextWidth(U32("").data(), 1.0f), 0);

    // A scale read from a broken file saturates the width instead of overflowing it.
    withBox.scaleX = 1e30f;
    EXPECT_EQ(withBox.TextWidth(U32("AV").data(), 0.0f), INT32_MAX);
    withBox.scaleX = -1e30f;
    EXPECT_EQ(withBox.TextWidth(U32("A").data(), 0.0f), INT32_MIN);
    withBox.scaleY = 1e30f;
    EXPECT_EQ(withBox.LineHeight(nullptr), 0);  // no glyph height recorded: 0 x scale
    withBox.maxGlyphHeight = 8;
    EXPECT_EQ(withBox.LineHeight(nullptr), INT32_MAX);
    withBox.scaleX = 1.0f;

    const std::vector<uint32_t> text = U32("AVA");
    EXPECT_FLOAT_EQ(withBox.RunWidth(text.data(), 1, 0.5f), 7.5f);   // followed by V: spacing counted
    EXPECT_FLOAT_EQ(withBox.RunWidth(text.data(), 3, 0.5f), 21.0f);  // the last one has none
    EXPECT_FLOAT_EQ(withBox.RunWidth(text.data(), 9, 0.5f), 21.0f);  // stops at the end
    EXPECT_FLOAT_EQ(withBox.RunWidth(text.data(), 0, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(withBox.RunWidth(nullptr, 3, 0.5f), 0.0f);
}

// ---- the current and the default font ----

TEST_F(FontLoadTest, CurrentFontFallsBackToTheDefault) {
    ASSERT_TRUE(Load(Build(17, SampleFonts()))) << GameData_GetLoadError();
    Font_SetCurrent(2);
    EXPECT_EQ(Font_GetCurrent(), 2);
    EXPECT_EQ(Font_Resolve(), Font_Get(2));
    for (int bad : {1, 3, -1, -7}) {
        Font_SetCurrent(2);
        Font_SetCurrent(bad);
        EXPECT_EQ(Font_GetCurrent(), -1) << bad;
    }
    Font_SetCurrent(0);
    ASSERT_TRUE(Font_Delete(0));
    EXPECT_FALSE(Font_Delete(0));
    EXPECT_EQ(Font_Count(), 1);
    EXPECT_STREQ(Font_GetName(0), "<undefined>");
    EXPECT_EQ(Font_Find("fnt_title"), -1);
    // A deleted current font draws with the default one; setting it again gives -1.
    const CFontTW* d = Font_Resolve();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, Font_MakeDefault());
    // The file is of the layer-based format: the built-in monospaced font, without widening.
    ASSERT_TRUE(GameData_IsLayerMode());
    EXPECT_EQ(d->name, "Roboto Mono");
    EXPECT_FLOAT_EQ(d->pad, 0.0f);
    Font_SetCurrent(0);
    EXPECT_EQ(Font_GetCurrent(), -1);
}

// ---- drawing ----

class FontDrawTest : public FontPageTest<64, 40> {
protected:
    void SetUp() override {
        FontPageTest::SetUp();
        if (HasFatalFailure()) return;
        font.glyphs = {blocks.Add('A', 1, 1, 5, 7, 12, 0), blocks.Add('V', 8, 1, 5, 7, 10, 1, {{'A', -2}}),
                       blocks.Add(0x25AF, 15, 1, 3, 9, 11, 2)};
    }

    // The glyph's quad with its one-pixel margin lies at (left, top) and shows
    // the page's pixels around the glyph image; the pixels just outside are clear.
    void ExpectQuad(const std::vector<Rgba>& t, const FontGlyph* g, int left, int top) {
        const Rgba clear{0x10, 0x20, 0x30, 0xFF};
        for (int j = -1; j <= g->h + 2; ++j) {
            for (int i = -1; i <= g->w + 2; ++i) {
                const int x = left + i, y = top + j;
                if (x < 0 || y < 0 || x >= W || y >= H) continue;
                const bool inside = i >= 0 && j >= 0 && i < g->w + 2 && j < g->h + 2;
                const Rgba expected =
                    inside ? DistinctPixel(page.x + g->x - 1 + i, page.y + g->y - 1 + j) : clear;
                ASSERT_EQ(t[size_t(y) * W + x], expected) << "glyph " << g->ch << " at (" << x << ", " << y << ")";
            }
        }
    }
};

TEST_F(FontDrawTest, GlyphsLandAtTheirAdvancesWithKerningAndReplacement) {
    // A at pen 5; V at 5 + 12 - 2 (the pair) = 15, offset 1; B as U+25AF at 15 + 10 = 25, offset 2.
    font.Draw(5.0f, 10.0f, U32("AVB").data(), 0xFFFFFF, 1.0f);
    const std::vector<Rgba> t = Target();
    ASSERT_EQ(t.size(), size_t(W) * H);
    ExpectQuad(t, font.glyphs[0], 4, 9);
    ExpectQuad(t, font.glyphs[1], 15, 9);
    ExpectQuad(t, font.glyphs[2], 26, 9);
}

TEST_F(FontDrawTest, MissingGlyphWithoutReplacementDrawsNothingAndForgetsThePrevious) {
    font.glyphs.pop_back();  // no U+25AF
    // B has no glyph: no advance, and V no longer follows A, so no kerning.
    font.ascenderOffset = 2;
    font.Draw(5.0f, 12.0f, U32("ABV").data(), 0xFFFFFF, 1.0f);
    const std::vector<Rgba> t = Target();
    ASSERT_EQ(t.size(), size_t(W) * H);
    ExpectQuad(t, font.glyphs[0], 4, 9);   // y lowered by the ascender offset
    ExpectQuad(t, font.glyphs[1], 17, 9);  // 5 + 12, offset 1, minus the margin
}

TEST_F(FontDrawTest, FontWithoutTextureDrawsNothing) {
    font.page = nullptr;
    font.Draw(5.0f, 10.0f, U32("AV").data(), 0xFFFFFF, 1.0f);
    const std::vector<Rgba> t = Target();
    ASSERT_EQ(t.size(), size_t(W) * H);
    for (const Rgba& p : t) ASSERT_EQ(p, (Rgba{0x10, 0x20, 0x30, 0xFF}));
}

}  // namespace

}  // namespace Font_test
