// Stand-in until the function-call layer is built: "Property" accessors, native function objects, calls of method values with a self, and the plain struct constructor.
#pragma once
#include <climits>
#include <cstdint>

#include "core/ObjectBase.h"

// The index that stands for the whole value rather than an element.
constexpr int32_t ACCESSOR_WHOLE_VALUE = INT32_MIN;

using PropertyGetter = void (*)(ZVObjectBase* self, RValue* result, int32_t index);
using PropertySetter = void (*)(ZVObjectBase* self, const RValue* value);

// A "Property" accessor object (object kind 4, class "Property", three slots):
// slot 0 the target (a pointer value, null here), slot 1 the getter and slot 2
// the setter, each a pointer value (flags 0) holding the native function, or
// null. Null when both functions are null.
ZVObjectBase* Accessor_Create(PropertyGetter getter, PropertySetter setter);
// Calls the accessor's getter with self into result (index as the script gave
// it, ACCESSOR_WHOLE_VALUE for none). False, with result undefined, when the
// object is no "Property" accessor or has no getter.
bool Accessor_CallGetter(ZVObjectBase* accessor, ZVObjectBase* self, RValue* result, int32_t index);
// Calls the accessor's setter with self and the value. False when the object
// is no "Property" accessor or has no setter (nothing is stored then).
bool Accessor_CallSetter(ZVObjectBase* accessor, ZVObjectBase* self, const RValue* value);

// A function object (class "Function", prototype "[[Method]]") running a
// native handler, with the member "length".
ZVObjectBase* JS_CreateNativeFunction(BuiltinHandler handler, int length, bool constructible);
// Calls a method value with self as self and other. A bound self replaces
// self. Returns 0 when called, 1 when the value is not callable (a struct
// holding a function object with a native or compiled function).
int JS_CallSelf(ZVObjectBase* self, RValue* result, const RValue* function, int argc, RValue* args);
// True for a struct value holding a function object; false for other kinds
// ("unhandled type for JS_IsCallable %d" is raised for kinds no call accepts).
bool JS_IsCallable(const RValue* value);

// A new plain struct (object kind 0, "Object", the "[[Object]]" prototype);
// with result, result becomes a struct value holding it.
ZVObjectBase* Struct_Create(RValue* result);

// The "toString" members of the shared prototypes.
void Object_ToStringNative(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Method_ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
