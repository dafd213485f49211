#include "physics/PhysicsParticles.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "physics/PhysicsLibrary.h"

namespace {

// Weights at which pressure starts and stops growing (a particle with one
// neighbour at distance 0 has weight 1).
constexpr float kMinWeight = 1.0f;
constexpr float kMaxWeight = 5.0f;
// Separation kept from a surface after a collision, metres.
constexpr float kSlop = 0.005f;

b2Vec2 ClosestOnSegment(b2Vec2 p, b2Vec2 a, b2Vec2 b) {
    const b2Vec2 e = b - a;
    const float ee = b2Dot(e, e);
    float t = ee > 0.0f ? b2Dot(p - a, e) / ee : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return a + t * e;
}

void SegmentDistance(b2Vec2 p, b2Vec2 a, b2Vec2 b, float radius, float* d, b2Vec2* n) {
    const b2Vec2 q = ClosestOnSegment(p, a, b);
    b2Vec2 diff = p - q;
    const float len = diff.Length();
    if (len > 0.0f) {
        *n = (1.0f / len) * diff;
    } else {
        b2Vec2 e = b - a;
        e.Normalize();
        *n = b2Vec2(e.y, -e.x);
    }
    *d = len - radius;
}

}  // namespace

void Physics_ShapeDistance(const b2Fixture* fixture, int32_t child, b2Vec2 p, float* d, b2Vec2* n) {
    const b2Transform& xf = fixture->GetBody()->GetTransform();
    const b2Shape* shape = fixture->GetShape();
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        const auto* c = static_cast<const b2CircleShape*>(shape);
        const b2Vec2 centre = b2Mul(xf, c->m_p);
        const b2Vec2 diff = p - centre;
        const float len = diff.Length();
        *n = len > 0.0f ? (1.0f / len) * diff : b2Vec2(0.0f, -1.0f);
        *d = len - c->m_radius;
        return;
    }
    case b2Shape::e_edge: {
        const auto* e = static_cast<const b2EdgeShape*>(shape);
        SegmentDistance(p, b2Mul(xf, e->m_vertex1), b2Mul(xf, e->m_vertex2), e->m_radius, d, n);
        return;
    }
    case b2Shape::e_chain: {
        b2EdgeShape e;
        static_cast<const b2ChainShape*>(shape)->GetChildEdge(&e, child);
        SegmentDistance(p, b2Mul(xf, e.m_vertex1), b2Mul(xf, e.m_vertex2), e.m_radius, d, n);
        return;
    }
    case b2Shape::e_polygon: {
        const auto* poly = static_cast<const b2PolygonShape*>(shape);
        const b2Vec2 local = b2MulT(xf, p);
        float best = -FLT_MAX;
        int face = 0;
        for (int i = 0; i < poly->m_count; ++i) {
            const float s = b2Dot(poly->m_normals[i], local - poly->m_vertices[i]);
            if (s > best) {
                best = s;
                face = i;
            }
        }
        if (best <= 0.0f) {
            *d = best - poly->m_radius;
            *n = b2Mul(xf.q, poly->m_normals[face]);
            return;
        }
        float bestLen = FLT_MAX;
        b2Vec2 bestN(0.0f, 0.0f);
        for (int i = 0; i < poly->m_count; ++i) {
            const b2Vec2 a = poly->m_vertices[i], b = poly->m_vertices[(i + 1) % poly->m_count];
            const b2Vec2 diff = local - ClosestOnSegment(local, a, b);
            const float len = diff.Length();
            if (len < bestLen) {
                bestLen = len;
                bestN = len > 0.0f ? (1.0f / len) * diff : poly->m_normals[i];
            }
        }
        *d = bestLen - poly->m_radius;
        *n = b2Mul(xf.q, bestN);
        return;
    }
    default:
        *d = FLT_MAX;
        *n = b2Vec2(0.0f, -1.0f);
    }
}

bool Physics_ParticleHull(const b2Vec2* points, int count, b2PolygonShape* out) {
    // Beyond 10 km single precision no longer tells welded points apart.
    constexpr double kFarthest = 1e4;
    struct P {
        double x, y;
    };
    std::vector<P> v;
    // Twice the library's welding distance: what this keeps apart, it does too.
    const double weld = b2_linearSlop;
    for (int i = 0; i < count && i < b2_maxPolygonVertices; ++i) {
        const P p{points[i].x, points[i].y};
        if (!(std::fabs(p.x) <= kFarthest && std::fabs(p.y) <= kFarthest)) return false;
        bool unique = true;
        for (const P& q : v) unique = unique && (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) >= weld * weld;
        if (unique) v.push_back(p);
    }
    if (v.size() < 3) return false;
    // Monotone chain, counter-clockwise, collinear points dropped.
    std::sort(v.begin(), v.end(), [](const P& a, const P& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](const P& o, const P& a, const P& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<P> hull(2 * v.size());
    size_t k = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], v[i]) <= 0) --k;
        hull[k++] = v[i];
    }
    for (size_t i = v.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], v[i]) <= 0) --k;
        hull[k++] = v[i];
    }
    hull.resize(k - 1);
    // Corners so flat that single precision could take them either way go:
    // the library's own hull of what is left then agrees with this one.
    for (bool dropped = true; dropped && hull.size() >= 3;) {
        dropped = false;
        for (size_t i = 0; i < hull.size(); ++i) {
            const P& a = hull[(i + hull.size() - 1) % hull.size()];
            const P& b = hull[i];
            const P& c = hull[(i + 1) % hull.size()];
            const double la = std::hypot(b.x - a.x, b.y - a.y), lc = std::hypot(c.x - b.x, c.y - b.y);
            if (cross(a, b, c) <= 1e-3 * la * lc) {
                hull.erase(hull.begin() + static_cast<std::ptrdiff_t>(i));
                dropped = true;
                break;
            }
        }
    }
    if (hull.size() < 3) return false;
    double area = 0.0, cx = 0.0, cy = 0.0;
    for (size_t i = 0; i < hull.size(); ++i) {
        const P& a = hull[i];
        const P& b = hull[(i + 1) % hull.size()];
        const double c = a.x * b.y - b.x * a.y;
        area += 0.5 * c;
        cx += (a.x + b.x) * c;
        cy += (a.y + b.y) * c;
    }
    if (!(area > b2_epsilon) || !std::isfinite(area)) return false;
    out->m_count = static_cast<int32>(hull.size());
    out->m_radius = b2_polygonRadius;
    out->m_centroid.Set(static_cast<float>(cx / (6.0 * area)), static_cast<float>(cy / (6.0 * area)));
    for (size_t i = 0; i < hull.size(); ++i) {
        const P& a = hull[i];
        const P& b = hull[(i + 1) % hull.size()];
        const double ex = b.x - a.x, ey = b.y - a.y, len = std::sqrt(ex * ex + ey * ey);
        out->m_vertices[i].Set(static_cast<float>(a.x), static_cast<float>(a.y));
        out->m_normals[i].Set(static_cast<float>(ey / len), static_cast<float>(-ex / len));
    }
    return true;
}

PhysicsParticleSystem::~PhysicsParticleSystem() {
    for (PhysicsParticleGroup* g : m_groups) delete g;
}

int32_t PhysicsParticleSystem::Limit() const {
    return m_maxCount > 0 ? std::min(m_maxCount, PARTICLE_HARD_LIMIT) : PARTICLE_HARD_LIMIT;
}

int32_t PhysicsParticleSystem::CreateParticle(uint32_t flags, b2Vec2 p, b2Vec2 v, uint32_t colour, int32_t user) {
    if (Count() >= Limit()) return -1;
    m_flags.push_back(flags);
    m_position.push_back(p);
    m_velocity.push_back(v);
    m_colour.push_back(colour);
    m_user.push_back(user);
    m_groupOf.push_back(nullptr);
    m_allFlags |= flags;
    return Count() - 1;
}

void PhysicsParticleSystem::DestroyParticle(int32_t i) {
    if (i < 0 || i >= Count()) return;
    m_flags[i] |= PARTICLE_ZOMBIE;
}

void PhysicsParticleSystem::SetFlags(int32_t i, uint32_t flags) {
    m_flags[i] = flags;
    m_allFlags |= flags;
}

int32_t PhysicsParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf) {
    int32_t n = 0;
    for (int32_t i = 0; i < Count(); ++i)
        if ((m_flags[i] & PARTICLE_ZOMBIE) == 0 && shape.TestPoint(xf, m_position[i])) {
            m_flags[i] |= PARTICLE_ZOMBIE;
            ++n;
        }
    return n;
}

PhysicsParticleGroup* PhysicsParticleSystem::CreateGroup(const PhysicsParticleGroupDef& def, const b2Shape* shape) {
    const b2Transform xf(def.position, b2Rot(def.angle));
    std::vector<b2Vec2> points;
    if (shape != nullptr) {
        // The lattice lies in the group's own frame, through its origin.
        const float stride = kStride * m_diameter;
        b2AABB box;
        const b2Transform identity(b2Vec2(0.0f, 0.0f), b2Rot(0.0f));
        shape->ComputeAABB(&box, identity, 0);
        const double x0 = std::ceil(box.lowerBound.x / stride), x1 = std::floor(box.upperBound.x / stride);
        const double y0 = std::ceil(box.lowerBound.y / stride), y1 = std::floor(box.upperBound.y / stride);
        const double cells = (x1 >= x0 ? x1 - x0 + 1.0 : 0.0) * (y1 >= y0 ? y1 - y0 + 1.0 : 0.0);
        if (!std::isfinite(cells) || cells > 16.0 * PARTICLE_HARD_LIMIT) {
            Physics_Refuse("GetParticleCount() + count <= GetMaxParticleCount()");
            return nullptr;
        }
        for (double y = y0; y <= y1; y += 1.0)
            for (double x = x0; x <= x1; x += 1.0) {
                const b2Vec2 local(static_cast<float>(x) * stride, static_cast<float>(y) * stride);
                if (shape->TestPoint(identity, local)) points.push_back(b2Mul(xf, local));
            }
        if (static_cast<int64_t>(Count()) + static_cast<int64_t>(points.size()) > Limit()) {
            Physics_Refuse("GetParticleCount() + count <= GetMaxParticleCount()");
            return nullptr;
        }
    }
    auto* g = new PhysicsParticleGroup();
    g->groupFlags = def.groupFlags;
    g->strength = def.strength;
    g->position = def.position;
    g->angle = def.angle;
    g->destroyAutomatically = def.destroyAutomatically;
    g->first = Count();
    for (const b2Vec2& p : points) {
        const b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, p - def.position);
        const int32_t i = CreateParticle(def.flags, p, v, def.colour, def.userData);
        m_groupOf[i] = g;
    }
    g->last = Count();
    if (g->Count() == 0) g->first = g->last = 0;
    m_groups.push_back(g);
    m_allFlags |= def.flags;
    return g;
}

bool PhysicsParticleSystem::OwnsGroup(const PhysicsParticleGroup* g) const {
    return std::find(m_groups.begin(), m_groups.end(), g) != m_groups.end();
}

void PhysicsParticleSystem::DestroyGroupParticles(PhysicsParticleGroup* g) {
    for (int32_t i = g->first; i < g->last; ++i) m_flags[i] |= PARTICLE_ZOMBIE;
}

void PhysicsParticleSystem::RotateRange(int32_t start, int32_t mid, int32_t end) {
    if (start >= mid || mid >= end) return;
    auto rot = [&](auto& v) { std::rotate(v.begin() + start, v.begin() + mid, v.begin() + end); };
    rot(m_flags);
    rot(m_position);
    rot(m_velocity);
    rot(m_colour);
    rot(m_user);
    rot(m_groupOf);
}

void PhysicsParticleSystem::JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b) {
    if (a == b) return;
    if (b->Count() > 0) {
        if (a->Count() == 0) {
            a->first = b->first;
            a->last = b->first;
        }
        // Bring b's range right after a's.
        if (b->first >= a->last) RotateRange(a->last, b->first, b->last);
        else RotateRange(b->first, b->last, a->first);
        for (int32_t i = 0; i < Count(); ++i)
            if (m_groupOf[i] == b) m_groupOf[i] = a;
        UpdateGroupRanges();
    }
    a->groupFlags |= b->groupFlags;
    DestroyGroup(b, false);
}

void PhysicsParticleSystem::UpdateGroupRanges() {
    for (PhysicsParticleGroup* g : m_groups) {
        g->first = INT32_MAX;
        g->last = 0;
    }
    for (int32_t i = 0; i < Count(); ++i)
        if (PhysicsParticleGroup* g = m_groupOf[i]) {
            g->first = std::min(g->first, i);
            g->last = std::max(g->last, i + 1);
        }
    for (PhysicsParticleGroup* g : m_groups)
        if (g->first == INT32_MAX) g->first = g->last = 0;
}

void PhysicsParticleSystem::DestroyGroup(PhysicsParticleGroup* g, bool notify) {
    for (int32_t i = 0; i < Count(); ++i)
        if (m_groupOf[i] == g) m_groupOf[i] = nullptr;
    m_groups.erase(std::remove(m_groups.begin(), m_groups.end(), g), m_groups.end());
    if (notify && groupDestroyed != nullptr) groupDestroyed(listenerContext, g);
    delete g;
}

void PhysicsParticleSystem::RemoveZombies() {
    const int32_t n = Count();
    int32_t out = 0;
    bool removed = false;
    for (int32_t i = 0; i < n; ++i) {
        if ((m_flags[i] & PARTICLE_ZOMBIE) != 0) {
            removed = true;
            continue;
        }
        if (out != i) {
            m_flags[out] = m_flags[i];
            m_position[out] = m_position[i];
            m_velocity[out] = m_velocity[i];
            m_colour[out] = m_colour[i];
            m_user[out] = m_user[i];
            m_groupOf[out] = m_groupOf[i];
        }
        ++out;
    }
    if (removed) {
        m_flags.resize(out);
        m_position.resize(out);
        m_velocity.resize(out);
        m_colour.resize(out);
        m_user.resize(out);
        m_groupOf.resize(out);
        UpdateGroupRanges();
    }
    // Emptied groups go, and whoever holds them hears of it.
    std::vector<PhysicsParticleGroup*> empty;
    for (PhysicsParticleGroup* g : m_groups)
        if (g->Count() == 0 && g->destroyAutomatically) empty.push_back(g);
    for (PhysicsParticleGroup* g : empty) DestroyGroup(g, true);
}

void PhysicsParticleSystem::Cell(b2Vec2 p, int32_t* ix, int32_t* iy) const {
    const float inv = 1.0f / m_diameter;
    auto cell = [&](float v) {
        const double c = std::floor(static_cast<double>(v) * inv);
        if (!(c > -1073741824.0)) return -1073741824;  // NaN lands here too
        if (c > 1073741824.0) return 1073741824;
        return static_cast<int32_t>(c);
    };
    *ix = cell(p.x);
    *iy = cell(p.y);
}

uint64_t PhysicsParticleSystem::Key(int32_t ix, int32_t iy) const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(iy) ^ 0x80000000u) << 32) |
           (static_cast<uint32_t>(ix) ^ 0x80000000u);
}

void PhysicsParticleSystem::SortProxies() {
    const int32_t n = Count();
    m_proxies.resize(n);
    for (int32_t i = 0; i < n; ++i) {
        int32_t ix, iy;
        Cell(m_position[i], &ix, &iy);
        m_proxies[i] = Proxy{Key(ix, iy), i};
    }
    std::sort(m_proxies.begin(), m_proxies.end(), [](const Proxy& a, const Proxy& b) {
        return a.key < b.key || (a.key == b.key && a.index < b.index);
    });
}

void PhysicsParticleSystem::FindContacts() {
    m_contacts.clear();
    const float d2 = m_diameter * m_diameter, inv = 1.0f / m_diameter;
    const size_t n = m_proxies.size();
    size_t below = 0;
    auto test = [&](int32_t a, int32_t b) {
        const b2Vec2 diff = m_position[b] - m_position[a];
        const float dd = b2Dot(diff, diff);
        if (!(dd < d2)) return;
        const float dist = std::sqrt(dd);
        const b2Vec2 normal = dist > 0.0f ? (1.0f / dist) * diff : b2Vec2(1.0f, 0.0f);
        m_contacts.push_back(Contact{a, b, 1.0f - dist * inv, normal});
    };
    for (size_t i = 0; i < n; ++i) {
        const uint64_t key = m_proxies[i].key;
        const int32_t a = m_proxies[i].index;
        // This cell (later proxies) and the one to its right.
        const uint64_t rightEnd = key + 1;
        for (size_t j = i + 1; j < n && m_proxies[j].key <= rightEnd; ++j) test(a, m_proxies[j].index);
        // The three cells of the row below.
        const uint64_t rowBelow = key + (uint64_t{1} << 32);
        const uint64_t lo = rowBelow - 1, hi = rowBelow + 1;
        while (below < n && m_proxies[below].key < lo) ++below;
        for (size_t j = below; j < n && m_proxies[j].key <= hi; ++j) test(a, m_proxies[j].index);
    }
}

void PhysicsParticleSystem::FindBodyContactsAndCollide(float dt) {
    m_bodyContacts.clear();
    const int32_t n = Count();
    if (n == 0) return;
    // Everything a particle can reach in this step.
    b2AABB all;
    all.lowerBound = b2Vec2(FLT_MAX, FLT_MAX);
    all.upperBound = b2Vec2(-FLT_MAX, -FLT_MAX);
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p = m_position[i], q = p + dt * m_velocity[i];
        all.lowerBound = b2Min(all.lowerBound, b2Min(p, q));
        all.upperBound = b2Max(all.upperBound, b2Max(p, q));
    }
    const b2Vec2 margin(m_diameter, m_diameter);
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

    const float radius = 0.5f * m_diameter, inv = 1.0f / m_diameter, mass = ParticleMass();
    const size_t proxyCount = m_proxies.size();
    std::vector<int32_t> near;
    for (b2Fixture* f : query.order) {
        b2Body* body = f->GetBody();
        const bool dynamic = body->GetType() == b2_dynamicBody;
        for (int32_t child = 0; child < f->GetShape()->GetChildCount(); ++child) {
            b2AABB box = f->GetAABB(child);
            box.lowerBound -= margin;
            box.upperBound += margin;
            // The particles within reach: rows of the sorted grid, or all of
            // them when the box spans more rows than there are particles.
            near.clear();
            int32_t x0, y0, x1, y1;
            Cell(b2Max(box.lowerBound, all.lowerBound), &x0, &y0);
            Cell(b2Min(box.upperBound, all.upperBound), &x1, &y1);
            if (x1 < x0 || y1 < y0) continue;
            if (static_cast<int64_t>(y1) - y0 + 1 > static_cast<int64_t>(proxyCount)) {
                for (int32_t i = 0; i < n; ++i) near.push_back(i);
            } else {
                for (int32_t row = y0; row <= y1; ++row) {
                    const uint64_t lo = Key(x0, row), hi = Key(x1, row);
                    auto it = std::lower_bound(m_proxies.begin(), m_proxies.end(), lo,
                                               [](const Proxy& p, uint64_t k) { return p.key < k; });
                    for (; it != m_proxies.end() && it->key <= hi; ++it) near.push_back(it->index);
                }
            }
            for (int32_t i : near) {
                if ((m_flags[i] & PARTICLE_WALL) != 0) continue;
                b2Vec2& p = m_position[i];
                b2Vec2& v = m_velocity[i];
                float d;
                b2Vec2 normal;
                Physics_ShapeDistance(f, child, p, &d, &normal);
                if (!(d < m_diameter)) {
                    // Far from the surface: only a crossing in this step matters.
                    const b2Vec2 move = dt * v;
                    if (b2Dot(move, move) < (d - m_diameter) * (d - m_diameter)) continue;
                }
                const b2Vec2 before = v;
                if (d < m_diameter) m_bodyContacts.push_back(BodyContact{i, body, f->GetFriction(), std::max(0.0f, 1.0f - d * inv), normal});
                const b2Vec2 bodyV = body->GetLinearVelocityFromWorldPoint(p);
                if (d < radius) {
                    // Too close or inside: out to a radius from the surface,
                    // and no closer approach than the body's own motion.
                    p += (radius - d) * normal;
                    const float vn = b2Dot(v - bodyV, normal);
                    if (vn < 0.0f) v -= vn * normal;
                } else {
                    // A crossing of the surface in this step ends a radius
                    // short of it; the motion along it goes on.
                    b2RayCastInput in;
                    in.p1 = p;
                    in.p2 = p + dt * v;
                    in.maxFraction = 1.0f;
                    b2RayCastOutput out;
                    if (f->RayCast(&out, in, child)) {
                        const b2Vec2 move = in.p2 - in.p1;
                        const b2Vec2 hit = in.p1 + out.fraction * move;
                        const b2Vec2 rest = (1.0f - out.fraction) * move;
                        const b2Vec2 along = rest - b2Dot(rest, out.normal) * out.normal;
                        const b2Vec2 target = hit + (radius + kSlop) * out.normal + along;
                        v = (1.0f / dt) * (target - p);
                    }
                }
                if (dynamic) {
                    const b2Vec2 impulse = mass * (before - v);
                    if (impulse.x != 0.0f || impulse.y != 0.0f) body->ApplyLinearImpulse(impulse, p, true);
                }
            }
        }
    }
}

void PhysicsParticleSystem::Solve(float dt) {
    if (!(dt > 0.0f)) return;
    RemoveZombies();
    const int32_t n = Count();
    if (n == 0) return;
    const b2Vec2 gravity = dt * m_gravityScale * m_world->GetGravity();
    const float critical = m_diameter / dt;
    for (int32_t i = 0; i < n; ++i) {
        if ((m_flags[i] & PARTICLE_WALL) != 0) {
            m_velocity[i].SetZero();
            continue;
        }
        b2Vec2& v = m_velocity[i];
        v += gravity;
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) v.SetZero();
        const float s2 = b2Dot(v, v);
        if (s2 > critical * critical) v *= critical / std::sqrt(s2);
    }

    SortProxies();
    FindContacts();
    // Weights: how crowded each particle is.
    m_weight.assign(n, 0.0f);
    for (const Contact& c : m_contacts) {
        m_weight[c.a] += c.w;
        m_weight[c.b] += c.w;
    }
    // Pressure pushes crowded neighbours apart, wall particles standing firm.
    const float pressurePerWeight = m_pressureStrength * m_density * critical * critical;
    const float velocityPerPressure = dt / (m_density * m_diameter);
    auto pressure = [&](int32_t i) {
        const float w = std::min(m_weight[i], kMaxWeight);
        return pressurePerWeight * std::max(0.0f, w - kMinWeight);
    };
    for (const Contact& c : m_contacts) {
        const float h = pressure(c.a) + pressure(c.b);
        const b2Vec2 f = (velocityPerPressure * c.w * h) * c.n;
        const bool wallA = (m_flags[c.a] & PARTICLE_WALL) != 0, wallB = (m_flags[c.b] & PARTICLE_WALL) != 0;
        if (wallA && wallB) continue;
        if (wallA) m_velocity[c.b] += 2.0f * f;
        else if (wallB) m_velocity[c.a] -= 2.0f * f;
        else {
            m_velocity[c.a] -= f;
            m_velocity[c.b] += f;
        }
    }
    // Damping of approach between neighbours, and viscosity where asked.
    for (const Contact& c : m_contacts) {
        const bool wallA = (m_flags[c.a] & PARTICLE_WALL) != 0, wallB = (m_flags[c.b] & PARTICLE_WALL) != 0;
        if (wallA && wallB) continue;
        const b2Vec2 rel = m_velocity[c.b] - m_velocity[c.a];
        const float vn = b2Dot(rel, c.n);
        b2Vec2 dv(0.0f, 0.0f);
        if (vn < 0.0f) dv += (0.5f * std::min(1.0f, m_damping * c.w) * vn) * c.n;
        if (((m_flags[c.a] | m_flags[c.b]) & PARTICLE_VISCOUS) != 0) dv += (0.5f * m_viscousStrength * c.w) * rel;
        if (wallA) m_velocity[c.b] -= 2.0f * dv;
        else if (wallB) m_velocity[c.a] += 2.0f * dv;
        else {
            m_velocity[c.a] += dv;
            m_velocity[c.b] -= dv;
        }
    }
    FindBodyContactsAndCollide(dt);
    // Surfaces push back as crowded neighbours do, and hold back what slides
    // along them by the fixture's friction.
    for (const BodyContact& c : m_bodyContacts) {
        const b2Vec2 rel = m_velocity[c.a] - c.body->GetLinearVelocityFromWorldPoint(m_position[c.a]);
        const b2Vec2 along = rel - b2Dot(rel, c.n) * c.n;
        b2Vec2 dv = (velocityPerPressure * c.w * (pressure(c.a) + pressurePerWeight * c.w)) * c.n;
        dv -= std::min(1.0f, c.friction * c.w) * along;
        m_velocity[c.a] += dv;
        if (c.body->GetType() == b2_dynamicBody) c.body->ApplyLinearImpulse(-ParticleMass() * dv, m_position[c.a], true);
    }
    for (int32_t i = 0; i < n; ++i)
        if ((m_flags[i] & PARTICLE_WALL) == 0) m_position[i] += dt * m_velocity[i];
}

b2Vec2 PhysicsParticleSystem::GroupCentre(const PhysicsParticleGroup* g) const {
    b2Vec2 sum(0.0f, 0.0f);
    for (int32_t i = g->first; i < g->last; ++i) sum += m_position[i];
    return g->Count() > 0 ? (1.0f / static_cast<float>(g->Count())) * sum : sum;
}

b2Vec2 PhysicsParticleSystem::GroupVelocity(const PhysicsParticleGroup* g) const {
    b2Vec2 sum(0.0f, 0.0f);
    for (int32_t i = g->first; i < g->last; ++i) sum += m_velocity[i];
    return g->Count() > 0 ? (1.0f / static_cast<float>(g->Count())) * sum : sum;
}

float PhysicsParticleSystem::GroupInertia(const PhysicsParticleGroup* g) const {
    const b2Vec2 c = GroupCentre(g);
    float sum = 0.0f;
    for (int32_t i = g->first; i < g->last; ++i) sum += b2Dot(m_position[i] - c, m_position[i] - c);
    return ParticleMass() * sum;
}

float PhysicsParticleSystem::GroupAngularVelocity(const PhysicsParticleGroup* g) const {
    const float inertia = GroupInertia(g);
    if (!(inertia > 0.0f)) return 0.0f;
    const b2Vec2 c = GroupCentre(g), v = GroupVelocity(g);
    float sum = 0.0f;
    for (int32_t i = g->first; i < g->last; ++i) sum += b2Cross(m_position[i] - c, m_velocity[i] - v);
    return ParticleMass() * sum / inertia;
}

bool PhysicsParticleSystem::SetDiameter(float d) {
    if (!(std::isfinite(d) && d > 0.0f)) return false;
    m_diameter = d;
    return true;
}
bool PhysicsParticleSystem::SetDensity(float d) {
    if (!(std::isfinite(d) && d > 0.0f)) return false;
    m_density = d;
    return true;
}
bool PhysicsParticleSystem::SetDamping(float d) {
    if (!(std::isfinite(d) && d >= 0.0f)) return false;
    m_damping = d;
    return true;
}
bool PhysicsParticleSystem::SetGravityScale(float s) {
    if (!std::isfinite(s)) return false;
    m_gravityScale = s;
    return true;
}
bool PhysicsParticleSystem::SetMaxCount(int32_t n) {
    if (n < 0 || (n > 0 && n < Count())) return false;
    m_maxCount = n;
    return true;
}
