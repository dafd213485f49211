// Variables: access by id and selector, the per-variable flags and the slot
// cache. The name tables are in core (core/VariableNames.h). A global's slot
// value is the global object's variable of that name, so access by slot and
// by id reach one value.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/ObjectBase.h"
#include "core/VariableNames.h"
#include "rollback/Rollback_Managed.h"

class CInstance;
class IBuffer;

// Frees every name table, the legacy list included, and the slot cache
// (shutdown, tests).
void Variable_FreeTables();

// ---------------------------------------------------------------------------
// Own slots by id without a map lookup.
//
// Each variable id remembers the last own slot it was found in: the object,
// that object's variable stamp at the time and the value block. A lookup on
// the same object with the same stamp takes the block directly; any other
// lookup searches the object's storage and remembers the answer. A stamp
// changes whenever a block may leave its object (see ZVObjectBase::varStamp),
// so a remembered block is never one that was freed or given to another
// object. Main thread only, as every access below.
//
// Each id also remembers where in its object's map the entry sat. Objects
// made alike (the instances of one object, structs of one constructor) hold
// a variable at the same place of maps of one size, so a lookup on another
// object first tries that place, inline: a walk over many instances finds
// each variable there without a search. A hint only: the entry there is used
// when it holds the id.

struct VariableSlotCacheEntry {
    const ZVObjectBase* object;
    uint64_t stamp;
    RValue* slot;
    uint32_t position;
};
struct VariableSlotCache {
    VariableSlotCacheEntry* entries = nullptr;
    uint32_t size = 0;
};
// [0] for builtin ids (0 to 9999), [1] for ids from 100000 (by id - 100000).
extern VariableSlotCache g_VariableSlotCache[2];

// The cache that holds id's entry, and id's index in it (an index at or past
// the cache's size: the id has no entry).
inline const VariableSlotCache& Variable_SlotCacheOf(int id, uint32_t* index) {
    uint32_t i = static_cast<uint32_t>(id);
    const int table = i >= static_cast<uint32_t>(VARIABLE_ID_BASE) ? 1 : 0;
    if (table == 1) i -= static_cast<uint32_t>(VARIABLE_ID_BASE);
    *index = i;
    return g_VariableSlotCache[table];
}

// The remembered slot of id, or null when there is none for this id.
inline VariableSlotCacheEntry* Variable_SlotCacheEntry(int id) {
    uint32_t index = 0;
    const VariableSlotCache& cache = Variable_SlotCacheOf(id, &index);
    return index < cache.size ? &cache.entries[index] : nullptr;
}

// The object's own slot of id when it has one, searched and remembered.
RValue* Variable_OwnSlotSearch(ZVObjectBase* obj, int id);

// The slot entry e (id's entry of the cache) gives for obj: the remembered
// block when it is obj's with obj's current stamp, else the map entry at the
// remembered position when that holds id (remembered for obj then); null
// when neither applies and the map must be searched. Every block the cache
// or a variable map holds is a block of its own (see
// ZVObjectBase::GetOwnVariableRef), never null: told to the compiler, the
// callers' null tests drop out on these paths.
inline RValue* Variable_SlotFromCacheEntry(VariableSlotCacheEntry& e, ZVObjectBase* obj, int id) {
    if (e.object == obj && e.stamp == obj->varStamp) {
        RValue* const slot = e.slot;
        if (slot == nullptr) __builtin_unreachable();
        return slot;
    }
    if (const VariableMap* map = obj->vars) {
        if (const VariableMap::Element* found = map->SlotHolding(e.position, id)) {
            RValue* const slot = found->v;
            if (slot == nullptr) __builtin_unreachable();
            e.object = obj;
            e.stamp = obj->varStamp;
            e.slot = slot;
            return slot;
        }
    }
    return nullptr;
}

// The object's own storage for id, without creating it: its slot array when
// that covers the id, else its variable map's entry; null when it has none.
inline RValue* Variable_OwnSlot(ZVObjectBase* obj, int id) {
    // The count first: it shares a cache line with the map pointer and the
    // stamp read next, while the slot pointer sits in the object's first line,
    // which nothing else on this path reads (instances hold no slots: their
    // count of 0 ends the test there).
    if (id >= 0 && static_cast<uint32_t>(id) < obj->slotCount && obj->slots != nullptr) return &obj->slots[id];
    // The cache entry by its bounds test alone (no null test of an entry).
    uint32_t index = 0;
    const VariableSlotCache& cache = Variable_SlotCacheOf(id, &index);
    if (index < cache.size)
        if (RValue* slot = Variable_SlotFromCacheEntry(cache.entries[index], obj, id)) return slot;
    return Variable_OwnSlotSearch(obj, id);
}

// Variable_OwnSlot for the plain reads and writes below, which take only ids
// of the variable range (from VARIABLE_ID_BASE): null for any other id. The
// range test is the cache's bounds test (an id below the range wraps past
// any size); only ids the cache does not cover test it apart.
inline RValue* Variable_OwnSlotOfVariable(ZVObjectBase* obj, int id) {
    const uint32_t index = static_cast<uint32_t>(id) - static_cast<uint32_t>(VARIABLE_ID_BASE);
    const VariableSlotCache& cache = g_VariableSlotCache[1];
    if (index < cache.size) {
        if (static_cast<uint32_t>(id) < obj->slotCount && obj->slots != nullptr) return &obj->slots[id];
        if (RValue* slot = Variable_SlotFromCacheEntry(cache.entries[index], obj, id)) return slot;
        return Variable_OwnSlotSearch(obj, id);
    }
    if (id < VARIABLE_ID_BASE) return nullptr;
    return Variable_OwnSlot(obj, id);
}

// The own slot that a compound assignment (+=, -=, ++ ...) of the whole
// variable may update in place, because reading it, operating on the copy
// and writing the result back would do the same: a variable of obj's own
// that is no builtin variable of an instance and holds a number, int32,
// int64, bool or string (no array, struct, accessor or property object,
// nothing inherited). Null otherwise, and the caller reads, operates and
// writes through the usual routines.
inline RValue* Variable_OwnSlotForUpdate(ZVObjectBase* obj, int id) {
    if (obj == nullptr || id < 0) return nullptr;
    if (Rollback_SessionExists()) return nullptr;  // the write's session rules apply
    if (id < VARIABLE_ID_BASE && obj->objectKind == OBJECT_KIND_INSTANCE) return nullptr;  // builtins: setters
    RValue* slot = Variable_OwnSlot(obj, id);
    if (slot == nullptr) return nullptr;
    switch (slot->Kind()) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return slot;
    default: return nullptr;
    }
}
// The reads and writes of Variable_GetValue and Variable_SetValue that are
// plain copies, inline, for compiled code's hot paths: an own, non-builtin
// variable (the whole value or an element in range of the array it holds)
// whose old and new contents hold no reference (no string, array or struct,
// so no accessor or property object either); a read of a whole string or
// array value also, which is the counted copy the full read makes. They do
// exactly what the full routines do in these cases; false means nothing was
// done and the caller takes the full routine. While a rollback session
// exists no write is plain (the full write applies the session's rules).

// Reads into out, which must hold no reference.
inline bool Variable_GetPlainFromSlot(const RValue* slot, int arrayIndex, RValue* out);
inline bool Variable_GetPlain(ZVObjectBase* obj, int id, int arrayIndex, RValue* out) {
    if (obj == nullptr || RValue_IsManagedKind(out->kind)) return false;
    const RValue* slot = Variable_OwnSlotOfVariable(obj, id);
    if (slot == nullptr) return false;
    return Variable_GetPlainFromSlot(slot, arrayIndex, out);
}
// The read of Variable_GetPlain once the own slot of a variable that is no
// builtin is known (out holds no reference).
inline bool Variable_GetPlainFromSlot(const RValue* slot, int arrayIndex, RValue* out) {
    if (arrayIndex != VARIABLE_ARRAY_INDEX_NONE) {
        if (slot->Kind() != VALUE_ARRAY || slot->arr == nullptr) return false;
        RefDynamicArrayOfRValue* array = slot->arr;
        if (arrayIndex < 0 || arrayIndex >= array->length) return false;
        slot = &array->items[arrayIndex];
        if (RValue_IsManagedKind(slot->kind)) return false;
        array->SetDefaultOwner();
        g_pLastArrayReferenced = nullptr;
    } else if (RValue_IsManagedKind(slot->kind)) {
        const uint32_t kind = slot->Kind();
        if (kind == VALUE_STRING) {
            if (slot->str != nullptr) slot->str->AddRef();
        } else if (kind == VALUE_ARRAY && slot->arr != nullptr) {
            Array_CopyValue(out, slot);  // counted, and reported to the write barrier
            return true;
        } else {
            return false;  // structs (a property object is read through its getter)
        }
    }
    // Payload and tag as two 8-byte moves (RValue_CopyBits).
    RValue_CopyBits(out, slot);
    return true;
}

// Writes value. An element write also takes the append (index == length)
// when the array has room: that is the growth by one element the full write
// does, without moving the block.
inline bool Variable_SetPlainInSlot(RValue* slot, int arrayIndex, const RValue* value);
inline bool Variable_SetPlain(ZVObjectBase* obj, int id, int arrayIndex, const RValue* value) {
    if (obj == nullptr || RValue_IsManagedKind(value->kind)) return false;
    RValue* slot = Variable_OwnSlotOfVariable(obj, id);
    if (slot == nullptr) return false;
    return Variable_SetPlainInSlot(slot, arrayIndex, value);
}
// Where the write of Variable_SetPlain puts a value that holds no reference,
// once the own slot of a variable that is no builtin is known: the slot, or
// the element (the array's length grown by the append, its owner set as the
// write sets it); null, with nothing done, when the full write must run.
inline RValue* Variable_PlainWriteTarget(RValue* slot, int arrayIndex) {
    // While a rollback session exists the full write decides (its rules for
    // managed instances).
    if (Rollback_SessionExists()) return nullptr;
    if (arrayIndex != VARIABLE_ARRAY_INDEX_NONE) {
        if (slot->Kind() != VALUE_ARRAY || slot->arr == nullptr) return nullptr;
        RefDynamicArrayOfRValue* array = slot->arr;
        // Neither immutable nor to be unshared for this writer (copy on write
        // leaves an array alone that the writer owns or that one value holds).
        if ((array->flags & ARRAY_FLAG_IMMUTABLE) != 0 ||
            (array->owner != CurrentArrayOwner && array->refCount != 1))
            return nullptr;
        if (arrayIndex < 0 || arrayIndex > array->length) return nullptr;
        if (arrayIndex == array->length) {
            if (arrayIndex >= array->capacity) return nullptr;
            array->length = arrayIndex + 1;
        } else if (RValue_IsManagedKind(array->items[arrayIndex].kind)) {
            return nullptr;
        }
        array->SetDefaultOwner();
        return &array->items[arrayIndex];
    }
    if (RValue_IsManagedKind(slot->kind)) return nullptr;
    return slot;
}
// The write of Variable_SetPlain once the own slot of a variable that is no
// builtin is known (value holds no reference).
inline bool Variable_SetPlainInSlot(RValue* slot, int arrayIndex, const RValue* value) {
    RValue* target = Variable_PlainWriteTarget(slot, arrayIndex);
    if (target == nullptr) return false;
    RValue_CopyBits(target, value);
    return true;
}
// The same for a number value (flags 0), given as the number.
inline bool Variable_SetNumberInSlot(RValue* slot, int arrayIndex, double number) {
    RValue* target = Variable_PlainWriteTarget(slot, arrayIndex);
    if (target == nullptr) return false;
    target->real = number;
    target->flags = 0;
    target->kind = VALUE_NUMBER;
    return true;
}

// As Variable_OwnSlotForUpdate for target.variable where the target is a
// struct value; any other target gives null. Leaves the lookup state as
// Variable_GetFromTarget leaves it after a read of a struct.
RValue* Variable_OwnSlotForUpdateOnTarget(const RValue* target, int id);

// ---------------------------------------------------------------------------
// Access. Every routine below runs on the main thread.

// The core read of variable id of obj into out (released and set unset
// first). On an instance, an instance-scoped builtin id calls the builtin's
// getter. Otherwise the object's own slot is read, else the first slot found
// along its prototype chain. With nothing found: false, unless create makes an
// own slot holding a new empty array and reads that. arrayIndex 0x80000000
// reads the whole value; another index reads that element (an index outside
// the array fails and leaves the out-of-range record for the caller's report).
bool Variable_GetValue(ZVObjectBase* obj, int id, int arrayIndex, RValue* out, bool create = false, int extra = 0);
// The core write of value into variable id of obj. On an instance, an
// instance-scoped builtin id goes to the builtin's setter; without one,
// "unable to set built in variable %s\n" is raised and the result is false.
// Otherwise the own slot is written (made when absent), except that an
// inherited "Property" accessor is written through. An index writes that
// element, making, growing or unsharing the array as element writes do.
// While a rollback session exists, a write that Variable_RefusedByRollback
// refuses is reported and nothing is written (the result is true).
bool Variable_SetValue(ZVObjectBase* obj, int id, int arrayIndex, const RValue* value);
// The rollback session's rules for a write to variable id of an instance of
// a managed object: while the world is held read-only, "Writing to variable
// '%s' in managed object '%s' which is read-only. %s" (the session's reason
// text); a reference to an unmanaged instance, "Writing reference to
// unmanaged object '%s' to variable '%s' in managed object '%s'.". True when
// the write is refused (after the report); false without a session.
bool Variable_RefusedByRollback(ZVObjectBase* obj, int id, const RValue* value);

// target.variable from compiled code: a struct target is read directly, any
// other target is taken as a selector. Failures are raised.
bool Variable_GetFromTarget(const RValue* target, int id, int arrayIndex, RValue* out, bool create = false,
                            int extra = 0);
// As Variable_GetFromTarget for numeric targets (number, int32, int64, bool,
// ref) and structs, where the selectors -1 and -2 mean self and other. Other
// kinds leave out untouched.
void Variable_GetFromTargetRelative(const RValue* target, int id, int arrayIndex, RValue* out, CInstance* self,
                                    CInstance* other);
// Reads through a selector: -3 the first active instance of the room, -4
// undefined, -5 the global object, an object index its first active
// instance, an instance id that instance. A missing instance leaves out unset
// and is no error. A failed read is raised.
bool Variable_GetByInstanceId(int selector, int id, int arrayIndex, RValue* out, bool create = false,
                              int extra = 0);
// The interpreter's read: -3, object indices and instance ids only; false
// with the not-found state set when nothing is found. Raises nothing.
bool Variable_GetByInstanceIdQuiet(int selector, int id, int arrayIndex, RValue* out, bool create = false,
                                   int extra = 0);
// Variable_GetByInstanceIdQuiet, raising its failures.
void Variable_GetByInstanceIdOrReport(int selector, int id, int arrayIndex, RValue* out);
// The instance an object index or instance id names, or null after raising
// "Unable to find any instance for object index '%d' name '%s'".
CInstance* Instance_FindForObject(int objectOrId);
// Reads global slot slot (its position in the global name list): the global
// object's variable of the slot's name. False without a global object or for
// a slot outside the list. With create, a slot that holds no
// array gets a new one. An unset slot whose name is a builtin function reads
// as a method value over that builtin.
bool Variable_GetGlobal(int slot, int arrayIndex, RValue* out, bool create = false, int extra = 0);
// The name of what a selector names (what an iteration over it meets first),
// for error texts: an instance's object name, "accessor", "function", or a
// struct's class name ("struct" for anonymous ones, scripts' without their
// "twl_Script_" prefix); "<unknown_object>" (with the not-found state set)
// when there is none.
const char* Object_GetTargetName(CInstance* self, CInstance* other, int selector);

// target.variable = value: a struct directly, a numeric target (number,
// int32, int64, bool, ref) through its selector. Failures are raised.
bool Variable_SetOnTarget(const RValue* target, int id, int arrayIndex, const RValue* value);
// As Variable_SetOnTarget, where the selectors -1 and -2 mean self and other.
bool Variable_SetOnTargetRelative(const RValue* target, int id, int arrayIndex, const RValue* value,
                                  CInstance* self, CInstance* other);
// A struct through Variable_SetValue, anything else through
// Variable_SetByInstanceId.
void Variable_SetOnTargetQuiet(const RValue* target, int id, int arrayIndex, const RValue* value);
// Writes every active instance a selector names (-3 those of the room, an
// object index those of the object and its descendants, an instance id that
// instance) and the global object for -5, raising when there is none; the
// result is the last write's.
bool Variable_SetByInstanceIdOrReport(int selector, int id, int arrayIndex, const RValue* value);
// Writes the own slot of every active instance a selector names (and the
// global object for -5), bypassing builtin setters. True unless the selector
// is an unknown negative one.
bool Variable_SetByInstanceId(int selector, int id, int arrayIndex, const RValue* value);
// Writes global slot slot, keeping the slot's property flags (a slot that was
// unset gets enumerable, configurable and writable).
void Variable_SetGlobal(int slot, int arrayIndex, const RValue* value);

// Set by the quiet lookups when a selector named no instance.
bool Variable_GetInstanceNotFound();
void Variable_ClearInstanceNotFound();

// Replaces the lookup of instances by id (null: the world's id map). The
// hook answers the instance with an id whatever its flags, and whether it
// takes part (not marked for removal or destroy-pending). Object indices and
// the room's instances are always found through the world's lists.
using VariableInstanceLookup = CInstance* (*)(int id, bool* active);
void Variable_SetInstanceLookup(VariableInstanceLookup lookup);

// ---------------------------------------------------------------------------
// Per-variable flag bytes, indexed by id - 100000.

// A new array of 10000 zero bytes.
void Variable_InitFlags();
// Frees the array; every flag then reads 0.
void Variable_FreeFlags();
// The flag byte of id; 0 for ids outside the array.
uint8_t Variable_GetFlags(int id);
// Sets the flag byte of id; ids outside the array are ignored.
void Variable_SetFlags(int id, uint8_t flags);
// Number of flag bytes.
int Variable_FlagCount();

// ---------------------------------------------------------------------------
// Game save: the global slots and the flag bytes.

// Writes the global count, every global slot as a value, then the flag-byte
// count and each flag byte, all through the buffer's typed writes.
void Variable_SaveGlobals(IBuffer* buffer);
// Reads what Variable_SaveGlobals wrote. A different global count, a count
// the bytes left cannot hold or a value that does not read back raises
// "Save game format has changed" and returns false with nothing changed.
bool Variable_LoadGlobals(IBuffer* buffer);
// The same in two steps, for a load that checks everything before it
// changes anything: the values read (false, nothing changed, for a record
// that does not match), then put in place (the record is emptied).
struct SavedGlobals {
    RValue* values = nullptr;
    int count = 0;
    uint8_t* flags = nullptr;
    int flagCount = 0;
    SavedGlobals() = default;
    SavedGlobals(const SavedGlobals&) = delete;
    SavedGlobals& operator=(const SavedGlobals&) = delete;
    ~SavedGlobals() { Release(); }
    void Release();
};
bool Variable_ReadGlobals(IBuffer* buffer, SavedGlobals* out);
void Variable_ApplyGlobals(SavedGlobals* saved);
