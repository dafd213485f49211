#include "physics/PhysicsContactStack.h"

#include <utility>

#include "core/Console.h"

namespace {
constexpr int kGrowth = 10;
}

PhysicsContactStack::PhysicsContactStack() : m_records(new CPhysicsContact[kGrowth]), m_capacity(kGrowth) {}

PhysicsContactStack::~PhysicsContactStack() { delete[] m_records; }

PhysicsContactStack::PairKey PhysicsContactStack::Key(const b2Fixture* a, const b2Fixture* b) {
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    if (x > y) std::swap(x, y);
    return {x, y};
}

void PhysicsContactStack::Push(b2Fixture* a, b2Fixture* b, const PhysicsManifold& manifold,
                               const PhysicsWorldManifold& world) {
    const PairKey key = Key(a, b);
    auto found = m_index.find(key);
    if (found != m_index.end()) {
        CPhysicsContact& r = m_records[found->second];
        if (r.manifoldCount >= PHYSICS_MAX_MANIFOLDS) {
            if (DebugConsole) DebugConsole->Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        r.manifolds[r.manifoldCount] = manifold;
        r.world[r.manifoldCount] = world;
        ++r.manifoldCount;
        return;
    }
    if (m_count == m_capacity) {
        CPhysicsContact* grown = new CPhysicsContact[m_capacity + kGrowth];
        for (int i = 0; i < m_count; ++i) grown[i] = m_records[i];
        delete[] m_records;
        m_records = grown;
        m_capacity += kGrowth;
    }
    m_index.emplace(key, m_count);
    CPhysicsContact& r = m_records[m_count++];
    r = CPhysicsContact{};
    r.manifoldCount = 1;
    r.fixtureA = a;
    r.fixtureB = b;
    r.manifolds[0] = manifold;
    r.world[0] = world;
}

bool PhysicsContactStack::Pop(CPhysicsContact* out) {
    if (m_count == 0) return false;
    *out = m_records[--m_count];
    if (m_count == 0) m_index.clear();
    else m_index.erase(Key(out->fixtureA, out->fixtureB));
    return true;
}

void PhysicsContactStack::ClearFixture(const b2Fixture* fixture) {
    if (fixture == nullptr) return;
    for (int i = 0; i < m_count; ++i) {
        CPhysicsContact& r = m_records[i];
        if (r.fixtureA != fixture && r.fixtureB != fixture) continue;
        // The pair's key goes too: a fixture made later at the same address
        // is another pair.
        m_index.erase(Key(r.fixtureA, r.fixtureB));
        if (r.fixtureA == fixture) r.fixtureA = nullptr;
        if (r.fixtureB == fixture) r.fixtureB = nullptr;
    }
}
