/*
 * Builds, marks, stamps and tears down the object tree behind a sequence: sequences hold linked
 * lists of tracks, tracks hold keyframe stores, stores hold keyframes, and keyframes map channels
 * to keys. Sequences and their instances sit in process-wide slot tables, and tracks are found by
 * serial id. Lifetime has two modes: with the collector active, Mark reports what is reachable and
 * SequenceObject_Destroy does nothing; without it, SequenceObject_Destroy works down through
 * DestroyChildren and deletes. A global counter stamps changes, so a holder of an older stamp can
 * ask ChangedSince whether to refresh. The shared tables and the keyframe path take no locks.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "sequence/Sequence_Structs.h"
#include "sequence/AnimCurve.h"
#include "sequence/TimeLine_Main.h"

// Starts at 1, so a caller still holding stamp 0 sees a newly built object as changed.
uint32_t ChangeCounter = 1;
// Callbacks into the script side. They may be unset, so the code here tests each one for null
// before calling it.
SequenceScriptHooks g_sequenceScriptHooks;

namespace {

// Track serial ids and the track-id map; main thread only.
int32_t g_trackSerial = 0;
// Allocated with new and not deleted, so track destructors that run during process exit still find
// a live map. It holds raw pointers and owns no track; LeaveTables has to take a track out before
// its memory goes.
CHashMap<int32_t, CSequenceBaseTrack*>& TrackIdMap() {
    static auto* map = new CHashMap<int32_t, CSequenceBaseTrack*>(128);  // kept for the process
    return *map;
}

// The counts must equal the number of non-null slots in their vectors. TakeSlot decides from the
// count alone whether to grow, so whoever empties a slot has to lower the count as well.
struct SequenceTables {
    std::vector<CSequence*> sequences;  // slot = index; null = empty
    std::vector<CSequenceInstance*> instances;
    int32_t numSequences = 0;
    int32_t numInstances = 0;
};
SequenceTables& Tables() {
    static auto* t = new SequenceTables;  // kept for the process
    return *t;
}

// The stack of entries that KeyframePath_Push and KeyframePath_Pop maintain. Entries are compared
// and hashed as bare addresses and are not dereferenced here.
std::vector<const void*>& Path() {
    static auto* p = new std::vector<const void*>;  // kept for the process
    return *p;
}

// A slot of a table that grows by doubling; the first empty one.
template <class T>
int32_t TakeSlot(std::vector<T*>& table, int32_t* count, T* object) {
    // Grows only when no slot is empty, so three additions take the size from 0 to 1, 2 and 4 and
    // leave one slot spare. An emptied slot is used again before the spare ones behind it, so an
    // index can later name a different object.
    if (*count == static_cast<int32_t>(table.size())) table.resize(table.empty() ? 1 : table.size() * 2, nullptr);
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == nullptr) {
            table[i] = object;
            ++*count;
            return static_cast<int32_t>(i);
        }
    // Not reached while the count matches the occupied slots, because the resize above then
    // guarantees an empty one.
    return -1;
}

// Accepts null so that callers can pass lookups and optional links directly. Inside the classes it
// is called as ::Mark, since their own Mark member would hide it.
void Mark(ZVObjectBase* o) {
    if (o != nullptr) GC_MarkGray(o, false);
}

}  // namespace

// ---------------------------------------------------------------------------
// The base class

CSequenceBaseClass::CSequenceBaseClass() : ZVObjectBase(0, VALUE_UNSET) {
    RegisterWithCollector();
    // Both stamps take the counter's value before it is advanced. The examined stamp is therefore
    // already behind, and the first ChangedSince call looks at the children.
    examinedStamp = changeStamp = static_cast<int32_t>(ChangeCounter);
    ++ChangeCounter;
}

CSequenceBaseClass::~CSequenceBaseClass() = default;

// Returns whether this object, or a child that RefreshStamp takes into account, changed after the
// given stamp. RefreshStamp walks the children, so it runs only if the counter has moved since the
// last look; repeated calls with no change in between cost two comparisons.
bool CSequenceBaseClass::ChangedSince(int32_t stamp) {
    if (static_cast<uint32_t>(examinedStamp) < ChangeCounter) {
        RefreshStamp();
        examinedStamp = static_cast<int32_t>(ChangeCounter);
    }
    return stamp < changeStamp;
}

// Using the old counter value and then advancing it leaves every examined stamp taken so far below
// the counter, so parents notice the change the next time they are asked. With the counter at 5,
// this object gets stamp 5 and the counter becomes 6; a caller holding 4 sees a change, one
// holding 5 does not.
void CSequenceBaseClass::Touch() {
    changeStamp = static_cast<int32_t>(ChangeCounter);
    ++ChangeCounter;
}

// The collector's way out: the object leaves the lookup tables before the base class lets go of
// it, so no table keeps a pointer to it. Children are not touched on this path, unlike in
// SequenceObject_Destroy.
void CSequenceBaseClass::PreFree() {
    LeaveTables();
    ZVObjectBase::PreFree();
}

// Does nothing for null or while the collector is active, so DestroyChildren methods can call it
// without checking either. Children go first, while the object's links to them are still intact;
// then it leaves the tables, and only then is it deleted.
void SequenceObject_Destroy(CSequenceBaseClass* object) {
    if (object == nullptr || GC_IsActive()) return;
    object->DestroyChildren();
    object->LeaveTables();
    delete object;
}

// ---------------------------------------------------------------------------
// Keys

CTrackKeyBase::CTrackKeyBase() {
    objectKind = OBJECT_KIND_TRACK_KEY;
    // Derived key constructors run after this one and bind again through their own ToStruct, so
    // the last binding made is the one for the actual key type.
    SequenceStruct_Bind(this, eSV_PlainKey);
}
void CTrackKeyBase::ToStruct() { SequenceStruct_Bind(this, eSV_PlainKey); }

CGraphicTrackKey::CGraphicTrackKey() { ToStruct(); }
void CGraphicTrackKey::ToStruct() { SequenceStruct_Bind(this, eSV_GraphicKey); }
CInstanceTrackKey::CInstanceTrackKey() { ToStruct(); }
void CInstanceTrackKey::ToStruct() { SequenceStruct_Bind(this, eSV_InstanceKey); }
CParticleTrackKey::CParticleTrackKey() { ToStruct(); }
void CParticleTrackKey::ToStruct() { SequenceStruct_Bind(this, eSV_ParticleKey); }
CSequenceTrackKey::CSequenceTrackKey() { ToStruct(); }
void CSequenceTrackKey::ToStruct() { SequenceStruct_Bind(this, eSV_SequenceKey); }
CSpriteFramesTrackKey::CSpriteFramesTrackKey() { ToStruct(); }
void CSpriteFramesTrackKey::ToStruct() { SequenceStruct_Bind(this, eSV_SpriteFramesKey); }
CBoolTrackKey::CBoolTrackKey() { ToStruct(); }
void CBoolTrackKey::ToStruct() { SequenceStruct_Bind(this, eSV_BoolKey); }
CStringTrackKey::CStringTrackKey() { ToStruct(); }
void CStringTrackKey::ToStruct() { SequenceStruct_Bind(this, eSV_StringKey); }
CStringTrackKey::~CStringTrackKey() { MemFree(value); }
CAudioTrackKey::CAudioTrackKey() { ToStruct(); }
void CAudioTrackKey::ToStruct() { SequenceStruct_Bind(this, eSV_AudioKey); }
CRealTrackKey::CRealTrackKey() { ToStruct(); }
void CRealTrackKey::ToStruct() { SequenceStruct_Bind(this, eSV_RealKey); }
CColorTrackKey::CColorTrackKey() { ToStruct(); }
void CColorTrackKey::ToStruct() { SequenceStruct_Bind(this, eSV_ColourKey); }
CTextTrackKey::CTextTrackKey() { ToStruct(); }
void CTextTrackKey::ToStruct() { SequenceStruct_Bind(this, eSV_TextKey); }
CTextTrackKey::~CTextTrackKey() { MemFree(text); }
CMessageEventKey::CMessageEventKey() { ToStruct(); }
void CMessageEventKey::ToStruct() { SequenceStruct_Bind(this, eSV_MessageKey); }
CMessageEventKey::~CMessageEventKey() {
    // The strings are owned one by one and the array separately, so the array has to be freed
    // last.
    for (int32_t i = 0; i < eventCount && events != nullptr; ++i) MemFree(events[i]);
    MemFree(events);
}
CMomentEventKey::CMomentEventKey() {
    ToStruct();
    AddReal("event", -1.0);
}
void CMomentEventKey::ToStruct() { SequenceStruct_Bind(this, eSV_PlainKey); }
CMomentEventKey::~CMomentEventKey() { MemFree(eventName); }

// A key names its sequence by index and holds no pointer, so the sequence is looked up in the
// table to be marked. When the base call returns false, nothing further is marked; the other Mark
// overrides follow the same pattern.
bool CSequenceTrackKey::Mark(uint32_t* bitmap, int bitCount) {
    if (!CTrackKeyBase::Mark(bitmap, bitCount)) return false;
    ::Mark(SequenceManager::GetSequence(sequenceIndex));
    return true;
}

// The embedded curve counts only if the flag is set and the pointer is non-null; otherwise the
// index is looked up in the curve table. A key with the flag set but no curve therefore falls back
// to its table curve.
CAnimCurve* CCurveKeyBase::Curve() const {
    if (hasEmbeddedCurve != 0 && embeddedCurve != nullptr) return embeddedCurve;
    return AnimCurveManager::GetCurve(curveIndex);
}

// Marks both possible curves whatever the flag says, so switching between them later does not find
// one already collected.
bool CCurveKeyBase::Mark(uint32_t* bitmap, int bitCount) {
    if (!CTrackKeyBase::Mark(bitmap, bitCount)) return false;
    ::Mark(AnimCurveManager::GetCurve(curveIndex));
    ::Mark(embeddedCurve);
    return true;
}

void CCurveKeyBase::DestroyChildren() {
    // An embedded curve belongs to its key; a table curve to the table.
    if (embeddedCurve != nullptr && !AnimCurveManager::IsCurve(embeddedCurve)) SequenceObject_Destroy(embeddedCurve);
    // Cleared for a table curve too, which was not destroyed above: the key just drops its
    // reference.
    embeddedCurve = nullptr;
}

// ---------------------------------------------------------------------------
// Keyframes

CKeyframe::CKeyframe() {
    objectKind = OBJECT_KIND_KEYFRAME;
    SequenceStruct_Bind(this, eSV_Keyframe);
    // The map exists from the start, so channels can be added at once. AddKeyframe swaps it for
    // the caller's map when one is given.
    channels = new KeyChannelMap(1);
}

// Deletes the map alone. The keys in it are separate collected objects, which DestroyChildren
// handles when there is no collector.
CKeyframe::~CKeyframe() { delete channels; }

bool CKeyframe::Mark(uint32_t* bitmap, int bitCount) {
    if (!CSequenceBaseClass::Mark(bitmap, bitCount)) return false;
    if (channels != nullptr) channels->ForEach([](const KeyChannelMap::Element& e) { ::Mark(e.v); });
    return true;
}

void CKeyframe::RefreshStamp() {
    if (channels == nullptr) return;
    // Works on a local copy and writes it back once after the walk, so changeStamp does not change
    // while the children are being examined.
    int32_t stamp = changeStamp;
    channels->ForEach([&](const KeyChannelMap::Element& e) {
        if (e.v == nullptr) return;
        if (realKeys) {
            // A real keyframe follows the table curves its keys name.
            SequenceStamp_Raise(&stamp, AnimCurveManager::GetCurve(static_cast<CRealTrackKey*>(e.v)->curveIndex));
        } else {
            SequenceStamp_Raise(&stamp, e.v);
        }
    });
    changeStamp = stamp;
}

void CKeyframe::DestroyChildren() {
    if (channels == nullptr) return;
    channels->ForEach([](const KeyChannelMap::Element& e) { SequenceObject_Destroy(e.v); });
    // The map now holds pointers to destroyed keys, so it is emptied at once; the map itself stays
    // until the destructor.
    channels->Clear();
}

// ForEach cannot be stopped early, so later keys are visited and ignored once one has been taken.
// The result follows the map's visiting order, which need not be channel order, and is null if
// there is no key.
CTrackKeyBase* CKeyframe::GetFirstChannel() const {
    CTrackKeyBase* first = nullptr;
    if (channels != nullptr)
        channels->ForEach([&](const KeyChannelMap::Element& e) {
            if (first == nullptr && e.v != nullptr) first = e.v;
        });
    return first;
}

// Returns null for a missing map, an unknown channel and a channel stored with a null key alike.
CTrackKeyBase* CKeyframe::Channel(int32_t c) const {
    if (channels == nullptr) return nullptr;
    const auto* e = channels->Find(c);
    return e != nullptr ? e->v : nullptr;
}

// ---------------------------------------------------------------------------
// Keyframe stores

IKeyframeStore::IKeyframeStore() {
    objectKind = OBJECT_KIND_KEYFRAME_STORE;
    InitNativeStruct(nullptr, "SequenceKeyframeStore", nullptr, nullptr, 0);
    prototype = JS_GetObjectPrototype();
    // The prototype is stored directly into a field, so the collector has to be told about the new
    // reference.
    GC_WriteBarrier(this, prototype);
    SequenceStruct_AddStoreAccessor(this);
}

// Frees the pointer array only. The keyframes it points to are destroyed through DestroyChildren
// or left to the collector.
IKeyframeStore::~IKeyframeStore() {
    MemFree(keys);
    keys = nullptr;
    count = 0;
}

bool IKeyframeStore::Mark(uint32_t* bitmap, int bitCount) {
    if (!CSequenceBaseClass::Mark(bitmap, bitCount)) return false;
    for (int32_t i = 0; i < count; ++i) ::Mark(keys[i]);
    return true;
}

void IKeyframeStore::RefreshStamp() {
    int32_t stamp = changeStamp;
    for (int32_t i = 0; i < count; ++i) SequenceStamp_Raise(&stamp, keys[i]);
    changeStamp = stamp;
}

void IKeyframeStore::DestroyChildren() {
    for (int32_t i = 0; i < count; ++i) SequenceObject_Destroy(keys[i]);
    // The array and its capacity are kept, so the store can be filled again without a new
    // allocation.
    count = 0;
}

// Inserts a keyframe so that frames stay in ascending order, and refuses a second one at exactly
// the same frame. On success the new keyframe owns the map and later deletes it; on false the map
// was not touched and still belongs to the caller.
bool IKeyframeStore::AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyChannelMap* map) {
    for (int32_t i = 0; i < count; ++i)
        if (keys[i]->frame == frame) return false;
    if (count + 1 > capacity) {
        // Doubling gives capacities 1, 2, 4, 8, so adding many keyframes one at a time reallocates
        // rarely.
        const int32_t grown = capacity == 0 ? 1 : capacity * 2;
        keys = static_cast<CKeyframe**>(MemRealloc(keys, sizeof(CKeyframe*) * static_cast<size_t>(grown)));
        capacity = grown;
    }
    // Finds the first keyframe with a later frame, or the end if there is none. Adding frame 15 to
    // 0, 10, 20 gives position 2, so one pointer moves up and the order becomes 0, 10, 15, 20.
    int32_t at = count;
    for (int32_t i = 0; i < count; ++i)
        if (keys[i]->frame > frame) {
            at = i;
            break;
        }
    CKeyframe* k = NewKeyframe();
    k->frame = frame;
    k->length = length;
    k->stretch = stretch ? 1 : 0;
    k->disabled = disabled ? 1 : 0;
    if (map != nullptr) {
        // The constructor has already given the keyframe an empty map, which would leak if it were
        // simply overwritten.
        delete k->channels;
        k->channels = map;
        // The keys came in with the map, not through the keyframe, so each new reference is
        // reported to the collector here.
        map->ForEach([k](const KeyChannelMap::Element& e) { GC_WriteBarrier(k, e.v); });
    }
    std::memmove(keys + at + 1, keys + at, sizeof(CKeyframe*) * static_cast<size_t>(count - at));
    keys[at] = k;
    ++count;
    GC_WriteBarrier(this, k);
    // The keyframe is stamped before the store, so the store ends up with the newer of the two
    // stamps.
    k->Touch();
    Touch();
    return true;
}

// Replaces the contents with the given list. The list is stored in the order it comes and is not
// sorted, whereas AddKeyframe picks its position assuming ascending frames. It must not point into
// this store's own array, which the reallocation below can move.
void IKeyframeStore::SetKeys(CKeyframe* const* list, int32_t n) {
    // Without a collector, keyframes missing from the new list would have no owner left, so they
    // are destroyed now; those that appear in both are kept. With a collector they simply become
    // unreachable from here.
    if (!GC_IsActive())
        for (int32_t i = 0; i < count; ++i)
            if (std::find(list, list + n, keys[i]) == list + n) SequenceObject_Destroy(keys[i]);
    // Rounds up to a power of two, matching the doubling in AddKeyframe: 5 keyframes need capacity
    // 8, and an empty list still asks for 1. The array does not shrink.
    int32_t cap = 1;
    while (cap < n) cap *= 2;
    if (cap > capacity) {
        keys = static_cast<CKeyframe**>(MemRealloc(keys, sizeof(CKeyframe*) * static_cast<size_t>(cap)));
        capacity = cap;
    }
    for (int32_t i = 0; i < n; ++i) {
        keys[i] = list[i];
        GC_WriteBarrier(this, list[i]);
    }
    count = n;
}

// ---------------------------------------------------------------------------
// Tracks

CSequenceBaseTrack::CSequenceBaseTrack() {
    objectKind = OBJECT_KIND_TRACK;
    // Every track gets its own serial number and is registered at once, so that links stored as
    // ids can be resolved through SequenceTrack_Find.
    id = g_trackSerial++;
    TrackIdMap().Insert(id, this);
    SequenceStruct_Bind(this, eSV_Track);
}

CSequenceBaseTrack::~CSequenceBaseTrack() {
    MemFree(name);
    if (tags != nullptr) {
        // The map stores plain pointers, so the tags have to be deleted before the map that lists
        // them.
        tags->ForEach([](const CHashMap<int32_t, TrackTag*>::Element& e) { delete e.v; });
        delete tags;
    }
    MemFree(ownedCurves);
}

void CSequenceBaseTrack::BindStructView() { SequenceStruct_Bind(this, eSV_Track); }

// Takes the owned curves out of the curve table and the track out of the id map. After
// DestroyChildren the curve count is already 0, so the loop has work only on the collector's path.
void CSequenceBaseTrack::LeaveTables() {
    for (int32_t i = 0; i < ownedCurveCount; ++i) AnimCurveManager::Forget(ownedCurves[i]);
    auto* e = TrackIdMap().Find(id);
    // The entry is removed only if it still points to this track; another track registered under
    // the same id keeps its place.
    if (e != nullptr && e->v == this) TrackIdMap().Remove(id);
}

void CSequenceBaseTrack::Free(bool keepMap) { CSequenceBaseClass::Free(keepMap); }

void CSequenceBaseTrack::DestroyChildren() {
    for (int32_t i = 0; i < ownedCurveCount; ++i) {
        CAnimCurve* c = ownedCurves[i];
        // The slot is emptied before the curve is destroyed, so the track holds no pointer to a
        // curve that is going away.
        ownedCurves[i] = nullptr;
        if (c == nullptr) continue;
        AnimCurveManager::Forget(c);
        SequenceObject_Destroy(c);
    }
    ownedCurveCount = 0;
    for (CSequenceBaseTrack* t = firstChild; t != nullptr;) {
        // The next sibling has to be read before the track holding that link is deleted.
        CSequenceBaseTrack* following = t->next;
        SequenceObject_Destroy(t);
        t = following;
    }
    firstChild = lastChild = nullptr;
}

// Marking the first child is enough for the whole list, because each track marks its next sibling
// in turn. A linked track marks the linked track and the store at the end of the link chain, which
// is where its keyframes are read from.
bool CSequenceBaseTrack::Mark(uint32_t* bitmap, int bitCount) {
    if (!CSequenceBaseClass::Mark(bitmap, bitCount)) return false;
    for (int32_t i = 0; i < ownedCurveCount; ++i) ::Mark(ownedCurves[i]);
    ::Mark(parent);
    ::Mark(firstChild);
    ::Mark(next);
    CSequenceBaseTrack* linked = GetLinkedTrack();
    ::Mark(linked != nullptr ? GetLinkedKeyframeStore() : GetKeyframeStore());
    ::Mark(linked);
    return true;
}

// Maps the track name to a subtype, ignoring case. An underscore still counts as a character, so
// the two spellings of names such as frameSize and frame_size need separate rows. A null or
// unlisted name gives eTST_None.
void CSequenceBaseTrack::SubTypeFromName() {
    static const struct {
        const char* name;
        int32_t subType;
    } kNames[] = {{"gain", eTST_Gain},
                  {"pitch", eTST_Pitch},
                  {"falloff", eTST_Falloff},
                  {"rotation", eTST_Rotation},
                  {"image_angle", eTST_Rotation},
                  {"blend_add", eTST_BlendAdd},
                  {"blend_multiply", eTST_BlendMultiply},
                  {"image_blend", eTST_BlendMultiply},
                  {"mask", eTST_Mask},
                  {"subject", eTST_Subject},
                  {"position", eTST_Position},
                  {"scale", eTST_Scale},
                  {"origin", eTST_Origin},
                  {"image_speed", eTST_ImageSpeed},
                  {"image_index", eTST_ImageIndex},
                  {"frameSize", eTST_FrameSize},
                  {"frame_size", eTST_FrameSize},
                  {"characterSpacing", eTST_CharacterSpacing},
                  {"character_spacing", eTST_CharacterSpacing},
                  {"lineSpacing", eTST_LineSpacing},
                  {"line_spacing", eTST_LineSpacing},
                  {"paragraphSpacing", eTST_ParagraphSpacing},
                  {"paragraph_spacing", eTST_ParagraphSpacing}};
    subType = eTST_None;
    if (name == nullptr) return;
    for (const auto& n : kNames)
        if (strcasecmp(name, n.name) == 0) {
            subType = n.subType;
            return;
        }
}

namespace {
// A tag kind stored with a null pointer counts as absent, so the entry alone does not disable or
// hide a track.
bool HasTag(const CHashMap<int32_t, TrackTag*>* tags, int32_t kind) {
    if (tags == nullptr) return false;
    const auto* e = tags->Find(kind);
    return e != nullptr && e->v != nullptr;
}
}  // namespace

bool CSequenceBaseTrack::IsEnabled() const { return !HasTag(tags, eTag_Disable); }
bool CSequenceBaseTrack::IsVisible() const { return !HasTag(tags, eTag_Invisible); }

// The link is stored as a track id and resolved on first use. A failed lookup leaves the target
// null, so the next call tries again; this lets a link refer to a track that is created later.
CSequenceBaseTrack* CSequenceBaseTrack::GetLinkedTrack() {
    if (tags == nullptr) return nullptr;
    auto* e = tags->Find(eTag_Link);
    if (e == nullptr || e->v == nullptr) return nullptr;
    auto* link = static_cast<TagLink*>(e->v);
    if (link->target == nullptr) link->target = SequenceTrack_Find(link->targetId);
    return link->target;
}

// Returns the last track of the link chain, or this track if it has no link, so the result is
// never null and GetLinkedKeyframeStore can use it directly. For A linked to B linked to C the
// answer is C. If B links back to A, the walk stops at B; the budget covers cycles that do not
// pass through the start.
CSequenceBaseTrack* CSequenceBaseTrack::EvaluateLinked() {
    CSequenceBaseTrack* t = this;
    // A chain is followed at most as far as there are tracks, so a cycle ends.
    int32_t budget = TrackIdMap().Used() + 1;
    while (budget-- > 0) {
        CSequenceBaseTrack* n = t->GetLinkedTrack();
        if (n == nullptr || n == this) break;
        t = n;
    }
    return t;
}

IKeyframeStore* CSequenceBaseTrack::GetLinkedKeyframeStore() { return EvaluateLinked()->GetKeyframeStore(); }

// Counts the keyframes at the end of the link chain, so a linked track reports the number of its
// target. A track without a store reports 0.
int32_t CSequenceBaseTrack::GetNumKeyframes() {
    IKeyframeStore* s = GetLinkedKeyframeStore();
    return s != nullptr ? s->GetKeyframeCount() : 0;
}

// Takes ownership of the tag. There is one tag per kind, so adding a second of the same kind
// deletes and replaces the first.
void CSequenceBaseTrack::AddTag(TrackTag* tag) {
    if (tag == nullptr) return;
    if (tags == nullptr) tags = new CHashMap<int32_t, TrackTag*>(8);
    if (auto* e = tags->Find(tag->kind)) {
        delete e->v;
        e->v = tag;
        return;
    }
    tags->Insert(tag->kind, tag);
}

// Ownership passes to the track: without a collector DestroyChildren destroys the curve, and with
// one Mark keeps it reachable.
void CSequenceBaseTrack::AddOwnedCurve(CAnimCurve* curve) {
    if (ownedCurveCount == ownedCurveCapacity) {
        ownedCurveCapacity = ownedCurveCapacity == 0 ? 1 : ownedCurveCapacity * 2;
        ownedCurves = static_cast<CAnimCurve**>(
            MemRealloc(ownedCurves, sizeof(CAnimCurve*) * static_cast<size_t>(ownedCurveCapacity)));
    }
    ownedCurves[ownedCurveCount++] = curve;
    GC_WriteBarrier(this, curve);
}

// Matches the index stored in the curve, not its position in this array. Emptied slots are
// skipped, and null means that no owned curve has that index.
CAnimCurve* CSequenceBaseTrack::FindOwnedCurve(int32_t index) const {
    for (int32_t i = 0; i < ownedCurveCount; ++i)
        if (ownedCurves[i] != nullptr && ownedCurves[i]->index == index) return ownedCurves[i];
    return nullptr;
}

// Puts the child at the head, so adding A and then B leaves the order B, A. The child must not be
// in another list at the time, since its old neighbours are not unlinked.
void CSequenceBaseTrack::AddChildFront(CSequenceBaseTrack* child) {
    child->next = firstChild;
    if (firstChild != nullptr) firstChild->prev = child;
    firstChild = child;
    child->prev = nullptr;
    if (lastChild == nullptr) lastChild = child;
    child->parent = this;
    // A nested track is reached through its parent; the owner sequence is set only on top-level
    // tracks, by CSequence::AddTrackFront.
    child->ownerSequence = nullptr;
    GC_WriteBarrier(this, child);
}

bool CSequenceClipMaskTrack::Mark(uint32_t* bitmap, int bitCount) {
    if (!CSequenceBaseTrack::Mark(bitmap, bitCount)) return false;
    if (GetLinkedTrack() == nullptr) {
        ::Mark(maskTrack);
        ::Mark(subjectTrack);
    }
    return true;
}

void CSequenceClipMaskTrack::BindStructView() { SequenceStruct_Bind(this, eSV_ClipMaskTrack); }

CSequenceParameterTrack::~CSequenceParameterTrack() {
    // The rows are separate allocations, so they are freed before the array that points to them.
    for (int32_t i = 0; i < rowCount; ++i) MemFree(rows[i]);
    MemFree(rows);
    MemFree(rowSampleCount);
    MemFree(rowSampleCapacity);
}

void CSequenceParameterTrack::DestroyChildren() {
    // The store is destroyed and cleared here because the base class does not know this field;
    // curves and child tracks are then left to the base method.
    SequenceObject_Destroy(keyframeStore);
    keyframeStore = nullptr;
    CSequenceBaseTrack::DestroyChildren();
}

CSequenceRealTrack::CSequenceRealTrack() {
    type = eSTT_Real;
    keyframeStore = new CKeyFrameStore<CRealTrackKey>();
    GC_WriteBarrier(this, keyframeStore);
    // The base constructor has bound the general track view, so the view for this type is bound
    // once the type and the store are set.
    BindStructView();
}
void CSequenceRealTrack::BindStructView() { SequenceStruct_Bind(this, eSV_RealTrack); }

CSequenceColorTrack::CSequenceColorTrack() {
    type = eSTT_Color;
    keyframeStore = new CKeyFrameStore<CColorTrackKey>();
    GC_WriteBarrier(this, keyframeStore);
    BindStructView();
}
void CSequenceColorTrack::BindStructView() { SequenceStruct_Bind(this, eSV_ColourTrack); }

// Returns a new track that is already registered under its own id, or null for an unknown type,
// which the caller has to check. Without a collector the track leaks unless it is added to a
// sequence or parent, or destroyed.
CSequenceBaseTrack* SequenceTrack_Create(int32_t type) {
    switch (type) {
        case eSTT_Graphic: return new CSequenceGraphicTrack();
        case eSTT_Audio: return new CSequenceAudioTrack();
        case eSTT_Real: return new CSequenceRealTrack();
        case eSTT_Color: return new CSequenceColorTrack();
        case eSTT_Bool: return new CSequenceBoolTrack();
        case eSTT_String: return new CSequenceStringTrack();
        case eSTT_Sequence: return new CSequenceSequenceTrack();
        case eSTT_ClipMask: return new CSequenceClipMaskTrack();
        case eSTT_ClipMask_Mask: return new CSequenceClipMask_MaskTrack();
        case eSTT_ClipMask_Subject: return new CSequenceClipMask_SubjectTrack();
        case eSTT_Group: return new CSequenceGroupTrack();
        case eSTT_SpriteFrames: return new CSequenceSpriteFramesTrack();
        case eSTT_Instance: return new CSequenceInstanceTrack();
        case eSTT_Text: return new CSequenceTextTrack();
        case eSTT_Particle: return new CSequenceParticleTrack();
        default: return nullptr;
    }
}

CSequenceBaseTrack* SequenceTrack_Find(int32_t id) {
    auto* e = TrackIdMap().Find(id);
    return e != nullptr ? e->v : nullptr;
}

// Gives the id that the next track will receive without using it up.
int32_t SequenceTrack_NextId() { return g_trackSerial; }

// ---------------------------------------------------------------------------
// Sequences

void CSequence::AddTrackFront(CSequenceBaseTrack* track) {
    track->next = firstTrack;
    if (firstTrack != nullptr) firstTrack->prev = track;
    firstTrack = track;
    track->prev = nullptr;
    if (lastTrack == nullptr) lastTrack = track;
    track->ownerSequence = this;
    GC_WriteBarrier(this, track);
}

// Passing the first track suffices, as the track's own Mark carries on to its siblings and
// children.
bool CSequence::Mark(uint32_t* bitmap, int bitCount) {
    if (!CSequenceBaseClass::Mark(bitmap, bitCount)) return false;
    ::Mark(messageEventKeyframes);
    ::Mark(momentKeyframes);
    ::Mark(firstTrack);
    return true;
}

CSequence::~CSequence() { MemFree(name); }

void CSequence::DestroyChildren() {
    SequenceObject_Destroy(messageEventKeyframes);
    SequenceObject_Destroy(momentKeyframes);
    messageEventKeyframes = nullptr;
    momentKeyframes = nullptr;
    // The top-level tracks go with their sequence as well: nothing else owns them.
    for (CSequenceBaseTrack* t = firstTrack; t != nullptr;) {
        CSequenceBaseTrack* following = t->next;
        SequenceObject_Destroy(t);
        t = following;
    }
    firstTrack = lastTrack = nullptr;
    eventFunctions.Clear();
}

// Brings a head that has left the range back according to the loop mode. finished is reset on
// every call, but wrapped is only ever set to true, so the caller must clear it beforehand.
void CSequence::WrapHeadPosition(float* head, float* direction, bool* finished, bool* wrapped) const {
    const float L = length;
    *finished = false;
    switch (loopmode) {
        case eSLM_Once:
            if (*head <= 0.0f) {
                *head = 0.0f;
                // Finishing also depends on the direction: a head at 0 that plays forward is just
                // starting. With length 10, a head at 12 moving forward is clamped to 10 and
                // finishes.
                if (*direction < 0.0f) *finished = *wrapped = true;
            } else if (*head >= L) {
                *head = L;
                if (*direction > 0.0f) *finished = *wrapped = true;
            }
            break;
        case eSLM_Loop:
            if (*head < 0.0f || *head >= L) {
                *wrapped = true;
                // fmod needs a positive length; for an empty sequence the head stays as it is,
                // though wrapped is still reported.
                if (L > 0.0f) {
                    float w = std::fmod(*head, L);
                    // fmod keeps the sign of the head, so with length 10 a head at -3 gives -3 and
                    // becomes 7, while 23 gives 3. For a tiny negative remainder the sum can round
                    // up to the length itself, which the next line turns into 0.
                    if (w < 0.0f) w += L;
                    *head = w < L ? w : 0.0f;
                }
            }
            break;
        case eSLM_PingPong:
            if (*head < 0.0f || *head >= L) {
                // Reflecting at 0 is the same as taking the absolute value: a head at -3 becomes 3
                // and then plays forward.
                float h = std::fabs(*head);
                if (L > 0.0f) {
                    float d = std::fmod(h, L);
                    // Counts the whole lengths passed. An odd count means the head is on a return
                    // leg: with length 10, 12 gives n = 1 and d = 2, so the head becomes 8 and
                    // runs backward; 23 gives n = 2, so it becomes 3 and runs forward.
                    const double n = std::trunc(static_cast<double>(h) / L);
                    if (std::fmod(n, 2.0) != 0.0) {
                        *head = L - d;
                        *direction = -1.0f;
                    } else {
                        *head = d;
                        *direction = 1.0f;
                    }
                }
                *wrapped = true;
            }
            break;
        default:
            break;
    }
}

namespace {
// Collects the object indices named by instance tracks, going into clip masks, nested sequences
// and child tracks. Each index is added once, in the order first met; -1 stands for no object and
// is skipped. The visiting list holds the sequences on the current descent.
void CollectObjects(CSequenceBaseTrack* first, std::vector<int32_t>* out, std::vector<const CSequence*>* visiting) {
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next) {
        if (t->type == eSTT_Instance) {
            if (IKeyframeStore* s = t->GetKeyframeStore())
                for (int32_t i = 0; i < s->count; ++i)
                    s->keys[i]->channels->ForEach([&](const KeyChannelMap::Element& e) {
                        const int32_t o = e.v != nullptr ? static_cast<CInstanceTrackKey*>(e.v)->objectIndex : -1;
                        if (o != -1 && std::find(out->begin(), out->end(), o) == out->end()) out->push_back(o);
                    });
        } else if (t->type == eSTT_ClipMask) {
            auto* c = static_cast<CSequenceClipMaskTrack*>(t);
            if (c->maskTrack != nullptr) CollectObjects(c->maskTrack, out, visiting);
            if (c->subjectTrack != nullptr) CollectObjects(c->subjectTrack, out, visiting);
        } else if (t->type == eSTT_Sequence) {
            if (IKeyframeStore* s = t->GetKeyframeStore())
                for (int32_t i = 0; i < s->count; ++i)
                    s->keys[i]->channels->ForEach([&](const KeyChannelMap::Element& e) {
                        if (e.v == nullptr) return;
                        const CSequence* q =
                            SequenceManager::GetSequence(static_cast<CSequenceTrackKey*>(e.v)->sequenceIndex);
                        // A sequence that nests itself is walked once.
                        if (q == nullptr ||
                            std::find(visiting->begin(), visiting->end(), q) != visiting->end())
                            return;
                        visiting->push_back(q);
                        CollectObjects(q->firstTrack, out, visiting);
                        // Popping limits the check to the current descent, so a sequence used in
                        // two separate places is walked in both; the duplicate test on the output
                        // keeps its objects from appearing twice.
                        visiting->pop_back();
                    });
        }
        CollectObjects(t->firstChild, out, visiting);
    }
}
}  // namespace

// Appends to the given list without clearing it, and indices already there are not added again.
void CSequence::GetObjects(std::vector<int32_t>* out) {
    // The starting sequence is on the list from the outset, so a nested reference back to it is
    // not followed.
    std::vector<const CSequence*> visiting{this};
    CollectObjects(firstTrack, out, &visiting);
}

// ---------------------------------------------------------------------------
// Keyframe path

uint32_t KeyframePathKey::Hash() const {
    uint32_t h = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const uint32_t w = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(items[i]));
        // The shift depends on the position, so the order of the entries influences the hash as
        // well as the entries themselves.
        const uint32_t d = static_cast<uint32_t>((i + 7) % 32);
        h ^= (w << (31 - d)) | (w >> d);
    }
    return h;
}

void KeyframePath_Push(const void* entry) { Path().push_back(entry); }
void KeyframePath_Pop() {
    // Popping an empty path is ignored, so a pop after KeyframePath_Reset does no harm.
    if (!Path().empty()) Path().pop_back();
}
int KeyframePath_Depth() { return static_cast<int>(Path().size()); }
// Returns an independent copy that stays valid while the path goes on changing, so it can be
// stored as a key.
KeyframePathKey KeyframePath_Snapshot() {
    KeyframePathKey k;
    k.items = Path();
    return k;
}

// ---------------------------------------------------------------------------
// Evaluation nodes and instances

TrackEvalNode::TrackEvalNode() {
    objectKind = OBJECT_KIND_TRACK_EVAL_NODE;
    BindStructProperties();
}

// The nested sequence is marked only when the node's track is a sequence track; siblings and
// children are reached through the links, as with tracks.
bool TrackEvalNode::Mark(uint32_t* bitmap, int bitCount) {
    if (!CSequenceBaseClass::Mark(bitmap, bitCount)) return false;
    ::Mark(track);
    if (track != nullptr && track->type == eSTT_Sequence) ::Mark(sequence);
    ::Mark(next);
    ::Mark(parent);
    ::Mark(firstChild);
    return true;
}

void TrackEvalNode::DestroyChildren() {
    for (TrackEvalNode* n = firstChild; n != nullptr;) {
        TrackEvalNode* following = n->next;
        SequenceObject_Destroy(n);
        n = following;
    }
    firstChild = nullptr;
}

CSequenceInstance::CSequenceInstance() {
    objectKind = OBJECT_KIND_SEQUENCE_INSTANCE;
    SequenceStruct_Bind(this, eSV_Instance);
}

CSequenceInstance::~CSequenceInstance() = default;

bool CSequenceInstance::Mark(uint32_t* bitmap, int bitCount) {
    if (!CSequenceBaseClass::Mark(bitmap, bitCount)) return false;
    ::Mark(SequenceManager::GetSequence(sequenceIndex));
    ::Mark(evalNodes);
    // The instances created or adopted along the way are known by id only, so a hook turns each id
    // into an object to mark. Entries with id -1 have been released and are skipped.
    if (g_sequenceScriptHooks.instanceObject != nullptr)
        for (const auto& [path, owned] : ownedInstances)
            if (owned.instanceId != -1) ::Mark(g_sequenceScriptHooks.instanceObject(owned.instanceId));
    return true;
}

void CSequenceInstance::DestroyChildren() {
    for (TrackEvalNode* n = evalNodes; n != nullptr;) {
        TrackEvalNode* following = n->next;
        SequenceObject_Destroy(n);
        n = following;
    }
    evalNodes = nullptr;
}


// Releases each instance at most once: entries stay in the map, but their id is set to -1. The
// second hook argument tells whether the entry's created field is 1. Without a hook the ids are
// still dropped.
void CSequenceInstance::ReleaseOwnedInstances() {
    for (auto& [path, owned] : ownedInstances) {
        if (owned.instanceId == -1) continue;
        const int32_t id = owned.instanceId;
        owned.instanceId = -1;
        // The entry is emptied first: the Destroy event may reach this instance again.
        if (g_sequenceScriptHooks.releaseInstance != nullptr) g_sequenceScriptHooks.releaseInstance(id, owned.created == 1);
    }
}

// ---------------------------------------------------------------------------
// Tables

namespace SequenceManager {

// Returns null for a negative index, one past the table and an empty slot, so callers can pass an
// unset -1 straight in.
CSequence* GetSequence(int32_t index) {
    SequenceTables& t = Tables();
    if (index < 0 || static_cast<size_t>(index) >= t.sequences.size()) return nullptr;
    return t.sequences[static_cast<size_t>(index)];
}

CSequenceInstance* GetInstance(int32_t id) {
    SequenceTables& t = Tables();
    if (id < 0 || static_cast<size_t>(id) >= t.instances.size()) return nullptr;
    return t.instances[static_cast<size_t>(id)];
}

int32_t AddSequence(CSequence* sequence) {
    if (sequence == nullptr) return -1;
    SequenceTables& t = Tables();
    const int32_t slot = TakeSlot(t.sequences, &t.numSequences, sequence);
    sequence->index = slot;
    // The table's plain pointer means nothing to the collector, so the sequence is registered as a
    // root while it sits in a slot.
    if (GC_IsActive()) GC_AddRoot(sequence);
    return slot;
}

int32_t AddInstance(CSequenceInstance* instance) {
    if (instance == nullptr) return -1;
    SequenceTables& t = Tables();
    const int32_t slot = TakeSlot(t.instances, &t.numInstances, instance);
    instance->id = slot;
    if (GC_IsActive()) GC_AddRoot(instance);
    return slot;
}

// Acts only if the slot named by the index holds this very sequence. A second call, or a call for
// a sequence that was never added, therefore changes nothing, even if the slot has since gone to
// another.
void DestroySequence(CSequence* sequence) {
    SequenceTables& t = Tables();
    if (sequence == nullptr || sequence->index < 0 || static_cast<size_t>(sequence->index) >= t.sequences.size()) return;
    if (t.sequences[static_cast<size_t>(sequence->index)] != sequence) return;
    // The slot is emptied before the sequence goes away, so lookups made during destruction no
    // longer find it.
    t.sequences[static_cast<size_t>(sequence->index)] = nullptr;
    --t.numSequences;
    if (GC_IsActive())
        GC_RemoveRoot(sequence);
    else
        SequenceObject_Destroy(sequence);
}

// Empties the slot, after the same identity check as in DestroySequence, and does not delete the
// instance.
void RemoveInstance(CSequenceInstance* instance) {
    SequenceTables& t = Tables();
    if (instance == nullptr || instance->id < 0 || static_cast<size_t>(instance->id) >= t.instances.size()) return;
    if (t.instances[static_cast<size_t>(instance->id)] != instance) return;
    t.instances[static_cast<size_t>(instance->id)] = nullptr;
    --t.numInstances;
}

// Counts empty slots too, which makes it the upper bound for a loop over indices; after three
// additions to an empty table it gives 4 while SequenceCount gives 3.
int32_t SequenceSlots() { return static_cast<int32_t>(Tables().sequences.size()); }
int32_t SequenceCount() { return Tables().numSequences; }

void Clear() {
    SequenceTables& t = Tables();
    const bool gc = GC_IsActive();
    // Taken out of the tables first, so that nothing found through them is freed.
    std::vector<CSequence*> sequences;
    sequences.swap(t.sequences);
    std::vector<CSequenceInstance*> instances;
    instances.swap(t.instances);
    t.numSequences = t.numInstances = 0;
    for (CSequence* q : sequences) {
        if (q == nullptr) continue;
        if (gc)
            GC_RemoveRoot(q);
        else
            SequenceObject_Destroy(q);
    }
    for (CSequenceInstance* i : instances) {
        if (i == nullptr) continue;
        // The old slot no longer exists, so the id is invalidated; a later RemoveInstance then
        // returns at its range check.
        i->id = -1;
        if (gc)
            GC_RemoveRoot(i);
        else
            SequenceObject_Destroy(i);
    }
}

}  // namespace SequenceManager

bool Sequence_Exists(int32_t index) { return SequenceManager::GetSequence(index) != nullptr; }

// The returned text belongs to the sequence and lasts only as long as it does. Null can mean an
// unknown index or a sequence without a name.
const char* Sequence_GetName(int32_t index) {
    const CSequence* q = SequenceManager::GetSequence(index);
    return q != nullptr ? q->name : nullptr;
}

// The comparison is case-sensitive, and if several sequences share a name the one in the lowest
// slot is returned.
int32_t Sequence_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (CSequence* q : Tables().sequences)
        if (q != nullptr && q->name != nullptr && std::strcmp(q->name, name) == 0) return q->index;
    return -1;
}

// Sequences must go before curves: while keys are being destroyed, CCurveKeyBase asks the curve
// table whether a curve belongs to it. With that table already cleared, a table curve would be
// taken for an embedded one and destroyed again.
void SequenceManager_Shutdown() {
    SequenceManager::Clear();
    AnimCurveManager::Clear();
    KeyframePath_Reset();
}

void KeyframePath_Reset() { Path().clear(); }

// Refills one shared object and so avoids building a new vector for every lookup. The reference
// shows the new path after the next call, so use KeyframePath_Snapshot for a key that has to be
// kept.
const KeyframePathKey& KeyframePath_Current() {
    static KeyframePathKey current;
    current.items.assign(Path().begin(), Path().end());
    return current;
}
