// Writing a property's value into a getter's result (the sequence, curve and
// node views): each setter releases what the result held first.
#pragma once

#include <cstdint>

#include "core/Accessor.h"
#include "core/Error.h"
#include "core/Code_Main.h"

namespace seqprop {

inline void Clear(RValue* r) {
    RValue_Destroy(r);
    r->flags = 0;
    r->bits = 0;
    r->kind = VALUE_UNDEFINED;
}
inline void Number(RValue* r, double v) {
    RValue_Destroy(r);
    r->flags = 0;
    r->InitReal(v);
}
inline void Int32Value(RValue* r, int32_t v) {
    RValue_Destroy(r);
    r->flags = 0;
    r->bits = 0;
    r->i32 = v;
    r->kind = VALUE_INT32;
}
inline void Text(RValue* r, const char* text) {
    RValue_Destroy(r);
    r->flags = 0;
    r->kind = VALUE_STRING;
    RValue_InitString(r, text != nullptr ? text : "");
}
// A struct; no object reads as -1.
inline void Object(RValue* r, ZVObjectBase* o) {
    if (o == nullptr) return Number(r, -1.0);
    RValue_Destroy(r);
    r->flags = 0;
    r->bits = 0;
    r->obj = o;
    r->kind = VALUE_STRUCT;
}
// A property that is not an array refuses an index; true when it did.
inline bool RefuseIndex(RValue* r, int32_t index) {
    if (index == ACCESSOR_WHOLE_VALUE) return false;
    Clear(r);
    Error_Raise("trying to index a property which is not an array");
    return true;
}

}  // namespace seqprop
