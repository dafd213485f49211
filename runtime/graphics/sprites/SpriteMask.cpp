/*
 * Builds and reads a sprite's collision masks and works out its bounding box. A mask holds one bit
 * per pixel, the leftmost pixel in the highest bit, with rows padded to whole bytes. Run-time
 * masks come from the bitmaps or from a shape inscribed in the box, so SetCollisionMask settles
 * the box before it builds them; masks from the game file are used when there are no run-time
 * ones. CalcBoundingBox derives the unscaled box according to bboxMode, and ComputeBoundingBox
 * turns that box into one scaled around the origin. Box edges are inclusive pixel positions until
 * ComputeBoundingBox adds one to the far sides.
 */
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/VectorSprite.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/MemoryManager.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/textures/TextureTable.h"

namespace {

// Rounds up to whole bytes: a width of 17 needs 3. The sum is done in 64 bits so that adding 7
// cannot overflow.
int MaskStride(int width) { return int((int64_t(width) + 7) / 8); }

bool OpaqueAt(const CBitmap32* b, int x, int y) {
    return ((b->pixels[static_cast<size_t>(y) * static_cast<size_t>(b->width) + static_cast<size_t>(x)] >> 24) != 0);
}

// Collision masks use the frame size; a bitmap is read only where it has pixels.
bool UsableBitmap(const CBitmap32* b) { return b != nullptr && b->valid && b->pixels != nullptr; }

}  // namespace

// Run-time masks win over those from the file. Frame numbers wrap in both directions: with 4
// masks, frame -1 gives -1 % 4 = -1, then 3. File masks lie end to end, so for a 20 by 10 sprite
// mask 2 starts at 2 * 3 * 10 = byte 60. A null result makes MaskBitSet report every pixel as set.
const uint8_t* CSprite::GetMask(int frame) const {
    if (runtimeMasksValid && runtimeMasks != nullptr && runtimeMaskCount > 0) {
        if (!separateMasks) return runtimeMasks[0].bits;
        int n = frame % runtimeMaskCount;
        if (n < 0) n += runtimeMaskCount;
        return runtimeMasks[n].bits;
    }
    if (fileMasks != nullptr && fileMaskCount > 0) {
        if (!separateMasks) return fileMasks;
        int n = frame % fileMaskCount;
        if (n < 0) n += fileMaskCount;
        return fileMasks + static_cast<size_t>(n) * static_cast<size_t>(MaskStride(width)) * static_cast<size_t>(height);
    }
    return nullptr;
}

// No range check is made, so x and y must lie inside the frame when there is a mask. For x = 10
// the bit is 0x80 >> 2 = 0x20 in byte 1 of the row.
bool CSprite::MaskBitSet(int x, int y, const uint8_t* mask) const {
    if (mask == nullptr) return true;
    return (mask[y * MaskStride(width) + (x >> 3)] & (0x80 >> (x & 7))) != 0;
}

// Leaves file masks alone; once the flag is cleared, GetMask falls back to them.
void CSprite::FreeMasks() {
    if (!runtimeMasksValid) return;
    for (int i = 0; i < runtimeMaskCount; ++i) MemFree(runtimeMasks[i].bits);
    MemFree(runtimeMasks);
    runtimeMasks = nullptr;
    runtimeMaskCount = 0;
    runtimeMasksValid = 0;
}

// Fills mask (cleared by the caller) from a frame's bitmap (kind 0) or as a
// shape inscribed in the sprite's box (kinds 2 and 3). Bits at or beyond the
// frame size stay clear.
static void BuildOneMask(const CSprite* s, const CBitmap32* bitmap, int kind, uint8_t* mask) {
    const int stride = MaskStride(s->width);
    if (kind == 0) {
        if (!UsableBitmap(bitmap)) return;
        // Bitmap and frame sizes may differ, so only the area they share is read and written.
        const int w = bitmap->width < s->width ? bitmap->width : s->width;
        const int h = bitmap->height < s->height ? bitmap->height : s->height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (OpaqueAt(bitmap, x, y)) mask[y * stride + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
        return;
    }
    if (kind != 2 && kind != 3) return;
    const float l = s->bbox_left, t = s->bbox_top, r = s->bbox_right, b = s->bbox_bottom;
    const float cx = (l + r) * 0.5f, cy = (t + b) * 0.5f;
    // The extra half pixel takes the radius to the outer edge of the border pixels. For a box of 0
    // to 9 the centre is 4.5 and the radius 5, so pixel (1, 1) has distances of 0.7: inside the
    // ellipse, as 0.49 + 0.49 is below 1, but outside the diamond, as 1.4 is not.
    const float rx = float(double(cx - l) + 0.5), ry = float(double(cy - t) + 0.5);
    // Written as a negated test so that NaN is turned away along with an inverted box.
    if (!(rx > 0.0f && ry > 0.0f)) return;
    // Rows trunc(t) to trunc(b) and columns trunc(l) to trunc(r), inside the frame.
    auto clampTo = [](float v, float lo, float hi) { return int(std::fmin(std::fmax(std::trunc(v), lo), hi)); };
    // The start may reach the height and the end may fall to -1, so a box outside the frame gives
    // an empty loop. With a height of 16 and rows 20 to 30, y0 is 16 and y1 is 15.
    const int y0 = clampTo(t, 0.0f, float(s->height)), y1 = clampTo(b, -1.0f, float(s->height) - 1.0f);
    const int x0 = clampTo(l, 0.0f, float(s->width)), x1 = clampTo(r, -1.0f, float(s->width) - 1.0f);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const float dx = (float(x) - cx) / rx, dy = (float(y) - cy) / ry;
            const bool inside = kind == 2 ? dx * dx + dy * dy < 1.0f : std::fabs(dx) + std::fabs(dy) < 1.0f;
            if (inside) mask[y * stride + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
        }
    }
}

// One run-time mask of the kind per frame, from the frame's bitmap; not
// separate: every mask after the first also holds the first one's bits.
static void BuildRuntimeMasks(CSprite* s, int kind, bool separate) {
    // Overwrites the mask pointer, so old masks must be freed first, and the caller must have
    // checked that the frame count and sizes are positive.
    const int count = s->num_subimages;
    const size_t size = static_cast<size_t>(MaskStride(s->width)) * static_cast<size_t>(s->height);
    s->runtimeMasks = static_cast<SpriteMask*>(MemAlloc(sizeof(SpriteMask) * static_cast<size_t>(count)));
    s->runtimeMaskCount = count;
    for (int i = 0; i < count; ++i) {
        SpriteMask& m = s->runtimeMasks[i];
        m.size = int32_t(size);
        m.bits = static_cast<uint8_t*>(MemAlloc(size));
        // A frame without a bitmap still gets a mask: clear for kind 0, while the shape kinds do
        // not need the bitmap.
        BuildOneMask(s, s->bitmaps != nullptr && i < s->bitmapCount ? s->bitmaps[i] : nullptr, kind, m.bits);
        if (!separate && i > 0)
            for (size_t k = 0; k < size; ++k) m.bits[k] |= s->runtimeMasks[0].bits[k];
    }
    s->runtimeMasksValid = 1;
}

// Works on run-time bitmap sprites. Old masks go first, then the box is set by mode (1 whole
// frame, 2 the given box, 0 measured from the pixels), then masks are built from it. A different
// mode number is stored but leaves the box unchanged.
void CSprite::SetCollisionMask(bool separate, int mode, const SpriteRect& box, int kind, uint32_t tolerance) {
    if (type != SPRITE_BITMAP) return;
    FreeMasks();
    if (!IsRuntime()) return;
    bboxMode = mode;
    if (mode == 1) {
        bbox_left = bbox_top = 0.0f;
        bbox_right = float(width) - 1.0f;
        bbox_bottom = float(height) - 1.0f;
    } else if (mode == 2) {
        // Keeps the given box on the frame's pixels: with a width of 32, left and right end up
        // within 0 to 31.
        auto clamp = [](float v, float limit) { return v < 0.0f ? 0.0f : (v > limit ? limit : v); };
        bbox_left = clamp(box.left, float(width) - 1.0f);
        bbox_right = clamp(box.right, float(width) - 1.0f);
        bbox_top = clamp(box.top, float(height) - 1.0f);
        bbox_bottom = clamp(box.bottom, float(height) - 1.0f);
    } else if (mode == 0) {
        float l = FLT_MAX, t = FLT_MAX, r = -FLT_MAX, b = -FLT_MAX;
        for (int i = 0; i < num_subimages; ++i) {
            const CBitmap32* bm = bitmaps != nullptr && i < bitmapCount ? bitmaps[i] : nullptr;
            if (!UsableBitmap(bm)) continue;
            int minX = bm->width, minY = bm->height, maxX = -1, maxY = -1;
            for (int y = 0; y < bm->height; ++y) {
                for (int x = 0; x < bm->width; ++x) {
                    const uint32_t pixel = bm->pixels[static_cast<size_t>(y) * static_cast<size_t>(bm->width) + x];
                    // The tolerance is compared with alpha still in the top byte. 0x80000000 lets
                    // alpha 129 and above count, while a plain 128 lets every non-zero alpha
                    // count.
                    if ((pixel & 0xFF000000u) > tolerance) {
                        l = std::fmin(l, float(x));
                        r = std::fmax(r, float(x));
                        t = std::fmin(t, float(y));
                        b = std::fmax(b, float(y));
                    }
                    // The trim ignores the tolerance, so faint pixels left out of the collision
                    // box are still drawn.
                    if ((pixel >> 24) != 0) {
                        if (x < minX) minX = x;
                        if (x > maxX) maxX = x;
                        if (y < minY) minY = y;
                        if (y > maxY) maxY = y;
                    }
                }
            }
            TexturePageEntry* e = ownsFrames && frames != nullptr && i < ownedFrameCount ? frames[i] : nullptr;
            if (e == nullptr) continue;
            // A blank frame has no area to trim to, so its crop becomes one pixel at the frame's
            // corner.
            if (maxX < 0) {
                e->x_offset = e->y_offset = 0;
                e->crop_width = e->crop_height = 1;
            } else {
                // An owned entry covers its frame's whole texture from (0, 0): the trim is set, not added,
                // so a second call leaves the entry where the first put it.
                e->x = int16_t(minX);
                e->y = int16_t(minY);
                e->w = e->crop_width = int16_t(maxX - minX + 1);
                e->h = e->crop_height = int16_t(maxY - minY + 1);
                e->x_offset = int16_t(minX);
                e->y_offset = int16_t(minY);
            }
        }
        // No pixel passed the tolerance, so the starting limits are still crossed; the box shrinks
        // to the single pixel at (0, 0).
        if (r < l) l = t = r = b = 0.0f;
        bbox_left = l;
        bbox_top = t;
        bbox_right = r;
        bbox_bottom = b;
    }
    // Kind 1 needs no run-time masks. The old ones are already gone, so GetMask returns a file
    // mask or null.
    if (kind == 1) return;
    if (num_subimages <= 0 || width <= 0 || height <= 0) return;
    BuildRuntimeMasks(this, kind, separate);
}

// The old masks are dropped even when the sprite does not qualify for new ones. Masks built here
// come from the bitmaps, one per frame.
void CSprite::BuildMasks() {
    FreeMasks();
    if (!use_mask || !transparent || num_subimages <= 0 || type != SPRITE_BITMAP || !IsRuntime()) return;
    if (width <= 0 || height <= 0) return;
    BuildRuntimeMasks(this, 0, true);
}

// The cull radius is refreshed first because most paths return early. A manual box (mode 2) is
// kept, and a sprite that is not transparent gets its whole frame whatever its pixels hold.
void CSprite::CalcBoundingBox() {
    ComputeCullRadius();
    if (bboxMode == 2) return;
    if (!transparent || bboxMode == 1) {
        bbox_left = bbox_top = 0.0f;
        bbox_right = float(width) - 1.0f;
        bbox_bottom = float(height) - 1.0f;
        return;
    }
    if (num_subimages <= 0) {
        bbox_left = bbox_top = bbox_right = bbox_bottom = 0.0f;
        return;
    }
    if (type == SPRITE_VECTOR) {
        // The sprite's bounds from its vector data (left, right, top, bottom), when it has any.
        if (const auto* data = static_cast<const VectorSpriteData*>(vectorData)) {
            bbox_left = data->bounds[0];
            bbox_right = data->bounds[1];
            bbox_top = data->bounds[2];
            bbox_bottom = data->bounds[3];
        }
        return;
    }
    if (bboxMode != 0) return;
    bool madeHere = false;
    // Bitmaps are made only for measuring when the sprite has none, and madeHere makes sure they
    // are deleted again below while bitmaps that were already there stay.
    if (bitmaps == nullptr) {
        madeHere = true;
        GenerateBitmapData();
    }
    if (bitmaps != nullptr && bitmapCount > 0) {
        float l = float(width) - 1.0f, t = float(height) - 1.0f, r = 0.0f, b = 0.0f;
        for (int i = 0; i < bitmapCount; ++i) {
            if (!UsableBitmap(bitmaps[i])) continue;
            // The bounds come in the order left, top, right, bottom, unlike the vector data above,
            // and the block is this function's to free.
            float* o = bitmaps[i]->GetOpaqueBounds();
            l = std::fmin(l, o[0]);
            t = std::fmin(t, o[1]);
            r = std::fmax(r, o[2]);
            b = std::fmax(b, o[3]);
            MemFree(o);
        }
        bbox_left = l;
        bbox_top = t;
        bbox_right = r;
        bbox_bottom = b;
    }
    if (madeHere && bitmaps != nullptr) {
        for (int i = 0; i < bitmapCount; ++i) delete bitmaps[i];
        MemFree(bitmaps);
        bitmaps = nullptr;
        bitmapCount = 0;
    }
}

// One axis of the nine-slice mapping: the edge v of a frame of size `size`
// with slices lo and hi, stretched to size x scale.
static float NineSliceEdge(float v, float size, float lo, float hi, float scale) {
    const float extent = size * scale;
    float first, centre;
    if (lo > extent) {
        first = extent;
        centre = 0.0f;
    } else {
        first = lo;
        centre = hi + lo > extent ? 0.0f : extent - (hi + lo);
    }
    float mapped;
    if (v <= lo)
        mapped = v;
    else if (v >= size - hi)
        mapped = v - (size - hi) + centre + first;
    else
        mapped = (v - lo) / (size - hi - lo) * centre + first;
    return mapped > extent ? extent : mapped;
}

// The result is relative to the sprite's origin. A box of 0 to 31 with origin 16 and scale 2 gives
// -32 to 32, or -32 to 31 with integer boxes.
SpriteRect CSprite::ComputeBoundingBox(float xscale, float yscale) const {
    const float sx = std::fabs(xscale), sy = std::fabs(yscale);
    const float e = Sprite_IntegerBoundingBoxes() ? 1.0f : 0.0f;
    SpriteRect out;
    if (nineSlice == nullptr || !nineSlice->enabled) {
        out.left = (bbox_left - float(xoffset)) * sx;
        out.right = (bbox_right + 1.0f - float(xoffset)) * sx;
        out.top = (bbox_top - float(yoffset)) * sy;
        out.bottom = (bbox_bottom + 1.0f - float(yoffset)) * sy;
    } else {
        const CNineSliceData& n = *nineSlice;
        const float w = float(width), h = float(height);
        if (bbox_left == 0.0f && bbox_top == 0.0f && std::trunc(bbox_right + 1.0f) == std::trunc(w - 1.0f + e) &&
            std::trunc(bbox_bottom + 1.0f) == std::trunc(h - 1.0f + e)) {
            out.left = out.top = 0.0f;
            out.right = (bbox_right + 1.0f) * sx;
            out.bottom = (bbox_bottom + 1.0f) * sy;
        } else {
            out.left = NineSliceEdge(bbox_left, w, float(n.left), float(n.right), sx);
            out.right = NineSliceEdge(bbox_right + 1.0f, w, float(n.left), float(n.right), sx);
            out.top = NineSliceEdge(bbox_top, h, float(n.top), float(n.bottom), sy);
            out.bottom = NineSliceEdge(bbox_bottom + 1.0f, h, float(n.top), float(n.bottom), sy);
        }
        // The origin is scaled plainly, not through the slices, so it is taken off after the edges
        // have been mapped.
        out.left -= float(xoffset) * sx;
        out.right -= float(xoffset) * sx;
        out.top -= float(yoffset) * sy;
        out.bottom -= float(yoffset) * sy;
    }
    // The edges were computed with the absolute scale, so a negative one mirrors them around the
    // origin. That swaps the sides: 0 to 10 becomes -10 to 0, and the minimum and maximum put them
    // back in order.
    if (xscale < 0.0f) {
        const float l = -out.left, r = -out.right;
        out.left = std::fmin(l, r);
        out.right = std::fmax(l, r);
    }
    if (yscale < 0.0f) {
        const float t = -out.top, b = -out.bottom;
        out.top = std::fmin(t, b);
        out.bottom = std::fmax(t, b);
    }
    // Taken off after mirroring, so the pixel comes off the right and bottom sides whichever way
    // the sprite faces.
    out.right -= e;
    out.bottom -= e;
    return out;
}

// Takes effect only in manual mode, so SetBoundingBoxMode(2) has to come first. Existing masks are
// not rebuilt.
void CSprite::SetBoundingBox(float left, float top, float right, float bottom) {
    if (bboxMode != 2) return;
    bbox_left = left;
    bbox_top = top;
    bbox_right = right;
    bbox_bottom = bottom;
}

// Setting the current mode again does not recompute the box. Switching to 2 keeps the present box
// as the starting point, because CalcBoundingBox leaves a manual box alone.
void CSprite::SetBoundingBoxMode(int mode) {
    if (mode < 0 || mode > 2 || mode == bboxMode) return;
    bboxMode = mode;
    CalcBoundingBox();
}
