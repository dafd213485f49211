// Handlers that move values: constants and variables of every scope pushed,
// stores into variables, popz, dup and the break sub-operations.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Error.h"
#include "core/GC.h"
#include "core/Method.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ValueSet.h"
#include "core/VariableNames.h"
#include "core/Convert.h"
#include "core/JSConvert.h"
#include "core/Property.h"
#include "script/Code_Class.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Variable_BuiltIn.h"
#include "shell/GameData.h"
#include "vm/VM_Internal.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"

namespace {

// The lowest int32 stands for "no index given". Index -1 and other small negative numbers stay
// ordinary indices, so they still reach the array code and can be reported as out of range.
constexpr int32_t kIndexNone = static_cast<int32_t>(0x80000000u);

// The saved array references of the array sub-operations.
RValue g_savedArrayRef;
RValue g_savedArrayRef2;
// The element the last pushac addressed: the only pointer the array
// sub-operations follow.
void* g_pushacElement = nullptr;

// One decoded variable reference. DecodeRef fills it once, and ReadVariable and WriteVariable then
// switch on its selector. The defaults matter: a word without an operand sets the selector only,
// leaving id at -1 and index at kIndexNone.
struct VarRef {
    int32_t id = -1;
    int32_t index = kIndexNone;
    int32_t selector = -1;
    bool reference = false;
    // Set together with reference only; DecodeRef never sets it for a plain read or store.
    bool grow = false;
};

// Decodes a reference operand, popping the index and the selector it takes
// from the stack (index on top).
uint8_t* DecodeRef(uint32_t w, uint8_t* sp, const uint32_t* operand, VarRef* r) {
    // Without this bit the operand is not read at all; the instruction word carries the selector
    // and nothing is popped.
    if ((w & 0x40000000u) == 0) {
        r->selector = VM_Immediate(w);
        return sp;
    }
    const uint32_t word = *operand;
    r->id = static_cast<int32_t>(word & 0x07FFFFFFu);
    r->reference = (word & 0x10000000u) != 0;
    // The high bit has two meanings. Alone it says "whole variable, no index on the stack"; beside
    // the reference bit it asks for growth and an index is popped after all. So 0x80000005 is
    // variable 5 with nothing popped, 0x00000005 is variable 5 with a popped index, and 0x90000005
    // is a growing reference with a popped index.
    r->grow = (word & 0x80000000u) != 0 && r->reference;
    if ((word & 0x80000000u) == 0 || r->grow) {
        r->index = VM_Read<int32_t>(sp);
        sp += 4;
    }
    if ((word & 0x20000000u) != 0) {
        r->selector = VM_Immediate(w);
    } else {
        r->selector = VM_Read<int32_t>(sp);
        sp += 4;
        // The stack-top and dynamic-member selectors take values from the
        // stack that only an immediate selector shows: from the stack they
        // name nothing.
        if (r->selector == -9 || r->selector == -10) r->selector = -14;
    }
    // The offset applies to a selector from either source, and last. Selector 3 becomes 100003,
    // which is not negative and so takes the default case of ReadVariable and WriteVariable.
    if ((word & 0x40000000u) != 0) r->selector += 100000;
    return sp;
}

// Never returns null, because its result goes straight into %s arguments of the error formats.
const char* NameOf(int selector, int id) {
    const char* n = Variable_GetName(selector, id);
    return n != nullptr ? n : "<unknown variable>";
}

// The kinds that ReadFromTarget takes as an instance id once converted to int32. The -9 store in
// WriteVariable has its own list, which does not include strings.
bool NumberLike(uint32_t kind) {
    return kind == VALUE_NUMBER || kind == VALUE_STRING || kind == VALUE_INT32 || kind == VALUE_INT64 ||
           kind == VALUE_BOOL || kind == VALUE_REF;
}

CInstance* Self(VMContext* ctx) { return rv::AsInstance(ctx->self); }

// A selector as error texts show it: self's instance id in place of -1.
int SelectorShown(VMContext* ctx, int selector) {
    // The object kind is tested before the cast, since self may be an object that is no instance
    // and then has no instance id to show. In that case the text keeps -1.
    if (selector == -1 && ctx->self != nullptr && ctx->self->objectKind == OBJECT_KIND_INSTANCE)
        return Self(ctx)->id;
    return selector;
}
CInstance* Other(VMContext* ctx) { return rv::AsInstance(ctx->other); }

// Gives null when no code is running in the context; the -16 scope then fails, and the break
// operations on the static struct treat it as nothing stored.
ZVObjectBase* StaticStruct(VMContext* ctx) {
    return ctx->code != nullptr ? CCode_GetMethodPrototype(ctx->code) : nullptr;
}

// The builtin-variable ids of the argument variables.
int ArgumentRelativeId() {
    // The builtin variables are registered again for each game; the id is
    // looked up again whenever the table changed.
    static int id = -1;
    // Starts at the largest value so that the first call does the lookup unless the table's
    // counter has that very value. A failed lookup is remembered too, until the counter changes,
    // so callers must test for a negative id.
    static uint32_t generation = ~0u;
    if (__builtin_expect(generation != g_BuiltinVarGeneration, 0)) {
        id = BuiltinVar_Find("argument_relative");
        generation = g_BuiltinVarGeneration;
    }
    return id;
}

// Stores a value into a slot of the Locals object. The object is the
// collector's holder only when the store can report a reference; a plain
// value over a plain value is a copy of its bits.
void StoreLocal(ZVObjectBase* locals, RValue* slot, const RValue* value, int32_t index) {
    // The test comes first because this branch runs without the protect scope below. A managed
    // kind on either side still goes through Array_SetValue, which gets the holder and the index;
    // Assign takes neither and writes the whole slot.
    if (VM_StoreReportsNothing(slot, value, index)) {
        if (!RValue_IsManagedKind(slot->kind) && !RValue_IsManagedKind(value->kind))
            slot->Assign(*value);
        else
            Array_SetValue(slot, value, locals, index);
        return;
    }
    GCProtectScope protect(locals);
    Array_SetValue(slot, value, locals, index);
}

// Reads the variable of a target value (scopes -9 and -10).
bool ReadFromTarget(VMContext* ctx, const RValue* target, const VarRef& r, RValue* out) {
    const uint32_t kind = target->Kind();
    if (kind == VALUE_STRUCT) {
        if (target->obj == nullptr) return false;
        return Variable_GetValue(target->obj, r.id, r.index, out, r.reference, r.grow);
    }
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
        if (!g_badRefsIgnored) {
            if (kind == VALUE_UNSET)
                Error_Raise("Variable %s.%s(%d, %d) cannot be resolved.", "<unknown>", NameOf(-9, r.id), r.id, r.index);
            else
                Error_Raise("Variable %s.%s(%d, %d) cannot be resolved.", "undefined", NameOf(-9, r.id), r.id, r.index);
        }
        // Undefined with a true result means "already dealt with": PushVariable sees a set value
        // and adds no second error. With g_badRefsIgnored the read gives undefined silently.
        VM_SetUndefined(out);
        return true;
    }
    const int32_t sel = RValue_ToInt32(target);
    if (sel == -1 || sel == -2) {
        ZVObjectBase* obj = sel == -1 ? ctx->self : ctx->other;
        return obj != nullptr && Variable_GetValue(obj, r.id, r.index, out, r.reference, r.grow);
    }
    if (NumberLike(kind)) {
        if (!Variable_GetByInstanceIdQuiet(sel, r.id, r.index, out, r.reference, r.grow)) {
            // The quiet lookup fails for more than one reason. The not-found flag tells a missing
            // instance, which gets this text, from a failed read of an existing one.
            if (Variable_GetInstanceNotFound()) Error_Raise("Unable to find instance for object index %d", sel);
            return false;
        }
        return true;
    }
    CInstance* inst = With_GetFirstInstance(Self(ctx), Other(ctx), sel);
    if (inst == nullptr) {
        Error_Raise("Unable to get object for index %d\n", sel);
        return false;
    }
    return Variable_GetValue(rv::AsObject(inst), r.id, r.index, out, r.reference, r.grow);
}

// Three owners by id: a variable whose flags are 1 lives in the global object, an id from
// "argument_relative" up to 9999 goes to the builtin table, and the rest are read from self. The
// builtin range does not need self to be set, the last case does.
bool ReadBuiltinScope(VMContext* ctx, const VarRef& r, RValue* out) {
    if (Variable_GetFlags(r.id) == 1) return Variable_GetValue(g_pGlobal, r.id, r.index, out, r.reference, r.grow);
    const int rel = ArgumentRelativeId();
    if (rel >= 0 && r.id >= rel && r.id < 10000) return BuiltinVar_Get(Self(ctx), r.id, r.index, out);
    return ctx->self != nullptr && Variable_GetValue(ctx->self, r.id, r.index, out, r.reference, r.grow);
}

// The argument number a scope -15 reference names, -1 for none.
int ArgumentNumber(const VarRef& r, int* index) {
    // With "argument_relative" at 40, "argument" is 41 and "argument0" is 42. Id 45 therefore
    // gives 3, id 57 gives 15, and id 58 gives -1. This holds only while the builtins are
    // registered in that order.
    const int rel = ArgumentRelativeId();
    // Registered right after "argument_relative": "argument", then
    // "argument0" to "argument15".
    const int argumentId = rel >= 0 ? rel + 1 : -1;
    const int argument0 = rel >= 0 ? rel + 2 : -1;
    if (rel < 0 || r.id <= rel) return -1;
    if (r.id == argumentId) {
        // For "argument" the index is the argument number itself, so it is used up here and
        // cleared; left in place it would be applied again as an element index. Without an index
        // the result is kIndexNone, which is negative, and callers take it as no argument.
        const int n = r.index;
        *index = kIndexNone;
        return n;
    }
    if (argument0 < 0 || r.id < argument0 || r.id > argument0 + 15) return -1;
    return r.id - argument0;
}

// A variable of an object without creating it: the slot array's element
// when it covers the id, else the own map's entry; null when absent.
RValue* FindOwnVariable(ZVObjectBase* obj, int id) { return Variable_OwnSlot(obj, id); }

// The same, made (unset) when absent: the slot a store writes.
RValue* OwnVariableForStore(ZVObjectBase* obj, int id) {
    if (RValue* slot = Variable_OwnSlot(obj, id)) return slot;
    return obj->GetSlot(id);
}

// The object a struct value holds, or null.
ZVObjectBase* StructOf(const RValue* value) {
    return value != nullptr && value->Kind() == VALUE_STRUCT ? value->obj : nullptr;
}

// The object holding the arguments of the scope `depth` levels out (depth 1
// and up): the Locals object's outer-scope link followed depth times; in that
// Locals object variable 0 holds an object whose variable 1 holds the
// argument values by index. Null, after the error, when the chain ends early
// or a link holds no object.
ZVObjectBase* OuterArguments(VMContext* ctx, int argument, int depth) {
    // The argument number serves only the error text. Callers pick the value out of the returned
    // object themselves, and must stop on null without reporting again in their own words.
    ZVObjectBase* scope = ctx->locals;
    for (int i = 0; i < depth && scope != nullptr; ++i) scope = VM_OuterScope(scope);
    ZVObjectBase* first = scope != nullptr ? StructOf(FindOwnVariable(scope, 0)) : nullptr;
    ZVObjectBase* arguments = first != nullptr ? StructOf(FindOwnVariable(first, 1)) : nullptr;
    if (arguments == nullptr) VM_Error(ctx, "Unable to find any instance for argument scope '%d / %d'", argument, depth);
    return arguments;
}

// The result has three outcomes. False means the read failed, true with out still unset means the
// variable exists nowhere or was never set, and true with a value is success; PushVariable words
// its errors by this. So out must come in unset. The target is needed for selectors -9 and -10 and
// the key for -10; the other cases never touch them, which is why null may be passed.
bool ReadVariable(VMContext* ctx, const VarRef& r, RValue* out, const RValue* target, const RValue* key) {
    switch (r.selector) {
    case -1:
    case -2: {
        ZVObjectBase* obj = r.selector == -1 ? ctx->self : ctx->other;
        return obj != nullptr && Variable_GetValue(obj, r.id, r.index, out, r.reference, r.grow);
    }
    case -5: return g_pGlobal != nullptr && Variable_GetValue(g_pGlobal, r.id, r.index, out, r.reference, r.grow);
    case -6: return ReadBuiltinScope(ctx, r, out);
    case -16: {
        ZVObjectBase* st = StaticStruct(ctx);
        return st != nullptr && Variable_GetValue(st, r.id, r.index, out, r.reference, r.grow);
    }
    case -7: {
        if (ctx->locals == nullptr) return false;
        // A whole read must not create the local. When it is absent, out stays unset and true is
        // returned, which makes PushVariable report a variable not set before reading.
        if (!r.reference && r.index == kIndexNone) {
            // The whole value of a local: a counted copy.
            if (const RValue* found = FindOwnVariable(ctx->locals, r.id)) out->InitCopy(*found);
            return true;
        }
        // An indexed or reference read may create the slot, unlike the whole read above.
        RValue* slot = OwnVariableForStore(ctx->locals, r.id);
        if (slot == nullptr) return false;
        // A reference needs an array to point into, so any other value in the local is destroyed
        // and replaced by an empty array. The barrier follows because the Locals object now holds
        // an array the collector has not seen there.
        if (r.reference && slot->Kind() != VALUE_ARRAY) {
            RValue_Destroy(slot);
            slot->arr = Array_Create(0);
            slot->flags = 0;
            slot->kind = VALUE_ARRAY;
            GC_WriteBarrier(ctx->locals, slot->arr);
        }
        return Array_GetElement(out, slot, ctx->locals, r.index, r.reference, r.grow);
    }
    case -8: {
        // Ids from 100000 up are tried in the Locals object first. An absent or unset local, or a
        // failed element read, falls through to self, so for example id 100002 can come from
        // either place.
        if (r.id >= 100000 && ctx->locals != nullptr) {
            RValue* slot = FindOwnVariable(ctx->locals, r.id);
            if (slot != nullptr && slot->Kind() != VALUE_UNSET &&
                Array_GetElement(out, slot, ctx->locals, r.index, r.reference, r.grow))
                return true;
        }
        return ctx->self != nullptr && Variable_GetValue(ctx->self, r.id, r.index, out, r.reference, r.grow);
    }
    case -9: return ReadFromTarget(ctx, target, r, out);
    case -10: {
        const uint32_t kind = target->Kind();
        if (kind == VALUE_ARRAY) {
            // The target is const here, while the element read is given a modifiable value, so it
            // works on a local copy. The key is cut toward zero: 2.9 reads element 2.
            RValue container(*target);
            return Array_GetElement(out, &container, ctx->self, static_cast<int>(RValue_ToReal(key)), false, false);
        }
        if (kind == VALUE_STRUCT) {
            if (target->obj == nullptr) return false;
            RValue name;
            if (JS_ToString(&name, key) != 0) return false;
            RValue* member = ZVObjectBase::FindSlotByName(target->obj, name.AsString());
            // An absent member is an ordinary result for access by key and reads as undefined
            // without an error. A key that cannot be turned into a string makes the read fail
            // instead.
            if (member == nullptr || member->Kind() == VALUE_UNSET)
                VM_SetUndefined(out);
            else
                out->InitCopy(*member);
            return true;
        }
        if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
            if (!g_badRefsIgnored)
                Error_Raise("Variable %s.%s(%d, %d) cannot be resolved.", "undefined", NameOf(-9, r.id), r.id, r.index);
            VM_SetUndefined(out);
            return true;
        }
        // What is neither array, struct nor undefined is taken as an object number, and the member
        // is read from the first instance found for it.
        CInstance* inst = With_GetFirstInstance(Self(ctx), Other(ctx), RValue_ToInt32(target));
        if (inst == nullptr) {
            Error_Raise("Unable to get object for index %d\n", RValue_ToInt32(target));
            return false;
        }
        RValue name;
        if (JS_ToString(&name, key) != 0) return false;
        RValue* member = ZVObjectBase::FindSlotByName(rv::AsObject(inst), name.AsString());
        if (member == nullptr || member->Kind() == VALUE_UNSET)
            VM_SetUndefined(out);
        else
            out->InitCopy(*member);
        return true;
    }
    case -13: {
        // The id packs two bytes: the low one is the argument, the next one the number of scopes
        // outward. 0x0203 is argument 3 two scopes out; 0x0003 is argument 3 of the running call
        // and comes from g_pCurrentArguments.
        const int argument = r.id & 0xFF;
        const int depth = (r.id >> 8) & 0xFF;
        if (depth != 0) {
            ZVObjectBase* arguments = OuterArguments(ctx, argument, depth);
            if (arguments == nullptr) return false;
            // An argument the scope never set stays unset (the read reports it).
            if (const RValue* found = FindOwnVariable(arguments, argument)) out->InitCopy(*found);
            return true;
        }
        // Indices at or beyond the count read undefined.
        if (argument >= g_CurrentArgumentCount || g_pCurrentArguments == nullptr) {
            VM_SetUndefined(out);
            return true;
        }
        out->InitCopy(g_pCurrentArguments[argument]);
        return true;
    }
    // Leaves out unset on purpose of the contract above, so PushVariable reports the variable as
    // not set and pushes undefined. DecodeRef sends selectors -9 and -10 that came from the stack
    // here.
    case -14: return true;
    case -15: {
        int index = r.index;
        const int n = ArgumentNumber(r, &index);
        // Only ids up to "argument_relative" fail. An argument that was not passed is no error:
        // with argc 2, reading "argument3" gives n = 3 and the result is undefined.
        if (n < 0 && r.id <= ArgumentRelativeId()) return false;
        if (n < 0 || n >= ctx->argc || ctx->args == nullptr) {
            VM_SetUndefined(out);
            return true;
        }
        return Array_GetElement(out, &ctx->args[n], ctx->self, index, false, false);
    }
    case -4: Variable_ClearInstanceNotFound(); return Variable_GetByInstanceIdQuiet(-4, r.id, r.index, out);
    default:
        if (r.selector == -3 || r.selector >= 0) {
            if (!Variable_GetByInstanceIdQuiet(r.selector, r.id, r.index, out, r.reference, r.grow)) {
                // The not-found flag must have been cleared before the read, or an earlier miss
                // would be reported for this one; PushVariable does that at its start.
                if (Variable_GetInstanceNotFound())
                    VM_Error(ctx, "Unable to find any instance for object index '%d' name '%s'", r.selector,
                             Object_GetTargetName(Self(ctx), Other(ctx), r.selector));
                return false;
            }
            return true;
        }
        return false;
    }
}

// Returns false when Pop should report a failed store. Some cases return true without storing,
// either because they raised their own error or because there is nowhere to store. Pop passes its
// own target and key, which stay unset for selectors that do not use them.
bool WriteVariable(VMContext* ctx, const VarRef& r, RValue* value, const RValue* target, const RValue* key) {
    switch (r.selector) {
    case -1:
    case -2: {
        ZVObjectBase* obj = r.selector == -1 ? ctx->self : ctx->other;
        return obj != nullptr && Variable_SetValue(obj, r.id, r.index, value);
    }
    case -5: return g_pGlobal != nullptr && Variable_SetValue(g_pGlobal, r.id, r.index, value);
    case -6:
        if (Variable_GetFlags(r.id) == 1) return Variable_SetValue(g_pGlobal, r.id, r.index, value);
        if (ArgumentRelativeId() >= 0 && r.id >= ArgumentRelativeId() && r.id < 10000) {
            const BuiltinVariable* entry = BuiltinVar_GetEntry(r.id);
            // The setter is checked before the call so that a builtin that cannot be written is
            // named in the error rather than passed to BuiltinVar_Set.
            if (entry == nullptr || entry->setter == nullptr) {
                Error_Raise("unable to set built in variable %s\n", BuiltinVar_GetName(r.id));
                return false;
            }
            return BuiltinVar_Set(Self(ctx), r.id, r.index, value);
        }
        return ctx->self != nullptr && Variable_SetValue(ctx->self, r.id, r.index, value);
    case -8:
        if (Variable_GetFlags(r.id) == 1) return Variable_SetValue(g_pGlobal, r.id, r.index, value);
        return ctx->self != nullptr && Variable_SetValue(ctx->self, r.id, r.index, value);
    case -7: {
        // Without a Locals object the value is dropped and the store counts as done.
        if (ctx->locals == nullptr) return true;
        RValue* slot = OwnVariableForStore(ctx->locals, r.id);
        if (slot == nullptr) return false;
        StoreLocal(ctx->locals, slot, value, r.index);
        return true;
    }
    case -16: {
        ZVObjectBase* st = StaticStruct(ctx);
        if (st == nullptr) return false;
        // The static struct is the protected holder while the value goes in, for the same reason
        // as the Locals object in StoreLocal.
        GCProtectScope protect(st);
        return Variable_SetValue(st, r.id, r.index, value);
    }
    case -15: {
        int index = r.index;
        const int n = ArgumentNumber(r, &index);
        // Writes at or beyond the argument count fail and touch nothing.
        if (n < 0 || n >= ctx->argc || ctx->args == nullptr) return false;
        Array_SetValue(&ctx->args[n], value, ctx->self, index);
        return true;
    }
    case -13: {
        const int argument = r.id & 0xFF;
        const int depth = (r.id >> 8) & 0xFF;
        if (depth != 0) {
            ZVObjectBase* arguments = OuterArguments(ctx, argument, depth);
            if (arguments == nullptr) return false;
            GCProtectScope protect(arguments);
            // GetSlot makes the slot when the outer scope never set that argument, so a store can
            // add what the matching read would report as unset.
            RValue* slot = arguments->GetSlot(argument);
            if (slot == nullptr) return false;
            // The old content is released first because InitCopy then fills the slot as if it were
            // empty. The value itself was already taken off the stack by Pop.
            RValue_Destroy(slot);
            slot->InitCopy(*value);
            // This path writes the slot directly instead of through Array_SetValue, so it has to
            // tell the collector itself that the arguments object now refers to a struct or an
            // array.
            if (ZVObjectBase* held = StructOf(slot)) GC_WriteBarrier(arguments, held);
            if (slot->Kind() == VALUE_ARRAY && slot->arr != nullptr) GC_WriteBarrier(arguments, slot->arr);
            return true;
        }
        // Stricter than the read: with two arguments passed, reading argument 2 gives undefined,
        // but storing into it fails.
        if (argument >= g_CurrentArgumentCount || g_pCurrentArguments == nullptr) return false;
        RValue_Destroy(&g_pCurrentArguments[argument]);
        g_pCurrentArguments[argument].InitCopy(*value);
        return true;
    }
    case -9: {
        const uint32_t kind = target->Kind();
        if (kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL || kind == VALUE_REF) {
            const int32_t sel = RValue_ToInt32(target);
            if (sel == -1 || sel == -2) {
                ZVObjectBase* obj = sel == -1 ? ctx->self : ctx->other;
                return obj != nullptr && Variable_SetValue(obj, r.id, r.index, value);
            }
            return Variable_SetByInstanceIdOrReport(sel, r.id, r.index, value);
        }
        if (kind == VALUE_STRUCT && target->obj != nullptr) return Variable_SetValue(target->obj, r.id, r.index, value);
        // Also reached by a struct value whose object is null. The error is raised here, and true
        // keeps Pop from adding its read-only message.
        if (!g_badRefsIgnored)
            Error_Raise("Variable %s.%s(%d, %d) cannot be resolved.", kind == VALUE_UNSET ? "<unknown>" : "undefined",
                        NameOf(-9, r.id), r.id, r.index);
        return true;
    }
    case -10: {
        const uint32_t kind = target->Kind();
        if (kind == VALUE_ARRAY) {
            RValue container(*target);
            Array_SetValue(&container, value, ctx->self, static_cast<int>(RValue_ToReal(key)));
            return true;
        }
        if (kind == VALUE_STRUCT && target->obj != nullptr) {
            RValue name;
            // The key becomes the property name, so both a failed conversion and a result that is
            // not a string end the store before anything is added to the object.
            if (JS_ToString(&name, key) != 0 || name.Kind() != VALUE_STRING) {
                Error_Raise("could not convert array-style access key to a string");
                return false;
            }
            target->obj->AddRValue(name.AsString(), value, VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
            return true;
        }
        if (!g_badRefsIgnored) {
            RValue name;
            JS_ToString(&name, key);
            Error_Raise("Variable %s[%s](%d, %d) cannot be resolved.", "<unknown>", name.AsString(), r.id, r.index);
        }
        return true;
    }
    case -3:
    case -4:
    case -11:
    case -12:
    // Pop's closing check leaves out these same five selectors, so that the store is reported
    // once. A selector added here must be added there too.
    case -14:
        VM_Error(ctx, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.selector,
                 NameOf(r.selector, r.id));
        return false;
    default:
        if (r.selector >= 0) return Variable_SetByInstanceIdOrReport(r.selector, r.id, r.index, value);
        VM_Error(ctx, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.selector,
                 NameOf(r.selector, r.id));
        return false;
    }
}

// Pushes a variable (type-5 operand).
uint8_t* PushVariable(uint32_t w, uint8_t* sp, const uint32_t* operand, VMContext* ctx) {
    VarRef r;
    sp = DecodeRef(w, sp, operand, &r);
    // Both error states are shared with other reads and only ever set on failure by them, so they
    // are emptied first; the messages further down are chosen by what this read leaves in them.
    Variable_ClearInstanceNotFound();
    ArrayIndexError_Clear();
    // The whole value of a local or an argument that holds no collected
    // object (or while no holder is protected) is copied straight onto the stack.
    if (!r.reference && r.index == kIndexNone) {
        const RValue* found = nullptr;
        if (r.selector == -7) {
            if (ctx->locals != nullptr) found = FindOwnVariable(ctx->locals, r.id);
        } else if (r.selector == -15) {
            int index = r.index;
            // A bare "argument" without an index yields a negative number here and goes on to the
            // general read.
            const int n = ArgumentNumber(r, &index);
            if (n >= 0 && index == kIndexNone && n < ctx->argc && ctx->args != nullptr) found = &ctx->args[n];
        }
        // An unset value is refused so that the general path can report it. Property objects in
        // arguments are refused too, because a plain copy would push the object itself.
        if (found != nullptr && found->Kind() != VALUE_UNSET &&
            (g_GCProtectedCount == 0 || VM_StoreReportsNothing(found, found, kIndexNone)) &&
            (r.selector == -7 || !RValue_IsPropertyObject(found))) {
            uint8_t* slot = sp - 16;
            VM_Value(slot)->InitCopy(*found);
            return slot;
        }
    }
    VMProtectNone protect;
    RValue out;
    bool ok;
    uint8_t* slot;
    // The target on top is replaced by the member read from it, so the stack depth does not
    // change. The inner braces end the view before the item beneath it is released, and out holds
    // its own value by then.
    if (r.selector == -9) {
        {
            const VMStackView target(sp);
            ok = ReadVariable(ctx, r, &out, target, nullptr);
        }
        VM_ReleaseItem(sp, VM_TYPE_VARIABLE);
        slot = sp;
    } else if (r.selector == -10) {
        {
            // Container on top, key 16 bytes above it in memory. Both are released and one result
            // takes the key's place, so the stack ends 16 bytes shorter.
            const VMStackView container(sp);
            const VMStackView key(sp + 16);
            ok = ReadVariable(ctx, r, &out, container, key);
        }
        VM_ReleaseItem(sp, VM_TYPE_VARIABLE);
        VM_ReleaseItem(sp + 16, VM_TYPE_VARIABLE);
        slot = sp + 16;
    } else {
        ok = ReadVariable(ctx, r, &out, nullptr, nullptr);
        slot = sp - 16;
    }
    if (ok && out.Kind() == VALUE_UNSET)
        VM_Error(ctx, "Variable %s.%s(%d, %d) not set before reading it.",
                 Object_GetTargetName(Self(ctx), Other(ctx), r.selector), NameOf(r.selector, r.id), r.id, r.index);
    else if (!ok) {
        // An index error comes first, as it is the most exact cause; then a missing instance; the
        // last text covers the rest.
        if (ArrayIndexError.set)
            VM_Error(ctx, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
                     ArrayIndexError.index, ArrayIndexError.length, r.selector, NameOf(r.selector, r.id), r.id, r.index);
        else if (Variable_GetInstanceNotFound())
            VM_Error(ctx, "Unable to find any instance for object index '%d' name '%s'", r.selector,
                     Object_GetTargetName(Self(ctx), Other(ctx), r.selector));
        else
            VM_Error(ctx, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", SelectorShown(ctx, r.selector),
                     NameOf(r.selector, r.id), r.id, r.index);
    }
    // Errors suppressed: the slot holds undefined.
    if (out.Kind() == VALUE_UNSET) VM_SetUndefined(&out);
    // The bits move to the stack and out is marked unset, so the value has one owner. Without the
    // second step the destructor of out would release what the stack now holds.
    RValue_CopyBits(VM_Value(slot), &out);
    VM_SetUnset(&out);
    return slot;
}

// Reads a typed value of the stack into a fresh 16-byte value; returns the
// stack pointer after it. Sets *bad for a type that cannot be stored.
uint8_t* TakeValue(uint8_t* sp, uint32_t type, bool referenceLayout, RValue* out, bool* bad) {
    switch (type) {
    case VM_TYPE_DOUBLE: *out = RValue(VM_Read<double>(sp)); return sp + 8;
    case VM_TYPE_INT: *out = RValue(static_cast<double>(VM_Read<int32_t>(sp))); return sp + 4;
    case VM_TYPE_LONG: {
        const int64_t v = VM_Read<int64_t>(sp);
        // The layout decides whether a long survives exactly. As a double it is exact only up to
        // 2^53 in size; the reference layout keeps all 64 bits.
        if (referenceLayout) {
            out->i64 = v;
            out->flags = 0;
            out->kind = VALUE_INT64;
        } else {
            *out = RValue(static_cast<double>(v));
        }
        return sp + 8;
    }
    case VM_TYPE_BOOL:
        out->real = VM_Read<int32_t>(sp) != 0 ? 1.0 : 0.0;
        out->flags = 0;
        out->kind = VALUE_BOOL;
        return sp + 4;
    case VM_TYPE_VARIABLE: VM_TakeValue(sp, out); return sp + 16;
    case VM_TYPE_STRING:
        out->str = VM_Read<RefString*>(sp);
        out->flags = 0;
        out->kind = VALUE_STRING;
        VM_Write<RefString*>(sp, nullptr);
        return sp + 8;
    default: *bad = true; return sp + VM_StackSize(type);
    }
}

}  // namespace

// ---------------------------------------------------------------------------

const char* VM_StringConstant(uint32_t index) { return GameData_GetString(static_cast<int>(index)); }
const char* VM_DStringConstant(uint32_t) { return nullptr; }

// Empties the slot as well as releasing it, so a second release of the same item does nothing.
// Types that own nothing are left alone, and the stack pointer is the caller's to move.
void VM_ReleaseItem(uint8_t* sp, uint32_t type) {
    if (type == VM_TYPE_VARIABLE) {
        RValue_Destroy(VM_Value(sp));
        VM_SetUnset(VM_Value(sp));
    } else if (type == VM_TYPE_STRING || type == VM_TYPE_DSTRING) {
        if (RefString* s = VM_Read<RefString*>(sp)) s->Release();
        VM_Write<RefString*>(sp, nullptr);
    }
}

// Widens an item in place to a full 16-byte value. The stack pointer first steps over the item and
// then back 16, so an int returns sp - 12 and a string sp - 8; that much room must be free below
// sp. A variable is returned as it is.
uint8_t* VM_ItemToValue(uint8_t* sp, uint32_t type) {
    RValue v;
    switch (type & 0xFu) {
    case VM_TYPE_DOUBLE: v = RValue(VM_Read<double>(sp)); sp += 8; break;
    case VM_TYPE_FLOAT: v = RValue(static_cast<double>(VM_Read<float>(sp))); sp += 4; break;
    case VM_TYPE_INT: v = RValue(static_cast<double>(VM_Read<int32_t>(sp))); sp += 4; break;
    case VM_TYPE_LONG:
        v.i64 = VM_Read<int64_t>(sp);
        v.kind = VALUE_INT64;
        sp += 8;
        break;
    case VM_TYPE_BOOL:
        v.real = VM_Read<int32_t>(sp) != 0 ? 1.0 : 0.0;
        v.kind = VALUE_BOOL;
        sp += 4;
        break;
    case VM_TYPE_VARIABLE: return sp;
    case VM_TYPE_STRING:
    case VM_TYPE_DSTRING:
        v.str = VM_Read<RefString*>(sp);
        // A null string pointer becomes undefined, so that no string value without text object is
        // made.
        v.kind = v.str != nullptr ? VALUE_STRING : VALUE_UNDEFINED;
        sp += 8;
        break;
    default: VM_SetUndefined(&v); break;
    }
    sp -= 16;
    RValue_CopyBits(VM_Value(sp), &v);
    VM_SetUnset(&v);
    return sp;
}

VM_HANDLER(Push) {
    const uint32_t t = VM_Type1(w);
    switch (t) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG:
        sp -= 8;
        // Copied bytewise because the operand is only aligned for 32-bit words, while the constant
        // takes 8 bytes.
        std::memcpy(sp, operand, 8);
        return sp;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT:
    case VM_TYPE_BOOL:
        sp -= 4;
        std::memcpy(sp, operand, 4);
        return sp;
    case VM_TYPE_VARIABLE: return PushVariable(w, sp, operand, ctx);
    case VM_TYPE_STRING:
    case VM_TYPE_DSTRING: {
        const char* text = t == VM_TYPE_STRING ? VM_StringConstant(*operand) : VM_DStringConstant(*operand);
        sp -= 8;
        // An ordinary string without text still pushes an empty string object. The other string
        // type pushes a null pointer, since VM_DStringConstant has nothing to give; both take 8
        // bytes.
        VM_Write<RefString*>(sp, text != nullptr || t == VM_TYPE_STRING ? new RefString(text != nullptr ? text : "") : nullptr);
        return sp;
    }
    case VM_TYPE_ERROR:
        sp -= 4;
        VM_Write<int32_t>(sp, VM_Immediate(w));
        return sp;
    default: VM_Error(ctx, "Push :: Execution Error - unknown data type %u", t); return sp;
    }
}

namespace {
// The plain copy of a whole value onto the stack, as the general read makes
// it: a set value that reports nothing to a protected holder (or while none
// is protected). False when the general path must read it.
inline bool CopiesPlainly(const RValue* found) {
    return found != nullptr && found->Kind() != VALUE_UNSET &&
           (g_GCProtectedCount == 0 || VM_StoreReportsNothing(found, found, kIndexNone));
}
}  // namespace

// Looks only at the id and the high bit of the operand. It must therefore be used only for plain
// reads of scope -15 with an immediate selector; a reference or a selector on the stack would be
// misread. Whatever it cannot copy plainly goes to Push with the stack untouched.
VM_HANDLER(VM_PushArgumentFast) {
    // A failed lookup gives -1 + 2 = 1, which the test for at least 2 below turns away.
    const int argument0 = ArgumentRelativeId() + 2;
    const int n = static_cast<int>(*operand & 0x07FFFFFFu) - argument0;
    if (argument0 >= 2 && n >= 0 && n <= 15 && n < ctx->argc && ctx->args != nullptr) {
        const RValue* found = &ctx->args[n];
        if ((*operand & 0x80000000u) != 0) {
            if (CopiesPlainly(found) && !RValue_IsPropertyObject(found)) {
                sp -= 16;
                VM_StoreCopy(sp, *found);
                return sp;
            }
        } else if (found->Kind() == VALUE_ARRAY && found->arr != nullptr) {
            // An element in range that is no property object: the copy the
            // general read makes, in place of the popped index.
            RefDynamicArrayOfRValue* array = found->arr;
            const int32_t index = VM_Read<int32_t>(sp);
            // An index out of range is not reported here. It is still on the stack, so Push can
            // pop it again and produce the usual error.
            if (index >= 0 && index < array->length) {
                const RValue* element = &array->items[index];
                if (CopiesPlainly(element) && !RValue_IsPropertyObject(element)) {
                    array->SetDefaultOwner();
                    g_pLastArrayReferenced = nullptr;
                    // The 4-byte index goes and a 16-byte value comes, so the stack grows by 12.
                    sp = sp + 4 - 16;
                    VM_StoreCopy(sp, *element);
                    return sp;
                }
            }
        }
    }
    return Push(w, sp, operand, ctx);
}

// Has the same preconditions as the argument read above. The fallback to Pop is taken before
// anything is popped, as Pop decodes the operands from the start.
VM_HANDLER(VM_PopArgumentFast) {
    const int argument0 = ArgumentRelativeId() + 2;
    const int id = static_cast<int>(*operand & 0x07FFFFFFu);
    const int n = id - argument0;
    if (argument0 < 2 || n < 0 || n > 15 || n >= ctx->argc || ctx->args == nullptr) return Pop(w, sp, operand, ctx);
    int32_t index = kIndexNone;
    uint8_t* p = sp;
    if ((*operand & 0x80000000u) == 0) {
        index = VM_Read<int32_t>(p);
        p += 4;
    }
    RValue value;
    VM_TakeValue(p, &value);
    p += 16;
    // Cleared just before the store, since the check after it would otherwise report an index
    // error left by an earlier instruction.
    ArrayIndexError_Clear();
    Array_SetValue(&ctx->args[n], &value, ctx->self, index);
    if (ArrayIndexError.set)
        VM_Error(ctx, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", ArrayIndexError.index,
                 ArrayIndexError.length, -15, NameOf(-15, id), id, index);
    return p;
}

VM_HANDLER(VM_PopStackTopFast) {
    // A plain value into a struct's own slot that holds a plain value: the
    // copy the general store makes (it finds setters, instances, inherited
    // members and references).
    const VMStackView target(sp);
    const VMStackView value(sp + 16);
    // The target lies on top with the value beneath it. Instances are left to Pop, and so is an
    // unset value; a member that does not exist yet goes there as well, because the slot lookup
    // gives null.
    if (target->Kind() == VALUE_STRUCT && target->obj != nullptr && target->obj->objectKind != OBJECT_KIND_INSTANCE &&
        !RValue_IsManagedKind(value->kind) && value->Kind() != VALUE_UNSET) {
        RValue* slot = FindOwnVariable(target->obj, static_cast<int>(*operand & 0x07FFFFFFu));
        if (slot != nullptr && !RValue_IsManagedKind(slot->kind)) {
            slot->Assign(*value);
            VM_SetUnset(VM_Value(sp + 16));
            // Drops target and value, 16 bytes each. Neither needs a release: the value is of a
            // plain kind and a struct value owns no count.
            return sp + 32;
        }
    }
    return Pop(w, sp, operand, ctx);
}

VM_HANDLER(VM_PushLocalFast) {
    if (ctx->locals != nullptr) {
        const RValue* found = FindOwnVariable(ctx->locals, static_cast<int>(*operand & 0x07FFFFFFu));
        if (CopiesPlainly(found)) {
            sp -= 16;
            VM_StoreCopy(sp, *found);
            return sp;
        }
    }
    // This handler serves two instruction forms, told apart by bits 24 to 28. The fallback must
    // match the form, because the two word their errors differently when the local is unset.
    return ((w >> 24) & 0x1Fu) == 1 ? VM_PushLocal(w, sp, operand, ctx) : Push(w, sp, operand, ctx);
}

VM_HANDLER(VM_PushStackTopFast) {
    // The member of a struct on top of the stack replaces it; the struct's
    // own slot holding a plain value is copied (the general read finds
    // inherited members, accessors and instances).
    const VMStackView target(sp);
    if (target->Kind() == VALUE_STRUCT && target->obj != nullptr && target->obj->objectKind != OBJECT_KIND_INSTANCE) {
        const RValue* found = FindOwnVariable(target->obj, static_cast<int>(*operand & 0x07FFFFFFu));
        if (CopiesPlainly(found) && !RValue_IsManagedKind(found->kind)) {
            // A struct value owns no count: it is overwritten in place.
            VM_Copy16(sp, found);
            // The pointer stays where it is, as the 16-byte member took the place of the 16-byte
            // target.
            return sp;
        }
    }
    return Push(w, sp, operand, ctx);
}

VM_HANDLER(VM_PushImmediate) {
    (void)operand;
    (void)ctx;
    sp -= 4;
    VM_Write<int32_t>(sp, VM_Immediate(w));
    return sp;
}

namespace {
// Pushes exactly one value in every case, so the stack depth does not depend on whether the
// variable exists. A null holder, an absent variable and an unset one all give the same error and
// then undefined. The format must take the name first and the id second.
uint8_t* PushScoped(uint8_t* sp, const uint32_t* operand, VMContext* ctx, ZVObjectBase* holder, int scope,
                    const char* format) {
    const int id = static_cast<int>(*operand & 0x07FFFFFFu);
    RValue out;
    if (holder != nullptr) {
        RValue* found = FindOwnVariable(holder, id);
        if (found != nullptr) out.InitCopy(*found);
    }
    if (out.Kind() == VALUE_UNSET) {
        VM_Error(ctx, format, NameOf(scope, id), id);
        VM_SetUndefined(&out);
    }
    sp -= 16;
    RValue_CopyBits(VM_Value(sp), &out);
    VM_SetUnset(&out);
    return sp;
}
}  // namespace

VM_HANDLER(VM_PushLocal) {
    (void)w;
    return PushScoped(sp, operand, ctx, ctx->locals, -7, "local variable %s(%d) not set before reading it.");
}

VM_HANDLER(VM_PushGlobal) {
    (void)w;
    return PushScoped(sp, operand, ctx, g_pGlobal, -5, "global variable name '%s' index (%d) not set before reading it.");
}

VM_HANDLER(DoPushBuiltin) {
    (void)w;
    const int index = static_cast<int>(*operand & 0x07FFFFFFu);
    sp -= 16;
    VMStackValue slot(sp);
    *slot = RValue(0.0);
    // The slot already holds 0 at this point, so an index out of range or a builtin that yields
    // nothing leaves a number on the stack. The builtin is read without an instance.
    if (index < BuiltinVar_Count()) {
        RValue out;
        BuiltinVar_Get(nullptr, index, kIndexNone, &out);
        if (out.Kind() != VALUE_UNSET) RValue_CopyBits(slot, &out), VM_SetUnset(&out);
    } else {
        VM_Error(ctx, "DoPushBuiltin :: variable index is out of range %d max is %d", index, BuiltinVar_Count());
    }
    return sp;
}

// The first type picks one of three layouts: a stack move, the value on top with the reference
// operands beneath it, or the reference operands on top with the value beneath them. Reading in
// the wrong order would take an index for part of the value.
VM_HANDLER(Pop) {
    const uint32_t t1 = VM_Type1(w);
    const uint32_t t2 = VM_Type2(w);
    if (t1 == VM_TYPE_ERROR) {
        // Stack move: the top item goes down to depth v, the items above that
        // depth move up.
        const int d = VM_StackSize(t2) == 4 && t2 == VM_TYPE_ERROR ? 0 : (t2 == 5 ? 16 : VM_StackSize(t2));
        const int v = static_cast<int8_t>(w & 0xFFu) * 4;
        const int move = static_cast<int8_t>((w >> 8) & 0xFFu) * 4;
        // With t2 = 5 and a low byte of 4, d and v are both 16 and the two top values change
        // places. The move is skipped unless all v + d bytes lie on the stack, but the pointer
        // adjustment from the second byte is applied either way.
        if (d > 0 && v >= d && sp + v + d <= ctx->StackEnd()) {
            uint8_t saved[16];
            std::memcpy(saved, sp, static_cast<size_t>(d));
            std::memmove(sp, sp + d, static_cast<size_t>(v));
            std::memcpy(sp + v, saved, static_cast<size_t>(d));
        }
        sp += move;
        if (sp > ctx->StackEnd()) sp = ctx->StackEnd();
        return sp;
    }
    if (t1 != VM_TYPE_INT && t1 != VM_TYPE_VARIABLE) {
        VM_Error(ctx, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    const bool referenceLayout = t1 == VM_TYPE_VARIABLE;
    RValue value;
    VarRef r;
    RValue target, key;
    bool bad = false;
    if (!referenceLayout) {
        // Here the value is popped before the index and selector; the other branch does it the
        // other way round.
        sp = TakeValue(sp, t2, false, &value, &bad);
        sp = DecodeRef(w, sp, operand, &r);
    } else {
        sp = DecodeRef(w, sp, operand, &r);
        if (r.selector == -9) {
            // Target, and for -10 also the key, leave the stack before the value can be reached.
            // They stay in these locals until the store is done.
            VM_TakeValue(sp, &target);
            sp += 16;
        } else if (r.selector == -10) {
            VM_TakeValue(sp, &target);
            VM_TakeValue(sp + 16, &key);
            sp += 32;
        }
        if (t2 == VM_TYPE_DELETE) {
            // Delete form: a bool result in place of the reference.
            RValue result;
            result.kind = VALUE_BOOL;
            result.real = 0.0;
            // Nothing is removed from the locals: the answer is true only when the local is
            // already absent, unset or undefined. For a struct accessed by key, deleteProperty
            // does the work and writes the result; the remaining cases answer false.
            if (r.selector == -7 && ctx->locals != nullptr) {
                RValue* slot = FindOwnVariable(ctx->locals, r.id);
                const bool gone = slot == nullptr || slot->Kind() == VALUE_UNDEFINED || slot->Kind() == VALUE_UNSET;
                result.real = gone ? 1.0 : 0.0;
            } else if ((r.selector == -9 || r.selector == -10) && target.Kind() == VALUE_UNSET) {
                JS_ThrowReferenceError("Cannot find variable to delete");
            } else if (r.selector == -10 && target.Kind() == VALUE_STRUCT && target.obj != nullptr &&
                       target.obj->deleteProperty != nullptr) {
                RValue name;
                JS_ToString(&name, &key);
                target.obj->deleteProperty(target.obj, &result, name.AsString(), false);
            }
            sp -= 16;
            RValue_CopyBits(VM_Value(sp), &result);
            VM_SetUnset(&result);
            return sp;
        }
        // Only the reference operands are popped in this form; no value follows them and nothing
        // is stored.
        if (t2 == VM_TYPE_UNDEFINED) return sp;
        sp = TakeValue(sp, t2, true, &value, &bad);
    }
    if (bad) {
        VM_Error(ctx, "Pop :: Execution Engine");
        return sp;
    }
    if (r.reference) value.flags &= ~2u;
    ArrayIndexError_Clear();
    const bool ok = WriteVariable(ctx, r, &value, &target, &key);
    // An index error takes precedence over the general failure text, so one bad store gives one
    // message from here.
    if (ArrayIndexError.set)
        VM_Error(ctx, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", ArrayIndexError.index,
                 ArrayIndexError.length, r.selector, NameOf(r.selector, r.id), r.id, r.index);
    else if (!ok && r.selector != -3 && r.selector != -4 && r.selector != -11 && r.selector != -12 && r.selector != -14)
        VM_Error(ctx, "Pop :: Execution Error - Variable set failed %s - read only variable?", NameOf(r.selector, r.id));
    return sp;
}

VM_HANDLER(VM_PopLocalFast) {
    // pop.v.v to a local: the general store without its reports.
    (void)w;
    const int id = static_cast<int>(*operand & 0x07FFFFFFu);
    const bool array = (*operand & 0x80000000u) == 0;
    int32_t index = kIndexNone;
    if (array) {
        index = VM_Read<int32_t>(sp);
        sp += 4;
    }
    if ((*operand & 0x20000000u) == 0) sp += 4;  // a popped selector (always local here)
    RValue value;
    VM_TakeValue(sp, &value);
    sp += 16;
    // The value has been popped by now, so the stack stays balanced even when there is no Locals
    // object to store into.
    if (ctx->locals != nullptr) {
        if (RValue* slot = OwnVariableForStore(ctx->locals, id)) StoreLocal(ctx->locals, slot, &value, index);
    }
    return sp;
}

VM_HANDLER(DoPopNull) {
    (void)operand;
    // A top byte of 0xFF marks a break word, whose immediate selects the sub-operation. Words
    // below that are the ordinary pop and are handled after the switch.
    if (w >= 0xFF000000u) {
        // break
        const int32_t op = VM_Immediate(w);
        switch (op) {
        case -1: {
            // Checks the index and leaves it on the stack; 0 to 31999 pass.
            const int32_t index = VM_Read<int32_t>(sp);
            if (index < 0)
                VM_Error(ctx, "Array index must be positive");
            else if (index > 31999)
                VM_Error(ctx, "Array index must be < %d", 32000);
            return sp;
        }
        case -2: {
            // pushaf: the element of the array below the index (or of the
            // array element the last pushac addressed) replaces it.
            const int32_t index = VM_Read<int32_t>(sp);
            sp += 4;
            VMStackValue slot(sp);
            RValue arrayValue;
            if (slot->Kind() == VALUE_PTR) {
                // A pointer is followed only if it is the one the last pushac recorded, because an
                // older one may lead into an array that has since been released or replaced.
                if (slot->ptr == nullptr || slot->ptr != g_pushacElement) {
                    Error_Raise("Array setup incorrect");
                    VM_SetUndefined(slot);
                    return sp;
                }
                arrayValue.InitCopy(*static_cast<RValue*>(slot->ptr));
            } else {
                // An array value is taken over from the slot without counting, and the slot is
                // marked unset so that only arrayValue releases it. The pointer case needs a
                // counted copy instead, since the element still belongs to its array.
                RValue_CopyBits(&arrayValue, slot);
            }
            VM_SetUnset(slot);
            ArrayIndexError_Clear();
            RValue out;
            if (!Array_GetElement(&out, &arrayValue, nullptr, index, false, false) && ArrayIndexError.set)
                Error_Raise("Variable Index [%d] out of range [%d]", ArrayIndexError.index, ArrayIndexError.length);
            if (out.Kind() == VALUE_UNSET) VM_SetUndefined(&out);
            RValue_CopyBits(slot, &out);
            VM_SetUnset(&out);
            return sp;
        }
        case -3: {
            // popaf: index, the pointer pushac made, the value.
            const int32_t index = VM_Read<int32_t>(sp);
            VMStackValue ref(sp + 4);
            VMStackValue value(sp + 20);
            if (ref->Kind() != VALUE_PTR || ref->ptr == nullptr || ref->ptr != g_pushacElement) {
                Error_Raise("Array setup incorrect");
            } else {
                // Holds the array for the length of the store, because the pointer written through
                // lies inside it.
                RValue keep(g_savedArrayRef);
                ArrayIndexError_Clear();
                Array_SetValue(static_cast<RValue*>(ref->ptr), value, nullptr, index);
                if (ArrayIndexError.set)
                    Error_Raise("Variable Index [%d] out of range [%d]", ArrayIndexError.index, ArrayIndexError.length);
            }
            // The chain ends here whether or not the store worked. With the recorded pointer
            // cleared, a leftover pointer on the stack fails the check of the next sub-operation.
            RValue_Destroy(&g_savedArrayRef);
            VM_SetUnset(&g_savedArrayRef);
            g_pushacElement = nullptr;
            RValue_Destroy(ref);
            RValue_Destroy(value);
            // The index takes 4 bytes, the pointer and the value 16 each, 36 together.
            return sp + 36;
        }
        case -4: {
            // pushac: index on top, then an array value or the pointer the
            // last pushac made; the value becomes a pointer to the element
            // (made an array), which stays valid while the saved reference
            // keeps the array.
            const int32_t index = VM_Read<int32_t>(sp);
            sp += 4;
            VMStackValue slot(sp);
            // Refers either to the stack slot itself or to the element found by the previous
            // pushac. The later comparisons with slot tell the two apart, since only a value in
            // the slot is owned by the stack and has to be destroyed. For a[1][2] = v, pushac with
            // index 1 leaves a pointer to a[1], and popaf with index 2 stores through it.
            RValue* arrayValue = slot;
            if (slot->Kind() == VALUE_PTR) {
                if (slot->ptr == nullptr || slot->ptr != g_pushacElement) {
                    Error_Raise("Array setup incorrect");
                    VM_SetUndefined(slot);
                    return sp;
                }
                arrayValue = static_cast<RValue*>(slot->ptr);
            }
            if (arrayValue->Kind() != VALUE_ARRAY) {
                Error_Raise("variable is not an array");
                if (slot == arrayValue) RValue_Destroy(slot);
                VM_SetUndefined(slot);
                return sp;
            }
            if (index < 0 || arrayValue->arr == nullptr) {
                Error_Raise("Variable Index [%d] out of range [%d]", index, arrayValue->arr ? arrayValue->arr->GetLength() : 0);
                if (slot == arrayValue) RValue_Destroy(slot);
                VM_SetUndefined(slot);
                return sp;
            }
            // An array without an owner gets the current one before the element is fetched for
            // writing.
            if (arrayValue->arr->owner == nullptr) arrayValue->arr->owner = CurrentArrayOwner;
            RValue* element = Array_GetElementForWrite(arrayValue, index);
            // Held from here: the element lies in the array the value holds now.
            RValue_Assign(&g_savedArrayRef, arrayValue);
            if (element->Kind() != VALUE_ARRAY) {
                RValue_Destroy(element);
                element->arr = Array_Create(0);
                element->flags = 0;
                element->kind = VALUE_ARRAY;
                GC_WriteBarrier(arrayValue->arr, element->arr);
            }
            // Must come after the saved reference is set: if the stack held the last count,
            // destroying it earlier would free the array and leave element pointing into released
            // memory.
            if (slot == arrayValue) RValue_Destroy(slot);
            slot->ptr = element;
            slot->flags = 0;
            slot->kind = VALUE_PTR;
            g_pushacElement = element;
            return sp;
        }
        case -5:
            // The number becomes a pointer by conversion alone and is not followed here; pushac
            // hands it to arrays that have no owner yet.
            CurrentArrayOwner = reinterpret_cast<ZVObjectBase*>(static_cast<intptr_t>(VM_Read<int32_t>(sp)));
            return sp + 4;
        case -6: {
            ZVObjectBase* st = StaticStruct(ctx);
            sp -= 4;
            // Tests whether variable 99999 exists in the static struct, not what it holds;
            // sub-operation -7 creates it. Without a static struct the answer is 0, and -7 does
            // nothing.
            VM_Write<int32_t>(sp, st != nullptr && st->FindVariable(99999) != nullptr ? 1 : 0);
            return sp;
        }
        case -7: {
            if (ZVObjectBase* st = StaticStruct(ctx)) {
                RValue one(1.0);
                Variable_SetValue(st, 99999, kIndexNone, &one);
            }
            return sp;
        }
        // Sets the saved reference aside until -9 puts it back. There is room for one only: a
        // second -8 before the -9 replaces the first.
        case -8: RValue_Assign(&g_savedArrayRef2, &g_savedArrayRef); return sp;
        case -9:
            RValue_Assign(&g_savedArrayRef, &g_savedArrayRef2);
            RValue_Destroy(&g_savedArrayRef2);
            VM_SetUnset(&g_savedArrayRef2);
            return sp;
        case -10: {
            const VMStackView top(sp);
            // The tested value stays on the stack and the flag goes on top of it. An unset value
            // gives 0, unlike undefined.
            const int32_t flag = (top->Kind() == VALUE_PTR && top->ptr == nullptr) || top->Kind() == VALUE_UNDEFINED;
            sp -= 4;
            VM_Write<int32_t>(sp, flag);
            return sp;
        }
        case 0: return sp;  // a breakpoint word without a debugger: nothing to stop for
        default: VM_Error(ctx, "Unhandled break instruction %08x", w); return sp;
        }
    }
    const uint32_t t = VM_Type1(w);
    if (t == VM_TYPE_VARIABLE) {
        const VMStackView v(sp);
        // The value is still counted off the stack after the error, as in the ordinary case.
        if (v->Kind() == VALUE_UNSET) {
            JS_ThrowReferenceError("DoPopNull : Could not find variable");
            return sp + 16;
        }
        VM_ReleaseItem(sp, VM_TYPE_VARIABLE);
        return sp + 16;
    }
    if (t == VM_TYPE_STRING) {
        VM_ReleaseItem(sp, t);
        return sp + 8;
    }
    // Numbers own nothing, so moving the pointer is enough; variables and strings above have to be
    // released first.
    if (t == VM_TYPE_DOUBLE || t == VM_TYPE_LONG) return sp + 8;
    if (t == VM_TYPE_FLOAT || t == VM_TYPE_INT || t == VM_TYPE_BOOL) return sp + 4;
    return sp;
}

VM_HANDLER(DoDup) {
    (void)operand;
    const uint32_t type = (w >> 16) & 0xFFu;
    if (type > 6) return sp;
    const int32_t imm = static_cast<int32_t>(w & 0xFFFFu);
    const int size = type == 5 ? 16 : VM_StackSize(type);
    if ((imm & 0x8000) == 0) {
        // The field holds the count less one: 0 duplicates one item, and 1 with type 5 duplicates
        // two values, 32 bytes.
        const int count = (imm & 0x7FFF) + 1;
        const int64_t bytes = static_cast<int64_t>(count) * size;
        // Two limits: the source items must all exist above sp, and the copies must fit below it
        // with 16 bytes to spare over the stack base.
        if (bytes > ctx->StackEnd() - sp || sp - ctx->stackBase < bytes + 16) {
            VM_Error(ctx, "DoDup :: Execution Error - the stack holds fewer items than duplicated");
            return sp;
        }
        uint8_t* from = sp;
        sp -= bytes;
        // The copy ends exactly where the source begins, so the two ranges do not overlap.
        std::memcpy(sp, from, static_cast<size_t>(bytes));
        for (int i = 0; i < count; ++i) {
            if (type == 5) {
                VMStackValue v(sp + 16 * i);
                // After the bytewise copy both items hold the same reference under one count.
                // InitCopy writes the duplicate anew with a count of its own; the old bits must
                // not be released, as they belong to the source item.
                if (RValue_IsManagedKind(v->kind)) v->InitCopy(*VM_Value(from + 16 * i));
            } else if (type == 6) {
                RefString* s = VM_Read<RefString*>(sp + 8 * i);
                // Each duplicate becomes a separate string object, so either item can be released
                // on its own.
                VM_Write<RefString*>(sp + 8 * i, new RefString(s != nullptr ? s->text : nullptr));
            }
        }
        return sp;
    }
    // Swap mode: the top n items trade places with the m items below them. 0x8801 gives n = 1 and
    // m = 1, which for type 5 exchanges the two top values.
    const int n = imm & 0x7FF;
    const int m = (imm >> 11) & 0xF;
    if (type != 2 && type != 5) {
        Error_Raise("Argument type %d currently unhandled by DoDup swap mode", static_cast<int>(type));
        return sp;
    }
    const int64_t top = static_cast<int64_t>(n) * size;
    const int64_t below = static_cast<int64_t>(m) * size;
    // A swap that reaches past the stack end is skipped without an error and leaves the stack as
    // it was.
    if (top + below > ctx->StackEnd() - sp || top > 16 * 0x7FF) return sp;
    // The top block is saved, the lower block slides into its place, and the saved bytes go behind
    // it. Every item still exists once afterward, so no counts change.
    std::vector<uint8_t> saved(sp, sp + top);
    std::memmove(sp, sp + top, static_cast<size_t>(below));
    std::memcpy(sp + below, saved.data(), static_cast<size_t>(top));
    return sp;
}
