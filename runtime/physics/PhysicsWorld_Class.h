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
#include <vector>

#include "physics/PhysicsContactStack.h"

class b2World;
class b2Body;
class b2Joint;
class CInstance;
class CPhysicsFixture;
class CPhysicsObject;
class CPhysicsJoint;
class PhysicsParticleSystem;
struct PhysicsParticleGroup;
struct PhysicsParticleGroupDef;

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

    // ---- physics particles (lengths in pixels, angles in degrees unless
    // said otherwise; colours 0xBBGGRR with alpha 0 to 1) ----
    int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, float alpha,
                           int32_t category);
    void DeleteParticle(int32_t index);
    void DeleteParticlesInCircle(float x, float y, float radius);
    void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    // xy holds count (x, y) pairs; the first 8 points are used.
    void DeleteParticlesInPolygon(const float* xy, int count);
    void SetParticleFlags(int32_t index, uint32_t flags);
    // Every particle of the category (all of them for category 0).
    void SetParticleCategoryFlags(int32_t category, uint32_t flags);
    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                            float angularVelocity, int32_t colour, float alpha, float strength, int32_t category);
    void SetParticleGroupCircle(float radius);
    void SetParticleGroupBox(float halfWidth, float halfHeight);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    // The new group's index; -1 when it was refused (the error raised).
    int32_t EndParticleGroup();
    void DeleteParticleGroup(int32_t index);
    void JoinParticleGroups(int32_t a, int32_t b);
    void SetParticleGroupFlags(int32_t index, uint32_t flags);
    uint32_t GetParticleGroupFlags(int32_t index) const;
    enum GroupQuery { GROUP_COUNT, GROUP_MASS, GROUP_INERTIA, GROUP_CENTRE_X, GROUP_CENTRE_Y, GROUP_VEL_X,
                      GROUP_VEL_Y, GROUP_ANG_VEL, GROUP_X, GROUP_Y, GROUP_ANGLE };
    // 0 for an empty or out-of-range index.
    float QueryParticleGroup(int32_t index, GroupQuery what) const;
    // The group at the index, or null.
    PhysicsParticleGroup* ParticleGroup(int32_t index) const;
    int32_t ParticleGroupTableLength() const { return static_cast<int32_t>(m_groupTable.size()); }
    int32_t ParticleCount() const;
    // Particle records of [first, end) into the buffer at its position (the
    // position is kept); nothing unless 0 <= first < count and first <= end
    // <= count, nor when the records do not fit a buffer that cannot grow.
    void WriteParticleData(int32_t buffer, uint32_t flags, int32_t first, int32_t end);
    void WriteGroupParticleData(int32_t group, int32_t buffer, uint32_t flags);
    void DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage);
    // angle in radians.
    void DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subimage, float xscale,
                          float yscale, float angle, int32_t colour, float alpha);
    // System parameters; the setters raise an error for a value the solver
    // cannot use and change nothing.
    int32_t GetParticleMaxCount() const;
    void SetParticleMaxCount(int32_t count);
    float GetParticleRadius() const;
    void SetParticleRadius(float radius);
    float GetParticleDensity() const;
    void SetParticleDensity(float density);
    float GetParticleDamping() const;
    void SetParticleDamping(float damping);
    float GetParticleGravityScale() const;
    void SetParticleGravityScale(float scale);
    PhysicsParticleSystem* Particles() const { return m_particles; }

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

    void InitParticles();
    bool SpriteFrameFor(int32_t sprite, int32_t subimage, struct PhysicsSpriteFrame* frame) const;

    b2World* m_world = nullptr;
    PhysicsParticleSystem* m_particles = nullptr;
    PhysicsParticleGroupDef* m_groupDef = nullptr;
    // The definition's shape: none, a circle, or a polygon of up to 8 points.
    enum { GROUP_SHAPE_NONE, GROUP_SHAPE_CIRCLE, GROUP_SHAPE_POLYGON } m_groupShape = GROUP_SHAPE_NONE;
    float m_groupRadius = 0.0f;
    float m_groupPoints[16] = {};
    int m_groupPointCount = 0;
    std::vector<PhysicsParticleGroup*> m_groupTable;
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
