// Every object of zphysics linked with core only: the link fails if the
// physics layer needs a symbol of the runtime library above it. Run, it
// builds a fixture from a shape handed over as plain values.
#include "physics/Physics_Body.h"
#include "physics/Physics_Frame.h"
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
    alone.Check(!Physics_RoomHasWorld(), "a room has a physics world");
    return alone.ExitCode();
}
