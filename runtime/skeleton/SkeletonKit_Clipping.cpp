// Clipping of attachment triangles to a clipping attachment's polygon: the
// polygon is cut into triangles by ear clipping, and each triangle drawn is
// clipped against every piece (Sutherland-Hodgman), its texture coordinates
// carried by barycentric weights.
#include <cmath>

#include "skeleton/SkeletonKit.h"

namespace {

// Starting a clip turns the attachment's world outline into counter-clockwise triangles, and each
// mesh handed over afterwards is cut against them into new vertices, texture coordinates and
// indices. The state sits in one spSkeletonClipping: a set clipAttachment marks a clip as running,
// clippingPolygons holds the pieces, and the three clipped arrays hold the latest result.
// spSkeletonClipping_clipStart has to succeed before spSkeletonClipping_clipTriangles finds pieces
// to cut against. The geometry rests on the sign of Cross, positive when the third point lies left
// of the line through the first two.
float Cross(float ax, float ay, float bx, float by, float cx, float cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Shoelace sum, positive for counter-clockwise points: the unit square (0,0), (1,0), (1,1), (0,1)
// adds up to 2 and gives 1. An empty list gives 0, as the loop with its modulo is not entered.
double SignedArea(const std::vector<float>& p) {
    double a = 0;
    const size_t n = p.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        a += double(p[2 * i]) * p[2 * j + 1] - double(p[2 * j]) * p[2 * i + 1];
    }
    return a / 2;
}

// Whether a -> b -> c turns left by more than rounding: near-collinear
// corners (world vertices are not exact) count as flat, so no piece is a
// sliver whose edges cross far outside the polygon.
bool TurnsLeft(float ax, float ay, float bx, float by, float cx, float cy) {
    const float ab = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    const float bc = (cx - bx) * (cx - bx) + (cy - by) * (cy - by);
    // The tolerance grows with the squared edge lengths, as Cross does, so the scale of the
    // polygon does not matter: two edges of 10 need a cross product above 0.002.
    return Cross(ax, ay, bx, by, cx, cy) > 1e-5f * (ab + bc);
}

// Takes a counter-clockwise triangle. Points on an edge count as inside, so a vertex touching a
// candidate ear blocks it.
bool InTriangle(float px, float py, float ax, float ay, float bx, float by, float cx, float cy) {
    return Cross(ax, ay, bx, by, px, py) >= 0 && Cross(bx, by, cx, cy, px, py) >= 0 &&
           Cross(cx, cy, ax, ay, px, py) >= 0;
}

// Cuts a simple counter-clockwise polygon into counter-clockwise triangles.
void Triangulate(std::vector<float> p, std::vector<std::vector<float>>* out) {
    // Corners still to be cut, as indices into p; X and Y take a place in this list, not a vertex
    // number.
    std::vector<int> idx;
    for (int i = 0; i < int(p.size() / 2); ++i) idx.push_back(i);
    auto X = [&](int i) { return p[size_t(idx[size_t(i)]) * 2]; };
    auto Y = [&](int i) { return p[size_t(idx[size_t(i)]) * 2 + 1]; };
    int guard = 0;
    while (idx.size() > 3 && guard < 100000) {
        const int n = int(idx.size());
        bool cut = false;
        for (int i = 0; i < n; ++i, ++guard) {
            const int a = (i + n - 1) % n, b = i, c = (i + 1) % n;
            if (!TurnsLeft(X(a), Y(a), X(b), Y(b), X(c), Y(c))) continue;  // reflex or flat
            bool ear = true;
            for (int k = 0; k < n && ear; ++k) {
                if (k == a || k == b || k == c) continue;
                if (InTriangle(X(k), Y(k), X(a), Y(a), X(b), Y(b), X(c), Y(c))) ear = false;
            }
            if (!ear) continue;
            out->push_back({X(a), Y(a), X(b), Y(b), X(c), Y(c)});
            // Comes after the push because X and Y read through idx; the search then starts over,
            // as the places have shifted.
            idx.erase(idx.begin() + b);
            cut = true;
            break;
        }
        if (!cut) {
            // Not simple (or only flat corners left): drop a flat corner, or give up.
            bool dropped = false;
            for (int i = 0; i < n; ++i) {
                const int a = (i + n - 1) % n, c = (i + 1) % n;
                // Reversing the order flips the sign of the cross product, so failing both ways
                // means flat rather than reflex.
                if (!TurnsLeft(X(a), Y(a), X(i), Y(i), X(c), Y(c)) && !TurnsLeft(X(c), Y(c), X(i), Y(i), X(a), Y(a))) {
                    idx.erase(idx.begin() + i);
                    dropped = true;
                    break;
                }
            }
            if (!dropped) return;
        }
    }
    // A flat remainder adds nothing, so out can stay empty, which spSkeletonClipping_clipStart
    // checks for.
    if (idx.size() == 3 && TurnsLeft(X(0), Y(0), X(1), Y(1), X(2), Y(2)))
        out->push_back({X(0), Y(0), X(1), Y(1), X(2), Y(2)});
}

// Clips the polygon (x, y pairs) to the counter-clockwise convex piece.
void ClipToPiece(std::vector<float>* poly, const std::vector<float>& piece) {
    std::vector<float> in;
    const size_t m = piece.size() / 2;
    // Each pass keeps what lies left of one edge. Fewer than three points end the work early, and
    // the caller has to test for that.
    for (size_t e = 0; e < m && poly->size() >= 6; ++e) {
        const float ex = piece[2 * e], ey = piece[2 * e + 1];
        const float fx = piece[2 * ((e + 1) % m)], fy = piece[2 * ((e + 1) % m) + 1];
        in.swap(*poly);
        poly->clear();
        const size_t n = in.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const float ax = in[2 * i], ay = in[2 * i + 1];
            const float bx = in[2 * ((i + 1) % n)], by = in[2 * ((i + 1) % n) + 1];
            const float da = Cross(ex, ey, fx, fy, ax, ay), db = Cross(ex, ey, fx, fy, bx, by);
            if (da >= 0) poly->insert(poly->end(), {ax, ay});
            if ((da >= 0) != (db >= 0)) {
                // The signs differ here, so the divisor is not zero; da = 3 and db = -1 put the
                // crossing at 0.75 of the way to b.
                const float t = da / (da - db);
                poly->insert(poly->end(), {ax + (bx - ax) * t, ay + (by - ay) * t});
            }
        }
    }
}

}  // namespace

spSkeletonClipping* spSkeletonClipping_create() { return new spSkeletonClipping; }

void spSkeletonClipping_dispose(spSkeletonClipping* self) { delete self; }

// Returns the number of pieces, or 0 when no clip was started; a clip already running is kept and
// the new one refused.
int spSkeletonClipping_clipStart(spSkeletonClipping* self, spSlot* slot, spClippingAttachment* clip) {
    if (self == nullptr || slot == nullptr || clip == nullptr || self->clipAttachment != nullptr) return 0;
    const int n = clip->worldVerticesLength & ~1;
    if (n < 6) return 0;
    self->clippingPolygon.assign(size_t(n), 0.0f);
    spVertexAttachment_computeWorldVertices(clip, slot, 0, n, self->clippingPolygon.data(), 0, 2);
    std::vector<float> p = self->clippingPolygon;
    if (SignedArea(p) < 0) {
        // Reverse to counter-clockwise (in the axes as given).
        for (size_t i = 0, j = p.size() / 2 - 1; i < j; ++i, --j) {
            std::swap(p[2 * i], p[2 * j]);
            std::swap(p[2 * i + 1], p[2 * j + 1]);
        }
    }
    self->clippingPolygons.clear();
    Triangulate(p, &self->clippingPolygons);
    // clipAttachment is still null here, so spSkeletonClipping_isClipping goes on reporting 0.
    if (self->clippingPolygons.empty()) return 0;
    self->clipAttachment = clip;
    return int(self->clippingPolygons.size());
}

void spSkeletonClipping_clipEnd(spSkeletonClipping* self, spSlot* slot) {
    if (self != nullptr && self->clipAttachment != nullptr && slot != nullptr &&
        self->clipAttachment->endSlot == slot->data)
        spSkeletonClipping_clipEnd2(self);
}

// Also empties the clipped arrays, so their contents must be used before the clip ends.
void spSkeletonClipping_clipEnd2(spSkeletonClipping* self) {
    if (self == nullptr || self->clipAttachment == nullptr) return;
    self->clipAttachment = nullptr;
    self->clippingPolygons.clear();
    self->clippingPolygon.clear();
    self->clippedVertices.clear();
    self->clippedUVs.clear();
    self->clippedTriangles.clear();
}

int spSkeletonClipping_isClipping(const spSkeletonClipping* self) {
    return self != nullptr && self->clipAttachment != nullptr ? 1 : 0;
}

void spSkeletonClipping_clipTriangles(spSkeletonClipping* self, const float* vertices, int verticesLength,
                                      const unsigned short* triangles, int trianglesLength, const float* uvs,
                                      int stride) {
    self->clippedVertices.clear();
    self->clippedUVs.clear();
    self->clippedTriangles.clear();
    if (stride < 2) return;
    const int vertexCount = verticesLength / stride;
    std::vector<float> poly;
    for (int t = 0; t + 2 < trianglesLength; t += 3) {
        const int i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount) continue;
        const float x0 = vertices[i0 * stride], y0 = vertices[i0 * stride + 1];
        const float x1 = vertices[i1 * stride], y1 = vertices[i1 * stride + 1];
        const float x2 = vertices[i2 * stride], y2 = vertices[i2 * stride + 1];
        const float u0 = uvs[i0 * stride], v0 = uvs[i0 * stride + 1];
        const float u1 = uvs[i1 * stride], v1 = uvs[i1 * stride + 1];
        const float u2 = uvs[i2 * stride], v2 = uvs[i2 * stride + 1];
        // Twice the signed area, the divisor of the weights below; a triangle without area has no
        // weights and is skipped.
        const double det = double(y1 - y2) * (x0 - x2) + double(x2 - x1) * (y0 - y2);
        if (det == 0) continue;
        for (const std::vector<float>& piece : self->clippingPolygons) {
            poly = {x0, y0, x1, y1, x2, y2};
            ClipToPiece(&poly, piece);
            const size_t n = poly.size() / 2;
            if (n < 3) continue;
            const size_t base = self->clippedVertices.size() / 2;
            // The indices are unsigned short; past their range the call stops, and the triangles
            // already written stay.
            if (base + n > 65535) return;
            for (size_t k = 0; k < n; ++k) {
                const float px = poly[2 * k], py = poly[2 * k + 1];
                // Weights of the three corners, summing to 1. In the triangle (0,0), (4,0), (0,4)
                // det is 16, and the point (2,0) gets a = 0.5, b = 0.5, c = 0, so its texture
                // coordinates lie halfway between the first two.
                const double a = (double(y1 - y2) * (px - x2) + double(x2 - x1) * (py - y2)) / det;
                const double b = (double(y2 - y0) * (px - x2) + double(x0 - x2) * (py - y2)) / det;
                const double c = 1.0 - a - b;
                self->clippedVertices.insert(self->clippedVertices.end(), {px, py});
                self->clippedUVs.insert(self->clippedUVs.end(),
                                        {float(u0 * a + u1 * b + u2 * c), float(v0 * a + v1 * b + v2 * c)});
            }
            // A triangle cut by a convex piece stays convex, so a fan from its first point covers
            // it: five points give (0,1,2), (0,2,3), (0,3,4), counted from base.
            for (size_t k = 1; k + 1 < n; ++k)
                self->clippedTriangles.insert(self->clippedTriangles.end(),
                                              {(unsigned short)base, (unsigned short)(base + k),
                                               (unsigned short)(base + k + 1)});
        }
    }
}
