// The physics world of a room: stepping in sub-steps, pause and paths,
// removal of marked instances, write-back, the contact stack and collision
// events, collision categories, debug drawing and the world's teardown.
#include "physics/PhysicsGame.h"

#include "core/Console.h"
#include "physics/Physics_Hooks.h"
#include "support/CaptureConsole.h"
#include "world/Path.h"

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

}  // namespace
