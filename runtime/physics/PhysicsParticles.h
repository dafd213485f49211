// The particle solver of a physics world: particles (flags, position,
// velocity, colour, category) in parallel arrays, groups made by filling
// shapes, a sorted cell grid for neighbours, and the behaviours the flags
// ask for: liquid pressure, damping and viscosity, walls, springs, elastic
// triads, powder, surface tension, colour mixing, barriers, static
// pressure, repulsion, solid and rigid groups; collision with the world's
// fixtures through the library's own queries (AABB query, ray casts, shape
// geometry). It lives beside the library world, not inside it: the world
// solves it once before each library sub-step. Metres, seconds, radians.
// Main thread only.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

// Particle flag bits (water is 0).
constexpr uint32_t PARTICLE_WATER = 0;
constexpr uint32_t PARTICLE_ZOMBIE = 1u << 1;         // removed in the next step
constexpr uint32_t PARTICLE_WALL = 1u << 2;           // never moves
constexpr uint32_t PARTICLE_SPRING = 1u << 3;         // pairs keep their distance
constexpr uint32_t PARTICLE_ELASTIC = 1u << 4;        // triads keep their shape
constexpr uint32_t PARTICLE_VISCOUS = 1u << 5;        // neighbours share velocity
constexpr uint32_t PARTICLE_POWDER = 1u << 6;         // repulsion and friction, no pressure
constexpr uint32_t PARTICLE_TENSILE = 1u << 7;        // surface tension
constexpr uint32_t PARTICLE_COLOUR_MIXING = 1u << 8;  // colours blend on contact
constexpr uint32_t PARTICLE_DESTRUCTION_LISTENER = 1u << 9;
constexpr uint32_t PARTICLE_BARRIER = 1u << 10;       // others cannot pass between neighbours
constexpr uint32_t PARTICLE_STATIC_PRESSURE = 1u << 11;
constexpr uint32_t PARTICLE_REPULSIVE = 1u << 13;     // pushes other groups away
// Group flag bits.
constexpr uint32_t PARTICLE_GROUP_SOLID = 1u << 0;  // others do not enter it
constexpr uint32_t PARTICLE_GROUP_RIGID = 1u << 1;  // moves as one rigid body
// No system holds more particles than this, whatever its maximum count says.
constexpr int32_t PARTICLE_HARD_LIMIT = 262144;

struct PhysicsParticleGroup {
    int32_t first = 0, last = 0;  // its particles are [first, last)
    uint32_t groupFlags = 0;
    float strength = 1.0f;
    // The group's frame: where it was made, and for a rigid group where its
    // body has gone since.
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    bool destroyAutomatically = true;
    int32_t Count() const { return last - first; }
};

struct PhysicsParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    uint32_t colour = 0;  // red, green, blue, alpha bytes from the lowest
    float strength = 1.0f;
    bool destroyAutomatically = true;
    int32_t userData = 0;
};

class PhysicsParticleSystem {
public:
    explicit PhysicsParticleSystem(b2World* world) : m_world(world) {}
    ~PhysicsParticleSystem();
    PhysicsParticleSystem(const PhysicsParticleSystem&) = delete;
    PhysicsParticleSystem& operator=(const PhysicsParticleSystem&) = delete;

    // The new particle's index; -1 when the system is full.
    int32_t CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour, int32_t userData);
    // Marks for removal in the next step; an index out of range is ignored.
    // The destruction listener hears of it if the particle asks for that.
    void DestroyParticle(int32_t index);
    // Marks every particle whose position lies inside the shape placed at
    // xf; no destruction listener hears of these.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf);
    // Fills the shape (placed at the definition's position and angle) with
    // particles on a lattice of 0.75 diameters. Null, with the error raised,
    // when the count would pass the maximum; an empty group without a shape.
    PhysicsParticleGroup* CreateGroup(const PhysicsParticleGroupDef& def, const b2Shape* shape);
    // Marks the group's particles for removal; the group goes with them.
    void DestroyGroupParticles(PhysicsParticleGroup* group);
    // Moves b's particles next to a's and into a; b is destroyed at once.
    // Springs, triads and barriers then link the two where they touch.
    void JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b);
    bool OwnsGroup(const PhysicsParticleGroup* group) const;
    // New group flags take effect in the next step.
    void SetGroupFlags(PhysicsParticleGroup* group, uint32_t flags);

    // One sub-step of dt seconds under the world's gravity.
    void Solve(float dt);

    int32_t Count() const { return static_cast<int32_t>(m_flags.size()); }
    uint32_t Flags(int32_t i) const { return m_flags[i]; }
    // New flags take effect in the next step (pairs and triads of springs
    // and elastic particles form then with the neighbours of that moment).
    void SetFlags(int32_t i, uint32_t flags);
    const b2Vec2& Position(int32_t i) const { return m_position[i]; }
    const b2Vec2& Velocity(int32_t i) const { return m_velocity[i]; }
    void SetPosition(int32_t i, b2Vec2 p) { m_position[i] = p; }
    void SetVelocity(int32_t i, b2Vec2 v) { m_velocity[i] = v; }
    uint32_t Colour(int32_t i) const { return m_colour[i]; }
    int32_t UserData(int32_t i) const { return m_user[i]; }
    const PhysicsParticleGroup* GroupOf(int32_t i) const { return m_groupOf[i]; }
    // Links formed so far: spring pairs, elastic triads, barrier pairs.
    size_t SpringCount() const { return m_springs.size(); }
    size_t TriadCount() const { return m_triads.size(); }
    size_t BarrierCount() const { return m_barriers.size(); }
    // Pairs of touching particles in the last step.
    size_t ContactCount() const { return m_contacts.size(); }

    // Group statistics (mass units as the particle mass gives them).
    float GroupMass(const PhysicsParticleGroup* g) const { return ParticleMass() * static_cast<float>(g->Count()); }
    b2Vec2 GroupCentre(const PhysicsParticleGroup* g) const;
    b2Vec2 GroupVelocity(const PhysicsParticleGroup* g) const;
    float GroupInertia(const PhysicsParticleGroup* g) const;
    float GroupAngularVelocity(const PhysicsParticleGroup* g) const;

    // Parameters. Setters return false (nothing changed) for a value the
    // solver cannot use; the caller reports it.
    float Diameter() const { return m_diameter; }
    bool SetDiameter(float d);
    float Density() const { return m_density; }
    bool SetDensity(float d);
    float Damping() const { return m_damping; }
    bool SetDamping(float d);
    float GravityScale() const { return m_gravityScale; }
    bool SetGravityScale(float s);
    int32_t MaxCount() const { return m_maxCount; }
    bool SetMaxCount(int32_t n);
    // Strengths of the behaviours, each from 0 up (the rates are per step:
    // colour mixing 0.5 moves a pair a quarter of the way to each other's
    // colour each step). Out-of-range values are refused.
    float ColourMixingStrength() const { return m_colourMixingStrength; }
    bool SetColourMixingStrength(float s);
    float ViscousStrength() const { return m_viscousStrength; }
    bool SetViscousStrength(float s);
    float ParticleMass() const {
        const float stride = kStride * m_diameter;
        return m_density * stride * stride;
    }
    // The lattice spacing of groups, in diameters.
    static constexpr float kStride = 0.75f;

    // Called when the system destroys an emptied group (before it is freed).
    void (*groupDestroyed)(void* context, PhysicsParticleGroup* group) = nullptr;
    // Called for a particle with the destruction-listener flag as it goes
    // (index before the removal); not for region deletes.
    void (*particleDestroyed)(void* context, int32_t index) = nullptr;
    void* listenerContext = nullptr;

private:
    struct Proxy {
        uint64_t key;
        int32_t index;
        b2Vec2 p;  // the particle's position and flags, next to its neighbours' in memory
        uint32_t flags;
    };
    struct Contact {
        Contact(int32_t a_, int32_t b_, float w_, b2Vec2 n_, uint32_t flags_)
            : a(a_), b(b_), w(w_), n(n_), flags(flags_) {}
        int32_t a, b;
        float w;
        b2Vec2 n;  // from a to b
        uint32_t flags;  // both particles' flags
    };
    // A particle near a fixture: its distance from the surface and the
    // surface normal out towards it, at the start of the collision pass.
    struct BodyContact {
        int32_t a;
        b2Fixture* fixture;
        int32_t child;
        float d;
        b2Vec2 n;
        b2Vec2 at;  // where the particle was when d and n were found
    };
    struct Pair {
        int32_t a, b;
        float rest;
        float strength;
    };
    struct Triad {
        int32_t a, b, c;
        b2Vec2 pa, pb, pc;  // rest offsets from the triad's centre
        float strength;
    };
    int32_t Limit() const;
    void RemoveZombies();
    void UpdateGroupRanges();
    void DestroyGroup(PhysicsParticleGroup* g, bool notify);
    void RotateRange(int32_t start, int32_t mid, int32_t end);
    void Remap(const std::vector<int32_t>& to);
    void UpdateLinks();
    void SortProxies(const std::vector<int32_t>* subset, float cell, std::vector<Proxy>& proxies) const;
    template <typename F>
    static void ScanPairs(const std::vector<Proxy>& proxies, F&& f);
    void FindContacts();
    void FindBodyContacts(float dt);
    void SolvePressure(float dt);
    void SolveStaticPressure(float pressurePerWeight);
    void SolvePowder(float dt);
    void SolveSolid(float dt);
    void SolveTensile(float dt);
    void SolveElastic(float dt);
    void SolveSprings(float dt);
    void SolveRepulsive(float dt);
    void SolveBodyPressure(float dt);
    void CollideWithBodies(float dt);
    void SolveRigid(float dt);
    void SolveBarriers(float dt);
    void SolveColourMixing();
    void Energies(bool predicted, float dt, std::vector<double>* out) const;
    void AddWork(const std::vector<double>& before, float dt);
    void LimitEnergy();
    uint64_t Key(int32_t ix, int32_t iy) const;
    void Cell(b2Vec2 p, float inv, int32_t* ix, int32_t* iy) const;
    bool InRigid(int32_t i) const;

    b2World* m_world;
    // Per particle, kept in step with each other.
    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_position, m_velocity;
    std::vector<uint32_t> m_colour;
    std::vector<int32_t> m_user;
    std::vector<PhysicsParticleGroup*> m_groupOf;
    std::vector<uint8_t> m_linked;        // which links were formed for it (bits below)
    std::vector<uint8_t> m_quiet;         // marked by a region delete
    std::vector<b2Vec2> m_local;          // its place in its rigid group's frame
    std::vector<float> m_staticPressure;  // carried over from the last step
    // Per step.
    std::vector<float> m_weight;
    std::vector<float> m_pressure;
    std::vector<float> m_share;
    std::vector<b2Vec2> m_target;  // where a rigid group's particle ends the step
    std::vector<uint8_t> m_touched;
    std::vector<double> m_energy0, m_work, m_before, m_scratchEnergy, m_excess;
    std::vector<double> m_clusterCount, m_clusterX, m_clusterY, m_clusterInternal;
    std::vector<int32_t> m_root;
    std::vector<int32_t> m_cluster;  // by place in the sorted proxies: the contact scan's clusters
    std::vector<int32_t> m_powderContacts;
    std::vector<float> m_powderImpulse;
    std::vector<int32_t> m_powderGround;
    std::vector<float> m_powderGroundImpulse;
    std::vector<b2Vec2> m_powderShift;
    // What each powder contact pressed and held in the last step, by pair
    // (and by particle and fixture for the ground), sorted; dropped when
    // particles change places.
    struct PowderWarm {
        uint64_t key;
        float normal, tangent;
    };
    struct GroundWarm {
        int32_t a, child;
        uintptr_t fixture;
        float normal, tangent;
        static bool Less(const GroundWarm& x, const GroundWarm& y) {
            if (x.a != y.a) return x.a < y.a;
            if (x.fixture != y.fixture) return x.fixture < y.fixture;
            return x.child < y.child;
        }
    };
    std::vector<PowderWarm> m_powderWarm;
    std::vector<GroundWarm> m_powderGroundWarm;
    std::vector<Proxy> m_proxies;
    std::vector<Contact> m_contacts;
    std::vector<BodyContact> m_bodyContacts;
    std::vector<PhysicsParticleGroup*> m_groups;
    std::vector<Pair> m_springs, m_barriers;
    std::vector<Triad> m_triads;
    bool m_linksDirty = false;
    uint32_t m_stepFlags = 0;  // every flag of the particles of this step
    b2Vec2 m_gravity{0.0f, 0.0f};
    float m_diameter = 1.0f;
    float m_density = 1.0f;
    float m_damping = 1.0f;
    float m_gravityScale = 1.0f;
    float m_pressureStrength = 0.05f;
    float m_viscousStrength = 1.0f;
    float m_colourMixingStrength = 0.5f;
    int32_t m_maxCount = 0;  // 0: no limit but the hard one
};

// The signed distance of p from the surface of the fixture's child (negative
// inside) and the unit normal pointing out of it.
void Physics_ShapeDistance(const b2Fixture* fixture, int32_t child, b2Vec2 p, float* distance, b2Vec2* normal);

// The convex hull of the points (welded at twice the library's distance, corners
// too flat to tell dropped, none beyond 10 km) as a polygon shape, worked
// out in double precision so that any points give either a proper
// counter-clockwise polygon or false: the library's own single-precision
// hull asserts on some. Fixture polygons pass the hull's vertices on to the
// library's polygon set, which then finds the same hull.
bool Physics_ParticleHull(const b2Vec2* points, int count, b2PolygonShape* out);
