// The skeleton builtins. Each fetches its arguments, finds its target (self's
// skeleton state, a sprite or an instance), calls one operation of the
// skeleton layer and shapes the result; without a target it leaves its
// default result.
#include "functions/Function/Function_Skeleton.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/Fetch.h"
#include "core/MathUtil.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "data/DsList.h"
#include "script/BuiltinResult.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"

namespace {

// Self may be null or some other kind of object, and both give null here. Callers therefore test
// one pointer before they touch fields that only an instance has.
CInstance* AsInstance(CInstance* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

// Self's skeleton state, made on first use; null when self is no instance
// or its sprite is no skeleton sprite.
CSkeletonInstance* StateOf(CInstance* self) {
    CInstance* inst = AsInstance(self);
    return inst != nullptr ? inst->GetSkeletonAnimation() : nullptr;
}

// Null covers three cases: no such sprite, a sprite of another type, and a skeleton sprite whose
// skeleton pointer is itself null. Callers need only the one null test.
CSkeletonSprite* SkeletonSpriteOf(int32_t index) {
    CSprite* s = Sprite_Get(index);
    return s != nullptr && s->type == SPRITE_SKELETON ? s->skeleton : nullptr;
}

// The old value is destroyed before the fields are overwritten, because changing the kind first
// would lose track of whatever the old payload referred to. Clearing bits leaves no stale payload
// behind the undefined kind.
void SetUndefined(RValue& result) {
    RValue_Destroy(&result);
    result.bits = 0;
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;
}

// Gives the script a new array with one real per value; an empty vector gives an array of length
// 0. The previous result is destroyed first, and the new array goes straight into result with no
// further reference taken here.
void SetNumbers(RValue& result, const std::vector<double>& values) {
    RValue_Destroy(&result);
    RefDynamicArrayOfRValue* array = Array_Create(static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) array->items[i].InitReal(values[i]);
    result.arr = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

// The list argument: null after raising "Data structure with index does not exist.".
bool ListArg(const RValue* args, int i, int32_t* list) {
    *list = ZVGI32(args, i);
    // The converted index is already in *list even when the lookup fails, so callers must go by
    // the return value and not by the number.
    return DsList_Get(*list) != nullptr;
}

// A missing track argument means track 0. The count is tested before args is read, so a call
// without arguments never reads past the list.
int TrackArg(int argc, const RValue* args, int i) { return argc > i ? ZVGI32(args, i) : 0; }

// ---- animation ----

TW_BUILTIN(F_SkeletonAnimationSet) {
    // The default result is written before any check, so every early return below leaves a defined
    // value. The other builtins follow the same pattern, some with -1 or undefined as their
    // default.
    Builtin_SetNumber(result, 0);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || argc < 1) return;
    // Looping is the default: with one argument the first test is already true and args[1] is not
    // read.
    const bool loop = argc < 2 || ZVGB(args, 1);
    // A false return puts the instance back at the start. image_index and the frame of track 0 are
    // reset together so that the two agree. Using self without a null test is sound here, since
    // StateOf yields a state only for a real instance.
    if (!state->SetAnimation(ZVGS(args, 0), loop, self)) {
        self->image_index = 0;
        state->SetAnimationFrame(0, 0);
    }
    Builtin_SetNumber(result, 1);
}

TW_BUILTIN(F_SkeletonAnimationSetExt) {
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || argc < 2) return;
    const bool loop = argc < 3 || ZVGB(args, 2);
    const int track = ZVGI32(args, 1);
    // The reset to frame 0 is tied to track 0. A false return for any other track leaves
    // image_index and the frames alone, so an animation layered on track 2, say, does not restart
    // the one on track 0.
    if (!state->SetAnimationOnTrack(ZVGS(args, 0), track, loop, self) && track == 0) {
        self->image_index = 0;
        state->SetAnimationFrame(0, 0);
    }
    Builtin_SetNumber(result, 1);
}

TW_BUILTIN(F_SkeletonAnimationGet) {
    CSkeletonInstance* state = StateOf(self);
    // One handler serves both skeleton_animation_get and skeleton_animation_get_ext. Only a call
    // with exactly one argument chooses a track; any other count reads track 0.
    const int track = argc == 1 ? ZVGI32(args, 0) : 0;
    Builtin_SetString(result, state != nullptr ? state->GetAnimationName(track) : "");
}

TW_BUILTIN(F_SkeletonAnimationMix) {
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || argc < 3) return;
    state->SetMix(ZVGS(args, 0), ZVGS(args, 1), ZVGF(args, 2));
    Builtin_SetNumber(result, 1);
}

TW_BUILTIN(F_SkeletonAnimationClear) {
    Builtin_SetNumber(result, 0);
    // The result is 0 whether or not a track was cleared. Without an argument track 0 is cleared,
    // not all tracks.
    if (CSkeletonInstance* state = StateOf(self)) state->ClearTrack(TrackArg(argc, args, 0));
}

TW_BUILTIN(F_SkeletonAnimationGetDuration) {
    Builtin_SetNumber(result, 0);
    // The argument count is tested in the same condition as the state because the animation name
    // has no default; without it the result stays 0.
    if (CSkeletonInstance* state = StateOf(self); state != nullptr && argc >= 1)
        Builtin_SetNumber(result, state->GetAnimationDuration(ZVGS(args, 0)));
}

TW_BUILTIN(F_SkeletonAnimationGetFrames) {
    Builtin_SetNumber(result, 0);
    if (CSkeletonInstance* state = StateOf(self); state != nullptr && argc >= 1)
        Builtin_SetNumber(result, state->GetAnimationFrames(ZVGS(args, 0)));
}

TW_BUILTIN(F_SkeletonAnimationGetFrame) {
    // -1 tells the script that there is no skeleton state, which 0 could not do because 0 is a
    // valid frame.
    Builtin_SetNumber(result, -1);
    if (CSkeletonInstance* state = StateOf(self))
        Builtin_SetNumber(result, state->GetAnimationPosition(TrackArg(argc, args, 0)));
}

TW_BUILTIN(F_SkeletonAnimationSetFrame) {
    Builtin_SetNumber(result, 0);
    if (CSkeletonInstance* state = StateOf(self); state != nullptr && argc >= 2)
        state->SetAnimationFrame(ZVGI32(args, 0), ZVGF(args, 1));
}

// The frame count of a track as a whole number (no sprite for the rate).
int FrameCount(CSkeletonInstance* state, int track) {
    // The sprite argument is null here, while F_SkeletonFindSlot passes the real sprite to the
    // same method.
    const float n = state->GetAnimationFrameCount(nullptr, track);
    // Converting a float that does not fit an int is undefined in C++, so the value is limited
    // before the cast; 2.0e9 lies just inside the 32-bit limit of 2147483647. Infinity and NaN
    // become 0, which both position builtins treat as having no frames.
    return std::isfinite(n) ? int(std::clamp(n, -2.0e9f, 2.0e9f)) : 0;
}

TW_BUILTIN(F_SkeletonAnimationGetPosition) {
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return;
    const int track = TrackArg(argc, args, 0);
    const int n = FrameCount(state, track);
    // The frame is cut to a whole number first, so the position moves in steps of one frame: frame
    // 7.9 of 20 gives 7 / 20 = 0.35, and the last frame, 19, gives 0.95.
    const int p = int(state->GetAnimationPosition(track));
    // A count of 0 would divide by zero, so the result then stays -1, the same as without a state.
    // The clamp keeps a frame beyond the count from giving more than 1.
    if (n != 0) Builtin_SetNumber(result, std::clamp(double(p) / double(n), 0.0, 1.0));
}

TW_BUILTIN(F_SkeletonAnimationSetPosition) {
    Builtin_SetNumber(result, 0);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || argc < 2) return;
    const int track = ZVGI32(args, 0);
    const double position = ZVGR(args, 1);
    // Infinity and NaN have no usable fraction and would reach the integer cast below, so they
    // leave the animation as it is.
    if (!std::isfinite(position)) return;
    // Only the fraction counts, so positions wrap: 1.25 becomes 0.25, -0.25 becomes 0.75, and
    // exactly 1 becomes 0, the first frame.
    double b = position - std::trunc(position);
    if (b < 0) b += 1.0;
    const int n = FrameCount(state, track);
    if (n == 0) return;
    // With 20 frames a fraction of 0.75 gives frame 15. The upper limit is needed because a tiny
    // negative position plus 1 can round to exactly 1.0, which would give frame 20, one past the
    // last. The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    const int f = std::clamp(int(double(n) * b), 0, std::max(n - 1, 0));
    state->SetAnimationFrame(track, float(f));
}

TW_BUILTIN(F_SkeletonAnimationIsLooping) {
    CSkeletonInstance* state = StateOf(self);
    // Without a state the answer is false, and the null test stops the track lookup from running.
    Builtin_SetBool(result, state != nullptr && state->IsAnimationLooping(TrackArg(argc, args, 0)));
}

TW_BUILTIN(F_SkeletonAnimationIsFinished) {
    CSkeletonInstance* state = StateOf(self);
    Builtin_SetBool(result, state != nullptr && state->IsAnimationFinished(TrackArg(argc, args, 0)));
}

TW_BUILTIN(F_SkeletonAnimationGetEventFrames) {
    std::vector<double> frames;
    CSkeletonInstance* state = StateOf(self);
    if (state != nullptr && argc >= 2) {
        int count = 0;
        // The returned buffer belongs to this builtin: its values are copied into the vector, and
        // it is then released with MemFree, also when count stayed 0.
        float* found = state->GetEventFrames(ZVGS(args, 0), ZVGS(args, 1), &count);
        for (int i = 0; i < count; ++i) frames.push_back(found[i]);
        MemFree(found);
    }
    // The script gets an array with at least one element; a single -1 stands for no event frames,
    // for too few arguments and for no skeleton state alike.
    if (frames.empty()) frames.push_back(-1);
    SetNumbers(result, frames);
}

// ---- skins ----

TW_BUILTIN(F_SkeletonSkinSet) {
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || argc < 1) return;
    ZVObjectBase* object = args[0].AsObject();
    // The object kind is checked before the cast, since a plain static_cast would accept any
    // object. Everything that is not a skin object is read as a skin name instead.
    if (object != nullptr && object->objectKind == OBJECT_KIND_SKELETON_SKIN) {
        state->SetCustomSkin(static_cast<CSkeletonSkin*>(object));
        return;
    }
    state->SetSkin(ZVGS(args, 0));
    Builtin_SetNumber(result, 1);
}

TW_BUILTIN(F_SkeletonSkinGet) {
    CSkeletonInstance* state = StateOf(self);
    Builtin_SetString(result, state != nullptr ? state->GetSkinName() : "");
}

TW_BUILTIN(F_SkeletonSkinCreate) {
    // The result is undefined from the start, so a script can test for that on every path where no
    // skin is made.
    SetUndefined(result);
    if (argc < 2) return;
    const RValue& list = args[1];
    // The kind must be checked before arr is used, because the pointer means something only when
    // the value is an array.
    if (list.Kind() != VALUE_ARRAY || list.arr == nullptr) {
        Error_Raise("skeleton_skin_create argument 2 incorrect type (%s) expecting an Array", RValue_KindName(&list));
        return;
    }
    std::vector<std::string> names;
    for (int i = 0; i < list.arr->length; ++i) {
        const RValue& item = list.arr->items[i];
        if (item.Kind() != VALUE_STRING) {
            Error_Raise("skeleton_skin_create argument 2 [array element %d] incorrect type (%s) expecting a String", i,
                        RValue_KindName(&item));
            return;
        }
        names.push_back(item.AsString());
    }
    // The state is fetched only after the list has been checked, so a wrong argument raises its
    // error even when self has no skeleton.
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return;
    // The pointers are collected in a second loop, once names has stopped growing. Taken in the
    // first loop, they could dangle as soon as push_back moved the strings to a larger block. They
    // stay valid only until this builtin returns.
    std::vector<const char*> pointers;
    for (const std::string& n : names) pointers.push_back(n.c_str());
    CSkeletonSkin* skin = state->CreateSkin(ZVGS(args, 0), pointers.data(), int(pointers.size()));
    if (skin == nullptr) return;
    RValue_Destroy(&result);
    // The skin goes out as a struct value. F_SkeletonSkinSet recognises it later by its
    // objectKind, not by the value's kind.
    result.obj = skin;
    result.flags = 0;
    result.kind = VALUE_STRUCT;
}

// ---- attachments ----

TW_BUILTIN(F_SkeletonAttachmentSet) {
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || argc < 2) return;
    const char* slot = ZVGS(args, 0);
    std::string name;
    // Tells an empty name apart from no name at all: a sprite without a name still counts as
    // named, with an empty string.
    bool named = false;
    // A string is taken as the name of an attachment. Any other value is read as a sprite index,
    // and that sprite's own name becomes the attachment name.
    if (args[1].Kind() == VALUE_STRING) {
        name = ZVGS(args, 1);
        named = true;
    } else if (CSprite* sprite = Sprite_Get(ZVGI32(args, 1))) {
        name = sprite->name != nullptr ? sprite->name : "";
        named = true;
        // The attachment is made only when the lookup finds none, so setting the same sprite again
        // reuses the first one. It is made from subimage 0 with the sprite's own offsets, scale 1,
        // no rotation, white and full alpha.
        if (state->FindAttachment(slot, name.c_str(), false) == nullptr)
            state->CreateAttachmentFromSprite(name.c_str(), sprite, 0, float(sprite->xoffset), float(sprite->yoffset),
                                              1, 1, 0, 0xFFFFFFu, 1, false);
    }
    // When the second argument is neither a string nor an existing sprite, a null name is passed
    // on, and the result is still 1.
    state->SetAttachment(slot, named ? name.c_str() : nullptr, false);
    Builtin_SetNumber(result, 1);
}

TW_BUILTIN(F_SkeletonAttachmentGet) {
    CSkeletonInstance* state = StateOf(self);
    Builtin_SetString(result, state != nullptr && argc >= 1 ? state->GetAttachmentName(ZVGS(args, 0)) : "");
}

// The attachment family: (name, sprite, subimage, x, y, xscale, yscale, rot[, colour, alpha]).
void CreateAttachment(RValue& result, CInstance* self, int argc, RValue* args, bool coloured, bool replace) {
    // The four create and replace builtins share this body. The result is 1 only after the layer
    // has been called; a missing state, too few arguments, an unknown sprite, a negative subimage
    // or a sprite that is not a bitmap each leave -1.
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    // The coloured forms need two more arguments, since they read indices 8 and 9 below; the plain
    // forms stop at index 7.
    if (state == nullptr || argc < (coloured ? 10 : 8)) return;
    CSprite* sprite = Sprite_Get(ZVGI32(args, 1));
    const int subimage = ZVGI32(args, 2);
    if (sprite == nullptr || subimage < 0) return;
    if (sprite->type != SPRITE_BITMAP) {
        NormalConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                              sprite->name != nullptr ? sprite->name : "");
        return;
    }
    // Without a colour argument the attachment gets white and full alpha, the same values that
    // F_SkeletonAttachmentSet uses.
    const uint32_t colour = coloured ? ZVGU32(args, 8) : 0xFFFFFFu;
    const float alpha = coloured ? ZVGF(args, 9) : 1.0f;
    state->CreateAttachmentFromSprite(ZVGS(args, 0), sprite, subimage, ZVGF(args, 3), ZVGF(args, 4), ZVGF(args, 5),
                                      ZVGF(args, 6), ZVGF(args, 7), colour, alpha, replace);
    Builtin_SetNumber(result, 1);
}

// These four differ only in the two flags: the first says that colour and alpha are present, the
// second is passed through as replace.
TW_BUILTIN(F_SkeletonAttachmentCreate) { CreateAttachment(result, self, argc, args, false, false); }
TW_BUILTIN(F_SkeletonAttachmentCreateColour) { CreateAttachment(result, self, argc, args, true, false); }
TW_BUILTIN(F_SkeletonAttachmentReplace) { CreateAttachment(result, self, argc, args, false, true); }
TW_BUILTIN(F_SkeletonAttachmentReplaceColour) { CreateAttachment(result, self, argc, args, true, true); }

TW_BUILTIN(F_SkeletonAttachmentDestroy) {
    // The result is undefined on every path, so the script cannot see whether something was
    // destroyed; a failure shows only on the debug console.
    SetUndefined(result);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || argc < 1) return;
    const char* name = ZVGS(args, 0);
    if (!state->DestroyAttachment(name))
        DebugConsole->Output("skeleton_attachment_destroy: Attempted to destroy non-existant attachment '%s'\n", name);
}

TW_BUILTIN(F_SkeletonAttachmentExists) {
    // Without a state or a name the result stays undefined instead of false, so a script can tell
    // "no skeleton" from "no such attachment".
    SetUndefined(result);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || argc < 1) return;
    Builtin_SetBool(result, state->FindAttachment(nullptr, ZVGS(args, 0), true) != nullptr);
}

// ---- bones and slots ----

template <bool (CSkeletonInstance::*Op)(const char*, int32_t)>
void BoneMapOp(RValue& result, CInstance* self, int argc, RValue* args) {
    // Three results are possible: -1 when there was no state or too few arguments, 0 when the
    // operation returned false, and 1 when it returned true.
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || argc < 2) return;
    Builtin_SetNumber(result, (state->*Op)(ZVGS(args, 0), ZVGI32(args, 1)) ? 1 : 0);
}
// The same steps as BoneMapOp, kept apart because a pointer to a const member function is a
// different type from one to a non-const member. The two getters are const and come through here;
// the two setters are not and go through BoneMapOp.
template <bool (CSkeletonInstance::*Op)(const char*, int32_t) const>
void BoneMapRead(RValue& result, CInstance* self, int argc, RValue* args) {
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || argc < 2) return;
    Builtin_SetNumber(result, (state->*Op)(ZVGS(args, 0), ZVGI32(args, 1)) ? 1 : 0);
}

TW_BUILTIN(F_SkeletonBoneDataGet) { BoneMapRead<&CSkeletonInstance::GetBoneData>(result, self, argc, args); }
TW_BUILTIN(F_SkeletonBoneDataSet) { BoneMapOp<&CSkeletonInstance::SetBoneData>(result, self, argc, args); }
TW_BUILTIN(F_SkeletonBoneStateGet) { BoneMapRead<&CSkeletonInstance::GetBoneState>(result, self, argc, args); }
TW_BUILTIN(F_SkeletonBoneStateSet) { BoneMapOp<&CSkeletonInstance::SetBoneState>(result, self, argc, args); }

TW_BUILTIN(F_SkeletonSlotColourSet) {
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || argc < 3) return;
    const char* slot = ZVGS(args, 0);
    // Colour and alpha are stored by separate calls on the same slot, and scripts read them back
    // through separate builtins too.
    state->SetSlotColour(slot, ZVGU32(args, 1));
    state->SetSlotAlpha(slot, ZVGF(args, 2));
    Builtin_SetNumber(result, 1);
}

TW_BUILTIN(F_SkeletonSlotColourGet) {
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    // A double holds every 32-bit colour exactly, so the conversion loses nothing.
    if (state != nullptr && argc >= 1) Builtin_SetNumber(result, double(state->GetSlotColour(ZVGS(args, 0))));
}

TW_BUILTIN(F_SkeletonSlotAlphaGet) {
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    if (state != nullptr && argc >= 1) Builtin_SetNumber(result, state->GetSlotAlpha(ZVGS(args, 0)));
}

TW_BUILTIN(F_SkeletonSlotDataInstance) {
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    int32_t list = -1;
    // The order of the tests matters: ListArg raises an error for a bad list, so it runs only once
    // there is a state and an argument to read.
    if (state == nullptr || argc < 1 || !ListArg(args, 0, &list)) return;
    state->ListSlotData(list);
    Builtin_SetNumber(result, 1);
}

// ---- bounds, collision display and picking ----

TW_BUILTIN(F_SkeletonCollisionDrawSet) {
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || argc < 1) return;
    // This only stores a flag in the state, where it stays until the next call; nothing is drawn
    // here.
    state->drawCollision = ZVGB(args, 0) ? 1 : 0;
    Builtin_SetNumber(result, 1);
}

TW_BUILTIN(F_SkeletonGetMinMax) {
    CSkeletonInstance* state = StateOf(self);
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    // When the query fails all four values are set back to 0, so nothing it may have written
    // before failing reaches the script. The array has four elements in either case.
    if (state == nullptr || !state->GetMinMax(&minX, &minY, &maxX, &maxY)) minX = minY = maxX = maxY = 0;
    SetNumbers(result, {minX, minY, maxX, maxY});
}

TW_BUILTIN(F_SkeletonGetNumBounds) {
    CSkeletonInstance* state = StateOf(self);
    Builtin_SetNumber(result, state != nullptr ? state->GetBoundingBoxCount() : 0);
}

TW_BUILTIN(F_SkeletonGetBounds) {
    CSkeletonInstance* state = StateOf(self);
    const char* name = nullptr;
    int count = 0;
    // Without an argument the index is -1, and the query below decides what that yields.
    const int n = argc >= 1 ? ZVGI32(args, 0) : -1;
    std::vector<float> values;
    // The query runs twice. The first call has no buffer and only yields the name and the count;
    // the second fills a buffer sized from that count, with two floats per counted point.
    if (state != nullptr && state->GetBoundingBoxAttachment(n, &name, &count, nullptr)) {
        values.resize(size_t(count) * 2);
        state->GetBoundingBoxAttachment(n, &name, &count, values.data());
    } else {
        // The name must be a real string again, because it is copied into the array even when no
        // bounds were found.
        name = "";
        count = 0;
    }
    RValue_Destroy(&result);
    // The layout is the count, the name, then the coordinates. A count of 4 gives 8 floats and an
    // array of length 10; a failed query gives just 0 and an empty string.
    RefDynamicArrayOfRValue* array = Array_Create(static_cast<int32_t>(2 + values.size()));
    array->items[0].InitReal(count);
    RValue_InitString(&array->items[1], name);
    for (size_t i = 0; i < values.size(); ++i) array->items[2 + i].InitReal(values[i]);
    result.arr = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

// Fills the list with the slots under (x, y), front-most first; returns how
// many were found (-1 without a state).
TW_BUILTIN(F_SkeletonFindSlot) {
    Builtin_SetNumber(result, -1);
    CSkeletonInstance* state = StateOf(self);
    int32_t list = -1;
    // ListArg comes last, so a missing state or argument returns -1 quietly and only a bad list
    // raises an error.
    if (state == nullptr || argc < 3 || !ListArg(args, 2, &list)) return;
    CSprite* sprite = Sprite_Get(self->sprite_index);
    if (sprite == nullptr || sprite->skeleton == nullptr) return;
    const float n = state->GetAnimationFrameCount(sprite, 0);
    // image_index can run past the end of the animation, so it is wrapped into the frame count.
    // With a count that is not above 0 there is no range to wrap into, and the index is used as it
    // stands.
    const float frame = n > 0 ? Math_WrapFloat(self->image_index, n) : self->image_index;
    sprite->skeleton->FindSlotsAtPoint(state, self, nullptr, nullptr, frame, self->x, self->y, self->image_xscale,
                                       self->image_yscale, self->image_angle, ZVGF(args, 0), ZVGF(args, 1), list);
    // The search itself hands nothing back here, so the answer is the size of the list afterwards.
    // The list is looked up again by index and tested before use.
    CDS_List* l = DsList_Get(list);
    Builtin_SetNumber(result, l != nullptr ? l->Size() : 0);
}

// ---- sprite lists ----

using ListOp = void (CSkeletonSprite::*)(int32_t) const;

// The sprite's list into the ds_list; false (after the error) when the
// sprite is no skeleton sprite or the list does not exist.
bool SpriteList(const char* name, RValue* args, ListOp op) {
    // The caller must have checked for two arguments, since both are read here without a count.
    // The op parameter picks which listing of the skeleton sprite to run, and name serves only the
    // error text.
    CSprite* sprite = Sprite_Get(ZVGI32(args, 0));
    if (sprite == nullptr || sprite->type != SPRITE_SKELETON || sprite->skeleton == nullptr) {
        Error_Raise("%s: Sprite is not a Skeleton", name);
        return false;
    }
    int32_t list = -1;
    // The list is checked before the operation runs, so the listing method is given only an index
    // that exists.
    if (!ListArg(args, 1, &list)) return false;
    (sprite->skeleton->*op)(list);
    return true;
}

TW_BUILTIN(F_SkeletonAnimationList) {
    Builtin_SetNumber(result, -1);
    if (argc >= 2) SpriteList("skeleton_animation_list", args, &CSkeletonSprite::ListAnimations);
}
TW_BUILTIN(F_SkeletonSkinList) {
    Builtin_SetNumber(result, -1);
    if (argc >= 2) SpriteList("skeleton_skin_list", args, &CSkeletonSprite::ListSkins);
}
TW_BUILTIN(F_SkeletonBoneList) {
    Builtin_SetNumber(result, -1);
    if (argc >= 2) SpriteList("skeleton_bone_list", args, &CSkeletonSprite::ListBones);
}
TW_BUILTIN(F_SkeletonSlotList) {
    Builtin_SetNumber(result, -1);
    if (argc >= 2) SpriteList("skeleton_slot_list", args, &CSkeletonSprite::ListSlots);
}
TW_BUILTIN(F_SkeletonSlotData) {
    Builtin_SetNumber(result, -1);
    if (argc >= 2 && SpriteList("skeleton_slot_data", args, &CSkeletonSprite::ListSlotData))
        Builtin_SetNumber(result, 1);
}

// ---- drawing ----

TW_BUILTIN(F_DrawSkeleton) {
    Builtin_SetNumber(result, -1);
    if (argc < 11) return;
    const int32_t index = ZVGI32(args, 0);
    CSkeletonSprite* sprite = SkeletonSpriteOf(index);
    if (sprite == nullptr) return;
    CInstance* inst = AsInstance(self);
    // The drawing instance is passed along only if it currently shows this very sprite index. An
    // instance with another sprite, or a self that is no instance, becomes null, so its state is
    // not mixed with a skeleton it does not belong to.
    sprite->DrawWithAnimation(ZVGS(args, 1), ZVGS(args, 2), ZVGF(args, 3), ZVGF(args, 4), ZVGF(args, 5),
                              ZVGF(args, 6), ZVGF(args, 7), ZVGF(args, 8), ZVGU32(args, 9), ZVGF(args, 10),
                              inst != nullptr && inst->sprite_index == index ? inst : nullptr);
}

TW_BUILTIN(F_DrawSkeletonTime) {
    Builtin_SetNumber(result, -1);
    if (argc < 11) return;
    CSkeletonSprite* sprite = SkeletonSpriteOf(ZVGI32(args, 0));
    if (sprite == nullptr) return;
    // Takes the same eleven arguments as F_DrawSkeleton but passes no instance, so self plays no
    // part in this call.
    sprite->DrawAtTime(ZVGS(args, 1), ZVGS(args, 2), ZVGF(args, 3), ZVGF(args, 4), ZVGF(args, 5), ZVGF(args, 6),
                       ZVGF(args, 7), ZVGF(args, 8), ZVGU32(args, 9), ZVGF(args, 10));
}

TW_BUILTIN(F_DrawSkeletonInstance) {
    Builtin_SetNumber(result, -1);
    if (argc < 11) return;
    const int32_t id = ZVGI32(args, 0);
    // Negative ids are not looked up at all; they end in the same console message as an id that
    // matches no instance.
    CInstance* inst = id >= 0 ? Instance_FindById(id) : nullptr;
    if (inst == nullptr) {
        DebugConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    // The state comes from the instance named by the argument, not from self, so any object can
    // draw another instance's skeleton.
    CSkeletonInstance* state = inst->GetSkeletonAnimation();
    if (state == nullptr) {
        DebugConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // The sprite is taken from the same instance as the state, which keeps the two matched. It
    // must be read at each call, as sprite_index may have changed since the last one.
    CSkeletonSprite* sprite = SkeletonSpriteOf(inst->sprite_index);
    if (sprite == nullptr) return;
    sprite->DrawInstanceCopy(state, ZVGS(args, 1), ZVGS(args, 2), ZVGF(args, 3), ZVGF(args, 4), ZVGF(args, 5),
                             ZVGF(args, 6), ZVGF(args, 7), ZVGF(args, 8), ZVGU32(args, 9), ZVGF(args, 10));
}

TW_BUILTIN(F_DrawSkeletonCollision) {
    Builtin_SetNumber(result, -1);
    if (argc < 9) return;
    // The sprite itself is kept here, unlike in the other draw builtins, because DrawCollision
    // needs it as its last argument as well as its skeleton.
    CSprite* sprite = Sprite_Get(ZVGI32(args, 0));
    if (sprite == nullptr || sprite->type != SPRITE_SKELETON || sprite->skeleton == nullptr) return;
    sprite->skeleton->DrawCollision(ZVGS(args, 1), ZVGF(args, 2), ZVGF(args, 3), ZVGF(args, 4), ZVGF(args, 5),
                                    ZVGF(args, 6), ZVGF(args, 7), ZVGU32(args, 8), sprite);
}

}  // namespace

// Ties each script name to its handler. The handlers test argc themselves before reading
// arguments, so a handler that starts to read one more must have its own check raised as well as
// its entry here.
void InitSkeletonFunctions() {
    Function_Add("skeleton_animation_set", F_SkeletonAnimationSet, 1, 0);
    Function_Add("skeleton_animation_get", F_SkeletonAnimationGet, 0, 0);
    Function_Add("skeleton_animation_mix", F_SkeletonAnimationMix, 3, 0);
    Function_Add("skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2, 0);
    // Shares its handler with skeleton_animation_get, which tells the two uses apart by the number
    // of arguments.
    Function_Add("skeleton_animation_get_ext", F_SkeletonAnimationGet, 1, 0);
    Function_Add("skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1, 0);
    Function_Add("skeleton_animation_get_frames", F_SkeletonAnimationGetFrames, 1, 0);
    Function_Add("skeleton_animation_clear", F_SkeletonAnimationClear, 1, 0);
    Function_Add("skeleton_skin_set", F_SkeletonSkinSet, 2, 0);
    Function_Add("skeleton_skin_get", F_SkeletonSkinGet, 2, 0);
    Function_Add("skeleton_skin_create", F_SkeletonSkinCreate, 2, 0);
    Function_Add("skeleton_attachment_set", F_SkeletonAttachmentSet, 2, 0);
    Function_Add("skeleton_attachment_get", F_SkeletonAttachmentGet, 2, 0);
    Function_Add("skeleton_attachment_create", F_SkeletonAttachmentCreate, 8, 0);
    Function_Add("skeleton_attachment_create_colour", F_SkeletonAttachmentCreateColour, 10, 0);
    // Both spellings, colour and color, lead to one handler; a change to one entry belongs in its
    // twin too. The replace and slot colour entries are paired in the same way.
    Function_Add("skeleton_attachment_create_color", F_SkeletonAttachmentCreateColour, 10, 0);
    Function_Add("skeleton_attachment_replace", F_SkeletonAttachmentReplace, 8, 0);
    Function_Add("skeleton_attachment_replace_colour", F_SkeletonAttachmentReplaceColour, 10, 0);
    Function_Add("skeleton_attachment_replace_color", F_SkeletonAttachmentReplaceColour, 10, 0);
    Function_Add("skeleton_attachment_destroy", F_SkeletonAttachmentDestroy, 1, 0);
    Function_Add("skeleton_attachment_exists", F_SkeletonAttachmentExists, 1, 0);
    Function_Add("skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1, 0);
    Function_Add("skeleton_bone_data_get", F_SkeletonBoneDataGet, 2, 0);
    Function_Add("skeleton_bone_data_set", F_SkeletonBoneDataSet, 2, 0);
    Function_Add("skeleton_bone_state_get", F_SkeletonBoneStateGet, 2, 0);
    Function_Add("skeleton_bone_state_set", F_SkeletonBoneStateSet, 2, 0);
    Function_Add("skeleton_slot_colour_set", F_SkeletonSlotColourSet, 3, 0);
    Function_Add("skeleton_slot_color_set", F_SkeletonSlotColourSet, 3, 0);
    Function_Add("skeleton_slot_colour_get", F_SkeletonSlotColourGet, 1, 0);
    Function_Add("skeleton_slot_color_get", F_SkeletonSlotColourGet, 1, 0);
    Function_Add("skeleton_slot_alpha_get", F_SkeletonSlotAlphaGet, 1, 0);
    Function_Add("skeleton_find_slot", F_SkeletonFindSlot, 3, 0);
    Function_Add("skeleton_get_minmax", F_SkeletonGetMinMax, 0, 0);
    Function_Add("skeleton_get_num_bounds", F_SkeletonGetNumBounds, 0, 0);
    Function_Add("skeleton_get_bounds", F_SkeletonGetBounds, 1, 0);
    Function_Add("skeleton_animation_get_frame", F_SkeletonAnimationGetFrame, 1, 0);
    Function_Add("skeleton_animation_set_frame", F_SkeletonAnimationSetFrame, 2, 0);
    Function_Add("skeleton_animation_get_position", F_SkeletonAnimationGetPosition, 1, 0);
    Function_Add("skeleton_animation_set_position", F_SkeletonAnimationSetPosition, 2, 0);
    Function_Add("skeleton_animation_is_looping", F_SkeletonAnimationIsLooping, 1, 0);
    Function_Add("skeleton_animation_is_finished", F_SkeletonAnimationIsFinished, 1, 0);
    Function_Add("skeleton_animation_get_event_frames", F_SkeletonAnimationGetEventFrames, 2, 0);
    Function_Add("skeleton_slot_data_instance", F_SkeletonSlotDataInstance, 1, 0);
    Function_Add("skeleton_animation_list", F_SkeletonAnimationList, 2, 0);
    Function_Add("skeleton_skin_list", F_SkeletonSkinList, 2, 0);
    Function_Add("skeleton_bone_list", F_SkeletonBoneList, 2, 0);
    Function_Add("skeleton_slot_list", F_SkeletonSlotList, 2, 0);
    Function_Add("skeleton_slot_data", F_SkeletonSlotData, 2, 0);
    Function_Add("draw_skeleton", F_DrawSkeleton, 11, 0);
    Function_Add("draw_skeleton_time", F_DrawSkeletonTime, 11, 0);
    Function_Add("draw_skeleton_instance", F_DrawSkeletonInstance, 11, 0);
    Function_Add("draw_skeleton_collision", F_DrawSkeletonCollision, 9, 0);
}
