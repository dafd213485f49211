// The built-in default font in both data-file generations: its metrics, its
// texture and glyph images, the quads it draws (with the debug font's
// half-pixel widening) and its use in place of a font that does not exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/text/Font.h"
#include "graphics/text/Text.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "shell/GameOptions.h"
#include "support/FontFixture.h"
#include "support/GpuFixture.h"

namespace DefaultFont_test {

using namespace gpu_test;

namespace {

// What each generation's default font must be.
struct Mode {
    const char* label;
    bool layer;
    const char* name;
    float size;
    bool bold;
    int first, last, charset, antialias;
    float pad;
    int pageWidth, pageHeight;  // the whole texture
    // The pen's fraction: a widened quad's edges then fall between pixel
    // centres, and it covers one more column and row than the margin alone.
    float penFraction;
    int widening;  // pixels the widening adds to each side of the quad
    const char* sourceMagic;    // the texture's image
};

const Mode kModes[] = {
    {"Layer", true, "Roboto Mono", 11.0f, true, 32, 127, 1, 2, 0.0f, 256, 128, 0.0f, 0, "\x89PNG"},
    {"Legacy", false, "debug", 10.0f, false, 32, 136, 0, 3, 0.5f, 256, 128, 0.25f, 1, "RAW "},
};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.label; }

const Rgba kClearPixel{0x10, 0x20, 0x30, 0xFF};

class DefaultFontTest : public GpuTest, public ::testing::WithParamInterface<Mode> {
protected:
    static constexpr int W = 64, H = 48;
    static constexpr uint32_t kClear = 0xFF302010;

    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        savedLayer = g_GameDataFile.layerMode;
        g_GameDataFile.layerMode = GetParam().layer;
        BuiltinImage_SetTable(BuiltinImage_DefaultTable());
        Font_FreeDefault();
        target = OpenPixelTarget(W, H, kClear);
        ASSERT_NE(target, nullptr);
        Draw_SetColour(0xFFFFFF);
        Draw_SetAlpha(1.0f);
        GR_Text_SetHAlign(0);
        GR_Text_SetVAlign(0);
    }
    void TearDown() override {
        VertexBuilder_Flush();
        // The reset makes a default font again; it goes before the texture table that holds its texture.
        GR_Text_ResetState();
        Font_FreeDefault();
        Texture_Shutdown();
        if (target) FreeTarget(target);
        DrawState_Reset();
        GR_ResetTransforms();
        g_GameDataFile.layerMode = savedLayer;
    }

    std::vector<Rgba> Target() {
        VertexBuilder_Flush();
        return ReadTexture(target, 0, 0, W, H);
    }

    // The pixels of the font's texture image, decoded from its source.
    static std::vector<Rgba> Texels(const CFontTW* f, int* width, int* height) {
        GRTexture* native = Texture_GetNative(f->textureId);
        if (native == nullptr || native->source == nullptr) return {};
        uint32_t format = 0;
        void* pixels = Image_DecodeSource(native->source, native->sourceSize, false, width, height, &format);
        if (pixels == nullptr) return {};
        std::vector<Rgba> out(static_cast<size_t>(*width) * *height);
        std::memcpy(out.data(), pixels, out.size() * 4);
        MemFree(pixels);
        return out;
    }

    // "Hi" drawn with the pen at (x, y) plus the mode's fraction: each glyph's
    // quad covers its image with the one-pixel margin (plus the widening) and
    // shows the texture's pixels one for one (where quads overlap, the later
    // glyph's); every pixel outside the quads keeps the clear colour.
    void ExpectHi(const CFontTW* f, int x, int y, const std::vector<Rgba>& t) {
        const Mode& m = GetParam();
        int width = 0, height = 0;
        const std::vector<Rgba> texels = Texels(f, &width, &height);
        ASSERT_FALSE(texels.empty());
        struct Quad {
            const FontGlyph* g;
            int left, top, w, h;
        };
        std::vector<Quad> quads;
        int pen = x;
        for (char c : {'H', 'i'}) {
            const FontGlyph* g = f->GetGlyph(uint8_t(c));
            ASSERT_NE(g, nullptr);
            ASSERT_EQ(g->ch, uint8_t(c));
            ASSERT_GT(g->w * g->h, 0);
            quads.push_back({g, pen + g->offset - 1, y - 1, g->w + 2 + m.widening, g->h + 2 + m.widening});
            pen += g->shift;
        }
        std::vector<int> opaque(quads.size(), 0);
        for (int py = 0; py < H; ++py) {
            for (int px = 0; px < W; ++px) {
                const Rgba p = t[size_t(py) * W + px];
                Rgba expected = kClearPixel;
                for (size_t q = quads.size(); q-- > 0;) {
                    const Quad& d = quads[q];
                    const int i = px - d.left, j = py - d.top;
                    if (i < 0 || j < 0 || i >= d.w || j >= d.h) continue;
                    const int tx = d.g->x - 1 + i, ty = d.g->y - 1 + j;
                    ASSERT_TRUE(tx >= 0 && ty >= 0 && tx < width && ty < height);
                    expected = texels[size_t(ty) * width + tx];
                    opaque[q] += p.a == 255;
                    break;
                }
                ASSERT_EQ(p, expected) << "at (" << px << ", " << py << ")";
            }
        }
        for (size_t q = 0; q < quads.size(); ++q) EXPECT_GT(opaque[q], 0) << "no solid ink in glyph " << q;
    }

    bool savedLayer = false;
    GRTexture* target = nullptr;
};

TEST_P(DefaultFontTest, HasItsMetricsAndAWholeTexturePage) {
    const Mode& m = GetParam();
    CFontTW* f = Font_MakeDefault();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Font_MakeDefault(), f);  // made once
    EXPECT_EQ(f->name, m.name);
    EXPECT_FLOAT_EQ(f->GetSize(), m.size);
    EXPECT_EQ(f->GetBold(), m.bold);
    EXPECT_FALSE(f->GetItalic());
    EXPECT_EQ(f->first, m.first);
    EXPECT_EQ(f->GetLast(), m.last);
    EXPECT_EQ(f->charset, m.charset);
    EXPECT_EQ(f->antialias, m.antialias);
    EXPECT_FLOAT_EQ(f->scaleX, 1.0f);
    EXPECT_FLOAT_EQ(f->scaleY, 1.0f);
    EXPECT_FLOAT_EQ(f->pad, m.pad);
    EXPECT_FALSE(f->IsFreeType());

    // The page is the whole texture, whose image is the built-in one.
    ASSERT_NE(f->page, nullptr);
    ASSERT_GE(f->textureId, 0);
    EXPECT_EQ(f->GetTexture(), reinterpret_cast<intptr_t>(f->page));
    EXPECT_EQ(f->page->texture, f->textureId);
    EXPECT_EQ(f->page->x, 0);
    EXPECT_EQ(f->page->y, 0);
    EXPECT_EQ(f->page->w, m.pageWidth);
    EXPECT_EQ(f->page->h, m.pageHeight);
    EXPECT_EQ(f->pageWidth, m.pageWidth);
    EXPECT_EQ(f->pageHeight, m.pageHeight);
    GRTexture* native = Texture_GetNative(f->textureId);
    ASSERT_NE(native, nullptr);
    ASSERT_NE(native->source, nullptr);
    EXPECT_EQ(std::memcmp(native->source, m.sourceMagic, 4), 0);
    EXPECT_EQ(BuiltinImage_Contains(native->source), !m.layer);  // the debug font draws from built-in image 15

    // One glyph per character of the range, in order, without kerning, all one line high.
    const int count = m.last - m.first + 1;
    ASSERT_EQ(f->glyphCount, count);
    ASSERT_EQ(f->glyphs.size(), size_t(count));
    int width = 0, height = 0;
    const std::vector<Rgba> texels = Texels(f, &width, &height);
    ASSERT_EQ(width, m.pageWidth);
    ASSERT_EQ(height, m.pageHeight);
    auto alphaAt = [&](int x, int y) {
        return (x < 0 || y < 0 || x >= width || y >= height) ? 0 : int(texels[size_t(y) * width + x].a);
    };
    for (int i = 0; i < count; ++i) {
        const FontGlyph* g = f->glyphs[size_t(i)];
        SCOPED_TRACE(testing::Message() << "character " << m.first + i);
        ASSERT_EQ(g->ch, m.first + i);
        EXPECT_EQ(g->kerning, 0);
        EXPECT_GT(g->shift, 0);
        if (!m.layer) {
            EXPECT_EQ(g->shift, g->w);
            EXPECT_EQ(g->offset, 0);
        }
        if (g->w <= 0) continue;
        EXPECT_EQ(g->h, f->maxGlyphHeight);
        ASSERT_TRUE(g->x >= 1 && g->y >= 1 && g->x + g->w + 1 <= width && g->y + g->h + 1 <= height);
        // The ring the quad adds around the image (two pixels wide: the
        // margin and the widening) is clear, so no neighbour shows in it.
        int ink = 0;
        for (int y = g->y - 2; y < g->y + g->h + 2; ++y)
            for (int x = g->x - 2; x < g->x + g->w + 2; ++x) {
                const bool inside = x >= g->x && y >= g->y && x < g->x + g->w && y < g->y + g->h;
                if (inside) {
                    ink += alphaAt(x, y) > 0;
                } else {
                    ASSERT_EQ(alphaAt(x, y), 0) << "ink at (" << x << ", " << y << ")";
                }
            }
        // Printable characters have ink; spaces and the characters past '~' have none.
        const int ch = m.first + i;
        if (ch > 32 && ch < 127) {
            EXPECT_GT(ink, 0);
        } else {
            EXPECT_EQ(ink, 0);
        }
    }
    EXPECT_GT(f->maxGlyphHeight, 0);
    EXPECT_EQ(f->LineHeight(nullptr), f->maxGlyphHeight);
}

TEST_P(DefaultFontTest, DrawsItsGlyphsInsideTheirQuadsOnly) {
    CFontTW* f = Font_MakeDefault();
    ASSERT_NE(f, nullptr);
    const float p = GetParam().penFraction;
    f->Draw(10.0f + p, 12.0f + p, U32("Hi").data(), 0xFFFFFF, 1.0f);
    const std::vector<Rgba> t = Target();
    ASSERT_EQ(t.size(), size_t(W) * H);
    ExpectHi(f, 10, 12, t);
}

TEST_P(DefaultFontTest, AFontThatDoesNotExistDrawsWithTheDefault) {
    Font_SetCurrent(99);
    EXPECT_EQ(Font_GetCurrent(), -1);
    const float p = GetParam().penFraction;
    GR_Text_Draw(7.0f + p, 9.0f + p, "Hi", -1, -1);
    const std::vector<Rgba> t = Target();
    ASSERT_EQ(t.size(), size_t(W) * H);
    ExpectHi(Font_MakeDefault(), 7, 9, t);
}

// The texture table emptied under the default font (as between tests) hands
// its number to a new texture: the font is made again with a texture of its
// own, and freeing it leaves the new texture alone.
TEST_P(DefaultFontTest, ATextureTableEmptiedUnderTheFontMakesItAgain) {
    CFontTW* f = Font_MakeDefault();
    ASSERT_NE(f, nullptr);
    const int old = f->textureId;
    ASSERT_GE(old, 0);
    Texture_Shutdown();
    int other = -1;
    while (other < old) ASSERT_GE(other = PatternTexture(4, 4, WhitePixel), 0);
    ASSERT_EQ(other, old);  // the same number, now another texture's
    GRTexture* otherNative = Texture_GetNative(other);
    ASSERT_NE(otherNative, nullptr);
    CFontTW* again = Font_MakeDefault();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->textureId, other);
    ASSERT_NE(again->page, nullptr);
    EXPECT_EQ(again->page->texture, again->textureId);
    EXPECT_EQ(Texture_GetNative(other), otherNative);
    EXPECT_EQ(Font_MakeDefault(), again);  // kept from then on
    Font_FreeDefault();
    EXPECT_EQ(Texture_GetNative(other), otherNative);
}

INSTANTIATE_TEST_SUITE_P(Generations, DefaultFontTest, ::testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Mode>& info) { return std::string(info.param.label); });

}  // namespace

}  // namespace DefaultFont_test
