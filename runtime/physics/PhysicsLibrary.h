// Private to the physics layer: the physics library's headers and the checks
// made before each library call. The library's own assertions are not relied
// on: an argument it would assert on is refused here with an error and the
// call is skipped.
#pragma once
#include <box2d/box2d.h>

#include <cmath>
#include <cstdint>

#include "physics/Physics_Hooks.h"

class CPhysicsFixture;

// Raises the failed condition as the library's assertion report reads:
// the condition text and an empty context. Always false.
bool Physics_Refuse(const char* condition);

// Whether the points (after the library's welding of near points) span an
// area: the library asserts on fewer than three distinct, non-collinear points.
bool Physics_PolygonSpansArea(const b2Vec2* points, int count);

inline bool Physics_Finite(float v) { return std::isfinite(v); }
inline bool Physics_Finite(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

// A fixture's 32-bit category (low half) and mask (high half) live in its
// user data; the library's own 16-bit filter keeps only the group.
inline uintptr_t Physics_PackFilter(uint32_t category, uint32_t mask) {
    return static_cast<uintptr_t>(category) | (static_cast<uintptr_t>(mask) << 32);
}
inline uint32_t Physics_FixtureCategory(const b2Fixture* f) {
    return static_cast<uint32_t>(const_cast<b2Fixture*>(f)->GetUserData().pointer & 0xFFFFFFFFu);
}
inline uint32_t Physics_FixtureMask(const b2Fixture* f) {
    return static_cast<uint32_t>(static_cast<uint64_t>(const_cast<b2Fixture*>(f)->GetUserData().pointer) >> 32);
}
inline CInstance* Physics_BodyInstance(const b2Body* body) {
    return body != nullptr ? reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

// Storage for a shape built from a description, moved by (vx, vy) metres.
struct PhysicsShapeStorage {
    b2CircleShape circle;
    b2PolygonShape polygon;
    b2EdgeShape edge;
    b2ChainShape chain;
};
// Builds the description's shape; null (with the error raised) when the
// library would refuse it. objectName names the instance's object in errors.
b2Shape* Physics_BuildShape(const CPhysicsFixture& fixture, float vx, float vy, PhysicsShapeStorage* storage,
                            const char* objectName);

// The hooks with their unset answers.
namespace physics_hooks {
inline CPhysicsObject* Record(const CInstance* i) {
    return g_physicsHooks.record != nullptr && i != nullptr ? g_physicsHooks.record(i) : nullptr;
}
inline void SetRecord(CInstance* i, CPhysicsObject* r) {
    if (g_physicsHooks.setRecord != nullptr && i != nullptr) g_physicsHooks.setRecord(i, r);
}
inline uint32_t Flags(const CInstance* i) { return g_physicsHooks.flags != nullptr ? g_physicsHooks.flags(i) : 0; }
inline int32_t ObjectIndex(const CInstance* i) {
    return g_physicsHooks.objectIndex != nullptr && i != nullptr ? g_physicsHooks.objectIndex(i) : -1;
}
inline const char* ObjectName(int32_t o) {
    const char* n = g_physicsHooks.objectName != nullptr ? g_physicsHooks.objectName(o) : nullptr;
    return n != nullptr ? n : "<undefined>";
}
inline int32_t ObjectParent(int32_t o) {
    return g_physicsHooks.objectParent != nullptr ? g_physicsHooks.objectParent(o) : -1;
}
inline void Placement(const CInstance* i, float* x, float* y, float* angle) {
    *x = *y = *angle = 0.0f;
    if (g_physicsHooks.placement != nullptr && i != nullptr) g_physicsHooks.placement(i, x, y, angle);
}
inline void Perform(CInstance* self, CInstance* other, int type, int subtype) {
    if (g_physicsHooks.perform != nullptr) g_physicsHooks.perform(self, other, type, subtype);
}
}  // namespace physics_hooks
