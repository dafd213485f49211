// Textured quads written straight into the vertex batch: corners from origin,
// scale and rotation, texture coordinates from the entry's rectangle, corner
// colours from the draw state. Main thread only.
#include "graphics/textures/TexturedQuad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/DrawState.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/Camera.h"
#include "data/io/GameHeader.h"

namespace {

// The batcher's 24-byte layout: texture coordinates, packed colour, position.
struct QuadVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(QuadVertex) == 24);

constexpr uint32_t kStride = 24;
// The largest tiled reservation: the quads of 16384 list vertices.
constexpr int kTileBatchQuads = 16384 / 6;

// trunc(alpha x 255) limited to 0..255, as a packed alpha word.
uint32_t AlphaTrunc(float alpha) {
    const float a = alpha * 255.0f;
    if (a >= 255.0f) return 0xFF000000u;
    if (!(a > 0.0f)) return 0;  // also NaN
    return static_cast<uint32_t>(a) << 24;
}

// nearest(clamp(alpha x 255, 0, 255)), halves to even, as a packed alpha word.
uint32_t AlphaNearest(float alpha) {
    float a = alpha * 255.0f;
    if (!(a > 0.0f)) a = 0.0f;
    if (a > 255.0f) a = 255.0f;
    return static_cast<uint32_t>(std::nearbyint(a)) << 24;
}

// The four corners of a quad whose local corners (relative to the anchor)
// are (l, t) top-left, (r, t), (r, b), (l, b), rotated about the anchor (x, y)
// when rotate: X = x + px cos + py sin, Y = y - px sin + py cos.
struct Corners {
    float x[4], y[4];
};

Corners PlaceQuad(float x, float y, float l, float t, float r, float b, bool rotate, float angle) {
    Corners c;
    const float px[4] = {l, r, r, l};
    const float py[4] = {t, t, b, b};
    if (!rotate) {
        for (int i = 0; i < 4; ++i) {
            c.x[i] = x + px[i];
            c.y[i] = y + py[i];
        }
        return c;
    }
    const float cs = std::cos(angle), sn = std::sin(angle);
    for (int i = 0; i < 4; ++i) {
        c.x[i] = x + px[i] * cs + py[i] * sn;
        c.y[i] = y - px[i] * sn + py[i] * cs;
    }
    return c;
}

// The four corners of a batched quad: top-left, top-right, bottom-right,
// bottom-left, drawn as the triangles (top-left, top-right, bottom-right) and
// (bottom-right, bottom-left, top-left).
inline void WriteCorners(QuadVertex* v, const float* xs, const float* ys, float z, float u0, float v0, float u1,
                         float v1, const uint32_t* colours) {
    v[0] = {u0, v0, colours[0], xs[0], ys[0], z};
    v[1] = {u1, v0, colours[1], xs[1], ys[1], z};
    v[2] = {u1, v1, colours[2], xs[2], ys[2], z};
    v[3] = {u0, v1, colours[3], xs[3], ys[3], z};
}

void EmitQuad(GRTexture* texture, const Corners& c, float u0, float v0, float u1, float v1, const uint32_t* colours) {
    auto* v = static_cast<QuadVertex*>(VertexBuilder_AllocQuads(texture, kStride, 1));
    if (v == nullptr) return;
    WriteCorners(v, c.x, c.y, GR_GetDrawDepth(), u0, v0, u1, v1, colours);
}

// The texture entry of a page entry for drawing (may be a placeholder); null
// when there is none.
TextureEntry* PageTexture(const TexturePageEntry* entry) {
    if (entry == nullptr) return nullptr;
    TextureEntry* t = Texture_Get(entry->texture, false, false, false, true);
    if (t == nullptr || t->texture == nullptr) return nullptr;
    return t;
}

// The texture entry of a table index when it is ready to draw; null otherwise.
TextureEntry* ReadyTexture(int texture) {
    if (!Texture_Prepare(texture, false, false, false, true)) return nullptr;
    TextureEntry* t = Texture_GetEntry(texture);
    if (t == nullptr || t->texture == nullptr) return nullptr;
    return t;
}

// An entry without a size is drawn as an 8 x 8 image.
void FixEmptyTexture(TextureEntry* t) {
    if (t->width != 0 && t->height != 0) return;
    t->width = 8;
    t->height = 8;
    t->recipWidth = 0.125f;
    t->recipHeight = 0.125f;
    t->textureWidth = 8;
    t->textureHeight = 8;
}

// Texture coordinates of a rectangle of page texels (x0, y0) - (x1, y1),
// drawn inside its edges by a small fraction of a texel. A pixel centre that
// lies exactly on the quad's edge (as along a quad turned 45 degrees from a
// whole-pixel corner) is drawn, and with rounding its texture coordinate can
// fall just outside the rectangle: point sampling would then take the texel
// beside the frame, which on a page belongs to another image.
struct PageUV {
    float u0, v0, u1, v1;
};
constexpr float kEdgeInset = 1.0f / 128.0f;
float Inset(float from, float to) {
    const float half = std::fabs(to - from) / 2.0f;
    return std::copysign(std::min(kEdgeInset, half), to - from);
}
PageUV PageTexels(const TextureEntry* t, float x0, float y0, float x1, float y1) {
    const float ix = Inset(x0, x1), iy = Inset(y0, y1);
    return {(x0 + ix) * t->recipWidth, (y0 + iy) * t->recipHeight, (x1 - ix) * t->recipWidth,
            (y1 - iy) * t->recipHeight};
}
// The whole rectangle of a page entry.
PageUV EntryTexels(const TextureEntry* t, const TexturePageEntry* entry) {
    return PageTexels(t, entry->x, entry->y, static_cast<float>(entry->x + entry->w),
                      static_cast<float>(entry->y + entry->h));
}

void FixEmptyCrop(TexturePageEntry* entry) {
    if (entry->crop_width == 0) entry->crop_width = 1;
    if (entry->crop_height == 0) entry->crop_height = 1;
}

// Cuts a part (frame pixels) to the entry's cropped area from the left and
// top: the part loses what lies in the trimmed margin and the draw anchor
// moves along the rotated axes by the scaled amount cut. left and top become
// relative to the cropped area.
void ClipPartStart(const TexturePageEntry* entry, float& left, float& top, float& width, float& height, float& x,
                   float& y, float xscale, float yscale, float angle) {
    const float cs = std::cos(angle), sn = std::sin(angle);
    if (left < entry->x_offset) {
        const float d = entry->x_offset - left;
        left = 0.0f;
        width -= d;
        x += d * xscale * cs;
        y -= d * xscale * sn;
    } else {
        left -= entry->x_offset;
    }
    if (top < entry->y_offset) {
        const float d = entry->y_offset - top;
        top = 0.0f;
        height -= d;
        x += d * yscale * sn;
        y += d * yscale * cs;
    } else {
        top -= entry->y_offset;
    }
}

}  // namespace

void GR_DrawQuadCorners(GRTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, float u0, float v0, float u1, float v1, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4) {
    const Corners c = {{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    const uint32_t colours[4] = {c1, c2, c3, c4};
    EmitQuad(texture, c, u0, v0, u1, v1, colours);
}

bool GR_Texture_Draw(int texture, float xorig, float yorig, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha) {
    TextureEntry* t = ReadyTexture(texture);
    if (t == nullptr) return false;
    FixEmptyTexture(t);
    const float l = -xorig * xscale, tp = -yorig * yscale;
    const float r = l + t->width * xscale, b = tp + t->height * yscale;
    const Corners c = PlaceQuad(x, y, l, tp, r, b, std::fabs(angle) >= 0.001f, angle);
    const uint32_t packed = AlphaTrunc(alpha) | (colour & 0xFFFFFFu);
    const uint32_t colours[4] = {packed, packed, packed, packed};
    EmitQuad(t->texture, c, 0.0f, 0.0f, t->width * t->recipWidth, t->height * t->recipHeight, colours);
    return true;
}

bool GR_TexturePage_Draw(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha) {
    TextureEntry* t = PageTexture(entry);
    if (t == nullptr) return false;
    const uint32_t* colours = Draw_GetQuadColours(static_cast<int32_t>(colour), alpha);
    FixEmptyCrop(entry);
    const float l = (entry->x_offset - xorig) * xscale;
    const float tp = (entry->y_offset - yorig) * yscale;
    const float r = l + entry->crop_width * xscale;
    const float b = tp + entry->crop_height * yscale;
    const auto [u0, v0, u1, v1] = EntryTexels(t, entry);
    auto* v = static_cast<QuadVertex*>(VertexBuilder_AllocQuads(t->texture, kStride, 1));
    if (v == nullptr) return true;
    const float z = GR_GetDrawDepth();
    if (std::fabs(angle) < 0.001f) {
        // The common case, written without the corner arrays.
        const float xl = x + l, xr = x + r, yt = y + tp, yb = y + b;
        v[0] = {u0, v0, colours[0], xl, yt, z};
        v[1] = {u1, v0, colours[1], xr, yt, z};
        v[2] = {u1, v1, colours[2], xr, yb, z};
        v[3] = {u0, v1, colours[3], xl, yb, z};
        return true;
    }
    const Corners c = PlaceQuad(x, y, l, tp, r, b, true, angle);
    WriteCorners(v, c.x, c.y, z, u0, v0, u1, v1, colours);
    return true;
}

bool GR_Texture_DrawPart(int texture, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    TextureEntry* t = ReadyTexture(texture);
    if (t == nullptr) return false;
    const Corners c = PlaceQuad(x, y, 0.0f, 0.0f, width * xscale, height * yscale, std::fabs(angle) >= 0.001f, angle);
    const uint32_t packed = AlphaTrunc(alpha) | (colour & 0xFFFFFFu);
    const uint32_t colours[4] = {packed, packed, packed, packed};
    EmitQuad(t->texture, c, left * t->recipWidth, top * t->recipHeight, (left + width) * t->recipWidth,
             (top + height) * t->recipHeight, colours);
    return true;
}

bool GR_TexturePage_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                             float y, float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    TextureEntry* t = PageTexture(entry);
    if (t == nullptr) return false;
    ClipPartStart(entry, left, top, width, height, x, y, xscale, yscale, angle);
    if (left + width > entry->crop_width) width = entry->crop_width - left;
    if (top + height > entry->crop_height) height = entry->crop_height - top;
    if (!(width > 0.0f) || !(height > 0.0f)) return true;
    // The crop is not empty here: left' >= 0 and width > 0 need crop_width > 0.
    const float rx = static_cast<float>(entry->w) / entry->crop_width;
    const float ry = static_cast<float>(entry->h) / entry->crop_height;
    const auto [u0, v0, u1, v1] =
        PageTexels(t, entry->x + left * rx, entry->y + top * ry, entry->x + (left + width) * rx,
                   entry->y + (top + height) * ry);
    const uint32_t* colours = Draw_GetQuadColours(static_cast<int32_t>(colour), alpha);
    const Corners c = PlaceQuad(x, y, 0.0f, 0.0f, width * xscale, height * yscale, std::fabs(angle) >= 0.001f, angle);
    EmitQuad(t->texture, c, u0, v0, u1, v1, colours);
    return true;
}

bool GR_Texture_DrawGeneral(int texture, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha) {
    TextureEntry* t = ReadyTexture(texture);
    if (t == nullptr) return false;
    const Corners c =
        PlaceQuad(x, y, 0.0f, 0.0f, width * xscale, height * yscale, std::fabs(angle) >= 0.0001f, angle);
    const uint32_t a = AlphaTrunc(alpha);
    const uint32_t colours[4] = {a | (c1 & 0xFFFFFFu), a | (c2 & 0xFFFFFFu), a | (c3 & 0xFFFFFFu),
                                 a | (c4 & 0xFFFFFFu)};
    EmitQuad(t->texture, c, left * t->recipWidth, top * t->recipHeight, (left + width) * t->recipWidth,
             (top + height) * t->recipHeight, colours);
    return true;
}

bool GR_TexturePage_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                                float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                uint32_t c3, uint32_t c4, float alpha) {
    TextureEntry* t = PageTexture(entry);
    if (t == nullptr) return false;
    ClipPartStart(entry, left, top, width, height, x, y, xscale, yscale, angle);
    // Limited to the cropped area from where the part starts, as the part
    // form is: a part that runs past the frame's edge would show the page
    // beside it.
    if (left + width > entry->crop_width) width = entry->crop_width - left;
    if (top + height > entry->crop_height) height = entry->crop_height - top;
    if (!(width > 0.0f) || !(height > 0.0f)) return true;
    // Frame pixels to page texels, for an entry stored at another size.
    const float rx = static_cast<float>(entry->w) / entry->crop_width;
    const float ry = static_cast<float>(entry->h) / entry->crop_height;
    const auto [u0, v0, u1, v1] =
        PageTexels(t, entry->x + left * rx, entry->y + top * ry, entry->x + (left + width) * rx,
                   entry->y + (top + height) * ry);
    const uint32_t a = AlphaNearest(alpha);
    uint32_t colours[4] = {a | (c1 & 0xFFFFFFu), a | (c2 & 0xFFFFFFu), a | (c3 & 0xFFFFFFu), a | (c4 & 0xFFFFFFu)};
    if (Draw_GetCornerId()) {
        // (red bit, blue bit): top-left (0, 0), top-right (1, 0), bottom-right (0, 1), bottom-left (1, 1).
        static constexpr uint32_t kIds[4] = {0x0u, 0x1u, 0x10000u, 0x10001u};
        for (int i = 0; i < 4; ++i) colours[i] = (colours[i] & ~0x10001u) | kIds[i];
    }
    const Corners c =
        PlaceQuad(x, y, 0.0f, 0.0f, width * xscale, height * yscale, std::fabs(angle) >= 0.0001f, angle);
    GR_DrawQuadCorners(t->texture, c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3], u0, v0, u1, v1,
                       colours[0], colours[1], colours[2], colours[3]);
    return true;
}

bool GR_TexturePage_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                            float x4, float y4, uint32_t colour, float alpha) {
    TextureEntry* t = PageTexture(entry);
    if (t == nullptr) return false;
    const uint32_t* colours = Draw_GetQuadColours(static_cast<int32_t>(colour), alpha);
    const Corners c = {{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    const PageUV uv = EntryTexels(t, entry);
    EmitQuad(t->texture, c, uv.u0, uv.v0, uv.u1, uv.v1, colours);
    return true;
}

bool GR_Texture_DrawSimple(int texture, float x, float y) {
    TextureEntry* t = ReadyTexture(texture);
    if (t == nullptr) return false;
    const uint32_t* colours = Draw_GetQuadColours(-1, Draw_GetAlpha());
    const Corners c = PlaceQuad(x, y, 0.0f, 0.0f, t->width, t->height, false, 0.0f);
    EmitQuad(t->texture, c, 0.0f, 0.0f, t->width * t->recipWidth, t->height * t->recipHeight, colours);
    return true;
}

bool GR_TexturePage_DrawSimple(TexturePageEntry* entry, float x, float y) {
    TextureEntry* t = PageTexture(entry);
    if (t == nullptr) return false;
    FixEmptyCrop(entry);
    const uint32_t* colours = Draw_GetQuadColours(-1, Draw_GetAlpha());
    const float l = entry->x_offset, tp = entry->y_offset;
    const Corners c = PlaceQuad(x, y, l, tp, l + entry->crop_width, tp + entry->crop_height, false, 0.0f);
    const PageUV uv = EntryTexels(t, entry);
    EmitQuad(t->texture, c, uv.u0, uv.v0, uv.u1, uv.v1, colours);
    return true;
}

namespace {

// Tile starts along one axis of a tiled texture: the first start at or before
// the region's start, then every step up to the region's end.
struct TileAxis {
    int64_t first = 0;
    int64_t count = 0;
};

TileAxis TextureTileAxis(float pos, int step, bool tiled, float regionStart, float regionLength) {
    TileAxis axis;
    const int64_t at = static_cast<int64_t>(std::nearbyint(pos));
    const double end = static_cast<double>(regionStart) + regionLength;
    if (!tiled) {
        axis.first = at;
        axis.count = static_cast<double>(at) < end ? 1 : 0;
        return axis;
    }
    int64_t start = at % step;  // C++ remainder takes the sign of the dividend
    if (start > 0) start -= step;
    // Advance by whole steps while the region starts beyond this tile.
    if (regionStart > static_cast<double>(start + step)) {
        int64_t k = static_cast<int64_t>(std::floor((regionStart - static_cast<double>(start)) / step)) - 1;
        if (k < 0) k = 0;
        start += k * step;
        while (regionStart > static_cast<double>(start + step)) start += step;
    }
    axis.first = start;
    if (static_cast<double>(start) < end) {
        axis.count = static_cast<int64_t>(std::ceil((end - static_cast<double>(start)) / step));
    }
    return axis;
}

}  // namespace

bool GR_Texture_DrawTiled(int texture, float xorig, float yorig, float x, float y, float xscale, float yscale,
                          bool tileX, bool tileY, float regionLeft, float regionTop, float regionWidth,
                          float regionHeight, uint32_t colour, float alpha) {
    TextureEntry* t = ReadyTexture(texture);
    if (t == nullptr) return false;
    const float w = t->width * xscale, h = t->height * yscale;
    // Tile steps; a NaN or non-positive size draws nothing.
    if (!(w >= 1.0f) || !(h >= 1.0f) || w > 2.0e9f || h > 2.0e9f) return true;
    const int tw = static_cast<int>(w), th = static_cast<int>(h);
    const TileAxis cols = TextureTileAxis(x, tw, tileX, regionLeft, regionWidth);
    const TileAxis rows = TextureTileAxis(y, th, tileY, regionTop, regionHeight);
    // 0xRRGGBB here: red and blue trade places.
    const uint32_t bgr = (colour & 0xFF00u) | (colour >> 16 & 0xFFu) | (colour & 0xFFu) << 16;
    const uint32_t packed = AlphaNearest(alpha) | bgr;
    const float u1 = t->width * t->recipWidth, v1 = t->height * t->recipHeight;
    const float ox = xorig * xscale, oy = yorig * yscale;
    const float z = GR_GetDrawDepth();
    for (int64_t r = 0; r < rows.count; ++r) {
        const float top = static_cast<float>(rows.first + r * th) - oy;
        for (int64_t col = 0; col < cols.count; ++col) {
            const float left = static_cast<float>(cols.first + col * tw) - ox;
            auto* v = static_cast<QuadVertex*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLEFAN, t->texture, kStride, 4));
            if (v == nullptr) return true;
            v[0] = {0.0f, 0.0f, packed, left, top, z};
            v[1] = {u1, 0.0f, packed, left + w, top, z};
            v[2] = {u1, v1, packed, left + w, top + h, z};
            v[3] = {0.0f, v1, packed, left, top + h, z};
        }
    }
    return true;
}

bool GR_TexturePage_DrawTiled(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale,
                              float yscale, bool tileX, bool tileY, uint32_t colour, float alpha) {
    TextureEntry* t = PageTexture(entry);
    if (t == nullptr) return false;
    if (!(std::fabs(xscale) >= 0.0001f) || !(std::fabs(yscale) >= 0.0001f)) return false;
    // Through a camera that is not a plain 2D one the view bounds do not say
    // what is visible: the entry is drawn once.
    const CCamera* camera = GameData_IsLayerMode() ? g_CameraManager.GetActive() : nullptr;
    if ((camera != nullptr && !camera->Is2D()) || (!tileX && !tileY))
        return GR_TexturePage_Draw(entry, xorig, yorig, x, y, xscale, yscale, 0.0f, colour, alpha);

    const float sx = std::fabs(xscale), sy = std::fabs(yscale);
    const float px = entry->original_width * sx, py = entry->original_height * sy;
    // An entry without an original size has no step to tile by.
    if (!(px > 0.0f) || !(py > 0.0f)) return true;
    const ViewBounds view = GR_GetViewBounds();
    int64_t columns = 1, rows = 1;
    float firstX = x, firstY = y;
    if (tileX) {
        const double n = std::trunc((static_cast<double>(view.right) - view.left + px - 1.0) / px + 2.0);
        if (!(n > 0.0)) return true;
        columns = n > 1.0e9 ? 1000000000 : static_cast<int64_t>(n);
        firstX = std::fmod(x - view.left, px) + view.left - px;
    }
    if (tileY) {
        const double n = std::trunc((static_cast<double>(view.bottom) - view.top + py - 1.0) / py + 2.0);
        if (!(n > 0.0)) return true;
        rows = n > 1.0e9 ? 1000000000 : static_cast<int64_t>(n);
        firstY = std::fmod(y - view.top, py) + view.top - py;
    }

    const uint32_t* quadColours = Draw_GetQuadColours(static_cast<int32_t>(colour), alpha);
    const uint32_t colours[4] = {quadColours[0], quadColours[1], quadColours[2], quadColours[3]};
    const float u0 = entry->x * t->recipWidth, v0 = entry->y * t->recipHeight;
    const float u1 = (entry->x + entry->w) * t->recipWidth, v1 = (entry->y + entry->h) * t->recipHeight;
    const float ox = entry->x_offset * sx, oy = entry->y_offset * sy;
    const float cw = entry->crop_width * xscale, ch = entry->crop_height * yscale;
    const float z = GR_GetDrawDepth();

    int64_t remaining = columns * rows;  // quads
    int64_t column = 0, row = 0;
    while (remaining > 0) {
        const int n = static_cast<int>(std::min<int64_t>(remaining, kTileBatchQuads));
        auto* v = static_cast<QuadVertex*>(VertexBuilder_AllocQuads(t->texture, kStride, n));
        if (v == nullptr) return true;
        for (int i = 0; i < n; ++i) {
            const float l = firstX + static_cast<float>(column) * px + ox;
            const float tp = firstY + static_cast<float>(row) * py + oy;
            const float xs[4] = {l, l + cw, l + cw, l};
            const float ys[4] = {tp, tp, tp + ch, tp + ch};
            WriteCorners(v + 4 * i, xs, ys, z, u0, v0, u1, v1, colours);
            if (++column == columns) {
                column = 0;
                ++row;
            }
        }
        remaining -= n;
    }
    return true;
}
