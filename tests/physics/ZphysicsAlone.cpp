// Every object of zphysics linked with core only: the link fails if the
// physics layer needs a symbol of the runtime library above it. Run, it
// builds a fixture from a shape handed over as plain values, and steps a
// world of its own with the hooks unset: no room, no instances, no events.
#include "physics/Function_Physics.h"
#include "physics/PhysicsFixture_Class.h"
#include "physics/PhysicsWorld_Class.h"
#include "physics/Physics_Body.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("zphysics");
    const float points[] = {8, 6, 10, 0};
    PhysicsShapeSource circle;
    circle.name = "ball";
    circle.shape = PHYSICS_OBJECT_SHAPE_CIRCLE;
    circle.points = points;
    circle.pointCount = 2;
    circle.xscale = circle.yscale = 2.0f;
    circle.friction = 0.75f;
    PhysicsFixture fixture;
    alone.Check(Physics_FillFixture(circle, 0.5f, &fixture), "a circle made no fixture");
    alone.Check(fixture.shape == PHYSICS_FIXTURE_CIRCLE && fixture.radius == 10.0f && fixture.offsetX == -16.0f &&
                    fixture.friction == 0.75f,
                "the circle's fixture is not the shape at its scale");
    circle.pointCount = 0;
    alone.Check(!Physics_FillFixture(circle, 0.5f, &fixture), "a shape without points made a fixture");
    alone.Check(Physics_CurrentWorld() == nullptr, "a room has a physics world without the runtime");

    // Unset hooks: the world steps and a bind makes no record (no instance
    // can hold one).
    CPhysicsWorld world(0.1f, 60);
    world.Step(60, true);
    alone.Check(world.RecordCount() == 0, "a world without instances holds records");
    CPhysicsFixture* box = CPhysicsFixture::Create();
    box->SetBoxShape(1.0f, 1.0f);
    int builtins = 0;
    Physics_GetBuiltins(&builtins);
    alone.Check(builtins == 98, "the physics builtins table does not hold every builtin");
    // Particles need no hook: they fall in the world's own solver; with the
    // buffer and draw hooks unset nothing is written or drawn.
    const int32_t p = world.CreateParticle(0, 10.0f, 10.0f, 0.0f, 0.0f, 0xFFFFFF, 1.0f, 0);
    world.Step(60, false);
    alone.Check(p == 0 && world.ParticleCount() == 1, "a particle was not made");
    world.WriteParticleData(0, 31, 0, 1);
    world.DrawParticles(1, 0, 0, 0);
    const int32_t id = box->id;
    alone.Check(CPhysicsFixture::Delete(id) && !CPhysicsFixture::Delete(id), "a description was not deleted once");
    return alone.ExitCode();
}
