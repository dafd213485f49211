// Control handlers: branches, with-blocks (pushenv, popenv), calls of
// builtins, scripts and values, ret and exit.
#include <cstdio>
#include <cstring>

#include "core/Convert.h"
#include "core/Error.h"
#include "core/GC.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/Property.h"
#include "core/StackTrace.h"
#include "core/ValueSet.h"
#include "script/Code_Class.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Script_Class.h"
#include "script/Script_Main.h"
#include "shell/extensions/Extension_Call.h"
#include "vm/VM_Internal.h"
#include "world/Instance_Lists.h"

// ---- branches ----

VM_HANDLER(VM_Branch) {
    (void)sp;
    (void)operand;
    VM_CountBranch();
    VM_JumpTo(ctx, static_cast<int32_t>(VM_BranchTarget(w, ctx->instructionPosition)));
    return sp;
}

VM_HANDLER(VM_BranchTrue) {
    (void)operand;
    VM_CountBranch();
    const int32_t v = VM_Read<int32_t>(sp);
    if (v != 0) VM_JumpTo(ctx, static_cast<int32_t>(VM_BranchTarget(w, ctx->instructionPosition)));
    return sp + 4;
}

VM_HANDLER(VM_BranchFalse) {
    (void)operand;
    VM_CountBranch();
    const int32_t v = VM_Read<int32_t>(sp);
    if (v == 0) VM_JumpTo(ctx, static_cast<int32_t>(VM_BranchTarget(w, ctx->instructionPosition)));
    return sp + 4;
}

// ---- with-blocks ----
// The record on the stack is the compiled code's with iterator (saved self
// and other, the visit list and its cursor): the instances of a target are
// visited from the last collected back to the first, as in compiled code.

namespace {
constexpr int kWithRecord = static_cast<int>(sizeof(WithIterator));

CInstance* SelfOf(VMContext* ctx) { return rv::AsInstance(ctx->self); }
}  // namespace

namespace {
uint8_t* PushEnv(uint32_t w, uint8_t* sp, VMContext* ctx, bool stackTopAllowed) {
    VM_CountBranch();
    const int32_t end = static_cast<int32_t>(VM_BranchTarget(w, ctx->instructionPosition));
    RValue target;
    if ((w & 0x00800000u) != 0) {
        // The struct form: the top value must be a struct.
        VM_TakeValue(sp, &target);
        sp += 16;
        if (target.Kind() != VALUE_STRUCT) {
            VM_Error(ctx, "FOo");
            VM_SetUndefined(&target);
        }
    } else {
        int32_t selector = VM_Read<int32_t>(sp);
        sp += 4;
        if (selector == -9 && !stackTopAllowed) {
            // The code does not show a value under this selector.
            VM_Error(ctx, "pushenv :: Execution Error - no value for the stack-top selector");
            selector = -4;
        }
        if (selector == -9) {
            VM_TakeValue(sp, &target);
            sp += 16;
        } else {
            if (selector == -5) {
                VM_Error(ctx, "Cannot use global in with statement");
                selector = -4;
            } else if (selector == -7) {
                VM_Error(ctx, "Cannot use local in with statement");
                selector = -4;
            }
            target = RValue(static_cast<double>(selector));
        }
    }
    sp -= kWithRecord;
    VMStackRecord<WithIterator> it(sp);
    CInstance* self = SelfOf(ctx);
    CInstance* other = rv::AsInstance(ctx->other);
    int count;
    const uint32_t kind = target.Kind();
    if (kind == VALUE_NUMBER && target.real <= -8 && target.real != -6) {
        count = 0;  // noone-like selectors name nothing
        it->savedSelf = self;
        it->savedOther = other;
        it->list = nullptr;
        it->cursor = nullptr;
    } else {
        // A value that names nothing to visit (undefined, or a kind that
        // reports "invalid with reference") enters no body, errors
        // suppressed or not.
        count = WithIterator_Begin(it, &self, &other, &target);
    }
    if (count <= 0) {
        WithIterator_Free(it);
        VM_JumpTo(ctx, end);
        return sp;
    }
    ctx->self = rv::AsObject(self);
    ctx->other = rv::AsObject(other);
    return sp;
}
}  // namespace

VM_HANDLER(VM_PushEnv) {
    (void)operand;
    return PushEnv(w, sp, ctx, true);
}

VM_HANDLER(VM_PushEnvNoStackTop) {
    (void)operand;
    return PushEnv(w, sp, ctx, false);
}

VM_HANDLER(VM_PopEnv) {
    (void)operand;
    VM_CountBranch();
    if (sp + kWithRecord > ctx->StackEnd()) {
        VM_Error(ctx, "popenv :: Execution Error - no with block is open");
        return sp;
    }
    VMStackRecord<WithIterator> it(sp);
    CInstance* self = SelfOf(ctx);
    CInstance* other = rv::AsInstance(ctx->other);
    if (((w >> 16) & 0xFFu) != 0xF0u) {
        if (WithIterator_Next(it, &self)) {
            ctx->self = rv::AsObject(self);
            VM_JumpTo(ctx, static_cast<int32_t>(VM_BranchTarget(w, ctx->instructionPosition)));
            return sp;
        }
    }
    WithIterator_End(it, &self, &other);
    ctx->self = rv::AsObject(self);
    ctx->other = rv::AsObject(other);
    return sp + kWithRecord;
}

// ---- calls ----

namespace {

// Frees the arguments and puts result where the last of them was (a call
// with no arguments pushes it).
uint8_t* PlaceResult(uint8_t* sp, int argc, RValue* result) {
    for (int i = 0; i < argc; ++i) VM_ReleaseItem(sp + 16 * i, VM_TYPE_VARIABLE);
    uint8_t* slot = sp + 16 * argc - 16;
    RValue_CopyBits(VM_Value(slot), result);
    VM_SetUnset(result);
    return slot;
}

struct TraceScope {
    StackTraceFrame frame;
    explicit TraceScope(const char* name) : frame{g_pStackTraceHead, name, -1} { g_pStackTraceHead = &frame; }
    ~TraceScope() { g_pStackTraceHead = frame.prev; }
};

struct CallRestore {
    VMContext* ctx;
    ZVObjectBase* owner;
    ~CallRestore() {
        g_pVMContext = ctx;
        CurrentArrayOwner = owner;
    }
};

uint8_t* CallScriptId(uint8_t* sp, VMContext* ctx, int id, int argc) {
    CScript* script = Script_GetByIndex(id - 100000);
    if (script != nullptr && script->code == nullptr && script->compiledEntry != nullptr &&
        script->compiledEntry->function != nullptr) {
        // A compiled script: a native call with the values on the stack.
        RValue result;
        VM_SetUndefined(&result);
        {
            CallRestore restore{ctx, CurrentArrayOwner};
            VMValueArray values(sp, argc);
            ArgumentArray args{values.get(), argc};
            Script_Call(id - 100000, SelfOf(ctx), rv::AsInstance(ctx->other), argc, &result, &args);
        }
        if (g_VMUnwind.pending) return sp;
        return PlaceResult(sp, argc, &result);
    }
    return VM_CallCode(script, argc, sp, ctx, nullptr);
}

}  // namespace

uint8_t* VM_CallBuiltinAt(uint8_t* sp, VMContext* ctx, int id, int argc) {
    RValue result;
    VM_SetUndefined(&result);
    if (id < 0 || id >= g_BuiltinFunctionTable.count || g_BuiltinFunctionTable.entries[id].handler == nullptr) {
        Error_Raise("function %d does not exist", id);
        return PlaceResult(sp, argc, &result);
    }
    const BuiltinFunction& entry = g_BuiltinFunctionTable.entries[id];
    {
        CallRestore restore{ctx, CurrentArrayOwner};
        FunctionRunningScope running(entry.name);
        TraceScope trace(entry.name);
        VMValueArray values(sp, argc);
        // Where the arguments lie on the VM stack, for the try hook (a
        // handler that throws leaves no stale copy behind).
        struct ArgsScope {
            VMContext* ctx;
            ArgsScope(VMContext* c, uint8_t* onStack, RValue* seen) : ctx(c) {
                ctx->builtinArgs = onStack;
                ctx->builtinArgsCopy = seen != reinterpret_cast<RValue*>(onStack) ? seen : nullptr;
            }
            ~ArgsScope() { ctx->builtinArgsCopy = nullptr; }
        } argsScope(ctx, sp, values.get());
        entry.handler(result, SelfOf(ctx), rv::AsInstance(ctx->other), argc, values.get());
    }
    if (g_VMUnwind.pending) {
        RValue_Destroy(&result);
        return sp;
    }
    return PlaceResult(sp, argc, &result);
}

VM_HANDLER(VM_CallBuiltinFast) {
    const int argc = static_cast<int>(w & 0xFFFFu);
    VMProtectNone protect;
    return VM_CallBuiltinAt(sp, ctx, static_cast<int32_t>(*operand), argc);
}

VM_HANDLER(VM_CallScriptFast) {
    const int argc = static_cast<int>(w & 0xFFFFu);
    return CallScriptId(sp, ctx, static_cast<int32_t>(*operand), argc);
}

VM_HANDLER(DoCall) {
    const uint32_t t = VM_Type1(w);
    int argc = static_cast<int>(w & 0xFFFFu);
    if ((ctx->StackEnd() - sp) / 16 < argc) {
        VM_Error(ctx, "DoCall :: Execution Error - the stack holds fewer arguments than the call takes");
        return sp;
    }
    if (t == VM_TYPE_INT && (w & 0x40000000u) != 0) {
        int32_t id = static_cast<int32_t>(*operand);
        if (id < 100000) return VM_CallBuiltinAt(sp, ctx, id, argc);
        if (id > 500000) {
            RValue result;
            VM_SetUndefined(&result);
            {
                VMValueArray values(sp, argc);
                Extension_CallById(SelfOf(ctx), rv::AsInstance(ctx->other), id, argc, values.get(), &result);
            }
            return PlaceResult(sp, argc, &result);
        }
        if (id == 499999) {
            // The script id is the top value, counted in the argument count.
            if (argc < 1) {
                VM_Error(ctx, "DoCall :: Execution Error - no script id on the stack");
                return sp;
            }
            id = RValue_ToInt32(VM_Value(sp));
            VM_ReleaseItem(sp, VM_TYPE_VARIABLE);
            sp += 16;
            argc -= 1;
            if (id < 100000 || id > 500000) {
                VM_Error(ctx, "call to non-existent script\n");
                RValue result;
                VM_SetUndefined(&result);
                return PlaceResult(sp, argc, &result);
            }
        }
        return CallScriptId(sp, ctx, id, argc);
    }
    if (t == VM_TYPE_VARIABLE) {
        if ((ctx->StackEnd() - sp) / 16 < argc + 2) {
            VM_Error(ctx, "DoCall :: Execution Error - the stack holds fewer arguments than the call takes");
            return sp;
        }
        RValue callable;
        VM_TakeValue(sp, &callable);
        RValue selfValue;
        VM_TakeValue(sp + 16, &selfValue);
        sp += 32;
        RValue result;
        VM_SetUndefined(&result);
        const uint32_t kind = callable.Kind();
        if (kind == VALUE_UNSET) {
            JS_ThrowReferenceError("Invalid callv target");
            return PlaceResult(sp, argc, &result);
        }
        if ((kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL) &&
            !Function_IsCallable(&callable)) {
            Error_Raise("attempting to call invalid function with script index %d", RValue_ToInt32(&callable));
            return PlaceResult(sp, argc, &result);
        }
        if (!Function_IsCallable(&callable)) {
            if (!g_badRefsIgnored) Error_Raise("Invalid callv target #2");
            return PlaceResult(sp, argc, &result);
        }
        // The self value: a struct or instance directly, else the first
        // instance its number names, else the current self.
        CInstance* self = SelfOf(ctx);
        if (selfValue.Kind() == VALUE_STRUCT && selfValue.obj != nullptr) {
            self = rv::AsInstance(selfValue.obj);
        } else if (selfValue.Kind() == VALUE_NUMBER || selfValue.Kind() == VALUE_INT32 || selfValue.Kind() == VALUE_REF ||
                   selfValue.Kind() == VALUE_INT64) {
            if (CInstance* found = With_GetFirstInstance(SelfOf(ctx), rv::AsInstance(ctx->other), RValue_ToInt32(&selfValue)))
                self = found;
        }
        RValue* pointers[64];
        RValue** args = pointers;
        RValue** heap = nullptr;
        if (argc > 64) heap = args = static_cast<RValue**>(MemAlloc(sizeof(RValue*) * static_cast<size_t>(argc)));
        {
            VMValueArray values(sp, argc);
            for (int i = 0; i < argc; ++i) args[i] = values.get() + i;
            CallRestore restore{ctx, CurrentArrayOwner};
            struct Free {
                RValue** p;
                ~Free() { MemFree(p); }
            } freeHeap{heap};
            Method_Call(self, rv::AsInstance(ctx->other), &result, argc, &callable, argc > 0 ? args : nullptr);
        }
        if (g_VMUnwind.pending) return sp;
        return PlaceResult(sp, argc, &result);
    }
    VM_Error(ctx, "DoCall :: Execution Engine type error");
    return sp;
}

// ---- returns ----

VM_HANDLER(VM_Ret) {
    (void)operand;
    const uint32_t t = VM_Type1(w);
    // The returned item becomes a whole value (a typed item copied raw into a
    // value slot would leave its kind word undefined).
    if (t == VM_TYPE_ERROR) {
        sp -= 16;
        VM_SetUndefined(VM_Value(sp));
    } else if (VM_StackSize(t) > 0) {
        sp = VM_ItemToValue(sp, t);
    } else {
        sp -= 16;
        VM_SetUndefined(VM_Value(sp));
    }
    if (ctx->depth <= 0) {
        ctx->returned = true;
        // The returned item is gone from the body's stack (into the result).
        ctx->endState = true;
        ctx->skipTop = t != VM_TYPE_ERROR && VM_StackSize(t) > 0 ? 1 : 0;
        ctx->position = ctx->size;
        ctx->nextIndex = ctx->positionMap[ctx->size / 4];
        return sp;
    }
    RValue value;
    VM_TakeValue(sp, &value);
    // The rest of the called body's stack goes with the call.
    VM_ReleaseBodyItems(ctx, t != VM_TYPE_ERROR && VM_StackSize(t) > 0 ? 1 : 0);
    uint8_t* top = VM_ReturnFromCall(sp, ctx) - 16;
    RValue_CopyBits(VM_Value(top), &value);
    VM_SetUnset(&value);
    return top;
}

VM_HANDLER(VM_Exit) {
    (void)operand;
    (void)w;
    if (ctx->depth <= 0) {
        ctx->endState = true;
        ctx->position = ctx->size;
        ctx->nextIndex = ctx->positionMap[ctx->size / 4];
        return sp;
    }
    // What the called body left on its stack goes with the call.
    VM_ReleaseBodyItems(ctx, 0);
    uint8_t* top = VM_ReturnFromCall(sp, ctx) - 16;
    VM_SetUndefined(VM_Value(top));
    return top;
}
