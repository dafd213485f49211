#include "physics/PhysicsContactStack.h"

#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include "core/Console.h"

static_assert(std::is_trivially_copyable_v<CPhysicsContact> && std::is_trivially_destructible_v<CPhysicsContact>);

namespace {
constexpr int kGrowth = 10;
constexpr size_t kFirstSlots = 64;
}  // namespace

// Records live in malloc'd storage: a stack that grows 10 records at a
// time is reallocated, which for a large stack moves no bytes and touches
// no fresh pages.
CPhysicsContact* PhysicsContactStack::Allocate(int count) {
    void* p = std::malloc(sizeof(CPhysicsContact) * static_cast<size_t>(count));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<CPhysicsContact*>(p);
}

CPhysicsContact* PhysicsContactStack::Reallocate(CPhysicsContact* records, int count) {
    void* p = std::realloc(static_cast<void*>(records), sizeof(CPhysicsContact) * static_cast<size_t>(count));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<CPhysicsContact*>(p);
}

void PhysicsContactStack::Free(CPhysicsContact* records) { std::free(static_cast<void*>(records)); }

PhysicsContactStack::PhysicsContactStack() : m_records(Allocate(kGrowth)), m_capacity(kGrowth), m_slots(kFirstSlots) {}

PhysicsContactStack::~PhysicsContactStack() { Free(m_records); }

PhysicsContactStack::PairKey PhysicsContactStack::Key(const b2Fixture* a, const b2Fixture* b) {
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    if (x > y) std::swap(x, y);
    return {x, y};
}

size_t PhysicsContactStack::Hash(const PairKey& k) {
    uint64_t h = (static_cast<uint64_t>(k.low) * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(k.high);
    h *= 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(h ^ (h >> 31));
}

bool PhysicsContactStack::Names(int32_t record, const PairKey& key) const {
    if (record < 0 || record >= m_count) return false;
    const CPhysicsContact& r = m_records[record];
    return r.fixtureA != nullptr && r.fixtureB != nullptr && Key(r.fixtureA, r.fixtureB) == key;
}

// The pair's slot: the one in use with its key, or else the free slot where
// it goes. Each key has one slot at most, so a slot whose record has gone
// is taken over by the next record of that pair.
PhysicsContactStack::Slot& PhysicsContactStack::Find(const PairKey& key) {
    const size_t mask = m_slots.size() - 1;
    for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
        Slot& s = m_slots[i];
        if (s.stamp != m_stamp || s.key == key) return s;
    }
}

// A fresh index of the records on the stack, with room for twice as many.
void PhysicsContactStack::Reindex(size_t slots) {
    m_slots.assign(slots, Slot{});
    m_stamp = 1;
    m_used = 0;
    for (int i = 0; i < m_count; ++i) {
        const CPhysicsContact& r = m_records[i];
        if (r.fixtureA == nullptr || r.fixtureB == nullptr) continue;
        const PairKey key = Key(r.fixtureA, r.fixtureB);
        Slot& s = Find(key);
        if (s.stamp != m_stamp) ++m_used;
        s = Slot{key, i, m_stamp};
    }
}

// Every slot free at once (a new stamp), as the stack empties.
void PhysicsContactStack::Forget() {
    m_used = 0;
    if (++m_stamp == 0) {
        for (Slot& s : m_slots) s.stamp = 0;
        m_stamp = 1;
    }
}

void PhysicsContactStack::Push(b2Fixture* a, b2Fixture* b, const PhysicsManifold& manifold, CInstance* instanceA,
                               CInstance* instanceB) {
    const PairKey key = Key(a, b);
    Slot* slot = &Find(key);
    if (slot->stamp == m_stamp && Names(slot->record, key)) {
        CPhysicsContact& r = m_records[slot->record];
        if (r.manifoldCount >= PHYSICS_MAX_MANIFOLDS) {
            if (DebugConsole) DebugConsole->Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        r.manifolds[r.manifoldCount++] = manifold;
        return;
    }
    if (m_count == m_capacity) {
        // Records are written whole as they are pushed: the new room is
        // not cleared.
        m_records = Reallocate(m_records, m_capacity + kGrowth);
        m_capacity += kGrowth;
    }
    if (slot->stamp != m_stamp) {
        // At most half the slots in use, so that probes stay short.
        if (2 * (m_used + 1) > m_slots.size()) {
            Reindex(2 * m_slots.size());
            slot = &Find(key);
        }
        ++m_used;
    }
    *slot = Slot{key, m_count, m_stamp};
    CPhysicsContact& r = m_records[m_count++];
    r.manifoldCount = 1;
    r.fixtureA = a;
    r.fixtureB = b;
    r.instanceA = instanceA;
    r.instanceB = instanceB;
    r.manifolds[0] = manifold;
}

bool PhysicsContactStack::Pop(CPhysicsContact* out) {
    if (m_count == 0) return false;
    *out = m_records[m_count - 1];
    DropTop();
    return true;
}

void PhysicsContactStack::DropTop() {
    if (m_count == 0) return;
    if (--m_count == 0) Forget();
}

void PhysicsContactStack::Clear() {
    m_count = 0;
    Forget();
}

// A record that forgets a fixture no longer answers to the pair's key: a
// fixture made later at the same address is another pair.
void PhysicsContactStack::ClearFixture(const b2Fixture* fixture) {
    if (fixture == nullptr) return;
    for (int i = 0; i < m_count; ++i) {
        CPhysicsContact& r = m_records[i];
        if (r.fixtureA == fixture) r.fixtureA = nullptr;
        if (r.fixtureB == fixture) r.fixtureB = nullptr;
    }
}
