// Type tests, conversions, kind names, method values, weak references and
// zvAsm, plus InitMathFunctions, which registers the whole "Math.." family
// (the handlers of the other groups live in the family's other files).
#include "functions/Function/Function_Math.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Array.h"
#include "core/Convert.h"
#include "core/ErrorReport.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/Hash.h"
#include "core/Method.h"
#include "core/ScriptRef.h"
#include "script/BuiltinResult.h"
#include "script/Code_Class.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Script_Class.h"
#include "script/Script_Main.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"

namespace {

// The target id that makes `method` unbound when no instance has it.
constexpr int kNoInstanceTarget = -16;
// Function ids with this bit set name no builtin and no script.
constexpr int32_t kFunctionIdReservedBit = 0x1000000;
// Both the range test in IdNamesBuiltin and the table lookups use this same mask, so an id that
// passes the test is a valid index into the table. Keep the two in step.
constexpr int32_t kFunctionIdLowMask = 0xFFFFFF;

// The old value is released before its fields are overwritten; writing the kind first would lose
// whatever reference result held.
void SetUndefined(RValue& result) {
    RValue_Destroy(&result);
    result.bits = 0;
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;
}

// object may be null: the result is then a struct value without an object, which F_method gives
// for an id that names no script. ObjectOf returns null for such a value and is_struct answers
// false.
void SetStruct(RValue& result, ZVObjectBase* object) {
    RValue_Destroy(&result);
    result.obj = object;
    result.flags = 0;
    result.kind = VALUE_STRUCT;
}

// The object of a struct value, or null.
ZVObjectBase* ObjectOf(const RValue& v) { return v.Kind() == VALUE_STRUCT ? v.obj : nullptr; }

// The script a function object runs: the record it holds, else the script
// whose compiled function it holds; null for neither.
CScript* ScriptOfFunction(const CScriptRef* fn) {
    if (fn->script != nullptr) return fn->script;
    if (fn->compiled != nullptr) return Script_FindByFunction(reinterpret_cast<const void*>(fn->compiled));
    return nullptr;
}

// The script of a function id that names no builtin: below 100000 the script
// whose code object has that code index, else the script at id - 100000.
CScript* ScriptOfId(int32_t id) {
    // With the base at 100000, id 100007 gives the script at index 7, while id 4200 is looked up
    // as a code index. Callers test IdNamesBuiltin first, because small ids are shared with the
    // builtin table.
    if (id < FUNCTION_ID_SCRIPT_BASE) return Script_FindByCodeIndex(id);
    return Script_GetByIndex(id - FUNCTION_ID_SCRIPT_BASE);
}

// Masking also makes a negative id a large positive index: -1 becomes 16777215, so it does not
// pass as a small one. The callers still turn -1 away before they get here.
bool IdNamesBuiltin(int32_t id) { return (id & kFunctionIdLowMask) < Function_GetCount(); }

// ---- the cache of unbound methods by function id ----
//
// Every cached method is a collector root and stays for the run. When the
// collector releases its roots (shutdown, restart) or a new root container is
// made (another game) the registered token is cleared, and the cache, whose
// objects go with the old roots, is emptied at its next use.
CHashMap<int, ZVObjectBase*>* g_unboundMethods = nullptr;
ZVObjectBase* g_unboundMethodsToken = nullptr;
// The cached objects, for taking them off the roots again.
std::vector<ZVObjectBase*> g_unboundMethodList;

// Returns the live cache, rebuilding it when needed. Go through this function rather than the
// pointer: the collector can clear the token between two calls, and the map would then hold
// objects that are gone.
CHashMap<int, ZVObjectBase*>& UnboundMethods() {
    static bool registered = false;
    if (!registered) {
        // What is registered is the address of the token, which never changes, so once per process
        // is enough however often the cache itself is rebuilt.
        JS_RegisterPrototypeCache(&g_unboundMethodsToken);
        registered = true;
    }
    // The map is null on first use and after ForgetUnboundMethods; the token is null once the
    // collector has dropped its roots. In the second case the old objects are not taken off the
    // roots one by one, since they left with them.
    if (g_unboundMethods == nullptr || g_unboundMethodsToken == nullptr) {
        delete g_unboundMethods;
        g_unboundMethodList.clear();
        g_unboundMethods = new CHashMap<int, ZVObjectBase*>(8);
        // An empty struct, only compared with null: the collector keeps it
        // while it is registered, like every cached prototype.
        g_unboundMethodsToken = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    }
    return *g_unboundMethods;
}

// Drops every cached method from the roots and empties the cache.
void ForgetUnboundMethods() {
    // The list is walked only while the token is set. After the collector has cleared it, the
    // listed pointers may refer to freed objects and must not be handed to GC_RemoveRoot.
    if (g_unboundMethods != nullptr && g_unboundMethodsToken != nullptr) {
        for (ZVObjectBase* object : g_unboundMethodList) GC_RemoveRoot(object);
    }
    g_unboundMethodList.clear();
    delete g_unboundMethods;
    // The null map makes the next UnboundMethods call build a new map and a new token, so the
    // token needs no reset here.
    g_unboundMethods = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Type tests: a bool for the argument's whole kind word.

void F_is_bool(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // With no argument result stays as the caller passed it, neither true nor false. The other
    // tests of this group do the same.
    if (argc < 1) return;
    Builtin_SetBool(result, args[0].kind == VALUE_BOOL);
}

void F_is_real(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    Builtin_SetBool(result, args[0].kind == VALUE_NUMBER);
}

void F_is_numeric(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const uint32_t kind = args[0].kind;
    // Wider than is_real: integers, bools and references count as well. Pointers and strings do
    // not, not even a string of digits.
    Builtin_SetBool(result, kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 ||
                                kind == VALUE_BOOL || kind == VALUE_REF);
}

void F_is_string(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    Builtin_SetBool(result, args[0].kind == VALUE_STRING);
}

void F_is_array(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    Builtin_SetBool(result, args[0].kind == VALUE_ARRAY);
}

void F_is_undefined(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    Builtin_SetBool(result, args[0].kind == VALUE_UNDEFINED);
}

void F_is_int32(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    Builtin_SetBool(result, args[0].kind == VALUE_INT32);
}

void F_is_int64(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    Builtin_SetBool(result, args[0].kind == VALUE_INT64);
}

void F_is_ptr(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    Builtin_SetBool(result, args[0].kind == VALUE_PTR);
}

// Method values, weak references and other objects are structs; instances are not.
void F_is_struct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    // The null test has to come before objectKind is read, because a struct value can carry no
    // object.
    Builtin_SetBool(result, args[0].kind == VALUE_STRUCT && args[0].obj != nullptr &&
                                args[0].obj->objectKind != OBJECT_KIND_INSTANCE);
}

void F_is_method(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    Builtin_SetBool(result, args[0].kind == VALUE_STRUCT && JS_IsCallable(&args[0]));
}

void F_is_callable(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    // Unlike is_method there is no struct test first, so a plain function id also reaches
    // Function_IsCallable and is judged there.
    Builtin_SetBool(result, Function_IsCallable(&args[0]));
}

namespace {

// The argument read as a real with every error of the reading kept silent:
// the suppress and error-happened flags are put back afterwards, so the
// call shows and records nothing. What cannot be read counts as 0.
double QuietReal(const RValue* args) {
    // Both flags are saved before anything is changed and put back to their old values, not simply
    // cleared. A caller that had already suppressed errors, or had one pending, finds its state as
    // it left it.
    const bool suppressed = Error_IsSuppressed();
    const bool happened = Error_GetHappened();
    Error_SetSuppressed(true);
    const double value = ZVGR(args, 0);
    Error_SetSuppressed(suppressed);
    Error_SetHappened(happened);
    return value;
}

}  // namespace

void F_is_nan(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    // The argument is converted, not just tested by kind, so a value that cannot be read counts as
    // 0 and gives false.
    Builtin_SetBool(result, std::isnan(QuietReal(args)));
}

void F_is_infinity(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    Builtin_SetBool(result, std::isinf(QuietReal(args)));
}

// ---------------------------------------------------------------------------
// Conversions

void F_real(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    // A real is taken as it is; other kinds go through the general conversion. The value is in a
    // local before result is written, so the two may be the same slot.
    const double value = args[0].Kind() == VALUE_NUMBER ? args[0].real : RValue_ToReal(&args[0]);
    Builtin_SetNumber(result, value);
}

void F_bool(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    Builtin_SetBool(result, RValue_ToBool(&args[0]));
}

void F_int64(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    // The conversion comes before the release of result. In the other order, a result sharing the
    // argument's slot would be destroyed before it was read.
    const int64_t value = RValue_ToInt64(&args[0]);
    RValue_Destroy(&result);
    result.i64 = value;
    result.flags = 0;
    result.kind = VALUE_INT64;
}

void F_ptr(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    // Converted first and released afterwards, for the same reason as in F_int64.
    const intptr_t value = RValue_ToPtr(&args[0]);
    RValue_Destroy(&result);
    result.ptr = reinterpret_cast<void*>(value);
    result.flags = 0;
    result.kind = VALUE_PTR;
}

// ---------------------------------------------------------------------------
// Kind names

void F_typeof(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // A missing argument is as unset as an unset one.
    if (argc < 1 || args[0].Kind() == VALUE_UNSET) {
        Error_Raise("typeof : argument is unset");
        return;
    }
    // The name is looked up before result is released, so the argument is still intact if both are
    // the same value.
    const char* name = RValue_KindName(&args[0]);
    RValue_Destroy(&result);
    result.flags = 0;
    RValue_SetConstString(&result, name);
}

namespace {

// What `instanceof` names a plain struct: the class name of its prototype
// (its own without one), with the compiled-script prefix taken off; struct
// literals are "struct".
const char* PlainStructName(ZVObjectBase* object) {
    // An object with a prototype is named by the prototype alone: if that has no class name, the
    // object's own name is not tried and the answer is "global" or "<unknown>".
    const char* name = object->prototype != nullptr ? object->prototype->className : object->className;
    if (name == nullptr) return object == g_pGlobal ? "global" : "<unknown>";
    // The whole prefix is compared before it is skipped, so a name that is
    // only part of it is never read past its end.
    static const char kScriptPrefix[] = "twl_Script_";
    // sizeof counts the terminator, so 12 - 1 = 11 characters are compared and skipped:
    // "twl_Script_Enemy" becomes "Enemy".
    constexpr size_t kPrefixLength = sizeof(kScriptPrefix) - 1;
    if (std::strncmp(name, kScriptPrefix, kPrefixLength) == 0) name += kPrefixLength;
    // This test must follow the removal of the prefix: "twl_Script____struct___5" is first cut to
    // "___struct___5", and only then do its first 12 characters match.
    if (std::strncmp(name, "___struct___", 12) == 0) return "struct";
    return name;
}

}  // namespace

void F_instanceof(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Raise("too many arguments to instanceof");
        return;
    }
    ZVObjectBase* object = ObjectOf(args[0]);
    // A value that is not a struct leaves result untouched and raises nothing. The same happens
    // below for object kinds the switch does not list.
    if (object == nullptr) return;
    const char* name = nullptr;
    switch (object->objectKind) {
    case OBJECT_KIND_STRUCT: name = PlainStructName(object); break;
    case OBJECT_KIND_INSTANCE: name = "instance"; break;
    case OBJECT_KIND_ACCESSOR: name = "accessor"; break;
    case OBJECT_KIND_METHOD: name = "function"; break;
    case OBJECT_KIND_WEAKREF: name = "weakref"; break;
    default: return;
    }
    // The name may be a script's or an object's own text: a copy is made.
    RValue_Destroy(&result);
    // name cannot be null here: the switch either sets it or returns, and PlainStructName falls
    // back to a fixed text.
    result.flags = 0;
    RValue_InitString(&result, name);
}

namespace {

// The name of the function that argument 1 of `is_instanceof` gives; null
// when it names nothing.
const char* FunctionNameOf(RValue* args) {
    // Accepts a function value or a function id. The returned text belongs to the script or to the
    // builtin table, so the caller must not free it. A native function object has no script behind
    // it and gives null, which makes is_instanceof answer false.
    const RValue& v = args[1];
    if (v.Kind() == VALUE_STRUCT) {
        CScriptRef* fn = Method_FunctionOf(&v);
        if (fn == nullptr) return nullptr;
        CScript* script = ScriptOfFunction(fn);
        return script != nullptr ? script->name : nullptr;
    }
    const int32_t id = ZVGI32(args, 1);
    if (id == -1) return nullptr;
    // Ids are resolved in the same order as in F_method: builtins first, then the reserved bit,
    // then scripts. Keep both in the same order, or one id could mean different functions in the
    // two builtins.
    if (IdNamesBuiltin(id)) return g_BuiltinFunctionTable.entries[id & kFunctionIdLowMask].name;
    if ((id & kFunctionIdReservedBit) != 0) return nullptr;
    CScript* script = ScriptOfId(id);
    return script != nullptr ? script->name : nullptr;
}

// A missing name matches nothing, not even another missing name.
bool SameName(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

}  // namespace

void F_is_instanceof(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Set before any test, so each early return below answers false instead of leaving result as
    // it was.
    Builtin_SetBool(result, false);
    if (argc < 2) return;
    const char* name = FunctionNameOf(args);
    if (name == nullptr) return;
    ZVObjectBase* object = ObjectOf(args[0]);
    if (object == nullptr) return;
    bool match = false;
    switch (object->objectKind) {
    case OBJECT_KIND_STRUCT:
        // The walk starts at the prototype, not at the object, and climbs until a name matches or
        // the chain ends. A struct whose prototype is B, with A above it, is therefore an instance
        // of both. Names are compared whole: the script prefix that instanceof strips is not
        // removed here.
        for (ZVObjectBase* p = object->prototype; p != nullptr && !match; p = p->prototype)
            match = SameName(p->className, name);
        break;
    case OBJECT_KIND_INSTANCE: {
        // Only the name of the instance's own object is compared; parent objects are not searched.
        // An instance without a definition matches nothing.
        const CObjectDef* def = static_cast<CInstance*>(object)->object;
        match = def != nullptr && SameName(def->name, name);
        break;
    }
    case OBJECT_KIND_ACCESSOR: match = SameName("accessor", name); break;
    case OBJECT_KIND_METHOD: match = SameName("function", name); break;
    case OBJECT_KIND_WEAKREF: match = SameName("weakref", name); break;
    default: break;
    }
    Builtin_SetBool(result, match);
}

// ---------------------------------------------------------------------------
// Method values

namespace {

// The function object of a script, shared with its code object; made (and
// named after the script) when neither has one.
ZVObjectBase* ScriptFunctionObject(CScript* script) {
    // The script's own object is preferred, then the one of its code object. Whichever is found or
    // made is written back to both, so later lookups from either side reach the same prototype and
    // methods of one script share it.
    CCode* code = script->GetCode();
    ZVObjectBase* fo = script->functionObject;
    if (fo == nullptr && code != nullptr) fo = code->functionObject;
    if (fo == nullptr) {
        fo = Method_CreatePrototype();
        // The name is set only on a newly made object; one that already exists keeps the name it
        // has.
        fo->className = script->name;
    }
    script->functionObject = fo;
    if (code != nullptr) code->functionObject = fo;
    return fo;
}

// result becomes a new method value running the script, bound to target
// when there is one.
void MakeScriptMethod(RValue& result, CScript* script, ZVObjectBase* target) {
    // The method is built completely in a local value and result is replaced at the very end, so
    // whatever result held stays in place while the target and script are still being used.
    RValue made;
    Method_CreateEmpty(&made);
    auto* method = static_cast<CScriptRef*>(made.obj);
    // ScriptFunctionObject may allocate, and until the move into result only this local refers to
    // the new method. The scope protects it from the collector for that time.
    GCProtectScope protect(method);
    method->className = "method";
    method->instancePrototype = ScriptFunctionObject(script);
    // The collector must be told of each reference stored into an existing object. The bound
    // target below gets its own barrier for the same reason.
    GC_WriteBarrier(method, method->instancePrototype);
    // The cast makes the bit test work on an unsigned value. A script whose code index carries
    // this bit yields a method flagged as a constructor.
    if ((static_cast<uint32_t>(script->codeIndex) & CODE_INDEX_STATICS_BIT) != 0)
        method->flags |= OBJECT_FLAG_CONSTRUCTOR;
    if (target != nullptr) {
        method->boundSelf.obj = target;
        method->boundSelf.flags = 0;
        method->boundSelf.kind = VALUE_STRUCT;
        GC_WriteBarrier(method, target);
    }
    // A script with a code object is held by its record, one that exists only in compiled form by
    // its function pointer. ScriptOfFunction and Method_GetIndex rely on this split to find the
    // way back to the script.
    if (script->GetCode() != nullptr)
        method->script = script;
    else if (script->compiledEntry != nullptr)
        method->compiled = reinterpret_cast<CompiledScriptFunction>(script->compiledEntry->function);
    // The bits are moved without counting a new reference. That is why made is marked undefined
    // afterwards: its destructor would otherwise release what result now holds.
    RValue_Destroy(&result);
    RValue_CopyBits(&result, &made);
    made.kind = VALUE_UNDEFINED;  // the reference moved to result
}

}  // namespace

void F_method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 2) return;
    // The target: undefined for none, a struct or instance as it is, else
    // the first instance an id names.
    ZVObjectBase* target = nullptr;
    const uint32_t targetKind = args[0].Kind();
    if (targetKind == VALUE_STRUCT) {
        target = args[0].obj;
    } else if (targetKind != VALUE_UNDEFINED) {
        const int32_t id = ZVGI32(args, 0);
        target = reinterpret_cast<ZVObjectBase*>(With_GetFirstInstance(self, other, id));
        // Id -16 with no instance means an unbound method and goes on silently. Any other id
        // without an instance, say 123, raises the error and leaves result alone, before the
        // function argument is looked at.
        if (target == nullptr && id != kNoInstanceTarget) {
            Error_Raise("Unable to find instance for id %d", id);
            return;
        }
    }

    CScript* script = nullptr;
    if (args[1].Kind() == VALUE_STRUCT) {
        // Given an existing method, the script behind it is wrapped in a new one. The old method
        // keeps its own target, and that target is not carried over: an undefined first argument
        // gives an unbound method.
        CScriptRef* fn = Method_FunctionOf(&args[1]);
        if (fn == nullptr) return;
        script = ScriptOfFunction(fn);
        if (script == nullptr) {
            // A function with no script (a native one) is handed back as it is.
            SetStruct(result, fn);
            return;
        }
        MakeScriptMethod(result, script, target);
        return;
    }

    const int32_t id = ZVGI32(args, 1);
    // Only unbound methods are cached, because a bound one depends on its target as well as on the
    // id. Asking again for the same script id without a target returns the very same object.
    if (target == nullptr) {
        if (auto* e = UnboundMethods().Find(id)) {
            SetStruct(result, e->v);
            return;
        }
    }
    // Id -1 names no function: result is left as it was, without an error.
    if (id == -1) return;
    if (IdNamesBuiltin(id)) {
        const BuiltinFunction& entry = g_BuiltinFunctionTable.entries[id & kFunctionIdLowMask];
        // A builtin gets a new function object at each call; only script methods enter the cache.
        ZVObjectBase* fn = JS_CreateNativeFunction(entry.handler, entry.argc, false);
        if (target != nullptr) {
            auto* native = static_cast<CScriptRef*>(fn);
            native->boundSelf.obj = target;
            native->boundSelf.flags = 0;
            native->boundSelf.kind = VALUE_STRUCT;
            GC_WriteBarrier(native, target);
        }
        SetStruct(result, fn);
        return;
    }
    if ((id & kFunctionIdReservedBit) != 0) return;
    script = ScriptOfId(id);
    if (script == nullptr) {
        // An ordinary id that matches no script gives a struct value with a null object, unlike -1
        // and reserved ids, which do not touch result.
        SetStruct(result, nullptr);
        return;
    }
    MakeScriptMethod(result, script, target);
    // The map finds the method by id, the list allows it to be unrooted later, and the root keeps
    // the stored pointer valid. All three must be updated together, or ForgetUnboundMethods would
    // miss an object or the map would hold a dead one.
    if (target == nullptr) {
        ZVObjectBase* method = result.obj;
        UnboundMethods().Insert(id, method);
        g_unboundMethodList.push_back(method);
        GC_AddRoot(method);
    }
}

void F_method_call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 2) return;
    if (args[1].Kind() != VALUE_ARRAY) {
        Error_Raise("method_call : argument 1 must be an array");
        return;
    }
    const RefDynamicArrayOfRValue* array = args[1].arr;
    // A missing array or one without storage counts as empty, so the method is still called, with
    // no arguments.
    const int64_t length = array != nullptr && array->items != nullptr ? array->length : 0;
    // Offset and count are read as 32-bit values but held in 64 bits, so negating them or adding
    // the length cannot overflow.
    int64_t offset = argc > 2 ? ZVGI32(args, 2) : 0;
    const int64_t count = argc > 3 ? ZVGI32(args, 3) : length;
    // A negative offset counts from the end and stops at the start: with 5 items, -2 becomes 3 and
    // -9 becomes 0.
    if (offset < 0) offset = offset + length < 0 ? 0 : offset + length;
    if (offset > length) offset = length;

    // Counted copies: the call may change or free the array.
    std::vector<RValue> selected;
    if (count >= 0) {
        // Clipped to what is left: with 5 items, offset 3 and count 4 pass items 3 and 4.
        const int64_t n = count < length - offset ? count : length - offset;
        for (int64_t i = 0; i < n; ++i) selected.emplace_back(array->items[offset + i]);
    } else {
        // A negative count walks backwards from the offset and stops at item 0: offset 3 with
        // count -2 passes items 3 and 2 in that order, and offset 1 with count -4 passes items 1
        // and 0.
        const int64_t n = -count < offset + 1 ? -count : offset + 1;
        for (int64_t i = 0; i < n; ++i) {
            const int64_t at = offset - i;
            // An offset clamped to the length starts one past the last item. That step is skipped
            // but still counted: with 5 items, offset 5 and count -2 pass item 4 alone.
            if (at < length) selected.emplace_back(array->items[at]);
        }
    }
    // The pointers are taken only once selected is complete. Growing the vector moves its
    // elements, so pointers taken earlier would dangle.
    std::vector<RValue*> pointers;
    pointers.reserve(selected.size());
    for (RValue& v : selected) pointers.push_back(&v);
    // The callable is copied for the same reason as the arguments: the call may change the slot it
    // came from.
    RValue callable(args[0]);
    Method_Call(self, other, &result, static_cast<int>(pointers.size()), &callable,
                pointers.empty() ? nullptr : pointers.data());
}

// The reverse of the id lookup in F_method: a script gives 100000 plus its index, a builtin its
// table index, and anything else -1. Both searches are linear and run from the end, so the highest
// index wins when several entries match.
int32_t Method_GetIndex(ZVObjectBase* object) {
    if (object == nullptr || object->objectKind != OBJECT_KIND_METHOD) return -1;
    const auto* fn = static_cast<const CScriptRef*>(object);
    if (fn->script != nullptr || fn->compiled != nullptr) {
        for (int i = Script_GetCount() - 1; i >= 0; --i) {
            CScript* script = Script_GetByIndex(i);
            if (script == nullptr) continue;
            // A script with a code object is compared by record, one without by its compiled
            // function, the same split MakeScriptMethod makes when it fills the method.
            if (script->GetCode() != nullptr) {
                if (script == fn->script) return FUNCTION_ID_SCRIPT_BASE + i;
            } else if (script->compiledEntry != nullptr && fn->compiled != nullptr &&
                       reinterpret_cast<void*>(fn->compiled) == script->compiledEntry->function) {
                return FUNCTION_ID_SCRIPT_BASE + i;
            }
        }
        // A script function that is not found ends here; the builtin table is not searched for it.
        return -1;
    }
    if (fn->native == nullptr) return -1;
    // Some handlers are registered under two names, such as randomize and randomise. The index
    // found is that of the higher entry, whichever name the script used.
    for (int i = Function_GetCount() - 1; i >= 0; --i)
        if (g_BuiltinFunctionTable.entries[i].handler == fn->native) return i;
    return -1;
}

void F_method_get_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    CScriptRef* fn = Method_FunctionOf(&args[0]);
    // A value that is no function leaves result untouched, while a function that cannot be found
    // gives the number -1.
    if (fn == nullptr) return;
    Builtin_SetNumber(result, Method_GetIndex(fn));
}

void F_method_get_self(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    CScriptRef* fn = Method_FunctionOf(&args[0]);
    if (fn == nullptr) return;
    ZVObjectBase* target = ObjectOf(fn->boundSelf);
    if (target == nullptr) return;
    // A bound instance is returned as its id, a bound struct as the struct itself. An unbound
    // method has left above with result unchanged.
    if (target->objectKind == OBJECT_KIND_INSTANCE)
        Builtin_SetNumber(result, static_cast<CInstance*>(target)->id);
    else
        SetStruct(result, target);
}

// ---------------------------------------------------------------------------
// Weak references

void F_weak_ref_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Raise("incorrect number of arguments to weak_ref_create");
        return;
    }
    ZVObjectBase* object = ObjectOf(args[0]);
    if (object == nullptr) {
        Error_Raise("invalid argument passed to weak_ref_create");
        return;
    }
    auto* weak = new CWeakRef();
    // Both links are needed: the reference holds the target that weak_ref_alive tests, and the
    // object knows the reference, so that it can be reached from the object's side.
    weak->SetTarget(object);
    object->AddWeakRef(weak);
    SetStruct(result, weak);
}

void F_weak_ref_alive(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Raise("incorrect number of arguments to weak_ref_alive");
        return;
    }
    ZVObjectBase* object = ObjectOf(args[0]);
    // Anything but a weak reference leaves result as it was, which is not the same answer as false
    // for a dead one.
    if (object == nullptr || object->objectKind != OBJECT_KIND_WEAKREF) return;
    Builtin_SetBool(result, static_cast<CWeakRef*>(object)->target != nullptr);
}

void F_weak_ref_any_alive(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1 || argc > 3) {
        Error_Raise("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (args[0].Kind() != VALUE_ARRAY) {
        Error_Raise("first argument to weak_ref_any_alive is not an array");
        return;
    }
    const RefDynamicArrayOfRValue* array = args[0].arr;
    if (array == nullptr || array->items == nullptr) {
        Error_Raise("array passed to weak_ref_any_alive is invalid");
        return;
    }
    const int64_t length = array->length;
    const int64_t offset = argc > 1 ? ZVGI32(args, 1) : 0;
    int64_t wanted = argc > 2 ? ZVGI32(args, 2) : length;
    // A negative offset shortens the range from the start; it does not count
    // from the end.
    if (offset < 0) wanted += offset;
    // With 5 items, offset -2 and count 4, the count has shrunk to 2 and the start is 0, so items
    // 0 and 1 are tested.
    const int64_t start = offset > 0 ? offset : 0;
    if (start >= length) return;
    // A count reaching past the end is cut: with 5 items, start 3 and count 9, 12 is not below 5,
    // so 5 - 3 = 2 items remain.
    const int64_t count = start + wanted < length ? wanted : length - start;
    // An empty range, like a start beyond the end, leaves result untouched instead of answering
    // false.
    if (count <= 0) return;

    bool allWeak = true;
    bool anyAlive = false;
    // The scan does not stop at the first live reference, because a later item that is no weak
    // reference still turns the whole answer into undefined.
    for (int64_t i = start; i < start + count; ++i) {
        ZVObjectBase* object = ObjectOf(array->items[i]);
        if (object == nullptr || object->objectKind != OBJECT_KIND_WEAKREF)
            allWeak = false;
        else if (static_cast<CWeakRef*>(object)->target != nullptr)
            anyAlive = true;
    }
    if (allWeak)
        Builtin_SetBool(result, anyAlive);
    else
        SetUndefined(result);
}

// ---------------------------------------------------------------------------

// Reads its argument as text and discards a private copy; nothing else.
void F_zvAsm(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const char* text = ZVGS(args, 0);
    // The extra 1 takes the terminator along, so even an empty text copies one byte.
    std::vector<char> copy(text, text + std::strlen(text) + 1);
    (void)copy;
}

// ---------------------------------------------------------------------------

void InitMathFunctions() {
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        int argc;  // -1: any number
    };
    // Several names share one handler, such as array_length_1d with array_length and the two
    // spellings of normalised. Handlers registered with -1 have to check argc themselves, as
    // F_method_call does for its optional offset and count.
    static const Entry kTable[] = {
        {"is_bool", F_is_bool, 1},
        {"is_real", F_is_real, 1},
        {"is_numeric", F_is_numeric, 1},
        {"is_string", F_is_string, 1},
        {"is_array", F_is_array, 1},
        {"is_undefined", F_is_undefined, 1},
        {"is_int32", F_is_int32, 1},
        {"is_int64", F_is_int64, 1},
        {"is_ptr", F_is_ptr, 1},
        {"is_struct", F_is_struct, 1},
        {"is_callable", F_is_callable, 1},
        {"zvAsm", F_zvAsm, 1},
        {"method", F_method, 2},
        {"method_get_index", F_method_get_index, 1},
        {"method_get_self", F_method_get_self, 1},
        {"method_call", F_method_call, -1},
        {"is_method", F_is_method, 1},
        {"is_nan", F_is_nan, 1},
        {"is_infinity", F_is_infinity, 1},
        {"typeof", F_typeof, 1},
        {"instanceof", F_instanceof, 1},
        {"is_instanceof", F_is_instanceof, 2},
        {"array_length", F_array_length, 1},
        {"array_length_1d", F_array_length, 1},
        {"array_length_2d", F_array_length_2d, 2},
        {"array_height_2d", F_array_height_2d, 1},
        {"array_get", F_array_get, 2},
        {"array_set", F_array_set, 3},
        {"array_set_pre", F_array_set_pre, 3},
        {"array_set_post", F_array_set_post, 3},
        {"array_get_2D", F_array_get_2D, 2},
        {"array_set_2D", F_array_set_2D, 3},
        {"array_set_2D_pre", F_array_set_2D_pre, 3},
        {"array_set_2D_post", F_array_set_2D_post, 3},
        {"array_equals", F_array_equals, 2},
        {"array_create", F_array_create, -1},
        {"array_copy", F_array_copy, 5},
        {"array_resize", F_array_resize, 2},
        {"array_push", F_array_push, -1},
        {"array_pop", F_array_pop, 1},
        {"array_shift", F_array_shift, 1},
        {"array_insert", F_array_insert, -1},
        {"array_delete", F_array_delete, 3},
        {"array_sort", F_array_sort, 2},
        {"array_shuffle", F_array_shuffle, -1},
        {"array_shuffle_ext", F_array_shuffle_ext, -1},
        {"array_first", F_array_first, 1},
        {"array_last", F_array_last, 1},
        {"array_create_ext", F_array_create_ext, 2},
        {"array_find_index", F_array_find_index, -1},
        {"array_get_index", F_array_get_index, -1},
        {"array_contains", F_array_contains, -1},
        {"array_contains_ext", F_array_contains_ext, -1},
        {"array_any", F_array_any, -1},
        {"array_all", F_array_all, -1},
        {"array_foreach", F_array_foreach, -1},
        {"array_reduce", F_array_reduce, -1},
        {"array_filter", F_array_filter, -1},
        {"array_filter_ext", F_array_filter_ext, -1},
        {"array_map", F_array_map, -1},
        {"array_map_ext", F_array_map_ext, -1},
        {"array_copy_while", F_array_copy_while, -1},
        {"array_unique", F_array_unique, -1},
        {"array_unique_ext", F_array_unique_ext, -1},
        {"array_reverse", F_array_reverse, -1},
        {"array_reverse_ext", F_array_reverse_ext, -1},
        {"array_concat", F_array_concat, -1},
        {"array_union", F_array_union, -1},
        {"array_intersection", F_array_intersection, -1},
        {"@@array_set_owner@@", F_array_set_owner_internal, 1},
        {"random", F_random, 1},
        {"random_range", F_random_range, 2},
        {"irandom", F_irandom, 1},
        {"irandom_range", F_irandom_range, 2},
        {"random_set_seed", F_random_set_seed, 1},
        {"random_get_seed", F_random_get_seed, 0},
        {"randomize", F_randomize, 0},
        {"randomise", F_randomize, 0},
        {"abs", F_abs, 1},
        {"round", F_round, 1},
        {"floor", F_floor, 1},
        {"ceil", F_ceil, 1},
        {"sign", F_sign, 1},
        {"frac", F_frac, 1},
        {"sqrt", F_sqrt, 1},
        {"sqr", F_sqr, 1},
        {"exp", F_exp, 1},
        {"ln", F_ln, 1},
        {"log2", F_log2, 1},
        {"log10", F_log10, 1},
        {"sin", F_sin, 1},
        {"cos", F_cos, 1},
        {"tan", F_tan, 1},
        {"arcsin", F_arcsin, 1},
        {"arccos", F_arccos, 1},
        {"arctan", F_arctan, 1},
        {"arctan2", F_arctan2, 2},
        {"dsin", F_dsin, 1},
        {"dcos", F_dcos, 1},
        {"dtan", F_dtan, 1},
        {"darcsin", F_darcsin, 1},
        {"darccos", F_darccos, 1},
        {"darctan", F_darctan, 1},
        {"darctan2", F_darctan2, 2},
        {"degtorad", F_degtorad, 1},
        {"radtodeg", F_radtodeg, 1},
        {"power", F_power, 2},
        {"logn", F_logn, 2},
        {"min", F_min, -1},
        {"max", F_max, -1},
        {"mean", F_mean, -1},
        {"median", F_median, -1},
        {"choose", F_choose, -1},
        {"clamp", F_clamp, 3},
        {"lerp", F_lerp, 3},
        {"real", F_real, 1},
        {"bool", F_bool, 1},
        {"string", F_string, -1},
        {"int64", F_int64, 1},
        {"ptr", F_ptr, 1},
        {"string_format", F_string_format, 3},
        {"chr", F_chr, 1},
        {"ansi_char", F_ansi_char, 1},
        {"ord", F_ord, 1},
        {"string_length", F_string_length, 1},
        {"string_pos", F_string_pos, 2},
        {"string_pos_ext", F_string_pos_ext, 3},
        {"string_last_pos", F_string_last_pos, 2},
        {"string_last_pos_ext", F_string_last_pos_ext, 3},
        {"string_copy", F_string_copy, 3},
        {"string_char_at", F_string_char_at, 2},
        {"string_ord_at", F_string_ord_at, 2},
        {"string_byte_length", F_string_byte_length, 1},
        {"string_byte_at", F_string_byte_at, 2},
        {"string_set_byte_at", F_string_set_byte_at, 3},
        {"string_delete", F_string_delete, 3},
        {"string_insert", F_string_insert, 3},
        {"string_lower", F_string_lower, 1},
        {"string_upper", F_string_upper, 1},
        {"string_repeat", F_string_repeat, 2},
        {"string_letters", F_string_letters, 1},
        {"string_digits", F_string_digits, 1},
        {"string_lettersdigits", F_string_lettersdigits, 1},
        {"string_replace", F_string_replace, 3},
        {"string_replace_all", F_string_replace_all, 3},
        {"string_count", F_string_count, 2},
        {"string_hash_to_newline", F_string_hash_to_newline, 1},
        {"string_ext", F_string_ext, 2},
        {"string_trim_start", F_string_trim_start, 1},
        {"string_trim_end", F_string_trim_end, 1},
        {"string_trim", F_string_trim, 1},
        {"string_starts_with", F_string_starts_with, 2},
        {"string_ends_with", F_string_ends_with, 2},
        {"string_split", F_string_split, -1},
        {"string_split_ext", F_string_split_ext, -1},
        {"string_join", F_string_join, -1},
        {"string_join_ext", F_string_join_ext, -1},
        {"string_concat", F_string_concat, -1},
        {"string_concat_ext", F_string_concat_ext, -1},
        {"string_foreach", F_string_foreach, -1},
        {"point_distance", F_point_distance, 4},
        {"point_direction", F_point_direction, 4},
        {"lengthdir_x", F_lengthdir_x, 2},
        {"lengthdir_y", F_lengthdir_y, 2},
        {"point_distance_3d", F_point_distance_3d, 6},
        {"dot_product", F_dot_product, 4},
        {"dot_product_normalised", F_dot_product_normalised, 4},
        {"dot_product_normalized", F_dot_product_normalised, 4},
        {"dot_product_3d", F_dot_product_3d, 6},
        {"dot_product_3d_normalised", F_dot_product_3d_normalised, 6},
        {"dot_product_3d_normalized", F_dot_product_3d_normalised, 6},
        {"math_set_epsilon", F_math_set_epsilon, 1},
        {"math_get_epsilon", F_math_get_epsilon, 0},
        {"angle_difference", F_angle_difference, 1},
        {"weak_ref_create", F_weak_ref_create, 1},
        {"weak_ref_alive", F_weak_ref_alive, 1},
        {"weak_ref_any_alive", F_weak_ref_any_alive, -1},
    };
    // A new registration starts a new run: methods cached for the old
    // function ids no longer apply.
    ForgetUnboundMethods();
    for (const Entry& e : kTable) Function_Add(e.name, e.handler, e.argc, 0);
    // The handler of "method" is also handed over on its own, besides its table entry. If it is
    // ever replaced, change both places together.
    Function_SetMethodBuiltin(F_method);
}
