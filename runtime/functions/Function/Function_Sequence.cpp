// The sequence, animation curve and effect asset builtins of the resource
// family: making, finding, inspecting, editing and destroying sequences,
// tracks, keyframes and key data; animation curves and their channels;
// effect instances, their parameters and the effects of room layers.
//
// Each builtin sets its default result, then checks its own argument count;
// where a count error goes on, a missing argument names nothing.
#include "functions/Function/Function_Sequence.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ValueSet.h"
#include "data/DsMap.h"
#include "functions/Function/Function_Window.h"
#include "graphics/effects/EffectInstance.h"
#include "graphics/effects/EffectsManager.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "sequence/AnimCurve.h"
#include "sequence/TimeLine_Main.h"
#include "sequence/Sequence_Step.h"
#include "shell/GameOptions.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// Turns script arguments into engine objects and engine fields back into script values. A handler
// typically puts a default number in result, resolves argv[0] through SequenceOf, TrackOf, CurveOf
// or CountedEffect, and overwrites the default only once it has something to give, so an early
// return leaves the default standing. Structs are accepted by their object kind and then downcast;
// other values are looked up in the managers' tables or by track id. Sequence edits write straight
// into the shared object, while layer effects must also be kept in step with the room's list of
// effect layers. Scripts reach the handlers only through the table that InitSequenceAssetFunctions
// registers.
bool IsStruct(const RValue* v) { return v->Kind() == VALUE_STRUCT; }

// The kind test is what makes the static_casts in the callers valid: they downcast the returned
// object without checking again. A value that is no struct, a null object pointer and a struct of
// another kind come back as the same null, so a caller cannot tell them apart.
ZVObjectBase* StructOfKind(const RValue* v, int32_t kind) {
    if (!IsStruct(v) || v->obj == nullptr || v->obj->objectKind != kind) return nullptr;
    return v->obj;
}

// Replaces whatever default result held with a struct value for the object.
void SetStruct(RValue& result, ZVObjectBase* object) { rv::SetStruct(&result, object); }

// A null text becomes an empty string, so a nameless sequence or track gives "" to the script,
// while an invalid one leaves the numeric default.
void SetText(RValue& result, const char* text) { Builtin_SetString(result, text != nullptr ? text : ""); }

// The default already placed in result is released and its flags cleared before the array is
// written over it. An empty list passes a count of 0, so the script gets an array without elements
// rather than the default.
void SetIdArray(RValue& result, const std::vector<double>& ids) {
    RValue_Destroy(&result);
    result.flags = 0;
    RValue_SetRealArray(&result, static_cast<int>(ids.size()), ids.data());
}

// A struct argument gives its sequence (kind 8) or none; a string names the
// first sequence of that name; anything else is a sequence index.
CSequence* SequenceOf(const RValue* v) {
    // A struct of the wrong kind stops here with null; it does not fall through to the index
    // lookup below. The manager is not asked whether it still knows the struct, which is why
    // sequence_exists makes that extra test itself.
    if (IsStruct(v)) return static_cast<CSequence*>(StructOfKind(v, OBJECT_KIND_SEQUENCE));
    if (v->Kind() == VALUE_STRING) return SequenceManager::FindSequence(v->AsString());
    // ZVGI32 takes an argument array and a position, so a single value is read as position 0 of an
    // array that starts at v.
    return SequenceManager::GetSequence(ZVGI32(v, 0));
}

// A struct argument gives its track (kind 10) or none; anything else is a
// track serial id.
CSequenceBaseTrack* TrackOf(const RValue* v) {
    // The serial ids accepted by the line below are the ones that sequence_get_tracks and
    // sequence_track_get_tracks hand out, so a script can pass an element of those arrays straight
    // back in.
    if (IsStruct(v)) return static_cast<CSequenceBaseTrack*>(StructOfKind(v, OBJECT_KIND_TRACK));
    return SequenceTrack_Find(ZVGI32(v, 0));
}

// A struct argument must hold a curve (kind 11); anything else is a curve index.
CAnimCurve* CurveOf(const RValue* v) {
    // Unlike SequenceOf there is no lookup by name: a string argument goes on to the integer
    // conversion like any other value that is no struct.
    if (IsStruct(v)) return static_cast<CAnimCurve*>(StructOfKind(v, OBJECT_KIND_ANIMCURVE));
    return AnimCurveManager::GetCurve(ZVGI32(v, 0));
}

// The count check of the builtins whose count error names them: the default
// is set first, then a wrong count raises "<name>() - wrong number of
// arguments" and ends the builtin.
bool Counted(RValue& result, double preset, int argc, int accepted, const char* name) {
    // The default is written even when the count is right. Callers rely on this when they later
    // return without touching result, for instance because the sequence or layer was not found.
    Builtin_SetNumber(result, preset);
    if (argc == accepted) return true;
    // The name is passed without parentheses, as the format adds them: "sequence_name" gives
    // "sequence_name() - wrong number of arguments".
    Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

// ---------------------------------------------------------------------------
// Sequences

void F_sequence_create(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Arguments are ignored. The -1 remains only if the manager returns no sequence; otherwise the
    // new struct replaces it.
    Builtin_SetNumber(result, -1.0);
    CSequence* q = SequenceManager::CreateSequence();
    if (q == nullptr) {
        Error_Raise("sequence_create() - could not create new sequence");
        return;
    }
    SetStruct(result, q);
}

// The result is -1 on success as well as on failure, so a script cannot use it to tell whether the
// sequence was destroyed.
void F_sequence_destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    Builtin_SetNumber(result, -1.0);
    if (argc != 1) Error_Raise("sequence_destroy() - requires a sequence ID or object");
    // After a count error the handler goes on with what it has. With no argument q is null and the
    // second error is raised too; with two arguments the first one is still used and the second
    // ignored.
    CSequence* q = argc >= 1 ? SequenceOf(&argv[0]) : nullptr;
    if (q == nullptr) {
        Error_Raise("sequence_destroy() - specified sequence not valid");
        return;
    }
    // Sequences that came with the game's data are refused, so only those made at run time reach
    // DestroySequence.
    if (q->fromDataFile != 0) {
        Error_Raise("sequence_destroy() - can't delete a sequence created in the IDE");
        return;
    }
    SequenceManager::DestroySequence(q);
}

// The answer is 1 or 0; -1 appears only with a wrong argument count. An unknown sequence is a
// normal answer here and raises no error.
void F_sequence_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    Builtin_SetNumber(result, -1.0);
    if (argc != 1) {
        Error_Raise("sequence_exists() - requires a sequence ID or struct");
        return;
    }
    const RValue* v = &argv[0];
    bool exists;
    // The kind is tested first, then the manager is asked whether it still holds this very object.
    // A script can keep a struct after its sequence has left the manager, and the kind alone would
    // still match.
    if (IsStruct(v))
        exists = StructOfKind(v, OBJECT_KIND_SEQUENCE) != nullptr && SequenceManager::IsSequence(v->obj);
    else if (v->Kind() == VALUE_STRING)
        exists = SequenceManager::FindSequence(v->AsString()) != nullptr;
    else
        exists = SequenceManager::GetSequence(ZVGI32(v, 0)) != nullptr;
    Builtin_SetNumber(result, exists ? 1.0 : 0.0);
}

// No default is set at the start: result becomes either the struct or, on failure, -1 together
// with an error. A struct argument of the right kind is simply handed back, so the builtin accepts
// an index, a name or a sequence.
void F_sequence_get(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (argc != 1) Error_Raise("sequence_get() - requires a sequence ID");
    CSequence* q = argc >= 1 ? SequenceOf(&argv[0]) : nullptr;
    if (q == nullptr) {
        Builtin_SetNumber(result, -1.0);
        Error_Raise("sequence_get() - specified sequence not valid");
        return;
    }
    SetStruct(result, q);
}

// The sequence of the first argument after the count check; null (the
// default kept) when there is none.
CSequence* CountedSequence(RValue& result, double preset, int argc, int accepted, RValue* argv, const char* name) {
    // The count is tested before argv[0] is read, so the argument exists whenever SequenceOf runs.
    // A sequence that cannot be resolved raises nothing here: the getters and setters built on
    // this helper then quietly return their default.
    if (!Counted(result, preset, argc, accepted, name)) return nullptr;
    return SequenceOf(&argv[0]);
}

void F_sequence_get_name(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (CSequence* q = CountedSequence(result, -1.0, argc, 1, argv, "sequence_get_name")) SetText(result, q->name);
}

// The length is given as stored, the same field that sequence_length writes after clamping it.
void F_sequence_get_length(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (CSequence* q = CountedSequence(result, -1.0, argc, 1, argv, "sequence_get_length"))
        Builtin_SetNumber(result, q->length);
}

void F_sequence_get_fps(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (CSequence* q = CountedSequence(result, -1.0, argc, 1, argv, "sequence_get_fps"))
        Builtin_SetNumber(result, q->playbackSpeed);
}

void F_sequence_get_loopmode(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (CSequence* q = CountedSequence(result, -1.0, argc, 1, argv, "sequence_get_loopmode"))
        Builtin_SetNumber(result, q->loopmode);
}

// Like the other three setters below, this leaves -1 in result even when the change succeeds.
void F_sequence_name(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CSequence* q = CountedSequence(result, -1.0, argc, 2, argv, "sequence_name");
    if (q == nullptr) return;
    const char* text = ZVGS(argv, 1);
    // The sequence owns its name as a MemAlloc block, so the argument's text is duplicated with
    // room for the terminator: "walk" has length 4 and takes 5 bytes. The copy is complete before
    // the old name is freed; in the other order, a text that shared the old buffer would be read
    // after its release.
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(MemAlloc(n + 1));
    std::memcpy(copy, text, n + 1);
    MemFree(q->name);
    q->name = copy;
    // Touch comes after the field has its new value, here and in the other setters. A new setter
    // should follow the same order, as the sequence is marked as changed only through this call.
    q->Touch();
}

void F_sequence_length(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CSequence* q = CountedSequence(result, -1.0, argc, 2, argv, "sequence_length");
    if (q == nullptr) return;
    // The length passes through a 32-bit integer before it is stored as a float, so a fractional
    // length is not kept. Zero and negative values both give 0: an argument of -5 stores 0, an
    // argument of 60 stores 60.
    const int32_t length = ZVGI32(argv, 1);
    q->length = length > 0 ? static_cast<float>(length) : 0.0f;
    q->Touch();
}

void F_sequence_fps(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CSequence* q = CountedSequence(result, -1.0, argc, 2, argv, "sequence_fps");
    if (q == nullptr) return;
    // Read as a float, so unlike the length a fractional speed such as 29.97 is kept. The
    // comparison is written so that zero, negative values and NaN all take the 0 branch.
    const float fps = ZVGF(argv, 1);
    q->playbackSpeed = fps > 0.0f ? fps : 0.0f;
    q->Touch();
}

void F_sequence_loopmode(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CSequence* q = CountedSequence(result, -1.0, argc, 2, argv, "sequence_loopmode");
    if (q == nullptr) return;
    // The mode is stored as given, with no range check, and sequence_get_loopmode returns the same
    // number.
    q->loopmode = ZVGI32(argv, 1);
    q->Touch();
}

// Walks only the top-level sibling list, from firstTrack along next. Nested tracks are not
// included; a script reaches them by calling sequence_track_get_tracks on the ids returned here.
void F_sequence_get_tracks(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CSequence* q = CountedSequence(result, -1.0, argc, 1, argv, "sequence_get_tracks");
    if (q == nullptr) return;
    std::vector<double> ids;
    for (CSequenceBaseTrack* t = q->firstTrack; t != nullptr; t = t->next) ids.push_back(t->id);
    SetIdArray(result, ids);
}

void F_sequence_get_objects(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CSequence* q = CountedSequence(result, -1.0, argc, 1, argv, "sequence_get_objects");
    if (q == nullptr) return;
    std::vector<int32_t> objects;
    // GetObjects fills a list of 32-bit object indices, which is widened to doubles below because
    // the script array is built from reals.
    q->GetObjects(&objects);
    SetIdArray(result, std::vector<double>(objects.begin(), objects.end()));
}

// Takes a playing sequence instance, not a sequence: the kind test on argv[0] accepts only the
// instance struct, and an index is refused with an error. The result stays -1 even when the
// override is carried out.
void F_sequence_instance_override_object(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (!Counted(result, -1.0, argc, 3, "sequence_instance_override_object")) return;
    auto* instance = static_cast<CSequenceInstance*>(StructOfKind(&argv[0], OBJECT_KIND_SEQUENCE_INSTANCE));
    if (instance == nullptr) {
        Error_Raise("sequence_instance_override_object() - specified sequence instance is not valid");
        return;
    }
    // The instance holds only an index, so its sequence is looked up again and may be gone by now.
    // In that case nothing is overridden and no error is raised.
    CSequence* q = SequenceManager::GetSequence(instance->sequenceIndex);
    if (q == nullptr) return;
    const int32_t object = ZVGI32(argv, 1);
    const int32_t target = ZVGI32(argv, 2);
    // Instances this pass makes for earlier object overrides go to depth 0.
    KeyframePathScope path(q);
    // Runs while the path scope declared just above is still alive. That scope object must stay a
    // named local in this block: as a temporary it would end before this call.
    instance->CreateTrackInstances(q->firstTrack, object, target, -1);
}

// Makes a standalone track of the given type and returns it as a struct; this handler links it to
// no sequence. A missing argument raises the count error and then the type error, because track is
// null in both cases.
void F_sequence_track_new(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    Builtin_SetNumber(result, -1.0);
    if (argc != 1) Error_Raise("sequencetrack_new() - requires a type parameter");
    CSequenceBaseTrack* track = argc >= 1 ? SequenceTrack_Create(ZVGI32(argv, 0)) : nullptr;
    if (track == nullptr) {
        Error_Raise("Unsupported track type");
        return;
    }
    SetStruct(result, track);
}

// A keyframe or a key payload of the key kind of a track or event type;
// null for a type without one.
template <bool Keyframes>
ZVObjectBase* NewKeyObject(int32_t type) {
    // The null pointer passed in carries only a type: the lambda deduces the payload class K from
    // it and never dereferences it. The explicit return type lets both branches, a Keyframe<K> and
    // a bare K, convert to the common base.
    auto make = [](auto* payload) -> ZVObjectBase* {
        using K = std::remove_pointer_t<decltype(payload)>;
        if constexpr (Keyframes) {
            auto* k = new Keyframe<K>();
            // Only keyframes of real keys get this mark. Colour keyframes have their own payload
            // class and do not take this branch, and neither do bare payloads, which are built in
            // the other branch.
            if constexpr (std::is_same_v<K, CRealTrackKey>) k->realKeys = 1;
            return k;
        } else {
            return new K();
        }
    };
    // Supporting a further key kind means adding one case here; it then works for keyframes and
    // for key data, since both instantiations share the switch. Types 15 and 16 are event keys
    // rather than track keys, and types not listed give null, which F_KeyNew reports as
    // unsupported.
    switch (type) {
        case eSTT_Graphic: return make(static_cast<CGraphicTrackKey*>(nullptr));
        case eSTT_Audio: return make(static_cast<CAudioTrackKey*>(nullptr));
        case eSTT_Real: return make(static_cast<CRealTrackKey*>(nullptr));
        case eSTT_Color: return make(static_cast<CColorTrackKey*>(nullptr));
        case eSTT_Bool: return make(static_cast<CBoolTrackKey*>(nullptr));
        case eSTT_String: return make(static_cast<CStringTrackKey*>(nullptr));
        case eSTT_Sequence: return make(static_cast<CSequenceTrackKey*>(nullptr));
        case eSTT_SpriteFrames: return make(static_cast<CSpriteFramesTrackKey*>(nullptr));
        case eSTT_Instance: return make(static_cast<CInstanceTrackKey*>(nullptr));
        case 15: return make(static_cast<CMessageEventKey*>(nullptr));
        case 16: return make(static_cast<CMomentEventKey*>(nullptr));
        case eSTT_Text: return make(static_cast<CTextTrackKey*>(nullptr));
        case eSTT_Particle: return make(static_cast<CParticleTrackKey*>(nullptr));
        default: return nullptr;
    }
}

// One handler serves two builtins: the table registers the true instantiation as
// sequence_keyframe_new and the false one as sequence_keyframedata_new. They differ in the object
// made and in the text of the count error.
template <bool Keyframes>
void F_KeyNew(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    Builtin_SetNumber(result, -1.0);
    if (argc != 1)
        Error_RaiseText(Keyframes ? "sequencekeyframe_new() - requires a type parameter"
                                  : "sequencekeyframedata_new() - requires a type parameter");
    // With no argument the object is null, so the count error is followed by the unsupported type
    // error. Extra arguments raise the count error, but an object of the first argument's type is
    // still made.
    ZVObjectBase* object = argc >= 1 ? NewKeyObject<Keyframes>(ZVGI32(argv, 0)) : nullptr;
    if (object == nullptr) {
        Error_Raise("Unsupported keyframe type");
        return;
    }
    SetStruct(result, object);
}

// ---------------------------------------------------------------------------
// Tracks

CSequenceBaseTrack* CountedTrack(RValue& result, double preset, int argc, int accepted, RValue* argv,
                                 const char* name) {
    // Works like CountedSequence: a wrong count raises an error, while a track that cannot be
    // resolved only yields null and leaves the default chosen by the caller.
    if (!Counted(result, preset, argc, accepted, name)) return nullptr;
    return TrackOf(&argv[0]);
}

void F_sequence_track_get_name(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (CSequenceBaseTrack* t = CountedTrack(result, -1.0, argc, 1, argv, "sequence_track_get_name"))
        SetText(result, t->name);
}

void F_sequence_track_get_type(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (CSequenceBaseTrack* t = CountedTrack(result, -1.0, argc, 1, argv, "sequence_track_get_type"))
        Builtin_SetNumber(result, t->type);
}

// The default is 0 rather than -1, so an unknown track looks the same as one without keyframes.
void F_sequence_track_get_numkeyframes(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (CSequenceBaseTrack* t = CountedTrack(result, 0.0, argc, 1, argv, "sequence_track_get_numkeyframes"))
        Builtin_SetNumber(result, t->GetNumKeyframes());
}

// Lists only the direct children, as track ids; deeper levels need a further call for each child.
// An unknown track gives the number 0, while a track without children gives an empty array.
void F_sequence_track_get_tracks(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CSequenceBaseTrack* t = CountedTrack(result, 0.0, argc, 1, argv, "sequence_track_get_tracks");
    if (t == nullptr) return;
    std::vector<double> ids;
    for (CSequenceBaseTrack* c = t->firstChild; c != nullptr; c = c->next) ids.push_back(c->id);
    SetIdArray(result, ids);
}

void F_sequence_track_get_animcurves(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CSequenceBaseTrack* t = CountedTrack(result, -1.0, argc, 1, argv, "sequence_track_get_animcurves");
    if (t == nullptr) return;
    std::vector<double> indices;
    // An empty slot is written as -1 instead of being skipped, so positions in the array match
    // positions in ownedCurves. Curves with index 4, none and 7 give 4, -1, 7.
    for (int32_t i = 0; i < t->ownedCurveCount; ++i)
        indices.push_back(t->ownedCurves[i] != nullptr ? t->ownedCurves[i]->index : -1);
    SetIdArray(result, indices);
}

// The curve-table index of a real key's curve: -1 when it names none or the
// curve is not in the table.
double KeyCurveIndex(CSequenceBaseTrack* track, const CRealTrackKey* key) {
    // Both fields must be empty to mean "no curve": a key can carry an embedded curve pointer
    // while its curveIndex is -1.
    if (key->curveIndex == -1 && key->embeddedCurve == nullptr) return -1.0;
    const CAnimCurve* curve = nullptr;
    // For an embedded curve the pointer wins, and curveIndex is then searched among the track's
    // own curves. With curveIndex 5 and no pointer, the track's owned curve 5 is taken, not curve
    // 5 of the manager's table; the table is used only when the embedded flag is 0.
    if (key->hasEmbeddedCurve != 0)
        curve = key->embeddedCurve != nullptr ? key->embeddedCurve : track->FindOwnedCurve(key->curveIndex);
    else
        curve = AnimCurveManager::GetCurve(key->curveIndex);
    // Embedded curves come from the key or the track, not from the table, so membership is checked
    // before the index is given to the script as a table index.
    if (curve == nullptr || !AnimCurveManager::IsCurve(curve)) return -1.0;
    return curve->index;
}

// Describes one keyframe as a newly made ds map and returns the map's id. A bad index, an unknown
// track, a missing keyframe or a track type without a description leaves -1 and raises no error.
// Nothing here keeps or destroys the map, so the calling script has to.
void F_sequence_track_get_keyframe(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (!Counted(result, -1.0, argc, 2, "sequence_track_get_keyframe")) return;
    CSequenceBaseTrack* track = TrackOf(&argv[0]);
    const int32_t index = ZVGI32(argv, 1);
    // The negative test is needed because the index is signed, and the track is tested before
    // GetNumKeyframes is called on it. With 3 keyframes, indices 0 to 2 pass.
    if (index < 0 || track == nullptr || index >= track->GetNumKeyframes()) return;
    IKeyframeStore* store = track->GetLinkedKeyframeStore();
    CKeyframe* key = store != nullptr ? store->Key(index) : nullptr;
    if (key == nullptr) return;
    // A keyframe without a payload has nothing to describe.
    CTrackKeyBase* data = key->GetFirstChannel();
    if (data == nullptr) return;
    // Each pair is a key, a number and a text pointer. Number entries leave the pointer null; text
    // entries put 0.0 in the number and never pass a null pointer, as that would make them number
    // entries.
    std::vector<DsMapPair> pairs = {
        {"key", key->frame, nullptr},
        {"length", key->length, nullptr},
        {"stretch", key->stretch != 0 ? 1.0 : 0.0, nullptr},
        {"disabled", key->disabled != 0 ? 1.0 : 0.0, nullptr},
    };
    // The payload is downcast according to the track's type alone, with no check on the payload
    // itself, so a track must hold only keys of its own type.
    switch (track->type) {
        case eSTT_Graphic: pairs.push_back({"sprite_index", double(static_cast<CGraphicTrackKey*>(data)->spriteIndex), nullptr}); break;
        case eSTT_Audio: {
            auto* k = static_cast<CAudioTrackKey*>(data);
            pairs.push_back({"sound_index", double(k->soundIndex), nullptr});
            pairs.push_back({"emitter_index", double(k->emitterIndex), nullptr});
            pairs.push_back({"mode", double(k->playbackMode), nullptr});
            break;
        }
        case eSTT_Real: {
            // Both entries are present whether or not the key uses a curve; curve_index is -1 when
            // it does not, and value is then the one to read.
            auto* k = static_cast<CRealTrackKey*>(data);
            pairs.push_back({"value", double(k->value), nullptr});
            pairs.push_back({"curve_index", KeyCurveIndex(track, k), nullptr});
            break;
        }
        case eSTT_Color:
            // The cast to unsigned keeps a colour with its top bit set from turning negative: the
            // bits 0xFF0000FF give 4278190335, not -16776961.
            pairs.push_back({"value", double(static_cast<uint32_t>(static_cast<CColorTrackKey*>(data)->colour)), nullptr});
            break;
        case eSTT_Bool: pairs.push_back({"value", static_cast<CBoolTrackKey*>(data)->value != 0 ? 1.0 : 0.0, nullptr}); break;
        case eSTT_String: {
            const char* text = static_cast<CStringTrackKey*>(data)->value;
            pairs.push_back({"value", 0.0, text != nullptr ? text : ""});
            break;
        }
        case eSTT_Sequence: pairs.push_back({"sequence_index", double(static_cast<CSequenceTrackKey*>(data)->sequenceIndex), nullptr}); break;
        case eSTT_Instance: pairs.push_back({"object_index", double(static_cast<CInstanceTrackKey*>(data)->objectIndex), nullptr}); break;
        case eSTT_Text: {
            auto* k = static_cast<CTextTrackKey*>(data);
            pairs.push_back({"text", 0.0, k->text != nullptr ? k->text : ""});
            // Only a stored value of exactly 1 counts as wrapping, unlike the stretch and disabled
            // flags above, where any non-zero value does.
            pairs.push_back({"wrap", k->wrap == 1 ? 1.0 : 0.0, nullptr});
            // Two alignments share one integer: the low byte is horizontal and the next byte
            // vertical. A stored 0x0102 gives alignmentV 1 and alignmentH 2; higher bits are
            // masked off.
            pairs.push_back({"alignmentV", double((static_cast<uint32_t>(k->alignment) >> 8) & 0xFF), nullptr});
            pairs.push_back({"alignmentH", double(static_cast<uint32_t>(k->alignment) & 0xFF), nullptr});
            pairs.push_back({"font_index", double(k->fontIndex), nullptr});
            break;
        }
        case eSTT_Particle: pairs.push_back({"particle_index", double(static_cast<CParticleTrackKey*>(data)->particleSystemIndex), nullptr}); break;
        default: return;  // clip masks, groups and sprite frames give no map
    }
    // The map is made last, after all the early returns, so no path creates a map without handing
    // its id to the script. The text pointers are borrowed from the payload and are needed only up
    // to this call.
    Builtin_SetNumber(result, DsMap_CreateFromPairs(pairs.data(), static_cast<int>(pairs.size())));
}

// ---------------------------------------------------------------------------
// Animation curves

void F_animcurve_create(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, -1.0);
    CAnimCurve* curve = AnimCurveManager::CreateCurve();
    if (curve == nullptr) {
        Error_Raise("animcurve_create() - could not create new curve");
        return;
    }
    SetStruct(result, curve);
}

// As with sequence_destroy, a count error does not end the handler and the result is -1 even on
// success.
void F_animcurve_destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    Builtin_SetNumber(result, -1.0);
    if (argc != 1) Error_Raise("animcurve_destroy() - requires a curve ID or object");
    CAnimCurve* curve = argc >= 1 ? CurveOf(&argv[0]) : nullptr;
    // CurveOf checks only the kind of a struct, so the manager is asked as well: a curve struct it
    // does not hold is refused here and never reaches DestroyCurve.
    if (curve == nullptr || !AnimCurveManager::IsCurve(curve)) {
        Error_Raise("animcurve_destroy() - specified curve not valid");
        return;
    }
    if (curve->fromDataFile != 0) {
        Error_Raise("animcurve_destroy() - can't delete a curve created in the IDE");
        return;
    }
    AnimCurveManager::DestroyCurve(curve);
}

// A struct counts as existing only while the manager still holds it. A string is not looked up as
// a name, unlike in sequence_exists, but converted to an index.
void F_animcurve_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    Builtin_SetNumber(result, -1.0);
    if (argc != 1) {
        Error_Raise("animcurve_exists() - requires an animcurve ID or struct");
        return;
    }
    const RValue* v = &argv[0];
    bool exists;
    if (IsStruct(v))
        exists = StructOfKind(v, OBJECT_KIND_ANIMCURVE) != nullptr && AnimCurveManager::IsCurve(static_cast<CAnimCurve*>(v->obj));
    else
        exists = AnimCurveManager::GetCurve(ZVGI32(v, 0)) != nullptr;
    Builtin_SetNumber(result, exists ? 1.0 : 0.0);
}

void F_animcurve_get(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    Builtin_SetNumber(result, -1.0);
    if (argc != 1) {
        Error_Raise("animcurve_get() - requires a curve ID");
        return;
    }
    // A curve struct is returned as it is, without asking whether the manager still holds it;
    // animcurve_exists is the builtin that answers that.
    CAnimCurve* curve = CurveOf(&argv[0]);
    if (curve == nullptr) {
        Error_Raise("animcurve_get() - specified curve not valid");
        return;
    }
    SetStruct(result, curve);
}

void F_animcurve_get_channel(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (!Counted(result, -1.0, argc, 2, "animcurve_get_channel")) return;
    CAnimCurve* curve;
    // The two forms fail differently: a struct that is null or of another kind raises an error,
    // while an unknown curve index quietly leaves -1. CurveOf would return null for both, so the
    // cases are split here.
    if (IsStruct(&argv[0])) {
        curve = static_cast<CAnimCurve*>(StructOfKind(&argv[0], OBJECT_KIND_ANIMCURVE));
        if (curve == nullptr) {
            Error_Raise("animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
            return;
        }
    } else {
        curve = AnimCurveManager::GetCurve(ZVGI32(argv, 0));
        if (curve == nullptr) return;
    }
    if (argv[1].Kind() == VALUE_STRING) {
        const char* name = argv[1].AsString();
        // The first channel whose name matches exactly, including case, is returned. Empty slots
        // and unnamed channels are passed over, and when nothing matches the result stays -1
        // without an error.
        for (int32_t i = 0; i < curve->channelCount; ++i) {
            CAnimCurveChannel* c = curve->channels[i];
            if (c != nullptr && c->name != nullptr && std::strcmp(c->name, name) == 0) {
                SetStruct(result, c);
                return;
            }
        }
        return;
    }
    const int32_t index = ZVGI32(argv, 1);
    // Unlike an unknown name, an index outside the channels raises an error. With 2 channels, 0
    // and 1 are accepted, and -1 and 2 are not.
    if (index < 0 || index >= curve->channelCount) {
        Error_Raise("animcurve_get_channel() - specified channel index out of range");
        return;
    }
    CAnimCurveChannel* c = curve->channels[index];
    if (c == nullptr) {
        Error_Raise("animcurve_get_channel() - specified channel is invalid");
        return;
    }
    SetStruct(result, c);
}

// Returns the position in the channels array, so the number can be passed to animcurve_get_channel
// for the same curve. A bad curve or a second argument that is no string raises an error; a name
// that is not found just leaves -1.
void F_animcurve_get_channel_index(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (!Counted(result, -1.0, argc, 2, "animcurve_get_channel_index")) return;
    CAnimCurve* curve = CurveOf(&argv[0]);
    if (curve == nullptr) {
        Error_Raise("animcurve_get_channel_index() - specified curve not valid");
        return;
    }
    if (argv[1].Kind() != VALUE_STRING) {
        Error_Raise("animcurve_get_channel_index() - second parameter must be a channel name");
        return;
    }
    const char* name = argv[1].AsString();
    for (int32_t i = 0; i < curve->channelCount; ++i) {
        CAnimCurveChannel* c = curve->channels[i];
        // The null tests come before strcmp, which must not be given a null name.
        if (c != nullptr && c->name != nullptr && std::strcmp(c->name, name) == 0) {
            Builtin_SetNumber(result, i);
            return;
        }
    }
}

// Takes the channel struct itself, as animcurve_get_channel returns it; an index or a curve is
// refused. The default is 0, so failures give 0 and not -1.
void F_animcurve_channel_evaluate(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    Builtin_SetNumber(result, 0.0);
    if (argc != 2) {
        Error_Raise("animcurvechannel_evaluate() - wrong number of arguments");
        return;
    }
    auto* channel = static_cast<CAnimCurveChannel*>(StructOfKind(&argv[0], OBJECT_KIND_ANIMCURVE_CHANNEL));
    if (channel == nullptr) {
        Error_Raise("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
        return;
    }
    Builtin_SetNumber(result, channel->Evaluate(ZVGF(argv, 1)));
}

// Returns a bare channel that belongs to no curve yet. No default is set, because nothing between
// entry and SetStruct can return early; the same holds for the point below.
void F_animcurve_channel_new(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetStruct(result, new CAnimCurveChannel());
}

void F_animcurve_point_new(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetStruct(result, new CCurvePoint());
}

// ---------------------------------------------------------------------------
// Effects

// The count check, then the effect instance of the first argument; a value
// that is not one raises the builtin's own text.
EffectInstance* CountedEffect(RValue& result, double preset, int argc, int accepted, RValue* argv, const char* name,
                              const char* notEffect) {
    // Checks run in a fixed order: the count first, so that argv[0] exists, then the type, so that
    // FX_GetEffectInstance is asked only about a value known to be an effect. Unlike the sequence
    // and track helpers, a wrong value raises an error.
    if (!Counted(result, preset, argc, accepted, name)) return nullptr;
    if (!FX_IsEffectInstance(&argv[0])) {
        Error_Raise("%s() - %s", name, notEffect);
        return nullptr;
    }
    return FX_GetEffectInstance(&argv[0]);
}

// Ends of the messages built by CountedEffect, which puts the builtin's name in front:
// "fx_get_name() - parameter should be an FX object". The second text is for the builtins that
// take two arguments.
constexpr const char* kParamShould = "parameter should be an FX object";
constexpr const char* kFirstShould = "first parameter should be an FX object";

void F_fx_create(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (!Counted(result, -1.0, argc, 1, "fx_create")) return;
    // If no effect can be made for the name, this handler raises nothing itself and the script
    // receives -1.
    EffectInstance* fx = EffectsManager::Create(ZVGS(argv, 0));
    if (fx != nullptr) SetStruct(result, fx);
}

void F_fx_get_name(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    EffectInstance* fx = CountedEffect(result, -1.0, argc, 1, argv, "fx_get_name", kParamShould);
    if (fx != nullptr && fx->info != nullptr) SetText(result, fx->info->name);
}

void F_fx_get_parameter_names(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    EffectInstance* fx = CountedEffect(result, -1.0, argc, 1, argv, "fx_get_parameter_names", kParamShould);
    // GetParamNames writes its list directly into result. An effect without an effectObject is
    // left out, so the script then sees -1 instead of a list.
    if (fx != nullptr && fx->effectObject != nullptr) fx->GetParamNames(&result);
}

void F_fx_get_parameter(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    EffectInstance* fx = CountedEffect(result, -1.0, argc, 2, argv, "fx_get_parameter", kFirstShould);
    if (fx == nullptr || fx->effectObject == nullptr) return;
    // The value is duplicated with RValue_Copy into a local, and result is replaced only when the
    // parameter was found. An unknown name therefore leaves -1, with no error from here.
    if (RValue* slot = fx->GetParam(ZVGS(argv, 1))) {
        RValue copy;
        RValue_Copy(&copy, slot);
        result = copy;
    }
}

void F_fx_get_parameters(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    EffectInstance* fx = CountedEffect(result, -1.0, argc, 1, argv, "fx_get_parameters", kParamShould);
    if (fx == nullptr || fx->effectObject == nullptr) return;
    // This hands out the struct that GetParams returns as a whole, whereas fx_get_parameter copies
    // a single value.
    if (ZVObjectBase* params = fx->GetParams()) SetStruct(result, params);
}

void F_fx_set_parameter(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    Builtin_SetNumber(result, -1.0);
    // The number of arguments varies, so this handler cannot use CountedEffect, which wants an
    // exact count. At least the effect, the name and one value are needed.
    if (argc < 3) {
        Error_Raise("fx_set_parameter() - wrong number of arguments");
        return;
    }
    if (!FX_IsEffectInstance(&argv[0])) {
        Error_Raise("fx_set_parameter() - first parameter should be an FX object");
        return;
    }
    EffectInstance* fx = FX_GetEffectInstance(&argv[0]);
    const char* name = ZVGS(argv, 1);
    // A single value is passed on as it is. It is not wrapped in an array of one, so a script may
    // also pass a ready-made array as the third argument.
    if (argc == 3) {
        fx->SetParam(name, &argv[2]);
        return;
    }
    RValue list;
    list.flags = 0;
    list.kind = VALUE_ARRAY;
    // Several values are packed into one array: with argc 5 the array has 3 elements, and argv[2]
    // to argv[4] go to items[0] to items[2].
    list.arr = Array_Create(argc - 2);
    // Takes this function's own reference, which keeps the array alive through SetParam and which
    // RValue_Destroy gives back afterwards.
    list.arr->IncRef();
    for (int i = 2; i < argc; ++i) RValue_Assign(&list.arr->items[i - 2], &argv[i]);
    fx->SetParam(name, &list);
    RValue_Destroy(&list);
    // The local reference is gone at this point, so list is marked undefined and no longer claims
    // to hold the array.
    list.kind = VALUE_UNDEFINED;
}

void F_fx_set_parameters(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    EffectInstance* fx = CountedEffect(result, -1.0, argc, 2, argv, "fx_set_parameters", kFirstShould);
    if (fx == nullptr) return;
    // Any non-null struct is accepted, whatever its object kind, as parameters can come from an
    // ordinary script struct. The pointer is tested as well as the kind because a struct value can
    // hold null.
    if (!IsStruct(&argv[1]) || argv[1].obj == nullptr) {
        Error_Raise("fx_set_parameters() - second parameter should be a parameter struct");
        return;
    }
    fx->SetParams(argv[1].obj);
}

void F_fx_get_single_layer(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    EffectInstance* fx = CountedEffect(result, 0.0, argc, 1, argv, "fx_get_single_layer", kParamShould);
    if (fx == nullptr) return;
    const RValue* member = fx->GetMember("twAffectsSingleLayerOnly");
    // The member may be missing or hold no value yet; both count as false. These tests come before
    // ZVGB so that only a real value is converted to a boolean.
    const bool set = member != nullptr && member->Kind() != VALUE_UNDEFINED && member->Kind() != VALUE_UNSET &&
                     ZVGB(member, 0);
    Builtin_SetNumber(result, set ? 1.0 : 0.0);
}

void F_fx_set_single_layer(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    EffectInstance* fx = CountedEffect(result, -1.0, argc, 2, argv, "fx_set_single_layer", kFirstShould);
    if (fx == nullptr) return;
    // The flag is reduced to a byte of exactly 0 or 1 and handed over by address as raw data,
    // under the same member name that fx_get_single_layer reads.
    const uint8_t enable = ZVGB(argv, 1) ? 1 : 0;
    fx->SetParamRaw("twAffectsSingleLayerOnly", 3, 1, &enable);
}

// ---------------------------------------------------------------------------
// Layer effects

void F_layer_set_fx(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (!Counted(result, -1.0, argc, 2, "layer_set_fx")) return;
    // The effect is checked before the layer is looked up, so a wrong second argument raises an
    // error even if the layer does not exist. A layer that is not found is silent.
    if (!FX_IsEffectInstance(&argv[1])) {
        Error_Raise("layer_set_fx() - second parameter should be an FX object");
        return;
    }
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FindFromArgument(argv[0], room);
    if (layer == nullptr) return;
    // Two records must agree: the layer holds the effect value and the room lists the ids of
    // layers with effects. The room is used only after the layer has been found, and
    // layer_clear_fx undoes both steps.
    layer->SetEffect(argv[1]);
    room->AddEffectLayer(layer->id);
}

void F_layer_get_fx(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (!Counted(result, -1.0, argc, 1, "layer_get_fx")) return;
    CLayer* layer = Layer_FindFromArgument(argv[0], Layer_GetTargetRoom());
    // The layer's effect field is a script value that need not hold an effect, so it is tested
    // before being copied out. A layer without one gives -1, the same as an unknown layer.
    if (layer == nullptr || !FX_IsEffectInstance(&layer->effect)) return;
    RValue copy;
    RValue_Copy(&copy, &layer->effect);
    result = copy;
}

void F_layer_clear_fx(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (!Counted(result, -1.0, argc, 1, "layer_clear_fx")) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_FindFromArgument(argv[0], room);
    if (layer == nullptr) return;
    // The layer's proxy stays protected while the old effect is released.
    RValue none;
    // An undefined value stands for "no effect" and goes through SetEffect like any other, so the
    // layer changes its effect in one place. The layer's id is then taken off the room's list.
    none.kind = VALUE_UNDEFINED;
    layer->SetEffect(none);
    room->RemoveEffectLayer(layer->id);
}

void F_layer_enable_fx(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    if (!Counted(result, -1.0, argc, 2, "layer_enable_fx")) return;
    CLayer* layer = Layer_FindFromArgument(argv[0], Layer_GetTargetRoom());
    // Changes only the flag: the effect stays attached and the room's list is untouched, so the
    // effect can be switched on again without being set anew.
    if (layer != nullptr) layer->effectEnabled = ZVGB(argv, 1);
}

void F_layer_fx_is_enabled(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    // The default is 1, so an unknown layer is reported as enabled. The flag is also independent
    // of whether the layer has an effect; layer_get_fx tells that.
    if (!Counted(result, 1.0, argc, 1, "layer_fx_is_enabled")) return;
    CLayer* layer = Layer_FindFromArgument(argv[0], Layer_GetTargetRoom());
    if (layer != nullptr) Builtin_SetNumber(result, layer->effectEnabled ? 1.0 : 0.0);
}

}  // namespace

// Registers the builtins only when the game data is in layer mode; otherwise none of these names
// is added.
void InitSequenceAssetFunctions() {
    if (!GameData_IsLayerMode()) return;
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        int argc;
    };
    // The third column is the declared argument count, with -1 for fx_set_parameter because it
    // takes three or more. The counts must match the ones the handlers check themselves, so a
    // change to a builtin's arguments has to be made in both places.
    static const Entry kTable[] = {
        {"sequence_create", F_sequence_create, 0},
        {"sequence_destroy", F_sequence_destroy, 1},
        {"sequence_exists", F_sequence_exists, 1},
        {"sequence_get", F_sequence_get, 1},
        {"sequence_get_name", F_sequence_get_name, 1},
        {"sequence_get_length", F_sequence_get_length, 1},
        {"sequence_get_fps", F_sequence_get_fps, 1},
        {"sequence_get_loopmode", F_sequence_get_loopmode, 1},
        {"sequence_name", F_sequence_name, 2},
        {"sequence_length", F_sequence_length, 2},
        {"sequence_fps", F_sequence_fps, 2},
        {"sequence_loopmode", F_sequence_loopmode, 2},
        {"sequence_get_tracks", F_sequence_get_tracks, 1},
        {"sequence_get_objects", F_sequence_get_objects, 1},
        {"sequence_instance_override_object", F_sequence_instance_override_object, 3},
        {"sequence_track_new", F_sequence_track_new, 1},
        {"sequence_keyframe_new", F_KeyNew<true>, 1},
        {"sequence_keyframedata_new", F_KeyNew<false>, 1},
        {"sequence_track_get_name", F_sequence_track_get_name, 1},
        {"sequence_track_get_type", F_sequence_track_get_type, 1},
        {"sequence_track_get_numkeyframes", F_sequence_track_get_numkeyframes, 1},
        {"sequence_track_get_tracks", F_sequence_track_get_tracks, 1},
        {"sequence_track_get_animcurves", F_sequence_track_get_animcurves, 1},
        {"sequence_track_get_keyframe", F_sequence_track_get_keyframe, 2},
        {"animcurve_create", F_animcurve_create, 0},
        {"animcurve_destroy", F_animcurve_destroy, 1},
        {"animcurve_exists", F_animcurve_exists, 1},
        {"animcurve_get", F_animcurve_get, 1},
        {"animcurve_get_channel", F_animcurve_get_channel, 2},
        {"animcurve_get_channel_index", F_animcurve_get_channel_index, 2},
        {"animcurve_channel_evaluate", F_animcurve_channel_evaluate, 2},
        {"animcurve_channel_new", F_animcurve_channel_new, 0},
        {"animcurve_point_new", F_animcurve_point_new, 0},
        {"fx_create", F_fx_create, 1},
        {"fx_get_name", F_fx_get_name, 1},
        {"fx_get_parameter_names", F_fx_get_parameter_names, 1},
        {"fx_get_parameter", F_fx_get_parameter, 2},
        {"fx_get_parameters", F_fx_get_parameters, 1},
        {"fx_set_parameter", F_fx_set_parameter, -1},
        {"fx_set_parameters", F_fx_set_parameters, 2},
        {"fx_get_single_layer", F_fx_get_single_layer, 1},
        {"fx_set_single_layer", F_fx_set_single_layer, 2},
        {"layer_set_fx", F_layer_set_fx, 2},
        {"layer_get_fx", F_layer_get_fx, 1},
        {"layer_clear_fx", F_layer_clear_fx, 1},
        {"layer_enable_fx", F_layer_enable_fx, 2},
        {"layer_fx_is_enabled", F_layer_fx_is_enabled, 1},
    };
    for (const Entry& e : kTable) Function_Add(e.name, e.handler, e.argc, 0);
}
