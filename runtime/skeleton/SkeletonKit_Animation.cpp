// Timelines (bone, slot colour, attachment, deform, IK, transform and path
// constraint, draw order and event keys with linear, stepped and bezier
// curves), animations, and the animation state:
// tracks with looping, mixing from the previous entry over a duration, empty
// animations, clearing, and a listener that hears the user events.
//
// Bone keys are relative to the setup pose (rotation, translation and shear
// add to it, scale multiplies it); colour and constraint keys are absolute,
// deform keys hold whole vertex arrays. On track 0 every
// property keyed by the entries in play is first put back to its setup value,
// then each entry adds its change from setup weighted by its share of the mix,
// so a mix crossfades linearly from the old pose to the new one.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "skeleton/SkeletonKit.h"

namespace {

// std::fmod keeps the sign of its first argument, so a negative remainder is moved up by one
// period: -0.25 with period 1 becomes 0.75. The period must be above zero; callers test their
// duration first.
float PositiveMod(float value, float period) {
    float r = std::fmod(value, period);
    if (r < 0) r += period;
    return r;
}

// The index of the last key at or before time (keys sorted), -1 before the first.
int KeyAt(const std::vector<float>& times, float time) {
    // upper_bound finds the first key later than time, so stepping back one gives the key in
    // force. With keys at 0, 0.5 and 1, time 0.5 gives 1 and time 0.2 gives 0. Of several keys at
    // the same time the last one wins.
    auto it = std::upper_bound(times.begin(), times.end(), time);
    return int(it - times.begin()) - 1;
}

// The cubic Bernstein form for one coordinate. BezierAt calls it with the x values to search for
// s, then with the y values to read the result.
float Bezier(float p0, float p1, float p2, float p3, float s) {
    const float u = 1 - s;
    return u * u * u * p0 + 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s * p3;
}

// The curve's y at x for the bezier from (x0, y0) to (x3, y3) with the two
// control points; x is found by bisection (x(s) rises on the key span).
float BezierAt(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float x) {
    float lo = 0, hi = 1;
    // Forty halvings narrow s beyond what a float can tell apart, so no tolerance test is needed.
    // An x outside the span ends up at one of the two end points instead of extrapolating.
    for (int i = 0; i < 40; ++i) {
        const float mid = (lo + hi) / 2;
        if (Bezier(x0, x1, x2, x3, mid) < x)
            lo = mid;
        else
            hi = mid;
    }
    return Bezier(y0, y1, y2, y3, (lo + hi) / 2);
}

// Brings an angle into -180 to 180 so that a rotation takes the short way round: 350 becomes -10
// and -270 becomes 90.
float WrapDegrees(float d) {
    d = std::fmod(d, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

// Property access of a curve timeline: the setup value, the pose value and the
// absolute target of a keyed value.
float* PoseValue(spSkeleton* s, spTimelineType type, int index, int v, float* setup) {
    // The result points into the live pose, so callers write through it. The index is used
    // unchecked here, which is why callers run ValidIndex first. A null result means the type has
    // no value number v, and the caller has to skip it.
    switch (type) {
    case SP_TIMELINE_IKCONSTRAINT: {
        spIkConstraint* c = s->ikConstraints[size_t(index)];
        *setup = v == 0 ? c->data->mix : c->data->softness;
        return v == 0 ? &c->mix : &c->softness;
    }
    case SP_TIMELINE_TRANSFORMCONSTRAINT: {
        spTransformConstraint* c = s->transformConstraints[size_t(index)];
        const spTransformConstraintData* d = c->data;
        float* values[6] = {&c->mixRotate, &c->mixX, &c->mixY, &c->mixScaleX, &c->mixScaleY, &c->mixShearY};
        const float setups[6] = {d->mixRotate, d->mixX, d->mixY, d->mixScaleX, d->mixScaleY, d->mixShearY};
        if (v < 0 || v >= 6) return nullptr;
        *setup = setups[v];
        return values[v];
    }
    case SP_TIMELINE_PATHCONSTRAINTPOSITION:
        *setup = s->pathConstraints[size_t(index)]->data->position;
        return &s->pathConstraints[size_t(index)]->position;
    case SP_TIMELINE_PATHCONSTRAINTSPACING:
        *setup = s->pathConstraints[size_t(index)]->data->spacing;
        return &s->pathConstraints[size_t(index)]->spacing;
    case SP_TIMELINE_PATHCONSTRAINTMIX: {
        spPathConstraint* c = s->pathConstraints[size_t(index)];
        float* values[3] = {&c->mixRotate, &c->mixX, &c->mixY};
        const float setups[3] = {c->data->mixRotate, c->data->mixX, c->data->mixY};
        if (v < 0 || v >= 3) return nullptr;
        *setup = setups[v];
        return values[v];
    }
    default: break;
    }
    if (type >= SP_TIMELINE_RGBA && type <= SP_TIMELINE_RGB2) {
        spSlot* slot = s->slots[size_t(index)];
        spColor* c = &slot->color;
        const spColor* sc = &slot->data->color;
        int channel = v;
        if (type == SP_TIMELINE_ALPHA) channel = 3;
        // Two-colour keys store the light channels first and then the dark red, green and blue.
        // For RGB2 the light part takes 0 to 2, so v = 4 becomes channel 1, the dark green; for
        // RGBA2 the dark part starts at 4.
        if (type == SP_TIMELINE_RGBA2 || type == SP_TIMELINE_RGB2) {
            const int lightCount = type == SP_TIMELINE_RGBA2 ? 4 : 3;
            if (v >= lightCount) {
                c = &slot->darkColor;
                sc = &slot->data->darkColor;
                channel = v - lightCount;
            }
        }
        float* values[4] = {&c->r, &c->g, &c->b, &c->a};
        const float setups[4] = {sc->r, sc->g, sc->b, sc->a};
        *setup = setups[channel];
        return values[channel];
    }
    // Types that reach this point are treated as bone timelines, so the index now counts bones. A
    // type with no bone property falls to the default and yields null.
    spBone* b = s->bones[size_t(index)];
    const spBoneData* d = b->data;
    switch (type) {
    case SP_TIMELINE_ROTATE: *setup = d->rotation; return &b->rotation;
    case SP_TIMELINE_TRANSLATE: *setup = v == 0 ? d->x : d->y; return v == 0 ? &b->x : &b->y;
    case SP_TIMELINE_TRANSLATEX: *setup = d->x; return &b->x;
    case SP_TIMELINE_TRANSLATEY: *setup = d->y; return &b->y;
    case SP_TIMELINE_SCALE: *setup = v == 0 ? d->scaleX : d->scaleY; return v == 0 ? &b->scaleX : &b->scaleY;
    case SP_TIMELINE_SCALEX: *setup = d->scaleX; return &b->scaleX;
    case SP_TIMELINE_SCALEY: *setup = d->scaleY; return &b->scaleY;
    case SP_TIMELINE_SHEAR: *setup = v == 0 ? d->shearX : d->shearY; return v == 0 ? &b->shearX : &b->shearY;
    case SP_TIMELINE_SHEARX: *setup = d->shearX; return &b->shearX;
    case SP_TIMELINE_SHEARY: *setup = d->shearY; return &b->shearY;
    default: *setup = 0; return nullptr;
    }
}

// Scale keys are factors on the setup scale, where the other relative keys are offsets; apply
// picks the formula by this test.
bool Multiplies(spTimelineType t) {
    return t == SP_TIMELINE_SCALE || t == SP_TIMELINE_SCALEX || t == SP_TIMELINE_SCALEY;
}
// A range test, so it depends on the colour types staying next to each other in the enum, from
// RGBA to RGB2. A new type placed between them would count as a colour.
bool IsColour(spTimelineType t) { return t >= SP_TIMELINE_RGBA && t <= SP_TIMELINE_RGB2; }
// Keys whose values are the pose itself, not a change from the setup pose.
bool IsAbsolute(spTimelineType t) { return IsColour(t) || t >= SP_TIMELINE_IKCONSTRAINT; }

// Which array the index refers to depends on the timeline type, with bones as the default. Apply
// and setToSetup go through this before they index the skeleton, so a timeline that does not fit
// the skeleton is skipped instead of reading out of range.
bool ValidIndex(const spSkeleton* s, const spTimeline* t) {
    size_t n = s->bones.size();
    switch (t->type) {
    case SP_TIMELINE_ATTACHMENT:
    case SP_TIMELINE_DEFORM: n = s->slots.size(); break;
    case SP_TIMELINE_IKCONSTRAINT: n = s->ikConstraints.size(); break;
    case SP_TIMELINE_TRANSFORMCONSTRAINT: n = s->transformConstraints.size(); break;
    case SP_TIMELINE_PATHCONSTRAINTPOSITION:
    case SP_TIMELINE_PATHCONSTRAINTSPACING:
    case SP_TIMELINE_PATHCONSTRAINTMIX: n = s->pathConstraints.size(); break;
    default:
        if (IsColour(t->type)) n = s->slots.size();
        break;
    }
    return t->index >= 0 && size_t(t->index) < n;
}

}  // namespace

// The curve on the unit square, from (0, 0) to (1, 1). Control points at one third and two thirds
// on both axes give back y = x. Keep x1 and x2 within 0 to 1, so that x rises along the curve as
// the bisection requires.
float spCurve_bezierY(float x1, float y1, float x2, float y2, float x) {
    return BezierAt(0, 0, x1, y1, x2, y2, 1, 1, x);
}

// ---- curve timelines ----

float spCurveTimeline::valueAt(float time, int v) const {
    // The timeline needs at least one key, because a time before the first key reads the first row
    // of values.
    const int n = int(times.size());
    const int i = KeyAt(times, time);
    if (i < 0) return values[size_t(v)];
    const size_t vc = size_t(valueCount);
    // Values lie in rows, one row per key: with two values per key, value 1 of key 3 is at 3 * 2 +
    // 1 = 7.
    const float v1 = values[size_t(i) * vc + size_t(v)];
    // After the last key its value is held, and a stepped key holds its value until the next one.
    if (i >= n - 1 || curves[size_t(i)] == SP_CURVE_STEPPED) return v1;
    const float t1 = times[size_t(i)], t2 = times[size_t(i) + 1];
    const float v2 = values[(size_t(i) + 1) * vc + size_t(v)];
    if (curves[size_t(i)] == SP_CURVE_BEZIER) {
        // Every value of every key has its own four control numbers, so value 1 of key 3 in a
        // two-value timeline starts at 7 * 4 = 28. They are in absolute time and value units,
        // matching the end points passed with them.
        const float* c = &beziers[(size_t(i) * vc + size_t(v)) * 4];
        return BezierAt(t1, v1, c[0], c[1], c[2], c[3], t2, v2, time);
    }
    const float span = t2 - t1;
    // Linear example: 10 at time 1 and 20 at time 3 give 10 + 10 * 0.5 / 2 = 12.5 at time 1.5. The
    // test on span avoids a division by zero.
    return span > 0 ? v1 + (v2 - v1) * (time - t1) / span : v2;
}

void spCurveTimeline::apply(spSkeleton* skeleton, float, float time, std::vector<spEvent*>*, float alpha,
                            spMixBlend blend, spMixDirection) {
    // Checked once for the whole timeline, since times.front, valueAt and PoseValue below depend
    // on it.
    if (times.empty() || !ValidIndex(skeleton, this)) return;
    const bool before = time < times.front();
    for (int v = 0; v < valueCount; ++v) {
        float setup = 0;
        float* pose = PoseValue(skeleton, type, index, v, &setup);
        if (pose == nullptr) continue;
        if (before) {
            // Before the first key the property rests at its setup value.
            if (blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST) *pose = setup;
            continue;
        }
        const float key = valueAt(time, v);
        float target = key;
        // Turns a relative key into a pose value: setup rotation 30 with key 20 aims at 50, and
        // setup scale 2 with key 1.5 aims at 3. Absolute keys are already the target.
        if (!IsAbsolute(type)) target = Multiplies(type) ? setup * key : setup + key;
        switch (blend) {
        case SP_MIX_BLEND_SETUP:
        case SP_MIX_BLEND_FIRST:
            *pose = setup + (target - setup) * alpha;
            break;
        case SP_MIX_BLEND_REPLACE: {
            // Moves from the current pose towards the target by alpha, whatever lower tracks have
            // left there. For rotation the difference is wrapped: from 170 to -170 is -340, which
            // becomes 20, so the bone turns on to 190 instead of swinging back through zero.
            float change = target - *pose;
            if (type == SP_TIMELINE_ROTATE) change = WrapDegrees(change);
            *pose += change * alpha;
            break;
        }
        // Adds the weighted change from setup, so several entries can add to one property in turn.
        // It presumes the pose was put back to setup beforehand, or the changes would pile up with
        // each apply.
        case SP_MIX_BLEND_ADD:
            *pose += (target - setup) * alpha;
            break;
        }
        // Limits a colour channel to -1 to 2, so a sum somewhat outside 0 to 1 is kept in the pose
        // as it is.
        if (IsColour(type)) *pose = std::clamp(*pose, -1.0f, 2.0f);
    }
}

// Writes the setup value to the same properties that apply changes, ignoring time and alpha.
// ResetKeyed uses it before the entries of track 0 add their changes.
void spCurveTimeline::setToSetup(spSkeleton* skeleton) {
    if (!ValidIndex(skeleton, this)) return;
    for (int v = 0; v < valueCount; ++v) {
        float setup = 0;
        if (float* pose = PoseValue(skeleton, type, index, v, &setup)) *pose = setup;
    }
}

// ---- IK flags ----

void spIkConstraintTimeline::apply(spSkeleton* skeleton, float lastTime, float time, std::vector<spEvent*>* events,
                                   float alpha, spMixBlend blend, spMixDirection direction) {
    // Mix and softness blend like other curve values; the bend direction and the two flags cannot
    // be blended and are handled separately below.
    spCurveTimeline::apply(skeleton, lastTime, time, events, alpha, blend, direction);
    if (times.empty() || !ValidIndex(skeleton, this)) return;
    spIkConstraint* c = skeleton->ikConstraints[size_t(index)];
    const int i = KeyAt(times, time);
    // The flags switch with the key; mixing out (or before the first key) leaves the setup ones.
    if (i < 0 || direction == SP_MIX_DIRECTION_OUT) {
        // With the replace and add blends the flags stay as they are. On track 0, which adds,
        // ResetKeyed has already put the setup flags back.
        if (blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST) {
            c->bendDirection = c->data->bendDirection;
            c->compress = c->data->compress;
            c->stretch = c->data->stretch;
        }
        return;
    }
    // Alpha plays no part here: an incoming entry switches the flags at once, even at the start of
    // its mix.
    c->bendDirection = bendDirections[size_t(i)];
    c->compress = compress[size_t(i)] != 0;
    c->stretch = stretch[size_t(i)] != 0;
}

void spIkConstraintTimeline::setToSetup(spSkeleton* skeleton) {
    spCurveTimeline::setToSetup(skeleton);
    if (!ValidIndex(skeleton, this)) return;
    spIkConstraint* c = skeleton->ikConstraints[size_t(index)];
    c->bendDirection = c->data->bendDirection;
    c->compress = c->data->compress;
    c->stretch = c->data->stretch;
}

// ---- deform ----

namespace {

// The slot shows the timeline's attachment, or one that takes its deform keys.
bool ShowsDeformOf(const spSlot* slot, const spVertexAttachment* attachment) {
    // Region and point attachments are turned away before the cast, since they are not
    // spVertexAttachment objects. The comparison uses deformAttachment, so another attachment can
    // share the keys of the one the timeline names.
    const spAttachment* a = slot->attachment;
    if (a == nullptr || a->type == SP_ATTACHMENT_REGION || a->type == SP_ATTACHMENT_POINT) return false;
    return static_cast<const spVertexAttachment*>(a)->deformAttachment == attachment;
}

}  // namespace

void spDeformTimeline::apply(spSkeleton* skeleton, float, float time, std::vector<spEvent*>*, float alpha,
                             spMixBlend blend, spMixDirection) {
    if (times.empty() || attachment == nullptr || !ValidIndex(skeleton, this)) return;
    spSlot* slot = skeleton->slots[size_t(index)];
    // If the slot shows something else at the moment, its deform array belongs to that attachment
    // and must not be overwritten.
    if (!ShowsDeformOf(slot, attachment)) return;
    const size_t n = size_t(spVertexAttachment_deformLength(attachment));
    const bool weighted = !attachment->bones.empty();
    std::vector<float>& deform = slot->deform;
    const int i = KeyAt(times, time);
    if (i < 0) {
        // An empty deform array stands for the setup shape, so clearing it is enough to reset.
        if (blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST) deform.clear();
        return;
    }
    // The setup vertices: the attachment's own, or no offset for a weighted one.
    auto setupAt = [&](size_t k) { return weighted ? 0.0f : attachment->vertices[k]; };
    // An empty array, or one left with another length, is filled with the setup vertices first.
    // The replace and add blends below build on the present contents and need a valid starting
    // shape.
    if (deform.size() != n) {
        deform.resize(n);
        for (size_t k = 0; k < n; ++k) deform[k] = setupAt(k);
    }
    const std::vector<float>& v1 = frames[size_t(i)];
    float percent = 0;
    // Stays null when the key is held, that is after the last key or on a stepped one; the vertex
    // loop then uses the first frame alone.
    const std::vector<float>* v2 = nullptr;
    if (size_t(i) + 1 < times.size() && curves[size_t(i)] != SP_CURVE_STEPPED) {
        const float t1 = times[size_t(i)], t2 = times[size_t(i) + 1];
        percent = t2 > t1 ? (time - t1) / (t2 - t1) : 1;
        if (curves[size_t(i)] == SP_CURVE_BEZIER) {
            const float* c = &beziers[size_t(i) * 4];
            // One curve from 0 to 1 gives a percentage shared by all vertices, so a key needs four
            // control numbers here however many vertices it has.
            percent = BezierAt(t1, 0, c[0], c[1], c[2], c[3], t2, 1, time);
        }
        v2 = &frames[size_t(i) + 1];
    }
    // A frame shorter than the deform array changes the vertices it covers and leaves the rest
    // alone.
    for (size_t k = 0; k < n && k < v1.size(); ++k) {
        float key = v1[k];
        // For example, a coordinate going from 4 to 8 at percent 0.25 gives the key value 5, which
        // the blend below then weights by alpha.
        if (v2 != nullptr && k < v2->size()) key += ((*v2)[k] - key) * percent;
        switch (blend) {
        case SP_MIX_BLEND_SETUP:
        case SP_MIX_BLEND_FIRST: deform[k] = setupAt(k) + (key - setupAt(k)) * alpha; break;
        case SP_MIX_BLEND_REPLACE: deform[k] += (key - deform[k]) * alpha; break;
        case SP_MIX_BLEND_ADD: deform[k] += (key - setupAt(k)) * alpha; break;
        }
    }
}

void spDeformTimeline::setToSetup(spSkeleton* skeleton) {
    if (attachment == nullptr || !ValidIndex(skeleton, this)) return;
    spSlot* slot = skeleton->slots[size_t(index)];
    // Leaves the array alone when the slot shows an unrelated attachment, by the same test apply
    // uses.
    if (ShowsDeformOf(slot, attachment)) slot->deform.clear();
}

// ---- attachment, draw order and event timelines ----

void spAttachmentTimeline::apply(spSkeleton* skeleton, float, float time, std::vector<spEvent*>*, float,
                                 spMixBlend blend, spMixDirection direction) {
    // Attachments cannot be blended, so an entry that is being mixed out does not touch them and
    // the incoming entry decides what the slot shows. Alpha is ignored for the same reason.
    if (times.empty() || !ValidIndex(skeleton, this) || direction == SP_MIX_DIRECTION_OUT) return;
    spSlot* slot = skeleton->slots[size_t(index)];
    const int i = KeyAt(times, time);
    if (i < 0) {
        if (blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST) setToSetup(skeleton);
        return;
    }
    // A key without a name hides the slot's attachment by setting null.
    spSlot_setAttachment(slot, hasName[size_t(i)] ? spSkeleton_getAttachmentForSlotIndex(
                                                        skeleton, index, names[size_t(i)].c_str())
                                                  : nullptr);
}

void spAttachmentTimeline::setToSetup(spSkeleton* skeleton) {
    // Finds the setup attachment by name through the skeleton; a slot with no setup name ends up
    // showing nothing.
    if (!ValidIndex(skeleton, this)) return;
    spSlot* slot = skeleton->slots[size_t(index)];
    spSlot_setAttachment(slot, slot->data->hasAttachmentName
                                   ? spSkeleton_getAttachmentForSlotIndex(skeleton, index,
                                                                          slot->data->attachmentName.c_str())
                                   : nullptr);
}

void spDrawOrderTimeline::apply(spSkeleton* skeleton, float, float time, std::vector<spEvent*>*, float,
                                spMixBlend blend, spMixDirection direction) {
    // As with attachments, an outgoing entry leaves the order to the incoming one.
    if (times.empty() || direction == SP_MIX_DIRECTION_OUT) return;
    const int i = KeyAt(times, time);
    if (i < 0) {
        if (blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST) setToSetup(skeleton);
        return;
    }
    const std::vector<int>& order = orders[size_t(i)];
    // An empty order is how a key asks for the setup order. A list whose length differs from the
    // slot count is treated the same way.
    if (order.empty() || order.size() != skeleton->slots.size()) {
        skeleton->drawOrder = skeleton->slots;
        return;
    }
    // Entry k names the slot drawn at position k: order 2, 0, 1 puts slot 2 first. The entries
    // must be slot indices, and drawOrder must already be as long as slots because it is written
    // in place.
    for (size_t k = 0; k < order.size(); ++k) skeleton->drawOrder[k] = skeleton->slots[size_t(order[k])];
}

void spDrawOrderTimeline::setToSetup(spSkeleton* skeleton) { skeleton->drawOrder = skeleton->slots; }

spEventTimeline::~spEventTimeline() {
    // The timeline owns its events. The lists that apply fills hold borrowed pointers, which are
    // valid while the timeline lives.
    for (spEvent* e : events) delete e;
}

void spEventTimeline::apply(spSkeleton* skeleton, float lastTime, float time, std::vector<spEvent*>* fired,
                            float alpha, spMixBlend blend, spMixDirection direction) {
    // Fires the events later than lastTime and not later than time. Leaving out the lower end
    // keeps an event from firing again in the next interval when one call's time becomes the next
    // call's lastTime.
    if (fired == nullptr || events.empty()) return;
    if (lastTime > time) {
        // Wrapped past the end: the rest of this pass, then the next from its start.
        apply(skeleton, lastTime, FLT_MAX, fired, alpha, blend, direction);
        // Below zero, so that an event at time 0 also fires in the new pass. With duration 1,
        // going from 0.9 to 0.1 fires an event at 0.95 above and then one at 0.05 below.
        lastTime = -1;
    } else if (lastTime >= events.back()->time) {
        return;
    }
    if (time < events.front()->time) return;
    for (spEvent* e : events)
        if (e->time > lastTime && e->time <= time) fired->push_back(e);
}

// ---- animations ----

void spAnimation_apply(const spAnimation* animation, spSkeleton* skeleton, float lastTime, float time, int loop,
                       std::vector<spEvent*>* events, float alpha, spMixBlend blend, spMixDirection direction) {
    // Plays one animation directly, without tracks or mixing; the animation state walks the
    // timelines itself in ApplyEntry.
    if (loop && animation->duration > 0) {
        time = PositiveMod(time, animation->duration);
        // A negative lastTime is kept, since it means that nothing has played yet and events at 0
        // are due. With duration 2, going from 1.9 to 2.1 becomes 1.9 to 0.1, which the event
        // timeline takes as a wrap.
        if (lastTime > 0) lastTime = PositiveMod(lastTime, animation->duration);
    }
    for (spTimeline* t : animation->timelines) t->apply(skeleton, lastTime, time, events, alpha, blend, direction);
}

// ---- animation state data ----

spAnimationStateData* spAnimationStateData_create(spSkeletonData* data) {
    if (data == nullptr) return nullptr;
    auto* d = new spAnimationStateData;
    d->skeletonData = data;
    return d;
}

void spAnimationStateData_dispose(spAnimationStateData* self) { delete self; }

void spAnimationStateData_setMix(spAnimationStateData* self, const spAnimation* from, const spAnimation* to,
                                 float duration) {
    if (self == nullptr || from == nullptr || to == nullptr) return;
    // Stored under the pair in this order, so the way back needs its own call. Setting the same
    // pair again replaces the duration.
    self->mixes[{from, to}] = duration;
}

void spAnimationStateData_setMixByName(spAnimationStateData* self, const char* from, const char* to,
                                       float duration) {
    // If a name lookup yields null, setMix ignores the call and no mix is stored.
    if (self == nullptr) return;
    spAnimationStateData_setMix(self, spSkeletonData_findAnimation(self->skeletonData, from),
                                spSkeletonData_findAnimation(self->skeletonData, to), duration);
}

float spAnimationStateData_getMix(const spAnimationStateData* self, const spAnimation* from, const spAnimation* to) {
    if (self == nullptr) return 0;
    auto it = self->mixes.find({from, to});
    // The test is whether the pair is present, so a stored duration of 0 counts as a hard cut and
    // does not fall back to the default.
    return it != self->mixes.end() ? it->second : self->defaultMix;
}

// ---- animation state ----

namespace {

// The animation every empty entry plays: no timelines, no duration.
spAnimation* EmptyAnimation() {
    // One static object is shared by all states, so it must not be deleted or changed. Its pointer
    // identifies it in the mix table like any other animation.
    static spAnimation empty{"<empty>", 0, {}, true};
    return &empty;
}

void DisposeEntry(spTrackEntry* entry) {
    // Frees an entry together with the whole chain it mixes from. Null is accepted. The caller has
    // to clear its own pointer to the entry, and must detach mixingFrom first if that part is to
    // survive.
    while (entry != nullptr) {
        spTrackEntry* from = entry->mixingFrom;
        delete entry;
        entry = from;
    }
}

float MixOf(const spTrackEntry* entry) {
    // Without a duration the new entry has full weight at once, which also avoids dividing by
    // zero. Otherwise 0.1 seconds into a 0.4 second mix gives 0.25.
    if (entry->mixDuration <= 0) return 1;
    return std::min(1.0f, entry->mixTime / entry->mixDuration);
}

// Advances the entries an entry is mixing from; drops them once the mix is done.
void UpdateMixingFrom(spTrackEntry* to, float delta) {
    spTrackEntry* from = to->mixingFrom;
    if (from == nullptr) return;
    // The oldest part of the chain is handled first, so it is up to date before this link may be
    // dropped.
    UpdateMixingFrom(from, delta);
    from->animationLast = from->nextAnimationLast;
    from->trackLast = from->nextTrackLast;
    // The test for a time above zero keeps the old entry through the first update even when the
    // duration is 0. An apply in between still has it in the chain, so ResetKeyed puts the
    // properties it keyed back to setup.
    if (to->mixTime > 0 && to->mixTime >= to->mixDuration) {
        // Both links are cut before the entry is freed, so neither side keeps a pointer to it.
        to->mixingFrom = nullptr;
        from->mixingTo = nullptr;
        DisposeEntry(from);
        return;
    }
    // The old entry goes on playing at its own speed while it fades, but the mix runs on the delta
    // alone, unaffected by the time scale of either entry.
    from->trackTime += delta * from->timeScale;
    to->mixTime += delta;
}

void ResetKeyed(spTrackEntry* entry, spSkeleton* skeleton) {
    // Covers the whole chain before anything is applied. Resetting inside ApplyEntry would wipe
    // out what an earlier entry of the chain had just added. Attachments and draw order are not
    // weighted sums, so they are left out.
    for (; entry != nullptr; entry = entry->mixingFrom)
        for (spTimeline* t : entry->animation->timelines)
            if (t->type != SP_TIMELINE_EVENT && t->type != SP_TIMELINE_ATTACHMENT && t->type != SP_TIMELINE_DRAWORDER)
                t->setToSetup(skeleton);
}

// Applies an entry and the chain it mixes from; weight is the entry's share.
void ApplyEntry(spAnimationState* state, spTrackEntry* entry, spSkeleton* skeleton, float weight, bool top,
                spMixBlend blend) {
    // The older entries go first with the share that is left. If C is 0.25 into its mix from B,
    // and B 0.5 into its mix from A, the weights are C 0.25, B 0.375 and A 0.375, which add up to
    // 1.
    if (entry->mixingFrom != nullptr) {
        const float mix = MixOf(entry);
        ApplyEntry(state, entry->mixingFrom, skeleton, weight * (1 - mix), false, blend);
        weight *= mix;
    }
    const float time = spTrackEntry_getAnimationTime(entry);
    const float lastTime = entry->animationLast;
    const spAnimation* a = entry->animation;
    // Only the current entry of a track fires events; those being mixed out stay silent.
    std::vector<spEvent*>* events = top ? &state->scratchEvents : nullptr;
    const spMixDirection direction = top ? SP_MIX_DIRECTION_IN : SP_MIX_DIRECTION_OUT;
    for (spTimeline* t : a->timelines) {
        if (t->type == SP_TIMELINE_EVENT) {
            if (events == nullptr) continue;
            // A whole loop since the last apply that lands at or past the last
            // time still passes the end once.
            const bool wrapped = entry->loop && a->duration > 0 && entry->trackLast >= 0 && lastTime <= time &&
                                 std::floor(entry->trackTime / a->duration) != std::floor(entry->trackLast / a->duration);
            // Example with duration 1: trackLast 0.4 and trackTime 1.6 give animation times 0.4
            // and 0.6, which look like a plain step forward, yet the loop counts 0 and 1 differ.
            // When the animation time has gone backwards, the event timeline notices the wrap
            // itself.
            if (wrapped) {
                // First the rest of the old pass, then the new one from -1 so that an event at
                // time 0 is included.
                t->apply(skeleton, lastTime, FLT_MAX, events, 1, blend, direction);
                t->apply(skeleton, -1, time, events, 1, blend, direction);
            } else {
                t->apply(skeleton, lastTime, time, events, 1, blend, direction);
            }
            continue;
        }
        t->apply(skeleton, lastTime, time, nullptr, weight * entry->alpha, blend, direction);
    }
    // Kept apart from animationLast until the next update moves it over. Applying again without an
    // update, for instance to a second skeleton, therefore covers the same time interval and fires
    // the same events.
    entry->nextAnimationLast = time;
    entry->nextTrackLast = entry->trackTime;
}

spTrackEntry* NewEntry(spAnimationState* self, int trackIndex, spAnimation* animation, int loop) {
    auto* e = new spTrackEntry;
    e->trackIndex = trackIndex;
    e->animation = animation;
    e->loop = loop;
    // By default the whole animation plays, and a track end of FLT_MAX keeps the entry on its
    // track until it is replaced or cleared.
    e->animationEnd = animation->duration;
    e->trackEnd = FLT_MAX;
    (void)self;
    return e;
}

}  // namespace

float spTrackEntry_getAnimationTime(const spTrackEntry* entry) {
    // A looping entry repeats the part between start and end: with start 1, end 3 and track time
    // 5, the remainder is 1 and the result 2. An entry that does not loop stops at its end and
    // holds that pose.
    if (entry->loop) {
        const float duration = entry->animationEnd - entry->animationStart;
        if (duration <= 0) return entry->animationStart;
        return PositiveMod(entry->trackTime, duration) + entry->animationStart;
    }
    return std::min(entry->trackTime + entry->animationStart, entry->animationEnd);
}

spAnimationState* spAnimationState_create(spAnimationStateData* data) {
    if (data == nullptr) return nullptr;
    auto* s = new spAnimationState;
    s->data = data;
    return s;
}

void spAnimationState_dispose(spAnimationState* self) {
    if (self == nullptr) return;
    // Tracks may hold null, which DisposeEntry accepts. The state data is not freed here.
    for (spTrackEntry* e : self->tracks) DisposeEntry(e);
    delete self;
}

void spAnimationState_update(spAnimationState* self, float delta) {
    delta *= self->timeScale;
    // Taken by reference so that a finished entry can be replaced by null in the track list
    // itself.
    for (spTrackEntry*& current : self->tracks) {
        if (current == nullptr) continue;
        // What the last apply reached becomes the start of the next interval. This comes before
        // the time moves on, so no event between two applies is lost.
        current->animationLast = current->nextAnimationLast;
        current->trackLast = current->nextTrackLast;
        // An entry that has played to its end (an empty one after its mix) leaves the track.
        if (current->trackLast >= current->trackEnd && current->mixingFrom == nullptr) {
            // The end is tested against the last applied time, not the current one, so the entry
            // has been applied at or past its end before it goes.
            DisposeEntry(current);
            current = nullptr;
            continue;
        }
        UpdateMixingFrom(current, delta);
        current->trackTime += delta * current->timeScale;
    }
}

int spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton) {
    if (self == nullptr || skeleton == nullptr) return 0;
    bool applied = false;
    self->scratchEvents.clear();
    // Pairs an entry with the event count after its track was applied, which marks where its
    // events stop. If track 0 fires two and track 1 three, the pairs hold 2 and 5, and event 2
    // belongs to track 1.
    std::vector<std::pair<spTrackEntry*, size_t>> owners;
    for (size_t i = 0; i < self->tracks.size(); ++i) {
        spTrackEntry* current = self->tracks[i];
        if (current == nullptr) continue;
        applied = true;
        // Track 0 adds onto the pose that ResetKeyed has just put back. Higher tracks move the
        // pose found there towards their own keys, so their result depends on the tracks below.
        const spMixBlend blend = i == 0 ? SP_MIX_BLEND_ADD : SP_MIX_BLEND_REPLACE;
        if (i == 0) ResetKeyed(current, skeleton);
        const size_t before = self->scratchEvents.size();
        ApplyEntry(self, current, skeleton, 1, true, blend);
        if (self->scratchEvents.size() > before) owners.emplace_back(current, self->scratchEvents.size());
    }
    // The listener may change the tracks: it hears a copy of the fired events.
    const std::vector<spEvent*> fired = self->scratchEvents;
    size_t k = 0;
    for (size_t n = 0; n < fired.size(); ++n) {
        while (k < owners.size() && n >= owners[k].second) ++k;
        spTrackEntry* entry = k < owners.size() ? owners[k].first : nullptr;
        if (self->listener != nullptr) self->listener(self, SP_ANIMATION_EVENT, entry, fired[n]);
    }
    // Returns 1 when at least one track had an entry, even one with no timelines.
    return applied ? 1 : 0;
}

void spAnimationState_clearTrack(spAnimationState* self, int trackIndex) {
    if (self == nullptr || trackIndex < 0 || size_t(trackIndex) >= self->tracks.size()) return;
    // Frees the entry with its mixing chain and leaves the skeleton's pose as it is. To fade out
    // instead, use spAnimationState_setEmptyAnimation.
    DisposeEntry(self->tracks[size_t(trackIndex)]);
    self->tracks[size_t(trackIndex)] = nullptr;
}

void spAnimationState_clearTracks(spAnimationState* self) {
    for (size_t i = 0; i < self->tracks.size(); ++i) spAnimationState_clearTrack(self, int(i));
}

spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, spAnimation* animation,
                                            int loop) {
    if (self == nullptr || animation == nullptr || trackIndex < 0 || trackIndex > 4095) return nullptr;
    // The track list grows on demand, with null for the skipped tracks; the upper limit on the
    // index keeps that growth bounded.
    if (self->tracks.size() <= size_t(trackIndex)) self->tracks.resize(size_t(trackIndex) + 1, nullptr);
    spTrackEntry* from = self->tracks[size_t(trackIndex)];
    if (from != nullptr && from->nextTrackLast < 0) {
        // Never applied: it is dropped and the new entry mixes from what it mixed from.
        spTrackEntry* earlier = from->mixingFrom;
        // Detached first, because DisposeEntry would otherwise free the earlier entry too, and the
        // new one is about to mix from it.
        from->mixingFrom = nullptr;
        DisposeEntry(from);
        from = earlier;
    }
    spTrackEntry* entry = NewEntry(self, trackIndex, animation, loop);
    entry->mixingFrom = from;
    if (from != nullptr) {
        from->mixingTo = entry;
        // The duration is looked up for the animation really being left, which may be the earlier
        // one after the step above. The caller can still change it on the returned entry, which
        // the state owns.
        entry->mixDuration = spAnimationStateData_getMix(self->data, from->animation, animation);
    }
    self->tracks[size_t(trackIndex)] = entry;
    return entry;
}

spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex, const char* name,
                                                  int loop) {
    if (self == nullptr) return nullptr;
    return spAnimationState_setAnimation(self, trackIndex,
                                         spSkeletonData_findAnimation(self->data->skeletonData, name), loop);
}

spTrackEntry* spAnimationState_setEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration) {
    // Fades the track back: the empty animation adds nothing while the old entry loses its weight.
    // On track 0 this leads to the setup pose.
    spTrackEntry* entry = spAnimationState_setAnimation(self, trackIndex, EmptyAnimation(), 0);
    if (entry == nullptr) return nullptr;
    entry->mixDuration = mixDuration;
    // Ending the track with the mix lets the update remove the entry afterwards. With 0.3 it
    // leaves once it has been applied at 0.3 or later and the old entry is gone.
    entry->trackEnd = mixDuration;
    return entry;
}

spTrackEntry* spAnimationState_getCurrent(const spAnimationState* self, int trackIndex) {
    if (self == nullptr || trackIndex < 0 || size_t(trackIndex) >= self->tracks.size()) return nullptr;
    return self->tracks[size_t(trackIndex)];
}
