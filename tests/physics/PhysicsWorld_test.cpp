// The physics world of a room: stepping in sub-steps, pause and paths,
// removal of marked instances, write-back, the contact stack and collision
// events, collision categories, debug drawing and the world's teardown.
#include "physics/PhysicsGame.h"

#include "core/Console.h"
#include "physics/Physics_Hooks.h"
#include "support/CaptureConsole.h"
#include "world/Path.h"

#include <algorithm>

namespace PhysicsWorld_test {

using namespace physics_test;

namespace {

class PhysicsWorldTest : public PhysicsGame {};

// The fall of a body from rest after one frame of sub-steps h (the
// library integrates velocity, then position).
float FallAfter(int substeps, float h, float last) {
    float v = 0.0f, y = 0.0f;
    for (int i = 0; i < substeps; ++i) {
        const float dt = i + 1 == substeps ? last : h;
        v += 10.0f * dt;
        y += v * dt;
    }
    return y;
}

TEST_F(PhysicsWorldTest, UpdateSpeedSetsTheSubSteps) {
    struct Case {
        int speed;
        int substeps;
        float h, last;
    } cases[] = {
        {30, 1, 1.0f / 30, 1.0f / 60},   // d = 0.5: one step of half of 1/30
        {60, 1, 1.0f / 60, 1.0f / 60},
        {120, 2, 1.0f / 120, 1.0f / 120},
        {90, 2, 1.0f / 90, 0.5f / 90},   // one of 1/90, one of 1/180
        {0, 0, 0, 0},
        {-5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        CInstance* box = Bound(OBJ_GHOST, 100, 100, Box(4, 4, 1));
        Call("physics_world_update_speed", nullptr, {double(c.speed)});
        ASSERT_EQ(errors, 0) << error;
        Frames(1);
        const float expected = c.substeps == 0 ? 0.0f : FallAfter(c.substeps, c.h, c.last);
        EXPECT_NEAR((box->y - 100.0f) * kScale, expected, 1e-6f);
        // The write-back ran: the instance is where its body is.
        EXPECT_FLOAT_EQ(box->y, Rec(box)->body->GetPosition().y / kScale);
        Call("instance_destroy", box, {});
        Frames(1);
        EXPECT_EQ(World()->RecordCount(), 0);
    }
}

TEST_F(PhysicsWorldTest, ADroppedBoxFallsAboutFiveMetresInOneSecond) {
    CInstance* box = Bound(OBJ_GHOST, 320, 0, Box(8, 8, 1));
    Frames(60);
    float v = 0.0f, y = 0.0f;
    for (int i = 0; i < 60; ++i) {
        v += 10.0f / 60.0f;
        y += v / 60.0f;
    }
    EXPECT_NEAR(y, 5.0833f, 1e-3f);
    EXPECT_NEAR(Var(box, "phy_position_y") * kScale, y, 1e-4);
    EXPECT_NEAR(box->y * kScale, y, 1e-4);
    EXPECT_NEAR(Var(box, "phy_speed_y"), 10.0 / kScale / 60.0, 1e-3);
}

TEST_F(PhysicsWorldTest, APausedWorldStillMovesInstancesAlongTheirPaths) {
    // Instances find their paths through the path table.
    static InstanceWorldAccess access;
    const InstanceWorldAccess* saved = Instance_GetWorldAccess();
    access = *saved;
    access.pathGet = [](int index, float* length) {
        const CPath* p = Path_Get(index);
        if (p != nullptr) *length = p->GetLength();
        return p != nullptr;
    };
    access.pathPoint = [](int index, float t, InstancePathPoint* out) {
        const CPath* p = Path_Get(index);
        if (p == nullptr) return false;
        p->GetPosition(t, &out->x, &out->y, &out->speed);
        return true;
    };
    Instance_SetWorldAccess(&access);
    const int path = Path_Add();
    Path_Get(path)->AddPoint(100, 100, 100);
    Path_Get(path)->AddPoint(200, 100, 100);
    Path_Get(path)->SetClosed(false);
    CInstance* walker = Bound(OBJ_WALKER, 100, 100, Box(4, 4, 0));  // a static body
    CInstance* box = Bound(OBJ_GHOST, 300, 100, Box(4, 4, 1));
    walker->StartPath(path, 25, 1, 0, false, 0);
    Call("physics_pause_enable", nullptr, {1});
    for (int f = 0; f < 3; ++f) World()->Step(60, true);
    EXPECT_FLOAT_EQ(walker->x, 175.0f);
    EXPECT_FLOAT_EQ(Rec(walker)->body->GetPosition().x, 175.0f * kScale);
    EXPECT_TRUE(Hits().empty());
    World()->Step(60, true);
    ASSERT_EQ(Hits().size(), 1u);
    EXPECT_EQ(Hits()[0].type, 7);
    EXPECT_EQ(Hits()[0].self, walker->id);
    // Nothing else moved: no sub-step ran.
    EXPECT_FLOAT_EQ(box->y, 100.0f);
    Call("physics_pause_enable", nullptr, {0});
    World()->Step(60, false);
    EXPECT_GT(box->y, 100.0f);
    Path_Delete(path);
    Instance_SetWorldAccess(saved);
}

TEST_F(PhysicsWorldTest, AMarkedInstanceLosesItsBodyBeforeTheSubSteps) {
    CInstance* box = Bound(OBJ_GHOST, 100, 100, Box(4, 4, 1));
    box->instanceFlags |= INSTANCE_FLAG_REMOVED;
    const int bodies = World()->LibraryWorld()->GetBodyCount();
    World()->Step(60, false);
    EXPECT_EQ(box->physicsObject, nullptr);
    EXPECT_EQ(World()->LibraryWorld()->GetBodyCount(), bodies - 1);
    EXPECT_FLOAT_EQ(box->y, 100.0f);
    box->instanceFlags &= ~INSTANCE_FLAG_REMOVED;
}

// A box resting on a static floor: one record per step however many
// sub-steps solved the contact, one collision event on each.
TEST_F(PhysicsWorldTest, RestingContactsMergeIntoOneRecordPerStep) {
    struct Case {
        int speed;
        int manifolds;
    } cases[] = {{180, 3}, {120, 2}, {60, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        CInstance* floor = Bound(OBJ_FLOOR, 320, 200, Box(100, 8, 0));
        CInstance* box = Bound(OBJ_BOX, 320, 184, Box(8, 8, 1));
        Call("physics_world_update_speed", nullptr, {double(c.speed)});
        Frames(10);
        Hits().clear();
        Frames(1);
        ASSERT_EQ(Hits().size(), 2u);
        // One event on each, with the other as other.
        EXPECT_EQ(Hits()[0].self + Hits()[1].self, box->id + floor->id);
        EXPECT_EQ(Hits()[0].self, Hits()[1].other);
        EXPECT_EQ(Hits()[1].self, Hits()[0].other);
        for (const Hit& h : Hits()) {
            EXPECT_EQ(h.manifolds, c.manifolds);
            // Two points a manifold, read across the manifolds in order.
            EXPECT_EQ(h.points, 2.0 * c.manifolds);
            for (int n = 0; n <= 4; ++n) EXPECT_EQ(h.pointRead[n], n < 2 * c.manifolds) << n;
            // Points of the box's bottom corners, on the floor's top face.
            if (c.manifolds >= 2) {
                EXPECT_NEAR(std::min(h.pointX[0], h.pointX[1]), 312.0, 0.5);
                EXPECT_NEAR(std::max(h.pointX[2], h.pointX[3]), 328.0, 0.5);
            }
        }
        // Outside the event the contact variables read nothing.
        EXPECT_TRUE(std::isnan(Var(box, "phy_collision_x", 0)));
        EXPECT_EQ(Var(box, "phy_collision_points"), 0.0);
        EXPECT_NEAR(box->y, 184.0f, 0.5f);
        Call("instance_destroy", box, {});
        Call("instance_destroy", floor, {});
        Frames(1);
    }
}

TEST_F(PhysicsWorldTest, ANinthManifoldOfAPairWarnsAndIsDropped) {
    CaptureConsole debug;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &debug;
    PhysicsContactStack stack;
    b2Fixture* a = reinterpret_cast<b2Fixture*>(0x10);
    b2Fixture* b = reinterpret_cast<b2Fixture*>(0x20);
    PhysicsManifold m;
    for (int i = 0; i < 10; ++i) {
        m.pointCount = i;
        stack.Push(i % 2 ? a : b, i % 2 ? b : a, m);  // either order is the same pair
    }
    for (int i = 0; i < 11; ++i) stack.Push(reinterpret_cast<b2Fixture*>(0x100 + i), a, m);
    DebugConsole = saved;
    EXPECT_EQ(debug.text, "WARNING: Too many manifolds in collision\nWARNING: Too many manifolds in collision\n");
    ASSERT_EQ(stack.Count(), 12);
    EXPECT_EQ(stack.Capacity(), 20);
    EXPECT_EQ(stack.At(0).manifoldCount, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(stack.At(0).manifolds[i].pointCount, i);
    stack.ClearFixture(a);
    EXPECT_EQ(stack.At(0).fixtureA, b);  // the first push was (b, a)
    EXPECT_EQ(stack.At(0).fixtureB, nullptr);
    CPhysicsContact top;
    ASSERT_TRUE(stack.Pop(&top));
    EXPECT_EQ(top.fixtureA, reinterpret_cast<b2Fixture*>(0x100 + 10));
    EXPECT_EQ(top.fixtureB, nullptr);
}

// Many pairs in one step: each pair's pushes merge into its own record,
// whatever order they come in; a pair whose fixture was forgotten starts a
// new record, and so does every pair once the stack has emptied.
TEST_F(PhysicsWorldTest, PairsMergeIntoTheirOwnRecordsAcrossManyPairs) {
    PhysicsContactStack stack;
    auto fixture = [](int i) { return reinterpret_cast<b2Fixture*>(0x1000 + 0x40 * i); };
    constexpr int kPairs = 700;
    PhysicsManifold m;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int pass = 0; pass < 3; ++pass)
            for (int i = 0; i < kPairs; ++i) {
                const int k = pass == 1 ? kPairs - 1 - i : i;  // another order
                m.pointCount = pass;
                m.normalX = float(k);
                // Pair k is (k, k + 1): each fixture is in two pairs.
                stack.Push(pass == 2 ? fixture(k + 1) : fixture(k), pass == 2 ? fixture(k) : fixture(k + 1), m);
            }
        ASSERT_EQ(stack.Count(), kPairs);
        for (int i = 0; i < kPairs; ++i) {
            const CPhysicsContact& r = stack.At(i);
            ASSERT_EQ(r.fixtureA, fixture(i));
            ASSERT_EQ(r.fixtureB, fixture(i + 1));
            ASSERT_EQ(r.manifoldCount, 3);
            for (int pass = 0; pass < 3; ++pass) {
                EXPECT_EQ(r.manifolds[pass].pointCount, pass);
                EXPECT_EQ(r.manifolds[pass].normalX, float(i));
            }
        }
        // Fixture 5 goes: pairs 4 and 5 forget it, and a new fixture at its
        // address makes new records of both pairs.
        stack.ClearFixture(fixture(5));
        EXPECT_EQ(stack.At(4).fixtureB, nullptr);
        EXPECT_EQ(stack.At(5).fixtureA, nullptr);
        stack.Push(fixture(5), fixture(6), m);
        stack.Push(fixture(4), fixture(5), m);
        stack.Push(fixture(5), fixture(6), m);
        ASSERT_EQ(stack.Count(), kPairs + 2);
        EXPECT_EQ(stack.At(kPairs).manifoldCount, 2);
        EXPECT_EQ(stack.At(kPairs + 1).manifoldCount, 1);
        EXPECT_EQ(stack.At(5).manifoldCount, 3);
        // Popped records are gone from the index too.
        CPhysicsContact top;
        ASSERT_TRUE(stack.Pop(&top));
        EXPECT_EQ(top.fixtureA, fixture(4));
        stack.Push(fixture(4), fixture(5), m);
        EXPECT_EQ(stack.Count(), kPairs + 2);
        EXPECT_EQ(stack.At(kPairs + 1).manifoldCount, 1);
        while (stack.Pop(&top)) {
        }
    }
}

// A collision event that removes the fixture of its own instance: the
// contact variables then read nothing for that instance (its fixture has
// gone), and the other instance's event still reads the contact.
TEST_F(PhysicsWorldTest, AnEventThatRemovesItsFixtureReadsNoContactForIt) {
    static CInstance* box;
    static double fixtureId;
    static decltype(this) test;
    test = this;
    CInstance* floor = Bound(OBJ_FLOOR, 320, 200, Box(100, 8, 0));
    box = Make(OBJ_BOX, 320, 184);
    fixtureId = Call("physics_fixture_bind", box, {Box(8, 8, 1), double(box->id)});
    Frames(10);
    Hits().clear();
    BeforeCollisionRead() = [](CInstance* self, CInstance*) {
        if (self == box) test->Call("physics_remove_fixture", nullptr, {double(box->id), fixtureId});
    };
    Frames(1);
    BeforeCollisionRead() = nullptr;
    ASSERT_EQ(Hits().size(), 2u);
    for (const Hit& h : Hits()) {
        SCOPED_TRACE(h.self);
        if (h.self == box->id) {
            EXPECT_EQ(h.points, 0.0);
            EXPECT_FALSE(h.pointRead[0]);
        } else {
            EXPECT_EQ(h.self, floor->id);
            EXPECT_EQ(h.points, 2.0);
            EXPECT_TRUE(h.pointRead[1]);
        }
    }
}

TEST_F(PhysicsWorldTest, CategoriesFollowCollisionEvents) {
    // An object with no collision event passes through the floor; a box
    // rests on it.
    Bound(OBJ_FLOOR, 320, 200, Box(200, 8, 0));
    CInstance* ghost = Bound(OBJ_GHOST, 200, 184, Box(8, 8, 1));
    CInstance* box = Bound(OBJ_BOX, 400, 184, Box(8, 8, 1));
    Frames(60);
    EXPECT_GT(ghost->y, 220.0f);
    EXPECT_NEAR(box->y, 184.0f, 0.5f);
    EXPECT_EQ(Rec(ghost)->category, -1);
    // obj_box and obj_floor took entries 0 and 1, each in the other's mask
    // and obj_box in its own.
    EXPECT_EQ(World()->Category(0).object, OBJ_FLOOR);
    EXPECT_EQ(World()->Category(1).object, OBJ_BOX);
    EXPECT_EQ(World()->Category(0).mask, 2u);
    EXPECT_EQ(World()->Category(1).mask, 3u);

    // 30 more objects of their own take the rest; the 33rd raises naming
    // it and is bound colliding with nothing.
    const double f = Box(4, 4, 1);
    for (int i = 0; i < 30; ++i) {
        Bound(OBJ_CAT0 + i, 20.0f * i, 50, f);
        ASSERT_EQ(errors, 0) << i << ": " << error;
    }
    CInstance* last = Make(OBJ_CAT0 + 30, 10, 10);
    EXPECT_EQ(Call("physics_fixture_bind", last, {f, double(last->id)}), 0.0);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(error, "Unable to assign a collision category for object obj_cat30.\nConsider using parenting to reduce "
                     "collision overheads where possible.");
    ASSERT_NE(Rec(last), nullptr);
    EXPECT_EQ(Rec(last)->category, -1);
}

TEST_F(PhysicsWorldTest, DebugDrawingMapsTheScriptFlags) {
    static int lines, ellipses, triangles;
    lines = ellipses = triangles = 0;
    PhysicsHooks saved = g_physicsHooks;
    g_physicsHooks.drawLine = [](float, float, float, float) { ++lines; };
    g_physicsHooks.drawEllipse = [](float, float, float, float, bool) { ++ellipses; };
    g_physicsHooks.drawTriangle = [](float, float, float, float, float, float, bool) { ++triangles; };
    g_physicsHooks.drawColour = [](int32_t) {};
    Bound(OBJ_BOX, 100, 100, Box(8, 8, 1));
    for (int flags : {16, 32, 48, 0}) {
        Call("physics_world_draw_debug", nullptr, {double(flags)});
        EXPECT_EQ(lines + ellipses + triangles, 0) << flags;
    }
    Call("physics_world_draw_debug", nullptr, {1});
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(triangles, 2);  // the box as a filled fan
    lines = triangles = 0;
    Call("physics_world_draw_debug", nullptr, {4});
    EXPECT_EQ(lines, 2);  // the centre of mass's axes
    g_physicsHooks = saved;
}

// A world destroyed while another room is current clears every record and
// joint it made: nothing is left pointing into its library world.
TEST_F(PhysicsWorldTest, ADestroyedWorldClearsItsRecordsWhicheverRoomIsCurrent) {
    CPhysicsWorld* other = new CPhysicsWorld(0.5f, 30);
    CPhysicsFixture* f = CPhysicsFixture::Create();
    f->SetBoxShape(1, 1);
    f->density = 1;
    CInstance* a = Make(OBJ_GHOST, 10, 10);
    CInstance* b = Make(OBJ_GHOST, 40, 10);
    ASSERT_EQ(other->BindFixture(f, a, 0, 0, false), 0);
    ASSERT_EQ(other->BindFixture(f, b, 0, 0, false), 0);
    const int joint = other->CreateDistanceJoint(Rec(a), Rec(b), 10, 10, 40, 10, false);
    ASSERT_GT(joint, 0);
    const int jointsBefore = CPhysicsJoint::Count();
    delete other;
    EXPECT_EQ(a->physicsObject, nullptr);
    EXPECT_EQ(b->physicsObject, nullptr);
    EXPECT_EQ(CPhysicsJoint::Find(joint), nullptr);
    EXPECT_EQ(CPhysicsJoint::Count(), jointsBefore - 1);
    // The instances can get bodies in the room's own world afterwards.
    EXPECT_EQ(World()->BindFixture(f, a, 0, 0, false), 0);
}

TEST_F(PhysicsWorldTest, TheRoomMakesAndCopiesItsWorld) {
    EXPECT_FLOAT_EQ(World()->scale, kScale);
    EXPECT_EQ(World()->updateSpeed, 60);
    float gx, gy;
    World()->GetGravity(&gx, &gy);
    EXPECT_EQ(gx, 0.0f);
    EXPECT_EQ(gy, 10.0f);
    // physics_world_create on a room with a world rescales it.
    Call("physics_world_update_speed", nullptr, {120});
    Call("physics_world_create", nullptr, {0.5});
    EXPECT_EQ(errors, 0);
    EXPECT_FLOAT_EQ(World()->scale, 0.5f);
    EXPECT_EQ(World()->updateSpeed, 60);
    CPhysicsWorld copy(*World());
    EXPECT_FLOAT_EQ(copy.scale, 0.5f);
    EXPECT_EQ(copy.RecordCount(), 0);
}

}  // namespace

}  // namespace PhysicsWorld_test
