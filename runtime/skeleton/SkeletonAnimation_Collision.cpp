// Skeleton bounds as the collision code and scripts see them: the box and
// polygons of the bounding-box attachments in room space, the tests against a
// point, line, rectangle, ellipse, another skeleton and a sprite mask, and the
// slots under a point.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/MathUtil.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "skeleton/Skeleton_Hooks.h"

namespace {

// Returns the sprite of the current instance, or null when either hook is missing or no instance
// is current. GetBoundingBox hands the result on to Pose as it is, null included.
const void* CurrentInstanceSprite() {
    void* instance = g_skeletonHooks.currentInstance != nullptr ? g_skeletonHooks.currentInstance() : nullptr;
    if (instance == nullptr || g_skeletonHooks.instanceSprite == nullptr) return nullptr;
    return g_skeletonHooks.instanceSprite(instance);
}

// The edge function of the slot pick: its sign says on which side of a -> b the point lies.
float Edge(const float* a, const float* b, float px, float py) {
    // With a = (0, 0), b = (10, 0) and the point (5, 3) the result is 0 * 5 - 10 * 3 = -30, so
    // with y pointing down a point below a rightward edge is negative. A point exactly on the line
    // gives 0, which the strict comparisons below count as outside.
    return (b[1] - a[1]) * (px - a[0]) - (b[0] - a[0]) * (py - a[1]);
}

// Computes the attachment's world vertices for the slot's present pose and tests the point against
// their edges, so the skeleton must be posed first. The caller makes sure that the slot has an
// attachment. The scratch vector is the caller's, so its memory is reused from slot to slot.
bool AttachmentHolds(spSlot* slot, float px, float py, std::vector<float>& scratch) {
    spAttachment* a = slot->attachment;
    switch (a->type) {
    case SP_ATTACHMENT_REGION: {
        float c[8];
        spRegionAttachment_computeWorldVertices(static_cast<spRegionAttachment*>(a), slot->bone, c, 0, 2);
        return Edge(c + 0, c + 2, px, py) < 0 && Edge(c + 4, c + 6, px, py) < 0 && Edge(c + 2, c + 4, px, py) < 0 &&
               Edge(c + 6, c + 0, px, py) < 0;
    }
    case SP_ATTACHMENT_MESH: {
        auto* m = static_cast<spMeshAttachment*>(a);
        // Clearing the lowest bit keeps whole x, y pairs only: a length of 9 is used as 8.
        const int n = m->worldVerticesLength & ~1;
        scratch.assign(size_t(n), 0.0f);
        spVertexAttachment_computeWorldVertices(m, slot, 0, n, scratch.data(), 0, 2);
        const int points = n / 2;
        for (size_t t = 0; t + 2 < m->triangles.size(); t += 3) {
            const int i0 = m->triangles[t], i1 = m->triangles[t + 1], i2 = m->triangles[t + 2];
            // A triangle that names a point beyond the computed ones is skipped, which keeps the
            // reads below inside the scratch vector.
            if (i0 >= points || i1 >= points || i2 >= points) continue;
            const float *p0 = &scratch[size_t(i0) * 2], *p1 = &scratch[size_t(i1) * 2], *p2 = &scratch[size_t(i2) * 2];
            if (Edge(p0, p1, px, py) < 0 && Edge(p1, p2, px, py) < 0 && Edge(p2, p0, px, py) < 0) return true;
        }
        return false;
    }
    case SP_ATTACHMENT_BOUNDING_BOX: {
        auto* b = static_cast<spBoundingBoxAttachment*>(a);
        const int n = b->worldVerticesLength & ~1;
        if (n < 2) return false;
        scratch.assign(size_t(n), 0.0f);
        spVertexAttachment_computeWorldVertices(b, slot, 0, n, scratch.data(), 0, 2);
        // Tests every edge but the closing one: four corners give n = 8, so i runs 0, 2, 4. Here
        // the point must be on the positive side of each edge, the opposite sign to regions and
        // meshes.
        for (int i = 0; i + 3 < n; i += 2)
            if (!(Edge(&scratch[size_t(i)], &scratch[size_t(i) + 2], px, py) > 0)) return false;
        // The closing edge runs from the last corner back to the first. With a single corner the
        // loop does not run and this edge has no length, so the result is 0 and the answer false.
        return Edge(&scratch[size_t(n) - 2], &scratch[0], px, py) > 0;
    }
    default:
        return false;
    }
}

}  // namespace

// Fills box in the order min x, min y, max x, max y. When it returns false the box is left
// untouched.
bool CSkeletonInstance::GetBoundingBox(float box[4], float f, float x, float y, float xscale, float yscale, float a) {
    if (bounds == nullptr || bounds->count == 0) return false;
    Pose(f, x, y, xscale, yscale, a, nullptr, CurrentInstanceSprite());
    box[0] = bounds->minX;
    box[1] = bounds->minY;
    box[2] = bounds->maxX;
    box[3] = bounds->maxY;
    return true;
}

bool CSkeletonInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY) {
    if (bounds == nullptr) return false;
    // The update comes before the count is read, so the count and the box handed out belong to the
    // same update. The four outputs are written only on success.
    UpdateBounds();
    if (bounds->count == 0) return false;
    *minX = bounds->minX;
    *minY = bounds->minY;
    *maxX = bounds->maxX;
    *maxY = bounds->maxY;
    return true;
}

int CSkeletonInstance::GetBoundingBoxCount() {
    if (bounds == nullptr) return 0;
    UpdateBounds();
    return bounds->count;
}

// Callers can pass null for values to learn the name and point count first, then call again with
// room for two floats per point. The name points into the attachment's own string and must not be
// freed or kept longer than the attachment.
bool CSkeletonInstance::GetBoundingBoxAttachment(int n, const char** name, int* pointCount, float* values) {
    if (bounds == nullptr) return false;
    UpdateBounds();
    if (n < 0 || n >= bounds->count) return false;
    const spPolygon& p = bounds->polygons[size_t(n)];
    *name = bounds->boundingBoxes[size_t(n)]->name.c_str();
    *pointCount = p.count / 2;
    // The polygon's count is in floats, not points: 9 floats make 4 points, and 8 values are
    // copied.
    if (values != nullptr) std::copy(p.vertices.begin(), p.vertices.begin() + (p.count / 2) * 2, values);
    return true;
}

// The test poses this instance at the given frame and transform and does not put the earlier pose
// back. The other collision tests leave the same side effect.
bool CSkeletonInstance::CollisionPoint(float f, float x, float y, float xs, float ys, float a, float px, float py) {
    Pose(f, x, y, xs, ys, a, nullptr, nullptr);
    return bounds != nullptr && spSkeletonBounds_containsPoint(bounds, px, py) != nullptr;
}

bool CSkeletonInstance::CollisionLine(float f, float x, float y, float xs, float ys, float a, float x1, float y1,
                                      float x2, float y2) {
    Pose(f, x, y, xs, ys, a, nullptr, nullptr);
    return bounds != nullptr && spSkeletonBounds_intersectsSegment(bounds, x1, y1, x2, y2) != nullptr;
}

bool CSkeletonInstance::CollisionRectangle(float f, float x, float y, float xs, float ys, float a, float x1,
                                           float y1, float x2, float y2) {
    Pose(f, x, y, xs, ys, a, nullptr, nullptr);
    if (bounds == nullptr) return false;
    // The diagonal first, then the four sides.
    const float lines[5][4] = {{x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
    // The first segment that hits ends the search, so a miss costs all five tests.
    for (const auto& l : lines)
        if (spSkeletonBounds_intersectsSegment(bounds, l[0], l[1], l[2], l[3]) != nullptr) return true;
    return false;
}

// The ellipse is given by the edges l, t, r, b of its enclosing rectangle. The method walks the
// whole pixels that the rectangle shares with the skeleton's box and returns at the first one
// inside both the ellipse and a polygon.
bool CSkeletonInstance::CollisionEllipse(float f, float x, float y, float xs, float ys, float a, float l, float t,
                                         float r, float b) {
    Pose(f, x, y, xs, ys, a, nullptr, nullptr);
    if (bounds == nullptr) return false;
    const float minX = bounds->minX, minY = bounds->minY, maxX = bounds->maxX, maxY = bounds->maxY;
    const float cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    const bool plain = xs == 1.0f && ys == 1.0f && std::fabs(a) < 0.0001f;
    const double ra = -double(a) * 3.1415927 / 180.0;
    const double sn = std::sin(ra), cs = std::cos(ra);
    // With a box from 10 to 50 and an ellipse from 40 to 100, i runs from 40 to 50. If the box
    // ended at 30, i would start at 40 with a limit of 30 and the loop would not run.
    const int i0 = int(std::max(minX, l)), i1 = int(std::min(maxX, r));
    const int j0 = int(std::max(minY, t)), j1 = int(std::min(maxY, b));
    for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) {
            const float dx = float(i) - cx, dy = float(j) - cy;
            // With rx = 10 and ry = 5, an offset of (6, 3) gives 0.36 + 0.36 = 0.72 and stays,
            // while (9, 3) gives 0.36 + 0.81 = 1.17 and is skipped.
            if (dy * dy / (ry * ry) + dx * dx / (rx * rx) > 1.0f) continue;
            if (plain) {
                const float u = float(i - int(minX - 0.5f)), w = float(j - int(minY - 0.5f));
                if (!(u >= 0 && u < maxX - minX && w >= 0 && w < maxY - minY)) continue;
            } else {
                // Undoes the rotation and scale about (x, y), then shifts the result so that 0 is
                // the box's left edge.
                const double u = std::floor(((j - y) * sn + (i - x) * cs) / xs + (x - minX));
                const double w = std::floor(((j - y) * cs - (i - x) * sn) / ys + (y - minY));
                // Written as a negated test so that a NaN, which fails every comparison, is
                // skipped as well.
                if (!(u >= 0 && u < maxX - minX && w >= 0 && w < maxY - minY)) continue;
            }
            // The polygon test comes last, so it runs only for pixels that passed the ellipse and
            // box tests.
            if (spSkeletonBounds_containsPoint(bounds, float(i), float(j)) != nullptr) return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollisionSkeleton(float f, float x, float y, float xs, float ys, float a,
                                          CSkeletonInstance* other, float of, float ox, float oy, float oxs,
                                          float oys, float oa) {
    if (other == nullptr) return false;
    Pose(f, x, y, xs, ys, a, nullptr, nullptr);
    // Both skeletons are posed before any bounds are read, because the edges of one are tested
    // against the polygons of the other in room space.
    other->Pose(of, ox, oy, oxs, oys, oa, nullptr, nullptr);
    if (bounds == nullptr || other->bounds == nullptr) return false;
    for (int p = 0; p < other->bounds->count; ++p) {
        const spPolygon& poly = other->bounds->polygons[size_t(p)];
        const int n = poly.count & ~1;
        for (int i = 0; i + 1 < n; i += 2) {
            // The remainder wraps the last corner to the first: with n = 8 and i = 6, k is 0,
            // which closes the polygon.
            const int k = (i + 2) % n;
            if (spSkeletonBounds_intersectsSegment(bounds, poly.vertices[size_t(i)], poly.vertices[size_t(i) + 1],
                                                   poly.vertices[size_t(k)], poly.vertices[size_t(k) + 1]) != nullptr)
                return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollisionSpriteMask(float f, float x, float y, float xs, float ys, float a,
                                            const void* sprite, const float box[4], float of, float ox, float oy,
                                            float oxs, float oys, float oa) {
    SkeletonSpriteMask mask;
    // The order matters: frameCount is read only after the hook has reported that it filled the
    // mask.
    if (sprite == nullptr || g_skeletonHooks.spriteMask == nullptr || !g_skeletonHooks.spriteMask(sprite, &mask) ||
        mask.frameCount <= 0)
        return false;
    Pose(f, x, y, xs, ys, a, nullptr, nullptr);
    if (bounds == nullptr || g_skeletonHooks.maskPixel == nullptr) return false;
    const int frame = int(of);
    const double ra = -double(oa) * 0.017453292;
    const double sn = std::sin(ra), cs = std::cos(ra);
    const float i0 = std::max(bounds->minX, box[0]), i1 = std::min(bounds->maxX, box[2]);
    const float j0 = std::max(bounds->minY, box[1]), j1 = std::min(bounds->maxY, box[3]);
    // Ends the test when the two boxes do not overlap. The negated form also catches a NaN in
    // either box, while boxes that just touch go on.
    if (!(i1 >= i0) || !(j1 >= j0)) return false;
    for (int j = int(j0); float(j) <= j1; ++j) {
        for (int i = int(i0); float(i) <= i1; ++i) {
            // Maps the room pixel back to a mask column by undoing the other sprite's rotation and
            // scale and adding its origin. With ox = 100, oxs = 2, no rotation and an origin of
            // 16, pixel 110 gives 10 * 0.5 + 16 = 21.
            const int col = int(((j - oy) * sn + (i - ox) * cs) * (1.0 / oxs) + mask.xOrigin);
            const int row = int(((j - oy) * cs - (i - ox) * sn) * (1.0 / oys) + mask.yOrigin);
            // Pixels that map outside the mask are dropped here, so the hook is asked only for
            // columns and rows within it.
            if (col < 0 || row < 0 || col >= mask.width || row >= mask.height) continue;
            if (!g_skeletonHooks.maskPixel(sprite, frame, col, row)) continue;
            if (spSkeletonBounds_containsPoint(bounds, float(i), float(j)) != nullptr) return true;
        }
    }
    return false;
}

void CSkeletonSprite::FindSlotsAtPoint(CSkeletonInstance* state, void* instance, const char* animation,
                                       const char* skin, float f, float x, float y, float xs, float ys, float a,
                                       float px, float py, int32_t list) {
    if (list < 0) return;
    // The list is emptied before the state is checked, so a missing skeleton leaves an empty list
    // and not the names of an earlier call.
    if (g_skeletonHooks.listClear != nullptr) g_skeletonHooks.listClear(list);
    spBone_setYDown(1);
    if (state == nullptr || state->skeleton == nullptr) return;
    // These calls change the state itself, not a copy. A null animation or skin keeps the one
    // already set.
    if (animation != nullptr) state->SetAnimation(animation, true, instance);
    if (skin != nullptr) state->SetSkin(skin);
    state->Pose(f, x, y, xs, ys, a, instance, nullptr);
    // Holds pointers to the slots' own names, which stay valid because nothing changes the
    // skeleton before they are appended.
    std::vector<const char*> found;
    std::vector<float> scratch;
    for (spSlot* slot : state->skeleton->drawOrder)
        if (slot->attachment != nullptr && slot->bone->active && AttachmentHolds(slot, px, py, scratch))
            found.push_back(slot->data->name.c_str());
    // Draw order runs from back to front, so walking it in reverse puts the topmost slot first:
    // hits on body, then head, are appended as head, body.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        if (g_skeletonHooks.listAppendText != nullptr) g_skeletonHooks.listAppendText(list, *it);
}
