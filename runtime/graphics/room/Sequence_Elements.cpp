/*
 * Ties a layer's sequence element to its running instance through three links that are made and
 * broken together: the element's instance id, the instance's element id and the room's id list.
 * The sequence step sees elements only as SequenceElementRef values, built the same way for a
 * lookup by id and for a direct update. The broadcast hooks share the async_load variable, so they
 * must run in the order begin, perform, end.
 */
#include "graphics/room/Sequence_Elements.h"

#include "core/Console.h"
#include "data/DsMap.h"
#include "graphics/room/Layer.h"
#include "script/Variable_BuiltIn.h"
#include "sequence/Sequence_Step.h"
#include "sequence/TimeLine_Main.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

SequenceElementRef RefOf(CLayerSequenceElement* e) {
    SequenceElementRef ref;
    ref.fields = e;
    ref.id = e->id;
    // An element without a layer keeps the ref's default layer id and offset.
    if (e->layer != nullptr) {
        ref.layerId = e->layer->id;
        ref.layerX = e->layer->x;
        ref.layerY = e->layer->y;
    }
    return ref;
}

int32_t ElementIds(CRoom* room, const int32_t** ids) {
    *ids = room->sequenceElementIds;
    return room->sequenceElementCount;
}

bool FindElement(CRoom* room, int32_t id, SequenceElementRef* out) {
    CLayerElement* e = Layer_FindElement(room, id);
    // The kind is tested before the downcast; on false, out is left untouched.
    if (e == nullptr || e->kind != LayerElement_Sequence) return false;
    *out = RefOf(static_cast<CLayerSequenceElement*>(e));
    return true;
}

void BeginBroadcast(const char* eventType, double elementId, const char* message) {
    const int32_t map =
        DsMap_CreateFromPairs({{"event_type", 0.0, eventType}, {"element_id", elementId, nullptr}, {"message", 0.0, message}});
    BuiltinVar_SetAsyncLoad(map);
}

void PerformBroadcast() { Event_PerformBroadcast(76); }

void EndBroadcast() {
    const int32_t map = BuiltinVar_GetAsyncLoad();
    // The map made by BeginBroadcast lives until here, so handlers can read it during the
    // broadcast; a negative id means there is none to destroy.
    if (map >= 0) DsMap_Destroy(map);
    BuiltinVar_SetAsyncLoad(-1);
}

}  // namespace

void Sequence_InstallRoomHooks() {
    SequenceRoomHooks& h = g_sequenceRoomHooks;
    h.currentRoom = Room_GetCurrent;
    h.elementIds = ElementIds;
    h.findElement = FindElement;
    h.beginBroadcast = BeginBroadcast;
    h.performBroadcast = PerformBroadcast;
    h.endBroadcast = EndBroadcast;
}

bool SequenceElement_Instantiate(CRoom* room, CLayerSequenceElement* element) {
    CSequenceInstance* instance = SequenceManager::CreateInstance();
    if (instance == nullptr) {
        if (DebugConsole != nullptr) DebugConsole->Output("Couldn't create new sequence instance for layer element\n");
        return false;
    }
    instance->sequenceIndex = element->sequence;
    instance->headPosition = element->headPosition;
    // Both heads start equal, so the first step sees no distance already travelled.
    instance->previousHeadPosition = element->headPosition;
    if (SequenceManager::GetSequence(element->sequence) != nullptr) instance->speedScale = element->speedScale;
    instance->elementID = element->id;
    element->instance = instance->id;
    if (room != nullptr) room->AddSequenceElement(element->id);
    // Runs last, so the create event already finds the instance, element and room linked.
    SequenceManager::PerformInstanceEvent(instance, 0, 0);
    return true;
}

void SequenceElement_Release(CRoom* room, CLayerSequenceElement* element) {
    if (room != nullptr) room->RemoveSequenceElement(element->id);
    CSequenceInstance* instance = SequenceManager::GetInstance(element->instance);
    // Cleared after the lookup but before the event, so the element no longer names an instance
    // that is about to be destroyed.
    element->instance = -1;
    if (instance == nullptr) return;
    SequenceManager::PerformInstanceEvent(instance, 12, 0);
    SequenceManager::DestroyInstance(instance);
}

void SequenceManager::UpdateElement(CLayerSequenceElement* element, bool drawCall) {
    if (element == nullptr) return;
    UpdateElement(RefOf(element), drawCall);
}
