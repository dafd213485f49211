// The same scene stepped through the physics layer (bodies made by the
// fixture builtins, the world's frame step) and through the library called
// directly with the same calls gives the same positions and angles, bit for
// bit, after 300 frames.
#include "physics/PhysicsGame.h"

#include <cstring>

namespace PhysicsParity_test {

using namespace physics_test;

namespace {

class PhysicsParityTest : public PhysicsGame {};

struct Placed {
    float x, y, hw, hh, density;
};

std::vector<Placed> Scene() {
    std::vector<Placed> boxes;
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 8; ++col)
            boxes.push_back({100.0f + col * 30.0f + row * 3.0f, 100.0f + row * 20.0f, 8.0f, 6.0f, 1.0f + 0.25f * col});
    return boxes;
}

b2Body* Direct(b2World& world, float x, float y, float hw, float hh, float density, bool dynamic) {
    b2BodyDef bd;
    bd.type = dynamic ? b2_dynamicBody : b2_staticBody;
    bd.position.Set((x - 0.0f) * kScale, (y - 0.0f) * kScale);
    bd.angle = -0.0f * 3.1415927f / 180.0f;
    b2Body* body = world.CreateBody(&bd);
    b2PolygonShape shape;
    shape.SetAsBox(hw * kScale, hh * kScale, b2Vec2(0.0f, 0.0f), 0.0f);
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.density = density;
    fd.friction = 0.2f;
    body->CreateFixture(&fd);
    return body;
}

TEST_F(PhysicsParityTest, WrapperAndLibraryAgreeBitForBit) {
    const std::vector<Placed> scene = Scene();
    // Through the physics layer: the floor first, then the boxes.
    std::vector<CInstance*> instances;
    const double floor = Box(300, 10, 0);
    instances.push_back(Bound(OBJ_FLOOR, 320, 400, floor));
    for (const Placed& p : scene) {
        const double f = Box(p.hw, p.hh, p.density);
        instances.push_back(Bound(OBJ_BOX, p.x, p.y, f));
    }
    ASSERT_EQ(errors, 0) << error;

    // Directly: the same bodies in the same order. The layer's category
    // masks grew when the first box was bound, so the floor's fixture was
    // filtered again then; the same call is made here.
    b2World world(b2Vec2(0.0f, 10.0f));
    world.SetAutoClearForces(false);
    std::vector<b2Body*> bodies;
    bodies.push_back(Direct(world, 320, 400, 300, 10, 0, false));
    for (size_t i = 0; i < scene.size(); ++i) {
        const Placed& p = scene[i];
        bodies.push_back(Direct(world, p.x, p.y, p.hw, p.hh, p.density, true));
        if (i == 0) bodies[0]->GetFixtureList()->Refilter();
    }

    for (int frame = 0; frame < 300; ++frame) {
        World()->Step(60, false);
        world.Step(1.0f / 60.0f, 10, 10);
        world.ClearForces();
    }
    int moved = 0;
    for (size_t i = 0; i < bodies.size(); ++i) {
        const b2Body* ours = Rec(instances[i])->body;
        const b2Vec2 a = ours->GetPosition(), b = bodies[i]->GetPosition();
        const float angleA = ours->GetAngle(), angleB = bodies[i]->GetAngle();
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i << ": " << a.x << "," << a.y << " vs " << b.x << "," << b.y;
        EXPECT_EQ(std::memcmp(&angleA, &angleB, sizeof angleA), 0) << i;
        if (b.y * 10.0f > scene[i > 0 ? i - 1 : 0].y + 10.0f) ++moved;
    }
    // The boxes fell and piled up on the floor: the scene did something.
    EXPECT_GT(moved, 30);
    int resting = 0;
    for (size_t i = 1; i < instances.size(); ++i) resting += instances[i]->y > 300.0f && instances[i]->y < 390.0f;
    EXPECT_GT(resting, 30);
}

}  // namespace

}  // namespace PhysicsParity_test
