// The sequence, curve and node views: writing a property's value into a
// getter's result (each releases what the result held first), the refusals
// of an element index, and the binding of a view whose setters see it.
#pragma once

#include <cstdint>

#include "core/Accessor.h"
#include "core/Code_Main.h"
#include "core/Error.h"
#include "core/GC.h"
#include "core/VariableNames.h"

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
// The same for a write: nothing is stored when it refuses.
inline bool RefuseIndexedWrite(int32_t index) {
    if (index == ACCESSOR_WHOLE_VALUE) return false;
    Error_Raise("trying to index a property which is not an array");
    return true;
}
// A list property is replaced only as a whole: an element write is refused
// with the property's name.
inline bool RefuseElementWrite(int32_t index, const char* property) {
    if (index == ACCESSOR_WHOLE_VALUE) return false;
    Error_Raise("Can't currently set an individual element of the %s property", property);
    return true;
}

// One property of a view whose setters see the element index written.
struct Property {
    const char* name;
    PropertyGetter getter;
    PropertyIndexedSetter setter;
};

// Binds the view: the first object bound makes the view's shared prototype,
// with an accessor per property in table order, each under the id the name
// has as a builtin variable, else as a variable (as native structs name them).
inline void BindView(ZVObjectBase* object, ZVObjectBase** holder, const char* className, const char* prototypeName,
                     const Property* properties, int count) {
    const bool fresh = *holder == nullptr;
    object->InitNativeStruct(holder, className, prototypeName, nullptr, 0);
    ZVObjectBase* proto = *holder;
    if (!fresh || proto == nullptr) return;
    for (int i = 0; i < count; ++i)
        ObjectBase_SetAccessorMember(proto, properties[i].name,
                                     Accessor_CreateIndexed(properties[i].getter, properties[i].setter));
}

}  // namespace seqprop
