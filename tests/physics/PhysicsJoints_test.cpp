// Joints through the builtins: instance arguments, every kind's creation,
// readouts and setters, gears, deletion.
#include "physics/PhysicsGame.h"

namespace PhysicsJoints_test {

using namespace physics_test;

namespace {

// Makes joints through the builtins and checks them from three sides: the numbered properties
// behind Get and Set, the record and library joint that CPhysicsJoint::Find returns, and where the
// bodies end up after Frames. SetUp leaves a and b 100 pixels apart on one row without gravity, so
// they move only through the joints or a velocity that a test sets. A joint id is the double a
// create builtin returned, with -1 for a refusal, so tests check it before they look the joint up.
class PhysicsJointsTest : public PhysicsGame {
protected:
    // The base set-up has to come first, because Box and Bound need its world. Box takes half
    // extents and density, so both bodies are 10 by 10 pixels.
    void SetUp() override {
        PhysicsGame::SetUp();
        box = Box(5, 5, 1);
        a = Bound(OBJ_GHOST, 100, 100, box);
        b = Bound(OBJ_GHOST, 200, 100, box);
        Call("physics_world_gravity", nullptr, {0, 0});
    }
    double Get(double joint, int property) { return Call("physics_joint_get_value", nullptr, {joint, double(property)}); }
    void Set(double joint, int property, double value) {
        Call("physics_joint_set_value", nullptr, {joint, double(property), value});
    }
    // The anchor (150, 100) is halfway between a and b. After the limits come 1 for limits on, 5
    // for property 10 and 2 for property 7, which the revolute test reads back.
    double Revolute(double lower, double upper) {
        return Call("physics_joint_revolute_create", a, {-1, double(b->id), 150, 100, lower, upper, 1, 5, 2, 0, 0});
    }
    double box = 0;
    CInstance* a = nullptr;
    CInstance* b = nullptr;
};

TEST_F(PhysicsJointsTest, InstanceArgumentsNameSelfOtherObjectsAndIds) {
    // -1 and -2: self and other, as in a collision event.
    const double j = Call("physics_joint_distance_create", a, {-1, -2, 100, 100, 200, 100, 0}, b);
    ASSERT_GT(j, 0);
    // The checks compare body pointers, so they prove which instance each argument chose, and also
    // that the order of the arguments becomes body A and body B.
    b2Joint* joint = CPhysicsJoint::Find(int32_t(j))->joint;
    EXPECT_EQ(joint->GetBodyA(), Rec(a)->body);
    EXPECT_EQ(joint->GetBodyB(), Rec(b)->body);
    // An object index: its first instance.
    CInstance* walker = Bound(OBJ_WALKER, 150, 150, box);
    // Self is null here, so the first body can only come from the object index and the second only
    // from the id.
    const double k = Call("physics_joint_distance_create", nullptr, {OBJ_WALKER, double(b->id), 150, 150, 200, 100, 0});
    ASSERT_GT(k, 0) << error;
    EXPECT_EQ(CPhysicsJoint::Find(int32_t(k))->joint->GetBodyA(), Rec(walker)->body);
    // Ids count up from the first and are not reused.
    EXPECT_EQ(k, j + 1);
    // k is deleted so that the next create could take its id again. That create has to return k +
    // 1, which shows that a script's old id cannot come to mean a new joint.
    Call("physics_joint_delete", nullptr, {k});
    Call("physics_joint_delete", nullptr, {k});  // the second finds nothing and does nothing
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(Call("physics_joint_distance_create", a, {-1, -2, 100, 100, 200, 100, 0}, b), k + 1);

    // The messages are compared as whole strings, so the trailing space in the last one counts.
    // That one is the library's own condition, met by naming self for both bodies.
    struct Refusal {
        std::vector<double> args;
        const char* message;
    } refusals[] = {
        {{12345678, -2, 0, 0, 0, 0, 0}, "Unable to find instance: 12345678"},
        {{-1, 99999, 0, 0, 0, 0, 0}, "Unable to find instance: 99999"},
        {{-1, -1, 0, 0, 10, 0, 0}, "def->bodyA != def->bodyB "},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(Call("physics_joint_distance_create", a, r.args, b), -1.0);
        // Three calls fail in a row and each expects exactly 1, so the count has to start over
        // with each call rather than add up.
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(error, r.message);
    }
    // Make without Bound gives an instance that exists but has no body, a different refusal from
    // an id that finds no instance.
    CInstance* bare = Make(OBJ_GHOST, 0, 0);
    EXPECT_EQ(Call("physics_joint_rope_create", a, {-1, double(bare->id), 0, 0, 0, 0, 10, 0}), -1.0);
    EXPECT_EQ(error, "physics_rope_distance_create: An instance does not have an associated physics representation");
}

TEST_F(PhysicsJointsTest, RevoluteLimitsReadInDegreesAndTheAngleInRadians) {
    const double j = Revolute(-45, 30);
    EXPECT_NEAR(Get(j, 19), -45.0, 1e-4);
    EXPECT_NEAR(Get(j, 20), 30.0, 1e-4);
    EXPECT_EQ(Get(j, 21), 1.0);
    EXPECT_NEAR(Get(j, 0), 150.0, 1e-4);
    EXPECT_NEAR(Get(j, 7), 2.0, 1e-6);
    EXPECT_NEAR(Get(j, 10), 5.0, 1e-6);
    // Only b turns, its position is kept and no step runs, so the joint angle is exactly 0.25.
    // Converted to degrees like the limits it would read about 14.3.
    Rec(b)->body->SetTransform(Rec(b)->body->GetPosition(), 0.25f);
    EXPECT_NEAR(Get(j, 8), 0.25, 1e-6);  // radians
    // Each write is checked against the other limit as it stands: -10 against 30, then 60 against
    // -10. When both limits move, choose an order that keeps lower <= upper after each write.
    Set(j, 19, -10);
    Set(j, 20, 60);
    EXPECT_NEAR(Get(j, 19), -10.0, 1e-4);
    EXPECT_NEAR(Get(j, 20), 60.0, 1e-4);
    Set(j, 19, 90);  // above the upper limit: refused, nothing changes
    EXPECT_EQ(error, "lower <= upper ");
    EXPECT_NEAR(Get(j, 19), -10.0, 1e-4);
    // 0.2 reads back as 0, so the switch does not take just any nonzero value as on.
    Set(j, 21, 0.2);
    EXPECT_EQ(Get(j, 21), 0.0);
    Set(j, 7, -3);
    Set(j, 10, 8);
    EXPECT_NEAR(Get(j, 7), -3.0, 1e-6);
    EXPECT_NEAR(Get(j, 10), 8.0, 1e-6);
    // Properties of other kinds read 0.
    for (int p : {11, 13, 15, 17, 22, 24, 99, -1}) EXPECT_EQ(Get(j, p), 0.0) << p;
}

TEST_F(PhysicsJointsTest, DistanceLengthIsInPixels) {
    // The length comes from the two anchors, (100, 100) and (200, 100). Both are body centres, so
    // the distance between the instances can later be compared with the length directly.
    const double j = Call("physics_joint_distance_create", a, {-1, double(b->id), 100, 100, 200, 100, 0});
    EXPECT_NEAR(Get(j, 15), 100.0, 1e-3);
    Set(j, 15, 50);
    EXPECT_NEAR(Get(j, 15), 50.0, 1e-3);
    Frames(120);
    EXPECT_NEAR(b->x - a->x, 50.0f, 0.5f);
    // Frequency and damping ratio read back as set; a spring lets the length
    // stretch and pulls it back.
    Set(j, 18, 4);
    Set(j, 17, 0.5);
    EXPECT_NEAR(Get(j, 18), 4.0, 1e-6);
    EXPECT_NEAR(Get(j, 17), 0.5, 1e-6);
    auto* d = static_cast<b2DistanceJoint*>(CPhysicsJoint::Find(int32_t(j))->joint);
    // The library treats a distance joint as a spring only when its stiffness is above 0 and its
    // minimum length is below its maximum, so both are checked.
    EXPECT_GT(d->GetStiffness(), 0.0f);
    EXPECT_LT(d->GetMinLength(), d->GetMaxLength());
}

TEST_F(PhysicsJointsTest, RopeIsADistanceJointUpToItsLength) {
    const double j = Call("physics_joint_rope_create", a, {-1, double(b->id), 100, 100, 200, 100, 120, 0});
    ASSERT_GT(j, 0);
    // The record's own kind tells a rope from a distance joint. It also decides the properties:
    // the rope's length answers to 22, while 15 reads 0.
    EXPECT_EQ(CPhysicsJoint::Find(int32_t(j))->kind, 10);
    EXPECT_NEAR(Get(j, 22), 120.0, 1e-3);
    EXPECT_EQ(Get(j, 15), 0.0);
    Set(j, 22, 130);
    EXPECT_NEAR(Get(j, 22), 130.0, 1e-3);
    // Pulled apart, the bodies stop at the rope's length; pushed together, nothing holds them.
    Rec(b)->body->SetLinearVelocity(b2Vec2(5, 0));
    Frames(60);
    // At a tenth of a metre per pixel, 5 metres a second would carry b 50 pixels in this second,
    // so the 30 pixels of slack run out and the rope has to stop it.
    EXPECT_NEAR(b->x - a->x, 130.0f, 1.0f);
    Rec(b)->body->SetLinearVelocity(b2Vec2(-2, 0));
    // The taut rope dragged a along, so a is stopped to leave b closing at 2 metres a second. 20
    // frames then bring it about 6.7 pixels nearer, from 130 to some 123.
    Rec(a)->body->SetLinearVelocity(b2Vec2(0, 0));
    Frames(20);
    EXPECT_LT(b->x - a->x, 125.0f);
}

TEST_F(PhysicsJointsTest, AWeldHoldsTheGivenReferenceAngle) {
    const double j = Call("physics_joint_weld_create", a, {-1, double(b->id), 150, 100, 90, 0, 0, 0});
    // The 90 degrees passed in are held as minus pi / 2 radians, with the sign turned round. This
    // reads so before any step, while both bodies still have angle 0.
    EXPECT_NEAR(Get(j, 8), -3.14159265 / 2, 1e-6);
    Frames(120);
    const float relative = Rec(b)->body->GetAngle() - Rec(a)->body->GetAngle();
    EXPECT_NEAR(relative, -3.14159265f / 2, 0.02f);
}

TEST_F(PhysicsJointsTest, GearsRunOverRevoluteAndPrismaticJointsOnly) {
    CInstance* c = Bound(OBJ_GHOST, 300, 100, box);
    const double r = Revolute(-10, 10);
    const double p = Call("physics_joint_prismatic_create", b, {-1, double(c->id), 250, 100, 1, 0, -20, 20, 1, 10, 1, 0, 0});
    const double d = Call("physics_joint_distance_create", a, {-1, double(c->id), 100, 100, 300, 100, 0});
    ASSERT_GT(r, 0);
    ASSERT_GT(p, 0);
    // A joint of the wrong kind gives -1 without an error, while an id that finds no joint gives
    // -1 and a message. The two refusals have to stay distinct.
    EXPECT_EQ(Call("physics_joint_gear_create", a, {-1, double(c->id), r, d, 1}), -1.0);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(Call("physics_joint_gear_create", a, {-1, double(c->id), r, 999999, 1}), -1.0);
    EXPECT_EQ(error, "A joint does not exist");
    const double g = Call("physics_joint_gear_create", a, {-1, double(c->id), r, p, 2});
    ASSERT_GT(g, 0);
    // Deleting a joint under a gear takes the gear with it (the library's
    // gear would keep a dangling joint).
    Call("physics_joint_delete", nullptr, {p});
    EXPECT_EQ(CPhysicsJoint::Find(int32_t(g)), nullptr);
    // Stepping after the delete would run the solver over a gear left behind with a joint that is
    // gone.
    Frames(2);
    // So does the teardown of a body under it.
    const double p2 = Call("physics_joint_prismatic_create", b, {-1, double(c->id), 250, 100, 1, 0, -20, 20, 1, 10, 1, 0, 0});
    // The gear is given a and b, not c. It is tied to c only through p2, so destroying c has to
    // reach it by way of that joint.
    const double g2 = Call("physics_joint_gear_create", a, {-1, double(b->id), r, p2, 1});
    ASSERT_GT(g2, 0);
    Call("instance_destroy", c, {});
    Frames(1);
    EXPECT_EQ(CPhysicsJoint::Find(int32_t(p2)), nullptr);
    EXPECT_EQ(CPhysicsJoint::Find(int32_t(g2)), nullptr);
    // r joins a and b, which both live on, so the teardown of c must not take it.
    EXPECT_NE(CPhysicsJoint::Find(int32_t(r)), nullptr);
    Frames(2);
}

// Each kind's own readouts and setters.
TEST_F(PhysicsJointsTest, EveryKindReadsAndWritesItsProperties) {
    struct Step {
        int property;
        double write;  // NaN: read only
        double read;
    };
    struct Kind {
        const char* builtin;
        std::vector<double> args;  // after the two instances
        int kind;
        std::vector<Step> steps;
    };
    const double nan = std::nan("");
    // Steps run in order, so reads of creation values come before writes to the same property. For
    // the prismatic joint, {14, nan, 7} finds the 7 from its arguments, then {14, 9, 9} writes 9
    // and reads it back.
    const Kind kinds[] = {
        {"physics_joint_prismatic_create", {150, 100, 1, 0, -20, 30, 1, 7, 3, 1, 0}, 2,
         {{14, nan, 7}, {7, nan, 3}, {14, 9, 9}, {7, -1, -1}, {11, nan, 0}}},
        {"physics_joint_pulley_create", {100, 0, 200, 0, 0, 0, 0, 0, 1, 0}, 4, {{15, nan, 100}, {16, nan, 100}}},
        {"physics_joint_wheel_create", {150, 100, 0, 1, 1, 6, 2, 3, 0.4, 0}, 7,
         {{10, nan, 6}, {7, nan, 2}, {18, nan, 3}, {17, nan, 0.4}, {18, 5, 5}, {17, 1, 1}, {10, 2, 2}}},
        {"physics_joint_weld_create", {150, 100, 0, 2, 0.3, 0}, 8, {{18, nan, 2}, {17, nan, 0.3}, {18, 6, 6}}},
        {"physics_joint_friction_create", {150, 100, 4, 5, 0}, 9, {{24, nan, 4}, {23, nan, 5}, {24, 8, 8}, {23, 1, 1}}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.builtin);
        std::vector<double> args = {-1, double(b->id)};
        args.insert(args.end(), k.args.begin(), k.args.end());
        const double j = Call(k.builtin, a, args);
        ASSERT_GT(j, 0) << error;
        EXPECT_EQ(CPhysicsJoint::Find(int32_t(j))->kind, k.kind);
        for (const Step& s : k.steps) {
            if (!std::isnan(s.write)) Set(j, s.property, s.write);
            EXPECT_NEAR(Get(j, s.property), s.read, 1e-3) << s.property;
        }
        // Reaction values and anchors read for every kind.
        EXPECT_FALSE(std::isnan(Get(j, 4)));
        // The pulley (kind 4) takes its anchors relative to the bodies, here (0, 0), so its anchor
        // is wherever b is after the earlier kinds' frames. The others were given x 150 in the
        // room.
        EXPECT_NEAR(Get(j, 2), k.kind == 4 ? Rec(b)->body->GetPosition().x / kScale : 150.0, 1e-3);
        Frames(3);
        // Called for kinds without a motor too, where it must raise no error.
        Call("physics_joint_enable_motor", nullptr, {j, 1});
        EXPECT_EQ(errors, 0) << error;
        // The next kind joins the same two bodies, so this joint must not stay to hold them as
        // well.
        Call("physics_joint_delete", nullptr, {j});
    }
}

}  // namespace

}  // namespace PhysicsJoints_test
