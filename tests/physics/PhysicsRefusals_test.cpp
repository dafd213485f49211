// Bad input to the physics builtins: one clear error each, the call
// skipped, nothing handed to the library that it would assert on.
#include "physics/PhysicsGame.h"

#include <functional>

namespace PhysicsRefusals_test {

using namespace physics_test;

namespace {

class PhysicsRefusalsTest : public PhysicsGame {};

// A check written as x > 0 is false for NaN, so conditions phrased that way refuse it without a
// separate test. An infinity would pass such a check and has to be caught by a validity check.
const double kNaN = std::nan("");
const double kInf = INFINITY;

// Each table row names a builtin, builds its arguments and gives the exact error text. The loop
// makes the call and checks for one error and an unchanged fixture count. Body count, joint count
// and position are compared once after all the rows, so a leak there shows up without naming its
// row.
TEST_F(PhysicsRefusalsTest, BadArgumentsRaiseOneErrorAndChangeNothing) {
    CInstance* a = Bound(OBJ_GHOST, 100, 100, Box(5, 5, 1));
    CInstance* b = Bound(OBJ_GHOST, 200, 100, Box(5, 5, 1));
    // The limits -10 and 10 matter later: the row that writes -30 to this joint is refused because
    // the value crosses them.
    const double revolute = Call("physics_joint_revolute_create", a, {-1, double(b->id), 150, 100, -10, 10, 1, 0, 0, 0, 0});
    const double friction = Call("physics_joint_friction_create", a, {-1, double(b->id), 150, 100, 1, 1, 0});
    // Both ids feed rows of the table. Had a creation failed, those rows would test a missing
    // joint instead of a bad value, so the test stops here.
    ASSERT_GT(revolute, 0);
    ASSERT_GT(friction, 0);
    struct Case {
        const char* builtin;
        // A function rather than a list, so that a row's fixture description is made only when its
        // turn comes.
        std::function<std::vector<double>()> args;
        const char* message;
        // True when the builtin has to run with the instance a as self; otherwise self is null.
        bool onA = false;
    };
    // A fresh description with a shape set by the builtin and value.
    auto shaped = [&](const char* setter, std::vector<double> values) {
        // Setter and values are captured by copy because the returned lambda runs in the loop,
        // long after this call's parameters are gone.
        return [this, setter, values] {
            const double f = Call("physics_fixture_create", nullptr, {});
            std::vector<double> args = {f};
            // The id goes first, then the shape values: {0, 5} becomes {f, 0, 5}.
            args.insert(args.end(), values.begin(), values.end());
            Call(setter, nullptr, args);
            // With a valid density, the shape is all that the bind can object to.
            Call("physics_fixture_set_density", nullptr, {f, 1});
            return std::vector<double>{f, -1};
        };
    };
    auto fixed = [](std::vector<double> v) { return [v] { return v; }; };
    // Messages are compared whole, so the trailing space or newline in some of them counts. The
    // reference captures are sound because a, b and the joint ids outlive the table.
    const Case cases[] = {
        {"physics_fixture_bind", shaped("physics_fixture_set_box_shape", {0, 5}), "hx > 0.0f && hy > 0.0f ", true},
        {"physics_fixture_bind", shaped("physics_fixture_set_box_shape", {-3, 5}), "hx > 0.0f && hy > 0.0f ", true},
        {"physics_fixture_bind", shaped("physics_fixture_set_box_shape", {kNaN, 5}), "hx > 0.0f && hy > 0.0f ", true},
        {"physics_fixture_bind", shaped("physics_fixture_set_circle_shape", {0}), "radius > 0.0f ", true},
        {"physics_fixture_bind", shaped("physics_fixture_set_circle_shape", {-2}), "radius > 0.0f ", true},
        {"physics_fixture_bind", shaped("physics_fixture_set_edge_shape", {1, 1, 1, 1}),
         "b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop ", true},
        {"physics_fixture_bind", shaped("physics_fixture_set_edge_shape", {0, kInf, 1, 1}),
         "v1.IsValid() && v2.IsValid() ", true},
        {"physics_fixture_bind", shaped("physics_fixture_set_chain_shape", {0}), "count >= 2 ", true},
        {"physics_fixture_bind", [&] {
             // The reverse of the shaped rows: a good 5 by 5 box, with the density -1 as the only
             // fault.
             const double f = Call("physics_fixture_create", nullptr, {});
             Call("physics_fixture_set_box_shape", nullptr, {f, 5, 5});
             Call("physics_fixture_set_density", nullptr, {f, -1});
             return std::vector<double>{f, -1};
         }, "def->density >= 0.0f ", true},
        {"physics_fixture_bind", fixed({4242, -1}), "The physics fixture does not exist", true},
        {"physics_fixture_set_box_shape", fixed({4242, 1, 1}), "The physics fixture does not exist"},
        {"physics_fixture_bind", [&] { return std::vector<double>{Call("physics_fixture_create", nullptr, {}), -1}; },
         "No fixture shape data present for obj_ghost\n", true},
        {"physics_apply_force", fixed({kNaN, 0, 1, 1}), "force.IsValid() && point.IsValid() ", true},
        {"physics_apply_impulse", fixed({0, 0, kInf, 1}), "impulse.IsValid() && point.IsValid() ", true},
        {"physics_apply_torque", fixed({kNaN}), "b2IsValid(torque) ", true},
        {"physics_mass_properties", fixed({1, 50, 50, 0.1}), "m_I > 0.0f ", true},
        {"physics_world_gravity", fixed({kNaN, 0}), "gravity.IsValid() "},
        {"physics_joint_set_value", [&] { return std::vector<double>{friction, 24, -1}; }, "b2IsValid(force) && force >= 0.0f "},
        {"physics_joint_set_value", [&] { return std::vector<double>{revolute, 20, -30}; }, "lower <= upper "},
        {"physics_joint_set_value", [&] { return std::vector<double>{revolute, 7, kNaN}; }, "b2IsValid(value) "},
        {"physics_joint_get_value", fixed({9999, 1}), "A joint does not exist"},
        {"physics_joint_enable_motor", fixed({9999, 1}), "A joint does not exist"},
        {"physics_joint_pulley_create", [&] { return std::vector<double>{-1, double(b->id), 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}; },
         "ratio > b2_epsilon ", true},
        {"physics_joint_prismatic_create", [&] { return std::vector<double>{-1, double(b->id), 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}; },
         "axis.LengthSquared() > 0.0f ", true},
        {"physics_joint_wheel_create", [&] { return std::vector<double>{-1, double(b->id), 0, 0, kNaN, 1, 0, 0, 0, 0, 0, 0}; },
         "axis.LengthSquared() > 0.0f ", true},
        {"physics_joint_distance_create", [&] { return std::vector<double>{-1, double(b->id), kInf, 0, 0, 0, 0}; },
         "b2IsValid(value) ", true},
        {"physics_joint_rope_create", [&] { return std::vector<double>{-1, double(b->id), 0, 0, 0, 0, -5, 0}; },
         "def->maxLength >= 0.0f ", true},
        {"physics_world_create", fixed({0}), "scale > 0.0f "},
    };
    // Taken after the setup, so the two bound bodies and the two joints are already counted.
    const int bodies = World()->LibraryWorld()->GetBodyCount();
    const int joints = World()->LibraryWorld()->GetJointCount();
    // A copy, not a reference, so it keeps the old position even if the body moves.
    const b2Vec2 where = Rec(a)->body->GetPosition();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " " + c.message);
        const std::vector<double> args = c.args();
        // Counted after the arguments are built, since many rows create a description there.
        // Counting earlier would show one more even when the call was refused.
        const int fixturesBefore = CPhysicsFixture::Count();
        const double result = Call(c.builtin, c.onA ? a : nullptr, args);
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(error, c.message);
        // A refused call may return NaN, which would fail any comparison, so only real numbers are
        // checked. None may be positive, as the id of a created joint is.
        if (!std::isnan(result)) {
            EXPECT_LE(result, 0.0);
        }
        EXPECT_EQ(CPhysicsFixture::Count(), fixturesBefore);
    }
    // Nothing reached the library: no body, joint or move was made.
    EXPECT_EQ(World()->LibraryWorld()->GetBodyCount(), bodies);
    EXPECT_EQ(World()->LibraryWorld()->GetJointCount(), joints);
    // Exact equality works because no frame has run since the position was taken.
    EXPECT_EQ(Rec(a)->body->GetPosition(), where);
    // The last row asked for a scale of 0, and the existing world must keep its own.
    EXPECT_FLOAT_EQ(World()->scale, kScale);
    // Bad phy_ writes are refused the same way.
    EXPECT_FALSE(SetVar(a, "phy_position_x", kNaN));
    EXPECT_FALSE(SetVar(a, "phy_linear_damping", -1));
    // Stepping shows whether a NaN got into the body: it would spread through the integration and
    // reach a->x when positions are written back.
    Frames(2);
    EXPECT_TRUE(std::isfinite(a->x));
}

// Every builtin of the world, fixtures, bodies and joints in a room without
// a physics world: one error each, nothing made.
TEST_F(PhysicsRefusalsTest, CallsWithoutAWorldRaiseTheirMessage) {
    // The instance and the spare description are made while the room still has its world, because
    // binding needs one.
    CInstance* a = Bound(OBJ_GHOST, 100, 100, Box(5, 5, 1));
    const double f = Box(5, 5, 1);
    CRoom* room = Room_GetCurrent();
    CPhysicsWorld* world = room->physicsWorld;
    // Only the room's pointer is cleared. The world and the body of a stay alive, held by the
    // local pointer until it is put back.
    room->physicsWorld = nullptr;
    const std::string w = "The current room does not have a physics world representation";
    struct Case {
        const char* builtin;
        std::vector<double> args;
        std::string message;
    } cases[] = {
        {"physics_world_gravity", {0, 10}, w},
        {"physics_world_update_speed", {30}, w},
        {"physics_world_update_iterations", {3}, w},
        {"physics_world_draw_debug", {1}, w},
        {"physics_pause_enable", {1}, "physics_pause_enable() " + w},
        {"physics_fixture_set_circle_shape", {f, 3}, w},
        {"physics_fixture_set_box_shape", {f, 3, 3}, w},
        {"physics_fixture_set_edge_shape", {f, 0, 0, 3, 3}, w},
        {"physics_fixture_add_point", {f, 1, 1}, w},
        {"physics_fixture_bind", {f, -1}, "Cannot bind a fixture if no physics world exists for the current room"},
        {"physics_fixture_bind_ext", {f, -1, 1, 1}, "Cannot bind a fixture if no physics world exists for the current room"},
        {"physics_remove_fixture", {-1, 0}, "Cannot bind a fixture if no physics world exists for the current room"},
        {"physics_apply_force", {0, 0, 1, 1}, w},
        {"physics_apply_impulse", {0, 0, 1, 1}, w},
        {"physics_apply_local_force", {0, 0, 1, 1}, w},
        {"physics_apply_local_impulse", {0, 0, 1, 1}, w},
        {"physics_apply_angular_impulse", {1}, w},
        {"physics_mass_properties", {1, 0, 0, 1}, w},
        {"physics_draw_debug", {}, w},
        {"physics_test_overlap", {0, 0, 0, -1}, w},
        {"physics_joint_distance_create", {-1, -1, 0, 0, 1, 1, 0}, w},
        {"physics_joint_delete", {1}, w},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        Call(c.builtin, a, c.args);
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(error, c.message);
    }
    // Reading gives NaN even though a still has its record, so the variable depends on the room's
    // world.
    EXPECT_TRUE(std::isnan(Var(a, "phy_position_x")));
    EXPECT_FALSE(SetVar(a, "phy_position_x", 3));
    EXPECT_EQ(std::string(Error_LastRaised()), "Can not set any physics properties as physics has not been in this room.");
    room->physicsWorld = world;
    // Just the fixture from the setup is left. A bind that got through would have made it two.
    EXPECT_EQ(Rec(a)->fixtures.size(), 1u);
}

}  // namespace

}  // namespace PhysicsRefusals_test
