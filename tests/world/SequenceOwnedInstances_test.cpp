// A sequence instance letting go of the room instances it holds: each
// leaves the sequence, and those the sequence created are destroyed.
#include <gtest/gtest.h>

#include <vector>

#include "core/GC.h"
#include "sequence/Sequence_Eval.h"
#include "sequence/TimeLine_Main.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"

namespace SequenceOwnedInstances_test {

namespace {

TEST(SequenceOwnedInstances, ReleasedInstancesLeaveTheSequenceAndCreatedOnesAreDestroyed) {
    // The test creates and deletes its objects by hand, so the collector stays off until the last
    // line turns it back on.
    GC_SetActive(false);
    // The hook is a global, so it is set back to nullptr at the end and does not carry over into
    // later tests.
    g_sequenceScriptHooks.releaseInstance = Instance_ReleaseFromSequence;
    CObjectDef object(0);
    auto* q = new CSequence();
    std::vector<CInstance*> made;
    for (int i = 0; i < 2; ++i) {
        auto* inst = new CInstance(float(i), 0.0f, Instance_NextId(), 0, false);
        // The definition lives on the stack, so the instances that point at it must be deleted
        // before the test returns.
        inst->object = &object;
        inst->instanceFlags |= INSTANCE_FLAG_IN_SEQUENCE | 0x800000u;
        inst->ownerSequence = q;
        // The ownership entries below hold ids, not pointers, so an instance has to be in the id
        // table to be found from its entry.
        Instance_AddToIdTable(inst);
        made.push_back(inst);
    }
    auto* s = new CSequenceInstance();
    KeyframePathKey first, second, gone;
    // All three keys start with the same sequence; the key's own address as second item is what
    // keeps them distinct in the map.
    first.items = {q, &first};
    second.items = {q, &second};
    gone.items = {q, &gone};
    // The second value tells the cases apart: 0 for an instance the sequence merely found, 1 for
    // one it created and must destroy.
    s->ownedInstances[first] = {made[0]->id, 0};
    s->ownedInstances[second] = {made[1]->id, 1};
    // An id of -1 marks an entry that holds nothing, the same state a release leaves behind.
    s->ownedInstances[gone] = {-1, 1};
    s->ReleaseOwnedInstances();
    for (CInstance* inst : made) {
        EXPECT_EQ(inst->instanceFlags & (INSTANCE_FLAG_IN_SEQUENCE | 0x800000u), 0u);
        EXPECT_EQ(inst->ownerSequence, nullptr);
    }
    EXPECT_EQ(made[0]->instanceFlags & INSTANCE_FLAG_DESTROYED, 0u) << "found, not created by the sequence";
    EXPECT_NE(made[1]->instanceFlags & INSTANCE_FLAG_DESTROYED, 0u) << "created by the sequence";
    for (const auto& [path, owned] : s->ownedInstances) EXPECT_EQ(owned.instanceId, -1);
    // An id that names no instance is let go quietly.
    s->ownedInstances[first] = {987654, 1};
    // The other two entries are still at -1, so this call also covers releasing a second time.
    s->ReleaseOwnedInstances();
    // Destruction has only flagged made[1], so both instances are still allocated; each leaves the
    // id table before its memory goes.
    for (CInstance* inst : made) {
        Instance_RemoveFromIdTable(inst);
        delete inst;
    }
    SequenceObject_Destroy(s);
    SequenceObject_Destroy(q);
    g_sequenceScriptHooks.releaseInstance = nullptr;
    GC_SetActive(true);
}

}  // namespace

namespace {

// The evaluation's hooks on real room instances: marking, releasing and
// writing what an instance key drives.
TEST(SequenceResourceHooks, MarkAndUpdateReachTheRoomInstance) {
    GC_SetActive(false);
    // A copy of the whole hook table, put back at the end because installing replaces the global
    // one.
    const SequenceResourceHooks saved = g_sequenceResourceHooks;
    Sequence_InstallResourceHooks();
    CObjectDef object(0);
    auto* inst = new CInstance(0.0f, 0.0f, Instance_NextId(), 0, false);
    inst->object = &object;
    Instance_AddToIdTable(inst);
    auto* s = new CSequenceInstance();
    const SequenceResourceHooks& h = g_sequenceResourceHooks;
    ASSERT_TRUE(h.instanceLive(inst->id));
    EXPECT_FALSE(h.instanceLive(inst->id + 1000));
    h.markInstance(inst->id, s, true, true);
    EXPECT_EQ(inst->instanceFlags & (INSTANCE_FLAG_IN_SEQUENCE | 0x800000u), INSTANCE_FLAG_IN_SEQUENCE | 0x800000u);
    EXPECT_EQ(inst->ownerSequence, s);
    // Here 0x800000 stays set, whereas ReleaseOwnedInstances in the test above leaves both flags
    // clear.
    h.markInstance(inst->id, nullptr, false, false);
    EXPECT_EQ(inst->instanceFlags & (INSTANCE_FLAG_IN_SEQUENCE | 0x800000u), 0x800000u)
        << "release clears only the in-sequence flag; destruction clears the other";
    EXPECT_EQ(inst->ownerSequence, nullptr);

    // Values are paired with a set switch; alpha has none of its own and goes with setBlend.
    SequenceInstanceUpdate u;
    u.visible = true;
    u.setPosition = true;
    u.x = 12;
    u.y = 34;
    u.setAngle = true;
    u.angle = -360;
    u.setScale = true;
    u.xscale = -2;
    u.yscale = 3;
    u.setBlend = true;
    u.blend = 0x00FF80;
    u.alpha = 0.5f;
    u.setImageIndex = true;
    u.imageIndex = 4;
    h.updateInstance(inst->id, u);
    EXPECT_NE(inst->instanceFlags & INSTANCE_FLAG_VISIBLE, 0u);
    EXPECT_FLOAT_EQ(inst->x, 12);
    EXPECT_FLOAT_EQ(inst->y, 34);
    EXPECT_FLOAT_EQ(inst->image_xscale, -2);
    EXPECT_FLOAT_EQ(inst->image_yscale, 3);
    EXPECT_EQ(inst->image_blend, 0x00FF80u);
    EXPECT_FLOAT_EQ(inst->image_alpha, 0.5f);
    EXPECT_FLOAT_EQ(inst->image_index, 4);
    EXPECT_EQ(inst->instanceFlags & INSTANCE_FLAG_SIMPLE_DRAW, 0u) << "a blended, turned instance is not simple";
    // With every switch at its default, the update hides the instance and x stays at the 12
    // written before.
    SequenceInstanceUpdate hide;
    h.updateInstance(inst->id, hide);
    EXPECT_EQ(inst->instanceFlags & INSTANCE_FLAG_VISIBLE, 0u);
    EXPECT_FLOAT_EQ(inst->x, 12) << "a hidden instance keeps its place";

    Instance_RemoveFromIdTable(inst);
    delete inst;
    SequenceObject_Destroy(s);
    g_sequenceResourceHooks = saved;
    GC_SetActive(true);
}

}  // namespace

}  // namespace SequenceOwnedInstances_test
