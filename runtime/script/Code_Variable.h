// Variables: the tables that map variable names to ids and back.
//
// Builtin variables have ids 0 to 9999 (their positions in the builtin-variable
// table); every other variable - instance, struct or global - has an id of
// 100000 or more, and id - 100000 indexes the instance-variable name table.
// A global's position in the global name list is its slot index; the slot's
// value is the global object's variable of that name, so access by slot and
// by id reach one value. All tables belong to the main thread. They are created on first use,
// so names may be registered before the game data is loaded.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/ObjectBase.h"

class CInstance;
class IBuffer;

// First id of the variables that are not builtin.
constexpr int VARIABLE_ID_BASE = 100000;
// Target selectors: numbers that name what a variable access addresses.
// 0 to 99999 are object indices, 100000 and above instance ids.
constexpr int VARIABLE_SELECTOR_SELF = -1;
constexpr int VARIABLE_SELECTOR_OTHER = -2;
constexpr int VARIABLE_SELECTOR_ALL = -3;
constexpr int VARIABLE_SELECTOR_NOONE = -4;
constexpr int VARIABLE_SELECTOR_GLOBAL = -5;
// First instance id; selectors below it (and from 0) are object indices.
constexpr int VARIABLE_FIRST_INSTANCE_ID = 100000;
// The array index that stands for the whole value.
constexpr int VARIABLE_ARRAY_INDEX_NONE = static_cast<int>(0x80000000u);
// Number of per-variable flag bytes made at start-up.
constexpr int VARIABLE_FLAG_COUNT = 10000;

// The struct that holds the global variables: null until the game-data loader
// creates it.
extern ZVObjectBase* g_pGlobal;

// Frees the global name list and the instance-variable name table (with their
// names), reallocates them with room for the given counts and starts a new,
// empty name-to-id map of 128 entries. The legacy name list is kept.
void Variable_InitTables(int globalCount, int instanceCount);
// Frees every name table, the legacy list included (shutdown, tests).
void Variable_FreeTables();

// The id of a name while loading: its slot in the global name list when it is
// there; else its id in the name map when that is at least 0; else its builtin
// index; else a new variable at the end of the instance-variable name table.
int Variable_Declare(const char* name);
// Old-format names: the builtin index of a builtin variable, else 100000 + the
// name's position in the legacy name list (appended when absent).
int Variable_DeclareLegacy(const char* name);
// Run-time registration: the map's id, else the builtin index, else a new
// variable at the end of the instance-variable name table.
int Variable_GetOrAddId(const char* name);
// The map's id of a name, or -1. Nothing is registered.
int Variable_LookupId(const char* name);
int Variable_FindId(void* ignored, const char* name);
// The builtin index of a builtin variable; else for kinds 0, 1, 2 and 4 the
// map's id or -1; -1 for every other kind.
int Variable_FindIdOfKind(const char* name, int kind);
// The name of an id: below 100000 the builtin variable's name (for the global
// selector -5, an id inside the global name list names that global slot);
// from 100000 (with the old code format, the legacy list's entry first) the
// instance-variable name table's entry, else the name map's entry with that
// id; otherwise "<unknown variable>".
const char* Variable_GetName(int selector, int id);
// Registers a copy of the name under the id; a registered name takes the new id.
void Variable_AddName(const char* name, int id);

// Appends a copy of a global's name to the global name list and returns its
// slot index (the position of its first occurrence when it is already there).
int Variable_AddGlobalName(const char* name);
int Variable_GlobalCount();
// The name at a global slot, or null outside the list.
const char* Variable_GetGlobalName(int slot);
// Puts a copy of the name into the instance-variable name table at
// id - 100000 (the table grows to reach it). Ids below 100000 are ignored.
void Variable_SetInstanceName(int id, const char* name);
// Number of positions of the instance-variable name table in use.
int Variable_InstanceNameCount();
int Variable_LegacyNameCount();
// Number of names in the name-to-id map and its capacity.
int Variable_NameMapCount();
int Variable_NameMapCapacity();

// Which code-entry format the loaded game data uses; decides whether names of
// ids from 100000 come from the instance-variable table or the legacy list.
// New format until told otherwise.
void Variable_SetNewCodeFormat(bool newFormat);
bool Variable_IsNewCodeFormat();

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

struct VariableSlotCacheEntry {
    const ZVObjectBase* object;
    uint64_t stamp;
    RValue* slot;
};
struct VariableSlotCache {
    VariableSlotCacheEntry* entries = nullptr;
    uint32_t size = 0;
};
// [0] for builtin ids (0 to 9999), [1] for ids from 100000 (by id - 100000).
extern VariableSlotCache g_VariableSlotCache[2];

// The remembered slot of id, or null when there is none for this id.
inline VariableSlotCacheEntry* Variable_SlotCacheEntry(int id) {
    uint32_t index = static_cast<uint32_t>(id);
    const int table = index >= static_cast<uint32_t>(VARIABLE_ID_BASE) ? 1 : 0;
    if (table == 1) index -= static_cast<uint32_t>(VARIABLE_ID_BASE);
    const VariableSlotCache& cache = g_VariableSlotCache[table];
    return index < cache.size ? &cache.entries[index] : nullptr;
}

// The object's own slot of id when it has one, searched and remembered.
RValue* Variable_OwnSlotSearch(ZVObjectBase* obj, int id);

// The object's own storage for id, without creating it: its slot array when
// that covers the id, else its variable map's entry; null when it has none.
inline RValue* Variable_OwnSlot(ZVObjectBase* obj, int id) {
    if (obj->slots != nullptr && id >= 0 && static_cast<uint32_t>(id) < obj->slotCount) return &obj->slots[id];
    const VariableSlotCacheEntry* e = Variable_SlotCacheEntry(id);
    if (e != nullptr && e->object == obj && e->stamp == obj->varStamp) return e->slot;
    return Variable_OwnSlotSearch(obj, id);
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
// done and the caller takes the full routine.

// Reads into out, which must hold no reference.
inline bool Variable_GetPlain(ZVObjectBase* obj, int id, int arrayIndex, RValue* out) {
    if (obj == nullptr || id < VARIABLE_ID_BASE || RValue_IsManagedKind(out->kind)) return false;
    const RValue* slot = Variable_OwnSlot(obj, id);
    if (slot == nullptr) return false;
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
            slot->arr->SetDefaultOwner();
            out->flags = slot->flags;
            out->kind = slot->kind;
            RValue_CopyRefPayload(out, slot);  // counted, and reported to the write barrier
            return true;
        } else {
            return false;  // structs (a property object is read through its getter)
        }
    }
    out->bits = slot->bits;
    out->flags = slot->flags;
    out->kind = slot->kind;
    return true;
}

// Writes value. An element write also takes the append (index == length)
// when the array has room: that is the growth by one element the full write
// does, without moving the block.
inline bool Variable_SetPlain(ZVObjectBase* obj, int id, int arrayIndex, const RValue* value) {
    if (obj == nullptr || id < VARIABLE_ID_BASE || RValue_IsManagedKind(value->kind)) return false;
    RValue* slot = Variable_OwnSlot(obj, id);
    if (slot == nullptr) return false;
    if (arrayIndex != VARIABLE_ARRAY_INDEX_NONE) {
        if (slot->Kind() != VALUE_ARRAY || slot->arr == nullptr) return false;
        RefDynamicArrayOfRValue* array = slot->arr;
        // Neither immutable nor to be unshared for this writer (copy on write
        // leaves an array alone that the writer owns or that one value holds).
        if ((array->flags & ARRAY_FLAG_IMMUTABLE) != 0 ||
            (array->owner != CurrentArrayOwner && array->refCount != 1))
            return false;
        if (arrayIndex < 0 || arrayIndex > array->length) return false;
        if (arrayIndex == array->length) {
            if (arrayIndex >= array->capacity) return false;
            array->length = arrayIndex + 1;
        } else if (RValue_IsManagedKind(array->items[arrayIndex].kind)) {
            return false;
        }
        array->SetDefaultOwner();
        slot = &array->items[arrayIndex];
    } else if (RValue_IsManagedKind(slot->kind)) {
        return false;
    }
    slot->bits = value->bits;
    slot->flags = value->flags;
    slot->kind = value->kind;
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
bool Variable_SetValue(ZVObjectBase* obj, int id, int arrayIndex, const RValue* value);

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
