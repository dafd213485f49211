/*
 * Runs the body behind a function value and builds the objects that calls need, such as arguments
 * objects, plain objects and native functions. JS_Call and JS_CallSelf look up the function object
 * and end in JS_CallObject, while getters and setters go through PairFunction to RunAccessorHalf.
 * Both routes take the first body present, in the order script, native, compiled. Script bodies
 * run through the shared g_interpreter, so JS_SetInterpreterLink must supply execCode and
 * createLocals first. New objects rely on the default property hooks, which are installed on
 * demand when their getOwnProperty entry is still null.
 */
#include "core/Method.h"

#include <cstring>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Property.h"
#include "core/ScriptRef.h"
#include "core/ValueSet.h"
#include "core/ScriptHooks.h"
#include "core/VariableNames.h"
// The code and script records' layouts (read only; nothing of them is called).
#include "core/ValueText.h"
#include "core/Error.h"



namespace {

// Starts with null function pointers, which the call paths test before using them.
// JS_GetInterpreterLink returns the address of this one object, so a pointer obtained earlier also
// sees a link installed later.
JSInterpreterLink g_interpreter = {};

using rv::AsInstance;
using rv::AsObject;
using rv::SetStruct;
using rv::SetUndefined;

// The value of a function's "length" member as a count (0 when absent).
int FunctionLength(ZVObjectBase* function) {
    // The id is looked up on the first call and kept; a negative value means it has not been
    // looked up yet.
    static int s_lengthId = -1;
    if (s_lengthId < 0) s_lengthId = Variable_GetOrAddId("length");
    const RValue* length = function->FindVariable(s_lengthId);
    if (length == nullptr) return 0;
    switch (length->Kind()) {
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        // Negative lengths become 0, so callers can compare the result with an argument count and
        // use it as an allocation size.
        const int32_t n = length->AsInt32();
        return n > 0 ? n : 0;
    }
    default: return 0;
    }
}

// The function's member with variable id 0 (its "prototype" member).
const RValue* PrototypeMember(ZVObjectBase* object) {
    // Slot 0 is returned as it stands when the object has slot storage, even if it holds no
    // object, so the caller must check the kind.
    if (object->slots != nullptr && object->slotCount > 0) return &object->slots[0];
    return object->FindVariable(0);
}

// The construct hook of native constructors: a plain object; the function,
// other and the arguments are not needed for it.
void ConstructPlainObject(RValue* result, ZVObjectBase*, CInstance*, int, RValue*) { JS_CreateObject(result); }

// Pointers to the argument values: the inline array, or a heap block when
// there are more arguments than it holds (the caller frees that).
RValue** PointerArray(RValue* args, int argc, RValue** inlineArray, int inlineCount) {
    RValue** pointers = inlineArray;
    // With 16 inline places, 16 arguments stay inline and 17 go to the heap. The caller tells the
    // two apart by comparing the returned pointer with its inline array.
    if (argc > inlineCount) pointers = static_cast<RValue**>(MemAlloc(sizeof(RValue*) * static_cast<size_t>(argc)));
    // These point at the caller's own values, not at copies, so a callee that writes through them
    // changes the caller's arguments.
    for (int i = 0; i < argc; ++i) pointers[i] = &args[i];
    return pointers;
}

// Runs a bytecode function object through the interpreter.
void RunBytecode(CScriptRef* fn, ZVObjectBase* self, ZVObjectBase* other, RValue* result, int argc, RValue* args) {
    CCode* code = ScriptHooks_CodeOfScript(fn->script);
    // A function without a struct scope value runs with no outer scope.
    ZVObjectBase* outer = fn->enclosingScope.Kind() == VALUE_STRUCT ? fn->enclosingScope.obj : nullptr;
    ZVObjectBase* locals = g_interpreter.createLocals(code, outer);
    const uint32_t codeFlags = ScriptHooks_CodeFlags(code);

    // Pad the arguments up to the declared length.
    const int length = FunctionLength(fn);
    // Stays null when enough arguments were passed, and args is then handed on directly. With a
    // declared length of 3 and one argument, the block holds a copy of args[0] and two undefined
    // values, and passed becomes 3.
    RValue* padded = nullptr;
    int passed = argc;
    if (length > argc) {
        padded = static_cast<RValue*>(MemAlloc(sizeof(RValue) * static_cast<size_t>(length)));
        for (int i = 0; i < length; ++i) {
            if (i < argc) {
                // The block holds no constructed values yet, so entries are initialised in place;
                // a normal assignment would first treat the raw bytes as an old value.
                padded[i].InitCopy(args[i]);
            } else {
                padded[i].bits = 0;
                padded[i].flags = 0;
                padded[i].kind = VALUE_UNDEFINED;
            }
        }
        passed = length;
    }

    // The arguments object is built from the caller's argc and args, not from the padded block, so
    // its "length" tells how many arguments were really passed.
    RValue argumentsValue;
    ZVObjectBase* arguments = nullptr;
    if ((codeFlags & CODE_FLAG_USES_ARGUMENTS) != 0) {
        JS_CreateArguments(&argumentsValue, fn, argc, args, false);
        arguments = argumentsValue.obj;
    }
    // Releases the padded copies when the function is left, also if the interpreter call unwinds
    // with a C++ exception. Whenever padded is set, passed equals the declared length, so the
    // count covers the whole block.
    struct Cleanup {
        RValue* padded;
        int count;
        ~Cleanup() {
            if (padded == nullptr) return;
            for (int i = 0; i < count; ++i) RValue_Destroy(&padded[i]);
            MemFree(padded);
        }
    } cleanup{padded, passed};

    g_interpreter.execCode(code, self, other, result, locals, passed, padded != nullptr ? padded : args, arguments);

    // Locals are freed at once only when the code neither uses an arguments object nor asks to
    // keep them. They leave the remembered sets before the free, so that those sets do not keep a
    // pointer to released memory.
    if ((codeFlags & (CODE_FLAG_USES_ARGUMENTS | CODE_FLAG_KEEPS_LOCALS)) == 0 && locals != nullptr) {
        GC_RemoveFromRememberedSets(locals);
        GC_FreeObject(locals, false);
    }
}

// Runs one half of an accessor pair: bytecode, native, compiled, or the C
// function in the member "[[Call_Cpp_Builtin]]".
void RunAccessorHalf(ZVObjectBase* function, ZVObjectBase* self, RValue* result, const RValue* value) {
    // The value pointer also selects the kind of call: null means a getter with no arguments,
    // non-null a setter with one.
    CScriptRef* fn = Method_AsFunction(function);
    if (fn == nullptr) return;
    GCProtectScope protect(self);
    const int argc = value != nullptr ? 1 : 0;
    // The cast is needed because the handlers take non-const argument pointers.
    RValue* arg = const_cast<RValue*>(value);
    if (fn->script != nullptr) {
        // Without a usable interpreter link or code object the call ends silently and result keeps
        // its old content.
        if (g_interpreter.execCode == nullptr || g_interpreter.createLocals == nullptr ||
            ScriptHooks_CodeOfScript(fn->script) == nullptr)
            return;
        CCode* code = ScriptHooks_CodeOfScript(fn->script);
        ZVObjectBase* locals = g_interpreter.createLocals(code, nullptr);
        RValue argumentsValue;
        ZVObjectBase* arguments = nullptr;
        if ((ScriptHooks_CodeFlags(code) & CODE_FLAG_USES_ARGUMENTS) != 0) {
            JS_CreateArguments(&argumentsValue, fn, argc, arg, false);
            arguments = argumentsValue.obj;
        }
        g_interpreter.execCode(code, self, self, result, locals, argc, arg, arguments);
        if ((ScriptHooks_CodeFlags(code) & CODE_FLAG_KEEPS_LOCALS) == 0 && locals != nullptr) {
            GC_RemoveFromRememberedSets(locals);
            GC_FreeObject(locals, false);
        }
        return;
    }
    if (fn->native != nullptr) {
        // An accessor has no separate caller object, so self is passed as other too.
        fn->native(*result, AsInstance(self), AsInstance(self), argc, arg);
        return;
    }
    if (fn->compiled != nullptr) {
        // Compiled bodies take an array of pointers to values rather than an array of values,
        // hence the one-element wrapper.
        RValue* argv[1] = {arg};
        fn->compiled(AsInstance(self), AsInstance(self), *result, argc, argc > 0 ? argv : nullptr);
        return;
    }
    // Reached only when the function has no script, native or compiled body.
    static int s_cppId = -1;
    if (s_cppId < 0) s_cppId = Variable_GetOrAddId("[[Call_Cpp_Builtin]]");
    const RValue* cpp = fn->FindVariable(s_cppId);
    if (cpp != nullptr && cpp->Kind() == VALUE_PTR && cpp->ptr != nullptr) {
        using CppAccessor = void (*)(ZVObjectBase* self, int unused, RValue* value);
        // The third parameter has two roles: a setter receives the value to store there, a getter
        // receives the place for its result.
        reinterpret_cast<CppAccessor>(cpp->ptr)(self, 0, value != nullptr ? arg : result);
    }
}

// The function object in an accessor pair's slot, or null when the slot is
// unset (or holds no object).
ZVObjectBase* PairFunction(const RValue* accessor, uint32_t slot) {
    if (accessor == nullptr || accessor->Kind() != VALUE_STRUCT || accessor->obj == nullptr) return nullptr;
    ZVObjectBase* pair = accessor->obj;
    // The bound check on slot matters because a pair may have fewer slots than the one asked for;
    // that counts as a missing half.
    if (pair->objectKind != OBJECT_KIND_ACCESSOR || pair->slots == nullptr || slot >= pair->slotCount) return nullptr;
    const RValue& v = pair->slots[slot];
    if (v.Kind() == VALUE_UNSET || v.Kind() == VALUE_UNDEFINED) return nullptr;
    // A half may be tagged as an accessor or as a struct; in both cases the function object is in
    // obj.
    if (v.Kind() != VALUE_ACCESSOR && v.Kind() != VALUE_STRUCT) return nullptr;
    return v.obj;
}

}  // namespace

void JS_SetInterpreterLink(const JSInterpreterLink* link) {
    // Passing null puts the empty link back, which makes bytecode functions not callable again. A
    // given link is copied, so the caller's struct need not outlive this call.
    if (link == nullptr)
        g_interpreter = JSInterpreterLink{};
    else
        g_interpreter = *link;
}

const JSInterpreterLink* JS_GetInterpreterLink() { return &g_interpreter; }

// ---------------------------------------------------------------------------
// Calls

int JS_Call(ZVObjectBase* self, ZVObjectBase* other, RValue* result, const RValue* function, int argc, RValue* args) {
    CScriptRef* fn = Method_FunctionOf(function);
    if (fn == nullptr) return JS_CALL_NOT_CALLABLE;
    return JS_CallObject(self, other, result, fn, argc, args);
}

int JS_CallSelf(ZVObjectBase* self, RValue* result, const RValue* function, int argc, RValue* args) {
    return JS_Call(self, self, result, function, argc, args);
}

int JS_CallObject(ZVObjectBase* self, ZVObjectBase* other, RValue* result, ZVObjectBase* function, int argc,
                  RValue* args) {
    CScriptRef* fn = Method_AsFunction(function);
    if (fn == nullptr) return JS_CALL_NOT_CALLABLE;
    // A null args pointer with a positive count is treated as a call without arguments, so the
    // later code never indexes through null.
    if (argc < 0 || args == nullptr) argc = 0;
    RValue scratch;
    // Bodies can write their result unconditionally; when the caller does not want it, it lands in
    // scratch and is dropped.
    if (result == nullptr) result = &scratch;
    // Binding replaces self only; other stays as the caller gave it.
    if (fn->boundSelf.Kind() == VALUE_STRUCT && fn->boundSelf.obj != nullptr) self = fn->boundSelf.obj;

    if (fn->script != nullptr) {
        if (g_interpreter.execCode == nullptr || g_interpreter.createLocals == nullptr ||
            ScriptHooks_CodeOfScript(fn->script) == nullptr)
            return JS_CALL_NOT_CALLABLE;
        RunBytecode(fn, self, other, result, argc, args);
    } else if (fn->native != nullptr) {
        GCProtectScope protect(self);
        fn->native(*result, AsInstance(self), AsInstance(other), argc, args);
    } else if (fn->compiled != nullptr) {
        constexpr int kInline = 16;
        RValue* inlinePointers[kInline];
        RValue** pointers = PointerArray(args, argc, inlinePointers, kInline);
        // Frees the pointer block only if PointerArray had to leave the inline array, and does so
        // on exceptions as well.
        struct Release {
            RValue** p;
            RValue** inl;
            ~Release() {
                if (p != inl) MemFree(p);
            }
        } release{pointers, inlinePointers};
        GCProtectScope protect(self);
        fn->compiled(AsInstance(self), AsInstance(other), *result, argc, argc > 0 ? pointers : nullptr);
    }
    // A pending script exception is found by asking after the body has returned, so callers must
    // look at the status before relying on result.
    return ScriptHooks_ExceptionDispatching() ? JS_CALL_EXCEPTION_PENDING : JS_CALL_DONE;
}

bool JS_IsCallable(const RValue* value) {
    if (value == nullptr) return false;
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_REF:
    case VALUE_UNSET: return false;
    case VALUE_STRUCT: return Method_AsFunction(value->obj) != nullptr;
    // The kinds above are listed one by one, so a newly added kind ends up here and is reported
    // until it gets its own case.
    default: Error_Raise("unhandled type for JS_IsCallable %d", static_cast<int>(value->Kind())); return false;
    }
}

void JS_CreateArguments(RValue* result, ZVObjectBase* function, int argc, const RValue* args, bool strict) {
    if (argc < 0 || args == nullptr) argc = 0;
    // One of the two slots, slot 1, will hold the separate object that stores the elements.
    ZVObjectBase* arguments = ZVObjectBase::Alloc(2, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    JS_InitGenericObject(arguments);
    arguments->className = "Arguments";
    arguments->getOwnProperty = JS_ArgumentsGetOwn;
    if (result != nullptr) SetStruct(result, arguments);
    // More objects are allocated below, and a collection during that work must not take the
    // unfinished arguments object.
    GCProtectScope protectArguments(arguments);

    arguments->AddInt("length", argc, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);

    // The element count is the larger of argc and the declared length. One argument to a function
    // of length 3 gives three elements while the "length" member stays 1; five arguments give five
    // elements.
    int count = argc;
    if (function != nullptr) {
        const int length = FunctionLength(function);
        if (length > count) count = length;
    }
    ZVObjectBase* backing = ZVObjectBase::Alloc(static_cast<uint32_t>(count), VALUE_UNDEFINED, OBJECT_KIND_STRUCT, true);
    for (uint32_t i = 0; i < backing->slotCount && backing->slots != nullptr; ++i) {
        backing->slots[i].bits = 0;
        backing->slots[i].flags = 0;
        backing->slots[i].kind = VALUE_UNDEFINED;
    }
    if (arguments->slots != nullptr && arguments->slotCount > 1) {
        RValue& slot = arguments->slots[1];
        slot.obj = backing;
        slot.flags = 0;
        slot.kind = VALUE_STRUCT;
        // The slot was filled field by field, so the collector has to be told about the new
        // reference explicitly.
        GC_WriteBarrier(arguments, backing);
    }
    {
        GCProtectScope protectBacking(backing);
        for (int i = argc - 1; i >= 0; --i) {
            if (backing->slots == nullptr || static_cast<uint32_t>(i) >= backing->slotCount) continue;
            RValue& slot = backing->slots[i];
            // The old undefined value is released before the copy is built in place. The flags are
            // set after the copy, so those of the source value do not carry over; elements past
            // argc keep flags 0.
            RValue_Destroy(&slot);
            slot.InitCopy(args[i]);
            slot.flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
        }
    }
    if (!strict && function != nullptr) {
        RValue callee;
        callee.obj = function;
        callee.flags = VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
        callee.kind = VALUE_STRUCT;
        // The callee goes through the object's define hook, or the default one if none is found,
        // instead of being written straight into a slot. Its flags leave out enumerable, unlike
        // those of the elements.
        DefineOwnPropertyHook define = JS_FindDefineHook(arguments);
        if (define == nullptr) define = JS_DefaultDefineOwnProperty;
        define(arguments, "callee", &callee, false);
    }
}

// ---------------------------------------------------------------------------
// Accessor pairs

void JS_CallGetter(ZVObjectBase* self, RValue* result, RValue* accessor) {
    ZVObjectBase* getter = PairFunction(accessor, 0);
    if (getter == nullptr) {
        if (result != nullptr) SetUndefined(result);
        return;
    }
    // RunAccessorHalf passes result on as a reference, so a caller that ignores the value still
    // needs a real one here.
    RValue scratch;
    if (result == nullptr) result = &scratch;
    RunAccessorHalf(getter, self, result, nullptr);
}

void JS_CallSetter(ZVObjectBase* self, const RValue* value, RValue* accessor) {
    ZVObjectBase* setter = PairFunction(accessor, 1);
    if (setter == nullptr) {
        if (accessor != nullptr) SetUndefined(accessor);
        return;
    }
    RValue undefinedValue;
    undefinedValue.kind = VALUE_UNDEFINED;
    RValue scratch;
    // A null value is replaced by undefined because RunAccessorHalf would take null for a getter
    // call. Whatever the setter returns is dropped with scratch.
    RunAccessorHalf(setter, self, &scratch, value != nullptr ? value : &undefinedValue);
}

// ---------------------------------------------------------------------------
// Objects

ZVObjectBase* JS_CreateObjectPrototype() {
    // A null getOwnProperty entry is the sign that the default hooks are not installed yet. This
    // has to happen before the prototype is fetched.
    if (g_DefaultPropertyHooks.getOwnProperty == nullptr) Property_InstallDefaultHooks();
    return JS_GetObjectPrototype();
}

ZVObjectBase* JS_CreateObject(RValue* result) {
    // Called only for its effect: hooks and Object prototype are set up before the new object is
    // initialised.
    JS_CreateObjectPrototype();
    ZVObjectBase* object = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(object);
    if (result != nullptr) SetStruct(result, object);
    return object;
}

ZVObjectBase* JS_CreateNativeFunction(BuiltinHandler handler, int length, bool constructible) {
    // The hooks are copied into the function object below, so they must be installed by then; a
    // later installation would not reach this object.
    if (g_DefaultPropertyHooks.getOwnProperty == nullptr) Property_InstallDefaultHooks();
    auto* fn = new CScriptRef(0, VALUE_UNSET);
    fn->className = "Function";
    fn->flags |= OBJECT_FLAG_EXTENSIBLE;
    if (constructible) fn->flags |= OBJECT_FLAG_CONSTRUCTOR;
    fn->getOwnProperty = g_DefaultPropertyHooks.getOwnProperty;
    fn->deleteProperty = g_DefaultPropertyHooks.deleteProperty;
    fn->defineOwnProperty = g_DefaultPropertyHooks.defineOwnProperty;
    fn->native = handler;
    fn->hasInstance = JS_HasInstance;
    // The constructor flag and the construct hook go together. The hook ignores the arguments and
    // does not run handler; it just makes a plain object.
    if (constructible) fn->construct = ConstructPlainObject;
    fn->AddInt("length", length, 0);
    return fn;
}

int JS_HasInstance(ZVObjectBase* function, const RValue* value) {
    // This test comes first, so a value that is no struct gives 0 even when the function is null
    // or has no usable prototype member.
    if (value == nullptr || value->Kind() != VALUE_STRUCT || value->obj == nullptr) return 0;
    if (function == nullptr) return 2;
    const RValue* proto = PrototypeMember(function);
    if (proto == nullptr || proto->Kind() != VALUE_STRUCT || proto->obj == nullptr) return 2;
    ZVObjectBase* wanted = proto->obj;
    // The walk compares prototypes only, never the value itself, so an object is not an instance
    // through being the wanted prototype. For a chain value, A, B with B wanted, the first step
    // compares A and the second finds B and returns 1.
    for (ZVObjectBase* o = value->obj; o->prototype != nullptr; o = o->prototype) {
        GC_WriteBarrier(o, o->prototype);
        if (o->prototype == wanted) return 1;
    }
    return 0;
}

ZVObjectBase* CCode_GetMethodPrototype(CCode* code) {
    ZVObjectBase** slot = code != nullptr ? ScriptHooks_MethodPrototypeSlot(code) : nullptr;
    if (slot == nullptr) return nullptr;
    // Made once per code object and then reused from its slot.
    if (*slot == nullptr) {
        ZVObjectBase* proto = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        proto->className = "[[Method]]";
        proto->flags |= OBJECT_FLAG_EXTENSIBLE;
        proto->getOwnProperty = g_DefaultPropertyHooks.getOwnProperty;
        proto->prototype = JS_CreateObjectPrototype();
        GC_WriteBarrier(proto, proto->prototype);
        // The object is registered as a root so that it survives collections for as long as the
        // code's slot points to it.
        GC_AddRoot(proto);
        *slot = proto;
    }
    return *slot;
}

void Object_ToStringNative(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* object = AsObject(self);
    if (object == nullptr) {
        SetUndefined(&result);
        return;
    }
    Struct_DefaultToString(&result, object);
}

void Method_ToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    const char* name = nullptr;
    // Script functions are named by their script, compiled ones by looking up the function's
    // address. Native handlers, and a self that is no function, leave name null and give plain
    // "function".
    if (CScriptRef* fn = Method_AsFunction(AsObject(self))) {
        if (fn->script != nullptr) {
            name = ScriptHooks_NameOfScript(fn->script);
        } else if (fn->compiled != nullptr) {
            name = ScriptHooks_ScriptNameOfFunction(reinterpret_cast<const void*>(fn->compiled));
        }
    }
    RValue_Destroy(&result);
    result.flags = 0;
    if (name == nullptr || name[0] == '\0') {
        RValue_SetConstString(&result, "function");
        return;
    }
    const size_t length = std::strlen(name);
    // The extra 10 bytes are the nine characters of "function " and the terminating zero. The name
    // "foo" needs 13 bytes and gives "function foo".
    char* text = static_cast<char*>(MemAlloc(length + 10));
    std::memcpy(text, "function ", 9);
    std::memcpy(text + 9, name, length + 1);
    RValue_InitString(&result, text);
    MemFree(text);
}
