// One step of the particle solver. Velocities change first, in stages, and
// positions follow once at the end:
//  1. gravity, every speed capped at one diameter a step;
//  2. the liquid's own terms: pressure from how crowded each particle is
//     (static pressure relaxed over neighbours where asked), damping of
//     approach, viscosity, powder's repulsion and friction, the ejection
//     that keeps solid groups apart, the push of nearby surfaces;
//  3. the behaviours that store energy of their own: elastic triads, spring
//     pairs, surface tension (cohesion), repulsion;
//  4. the fixtures: no particle ends a step within a radius of a surface or
//     crosses one, dynamic bodies get the impulses back;
//  5. rigid groups move as one body (with their own contacts with the
//     fixtures), barriers stop what would pass between their neighbours,
//     wall particles stand still, colours blend;
//  6. positions; then the energy ledger: the liquid's own terms (stage 2 and
//     the collisions with still surfaces) add no energy. Their pressure is a
//     stiff penalty whose stored energy a hard impact can return with
//     interest; whatever they would add is taken back from the motion of
//     each cluster of touching particles about its mean velocity (momentum
//     kept).
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "physics/PhysicsLibrary.h"
#include "physics/PhysicsParticles.h"

namespace {

// Weights at which pressure starts and stops growing (a particle with one
// neighbour at distance 0 has weight 1; on a group's lattice every
// neighbour adds 0.25).
constexpr float kMinWeight = 1.0f;
constexpr float kMaxWeight = 5.0f;
// The weight of one neighbour at the lattice spacing.
constexpr float kLatticeWeight = 1.0f - PhysicsParticleSystem::kStride;
// Separation kept from a surface after a crossing, metres.
constexpr float kSlop = 0.005f;
// Strengths, per step, of the behaviours (fractions of what would undo the
// whole error, or of the critical speed of one diameter a step).
constexpr float kElasticStrength = 0.25f;
constexpr float kSpringStrength = 1.0f;
constexpr float kPowderStrength = 0.2f;
constexpr float kPowderFriction = 0.1;
constexpr int kPowderIterations = 8;
constexpr float kEjectionStrength = 0.5f;
constexpr float kTensionCohesion = 0.1f;
// Tensile neighbours rest a little closer than the lattice spacing.
constexpr float kTensionRest = 0.35f;
constexpr float kTensionDamping = 0.5f;
constexpr float kRepulsiveStrength = 0.1f;
constexpr float kStaticPressureStrength = 1.0f;
constexpr float kStaticPressureRelaxation = 0.05f;
constexpr int kStaticPressureIterations = 8;
constexpr int kRigidIterations = 8;
constexpr float kRigidBias = 0.2f;
// Links form between particles this close (in diameters): springs and
// barriers between touching neighbours, triads across a lattice square.
constexpr float kTriadReach = 1.2f;

constexpr uint8_t LINK_SPRING = 1, LINK_ELASTIC = 2, LINK_BARRIER = 4, LINK_RIGID = 8;

b2Vec2 Rotate(float angle, b2Vec2 v) {
    const float c = std::cos(angle), s = std::sin(angle);
    return b2Vec2(c * v.x - s * v.y, s * v.x + c * v.y);
}

// The root of x's cluster (each root is its cluster's lowest member),
// halving the path on the way.
inline int32_t ClusterRoot(int32_t* parent, int32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

uint64_t PairKey(int32_t a, int32_t b) {
    if (a > b) std::swap(a, b);
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

struct TriadKey {
    int32_t a, b, c;
    bool operator==(const TriadKey& o) const { return a == o.a && b == o.b && c == o.c; }
};
struct TriadHash {
    size_t operator()(const TriadKey& k) const {
        uint64_t h = static_cast<uint32_t>(k.a);
        h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.b);
        h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.c);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};
TriadKey SortedTriad(int32_t a, int32_t b, int32_t c) {
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    return TriadKey{a, b, c};
}

}  // namespace

namespace {
// The cell of a coordinate: floor(v) kept within +-2^30 (NaN to the low
// end), without a call to floor.
inline int32_t CellOf(float v) {
    if (!(v > -1073741824.0f)) return -1073741824;  // NaN lands here too
    if (v > 1073741824.0f) return 1073741824;
    const int32_t t = static_cast<int32_t>(v);  // toward zero
    return t - (v < static_cast<float>(t) ? 1 : 0);
}
}  // namespace

void PhysicsParticleSystem::Cell(b2Vec2 p, float inv, int32_t* ix, int32_t* iy) const {
    *ix = CellOf(p.x * inv);
    *iy = CellOf(p.y * inv);
}

// Cells in columns: x in the high half, so that what falls or rises (the
// usual motion under gravity) moves past only the few proxies of its
// column when the proxies are sorted again.
uint64_t PhysicsParticleSystem::Key(int32_t ix, int32_t iy) const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(ix) ^ 0x80000000u) << 32) |
           (static_cast<uint32_t>(iy) ^ 0x80000000u);
}

bool PhysicsParticleSystem::InRigid(int32_t i) const {
    return (m_linked[i] & LINK_RIGID) != 0 && (m_flags[i] & PARTICLE_WALL) == 0;
}

// Sorts the proxies (all particles, or those of the subset) by cells of
// the given size. For all particles the proxies of the last step are
// sorted again (nearly in order already, so by insertion unless too much
// has moved).
void PhysicsParticleSystem::SortProxies(const std::vector<int32_t>* subset, float cell,
                                        std::vector<Proxy>& proxies) const {
    const float inv = 1.0f / cell;
    const size_t n = subset != nullptr ? subset->size() : static_cast<size_t>(Count());
    auto less = [](const Proxy& a, const Proxy& b) { return a.key < b.key || (a.key == b.key && a.index < b.index); };
    if (subset == nullptr && proxies.size() == n) {
        for (Proxy& q : proxies) {
            q.p = m_position[q.index];
            q.flags = m_flags[q.index];
            q.key = Key(CellOf(q.p.x * inv), CellOf(q.p.y * inv));
        }
        // Insertion costs a move a place; a full sort costs some n log n
        // comparisons, so insertion goes on while it stays cheaper.
        const size_t most = 16 * n;
        size_t moves = 0;
        for (size_t i = 1; i < n && moves <= most; ++i) {
            const Proxy q = proxies[i];
            size_t j = i;
            while (j > 0 && less(q, proxies[j - 1])) {
                proxies[j] = proxies[j - 1];
                --j;
                ++moves;
            }
            proxies[j] = q;
        }
        if (moves > most) std::sort(proxies.begin(), proxies.end(), less);
        return;
    }
    proxies.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const int32_t i = subset != nullptr ? (*subset)[k] : static_cast<int32_t>(k);
        int32_t ix, iy;
        Cell(m_position[i], inv, &ix, &iy);
        proxies[k] = Proxy{Key(ix, iy), i, m_position[i], m_flags[i]};
    }
    std::sort(proxies.begin(), proxies.end(), less);
}

// Every pair of sorted proxies whose cells touch, each once: f(proxy a,
// proxy b).
template <typename F>
void PhysicsParticleSystem::ScanPairs(const std::vector<Proxy>& proxies, F&& f) {
    const size_t n = proxies.size();
    size_t below = 0;
    for (size_t i = 0; i < n; ++i) {
        const Proxy& a = proxies[i];
        const uint64_t key = a.key;
        // This cell (later proxies) and the one below it.
        const uint64_t rightEnd = key + 1;
        for (size_t j = i + 1; j < n && proxies[j].key <= rightEnd; ++j) f(a, proxies[j]);
        // The three cells of the column to the right.
        const uint64_t next = key + (uint64_t{1} << 32);
        const uint64_t lo = next - 1, hi = next + 1;
        while (below < n && proxies[below].key < lo) ++below;
        for (size_t j = below; j < n && proxies[j].key <= hi; ++j) f(a, proxies[j]);
    }
}

// A particle's own scan comes after every scan that reached it from an
// earlier proxy, so its weight is summed in a register during its scan, in
// the same order as one addition after another in memory. The scan also
// joins touching proxies into clusters (by their places in the sorted
// order, which lie close together), for the energy ledger.
void PhysicsParticleSystem::FindContacts() {
    m_contacts.clear();
    SortProxies(nullptr, m_diameter, m_proxies);
    const float d2 = m_diameter * m_diameter, inv = 1.0f / m_diameter;
    const size_t n = m_proxies.size();
    const Proxy* proxies = m_proxies.data();
    float* weight = m_weight.data();
    uint8_t* touched = m_touched.data();
    m_cluster.resize(n);
    int32_t* cluster = m_cluster.data();
    for (size_t k = 0; k < n; ++k) cluster[k] = static_cast<int32_t>(k);
    float own = 0.0f;
    uint8_t ownTouched = 0;
    int32_t ra = -1;  // the root of the scanning proxy's cluster, once it touches
    size_t i = 0;
    auto test = [&](const Proxy& pa, size_t j) __attribute__((always_inline)) {
        const Proxy& pb = proxies[j];
        const b2Vec2 diff = pb.p - pa.p;
        const float dd = diff.x * diff.x + diff.y * diff.y;
        if (!(dd < d2) || (pa.flags & pb.flags & PARTICLE_WALL) != 0) return;
        const float dist = std::sqrt(dd);
        const b2Vec2 normal = dist > 0.0f ? (1.0f / dist) * diff : b2Vec2(1.0f, 0.0f);
        const float w = 1.0f - dist * inv;
        m_contacts.emplace_back(pa.index, pb.index, w, normal, pa.flags | pb.flags);
        // How crowded each particle is.
        own += w;
        weight[pb.index] += w;
        ownTouched = 1;
        touched[pb.index] = 1;
        if (ra < 0) ra = ClusterRoot(cluster, static_cast<int32_t>(i));
        const int32_t rb = ClusterRoot(cluster, static_cast<int32_t>(j));
        if (ra < rb) cluster[rb] = ra;
        else if (rb < ra) {
            cluster[ra] = rb;
            ra = rb;
        }
    };
    size_t below = 0;
    for (; i < n; ++i) {
        const Proxy& a = proxies[i];
        const uint64_t key = a.key;
        own = weight[a.index];
        ownTouched = touched[a.index];
        ra = -1;
        const uint64_t rightEnd = key + 1;
        for (size_t j = i + 1; j < n && proxies[j].key <= rightEnd; ++j) test(a, j);
        const uint64_t next = key + (uint64_t{1} << 32);  // the column to the right
        const uint64_t lo = next - 1, hi = next + 1;
        while (below < n && proxies[below].key < lo) ++below;
        for (size_t j = below; j < n && proxies[j].key <= hi; ++j) test(a, j);
        weight[a.index] = own;
        touched[a.index] = ownTouched;
    }
}

// Links follow the flags: springs and barriers between touching neighbours
// of one group, triads across the squares of its lattice, formed when a
// particle first has the flag (with the neighbours of that moment) and kept
// at their rest lengths and shapes until a particle loses it; rigid groups
// take the places of their particles in the group's frame.
void PhysicsParticleSystem::UpdateLinks() {
    m_linksDirty = false;
    const int32_t n = Count();
    auto keep = [&](uint32_t flag) {
        return [this, flag](int32_t a, int32_t b) {
            return (m_flags[a] & flag) != 0 && (m_flags[b] & flag) != 0 && m_groupOf[a] == m_groupOf[b];
        };
    };
    auto filterPairs = [&](std::vector<Pair>& list, uint32_t flag) {
        auto ok = keep(flag);
        list.erase(std::remove_if(list.begin(), list.end(), [&](const Pair& p) { return !ok(p.a, p.b); }), list.end());
    };
    filterPairs(m_springs, PARTICLE_SPRING);
    filterPairs(m_barriers, PARTICLE_BARRIER);
    {
        auto ok = keep(PARTICLE_ELASTIC);
        m_triads.erase(std::remove_if(m_triads.begin(), m_triads.end(),
                                      [&](const Triad& t) { return !ok(t.a, t.b) || !ok(t.b, t.c); }),
                       m_triads.end());
    }
    // Rigid groups: a group that gained particles or the flag takes its
    // particles' places afresh, about its frame as it stands.
    for (int32_t i = 0; i < n; ++i) {
        const PhysicsParticleGroup* g = m_groupOf[i];
        if (g == nullptr || (g->groupFlags & PARTICLE_GROUP_RIGID) == 0) m_linked[i] &= ~LINK_RIGID;
    }
    for (PhysicsParticleGroup* g : m_groups) {
        if ((g->groupFlags & PARTICLE_GROUP_RIGID) == 0) continue;
        bool fresh = false;
        for (int32_t i = g->first; i < g->last; ++i) fresh = fresh || (m_linked[i] & LINK_RIGID) == 0;
        if (!fresh) continue;
        for (int32_t i = g->first; i < g->last; ++i) {
            m_local[i] = Rotate(-g->angle, m_position[i] - g->position);
            m_linked[i] |= LINK_RIGID;
        }
    }
    // Which particles link, and which of them are new to it.
    std::vector<int32_t> subset;
    bool anyNew = false;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t f = m_flags[i];
        uint8_t had = m_linked[i];
        if ((f & PARTICLE_SPRING) == 0) had &= ~LINK_SPRING;
        if ((f & PARTICLE_ELASTIC) == 0) had &= ~LINK_ELASTIC;
        if ((f & PARTICLE_BARRIER) == 0) had &= ~LINK_BARRIER;
        m_linked[i] = had;
        if ((f & (PARTICLE_SPRING | PARTICLE_ELASTIC | PARTICLE_BARRIER)) == 0 || (f & PARTICLE_ZOMBIE) != 0) continue;
        subset.push_back(i);
        anyNew = anyNew || ((f & PARTICLE_SPRING) != 0 && (had & LINK_SPRING) == 0) ||
                 ((f & PARTICLE_ELASTIC) != 0 && (had & LINK_ELASTIC) == 0) ||
                 ((f & PARTICLE_BARRIER) != 0 && (had & LINK_BARRIER) == 0);
    }
    if (!anyNew) return;
    // Neighbours within reach, as lists per particle.
    const float reach = kTriadReach * m_diameter, reach2 = reach * reach, d2 = m_diameter * m_diameter;
    std::vector<std::vector<int32_t>> near(static_cast<size_t>(n));
    std::vector<Proxy> proxies;
    SortProxies(&subset, reach, proxies);
    ScanPairs(proxies, [&](const Proxy& pa, const Proxy& pb) {
        const int32_t a = pa.index, b = pb.index;
        if (m_groupOf[a] != m_groupOf[b]) return;
        const b2Vec2 diff = m_position[b] - m_position[a];
        if (!(b2Dot(diff, diff) < reach2)) return;
        near[a].push_back(b);
        near[b].push_back(a);
    });
    for (int32_t i : subset) std::sort(near[i].begin(), near[i].end());
    auto fresh = [&](int32_t i, uint8_t link) { return (m_linked[i] & link) == 0; };
    auto strength = [&](int32_t i) {
        const PhysicsParticleGroup* g = m_groupOf[i];
        return g != nullptr && std::isfinite(g->strength) ? std::max(0.0f, g->strength) : 1.0f;
    };
    auto addPairs = [&](std::vector<Pair>& list, uint32_t flag, uint8_t link) {
        std::unordered_set<uint64_t> have;
        for (const Pair& p : list) have.insert(PairKey(p.a, p.b));
        for (int32_t a : subset) {
            if ((m_flags[a] & flag) == 0) continue;
            for (int32_t b : near[a]) {
                if (b <= a || (m_flags[b] & flag) == 0 || !(fresh(a, link) || fresh(b, link))) continue;
                const b2Vec2 diff = m_position[b] - m_position[a];
                const float dd = b2Dot(diff, diff);
                if (!(dd < d2) || !have.insert(PairKey(a, b)).second) continue;
                list.push_back(Pair{a, b, std::sqrt(dd), strength(a)});
            }
        }
    };
    addPairs(m_springs, PARTICLE_SPRING, LINK_SPRING);
    addPairs(m_barriers, PARTICLE_BARRIER, LINK_BARRIER);
    {
        std::unordered_set<TriadKey, TriadHash> have;
        for (const Triad& t : m_triads) have.insert(SortedTriad(t.a, t.b, t.c));
        // A triad's corners are among a particle's nearest neighbours: in a packing
        // denser than the lattice the neighbour lists grow long, and every triple
        // of them would make triads without bound (memory as the cube of it).
        constexpr size_t kTriadNeighbours = 12;
        std::vector<int32_t> nearest;
        for (int32_t a : subset) {
            if ((m_flags[a] & PARTICLE_ELASTIC) == 0) continue;
            const std::vector<int32_t>* list = &near[a];
            if (list->size() > kTriadNeighbours) {
                nearest = *list;
                const b2Vec2 pa = m_position[a];
                std::nth_element(nearest.begin(), nearest.begin() + kTriadNeighbours, nearest.end(),
                                 [&](int32_t x, int32_t y) {
                                     const float dx = b2DistanceSquared(pa, m_position[x]);
                                     const float dy = b2DistanceSquared(pa, m_position[y]);
                                     return dx < dy || (dx == dy && x < y);
                                 });
                nearest.resize(kTriadNeighbours);
                std::sort(nearest.begin(), nearest.end());
                list = &nearest;
            }
            const std::vector<int32_t>& na = *list;
            for (size_t j = 0; j < na.size(); ++j) {
                const int32_t b = na[j];
                if (b <= a || (m_flags[b] & PARTICLE_ELASTIC) == 0) continue;
                for (size_t k = j + 1; k < na.size(); ++k) {
                    const int32_t c = na[k];
                    if ((m_flags[c] & PARTICLE_ELASTIC) == 0) continue;
                    if (!(fresh(a, LINK_ELASTIC) || fresh(b, LINK_ELASTIC) || fresh(c, LINK_ELASTIC))) continue;
                    if (!std::binary_search(near[b].begin(), near[b].end(), c)) continue;
                    const b2Vec2 pa = m_position[a], pb = m_position[b], pc = m_position[c];
                    const float area2 = std::fabs(b2Cross(pb - pa, pc - pa));
                    const float longest = std::max({b2DistanceSquared(pa, pb), b2DistanceSquared(pb, pc),
                                                    b2DistanceSquared(pa, pc)});
                    if (!(area2 > 0.1f * longest)) continue;  // too flat to hold a shape
                    if (!have.insert(SortedTriad(a, b, c)).second) continue;
                    const b2Vec2 o = (1.0f / 3.0f) * (pa + pb + pc);
                    m_triads.push_back(Triad{a, b, c, pa - o, pb - o, pc - o, strength(a)});
                }
            }
        }
    }
    for (int32_t i : subset) {
        const uint32_t f = m_flags[i];
        if ((f & PARTICLE_SPRING) != 0) m_linked[i] |= LINK_SPRING;
        if ((f & PARTICLE_ELASTIC) != 0) m_linked[i] |= LINK_ELASTIC;
        if ((f & PARTICLE_BARRIER) != 0) m_linked[i] |= LINK_BARRIER;
    }
}

// Every fixture a particle can reach in this step, and the particles near
// each: within two diameters of its surface (a particle moves at most one
// a step).
void PhysicsParticleSystem::FindBodyContacts(float dt) {
    m_bodyContacts.clear();
    const int32_t n = Count();
    b2AABB all;
    all.lowerBound = b2Vec2(FLT_MAX, FLT_MAX);
    all.upperBound = b2Vec2(-FLT_MAX, -FLT_MAX);
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p = m_position[i], q = p + dt * m_velocity[i];
        all.lowerBound = b2Min(all.lowerBound, b2Min(p, q));
        all.upperBound = b2Max(all.upperBound, b2Max(p, q));
    }
    const float reach = 2.0f * m_diameter;
    const b2Vec2 margin(reach, reach);
    all.lowerBound -= margin;
    all.upperBound += margin;
    if (!all.IsValid()) return;
    struct Query : b2QueryCallback {
        std::unordered_set<b2Fixture*> fixtures;
        std::vector<b2Fixture*> order;
        bool ReportFixture(b2Fixture* f) override {
            if (!f->IsSensor() && fixtures.insert(f).second) order.push_back(f);
            return true;
        }
    } query;
    m_world->QueryAABB(&query, all);
    if (query.order.empty()) return;
    const float inv = 1.0f / m_diameter;
    const size_t proxyCount = m_proxies.size();
    std::vector<int32_t> near;
    for (b2Fixture* f : query.order) {
        for (int32_t child = 0; child < f->GetShape()->GetChildCount(); ++child) {
            b2AABB box = f->GetAABB(child);
            box.lowerBound -= margin;
            box.upperBound += margin;
            // The particles within reach: columns of the sorted grid, or all
            // of them when the box spans more columns than there are
            // particles.
            near.clear();
            int32_t x0, y0, x1, y1;
            Cell(b2Max(box.lowerBound, all.lowerBound), inv, &x0, &y0);
            Cell(b2Min(box.upperBound, all.upperBound), inv, &x1, &y1);
            if (x1 < x0 || y1 < y0) continue;
            if (static_cast<int64_t>(x1) - x0 + 1 > static_cast<int64_t>(proxyCount)) {
                for (int32_t i = 0; i < n; ++i) near.push_back(i);
            } else {
                for (int32_t column = x0; column <= x1; ++column) {
                    const uint64_t lo = Key(column, y0), hi = Key(column, y1);
                    auto it = std::lower_bound(m_proxies.begin(), m_proxies.end(), lo,
                                               [](const Proxy& p, uint64_t k) { return p.key < k; });
                    for (; it != m_proxies.end() && it->key <= hi; ++it) near.push_back(it->index);
                }
            }
            for (int32_t i : near) {
                if ((m_flags[i] & PARTICLE_WALL) != 0) continue;
                float d;
                b2Vec2 normal;
                Physics_ShapeDistance(f, child, m_position[i], &d, &normal);
                if (d < reach) m_bodyContacts.push_back(BodyContact{i, f, child, d, normal, m_position[i]});
            }
        }
    }
}

void PhysicsParticleSystem::SolvePressure(float dt) {
    const int32_t n = Count();
    const float critical = m_diameter / dt;
    const float pressurePerWeight = m_pressureStrength * m_density * critical * critical;
    m_pressure.assign(n, 0.0f);
    for (int32_t i = 0; i < n; ++i) {
        if ((m_flags[i] & PARTICLE_POWDER) != 0) continue;  // powder has no pressure
        const float w = std::min(m_weight[i], kMaxWeight);
        m_pressure[i] = pressurePerWeight * std::max(0.0f, w - kMinWeight);
    }
    if ((m_stepFlags & PARTICLE_STATIC_PRESSURE) != 0) SolveStaticPressure(pressurePerWeight);
    // Pressure pushes crowded neighbours apart; then their approach is
    // damped, and their relative motion where one is viscous (powder grains
    // meet by their own rule).
    const float velocityPerPressure = dt / (m_density * m_diameter);
    for (const Contact& c : m_contacts) {
        const float h = m_pressure[c.a] + m_pressure[c.b];
        b2Vec2& va = m_velocity[c.a];
        b2Vec2& vb = m_velocity[c.b];
        const bool wall = (c.flags & PARTICLE_WALL) != 0;
        const bool wallA = wall && (m_flags[c.a] & PARTICLE_WALL) != 0, wallB = wall && !wallA;
        b2Vec2 dv = (velocityPerPressure * c.w * h) * c.n;  // b's share; a takes the opposite
        if ((c.flags & PARTICLE_POWDER) == 0) {
            const b2Vec2 rel = vb - va + 2.0f * dv;  // after the pressure
            const float vn = b2Dot(rel, c.n);
            if (vn < 0.0f) dv -= (0.5f * std::min(1.0f, m_damping * c.w) * vn) * c.n;
            if ((c.flags & PARTICLE_VISCOUS) != 0) dv -= (0.5f * m_viscousStrength * c.w) * rel;
        }
        if (wallA) vb += 2.0f * dv;
        else if (wallB) va -= 2.0f * dv;
        else {
            va -= dv;
            vb += dv;
        }
    }
}

// Pressure of still liquid without the jitter of pressure from weights
// alone: relaxed over the neighbours a few times a step, from the last
// step's values, so that a column carries the weight above it smoothly.
void PhysicsParticleSystem::SolveStaticPressure(float pressurePerWeight) {
    const int32_t n = Count();
    std::vector<float>& sum = m_share;
    const float perWeight = kStaticPressureStrength * pressurePerWeight;
    for (int iteration = 0; iteration < kStaticPressureIterations; ++iteration) {
        sum.assign(n, 0.0f);
        for (const Contact& c : m_contacts) {
            if ((m_flags[c.a] & m_flags[c.b] & PARTICLE_STATIC_PRESSURE) == 0) continue;
            sum[c.a] += c.w * m_staticPressure[c.b];
            sum[c.b] += c.w * m_staticPressure[c.a];
        }
        for (int32_t i = 0; i < n; ++i) {
            if ((m_flags[i] & PARTICLE_STATIC_PRESSURE) == 0) continue;
            const float w = m_weight[i];
            const float own = perWeight * (w - kMinWeight);
            const float p = (sum[i] + own) / (w + kStaticPressureRelaxation);
            m_staticPressure[i] = std::isfinite(p) ? std::clamp(p, 0.0f, 1e6f) : 0.0f;
        }
    }
    for (int32_t i = 0; i < n; ++i)
        if ((m_flags[i] & PARTICLE_STATIC_PRESSURE) != 0) m_pressure[i] += m_staticPressure[i];
}

namespace {
// Applies an impulse (a velocity change of b; a gets the opposite) between
// two particles, a wall particle taking none of it.
inline void PairImpulse(std::vector<b2Vec2>& v, const std::vector<uint32_t>& flags, int32_t a, int32_t b, b2Vec2 dv) {
    const bool wallA = (flags[a] & PARTICLE_WALL) != 0, wallB = (flags[b] & PARTICLE_WALL) != 0;
    if (wallA && wallB) return;
    if (wallA) v[b] += 2.0f * dv;
    else if (wallB) v[a] -= 2.0f * dv;
    else {
        v[a] -= dv;
        v[b] += dv;
    }
}
}  // namespace

// Powder: no pressure; touching grains meet without bouncing (their
// approach ends, and closer than the lattice spacing they part at a speed
// that takes a share of the overlap away each step, never faster), and dry
// friction holds back sliding within what a contact presses, so that a
// pile keeps its slope. Still surfaces take part in the same passes (no
// approach closer than a radius, friction within the fixture's friction
// times what they press), so that the ground carries the whole pile within
// the step: were it left to the collision stage, each step the pile would
// sink onto its lowest grains and spring back, and shaken so it would creep
// downhill. The passes run forwards and backwards in turn, so that the
// order of the contacts pushes no way in particular.
void PhysicsParticleSystem::SolvePowder(float dt) {
    const float critical = m_diameter / dt, radius = 0.5f * m_diameter;
    std::vector<int32_t>& powder = m_powderContacts;
    powder.clear();
    for (size_t k = 0; k < m_contacts.size(); ++k)
        if ((m_contacts[k].flags & PARTICLE_POWDER) != 0) powder.push_back(static_cast<int32_t>(k));
    std::vector<int32_t>& ground = m_powderGround;
    ground.clear();
    for (size_t k = 0; k < m_bodyContacts.size(); ++k) {
        const BodyContact& c = m_bodyContacts[k];
        if ((m_flags[c.a] & (PARTICLE_POWDER | PARTICLE_WALL)) == PARTICLE_POWDER && !InRigid(c.a) &&
            c.fixture->GetBody()->GetType() == b2_staticBody)
            ground.push_back(static_cast<int32_t>(k));
    }
    // Impulses summed over the passes: the normal one presses (never pulls),
    // friction stays within the friction times it. They start from what the
    // same contact summed in the last step, so that a pile carries its weight
    // from the first pass instead of settling anew each step (a few passes
    // would not carry a tall pile's weight down to the ground).
    m_powderImpulse.assign(2 * powder.size(), 0.0f);
    m_powderGroundImpulse.assign(2 * ground.size(), 0.0f);
    for (size_t k = 0; k < powder.size(); ++k) {
        const Contact& c = m_contacts[powder[k]];
        const uint64_t key = PairKey(c.a, c.b);
        auto it = std::lower_bound(m_powderWarm.begin(), m_powderWarm.end(), key,
                                   [](const PowderWarm& w, uint64_t k2) { return w.key < k2; });
        if (it == m_powderWarm.end() || it->key != key) continue;
        m_powderImpulse[2 * k] = it->normal;
        m_powderImpulse[2 * k + 1] = it->tangent;
        PairImpulse(m_velocity, m_flags, c.a, c.b, it->normal * c.n + it->tangent * b2Vec2(-c.n.y, c.n.x));
    }
    for (size_t k = 0; k < ground.size(); ++k) {
        const BodyContact& c = m_bodyContacts[ground[k]];
        const GroundWarm probe{c.a, c.child, reinterpret_cast<uintptr_t>(c.fixture), 0.0f, 0.0f};
        auto it = std::lower_bound(m_powderGroundWarm.begin(), m_powderGroundWarm.end(), probe, GroundWarm::Less);
        if (it == m_powderGroundWarm.end() || GroundWarm::Less(probe, *it)) continue;
        m_powderGroundImpulse[2 * k] = it->normal;
        m_powderGroundImpulse[2 * k + 1] = it->tangent;
        m_velocity[c.a] += it->normal * c.n + it->tangent * b2Vec2(-c.n.y, c.n.x);
    }
    auto pair = [&](size_t k) {
        const Contact& c = m_contacts[powder[k]];
        float& pressed = m_powderImpulse[2 * k];
        float& held = m_powderImpulse[2 * k + 1];
        const b2Vec2 rel = m_velocity[c.b] - m_velocity[c.a];
        const float next = std::max(0.0f, pressed - 0.5f * b2Dot(rel, c.n));
        const float push = next - pressed;
        pressed = next;
        const b2Vec2 t(-c.n.y, c.n.x);
        const float vt = b2Dot(rel, t);  // the normal push does not change it
        const float limit = kPowderFriction * pressed;
        const float nextHeld = std::clamp(held - 0.5f * vt, -limit, limit);
        const float friction = nextHeld - held;
        held = nextHeld;
        if (push != 0.0f || friction != 0.0f) PairImpulse(m_velocity, m_flags, c.a, c.b, push * c.n + friction * t);
    };
    auto still = [&](size_t k) {
        const BodyContact& c = m_bodyContacts[ground[k]];
        float& pressed = m_powderGroundImpulse[2 * k];
        float& held = m_powderGroundImpulse[2 * k + 1];
        b2Vec2& v = m_velocity[c.a];
        const float least = c.d >= radius ? -(c.d - radius) / dt : 0.0f;
        const float next = std::max(0.0f, pressed + least - b2Dot(v, c.n));
        const float push = next - pressed;
        pressed = next;
        const b2Vec2 t(-c.n.y, c.n.x);
        const float limit = c.fixture->GetFriction() * pressed;
        const float nextHeld = std::clamp(held - b2Dot(v, t), -limit, limit);
        const float friction = nextHeld - held;
        held = nextHeld;
        v += push * c.n + friction * t;
    };
    for (int iteration = 0; iteration < kPowderIterations; ++iteration) {
        if (iteration % 2 == 0) {
            for (size_t k = 0; k < ground.size(); ++k) still(k);
            for (size_t k = 0; k < powder.size(); ++k) pair(k);
        } else {
            for (size_t k = powder.size(); k-- > 0;) pair(k);
            for (size_t k = ground.size(); k-- > 0;) still(k);
        }
    }
    m_powderWarm.clear();
    for (size_t k = 0; k < powder.size(); ++k)
        if (m_powderImpulse[2 * k] > 0.0f) {
            const Contact& c = m_contacts[powder[k]];
            m_powderWarm.push_back(PowderWarm{PairKey(c.a, c.b), m_powderImpulse[2 * k], m_powderImpulse[2 * k + 1]});
        }
    std::sort(m_powderWarm.begin(), m_powderWarm.end(),
              [](const PowderWarm& x, const PowderWarm& y) { return x.key < y.key; });
    m_powderGroundWarm.clear();
    for (size_t k = 0; k < ground.size(); ++k)
        if (m_powderGroundImpulse[2 * k] > 0.0f) {
            const BodyContact& c = m_bodyContacts[ground[k]];
            m_powderGroundWarm.push_back(GroundWarm{c.a, c.child, reinterpret_cast<uintptr_t>(c.fixture),
                                                    m_powderGroundImpulse[2 * k], m_powderGroundImpulse[2 * k + 1]});
        }
    std::sort(m_powderGroundWarm.begin(), m_powderGroundWarm.end(), GroundWarm::Less);
    // Overlaps part by moving the grains, not by giving them speed: a speed
    // would carry on past the overlap and set the pile shaking. The same
    // passes on a motion of their own, which the ground does not let push
    // into it.
    std::vector<b2Vec2>& shift = m_powderShift;
    shift.assign(m_velocity.size(), b2Vec2(0.0f, 0.0f));
    std::fill(m_powderImpulse.begin(), m_powderImpulse.end(), 0.0f);
    std::fill(m_powderGroundImpulse.begin(), m_powderGroundImpulse.end(), 0.0f);
    auto partPair = [&](size_t k) {
        const Contact& c = m_contacts[powder[k]];
        const float over = c.w - kLatticeWeight;
        if (!(over > 0.0f)) return;
        float& pressed = m_powderImpulse[2 * k];
        float& held = m_powderImpulse[2 * k + 1];
        const b2Vec2 rel = shift[c.b] - shift[c.a];
        const float next = std::max(0.0f, pressed + 0.5f * (kPowderStrength * over * critical - b2Dot(rel, c.n)));
        const float push = next - pressed;
        pressed = next;
        const b2Vec2 t(-c.n.y, c.n.x);
        const float limit = kPowderFriction * pressed;
        const float nextHeld = std::clamp(held - 0.5f * b2Dot(rel, t), -limit, limit);
        const float friction = nextHeld - held;
        held = nextHeld;
        if (push != 0.0f || friction != 0.0f) PairImpulse(shift, m_flags, c.a, c.b, push * c.n + friction * t);
    };
    auto partStill = [&](size_t k) {
        const BodyContact& c = m_bodyContacts[ground[k]];
        if (!(c.d < m_diameter)) return;
        float& pressed = m_powderGroundImpulse[2 * k];
        float& held = m_powderGroundImpulse[2 * k + 1];
        b2Vec2& u = shift[c.a];
        const float next = std::max(0.0f, pressed - b2Dot(u, c.n));
        u += (next - pressed) * c.n;
        pressed = next;
        const b2Vec2 t(-c.n.y, c.n.x);
        const float limit = c.fixture->GetFriction() * pressed;
        const float nextHeld = std::clamp(held - b2Dot(u, t), -limit, limit);
        u += (nextHeld - held) * t;
        held = nextHeld;
    };
    for (int iteration = 0; iteration < kPowderIterations; ++iteration) {
        if (iteration % 2 == 0) {
            for (size_t k = 0; k < ground.size(); ++k) partStill(k);
            for (size_t k = 0; k < powder.size(); ++k) partPair(k);
        } else {
            for (size_t k = powder.size(); k-- > 0;) partPair(k);
            for (size_t k = ground.size(); k-- > 0;) partStill(k);
        }
    }
    for (size_t i = 0; i < shift.size(); ++i)
        if (shift[i].x != 0.0f || shift[i].y != 0.0f) m_position[i] += dt * shift[i];
    // And the damping of what still approaches, as between liquid particles.
    for (const Contact& c : m_contacts) {
        if ((c.flags & PARTICLE_POWDER) == 0) continue;
        const float vn = b2Dot(m_velocity[c.b] - m_velocity[c.a], c.n);
        if (vn < 0.0f) PairImpulse(m_velocity, m_flags, c.a, c.b, (0.5f * std::min(1.0f, m_damping * c.w) * vn) * c.n);
    }
}

// Particles of a solid group and of any other do not pass into each other:
// their approach ends as they meet, and closer than the lattice spacing
// they are pushed apart.
void PhysicsParticleSystem::SolveSolid(float dt) {
    bool any = false;
    for (const PhysicsParticleGroup* g : m_groups) any = any || (g->groupFlags & PARTICLE_GROUP_SOLID) != 0;
    if (!any) return;
    const float critical = m_diameter / dt;
    for (const Contact& c : m_contacts) {
        const PhysicsParticleGroup *ga = m_groupOf[c.a], *gb = m_groupOf[c.b];
        if (ga == gb) continue;
        const bool solid = (ga != nullptr && (ga->groupFlags & PARTICLE_GROUP_SOLID) != 0) ||
                           (gb != nullptr && (gb->groupFlags & PARTICLE_GROUP_SOLID) != 0);
        if (!solid) continue;
        float push = c.w > kLatticeWeight ? 0.5f * kEjectionStrength * (c.w - kLatticeWeight) * critical : 0.0f;
        const float vn = b2Dot(m_velocity[c.b] - m_velocity[c.a], c.n);
        if (vn < 0.0f) push -= 0.5f * vn;
        PairImpulse(m_velocity, m_flags, c.a, c.b, push * c.n);
    }
}

// Surface tension between tensile neighbours: a cohesion that holds them a
// little closer than the lattice spacing (drawn together when farther,
// pushed apart when closer). Particles at the surface have neighbours on
// one side only, so the surface is drawn in and shortens: a free droplet
// rounds. The pair's relative motion is damped as it is pulled, so that the
// surface settles instead of ringing.
void PhysicsParticleSystem::SolveTensile(float dt) {
    const float critical = m_diameter / dt;
    for (const Contact& c : m_contacts) {
        if ((m_flags[c.a] & m_flags[c.b] & PARTICLE_TENSILE) == 0) continue;
        const float push = kTensionCohesion * (c.w - kTensionRest);
        const b2Vec2 rel = m_velocity[c.b] - m_velocity[c.a];
        PairImpulse(m_velocity, m_flags, c.a, c.b,
                    (0.5f * push * critical) * c.n - (0.5f * kTensionDamping * c.w) * rel);
    }
}

// Elastic triads return to their shape: each finds the rotation that best
// fits its rest shape to where its corners are headed and moves them part
// of the way there, one triad after the other.
void PhysicsParticleSystem::SolveElastic(float dt) {
    const float inv = 1.0f / dt;
    for (const Triad& t : m_triads) {
        const b2Vec2 qa = m_position[t.a] + dt * m_velocity[t.a];
        const b2Vec2 qb = m_position[t.b] + dt * m_velocity[t.b];
        const b2Vec2 qc = m_position[t.c] + dt * m_velocity[t.c];
        const b2Vec2 o = (1.0f / 3.0f) * (qa + qb + qc);
        const b2Vec2 ra = qa - o, rb = qb - o, rc = qc - o;
        const float s = b2Cross(t.pa, ra) + b2Cross(t.pb, rb) + b2Cross(t.pc, rc);
        const float co = b2Dot(t.pa, ra) + b2Dot(t.pb, rb) + b2Dot(t.pc, rc);
        const float len = std::sqrt(s * s + co * co);
        if (!(len > 0.0f)) continue;
        b2Rot r;
        r.s = s / len;
        r.c = co / len;
        const float k = std::min(1.0f, kElasticStrength * t.strength) * inv;
        const int32_t corner[3] = {t.a, t.b, t.c};
        const b2Vec2 rest[3] = {t.pa, t.pb, t.pc}, now[3] = {qa, qb, qc};
        for (int m = 0; m < 3; ++m)
            if ((m_flags[corner[m]] & PARTICLE_WALL) == 0)
                m_velocity[corner[m]] += k * (o + b2Mul(r, rest[m]) - now[m]);
    }
}

// Spring pairs keep the distance they started at, by the group's strength,
// one pair after the other.
void PhysicsParticleSystem::SolveSprings(float dt) {
    const float inv = 1.0f / dt;
    for (const Pair& p : m_springs) {
        const b2Vec2 qa = m_position[p.a] + dt * m_velocity[p.a];
        const b2Vec2 qb = m_position[p.b] + dt * m_velocity[p.b];
        const b2Vec2 d = qb - qa;
        const float len = d.Length();
        if (!(len > 0.0f)) continue;
        const float k = std::min(1.0f, kSpringStrength * p.strength);
        PairImpulse(m_velocity, m_flags, p.a, p.b, (-0.5f * k * inv * (len - p.rest) / len) * d);
    }
}

// Repulsive particles push the particles of other groups out of their
// reach.
void PhysicsParticleSystem::SolveRepulsive(float dt) {
    const float critical = m_diameter / dt;
    for (const Contact& c : m_contacts) {
        if ((c.flags & PARTICLE_REPULSIVE) == 0) continue;
        if (m_groupOf[c.a] == m_groupOf[c.b] && m_groupOf[c.a] != nullptr) continue;
        PairImpulse(m_velocity, m_flags, c.a, c.b, (0.5f * kRepulsiveStrength * c.w * critical) * c.n);
    }
}

// Surfaces push back as crowded neighbours do, and hold back what slides
// along them by the fixture's friction.
void PhysicsParticleSystem::SolveBodyPressure(float dt) {
    const float critical = m_diameter / dt, inv = 1.0f / m_diameter;
    const float pressurePerWeight = m_pressureStrength * m_density * critical * critical;
    const float velocityPerPressure = dt / (m_density * m_diameter);
    const float mass = ParticleMass();
    for (const BodyContact& c : m_bodyContacts) {
        if (!(c.d < m_diameter) || InRigid(c.a)) continue;
        const float w = std::max(0.0f, 1.0f - c.d * inv);
        b2Body* body = c.fixture->GetBody();
        const b2Vec2 rel = m_velocity[c.a] - body->GetLinearVelocityFromWorldPoint(m_position[c.a]);
        const b2Vec2 along = rel - b2Dot(rel, c.n) * c.n;
        const float own = (m_flags[c.a] & PARTICLE_POWDER) != 0 ? 0.0f : m_pressure[c.a] + pressurePerWeight * w;
        b2Vec2 dv = (velocityPerPressure * w * own) * c.n;
        if ((m_flags[c.a] & PARTICLE_POWDER) == 0) dv -= std::min(1.0f, c.fixture->GetFriction() * w) * along;
        m_velocity[c.a] += dv;
        if (body->GetType() == b2_dynamicBody) body->ApplyLinearImpulse(-mass * dv, m_position[c.a], true);
    }
}

// No particle ends the step within a radius of a surface or on its far
// side: a particle inside the radius is put back out and keeps no approach;
// one headed closer keeps only the approach that ends a radius short; a
// crossing the ray cast still finds ends a radius short of the hit. Bodies
// that move do work on the liquid: it goes into the energy ledger.
void PhysicsParticleSystem::CollideWithBodies(float dt) {
    const float radius = 0.5f * m_diameter, mass = ParticleMass();
    const b2Vec2 g = m_gravity;
    auto energy = [&](b2Vec2 p, b2Vec2 v) {
        return 0.5 * static_cast<double>(b2Dot(v, v)) - static_cast<double>(b2Dot(g, p + dt * v));
    };
    for (const BodyContact& c : m_bodyContacts) {
        const int32_t i = c.a;
        if (InRigid(i)) continue;
        b2Fixture* f = c.fixture;
        b2Body* body = f->GetBody();
        b2Vec2& p = m_position[i];
        b2Vec2& v = m_velocity[i];
        // The distance found for the contact holds while the particle has not
        // moved since (by the powder's parting, or out of another surface).
        float d = c.d;
        b2Vec2 normal = c.n;
        if (!(p == c.at)) Physics_ShapeDistance(f, c.child, p, &d, &normal);
        const b2Vec2 move = dt * v;
        if (d >= radius && b2Dot(move, move) < (d - radius) * (d - radius)) continue;
        const b2Vec2 before = v;
        const double e0 = body->GetType() != b2_staticBody ? energy(p, v) : 0.0;
        const b2Vec2 bodyV = body->GetLinearVelocityFromWorldPoint(p);
        const float vn = b2Dot(v - bodyV, normal);
        float pressed = 0.0f;
        if (d < radius) {
            p += (radius - d) * normal;
            if (vn < 0.0f) {
                v -= vn * normal;
                pressed = -vn;
            }
        } else {
            const float least = -(d - radius) / dt;
            if (vn < least) {
                v += (least - vn) * normal;
                pressed = least - vn;
            }
        }
        // Powder holds on by dry friction: sliding ends within the fixture's
        // friction times what the surface pressed.
        if (pressed > 0.0f && (m_flags[i] & PARTICLE_POWDER) != 0) {
            const b2Vec2 rel = v - bodyV;
            const b2Vec2 along = rel - b2Dot(rel, normal) * normal;
            const float slide = along.Length();
            if (slide > 0.0f) v -= (std::min(slide, f->GetFriction() * pressed) / slide) * along;
        }
        b2RayCastInput in;
        in.p1 = p;
        in.p2 = p + dt * v;
        in.maxFraction = 1.0f;
        b2RayCastOutput out;
        if (!(in.p1 == in.p2) && f->RayCast(&out, in, c.child)) {
            const b2Vec2 step = in.p2 - in.p1;
            const b2Vec2 hit = in.p1 + out.fraction * step;
            const b2Vec2 rest = (1.0f - out.fraction) * step;
            const b2Vec2 along = rest - b2Dot(rest, out.normal) * out.normal;
            const b2Vec2 target = hit + (radius + kSlop) * out.normal + along;
            v = (1.0f / dt) * (target - p);
        }
        if (body->GetType() != b2_staticBody) m_work[i] += energy(p, v) - e0;
        if (body->GetType() == b2_dynamicBody) {
            const b2Vec2 impulse = mass * (before - v);
            if (impulse.x != 0.0f || impulse.y != 0.0f) body->ApplyLinearImpulse(impulse, p, true);
        }
    }
}

// A rigid group moves as one body: its particles' momentum (what gravity,
// pressure and its neighbours gave them) becomes the body's linear and
// angular velocity, its contacts with the fixtures are solved on the body
// as a whole (speculatively, so that it ends a radius short of a surface),
// and its particles end the step where the body's frame puts them.
void PhysicsParticleSystem::SolveRigid(float dt) {
    const float radius = 0.5f * m_diameter, mass = ParticleMass();
    std::unordered_map<const PhysicsParticleGroup*, std::vector<int32_t>> contacts;
    for (size_t k = 0; k < m_bodyContacts.size(); ++k)
        if (InRigid(m_bodyContacts[k].a)) contacts[m_groupOf[m_bodyContacts[k].a]].push_back(static_cast<int32_t>(k));
    for (PhysicsParticleGroup* g : m_groups) {
        if ((g->groupFlags & PARTICLE_GROUP_RIGID) == 0 || g->Count() == 0) continue;
        b2Vec2 c(0.0f, 0.0f), V(0.0f, 0.0f);
        float count = 0.0f;
        for (int32_t i = g->first; i < g->last; ++i)
            if (InRigid(i)) {
                c += m_position[i];
                V += m_velocity[i];
                count += 1.0f;
            }
        if (count == 0.0f) continue;
        c *= 1.0f / count;
        V *= 1.0f / count;
        float inertia = 0.0f, momentum = 0.0f;
        for (int32_t i = g->first; i < g->last; ++i)
            if (InRigid(i)) {
                const b2Vec2 r = m_position[i] - c;
                inertia += b2Dot(r, r);
                momentum += b2Cross(r, m_velocity[i] - V);
            }
        float w = inertia > 0.0f ? momentum / inertia : 0.0f;
        const float invMass = 1.0f / count, invInertia = inertia > 0.0f ? 1.0f / inertia : 0.0f;
        auto found = contacts.find(g);
        if (found != contacts.end()) {
            const std::vector<int32_t>& list = found->second;
            std::vector<float> normal(list.size(), 0.0f), tangent(list.size(), 0.0f);
            for (int iteration = 0; iteration < kRigidIterations; ++iteration) {
                for (size_t k = 0; k < list.size(); ++k) {
                    const BodyContact& bc = m_bodyContacts[list[k]];
                    const b2Vec2 r = m_position[bc.a] - c;
                    b2Body* body = bc.fixture->GetBody();
                    const b2Vec2 bodyV = body->GetLinearVelocityFromWorldPoint(m_position[bc.a]);
                    const b2Vec2 n = bc.n, t(-n.y, n.x);
                    const float least = bc.d >= radius ? -(bc.d - radius) / dt : kRigidBias * (radius - bc.d) / dt;
                    const float rn = b2Cross(r, n), rt = b2Cross(r, t);
                    const float vn = b2Dot(V + b2Cross(w, r) - bodyV, n);
                    const float kn = invMass + rn * rn * invInertia;
                    const float total = std::max(0.0f, normal[k] + (least - vn) / kn);
                    const float dn = total - normal[k];
                    normal[k] = total;
                    V += (dn * invMass) * n;
                    w += dn * rn * invInertia;
                    // Friction, within what the contact presses.
                    const float vt = b2Dot(V + b2Cross(w, r) - bodyV, t);
                    const float kt = invMass + rt * rt * invInertia;
                    const float limit = bc.fixture->GetFriction() * normal[k];
                    const float totalT = std::clamp(tangent[k] - vt / kt, -limit, limit);
                    const float dt2 = totalT - tangent[k];
                    tangent[k] = totalT;
                    V += (dt2 * invMass) * t;
                    w += dt2 * rt * invInertia;
                }
            }
            for (size_t k = 0; k < list.size(); ++k) {
                const BodyContact& bc = m_bodyContacts[list[k]];
                b2Body* body = bc.fixture->GetBody();
                if (body->GetType() != b2_dynamicBody) continue;
                const b2Vec2 impulse = (-mass) * (normal[k] * bc.n + tangent[k] * b2Vec2(-bc.n.y, bc.n.x));
                if (impulse.x != 0.0f || impulse.y != 0.0f) body->ApplyLinearImpulse(impulse, m_position[bc.a], true);
            }
        }
        if (!std::isfinite(V.x) || !std::isfinite(V.y) || !std::isfinite(w)) {
            V.SetZero();
            w = 0.0f;
        }
        // The frame turns about the centre of mass and moves with it.
        const float turn = dt * w;
        g->position = c + dt * V + Rotate(turn, g->position - c);
        g->angle += turn;
        for (int32_t i = g->first; i < g->last; ++i) {
            if (!InRigid(i)) continue;
            const b2Vec2 target = g->position + Rotate(g->angle, m_local[i]);
            m_velocity[i] = (1.0f / dt) * (target - m_position[i]);
            m_target[i] = target;
        }
    }
}

// Barrier neighbours: a particle of another group whose path in this step
// would cross the segment between two of them (both ends moving as they
// do) stops on it, moving on with the barrier.
void PhysicsParticleSystem::SolveBarriers(float dt) {
    if (m_barriers.empty()) return;
    const float inv = 1.0f / m_diameter;
    for (const Pair& pair : m_barriers) {
        const int32_t a = pair.a, b = pair.b;
        const b2Vec2 pa = m_position[a], pb = m_position[b];
        const b2Vec2 va = m_velocity[a], vb = m_velocity[b];
        const PhysicsParticleGroup* group = m_groupOf[a];
        // What can reach the segment: its box in this step, a diameter more.
        b2AABB box;
        box.lowerBound = b2Min(b2Min(pa, pb), b2Min(pa + dt * va, pb + dt * vb)) - b2Vec2(m_diameter, m_diameter);
        box.upperBound = b2Max(b2Max(pa, pb), b2Max(pa + dt * va, pb + dt * vb)) + b2Vec2(m_diameter, m_diameter);
        int32_t x0, y0, x1, y1;
        Cell(box.lowerBound, inv, &x0, &y0);
        Cell(box.upperBound, inv, &x1, &y1);
        if (static_cast<int64_t>(x1) - x0 > 64 || static_cast<int64_t>(y1) - y0 > 64) continue;
        for (int32_t column = x0; column <= x1; ++column) {
            const uint64_t lo = Key(column, y0), hi = Key(column, y1);
            auto it = std::lower_bound(m_proxies.begin(), m_proxies.end(), lo,
                                       [](const Proxy& p, uint64_t k) { return p.key < k; });
            for (; it != m_proxies.end() && it->key <= hi; ++it) {
                const int32_t i = it->index;
                if (i == a || i == b || (m_flags[i] & PARTICLE_WALL) != 0 || InRigid(i)) continue;
                if (group != nullptr && m_groupOf[i] == group) continue;
                // The first time in [0, dt] the particle lies on the line
                // through the ends: cross(e(t), q(t)) = 0, quadratic in t.
                const b2Vec2 e0 = pb - pa, de = vb - va;
                const b2Vec2 q0 = m_position[i] - pa, dq = m_velocity[i] - va;
                const float c0 = b2Cross(e0, q0), c1 = b2Cross(e0, dq) + b2Cross(de, q0), c2 = b2Cross(de, dq);
                float roots[2];
                int count = 0;
                if (std::fabs(c2) < 1e-12f) {
                    if (c1 != 0.0f) roots[count++] = -c0 / c1;
                } else {
                    const float disc = c1 * c1 - 4.0f * c2 * c0;
                    if (disc >= 0.0f) {
                        const float sq = std::sqrt(disc);
                        const float r0 = (-c1 - sq) / (2.0f * c2), r1 = (-c1 + sq) / (2.0f * c2);
                        roots[count++] = std::min(r0, r1);
                        roots[count++] = std::max(r0, r1);
                    }
                }
                for (int k = 0; k < count; ++k) {
                    const float t = roots[k];
                    if (!(t >= 0.0f && t <= dt)) continue;
                    const b2Vec2 e = e0 + t * de, q = q0 + t * dq;
                    const float ee = b2Dot(e, e);
                    if (!(ee > 0.0f)) continue;
                    const float s = b2Dot(q, e) / ee;
                    if (!(s >= 0.0f && s <= 1.0f)) continue;
                    m_velocity[i] = va + s * de;
                    break;
                }
            }
        }
    }
}

// Touching colour-mixing particles move towards each other's colour by the
// system's rate, byte by byte; what one gains the other loses.
void PhysicsParticleSystem::SolveColourMixing() {
    const int32_t k = static_cast<int32_t>(std::lround(m_colourMixingStrength * 128.0f));
    if (k == 0) return;
    for (const Contact& c : m_contacts) {
        if ((m_flags[c.a] & m_flags[c.b] & PARTICLE_COLOUR_MIXING) == 0) continue;
        uint32_t ca = m_colour[c.a], cb = m_colour[c.b];
        if (ca == cb) continue;
        uint32_t outA = 0, outB = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int32_t x = static_cast<int32_t>((ca >> shift) & 0xFFu);
            const int32_t y = static_cast<int32_t>((cb >> shift) & 0xFFu);
            const int32_t d = (y - x) * k;
            const int32_t delta = (d + (d >= 0 ? 128 : -128)) / 256;  // to the nearest, both ways alike
            outA |= static_cast<uint32_t>(x + delta) << shift;
            outB |= static_cast<uint32_t>(y - delta) << shift;
        }
        m_colour[c.a] = outA;
        m_colour[c.b] = outB;
    }
}

// Kinetic plus potential energy in the particles' gravity, per unit of
// particle mass, of each particle that moves (0 for walls); with predicted,
// at the positions the velocities lead to at the end of the step.
void PhysicsParticleSystem::Energies(bool predicted, float dt, std::vector<double>* out) const {
    const int32_t n = Count();
    out->resize(n);
    const double gx = m_gravity.x, gy = m_gravity.y;
    for (int32_t i = 0; i < n; ++i) {
        if ((m_flags[i] & PARTICLE_WALL) != 0) {
            (*out)[i] = 0.0;
            continue;
        }
        const b2Vec2 v = m_velocity[i];
        b2Vec2 p = m_position[i];
        if (predicted) p += dt * v;
        (*out)[i] = 0.5 * (static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y) - (gx * p.x + gy * p.y);
    }
}

// What a stage that is not the liquid's own did to each particle's energy.
void PhysicsParticleSystem::AddWork(const std::vector<double>& before, float dt) {
    Energies(true, dt, &m_scratchEnergy);
    for (int32_t i = 0; i < Count(); ++i) m_work[i] += m_scratchEnergy[i] - before[i];
}

// Each cluster of touching particles whose own terms added energy in this
// step gives it back from the motion of its particles about their mean
// velocity (at most all of that motion: the cluster as a whole goes on as
// it moves, so that what rests keeps still and what falls keeps falling).
void PhysicsParticleSystem::LimitEnergy() {
    const int32_t n = Count();
    Energies(false, 0.0f, &m_scratchEnergy);
    // Nothing to give back unless some particle ends up with more than it
    // had and was given.
    bool gained = false;
    for (int32_t i = 0; i < n && !gained; ++i) gained = m_scratchEnergy[i] - m_energy0[i] - m_work[i] > 0.0;
    if (!gained) return;
    // Clusters: particles joined by their contacts, as the contact scan
    // joined their proxies. Any naming of the clusters will do: every sum
    // below runs over the particles in their own order.
    std::vector<int32_t>& root = m_root;
    root.resize(n);
    for (int32_t k = 0; k < n; ++k) root[m_proxies[k].index] = ClusterRoot(m_cluster.data(), k);
    std::vector<double>& excess = m_excess;
    excess.assign(n, 0.0);
    bool any = false;
    // Clusters with particles that keep energy of their own (tension,
    // springs, triads, repulsion) answer to their own terms: the ledger
    // cannot see that energy. They are marked with an infinite loss.
    constexpr uint32_t kStores = PARTICLE_TENSILE | PARTICLE_SPRING | PARTICLE_ELASTIC | PARTICLE_REPULSIVE;
    for (int32_t i = 0; i < n; ++i) excess[root[i]] += m_scratchEnergy[i] - m_energy0[i] - m_work[i];
    if ((m_stepFlags & kStores) != 0)
        for (int32_t i = 0; i < n; ++i)
            if ((m_flags[i] & kStores) != 0) excess[root[i]] = -HUGE_VAL;
    for (int32_t r = 0; r < n; ++r) any = any || excess[r] > 0.0;  // 0 where no cluster is named
    if (!any) return;
    auto movable = [&](int32_t i) { return (m_flags[i] & PARTICLE_WALL) == 0 && !InRigid(i); };
    // Per cluster: count and mean velocity, then the energy of the motion
    // about the mean.
    std::vector<double>& count = m_clusterCount;
    count.assign(n, 0.0);
    std::vector<double>& mx = m_clusterX;
    std::vector<double>& my = m_clusterY;
    std::vector<double>& internal = m_clusterInternal;
    mx.assign(n, 0.0);
    my.assign(n, 0.0);
    internal.assign(n, 0.0);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t r = root[i];
        if (!(excess[r] > 0.0) || !movable(i)) continue;
        count[r] += 1.0;
        mx[r] += m_velocity[i].x;
        my[r] += m_velocity[i].y;
    }
    for (int32_t r = 0; r < n; ++r)
        if (count[r] > 0.0) {
            mx[r] /= count[r];
            my[r] /= count[r];
        }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t r = root[i];
        if (!(excess[r] > 0.0) || !movable(i)) continue;
        const double dx = m_velocity[i].x - mx[r], dy = m_velocity[i].y - my[r];
        internal[r] += 0.5 * (dx * dx + dy * dy);
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t r = root[i];
        if (!(excess[r] > 0.0) || !movable(i)) continue;
        const double e = excess[r] * (1.0 + 1e-6);
        const double s = e < internal[r] ? std::sqrt(1.0 - e / internal[r]) : 0.0;
        const double dx = m_velocity[i].x - mx[r], dy = m_velocity[i].y - my[r];
        m_velocity[i].Set(static_cast<float>(mx[r] + s * dx), static_cast<float>(my[r] + s * dy));
    }
}

void PhysicsParticleSystem::Solve(float dt) {
    if (!(dt > 0.0f)) return;
    RemoveZombies();
    const int32_t n = Count();
    if (n == 0) return;
    if (m_linksDirty) UpdateLinks();
    m_stepFlags = 0;
    for (int32_t i = 0; i < n; ++i) m_stepFlags |= m_flags[i];
    m_gravity = m_gravityScale * m_world->GetGravity();
    if (!std::isfinite(m_gravity.x) || !std::isfinite(m_gravity.y)) m_gravity.SetZero();
    Energies(false, dt, &m_energy0);
    m_work.assign(n, 0.0);  // done on each particle by what is not its own liquid

    const b2Vec2 gravity = dt * m_gravity;
    const float critical = m_diameter / dt;
    auto cap = [&](b2Vec2& v) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) v.SetZero();
        const float s2 = b2Dot(v, v);
        if (s2 > critical * critical) v *= critical / std::sqrt(s2);
    };
    for (int32_t i = 0; i < n; ++i) {
        if ((m_flags[i] & PARTICLE_WALL) != 0) {
            m_velocity[i].SetZero();
            continue;
        }
        m_velocity[i] += gravity;
        cap(m_velocity[i]);
    }

    // Weights: how crowded each particle is, surfaces included.
    m_weight.assign(n, 0.0f);
    m_touched.assign(n, 0);
    FindContacts();
    FindBodyContacts(dt);
    const float inv = 1.0f / m_diameter;
    for (const BodyContact& c : m_bodyContacts) {
        m_touched[c.a] = 1;
        if (c.d < m_diameter) m_weight[c.a] += std::max(0.0f, 1.0f - c.d * inv);
    }

    // The liquid's own terms.
    SolvePressure(dt);
    if ((m_stepFlags & PARTICLE_POWDER) != 0) SolvePowder(dt);
    SolveSolid(dt);
    SolveBodyPressure(dt);

    // Behaviours with energy of their own.
    const bool stored = !m_triads.empty() || !m_springs.empty() ||
                        (m_stepFlags & (PARTICLE_TENSILE | PARTICLE_REPULSIVE)) != 0;
    if (stored) {
        Energies(true, dt, &m_before);
        if ((m_stepFlags & PARTICLE_TENSILE) != 0) SolveTensile(dt);
        SolveElastic(dt);
        SolveSprings(dt);
        if ((m_stepFlags & PARTICLE_REPULSIVE) != 0) SolveRepulsive(dt);
        AddWork(m_before, dt);
    }

    for (int32_t i = 0; i < n; ++i)
        if ((m_flags[i] & PARTICLE_WALL) == 0) cap(m_velocity[i]);
    CollideWithBodies(dt);
    bool rigid = false;
    for (const PhysicsParticleGroup* g : m_groups) rigid = rigid || (g->groupFlags & PARTICLE_GROUP_RIGID) != 0;
    m_target.resize(n);
    if (rigid || !m_barriers.empty()) {
        Energies(true, dt, &m_before);
        SolveRigid(dt);
        SolveBarriers(dt);
        AddWork(m_before, dt);
    }
    for (int32_t i = 0; i < n; ++i)
        if ((m_flags[i] & PARTICLE_WALL) != 0) m_velocity[i].SetZero();
    if ((m_stepFlags & PARTICLE_COLOUR_MIXING) != 0) SolveColourMixing();

    for (int32_t i = 0; i < n; ++i) {
        if ((m_flags[i] & PARTICLE_WALL) != 0) continue;
        if (InRigid(i)) m_position[i] = m_target[i];
        else m_position[i] += dt * m_velocity[i];
    }
    LimitEnergy();
}
