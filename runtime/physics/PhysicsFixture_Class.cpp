/*
 * Keeps the fixture descriptions scripts build up by id, turns them into Box2D shapes, and carries
 * out the changes made to a body and its fixtures. A description is created in the table, given
 * one shape and, for polygons and chains, its points; Physics_BuildShape then checks it and fills
 * storage supplied by the caller. CPhysicsObject numbers the resulting library fixtures for its
 * body and forwards forces, velocities and placement to it. Input that would trip a library
 * assertion is turned away first through Physics_Refuse, which raises the failed condition as an
 * error.
 */
#include "physics/PhysicsFixture_Class.h"

#include <map>

#include "core/Error.h"
#include "physics/PhysicsJoint_Class.h"
#include "physics/PhysicsLibrary.h"
#include "physics/PhysicsParticles.h"
#include "physics/PhysicsWorld_Class.h"

namespace {

// The table owns its descriptions: Create adds them, Delete and DeleteAll free them. As a function
// static it is built on first use.
std::map<int32_t, CPhysicsFixture*>& Table() {
    static std::map<int32_t, CPhysicsFixture*> table;
    return table;
}
// Only ever counts up, even across DeleteAll, so a stale id does not come to name a newer
// description.
int32_t g_nextFixtureId = 1;

// Lets a shape case raise the error and hand back null in one return statement.
b2Shape* Refused(const char* condition) {
    Physics_Refuse(condition);
    return nullptr;
}

}  // namespace

// Whether the points (after the library's welding of near points) span an
// area: the library asserts on fewer than three distinct, non-collinear points,
// and on an area its single-precision centroid sum sees as none (an area
// barely above its threshold). Its single-precision hull goes wrong for
// points far out beside near ones: points beyond 100 km are refused.
bool Physics_PolygonSpansArea(const b2Vec2* v, int n) {
    constexpr float kFarthest = 1e5f;
    // The test is negated so that NaN, which fails every comparison, is refused along with far
    // points.
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(v[i].x) <= kFarthest && std::fabs(v[i].y) <= kFarthest)) return false;
    // Holds at most b2_maxPolygonVertices distinct points, so a caller must not pass more than
    // that.
    b2Vec2 kept[b2_maxPolygonVertices];
    int m = 0;
    const float weld = 0.5f * b2_linearSlop;
    // Each point is compared with the kept ones only: the first of a cluster stays and later ones
    // within the weld distance drop out.
    for (int i = 0; i < n; ++i) {
        bool unique = true;
        for (int j = 0; j < m && unique; ++j) unique = b2DistanceSquared(v[i], kept[j]) >= weld * weld;
        if (unique) kept[m++] = v[i];
    }
    if (m < 3) return false;
    // Twice the area of the hull is at least that of any triangle of it.
    float best = 0.0f;
    // Tries every triangle of the kept points, 10 of them for 5 points; the count is small enough
    // for brute force.
    for (int i = 0; i < m; ++i)
        for (int j = i + 1; j < m; ++j)
            for (int k = j + 1; k < m; ++k) {
                // The cross product is twice the signed area, and fabs makes the winding
                // irrelevant. For (0,0), (4,0), (0,3) it is 12, an area of 6.
                const float a = std::fabs(b2Cross(kept[j] - kept[i], kept[k] - kept[i]));
                if (a > best) best = a;
            }
    // Collinear points give 0 and fail. The factor of 4 keeps a margin above the library's own
    // threshold.
    return 0.5f * best > 4.0f * b2_epsilon;
}

// Returns false so that a bool function can refuse and leave in one statement. Callers must skip
// the library call after it.
bool Physics_Refuse(const char* condition) {
    Error_Raise("%s %s", condition, "");
    return false;
}

// ---- descriptions ----

CPhysicsFixture* CPhysicsFixture::Create() {
    // The caller borrows the pointer: it is valid until Delete or DeleteAll.
    CPhysicsFixture* f = new CPhysicsFixture();
    f->id = g_nextFixtureId++;
    Table()[f->id] = f;
    return f;
}

CPhysicsFixture* CPhysicsFixture::Find(int32_t id) {
    auto it = Table().find(id);
    return it != Table().end() ? it->second : nullptr;
}

// False means the id was unknown, as on a second delete of the same id.
bool CPhysicsFixture::Delete(int32_t id) {
    auto it = Table().find(id);
    if (it == Table().end()) return false;
    delete it->second;
    Table().erase(it);
    return true;
}

void CPhysicsFixture::DeleteAll() {
    for (auto& [id, f] : Table()) delete f;
    Table().clear();
}

int CPhysicsFixture::Count() { return static_cast<int>(Table().size()); }

// Each shape setter starts here, so nothing of the former shape survives a change. chainLoop is
// left alone, as SetChainShape sets it anew.
void CPhysicsFixture::DropShape() {
    shape = PHYSICS_SHAPE_NONE;
    box = false;
    radius = halfWidth = halfHeight = 0.0f;
    points.clear();
    points.shrink_to_fit();
    pointCapacity = 0;
}

void CPhysicsFixture::SetCircleShape(float r) {
    DropShape();
    shape = PHYSICS_SHAPE_CIRCLE;
    radius = r;
}

// The extents are stored unchecked; Physics_BuildShape judges them. The box flag marks a polygon
// without points, which AddPoint then turns down.
void CPhysicsFixture::SetBoxShape(float hw, float hh) {
    DropShape();
    shape = PHYSICS_SHAPE_POLYGON;
    box = true;
    halfWidth = hw;
    halfHeight = hh;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
    DropShape();
    shape = PHYSICS_SHAPE_EDGE;
    // An edge has both its points from the start, which Physics_BuildShape relies on when it reads
    // pts[0] and pts[1].
    points = {x1, y1, x2, y2};
    pointCapacity = 2;
}

void CPhysicsFixture::SetPolygonShape() {
    DropShape();
    shape = PHYSICS_SHAPE_POLYGON;
    pointCapacity = PHYSICS_MAX_POLYGON_POINTS;
    // Two floats per point, x then y, reserved at once so that adding points does not reallocate.
    points.reserve(2 * PHYSICS_MAX_POLYGON_POINTS);
}

void CPhysicsFixture::SetChainShape(bool loop) {
    DropShape();
    shape = PHYSICS_SHAPE_CHAIN;
    chainLoop = loop;
    pointCapacity = 8;
}

bool CPhysicsFixture::AddPoint(float x, float y) {
    if (shape == PHYSICS_SHAPE_NONE) {
        Error_Raise("physics_fixture_add_point called without shape having been set");
        return false;
    }
    if (shape == PHYSICS_SHAPE_POLYGON && !box) {
        const int n = PointCount();
        // A full polygon ignores further points without raising an error.
        if (n >= PHYSICS_MAX_POLYGON_POINTS) return false;
        points.push_back(x);
        points.push_back(y);
        const int count = n + 1;
        // One or two points have no winding yet, so there is nothing to check.
        if (count < 3) return true;
        // The whole outline is tested again at each new point, because the closing edge back to
        // the first point changes: every other point must lie on the same side of each edge.
        for (int i = 0; i < count; ++i) {
            const int i2 = (i + 1) % count;
            const float ex = points[2 * i2] - points[2 * i], ey = points[2 * i2 + 1] - points[2 * i + 1];
            for (int j = 0; j < count; ++j) {
                if (j == i || j == i2) continue;
                const float dx = points[2 * j] - points[2 * i], dy = points[2 * j + 1] - points[2 * i + 1];
                // For (0,0), (1,0), (1,1) the first edge gives 1*1 - 0*1 = 1 and passes; with the
                // last two swapped it gives 1*0 - 1*1 = -1 and is refused. The small negative
                // limit lets collinear points through despite rounding, and the negation catches
                // NaN.
                if (!(ex * dy - ey * dx > -0.00001f)) {
                    Error_Raise("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                    return false;
                }
            }
        }
        return true;
    }
    if (shape == PHYSICS_SHAPE_CHAIN) {
        // Only the recorded capacity grows here, by half: 8 becomes 12, then 18. The vector
        // manages its own memory.
        if (PointCount() >= pointCapacity) pointCapacity = PointCount() * 3 / 2;
        points.push_back(x);
        points.push_back(y);
        return true;
    }
    // Circles, boxes and edges take no points.
    return false;
}

// ---- shapes for the library ----

b2Shape* Physics_BuildShape(const CPhysicsFixture& f, float vx, float vy, PhysicsShapeStorage* s,
                            const char* objectName) {
    // The offset moves the shape within the body's frame. The shape returned lives in the caller's
    // storage, so it is good only as long as that is.
    const b2Vec2 v(vx, vy);
    const int n = f.PointCount();
    b2Vec2 pts[PHYSICS_MAX_POLYGON_POINTS];
    // A chain may have more points than this array; the bound protects it, and the chain case
    // reads f.points itself.
    for (int i = 0; i < n && i < PHYSICS_MAX_POLYGON_POINTS; ++i) pts[i] = b2Vec2(f.points[2 * i], f.points[2 * i + 1]) + v;
    switch (f.shape) {
    case PHYSICS_SHAPE_CIRCLE:
        if (!(Physics_Finite(f.radius) && f.radius > 0.0f)) return Refused("radius > 0.0f");
        s->circle.m_radius = f.radius;
        s->circle.m_p = v;
        return &s->circle;
    case PHYSICS_SHAPE_EDGE: {
        const b2Vec2 a = pts[0], b = pts[1];
        if (!Physics_Finite(a.x, a.y) || !Physics_Finite(b.x, b.y)) return Refused("v1.IsValid() && v2.IsValid()");
        // Compares squared lengths, so the ends must be more than one linear slop apart.
        if (!(b2DistanceSquared(a, b) > b2_linearSlop * b2_linearSlop))
            return Refused("b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop");
        s->edge.SetTwoSided(a, b);
        return &s->edge;
    }
    case PHYSICS_SHAPE_POLYGON:
        if (f.box) {
            // The product is the full area, width times height. Half extents of 0.0001 are
            // positive, yet give 4e-8, below b2_epsilon, and are refused.
            if (!(Physics_Finite(f.halfWidth, f.halfHeight) && f.halfWidth > 0.0f && f.halfHeight > 0.0f &&
                  4.0f * f.halfWidth * f.halfHeight > b2_epsilon))
                return Refused("hx > 0.0f && hy > 0.0f");
            s->polygon.SetAsBox(f.halfWidth, f.halfHeight, v, 0.0f);
            return &s->polygon;
        }
        if (n <= 2) {
            // The library has no empty polygon: the bind stops here.
            Error_Raise("Too few vertices in polygon shape fixture for %s", objectName);
            return nullptr;
        }
        for (int i = 0; i < n; ++i)
            if (!Physics_Finite(pts[i].x, pts[i].y)) return Refused("vertices[i].IsValid()");
        if (!Physics_PolygonSpansArea(pts, n)) return Refused("area > b2_epsilon");
        {
            // The hull goes to a temporary first: the caller's polygon is written only once the
            // helper has succeeded.
            b2PolygonShape hull;
            if (!Physics_ParticleHull(pts, n, &hull)) return Refused("area > b2_epsilon");
            s->polygon.Set(hull.m_vertices, hull.m_count);
        }
        return &s->polygon;
    case PHYSICS_SHAPE_CHAIN: {
        // An open chain needs two points because its end continuations below read the second and
        // the second to last.
        const int need = f.chainLoop ? 3 : 2;
        if (n < need) return Refused(f.chainLoop ? "count >= 3" : "count >= 2");
        // A local copy is enough, since the library copies the vertices into the chain.
        std::vector<b2Vec2> chain(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            chain[i] = b2Vec2(f.points[2 * i], f.points[2 * i + 1]) + v;
            if (!Physics_Finite(chain[i].x, chain[i].y)) return Refused("vertices[i].IsValid()");
            if (i > 0 && !(b2DistanceSquared(chain[i - 1], chain[i]) > b2_linearSlop * b2_linearSlop))
                return Refused("b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop");
        }
        if (f.chainLoop) {
            // Both create calls expect a chain shape that holds no vertices yet, so the storage
            // must be fresh for each build.
            s->chain.CreateLoop(chain.data(), n);
        } else {
            // The ends continue straight on past the first and last points.
            const b2Vec2 prev = chain[0] + (chain[0] - chain[1]);
            // With points at x = 1 and 3, prev lies at 1 + (1 - 3) = -1 and next at 3 + (3 - 1) =
            // 5.
            const b2Vec2 next = chain[n - 1] + (chain[n - 1] - chain[n - 2]);
            s->chain.CreateChain(chain.data(), n, prev, next);
        }
        return &s->chain;
    }
    default: return nullptr;
    }
}

// ---- the physics record ----

CPhysicsObject::CPhysicsObject(CPhysicsWorld* w, CInstance* inst, b2Body* b) : world(w), instance(inst), body(b) {}

// An id is used up even when the fixture is null or belongs to another body; it is then not
// recorded, and lookups by it find nothing.
int32_t CPhysicsObject::AddFixture(b2Fixture* fixture) {
    const int32_t id = nextFixtureId++;
    if (fixture != nullptr && fixture->GetBody() == body) fixtures[id] = fixture;
    return id;
}

b2Fixture* CPhysicsObject::FindFixture(int32_t id) const {
    auto it = fixtures.find(id);
    return it != fixtures.end() ? it->second : nullptr;
}

bool CPhysicsObject::RemoveFixture(int32_t id) {
    auto it = fixtures.find(id);
    if (it == fixtures.end() || it->second == nullptr) return false;
    // The library forbids destroying fixtures while the world is stepping.
    if (body->GetWorld()->IsLocked()) return Physics_Refuse("IsLocked() == false");
    // Contact records hold raw fixture pointers, so they must forget this one before it is
    // destroyed. The map entry goes last, as it supplies the pointer to both calls.
    world->ClearFixtureFromContacts(it->second);
    body->DestroyFixture(it->second);
    fixtures.erase(it);
    return true;
}

// The fixture getters answer 0 for an unknown id.
float CPhysicsObject::GetFixtureDensity(int32_t id) const {
    const b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetDensity() : 0.0f;
}
float CPhysicsObject::GetFixtureFriction(int32_t id) const {
    const b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetFriction() : 0.0f;
}
float CPhysicsObject::GetFixtureRestitution(int32_t id) const {
    const b2Fixture* f = FindFixture(id);
    return f != nullptr ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetFixtureDensity(int32_t id, float value) {
    b2Fixture* f = FindFixture(id);
    if (f == nullptr) return;
    if (!(Physics_Finite(value) && value >= 0.0f)) {
        Physics_Refuse("b2IsValid(density) && density >= 0.0f");
        return;
    }
    f->SetDensity(value);
    // A new density does not reach the body's mass until this call. It recomputes mass, centre and
    // inertia from the fixtures, replacing values given through SetMassProperties.
    body->ResetMassData();
}
void CPhysicsObject::SetFixtureFriction(int32_t id, float value) {
    if (b2Fixture* f = FindFixture(id)) f->SetFriction(value);
}
void CPhysicsObject::SetFixtureRestitution(int32_t id, float value) {
    if (b2Fixture* f = FindFixture(id)) f->SetRestitution(value);
}

namespace {
void Wake(b2Body* b) { b->SetAwake(true); }
// Forces and impulses act on dynamic bodies only; the methods below quietly skip other types.
bool Dynamic(const b2Body* b) { return b->GetType() == b2_dynamicBody; }
}  // namespace

// Point and force are in world coordinates. The point comes first here but second in the library
// call.
void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy) {
    if (!Physics_Finite(px, py) || !Physics_Finite(fx, fy)) {
        Physics_Refuse("force.IsValid() && point.IsValid()");
        return;
    }
    if (Dynamic(body)) body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}
void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy) {
    if (!Physics_Finite(px, py) || !Physics_Finite(ix, iy)) {
        Physics_Refuse("impulse.IsValid() && point.IsValid()");
        return;
    }
    // An impulse changes the velocity at once, whereas a force acts over the next step.
    if (Dynamic(body)) body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}
void CPhysicsObject::ApplyLocalForce(float px, float py, float fx, float fy) {
    if (!Physics_Finite(px, py) || !Physics_Finite(fx, fy)) {
        Physics_Refuse("force.IsValid() && point.IsValid()");
        return;
    }
    // The force is only rotated, the point rotated and moved. For a body at (5,0) turned by 90
    // degrees, local point (1,0) becomes (5,1) and force (1,0) becomes (0,1).
    if (Dynamic(body))
        body->ApplyForce(body->GetWorldVector(b2Vec2(fx, fy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}
void CPhysicsObject::ApplyLocalImpulse(float px, float py, float ix, float iy) {
    if (!Physics_Finite(px, py) || !Physics_Finite(ix, iy)) {
        Physics_Refuse("impulse.IsValid() && point.IsValid()");
        return;
    }
    if (Dynamic(body))
        body->ApplyLinearImpulse(body->GetWorldVector(b2Vec2(ix, iy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}
void CPhysicsObject::ApplyTorque(float torque) {
    if (!Physics_Finite(torque)) {
        Physics_Refuse("b2IsValid(torque)");
        return;
    }
    if (Dynamic(body)) body->ApplyTorque(torque, true);
}
void CPhysicsObject::ApplyAngularImpulse(float impulse) {
    if (!Physics_Finite(impulse)) {
        Physics_Refuse("b2IsValid(impulse)");
        return;
    }
    if (Dynamic(body)) body->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::SetLinearVelocity(float x, float y) {
    if (!Physics_Finite(x, y)) {
        Physics_Refuse("v.IsValid()");
        return;
    }
    const float len2 = x * x + y * y;
    // A static body cannot move, so a non-zero velocity first makes it kinematic; a zero one
    // leaves it static.
    if (len2 > 0.0f && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
    if (body->GetType() != b2_staticBody) {
        if (len2 > 0.0f) Wake(body);
        body->SetLinearVelocity(b2Vec2(x, y));
    }
    // Also wakes the body when the velocity is zero, which the library's setter would not do.
    Wake(body);
}

void CPhysicsObject::SetAngularVelocity(float degrees) {
    // 180 degrees per second becomes PHYSICS_PI radians. The converted value is what gets checked.
    const float w = degrees * PHYSICS_PI / 180.0f;
    if (!Physics_Finite(w)) {
        Physics_Refuse("b2IsValid(w)");
        return;
    }
    // Unlike SetLinearVelocity, this leaves a static body static and drops the spin.
    if (body->GetType() != b2_staticBody) {
        if (w * w > 0.0f) Wake(body);
        body->SetAngularVelocity(w);
    }
    Wake(body);
}

void CPhysicsObject::SetPosition(float x, float y) {
    if (!Physics_Finite(x, y)) {
        Physics_Refuse("position.IsValid()");
        return;
    }
    // The library does not move bodies during a step, so the call is refused while the world is
    // locked.
    if (body->GetWorld()->IsLocked()) {
        Physics_Refuse("m_world->IsLocked() == false");
        return;
    }
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    Wake(body);
}

void CPhysicsObject::SetRotation(float degrees) {
    const float a = degrees * PHYSICS_PI / 180.0f;
    if (!Physics_Finite(a)) {
        Physics_Refuse("b2IsValid(angle)");
        return;
    }
    if (body->GetWorld()->IsLocked()) {
        Physics_Refuse("m_world->IsLocked() == false");
        return;
    }
    // Turns the body about its origin, which stays in place.
    body->SetTransform(body->GetPosition(), a);
    Wake(body);
}

void CPhysicsObject::SetMassProperties(float mass, float cx, float cy, float inertia) {
    if (!Physics_Finite(mass) || !Physics_Finite(cx, cy) || !Physics_Finite(inertia)) {
        Physics_Refuse("massData->IsValid()");
        return;
    }
    if (!Dynamic(body)) return;
    // The library keeps the inertia about the centre, which must stay
    // positive when an inertia is given.
    const float m = mass > 0.0f ? mass : 1.0f;
    // The given inertia is about the body's origin; moving it to the centre subtracts m times the
    // squared distance. With mass 2 and centre (1,0), inertia 3 leaves 1 and passes, while 1.5
    // leaves -0.5 and is refused. A mass of zero or less counts as 1, as in the library.
    if (inertia > 0.0f && !body->IsFixedRotation() && !(inertia - m * (cx * cx + cy * cy) > 0.0f)) {
        Physics_Refuse("m_I > 0.0f");
        return;
    }
    b2MassData data;
    data.mass = mass;
    data.center.Set(cx, cy);
    data.I = inertia;
    body->SetMassData(&data);
}

// k scales metres to drawing units. Edge and chain fixtures draw nothing, and a hook that is not
// set is skipped.
void CPhysicsObject::DrawDebug(float k) const {
    const PhysicsHooks& h = g_physicsHooks;
    const b2Transform& xf = body->GetTransform();
    for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        const b2Shape* s = f->GetShape();
        if (s->GetType() == b2Shape::e_circle) {
            const float r = s->m_radius;
            const b2Vec2 p = body->GetPosition();
            if (h.drawEllipse) h.drawEllipse((p.x - r) * k, (p.y - r) * k, (p.x + r) * k, (p.y + r) * k, true);
        } else if (s->GetType() == b2Shape::e_polygon) {
            const b2PolygonShape* poly = static_cast<const b2PolygonShape*>(s);
            for (int i = 0; i < poly->m_count; ++i) {
                const b2Vec2 a = b2Mul(xf, poly->m_vertices[i]);
                // The modulo joins the last vertex back to the first.
                const b2Vec2 b = b2Mul(xf, poly->m_vertices[(i + 1) % poly->m_count]);
                if (h.drawLine) h.drawLine(a.x * k, a.y * k, b.x * k, b.y * k);
            }
        }
    }
    // Joints are drawn with lines alone, so without that hook nothing is left to do.
    if (h.drawLine == nullptr) return;
    for (const b2JointEdge* e = body->GetJointList(); e != nullptr; e = e->next) {
        b2Joint* j = e->joint;
        const b2Vec2 a = j->GetAnchorA(), b = j->GetAnchorB();
        switch (j->GetType()) {
        case e_revoluteJoint:
            // The offsets of 2 are added after scaling, so the cross keeps its size at any k.
            h.drawLine(a.x * k - 2, a.y * k - 2, a.x * k + 2, a.y * k + 2);
            h.drawLine(a.x * k - 2, a.y * k + 2, a.x * k + 2, a.y * k - 2);
            break;
        case e_prismaticJoint: {
            const b2Vec2 p = body->GetPosition();
            h.drawLine(a.x * k, a.y * k, p.x * k, p.y * k);
            break;
        }
        case e_distanceJoint: h.drawLine(a.x * k, a.y * k, b.x * k, b.y * k); break;
        case e_pulleyJoint: {
            const b2PulleyJoint* p = static_cast<const b2PulleyJoint*>(j);
            // This body may be either end of the joint, so its own anchor must be paired with the
            // ground anchor of the same side.
            const bool isA = j->GetBodyA() == body;
            const b2Vec2 own = isA ? a : b;
            const b2Vec2 ground = isA ? p->GetGroundAnchorA() : p->GetGroundAnchorB();
            h.drawLine(own.x * k, own.y * k, ground.x * k, ground.y * k);
            const b2Vec2 ga = p->GetGroundAnchorA(), gb = p->GetGroundAnchorB();
            h.drawLine(ga.x * k, ga.y * k, gb.x * k, gb.y * k);
            break;
        }
        default: break;
        }
    }
}
