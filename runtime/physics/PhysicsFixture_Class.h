// Fixture descriptions (CPhysicsFixture): collision shapes and materials that
// scripts describe independently of any room and bind to instances, kept in
// one table by id for the whole run. And the physics record of an instance
// (CPhysicsObject): its body in a room's world, its fixtures by per-instance
// id and the body operations behind the force, velocity and material
// builtins. Lengths here are in metres, angles in radians unless a comment
// says otherwise. Main thread only.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

class b2Body;
class b2Fixture;
class CInstance;
class CPhysicsWorld;

// Shape kinds as the library numbers them; -1 before a shape is set.
constexpr int32_t PHYSICS_SHAPE_NONE = -1;
constexpr int32_t PHYSICS_SHAPE_CIRCLE = 0;
constexpr int32_t PHYSICS_SHAPE_EDGE = 1;
constexpr int32_t PHYSICS_SHAPE_POLYGON = 2;
constexpr int32_t PHYSICS_SHAPE_CHAIN = 3;
constexpr int PHYSICS_MAX_POLYGON_POINTS = 8;

class CPhysicsFixture {
public:
    // A new description with the initial values below, entered in the table.
    static CPhysicsFixture* Create();
    static CPhysicsFixture* Find(int32_t id);
    // Removes and frees the description; false when no description has the id.
    // Bodies made from it keep their fixtures.
    static bool Delete(int32_t id);
    // Frees every description (process end, tests).
    static void DeleteAll();
    static int Count();

    // Shape setters: each drops the current shape and point list first.
    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    // Appends a polygon or chain point; false (with the errors it raises)
    // when the point is refused or the shape takes no points.
    bool AddPoint(float x, float y);
    void SetFriction(float value) { friction = value < 0.0f ? 0.0f : value; }

    int32_t id = 0;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    bool kinematic = false;
    bool chainLoop = false;
    int32_t shape = PHYSICS_SHAPE_NONE;
    float radius = 0.0f;
    bool box = false;                       // a polygon set as a box of these half extents
    float halfWidth = 0.0f, halfHeight = 0.0f;
    std::vector<float> points;              // (x, y) pairs: polygon or chain points, edge ends
    int32_t pointCapacity = 0;              // room in the point list before it grows
    float friction = 0.2f;
    float restitution = 0.0f;
    float density = 0.0f;
    bool sensor = false;
    uint32_t categoryBits = 1;
    uint32_t maskBits = 0xFFFF;
    int16_t group = 0;

    int PointCount() const { return static_cast<int>(points.size() / 2); }

private:
    void DropShape();
};

class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, CInstance* instance, b2Body* body);
    ~CPhysicsObject() = default;
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    // Takes the next fixture id (the counter advances on every call) and
    // enters the fixture under it when it belongs to this body.
    int32_t AddFixture(b2Fixture* fixture);
    // Removes the fixture of that id from the world's contacts and the body;
    // false when the record holds no such fixture.
    bool RemoveFixture(int32_t id);
    b2Fixture* FindFixture(int32_t id) const;
    float GetFixtureDensity(int32_t id) const;
    float GetFixtureFriction(int32_t id) const;
    float GetFixtureRestitution(int32_t id) const;
    void SetFixtureDensity(int32_t id, float value);
    void SetFixtureFriction(int32_t id, float value);
    void SetFixtureRestitution(int32_t id, float value);

    // Forces and impulses act on dynamic bodies only and wake them first.
    // Points, forces and impulses in world (or local) coordinates, metres.
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float px, float py, float fx, float fy);
    void ApplyLocalImpulse(float px, float py, float ix, float iy);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    // Velocity in metres per second: a static body given a non-zero
    // velocity turns kinematic.
    void SetLinearVelocity(float x, float y);
    void SetAngularVelocity(float degrees);
    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetMassProperties(float mass, float centreX, float centreY, float inertia);
    // Outlines of the body's circles and polygons and marks of its joints,
    // in pixels (k = one over the scale).
    void DrawDebug(float k) const;

    CPhysicsWorld* world;
    CInstance* instance;
    b2Body* body;
    float offsetX = 0.0f, offsetY = 0.0f;   // pixels
    float previousX = 0.0f, previousY = 0.0f;  // metres
    int32_t category = -1;
    int32_t nextFixtureId = 0;
    std::map<int32_t, b2Fixture*> fixtures;
};
