// The description a physics body is built from: the fixture shape made from
// an object's physics points at an instance's scale, and the object's
// physics properties. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

class CObjectDef;
class CInstance;
class CRoom;

// Object shape kinds as the data file stores them.
constexpr int32_t PHYSICS_OBJECT_SHAPE_CIRCLE = 0;
constexpr int32_t PHYSICS_OBJECT_SHAPE_BOX = 1;
constexpr int32_t PHYSICS_OBJECT_SHAPE_POLYGON = 2;

enum PhysicsFixtureShape { PHYSICS_FIXTURE_NONE = 0, PHYSICS_FIXTURE_CIRCLE, PHYSICS_FIXTURE_POLYGON };

struct PhysicsFixture {
    PhysicsFixtureShape shape = PHYSICS_FIXTURE_NONE;
    float radius = 0.0f;          // circle, in metres
    std::vector<float> points;    // polygon: (x, y) pairs in metres, in winding order
    float offsetX = 0.0f;         // the body's offset from the instance, in pixels
    float offsetY = 0.0f;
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

// Fills out from the object's shape at the instance's scales, with scale the
// world's pixel-to-metre factor. False when no body should be made: an object
// without points (a debug-console line), a circle without its two points or
// with differing x and y scales (a runtime error).
bool Physics_FillFixture(const CObjectDef* object, const CInstance* instance, float scale, PhysicsFixture* out);

// Whether the room has a physics world, and that world's pixel-to-metre scale.
bool Physics_RoomHasWorld(const CRoom* room);
float Physics_WorldScale(const CRoom* room);
// Makes the instance's body in the room's world from the description, offset
// by (offsetX, offsetY) pixels; false when none was made.
bool Physics_CreateBody(CRoom* room, CInstance* instance, const PhysicsFixture& desc, float offsetX, float offsetY);
