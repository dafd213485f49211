// Copying an instance's state (shared, counted variable payloads), the
// game-save record of an instance (round trips, cut-short and forged
// records), and a carried persistent instance meeting a room's own instance
// with the same id.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "data/buffer/ValueBuffer.h"
#include "data/Buffer.h"
#include "support/Values.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace InstanceCopy_test {

namespace {

using testvalues::Str;

// ---- a small world: objects with instance sets and physics counters ----

struct FakeObject {
    InstanceObjectInfo info;
    // A set holds an instance once however often it is added, so comparing it with an expected set
    // checks membership and not the number of add calls.
    std::set<CInstance*> members;
};

// Map nodes stay at their address while other objects are added, so a pointer handed out by
// FakeGet holds until g_objects is cleared. Instances that refer to an object must therefore go
// before the map does.
std::map<int, FakeObject> g_objects;
int g_physicsCreated = 0;
int g_physicsDestroyed = 0;

// A CObjectDef pointer in these tests is really the address of a FakeObject. It must be used
// through the callbacks below and never dereferenced as a CObjectDef.
FakeObject* AsFake(CObjectDef* def) { return reinterpret_cast<FakeObject*>(def); }
// Looks up with find, not operator[], so asking for an unknown index such as -1 gives null and
// does not add an empty object to the map.
CObjectDef* FakeGet(int index) {
    auto it = g_objects.find(index);
    return it == g_objects.end() ? nullptr : reinterpret_cast<CObjectDef*>(&it->second);
}
bool FakeInfo(CObjectDef* def, InstanceObjectInfo* out) {
    *out = AsFake(def)->info;
    return true;
}
void FakeAdd(CObjectDef* def, CInstance* inst) { AsFake(def)->members.insert(inst); }
// Erasing an instance that is not in the set does nothing, so a remove without an earlier add
// passes unnoticed here.
void FakeRemove(CObjectDef* def, CInstance* inst) { AsFake(def)->members.erase(inst); }
void FakeCreatePhysics(CInstance* inst) {
    ++g_physicsCreated;
    // Any non-null pointer will do as a body. The instance's own address is at hand and is not
    // followed by the fakes.
    inst->physicsObject = inst;
}
// Counts the call only and leaves physicsObject as it is; the tests judge the outcome by the
// counter.
void FakeDestroyPhysics(CInstance*) { ++g_physicsDestroyed; }

InstanceWorldAccess MakeAccess() {
    // Value initialisation leaves every callback that is not assigned below as null.
    InstanceWorldAccess a{};
    a.objectGet = FakeGet;
    a.objectInfo = FakeInfo;
    a.objectAddInstance = FakeAdd;
    a.objectRemoveInstance = FakeRemove;
    a.destroyPhysicsBody = FakeDestroyPhysics;
    a.createPhysicsBody = FakeCreatePhysics;
    return a;
}
// SetUp passes the address of this object on, so it has static lifetime and outlives each test
// that uses it.
const InstanceWorldAccess kAccess = MakeAccess();

constexpr int OBJ_A = 0;
constexpr int OBJ_B = 1;
constexpr int OBJ_PHYS = 2;
// The forged records further down write 100001 and 100002 as plain numbers. They equal VAR_NUM and
// VAR_STR, the two ids ExpectUntouched looks up, so a value leaking out of a failed read is found.
constexpr int VAR_NUM = 100001;
constexpr int VAR_STR = 100002;
constexpr int VAR_ARR = 100003;
constexpr int VAR_OLD = 100004;

// Provides two distinct, aligned addresses to stand for code objects. The tests only compare the
// pointers; the bytes are not used as a CCode.
alignas(16) char g_fakeCode[2][64];
CCode* FakeCode(int i) { return reinterpret_cast<CCode*>(g_fakeCode[i]); }

// operator[] would add an empty object for an unknown index, so pass only the indices that SetUp
// fills in.
bool OnLists(int object, CInstance* inst) { return g_objects[object].members.count(inst) != 0; }

// Null means the instance has no variable with that id, which the tests use to prove absence.
// Assert non-null before reading through the result.
RValue* Var(CInstance* inst, int id) { return inst->FindVariable(id); }

class InstanceCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_objects.clear();
        g_objects[OBJ_A].info = {-1, 3, 5.0f, OBJECTDEF_FLAG_VISIBLE, false};
        g_objects[OBJ_B].info = {-1, -1, 9.0f, 0, false};
        g_objects[OBJ_PHYS].info = {-1, -1, 0.0f, OBJECTDEF_FLAG_PERSISTENT, true};
        g_physicsCreated = g_physicsDestroyed = 0;
        Instance_SetWorldAccess(&kAccess);
        // Restarts the id counter so that generated ids do not depend on which tests ran before.
        // The hand-picked ids 100050 and 100060 are kept well above the start.
        lastInstanceId = 100000;
    }
    // The order matters. Instances are deleted first, while the callbacks and the fake objects
    // still exist, because leaving an object's lists goes through them. The access pointer is
    // dropped before g_objects is cleared, so no callback can reach a destroyed FakeObject.
    void TearDown() override {
        for (CInstance* i : made) delete i;
        made.clear();
        InstanceIdMap_Clear();
        InstanceLists_Reset();
        Instance_SetWorldAccess(nullptr);
        g_objects.clear();
    }
    // The fixture owns the result through made. A test that deletes such an instance itself must
    // also erase it from made. Instances placed in a CRoom are created without this helper and are
    // not entered there.
    CInstance* Make(int objectIndex, bool lists = true) {
        auto* i = new CInstance(0.0f, 0.0f, Instance_NextId(), objectIndex, lists);
        made.push_back(i);
        return i;
    }
    // An instance with every kind of state set to values no default has.
    CInstance* MakeRich(bool withPath) {
        CInstance* s = Make(OBJ_A);
        s->sprite_index = 7;
        s->sequencePlayhead = 1.5f;
        s->sequencePlayheadPrevious = 0.5f;
        s->sequencePlayheadScale = 2.0f;
        s->image_index = 2.25f;
        s->image_speed = 0.5f;
        s->image_xscale = -1.0f;
        s->image_yscale = 3.0f;
        s->image_angle = 45.0f;
        s->image_alpha = 0.25f;
        s->image_blend = 0x123456;
        s->mask_index = 11;
        s->depth = -40.0f;
        s->x = 10.5f;
        s->y = -20.25f;
        s->xstart = 1.0f;
        s->ystart = 2.0f;
        s->xprevious = 3.0f;
        s->yprevious = 4.0f;
        s->direction = 90.0f;
        s->speed = 6.0f;
        s->friction = 0.125f;
        s->gravity_direction = 180.0f;
        s->gravity = 0.75f;
        s->hspeed = 0.0f;
        s->vspeed = -6.0f;
        s->bbox_left = 1.0f;
        s->bbox_top = 2.0f;
        s->bbox_right = 30.0f;
        s->bbox_bottom = 40.0f;
        // Gives each alarm its own value, -1, 9, 19 and so on, so a swapped or shifted slot shows
        // up in a comparison.
        for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) s->alarm[i] = i * 10 - 1;
        s->layer = 1234;
        // Plain assignment discards whatever flags the constructor set. The on-layer and
        // deactivated bits are left out on purpose of the list; tests that need them add them
        // afterwards.
        s->instanceFlags = INSTANCE_FLAG_CONSTRUCTED | INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_PERSISTENT |
                           INSTANCE_FLAG_CREATED | INSTANCE_FLAG_TIMELINE_RUNNING;
        if (withPath) {
            s->SetPathIndex(3);
            s->SetPathPosition(0.25f);
            s->SetPathSpeed(-2.0f);
            s->SetPathScale(1.5f);
            s->SetPathOrientation(30.0f);
            s->SetPathEndAction(2);
            s->SetPathXStart(100.0f);
            s->SetPathYStart(200.0f);
            // Written directly and after SetPathPosition, so the previous position is 0.75 while
            // the current one is 0.25 and a mix-up of the two is visible. The setters above have
            // already created the pathTimeline record this line needs.
            s->pathTimeline->path_positionprevious = 0.75f;
            s->SetTimelineIndex(4);
            s->SetTimelinePreviousPosition(5.0f);
            s->SetTimelinePosition(6.0f);
            s->SetTimelineSpeed(0.5f);
        }
        s->GetOwnVariableRef(VAR_NUM)->InitReal(42.5);
        RValue_InitString(s->GetOwnVariableRef(VAR_STR), "carried text");
        RValue* arr = s->GetOwnVariableRef(VAR_ARR);
        // The variable takes over the single reference from Array_Create, which is why the tests
        // expect a count of 2 after one copy. The payload is stored before the kind, so the value
        // is not marked as an array while it has none.
        arr->arr = Array_Create(2);
        arr->kind = VALUE_ARRAY;
        arr->arr->items[0].InitReal(7.0);
        RValue_InitString(&arr->arr->items[1], "inside");
        return s;
    }
    std::vector<CInstance*> made;
};

// Compares floats exactly, since both copying and an f32 record must keep them bit for bit. Id,
// flags, sequence playheads, path state and variables are not compared here; callers check those
// that apply.
void ExpectSameFields(const CInstance* a, const CInstance* b) {
    EXPECT_EQ(a->sprite_index, b->sprite_index);
    EXPECT_EQ(a->image_index, b->image_index);
    EXPECT_EQ(a->image_speed, b->image_speed);
    EXPECT_EQ(a->image_xscale, b->image_xscale);
    EXPECT_EQ(a->image_yscale, b->image_yscale);
    EXPECT_EQ(a->image_angle, b->image_angle);
    EXPECT_EQ(a->image_alpha, b->image_alpha);
    EXPECT_EQ(a->image_blend, b->image_blend);
    EXPECT_EQ(a->mask_index, b->mask_index);
    EXPECT_EQ(a->depth, b->depth);
    // Both arrays must list the fields in the same order, as they are compared by index. The index
    // is printed on failure: "float field 6" is direction.
    const float af[] = {a->x, a->y, a->xstart, a->ystart, a->xprevious, a->yprevious, a->direction,
                        a->speed, a->friction, a->gravity_direction, a->gravity, a->hspeed, a->vspeed,
                        a->bbox_left, a->bbox_top, a->bbox_right, a->bbox_bottom};
    const float bf[] = {b->x, b->y, b->xstart, b->ystart, b->xprevious, b->yprevious, b->direction,
                        b->speed, b->friction, b->gravity_direction, b->gravity, b->hspeed, b->vspeed,
                        b->bbox_left, b->bbox_top, b->bbox_right, b->bbox_bottom};
    for (size_t i = 0; i < sizeof af / sizeof af[0]; ++i) EXPECT_EQ(af[i], bf[i]) << "float field " << i;
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) EXPECT_EQ(a->alarm[i], b->alarm[i]) << "alarm " << i;
    EXPECT_EQ(a->object_index, b->object_index);
    EXPECT_EQ(a->object, b->object);
    EXPECT_EQ(a->layer, b->layer);
}

// ---- CopyFrom ----

TEST_F(InstanceCopyTest, CopyFromTakesTheStateAndSharesCountedPayloads) {
    CInstance* src = MakeRich(true);
    src->creationCode = FakeCode(0);
    src->preCreateCode = FakeCode(1);
    // Taken once the source is complete, so its own strings are already in the count. Sharing them
    // must not raise it; only a newly made string does.
    const int64_t stringsBefore = RefString_LiveCount();

    CInstance* dst = Make(OBJ_B);
    // Gives the destination a variable the source lacks, so the copy has something to drop and its
    // string something to release.
    RValue_InitString(dst->GetOwnVariableRef(VAR_OLD), "old value");
    ASSERT_EQ(RefString_LiveCount(), stringsBefore + 1);
    ASSERT_TRUE(OnLists(OBJ_B, dst));

    dst->CopyFrom(src, true);

    EXPECT_EQ(dst->id, src->id);
    ExpectSameFields(src, dst);
    EXPECT_EQ(dst->sequencePlayhead, 1.5f);
    EXPECT_EQ(dst->sequencePlayheadPrevious, 0.5f);
    EXPECT_EQ(dst->sequencePlayheadScale, 2.0f);
    EXPECT_EQ(dst->instanceFlags, src->instanceFlags);
    EXPECT_EQ(dst->lastFrameCount, -1.0f);
    EXPECT_EQ(dst->creationCode, FakeCode(0));
    EXPECT_EQ(dst->preCreateCode, FakeCode(1));
    EXPECT_FALSE(OnLists(OBJ_B, dst)) << "the old object's lists are left";
    EXPECT_TRUE(OnLists(OBJ_A, dst));
    EXPECT_TRUE(OnLists(OBJ_A, src));

    // The variable map is fresh: the old variable is gone and its string freed.
    EXPECT_EQ(Var(dst, VAR_OLD), nullptr);
    // Back to the earlier figure: the old string is gone, and the copied variables point at
    // existing strings without making new ones.
    EXPECT_EQ(RefString_LiveCount(), stringsBefore);
    ASSERT_NE(Var(dst, VAR_NUM), nullptr);
    EXPECT_EQ(Var(dst, VAR_NUM)->real, 42.5);
    RValue* s1 = Var(src, VAR_STR);
    RValue* s2 = Var(dst, VAR_STR);
    ASSERT_NE(s2, nullptr);
    EXPECT_NE(s1, s2) << "values are copied, not the storage";
    EXPECT_EQ(s1->str, s2->str);
    // One reference from the source's variable and one from the destination's. A copy that took
    // the pointer without counting would show 1 here and release the string too early.
    EXPECT_EQ(s1->str->refCount.load(), 2);
    RValue* a1 = Var(src, VAR_ARR);
    RValue* a2 = Var(dst, VAR_ARR);
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a1->arr, a2->arr);
    EXPECT_EQ(a1->arr->refCount, 2);

    // Path and timeline: position clamped, previous position as stored, no origin.
    ASSERT_TRUE(dst->HasPathTimeline());
    const PathTimelineState& p = dst->GetPathTimeline();
    EXPECT_EQ(p.path_index, 3);
    EXPECT_EQ(p.path_position, 0.25f);
    EXPECT_EQ(p.path_positionprevious, 0.75f);
    EXPECT_EQ(p.path_speed, -2.0f);
    EXPECT_EQ(p.path_scale, 1.5f);
    EXPECT_EQ(p.path_orientation, 30.0f);
    EXPECT_EQ(p.path_endaction, 2);
    // The source had its origin at 100 and 200, so the zeros prove that CopyFrom does not take it
    // over. Deserialise, in contrast, restores both numbers.
    EXPECT_EQ(p.pathXStart, 0.0f);
    EXPECT_EQ(p.pathYStart, 0.0f);
    EXPECT_EQ(p.timeline_index, 4);
    EXPECT_EQ(p.timelinePreviousPosition, 5.0f);
    EXPECT_EQ(p.timeline_position, 6.0f);
    EXPECT_EQ(p.timeline_speed, 0.5f);

    // Freeing both releases the shared string exactly once each.
    delete dst;
    // Only the pointer value is searched for, the instance is already gone. Without the erase,
    // TearDown would delete it a second time.
    made.erase(std::find(made.begin(), made.end(), dst));
    // s1 and a1 point into the source's variables, so they remain usable until the source itself
    // is deleted.
    EXPECT_EQ(s1->str->refCount.load(), 1);
    EXPECT_EQ(a1->arr->refCount, 1);
    delete src;
    made.erase(std::find(made.begin(), made.end(), src));
    EXPECT_EQ(RefString_LiveCount(), stringsBefore - 1) << "the source's string is freed with it";
}

TEST_F(InstanceCopyTest, CopyFromWithoutListsOrPathLeavesThoseAlone) {
    CInstance* src = MakeRich(false);
    CInstance* dst = Make(OBJ_B);
    // The source has no path or timeline record, so this index of 9 can only survive if the copy
    // leaves the destination's record alone.
    dst->SetTimelineIndex(9);
    // With false the destination still leaves the lists of OBJ_B but does not join those of OBJ_A,
    // even though its object pointer changes.
    dst->CopyFrom(src, false);
    EXPECT_EQ(dst->object, src->object);
    EXPECT_FALSE(OnLists(OBJ_A, dst));
    EXPECT_FALSE(OnLists(OBJ_B, dst));
    ASSERT_TRUE(dst->HasPathTimeline()) << "a source without the state leaves the destination's";
    EXPECT_EQ(dst->GetPathTimeline().timeline_index, 9);
    // Copying onto itself changes nothing and frees nothing.
    RValue* before = Var(src, VAR_STR);
    src->CopyFrom(src, true);
    // An unchanged address shows the variable map was not rebuilt. Emptying the map first, as a
    // normal copy does, would destroy the very values to be copied.
    EXPECT_EQ(Var(src, VAR_STR), before);
    EXPECT_STREQ(Var(src, VAR_STR)->AsString(), "carried text");
}

// ---- Serialise / Deserialise ----

class InstanceRecordTest : public InstanceCopyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InstanceRecordTest, RoundTripRestoresEveryField) {
    const bool withPath = GetParam();
    CInstance* src = MakeRich(withPath);
    // Set in the source so that the bit is present in the record; the destination starts without
    // it and must end without it.
    src->instanceFlags |= INSTANCE_FLAG_ON_LAYER;
    src->GetOwnVariableRef(100005)->kind = VALUE_UNDEFINED;
    RValue* big = src->GetOwnVariableRef(100006);
    // The number needs more than 32 bits, so losing the upper half on the way through the record
    // would change it.
    big->i64 = -1234567890123LL;
    big->kind = VALUE_INT64;

    IBuffer buffer;
    ASSERT_TRUE(src->Serialise(&buffer));
    // Layout spot checks: id, flags, then the first f32 after two s32 fields.
    ASSERT_GE(buffer.UsedSize(), 20);
    int32_t word;
    std::memcpy(&word, buffer.Data(), 4);
    EXPECT_EQ(word, src->id);
    std::memcpy(&word, buffer.Data() + 4, 4);
    EXPECT_EQ(static_cast<uint32_t>(word), src->instanceFlags);
    float f;
    // The id is at byte 0, the flags at 4 and two s32 fields at 8 and 12, which puts the first f32
    // at 16 and explains the minimum size of 20.
    std::memcpy(&f, buffer.Data() + 16, 4);
    EXPECT_EQ(f, 2.25f) << "image_index is written as an f32";

    // Writing leaves the position at the end, so reading has to be sent back to the start.
    buffer.Seek(eBuffer_SeekStart, 0);
    // Starts with id 0, no object and no list entry, so whatever it holds after the read came from
    // the record.
    CInstance* dst = new CInstance(0.0f, 0.0f, 0, -1, false);
    made.push_back(dst);
    ASSERT_TRUE(dst->Deserialise(&buffer, true));
    // The reader must take exactly as many bytes as the writer produced; a field missed on either
    // side leaves a remainder or fails the read.
    EXPECT_EQ(buffer.BytesLeft(), 0);

    EXPECT_EQ(dst->id, src->id);
    ExpectSameFields(src, dst);
    EXPECT_EQ(dst->instanceFlags, src->instanceFlags & ~INSTANCE_FLAG_ON_LAYER)
        << "bit 0x400 keeps the destination's value";
    EXPECT_EQ(dst->lastFrameCount, -1.0f);
    EXPECT_TRUE(OnLists(OBJ_A, dst));
    EXPECT_EQ(dst->HasPathTimeline(), withPath);
    if (withPath) {
        const PathTimelineState& a = src->GetPathTimeline();
        const PathTimelineState& b = dst->GetPathTimeline();
        EXPECT_EQ(b.path_index, a.path_index);
        EXPECT_EQ(b.path_position, a.path_position);
        EXPECT_EQ(b.path_positionprevious, a.path_positionprevious);
        EXPECT_EQ(b.path_speed, a.path_speed);
        EXPECT_EQ(b.path_scale, a.path_scale);
        EXPECT_EQ(b.path_orientation, a.path_orientation);
        EXPECT_EQ(b.path_endaction, a.path_endaction);
        EXPECT_EQ(b.pathXStart, 100.0f);
        EXPECT_EQ(b.pathYStart, 200.0f);
        EXPECT_EQ(b.timeline_index, a.timeline_index);
        EXPECT_EQ(b.timelinePreviousPosition, a.timelinePreviousPosition);
        EXPECT_EQ(b.timeline_position, a.timeline_position);
        EXPECT_EQ(b.timeline_speed, a.timeline_speed);
    }
    ASSERT_NE(Var(dst, VAR_NUM), nullptr);
    EXPECT_EQ(Var(dst, VAR_NUM)->real, 42.5);
    ASSERT_NE(Var(dst, VAR_STR), nullptr);
    EXPECT_STREQ(Var(dst, VAR_STR)->AsString(), "carried text");
    EXPECT_NE(Var(dst, VAR_STR)->str, Var(src, VAR_STR)->str) << "a read string is its own record";
    RValue* arr = Var(dst, VAR_ARR);
    ASSERT_NE(arr, nullptr);
    ASSERT_EQ(arr->Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(arr->arr->GetLength(), 2);
    EXPECT_EQ(arr->arr->items[0].real, 7.0);
    EXPECT_STREQ(arr->arr->items[1].AsString(), "inside");
    ASSERT_NE(Var(dst, 100005), nullptr);
    EXPECT_EQ(Var(dst, 100005)->Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    ASSERT_NE(Var(dst, 100006), nullptr);
    EXPECT_EQ(Var(dst, 100006)->i64, -1234567890123LL);
}

INSTANTIATE_TEST_SUITE_P(PathState, InstanceRecordTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "WithPath" : "WithoutPath"; });

TEST_F(InstanceCopyTest, DeactivatedRecordStaysOffTheObjectListsAndLayerBitIsKept) {
    CInstance* src = MakeRich(false);
    src->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    // Makes the bit 0 in the record while the destination has it as 1, the reverse of the
    // round-trip test. Together they show that the destination's value wins both ways.
    src->instanceFlags &= ~INSTANCE_FLAG_ON_LAYER;
    IBuffer buffer;
    ASSERT_TRUE(src->Serialise(&buffer));
    buffer.Seek(eBuffer_SeekStart, 0);
    CInstance* dst = new CInstance(0.0f, 0.0f, 0, -1, false);
    made.push_back(dst);
    dst->instanceFlags |= INSTANCE_FLAG_ON_LAYER;
    // Lists are asked for with true, but the deactivated flag read from the record takes
    // precedence and keeps the instance off them.
    ASSERT_TRUE(dst->Deserialise(&buffer, true));
    EXPECT_FALSE(OnLists(OBJ_A, dst));
    EXPECT_EQ(dst->object, src->object);
    EXPECT_NE(dst->instanceFlags & INSTANCE_FLAG_DEACTIVATED, 0u);
    EXPECT_NE(dst->instanceFlags & INSTANCE_FLAG_ON_LAYER, 0u);
}

// A fresh instance that a failed read must leave exactly as it was.
void ExpectUntouched(CInstance* inst) {
    // Passing requires Deserialise to hold back everything it reads until the whole record has
    // proved good. Fields applied on the way would show here, the id first of all.
    EXPECT_EQ(inst->id, 0);
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_EQ(inst->object, nullptr);
    EXPECT_FALSE(inst->HasPathTimeline());
    // An instance that never had a variable may have no map at all, so null counts as untouched
    // and must be tested before the lookup.
    EXPECT_TRUE(inst->vars == nullptr || inst->FindVariable(VAR_NUM) == nullptr);
    EXPECT_TRUE(inst->vars == nullptr || inst->FindVariable(VAR_STR) == nullptr);
    EXPECT_FALSE(OnLists(OBJ_A, inst));
}

TEST_F(InstanceCopyTest, EveryCutShortRecordFailsAndLeavesNothingBehind) {
    CInstance* src = MakeRich(true);
    IBuffer full;
    ASSERT_TRUE(src->Serialise(&full));
    const int32_t size = full.UsedSize();
    const int64_t strings = RefString_LiveCount();
    // Tries every length from 0 to size - 1, so the read is stopped inside each field in turn. The
    // full length is left to the round-trip test.
    for (int32_t cut = 0; cut < size; ++cut) {
        IBuffer b;
        // Each pass needs a new record because Resize cuts the buffer. The source is unchanged, so
        // the size must match every time.
        ASSERT_TRUE(src->Serialise(&b));
        ASSERT_EQ(b.UsedSize(), size);
        b.Resize(cut);
        b.Seek(eBuffer_SeekStart, 0);
        CInstance fresh;
        EXPECT_FALSE(fresh.Deserialise(&b, true)) << "cut at " << cut;
        ExpectUntouched(&fresh);
        // Cuts late in the record fail after strings have been read, and those must be released
        // while fresh is still alive. ASSERT stops at the first bad cut instead of reporting all
        // later ones.
        ASSERT_EQ(RefString_LiveCount(), strings) << "cut at " << cut << ": staged values must be freed";
    }
}

// Record bytes up to (not including) the variable count.
std::vector<uint8_t> RecordHead(CInstance* src) {
    // The source must have no variables, or the last word would belong to a value and not be the
    // count. EXPECT is used because ASSERT cannot be used in a function that returns a value.
    IBuffer b;
    EXPECT_TRUE(src->Serialise(&b));
    // Without variables the count is the last word.
    return std::vector<uint8_t>(b.Data(), b.Data() + b.UsedSize() - 4);
}

void Append32(std::vector<uint8_t>* out, uint32_t v) {
    // Lowest byte first: 0x00414141 becomes 41 41 41 00, which is "AAA" followed by its
    // terminator.
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Load(IBuffer* b, const std::vector<uint8_t>& bytes) {
    // Works in whole words and would silently drop up to three bytes at the end, so callers must
    // pass a length divisible by 4.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, &bytes[i], 4);
        // A double holds every 32-bit unsigned number exactly, so no bits are lost on the way
        // through the RValue.
        RValue v(static_cast<double>(w));
        // A failing ASSERT here returns from Load only; the calling test carries on with a partly
        // filled buffer.
        ASSERT_TRUE(b->WriteChecked(eBuffer_U32, &v));
    }
    b->Seek(eBuffer_SeekStart, 0);
}

TEST_F(InstanceCopyTest, ForgedCountsAndBrokenValuesFailCleanly) {
    CInstance* src = Make(OBJ_A);
    const std::vector<uint8_t> head = RecordHead(src);
    ASSERT_EQ(head.size() % 4, 0u);

    struct Case {
        const char* what;
        // Starts with the variable count, since the head stops just before it. Then come an id, a
        // kind and the payload for each variable.
        std::vector<uint32_t> tail;  // words after the head
    };
    // 0xFFFFFFFF is -1 as a signed word. 0x40000000 elements of 4 bytes come to 2^32, which wraps
    // to 0 in 32-bit arithmetic, so a length check must not multiply that way. 0x41414141 has no
    // zero byte to end the string. In the last case "AAA" is read completely before the number
    // runs out after 4 of its 8 bytes, so a finished value has to be freed.
    const Case cases[] = {
        {"huge variable count", {0x7FFFFFFFu, 100001, VALUE_NUMBER, 0, 0}},
        {"negative variable count", {0xFFFFFFFFu}},
        {"count one larger than the pairs", {2, 100001, VALUE_UNDEFINED}},
        {"array length beyond the data", {1, 100001, VALUE_ARRAY, 0x40000000u}},
        {"string without terminator", {1, 100001, VALUE_STRING, 0x41414141u}},
        {"second value cut short", {2, 100001, VALUE_STRING, 0x00414141u, 100002, VALUE_NUMBER, 0}},
    };
    const int64_t strings = RefString_LiveCount();
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = head;
        for (uint32_t w : c.tail) Append32(&bytes, w);
        IBuffer b;
        Load(&b, bytes);
        CInstance fresh;
        EXPECT_FALSE(fresh.Deserialise(&b, true)) << c.what;
        ExpectUntouched(&fresh);
        EXPECT_EQ(RefString_LiveCount(), strings) << c.what;
    }

    // A path-state marker other than 0 or 1 is broken data too.
    IBuffer ok;
    ASSERT_TRUE(src->Serialise(&ok));
    std::vector<uint8_t> bytes(ok.Data(), ok.Data() + ok.UsedSize());
    // Counts the 4-byte fields ahead of the marker, group by group: 31 words plus one for each
    // alarm, times 4. The first group of 4 is the id, the flags and two s32 fields. Adding a field
    // to the record before the marker means changing this sum.
    const size_t markerAt = 4 * (4 + 9 + 13 + 4 + 1 + INSTANCE_ALARM_COUNT);
    ASSERT_LT(markerAt, bytes.size());
    // Changing the lowest byte is enough to make the word neither 0 nor 1.
    bytes[markerAt] = 7;
    IBuffer b;
    Load(&b, bytes);
    CInstance fresh;
    EXPECT_FALSE(fresh.Deserialise(&b, true));
    ExpectUntouched(&fresh);
}

// ---- persistent carry with an id the room already holds ----

std::vector<int> ActiveIds(const CRoom& room) {
    std::vector<int> ids;
    // Follows the room's own links from the head, so comparing two results checks the order as
    // well as the membership.
    for (CInstance* i = room.active.head; i != nullptr; i = i->nextInRoom) ids.push_back(i->id);
    return ids;
}

TEST_F(InstanceCopyTest, CarriedInstanceMeetingItsIdHandsItsStateToTheResident) {
    CRoom from;
    CRoom to;
    // The resident gets a neighbour on each side, so removing and re-adding it at the end of the
    // list would change the order.
    CInstance* before = to.CreateInstance(0, 0, OBJ_B);
    CInstance* resident = new CInstance(5.0f, 5.0f, 100050, OBJ_PHYS, true);
    // Gives the resident a body by hand without raising g_physicsCreated, so the single creation
    // counted later comes from the placing.
    resident->physicsObject = resident;
    to.AddInstance(resident);
    CInstance* after = to.CreateInstance(0, 0, OBJ_B);
    const std::vector<int> order = ActiveIds(to);

    // The carried instance: same id, its own state, in the old room.
    CInstance* carried = new CInstance(77.0f, 88.0f, 100050, OBJ_PHYS, true);
    from.AddInstance(carried);
    // The on-layer and tree bits describe the carried instance's place in the old room. They are
    // set here to show that they are not passed on to the resident.
    carried->instanceFlags |= INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_RTREE;
    carried->SetAlarm(3, 15);
    RValue_InitString(carried->GetOwnVariableRef(VAR_STR), "state");
    ASSERT_EQ(Room_CarryPersistent(&from), 1);
    // The count already includes the one "state" string. Handing it over shares that string and
    // then drops the carried reference, so the total must stay the same.
    const int64_t strings = RefString_LiveCount();

    // The carried instance is used up by this call, so carried must not be read afterwards; the
    // checks go through the resident.
    Room_PlaceCarried(&to);

    EXPECT_EQ(Room_CarriedCount(), 0);
    EXPECT_EQ(ActiveIds(to), order) << "the resident keeps its place";
    EXPECT_EQ(to.active.count, 3);
    EXPECT_EQ(resident->x, 77.0f);
    EXPECT_EQ(resident->y, 88.0f);
    EXPECT_EQ(resident->GetAlarm(3), 15);
    ASSERT_NE(Var(resident, VAR_STR), nullptr);
    EXPECT_STREQ(Var(resident, VAR_STR)->AsString(), "state");
    EXPECT_EQ(Var(resident, VAR_STR)->str->refCount.load(), 1) << "the carried record let go of its copy";
    EXPECT_EQ(RefString_LiveCount(), strings);
    EXPECT_NE(resident->instanceFlags & INSTANCE_FLAG_SKIP_CREATE, 0u);
    EXPECT_NE(resident->instanceFlags & INSTANCE_FLAG_PERSISTENT, 0u);
    EXPECT_EQ(resident->instanceFlags & INSTANCE_FLAG_ON_LAYER, 0u);
    EXPECT_EQ(resident->instanceFlags & INSTANCE_FLAG_IN_RTREE, 0u);
    EXPECT_EQ(g_physicsDestroyed, 1) << "the resident's old body goes";
    EXPECT_EQ(g_physicsCreated, 1) << "and a fresh one is made";
    // The object lists and the id table hold the resident alone.
    EXPECT_EQ(g_objects[OBJ_PHYS].members, (std::set<CInstance*>{resident}));
    EXPECT_EQ(Instance_FindById(100050), resident);
    // The neighbours and the resident make 3. Getting rid of the carried instance must not take
    // the resident's entry with it, though both have the id 100050.
    EXPECT_EQ(InstanceIdMap_Count(), 3);
    EXPECT_EQ(to.active.head, before);
    EXPECT_EQ(to.active.tail, after);
}

TEST_F(InstanceCopyTest, CarriedIdHeldOutsideTheRoomKeepsOneInstancePerId) {
    CRoom from;
    CRoom to;
    // A third room, so the id is known to the global table while the target room's active list
    // does not contain it.
    CRoom elsewhere;
    CInstance* other = new CInstance(1.0f, 1.0f, 100060, OBJ_A, true);
    elsewhere.AddInstance(other);

    CInstance* carried = new CInstance(9.0f, 9.0f, 100060, OBJ_A, true);
    from.AddInstance(carried);
    // The definition of OBJ_A has no persistent flag, so without this line Room_CarryPersistent
    // would have nothing to carry.
    carried->instanceFlags |= INSTANCE_FLAG_PERSISTENT;
    ASSERT_EQ(Room_CarryPersistent(&from), 1);
    Room_PlaceCarried(&to);

    EXPECT_EQ(Room_CarriedCount(), 0);
    // The carried instance is discarded, not added, because adding it would put two live instances
    // under id 100060.
    EXPECT_EQ(to.active.count, 0);
    EXPECT_EQ(Instance_FindById(100060), other);
    EXPECT_EQ(InstanceIdMap_Count(), 1);
    EXPECT_EQ(other->x, 1.0f) << "an instance off the room's active list takes no state";
    EXPECT_EQ(g_objects[OBJ_A].members, (std::set<CInstance*>{other})) << "the freed record left its object's lists";
}

}  // namespace

}  // namespace InstanceCopy_test
