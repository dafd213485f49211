// Instances on layers: every instance of the running room sits on one layer
// through one instance element. Instances are put on layers when they are
// made or restored, taken off when they go, moved to a dynamic layer when
// their depth changes, and their elements are re-placed when they are
// activated or deactivated (active instances first, deactivated ones last).
#include <cmath>
#include <cstdint>

#include "core/Console.h"
#include "graphics/room/Layer.h"
#include "world/Instance.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"

namespace {

bool LayerSystemEnabled() { return Run_GetGameSpeedMode(); }

// A depth truncated toward zero, held to the range of an int32 (0 for NaN).
int32_t TruncatedDepth(float depth) {
    if (std::isnan(depth)) return 0;
    if (depth >= 2147483647.0f) return INT32_MAX;
    if (depth <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(depth);
}

CLayerInstanceElement* ElementOf(CRoom* room, int32_t instanceId) {
    auto* entry = room->instanceElementMap.Find(instanceId);
    return entry != nullptr ? entry->v : nullptr;
}

// The first dynamic layer of exactly this depth, searching from the front
// and stopping at the first layer of greater depth.
CLayer* FindDynamicLayer(CRoom* room, int32_t depth) {
    for (CLayer* l = room->layerHead; l != nullptr && l->depth <= depth; l = l->next)
        if (l->dynamic && l->depth == depth) return l;
    return nullptr;
}

void MoveToEnd(CLayer* layer, CLayerElement* element) {
    Layer_UnlinkElement(layer, element);
    LayerElementList& list = layer->elements;
    element->prev = list.tail;
    element->next = nullptr;
    if (list.tail != nullptr)
        list.tail->next = element;
    else
        list.head = element;
    list.tail = element;
    ++list.count;
    if (LayerElement_IsStepped(element->kind)) ++list.steppedCount;
}

}  // namespace

CLayer* Layer_LayerForInstance(CRoom* room, CInstance* instance) {
    if (room == nullptr || instance == nullptr) return nullptr;
    if (instance->layer != -1)
        if (CLayer* layer = Layer_FindById(room, instance->layer)) return layer;
    const int32_t depth = TruncatedDepth(instance->depth);
    if (CLayer* layer = FindDynamicLayer(room, depth)) return layer;
    return Layer_CreateDynamic(room, depth);
}

void Layer_AddInstance(CRoom* room, CInstance* instance) {
    if (room == nullptr || instance == nullptr || !LayerSystemEnabled()) return;
    if ((instance->instanceFlags & INSTANCE_FLAG_ON_LAYER) != 0) return;
    Layer_AddInstanceToLayer(room, Layer_LayerForInstance(room, instance), instance);
}

void Layer_AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance) {
    if (room == nullptr || layer == nullptr || instance == nullptr) return;
    if ((instance->instanceFlags & INSTANCE_FLAG_ON_LAYER) != 0) return;
    CLayerInstanceElement* element = ElementOf(room, instance->id);
    const bool reused = element != nullptr;
    if (reused && element->instance != nullptr) {
        DebugConsole->Output("Attempting to add instance %d multiple times to a layer\n", instance->id);
        return;
    }
    if (!reused) {
        element = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(LayerElement_Instance));
        if (element == nullptr) return;
        element->id = Layer_NextElementId();
        element->instanceId = instance->id;
    } else if (element->layer != layer) {
        // The element the room placed for this instance lies on another
        // layer: it moves to the layer the instance is bound to, so that the
        // instance's layer id always names the layer holding its element.
        if (element->layer != nullptr) Layer_UnlinkElement(element->layer, element);
        element->layer = nullptr;
    }
    element->instance = instance;
    instance->instanceFlags |= INSTANCE_FLAG_ON_LAYER;
    instance->layer = layer->id;
    instance->depth = static_cast<float>(layer->depth);
    element->runtimeCreated = true;
    if (element->layer == nullptr) {
        Layer_InsertElement(room, layer, element, (instance->instanceFlags & INSTANCE_FLAG_ON_DEACTIVATED_LIST) != 0);
    } else if ((instance->instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0) {
        MoveToEnd(layer, element);
    }
}

void Layer_RemoveInstance(CRoom* room, CInstance* instance) {
    if (room == nullptr || instance == nullptr) return;
    if ((instance->instanceFlags & INSTANCE_FLAG_ON_LAYER) == 0) return;
    if (CLayer* layer = Layer_FindById(room, instance->layer)) {
        Layer_RemoveInstanceFromLayer(room, layer, instance);
        return;
    }
    instance->instanceFlags &= ~INSTANCE_FLAG_ON_LAYER;
    instance->layer = -1;
}

void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance) {
    if (room == nullptr || layer == nullptr || instance == nullptr) return;
    if ((instance->instanceFlags & INSTANCE_FLAG_ON_LAYER) == 0) return;
    CLayerInstanceElement* element = ElementOf(room, instance->id);
    if (element == nullptr || element->layer == nullptr) return;
    if (element->layer != layer) {
        DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instance->id,
                            layer->id);
        return;
    }
    auto* entry = room->elementMap.Find(element->id);
    if (entry != nullptr && entry->v == element) room->elementMap.Remove(element->id);
    room->instanceElementMap.Remove(instance->id);
    Layer_UnlinkElement(layer, element);
    if (room->lastFoundElement == element) room->lastFoundElement = nullptr;
    // Unbound first: giving the record back must not touch the instance.
    element->instance = nullptr;
    element->runtimeCreated = false;
    LayerPool_GiveElement(element);
    instance->instanceFlags &= ~INSTANCE_FLAG_ON_LAYER;
    instance->layer = -1;
    if (layer->dynamic && layer->elements.count == 0) Layer_Delete(room, layer->id);
}

void Layer_UpdateInstanceActive(CRoom* room, CInstance* instance) {
    if (room == nullptr || instance == nullptr || !LayerSystemEnabled()) return;
    if ((instance->instanceFlags & INSTANCE_FLAG_ON_LAYER) == 0) return;
    CLayer* layer = Layer_FindById(room, instance->layer);
    CLayerInstanceElement* element = ElementOf(room, instance->id);
    if (layer == nullptr || element == nullptr || element->layer == nullptr) return;
    CLayer* home = element->layer;
    Layer_UnlinkElement(home, element);
    Layer_InsertElement(room, home, element, (instance->instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0);
}

void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance) {
    if (room == nullptr || instance == nullptr) return;
    if ((instance->instanceFlags & INSTANCE_FLAG_ON_LAYER) == 0) return;
    CLayer* layer = Layer_FindById(room, instance->layer);
    if (layer == nullptr) return;
    const int32_t depth = TruncatedDepth(instance->depth);
    if (depth == layer->depth) return;
    const float difference = instance->depth - static_cast<float>(layer->depth);
    if (std::fabs(static_cast<double>(difference)) < 20.0 && layer->dynamic && layer->elements.count == 1) {
        CLayerInstanceElement* element = ElementOf(room, instance->id);
        // A single element that is not this instance's: nothing to follow.
        if (layer->elements.head == element) Layer_SetDepth(room, layer, depth, true);
        return;
    }
    Layer_RemoveInstanceFromLayer(room, layer, instance);
    instance->layer = -1;
    Layer_AddInstance(room, instance);
}

int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId) {
    if (room == nullptr) return -1;
    CLayerInstanceElement* element = ElementOf(room, instanceId);
    return element != nullptr && element->layer != nullptr ? element->layer->id : -1;
}

void Layer_SetInstanceLayer(CRoom* room, CInstance* instance, int32_t layerId) {
    if (instance == nullptr) return;
    Layer_RemoveInstance(room, instance);
    instance->layer = layerId;
    if (CLayer* layer = Layer_FindById(room, layerId)) Layer_AddInstanceToLayer(room, layer, instance);
}
