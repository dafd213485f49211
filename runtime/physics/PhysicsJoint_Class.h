// Joints between the bodies of two instances (CPhysicsJoint) and the one
// table of joints by id. Kinds by the library's numbers: 1 revolute,
// 2 prismatic, 3 distance, 4 pulley, 6 gear, 7 wheel, 8 weld, 9 friction,
// 10 rope (a distance joint with minimum 0 and its maximum length). Spring
// frequency (Hz) and damping ratio are kept as set and converted to the
// library's stiffness and damping at creation and on every write. Main
// thread only.
#pragma once
#include <cstdint>

class b2Joint;
class CPhysicsWorld;

constexpr int32_t PHYSICS_JOINT_REVOLUTE = 1;
constexpr int32_t PHYSICS_JOINT_PRISMATIC = 2;
constexpr int32_t PHYSICS_JOINT_DISTANCE = 3;
constexpr int32_t PHYSICS_JOINT_PULLEY = 4;
constexpr int32_t PHYSICS_JOINT_GEAR = 6;
constexpr int32_t PHYSICS_JOINT_WHEEL = 7;
constexpr int32_t PHYSICS_JOINT_WELD = 8;
constexpr int32_t PHYSICS_JOINT_FRICTION = 9;
constexpr int32_t PHYSICS_JOINT_ROPE = 10;

class CPhysicsJoint {
public:
    static CPhysicsJoint* Find(int32_t id);
    static CPhysicsJoint* FindByLibraryJoint(const b2Joint* joint);
    // Enters a new record with the next id (the first is 1, never reused).
    static CPhysicsJoint* Add(CPhysicsWorld* world, b2Joint* joint, int32_t kind);
    // Takes the record out of the table and frees it (the library joint is
    // the caller's).
    static void Remove(int32_t id);
    static int Count();
    // Calls fn for every record (the table may not change meanwhile).
    template <typename Fn>
    static void ForEach(Fn fn);

    void EnableMotor(bool on);
    float GetValue(int32_t property) const;
    void SetValue(int32_t property, float value);
    // Recomputes the library's stiffness and damping from frequency and ratio.
    void ApplySpring();

    CPhysicsWorld* world = nullptr;
    b2Joint* joint = nullptr;
    int32_t id = 0;
    int32_t kind = 0;
    float frequency = 0.0f;
    float dampingRatio = 0.0f;
    int32_t gearJoint1 = 0, gearJoint2 = 0;  // the joints a gear runs over
};

// Walks a snapshot of the table's records.
int Physics_JointIds(int32_t* ids, int capacity);

template <typename Fn>
void CPhysicsJoint::ForEach(Fn fn) {
    const int n = Physics_JointIds(nullptr, 0);
    int32_t* ids = new int32_t[n > 0 ? n : 1];
    Physics_JointIds(ids, n);
    for (int i = 0; i < n; ++i)
        if (CPhysicsJoint* j = Find(ids[i])) fn(j);
    delete[] ids;
}
