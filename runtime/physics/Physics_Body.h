// The description a physics body is built from: the fixture shape made from
// an object's physics points at an instance's scale, and the object's
// physics properties. The world hands them over as plain values
// (PhysicsShapeSource) and the instance as an opaque pointer, so this
// layer needs nothing of the world's headers. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

class CInstance;
class CPhysicsWorld;

// Object shape kinds as the data file stores them.
constexpr int32_t PHYSICS_OBJECT_SHAPE_CIRCLE = 0;
constexpr int32_t PHYSICS_OBJECT_SHAPE_BOX = 1;
constexpr int32_t PHYSICS_OBJECT_SHAPE_POLYGON = 2;

enum PhysicsFixtureShape { PHYSICS_FIXTURE_NONE = 0, PHYSICS_FIXTURE_CIRCLE, PHYSICS_FIXTURE_POLYGON };

// An object's physics properties, carried unchanged into its body.
struct PhysicsProperties {
    bool sensor = false;
    int16_t group = 0;
    float density = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    bool kinematic = false;
};

struct PhysicsFixture : PhysicsProperties {
    PhysicsFixtureShape shape = PHYSICS_FIXTURE_NONE;
    float radius = 0.0f;          // circle, in metres
    std::vector<float> points;    // polygon: (x, y) pairs in metres, in winding order
    float offsetX = 0.0f;         // the body's offset from the instance, in pixels
    float offsetY = 0.0f;
};

// An object's physics shape and properties as its data-file record stores
// them, with the instance's scales.
struct PhysicsShapeSource : PhysicsProperties {
    const char* name = nullptr;      // the object's name, for errors
    int32_t shape = PHYSICS_OBJECT_SHAPE_CIRCLE;
    const float* points = nullptr;   // pointCount (x, y) pairs
    int pointCount = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
};

// Fills out from the shape at the source's scales, with scale the world's
// pixel-to-metre factor. False when no body should be made: a shape without
// points (a debug-console line), a circle without its two points or with
// differing x and y scales (a runtime error). The world's
// Physics_FillFixture(object, instance, ...) (world/Instance.h) reads the
// source from an object and an instance.
bool Physics_FillFixture(const PhysicsShapeSource& source, float scale, PhysicsFixture* out);

// Binds the description to the instance in the world as the instance's
// automatic body: the body placed at the description's offset (pixels).
// The fixture's id, or -1 when none was bound.
int32_t Physics_BindDescription(CPhysicsWorld* world, CInstance* instance, const PhysicsFixture& desc);
