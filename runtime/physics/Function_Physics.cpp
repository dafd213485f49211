/*
 * Implements the physics_* script builtins and the reads and writes of the phy_ variables on top
 * of a room's physics world. A builtin turns its script arguments into floats, ints or bools,
 * finds the world, fixture, joint or instance record they refer to, and forwards to that object; a
 * failed lookup raises a script error and ends the call. The code here keeps no state: the world,
 * room, frame rate and instance walks come through g_physicsHooks, whose members are tested for
 * null before use. Lengths for fixtures and bodies are multiplied by the world's scale on the way
 * in, and phy_ reads divide by it on the way out, so a world must exist before sizes are given.
 * The table near the end ties script names to functions and is handed out by Physics_GetBuiltins.
 */
#include "physics/Function_Physics.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/Error.h"
#include "core/Fetch.h"
#include "physics/PhysicsFixture_Class.h"
#include "physics/PhysicsJoint_Class.h"
#include "physics/PhysicsLibrary.h"
#include "physics/PhysicsWorld_Class.h"

using namespace physics_hooks;

namespace {

constexpr char kNoWorld[] = "The current room does not have a physics world representation";
constexpr char kNoRoom[] = "No room is available to create a physics world for";
constexpr char kNoRecord[] = "The instance does not have an associated physics representation";
constexpr char kNoFixture[] = "The physics fixture does not exist";
constexpr char kNoJoint[] = "A joint does not exist";
constexpr char kNoBindWorld[] = "Cannot bind a fixture if no physics world exists for the current room";

// Destroys the old value before writing, so a builtin may call this several times: first to preset
// a failure value such as -1, then again with the real answer. The result must therefore already
// hold a valid RValue on entry.
void SetReal(RValue& result, double v) {
    RValue_Destroy(&result);
    result.InitReal(v);
    result.flags = 0;
}
// A hook that was not installed counts as having no room, so the builtins that need a room raise
// an error instead of calling through null.
bool HasRoom() { return g_physicsHooks.hasRoom != nullptr && g_physicsHooks.hasRoom(); }
// The 60 is used only when no hook is installed. A value from the hook is passed on unchecked,
// zero included, so code that divides by it has to guard itself.
int32_t FrameRate() { return g_physicsHooks.frameRate != nullptr ? g_physicsHooks.frameRate() : 60; }
// Narrowing to float loses precision beyond 24 bits: 16777217 arrives as 16777216. Ids and flags
// are for that reason read with the integer fetchers and not through here.
float F(const RValue* args, int i) { return static_cast<float>(ZVGR(args, i)); }

// The world, raising W without one.
CPhysicsWorld* World() {
    // Callers must still test for null, because the code carries on with a null return after the
    // error has been raised.
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) Error_Raise("%s", kNoWorld);
    return w;
}
// The world for the world builtins: R without a room, W without a world.
CPhysicsWorld* RoomWorld() {
    // The room is tested first so that a missing room gives its own message and not the one about
    // a missing world. Only one of the two errors is raised.
    if (!HasRoom()) {
        Error_Raise("%s", kNoRoom);
        return nullptr;
    }
    return World();
}
// Turns the fixture id in argument 0 into its description. A null return means the error has
// already been raised, so callers just stop.
CPhysicsFixture* FixtureArg(const RValue* args) {
    CPhysicsFixture* f = CPhysicsFixture::Find(ZVGI32(args, 0));
    if (f == nullptr) Error_Raise("%s", kNoFixture);
    return f;
}
// A record whose body is null is treated like no record at all. A non-null return therefore
// guarantees a body, and callers use the record without testing again.
CPhysicsObject* SelfRecord(CInstance* self) {
    CPhysicsObject* r = Record(self);
    if (r == nullptr || r->body == nullptr) {
        Error_Raise("%s", kNoRecord);
        return nullptr;
    }
    return r;
}
// The argument position is a parameter because the gear joint takes its two joint ids at positions
// 2 and 3, while the other users pass 0.
CPhysicsJoint* JointArg(const RValue* args, int i) {
    CPhysicsJoint* j = CPhysicsJoint::Find(ZVGI32(args, i));
    if (j == nullptr) Error_Raise("%s", kNoJoint);
    return j;
}

// Passes any callable through a plain function pointer: the captureless lambda is the callback and
// the address of fn travels as the void* context. As fn lives in this stack frame, the hook has to
// finish its calls before it returns and must not keep the pointer. Without a hook no instance is
// visited, and callers keep the result they preset.
template <typename Fn>
void ForEachTarget(int32_t target, CInstance* self, CInstance* other, Fn fn) {
    if (g_physicsHooks.forEachTarget == nullptr) return;
    g_physicsHooks.forEachTarget(
        target, self, other, [](CInstance* i, void* c) { return (*static_cast<Fn*>(c))(i); }, &fn);
}

// Gives the builtins one signature, which must match the function pointer type in kBuiltins. The
// maybe_unused marks are there because many bodies ignore some of the parameters. It can follow a
// template header, as F_GetMaterial does.
#define PHYSICS_BUILTIN(name)                                                                             \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,                               \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)
// Returns from the enclosing function without an error when there are too few arguments. It has to
// come before the first use of args, and where it also comes before SetReal the result is left as
// the caller passed it.
#define NEEDS(n)         \
    if (argc < (n)) return

// ---- world ----

PHYSICS_BUILTIN(F_WorldCreate) {
    NEEDS(1);
    const float scale = F(args, 0);
    if (!HasRoom()) {
        Error_Raise("%s", kNoRoom);
        return;
    }
    // Written as a negated test so that NaN fails as well: NaN > 0 is false, and isfinite also
    // turns away infinity. Zero must not get through, because phy_ reads divide by the scale.
    if (!(std::isfinite(scale) && scale > 0.0f)) {
        Physics_Refuse("scale > 0.0f");
        return;
    }
    // A second call for the same room keeps the world and its contents and changes only the scale
    // and the update speed. Sizes already converted with the old scale are not converted again, so
    // changing the scale after shapes exist mixes two units.
    if (CPhysicsWorld* w = Physics_CurrentWorld()) {
        w->scale = scale;
        w->updateSpeed = FrameRate();
        return;
    }
    // The new world is handed straight to the hook, which has to take it over since no pointer is
    // kept here. The new expression sits inside the null test, so without a hook nothing is
    // allocated.
    if (g_physicsHooks.setCurrentWorld != nullptr) g_physicsHooks.setCurrentWorld(new CPhysicsWorld(scale, FrameRate()));
}
// Gravity is passed on as given, without the scale factor used for fixture sizes.
PHYSICS_BUILTIN(F_WorldGravity) {
    NEEDS(2);
    if (CPhysicsWorld* w = RoomWorld()) w->SetGravity(F(args, 0), F(args, 1));
}
// Replaces the frame rate that F_WorldCreate stored as the speed. Calling physics_world_create
// again for the same room sets it back to the frame rate, so this call has to come after it.
PHYSICS_BUILTIN(F_WorldUpdateSpeed) {
    NEEDS(1);
    if (CPhysicsWorld* w = RoomWorld()) w->updateSpeed = ZVGI32(args, 0);
}
PHYSICS_BUILTIN(F_WorldUpdateIterations) {
    NEEDS(1);
    if (CPhysicsWorld* w = RoomWorld()) w->iterations = ZVGI32(args, 0);
}
// Asks for the world only, so a missing room shows up as a missing world. The flags are fetched
// unsigned and then cast, which keeps a set top bit.
PHYSICS_BUILTIN(F_WorldDrawDebug) {
    NEEDS(1);
    if (CPhysicsWorld* w = World()) w->DrawDebug(static_cast<int32_t>(ZVGU32(args, 0)));
}
PHYSICS_BUILTIN(F_PauseEnable) {
    NEEDS(1);
    // Looks the world up directly, not through World(), because this message carries the builtin's
    // name in front.
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) {
        Error_Raise("physics_pause_enable() %s", kNoWorld);
        return;
    }
    w->paused = ZVGB(args, 0);
}

// ---- fixture descriptions ----

PHYSICS_BUILTIN(F_FixtureCreate) { SetReal(result, CPhysicsFixture::Create()->id); }
// Works one way: it takes no flag and only sets kinematic to true, and no builtin here clears it.
PHYSICS_BUILTIN(F_FixtureSetKinematic) {
    NEEDS(1);
    if (CPhysicsFixture* f = FixtureArg(args)) f->kinematic = true;
}
PHYSICS_BUILTIN(F_FixtureSetAwake) {
    NEEDS(2);
    if (CPhysicsFixture* f = FixtureArg(args)) f->awake = ZVGB(args, 1);
}
PHYSICS_BUILTIN(F_FixtureSetDensity) {
    NEEDS(2);
    if (CPhysicsFixture* f = FixtureArg(args)) f->density = F(args, 1);
}
PHYSICS_BUILTIN(F_FixtureSetRestitution) {
    NEEDS(2);
    if (CPhysicsFixture* f = FixtureArg(args)) f->restitution = F(args, 1);
}
// Goes through a setter, while density, restitution and damping are written straight to the field.
// Keep it that way so that whatever SetFriction does with the value still applies.
PHYSICS_BUILTIN(F_FixtureSetFriction) {
    NEEDS(2);
    if (CPhysicsFixture* f = FixtureArg(args)) f->SetFriction(F(args, 1));
}
// Keeps the low 16 bits and reads them as signed, so -1 becomes 0xFFFF and then -1 again, while
// 40000 wraps to -25536. Only values from -32768 to 32767 survive unchanged.
PHYSICS_BUILTIN(F_FixtureSetGroup) {
    NEEDS(2);
    if (CPhysicsFixture* f = FixtureArg(args)) f->group = static_cast<int16_t>(ZVGI32(args, 1) & 0xFFFF);
}
PHYSICS_BUILTIN(F_FixtureSetSensor) {
    NEEDS(2);
    if (CPhysicsFixture* f = FixtureArg(args)) f->sensor = ZVGB(args, 1);
}
PHYSICS_BUILTIN(F_FixtureSetLinearDamping) {
    NEEDS(2);
    if (CPhysicsFixture* f = FixtureArg(args)) f->linearDamping = F(args, 1);
}
PHYSICS_BUILTIN(F_FixtureSetAngularDamping) {
    NEEDS(2);
    if (CPhysicsFixture* f = FixtureArg(args)) f->angularDamping = F(args, 1);
}
PHYSICS_BUILTIN(F_FixtureSetCircle) {
    NEEDS(2);
    CPhysicsFixture* f = FixtureArg(args);
    // The world is asked for only once the fixture is known, so a bad id raises one error and not
    // two. The other shape builtins that need the scale use the same pattern.
    CPhysicsWorld* w = f != nullptr ? World() : nullptr;
    // The size is converted with the scale of this moment: a radius of 32 at scale 0.1 is passed
    // on as 3.2. That is why a world has to exist before the shape is described.
    if (w != nullptr) f->SetCircleShape(F(args, 1) * w->scale);
}
PHYSICS_BUILTIN(F_FixtureSetBox) {
    NEEDS(3);
    CPhysicsFixture* f = FixtureArg(args);
    CPhysicsWorld* w = f != nullptr ? World() : nullptr;
    if (w != nullptr) f->SetBoxShape(F(args, 1) * w->scale, F(args, 2) * w->scale);
}
PHYSICS_BUILTIN(F_FixtureSetEdge) {
    NEEDS(5);
    CPhysicsFixture* f = FixtureArg(args);
    CPhysicsWorld* w = f != nullptr ? World() : nullptr;
    if (w != nullptr)
        f->SetEdgeShape(F(args, 1) * w->scale, F(args, 2) * w->scale, F(args, 3) * w->scale, F(args, 4) * w->scale);
}
// Needs no world since it passes no lengths. The corners come later through F_FixtureAddPoint,
// which converts them and does need one.
PHYSICS_BUILTIN(F_FixtureSetPolygon) {
    NEEDS(1);
    if (CPhysicsFixture* f = FixtureArg(args)) f->SetPolygonShape();
}
PHYSICS_BUILTIN(F_FixtureSetChain) {
    NEEDS(2);
    if (CPhysicsFixture* f = FixtureArg(args)) f->SetChainShape(ZVGB(args, 1));
}
PHYSICS_BUILTIN(F_FixtureAddPoint) {
    NEEDS(3);
    CPhysicsFixture* f = FixtureArg(args);
    CPhysicsWorld* w = f != nullptr ? World() : nullptr;
    if (w == nullptr) return;
    // AddPoint reports refusal only as false, so a single message has to cover the wrong shape,
    // the wrong order and too many points.
    if (!f->AddPoint(F(args, 1) * w->scale, F(args, 2) * w->scale))
        Error_Raise("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}
// Shared by the plain and the extended bind, which differ only in the offset. The offset is
// forwarded as the script gave it, not scaled here. The result is -1 from the start, so each error
// path returns that.
void Bind(RValue& result, CInstance* self, CInstance* other, RValue* args, float ox, float oy) {
    SetReal(result, -1.0);
    CPhysicsFixture* f = FixtureArg(args);
    if (f == nullptr) return;
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) {
        Error_Raise("%s", kNoBindWorld);
        return;
    }
    // With several targets the fixture is bound to each one visited, but only the value from the
    // last bind is returned. If no instance is visited the result remains -1.
    int32_t last = -1;
    ForEachTarget(ZVGI32(args, 1), self, other, [&](CInstance* inst) {
        last = w->BindFixture(f, inst, ox, oy, false);
        return true;
    });
    SetReal(result, last);
}
PHYSICS_BUILTIN(F_FixtureBind) {
    NEEDS(2);
    Bind(result, self, other, args, 0.0f, 0.0f);
}
PHYSICS_BUILTIN(F_FixtureBindExt) {
    NEEDS(4);
    Bind(result, self, other, args, F(args, 2), F(args, 3));
}
PHYSICS_BUILTIN(F_FixtureDelete) {
    NEEDS(1);
    // The id goes straight to Delete without FixtureArg, so no missing-fixture error is raised
    // from here for an unknown id.
    CPhysicsFixture::Delete(ZVGI32(args, 0));
}

// ---- bodies of self ----

// Self's record and the world, raising I then W.
bool BodyAndWorld(CInstance* self, CPhysicsObject** r, CPhysicsWorld** w) {
    *r = SelfRecord(self);
    // Stops before the world lookup, so only the record error is raised. In that case *w is never
    // written, and callers may read the outputs only after a true return.
    if (*r == nullptr) return false;
    *w = World();
    return *w != nullptr;
}
// The first two arguments are a position and are scaled; the last two are the force components and
// pass unchanged. With scale 0.1, a call with (100, 50, 0, 20) applies (0, 20) at (10, 5). The
// impulse and local variants treat their arguments in the same way.
PHYSICS_BUILTIN(F_ApplyForce) {
    NEEDS(4);
    CPhysicsObject* r;
    CPhysicsWorld* w;
    if (BodyAndWorld(self, &r, &w)) r->ApplyForce(F(args, 0) * w->scale, F(args, 1) * w->scale, F(args, 2), F(args, 3));
}
PHYSICS_BUILTIN(F_ApplyImpulse) {
    NEEDS(4);
    CPhysicsObject* r;
    CPhysicsWorld* w;
    if (BodyAndWorld(self, &r, &w))
        r->ApplyImpulse(F(args, 0) * w->scale, F(args, 1) * w->scale, F(args, 2), F(args, 3));
}
// Nothing here uses the scale, yet a world is still required, unlike in F_ApplyTorque, which asks
// only for the record.
PHYSICS_BUILTIN(F_ApplyAngularImpulse) {
    NEEDS(1);
    CPhysicsObject* r;
    CPhysicsWorld* w;
    if (BodyAndWorld(self, &r, &w)) r->ApplyAngularImpulse(F(args, 0));
}
PHYSICS_BUILTIN(F_ApplyLocalForce) {
    NEEDS(4);
    CPhysicsObject* r;
    CPhysicsWorld* w;
    if (BodyAndWorld(self, &r, &w))
        r->ApplyLocalForce(F(args, 0) * w->scale, F(args, 1) * w->scale, F(args, 2), F(args, 3));
}
PHYSICS_BUILTIN(F_ApplyLocalImpulse) {
    NEEDS(4);
    CPhysicsObject* r;
    CPhysicsWorld* w;
    if (BodyAndWorld(self, &r, &w))
        r->ApplyLocalImpulse(F(args, 0) * w->scale, F(args, 1) * w->scale, F(args, 2), F(args, 3));
}
PHYSICS_BUILTIN(F_ApplyTorque) {
    NEEDS(1);
    if (CPhysicsObject* r = SelfRecord(self)) r->ApplyTorque(F(args, 0));
}
// Only the middle two arguments are lengths and get scaled; the first and the last are forwarded
// as given.
PHYSICS_BUILTIN(F_MassProperties) {
    NEEDS(4);
    CPhysicsObject* r;
    CPhysicsWorld* w;
    if (BodyAndWorld(self, &r, &w))
        r->SetMassProperties(F(args, 0), F(args, 1) * w->scale, F(args, 2) * w->scale, F(args, 3));
}
PHYSICS_BUILTIN(F_DrawDebug) {
    CPhysicsWorld* w = World();
    if (w == nullptr) return;
    // An instance without a body is skipped quietly here, where the builtins going through
    // SelfRecord would raise an error. The drawing gets the inverse of the scale to turn world
    // lengths back: scale 0.1 gives a factor of 10.
    const CPhysicsObject* r = Record(self);
    if (r != nullptr && r->body != nullptr) r->DrawDebug(1.0f / w->scale);
}
PHYSICS_BUILTIN(F_TestOverlap) {
    NEEDS(4);
    // Preset to 0 so that a missing record or world reads as no overlap in addition to the error.
    SetReal(result, 0.0);
    if (SelfRecord(self) == nullptr) return;
    int32_t target = ZVGI32(args, 3);
    CPhysicsWorld* w = World();
    if (w == nullptr) return;
    // Positions are scaled to world units and the angle goes from degrees to radians: 90 becomes
    // about 1.571.
    const float x = F(args, 0) * w->scale, y = F(args, 1) * w->scale, angle = F(args, 2) * PHYSICS_PI / 180.0f;
    bool hit = false;
    auto test = [&](CInstance* inst) {
        hit = w->TestOverlap(self, inst, x, y, angle);
        // Returning false asks the walk to end at the first hit. This matters because hit is
        // overwritten on each call, so a later miss would hide an earlier overlap.
        return !hit;
    };
    // Target -1 means the calling instance and is tested directly, without going through the hook.
    if (target == -1) test(self);
    else ForEachTarget(target, self, other, test);
    SetReal(result, hit ? 1.0 : 0.0);
}
PHYSICS_BUILTIN(F_RemoveFixture) {
    NEEDS(2);
    SetReal(result, -1.0);
    if (Physics_CurrentWorld() == nullptr) {
        Error_Raise("%s", kNoBindWorld);
        return;
    }
    const int32_t id = ZVGI32(args, 1);
    // Holds the outcome for the last target that has a record: 1 if the fixture was removed, 0 if
    // not. Targets without a record leave it alone, so -1 means that none had one. If the first
    // target loses the fixture and the second never had it, the result is 0.
    double last = -1.0;
    ForEachTarget(ZVGI32(args, 0), self, other, [&](CInstance* inst) {
        if (CPhysicsObject* r = Record(inst)) last = r->body != nullptr && r->RemoveFixture(id) ? 1.0 : 0.0;
        return true;
    });
    SetReal(result, last);
}
// One body serves the density, friction and restitution getters; the member pointer is a template
// argument, so each instantiation is a plain function that fits the table. The result stays -1
// when self has no record.
template <float (CPhysicsObject::*Get)(int32_t) const>
PHYSICS_BUILTIN(F_GetMaterial) {
    NEEDS(1);
    SetReal(result, -1.0);
    if (CPhysicsObject* r = SelfRecord(self)) SetReal(result, (r->*Get)(ZVGI32(args, 0)));
}
// The counterpart for the three setters. NonNegative is true only for friction, where -0.5 is
// stored as 0; density and restitution are passed on with their sign. The result becomes 0 after a
// successful lookup and is left untouched when the record is missing.
template <void (CPhysicsObject::*Set)(int32_t, float), bool NonNegative>
PHYSICS_BUILTIN(F_SetMaterial) {
    NEEDS(2);
    CPhysicsObject* r = SelfRecord(self);
    if (r == nullptr) return;
    float v = F(args, 1);
    if (NonNegative && v < 0.0f) v = 0.0f;
    (r->*Set)(ZVGI32(args, 0), v);
    SetReal(result, 0.0);
}

// ---- joints ----

// The two instances' records for a joint builtin of that name; false (with
// the error raised) when either is missing or the room has no world.
bool JointRecords(const char* name, CInstance* self, CInstance* other, const RValue* args, CPhysicsObject** a,
                  CPhysicsObject** b, CPhysicsWorld** w) {
    // The raw ids are kept because the error messages print them. The first instance is fully
    // checked before the second is looked up, so at most one error is raised.
    const int32_t v1 = ZVGI32(args, 0), v2 = ZVGI32(args, 1);
    CInstance* i1 = g_physicsHooks.jointInstance ? g_physicsHooks.jointInstance(v1, self, other) : nullptr;
    if (i1 == nullptr) {
        Error_Raise("Unable to find instance: %d", v1);
        return false;
    }
    CInstance* i2 = g_physicsHooks.jointInstance ? g_physicsHooks.jointInstance(v2, self, other) : nullptr;
    if (i2 == nullptr) {
        Error_Raise("Unable to find instance: %d", v2);
        return false;
    }
    *w = Physics_CurrentWorld();
    *a = Record(i1);
    *b = Record(i2);
    if (*a == nullptr || *b == nullptr || (*a)->body == nullptr || (*b)->body == nullptr) {
        // When both a record and the world are missing, the world error wins, since without a
        // world the missing record is only a consequence.
        if (*w != nullptr) Error_Raise("%s: An instance does not have an associated physics representation", name);
        else Error_Raise("%s", kNoWorld);
        return false;
    }
    if (*w == nullptr) {
        Error_Raise("%s", kNoWorld);
        return false;
    }
    return true;
}
// Shared opening of the joint constructors. It declares a, b and w in the caller's scope and may
// return from it, so it must stand as a statement of its own in a void function, before those
// names are used. The result is set to -1 before the lookups, so a failed one leaves -1 as the
// joint id.
#define JOINT_PROLOGUE(n, name)            \
    NEEDS(n);                              \
    SetReal(result, -1.0);                 \
    CPhysicsObject *a, *b;                 \
    CPhysicsWorld* w;                      \
    if (!JointRecords(name, self, other, args, &a, &b, &w)) return

PHYSICS_BUILTIN(F_JointDistance) {
    JOINT_PROLOGUE(7, "physics_joint_distance_create");
    // Arguments 0 and 1 were used up by the prologue as the two instances, so the joint's own
    // values start at 2. The anchors are passed without scaling, unlike the fixture sizes above;
    // the other joint constructors do the same.
    SetReal(result, w->CreateDistanceJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), ZVGB(args, 6)));
}
PHYSICS_BUILTIN(F_JointRope) {
    JOINT_PROLOGUE(8, "physics_rope_distance_create");
    SetReal(result,
            w->CreateRopeJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), ZVGB(args, 7)));
}
PHYSICS_BUILTIN(F_JointRevolute) {
    JOINT_PROLOGUE(11, "physics_joint_revolute_create");
    // Only arguments 4 and 5 are angles that need turning into radians: 45 becomes about 0.785.
    // The remaining numbers go through as given.
    const float k = PHYSICS_PI / 180.0f;
    SetReal(result, w->CreateRevoluteJoint(a, b, F(args, 2), F(args, 3), F(args, 4) * k, F(args, 5) * k,
                                           ZVGB(args, 6), F(args, 7), F(args, 8), ZVGB(args, 9), ZVGB(args, 10)));
}
PHYSICS_BUILTIN(F_JointPrismatic) {
    JOINT_PROLOGUE(13, "physics_joint_prismatic_create");
    SetReal(result, w->CreatePrismaticJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                            F(args, 7), ZVGB(args, 8), F(args, 9), F(args, 10), ZVGB(args, 11),
                                            ZVGB(args, 12)));
}
PHYSICS_BUILTIN(F_JointPulley) {
    JOINT_PROLOGUE(12, "physics_joint_pulley_create");
    SetReal(result, w->CreatePulleyJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                         F(args, 7), F(args, 8), F(args, 9), F(args, 10), ZVGB(args, 11)));
}
PHYSICS_BUILTIN(F_JointWheel) {
    JOINT_PROLOGUE(12, "physics_joint_wheel_create");
    SetReal(result, w->CreateWheelJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), ZVGB(args, 6),
                                        F(args, 7), F(args, 8), F(args, 9), F(args, 10), ZVGB(args, 11)));
}
PHYSICS_BUILTIN(F_JointGear) {
    JOINT_PROLOGUE(5, "physics_joint_gear_create");
    // The two joints to be geared must already exist. They are checked one after the other, so a
    // bad first id stops the call before the second is looked at, and the result is still -1.
    CPhysicsJoint* j1 = JointArg(args, 2);
    if (j1 == nullptr) return;
    CPhysicsJoint* j2 = JointArg(args, 3);
    if (j2 == nullptr) return;
    SetReal(result, w->CreateGearJoint(a, b, j1, j2, F(args, 4)));
}
PHYSICS_BUILTIN(F_JointWeld) {
    JOINT_PROLOGUE(8, "physics_joint_weld_create");
    SetReal(result, w->CreateWeldJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                       ZVGB(args, 7)));
}
PHYSICS_BUILTIN(F_JointFriction) {
    JOINT_PROLOGUE(7, "physics_joint_friction_create");
    SetReal(result, w->CreateFrictionJoint(a, b, F(args, 2), F(args, 3), F(args, 4), F(args, 5), ZVGB(args, 6)));
}
PHYSICS_BUILTIN(F_JointEnableMotor) {
    NEEDS(2);
    if (CPhysicsJoint* j = JointArg(args, 0)) j->EnableMotor(ZVGB(args, 1));
}
PHYSICS_BUILTIN(F_JointGetValue) {
    NEEDS(2);
    // The second argument selects which value is read. When the joint is missing the error is
    // raised and the result is left as it was, with no -1 written.
    if (CPhysicsJoint* j = JointArg(args, 0)) SetReal(result, j->GetValue(ZVGI32(args, 1)));
}
PHYSICS_BUILTIN(F_JointSetValue) {
    NEEDS(3);
    if (CPhysicsJoint* j = JointArg(args, 0)) j->SetValue(ZVGI32(args, 1), F(args, 2));
}
PHYSICS_BUILTIN(F_JointDelete) {
    NEEDS(1);
    // Only the world is checked here; the id is handed on without JointArg, so no missing-joint
    // error comes from this function.
    if (CPhysicsWorld* w = World()) w->DeleteJoint(ZVGI32(args, 0));
}

// ---- physics particles ----

// The world, or the particle family's own error ("<name>() " and W) and -1
// in the result where the builtin gives one.
CPhysicsWorld* ParticleWorld(const char* name, RValue* result) {
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (w == nullptr) {
        Error_Raise("%s() %s", name, kNoWorld);
        if (result != nullptr) SetReal(*result, -1.0);
    }
    return w;
}
// Whether the buffer exists, raising the buffer table's error when not.
bool BufferArg(int32_t buffer) {
    // The hook needs somewhere to write these four values, but only its return value matters here,
    // so they are dropped.
    int kind;
    int32_t alignment, size, position;
    if (g_physicsHooks.bufferInfo != nullptr && g_physicsHooks.bufferInfo(buffer, &kind, &alignment, &size, &position))
        return true;
    Error_Raise("Illegal Buffer Index %d", buffer);
    return false;
}

// Position and velocity arguments are passed unscaled, as in the other particle builtins; do not
// add the scale factor used for fixtures and bodies.
PHYSICS_BUILTIN(F_ParticleCreate) {
    NEEDS(8);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_create", &result))
        SetReal(result, w->CreateParticle(ZVGU32(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                                          ZVGI32(args, 5), F(args, 6), ZVGI32(args, 7)));
}
PHYSICS_BUILTIN(F_ParticleDelete) {
    NEEDS(1);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_delete", nullptr)) w->DeleteParticle(ZVGI32(args, 0));
}
PHYSICS_BUILTIN(F_ParticleDeleteCircle) {
    NEEDS(3);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_delete_region_circle", nullptr))
        w->DeleteParticlesInCircle(F(args, 0), F(args, 1), F(args, 2));
}
PHYSICS_BUILTIN(F_ParticleDeleteBox) {
    NEEDS(4);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_delete_region_box", nullptr))
        w->DeleteParticlesInBox(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
PHYSICS_BUILTIN(F_ParticleDeletePoly) {
    NEEDS(1);
    CPhysicsWorld* w = ParticleWorld("physics_particle_delete_region_poly", nullptr);
    if (w == nullptr) return;
    // Sized for x and y of each allowed point. The capacity is also passed to the hook so that a
    // longer list cannot write past the end.
    double values[2 * PHYSICS_MAX_POLYGON_POINTS];
    const int32_t size = g_physicsHooks.listReals != nullptr
                             ? g_physicsHooks.listReals(ZVGI32(args, 0), values, 2 * PHYSICS_MAX_POLYGON_POINTS)
                             : -1;
    // A negative size stands for an unknown list, and a missing hook is mapped to the same value,
    // so both end in this error.
    if (size < 0) {
        Error_Raise("Data structure with index does not exist.");
        return;
    }
    // Two list entries make one point, and an odd last entry is dropped: 7 values give 3 points.
    // The cap matters if the hook reports the full length of a list longer than the buffer,
    // because the loop below may read only what was filled in.
    const int points = std::min(size / 2, PHYSICS_MAX_POLYGON_POINTS);
    // An empty list or a single number holds no point, so nothing is deleted and no error is
    // raised.
    if (points == 0) return;
    float xy[2 * PHYSICS_MAX_POLYGON_POINTS];
    for (int i = 0; i < 2 * points; ++i) xy[i] = static_cast<float>(values[i]);
    w->DeleteParticlesInPolygon(xy, points);
}
PHYSICS_BUILTIN(F_ParticleSetFlags) {
    NEEDS(2);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_flags", nullptr))
        w->SetParticleFlags(ZVGI32(args, 0), ZVGU32(args, 1));
}
PHYSICS_BUILTIN(F_ParticleSetCategoryFlags) {
    NEEDS(2);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_category_flags", nullptr))
        w->SetParticleCategoryFlags(ZVGI32(args, 0), ZVGU32(args, 1));
}
PHYSICS_BUILTIN(F_ParticleDraw) {
    NEEDS(4);
    if (CPhysicsWorld* w = ParticleWorld("physics_particles_draw", nullptr))
        w->DrawParticles(ZVGU32(args, 0), ZVGI32(args, 1), ZVGI32(args, 2), ZVGI32(args, 3));
}
PHYSICS_BUILTIN(F_ParticleDrawExt) {
    NEEDS(9);
    // Only argument 6 is an angle and is changed from degrees to radians; the rest are forwarded
    // unchanged.
    if (CPhysicsWorld* w = ParticleWorld("physics_particles_draw", nullptr))
        w->DrawParticlesExt(ZVGU32(args, 0), ZVGI32(args, 1), ZVGI32(args, 2), ZVGI32(args, 3), F(args, 4), F(args, 5),
                            F(args, 6) * PHYSICS_PI / 180.0f, ZVGI32(args, 7), F(args, 8));
}
PHYSICS_BUILTIN(F_ParticleCount) {
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_count", &result)) SetReal(result, w->ParticleCount());
}
PHYSICS_BUILTIN(F_ParticleGetData) {
    NEEDS(2);
    // The data goes into the buffer and not into the result, which holds -1 on each path through
    // this function once the argument count is met.
    SetReal(result, -1.0);
    CPhysicsWorld* w = ParticleWorld("physics_particle_data", &result);
    const int32_t buffer = ZVGI32(args, 0);
    // The world comes first in this test, so with no world the buffer is not looked up and only
    // one error is raised.
    if (w == nullptr || !BufferArg(buffer)) return;
    w->WriteParticleData(buffer, ZVGU32(args, 1), 0, w->ParticleCount());
}
PHYSICS_BUILTIN(F_ParticleGetDataParticle) {
    NEEDS(3);
    SetReal(result, -1.0);
    CPhysicsWorld* w = ParticleWorld("physics_particle_get_data_particle", &result);
    const int32_t buffer = ZVGI32(args, 1);
    if (w == nullptr || !BufferArg(buffer)) return;
    const int32_t index = ZVGI32(args, 0);
    // The range below ends at index + 1, which would overflow for INT32_MAX. Negative indices are
    // dropped here too, both without an error.
    if (index < 0 || index == INT32_MAX) return;
    // Passes a start and an end, where F_ParticleGetData passes 0 and the particle count. For
    // index 4 the range is 4 to 5, which covers one particle.
    w->WriteParticleData(buffer, ZVGU32(args, 2), index, index + 1);
}
// Nothing about the group under construction is kept here. The shape, point and end builtins below
// carry no group id and act on the same world, so they depend on the order in which a script calls
// them.
PHYSICS_BUILTIN(F_GroupBegin) {
    NEEDS(12);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_begin", nullptr))
        w->BeginParticleGroup(ZVGU32(args, 0), ZVGU32(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                              F(args, 6), F(args, 7), ZVGI32(args, 8), F(args, 9), F(args, 10), ZVGI32(args, 11));
}
PHYSICS_BUILTIN(F_GroupCircle) {
    NEEDS(1);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_circle", nullptr)) w->SetParticleGroupCircle(F(args, 0));
}
PHYSICS_BUILTIN(F_GroupBox) {
    NEEDS(2);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_box", nullptr))
        w->SetParticleGroupBox(F(args, 0), F(args, 1));
}
PHYSICS_BUILTIN(F_GroupPolygon) {
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_polygon", nullptr)) w->SetParticleGroupPolygon();
}
PHYSICS_BUILTIN(F_GroupAddPoint) {
    NEEDS(2);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_add_point", nullptr))
        w->AddParticleGroupPoint(F(args, 0), F(args, 1));
}
// Passes back what the world returns for the finished group, which is how a script gets the number
// to use with the group builtins that take an id.
PHYSICS_BUILTIN(F_GroupEnd) {
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_end", &result)) SetReal(result, w->EndParticleGroup());
}
PHYSICS_BUILTIN(F_GroupJoin) {
    NEEDS(2);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_join", nullptr))
        w->JoinParticleGroups(ZVGI32(args, 0), ZVGI32(args, 1));
}
PHYSICS_BUILTIN(F_GroupDelete) {
    NEEDS(1);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_group_delete", nullptr)) w->DeleteParticleGroup(ZVGI32(args, 0));
}
PHYSICS_BUILTIN(F_GroupGetData) {
    NEEDS(3);
    SetReal(result, -1.0);
    CPhysicsWorld* w = ParticleWorld("physics_particle_group_get_data", &result);
    const int32_t buffer = ZVGI32(args, 1);
    // Only the world and the buffer are checked here; the group id is handed to the world as it
    // is.
    if (w == nullptr || !BufferArg(buffer)) return;
    w->WriteGroupParticleData(ZVGI32(args, 0), buffer, ZVGU32(args, 2));
}
// The group queries: name and quantity.
template <CPhysicsWorld::GroupQuery Q>
struct GroupQueryName;
// The primary template is declared but never defined, so using F_GroupQuery with a quantity that
// has no line below fails to compile instead of reporting a wrong name. The macro is undefined
// right after the list.
#define GROUP_QUERY(q, name) \
    template <>              \
    struct GroupQueryName<CPhysicsWorld::q> { static constexpr const char* text = name; };
GROUP_QUERY(GROUP_COUNT, "physics_particle_group_count")
GROUP_QUERY(GROUP_MASS, "physics_particle_group_get_mass")
GROUP_QUERY(GROUP_INERTIA, "physics_particle_group_get_inertia")
GROUP_QUERY(GROUP_CENTRE_X, "physics_particle_group_get_centre_x")
GROUP_QUERY(GROUP_CENTRE_Y, "physics_particle_group_get_centre_y")
GROUP_QUERY(GROUP_VEL_X, "physics_particle_group_get_vel_x")
GROUP_QUERY(GROUP_VEL_Y, "physics_particle_group_get_vel_y")
GROUP_QUERY(GROUP_ANG_VEL, "physics_particle_group_get_ang_vel")
GROUP_QUERY(GROUP_X, "physics_particle_group_get_x")
GROUP_QUERY(GROUP_Y, "physics_particle_group_get_y")
GROUP_QUERY(GROUP_ANGLE, "physics_particle_group_get_angle")
#undef GROUP_QUERY
template <CPhysicsWorld::GroupQuery Q>
PHYSICS_BUILTIN(F_GroupQuery) {
    // Q serves twice: it picks the name for the error text at compile time and tells the world
    // which quantity to return. A new query therefore needs a GROUP_QUERY line and a table entry,
    // but no new function.
    NEEDS(1);
    if (CPhysicsWorld* w = ParticleWorld(GroupQueryName<Q>::text, &result))
        SetReal(result, w->QueryParticleGroup(ZVGI32(args, 0), Q));
}
PHYSICS_BUILTIN(F_GroupSetFlags) {
    NEEDS(2);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_group_flags", nullptr))
        w->SetParticleGroupFlags(ZVGI32(args, 0), ZVGU32(args, 1));
}
PHYSICS_BUILTIN(F_GroupGetFlags) {
    NEEDS(1);
    // The flags are returned as a real, because a script result is written through SetReal.
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_get_group_flags", &result))
        SetReal(result, w->GetParticleGroupFlags(ZVGI32(args, 0)));
}
// The particle system getters from here on write -1 when there is no world, in addition to the
// error; the setters after them raise the error and leave the result alone.
PHYSICS_BUILTIN(F_ParticleGetMaxCount) {
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_max_count", &result)) SetReal(result, w->GetParticleMaxCount());
}
PHYSICS_BUILTIN(F_ParticleGetRadius) {
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_radius", &result)) SetReal(result, w->GetParticleRadius());
}
PHYSICS_BUILTIN(F_ParticleGetDensity) {
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_density", &result)) SetReal(result, w->GetParticleDensity());
}
PHYSICS_BUILTIN(F_ParticleGetDamping) {
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_damping", &result)) SetReal(result, w->GetParticleDamping());
}
PHYSICS_BUILTIN(F_ParticleGetGravityScale) {
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_gravity_scale", &result))
        SetReal(result, w->GetParticleGravityScale());
}
PHYSICS_BUILTIN(F_ParticleSetMaxCount) {
    NEEDS(1);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_max_count", nullptr))
        w->SetParticleMaxCount(ZVGI32(args, 0));
}
PHYSICS_BUILTIN(F_ParticleSetRadius) {
    NEEDS(1);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_radius", nullptr)) w->SetParticleRadius(F(args, 0));
}
PHYSICS_BUILTIN(F_ParticleSetDensity) {
    NEEDS(1);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_density", nullptr)) w->SetParticleDensity(F(args, 0));
}
PHYSICS_BUILTIN(F_ParticleSetDamping) {
    NEEDS(1);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_damping", nullptr)) w->SetParticleDamping(F(args, 0));
}
PHYSICS_BUILTIN(F_ParticleSetGravityScale) {
    NEEDS(1);
    if (CPhysicsWorld* w = ParticleWorld("physics_particle_set_gravity_scale", nullptr))
        w->SetParticleGravityScale(F(args, 0));
}

// Each row holds the script name, the function and an argument count. Error texts inside the
// builtins carry their own copies of the names, so renaming a row does not change them. A function
// missing from this table cannot be reached from outside, since everything above has internal
// linkage.
const PhysicsBuiltin kBuiltins[] = {
    {"physics_world_create", F_WorldCreate, 1},
    {"physics_world_gravity", F_WorldGravity, 2},
    {"physics_world_update_speed", F_WorldUpdateSpeed, 1},
    {"physics_world_update_iterations", F_WorldUpdateIterations, 1},
    {"physics_world_draw_debug", F_WorldDrawDebug, 1},
    {"physics_pause_enable", F_PauseEnable, 1},
    {"physics_fixture_create", F_FixtureCreate, 0},
    {"physics_fixture_set_kinematic", F_FixtureSetKinematic, 1},
    {"physics_fixture_set_awake", F_FixtureSetAwake, 2},
    {"physics_fixture_set_density", F_FixtureSetDensity, 2},
    {"physics_fixture_set_restitution", F_FixtureSetRestitution, 2},
    {"physics_fixture_set_friction", F_FixtureSetFriction, 2},
    {"physics_fixture_set_collision_group", F_FixtureSetGroup, 2},
    {"physics_fixture_set_sensor", F_FixtureSetSensor, 2},
    {"physics_fixture_set_linear_damping", F_FixtureSetLinearDamping, 2},
    {"physics_fixture_set_angular_damping", F_FixtureSetAngularDamping, 2},
    {"physics_fixture_set_circle_shape", F_FixtureSetCircle, 2},
    {"physics_fixture_set_box_shape", F_FixtureSetBox, 3},
    {"physics_fixture_set_edge_shape", F_FixtureSetEdge, 5},
    {"physics_fixture_set_polygon_shape", F_FixtureSetPolygon, 1},
    {"physics_fixture_set_chain_shape", F_FixtureSetChain, 2},
    {"physics_fixture_add_point", F_FixtureAddPoint, 3},
    {"physics_fixture_bind", F_FixtureBind, 2},
    {"physics_fixture_bind_ext", F_FixtureBindExt, 4},
    {"physics_fixture_delete", F_FixtureDelete, 1},
    {"physics_apply_force", F_ApplyForce, 4},
    {"physics_apply_impulse", F_ApplyImpulse, 4},
    {"physics_apply_angular_impulse", F_ApplyAngularImpulse, 1},
    {"physics_apply_local_force", F_ApplyLocalForce, 4},
    {"physics_apply_local_impulse", F_ApplyLocalImpulse, 4},
    {"physics_apply_torque", F_ApplyTorque, 1},
    {"physics_mass_properties", F_MassProperties, 4},
    {"physics_draw_debug", F_DrawDebug, 0},
    {"physics_test_overlap", F_TestOverlap, 4},
    {"physics_remove_fixture", F_RemoveFixture, 2},
    {"physics_get_density", F_GetMaterial<&CPhysicsObject::GetFixtureDensity>, 1},
    {"physics_get_friction", F_GetMaterial<&CPhysicsObject::GetFixtureFriction>, 1},
    {"physics_get_restitution", F_GetMaterial<&CPhysicsObject::GetFixtureRestitution>, 1},
    {"physics_set_density", F_SetMaterial<&CPhysicsObject::SetFixtureDensity, false>, 2},
    {"physics_set_friction", F_SetMaterial<&CPhysicsObject::SetFixtureFriction, true>, 2},
    {"physics_set_restitution", F_SetMaterial<&CPhysicsObject::SetFixtureRestitution, false>, 2},
    {"physics_joint_distance_create", F_JointDistance, 7},
    {"physics_joint_rope_create", F_JointRope, 8},
    {"physics_joint_revolute_create", F_JointRevolute, 11},
    {"physics_joint_prismatic_create", F_JointPrismatic, 13},
    {"physics_joint_pulley_create", F_JointPulley, 12},
    {"physics_joint_wheel_create", F_JointWheel, 12},
    {"physics_joint_gear_create", F_JointGear, 5},
    {"physics_joint_weld_create", F_JointWeld, 8},
    {"physics_joint_friction_create", F_JointFriction, 7},
    {"physics_joint_enable_motor", F_JointEnableMotor, 2},
    {"physics_joint_get_value", F_JointGetValue, 2},
    {"physics_joint_set_value", F_JointSetValue, 3},
    {"physics_joint_delete", F_JointDelete, 1},
    {"physics_particle_create", F_ParticleCreate, 8},
    {"physics_particle_delete", F_ParticleDelete, 1},
    {"physics_particle_delete_region_circle", F_ParticleDeleteCircle, 3},
    {"physics_particle_delete_region_box", F_ParticleDeleteBox, 4},
    {"physics_particle_delete_region_poly", F_ParticleDeletePoly, 1},
    {"physics_particle_set_flags", F_ParticleSetFlags, 2},
    {"physics_particle_set_category_flags", F_ParticleSetCategoryFlags, 2},
    {"physics_particle_draw", F_ParticleDraw, 4},
    {"physics_particle_draw_ext", F_ParticleDrawExt, 9},
    {"physics_particle_count", F_ParticleCount, 0},
    {"physics_particle_get_data", F_ParticleGetData, 2},
    {"physics_particle_get_data_particle", F_ParticleGetDataParticle, 3},
    {"physics_particle_group_begin", F_GroupBegin, 12},
    {"physics_particle_group_circle", F_GroupCircle, 2},
    {"physics_particle_group_box", F_GroupBox, 3},
    {"physics_particle_group_polygon", F_GroupPolygon, 1},
    {"physics_particle_group_add_point", F_GroupAddPoint, 3},
    {"physics_particle_group_end", F_GroupEnd, 0},
    {"physics_particle_group_join", F_GroupJoin, 2},
    {"physics_particle_group_delete", F_GroupDelete, 1},
    {"physics_particle_group_count", F_GroupQuery<CPhysicsWorld::GROUP_COUNT>, 1},
    {"physics_particle_group_get_data", F_GroupGetData, 3},
    {"physics_particle_group_get_mass", F_GroupQuery<CPhysicsWorld::GROUP_MASS>, 1},
    {"physics_particle_group_get_inertia", F_GroupQuery<CPhysicsWorld::GROUP_INERTIA>, 1},
    {"physics_particle_group_get_centre_x", F_GroupQuery<CPhysicsWorld::GROUP_CENTRE_X>, 1},
    {"physics_particle_group_get_centre_y", F_GroupQuery<CPhysicsWorld::GROUP_CENTRE_Y>, 1},
    {"physics_particle_group_get_vel_x", F_GroupQuery<CPhysicsWorld::GROUP_VEL_X>, 1},
    {"physics_particle_group_get_vel_y", F_GroupQuery<CPhysicsWorld::GROUP_VEL_Y>, 1},
    {"physics_particle_group_get_ang_vel", F_GroupQuery<CPhysicsWorld::GROUP_ANG_VEL>, 1},
    {"physics_particle_group_get_x", F_GroupQuery<CPhysicsWorld::GROUP_X>, 1},
    {"physics_particle_group_get_y", F_GroupQuery<CPhysicsWorld::GROUP_Y>, 1},
    {"physics_particle_group_get_angle", F_GroupQuery<CPhysicsWorld::GROUP_ANGLE>, 1},
    {"physics_particle_set_group_flags", F_GroupSetFlags, 2},
    {"physics_particle_get_group_flags", F_GroupGetFlags, 1},
    {"physics_particle_get_max_count", F_ParticleGetMaxCount, 0},
    {"physics_particle_get_radius", F_ParticleGetRadius, 0},
    {"physics_particle_get_density", F_ParticleGetDensity, 0},
    {"physics_particle_get_damping", F_ParticleGetDamping, 0},
    {"physics_particle_get_gravity_scale", F_ParticleGetGravityScale, 0},
    {"physics_particle_set_max_count", F_ParticleSetMaxCount, 1},
    {"physics_particle_set_radius", F_ParticleSetRadius, 1},
    {"physics_particle_set_density", F_ParticleSetDensity, 1},
    {"physics_particle_set_damping", F_ParticleSetDamping, 1},
    {"physics_particle_set_gravity_scale", F_ParticleSetGravityScale, 1},
};

}  // namespace

// The count is worked out from the array size, so adding a row needs no other change. The table
// has static storage: callers may keep the pointer and must not free it. The count pointer must
// not be null.
const PhysicsBuiltin* Physics_GetBuiltins(int* count) {
    *count = static_cast<int>(sizeof kBuiltins / sizeof kBuiltins[0]);
    return kBuiltins;
}

// ---- the phy_ variables ----

namespace {
// Lists the variables that cannot be handled without a world: those measured in lengths, and the
// collision ones, which are answered by the world itself. Physics_GetVariable calls through w for
// the collision cases with no further null test, so dropping one of them from this list would let
// a null pointer through.
bool NeedsScale(PhysicsVariable v) {
    switch (v) {
    case PHY_POSITION_X: case PHY_POSITION_Y: case PHY_POSITION_XPREVIOUS: case PHY_POSITION_YPREVIOUS:
    case PHY_LINEAR_VELOCITY_X: case PHY_LINEAR_VELOCITY_Y: case PHY_SPEED_X: case PHY_SPEED_Y: case PHY_SPEED:
    case PHY_COM_X: case PHY_COM_Y: case PHY_COLLISION_POINTS: case PHY_COLLISION_X: case PHY_COLLISION_Y:
    case PHY_COL_NORMAL_X: case PHY_COL_NORMAL_Y:
        return true;
    default: return false;
    }
}
}  // namespace

// Reads one variable and tells three outcomes apart: a value in *out, undefined when there is no
// body, no required world or an unknown variable, and nothing when the collision index gives no
// entry. The output is written only for PHY_READ_VALUE. The index matters only for the collision
// points and normals.
PhysicsRead Physics_GetVariable(const CInstance* inst, PhysicsVariable v, int index, double* out) {
    const CPhysicsObject* r = Record(inst);
    if (r == nullptr || r->body == nullptr) return PHY_READ_UNDEFINED;
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (NeedsScale(v) && w == nullptr) return PHY_READ_UNDEFINED;
    const b2Body* b = r->body;
    // Without a world, only variables that do not use the scale reach this point, so the 1 merely
    // gives s a defined value.
    const float s = w != nullptr ? w->scale : 1.0f;
    // Falls back to 1 for a rate of zero or less, because the speed cases divide by it.
    const double fps = FrameRate() > 0 ? FrameRate() : 1;
    const b2Vec2 vel = b->GetLinearVelocity();
    float fx = 0.0f, fy = 0.0f;
    switch (v) {
    case PHY_POSITION_X: *out = b->GetPosition().x / s; break;
    case PHY_POSITION_Y: *out = b->GetPosition().y / s; break;
    case PHY_POSITION_XPREVIOUS: *out = r->previousX / s; break;
    case PHY_POSITION_YPREVIOUS: *out = r->previousY / s; break;
    // Box2D keeps angles in radians, so this and the angular velocity are turned into degrees with
    // the sign unchanged.
    case PHY_ROTATION: *out = b->GetAngle() * 180.0f / PHYSICS_PI; break;
    case PHY_ANGULAR_VELOCITY: *out = b->GetAngularVelocity() * 180.0f / PHYSICS_PI; break;
    case PHY_LINEAR_VELOCITY_X: *out = vel.x / s; break;
    case PHY_LINEAR_VELOCITY_Y: *out = vel.y / s; break;
    // The speed variables are per frame, while the linear velocity ones are per second. A body
    // velocity of 6 at scale 0.1 and 60 frames gives 6 / 0.1 / 60 = 1.
    case PHY_SPEED_X: *out = vel.x / s / fps; break;
    case PHY_SPEED_Y: *out = vel.y / s / fps; break;
    case PHY_SPEED: *out = vel.Length() / s / fps; break;
    case PHY_ANGULAR_DAMPING: *out = b->GetAngularDamping(); break;
    case PHY_LINEAR_DAMPING: *out = b->GetLinearDamping(); break;
    case PHY_BULLET: *out = b->IsBullet() ? 1 : 0; break;
    case PHY_FIXED_ROTATION: *out = b->IsFixedRotation() ? 1 : 0; break;
    case PHY_ACTIVE: *out = b->IsEnabled() ? 1 : 0; break;
    case PHY_MASS: *out = b->GetMass(); break;
    case PHY_INERTIA: *out = b->GetInertia(); break;
    case PHY_COM_X: *out = b->GetWorldCenter().x / s; break;
    case PHY_COM_Y: *out = b->GetWorldCenter().y / s; break;
    case PHY_DYNAMIC: *out = b->GetType() == b2_dynamicBody ? 1 : 0; break;
    case PHY_KINEMATIC: *out = b->GetType() == b2_kinematicBody ? 1 : 0; break;
    // Sleeping is the opposite of Box2D's awake flag, so the two values are swapped.
    case PHY_SLEEPING: *out = b->IsAwake() ? 0 : 1; break;
    case PHY_COLLISION_POINTS: *out = w->GetCollisionPointCount(inst); break;
    case PHY_COLLISION_X:
    case PHY_COLLISION_Y:
        // Both coordinates are fetched in one call and the one asked for is picked afterwards.
        // They are not divided by the scale here, unlike the positions above.
        if (!w->GetCollisionPoint(inst, index, &fx, &fy)) return PHY_READ_NOTHING;
        *out = v == PHY_COLLISION_X ? fx : fy;
        break;
    case PHY_COL_NORMAL_X:
    case PHY_COL_NORMAL_Y:
        if (!w->GetCollisionNormal(inst, index, &fx, &fy)) return PHY_READ_NOTHING;
        *out = v == PHY_COL_NORMAL_X ? fx : fy;
        break;
    default: return PHY_READ_UNDEFINED;
    }
    return PHY_READ_VALUE;
}

// Writes one variable and returns true only if it was applied or if Physics_Refuse says so. The
// checks run in a fixed order: room and world for scaled variables, then the record, then the
// value. Several readable variables, such as mass and the centre of mass, have no case and cannot
// be set.
bool Physics_SetVariable(CInstance* inst, PhysicsVariable v, double value) {
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (NeedsScale(v)) {
        // Having no room at all fails quietly, while a room without a world raises an error.
        if (!HasRoom()) return false;
        if (w == nullptr) {
            Error_Raise("Can not set any physics properties as physics has not been in this room.");
            return false;
        }
    }
    CPhysicsObject* r = Record(inst);
    if (r == nullptr || r->body == nullptr) {
        Error_Raise("Can not set the physics property for object \"%s\", as physics have not been enabled for this "
                    "object.",
                    ObjectName(ObjectIndex(inst)));
        return false;
    }
    b2Body* b = r->body;
    const float val = static_cast<float>(value);
    // Tested after the narrowing, so a finite double too large for a float, such as 1e39, is
    // caught too once it has become infinity. A NaN would otherwise spread into the body's
    // position or velocity.
    if (!std::isfinite(val)) return Physics_Refuse("b2IsValid(value)");
    const float s = w != nullptr ? w->scale : 1.0f;
    // Needs no guard against zero, unlike the getter, because it is only multiplied with; a rate
    // of 0 turns a speed write into velocity 0.
    const float fps = static_cast<float>(FrameRate());
    const b2Vec2 vel = b->GetLinearVelocity();
    switch (v) {
    // SetPosition takes both coordinates, so the other one is read back from the body. It is
    // already in world units and must not be scaled again. The velocity cases do the same with
    // vel.
    case PHY_POSITION_X: r->SetPosition(val * s, b->GetPosition().y); break;
    case PHY_POSITION_Y: r->SetPosition(b->GetPosition().x, val * s); break;
    case PHY_ROTATION: r->SetRotation(val); break;
    case PHY_ANGULAR_VELOCITY: r->SetAngularVelocity(val); break;
    case PHY_LINEAR_VELOCITY_X: r->SetLinearVelocity(val * s, vel.y); break;
    case PHY_LINEAR_VELOCITY_Y: r->SetLinearVelocity(vel.x, val * s); break;
    // Reverses the getter's conversion: a speed of 1 at scale 0.1 and 60 frames becomes 1 * 0.1 *
    // 60 = 6.
    case PHY_SPEED_X: r->SetLinearVelocity(val * s * fps, vel.y); break;
    case PHY_SPEED_Y: r->SetLinearVelocity(vel.x, val * s * fps); break;
    case PHY_ANGULAR_DAMPING:
    case PHY_LINEAR_DAMPING:
        // Zero is allowed and switches damping off; a negative value is refused before it reaches
        // the body.
        if (!(std::isfinite(val) && val >= 0.0f)) {
            return Physics_Refuse("b2IsValid(damping) && damping >= 0.0f");
        }
        if (v == PHY_ANGULAR_DAMPING) b->SetAngularDamping(val);
        else b->SetLinearDamping(val);
        break;
    // Numbers stand for flags here, and true begins above one half: 0.5 counts as false and 0.6 as
    // true.
    case PHY_BULLET: b->SetBullet(val > 0.5f); break;
    case PHY_FIXED_ROTATION: b->SetFixedRotation(val > 0.5f); break;
    case PHY_ACTIVE:
        // Box2D does not allow a body to be enabled or disabled while its world is locked, which
        // it is during a step, for instance inside contact callbacks. Testing first turns that
        // into a refusal in place of a failed assertion in the library.
        if (b->GetWorld()->IsLocked()) {
            return Physics_Refuse("m_world->IsLocked() == false");
        }
        b->SetEnabled(val > 0.5f);
        break;
    // Variables that can only be read end up here and return false without an error of their own.
    default: return false;
    }
    return true;
}
