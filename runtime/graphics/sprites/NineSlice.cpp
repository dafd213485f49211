// Nine-slice drawing: the frame cut into a 3 x 3 grid by the slice widths,
// corners at their own size, edges and centre stretched or tiled per mode.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/DrawState.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/textures/TextureTable.h"

namespace {

// Draws a sprite frame as a resizable panel from triangles cached for one size and frame at a
// time. A draw wraps the frame number, gets the texture ready, rebuilds the cached positions and
// texture coordinates if the size, frame, sprite or settings changed, then offsets, rotates and
// colours them into vertex batches. A rebuild cuts both axes into three spans and emits quads for
// the nine cells, clipped to the part of the frame stored on its page. Cached positions leave out
// the origin, rotation and colour, so those can change without a rebuild.
constexpr int kTrianglesPerBatch = 16384 / 3;

struct QuadVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
// The 24 is also the vertex stride given to the allocator in Draw, so a changed field must change
// both.
static_assert(sizeof(QuadVertex) == 24);

// One axis cut into three spans: source lines in frame pixels and
// destination lines (unsigned) for target size d.
struct Axis {
    // Four lines bound three spans: span i runs from entry i to entry i + 1 in both arrays.
    float src[4];
    float dst[4];
};
Axis Slice(float d, int lo, int hi, int size) {
    float first = static_cast<float>(lo), last = static_cast<float>(hi);
    const float centre = static_cast<float>(size - hi - lo);
    float k;
    // A target narrower than the first slice shows only the start of that slice: for d = 5 and lo
    // = 8 the first span is 5 wide and the others have no width.
    if (first > d) {
        first = d;
        last = 0;
        k = 0;
    } else if (d < lo + hi) {
        // The slices don't both fit, so the last one is cropped, not squeezed. With size 32,
        // slices of 8 and d = 12 it keeps 4 pixels, source 24 to 28 at destination 8 to 12.
        last = d - first;
        k = 0;
    } else {
        // A frame whose slices leave no centre has nothing to stretch; the test also avoids
        // dividing by zero.
        k = centre > 0 ? (d - lo - hi) / centre : 0;
    }
    Axis a;
    a.src[0] = 0;
    a.src[1] = first;
    a.src[2] = static_cast<float>(size - hi);
    a.src[3] = static_cast<float>(size - hi) + last;
    a.dst[0] = 0;
    a.dst[1] = first;
    a.dst[2] = first + std::max(centre, 0.0f) * k;
    a.dst[3] = a.dst[2] + last;
    return a;
}

// Where a frame's pixels are: its texture, its page position and its trimmed area.
struct FrameArea {
    TextureEntry* texture = nullptr;
    float pageX = 0, pageY = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // trimmed area in frame pixels
};
// The frame number must already be in range, because the page entries are indexed without a check.
// False means there is nothing to draw with now, and the output may be partly filled.
bool AreaOf(CSprite* sprite, int frame, FrameArea* out) {
    int index = -1;
    if (sprite->frames != nullptr && sprite->frames[frame] != nullptr) {
        // A page entry may hold a trimmed frame: its offset says where the stored pixels sit
        // within the full frame. The other branch treats the texture as the whole, untrimmed
        // frame.
        const TexturePageEntry* e = sprite->frames[frame];
        index = e->texture;
        out->pageX = e->x;
        out->pageY = e->y;
        out->x0 = e->x_offset;
        out->y0 = e->y_offset;
        out->x1 = static_cast<float>(e->x_offset + e->crop_width);
        out->y1 = static_cast<float>(e->y_offset + e->crop_height);
    } else if (sprite->textureIds != nullptr && frame < sprite->textureIdCount) {
        index = sprite->textureIds[frame];
        out->x1 = static_cast<float>(sprite->width);
        out->y1 = static_cast<float>(sprite->height);
    }
    if (index < 0 || !Texture_Prepare(index, false, false, false, true)) return false;
    out->texture = Texture_Get(index);
    return out->texture != nullptr && out->texture->texture != nullptr;
}

// Appends the quad of source rectangle [s0, s1] (frame pixels, cut to the
// trimmed area) drawn at destination [d0, d1] (cut in proportion); flipX /
// flipY swap the texture coordinates.
void AddQuad(CNineSliceData* n, const FrameArea& a, float sx0, float sy0, float sx1, float sy1, float dx0, float dy0,
             float dx1, float dy1, bool flipX, bool flipY, float signX, float signY) {
    if (sx1 <= sx0 || sy1 <= sy0) return;
    // The scale is taken before trimming, so removing transparent borders doesn't change the size
    // of what remains.
    const float kx = (dx1 - dx0) / (sx1 - sx0), ky = (dy1 - dy0) / (sy1 - sy0);
    const float cx0 = std::max(sx0, a.x0), cx1 = std::min(sx1, a.x1);
    const float cy0 = std::max(sy0, a.y0), cy1 = std::min(sy1, a.y1);
    if (cx1 <= cx0 || cy1 <= cy0) return;
    float ex0, ex1, ey0, ey1;
    if (!flipX) {
        ex0 = dx0 + (cx0 - sx0) * kx;
        ex1 = dx0 + (cx1 - sx0) * kx;
    } else {
        // When flipped, the distance is measured from the source's far end. Source 0 to 16 drawn
        // at 0 to 32 with pixels from 4 on covers 8 to 32 unflipped and 0 to 24 flipped.
        ex0 = dx0 + (sx1 - cx1) * kx;
        ex1 = dx0 + (sx1 - cx0) * kx;
    }
    if (!flipY) {
        ey0 = dy0 + (cy0 - sy0) * ky;
        ey1 = dy0 + (cy1 - sy0) * ky;
    } else {
        ey0 = dy0 + (sy1 - cy1) * ky;
        ey1 = dy0 + (sy1 - cy0) * ky;
    }
    const float rw = a.texture->recipWidth, rh = a.texture->recipHeight;
    // Subtracting the trim offset turns a frame pixel into a page pixel: with pageX 100 and x0 4,
    // frame pixel 4 reads page pixel 100.
    float u0 = (a.pageX + cx0 - a.x0) * rw, u1 = (a.pageX + cx1 - a.x0) * rw;
    float v0 = (a.pageY + cy0 - a.y0) * rh, v1 = (a.pageY + cy1 - a.y0) * rh;
    if (flipX) std::swap(u0, u1);
    if (flipY) std::swap(v0, v1);
    const float xs[4] = {ex0 * signX, ex1 * signX, ex1 * signX, ex0 * signX};
    const float ys[4] = {ey0 * signY, ey0 * signY, ey1 * signY, ey1 * signY};
    const float us[4] = {u0, u1, u1, u0};
    const float vs[4] = {v0, v0, v1, v1};
    // Two triangles; one mirrored axis reverses the order to keep the winding.
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    static const int kMirrored[6] = {0, 3, 2, 2, 1, 0};
    // Two negative signs make a half turn, which keeps the winding, so only one negative sign
    // needs the other order. Texture flips don't move corners and don't count here.
    const int* order = (signX < 0) != (signY < 0) ? kMirrored : kOrder;
    for (int i = 0; i < 6; ++i) {
        const int c = order[i];
        n->positions.push_back(xs[c]);
        n->positions.push_back(ys[c]);
        n->texcoords.push_back(us[c]);
        n->texcoords.push_back(vs[c]);
    }
}

}  // namespace

bool CNineSliceData::BuildGeometry(float width, float height, int frame, CSprite* sprite) {
    cacheWidth = width;
    cacheHeight = height;
    cacheSprite = sprite->index;
    cacheFrame = frame;
    positions.clear();
    texcoords.clear();
    FrameArea a;
    if (!AreaOf(sprite, frame, &a)) return false;
    // The grid is laid out with positive sizes; the signs are applied to finished corners, so a
    // negative size mirrors the panel about zero.
    const float signX = width < 0 ? -1.0f : 1.0f, signY = height < 0 ? -1.0f : 1.0f;
    const Axis h = Slice(std::fabs(width), left, right, sprite->width);
    const Axis v = Slice(std::fabs(height), top, bottom, sprite->height);
    cacheOriginX = sprite->width > 0 ? std::fabs(width) / sprite->width * sprite->xoffset * signX : 0;
    cacheOriginY = sprite->height > 0 ? std::fabs(height) / sprite->height * sprite->yoffset * signY : 0;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            int mode = 0;
            // Tile modes are stored as left, top, right, bottom, centre. Corners stay at mode 0.
            if (row == 1 && col == 0) mode = tileMode[0];
            else if (row == 0 && col == 1) mode = tileMode[1];
            else if (row == 1 && col == 2) mode = tileMode[2];
            else if (row == 2 && col == 1) mode = tileMode[3];
            else if (row == 1 && col == 1) mode = tileMode[4];
            // Mode 4 leaves the cell empty.
            if (mode == 4) continue;
            const float sx0 = h.src[col], sx1 = h.src[col + 1], sy0 = v.src[row], sy1 = v.src[row + 1];
            const float dx0 = h.dst[col], dx1 = h.dst[col + 1], dy0 = v.dst[row], dy1 = v.dst[row + 1];
            const float sw = sx1 - sx0, sh = sy1 - sy0, dw = dx1 - dx0, dh = dy1 - dy0;
            // Rejecting empty source spans here also protects the divisions by sw and sh below.
            if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
            // AddQuad would drop these pieces too, but testing the whole cell first avoids walking
            // its tiles for nothing.
            if (sx1 <= a.x0 || sx0 >= a.x1 || sy1 <= a.y0 || sy0 >= a.y1) continue;
            // A corner takes this path yet isn't scaled, since its source and destination spans
            // have equal size.
            if (mode < 1 || mode > 3) {
                AddQuad(this, a, sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, false, false, signX, signY);
                continue;
            }
            // Rounding up covers a remainder: 40 pixels from a 16 pixel source need 3 tiles, the
            // last cut to 8. Mode 3 places one unscaled tile and leaves the rest of the cell bare.
            const int across = mode == 3 ? 1 : static_cast<int>(std::ceil(dw / sw));
            const int down = mode == 3 ? 1 : static_cast<int>(std::ceil(dh / sh));
            for (int ty = 0; ty < down; ++ty) {
                for (int tx = 0; tx < across; ++tx) {
                    const float tx0 = dx0 + tx * sw, ty0 = dy0 + ty * sh;
                    const float tx1 = std::min(tx0 + sw, dx1), ty1 = std::min(ty0 + sh, dy1);
                    if (tx1 <= tx0 || ty1 <= ty0) continue;
                    // Mode 2 mirrors each odd tile, so neighbouring tiles meet at the same source
                    // edge.
                    const bool flipX = mode == 2 && (tx & 1) != 0, flipY = mode == 2 && (ty & 1) != 0;
                    // A cut tile keeps the part of its source next to its start.
                    const float cutW = tx1 - tx0, cutH = ty1 - ty0;
                    // A mirrored tile begins with the right end of its source. Cut to 8 pixels,
                    // source 8 to 24 gives 8 to 16 plain but 16 to 24 mirrored.
                    const float ssx0 = flipX ? sx1 - cutW : sx0, ssx1 = flipX ? sx1 : sx0 + cutW;
                    const float ssy0 = flipY ? sy1 - cutH : sy0, ssy1 = flipY ? sy1 : sy0 + cutH;
                    AddQuad(this, a, ssx0, ssy0, ssx1, ssy1, tx0, ty0, tx1, ty1, flipX, flipY, signX, signY);
                }
            }
        }
    }
    dirty = false;
    return true;
}

void CNineSliceData::Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha,
                          int frame, CSprite* sprite, bool stretched) {
    if (sprite == nullptr || sprite->type == SPRITE_VECTOR || sprite->type == SPRITE_SKELETON ||
        sprite->num_subimages <= 0)
        return;
    // The remainder keeps the sign of a negative frame, hence the added count: with 4 frames, 5
    // becomes 1 and -1 becomes 3.
    frame %= sprite->num_subimages;
    if (frame < 0) frame += sprite->num_subimages;
    FrameArea a;
    // Needed even when the cached geometry is valid, because the batches below use the texture it
    // finds.
    if (!AreaOf(sprite, frame, &a)) return;
    if (dirty || cacheWidth != width || cacheHeight != height || cacheFrame != frame || cacheSprite != sprite->index) {
        if (!BuildGeometry(width, height, frame, sprite)) return;
    }
    // The origin follows the sprite's current origin, scaled to the target size.
    cacheOriginX = sprite->width > 0 ? std::fabs(width) / sprite->width * sprite->xoffset * (width < 0 ? -1.0f : 1.0f) : 0;
    cacheOriginY = sprite->height > 0 ? std::fabs(height) / sprite->height * sprite->yoffset * (height < 0 ? -1.0f : 1.0f) : 0;
    // A stretched draw puts the panel's corner at x, y; otherwise the scaled origin lands there.
    const float ox = stretched ? 0.0f : cacheOriginX, oy = stretched ? 0.0f : cacheOriginY;
    const bool rotate = angle != 0.0f;
    const float radians = angle * 3.14159265358979323846f / 180.0f;
    const float cs = std::cos(radians), sn = std::sin(radians);
    int a255 = static_cast<int>(alpha * 255.0f);
    a255 = std::clamp(a255, 0, 255);
    // The alpha argument fills the top byte and replaces whatever the colour had there; 0.5
    // becomes 127.
    const uint32_t word = static_cast<uint32_t>(a255) << 24 | (colour & 0xFFFFFFu);
    const float z = GR_GetDrawDepth();
    const int total = static_cast<int>(positions.size() / 2);
    for (int first = 0; first < total;) {
        // The limit is 5461 * 3 = 16383 vertices, a multiple of three, so no triangle is split
        // between two allocations.
        const int n = std::min(total - first, kTrianglesPerBatch * 3);
        auto* v = static_cast<QuadVertex*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, a.texture->texture, 24, n));
        if (v == nullptr) return;
        for (int i = 0; i < n; ++i) {
            const size_t k = static_cast<size_t>(first + i) * 2;
            const float px = positions[k] - ox, py = positions[k + 1] - oy;
            float fx = x + px, fy = y + py;
            if (rotate) {
                // Rotation is about x, y, after the origin is removed. At 90 degrees a point 10 to
                // the right moves to y - 10.
                fx = x + px * cs + py * sn;
                fy = y - px * sn + py * cs;
            }
            v[i] = QuadVertex{texcoords[k], texcoords[k + 1], word, fx, fy, z};
        }
        first += n;
    }
}
