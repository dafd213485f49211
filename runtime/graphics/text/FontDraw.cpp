// Drawing one line of a font: plain, with four corner colours blended along
// the line, as a pre-laid-out line with extra spacing, and scaled and rotated.
// Textured fonts write glyph quads (with their one-pixel margin) straight into
// the vertex batch or through the general textured-quad calls; sprite fonts
// draw one sprite frame per glyph.
#include <cmath>

#include "graphics/DrawState.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "graphics/text/FontFreeType.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/textures/TexturedQuad.h"
#include "graphics/view/Views.h"

namespace {

// The batcher's 24-byte layout: texture coordinates, packed colour, position.
struct TextVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(TextVertex) == 24);

// colour | alpha byte << 24, the byte (i32)(alpha x 255) clamped to 0..255;
// with corner ids on, the corner number rides in bit 0 and bit 16.
void CornerColours(uint32_t colour, float alpha, uint32_t out[4]) {
    float a = alpha * 255.0f;
    if (!(a > 0.0f)) a = 0.0f;
    if (a > 255.0f) a = 255.0f;
    const uint32_t packed = (colour & 0xFFFFFFu) | static_cast<uint32_t>(static_cast<int>(a)) << 24;
    for (int i = 0; i < 4; ++i) out[i] = packed;
    if (Draw_GetCornerId()) {
        const uint32_t base = packed & ~0x10001u;
        out[0] = base;
        out[1] = base | 0x1u;
        out[2] = base | 0x10000u;
        out[3] = base | 0x10001u;
    }
}

// The texture a textured font draws from: its page's, else its own; null
// when it has none or the texture cannot be fetched.
TextureEntry* FontTexture(const CFontTW& f) {
    const int index = f.page != nullptr ? f.page->texture : f.textureId;
    if (index < 0) return nullptr;
    TextureEntry* entry = Texture_Get(index, false, false, false, true);
    if (entry == nullptr || entry->texture == nullptr) return nullptr;
    return entry;
}

// The sprite of a sprite font; null for other fonts and a sprite that is gone.
CSprite* FontSprite(const CFontTW& f) { return f.spriteIndex >= 0 ? Sprite_Get(f.spriteIndex) : nullptr; }

// Writes one glyph quad with corners top-left, top-right, bottom-right,
// bottom-left; the texture rectangle is the glyph image with its one-pixel
// margin, widened by the font's pad. False when the batch gives no vertices.
bool EmitGlyph(const CFontTW& f, TextureEntry* entry, const FontGlyph* g, const float qx[4], const float qy[4],
               const uint32_t colours[4]) {
    auto* v = static_cast<TextVertex*>(VertexBuilder_AllocQuads(entry->texture, sizeof(TextVertex), 1));
    if (v == nullptr) return false;
    float u0, v0, u1, v1;
    if (f.page != nullptr) {
        const float pad = f.pad;
        u0 = (f.page->x + g->x - 1 - pad) * entry->recipWidth;
        u1 = (f.page->x + g->x - 1 + g->w + 2 + pad) * entry->recipWidth;
        v0 = (f.page->y + g->y - 1 - pad) * entry->recipHeight;
        v1 = (f.page->y + g->y - 1 + g->h + 2 + pad) * entry->recipHeight;
    } else {
        u0 = (g->x - 1) * entry->recipWidth;
        u1 = (g->x + g->w + 1) * entry->recipWidth;
        v0 = (g->y - 1) * entry->recipHeight;
        v1 = (g->y + g->h + 1) * entry->recipHeight;
    }
    const float z = GR_GetDrawDepth();
    v[0] = {u0, v0, colours[0], qx[0], qy[0], z};
    v[1] = {u1, v0, colours[1], qx[1], qy[1], z};
    v[2] = {u1, v1, colours[2], qx[2], qy[2], z};
    v[3] = {u0, v1, colours[3], qx[3], qy[3], z};
    return true;
}

// Around the glyphs of a signed-distance-field font: its shader applied, and
// restored however the line ends; spread is how much larger than the glyphs
// its glyph images are (0 for other fonts).
class SdfScope {
public:
    explicit SdfScope(const CFontTW& f) : on(f.sdfEnabled), spread(on ? static_cast<float>(f.sdfSpread) : 0.0f) {
        if (on) Font_ApplySDFShader(&f);
    }
    ~SdfScope() {
        if (on) Font_RestoreShader();
    }
    SdfScope(const SdfScope&) = delete;
    SdfScope& operator=(const SdfScope&) = delete;

    const bool on;
    const float spread;
};

// Steps through a line: the glyph of each code point and the kerning pair
// against the glyph before it. A code point without glyph forgets the
// previous glyph only where the drawing form says so.
struct GlyphWalk {
    const CFontTW& font;
    bool forgetOnMissing;
    const FontGlyph* previous = nullptr;

    const FontGlyph* Next(uint32_t c, int* kern) {
        *kern = 0;
        const FontGlyph* g = font.GetGlyph(c);
        if (g == nullptr) {
            if (forgetOnMissing) previous = nullptr;
            return nullptr;
        }
        if (previous != nullptr) FontGlyph_FindKerning(previous->ch, g, kern);
        previous = g;
        return g;
    }
};

// The total advance the colour forms blend over: (i32) after every glyph,
// 0 for a code point without glyph.
int AdvanceSum(const CFontTW& f, const uint32_t* text) {
    int w = 0;
    for (const uint32_t* p = text; *p != 0; ++p) {
        const FontGlyph* g = f.GetGlyph(*p);
        if (g != nullptr) w = static_cast<int>(static_cast<float>(w) + g->shift * f.scaleX);
    }
    return w;
}

// Corner colours of a glyph spanning [sum, sum + advance] of the total: c1
// to c2 along the top, c4 to c3 along the bottom. A line without advance
// takes the left colours.
struct ColourRamp {
    uint32_t c1, c2, c3, c4;
    int total;

    void At(float sum, float advance, uint32_t out[4]) const {
        const double l = total != 0 ? static_cast<double>(sum / static_cast<float>(total)) : 0.0;
        const double r = total != 0 ? static_cast<double>((sum + advance) / static_cast<float>(total)) : 0.0;
        out[0] = Colour_Merge(c1, c2, l);
        out[1] = Colour_Merge(c1, c2, r);
        out[2] = Colour_Merge(c4, c3, r);
        out[3] = Colour_Merge(c4, c3, l);
    }
};

// (lx, ly) turned by the angle whose cosine and sine are given (y down, so a
// positive angle turns counter-clockwise on screen).
struct Turn {
    float c, s;
    float X(float lx, float ly) const { return lx * c + ly * s; }
    float Y(float lx, float ly) const { return -lx * s + ly * c; }
};

// A sprite font's glyph (the frame in its w) with four corner colours.
void DrawSpriteGlyph(CSprite* sprite, const FontGlyph* g, float x, float y, float xs, float ys, float angle,
                     const uint32_t colours[4], float alpha) {
    sprite->DrawGeneral(g->w, 0.0f, 0.0f, static_cast<float>(sprite->width), static_cast<float>(sprite->height), x, y,
                        xs, ys, angle, colours[0], colours[1], colours[2], colours[3], alpha);
}

// A glyph image with its one-pixel margin and four corner colours, at
// (gx, gy): from the font's page at the page scale, or from its own texture
// (a run-time font's cache) at the texture scale.
void DrawGlyphImage(const CFontTW& f, const FontGlyph* g, float gx, float gy, float pageXs, float pageYs,
                    float textureXs, float textureYs, float radians, const uint32_t colours[4], float alpha) {
    if (f.page != nullptr)
        GR_TexturePage_DrawGeneral(f.page, g->x - 1.0f, g->y - 1.0f, g->w + 2.0f, g->h + 2.0f, gx, gy, pageXs, pageYs,
                                   radians, colours[0], colours[1], colours[2], colours[3], alpha);
    else
        GR_Texture_DrawGeneral(f.textureId, g->x - 1.0f, g->y - 1.0f, g->w + 2.0f, g->h + 2.0f, gx, gy, textureXs,
                               textureYs, radians, colours[0], colours[1], colours[2], colours[3], alpha);
}

}  // namespace

void CFontTW::Draw(float x, float y, const uint32_t* text, uint32_t colour, float alpha) const {
    if (text == nullptr) return;
    y -= static_cast<float>(ascenderOffset) * scaleY;
    if (CSprite* sprite = FontSprite(*this)) {
        for (const uint32_t* p = text; *p != 0; ++p) {
            const FontGlyph* g = GetGlyph(*p);
            if (g == nullptr) continue;
            if (*p != 32)
                sprite->Draw(static_cast<float>(g->w), x + g->offset * scaleX, y, scaleX, scaleY, 0.0f, colour, alpha);
            x += g->shift * scaleX;
        }
        return;
    }
    TextureEntry* entry = FontTexture(*this);
    if (entry == nullptr) return;
    uint32_t colours[4];
    CornerColours(colour, alpha, colours);
    const SdfScope sdf(*this);
    const float t = sdf.spread;
    GlyphWalk walk{*this, true};
    for (const uint32_t* p = text; *p != 0; ++p) {
        int kern = 0;
        const FontGlyph* g = walk.Next(*p, &kern);
        if (g == nullptr) continue;
        x += kern * scaleX;
        if (g->w * g->h > 0) {
            const float left = x + (g->offset - t) * scaleX - 1.0f - pad;
            const float right = x + (g->offset - t) * scaleX - 1.0f + (g->w + 2) * scaleX + pad;
            const float top = y - 1.0f - t - pad;
            const float bottom = y - 1.0f - t + (g->h + 2) * scaleY + pad;
            const float qx[4] = {left, right, right, left};
            const float qy[4] = {top, top, bottom, bottom};
            if (!EmitGlyph(*this, entry, g, qx, qy, colours)) return;
        }
        x += g->shift * scaleX;
    }
}

void CFontTW::DrawLine(float x, float y, const uint32_t* text, uint32_t colour, float alpha, float charSpacing,
                       float spaceExtra) const {
    if (text == nullptr) return;
    // Laid-out lines are placed by their top: the glyphs sit on the font's ascender.
    y += static_cast<float>(maxGlyphHeight - ascender - ascenderOffset) * scaleY;
    if (CSprite* sprite = FontSprite(*this)) {
        x += sprite->xoffset * scaleX;
        y += sprite->yoffset * scaleY;
        for (const uint32_t* p = text; *p != 0; ++p) {
            if (const FontGlyph* g = GetGlyph(*p)) {
                if (*p != 32)
                    sprite->Draw(static_cast<float>(g->w), x + g->offset * scaleX, y, scaleX, scaleY, 0.0f, colour,
                                 alpha);
                x += g->shift * scaleX;
            }
            x += charSpacing;
            if (*p == 32) x += spaceExtra;
        }
        return;
    }
    TextureEntry* entry = FontTexture(*this);
    if (entry == nullptr) return;
    uint32_t colours[4];
    CornerColours(colour, alpha, colours);
    const SdfScope sdf(*this);
    const float t = sdf.spread;
    GlyphWalk walk{*this, true};
    for (const uint32_t* p = text; *p != 0; ++p) {
        int kern = 0;
        if (const FontGlyph* g = walk.Next(*p, &kern)) {
            x += kern * scaleX;
            if (g->w * g->h > 0) {
                const float left = x + (g->offset - t) * scaleX - 1.0f - pad;
                const float right = x + (g->offset - t) * scaleX - 1.0f + (g->w + 2) * scaleX + pad;
                const float top = y - 1.0f - t - pad;
                const float bottom = y - 1.0f - t + (g->h + 2) * scaleY + pad;
                const float qx[4] = {left, right, right, left};
                const float qy[4] = {top, top, bottom, bottom};
                if (!EmitGlyph(*this, entry, g, qx, qy, colours)) return;
            }
            x += g->shift * scaleX;
        }
        x += charSpacing;
        if (*p == 32) x += spaceExtra;
    }
}

void CFontTW::DrawColour(float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha) const {
    if (text == nullptr) return;
    const ColourRamp ramp{c1, c2, c3, c4, AdvanceSum(*this, text)};
    y -= static_cast<float>(ascenderOffset) * scaleY;
    float sum = 0.0f;
    uint32_t colours[4];
    if (CSprite* sprite = FontSprite(*this)) {
        x -= sprite->xoffset * scaleX;
        y -= sprite->yoffset * scaleY;
        for (const uint32_t* p = text; *p != 0; ++p) {
            const FontGlyph* g = GetGlyph(*p);
            if (g == nullptr) continue;
            const float advance = g->shift * scaleX;
            if (*p != 32) {
                ramp.At(sum, advance, colours);
                DrawSpriteGlyph(sprite, g, x + g->offset * scaleX, y, scaleX, scaleY, 0.0f, colours, alpha);
            }
            x += advance;
            sum += advance;
        }
        return;
    }
    if (page == nullptr && textureId < 0) return;
    const SdfScope sdf(*this);
    const float t = sdf.spread;
    GlyphWalk walk{*this, false};
    for (const uint32_t* p = text; *p != 0; ++p) {
        int kern = 0;
        const FontGlyph* g = walk.Next(*p, &kern);
        if (g == nullptr) continue;
        x += kern * scaleX;
        const float advance = g->shift * scaleX;
        if (g->w * g->h > 0) {
            ramp.At(sum, advance, colours);
            const float gx = x + g->offset - t - 1.0f, gy = y - 1.0f - t;
            DrawGlyphImage(*this, g, gx, gy, scaleX, scaleY, 1.0f, 1.0f, 0.0f, colours, alpha);
        }
        x += advance;
        sum += advance;
    }
}

void CFontTW::DrawTransformed(float x, float y, const uint32_t* text, float xscale, float yscale, float angle,
                              uint32_t colour, float alpha) const {
    if (text == nullptr) return;
    const float xs = xscale, ys = yscale;
    const bool straight = std::fabs(angle) < 0.001f;
    const float radians = angle * 0.017453292f;
    const Turn r{std::cos(radians), std::sin(radians)};
    const float ascent = static_cast<float>(ascenderOffset);
    if (CSprite* sprite = FontSprite(*this)) {
        // The sprite draw turns each frame about its own origin, which it puts
        // on the pen, as the unturned form does: the line's start needs no
        // origin correction (one would make the text jump as the angle leaves 0).
        float px = x, py = y - ascent * ys;
        if (!straight) {
            px = x - ascent * r.s * ys;
            py = y - ascent * r.c * ys;
        }
        for (const uint32_t* p = text; *p != 0; ++p) {
            const FontGlyph* g = GetGlyph(*p);
            if (g == nullptr) continue;
            const float off = g->offset * xs, adv = g->shift * xs;
            if (*p != 32) {
                if (straight)
                    sprite->Draw(static_cast<float>(g->w), px + off, py, xs, ys, angle, colour, alpha);
                else
                    sprite->Draw(static_cast<float>(g->w), px + r.X(off, 0.0f), py + r.Y(off, 0.0f), xs, ys, angle,
                                 colour, alpha);
            }
            px += straight ? adv : r.X(adv, 0.0f);
            if (!straight) py += r.Y(adv, 0.0f);
        }
        return;
    }
    TextureEntry* entry = FontTexture(*this);
    if (entry == nullptr) return;
    uint32_t colours[4];
    CornerColours(colour, alpha, colours);
    const SdfScope sdf(*this);
    const float t = sdf.spread;
    GlyphWalk walk{*this, false};
    if (straight) {
        y -= ascent * ys;
        for (const uint32_t* p = text; *p != 0; ++p) {
            int kern = 0;
            const FontGlyph* g = walk.Next(*p, &kern);
            if (g == nullptr) continue;
            x += kern * xs;
            if (g->w * g->h > 0) {
                const float left = x + (g->offset - 1 - t) * xs - pad;
                const float top = y - (t + 1.0f) * ys - pad;
                const float right = left + 2.0f * pad + (g->w + 2) * xs;
                const float bottom = top + 2.0f * pad + (g->h + 2) * ys;
                const float qx[4] = {left, right, right, left};
                const float qy[4] = {top, top, bottom, bottom};
                if (!EmitGlyph(*this, entry, g, qx, qy, colours)) return;
            }
            x += g->shift * xs;
        }
        return;
    }
    float px = x - ascent * r.s * ys, py = y - ascent * r.c * ys;
    for (const uint32_t* p = text; *p != 0; ++p) {
        int kern = 0;
        const FontGlyph* g = walk.Next(*p, &kern);
        if (g == nullptr) continue;
        px += r.X(kern * xs, 0.0f);
        py += r.Y(kern * xs, 0.0f);
        if (g->w * g->h > 0) {
            const float lx0 = (g->offset - t - 1) * xs, ly0 = -(t + 1.0f) * ys;
            const float lx1 = lx0 + (g->w + 2) * xs, ly1 = ly0 + (g->h + 2) * ys;
            const float qx[4] = {px + r.X(lx0, ly0) - pad, px + r.X(lx1, ly0) - pad, px + r.X(lx1, ly1) + pad,
                                 px + r.X(lx0, ly1) + pad};
            const float qy[4] = {py + r.Y(lx0, ly0) - pad, py + r.Y(lx1, ly0) - pad, py + r.Y(lx1, ly1) + pad,
                                 py + r.Y(lx0, ly1) + pad};
            if (!EmitGlyph(*this, entry, g, qx, qy, colours)) return;
        }
        px += r.X(g->shift * xs, 0.0f);
        py += r.Y(g->shift * xs, 0.0f);
    }
}

void CFontTW::DrawTransformedColour(float x, float y, const uint32_t* text, float xscale, float yscale, float angle,
                                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const {
    if (text == nullptr) return;
    const ColourRamp ramp{c1, c2, c3, c4, AdvanceSum(*this, text)};
    const float xs = xscale, ys = yscale;
    const float radians = angle * 0.017453292f;
    const Turn r{std::cos(radians), std::sin(radians)};
    const float ascent = static_cast<float>(ascenderOffset);
    float px = x - ascent * r.s * ys, py = y - ascent * r.c * ys;
    float sum = 0.0f;
    uint32_t colours[4];
    if (CSprite* sprite = FontSprite(*this)) {
        const float ox = sprite->xoffset * xs, oy = sprite->yoffset * xs;
        px -= r.X(ox, oy);
        py -= r.Y(ox, oy);
        for (const uint32_t* p = text; *p != 0; ++p) {
            const FontGlyph* g = GetGlyph(*p);
            if (g == nullptr) continue;
            const float off = g->offset * xs, adv = g->shift * xs, advance = g->shift * scaleX;
            if (*p != 32) {
                ramp.At(sum, advance, colours);
                DrawSpriteGlyph(sprite, g, px + r.X(off, 0.0f), py + r.Y(off, 0.0f), xs, ys, angle, colours, alpha);
            }
            px += r.X(adv, 0.0f);
            py += r.Y(adv, 0.0f);
            sum += advance;
        }
        return;
    }
    if (page == nullptr && textureId < 0) return;
    const SdfScope sdf(*this);
    const float t = sdf.spread;
    GlyphWalk walk{*this, false};
    for (const uint32_t* p = text; *p != 0; ++p) {
        int kern = 0;
        const FontGlyph* g = walk.Next(*p, &kern);
        if (g == nullptr) continue;
        px += r.X(kern * xs, 0.0f);
        py += r.Y(kern * xs, 0.0f);
        const float advance = g->shift * scaleX;
        if (g->w * g->h > 0) {
            ramp.At(sum, advance, colours);
            const float lx0 = (g->offset - t - 1) * xs, ly0 = -(t + 1.0f) * ys;
            const float gx = px + r.X(lx0, ly0), gy = py + r.Y(lx0, ly0);
            DrawGlyphImage(*this, g, gx, gy, xs, ys, xs, ys, radians, colours, alpha);
        }
        px += r.X(g->shift * xs, 0.0f);
        py += r.Y(g->shift * xs, 0.0f);
        sum += advance;
    }
}
