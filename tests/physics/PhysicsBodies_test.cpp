// Fixture descriptions and bodies through the builtins: body types, shapes
// and their points, per-instance fixture ids, offsets, the phy_ variables,
// forces and impulses.
#include "physics/PhysicsGame.h"

namespace PhysicsBodies_test {

using namespace physics_test;

namespace {

class PhysicsBodiesTest : public PhysicsGame {};

b2BodyType TypeOf(CInstance* i) { return static_cast<CPhysicsObject*>(i->physicsObject)->body->GetType(); }

TEST_F(PhysicsBodiesTest, DensityAndTheKinematicFlagChooseTheBodyType) {
    struct Case {
        float density;
        bool kinematic;
        b2BodyType type;
    } cases[] = {{0, true, b2_kinematicBody}, {0.5f, true, b2_dynamicBody}, {0, false, b2_staticBody},
                 {2, false, b2_dynamicBody}};
    for (const Case& c : cases) {
        const double f = Box(4, 4, c.density);
        if (c.kinematic) Call("physics_fixture_set_kinematic", nullptr, {f});
        CInstance* i = Bound(OBJ_GHOST, 50, 50, f);
        EXPECT_EQ(TypeOf(i), c.type) << c.density << " " << c.kinematic;
        EXPECT_EQ(Var(i, "phy_dynamic"), c.type == b2_dynamicBody ? 1.0 : 0.0);
        EXPECT_EQ(Var(i, "phy_kinematic"), c.type == b2_kinematicBody ? 1.0 : 0.0);
    }
}

TEST_F(PhysicsBodiesTest, ABodyKeepsItsTypeWhileItHasFixtures) {
    CInstance* i = Bound(OBJ_GHOST, 50, 50, Box(4, 4, 0));
    const double dynamic = Box(2, 2, 1);
    EXPECT_EQ(Call("physics_fixture_bind", i, {dynamic, -1}), 1.0);
    EXPECT_EQ(TypeOf(i), b2_staticBody);
    EXPECT_EQ(Call("physics_remove_fixture", i, {-1, 0}), 1.0);
    EXPECT_EQ(Call("physics_remove_fixture", i, {-1, 1}), 1.0);
    EXPECT_EQ(Call("physics_remove_fixture", i, {-1, 1}), 0.0);  // gone already
    EXPECT_EQ(Rec(i)->body->GetFixtureList(), nullptr);
    // A body with no fixture left takes the type of the next bind.
    EXPECT_EQ(Call("physics_fixture_bind", i, {dynamic, -1}), 2.0);
    EXPECT_EQ(TypeOf(i), b2_dynamicBody);
}

TEST_F(PhysicsBodiesTest, VelocityOnAStaticBodyMakesItKinematic) {
    CInstance* i = Bound(OBJ_GHOST, 50, 50, Box(4, 4, 0));
    EXPECT_TRUE(SetVar(i, "phy_linear_velocity_x", 0));
    EXPECT_EQ(TypeOf(i), b2_staticBody);
    EXPECT_TRUE(SetVar(i, "phy_linear_velocity_x", 60));
    EXPECT_EQ(TypeOf(i), b2_kinematicBody);
    Frames(1);
    EXPECT_NEAR(i->x, 51.0f, 1e-4f);
    EXPECT_NEAR(Var(i, "phy_speed_x"), 1.0, 1e-6);
}

TEST_F(PhysicsBodiesTest, PolygonPointsAreCheckedAsTheyCome) {
    const double f = Call("physics_fixture_create", nullptr, {});
    Call("physics_fixture_add_point", nullptr, {f, 0, 0});
    EXPECT_EQ(errors, 2);  // "called without shape having been set", then the generic refusal
    EXPECT_EQ(error, "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
    Call("physics_fixture_set_polygon_shape", nullptr, {f});
    for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {10, 10}}) {
        Call("physics_fixture_add_point", nullptr, {f, double(x), double(y)});
        EXPECT_EQ(errors, 0) << error;
    }
    // A fourth point inside the triangle makes it concave: both errors, and
    // the point stays.
    Call("physics_fixture_add_point", nullptr, {f, 8, 2});
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(CPhysicsFixture::Find(int32_t(f))->PointCount(), 4);
    // The bind sets the polygon from all four (their hull).
    CInstance* i = Make(OBJ_GHOST, 100, 100);
    EXPECT_EQ(Call("physics_fixture_bind", i, {f, -1}), 0.0);
    const auto* poly = static_cast<const b2PolygonShape*>(Rec(i)->body->GetFixtureList()->GetShape());
    EXPECT_EQ(poly->m_count, 3);
    // Up to eight points; the ninth is refused with the generic message alone.
    const double g = Call("physics_fixture_create", nullptr, {});
    Call("physics_fixture_set_polygon_shape", nullptr, {g});
    for (int k = 0; k < 8; ++k) {
        const double a = k * 3.14159265 / 4;  // clockwise on screen (y down)
        Call("physics_fixture_add_point", nullptr, {g, 20 * std::cos(a), 20 * std::sin(a)});
        EXPECT_EQ(errors, 0) << k << error;
    }
    Call("physics_fixture_add_point", nullptr, {g, 0, 30});
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(error, "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
    EXPECT_EQ(CPhysicsFixture::Find(int32_t(g))->PointCount(), 8);
    // Too few points: the bind refuses.
    const double h = Call("physics_fixture_create", nullptr, {});
    Call("physics_fixture_set_polygon_shape", nullptr, {h});
    Call("physics_fixture_add_point", nullptr, {h, 0, 0});
    CInstance* j = Make(OBJ_GHOST, 100, 100);
    EXPECT_EQ(Call("physics_fixture_bind", j, {h, -1}), -1.0);
    EXPECT_EQ(error, "Too few vertices in polygon shape fixture for obj_ghost");
    EXPECT_EQ(j->physicsObject, nullptr);
}

TEST_F(PhysicsBodiesTest, AChainGrowsByHalves) {
    const double f = Call("physics_fixture_create", nullptr, {});
    Call("physics_fixture_set_chain_shape", nullptr, {f, 0});
    CPhysicsFixture* d = CPhysicsFixture::Find(int32_t(f));
    EXPECT_EQ(d->pointCapacity, 8);
    for (int k = 0; k < 8; ++k) Call("physics_fixture_add_point", nullptr, {f, 10.0 * k, 0});
    EXPECT_EQ(d->pointCapacity, 8);
    Call("physics_fixture_add_point", nullptr, {f, 80, 0});
    EXPECT_EQ(d->pointCapacity, 12);
    for (int k = 9; k < 13; ++k) Call("physics_fixture_add_point", nullptr, {f, 10.0 * k, 0});
    EXPECT_EQ(d->pointCapacity, 18);
    EXPECT_EQ(d->PointCount(), 13);
    EXPECT_EQ(errors, 0);
}

// Chains are one-sided (edges two-sided): a chain running left to right on
// screen holds what falls on it from above and lets through what comes from
// below; an edge holds both.
TEST_F(PhysicsBodiesTest, ChainsAreOneSidedAndEdgesTwoSided) {
    struct Case {
        bool chain;
        float startY;   // above (100) or below (300) the line at 200
        float gravity;  // towards the line
        bool held;
    } cases[] = {{true, 150, 10, true}, {true, 250, -10, false}, {false, 150, 10, true}, {false, 250, -10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chain) + " " + std::to_string(c.startY));
        const double line = Call("physics_fixture_create", nullptr, {});
        if (c.chain) {
            Call("physics_fixture_set_chain_shape", nullptr, {line, 0});
            for (int x : {-200, 0, 200}) Call("physics_fixture_add_point", nullptr, {line, double(x), 0});
        } else {
            Call("physics_fixture_set_edge_shape", nullptr, {line, -200, 0, 200, 0});
        }
        CInstance* floor = Bound(OBJ_FLOOR, 320, 200, line);
        const double ball = Call("physics_fixture_create", nullptr, {});
        Call("physics_fixture_set_circle_shape", nullptr, {ball, 5});
        Call("physics_fixture_set_density", nullptr, {ball, 1});
        CInstance* box = Bound(OBJ_BOX, 320, c.startY, ball);
        Call("physics_world_gravity", nullptr, {0, c.gravity});
        Frames(90);
        const bool held = std::fabs(box->y - 200.0f) < 6.0f;
        EXPECT_EQ(held, c.held) << box->y;
        Call("instance_destroy", box, {});
        Call("instance_destroy", floor, {});
        Frames(1);
    }
}

TEST_F(PhysicsBodiesTest, FixtureIdsCountPerInstanceAndAreNotReused) {
    const double f = Box(4, 4, 1);
    CInstance* i = Make(OBJ_GHOST, 10, 10);
    EXPECT_EQ(Call("physics_fixture_bind", i, {f, -1}), 0.0);
    EXPECT_EQ(Call("physics_fixture_bind", i, {f, -1}), 1.0);
    EXPECT_EQ(Call("physics_remove_fixture", i, {-1, 0}), 1.0);
    EXPECT_EQ(Call("physics_fixture_bind", i, {f, -1}), 2.0);
    // A description is not consumed by binding, and deleting it leaves the
    // fixtures made from it.
    Call("physics_fixture_delete", nullptr, {f});
    EXPECT_EQ(CPhysicsFixture::Find(int32_t(f)), nullptr);
    int n = 0;
    for (b2Fixture* x = Rec(i)->body->GetFixtureList(); x != nullptr; x = x->GetNext()) ++n;
    EXPECT_EQ(n, 2);
}

TEST_F(PhysicsBodiesTest, BindExtMovesTheShapeByTheRotatedOffset) {
    const double f = Box(4, 4, 1);
    CInstance* i = Make(OBJ_GHOST, 100, 100);
    i->SetImageAngle(90);
    EXPECT_EQ(Call("physics_fixture_bind_ext", i, {f, -1, 10, 0}), 0.0);
    const auto* poly = static_cast<const b2PolygonShape*>(Rec(i)->body->GetFixtureList()->GetShape());
    EXPECT_NEAR(poly->m_centroid.x, 0.0f, 1e-6f);
    EXPECT_NEAR(poly->m_centroid.y, -10.0f * kScale, 1e-6f);
    EXPECT_FLOAT_EQ(Rec(i)->body->GetPosition().x, 100 * kScale);
    EXPECT_FLOAT_EQ(Rec(i)->body->GetPosition().y, 100 * kScale);
    EXPECT_EQ(Rec(i)->offsetX, 0.0f);
    EXPECT_EQ(Rec(i)->offsetY, 0.0f);
    EXPECT_NEAR(Var(i, "phy_rotation"), -90.0, 1e-4);
}

TEST_F(PhysicsBodiesTest, PhyVariablesReadAndWriteTheBody) {
    CInstance* i = Bound(OBJ_GHOST, 100, 100, Box(5, 5, 2));
    Rec(i)->body->SetLinearVelocity(b2Vec2(6, -3));
    EXPECT_NEAR(Var(i, "phy_speed_x"), 1.0, 1e-6);  // 6 m/s at 0.1 m/px and 60 fps
    EXPECT_NEAR(Var(i, "phy_speed_y"), -0.5, 1e-6);
    EXPECT_NEAR(Var(i, "phy_linear_velocity_x"), 60.0, 1e-4);
    EXPECT_NEAR(Var(i, "phy_speed"), std::sqrt(45.0) / kScale / 60.0, 1e-5);
    EXPECT_NEAR(Var(i, "phy_mass"), 2.0, 1e-5);  // 1 m x 1 m at density 2
    EXPECT_NEAR(Var(i, "phy_position_x"), 100.0, 1e-4);
    EXPECT_TRUE(SetVar(i, "phy_position_x", 150));
    EXPECT_NEAR(Rec(i)->body->GetPosition().x, 15.0f, 1e-5f);
    EXPECT_TRUE(SetVar(i, "phy_rotation", 30));
    EXPECT_NEAR(Rec(i)->body->GetAngle(), 30 * 3.14159265 / 180, 1e-6);
    EXPECT_TRUE(SetVar(i, "phy_speed_y", 2));
    EXPECT_NEAR(Rec(i)->body->GetLinearVelocity().y, 2 * kScale * 60, 1e-5);
    EXPECT_TRUE(SetVar(i, "phy_fixed_rotation", 1));
    EXPECT_EQ(Var(i, "phy_fixed_rotation"), 1.0);
    EXPECT_TRUE(SetVar(i, "phy_bullet", 0.7));
    EXPECT_EQ(Var(i, "phy_bullet"), 1.0);
    EXPECT_FALSE(SetVar(i, "phy_mass", 3));  // read-only
    // Previous position: where the body was when the last step began.
    Frames(1);
    EXPECT_NEAR(Var(i, "phy_position_xprevious"), 150.0, 1e-4);
    // Without a body: undefined, and the setter reports.
    CInstance* bare = Make(OBJ_GHOST, 0, 0);
    EXPECT_TRUE(std::isnan(Var(bare, "phy_mass")));
    EXPECT_FALSE(SetVar(bare, "phy_rotation", 1));
}

TEST_F(PhysicsBodiesTest, ForcesAndImpulsesActOnDynamicBodiesOnly) {
    Call("physics_world_gravity", nullptr, {0, 0});
    CInstance* d = Bound(OBJ_GHOST, 100, 100, Box(5, 5, 1));  // 1 kg
    CInstance* s = Bound(OBJ_GHOST, 200, 100, Box(5, 5, 0));
    for (CInstance* i : {d, s}) {
        Call("physics_apply_impulse", i, {i->x, i->y, 3, 0});
        Call("physics_apply_force", i, {i->x, i->y, 0, 60});
    }
    EXPECT_EQ(errors, 0);
    EXPECT_NEAR(Rec(d)->body->GetLinearVelocity().x, 3.0f, 1e-5f);
    Frames(1);
    // The force acted over the frame's one sub-step: 60 N for 1/60 s on 1 kg.
    EXPECT_NEAR(Rec(d)->body->GetLinearVelocity().y, 1.0f, 1e-5f);
    Frames(1);
    EXPECT_NEAR(Rec(d)->body->GetLinearVelocity().y, 1.0f, 1e-5f);  // cleared after the step
    EXPECT_EQ(Rec(s)->body->GetLinearVelocity().x, 0.0f);
    // Torque, an off-centre impulse: the body turns.
    Call("physics_apply_local_impulse", d, {0, 5, 1, 0});
    EXPECT_NE(Rec(d)->body->GetAngularVelocity(), 0.0f);
    EXPECT_EQ(Call("physics_get_density", d, {0}), 1.0);
    EXPECT_EQ(Call("physics_get_density", d, {7}), 0.0);
    EXPECT_EQ(Call("physics_set_density", d, {0, 3}), 0.0);
    EXPECT_NEAR(Rec(d)->body->GetMass(), 3.0f, 1e-5f);
    Call("physics_set_friction", d, {0, -1});
    EXPECT_EQ(Call("physics_get_friction", d, {0}), 0.0);
}

// A room's placed instance of an object that uses physics gets its body in
// that room's world from the object's shape at the instance's scale.
TEST_F(PhysicsBodiesTest, PlacedInstancesOfPhysicsObjectsGetTheirBodies) {
    CRoom* copy = Room_MakeRunCopy(RM_AUTO);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->physicsWorld, nullptr);
    CInstance* inst = copy->active.head;
    ASSERT_NE(inst, nullptr);
    ASSERT_NE(inst->physicsObject, nullptr);
    const CPhysicsObject* r = Rec(inst);
    EXPECT_EQ(r->world, copy->physicsWorld);
    EXPECT_EQ(r->body->GetType(), b2_dynamicBody);
    EXPECT_FLOAT_EQ(r->body->GetPosition().x, 50 * kScale);
    EXPECT_FLOAT_EQ(r->body->GetPosition().y, 60 * kScale);
    const auto* poly = static_cast<const b2PolygonShape*>(r->body->GetFixtureList()->GetShape());
    EXPECT_NEAR(poly->m_centroid.x, 8 * kScale, 1e-5f);  // 16 x 8 pixels from the origin
    EXPECT_NEAR(poly->m_centroid.y, 4 * kScale, 1e-5f);
    // The temporary description was deleted again.
    EXPECT_EQ(CPhysicsFixture::Count(), 0);
    // Not in the current room's world.
    EXPECT_EQ(World()->RecordCount(), 0);
    delete copy;
}

}  // namespace

}  // namespace PhysicsBodies_test
