// The "Sequence" struct view and the sequence's construction.
#include <algorithm>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ValueText.h"
#include "sequence/Sequence_PropertyValues.h"
#include "sequence/Sequence_View.h"
#include "sequence/TimeLine_Main.h"

namespace {

using seqprop::Number;
using seqprop::RefuseIndex;

// Shared by all sequences: the constructor passes its address to BindView, and
// Sequence_ForgetPrototype puts it back to null.
ZVObjectBase* g_sequencePrototype = nullptr;

// The accessors reach their sequence through this check. The kind tag is what makes the
// static_cast valid; a null or foreign object gives null, after which getters return a fallback
// and setters do nothing.
CSequence* SequenceOf(ZVObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_SEQUENCE ? static_cast<CSequence*>(self) : nullptr;
}

// Overwrites v without releasing what it held, so pass either a fresh array slot or a value that
// has already been destroyed.
void SetObject(RValue* v, ZVObjectBase* object) {
    v->flags = 0;
    v->obj = object;
    v->kind = VALUE_STRUCT;
}

// Builds a new array on each call, so script code that edits the returned array does not change
// the sequence until it assigns the array back. With n of 0 the objects pointer is never read, so
// it may be null.
void ObjectArray(RValue* result, ZVObjectBase* const* objects, int32_t n) {
    RefDynamicArrayOfRValue* array = Array_Create(n);
    for (int32_t i = 0; i < n; ++i) {
        SetObject(&array->items[i], objects[i]);
        // The slot was filled with a raw pointer store, so the collector has to be told that the
        // array now refers to this object.
        GC_WriteBarrier(array, objects[i]);
    }
    RValue_Destroy(result);
    result->flags = 0;
    result->arr = array;
    result->kind = VALUE_ARRAY;
}

// The getter is called only with a non-null sequence, so the lambdas below dereference it
// unchecked. Any other object reads as 0.
template <class Getter>
void NumberGetter(ZVObjectBase* self, RValue* result, int32_t index, Getter get) {
    if (RefuseIndex(result, index)) return;
    CSequence* q = SequenceOf(self);
    Number(result, q != nullptr ? get(q) : 0.0);
}

void GetName(ZVObjectBase* self, RValue* result, int32_t index) {
    if (RefuseIndex(result, index)) return;
    CSequence* q = SequenceOf(self);
    RValue_Destroy(result);
    result->flags = 0;
    result->kind = VALUE_STRING;
    RValue_InitString(result, q != nullptr ? q->name : nullptr);
}
void SetName(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    CSequence* q = SequenceOf(self);
    if (q == nullptr) return;
    // The new text is made before the old name is freed, so q->name stays valid while the value is
    // being converted. The sequence owns this buffer and releases it with MemFree.
    char* text = RValue_TextDup(value);
    MemFree(q->name);
    q->name = text;
}

void GetLoopmode(ZVObjectBase* s, RValue* r, int32_t i) {
    NumberGetter(s, r, i, [](CSequence* q) { return double(q->loopmode); });
}
void SetLoopmode(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    CSequence* q = SequenceOf(self);
    if (q == nullptr) return;
    const double v = RValue_ToReal(value);
    const int32_t mode = RValue_ToInt32(value);
    // The check is on the integer form, while the message prints the real one. Assigning 3 logs
    // 3.000000 and leaves the old mode in place; no script error is raised.
    if (mode < 0 || mode > 2) {
        DebugConsole->Output("Trying to set loopmode property of sequence to out-of-bounds value %f\n", v);
        return;
    }
    q->loopmode = mode;
}
void GetSpeed(ZVObjectBase* s, RValue* r, int32_t i) {
    NumberGetter(s, r, i, [](CSequence* q) { return double(q->playbackSpeed); });
}
void SetSpeed(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    // Stored as a float without a range check, so zero and negative speeds are kept. Reading back
    // widens the float again: 0.1 returns as about 0.1000000015.
    if (CSequence* q = SequenceOf(self)) q->playbackSpeed = static_cast<float>(RValue_ToReal(value));
}
void GetSpeedType(ZVObjectBase* s, RValue* r, int32_t i) {
    NumberGetter(s, r, i, [](CSequence* q) { return double(q->playbackSpeedType); });
}
void SetSpeedType(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    CSequence* q = SequenceOf(self);
    if (q == nullptr) return;
    const double v = RValue_ToReal(value);
    const int32_t type = RValue_ToInt32(value);
    // Only 0 and 1 are accepted; anything else is logged and the old type stays.
    if (type < 0 || type > 1) {
        DebugConsole->Output("Trying to set playbackSpeedType property of sequence to out-of-bounds value %f\n", v);
        return;
    }
    q->playbackSpeedType = type;
}
void GetLength(ZVObjectBase* s, RValue* r, int32_t i) {
    NumberGetter(s, r, i, [](CSequence* q) { return double(q->length); });
}
void SetLength(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    // A negative length becomes 0. The argument order matters for NaN: std::max returns its first
    // argument when the comparison is false, so NaN also gives 0.
    if (CSequence* q = SequenceOf(self)) q->length = std::max(0.0f, static_cast<float>(RValue_ToReal(value)));
}
void GetXOrigin(ZVObjectBase* s, RValue* r, int32_t i) {
    NumberGetter(s, r, i, [](CSequence* q) { return double(q->xorigin); });
}
void SetXOrigin(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    if (CSequence* q = SequenceOf(self)) q->xorigin = static_cast<float>(RValue_ToReal(value));
}
void GetYOrigin(ZVObjectBase* s, RValue* r, int32_t i) {
    NumberGetter(s, r, i, [](CSequence* q) { return double(q->yorigin); });
}
void SetYOrigin(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    if (CSequence* q = SequenceOf(self)) q->yorigin = static_cast<float>(RValue_ToReal(value));
}
void GetVolume(ZVObjectBase* s, RValue* r, int32_t i) {
    NumberGetter(s, r, i, [](CSequence* q) { return double(q->volume); });
}
void SetVolume(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    if (CSequence* q = SequenceOf(self)) {
        const float v = static_cast<float>(RValue_ToReal(value));
        // Written as a test for greater than zero so that NaN falls to 0 along with negatives.
        // There is no upper limit: 2.5 stays 2.5.
        q->volume = v > 0.0f ? v : 0.0f;
    }
}

// Serves both keyframe properties. A null store, which is also what callers pass when self is not
// a sequence, reads as the number -1 instead of an array.
void GetStoreKeys(IKeyframeStore* store, RValue* result, int32_t index) {
    if (RefuseIndex(result, index)) return;
    if (store == nullptr) {
        Number(result, -1.0);
        return;
    }
    // The cast reinterprets the pointer array without adjusting its elements, so it relies on
    // ZVObjectBase lying at the very start of each key object.
    ObjectArray(result, reinterpret_cast<ZVObjectBase* const*>(store->keys), store->count);
}

// Collects and checks the whole array before touching the store, so one bad element raises an
// error and leaves the existing keys as they were. A value that is not an array is ignored
// silently; an empty array calls SetKeys with a count of 0.
void SetStoreKeys(IKeyframeStore* store, const RValue* value) {
    if (store == nullptr) {
        Error_Raise("Sequence data is corrupted");
        return;
    }
    if (value->Kind() != VALUE_ARRAY || value->arr == nullptr) return;
    RefDynamicArrayOfRValue* array = value->arr;
    std::vector<CKeyframe*> list;
    for (int32_t i = 0; i < array->length; ++i) {
        ZVObjectBase* o = array->items != nullptr ? array->items[i].AsObject() : nullptr;
        if (o == nullptr || o->objectKind != OBJECT_KIND_KEYFRAME) {
            Error_Raise("Invalid value found in keyframe array passed to keyframes property");
            return;
        }
        list.push_back(static_cast<CKeyframe*>(o));
    }
    store->SetKeys(list.data(), static_cast<int32_t>(list.size()));
}

void GetMessages(ZVObjectBase* self, RValue* result, int32_t index) {
    CSequence* q = SequenceOf(self);
    GetStoreKeys(q != nullptr ? q->messageEventKeyframes : nullptr, result, index);
}
void SetMessages(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseElementWrite(index, "keyframes")) return;
    if (CSequence* q = SequenceOf(self)) SetStoreKeys(q->messageEventKeyframes, value);
}
void GetMoments(ZVObjectBase* self, RValue* result, int32_t index) {
    CSequence* q = SequenceOf(self);
    GetStoreKeys(q != nullptr ? q->momentKeyframes : nullptr, result, index);
}
void SetMoments(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseElementWrite(index, "keyframes")) return;
    if (CSequence* q = SequenceOf(self)) SetStoreKeys(q->momentKeyframes, value);
}

// The tracks form a linked list, so every read walks it into a temporary vector, even when the
// script asks for a single element.
void GetTracks(ZVObjectBase* self, RValue* result, int32_t index) {
    CSequence* q = SequenceOf(self);
    std::vector<ZVObjectBase*> tracks;
    if (q != nullptr)
        for (CSequenceBaseTrack* t = q->firstTrack; t != nullptr; t = t->next) tracks.push_back(t);
    if (index == ACCESSOR_WHOLE_VALUE) {
        ObjectArray(result, tracks.data(), static_cast<int32_t>(tracks.size()));
        return;
    }
    RValue_Destroy(result);
    result->flags = 0;
    // The sign is tested before the cast to size_t, which would turn a negative index into a huge
    // one. With 3 tracks, 0 to 2 are valid and 3 raises; the result is already set to undefined by
    // then.
    if (index < 0 || static_cast<size_t>(index) >= tracks.size()) {
        result->bits = 0;
        result->kind = VALUE_UNDEFINED;
        Error_Raise("trying to access index %d from an array with %d elements", index,
                    static_cast<int>(tracks.size()));
        return;
    }
    SetObject(result, tracks[static_cast<size_t>(index)]);
}

// Works in two phases: the first validates the array into a list, the second relinks. Every error
// is raised in the first phase, so a rejected array leaves the current tracks linked.
void SetTracks(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseElementWrite(index, "tracks")) return;
    CSequence* q = SequenceOf(self);
    if (q == nullptr || value->Kind() != VALUE_ARRAY || value->arr == nullptr) return;
    RefDynamicArrayOfRValue* array = value->arr;
    if (array->length > 0 && array->items == nullptr) {
        Error_Raise("Invalid array passed to tracks property");
        return;
    }
    std::vector<CSequenceBaseTrack*> list;
    for (int32_t i = 0; i < array->length; ++i) {
        const RValue& v = array->items[i];
        if (v.Kind() == VALUE_UNDEFINED || v.Kind() == VALUE_UNSET) continue;  // null elements are skipped
        ZVObjectBase* o = v.AsObject();
        if (o == nullptr || o->objectKind != OBJECT_KIND_TRACK) {
            Error_Raise("Entry %d in array passed to tracks property is not a track", i);
            return;
        }
        auto* t = static_cast<CSequenceBaseTrack*>(o);
        // A track has one pair of sibling links, so it can stand in the list only once; a repeat
        // would corrupt the chain.
        if (std::find(list.begin(), list.end(), t) != list.end()) {
            Error_Raise("Entry %d in array passed to tracks property is already in the array", i);
            return;
        }
        list.push_back(t);
    }
    // The old tracks are copied out first because the next loop clears the links this walk
    // follows.
    std::vector<CSequenceBaseTrack*> old;
    for (CSequenceBaseTrack* t = q->firstTrack; t != nullptr; t = t->next) old.push_back(t);
    for (CSequenceBaseTrack* t : old) t->next = t->prev = nullptr, t->ownerSequence = nullptr;
    q->firstTrack = q->lastTrack = nullptr;
    // Without an active collector nothing else reclaims dropped tracks here, so those missing from
    // the new list are destroyed now. Tracks that appear in both lists are kept and linked again
    // below.
    if (!GC_IsActive())
        for (CSequenceBaseTrack* t : old)
            if (std::find(list.begin(), list.end(), t) == list.end()) SequenceObject_Destroy(t);
    for (CSequenceBaseTrack* t : list) {
        // Takes the track out of a parent track or another sequence. Tracks that were already in q
        // had their owner cleared above, so they are not unlinked twice.
        Sequence_UnlinkTrack(t, q);
        q->AddTrackFront(t);
    }
}

// Maps each script name to its getter and setter. The constructor hands the table to BindView with
// a count taken from std::size, so a new property needs only a new row.
const seqprop::Property kSequenceProperties[] = {
    {"name", GetName, SetName},
    {"loopmode", GetLoopmode, SetLoopmode},
    {"playbackSpeed", GetSpeed, SetSpeed},
    {"playbackSpeedType", GetSpeedType, SetSpeedType},
    {"length", GetLength, SetLength},
    {"xorigin", GetXOrigin, SetXOrigin},
    {"yorigin", GetYOrigin, SetYOrigin},
    {"volume", GetVolume, SetVolume},
    {"messageEventKeyframes", GetMessages, SetMessages},
    {"momentKeyframes", GetMoments, SetMoments},
    {"tracks", GetTracks, SetTracks},
};

// The position is the event index: 3 gives event_step and 7 gives event_broadcast_message. Keep
// the order, and change the bound in Sequence_EventMemberName if the size changes.
const char* const kEventMembers[8] = {"event_create",   "event_destroy",    "event_clean_up",
                                      "event_step",     "event_step_begin", "event_step_end",
                                      "event_async_system", "event_broadcast_message"};

}  // namespace

// A parent takes precedence over the owning sequence, since a child track is linked in its
// parent's list. When the owner is into itself, that list is left alone and only the track's own
// fields are cleared, so the caller must have emptied it first, as SetTracks does.
void Sequence_UnlinkTrack(CSequenceBaseTrack* t, const CSequence* into) {
    CSequenceBaseTrack** first = nullptr;
    CSequenceBaseTrack** last = nullptr;
    if (t->parent != nullptr) {
        first = &t->parent->firstChild;
        last = &t->parent->lastChild;
    } else if (t->ownerSequence != nullptr && t->ownerSequence != into) {
        first = &t->ownerSequence->firstTrack;
        last = &t->ownerSequence->lastTrack;
    }
    if (first != nullptr) {
        if (t->prev != nullptr) t->prev->next = t->next;
        if (t->next != nullptr) t->next->prev = t->prev;
        // Removing A from A, B, C makes B the first and leaves C the last. Removing the only track
        // sets both ends to null, because its prev and next are null.
        if (*first == t) *first = t->next;
        if (*last == t) *last = t->prev;
    }
    t->parent = nullptr;
    t->ownerSequence = nullptr;
    t->next = t->prev = nullptr;
}

const char* Sequence_EventMemberName(int32_t eventIndex) {
    return eventIndex >= 0 && eventIndex < 8 ? kEventMembers[eventIndex] : nullptr;
}

// Affects later constructions only: the next sequence passes a null pointer to BindView, while
// existing sequences are not touched.
void Sequence_ForgetPrototype() { g_sequencePrototype = nullptr; }

CSequence::CSequence() {
    // SequenceOf depends on this tag; without it every property accessor would treat the object as
    // foreign.
    objectKind = OBJECT_KIND_SEQUENCE;
    seqprop::BindView(this, &g_sequencePrototype, "Sequence", "SequencePrototype", kSequenceProperties,
                      static_cast<int>(std::size(kSequenceProperties)));
    // Each event member starts as a real -1 on the object itself, not on the prototype.
    for (const char* member : kEventMembers) AddReal(member, -1.0);
    // Each sequence gets its own two stores. A write barrier follows each assignment, since the
    // collector must learn that this object now refers to the store.
    messageEventKeyframes = new CKeyFrameStore<CMessageEventKey>();
    GC_WriteBarrier(this, messageEventKeyframes);
    momentKeyframes = new CKeyFrameStore<CMomentEventKey>();
    GC_WriteBarrier(this, momentKeyframes);
}
