#include "graphics/room/Room_DrawEvents.h"

#include <cstdint>

#include "graphics/DrawState.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Layer_Draw.h"
#include "graphics/shader/Shader.h"
#include "graphics/view/Views.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"
#include "world/Object_Lists.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// Visible, and neither removed, deactivated nor destroy-pending.
constexpr uint32_t kLiveMask =
    INSTANCE_FLAG_REMOVED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_VISIBLE | INSTANCE_FLAG_DESTROY_PENDING;

// What one walk does besides performing the event.
struct Walk {
    int type, subtype;
    bool setDepth;    // the draw walks set the layer's depth; Pre-Draw does not
    bool clearFirst;  // Pre-Draw of a room that clears the display buffer
    bool cleared;
};

void SetLayerDepth(const CLayer* layer) {
    GR_SetDrawDepth(Layer_IsDrawDepthForced() ? Layer_GetForcedDrawDepth() : static_cast<float>(layer->depth));
}

void OpenBracket(CLayer* layer, const Walk& walk) {
    if (layer->effectEnabled) Layer_CallEffectHook(layer, "layer_begin", walk.type, walk.subtype);
    Layer_ApplyShader(layer->shader);
    Layer_RunScript(layer->id, layer->beginScript, walk.type, walk.subtype);
}

// Read through the layer id again: a begin or end script may have deleted it.
void CloseBracket(int32_t layerId, Walk& walk) {
    CLayer* layer = Layer_FindById(Room_GetCurrent(), layerId);
    if (layer == nullptr) return;
    Layer_RunScript(layer->id, layer->endScript, walk.type, walk.subtype);
    if (layer->shader != -1) {
        VertexBuilder_Flush();
        Shader_SetPending(nullptr);
        if (Shader_IsChanged()) Shader_Apply();
    }
    if (layer->effectEnabled) Layer_CallEffectHook(layer, "layer_end", walk.type, walk.subtype);
}

bool TakesEvent(const CInstance* inst, const Walk& walk) {
    return (inst->instanceFlags & kLiveMask) == INSTANCE_FLAG_VISIBLE && inst->object != nullptr &&
           inst->object->HasEvent(walk.type, walk.subtype);
}

void Perform(CInstance* inst, Walk& walk) {
    if (walk.clearFirst && !walk.cleared) {
        Draw_Clear(GR_Window_GetColour());
        walk.cleared = true;
    }
    Event_Perform(inst, inst, walk.type, walk.subtype);
}

// Every visible layer, tail to head. The instance elements of active
// instances stand at the head of each list, so the walk of a layer ends at
// the first element of another kind or at a deactivated instance; the next
// element is read first because an event may take its own element away.
void GeneralWalk(Walk& walk) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    for (CLayer* layer = room->layerTail; layer != nullptr; layer = layer->prev) {
        if (!layer->visible) continue;
        const int32_t id = layer->id;
        OpenBracket(layer, walk);
        if (walk.setDepth) SetLayerDepth(layer);
        for (CLayerElement* e = layer->elements.head; e != nullptr && e->kind == LayerElement_Instance;) {
            CLayerElement* next = e->next;
            CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
            if (inst != nullptr) {
                if (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) break;
                if (TakesEvent(inst, walk)) Perform(inst, walk);
            }
            e = next;
        }
        CloseBracket(id, walk);
    }
}

enum class Shortcut { Done, General };

// The lone instance with the event, reached on its own layer. Anything but
// exactly one object with one live first instance and no second one goes
// to the general walk, including an object whose first instance is gone
// while a second one lives (that one must still get its event).
Shortcut TryShortcut(Walk& walk) {
    const EventObjectList* list = Object_GetEventList(walk.type, walk.subtype);
    const int n = list != nullptr ? list->count : 0;
    if (n < 1) return Shortcut::Done;
    CInstance* candidate = nullptr;
    for (int i = 0; i < n; ++i) {
        CObjectDef* def = Object_Get(list->objects[i]);
        if (def == nullptr) continue;
        const ObjectInstanceNode* node = def->instances.head;
        CInstance* first = node != nullptr ? node->instance : nullptr;
        if (first == nullptr || (first->instanceFlags & INSTANCE_FLAGS_GONE) != 0) {
            if (node != nullptr && node->next != nullptr) return Shortcut::General;
            continue;
        }
        if (n == 1 && node->next == nullptr)
            candidate = first;
        else if (candidate == nullptr)
            return Shortcut::General;
    }
    if (candidate == nullptr) return Shortcut::Done;
    CLayer* layer = Layer_FindById(Room_GetCurrent(), candidate->layer);
    if (layer == nullptr || !layer->visible) return Shortcut::Done;
    const int32_t id = layer->id, instanceId = candidate->id;
    OpenBracket(layer, walk);
    // Found again: the begin script may have changed or removed the instance.
    CInstance* inst = Instance_FindById(instanceId);
    if (inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) && TakesEvent(inst, walk)) {
        if (walk.setDepth)
            if (CLayer* still = Layer_FindById(Room_GetCurrent(), id)) SetLayerDepth(still);
        Perform(inst, walk);
    }
    CloseBracket(id, walk);
    return Shortcut::Done;
}

void RunWalk(const ViewBounds& bounds, Walk& walk) {
    GR_SetViewBoundsRect(bounds);
    if (Layer_GetScriptInstance() == nullptr && TryShortcut(walk) == Shortcut::Done) return;
    GeneralWalk(walk);
}

}  // namespace

void Room_RunDrawEvent(const ViewBounds& bounds, int type, int subtype) {
    Walk walk{type, subtype, true, false, false};
    RunWalk(bounds, walk);
}

bool Room_RunPreDrawEvent(const ViewBounds& bounds, int type, int subtype, bool clearFirst) {
    Walk walk{type, subtype, false, clearFirst, false};
    RunWalk(bounds, walk);
    return walk.cleared;
}
