// Collision tests of instances: bounding boxes against one another, a point,
// a rectangle, an ellipse and a line; four-corner boxes tested by separating
// axes for rotated masks; the sprite's per-pixel masks for precise ones; and
// the physics body built from an object's shape.
#include <algorithm>
#include <cmath>

#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "physics/PhysicsFixture_Class.h"
#include "physics/PhysicsWorld_Class.h"
#include "physics/Physics_Body.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "world/Collision.h"
#include "world/Instance.h"
#include "world/Instance_SkeletonPose.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Object_Class.h"

// Answers whether an instance touches another instance, point, rectangle, ellipse or line, and
// creates or removes the physics body of an instance. The tests start with a cheap comparison of
// upright boxes, go on to the turned four-corner box where the mask sprite calls for it, and reach
// sprite masks or skeleton poses last. Boxes must be current before that first comparison, so the
// shape tests prepare them themselves, while the instance test leaves this to a parameter.
// Skeleton queries share the pointer declared here, which names the instance being posed and is
// set and restored around each query.
CInstance* Draw_SkeletonInstance = nullptr;

namespace {

constexpr float kPi = 3.1415927f;
// Edge tolerances of the box tests, without the integer-box option.
constexpr float kShapeTolerance = -0.00001f;

// With integer boxes the right and bottom edges name the last covered pixel, so one is added to
// reach its far side: a box from 0 to 31 is hit at 31.5 and missed at 32. Otherwise the caller's
// own tolerance applies.
float Tolerance(bool integerBoxes, float without) { return integerBoxes ? 1.0f : without; }

// Nearest integer, ties to even; positions far outside any room are held at
// a bound so that the conversion stays defined.
int NearestInt(float v) {
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4, so halves do not drift in one
    // direction.
    const float r = std::nearbyint(v);
    // Only NaN differs from itself. It becomes 0 here because neither the clamp nor the conversion
    // to int has a defined result for it.
    if (!(r == r)) return 0;
    return static_cast<int>(std::clamp(r, -1.0e9f, 1.0e9f));
}
float Nearest(float v) { return std::nearbyint(v); }

// image_index truncated toward zero (the masks wrap it to the frame count).
int FrameOf(const CInstance* inst) {
    // 2.7 gives frame 2 and -0.5 gives frame 0. The bound of 2.0e9 lies just inside the range of a
    // 32-bit int, so huge values still convert.
    const float v = std::trunc(inst->image_index);
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, -2.0e9f, 2.0e9f));
}

// A negative mask_index means that no separate mask is set, and the drawn sprite then serves as
// the mask.
CSprite* MaskSprite(const CInstance* inst) {
    return Sprite_Get(inst->mask_index >= 0 ? inst->mask_index : inst->sprite_index);
}

// The tests ask this before they use a mask sprite, so an instance with no sprite, or with one
// that has no frames, collides with nothing even when its box overlaps.
bool HasFrames(const CSprite* s) { return s != nullptr && s->num_subimages > 0; }

SpriteRect BoxOf(const CInstance* inst) {
    return SpriteRect{inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom};
}

// The skeleton state of an instance drawn with a skeleton sprite (made now
// when it has none yet); null for any other instance.
CSkeletonInstance* SkeletonState(CInstance* inst) {
    // This looks at the drawn sprite and not at mask_index, so an instance with a separate mask
    // can still have skeleton state. Callers for whom the mask takes precedence must check
    // mask_index first.
    const CSprite* s = Sprite_Get(inst->sprite_index);
    if (s == nullptr || s->type != SPRITE_SKELETON) return nullptr;
    return inst->GetSkeletonAnimation();
}

bool UsesSkeleton(CInstance* inst) { return SkeletonState(inst) != nullptr; }

// Skeleton bounds replace the box when the pose yields them; a stale box is
// then recomputed with the tree update.
void PrepareBox(CInstance* inst) {
    // The skeleton bounds come first because taking them clears the dirty flag. The refresh that
    // follows is for instances whose box was not supplied by a pose.
    inst->TakeSkeletonBounds();
    inst->RefreshBoundingBox();
}

// Records the instance as the one being posed for the length of a test.
class PosingScope {
public:
    // The previous pointer is kept and put back rather than cleared, so a scope opened inside
    // another hands the outer instance back when it ends, on early returns too.
    explicit PosingScope(CInstance* inst) : m_saved(Draw_SkeletonInstance) { Draw_SkeletonInstance = inst; }
    ~PosingScope() { Draw_SkeletonInstance = m_saved; }
    PosingScope(const PosingScope&) = delete;
    PosingScope& operator=(const PosingScope&) = delete;

private:
    CInstance* m_saved;
};

// Whether the overlap [lo x, hi x] x [lo y, hi y] holds a pixel centre on both axes.
bool CoversPixelCentre(float loX, float hiX, float loY, float hiY) {
    // Pixel centres lie at k + 0.5, and adding 0.5 before the floor makes the result change
    // exactly there. From 10.2 to 10.4 both ends give 10, so no centre is covered; from 10.2 to
    // 10.6 they give 10 and 11, so 10.5 is. A centre on the high end counts and one on the low end
    // does not.
    return std::floor(loX + 0.5f) != std::floor(hiX + 0.5f) && std::floor(loY + 0.5f) != std::floor(hiY + 0.5f);
}

// Projections of the two boxes on an axis: apart when they at most touch.
// A zero axis (a degenerate edge) separates nothing that has extent.
bool ApartOn(const float* a, int countA, const float* b, int countB, float ax, float ay) {
    // The axis need not have unit length, since both ranges are scaled by the same factor and only
    // their order matters.
    float minA, maxA, minB, maxB;
    Points_ProjectOnAxis(a, countA, ax, ay, &minA, &maxA);
    Points_ProjectOnAxis(b, countB, ax, ay, &minB, &maxB);
    return maxA <= minB || minA >= maxB;
}

// The normals of the box's first two edges, p0 -> p1 and p1 -> p2.
void BoxAxes(const float box[8], float axes[4]) {
    // Each normal is the edge turned by a quarter: an edge (4, 0) gives (0, 4). Two are enough
    // because opposite sides are parallel, but the corners must be listed going around the box, or
    // these differences would be diagonals.
    axes[0] = -(box[3] - box[1]);
    axes[1] = box[2] - box[0];
    axes[2] = -(box[5] - box[3]);
    axes[3] = box[4] - box[2];
}

}  // namespace

// ---- four-corner boxes ----

void Points_ProjectOnAxis(const float* points, int count, float ax, float ay, float* outMin, float* outMax) {
    if (count <= 0 || points == nullptr) {
        *outMin = *outMax = 0.0f;
        return;
    }
    // The range starts from the first point and not from zero, as a box far from the origin would
    // otherwise appear to reach back to it. For a single point the minimum and maximum are equal,
    // which the point and ellipse tests use.
    float lo = points[0] * ax + points[1] * ay;
    float hi = lo;
    for (int i = 1; i < count; ++i) {
        const float d = points[2 * i] * ax + points[2 * i + 1] * ay;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    *outMin = lo;
    *outMax = hi;
}

bool OrientedBox_Overlaps(const float a[8], const float b[8]) {
    // Holds four normals as x, y pairs, two from each box. Two convex boxes are apart exactly when
    // one of these axes separates them, so the first such axis settles the answer, and overlap is
    // reported only after all four fail to separate.
    float axes[8];
    BoxAxes(a, axes);
    BoxAxes(b, axes + 4);
    for (int i = 0; i < 4; ++i)
        if (ApartOn(a, 4, b, 4, axes[2 * i], axes[2 * i + 1])) return false;
    return true;
}

bool OrientedBox_OverlapsEllipse(const float box[8], float cx, float cy, float rx, float ry) {
    // A flat ellipse is the segment across it.
    if (rx == 0.0f || ry == 0.0f) return OrientedBox_OverlapsLine(box, cx - rx, cy - ry, cx + rx, cy + ry);
    // Squeezing x by |ry / rx| turns the ellipse into a circle of radius |ry|.
    const float k = std::fabs(ry / rx);
    // With rx 8 and ry 4 the factor is 0.5, so a point 8 to the side of the centre ends up 4 away,
    // on a circle of radius 4. Flat ellipses have already left, so rx is not zero in the division.
    // Box and centre must be squeezed alike to keep their relative position.
    const float r = std::fabs(ry);
    float squeezed[8];
    for (int i = 0; i < 4; ++i) {
        squeezed[2 * i] = box[2 * i] * k;
        squeezed[2 * i + 1] = box[2 * i + 1];
    }
    const float centre[2] = {cx * k, cy};
    float axes[4];
    // The axes are taken from the squeezed corners, because squeezing a turned box changes the
    // direction of its normals.
    BoxAxes(squeezed, axes);
    for (int i = 0; i < 2; ++i) {
        float ax = axes[2 * i], ay = axes[2 * i + 1];
        // Unlike the other tests, this one needs unit axes: the radius is a length and is added
        // directly to a projected centre.
        const float len = std::sqrt(ax * ax + ay * ay);
        if (!(len > 0.0f)) return false;  // a box without area
        ax /= len;
        ay /= len;
        float lo, hi, c, unused;
        Points_ProjectOnAxis(squeezed, 4, ax, ay, &lo, &hi);
        Points_ProjectOnAxis(centre, 1, ax, ay, &c, &unused);
        // The circle covers c - r to c + r on any unit axis. Touching the box's range counts as
        // apart, as in the box tests.
        if (c - r >= hi || c + r <= lo) return false;
    }
    return true;
}

bool OrientedBox_OverlapsLine(const float box[8], float x1, float y1, float x2, float y2) {
    const float line[4] = {x1, y1, x2, y2};
    float axes[4];
    BoxAxes(box, axes);
    // The box's own normals are tried first and the line's normal after them. The last catches a
    // slanted line that passes a corner while its extents still overlap the box.
    for (int i = 0; i < 2; ++i)
        if (ApartOn(box, 4, line, 2, axes[2 * i], axes[2 * i + 1])) return false;
    // A line of no length is a point: the box's axes decide alone.
    const float nx = -(y2 - y1), ny = x2 - x1;
    // On a zero normal every projection is 0, and ApartOn would report the two ranges as touching
    // and therefore apart. Skipping it lets a line whose ends coincide still hit the box.
    if (nx != 0.0f || ny != 0.0f) {
        if (ApartOn(box, 4, line, 2, nx, ny)) return false;
    }
    return true;
}

bool OrientedBox_ContainsPoint(const float box[8], float x, float y) {
    const float point[2] = {x, y};
    float axes[4];
    BoxAxes(box, axes);
    for (int i = 0; i < 2; ++i) {
        float lo, hi, p, unused;
        Points_ProjectOnAxis(box, 4, axes[2 * i], axes[2 * i + 1], &lo, &hi);
        Points_ProjectOnAxis(point, 1, axes[2 * i], axes[2 * i + 1], &p, &unused);
        // A point exactly on an edge is outside, in keeping with the other four-corner tests.
        if (p >= hi || p <= lo) return false;
    }
    return true;
}

// ---- instance tests ----

void CInstance::GetRotatedCorners(float out[8]) {
    const CSprite* sprite = MaskSprite(this);
    if (sprite == nullptr) {
        // Without a mask sprite all four corners fall on the position, which gives a box without
        // extent.
        for (int i = 0; i < 4; ++i) {
            out[2 * i] = x;
            out[2 * i + 1] = y;
        }
        return;
    }
    float l, t, r, b;
    if (sprite->nineSlice != nullptr && sprite->nineSlice->enabled) {
        // The scales go into this call and the result is used as it comes, so it must not be
        // multiplied by them again as in the other branch.
        const SpriteRect box = sprite->ComputeBoundingBox(image_xscale, image_yscale);
        l = box.left;
        t = box.top;
        r = box.right;
        b = box.bottom;
    } else {
        const float ox = static_cast<float>(sprite->xoffset);
        const float oy = static_cast<float>(sprite->yoffset);
        // The stored edges may be in either order and name whole pixels, hence the min, the max
        // and the added 1. Edges 0 and 31 with origin 16 give -16 to 16 at scale 1, a full 32
        // wide. A negative scale swaps the sides, but the corners still go around the box.
        l = (std::min(sprite->bbox_left, sprite->bbox_right) - ox) * image_xscale;
        r = (std::max(sprite->bbox_left, sprite->bbox_right) - ox + 1.0f) * image_xscale;
        t = (std::min(sprite->bbox_top, sprite->bbox_bottom) - oy) * image_yscale;
        b = (std::max(sprite->bbox_top, sprite->bbox_bottom) - oy + 1.0f) * image_yscale;
    }
    // The angle is in degrees and is negated because y grows downward. At 90 the sine is -1, so a
    // corner to the right of the origin moves above it.
    const float a = -image_angle * kPi / 180.0f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    // Turned about the centre of the instance's pixel.
    const float px = x - 0.5f;
    const float py = y - 0.5f;
    // The order is left top, right top, right bottom, left bottom. BoxAxes depends on neighbours
    // in this list sharing an edge.
    const float corners[8] = {l, t, r, t, r, b, l, b};
    for (int i = 0; i < 4; ++i) {
        const float u = corners[2 * i], v = corners[2 * i + 1];
        out[2 * i] = px + u * c - v * s;
        out[2 * i + 1] = py + v * c + u * s;
    }
}

// Rejects in order of cost: flags, upright boxes, turned boxes, then pixels. Passing false for
// refreshBoxes means the caller has already brought both boxes up to date; the skeleton branches
// prepare the boxes regardless.
bool CInstance::Collision_Instance(CInstance* other, bool refreshBoxes) {
    if (other == nullptr || other == this) return false;
    if ((instanceFlags & INSTANCE_FLAGS_GONE) || (other->instanceFlags & INSTANCE_FLAGS_GONE)) return false;
    // The skeleton decides only when no separate mask is set. Whichever instance has the skeleton
    // is passed first, because CollisionSkeleton poses its first argument.
    if (mask_index < 0 && UsesSkeleton(this)) return CollisionSkeleton(this, other, true);
    if (other->mask_index < 0 && UsesSkeleton(other)) return CollisionSkeleton(other, this, true);
    if (refreshBoxes) {
        other->RefreshBoundingBox();
        RefreshBoundingBox();
    }
    const bool integerBoxes = Sprite_IntegerBoundingBoxes();
    // With integer boxes, 0 to 31 and 32 to 63 are neighbours that do not collide, since 32 >= 31
    // + 1. Without that option, boxes that merely share an edge are apart.
    const float e = Tolerance(integerBoxes, 0.0f);
    if (other->bbox_left >= bbox_right + e || bbox_left >= other->bbox_right + e || other->bbox_top >= bbox_bottom + e ||
        bbox_top >= other->bbox_bottom + e)
        return false;

    CSprite* mine = MaskSprite(this);
    CSprite* theirs = MaskSprite(other);
    if (!HasFrames(mine) || !HasFrames(theirs)) return false;
    // One precise mask is enough to make the whole pair precise.
    const bool precise = mine->use_mask || theirs->use_mask;
    if (mine->rotated_bounds || theirs->rotated_bounds || (precise && (image_angle != 0.0f || other->image_angle != 0.0f))) {
        // For precise masks this is a rejection ahead of the pixel comparison. For rotated_bounds
        // it is needed for the answer, because the upright box around a turned mask also covers
        // empty corners.
        float a[8], b[8];
        GetRotatedCorners(a);
        other->GetRotatedCorners(b);
        if (!OrientedBox_Overlaps(a, b)) return false;
    }
    if (precise) {
        const SpriteRect boxA = BoxOf(this), boxB = BoxOf(other);
        if (integerBoxes)
            return mine->PreciseCollisionSprite(FrameOf(this), boxA, x, y, image_xscale, image_yscale, image_angle,
                                                theirs, FrameOf(other), boxB, other->x, other->y, other->image_xscale,
                                                other->image_yscale, other->image_angle);
        return mine->PreciseCollisionSpriteFloat(FrameOf(this), boxA, x, y, image_xscale, image_yscale, image_angle,
                                                 theirs, FrameOf(other), boxB, other->x, other->y,
                                                 other->image_xscale, other->image_yscale, other->image_angle);
    }
    // Whole-pixel boxes that overlap share at least a pixel, so nothing is left to check.
    // Fractional ones must also cover a pixel centre: an overlap from 10.6 to 10.9 is no
    // collision.
    if (integerBoxes) return true;
    return CoversPixelCentre(std::max(bbox_left, other->bbox_left), std::min(bbox_right, other->bbox_right),
                             std::max(bbox_top, other->bbox_top), std::min(bbox_bottom, other->bbox_bottom));
}

bool CInstance::TakeSkeletonBounds() {
    CSkeletonInstance* state = SkeletonState(this);
    if (state == nullptr) return false;
    PosingScope posing(this);
    float box[4];
    // On failure the method leaves before writing anything, so the previous box and its dirty flag
    // stay for the ordinary refresh.
    if (!state->GetBoundingBox(box, image_index, x, y, image_xscale, image_yscale, image_angle)) return false;
    bbox_left = box[0];
    bbox_top = box[1];
    bbox_right = box[2];
    bbox_bottom = box[3];
    // The box now comes from the pose, so it no longer counts as stale. The precise flag set here
    // is what later lets the rectangle, ellipse and line tests go on to the skeleton.
    instanceFlags = (instanceFlags & ~INSTANCE_FLAG_BBOX_DIRTY) | INSTANCE_FLAG_PRECISE_BBOX;
    return true;
}

// The first instance supplies the skeleton, and the second may have one or use an ordinary mask.
// Both boxes are always prepared here, so callers need not do so.
bool CInstance::CollisionSkeleton(CInstance* inst, CInstance* other, bool precise) {
    if (inst == nullptr || other == nullptr) return false;
    PrepareBox(inst);
    PrepareBox(other);
    const float e = Tolerance(Sprite_IntegerBoundingBoxes(), kShapeTolerance);
    if (other->bbox_left >= inst->bbox_right + e || inst->bbox_left >= other->bbox_right + 1.0f ||
        other->bbox_top >= inst->bbox_bottom + e || inst->bbox_top >= other->bbox_bottom + 1.0f)
        return false;
    const CSprite* theirs = MaskSprite(other);
    if (!HasFrames(theirs)) return false;
    const CSprite* mine = Sprite_Get(inst->sprite_index);
    // When precision is not wanted, or neither sprite uses a mask, the overlap of the boxes is
    // already the answer.
    if (!precise || !((mine != nullptr && mine->use_mask) || theirs->use_mask)) return true;
    CSkeletonInstance* state = SkeletonState(inst);
    if (state == nullptr) return false;
    PosingScope posing(inst);
    // Two skeletons are compared pose against pose. Otherwise the second instance's mask sprite,
    // frame and box are tested against the first one's pose.
    if (CSkeletonInstance* second = SkeletonState(other))
        return state->CollisionSkeleton(inst->image_index, inst->x, inst->y, inst->image_xscale, inst->image_yscale,
                                        inst->image_angle, second, other->image_index, other->x, other->y,
                                        other->image_xscale, other->image_yscale, other->image_angle);
    const float box[4] = {other->bbox_left, other->bbox_top, other->bbox_right, other->bbox_bottom};
    return state->CollisionSpriteMask(inst->image_index, inst->x, inst->y, inst->image_xscale, inst->image_yscale,
                                      inst->image_angle, theirs, box, static_cast<float>(FrameOf(other)), other->x,
                                      other->y, other->image_xscale, other->image_yscale, other->image_angle);
}

bool CInstance::CollisionPoint(float px, float py, bool precise) {
    PrepareBox(this);
    const bool integerBoxes = Sprite_IntegerBoundingBoxes();
    const float e = Tolerance(integerBoxes, kShapeTolerance);
    // The box includes its left and top edges but not the far ends: with integer boxes from 0 to
    // 31, a point at 0 hits and one at 32 does not.
    if (px >= bbox_right + e || bbox_left > px || py >= bbox_bottom + e || bbox_top > py) return false;
    if (instanceFlags & INSTANCE_FLAGS_GONE) return false;
    CSprite* sprite = MaskSprite(this);
    if (!HasFrames(sprite)) return false;
    if (sprite->rotated_bounds) {
        float corners[8];
        GetRotatedCorners(corners);
        if (!OrientedBox_ContainsPoint(corners, px, py)) return false;
    }
    if (!precise || !sprite->use_mask) return true;
    // The skeleton gets the unrounded point and position, while the sprite's mask is looked up
    // with whole pixels.
    if (CSkeletonInstance* state = SkeletonState(this)) {
        PosingScope posing(this);
        return state->CollisionPoint(image_index, x, y, image_xscale, image_yscale, image_angle, px, py);
    }
    return sprite->PreciseCollisionPoint(FrameOf(this), NearestInt(x), NearestInt(y), image_xscale, image_yscale,
                                         image_angle, NearestInt(px), NearestInt(py));
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise) {
    PrepareBox(this);
    const bool integerBoxes = Sprite_IntegerBoundingBoxes();
    const float e = Tolerance(integerBoxes, 0.0f);
    // The corners may be given in either order. The sorted values serve the box comparison, the
    // sprite mask and the pixel-centre check.
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (minX >= bbox_right + e || bbox_left > maxX || minY >= bbox_bottom + e || bbox_top > maxY) return false;
    if (instanceFlags & INSTANCE_FLAGS_GONE) return false;
    CSprite* sprite = MaskSprite(this);
    if (!HasFrames(sprite)) return false;
    if (sprite->rotated_bounds) {
        float corners[8];
        GetRotatedCorners(corners);
        // The rectangle's corners go around it, as every four-corner box does.
        const float rect[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
        if (!OrientedBox_Overlaps(corners, rect)) return false;
    }
    // The instance's flag opens the precise path here, unlike the point test, which asks the
    // sprite's use_mask.
    if (precise && (instanceFlags & INSTANCE_FLAG_PRECISE_BBOX)) {
        if (CSkeletonInstance* state = SkeletonState(this)) {
            PosingScope posing(this);
            return state->CollisionRectangle(image_index, x, y, image_xscale, image_yscale, image_angle, x1, y1, x2,
                                             y2);
        }
        SpriteRect rect{minX, minY, maxX, maxY};
        // With integer boxes the rectangle is snapped to whole pixels before the mask is read;
        // otherwise its fractional edges are passed on.
        if (integerBoxes) rect = SpriteRect{Nearest(minX), Nearest(minY), Nearest(maxX), Nearest(maxY)};
        return sprite->PreciseCollisionRectangle(FrameOf(this), BoxOf(this), NearestInt(x), NearestInt(y),
                                                 image_xscale, image_yscale, image_angle, rect);
    }
    if (integerBoxes) return true;
    return CoversPixelCentre(std::max(bbox_left, minX), std::min(bbox_right, maxX), std::max(bbox_top, minY),
                             std::min(bbox_bottom, maxY));
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise) {
    PrepareBox(this);
    const bool integerBoxes = Sprite_IntegerBoundingBoxes();
    const float e = Tolerance(integerBoxes, kShapeTolerance);
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (minX >= bbox_right + e || bbox_left > maxX || minY >= bbox_bottom + e || bbox_top > maxY) return false;
    if (instanceFlags & INSTANCE_FLAGS_GONE) return false;
    // An ellipse without width or height is its rectangle.
    if (Nearest(x1) == Nearest(x2) || Nearest(y1) == Nearest(y2)) return CollisionRectangle(x1, y1, x2, y2, precise);
    // The rounded edges feed the corner check and the precise tests. Ellipses whose rounded width
    // or height is zero have already gone to the rectangle test, so L < R and T < B hold from here
    // on.
    const float L = Nearest(minX), T = Nearest(minY), R = Nearest(maxX), B = Nearest(maxY);
    const float cx = (x1 + x2) / 2.0f;
    const float cy = (y1 + y2) / 2.0f;
    // Beside a corner of the box, some corner must lie inside the ellipse.
    if ((cx < bbox_left || cx > bbox_right) && (cy < bbox_top || cy > bbox_bottom)) {
        // Each radius is at least 0.5, because the rounded edges differ by at least one, so the
        // divisions below never meet a zero.
        const double ecx = (double(L) + R) / 2.0, ecy = (double(T) + B) / 2.0;
        const double erx = (double(R) - L) / 2.0, ery = (double(B) - T) / 2.0;
        const double xs[2] = {bbox_left, bbox_right}, ys[2] = {bbox_top, bbox_bottom};
        bool inside = false;
        // With the centre diagonally off the box, the ellipse reaches the box only if it contains
        // the nearest corner. For a box ending at (10, 10) and a radius of 4, a centre at (12, 12)
        // gives 0.25 + 0.25 and hits, while (13, 13) gives 0.5625 twice, 1.125 in all, and misses
        // although the upright boxes overlap.
        for (double px : xs)
            for (double py : ys) {
                const double dx = (px - ecx) / erx, dy = (py - ecy) / ery;
                if (dx * dx + dy * dy <= 1.0) inside = true;
            }
        if (!inside) return false;
    }
    CSprite* sprite = MaskSprite(this);
    if (!HasFrames(sprite)) return false;
    if (sprite->rotated_bounds) {
        float corners[8];
        GetRotatedCorners(corners);
        // The turned box is tested against the unrounded radii and centre; only the mask and
        // skeleton tests take the rounded edges.
        if (!OrientedBox_OverlapsEllipse(corners, cx, cy, std::fabs(x1 - x2) / 2.0f, std::fabs(y2 - y1) / 2.0f))
            return false;
    }
    if (precise && (instanceFlags & INSTANCE_FLAG_PRECISE_BBOX)) {
        if (CSkeletonInstance* state = SkeletonState(this)) {
            PosingScope posing(this);
            return state->CollisionEllipse(image_index, x, y, image_xscale, image_yscale, image_angle, L, T, R, B);
        }
    }
    if (precise && (instanceFlags & INSTANCE_FLAG_PRECISE_BBOX))
        return sprite->PreciseCollisionEllipse(FrameOf(this), BoxOf(this), NearestInt(x), NearestInt(y), image_xscale,
                                               image_yscale, image_angle, SpriteRect{L, T, R, B});
    return true;
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise) {
    PrepareBox(this);
    const bool integerBoxes = Sprite_IntegerBoundingBoxes();
    const float e = Tolerance(integerBoxes, kShapeTolerance);
    const float right = bbox_right + e;
    const float bottom = bbox_bottom + e;
    if (std::min(x1, x2) >= right || bbox_left > std::max(x1, x2) || std::min(y1, y2) >= bottom ||
        bbox_top > std::max(y1, y2))
        return false;
    if (instanceFlags & INSTANCE_FLAGS_GONE) return false;
    // Clipping assumes that the start is on the left. Both coordinates are swapped, so the line
    // itself does not change.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Clip to the box's columns; a vertical line is never divided by its width.
    if (bbox_left > x1) {
        // For a line from (0, 0) to (10, 20) and a left edge at 4, the start becomes (4, 8). The
        // division is sound because the earlier rejection ensures that x2 reaches the left edge,
        // which lies beyond x1.
        y1 += (bbox_left - x1) * (y2 - y1) / (x2 - x1);
        x1 = bbox_left;
    }
    float endY = y2;
    // Continuing that line with a right edge at 8, endY is 20 + (8 - 10) * 12 / 6 = 16. The
    // clipped start lies on the same line, so the slope still holds; x2 and y2 must stay unclipped
    // until this is done.
    if (right < x2) endY = y2 + (right - x2) * (y2 - y1) / (x2 - x1);
    const float endX = std::min(right, x2);
    // Inside the box's columns the line misses only if both ends are above the top or both are at
    // or below the bottom. One end on each side means that it crosses.
    if ((y1 < bbox_top && endY < bbox_top) || (y1 >= bottom && endY >= bottom)) return false;
    CSprite* sprite = MaskSprite(this);
    if (!HasFrames(sprite)) return false;
    if (sprite->rotated_bounds) {
        float corners[8];
        GetRotatedCorners(corners);
        if (!OrientedBox_OverlapsLine(corners, x1, y1, endX, endY)) return false;
    }
    if (precise && (instanceFlags & INSTANCE_FLAG_PRECISE_BBOX)) {
        if (CSkeletonInstance* state = SkeletonState(this)) {
            PosingScope posing(this);
            return state->CollisionLine(image_index, x, y, image_xscale, image_yscale, image_angle, x1, y1, endX, endY);
        }
    }
    if (precise && (instanceFlags & INSTANCE_FLAG_PRECISE_BBOX))
        return sprite->PreciseCollisionLine(FrameOf(this), BoxOf(this), NearestInt(x), NearestInt(y), image_xscale,
                                            image_yscale, image_angle, Nearest(x1), Nearest(y1), Nearest(endX),
                                            Nearest(endY));
    return true;
}

// ---- physics ----

bool Physics_FillFixture(const CObjectDef* object, const CInstance* instance, float scale, PhysicsFixture* out) {
    if (object == nullptr || instance == nullptr) return false;
    // The shape and material come from the object, and only the scales come from the instance, so
    // instances of one object can have bodies of different sizes.
    PhysicsShapeSource source;
    source.name = object->name;
    source.shape = object->physicsShape;
    source.points = object->physicsPoints;
    source.pointCount = object->physicsPointCount;
    source.xscale = instance->image_xscale;
    source.yscale = instance->image_yscale;
    source.sensor = object->physicsSensor;
    source.group = object->physicsGroup;
    source.density = object->physicsDensity;
    source.restitution = object->physicsRestitution;
    source.friction = object->physicsFriction;
    source.linearDamping = object->physicsLinearDamping;
    source.angularDamping = object->physicsAngularDamping;
    source.awake = object->physicsAwake;
    source.kinematic = object->physicsKinematic;
    // This is the overload taking a PhysicsShapeSource, chosen by the argument types, and not a
    // recursive call.
    return Physics_FillFixture(source, scale, out);
}

void CInstance::CreatePhysicsBody(CRoom* room) {
    if (object == nullptr || !object->usesPhysics || Sprite_Get(sprite_index) == nullptr) return;
    // An instance that already has a physics object is left alone, so a repeated call does not
    // bind a second body.
    if (room == nullptr || room->physicsWorld == nullptr || physicsObject != nullptr) return;
    PhysicsFixture desc;
    if (!Physics_FillFixture(object, this, room->physicsWorld->scale, &desc)) return;
    Physics_BindDescription(room->physicsWorld, this, desc);
}

void Physics_CreateInstanceBody(CInstance* instance) {
    // Instances a room places get their bodies from the room once placed.
    if (instance == nullptr || Room_BeingFilled() != nullptr) return;
    // A null current room is acceptable here, because CreatePhysicsBody checks for it.
    instance->CreatePhysicsBody(Room_GetCurrent());
}

void Physics_DestroyInstanceBody(CInstance* instance) {
    CPhysicsObject* record = instance != nullptr ? static_cast<CPhysicsObject*>(instance->physicsObject) : nullptr;
    // An instance without a body is not an error, so callers may ask for removal without checking
    // first.
    if (record == nullptr) return;
    // The record's own world tears it down and clears the link.
    record->world->RemoveRecord(instance);
}
