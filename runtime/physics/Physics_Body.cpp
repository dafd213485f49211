/*
 * Turns an object's physics points and properties into a fixture description, then binds that
 * description to an instance in a world. Physics_FillFixture does the geometry and reports bad
 * shapes, and Physics_BindDescription copies the result into a short-lived CPhysicsFixture for the
 * world to bind. Radius and polygon points come out multiplied by the world factor, while the
 * offsets stay in pixels.
 */
#include "physics/Physics_Body.h"

#include <cmath>

#include "core/Console.h"
#include "core/Error.h"
#include "physics/PhysicsFixture_Class.h"
#include "physics/PhysicsWorld_Class.h"

namespace {
const char* NameOf(const PhysicsShapeSource& source) { return source.name != nullptr ? source.name : "<unnamed>"; }
}  // namespace

bool Physics_FillFixture(const PhysicsShapeSource& source, float scale, PhysicsFixture* out) {
    if (out == nullptr) return false;
    *out = PhysicsFixture{};
    // A null point array counts as zero points. The reset above means a failed call leaves the
    // shape as PHYSICS_FIXTURE_NONE, which Physics_BindDescription answers with -1.
    const int count = source.points != nullptr ? source.pointCount : 0;
    if (count <= 0) {
        DebugConsole->Output("Physics data with no vertices found, ignoring\n");
        return false;
    }
    const float* p = source.points;
    const float xs = source.xscale;
    const float ys = source.yscale;
    switch (source.shape) {
        case PHYSICS_OBJECT_SHAPE_CIRCLE:
            if (count < 2) {
                Error_Raise("Corrupt shape data for %s\n", NameOf(source));
                return false;
            }
            // Written as a negated <= so that a NaN difference is rejected too.
            if (!(std::fabs(xs - ys) <= 0.0001f)) {
                Error_Raise("Image scale for physics object using circle collision should not vary across axes: %s\n",
                            NameOf(source));
                return false;
            }
            out->shape = PHYSICS_FIXTURE_CIRCLE;
            // The first point is the centre and the second point's x is the radius. With scale
            // 0.1, points (4, 6) and (10, 0) and both scales 2, the radius is 2 and the offset
            // (-8, -12).
            out->radius = scale * p[2] * xs;
            out->offsetX = -p[0] * xs;
            out->offsetY = -p[1] * xs;
            break;
        case PHYSICS_OBJECT_SHAPE_BOX:
        case PHYSICS_OBJECT_SHAPE_POLYGON: {
            out->shape = PHYSICS_FIXTURE_POLYGON;
            out->points.reserve(static_cast<size_t>(count) * 2);
            // A mirrored shape is walked backwards so that it keeps its winding.
            const bool reverse = xs * ys < 0.0f;
            for (int i = 0; i < count; ++i) {
                // With four points, a reversed walk reads 3, 2, 1, 0. Two negative scales give a
                // positive product and keep the stored order.
                const int k = reverse ? count - 1 - i : i;
                out->points.push_back(scale * p[2 * k] * xs);
                out->points.push_back(scale * p[2 * k + 1] * ys);
            }
            break;
        }
        // An unknown kind still returns true, but its shape stays PHYSICS_FIXTURE_NONE, so binding
        // it yields -1.
        default:
            break;
    }
    // Assigns only the PhysicsProperties base, leaving the geometry built above untouched.
    static_cast<PhysicsProperties&>(*out) = source;
    return true;
}

int32_t Physics_BindDescription(CPhysicsWorld* world, CInstance* instance, const PhysicsFixture& desc) {
    if (world == nullptr || instance == nullptr || desc.shape == PHYSICS_FIXTURE_NONE) return -1;
    // A temporary description, deleted again once bound.
    CPhysicsFixture* f = CPhysicsFixture::Create();
    if (desc.shape == PHYSICS_FIXTURE_CIRCLE) {
        f->SetCircleShape(desc.radius);
    } else {
        f->SetPolygonShape();
        f->points = desc.points;
    }
    // Properties are copied one by one here, so a new field in PhysicsProperties also needs a line
    // in this list.
    f->density = desc.density;
    f->restitution = desc.restitution;
    f->group = desc.group;
    f->linearDamping = desc.linearDamping;
    f->angularDamping = desc.angularDamping;
    f->SetFriction(desc.friction);
    f->sensor = desc.sensor;
    f->awake = desc.awake;
    f->kinematic = desc.kinematic;
    const int32_t id = world->BindFixture(f, instance, desc.offsetX, desc.offsetY, true);
    CPhysicsFixture::Delete(f->id);
    return id;
}
