/*
 * Implements the script functions that create, query, change and destroy room layers and the
 * elements on them. A handler typically writes a default result, checks its argument count,
 * resolves the target room, looks up the layer or element, and only then overwrites the result or
 * changes state. Layers hang in a linked list on the room, and each layer holds its own linked
 * list of elements, some of which stand for instances. Depth and activation changes to instances
 * are also queued on DepthChangeList and ActivationChangeList. InitLayerFunctions registers the
 * handlers by name and then runs the registration of the related element, tile and tilemap
 * functions.
 */
#include "graphics/room/Room_LayerBuiltins.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "script/BuiltinResult.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Layer_Draw.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// Preset of layer_instance_get_instance, left in place when the element is missing or is not an
// instance element.
constexpr double kNoInstance = -4.0;
// Bound applied on both sides of zero by layer_force_draw_depth.
constexpr int32_t kDrawDepthLimit = 16000;

void SetNumber(RValue& result, double value) { Builtin_SetNumber(result, value); }

// The common frame: the default result, then the argument count.
bool Frame(RValue& result, double preset, int argc, int accepted, const char* wrongCount) {
    // The preset goes in before the count check, so a call that fails at any later point still
    // leaves a defined value in the result.
    SetNumber(result, preset);
    if (argc != accepted) {
        // A false return tells the handler to stop at once; args may hold fewer values than it is
        // about to read.
        Error_Raise("%s", wrongCount);
        return false;
    }
    return true;
}

// Reads args[0] without checking that it exists, so callers verify the argument count first. A
// null room gives a null layer, which lets handlers pass Layer_GetTargetRoom() straight in and
// test only the layer.
CLayer* LayerArg(RValue* args, CRoom* room) { return Layer_FindFromArgument(args[0], room); }

// True when at least one bit of the INSTANCE_FLAGS_GONE mask is set. A null instance counts as not
// gone, so an element that knows its instance only by id is still listed by
// layer_get_all_elements.
bool IsGone(const CInstance* instance) {
    return instance != nullptr && (instance->instanceFlags & INSTANCE_FLAGS_GONE) != 0;
}

// ---- layers ----

void F_layer_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Frame is not used here because it demands one exact count, while this function takes a depth
    // and an optional name. Arguments after the second are ignored.
    SetNumber(result, -1.0);
    if (argc < 1) {
        Error_Raise("layer_create() - must have at least 1 argument");
        return;
    }
    const int32_t depth = ZVGI32(args, 0);
    std::string name;
    const bool named = argc >= 2;
    // The std::string keeps the characters alive until Layer_Create has run; a null name marks the
    // unnamed case.
    if (named) name = ZVGS(args, 1);
    CLayer* layer = Layer_Create(Layer_GetTargetRoom(), depth, named ? name.c_str() : nullptr);
    if (layer == nullptr) return;
    // The generated name contains the layer's id, so it can only be built after creation. A layer
    // with id 26 becomes "_layer_1a".
    if (!named) {
        // Sixteen bytes is the exact worst case: "_layer" takes 6, the underscore 1, a 32-bit
        // value in hex up to 8, and the terminator 1. A longer prefix needs a larger buffer.
        char text[16];
        std::snprintf(text, sizeof(text), "%s_%x", "_layer", static_cast<uint32_t>(layer->id));
        // A heap duplicate is handed over because text disappears when this block ends.
        layer->TakeName(MemStrDup(text));
    }
    SetNumber(result, static_cast<double>(layer->id));
}

// The result stays -1 whether or not a layer was deleted, so a script cannot read success from it.
void F_layer_destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 1, "layer_destroy() - wrong number of arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerArg(args, room);
    if (layer == nullptr) {
        DebugConsole->Output("layer_destroy() - layer not found in current room\n");
        return;
    }
    // room cannot be null here, since the lookup finds no layer without one.
    Layer_Delete(room, layer->id);
}

// Deletes the instance elements of a layer and leaves its other elements and the layer itself in
// place.
void F_layer_destroy_instances(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 1, "layer_destroy_instances() - takes one argument")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    CLayer* layer = LayerArg(args, room);
    if (layer == nullptr) {
        DebugConsole->Output("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    CLayerElement* e = layer->elements.head;
    while (e != nullptr) {
        if (e->kind != LayerElement_Instance) {
            e = e->next;
            continue;
        }
        // The predecessor is noted before the deletion because e must not be read afterwards. With
        // elements A, B, C and B deleted, the walk resumes at A's new next, which is C; if the
        // head was deleted, it resumes at the new head. The loop ends only because the deletion
        // unlinks e.
        CLayerElement* before = e->prev;
        Layer_DeleteElement(room, e->id, false, true);
        e = before != nullptr ? before->next : layer->elements.head;
    }
}

// Answers 1 or 0 without a console message, and an invalid target room also gives 0.
void F_layer_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, 0.0, argc, 1, "layer_exists() - wrong number of arguments")) return;
    if (LayerArg(args, Layer_GetTargetRoom()) != nullptr) SetNumber(result, 1.0);
}

void F_layer_get_id(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 1, "layer_get_id() - wrong number of arguments")) return;
    // Always a name: a number is looked up as the text it spells.
    CLayer* layer = Layer_FindByName(Layer_GetTargetRoom(), ZVGS(args, 0));
    if (layer != nullptr) SetNumber(result, static_cast<double>(layer->id));
}

// The result is an array even on failure: no room, a wrong argument count and no matching layer
// each give the single entry -1. Otherwise it holds the matching ids in room list order, so layers
// 3 and 7 at the same depth give [3, 7] if 3 comes first. Layers marked dynamic are passed over.
void F_layer_get_id_at_depth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Layer_GetTargetRoom();
    std::vector<double> ids;
    if (room != nullptr && argc != 1) {
        Error_Raise("layer_get_id_at_depth() - takes a single argument");
    } else if (room != nullptr) {
        const int32_t depth = ZVGI32(args, 0);
        for (CLayer* l = room->layerHead; l != nullptr; l = l->next)
            if (!l->dynamic && l->depth == depth) ids.push_back(static_cast<double>(l->id));
    }
    // Guarantees at least one entry, so scripts can read index 0 without testing the length.
    if (ids.empty()) ids.push_back(-1.0);
    RefDynamicArrayOfRValue* array = Array_NewResult(result, static_cast<int32_t>(ids.size()));
    // Only the numeric member is written, so the slots must already be typed as numbers when
    // Array_NewResult returns them.
    for (size_t i = 0; i < ids.size(); ++i) array->items[i].real = ids[i];
}

// A layer without a name gives an empty string, while a layer that is not found gives the number
// -1, so the two cases differ in type.
void F_layer_get_name(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 1, "layer_get_name() - takes a layer name or ID")) return;
    CLayer* layer = LayerArg(args, Layer_GetTargetRoom());
    if (layer == nullptr) return;
    // The preset number is released before the same RValue is initialised again as a string.
    RValue_Destroy(&result);
    RValue_InitString(&result, layer->name != nullptr ? layer->name : "");
    result.flags = 0;
}

void F_layer_get_depth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 1, "layer_get_depth() - wrong number of arguments")) return;
    CLayer* layer = LayerArg(args, Layer_GetTargetRoom());
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_depth() - layer not found in current room\n");
        return;
    }
    SetNumber(result, static_cast<double>(layer->depth));
}

// Changes the depth of a layer and carries the new value over to the instances on it, which keep a
// depth of their own.
void F_layer_depth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 2, "layer_depth() - wrong number of parameters")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    CLayer* layer = LayerArg(args, room);
    if (layer == nullptr) {
        DebugConsole->Output("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = ZVGI32(args, 1);
    // With an unchanged depth nothing below runs, so instances whose own depth differs from the
    // layer's keep it.
    if (depth == layer->depth) return;
    Layer_SetDepth(room, layer, depth, false);
    for (CLayerElement* e = layer->elements.head; e != nullptr; e = e->next) {
        if (e->kind != LayerElement_Instance) continue;
        CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
        // An element may carry only an instance id with no pointer; there is then no instance to
        // update.
        if (inst == nullptr) continue;
        inst->depth = static_cast<float>(depth);
        // Writing the field alone is not enough: the instance is also queued so that the change
        // can be acted on outside this function.
        CInstanceList_AddUnique(&DepthChangeList, inst);
    }
}

// A missing layer reads as 0, the same as a hidden one; only the console message tells them apart.
void F_layer_get_visible(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, 0.0, argc, 1, "layer_get_visible() - wrong number of arguments")) return;
    CLayer* layer = LayerArg(args, Layer_GetTargetRoom());
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_visible() - could not find specified layer in current room\n");
        return;
    }
    SetNumber(result, layer->visible ? 1.0 : 0.0);
}

// The result remains -1 after a successful change as well.
void F_layer_set_visible(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 2, "layer_set_visible() - wrong number of arguments")) return;
    CLayer* layer = LayerArg(args, Layer_GetTargetRoom());
    if (layer == nullptr) {
        DebugConsole->Output("layer_set_visible() - could not find specified layer in current room\n");
        return;
    }
    layer->visible = ZVGB(args, 1);
}

// The four offset and speed fields, read and written alike.
enum class Field { X, Y, HSpeed, VSpeed };

// Returns a reference so that the getters and the setters share one mapping from Field to member.
// The default branch serves VSpeed, so a new enumerator without its own case would silently alias
// vspeed. layer must not be null.
float& FieldOf(CLayer* layer, Field f) {
    switch (f) {
    case Field::X: return layer->x;
    case Field::Y: return layer->y;
    case Field::HSpeed: return layer->hspeed;
    default: return layer->vspeed;
    }
}

// Shared body of the four getters. The field is fixed at compile time, and the wrappers differ
// only in that and in the error text. A missing layer yields 0 with no message, which looks the
// same as a stored 0.
template <Field F>
void GetField(RValue& result, int argc, RValue* args, const char* wrongCount) {
    if (!Frame(result, 0.0, argc, 1, wrongCount)) return;
    if (CLayer* layer = LayerArg(args, Layer_GetTargetRoom())) SetNumber(result, static_cast<double>(FieldOf(layer, F)));
}

// Setter counterpart of GetField. A missing layer is ignored without a message, and the result is
// -1 in either case.
template <Field F>
void SetField(RValue& result, int argc, RValue* args, const char* wrongCount) {
    if (!Frame(result, -1.0, argc, 2, wrongCount)) return;
    if (CLayer* layer = LayerArg(args, Layer_GetTargetRoom())) FieldOf(layer, F) = ZVGF(args, 1);
}

void F_layer_get_x(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetField<Field::X>(r, argc, args, "layer_get_x() - wrong number of arguments");
}
void F_layer_get_y(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetField<Field::Y>(r, argc, args, "layer_get_y() - wrong number of arguments");
}
void F_layer_get_hspeed(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetField<Field::HSpeed>(r, argc, args, "layer_get_hspeed() - wrong number of arguments");
}
void F_layer_get_vspeed(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetField<Field::VSpeed>(r, argc, args, "layer_get_vspeed() - wrong number of arguments");
}
void F_layer_x(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetField<Field::X>(r, argc, args, "layer_x() - wrong number of arguments");
}
void F_layer_y(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetField<Field::Y>(r, argc, args, "layer_y() - wrong number of arguments");
}
void F_layer_hspeed(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetField<Field::HSpeed>(r, argc, args, "layer_hspeed() - wrong number of arguments");
}
void F_layer_vspeed(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetField<Field::VSpeed>(r, argc, args, "layer_vspeed() - wrong number of arguments");
}

// Shared by the begin and end getters, with the flag choosing the member. The stored value
// replaces the preset; if the layer is not found, the -1 stays.
void GetScript(RValue& result, int argc, RValue* args, bool begin, const char* wrongCount) {
    if (!Frame(result, -1.0, argc, 1, wrongCount)) return;
    CLayer* layer = LayerArg(args, Layer_GetTargetRoom());
    if (layer == nullptr) return;
    RValue_Assign(&result, begin ? &layer->beginScript : &layer->endScript);
}

void F_layer_get_script_begin(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetScript(r, argc, args, true, "layer_get_script_begin() - wrong number of arguments");
}
void F_layer_get_script_end(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetScript(r, argc, args, false, "layer_get_script_end() - wrong number of arguments");
}

// Shared by the begin and end setters; the result stays -1 whichever path is taken.
void SetScript(RValue& result, int argc, RValue* args, bool begin, const char* wrongCount) {
    if (!Frame(result, -1.0, argc, 2, wrongCount)) return;
    CLayer* layer = LayerArg(args, Layer_GetTargetRoom());
    if (layer == nullptr) return;
    if (begin)
        layer->SetBeginScript(args[1]);
    else
        layer->SetEndScript(args[1]);
    // Asked after the assignment, so it reflects the value just stored. Layer_EnsureScriptInstance
    // is needed only if the layer now has a script; an assignment that leaves it without one skips
    // the call.
    const bool has = begin ? layer->HasBeginScript() : layer->HasEndScript();
    if (has) Layer_EnsureScriptInstance();
}

void F_layer_script_begin(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetScript(r, argc, args, true, "layer_script_begin() - wrong number of arguments");
}
void F_layer_script_end(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetScript(r, argc, args, false, "layer_script_end() - wrong number of arguments");
}

// Returns the raw number held by the layer, or -1 if the layer is not found.
void F_layer_get_shader(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 1, "layer_get_shader() - wrong number of arguments")) return;
    if (CLayer* layer = LayerArg(args, Layer_GetTargetRoom())) SetNumber(result, static_cast<double>(layer->shader));
}

void F_layer_shader(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 2, "layer_shader() - wrong number of arguments")) return;
    // Stored unchecked: drawing looks the shader up.
    if (CLayer* layer = LayerArg(args, Layer_GetTargetRoom())) layer->shader = ZVGI32(args, 1);
}

// Lists the ids of the layers not marked dynamic, in room list order. Without a room the result is
// the number -1; a room with no such layers gives an empty array.
void F_layer_get_all(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!Frame(result, -1.0, argc, 0, "layer_get_all() - doesn't take any arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    // The array needs its length up front, so the list is walked twice with the same filter: five
    // layers, two of them dynamic, give a count of 3. If one filter changes, the other must too,
    // or slots stay unfilled.
    int32_t count = 0;
    for (CLayer* l = room->layerHead; l != nullptr; l = l->next)
        if (!l->dynamic) ++count;
    RefDynamicArrayOfRValue* array = Array_NewResult(result, count);
    int32_t at = 0;
    for (CLayer* l = room->layerHead; l != nullptr && at < count; l = l->next)
        if (!l->dynamic) array->items[at++].real = static_cast<double>(l->id);
}

void F_layer_get_all_elements(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 1, "layer_get_all_elements() - takes one argument")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    CLayer* layer = LayerArg(args, room);
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    // Sized for every element on the layer and cut down after the loop, because gone instances are
    // only discovered while walking. With four elements, one of them gone, four slots are
    // allocated and the length ends as 3. The test against array->length keeps writes inside the
    // array should the count and the list disagree.
    RefDynamicArrayOfRValue* array = Array_NewResult(result, layer->elements.count);
    int32_t at = 0;
    for (CLayerElement* e = layer->elements.head; e != nullptr && at < array->length; e = e->next) {
        if (e->kind == LayerElement_Instance && IsGone(static_cast<CLayerInstanceElement*>(e)->instance)) continue;
        array->items[at++].real = static_cast<double>(e->id);
    }
    // Elements of instances destroyed in this step are left out.
    array->length = at;
}

// An element argument with the room-invalid and not-found messages of the builtin.
CLayerElement* ElementArg(RValue* args, CRoom* room, const char* builtin, CLayer** layerOut = nullptr) {
    // The room is checked before the lookup, so a non-null return also tells the caller that the
    // room is valid. The builtin name is passed in so that the console message names the function
    // the script called.
    if (room == nullptr) {
        DebugConsole->Output("%s() - room is invalid\n", builtin);
        return nullptr;
    }
    CLayerElement* e = Layer_FindElement(room, ZVGI32(args, 0), layerOut);
    if (e == nullptr) DebugConsole->Output("%s() - can't find specified element\n", builtin);
    return e;
}

void F_layer_get_element_layer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
    CLayerElement* e = ElementArg(args, Layer_GetTargetRoom(), "layer_get_element_layer");
    if (e == nullptr) return;
    // An element can be found in the room without having a layer pointer, so this case has its own
    // message and leaves -1.
    if (e->layer == nullptr) {
        DebugConsole->Output("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    SetNumber(result, static_cast<double>(e->layer->id));
}

// Returns the numeric value of the element's kind, which means scripts depend on the values of
// that enumeration.
void F_layer_get_element_type(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 1, "layer_get_element_type() - takes a single parameter")) return;
    CLayerElement* e = ElementArg(args, Layer_GetTargetRoom(), "layer_get_element_type");
    if (e != nullptr) SetNumber(result, static_cast<double>(e->kind));
}

// Moves an existing element to another layer without recreating it, so its id stays the same.
// Three records have to agree afterwards: the list the element is linked into, its layer pointer,
// and the layer id kept by its instance, if it has one.
void F_layer_element_move(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 2, "layer_element_move() - takes two parameters")) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayerElement* e = ElementArg(args, room, "layer_element_move");
    if (e == nullptr) return;
    // The target layer by id only.
    CLayer* target = Layer_FindById(room, ZVGI32(args, 1));
    if (target == nullptr) {
        DebugConsole->Output("layer_element_move() - can't find target layer\n");
        return;
    }
    // Moving to the same layer does nothing, so the element keeps its place in the list.
    if (e->layer == target) return;
    // An element has a single pair of prev and next links, so it must leave the old list before it
    // joins the new one; otherwise the old list would run on into the new.
    if (e->layer != nullptr) Layer_UnlinkElement(e->layer, e);
    CInstance* inst = e->kind == LayerElement_Instance ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
    // layer_has_instance answers from this id and flag without walking the list, so both must be
    // updated with the move.
    if (inst != nullptr) {
        inst->layer = target->id;
        inst->instanceFlags |= INSTANCE_FLAG_ON_LAYER;
    }
    Layer_InsertElement(room, target, e, false);
    e->layer = target;
    // Comes last, when the list, the element and the instance all refer to the target layer.
    if (inst != nullptr) Layer_UpdateInstanceActive(room, inst);
}

// Works in two ways. In the current room the live instance is taken off its layer and added to the
// new one. In another room only a record is kept: an element holding the instance id and a null
// instance pointer, which replaces an earlier record for the same id.
void F_layer_add_instance(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, -1.0, argc, 2, "layer_add_instance() - wrong number of arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerArg(args, room);
    if (layer == nullptr) {
        Error_Raise("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int32_t id = ZVGI32(args, 1);
    if (room == Room_GetCurrent()) {
        CInstance* inst = Instance_FindById(id);
        if (inst == nullptr) {
            Error_Raise("layer_add_instance() - could not find specified instance");
            return;
        }
        // Removal comes first so that the instance does not end up represented on two layers.
        Layer_RemoveInstance(room, inst);
        Layer_AddInstanceToLayer(room, layer, inst);
        return;
    }
    // Another room's record: the instance is named by id only.
    if (auto* entry = room->instanceElementMap.Find(id)) {
        CLayerInstanceElement* old = entry->v;
        // The holder is looked up again by id and compared with the stored pointer, which shows
        // whether the room still knows that layer. On a mismatch the old record is left untouched,
        // a message is printed, and the new element is added all the same.
        CLayer* holder = old->layer != nullptr ? Layer_FindById(room, old->layer->id) : nullptr;
        if (old->layer != nullptr && holder != old->layer) {
            DebugConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", id,
                                 holder != nullptr ? holder->id : old->layer->id);
        } else if (holder != nullptr) {
            auto* byId = room->elementMap.Find(old->id);
            // The entry is removed only if it points at this very element, so a different element
            // filed under the same id is not lost.
            if (byId != nullptr && byId->v == old) room->elementMap.Remove(old->id);
            room->instanceElementMap.Remove(id);
            // References to the old element are dropped before it goes back to the pool: both
            // maps, the layer's list and the room's lastFoundElement. A pooled element can be
            // handed out again, and a leftover pointer would then lead to unrelated data.
            Layer_UnlinkElement(holder, old);
            if (room->lastFoundElement == old) room->lastFoundElement = nullptr;
            old->instance = nullptr;
            old->runtimeCreated = false;
            LayerPool_GiveElement(old);
            if (holder->dynamic && holder->elements.count == 0) Layer_Delete(room, holder->id);
        }
    }
    auto* element = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(LayerElement_Instance));
    if (element == nullptr) return;
    // The id fields are filled in before the insertion, so the element is complete when it joins
    // the layer.
    element->instanceId = id;
    element->instance = nullptr;
    element->id = Layer_NextElementId();
    Layer_InsertElement(room, layer, element, false);
}

// The second argument has two meanings, split at INSTANCE_ID_BASE. From that value upwards it
// names one instance; below it, it is an object index, and one instance of that object or of a
// descendant is enough.
void F_layer_has_instance(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetBool(result, false);
    if (argc != 2) {
        Error_Raise("layer_has_instance() - wrong number of arguments");
        return;
    }
    CLayer* layer = LayerArg(args, Layer_GetTargetRoom());
    if (layer == nullptr) {
        DebugConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t target = ZVGI32(args, 1);
    if (target >= INSTANCE_ID_BASE) {
        CInstance* inst = Instance_FindById(target);
        if (inst == nullptr) {
            DebugConsole->Output("layer_has_instance() - could not find specified instance\n");
            return;
        }
        // No walk is needed, as the instance records its own layer. The id counts only while the
        // flag is set, so both are tested.
        Builtin_SetBool(result, (inst->instanceFlags & INSTANCE_FLAG_ON_LAYER) != 0 && inst->layer == layer->id);
        return;
    }
    for (CLayerElement* e = layer->elements.head; e != nullptr; e = e->next) {
        if (e->kind != LayerElement_Instance) continue;
        CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
        if (inst == nullptr) continue;
        // If object 8 descends from object 5, asking for 5 also matches an instance of 8. The
        // first match ends the walk.
        if (inst->object_index == target || Object_HasAncestor(Object_Get(inst->object_index), target)) {
            Builtin_SetBool(result, true);
            return;
        }
    }
}

// Reads the id stored in the element, not the instance pointer, so it also answers for records
// whose pointer is null.
void F_layer_instance_get_instance(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, kNoInstance, argc, 1, "layer_instance_get_instance() - wrong number of arguments")) return;
    CLayerElement* e = Layer_FindElement(Layer_GetTargetRoom(), ZVGI32(args, 0));
    if (e == nullptr || e->kind != LayerElement_Instance) return;
    // The preset is released before the value is initialised again as a reference.
    RValue_Destroy(&result);
    result.InitRef(static_cast<CLayerInstanceElement*>(e)->instanceId);
    result.flags = 0;
}

void F_instance_activate_layer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, 0.0, argc, 1, "instance_activate_layer() - wrong number of arguments")) return;
    CLayer* layer = LayerArg(args, Layer_GetTargetRoom());
    if (layer == nullptr) return;
    // Deactivated instances stand at the tail of the list.
    for (CLayerElement* e = layer->elements.tail; e != nullptr; e = e->prev) {
        if (e->kind != LayerElement_Instance) continue;
        CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
        if (inst == nullptr) continue;
        // Reaching an active instance ends the walk, since those before it are taken to be active
        // too. With A and B active followed by C and D deactivated, D and C are switched on and
        // the loop stops at B. Elements that are not instances are skipped and do not end it.
        if ((inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) == 0) break;
        inst->SetDeactivated(false);
        CInstanceList_AddUnique(&ActivationChangeList, inst);
    }
}

void F_instance_deactivate_layer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Frame(result, 0.0, argc, 1, "instance_deactivate_layer() - wrong number of arguments")) return;
    CLayer* layer = LayerArg(args, Layer_GetTargetRoom());
    if (layer == nullptr) return;
    for (CLayerElement* e = layer->elements.head; e != nullptr; e = e->next) {
        if (e->kind != LayerElement_Instance) continue;
        CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
        if (inst == nullptr) continue;
        // Mirror of instance_activate_layer: the walk starts at the head, where the active
        // instances stand, and the first deactivated one ends it. Both loops depend on that
        // ordering; a deactivated instance ahead of active ones would leave the later ones
        // untouched.
        if ((inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0) break;
        inst->SetDeactivated(true);
        CInstanceList_AddUnique(&ActivationChangeList, inst);
    }
}

// ---- target room and forced depth ----

void F_layer_set_target_room(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // A call without arguments is ignored silently, and the result is not written.
    if (argc < 1) return;
    Layer_SetTargetRoom(ZVGI32(args, 0));
}

void F_layer_get_target_room(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetNumber(result, static_cast<double>(Layer_GetTargetRoomIndex()));
}

// Passes -1 where a room index is otherwise given.
void F_layer_reset_target_room(RValue&, CInstance*, CInstance*, int, RValue*) { Layer_SetTargetRoom(-1); }

// Sets the forcing flag and the depth together, so a script that switches forcing off still has to
// supply a depth.
void F_layer_force_draw_depth(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 2) {
        Error_Raise("layer_force_draw_depth() - takes two parameters");
        return;
    }
    const bool force = ZVGB(args, 0);
    int32_t depth = ZVGI32(args, 1);
    // The depth is clamped while still an integer: 20000 becomes 16000 and -20000 becomes -16000,
    // with no message.
    if (depth < -kDrawDepthLimit) depth = -kDrawDepthLimit;
    if (depth > kDrawDepthLimit) depth = kDrawDepthLimit;
    Layer_ForceDrawDepth(force, static_cast<float>(depth));
}

void F_layer_is_draw_depth_forced(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetNumber(result, Layer_IsDrawDepthForced() ? 1.0 : 0.0);
}

// Reports the depth without consulting the flag; layer_is_draw_depth_forced tells whether forcing
// is on.
void F_layer_get_forced_depth(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetNumber(result, static_cast<double>(Layer_GetForcedDrawDepth()));
}

}  // namespace

// The type of the argument decides the lookup: a string is taken as a name, anything else is
// converted to an integer id. The string "7" therefore finds a layer named 7, while the number 7
// finds the layer with that id. A null room or null text gives null.
CLayer* Layer_FindFromArgument(const RValue& argument, CRoom* room) {
    if (room == nullptr) return nullptr;
    if (argument.Kind() == VALUE_STRING) {
        const char* text = argument.AsString();
        return text != nullptr ? Layer_FindByName(room, text) : nullptr;
    }
    return Layer_FindById(room, ZVGI32(&argument, 0));
}

// Optional callbacks, read while InitLayerFunctions runs. One set later has no effect on that run,
// and a null pointer skips the step.
LayerBuiltinHooks g_layerBuiltinHooks;

// A handler can be called by name only if it has a row in this table, so a new function needs
// both.
void InitLayerFunctions() {
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        // Count passed to Function_Add. The handlers check argc themselves against their own
        // numbers, so a changed signature has to be updated in both places.
        int argc;
    };
    static const Entry kTable[] = {
        {"layer_create", F_layer_create, 2},
        {"layer_destroy", F_layer_destroy, 1},
        {"layer_destroy_instances", F_layer_destroy_instances, 1},
        {"layer_exists", F_layer_exists, 1},
        {"layer_get_id", F_layer_get_id, 1},
        {"layer_get_id_at_depth", F_layer_get_id_at_depth, 1},
        {"layer_get_name", F_layer_get_name, 1},
        {"layer_get_depth", F_layer_get_depth, 1},
        {"layer_depth", F_layer_depth, 2},
        {"layer_get_visible", F_layer_get_visible, 1},
        {"layer_set_visible", F_layer_set_visible, 2},
        {"layer_get_x", F_layer_get_x, 1},
        {"layer_get_y", F_layer_get_y, 1},
        {"layer_x", F_layer_x, 2},
        {"layer_y", F_layer_y, 2},
        {"layer_get_hspeed", F_layer_get_hspeed, 1},
        {"layer_get_vspeed", F_layer_get_vspeed, 1},
        {"layer_hspeed", F_layer_hspeed, 2},
        {"layer_vspeed", F_layer_vspeed, 2},
        {"layer_get_script_begin", F_layer_get_script_begin, 1},
        {"layer_get_script_end", F_layer_get_script_end, 1},
        {"layer_script_begin", F_layer_script_begin, 2},
        {"layer_script_end", F_layer_script_end, 2},
        {"layer_get_shader", F_layer_get_shader, 1},
        {"layer_shader", F_layer_shader, 2},
        {"layer_get_all", F_layer_get_all, 0},
        {"layer_get_all_elements", F_layer_get_all_elements, 1},
        {"layer_get_element_layer", F_layer_get_element_layer, 1},
        {"layer_get_element_type", F_layer_get_element_type, 1},
        {"layer_element_move", F_layer_element_move, 2},
        {"layer_add_instance", F_layer_add_instance, 2},
        {"layer_has_instance", F_layer_has_instance, 2},
        {"layer_instance_get_instance", F_layer_instance_get_instance, 1},
        {"instance_activate_layer", F_instance_activate_layer, 1},
        {"instance_deactivate_layer", F_instance_deactivate_layer, 1},
        {"layer_set_target_room", F_layer_set_target_room, 1},
        {"layer_get_target_room", F_layer_get_target_room, 0},
        {"layer_reset_target_room", F_layer_reset_target_room, 0},
        {"layer_force_draw_depth", F_layer_force_draw_depth, 2},
        {"layer_is_draw_depth_forced", F_layer_is_draw_depth_forced, 0},
        {"layer_get_forced_depth", F_layer_get_forced_depth, 0},
    };
    for (const Entry& e : kTable) Function_Add(e.name, e.handler, e.argc, 0);
    InitLayerElementFunctions();
    InitLayerTileFunctions();
    InitTilemapFunctions();
    // The tileset queries are registered with the layer builtins.
    if (g_layerBuiltinHooks.addTilesetFunctions != nullptr) g_layerBuiltinHooks.addTilesetFunctions();
}
