// The physics particles of a world: the script-facing operations in pixels
// and degrees over the world's particle solver, the group definition scripts
// build step by step, the group table, particle data written to buffers,
// and drawing with a sprite.
#include <algorithm>
#include <cmath>

#include "physics/PhysicsLibrary.h"
#include "physics/PhysicsParticles.h"
#include "physics/PhysicsWorld_Class.h"

namespace {

// Red, green, blue from the colour's lowest bytes up; alpha from 0 to 1 as
// the integer part of alpha times 255, kept to its low 8 bits.
uint32_t ParticleColour(int32_t colour, float alpha) {
    // A non-finite alpha counts as 0. The clamp keeps the conversion to an integer defined for
    // huge values, and the mask then wraps instead of saturating: 0.5 gives 127, but 2.0 gives
    // 510, which is stored as 0xFE.
    const double a = std::isfinite(alpha) ? std::trunc(static_cast<double>(alpha) * 255.0) : 0.0;
    const uint32_t ab = static_cast<uint32_t>(static_cast<int64_t>(std::clamp(a, -2147483648.0, 2147483647.0))) & 0xFFu;
    return (static_cast<uint32_t>(colour) & 0xFFFFFFu) | (ab << 24);
}

// Registered by InitParticles, with the world's group table as context. It empties the slot rather
// than erasing it, because scripts hold indices into the table and erasing would shift the later
// groups.
void OnGroupDestroyed(void* context, PhysicsParticleGroup* group) {
    auto* table = static_cast<std::vector<PhysicsParticleGroup*>*>(context);
    for (PhysicsParticleGroup*& g : *table)
        if (g == group) g = nullptr;
}

bool FiniteAll(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

// Needs m_world to exist already. The solver is given the address of the vector itself, not of its
// elements, so the table may grow later without breaking the callback. The one group definition is
// reused for each Begin and End pair.
void CPhysicsWorld::InitParticles() {
    m_particles = new PhysicsParticleSystem(m_world);
    m_particles->groupDestroyed = OnGroupDestroyed;
    m_particles->listenerContext = &m_groupTable;
    m_groupDef = new PhysicsParticleGroupDef();
}

int32_t CPhysicsWorld::ParticleCount() const { return m_particles->Count(); }

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour,
                                      float alpha, int32_t category) {
    // The scaled values are tested, not the pixel ones, because a finite input can still overflow
    // in the multiplication and the metre values are what the solver receives.
    if (!FiniteAll({x * scale, y * scale, vx * scale, vy * scale})) {
        Physics_Refuse("def.position.IsValid() && def.velocity.IsValid()");
        return -1;
    }
    const int32_t i = m_particles->CreateParticle(flags, b2Vec2(x * scale, y * scale), b2Vec2(vx * scale, vy * scale),
                                                  ParticleColour(colour, alpha), category);
    return i;
}

void CPhysicsWorld::DeleteParticle(int32_t index) { m_particles->DestroyParticle(index); }

void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius) {
    if (!FiniteAll({x * scale, y * scale, radius * scale})) {
        Physics_Refuse("shape.IsValid()");
        return;
    }
    b2CircleShape circle;
    // The sign of the radius is dropped, so -20 deletes the same circle as 20.
    circle.m_radius = std::fabs(radius * scale);
    const b2Transform xf(b2Vec2(x * scale, y * scale), b2Rot(0.0f));
    m_particles->DestroyParticlesInShape(circle, xf);
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight) {
    const float hw = std::fabs(halfWidth * scale), hh = std::fabs(halfHeight * scale);
    if (!FiniteAll({x * scale, y * scale, hw, hh})) {
        Physics_Refuse("shape.IsValid()");
        return;
    }
    const b2Vec2 c(x * scale, y * scale);
    // Unlike the circle and the polygon, the box is tested here directly. A particle counts by its
    // position alone, without its radius, and one exactly on an edge is inside.
    for (int32_t i = 0; i < m_particles->Count(); ++i) {
        const b2Vec2 p = m_particles->Position(i);
        if (std::fabs(p.x - c.x) <= hw && std::fabs(p.y - c.y) <= hh) m_particles->DestroyParticle(i);
    }
}

void CPhysicsWorld::DeleteParticlesInPolygon(const float* xy, int count) {
    // Capped before the loop because the local array holds no more points than this; further pairs
    // in xy are ignored.
    count = std::min(count, b2_maxPolygonVertices);
    b2Vec2 points[b2_maxPolygonVertices];
    for (int i = 0; i < count; ++i) {
        points[i] = b2Vec2(xy[2 * i] * scale, xy[2 * i + 1] * scale);
        if (!Physics_Finite(points[i].x, points[i].y)) {
            Physics_Refuse("vertices[i].IsValid()");
            return;
        }
    }
    b2PolygonShape polygon;
    if (!Physics_ParticleHull(points, count, &polygon)) {
        Physics_Refuse("3 <= count && count <= b2_maxPolygonVertices");
        return;
    }
    // The vertices are already world positions in metres, so the shape is placed with an identity
    // transform.
    m_particles->DestroyParticlesInShape(polygon, b2Transform(b2Vec2(0.0f, 0.0f), b2Rot(0.0f)));
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags) {
    if (index < 0 || index >= m_particles->Count()) return;
    m_particles->SetFlags(index, flags);
}

// The category is the particle's user data. Since 0 selects everything, particles created with
// category 0 cannot be addressed on their own here.
void CPhysicsWorld::SetParticleCategoryFlags(int32_t category, uint32_t flags) {
    for (int32_t i = 0; i < m_particles->Count(); ++i)
        if (category == 0 || m_particles->UserData(i) == category) m_particles->SetFlags(i, flags);
}

// ---- groups ----

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                                       float vy, float angularVelocity, int32_t colour, float alpha, float strength,
                                       int32_t category) {
    // Fills in the definition only. The shape and its points live in separate members and keep
    // their last values until one of the shape setters replaces them. Nothing is validated here;
    // EndParticleGroup does that before it creates the group.
    PhysicsParticleGroupDef& d = *m_groupDef;
    d.flags = flags;
    d.groupFlags = groupFlags;
    d.position = b2Vec2(x * scale, y * scale);
    // Degrees become radians with the sign flipped: 90 is stored as about -1.5708.
    d.angle = -(angle * PHYSICS_PI / 180.0f);
    d.linearVelocity = b2Vec2(vx * scale, vy * scale);
    d.angularVelocity = angularVelocity * PHYSICS_PI / 180.0f;
    d.colour = ParticleColour(colour, alpha);
    d.strength = strength;
    d.userData = category;
    d.destroyAutomatically = true;
}

void CPhysicsWorld::SetParticleGroupCircle(float radius) {
    m_groupShape = GROUP_SHAPE_CIRCLE;
    m_groupRadius = std::fabs(radius * scale);
    m_groupPointCount = 0;
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight) {
    // A zero half size becomes one pixel, replaced before scaling, so the box keeps an area and
    // can form a polygon. With a scale of 0.1 the stored half size is 0.1 metres.
    if (halfWidth == 0.0f) halfWidth = 1.0f;
    if (halfHeight == 0.0f) halfHeight = 1.0f;
    const float hw = halfWidth * scale, hh = halfHeight * scale;
    m_groupShape = GROUP_SHAPE_POLYGON;
    const float box[8] = {-hw, -hh, hw, -hh, hw, hh, -hw, hh};
    std::copy(box, box + 8, m_groupPoints);
    // The corners are stored as ordinary polygon points, so AddParticleGroupPoint after this call
    // extends the box by up to four more points instead of starting afresh.
    m_groupPointCount = 4;
}

void CPhysicsWorld::SetParticleGroupPolygon() {
    m_groupShape = GROUP_SHAPE_POLYGON;
    // Starts an empty polygon. Points must follow through AddParticleGroupPoint, or
    // EndParticleGroup finds no hull and refuses the group.
    m_groupPointCount = 0;
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y) {
    // Points are dropped without an error when the current shape is not a polygon or the array is
    // full. m_groupPoints stores x and y side by side, so its 16 floats hold 8 points.
    if (m_groupShape != GROUP_SHAPE_POLYGON || m_groupPointCount >= b2_maxPolygonVertices) return;
    m_groupPoints[2 * m_groupPointCount] = x * scale;
    m_groupPoints[2 * m_groupPointCount + 1] = y * scale;
    ++m_groupPointCount;
}

int32_t CPhysicsWorld::EndParticleGroup() {
    const PhysicsParticleGroupDef& d = *m_groupDef;
    if (!FiniteAll({d.position.x, d.position.y, d.angle, d.linearVelocity.x, d.linearVelocity.y, d.angularVelocity,
                    d.strength})) {
        Physics_Refuse("groupDef.position.IsValid() && b2IsValid(groupDef.angle)");
        return -1;
    }
    // Both shapes are declared outside the branches because shape points at one of them until
    // CreateGroup has run. With no shape chosen, a null pointer is passed on.
    b2CircleShape circle;
    b2PolygonShape polygon;
    const b2Shape* shape = nullptr;
    if (m_groupShape == GROUP_SHAPE_CIRCLE) {
        if (!std::isfinite(m_groupRadius)) {
            Physics_Refuse("b2IsValid(m_radius)");
            return -1;
        }
        circle.m_radius = m_groupRadius;
        shape = &circle;
    } else if (m_groupShape == GROUP_SHAPE_POLYGON) {
        // Points added one by one become a proper polygon: hull and normals.
        b2Vec2 points[b2_maxPolygonVertices];
        for (int i = 0; i < m_groupPointCount; ++i) {
            points[i] = b2Vec2(m_groupPoints[2 * i], m_groupPoints[2 * i + 1]);
            if (!Physics_Finite(points[i].x, points[i].y)) {
                Physics_Refuse("vertices[i].IsValid()");
                return -1;
            }
        }
        if (!Physics_ParticleHull(points, m_groupPointCount, &polygon)) {
            Physics_Refuse("3 <= count && count <= b2_maxPolygonVertices");
            return -1;
        }
        shape = &polygon;
    }
    PhysicsParticleGroup* group = m_particles->CreateGroup(d, shape);
    if (group == nullptr) return -1;
    // The lowest empty slot is taken first, so the index of a deleted group can later name a
    // different group.
    for (size_t i = 0; i < m_groupTable.size(); ++i)
        if (m_groupTable[i] == nullptr) {
            m_groupTable[i] = group;
            return static_cast<int32_t>(i);
        }
    const size_t length = m_groupTable.size();
    // Grows by about half, and by at least one slot: lengths run 0, 1, 3, 6, 10. The old length is
    // saved first because it is the index of the first new slot; the remaining new slots stay null
    // for later groups.
    m_groupTable.resize((length * 3 + 3) / 2, nullptr);
    m_groupTable[length] = group;
    return static_cast<int32_t>(length);
}

PhysicsParticleGroup* CPhysicsWorld::ParticleGroup(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(m_groupTable.size())) return nullptr;
    return m_groupTable[index];
}

void CPhysicsWorld::DeleteParticleGroup(int32_t index) {
    PhysicsParticleGroup* g = ParticleGroup(index);
    if (g == nullptr) return;
    m_particles->DestroyGroupParticles(g);
    // Clearing the slot here makes the index read as empty at once, whenever the solver gets round
    // to reporting the group as destroyed.
    m_groupTable[index] = nullptr;
}

void CPhysicsWorld::JoinParticleGroups(int32_t a, int32_t b) {
    PhysicsParticleGroup* ga = ParticleGroup(a);
    PhysicsParticleGroup* gb = ParticleGroup(b);
    if (ga == nullptr || gb == nullptr || ga == gb) return;
    // Index a stays the handle of the joined group and b becomes free for reuse. Joining a group
    // with itself is ruled out above, as this line would otherwise lose its only table entry.
    m_groupTable[b] = nullptr;
    m_particles->JoinGroups(ga, gb);
}

void CPhysicsWorld::SetParticleGroupFlags(int32_t index, uint32_t flags) {
    if (PhysicsParticleGroup* g = ParticleGroup(index)) m_particles->SetGroupFlags(g, flags);
}

uint32_t CPhysicsWorld::GetParticleGroupFlags(int32_t index) const {
    const PhysicsParticleGroup* g = ParticleGroup(index);
    return g != nullptr ? g->groupFlags : 0;
}

float CPhysicsWorld::QueryParticleGroup(int32_t index, GroupQuery what) const {
    const PhysicsParticleGroup* g = ParticleGroup(index);
    if (g == nullptr) return 0.0f;
    const PhysicsParticleSystem& s = *m_particles;
    // Positions and velocities are divided by the scale to give pixels, and angles are turned into
    // degrees. Mass and inertia are returned in the solver's own units.
    switch (what) {
    case GROUP_COUNT: return static_cast<float>(g->Count());
    case GROUP_MASS: return s.GroupMass(g);
    case GROUP_INERTIA: return s.GroupInertia(g);
    case GROUP_CENTRE_X: return s.GroupCentre(g).x / scale;
    case GROUP_CENTRE_Y: return s.GroupCentre(g).y / scale;
    case GROUP_VEL_X: return s.GroupVelocity(g).x / scale;
    case GROUP_VEL_Y: return s.GroupVelocity(g).y / scale;
    case GROUP_ANG_VEL: return s.GroupAngularVelocity(g) * 180.0f / PHYSICS_PI;
    case GROUP_X: return g->position.x / scale;
    case GROUP_Y: return g->position.y / scale;
    case GROUP_ANGLE: return g->angle * 180.0f / PHYSICS_PI;
    }
    return 0.0f;
}

// ---- parameters ----

int32_t CPhysicsWorld::GetParticleMaxCount() const { return m_particles->MaxCount(); }
void CPhysicsWorld::SetParticleMaxCount(int32_t count) {
    if (!m_particles->SetMaxCount(count)) Physics_Refuse("0 <= count && GetParticleCount() <= count");
}
// The solver stores a diameter in metres while scripts use a radius in pixels. At a scale of 0.1,
// a radius of 5 is set as a diameter of 1.0 and reads back as 5.
float CPhysicsWorld::GetParticleRadius() const { return 0.5f * m_particles->Diameter() / scale; }
void CPhysicsWorld::SetParticleRadius(float radius) {
    if (!m_particles->SetDiameter(2.0f * radius * scale)) Physics_Refuse("b2IsValid(radius) && radius > 0.0f");
}
float CPhysicsWorld::GetParticleDensity() const { return m_particles->Density(); }
void CPhysicsWorld::SetParticleDensity(float density) {
    if (!m_particles->SetDensity(density)) Physics_Refuse("b2IsValid(density) && density > 0.0f");
}
float CPhysicsWorld::GetParticleDamping() const { return m_particles->Damping(); }
void CPhysicsWorld::SetParticleDamping(float damping) {
    if (!m_particles->SetDamping(damping)) Physics_Refuse("b2IsValid(damping) && damping >= 0.0f");
}
float CPhysicsWorld::GetParticleGravityScale() const { return m_particles->GravityScale(); }
void CPhysicsWorld::SetParticleGravityScale(float s) {
    if (!m_particles->SetGravityScale(s)) Physics_Refuse("b2IsValid(gravityScale)");
}

// ---- particle data ----

void CPhysicsWorld::WriteParticleData(int32_t buffer, uint32_t flags, int32_t a, int32_t b) {
    const int32_t count = m_particles->Count();
    if (!(a >= 0 && a < count && a <= b && b <= count)) return;
    int kind = 0;
    int32_t alignment = 1, size = 0, start = 0;
    if (g_physicsHooks.bufferInfo == nullptr || !g_physicsHooks.bufferInfo(buffer, &kind, &alignment, &size, &start))
        return;
    // Counts the 4-byte values written per particle; position and velocity take two each. Flags 3
    // give 3 values, and all five bits give 7.
    const int fields = ((flags & 1) ? 1 : 0) + ((flags & 2) ? 2 : 0) + ((flags & 4) ? 2 : 0) + ((flags & 8) ? 1 : 0) +
                       ((flags & 16) ? 1 : 0);
    if (fields == 0) return;
    // A buffer that cannot grow or wrap takes the records whole or not at all.
    if (kind != 1 && kind != 2) {
        if (kind == 3) return;  // bytes only
        const int64_t al = std::max<int32_t>(1, alignment);
        int64_t pos = start;
        // Replays the writes without making them: each value is first aligned, then takes 4 bytes.
        // Three values from position 0 with alignment 8 end at 4, 12 and 20, so 20 bytes are
        // needed. The loop stops as soon as the size is passed.
        for (int64_t i = 0; i < static_cast<int64_t>(b - a) * fields && pos <= size; ++i) pos = (pos + al - 1) / al * al + 4;
        if (pos > size) return;
    }
    constexpr int kU32 = 5, kS32 = 6, kF32 = 8;
    auto write = [&](int type, double value) { return g_physicsHooks.bufferWrite(buffer, type, value); };
    const float k = 1.0f / scale;
    for (int32_t i = a; i < b; ++i) {
        // After a failed write the && chain skips the remaining values of this particle, and the
        // loop ends below; the seek back to the start still happens.
        bool ok = true;
        if (flags & 1) ok = ok && write(kU32, m_particles->Flags(i));
        if (flags & 2) {
            const b2Vec2 p = m_particles->Position(i);
            ok = ok && write(kF32, p.x * k) && write(kF32, p.y * k);
        }
        if (flags & 4) {
            const b2Vec2 v = m_particles->Velocity(i);
            ok = ok && write(kF32, v.x * k) && write(kF32, v.y * k);
        }
        if (flags & 8) {
            // Alpha, red, green, blue from the top byte down.
            const uint32_t c = m_particles->Colour(i);
            // The solver's colour has red in its lowest byte, so red and blue swap places:
            // 0x80332211 is written as 0x80112233.
            const uint32_t word = (c & 0xFF000000u) | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
            ok = ok && write(kU32, word);
        }
        if (flags & 16) ok = ok && write(kS32, m_particles->UserData(i));
        if (!ok) break;
    }
    if (g_physicsHooks.bufferSeek != nullptr) g_physicsHooks.bufferSeek(buffer, start);
}

void CPhysicsWorld::WriteGroupParticleData(int32_t group, int32_t buffer, uint32_t flags) {
    const PhysicsParticleGroup* g = ParticleGroup(group);
    if (g == nullptr) return;
    // A group's particles occupy one contiguous range, with last being one past the end, which is
    // the form WriteParticleData expects and checks.
    WriteParticleData(buffer, flags, g->first, g->last);
}

// ---- drawing ----

bool CPhysicsWorld::SpriteFrameFor(int32_t sprite, int32_t subimage, PhysicsSpriteFrame* frame) const {
    // A missing hook is treated like a sprite without frames. allocVerts is checked here too, so
    // the drawing methods can call it without a test of their own.
    const int32_t frames = g_physicsHooks.spriteFrameCount != nullptr ? g_physicsHooks.spriteFrameCount(sprite) : -1;
    if (frames <= 0 || g_physicsHooks.spriteFrame == nullptr || g_physicsHooks.allocVerts == nullptr) return false;
    int32_t n = subimage % frames;
    // The remainder takes the sign of subimage, so negative values are moved back into range: with
    // 4 frames, -1 selects frame 3 and 5 selects frame 1.
    if (n < 0) n += frames;
    return g_physicsHooks.spriteFrame(sprite, n, frame) && frame->texture != nullptr;
}

namespace {
// Written straight into the memory returned by allocVerts, so the order and size of the fields are
// part of the vertex format.
struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(Vertex) == 24, "textured 24-byte vertices");

bool Selected(const PhysicsParticleSystem& s, int32_t i, uint32_t mask, int32_t category) {
    const uint32_t f = s.Flags(i);
    // A particle without flags passes any mask. The counting and the writing passes both rely on
    // this test giving the same answer.
    return (f == 0 || (f & mask) != 0) && (category == 0 || category == s.UserData(i));
}

// Two triangles: (l, t), (r, t), (r, b), (r, b), (l, b), (l, t).
void Quad(Vertex* v, const b2Vec2 c[4], const PhysicsSpriteFrame& f, uint32_t colour, float z) {
    // The texture coordinates are listed in the same corner order as c: left top, right top, right
    // bottom, left bottom. Callers must keep to it or the image is twisted.
    const float u[4] = {f.u0, f.u1, f.u1, f.u0}, w[4] = {f.v0, f.v0, f.v1, f.v1};
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int k = 0; k < 6; ++k) v[k] = Vertex{u[order[k]], w[order[k]], colour, c[order[k]].x, c[order[k]].y, z};
}
}  // namespace

void CPhysicsWorld::DrawParticles(uint32_t mask, int32_t category, int32_t sprite, int32_t subimage) {
    PhysicsSpriteFrame f;
    if (!SpriteFrameFor(sprite, subimage, &f)) return;
    const PhysicsParticleSystem& s = *m_particles;
    int32_t selected = 0;
    for (int32_t i = 0; i < s.Count(); ++i) selected += Selected(s, i, mask, category) ? 1 : 0;
    if (selected == 0) return;
    const float z = g_physicsHooks.drawDepth != nullptr ? g_physicsHooks.drawDepth() : 0.0f;
    // Shifts the quad so that the sprite's origin lands on the particle's position.
    const float left = f.xOffset - f.xOrigin, top = f.yOffset - f.yOrigin, k = 1.0f / scale;
    // A batch holds 2730 quads, or 16380 vertices, so no quad is split between batches. 6000
    // particles are drawn as 2730, 2730 and 540.
    constexpr int32_t kPerBatch = 16384 / 6;
    int32_t i = 0;
    while (selected > 0) {
        const int32_t n = std::min(selected, kPerBatch);
        auto* v = static_cast<Vertex*>(g_physicsHooks.allocVerts(f.texture, n * 6));
        if (v == nullptr) return;
        // i carries on from one batch to the next, while done counts only the quads written. The
        // loop needs no bound on i because the first pass counted exactly this many matches.
        for (int32_t done = 0; done < n; ++i) {
            if (!Selected(s, i, mask, category)) continue;
            const b2Vec2 p = k * s.Position(i);
            const float l = p.x + left, t = p.y + top;
            const b2Vec2 c[4] = {{l, t}, {l + f.width, t}, {l + f.width, t + f.height}, {l, t + f.height}};
            const uint32_t rgba = s.Colour(i);  // red lowest: the vertex order
            Quad(v + 6 * done, c, f, rgba, z);
            ++done;
        }
        selected -= n;
    }
}

void CPhysicsWorld::DrawParticlesExt(uint32_t mask, int32_t category, int32_t sprite, int32_t subimage, float sx,
                                     float sy, float r, int32_t colour, float alpha) {
    PhysicsSpriteFrame f;
    if (!SpriteFrameFor(sprite, subimage, &f)) return;
    const PhysicsParticleSystem& s = *m_particles;
    int32_t selected = 0;
    for (int32_t i = 0; i < s.Count(); ++i) selected += Selected(s, i, mask, category) ? 1 : 0;
    if (selected == 0) return;
    // Here alpha saturates, unlike in ParticleColour: 2.0 gives 255 and a negative value gives 0.
    // The resulting colour is shared by all the quads and replaces the particles' own colours.
    const double a = std::isfinite(alpha) ? std::clamp(std::trunc(static_cast<double>(alpha) * 255.0), 0.0, 255.0) : 0.0;
    const uint32_t shared = (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(colour) & 0xFFFFFFu);
    const float z = g_physicsHooks.drawDepth != nullptr ? g_physicsHooks.drawDepth() : 0.0f;
    const float left = (f.xOffset - f.xOrigin) * sx, right = left + f.width * sx;
    const float top = (f.yOffset - f.yOrigin) * sy, bottom = top + f.height * sy;
    // Angles below a thousandth of a radian skip the rotation, leaving the corners as plain
    // offsets.
    const bool rotated = !(std::fabs(r) < 0.001f);
    const float cs = std::cos(r), sn = std::sin(r), k = 1.0f / scale;
    auto* v = static_cast<Vertex*>(g_physicsHooks.allocVerts(f.texture, selected * 6));
    if (v == nullptr) return;
    int32_t done = 0;
    for (int32_t i = 0; i < s.Count() && done < selected; ++i) {
        if (!Selected(s, i, mask, category)) continue;
        const b2Vec2 p = k * s.Position(i);
        const b2Vec2 d[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
        b2Vec2 c[4];
        // Rotates each corner about the particle. With y pointing down, a positive angle turns
        // counter-clockwise on screen: at a quarter turn the offset (10, 0) becomes (0, -10).
        for (int j = 0; j < 4; ++j)
            c[j] = rotated ? b2Vec2(p.x + d[j].x * cs + d[j].y * sn, p.y - d[j].x * sn + d[j].y * cs) : p + d[j];
        Quad(v + 6 * done, c, f, shared, z);
        ++done;
    }
}
