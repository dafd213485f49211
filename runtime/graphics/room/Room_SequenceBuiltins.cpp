// The sequence element builtins of the layer family (layer_sequence_*):
// creating and destroying sequence elements on layers of the target room,
// moving, scaling and rotating them, and controlling the playback of their
// sequence instances; and sequence_instance_exists.
#include "graphics/room/Room_SequenceBuiltins.h"

#include <cstdint>
#include <vector>

#include "core/Console.h"
#include "core/Fetch.h"
#include "core/ValueSet.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "sequence/Sequence_Step.h"
#include "sequence/TimeLine_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// Lets scripts create, test, transform and play sequence elements on the layers of the target
// room. The init function at the end binds script names to handlers. Apart from
// sequence_instance_exists, the handlers go through Counted, which stores a default result before
// it checks the argument count, so a later early return still leaves the script a defined answer.
// An element id leads to an element, and the element's instance handle leads through
// SequenceManager to the running instance. Transform handlers read or write the element and raise
// change flags on it, while playback handlers work on the instance.
bool Counted(RValue& result, double preset, int argc, int accepted, const char* name) {
    Builtin_SetNumber(result, preset);
    if (argc == accepted) return true;
    Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

// The sequence element of the first argument in the target room, or null.
CLayerSequenceElement* ElementOf(const RValue* args) {
    CLayerElement* e = Layer_FindElement(Layer_GetTargetRoom(), ZVGI32(args, 0));
    // The kind must be tested before the downcast, because ids are shared by elements of other
    // kinds. An id that belongs to another kind is therefore treated just like a missing one.
    if (e == nullptr || e->kind != LayerElement_Sequence) return nullptr;
    return static_cast<CLayerSequenceElement*>(e);
}

// The instance of the first argument's sequence element, or null.
CSequenceInstance* InstanceOf(const RValue* args) {
    CLayerSequenceElement* e = ElementOf(args);
    // The element holds a handle rather than a pointer, so the instance is looked up afresh on
    // each call and callers must be ready for null even when the element exists.
    return e != nullptr ? SequenceManager::GetInstance(e->instance) : nullptr;
}

// A struct argument gives its sequence (kind 8) or none; a string names the
// first sequence of that name; anything else is a sequence index.
CSequence* SequenceOf(const RValue* v) {
    // The object kind is checked before the cast, so a null object or a struct of another kind
    // yields null and does not fall through to the index lookup below.
    if (v->Kind() == VALUE_STRUCT)
        return v->obj != nullptr && v->obj->objectKind == OBJECT_KIND_SEQUENCE ? static_cast<CSequence*>(v->obj)
                                                                              : nullptr;
    if (v->Kind() == VALUE_STRING) return SequenceManager::FindSequence(v->AsString());
    return SequenceManager::GetSequence(ZVGI32(v, 0));
}

// ---- creation, removal and tests ----

void F_layer_sequence_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The result stays -1 until the very end, so a script gets a real element id only after the
    // layer and the sequence have both been resolved.
    if (!Counted(result, -1.0, argc, 4, "layer_sequence_create")) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FindFromArgument(args[0], room);
    if (layer == nullptr) {
        Error_Raise("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    // Resolved before an element is taken from the pool, so a bad sequence argument leaves nothing
    // to give back.
    CSequence* q = SequenceOf(&args[3]);
    if (q == nullptr) {
        Error_RaiseText("layer_sequence_create() - couldn't find specified sequence\n");
        return;
    }
    auto* e = static_cast<CLayerSequenceElement*>(LayerPool_TakeElement(LayerElement_Sequence));
    e->x = static_cast<float>(ZVGR(args, 1));
    e->y = static_cast<float>(ZVGR(args, 2));
    // Keeps the sequence's index, not the pointer; sequence_instance_exists later compares against
    // this same number.
    e->sequence = q->index;
    // The id is assigned before insertion, so the element already carries it when it joins the
    // room and layer.
    e->id = Layer_NextElementId();
    Layer_InsertElement(room, layer, e, false);
    // Only the room that is currently running gets its element instantiated here. If the target is
    // another room, the element is just stored, and no instance is made by this call.
    if (room == Room_GetCurrent()) Layer_InstantiateElement(room, layer, e);
    Builtin_SetNumber(result, e->id);
}

// The result is -1 whether or not anything was removed, so scripts cannot read success from it.
void F_layer_sequence_destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, "layer_sequence_destroy")) return;
    // Room and id are taken before the event below runs, so the deletion works on the values from
    // the start of the call even if the event changes the target room.
    CRoom* room = Layer_GetTargetRoom();
    const int32_t id = ZVGI32(args, 0);
    // The destroy method runs before the element's release runs clean-up.
    if (CSequenceInstance* instance = InstanceOf(args)) SequenceManager::PerformInstanceEvent(instance, 1, 0);
    Layer_DeleteElement(room, id, true, false);
}

// A missing layer or id leaves the preset 0 and raises no error; only a wrong argument count does.
void F_layer_sequence_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, 0.0, argc, 2, "layer_sequence_exists")) return;
    CLayer* layer = Layer_FindFromArgument(args[0], Layer_GetTargetRoom());
    if (layer == nullptr) return;
    const int32_t id = ZVGI32(args, 1);
    for (CLayerElement* e = layer->elements.head; e != nullptr; e = e->next) {
        // The first element with this id decides the answer: if it is of another kind the result
        // is 0 and the walk ends.
        if (e->id != id) continue;
        Builtin_SetNumber(result, e->kind == LayerElement_Sequence ? 1.0 : 0.0);
        return;
    }
}

// Writes a value of boolean kind, unlike the other tests here, which answer with the numbers 1 and
// 0. The old content is destroyed first because the fields are then overwritten directly. Calling
// it twice on one result, as sequence_instance_exists does, is fine.
void SetBool(RValue& result, bool value) {
    RValue_Destroy(&result);
    result.flags = 0;
    result.real = value ? 1.0 : 0.0;
    result.kind = VALUE_BOOL;
}

// The argument is a sequence index, not an element id, and it is read as a plain number without
// the struct and name forms SequenceOf accepts. The answer is true as soon as one sequence element
// of the target room refers to that index; no instance is looked up.
void F_sequence_instance_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetBool(result, false);
    if (argc != 1) {
        Error_Raise("sequence_instance_exists() - wrong number of arguments");
        return;
    }
    CRoom* room = Layer_GetTargetRoom();
    // The room's id array is read directly below, so a null room has to be turned away here, with
    // false as the answer.
    if (room == nullptr) return;
    const int32_t sequence = ZVGI32(args, 0);
    // Copied: the lookups below may not change the list, but the walk must
    // not depend on that.
    const std::vector<int32_t> ids(room->sequenceElementIds, room->sequenceElementIds + room->sequenceElementCount);
    for (int32_t id : ids) {
        CLayerElement* e = Layer_FindElement(room, id);
        // Ids that no longer resolve, or that resolve to another kind, are skipped so that the
        // cast below holds.
        if (e == nullptr || e->kind != LayerElement_Sequence) continue;
        if (static_cast<CLayerSequenceElement*>(e)->sequence == sequence) {
            SetBool(result, true);
            return;
        }
    }
}

// ---- element transform ----

template <const char* Name, float SequenceElementFields::*Field, uint32_t Flag>
void F_Set(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // One body serves the position, scale and angle setters; the template arguments choose the
    // name for messages, the field and the change flag. The result is -1 on success as well.
    if (!Counted(result, -1.0, argc, 2, Name)) return;
    CLayerSequenceElement* e = ElementOf(args);
    if (e == nullptr) {
        // An unknown element is only reported, and only if a console exists. No script error is
        // raised, so the script carries on.
        if (DebugConsole != nullptr) DebugConsole->Output("%s() - invalid sequence element specified", Name);
        return;
    }
    e->*Field = ZVGF(args, 1);
    // The flag is or-ed in, so changes made by several setters add up. The x and y setters share
    // one flag, as do the two scale setters.
    e->changeFlags |= Flag;
}

// Reads the element's own field, so no instance is needed. A missing element gives -1, which a
// script cannot tell from a field that really holds -1.
template <const char* Name, float SequenceElementFields::*Field>
void F_Get(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, Name)) return;
    if (CLayerSequenceElement* e = ElementOf(args)) Builtin_SetNumber(result, e->*Field);
}

// These names are arrays rather than literals at the point of use because a string literal cannot
// be a template argument, while an array with static storage can.
constexpr char kX[] = "layer_sequence_x";
constexpr char kY[] = "layer_sequence_y";
constexpr char kXScale[] = "layer_sequence_xscale";
constexpr char kYScale[] = "layer_sequence_yscale";
constexpr char kAngle[] = "layer_sequence_angle";
constexpr char kGetX[] = "layer_sequence_get_x";
constexpr char kGetY[] = "layer_sequence_get_y";
constexpr char kGetXScale[] = "layer_sequence_get_xscale";
constexpr char kGetYScale[] = "layer_sequence_get_yscale";
constexpr char kGetAngle[] = "layer_sequence_get_angle";

// ---- playback ----

void F_layer_sequence_headpos(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 2, "layer_sequence_headpos")) return;
    // The element is kept alongside the instance, instead of calling InstanceOf, because the
    // change flag at the end belongs to the element.
    CLayerSequenceElement* e = ElementOf(args);
    CSequenceInstance* instance = e != nullptr ? SequenceManager::GetInstance(e->instance) : nullptr;
    if (instance == nullptr) return;
    float p = ZVGF(args, 1);
    // Written as a negated comparison so that NaN becomes 0 too, along with negative positions.
    if (!(p > 0.0f)) p = 0.0f;
    // The upper bound is the length itself: with a length of 60, 75 becomes 60 and 60 stays 60. If
    // the sequence cannot be found, only the lower bound applies.
    if (const CSequence* q = SequenceManager::GetSequence(instance->sequenceIndex))
        if (!(q->length > p)) p = q->length;
    // Both positions are compared, so with the head at 30 and the previous position at 29, asking
    // for 30 still counts as a change. Afterwards the two are equal, leaving no distance between
    // them, and the flag is raised only if something was written.
    if (instance->headPosition != p || instance->previousHeadPosition != p) {
        instance->headPosition = p;
        instance->previousHeadPosition = p;
        e->changeFlags |= SequenceElement_HeadSet;
    }
}

void F_layer_sequence_get_headpos(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, "layer_sequence_get_headpos")) return;
    if (CSequenceInstance* i = InstanceOf(args)) Builtin_SetNumber(result, i->headPosition);
}

// Only the sign of the argument matters: 2.5 gives 1 and -0.2 gives -1. Zero or NaN matches
// neither test and keeps the current direction.
void F_layer_sequence_headdir(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 2, "layer_sequence_headdir")) return;
    CSequenceInstance* i = InstanceOf(args);
    if (i == nullptr) return;
    const float direction = ZVGF(args, 1);
    if (direction > 0.0f)
        i->headDirection = 1.0f;
    else if (direction < 0.0f)
        i->headDirection = -1.0f;
}

// The default is 1 rather than -1, so a missing instance reads as forward; -1 is a genuine
// direction here.
void F_layer_sequence_get_headdir(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, 1.0, argc, 1, "layer_sequence_get_headdir")) return;
    if (CSequenceInstance* i = InstanceOf(args)) Builtin_SetNumber(result, i->headDirection);
}

// The scale is stored as given, without clamping, so zero and negative values reach the instance.
void F_layer_sequence_speedscale(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 2, "layer_sequence_speedscale")) return;
    if (CSequenceInstance* i = InstanceOf(args)) i->speedScale = ZVGF(args, 1);
}

void F_layer_sequence_get_speedscale(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, "layer_sequence_get_speedscale")) return;
    if (CSequenceInstance* i = InstanceOf(args)) Builtin_SetNumber(result, i->speedScale);
}

void F_layer_sequence_pause(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, "layer_sequence_pause")) return;
    if (CSequenceInstance* i = InstanceOf(args)) i->Pause();
}

// Resumes an unfinished sequence from where its head stands, and rewinds a finished one to the end
// it starts from in its current direction.
void F_layer_sequence_play(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, "layer_sequence_play")) return;
    CSequenceInstance* i = InstanceOf(args);
    if (i == nullptr) return;
    i->Play();
    if (i->finished == 0) return;
    if (i->headDirection < 0.0f) {
        if (const CSequence* q = SequenceManager::GetSequence(i->sequenceIndex)) {
            // Backward playback restarts one unit before the length, so a length of 60 puts the
            // head at 59. Without the sequence the length is unknown and the head stays put,
            // though the finished mark is still cleared below.
            i->headPosition = q->length - 1.0f;
            i->previousHeadPosition = i->headPosition;
        }
    } else {
        i->headPosition = 0.0f;
        i->previousHeadPosition = 0.0f;
    }
    i->finished = 0;
}

// Three answers are possible: 1 or 0 for an existing instance, and -1 when the element or its
// instance is missing.
void F_layer_sequence_is_paused(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, "layer_sequence_is_paused")) return;
    if (CSequenceInstance* i = InstanceOf(args)) Builtin_SetNumber(result, i->paused != 0 ? 1.0 : 0.0);
}

void F_layer_sequence_is_finished(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, "layer_sequence_is_finished")) return;
    if (CSequenceInstance* i = InstanceOf(args)) Builtin_SetNumber(result, i->finished != 0 ? 1.0 : 0.0);
}

// The length comes from the sequence the instance refers to, not from the index stored on the
// element, so an element without an instance answers -1.
void F_layer_sequence_get_length(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, "layer_sequence_get_length")) return;
    CSequenceInstance* i = InstanceOf(args);
    const CSequence* q = i != nullptr ? SequenceManager::GetSequence(i->sequenceIndex) : nullptr;
    if (q != nullptr) Builtin_SetNumber(result, q->length);
}

// Returns the sequence object itself as a struct on success but the number -1 otherwise, so
// scripts have to check the kind of the result.
void F_layer_sequence_get_sequence(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, "layer_sequence_get_sequence")) return;
    CSequenceInstance* i = InstanceOf(args);
    CSequence* q = i != nullptr ? SequenceManager::GetSequence(i->sequenceIndex) : nullptr;
    if (q != nullptr) rv::SetStruct(&result, q);
}

void F_layer_sequence_get_instance(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Counted(result, -1.0, argc, 1, "layer_sequence_get_instance")) return;
    if (CSequenceInstance* i = InstanceOf(args)) rv::SetStruct(&result, i);
}

}  // namespace

void InitSequenceElementFunctions() {
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        // Has to agree with the count the handler checks for itself; when a handler's arguments
        // change, both places must change.
        int argc;
    };
    using F = SequenceElementFields;
    static const Entry kTable[] = {
        {"layer_sequence_create", F_layer_sequence_create, 4},
        {"layer_sequence_destroy", F_layer_sequence_destroy, 1},
        {"layer_sequence_exists", F_layer_sequence_exists, 2},
        {"sequence_instance_exists", F_sequence_instance_exists, 1},
        {"layer_sequence_x", F_Set<kX, &F::x, SequenceElement_PositionChanged>, 2},
        {"layer_sequence_y", F_Set<kY, &F::y, SequenceElement_PositionChanged>, 2},
        {"layer_sequence_xscale", F_Set<kXScale, &F::xscale, SequenceElement_ScaleChanged>, 2},
        {"layer_sequence_yscale", F_Set<kYScale, &F::yscale, SequenceElement_ScaleChanged>, 2},
        {"layer_sequence_angle", F_Set<kAngle, &F::angle, SequenceElement_AngleChanged>, 2},
        {"layer_sequence_get_x", F_Get<kGetX, &F::x>, 1},
        {"layer_sequence_get_y", F_Get<kGetY, &F::y>, 1},
        {"layer_sequence_get_xscale", F_Get<kGetXScale, &F::xscale>, 1},
        {"layer_sequence_get_yscale", F_Get<kGetYScale, &F::yscale>, 1},
        {"layer_sequence_get_angle", F_Get<kGetAngle, &F::angle>, 1},
        {"layer_sequence_headpos", F_layer_sequence_headpos, 2},
        {"layer_sequence_get_headpos", F_layer_sequence_get_headpos, 1},
        {"layer_sequence_headdir", F_layer_sequence_headdir, 2},
        {"layer_sequence_get_headdir", F_layer_sequence_get_headdir, 1},
        {"layer_sequence_speedscale", F_layer_sequence_speedscale, 2},
        {"layer_sequence_get_speedscale", F_layer_sequence_get_speedscale, 1},
        {"layer_sequence_pause", F_layer_sequence_pause, 1},
        {"layer_sequence_play", F_layer_sequence_play, 1},
        {"layer_sequence_is_paused", F_layer_sequence_is_paused, 1},
        {"layer_sequence_is_finished", F_layer_sequence_is_finished, 1},
        {"layer_sequence_get_length", F_layer_sequence_get_length, 1},
        {"layer_sequence_get_sequence", F_layer_sequence_get_sequence, 1},
        {"layer_sequence_get_instance", F_layer_sequence_get_instance, 1},
    };
    // Names are registered in table order, so moving a row changes the registration order that the
    // header calls fixed.
    for (const Entry& e : kTable) Function_Add(e.name, e.handler, e.argc, 0);
}
