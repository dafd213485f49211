// Skeleton data, skins and attachments, the posed skeleton (bone world
// transforms with shear and the five transform modes, the update order of
// bones and constraints), attachment world vertices with their deforms,
// linked meshes and the bounding polygons.
#include <algorithm>
#include <cmath>

#include "skeleton/SkeletonKit.h"

namespace {

// Angles are kept in degrees in the data and the poses. These factors convert them just around the
// trigonometric calls, so a value in radians must not be stored in a bone.
constexpr float kDegRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.14159265358979323846f;
// One flag shared by every skeleton in the process. Both the world transform and its inverse read
// it, so after a change the world transforms have to be rebuilt before applied values are derived
// from them.
int g_yDown = 0;

// Both comparisons are false for a NaN, so a NaN passes through unchanged.
float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

void spColor_setFromFloats(spColor* color, float r, float g, float b, float a) {
    color->r = Clamp01(r);
    color->g = Clamp01(g);
    color->b = Clamp01(b);
    color->a = Clamp01(a);
}

// ---- attachments ----

void spAttachment_dispose(spAttachment* attachment) {
    if (attachment == nullptr) return;
    // This drops one reference, and the object goes only with the last one. An attachment with a
    // count of 0, which no skin or linked mesh has taken, is deleted by the first call too.
    if (--attachment->refCount <= 0) delete attachment;
}

// Copies what the quad needs from the atlas region. A null region only clears the pointer, and the
// earlier sizes and texture coordinates stay. The corners are not rebuilt here:
// spRegionAttachment_updateOffset reads these sizes and has to run afterwards.
void spRegionAttachment_setRegion(spRegionAttachment* self, spAtlasRegion* region) {
    self->region = region;
    if (region == nullptr) return;
    self->regionOffsetX = float(region->offsetX);
    self->regionOffsetY = float(region->offsetY);
    self->regionWidth = float(region->width);
    self->regionHeight = float(region->height);
    self->regionOriginalWidth = float(region->originalWidth);
    self->regionOriginalHeight = float(region->originalHeight);
    float* uv = self->uvs;  // BL, UL, UR, BR
    // In a quarter-turned region each corner takes the coordinates that the corner before it has
    // in the upright case: UL gets BL's (u, v2), UR gets UL's, BR gets UR's, and BL gets BR's (u2,
    // v2).
    if (region->degrees == 90) {
        uv[0] = region->u2, uv[1] = region->v2;
        uv[2] = region->u, uv[3] = region->v2;
        uv[4] = region->u, uv[5] = region->v;
        uv[6] = region->u2, uv[7] = region->v;
    } else {
        uv[0] = region->u, uv[1] = region->v2;
        uv[2] = region->u, uv[3] = region->v;
        uv[4] = region->u2, uv[5] = region->v;
        uv[6] = region->u2, uv[7] = region->v2;
    }
}

// Bakes position, rotation, scale and the trimmed region into four corners in the bone's space.
// spRegionAttachment_computeWorldVertices reads nothing but these corners, so this must run again
// after any of those inputs change.
void spRegionAttachment_updateOffset(spRegionAttachment* self) {
    // Without an original size the attachment's own size stands in for both the original and the
    // packed size. The ratio below is then 1 and the quad covers the full width and height.
    const float ow = self->regionOriginalWidth > 0 ? self->regionOriginalWidth : self->width;
    const float oh = self->regionOriginalHeight > 0 ? self->regionOriginalHeight : self->height;
    const float rw = self->regionOriginalWidth > 0 ? self->regionWidth : self->width;
    const float rh = self->regionOriginalHeight > 0 ? self->regionHeight : self->height;
    // Converts image pixels to attachment units, so that borders trimmed when packing stay empty
    // instead of being stretched over. With width 100, original width 200, packed width 160,
    // offset 20 and scale 1, the factor is 0.5 and the quad runs from -50 + 10 = -40 to -40 + 80 =
    // 40.
    const float regionScaleX = ow != 0 ? self->width / ow * self->scaleX : 0.0f;
    const float regionScaleY = oh != 0 ? self->height / oh * self->scaleY : 0.0f;
    const float localX = -self->width / 2 * self->scaleX + self->regionOffsetX * regionScaleX;
    const float localY = -self->height / 2 * self->scaleY + self->regionOffsetY * regionScaleY;
    const float localX2 = localX + rw * regionScaleX;
    const float localY2 = localY + rh * regionScaleY;
    const float r = self->rotation * kDegRad;
    const float cos = std::cos(r), sin = std::sin(r);
    // Rotates about the attachment's own origin first and adds x and y last, so the position is
    // affected by neither the attachment's rotation nor its scale.
    auto put = [&](int i, float lx, float ly) {
        self->offset[i] = lx * cos - ly * sin + self->x;
        self->offset[i + 1] = lx * sin + ly * cos + self->y;
    };
    put(0, localX, localY);    // BL
    put(2, localX, localY2);   // UL
    put(4, localX2, localY2);  // UR
    put(6, localX2, localY);   // BR
}

// Writes four x, y pairs, stride floats apart, in the corner order of uvs. The buffer must reach 3
// * stride + 2 floats past offset; a stride above 2 leaves the floats between the pairs untouched
// for other vertex data.
void spRegionAttachment_computeWorldVertices(const spRegionAttachment* self, const spBone* bone, float* vertices,
                                             int offset, int stride) {
    for (int i = 0; i < 4; ++i) {
        const float ox = self->offset[2 * i], oy = self->offset[2 * i + 1];
        vertices[offset] = ox * bone->a + oy * bone->b + bone->worldX;
        vertices[offset + 1] = ox * bone->c + oy * bone->d + bone->worldY;
        offset += stride;
    }
}

// Weighted vertices are stored as x, y, weight triples, and a deform has only x and y for each
// triple: 12 stored floats need a deform of 12 / 3 * 2 = 8. Unweighted vertices need one deform
// float per stored float.
int spVertexAttachment_deformLength(const spVertexAttachment* self) {
    return self->bones.empty() ? int(self->vertices.size()) : int(self->vertices.size() / 3 * 2);
}

// Transforms part of a vertex attachment by the current world matrices of its bones, so those must
// be up to date. start and count are in floats, two per vertex. If the stored data ends early, the
// rest of out keeps what it held.
void spVertexAttachment_computeWorldVertices(const spVertexAttachment* self, const spSlot* slot, int start,
                                             int count, float* out, int offset, int stride) {
    // From here count is the end index in out, not a number of floats. With offset 0, count 8 and
    // stride 5 it becomes 20, and w takes 0, 5, 10 and 15.
    count = offset + (count >> 1) * stride;
    const spSkeleton* skeleton = slot->bone->skeleton;
    const std::vector<float>& deform = slot->deform;
    // A deform of another length does not belong to this geometry and is ignored, so the setup
    // vertices are used. The match also keeps the indexing into deform below within its bounds.
    const bool useDeform = !deform.empty() && int(deform.size()) == spVertexAttachment_deformLength(self);
    // The two layouts use a deform differently: for unweighted vertices it holds complete
    // positions that replace the stored ones, for weighted vertices it holds offsets that are
    // added to them.
    const std::vector<float>& vertices = useDeform && self->bones.empty() ? deform : self->vertices;
    if (self->bones.empty()) {
        const spBone* bone = slot->bone;
        for (int v = start, w = offset; w < count; v += 2, w += stride) {
            if (v + 1 >= int(vertices.size())) break;
            const float vx = vertices[v], vy = vertices[v + 1];
            out[w] = vx * bone->a + vy * bone->b + bone->worldX;
            out[w + 1] = vx * bone->c + vy * bone->d + bone->worldY;
        }
        return;
    }
    // Weighted: skip the bone lists and weights of the vertices before start.
    // A deform holds one offset per bone weight.
    size_t v = 0, b = 0;
    // v walks the bone lists and b the weight triples, and both must move together. For a list
    // starting 2, 0, 1, 1, 3 and a start of 4, v goes 0, 3, 5 and b goes 0, 6, 9, which is where
    // the third vertex begins.
    for (int i = 0; i < start; i += 2) {
        if (v >= self->bones.size()) return;
        const int n = self->bones[v];
        v += size_t(n) + 1;
        b += size_t(n) * 3;
    }
    for (int w = offset; w < count; w += stride) {
        if (v >= self->bones.size()) break;
        float wx = 0, wy = 0;
        int n = self->bones[v++];
        for (; n > 0; --n, ++v, b += 3) {
            if (v >= self->bones.size()) break;
            const int boneIndex = self->bones[v];
            // The continue still runs the loop's step, so an influence with an unusable bone index
            // or missing weight data is dropped alone and both cursors stay aligned for the
            // influences after it.
            if (boneIndex < 0 || boneIndex >= int(skeleton->bones.size()) || b + 2 >= self->vertices.size()) continue;
            const spBone* bone = skeleton->bones[size_t(boneIndex)];
            float vx = self->vertices[b], vy = self->vertices[b + 1];
            const float weight = self->vertices[b + 2];
            if (useDeform) {
                // Converts the position among triples to one among pairs: the fourth influence has
                // b = 9 and so f = 6.
                const size_t f = b / 3 * 2;
                vx += deform[f];
                vy += deform[f + 1];
            }
            // The bone's translation is scaled by the weight as well, and nothing is normalised
            // here. The weights of a vertex have to sum to 1, or it is pulled towards the world
            // origin or pushed away from it.
            wx += (vx * bone->a + vy * bone->b + bone->worldX) * weight;
            wy += (vx * bone->c + vy * bone->d + bone->worldY) * weight;
        }
        out[w] = wx;
        out[w + 1] = wy;
    }
}

// Gives back the reference taken in spMeshAttachment_setParentMesh, so a parent mesh stays alive
// for as long as a linked mesh points to it, even after its skin has gone.
spMeshAttachment::~spMeshAttachment() { spAttachment_dispose(parentMesh); }

// Makes self a linked mesh by copying the parent's geometry, so later edits to the parent do not
// reach it. regionUVs changes but uvs does not, so spMeshAttachment_updateUVs must follow. A null
// parent, or self as the parent, changes nothing.
void spMeshAttachment_setParentMesh(spMeshAttachment* self, spMeshAttachment* parent) {
    if (parent == nullptr || parent == self) return;
    // The new reference is taken before the old one is released. If parent is already the parent
    // mesh and this is its last reference, the other order would delete it before the copies
    // below.
    ++parent->refCount;
    spAttachment_dispose(self->parentMesh);
    self->parentMesh = parent;
    self->bones = parent->bones;
    self->vertices = parent->vertices;
    self->worldVerticesLength = parent->worldVerticesLength;
    self->regionUVs = parent->regionUVs;
    self->triangles = parent->triangles;
    self->hullLength = parent->hullLength;
    self->edges = parent->edges;
    // The parent's size is taken only when neither dimension is set, so a linked mesh with a size
    // of its own keeps it.
    if (self->width == 0 && self->height == 0) {
        self->width = parent->width;
        self->height = parent->height;
    }
}

// Rebuilds the page coordinates from regionUVs, which are relative to the image. It has to run
// again whenever the region or regionUVs changes. Without a region the relative coordinates are
// used as they are.
void spMeshAttachment_updateUVs(spMeshAttachment* self) {
    self->uvs.assign(self->regionUVs.size(), 0.0f);
    const spAtlasRegion* r = self->region;
    if (r == nullptr) {
        self->uvs = self->regionUVs;
        return;
    }
    const float w = r->u2 - r->u, h = r->v2 - r->v;
    for (size_t i = 0; i + 1 < self->regionUVs.size(); i += 2) {
        const float u = self->regionUVs[i], v = self->regionUVs[i + 1];
        if (r->degrees == 90) {
            // Turned on the page: the image's x runs down the page, its y right to left.
            self->uvs[i] = r->u + (1.0f - v) * w;
            self->uvs[i + 1] = r->v + u * h;
        } else {
            // With u = 0.25 and u2 = 0.75 the span w is 0.5, so a relative coordinate of 0.5 lands
            // at 0.25 + 0.5 * 0.5 = 0.5 on the page.
            self->uvs[i] = r->u + u * w;
            self->uvs[i + 1] = r->v + v * h;
        }
    }
}

// ---- skins ----

spSkin* spSkin_create(const char* name) {
    auto* skin = new spSkin;
    skin->name = name != nullptr ? name : "";
    return skin;
}

// Releases one reference per entry, so attachments that another skin or a linked mesh also holds
// survive. Slots hold plain pointers without a reference, so a slot must not go on showing an
// attachment that was freed here.
void spSkin_dispose(spSkin* skin) {
    if (skin == nullptr) return;
    for (auto& [key, attachment] : skin->entries) spAttachment_dispose(attachment);
    delete skin;
}

// The skin takes a reference of its own, and an entry already stored under the same slot and name
// is replaced. A null attachment is ignored; it does not remove the entry.
void spSkin_setAttachment(spSkin* skin, int slotIndex, const char* name, spAttachment* attachment) {
    if (skin == nullptr || attachment == nullptr) return;
    // Counting up first matters when the same attachment is set again: a count of 1 goes to 2 and
    // back to 1. Releasing the old entry first would delete the object being stored.
    ++attachment->refCount;
    auto [it, added] = skin->entries.try_emplace({slotIndex, name != nullptr ? name : ""}, attachment);
    // try_emplace leaves an existing entry alone, so it->second is still the old attachment here
    // and its reference must be released before it is overwritten.
    if (!added) {
        spAttachment_dispose(it->second);
        it->second = attachment;
    }
}

// The result is borrowed: no reference is added, so it is valid only while some holder keeps the
// attachment.
spAttachment* spSkin_getAttachment(const spSkin* skin, int slotIndex, const char* name) {
    if (skin == nullptr || name == nullptr) return nullptr;
    auto it = skin->entries.find({slotIndex, name});
    return it != skin->entries.end() ? it->second : nullptr;
}

// Merges other into skin. Bones and constraints are added once each, while for attachments under
// the same slot and name the one from other wins. Attachments are shared by reference count, not
// cloned, so other can be disposed afterwards.
void spSkin_addSkin(spSkin* skin, const spSkin* other) {
    if (skin == nullptr || other == nullptr) return;
    for (spBoneData* b : other->bones)
        if (std::find(skin->bones.begin(), skin->bones.end(), b) == skin->bones.end()) skin->bones.push_back(b);
    auto addAll = [](auto& to, const auto& from) {
        for (auto* c : from)
            if (std::find(to.begin(), to.end(), c) == to.end()) to.push_back(c);
    };
    addAll(skin->ikConstraints, other->ikConstraints);
    addAll(skin->transformConstraints, other->transformConstraints);
    addAll(skin->pathConstraints, other->pathConstraints);
    for (const auto& [key, attachment] : other->entries)
        spSkin_setAttachment(skin, key.first, key.second.c_str(), attachment);
}

// ---- animations and skeleton data ----

spAnimation* spAnimation_create(const char* name, float duration) {
    auto* a = new spAnimation;
    a->name = name != nullptr ? name : "";
    a->duration = duration;
    return a;
}

// The animation owns its timelines, so a timeline must not be placed in two animations.
void spAnimation_dispose(spAnimation* animation) {
    if (animation == nullptr) return;
    for (spTimeline* t : animation->timelines) delete t;
    delete animation;
}

// Skeletons keep pointers into this data, down to each bone and slot, so none of them can be used
// after this call. defaultSkin gets no release of its own here; it is freed through the skins
// list.
void spSkeletonData_dispose(spSkeletonData* data) {
    if (data == nullptr) return;
    for (spAnimation* a : data->animations) spAnimation_dispose(a);
    for (spSkin* s : data->skins) spSkin_dispose(s);
    for (spEventData* e : data->events) delete e;
    for (spIkConstraintData* c : data->ikConstraints) delete c;
    for (spTransformConstraintData* c : data->transformConstraints) delete c;
    for (spPathConstraintData* c : data->pathConstraints) delete c;
    for (spSlotData* s : data->slots) delete s;
    for (spBoneData* b : data->bones) delete b;
    delete data;
}

// A linear search in list order: of several items with the same name the first is returned, and a
// null name finds nothing.
template <typename T>
static T* FindNamed(const std::vector<T*>& list, const char* name) {
    if (name == nullptr) return nullptr;
    for (T* item : list)
        if (item->name == name) return item;
    return nullptr;
}

spBoneData* spSkeletonData_findBone(const spSkeletonData* data, const char* name) {
    return data != nullptr ? FindNamed(data->bones, name) : nullptr;
}
spSlotData* spSkeletonData_findSlot(const spSkeletonData* data, const char* name) {
    return data != nullptr ? FindNamed(data->slots, name) : nullptr;
}
// Gives the index stored in the slot data, or -1 when the data or name is null or the name is
// unknown. Callers have to test for -1 before indexing with it.
int spSkeletonData_findSlotIndex(const spSkeletonData* data, const char* name) {
    const spSlotData* s = spSkeletonData_findSlot(data, name);
    return s != nullptr ? s->index : -1;
}
spSkin* spSkeletonData_findSkin(const spSkeletonData* data, const char* name) {
    return data != nullptr ? FindNamed(data->skins, name) : nullptr;
}
spEventData* spSkeletonData_findEvent(const spSkeletonData* data, const char* name) {
    return data != nullptr ? FindNamed(data->events, name) : nullptr;
}
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* data, const char* name) {
    return data != nullptr ? FindNamed(data->animations, name) : nullptr;
}
spIkConstraintData* spSkeletonData_findIkConstraint(const spSkeletonData* data, const char* name) {
    return data != nullptr ? FindNamed(data->ikConstraints, name) : nullptr;
}
spTransformConstraintData* spSkeletonData_findTransformConstraint(const spSkeletonData* data, const char* name) {
    return data != nullptr ? FindNamed(data->transformConstraints, name) : nullptr;
}
spPathConstraintData* spSkeletonData_findPathConstraint(const spSkeletonData* data, const char* name) {
    return data != nullptr ? FindNamed(data->pathConstraints, name) : nullptr;
}

// ---- bones ----

void spBone_setYDown(int yDown) { g_yDown = yDown; }
int spBone_isYDown() { return g_yDown; }

// Resets only the local pose. The applied values and the world matrix keep their old contents
// until the next world transform update.
void spBone_setToSetupPose(spBone* bone) {
    const spBoneData* d = bone->data;
    bone->x = d->x;
    bone->y = d->y;
    bone->rotation = d->rotation;
    bone->scaleX = d->scaleX;
    bone->scaleY = d->scaleY;
    bone->shearX = d->shearX;
    bone->shearY = d->shearY;
}

void spBone_updateWorldTransform(spBone* bone) {
    spBone_updateWorldTransformWith(bone, bone->x, bone->y, bone->rotation, bone->scaleX, bone->scaleY, bone->shearX,
                                    bone->shearY);
}

// Builds the world matrix from the given local values instead of the bone's own pose, which stays
// unchanged. The parent's matrix is read as it stands, so the parent must already have been
// updated. Columns (a, c) and (b, d) are the bone's x and y axes in the world.
void spBone_updateWorldTransformWith(spBone* bone, float x, float y, float rotation, float scaleX, float scaleY,
                                     float shearX, float shearY) {
    // The values used are recorded as the applied pose, so that it keeps describing the matrix
    // built below.
    bone->ax = x, bone->ay = y, bone->arotation = rotation, bone->ascaleX = scaleX, bone->ascaleY = scaleY;
    bone->ashearX = shearX, bone->ashearY = shearY;
    const spSkeleton* skeleton = bone->skeleton;
    const float sx = skeleton->scaleX, sy = g_yDown ? -skeleton->scaleY : skeleton->scaleY;
    const spBone* parent = bone->parent;
    if (parent == nullptr) {
        // The y axis is placed separately at 90 degrees plus its own shear. With no rotation or
        // shear and unit scales, a = 1, b = 0, c = 0 and d = 1; with the y axis pointing down, sy
        // is negative and d becomes -1.
        const float rx = (rotation + shearX) * kDegRad, ry = (rotation + 90 + shearY) * kDegRad;
        bone->a = std::cos(rx) * scaleX * sx;
        bone->b = std::cos(ry) * scaleY * sx;
        bone->c = std::sin(rx) * scaleX * sy;
        bone->d = std::sin(ry) * scaleY * sy;
        bone->worldX = x * sx + skeleton->x;
        bone->worldY = y * sy + skeleton->y;
        return;
    }
    float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    // The position goes through the parent's full matrix in every mode. The switch below decides
    // only how the axes inherit from the parent.
    bone->worldX = pa * x + pb * y + parent->worldX;
    bone->worldY = pc * x + pd * y + parent->worldY;
    switch (bone->data->transformMode) {
    case SP_TRANSFORMMODE_NORMAL: {
        const float rx = (rotation + shearX) * kDegRad, ry = (rotation + 90 + shearY) * kDegRad;
        const float la = std::cos(rx) * scaleX, lb = std::cos(ry) * scaleY;
        const float lc = std::sin(rx) * scaleX, ld = std::sin(ry) * scaleY;
        bone->a = pa * la + pb * lc;
        bone->b = pa * lb + pb * ld;
        bone->c = pc * la + pd * lc;
        bone->d = pc * lb + pd * ld;
        return;
    }
    case SP_TRANSFORMMODE_ONLYTRANSLATION: {
        const float rx = (rotation + shearX) * kDegRad, ry = (rotation + 90 + shearY) * kDegRad;
        bone->a = std::cos(rx) * scaleX;
        bone->b = std::cos(ry) * scaleY;
        bone->c = std::sin(rx) * scaleX;
        bone->d = std::sin(ry) * scaleY;
        break;
    }
    case SP_TRANSFORMMODE_NOROTATIONORREFLECTION: {
        // The parent's scale and shear are kept, its rotation and reflection dropped.
        float s = pa * pa + pc * pc, prx = 0;
        if (s > 0.0001f) {
            // The y axis is rebuilt at right angles to the x axis, and the absolute value removes
            // a mirrored parent. For a parent scaled 2 by 3 under an unscaled skeleton, s = 6 / 4
            // = 1.5, so pa = 2 and pd = 2 * 1.5 = 3.
            s = std::fabs(pa * pd - pb * pc) / s;
            pa /= sx;
            pc /= sy;
            pb = pc * s;
            pd = pa * s;
            prx = std::atan2(pc, pa) * kRadDeg;
        } else {
            pa = 0;
            pc = 0;
            // The parent's x axis has collapsed and has no direction, so its rotation is taken
            // from the y axis instead. A y axis pointing straight up has an angle of 90, which
            // gives a rotation of 0.
            prx = 90 - std::atan2(pd, pb) * kRadDeg;
        }
        // The frame multiplied in below still contains the parent's rotation, so it is subtracted
        // beforehand. With an unscaled parent turned by 30 and a local rotation of 10, rx is -20
        // and the product comes out at 10.
        const float rx = (rotation + shearX - prx) * kDegRad, ry = (rotation + shearY - prx + 90) * kDegRad;
        const float la = std::cos(rx) * scaleX, lb = std::cos(ry) * scaleY;
        const float lc = std::sin(rx) * scaleX, ld = std::sin(ry) * scaleY;
        bone->a = pa * la - pb * lc;
        bone->b = pa * lb - pb * ld;
        bone->c = pc * la + pd * lc;
        bone->d = pc * lb + pd * ld;
        break;
    }
    case SP_TRANSFORMMODE_NOSCALE:
    case SP_TRANSFORMMODE_NOSCALEORREFLECTION: {
        // The parent's rotation is kept (as a unit frame), its scale dropped.
        const float cos = std::cos(rotation * kDegRad), sin = std::sin(rotation * kDegRad);
        // This is the direction that the parent's matrix gives the bone's rotated x axis. The
        // skeleton's scale is divided out because it is multiplied back in after the switch.
        float za = (pa * cos + pb * sin) / sx, zc = (pc * cos + pd * sin) / sy;
        float s = std::sqrt(za * za + zc * zc);
        // A vector too short to have a direction is not inverted. It is multiplied by its own tiny
        // length instead, so the axes shrink towards zero rather than blow up.
        if (s > 0.00001f) s = 1 / s;
        za *= s;
        zc *= s;
        s = std::sqrt(za * za + zc * zc);
        // A flip of the skeleton also makes the determinant negative, so a parent counts as
        // mirrored only when its sign differs from the skeleton's. With sx = -1, sy = 1 and an
        // unmirrored parent both sides are true, and s stays positive.
        if (bone->data->transformMode == SP_TRANSFORMMODE_NOSCALE &&
            ((pa * pd - pb * pc < 0) != ((sx < 0) != (sy < 0))))
            s = -s;
        const float r = 3.14159265358979323846f / 2 + std::atan2(zc, za);
        const float zb = std::cos(r) * s, zd = std::sin(r) * s;
        // Only shear and scale go into the local matrix here, because the rotation is already part
        // of the frame (za, zc).
        const float la = std::cos(shearX * kDegRad) * scaleX, lb = std::cos((90 + shearY) * kDegRad) * scaleY;
        const float lc = std::sin(shearX * kDegRad) * scaleX, ld = std::sin((90 + shearY) * kDegRad) * scaleY;
        bone->a = za * la + zb * lc;
        bone->b = za * lb + zb * ld;
        bone->c = zc * la + zd * lc;
        bone->d = zc * lb + zd * ld;
        break;
    }
    }
    // The modes other than normal have built their axes without the skeleton's scale and get it
    // here. The root and normal cases return earlier because their matrices already contain it,
    // and passing through here would apply it twice.
    bone->a *= sx;
    bone->b *= sx;
    bone->c *= sy;
    bone->d *= sy;
}

namespace {

// Lets collapsed scales and singular matrices produce zeros instead of infinities in the inverse
// calculations below.
float Reciprocal(float v) { return v != 0 ? 1 / v : 0.0f; }

// The applied rotation, scale and shear of a local matrix (the x axis takes
// no shear): the values the world transform turns back into that matrix.
void DecomposeApplied(spBone* bone, float ra, float rb, float rc, float rd) {
    // The x shear is folded into the rotation, so the values can differ from the original pose
    // while giving the same matrix. Rotation 10 with shearX 5 and shearY 0 comes back as rotation
    // 15, shearX 0 and shearY -5.
    bone->ashearX = 0;
    bone->ascaleX = std::sqrt(ra * ra + rc * rc);
    if (bone->ascaleX > 0.0001f) {
        // The y column along the x axis (p) and across it (q): scaleY times
        // (-sin, cos) of the y shear; a negative q is a mirrored y axis.
        const float p = (ra * rb + rc * rd) / bone->ascaleX;
        const float q = (ra * rd - rb * rc) / bone->ascaleX;
        const float length = std::sqrt(p * p + q * q);
        bone->ascaleY = q < 0 ? -length : length;
        bone->ashearY = std::atan2(q < 0 ? p : -p, std::fabs(q)) * kRadDeg;
        bone->arotation = std::atan2(rc, ra) * kRadDeg;
    } else {
        bone->ascaleX = 0;
        // With no usable x axis, the y axis alone supplies both the scale and the rotation, and
        // the shear is set to zero.
        bone->ascaleY = std::sqrt(rb * rb + rd * rd);
        bone->ashearY = 0;
        bone->arotation = 90 - std::atan2(rd, rb) * kRadDeg;
    }
}

// m^-1 * (a b; c d), m = (ma mb; mc md); a singular m gives zeros.
void SolveLocal(float ma, float mb, float mc, float md, const spBone* bone, float* ra, float* rb, float* rc,
                float* rd) {
    const float inv = Reciprocal(ma * md - mb * mc);
    *ra = (md * bone->a - mb * bone->c) * inv;
    *rb = (md * bone->b - mb * bone->d) * inv;
    *rc = (ma * bone->c - mc * bone->a) * inv;
    *rd = (ma * bone->d - mc * bone->b) * inv;
}

}  // namespace

// Runs spBone_updateWorldTransformWith backwards: it derives applied values from the bone's
// present world matrix, for when that matrix was written directly. The parent's matrix must be
// current. Only the applied fields are written, and the two functions must be changed together.
void spBone_updateAppliedTransform(spBone* bone) {
    const spSkeleton* skeleton = bone->skeleton;
    const spBone* parent = bone->parent;
    // The parent's frame; a root bone's is the skeleton's scale at its position.
    const float sx = skeleton->scaleX, sy = g_yDown ? -skeleton->scaleY : skeleton->scaleY;
    float pa = sx, pb = 0, pc = 0, pd = sy;
    float px = skeleton->x, py = skeleton->y;
    if (parent != nullptr) pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d, px = parent->worldX, py = parent->worldY;
    // The position is always placed in the parent's whole frame.
    const float pid = Reciprocal(pa * pd - pb * pc);
    const float dx = bone->worldX - px, dy = bone->worldY - py;
    // The world offset from the parent is multiplied by the inverse of the parent's matrix. If
    // that matrix is singular, pid is 0 and the applied position becomes 0, 0.
    bone->ax = dx * pd * pid - dy * pb * pid;
    bone->ay = dy * pa * pid - dx * pc * pid;
    // Rotation, scale and shear: the inverse of what the world transform does
    // with the parent's frame under the bone's transform mode.
    float ra, rb, rc, rd;
    // The forward transform ignores the mode of a root bone, so the inverse must ignore it as
    // well.
    const spTransformMode mode = parent == nullptr ? SP_TRANSFORMMODE_NORMAL : bone->data->transformMode;
    switch (mode) {
    case SP_TRANSFORMMODE_NORMAL:
        SolveLocal(pa, pb, pc, pd, bone, &ra, &rb, &rc, &rd);
        DecomposeApplied(bone, ra, rb, rc, rd);
        return;
    case SP_TRANSFORMMODE_ONLYTRANSLATION:
        // Only the skeleton's scale lies over the local matrix.
        SolveLocal(sx, 0, 0, sy, bone, &ra, &rb, &rc, &rd);
        DecomposeApplied(bone, ra, rb, rc, rd);
        return;
    case SP_TRANSFORMMODE_NOROTATIONORREFLECTION: {
        // The parent's scale and shear without its rotation, over the local
        // matrix turned back by the parent's rotation.
        float s = pa * pa + pc * pc, prx = 0;
        // These defaults match the forward branch for a collapsed x axis, where the first column
        // is zero and the parent's y axis is kept unchanged.
        float qa = 0, qb = pb, qc = 0, qd = pd;
        if (s > 0.0001f) {
            s = std::fabs(pa * pd - pb * pc) / s;
            qa = pa / sx;
            qc = pc / sy;
            qb = qc * s;
            qd = qa * s;
            prx = std::atan2(qc, qa) * kRadDeg;
        } else {
            prx = 90 - std::atan2(pd, pb) * kRadDeg;
        }
        // The minus sign mirrors the forward formula, which subtracts the pb terms. The skeleton's
        // scale is included in the rows because the forward path multiplies it in at the end.
        SolveLocal(sx * qa, -sx * qb, sy * qc, sy * qd, bone, &ra, &rb, &rc, &rd);
        DecomposeApplied(bone, ra, rb, rc, rd);
        // The forward path subtracts the parent's rotation before building the matrix, so it has
        // to be added back to obtain the value that path expects.
        bone->arotation += prx;
        return;
    }
    case SP_TRANSFORMMODE_NOSCALE:
    case SP_TRANSFORMMODE_NOSCALEORREFLECTION: {
        // The world matrix is the skeleton's scale over a unit frame along the
        // parent's image of the local rotation, over the local scale and
        // shear. The frame's x axis is the world x axis without the skeleton's
        // scale (the local x axis takes no shear).
        const float isx = Reciprocal(sx), isy = Reciprocal(sy);
        float ux = bone->a * isx, uy = bone->c * isy;
        const float len = std::sqrt(ux * ux + uy * uy);
        if (len > 0.00001f) {
            ux /= len;
            uy /= len;
        } else {
            // A collapsed x axis has no direction, so the world x axis stands in and the frame
            // stays orthonormal.
            ux = 1;
            uy = 0;
        }
        float flip = 1;
        if (mode == SP_TRANSFORMMODE_NOSCALE && ((pa * pd - pb * pc < 0) != ((sx < 0) != (sy < 0)))) flip = -1;
        // The frame (ux -uy*flip; uy ux*flip) is orthonormal: its inverse is
        // its transpose.
        const float wa = bone->a * isx, wb = bone->b * isx, wc = bone->c * isy, wd = bone->d * isy;
        ra = ux * wa + uy * wc;
        rb = ux * wb + uy * wd;
        rc = flip * (-uy * wa + ux * wc);
        rd = flip * (-uy * wb + ux * wd);
        DecomposeApplied(bone, ra, rb, rc, rd);
        // The local rotation whose image under the parent's frame (without the
        // skeleton's scale) points along the frame's x axis.
        const float qa = pa * isx, qb = pb * isx, qc = pc * isy, qd = pd * isy;
        const float qdet = qa * qd - qb * qc;
        float rotation = std::atan2(uy, ux) * kRadDeg;
        // A flattened parent frame cannot be inverted. In that case the world angle of the axis,
        // computed on the line before, is kept as the rotation.
        if (std::fabs(qdet) > 1e-12f)
            rotation = std::atan2((qa * uy - qc * ux) / qdet, (qd * ux - qb * uy) / qdet) * kRadDeg;
        // The decomposition measured the rotation against a frame already lined up with the bone's
        // x axis, so that part is about 0 and the sum is the local rotation found here.
        bone->arotation += rotation;
        return;
    }
    }
}

float spBone_getWorldRotationX(const spBone* bone) { return std::atan2(bone->c, bone->a) * kRadDeg; }
// Measures the y axis itself, so an unrotated, unsheared bone gives 90 here and 0 for the x axis.
float spBone_getWorldRotationY(const spBone* bone) { return std::atan2(bone->d, bone->b) * kRadDeg; }
// A length has no sign, so mirroring does not show in the world scales.
float spBone_getWorldScaleX(const spBone* bone) { return std::sqrt(bone->a * bone->a + bone->c * bone->c); }
float spBone_getWorldScaleY(const spBone* bone) { return std::sqrt(bone->b * bone->b + bone->d * bone->d); }

// Inverts the world matrix as last computed, so the bone must have been updated first. A bone with
// a collapsed axis has no inverse and gives 0, 0.
void spBone_worldToLocal(const spBone* bone, float worldX, float worldY, float* localX, float* localY) {
    const float det = bone->a * bone->d - bone->b * bone->c;
    const float inv = det != 0 ? 1 / det : 0.0f;
    const float x = worldX - bone->worldX, y = worldY - bone->worldY;
    *localX = x * bone->d * inv - y * bone->b * inv;
    *localY = y * bone->a * inv - x * bone->c * inv;
}

void spBone_localToWorld(const spBone* bone, float localX, float localY, float* worldX, float* worldY) {
    *worldX = localX * bone->a + localY * bone->b + bone->worldX;
    *worldY = localX * bone->c + localY * bone->d + bone->worldY;
}

// ---- slots ----

namespace {
// Guards the casts to spVertexAttachment below. Types other than region and point are taken to
// have vertices, so a new type without them must be excluded here.
bool IsVertex(const spAttachment* a) {
    return a != nullptr && a->type != SP_ATTACHMENT_REGION && a->type != SP_ATTACHMENT_POINT;
}
}  // namespace

// The slot only borrows the attachment and takes no reference. Setting the attachment it already
// has changes nothing, so both the deform and the time stamp remain. The update cache is not
// rebuilt either.
void spSlot_setAttachment(spSlot* slot, spAttachment* attachment) {
    if (slot->attachment == attachment) return;
    // A deform stays when the new attachment takes its deform keys from the
    // same attachment as the old one (linked meshes of one parent).
    if (!IsVertex(attachment) || !IsVertex(slot->attachment) ||
        static_cast<spVertexAttachment*>(attachment)->deformAttachment !=
            static_cast<spVertexAttachment*>(slot->attachment)->deformAttachment)
        slot->deform.clear();
    slot->attachment = attachment;
    // Records when the attachment was shown, on the clock that spSkeleton_update advances. A slot
    // without a bone has no skeleton to ask and gets 0.
    slot->attachmentTime = slot->bone != nullptr ? slot->bone->skeleton->time : 0.0f;
}

void spSlot_setToSetupPose(spSlot* slot) {
    slot->color = slot->data->color;
    slot->darkColor = slot->data->darkColor;
    slot->hasDarkColor = slot->data->hasDarkColor;
    if (!slot->data->hasAttachmentName) {
        spSlot_setAttachment(slot, nullptr);
        return;
    }
    // Clearing the pointer first defeats the early return in spSlot_setAttachment. Otherwise a
    // slot already showing its setup attachment would keep its deform and its old time stamp.
    slot->attachment = nullptr;
    spSlot_setAttachment(slot, spSkeleton_getAttachmentForSlotIndex(slot->bone->skeleton, slot->data->index,
                                                                      slot->data->attachmentName.c_str()));
}

// ---- skeleton ----

spSkeleton* spSkeleton_create(spSkeletonData* data) {
    // Builds a posed instance over shared data, which it borrows and which must outlive it. The
    // result is in the setup pose with its update order ready, but its world matrices are not
    // computed until spSkeleton_updateWorldTransform runs.
    if (data == nullptr) return nullptr;
    auto* s = new spSkeleton;
    s->data = data;
    for (spBoneData* bd : data->bones) {
        auto* b = new spBone;
        b->data = bd;
        b->skeleton = s;
        // The parent is looked up in a list that is still being filled, so the data must list
        // parents before their children and each bone's index must be its position in the list.
        b->parent = bd->parent != nullptr ? s->bones[size_t(bd->parent->index)] : nullptr;
        if (b->parent != nullptr) b->parent->children.push_back(b);
        spBone_setToSetupPose(b);
        s->bones.push_back(b);
    }
    auto bonesOf = [s](const std::vector<spBoneData*>& list) {
        std::vector<spBone*> out;
        for (const spBoneData* bd : list) out.push_back(s->bones[size_t(bd->index)]);
        return out;
    };
    for (spIkConstraintData* cd : data->ikConstraints) {
        auto* c = new spIkConstraint;
        c->data = cd;
        c->bones = bonesOf(cd->bones);
        c->target = s->bones[size_t(cd->target->index)];
        s->ikConstraints.push_back(c);
    }
    for (spTransformConstraintData* cd : data->transformConstraints) {
        auto* c = new spTransformConstraint;
        c->data = cd;
        c->bones = bonesOf(cd->bones);
        c->target = s->bones[size_t(cd->target->index)];
        s->transformConstraints.push_back(c);
    }
    // Slots are created before the path constraints because a path constraint's target is a slot,
    // while the other two constraint types target bones.
    for (spSlotData* sd : data->slots) {
        auto* slot = new spSlot;
        slot->data = sd;
        slot->bone = s->bones[size_t(sd->boneData->index)];
        s->slots.push_back(slot);
    }
    for (spPathConstraintData* cd : data->pathConstraints) {
        auto* c = new spPathConstraint;
        c->data = cd;
        c->bones = bonesOf(cd->bones);
        c->target = s->slots[size_t(cd->target->index)];
        s->pathConstraints.push_back(c);
    }
    s->drawOrder = s->slots;
    spSkeleton_setBonesToSetupPose(s);
    for (spSlot* slot : s->slots) spSlot_setToSetupPose(slot);
    // The cache comes last because sorting a path constraint looks at the attachment its target
    // slot is showing, which the setup pose has just chosen.
    spSkeleton_updateCache(s);
    return s;
}

// Frees only the instance's own objects. The skeleton data, the skin and the attachments are
// borrowed and stay.
void spSkeleton_dispose(spSkeleton* skeleton) {
    if (skeleton == nullptr) return;
    for (spIkConstraint* c : skeleton->ikConstraints) delete c;
    for (spTransformConstraint* c : skeleton->transformConstraints) delete c;
    for (spPathConstraint* c : skeleton->pathConstraints) delete c;
    for (spSlot* s : skeleton->slots) delete s;
    for (spBone* b : skeleton->bones) delete b;
    delete skeleton;
}

// ---- the update order ----

namespace {

template <typename T>
bool Holds(const std::vector<T*>& list, const T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The bone after its unsorted parents (walked without recursion: a file may
// chain any number of bones).
void SortBone(spSkeleton* s, spBone* bone) {
    if (bone->sorted) return;
    std::vector<spBone*> chain;
    // The climb stops at the first ancestor already placed, and the chain is then added in
    // reverse. For C under B under a placed root the chain is C, B and the cache receives B, then
    // C.
    for (spBone* b = bone; b != nullptr && !b->sorted; b = b->parent) chain.push_back(b);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->sorted = true;
        s->updateCache.push_back({SP_UPDATE_BONE, *it});
    }
}

// Bones below a constrained bone are updated again after the constraint.
void SortReset(const std::vector<spBone*>& bones) {
    std::vector<spBone*> stack(bones.rbegin(), bones.rend());
    while (!stack.empty()) {
        spBone* bone = stack.back();
        stack.pop_back();
        if (!bone->active) continue;
        // Clearing the flag lets a later SortBone add the bone a second time, so it is rebuilt
        // from its parent's matrix as the constraint left it. An unplaced bone needs no second
        // entry, and its children are not visited.
        if (bone->sorted) stack.insert(stack.end(), bone->children.rbegin(), bone->children.rend());
        bone->sorted = false;
    }
}

// A constraint that needs a skin is active only while the skin holds it.
template <typename T>
bool SkinHolds(const spSkeleton* s, bool required, std::vector<T*> spSkin::*list, const T* data) {
    return !required || (s->skin != nullptr && Holds(s->skin->*list, data));
}

// Places the target and the constrained bones first, then the constraint, so that it works on
// current matrices. An inactive constraint gets no cache entry and therefore does not run.
void SortIk(spSkeleton* s, spIkConstraint* c) {
    c->active = c->target->active && SkinHolds(s, c->data->skinRequired, &spSkin::ikConstraints, c->data);
    for (spBone* b : c->bones) c->active = c->active && b->active;
    if (!c->active || c->bones.empty()) return;
    SortBone(s, c->target);
    spBone* parent = c->bones.front();
    SortBone(s, parent);
    if (c->bones.size() == 1) {
        s->updateCache.push_back({SP_UPDATE_IK_CONSTRAINT, c});
        SortReset(parent->children);
    } else {
        spBone* child = c->bones.back();
        SortBone(s, child);
        s->updateCache.push_back({SP_UPDATE_IK_CONSTRAINT, c});
        SortReset(parent->children);
        // The reset above also cleared the child, which lies below the parent. Marking it as
        // placed again prevents a plain bone update from overwriting the constraint's result,
        // while the bones below it remain due for an update.
        child->sorted = true;
    }
}

void SortTransform(spSkeleton* s, spTransformConstraint* c) {
    c->active = c->target->active && SkinHolds(s, c->data->skinRequired, &spSkin::transformConstraints, c->data);
    for (spBone* b : c->bones) c->active = c->active && b->active;
    if (!c->active) return;
    SortBone(s, c->target);
    for (spBone* b : c->bones) {
        if (c->data->local && b->parent != nullptr) SortBone(s, b->parent);
        SortBone(s, b);
    }
    s->updateCache.push_back({SP_UPDATE_TRANSFORM_CONSTRAINT, c});
    // Resetting and marking need separate loops. If the list holds B and then its parent A, a
    // single loop would mark B and then clear it again while resetting A's children.
    for (spBone* b : c->bones) SortReset(b->children);
    for (spBone* b : c->bones) b->sorted = true;
}

// The bones a path attachment's vertices hang on come before the path constraint.
void SortPathAttachmentBones(spSkeleton* s, const spAttachment* a, spBone* slotBone) {
    if (a == nullptr || a->type != SP_ATTACHMENT_PATH) return;
    const auto* path = static_cast<const spPathAttachment*>(a);
    if (path->bones.empty()) {
        SortBone(s, slotBone);
        return;
    }
    for (size_t i = 0; i < path->bones.size();) {
        int n = path->bones[i++];
        for (; n > 0 && i < path->bones.size(); --n, ++i) {
            const int index = path->bones[i];
            if (index >= 0 && size_t(index) < s->bones.size()) SortBone(s, s->bones[size_t(index)]);
        }
    }
}

// Covers every path this skin has for the slot, not just the one on show, because switching the
// slot's attachment does not rebuild the cache.
void SortPathSkin(spSkeleton* s, const spSkin* skin, int slotIndex, spBone* slotBone) {
    if (skin == nullptr) return;
    for (const auto& [key, attachment] : skin->entries)
        if (key.first == slotIndex) SortPathAttachmentBones(s, attachment, slotBone);
}

void SortPath(spSkeleton* s, spPathConstraint* c) {
    c->active = c->target->bone->active && SkinHolds(s, c->data->skinRequired, &spSkin::pathConstraints, c->data);
    for (spBone* b : c->bones) c->active = c->active && b->active;
    if (!c->active) return;
    const int slotIndex = c->target->data->index;
    spBone* slotBone = c->target->bone;
    SortPathSkin(s, s->skin, slotIndex, slotBone);
    if (s->data->defaultSkin != s->skin) SortPathSkin(s, s->data->defaultSkin, slotIndex, slotBone);
    // The attachment on show may come from neither of the two skins, so it is handled separately.
    // Bones that are already placed are skipped.
    SortPathAttachmentBones(s, c->target->attachment, slotBone);
    for (spBone* b : c->bones) SortBone(s, b);
    s->updateCache.push_back({SP_UPDATE_PATH_CONSTRAINT, c});
    for (spBone* b : c->bones) SortReset(b->children);
    for (spBone* b : c->bones) b->sorted = true;
}

}  // namespace

// Works out the order in which bones and constraints are updated. It must run again whenever the
// skin, the active bones or a constraint's order changes; spSkeleton_setSkin calls it for the
// skin.
void spSkeleton_updateCache(spSkeleton* s) {
    s->updateCache.clear();
    for (spBone* b : s->bones) {
        // Marking a bone that needs a skin as already placed keeps SortBone from adding it, so it
        // stays out of the cache unless the skin's loop below clears the mark.
        b->sorted = b->data->skinRequired;
        b->active = !b->sorted;
    }
    if (s->skin != nullptr) {
        // A skin's bones are active with their parents up to the root.
        for (const spBoneData* bd : s->skin->bones) {
            for (spBone* b = s->bones[size_t(bd->index)]; b != nullptr; b = b->parent) {
                b->sorted = false;
                b->active = true;
            }
        }
    }
    // Constraints by their order; among equal orders IK, then transform, then path.
    struct Item {
        int order, kind;
        size_t index;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < s->ikConstraints.size(); ++i) items.push_back({s->ikConstraints[i]->data->order, 0, i});
    for (size_t i = 0; i < s->transformConstraints.size(); ++i)
        items.push_back({s->transformConstraints[i]->data->order, 1, i});
    for (size_t i = 0; i < s->pathConstraints.size(); ++i) items.push_back({s->pathConstraints[i]->data->order, 2, i});
    // The items were added as IK, transform and path, and a stable sort keeps that sequence for
    // equal orders. IK 1, transform 0 and path 1 run as transform, IK, path.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order < b.order; });
    for (const Item& it : items) {
        if (it.kind == 0) SortIk(s, s->ikConstraints[it.index]);
        else if (it.kind == 1) SortTransform(s, s->transformConstraints[it.index]);
        else SortPath(s, s->pathConstraints[it.index]);
    }
    // Adds the bones no constraint needed and those that were reset. With an IK constraint on an
    // arm, its hand comes after the constraint; a hand that had already been placed for an earlier
    // constraint appears twice.
    for (spBone* b : s->bones) SortBone(s, b);
}

void spSkeleton_updateWorldTransform(spSkeleton* skeleton) {
    // The applied values start as the local pose; constraints change them.
    for (spBone* b : skeleton->bones) {
        // All bones are reset before the cache runs, because a constraint may change the applied
        // values of a bone whose own entry comes later.
        b->ax = b->x, b->ay = b->y, b->arotation = b->rotation, b->ascaleX = b->scaleX, b->ascaleY = b->scaleY;
        b->ashearX = b->shearX, b->ashearY = b->shearY;
    }
    // The cache holds only active bones, so an inactive bone keeps the world matrix from its last
    // update.
    for (const spUpdate& u : skeleton->updateCache) {
        switch (u.type) {
        case SP_UPDATE_BONE: {
            auto* b = static_cast<spBone*>(u.object);
            // Uses the applied values rather than the local pose. Otherwise the second update of a
            // bone would discard what a constraint had written to it.
            spBone_updateWorldTransformWith(b, b->ax, b->ay, b->arotation, b->ascaleX, b->ascaleY, b->ashearX,
                                            b->ashearY);
            break;
        }
        case SP_UPDATE_IK_CONSTRAINT: spIkConstraint_update(static_cast<spIkConstraint*>(u.object)); break;
        case SP_UPDATE_TRANSFORM_CONSTRAINT:
            spTransformConstraint_update(static_cast<spTransformConstraint*>(u.object));
            break;
        case SP_UPDATE_PATH_CONSTRAINT: spPathConstraint_update(static_cast<spPathConstraint*>(u.object)); break;
        }
    }
}

// Also restores the constraints' mixes and settings. Slots, draw order and world matrices are left
// alone, so a world transform update is still needed afterwards.
void spSkeleton_setBonesToSetupPose(spSkeleton* skeleton) {
    for (spBone* b : skeleton->bones) spBone_setToSetupPose(b);
    for (spIkConstraint* c : skeleton->ikConstraints) {
        c->bendDirection = c->data->bendDirection;
        c->compress = c->data->compress;
        c->stretch = c->data->stretch;
        c->mix = c->data->mix;
        c->softness = c->data->softness;
    }
    for (spTransformConstraint* c : skeleton->transformConstraints) {
        const spTransformConstraintData* d = c->data;
        c->mixRotate = d->mixRotate, c->mixX = d->mixX, c->mixY = d->mixY;
        c->mixScaleX = d->mixScaleX, c->mixScaleY = d->mixScaleY, c->mixShearY = d->mixShearY;
    }
    for (spPathConstraint* c : skeleton->pathConstraints) {
        const spPathConstraintData* d = c->data;
        c->position = d->position, c->spacing = d->spacing;
        c->mixRotate = d->mixRotate, c->mixX = d->mixX, c->mixY = d->mixY;
    }
}

void spSkeleton_setSlotsToSetupPose(spSkeleton* skeleton) {
    skeleton->drawOrder = skeleton->slots;
    for (spSlot* s : skeleton->slots) spSlot_setToSetupPose(s);
}

void spSkeleton_setToSetupPose(spSkeleton* skeleton) {
    spSkeleton_setBonesToSetupPose(skeleton);
    spSkeleton_setSlotsToSetupPose(skeleton);
}

spBone* spSkeleton_findBone(const spSkeleton* skeleton, const char* name) {
    if (skeleton == nullptr || name == nullptr) return nullptr;
    for (spBone* b : skeleton->bones)
        if (b->data->name == name) return b;
    return nullptr;
}

spSlot* spSkeleton_findSlot(const spSkeleton* skeleton, const char* name) {
    if (skeleton == nullptr || name == nullptr) return nullptr;
    for (spSlot* s : skeleton->slots)
        if (s->data->name == name) return s;
    return nullptr;
}

int spSkeleton_findSlotIndex(const spSkeleton* skeleton, const char* name) {
    const spSlot* s = spSkeleton_findSlot(skeleton, name);
    return s != nullptr ? s->data->index : -1;
}

template <typename T>
static T* FindConstraint(const std::vector<T*>& list, const char* name) {
    if (name == nullptr) return nullptr;
    for (T* c : list)
        if (c->data->name == name) return c;
    return nullptr;
}
spIkConstraint* spSkeleton_findIkConstraint(const spSkeleton* skeleton, const char* name) {
    return skeleton != nullptr ? FindConstraint(skeleton->ikConstraints, name) : nullptr;
}
spTransformConstraint* spSkeleton_findTransformConstraint(const spSkeleton* skeleton, const char* name) {
    return skeleton != nullptr ? FindConstraint(skeleton->transformConstraints, name) : nullptr;
}
spPathConstraint* spSkeleton_findPathConstraint(const spSkeleton* skeleton, const char* name) {
    return skeleton != nullptr ? FindConstraint(skeleton->pathConstraints, name) : nullptr;
}

// Changes the skin and re-picks attachments, then rebuilds the update order. Passing null leaves
// the slots showing what they have. The skeleton does not own the skin, which must stay alive
// while it is set.
void spSkeleton_setSkin(spSkeleton* skeleton, spSkin* skin) {
    if (skeleton->skin == skin) return;
    if (skin != nullptr) {
        if (skeleton->skin != nullptr) {
            // Slots showing an attachment of the old skin take the new skin's of that name.
            for (const auto& [key, attachment] : skeleton->skin->entries) {
                spSlot* slot = skeleton->slots[size_t(key.first)];
                // A slot that has been switched to something else is left alone. When the new skin
                // has no entry of the same name, the slot goes on showing the old skin's
                // attachment.
                if (slot->attachment != attachment) continue;
                if (spAttachment* a = spSkin_getAttachment(skin, key.first, key.second.c_str()))
                    spSlot_setAttachment(slot, a);
            }
        } else {
            // With no previous skin there is nothing to match against, so the slots' setup
            // attachment names are looked up in the new skin. Slots without such a name, or
            // without an entry for it, are unchanged.
            for (spSlot* slot : skeleton->slots) {
                if (!slot->data->hasAttachmentName) continue;
                if (spAttachment* a =
                        spSkin_getAttachment(skin, slot->data->index, slot->data->attachmentName.c_str()))
                    spSlot_setAttachment(slot, a);
            }
        }
    }
    // The skin must be stored before the cache is rebuilt, because the rebuild reads it to decide
    // which bones and constraints are active.
    skeleton->skin = skin;
    spSkeleton_updateCache(skeleton);
}

// Returns 0 for an unknown name and leaves the present skin in place. A null name is a request to
// clear the skin and counts as success.
int spSkeleton_setSkinByName(spSkeleton* skeleton, const char* name) {
    if (name == nullptr) {
        spSkeleton_setSkin(skeleton, nullptr);
        return 1;
    }
    spSkin* skin = spSkeletonData_findSkin(skeleton->data, name);
    if (skin == nullptr) return 0;
    spSkeleton_setSkin(skeleton, skin);
    return 1;
}

// The current skin takes precedence and the default skin fills the gaps, so a skin needs entries
// only for the attachments it changes.
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* skeleton, int slotIndex, const char* name) {
    if (name == nullptr) return nullptr;
    if (skeleton->skin != nullptr)
        if (spAttachment* a = spSkin_getAttachment(skeleton->skin, slotIndex, name)) return a;
    if (skeleton->data->defaultSkin != nullptr) return spSkin_getAttachment(skeleton->data->defaultSkin, slotIndex, name);
    return nullptr;
}

spAttachment* spSkeleton_getAttachmentForSlotName(const spSkeleton* skeleton, const char* slot, const char* name) {
    const int i = spSkeletonData_findSlotIndex(skeleton->data, slot);
    return i >= 0 ? spSkeleton_getAttachmentForSlotIndex(skeleton, i, name) : nullptr;
}

// Advances only the clock used for attachment time stamps; it neither poses nor transforms
// anything.
void spSkeleton_update(spSkeleton* skeleton, float delta) { skeleton->time += delta; }

// ---- bounds ----

spSkeletonBounds* spSkeletonBounds_create() { return new spSkeletonBounds; }

void spSkeletonBounds_dispose(spSkeletonBounds* self) { delete self; }

// Collects the world polygons of the bounding boxes on active bones, in slot order rather than
// draw order. World transforms must be current. Box i belongs to polygon i, and both queries below
// rely on that pairing.
void spSkeletonBounds_update(spSkeletonBounds* self, spSkeleton* skeleton, int updateAabb) {
    self->boundingBoxes.clear();
    self->count = 0;
    float minX = 3.4e38f, minY = 3.4e38f, maxX = -3.4e38f, maxY = -3.4e38f;
    for (spSlot* slot : skeleton->slots) {
        if (slot->attachment == nullptr || slot->attachment->type != SP_ATTACHMENT_BOUNDING_BOX || !slot->bone->active)
            continue;
        auto* box = static_cast<spBoundingBoxAttachment*>(slot->attachment);
        // Polygons are kept from one update to the next to reuse their storage, so the list can be
        // longer than count. Entries from count onwards are stale and must not be read.
        if (self->polygons.size() <= size_t(self->count)) self->polygons.emplace_back();
        spPolygon& polygon = self->polygons[size_t(self->count)];
        // Filling with zeros gives every vertex a defined value even when the attachment's data
        // ends before worldVerticesLength.
        polygon.vertices.assign(size_t(box->worldVerticesLength), 0.0f);
        polygon.count = box->worldVerticesLength;
        spVertexAttachment_computeWorldVertices(box, slot, 0, box->worldVerticesLength, polygon.vertices.data(), 0,
                                                2);
        self->boundingBoxes.push_back(box);
        ++self->count;
        if (updateAabb) {
            for (int i = 0; i + 1 < polygon.count; i += 2) {
                minX = std::min(minX, polygon.vertices[size_t(i)]);
                minY = std::min(minY, polygon.vertices[size_t(i) + 1]);
                maxX = std::max(maxX, polygon.vertices[size_t(i)]);
                maxY = std::max(maxY, polygon.vertices[size_t(i) + 1]);
            }
        }
    }
    // Without the request the previous box stays as it was, so after such an update it may no
    // longer enclose the polygons.
    if (!updateAabb) return;
    // With no polygons the minimum and maximum would still be inverted extremes, so an empty box
    // at the origin is stored instead.
    if (self->count == 0) minX = minY = maxX = maxY = 0;
    self->minX = minX, self->minY = minY, self->maxX = maxX, self->maxY = maxY;
}

// Counts the edges crossed to the left of the point; an odd count means inside. In a square from 0
// to 10 the point 5, 5 has only the edge at x = 0 on its left, so the flag flips once.
int spSkeletonBounds_polygonContainsPoint(const spPolygon* polygon, float x, float y) {
    const float* v = polygon->vertices.data();
    const int n = polygon->count;
    // Starting with the last vertex makes the first edge the one that closes the polygon.
    int prev = n - 2;
    bool inside = false;
    for (int i = 0; i + 1 < n; i += 2) {
        const float vy = v[i + 1], py = v[prev + 1];
        // One end must be strictly below y and the other at or above it. A vertex exactly at y is
        // then not counted twice where an edge passes through it, and a horizontal edge never
        // qualifies, so the division below has a non-zero divisor.
        if ((vy < y && py >= y) || (py < y && vy >= y)) {
            const float vx = v[i];
            if (vx + (y - vy) / (py - vy) * (v[prev] - vx) < x) inside = !inside;
        }
        prev = i;
    }
    return inside ? 1 : 0;
}

// Where boxes overlap, the first in slot order is returned. The test uses the polygons of the last
// update, not the present pose.
spBoundingBoxAttachment* spSkeletonBounds_containsPoint(const spSkeletonBounds* self, float x, float y) {
    for (int i = 0; i < self->count; ++i)
        if (spSkeletonBounds_polygonContainsPoint(&self->polygons[size_t(i)], x, y))
            return self->boundingBoxes[size_t(i)];
    return nullptr;
}

// Intersects the segment's line with each edge's line and checks that the point lies on both. Only
// the outline is tested, so a segment wholly inside the polygon gives 0.
int spPolygon_intersectsSegment(const spPolygon* polygon, float x1, float y1, float x2, float y2) {
    const float* v = polygon->vertices.data();
    const int n = polygon->count;
    if (n < 4) return 0;
    const float width12 = x1 - x2, height12 = y1 - y2, det1 = x1 * y2 - y1 * x2;
    float x3 = v[n - 2], y3 = v[n - 1];
    for (int i = 0; i + 1 < n; i += 2) {
        const float x4 = v[i], y4 = v[i + 1];
        const float det2 = x3 * y4 - y3 * x4, width34 = x3 - x4, height34 = y3 - y4;
        const float det3 = width12 * height34 - height12 * width34;
        // A zero determinant means that the lines are parallel. Such an edge is skipped, even when
        // the segment lies along it.
        if (det3 != 0) {
            // For the edge 0, 0 to 0, 10 and the segment -5, 5 to 5, 5, det1 is -50, det2 is 0 and
            // det3 is 100. That gives x = 0 and y = 500 / 100 = 5, which lies on both.
            const float x = (det1 * width34 - width12 * det2) / det3;
            if (((x >= x3 && x <= x4) || (x >= x4 && x <= x3)) && ((x >= x1 && x <= x2) || (x >= x2 && x <= x1))) {
                const float y = (det1 * height34 - height12 * det2) / det3;
                if (((y >= y3 && y <= y4) || (y >= y4 && y <= y3)) && ((y >= y1 && y <= y2) || (y >= y2 && y <= y1)))
                    return 1;
            }
        }
        x3 = x4;
        y3 = y4;
    }
    return 0;
}

// Returns the first box in slot order whose outline is hit, which is not necessarily the one
// nearest to the segment's start.
spBoundingBoxAttachment* spSkeletonBounds_intersectsSegment(const spSkeletonBounds* self, float x1, float y1,
                                                            float x2, float y2) {
    for (int i = 0; i < self->count; ++i)
        if (spPolygon_intersectsSegment(&self->polygons[size_t(i)], x1, y1, x2, y2))
            return self->boundingBoxes[size_t(i)];
    return nullptr;
}
