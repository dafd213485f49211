// IK, transform and path constraints: each moves its bones' world
// transforms towards what its target asks, by its mixes, then brings the
// bones' applied local values up to date so later constraints (and the bones
// below, updated after) see the constrained pose.
#include <algorithm>
#include <cmath>

#include "skeleton/SkeletonKit.h"

namespace sk_constraints {

// Aims one or two bones at a target, blends bones with a target's transform, or lays a row of
// bones along a bezier path. IK and the local transform modes work out new local values and
// rebuild the world transform through spBone_updateWorldTransformWith; the world transform modes
// and the path write the world axes and position directly, then call
// spBone_updateAppliedTransform. The world transforms of target and parents must be current before
// an update runs. Local angles are in degrees and the trigonometry in radians, so values cross
// over through kDeg and kRad.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kPi2 = kPi * 2;
constexpr float kDeg = kPi / 180.0f;
constexpr float kRad = 180.0f / kPi;
// Below this a determinant, a bone length, a spacing or a place on a curve is treated as zero.
constexpr float kEpsilon = 0.00001f;

// The world frame a bone's local values live in: its parent's, or for a
// root bone the skeleton's scale (y flipped when y points down) at its position.
struct Frame {
    // (a, c) is the x axis and (b, d) the y axis, so a local point (lx, ly) lies at x + a * lx + b
    // * ly, y + c * lx + d * ly.
    float a, b, c, d, x, y;
};
Frame ParentFrame(const spBone* bone) {
    if (bone->parent != nullptr) {
        const spBone* p = bone->parent;
        return {p->a, p->b, p->c, p->d, p->worldX, p->worldY};
    }
    const spSkeleton* s = bone->skeleton;
    return {s->scaleX, 0, 0, spBone_isYDown() ? -s->scaleY : s->scaleY, s->x, s->y};
}

// Adds or takes off a single turn, so r must lie within three half turns of zero to end in range:
// 3.5 becomes about -2.78.
float WrapPi(float r) {
    if (r > kPi) return r - kPi2;
    if (r < -kPi) return r + kPi2;
    return r;
}

// Single turn as in WrapPi, here in degrees: 270 becomes -90. Use WrapDegrees when the input may
// be several turns.
float Wrap180(float d) {
    if (d > 180) return d - 360;
    if (d < -180) return d + 360;
    return d;
}

// Degrees wrapped to (-180, 180].
float WrapDegrees(float d) {
    // fmod leaves less than one full turn with the sign of d, so one correction is enough: 540
    // gives 180, -190 gives 170 and -180 gives 180.
    d = std::fmod(d, 360.0f);
    if (d > 180) d -= 360;
    if (d <= -180) d += 360;
    return d;
}

}  // namespace sk_constraints

using namespace sk_constraints;

// ---- IK ----

void spIkConstraint_apply1(spBone* bone, float targetX, float targetY, int compress, int stretch, int uniform,
                           float alpha) {
    // Turns one bone so that its x axis points at the target, working in the parent's frame, and
    // optionally scales it to reach. The copies of the parent's axes may be altered below without
    // touching the parent.
    const Frame p = ParentFrame(bone);
    float pa = p.a, pb = p.b, pc = p.c, pd = p.d;
    // Starting from minus the present angle, the sum becomes the turn still to make: at rotation
    // 30 without shear, a target at 90 leaves 60, and an alpha of 0.5 ends at 60.
    float rotationIK = -bone->ashearX - bone->arotation, tx = 0, ty = 0;
    const spSkeleton* skeleton = bone->skeleton;
    const float ssy = spBone_isYDown() ? -skeleton->scaleY : skeleton->scaleY;
    switch (bone->data->transformMode) {
    case SP_TRANSFORMMODE_ONLYTRANSLATION:
        // In this mode the target is measured along the world axes, without undoing the parent's
        // transform.
        tx = targetX - bone->worldX;
        ty = targetY - bone->worldY;
        break;
    case SP_TRANSFORMMODE_NOROTATIONORREFLECTION: {
        // Replaces the parent's y axis with one square to its x axis, its length chosen so that
        // the area of the frame is kept but its reflection is not. The lower bound keeps a parent
        // whose x axis has collapsed from dividing by zero.
        const float s = std::fabs(pa * pd - pb * pc) / std::max(pa * pa + pc * pc, kEpsilon);
        const float sa = pa / skeleton->scaleX, sc = pc / ssy;
        pb = -sc * s * skeleton->scaleX;
        pd = sa * s * ssy;
        // The angle taken below is relative to the parent's x axis, so that axis's own angle,
        // freed of the skeleton's scale, is added back.
        rotationIK += std::atan2(sc, sa) * kRad;
    }
        // The general case goes on with the pb and pd just replaced.
        [[fallthrough]];
    default: {
        const float x = targetX - p.x, y = targetY - p.y;
        const float d = pa * pd - pb * pc;
        // A parent flattened to a line has no inverse; with both offsets zero, atan2 gives 0 and
        // adds no angle.
        if (std::fabs(d) <= kEpsilon) {
            tx = ty = 0;
        } else {
            // Inverse of the parent's axes applied to the target, then measured from the bone's
            // own origin.
            tx = (x * pd - y * pb) / d - bone->ax;
            ty = (y * pa - x * pc) / d - bone->ay;
        }
    }
    }
    rotationIK += std::atan2(ty, tx) * kRad;
    // With a negative x scale the bone points backwards along its axis, so it needs half a turn
    // more.
    if (bone->ascaleX < 0) rotationIK += 180;
    // Brought to the short way round before alpha is applied, or a partial mix would swing through
    // the long way.
    rotationIK = Wrap180(rotationIK);
    float sx = bone->ascaleX, sy = bone->ascaleY;
    if (compress || stretch) {
        switch (bone->data->transformMode) {
        // These modes compare lengths in world units. The angle is already taken from the old tx
        // and ty, so this affects just the reach test.
        case SP_TRANSFORMMODE_NOSCALE:
        case SP_TRANSFORMMODE_NOSCALEORREFLECTION:
            tx = targetX - bone->worldX;
            ty = targetY - bone->worldY;
            break;
        default: break;
        }
        const float b = bone->data->length * sx, dd = std::sqrt(tx * tx + ty * ty);
        // compress acts on a target nearer than the bone's length, stretch on one further away;
        // the last test keeps a tiny or negative length out of the division.
        if (((compress && dd < b) || (stretch && dd > b)) && b > 0.0001f) {
            // A bone of 100 with its target at 150 and an alpha of 0.5 is scaled by 1.25.
            const float s = (dd / b - 1) * alpha + 1;
            sx *= s;
            if (uniform) sy *= s;
        }
    }
    spBone_updateWorldTransformWith(bone, bone->ax, bone->ay, bone->arotation + rotationIK * alpha, sx, sy,
                                    bone->ashearX, bone->ashearY);
}

// Solves for two angles in the frame above the parent: a1 turns the parent and a2 bends the child
// against it, both in radians until the end. Equal parent scales allow the law of cosines; unequal
// ones need an ellipse. The child must hang directly from the parent, as its origin is computed
// from the parent's axes.
void spIkConstraint_apply2(spBone* parent, spBone* child, float targetX, float targetY, int bendDir, int stretch,
                           int uniform, float softness, float alpha) {
    const float px = parent->ax, py = parent->ay;
    float psx = parent->ascaleX, psy = parent->ascaleY, sx = psx, sy = psy, csx = child->ascaleX;
    int o1, o2, s2;
    // The solution works with positive scales. Signs are set aside as half turns in o1 and o2, and
    // s2 becomes -1 when exactly one of the parent's scales is negative, which mirrors the child's
    // angles.
    if (psx < 0) {
        psx = -psx;
        o1 = 180;
        s2 = -1;
    } else {
        o1 = 0;
        s2 = 1;
    }
    if (psy < 0) {
        psy = -psy;
        s2 = -s2;
    }
    if (csx < 0) {
        csx = -csx;
        o2 = 180;
    } else {
        o2 = 0;
    }
    const float cx = child->ax;
    float cy, cwx, cwy;
    const bool u = std::fabs(psx - psy) <= 0.0001f;
    // With unequal scales or stretching, the child's y offset is dropped, and the zero cy is also
    // what the child is rebuilt with, so it moves onto the parent's x axis.
    if (!u || stretch) {
        cy = 0;
        cwx = parent->a * cx + parent->worldX;
        cwy = parent->c * cx + parent->worldY;
    } else {
        cy = child->ay;
        cwx = parent->a * cx + parent->b * cy + parent->worldX;
        cwy = parent->c * cx + parent->d * cy + parent->worldY;
    }
    const Frame pp = ParentFrame(parent);
    float a = pp.a, b = pp.b, c = pp.c, d = pp.d;
    const float det = a * d - b * c;
    // Without an inverse for the outer frame nothing can be solved, and both bones are left as
    // they were.
    if (std::fabs(det) <= kEpsilon) return;
    const float id = 1 / det;
    float x = cwx - pp.x, y = cwy - pp.y;
    // The child's origin seen from the parent's, in the outer frame; its distance l1 is the first
    // arm and already contains the parent's scale.
    const float dx = (x * d - y * b) * id - px, dy = (y * a - x * c) * id - py;
    const float l1 = std::sqrt(dx * dx + dy * dy);
    // Holds the child's own scale but not the parent's, which is applied later, once for equal
    // scales and per axis for unequal ones.
    float l2 = child->data->length * csx, a1, a2;
    // The child sits on the parent's origin, so there is no first arm to bend: the parent aims
    // alone and the child gets rotation 0.
    if (l1 < 0.0001f) {
        spIkConstraint_apply1(parent, targetX, targetY, 0, stretch, 0, alpha);
        spBone_updateWorldTransformWith(child, cx, cy, 0, child->ascaleX, child->ascaleY, child->ashearX,
                                        child->ashearY);
        return;
    }
    x = targetX - pp.x;
    y = targetY - pp.y;
    float tx = (x * d - y * b) * id - px, ty = (y * a - x * c) * id - py;
    float dd = tx * tx + ty * ty;
    if (softness != 0) {
        // Near full reach the target is pulled in along a curve, so the arm
        // slows into its straight pose instead of snapping.
        softness *= psx * (csx + 1) * 0.5f;
        // sd is how far the target has entered the soft zone, which starts softness short of full
        // reach.
        const float td = std::sqrt(dd), sd = td - l1 - l2 * psx + softness;
        if (sd > 0) {
            // With a reach of 100 and softness 10, a target at 90 is left alone, one at 100 is
            // pulled in to 97.5, and from 110 onwards the distance is held at 100.
            float p = std::min(1.0f, sd / (softness * 2)) - 1;
            p = (sd - softness * (1 - p * p)) / td;
            tx -= p * tx;
            ty -= p * ty;
            dd = tx * tx + ty * ty;
        }
    }
    if (u) {
        l2 *= psx;
        // Law of cosines for the bend at the child: two arms of 50 and a squared distance of 5000
        // give 0, a right angle.
        float cosine = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
        // A target too near folds the arm and one too far straightens it; without the limits acos
        // would return NaN.
        if (cosine < -1) {
            cosine = -1;
        } else if (cosine > 1) {
            cosine = 1;
            if (stretch) {
                // Stretching lengthens the parent: a reach of 100 and a target at 120 give 1.2 at
                // full alpha.
                const float s = (std::sqrt(dd) / (l1 + l2) - 1) * alpha + 1;
                sx *= s;
                if (uniform) sy *= s;
            }
        }
        a2 = std::acos(cosine) * float(bendDir);
        // a and b are reused for the tip's position with the parent unturned. a1 is then the angle
        // from that point to the target, from their cross and dot products.
        a = l1 + l2 * cosine;
        b = l2 * std::sin(a2);
        a1 = std::atan2(ty * a - tx * b, tx * a + ty * b);
    } else {
        // Unequal parent scales: the child's tip runs on an ellipse.
        a = psx * l2;
        // The half axes of the ellipse the child's tip runs on, centred l1 along the parent's x
        // axis.
        b = psy * l2;
        const float aa = a * a, bb = b * b, ll = l1 * l1, ta = std::atan2(ty, tx);
        // Putting r * r + y * y = dd into the ellipse's equation leaves the quadratic c2 * r * r +
        // c1 * r + c0 = 0 for the tip's x.
        float c0 = bb * ll + aa * dd - aa * bb;
        const float c1 = -2 * bb * l1, c2 = bb - aa;
        d = c1 * c1 - 4 * c2 * c0;
        bool solved = false;
        if (d >= 0) {
            float q = std::sqrt(d);
            // Giving q the sign of c1 makes the sum below add rather than cancel, so q / c2 and c0
            // / q yield both roots without losing digits.
            if (c1 < 0) q = -q;
            q = -(c1 + q) * 0.5f;
            const float r0 = q / c2, r1 = c0 / q;
            const float r = std::fabs(r0) < std::fabs(r1) ? r0 : r1;
            // A root longer than the target's distance has no real y, so it falls through to the
            // out of reach case.
            if (r * r <= dd) {
                y = std::sqrt(dd - r * r) * float(bendDir);
                a1 = ta - std::atan2(y, r);
                // Dividing by the parent's scales turns the angle seen on the ellipse into the one
                // the child has in the parent's own axes.
                a2 = std::atan2(y / psy, (r - l1) / psx);
                solved = true;
            }
        }
        if (!solved) {
            // The target is out of reach, so the nearest and furthest points of the ellipse are
            // sought, starting with its two ends on the x axis at angles pi and 0.
            float minAngle = kPi, minX = l1 - a, minDist = minX * minX, minY = 0;
            float maxAngle = 0, maxX = l1 + a, maxDist = maxX * maxX, maxY = 0;
            // Cosine of the other angle at which the distance from the parent's origin has an
            // extreme; outside -1 to 1 there is none, and the two ends stand.
            c0 = -a * l1 / (aa - bb);
            if (c0 >= -1 && c0 <= 1) {
                c0 = std::acos(c0);
                x = a * std::cos(c0) + l1;
                y = b * std::sin(c0);
                d = x * x + y * y;
                if (d < minDist) {
                    minAngle = c0;
                    minDist = d;
                    minX = x;
                    minY = y;
                }
                if (d > maxDist) {
                    maxAngle = c0;
                    maxDist = d;
                    maxX = x;
                    maxY = y;
                }
            }
            // Squared distances are compared with their midpoint to pick the fold for a near
            // target or the reach for a far one.
            if (dd <= (minDist + maxDist) * 0.5f) {
                a1 = ta - std::atan2(minY * float(bendDir), minX);
                a2 = minAngle * float(bendDir);
            } else {
                a1 = ta - std::atan2(maxY * float(bendDir), maxX);
                a2 = maxAngle * float(bendDir);
            }
        }
    }
    // The solution measured the line from the parent's origin to the child's, which leaves the
    // parent's x axis by this angle when cy is not zero.
    const float os = std::atan2(cy, cx) * float(s2);
    float rotation = parent->arotation;
    a1 = Wrap180((a1 - os) * kRad + float(o1) - rotation);
    // The parent is rebuilt first, as its new world transform is the frame the child lives in; its
    // shear is written as zero.
    spBone_updateWorldTransformWith(parent, px, py, rotation + a1 * alpha, sx, sy, 0, 0);
    rotation = child->arotation;
    // Takes the child's shear out, undoes the mirroring and adds the half turn set aside above,
    // leaving the turn from its present rotation.
    a2 = Wrap180(((a2 + os) * kRad - child->ashearX) * float(s2) + float(o2) - rotation);
    spBone_updateWorldTransformWith(child, cx, cy, rotation + a2 * alpha, child->ascaleX, child->ascaleY,
                                    child->ashearX, child->ashearY);
}

// Handles one or two bones; with another count nothing is moved. compress is passed on just for
// one bone, bend direction and softness just for two.
void spIkConstraint_update(spIkConstraint* self) {
    if (self->mix == 0 || self->target == nullptr) return;
    const spBone* target = self->target;
    if (self->bones.size() == 1)
        spIkConstraint_apply1(self->bones[0], target->worldX, target->worldY, self->compress, self->stretch,
                              self->data->uniform, self->mix);
    else if (self->bones.size() == 2)
        spIkConstraint_apply2(self->bones[0], self->bones[1], target->worldX, target->worldY, self->bendDirection,
                              self->stretch, self->data->uniform, self->softness, self->mix);
}

// ---- transform ----

namespace sk_constraints {

// What a world-space transform constraint moves its bones by: its mixes,
// the target's world axes, and the rotation and shear offsets in radians
// (negated when the target's axes are reflected).
struct WorldMix {
    float mixRotate, mixX, mixY, mixScaleX, mixScaleY, mixShearY;
    bool translate;  // either translate mix is on
    float ta, tb, tc, td;
    float offsetRotation, offsetShearY;
};
WorldMix ReadWorldMix(const spTransformConstraint* self) {
    const spBone* target = self->target;
    const float ta = target->a, tb = target->b, tc = target->c, td = target->d;
    // In a reflected target angles run the other way, so the offsets are negated to keep turning
    // in the target's own sense.
    const float degRadReflect = ta * td - tb * tc > 0 ? kDeg : -kDeg;
    return {self->mixRotate,
            self->mixX,
            self->mixY,
            self->mixScaleX,
            self->mixScaleY,
            self->mixShearY,
            self->mixX != 0 || self->mixY != 0,
            ta,
            tb,
            tc,
            td,
            self->data->offsetRotation * degRadReflect,
            self->data->offsetShearY * degRadReflect};
}

// Turns the bone's world axes by r radians.
void RotateWorld(spBone* bone, float r) {
    // The old axes are copied first because each new value needs two of them. Axis lengths and the
    // angle between the axes are unchanged.
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    const float cosine = std::cos(r), sine = std::sin(r);
    bone->a = cosine * a - sine * c;
    bone->b = cosine * b - sine * d;
    bone->c = sine * a + cosine * c;
    bone->d = sine * b + cosine * d;
}

// Points the bone's world y axis at r radians, its length kept.
void PointYAxis(spBone* bone, float r) {
    const float b = bone->b, d = bone->d;
    // The x axis is not touched, so this changes the bone's shear.
    const float s = std::sqrt(b * b + d * d);
    bone->b = std::cos(r) * s;
    bone->d = std::sin(r) * s;
}

// Moves each property by its mix of the difference to the target's, so a mix of 1 reaches the
// target plus offset. Rotation goes first and shear last, since the later steps measure the axes
// the earlier ones have left.
void AbsoluteWorld(spTransformConstraint* self) {
    const spTransformConstraintData* data = self->data;
    const spBone* target = self->target;
    const auto [mixRotate, mixX, mixY, mixScaleX, mixScaleY, mixShearY, translate, ta, tb, tc, td, offsetRotation,
                offsetShearY] = ReadWorldMix(self);
    for (spBone* bone : self->bones) {
        // The difference is wrapped so the turn takes the short way: a bone at 30 degrees and a
        // target at 90 end at 60 with a mix of 0.5.
        if (mixRotate != 0)
            RotateWorld(bone, WrapPi(std::atan2(tc, ta) - std::atan2(bone->c, bone->a) + offsetRotation) * mixRotate);
        if (translate) {
            float x, y;
            // The offsets are in the target's local axes, so they turn and scale with it.
            spBone_localToWorld(target, data->offsetX, data->offsetY, &x, &y);
            bone->worldX += (x - bone->worldX) * mixX;
            bone->worldY += (y - bone->worldY) * mixY;
        }
        if (mixScaleX != 0) {
            float s = std::sqrt(bone->a * bone->a + bone->c * bone->c);
            // s changes from the axis's length to a factor on it: length 2, target 4, no offset
            // and a mix of 0.5 give 1.5, so length 3. A zero axis has no direction to grow in and
            // is left alone.
            if (s != 0) s = (s + (std::sqrt(ta * ta + tc * tc) - s + data->offsetScaleX) * mixScaleX) / s;
            bone->a *= s;
            bone->c *= s;
        }
        if (mixScaleY != 0) {
            float s = std::sqrt(bone->b * bone->b + bone->d * bone->d);
            if (s != 0) s = (s + (std::sqrt(tb * tb + td * td) - s + data->offsetScaleY) * mixScaleY) / s;
            bone->b *= s;
            bone->d *= s;
        }
        if (mixShearY > 0) {
            const float by = std::atan2(bone->d, bone->b);
            // Compares the angle between the target's axes with that between the bone's: 90
            // degrees against 60 turns the y axis by 30 at full mix.
            const float r = WrapPi(std::atan2(td, tb) - std::atan2(tc, ta) - (by - std::atan2(bone->c, bone->a)));
            PointYAxis(bone, by + (r + offsetShearY) * mixShearY);
        }
        // Comes last for the bone, so the local values are derived from the finished world
        // transform.
        spBone_updateAppliedTransform(bone);
    }
}

// Adds the target's own transform on top of the bone's instead of closing a gap, so a target at
// the origin, unturned and of scale 1, moves nothing when the offsets are zero.
void RelativeWorld(spTransformConstraint* self) {
    const spTransformConstraintData* data = self->data;
    const spBone* target = self->target;
    const auto [mixRotate, mixX, mixY, mixScaleX, mixScaleY, mixShearY, translate, ta, tb, tc, td, offsetRotation,
                offsetShearY] = ReadWorldMix(self);
    for (spBone* bone : self->bones) {
        if (mixRotate != 0) RotateWorld(bone, WrapPi(std::atan2(tc, ta) + offsetRotation) * mixRotate);
        if (translate) {
            float x, y;
            spBone_localToWorld(target, data->offsetX, data->offsetY, &x, &y);
            bone->worldX += x * mixX;
            bone->worldY += y * mixY;
        }
        if (mixScaleX != 0) {
            // Works as a multiplier around 1: a target axis of length 1.5 with a mix of 0.5 scales
            // the bone by 1.25.
            const float s = (std::sqrt(ta * ta + tc * tc) - 1 + data->offsetScaleX) * mixScaleX + 1;
            bone->a *= s;
            bone->c *= s;
        }
        if (mixScaleY != 0) {
            const float s = (std::sqrt(tb * tb + td * td) - 1 + data->offsetScaleY) * mixScaleY + 1;
            bone->b *= s;
            bone->d *= s;
        }
        if (mixShearY > 0) {
            // Axes at a right angle mean no shear, which is why a quarter turn is taken off below.
            const float r = WrapPi(std::atan2(td, tb) - std::atan2(tc, ta));
            PointYAxis(bone, std::atan2(bone->d, bone->b) + (r - kPi / 2 + offsetShearY) * mixShearY);
        }
        spBone_updateAppliedTransform(bone);
    }
}

// Blends applied local values directly, each measured in its own bone's parent frame, so target
// and bone may stand apart in the world and still match.
void AbsoluteLocal(spTransformConstraint* self) {
    const spTransformConstraintData* data = self->data;
    const spBone* target = self->target;
    for (spBone* bone : self->bones) {
        float rotation = bone->arotation;
        // Wrapping takes the short way: from -170 to a target of 170 the difference 340 becomes
        // -20, and a mix of 0.5 gives -180.
        if (self->mixRotate != 0)
            rotation += WrapDegrees(target->arotation - rotation + data->offsetRotation) * self->mixRotate;
        const float x = bone->ax + (target->ax - bone->ax + data->offsetX) * self->mixX;
        const float y = bone->ay + (target->ay - bone->ay + data->offsetY) * self->mixY;
        // Scales move towards the target's (plus the offset) by their mixes.
        const float scaleX = bone->ascaleX + (target->ascaleX - bone->ascaleX + data->offsetScaleX) * self->mixScaleX;
        const float scaleY = bone->ascaleY + (target->ascaleY - bone->ascaleY + data->offsetScaleY) * self->mixScaleY;
        float shearY = bone->ashearY;
        if (self->mixShearY != 0)
            shearY += WrapDegrees(target->ashearY - shearY + data->offsetShearY) * self->mixShearY;
        // Shear along x has no mix and is passed through unchanged.
        spBone_updateWorldTransformWith(bone, x, y, rotation, scaleX, scaleY, bone->ashearX, shearY);
    }
}

// Adds the target's local values, times the mixes, to the bone's own. Angles are not wrapped, so a
// target turned by 720 adds a full 360 at a mix of 0.5.
void RelativeLocal(spTransformConstraint* self) {
    const spTransformConstraintData* data = self->data;
    const spBone* target = self->target;
    for (spBone* bone : self->bones) {
        const float rotation = bone->arotation + (target->arotation + data->offsetRotation) * self->mixRotate;
        const float x = bone->ax + (target->ax + data->offsetX) * self->mixX;
        const float y = bone->ay + (target->ay + data->offsetY) * self->mixY;
        // A target scale of 2 with a mix of 0.5 and no offset multiplies the bone's scale by 1.5;
        // scale 1 leaves it as it is.
        const float scaleX = bone->ascaleX * (((target->ascaleX - 1 + data->offsetScaleX) * self->mixScaleX) + 1);
        const float scaleY = bone->ascaleY * (((target->ascaleY - 1 + data->offsetScaleY) * self->mixScaleY) + 1);
        const float shearY = bone->ashearY + (target->ashearY + data->offsetShearY) * self->mixShearY;
        spBone_updateWorldTransformWith(bone, x, y, rotation, scaleX, scaleY, bone->ashearX, shearY);
    }
}

}  // namespace sk_constraints

void spTransformConstraint_update(spTransformConstraint* self) {
    if (self->target == nullptr) return;
    // With all mixes at zero the bones are not rebuilt at all.
    if (self->mixRotate == 0 && self->mixX == 0 && self->mixY == 0 && self->mixScaleX == 0 && self->mixScaleY == 0 &&
        self->mixShearY == 0)
        return;
    if (self->data->local) {
        if (self->data->relative) RelativeLocal(self);
        else AbsoluteLocal(self);
    } else {
        if (self->data->relative) RelativeWorld(self);
        else AbsoluteWorld(self);
    }
}

// ---- path ----

namespace sk_constraints {

// The point p along the direction (dx, dy) from (x1, y1), and that direction.
void AddLinePosition(float p, float x1, float y1, float dx, float dy, float* out, int o) {
    // A point takes three floats at o: x, y and the direction in radians. A negative p goes
    // backwards along the direction.
    const float r = std::atan2(dy, dx);
    out[o] = x1 + p * std::cos(r);
    out[o + 1] = y1 + p * std::sin(r);
    out[o + 2] = r;
}

// temp holds the path's first point and then its handle; p is negative here, so the point lands on
// the line drawn backwards out of the path.
void AddBeforePosition(float p, const float* temp, int i, float* out, int o) {
    const float x1 = temp[i], y1 = temp[i + 1];
    AddLinePosition(p, x1, y1, temp[i + 2] - x1, temp[i + 3] - y1, out, o);
}

// temp holds the last handle and then the last point, so the line runs on from the handle through
// the end.
void AddAfterPosition(float p, const float* temp, int i, float* out, int o) {
    const float x1 = temp[i + 2], y1 = temp[i + 3];
    AddLinePosition(p, x1, y1, x1 - temp[i], y1 - temp[i + 1], out, o);
}

// The point at p (0..1) of the cubic bezier, and with tangents its direction.
void AddCurvePosition(float p, float x1, float y1, float cx1, float cy1, float cx2, float cy2, float x2, float y2,
                      float* out, int o, bool tangents) {
    // At the start the point and its direction follow from the first handle; a NaN place is caught
    // here too instead of spreading into the bones.
    if (p < kEpsilon || std::isnan(p)) {
        out[o] = x1;
        out[o + 1] = y1;
        out[o + 2] = std::atan2(cy1 - y1, cx1 - x1);
        return;
    }
    const float tt = p * p, ttt = tt * p, u = 1 - p, uu = u * u, uuu = uu * u;
    // Weights of the four control points, u and p being the two shares: at p = 0.5 they are 0.125,
    // 0.375, 0.375 and 0.125.
    const float ut = u * p, ut3 = ut * 3, uut3 = u * ut3, utt3 = ut3 * p;
    const float x = x1 * uuu + cx1 * uut3 + cx2 * utt3 + x2 * ttt, y = y1 * uuu + cy1 * uut3 + cy2 * utt3 + y2 * ttt;
    out[o] = x;
    out[o + 1] = y;
    // The direction runs to the curve's point from the one the first three control points give at
    // p. Near the start these two almost coincide, so the first handle is used there.
    if (tangents) {
        if (p < 0.001f)
            out[o + 2] = std::atan2(cy1 - y1, cx1 - x1);
        else
            out[o + 2] = std::atan2(y - (y1 * uu + cy1 * ut * 2 + cy2 * tt), x - (x1 * uu + cx1 * ut * 2 + cx2 * tt));
    }
}

// Turns the entries of spaces into distances. The division by spacesCount cancels the factor
// spPathConstraint_update put in for proportional spacing.
float SpacingMultiplier(const spPathConstraintData* data, float pathLength, int spacesCount) {
    switch (data->spacingMode) {
    case SP_SPACING_MODE_PERCENT: return pathLength;
    case SP_SPACING_MODE_PROPORTIONAL: return pathLength / float(spacesCount);
    default: return 1;
    }
}

// A position along a closed path of the length, brought into 0..length.
float AroundClosed(float p, float pathLength) {
    // fmod keeps the sign, so -10 on a path of 100 comes out as -10 and is raised to 90. A path
    // without length gives 0 rather than NaN.
    p = pathLength > 0 ? std::fmod(p, pathLength) : 0;
    if (p < 0) p += pathLength;
    return p;
}

// Where p lies within span i of a running sum of lengths (span 0 starts at
// 0), as a fraction of the span; 0 for an empty span.
float SpanFraction(float p, const float* lengths, int i) {
    // With running sums 10 and 30, p = 15 in span 1 gives 5 / 20 = 0.25.
    const float length = lengths[i];
    if (i == 0) return length > 0 ? p / length : 0;
    const float prev = lengths[i - 1];
    return length > prev ? (p - prev) / (length - prev) : 0;
}

// Where the next point of a path goes: position moves on by space and p is
// where it lies. A closed path wraps p round (and the search for its curve
// starts over); on an open path a p before the start or past the end is
// answered as such, p then being how far beyond (negative before the start,
// positive past the end).
enum class PathPlace { Before, On, After };
// position carries the unwrapped sum from one point to the next, while wrapping or cutting is done
// on p alone.
PathPlace PlaceOnPath(float space, bool closed, float pathLength, float* position, float* p, int* curve) {
    *position += space;
    *p = *position;
    if (closed) {
        *p = AroundClosed(*p, pathLength);
        *curve = 0;
        return PathPlace::On;
    }
    if (*p < 0) return PathPlace::Before;
    if (*p > pathLength) {
        *p -= pathLength;
        return PathPlace::After;
    }
    return PathPlace::On;
}

// The span of a running sum of lengths that holds p, searched from span up
// to last, with p made the fraction within it; past last (only by rounding)
// the end of the last span.
int SpanHolding(float* p, const float* lengths, int span, int last) {
    // Searches forwards only, so span must not lie beyond the one holding p. A p exactly at a
    // span's end stays in that span with fraction 1.
    for (;; ++span) {
        if (span > last) {
            *p = 1;
            return last;
        }
        if (*p > lengths[span]) continue;
        *p = SpanFraction(*p, lengths, span);
        return span;
    }
}

// Forward differencing along a cubic bezier in n even steps of t (h = 1/n):
// step1 = 3h, step2 = 3h^2, step3 = 6h^3. Length() is the length of the
// current step's chord, Next() moves on to the next step.
struct BezierSteps {
    // The first, second and third differences. The first is the chord of the current step, and the
    // third stays constant because the curve is cubic.
    float dfx, dfy, ddfx, ddfy, dddfx, dddfy;
    BezierSteps(float x1, float y1, float cx1, float cy1, float cx2, float cy2, float x2, float y2, float step1,
                float step2, float step3) {
        const float tmpx = (x1 - cx1 * 2 + cx2) * step2, tmpy = (y1 - cy1 * 2 + cy2) * step2;
        dddfx = ((cx1 - cx2) * 3 - x1 + x2) * step3;
        dddfy = ((cy1 - cy2) * 3 - y1 + y2) * step3;
        ddfx = tmpx * 2 + dddfx;
        ddfy = tmpy * 2 + dddfy;
        // The factor of a sixth turns step3, which holds 6h^3, back into the h^3 that the first
        // chord needs.
        dfx = (cx1 - x1) * step1 + tmpx + dddfx * 0.16666667f;
        dfy = (cy1 - y1) * step1 + tmpy + dddfy * 0.16666667f;
    }
    float Length() const { return std::sqrt(dfx * dfx + dfy * dfy); }
    void Next() {
        // The first difference is advanced before the second, as it needs the second's value from
        // before this step.
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
    }
};

// Marks for prevCurve, negative so that they cannot equal a curve's index.
constexpr int kNone = -1, kBefore = -2, kAfter = -3;

}  // namespace sk_constraints

// Returns spacesCount points of three floats inside self->positions, so the pointer holds until
// that buffer is next assigned. self->spaces must already have spacesCount entries.
float* spPathConstraint_computeWorldPositions(spPathConstraint* self, spPathAttachment* path, int spacesCount,
                                              int tangents) {
    spSlot* target = self->target;
    float position = self->position;
    const float* spaces = self->spaces.data();
    // The two extra floats let spPathConstraint_update read a next x and y after the last point
    // when there is just one point for each bone.
    self->positions.assign(size_t(spacesCount) * 3 + 2, 0.0f);
    float* out = self->positions.data();
    // Three points, or six floats, belong to each point on the path: handle, point, handle.
    const bool closed = path->closed;
    int verticesLength = path->worldVerticesLength, curveCount = verticesLength / 6, prevCurve = kNone;

    if (!path->constantSpeed) {
        // Curve lengths stored with the path: positions go by curve, not by distance.
        const std::vector<float>& lengths = path->lengths;
        // From here on this is the index of the last curve, not a count: 18 floats hold three
        // curves when closed and two when open, giving 2 and 1.
        curveCount -= closed ? 1 : 2;
        // Without a matching stored length the cleared positions are returned.
        if (curveCount < 0 || size_t(curveCount) >= lengths.size()) return out;
        const float pathLength = lengths[size_t(curveCount)];
        if (self->data->positionMode == SP_POSITION_MODE_PERCENT) position *= pathLength;
        const float multiplier = SpacingMultiplier(self->data, pathLength, spacesCount);
        self->world.assign(8, 0.0f);
        float* world = self->world.data();
        for (int i = 0, o = 0, curve = 0; i < spacesCount; ++i, o += 3) {
            const float space = spaces[i] * multiplier;
            float p;
            const PathPlace place = PlaceOnPath(space, closed, pathLength, &position, &p, &curve);
            if (place == PathPlace::Before) {
                if (prevCurve != kBefore) {
                    prevCurve = kBefore;
                    // Starts at 2 to pass over the first handle, which lies outside an open path;
                    // prevCurve saves computing the same points again.
                    spVertexAttachment_computeWorldVertices(path, target, 2, 4, world, 0, 2);
                }
                AddBeforePosition(p, world, 0, out, o);
                continue;
            }
            if (place == PathPlace::After) {
                if (prevCurve != kAfter) {
                    prevCurve = kAfter;
                    spVertexAttachment_computeWorldVertices(path, target, verticesLength - 6, 4, world, 0, 2);
                }
                AddAfterPosition(p, world, 0, out, o);
                continue;
            }
            // The curve holding the position, and the position within it.
            curve = SpanHolding(&p, lengths.data(), curve, curveCount);
            if (curve != prevCurve) {
                prevCurve = curve;
                // The closing curve runs from the last point and its handle to the first handle
                // and point, so it is gathered from both ends of the vertices.
                if (closed && curve == curveCount) {
                    spVertexAttachment_computeWorldVertices(path, target, verticesLength - 4, 4, world, 0, 2);
                    spVertexAttachment_computeWorldVertices(path, target, 0, 4, world, 4, 2);
                } else {
                    spVertexAttachment_computeWorldVertices(path, target, curve * 6 + 2, 8, world, 0, 2);
                }
            }
            // A direction is also needed where a point coincides with the one before it, as no
            // angle can be taken between the two.
            AddCurvePosition(p, world[0], world[1], world[2], world[3], world[4], world[5], world[6], world[7], out, o,
                             tangents || (i > 0 && space < kEpsilon));
        }
        return out;
    }

    // Constant speed: the world points of the whole path, and each curve's length.
    if (closed) {
        // The first point is repeated at the end and the first handle moved before it, so the
        // closing curve lies in sequence like the others: 18 floats become 20, ten points for
        // three curves.
        verticesLength += 2;
        self->world.assign(size_t(verticesLength), 0.0f);
        spVertexAttachment_computeWorldVertices(path, target, 2, verticesLength - 4, self->world.data(), 0, 2);
        spVertexAttachment_computeWorldVertices(path, target, 0, 2, self->world.data(), verticesLength - 4, 2);
        self->world[size_t(verticesLength) - 2] = self->world[0];
        self->world[size_t(verticesLength) - 1] = self->world[1];
    } else {
        --curveCount;
        // Leaves out the first and last handles, which no curve uses; 12 floats leave 8, one
        // curve.
        verticesLength -= 4;
        self->world.assign(size_t(std::max(verticesLength, 0)), 0.0f);
        spVertexAttachment_computeWorldVertices(path, target, 2, verticesLength, self->world.data(), 0, 2);
    }
    if (curveCount <= 0) return out;
    const float* world = self->world.data();
    self->curves.assign(size_t(curveCount), 0.0f);
    float* curves = self->curves.data();
    float pathLength = 0;
    float x1 = world[0], y1 = world[1], cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0, x2 = 0, y2 = 0;
    for (int i = 0, w = 2; i < curveCount; ++i, w += 6) {
        // Four steps of forward differencing along the curve.
        cx1 = world[w], cy1 = world[w + 1], cx2 = world[w + 2], cy2 = world[w + 3], x2 = world[w + 4], y2 = world[w + 5];
        // The factors are 3h, 3h^2 and 6h^3 for h = 1/4.
        BezierSteps steps(x1, y1, cx1, cy1, cx2, cy2, x2, y2, 0.75f, 0.1875f, 0.09375f);
        pathLength += steps.Length();
        for (int k = 1; k < 4; ++k) {
            steps.Next();
            pathLength += steps.Length();
        }
        // A running sum, as SpanHolding expects; its last value is the path's whole length,
        // estimated from four chords a curve.
        curves[i] = pathLength;
        x1 = x2;
        y1 = y2;
    }
    if (self->data->positionMode == SP_POSITION_MODE_PERCENT) position *= pathLength;
    const float multiplier = SpacingMultiplier(self->data, pathLength, spacesCount);
    // Running lengths of ten pieces of the curve held in prevCurve, reused while successive points
    // stay on it.
    float* segments = self->segments;
    float curveLength = 0;
    for (int i = 0, o = 0, curve = 0, segment = 0; i < spacesCount; ++i, o += 3) {
        const float space = spaces[i] * multiplier;
        float p;
        const PathPlace place = PlaceOnPath(space, closed, pathLength, &position, &p, &curve);
        if (place == PathPlace::Before) {
            AddBeforePosition(p, world, 0, out, o);
            continue;
        }
        if (place == PathPlace::After) {
            AddAfterPosition(p, world, verticesLength - 4, out, o);
            continue;
        }
        curve = SpanHolding(&p, curves, curve, curveCount - 1);
        if (curve != prevCurve) {
            // Ten steps of forward differencing: the lengths of the curve's segments.
            prevCurve = curve;
            const int ii = curve * 6;
            x1 = world[ii], y1 = world[ii + 1], cx1 = world[ii + 2], cy1 = world[ii + 3];
            cx2 = world[ii + 4], cy2 = world[ii + 5], x2 = world[ii + 6], y2 = world[ii + 7];
            // The same factors for h = 1/10, giving a finer measure within the curve than the one
            // used to choose it.
            BezierSteps steps(x1, y1, cx1, cy1, cx2, cy2, x2, y2, 0.3f, 0.03f, 0.006f);
            curveLength = steps.Length();
            segments[0] = curveLength;
            for (int k = 1; k < 10; ++k) {
                steps.Next();
                curveLength += steps.Length();
                segments[k] = curveLength;
            }
            segment = 0;
        }
        // The position weighted by the segments' lengths, so points go at an even speed.
        p *= curveLength;
        // Turns the distance into a piece number plus a fraction: halfway through piece 3 is 3.5,
        // which becomes 0.35 on the curve. Past the last piece it is set to the curve's end.
        for (;; ++segment) {
            if (segment > 9) {
                segment = 9;
                p = 10;
                break;
            }
            if (p > segments[segment]) continue;
            p = float(segment) + SpanFraction(p, segments, segment);
            break;
        }
        AddCurvePosition(p * 0.1f, x1, y1, cx1, cy1, cx2, cy2, x2, y2, out, o, tangents || (i > 0 && space < kEpsilon));
    }
    return out;
}

void spPathConstraint_update(spPathConstraint* self) {
    if (self->target == nullptr) return;
    spAttachment* attachment = self->target->attachment;
    // The type must be checked before the cast below.
    if (attachment == nullptr || attachment->type != SP_ATTACHMENT_PATH) return;
    auto* path = static_cast<spPathAttachment*>(attachment);
    const float mixRotate = self->mixRotate, mixX = self->mixX, mixY = self->mixY;
    if (mixRotate == 0 && mixX == 0 && mixY == 0) return;
    // A path needs at least one curve: two points, their handles.
    if (path->worldVerticesLength < (path->closed ? 6 : 12)) return;
    const spPathConstraintData* data = self->data;
    const bool tangents = data->rotateMode == SP_ROTATE_MODE_TANGENT;
    const bool scale = data->rotateMode == SP_ROTATE_MODE_CHAIN_SCALE;
    // Tangent mode needs one point for each bone; the others also need the point the last bone
    // aims at.
    const int boneCount = int(self->bones.size()), spacesCount = tangents ? boneCount : boneCount + 1;
    if (boneCount == 0) return;
    // The first entry stays 0, so the first point lies exactly at the constraint's position.
    self->spaces.assign(size_t(spacesCount), 0.0f);
    if (scale) self->lengths.assign(size_t(boneCount), 0.0f);
    float* spaces = self->spaces.data();
    float* lengths = self->lengths.data();
    const float spacing = self->spacing;
    // The distance from each bone to the next along the path.
    auto worldLength = [](const spBone* bone) {
        const float setupLength = bone->data->length;
        // Setup length times the length of the bone's world x axis, so scale from the bones above
        // is included.
        const float x = setupLength * bone->a, y = setupLength * bone->c;
        return std::sqrt(x * x + y * y);
    };
    switch (data->spacingMode) {
    case SP_SPACING_MODE_PERCENT:
        if (scale)
            for (int i = 0; i < spacesCount - 1; ++i) {
                const spBone* bone = self->bones[size_t(i)];
                lengths[i] = bone->data->length < kEpsilon ? 0 : worldLength(bone);
            }
        for (int i = 1; i < spacesCount; ++i) spaces[i] = spacing;
        break;
    case SP_SPACING_MODE_PROPORTIONAL: {
        float sum = 0;
        for (int i = 0; i < spacesCount - 1;) {
            const spBone* bone = self->bones[size_t(i)];
            // A bone without length takes the plain spacing and does not count towards the sum.
            if (bone->data->length < kEpsilon) {
                if (scale) lengths[i] = 0;
                spaces[++i] = spacing;
            } else {
                const float length = worldLength(bone);
                if (scale) lengths[i] = length;
                spaces[++i] = length;
                sum += length;
            }
        }
        if (sum > 0) {
            // Two chain bones of 30 and 70 with spacing 1 make three points: the factor 0.03 gives
            // 0.9 and 2.1, and on a path of 200 the later multiplier 200 / 3 makes them 60 and
            // 140, the whole path in the bones' proportions.
            sum = float(spacesCount) / sum * spacing;
            for (int i = 1; i < spacesCount; ++i) spaces[i] *= sum;
        }
        break;
    }
    default: {
        const bool lengthSpacing = data->spacingMode == SP_SPACING_MODE_LENGTH;
        for (int i = 0; i < spacesCount - 1;) {
            const spBone* bone = self->bones[size_t(i)];
            const float setupLength = bone->data->length;
            if (setupLength < kEpsilon) {
                if (scale) lengths[i] = 0;
                spaces[++i] = spacing;
            } else {
                const float length = worldLength(bone);
                if (scale) lengths[i] = length;
                // length / setupLength is the bone's world scale: setup length 50, world length
                // 100 and spacing 10 give 120 with length spacing and 20 otherwise.
                spaces[++i] = (lengthSpacing ? setupLength + spacing : spacing) * length / setupLength;
            }
        }
    }
    }
    const float* positions = spPathConstraint_computeWorldPositions(self, path, spacesCount, tangents);
    float boneX = positions[0], boneY = positions[1], offsetRotation = data->offsetRotation;
    bool tip;
    // Chain mode without an offset follows the real tips of the bones; an offset turns the bones
    // off the path, so the path's points are used instead.
    if (offsetRotation == 0) {
        tip = data->rotateMode == SP_ROTATE_MODE_CHAIN;
    } else {
        tip = false;
        const spBone* p = self->target->bone;
        // The sign follows the target bone's reflection, as for the transform constraint's
        // offsets.
        offsetRotation *= p->a * p->d - p->b * p->c > 0 ? kDeg : -kDeg;
    }
    // Bone i is placed at point i and p addresses the point after it.
    for (int i = 0, p = 3; i < boneCount; ++i, p += 3) {
        spBone* bone = self->bones[size_t(i)];
        bone->worldX += (boneX - bone->worldX) * mixX;
        bone->worldY += (boneY - bone->worldY) * mixY;
        const float x = positions[p], y = positions[p + 1], dx = x - boneX, dy = y - boneY;
        if (scale) {
            const float length = lengths[i];
            // A bone without length cannot be scaled to the gap. Otherwise a gap of 150 for a
            // length of 100 gives 1.5 at full rotate mix.
            if (length != 0) {
                const float s = (std::sqrt(dx * dx + dy * dy) / length - 1) * mixRotate + 1;
                bone->a *= s;
                bone->c *= s;
            }
        }
        // The next bone starts from this point unless the tip step below corrects it; dx and dy
        // are already taken.
        boneX = x;
        boneY = y;
        if (mixRotate > 0) {
            const float a = bone->a, c = bone->c;
            // Tangent mode reads the direction stored with this bone's own point. Where the next
            // point coincides, its stored direction stands in for the missing angle between them.
            float r;
            if (tangents) r = positions[p - 1];
            else if (spaces[i + 1] == 0) r = positions[p + 2];
            else r = std::atan2(dy, dx);
            r -= std::atan2(c, a);
            if (tip) {
                // Chain: the bone's tip goes to the next point.
                const float cosine = std::cos(r), sine = std::sin(r), length = bone->data->length;
                // At full mix this cancels dx and leaves the old start plus the turned bone, so
                // the next bone joins its tip even when the length does not match the gap.
                boneX += (length * (cosine * a - sine * c) - dx) * mixRotate;
                boneY += (length * (sine * a + cosine * c) - dy) * mixRotate;
            } else {
                r += offsetRotation;
            }
            RotateWorld(bone, WrapPi(r) * mixRotate);
        }
        // Runs after position, scale and rotation are written, so that the local values reflect
        // all three.
        spBone_updateAppliedTransform(bone);
    }
}
