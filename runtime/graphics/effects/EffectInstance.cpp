// Effect instances: parameters written into the effect object's members,
// the collector's view of the wrapper, and the calls into effect objects.
#include "graphics/effects/EffectInstance.h"

#include <cstring>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/GC.h"
#include "core/Method.h"
#include "graphics/device/LayerEffectParams.h"
#include "graphics/room/Layer.h"
#include "graphics/sprites/SpriteTable.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// Prototype shared by the structs that GetParams returns. It is null until the first call, which
// has InitNativeStruct fill it in.
ZVObjectBase* g_paramPrototype = nullptr;

// Keeps an object on the collector's protect stack for a scope, also when a
// script exception passes.
struct Protect {
    // The destructor pops exactly one entry, whichever is on top, so pushes and pops within the
    // scope have to balance.
    explicit Protect(ZVObjectBase* object) { GC_PushProtected(object); }
    ~Protect() { GC_PopProtected(1); }
    // A copy would pop a second time for a single push and unprotect somebody else's object.
    Protect(const Protect&) = delete;
    Protect& operator=(const Protect&) = delete;
};

// The exact-name test by which SetParam and GetParam limit scripts to described parameters.
// Parameters without a name match nothing.
bool Listed(const EffectInfo* info, const char* name) {
    if (info == nullptr || name == nullptr || info->params == nullptr) return false;
    for (int32_t i = 0; i < info->paramCount; ++i)
        if (info->params[i].name != nullptr && std::strcmp(info->params[i].name, name) == 0) return true;
    return false;
}

void SetUndefined(RValue* v) {
    // Overwrites without releasing, so the value must be fresh or already destroyed, as GetParam
    // does before calling this.
    v->bits = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

void SetInt32(RValue* v, int32_t i) {
    v->bits = 0;
    v->flags = 0;
    v->i32 = i;
    v->kind = VALUE_INT32;
}

// Value i of a raw block of the type, as a script value (fresh storage).
void RawValue(RValue* out, int32_t type, const void* data, int32_t i) {
    switch (type) {
    case EffectParam_Float:
        out->flags = 0;
        // Widening keeps the f32 rounding: a default written as 0.1 reaches scripts as about
        // 0.1000000015.
        out->InitReal(static_cast<double>(static_cast<const float*>(data)[i]));
        break;
    case EffectParam_Int: SetInt32(out, static_cast<const int32_t*>(data)[i]); break;
    // Any nonzero byte becomes the number 1, stored as an int32 and not as a script bool.
    case EffectParam_Bool: SetInt32(out, static_cast<const uint8_t*>(data)[i] != 0 ? 1 : 0); break;
    case EffectParam_Sampler: {
        const char* sprite = static_cast<const char* const*>(data)[i];
        // The name is resolved when the parameter is written, so the effect object holds a sprite
        // index and not the text. A null name gives -1.
        SetInt32(out, sprite != nullptr ? Sprite_Find(sprite) : -1);
        break;
    }
    default: SetUndefined(out); break;
    }
}

// The object's own value of the name, or null.
RValue* OwnValue(ZVObjectBase* object, const char* name) {
    // Returns the slot itself, not a copy. A caller that goes on to run script must copy the value
    // first, as FX_CallMethod does.
    if (object == nullptr || name == nullptr || !object->HasOwnVariable(name)) return nullptr;
    return ZVObjectBase::FindSlotByName(object, name);
}

}  // namespace

EffectInstance::EffectInstance(ZVObjectBase* effectObject_, EffectInfo* info_)
    : ZVObjectBase(0, VALUE_UNSET), effectObject(effectObject_), info(info_) {
    // FX_GetEffectInstance relies on this tag to cast an object back to EffectInstance. The
    // description is only pointed to, as the effect registry owns it, and must outlive its use
    // here.
    objectKind = OBJECT_KIND_EFFECT_INSTANCE;
    className = "EffectInstance";
    RegisterWithCollector();
    // The pointer was stored in the initialiser list, so the collector is told of the new
    // reference here, once the wrapper is registered.
    if (effectObject != nullptr) GC_WriteBarrier(this, effectObject);
}

EffectInstance::~EffectInstance() = default;

bool EffectInstance::Mark(uint32_t* bitmap, int bitCount) {
    const bool taken = ZVObjectBase::Mark(bitmap, bitCount);
    // The wrapper's reference keeps the effect object alive. It is passed on only when the base
    // class took this mark, and the description needs none because it is not a collected object.
    if (taken && effectObject != nullptr) GC_MarkGray(effectObject, false);
    return taken;
}

void EffectInstance::PreFree() {
    // From here on the other methods see no effect object and return early instead of reaching one
    // that may be gone.
    effectObject = nullptr;
    ZVObjectBase::PreFree();
}

// Returns false for a name the description does not list, and then writes nothing.
bool EffectInstance::SetParam(const char* name, const RValue* value) {
    if (effectObject == nullptr || info == nullptr || value == nullptr) return false;
    if (!Listed(info, name)) return false;
    effectObject->AddRValue(name, value, 0);
    return true;
}

bool EffectInstance::SetParams(ZVObjectBase* source) {
    if (effectObject == nullptr || info == nullptr || source == nullptr) return false;
    if (info->paramCount <= 0 || info->params == nullptr) return false;
    for (int32_t i = 0; i < info->paramCount; ++i) {
        const char* name = info->params[i].name;
        // Only described names are copied. If the description lists a and b and the source holds b
        // and c, b is written, a keeps its current value and c is ignored. The result is true even
        // when no name matched.
        if (const RValue* v = OwnValue(source, name)) effectObject->AddRValue(name, v, 0);
    }
    return true;
}

// Unlike SetParam this does not check the name against the description. Data must hold at least
// one value even for a count of 0, because every count below 2 reads element 0 and stores a plain
// value; a count of 4 stores an array of 4.
void EffectInstance::SetParamRaw(const char* name, int32_t type, int32_t count, const void* data) {
    if (effectObject == nullptr || info == nullptr || name == nullptr || data == nullptr) return;
    RValue value;
    if (count < 2) {
        RawValue(&value, type, data, 0);
    } else {
        RefDynamicArrayOfRValue* array = Array_Create(count);
        for (int32_t i = 0; i < count; ++i) RawValue(&array->items[i], type, data, i);
        value.arr = array;
        value.flags = 0;
        value.kind = VALUE_ARRAY;
    }
    effectObject->AddRValue(name, &value, 0);
}

RValue* EffectInstance::GetParam(const char* name) {
    if (effectObject == nullptr || info == nullptr || !Listed(info, name)) return nullptr;
    // Has to be asked before the next call, which adds the name and would make the answer always
    // true.
    const bool had = effectObject->HasOwnVariable(name);
    RValue* slot = ZVObjectBase::FindOrAddSlotByName(effectObject, name);
    if (slot != nullptr && !had) {
        // A slot just added is made undefined whatever it started with. The caller gets the live
        // slot, so writing through it changes the effect object directly.
        RValue_Destroy(slot);
        SetUndefined(slot);
    }
    return slot;
}

ZVObjectBase* EffectInstance::GetParams() {
    if (effectObject == nullptr || info == nullptr || info->paramCount <= 0 || info->params == nullptr)
        return nullptr;
    ZVObjectBase* result = Struct_Create(nullptr);
    // Nothing else refers to the new struct while members are added, and those allocations may
    // start a collection. The protection ends on return, so the caller must then hold the result.
    Protect keep(result);
    // Taken before InitNativeStruct sets the prototype, so that toString is added to it once and
    // not on each call.
    const bool madePrototype = g_paramPrototype == nullptr;
    result->InitNativeStruct(&g_paramPrototype, "EffectParameterObject", "[[EffectParameterObject]]", nullptr, 0);
    if (madePrototype && g_paramPrototype != nullptr)
        g_paramPrototype->AddObject("toString", JS_CreateNativeFunction(Object_ToStringNative, 0, false), 0);
    for (int32_t i = 0; i < info->paramCount; ++i) {
        const char* name = info->params[i].name;
        if (name == nullptr) continue;
        if (const RValue* v = OwnValue(effectObject, name)) {
            result->AddRValue(name, v, 0);
        } else {
            // A described parameter the object lacks still appears in the result, as undefined, so
            // scripts can see its name.
            RValue undefined;
            SetUndefined(&undefined);
            result->AddRValue(name, &undefined, 0);
        }
    }
    return result;
}

void EffectInstance::GetParamNames(RValue* result) {
    if (result == nullptr || effectObject == nullptr || info == nullptr || info->paramCount <= 0 ||
        info->params == nullptr)
        return;
    // One entry per parameter, with "" for a missing name, so index i matches the description's
    // parameter i. With no parameters the function has already returned and left result as it was.
    RefDynamicArrayOfRValue* array = Array_Create(info->paramCount);
    for (int32_t i = 0; i < info->paramCount; ++i) {
        RValue_Destroy(&array->items[i]);
        array->items[i].flags = 0;
        RValue_InitString(&array->items[i], info->params[i].name != nullptr ? info->params[i].name : "");
        array->items[i].kind = VALUE_STRING;
    }
    RValue_Destroy(result);
    result->arr = array;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
}

// Looks up any own member, listed or not, and adds nothing when it is missing, unlike GetParam.
RValue* EffectInstance::GetMember(const char* name) {
    if (effectObject == nullptr || info == nullptr) return nullptr;
    return OwnValue(effectObject, name);
}

void EffectInstance::ApplyDefaults() {
    if (info == nullptr || info->params == nullptr) return;
    for (int32_t i = 0; i < info->paramCount; ++i) {
        const EffectParamInfo& p = info->params[i];
        // Parameters without a default block leave the object's member alone. A block made by the
        // parser holds at least one value, as SetParamRaw requires.
        if (p.name == nullptr || p.defaults == nullptr) continue;
        SetParamRaw(p.name, p.type, EffectParam_ValueCount(p), p.defaults);
    }
}

// ---------------------------------------------------------------------------
// Effect values

EffectInstance* FX_GetEffectInstance(const RValue* value) {
    if (value == nullptr || value->Kind() != VALUE_STRUCT || value->obj == nullptr) return nullptr;
    // The kind must be checked before the cast, since other script objects are also VALUE_STRUCT.
    if (value->obj->objectKind != OBJECT_KIND_EFFECT_INSTANCE) return nullptr;
    return static_cast<EffectInstance*>(value->obj);
}

bool FX_IsEffectInstance(const RValue* value) { return FX_GetEffectInstance(value) != nullptr; }

ZVObjectBase* FX_GetEffectObject(const RValue* value) {
    EffectInstance* instance = FX_GetEffectInstance(value);
    return instance != nullptr ? instance->effectObject : nullptr;
}

void FX_CallMethod(ZVObjectBase* object, const char* name, int argc, RValue* args) {
    const RValue* member = OwnValue(object, name);
    // A missing member or one that is not a method is no error: effects may leave out any of the
    // methods the engine calls.
    if (member == nullptr || member->Kind() != VALUE_STRUCT || member->obj == nullptr ||
        member->obj->objectKind != OBJECT_KIND_METHOD)
        return;
    // Copies: the method may replace the member or drop the object's last holder.
    RValue function(*member);
    // Holds the object until the call is over, even if the method throws. The method's return
    // value is dropped.
    Protect keep(object);
    RValue result;
    JS_CallSelf(object, &result, &function, argc, args);
}

void FX_CallLayerEffectMethod(const char* name, CRoom* room, bool visibleOnly) {
    if (name == nullptr) return;
    if (room == nullptr) room = Room_GetCurrent();
    if (room == nullptr) return;
    // The list is read afresh each time: a method may add or remove effect layers.
    for (int32_t i = 0; i < room->effectLayerCount; ++i) {
        // Looked up by id on every pass, so no layer pointer is kept across a method call that
        // might delete the layer. An id without a layer is skipped.
        CLayer* layer = Layer_FindById(room, room->effectLayerIds[i]);
        if (layer == nullptr || (visibleOnly && !layer->visible)) continue;
        if (ZVObjectBase* object = FX_GetEffectObject(&layer->effect)) FX_CallMethod(object, name, 0, nullptr);
    }
}
