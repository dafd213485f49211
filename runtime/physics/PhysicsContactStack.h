// The contacts a physics world gathers during one step: one record per pair
// of fixtures, with what the collision events read of each manifold the
// library reported for the pair (at most 8): its point count, and its
// normal and points in world coordinates (metres), as they were when it
// was reported.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class b2Fixture;
class CInstance;

constexpr int PHYSICS_MAX_MANIFOLDS = 8;

struct PhysicsManifold {
    int32_t pointCount = 0;
    float normalX = 0.0f, normalY = 0.0f;
    float pointX[2] = {0.0f, 0.0f};
    float pointY[2] = {0.0f, 0.0f};
};

struct CPhysicsContact {
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;  // null once the fixture is removed
    b2Fixture* fixtureB = nullptr;
    // The instances of the fixtures' bodies when the record was made (a
    // body keeps its instance for life; while a fixture is set, its body
    // is there).
    CInstance* instanceA = nullptr;
    CInstance* instanceB = nullptr;
    PhysicsManifold manifolds[PHYSICS_MAX_MANIFOLDS];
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
    void Push(b2Fixture* a, b2Fixture* b, const PhysicsManifold& manifold, CInstance* instanceA = nullptr,
              CInstance* instanceB = nullptr);
    // Takes the top record into out; false when the stack is empty.
    bool Pop(CPhysicsContact* out);
    // The top record, in place (null when empty), and its removal: a record
    // in place keeps hearing of fixtures that go while its events run.
    CPhysicsContact* Top() { return m_count > 0 ? &m_records[m_count - 1] : nullptr; }
    void DropTop();
    // Every record naming the fixture forgets it.
    void ClearFixture(const b2Fixture* fixture);
    void Clear();
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    const CPhysicsContact& At(int i) const { return m_records[i]; }

private:
    // A fixture pair in either order.
    struct PairKey {
        uintptr_t low = 0, high = 0;
        bool operator==(const PairKey&) const = default;
    };
    // One slot of the pair index, open addressing. A slot is in use when its
    // stamp is the index's current one; it names a record that may since
    // have been popped or have lost a fixture, so a lookup checks the record.
    struct Slot {
        PairKey key;
        int32_t record = -1;
        uint32_t stamp = 0;
    };
    static CPhysicsContact* Allocate(int count);
    static CPhysicsContact* Reallocate(CPhysicsContact* records, int count);
    static void Free(CPhysicsContact* records);
    static PairKey Key(const b2Fixture* a, const b2Fixture* b);
    static size_t Hash(const PairKey& k);
    bool Names(int32_t record, const PairKey& key) const;
    Slot& Find(const PairKey& key);
    void Reindex(size_t slots);
    void Forget();
    CPhysicsContact* m_records = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    // Record by fixture pair: a step's contacts merge without a walk of the
    // stack, and without allocating once the index has grown to the step's
    // number of pairs.
    std::vector<Slot> m_slots;
    size_t m_used = 0;  // slots with the current stamp
    uint32_t m_stamp = 1;
};
