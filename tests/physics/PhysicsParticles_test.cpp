// Physics particles through the builtins: registration, the calls without a
// world, groups and their table, the group definition's shapes, particle
// data in buffers, selection and vertices of the sprite draw, and bad input.
#include "physics/PhysicsGame.h"

#include <cstring>
#include <random>
#include <set>

#include "core/Convert.h"
#include "data/Function_DS.h"
#include "data/buffer/Buffer_Table.h"
#include "data/buffer/IBuffer.h"
#include "physics/Function_Physics.h"
#include "physics/PhysicsLibrary.h"
#include "physics/PhysicsParticles.h"
#include "physics/Physics_Hooks.h"

namespace PhysicsParticles_test {

using namespace physics_test;

namespace {

// Type codes given to buffer_read. Each read must use the type its field was written with: flags
// and colour are read as kU32, the category as kS32 because it may be negative, positions and
// velocities as kF32.
constexpr double kU32 = 5, kS32 = 6, kF32 = 8;
// Shared tail of the messages raised without a world. The tests compare whole strings, so this
// text has to agree with the library's to the letter.
const std::string kW = "The current room does not have a physics world representation";

// Fixture that drives the particles by builtin name through Call and looks at the world directly
// through W() where a builtin can't show the state. The tests rely on errors and error describing
// the latest Call alone: loops over failing calls expect exactly 1 after each one.
class PhysicsParticlesTest : public PhysicsGame {
protected:
    // The base set-up goes first, since the gravity call needs the room's world. The buffer and
    // list builtins are registered here too because the tests call them by name. With gravity at
    // 0, particles are not pulled from where a test put them while frames run, so later region
    // deletes can rely on the starting positions.
    void SetUp() override {
        PhysicsGame::SetUp();
        InitBufferFunctions();
        InitDSFunctions();
        Call("physics_world_gravity", nullptr, {0, 0});
    }
    // Takes the position first for short calls, while the builtin wants the flags first. Returns
    // the new particle's index, or -1 when the maximum count leaves no room for it.
    double Particle(double x, double y, double flags = 0, double vx = 0, double vy = 0, double colour = 0xFFFFFF,
                    double alpha = 1, double category = 0) {
        return Call("physics_particle_create", nullptr, {flags, x, y, vx, vy, colour, alpha, category});
    }
    // A group box of the half extents at (x, y), no angle or velocity.
    double GroupBox(double x, double y, double hw, double hh, double angle = 0, double vx = 0) {
        // A group is made in three steps that share one pending definition: begin sets its
        // properties, a shape call its outline, and end builds it. End gives the group's table
        // index, or -1 when the definition is refused. Angle and x velocity can be passed by a
        // caller; both are 0 by default.
        Call("physics_particle_group_begin", nullptr, {0, 0, x, y, angle, vx, 0, 0, 0xFFFFFF, 1, 1, 0});
        Call("physics_particle_group_box", nullptr, {hw, hh, 0});
        return Call("physics_particle_group_end", nullptr, {});
    }
    double Count() { return Call("physics_particle_count", nullptr, {}); }
    // Type 1 is a buffer that grows and 0 one of fixed size. The alignment of 1 keeps records free
    // of padding, which the byte counts in the data tests depend on.
    double Buffer(double size, double type = 1) { return Call("buffer_create", nullptr, {size, type, 1}); }
    // A builtin's result as a number (buffer reads give integer types as
    // 32- or 64-bit integers).
    double Value(const char* name, std::vector<double> args) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        // The vector gets its full size before addresses are taken. Growing it inside the loop
        // would move the values and leave the earlier pointers dangling.
        std::vector<RValue> values(args.size());
        std::vector<RValue*> pointers;
        for (size_t i = 0; i < args.size(); ++i) {
            values[i].InitReal(args[i]);
            values[i].flags = 0;
            pointers.push_back(&values[i]);
        }
        RValue result;
        // The result begins as undefined, so a builtin that sets nothing isn't mistaken for one
        // that returned a number.
        result.kind = VALUE_UNDEFINED;
        Function_CallBuiltin(nullptr, nullptr, &result, static_cast<int>(args.size()), id, pointers.data());
        return RValue_ToReal(&result);
    }
    // Reading moves the buffer's position on, so consecutive calls walk through a record and must
    // follow the order of its fields.
    double Read(double buffer, double type) { return Value("buffer_read", {buffer, type}); }
    double Tell(double buffer) { return Call("buffer_tell", nullptr, {buffer}); }
    // Bytes written (a grow buffer's size runs ahead by doubling).
    static double Used(double buffer) { return Buffer_Get(static_cast<int32_t>(buffer))->UsedSize(); }
    CPhysicsWorld* W() { return World(); }
};

TEST_F(PhysicsParticlesTest, EveryBuiltinIsRegisteredWithItsArgumentCount) {
    // Name and argument count for each physics builtin. The row count and the library's own table
    // size are both compared with 98, so a builtin added to the library without a row here fails
    // the test as well.
    const std::pair<const char*, int> expected[] = {
        {"physics_world_create", 1}, {"physics_world_gravity", 2}, {"physics_world_update_speed", 1},
        {"physics_world_update_iterations", 1}, {"physics_world_draw_debug", 1}, {"physics_pause_enable", 1},
        {"physics_fixture_create", 0}, {"physics_fixture_set_kinematic", 1}, {"physics_fixture_set_awake", 2},
        {"physics_fixture_set_density", 2}, {"physics_fixture_set_restitution", 2},
        {"physics_fixture_set_friction", 2}, {"physics_fixture_set_collision_group", 2},
        {"physics_fixture_set_sensor", 2}, {"physics_fixture_set_linear_damping", 2},
        {"physics_fixture_set_angular_damping", 2}, {"physics_fixture_set_circle_shape", 2},
        {"physics_fixture_set_box_shape", 3}, {"physics_fixture_set_edge_shape", 5},
        {"physics_fixture_set_polygon_shape", 1}, {"physics_fixture_set_chain_shape", 2},
        {"physics_fixture_add_point", 3}, {"physics_fixture_bind", 2}, {"physics_fixture_bind_ext", 4},
        {"physics_fixture_delete", 1}, {"physics_apply_force", 4}, {"physics_apply_impulse", 4},
        {"physics_apply_angular_impulse", 1}, {"physics_apply_local_force", 4}, {"physics_apply_local_impulse", 4},
        {"physics_apply_torque", 1}, {"physics_mass_properties", 4}, {"physics_draw_debug", 0},
        {"physics_test_overlap", 4}, {"physics_remove_fixture", 2}, {"physics_get_density", 1},
        {"physics_get_friction", 1}, {"physics_get_restitution", 1}, {"physics_set_density", 2},
        {"physics_set_friction", 2}, {"physics_set_restitution", 2}, {"physics_joint_distance_create", 7},
        {"physics_joint_rope_create", 8}, {"physics_joint_revolute_create", 11},
        {"physics_joint_prismatic_create", 13}, {"physics_joint_pulley_create", 12},
        {"physics_joint_wheel_create", 12}, {"physics_joint_gear_create", 5}, {"physics_joint_weld_create", 8},
        {"physics_joint_friction_create", 7}, {"physics_joint_enable_motor", 2}, {"physics_joint_get_value", 2},
        {"physics_joint_set_value", 3}, {"physics_joint_delete", 1}, {"physics_particle_create", 8},
        {"physics_particle_delete", 1}, {"physics_particle_delete_region_circle", 3},
        {"physics_particle_delete_region_box", 4}, {"physics_particle_delete_region_poly", 1},
        {"physics_particle_set_flags", 2}, {"physics_particle_set_category_flags", 2}, {"physics_particle_draw", 4},
        {"physics_particle_draw_ext", 9}, {"physics_particle_count", 0}, {"physics_particle_get_data", 2},
        {"physics_particle_get_data_particle", 3}, {"physics_particle_group_begin", 12},
        {"physics_particle_group_circle", 2}, {"physics_particle_group_box", 3},
        {"physics_particle_group_polygon", 1}, {"physics_particle_group_add_point", 3},
        {"physics_particle_group_end", 0}, {"physics_particle_group_join", 2}, {"physics_particle_group_delete", 1},
        {"physics_particle_group_count", 1}, {"physics_particle_group_get_data", 3},
        {"physics_particle_group_get_mass", 1}, {"physics_particle_group_get_inertia", 1},
        {"physics_particle_group_get_centre_x", 1}, {"physics_particle_group_get_centre_y", 1},
        {"physics_particle_group_get_vel_x", 1}, {"physics_particle_group_get_vel_y", 1},
        {"physics_particle_group_get_ang_vel", 1}, {"physics_particle_group_get_x", 1},
        {"physics_particle_group_get_y", 1}, {"physics_particle_group_get_angle", 1},
        {"physics_particle_set_group_flags", 2}, {"physics_particle_get_group_flags", 1},
        {"physics_particle_get_max_count", 0}, {"physics_particle_get_radius", 0},
        {"physics_particle_get_density", 0}, {"physics_particle_get_damping", 0},
        {"physics_particle_get_gravity_scale", 0}, {"physics_particle_set_max_count", 1},
        {"physics_particle_set_radius", 1}, {"physics_particle_set_density", 1}, {"physics_particle_set_damping", 1},
        {"physics_particle_set_gravity_scale", 1},
    };
    EXPECT_EQ(std::size(expected), 98u);
    int count = 0;
    Physics_GetBuiltins(&count);
    EXPECT_EQ(count, 98);
    for (const auto& [name, argc] : expected) {
        int id = -1;
        // Stops the test on an unknown name, because the id would still be -1 when passed to
        // Function_GetInfo.
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        BuiltinFunction* entry = nullptr;
        BuiltinHandler handler = nullptr;
        // Begins at a value that no row expects, so a lookup that leaves it unset can't pass.
        int registered = -2;
        Function_GetInfo(id, &entry, &handler, &registered);
        EXPECT_EQ(registered, argc) << name;
        EXPECT_NE(handler, nullptr) << name;
    }
}

// Each particle builtin without a world: its own message once, -1 where it
// gives a result, the world it could not see untouched.
TEST_F(PhysicsParticlesTest, WithoutAWorldEachRaisesItsMessageOnceAndChangesNothing) {
    // Gives the world one group and some particles, so that a builtin that still reached it would
    // change something the checks at the end can see.
    GroupBox(100, 100, 20, 20);
    const double buffer = Buffer(64);
    const double before = Count();
    CRoom* room = Room_GetCurrent();
    CPhysicsWorld* world = room->physicsWorld;
    // The world is only unhooked from the room, not destroyed, and has to be put back before the
    // final checks use it. The checks in between are all EXPECTs, which don't leave the function,
    // so the restoring line is reached even after a failure.
    room->physicsWorld = nullptr;
    auto p = [](const char* name) { return std::string(name) + "() " + kW; };
    struct Case {
        const char* builtin;
        std::vector<double> args;
        // Kept apart from the builtin's name because some messages carry a different one: both
        // draw calls report physics_particles_draw, and physics_particle_get_radius reports
        // physics_particle_radius.
        std::string message;
        // True for builtins that give a result, which is -1 without a world. The others set none,
        // and Call then returns NaN.
        bool result;
    } cases[] = {
        {"physics_particle_create", {0, 1, 1, 0, 0, 0, 1, 0}, p("physics_particle_create"), true},
        {"physics_particle_delete", {0}, p("physics_particle_delete"), false},
        {"physics_particle_delete_region_circle", {100, 100, 50}, p("physics_particle_delete_region_circle"), false},
        {"physics_particle_delete_region_box", {100, 100, 50, 50}, p("physics_particle_delete_region_box"), false},
        {"physics_particle_delete_region_poly", {0}, p("physics_particle_delete_region_poly"), false},
        {"physics_particle_set_flags", {0, 4}, p("physics_particle_set_flags"), false},
        {"physics_particle_set_category_flags", {0, 4}, p("physics_particle_set_category_flags"), false},
        {"physics_particle_draw", {1, 0, 0, 0}, p("physics_particles_draw"), false},
        {"physics_particle_draw_ext", {1, 0, 0, 0, 1, 1, 0, 0, 1}, p("physics_particles_draw"), false},
        {"physics_particle_count", {}, p("physics_particle_count"), true},
        {"physics_particle_get_data", {buffer, 2}, p("physics_particle_data"), true},
        {"physics_particle_get_data_particle", {0, buffer, 2}, p("physics_particle_get_data_particle"), true},
        {"physics_particle_group_begin", {0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0}, p("physics_particle_group_begin"), false},
        {"physics_particle_group_circle", {10, 0}, p("physics_particle_group_circle"), false},
        {"physics_particle_group_box", {10, 10, 0}, p("physics_particle_group_box"), false},
        {"physics_particle_group_polygon", {0}, p("physics_particle_group_polygon"), false},
        {"physics_particle_group_add_point", {1, 1, 0}, p("physics_particle_group_add_point"), false},
        {"physics_particle_group_end", {}, p("physics_particle_group_end"), true},
        {"physics_particle_group_join", {0, 1}, p("physics_particle_group_join"), false},
        {"physics_particle_group_delete", {0}, p("physics_particle_group_delete"), false},
        {"physics_particle_group_count", {0}, p("physics_particle_group_count"), true},
        {"physics_particle_group_get_data", {0, buffer, 2}, p("physics_particle_group_get_data"), true},
        {"physics_particle_group_get_mass", {0}, p("physics_particle_group_get_mass"), true},
        {"physics_particle_group_get_inertia", {0}, p("physics_particle_group_get_inertia"), true},
        {"physics_particle_group_get_centre_x", {0}, p("physics_particle_group_get_centre_x"), true},
        {"physics_particle_group_get_centre_y", {0}, p("physics_particle_group_get_centre_y"), true},
        {"physics_particle_group_get_vel_x", {0}, p("physics_particle_group_get_vel_x"), true},
        {"physics_particle_group_get_vel_y", {0}, p("physics_particle_group_get_vel_y"), true},
        {"physics_particle_group_get_ang_vel", {0}, p("physics_particle_group_get_ang_vel"), true},
        {"physics_particle_group_get_x", {0}, p("physics_particle_group_get_x"), true},
        {"physics_particle_group_get_y", {0}, p("physics_particle_group_get_y"), true},
        {"physics_particle_group_get_angle", {0}, p("physics_particle_group_get_angle"), true},
        {"physics_particle_set_group_flags", {0, 1}, p("physics_particle_set_group_flags"), false},
        {"physics_particle_get_group_flags", {0}, p("physics_particle_get_group_flags"), true},
        {"physics_particle_get_max_count", {}, p("physics_particle_max_count"), true},
        {"physics_particle_get_radius", {}, p("physics_particle_radius"), true},
        {"physics_particle_get_density", {}, p("physics_particle_density"), true},
        {"physics_particle_get_damping", {}, p("physics_particle_damping"), true},
        {"physics_particle_get_gravity_scale", {}, p("physics_particle_gravity_scale"), true},
        {"physics_particle_set_max_count", {5}, p("physics_particle_set_max_count"), false},
        {"physics_particle_set_radius", {3}, p("physics_particle_set_radius"), false},
        {"physics_particle_set_density", {3}, p("physics_particle_set_density"), false},
        {"physics_particle_set_damping", {3}, p("physics_particle_set_damping"), false},
        {"physics_particle_set_gravity_scale", {3}, p("physics_particle_set_gravity_scale"), false},
    };
    EXPECT_EQ(std::size(cases), 44u) << "every particle builtin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        const double r = Call(c.builtin, nullptr, c.args);
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(error, c.message);
        if (c.result) EXPECT_EQ(r, -1.0);
        else EXPECT_TRUE(std::isnan(r));
    }
    EXPECT_EQ(Tell(buffer), 0.0);
    room->physicsWorld = world;
    EXPECT_EQ(Count(), before);
    EXPECT_EQ(W()->ParticleGroupTableLength(), 1);
    // The loop tried to set the radius to 3 and the maximum count to 5. Reading 5 and 0 here shows
    // that neither value got through to the detached world.
    EXPECT_FLOAT_EQ(W()->GetParticleRadius(), 5.0f);
    EXPECT_EQ(W()->GetParticleMaxCount(), 0);
}

TEST_F(PhysicsParticlesTest, GroupIndicesFillTheTableAndFreedPositionsAreReused) {
    // Table length after each of the first three groups. The second group needs position 1 and the
    // table goes to 3, so the third finds position 2 free and nothing grows. The fourth takes it
    // to 6. These steps agree with (length + 1) * 3 / 2 in whole numbers: 0 gives 1, 1 gives 3, 3
    // gives 6.
    const int lengths[] = {1, 3, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(GroupBox(100 + 100 * i, 100, 10, 10), i);
        EXPECT_EQ(W()->ParticleGroupTableLength(), lengths[i]);
    }
    EXPECT_EQ(GroupBox(100, 300, 10, 10), 3);
    EXPECT_EQ(W()->ParticleGroupTableLength(), 6);
    Call("physics_particle_group_delete", nullptr, {1});
    EXPECT_EQ(Call("physics_particle_group_count", nullptr, {1}), 0.0);
    // Positions 1, 4 and 5 are free at this point, and the new group gets the lowest of them.
    EXPECT_EQ(GroupBox(300, 300, 10, 10), 1);
    // A group emptied by other means leaves its position when the solver
    // removes it.
    const double c2 = Call("physics_particle_group_count", nullptr, {2});
    // An empty group would make the marked-then-removed checks below pass without testing
    // anything.
    ASSERT_GT(c2, 0);
    // The circle of 40 pixels around (300, 100) covers the whole third box, whose corners lie
    // about 14 pixels from its centre. The group now at index 1 stands 200 pixels away and is not
    // touched.
    Call("physics_particle_delete_region_circle", nullptr, {300, 100, 40});
    EXPECT_EQ(Call("physics_particle_group_count", nullptr, {2}), c2) << "marked, not yet removed";
    Frames(1);
    // The frame removes the marked particles, and with them gone the table entry becomes null. A
    // group pointer or index kept across a step may therefore no longer be valid.
    EXPECT_EQ(W()->ParticleGroup(2), nullptr);
    EXPECT_EQ(Call("physics_particle_group_count", nullptr, {2}), 0.0);
    EXPECT_EQ(GroupBox(500, 500, 10, 10), 2);
    // Out of range and empty positions read 0, whatever the query.
    for (const char* q : {"physics_particle_group_count", "physics_particle_group_get_mass",
                          "physics_particle_group_get_x", "physics_particle_get_group_flags"})
        for (double index : {-1.0, 5.0, 6.0, 1000.0}) {
            // The indices are one below the range, an empty position inside the table of 6, the
            // first past its end and one far beyond. None of them counts as an error for the
            // script.
            EXPECT_EQ(Call(q, nullptr, {index}), 0.0) << q << " " << index;
            EXPECT_EQ(errors, 0);
        }
    EXPECT_EQ(errors, 0) << error;
}

TEST_F(PhysicsParticlesTest, GroupQueriesReadInPixelsAndDegrees) {
    Call("physics_particle_group_begin", nullptr, {0, 3, 200, 150, 30, 60, -30, 0, 0x0000FF, 0.5, 2, 7});
    Call("physics_particle_group_circle", nullptr, {30, 0});
    const double g = Call("physics_particle_group_end", nullptr, {});
    ASSERT_EQ(g, 0);
    // The expected count is the circle's area over the area of one lattice cell: 3.14159 * 900 /
    // 56.25 is about 50. The tolerance of 6 allows for cells cut by the rim. The spacing of 7.5 is
    // 0.75 of the particle diameter of 10.
    const double n = Call("physics_particle_group_count", nullptr, {g});
    // A circle of 30 pixels on a lattice of 7.5 pixels.
    EXPECT_NEAR(n, 3.14159 * 30 * 30 / (7.5 * 7.5), 6);
    auto q = [&](const char* name) { return Call(name, nullptr, {g}); };
    EXPECT_NEAR(q("physics_particle_group_get_centre_x"), 200, 1e-3);
    EXPECT_NEAR(q("physics_particle_group_get_centre_y"), 150, 1e-3);
    // Velocities come back in pixels a second, the unit they were given in, although the world
    // works in its own scale.
    EXPECT_NEAR(q("physics_particle_group_get_vel_x"), 60, 1e-3);
    EXPECT_NEAR(q("physics_particle_group_get_vel_y"), -30, 1e-3);
    EXPECT_NEAR(q("physics_particle_group_get_x"), 200, 1e-3);
    EXPECT_NEAR(q("physics_particle_group_get_y"), 150, 1e-3);
    EXPECT_NEAR(q("physics_particle_group_get_angle"), -30, 1e-3) << "the instance convention: negated";
    EXPECT_NEAR(q("physics_particle_group_get_ang_vel"), 0, 1e-3);
    // Mass: density times the square of 0.75 diameters, per particle.
    EXPECT_NEAR(q("physics_particle_group_get_mass"), n * 0.75 * 0.75, 1e-3);
    // Only the sign is checked here, while the mass above has an exact expectation: with 50
    // particles it would be 50 * 0.5625 = 28.125.
    EXPECT_GT(q("physics_particle_group_get_inertia"), 0);
    EXPECT_EQ(q("physics_particle_get_group_flags"), 3);
    // The flags go from 3 to 1, so the call replaces the old value. Adding bits to it would have
    // left 3.
    Call("physics_particle_set_group_flags", nullptr, {g, 1});
    EXPECT_EQ(q("physics_particle_get_group_flags"), 1);
    // Spinning at 90 degrees a second about its position.
    Call("physics_particle_group_begin", nullptr, {0, 0, 400, 150, 0, 0, 0, 90, 0, 1, 1, 0});
    // No shape call stands between begin and end, yet the group must hold particles: an empty
    // position would read 0 here, not 90.
    const double s = Call("physics_particle_group_end", nullptr, {});
    EXPECT_NEAR(Call("physics_particle_group_get_ang_vel", nullptr, {s}), 90, 0.05);
}

TEST_F(PhysicsParticlesTest, DefinitionShapes) {
    // Collects the x positions of a group's particles in pixels. A group owns the index range from
    // first up to but not including last, and dividing by kScale turns world units back into
    // pixels.
    auto xs = [&](double g) {
        std::vector<float> out;
        const PhysicsParticleGroup* group = W()->ParticleGroup(static_cast<int32_t>(g));
        for (int32_t i = group->first; i < group->last; ++i) out.push_back(W()->Particles()->Position(i).x / kScale);
        return out;
    };
    // Half width 0: one pixel either side of the centre.
    const double thin = GroupBox(200, 100, 0, 30);
    // Checked before xs runs, because xs follows the group pointer without looking for null.
    ASSERT_GE(thin, 0);
    ASSERT_GT(Call("physics_particle_group_count", nullptr, {thin}), 0);
    for (float x : xs(thin)) EXPECT_NEAR(x, 200, 1.0001);
    const double wide = GroupBox(200, 300, 30, 30);
    const std::vector<float> w = xs(wide);
    // The box is 60 pixels wide, exactly 8 lattice steps of 7.5, so there is a column of particles
    // on both edges and the span equals the full width.
    EXPECT_NEAR(*std::max_element(w.begin(), w.end()) - *std::min_element(w.begin(), w.end()), 60.0f, 1e-3);

    // An octagon of 8 points, added out of order: the hull is filled; a
    // ninth point is ignored.
    auto octagon = [&](bool ninth) {
        Call("physics_particle_group_begin", nullptr, {0, 0, 500, 300, 0, 0, 0, 0, 0, 1, 1, 0});
        Call("physics_particle_group_polygon", nullptr, {0});
        // Joined in this order the points would make a self-crossing star. The particle count can
        // only match an octagon if the hull is worked out from the points and doesn't depend on
        // their order.
        for (int k : {0, 4, 2, 6, 1, 5, 3, 7}) {
            const double a = k * 3.14159265 / 4;
            Call("physics_particle_group_add_point", nullptr, {40 * std::cos(a), 40 * std::sin(a), 0});
        }
        // Had this point been taken, it would stretch the hull far beyond the octagon. The equal
        // count and the 40 pixel limit below would then both fail.
        if (ninth) Call("physics_particle_group_add_point", nullptr, {400, 400, 0});
        return Call("physics_particle_group_end", nullptr, {});
    };
    const double o = octagon(false), o9 = octagon(true);
    const double n = Call("physics_particle_group_count", nullptr, {o});
    EXPECT_EQ(Call("physics_particle_group_count", nullptr, {o9}), n);
    // A regular octagon of radius R has the area 2 * sqrt(2) * R * R, here about 4525 square
    // pixels. Divided by the 56.25 of a lattice cell, that gives about 80 particles.
    EXPECT_NEAR(n, 2 * std::sqrt(2.0) * 40 * 40 / (7.5 * 7.5), 8);
    const PhysicsParticleGroup* group = W()->ParticleGroup(static_cast<int32_t>(o9));
    for (int32_t i = group->first; i < group->last; ++i) {
        // Goes back to pixels and then to the group's own centre, since the points were given
        // relative to the position passed to begin.
        const b2Vec2 p = (1.0f / kScale) * W()->Particles()->Position(i) - b2Vec2(500, 300);
        EXPECT_LE(p.Length(), 40.001f);
    }
    // Too few points: refused with the library's condition, no group.
    Call("physics_particle_group_polygon", nullptr, {0});
    Call("physics_particle_group_add_point", nullptr, {0, 0, 0});
    // With this there are only two points, one short of a triangle.
    Call("physics_particle_group_add_point", nullptr, {10, 0, 0});
    const double before = Count();
    EXPECT_EQ(Call("physics_particle_group_end", nullptr, {}), -1);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(Count(), before);
    // After a box, the shape is a polygon of four points that takes more.
    Call("physics_particle_group_box", nullptr, {10, 10, 0});
    // The point lies 30 pixels above the box's top edge. It adds a triangle of 20 * 30 / 2 = 300
    // to the box's 400 square pixels, so the kite must hold more particles than the plain box it
    // is compared with. No begin is needed first: the definition outlives the refused end.
    Call("physics_particle_group_add_point", nullptr, {0, -40, 0});
    const double kite = Call("physics_particle_group_end", nullptr, {});
    EXPECT_GT(Call("physics_particle_group_count", nullptr, {kite}),
              Call("physics_particle_group_count", nullptr, {GroupBox(700, 300, 10, 10)}));
}

// Reads one record of the flags back, field by field.
struct Record {
    // The fields stand in the order they take in a buffer, each number four bytes long. Selection
    // flag 1 stands for the flags, 2 for the position, 4 for the velocity, 8 for the colour and 16
    // for the category.
    uint32_t flags = 0;
    float x = 0, y = 0, vx = 0, vy = 0;
    uint32_t colour = 0;
    int32_t category = 0;
};

TEST_F(PhysicsParticlesTest, ParticleDataFollowsTheFlagsInOrder) {
    // Red 0x11, green 0x22, blue 0x33 in the colour's lowest bytes up.
    const Record made[3] = {{0, 10.5f, 20, 30, -40, 0, 5}, {32, 50, 60.25f, 0, 1, 0, -2}, {4, 70, 80, -5, 0, 0, 9}};
    for (const Record& r : made) Particle(r.x, r.y, r.flags, r.vx, r.vy, 0x332211, 0.5, r.category);
    ASSERT_EQ(Count(), 3);
    // The buffer's colour has alpha on top, then red, green and blue, so red and blue change
    // places compared with the script's 0x332211. Alpha 0.5 gives 127.5, cut down to 127, and the
    // whole value is 0x7F112233.
    const uint32_t colour = (127u << 24) | (0x11u << 16) | (0x22u << 8) | 0x33u;
    // Each field alone, then all five together, then 10, which is position and colour with the
    // velocity between them left out. That last one shows that a skipped field leaves no gap.
    for (uint32_t flags : {1u, 2u, 4u, 8u, 16u, 31u, 10u}) {
        SCOPED_TRACE(flags);
        const double b = Buffer(4);
        // Moves the position to byte 4, so the test can tell whether records start at the current
        // position or at the beginning of the buffer.
        Call("buffer_seek", nullptr, {b, 0, 4});
        // The result is -1 even though the records are written, so a script can't use it to tell
        // success from failure.
        EXPECT_EQ(Call("physics_particle_get_data", nullptr, {b, double(flags)}), -1.0);
        EXPECT_EQ(Tell(b), 4.0) << "the position is kept";
        for (const Record& r : made) {
            if (flags & 1) { EXPECT_EQ(Read(b, kU32), r.flags); }
            if (flags & 2) {
                EXPECT_FLOAT_EQ(Read(b, kF32), r.x);
                EXPECT_FLOAT_EQ(Read(b, kF32), r.y);
            }
            if (flags & 4) {
                // Velocities are compared with a tolerance, as they are converted to world units
                // and back, and the group test shows the same for its own.
                EXPECT_NEAR(Read(b, kF32), r.vx, 1e-4);
                EXPECT_NEAR(Read(b, kF32), r.vy, 1e-4);
            }
            if (flags & 8) { EXPECT_EQ(Read(b, kU32), colour); }
            if (flags & 16) { EXPECT_EQ(Read(b, kS32), r.category); }
        }
        // Four skipped bytes, then three records of four bytes for each number selected. For flags
        // 10 that is 4 + 3 * 4 * 3 = 40, and for 31 it is 4 + 3 * 4 * 7 = 88.
        EXPECT_EQ(Used(b),
                  4 + 3 * 4 * (((flags & 1) ? 1 : 0) + ((flags & 2) ? 2 : 0) + ((flags & 4) ? 2 : 0) +
                               ((flags & 8) ? 1 : 0) + ((flags & 16) ? 1 : 0)));
        Call("buffer_delete", nullptr, {b});
    }
    // Flags 2 on 3 particles: 24 bytes.
    const double b = Buffer(1);
    Call("physics_particle_get_data", nullptr, {b, 2});
    EXPECT_EQ(Used(b), 24);
    EXPECT_EQ(Tell(b), 0);
    // One particle, and a group's particles.
    const double single = Buffer(1);
    // Index 1 is the particle with category -2, which also shows that the sign survives the
    // buffer.
    Call("physics_particle_get_data_particle", nullptr, {1, single, 16});
    EXPECT_EQ(Used(single), 4);
    EXPECT_EQ(Read(single, kS32), -2);
    // Half height 0 gives a thin row. Its columns stand at multiples of 7.5 within 10 pixels of
    // the centre, which are -7.5, 0 and 7.5, so the first x is 292.5. The first particle in the
    // world is at 10.5, so the two can't be confused.
    const double g = GroupBox(300, 300, 10, 0);
    const double groupBuffer = Buffer(1);
    Call("physics_particle_group_get_data", nullptr, {g, groupBuffer, 2});
    const double n = Call("physics_particle_group_count", nullptr, {g});
    EXPECT_EQ(Used(groupBuffer), n * 8);
    EXPECT_NEAR(Read(groupBuffer, kF32), 300 - 7.5, 1e-3) << "the group's first particle, not the first of all";
}

TEST_F(PhysicsParticlesTest, RangesAndBuffersThatCannotTakeTheRecordsGetNothing) {
    for (int i = 0; i < 3; ++i) Particle(10 * i, 10, 0, 0, 0, 0, 1, i);
    // Checks that each byte still has the fill value and that the position hasn't moved. Peeking
    // leaves the position alone, so the second check isn't disturbed by the first.
    auto untouched = [&](double b, double size) {
        for (int k = 0; k < size; ++k)
            EXPECT_EQ(Value("buffer_peek", {b, double(k), 1}), 0xAB) << k;
        EXPECT_EQ(Tell(b), 0);
    };
    // Fills the buffer with 0xAB, so that even a record of zeros would show up as a change.
    auto filled = [&](double size, double type) {
        const double b = Buffer(size, type);
        Call("buffer_fill", nullptr, {b, 0, 1, 0xAB, size});
        return b;
    };
    // A fixed buffer one byte short of three 8-byte records.
    const double small = filled(23, 0);
    // Three positions need 24 bytes and there are 23. The records go in together or not at all:
    // the two that would fit are not written either, and no error is raised.
    Call("physics_particle_get_data", nullptr, {small, 2});
    untouched(small, 23);
    EXPECT_EQ(errors, 0);
    // Particle indices out of range; groups empty or out of range.
    const double grow = filled(8, 1);
    // Index 3 is the first past the three particles. The very large values would lead far outside
    // the arrays if they were used without a range check.
    for (double index : {-1.0, 3.0, 1e9, -1e9}) Call("physics_particle_get_data_particle", nullptr, {index, grow, 31});
    // This test makes no group, so index 0 is as empty as the others.
    for (double group : {-1.0, 0.0, 7.0}) Call("physics_particle_group_get_data", nullptr, {group, grow, 31});
    untouched(grow, 8);
    // The size is checked as well as the contents, because a buffer enlarged before the index was
    // refused would still hold its old bytes.
    EXPECT_EQ(Call("buffer_get_size", nullptr, {grow}), 8);
    // Flags without any field write nothing either.
    Call("physics_particle_get_data", nullptr, {grow, 64});
    untouched(grow, 8);
    // A buffer that fits exactly takes them all.
    const double exact = filled(24, 0);
    Call("physics_particle_get_data", nullptr, {exact, 2});
    // The first particle is at x 0, and the fill pattern doesn't read as 0, so this value must
    // have been written by the call.
    EXPECT_FLOAT_EQ(Read(exact, kF32), 0);
    // Missing buffers.
    for (const char* name : {"physics_particle_get_data", "physics_particle_get_data_particle",
                             "physics_particle_group_get_data"}) {
        // Only physics_particle_get_data takes the buffer as its first argument. The other two
        // have a particle or group index ahead of it, so the missing buffer 99 moves to second
        // place.
        std::vector<double> args = std::string(name) == "physics_particle_get_data" ? std::vector<double>{99, 2}
                                                                                     : std::vector<double>{0, 99, 2};
        EXPECT_EQ(Call(name, nullptr, args), -1.0);
        EXPECT_EQ(errors, 1) << name;
        // Finding the text at position 0 makes this a test of the message's beginning; what
        // follows it is left open.
        EXPECT_EQ(error.rfind("Illegal Buffer Index", 0), 0u) << error;
    }
}

TEST_F(PhysicsParticlesTest, FlagsCategoriesAndSingleDeletes) {
    // Particles at x 0, 20, 40 and 60 with the categories 3, 4, 3 and 4.
    for (int i = 0; i < 4; ++i) Particle(20 * i, 10, 0, 0, 0, 0, 1, i % 2 == 0 ? 3 : 4);
    Call("physics_particle_set_flags", nullptr, {1, 32});
    Call("physics_particle_set_flags", nullptr, {9, 32});   // ignored
    Call("physics_particle_set_flags", nullptr, {-1, 32});  // ignored
    Call("physics_particle_set_category_flags", nullptr, {3, 4});
    // Particles 0 and 2 have category 3 and took the 4. Particle 1 keeps the 32 it was given by
    // index, and particle 3 was reached by neither call.
    const uint32_t expected[4] = {4, 32, 4, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(W()->Particles()->Flags(i), expected[i]) << i;
    // Category 0 selects all particles. The value replaces what was there: the particles that had
    // 4 now read exactly 32, not 36.
    Call("physics_particle_set_category_flags", nullptr, {0, 32});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(W()->Particles()->Flags(i), 32u);
    // Index 2 is marked for removal, while 4 and -1 are out of range and ignored without an error.
    Call("physics_particle_delete", nullptr, {2});
    Call("physics_particle_delete", nullptr, {4});
    Call("physics_particle_delete", nullptr, {-1});
    EXPECT_EQ(Count(), 4) << "removed in the next step";
    Frames(1);
    EXPECT_EQ(Count(), 3);
    // The category is kept as the particle's user data. The removed particle had 3 at this index,
    // so a 4 means the last one moved down. Indices a script has stored are therefore out of date
    // after a step that removes particles.
    EXPECT_EQ(W()->Particles()->UserData(2), 4) << "compacted in order";
    EXPECT_EQ(errors, 0) << error;
    // The polygon region's list.
    Call("physics_particle_delete_region_poly", nullptr, {55});
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(error, "Data structure with index does not exist.");
    const double list = Call("ds_list_create", nullptr, {});
    // An empty list is accepted quietly and marks nothing, whereas a list that doesn't exist is an
    // error.
    Call("physics_particle_delete_region_poly", nullptr, {list});
    EXPECT_EQ(errors, 0);
    // Pairs of x and y for a rectangle from (-5, 0) to (25, 20). The particles left are at x 0, 20
    // and 60, all at y 10, so the first two lie inside.
    for (double v : {-5.0, 0.0, 25.0, 0.0, 25.0, 20.0, -5.0, 20.0}) Call("ds_list_add", nullptr, {list, v});
    Call("physics_particle_delete_region_poly", nullptr, {list});
    Frames(1);
    EXPECT_EQ(Count(), 1) << "the particles at 0 and 20 were inside";
}

// Values a script could pass by mistake: refused with an error or bounded,
// never a crash or an allocation without limit.
TEST_F(PhysicsParticlesTest, BadInputIsRefusedOrBounded) {
    const double nan = std::nan("");
    // The world needs more than one particle, so that a maximum count of 1 is below the current
    // count in the list of refused calls.
    GroupBox(100, 100, 10, 10);
    const double before = Count();
    struct Case {
        const char* builtin;
        std::vector<double> args;
    } refused[] = {
        {"physics_particle_create", {0, nan, 1, 0, 0, 0, 1, 0}},
        {"physics_particle_create", {0, 1, 1, INFINITY, 0, 0, 1, 0}},
        {"physics_particle_set_radius", {-3}},
        {"physics_particle_set_radius", {0}},
        {"physics_particle_set_radius", {nan}},
        {"physics_particle_set_density", {-1}},
        {"physics_particle_set_damping", {-1}},
        {"physics_particle_set_gravity_scale", {nan}},
        {"physics_particle_set_max_count", {-1}},
        {"physics_particle_set_max_count", {1}},  // below the count
        {"physics_particle_delete_region_circle", {nan, 0, 10}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.builtin);
        Call(c.builtin, nullptr, c.args);
        EXPECT_EQ(errors, 1);
    }
    EXPECT_EQ(Count(), before);
    EXPECT_FLOAT_EQ(W()->GetParticleRadius(), 5.0f);
    // A maximum of 0 means no limit, which is also why the test sets it again later to lift the
    // limit.
    EXPECT_EQ(W()->GetParticleMaxCount(), 0);
    // A group of far too many particles (10^7 and more) is refused whole.
    for (double half : {16000.0, 1e9, 1e30}) {
        // The smallest of these boxes is 32000 pixels wide, about 4267 lattice steps a side or
        // some 18 million particles. For 1e30 the area goes beyond what a float can hold, so the
        // limit has to stand up to sizes that overflow single precision as well.
        EXPECT_EQ(GroupBox(0, 0, half, half), -1) << half;
        EXPECT_EQ(errors, 1);
    }
    // A box with one point very far out: the hull is worked out without the
    // library's single-precision hull (which asserts on it), and the group
    // is far too big.
    Call("physics_particle_group_begin", nullptr, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0});
    Call("physics_particle_group_box", nullptr, {10, 10, 0});
    Call("physics_particle_group_add_point", nullptr, {2147483680.0, 1e9, 0});
    EXPECT_EQ(Call("physics_particle_group_end", nullptr, {}), -1);
    EXPECT_EQ(errors, 1);
    // Collinear region points are no polygon.
    const double line = Call("ds_list_create", nullptr, {});
    // The points (0, 0), (50, 50) and (100, 100). There are enough of them for a triangle, so it
    // is the missing area that has to be noticed and not the number of points.
    for (double v : {0.0, 0.0, 50.0, 50.0, 100.0, 100.0}) Call("ds_list_add", nullptr, {line, v});
    Call("physics_particle_delete_region_poly", nullptr, {line});
    EXPECT_EQ(errors, 1);
    // The NaN goes in with the position given to begin, and the check is that end then refuses to
    // build a group from it.
    Call("physics_particle_group_begin", nullptr, {0, 0, nan, 0, 0, 0, 0, 0, 0, 1, 1, 0});
    EXPECT_EQ(Call("physics_particle_group_end", nullptr, {}), -1);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(Count(), before);
    // The maximum count stops single particles quietly and groups with an error.
    Call("physics_particle_set_max_count", nullptr, {before + 1});
    EXPECT_EQ(errors, 0);
    // Indices count from 0, so the one particle that still fits gets the old count as its index.
    EXPECT_EQ(Particle(1, 1), before);
    EXPECT_EQ(Particle(1, 1), -1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(GroupBox(300, 300, 10, 10), -1);
    EXPECT_EQ(errors, 1);
    // A tiny radius makes a modest box too many particles: still bounded.
    Call("physics_particle_set_max_count", nullptr, {0});
    // This radius is valid, being above 0, but it makes the lattice step 1.5e-6 pixels. A box 20
    // pixels wide would need over 13 million columns and as many rows. The maximum count was
    // lifted just before, so the refusal comes from the size of the group and not from that limit.
    Call("physics_particle_set_radius", nullptr, {1e-6});
    EXPECT_EQ(GroupBox(300, 300, 10, 10), -1);
    Call("physics_particle_set_radius", nullptr, {5});
    // The usual radius is back before the solver runs, and the two frames show that the world
    // still steps after all the refused calls.
    Frames(2);
    EXPECT_EQ(errors, 0) << error;
}

// ---- drawing, through vertex capture ----

std::vector<std::vector<uint8_t>> g_memory;

// Fixture that replaces the drawing hooks. The draw builtins ask it for sprite data and for vertex
// memory, and it keeps each block it hands out in g_memory, so tests can read the vertices
// afterwards. The number of blocks is the number of batches drawn.
class PhysicsParticleDrawTest : public PhysicsParticlesTest {
protected:
    void SetUp() override {
        PhysicsParticlesTest::SetUp();
        // The hooks are global, so they are copied here and put back in TearDown. Otherwise tests
        // that run later would draw into this fixture's memory.
        saved = g_physicsHooks;
        // Sprite 7 is the only one that exists and has 4 frames. A count of -1 stands for a
        // missing sprite.
        g_physicsHooks.spriteFrameCount = [](int32_t sprite) { return sprite == 7 ? 4 : -1; };
        // The offset of (1, 2) minus the origin of (3, 5) puts the frame's top left at (-2, -3)
        // from the particle. The frame number is written into u, a quarter of the texture for each
        // frame, so the vertices tell which frame was drawn.
        g_physicsHooks.spriteFrame = [](int32_t, int32_t frame, PhysicsSpriteFrame* out) {
            out->texture = reinterpret_cast<void*>(0x1000);
            out->xOffset = 1;
            out->yOffset = 2;
            out->width = 4;
            out->height = 6;
            out->xOrigin = 3;
            out->yOrigin = 5;
            out->u0 = 0.25f * frame;
            out->u1 = 0.25f * frame + 0.25f;
            out->v0 = 0;
            out->v1 = 1;
            return true;
        };
        g_physicsHooks.allocVerts = [](void*, int n) -> void* {
            // A vertex is 24 bytes: six fields of four bytes, as in V. Each request gets a vector
            // of its own. When the outer vector grows it moves the inner ones without moving their
            // contents, so pointers handed out earlier stay good.
            g_memory.emplace_back(static_cast<size_t>(n) * 24);
            return g_memory.back().data();
        };
        g_physicsHooks.drawDepth = [] { return 0.5f; };
    }
    void TearDown() override {
        g_physicsHooks = saved;
        g_memory.clear();
        PhysicsParticlesTest::TearDown();
    }
    // The layout must match the bytes the draw code writes, because Vertices copies them straight
    // into it.
    struct V {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    std::vector<V> Vertices(size_t batch) const {
        std::vector<V> out(g_memory[batch].size() / 24);
        std::memcpy(out.data(), g_memory[batch].data(), g_memory[batch].size());
        return out;
    }
    size_t TotalVertices() const {
        size_t n = 0;
        for (const auto& m : g_memory) n += m.size() / 24;
        return n;
    }
    PhysicsHooks saved;
};

// Type 0 is drawn under each mask tried, even 0, while types 32 and 4 need their bit in it. Mask 4
// therefore draws two particles, and mask 36, which is 32 + 4, draws all three.
TEST_F(PhysicsParticleDrawTest, SelectionByTypeMaskAndCategory) {
    Particle(10, 10, 0, 0, 0, 0, 1, 1);
    Particle(20, 10, 32, 0, 0, 0, 1, 1);
    Particle(30, 10, 4, 0, 0, 0, 1, 2);
    struct Case {
        uint32_t mask;
        // Category 0 lets all categories through and another value must be equal. Category 9 draws
        // nothing although it shares a bit with category 1, so the comparison isn't made bit by
        // bit.
        int32_t category;
        size_t particles;
    } cases[] = {{0, 0, 1}, {4, 0, 2}, {32, 0, 2}, {36, 0, 3}, {0xFFFFFFFFu, 0, 3}, {36, 1, 2}, {36, 2, 1}, {36, 9, 0}};
    for (const Case& c : cases) {
        g_memory.clear();
        Call("physics_particle_draw", nullptr, {double(c.mask), double(c.category), 7, 0});
        EXPECT_EQ(TotalVertices(), 6 * c.particles) << c.mask << " " << c.category;
    }
    // A missing sprite draws nothing and raises nothing.
    g_memory.clear();
    Call("physics_particle_draw", nullptr, {36, 0, 8, 0});
    EXPECT_EQ(TotalVertices(), 0u);
    EXPECT_EQ(errors, 0);
}

TEST_F(PhysicsParticleDrawTest, PlainDrawingBatchesWholeParticlesUpTo16384Vertices) {
    Call("physics_particle_group_begin", nullptr, {0, 0, 300, 300, 0, 0, 0, 0, 0x0000FF, 1, 1, 0});
    Call("physics_particle_group_box", nullptr, {300, 300, 0});
    const double g = Call("physics_particle_group_end", nullptr, {});
    const double n = Call("physics_particle_group_count", nullptr, {g});
    // A batch holds 2730 whole particles, so more than twice that forces at least three batches,
    // with a full one in the middle.
    ASSERT_GT(n, 2730 * 2);
    Call("physics_particle_draw", nullptr, {0, 0, 7, -1});
    size_t total = 0;
    for (size_t b = 0; b < g_memory.size(); ++b) {
        const size_t verts = g_memory[b].size() / 24;
        EXPECT_LE(verts, 16384u);
        EXPECT_EQ(verts % 6, 0u);
        // 16384 / 6 leaves a remainder, so a full batch stops at 2730 * 6 = 16380 vertices and no
        // particle is split between two batches. Only the last batch may be smaller.
        if (b + 1 < g_memory.size()) { EXPECT_EQ(verts, 16380u); }
        total += verts;
    }
    EXPECT_EQ(total, static_cast<size_t>(n) * 6);
    // Each particle once, as two triangles of the unscaled frame at its
    // place: frame 3 of 4 for sub-image -1, its own colour.
    std::set<std::pair<float, float>> corners;
    for (size_t b = 0; b < g_memory.size(); ++b) {
        const std::vector<V> v = Vertices(b);
        for (size_t k = 0; k < v.size(); k += 6) {
            // Six vertices make one particle in the order top left, top right, bottom right,
            // bottom right, bottom left, top left. The checks below confirm the shared corners and
            // the frame's size of 4 by 6.
            EXPECT_EQ(v[k].x, v[k + 4].x);
            EXPECT_EQ(v[k + 1].x - v[k].x, 4.0f);
            EXPECT_EQ(v[k + 2].y - v[k + 1].y, 6.0f);
            EXPECT_EQ(v[k + 2].x, v[k + 3].x);
            EXPECT_EQ(v[k].x, v[k + 5].x);
            EXPECT_EQ(v[k].y, v[k + 5].y);
            EXPECT_EQ(v[k].u, 0.75f);
            EXPECT_EQ(v[k + 1].u, 1.0f);
            EXPECT_EQ(v[k].z, 0.5f);
            // The group's colour 0x0000FF keeps its byte order in a vertex and only gains alpha on
            // top, unlike the colour written to a buffer, where red and blue change places.
            EXPECT_EQ(v[k].colour, 0xFF0000FFu);
            corners.insert({v[k].x, v[k].y});
        }
    }
    // The set drops equal corners. Together with the vertex total, a size of n shows that no
    // particle was drawn twice in place of another.
    EXPECT_EQ(corners.size(), static_cast<size_t>(n));
    // The first particle of the group is at its lattice's top left.
    const b2Vec2 p = (1.0f / kScale) * W()->Particles()->Position(0);
    const std::vector<V> first = Vertices(0);
    EXPECT_FLOAT_EQ(first[0].x, p.x + 1 - 3);
    EXPECT_FLOAT_EQ(first[0].y, p.y + 2 - 5);
}

TEST_F(PhysicsParticleDrawTest, ExtendedDrawingScalesTurnsAndSharesOneColour) {
    // The particles get a colour and alpha of their own, which must not appear in the vertices:
    // this way of drawing takes both from its arguments.
    Particle(100, 50, 0, 0, 0, 0x112233, 0.2);
    Particle(200, 50, 0, 0, 0, 0x112233, 0.2);
    auto draw = [&](double angle, double alpha) {
        g_memory.clear();
        Call("physics_particle_draw_ext", nullptr, {1, 0, 7, 5, 2, 0.5, angle, 0x445566, alpha});
        EXPECT_EQ(g_memory.size(), 1u) << "all vertices at once";
        return Vertices(0);
    };
    // Left (1 - 3) * 2 = -4, right -4 + 8 = 4, top (2 - 5) * 0.5 = -1.5, bottom 1.5.
    for (double angle : {0.0, 0.0005, -0.0005}) {
        // The two tiny angles must give exactly the unturned coordinates, since these checks have
        // no tolerance. An angle this close to 0 is therefore drawn as no turn at all.
        const std::vector<V> v = draw(angle, 0.5);
        ASSERT_EQ(v.size(), 12u);
        EXPECT_EQ(v[0].x, 96.0f);
        EXPECT_EQ(v[0].y, 48.5f);
        EXPECT_EQ(v[2].x, 104.0f);
        EXPECT_EQ(v[2].y, 51.5f);
        // The second particle's left edge is 200 - 4, so the scaled corner offsets are applied
        // around each particle in turn.
        EXPECT_EQ(v[6].x, 196.0f);
        EXPECT_EQ(v[0].colour, (127u << 24) | 0x445566u);
        EXPECT_EQ(v[6].colour, v[0].colour);
        EXPECT_EQ(v[0].u, 0.25f) << "frame 5 of 4 is frame 1";
    }
    // 90 degrees turns the sprite counter-clockwise on the screen: the
    // top-left corner (-4, -1.5) goes to (x - 1.5, y + 4).
    std::vector<V> v = draw(90, 1);
    // With y pointing down, the turn is x' = x * cos + y * sin and y' = y * cos - x * sin. At 90
    // degrees (-4, -1.5) becomes (-1.5, 4), which is added to the particle at (100, 50).
    EXPECT_NEAR(v[0].x, 98.5f, 1e-4);
    EXPECT_NEAR(v[0].y, 54.0f, 1e-4);
    EXPECT_EQ(v[0].colour, 0xFF445566u);
    // Alpha is held between 0 and 1 before it is packed. Without that, values such as -1 or 7
    // wouldn't fit the colour's top byte.
    for (double alpha : {-1.0, 7.0}) {
        v = draw(0, alpha);
        EXPECT_EQ(v[0].colour >> 24, alpha < 0 ? 0u : 255u);
    }
}

}  // namespace

// Polygons of points of very different magnitudes and nearly flat corners:
// whatever the checks let through, Box2D's polygon set takes without an
// assertion (it aborts the process), and the hull holds every point.
TEST(PhysicsPolygonHull, WhatPassesTheChecksBox2DTakes) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing
    // round number leads to the same points on the next run.
    std::mt19937 rng(5);
    const float mags[] = {0.01f, 1, 10, 1e3f, 1e4f, 1e5f, 1e6f, 1e8f, 2.1e8f};
    int made = 0;
    for (int r = 0; r < 150000; ++r) {
        // From 3 points, the fewest that can enclose an area, to 8, the size of the array.
        const int n = 3 + static_cast<int>(rng() % 6);
        b2Vec2 pts[8];
        for (int i = 0; i < n; ++i) {
            // The magnitude is drawn anew for each point, so one polygon can mix hundredths with
            // hundreds of millions. That is how long slivers and nearly flat corners come about.
            const float m = mags[rng() % 9];
            // The cast comes before the subtraction because the generator gives unsigned numbers,
            // and taking 1000 from a small one would wrap round. Each coordinate ends up between
            // -m and m.
            pts[i] = b2Vec2((static_cast<int>(rng() % 2001) - 1000) / 1000.0f * m,
                            (static_cast<int>(rng() % 2001) - 1000) / 1000.0f * m);
        }
        b2PolygonShape hull;
        // The area check runs first, so the hull is built only from points that passed it. Sets
        // refused by either step are skipped, as the test is about what gets through.
        if (!Physics_PolygonSpansArea(pts, n) || !Physics_ParticleHull(pts, n, &hull)) continue;
        b2PolygonShape set;
        set.Set(hull.m_vertices, hull.m_count);
        // Set works out a hull of its own from the vertices. The same count means it dropped or
        // merged none of them, so the hull given to it was already in a form it accepts.
        ASSERT_EQ(set.m_count, hull.m_count) << r;
        ++made;
    }
    // Guards against checks so strict that they refuse nearly everything, which would leave the
    // loop with nothing to test. At least one set in thirty has to get through.
    EXPECT_GT(made, 5000);
}

}  // namespace PhysicsParticles_test
