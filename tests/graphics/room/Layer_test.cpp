// Room layers and their elements: ids, depth order, names, depth changes and
// merges, element order around active and deactivated instances, element and
// layer deletion (with the Destroy events of a whole game), the pools, layer
// scripts kept alive through the collector, element instantiation and the
// per-frame layer step.
#include "graphics/room/Layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "support/CollectedGlobal.h"
#include "core/Timing.h"
#include "datawriter/DataWriter.h"
#include "particles/Particle_Main.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "sequence/TimeLine_Main.h"
#include "support/CaptureConsole.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace Layer_test {

namespace {

// The layers of a room from the front, after checking that the back links,
// the tail and the count agree with the forward walk.
std::vector<CLayer*> LayersOf(const CRoom& room) {
    std::vector<CLayer*> out;
    // Starting from null makes the first check demand that the head has no back link. After the
    // loop `prev` is the last layer visited, or still null for an empty room, which is the value
    // the tail must have.
    CLayer* prev = nullptr;
    for (CLayer* l = room.layerHead; l != nullptr; l = l->next) {
        EXPECT_EQ(l->prev, prev) << "back link of layer " << l->id;
        out.push_back(l);
        prev = l;
    }
    EXPECT_EQ(room.layerTail, prev);
    EXPECT_EQ(room.layerCount, static_cast<int32_t>(out.size()));
    return out;
}

// The elements of a layer from the front, with the same checks.
std::vector<CLayerElement*> ElementsOf(const CLayer* layer) {
    std::vector<CLayerElement*> out;
    CLayerElement* prev = nullptr;
    // Recounts by hand what the layer keeps in `steppedCount`. Only backgrounds, sprites and
    // tilemaps count, so a layer of two instances, a tile and a sprite must report 1. Code that
    // links or unlinks an element has to keep this figure in step with `count`.
    int32_t stepped = 0;
    for (CLayerElement* e = layer->elements.head; e != nullptr; e = e->next) {
        EXPECT_EQ(e->prev, prev) << "back link of element " << e->id;
        EXPECT_EQ(e->layer, layer) << "owner of element " << e->id;
        out.push_back(e);
        prev = e;
        if (e->kind == LayerElement_Background || e->kind == LayerElement_Sprite || e->kind == LayerElement_Tilemap)
            ++stepped;
    }
    EXPECT_EQ(layer->elements.tail, prev);
    EXPECT_EQ(layer->elements.count, static_cast<int32_t>(out.size()));
    EXPECT_EQ(layer->elements.steppedCount, stepped) << "backgrounds, sprites and tilemaps of layer " << layer->id;
    return out;
}

// Goes through `LayersOf`, so asking for the depths also checks the links, the tail and the count.
std::vector<int32_t> Depths(const CRoom& room) {
    std::vector<int32_t> out;
    for (CLayer* l : LayersOf(room)) out.push_back(l->depth);
    return out;
}

// Gives every element and layer of the room back to the pools, keeping the
// instances alive.
void ClearRoom(CRoom* room) {
    // Reads the head afresh on every turn because the body takes that layer off the list; a saved
    // `next` pointer is not needed. The elements go first, so the layer is empty when it is
    // unlinked and handed to the pool.
    while (CLayer* l = room->layerHead) {
        while (CLayerElement* e = l->elements.head) Layer_RemoveElement(room, l, e, false);
        Layer_UnlinkLayer(room, l);
        LayerPool_GiveLayer(l);
    }
}

class LayerTest : public ::testing::Test {
protected:
    // Suppression lets a test raise an error on purpose and go on; the raised count and the last
    // message are still recorded, which the script test reads.
    void SetUp() override {
        Layer_InitPools();
        Error_SetSuppressed(true);
    }
    // The room is cleared while the instances still exist, because removing a bound element writes
    // to its instance (layer back to -1, on-layer flag off). Deleting the instances first would
    // leave those writes on freed memory. Each instance also leaves the id table before its
    // delete, so that the table keeps no pointer to it.
    void TearDown() override {
        ClearRoom(&room);
        for (CInstance* i : instances) {
            Instance_RemoveFromIdTable(i);
            delete i;
        }
        Error_SetSuppressed(false);
    }

    // A live instance in the id table; deactivated ones also stand on the
    // deactivated list.
    CInstance* MakeInstance(bool deactivated = false) {
        // Ids run 200000, 200001 and so on with the size of the vector, which does not shrink
        // during a test, so they stay unique within it.
        auto* inst = new CInstance(0.0f, 0.0f, 200000 + static_cast<int>(instances.size()), -1, false);
        // The flags have to be set before the instance is bound, since the place of its element in
        // the layer depends on whether the instance is active at that moment.
        if (deactivated) inst->instanceFlags |= INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_ON_DEACTIVATED_LIST;
        Instance_AddToIdTable(inst);
        instances.push_back(inst);
        return inst;
    }
    // Adds without instantiating (the last argument is false). A failed add returns -1, hence the
    // check for an id of 0 or more.
    CLayerElement* AddKind(CLayer* layer, int32_t kind) {
        CLayerElement* e = LayerPool_TakeElement(kind);
        EXPECT_GE(Layer_AddElement(&room, layer, e, false), 0);
        return e;
    }
    // An instance element bound to the instance.
    CLayerElement* AddInstance(CLayer* layer, CInstance* inst) {
        // The instance id must be stored before the add: with the last argument true the add looks
        // the instance up by that id and binds it at once. An id that names no instance would
        // leave `instance` null.
        auto* e = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(LayerElement_Instance));
        e->instanceId = inst->id;
        EXPECT_GE(Layer_AddElement(&room, layer, e, true), 0);
        EXPECT_EQ(e->instance, inst);
        return e;
    }

    CRoom room;
    std::vector<CInstance*> instances;
};

// Runs first in the program: nothing has taken an element id before it.
TEST_F(LayerTest, ElementIdsStartAtZeroAndRunTimeLayerIdsFollowTheLargestDataId) {
    // With a null room the layer is made but stands on no room's list, so it can go straight back
    // to the pool without being unlinked.
    CLayer* data = Layer_Create(nullptr, 0, nullptr);
    ASSERT_NE(data, nullptr);
    LayerPool_GiveLayer(data);
    // Data layers of several rooms raise the base to the largest id seen.
    for (int32_t id : {12, 40, 33}) Layer_RaiseIdBase(id);
    // 33 arrives after 40 and must not lower the base; the first layer made at run time then gets
    // 40 + 1 = 41.
    EXPECT_EQ(Layer_GetIdBase(), 40);

    CRoom other;
    CLayer* first = Layer_Create(&room, 0, "a");
    CLayer* second = Layer_Create(&other, 0, "b");
    EXPECT_EQ(first->id, 41);
    EXPECT_EQ(second->id, 42) << "the counter is process-wide, whatever room gets the layer";
    EXPECT_EQ(Layer_FindById(&room, 41), first);
    EXPECT_EQ(Layer_FindById(&room, 42), nullptr);
    EXPECT_EQ(Layer_FindById(&other, 42), second);

    EXPECT_EQ(AddKind(first, LayerElement_Sprite)->id, 0);
    EXPECT_EQ(AddKind(first, LayerElement_Tile)->id, 1);
    // The fixture clears only its own room, so the local one has to hand its layer back here
    // before it goes out of scope.
    ClearRoom(&other);
}

TEST_F(LayerTest, NewLayersGoAfterEveryLayerOfEqualDepth) {
    CLayer* a = Layer_Create(&room, 10, "a");
    CLayer* b = Layer_Create(&room, 0, "b");
    CLayer* c = Layer_Create(&room, 10, "c");
    CLayer* d = Layer_Create(&room, 20, "d");
    CLayer* e = Layer_Create(&room, 10, "e");
    // Sorted by depth, ties in order of creation: b at 0, then a, c and e at 10, then d at 20.
    EXPECT_EQ(LayersOf(room), (std::vector<CLayer*>{b, a, c, e, d}));
    CLayer* f = Layer_CreateDynamic(&room, -5);
    EXPECT_TRUE(f->dynamic);
    EXPECT_EQ(f->name, nullptr);
    EXPECT_EQ(room.layerHead, f);
    // Unlinking takes the layer off the list and out of the id lookup but leaves the object whole,
    // so `c->id` can still be read below. It is given to the pool only after that.
    Layer_UnlinkLayer(&room, c);
    EXPECT_EQ(LayersOf(room), (std::vector<CLayer*>{f, b, a, e, d}));
    EXPECT_EQ(Layer_FindById(&room, c->id), nullptr);
    LayerPool_GiveLayer(c);
}

TEST_F(LayerTest, NamesMatchIgnoringAsciiCaseFirstInListOrderAndUnnamedNever) {
    // Made first but at depth 50, so it stands behind the match at -10. The search follows list
    // order and not creation order, and finds this one only after the front one is gone.
    CLayer* deep = Layer_Create(&room, 50, "Background");
    CLayer* front = Layer_Create(&room, -10, "BACKground");
    Layer_CreateDynamic(&room, -20);  // unnamed, at the front
    CLayer* accented = Layer_Create(&room, 0, "\xC3\x89tage");  // "Étage"
    struct Case {
        const char* query;
        CLayer* expected;
    } cases[] = {
        {"background", front},  // two matches: the one nearer the front
        {"BACKGROUND", front},
        {"Background", front},
        {"\xC3\x89TAGE", accented},  // ASCII letters fold, the rest must match
        {"\xC3\xA9tage", nullptr},   // "étage": no folding beyond ASCII
        {"", nullptr},               // unnamed layers are never found
        {"Backgroun", nullptr},
        {nullptr, nullptr},
    };
    // The null query reaches the finder as null; the conditional only supplies printable text for
    // the failure message.
    for (const Case& c : cases) EXPECT_EQ(Layer_FindByName(&room, c.query), c.expected) << (c.query ? c.query : "null");
    Layer_UnlinkLayer(&room, front);
    LayerPool_GiveLayer(front);
    EXPECT_EQ(Layer_FindByName(&room, "background"), deep);
}

TEST_F(LayerTest, SetDepthLandsBeforeOrAfterLayersAtTheNewDepth) {
    struct Case {
        int32_t from;
        int32_t to;
        int moved;  // expected index of the moved layer
    } cases[] = {
        {100, 50, 1},  // smaller depth: before the two at 50
        {10, 50, 3},   // greater depth: after them
        {50, 50, 2},   // unchanged: stays where it was made (after p)
        {100, -5, 0},  // to the front
        {10, 500, 4},  // to the back
    };
    for (const Case& c : cases) {
        // Every case starts from an empty room, so the expected index depends only on the five
        // layers made below.
        ClearRoom(&room);
        Layer_Create(&room, 0, "zero");
        Layer_Create(&room, 50, "p");
        // Made between p and q so that a layer starting at 50 sits between its equals. Moving 100
        // -> 50 turns zero, p, q, m, far into zero, m, p, q, far (index 1). Moving 10 -> 50 turns
        // zero, m, p, q, far into zero, p, q, m, far (index 3). For 50 -> 50 the order zero, p, m,
        // q, far is left alone (index 2).
        CLayer* moved = Layer_Create(&room, c.from, "m");
        Layer_Create(&room, 50, "q");
        Layer_Create(&room, 200, "far");
        Layer_SetDepth(&room, moved, c.to, false);
        std::vector<CLayer*> order = LayersOf(room);
        ASSERT_EQ(order.size(), 5u);
        EXPECT_EQ(moved->depth, c.to);
        EXPECT_EQ(order[static_cast<size_t>(c.moved)], moved) << c.from << " -> " << c.to;
        std::vector<int32_t> depths = Depths(room);
        // Whatever the landing place among equals, depths must not decrease from front to back, as
        // the placing of new layers counts on that order.
        for (size_t i = 1; i < depths.size(); ++i) EXPECT_LE(depths[i - 1], depths[i]) << c.from << " -> " << c.to;
    }
}

TEST_F(LayerTest, AddElementAtDepthPicksTheLayerByDynamicOnly) {
    CLayer* named = Layer_Create(&room, 5, "named");
    CLayerElement* s1 = LayerPool_TakeElement(LayerElement_Sprite);
    // The last two arguments are separate choices: false leaves the element uninstantiated, true
    // asks for a dynamic layer only. As none exists at depth 5 yet, one is made.
    const int32_t id1 = Layer_AddElementAtDepth(&room, 5, s1, false, true);
    ASSERT_GE(id1, 0);
    CLayer* dyn = s1->layer;
    ASSERT_NE(dyn, named) << "dynamicOnly ignores the named layer at the depth";
    EXPECT_TRUE(dyn->dynamic);
    EXPECT_EQ(dyn->depth, 5);
    // The new dynamic layer goes behind the named one of equal depth. That makes the named layer
    // the first at depth 5, which decides where the tile lands further down.
    EXPECT_EQ(LayersOf(room), (std::vector<CLayer*>{named, dyn}));

    CLayerElement* s2 = LayerPool_TakeElement(LayerElement_Sprite);
    EXPECT_GE(Layer_AddElementAtDepth(&room, 5, s2, false, true), 0);
    EXPECT_EQ(s2->layer, dyn) << "the dynamic layer is reused";

    CLayerElement* s3 = LayerPool_TakeElement(LayerElement_Tile);
    EXPECT_GE(Layer_AddElementAtDepth(&room, 5, s3, false, false), 0);
    EXPECT_EQ(s3->layer, named) << "without dynamicOnly the first layer at the depth serves";

    CLayerElement* lost = LayerPool_TakeElement(LayerElement_Sprite);
    // The call itself uses up an id, so `counter + 1` is the one the next successful add would
    // hand out. Looking it up after the failed add shows that nothing was entered under it.
    const int32_t counter = Layer_NextElementId();
    EXPECT_EQ(Layer_AddElementAtDepth(&room, 7, lost, false, false), -1);
    EXPECT_EQ(lost->layer, nullptr);
    EXPECT_EQ(Layer_FindElement(&room, counter + 1), nullptr) << "no id was registered";
    EXPECT_EQ(LayersOf(room).size(), 2u) << "no layer was made";
    // A failed add does not take the element over: it still belongs to the caller, who must return
    // it to the pool.
    LayerPool_GiveElement(lost);
    EXPECT_EQ(Layer_FindElement(&room, id1), s1);
}

TEST_F(LayerTest, DeleteElementDeletesAnEmptiedDynamicLayerOnly) {
    CLayer* named = Layer_Create(&room, 1, "keep");
    CLayer* dyn = Layer_CreateDynamic(&room, 2);
    CLayer* dyn2 = Layer_CreateDynamic(&room, 3);
    const int32_t onNamed = AddKind(named, LayerElement_Sprite)->id;
    const int32_t onDyn = AddKind(dyn, LayerElement_Tile)->id;
    const int32_t first = AddKind(dyn2, LayerElement_Sprite)->id;
    const int32_t second = AddKind(dyn2, LayerElement_Sprite)->id;
    // The ids are copied now because a deleted layer goes back to the pool, where its fields
    // return to their defaults, so `dyn2->id` could not be relied on afterwards.
    const int32_t dynId = dyn->id, dyn2Id = dyn2->id;

    // The third argument asks for the layer to go too if this empties it. The request has no
    // effect on a named layer.
    Layer_DeleteElement(&room, onNamed, true, false);
    EXPECT_EQ(Layer_FindById(&room, named->id), named) << "named layers stay when emptied";
    EXPECT_EQ(named->elements.count, 0);
    EXPECT_EQ(Layer_FindElement(&room, onNamed), nullptr);

    // Same situation on a dynamic layer but without the request, so the empty layer stays and
    // still appears in the final list.
    Layer_DeleteElement(&room, onDyn, false, false);
    EXPECT_EQ(Layer_FindById(&room, dynId), dyn) << "only when asked";

    Layer_DeleteElement(&room, first, true, false);
    EXPECT_EQ(Layer_FindById(&room, dyn2Id), dyn2) << "not while it holds an element";
    Layer_DeleteElement(&room, second, true, false);
    EXPECT_EQ(Layer_FindById(&room, dyn2Id), nullptr);
    EXPECT_EQ(LayersOf(room), (std::vector<CLayer*>{named, dyn}));
    Layer_DeleteElement(&room, second, true, false);  // an id not in use: nothing
    EXPECT_EQ(LayersOf(room).size(), 2u);
}

TEST_F(LayerTest, ElementsKeepActiveInstancesFirstAndDeactivatedOnesLast) {
    CLayer* layer = Layer_Create(&room, 0, "mixed");
    CInstance* off = MakeInstance(true);
    CInstance* b = MakeInstance();
    CInstance* a = MakeInstance();
    // Active instances go to the front, so b lands ahead of the deactivated one and a ahead of b.
    // The newest active instance is therefore first.
    CLayerElement* eOff = AddInstance(layer, off);
    CLayerElement* eB = AddInstance(layer, b);
    CLayerElement* eA = AddInstance(layer, a);
    EXPECT_EQ(ElementsOf(layer), (std::vector<CLayerElement*>{eA, eB, eOff}));
    // Other kinds are inserted right behind the leading run of active instances. Each new one
    // lands at that same spot and pushes the earlier ones back: sprite, then tile before it, then
    // tilemap before both.
    CLayerElement* sprite = AddKind(layer, LayerElement_Sprite);
    CLayerElement* tile = AddKind(layer, LayerElement_Tile);
    CLayerElement* map = AddKind(layer, LayerElement_Tilemap);
    EXPECT_EQ(ElementsOf(layer), (std::vector<CLayerElement*>{eA, eB, map, tile, sprite, eOff}));

    // An unbound instance element ends the leading run of active instances.
    auto* unbound = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(LayerElement_Instance));
    // No instance has this id, so the add with instantiation keeps the element on the layer with a
    // null `instance`.
    unbound->instanceId = 999999;
    Layer_AddElement(&room, layer, unbound, true);
    EXPECT_EQ(unbound->instance, nullptr);
    // With the unbound element at the head, the run of active instances has length zero, so the
    // background goes to the very front and not behind eB.
    CLayerElement* bg = AddKind(layer, LayerElement_Background);
    EXPECT_EQ(ElementsOf(layer), (std::vector<CLayerElement*>{bg, unbound, eA, eB, map, tile, sprite, eOff}));

    CLayerElement* last = LayerPool_TakeElement(LayerElement_Sprite);
    // `Layer_InsertElement` is called directly here, without the add that normally gives the id,
    // so the id is set by hand. With `atEnd` the sprite goes even behind the deactivated instance.
    last->id = Layer_NextElementId();
    Layer_InsertElement(&room, layer, last, true);
    EXPECT_EQ(ElementsOf(layer).back(), last) << "atEnd appends";
}

TEST_F(LayerTest, BindingMovesAnInstanceOffItsOldElementAndReleaseKeepsTheElement) {
    CLayer* l1 = Layer_Create(&room, 0, "one");
    CLayer* l2 = Layer_Create(&room, 1, "two");
    CInstance* inst = MakeInstance();
    CLayerElement* oldEl = AddInstance(l1, inst);
    const int32_t oldId = oldEl->id;
    EXPECT_TRUE(oldEl->runtimeCreated);
    EXPECT_NE(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER, 0u);
    EXPECT_EQ(inst->layer, l1->id);

    // An instance sits on at most one element through binding: giving it a second one removes the
    // first from its layer and from the id lookup, and points the instance's map entry at the new
    // one.
    CLayerElement* newEl = AddInstance(l2, inst);
    EXPECT_EQ(inst->layer, l2->id);
    EXPECT_EQ(l1->elements.count, 0) << "the old element left its layer";
    EXPECT_EQ(Layer_FindElement(&room, oldId), nullptr) << "and the element-id map";
    auto* mapped = room.instanceElementMap.Find(inst->id);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->v, newEl);

    // Release undoes the binding only. The element keeps its place, its id and its `instanceId`,
    // and that stored id is what lets the instantiate call below find the same instance again.
    Layer_ReleaseElement(&room, newEl);
    EXPECT_FALSE(newEl->runtimeCreated);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(newEl)->instance, nullptr);
    EXPECT_EQ(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER, 0u);
    EXPECT_EQ(inst->layer, -1);
    EXPECT_EQ(Layer_FindElement(&room, newEl->id), newEl) << "a released element stays registered";
    Layer_InstantiateElement(&room, l2, newEl);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(newEl)->instance, inst) << "and binds again";

    // Removing the element unbinds the instance and keeps it alive.
    Layer_DeleteElement(&room, newEl->id, false, false);
    EXPECT_EQ(inst->layer, -1);
    EXPECT_EQ(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER, 0u);
    EXPECT_EQ(room.instanceElementMap.Find(inst->id), nullptr);
    // The removed flag marks an instance that is being destroyed; it must stay clear when only the
    // element goes away.
    EXPECT_EQ(inst->instanceFlags & INSTANCE_FLAG_REMOVED, 0u);

    // Removing an element that never bound leaves the instance where it is.
    AddInstance(l1, inst);
    // This element carries the instance's id but is added without instantiating, so it holds no
    // instance. Deleting it must go by what it is bound to and not by the id, or the instance
    // would wrongly lose its place on l1.
    auto* stale = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(LayerElement_Instance));
    stale->instanceId = inst->id;
    Layer_AddElement(&room, l2, stale, false);
    Layer_DeleteElement(&room, stale->id, false, false);
    EXPECT_EQ(inst->layer, l1->id);
    EXPECT_NE(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER, 0u);
}

// Two unbound elements may name one instance id (the map keeps the newer):
// removing the older must not take the newer one's map entry with it.
TEST_F(LayerTest, RemovingAnElementLeavesAnotherElementsInstanceEntry) {
    CLayer* layer = Layer_Create(&room, 0, "waiting");
    auto* older = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(LayerElement_Instance));
    // Fixture instances start at 200000, so this id belongs to none of them and both elements stay
    // unbound.
    older->instanceId = 123456;
    Layer_AddElement(&room, layer, older, false);
    auto* newer = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(LayerElement_Instance));
    newer->instanceId = 123456;
    Layer_AddElement(&room, layer, newer, false);
    ASSERT_NE(room.instanceElementMap.Find(123456), nullptr);
    // The second add overwrites the entry of the first, since the map holds one element for an
    // instance id.
    EXPECT_EQ(room.instanceElementMap.Find(123456)->v, newer);

    // A removal that erased by instance id alone would drop the newer element's entry here. The
    // entry may go only if it points at the element being removed, which is the case in the second
    // delete.
    Layer_DeleteElement(&room, older->id, false, false);
    auto* entry = room.instanceElementMap.Find(123456);
    ASSERT_NE(entry, nullptr) << "the newer element is still reachable by the instance id";
    EXPECT_EQ(entry->v, newer);
    Layer_DeleteElement(&room, newer->id, false, false);
    EXPECT_EQ(room.instanceElementMap.Find(123456), nullptr);
}

TEST_F(LayerTest, SequenceElementsGetAnInstanceAndParticleElementsASystem) {
    CLayer* layer = Layer_Create(&room, 0, "assets");
    CLayerSequenceElement* seq = Layer_NewSequenceElement();
    seq->sequence = 3;  // names no sequence: the instance keeps speed scale 1
    seq->headPosition = 4.5f;
    seq->speedScale = 2.0f;
    Layer_AddElement(&room, layer, seq, true);
    EXPECT_TRUE(seq->runtimeCreated);
    CSequenceInstance* instance = SequenceManager::GetInstance(seq->instance);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->sequenceIndex, 3);
    EXPECT_EQ(instance->headPosition, 4.5f);
    // The element asks for 2 but its sequence index resolves to nothing, so that scale is not
    // passed on, while the head position of 4.5 is.
    EXPECT_EQ(instance->speedScale, 1.0f);
    EXPECT_EQ(instance->elementID, seq->id);
    // The room keeps a separate list of its sequence element ids. It has to follow adds and
    // removals, and is back to 0 after the delete below.
    ASSERT_EQ(room.sequenceElementCount, 1);
    EXPECT_EQ(room.sequenceElementIds[0], seq->id);

    CLayerParticleElement* part = Layer_NewParticleElement();
    part->systemAsset = 2;  // outside the (empty) asset table: a system without emitters
    Layer_AddElement(&room, layer, part, true);
    ASSERT_TRUE(ParticleSystem_Exists(part->system));
    EXPECT_EQ(ParticleSystem_Get(part->system)->emitterCount, 0);

    // Copied because the instance is gone after the delete; the lookup has to use the number and
    // not the pointer.
    const int32_t id = instance->id;
    Layer_DeleteElement(&room, seq->id, false, false);
    EXPECT_EQ(SequenceManager::GetInstance(id), nullptr) << "removing the element ends its instance";
    EXPECT_EQ(room.sequenceElementCount, 0);
    // The particle element is still on the layer, and its system would otherwise outlive this
    // test. Later tests thus begin without particle systems.
    ParticleSystem_DestroyAll();
}

TEST_F(LayerTest, PoolsRefillByTheirGrowthCountWhichThenDoubles) {
    // Index 0 is the layer pool. The count may exceed 32 if the pool has grown already, so the
    // checks below are relative to this start value.
    const int32_t before = LayerPool_Allocated(0);
    EXPECT_GE(before, 32);
    std::vector<CLayer*> taken;
    while (LayerPool_FreeCount(0) > 0) taken.push_back(LayerPool_TakeLayer());
    // Read while the pool is empty and before the take that triggers the refill. From a start of
    // 32 the 33rd take adds 32 (64 in all) and growth becomes 64; the 65th adds 64, giving 128 =
    // 32 + 32 * 3.
    const int32_t growth = LayerPool_GrowthCount(0);
    taken.push_back(LayerPool_TakeLayer());
    EXPECT_EQ(LayerPool_Allocated(0), before + growth);
    EXPECT_EQ(LayerPool_GrowthCount(0), growth * 2);
    if (before == 32) {
        EXPECT_EQ(growth, 32) << "the 33rd layer refills with 32";
    }
    while (LayerPool_FreeCount(0) > 0) taken.push_back(LayerPool_TakeLayer());
    taken.push_back(LayerPool_TakeLayer());
    EXPECT_EQ(LayerPool_Allocated(0), before + growth * 3) << "the next refill adds twice as many";
    for (CLayer* l : taken) {
        ASSERT_NE(l, nullptr);
        // The layer takes over the duplicated string. Name and depth are changed on purpose so
        // that the defaults checked below prove a reset and not merely untouched fields.
        l->TakeName(MemStrDup("x"));
        l->depth = 9;
        LayerPool_GiveLayer(l);
    }
    // Last in, first out, with the defaults back.
    CLayer* again = LayerPool_TakeLayer();
    // The last layer given back is the first handed out again, so this is an object that was
    // certainly dirtied above.
    EXPECT_EQ(again, taken.back());
    EXPECT_EQ(again->name, nullptr);
    EXPECT_EQ(again->depth, 0);
    EXPECT_EQ(again->id, -1);
    // The default begin script is the number -1, which names no script, while the effect defaults
    // to undefined. The two must not be confused when testing for "not set".
    EXPECT_EQ(again->beginScript.Kind(), VALUE_NUMBER);
    EXPECT_EQ(again->beginScript.real, -1.0);
    EXPECT_EQ(again->effect.Kind(), VALUE_UNDEFINED);
    LayerPool_GiveLayer(again);
}

TEST_F(LayerTest, ElementChurnAllocatesNothingOnceThePoolsHoldEnough) {
    CLayer* layer = Layer_Create(&room, 0, "churn");
    int32_t ids[200];
    // One round adds 200 elements, tiles at even and sprites at odd positions, and then deletes
    // them by id, so pools and id maps are both filled and emptied.
    auto churn = [&] {
        for (int i = 0; i < 200; ++i) {
            CLayerElement* e = LayerPool_TakeElement(i % 2 ? LayerElement_Sprite : LayerElement_Tile);
            ids[i] = Layer_AddElement(&room, layer, e, true);
        }
        for (int32_t id : ids) Layer_DeleteElement(&room, id, false, false);
    };
    churn();  // warm-up: the maps reach their size
    const int64_t before = MemoryManager::AllocationCount();
    for (int round = 0; round < 5; ++round) churn();
    EXPECT_EQ(MemoryManager::AllocationCount(), before);
    EXPECT_EQ(layer->elements.count, 0);
    // The equality above would also hold for a counter that never moves; one real allocation rules
    // that out.
    void* block = MemAlloc(24);
    EXPECT_EQ(MemoryManager::AllocationCount(), before + 1) << "the counter sees an allocation";
    MemFree(block);
}

TEST_F(LayerTest, TheLayerScriptInstanceIsMadeOnceAndDeletedByInitPools) {
    EXPECT_EQ(Layer_GetScriptInstance(), nullptr);
    Layer_EnsureScriptInstance();
    CInstance* inst = Layer_GetScriptInstance();
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->x, 0.0f);
    EXPECT_EQ(inst->y, 0.0f);
    EXPECT_EQ(inst->object_index, Object_GetInternalIndex());
    Layer_EnsureScriptInstance();
    EXPECT_EQ(Layer_GetScriptInstance(), inst) << "made on first need only";
    // Resetting the pools also deletes the script instance, so a pointer obtained from
    // `Layer_GetScriptInstance` must not be kept across this call.
    Layer_InitPools();
    EXPECT_EQ(Layer_GetScriptInstance(), nullptr);
}

TEST_F(LayerTest, MergingADynamicLayerSplicesItsThreeRunsIntoTheTarget) {
    CLayer* target = Layer_CreateDynamic(&room, 20);
    CLayer* moving = Layer_CreateDynamic(&room, 10);
    CLayer* named = Layer_Create(&room, 20, "named");  // not a merge target
    // target: A1, sT, D1; moving: A2, sM, D2
    CInstance* d1 = MakeInstance(true);
    CInstance* a1 = MakeInstance();
    CLayerElement* eD1 = AddInstance(target, d1);
    CLayerElement* eA1 = AddInstance(target, a1);
    CLayerElement* sT = AddKind(target, LayerElement_Sprite);
    CInstance* d2 = MakeInstance(true);
    CInstance* a2 = MakeInstance();
    CLayerElement* eD2 = AddInstance(moving, d2);
    CLayerElement* eA2 = AddInstance(moving, a2);
    CLayerElement* sM = AddKind(moving, LayerElement_Sprite);
    ASSERT_EQ(ElementsOf(target), (std::vector<CLayerElement*>{eA1, sT, eD1}));
    ASSERT_EQ(ElementsOf(moving), (std::vector<CLayerElement*>{eA2, sM, eD2}));
    // Taken before the merge, because the moving layer is returned to the pool by it and loses its
    // id.
    const int32_t movingId = moving->id;
    const int32_t freeBefore = LayerPool_FreeCount(0);

    Layer_SetDepth(&room, moving, 20, true);
    // Each run of the moving layer goes in front of the same run of the target. Simply joining the
    // lists would give eA2, sM, eD2, eA1, sT, eD1, with an active instance behind a deactivated
    // one, which breaks the order that insertion and stepping depend on.
    EXPECT_EQ(ElementsOf(target), (std::vector<CLayerElement*>{eA2, eA1, sM, sT, eD2, eD1}));
    EXPECT_EQ(LayersOf(room), (std::vector<CLayer*>{target, named}));
    EXPECT_EQ(Layer_FindById(&room, movingId), nullptr);
    EXPECT_EQ(LayerPool_FreeCount(0), freeBefore + 1) << "the emptied layer went back to the pool";
    // The merge has to rewrite the owner on both sides: the layer id in each bound instance and
    // the layer of each element, including the sprite, which has no instance.
    EXPECT_EQ(a2->layer, target->id);
    EXPECT_EQ(d2->layer, target->id);
    CLayer* found = nullptr;
    EXPECT_EQ(Layer_FindElement(&room, sM->id, &found), sM);
    EXPECT_EQ(found, target);
}

TEST_F(LayerTest, WithoutMergingADynamicLayerMovesAfterTheOnesAtItsDepth) {
    CLayer* target = Layer_CreateDynamic(&room, 20);
    CLayer* moving = Layer_CreateDynamic(&room, 10);
    AddKind(moving, LayerElement_Sprite);
    // The last argument forbids merging, so two dynamic layers share depth 20. Coming from a
    // smaller depth, the moved one lands behind the other.
    Layer_SetDepth(&room, moving, 20, false);
    EXPECT_EQ(LayersOf(room), (std::vector<CLayer*>{target, moving}));
    EXPECT_EQ(moving->elements.count, 1);
    // A named layer never merges, even when asked.
    CLayer* named = Layer_Create(&room, 0, "n");
    Layer_SetDepth(&room, named, 20, true);
    EXPECT_EQ(LayersOf(room), (std::vector<CLayer*>{target, moving, named}));
}

TEST_F(LayerTest, LayerScriptsTakeScriptIndicesAndRejectOtherValues) {
    CLayer* layer = Layer_Create(&room, 0, "scripted");
    EXPECT_FALSE(layer->HasBeginScript()) << "the pool default -1 names no script";
    EXPECT_FALSE(layer->HasEndScript());
    RValue i64;
    // The value is filled in field by field to get exactly an integer kind, as the constructor
    // used for the other cases makes a real.
    i64.i64 = 4;
    i64.flags = 0;
    i64.kind = VALUE_INT64;
    RValue yes;
    yes.i64 = 1;
    yes.flags = 0;
    yes.kind = VALUE_BOOL;
    const int errors = Error_RaisedCount();
    // 0 is in the list because it is a valid script index; a test for "non-zero" would reject it.
    // Only the bound at -1 separates a script from none.
    for (const RValue& v : {RValue(3.0), i64, yes, RValue(0.0)}) {
        layer->SetBeginScript(v);
        EXPECT_TRUE(layer->HasBeginScript());
    }
    layer->SetEndScript(RValue(-1.0));
    EXPECT_FALSE(layer->HasEndScript());
    EXPECT_EQ(Error_RaisedCount(), errors);

    RValue text;
    // A string is refused even though its text reads as a number: nothing is converted. The setter
    // raises one error and the end script keeps its -1.
    RValue_InitString(&text, "3");
    text.flags = 0;
    layer->SetBeginScript(text);
    EXPECT_EQ(Error_RaisedCount(), errors + 1);
    EXPECT_STREQ(Error_LastRaised(), "layer_script_begin :: invalid script reference");
    layer->SetEndScript(text);
    EXPECT_STREQ(Error_LastRaised(), "layer_script_end :: invalid script reference");
    EXPECT_FALSE(layer->HasEndScript()) << "a text never names a script";
    EXPECT_EQ(layer->gcProxy, nullptr) << "plain values need no proxy";
}

TEST_F(LayerTest, StepLayersScrollsAndAnimatesUpToTheFirstDeactivatedInstance) {
    CLayer* layer = Layer_Create(&room, 0, "bg");
    layer->hspeed = 1.5f;
    layer->vspeed = -2.0f;
    // Speed type 0 counts in images per second, type 1 in images per frame.
    auto addBackground = [&](float speed, int32_t speedType) {
        auto* e = static_cast<CLayerBackgroundElement*>(LayerPool_TakeElement(LayerElement_Background));
        e->background = new LayerBackground();
        e->background->imageSpeed = speed;
        e->background->speedType = speedType;
        Layer_AddElement(&room, layer, e, false);
        return e->background;
    };
    LayerBackground* behind = addBackground(1.0f, 1);   // after the deactivated instance
    // Binding a deactivated instance to this layer puts its element ahead of the background
    // already there, which is how that background ends up behind it. The two backgrounds added
    // next go in front of the instance.
    AddInstance(layer, MakeInstance(true));
    LayerBackground* perSecond = addBackground(30.0f, 0);
    LayerBackground* perFrame = addBackground(0.25f, 1);
    AddInstance(layer, MakeInstance());
    // Order: active instance, perFrame, perSecond, deactivated instance, behind.
    g_GameSpeedClock.SetFPS(60.0);

    Run_SetGameSpeedMode(false);
    room.StepLayers();
    EXPECT_EQ(layer->x, 0.0f) << "nothing outside game-speed mode";

    Run_SetGameSpeedMode(true);
    // Two steps: x = 2 * 1.5 = 3 and y = 2 * -2 = -4. The per-frame background advances 2 * 0.25 =
    // 0.5, the per-second one 2 * 30 / 60 = 1.
    room.StepLayers();
    room.StepLayers();
    // The mode is global state, so it is switched off before the checks and does not leak into the
    // next test.
    Run_SetGameSpeedMode(false);
    EXPECT_FLOAT_EQ(layer->x, 3.0f);
    EXPECT_FLOAT_EQ(layer->y, -4.0f);
    EXPECT_FLOAT_EQ(perFrame->imageIndex, 0.5f);
    EXPECT_FLOAT_EQ(perSecond->imageIndex, 1.0f);  // 30 frames a second at 60 fps
    EXPECT_EQ(behind->imageIndex, 0.0f) << "elements behind a deactivated instance are not stepped";
}

TEST_F(LayerTest, StepLayersReachesABackgroundAddedToALayerOfInstancesAndLeavesARemovedOne) {
    CLayer* layer = Layer_Create(&room, 0, "instances");
    layer->hspeed = 1.0f;
    AddInstance(layer, MakeInstance());
    AddInstance(layer, MakeInstance());
    g_GameSpeedClock.SetFPS(60.0);
    Run_SetGameSpeedMode(true);
    // The layer holds no stepped element at this point, so `steppedCount` is 0. Skipping the walk
    // over elements is fine then, but the scrolling must still happen.
    room.StepLayers();
    EXPECT_FLOAT_EQ(layer->x, 1.0f) << "a layer of instances still scrolls";

    auto* e = static_cast<CLayerBackgroundElement*>(LayerPool_TakeElement(LayerElement_Background));
    e->background = new LayerBackground();
    e->background->imageSpeed = 0.25f;
    e->background->speedType = 1;
    LayerBackground* bg = e->background;
    // Raises `steppedCount` from 0 to 1 on a layer that was already stepped without one, so the
    // next step has to notice the change and walk past both instances to reach the background.
    Layer_AddElement(&room, layer, e, false);
    // Called for its checks alone; the returned list is not used.
    ElementsOf(layer);
    room.StepLayers();
    EXPECT_FLOAT_EQ(bg->imageIndex, 0.25f);
    EXPECT_FLOAT_EQ(layer->x, 2.0f);

    // Takes the element off the list without deleting it, so the pointer and its background stay
    // valid and the test is responsible for it until it is added again at the end.
    Layer_UnlinkElement(layer, e);
    ElementsOf(layer);
    room.StepLayers();
    Run_SetGameSpeedMode(false);
    EXPECT_FLOAT_EQ(bg->imageIndex, 0.25f) << "an element off the list is not stepped";
    EXPECT_FLOAT_EQ(layer->x, 3.0f);
    Layer_AddElement(&room, layer, e, false);  // handed back with the room
}

// ---- layer scripts held by method values ----

void NoOpScript(RValue& result, CInstance*, CInstance*, int, RValue*) { result.InitReal(0.0); }

class LayerScriptGCTest : public LayerTest {
protected:
    // The collected global must exist before anything is set up that may hold collected values,
    // and is closed last for the same reason: the base teardown first gives the layers back, which
    // lets go of their proxies, and only then can the live count reach 0.
    void SetUp() override {
        global_ = OpenCollectedGlobal();
        LayerTest::SetUp();
    }
    void TearDown() override {
        LayerTest::TearDown();
        CloseCollectedGlobal();
        EXPECT_EQ(GC_LiveCount(), 0) << "every layer proxy and script is freed";
    }
    static RValue MakeMethod() { return NativeMethodValue(NoOpScript); }
    ZVObjectBase* global_ = nullptr;
};

TEST_F(LayerScriptGCTest, AMethodScriptLivesAsLongAsItsLayer) {
    CLayer* layer = Layer_Create(&room, 0, "scripted");
    RValue method = MakeMethod();
    // A raw pointer kept for identity only. It does not hold the object, so the table lookups at
    // the end may use it, but it must not be dereferenced there.
    ZVObjectBase* function = method.obj;
    layer->SetBeginScript(method);
    EXPECT_TRUE(layer->HasBeginScript());
    ASSERT_NE(layer->gcProxy, nullptr);
    RValue effect = MakeMethod();
    ZVObjectBase* effectObject = effect.obj;
    layer->SetEffect(effect);
    // Drops the test's own references, so that from here on the layer's proxy is the only holder
    // and the collections below really test it.
    method = RValue();
    effect = RValue();

    GC_CollectAll();
    GC_CollectAll();
    EXPECT_TRUE(GC_IsInTable(function)) << "the layer's proxy marks its script";
    EXPECT_TRUE(GC_IsInTable(effectObject)) << "and its effect";
    EXPECT_EQ(layer->beginScript.obj, function);

    // Deleting the layer drops the proxy; the script goes with the next collection.
    Layer_Delete(&room, layer->id);
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_FALSE(GC_IsInTable(function));
    EXPECT_FALSE(GC_IsInTable(effectObject));
}

// ---- deleting a layer destroys its instances through their events ----

std::vector<std::string> g_trace;
// An event function receives only instances, so the room and the layer id it needs for the nested
// delete are passed through these globals.
CRoom* g_layerRoom = nullptr;
int32_t g_layerId = -1;

void Log(const char* what, CInstance* self) { g_trace.push_back(std::string(what) + " " + std::to_string(self->id)); }
// Runs while the outer delete is still working through the layer. A nested delete that did its
// work again would visit instances twice and hand the layer to the pool twice.
void twl_Object_obj_l_Destroy_0(CInstance* self, CInstance*) {
    Log("destroy", self);
    Layer_Delete(g_layerRoom, g_layerId);  // re-entry: must do nothing
}
void twl_Object_obj_l_CleanUp_0(CInstance* self, CInstance*) { Log("cleanup", self); }

// The values are both positions in `kCode` and the `codeIndex` stored in the game data, so the
// order here and in that table must agree.
enum Code { L_DESTROY, L_CLEANUP, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {TW_TEST_CODE(twl_Object_obj_l_Destroy_0), TW_TEST_CODE(twl_Object_obj_l_CleanUp_0)};
TestLinkage<CODE_COUNT> g_linkage;
int LayerDelete_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }

std::vector<uint8_t> WriteGame(uint32_t generation = 1) {
    twdata::Writer w;
    StartGameFile(w, {0}, generation);  // 1: no layer mode, the room start places nothing on layers
    twdata::Object o;
    o.name = "obj_l";
    o.events = {{.type = 1, .subtype = 0, .codeIndex = L_DESTROY}, {.type = 12, .subtype = 0, .codeIndex = L_CLEANUP}};
    twdata::AddObjects(w, {o});
    twdata::Room r;
    r.name = "rm_layers";
    // The tests bind these three instances by their ids, so the ids here and in the tests must
    // match.
    r.instances = {{.x = 0, .y = 0, .object = 0, .id = 100001},
                   {.x = 0, .y = 0, .object = 0, .id = 100002},
                   {.x = 0, .y = 0, .object = 0, .id = 100003}};
    twdata::AddRooms(w, {r});
    return BuildGameFile(w);
}

class LayerDeleteTest : public WorldGameTest {
protected:
    void SetUp() override {
        g_trace.clear();
        LoadGame(WriteGame(), LayerDelete_Link);
        Layer_InitPools();
    }
    // Elements are removed before the world is torn down, while the game's instances that they are
    // bound to still exist.
    void TearDown() override {
        ClearRoom(&layers);
        g_layerRoom = nullptr;
        WorldGameTest::TearDown();
    }
    // Works only after `Run_Start`, as the instance is looked up by id and has to have been
    // created by the room start.
    CLayerElement* Bind(CLayer* layer, int32_t id) {
        auto* e = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(LayerElement_Instance));
        e->instanceId = id;
        Layer_AddElement(&layers, layer, e, true);
        EXPECT_NE(e->instance, nullptr) << id;
        return e;
    }
    // A room apart from the running one: it holds only layers, while the instances bound to them
    // live in the current room.
    CRoom layers;
};

TEST_F(LayerDeleteTest, DeletingALayerDestroysItsInstancesOnceAndIgnoresReentry) {
    Run_Start();
    ASSERT_NE(Room_GetCurrent(), nullptr);
    CLayer* layer = Layer_Create(&layers, 0, "doomed");
    CLayer* other = Layer_Create(&layers, 1, "spared");
    g_layerRoom = &layers;
    g_layerId = layer->id;
    Bind(layer, 100001);
    Bind(layer, 100002);
    Layer_AddElement(&layers, layer, LayerPool_TakeElement(LayerElement_Sprite), false);
    Bind(other, 100003);
    const int32_t freeBefore = LayerPool_FreeCount(0);

    Layer_Delete(&layers, layer->id);
    // 100002 was bound last and so stands first, and its destroy and clean-up both run before
    // 100001 is touched. The sprite on the layer goes as well but has no events to log.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"destroy 100002", "cleanup 100002", "destroy 100001",
                                                 "cleanup 100001"}));
    EXPECT_EQ(Layer_FindById(&layers, g_layerId), nullptr);
    // `Layer_Delete` ran three times for this layer, once from the test and once from each of the
    // two destroy events, yet the pool gains exactly one.
    EXPECT_EQ(LayerPool_FreeCount(0), freeBefore + 1) << "given back once";
    EXPECT_EQ(LayersOf(layers), (std::vector<CLayer*>{other}));
    for (int id : {100001, 100002}) {
        // The instances can still be found here: the delete only marks them as removed and takes
        // them off the layer. Freeing waits for the end of the frame, so code running in between
        // can still hold the pointers.
        CInstance* inst = Instance_FindById(id);
        ASSERT_NE(inst, nullptr);
        EXPECT_NE(inst->instanceFlags & INSTANCE_FLAG_REMOVED, 0u) << id;
        EXPECT_EQ(inst->layer, -1);
    }
    CInstance* spared = Instance_FindById(100003);
    EXPECT_EQ(spared->instanceFlags & INSTANCE_FLAG_REMOVED, 0u);
    EXPECT_EQ(spared->layer, other->id);

    MainLoop_Iterate();  // the marked instances leave at the end of the frame
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    EXPECT_EQ(g_trace.size(), 4u) << "no event ran twice";
}

TEST_F(LayerDeleteTest, TheTargetRoomIsTheStoredRecordOfAnExistingRoomElseTheCurrentOne) {
    Run_Start();
    CRoom* current = Room_GetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(Layer_GetTargetRoomIndex(), -1);
    EXPECT_EQ(Layer_GetTargetRoom(), current);
    Layer_SetTargetRoom(0);
    EXPECT_EQ(Layer_GetTargetRoom(), Room_Find(0)) << "the stored record, not the running copy";
    EXPECT_NE(Layer_GetTargetRoom(), current);
    // An index without a room is stored as it is and read back as 7; only the lookup falls back to
    // the current room.
    Layer_SetTargetRoom(7);  // no such room
    EXPECT_EQ(Layer_GetTargetRoom(), current);
    EXPECT_EQ(Layer_GetTargetRoomIndex(), 7);
    // The target outlives the test, so it is put back to -1, the value for "use the current room".
    Layer_SetTargetRoom(-1);
}

// The frame's update steps the current room's layers only in layer mode.
class LayerFrameTest : public WorldGameTest {};

TEST_F(LayerFrameTest, TheFrameStepsTheCurrentRoomsLayersInLayerModeOnly) {
    // Generation 2 has layer mode and generation 1 does not. The same layer and the same two
    // frames are used for both, so the mode alone explains the different result.
    for (uint32_t generation : {2u, 1u}) {
        LoadGame(WriteGame(generation), LayerDelete_Link);
        Run_Start();
        CRoom* room = Room_GetCurrent();
        ASSERT_NE(room, nullptr);
        CLayer* layer = Layer_Create(room, 12345, "scrolling");
        layer->hspeed = 2.0f;
        layer->vspeed = 0.5f;
        MainLoop_Iterate();
        MainLoop_Iterate();
        // Two frames at speeds 2 and 0.5 give 4 and 1. Each frame must step the layer exactly
        // once; a second step per frame would show up as 8 and 2.
        if (generation >= 2) {
            EXPECT_EQ(layer->x, 4.0f);
            EXPECT_EQ(layer->y, 1.0f);
        } else {
            EXPECT_EQ(layer->x, 0.0f) << "no layer step without layer mode";
        }
        // Ends the game and tears the fixture down by hand so that the second load starts fresh.
        // The test framework calls `TearDown` once more after the body, so it must tolerate being
        // repeated.
        EndGame();
        TearDown();
    }
}

}  // namespace

}  // namespace Layer_test
