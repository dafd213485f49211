// The script views of sequence instances, tracks, keyframe stores,
// keyframes and key payloads: each property reads and writes the native
// fields of its object through an accessor of the view's shared prototype.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/Error.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ValueText.h"
#include "sequence/Sequence_PropertyValues.h"
#include "sequence/AnimCurve.h"
#include "sequence/Sequence_Step.h"
#include "sequence/Sequence_Structs.h"
#include "sequence/Sequence_View.h"
#include "sequence/TimeLine_Main.h"

// Script property names are paired here with native getters and setters, one table per kind of
// object, and kViews lists those tables by view number. SequenceStruct_Bind picks the row and
// hands it to BindView with the holder slot that all objects of that view share. A script access
// then arrives in an accessor with the object, a value and an index. Accessors of single values
// turn an index down first, while list getters pass it on to Objects. Setters of lists check the
// whole input before they change the object, and most setters end with Touch on what they changed.
// The hooks variable supplies async_load and event_data, which read as -1 while their hook is
// unset.
SequenceStructHooks g_sequenceStructHooks;

namespace {

using namespace seqprop;

// The objects as a new array, or the one at index (range message with index and count).
void Objects(RValue* r, const std::vector<ZVObjectBase*>& list, int32_t index) {
    // ACCESSOR_WHOLE_VALUE means the script named the property without an index, so it gets a new
    // array. Changing that array does not change the native list; only assigning an array to the
    // property does.
    if (index == ACCESSOR_WHOLE_VALUE) {
        RefDynamicArrayOfRValue* a = Array_Create(static_cast<int32_t>(list.size()));
        // Each slot is filled by hand as a struct reference, with the kind set after the pointer.
        // The barrier tells the collector that the array now refers to the object.
        for (size_t i = 0; i < list.size(); ++i) {
            RValue& e = a->items[i];
            e.flags = 0;
            e.bits = 0;
            e.obj = list[i];
            e.kind = VALUE_STRUCT;
            GC_WriteBarrier(a, list[i]);
        }
        // The old result is released only once the array is complete, then the array takes its
        // place.
        RValue_Destroy(r);
        r->flags = 0;
        r->arr = a;
        r->kind = VALUE_ARRAY;
        return;
    }
    // Any other negative index is out of range too. With 3 objects, indexes 0 to 2 are valid,
    // while 3 or -5 clears the result and raises the error. An empty list has no valid index.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        Clear(r);
        Error_Raise("trying to access index %d from an array with %d elements", index, static_cast<int>(list.size()));
        return;
    }
    Object(r, list[static_cast<size_t>(index)]);
}
// Gives null for a value without an object or with one of another kind, so callers may cast a
// non-null result to the class of that kind.
ZVObjectBase* StructOf(const RValue* v, int32_t kind) {
    ZVObjectBase* o = v->AsObject();
    return o != nullptr && o->objectKind == kind ? o : nullptr;
}
// The copy belongs to the caller. The setters below store it in a native field and free it with
// MemFree when the next text arrives.
char* Dup(const RValue* v) { return RValue_TextDup(v); }

// An unchecked cast: the caller must already know the class of the object.
template <class T>
T* As(ZVObjectBase* self) {
    return static_cast<T*>(self);
}

// ---------------------------------------------------------------------------
// "SequenceInstance"

CSequenceInstance* Inst(ZVObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_SEQUENCE_INSTANCE ? static_cast<CSequenceInstance*>(self)
                                                                               : nullptr;
}

// Gives the sequence object when the instance's index names one, otherwise the bare index number,
// so a script can see which index failed to resolve.
void InstSequenceGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    CSequenceInstance* i = Inst(self);
    if (i == nullptr) return Clear(r);
    if (CSequence* q = SequenceManager::GetSequence(i->sequenceIndex))
        Object(r, q);
    else
        Number(r, i->sequenceIndex);
}
// Accepts a sequence struct or the number of an existing sequence. Bad input is only reported on
// the console and leaves the instance as it was; SequenceKeySet raises an error instead. The head
// is not moved, so it keeps its position in the new sequence.
void InstSequenceSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    CSequenceInstance* i = Inst(self);
    if (i == nullptr) return;
    int32_t sequence;
    // A struct never falls through to the number conversion: one without an object or of another
    // kind ends the write here.
    if (v->Kind() == VALUE_STRUCT) {
        ZVObjectBase* o = v->AsObject();
        if (o == nullptr) {
            DebugConsole->Output("sequence property - invalid sequence specified\n");
            return;
        }
        if (o->objectKind != OBJECT_KIND_SEQUENCE) {
            DebugConsole->Output("sequence property - specified object is not a sequence\n");
            return;
        }
        sequence = static_cast<CSequence*>(o)->index;
    } else {
        sequence = RValue_ToInt32(v);
        if (SequenceManager::GetSequence(sequence) == nullptr) {
            DebugConsole->Output("sequence property - specified sequence does not exist\n");
            return;
        }
    }
    i->sequenceIndex = sequence;
    // The instance stores only an index, which says nothing to the collector by itself, so the
    // barrier is given the sequence object behind it.
    GC_WriteBarrier(i, SequenceManager::GetSequence(sequence));
    DebugConsole->Output("setting sequence ID %d!!!\n", RValue_ToInt32(v));
}
void HeadGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Inst(self) != nullptr ? Inst(self)->headPosition : 0.0);
}
// Clamps the head to the range from 0 to the sequence's length, both ends included. With a length
// of 60, writing 75 gives 60 and writing -5 gives 0. If the index names no sequence, only the
// lower limit applies.
void HeadSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    CSequenceInstance* i = Inst(self);
    if (i == nullptr) return;
    float h = static_cast<float>(RValue_ToReal(v));
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0.
    if (!(h > 0.0f)) h = 0.0f;
    if (CSequence* q = SequenceManager::GetSequence(i->sequenceIndex))
        if (h >= q->length) h = q->length;
    // Both heads move together, so the jump leaves no stretch between the previous and the current
    // head in which keys could count as passed.
    i->headPosition = i->previousHeadPosition = h;
}
void DirGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Inst(self) != nullptr ? Inst(self)->headDirection : 0.0);
}
// Only the sign is used: 0.25 stores 1 and -3 stores -1. Zero and NaN match neither test and leave
// the direction unchanged.
void DirSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    CSequenceInstance* i = Inst(self);
    if (i == nullptr) return;
    const double d = RValue_ToReal(v);
    if (d > 0.0) i->headDirection = 1.0f;
    if (d < 0.0) i->headDirection = -1.0f;
}
void SpeedGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Inst(self) != nullptr ? Inst(self)->speedScale : 0.0);
}
// The scale is stored without limits, so zero and negative values are kept as written.
void SpeedSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    if (CSequenceInstance* i = Inst(self)) i->speedScale = static_cast<float>(RValue_ToReal(v));
}
void VolumeGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Inst(self) != nullptr ? Inst(self)->volume : 0.0);
}
// Negative values and NaN become 0. There is no upper limit, so 2.5 is stored as 2.5.
void VolumeSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    if (CSequenceInstance* i = Inst(self)) {
        const float f = static_cast<float>(RValue_ToReal(v));
        i->volume = f > 0.0f ? f : 0.0f;
    }
}
void PausedGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Inst(self) != nullptr && Inst(self)->paused ? 1.0 : 0.0);
}
void FinishedGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Inst(self) != nullptr && Inst(self)->finished ? 1.0 : 0.0);
}
// Lists the nodes chained by next from the head of the instance's evaluation list and does not
// descend into them. Without an instance the list is empty, so reading the whole gives an empty
// array and any index raises the range error.
void ActiveTracksGet(ZVObjectBase* self, RValue* r, int32_t index) {
    std::vector<ZVObjectBase*> nodes;
    if (CSequenceInstance* i = Inst(self))
        for (TrackEvalNode* n = i->evalNodes; n != nullptr; n = n->next) nodes.push_back(n);
    Objects(r, nodes, index);
}
// Finds the room element that plays this instance. The getter also writes: it keeps the found id
// in elementID so that the next read can skip the search.
void ElementGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    CSequenceInstance* i = Inst(self);
    CRoom* room = Sequence_CurrentRoom();
    // Without a room or the lookup hook nothing can be checked, so the answer is -1 and the
    // remembered id is left alone.
    if (i == nullptr || room == nullptr || g_sequenceRoomHooks.findElement == nullptr) return Number(r, -1);
    SequenceElementRef e;
    // The remembered id counts only while that element still exists and still names this instance.
    // An element may have been given another instance since the last read.
    if (i->elementID != -1 && g_sequenceRoomHooks.findElement(room, i->elementID, &e) && e.fields != nullptr &&
        e.fields->instance == i->id)
        return Number(r, i->elementID);
    const int32_t* ids = nullptr;
    const int32_t n = g_sequenceRoomHooks.elementIds != nullptr ? g_sequenceRoomHooks.elementIds(room, &ids) : 0;
    // The ids are copied before the lookups start, so the loop does not depend on the room's own
    // list. Without the elementIds hook the count is 0 and the search finds nothing; a negative
    // count is treated the same way.
    const std::vector<int32_t> copy(ids, ids + std::max(n, 0));
    for (int32_t id : copy)
        if (g_sequenceRoomHooks.findElement(room, id, &e) && e.fields != nullptr && e.fields->instance == i->id) {
            // The first match in list order wins and is remembered.
            i->elementID = id;
            return Number(r, id);
        }
    // Forgets the outdated id, so the next read goes straight to the search.
    i->elementID = -1;
    Number(r, -1);
}
// The value comes from a hook and not from the instance, so every instance reads the same number
// at a given moment.
void AsyncLoadGet(ZVObjectBase*, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, g_sequenceStructHooks.asyncLoad != nullptr ? g_sequenceStructHooks.asyncLoad() : -1.0);
}
void EventDataGet(ZVObjectBase*, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, g_sequenceStructHooks.eventData != nullptr ? g_sequenceStructHooks.eventData() : -1.0);
}

// A null setter marks a property that has no write accessor. The names are what scripts use, so
// renaming one breaks the scripts that read it.
const Property kInstanceProperties[] = {
    {"sequence", InstSequenceGet, InstSequenceSet},
    {"headPosition", HeadGet, HeadSet},
    {"headDirection", DirGet, DirSet},
    {"speedScale", SpeedGet, SpeedSet},
    {"volume", VolumeGet, VolumeSet},
    {"paused", PausedGet, nullptr},
    {"finished", FinishedGet, nullptr},
    {"activeTracks", ActiveTracksGet, nullptr},
    {"elementID", ElementGet, nullptr},
    {"async_load", AsyncLoadGet, nullptr},
    {"event_data", EventDataGet, nullptr},
};

// ---------------------------------------------------------------------------
// Tracks

CSequenceBaseTrack* Track(ZVObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_TRACK ? static_cast<CSequenceBaseTrack*>(self) : nullptr;
}

void TypeGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Track(self) != nullptr ? Track(self)->type : 0);
}
void NameGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Text(r, Track(self) != nullptr ? Track(self)->name : nullptr);
}
// The new text is copied before the old one is freed, so the old name stays readable during the
// conversion.
void NameSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    CSequenceBaseTrack* t = Track(self);
    if (t == nullptr) return;
    char* text = Dup(v);
    MemFree(t->name);
    t->name = text;
    // The sub type is derived from the name, so this must run after the new name is in place.
    // Scripts have no setter for subType; renaming the track is how they change it here.
    t->SubTypeFromName();
    t->Touch();
}
void SubTypeGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Track(self) != nullptr ? Track(self)->subType : 0);
}
void TraitsGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Int32Value(r, Track(self) != nullptr ? Track(self)->traits : 0);
}
void TraitsSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    if (CSequenceBaseTrack* t = Track(self)) t->traits = RValue_ToInt32(v);
}
// Lists the direct children in their linked order, without grandchildren.
void TracksGet(ZVObjectBase* self, RValue* r, int32_t index) {
    std::vector<ZVObjectBase*> list;
    if (CSequenceBaseTrack* t = Track(self))
        for (CSequenceBaseTrack* c = t->firstChild; c != nullptr; c = c->next) list.push_back(c);
    Objects(r, list, index);
}
// Replaces all children by the tracks of the array, in array order. Everything is checked first,
// so an array with one bad entry raises an error and leaves the children as they were. An empty
// array removes all children.
void TracksSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseElementWrite(index, "tracks")) return;
    CSequenceBaseTrack* t = Track(self);
    if (t == nullptr || v->Kind() != VALUE_ARRAY || v->arr == nullptr) return;
    RefDynamicArrayOfRValue* a = v->arr;
    // An empty array may lack an item buffer, but one that claims entries must have it before the
    // loop reads them.
    if (a->length > 0 && a->items == nullptr) {
        Error_Raise("Invalid array passed to tracks property");
        return;
    }
    std::vector<CSequenceBaseTrack*> list;
    for (int32_t i = 0; i < a->length; ++i) {
        auto* c = static_cast<CSequenceBaseTrack*>(StructOf(&a->items[i], OBJECT_KIND_TRACK));
        if (c == nullptr) {
            Error_Raise("Entry %d in array passed to tracks property is not a track", i);
            return;
        }
        // Children are linked through their own next and prev fields, so one track can stand in
        // the list only once. A second entry would overwrite the links of the first.
        if (std::find(list.begin(), list.end(), c) != list.end()) {
            Error_Raise("Entry %d in array passed to tracks property is already in the array", i);
            return;
        }
        // A track cannot hold itself or a track above it.
        for (CSequenceBaseTrack* up = t; up != nullptr; up = up->parent)
            if (up == c) {
                Error_Raise("Entry %d in array passed to tracks property holds the track itself", i);
                return;
            }
        list.push_back(c);
    }
    std::vector<CSequenceBaseTrack*> old;
    for (CSequenceBaseTrack* c = t->firstChild; c != nullptr; c = c->next) old.push_back(c);
    // All old children are detached before any new one is linked, including those that stay. The
    // relinking below then starts from an empty list and no stale neighbour survives.
    for (CSequenceBaseTrack* c : old) c->next = c->prev = nullptr, c->parent = nullptr;
    t->firstChild = t->lastChild = nullptr;
    // With the collector off, the children missing from the new list are destroyed here; with it
    // on they are left to the collector. Tracks that stay must be skipped because they are linked
    // again below.
    if (!GC_IsActive())
        for (CSequenceBaseTrack* c : old)
            if (std::find(list.begin(), list.end(), c) == list.end()) SequenceObject_Destroy(c);
    // Walks backwards because each track is put in front of those already added. For the array a,
    // b, c the steps give c, then b c, then a b c.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        // The track may still be a child of some other track, and its link fields can serve only
        // one list, so it leaves that list first.
        Sequence_UnlinkTrack(*it);
        t->AddChildFront(*it);
    }
    t->Touch();
}
// A track without a tag map has no tags, which is how a visible and enabled track looks.
bool HasTag(CSequenceBaseTrack* t, int32_t kind) { return t->tags != nullptr && t->tags->Find(kind) != nullptr; }
// The on state is stored as the absence of a tag: a track is visible without eTag_Invisible and
// enabled without eTag_Disable. Switching on therefore removes a tag and switching off inserts
// one.
void SetTagState(CSequenceBaseTrack* t, int32_t kind, bool on) {
    const bool current = !HasTag(t, kind);
    // Writing the state the track already has changes nothing and skips Touch. Past this line, on
    // means that the tag exists and off means that it does not, so the insert below cannot meet an
    // earlier tag of this kind.
    if (on == current) return;
    if (t->tags == nullptr) t->tags = new CHashMap<int32_t, TrackTag*>(8);
    if (on) {
        if (auto* e = t->tags->Find(kind)) {
            // The map holds plain pointers, so the tag is deleted through its entry before Remove
            // drops that entry.
            delete e->v;
            t->tags->Remove(kind);
        }
    } else {
        t->tags->Insert(kind, kind == eTag_Invisible ? static_cast<TrackTag*>(new TagInvisible())
                                                     : static_cast<TrackTag*>(new TagDisable()));
    }
    t->Touch();
}
void VisibleGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Track(self) != nullptr && !HasTag(Track(self), eTag_Invisible) ? 1.0 : 0.0);
}
void VisibleSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    if (CSequenceBaseTrack* t = Track(self)) SetTagState(t, eTag_Invisible, RValue_ToBool(v));
}
void EnabledGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Track(self) != nullptr && !HasTag(Track(self), eTag_Disable) ? 1.0 : 0.0);
}
void EnabledSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    if (CSequenceBaseTrack* t = Track(self)) SetTagState(t, eTag_Disable, RValue_ToBool(v));
}
void LinkedGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Track(self) != nullptr && Track(self)->GetLinkedTrack() != nullptr ? 1.0 : 0.0);
}
void LinkedTrackGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Object(r, Track(self) != nullptr ? Track(self)->GetLinkedTrack() : nullptr);
}
// Shared by the tracks and the stores. A missing store reads as -1 and not as an empty array.
void StoreKeysGet(IKeyframeStore* store, RValue* r, int32_t index) {
    if (store == nullptr) {
        if (RefuseIndex(r, index)) return;
        return Number(r, -1);
    }
    std::vector<ZVObjectBase*> list(store->keys, store->keys + store->count);
    Objects(r, list, index);
}
// Collects and checks every key before SetKeys runs, so a wrong entry raises an error and the
// store keeps its old keys. A value that is not an array is ignored without an error. The caller
// must pass a store that is not null.
void StoreKeysSet(IKeyframeStore* store, const RValue* v) {
    if (v->Kind() != VALUE_ARRAY || v->arr == nullptr) return;
    RefDynamicArrayOfRValue* a = v->arr;
    std::vector<CKeyframe*> list;
    for (int32_t i = 0; i < a->length; ++i) {
        // An array that has a length but no item buffer ends up here as a null key and raises the
        // same error as a wrong entry.
        auto* k = a->items != nullptr ? static_cast<CKeyframe*>(StructOf(&a->items[i], OBJECT_KIND_KEYFRAME)) : nullptr;
        if (k == nullptr) {
            Error_Raise("Invalid value found in keyframe array passed to keyframes property");
            return;
        }
        list.push_back(k);
    }
    store->SetKeys(list.data(), static_cast<int32_t>(list.size()));
    store->Touch();
}
void KeyframesGet(ZVObjectBase* self, RValue* r, int32_t index) {
    CSequenceBaseTrack* t = Track(self);
    StoreKeysGet(t != nullptr ? t->GetLinkedKeyframeStore() : nullptr, r, index);
}
// Writes to the same store that KeyframesGet reads, the one GetLinkedKeyframeStore returns. If
// that store also serves another track, the new keys show there as well.
void KeyframesSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseElementWrite(index, "keyframes")) return;
    CSequenceBaseTrack* t = Track(self);
    if (t == nullptr) return;
    IKeyframeStore* store = t->GetLinkedKeyframeStore();
    if (store == nullptr) {
        Error_Raise("Track data is corrupted");
        return;
    }
    StoreKeysSet(store, v);
}
void MaskGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    CSequenceBaseTrack* t = Track(self);
    // The type test has to come before the cast, because maskTrack exists only in the clip mask
    // class.
    Object(r, t != nullptr && t->type == eSTT_ClipMask ? static_cast<CSequenceClipMaskTrack*>(t)->maskTrack : nullptr);
}
// Accepts only a track of type eSTT_ClipMask_Mask; anything else, null included, raises an error
// and keeps the old mask. On a track that is not a clip mask the write is ignored.
void MaskSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    CSequenceBaseTrack* t = Track(self);
    if (t == nullptr || t->type != eSTT_ClipMask) return;
    auto* m = static_cast<CSequenceBaseTrack*>(StructOf(v, OBJECT_KIND_TRACK));
    if (m == nullptr || m->type != eSTT_ClipMask_Mask) {
        Error_Raise("Attempting to set mask track to an invalid value");
        return;
    }
    static_cast<CSequenceClipMaskTrack*>(t)->maskTrack = m;
    // The track now refers to the mask through a plain pointer, so the collector has to be told.
    GC_WriteBarrier(t, m);
    t->Touch();
}
void SubjectGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    CSequenceBaseTrack* t = Track(self);
    Object(r, t != nullptr && t->type == eSTT_ClipMask ? static_cast<CSequenceClipMaskTrack*>(t)->subjectTrack : nullptr);
}
// Works like MaskSet but demands type eSTT_ClipMask_Subject, so the two roles cannot be swapped by
// a script.
void SubjectSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    CSequenceBaseTrack* t = Track(self);
    if (t == nullptr || t->type != eSTT_ClipMask) return;
    auto* s = static_cast<CSequenceBaseTrack*>(StructOf(v, OBJECT_KIND_TRACK));
    if (s == nullptr || s->type != eSTT_ClipMask_Subject) {
        Error_Raise("Attempting to set subject track to an invalid value");
        return;
    }
    static_cast<CSequenceClipMaskTrack*>(t)->subjectTrack = s;
    GC_WriteBarrier(t, s);
    t->Touch();
}
void InterpolationGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    CSequenceBaseTrack* t = Track(self);
    // Only real and colour tracks are read as CSequenceParameterTrack. Other tracks have no such
    // field and read as 0.
    const bool parameter = t != nullptr && (t->type == eSTT_Real || t->type == eSTT_Color);
    Number(r, parameter ? static_cast<CSequenceParameterTrack*>(t)->interpolation : 0);
}
void InterpolationSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    CSequenceBaseTrack* t = Track(self);
    if (t == nullptr || (t->type != eSTT_Real && t->type != eSTT_Color)) return;
    const int32_t mode = RValue_ToInt32(v);
    // Only modes 0 and 1 are accepted. Other numbers are reported on the console and the old mode
    // stays. The value is converted to an integer first, so the check sees that integer while the
    // message shows the number as written.
    if (mode != 0 && mode != 1) {
        DebugConsole->Output("Trying to set interpolation property of track to out-of-bounds value %f\n",
                             RValue_ToReal(v));
        return;
    }
    static_cast<CSequenceParameterTrack*>(t)->interpolation = mode;
    t->Touch();
}

// The ten properties common to all tracks, kept in one macro so that the three tables cannot drift
// apart. A property added here appears on every kind of track.
#define TRACK_PROPERTIES                                                                                          \
    {"type", TypeGet, nullptr}, {"name", NameGet, NameSet}, {"subType", SubTypeGet, nullptr},                   \
        {"traits", TraitsGet, TraitsSet}, {"tracks", TracksGet, TracksSet}, {"visible", VisibleGet, VisibleSet}, \
        {"enabled", EnabledGet, EnabledSet}, {"linked", LinkedGet, nullptr},                                     \
        {"linkedTrack", LinkedTrackGet, nullptr}, {"keyframes", KeyframesGet, KeyframesSet}

const Property kTrackProperties[] = {TRACK_PROPERTIES};
const Property kClipMaskProperties[] = {TRACK_PROPERTIES,
                                                    {"mask", MaskGet, MaskSet},
                                                    {"subject", SubjectGet, SubjectSet}};
const Property kParameterTrackProperties[] = {TRACK_PROPERTIES,
                                                          {"interpolation", InterpolationGet, InterpolationSet}};
#undef TRACK_PROPERTIES

// Lets a script read the keys from the store object itself; KeyframesGet gives the same list by
// way of a track.
void StoreOwnGet(ZVObjectBase* self, RValue* r, int32_t index) {
    StoreKeysGet(self != nullptr && self->objectKind == OBJECT_KIND_KEYFRAME_STORE ? static_cast<IKeyframeStore*>(self)
                                                                                   : nullptr,
                 r, index);
}
void StoreOwnSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseElementWrite(index, "keyframes")) return;
    if (self != nullptr && self->objectKind == OBJECT_KIND_KEYFRAME_STORE)
        StoreKeysSet(static_cast<IKeyframeStore*>(self), v);
}

// ---------------------------------------------------------------------------
// "SequenceKeyframe"

CKeyframe* Keyf(ZVObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_KEYFRAME ? static_cast<CKeyframe*>(self) : nullptr;
}
void FrameGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Keyf(self) != nullptr ? Keyf(self)->frame : 0.0);
}
void FrameSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    // The comma keeps Touch inside the condition, so it runs only when there is a keyframe. The
    // setters of length, stretch and disabled are built the same way.
    if (CKeyframe* k = Keyf(self)) k->frame = static_cast<float>(RValue_ToReal(v)), k->Touch();
}
void LengthGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Keyf(self) != nullptr ? Keyf(self)->length : 0.0);
}
void LengthSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    if (CKeyframe* k = Keyf(self)) k->length = static_cast<float>(RValue_ToReal(v)), k->Touch();
}
void StretchGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Keyf(self) != nullptr && Keyf(self)->stretch ? 1.0 : 0.0);
}
void StretchSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    if (CKeyframe* k = Keyf(self)) k->stretch = RValue_ToBool(v) ? 1 : 0, k->Touch();
}
void DisabledGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, Keyf(self) != nullptr && Keyf(self)->disabled ? 1.0 : 0.0);
}
void DisabledSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    if (CKeyframe* k = Keyf(self)) k->disabled = RValue_ToBool(v) ? 1 : 0, k->Touch();
}
void ChannelsGet(ZVObjectBase* self, RValue* r, int32_t index) {
    std::vector<ZVObjectBase*> list;
    CKeyframe* k = Keyf(self);
    // A keyframe may have no channel map yet, which reads as an empty list. Entries without a
    // payload are left out.
    if (k != nullptr && k->channels != nullptr)
        k->channels->ForEach([&](const KeyChannelMap::Element& e) {
            if (e.v != nullptr) list.push_back(e.v);
        });
    if (index == ACCESSOR_WHOLE_VALUE)
        std::stable_sort(list.begin(), list.end(), [](ZVObjectBase* a, ZVObjectBase* b) {
            return static_cast<CTrackKeyBase*>(a)->channel < static_cast<CTrackKeyBase*>(b)->channel;
        });
    Objects(r, list, index);
}
// Replaces all payloads of the keyframe and files each one under its own channel number, so the
// position in the array does not matter. A wrong entry raises an error before anything is changed.
void ChannelsSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseElementWrite(index, "channels")) return;
    CKeyframe* k = Keyf(self);
    if (k == nullptr || v->Kind() != VALUE_ARRAY || v->arr == nullptr) return;
    RefDynamicArrayOfRValue* a = v->arr;
    if (a->length > 0 && a->items == nullptr) {
        Error_Raise("Invalid array passed to channels property");
        return;
    }
    std::vector<CTrackKeyBase*> list;
    for (int32_t i = 0; i < a->length; ++i) {
        auto* p = static_cast<CTrackKeyBase*>(StructOf(&a->items[i], OBJECT_KIND_TRACK_KEY));
        if (p == nullptr) {
            Error_Raise("Entry %d in array passed to channels property is not an keyframe channel", i);
            return;
        }
        list.push_back(p);
    }
    // The map is created on first use, even for an empty array.
    if (k->channels == nullptr) k->channels = new KeyChannelMap(1);
    // The old payloads are noted before Clear, since afterwards the map can no longer name them.
    std::vector<CTrackKeyBase*> old;
    k->channels->ForEach([&](const KeyChannelMap::Element& e) {
        if (e.v != nullptr) old.push_back(e.v);
    });
    k->channels->Clear();
    // As with child tracks, payloads that are not in the new array are destroyed here only while
    // the collector is off. Those that return are spared, because the loop below inserts them
    // again.
    if (!GC_IsActive())
        for (CTrackKeyBase* p : old)
            if (std::find(list.begin(), list.end(), p) == list.end()) SequenceObject_Destroy(p);
    for (CTrackKeyBase* p : list) {
        if (auto* e = k->channels->Find(p->channel)) {
            // A later payload on the same channel takes the place of the earlier.
            e->v = p;
        } else {
            k->channels->Insert(p->channel, p);
        }
        GC_WriteBarrier(k, p);
    }
    k->Touch();
}

const Property kKeyframeProperties[] = {
    {"frame", FrameGet, FrameSet},          {"length", LengthGet, LengthSet},
    {"stretch", StretchGet, StretchSet},    {"disabled", DisabledGet, DisabledSet},
    {"channels", ChannelsGet, ChannelsSet},
};

// ---------------------------------------------------------------------------
// Key payloads

template <class K, int32_t K::*Field>
void IntGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, static_cast<K*>(self)->*Field);
}
// The writing partner of IntGet, with the same condition on the class. The value is cut to a
// 32-bit integer and the payload is touched.
template <class K, int32_t K::*Field>
void IntSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    static_cast<K*>(self)->*Field = RValue_ToInt32(v);
    static_cast<K*>(self)->Touch();
}
// Works for every payload class because the channel lives in their common base.
void ChannelGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, static_cast<CTrackKeyBase*>(self)->channel);
}
void ChannelSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    static_cast<CTrackKeyBase*>(self)->channel = RValue_ToInt32(v);
    static_cast<CTrackKeyBase*>(self)->Touch();
}
void BoolValueGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, static_cast<CBoolTrackKey*>(self)->value ? 1.0 : 0.0);
}
void BoolValueSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    static_cast<CBoolTrackKey*>(self)->value = RValue_ToBool(v) ? 1 : 0;
    static_cast<CBoolTrackKey*>(self)->Touch();
}
// A curve and a plain value exclude each other. The setters of colour and real values call this,
// so a value written by a script is not left beside an older curve. An index of -1 stands for no
// curve.
void ClearCurve(CCurveKeyBase* k) {
    k->curveIndex = -1;
    k->hasEmbeddedCurve = 0;
    k->embeddedCurve = nullptr;
}
// Gives the colour as four numbers from 0 to 1 in the order alpha, red, green, blue. The packed
// value holds alpha in the top byte and red in the lowest, so 0x80FF0000 reads as about 0.502, 0,
// 0, 1.
void ColourGet(ZVObjectBase* self, RValue* r, int32_t index) {
    const auto c = static_cast<uint32_t>(static_cast<CColorTrackKey*>(self)->colour);
    const double parts[4] = {((c >> 24) & 0xFF) / 255.0, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                             ((c >> 16) & 0xFF) / 255.0};
    // A single part can be read by index without building an array; index 0 is alpha.
    if (index != ACCESSOR_WHOLE_VALUE) {
        if (index < 0 || index > 3) {
            Clear(r);
            Error_Raise("trying to access index %d from an array with 4 elements", index);
            return;
        }
        return Number(r, parts[index]);
    }
    RefDynamicArrayOfRValue* a = Array_Create(4);
    for (int i = 0; i < 4; ++i) a->items[i].InitReal(parts[i]);
    RValue_Destroy(r);
    r->flags = 0;
    r->arr = a;
    r->kind = VALUE_ARRAY;
}
// Takes an array of four parts in the order ColourGet gives, or an already packed number. An array
// of any other length raises an error and changes nothing. Single parts cannot be written by
// index.
void ColourSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    auto* k = static_cast<CColorTrackKey*>(self);
    if (v->Kind() == VALUE_ARRAY) {
        RefDynamicArrayOfRValue* a = v->arr;
        if (a == nullptr || a->items == nullptr || a->length != 4) {
            Error_Raise("Invalid array passed to color property");
            return;
        }
        uint32_t packed = 0;
        // The bit position of each part in array order: alpha at 24, red at 0, green at 8, blue at
        // 16. It must match the shifts in ColourGet.
        const int shift[4] = {24, 0, 8, 16};
        for (int i = 0; i < 4; ++i) {
            // The fraction is cut off, not rounded: 0.5 becomes 127.5 and then 127. The array 1,
            // 0.5, 0, 0 is packed as 0xFF00007F.
            const double x = std::trunc(RValue_ToReal(&a->items[i]) * 255.0);
            // Infinity and NaN count as 0, since converting them to an integer is undefined. Only
            // the low byte is kept.
            const auto byte = static_cast<uint32_t>(static_cast<int64_t>(std::isfinite(x) ? x : 0.0)) & 0xFF;
            packed |= byte << shift[i];
        }
        k->colour = static_cast<int32_t>(packed);
    } else {
        k->colour = RValue_ToInt32(v);
    }
    ClearCurve(k);
    k->Touch();
}
// A curve held by the payload itself comes before the index, because such a curve has index -1 and
// the manager could not find it.
void CurveGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    auto* k = static_cast<CCurveKeyBase*>(self);
    if (k->hasEmbeddedCurve != 0 && k->embeddedCurve != nullptr) return Object(r, k->embeddedCurve);
    Object(r, AnimCurveManager::GetCurve(k->curveIndex));
}
// Accepts a curve struct or the number of an existing curve. The three curve fields are set
// together on each path, so an index and an embedded curve are never both in force.
void CurveSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    auto* k = static_cast<CCurveKeyBase*>(self);
    CAnimCurve* curve = nullptr;
    if (ZVObjectBase* o = StructOf(v, OBJECT_KIND_ANIMCURVE)) {
        curve = static_cast<CAnimCurve*>(o);
        k->curveIndex = curve->index;
        // A curve with index -1 has no number to be found by, so the payload must hold the
        // pointer. For a curve with index 3, the number 3 is stored and the pointer is cleared.
        if (curve->index == -1) {
            k->hasEmbeddedCurve = 1;
            k->embeddedCurve = curve;
        } else {
            k->hasEmbeddedCurve = 0;
            k->embeddedCurve = nullptr;
        }
    } else {
        const int32_t index = RValue_ToInt32(v);
        curve = AnimCurveManager::GetCurve(index);
        // This check comes before any field is written, so a bad number leaves the previous curve
        // in place.
        if (curve == nullptr) {
            Error_Raise("Invalid curve passed to curve property of keyframe channel");
            return;
        }
        k->curveIndex = index;
        k->hasEmbeddedCurve = 0;
        k->embeddedCurve = nullptr;
    }
    GC_WriteBarrier(k, curve);
    k->Touch();
}
void RealValueGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, static_cast<CRealTrackKey*>(self)->value);
}
// Writing a value drops the payload's curve, as ColourSet does.
void RealValueSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    auto* k = static_cast<CRealTrackKey*>(self);
    k->value = static_cast<float>(RValue_ToReal(v));
    ClearCurve(k);
    k->Touch();
}
void StringValueGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Text(r, static_cast<CStringTrackKey*>(self)->value);
}
void StringValueSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    auto* k = static_cast<CStringTrackKey*>(self);
    // The copy comes first, so the old text is still valid while the new value is converted.
    char* text = Dup(v);
    MemFree(k->value);
    k->value = text;
    k->Touch();
}
void SequenceKeyGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Object(r, SequenceManager::GetSequence(static_cast<CSequenceTrackKey*>(self)->sequenceIndex));
}
// Accepts a sequence struct or the number of an existing sequence. Any other value goes through
// the number conversion, and a result that names no sequence raises an error and keeps the old
// one.
void SequenceKeySet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    auto* k = static_cast<CSequenceTrackKey*>(self);
    int32_t sequence;
    if (ZVObjectBase* o = StructOf(v, OBJECT_KIND_SEQUENCE)) {
        sequence = static_cast<CSequence*>(o)->index;
    } else {
        sequence = RValue_ToInt32(v);
        if (SequenceManager::GetSequence(sequence) == nullptr) {
            Error_Raise("Invalid sequence passed to sequence property of keyframe channel");
            return;
        }
    }
    k->sequenceIndex = sequence;
    // As in InstSequenceSet, only the index is stored, so the collector is given the object behind
    // it.
    GC_WriteBarrier(k, SequenceManager::GetSequence(sequence));
    k->Touch();
}
void EventsGet(ZVObjectBase* self, RValue* r, int32_t index) {
    auto* k = static_cast<CMessageEventKey*>(self);
    // A null array counts as no events, whatever the count field says.
    const int32_t n = k->events != nullptr ? k->eventCount : 0;
    if (index != ACCESSOR_WHOLE_VALUE) {
        if (index < 0 || index >= n) {
            Clear(r);
            Error_Raise("Trying to access entry %d in an array with %d elements", index, n);
            return;
        }
        return Text(r, k->events[index]);
    }
    RefDynamicArrayOfRValue* a = Array_Create(n);
    for (int32_t i = 0; i < n; ++i) {
        a->items[i].flags = 0;
        a->items[i].kind = VALUE_STRING;
        // A missing text inside the array becomes an empty string, so scripts always find a string
        // in each entry.
        RValue_InitString(&a->items[i], k->events[i] != nullptr ? k->events[i] : "");
    }
    RValue_Destroy(r);
    r->flags = 0;
    r->arr = a;
    r->kind = VALUE_ARRAY;
}
// Replaces the whole list of event names with copies of the given strings. Other kinds of value
// are not converted: one entry that is not a string raises an error.
void EventsSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseElementWrite(index, "events")) return;
    auto* k = static_cast<CMessageEventKey*>(self);
    if (v->Kind() != VALUE_ARRAY || v->arr == nullptr) return;
    RefDynamicArrayOfRValue* a = v->arr;
    if (a->length > 0 && a->items == nullptr) {
        Error_Raise("Invalid array passed to events property");
        return;
    }
    // This pass runs before the old texts are freed, so a refused array leaves the key's events
    // intact.
    for (int32_t i = 0; i < a->length; ++i)
        if (a->items[i].Kind() != VALUE_STRING) {
            Error_Raise("Entry %d in array passed to events property is not a string", i);
            return;
        }
    // The key owns both the texts and the array of pointers, so each text is freed before the
    // array that leads to it.
    for (int32_t i = 0; i < k->eventCount && k->events != nullptr; ++i) MemFree(k->events[i]);
    MemFree(k->events);
    k->events = nullptr;
    k->eventCount = a->length;
    // An empty list is stored as a null pointer with a count of 0, which EventsGet reads as an
    // empty array.
    if (a->length > 0) {
        k->events = static_cast<char**>(MemAlloc(sizeof(char*) * static_cast<size_t>(a->length)));
        for (int32_t i = 0; i < a->length; ++i) k->events[i] = Dup(&a->items[i]);
    }
    k->Touch();
}
void TextGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Text(r, static_cast<CTextTrackKey*>(self)->text);
}
void TextSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    auto* k = static_cast<CTextTrackKey*>(self);
    char* text = Dup(v);
    MemFree(k->text);
    k->text = text;
    k->Touch();
}
void WrapGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Number(r, static_cast<CTextTrackKey*>(self)->wrap ? 1.0 : 0.0);
}
// The flag is stored as exactly 0 or 1.
void WrapSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    static_cast<CTextTrackKey*>(self)->wrap = RValue_ToBool(v) ? 1 : 0;
    static_cast<CTextTrackKey*>(self)->Touch();
}
// Both alignments share one integer: the vertical one sits above the low byte and the horizontal
// one in it. For 0x0102 this gives 1 and AlignHGet gives 2.
void AlignVGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Int32Value(r, static_cast<CTextTrackKey*>(self)->alignment >> 8);
}
void AlignVSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    auto* k = static_cast<CTextTrackKey*>(self);
    const auto low = static_cast<uint32_t>(k->alignment) & 0xFF;
    // Keeps the horizontal byte and rebuilds the rest, so bits above the second byte become 0.
    // Writing 3 to 0x0102 gives 0x0302.
    k->alignment = static_cast<int32_t>(low | ((static_cast<uint32_t>(RValue_ToInt32(v)) & 0xFF) << 8));
    k->Touch();
}
void AlignHGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    Int32Value(r, static_cast<CTextTrackKey*>(self)->alignment & 0xFF);
}
void AlignHSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    if (RefuseIndexedWrite(index)) return;
    auto* k = static_cast<CTextTrackKey*>(self);
    // Everything above the low byte is kept, so the vertical alignment survives. Writing 0 to
    // 0x0102 gives 0x0100.
    const auto rest = static_cast<uint32_t>(k->alignment) & ~0xFFu;
    k->alignment = static_cast<int32_t>(rest | (static_cast<uint32_t>(RValue_ToInt32(v)) & 0xFF));
    k->Touch();
}

// The first row of every payload table below, since each payload has a channel.
constexpr Property kChannel = {"channel", ChannelGet, ChannelSet};
const Property kAudioKey[] = {
    kChannel,
    {"soundIndex", IntGet<CAudioTrackKey, &CAudioTrackKey::soundIndex>, IntSet<CAudioTrackKey, &CAudioTrackKey::soundIndex>},
    {"emitterIndex", IntGet<CAudioTrackKey, &CAudioTrackKey::emitterIndex>,
     IntSet<CAudioTrackKey, &CAudioTrackKey::emitterIndex>},
    {"playbackMode", IntGet<CAudioTrackKey, &CAudioTrackKey::playbackMode>,
     IntSet<CAudioTrackKey, &CAudioTrackKey::playbackMode>}};
const Property kBoolKey[] = {kChannel, {"value", BoolValueGet, BoolValueSet}};
// Both spellings use the same accessors, so they read and write one field.
const Property kColourKey[] = {
    kChannel, {"color", ColourGet, ColourSet}, {"colour", ColourGet, ColourSet}, {"curve", CurveGet, CurveSet}};
const Property kGraphicKey[] = {
    kChannel, {"spriteIndex", IntGet<CGraphicTrackKey, &CGraphicTrackKey::spriteIndex>,
               IntSet<CGraphicTrackKey, &CGraphicTrackKey::spriteIndex>}};
const Property kInstanceKey[] = {
    kChannel, {"objectIndex", IntGet<CInstanceTrackKey, &CInstanceTrackKey::objectIndex>,
               IntSet<CInstanceTrackKey, &CInstanceTrackKey::objectIndex>}};
// For payloads that offer scripts nothing beyond their channel.
const Property kPlainKey[] = {kChannel};
const Property kMessageKey[] = {kChannel, {"events", EventsGet, EventsSet}};
const Property kParticleKey[] = {
    kChannel, {"particleSystemIndex", IntGet<CParticleTrackKey, &CParticleTrackKey::particleSystemIndex>,
               IntSet<CParticleTrackKey, &CParticleTrackKey::particleSystemIndex>}};
const Property kRealKey[] = {kChannel, {"value", RealValueGet, RealValueSet}, {"curve", CurveGet, CurveSet}};
const Property kSequenceKey[] = {kChannel, {"sequence", SequenceKeyGet, SequenceKeySet}};
const Property kSpriteFramesKey[] = {
    kChannel, {"imageIndex", IntGet<CSpriteFramesTrackKey, &CSpriteFramesTrackKey::imageIndex>,
               IntSet<CSpriteFramesTrackKey, &CSpriteFramesTrackKey::imageIndex>}};
const Property kStringKey[] = {kChannel, {"value", StringValueGet, StringValueSet}};
const Property kTextKey[] = {kChannel,
                                         {"text", TextGet, TextSet},
                                         {"wrap", WrapGet, WrapSet},
                                         {"alignmentV", AlignVGet, AlignVSet},
                                         {"alignmentH", AlignHGet, AlignHSet},
                                         {"fontIndex", IntGet<CTextTrackKey, &CTextTrackKey::fontIndex>,
                                          IntSet<CTextTrackKey, &CTextTrackKey::fontIndex>}};

// What BindView needs to know about one view. The count must be that of the table, because a bare
// pointer does not carry its length.
struct ViewRow {
    const char* name;
    const char* prototypeName;
    const Property* properties;
    int count;
};
// Takes the count from the array itself, so adding a property to a table needs no change here.
#define VIEW(name, proto, table) {name, proto, table, static_cast<int>(std::size(table))}
// Indexed by SequenceView, so the rows must stand in the order of that enum. A row added or moved
// on one side only would give objects the names and accessors of another class, and the payload
// accessors cast without checking.
const ViewRow kViews[eSV_Count] = {
    VIEW("SequenceInstance", "SequenceInstancePrototype", kInstanceProperties),
    VIEW("SequenceTrack", "SequenceTrackPrototype", kTrackProperties),
    VIEW("SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", kClipMaskProperties),
    VIEW("SequenceRealTrack", "SequenceRealTrackPrototype", kParameterTrackProperties),
    VIEW("SequenceColourTrack", "SequenceColourPrototype", kParameterTrackProperties),
    VIEW("SequenceKeyframe", "SequenceKeyframePrototype", kKeyframeProperties),
    VIEW("SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype", kAudioKey),
    VIEW("SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype", kBoolKey),
    VIEW("SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype", kColourKey),
    VIEW("SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype", kGraphicKey),
    VIEW("SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype", kInstanceKey),
    VIEW("SequenceKeyframeData", "SequenceKeyframeDataPrototype", kPlainKey),
    VIEW("SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype", kMessageKey),
    VIEW("SequenceParticleKeyframeData", "SequenceParticleKeyframeDataPrototype", kParticleKey),
    VIEW("SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype", kRealKey),
    VIEW("SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype", kSequenceKey),
    VIEW("SequenceSpriteFramesKeyframeData", "SequenceSpriteFramesKeyframeDataPrototype", kSpriteFramesKey),
    VIEW("SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype", kStringKey),
    VIEW("SequenceTextKeyframeData", "SequenceTextKeyframeDataPrototype", kTextKey),
};
#undef VIEW

// One slot per view, null at the start. BindView receives the address of the slot, so every object
// of a view is bound through the same one.
ZVObjectBase* g_holders[eSV_Count] = {};

}  // namespace

// Gives the object the script view of the given row. The caller must choose the view that matches
// the object's class, as nothing here compares them. A null object or a view number out of range
// is ignored.
void SequenceStruct_Bind(ZVObjectBase* object, SequenceView view) {
    if (object == nullptr || view < 0 || view >= eSV_Count) return;
    const ViewRow& v = kViews[view];
    BindView(object, &g_holders[view], v.name, v.prototypeName, v.properties, v.count);
}

// Stores have no row in kViews. Their single property is added to the store object itself, as an
// accessor built from StoreOwnGet and StoreOwnSet. If the accessor cannot be created, the store
// stays without the property.
void SequenceStruct_AddStoreAccessor(IKeyframeStore* store) {
    if (store == nullptr) return;
    ZVObjectBase* accessor = Accessor_CreateIndexed(StoreOwnGet, StoreOwnSet);
    if (accessor == nullptr) return;
    // The accessor is wrapped by hand as a struct value because AddRValue takes a value and not an
    // object.
    RValue value;
    value.flags = 0;
    value.bits = 0;
    value.obj = accessor;
    value.kind = VALUE_STRUCT;
    store->AddRValue("keyframes", &value);
}
