// The language-support builtins that compiled code and bytecode call for
// new, typeof, instanceof, throw, try/catch and literals.
#include "script/LanguageSupport.h"

#include <cstring>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/Property.h"
#include "core/ScriptRef.h"
#include "core/ValueText.h"
#include "core/ValueSet.h"
#include "script/BuiltinResult.h"
#include "script/Code_Class.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Exception.h"
#include "script/Script_Class.h"
#include "script/Script_Main.h"

namespace {

using rv::AsInstance;
using rv::AsObject;
using rv::SetStruct;
using rv::SetUndefined;

// Pointers to the argument values: the inline array, or a heap block when
// there are more arguments than it holds (the caller frees that).
RValue** PointerArray(RValue* args, int argc, RValue** inlineArray, int inlineCount) {
    // The pointers refer to the caller's values and copy nothing, so args must stay alive while
    // the array is in use. With the inline size of 16 used below, 16 arguments stay inline and 17
    // take a heap block.
    RValue** pointers = inlineArray;
    if (argc > inlineCount) pointers = static_cast<RValue**>(MemAlloc(sizeof(RValue*) * static_cast<size_t>(argc)));
    for (int i = 0; i < argc; ++i) pointers[i] = &args[i];
    return pointers;
}

// A method value for a function index, as the builtin `method` makes it for
// an unbound target. False when the index names nothing callable.
bool MakeMethodForIndex(RValue* result, int index) {
    // The index is tested as a plain int value first, so an index that names nothing callable
    // fails here before result is touched.
    RValue probe;
    probe.InitInt(index);
    probe.flags = 0;
    if (!Function_IsCallable(&probe)) return false;
    // When the method builtin is registered it does the work, with undefined as the target to mean
    // unbound. Success is judged by whether result ends up holding a function, since the builtin
    // itself returns nothing.
    if (BuiltinHandler method = Function_GetMethodBuiltin()) {
        RValue args[2];
        args[0].bits = 0;
        args[0].flags = 0;
        args[0].kind = VALUE_UNDEFINED;
        args[1].InitInt(index);
        args[1].flags = 0;
        SetUndefined(result);
        method(*result, nullptr, nullptr, 2, args);
        return Method_FunctionOf(result) != nullptr;
    }
    // Indices from 100000 up name scripts, so 100003 is script 3. Lower ones name builtins. This
    // path only serves scripts that have a compiled function.
    if (index >= 100000) {
        CScript* script = Script_GetByIndex(index - 100000);
        if (script == nullptr || script->compiledEntry == nullptr || script->compiledEntry->function == nullptr)
            return false;
        Method_Create(result, script->compiledEntry->function, nullptr);
        return true;
    }
    BuiltinHandler handler = nullptr;
    int builtinArgc = 0;
    BuiltinFunction* entry = nullptr;
    Function_GetInfo(index, &entry, &handler, &builtinArgc);
    if (handler == nullptr) return false;
    // A negative argument count from the function table is passed on as 0.
    SetStruct(result, JS_CreateNativeFunction(handler, builtinArgc > 0 ? builtinArgc : 0, false));
    return true;
}

// The kinds F_ExceptionUnhandledHandler reads as a function index. Bools count too; VALUE_REF does
// not, although typeof reports it as a number.
bool IsNumberLike(const RValue& v) {
    switch (v.Kind()) {
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return true;
    default: return false;
    }
}

}  // namespace

// Runs "new" for script constructors: args[0] names the constructor and the remaining values are
// its arguments. The object is created first and becomes the result; then the constructor is
// resolved to a function value, the prototype and bound self are set, and the function is called
// on the object.
void F_JS_NewTWLObject(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* object = JS_CreateObject(&result);
    GCProtectScope protectResult(object);

    RValue constructor;
    if (argc > 0 && args[0].Kind() == VALUE_STRUCT) {
        constructor.InitCopy(args[0]);
    } else if (argc > 0 && args[0].Kind() == VALUE_UNSET) {
        // If the throw returns, the unset value is copied and then fails the function test further
        // down.
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        constructor.InitCopy(args[0]);
    } else if (argc > 0) {
        const int index = ZVGI32(args, 0);
        // An index below 100000 is not resolved to a script; the value itself goes on to the
        // function test.
        if (index < 100000) {
            constructor.InitCopy(args[0]);
        } else if (const char* fullName = Script_GetName(index - 100000)) {
            // Names longer than 11 characters are looked up without their first 11, so a
            // 15-character name is searched by its last 4. Shorter names are used whole.
            const char* name = std::strlen(fullName) > 11 ? fullName + 11 : fullName;
            ZVObjectBase* global = g_pGlobal;
            const int id = Variable_FindId(nullptr, name);
            RValue* member = (global != nullptr && id >= 0) ? global->FindVariable(id) : nullptr;
            if (member != nullptr && member->Kind() != VALUE_UNSET) {
                constructor.InitCopy(*member);
            } else if (MakeMethodForIndex(&constructor, index) && global != nullptr) {
                global->AddRValue(name, &constructor, 0);
            }
        }
    }

    CScriptRef* fn = Method_FunctionOf(&constructor);
    if (fn == nullptr) {
        Error_Raise("Trying to construct something that isn't a function");
        return;
    }
    // The prototype is linked before the constructor runs, so the body can already reach inherited
    // members.
    if (fn->instancePrototype != nullptr) {
        object->prototype = fn->instancePrototype;
        GC_WriteBarrier(object, fn->instancePrototype);
    }
    GCProtectScope protectObject(object);
    // The function is bound to the new object. The old binding is released first because the
    // fields are then written directly, and that direct write is also why the write barrier has to
    // follow.
    RValue_Destroy(&fn->boundSelf);
    fn->boundSelf.obj = object;
    fn->boundSelf.flags = 0;
    fn->boundSelf.kind = VALUE_STRUCT;
    GC_WriteBarrier(fn, object);
    if (fn->script != nullptr && fn->script->name != nullptr) {
        // The prototype takes the class name as well as the object.
        object->className = fn->script->name;
        if (object->prototype != nullptr) object->prototype->className = fn->script->name;
    }
    if ((fn->flags & OBJECT_FLAG_CONSTRUCTOR) == 0) Error_Raise("target function for 'new' must be a constructor");

    // args[0] is the constructor, so a call with argc 3 passes 2 arguments on, and one with argc 1
    // passes none.
    const int rest = argc > 1 ? argc - 1 : 0;
    constexpr int kInline = 16;
    RValue* inlinePointers[kInline];
    RValue** pointers = PointerArray(args + 1, rest, inlinePointers, kInline);
    // Frees a heap pointer block when the scope ends, including when the constructor leaves by a
    // native exception. The inline array is recognised by address and left alone.
    struct Release {
        RValue** p;
        RValue** inl;
        ~Release() {
            if (p != inl) MemFree(p);
        }
    } release{pointers, inlinePointers};
    // The constructor's own return value lands here and is dropped: the expression yields the
    // object created at the top.
    RValue callResult;
    callResult.kind = VALUE_UNDEFINED;
    // The new object is self inside the constructor, and the caller's self becomes its other.
    Method_Call(AsInstance(object), self, &callResult, rest, &constructor, rest > 0 ? pointers : nullptr);
}

void F_JS_NewTWLArray(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue_Destroy(&result);
    RefDynamicArrayOfRValue* array = Array_Create();
    // Counts the reference that result holds.
    array->IncRef();
    result.arr = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    // The current array owner is cleared while the elements are stored. The destructor of Restore
    // puts it back on each way out, a thrown exception included.
    ZVObjectBase* savedOwner = CurrentArrayOwner;
    CurrentArrayOwner = nullptr;
    struct Restore {
        ZVObjectBase* owner;
        ~Restore() { CurrentArrayOwner = owner; }
    } restore{savedOwner};
    GCProtectScope protect(AsObject(self));
    // Stores from the last element to the first: for three arguments the indices are 2, 1, 0, so
    // the first store already reaches the highest index.
    for (int i = argc - 1; i >= 0; --i) RValue_SetArrayElement(&result, &args[i], AsObject(self), i);
}

void F_JS_This(RValue& result, CInstance* self, CInstance*, int, RValue*) { SetStruct(&result, AsObject(self)); }

void F_JS_Other(RValue& result, CInstance*, CInstance* other, int, RValue*) { SetStruct(&result, AsObject(other)); }

void F_JS_Global(RValue& result, CInstance*, CInstance*, int, RValue*) { SetStruct(&result, g_pGlobal); }

// The runtime keeps one global object; it is also the global scope.
void F_JS_GlobalScope(RValue& result, CInstance*, CInstance*, int, RValue*) { SetStruct(&result, g_pGlobal); }

// Gives a value of kind VALUE_NULL, which typeof reports as "object". F_JS_NullObject instead
// hands a null object pointer to SetStruct.
void F_JS_Null(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Destroy(&result);
    result.bits = 0;
    result.flags = 0;
    result.kind = VALUE_NULL;
}

void F_JS_NullObject(RValue& result, CInstance*, CInstance*, int, RValue*) { SetStruct(&result, nullptr); }

void F_JS_GetInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // The result starts as null and stays null when there is no argument or the target matches no
    // instance.
    RValue_Destroy(&result);
    result.bits = 0;
    result.flags = 0;
    result.kind = VALUE_NULL;
    if (argc < 1) return;
    RValue target;
    target.InitInt(ZVGI32(args, 0));
    target.flags = 0;
    // The with iterator walks the targets from the last to the first: the
    // last one it visits is the first the target names.
    WithIterator it;
    // Begin and End work on these local copies, so the walk does not change the caller's self and
    // other.
    CInstance* current = self;
    CInstance* currentOther = other;
    const int count = WithIterator_Begin(&it, &current, &currentOther, &target);
    if (count <= 0) {
        WithIterator_Free(&it);
        return;
    }
    // With three matches, Begin gives the third and Next the second and then the first, which is
    // what remains here. The copy is taken only when Next succeeds, so it does not depend on what
    // current holds once the walk is over.
    CInstance* first = current;
    while (WithIterator_Next(&it, &current)) first = current;
    WithIterator_End(&it, &current, &currentOther);
    if (first != nullptr) SetStruct(&result, AsObject(first));
}

void F_JS_NewObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVObjectBase* object = JS_CreateObject(&result);
    GCProtectScope protect(object);
    // Arguments come as name and value pairs. A trailing name without a value is ignored, and a
    // pair whose name is not a string is skipped.
    for (int i = 0; i + 1 < argc; i += 2) {
        const char* name = args[i].Kind() == VALUE_STRING ? args[i].AsString() : nullptr;
        if (name == nullptr) continue;
        RValue* slot = object->GetSlot(Variable_GetOrAddId(name));
        if (slot != &args[i + 1]) RValue_Assign(slot, &args[i + 1]);
        // Set after the assignment, so the slot ends with these three flags whatever the assigned
        // value carried.
        slot->flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    }
}

void F_JS_NewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ZVObjectBase* pair = ZVObjectBase::Alloc(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR, true);
    SetStruct(&result, pair);
    if (pair->slots == nullptr || pair->slotCount < 2) return;
    // Slot 0 the getter (argument 1), slot 1 the setter (argument 0).
    for (int slot = 0; slot < 2; ++slot) {
        const int arg = 1 - slot;
        RValue& v = pair->slots[slot];
        v.bits = 0;
        v.flags = 0;
        v.kind = VALUE_UNSET;
        ZVObjectBase* fnObject = (arg < argc && args[arg].Kind() == VALUE_STRUCT) ? args[arg].obj : nullptr;
        // An argument that is missing or not a struct leaves its slot unset, as for a property
        // with only a getter.
        if (fnObject == nullptr) continue;
        v.obj = fnObject;
        v.kind = VALUE_ACCESSOR;
        GC_WriteBarrier(pair, fnObject);
    }
}

// Links a parent's statics: the prototype of self's prototype becomes the function object of the
// given script. Objects that share self's prototype are affected together. If any link of the
// chain is absent, nothing changes.
void F_JS_CopyStatic(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    int index = ZVGI32(args, 0);
    // Both index forms are accepted: 100007 and 7 mean script 7.
    if (index >= 100000) index -= 100000;
    CScript* script = Script_GetByIndex(index);
    if (script == nullptr) return;
    // The function object of the script's code is preferred, and the script's own is the fallback.
    ZVObjectBase* functionObject = script->GetCode() != nullptr ? script->GetCode()->functionObject : nullptr;
    if (functionObject == nullptr) functionObject = script->functionObject;
    ZVObjectBase* object = AsObject(self);
    if (functionObject == nullptr || object == nullptr || object->prototype == nullptr) return;
    object->prototype->prototype = functionObject;
    GC_WriteBarrier(object->prototype, functionObject);
}

void F_JS_TryHook(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    // Without an interpreter hook there is no try record to push, so the call does nothing.
    if (JS_GetInterpreterLink()->pushTry == nullptr) return;
    // The record keeps where the two argument values lie on the stack: a
    // call without them (malformed bytecode) has no such place.
    if (argc < 2 || args == nullptr) {
        Error_Raise("@@try_hook@@ takes 2 arguments, not %d", argc);
        return;
    }
    const int catchPosition = ZVGI32(args, 0);
    const int finallyPosition = ZVGI32(args, 1);
    JS_GetInterpreterLink()->pushTry(AsObject(self), AsObject(other), args, catchPosition, finallyPosition);
}

void F_JS_TryUnhook(RValue&, CInstance*, CInstance*, int, RValue*) {
    if (JS_GetInterpreterLink()->popTry != nullptr) JS_GetInterpreterLink()->popTry();
}

void F_JS_Throw(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // A throw without an argument throws undefined.
    RValue thrown;
    thrown.kind = VALUE_UNDEFINED;
    if (argc > 0) thrown = args[0];
    JS_Throw(thrown);
}

// Clearing the pending exception here is what makes a following F_JS_FinishFinally return without
// dispatching it again.
void F_JS_FinishCatch(RValue&, CInstance*, CInstance*, int, RValue*) { Exception_ClearPending(); }

// Ends a finally block. An exception still pending was not finished by a catch, so it is
// dispatched on to the next handler. The lines after the dispatch run only if that returns, and
// then result receives the pending value.
void F_JS_FinishFinally(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (!Exception_IsPending()) return;
    JS_DispatchException();
    if (const RValue* pending = Exception_GetPending()) RValue_Assign(&result, pending);
}

void F_JS_Typeof(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = "undefined";
    if (argc > 0) {
        const RValue& v = args[0];
        switch (v.Kind()) {
        case VALUE_NUMBER:
        case VALUE_INT32:
        case VALUE_INT64:
        // References count as numbers. Kinds without a case, such as arrays, give "[[unknown]]".
        case VALUE_REF: text = "number"; break;
        case VALUE_STRING: text = "string"; break;
        case VALUE_UNDEFINED:
        case VALUE_UNSET: text = "undefined"; break;
        case VALUE_STRUCT: text = Method_AsFunction(v.obj) != nullptr ? "function" : "object"; break;
        case VALUE_NULL: text = "object"; break;
        case VALUE_BOOL: text = "boolean"; break;
        default: text = "[[unknown]]"; break;
        }
    }
    // The argument has been classified by now, so releasing result cannot disturb the answer even
    // if both are the same value.
    RValue_Destroy(&result);
    result.flags = 0;
    RValue_SetConstString(&result, text);
}

// Leaves creation to the function's own construct routine, unlike F_JS_NewTWLObject, which makes
// the object itself.
void F_JS_New(RValue& result, CInstance*, CInstance* other, int argc, RValue* args) {
    if (argc > 0 && args[0].Kind() == VALUE_STRUCT) {
        CScriptRef* fn = Method_AsFunction(args[0].obj);
        if (fn == nullptr) {
            Error_Raise("Trying to construct something that isn't a function");
            return;
        }
        if (fn->construct == nullptr) {
            Error_Raise("Trying to construct something that does not have a constructor");
            return;
        }
        GCProtectScope protect(fn);
        // The constructor value is dropped from the arguments: argc 1 becomes a count of 0 with a
        // null pointer.
        fn->construct(&result, fn, other, argc - 1, argc > 1 ? args + 1 : nullptr);
        return;
    }
    if (argc > 0 && args[0].Kind() == VALUE_UNSET) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    Error_Raise("Trying to construct something which isn't an object");
}

void F_JS_Delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Overwrites the passed value itself with undefined.
    if (argc > 0) SetUndefined(&args[0]);
    SetUndefined(&result);
}

void F_JS_Instanceof(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The operands arrive in reverse: args[0] is the right-hand side and args[1] the left. If both
    // are unset, the left one is reported.
    const bool haveRhs = argc > 0 && args[0].Kind() != VALUE_UNSET;
    const bool haveLhs = argc > 1 && args[1].Kind() != VALUE_UNSET;
    if (!haveLhs) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (!haveRhs) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    // False is stored before the remaining checks, so it is the answer on each path that does not
    // find a match, including a null right-hand object.
    Builtin_SetBool(result, false);
    if (args[0].Kind() != VALUE_STRUCT) {
        Error_Raise("Trying to look for instances of something which isn't an object");
        return;
    }
    if (args[0].obj == nullptr) return;
    CScriptRef* fn = Method_AsFunction(args[0].obj);
    if (fn == nullptr) {
        Error_Raise("Trying to find instances of something which isn't a function (2)");
        return;
    }
    if (fn->hasInstance == nullptr) {
        Error_Raise("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // The routine answers 1 for an instance and 2 for a left-hand side that is not an object;
    // other answers keep false.
    const int answer = fn->hasInstance(fn, &args[1]);
    if (answer == 2)
        Error_Raise("Left-hand side of instanceof is not an object");
    else if (answer == 1)
        Builtin_SetBool(result, true);
}

void F_ExceptionUnhandledHandler(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue handler;
    handler.kind = VALUE_UNDEFINED;
    if (argc > 0) handler = args[0];
    // A number is taken as a function index and turned into a method value, so the stored handler
    // is a callable value. Undefined passes both tests and removes the handler.
    if (IsNumberLike(handler)) {
        const int index = handler.AsInt32();
        RValue method;
        if (!MakeMethodForIndex(&method, index)) {
            Error_Raise("attempting to call invalid function with script index %d", index);
            return;
        }
        handler = method;
    } else if (handler.Kind() != VALUE_UNDEFINED && !JS_IsCallable(&handler)) {
        Error_Raise("argument needs to be callable");
        return;
    }
    RValue previous;
    previous.kind = VALUE_UNDEFINED;
    // The swap comes after the checks, so a rejected argument leaves the installed handler and
    // result as they were.
    Exception_SetUnhandledHandler(&handler, &previous);
    RValue_Assign(&result, &previous);
}

void F_Print(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const char* text = ZVGS(args, 0);
    // The text goes through "%s", so percent signs in it are printed as they are. Without a
    // console nothing is printed.
    if (DebugConsole != nullptr) DebugConsole->Output("%s", text != nullptr ? text : "");
}

// Raises the given text as an error, and an empty message when there is no argument. Four names
// are registered for it below.
void F_Fail(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = argc > 0 ? ZVGS(args, 0) : "";
    Error_Raise("%s", text != nullptr ? text : "");
}

// Handlers registered with a count of 0 that still read arguments, such as F_JS_NewObject, go by
// the argc they are called with.
void InitLanguageSupportFunctions() {
    Function_Add("@@NewTWLObject@@", F_JS_NewTWLObject, 0, 0);
    Function_Add("@@NewTWLArray@@", F_JS_NewTWLArray, 0, 0);
    Function_Add("@@This@@", F_JS_This, 0, 0);
    Function_Add("@@Other@@", F_JS_Other, 0, 0);
    Function_Add("@@Global@@", F_JS_Global, 0, 0);
    Function_Add("@@GlobalScope@@", F_JS_GlobalScope, 0, 0);
    Function_Add("@@Null@@", F_JS_Null, 0, 0);
    Function_Add("@@NullObject@@", F_JS_NullObject, 0, 0);
    Function_Add("@@GetInstance@@", F_JS_GetInstance, 1, 0);
    Function_Add("@@NewObject@@", F_JS_NewObject, 0, 0);
    Function_Add("@@NewProperty@@", F_JS_NewProperty, 0, 0);
    Function_Add("@@CopyStatic@@", F_JS_CopyStatic, 1, 0);
    Function_Add("@@try_hook@@", F_JS_TryHook, 2, 0);
    Function_Add("@@try_unhook@@", F_JS_TryUnhook, 0, 0);
    Function_Add("@@throw@@", F_JS_Throw, 1, 0);
    Function_Add("@@finish_catch@@", F_JS_FinishCatch, 0, 0);
    Function_Add("@@finish_finally@@", F_JS_FinishFinally, 0, 0);
    Function_Add("@@typeof@@", F_JS_Typeof, 1, 0);
    Function_Add("@@new@@", F_JS_New, 1, 0);
    Function_Add("@@delete@@", F_JS_Delete, 1, 0);
    Function_Add("@@instanceof@@", F_JS_Instanceof, 2, 0);
    Function_Add("exception_unhandled_handler", F_ExceptionUnhandledHandler, 1, 0);
    Function_Add("$PRINT", F_Print, 1, 0);
    Function_Add("$FAIL", F_Fail, 1, 0);
    Function_Add("$ERROR", F_Fail, 1, 0);
    Function_Add("ERROR", F_Fail, 1, 0);
    Function_Add("testFailed", F_Fail, 1, 0);
}
