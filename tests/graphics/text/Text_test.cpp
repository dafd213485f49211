// Text layout and drawing: splitting at line breaks and wrapping only at
// spaces, the "unable to fit" report, widths and heights, the paragraph
// layout with spacing, justification and vertical placement, the alignment
// state, and where the draw_text forms put their lines on the offscreen device.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Console.h"
#include "datawriter/DataWriter.h"
#include "graphics/DrawState.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/text/Font.h"
#include "graphics/text/Text.h"
#include "graphics/textures/TextureTable.h"
#include "shell/GameData.h"
#include "shell/GameOptions.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/GpuFixture.h"

namespace Text_test {

using namespace gpu_test;

namespace {

// The font every case measures with: space 3, a 5, b 6 (the tallest, 12),
// c 7, and two CJK characters of 12; nothing for U+25AF, so other
// characters have no glyph and no advance.
const char* kManifest = R"({
    "general": {"version": 17},
    "fonts": [{"name": "fnt_text", "family": "Test", "glyphs": [
        {"char": 32, "shift": 3},
        {"char": 97, "x": 1, "y": 1, "w": 3, "h": 10, "shift": 5},
        {"char": 98, "x": 6, "y": 1, "w": 4, "h": 12, "shift": 6},
        {"char": 99, "x": 12, "y": 1, "w": 5, "h": 8, "shift": 7},
        {"char": 20013, "x": 19, "y": 1, "w": 6, "h": 9, "shift": 12},
        {"char": 25991, "x": 27, "y": 1, "w": 6, "h": 9, "shift": 12}]}]
})";

std::string Utf8(const uint32_t* p) {
    std::string out;
    for (; *p != 0; ++p) {
        const uint32_t c = *p;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> Lines(const TextLineList& list) {
    std::vector<std::string> out;
    for (const TextLine* l = list.head; l != nullptr; l = l->next) out.push_back(Utf8(l->text));
    return out;
}

// Loads the font through the real loader and makes it current; the output
// console is captured.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = NormalConsole;
        NormalConsole = &log_;
        ASSERT_TRUE(LoadManifestGame(kManifest));
        Font_SetCurrent(0);
        ASSERT_EQ(Font_GetCurrent(), 0);
        GR_Text_SetHAlign(0);
        GR_Text_SetVAlign(0);
        log_.text.clear();
    }
    void TearDown() override {
        GR_Text_ResetState();
        // The reset made the default font; it goes with its texture.
        Font_FreeDefault();
        Texture_Shutdown();
        Font_Init();
        GameData_Free();
        GameData_ClearLoadError();
        NormalConsole = saved_;
    }

    CaptureConsole log_;
    tagIConsole* saved_ = nullptr;
};

// ---- splitting ----

TEST_F(TextTest, SplitsAtLineBreaksAndWrapsOnlyAtSpaces) {
    struct Case {
        const char* text;
        int wrap;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", -1, {}},
        {"a\r\nb", -1, {"a", "b"}},
        {"a\n\nb", -1, {"a", "", "b"}},
        {"a\n", -1, {"a"}},
        {"a\r\n", -1, {"a"}},
        {"a\r\rb", -1, {"a", "", "b"}},
        {"a\n\rb", -1, {"a", "b"}},
        {"a\r\n\r\nb", -1, {"a", "", "b"}},
        {"\nab", -1, {"", "ab"}},
        {"aa bb cc", -1, {"aa bb cc"}},
        // The same breaks with wrapping on.
        {"a\r\nb", 100, {"a", "b"}},
        {"a\n\nb", 100, {"a", "", "b"}},
        {"a\n", 100, {"a"}},
        // "aa bb" would take 25: each line breaks back at its last space.
        {"aa bb cc", 20, {"aa", "bb", "cc"}},
        // Only spaces are break points: CJK text stays whole, the line overflows.
        {"\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87 \xE4\xB8\xAD\xE6\x96\x87", 30,
         {"\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"}},
        // A word longer than the width stays whole on its own line.
        {"a ccccc a", 20, {"a", "ccccc", "a"}},
        // A no-break space joins its words.
        {"aa\xC2\xA0" "bb", 14, {"aa\xC2\xA0" "bb"}},
        // Spaces before the break are dropped; the next line keeps the one after it.
        {"aa  bb", 14, {"aa", " bb"}},
        // Leading spaces stay in the text without being measured.
        {"   cc", 14, {"   cc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.wrap);
        TextLineList list;
        Text_SplitLines(c.text, c.wrap, &list);
        EXPECT_EQ(Lines(list), c.lines);
        EXPECT_EQ(list.count, int(c.lines.size()));
    }
    EXPECT_TRUE(log_.text.empty()) << log_.text;

    TextLineList list;
    Text_SplitLines(nullptr, -1, &list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
}

TEST_F(TextTest, TextThatCannotFitKeepsTheLinesBeforeIt) {
    struct Case {
        const char* text;
        int wrap;
        std::vector<std::string> lines;
    };
    // c (7) is wider than the width and starts its line: nothing more is made.
    const Case cases[] = {{"ca", 4, {}}, {"a\ncc\na", 6, {"a"}}, {"b", 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        log_.text.clear();
        TextLineList list;
        Text_SplitLines(c.text, c.wrap, &list);
        EXPECT_EQ(Lines(list), c.lines);
        EXPECT_EQ(log_.text, "string \"" + std::string(c.text) + "\" with width " + std::to_string(c.wrap) +
                                 " - unable to fit\ncallstack - \n");
    }
    // Measuring sees only the lines made before.
    EXPECT_EQ(GR_Text_Width("a\ncc\na", -1, 6), 5);
    EXPECT_EQ(GR_Text_Height("ca", -1, 4), 0);
}

TEST(TextBreakSpace, MatchesTheBreakingSpacesOnly) {
    for (uint32_t c : {0u, 0x09u, 0x0Au, 0x0Du, 0x20u, 0x85u, 0x1680u, 0x180Eu, 0x2000u, 0x2006u, 0x2008u, 0x200Du,
                       0x2028u, 0x2029u, 0x205Fu, 0x3000u})
        EXPECT_TRUE(Text_IsBreakSpace(c)) << std::hex << c;
    for (uint32_t c : {0x08u, 0x0Eu, 0x1Fu, 0x21u, 0xA0u, 0x2007u, 0x200Eu, 0x202Fu, 0x2030u, 0x3001u, 0x4E2Du})
        EXPECT_FALSE(Text_IsBreakSpace(c)) << std::hex << c;
}

// ---- measuring ----

TEST_F(TextTest, WidthIsTheWidestLineAndHeightCountsSeparations) {
    struct Case {
        const char* text;
        int sep, wrap;
        int width, height;
    };
    const Case cases[] = {
        {"", -1, -1, 0, 0},
        {"ab\nccc", -1, -1, 21, 24},  // height of "M" is the tallest glyph, 12
        {"ab\nccc", 20, -1, 21, 32},
        {"ab\nccc", 0, -1, 21, 12},  // separation 0 stays 0 when measuring
        {"aa bb cc", -1, 20, 14, 36},
        {"a\n\nb", 5, -1, 6, 22},
        {"\xE4\xB8\xAD?", -1, -1, 12, 12},  // no glyph, no advance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GR_Text_Width(c.text, c.sep, c.wrap), c.width);
        EXPECT_EQ(GR_Text_Height(c.text, c.sep, c.wrap), c.height);
    }
    EXPECT_EQ(GR_Text_Width(nullptr, -1, -1), 0);
    EXPECT_EQ(GR_Text_Height(nullptr, -1, -1), 0);
    // A separation no int product can hold does not wrap around.
    EXPECT_EQ(GR_Text_Height("a\na\na", 2000000000, -1), INT32_MAX);
}

// ---- paragraph layout ----

struct Laid {
    std::string text;
    float x, y, width, spaceExtra;
    int words;
    bool end;
};

std::vector<Laid> Layout(const char* text, int frameW, int frameH, int align, bool wrap, float cs, float ls, float ps,
                         float* w, float* h) {
    TextLineList list;
    Text_LayoutLines(text, &list, frameW, frameH, align, wrap, cs, ls, ps, w, h);
    std::vector<Laid> out;
    for (const TextLine* l = list.head; l != nullptr; l = l->next)
        out.push_back({Utf8(l->text), l->x, l->y, l->width, l->spaceExtra, l->words, l->paragraphEnd});
    return out;
}

void ExpectLines(const std::vector<Laid>& got, const std::vector<Laid>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_FLOAT_EQ(got[i].x, want[i].x);
        EXPECT_FLOAT_EQ(got[i].y, want[i].y);
        EXPECT_FLOAT_EQ(got[i].width, want[i].width);
        EXPECT_FLOAT_EQ(got[i].spaceExtra, want[i].spaceExtra);
        EXPECT_EQ(got[i].words, want[i].words);
        EXPECT_EQ(got[i].end, want[i].end);
    }
}

TEST_F(TextTest, UnwrappedLayoutKeepsParagraphSpacingOutOfTheLines) {
    float w = -1, h = -1;
    // A run of breaks is one break; widths with character spacing 1 truncate per
    // character: "ab" (i32)(5 + 1) + 6 = 12, "cc" 8 + 7 = 15. Centred in the widest.
    const std::vector<Laid> lines = Layout("ab\n\r\ncc", 100, 100, 1, false, 1.0f, 2.0f, 4.0f, &w, &h);
    ExpectLines(lines, {{"ab", 1.5f, 0.0f, 12.0f, 0.0f, 0, false}, {"cc", 0.0f, 14.0f, 15.0f, 0.0f, 0, true}});
    EXPECT_FLOAT_EQ(w, 15.0f);
    EXPECT_FLOAT_EQ(h, 26.0f);  // 2 x (12 + 2) + 4, less the last line and paragraph spacing
}

TEST_F(TextTest, WrappedLayoutJustifiesAndPlacesVertically) {
    float w = -1, h = -1;
    // Extra spaces go; "a a" (13) takes the first line, bb and cc each their own.
    // Free height 100 - 40 is halved for the middle.
    const std::vector<Laid> lines = Layout("a   a bb cc", 20, 100, 1 << 8 | 3, true, 0.0f, 2.0f, 4.0f, &w, &h);
    ExpectLines(lines, {{"a a", 0.0f, 30.0f, 13.0f, 7.0f, 2, false},
                        {"bb", 0.0f, 44.0f, 12.0f, 0.0f, 1, false},
                        {"cc", 0.0f, 58.0f, 14.0f, 0.0f, 1, true}});
    EXPECT_FLOAT_EQ(w, 14.0f);
    EXPECT_FLOAT_EQ(h, 40.0f);

    struct Case {
        const char* what;
        const char* text;
        int frameW, align;
        std::vector<Laid> lines;
        float width, height;
    };
    const Case cases[] = {
        // A word wider than the frame makes a line of its own; right-aligned in the frame.
        {"long word", "ccc a", 15, 2,
         {{"ccc", -6.0f, 0.0f, 21.0f, 0.0f, 1, false}, {"a", 10.0f, 14.0f, 5.0f, 0.0f, 1, true}}, 21.0f, 26.0f},
        // Paragraphs are spaced by 4; one of spaces only makes no line but takes its height.
        {"paragraphs", "ab\n   \ncc", 100, 2 << 8,
         {{"ab", 0.0f, 52.0f, 11.0f, 0.0f, 1, true}, {"cc", 0.0f, 88.0f, 14.0f, 0.0f, 1, true}}, 14.0f, 48.0f},
        // The last line of a paragraph is never justified.
        {"justify", "a a a\nb b", 100, 3,
         {{"a a a", 0.0f, 0.0f, 21.0f, 0.0f, 3, true}, {"b b", 0.0f, 18.0f, 15.0f, 0.0f, 2, true}}, 21.0f, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectLines(Layout(c.text, c.frameW, 100, c.align, true, 0.0f, 2.0f, 4.0f, &w, &h), c.lines);
        EXPECT_FLOAT_EQ(w, c.width);
        EXPECT_FLOAT_EQ(h, c.height);
    }

    // An empty text lays out nothing and has no height.
    EXPECT_TRUE(Layout("", 20, 100, 1 << 8, true, 0.0f, 2.0f, 4.0f, &w, &h).empty());
    EXPECT_FLOAT_EQ(w, 0.0f);
    EXPECT_FLOAT_EQ(h, 0.0f);
}

// ---- alignment state ----

TEST_F(TextTest, AlignmentKeepsOnlyKnownValuesAndResetsAtGameEnd) {
    const int values[] = {0, 1, 2, 3, -1, 256 + 1};
    const int kept[] = {0, 1, 2, 0, 0, 0};
    for (size_t i = 0; i < std::size(values); ++i) {
        GR_Text_SetHAlign(2);
        GR_Text_SetVAlign(1);
        GR_Text_SetHAlign(values[i]);
        GR_Text_SetVAlign(values[i]);
        EXPECT_EQ(GR_Text_GetHAlign(), kept[i]) << values[i];
        EXPECT_EQ(GR_Text_GetVAlign(), kept[i]) << values[i];
    }
    GR_Text_SetHAlign(1);
    GR_Text_SetVAlign(2);
    Draw_SetColour(0x123456);
    Draw_SetAlpha(0.25f);
    g_GameOptions.drawColourSet = true;
    g_GameOptions.drawColour = 0x00FF80;
    GR_Text_ResetState();
    g_GameOptions.drawColourSet = false;
    g_GameOptions.drawColour = 0;
    EXPECT_EQ(Font_GetCurrent(), -1);
    EXPECT_EQ(GR_Text_GetHAlign(), 0);
    EXPECT_EQ(GR_Text_GetVAlign(), 0);
    EXPECT_EQ(Draw_GetColour(), 0xFF00FF80u);
    EXPECT_FLOAT_EQ(Draw_GetAlpha(), 1.0f);
}

// ---- drawing ----

// The rectangle of pixels that are not the clear colour: left, top, right, bottom (inclusive).
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool operator==(const Box&) const = default;
};

class TextDrawTest : public GpuTest {
protected:
    static constexpr int W = 64, H = 128;
    static constexpr uint32_t kClear = 0xFF302010;

    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(twdata::WriteManifest(kManifest, &bytes, &error)) << error;
        GameData_Free();
        ASSERT_TRUE(LoadGameBytes(bytes)) << GameData_GetLoadError();
        target = OpenPixelTarget(W, H, kClear);
        ASSERT_NE(target, nullptr);
        Draw_SetColour(0xFFFFFF);
        texture = PatternTexture(40, 16, DistinctPixel);
        ASSERT_GE(texture, 0);
        page = PageEntry(0, 0, 40, 16, 0, 0, 40, 16, 40, 16, texture);
        // The loaded font's glyphs, drawn from this page.
        Font_Get(0)->page = &page;
        Font_SetCurrent(0);
        GR_Text_SetHAlign(0);
        GR_Text_SetVAlign(0);
    }
    void TearDown() override {
        VertexBuilder_Flush();
        GR_Text_ResetState();
        Font_Init();
        GameData_Free();
        Texture_Shutdown();
        if (target) FreeTarget(target);
        DrawState_Reset();
        GR_ResetTransforms();
    }

    Box Drawn() {
        VertexBuilder_Flush();
        const std::vector<Rgba> t = ReadTexture(target, 0, 0, W, H);
        Box b;
        EXPECT_EQ(t.size(), size_t(W) * H);
        for (int y = 0; y < H && !t.empty(); ++y)
            for (int x = 0; x < W; ++x)
                if (t[size_t(y) * W + x] != Rgba{0x10, 0x20, 0x30, 0xFF}) {
                    b.left = std::min(b.left, x);
                    b.right = std::max(b.right, x);
                    b.top = std::min(b.top, y);
                    b.bottom = std::max(b.bottom, y);
                }
        return b;
    }

    GRTexture* target = nullptr;
    int texture = -1;
    TexturePageEntry page{};
};

std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

// Three lines of "b" (height 12, quads 14 tall starting one pixel above the
// pen) with separation 20: the plain form centres by h / 2 + sep x 2 / 2 = 26,
// the colour form by sep x 3 / 2 = 30; at the bottom by 52 and 60.
TEST_F(TextDrawTest, VerticalAlignmentOfThePlainAndColourForms) {
    struct Case {
        int valign;
        bool colour;
        int firstPenY;
    };
    const Case cases[] = {{0, false, 60}, {1, false, 34}, {2, false, 8},
                          {0, true, 60},  {1, true, 30},  {2, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "valign " << c.valign << (c.colour ? " colour" : ""));
        UsePixelTarget(target, W, H, kClear);
        GR_Text_SetVAlign(c.valign);
        if (c.colour)
            GR_Text_DrawColour(20.0f, 60.0f, "b\nb\nb", 20, -1, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
        else
            GR_Text_Draw(20.0f, 60.0f, "b\nb\nb", 20, -1);
        const Box b = Drawn();
        // b: offset 0, w 4: quads from x 19 to 24.
        EXPECT_EQ(b, (Box{19, std::max(0, c.firstPenY - 1), 24, c.firstPenY - 1 + 40 + 13})) << b;
    }
}

TEST_F(TextDrawTest, SeparationZeroDiffersBetweenThePlainAndColourForms) {
    // The plain form steps by the height of "M"; the colour form draws every line at one y.
    GR_Text_Draw(20.0f, 10.0f, "b\nb", 0, -1);
    EXPECT_EQ(Drawn(), (Box{19, 9, 24, 9 + 12 + 13}));
    UsePixelTarget(target, W, H, kClear);
    GR_Text_DrawColour(20.0f, 10.0f, "b\nb", 0, -1, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
    EXPECT_EQ(Drawn(), (Box{19, 9, 24, 9 + 13}));
}

// Empty and null texts, and a text whose first character is wider than the
// wrap width, draw nothing in any form.
TEST_F(TextDrawTest, TextWithoutLinesDrawsNothing) {
    struct Case {
        const char* text;
        int wrap;
    };
    const Case cases[] = {{"", -1}, {nullptr, -1}, {"ca", 4}, {"\n", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        UsePixelTarget(target, W, H, kClear);
        GR_Text_Draw(20.0f, 20.0f, c.text, -1, c.wrap);
        GR_Text_DrawColour(20.0f, 20.0f, c.text, -1, c.wrap, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
        GR_Text_DrawTransformed(20.0f, 20.0f, c.text, -1, c.wrap, 1.0f, 1.0f, 30.0f);
        GR_Text_DrawTransformedColour(20.0f, 20.0f, c.text, -1, c.wrap, 1.0f, 1.0f, 30.0f, 0xFFFFFF, 0xFFFFFF,
                                      0xFFFFFF, 0xFFFFFF, 1.0f);
        EXPECT_EQ(Drawn(), Box{});
    }
    // The same texts with a width that fits do draw.
    GR_Text_Draw(20.0f, 20.0f, "ca", -1, 40);
    EXPECT_NE(Drawn(), Box{});
}

// "c" is 7 wide: centring moves it left by 3 (integer halving), right
// alignment by 7; every form does the same.
TEST_F(TextDrawTest, HorizontalAlignmentHalvesInIntegers) {
    using Form = void (*)();
    const std::pair<const char*, Form> forms[] = {
        {"plain", [] { GR_Text_Draw(30.0f, 20.0f, "c", -1, -1); }},
        {"colour", [] { GR_Text_DrawColour(30.0f, 20.0f, "c", -1, -1, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f); }},
        {"transformed", [] { GR_Text_DrawTransformed(30.0f, 20.0f, "c", -1, -1, 1.0f, 1.0f, 0.0f); }},
    };
    // c: offset 0, w 5, h 8: quad 7 x 10 from one pixel left of and above the pen.
    const int shift[] = {0, -3, -7};
    for (const auto& [name, draw] : forms) {
        for (int halign = 0; halign < 3; ++halign) {
            SCOPED_TRACE(testing::Message() << name << " halign " << halign);
            UsePixelTarget(target, W, H, kClear);
            GR_Text_SetHAlign(halign);
            draw();
            const int left = 29 + shift[halign];
            // The transformed form halves as floats: 7 x 0.5 = 3.5.
            const int expectedLeft = (halign == 1 && std::string(name) == "transformed") ? left - 1 : left;
            const Box b = Drawn();
            EXPECT_EQ(b.left, expectedLeft) << b;
            EXPECT_EQ(b.top, 19) << b;
        }
    }
}

// The transformed form steps lines along its turned "down": at 90 degrees to
// the right, by the separation times the y scale.
TEST_F(TextDrawTest, TransformedLinesStepAlongTheTurnedDown) {
    GR_Text_DrawTransformed(10.0f, 60.0f, "b\nb", 20, -1, 1.0f, 1.0f, 90.0f);
    // Each b (quad 6 x 14) turns about its pen: x from pen - 1 to pen + 12,
    // y from pen - 5 to pen; the second pen is 20 to the right.
    EXPECT_EQ(Drawn(), (Box{9, 55, 10 + 20 + 12, 60}));
}

// Laid-out lines are drawn at their own positions, the glyph tops lowered by
// the tallest glyph less the ascender.
TEST_F(TextDrawTest, LaidOutLinesDrawAtTheirPositions) {
    TextLineList list;
    float w = 0, h = 0;
    Text_LayoutLines("c\nc", &list, 100, 100, 2, false, 0.0f, 6.0f, 0.0f, &w, &h);
    ASSERT_EQ(list.count, 2);
    GR_Text_DrawLines(10.0f, 20.0f, &list, 0.0f);
    // Both lines right-aligned in the widest (no shift); the second 12 + 6 lower;
    // maxGlyphHeight 12, ascender 0: pens at y 32 and 50.
    EXPECT_EQ(Drawn(), (Box{9, 31, 15, 50 - 1 + 9}));
}

}  // namespace

}  // namespace Text_test
