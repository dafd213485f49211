// Calling function and method values (bytecode, native builtin or compiled
// bodies), arguments objects, accessor pairs, plain objects, native function
// objects. The language-support builtins are in script/LanguageSupport.h.
#pragma once
#include <cstdint>

#include "core/ObjectBase.h"

class CCode;
class CScriptRef;

// Status of the calls: done, not callable, a script exception is pending.
constexpr int JS_CALL_DONE = 0;
constexpr int JS_CALL_NOT_CALLABLE = 1;
constexpr int JS_CALL_EXCEPTION_PENDING = 2;

// Code-object flag bits read by bytecode calls: bit 0 the code uses its
// arguments object; bit 1 the locals object outlives the call.
constexpr uint32_t CODE_FLAG_USES_ARGUMENTS = 0x1;
constexpr uint32_t CODE_FLAG_KEEPS_LOCALS = 0x2;

// ---- calls ----
// Calls a struct value holding a function object; JS_CALL_NOT_CALLABLE for
// any other value (nothing changes and nothing is reported).
int JS_Call(ZVObjectBase* self, ZVObjectBase* other, RValue* result, const RValue* function, int argc, RValue* args);
// JS_Call with other = self.
int JS_CallSelf(ZVObjectBase* self, RValue* result, const RValue* function, int argc, RValue* args);
// Runs the function object's body: a bound self replaces self; bytecode runs
// through the interpreter with the arguments padded to the function's
// "length"; a native handler or a compiled function is called directly.
int JS_CallObject(ZVObjectBase* self, ZVObjectBase* other, RValue* result, ZVObjectBase* function, int argc,
                  RValue* args);
// True for a struct value holding a function object. Number, string,
// undefined, int32, int64, null, bool, ref and unset give false; every other
// kind (array, ptr, the vectors, accessor, iterator) is reported as
// "unhandled type for JS_IsCallable %d" and gives false.
bool JS_IsCallable(const RValue* value);

// An "Arguments" object for a call into result: "length" = argc, the
// elements (at least the function's "length" of them) and, unless strict,
// "callee" = the function.
void JS_CreateArguments(RValue* result, ZVObjectBase* function, int argc, const RValue* args, bool strict);

// ---- accessor pairs (object kind 2: slot 0 getter, slot 1 setter) ----
// result becomes the getter's result, or undefined when there is no getter.
void JS_CallGetter(ZVObjectBase* self, RValue* result, RValue* accessor);
// Calls the setter with the value; without a setter nothing is stored and the
// accessor value (the caller's temporary copy) is marked undefined.
void JS_CallSetter(ZVObjectBase* self, const RValue* value, RValue* accessor);

// ---- objects ----
// A new plain object (class "Object", the Object prototype, the default
// hooks); result, when given, becomes a struct value holding it.
ZVObjectBase* JS_CreateObject(RValue* result);
// The shared Object prototype, made with its "toString" on first use.
ZVObjectBase* JS_CreateObjectPrototype();
// A function object of class "Function" running a native handler, with the
// member "length" (flags 0); constructible ones get the construct hook.
ZVObjectBase* JS_CreateNativeFunction(BuiltinHandler handler, int length, bool constructible);
// 1 when the function's prototype member is on the value's prototype chain,
// 0 when not (or the value is no struct), 2 when that member is no struct.
int JS_HasInstance(ZVObjectBase* function, const RValue* value);
// The code object's own "[[Method]]" prototype, made on first use.
ZVObjectBase* CCode_GetMethodPrototype(CCode* code);

// The "toString" natives of plain objects and of method values.
void Object_ToStringNative(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Method_ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// ---- the bytecode interpreter's side ----
// What calls of bytecode functions and the try builtins need of the
// interpreter. The interpreter installs it; until then bytecode functions are
// not callable and the try builtins do nothing.
struct JSInterpreterLink {
    // Runs the code with the locals object, arguments and arguments object
    // (null when the code does not use one).
    void (*execCode)(CCode* code, ZVObjectBase* self, ZVObjectBase* other, RValue* result, ZVObjectBase* locals,
                     int argc, RValue* args, ZVObjectBase* arguments);
    // A new locals object of the code, linked to the outer scope when given.
    ZVObjectBase* (*createLocals)(CCode* code, ZVObjectBase* outerScope);
    // Pushes a try record on the current frame (self, other, the builtin's
    // argument values, the catch and finally positions).
    void (*pushTry)(ZVObjectBase* self, ZVObjectBase* other, RValue* args, int catchPosition, int finallyPosition);
    // Restores self and other from the newest try record and removes it.
    void (*popTry)();
};
void JS_SetInterpreterLink(const JSInterpreterLink* link);
// The installed link (every member null until the interpreter installs it).
const JSInterpreterLink* JS_GetInterpreterLink();
