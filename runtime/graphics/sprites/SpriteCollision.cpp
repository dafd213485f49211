/*
 * Decides whether a sprite touches another sprite, a point, a rectangle, an ellipse or a line,
 * down to single mask pixels. World pixels are mapped back through position, rotation and scale
 * into frame coordinates, where one bit of the frame's mask is looked up. The two sprite-pair
 * tests hold each sprite's mapping in a Side, while the shape tests share a ShapeMap for the one
 * sprite involved. Apart from the point test, scans are limited by boxes the caller passes in, and
 * they stop at the first hit. The float pair test samples pixel centres and the other pair test
 * whole coordinates, so the two can disagree along edges.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Compare.h"
#include "graphics/sprites/Sprite.h"

namespace {

constexpr float kPi = 3.1415927f;
// In degrees, and used by the shape tests only; the sprite pairs compare the angle with
// MathEpsilon instead.
constexpr float kUnrotated = 0.0001f;

// A mask has one bit per pixel, leftmost pixel in the highest bit, and rows padded to whole bytes.
// With stride 2, pixel (10, 1) is in byte 1 * 2 + 1 = 3 under 0x80 >> 2 = 0x20. Nothing is
// range-checked here, so callers must first bring x and y inside the frame.
inline bool Bit(const uint8_t* mask, int stride, int x, int y) {
    return (mask[y * stride + (x >> 3)] & (0x80 >> (x & 7))) != 0;
}

// floor and ceil as trunc(v + 32768) - 32768 and 32768 - trunc(32768 - v).
inline double FloorShift(double v) { return std::trunc(v + 32768.0) - 32768.0; }
// The shift makes the operand positive, so truncation rounds one way: for the floor, -2.5 becomes
// 32765.5, then 32765, then -3. This matches floor from -32768 upwards and ceil up to 32768;
// beyond those limits the result rounds toward zero.
inline double CeilShift(double v) { return 32768.0 - std::trunc(32768.0 - v); }

// Integer loop bounds and positions from floats, truncated and kept inside a range
// that converts without overflow.
inline int64_t TruncBound(double v) {
    // NaN would fail both range comparisons and reach the integer conversion, which is undefined
    // for it.
    if (!(v == v)) return 0;
    if (v > 1.0e15) return int64_t(1e15);
    if (v < -1.0e15) return -int64_t(1e15);
    return int64_t(v);
}

// A truncated frame coordinate, when it lies in [0, limit).
inline bool FrameIndex(float v, int limit, int* out) {
    // The negated form also rejects NaN, and the cast below only sees values that fit. Negative
    // zero passes as index 0, which matters to callers that truncate first.
    if (!(v >= 0.0f && v < float(limit))) return false;
    *out = int(v);
    return true;
}

// One sprite of a sprite-against-sprite test.
struct Side {
    const CSprite* s;
    const uint8_t* mask;
    int stride;
    float x, y, xscale, yscale, rx, ry;  // rx, ry: 1 / scale
    float sinT, cosT;
    bool rotated;
    float uMin, uMax, vMin, vMax;  // valid frame area, [min, max)

    // Both scales must be non-zero because their reciprocals are stored; the two pair tests return
    // early on a zero scale. The stride is worked out in 64 bits so that width + 7 cannot
    // overflow: a width of 10 gives 17 / 8 = 2 bytes per row.
    Side(const CSprite* sprite, int frame, float px, float py, float sx, float sy, float angle)
        : s(sprite), mask(sprite->GetMask(frame)), stride(int((int64_t(sprite->width) + 7) / 8)), x(px), y(py), xscale(sx),
          yscale(sy), rx(1.0f / sx), ry(1.0f / sy) {
        const float theta = -angle * kPi / 180.0f;
        sinT = std::sin(theta);
        cosT = std::cos(theta);
        // The angle is not reduced modulo 360, so a full turn still takes the rotated path.
        rotated = std::fabs(double(angle)) > MathEpsilon;
        // The box edges are inclusive pixel indices, hence the added 1 on the far side: a box from
        // 2 to 5 accepts u in [2, 6).
        uMin = sprite->bbox_left;
        uMax = sprite->bbox_right + 1.0f;
        vMin = sprite->bbox_top;
        vMax = sprite->bbox_bottom + 1.0f;
        // A mask is only read inside the frame (a box from the data file may reach past it).
        if (sprite->use_mask || mask != nullptr) {
            uMin = std::fmax(uMin, 0.0f);
            vMin = std::fmax(vMin, 0.0f);
            uMax = std::fmin(uMax, float(sprite->width));
            vMax = std::fmin(vMax, float(sprite->height));
        }
    }
    bool InU(float u) const { return u >= uMin && u < uMax; }
    bool InV(float v) const { return v >= vMin && v < vMax; }
    // Valid only after InU and InV have both passed, since the casts and the mask read rely on
    // their range.
    bool Solid(float u, float v) const { return mask == nullptr || Bit(mask, stride, int(u), int(v)); }
};

// The frame pixel under world pixel (px, py) of the shape tests, and its test.
struct ShapeMap {
    const CSprite* s;
    const uint8_t* mask;
    int stride;
    float x, y, xscale, yscale, sinT, cosT;

    ShapeMap(const CSprite* sprite, const uint8_t* m, int ix, int iy, float sx, float sy, float angle)
        : s(sprite), mask(m), stride(int((int64_t(sprite->width) + 7) / 8)), x(float(ix)), y(float(iy)), xscale(sx), yscale(sy) {
        const float theta = -angle * kPi / 180.0f;
        sinT = std::sin(theta);
        cosT = std::cos(theta);
    }
    // The 64-bit parameters let a caller pass an unchecked world-to-frame difference; it is
    // narrowed only after the range test.
    bool Frame(int64_t u, int64_t v) const {
        return u >= 0 && u < s->width && v >= 0 && v < s->height &&
               (mask == nullptr || Bit(mask, stride, int(u), int(v)));
    }
    bool Solid(float px, float py) const {
        // The added half samples the centre of the world pixel rather than its corner.
        const float dx = px - x + 0.5f, dy = py - y + 0.5f;
        // Undoes the rotation, then the scale, then adds the origin. At angle 90, sinT is -1 and
        // cosT is 0, so at scale 1 u is -dy plus xoffset: a pixel above the position maps to a
        // column right of the origin.
        const float u = std::floor((dy * sinT + dx * cosT) / xscale + float(s->xoffset));
        const float v = std::floor((dy * cosT - dx * sinT) / yscale + float(s->yoffset));
        // A zero scale makes the quotients infinite or NaN, and both fail here, so the sprite is
        // simply not hit.
        if (!(u >= 0.0f && u < float(s->width) && v >= 0.0f && v < float(s->height))) return false;
        return mask == nullptr || Bit(mask, stride, int(u), int(v));
    }
};

}  // namespace

bool CSprite::PreciseCollisionSpriteFloat(int frame, const SpriteRect& box, float x, float y, float xscale,
                                          float yscale, float angle, CSprite* other, int otherFrame,
                                          const SpriteRect& otherBox, float otherX, float otherY, float otherXScale,
                                          float otherYScale, float otherAngle) {
    if (other == nullptr || xscale == 0.0f || yscale == 0.0f || otherXScale == 0.0f || otherYScale == 0.0f)
        return false;
    // The scan stays where a step of 1 still advances a double.
    auto limit = [](double v) { return v != v ? v : std::fmin(std::fmax(v, -1.0e15), 1.0e15); };
    // Samples sit on pixel centres: an overlap from 10.3 to 12.2 gives x0 = 10.5 and x1 = 13, so
    // 10.5, 11.5 and 12.5 are visited. The limit lambda hands NaN through because clamping it with
    // fmax would yield -1e15 and start an enormous scan.
    const double x0 = limit(FloorShift(std::fmax(box.left, otherBox.left)) + 0.5);
    const double x1 = limit(CeilShift(std::fmin(box.right, otherBox.right)));
    const double y0 = limit(FloorShift(std::fmax(box.top, otherBox.top)) + 0.5);
    const double y1 = limit(CeilShift(std::fmin(box.bottom, otherBox.bottom)));
    // Negated comparisons make NaN bounds count as no overlap.
    if (!(x0 < x1) || !(y0 < y1)) return false;
    const Side a(this, frame, x, y, xscale, yscale, angle);
    const Side b(other, otherFrame, otherX, otherY, otherXScale, otherYScale, otherAngle);

    if (!a.rotated && !b.rotated) {
        const float sx0 = float(x0);
        float ua = (sx0 - a.x) * a.rx + float(xoffset);
        float ub = (sx0 - b.x) * b.rx + float(other->xoffset);
        // Without rotation u depends on the column alone, so it advances by 1 / scale per step; at
        // scale 2 that is half a frame pixel. The increments belong in the loop header, because
        // the continue below must still move ua and ub along with sx.
        for (double sx = x0; sx < x1; sx += 1.0, ua += a.rx, ub += b.rx) {
            if (!a.InU(ua) || !b.InU(ub)) continue;
            for (double sy = y0; sy < y1; sy += 1.0) {
                const float fy = float(sy);
                // A side without a mask gets no row test of its own; the box overlap already
                // limits the rows. If neither side has a mask, the first column valid for both is
                // a hit.
                if (a.mask != nullptr) {
                    const float v = (fy - a.y) * a.ry + float(yoffset);
                    if (!a.InV(v) || !a.Solid(ua, v)) continue;
                }
                if (b.mask != nullptr) {
                    const float v = (fy - b.y) * b.ry + float(other->yoffset);
                    if (!b.InV(v) || !b.Solid(ub, v)) continue;
                }
                return true;
            }
        }
        return false;
    }

    for (double sx = x0; sx < x1; sx += 1.0) {
        const float fx = float(sx);
        float uaFixed = 0.0f, ubFixed = 0.0f;
        // An unrotated side has one u for the whole column, so a miss here skips all its rows. A
        // rotated side's u changes with every row and has to wait for the inner loop.
        if (!a.rotated) {
            uaFixed = (fx - a.x) * a.rx + float(xoffset);
            if (!a.InU(uaFixed)) continue;
        }
        if (!b.rotated) {
            ubFixed = (fx - b.x) * b.rx + float(other->xoffset);
            if (!b.InU(ubFixed)) continue;
        }
        for (double sy = y0; sy < y1; sy += 1.0) {
            const float fy = float(sy);
            bool pass = true;
            // The pixel is a hit only if both sides accept it, so the first refusal ends the
            // check.
            for (const Side* side : {&a, &b}) {
                const float xo = float(side->s->xoffset), yo = float(side->s->yoffset);
                float u, v;
                if (side->rotated) {
                    const float dx = fx - side->x, dy = fy - side->y;
                    u = (dy * side->sinT + dx * side->cosT) * side->rx + xo;
                    if (!side->InU(u)) {
                        pass = false;
                        break;
                    }
                    v = (dy * side->cosT - dx * side->sinT) * side->ry + yo;
                } else {
                    u = side == &a ? uaFixed : ubFixed;
                    v = (fy - side->y) * side->ry + yo;
                }
                if (!side->InV(v) || !side->Solid(u, v)) {
                    pass = false;
                    break;
                }
            }
            if (pass) return true;
        }
    }
    return false;
}

// Chooses between an exact integer scan for unscaled, unrotated pairs and a per-pixel float
// mapping for the others. The bounds are truncated and inclusive at both ends, unlike the
// half-open ranges of the float version.
bool CSprite::PreciseCollisionSprite(int frame, const SpriteRect& box, float x, float y, float xscale, float yscale,
                                     float angle, CSprite* other, int otherFrame, const SpriteRect& otherBox,
                                     float otherX, float otherY, float otherXScale, float otherYScale,
                                     float otherAngle) {
    if (other == nullptr || num_subimages <= 0 || other->num_subimages <= 0) return false;
    if (xscale == 0.0f || yscale == 0.0f || otherXScale == 0.0f || otherYScale == 0.0f) return false;
    const int64_t i0 = TruncBound(std::fmax(box.left, otherBox.left));
    const int64_t i1 = TruncBound(std::fmin(box.right, otherBox.right));
    const int64_t j0 = TruncBound(std::fmax(box.top, otherBox.top));
    const int64_t j1 = TruncBound(std::fmin(box.bottom, otherBox.bottom));
    if (i0 > i1 || j0 > j1) return false;
    const Side a(this, frame, x, y, xscale, yscale, angle);
    const Side b(other, otherFrame, otherX, otherY, otherXScale, otherYScale, otherAngle);
    const double eps = MathEpsilon;
    auto unit = [eps](float s) { return double(s) >= 1.0 - eps && double(s) <= 1.0 + eps; };

    if (unit(xscale) && unit(yscale) && unit(otherXScale) && unit(otherYScale) && !a.rotated && !b.rotated) {
        // All-integer path: positions rounded to the nearest integer (ties to even).
        const int64_t ax = TruncBound(std::nearbyint(double(x))) - xoffset;
        const int64_t ay = TruncBound(std::nearbyint(double(y))) - yoffset;
        const int64_t bx = TruncBound(std::nearbyint(double(otherX))) - other->xoffset;
        const int64_t by = TruncBound(std::nearbyint(double(otherY))) - other->yoffset;
        // Only the world pixels inside both frames can hit.
        const int64_t ci0 = std::max({i0, ax, bx}), ci1 = std::min({i1, ax + width - 1, bx + other->width - 1});
        const int64_t cj0 = std::max({j0, ay, by}), cj1 = std::min({j1, ay + height - 1, by + other->height - 1});
        for (int64_t i = ci0; i <= ci1; ++i) {
            const int ua = int(i - ax), ub = int(i - bx);
            for (int64_t j = cj0; j <= cj1; ++j) {
                const int va = int(j - ay), vb = int(j - by);
                if (a.mask != nullptr && !Bit(a.mask, a.stride, ua, va)) continue;
                if (b.mask != nullptr && !Bit(b.mask, b.stride, ub, vb)) continue;
                return true;
            }
        }
        return false;
    }

    const bool rotated = a.rotated || b.rotated;
    // The reference position moves one pixel back on a mirrored axis.
    auto refX = [](const Side& s) { return s.rx < 0.0f ? s.x - 1.0f : s.x; };
    auto refY = [](const Side& s) { return s.ry < 0.0f ? s.y - 1.0f : s.y; };
    // With x 10, scale -1 and no offset, the reference becomes 9, so world pixel 9 shows column 0
    // and pixel 8 column 1. Unshifted, column 0 would land on pixel 10.
    const float axr = refX(a), ayr = refY(a), bxr = refX(b), byr = refY(b);
    // The captured flag covers the pair: if either sprite is rotated, both go through the rotated
    // branch, so they share the same rounding at the frame edge.
    auto frameSolid = [rotated](const Side& s, float xr, float yr, float fi, float fj) {
        const float dx = fi - xr, dy = fj - yr;
        const float w = float(s.s->width), h = float(s.s->height);
        int u, v;
        if (!rotated) {
            // Truncated first: values between -1 and 0 count as column or row 0.
            if (!FrameIndex(std::trunc(dx * s.rx + float(s.s->xoffset)), s.s->width, &u) ||
                !FrameIndex(std::trunc(dy * s.ry + float(s.s->yoffset)), s.s->height, &v))
                return false;
        } else {
            // No truncation comes before the range test here, so a value between -1 and 0 is a
            // miss, unlike in the branch above.
            const float fu = (dy * s.sinT + dx * s.cosT) / s.xscale + float(s.s->xoffset);
            const float fv = (dy * s.cosT - dx * s.sinT) / s.yscale + float(s.s->yoffset);
            if (!(fu >= 0.0f && fu < w && fv >= 0.0f && fv < h)) return false;
            u = int(fu);
            v = int(fv);
        }
        return s.mask == nullptr || Bit(s.mask, s.stride, u, v);
    };
    for (int64_t i = i0; i <= i1; ++i) {
        const float fi = float(i);
        for (int64_t j = j0; j <= j1; ++j) {
            const float fj = float(j);
            if (frameSolid(a, axr, ayr, fi, fj) && frameSolid(b, bxr, byr, fi, fj)) return true;
        }
    }
    return false;
}

// There is no box to limit this test; the frame bounds alone decide. A sprite without a mask is
// hit anywhere inside its frame.
bool CSprite::PreciseCollisionPoint(int frame, int x, int y, float xscale, float yscale, float angle, int px,
                                    int py) {
    if (num_subimages <= 0) return false;
    const ShapeMap m(this, GetMask(frame), x, y, xscale, yscale, angle);
    if (std::fabs(angle) < kUnrotated) {
        // With x 10, xscale 2 and no offset, px 13 gives 3.5 / 2 = 1.75 and so column 1.
        const float dx = float(px) - float(x) + 0.5f, dy = float(py) - float(y) + 0.5f;
        const float u = std::floor(dx / xscale + float(xoffset));
        const float v = std::floor(dy / yscale + float(yoffset));
        if (!(u >= 0.0f && u < float(width) && v >= 0.0f && v < float(height))) return false;
        return m.Frame(int(u), int(v));
    }
    return m.Solid(float(px), float(py));
}

bool CSprite::PreciseCollisionRectangle(int frame, const SpriteRect& box, int x, int y, float xscale, float yscale,
                                        float angle, const SpriteRect& rect) {
    const uint8_t* mask = GetMask(frame);
    // A null mask answers true before box and rect are compared, so callers have to settle that
    // overlap themselves. The ellipse and line tests do the same.
    if (mask == nullptr) return true;
    if (num_subimages <= 0) return false;
    const ShapeMap m(this, mask, x, y, xscale, yscale, angle);
    const int64_t i0 = TruncBound(std::fmax(box.left, rect.left)), i1 = TruncBound(std::fmin(box.right, rect.right));
    const int64_t j0 = TruncBound(std::fmax(box.top, rect.top)), j1 = TruncBound(std::fmin(box.bottom, rect.bottom));
    // The scale must be exactly 1 here, with no tolerance as in the sprite-pair test.
    const bool plain = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < kUnrotated;
    for (int64_t i = i0; i <= i1; ++i) {
        for (int64_t j = j0; j <= j1; ++j) {
            if (plain) {
                int u, v;
                // With x 10 and xoffset 4, i = 6 gives 6 - 9.5 + 4 = 0.5, which is column 0.
                // Truncation toward zero also puts i = 5, at -0.5, on column 0.
                if (FrameIndex(std::trunc(float(i) - (float(x) - 0.5f) + float(xoffset)), width, &u) &&
                    FrameIndex(std::trunc(float(j) - (float(y) - 0.5f) + float(yoffset)), height, &v) &&
                    m.Frame(u, v))
                    return true;
            } else if (m.Solid(float(i), float(j))) {
                return true;
            }
        }
    }
    return false;
}

bool CSprite::PreciseCollisionEllipse(int frame, const SpriteRect& box, int x, int y, float xscale, float yscale,
                                      float angle, const SpriteRect& ellipse) {
    const uint8_t* mask = GetMask(frame);
    if (mask == nullptr) return true;
    if (num_subimages <= 0) return false;
    const ShapeMap m(this, mask, x, y, xscale, yscale, angle);
    const float cx = (ellipse.left + ellipse.right) * 0.5f, rx = (ellipse.right - ellipse.left) * 0.5f;
    const float cy = (ellipse.top + ellipse.bottom) * 0.5f, ry = (ellipse.bottom - ellipse.top) * 0.5f;
    const int64_t i0 = TruncBound(std::fmax(box.left, ellipse.left));
    const int64_t i1 = TruncBound(std::fmin(box.right, ellipse.right));
    const int64_t j0 = TruncBound(std::fmax(box.top, ellipse.top));
    const int64_t j1 = TruncBound(std::fmin(box.bottom, ellipse.bottom));
    const bool plain = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < kUnrotated;
    for (int64_t i = i0; i <= i1; ++i) {
        for (int64_t j = j0; j <= j1; ++j) {
            // Scales the offset from the centre by the radii, so a squared length up to 1 is
            // inside. For an ellipse from 0 to 10 on both axes, (8, 8) gives 0.36 + 0.36 and is
            // tested, while (9, 9) gives 0.64 + 0.64 and is skipped. With a zero radius, a pixel
            // exactly on the centre line yields NaN, which is not greater than 1 and so is still
            // tested.
            const float ex = (float(i) - cx) / rx, ey = (float(j) - cy) / ry;
            if (ey * ey + ex * ex > 1.0f) continue;
            if (plain) {
                // Whole-number arithmetic in 64 bits, with Frame rejecting whatever falls outside
                // the sprite.
                if (m.Frame(i + xoffset - x, j + yoffset - y)) return true;
            } else if (m.Solid(float(i), float(j))) {
                return true;
            }
        }
    }
    return false;
}

bool CSprite::PreciseCollisionLine(int frame, const SpriteRect& box, int x, int y, float xscale, float yscale,
                                   float angle, float x1, float y1, float x2, float y2) {
    const uint8_t* mask = GetMask(frame);
    if (mask == nullptr) return true;
    if (num_subimages <= 0) return false;
    // Axis-aligned lines become a rectangle of zero thickness with sorted edges. This also takes a
    // line whose endpoints coincide, which would otherwise divide zero by zero for its slope.
    if (x1 == x2 || y1 == y2) {
        const SpriteRect r{std::fmin(x1, x2), std::fmin(y1, y2), std::fmax(x1, x2), std::fmax(y1, y2)};
        return PreciseCollisionRectangle(frame, box, x, y, xscale, yscale, angle, r);
    }
    const ShapeMap m(this, mask, x, y, xscale, yscale, angle);
    // Stepping along the longer axis gives one sample per row or column and leaves no gaps; equal
    // lengths go by column.
    if (std::fabs(x2 - x1) < std::fabs(y2 - y1)) {
        // Steep: one step per row, from the endpoint with the smaller y.
        const float sx = y1 < y2 ? x1 : x2, sy = std::fmin(y1, y2);
        // The slope is the same from either endpoint. From (0, 0) to (2, 8) it is 0.25, so row 4
        // samples x = 1.
        const float slope = (x2 - x1) / (y2 - y1);
        // Only the stepping axis is clipped to the box; on the other axis Solid rejects samples
        // outside the frame.
        const int64_t j0 = TruncBound(std::fmax(box.top, sy)), j1 = TruncBound(std::fmin(box.bottom, std::fmax(y1, y2)));
        for (int64_t j = j0; j <= j1; ++j)
            if (m.Solid(sx + (float(j) - sy) * slope, float(j))) return true;
    } else {
        const float sy = x1 < x2 ? y1 : y2, sx = std::fmin(x1, x2);
        const float slope = (y2 - y1) / (x2 - x1);
        const int64_t i0 = TruncBound(std::fmax(box.left, sx)), i1 = TruncBound(std::fmin(box.right, std::fmax(x1, x2)));
        for (int64_t i = i0; i <= i1; ++i)
            if (m.Solid(float(i), sy + (float(i) - sx) * slope)) return true;
    }
    return false;
}
