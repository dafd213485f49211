// Object definitions: loading the object chunk, parents and inherited events,
// collision events spread to descendants, refused parent cycles, the instance
// lists and the per-event object lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "datawriter/DataWriter.h"
#include "shell/GameData.h"
#include "shell/GameOptions.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object_Class.h"
#include "world/Object_Lists.h"
#include "world/Object_Main.h"

namespace Object_test {

namespace {

using twdata::Object;
using twdata::ObjectEvent;

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameData_ClearLoadError();
        Object_Init();
    }
    void TearDown() override {
        Object_FreeEventLists();
        Object_FreeAll();
        GameData_ClearLoadError();
        g_GameDataFile.version = 0;
        g_GameDataFile.functionUsage = ~0ull;
    }

    // Builds a data file with the objects and loads its object chunk.
    bool Load(const std::vector<Object>& objects, uint8_t version = 14) {
        twdata::Writer w;
        twdata::General g;
        g.version = version;
        w.SetGeneral(g);
        twdata::AddObjects(w, objects);
        std::string error;
        if (!w.Build(&image, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        chunkOffset = w.ChunkOffset("OBJT");
        chunkLength = w.ChunkLength("OBJT");
        g_GameDataFile.version = version;
        return Object_Load(image.data(), image.size(), chunkOffset, chunkLength);
    }

    static Object Obj(const char* name, int parent = -1, std::vector<ObjectEvent> events = {}) {
        Object o;
        o.name = name;
        o.parent = parent;
        o.events = std::move(events);
        return o;
    }

    std::vector<uint8_t> image;
    size_t chunkOffset = 0;
    size_t chunkLength = 0;
};

TEST_F(ObjectTest, LoadsRecordsCountsEmptySlotsAndAddsTheInternalObject) {
    Object a = Obj("o_a");
    a.sprite = static_cast<int32_t>(0x80000005u);  // marker bit on sprite 5
    a.visible = false;
    a.solid = true;
    a.persistent = true;
    a.depth = -20;
    a.mask = 7;
    Object empty;
    empty.empty = true;
    Object b = Obj("o_b");
    b.managed = true;
    b.sprite = -1;
    ASSERT_TRUE(Load({a, empty, b}));

    EXPECT_EQ(Object_GetCount(), 4);
    EXPECT_EQ(Object_GetInternalIndex(), 3);
    EXPECT_STREQ(Object_GetName(3), "__ZVInternalObject__3");
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
    EXPECT_EQ(Object_FindByName("o_b"), 2);
    EXPECT_EQ(Object_FindByName("O_B"), -1);

    const CObjectDef* da = Object_Get(0);
    ASSERT_NE(da, nullptr);
    EXPECT_EQ(da->sprite, 5);
    EXPECT_EQ(Object_GetSpriteMarker(), 0x80000000u);
    EXPECT_EQ(da->flags, (0x10u | OBJECT_FLAG_SOLID | OBJECT_FLAG_PERSISTENT | OBJECT_FLAG_COLLISION_BUILT));
    EXPECT_EQ(da->depth, -20);
    EXPECT_EQ(da->mask, 7);
    const CObjectDef* db = Object_Get(2);
    EXPECT_EQ(db->sprite, -1);
    EXPECT_NE(db->flags & OBJECT_FLAG_MANAGED, 0u);
    EXPECT_TRUE(Object_AnyManaged());

    EXPECT_EQ(Object_Add(), 4);
    EXPECT_STREQ(Object_GetName(4), "__ZVInternalObject__4");
    EXPECT_EQ(Object_GetCount(), 5);
    EXPECT_TRUE(Object_Delete(4));
    EXPECT_FALSE(Object_Exists(4));
}

TEST_F(ObjectTest, PhysicsFieldsFollowTheFormatVersion) {
    struct Case {
        uint8_t version;
        float friction;
        bool awake, kinematic;
        bool physicsRead;
    };
    const Case cases[] = {
        {14, 0.7f, false, true, true},
        {9, 0.7f, false, true, true},
        {8, 0.2f, true, false, true},  // friction, awake, kinematic not stored
        {5, 0.2f, true, false, false},  // no physics block at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Object_Init();
        Object o = Obj("o_phys", -1, {{3, 0, -1}});
        o.usesPhysics = true;
        o.shape = 2;
        o.density = 1.5f;
        o.group = -3;
        o.friction = 0.7f;
        o.awake = false;
        o.kinematic = true;
        o.points = {{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}};
        ASSERT_TRUE(Load({o}, c.version));
        const CObjectDef* d = Object_Get(0);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->HasEvent(3, 0)) << "event table found after the points";
        EXPECT_EQ(d->usesPhysics, c.physicsRead);
        if (!c.physicsRead) continue;
        EXPECT_EQ(d->physicsShape, 2);
        EXPECT_FLOAT_EQ(d->physicsDensity, 1.5f);
        EXPECT_EQ(d->physicsGroup, -3);
        EXPECT_FLOAT_EQ(d->physicsFriction, c.friction);
        EXPECT_EQ(d->physicsAwake, c.awake);
        EXPECT_EQ(d->physicsKinematic, c.kinematic);
        ASSERT_EQ(d->physicsPointCount, 3);
        EXPECT_FLOAT_EQ(d->physicsPoints[5], 6.0f);
        Object_FreeAll();
    }
}

TEST_F(ObjectTest, NearestAncestorEventWinsAndKeepsItsOwner) {
    // 0 grandparent: Step, Create; 1 parent (of 0): Step; 2 child (of 1): Draw.
    ASSERT_TRUE(Load({Obj("o_grand", -1, {{3, 0, -1}, {0, 0, -1}}), Obj("o_parent", 0, {{3, 0, -1}}),
                      Obj("o_child", 1, {{8, 0, -1}})}));
    const CObjectDef* child = Object_Get(2);
    ASSERT_NE(child->GetEvent(3, 0), nullptr);
    EXPECT_EQ(child->GetEvent(3, 0)->owner, 1);
    EXPECT_EQ(child->GetEvent(3, 0), Object_Get(1)->GetEvent(3, 0));
    EXPECT_EQ(child->GetEvent(0, 0)->owner, 0);
    EXPECT_EQ(child->GetOwnEvent(3, 0), nullptr);
    EXPECT_NE(child->GetOwnEvent(8, 0), nullptr);
    EXPECT_TRUE(Object_HasAncestor(child, 0));
    EXPECT_TRUE(Object_HasAncestor(child, 1));
    EXPECT_FALSE(Object_HasAncestor(child, 2));
    EXPECT_EQ(Object_Get(1)->children.count(2), 1u);

    CObjectDef* c = Object_Get(2);
    c->RemoveInheritedEvents();
    EXPECT_EQ(c->events.size(), 1u);
    EXPECT_FALSE(c->HasEvent(3, 0));
    c->InheritEvents();
    EXPECT_EQ(c->GetEvent(3, 0)->owner, 1);
}

TEST_F(ObjectTest, CollisionEventsReachDescendantsOfTheTarget) {
    // 0 P, 1 C (child of P), 2 D (child of C), 3 E (child of P),
    // 4 A: collides with P, and with C on its own; 5 B (child of A).
    ASSERT_TRUE(Load({Obj("P"), Obj("C", 0), Obj("D", 1), Obj("E", 0), Obj("A", -1, {{4, 0, -1}, {4, 1, -1}}),
                      Obj("B", 4)}));
    const CObjectDef* a = Object_Get(4);
    CEvent* withP = a->GetEvent(4, 0);
    CEvent* withC = a->GetEvent(4, 1);
    ASSERT_NE(withP, nullptr);
    ASSERT_NE(withC, nullptr);
    EXPECT_NE(withP, withC);
    EXPECT_EQ(a->GetEvent(4, 3), withP) << "a child of the target";
    EXPECT_EQ(a->GetEvent(4, 2), withC) << "below C the own event with C is spread, not the one with P";
    const CObjectDef* b = Object_Get(5);
    EXPECT_EQ(b->GetEvent(4, 0), withP);
    EXPECT_EQ(b->GetEvent(4, 1), withC);
    EXPECT_EQ(b->GetEvent(4, 3), withP) << "inherited together with the expansion";

    Object_CreateEventLists();
    EXPECT_TRUE(Object_IsCollisionPair(4, 0));
    EXPECT_TRUE(Object_IsCollisionPair(3, 5));
    EXPECT_TRUE(Object_IsCollisionPair(5, 3)) << "order does not matter";
    EXPECT_TRUE(Object_IsCollisionPair(4, 2));
    EXPECT_FALSE(Object_IsCollisionPair(0, 1)) << "P and C have no collision event";
    for (int i = 0; i < 6; ++i) EXPECT_NE(Object_Get(i)->flags & OBJECT_FLAG_IN_COLLISION, 0u) << i;
}

TEST_F(ObjectTest, GrandchildCollisionReachedThroughParent) {
    ASSERT_TRUE(Load({Obj("P"), Obj("C", 0), Obj("D", 1), Obj("A", -1, {{4, 0, -1}}), Obj("Q")}));
    const CObjectDef* a = Object_Get(3);
    EXPECT_EQ(a->GetEvent(4, 1), a->GetEvent(4, 0));
    EXPECT_EQ(a->GetEvent(4, 2), a->GetEvent(4, 0));
    EXPECT_EQ(a->GetEvent(4, 4), nullptr);
    EXPECT_EQ(a->GetOwnEvent(4, 2), a->GetEvent(4, 0)) << "the spread record is A's own";
}

TEST_F(ObjectTest, ParentCyclesAreRefusedAtLoad) {
    const std::vector<std::vector<int>> parentTables = {
        {0},            // its own parent
        {1, 0},         // two objects
        {-1, 2, 3, 1},  // a loop above a plain object
    };
    for (const auto& parents : parentTables) {
        SCOPED_TRACE(parents.size());
        Object_Init();
        GameData_ClearLoadError();
        std::vector<Object> objs;
        for (size_t i = 0; i < parents.size(); ++i)
            objs.push_back(Obj(("o" + std::to_string(i)).c_str(), parents[i], {{3, 0, -1}}));
        EXPECT_FALSE(Load(objs));
        EXPECT_TRUE(GameData_HasFailed());
        Object_FreeAll();
    }
}

TEST_F(ObjectTest, ParentOutsideTheTableLeavesNoParent) {
    ASSERT_TRUE(Load({Obj("a", 100000), Obj("b", 57), Obj("c", -7)}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Object_Get(i)->parent, nullptr);
    // A parent index that names no object is no ancestor either.
    EXPECT_FALSE(Object_HasAncestor(Object_Get(1), 57));
    EXPECT_FALSE(Object_HasAncestor(Object_Get(0), 100000));
    EXPECT_FALSE(Object_IsA(Object_Get(1), 57));
    EXPECT_TRUE(Object_IsA(Object_Get(1), 1));
}

TEST_F(ObjectTest, EventsOfTypeElevenAreNotRead) {
    ASSERT_TRUE(Load({Obj("o", -1, {{11, 0, -1}, {11, 3, -1}, {12, 0, -1}, {10, 65, -1}})}));
    const CObjectDef* d = Object_Get(0);
    EXPECT_FALSE(d->HasEvent(11, 0));
    EXPECT_FALSE(d->HasEvent(11, 3));
    EXPECT_TRUE(d->HasEvent(12, 0)) << "the types after it are still read";
    EXPECT_TRUE(d->HasEvent(10, 65));
    EXPECT_EQ(d->events.size(), 2u);
}

TEST_F(ObjectTest, ReinheritingTakesTheParentsEventsAsTheyStand) {
    // 0 g: Step; 1 p (child of g); 2 c (child of p); 3 x.
    ASSERT_TRUE(Load({Obj("g", -1, {{3, 0, -1}}), Obj("p", 0), Obj("c", 1), Obj("x", -1, {{8, 0, -1}})}));
    CEvent* step = Object_Get(0)->GetEvent(3, 0);
    ASSERT_EQ(Object_Get(2)->GetEvent(3, 0), step);
    // As a parent change leaves it: p drops its parent and what it inherited;
    // c keeps the Step it took through p, and still runs it.
    CObjectDef* p = Object_Get(1);
    p->RemoveInheritedEvents();
    p->parentIndex = -1;
    EXPECT_FALSE(p->HasEvent(3, 0));
    // x now takes c as its parent: it gets c's whole map, inherited entries
    // included, so x behaves as c does.
    CObjectDef* x = Object_Get(3);
    x->parentIndex = 2;
    x->InheritEvents();
    EXPECT_EQ(x->GetEvent(3, 0), step);
    EXPECT_EQ(x->GetEvent(3, 0)->owner, 0);
    EXPECT_NE(x->GetOwnEvent(8, 0), nullptr);
}

TEST_F(ObjectTest, DeletingAParentLeavesNoEventOfItsBehind) {
    // 0 p: Step, collision with 3; 1 c (child of p): Draw; 2 d (child of c);
    // 3 t; 4 q: collision with p (spread to c and d).
    ASSERT_TRUE(Load({Obj("p", -1, {{3, 0, -1}, {4, 3, -1}}), Obj("c", 0, {{8, 0, -1}}), Obj("d", 1), Obj("t"),
                      Obj("q", -1, {{4, 0, -1}})}));
    ASSERT_NE(Object_Get(2)->GetEvent(3, 0), nullptr);
    ASSERT_NE(Object_Get(4)->GetEvent(4, 2), nullptr);
    EXPECT_TRUE(Object_Delete(0));
    EXPECT_FALSE(Object_Exists(0));
    for (int i : {1, 2}) {
        const CObjectDef* d = Object_Get(i);
        EXPECT_EQ(d->GetEvent(3, 0), nullptr) << i;
        EXPECT_EQ(d->GetEvent(4, 3), nullptr) << i;
    }
    EXPECT_EQ(Object_Get(1)->parent, nullptr);
    EXPECT_NE(Object_Get(2)->GetEvent(8, 0), nullptr) << "c's own Draw stays with d";
    EXPECT_NE(Object_Get(4)->GetEvent(4, 2), nullptr) << "q's own spread record stays";
    Object_CreateEventLists();
    EXPECT_EQ(Object_GetEventList(3, 0)->count, 0);
    EXPECT_EQ(Object_GetEventList(8, 0)->count, 2);
    EXPECT_TRUE(Object_IsCollisionPair(4, 1));
    EXPECT_FALSE(Object_IsCollisionPair(3, 1));
    EXPECT_TRUE(Object_Delete(0)) << "deleting a missing object is still true";
}

TEST_F(ObjectTest, LookupsFollowEveryChangeOfTheEvents) {
    // 0 p: Step, Alarm 3; 1 c (child of p): Key Press 65.
    ASSERT_TRUE(Load({Obj("p", -1, {{3, 0, -1}, {2, 3, -1}}), Obj("c", 0, {{9, 65, -1}})}));
    CObjectDef* p = Object_Get(0);
    CObjectDef* c = Object_Get(1);
    // Every kind of key read once before the changes: inside and past the
    // widest subtype of a type, negative, huge, and types without events.
    struct Key {
        int type, subtype;
    };
    const Key keys[] = {{3, 0}, {3, 1}, {2, 3}, {2, 4}, {2, 0}, {9, 65}, {9, 64}, {9, 66},
                        {7, -1}, {7, 5000}, {7, 1 << 30}, {8, 0}, {-1, 0}, {20, 0}, {2, -3}};
    for (const Key& k : keys) (void)c->GetEvent(k.type, k.subtype);

    // Own events entered after the lookups, at subtypes the table did not span.
    auto* wide = new CEvent();
    wide->owner = 1;
    auto* negative = new CEvent();
    negative->owner = 1;
    auto* alarm = new CEvent();
    alarm->owner = 1;
    c->SetOwnEvent(7, 5000, wide);
    c->SetOwnEvent(7, -1, negative);
    c->SetOwnEvent(2, 11, alarm);
    CEvent* step = p->GetEvent(3, 0);
    ASSERT_NE(step, nullptr);
    const std::vector<std::pair<Key, CEvent*>> expected = {
        {{3, 0}, step}, {{3, 1}, nullptr}, {{2, 3}, p->GetEvent(2, 3)}, {{2, 4}, nullptr},
        {{2, 11}, alarm}, {{2, 12}, nullptr}, {{9, 65}, c->GetOwnEvent(9, 65)}, {{9, 64}, nullptr},
        {{7, 5000}, wide}, {{7, -1}, negative}, {{7, 4999}, nullptr}, {{7, 1 << 30}, nullptr},
        {{8, 0}, nullptr}, {{-1, 0}, nullptr}, {{20, 0}, nullptr}, {{2, -3}, nullptr}};
    for (const auto& [key, ev] : expected)
        EXPECT_EQ(c->GetEvent(key.type, key.subtype), ev) << key.type << "," << key.subtype;
    ASSERT_NE(c->GetEvent(2, 3), nullptr);
    ASSERT_NE(c->GetEvent(9, 65), nullptr);

    // Replacing an own event is seen at once; so is dropping what c took
    // from p, and taking it again.
    auto* alarmAgain = new CEvent();
    alarmAgain->owner = 1;
    c->SetOwnEvent(2, 11, alarmAgain);
    EXPECT_EQ(c->GetEvent(2, 11), alarmAgain);
    c->RemoveInheritedEvents();
    EXPECT_EQ(c->GetEvent(3, 0), nullptr);
    EXPECT_EQ(c->GetEvent(2, 3), nullptr);
    EXPECT_EQ(c->GetEvent(7, 5000), wide);
    c->InheritEvents();
    EXPECT_EQ(c->GetEvent(3, 0), step);

    // An object deleted and its index filled again by an added one: the
    // look-up by index finds the new definition, never the freed one.
    EXPECT_TRUE(Object_Delete(0));
    EXPECT_EQ(Object_Get(0), nullptr);
    EXPECT_EQ(c->GetEvent(3, 0), nullptr) << "p's Step went with p";
    const int added = Object_Add();
    EXPECT_NE(Object_Get(added), nullptr);
    EXPECT_EQ(Object_Get(added)->index, added);
    EXPECT_EQ(Object_Get(added + 1), nullptr);
    EXPECT_EQ(Object_Get(-5), nullptr);
    EXPECT_EQ(Object_Get(1 << 30), nullptr);
    Object_FreeAll();
    EXPECT_EQ(Object_Get(1), nullptr) << "nothing found after the table is freed";
}

TEST_F(ObjectTest, MarkKeptInTreeStopsAtMarkedOrCollidingObjects) {
    // 0 p; 1 c (child of p); 2 d (child of c); 3 e (child of p), 4 f (child
    // of e); 5 h: collides with e.
    ASSERT_TRUE(Load({Obj("p"), Obj("c", 0), Obj("d", 1), Obj("e", 0), Obj("f", 3), Obj("h", -1, {{4, 3, -1}})}));
    Object_CreateEventLists();  // sets the in-collision flag on e, f and h
    ASSERT_NE(Object_Get(3)->flags & OBJECT_FLAG_IN_COLLISION, 0u);
    Object_Get(0)->MarkKeptInTree();
    for (int i : {0, 1, 2}) EXPECT_NE(Object_Get(i)->flags & OBJECT_FLAG_KEPT_IN_TREE, 0u) << i;
    for (int i : {3, 4, 5}) EXPECT_EQ(Object_Get(i)->flags & OBJECT_FLAG_KEPT_IN_TREE, 0u) << i;
}

TEST_F(ObjectTest, CollisionPairsOnlyInPairMode) {
    struct Case {
        const char* what;
        bool managed, physics, featureBit;
        bool pairs;
    };
    const Case cases[] = {
        {"nothing asks for pairs", false, false, false, false},
        {"a managed object", true, false, false, true},
        {"a physics object", false, true, false, true},
        {"the feature bit", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object_FreeEventLists();
        Object_Init();
        g_GameDataFile.functionUsage = c.featureBit ? ~0ull : ~(1ull << FUNCTION_USAGE_COLLISION_PAIRS);
        Object a = Obj("a", -1, {{4, 1, -1}});
        a.managed = c.managed;
        a.usesPhysics = c.physics;
        ASSERT_TRUE(Load({a, Obj("b"), Obj("lone")}));
        Object_CreateEventLists();
        EXPECT_EQ(Object_IsCollisionPair(0, 1), c.pairs);
        EXPECT_EQ(Object_CollisionPairCount(), c.pairs ? 1 : 0);
        EXPECT_NE(Object_Get(0)->flags & OBJECT_FLAG_IN_COLLISION, 0u);
        EXPECT_NE(Object_Get(1)->flags & OBJECT_FLAG_IN_COLLISION, 0u);
        EXPECT_EQ(Object_Get(2)->flags & OBJECT_FLAG_IN_COLLISION, 0u);
        Object_FreeAll();
    }
    g_GameDataFile.functionUsage = ~0ull;
}

TEST_F(ObjectTest, CycleMadeAtRunTimeDoesNotHangAncestorWalks) {
    ASSERT_TRUE(Load({Obj("a", -1, {{3, 0, -1}}), Obj("b", 0, {{8, 0, -1}})}));
    // As a script could leave it: a's parent set to its own child.
    Object_Get(0)->parentIndex = 1;
    EXPECT_FALSE(Object_HasAncestor(Object_Get(0), 7));
    EXPECT_TRUE(Object_HasAncestor(Object_Get(0), 0));
    Object_Get(0)->InheritEvents();
    EXPECT_TRUE(Object_Get(0)->HasEvent(8, 0));
    CInstance inst;
    Object_AddInstance(Object_Get(1), &inst);
    EXPECT_EQ(Object_Get(1)->instances.count, 1);
    Object_RemoveInstance(Object_Get(1), &inst);
    EXPECT_EQ(Object_Get(1)->allInstances.count, 0);
    EXPECT_EQ(Object_Get(0)->allInstances.count, 0);
}

TEST_F(ObjectTest, EveryTruncationOfTheChunkFailsCleanly) {
    Object o = Obj("o_last", -1, {{3, 0, 0}, {7, 10, -1}});
    o.points = {{1.0f, 1.0f}};
    ASSERT_TRUE(Load({Obj("o_first", -1, {{0, 0, -1}}), o}));
    const std::vector<uint8_t> full = image;
    // Cut the file inside the chunk: every offset that leaves the image must
    // be refused, never read.
    for (size_t cut = chunkOffset; cut < chunkOffset + chunkLength; ++cut) {
        Object_Init();
        GameData_ClearLoadError();
        std::vector<uint8_t> shorter(full.begin(), full.begin() + static_cast<long>(cut));
        EXPECT_FALSE(Object_Load(shorter.data(), shorter.size(), chunkOffset, chunkLength)) << cut;
        Object_FreeAll();
    }
}

TEST_F(ObjectTest, CorruptOffsetsAreRejected) {
    ASSERT_TRUE(Load({Obj("o", -1, {{3, 0, -1}})}));
    struct Case {
        const char* what;
        size_t at;  // position within the chunk
        uint32_t value;
    };
    const Case cases[] = {
        {"count beyond the chunk", 0, 0x40000000u},
        {"record offset beyond the file", 4, 0xfffffff0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = image;
        for (int i = 0; i < 4; ++i) bad[chunkOffset + c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        Object_Init();
        GameData_ClearLoadError();
        EXPECT_FALSE(Object_Load(bad.data(), bad.size(), chunkOffset, chunkLength));
        Object_FreeAll();
    }
}

// A second read of the chunk replaces the table: nothing of the first read
// (a definition past the new count, the old internal object, the managed
// flag) stays reachable or leaks.
TEST_F(ObjectTest, ASecondReadReplacesTheFirstTable) {
    Object managed = Obj("o_old_c");
    managed.managed = true;
    ASSERT_TRUE(Load({Obj("o_old_a"), Obj("o_old_b"), managed}));
    ASSERT_EQ(Object_GetInternalIndex(), 3);
    ASSERT_TRUE(Load({Obj("o_new")}));
    EXPECT_EQ(Object_GetCount(), 2);
    EXPECT_EQ(Object_GetInternalIndex(), 1);
    EXPECT_STREQ(Object_GetName(0), "o_new");
    EXPECT_STREQ(Object_GetName(1), "__ZVInternalObject__1");
    for (int gone : {2, 3}) EXPECT_FALSE(Object_Exists(gone)) << gone;
    EXPECT_EQ(Object_FindByName("o_old_c"), -1);
    EXPECT_FALSE(Object_AnyManaged());
}

TEST_F(ObjectTest, InstanceListsCoverEveryAncestor) {
    ASSERT_TRUE(Load({Obj("g"), Obj("p", 0), Obj("c", 1), Obj("other")}));
    CInstance i1, i2;
    Object_AddInstance(Object_Get(2), &i1);
    Object_AddInstance(Object_Get(1), &i2);
    EXPECT_EQ(Object_Get(2)->instances.count, 1);
    EXPECT_EQ(Object_Get(1)->instances.count, 1);
    EXPECT_EQ(Object_Get(0)->instances.count, 0);
    EXPECT_EQ(Object_Get(0)->allInstances.count, 2);
    EXPECT_EQ(Object_Get(0)->allInstances.head->instance, &i2) << "new nodes go to the front";
    EXPECT_EQ(Object_Get(3)->allInstances.count, 0);
    EXPECT_TRUE(Object_IsA(Object_Get(2), 0));
    EXPECT_FALSE(Object_IsA(Object_Get(1), 2));

    Object_RemoveInstance(Object_Get(2), &i1);
    Object_RemoveInstance(Object_Get(2), &i1);  // a second removal is harmless
    EXPECT_EQ(Object_Get(1)->allInstances.count, 1);
    EXPECT_EQ(Object_Get(0)->allInstances.count, 1);
    int seen = 0;
    for (void* n = Object_FirstNode(Object_Get(0)); n != nullptr; n = Object_NodeNext(n)) {
        EXPECT_EQ(Object_NodeInstance(n), &i2);
        ++seen;
    }
    EXPECT_EQ(seen, 1);
    Object_ClearInstanceLists();
    EXPECT_EQ(Object_Get(0)->allInstances.count, 0);
    EXPECT_EQ(Object_Get(1)->allInstances.head, nullptr);
}

// The list against a model (a vector, newest first) through tables of pushes,
// removals and clears: after every step the links both ways, the count and
// Contains agree with the model. The sequences outgrow the first node blocks,
// empty the list (which frees them) and fill it again, and reuse removed
// nodes.
TEST(ObjectInstanceListTest, FollowsAModelThroughPushesRemovalsAndClears) {
    enum Op { PUSH, REMOVE, CLEAR };
    struct Step {
        Op op;
        int first, last, stride;  // the instances first, first + stride, ... up to last
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"one in, one out", {{PUSH, 0, 0, 1}, {REMOVE, 0, 0, 1}, {PUSH, 1, 1, 1}}},
        {"across blocks, oldest out first", {{PUSH, 0, 99, 1}, {REMOVE, 0, 99, 1}, {PUSH, 100, 140, 1}}},
        {"newest out first", {{PUSH, 0, 40, 1}, {REMOVE, 0, 40, 1}}},
        {"a reused node at the head", {{PUSH, 0, 9, 1}, {REMOVE, 2, 5, 1}, {PUSH, 10, 11, 1}}},
        {"gaps refilled", {{PUSH, 0, 59, 1}, {REMOVE, 1, 59, 3}, {PUSH, 60, 90, 1}, {REMOVE, 0, 90, 2}}},
        {"absent and twice removed", {{PUSH, 0, 9, 1}, {REMOVE, 20, 25, 1}, {REMOVE, 4, 4, 1}, {REMOVE, 4, 4, 1}}},
        {"cleared and used again", {{PUSH, 0, 30, 1}, {CLEAR, 0, 0, 1}, {PUSH, 31, 50, 1}, {REMOVE, 31, 50, 2}}},
        {"emptied and used again", {{PUSH, 0, 20, 1}, {REMOVE, 20, 0, -1}, {PUSH, 21, 29, 1}, {REMOVE, 21, 29, 1}}},
    };
    std::vector<CInstance> pool(141);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectInstanceList list;
        std::vector<CInstance*> model;  // newest first
        for (const Step& step : c.steps) {
            if (step.op == CLEAR) {
                list.Clear();
                model.clear();
            }
            for (int i = step.first; step.op != CLEAR && (step.stride > 0 ? i <= step.last : i >= step.last);
                 i += step.stride) {
                CInstance* inst = &pool[static_cast<size_t>(i)];
                if (step.op == PUSH) {
                    list.PushFront(inst);
                    model.insert(model.begin(), inst);
                } else {
                    auto at = std::find(model.begin(), model.end(), inst);
                    EXPECT_EQ(list.Remove(inst), at != model.end());
                    if (at != model.end()) model.erase(at);
                }
            }
            ASSERT_EQ(list.count, static_cast<int>(model.size()));
            std::vector<CInstance*> forward, backward;
            for (ObjectInstanceNode* n = list.head; n != nullptr && forward.size() <= model.size(); n = n->next)
                forward.push_back(n->instance);
            for (ObjectInstanceNode* n = list.tail; n != nullptr && backward.size() <= model.size(); n = n->prev)
                backward.insert(backward.begin(), n->instance);
            EXPECT_EQ(forward, model);
            EXPECT_EQ(backward, model);
            for (CInstance& inst : pool)
                EXPECT_EQ(list.Contains(&inst), std::find(model.begin(), model.end(), &inst) != model.end());
        }
    }
}

// A walk takes the next node before the current instance's event runs; a
// node taken out meanwhile (while others remain) still leads on to the node
// that followed it, and names no instance.
TEST(ObjectInstanceListTest, ARemovedNodeLeadsOnToItsSuccessor) {
    CInstance a, b, c;
    ObjectInstanceList list;
    for (CInstance* inst : {&c, &b, &a}) list.PushFront(inst);
    ObjectInstanceNode* held = list.head->next;
    ASSERT_EQ(held->instance, &b);
    ObjectInstanceNode* after = held->next;
    ASSERT_TRUE(list.Remove(&b));
    EXPECT_EQ(held->instance, nullptr);
    EXPECT_EQ(held->next, after);
    EXPECT_EQ(after->instance, &c);
}

TEST_F(ObjectTest, EventListsHoldObjectsInIndexOrderWithinTheirRows) {
    ASSERT_TRUE(Load({
        Obj("a", -1, {{3, 0, -1}, {2, 11, -1}, {2, 12, -1}, {5, 128, -1}, {5, 129, -1}, {8, 77, -1}}),
        Obj("b", 0, {{0, 0, -1}, {14, 0, -1}}),  // inherits a's events
        Obj("c", -1, {{3, 0, -1}, {3, 17, -1}, {8, 64, -1}}),
    }));
    Object_CreateEventLists();
    auto objects = [](int type, int subtype) {
        std::vector<int> out;
        const EventObjectList* l = Object_GetEventList(type, subtype);
        if (l != nullptr)
            for (int i = 0; i < l->count; ++i) out.push_back(l->objects[i]);
        return out;
    };
    struct Case {
        int type, subtype;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {3, 0, {0, 1, 2}}, {2, 11, {0, 1}}, {2, 12, {0, 1}}, {5, 128, {0, 1}}, {5, 129, {}},
        {8, 77, {0, 1}},   {8, 64, {2}},    {3, 17, {}},     {0, 0, {1}},      {14, 0, {1}},
        {1, 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(objects(c.type, c.subtype), c.expected) << c.type << "/" << c.subtype;
    for (const auto& [type, subtype] : {std::pair{15, 0}, {3, 256}, {-1, 0}, {3, -1}, {-2147483647 - 1, 0}})
        EXPECT_EQ(Object_GetEventList(type, subtype), nullptr) << type << "/" << subtype;
    EXPECT_EQ(Object_CollisionPairCount(), 0);
}

TEST_F(ObjectTest, AnyListedFollowsTheListsThroughRebuildsAndFrees) {
    // Whether some list of the type holds an object, read off the lists.
    auto scan = [](int type) {
        for (int s = 0; s < 256; ++s)
            if (Object_GetEventList(type, s)->count > 0) return true;
        return false;
    };
    auto expectMatches = [&](const char* when) {
        for (int type = 0; type < 15; ++type) EXPECT_EQ(Object_AnyListed(type), scan(type)) << when << " type " << type;
        for (int type : {-1, 15}) EXPECT_FALSE(Object_AnyListed(type)) << when << " type " << type;
    };
    expectMatches("before any build");
    // a: Step, Mouse 4, Key Press 65 and 200 (beyond the rows built); b
    // inherits them; c: Alarm 11, Keyboard 128, Draw 77.
    ASSERT_TRUE(Load({
        Obj("a", -1, {{3, 0, -1}, {6, 4, -1}, {9, 65, -1}, {9, 200, -1}}),
        Obj("b", 0),
        Obj("c", -1, {{2, 11, -1}, {5, 128, -1}, {8, 77, -1}}),
    }));
    Object_CreateEventLists();
    expectMatches("after the first build");
    for (int type : {2, 3, 5, 6, 8, 9}) EXPECT_TRUE(Object_AnyListed(type)) << type;
    for (int type : {0, 1, 4, 7, 10, 14}) EXPECT_FALSE(Object_AnyListed(type)) << type;

    // Deleting c and building again empties its types.
    ASSERT_TRUE(Object_Delete(2));
    Object_CreateEventLists();
    expectMatches("after the rebuild");
    for (int type : {2, 5, 8}) EXPECT_FALSE(Object_AnyListed(type)) << type;
    EXPECT_TRUE(Object_AnyListed(6));

    Object_FreeEventLists();
    for (int type = 0; type < 15; ++type) EXPECT_FALSE(Object_AnyListed(type)) << "after the free, type " << type;
}

}  // namespace

}  // namespace Object_test
