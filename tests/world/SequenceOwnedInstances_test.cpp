// A sequence instance letting go of the room instances it holds: each
// leaves the sequence, and those the sequence created are destroyed.
#include <gtest/gtest.h>

#include <vector>

#include "core/GC.h"
#include "sequence/TimeLine_Main.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"

namespace {

TEST(SequenceOwnedInstances, ReleasedInstancesLeaveTheSequenceAndCreatedOnesAreDestroyed) {
    GC_SetActive(false);
    g_sequenceScriptHooks.releaseInstance = Instance_ReleaseFromSequence;
    CObjectDef object(0);
    auto* q = new CSequence();
    std::vector<CInstance*> made;
    for (int i = 0; i < 2; ++i) {
        auto* inst = new CInstance(float(i), 0.0f, Instance_NextId(), 0, false);
        inst->object = &object;
        inst->instanceFlags |= INSTANCE_FLAG_IN_SEQUENCE | 0x800000u;
        inst->ownerSequence = q;
        Instance_AddToIdTable(inst);
        made.push_back(inst);
    }
    auto* s = new CSequenceInstance();
    KeyframePathKey first, second, gone;
    first.items = {q, &first};
    second.items = {q, &second};
    gone.items = {q, &gone};
    s->ownedInstances[first] = {made[0]->id, 0};
    s->ownedInstances[second] = {made[1]->id, 1};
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
    s->ReleaseOwnedInstances();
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
