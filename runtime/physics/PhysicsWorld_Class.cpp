/*
 * Runs one library physics world for the runtime: binds instances to bodies, creates joints, steps
 * the simulation and turns its contacts into collision events. BindFixture gives an instance a
 * record that holds its body. Step advances particles and bodies together, writes placements back
 * to the instances, then works through the contacts that PushContact stacked while the library was
 * stepping. Lengths from the runtime are mostly pixels and become metres when multiplied by scale.
 * Arguments the library would assert on are refused first through Physics_Refuse, and changes to
 * bodies or joints are refused while the library world is locked.
 */
#include "physics/PhysicsWorld_Class.h"

#include <initializer_list>
#include <vector>

#include "core/Error.h"
#include "physics/PhysicsFixture_Class.h"
#include "physics/PhysicsJoint_Class.h"
#include "physics/PhysicsLibrary.h"
#include "physics/PhysicsParticles.h"

using namespace physics_hooks;

// The runtime's callbacks. The code below tests a hook for null before calling it, so an unset
// hook skips its part of the work.
PhysicsHooks g_physicsHooks;

CPhysicsWorld* Physics_CurrentWorld() {
    return g_physicsHooks.currentWorld != nullptr ? g_physicsHooks.currentWorld() : nullptr;
}

namespace {

// Pushes the library's contacts: a contact with a sensor when it begins,
// every solved contact after each sub-step.
class CRunnerContactListener : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* world) : m_world(world) {}
    // The library does not solve sensor contacts, so PostSolve would not report them; they are
    // pushed once, as the touch begins.
    void BeginContact(b2Contact* contact) override {
        if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) m_world->PushContact(contact);
    }
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override { m_world->PushContact(contact); }

private:
    CPhysicsWorld* m_world;
};

// Collision filtering on 32 category bits: a shared non-zero group decides
// (positive: collide, negative: never); else each fixture's category must
// be in the other's mask.
class CRunnerContactFilter : public b2ContactFilter {
public:
    // The 32-bit category and mask come from the fixture's user data, packed there by BindFixture
    // and RefreshFilters, because the library's own filter fields have only 16 bits. Just the
    // group index is still read from the library's filter.
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
        const int16 ga = a->GetFilterData().groupIndex, gb = b->GetFilterData().groupIndex;
        // Two fixtures in group 2 collide and two in group -2 do not, whatever their masks say.
        // Groups 2 and 3 differ, so the masks decide.
        if (ga == gb && ga != 0) return ga > 0;
        return (Physics_FixtureCategory(a) & Physics_FixtureMask(b)) != 0 &&
               (Physics_FixtureCategory(b) & Physics_FixtureMask(a)) != 0;
    }
};

// Packs red into the lowest byte, then green, then blue: (0.5, 0.25, 0) gives 128 | 64 << 8 =
// 0x4080.
int32_t ColourOf(const b2Color& c) {
    const int32_t r = static_cast<int32_t>(c.r * 256.0f) & 0xFF;
    const int32_t g = static_cast<int32_t>(c.g * 256.0f) & 0xFF;
    const int32_t b = static_cast<int32_t>(c.b * 256.0f) & 0xFF;
    return r | (g << 8) | (b << 16);
}

// The library's debug view drawn through the runtime's draw functions, in pixels.
class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* world) : m_world(world) {}
    void DrawPolygon(const b2Vec2* v, int32 n, const b2Color& colour) override {
        Colour(colour);
        // The modulo joins the last vertex back to the first, which closes the outline.
        for (int32 i = 0; i < n; ++i) Line(v[i], v[(i + 1) % n]);
    }
    void DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color& colour) override {
        Colour(colour);
        if (n < 3 || g_physicsHooks.drawTriangle == nullptr) return;
        const float k = K();
        // A fan around vertex 0, which fills the polygon because the library's polygons are
        // convex. Four vertices give the triangles 0-1-2 and 0-2-3.
        for (int32 i = 1; i + 1 < n; ++i)
            g_physicsHooks.drawTriangle(v[0].x * k, v[0].y * k, v[i].x * k, v[i].y * k, v[i + 1].x * k,
                                        v[i + 1].y * k, false);
    }
    void DrawCircle(const b2Vec2& c, float r, const b2Color& colour) override {
        Colour(colour);
        Ellipse(c, r, true);
    }
    void DrawSolidCircle(const b2Vec2& c, float r, const b2Vec2&, const b2Color& colour) override {
        Colour(colour);
        Ellipse(c, r, false);
    }
    void DrawSegment(const b2Vec2& a, const b2Vec2& b, const b2Color& colour) override {
        Colour(colour);
        Line(a, b);
    }
    // Draws the body's axes 0.4 metres long, x in red and y in blue, as red is the lowest colour
    // byte.
    void DrawTransform(const b2Transform& xf) override {
        const float len = 0.4f;
        if (g_physicsHooks.drawColour) g_physicsHooks.drawColour(0x0000FF);
        Line(xf.p, xf.p + len * xf.q.GetXAxis());
        if (g_physicsHooks.drawColour) g_physicsHooks.drawColour(0xFF0000);
        Line(xf.p, xf.p + len * xf.q.GetYAxis());
    }
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override {
        Colour(colour);
        // The size arrives in pixels while Ellipse expects metres. Multiplying by scale cancels
        // the division in K, so a point keeps its pixel size at any scale.
        Ellipse(p, 0.5f * size * m_world->scale, false);
    }

private:
    // Pixels per metre: a scale of 0.1 metres per pixel gives 10. A zero scale gives 0 instead of
    // a division by zero, and the drawing collapses onto the origin.
    float K() const { return m_world->scale != 0.0f ? 1.0f / m_world->scale : 0.0f; }
    static void Colour(const b2Color& c) {
        if (g_physicsHooks.drawColour) g_physicsHooks.drawColour(ColourOf(c));
    }
    void Line(const b2Vec2& a, const b2Vec2& b) const {
        const float k = K();
        if (g_physicsHooks.drawLine) g_physicsHooks.drawLine(a.x * k, a.y * k, b.x * k, b.y * k);
    }
    void Ellipse(const b2Vec2& c, float r, bool outline) const {
        const float k = K();
        if (g_physicsHooks.drawEllipse)
            g_physicsHooks.drawEllipse((c.x - r) * k, (c.y - r) * k, (c.x + r) * k, (c.y + r) * k, outline);
    }
    CPhysicsWorld* m_world;
};

// These casts restore the real type of helpers passed around as void pointers. The destructor
// needs them too, since deleting through a void pointer is undefined.
CRunnerContactListener* Listener(void* p) { return static_cast<CRunnerContactListener*>(p); }
CRunnerContactFilter* Filter(void* p) { return static_cast<CRunnerContactFilter*>(p); }
CPhysicsDebugRender* Drawer(void* p) { return static_cast<CPhysicsDebugRender*>(p); }

// True when the library world is in the middle of a step, with the refusal already reported;
// callers then return without changing anything. It relies on Physics_Refuse returning false.
bool Locked(const b2World* w) { return w->IsLocked() && !Physics_Refuse("IsLocked() == false"); }

}  // namespace

// ---- life ----

CPhysicsWorld::CPhysicsWorld(float s, int32_t speed) : scale(s), updateSpeed(speed) {
    // Gravity starts at 10 metres per second squared along positive y, until SetGravity changes
    // it.
    m_world = new b2World(b2Vec2(0.0f, 10.0f));
    Init();
}

// Copies settings and gravity only. Bodies, joints, particles and stacked contacts are not copied,
// Init resets the categories, and the new world starts unpaused.
CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& other)
    : scale(other.scale), updateSpeed(other.updateSpeed), iterations(other.iterations) {
    m_world = new b2World(other.m_world->GetGravity());
    Init();
}

// Shared by both constructors, which must create m_world first. The helpers made here belong to
// this object, as the library world keeps only plain pointers to them.
void CPhysicsWorld::Init() {
    paused = false;
    m_current = nullptr;
    m_listener = new CRunnerContactListener(this);
    m_filter = new CRunnerContactFilter();
    m_drawer = new CPhysicsDebugRender(this);
    m_world->SetContactListener(Listener(m_listener));
    m_world->SetContactFilter(Filter(m_filter));
    m_world->SetDebugDraw(Drawer(m_drawer));
    // Forces gathered between frames act in every sub-step of the next
    // frame; the step clears them after the last one.
    m_world->SetAutoClearForces(false);
    for (PhysicsCategory& c : m_categories) c = PhysicsCategory{};
    InitParticles();
}

// The order matters. Particles and the listener go while the library world still exists, then the
// records that point into it, then the library world itself. The drawer and the filter are freed
// last because the library world holds pointers to them until it is deleted.
CPhysicsWorld::~CPhysicsWorld() {
    for (PhysicsParticleGroup*& g : m_groupTable) {
        if (g != nullptr) m_particles->DestroyGroupParticles(g);
        g = nullptr;
    }
    delete m_particles;
    delete m_groupDef;
    m_world->SetContactListener(nullptr);
    delete Listener(m_listener);
    // Every joint and record this world made goes with it, whichever room
    // is current: nothing is left pointing into the library world.
    CPhysicsJoint::ForEach([&](CPhysicsJoint* j) {
        // Removes just the record; the library joint is freed with the library world below.
        if (j->world == this) CPhysicsJoint::Remove(j->id);
    });
    for (CPhysicsObject* r : m_records) {
        // The instance may outlive this world, so its link is cleared before the record is freed.
        SetRecord(r->instance, nullptr);
        delete r;
    }
    m_records.clear();
    delete m_world;
    delete Drawer(m_drawer);
    delete Filter(m_filter);
}

// ---- stepping ----

namespace {
struct PathContext {
    CPhysicsWorld* world;
};
// Moves one instance along its path and carries its body with it if the solver does not move that
// body itself. A negative state from the hook ends the work for this instance; state 1 also
// performs an event first.
void AdvanceOnPath(CInstance* inst, void* context) {
    CPhysicsWorld* world = static_cast<PathContext*>(context)->world;
    if (g_physicsHooks.advancePath == nullptr) return;
    const int state = g_physicsHooks.advancePath(inst);
    if (state < 0) return;
    if (state == 1) Perform(inst, inst, 7, 8);
    // Looked up after the event, since the event's code may have changed or removed the record.
    CPhysicsObject* r = Record(inst);
    // A dynamic body is left to the simulation. Static and kinematic ones follow the instance, so
    // an x of 320 pixels at scale 0.1 puts the body at 32 metres.
    if (r == nullptr || r->world != world || r->body->GetType() == b2_dynamicBody) return;
    float x, y, angle;
    Placement(inst, &x, &y, &angle);
    r->SetPosition(x * world->scale, y * world->scale);
}
}  // namespace

// One frame of the world, in fixed order: paths, removal of bodies whose instances are flagged,
// sub-steps, write-back of placements, then collision events. The events come last so that their
// code sees the final placements and can change the library world, which is unlocked by then.
void CPhysicsWorld::Step(int32_t frameRate, bool paths) {
    if (frameRate <= 0) return;
    if (paths && g_physicsHooks.forEachActive != nullptr) {
        PathContext context{this};
        g_physicsHooks.forEachActive(AdvanceOnPath, &context);
    }
    // Tested after the paths, so instances on paths and their non-dynamic bodies still move while
    // the world is paused. Contacts, forces and placements are left as they are.
    if (paused) return;

    for (b2Body* b = m_world->GetBodyList(); b != nullptr;) {
        // Taken before the body can be destroyed below, because b is freed by then.
        b2Body* next = b->GetNext();
        CInstance* inst = Physics_BodyInstance(b);
        CPhysicsObject* r = Record(inst);
        // Acts only when the record names this very body, so a record that has moved on to another
        // body is not touched.
        if (inst != nullptr && r != nullptr && r->body == b) {
            if ((Flags(inst) & 0x1u) != 0) {
                DestroyBody(r);
                RemoveRecord(inst);
            } else {
                // The position in metres before the frame's sub-steps, kept as the previous
                // position.
                r->previousX = b->GetPosition().x;
                r->previousY = b->GetPosition().y;
            }
        }
        b = next;
    }

    // Splits the frame's time, 1 / frameRate seconds, into sub-steps of at most h. With
    // updateSpeed 60 and frameRate 40, d is 1.5: one sub-step of 1/60 s, then one of 0.5/60 s,
    // together 1/40 s. An updateSpeed of zero or less moves nothing, yet the rest of the frame
    // still runs.
    if (updateSpeed > 0) {
        float d = static_cast<float>(updateSpeed) / static_cast<float>(frameRate);
        const float h = 1.0f / static_cast<float>(updateSpeed);
        while (d > 0.0f) {
            // The liquid moves first, against the bodies as they stand.
            m_particles->Solve(d > 1.0f ? h : d * h);
            // Must use the same duration as the particle solve before it, or liquid and bodies
            // would drift apart in time. The one iteration count serves both velocities and
            // positions.
            m_world->Step(d > 1.0f ? h : d * h, iterations, iterations);
            d -= 1.0f;
        }
    }
    m_world->ClearForces();

    for (b2Body* b = m_world->GetBodyList(); b != nullptr; b = b->GetNext()) {
        CInstance* inst = Physics_BodyInstance(b);
        const CPhysicsObject* r = Record(inst);
        if (inst == nullptr || r == nullptr || r->body != b) continue;
        const float a = b->GetAngle();
        // For a body placed at an offset, the instance's origin lies elsewhere. The stored offset,
        // in pixels, is turned by the body's present angle and added back: (10, 0) on a body
        // turned by 90 degrees becomes (0, 10).
        float ox = r->offsetX, oy = r->offsetY;
        if (ox != 0.0f || oy != 0.0f) {
            const float c = std::cos(a), s = std::sin(a);
            const float rx = ox * c - oy * s, ry = oy * c + ox * s;
            ox = rx;
            oy = ry;
        }
        // The reverse of BindFixture's conversion: metres to pixels, and radians to degrees with
        // the sign flipped, as the two sides turn in opposite directions.
        if (g_physicsHooks.writeBack)
            g_physicsHooks.writeBack(inst, b->GetPosition().x / scale + ox, b->GetPosition().y / scale + oy,
                                     -a * 180.0f / PHYSICS_PI);
    }

    // Each record stays on the stack while its events run, so that a fixture
    // they remove is forgotten by the record the contact variables read.
    // Nothing is pushed meanwhile: the library world is not stepping.
    while (CPhysicsContact* contact = m_contacts.Top()) {
        // A side whose fixture pointer is null counts as having no instance, so a contact that
        // lost a fixture before its turn performs no events.
        CInstance* ia = contact->fixtureA != nullptr ? contact->instanceA : nullptr;
        CInstance* ib = contact->fixtureB != nullptr ? contact->instanceB : nullptr;
        if (ia != nullptr && ib != nullptr) {
            // The collision queries read this pointer. It is set only around the two events, so
            // outside them the queries report no contact.
            m_current = contact;
            // Tested once for both events: the second is still performed if the first one's code
            // sets one of these flags.
            if ((Flags(ia) & 0x100001u) == 0 && (Flags(ib) & 0x100001u) == 0) {
                Perform(ia, ib, 4, ObjectIndex(ib));
                Perform(ib, ia, 4, ObjectIndex(ia));
            }
            m_current = nullptr;
        }
        m_contacts.DropTop();
    }
}

// Copies what the events will need instead of keeping the library's contact, which may change or
// be destroyed before Step reaches the events.
void CPhysicsWorld::PushContact(void* p) {
    b2Contact* c = static_cast<b2Contact*>(p);
    const b2Manifold* m = c->GetManifold();
    // What the collision events read: the point count, and the normal and
    // points in world coordinates as the bodies stand now.
    PhysicsManifold copy;
    copy.pointCount = m->pointCount;
    // Sensor contacts carry no points. They are pushed with a count of zero, and no world manifold
    // is worked out for them.
    if (m->pointCount > 0) {
        b2WorldManifold wm;
        c->GetWorldManifold(&wm);
        copy.normalX = wm.normal.x;
        copy.normalY = wm.normal.y;
        for (int i = 0; i < 2; ++i) {
            copy.pointX[i] = wm.points[i].x;
            copy.pointY[i] = wm.points[i].y;
        }
    }
    b2Fixture* a = c->GetFixtureA();
    b2Fixture* b = c->GetFixtureB();
    m_contacts.Push(a, b, copy, Physics_BodyInstance(a->GetBody()), Physics_BodyInstance(b->GetBody()));
}

// Takes metres per second squared, unscaled. The library does not wake bodies when gravity
// changes, so sleeping dynamic bodies are woken here or they would hang where they are. Zero
// gravity wakes none.
void CPhysicsWorld::SetGravity(float x, float y) {
    if (!Physics_Finite(x, y)) {
        Physics_Refuse("gravity.IsValid()");
        return;
    }
    m_world->SetGravity(b2Vec2(x, y));
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* b = m_world->GetBodyList(); b != nullptr; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody) b->SetAwake(true);
}

void CPhysicsWorld::GetGravity(float* x, float* y) const {
    const b2Vec2 g = m_world->GetGravity();
    *x = g.x;
    *y = g.y;
}

// Translates the caller's bits one by one to the library's; bits without a line here are ignored.
// A value of 5 draws shapes and centres of mass.
void CPhysicsWorld::DrawDebug(int32_t flags) {
    uint32 bits = 0;
    if (flags & 1) bits |= b2Draw::e_shapeBit;
    if (flags & 2) bits |= b2Draw::e_jointBit;
    if (flags & 4) bits |= b2Draw::e_centerOfMassBit;
    if (flags & 8) bits |= b2Draw::e_aabbBit;
    if (flags & 64) bits |= b2Draw::e_pairBit;
    Drawer(m_drawer)->SetFlags(bits);
    if (bits != 0) m_world->DebugDraw();
    // Cleared again so that the drawer stays silent outside this call.
    Drawer(m_drawer)->SetFlags(0);
}

// ---- contact queries ----

namespace {
// False outside a collision event, when there is no current contact, and for a side whose fixture
// has since been cleared. A query made by an unrelated instance therefore finds nothing.
bool Involves(const CPhysicsContact* c, const CInstance* inst) {
    if (c == nullptr || inst == nullptr) return false;
    const CInstance* a = c->fixtureA != nullptr ? c->instanceA : nullptr;
    const CInstance* b = c->fixtureB != nullptr ? c->instanceB : nullptr;
    return inst == a || inst == b;
}
// The manifold and point within it of overall point n; false past the end.
bool Locate(const CPhysicsContact* c, int n, int* manifold, int* point) {
    if (n < 0) return false;
    int total = 0;
    // Point numbers run on across the manifolds. With 2 points in the first and 1 in the second, n
    // = 2 is point 0 of manifold 1, and n = 3 is past the end.
    for (int i = 0; i < c->manifoldCount; ++i) {
        const int count = c->manifolds[i].pointCount;
        if (total + count > n) {
            *manifold = i;
            *point = n - total;
            return true;
        }
        total += count;
    }
    return false;
}
}  // namespace

int CPhysicsWorld::GetCollisionPointCount(const CInstance* inst) const {
    if (!Involves(m_current, inst)) return 0;
    int total = 0;
    for (int i = 0; i < m_current->manifoldCount; ++i) total += m_current->manifolds[i].pointCount;
    return total;
}

// Points are stored in metres and returned in pixels. On false the outputs are left untouched.
bool CPhysicsWorld::GetCollisionPoint(const CInstance* inst, int n, float* x, float* y) const {
    int m, p;
    if (!Involves(m_current, inst) || !Locate(m_current, n, &m, &p)) return false;
    *x = m_current->manifolds[m].pointX[p] / scale;
    *y = m_current->manifolds[m].pointY[p] / scale;
    return true;
}

// The normal is a direction, so it is not divided by scale. Every point of one manifold gives the
// same normal.
bool CPhysicsWorld::GetCollisionNormal(const CInstance* inst, int n, float* x, float* y) const {
    int m, p;
    if (!Involves(m_current, inst) || !Locate(m_current, n, &m, &p)) return false;
    *x = m_current->manifolds[m].normalX;
    *y = m_current->manifolds[m].normalY;
    return true;
}

// ---- categories ----

int32_t CPhysicsWorld::AssignCollisionCategory(int32_t o) {
    // The assigning and the error are separate so that BindFixture can finish its work before the
    // error is raised.
    int32_t fullOwner = -1;
    const int32_t j = AssignCollisionCategoryQuiet(o, &fullOwner);
    if (fullOwner >= 0) RaiseCategoriesFull(fullOwner);
    return j;
}

void CPhysicsWorld::RaiseCategoriesFull(int32_t owner) {
    Error_Raise(
        "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
        "overheads where possible.",
        ObjectName(owner));
}

// Returns the slot of the object's collision category, taking a free one if needed. The result is
// -1 when the object has no collision partners, or when all slots are taken; only in the second
// case does fullOwner receive an object index.
int32_t CPhysicsWorld::AssignCollisionCategoryQuiet(int32_t o, int32_t* fullOwner) {
    *fullOwner = -1;
    std::vector<int32_t> pairs;
    // The hook is called twice: first for the number of pairs, then to fill a flat array that
    // holds two object indices per pair.
    const int total = g_physicsHooks.collisionPairs != nullptr ? g_physicsHooks.collisionPairs(nullptr, 0) : 0;
    if (total > 0) {
        pairs.resize(static_cast<size_t>(total) * 2);
        g_physicsHooks.collisionPairs(pairs.data(), total);
    }
    // Counts the pairs that name the object on either side, and collects the other side when a
    // list is given. An object paired with itself counts once; a partner of -1 is skipped.
    auto partnersOf = [&](int32_t object, std::vector<int32_t>* out) {
        int count = 0;
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
            int32_t other;
            if (pairs[i] == object) other = pairs[i + 1];
            else if (pairs[i + 1] == object) other = pairs[i];
            else continue;
            if (other == -1) continue;
            ++count;
            if (out != nullptr) out->push_back(other);
        }
        return count;
    };
    std::vector<int32_t> partners;
    partnersOf(o, &partners);
    if (partners.empty()) return -1;
    int32_t owner = o;
    // Lets an object share its ancestor's category, which saves slots. The climb goes on while the
    // parent has the same number of partners: a child with 3 moves up to a parent with 3, but not
    // on to a grandparent with 2. Only the counts are compared. The guard ends the loop should the
    // parents form a cycle.
    for (int guard = 0; guard < 100000; ++guard) {
        const int32_t parent = ObjectParent(owner);
        if (parent < 0 || partnersOf(parent, nullptr) != static_cast<int>(partners.size())) break;
        owner = parent;
    }
    int32_t j = -1;
    for (int i = 0; i < PHYSICS_CATEGORY_COUNT && j < 0; ++i)
        if (m_categories[i].object == owner) j = i;
    if (j < 0) {
        // A slot whose object is -1 is free.
        for (int i = 0; i < PHYSICS_CATEGORY_COUNT && j < 0; ++i)
            if (m_categories[i].object == -1) j = i;
        if (j < 0) {
            *fullOwner = owner;
            return -1;
        }
        m_categories[j].object = owner;
        // One bit per slot, so slot 3 gets 0x8. The number of slots must not exceed the 32 bits of
        // the mask.
        m_categories[j].bit = 1u << j;
        m_categories[j].mask = 0;
    }
    // Links both directions, because the contact filter wants each category in the other's mask. A
    // partner without a slot is passed over here and linked when its own category is assigned.
    // Fixtures hold copies of these masks, so existing ones learn of a change only through
    // RefreshFilters.
    for (int32_t p : partners)
        for (PhysicsCategory& e : m_categories)
            if (e.object == p && p != -1) {
                m_categories[j].mask |= e.bit;
                e.mask |= m_categories[j].bit;
            }
    return j;
}

// Brings the filter bits stored in the fixtures up to date after categories have gained partners.
// Bodies without a category are skipped.
void CPhysicsWorld::RefreshFilters() {
    for (b2Body* b = m_world->GetBodyList(); b != nullptr; b = b->GetNext()) {
        const CPhysicsObject* r = Record(Physics_BodyInstance(b));
        if (r == nullptr || r->body != b || r->category < 0) continue;
        const PhysicsCategory& e = m_categories[r->category];
        const uintptr_t packed = Physics_PackFilter(e.bit, e.mask);
        for (b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) {
            // Unchanged fixtures are left alone, as Refilter makes the library examine their
            // contacts again.
            if (f->GetUserData().pointer == packed) continue;
            f->GetUserData().pointer = packed;
            f->Refilter();
        }
    }
}

void CPhysicsWorld::ClearFixtureFromContacts(const b2Fixture* fixture) { m_contacts.ClearFixture(fixture); }

// ---- bodies ----

int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* f, CInstance* inst, float ox, float oy, bool placeAtOffset) {
    // Attaches a fixture to the instance's body, creating the body and its record on first use,
    // and returns the fixture's id or -1. The checks and the building of the shape come before any
    // category is taken or any library object made, so a refusal leaves the world as it was.
    if (f == nullptr || inst == nullptr) return -1;
    const int32_t object = ObjectIndex(inst);
    const char* name = ObjectName(object);
    if (f->shape == PHYSICS_SHAPE_NONE) {
        Error_Raise("No fixture shape data present for %s\n", name);
        return -1;
    }
    if (Locked(m_world)) return -1;
    float ix, iy, imageAngle;
    Placement(inst, &ix, &iy, &imageAngle);
    // Degrees become radians with the sign flipped: an image angle of 90 gives about -1.571.
    const float theta = -imageAngle * PHYSICS_PI / 180.0f;
    if (!Physics_Finite(ix, iy) || !Physics_Finite(theta) || !Physics_Finite(ox, oy)) {
        Physics_Refuse("position.IsValid() && b2IsValid(angle)");
        return -1;
    }
    if (!(Physics_Finite(f->density) && f->density >= 0.0f)) {
        Physics_Refuse("def->density >= 0.0f");
        return -1;
    }
    if (!(Physics_Finite(f->linearDamping) && f->linearDamping >= 0.0f && Physics_Finite(f->angularDamping) &&
          f->angularDamping >= 0.0f)) {
        Physics_Refuse("b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f");
        return -1;
    }

    CPhysicsObject* existing = Record(inst);
    // An instance has one record, so it cannot have bodies in two worlds at once.
    if (existing != nullptr && existing->world != this) {
        Physics_Refuse("body->GetWorld() == this");
        return -1;
    }
    // The shape, moved by the rotated offset unless the body is placed at it.
    float vx = ox * scale, vy = oy * scale;
    if (vx != 0.0f || vy != 0.0f) {
        const float c = std::cos(theta), s = std::sin(theta);
        const float rx = vx * c - vy * s, ry = vy * c + vx * s;
        vx = rx;
        vy = ry;
    }
    const bool newBody = existing == nullptr;
    // Only a new body can be placed at the offset. On an existing body the offset must go into the
    // shape, since moving the body would shift the fixtures it already has.
    const bool moveShape = !newBody || !placeAtOffset;
    PhysicsShapeStorage storage;
    b2Shape* shape = Physics_BuildShape(*f, moveShape ? vx : 0.0f, moveShape ? vy : 0.0f, &storage, name);
    if (shape == nullptr) return -1;

    int32_t fullOwner = -1;
    const int32_t j = AssignCollisionCategoryQuiet(object, &fullOwner);
    // Without a category both fields are 0, and the filter then rejects every pair unless a shared
    // positive group allows it.
    f->categoryBits = j >= 0 ? m_categories[j].bit : 0;
    f->maskBits = j >= 0 ? m_categories[j].mask : 0;
    // Any positive density makes the body dynamic, even with the kinematic flag set; the flag
    // matters only at density 0.
    const b2BodyType type =
        f->density > 0.0f ? b2_dynamicBody : (f->kinematic ? b2_kinematicBody : b2_staticBody);

    b2FixtureDef def;
    def.shape = shape;
    def.friction = f->friction;
    def.restitution = f->restitution;
    def.density = f->density;
    def.isSensor = f->sensor;
    // Constant, because the library's 16-bit fields take no part in the decision. The real bits
    // travel in the user data set below, which must not be used for anything else.
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = f->group;
    def.userData.pointer = Physics_PackFilter(f->categoryBits, f->maskBits);

    int32_t id;
    if (!newBody) {
        // A body that has lost all its fixtures takes its type from the new one. Otherwise the
        // type stays, whatever the new fixture's density; damping and the awake flag of the new
        // fixture are not applied to an existing body.
        if (existing->body->GetFixtureList() == nullptr) existing->body->SetType(type);
        id = existing->AddFixture(existing->body->CreateFixture(&def));
    } else {
        float px = 0.0f, py = 0.0f;
        if (placeAtOffset) {
            px = ox;
            py = oy;
            if (px != 0.0f || py != 0.0f) {
                const float c = std::cos(theta), s = std::sin(theta);
                const float rx = px * c - py * s, ry = py * c + px * s;
                px = rx;
                py = ry;
            }
        }
        b2BodyDef bd;
        bd.type = type;
        // Step undoes this shift. An instance at 100 with offset 10, scale 0.1 and no rotation
        // gets a body at 9 metres, and 9 / 0.1 + 10 gives 100 again.
        bd.position.Set((ix - px) * scale, (iy - py) * scale);
        bd.angle = theta;
        bd.linearDamping = f->linearDamping;
        bd.angularDamping = f->angularDamping;
        bd.allowSleep = true;
        bd.awake = f->awake;
        bd.userData.pointer = reinterpret_cast<uintptr_t>(inst);
        b2Body* body = m_world->CreateBody(&bd);
        b2Fixture* fixture = body->CreateFixture(&def);
        CPhysicsObject* r = new CPhysicsObject(this, inst, body);
        // Stored unrotated, as Step turns the offset by whatever angle the body has then.
        if (placeAtOffset) {
            r->offsetX = ox;
            r->offsetY = oy;
        }
        r->previousX = body->GetPosition().x;
        r->previousY = body->GetPosition().y;
        r->category = j;
        m_records.insert(r);
        SetRecord(inst, r);
        id = r->AddFixture(fixture);
        // Must follow SetRecord, because the bodies are looked up through their records. The new
        // category may have added its bit to its partners' masks, and their fixtures still carry
        // the old ones.
        RefreshFilters();
    }
    // All categories taken: the fixture is bound all the same, colliding with nothing.
    if (fullOwner >= 0) RaiseCategoriesFull(fullOwner);
    return id;
}

// Destroys the body with its joints and fixtures but keeps the record. If the library world is
// locked, r->body stays set, which is how RemoveRecord knows that nothing happened.
void CPhysicsWorld::DestroyBody(CPhysicsObject* r) {
    if (r == nullptr || r->body == nullptr) return;
    if (Locked(m_world)) return;
    // Joints through the table first (gears over them before them), so no
    // record is left naming a library joint the body takes with it.
    std::vector<int32_t> ids;
    // The ids are gathered first, since deleting a joint changes the list being walked.
    for (b2JointEdge* e = r->body->GetJointList(); e != nullptr; e = e->next)
        if (CPhysicsJoint* j = CPhysicsJoint::FindByLibraryJoint(e->joint)) ids.push_back(j->id);
    // An id already deleted along with another joint, as a gear may be, is simply not found.
    for (int32_t id : ids) DeleteJoint(id);
    // Stacked contacts must not keep the fixtures the body frees.
    for (b2Fixture* f = r->body->GetFixtureList(); f != nullptr; f = f->GetNext()) m_contacts.ClearFixture(f);
    m_world->DestroyBody(r->body);
    r->body = nullptr;
    r->fixtures.clear();
}

// Frees the instance's record and its body, but only if the record belongs to this world.
void CPhysicsWorld::RemoveRecord(CInstance* inst) {
    CPhysicsObject* r = Record(inst);
    if (r == nullptr || r->world != this) return;
    if (r->body != nullptr) DestroyBody(r);
    if (r->body != nullptr) return;  // the library world is locked
    m_records.erase(r);
    SetRecord(inst, nullptr);
    delete r;
}

// Asks whether self would touch other if its body stood at x, y and angle, without moving it. The
// placement is in metres and radians, not scaled here. The test is purely geometric, so categories
// and groups play no part. A placement that is not finite is refused and answered with true.
bool CPhysicsWorld::TestOverlap(CInstance* self, CInstance* other, float x, float y, float angle) {
    const CPhysicsObject* a = Record(self);
    const CPhysicsObject* b = Record(other);
    if (a == nullptr || b == nullptr || a->body == nullptr || b->body == nullptr) return false;
    if (!Physics_Finite(x, y) || !Physics_Finite(angle)) return !Physics_Refuse("xf.IsValid()");
    const b2Transform xa(b2Vec2(x, y), b2Rot(angle));
    const b2Transform& xb = b->body->GetTransform();
    for (const b2Fixture* fa = a->body->GetFixtureList(); fa != nullptr; fa = fa->GetNext())
        for (const b2Fixture* fb = b->body->GetFixtureList(); fb != nullptr; fb = fb->GetNext())
            if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, xa, xb)) return true;
    return false;
}

// ---- joints ----

void CPhysicsWorld::WakeBoth(CPhysicsObject* a, CPhysicsObject* b) {
    // Creating a joint does not wake bodies in the library, so two sleeping ones would ignore the
    // new joint until something else disturbed them. Both records must have bodies.
    a->body->SetAwake(true);
    b->body->SetAwake(true);
}

namespace {
// Both records have bodies in this world, and they are two bodies.
bool JointBodiesOk(const CPhysicsWorld* w, const CPhysicsObject* a, const CPhysicsObject* b) {
    // The common gate of the joint creators, run before WakeBoth touches the bodies. It also
    // refuses while the library world is locked, when no joint could be created.
    if (a == nullptr || b == nullptr || a->body == nullptr || b->body == nullptr || a->world != w || b->world != w)
        return Physics_Refuse("bodyA && bodyB");
    if (a->body == b->body) return Physics_Refuse("def->bodyA != def->bodyB");
    return !Locked(w->LibraryWorld());
}
// Stops at the first value that is infinite or not a number, so one call reports at most one
// refusal.
bool AllFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return Physics_Refuse("b2IsValid(value)");
    return true;
}
}  // namespace

// Creates the library joint and its record, and returns the record's id. The definition must point
// to a b2JointDef or a type that begins with one, as the cast goes straight from void. Frequency
// and damping ratio go through the record, and ApplySpring puts them into effect.
int32_t CPhysicsWorld::AddJoint(void* definition, int32_t kind, float frequency, float damping) {
    b2JointDef* def = static_cast<b2JointDef*>(definition);
    b2Joint* joint = m_world->CreateJoint(def);
    CPhysicsJoint* record = CPhysicsJoint::Add(this, joint, kind);
    record->frequency = frequency;
    record->dampingRatio = damping;
    record->ApplySpring();
    return record->id;
}

int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2,
                                           float y2, bool collide) {
    if (!JointBodiesOk(this, a, b) || !AllFinite({x1, y1, x2, y2})) return -1;
    WakeBoth(a, b);
    b2DistanceJointDef def;
    // Anchors are world positions in pixels. Initialize takes their present distance as the
    // joint's length.
    def.Initialize(a->body, b->body, b2Vec2(x1 * scale, y1 * scale), b2Vec2(x2 * scale, y2 * scale));
    def.collideConnected = collide;
    return AddJoint(&def, PHYSICS_JOINT_DISTANCE, 0.0f, 0.0f);
}

int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                       float maxLength, bool collide) {
    if (!JointBodiesOk(this, a, b) || !AllFinite({x1, y1, x2, y2, maxLength})) return -1;
    if (!(maxLength >= 0.0f)) {
        Physics_Refuse("def->maxLength >= 0.0f");
        return -1;
    }
    WakeBoth(a, b);
    // A rope is a distance joint free to be anything from 0 to maxLength, so it pulls only when
    // taut. A maxLength of 50 at scale 0.1 allows 5 metres. The anchors are set by hand because
    // the length comes from the caller, not from their present distance.
    b2DistanceJointDef def;
    def.bodyA = a->body;
    def.bodyB = b->body;
    def.localAnchorA = a->body->GetLocalPoint(b2Vec2(x1 * scale, y1 * scale));
    def.localAnchorB = b->body->GetLocalPoint(b2Vec2(x2 * scale, y2 * scale));
    def.length = maxLength * scale;
    def.minLength = 0.0f;
    def.maxLength = maxLength * scale;
    def.collideConnected = collide;
    return AddJoint(&def, PHYSICS_JOINT_ROPE, 0.0f, 0.0f);
}

int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower,
                                           float upper, bool limit, float maxTorque, float speed, bool motor,
                                           bool collide) {
    if (!JointBodiesOk(this, a, b) || !AllFinite({x, y, lower, upper, maxTorque, speed})) return -1;
    WakeBoth(a, b);
    b2RevoluteJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    // The limits are already in radians and are passed unchanged, unlike the weld joint's angle in
    // degrees.
    def.lowerAngle = lower;
    def.upperAngle = upper;
    def.enableLimit = limit;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return AddJoint(&def, PHYSICS_JOINT_REVOLUTE, 0.0f, 0.0f);
}

namespace {
// The library normalises the axis, which has no direction at zero length. A tiny axis whose
// squares underflow to 0 is refused as well.
bool AxisOk(float x, float y) {
    return (std::isfinite(x) && std::isfinite(y) && x * x + y * y > 0.0f) || Physics_Refuse("axis.LengthSquared() > 0.0f");
}
}  // namespace

int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                            float axisY, float lower, float upper, bool limit, float maxForce,
                                            float speed, bool motor, bool collide) {
    if (!JointBodiesOk(this, a, b) || !AllFinite({x, y, lower, upper, maxForce, speed}) || !AxisOk(axisX, axisY))
        return -1;
    WakeBoth(a, b);
    b2PrismaticJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale), b2Vec2(axisX, axisY));
    // The limits are lengths in pixels and are scaled; motor force and speed go to the library as
    // given.
    def.lowerTranslation = lower * scale;
    def.upperTranslation = upper * scale;
    def.enableLimit = limit;
    def.maxMotorForce = maxForce;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return AddJoint(&def, PHYSICS_JOINT_PRISMATIC, 0.0f, 0.0f);
}

int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float g1x, float g1y, float g2x,
                                         float g2y, float l1x, float l1y, float l2x, float l2y, float ratio,
                                         bool collide) {
    if (!JointBodiesOk(this, a, b) || !AllFinite({g1x, g1y, g2x, g2y, l1x, l1y, l2x, l2y, ratio})) return -1;
    // The library asserts on a ratio that is zero or close to it, so it is refused here.
    if (!(ratio > b2_epsilon)) {
        Physics_Refuse("ratio > b2_epsilon");
        return -1;
    }
    WakeBoth(a, b);
    b2PulleyJointDef def;
    // The l values are positions in each body's own frame, in metres already, unlike the ground
    // anchors g, which are world pixels.
    const b2Vec2 anchorA = a->body->GetWorldPoint(b2Vec2(l1x, l1y));
    const b2Vec2 anchorB = b->body->GetWorldPoint(b2Vec2(l2x, l2y));
    def.Initialize(a->body, b->body, b2Vec2(g1x * scale, g1y * scale), b2Vec2(g2x * scale, g2y * scale), anchorA,
                   anchorB, ratio);
    def.collideConnected = collide;
    return AddJoint(&def, PHYSICS_JOINT_PULLEY, 0.0f, 0.0f);
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                        float axisY, bool motor, float maxTorque, float speed, float frequency,
                                        float damping, bool collide) {
    if (!JointBodiesOk(this, a, b) || !AllFinite({x, y, maxTorque, speed, frequency, damping}) ||
        !AxisOk(axisX, axisY))
        return -1;
    WakeBoth(a, b);
    b2WheelJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale), b2Vec2(axisX, axisY));
    def.enableMotor = motor;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    def.collideConnected = collide;
    // The spring settings are not written into the definition; they reach the joint through
    // AddJoint and the record's ApplySpring.
    return AddJoint(&def, PHYSICS_JOINT_WHEEL, frequency, damping);
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float angleDegrees,
                                       float frequency, float damping, bool collide) {
    if (!JointBodiesOk(this, a, b) || !AllFinite({x, y, angleDegrees, frequency, damping})) return -1;
    WakeBoth(a, b);
    b2WeldJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    // Must follow Initialize, which fills in the bodies' present angle difference. The caller's
    // angle replaces it, turned from degrees to radians with the sign flipped: 90 gives about
    // -1.571.
    def.referenceAngle = -(angleDegrees * PHYSICS_PI / 180.0f);
    def.collideConnected = collide;
    return AddJoint(&def, PHYSICS_JOINT_WELD, frequency, damping);
}

int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                           float maxTorque, bool collide) {
    if (!JointBodiesOk(this, a, b) || !AllFinite({x, y, maxForce, maxTorque})) return -1;
    // Negative limits would trip the library's asserts. Both values are tested together and share
    // one refusal message.
    if (!(maxForce >= 0.0f && maxTorque >= 0.0f)) {
        Physics_Refuse("b2IsValid(force) && force >= 0.0f");
        return -1;
    }
    WakeBoth(a, b);
    b2FrictionJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.collideConnected = collide;
    return AddJoint(&def, PHYSICS_JOINT_FRICTION, 0.0f, 0.0f);
}

int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* j1, CPhysicsJoint* j2,
                                       float ratio) {
    // The library can gear only revolute and prismatic joints. Another kind, or a missing joint,
    // gives -1 with no refusal reported.
    auto gearable = [](const CPhysicsJoint* j) {
        return j != nullptr && (j->kind == PHYSICS_JOINT_REVOLUTE || j->kind == PHYSICS_JOINT_PRISMATIC);
    };
    if (!gearable(j1) || !gearable(j2)) return -1;
    if (!JointBodiesOk(this, a, b) || !AllFinite({ratio})) return -1;
    if (j1->world != this || j2->world != this) {
        Physics_Refuse("joint1 && joint2");
        return -1;
    }
    WakeBoth(a, b);
    b2GearJointDef def;
    def.bodyA = a->body;
    def.bodyB = b->body;
    def.joint1 = j1->joint;
    def.joint2 = j2->joint;
    def.ratio = ratio;
    def.collideConnected = false;
    const int32_t id = AddJoint(&def, PHYSICS_JOINT_GEAR, 0.0f, 0.0f);
    CPhysicsJoint* gear = CPhysicsJoint::Find(id);
    // DeleteJoint finds the gears that depend on a joint through these ids. Without them a gear
    // would be left holding pointers to a destroyed joint.
    gear->gearJoint1 = j1->id;
    gear->gearJoint2 = j2->id;
    return id;
}

// Deletes a joint by id, whichever world owns it: the work goes to the record's own world, not
// necessarily this one. Returns false for an unknown id or when that world is locked.
bool CPhysicsWorld::DeleteJoint(int32_t id) {
    CPhysicsJoint* j = CPhysicsJoint::Find(id);
    if (j == nullptr) return false;
    CPhysicsWorld* owner = j->world;
    if (Locked(owner->m_world)) return false;
    // Saved now, because the record is not to be used once Remove has run.
    b2Joint* joint = j->joint;
    CPhysicsJoint::Remove(id);
    // A gear keeps pointers to the joints it runs over: it goes first.
    std::vector<int32_t> gears;
    CPhysicsJoint::ForEach([&](CPhysicsJoint* g) {
        if (g->kind == PHYSICS_JOINT_GEAR && (g->gearJoint1 == id || g->gearJoint2 == id)) gears.push_back(g->id);
    });
    // The ids are gathered before any deletion, so the table does not change during the walk. The
    // recursion goes one level deep, as CreateGearJoint does not accept a gear as input to another
    // gear.
    for (int32_t g : gears) owner->DeleteJoint(g);
    owner->m_world->DestroyJoint(joint);
    return true;
}
