// Collision events through the frame's collision phase and the instance
// R-tree with real instances: a writer-made game with box and per-pixel
// sprites, run frame by frame. One pair gives two events; an object without
// collision events is only ever found; solids are put back before and after
// their events; a query inserts a queried object's instances once; a small
// object is tested one by one; animated per-pixel masks stay on the event
// list; mass removals rebuild the tree; the tree follows moving instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/Profiler.h"
#include "datawriter/DataWriter.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "support/WorldGame.h"
#include "world/Collision.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace CollisionEvents_test {

namespace {

enum Obj { OBJ_A, OBJ_B, OBJ_WALL, OBJ_MOVER, OBJ_PLAIN, OBJ_ANIM, OBJ_TARGET };

// What each collision event saw.
struct Hit {
    int self, other;
    float selfX;
    bool operator==(const Hit& h) const { return self == h.self && other == h.other && selfX == h.selfX; }
};
std::vector<Hit> g_hits;
// What the mover's event does to its speed.
float g_moverBounce = 0.0f;

void Record(CInstance* self, CInstance* other) { g_hits.push_back({self->id, other->id, self->x}); }
void twl_Object_obj_a_Collision_obj_b(CInstance* self, CInstance* other) { Record(self, other); }
void twl_Object_obj_b_Collision_obj_a(CInstance* self, CInstance* other) { Record(self, other); }
void twl_Object_obj_mover_Collision_obj_wall(CInstance* self, CInstance* other) {
    Record(self, other);
    if (g_moverBounce != 0.0f) self->SetHSpeed(g_moverBounce);
}
void twl_Object_obj_anim_Collision_obj_target(CInstance* self, CInstance* other) { Record(self, other); }

enum Code { A_HIT_B, B_HIT_A, MOVER_HIT_WALL, ANIM_HIT_TARGET, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {
    TW_TEST_CODE(twl_Object_obj_a_Collision_obj_b),
    TW_TEST_CODE(twl_Object_obj_b_Collision_obj_a),
    TW_TEST_CODE(twl_Object_obj_mover_Collision_obj_wall),
    TW_TEST_CODE(twl_Object_obj_anim_Collision_obj_target),
};
TestLinkage<CODE_COUNT> g_linkage;
int CollisionEvents_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }

// Sprite 0: a 16 x 16 box, origin (0, 0), box collisions. Sprite 1: the same
// box with 4 per-pixel frames, every pixel set.
twdata::Sprite BoxSprite(const char* name, int collisionKind, int frames) {
    twdata::Sprite s;
    s.name = name;
    s.width = s.height = 16;
    s.bboxLeft = s.bboxTop = 0;
    s.bboxRight = s.bboxBottom = 15;
    s.collisionKind = collisionKind;
    s.frames.assign(size_t(frames), 0);
    if (collisionKind == 1) s.masks.assign(size_t(frames), std::vector<uint8_t>(16 * 2, 0xFF));
    return s;
}

twdata::Object MakeObject(const char* name, int sprite, std::vector<twdata::ObjectEvent> events, bool solid = false) {
    twdata::Object o;
    o.name = name;
    o.sprite = sprite;
    o.solid = solid;
    o.events = std::move(events);
    return o;
}

// Room 0 holds the instances given (persistent when asked); room 1 is empty.
std::vector<uint8_t> WriteGame(std::vector<twdata::RoomInstance> instances, bool persistent = false) {
    twdata::Writer w;
    StartGameFile(w, {0, 1});
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(64, 64), 16);
    twdata::SpriteSet sprites;
    sprites.sprites = {BoxSprite("spr_box", 0, 1), BoxSprite("spr_anim", 1, 4)};
    twdata::AddSprites(w, sprites, pages);
    twdata::AddObjects(w, {
        MakeObject("obj_a", 0, {{.type = 4, .subtype = OBJ_B, .codeIndex = A_HIT_B}}),
        MakeObject("obj_b", 0, {{.type = 4, .subtype = OBJ_A, .codeIndex = B_HIT_A}}),
        MakeObject("obj_wall", 0, {}, true),
        MakeObject("obj_mover", 0, {{.type = 4, .subtype = OBJ_WALL, .codeIndex = MOVER_HIT_WALL}}),
        MakeObject("obj_plain", 0, {}),
        MakeObject("obj_anim", 1, {{.type = 4, .subtype = OBJ_TARGET, .codeIndex = ANIM_HIT_TARGET}}),
        MakeObject("obj_target", 0, {}),
    });
    twdata::Room room;
    room.name = "rm_collide";
    room.width = 4000;
    room.height = 4000;
    room.speed = 60;
    room.persistent = persistent;
    room.instances = std::move(instances);
    twdata::Room empty;
    empty.name = "rm_empty";
    empty.speed = 60;
    twdata::AddRooms(w, {room, empty});
    return BuildGameFile(w);
}

bool OnList(const InstanceLinkList& list, const CInstance* inst) {
    return inst->collisionEventLink.list == &list || inst->collisionDirtyLink.list == &list;
}

std::vector<CInstance*> Found(float l, float t, float r, float b) {
    std::vector<CInstance*> out;
    Collision_UpdateDirty();
    Collision_Search(
        l, t, r, b,
        [](CInstance* i, void* c) {
            static_cast<std::vector<CInstance*>*>(c)->push_back(i);
            return true;
        },
        &out);
    std::sort(out.begin(), out.end());
    return out;
}

class CollisionEventsTest : public WorldGameTest {
protected:
    void Start(std::vector<twdata::RoomInstance> instances, bool persistent = false) {
        g_hits.clear();
        g_moverBounce = 0.0f;
        LoadGame(WriteGame(std::move(instances), persistent), CollisionEvents_Link);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        ASSERT_NE(Room_GetCurrent(), nullptr);
    }
};

TEST_F(CollisionEventsTest, OnePairGivesOneEventEachWayEveryFrameWhileTheyOverlap) {
    Start({{.x = 100, .y = 100, .object = OBJ_A, .id = 100001}, {.x = 108, .y = 104, .object = OBJ_B, .id = 100002},
           // Far away: collides with nothing.
           {.x = 900, .y = 900, .object = OBJ_A, .id = 100003}});
    for (int frame = 1; frame <= 3; ++frame) {
        g_hits.clear();
        MainLoop_Iterate();
        ASSERT_EQ(g_hits.size(), 2u) << "frame " << frame;
        // The first of the pair has its event first, then the second.
        EXPECT_EQ(g_hits[0].self, g_hits[1].other) << "frame " << frame;
        EXPECT_EQ(g_hits[0].other, g_hits[1].self) << "frame " << frame;
        EXPECT_NE(g_hits[0].self, g_hits[0].other);
        for (const Hit& h : g_hits) EXPECT_NE(h.self, 100003);
    }
    // Apart: no more events.
    Get(100002)->SetPosition(500, 500);
    g_hits.clear();
    MainLoop_Iterate();
    MainLoop_Iterate();
    EXPECT_TRUE(g_hits.empty());
    EXPECT_EQ(CollisionEventList.count, 0) << "nothing moved: nothing to examine";
    // The one that moves onto the other is examined again.
    Get(100001)->SetPosition(495, 490);
    MainLoop_Iterate();
    EXPECT_EQ(g_hits.size(), 2u);
}

// A kept room's instances leave the tree with the room and return with it:
// its pair collides again on return, and nothing of it is found elsewhere.
TEST_F(CollisionEventsTest, KeptRoomReturnsToTheTreeWhenEnteredAgain) {
    for (bool persistent : {true, false}) {
        if (!persistent) TearDown();
        Start({{.x = 100, .y = 100, .object = OBJ_A, .id = 100001}, {.x = 108, .y = 104, .object = OBJ_B, .id = 100002}},
              persistent);
        MainLoop_Iterate();
        EXPECT_EQ(g_hits.size(), 2u);
        Run_SetNewRoom(1);
        MainLoop_Iterate();
        ASSERT_EQ(Room_GetCurrentIndex(), 1);
        EXPECT_TRUE(Found(-1000, -1000, 5000, 5000).empty()) << "persistent " << persistent;
        g_hits.clear();
        MainLoop_Iterate();
        EXPECT_TRUE(g_hits.empty());
        Run_SetNewRoom(0);
        MainLoop_Iterate();
        ASSERT_EQ(Room_GetCurrentIndex(), 0);
        EXPECT_EQ(Found(-1000, -1000, 5000, 5000).size(), 2u) << "persistent " << persistent;
        g_hits.clear();
        MainLoop_Iterate();
        EXPECT_EQ(g_hits.size(), 2u) << "persistent " << persistent;
    }
}

// obj_target has no collision events; obj_anim has one with it. Whichever of
// the two the phase examines, the pair is made once and only obj_anim's
// event runs, with the target as other.
TEST_F(CollisionEventsTest, ObjectWithoutEventsIsOnlyFoundAsTheOther) {
    Start({{.x = 100, .y = 100, .object = OBJ_ANIM, .id = 100001}, {.x = 110, .y = 100, .object = OBJ_TARGET, .id = 100002}});
    CInstance* anim = Get(100001);
    CInstance* target = Get(100002);
    struct Case {
        const char* what;
        CInstance* examined;  // the only one on the event list
    };
    for (const Case& c : {Case{"anim examined", anim}, Case{"target examined", target}}) {
        g_hits.clear();
        InstanceLink_Unlink(&anim->collisionEventLink);
        InstanceLink_Unlink(&target->collisionEventLink);
        c.examined->JoinCollisionEventList();
        ASSERT_TRUE(OnList(CollisionEventList, c.examined)) << c.what;
        HandleCollision();
        ASSERT_EQ(g_hits.size(), 1u) << c.what;
        EXPECT_EQ(g_hits[0].self, 100001) << c.what;
        EXPECT_EQ(g_hits[0].other, 100002) << c.what;
    }
    // A plain instance (no events, named by none) joins no event list.
    CInstance* plain = Room_GetCurrent()->CreateInstance(105, 100, OBJ_PLAIN);
    EXPECT_FALSE(OnList(CollisionEventList, plain));
    EXPECT_FALSE(OnList(CollisionDirtyList, plain));
    EXPECT_FALSE(plain->instanceFlags & INSTANCE_FLAG_IN_RTREE);
}

// With the profiler running the phase is one section under the frame's
// root, entered once per call and closed again (the events run inside it).
TEST_F(CollisionEventsTest, ThePhaseIsATimedSectionWhileTheProfilerRuns) {
    Start({{.x = 100, .y = 100, .object = OBJ_A, .id = 100001}, {.x = 108, .y = 104, .object = OBJ_B, .id = 100002}});
    struct Off {
        ~Off() { g_Profiler.Shutdown(); }
    } off;  // also when an assertion leaves early
    g_Profiler.Init(nullptr, 0);
    g_Profiler.Enable(true);
    g_Profiler.StartFrame();
    ASSERT_TRUE(g_ProfilerActive);
    const uint32_t id = PROFILE_SECTION << 28 | PROFILE_HANDLE_COLLISION;
    auto section = [&]() -> const ProfileNode* {
        for (int32_t n = g_Profiler.nodes[0].firstChild; n > 0; n = g_Profiler.nodes[n].nextSibling)
            if (g_Profiler.nodes[n].id == id) return &g_Profiler.nodes[n];
        return nullptr;
    };
    for (uint64_t call = 1; call <= 2; ++call) {
        g_hits.clear();
        Get(100001)->JoinCollisionEventList();
        HandleCollision();
        EXPECT_EQ(g_hits.size(), 2u);
        ASSERT_NE(section(), nullptr) << "call " << call;
        EXPECT_EQ(section()->calls, call);
        EXPECT_TRUE(g_Profiler.markers.empty()) << "the section is closed";
        EXPECT_EQ(g_Profiler.currentNode, 0u);
    }
    g_Profiler.Shutdown();
    ASSERT_FALSE(g_ProfilerActive);
    g_hits.clear();
    Get(100001)->JoinCollisionEventList();
    HandleCollision();
    EXPECT_EQ(g_hits.size(), 2u) << "the phase runs the same without the profiler";
}

// The mover (hspeed 8) steps into a solid wall. Before the events both go
// back to their previous positions; after them both move by their speeds
// and, still overlapping, go back again. A mover that turns round in its
// event is left where its new speed takes it.
TEST_F(CollisionEventsTest, SolidPushBackBeforeAndAfterTheEvents) {
    struct Case {
        float bounce;
        float endX;
    };
    bool first = true;
    for (const Case& c : {Case{0.0f, 100.0f}, Case{-8.0f, 92.0f}}) {
        if (!first) TearDown();
        first = false;
        Start({{.x = 100, .y = 100, .object = OBJ_MOVER, .id = 100001}, {.x = 120, .y = 100, .object = OBJ_WALL, .id = 100002}});
        g_moverBounce = c.bounce;
        CInstance* mover = Get(100001);
        CInstance* wall = Get(100002);
        ASSERT_TRUE(wall->instanceFlags & INSTANCE_FLAG_SOLID);
        mover->SetHSpeed(8.0f);
        MainLoop_Iterate();
        ASSERT_EQ(g_hits.size(), 1u) << "bounce " << c.bounce;
        EXPECT_EQ(g_hits[0].self, 100001);
        EXPECT_EQ(g_hits[0].other, 100002);
        EXPECT_FLOAT_EQ(g_hits[0].selfX, 100.0f) << "put back before the event";
        EXPECT_FLOAT_EQ(mover->x, c.endX) << "bounce " << c.bounce;
        EXPECT_FLOAT_EQ(wall->x, 120.0f);
    }
}

// A query names obj_plain (no collision events): its instances enter the
// tree then, once; moves keep their entries fresh; a room start forgets it.
TEST_F(CollisionEventsTest, FirstQueryInsertsTheQueriedObjectsInstances) {
    Start({{.x = 100, .y = 100, .object = OBJ_PLAIN, .id = 100001}, {.x = 300, .y = 100, .object = OBJ_PLAIN, .id = 100002},
           {.x = 500, .y = 100, .object = OBJ_A, .id = 100003}});
    CInstance* p1 = Get(100001);
    CInstance* p2 = Get(100002);
    CObjectDef* plain = Object_Get(OBJ_PLAIN);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->flags & OBJECT_FLAG_KEPT_IN_TREE);
    EXPECT_TRUE(Found(0, 0, 400, 400).empty()) << "not in the tree before a query names them";

    CObjectDef* out = nullptr;
    EXPECT_EQ(Collision_PrepareQuery(OBJ_PLAIN, &out), COLLISION_QUERY_TREE);
    EXPECT_EQ(out, plain);
    EXPECT_TRUE(plain->flags & OBJECT_FLAG_KEPT_IN_TREE);
    EXPECT_TRUE(p1->instanceFlags & INSTANCE_FLAG_IN_RTREE);
    EXPECT_EQ(Found(0, 0, 400, 400), (std::vector<CInstance*>{std::min(p1, p2), std::max(p1, p2)}));
    // Later queries use the tree as it is: nothing is inserted twice.
    EXPECT_EQ(Collision_PrepareQuery(OBJ_PLAIN, nullptr), COLLISION_QUERY_TREE);
    EXPECT_EQ(Found(90, 90, 120, 120), std::vector<CInstance*>{p1});

    // Now queried, a move reaches the tree.
    p1->SetPosition(2000, 2000);
    EXPECT_TRUE(Found(90, 90, 120, 120).empty());
    EXPECT_EQ(Found(1990, 1990, 2010, 2010), std::vector<CInstance*>{p1});

    // Nothing can match: no object, or an object without instances.
    EXPECT_EQ(Collision_PrepareQuery(999, nullptr), COLLISION_QUERY_NONE);
    EXPECT_EQ(Collision_PrepareQuery(OBJ_TARGET, nullptr), COLLISION_QUERY_NONE);
    // An instance id is always tested by itself.
    EXPECT_EQ(Collision_PrepareQuery(100001, nullptr), COLLISION_QUERY_EACH);

    // A rebuild on a room start forgets which objects were queried.
    Collision_RebuildTree(true);
    EXPECT_FALSE(plain->flags & OBJECT_FLAG_KEPT_IN_TREE);
    EXPECT_TRUE(Found(0, 0, 4000, 4000) == std::vector<CInstance*>{Get(100003)});
}

TEST_F(CollisionEventsTest, QueryOfAllInstancesInsertsEveryObjectsInstancesOnce) {
    Start({{.x = 100, .y = 100, .object = OBJ_PLAIN, .id = 100001}, {.x = 140, .y = 100, .object = OBJ_TARGET, .id = 100002}});
    EXPECT_FALSE(Collision_AllInstancesInTree());
    EXPECT_EQ(Collision_PrepareQuery(TARGET_ALL, nullptr), COLLISION_QUERY_TREE);
    EXPECT_TRUE(Collision_AllInstancesInTree());
    EXPECT_EQ(Found(0, 0, 400, 400).size(), 2u);
    EXPECT_EQ(Collision_PrepareQuery(TARGET_ALL, nullptr), COLLISION_QUERY_TREE);
    EXPECT_EQ(Found(0, 0, 400, 400).size(), 2u);
    // A new instance of an object nothing names goes straight in.
    CInstance* late = Room_GetCurrent()->CreateInstance(200, 200, OBJ_PLAIN);
    EXPECT_EQ(Found(195, 195, 205, 205), std::vector<CInstance*>{late});

    // A rebuild that forgets the queried objects forgets "all" too; the next
    // query of all marks them again, and their moves reach the tree.
    Collision_RebuildTree(true);
    EXPECT_FALSE(Collision_AllInstancesInTree());
    EXPECT_EQ(Collision_PrepareQuery(TARGET_ALL, nullptr), COLLISION_QUERY_TREE);
    late->SetPosition(1000, 1000);
    EXPECT_TRUE(Found(195, 195, 205, 205).empty());
    EXPECT_EQ(Found(995, 995, 1005, 1005), std::vector<CInstance*>{late});
}

// With many colliding instances the root is several levels up; an object
// with fewer instances than that level is tested one by one and not
// inserted.
TEST_F(CollisionEventsTest, ObjectWithFewerInstancesThanTheRootLevelIsTestedOneByOne) {
    Start({{.x = 10, .y = 10, .object = OBJ_PLAIN, .id = 100001}});
    CRoom* room = Room_GetCurrent();
    for (int i = 0; i < 200; ++i) room->CreateInstance(float(i % 20) * 40.0f, float(i / 20) * 40.0f, OBJ_B);
    Collision_UpdateDirty();
    ASSERT_GE(Collision_TreeRootLevel(), 2);
    EXPECT_EQ(Collision_PrepareQuery(OBJ_PLAIN, nullptr), COLLISION_QUERY_EACH);
    EXPECT_FALSE(Get(100001)->instanceFlags & INSTANCE_FLAG_IN_RTREE);
    EXPECT_FALSE(Object_Get(OBJ_PLAIN)->flags & OBJECT_FLAG_KEPT_IN_TREE);
    // With as many instances as the root's level, the tree is used.
    for (int i = 1; i < Collision_TreeRootLevel(); ++i) room->CreateInstance(3000, 3000, OBJ_PLAIN);
    EXPECT_EQ(Collision_PrepareQuery(OBJ_PLAIN, nullptr), COLLISION_QUERY_TREE);
    EXPECT_TRUE(Get(100001)->instanceFlags & INSTANCE_FLAG_IN_RTREE);
}

// An instance with an animated per-pixel mask is examined again next frame
// even when nothing moves; a one-frame box is not.
TEST_F(CollisionEventsTest, AnimatedPreciseMasksStayOnTheEventList) {
    Start({{.x = 100, .y = 100, .object = OBJ_ANIM, .id = 100001}, {.x = 300, .y = 100, .object = OBJ_A, .id = 100002},
           {.x = 600, .y = 100, .object = OBJ_TARGET, .id = 100003}});
    CInstance* anim = Get(100001);
    CInstance* box = Get(100002);
    ASSERT_TRUE(anim->instanceFlags & INSTANCE_FLAG_PRECISE_BBOX);
    for (int frame = 1; frame <= 3; ++frame) {
        MainLoop_Iterate();
        EXPECT_TRUE(OnList(CollisionEventList, anim)) << "frame " << frame;
        EXPECT_FALSE(OnList(CollisionEventList, box)) << "frame " << frame;
    }
    // Its target placed under it (without moving it) is found next frame.
    g_hits.clear();
    Get(100003)->SetPosition(104, 100);
    InstanceLink_Unlink(&Get(100003)->collisionEventLink);
    MainLoop_Iterate();
    ASSERT_EQ(g_hits.size(), 1u);
    EXPECT_EQ(g_hits[0].self, 100001);
}

// Removing more than 250 instances at once drops the tree and builds it
// again from the room (every colliding instance is then collision-dirty);
// 250 are removed one by one. Either way the tree holds exactly the survivors.
TEST_F(CollisionEventsTest, MassRemovalRebuildsTheTree) {
    for (int removed : {250, 251}) {
        if (removed != 250) TearDown();
        Start({});
        CRoom* room = Room_GetCurrent();
        std::vector<CInstance*> made;
        for (int i = 0; i < 300; ++i) made.push_back(room->CreateInstance(float(i % 30) * 20.0f, float(i / 30) * 20.0f, OBJ_B));
        Collision_UpdateDirty();
        ASSERT_EQ(CollisionDirtyList.count, 0);
        for (int i = 0; i < removed; ++i) made[size_t(i)]->instanceFlags |= INSTANCE_FLAG_REMOVED;
        room->RemoveMarked(false);
        EXPECT_EQ(CollisionDirtyList.count, removed > 250 ? 300 - removed : 0) << removed;
        std::vector<CInstance*> survivors(made.begin() + removed, made.end());
        std::sort(survivors.begin(), survivors.end());
        EXPECT_EQ(Found(-100, -100, 1000, 1000), survivors) << removed;
    }
}

// Instances moving at random: every box query through the tree equals a walk
// over every instance's box.
TEST_F(CollisionEventsTest, TreeFollowsMovingInstances) {
    Start({});
    CRoom* room = Room_GetCurrent();
    std::mt19937 rng(1214);
    std::uniform_real_distribution<float> pos(0.0f, 3000.0f);
    std::vector<CInstance*> all;
    for (int i = 0; i < 500; ++i) all.push_back(room->CreateInstance(pos(rng), pos(rng), i % 2 ? OBJ_A : OBJ_B));
    for (int round = 0; round < 20; ++round) {
        for (int m = 0; m < 100; ++m) all[rng() % all.size()]->SetPosition(pos(rng), pos(rng));
        for (int q = 0; q < 20; ++q) {
            const float l = pos(rng), t = pos(rng), r = l + 200.0f, b = t + 200.0f;
            const std::vector<CInstance*> tree = Found(l, t, r, b);
            std::vector<CInstance*> brute;
            for (CInstance* i : all)
                if (i->bbox_left <= r && l <= i->bbox_right && i->bbox_top <= b && t <= i->bbox_bottom) brute.push_back(i);
            std::sort(brute.begin(), brute.end());
            ASSERT_EQ(tree, brute) << "round " << round << " query " << q;
        }
    }
}

}  // namespace

}  // namespace CollisionEvents_test
