/*
 * Wraps the physics library's joints in records held in one id-ordered table, and maps numbered
 * properties onto the library calls of each joint kind. A record's kind decides which library
 * class its joint pointer is cast to, so the two must agree from the moment Add stores them. Reads
 * convert metres to pixels through the world's scale, and length writes convert back. Spring
 * settings live in the record and reach the library through ApplySpring, which for a distance
 * joint also resets the length limits. Property writes are checked first, and a refused value
 * leaves the joint as it was.
 */
#include "physics/PhysicsJoint_Class.h"

#include <map>

#include "physics/PhysicsLibrary.h"
#include "physics/PhysicsWorld_Class.h"

namespace {

// The map is built on the first call, so it exists even when the first use comes from another
// static initialiser.
std::map<int32_t, CPhysicsJoint*>& Table() {
    static std::map<int32_t, CPhysicsJoint*> table;
    return table;
}
int32_t g_nextJointId = 1;

// Metres per pixel. The fallback of 1 for a missing world or a zero scale keeps the divisions in
// GetValue from dividing by zero.
float Scale(const CPhysicsJoint* j) { return j->world != nullptr && j->world->scale != 0.0f ? j->world->scale : 1.0f; }

// 1 / update speed of the joint's world: the step values the library
// computes per time step are read with it.
float InverseStep(const CPhysicsJoint* j) {
    // The result is steps per second: an update speed of 60 gives 60, the inverse of a step of
    // 1/60 s. The library multiplies a step's impulse by it to get a force, so the 0 given without
    // a world or speed makes forces and torques read as 0.
    return j->world != nullptr && j->world->updateSpeed > 0 ? static_cast<float>(j->world->updateSpeed) : 0.0f;
}

constexpr float kDegrees = 180.0f / PHYSICS_PI;

// A distance joint is rigid at its length (minimum = maximum = length)
// unless it has a spring: then it is free on either side of the length and
// the spring pulls it there.
void DistanceLimits(b2DistanceJoint* d, bool spring) {
    // Without limits the two ends can move either side of the length, and the spring alone brings
    // them back.
    if (spring) {
        d->SetMaxLength(b2_maxFloat);
        d->SetMinLength(0.0f);
        return;
    }
    // Read back from the joint, since the library raises a length that is too small.
    const float length = d->GetLength();
    // The library keeps minimum <= maximum by clamping whichever is set, so the order matters.
    // Going from 2 to 5, the maximum must rise first, or the minimum would be held at 2. Going
    // from 5 to 2, the minimum must drop first, or the maximum would be held at 5.
    if (length > d->GetMaxLength()) {
        d->SetMaxLength(length);
        d->SetMinLength(length);
    } else {
        d->SetMinLength(length);
        d->SetMaxLength(length);
    }
}

}  // namespace

CPhysicsJoint* CPhysicsJoint::Find(int32_t id) {
    auto it = Table().find(id);
    return it != Table().end() ? it->second : nullptr;
}

// A linear walk over the table, since records are keyed by id and not by library joint; null when
// no record holds it.
CPhysicsJoint* CPhysicsJoint::FindByLibraryJoint(const b2Joint* joint) {
    for (auto& [id, j] : Table())
        if (j->joint == joint) return j;
    return nullptr;
}

// The record only refers to the world and the joint. Its frequency and damping ratio start at 0,
// so a spring needs both set and then ApplySpring.
CPhysicsJoint* CPhysicsJoint::Add(CPhysicsWorld* world, b2Joint* joint, int32_t kind) {
    CPhysicsJoint* j = new CPhysicsJoint();
    j->world = world;
    j->joint = joint;
    j->kind = kind;
    j->id = g_nextJointId++;
    Table()[j->id] = j;
    return j;
}

// An unknown id is ignored. Pointers to the record that were obtained earlier dangle after this
// call.
void CPhysicsJoint::Remove(int32_t id) {
    auto it = Table().find(id);
    if (it == Table().end()) return;
    delete it->second;
    Table().erase(it);
}

int CPhysicsJoint::Count() { return static_cast<int>(Table().size()); }

// Returns the full count even when fewer ids fit, so a call with null sizes the buffer for a
// second one, as ForEach does. Ids come in ascending order.
int Physics_JointIds(int32_t* ids, int capacity) {
    int n = 0;
    for (auto& [id, j] : Table()) {
        if (ids != nullptr && n < capacity) ids[n] = id;
        ++n;
    }
    return n;
}

// Stiffness depends on the bodies' masses at the time of the call. Two dynamic bodies of 2 kg act
// as a reduced mass of 1 kg: at 1 Hz and ratio 0.5 the stiffness is (2 pi)^2, about 39.5, and the
// damping about 6.28.
void CPhysicsJoint::ApplySpring() {
    float stiffness = 0.0f, damping = 0.0f;
    switch (kind) {
    case PHYSICS_JOINT_DISTANCE: {
        auto* d = static_cast<b2DistanceJoint*>(joint);
        b2LinearStiffness(stiffness, damping, frequency, dampingRatio, d->GetBodyA(), d->GetBodyB());
        d->SetStiffness(stiffness);
        d->SetDamping(damping);
        // A frequency of 0 gives stiffness 0, which makes the joint rigid at its length again.
        DistanceLimits(d, stiffness > 0.0f);
        break;
    }
    case PHYSICS_JOINT_WHEEL: {
        auto* w = static_cast<b2WheelJoint*>(joint);
        b2LinearStiffness(stiffness, damping, frequency, dampingRatio, w->GetBodyA(), w->GetBodyB());
        w->SetStiffness(stiffness);
        w->SetDamping(damping);
        break;
    }
    case PHYSICS_JOINT_WELD: {
        auto* w = static_cast<b2WeldJoint*>(joint);
        // A weld's spring resists turning, so this one is computed from rotational inertia instead
        // of mass.
        b2AngularStiffness(stiffness, damping, frequency, dampingRatio, w->GetBodyA(), w->GetBodyB());
        w->SetStiffness(stiffness);
        w->SetDamping(damping);
        break;
    }
    default: break;
    }
}

// Both bodies are woken because sleeping bodies are not solved and a motor switched on would not
// move them. Kinds without a motor are left alone.
void CPhysicsJoint::EnableMotor(bool on) {
    switch (kind) {
    case PHYSICS_JOINT_REVOLUTE:
        joint->GetBodyA()->SetAwake(true);
        joint->GetBodyB()->SetAwake(true);
        static_cast<b2RevoluteJoint*>(joint)->EnableMotor(on);
        break;
    case PHYSICS_JOINT_PRISMATIC:
        joint->GetBodyA()->SetAwake(true);
        joint->GetBodyB()->SetAwake(true);
        static_cast<b2PrismaticJoint*>(joint)->EnableMotor(on);
        break;
    case PHYSICS_JOINT_WHEEL:
        joint->GetBodyA()->SetAwake(true);
        joint->GetBodyB()->SetAwake(true);
        static_cast<b2WheelJoint*>(joint)->EnableMotor(on);
        break;
    default: break;
    }
}

// A property that does not apply to the joint's kind reads as 0. With a scale of 0.1, an anchor at
// 3.2 m reads as 32 pixels.
float CPhysicsJoint::GetValue(int32_t property) const {
    const float scale = Scale(this);
    const float invDt = InverseStep(this);
    auto* revolute = kind == PHYSICS_JOINT_REVOLUTE ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    auto* prismatic = kind == PHYSICS_JOINT_PRISMATIC ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    auto* wheel = kind == PHYSICS_JOINT_WHEEL ? static_cast<b2WheelJoint*>(joint) : nullptr;
    // A rope shares this library class, so the length properties below must also test the kind: 15
    // answers for a distance joint and 22 for a rope.
    auto* distance = kind == PHYSICS_JOINT_DISTANCE || kind == PHYSICS_JOINT_ROPE ? static_cast<b2DistanceJoint*>(joint)
                                                                                     : nullptr;
    auto* pulley = kind == PHYSICS_JOINT_PULLEY ? static_cast<b2PulleyJoint*>(joint) : nullptr;
    auto* weld = kind == PHYSICS_JOINT_WELD ? static_cast<b2WeldJoint*>(joint) : nullptr;
    auto* friction = kind == PHYSICS_JOINT_FRICTION ? static_cast<b2FrictionJoint*>(joint) : nullptr;
    switch (property) {
    case 0: return joint->GetAnchorA().x / scale;
    case 1: return joint->GetAnchorA().y / scale;
    case 2: return joint->GetAnchorB().x / scale;
    case 3: return joint->GetAnchorB().y / scale;
    case 4: return joint->GetReactionForce(invDt).x;
    case 5: return joint->GetReactionForce(invDt).y;
    case 6: return joint->GetReactionTorque(invDt);
    case 7:
        if (revolute) return revolute->GetMotorSpeed();
        if (prismatic) return prismatic->GetMotorSpeed();
        if (wheel) return wheel->GetMotorSpeed();
        return 0.0f;
    // In radians as the library gives it, unlike the limits in 19 and 20, which are in degrees.
    // For a weld it is the fixed reference angle, not the current one.
    case 8:
        if (revolute) return revolute->GetJointAngle();
        if (weld) return weld->GetReferenceAngle();
        return 0.0f;
    case 9:
        if (revolute) return revolute->GetMotorTorque(invDt);
        if (wheel) return wheel->GetMotorTorque(invDt);
        return 0.0f;
    case 10:
        if (revolute) return revolute->GetMaxMotorTorque();
        if (wheel) return wheel->GetMaxMotorTorque();
        return 0.0f;
    case 11:
        if (prismatic) return prismatic->GetJointTranslation() / scale;
        if (wheel) return wheel->GetJointTranslation() / scale;
        return 0.0f;
    // Not scaled: metres per second along a prismatic axis, radians per second for a wheel.
    case 12:
        if (prismatic) return prismatic->GetJointSpeed();
        if (wheel) return wheel->GetJointAngularSpeed();
        return 0.0f;
    case 13: return prismatic ? prismatic->GetMotorForce(invDt) : 0.0f;
    case 14: return prismatic ? prismatic->GetMaxMotorForce() : 0.0f;
    case 15:
        if (distance && kind == PHYSICS_JOINT_DISTANCE) return distance->GetLength() / scale;
        if (pulley) return pulley->GetLengthA() / scale;
        return 0.0f;
    case 16: return pulley ? pulley->GetLengthB() / scale : 0.0f;
    // The damping ratio and frequency come from the record as last set, not worked back from the
    // library's stiffness.
    case 17:
        return kind == PHYSICS_JOINT_DISTANCE || kind == PHYSICS_JOINT_WHEEL || kind == PHYSICS_JOINT_WELD
                   ? dampingRatio
                   : 0.0f;
    case 18:
        return kind == PHYSICS_JOINT_DISTANCE || kind == PHYSICS_JOINT_WHEEL || kind == PHYSICS_JOINT_WELD ? frequency
                                                                                                          : 0.0f;
    case 19: return revolute ? revolute->GetLowerLimit() * kDegrees : 0.0f;
    case 20: return revolute ? revolute->GetUpperLimit() * kDegrees : 0.0f;
    case 21: return revolute ? (revolute->IsLimitEnabled() ? 1.0f : 0.0f) : 0.0f;
    case 22: return kind == PHYSICS_JOINT_ROPE ? distance->GetMaxLength() / scale : 0.0f;
    case 23: return friction ? friction->GetMaxTorque() : 0.0f;
    case 24: return friction ? friction->GetMaxForce() : 0.0f;
    default: return 0.0f;
    }
}

// Properties without a case here, such as anchors and reaction forces, are silently ignored.
void CPhysicsJoint::SetValue(int32_t property, float value) {
    if (!std::isfinite(value)) {
        Physics_Refuse("b2IsValid(value)");
        return;
    }
    const float scale = Scale(this);
    auto wake = [&] {
        joint->GetBodyA()->SetAwake(true);
        joint->GetBodyB()->SetAwake(true);
    };
    const bool spring = kind == PHYSICS_JOINT_DISTANCE || kind == PHYSICS_JOINT_WHEEL || kind == PHYSICS_JOINT_WELD;
    switch (property) {
    case 7:
        if (kind == PHYSICS_JOINT_REVOLUTE) static_cast<b2RevoluteJoint*>(joint)->SetMotorSpeed(value);
        else if (kind == PHYSICS_JOINT_PRISMATIC) static_cast<b2PrismaticJoint*>(joint)->SetMotorSpeed(value);
        else if (kind == PHYSICS_JOINT_WHEEL) static_cast<b2WheelJoint*>(joint)->SetMotorSpeed(value);
        else return;
        wake();
        break;
    case 10:
        if (kind == PHYSICS_JOINT_REVOLUTE) static_cast<b2RevoluteJoint*>(joint)->SetMaxMotorTorque(value);
        else if (kind == PHYSICS_JOINT_WHEEL) static_cast<b2WheelJoint*>(joint)->SetMaxMotorTorque(value);
        break;
    case 14:
        if (kind == PHYSICS_JOINT_PRISMATIC) static_cast<b2PrismaticJoint*>(joint)->SetMaxMotorForce(value);
        break;
    case 15:
        if (kind == PHYSICS_JOINT_DISTANCE) {
            auto* d = static_cast<b2DistanceJoint*>(joint);
            d->SetLength(value * scale);
            // The limits must follow the new length, or a rigid joint would stay at the old one.
            // The current stiffness tells whether a spring is active.
            DistanceLimits(d, d->GetStiffness() > 0.0f);
            wake();
        }
        break;
    case 17:
        if (spring) {
            dampingRatio = value;
            ApplySpring();
        }
        break;
    case 18:
        if (spring) {
            frequency = value;
            ApplySpring();
        }
        break;
    case 19:
    case 20:
        if (kind == PHYSICS_JOINT_REVOLUTE) {
            auto* r = static_cast<b2RevoluteJoint*>(joint);
            const float angle = value * PHYSICS_PI / 180.0f;
            // Only one limit changes per write and it is checked against the other as it stands.
            // To go from 0..45 to 90..120 degrees, write the upper limit first: a lower limit of
            // 90 against 45 is refused. Equal limits are accepted.
            const float lower = property == 19 ? angle : r->GetLowerLimit();
            const float upper = property == 20 ? angle : r->GetUpperLimit();
            if (!(lower <= upper)) {
                Physics_Refuse("lower <= upper");
                return;
            }
            r->SetLimits(lower, upper);
            wake();
        }
        break;
    case 21:
        if (kind == PHYSICS_JOINT_REVOLUTE) static_cast<b2RevoluteJoint*>(joint)->EnableLimit(value > 0.5f);
        break;
    case 22:
        if (kind == PHYSICS_JOINT_ROPE) {
            auto* d = static_cast<b2DistanceJoint*>(joint);
            d->SetMaxLength(value * scale);
            // Taken from the joint because the library does not let the maximum fall below the
            // minimum, so the stored value can differ from the one passed.
            d->SetLength(d->GetMaxLength());
            wake();
        }
        break;
    case 23:
    case 24:
        if (kind == PHYSICS_JOINT_FRICTION) {
            // The library asserts on a negative friction limit, so it is refused here; 0 is
            // allowed.
            if (!(value >= 0.0f)) {
                Physics_Refuse(property == 23 ? "b2IsValid(torque) && torque >= 0.0f" : "b2IsValid(force) && force >= 0.0f");
                return;
            }
            auto* f = static_cast<b2FrictionJoint*>(joint);
            if (property == 23) f->SetMaxTorque(value);
            else f->SetMaxForce(value);
        }
        break;
    default: break;
    }
}
