// Instances on layers: placed on dynamic layers by depth when they are made,
// moved when their depth changes (through the world's depth-change list),
// re-placed when they are deactivated and reactivated, the `layer` variable
// and the two console messages of a broken binding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Console.h"
#include "graphics/Draw_Frame.h"
#include "graphics/room/Layer.h"
#include "support/CaptureConsole.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace LayerInstances_test {

namespace {

// A room with the named layers "front" (depth 0) and "back" (depth 200),
// current while the test runs, with the layer system in use.
class LayerInstancesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Run_SetGameSpeedMode(true);
        room = new CRoom();
        Room_SetCurrent(room, -1);
        front = Layer_Create(room, 0, "front");
        back = Layer_Create(room, 200, "back");
        saved = DebugConsole;
        DebugConsole = &console;
    }
    void TearDown() override {
        DebugConsole = saved;
        Room_SetCurrent(nullptr, -1);
        delete room;
        CInstanceList_Clear(&DepthChangeList);
        Run_SetGameSpeedMode(false);
    }

    CInstance* Make(float depth) {
        auto* inst = new CInstance(0.0f, 0.0f, Instance_NextId(), 0, false);
        inst->depth = depth;
        room->AddInstance(inst);
        return inst;
    }
    CLayer* LayerOf(const CInstance* inst) { return Layer_FindById(room, inst->layer); }
    // The instance ids of a layer's instance elements in list order; -1
    // stands for any other element.
    static std::vector<int32_t> Order(const CLayer* layer) {
        std::vector<int32_t> out;
        for (CLayerElement* e = layer->elements.head; e != nullptr; e = e->next)
            out.push_back(e->kind == LayerElement_Instance ? static_cast<CLayerInstanceElement*>(e)->instanceId : -1);
        return out;
    }
    // Sets the depth as a script does and runs the world's list update.
    void SetDepth(CInstance* inst, float depth) {
        inst->depth = depth;
        CInstanceList_AddUnique(&DepthChangeList, inst);
        UpdateActiveLists();
        EXPECT_EQ(DepthChangeList.count, 0) << "the list is emptied";
    }

    CRoom* room = nullptr;
    CLayer* front = nullptr;
    CLayer* back = nullptr;
    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

}  // namespace

// Instances without a layer go to the dynamic layer of their depth truncated
// toward zero, made between the layers around it and shared; the layer goes
// when its last instance does.
TEST_F(LayerInstancesTest, DynamicLayersByTruncatedDepth) {
    CInstance* a = Make(100.0f);
    CInstance* b = Make(100.0f);
    CLayer* shared = LayerOf(a);
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->dynamic);
    EXPECT_EQ(shared->depth, 100);
    EXPECT_EQ(LayerOf(b), shared);
    EXPECT_EQ(shared->prev, front);
    EXPECT_EQ(shared->next, back);
    EXPECT_EQ(Order(shared), (std::vector<int32_t>{b->id, a->id}));
    const int32_t sharedId = shared->id;
    room->RemoveInstance(a, true);
    EXPECT_NE(Layer_FindById(room, sharedId), nullptr);
    room->RemoveInstance(b, true);
    EXPECT_EQ(Layer_FindById(room, sharedId), nullptr) << "an emptied dynamic layer is deleted";
    EXPECT_EQ(room->layerCount, 2);

    struct Case {
        float depth;
        int32_t layerDepth;
    } cases[] = {{-99.7f, -99}, {10.9f, 10}, {-0.5f, 0}};
    for (const Case& c : cases) {
        CInstance* inst = Make(c.depth);
        CLayer* layer = LayerOf(inst);
        ASSERT_NE(layer, nullptr) << c.depth;
        EXPECT_TRUE(layer->dynamic) << c.depth;
        EXPECT_EQ(layer->depth, c.layerDepth) << c.depth;
        EXPECT_EQ(inst->depth, float(c.layerDepth)) << "the instance takes its layer's depth";
        room->RemoveInstance(inst, true);
    }
    EXPECT_EQ(room->layerCount, 2) << "a named layer at depth 0 is never used for depth -0.5";
}

// A depth change: within 20 of its layer an instance alone on a dynamic layer
// takes the layer along (merging into a dynamic layer already there);
// farther, it moves to another dynamic layer; on a named layer it stays while
// the truncated depth is unchanged and leaves otherwise.
TEST_F(LayerInstancesTest, DepthChangesMoveInstancesBetweenLayers) {
    CInstance* inst = Make(100.0f);
    const int32_t first = inst->layer;
    SetDepth(inst, 110.0f);
    EXPECT_EQ(inst->layer, first) << "moved with its layer";
    EXPECT_EQ(LayerOf(inst)->depth, 110);
    EXPECT_EQ(LayerOf(inst)->next, back);

    SetDepth(inst, 140.0f);
    EXPECT_NE(inst->layer, first) << "too far: another layer";
    EXPECT_EQ(Layer_FindById(room, first), nullptr) << "the old layer was emptied and deleted";
    EXPECT_EQ(LayerOf(inst)->depth, 140);

    // Merging: another instance sits on a dynamic layer at 150.
    CInstance* other = Make(150.0f);
    const int32_t existing = other->layer;
    const int32_t moving = inst->layer;
    SetDepth(inst, 150.0f);
    EXPECT_EQ(inst->layer, existing) << "merged into the layer already at 150";
    EXPECT_EQ(Layer_FindById(room, moving), nullptr);
    EXPECT_EQ(Order(LayerOf(inst)).size(), 2u);

    // A named layer keeps an instance whose truncated depth is unchanged.
    CLayer* named = Layer_Create(room, 100, "named");
    CInstance* placed = Make(0.0f);
    Layer_RemoveInstance(room, placed);
    Layer_AddInstanceToLayer(room, named, placed);
    EXPECT_EQ(placed->depth, 100.0f);
    SetDepth(placed, 100.5f);
    EXPECT_EQ(placed->layer, named->id);
    SetDepth(placed, 50.0f);
    ASSERT_NE(LayerOf(placed), nullptr);
    EXPECT_NE(placed->layer, named->id);
    EXPECT_TRUE(LayerOf(placed)->dynamic);
    EXPECT_EQ(LayerOf(placed)->depth, 50);
    EXPECT_NE(Layer_FindById(room, named->id), nullptr) << "a named layer stays, empty";
    EXPECT_EQ(named->elements.count, 0);
}

// Deactivation puts the instance's element behind every other element of its
// layer; reactivation brings it to the front. New elements of other kinds
// stay between the active and the deactivated instances.
TEST_F(LayerInstancesTest, ActivationReordersElements) {
    CInstance* a = Make(100.0f);
    CInstance* b = Make(100.0f);
    CInstance* c = Make(100.0f);
    CLayer* layer = LayerOf(a);
    auto* sprite = LayerPool_TakeElement(LayerElement_Sprite);
    Layer_AddElement(room, layer, sprite, false);
    EXPECT_EQ(Order(layer), (std::vector<int32_t>{c->id, b->id, a->id, -1}));

    c->Deactivate();
    room->UpdateActive();
    EXPECT_EQ(Order(layer), (std::vector<int32_t>{b->id, a->id, -1, c->id}));
    auto* tile = LayerPool_TakeElement(LayerElement_Tile);
    Layer_AddElement(room, layer, tile, false);
    EXPECT_EQ(Order(layer), (std::vector<int32_t>{b->id, a->id, -1, -1, c->id}));

    c->Activate();
    room->UpdateActive();
    EXPECT_EQ(Order(layer), (std::vector<int32_t>{c->id, b->id, a->id, -1, -1}));
    EXPECT_EQ(c->layer, layer->id);
}

// The `layer` variable: a layer id that names no layer leaves the instance on
// no layer with the id recorded; an existing id puts it on that layer.
TEST_F(LayerInstancesTest, LayerVariable) {
    CInstance* inst = Make(100.0f);
    const int32_t dynamicId = inst->layer;
    Layer_SetInstanceLayer(room, inst, 4242);
    EXPECT_EQ(inst->layer, 4242);
    EXPECT_EQ(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER, 0u);
    EXPECT_EQ(Layer_FindById(room, dynamicId), nullptr);
    EXPECT_EQ(Layer_GetInstanceLayerId(room, inst->id), -1);

    Layer_SetInstanceLayer(room, inst, back->id);
    EXPECT_EQ(inst->layer, back->id);
    EXPECT_NE(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER, 0u);
    EXPECT_EQ(inst->depth, 200.0f);
    EXPECT_EQ(Layer_GetInstanceLayerId(room, inst->id), back->id);
}

// Binding an instance its element already holds, or removing it through a
// layer that does not hold its element, says so on the debug console and
// changes nothing.
TEST_F(LayerInstancesTest, BrokenBindingsAreReported) {
    CInstance* inst = Make(100.0f);
    CLayer* layer = LayerOf(inst);
    inst->instanceFlags &= ~INSTANCE_FLAG_ON_LAYER;
    Layer_AddInstanceToLayer(room, back, inst);
    EXPECT_NE(console.text.find("Attempting to add instance " + std::to_string(inst->id) +
                                " multiple times to a layer\n"),
              std::string::npos)
        << console.text;
    EXPECT_EQ(back->elements.count, 0);
    EXPECT_EQ(layer->elements.count, 1);
    inst->instanceFlags |= INSTANCE_FLAG_ON_LAYER;

    Layer_RemoveInstanceFromLayer(room, front, inst);
    EXPECT_NE(console.text.find("Layer system integrity compromised, instance " + std::to_string(inst->id) +
                                " not on layer " + std::to_string(front->id) + "\n"),
              std::string::npos)
        << console.text;
    EXPECT_EQ(inst->layer, layer->id);
    EXPECT_NE(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER, 0u);
    EXPECT_EQ(Layer_GetInstanceLayerId(room, inst->id), layer->id);
}

// The element a room placed for an instance id on one layer, when the
// instance is bound to another layer, moves there: the instance's layer id
// always names the layer holding its element, and removing the instance
// later finds it.
TEST_F(LayerInstancesTest, ReusedElementFollowsTheInstanceToItsLayer) {
    auto* element = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(LayerElement_Instance));
    element->instanceId = lastInstanceId + 1;
    const int32_t elementId = Layer_AddElement(room, front, element, false);
    CInstance* inst = Make(100.0f);
    ASSERT_EQ(inst->id, element->instanceId);
    CLayer* layer = LayerOf(inst);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(element->instance, inst) << "the placed element is reused";
    EXPECT_EQ(element->layer, layer);
    EXPECT_EQ(front->elements.count, 0);
    CLayer* found = nullptr;
    EXPECT_EQ(Layer_FindElement(room, elementId, &found), element);
    EXPECT_EQ(found, layer);

    const int32_t layerId = layer->id;
    room->RemoveInstance(inst, true);
    EXPECT_EQ(console.text.find("integrity"), std::string::npos) << console.text;
    EXPECT_EQ(Layer_FindById(room, layerId), nullptr);
    EXPECT_EQ(Layer_FindElement(room, elementId), nullptr);
}

}  // namespace LayerInstances_test
