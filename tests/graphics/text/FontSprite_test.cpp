// Sprite fonts: one character per frame of a writer-made sprite, advances
// from the frames' boxes or the sprite's width, the appended space as wide as
// the widest glyph, the character range, texts of characters in UTF-8, and
// replacing a font in its slot under its old asset name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/text/Font.h"
#include "graphics/text/FontFreeType.h"
#include "support/SpriteFixture.h"

namespace FontSprite_test {

namespace {

// Ten frames cover '0' to '9' in the digit tests, 'A' to 'J' in the fixed-width one and 'a' to 'j'
// in the replacement one.
constexpr int kFrames = 10;
constexpr int kWidth = 12, kHeight = 16;

// Frame j's box on its page: left offset and cropped width.
int Left(int j) { return j % 3; }
// Runs 4, 5, 6, 7, 8, 9 and then repeats, so the widest crop is 9 at frame 5. With Left(5) = 2
// that box ends at 11, still inside the 12-pixel frame.
int Crop(int j) { return 4 + (j * 7) % 6; }

// Loads three sprites that share one set of pages, then starts each test with no sprite fonts in
// the table.
class FontSpriteTest : public SpriteFixture {
protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested here before loading anything.
        if (HasFatalFailure()) return;
        twdata::TextureSet t;
        twdata::TextureRecord tex;
        tex.blob = RawBlob(128, 16, std::vector<uint32_t>(128 * 16, 0xFFFFFFFFu));
        t.textures = {tex};
        // Page j starts at x = 12j. The last begins at 108 and is 7 wide, which keeps every page
        // inside the 128-pixel texture.
        for (int j = 0; j < kFrames; ++j) {
            twdata::TexturePage p;
            p.x = int16_t(j * kWidth);
            p.w = p.cropWidth = int16_t(Crop(j));
            p.h = p.cropHeight = kHeight;
            p.xOffset = int16_t(Left(j));
            p.originalWidth = kWidth;
            p.originalHeight = kHeight;
            t.pages.push_back(p);
        }
        // The letters sprite is 10 wide although its pages are 12 wide originally, so an advance
        // taken from the sprite can be told from one taken from the page.
        twdata::SpriteSet s;
        s.sprites = {Sprite("spr_digits", kFrames, kWidth), Sprite("spr_letters", 3, 10), Sprite("spr_empty", 0, 8)};
        ASSERT_TRUE(LoadData(t, s)) << GameData_GetLoadError();
        // The table must be empty here, because the replacement test expects a count of exactly 1
        // after adding one font.
        Font_Init();
    }
    // Fonts go before the sprites they were built from, the reverse of SetUp.
    void TearDown() override {
        Font_Init();
        SpriteFixture::TearDown();
    }
    // Frame j uses page j, so sprites with fewer frames reuse the first pages. The box edges are
    // inclusive, hence the - 1.
    static twdata::Sprite Sprite(const char* name, int frames, int width) {
        twdata::Sprite s;
        s.name = name;
        s.width = width;
        s.height = kHeight;
        s.bboxRight = width - 1;
        s.bboxBottom = kHeight - 1;
        for (int j = 0; j < frames; ++j) s.frames.push_back(j);
        return s;
    }
};

TEST_F(FontSpriteTest, DigitsGetTheirFrameBoxesAndAnAppendedSpace) {
    const int index = Font_AddSprite(Sprite_Find("spr_digits"), '0', true, 2);
    ASSERT_GE(index, 0);
    // The asset name is made from the slot index, while the record's own name is that of the
    // sprite.
    EXPECT_STREQ(Font_GetName(index), ("__newfont" + std::to_string(index)).c_str());
    const CFontTW* f = Font_Get(index);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, "spr_digits");
    EXPECT_EQ(f->spriteIndex, Sprite_Find("spr_digits"));
    EXPECT_EQ(f->first, 32);  // the space sorts first
    // The last value is first plus the glyph count, 32 + 11 = 43, and not the highest character,
    // '9' = 57.
    EXPECT_EQ(f->GetLast(), 43);
    EXPECT_EQ(f->glyphCount, 11);
    EXPECT_EQ(f->maxGlyphHeight, kHeight);
    EXPECT_FALSE(f->IsFreeType());
    int widest = 0;
    for (int j = 0; j < kFrames; ++j) {
        const FontGlyph* g = f->GetGlyph('0' + j);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->ch, '0' + j);
        EXPECT_EQ(g->w, j);  // the frame it draws
        EXPECT_EQ(g->h, kHeight);
        // A proportional advance is the cropped width plus the separation: frame 5 gives 9 + 2 =
        // 11. The negative offset takes away the empty columns left of the crop.
        EXPECT_EQ(g->shift, Crop(j) + 2) << j;
        EXPECT_EQ(g->offset, -Left(j)) << j;
        widest = std::max(widest, Crop(j) + 2);
    }
    const FontGlyph* space = f->GetGlyph(' ');
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->ch, ' ');
    EXPECT_EQ(space->shift, widest);
    EXPECT_EQ(f->GetGlyph('A'), nullptr);  // no replacement glyph
    const uint32_t text[] = {'1', ' ', '9', 0};
    // 7 for '1', 11 for the space and 9 for '9': 27 in all.
    EXPECT_EQ(f->TextWidth(text, 0.0f), Crop(1) + 2 + widest + Crop(9) + 2);
}

TEST_F(FontSpriteTest, FixedWidthGlyphsAdvanceByTheSpriteWidth) {
    const int index = Font_AddSprite(Sprite_Find("spr_digits"), 'A', false, -3);
    ASSERT_GE(index, 0);
    const CFontTW* f = Font_Get(index);
    EXPECT_EQ(f->first, 32);
    EXPECT_EQ(f->GetLast(), 43);
    // The first and last mapped characters and the appended space, which here gets the same 12 - 3
    // = 9 as the others.
    for (uint32_t c : {uint32_t('A'), uint32_t('J'), uint32_t(' ')}) {
        const FontGlyph* g = f->GetGlyph(c);
        ASSERT_NE(g, nullptr) << c;
        EXPECT_EQ(g->shift, kWidth - 3) << c;
        EXPECT_EQ(g->offset, 0) << c;
    }
}

TEST_F(FontSpriteTest, CharacterTextsTakeOneCharacterPerFrame) {
    const int letters = Sprite_Find("spr_letters");
    struct Case {
        const char* text;
        std::vector<uint32_t> chars;  // the glyphs, sorted
        int first, last;
    };
    // The sprite has three frames, so "ab c" uses them for 'a', 'b' and the space, and 'c' gets no
    // glyph. U+1F600 loses its upper bits and becomes 0xF600.
    const Case cases[] = {
        // More characters than frames: the first three, then a space.
        {"xyzw", {' ', 'x', 'y', 'z'}, 32, 36},
        // A space anywhere in the text: none is appended.
        {"ab c", {'a', 'b', ' '}, 32, 35},
        {"q", {' ', 'q'}, 32, 34},
        // UTF-8 decoded to code points, kept as 16 bits.
        {"\xCE\xB1\xCE\xB2", {' ', 0x3B1, 0x3B2}, 32, 35},
        {"\xF0\x9F\x98\x80", {' ', 0xF600}, 32, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int index = Font_AddSpriteExt(letters, c.text, true, 0);
        ASSERT_GE(index, 0);
        const CFontTW* f = Font_Get(index);
        ASSERT_EQ(f->glyphs.size(), c.chars.size());
        // The font holds its glyphs in character order, whatever their order in the text.
        std::vector<uint32_t> sorted = c.chars;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(f->glyphs[i]->ch, sorted[i]);
        EXPECT_EQ(f->first, c.first);
        EXPECT_EQ(f->GetLast(), c.last);
    }
}

TEST_F(FontSpriteTest, SpritesWithoutFramesOrMissingGiveNoFont) {
    // An unchanged count shows that a failed add takes no slot.
    const int before = Font_Count();
    EXPECT_EQ(Font_AddSprite(Sprite_Find("spr_empty"), '0', true, 0), -1);
    EXPECT_EQ(Font_AddSpriteExt(Sprite_Find("spr_empty"), "abc", true, 0), -1);
    EXPECT_EQ(Font_AddSprite(99, '0', true, 0), -1);
    EXPECT_EQ(Font_AddSprite(-1, '0', true, 0), -1);
    EXPECT_EQ(Font_Count(), before);
}

TEST_F(FontSpriteTest, ReplacingKeepsTheSlotAndItsAssetName) {
    const int digits = Sprite_Find("spr_digits"), letters = Sprite_Find("spr_letters");
    const int index = Font_AddSprite(digits, '0', true, 0);
    ASSERT_GE(index, 0);
    // Copied as a string, so the later comparisons use the text from before the replacement.
    const std::string asset = Font_GetName(index);

    ASSERT_TRUE(Font_ReplaceSpriteExt(index, letters, "uvw", false, 1));
    EXPECT_EQ(Font_GetName(index), asset);
    const CFontTW* f = Font_Get(index);
    EXPECT_EQ(f->name, "spr_letters");
    EXPECT_EQ(f->spriteIndex, letters);
    ASSERT_NE(f->GetGlyph('v'), nullptr);
    // Not proportional: sprite width 10 plus separation 1.
    EXPECT_EQ(f->GetGlyph('v')->shift, 11);
    EXPECT_EQ(f->GetGlyph('0'), nullptr);

    ASSERT_TRUE(Font_ReplaceSprite(index, digits, 'a', true, 0));
    EXPECT_EQ(Font_GetName(index), asset);
    // 'j' is the tenth character from 'a', so finding it shows that all ten digit frames were
    // used.
    EXPECT_NE(Font_Get(index)->GetGlyph('j'), nullptr);

    // A failed replacement leaves the font as it was; an empty slot is not replaced.
    EXPECT_FALSE(Font_ReplaceSprite(index, Sprite_Find("spr_empty"), '0', true, 0));
    EXPECT_NE(Font_Get(index)->GetGlyph('j'), nullptr);
    // Only one font was added, so the next slot is empty.
    EXPECT_FALSE(Font_ReplaceSprite(index + 1, digits, '0', true, 0));
    EXPECT_FALSE(Font_ReplaceSprite(-1, digits, '0', true, 0));
    EXPECT_EQ(Font_Count(), 1);
}

TEST_F(FontSpriteTest, InitFromSpriteRebuildsTheRecord) {
    CFontTW font;
    ASSERT_TRUE(font.InitFromSprite(Sprite_Find("spr_letters"), "ij", true, 1));
    // 'i', 'j' and the appended space; the sprite's third frame has no character and makes no
    // glyph.
    EXPECT_EQ(font.glyphs.size(), 3u);
    ASSERT_TRUE(font.InitFromSprite(Sprite_Find("spr_digits"), "0123456789", false, 0));
    // Ten digits and a space: the earlier glyphs are dropped, not added to.
    EXPECT_EQ(font.glyphs.size(), 11u);
    EXPECT_EQ(font.GetGlyph('i'), nullptr);
    EXPECT_FALSE(font.InitFromSprite(Sprite_Find("spr_empty"), "ab", true, 0));
    // Called directly, a failed build leaves the record invalid, whereas a failed
    // Font_ReplaceSprite keeps the old font.
    EXPECT_FALSE(font.valid);
}

}  // namespace

}  // namespace FontSprite_test
