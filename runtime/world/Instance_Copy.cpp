// Copying one instance's state into another (room copies, persistent
// carry-over, instance_copy) and the game-save record of an instance.
#include "core/Array.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "data/buffer/ValueBuffer.h"
#include "data/Buffer.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"

namespace {

void LeaveObjectLists(CInstance* inst) {
    const InstanceWorldAccess* access = Instance_GetWorldAccess();
    if (access == nullptr || access->objectRemoveInstance == nullptr) return;
    // An instance in the middle of an object change may be listed under its previous object too.
    // The comparison below avoids a second removal when both pointers name the same object.
    if (inst->object != nullptr) access->objectRemoveInstance(inst->object, inst);
    if (inst->previousObject != nullptr && inst->previousObject != inst->object)
        access->objectRemoveInstance(inst->previousObject, inst);
}

void JoinObjectLists(CInstance* inst) {
    const InstanceWorldAccess* access = Instance_GetWorldAccess();
    if (inst->object != nullptr && access != nullptr && access->objectAddInstance != nullptr)
        access->objectAddInstance(inst->object, inst);
}

// Releases every own variable and leaves the object with no variable map;
// the prototype link stays.
void ReleaseVariables(ZVObjectBase* object) {
    // The link is saved before the contents are freed and written back afterwards, so it survives
    // whatever FreeContents does to it.
    ZVObjectBase* prototype = object->prototype;
    object->FreeContents(false, nullptr);
    object->prototype = prototype;
}

// Objects a value references, for the collector's write barrier.
ZVObjectBase* ReferencedObject(const RValue& v) {
    // Only arrays and structs are reported. Every other kind gives null, and the caller then skips
    // the barrier.
    switch (v.Kind()) {
    case VALUE_ARRAY: return v.arr;
    case VALUE_STRUCT: return v.obj;
    default: return nullptr;
    }
}

// ---- typed record fields ----

bool PutS32(IBuffer* b, int32_t v) {
    // The value travels as a double, which represents every 32-bit integer exactly, so nothing is
    // lost on the way.
    RValue r(static_cast<double>(v));
    return b->WriteChecked(eBuffer_S32, &r);
}

bool PutU32(IBuffer* b, uint32_t v) {
    RValue r(static_cast<double>(v));
    return b->WriteChecked(eBuffer_U32, &r);
}

bool PutF32(IBuffer* b, float f) {
    RValue r(static_cast<double>(f));
    return b->WriteChecked(eBuffer_F32, &r);
}

// Reads fields in order; the first failure sticks and later reads give 0.
struct RecordReader {
    IBuffer* buffer;
    // Because a failure sticks, ReadRecord can read long runs of fields and check this once
    // afterwards. After a failure the buffer is no longer touched.
    bool ok = true;

    uint32_t U32() {
        RValue r;
        if (!ok || !buffer->ReadChecked(eBuffer_U32, &r)) {
            ok = false;
            return 0;
        }
        return static_cast<uint32_t>(r.real);
    }
    int32_t S32() {
        RValue r;
        if (!ok || !buffer->ReadChecked(eBuffer_S32, &r)) {
            ok = false;
            return 0;
        }
        return static_cast<int32_t>(r.real);
    }
    float F32() {
        RValue r;
        if (!ok || !buffer->ReadChecked(eBuffer_F32, &r)) {
            ok = false;
            return 0.0f;
        }
        return static_cast<float>(r.real);
    }
};

// Everything a record holds, read in full before the instance is touched.
struct InstanceRecord {
    int32_t id, object_index, sprite_index, mask_index, layer, persistent;
    uint32_t flags, image_blend;
    float image_index, image_speed, image_xscale, image_yscale, image_angle, image_alpha, depth;
    float x, y, xstart, ystart, xprevious, yprevious, direction, speed, friction, gravity_direction, gravity, hspeed,
        vspeed;
    float bbox_left, bbox_right, bbox_top, bbox_bottom;
    int32_t alarm[INSTANCE_ALARM_COUNT];
    bool hasPathTimeline;
    PathTimelineState pathTimeline;
    // The two arrays run in parallel, with the id at i belonging to the value at i. The record
    // owns both, and ReleaseStagedVariables frees them.
    int32_t variableCount;
    int32_t* variableIds;
    RValue* variableValues;
};

// Smallest stored variable: its s32 id and the u32 kind word of its value.
constexpr int64_t kMinVariableBytes = 8;

void ReleaseStagedVariables(InstanceRecord* rec, int32_t readCount) {
    // Only the first readCount values are destroyed, since later cells are still raw memory. A
    // caller that has moved the values out passes 0, which frees the arrays alone.
    for (int32_t i = 0; i < readCount; ++i) RValue_Destroy(&rec->variableValues[i]);
    MemFree(rec->variableIds);
    MemFree(rec->variableValues);
    rec->variableIds = nullptr;
    rec->variableValues = nullptr;
    rec->variableCount = 0;
}

// The order and type of these reads must match the writes in Serialise field for field, because
// the record has no tags. A field added to one must be added at the same place in the other.
bool ReadRecord(IBuffer* buffer, InstanceRecord* rec) {
    RecordReader r{buffer};
    rec->id = r.S32();
    rec->flags = r.U32();
    rec->object_index = r.S32();
    rec->sprite_index = r.S32();
    rec->image_index = r.F32();
    rec->image_speed = r.F32();
    rec->image_xscale = r.F32();
    rec->image_yscale = r.F32();
    rec->image_angle = r.F32();
    rec->image_alpha = r.F32();
    rec->image_blend = r.U32();
    rec->mask_index = r.S32();
    rec->depth = r.F32();
    rec->x = r.F32();
    rec->y = r.F32();
    rec->xstart = r.F32();
    rec->ystart = r.F32();
    rec->xprevious = r.F32();
    rec->yprevious = r.F32();
    rec->direction = r.F32();
    rec->speed = r.F32();
    rec->friction = r.F32();
    rec->gravity_direction = r.F32();
    rec->gravity = r.F32();
    rec->hspeed = r.F32();
    rec->vspeed = r.F32();
    // The box is stored as left, right, top, bottom, which is not the order used when CopyFrom
    // copies it.
    rec->bbox_left = r.F32();
    rec->bbox_right = r.F32();
    rec->bbox_top = r.F32();
    rec->bbox_bottom = r.F32();
    rec->persistent = r.S32();
    for (int32_t& a : rec->alarm) a = r.S32();
    const int32_t hasState = r.S32();
    // This word decides whether the path block follows, so a value other than 0 or 1 rejects the
    // record. A failed read gives 0, passes here and is caught by the check after the count.
    if (r.ok && hasState != 0 && hasState != 1) return false;
    rec->hasPathTimeline = hasState == 1;
    if (rec->hasPathTimeline) {
        PathTimelineState& p = rec->pathTimeline;
        p.path_index = r.S32();
        p.path_position = r.F32();
        p.path_positionprevious = r.F32();
        p.path_speed = r.F32();
        p.path_scale = r.F32();
        p.path_orientation = r.F32();
        p.path_endaction = r.S32();
        p.pathXStart = r.F32();
        p.pathYStart = r.F32();
        p.timeline_index = r.S32();
        p.timelinePreviousPosition = r.F32();
        p.timeline_position = r.F32();
        p.timeline_speed = r.F32();
    }
    rec->layer = r.S32();
    const int32_t count = r.S32();
    // One check covers all the fixed fields and the count. It must come before the count is used,
    // since a failed read would look like a valid count of zero.
    if (!r.ok) return false;
    // The count comes from a file the user can edit: it must fit in the bytes
    // that are left before anything is sized by it.
    if (count < 0 || static_cast<int64_t>(count) * kMinVariableBytes > buffer->BytesLeft()) return false;
    // The product is formed in 64 bits, so a huge count cannot wrap to a small one. A count of
    // 100, for example, needs at least 800 bytes left.
    rec->variableCount = count;
    // Both array pointers are still null in this case, because Deserialise starts from a zeroed
    // record.
    if (count == 0) return true;
    rec->variableIds = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * static_cast<size_t>(count)));
    rec->variableValues = static_cast<RValue*>(MemAlloc(sizeof(RValue) * static_cast<size_t>(count)));
    for (int32_t i = 0; i < count; ++i) {
        rec->variableIds[i] = r.S32();
        RValue* v = &rec->variableValues[i];
        // MemAlloc returns raw memory, so the cell is made a valid unset value before reading. If
        // the read fails, the cleanup destroys this cell as well.
        v->bits = 0;
        v->flags = 0;
        v->kind = VALUE_UNSET;
        // A failed id read skips the value read. Either failure releases cells 0 to i, which is
        // why the count passed is i + 1.
        const bool valueRead = r.ok && RValue_ReadFromBuffer(v, buffer);
        if (!valueRead) {
            // A partly read value is still valid and is released with the rest.
            ReleaseStagedVariables(rec, i + 1);
            return false;
        }
    }
    return true;
}

}  // namespace

// Makes this instance a copy of the source, id included. The order matters: the old object's lists
// are left while the old object pointers are still set, and the new list is joined only after the
// object is assigned. The flags are assigned whole after the variables, so that assignment
// replaces any bits changed by earlier steps.
void CInstance::CopyFrom(const CInstance* source, bool addToObjectLists) {
    if (source == nullptr || source == this) return;

    // 1. Leave the present object's lists.
    LeaveObjectLists(this);
    // A previous object means that a change of object is pending, so the instance also leaves the
    // pending list before the pointer is cleared.
    if (previousObject != nullptr) {
        CInstanceList_Remove(&PendingChangeList, this);
        previousObject = nullptr;
    }
    lastFrameCount = -1.0f;

    // 2. Identity, image and motion fields.
    id = source->id;
    sprite_index = source->sprite_index;
    sequencePlayhead = source->sequencePlayhead;
    sequencePlayheadPrevious = source->sequencePlayheadPrevious;
    sequencePlayheadScale = source->sequencePlayheadScale;
    image_index = source->image_index;
    image_speed = source->image_speed;
    image_xscale = source->image_xscale;
    image_yscale = source->image_yscale;
    image_angle = source->image_angle;
    image_alpha = source->image_alpha;
    image_blend = source->image_blend;
    mask_index = source->mask_index;
    depth = source->depth;
    x = source->x;
    y = source->y;
    xstart = source->xstart;
    ystart = source->ystart;
    xprevious = source->xprevious;
    yprevious = source->yprevious;
    direction = source->direction;
    speed = source->speed;
    friction = source->friction;
    gravity_direction = source->gravity_direction;
    gravity = source->gravity;
    hspeed = source->hspeed;
    vspeed = source->vspeed;

    // 3. Bounding box state, object and alarms.
    if (source->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) {
        instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        MarkCollisionDirty();
    } else {
        instanceFlags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    }
    // The box is copied along with its dirty state, so a current box can be used at once and a
    // stale one stays marked for refresh.
    bbox_left = source->bbox_left;
    bbox_top = source->bbox_top;
    bbox_right = source->bbox_right;
    bbox_bottom = source->bbox_bottom;
    object_index = source->object_index;
    // The pointer is assigned directly and not through SetObject, which would replace the sprite,
    // mask and depth just copied with the object's own.
    object = source->object;
    // JoinObjectLists reads the object pointer, so it has to come after the assignment above.
    if (addToObjectLists) JoinObjectLists(this);
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) alarm[i] = source->alarm[i];

    // 4. A fresh variable map holding copies of the source's variables; the
    // copies share string and array payloads and count them.
    ReleaseVariables(this);
    if (source->vars != nullptr) {
        GCProtectScope protect(this);
        // The loop walks the slots of the map and not its entries, so empty slots turn up and are
        // skipped.
        for (int i = 0; i < source->vars->Capacity(); ++i) {
            const auto* e = source->vars->Slot(i);
            if (e == nullptr || e->v == nullptr) continue;
            RValue* slot = GetOwnVariableRef(e->k);
            RValue_Assign(slot, e->v);
        }
    }

    // 5. Flags.
    instanceFlags = source->instanceFlags;

    // 6. Path and timeline state (the path origin stays the destination's).
    if (source->pathTimeline != nullptr) {
        const PathTimelineState& p = *source->pathTimeline;
        // The setters are used because this instance may have no path state yet. The direct write
        // to path_positionprevious further down dereferences that state, so it must stay behind
        // them.
        SetPathIndex(p.path_index);
        SetPathPosition(p.path_position);
        SetPathSpeed(p.path_speed);
        SetPathScale(p.path_scale);
        SetPathOrientation(p.path_orientation);
        SetPathEndAction(p.path_endaction);
        pathTimeline->path_positionprevious = p.path_positionprevious;
        SetTimelineIndex(p.timeline_index);
        SetTimelinePreviousPosition(p.timelinePreviousPosition);
        SetTimelinePosition(p.timeline_position);
        SetTimelineSpeed(p.timeline_speed);
    }

    // 7. Creation codes, the skeleton state (cloned) and the layer.
    creationCode = source->creationCode;
    preCreateCode = source->preCreateCode;
    // The old skeleton is released and the source's is cloned, so each instance owns and deletes
    // its own. Copying an instance onto itself was ruled out at the start; otherwise this would
    // delete the skeleton about to be cloned.
    delete skeleton;
    skeleton = source->skeleton != nullptr ? new CSkeletonInstance(*source->skeleton) : nullptr;
    layer = source->layer;
}

// Writes the record in exactly the order ReadRecord expects. The &= form does not short-circuit,
// so writing goes on after a failure; a false result means that the buffer may hold an incomplete
// record.
bool CInstance::Serialise(IBuffer* buffer) {
    if (buffer == nullptr) return false;
    // No bounding-box computation exists yet; a stale box is written as it is.
    bool ok = true;
    ok &= PutS32(buffer, id);
    ok &= PutU32(buffer, instanceFlags);
    ok &= PutS32(buffer, object_index);
    ok &= PutS32(buffer, sprite_index);
    for (float f : {image_index, image_speed, image_xscale, image_yscale, image_angle, image_alpha}) ok &= PutF32(buffer, f);
    ok &= PutU32(buffer, image_blend);
    ok &= PutS32(buffer, mask_index);
    ok &= PutF32(buffer, depth);
    for (float f : {x, y, xstart, ystart, xprevious, yprevious, direction, speed, friction, gravity_direction, gravity,
                    hspeed, vspeed})
        ok &= PutF32(buffer, f);
    for (float f : {bbox_left, bbox_right, bbox_top, bbox_bottom}) ok &= PutF32(buffer, f);
    // Persistence is written here as well as in the flag word, and on loading this field takes
    // precedence.
    ok &= PutS32(buffer, (instanceFlags & INSTANCE_FLAG_PERSISTENT) ? 1 : 0);
    for (int32_t a : alarm) ok &= PutS32(buffer, a);
    // This word tells the reader whether the path block follows, as that block is written only
    // when the state exists.
    ok &= PutS32(buffer, pathTimeline != nullptr ? 1 : 0);
    if (pathTimeline != nullptr) {
        const PathTimelineState& p = *pathTimeline;
        ok &= PutS32(buffer, p.path_index);
        for (float f : {p.path_position, p.path_positionprevious, p.path_speed, p.path_scale, p.path_orientation})
            ok &= PutF32(buffer, f);
        ok &= PutS32(buffer, p.path_endaction);
        ok &= PutF32(buffer, p.pathXStart);
        ok &= PutF32(buffer, p.pathYStart);
        ok &= PutS32(buffer, p.timeline_index);
        for (float f : {p.timelinePreviousPosition, p.timeline_position, p.timeline_speed}) ok &= PutF32(buffer, f);
    }
    ok &= PutS32(buffer, layer);
    // The reader needs the count before the entries. This loop and the writing loop must accept
    // the same slots, or the reader would misread whatever comes after the record.
    int32_t count = 0;
    if (vars != nullptr)
        for (int i = 0; i < vars->Capacity(); ++i)
            if (vars->Slot(i) != nullptr) ++count;
    ok &= PutS32(buffer, count);
    if (vars != nullptr) {
        for (int i = 0; i < vars->Capacity(); ++i) {
            const auto* e = vars->Slot(i);
            if (e == nullptr) continue;
            ok &= PutS32(buffer, e->k);
            // An entry without a value is written as undefined and not skipped, because it has
            // already been counted.
            RValue undefinedValue;
            undefinedValue.kind = VALUE_UNDEFINED;
            ok &= RValue_WriteToBuffer(e->v != nullptr ? e->v : &undefinedValue, buffer);
        }
    }
    return ok;
}

bool CInstance::Deserialise(IBuffer* buffer, bool addToObjectLists) {
    if (buffer == nullptr) return false;
    InstanceRecord rec{};
    // The whole record is staged first, so damaged or short data returns false with the instance
    // unchanged, although the buffer has moved on.
    if (!ReadRecord(buffer, &rec)) return false;

    // The object first: it sets sprite, mask, depth and flags that the record
    // then overrides. A deactivated instance stays off its object's lists.
    const bool deactivated = (rec.flags & INSTANCE_FLAG_DEACTIVATED) != 0;
    // The instance joins the object's lists only if the caller asks for it and the saved flags do
    // not mark it as deactivated.
    SetObject(rec.object_index, addToObjectLists && !deactivated);
    // All flags come from the record except the on-layer bit, which keeps its present value: it
    // describes where the instance is now, not where it was when saved. This must follow
    // SetObject, which sets flags too.
    instanceFlags = (rec.flags & ~INSTANCE_FLAG_ON_LAYER) | (instanceFlags & INSTANCE_FLAG_ON_LAYER);
    if (rec.persistent != 0)
        instanceFlags |= INSTANCE_FLAG_PERSISTENT;
    else
        instanceFlags &= ~INSTANCE_FLAG_PERSISTENT;
    lastFrameCount = -1.0f;

    id = rec.id;
    sprite_index = rec.sprite_index;
    image_index = rec.image_index;
    image_speed = rec.image_speed;
    image_xscale = rec.image_xscale;
    image_yscale = rec.image_yscale;
    image_angle = rec.image_angle;
    image_alpha = rec.image_alpha;
    image_blend = rec.image_blend;
    mask_index = rec.mask_index;
    depth = rec.depth;
    x = rec.x;
    y = rec.y;
    xstart = rec.xstart;
    ystart = rec.ystart;
    xprevious = rec.xprevious;
    yprevious = rec.yprevious;
    direction = rec.direction;
    speed = rec.speed;
    friction = rec.friction;
    gravity_direction = rec.gravity_direction;
    gravity = rec.gravity;
    hspeed = rec.hspeed;
    vspeed = rec.vspeed;
    bbox_left = rec.bbox_left;
    bbox_right = rec.bbox_right;
    bbox_top = rec.bbox_top;
    bbox_bottom = rec.bbox_bottom;
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) alarm[i] = rec.alarm[i];
    layer = rec.layer;

    if (rec.hasPathTimeline) {
        // Unlike CopyFrom, this restores the path origin as well, so a saved path continues from
        // the place where it started.
        const PathTimelineState& p = rec.pathTimeline;
        SetPathIndex(p.path_index);
        SetPathPosition(p.path_position);
        SetPathPositionPrevious(p.path_positionprevious);
        SetPathSpeed(p.path_speed);
        SetPathScale(p.path_scale);
        SetPathOrientation(p.path_orientation);
        SetPathEndAction(p.path_endaction);
        SetPathXStart(p.pathXStart);
        SetPathYStart(p.pathYStart);
        SetTimelineIndex(p.timeline_index);
        SetTimelinePreviousPosition(p.timelinePreviousPosition);
        SetTimelinePosition(p.timeline_position);
        SetTimelineSpeed(p.timeline_speed);
    } else {
        // The record had no path or timeline, so state left from before the load is dropped.
        delete pathTimeline;
        pathTimeline = nullptr;
    }

    // Each value moves into the slot its id names; the staged storage is freed.
    for (int32_t i = 0; i < rec.variableCount; ++i) {
        RValue* slot = GetSlot(rec.variableIds[i]);
        // The slot may hold an earlier value, which is released before being overwritten. If an id
        // occurs twice in the record, the later value wins and the earlier one is released here.
        RValue_Destroy(slot);
        RValue& v = rec.variableValues[i];
        // The three parts are moved without touching any count, so ownership passes from the
        // staged cell to the slot.
        slot->bits = v.bits;
        slot->flags = v.flags;
        slot->kind = v.kind;
        // Writing the parts directly bypasses RValue_Assign, so the collector is told here about
        // an array or struct that the instance now references.
        if (ZVObjectBase* referenced = ReferencedObject(*slot)) GC_WriteBarrier(this, referenced);
        // Marking the staged cell unset records that it no longer owns the payload.
        v.kind = VALUE_UNSET;
    }
    // Zero is passed because the values now belong to the instance. Destroying them here would
    // release payloads that its variables still use.
    ReleaseStagedVariables(&rec, 0);
    return true;
}
