// A room's layers as the data file gives them: built from a writer-made file
// (manifest keys included), copied into the running room at room start,
// instances bound at room start, saved and restored, and broken layer data
// refused with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "data/Buffer.h"
#include "datawriter/DataWriter.h"
#include "graphics/device/LayerEffectParams.h"
#include "graphics/room/Layer.h"
#include "script/CompiledLinkage.h"
#include "shell/GameData.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace RoomLayers_test {

namespace {

// rm_layers (0) and rm_other (1). obj_a (0) has depth 100, obj_deep (1) 40.
// Instances 100001, 100002, 100004 are listed on the "Instances" layer;
// 100003 is on no layer of the data.
const char* const kManifest = R"({
  "general": {"version": 14, "generation": 2, "room_order": [0, 1], "last_instance_id": 100010},
  "options": {},
  "objects": [{"name": "obj_a", "depth": 100}, {"name": "obj_deep", "depth": 40}],
  "rooms": [
    {"name": "rm_layers",
     "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}, {"x": 2, "y": 2, "object": 0, "id": 100002},
                   {"x": 3, "y": 3, "object": 0, "id": 100004}, {"x": 4, "y": 4, "object": 1, "id": 100003}],
     "layers": [
       {"name": "Assets", "id": 3, "kind": "assets", "depth": 0,
        "tiles": [{"x": 10, "y": 20, "index": 11, "left": 1, "top": 2, "width": 8, "height": 9,
                   "colour": "0x40112233"},
                  {"x": 30, "index": 12}],
        "sprites": [{"name": "s1", "sprite": 21, "x": 5, "y": 6, "image_index": 2, "image_speed": 0.5,
                     "colour": "0xFF0000FF", "angle": 90}]},
       {"name": "Instances", "id": 5, "kind": "instances", "depth": 100, "instances": [100001, 100002, 100004]},
       {"name": "Background", "id": 4, "kind": "background", "depth": 500, "effect_type": "fx_tint",
        "effect_properties": [{"type": 0, "name": "A", "value": "0.5"}, {"type": 0, "name": "A", "value": "2"},
                              {"type": 0, "name": "A", "value": "not a number"},
                              {"type": 1, "name": "B", "value": "#FF336699"},
                              {"type": 2, "name": "C", "value": "noise.png"},
                              {"type": 2, "name": "D", "value": "photo.jpg"}],
        "background": {"sprite": 7, "htiled": 1, "colour": "0x80FF0000", "image_speed": 2, "speed_type": 1}},
       {"name": "Tiles", "id": 6, "kind": "tilemap", "depth": 300, "tileset": 2, "width": 3, "height": 2,
        "cells": [1, 2, 3, "0x10000004", 5, 6]},
       {"name": "Glow", "id": 7, "kind": "effect", "depth": 50, "effect_type": "fx_glow",
        "effect_properties": [{"type": 2, "name": "T", "value": "spr_mask"}]},
       {"name": "Kind5", "id": 8, "kind": 5, "depth": 600},
       {"name": "Kind7", "id": 9, "kind": 7, "depth": 600},
       {"name": "NoTileset", "id": 40, "kind": "tilemap", "depth": 600, "tileset": -1, "width": 2, "height": 2,
        "cells": [1, 2, 3, 4]}
     ]},
    {"name": "rm_other"}
  ]
})";

void twl_Object_obj_a_Create_0(CInstance*, CInstance*) {}
const TestCode kCode[1] = {TW_TEST_CODE(twl_Object_obj_a_Create_0)};
TestLinkage<1> g_linkage;
int Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 0, 0); }

std::vector<uint8_t> ManifestBytes(const char* manifest) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(twdata::WriteManifest(manifest, &bytes, &error)) << error;
    return bytes;
}

std::vector<CLayerElement*> Elements(const CLayer* layer) {
    std::vector<CLayerElement*> out;
    for (CLayerElement* e = layer != nullptr ? layer->elements.head : nullptr; e != nullptr; e = e->next)
        out.push_back(e);
    return out;
}

std::vector<int32_t> ElementIds(const CLayer* layer) {
    std::vector<int32_t> out;
    for (CLayerElement* e : Elements(layer)) out.push_back(e->id);
    return out;
}

std::vector<int32_t> LayerIds(const CRoom* room) {
    std::vector<int32_t> out;
    for (CLayer* l = room->layerHead; l != nullptr; l = l->next) out.push_back(l->id);
    return out;
}

// The sprite or tile index of each element of an assets layer, in list order.
std::vector<int32_t> AssetIndices(const CLayer* layer) {
    std::vector<int32_t> out;
    for (CLayerElement* e : Elements(layer)) {
        if (e->kind == LayerElement_Tile) out.push_back(static_cast<CLayerTileElement*>(e)->sprite);
        if (e->kind == LayerElement_Sprite) out.push_back(static_cast<CLayerSpriteElement*>(e)->sprite);
    }
    return out;
}

int32_t NonInstanceCount(const CLayer* layer) {
    int32_t n = 0;
    for (CLayerElement* e : Elements(layer)) n += e->kind != LayerElement_Instance;
    return n;
}

std::vector<int32_t> InstanceIds(const CLayer* layer) {
    std::vector<int32_t> out;
    for (CLayerElement* e : Elements(layer))
        if (e->kind == LayerElement_Instance) out.push_back(static_cast<CLayerInstanceElement*>(e)->instanceId);
    return out;
}

const float* FloatValues(const LayerEffectParam& p) { return static_cast<const float*>(p.values); }

// The game loaded the way the runner loads it: the image belongs to the data
// file state, so texts and cells inside it are borrowed.
class RoomLayersTest : public WorldGameTest {
protected:
    void SetUp() override {
        ResetForLoad();
        std::string manifest = kManifest;
        const std::string generation = "\"generation\": 2";
        manifest.replace(manifest.find(generation), generation.size(),
                         "\"generation\": " + std::to_string(Generation()));
        const std::vector<uint8_t> data = ManifestBytes(manifest.c_str());
        ASSERT_FALSE(data.empty());
        CompiledLinkage_Load(Link);
        ASSERT_TRUE(LoadGameBytes(data)) << GameData_GetLoadError();
        ASSERT_TRUE(PrepareGame()) << GameData_GetLoadError();
        World_InstallHooks();
        ASSERT_EQ(Run_GetGameSpeedMode(), Generation() >= 2) << "generation 2 and up: the layer system is in use";
        templ = Room_Find(0);
        ASSERT_NE(templ, nullptr);
    }
    virtual uint32_t Generation() const { return 2; }
    CRoom* templ = nullptr;
};

class RoomLayersOffTest : public RoomLayersTest {
protected:
    uint32_t Generation() const override { return 1; }
};

}  // namespace

// The loaded template holds every layer in depth order (equal depths in data
// order) with its elements, each list the reverse of the order read; layer
// kinds without elements give none.
TEST_F(RoomLayersTest, TemplateIsBuiltFromTheLayerRecords) {
    EXPECT_EQ(LayerIds(templ), (std::vector<int32_t>{3, 7, 5, 6, 4, 8, 9, 40}));
    EXPECT_GE(Layer_GetIdBase(), 40) << "the id base covers the data's largest layer id";

    CLayer* assets = Layer_FindByName(templ, "assets");
    ASSERT_NE(assets, nullptr);
    EXPECT_TRUE(Wad_Contains(assets->name)) << "data names are borrowed";
    EXPECT_EQ(AssetIndices(assets), (std::vector<int32_t>{21, 12, 11})) << "t1, t2, s1 are held as s1, t2, t1";
    auto* s1 = static_cast<CLayerSpriteElement*>(assets->elements.head);
    ASSERT_EQ(s1->kind, LayerElement_Sprite);
    EXPECT_STREQ(s1->name, "s1");
    EXPECT_EQ(s1->imageIndex, 2.0f);
    EXPECT_EQ(s1->sequencePosition, 2.0f);
    EXPECT_EQ(s1->speedScale, 1.0f);
    EXPECT_EQ(s1->imageSpeed, 0.5f);
    EXPECT_EQ(s1->angle, 90.0f);
    EXPECT_EQ(s1->blend, 0x0000FFu);
    EXPECT_EQ(s1->alpha, 1.0f);
    EXPECT_EQ(s1->x, 5.0f);
    auto* t1 = static_cast<CLayerTileElement*>(assets->elements.tail);
    ASSERT_EQ(t1->kind, LayerElement_Tile);
    EXPECT_TRUE(t1->visible);
    EXPECT_EQ(t1->name, nullptr);
    EXPECT_EQ(t1->x, 10.0f);
    EXPECT_EQ(t1->y, 20.0f);
    EXPECT_EQ(t1->left, 1);
    EXPECT_EQ(t1->top, 2);
    EXPECT_EQ(t1->width, 8);
    EXPECT_EQ(t1->height, 9);
    EXPECT_EQ(t1->blend, 0x112233u);
    EXPECT_FLOAT_EQ(t1->alpha, 64.0f / 255.0f);
    for (CLayerElement* e : Elements(assets)) EXPECT_FALSE(e->runtimeCreated);

    EXPECT_EQ(InstanceIds(Layer_FindByName(templ, "Instances")), (std::vector<int32_t>{100004, 100002, 100001}));
    for (CLayerElement* e : Elements(Layer_FindByName(templ, "Instances")))
        EXPECT_EQ(static_cast<CLayerInstanceElement*>(e)->instance, nullptr) << "templates never bind";

    CLayer* background = Layer_FindById(templ, 4);
    ASSERT_NE(background, nullptr);
    ASSERT_EQ(background->elements.count, 1);
    auto* bg = static_cast<CLayerBackgroundElement*>(background->elements.head);
    EXPECT_EQ(bg->name, background->name) << "a background shares its layer's name";
    ASSERT_NE(bg->background, nullptr);
    EXPECT_EQ(bg->background->sprite, 7);
    EXPECT_TRUE(bg->background->htiled);
    EXPECT_FALSE(bg->background->vtiled);
    EXPECT_EQ(bg->background->blend, 0xFF0000u);
    EXPECT_FLOAT_EQ(bg->background->alpha, 128.0f / 255.0f);
    EXPECT_EQ(bg->background->xscale, 1.0f);
    EXPECT_EQ(bg->background->imageSpeed, 2.0f);
    EXPECT_EQ(bg->background->speedType, 1);

    CLayer* tiles = Layer_FindById(templ, 6);
    ASSERT_EQ(tiles->elements.count, 1);
    auto* map = static_cast<CLayerTilemap*>(tiles->elements.head);
    EXPECT_EQ(map->tileset, 2);
    EXPECT_EQ(map->width, 3);
    EXPECT_EQ(map->height, 2);
    EXPECT_EQ(map->name, tiles->name);
    EXPECT_TRUE(Wad_Contains(map->cells)) << "cells are used in place";
    EXPECT_EQ(map->cells[3], 0x10000004u);
    EXPECT_EQ(map->cells[5], 6u);

    for (int32_t id : {8, 9, 40}) EXPECT_EQ(Layer_FindById(templ, id)->elements.count, 0) << "layer " << id;
}

// Effect entries A, A, A, B make two parameters (A with three numbers, the
// last written as text that is no number, B with the
// four channels of its colour, lowest byte first); ".png" and ".jpg" values
// are left out; an effect layer's description affects more than one layer.
TEST_F(RoomLayersTest, EffectPropertiesBecomeParameters) {
    const LayerEffectParams* info = Layer_FindById(templ, 4)->effectInfo;
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->typeName, "fx_tint");
    EXPECT_TRUE(info->affectsSingleLayerOnly);
    ASSERT_EQ(info->paramCount, 2);
    EXPECT_STREQ(info->params[0].name, "A");
    EXPECT_EQ(info->params[0].kind, EffectParam_Float);
    ASSERT_EQ(info->params[0].valueCount, 3);
    EXPECT_EQ(FloatValues(info->params[0])[0], 0.5f);
    EXPECT_EQ(FloatValues(info->params[0])[1], 2.0f);
    EXPECT_EQ(FloatValues(info->params[0])[2], 0.0f) << "text that is not a number reads as 0";
    EXPECT_STREQ(info->params[1].name, "B");
    ASSERT_EQ(info->params[1].valueCount, 4);
    const float expected[4] = {0.6f, 0.4f, 0.2f, 1.0f};
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(FloatValues(info->params[1])[k], expected[k]) << k;

    const LayerEffectParams* glow = Layer_FindById(templ, 7)->effectInfo;
    ASSERT_NE(glow, nullptr);
    EXPECT_FALSE(glow->affectsSingleLayerOnly);
    ASSERT_EQ(glow->paramCount, 1);
    EXPECT_EQ(glow->params[0].kind, EffectParam_Sampler);
    ASSERT_EQ(glow->params[0].valueCount, 1);
    EXPECT_STREQ(static_cast<char**>(glow->params[0].values)[0], "spr_mask");
    EXPECT_EQ(Layer_FindById(templ, 3)->effectInfo, nullptr) << "no effect type, no description";
}

// Room start copies the template: ids kept, element lists back in data
// order, tilemaps with their own cells and the default mask, dynamic layers
// as ordinary ones; the placed instances bind to the data's elements and an
// instance on no layer gets a dynamic layer for its depth.
TEST_F(RoomLayersTest, RoomStartCopiesTheTemplateAndBindsInstances) {
    auto* templateMap = static_cast<CLayerTilemap*>(Layer_FindById(templ, 6)->elements.head);
    templateMap->mask = 0x1234;
    CLayer* dynamic = Layer_CreateDynamic(templ, 77);
    ASSERT_NE(dynamic, nullptr);
    const int32_t dynamicId = dynamic->id;
    const std::vector<int32_t> templateLayers = LayerIds(templ);
    const std::vector<int32_t> assetIds = ElementIds(Layer_FindById(templ, 3));
    const std::vector<int32_t> instanceElementIds = ElementIds(Layer_FindById(templ, 5));

    StartRoom(0, true);
    CRoom* room = Room_GetCurrent();
    ASSERT_NE(room, nullptr);
    ASSERT_NE(room, templ);

    std::vector<int32_t> running = LayerIds(room);
    running.erase(std::remove_if(running.begin(), running.end(),
                                 [&](int32_t id) { return Layer_FindById(room, id)->dynamic; }),
                  running.end());
    EXPECT_EQ(running, templateLayers) << "same layers, same ids, same order";
    ASSERT_NE(Layer_FindById(room, dynamicId), nullptr);
    EXPECT_FALSE(Layer_FindById(room, dynamicId)->dynamic) << "a copied dynamic layer is an ordinary one";

    CLayer* assets = Layer_FindById(room, 3);
    EXPECT_EQ(AssetIndices(assets), (std::vector<int32_t>{11, 12, 21})) << "t1, t2, s1 again";
    EXPECT_EQ(ElementIds(assets), std::vector<int32_t>(assetIds.rbegin(), assetIds.rend()));
    for (CLayerElement* e : Elements(assets)) EXPECT_TRUE(e->runtimeCreated) << "instantiated at room start";

    auto* map = static_cast<CLayerTilemap*>(Layer_FindById(room, 6)->elements.head);
    EXPECT_NE(map->cells, templateMap->cells);
    EXPECT_FALSE(Wad_Contains(map->cells)) << "a copy owns its cells";
    EXPECT_EQ(std::vector<uint32_t>(map->cells, map->cells + 6), (std::vector<uint32_t>{1, 2, 3, 0x10000004, 5, 6}));
    EXPECT_EQ(map->mask, 0x7FFFFFFFu) << "the mask is not copied";

    const LayerEffectParams* info = Layer_FindById(room, 4)->effectInfo;
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info, Layer_FindById(templ, 4)->effectInfo) << "a deep copy";
    EXPECT_EQ(info->paramCount, 2);
    EXPECT_FLOAT_EQ(FloatValues(info->params[1])[2], 0.2f);

    // The placed instances are bound to the data's elements, with their ids.
    CLayer* instances = Layer_FindById(room, 5);
    EXPECT_EQ(ElementIds(instances).size(), instanceElementIds.size());
    for (int32_t id : {100001, 100002, 100004}) {
        CInstance* inst = Instance_FindById(id);
        ASSERT_NE(inst, nullptr) << id;
        EXPECT_NE(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER, 0u) << id;
        EXPECT_EQ(inst->layer, 5) << id;
        EXPECT_EQ(inst->depth, 100.0f) << id;
        EXPECT_EQ(Layer_GetInstanceLayerId(room, id), 5) << id;
        auto* element = room->instanceElementMap.Find(id)->v;
        EXPECT_EQ(element->instance, inst);
        EXPECT_EQ(element->id, templ->instanceElementMap.Find(id)->v->id) << "the template's element id";
    }
    CInstance* deep = Instance_FindById(100003);
    ASSERT_NE(deep, nullptr);
    CLayer* deepLayer = Layer_FindById(room, deep->layer);
    ASSERT_NE(deepLayer, nullptr);
    EXPECT_TRUE(deepLayer->dynamic);
    EXPECT_EQ(deepLayer->depth, 40);
    EXPECT_EQ(deepLayer->prev, Layer_FindById(room, 3)) << "after depth 0";
    EXPECT_EQ(deepLayer->next, Layer_FindById(room, 7)) << "before depth 50";
}

// Leaving and entering the room again: its instances bind to the elements
// the data placed, with the same element and layer ids.
TEST_F(RoomLayersTest, ReenteringBindsToTheSameElements) {
    StartRoom(0, true);
    std::vector<int32_t> first;
    for (int32_t id : {100001, 100002, 100004}) first.push_back(Room_GetCurrent()->instanceElementMap.Find(id)->v->id);
    SwitchRoom(1);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    SwitchRoom(0);
    CRoom* room = Room_GetCurrent();
    std::vector<int32_t> again;
    for (int32_t id : {100001, 100002, 100004}) {
        CInstance* inst = Instance_FindById(id);
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->layer, 5);
        auto* element = room->instanceElementMap.Find(id)->v;
        EXPECT_EQ(element->instance, inst);
        again.push_back(element->id);
    }
    EXPECT_EQ(again, first);
}

// A kept room: its instances leave their layers while it is away (keeping
// their layer ids) and its elements are released; entering it again puts
// every instance back on its own layer, a deactivated one behind the others.
TEST_F(RoomLayersTest, KeptRoomPutsItsInstancesBack) {
    StartRoom(0, true);
    CRoom* room = Room_GetCurrent();
    room->persistent = true;
    CInstance* asleep = Instance_FindById(100002);
    asleep->Deactivate();
    UpdateActiveLists();
    SwitchRoom(1);
    ASSERT_EQ(Room_GetRunRoom(0), room);
    for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom)
        EXPECT_EQ(i->instanceFlags & INSTANCE_FLAG_ON_LAYER, 0u) << i->id << " is off its layer while away";
    for (CLayer* l = room->layerHead; l != nullptr; l = l->next)
        for (CLayerElement* e : Elements(l)) EXPECT_FALSE(e->runtimeCreated) << "released while away";

    SwitchRoom(0);
    ASSERT_EQ(Room_GetCurrent(), room);
    for (int32_t id : {100001, 100002, 100004}) {
        CInstance* inst = Instance_FindById(id);
        ASSERT_NE(inst, nullptr) << id;
        EXPECT_EQ(inst->layer, 5) << id;
        EXPECT_EQ(room->instanceElementMap.Find(id)->v->instance, inst) << id;
    }
    const std::vector<int32_t> order = InstanceIds(Layer_FindById(room, 5));
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.back(), 100002) << "the deactivated instance stays behind";
}

// A persistent instance carries the name of its layer: the next room gives
// it the layer of that name, made at its depth when the room has none; back
// in its first room it takes the data's layer again, and the element the
// data placed for it is replaced by its own.
TEST_F(RoomLayersTest, CarriedInstancesKeepTheirLayerName) {
    StartRoom(0, true);
    CInstance* carried = Instance_FindById(100001);
    ASSERT_NE(carried, nullptr);
    carried->instanceFlags |= INSTANCE_FLAG_PERSISTENT;
    // Its neighbour leaves for a dynamic layer: no name goes with that one.
    CInstance* loose = Instance_FindById(100003);
    loose->instanceFlags |= INSTANCE_FLAG_PERSISTENT;

    SwitchRoom(1);
    CRoom* other = Room_GetCurrent();
    ASSERT_EQ(Instance_FindById(100001), carried);
    CLayer* made = Layer_FindByName(other, "Instances");
    ASSERT_NE(made, nullptr) << "a layer of the carried name is made";
    EXPECT_FALSE(made->dynamic);
    EXPECT_EQ(made->depth, 100);
    EXPECT_EQ(carried->layer, made->id);
    EXPECT_EQ(InstanceIds(made), (std::vector<int32_t>{100001}));
    CLayer* dynamic = Layer_FindById(other, loose->layer);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_TRUE(dynamic->dynamic);
    EXPECT_EQ(dynamic->depth, 40);

    SwitchRoom(0);
    CRoom* room = Room_GetCurrent();
    EXPECT_EQ(Instance_FindById(100001), carried);
    EXPECT_EQ(carried->layer, 5);
    CLayer* instances = Layer_FindById(room, 5);
    std::vector<int32_t> ids = InstanceIds(instances);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{100001, 100002, 100004})) << "one element per instance";
    EXPECT_EQ(room->instanceElementMap.Find(100001)->v->instance, carried);
    for (CLayerElement* e : Elements(instances))
        EXPECT_NE(static_cast<CLayerInstanceElement*>(e)->instance, nullptr) << "every element is bound";
}

// Without the layer system the rooms still carry their layers, but no
// instance is put on one and no element is instantiated.
TEST_F(RoomLayersOffTest, InstancesStayOffLayers) {
    StartRoom(0, true);
    CRoom* room = Room_GetCurrent();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(LayerIds(room), LayerIds(templ));
    for (int32_t id : {100001, 100002, 100003, 100004}) {
        CInstance* inst = Instance_FindById(id);
        ASSERT_NE(inst, nullptr) << id;
        EXPECT_EQ(inst->instanceFlags & INSTANCE_FLAG_ON_LAYER, 0u) << id;
        EXPECT_EQ(inst->layer, -1) << id;
    }
    for (CLayer* l = room->layerHead; l != nullptr; l = l->next) {
        EXPECT_FALSE(l->dynamic);
        for (CLayerElement* e : Elements(l)) EXPECT_FALSE(e->runtimeCreated) << l->id;
    }
}

// Room start binding, on a running copy: an instance at depth 10.9 whose
// layer id names no layer goes to a dynamic layer of depth 10 (made once,
// then shared), and elements of deactivated instances end up behind all the
// others, in the reverse of their order.
TEST_F(RoomLayersTest, InstantiationPlacesLooseAndDeactivatedInstances) {
    CRoom* room = Room_MakeRunCopy(0);
    ASSERT_NE(room, nullptr);
    Instance_FindById(100004)->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    Instance_FindById(100002)->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    CInstance* loose[2];
    for (CInstance*& inst : loose) {
        inst = room->CreateInstance(0.0f, 0.0f, 0);
        Layer_RemoveInstance(room, inst);
        inst->depth = 10.9f;
        inst->layer = 999;
    }
    Layer_InstantiateRoomElements(room);

    // The copy held 100001, 100002, 100004; the two deactivated ones move
    // behind the active one, in reverse.
    EXPECT_EQ(InstanceIds(Layer_FindById(room, 5)), (std::vector<int32_t>{100001, 100004, 100002}));
    ASSERT_NE(loose[0]->layer, 999);
    CLayer* ten = Layer_FindById(room, loose[0]->layer);
    ASSERT_NE(ten, nullptr);
    EXPECT_TRUE(ten->dynamic);
    EXPECT_EQ(ten->depth, 10);
    EXPECT_EQ(loose[1]->layer, ten->id) << "the second one shares the layer";
    EXPECT_EQ(loose[0]->depth, 10.0f) << "it takes its layer's depth";
    EXPECT_EQ(ten->prev, Layer_FindById(room, 3));
    delete room;
}

// A saved room's layers come back: names (none comes back as 0x04), scripts
// (a method as -1), element blocks; a short record fails and leaves nothing.
TEST_F(RoomLayersTest, SavedLayersComeBack) {
    StartRoom(0, true);
    CRoom* room = Room_GetCurrent();
    CLayer* named = Layer_FindById(room, 6);
    RValue script;
    script.InitReal(3);
    named->SetEndScript(script);
    RValue method;
    Method_Create(&method, reinterpret_cast<void*>(&twl_Object_obj_a_Create_0), nullptr);
    named->SetBeginScript(method);
    auto* map = static_cast<CLayerTilemap*>(named->elements.head);
    map->cells[2] = 0x20000009;
    map->mask = 0xFF;
    CLayer* unnamed = Layer_CreateDynamic(room, 900);
    auto* tile = static_cast<CLayerTileElement*>(LayerPool_TakeElement(LayerElement_Tile));
    tile->visible = true;
    tile->sprite = 31;
    tile->x = 7.5f;
    tile->rotation = 45.0f;
    tile->left = 4;
    Layer_AddElement(room, unnamed, tile, false);

    IBuffer buffer;
    ASSERT_TRUE(Layer_WriteToBuffer(room, &buffer));
    const int32_t saved = room->layerCount;
    const int32_t size = buffer.UsedSize();

    CRoom restored;
    buffer.Seek(eBuffer_SeekStart, 0);
    RValue count;
    ASSERT_TRUE(buffer.ReadChecked(eBuffer_S32, &count));
    ASSERT_EQ(int32_t(count.AsReal()), saved);
    for (int32_t i = 0; i < saved; ++i) ASSERT_TRUE(Layer_ReadFromBuffer(&restored, &buffer)) << i;
    EXPECT_EQ(buffer.BytesLeft(), 0);
    EXPECT_EQ(LayerIds(&restored), LayerIds(room));

    CLayer* back = Layer_FindById(&restored, 6);
    EXPECT_STREQ(back->name, "Tiles");
    EXPECT_EQ(back->beginScript.AsReal(), -1.0) << "a method is saved as -1";
    EXPECT_EQ(back->endScript.AsReal(), 3.0);
    auto* backMap = static_cast<CLayerTilemap*>(back->elements.head);
    ASSERT_NE(backMap, nullptr);
    EXPECT_STREQ(backMap->name, "Tiles");
    EXPECT_EQ(backMap->cells[2], 0x20000009u);
    EXPECT_EQ(backMap->mask, 0xFFu);
    EXPECT_NE(backMap->cells, map->cells);

    CLayer* backUnnamed = Layer_FindById(&restored, unnamed->id);
    ASSERT_NE(backUnnamed, nullptr);
    EXPECT_STREQ(backUnnamed->name, "\x04");
    EXPECT_TRUE(backUnnamed->dynamic);
    auto* backTile = static_cast<CLayerTileElement*>(backUnnamed->elements.head);
    ASSERT_NE(backTile, nullptr);
    EXPECT_EQ(backTile->sprite, 31);
    EXPECT_EQ(backTile->x, 7.5f);
    EXPECT_EQ(backTile->rotation, 45.0f);
    EXPECT_EQ(backTile->left, 4);
    EXPECT_NE(backTile->id, tile->id) << "restored elements take new ids";
    auto* backBg = static_cast<CLayerBackgroundElement*>(Layer_FindById(&restored, 4)->elements.head);
    ASSERT_NE(backBg, nullptr);
    EXPECT_EQ(backBg->background->sprite, 7);
    EXPECT_FLOAT_EQ(backBg->background->alpha, 128.0f / 255.0f);
    EXPECT_EQ(Layer_FindById(&restored, 5)->elements.count, 0) << "instance elements are not saved";

    // A record cut anywhere fails; the layers read before it are whole and
    // nothing of the cut one is left.
    for (int32_t cut : {4, 12, size / 2, size - 1}) {
        IBuffer copy;
        ASSERT_TRUE(Layer_WriteToBuffer(room, &copy));
        copy.Resize(cut);
        copy.Seek(eBuffer_SeekStart, 4);
        CRoom into;
        int32_t read = 0;
        while (read < saved && Layer_ReadFromBuffer(&into, &copy)) ++read;
        EXPECT_LT(read, saved) << cut;
        EXPECT_EQ(into.layerCount, read) << cut;
        for (CLayer* l = into.layerHead; l != nullptr; l = l->next)
            EXPECT_EQ(l->elements.count, NonInstanceCount(Layer_FindById(room, l->id))) << "cut " << cut;
    }
}

namespace {

// One room with record version 2 whose layers are, in this order: a tilemap
// (layer record 0), an instances layer (1), an assets layer (2) and an effect
// layer with one property (3).
struct BrokenRoomFile {
    std::vector<uint8_t> bytes;
    uint32_t chunk = 0, length = 0;
    uint32_t list = 0;                         // the layer list
    uint32_t Record(int i) const { return U32(list + 4 + 4 * uint32_t(i)); }
    uint32_t U32(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    void Put(uint32_t at, uint32_t v) { ASSERT_TRUE(twdata::PutU32(bytes, at, v)); }
};

BrokenRoomFile BuildBrokenRoomFile() {
    twdata::Room room;
    room.name = "rm_bad";
    room.recordVersion = 2;
    twdata::RoomLayer map;
    map.name = "Map";
    map.kind = 4;
    map.tileset = 0;
    map.tilemapWidth = 2;
    map.tilemapHeight = 2;
    map.cells = {1, 2, 3, 4};
    twdata::RoomLayer instances;
    instances.kind = 2;
    instances.id = 1;
    instances.instances = {100001};
    twdata::RoomLayer assets;
    assets.kind = 3;
    assets.id = 2;
    assets.sprites.push_back(twdata::RoomLayerSprite{.name = "s", .sprite = 1});
    twdata::RoomLayer effect;
    effect.kind = 6;
    effect.id = 3;
    effect.effectType = "fx";
    effect.effectProperties = {{0, "p", "1"}};
    room.layers = {map, instances, assets, effect};
    twdata::Writer w;
    twdata::AddRooms(w, {room});
    BrokenRoomFile f;
    std::string error;
    EXPECT_TRUE(w.Build(&f.bytes, &error)) << error;
    f.chunk = w.ChunkOffset("ROOM");
    f.length = w.ChunkLength("ROOM");
    f.list = f.U32(f.U32(f.chunk + 4) + 88);
    return f;
}

}  // namespace

// ---- who frees a layer's name and a tilemap's cells ----

// The template's layer names and tilemap cells are borrowed from the game's
// data, whether the loader holds that block or the caller loaded the game
// from its own bytes; what the layers make for themselves (the running
// room's copies, a resized map's block, a layer made at run time) is theirs
// and goes with them. Freeing the rooms touches nothing borrowed, also when
// the data went first (the caller's bytes are released then too, so any
// read or free of them is caught under AddressSanitizer).
class LayerDataOwnershipTest : public WorldGameTest {};

TEST_F(LayerDataOwnershipTest, RoomsFreeOnlyTheLayerDataTheyOwn) {
    const std::vector<uint8_t> built = ManifestBytes(kManifest);
    ASSERT_FALSE(built.empty());
    constexpr int32_t kGrownW = 128, kGrownH = 64;  // a header-backed block, so the heap total shows it go
    for (const DataLoadCase& c : kDataLoadCases) {
        SCOPED_TRACE(c.what);
        ResetForLoad();
        CompiledLinkage_Load(Link);
        std::vector<uint8_t> bytes = built;
        const uint8_t* data = nullptr;
        size_t dataSize = 0;
        ASSERT_TRUE(LoadForCase(c, bytes, &data, &dataSize));
        ASSERT_TRUE(PrepareGame()) << GameData_GetLoadError();
        World_InstallHooks();
        auto inData = [&](const void* p) {
            const auto* b = static_cast<const uint8_t*>(p);
            return p != nullptr && b >= data && b < data + dataSize;
        };

        CRoom* templ = Room_Find(0);
        ASSERT_NE(templ, nullptr);
        CLayer* tiles = Layer_FindById(templ, 6);
        CLayer* background = Layer_FindById(templ, 4);
        ASSERT_NE(tiles, nullptr);
        ASSERT_NE(background, nullptr);
        ASSERT_NE(background->elements.head, nullptr);
        auto* map = static_cast<CLayerTilemap*>(tiles->elements.head);
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(map->kind, LayerElement_Tilemap);
        EXPECT_TRUE(inData(tiles->name)) << "data names are borrowed";
        EXPECT_TRUE(inData(background->name));
        EXPECT_TRUE(inData(map->cells)) << "cells are used in place";

        StartRoom(0, true);
        CRoom* room = Room_GetCurrent();
        ASSERT_NE(room, nullptr);
        ASSERT_NE(room, templ);
        auto* running = static_cast<CLayerTilemap*>(Layer_FindById(room, 6)->elements.head);
        ASSERT_NE(running, nullptr);
        EXPECT_FALSE(inData(running->cells)) << "the running room's map has cells of its own";
        ASSERT_NE(Layer_Create(room, 10, "made at run time"), nullptr);
        // The template's map grows into a block of its own; the borrowed
        // cells it came from stay in the data.
        ASSERT_TRUE(Tilemap_Resize(map, kGrownW, kGrownH));
        EXPECT_FALSE(inData(map->cells));
        EXPECT_EQ(map->cells[1], 2u);
        EXPECT_EQ(map->cells[kGrownW], 0x10000004u) << "row 1 moved to the new width";
        const std::vector<uint8_t> loaded = bytes;

        EndGame();
        if (c.dataFreedFirst) {
            GameData_Free();
            if (c.fromMemory) std::vector<uint8_t>().swap(bytes);
        }
        const int64_t heap = MemoryManager::HeapBytes();
        Room_FreeAll();
        EXPECT_EQ(Room_Find(0), nullptr);
        EXPECT_LE(MemoryManager::HeapBytes(), heap - int64_t(kGrownW) * kGrownH * 4)
            << "the grown block goes with its map";
        if (c.fromMemory && !c.dataFreedFirst) {
            EXPECT_EQ(bytes, loaded) << "the caller's bytes are untouched by the teardown";
        }
    }
}

// Layer data that does not fit the file fails the room load with a message
// naming the fault; nothing is built and nothing is read outside the file.
TEST(RoomLayersData, BrokenLayerDataFailsTheLoad) {
    Room_Init();
    {
        BrokenRoomFile good = BuildBrokenRoomFile();
        ASSERT_TRUE(Room_Load(good.bytes.data(), good.bytes.size(), good.chunk, good.length))
            << GameData_GetLoadError();
        CRoom* room = Room_Find(0);
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->layerCount, 4);
        auto* map = static_cast<CLayerTilemap*>(Layer_FindById(room, 0)->elements.head);
        ASSERT_NE(map, nullptr);
        EXPECT_FALSE(Wad_Contains(map->cells)) << "outside the loaded data file the cells are copied";
        EXPECT_EQ(map->cells[3], 4u);
        Room_Init();
    }
    struct Case {
        const char* name;
        void (*edit)(BrokenRoomFile&);
        const char* message;
    } cases[] = {
        {"list outside the file",
         [](BrokenRoomFile& f) { f.Put(f.U32(f.chunk + 4) + 88, uint32_t(f.bytes.size()) + 64); },
         "the layer list lies outside the file"},
        {"layer count too big", [](BrokenRoomFile& f) { f.Put(f.list, 0x40000000u); },
         "the layer list's count is too big for the file"},
        {"negative layer count", [](BrokenRoomFile& f) { f.Put(f.list, 0xFFFFFFFFu); },
         "the layer list's count is too big for the file"},
        {"record outside the file", [](BrokenRoomFile& f) { f.Put(f.list + 4, uint32_t(f.bytes.size()) - 8); },
         "a layer record lies outside the file"},
        {"layer name outside the file", [](BrokenRoomFile& f) { f.Put(f.Record(0), uint32_t(f.bytes.size()) + 4); },
         "a layer text lies outside the file"},
        {"tilemap cells past the end", [](BrokenRoomFile& f) { f.Put(f.Record(0) + 48 + 8, 0x7FFFFFFFu); },
         "a tilemap's cells run past the end of the file"},
        {"tilemap of negative width", [](BrokenRoomFile& f) { f.Put(f.Record(0) + 48 + 4, 0xFFFFFFFEu); },
         "a tilemap has a negative size"},
        {"instance count too big", [](BrokenRoomFile& f) { f.Put(f.Record(1) + 48, 0x3FFFFFFFu); },
         "an instance layer's count is too big for the file"},
        {"asset list count too big", [](BrokenRoomFile& f) { f.Put(f.U32(f.Record(2) + 48 + 4), 0x20000000u); },
         "a layer element list is too long for the file"},
        {"asset record outside the file",
         [](BrokenRoomFile& f) { f.Put(f.U32(f.Record(2) + 48 + 4) + 4, uint32_t(f.bytes.size()) - 20); },
         "a layer element record lies outside the file"},
        {"effect property count too big", [](BrokenRoomFile& f) { f.Put(f.Record(3) + 44, 0x15555555u); },
         "a layer's effect properties run past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrokenRoomFile f = BuildBrokenRoomFile();
        c.edit(f);
        GameData_ClearLoadError();
        EXPECT_FALSE(Room_Load(f.bytes.data(), f.bytes.size(), f.chunk, f.length));
        EXPECT_EQ(Room_CountExisting(), 0);
        EXPECT_NE(std::string(GameData_GetLoadError()).find(std::string("room 0: ") + c.message), std::string::npos)
            << GameData_GetLoadError();
    }
    GameData_ClearLoadError();
    Room_Init();
}

}  // namespace RoomLayers_test
