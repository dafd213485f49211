// Fonts made from font files: glyph records against FreeType's own metrics
// (Latin and CJK), the character range and its kerning pairs, glyph pixels
// drawn at FreeType's advances, the glyph cache (texture size, fill order,
// re-layout with its flush), distance fields and their spread, missing and
// broken files, and the system-font lookup in the XDG font folders.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/DrawState.h"
#include "graphics/text/Font.h"
#include "graphics/text/FontFreeType.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Files.h"
#include "script/Error.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"

namespace FontFreeType_test {

using namespace gpu_test;

namespace {

const char* const kLatin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kCjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

int Ceil26(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }

// The same face opened with FreeType directly, at the font's size.
class Reference {
public:
    Reference(const char* path, float size) {
        ok_ = FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, path, 0, &face_) == 0 &&
              FT_Set_Char_Size(face_, 0, FT_F26Dot6(size * 64.0f), 96, 96) == 0 &&
              FT_Select_Charmap(face_, FT_ENCODING_UNICODE) == 0;
    }
    ~Reference() {
        if (face_ != nullptr) FT_Done_Face(face_);
        if (lib_ != nullptr) FT_Done_FreeType(lib_);
    }
    bool ok() const { return ok_; }
    FT_Face face() const { return face_; }
    int Advance(uint32_t c) const {
        if (FT_Load_Char(face_, c, FT_LOAD_DEFAULT) != 0) return -9999;
        return Ceil26(face_->glyph->advance.x);
    }
    int Kerning(uint32_t left, uint32_t right) const {
        FT_Vector k{0, 0};
        FT_Get_Kerning(face_, FT_Get_Char_Index(face_, left), FT_Get_Char_Index(face_, right), FT_KERNING_DEFAULT, &k);
        return Ceil26(k.x);
    }
    std::vector<uint32_t> Mapped() const {
        std::vector<uint32_t> out;
        FT_UInt gi = 0;
        for (FT_ULong c = FT_Get_First_Char(face_, &gi); gi != 0; c = FT_Get_Next_Char(face_, c, &gi))
            if (c < 0x10000) out.push_back(uint32_t(c));
        return out;
    }
    // The anti-aliased image of c: coverage rows, its top below the line's
    // top and its left offset from the pen.
    struct Image {
        int width = 0, rows = 0, top = 0, left = 0;
        std::vector<uint8_t> coverage;
    };
    Image Render(uint32_t c) const {
        Image im;
        if (FT_Load_Char(face_, c, FT_LOAD_DEFAULT) != 0 || FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return im;
        const FT_Bitmap& b = face_->glyph->bitmap;
        im.width = int(b.width);
        im.rows = int(b.rows);
        im.top = std::max(0, Ceil26(face_->size->metrics.ascender) - Ceil26(face_->glyph->metrics.horiBearingY));
        im.left = Ceil26(face_->glyph->metrics.horiBearingX);
        for (unsigned r = 0; r < b.rows; ++r)
            for (unsigned i = 0; i < b.width; ++i) im.coverage.push_back(b.buffer[r * b.pitch + i]);
        return im;
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    bool ok_ = false;
};

FontGlyphCache* CacheOf(CFontTW* f) { return static_cast<FontGlyphCache*>(f->cache); }

std::vector<uint32_t> Text(std::u32string s) {
    std::vector<uint32_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

class FontFreeTypeTest : public GpuTest {
protected:
    static void TearDownTestSuite() { Texture_FreeTable(); }

    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        char dir[] = "/tmp/tw_fonts_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        std::filesystem::create_directories(root_ + "/game");
        std::filesystem::create_directories(root_ + "/xdg");
        setenv("XDG_DATA_HOME", (root_ + "/xdg").c_str(), 1);
        File_SetGameFolder((root_ + "/game/").c_str());
        File_ResetSaveArea();
        File_SetGameName("fontgame");
        // The system font folder is outside both roots: let reads through, as
        // a file picked in a dialog is.
        Whitelist_Add(FILE_WHITELIST_READ, "/usr/share/fonts/", true);
        saved_ = DebugConsole;
        DebugConsole = &log_;
        Font_Init();
        Font_SetTexturePageSize(1024);
        Font_SetAddEnableAA(true);
    }
    void TearDown() override {
        VertexBuilder_Flush();
        // A fresh library also puts the distance-field spread back to its default.
        Font_Shutdown();
        Font_Init();
        Font_SetTexturePageSize(1024);
        if (target_ != nullptr) FreeTarget(target_);
        DrawState_Reset();
        GR_ResetTransforms();
        DebugConsole = saved_;
        unsetenv("XDG_DATA_HOME");
        File_ResetSaveArea();
        Whitelist_Clear();
        std::filesystem::remove_all(root_);
    }

    CFontTW* Add(const char* path, float size, int first = 32, int last = 127) {
        const int index = Font_Add(path, size, false, false, first, last);
        EXPECT_GE(index, 0) << path << "\n" << log_.text;
        return Font_Get(index);
    }

    // A w x h target with a pixel projection, cleared to opaque black, drawn
    // with ordinary alpha blending.
    void UseTarget(int w, int h) {
        target_ = MakeTarget(w, h, false);
        ASSERT_NE(target_, nullptr);
        w_ = w;
        h_ = h;
        UsePixelTarget(target_, w, h, 0xFF000000);
        DrawState_Reset();
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
        RenderStateManager::SetRenderState(eRenderState_SeparateAlphaBlendEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_SrcBlend, eBlend_SrcAlpha);
        RenderStateManager::SetRenderState(eRenderState_DestBlend, eBlend_InvSrcAlpha);
    }

    // White text drawn at (x, y) must show each character's FreeType image at
    // the pen FreeType's advances and kerning give (red channel, +-2), and
    // nothing anywhere else.
    void ExpectText(const Reference& ref, const std::u32string& s, int x, int y, bool kerning) {
        std::vector<float> expected(size_t(w_) * h_, 0.0f);
        int pen = x;
        for (size_t k = 0; k < s.size(); ++k) {
            if (k > 0) pen += ref.Advance(s[k - 1]) + (kerning ? ref.Kerning(s[k - 1], s[k]) : 0);
            const Reference::Image im = ref.Render(s[k]);
            ASSERT_GT(im.width, 0) << "character " << uint32_t(s[k]);
            for (int r = 0; r < im.rows; ++r) {
                for (int i = 0; i < im.width; ++i) {
                    const int px = pen + im.left + i, py = y + im.top + r;
                    ASSERT_TRUE(px >= 0 && py >= 0 && px < w_ && py < h_) << "the text does not fit the target";
                    const float a = im.coverage[size_t(r) * im.width + i] / 255.0f;
                    float& d = expected[size_t(py) * w_ + px];
                    d = a + d * (1.0f - a);
                }
            }
        }
        VertexBuilder_Flush();
        const std::vector<Rgba> got = ReadTexture(target_, 0, 0, w_, h_);
        ASSERT_EQ(got.size(), size_t(w_) * h_);
        int inked = 0;
        for (int py = 0; py < h_; ++py) {
            for (int px = 0; px < w_; ++px) {
                const int want = int(std::lround(expected[size_t(py) * w_ + px] * 255.0f));
                inked += want > 128;
                ASSERT_NEAR(int(got[size_t(py) * w_ + px].r), want, 2) << "at (" << px << ", " << py << ")";
            }
        }
        EXPECT_GT(inked, 10);  // the text really showed
    }

    std::string root_;
    CaptureConsole log_;
    tagIConsole* saved_ = nullptr;
    GRTexture* target_ = nullptr;
    int w_ = 0, h_ = 0;
};

// ---- glyph records ----

TEST_F(FontFreeTypeTest, GlyphRecordsMatchFreeTypeForLatinAndCjkFaces) {
    struct Case {
        const char* path;
        float size;
    };
    for (const Case& c : {Case{kLatin, 12.0f}, Case{kLatin, 30.5f}, Case{kCjk, 16.0f}}) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.size));
        Reference ref(c.path, c.size);
        ASSERT_TRUE(ref.ok());
        CFontTW* f = Add(c.path, c.size);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->IsFreeType());
        EXPECT_FLOAT_EQ(f->pad, 0.0f);
        EXPECT_EQ(f->name, c.path);
        EXPECT_EQ(f->antialias, 3);
        EXPECT_EQ(f->maxGlyphHeight, Ceil26(ref.face()->size->metrics.height));
        // One record per mapped character below U+10000, plus the leading space.
        const std::vector<uint32_t> mapped = ref.Mapped();
        ASSERT_EQ(f->glyphs.size(), mapped.size() + 1);
        EXPECT_EQ(f->glyphCount, int(mapped.size() + 1));
        for (size_t i = 1; i < f->glyphs.size(); ++i) ASSERT_LE(f->glyphs[i - 1]->ch, f->glyphs[i]->ch);
        // Every record's advance is FreeType's (records are measured on
        // first use and not rasterised yet).
        size_t checked = 0;
        for (size_t i = 0; i < f->glyphs.size(); ++i) {
            const FontGlyph* g = Font_MeasuredGlyph(f, i);
            ASSERT_EQ(g, f->glyphs[i]);
            ASSERT_EQ(g->shift, ref.Advance(g->ch)) << "U+" << std::hex << g->ch;
            ++checked;
        }
        EXPECT_EQ(checked, f->glyphs.size());
        // Looked up (rasterised into the cache) the advances stay FreeType's.
        for (uint32_t ch : {uint32_t('A'), uint32_t('g'), 0x4F60u, 0x754Cu}) {
            if (FT_Get_Char_Index(ref.face(), ch) == 0) continue;
            EXPECT_EQ(f->GetGlyphShift(ch), ref.Advance(ch)) << "U+" << std::hex << ch;
        }
    }
}

TEST_F(FontFreeTypeTest, RangeIsClampedAndPairsLieInsideIt) {
    Reference ref(kLatin, 14.0f);
    ASSERT_TRUE(ref.ok());
    ASSERT_TRUE(FT_HAS_KERNING(ref.face()));
    CFontTW* f = Add(kLatin, 14.0f, -5, 1000);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->first, 0);
    EXPECT_EQ(f->GetLast(), 255);
    int pairs = 0;
    bool outsideGlyph = false;
    for (const FontGlyph* g : f->glyphs) {
        if (g->ch > 255) outsideGlyph = true;
        if (g->kerning <= 0) continue;
        ASSERT_LE(g->ch, 255) << "a glyph outside the range has pairs";
        const auto* p = reinterpret_cast<const FontKerningPair*>(g + 1);
        for (int i = 0; i < g->kerning; ++i) {
            ASSERT_GE(p[i].other, 0);
            ASSERT_LE(p[i].other, 255);
            ASSERT_NE(p[i].amount, 0);
            if (i > 0) {
                ASSERT_LT(p[i - 1].other, p[i].other);
            }
            ++pairs;
        }
    }
    EXPECT_TRUE(outsideGlyph);  // every mapped character still has a glyph
    EXPECT_GT(pairs, 0);
    // A pair is the kerning of the previous character followed by this one.
    for (auto [l, r] : {std::pair<uint32_t, uint32_t>{'A', 'V'}, {'T', 'o'}, {'V', 'A'}, {'L', 'T'}}) {
        const int k = ref.Kerning(l, r);
        int amount = 0;
        const bool found = FontGlyph_FindKerning(uint16_t(l), f->GetGlyph(r), &amount);
        EXPECT_EQ(found, k != 0) << char(l) << char(r);
        if (found) {
            EXPECT_EQ(amount, k) << char(l) << char(r);
        }
    }
}

// ---- drawing ----

TEST_F(FontFreeTypeTest, LatinTextDrawsAtFreeTypeAdvances) {
    Reference ref(kLatin, 12.0f);
    ASSERT_TRUE(ref.ok());
    CFontTW* f = Add(kLatin, 12.0f, 0, 255);
    ASSERT_NE(f, nullptr);
    UseTarget(80, 32);
    f->Draw(3.0f, 4.0f, Text(U"ABC").data(), 0xFFFFFF, 1.0f);
    ExpectText(ref, U"ABC", 3, 4, true);
}

TEST_F(FontFreeTypeTest, ChineseTextDrawsAtFreeTypeAdvances) {
    Reference ref(kCjk, 16.0f);
    ASSERT_TRUE(ref.ok());
    CFontTW* f = Add(kCjk, 16.0f);
    ASSERT_NE(f, nullptr);
    // The full page size: tens of thousands of characters.
    EXPECT_EQ(CacheOf(f)->textureWidth, 1024);
    UseTarget(128, 40);
    f->Draw(5.0f, 6.0f, Text(U"你好世界").data(), 0xFFFFFF, 1.0f);
    ExpectText(ref, U"你好世界", 5, 6, false);
}

// A glyph taller than the cells lays the cache out again; the glyph drawn
// before it in the same line must still show its own image.
TEST_F(FontFreeTypeTest, TallerGlyphLaysTheCacheOutAgainAfterDrawingWhatCameBefore) {
    Reference ref(kLatin, 12.0f);
    ASSERT_TRUE(ref.ok());
    CFontTW* f = Add(kLatin, 12.0f);
    ASSERT_NE(f, nullptr);
    UseTarget(48, 32);
    f->Draw(4.0f, 4.0f, Text(U"a").data(), 0xFFFFFF, 1.0f);
    const int firstHeight = CacheOf(f)->cellHeight;
    f->Draw(4.0f + ref.Advance('a'), 4.0f, Text(U"g").data(), 0xFFFFFF, 1.0f);
    EXPECT_GT(CacheOf(f)->cellHeight, firstHeight);
    // The two glyphs took the same first cell one after the other.
    const FontGlyph* g = f->GetGlyph('g');
    EXPECT_EQ(g->x, CacheOf(f)->padX);
    EXPECT_EQ(g->y, CacheOf(f)->padY);
    ExpectText(ref, U"ag", 4, 4, false);
}

// When the cells run out within a line, the glyph whose cell is taken must
// be drawn before its image is replaced.
TEST_F(FontFreeTypeTest, CellReusedWithinAFrameIsDrawnBeforeItIsOverwritten) {
    Reference ref(kLatin, 12.0f);
    ASSERT_TRUE(ref.ok());
    Font_SetTexturePageSize(32);
    CFontTW* f = Add(kLatin, 12.0f);
    ASSERT_NE(f, nullptr);
    const FontGlyph* block = f->GetGlyph(0x2588);  // the full block sizes the cells
    const int n = CacheOf(f)->slotCount;
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 4);
    // The block, then n digits: the last digit takes the block's cell.
    std::u32string s = U"\u2588";
    for (int i = 0; i < n; ++i) s += char32_t('0' + i);
    UseTarget(72, 32);
    f->Draw(2.0f, 4.0f, Text(s).data(), 0xFFFFFF, 1.0f);
    EXPECT_EQ(CacheOf(f)->slotCount, n);
    EXPECT_EQ(block->x, -1);
    ExpectText(ref, s, 2, 4, false);
}

// ---- the glyph cache ----

TEST_F(FontFreeTypeTest, CacheTextureIsHalvedToAtMostFourCellsPerCharacter) {
    struct Case {
        const char* path;
        float size;
        int pageSize;
    };
    for (const Case& c : {Case{kLatin, 12.0f, 16384}, Case{kLatin, 40.0f, 4096}, Case{kCjk, 16.0f, 1024},
                          Case{kLatin, 12.0f, 64}}) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.size) + " " + std::to_string(c.pageSize));
        Reference ref(c.path, c.size);
        ASSERT_TRUE(ref.ok());
        Font_SetTexturePageSize(c.pageSize);
        CFontTW* f = Add(c.path, c.size);
        ASSERT_NE(f, nullptr);
        const FontGlyphCache* cache = CacheOf(f);
        const int64_t side = cache->textureWidth;
        EXPECT_EQ(cache->textureHeight, side);
        const int64_t area = int64_t(Ceil26(ref.face()->size->metrics.height) + 4) *
                             (Ceil26(ref.face()->size->metrics.max_advance) + 4);
        const int64_t limit = 4 * (1 + int64_t(ref.Mapped().size()));
        // A power-of-two fraction of the page size ...
        EXPECT_EQ(c.pageSize % side, 0);
        EXPECT_EQ((c.pageSize / side) & (c.pageSize / side - 1), 0);
        // ... holding at most four cells per character, but the next size up would hold more.
        EXPECT_LE(side * side / area, limit);
        if (side < c.pageSize) {
            EXPECT_GT(4 * side * side / area, limit);
        }
        TextureEntry* e = Texture_GetEntry(f->textureId);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->texture, cache->texture);
    }
}

TEST_F(FontFreeTypeTest, CellsAreReusedInTheOrderTheyWereFilled) {
    Font_SetTexturePageSize(64);
    CFontTW* f = Add(kLatin, 12.0f);
    ASSERT_NE(f, nullptr);
    FontGlyphCache* cache = CacheOf(f);
    ASSERT_EQ(cache->textureWidth, 64);
    // The full block spans the line: every digit fits its cell.
    const FontGlyph* block = f->GetGlyph(0x2588);
    ASSERT_EQ(block->ch, 0x2588);
    const int cw = cache->cellWidth, ch = cache->cellHeight;
    const int columns = 64 / (cw + 4), rows = 64 / (ch + 4);
    ASSERT_EQ(cache->slotCount, columns * rows);
    ASSERT_GE(cache->slotCount, 2);
    std::vector<const FontGlyph*> order{block};
    const int n = cache->slotCount;
    for (int i = 0; i < n + 1; ++i) order.push_back(f->GetGlyph('0' + i));
    EXPECT_EQ(cache->cellWidth, cw);
    EXPECT_EQ(cache->cellHeight, ch);
    // Glyph k of the fill order holds cell k mod n, counted row by row from (2, 2).
    for (int k = 0; k <= n + 1; ++k) {
        const FontGlyph* g = order[size_t(k)];
        if (k < 2) {
            EXPECT_EQ(g->x, -1) << k;  // its cell went to glyph k + n
            EXPECT_EQ(g->y, -1) << k;
            continue;
        }
        const int cell = k % n;
        EXPECT_EQ(g->x, 2 + (cell % columns) * (cw + 4)) << k;
        EXPECT_EQ(g->y, 2 + (cell / columns) * (ch + 4)) << k;
    }
    // The image of the newest glyph is in the texture's pixel copy.
    const FontGlyph* last = order.back();
    const auto* px = reinterpret_cast<const uint32_t*>(cache->texture->pixels);
    int ink = 0;
    for (int y = last->y; y < last->y + last->h; ++y)
        for (int x = last->x; x < last->x + last->w; ++x) ink += (px[y * 64 + x] >> 24) > 0;
    EXPECT_GT(ink, 0);
}

// The first glyph that cannot be rendered finds no cell and stays uncached;
// once cells exist, such a glyph takes one with its metrics unchanged.
TEST_F(FontFreeTypeTest, GlyphThatCannotRenderKeepsItsMetrics) {
    CFontTW* f = Add(kLatin, 12.0f);
    ASSERT_NE(f, nullptr);
    FontGlyphCache* cache = CacheOf(f);
    FT_FaceRec_* face = cache->face;
    cache->face = nullptr;  // nothing renders
    const FontGlyph before = *f->GetGlyph('H');
    const FontGlyph* h = f->GetGlyph('H');
    EXPECT_EQ(h->x, -1);
    EXPECT_EQ(h->y, -1);
    EXPECT_EQ(cache->slotCount, 0);
    cache->face = face;
    const FontGlyph* e = f->GetGlyph('E');
    EXPECT_EQ(e->x, 2);
    cache->face = nullptr;
    h = f->GetGlyph('H');
    EXPECT_NE(h->x, -1);
    EXPECT_EQ(h->w, before.w);
    EXPECT_EQ(h->h, before.h);
    EXPECT_EQ(h->shift, before.shift);
    EXPECT_EQ(h->offset, before.offset);
    cache->face = face;
}

// A layout frees every cell: no glyph may keep pointing at one, even a glyph
// that is not rasterised again before its next use (here one whose image
// came out empty).
TEST_F(FontFreeTypeTest, LayoutLeavesNoGlyphPointingAtAFreedCell) {
    CFontTW* f = Add(kLatin, 12.0f);
    ASSERT_NE(f, nullptr);
    auto* h = const_cast<FontGlyph*>(f->GetGlyph('H'));
    size_t index = 0;
    while (f->glyphs[index] != h) ++index;
    ASSERT_NE(f->cacheSlots[index], nullptr);
    h->w = 0;
    f->EnableSDF(true);  // lays the cache out again
    EXPECT_EQ(f->cacheSlots[index], nullptr);
    EXPECT_EQ(f->GetGlyph('H'), h);  // stamps nothing (ASan sees any freed cell)
    EXPECT_EQ(h->x, -1);
}

TEST_F(FontFreeTypeTest, UnusablePageSizeGivesTheGlyphCacheError) {
    for (int size : {0, -64}) {
        SCOPED_TRACE(size);
        Font_SetTexturePageSize(size);
        const int before = Font_Count();
        Error_SetSuppressed(true);
        const int index = Font_Add(kLatin, 12.0f, false, false, 32, 127);
        Error_SetSuppressed(false);
        EXPECT_EQ(index, -1);
        EXPECT_STREQ(Error_LastRaised(), "Couldn't initialise glyph cache due to missing texture");
        EXPECT_EQ(Font_Count(), before);
    }
}

// ---- distance fields ----

TEST_F(FontFreeTypeTest, DistanceFieldsRasteriseGlyphsAnewWithTheFontsSpread) {
    CFontTW* f = Add(kLatin, 24.0f);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->sdfSpread, 8);  // FreeType's own default spread
    const FontGlyph* o = f->GetGlyph('O');
    const int w0 = o->w, h0 = o->h;
    ASSERT_NE(o->x, -1);

    f->EnableSDF(true);
    EXPECT_TRUE(f->GetSdfEnabled());
    EXPECT_EQ(o->x, -1);  // laid out again: every glyph is rasterised anew
    f->GetGlyph('O');
    EXPECT_EQ(o->w, w0 + 2 * 8);  // the field reaches the spread beyond the outline
    EXPECT_GE(o->h, h0 + 8);

    // A new spread takes effect when the font is next drawn.
    f->SetSDFSpread(4);
    EXPECT_EQ(o->x, -1);
    Font_ApplySDFShader(f);
    Font_RestoreShader();
    EXPECT_EQ(FontFreeType_GetSpread(), 4);
    f->GetGlyph('O');
    EXPECT_EQ(o->w, w0 + 2 * 4);

    f->EnableSDF(false);
    EXPECT_EQ(o->x, -1);
    f->GetGlyph('O');
    EXPECT_EQ(o->w, w0);
    EXPECT_EQ(o->h, h0);
    // The same spread again, or a spread change with fields off, keeps the cache.
    f->SetSDFSpread(4);
    f->SetSDFSpread(6);
    EXPECT_NE(o->x, -1);
    EXPECT_EQ(f->sdfSpread, 6);
}

TEST_F(FontFreeTypeTest, SpreadOutOfRangeChangesNothing) {
    CFontTW* f = Add(kLatin, 16.0f);
    ASSERT_NE(f, nullptr);
    f->EnableSDF(true);
    const FontGlyph* o = f->GetGlyph('O');
    ASSERT_NE(o->x, -1);
    for (int spread : {1, 33, 0, -4}) {
        log_.text.clear();
        Font_SetSDFSpreadChecked(f, spread);
        EXPECT_EQ(log_.text, "font_sdf_spread() - specified spread value " + std::to_string(spread) +
                                 " out of range (must be between 2 and 32)\n");
        EXPECT_EQ(f->sdfSpread, 8);
        EXPECT_NE(o->x, -1) << "the cache was laid out again";
    }
    for (int spread : {2, 32}) {
        log_.text.clear();
        Font_SetSDFSpreadChecked(f, spread);
        EXPECT_EQ(log_.text, "");
        EXPECT_EQ(f->sdfSpread, spread);
    }
}

TEST_F(FontFreeTypeTest, DistanceFieldsAreOnlyForFreeTypeFonts) {
    CFontTW plain;
    plain.EnableSDF(true);
    plain.SetSDFSpread(20);
    EXPECT_FALSE(plain.GetSdfEnabled());
    EXPECT_NE(plain.sdfSpread, 20);
}

// ---- finding font files ----

TEST_F(FontFreeTypeTest, MissingOrBrokenFileGivesMinusOneWithItsLogLine) {
    const int before = Font_Count();
    EXPECT_EQ(Font_Add("no-such-font", 12.0f, false, false, 32, 127), -1);
    EXPECT_EQ(log_.text, "FreeType :: unable to find font file no-such-font\n");
    std::ofstream(root_ + "/game/broken.ttf") << "this is not a font file";
    log_.text.clear();
    EXPECT_EQ(Font_Add("broken.ttf", 12.0f, false, false, 32, 127), -1);
    EXPECT_EQ(log_.text.rfind("FreeType :: error = ", 0), 0u) << log_.text;
    EXPECT_NE(log_.text.find(" :: Unable to open font file broken.ttf\n"), std::string::npos) << log_.text;
    EXPECT_EQ(Font_Count(), before);
}

// A font made from its file reads the file as it needs it; its records are
// those of the same bytes read whole, glyph for glyph, pairs included.
TEST_F(FontFreeTypeTest, FontFromItsFileHasTheRecordsOfItsBytesReadWhole) {
    std::filesystem::copy_file(kLatin, root_ + "/game/latin.ttf");
    CFontTW* fromFile = Add("latin.ttf", 13.0f, 32, 255);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->fileData, nullptr) << "the file is not held whole";
    size_t size = 0;
    uint8_t* bytes = File_ReadWhole(kLatin, &size);
    ASSERT_NE(bytes, nullptr);
    auto whole = std::make_unique<CFontTW>();
    whole->name = "whole";
    whole->size = 13.0f;
    whole->first = 32;
    whole->last = 255;
    whole->antialias = 3;
    ASSERT_TRUE(whole->LoadFreeTypeFromMemory(bytes, size));  // the font owns the bytes now
    ASSERT_EQ(fromFile->glyphs.size(), whole->glyphs.size());
    EXPECT_EQ(fromFile->maxGlyphHeight, whole->maxGlyphHeight);
    for (size_t i = 0; i < whole->glyphs.size(); ++i) {
        const FontGlyph* a = Font_MeasuredGlyph(fromFile, i);
        const FontGlyph* b = Font_MeasuredGlyph(whole.get(), i);
        ASSERT_EQ(std::memcmp(a, b, sizeof(FontGlyph)), 0) << "record " << i << " U+" << std::hex << b->ch;
        ASSERT_EQ(std::memcmp(a + 1, b + 1, sizeof(FontKerningPair) * size_t(b->kerning)), 0) << "pairs of " << i;
    }
    whole->Clear();
}

// The file may change under a live font: a file cut short leaves the glyphs
// measured before as they were, and the later ones without an image or
// metrics (a read error, not a fault).
TEST_F(FontFreeTypeTest, FileCutShortUnderALiveFontLosesOnlyLaterGlyphs) {
    const std::string path = root_ + "/game/cut.ttf";
    std::filesystem::copy_file(kLatin, path);
    Reference ref(kLatin, 12.0f);
    ASSERT_TRUE(ref.ok());
    CFontTW* f = Add("cut.ttf", 12.0f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetGlyphShift('A'), ref.Advance('A'));
    std::filesystem::resize_file(path, 2048);
    EXPECT_EQ(f->GetGlyphShift('A'), ref.Advance('A'));
    EXPECT_EQ(f->GetGlyphShift('W'), 0);
    UseTarget(64, 32);
    f->Draw(2.0f, 2.0f, Text(U"WAW").data(), 0xFFFFFF, 1.0f);  // draws what it can
    VertexBuilder_Flush();
    EXPECT_EQ(f->GetGlyphShift('W'), 0);
}

TEST_F(FontFreeTypeTest, FilesComeFromTheSaveAreaThenTheGameFolder) {
    std::filesystem::create_directories(File_GetSavePrePend());
    // Copies: links leading out of the save area and game folder are refused.
    std::filesystem::copy_file(kCjk, std::string(File_GetSavePrePend()) + "face.ttf");
    std::filesystem::copy_file(kLatin, root_ + "/game/face.ttf");
    std::filesystem::copy_file(kLatin, root_ + "/game/latin.ttf");
    const int a = Font_Add("face.ttf", 12.0f, false, false, 32, 127);
    const int b = Font_Add("latin.ttf", 12.0f, false, false, 32, 127);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_STREQ(Font_GetName(a), ("__newfont" + std::to_string(a)).c_str());
    // The save area's copy is the CJK face.
    EXPECT_GT(Font_Get(a)->glyphs.size(), 20000u);
    EXPECT_LT(Font_Get(b)->glyphs.size(), 20000u);
}

TEST_F(FontFreeTypeTest, SystemFontsAreFoundInTheXdgFontFolders) {
    const std::string xdgFonts = root_ + "/xdg/fonts";
    std::filesystem::create_directories(xdgFonts + "/nested/deeper");
    std::filesystem::create_symlink(kLatin, xdgFonts + "/nested/deeper/Face.ttf");
    // The user's folder comes before the system's.
    std::filesystem::create_symlink(kCjk, xdgFonts + "/DejaVuSans.ttf");
    unsetenv("XDG_DATA_DIRS");

    EXPECT_EQ(SystemFont_FindPath("Face"), xdgFonts + "/nested/deeper/Face.ttf");
    EXPECT_EQ(SystemFont_FindPath("Face.ttf"), xdgFonts + "/nested/deeper/Face.ttf");
    EXPECT_EQ(SystemFont_FindPath("DejaVuSans"), xdgFonts + "/DejaVuSans.ttf");
    unsetenv("XDG_DATA_HOME");
    const std::string system = SystemFont_FindPath("DejaVuSans");
    EXPECT_EQ(system.substr(system.size() - 15), "/DejaVuSans.ttf");
    EXPECT_EQ(system.rfind("/usr/", 0), 0u) << system;
    setenv("XDG_DATA_DIRS", (root_ + "/none:" + root_ + "/xdg").c_str(), 1);
    EXPECT_EQ(SystemFont_FindPath("DejaVuSans"), xdgFonts + "/DejaVuSans.ttf");
    setenv("XDG_DATA_DIRS", (root_ + "/none").c_str(), 1);
    EXPECT_EQ(SystemFont_FindPath("DejaVuSans"), "");
    unsetenv("XDG_DATA_DIRS");
    setenv("XDG_DATA_HOME", (root_ + "/xdg").c_str(), 1);

    // Only plain file names are looked up there.
    for (const char* name : {"nested/deeper/Face.ttf", "deeper/Face", "../fonts/Face.ttf", "..Face", "", "a\\Face"})
        EXPECT_EQ(SystemFont_FindPath(name), "") << name;
    EXPECT_FALSE(SystemFont_Exists("nested/deeper/Face.ttf"));

    size_t size = 0;
    uint8_t* bytes = SystemFont_Load("Face", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, std::filesystem::file_size(kLatin));
    MemFree(bytes);
    const int index = Font_Add("Face", 12.0f, false, false, 32, 127);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Font_Get(index)->name, "Face");
}

TEST_F(FontFreeTypeTest, ShutdownFreesTheCacheTextures) {
    CFontTW* f = Add(kLatin, 12.0f);
    ASSERT_NE(f, nullptr);
    const int texture = f->textureId;
    ASSERT_NE(Texture_GetNative(texture), nullptr);
    Font_Shutdown();
    EXPECT_EQ(Font_Count(), 0);
    TextureEntry* e = Texture_GetEntry(texture);
    EXPECT_TRUE(e == nullptr || !e->inUse);
}

}  // namespace

}  // namespace FontFreeType_test
