// The sequence object model: keyframe stores, the "Sequence" view, track
// names, the keyframe path, change stamps, and lifetimes with the collector
// on and off (the fixture checks that every object is gone at the end).
#include <gtest/gtest.h>

#include "sequence/Sequence_View.h"
#include "sequence/SequenceFixture.h"

namespace SequenceObjects_test {

namespace {

using SequenceObjects = SequenceFixture;
SEQUENCE_COLLECTOR_CASES(SequenceObjects);

// A sequence in the table (a root while the collector is on), so that the
// objects hung on it live until the fixture's shutdown.
CSequence* TableSequence() {
    // The sequence is handed to the table here, so a test uses the returned pointer but doesn't
    // delete it.
    auto* q = new CSequence();
    SequenceManager::AddSequence(q);
    return q;
}

std::vector<float> Frames(const IKeyframeStore* s) {
    std::vector<float> out;
    // Only the first count slots hold keyframes; capacity may be larger, so it must not be the
    // bound. An empty store gives an empty vector.
    for (int32_t i = 0; i < s->count; ++i) out.push_back(s->keys[i]->frame);
    return out;
}

TEST_P(SequenceObjects, AStoreKeepsItsKeysInFrameOrderAndRefusesASecondKeyAtAFrame) {
    CSequence* q = TableSequence();
    IKeyframeStore* s = q->momentKeyframes;
    // The frames go in as 10, 5, 20, so the sorted result below can't come from plain appending: 5
    // has to be placed before a key that is already stored.
    EXPECT_TRUE(s->AddKeyframe(10, 1, false, false, nullptr));
    EXPECT_TRUE(s->AddKeyframe(5, 1, false, false, nullptr));
    EXPECT_TRUE(s->AddKeyframe(20, 1, true, true, nullptr));
    // The refused key has length 3 while the stored one has length 1, so the length check below
    // can tell a refusal from a replacement.
    auto* refused = new KeyChannelMap(1);
    EXPECT_FALSE(s->AddKeyframe(5, 3, false, false, refused)) << "a second key at frame 5";
    delete refused;  // a refused map stays the caller's
    EXPECT_EQ(Frames(s), (std::vector<float>{5, 10, 20}));
    EXPECT_EQ(s->keys[0]->length, 1.0f) << "the first key at 5 is kept";
    EXPECT_EQ(s->keys[2]->stretch, 1);
    EXPECT_EQ(s->keys[2]->disabled, 1);
    // The bound is loose because the store may grow by more than it needs; only room for its three
    // keys is required.
    EXPECT_GE(s->capacity, 3);
}

TEST_P(SequenceObjects, TracksReadBackInTheReverseOfTheArrayGiven) {
    CSequence* q = TableSequence();
    CSequenceBaseTrack* a = SequenceTrack_Create(eSTT_Graphic);
    CSequenceBaseTrack* b = SequenceTrack_Create(eSTT_Real);
    CSequenceBaseTrack* c = SequenceTrack_Create(eSTT_Group);
    Set(q, "tracks", Objects({a, b, c}));
    // The order is what putting each element at the front in turn gives: a, then b a, then c b a.
    // The head of the list is therefore the last element of the array and the tail is the first.
    EXPECT_EQ(Elements(Get(q, "tracks")), (std::vector<ZVObjectBase*>{c, b, a}));
    EXPECT_EQ(q->firstTrack, c);
    EXPECT_EQ(q->lastTrack, a);
    EXPECT_EQ(Get(q, "tracks", 1).AsObject(), b);
    EXPECT_EQ(Errors(), 0);

    // Index 3 is the first one past the end, as three tracks have indices 0 to 2. The read reports
    // an error and leaves the list alone.
    Get(q, "tracks", 3);
    EXPECT_EQ(Errors(), 1);
    EXPECT_EQ(LastError(), "trying to access index 3 from an array with 3 elements");

    // An element that is not a track changes nothing.
    Set(q, "tracks", Objects({a, q}));
    // The entry number counts from zero, so it names q, the second element. The valid first
    // element must not be linked before the whole array has been checked, or the old list would
    // already be changed here.
    EXPECT_EQ(LastError(), "Entry 1 in array passed to tracks property is not a track");
    EXPECT_EQ(Elements(Get(q, "tracks")), (std::vector<ZVObjectBase*>{c, b, a}));
    // A track given twice would be linked into the list twice: refused.
    Set(q, "tracks", Objects({a, a}));
    // The three errors so far are the index past the end, the entry that is not a track and the
    // repeated track.
    EXPECT_EQ(Errors(), 3);
    EXPECT_EQ(Elements(Get(q, "tracks")), (std::vector<ZVObjectBase*>{c, b, a}));

    // Null elements are skipped; the tracks left out go (destroyed at once
    // while the collector is off, else left to it).
    const int before = LiveSequenceObjects();
    // b is already in the list and must survive its own reassignment: it is taken over with its
    // store, while its links to the dropped neighbours are cleared.
    Set(q, "tracks", Objects({b, nullptr}));
    EXPECT_EQ(Elements(Get(q, "tracks")), (std::vector<ZVObjectBase*>{b}));
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(b->prev, nullptr);
    if (!CollectorOn()) {
        // The three are two tracks and one store. c is a group track and has no store of its own,
        // and b keeps the store it came with.
        EXPECT_EQ(LiveSequenceObjects(), before - 3) << "a and c with a's store";
    }
}

TEST_P(SequenceObjects, ATrackMovedIntoAnotherSequenceLeavesItsOldList) {
    CSequence* first = TableSequence();
    CSequence* second = TableSequence();
    CSequenceBaseTrack* a = SequenceTrack_Create(eSTT_Group);
    CSequenceBaseTrack* b = SequenceTrack_Create(eSTT_Group);
    CSequenceBaseTrack* child = SequenceTrack_Create(eSTT_Group);
    Set(first, "tracks", Objects({a, b}));
    a->AddChildFront(child);
    // The two tracks leave different places: b is a top-level track of the first sequence and
    // child hangs under a. Both the track list and the child list must let go, or one track would
    // be reachable from two lists.
    Set(second, "tracks", Objects({b, child}));
    EXPECT_EQ(Elements(Get(first, "tracks")), (std::vector<ZVObjectBase*>{a}));
    EXPECT_EQ(a->firstChild, nullptr);
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(Elements(Get(second, "tracks")), (std::vector<ZVObjectBase*>{child, b}));
}

TEST_P(SequenceObjects, ScalarPropertiesKeepTheirBounds) {
    CSequence* q = TableSequence();
    Set(q, "loopmode", Num(2));
    // The highest loop mode is 2, so 3 is the first value refused. A refused value is logged and
    // the earlier one stays, which is why 2 is read back.
    Set(q, "loopmode", Num(3));
    EXPECT_EQ(log.text, "Trying to set loopmode property of sequence to out-of-bounds value 3.000000\n");
    EXPECT_EQ(Get(q, "loopmode").real, 2.0);
    // The log is emptied so that the next comparison sees only the message of the next setter, as
    // the whole text is compared.
    log.text.clear();
    Set(q, "playbackSpeedType", Num(-1));
    EXPECT_EQ(log.text, "Trying to set playbackSpeedType property of sequence to out-of-bounds value -1.000000\n");
    EXPECT_EQ(q->playbackSpeedType, 0);
    // Negative lengths and volumes are raised to 0 without a message, unlike the two properties
    // above, which refuse the value and keep the old one.
    Set(q, "length", Num(-4));
    EXPECT_EQ(Get(q, "length").real, 0.0);
    Set(q, "volume", Num(-1));
    EXPECT_EQ(Get(q, "volume").real, 0.0);
    Set(q, "volume", Num(0.5));
    EXPECT_EQ(Get(q, "volume").real, 0.5);
    Set(q, "playbackSpeed", Num(-12));
    EXPECT_EQ(Get(q, "playbackSpeed").real, -12.0) << "unchecked";
    RValue name;
    RValue_InitString(&name, "seq_walk");
    name.kind = VALUE_STRING;
    Set(q, "name", name);
    EXPECT_STREQ(Get(q, "name").AsString(), "seq_walk");
    // Out-of-bounds values only write to the log and don't count as errors, so the count is still
    // zero after the two refusals above.
    EXPECT_EQ(Errors(), 0);
    // Even index 0 is an error on a scalar property; it is not taken as a plain read.
    Get(q, "xorigin", 0);
    EXPECT_EQ(LastError(), "trying to index a property which is not an array");
    // The keyframe lists read back as arrays of the store's keyframes.
    q->messageEventKeyframes->AddKeyframe(3, 0, false, false, nullptr);
    EXPECT_EQ(Elements(Get(q, "messageEventKeyframes")).size(), 1u);
    EXPECT_EQ(Elements(Get(q, "momentKeyframes")).size(), 0u);
}

TEST_P(SequenceObjects, ANewSequenceHasItsEventMembersAtMinusOne) {
    CSequence* q = TableSequence();
    for (int e = 0; e < 8; ++e) {
        RValue* v = ZVObjectBase::FindSlotByName(q, Sequence_EventMemberName(e));
        // The assertion is fatal because the slot is dereferenced next. The slots must exist from
        // construction, as nothing has been assigned to this sequence.
        ASSERT_NE(v, nullptr) << e;
        EXPECT_EQ(v->Kind(), VALUE_NUMBER);
        EXPECT_EQ(v->real, -1.0);
    }
    EXPECT_EQ(q->playbackSpeed, 30.0f);
    EXPECT_EQ(q->volume, 1.0f);
    EXPECT_STREQ(q->className, "Sequence");
    EXPECT_EQ(q->objectKind, OBJECT_KIND_SEQUENCE);
    EXPECT_EQ(q->messageEventKeyframes->objectKind, OBJECT_KIND_KEYFRAME_STORE);
    EXPECT_STREQ(q->messageEventKeyframes->className, "SequenceKeyframeStore");
}

TEST_P(SequenceObjects, TrackNamesGiveTheirParameter) {
    CSequence* q = TableSequence();
    CSequenceBaseTrack* t = SequenceTrack_Create(eSTT_Real);
    q->AddTrackFront(t);
    const struct {
        const char* name;
        int32_t subType;
    } cases[] = {{"IMAGE_Angle", eTST_Rotation}, {"rotation", eTST_Rotation}, {nullptr, eTST_None},
                 {"frameSize", eTST_FrameSize},  {"Frame_Size", eTST_FrameSize}, {"image_blend", eTST_BlendMultiply},
                 {"scale", eTST_Scale},          {"scales", eTST_None},          {"paragraph_spacing", 23}};
    // Case and underscores don't matter, as "frameSize" and "Frame_Size" show, but the whole name
    // must match: "scales" begins with "scale" and still gives none. Different names may also
    // share a parameter, as "IMAGE_Angle" and "rotation" do.
    for (const auto& c : cases) {
        // The track holds its name as a heap string, so the old one is released before the new
        // copy takes its place. The last copy stays with the track.
        MemFree(t->name);
        t->name = MemStrDup(c.name);
        t->SubTypeFromName();
        EXPECT_EQ(t->subType, c.subType) << (c.name != nullptr ? c.name : "(none)");
    }
}

TEST_P(SequenceObjects, TrackKindsAndTheirStores) {
    CSequence* q = TableSequence();
    const int32_t keyed[] = {1, 2, 3, 4, 5, 6, 7, 13, 14, 17, 18};
    const int32_t bare[] = {8, 9, 10, 11};
    for (int32_t type : keyed) {
        CSequenceBaseTrack* t = SequenceTrack_Create(type);
        ASSERT_NE(t, nullptr) << type;
        // The track joins the sequence before the checks, so it has an owner that will free it
        // even when a fatal assertion below ends the test early.
        q->AddTrackFront(t);
        EXPECT_EQ(t->type, type);
        ASSERT_NE(t->GetKeyframeStore(), nullptr) << type;
        EXPECT_EQ(t->GetKeyframeStore()->objectKind, OBJECT_KIND_KEYFRAME_STORE);
        EXPECT_EQ(SequenceTrack_Find(t->id), t);
    }
    for (int32_t type : bare) {
        CSequenceBaseTrack* t = SequenceTrack_Create(type);
        q->AddTrackFront(t);
        // These types make valid tracks without a store, so code that walks tracks has to expect a
        // null store.
        EXPECT_EQ(t->GetKeyframeStore(), nullptr) << type;
    }
    // The numbers between and around the known types give null and not a bare track, so a caller
    // must check the result before using it.
    for (int32_t type : {0, 12, 15, 16, 19}) EXPECT_EQ(SequenceTrack_Create(type), nullptr) << type;
    // Serial ids follow one another.
    CSequenceBaseTrack* x = SequenceTrack_Create(eSTT_Group);
    CSequenceBaseTrack* y = SequenceTrack_Create(eSTT_Group);
    EXPECT_EQ(y->id, x->id + 1);
    // The ids are already compared, but the two tracks still need an owner: with the collector
    // off, nothing else would destroy them before the fixture counts what is left.
    q->AddTrackFront(x);
    q->AddTrackFront(y);
}

TEST_P(SequenceObjects, TagsSwitchTracksOffAndLinksFollowTheirChain) {
    CSequence* q = TableSequence();
    CSequenceBaseTrack* a = SequenceTrack_Create(eSTT_Graphic);
    CSequenceBaseTrack* b = SequenceTrack_Create(eSTT_Graphic);
    CSequenceBaseTrack* c = SequenceTrack_Create(eSTT_Graphic);
    for (CSequenceBaseTrack* t : {a, b, c}) q->AddTrackFront(t);
    EXPECT_TRUE(a->IsEnabled() && a->IsVisible());
    // The two tags are independent: disabling a leaves it visible, and hiding b leaves it enabled.
    a->AddTag(new TagDisable());
    b->AddTag(new TagInvisible());
    EXPECT_FALSE(a->IsEnabled());
    EXPECT_TRUE(a->IsVisible());
    EXPECT_FALSE(b->IsVisible());
    EXPECT_TRUE(b->IsEnabled());
    // c -> b -> a: c reads a's keys.
    c->AddTag(new TagLink(b->id));
    b->AddTag(new TagLink(a->id));
    // GetLinkedTrack takes one step, from c to b, while EvaluateLinked goes on to the end of the
    // chain and gives a. The keyframe store is taken from that end.
    EXPECT_EQ(c->GetLinkedTrack(), b);
    EXPECT_EQ(c->EvaluateLinked(), a);
    EXPECT_EQ(c->GetLinkedKeyframeStore(), a->GetKeyframeStore());
    // A link that names no track leaves the track unlinked; a cycle ends.
    CSequenceBaseTrack* d = SequenceTrack_Create(eSTT_Graphic);
    q->AddTrackFront(d);
    d->AddTag(new TagLink(1 << 30));
    EXPECT_EQ(d->GetLinkedTrack(), nullptr);
    // With no target found, the track falls back to its own store, so a dangling link doesn't
    // leave it without keys.
    EXPECT_EQ(d->GetLinkedKeyframeStore(), d->GetKeyframeStore());
    // This closes the ring c to b to a to c. What matters is that the walk returns with a track;
    // which one it stops at is left open.
    a->AddTag(new TagLink(c->id));
    EXPECT_NE(c->EvaluateLinked(), nullptr);
}

TEST_P(SequenceObjects, TheKeyframePathNeverGoesBelowEmpty) {
    int a = 0, b = 0;
    KeyframePath_Push(&a);
    KeyframePath_Push(&b);
    // The snapshot is a copy of the path: it still holds two items after the pops below and is
    // compared with a rebuilt path later.
    const KeyframePathKey both = KeyframePath_Snapshot();
    KeyframePath_Pop();
    KeyframePath_Pop();
    // This is one pop more than there were pushes. The depth must stay at 0, or the next push
    // would land in the wrong place.
    KeyframePath_Pop();
    EXPECT_EQ(KeyframePath_Depth(), 0);
    {
        // Each scope pushes on construction and pops on destruction. C++ destroys inner before
        // outer, so the items leave in the reverse of the order they came in.
        KeyframePathScope outer(&a);
        KeyframePathScope inner(&b);
        EXPECT_EQ(KeyframePath_Snapshot(), both);
        EXPECT_EQ(KeyframePath_Snapshot().Hash(), both.Hash());
    }
    EXPECT_EQ(KeyframePath_Depth(), 0);
    KeyframePathKey reversed;
    reversed.items = {&b, &a};
    EXPECT_FALSE(reversed == both);
    // Item i's low word w, with d = (i + 7) mod 32, folds in as (w << (31 - d)) | (w >> d).
    KeyframePathKey one;
    one.items = {reinterpret_cast<const void*>(uintptr_t{0x80})};
    // For item 0, d is 7, so 0x80 gives 0x80000000 from the left shift and 1 from the right shift,
    // together 0x80000001.
    EXPECT_EQ(one.Hash(), (0x80u << 24) | (0x80u >> 7));
    one.items.resize(26, reinterpret_cast<const void*>(uintptr_t{0x3}));  // item 25: d = 0
    KeyframePathKey shorter = one;
    shorter.items.pop_back();
    // The items are folded with XOR, so the 25 they share cancel and only the last one's term
    // remains. With d at 0 that is 0x80000000 | 3, or 0x80000003: bits shifted past 32 are
    // dropped.
    EXPECT_EQ(one.Hash() ^ shorter.Hash(), (0x3u << 31) | 0x3u);
}

// Counts its refreshes; its one child is whatever the test hangs on it.
class StampProbe : public CSequenceBaseClass {
public:
    void RefreshStamp() override {
        ++refreshes;
        // The probe's own stamp is raised to its child's when that is newer, which is how a change
        // below becomes visible above. The child is borrowed, not owned.
        SequenceStamp_Raise(&changeStamp, child);
    }
    int refreshes = 0;
    CSequenceBaseClass* child = nullptr;
};

TEST_P(SequenceObjects, ChangeStampsAndRefreshes) {
    CSequence* q = TableSequence();
    auto* first = new CRealTrackKey();
    auto* second = new CRealTrackKey();
    EXPECT_EQ(second->changeStamp, first->changeStamp + 1) << "consecutive objects take consecutive stamps";

    auto* probe = new StampProbe();
    probe->child = first;
    const int32_t old = probe->changeStamp;
    // The first call refreshes; the second finds the shared counter where it was and reuses the
    // result. Without that shortcut, each query would walk the tree again.
    probe->ChangedSince(old);
    probe->ChangedSince(old);
    EXPECT_EQ(probe->refreshes, 1) << "one refresh per counter value";
    // Touching the key takes a new stamp and so moves the counter, which makes the probe's earlier
    // refresh stale.
    first->Touch();
    EXPECT_TRUE(probe->ChangedSince(old));
    EXPECT_EQ(probe->refreshes, 2);
    EXPECT_EQ(probe->changeStamp, first->changeStamp);
    delete probe;

    // A touched key reaches its keyframe and the store above it.
    CSequenceBaseTrack* t = SequenceTrack_Create(eSTT_Real);
    q->AddTrackFront(t);
    IKeyframeStore* s = t->GetKeyframeStore();
    auto* map = new KeyChannelMap(1);
    auto* key = new CBoolTrackKey();
    key->channel = 0;
    map->Insert(0, key);
    // (a bool key in a real store is enough to carry a stamp)
    CSequenceBaseTrack* b = SequenceTrack_Create(eSTT_Bool);
    q->AddTrackFront(b);
    ASSERT_TRUE(b->GetKeyframeStore()->AddKeyframe(0, 1, false, false, map));
    // The baseline is read after the map is in the store, so that adding the keyframe doesn't
    // itself count as the change looked for.
    const int32_t storeStamp = b->GetKeyframeStore()->changeStamp;
    EXPECT_FALSE(b->GetKeyframeStore()->ChangedSince(storeStamp));
    key->Touch();
    EXPECT_TRUE(b->GetKeyframeStore()->ChangedSince(storeStamp));
    EXPECT_EQ(b->GetKeyframeStore()->changeStamp, key->changeStamp);
    // The other track's store has not changed, although the shared counter has moved on: a newer
    // counter leads to a refresh, not to a report of change.
    EXPECT_FALSE(s->ChangedSince(s->changeStamp));
    if (!CollectorOn()) {
        // These two keys were never hung on a store, so with the collector off they have no owner
        // and must be destroyed by hand.
        SequenceObject_Destroy(first);
        SequenceObject_Destroy(second);
    }
}

// A whole tree: tracks with children, keys with embedded curves, a track's
// own curve in the curve table, an instance with nodes. The collector keeps
// all of it while the sequence is a root and frees it when the root goes;
// with the collector off the tables' release destroys it (the fixture then
// finds no sequence object left).
TEST_P(SequenceObjects, ATreeLivesWhileItsSequenceIsInTheTableAndGoesWithIt) {
    CSequence* q = TableSequence();
    CSequenceBaseTrack* group = SequenceTrack_Create(eSTT_Group);
    q->AddTrackFront(group);
    CSequenceBaseTrack* real = SequenceTrack_Create(eSTT_Real);
    group->AddChildFront(real);
    // This curve is entered in the curve table and also tied to the track, while the embedded
    // curve made below with plain new belongs to its key and is not in the table.
    CAnimCurve* owned = AnimCurveManager::CreateCurve();
    real->AddOwnedCurve(owned);
    auto* channel = new CAnimCurveChannel();
    CCurvePoint* points[2] = {new CCurvePoint(), new CCurvePoint()};
    channel->SetPoints(points, 2);
    owned->SetChannels(&channel, 1);
    auto* map = new KeyChannelMap(1);
    auto* key = new CRealTrackKey();
    key->channel = 0;
    key->hasEmbeddedCurve = 1;
    key->embeddedCurve = new CAnimCurve();
    map->Insert(0, key);
    ASSERT_TRUE(real->GetKeyframeStore()->AddKeyframe(0, 5, false, false, map));
    auto* moment = new KeyChannelMap(1);
    moment->Insert(0, new CMomentEventKey());
    q->momentKeyframes->AddKeyframe(2, 0, false, false, moment);
    auto* instance = new CSequenceInstance();
    SequenceManager::AddInstance(instance);
    // The instance refers to its sequence by table index and not by pointer.
    instance->sequenceIndex = q->index;
    instance->evalNodes = new TrackEvalNode();
    instance->evalNodes->firstChild = new TrackEvalNode();
    const int32_t realId = real->id;
    // The count is taken once the whole tree is built; the checks below compare against it.
    const int live = LiveSequenceObjects();

    if (CollectorOn()) {
        GC_CollectAll();
        EXPECT_EQ(LiveSequenceObjects(), live) << "everything hangs on a root";
        EXPECT_EQ(SequenceManager::GetInstance(instance->id), instance);
        EXPECT_EQ(SequenceTrack_Find(realId), real);
        EXPECT_TRUE(AnimCurveManager::IsCurve(owned));
    } else {
        // The id is copied first because the instance can't be read once it is destroyed.
        const int32_t id = instance->id;
        SequenceObject_Destroy(instance);
        EXPECT_EQ(SequenceManager::GetInstance(id), nullptr) << "a destroyed instance leaves its table";
        EXPECT_EQ(LiveSequenceObjects(), live - 3) << "the instance and its two nodes";
    }
    SequenceManager_Shutdown();
    // With the collector on, the shutdown only drops the roots. The objects are freed by the
    // collection that follows, so the checks below need it.
    if (CollectorOn()) GC_CollectAll();
    EXPECT_EQ(SequenceTrack_Find(realId), nullptr) << "a freed track leaves the track-id map";
    EXPECT_EQ(AnimCurveManager::Count(), 0);
    EXPECT_EQ(LiveSequenceObjects(), 0);
}

TEST_P(SequenceObjects, AnUnreachableTrackTakesItsCurvesOutOfTheTable) {
    CSequenceBaseTrack* t = SequenceTrack_Create(eSTT_Real);
    CAnimCurve* c = AnimCurveManager::CreateCurve();
    t->AddOwnedCurve(c);
    // The slot and the id are saved now, since both the track and the curve are gone by the time
    // they are looked up.
    const int32_t slot = c->index;
    const int32_t id = t->id;
    EXPECT_EQ(AnimCurveManager::GetCurve(slot), c);
    if (CollectorOn()) {
        // The track was never put in a sequence, so nothing keeps it. Its place in the track-id
        // map and the curve's place in the table must not count as roots, or neither would be
        // freed.
        GC_CollectAll();
        EXPECT_EQ(AnimCurveManager::GetCurve(slot), nullptr);
        EXPECT_EQ(SequenceTrack_Find(id), nullptr);
    } else {
        SequenceObject_Destroy(t);
        EXPECT_EQ(AnimCurveManager::GetCurve(slot), nullptr);
        EXPECT_EQ(SequenceTrack_Find(id), nullptr);
    }
    // Destroying a curve that is not in the table does nothing.
    auto* loose = new CAnimCurve();
    AnimCurveManager::DestroyCurve(loose);
    // The read is valid only because the call above left the curve alive, so the test still has to
    // destroy it in both collector modes.
    EXPECT_EQ(loose->objectKind, OBJECT_KIND_ANIMCURVE);
    SequenceObject_Destroy(loose);
}

}  // namespace

}  // namespace SequenceObjects_test
