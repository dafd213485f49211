// Property access by name: the three property hooks of script objects and
// their default forms, lookups through the prototype chain, put with
// attributes and accessors, the element objects of class "Arguments" and
// "Array", the runtime's Error objects and the JSON form of a struct.
//
// Values handed out by the get-own hooks, JS_GetOwnProperty and
// JS_GetProperty are 16-byte copies that take no reference: the caller must
// not release them, and must not keep them past a change of the object.
#pragma once
#include <cstdint>

#include "core/ObjectBase.h"


// Results of a define-own hook.
constexpr int JS_DEFINE_REFUSED = 0;
constexpr int JS_DEFINE_DONE = 1;
constexpr int JS_DEFINE_REFUSED_THROW = 2;

// Puts the default hooks into g_DefaultPropertyHooks (done at start-up; may be
// called again).
void Property_InstallDefaultHooks();

// ---- default hooks ----
// The own member of that name (registered when new), or unset.
void JS_DefaultGetOwnProperty(ZVObjectBase* object, RValue* out, const char* name);
// out becomes a bool: true when the member is gone (or never was), false when
// it is not configurable ("Trying to delete a non-configurable variable in a
// strict mode script." is reported in strict mode).
void JS_DefaultDelete(ZVObjectBase* object, RValue* out, const char* name, bool strict);
// Defines or redefines the own member with the value and its flags.
int JS_DefaultDefineOwnProperty(ZVObjectBase* object, const char* name, RValue* value, bool throwOnRefusal);

// ---- hook lookup ----
// The nearest hook, from the object along its prototypes; null when none.
GetOwnPropertyHook JS_FindGetOwnHook(ZVObjectBase* object);
DeletePropertyHook JS_FindDeleteHook(ZVObjectBase* object);
DefineOwnPropertyHook JS_FindDefineHook(ZVObjectBase* object);

// ---- lookups ----
void JS_GetOwnProperty(ZVObjectBase* object, RValue* out, const char* name);
void JS_GetProperty(ZVObjectBase* object, RValue* out, const char* name);
bool JS_HasProperty(ZVObjectBase* object, const char* name);
// Like JS_GetProperty, but an accessor pair yields its getter's result
// (undefined without a getter). out is released first and receives a counted
// value that the caller owns.
void JS_GetWithAccessor(ZVObjectBase* object, RValue* out, const char* name);
// Element or member of a struct value by key; out is released first and owns
// its copy. False when the value is no struct, or (for plain objects) the key
// names no registered variable.
bool JS_GetIndexedProperty(const RValue* value, const RValue* key, RValue* out);
// Deletes through the nearest delete hook; false when the member stays.
bool JS_DeleteProperty(ZVObjectBase* object, const char* name, bool strict);

// ---- put ----
bool JS_CanPut(ZVObjectBase* object, const char* name);
void JS_Put(ZVObjectBase* object, const RValue* value, const char* name, bool throwOnRefusal);
// The get-own hook of "Arguments" objects: all-digit names (the empty name is
// 0) inside the element count read the element.
void JS_ArgumentsGetOwn(ZVObjectBase* object, RValue* out, const char* name);
void JS_ArgumentsPut(ZVObjectBase* object, const RValue* value, const char* name);
void JS_ArrayPut(ZVObjectBase* object, const RValue* value, const char* name);
// Stores a copy of the value (flags 6) at slot index, growing the slot array
// (new slots unset; skipped ones up to the index become undefined).
bool ZVObjectBase_SetIndexedSlot(ZVObjectBase* object, uint32_t index, const RValue* value);

// ---- errors ----
// result becomes a new Error object ("message", "name", "callstack").
void JS_CreateError(const char* name, ZVObjectBase* prototype, RValue* result, int argc, const RValue* message);
// Throws a "ReferenceError" with the text as its message.
void JS_ThrowReferenceError(const char* text);

