// Instances: defaults, ids, the direction/speed setters, friction and
// gravity, alarms, sprites, paths, object changes through the deferred
// lists, activation, the id map, the with-list and InstanceIterator over
// every kind of target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "script/CompiledLinkage.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "core/ErrorReport.h"

namespace Instance_test {

namespace {

// ---- a small world: objects with parents, one room, sprites, one path ----

struct FakeNode {
    // An entry points at an instance it doesn't own. Deleting a FakeNode leaves the instance
    // alive.
    CInstance* instance;
    FakeNode* next;
};

// Stands in for an object definition. The world functions below cast its address to CObjectDef*
// and back, so the code under test must treat that pointer as an opaque handle.
struct FakeObject {
    int index;
    // A negative value means no parent and ends the walk in ForSelfAndAncestors.
    int parent;
    // Handed out whole by FakeInfo. From the checks in the first test, the leading values are
    // sprite, mask and depth, followed by the OBJECTDEF_FLAG_ bits.
    InstanceObjectInfo info;
    FakeNode* all = nullptr;  // instances of itself and its descendants
};

// Owns its FakeObjects. AddObject allocates them and TearDown deletes them.
std::map<int, FakeObject*> g_objects;
// These globals are the world's state as the access functions report it. A test changes them
// directly, and SetUp puts them back so that nothing carries over into the next test.
CInstance* g_roomActive = nullptr;
CInstance* g_roomDeactivated = nullptr;
bool g_haveRoom = true;
bool g_gameSpeed = false;

// Undoes the cast made in FakeGet. It is valid because the CObjectDef pointers in these tests come
// from there, and a null pointer stays null.
FakeObject* AsFake(CObjectDef* def) { return reinterpret_cast<FakeObject*>(def); }

// Walks by the address of the link rather than by node, so an empty list and a filled one take the
// same path. New entries go to the tail, which makes the list order the order of adding, and the
// iterator tests compare against exactly that order.
void NodeAppend(FakeObject* o, CInstance* inst) {
    FakeNode** p = &o->all;
    while (*p != nullptr) {
        // An instance already present is left where it stands, so adding it twice can't make a
        // walk yield it twice.
        if ((*p)->instance == inst) return;
        p = &(*p)->next;
    }
    *p = new FakeNode{inst, nullptr};
}

// Takes the instance off the list if it is there and does nothing otherwise. Since p is the
// address of the link that leads to the node, removing the first node needs no special case.
void NodeRemove(FakeObject* o, CInstance* inst) {
    for (FakeNode** p = &o->all; *p != nullptr; p = &(*p)->next) {
        if ((*p)->instance == inst) {
            // The node is remembered before the link is overwritten, because that link is the sole
            // way to reach it.
            FakeNode* dead = *p;
            *p = dead->next;
            delete dead;
            return;
        }
    }
}

// Returns null for an index that was not added. The tests rely on this for the missing objects 77,
// 55 and 42.
CObjectDef* FakeGet(int index) {
    auto it = g_objects.find(index);
    return it == g_objects.end() ? nullptr : reinterpret_cast<CObjectDef*>(it->second);
}

bool FakeInfo(CObjectDef* def, InstanceObjectInfo* out) {
    *out = AsFake(def)->info;
    return true;
}

// Calls f on the object, then on its parent, and so on up to an object without one. A parent index
// that is not in g_objects also ends the walk, since FakeGet returns null for it. The limit of 64
// steps keeps a cycle of parents from looping forever.
template <class F>
void ForSelfAndAncestors(FakeObject* o, F f) {
    for (int guard = 0; o != nullptr && guard < 64; ++guard) {
        f(o);
        o = o->parent >= 0 ? AsFake(FakeGet(o->parent)) : nullptr;
    }
}

// Puts the instance on its own object's list and on those of its ancestors. An OBJ_CHILD instance
// therefore stands on two lists, its own and OBJ_BASE's, and a walk over OBJ_BASE finds it without
// searching for descendants.
void FakeAdd(CObjectDef* def, CInstance* inst) {
    ForSelfAndAncestors(AsFake(def), [inst](FakeObject* o) { NodeAppend(o, inst); });
}
// Mirrors FakeAdd. It must be given the object the instance was added under, as otherwise entries
// on the old chain of ancestors would remain.
void FakeRemove(CObjectDef* def, CInstance* inst) {
    ForSelfAndAncestors(AsFake(def), [inst](FakeObject* o) { NodeRemove(o, inst); });
}
// True if index names the object itself or one of its ancestors, so OBJ_CHILD is an OBJ_BASE but
// not the reverse. The walk has no early exit, hence the "found ||" that keeps an earlier match.
bool FakeIsA(CObjectDef* def, int index) {
    bool found = false;
    ForSelfAndAncestors(AsFake(def), [&](FakeObject* o) { found = found || o->index == index; });
    return found;
}
// Nodes travel as void*, so the iterator can step through a list using these three functions
// without knowing FakeNode.
void* FakeFirstNode(CObjectDef* def) { return AsFake(def)->all; }
void* FakeNodeNext(void* node) { return static_cast<FakeNode*>(node)->next; }
CInstance* FakeNodeInstance(void* node) { return static_cast<FakeNode*>(node)->instance; }
bool FakeRoomExists() { return g_haveRoom; }
CInstance* FakeActiveHead() { return g_roomActive; }
CInstance* FakeDeactivatedHead() { return g_roomDeactivated; }
// Sprite 7's frame count can be changed by a test (frames replaced).
int g_sprite7Frames = 8;
// Sprite 5 has four frames, sprite 6 has one, and sprite 7 has as many as the test sets. Other
// indices give -1, which the tests expect to see as zero frames.
int FakeSpriteFrames(int sprite) {
    if (sprite == 7) return g_sprite7Frames;
    return sprite == 5 ? 4 : (sprite == 6 ? 1 : -1);
}
// Reached through FakeAllInTree, which kAccess leaves out. The collision test installs it in its
// own copy of the table.
bool g_allInTree = false;
bool FakeAllInTree() { return g_allInTree; }
// Path 0: a straight line from (0,0) to (100,0) at full speed.
bool FakePathGet(int path, float* length) {
    // On a missing path the output stays untouched, so the caller has to look at the result before
    // using it.
    if (path != 0) return false;
    *length = 100.0f;
    return true;
}
// Position 0 to 1 maps linearly onto x, so 0.96 gives x = 96. The last value is the speed at that
// point, and a constant 100 lets the path speed apply unscaled.
bool FakePathPoint(int path, float pos, InstancePathPoint* out) {
    if (path != 0) return false;
    *out = {pos * 100.0f, 0.0f, 100.0f};
    return true;
}
bool FakeGameSpeed() { return g_gameSpeed; }

// The entries are matched by position, so their order must follow the fields of
// InstanceWorldAccess. Null entries are hooks this world does not supply.
const InstanceWorldAccess kAccess = {
    FakeGet,       FakeInfo,           FakeAdd,       FakeRemove,   FakeIsA,        FakeFirstNode,
    FakeNodeNext,  FakeNodeInstance,   FakeRoomExists, FakeActiveHead, FakeDeactivatedHead, FakeSpriteFrames,
    FakePathGet,   FakePathPoint,      nullptr,       nullptr,      nullptr,        FakeGameSpeed,
    nullptr,
};

constexpr int OBJ_BASE = 0;
constexpr int OBJ_CHILD = 1;    // parent OBJ_BASE
constexpr int OBJ_OTHER = 2;
constexpr int OBJ_SOLID = 3;

// Builds the small world afresh for each test. The lists, the id map, the id counter and the
// installed access table are globals, so both halves of the fixture are needed to keep tests
// independent of their order.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddObject(OBJ_BASE, -1, {5, 6, 10.0f, OBJECTDEF_FLAG_VISIBLE, false});
        AddObject(OBJ_CHILD, OBJ_BASE, {-1, -1, 20.0f, 0, false});
        AddObject(OBJ_OTHER, -1, {6, 5, -7.0f, OBJECTDEF_FLAG_PERSISTENT | OBJECTDEF_FLAG_MANAGED, false});
        AddObject(OBJ_SOLID, -1, {-1, -1, 0.0f, OBJECTDEF_FLAG_SOLID, false});
        // Has to be installed before a test makes an instance with an object index, because the
        // instance finds its object and default fields through this table.
        Instance_SetWorldAccess(&kAccess);
        g_roomActive = g_roomDeactivated = nullptr;
        g_haveRoom = true;
        g_gameSpeed = false;
        g_sprite7Frames = 8;
        g_allInTree = false;
        // Ids are incremented before use, so the first instance made in a test gets 100001.
        // Several tests check that number.
        lastInstanceId = 100000;
    }
    // The order matters. Instances go first, while their objects and the access table still exist,
    // because deleting an instance takes it off the lists it stands on. The objects follow, and
    // the table is removed last.
    void TearDown() override {
        for (CInstance* i : made) delete i;
        made.clear();
        // Deletes the instances still in the map. Those in made have left it by now, since a
        // deleted instance drops out of the map, so none is deleted twice.
        InstanceIdMap_Clear();
        InstanceLists_Reset();
        // Nodes that are still on an object's list are freed before the object that holds the
        // list.
        for (auto& [k, o] : g_objects) {
            while (o->all != nullptr) NodeRemove(o, o->all->instance);
            delete o;
        }
        g_objects.clear();
        Instance_SetWorldAccess(nullptr);
    }
    void AddObject(int index, int parent, InstanceObjectInfo info) {
        g_objects[index] = new FakeObject{index, parent, info};
    }
    // Makes an instance that the fixture owns and links it into its object's lists, which is what
    // the final true asks for. A test that deletes such an instance itself must also take it out
    // of made, or TearDown would delete it again.
    CInstance* Make(int objectIndex, float x = 0.0f, float y = 0.0f) {
        auto* i = new CInstance(x, y, Instance_NextId(), objectIndex, true);
        made.push_back(i);
        return i;
    }
    // Links instances as the room's active list, in order.
    static void SetRoomList(CInstance** head, std::vector<CInstance*> list) {
        *head = list.empty() ? nullptr : list[0];
        // Rewrites the link of each listed instance, and sets the last one to null so that a link
        // from an earlier list can't lead the walk further.
        for (size_t k = 0; k < list.size(); ++k) list[k]->nextInRoom = k + 1 < list.size() ? list[k + 1] : nullptr;
    }
    // Collects what InstanceIterator yields, in order. With deact set, the walk also covers
    // deactivated instances. The cap of 100 turns a list that runs in a circle into a failed
    // comparison instead of a test that hangs.
    static std::vector<CInstance*> Walk(int target, CInstance* self, CInstance* other, bool deact) {
        std::vector<CInstance*> out;
        InstanceIterator it;
        it.Init(target, self, other, deact);
        for (CInstance* i = it.Current(); i != nullptr && out.size() < 100; it.Next(), i = it.Current()) out.push_back(i);
        return out;
    }
    std::vector<CInstance*> made;
};

// Checks where the starting values come from: fixed defaults, the constructor's arguments, or the
// object's info. OBJ_BASE has sprite 5, mask 6 and depth 10, and these must arrive in the matching
// fields.
TEST_F(InstanceTest, FreshInstanceTakesDefaultsAndObjectFields) {
    CInstance* a = Make(OBJ_BASE, 12.0f, 34.0f);
    EXPECT_EQ(a->objectKind, OBJECT_KIND_INSTANCE);
    EXPECT_EQ(a->id, 100001);
    EXPECT_EQ(a->object, FakeGet(OBJ_BASE));
    EXPECT_FLOAT_EQ(a->gravity_direction, 270.0f);
    // -1 is an alarm that is not set.
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) EXPECT_EQ(a->alarm[i], -1) << i;
    EXPECT_EQ(a->mask_index, 6);
    EXPECT_EQ(a->sprite_index, 5);
    EXPECT_FLOAT_EQ(a->depth, 10.0f);
    EXPECT_FLOAT_EQ(a->xstart, 12.0f);
    EXPECT_FLOAT_EQ(a->yprevious, 34.0f);
    EXPECT_EQ(a->layer, -1);
    EXPECT_EQ(a->image_blend, 0xFFFFFFu);
    EXPECT_TRUE(a->instanceFlags & INSTANCE_FLAG_CONSTRUCTED);
    EXPECT_TRUE(a->instanceFlags & INSTANCE_FLAG_VISIBLE);
    // One test for two bits: the expression is false just when both are clear.
    EXPECT_FALSE(a->instanceFlags & (INSTANCE_FLAG_SOLID | INSTANCE_FLAG_PERSISTENT));
    EXPECT_FALSE(a->HasPathTimeline());
    // Reading without path state gives default values, here timeline_index -1, and the check that
    // follows confirms that no state was created for it.
    EXPECT_EQ(a->GetPathTimeline().timeline_index, -1);
    EXPECT_FALSE(a->HasPathTimeline()) << "reading must not make the state";

    CInstance* b = Make(OBJ_OTHER);
    EXPECT_EQ(b->id, 100002);
    EXPECT_TRUE(b->instanceFlags & INSTANCE_FLAG_PERSISTENT);
    EXPECT_TRUE(b->instanceFlags & INSTANCE_FLAG_MANAGED);
    EXPECT_FALSE(b->instanceFlags & INSTANCE_FLAG_VISIBLE);
    CInstance* s = Make(OBJ_SOLID);
    EXPECT_TRUE(s->instanceFlags & INSTANCE_FLAG_SOLID);

    // An index of -1 is stored as 0 and names no definition here only if
    // object 0 does not exist; a missing index leaves object null.
    CInstance* none = Make(77);
    EXPECT_EQ(none->object, nullptr);
    // The requested index is kept although no object was found for it, so a null object does not
    // imply a cleared object_index.
    EXPECT_EQ(none->object_index, 77);
}

TEST_F(InstanceTest, EveryInstanceUsesTheSharedInstancePrototype) {
    CInstance a, b;
    ASSERT_NE(a.prototype, nullptr);
    EXPECT_EQ(a.prototype, b.prototype);
    EXPECT_STREQ(a.prototype->className, "[[Instance]]");
    EXPECT_EQ(a.prototype, Instance_GetPrototype());
}

TEST_F(InstanceTest, IdsArePreIncrementedAndNeverReused) {
    // The deleted instance a took 100501, so b gets 100502 and c 100503. An id is not returned to
    // the counter on deletion.
    lastInstanceId = 100500;
    CInstance* a = Make(OBJ_BASE);
    delete a;
    // Drops the pointer to the deleted instance so that TearDown does not delete it a second time.
    made.clear();
    CInstance* b = Make(OBJ_BASE);
    CInstance* c = Make(OBJ_BASE);
    EXPECT_EQ(b->id, 100502);
    EXPECT_EQ(c->id, 100503);
    EXPECT_EQ(lastInstanceId, 100503);
}

struct HVCase {
    float h, v, direction, speed;
};

// Angles run counter-clockwise while y grows downwards, so a vspeed of 3 is direction 270 and -1
// is direction 90. The case 2.99995 shows a speed very near a whole number being rounded to it,
// and no motion at all gives 0 for both results.
TEST_F(InstanceTest, ComponentsGiveDirectionAndSpeed) {
    const HVCase cases[] = {
        {0, 3, 270, 3}, {-2, 0, 180, 2}, {0, -1, 90, 1}, {3, 0, 0, 3},
        {1, -1, 45, std::sqrt(2.0f)}, {2.99995f, 0, 0, 3}, {0, 0, 0, 0},
    };
    for (const HVCase& c : cases) {
        CInstance i;
        i.SetHSpeed(c.h);
        i.SetVSpeed(c.v);
        // Writes the raw components again, so that ComputeDirectionSpeed starts from the exact
        // inputs whatever the setters above left in the fields.
        i.hspeed = c.h;
        i.vspeed = c.v;
        i.ComputeDirectionSpeed();
        EXPECT_FLOAT_EQ(i.direction, c.direction) << c.h << "," << c.v;
        EXPECT_FLOAT_EQ(i.speed, c.speed) << c.h << "," << c.v;
        EXPECT_TRUE(i.instanceFlags & INSTANCE_FLAG_BBOX_DIRTY);
    }
}

TEST_F(InstanceTest, DirectionWrapsAndDrivesComponents) {
    // Whole turns are added or removed until the angle lies in one turn: -450 + 720 = 270, and 370
    // - 360 = 10.
    const float cases[][2] = {{-90, 270}, {720, 0}, {370, 10}, {-450, 270}};
    for (auto& c : cases) {
        CInstance i;
        i.SetDirection(c[0]);
        EXPECT_FLOAT_EQ(i.direction, c[1]) << c[0];
    }
    CInstance i;
    i.SetSpeed(4);
    i.SetDirection(90);
    EXPECT_FLOAT_EQ(i.hspeed, 0.0f);  // snapped from a tiny cosine
    EXPECT_FLOAT_EQ(i.vspeed, -4.0f);
    i.SetDirection(180);
    EXPECT_FLOAT_EQ(i.hspeed, -4.0f);
    EXPECT_FLOAT_EQ(i.vspeed, 0.0f);
    // A component setter feeds back into direction and speed.
    i.SetVSpeed(3);
    // The components are now hspeed -4 and vspeed 3, a 3-4-5 triangle. Left and down is 180
    // degrees plus atan(3/4), about 36.87, so the direction is near 216.87.
    EXPECT_FLOAT_EQ(i.speed, 5.0f);
    EXPECT_NEAR(i.direction, 180.0f + 36.8699f, 1e-3);
}

struct FrictionCase {
    float speed, friction, expected;
};

// Friction moves the speed towards zero and stops there: 0.5 with friction 1 gives 0 and not -0.5,
// and -3 gives -2. A negative friction speeds the instance up, so 2 with -1 becomes 3.
TEST_F(InstanceTest, FrictionNeverReversesAndGravityAccelerates) {
    const FrictionCase cases[] = {{0.5f, 1, 0}, {0, 1, 0}, {3, 1, 2}, {-3, 1, -2}, {-0.5f, 1, 0}, {2, -1, 3}};
    for (const FrictionCase& c : cases) {
        CInstance i;
        // With direction 0 the hspeed equals the signed speed, so one expected value serves both
        // checks. The speed is written directly, and ComputeHVSpeed then brings the components
        // into line with it.
        i.SetDirection(0);
        i.speed = c.speed;
        i.ComputeHVSpeed();
        i.friction = c.friction;
        i.ApplyFrictionGravity();
        EXPECT_FLOAT_EQ(i.speed, c.expected) << c.speed << " f " << c.friction;
        EXPECT_FLOAT_EQ(i.hspeed, c.expected) << c.speed << " f " << c.friction;
    }
    CInstance g;
    // Two steps of 0.5 add up to a vspeed of 1, and direction and speed are recomputed from the
    // components.
    g.gravity = 0.5f;  // direction 270: downwards
    g.ApplyFrictionGravity();
    g.ApplyFrictionGravity();
    EXPECT_FLOAT_EQ(g.vspeed, 1.0f);
    EXPECT_NEAR(g.hspeed, 0.0f, 1e-6);  // the components are not snapped here
    EXPECT_FLOAT_EQ(g.direction, 270.0f);
    EXPECT_FLOAT_EQ(g.speed, 1.0f);

    // Motions add as vectors: 3 to the right and 4 upwards give the components (3, -4), whose
    // length is 5.
    CInstance m;
    m.MotionAdd(0, 3);
    m.MotionAdd(90, 4);
    EXPECT_FLOAT_EQ(m.speed, 5.0f);
    EXPECT_FLOAT_EQ(m.hspeed, 3.0f);
    EXPECT_FLOAT_EQ(m.vspeed, -4.0f);
}

// The valid alarms are 0 to 11. Writing outside that range has no effect, and reading there gives
// -1, the same as an alarm that is not set. The loop at the end checks that no neighbouring alarm
// was hit.
TEST_F(InstanceTest, AlarmsOutsideTheRangeAreIgnored) {
    CInstance i;
    i.SetAlarm(0, 5);
    i.SetAlarm(11, 7);
    i.SetAlarm(12, 9);
    i.SetAlarm(-1, 9);
    EXPECT_EQ(i.GetAlarm(0), 5);
    EXPECT_EQ(i.GetAlarm(11), 7);
    EXPECT_EQ(i.GetAlarm(12), -1);
    EXPECT_EQ(i.GetAlarm(-1), -1);
    for (int k = 1; k < 11; ++k) EXPECT_EQ(i.GetAlarm(k), -1);
}

TEST_F(InstanceTest, SpriteChangeResetsAnOutOfRangeFrame) {
    CInstance i;
    i.SetSprite(5);  // 4 frames
    i.image_index = 3.5f;
    i.lastFrameCount = 4;
    // Frame 3.5 has integer part 3, which a one-frame sprite does not have, so the index returns
    // to 0. The recorded frame count becomes -1, meaning not known.
    i.SetSprite(6);  // 1 frame
    EXPECT_FLOAT_EQ(i.image_index, 0.0f);
    EXPECT_FLOAT_EQ(i.lastFrameCount, -1.0f);
    EXPECT_EQ(i.GetImageNumber(), 1);
    i.image_index = 0.5f;
    // Frame 0 exists in both sprites, so the fraction 0.5 survives the change.
    i.SetSprite(5);
    EXPECT_FLOAT_EQ(i.image_index, 0.5f);
    i.SetSprite(99);  // no sprite: zero frames
    EXPECT_FLOAT_EQ(i.image_index, 0.0f);
    EXPECT_EQ(i.GetImageNumber(), 0);
}

TEST_F(InstanceTest, SpriteChangeTestsTheTruncatedFrame) {
    // Frames in (-1, 0) have integer part 0, which is out of range for a
    // sprite without frames.
    CInstance i;
    // -0.5 truncates to 0. Sprite 99 has no frame 0, so the index is reset, while sprite 5 has one
    // and the negative value stays.
    i.SetSprite(6);
    i.image_index = -0.5f;
    i.SetSprite(99);
    EXPECT_FLOAT_EQ(i.image_index, 0.0f);
    i.image_index = -0.5f;
    i.SetSprite(5);
    EXPECT_FLOAT_EQ(i.image_index, -0.5f) << "frame 0 exists in a 4-frame sprite";
}

// GetImageIndex compares the sprite's frame count with the one it recorded last and rescales the
// index when they differ. It is a read that can write to the instance.
TEST_F(InstanceTest, ImageIndexFollowsAChangedFrameCount) {
    CInstance i;
    i.SetSprite(7);  // 8 frames
    i.image_index = 6.0f;
    EXPECT_FLOAT_EQ(i.GetImageIndex(), 6.0f) << "first read only records the count";
    EXPECT_FLOAT_EQ(i.lastFrameCount, 8.0f);
    g_sprite7Frames = 4;  // the sprite's frames were replaced
    // The index keeps its relative place in the animation: 6 * 4 / 8 = 3. The new count is
    // recorded as well, or the next read would scale again and give 1.5.
    EXPECT_FLOAT_EQ(i.GetImageIndex(), 3.0f);
    EXPECT_FLOAT_EQ(i.image_index, 3.0f);
    EXPECT_FLOAT_EQ(i.GetImageIndex(), 3.0f) << "same count: unchanged";
    // A sprite change forgets the count: no rescale across sprites.
    i.SetSprite(5);
    i.image_index = 2.0f;
    EXPECT_FLOAT_EQ(i.GetImageIndex(), 2.0f);
    // A sprite without frames leaves the index and records no count.
    i.SetSprite(99);
    i.image_index = 0.25f;
    EXPECT_FLOAT_EQ(i.GetImageIndex(), 0.25f);
    EXPECT_FLOAT_EQ(i.lastFrameCount, 0.0f);
    // Not an instance: 0.
    CInstance n;
    n.objectKind = OBJECT_KIND_STRUCT;
    n.image_index = 5.0f;
    EXPECT_FLOAT_EQ(n.GetImageIndex(), 0.0f);
    // Restores the kind before n goes out of scope, so the destructor sees the kind the instance
    // was built with.
    n.objectKind = OBJECT_KIND_INSTANCE;
}

// The flag holds while scale, angle, alpha and blend have their defaults. The scale and angle
// setters keep it up to date, whereas a direct write to image_alpha needs UpdateSimpleDrawFlag
// afterwards.
TEST_F(InstanceTest, SimpleDrawFlagFollowsScaleAngleAlphaBlend) {
    CInstance i;
    i.UpdateSimpleDrawFlag();
    EXPECT_TRUE(i.instanceFlags & INSTANCE_FLAG_SIMPLE_DRAW);
    i.SetImageXScale(2);
    EXPECT_FALSE(i.instanceFlags & INSTANCE_FLAG_SIMPLE_DRAW);
    i.SetImageXScale(1);
    EXPECT_TRUE(i.instanceFlags & INSTANCE_FLAG_SIMPLE_DRAW);
    i.SetImageAngle(10);
    EXPECT_FALSE(i.instanceFlags & INSTANCE_FLAG_SIMPLE_DRAW);
    EXPECT_TRUE(i.instanceFlags & INSTANCE_FLAG_BBOX_DIRTY);
    i.SetImageAngle(0);
    i.image_alpha = 0.5f;
    i.UpdateSimpleDrawFlag();
    EXPECT_FALSE(i.instanceFlags & INSTANCE_FLAG_SIMPLE_DRAW);
}

// The path is 100 long, so a speed of 4 moves the position by 0.04 per step. From 0.98 that would
// be 1.02, so it is held at 1, the path speed turns to -4 and the step reports the end. The next
// step goes back to 0.96.
TEST_F(InstanceTest, PathReverseTurnsAtTheEndAndComesBack) {
    CInstance i;
    i.StartPath(0, 4, 1, 0, false, 3);
    EXPECT_EQ(i.GetPathTimeline().path_index, 0);
    i.SetPathPosition(0.98f);
    EXPECT_TRUE(i.AdvancePath());
    EXPECT_FLOAT_EQ(i.GetPathTimeline().path_position, 1.0f);
    EXPECT_FLOAT_EQ(i.GetPathTimeline().path_speed, -4.0f);
    EXPECT_FLOAT_EQ(i.x, 100.0f);
    EXPECT_FALSE(i.AdvancePath());
    EXPECT_NEAR(i.GetPathTimeline().path_position, 0.96f, 1e-5);
    EXPECT_NEAR(i.x, 96.0f, 1e-3);
    // Moving along a path sets x and y and leaves the instance's own speed alone.
    EXPECT_FLOAT_EQ(i.speed, 0.0f);

    // Stop at the end clears the path; a missing path stops at once.
    CInstance s;
    s.StartPath(0, 50, 1, 0, true, 0);
    // Half the path per step: the first call reaches 0.5 and the second lands exactly on 1, which
    // counts as reaching the end.
    EXPECT_FALSE(s.AdvancePath());
    EXPECT_TRUE(s.AdvancePath());
    EXPECT_EQ(s.GetPathTimeline().path_index, -1);
    EXPECT_FLOAT_EQ(s.x, 100.0f);
    CInstance m;
    m.StartPath(9, 4, 1, 0, false, 0);
    EXPECT_EQ(m.GetPathTimeline().path_index, -1);
    EXPECT_FALSE(m.AdvancePath());
    // Setters clamp positions and make the state.
    CInstance c;
    // On an instance that had no path state, the setters create it with its defaults, among them a
    // timeline_speed of 1. Positions are held within 0 to 1.
    c.SetPathPosition(3);
    c.SetPathPositionPrevious(-1);
    EXPECT_FLOAT_EQ(c.GetPathTimeline().path_position, 1.0f);
    EXPECT_FLOAT_EQ(c.GetPathTimeline().path_positionprevious, 0.0f);
    EXPECT_FLOAT_EQ(c.GetPathTimeline().timeline_speed, 1.0f);
}

// One step of path 0 (0,0)-(100,0), length 100, from a relative start at
// (0,0): step in pixels = speed / scale.
struct PathEndCase {
    // Added to the failure messages, since the cases share one loop.
    const char* name;
    float speed, scale, orientation;
    int endAction;
    float startPosition;
    // The value AdvancePath returns, followed by the state expected after that one step. A
    // pathIndex of -1 means the path was ended, and the origin is the point from which path
    // positions are measured.
    bool reached;
    float position;
    int pathIndex;
    float pathSpeed;
    float x, y, originX, originY;
};

// End actions: 0 stops, 1 jumps to the other end, 2 carries on from where the path ended by moving
// the origin, and 3 turns round. In the rotated case, 100 / 2 = 50 pixels is 0.5 of the path, so
// 0.6 passes the end. The scaled path reaches 200 upwards, which puts both instance and origin at
// (0, -200). An unknown action stops at position 1, even when the start was reached.
TEST_F(InstanceTest, PathEndActionsAtBothEnds) {
    const PathEndCase cases[] = {
        {"stop at end", 50, 1, 0, 0, 0.98f, true, 1, -1, 50, 100, 0, 0, 0},
        {"stop at start", -50, 1, 0, 0, 0.02f, true, 0, -1, -50, 0, 0, 0, 0},
        {"restart at end", 50, 1, 0, 1, 0.98f, true, 0, 0, 50, 0, 0, 0, 0},
        {"restart at start", -50, 1, 0, 1, 0.02f, true, 1, 0, -50, 100, 0, 0, 0},
        {"continue at end", 50, 1, 0, 2, 0.98f, true, 0, 0, 50, 100, 0, 100, 0},
        {"continue at start", -50, 1, 0, 2, 0.02f, true, 1, 0, -50, 0, 0, -100, 0},
        {"continue rotated and scaled", 100, 2, 90, 2, 0.6f, true, 0, 0, 100, 0, -200, 0, -200},
        {"reverse at start", -4, 1, 0, 3, 0.02f, true, 0, 0, 4, 0, 0, 0, 0},
        {"unknown action at end", 50, 1, 0, 7, 0.98f, true, 1, -1, 50, 100, 0, 0, 0},
        {"unknown action at start", -50, 1, 0, 7, 0.02f, true, 1, -1, -50, 100, 0, 0, 0},
        {"mid-path", 10, 1, 0, 0, 0.5f, false, 0.6f, 0, 10, 60, 0, 0, 0},
        {"zero speed at the end", 0, 1, 0, 0, 1.0f, false, 1, 0, 0, 100, 0, 0, 0},
        {"zero scale jumps to the end", 4, 0, 0, 0, 0.0f, true, 1, -1, 4, 0, 0, 0, 0},
        {"zero scale and speed stays", 0, 0, 0, 0, 0.5f, false, 0.5f, 0, 0, 0, 0, 0, 0},
    };
    for (const PathEndCase& c : cases) {
        CInstance i;
        i.StartPath(0, c.speed, c.scale, c.orientation, true, c.endAction);
        ASSERT_EQ(i.GetPathTimeline().path_index, 0) << c.name;
        // Comes after StartPath, because starting a path sets the position itself.
        i.SetPathPosition(c.startPosition);
        EXPECT_EQ(i.AdvancePath(), c.reached) << c.name;
        const PathTimelineState& p = i.GetPathTimeline();
        EXPECT_NEAR(p.path_position, c.position, 1e-5) << c.name;
        EXPECT_EQ(p.path_index, c.pathIndex) << c.name;
        EXPECT_FLOAT_EQ(p.path_speed, c.pathSpeed) << c.name;
        EXPECT_NEAR(i.x, c.x, 1e-3) << c.name;
        EXPECT_NEAR(i.y, c.y, 1e-3) << c.name;
        EXPECT_NEAR(p.pathXStart, c.originX, 1e-3) << c.name;
        EXPECT_NEAR(p.pathYStart, c.originY, 1e-3) << c.name;
    }
}

TEST_F(InstanceTest, StartPathPlacesTheInstanceOrRefuses) {
    // Absolute, backwards: starts at the end, the origin is the first point.
    CInstance a;
    a.SetPosition(30, 40);
    // A negative speed begins at position 1, so the instance is placed at (100, 0) and loses its
    // old place at (30, 40). The origin is still the path's first point.
    a.StartPath(0, -4, 1, 0, false, 0);
    EXPECT_FLOAT_EQ(a.GetPathTimeline().path_position, 1.0f);
    EXPECT_FLOAT_EQ(a.GetPathTimeline().path_positionprevious, 1.0f);
    EXPECT_FLOAT_EQ(a.x, 100.0f);
    EXPECT_FLOAT_EQ(a.y, 0.0f);
    EXPECT_FLOAT_EQ(a.GetPathTimeline().pathXStart, 0.0f);
    // Relative: the origin is where the instance stands, which stays.
    CInstance r;
    r.SetPosition(30, 40);
    r.StartPath(0, 4, 1, 0, true, 0);
    EXPECT_FLOAT_EQ(r.GetPathTimeline().pathXStart, 30.0f);
    EXPECT_FLOAT_EQ(r.GetPathTimeline().pathYStart, 40.0f);
    EXPECT_FLOAT_EQ(r.x, 30.0f);
    // A negative scale or path ends the path; so does -1 on a running one.
    CInstance n;
    n.StartPath(0, 4, -1, 0, true, 0);
    EXPECT_EQ(n.GetPathTimeline().path_index, -1);
    EXPECT_FALSE(n.AdvancePath());
    r.StartPath(-1, 0, 1, 0, false, 0);
    EXPECT_EQ(r.GetPathTimeline().path_index, -1);
    EXPECT_FALSE(r.AdvancePath());
}

// After an object change, an instance stays on CollisionEventList if its new object has collision
// events, is queried or is solid, or if the world says all instances are in the tree. Otherwise it
// leaves the list.
TEST_F(InstanceTest, ObjectChangeLeavesCollisionLikeSetObject) {
    constexpr int OBJ_COLLIDES = 10, OBJ_QUERIED = 11;
    AddObject(OBJ_COLLIDES, -1, {-1, -1, 0.0f, OBJECTDEF_FLAG_COLLISION_EVENT, false});
    AddObject(OBJ_QUERIED, -1, {-1, -1, 0.0f, OBJECTDEF_FLAG_QUERIED, false});
    // A local copy with one extra hook. The installed pointer refers to this variable, so kAccess
    // has to be installed again before the test returns and TearDown runs.
    InstanceWorldAccess access = kAccess;
    access.allInstancesInTree = FakeAllInTree;
    Instance_SetWorldAccess(&access);
    struct Case {
        int to;
        bool allInTree;
        bool leaves;
        bool solid;
    };
    const Case cases[] = {
        {OBJ_BASE, false, true, false},    {OBJ_BASE, true, false, false},  {OBJ_COLLIDES, false, false, false},
        {OBJ_QUERIED, false, false, false}, {OBJ_SOLID, false, false, true},
    };
    for (const Case& c : cases) {
        CInstance* i = Make(OBJ_OTHER);
        // Linked by hand, since OBJ_OTHER has none of the collision flags. The change then starts
        // from an instance that is on the list.
        InstanceLinkList_Append(&CollisionEventList, &i->collisionEventLink);
        g_allInTree = c.allInTree;
        i->ChangeObject(c.to);
        EXPECT_EQ(i->collisionEventLink.list == nullptr, c.leaves) << c.to << " all " << c.allInTree;
        EXPECT_EQ((i->instanceFlags & INSTANCE_FLAG_SOLID) != 0, c.solid) << c.to;
        // Only an instance that can collide (its object collides or is
        // queried, or it is solid) ends collision-dirty.
        EXPECT_EQ(i->collisionDirtyLink.list == &CollisionDirtyList, c.to != OBJ_BASE) << c.to;
        // Some cases leave the instance linked. For one that has already left, unlinking is
        // harmless.
        InstanceLink_Unlink(&i->collisionEventLink);
    }
    for (CInstance* i : made) delete i;
    made.clear();
    Instance_SetWorldAccess(&kAccess);
}

TEST_F(InstanceTest, IdMapFindsFirstMatchAndForgetsDeletedInstances) {
    CInstance* a = Make(OBJ_BASE);
    CInstance* b = Make(OBJ_BASE);
    Instance_AddToIdTable(a);
    Instance_AddToIdTable(b);
    EXPECT_EQ(Instance_FindById(a->id), a);
    EXPECT_EQ(Instance_FindById(b->id), b);
    EXPECT_EQ(Instance_FindById(-4), nullptr);
    EXPECT_EQ(Instance_FindById(-1), nullptr);
    EXPECT_EQ(Instance_FindById(999999), nullptr);
    // The map does not filter on this flag, so a caller that must skip removed instances has to
    // check it. The script hooks do so, as the last test shows.
    a->instanceFlags |= INSTANCE_FLAG_REMOVED;
    EXPECT_EQ(Instance_FindById(a->id), a) << "removed but not yet deleted";

    // Ids sharing a bucket (id and id + 512) both stay reachable.
    auto* c = new CInstance(0, 0, a->id + INSTANCE_ID_MAP_BUCKETS, OBJ_BASE, false);
    Instance_AddToIdTable(c);
    EXPECT_EQ(Instance_FindById(c->id), c);
    // The instances a, b and c, of which a and c share a bucket.
    EXPECT_EQ(InstanceIdMap_Count(), 3);
    delete c;
    EXPECT_EQ(Instance_FindById(a->id + INSTANCE_ID_MAP_BUCKETS), nullptr);
    EXPECT_EQ(Instance_FindById(a->id), a);

    // Two records with one id: deleting the later one keeps the first.
    auto* twin = new CInstance(0, 0, a->id, OBJ_BASE, false);
    Instance_AddToIdTable(twin);
    // With two records under one id, the one added first is found. Once a is deleted, the same id
    // leads to twin.
    EXPECT_EQ(Instance_FindById(a->id), a);
    delete a;
    made.erase(made.begin());
    EXPECT_EQ(Instance_FindById(twin->id), twin);
    EXPECT_EQ(InstanceIdMap_Count(), 2);

    // Clearing deletes the instances still in the map.
    made.clear();  // b and twin are owned by the map now
    // Read beforehand, because clearing the map deletes b.
    const int bId = b->id;
    InstanceIdMap_Clear();
    EXPECT_EQ(InstanceIdMap_Count(), 0);
    EXPECT_EQ(Instance_FindById(bId), nullptr);
}

// TARGET_SELF and TARGET_OTHER use the pointers passed in, so a is found although it is not in the
// id table. An instance id does need the table, which is why b is added to it.
TEST_F(InstanceTest, IteratorSingleTargets) {
    CInstance* a = Make(OBJ_BASE);
    CInstance* b = Make(OBJ_OTHER);
    Instance_AddToIdTable(b);
    EXPECT_EQ(Walk(TARGET_SELF, a, b, false), std::vector<CInstance*>{a});
    EXPECT_EQ(Walk(TARGET_OTHER, a, b, false), std::vector<CInstance*>{b});
    EXPECT_EQ(Walk(b->id, a, nullptr, false), std::vector<CInstance*>{b});
    EXPECT_TRUE(Walk(b->id + 1, a, nullptr, false).empty());
    EXPECT_TRUE(Walk(TARGET_NOONE, a, b, false).empty());
    EXPECT_TRUE(Walk(55, a, b, false).empty()) << "an object that does not exist";
    EXPECT_EQ(With_GetFirstInstance(a, b, TARGET_OTHER), b);
    EXPECT_EQ(With_GetFirstInstance(a, b, OBJ_OTHER), b);
    // OBJ_SOLID exists but has no instances, and this gives null just like a missing object.
    EXPECT_EQ(With_GetFirstInstance(a, b, OBJ_SOLID), nullptr);
}

TEST_F(InstanceTest, IteratorAllWalksTheRoomInOrder) {
    CInstance* a = Make(OBJ_BASE);
    CInstance* b = Make(OBJ_OTHER);
    CInstance* c = Make(OBJ_CHILD);
    // The room order differs on purpose from the order of creation, so the check tells the two
    // apart.
    SetRoomList(&g_roomActive, {b, c, a});
    EXPECT_EQ(Walk(TARGET_ALL, nullptr, nullptr, false), (std::vector<CInstance*>{b, c, a}));
    // The active list is still set, yet without a room the walk yields nothing.
    g_haveRoom = false;
    EXPECT_TRUE(Walk(TARGET_ALL, nullptr, nullptr, false).empty());
}

// Follows the stages of an object walk: the object's own list, then instances changed into it this
// frame, then those activated this frame, and last the deactivated ones if asked for.
TEST_F(InstanceTest, IteratorOverAnObjectCoversDescendantsChangesAndDeactivated) {
    CInstance* base = Make(OBJ_BASE);
    CInstance* child = Make(OBJ_CHILD);
    CInstance* other = Make(OBJ_OTHER);
    EXPECT_EQ(Walk(OBJ_BASE, nullptr, nullptr, false), (std::vector<CInstance*>{base, child}));
    EXPECT_EQ(Walk(OBJ_CHILD, nullptr, nullptr, false), (std::vector<CInstance*>{child}));

    // An instance changed into the object this frame is still yielded, and
    // only once the lists are updated does it stand on the new lists.
    other->ChangeObject(OBJ_CHILD);
    EXPECT_TRUE(other->instanceFlags & INSTANCE_FLAG_OBJECT_CHANGED);
    EXPECT_EQ(PendingChangeList.count, 1);
    EXPECT_EQ(Walk(OBJ_CHILD, nullptr, nullptr, false), (std::vector<CInstance*>{child, other}));
    EXPECT_EQ(Walk(OBJ_OTHER, nullptr, nullptr, false), (std::vector<CInstance*>{other}))
        << "still on its old object's list";
    // The depth comes from the new object at once, and the instance is queued for a depth change.
    // The move between object lists waits for InstanceLists_ApplyObjectChanges.
    EXPECT_FLOAT_EQ(other->depth, 20.0f);
    EXPECT_EQ(DepthChangeList.count, 1);
    EXPECT_TRUE(other->instanceFlags & INSTANCE_FLAG_MANAGED) << "object change keeps the managed flag";
    InstanceLists_ApplyObjectChanges();
    EXPECT_EQ(PendingChangeList.count, 0);
    EXPECT_FALSE(other->instanceFlags & INSTANCE_FLAG_OBJECT_CHANGED);
    EXPECT_EQ(other->previousObject, nullptr);
    EXPECT_EQ(Walk(OBJ_CHILD, nullptr, nullptr, false), (std::vector<CInstance*>{child, other}));
    EXPECT_TRUE(Walk(OBJ_OTHER, nullptr, nullptr, false).empty());
    EXPECT_EQ(Walk(OBJ_BASE, nullptr, nullptr, false), (std::vector<CInstance*>{base, child, other}));

    // Deactivated instances (off the object lists, on the room's
    // deactivated list) come last, and only when asked for.
    CInstance* sleeper = new CInstance(0, 0, Instance_NextId(), OBJ_CHILD, false);
    made.push_back(sleeper);
    // Sets by hand the state of an instance deactivated in an earlier frame. It was built with
    // false as its last argument and so stands on no object list.
    sleeper->instanceFlags |= INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_ON_DEACTIVATED_LIST;
    CInstance* stranger = new CInstance(0, 0, Instance_NextId(), OBJ_SOLID, false);
    made.push_back(stranger);
    // The unrelated instance comes first, so the walk has to step over a mismatch rather than stop
    // at it.
    SetRoomList(&g_roomDeactivated, {stranger, sleeper});
    EXPECT_EQ(Walk(OBJ_BASE, nullptr, nullptr, false), (std::vector<CInstance*>{base, child, other}));
    EXPECT_EQ(Walk(OBJ_BASE, nullptr, nullptr, true), (std::vector<CInstance*>{base, child, other, sleeper}));

    // Activated this frame: still on the deactivated list, yielded from the
    // activation-change list.
    sleeper->Activate();
    EXPECT_EQ(ActivationChangeList.count, 1);
    // The sleeper is yielded even though deactivated instances were not asked for, because its
    // activation is already queued.
    EXPECT_EQ(Walk(OBJ_CHILD, nullptr, nullptr, false), (std::vector<CInstance*>{child, other, sleeper}));
}

TEST_F(InstanceTest, ChangeListsKeepOneEntryPerInstanceAndGrow) {
    std::vector<CInstance*> many;
    for (int k = 0; k < 20; ++k) many.push_back(Make(OBJ_BASE));
    // The returned index equals k just because the list starts empty, which InstanceLists_Reset in
    // the previous TearDown provides.
    for (int k = 0; k < 20; ++k) EXPECT_EQ(CInstanceList_AddUnique(&DepthChangeList, many[size_t(k)]), k);
    EXPECT_EQ(CInstanceList_AddUnique(&DepthChangeList, many[7]), 7) << "present: its index, no new entry";
    EXPECT_EQ(DepthChangeList.count, 20);
    EXPECT_GE(DepthChangeList.capacity, 20);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(DepthChangeList.items[k], many[size_t(k)]) << k;
    EXPECT_TRUE(CInstanceList_Remove(&DepthChangeList, many[0]));
    EXPECT_FALSE(CInstanceList_Remove(&DepthChangeList, many[0]));
    // Removal closes the gap and keeps the order, so the later entries move down by one.
    EXPECT_EQ(DepthChangeList.items[0], many[1]);
    EXPECT_EQ(DepthChangeList.count, 19);
}

TEST_F(InstanceTest, InstanceDeactivatedThisFrameIsYieldedOnlyFromItsObjectList) {
    // Deactivated this frame: still on the object's list, and on the
    // activation-change list without standing on the deactivated list, so
    // the activation stage must not yield it a second time.
    CInstance* a = Make(OBJ_CHILD);
    CInstance* b = Make(OBJ_OTHER);
    a->Deactivate();
    b->Deactivate();
    EXPECT_EQ(ActivationChangeList.count, 2);
    EXPECT_EQ(Walk(OBJ_BASE, nullptr, nullptr, true), std::vector<CInstance*>{a});
    // Standing on the deactivated list (activated this frame) with an object
    // that does not match: skipped.
    b->instanceFlags |= INSTANCE_FLAG_ON_DEACTIVATED_LIST;
    // With b off its object's list, the walk over OBJ_OTHER can find it through the
    // activation-change list alone. The walk over OBJ_BASE must reject it there by its object.
    FakeRemove(b->object, b);
    EXPECT_EQ(Walk(OBJ_BASE, nullptr, nullptr, false), std::vector<CInstance*>{a});
    EXPECT_EQ(Walk(OBJ_OTHER, nullptr, nullptr, false), std::vector<CInstance*>{b});
}

TEST_F(InstanceTest, ActivationQueuesOnceAndRaisesListSwitches) {
    // Solid, so that it can collide and re-activation marks it collision-dirty.
    CInstance* a = Make(OBJ_SOLID);
    // Cleared first, so that the checks below see what Deactivate raises and not what making the
    // instance may have left.
    ActiveListDirty = DeactivatedListDirty = false;
    a->Deactivate();
    a->Deactivate();
    EXPECT_EQ(ActivationChangeList.count, 1);
    EXPECT_TRUE(a->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_TRUE(ActiveListDirty && DeactivatedListDirty);

    ActiveListDirty = DeactivatedListDirty = false;
    a->SetDeactivated(true);  // no change
    EXPECT_FALSE(ActiveListDirty || DeactivatedListDirty);
    // Taken off the list beforehand, so that finding it there afterwards proves the re-activation
    // put it there.
    InstanceLink_Unlink(&a->collisionDirtyLink);
    a->SetDeactivated(false);
    EXPECT_TRUE(ActiveListDirty && DeactivatedListDirty);
    EXPECT_EQ(a->collisionDirtyLink.list, &CollisionDirtyList) << "re-activation marks collision-dirty";
    EXPECT_EQ(ActivationChangeList.count, 1) << "SetDeactivated leaves the change list alone";

    // Deleting an instance takes it off every change list.
    a->ChangeObject(OBJ_OTHER);
    EXPECT_EQ(PendingChangeList.count, 1);
    delete a;
    made.erase(made.begin());
    EXPECT_EQ(PendingChangeList.count, 0);
    EXPECT_EQ(ActivationChangeList.count, 0);
    EXPECT_EQ(DepthChangeList.count, 0);
}

TEST_F(InstanceTest, ChangeObjectToNothingChangesNothingAndGameSpeedKeepsDepth) {
    CInstance* a = Make(OBJ_BASE);
    // The missing object is reported (suppressed here: only counted).
    const int raised = Error_RaisedCount();
    Error_SetSuppressed(true);
    a->ChangeObject(42);
    Error_SetSuppressed(false);
    // Clears the global error mark so that the deliberate error does not affect what runs later.
    Error_SetHappened(false);
    EXPECT_EQ(Error_RaisedCount(), raised + 1);
    EXPECT_STREQ(Error_LastRaised(), "Asking to change into non-existing object: 42");
    EXPECT_EQ(a->object, FakeGet(OBJ_BASE));
    EXPECT_EQ(a->object_index, OBJ_BASE);
    EXPECT_EQ(PendingChangeList.count, 0);
    g_gameSpeed = true;
    a->ChangeObject(OBJ_OTHER);
    // With game speed on, the depth stays at 10 instead of taking OBJ_OTHER's -7, and no depth
    // change is queued. The sprite still follows the new object.
    EXPECT_FLOAT_EQ(a->depth, 10.0f);
    EXPECT_EQ(DepthChangeList.count, 0);
    EXPECT_EQ(a->object_index, OBJ_OTHER);
    EXPECT_EQ(a->sprite_index, 6);
    // A second change in the same frame keeps the first previous object.
    a->ChangeObject(OBJ_CHILD);
    // The instance still stands on the lists of OBJ_BASE, so that is the object it must be removed
    // from when the changes are applied. It was not put on the lists of OBJ_OTHER in between.
    EXPECT_EQ(a->previousObject, FakeGet(OBJ_BASE));
    InstanceLists_ApplyObjectChanges();
    EXPECT_EQ(Walk(OBJ_BASE, nullptr, nullptr, false), (std::vector<CInstance*>{a}));
    EXPECT_TRUE(Walk(OBJ_OTHER, nullptr, nullptr, false).empty());
}

// RelinkToWithList returns true if the instance was already on the list, and moves it to the tail
// in either case. Linking a, b and a again leaves b, a with a count of 2.
TEST_F(InstanceTest, WithListMovesToTailAndReportsDuplicates) {
    CInstance* a = Make(OBJ_BASE);
    CInstance* b = Make(OBJ_BASE);
    EXPECT_FALSE(a->RelinkToWithList());
    EXPECT_FALSE(b->RelinkToWithList());
    EXPECT_TRUE(a->RelinkToWithList());
    EXPECT_EQ(WithList.count, 2);
    EXPECT_EQ(InstanceLinkList_First(&WithList), b);
    // The list is a ring through its head, so head.prev is the last entry.
    EXPECT_EQ(WithList.head.prev->owner, a);
    delete b;
    made.erase(made.begin() + 1);
    EXPECT_EQ(WithList.count, 1);
    EXPECT_EQ(InstanceLinkList_First(&WithList), a);
    InstanceLink_Unlink(&a->withLink);
    EXPECT_EQ(InstanceLinkList_First(&WithList), nullptr);
    // A link that is on no list points to itself.
    EXPECT_EQ(a->withLink.next, &a->withLink);
}

TEST_F(InstanceTest, RemoveFromListsLeavesEveryListButFreesNothing) {
    CInstance* a = Make(OBJ_CHILD);
    a->ChangeObject(OBJ_OTHER);
    a->MarkCollisionDirty();
    // Works without the deferred stage: the instance leaves its object's lists and its ancestors'
    // at once, along with the pending changes. Its memory and id remain, and TearDown still
    // deletes it.
    a->RemoveFromLists();
    EXPECT_EQ(a->object, nullptr);
    EXPECT_EQ(PendingChangeList.count, 0);
    EXPECT_EQ(a->collisionDirtyLink.list, nullptr);
    EXPECT_TRUE(Walk(OBJ_BASE, nullptr, nullptr, false).empty());
    EXPECT_TRUE(Walk(OBJ_CHILD, nullptr, nullptr, false).empty());
    EXPECT_EQ(a->id, 100001);
}

TEST_F(InstanceTest, InstalledScriptHooksResolveTargets) {
    Instance_InstallScriptHooks();
    CInstance* a = Make(OBJ_CHILD);
    CInstance* b = Make(OBJ_OTHER);
    CInstance* gone = Make(OBJ_CHILD);
    // Stays on its object's list, in the id table and on the room list, so the runs below show
    // that the hooks skip removed instances on all three routes.
    gone->instanceFlags |= INSTANCE_FLAG_REMOVED;
    Instance_AddToIdTable(a);
    Instance_AddToIdTable(gone);
    SetRoomList(&g_roomActive, {a, b, gone});
    // An instance on its object's list and (after a change back) on the
    // pending-change list is visited once.
    b->ChangeObject(OBJ_CHILD);
    b->ChangeObject(OBJ_OTHER);
    a->ChangeObject(OBJ_CHILD);

    // Runs the loop a script's with would. Begin sets self to the first instance, so the body
    // comes before Next. End is called even when nothing matched.
    auto run = [](double target) {
        std::vector<CInstance*> seen;
        CInstance* self = nullptr;
        CInstance* other = nullptr;
        WithIterator it{};
        const RValue t(target);
        if (WithIterator_Begin(&it, &self, &other, &t) > 0) {
            do seen.push_back(self);
            while (WithIterator_Next(&it, &self));
        }
        WithIterator_End(&it, &self, &other);
        return seen;
    };
    // Just a is visited, through its object's list and not again through its pending change. The
    // removed instance is skipped, and b is an OBJ_OTHER again.
    std::vector<CInstance*> viaObject = run(OBJ_BASE);
    EXPECT_EQ(viaObject.size(), 1u);
    EXPECT_EQ(std::count(viaObject.begin(), viaObject.end(), a), 1);
    EXPECT_EQ(run(OBJ_OTHER), std::vector<CInstance*>{b});
    EXPECT_EQ(run(a->id), std::vector<CInstance*>{a});
    EXPECT_TRUE(run(gone->id).empty());
    EXPECT_EQ(run(TARGET_ALL).size(), 2u);
    EXPECT_EQ(WithList.count, 0) << "with leaves the with-list empty";
    // The hooks are global and TearDown does not remove them, so the test does it here.
    WithIterator_SetWorld(nullptr);
    Variable_SetInstanceLookup(nullptr);
}

}  // namespace

}  // namespace Instance_test
