// The contacts a physics world gathers during one step: one record per pair
// of fixtures, with a copy of each manifold the library reported for the pair
// (at most 8) and its points and normal in world coordinates (metres).
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>

class b2Fixture;

constexpr int PHYSICS_MAX_MANIFOLDS = 8;

struct PhysicsManifoldPoint {
    float localX = 0.0f, localY = 0.0f;
    float normalImpulse = 0.0f, tangentImpulse = 0.0f;
    uint32_t id = 0;
};

struct PhysicsManifold {
    PhysicsManifoldPoint points[2];
    float localNormalX = 0.0f, localNormalY = 0.0f;
    float localPointX = 0.0f, localPointY = 0.0f;
    int32_t type = 0;
    int32_t pointCount = 0;
};

// A manifold in world coordinates: its normal and up to two points.
struct PhysicsWorldManifold {
    float normalX = 0.0f, normalY = 0.0f;
    float pointX[2] = {0.0f, 0.0f};
    float pointY[2] = {0.0f, 0.0f};
};

struct CPhysicsContact {
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;  // null once the fixture is removed
    b2Fixture* fixtureB = nullptr;
    PhysicsManifold manifolds[PHYSICS_MAX_MANIFOLDS];
    PhysicsWorldManifold world[PHYSICS_MAX_MANIFOLDS];
};

class PhysicsContactStack {
public:
    PhysicsContactStack();
    ~PhysicsContactStack();
    PhysicsContactStack(const PhysicsContactStack&) = delete;
    PhysicsContactStack& operator=(const PhysicsContactStack&) = delete;

    // Adds the manifold to the record of the pair (either order), or to a new
    // record on top. A pair that already holds 8 manifolds keeps them: the
    // warning goes to the debug console and the manifold is dropped.
    void Push(b2Fixture* a, b2Fixture* b, const PhysicsManifold& manifold, const PhysicsWorldManifold& world);
    // Takes the top record into out; false when the stack is empty.
    bool Pop(CPhysicsContact* out);
    // Every record naming the fixture forgets it.
    void ClearFixture(const b2Fixture* fixture);
    void Clear() {
        m_count = 0;
        m_index.clear();
    }
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    const CPhysicsContact& At(int i) const { return m_records[i]; }

private:
    // A fixture pair in either order.
    struct PairKey {
        uintptr_t low, high;
        bool operator==(const PairKey&) const = default;
    };
    struct PairHash {
        size_t operator()(const PairKey& k) const { return k.low * 0x9E3779B97F4A7C15ull ^ (k.high >> 3); }
    };
    static PairKey Key(const b2Fixture* a, const b2Fixture* b);
    CPhysicsContact* m_records = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    // Record index by fixture pair: a step's contacts merge without a walk
    // of the stack.
    std::unordered_map<PairKey, int, PairHash> m_index;
};
