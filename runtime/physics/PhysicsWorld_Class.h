// The physics world of a room (CPhysicsWorld): one library world with its
// pixel-to-metre scale, stepped once a frame in sub-steps; it writes the
// bodies back to their instances, turns the contacts of a step into
// collision events, assigns the 32 collision categories from the objects'
// collision events, and draws its debug view. The world keeps track of the
// physics records and joints it made and clears them when it is destroyed,
// whichever room is current. Main thread only.
#pragma once
#include <cstdint>
#include <unordered_set>

#include "physics/PhysicsContactStack.h"

class b2World;
class b2Body;
class b2Joint;
class CInstance;
class CPhysicsFixture;
class CPhysicsObject;
class CPhysicsJoint;

constexpr int PHYSICS_CATEGORY_COUNT = 32;
// Pi as the conversions use it (single precision).
constexpr float PHYSICS_PI = 3.1415927f;

struct PhysicsCategory {
    int32_t object = -1;  // -1: free
    uint32_t bit = 0;
    uint32_t mask = 0;
};

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int32_t updateSpeed);
    // Update speed, iterations, scale and gravity of the other world; no
    // bodies, joints, categories or pause state.
    explicit CPhysicsWorld(const CPhysicsWorld& other);
    ~CPhysicsWorld();
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // One frame at frameRate frames per second; paths: whether any active
    // instance follows a path.
    void Step(int32_t frameRate, bool paths);
    // Metres per second squared; a non-zero gravity wakes every dynamic body.
    void SetGravity(float x, float y);
    void GetGravity(float* x, float* y) const;
    // Debug view of the whole world with the script's flag bits.
    void DrawDebug(int32_t flags);

    // The current contact as the instance sees it (pixels, unit normals).
    int GetCollisionPointCount(const CInstance* instance) const;
    bool GetCollisionPoint(const CInstance* instance, int n, float* x, float* y) const;
    bool GetCollisionNormal(const CInstance* instance, int n, float* x, float* y) const;

    // The category entry of the object, -1 when it needs none; raises when
    // all 32 are taken (and then gives -1).
    int32_t AssignCollisionCategory(int32_t object);
    void ClearFixtureFromContacts(const b2Fixture* fixture);

    // Binds the description to the instance: its first bind makes the body
    // and the physics record. Offset in pixels. The fixture's id, or -1.
    int32_t BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY,
                        bool placeAtOffset);
    // Tears the record down: its joints, its fixtures' contacts, its body. The
    // caller frees the record and clears the instance's link.
    void DestroyBody(CPhysicsObject* record);
    // Frees the record of the instance after DestroyBody and clears its link.
    void RemoveRecord(CInstance* instance);
    // Whether self's fixtures placed at (x, y) metres with the angle overlap
    // other's as it stands.
    bool TestOverlap(CInstance* self, CInstance* other, float x, float y, float angle);

    // Joints: ids, or -1 (refusals raise their error first).
    int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                bool collide);
    int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                            float maxLength, bool collide);
    int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower, float upper,
                                bool limit, float maxTorque, float speed, bool motor, bool collide);
    int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                                 float lower, float upper, bool limit, float maxForce, float speed, bool motor,
                                 bool collide);
    int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float g1x, float g1y, float g2x, float g2y,
                              float l1x, float l1y, float l2x, float l2y, float ratio, bool collide);
    int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                             bool motor, float maxTorque, float speed, float frequency, float damping, bool collide);
    int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float angleDegrees,
                            float frequency, float damping, bool collide);
    int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                float maxTorque, bool collide);
    int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* j1, CPhysicsJoint* j2, float ratio);
    // Deletes the joint (and first any gear over it); false when no joint has the id.
    bool DeleteJoint(int32_t id);

    b2World* LibraryWorld() const { return m_world; }
    const CPhysicsContact* CurrentContact() const { return m_current; }
    const PhysicsContactStack& Contacts() const { return m_contacts; }
    const PhysicsCategory& Category(int i) const { return m_categories[i]; }
    int RecordCount() const { return static_cast<int>(m_records.size()); }

    float scale;
    int32_t updateSpeed;
    int32_t iterations = 10;
    bool paused = false;

    // Library callbacks (the contact listener's pushes).
    void PushContact(void* contact);

private:
    void Init();
    int32_t AssignCollisionCategoryQuiet(int32_t object, int32_t* fullOwner);
    void RaiseCategoriesFull(int32_t owner);
    void RefreshFilters();
    int32_t AddJoint(void* definition, int32_t kind, float frequency, float damping);
    void WakeBoth(CPhysicsObject* a, CPhysicsObject* b);

    b2World* m_world = nullptr;
    PhysicsContactStack m_contacts;
    const CPhysicsContact* m_current = nullptr;
    PhysicsCategory m_categories[PHYSICS_CATEGORY_COUNT];
    std::unordered_set<CPhysicsObject*> m_records;
    void* m_listener = nullptr;
    void* m_filter = nullptr;
    void* m_drawer = nullptr;
};

// The world of the current room (null without a room or world).
CPhysicsWorld* Physics_CurrentWorld();
