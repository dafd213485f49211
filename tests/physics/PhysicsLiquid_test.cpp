// The liquid solver as a user sees it: free fall under the world's gravity,
// a block of liquid resting on a static box without tunnelling, particle
// counts conserved, a kinematic body pushing particles, region deletes that
// remove exactly what lies inside, wall particles and joined groups.
#include "physics/PhysicsGame.h"

#include <algorithm>

#include "data/Function_DS.h"
#include "physics/PhysicsParticles.h"

namespace PhysicsLiquid_test {

using namespace physics_test;

namespace {

class PhysicsLiquidTest : public PhysicsGame {
protected:
    void SetUp() override {
        PhysicsGame::SetUp();
        InitDSFunctions();
    }
    double Particle(double x, double y, double flags = 0, double vx = 0, double vy = 0) {
        return Call("physics_particle_create", nullptr, {flags, x, y, vx, vy, 0xFFFFFF, 1, 0});
    }
    double Block(double x, double y, double hw, double hh) {
        Call("physics_particle_group_begin", nullptr, {0, 0, x, y, 0, 0, 0, 0, 0xFF8000, 1, 1, 0});
        Call("physics_particle_group_box", nullptr, {hw, hh, 0});
        return Call("physics_particle_group_end", nullptr, {});
    }
    const PhysicsParticleSystem& P() { return *World()->Particles(); }
    // Pixels.
    b2Vec2 At(int32_t i) { return (1.0f / kScale) * P().Position(i); }
    int32_t Count() { return P().Count(); }
    // Whether any particle lies inside the fixtures of the instance.
    bool AnyInside(CInstance* body) {
        for (int32_t i = 0; i < Count(); ++i)
            for (const b2Fixture* f = Rec(body)->body->GetFixtureList(); f != nullptr; f = f->GetNext())
                if (f->TestPoint(P().Position(i))) return true;
        return false;
    }
};

// One particle alone falls as the library's bodies do: velocity first, then
// position, once a sub-step.
TEST_F(PhysicsLiquidTest, FreeFallMatchesGravity) {
    for (double speed : {60.0, 120.0}) {
        SCOPED_TRACE(speed);
        Call("physics_world_update_speed", nullptr, {speed});
        const int32_t first = Count();
        Particle(100 + speed, 0);
        const int substeps = static_cast<int>(speed / 60);
        const double h = 1.0 / speed;
        double v = 0, y = 0;
        for (int frame = 1; frame <= 60; ++frame) {
            Frames(1);
            for (int k = 0; k < substeps; ++k) {
                v += 10 * h;
                y += v * h;
            }
            ASSERT_NEAR(At(first).y * kScale, y, 1e-4 + 1e-5 * frame) << frame;
        }
        EXPECT_NEAR(P().Velocity(first).y, 10.0, 1e-3);
        EXPECT_EQ(At(first).x, 100 + speed);
        // Half of the gravity with a gravity scale of one half.
        Call("physics_particle_set_gravity_scale", nullptr, {0.5});
        const float v0 = P().Velocity(first).y;
        Frames(6);
        EXPECT_NEAR(P().Velocity(first).y - v0, 0.5, 1e-4);
        Call("physics_particle_set_gravity_scale", nullptr, {1});
    }
}

// A block of liquid released above a wide static box falls, spreads and
// rests on it; none ends inside it or below its top, and none is lost.
TEST_F(PhysicsLiquidTest, ABlockOfLiquidRestsOnAStaticBox) {
    CInstance* floor = Bound(OBJ_GHOST, 320, 400, Box(1500, 20, 0));
    const float top = 380;
    const double g = Block(320, 200, 40, 40);
    ASSERT_EQ(g, 0);
    const int32_t count = Count();
    ASSERT_GT(count, 100);
    float lowest = 0;
    for (int f = 1; f <= 300; ++f) {
        Frames(1);
        ASSERT_EQ(Count(), count) << f;
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_LT(At(i).y, top) << "particle " << i << " left through the floor at frame " << f;
            lowest = std::max(lowest, At(i).y);
        }
        ASSERT_FALSE(AnyInside(floor)) << f;
    }
    // It reached the box and came to rest on it, spread wider than it fell.
    float left = 1e9f, right = -1e9f, speed = 0;
    for (int32_t i = 0; i < count; ++i) {
        left = std::min(left, At(i).x);
        right = std::max(right, At(i).x);
        speed = std::max(speed, P().Velocity(i).Length() / kScale);
        EXPECT_GT(At(i).y, top - 80) << "on the box, not hanging above it";
    }
    EXPECT_GT(lowest, top - 10);
    EXPECT_GT(right - left, 80 + 40);
    EXPECT_LT(speed, 60) << "pixels per second";
    EXPECT_EQ(errors, 0) << error;
}

TEST_F(PhysicsLiquidTest, ThreeThousandStepsWithoutTunnellingOrLoss) {
    // A cup: a floor and two walls, and liquid poured in from above.
    CInstance* floor = Bound(OBJ_GHOST, 320, 420, Box(100, 10, 0));
    CInstance* left = Bound(OBJ_GHOST, 210, 340, Box(10, 90, 0));
    CInstance* right = Bound(OBJ_GHOST, 430, 340, Box(10, 90, 0));
    Block(320, 250, 50, 30);
    const int32_t count = Count();
    ASSERT_GT(count, 50);
    for (int f = 1; f <= 3000; ++f) {
        Frames(1);
        if (f % 100 != 0 && f > 200) continue;
        ASSERT_EQ(Count(), count);
        for (int32_t i = 0; i < count; ++i) {
            const b2Vec2 p = At(i);
            ASSERT_TRUE(p.x > 220 && p.x < 420 && p.y < 410) << i << " at " << p.x << "," << p.y << " frame " << f;
        }
        ASSERT_FALSE(AnyInside(floor) || AnyInside(left) || AnyInside(right)) << f;
    }
}

// A kinematic bulldozer on a floor pushes the liquid in front of it along.
TEST_F(PhysicsLiquidTest, AKinematicBodyPushesParticlesAlong) {
    CInstance* floor = Bound(OBJ_GHOST, 320, 250, Box(400, 10, 0));
    const double f = Box(10, 40, 0);
    Call("physics_fixture_set_kinematic", nullptr, {f});
    CInstance* pusher = Bound(OBJ_GHOST, 100, 199, f);
    SetVar(pusher, "phy_linear_velocity_x", 120);  // pixels per second
    for (int k = 0; k < 5; ++k) Particle(140 + 8 * k, 234);
    for (int frame = 0; frame < 90; ++frame) {
        Frames(1);
        ASSERT_FALSE(AnyInside(pusher)) << frame;
        ASSERT_FALSE(AnyInside(floor)) << frame;
    }
    const float face = pusher->x + 10;
    EXPECT_NEAR(pusher->x, 100 + 120 * 1.5, 0.5);
    float speed = 0;
    int32_t nearest = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        EXPECT_GE(At(i).x, face + 2) << i << " is ahead of the body's face";
        EXPECT_LT(At(i).y, 240) << i << " is above the floor";
        speed += P().Velocity(i).x / kScale / Count();
        if (At(i).x < At(nearest).x) nearest = i;
    }
    // They go with it: the nearest close to its face, all at about its speed.
    EXPECT_LT(At(nearest).x, face + 20);
    EXPECT_NEAR(speed, 120, 30);
}

TEST_F(PhysicsLiquidTest, RegionDeletesRemoveExactlyTheParticlesInside) {
    Call("physics_world_gravity", nullptr, {0, 0});
    // A lattice 2 diameters apart: no neighbours, so nothing moves.
    std::vector<b2Vec2> made;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            made.push_back(b2Vec2(100 + 20 * x + 0.5f * y, 100 + 20 * y));
            Particle(made.back().x, made.back().y);
        }
    struct Case {
        const char* builtin;
        std::vector<double> args;
        std::function<bool(b2Vec2)> inside;
    } cases[] = {
        {"physics_particle_delete_region_circle", {150, 150, 41},
         [](b2Vec2 p) { return (p - b2Vec2(150, 150)).Length() <= 41; }},
        {"physics_particle_delete_region_box", {300, 250, 30.25, 45},
         [](b2Vec2 p) { return std::fabs(p.x - 300) <= 30.25 && std::fabs(p.y - 250) <= 45; }},
        {"physics_particle_delete_region_circle", {250, 150, -25},
         [](b2Vec2 p) { return (p - b2Vec2(250, 150)).Length() <= 25; }},
    };
    std::vector<b2Vec2> expected = made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        Call(c.builtin, nullptr, c.args);
        ASSERT_EQ(errors, 0) << error;
        Frames(1);
        const size_t before = expected.size();
        expected.erase(std::remove_if(expected.begin(), expected.end(), c.inside), expected.end());
        EXPECT_LT(expected.size(), before);
        ASSERT_EQ(Count(), static_cast<int32_t>(expected.size()));
        for (int32_t i = 0; i < Count(); ++i) {
            EXPECT_NEAR(At(i).x, expected[i].x, 1e-3);
            EXPECT_NEAR(At(i).y, expected[i].y, 1e-3);
        }
    }
    // A triangle from a list: (100, 300) (340, 300) (100, 400).
    const double list = Call("ds_list_create", nullptr, {});
    {
        for (double v : {100.0, 300.0, 340.0, 300.0, 100.0, 400.0}) Call("ds_list_add", nullptr, {list, v});
        Call("physics_particle_delete_region_poly", nullptr, {list});
        Frames(1);
        b2PolygonShape tri;
        const b2Vec2 pts[3] = {{100, 300}, {340, 300}, {100, 400}};
        tri.Set(pts, 3);
        const b2Transform id(b2Vec2(0, 0), b2Rot(0));
        expected.erase(std::remove_if(expected.begin(), expected.end(), [&](b2Vec2 p) { return tri.TestPoint(id, p); }),
                       expected.end());
        ASSERT_EQ(Count(), static_cast<int32_t>(expected.size()));
    }
}

TEST_F(PhysicsLiquidTest, WallParticlesStayAndJoinedGroupsBecomeOne) {
    const double wall = Particle(50, 50, 4);
    Block(200, 100, 15, 15);
    const double b = Block(400, 100, 15, 15);
    Call("physics_particle_group_begin", nullptr, {0, 0, 600, 100, 0, 0, 0, 0, 0, 1, 1, 0});
    Call("physics_particle_group_circle", nullptr, {15, 0});
    Call("physics_particle_group_end", nullptr, {});
    const double na = Call("physics_particle_group_count", nullptr, {0});
    const double nb = Call("physics_particle_group_count", nullptr, {b});
    const double nc = Call("physics_particle_group_count", nullptr, {2});
    Call("physics_particle_group_join", nullptr, {2, 0});
    EXPECT_EQ(Call("physics_particle_group_count", nullptr, {2}), na + nc);
    EXPECT_EQ(Call("physics_particle_group_count", nullptr, {0}), 0);
    EXPECT_EQ(World()->ParticleGroup(0), nullptr);
    EXPECT_EQ(Call("physics_particle_group_count", nullptr, {b}), nb) << "the others keep their particles";
    // The joined group's particles are one run: its data holds both.
    const PhysicsParticleGroup* joined = World()->ParticleGroup(2);
    int left = 0, right = 0;
    for (int32_t i = joined->first; i < joined->last; ++i) (At(i).x < 300 ? left : right)++;
    EXPECT_EQ(left, na);
    EXPECT_EQ(right, nc);
    Frames(30);
    EXPECT_EQ(At(static_cast<int32_t>(wall)).y, 50.0f);
    EXPECT_EQ(Count(), 1 + na + nb + nc);
    Call("physics_particle_group_delete", nullptr, {2});
    Frames(1);
    EXPECT_EQ(Count(), 1 + nb);
    EXPECT_EQ(errors, 0) << error;
}

}  // namespace

}  // namespace PhysicsLiquid_test
