/*
 * Holds particles as parallel arrays in which one index names one particle, with groups as index
 * ranges over them, and adds two geometry helpers: signed distance from a point to a Box2D
 * fixture, and a convex hull written straight into a polygon shape. Destroying a particle only
 * marks it; RemoveZombies later closes the gaps, recomputes the group ranges and renumbers the
 * links. Code that moves particles must move every array alike and then pass the new indices to
 * Remap. Changes that affect links set m_linksDirty rather than building links on the spot.
 */
#include "physics/PhysicsParticles.h"

#include <algorithm>
#include <cmath>

#include "physics/PhysicsLibrary.h"

namespace {

// Projects p onto the line through a and b, then clamps t so the result stays between the ends.
// With a=(0,0), b=(4,0), p=(6,3), t is 24/16 = 1.5, clamped to 1, giving (4,0). A segment of zero
// length yields a and avoids the division.
b2Vec2 ClosestOnSegment(b2Vec2 p, b2Vec2 a, b2Vec2 b) {
    const b2Vec2 e = b - a;
    const float ee = b2Dot(e, e);
    float t = ee > 0.0f ? b2Dot(p - a, e) / ee : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return a + t * e;
}

// The distance is unsigned before the radius comes off, so both sides of the segment count as
// outside and n points from the segment towards p. It goes negative only within radius of the
// segment.
void SegmentDistance(b2Vec2 p, b2Vec2 a, b2Vec2 b, float radius, float* d, b2Vec2* n) {
    const b2Vec2 q = ClosestOnSegment(p, a, b);
    b2Vec2 diff = p - q;
    const float len = diff.Length();
    if (len > 0.0f) {
        *n = (1.0f / len) * diff;
    } else {
        // A point exactly on the segment has no direction of its own, so the normal to the right
        // of a towards b is taken: for e=(1,0) that is (0,-1).
        b2Vec2 e = b - a;
        e.Normalize();
        *n = b2Vec2(e.y, -e.x);
    }
    *d = len - radius;
}

}  // namespace

// Takes p in world space and returns a world-space normal pointing away from the shape; d is
// negative inside its skin radius. Only the chain case reads child, to pick one of its edges.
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
        // Moving the one point into the body's frame is cheaper than moving every vertex out.
        // Normals found there go back through the rotation alone, since directions have no
        // position.
        const b2Vec2 local = b2MulT(xf, p);
        // Looks for the face plane with the greatest separation. If even that one is not positive,
        // p is inside and this is the nearest face. In a box reaching from -1 to 1, the point
        // (0.9, 0) has separations -0.1, -1.9, -1 and -1, so best is -0.1.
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
        // Outside, a plane distance falls short near corners, so the real distance to each edge is
        // measured. For the same box and the point (4, 5), the best plane gives 4, while the
        // corner (1, 1) is at (3, 4), a length of 5.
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

// Works in double precision and writes to out only after every check has passed, so a false return
// leaves the shape as it was. Points past b2_maxPolygonVertices are ignored, which also keeps the
// hull within the shape's fixed arrays.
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
        // Written as a negated comparison so that NaN is refused along with coordinates that are
        // too far out.
        if (!(std::fabs(p.x) <= kFarthest && std::fabs(p.y) <= kFarthest)) return false;
        bool unique = true;
        // Each point is compared with those already kept, so the first of a cluster stays and
        // later ones are dropped.
        for (const P& q : v) unique = unique && (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) >= weld * weld;
        if (unique) v.push_back(p);
    }
    if (v.size() < 3) return false;
    // Monotone chain, counter-clockwise, collinear points dropped.
    std::sort(v.begin(), v.end(), [](const P& a, const P& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Positive when the path o, a, b turns left. Popping on zero or less removes right turns and
    // collinear points alike.
    auto cross = [](const P& o, const P& a, const P& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    // Both chains are written into this one buffer, so it needs more room than there are points.
    std::vector<P> hull(2 * v.size());
    size_t k = 0;
    // Lower chain, from left to right.
    for (size_t i = 0; i < v.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], v[i]) <= 0) --k;
        hull[k++] = v[i];
    }
    // Upper chain, from right to left, starting at the second-last point because the last already
    // ends the lower chain. The bound t stops the popping from eating into the lower chain.
    for (size_t i = v.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], v[i]) <= 0) --k;
        hull[k++] = v[i];
    }
    // The upper chain ends on the starting point, which is therefore stored twice. For the four
    // corners of a square k ends at 5 and 4 corners remain. Collinear input leaves 2 and is
    // refused below.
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
            // The cross product divided by both edge lengths is the sine of the turn at b, so
            // corners turning less than about 0.06 degrees go. Removing one changes the angles at
            // its neighbours, so the scan starts again; each restart has one corner fewer, so it
            // ends.
            if (cross(a, b, c) <= 1e-3 * la * lc) {
                hull.erase(hull.begin() + static_cast<std::ptrdiff_t>(i));
                dropped = true;
                break;
            }
        }
    }
    if (hull.size() < 3) return false;
    // Shoelace sums: c is twice the signed area of the triangle formed with the origin, and the
    // centroid is the weighted sum over six times the area. For the unit square cx comes to 3 and
    // area to 1, giving 0.5.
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
        // The corners run counter-clockwise, so turning an edge clockwise to (ey, -ex) gives the
        // outward normal. The lengths are not zero because welded points were dropped earlier.
        const double ex = b.x - a.x, ey = b.y - a.y, len = std::sqrt(ex * ex + ey * ey);
        out->m_vertices[i].Set(static_cast<float>(a.x), static_cast<float>(a.y));
        out->m_normals[i].Set(static_cast<float>(ey / len), static_cast<float>(-ex / len));
    }
    return true;
}

// The system owns its groups. Tearing it down deletes them without calling groupDestroyed.
PhysicsParticleSystem::~PhysicsParticleSystem() {
    for (PhysicsParticleGroup* g : m_groups) delete g;
}

// An m_maxCount of zero means no limit beyond the hard one; a larger setting is cut down to it.
int32_t PhysicsParticleSystem::Limit() const {
    return m_maxCount > 0 ? std::min(m_maxCount, PARTICLE_HARD_LIMIT) : PARTICLE_HARD_LIMIT;
}

namespace {
// Gaining or losing any of these flags makes the links out of date.
constexpr uint32_t kLinkFlags = PARTICLE_SPRING | PARTICLE_ELASTIC | PARTICLE_BARRIER;
}  // namespace

// Returns the new index, or -1 when the system is full. All the arrays must grow together; a new
// per-particle array also has to be added to RotateRange and to both the copy and the resize in
// RemoveZombies.
int32_t PhysicsParticleSystem::CreateParticle(uint32_t flags, b2Vec2 p, b2Vec2 v, uint32_t colour, int32_t user) {
    if (Count() >= Limit()) return -1;
    m_flags.push_back(flags);
    m_position.push_back(p);
    m_velocity.push_back(v);
    m_colour.push_back(colour);
    m_user.push_back(user);
    m_groupOf.push_back(nullptr);
    m_linked.push_back(0);
    m_quiet.push_back(0);
    m_local.push_back(b2Vec2(0.0f, 0.0f));
    m_staticPressure.push_back(0.0f);
    if ((flags & kLinkFlags) != 0) m_linksDirty = true;
    return Count() - 1;
}

// The particle keeps its index and data until RemoveZombies runs, so marking it twice is harmless.
// Indices out of range are ignored.
void PhysicsParticleSystem::DestroyParticle(int32_t i) {
    if (i < 0 || i >= Count()) return;
    m_flags[i] |= PARTICLE_ZOMBIE;
}

void PhysicsParticleSystem::SetFlags(int32_t i, uint32_t flags) {
    // The exclusive or leaves the bits that differ, so setting the same link flags again causes no
    // rebuild. The index is not checked here.
    if (((m_flags[i] ^ flags) & kLinkFlags) != 0) m_linksDirty = true;
    m_flags[i] = flags;
}

void PhysicsParticleSystem::SetGroupFlags(PhysicsParticleGroup* g, uint32_t flags) {
    if (((g->groupFlags ^ flags) & PARTICLE_GROUP_RIGID) != 0) m_linksDirty = true;
    g->groupFlags = flags;
}

// Counts only particles newly marked. Setting m_quiet keeps RemoveZombies from reporting them to
// the destruction listener; those marked earlier keep their own setting.
int32_t PhysicsParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf) {
    int32_t n = 0;
    for (int32_t i = 0; i < Count(); ++i)
        if ((m_flags[i] & PARTICLE_ZOMBIE) == 0 && shape.TestPoint(xf, m_position[i])) {
            m_flags[i] |= PARTICLE_ZOMBIE;
            m_quiet[i] = 1;
            ++n;
        }
    return n;
}

// Collects all the points before creating anything, so a refusal returns null with the system
// unchanged. A null shape gives an empty group. The returned pointer stays owned by the system.
PhysicsParticleGroup* PhysicsParticleSystem::CreateGroup(const PhysicsParticleGroupDef& def, const b2Shape* shape) {
    const b2Transform xf(def.position, b2Rot(def.angle));
    std::vector<b2Vec2> points;
    if (shape != nullptr) {
        // The lattice lies in the group's own frame, through its origin.
        const float stride = kStride * m_diameter;
        b2AABB box;
        const b2Transform identity(b2Vec2(0.0f, 0.0f), b2Rot(0.0f));
        shape->ComputeAABB(&box, identity, 0);
        // Whole lattice steps inside the box: with a stride of 0.5, a box from -0.6 to 1.2 gives
        // steps -1 to 2, four columns from -0.5 to 1.0. Doubles keep huge boxes from overflowing
        // an integer.
        const double x0 = std::ceil(box.lowerBound.x / stride), x1 = std::floor(box.upperBound.x / stride);
        const double y0 = std::ceil(box.lowerBound.y / stride), y1 = std::floor(box.upperBound.y / stride);
        const double cells = (x1 >= x0 ? x1 - x0 + 1.0 : 0.0) * (y1 >= y0 ? y1 - y0 + 1.0 : 0.0);
        // Bounds the work before the loops start, since a large box would otherwise mean testing
        // an enormous number of lattice points. The margin of 16 allows for shapes that fill
        // little of their box.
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
        // Adds the spin about the group's origin: an angular velocity of 2 at offset (1, 0)
        // contributes (0, 2).
        const b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, p - def.position);
        // Cannot return -1, because the room for all the points was checked above.
        const int32_t i = CreateParticle(def.flags, p, v, def.colour, def.userData);
        m_groupOf[i] = g;
    }
    g->last = Count();
    // Empty groups use the range 0 to 0, the same form UpdateGroupRanges gives them.
    if (g->Count() == 0) g->first = g->last = 0;
    m_groups.push_back(g);
    if ((def.groupFlags & PARTICLE_GROUP_RIGID) != 0) m_linksDirty = true;
    return g;
}

bool PhysicsParticleSystem::OwnsGroup(const PhysicsParticleGroup* g) const {
    return std::find(m_groups.begin(), m_groups.end(), g) != m_groups.end();
}

// The group itself stays until RemoveZombies, which deletes it only if destroyAutomatically is
// set.
void PhysicsParticleSystem::DestroyGroupParticles(PhysicsParticleGroup* g) {
    for (int32_t i = g->first; i < g->last; ++i) m_flags[i] |= PARTICLE_ZOMBIE;
}

// Links name particles by index: when indices move, they follow (to[i] is
// the new index of particle i, -1 when it went) and links to a particle
// that went go too.
void PhysicsParticleSystem::Remap(const std::vector<int32_t>& to) {
    m_powderWarm.clear();
    m_powderGroundWarm.clear();
    auto pairs = [&](std::vector<Pair>& list) {
        size_t out = 0;
        for (const Pair& p : list) {
            const int32_t a = to[p.a], b = to[p.b];
            if (a < 0 || b < 0) continue;
            // Kept entries slide down within the same list. The write position never passes the
            // read position, so nothing is overwritten before it has been read.
            list[out++] = Pair{a, b, p.rest, p.strength};
        }
        list.resize(out);
    };
    pairs(m_springs);
    pairs(m_barriers);
    size_t out = 0;
    for (const Triad& t : m_triads) {
        const int32_t a = to[t.a], b = to[t.b], c = to[t.c];
        if (a < 0 || b < 0 || c < 0) continue;
        // Copying the whole triad carries its other fields along; only the three indices change.
        Triad moved = t;
        moved.a = a;
        moved.b = b;
        moved.c = c;
        m_triads[out++] = moved;
    }
    m_triads.resize(out);
}

// Swaps the neighbouring blocks [start, mid) and [mid, end), keeping the order within each. The
// groups' first and last are not touched, so the caller must run UpdateGroupRanges afterwards.
void PhysicsParticleSystem::RotateRange(int32_t start, int32_t mid, int32_t end) {
    if (start >= mid || mid >= end) return;
    // Cleared here as well as in Remap, because the early return for a system without links skips
    // Remap.
    m_powderWarm.clear();
    m_powderGroundWarm.clear();
    auto rot = [&](auto& v) { std::rotate(v.begin() + start, v.begin() + mid, v.begin() + end); };
    rot(m_flags);
    rot(m_position);
    rot(m_velocity);
    rot(m_colour);
    rot(m_user);
    rot(m_groupOf);
    rot(m_linked);
    rot(m_quiet);
    rot(m_local);
    rot(m_staticPressure);
    if (m_springs.empty() && m_barriers.empty() && m_triads.empty()) return;
    std::vector<int32_t> to(Count());
    // With start 2, mid 5 and end 7, particles 5 and 6 go to 2 and 3, while 2, 3 and 4 go to 4, 5
    // and 6. No entry is -1, so no link is lost.
    for (int32_t i = 0; i < Count(); ++i)
        to[i] = i < start || i >= end ? i : (i >= mid ? i - (mid - start) : i + (end - mid));
    Remap(to);
}

// Merges b into a and deletes b without notifying the listener, so pointers to b are dead
// afterwards. Joining a group to itself does nothing.
void PhysicsParticleSystem::JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b) {
    if (a == b) return;
    if (b->Count() > 0) {
        // An empty a is placed at b's start, so the rotation below has nothing to move.
        if (a->Count() == 0) {
            a->first = b->first;
            a->last = b->first;
        }
        // Bring b's range right after a's.
        if (b->first >= a->last) RotateRange(a->last, b->first, b->last);
        else RotateRange(b->first, b->last, a->first);
        // The blocks now touch. If b was [0, 3) and a [5, 8), b has moved to [2, 5), just before
        // a. Ownership must change before the ranges are recomputed, since they are derived from
        // m_groupOf.
        for (int32_t i = 0; i < Count(); ++i)
            if (m_groupOf[i] == b) m_groupOf[i] = a;
        UpdateGroupRanges();
        // Where the two touch, they link up in the next step; a rigid body
        // takes in the new particles.
        for (int32_t i = a->first; i < a->last; ++i) m_linked[i] = 0;
        m_linksDirty = true;
    }
    a->groupFlags |= b->groupFlags;
    DestroyGroup(b, false);
}

// Rebuilds each range from m_groupOf as lowest index to highest plus one. Loops over a range take
// every index in it, so a group's particles must lie together. INT32_MAX marks groups for which no
// particle was found.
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

// The particles live on without a group. The group leaves the list before the callback, so
// OwnsGroup already denies it, but it is deleted only afterwards and can still be read there.
void PhysicsParticleSystem::DestroyGroup(PhysicsParticleGroup* g, bool notify) {
    for (int32_t i = 0; i < Count(); ++i)
        if (m_groupOf[i] == g) m_groupOf[i] = nullptr;
    m_groups.erase(std::remove(m_groups.begin(), m_groups.end(), g), m_groups.end());
    if (notify && groupDestroyed != nullptr) groupDestroyed(listenerContext, g);
    delete g;
}

// Closes the gaps in one pass, keeping the survivors in order. The index map is built only once a
// first zombie turns up: with particles 1 and 3 of five gone it reads 0, -1, 1, -1, 2.
void PhysicsParticleSystem::RemoveZombies() {
    const int32_t n = Count();
    int32_t out = 0;
    bool removed = false;
    std::vector<int32_t> to;
    for (int32_t i = 0; i < n; ++i) {
        if ((m_flags[i] & PARTICLE_ZOMBIE) != 0) {
            if (!removed) {
                to.resize(n);
                for (int32_t k = 0; k < i; ++k) to[k] = k;
            }
            removed = true;
            to[i] = -1;
            // The listener gets the old index. Slot i has not been overwritten yet, as survivors
            // are only copied to lower slots.
            if ((m_flags[i] & PARTICLE_DESTRUCTION_LISTENER) != 0 && m_quiet[i] == 0 && particleDestroyed != nullptr)
                particleDestroyed(listenerContext, i);
            continue;
        }
        if (removed) to[i] = out;
        if (out != i) {
            m_flags[out] = m_flags[i];
            m_position[out] = m_position[i];
            m_velocity[out] = m_velocity[i];
            m_colour[out] = m_colour[i];
            m_user[out] = m_user[i];
            m_groupOf[out] = m_groupOf[i];
            m_linked[out] = m_linked[i];
            m_quiet[out] = m_quiet[i];
            m_local[out] = m_local[i];
            m_staticPressure[out] = m_staticPressure[i];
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
        m_linked.resize(out);
        m_quiet.resize(out);
        m_local.resize(out);
        m_staticPressure.resize(out);
        UpdateGroupRanges();
        Remap(to);
    }
    // Emptied groups go, and whoever holds them hears of it.
    std::vector<PhysicsParticleGroup*> empty;
    // Collected first because DestroyGroup erases from m_groups, which would break this loop. It
    // runs even when no particle was removed, so groups created empty are caught too.
    for (PhysicsParticleGroup* g : m_groups)
        if (g->Count() == 0 && g->destroyAutomatically) empty.push_back(g);
    for (PhysicsParticleGroup* g : empty) DestroyGroup(g, true);
}

// Particles share one mass, so the plain mean is the centre of mass. An empty group gives zero.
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

// Sum of mass times squared distance from the centre; particles count as points, so a single one
// gives zero.
float PhysicsParticleSystem::GroupInertia(const PhysicsParticleGroup* g) const {
    const b2Vec2 c = GroupCentre(g);
    float sum = 0.0f;
    for (int32_t i = g->first; i < g->last; ++i) sum += b2Dot(m_position[i] - c, m_position[i] - c);
    return ParticleMass() * sum;
}

// Angular momentum about the centre over inertia, with the group's own drift taken out. Particles
// at (1, 0) and (-1, 0) moving at (0, 2) and (0, -2) give 4 over 2, a rate of 2.
float PhysicsParticleSystem::GroupAngularVelocity(const PhysicsParticleGroup* g) const {
    const float inertia = GroupInertia(g);
    if (!(inertia > 0.0f)) return 0.0f;
    const b2Vec2 c = GroupCentre(g), v = GroupVelocity(g);
    float sum = 0.0f;
    for (int32_t i = g->first; i < g->last; ++i) sum += b2Cross(m_position[i] - c, m_velocity[i] - v);
    return ParticleMass() * sum / inertia;
}

// Like the other setters, refuses a bad value by returning false and keeps the old one. Zero is
// refused because CreateGroup divides by a stride made from the diameter.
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
    // Zero lifts the system's own limit and is accepted at any time; a positive limit below the
    // current count is refused.
    if (n < 0 || (n > 0 && n < Count())) return false;
    m_maxCount = n;
    return true;
}
bool PhysicsParticleSystem::SetColourMixingStrength(float s) {
    if (!(std::isfinite(s) && s >= 0.0f && s <= 2.0f)) return false;
    m_colourMixingStrength = s;
    return true;
}
bool PhysicsParticleSystem::SetViscousStrength(float s) {
    if (!(std::isfinite(s) && s >= 0.0f && s <= 1.0f)) return false;
    m_viscousStrength = s;
    return true;
}
