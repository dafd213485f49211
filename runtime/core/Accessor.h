// "Property" accessor objects: native getters and setters that stand for a
// member or an element, and the call-layer functions most code reaches
// through this header (function objects, calls with a self, plain structs).
#pragma once
#include <climits>
#include <cstdint>

#include "core/Method.h"
#include "core/ObjectBase.h"

// The index that stands for the whole value rather than an element.
constexpr int32_t ACCESSOR_WHOLE_VALUE = INT32_MIN;

// Getters and setters of native structs: (self, result, index) and (self, value).
using PropertyGetter = void (*)(ZVObjectBase* self, RValue* result, int32_t index);
using PropertySetter = void (*)(ZVObjectBase* self, const RValue* value);
// A setter that also receives the element index the script wrote
// (ACCESSOR_WHOLE_VALUE for the whole value), for properties that hold arrays.
using PropertyIndexedSetter = void (*)(ZVObjectBase* self, const RValue* value, int32_t index);

// A "Property" accessor object (object kind 4, class "Property", three
// slots): slot 0 the target (a pointer value, null for none: the caller's
// self is used), slot 1 the getter and slot 2 the setter, pointer values
// (flags 0) holding functions in the compiled-script form. The getter is
// called (self, self, result, 1, [int64 index]), the setter
// (self, self, scratch, 1, [value]).
ZVObjectBase* Accessor_Create(ZVObjectBase* target, CompiledScriptFunction getter, CompiledScriptFunction setter);
// The same for native-struct functions; null when both are null.
ZVObjectBase* Accessor_Create(PropertyGetter getter, PropertySetter setter);
// The same with a setter that receives the element index.
ZVObjectBase* Accessor_CreateIndexed(PropertyGetter getter, PropertyIndexedSetter setter);
// Calls the accessor's getter into result (index as the script gave it,
// ACCESSOR_WHOLE_VALUE for none) with the accessor's target as self, else
// self. False, with result undefined, when the object is no "Property"
// accessor, has no getter or has no self to run with.
bool Accessor_CallGetter(ZVObjectBase* accessor, ZVObjectBase* self, RValue* result, int32_t index);
// Calls the accessor's setter with the value (index: the element written,
// ACCESSOR_WHOLE_VALUE for none; only indexed setters see it). False when the
// object is no "Property" accessor, has no setter or no self (nothing is
// stored then).
bool Accessor_CallSetter(ZVObjectBase* accessor, ZVObjectBase* self, const RValue* value,
                         int32_t index = ACCESSOR_WHOLE_VALUE);

// A new plain struct (object kind 0, "Object", the Object prototype); with
// result, result becomes a struct value holding it.
ZVObjectBase* Struct_Create(RValue* result);
