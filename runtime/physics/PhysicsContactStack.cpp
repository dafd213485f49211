#include "physics/PhysicsContactStack.h"

#include "core/Console.h"

namespace {
constexpr int kGrowth = 10;
}

PhysicsContactStack::PhysicsContactStack() : m_records(new CPhysicsContact[kGrowth]), m_capacity(kGrowth) {}

PhysicsContactStack::~PhysicsContactStack() { delete[] m_records; }

void PhysicsContactStack::Push(b2Fixture* a, b2Fixture* b, const PhysicsManifold& manifold,
                               const PhysicsWorldManifold& world) {
    for (int i = 0; i < m_count; ++i) {
        CPhysicsContact& r = m_records[i];
        if (!((r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a))) continue;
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
    return true;
}

void PhysicsContactStack::ClearFixture(const b2Fixture* fixture) {
    if (fixture == nullptr) return;
    for (int i = 0; i < m_count; ++i) {
        if (m_records[i].fixtureA == fixture) m_records[i].fixtureA = nullptr;
        if (m_records[i].fixtureB == fixture) m_records[i].fixtureB = nullptr;
    }
}
