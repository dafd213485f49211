// Variables, struct members and events reached by name at run time: global,
// instance and struct variables by name or by id, member lists, counts and
// removal, struct_foreach, statics, variable_clone, alarms and the event
// builtins with their direct entries for compiled code.
#include "functions/Function/Function_Misc.h"

#include "functions/Function/Function_Runtime.h"

#include <cstring>
#include <unordered_map>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "core/ScriptRef.h"
#include "script/BuiltinResult.h"
#include "functions/Function/ArrayRange.h"
#include "network/Async_Events.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Variable_BuiltIn.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"

namespace {

// Alarm indices run from 0 to 11; the two alarm builtins test against this before they touch an
// instance.
constexpr int kAlarmCount = 12;
constexpr int kUserEventBase = 10;
// Used when a script gives variable_clone no depth. Each nested array or struct uses up one level,
// and a container met at depth zero is shared instead of copied.
constexpr double kDefaultCloneDepth = 128.0;

bool IsInstance(const ZVObjectBase* obj) { return obj != nullptr && obj->objectKind == OBJECT_KIND_INSTANCE; }

// Global-scope builtin variables live in the runtime and are read and
// written through their handlers whatever object is named.
bool IsGlobalBuiltin(int id) {
    // The range tests come first, so the scope question is asked only about ids inside the builtin
    // table. Negative ids and ordinary variable ids answer false.
    return id >= 0 && id < BUILTIN_VARIABLE_ID_LIMIT && id < BuiltinVar_Count() && !BuiltinVar_IsInstanceScoped(id);
}

// The general read of the whole variable: false when nothing was found.
bool GeneralRead(ZVObjectBase* obj, int id, RValue* out) {
    // A null object or the -1 of an unresolved name counts as not found, so a caller may pass the
    // results of ResolveTarget and ResolveName straight in.
    if (obj == nullptr || id < 0) return false;
    if (IsGlobalBuiltin(id)) return BuiltinVar_Get(reinterpret_cast<CInstance*>(obj), id, VARIABLE_ARRAY_INDEX_NONE, out);
    return Variable_GetValue(obj, id, VARIABLE_ARRAY_INDEX_NONE, out);
}

// The general write of the whole variable.
bool GeneralWrite(ZVObjectBase* obj, int id, const RValue* value) {
    if (obj == nullptr || id < 0) return false;
    if (IsGlobalBuiltin(id)) {
        const BuiltinVariable* entry = BuiltinVar_GetEntry(id);
        // A builtin without a setter is read-only. The write is reported by name and refused, not
        // silently dropped.
        if (entry == nullptr || entry->setter == nullptr) {
            Error_Raise("unable to set built in variable %s\n", BuiltinVar_GetName(id));
            return false;
        }
        return BuiltinVar_Set(reinterpret_cast<CInstance*>(obj), id, VARIABLE_ARRAY_INDEX_NONE, value);
    }
    return Variable_SetValue(obj, id, VARIABLE_ARRAY_INDEX_NONE, value);
}

// A name's id: a builtin variable first; otherwise the known id (reading:
// -1 for a name never seen) or a new one (writing).
int ResolveName(const char* name, bool writing) {
    if (name == nullptr) return -1;
    const int builtin = BuiltinVar_Find(name);
    // The builtin table wins over the variable names, so a script name that matches a builtin
    // reaches the builtin.
    if (builtin >= 0) return builtin;
    return writing ? Variable_GetOrAddId(name) : Variable_FindId(nullptr, name);
}

// The first argument as a target: a struct is itself; anything else names
// instances (self, other, all, global, an object or an instance id) and the
// first active one they yield is the target.
ZVObjectBase* ResolveTarget(RValue* args, CInstance* self, CInstance* other) {
    // The object of a struct value is returned as it is, so it may be null. Callers have to test
    // the result in either case.
    if (args[0].Kind() == VALUE_STRUCT) return args[0].obj;
    const int target = ZVGI32(args, 0);
    InstanceIterator it;
    it.Init(target, self, other, false);
    // Null when no instance matches the target. Most callers then do nothing; the member count
    // reports -1 and the name list comes back empty.
    return it.Current();
}

// The second character is read only when the first is '@', so an empty or one-character name stays
// within its terminator.
bool IsInternalName(const char* name) { return name != nullptr && name[0] == '@' && name[1] == '@'; }

void RaiseInternalName() { Error_Raise("illegal to use internal names (names that start with @@)"); }

// Whether obj holds the variable: instances by a read that creates nothing,
// other objects by their own slots and then their prototypes'.
bool HoldsVariable(ZVObjectBase* obj, int id) {
    if (IsInstance(obj)) {
        RValue value;
        // VALUE_UNSET means nothing was ever stored there and counts as absent. A variable that
        // holds undefined is a different kind and counts as present.
        return GeneralRead(obj, id, &value) && value.Kind() != VALUE_UNSET;
    }
    // The walk goes from the object up its prototype chain and stops at the first holder, so a
    // static reached through the prototype counts as held by the struct.
    for (ZVObjectBase* o = obj; o != nullptr; o = o->prototype) {
        if (o->slots != nullptr && id >= 0 && static_cast<uint32_t>(id) < o->slotCount) return true;
        if (o->vars != nullptr && o->vars->Find(id) != nullptr) return true;
    }
    return false;
}

// ---- globals ----

void F_variable_global_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The answer is set to false first, so each early return below already carries the right
    // result.
    Builtin_SetBool(result, false);
    if (argc < 1) return;
    const int id = ResolveName(ZVGS(args, 0), false);
    if (id < 0) return;
    RValue value;
    Builtin_SetBool(result, GeneralRead(g_pGlobal, id, &value) && value.Kind() != VALUE_UNSET);
}

void F_variable_global_get(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const int id = ResolveName(ZVGS(args, 0), false);
    // Instance-scoped builtins are not read through the global object. Such a name leaves the
    // result untouched, just as an unknown name does.
    if (id < 0 || BuiltinVar_IsInstanceScoped(id)) return;
    RValue value;
    if (!GeneralRead(g_pGlobal, id, &value) || value.Kind() == VALUE_UNSET) return;
    RValue_Assign(&result, &value);
}

void F_variable_global_set(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2 || g_pGlobal == nullptr) return;
    const char* name = ZVGS(args, 0);
    const int builtin = BuiltinVar_Find(name);
    if (builtin >= 0) {
        // Writing an instance-scoped builtin through global is ignored without an error, and the
        // return below keeps the name from also becoming an ordinary global.
        if (!BuiltinVar_IsInstanceScoped(builtin)) GeneralWrite(g_pGlobal, builtin, &args[1]);
        return;
    }
    const int id = Variable_GetOrAddId(name);
    if (id < 0) return;
    // As a global slot write: a slot that was unset becomes enumerable,
    // configurable and writable; an existing one keeps its flags.
    GCProtectScope protect(g_pGlobal);
    // The old state and flags are copied out before GetSlot and the store, because the final line
    // needs to know what the slot was like before this write.
    const RValue* before = Variable_OwnSlot(g_pGlobal, id);
    const bool wasUnset = before == nullptr || before->Kind() == VALUE_UNSET;
    const uint32_t previousFlags = before != nullptr ? before->flags : 0;
    RValue* slot = g_pGlobal->GetSlot(id);
    Array_SetValue(slot, &args[1], g_pGlobal, ARRAY_INDEX_NONE);
    // The flags are put back after the store so that writing a value cannot change a slot's
    // attributes. An existing slot that was not enumerable, for example, stays that way.
    slot->flags = wasUnset ? (VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE) : previousFlags;
}

// ---- instances and structs ----

void F_variable_instance_exists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_SetBool(result, false);
    if (argc < 2) return;
    // A struct is tested directly. Any other target goes through the instance iterator below,
    // where one holder among several instances is enough for true.
    if (args[0].Kind() == VALUE_STRUCT) {
        const int id = ResolveName(ZVGS(args, 1), false);
        if (id >= 0 && args[0].obj != nullptr) Builtin_SetBool(result, HoldsVariable(args[0].obj, id));
        return;
    }
    const int target = ZVGI32(args, 0);
    const char* name = ZVGS(args, 1);
    InstanceIterator it;
    it.Init(target, self, other, false);
    for (CInstance* inst = it.Current(); inst != nullptr; it.Next(), inst = it.Current()) {
        // The object kind is tested before instanceFlags, since the flags belong to instances only
        // and the target may also name global.
        if (IsInstance(inst) && (inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) != 0) continue;
        const int id = ResolveName(name, false);
        if (id < 0) continue;
        if (HoldsVariable(inst, id)) {
            Builtin_SetBool(result, true);
            return;
        }
    }
}

void F_variable_instance_get(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 2) return;
    // Only the first target is read, even when the argument names an object with many instances.
    // No target, an unknown name or an unset variable all leave the result as it came in.
    ZVObjectBase* obj = ResolveTarget(args, self, other);
    const int id = ResolveName(ZVGS(args, 1), false);
    if (obj == nullptr || id < 0) return;
    RValue value;
    if (!GeneralRead(obj, id, &value) || value.Kind() == VALUE_UNSET) return;
    RValue_Assign(&result, &value);
}

void F_variable_instance_set(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 3) return;
    ZVObjectBase* obj = ResolveTarget(args, self, other);
    const char* name = ZVGS(args, 1);
    // Resolving for writing gives a new name an id at once, so the name is registered even when no
    // target is found and nothing is written.
    const int id = ResolveName(name, true);
    if (IsInternalName(name)) RaiseInternalName();
    if (obj == nullptr) return;
    GeneralWrite(obj, id, &args[2]);
}

// set_pre and set_post: the write, with the value written or the old value.
void SetAndReturn(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args, bool post) {
    if (argc < 3) return;
    ZVObjectBase* obj = ResolveTarget(args, self, other);
    const char* name = ZVGS(args, 1);
    const int id = ResolveName(name, true);
    if (IsInternalName(name)) RaiseInternalName();
    if (obj == nullptr || id < 0) return;
    // Ids above the instance mark on a struct or instance take the direct slot path. Builtins up
    // to the mark, and everything on global, go through GeneralWrite so that their setters run.
    if (obj != g_pGlobal && id > BuiltinVar_GetInstanceMark()) {
        // The target's own slot as a whole value: no prototype, accessor or setter.
        GCProtectScope protect(obj);
        RValue* slot = obj->GetSlot(id);
        if (slot == nullptr) return;
        // The old value has to be copied out before the store below overwrites the slot.
        if (post) RValue_Assign(&result, slot);
        Array_SetValue(slot, &args[2], obj, ARRAY_INDEX_NONE);
    } else {
        if (post) {
            RValue old;
            // If the read finds nothing, old keeps its initial state and that is what the caller
            // gets; the write still goes ahead.
            GeneralRead(obj, id, &old);
            RValue_Assign(&result, &old);
        }
        GeneralWrite(obj, id, &args[2]);
    }
    // The pre form returns the argument itself, not a value read back. With a member holding 5 and
    // a write of 6, set_pre returns 6 and set_post returns 5.
    if (!post) RValue_Assign(&result, &args[2]);
}

void F_variable_struct_set_pre(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    SetAndReturn(result, self, other, argc, args, false);
}

void F_variable_struct_set_post(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    SetAndReturn(result, self, other, argc, args, true);
}

void F_variable_instance_get_names(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ZVObjectBase* obj = argc >= 1 ? ResolveTarget(args, self, other) : nullptr;
    const int count = obj != nullptr && obj->vars != nullptr ? obj->vars->Used() : 0;
    // The array is made before the count is tested, so a missing target or a struct without
    // members gives an empty array.
    RefDynamicArrayOfRValue* array = Array_NewResult(result, count);
    if (count == 0) return;
    int at = 0;
    // Capacity counts the empty places of the map as well, for which Slot gives null. The test on
    // at keeps the writes inside the array: with capacity 8 and 3 members, the loop ends after the
    // third name.
    for (int i = 0; i < obj->vars->Capacity() && at < count; ++i) {
        const auto* e = obj->vars->Slot(i);
        if (e == nullptr) continue;
        RValue_InitString(&array->items[at++], Variable_GetName(VARIABLE_SELECTOR_SELF, e->k));
    }
}

void F_variable_instance_names_count(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ZVObjectBase* obj = argc >= 1 ? ResolveTarget(args, self, other) : nullptr;
    // -1 means there was no target, which keeps it distinct from the 0 of a struct that has no
    // members.
    if (obj == nullptr)
        Builtin_SetNumber(result, -1.0);
    else
        Builtin_SetNumber(result, obj->vars != nullptr ? static_cast<double>(obj->vars->Used()) : 0.0);
}

void F_variable_struct_remove(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 2) return;
    ZVObjectBase* obj = ResolveTarget(args, self, other);
    if (obj == nullptr) return;
    const char* name = ZVGS(args, 1);
    const int id = ResolveName(name, false);
    // Only the object's own member map is changed. A name held by the prototype alone is not found
    // here and stays.
    if (id < 0 || obj->vars == nullptr) return;
    int key = id;
    auto* e = obj->vars->Find(key);
    if (e == nullptr) {
        // A builtin name can also be a member under its own variable id.
        key = Variable_FindId(nullptr, name);
        if (key < 0) return;
        e = obj->vars->Find(key);
        if (e == nullptr) return;
    }
    // The block is kept in a local because the map entry must not be used after Remove. It is
    // emptied to undefined, taken out of the map and only then released, so the map never refers
    // to a block already back in the pool.
    RValue* block = e->v;
    RValue_Destroy(block);
    block->bits = 0;
    block->flags = 0;
    block->kind = VALUE_UNDEFINED;
    obj->ForgetVariableSlots();
    obj->vars->Remove(key);
    RValuePool_Release(block);
}

void F_variable_get_hash(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    // The hash is simply the variable id. A name not seen before is given one, so a script can
    // fetch the hash before the member exists.
    Builtin_SetNumber(result, static_cast<double>(Variable_GetOrAddId(ZVGS(args, 0))));
}

void F_struct_get_from_hash(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 2) return;
    ZVObjectBase* obj = ResolveTarget(args, self, other);
    // The id comes from the script with no name lookup. GeneralRead turns away negative values,
    // and a failed read leaves the result untouched.
    const int id = ZVGI32(args, 1);
    if (obj == nullptr) return;
    RValue value;
    if (!GeneralRead(obj, id, &value) || value.Kind() == VALUE_UNSET) return;
    RValue_Assign(&result, &value);
}

void F_struct_set_from_hash(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 3) return;
    ZVObjectBase* obj = ResolveTarget(args, self, other);
    const int id = ZVGI32(args, 1);
    if (obj != nullptr) GeneralWrite(obj, id, &args[2]);
}

void F_struct_foreach(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    // Only a real struct value is accepted here. Unlike the other struct builtins, an instance id
    // is not resolved and raises the error.
    if (argc < 1 || args[0].Kind() != VALUE_STRUCT || args[0].obj == nullptr) {
        Error_Raise("struct_foreach :: argument 0 should be of type struct");
        return;
    }
    if (argc < 2) return;
    RValue* method = ZVGMethod(args, 1, self, other);
    if (method == nullptr) return;
    ZVObjectBase* obj = args[0].obj;
    // The method may drop the last other reference to the struct, so it is kept alive until the
    // loop is done.
    GCProtectScope protect(obj);
    // The map is read again at each step: the method may change it.
    for (int i = 0; obj->vars != nullptr && i < obj->vars->Capacity(); ++i) {
        const auto* e = obj->vars->Slot(i);
        if (e == nullptr) continue;
        RValue callArgs[2];
        RValue_InitString(&callArgs[0], Variable_GetName(VARIABLE_SELECTOR_SELF, e->k));
        callArgs[0].flags = 0;
        // The method gets its own copy of the value, so it may overwrite or remove the member
        // while its argument stays valid. The entry is not used again after the call.
        callArgs[1].InitCopy(*e->v);
        RValue ignored;
        ignored.kind = VALUE_UNDEFINED;
        // A pending exception ends the loop at once, leaving the remaining members unvisited. What
        // the method returns is discarded.
        if (JS_Call(self, other, &ignored, method, 2, callArgs) == JS_CALL_EXCEPTION_PENDING) return;
    }
}

// ---- statics ----

void F_static_get(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    ZVObjectBase* found = nullptr;
    // A struct's statics are its prototype. Everything else, instances included, is read as a
    // function number and yields that function's object.
    if (args[0].Kind() == VALUE_STRUCT && args[0].obj != nullptr && !IsInstance(args[0].obj))
        found = args[0].obj->prototype;
    else
        found = Script_GetFunctionObject(ZVGI32(args, 0));
    if (found == nullptr) return;
    // The result's old content has to be released before its fields are overwritten by hand. The
    // object handed out is the shared one, so changes made through it are seen by every user of
    // those statics.
    RValue_Destroy(&result);
    result.obj = found;
    result.flags = 0;
    result.kind = VALUE_STRUCT;
}

void F_static_set(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    ZVObjectBase* target = ZVGStruct(args, 0);
    ZVObjectBase* prototype = ZVGStruct(args, 1);
    if (target == nullptr) return;
    // A null second argument detaches the prototype. Otherwise the barrier must follow the store,
    // because the collector has to learn of the new reference from target.
    target->prototype = prototype;
    if (prototype != nullptr) GC_WriteBarrier(target, prototype);
}

// ---- clone ----

// The structs and arrays met during one clone, each with the value that
// received its copy.
using CloneTable = std::unordered_map<const ZVObjectBase*, RValue>;

void CloneInto(RValue* result, const RValue* value, double depth, CloneTable& table);

void CloneArray(RValue* result, const RValue* value, double depth, CloneTable& table) {
    RefDynamicArrayOfRValue* source = value->arr;
    const int32_t length = source->length;
    RValue_Destroy(result);
    RefDynamicArrayOfRValue* copy = Array_Create(length);
    copy->owner = CurrentArrayOwner;
    result->arr = copy;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    // The copy is entered before its elements are cloned, which is what ends cycles. For an array
    // whose element 0 is itself, the inner lookup finds this entry, and element 0 of the copy
    // becomes the copy.
    table[source].InitCopy(*result);
    GCProtectScope protect(copy);
    for (int32_t i = length - 1; i >= 0; --i) {
        if (i >= source->length) continue;  // a clone cannot shrink it, but stay inside
        RValue element;
        // Each element gets one level less. Cloning [[1]] with depth 1 makes a new outer array
        // whose element is still the original inner array.
        CloneInto(&element, &source->items[i], depth - 1.0, table);
        if (element.Kind() == VALUE_UNSET) continue;
        RValue_SetArrayElement(result, &element, copy->owner, i);
    }
}

void CloneStruct(RValue* result, const RValue* value, double depth, CloneTable& table) {
    ZVObjectBase* source = value->obj;
    ZVObjectBase* copy = Struct_Create(result);
    copy->className = source->className;
    // The prototype is shared and not cloned, so the copy keeps using the same statics as the
    // source.
    copy->prototype = source->prototype;
    if (copy->prototype != nullptr) GC_WriteBarrier(copy, copy->prototype);
    // Entered before the members are visited, so a member that refers back to the source resolves
    // to the copy.
    table[source].InitCopy(*result);
    GCProtectScope protect(copy);
    if (source->vars == nullptr) return;
    for (int i = 0; source->vars != nullptr && i < source->vars->Capacity(); ++i) {
        const auto* e = source->vars->Slot(i);
        if (e == nullptr) continue;
        const int id = e->k;
        const RValue* member = e->v;
        // Methods are objects too, so they have to be caught before CloneInto, which would copy
        // them member by member as plain structs.
        if (member->Kind() == VALUE_STRUCT && member->obj != nullptr && member->obj->objectKind == OBJECT_KIND_METHOD) {
            // Methods are shared, except that one bound to the source is
            // bound to the copy instead.
            if (!Variable_SetValue(copy, id, VARIABLE_ARRAY_INDEX_NONE, member)) continue;
            auto* method = static_cast<CScriptRef*>(member->obj);
            // A method that is unbound or bound to some other object stays shared. Only a binding
            // to the source would make the copy's method act on the wrong struct.
            if (method->boundSelf.Kind() != VALUE_STRUCT || method->boundSelf.obj != source) continue;
            RValue rebound;
            rebound.obj = Method_RebindCopy(method, copy);
            rebound.flags = 0;
            rebound.kind = VALUE_STRUCT;
            // This replaces the shared method stored just above under the same id.
            Variable_SetValue(copy, id, VARIABLE_ARRAY_INDEX_NONE, &rebound);
            continue;
        }
        RValue cloned;
        CloneInto(&cloned, member, depth - 1.0, table);
        if (cloned.Kind() == VALUE_UNSET) continue;
        Variable_SetValue(copy, id, VARIABLE_ARRAY_INDEX_NONE, &cloned);
    }
}

void CloneInto(RValue* result, const RValue* value, double depth, CloneTable& table) {
    const uint32_t kind = value->Kind();
    if ((kind == VALUE_ARRAY && value->arr != nullptr) || (kind == VALUE_STRUCT && value->obj != nullptr)) {
        // Arrays and structs are keyed by their common base pointer, so one table serves both
        // kinds.
        const ZVObjectBase* key = kind == VALUE_ARRAY ? static_cast<const ZVObjectBase*>(value->arr) : value->obj;
        // The table is asked before the depth is tested, so a container already copied resolves to
        // its copy even where the depth has run out. Two members that refer to one array therefore
        // still refer to one array in the clone.
        auto hit = table.find(key);
        if (hit != table.end()) {
            RValue_Assign(result, &hit->second);
            return;
        }
        // Out of depth, the container is shared by reference. For {a: {b: 1}} cloned with depth 1,
        // the outer struct is new and a still refers to the original inner struct.
        if (depth <= 0.0) {
            RValue_Assign(result, value);
        } else if (kind == VALUE_ARRAY) {
            CloneArray(result, value, depth, table);
        } else {
            CloneStruct(result, value, depth, table);
        }
        return;
    }
    switch (kind) {
    case VALUE_NUMBER:
    case VALUE_PTR:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF:
    case VALUE_UNDEFINED:
    case VALUE_ARRAY:   // a null array or struct record: copied as it is
    case VALUE_STRUCT: RValue_Assign(result, value); return;
    case VALUE_STRING:
        // The result is released before the source text is read, so result and value must not be
        // the same record.
        RValue_Destroy(result);
        RValue_InitString(result, value->AsString());
        result->flags = 0;
        return;
    case VALUE_UNSET:
        Error_Raise("HASH argument is unset");
        Error_Raise("STRING argument is unset");
        return;
    default: return;  // null, accessors, iterators and vectors are not copied
    }
}

void F_variable_clone(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    double depth = kDefaultCloneDepth;
    if (argc >= 2) {
        depth = ZVGR(args, 1);
        // Negative depths behave as 0, which returns an array or struct argument as the same
        // object and not a copy.
        if (depth < 0.0) depth = 0.0;
    }
    Variable_CloneValue(&result, &args[0], depth);
}

// ---- alarms and events ----

void F_alarm_get(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    // -1 is set up front and stays the answer for a missing argument, an index outside 0 to 11, or
    // a self that is not an instance.
    Builtin_SetNumber(result, -1.0);
    if (argc < 1) return;
    const int index = ZVGI32(args, 0);
    // A struct method's self has no alarms.
    if (!IsInstance(self) || index < 0 || index >= kAlarmCount) return;
    Builtin_SetNumber(result, static_cast<double>(self->GetAlarm(index)));
}

void F_alarm_set(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const int index = ZVGI32(args, 0);
    const int value = ZVGI32(args, 1);
    // The same guard as in alarm_get, but here a bad index or a struct self means the call does
    // nothing.
    if (!IsInstance(self) || index < 0 || index >= kAlarmCount) return;
    self->SetAlarm(index, value);
}

void F_event_perform(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 2) return;
    Event_Perform(self, other, ZVGI32(args, 0), ZVGI32(args, 1));
}

void F_event_perform_object(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 3) return;
    // The object comes first, then event type and number, the order in which Event_Inherited
    // passes them too.
    PerformEvent(self, other, ZVGI32(args, 0), ZVGI32(args, 1), ZVGI32(args, 2));
}

void F_event_user(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 1) return;
    Event_User(self, other, ZVGI32(args, 0));
}

void F_event_inherited(RValue&, CInstance* self, CInstance* other, int, RValue*) { Event_Inherited(self, other); }

void F_event_perform_async(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const int subtype = ZVGI32(args, 0);
    // The script gives the subtype first and the map second, while the call takes them the other
    // way round.
    Async_PostMapEvent(ZVGI32(args, 1), subtype);
}

}  // namespace

void Variable_CloneValue(RValue* result, const RValue* value, double depth) {
    CloneTable table;
    // This only sizes the table and does not limit the clone. The default depth of 128 reserves
    // 128 entries; zero, 1024 and above, or a NaN reserve 1024, which also keeps the cast away
    // from values size_t cannot hold.
    table.reserve(depth > 0.0 && depth < 1024.0 ? static_cast<size_t>(depth) : 1024);
    CloneInto(result, value, depth, table);
}

void Event_Inherited(CInstance* self, CInstance* other) {
    // The inherited call depends on the current event globals, so it has meaning only while an
    // object's event code is running.
    if (!Object_Exists(g_currentEventObject)) {
        Error_Raise("Attempt to dispatch event on non-instance object");
        return;
    }
    // The parent of the object whose code runs, not of self's object: each
    // level of a chain climbs one ancestor.
    const CObjectDef* def = Object_Get(g_currentEventObject);
    const int parent = def != nullptr ? def->parentIndex : -1;
    // An object without a parent has nothing to inherit, so the call ends quietly. With a parent,
    // the same event type and number are performed again with the parent's code and the same self
    // and other.
    if (parent < 0) return;
    PerformEvent(self, other, parent, g_currentEventType, g_currentEventNumber);
}

// User events are numbers of the EVENT_OTHER type that start at 10, so n = 3 performs number 13.
void Event_User(CInstance* self, CInstance* other, int n) { Event_Perform(self, other, EVENT_OTHER, kUserEventBase + n); }

void InitMiscFunctions() {
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        int argc;  // -1: any number
    };
    // The debugging and runtime blocks of the family (Function_Runtime) take
    // their places after event_perform_object and after static_set.
    static const Entry kEvents[] = {
        {"event_inherited", F_event_inherited, 0},
        {"event_perform", F_event_perform, 2},
        {"event_perform_async", F_event_perform_async, 2},
        {"event_user", F_event_user, 1},
        {"event_perform_object", F_event_perform_object, 3},
    };
    // Several names share one handler, so a change to F_variable_instance_get, for example, also
    // changes variable_struct_get and struct_get. variable_clone is entered with -1 because its
    // depth is optional and the handler checks the count itself.
    static const Entry kVariables[] = {
        {"alarm_set", F_alarm_set, 2},
        {"alarm_get", F_alarm_get, 1},
        {"variable_global_exists", F_variable_global_exists, 1},
        {"variable_global_get", F_variable_global_get, 1},
        {"variable_global_set", F_variable_global_set, 2},
        {"variable_instance_exists", F_variable_instance_exists, 2},
        {"variable_instance_get", F_variable_instance_get, 2},
        {"variable_instance_set", F_variable_instance_set, 3},
        {"variable_instance_get_names", F_variable_instance_get_names, 1},
        {"variable_instance_names_count", F_variable_instance_names_count, 1},
        {"variable_struct_exists", F_variable_instance_exists, 2},
        {"variable_struct_get", F_variable_instance_get, 2},
        {"variable_struct_set", F_variable_instance_set, 3},
        {"variable_struct_set_pre", F_variable_struct_set_pre, 3},
        {"variable_struct_set_post", F_variable_struct_set_post, 3},
        {"variable_struct_get_names", F_variable_instance_get_names, 1},
        {"variable_struct_names_count", F_variable_instance_names_count, 1},
        {"variable_struct_remove", F_variable_struct_remove, 2},
        {"variable_clone", F_variable_clone, -1},
        {"variable_get_hash", F_variable_get_hash, 1},
        {"struct_exists", F_variable_instance_exists, 2},
        {"struct_get", F_variable_instance_get, 2},
        {"struct_get_from_hash", F_struct_get_from_hash, 2},
        {"struct_set", F_variable_instance_set, 3},
        {"struct_set_from_hash", F_struct_set_from_hash, 3},
        {"struct_get_names", F_variable_instance_get_names, 1},
        {"struct_names_count", F_variable_instance_names_count, 1},
        {"struct_remove", F_variable_struct_remove, 2},
        {"struct_foreach", F_struct_foreach, 2},
        {"static_get", F_static_get, 1},
        {"static_set", F_static_set, 2},
    };
    // The four steps have to keep this order, and event_perform_object and static_set have to stay
    // last in their tables, for the two Function_Runtime blocks to land in their places.
    for (const Entry& e : kEvents) Function_Add(e.name, e.handler, e.argc, 0);
    Misc_RegisterDebugFunctions();
    for (const Entry& e : kVariables) Function_Add(e.name, e.handler, e.argc, 0);
    Misc_RegisterRuntimeFunctions();
}
