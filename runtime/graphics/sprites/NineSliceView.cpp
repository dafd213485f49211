// The "NineSlice" struct view of nine-slice settings: the object's
// construction with its six native properties, their getters and setters
// (slice widths and tile modes mark the cached geometry stale), and the
// value conversions the sprite builtins use.
#include <iterator>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/GC.h"
#include "graphics/sprites/Sprite.h"
#include "script/Error.h"

namespace {

constexpr int kModes = 5;

ZVObjectBase* g_prototype = nullptr;  // "NineSlicePrototype"; main thread only

CNineSliceData* Of(ZVObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_NINESLICE ? static_cast<CNineSliceData*>(self)
                                                                       : nullptr;
}

void SetNumber(RValue* v, double n) {
    RValue_Destroy(v);
    v->flags = 0;
    v->InitReal(n);
}

// Properties that are not arrays refuse an index, reading or writing.
bool RefuseIndex(int32_t index) {
    if (index == ACCESSOR_WHOLE_VALUE) return false;
    Error_Raise("trying to index a property which is not an array");
    return true;
}

template <int32_t CNineSliceData::*Field>
void GetSlice(ZVObjectBase* self, RValue* result, int32_t index) {
    if (RefuseIndex(index)) return;
    if (CNineSliceData* n = Of(self)) SetNumber(result, n->*Field);
}
template <int32_t CNineSliceData::*Field>
void SetSlice(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (RefuseIndex(index)) return;
    CNineSliceData* n = Of(self);
    if (n == nullptr) return;
    n->*Field = RValue_ToInt32(value);
    n->dirty = true;
}

void GetEnabled(ZVObjectBase* self, RValue* result, int32_t index) {
    if (RefuseIndex(index)) return;
    if (CNineSliceData* n = Of(self)) SetNumber(result, n->enabled ? 1.0 : 0.0);
}
// The switch does not touch the cached geometry.
void SetEnabled(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (RefuseIndex(index)) return;
    if (CNineSliceData* n = Of(self)) n->enabled = RValue_ToBool(value);
}

bool ModeIndexValid(int32_t index) {
    if (index >= 0 && index < kModes) return true;
    Error_Raise("trying to access index %d from an array with %d elements", index, kModes);
    return false;
}

void GetTileMode(ZVObjectBase* self, RValue* result, int32_t index) {
    CNineSliceData* n = Of(self);
    if (n == nullptr) return;
    if (index != ACCESSOR_WHOLE_VALUE) {
        if (ModeIndexValid(index)) SetNumber(result, n->tileMode[index]);
        return;
    }
    RefDynamicArrayOfRValue* array = Array_Create(kModes);
    for (int i = 0; i < kModes; ++i) array->items[i].InitReal(n->tileMode[i]);
    RValue_Destroy(result);
    result->flags = 0;
    result->arr = array;
    result->kind = VALUE_ARRAY;
}

// One mode as a script stores it: unchecked by index, checked (0 for a mode
// outside 0..4, with a console line) from a whole array.
void SetTileMode(ZVObjectBase* self, const RValue* value, int32_t index) {
    CNineSliceData* n = Of(self);
    if (n == nullptr) return;
    if (index != ACCESSOR_WHOLE_VALUE) {
        if (!ModeIndexValid(index)) return;
        n->tileMode[index] = RValue_ToInt32(value);
        n->dirty = true;
        return;
    }
    if (value->Kind() != VALUE_ARRAY || value->arr == nullptr) return;  // anything else is ignored
    const RefDynamicArrayOfRValue* array = value->arr;
    if (array->length > 0 && array->items == nullptr) {
        Error_Raise("Invalid array passed to tilemode property");
        return;
    }
    if (array->length < kModes) {
        Error_Raise("Array passed to tilemode property is too small - should have %d elements", kModes);
        return;
    }
    for (int i = 0; i < kModes; ++i) {
        int32_t mode = RValue_ToInt32(&array->items[i]);
        if (mode < 0 || mode > 4) {
            DebugConsole->Output("Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n",
                                 mode);
            mode = 0;
        }
        n->tileMode[i] = mode;
    }
    n->dirty = true;
}

struct Property {
    const char* name;
    PropertyGetter getter;
    PropertyIndexedSetter setter;
};
constexpr Property kProperties[] = {
    {"left", GetSlice<&CNineSliceData::left>, SetSlice<&CNineSliceData::left>},
    {"top", GetSlice<&CNineSliceData::top>, SetSlice<&CNineSliceData::top>},
    {"right", GetSlice<&CNineSliceData::right>, SetSlice<&CNineSliceData::right>},
    {"bottom", GetSlice<&CNineSliceData::bottom>, SetSlice<&CNineSliceData::bottom>},
    {"enabled", GetEnabled, SetEnabled},
    {"tilemode", GetTileMode, SetTileMode},
};

}  // namespace

CNineSliceData::CNineSliceData() : ZVObjectBase(0, VALUE_UNSET) {
    objectKind = OBJECT_KIND_NINESLICE;
    RegisterWithCollector();
    const bool fresh = g_prototype == nullptr;
    InitNativeStruct(&g_prototype, "NineSlice", "NineSlicePrototype", nullptr, 0);
    if (!fresh || g_prototype == nullptr) return;
    // The accessors go on the shared prototype once, in the view's order;
    // their setters see the element index (the tile modes are an array).
    for (const Property& p : kProperties) {
        ZVObjectBase* accessor = Accessor_CreateIndexed(p.getter, p.setter);
        g_prototype->AddObject(p.name, accessor);
        GC_WriteBarrier(g_prototype, accessor);
    }
}

void NineSlice_ToValue(CNineSliceData* data, RValue* out) {
    RValue_Destroy(out);
    out->flags = 0;
    out->bits = 0;
    if (data == nullptr) {
        out->kind = VALUE_UNDEFINED;
        return;
    }
    out->obj = data;
    out->kind = VALUE_STRUCT;
}

CNineSliceData* NineSlice_FromValue(const RValue* value) {
    if (value == nullptr || value->Kind() != VALUE_STRUCT) return nullptr;
    return Of(value->obj);
}
