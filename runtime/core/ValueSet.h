// Setters that replace a value in place, freeing what it held, and the view
// of a script object as the self compiled code takes (every script object
// starts with the instance's base layout, so the pointer is passed unchanged).
#pragma once
#include "core/Code_Main.h"

namespace rv {

inline void SetUndefined(RValue* v) {
    RValue_Destroy(v);
    v->bits = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

inline void SetStruct(RValue* v, ZVObjectBase* object) {
    RValue_Destroy(v);
    v->obj = object;
    v->flags = 0;
    v->kind = VALUE_STRUCT;
}

inline CInstance* AsInstance(ZVObjectBase* object) { return reinterpret_cast<CInstance*>(object); }
inline ZVObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<ZVObjectBase*>(instance); }

}  // namespace rv
