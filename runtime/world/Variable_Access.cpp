// Variables (script/Code_Variable.h): access by id and by selector over the
// world's instances and objects, the slot cache, the per-variable flag bytes
// and the globals of a game save. The script layer declares them and calls
// none of them but through its hooks (script/Variable_BuiltIn.h).
#include "script/Code_Variable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Code_Main.h"
#include "core/Convert.h"
#include "core/GC.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "data/buffer/ValueBuffer.h"
#include "data/Buffer.h"
#include "rollback/Rollback_Managed.h"
#include "rollback/Rollback_Session.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Variable_BuiltIn.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Main.h"

VariableSlotCache g_VariableSlotCache[2];

void Variable_FreeTables() {
    for (VariableSlotCache& cache : g_VariableSlotCache) {
        MemFree(cache.entries);
        cache = VariableSlotCache{};
    }
    Variable_FreeNameTables();
}

// ---------------------------------------------------------------------------
// Access

namespace {

bool g_instanceNotFound = false;
VariableInstanceLookup g_instanceLookup = nullptr;

uint8_t* g_flags = nullptr;
int g_flagCount = 0;

// Makes g_pVariableHolder name the object being accessed for a scope.
class HolderScope {
public:
    explicit HolderScope(ZVObjectBase* object) : m_previous(g_pVariableHolder) { g_pVariableHolder = object; }
    ~HolderScope() { g_pVariableHolder = m_previous; }
    void Set(ZVObjectBase* object) { g_pVariableHolder = object; }
    HolderScope(const HolderScope&) = delete;
    HolderScope& operator=(const HolderScope&) = delete;

private:
    ZVObjectBase* m_previous;
};

void SetUnset(RValue* value) {
    RValue_Destroy(value);
    value->bits = 0;
    value->flags = 0;
    value->kind = VALUE_UNSET;
}

void SetUndefined(RValue* value) {
    RValue_Destroy(value);
    value->bits = 0;
    value->kind = VALUE_UNDEFINED;
}

bool IsInstance(const ZVObjectBase* obj) { return obj != nullptr && obj->objectKind == OBJECT_KIND_INSTANCE; }

// Ids that reach the builtin getters and setters: instance-scoped builtins
// of an instance.
bool IsInstanceBuiltin(const ZVObjectBase* obj, int id) {
    return IsInstance(obj) && id >= 0 && id < BUILTIN_VARIABLE_ID_LIMIT && BuiltinVar_IsInstanceScoped(id);
}

// Largest number of remembered slots per table: 2^20 ids.
constexpr uint32_t kSlotCacheLimit = 1u << 20;

// The entry that remembers id's slot, the table grown to hold it; null for an
// id outside both id ranges or past the limit (or when memory runs out).
VariableSlotCacheEntry* SlotCacheEntryGrown(int id) {
    if (VariableSlotCacheEntry* e = Variable_SlotCacheEntry(id)) return e;
    if (id < 0 || (id >= BUILTIN_VARIABLE_ID_LIMIT && id < VARIABLE_ID_BASE)) return nullptr;
    const int table = id >= VARIABLE_ID_BASE ? 1 : 0;
    const uint32_t index = static_cast<uint32_t>(table == 1 ? id - VARIABLE_ID_BASE : id);
    if (index >= kSlotCacheLimit) return nullptr;
    VariableSlotCache& cache = g_VariableSlotCache[table];
    uint32_t size = cache.size < 64 ? 64 : cache.size;
    while (size <= index) size *= 2;
    void* grown = MemRealloc(cache.entries, sizeof(VariableSlotCacheEntry) * size);
    if (grown == nullptr) return nullptr;
    cache.entries = static_cast<VariableSlotCacheEntry*>(grown);
    std::memset(static_cast<void*>(cache.entries + cache.size), 0,
                sizeof(VariableSlotCacheEntry) * (size - cache.size));
    cache.size = size;
    return &cache.entries[index];
}

// Remembers a value block of obj's variable map as id's slot.
void RememberSlot(ZVObjectBase* obj, int id, RValue* slot) {
    if (VariableSlotCacheEntry* e = SlotCacheEntryGrown(id)) {
        e->object = obj;
        e->stamp = obj->varStamp;
        e->slot = slot;
    }
}

// The object's own storage for id, made when absent (a map block then, which
// is remembered).
RValue* MakeOwnSlot(ZVObjectBase* obj, int id) {
    RValue* slot = obj->GetSlot(id);
    if (obj->slots == nullptr || static_cast<uint32_t>(id) >= obj->slotCount) RememberSlot(obj, id, slot);
    return slot;
}

RValue* OwnSlot(ZVObjectBase* obj, int id) { return Variable_OwnSlot(obj, id); }

// The first object on the prototype chain (from the prototype) that has its
// own storage for id, and that storage.
RValue* InheritedSlot(ZVObjectBase* obj, int id, ZVObjectBase** holder) {
    int guard = 0;
    for (ZVObjectBase* p = obj->prototype; p != nullptr && guard < 10000; p = p->prototype, ++guard) {
        if (RValue* slot = OwnSlot(p, id)) {
            *holder = p;
            return slot;
        }
    }
    return nullptr;
}

// Replaces the value with a new empty array that obj holds.
void StoreNewArray(RValue* slot, ZVObjectBase* obj) {
    RValue_Destroy(slot);
    RefDynamicArrayOfRValue* array = Array_Create();
    slot->arr = array;
    slot->flags = 0;
    slot->kind = VALUE_ARRAY;
    GC_WriteBarrier(obj, array);
}

bool IsNumericTarget(const RValue* target) {
    switch (target->Kind()) {
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF: return true;
    default: return false;
    }
}

// The selector of a numeric target; a ref carries its number in its low word.
int TargetSelector(const RValue* target) {
    if (target->Kind() == VALUE_REF) return target->i32;
    return RValue_ToInt32(target);
}

// The name of an object index for error texts; "(null)" when no object has it.
const char* ObjectName(int objectIndex) {
    const CObjectDef* def = objectIndex >= 0 ? Object_Get(objectIndex) : nullptr;
    return def != nullptr && def->name != nullptr ? def->name : "(null)";
}

// The instance with that id, or null; active tells whether it takes part
// (not marked for removal or destroy-pending).
CInstance* LookupInstance(int id, bool* active) {
    *active = false;
    CInstance* instance = nullptr;
    bool isActive = false;
    if (g_instanceLookup != nullptr) {
        instance = g_instanceLookup(id, &isActive);
    } else {
        instance = Instance_FindById(id);
        isActive = instance != nullptr && (instance->instanceFlags & INSTANCE_FLAGS_GONE) == 0;
    }
    *active = instance != nullptr && isActive;
    return instance;
}

bool IsActiveInstance(const CInstance* instance) {
    return instance != nullptr && (instance->instanceFlags & INSTANCE_FLAGS_INACTIVE) == 0;
}

// Whether the instance's object, or one of its ancestors, has the index.
bool IsInstanceOf(CInstance* instance, int objectIndex) {
    return instance != nullptr && Object_IsA(instance->object, objectIndex);
}

// The instances an object index names, in the three places they are looked
// for: the object's list of its own and its descendants' instances, then the
// pending-change and activation-change lists (where an instance counts when
// its object or an ancestor is the object). An instance is taken once.
struct ObjectInstances {
    std::vector<CInstance*> active;  // active ones, in that order
    bool anyOwn = false;             // an active instance stands on the object's list
    bool anyQueued = false;          // a change list holds a matching instance, active or not
};

void CollectObjectInstances(int objectIndex, bool activationList, ObjectInstances* out) {
    CObjectDef* def = Object_Get(objectIndex);
    if (def == nullptr) return;
    for (ObjectInstanceNode* node = def->allInstances.head; node != nullptr; node = node->next) {
        if (IsActiveInstance(node->instance)) out->active.push_back(node->instance);
    }
    out->anyOwn = !out->active.empty();
    auto addQueued = [&](const InstanceArray& list) {
        for (int i = 0; i < list.count; ++i) {
            CInstance* instance = list.items[i];
            if (!IsInstanceOf(instance, objectIndex)) continue;
            out->anyQueued = true;
            if (!IsActiveInstance(instance)) continue;
            if (std::find(out->active.begin(), out->active.end(), instance) == out->active.end())
                out->active.push_back(instance);
        }
    };
    addQueued(PendingChangeList);
    if (activationList) addQueued(ActivationChangeList);
}

// The first active instance of an object (its list, then the pending and
// activation change lists); null when there is none.
CInstance* FirstActiveOfObject(int objectIndex) {
    if (CObjectDef* def = Object_Get(objectIndex)) {
        for (ObjectInstanceNode* node = def->allInstances.head; node != nullptr; node = node->next)
            if (IsActiveInstance(node->instance)) return node->instance;
        for (const InstanceArray* list : {&PendingChangeList, &ActivationChangeList}) {
            for (int i = 0; i < list->count; ++i) {
                CInstance* instance = list->items[i];
                if (IsActiveInstance(instance) && IsInstanceOf(instance, objectIndex)) return instance;
            }
        }
    }
    return nullptr;
}

// The first active instance of the current room; false when there is no
// room.
bool FirstActiveOfRoom(CInstance** instance) {
    *instance = nullptr;
    if (!Room_HasCurrent()) return false;
    for (CInstance* i = Room_ActiveHead(); i != nullptr; i = i->nextInRoom) {
        if (IsActiveInstance(i)) {
            *instance = i;
            break;
        }
    }
    return true;
}

// Every active instance of the current room, in list order; false when there
// is no room.
bool ActiveOfRoom(std::vector<CInstance*>* out) {
    if (!Room_HasCurrent()) return false;
    for (CInstance* i = Room_ActiveHead(); i != nullptr; i = i->nextInRoom)
        if (IsActiveInstance(i)) out->push_back(i);
    return true;
}

// The global object's variable that holds global slot slot: the one named
// like the slot. Slot routines (the interpreter, the game save) and access by
// id (compiled code, struct access) so meet the same value. -1 for a slot
// outside the global name list.
int GlobalSlotId(int slot) {
    const char* name = Variable_GetGlobalName(slot);
    return name != nullptr ? Variable_GetOrAddId(name) : -1;
}

// The object index that names an object in error texts: its object when it
// is an instance, else -1.
int ObjectIndexOf(const ZVObjectBase* obj) {
    if (obj == nullptr || obj->objectKind != OBJECT_KIND_INSTANCE) return -1;
    return static_cast<const CInstance*>(obj)->object_index;
}

// Raises the failure of a selector read, choosing the text by the state the
// read left behind.
// With obj, the last resort names the variable and the object read.
void ReportGetFailure(int selector, int id, int arrayIndex, ZVObjectBase* obj) {
    if (ArrayIndexError.set) {
        Error_Raise("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", ArrayIndexError.index,
                    ArrayIndexError.length, selector, id, id, arrayIndex);
    } else if (g_instanceNotFound) {
        Error_Raise("Unable to find any instance for object index '%d' name '%s'", selector, ObjectName(selector));
    } else if (obj == nullptr) {
        Error_Raise("Variable Get %d (%d, %d)", selector, id, arrayIndex);
    } else {
        Error_Raise("Unable to get variable %s from object %p\n", Variable_GetName(selector, id),
                    static_cast<void*>(obj));
    }
}

// Reads obj for a selector read and raises a failure.
bool ReadAndReport(ZVObjectBase* obj, int selector, int id, int arrayIndex, RValue* out, bool create, int extra) {
    ArrayIndexError_Clear();
    if (Variable_GetValue(obj, id, arrayIndex, out, create, extra)) return true;
    ReportGetFailure(selector, id, arrayIndex, nullptr);
    return false;
}

// The own-slot write of the quiet paths: no builtin setters, no managed rule.
void WriteOwnSlot(ZVObjectBase* obj, int id, int arrayIndex, const RValue* value) {
    GCProtectScope protect(obj);
    RValue* slot = obj->GetSlot(id);
    Array_SetValue(slot, value, obj, arrayIndex);
}

}  // namespace

RValue* Variable_OwnSlotSearch(ZVObjectBase* obj, int id) {
    VariableMap* map = obj->vars;
    if (map == nullptr) return nullptr;
    // The inline look-up tried the position hint already.
    const int at = map->FindSlot(id);
    if (at < 0) return nullptr;
    const VariableMap::Element* found = map->Slot(at);
    VariableSlotCacheEntry* e = Variable_SlotCacheEntry(id);
    if (e == nullptr) {
        // The first slot of id found: the cache grows to cover it.
        RememberSlot(obj, id, found->v);
        e = Variable_SlotCacheEntry(id);
        if (e == nullptr) return found->v;
    }
    e->object = obj;
    e->stamp = obj->varStamp;
    e->slot = found->v;
    e->position = static_cast<uint32_t>(at);
    return found->v;
}

RValue* Variable_OwnSlotForUpdateOnTarget(const RValue* target, int id) {
    if (target == nullptr || target->Kind() != VALUE_STRUCT) return nullptr;
    RValue* slot = Variable_OwnSlotForUpdate(target->obj, id);
    if (slot != nullptr) {
        // What the read of a struct target clears before it reads.
        g_instanceNotFound = false;
        ArrayIndexError_Clear();
    }
    return slot;
}

bool Variable_GetValue(ZVObjectBase* obj, int id, int arrayIndex, RValue* out, bool create, int extra) {
    (void)extra;
    SetUnset(out);
    // A negative id names no variable (an unresolved name record).
    if (obj == nullptr || id < 0) return false;
    if (IsInstanceBuiltin(obj, id)) return BuiltinVar_Get(static_cast<CInstance*>(obj), id, arrayIndex, out);

    RValue* slot = OwnSlot(obj, id);
    // The whole value of a slot that holds no reference (so no array,
    // string or property object): a plain copy, nothing to resolve.
    if (slot != nullptr && arrayIndex == VARIABLE_ARRAY_INDEX_NONE && !RValue_IsManagedKind(slot->kind)) {
        out->bits = slot->bits;
        out->flags = slot->flags;
        out->kind = slot->kind;
        return true;
    }
    HolderScope holder(obj);
    if (slot == nullptr) {
        // Compiled code keeps statics on function objects that scripts reach
        // through their prototype chain, so only the chain is searched here.
        ZVObjectBase* owner = nullptr;
        if (RValue* inherited = InheritedSlot(obj, id, &owner)) {
            holder.Set(owner);
            return Array_GetElement(out, inherited, obj, arrayIndex, false, false);
        }
        if (!create) return false;
        slot = MakeOwnSlot(obj, id);
        StoreNewArray(slot, obj);
    }
    return Array_GetElement(out, slot, obj, arrayIndex, false, false);
}

namespace {
// The object name of an instance, for the texts of refused writes.
const char* InstanceObjectName(const CInstance* instance) {
    return instance->object != nullptr && instance->object->name != nullptr ? instance->object->name : "<undefined>";
}
}  // namespace

bool Variable_RefusedByRollback(ZVObjectBase* obj, int id, const RValue* value) {
    if (!Rollback_SessionExists() || obj == nullptr || obj->objectKind != OBJECT_KIND_INSTANCE) return false;
    const auto* instance = static_cast<const CInstance*>(obj);
    if (instance->object == nullptr || (instance->object->flags & OBJECT_FLAG_MANAGED) == 0) return false;
    if (Rollback_ManagedObjectsLocked()) {
        Error_Raise("Writing to variable '%s' in managed object '%s' which is read-only. %s",
                    Variable_GetName(VARIABLE_SELECTOR_SELF, id), InstanceObjectName(instance), Rollback_StatusText());
        return true;
    }
    if (value != nullptr && value->Kind() == VALUE_REF) {
        const CInstance* target = Instance_FindById(value->i32);
        if (target != nullptr && (target->instanceFlags & INSTANCE_FLAG_MANAGED) == 0) {
            Error_Raise("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                        InstanceObjectName(target), Variable_GetName(VARIABLE_SELECTOR_SELF, id),
                        InstanceObjectName(instance));
            return true;
        }
    }
    return false;
}

bool Variable_SetValue(ZVObjectBase* obj, int id, int arrayIndex, const RValue* value) {
    if (obj == nullptr || value == nullptr || id < 0) return false;
    // While a rollback session exists, a managed instance refuses writes the
    // session forbids: reported, and taken as done.
    if (Variable_RefusedByRollback(obj, id, value)) return true;
    if (IsInstanceBuiltin(obj, id)) {
        const BuiltinVariable* entry = BuiltinVar_GetEntry(id);
        if (entry == nullptr || entry->setter == nullptr) {
            Error_Raise("unable to set built in variable %s\n", BuiltinVar_GetName(id));
            return false;
        }
        return entry->setter(static_cast<CInstance*>(obj), arrayIndex, value);
    }

    // A whole value that holds no reference, into an own slot that holds
    // none either (so no array, string or property object): a plain copy,
    // with nothing the collector must see and nothing to protect.
    if (arrayIndex == VARIABLE_ARRAY_INDEX_NONE && !RValue_IsManagedKind(value->kind)) {
        RValue* own = OwnSlot(obj, id);
        if (own != nullptr && !RValue_IsManagedKind(own->kind)) {
            own->Assign(*value);
            return true;
        }
    }

    GCProtectScope protect(obj);
    RValue* slot = OwnSlot(obj, id);
    if (slot == nullptr) {
        ZVObjectBase* owner = nullptr;
        RValue* inherited = InheritedSlot(obj, id, &owner);
        if (inherited != nullptr && RValue_IsPropertyObject(inherited)) {
            Array_SetValue(inherited, value, obj, arrayIndex);
            return true;
        }
        slot = MakeOwnSlot(obj, id);
    }
    Array_SetValue(slot, value, obj, arrayIndex);
    return true;
}

bool Variable_GetByInstanceId(int selector, int id, int arrayIndex, RValue* out, bool create, int extra) {
    g_instanceNotFound = false;
    switch (selector) {
    case VARIABLE_SELECTOR_ALL: {
        CInstance* instance = nullptr;
        if (!FirstActiveOfRoom(&instance)) {
            SetUnset(out);
            return false;
        }
        if (instance == nullptr) {
            g_instanceNotFound = true;
            ReportGetFailure(selector, id, arrayIndex, nullptr);
            return false;
        }
        return ReadAndReport(instance, selector, id, arrayIndex, out, create, extra);
    }
    case VARIABLE_SELECTOR_GLOBAL:
        return ReadAndReport(g_pGlobal, selector, id, arrayIndex, out, create, extra);
    case VARIABLE_SELECTOR_NOONE:
        SetUndefined(out);
        return true;
    default: break;
    }
    if (selector >= VARIABLE_FIRST_INSTANCE_ID) {
        bool active = false;
        CInstance* instance = LookupInstance(selector, &active);
        if (instance == nullptr || !active) {
            SetUnset(out);
            return true;
        }
        return ReadAndReport(instance, selector, id, arrayIndex, out, create, extra);
    }
    if (selector >= 0) {
        CInstance* instance = FirstActiveOfObject(selector);
        if (instance == nullptr) {
            SetUnset(out);
            return true;
        }
        return ReadAndReport(instance, selector, id, arrayIndex, out, create, extra);
    }
    SetUnset(out);
    ReportGetFailure(selector, id, arrayIndex, nullptr);
    return false;
}

bool Variable_GetByInstanceIdQuiet(int selector, int id, int arrayIndex, RValue* out, bool create, int extra) {
    g_instanceNotFound = false;
    CInstance* instance = nullptr;
    if (selector == VARIABLE_SELECTOR_ALL) {
        FirstActiveOfRoom(&instance);
    } else if (selector >= VARIABLE_FIRST_INSTANCE_ID) {
        bool active = false;
        instance = LookupInstance(selector, &active);
        if (!active) instance = nullptr;
    } else if (selector >= 0) {
        instance = FirstActiveOfObject(selector);
    }
    if (instance == nullptr) {
        SetUnset(out);
        g_instanceNotFound = true;
        return false;
    }
    return Variable_GetValue(instance, id, arrayIndex, out, create, extra);
}

void Variable_GetByInstanceIdOrReport(int selector, int id, int arrayIndex, RValue* out) {
    ArrayIndexError_Clear();
    if (!Variable_GetByInstanceIdQuiet(selector, id, arrayIndex, out, false, 0))
        ReportGetFailure(selector, id, arrayIndex, nullptr);
}

bool Variable_GetFromTarget(const RValue* target, int id, int arrayIndex, RValue* out, bool create, int extra) {
    if (target == nullptr) return false;
    if (target->Kind() == VALUE_STRUCT) {
        ZVObjectBase* obj = target->obj;
        g_instanceNotFound = false;
        ArrayIndexError_Clear();
        if (Variable_GetValue(obj, id, arrayIndex, out, create, extra)) return true;
        // An instance's object index stands in the messages, -1 for a struct.
        ReportGetFailure(ObjectIndexOf(obj), id, arrayIndex, obj);
        return false;
    }
    return Variable_GetByInstanceId(TargetSelector(target), id, arrayIndex, out, create, extra);
}

void Variable_GetFromTargetRelative(const RValue* target, int id, int arrayIndex, RValue* out, CInstance* self,
                                    CInstance* other) {
    if (target == nullptr) return;
    if (target->Kind() == VALUE_STRUCT) {
        Variable_GetValue(target->obj, id, arrayIndex, out, false, 0);
        return;
    }
    if (!IsNumericTarget(target)) return;
    int selector = TargetSelector(target);
    // Self and other are read directly: they are the instances their ids name.
    if (selector == VARIABLE_SELECTOR_SELF || selector == VARIABLE_SELECTOR_OTHER) {
        ZVObjectBase* obj = selector == VARIABLE_SELECTOR_SELF ? self : other;
        g_instanceNotFound = obj == nullptr;
        ArrayIndexError_Clear();
        if (obj == nullptr || !Variable_GetValue(obj, id, arrayIndex, out, false, 0)) {
            if (obj == nullptr) SetUnset(out);
            ReportGetFailure(selector, id, arrayIndex, nullptr);
        }
        return;
    }
    Variable_GetByInstanceIdOrReport(selector, id, arrayIndex, out);
}

CInstance* Instance_FindForObject(int objectOrId) {
    CInstance* instance = nullptr;
    if (objectOrId >= 0 && objectOrId < VARIABLE_FIRST_INSTANCE_ID) instance = FirstActiveOfObject(objectOrId);
    if (instance == nullptr) {
        bool active = false;
        instance = LookupInstance(objectOrId, &active);
    }
    if (instance == nullptr)
        Error_Raise("Unable to find any instance for object index '%d' name '%s'", objectOrId,
                    ObjectName(objectOrId));
    return instance;
}

bool Variable_GetGlobal(int slot, int arrayIndex, RValue* out, bool create, int extra) {
    (void)extra;
    SetUnset(out);
    ZVObjectBase* global = g_pGlobal;
    const int id = GlobalSlotId(slot);
    if (global == nullptr || id < 0) return false;
    HolderScope holder(global);
    RValue* value = OwnSlot(global, id);
    if (create && (value == nullptr || value->Kind() != VALUE_ARRAY)) {
        if (value == nullptr) value = global->GetSlot(id);
        StoreNewArray(value, global);
    }
    RValue none;  // a global never written reads as unset
    bool ok = Array_GetElement(out, value != nullptr ? value : &none, global, arrayIndex, false, false);
    if (out->Kind() == VALUE_UNSET) {
        int functionId = -1;
        // Scripts and extension functions have ids outside the builtin
        // table, which leaves the handler null: the read stays unset.
        if (Function_Find(Variable_GetName(VARIABLE_SELECTOR_GLOBAL, slot), &functionId) && functionId >= 0) {
            BuiltinFunction* entry = nullptr;
            BuiltinHandler handler = nullptr;
            int argc = 0;
            Function_GetInfo(functionId, &entry, &handler, &argc);
            if (handler != nullptr) {
                Method_CreateEmpty(out);
                ZVObjectBase* method = out->AsObject();
                if (method != nullptr && method->objectKind == OBJECT_KIND_METHOD)
                    static_cast<CScriptRef*>(method)->native = handler;
                return true;
            }
        }
    }
    return ok;
}

const char* Object_GetTargetName(CInstance* self, CInstance* other, int selector) {
    // What an iteration over the selector meets first.
    InstanceIterator it;
    it.Init(selector, self, other, false);
    ZVObjectBase* obj = it.Current();
    const char* name = nullptr;
    if (obj != nullptr) {
        switch (obj->objectKind) {
        case OBJECT_KIND_INSTANCE: {
            const auto* instance = static_cast<const CInstance*>(obj);
            const CObjectDef* def = instance->object != nullptr ? instance->object : Object_Get(instance->object_index);
            name = def != nullptr ? def->name : nullptr;
            break;
        }
        case OBJECT_KIND_ACCESSOR: name = "accessor"; break;
        case OBJECT_KIND_METHOD: name = "function"; break;
        default:
            if (const char* cls = obj->className) {
                if (std::strncmp(cls, "___struct___", 12) == 0)
                    name = "struct";
                else if (std::strncmp(cls, "twl_Script_", 11) == 0)
                    name = cls + 11;
                else
                    name = cls;
            }
            break;
        }
    }
    if (name == nullptr) {
        g_instanceNotFound = true;
        return "<unknown_object>";
    }
    return name;
}

bool Variable_SetOnTarget(const RValue* target, int id, int arrayIndex, const RValue* value) {
    if (target == nullptr) return false;
    if (target->Kind() == VALUE_STRUCT) return Variable_SetValue(target->obj, id, arrayIndex, value);
    if (!IsNumericTarget(target)) return false;
    return Variable_SetByInstanceIdOrReport(TargetSelector(target), id, arrayIndex, value);
}

bool Variable_SetOnTargetRelative(const RValue* target, int id, int arrayIndex, const RValue* value,
                                  CInstance* self, CInstance* other) {
    if (target != nullptr && IsNumericTarget(target)) {
        int selector = TargetSelector(target);
        if (selector == VARIABLE_SELECTOR_SELF || selector == VARIABLE_SELECTOR_OTHER) {
            ZVObjectBase* obj = selector == VARIABLE_SELECTOR_SELF ? self : other;
            if (obj == nullptr) {
                Error_Raise("Unable to find any instance for object index '%d'", selector);
                return false;
            }
            return Variable_SetValue(obj, id, arrayIndex, value);
        }
    }
    return Variable_SetOnTarget(target, id, arrayIndex, value);
}

void Variable_SetOnTargetQuiet(const RValue* target, int id, int arrayIndex, const RValue* value) {
    if (target == nullptr) return;
    if (target->Kind() == VALUE_STRUCT) {
        Variable_SetValue(target->obj, id, arrayIndex, value);
        return;
    }
    Variable_SetByInstanceId(TargetSelector(target), id, arrayIndex, value);
}

bool Variable_SetByInstanceIdOrReport(int selector, int id, int arrayIndex, const RValue* value) {
    if (selector == VARIABLE_SELECTOR_ALL) {
        std::vector<CInstance*> targets;
        if (!ActiveOfRoom(&targets)) return false;
        if (targets.empty()) {
            Error_Raise("Unable to find any instance for object index '%d'", selector);
            return false;
        }
        bool result = false;
        for (CInstance* instance : targets) result = Variable_SetValue(instance, id, arrayIndex, value);
        return result;
    }
    // Reads accept the global selector, so writes do too.
    if (selector == VARIABLE_SELECTOR_GLOBAL) return Variable_SetValue(g_pGlobal, id, arrayIndex, value);
    if (selector >= VARIABLE_FIRST_INSTANCE_ID) {
        bool active = false;
        CInstance* instance = LookupInstance(selector, &active);
        if (instance == nullptr) {
            Error_Raise("Unable to find any instance for object index '%d'", selector);
            return false;
        }
        if (!active) return false;
        return Variable_SetValue(instance, id, arrayIndex, value);
    }
    if (selector >= 0) {
        // Every active instance of the object and of its descendants.
        ObjectInstances targets;
        CollectObjectInstances(selector, true, &targets);
        if (!targets.anyOwn && !targets.anyQueued) {
            Error_Raise("Unable to find any instance for object index '%d' name '%s'", selector,
                        ObjectName(selector));
            return false;
        }
        bool result = false;
        for (CInstance* instance : targets.active) result = Variable_SetValue(instance, id, arrayIndex, value);
        return result;
    }
    return false;
}

bool Variable_SetByInstanceId(int selector, int id, int arrayIndex, const RValue* value) {
    if (value == nullptr) return false;
    if (selector == VARIABLE_SELECTOR_ALL) {
        std::vector<CInstance*> targets;
        ActiveOfRoom(&targets);
        for (CInstance* instance : targets) WriteOwnSlot(instance, id, arrayIndex, value);
        return true;
    }
    if (selector == VARIABLE_SELECTOR_GLOBAL) {
        if (g_pGlobal != nullptr) WriteOwnSlot(g_pGlobal, id, arrayIndex, value);
        return true;
    }
    if (selector >= VARIABLE_FIRST_INSTANCE_ID) {
        bool active = false;
        CInstance* instance = LookupInstance(selector, &active);
        if (instance != nullptr && active) WriteOwnSlot(instance, id, arrayIndex, value);
        return true;
    }
    if (selector >= 0) {
        // The quiet write leaves the activation-change list out.
        ObjectInstances targets;
        CollectObjectInstances(selector, false, &targets);
        for (CInstance* instance : targets.active) WriteOwnSlot(instance, id, arrayIndex, value);
        return true;
    }
    return false;
}

void Variable_SetGlobal(int slot, int arrayIndex, const RValue* value) {
    ZVObjectBase* global = g_pGlobal;
    const int id = GlobalSlotId(slot);
    if (global == nullptr || value == nullptr || id < 0) return;
    GCProtectScope protect(global);
    const RValue* before = OwnSlot(global, id);
    const bool wasUnset = before == nullptr || before->Kind() == VALUE_UNSET;
    const uint32_t previousFlags = before != nullptr ? before->flags : 0;
    RValue* target = global->GetSlot(id);
    Array_SetValue(target, value, global, arrayIndex);
    target->flags = wasUnset ? (VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE) : previousFlags;
}

bool Variable_GetInstanceNotFound() { return g_instanceNotFound; }
void Variable_ClearInstanceNotFound() { g_instanceNotFound = false; }
void Variable_SetInstanceLookup(VariableInstanceLookup lookup) { g_instanceLookup = lookup; }

// ---------------------------------------------------------------------------
// Flag bytes

void Variable_InitFlags() {
    Variable_FreeFlags();
    g_flags = static_cast<uint8_t*>(MemCalloc(VARIABLE_FLAG_COUNT, 1));
    g_flagCount = g_flags != nullptr ? VARIABLE_FLAG_COUNT : 0;
}

void Variable_FreeFlags() {
    MemFree(g_flags);
    g_flags = nullptr;
    g_flagCount = 0;
}

uint8_t Variable_GetFlags(int id) {
    if (id < VARIABLE_ID_BASE) return 0;
    const int64_t index = static_cast<int64_t>(id) - VARIABLE_ID_BASE;
    if (g_flags == nullptr || index >= g_flagCount) return 0;
    return g_flags[index];
}

void Variable_SetFlags(int id, uint8_t flags) {
    if (id < VARIABLE_ID_BASE) return;
    const int64_t index = static_cast<int64_t>(id) - VARIABLE_ID_BASE;
    if (g_flags == nullptr || index >= g_flagCount) return;
    g_flags[index] = flags;
}

int Variable_FlagCount() { return g_flagCount; }

// ---------------------------------------------------------------------------
// Game save

namespace {

constexpr const char* kSaveFormatChanged = "Save game format has changed";
// Smallest encodings: a value is at least its 4-byte kind word, a flag byte
// is written as an s32.
constexpr int64_t kMinValueBytes = 4;
constexpr int64_t kFlagBytes = 4;

bool WriteS32(IBuffer* buffer, int32_t v) {
    RValue value(static_cast<double>(v));
    return buffer->WriteChecked(eBuffer_S32, &value);
}

bool ReadS32(IBuffer* buffer, int32_t* v) {
    RValue value;
    if (!buffer->ReadChecked(eBuffer_S32, &value)) return false;
    *v = static_cast<int32_t>(value.real);
    return true;
}

// Values read from a save before they replace the globals.

bool FailLoad() {
    Error_Raise("%s", kSaveFormatChanged);
    return false;
}

}  // namespace

void Variable_SaveGlobals(IBuffer* buffer) {
    if (buffer == nullptr) return;
    const int count = Variable_GlobalCount();
    ZVObjectBase* global = g_pGlobal;
    WriteS32(buffer, count);
    for (int i = 0; i < count; ++i) {
        RValue unset;
        const RValue* value = nullptr;
        const int id = GlobalSlotId(i);
        if (global != nullptr && id >= 0) value = OwnSlot(global, id);
        RValue_WriteToBuffer(value != nullptr ? value : &unset, buffer);
    }
    WriteS32(buffer, g_flagCount);
    for (int i = 0; i < g_flagCount; ++i) WriteS32(buffer, g_flags[i]);
}

bool Variable_ReadGlobals(IBuffer* buffer, SavedGlobals* out) {
    if (buffer == nullptr || out == nullptr) return false;
    out->Release();
    int32_t count = 0;
    if (!ReadS32(buffer, &count) || count != Variable_GlobalCount()) return false;
    if (static_cast<int64_t>(count) * kMinValueBytes > buffer->BytesLeft()) return false;
    if (count > 0) {
        out->values = static_cast<RValue*>(MemCalloc(static_cast<size_t>(count), sizeof(RValue)));
        if (out->values == nullptr) return false;
    }
    for (int i = 0; i < count; ++i) {
        RValue* value = &out->values[i];
        value->kind = VALUE_UNSET;
        out->count = i + 1;
        if (!RValue_ReadFromBuffer(value, buffer)) return false;
    }
    int32_t flagCount = 0;
    if (!ReadS32(buffer, &flagCount) || flagCount < 0 ||
        static_cast<int64_t>(flagCount) * kFlagBytes > buffer->BytesLeft())
        return false;
    if (flagCount > 0) {
        out->flags = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(flagCount)));
        if (out->flags == nullptr) return false;
        out->flagCount = flagCount;
        for (int i = 0; i < flagCount; ++i) {
            int32_t byte = 0;
            if (!ReadS32(buffer, &byte)) return false;
            out->flags[i] = static_cast<uint8_t>(byte);
        }
    }
    return true;
}

void Variable_ApplyGlobals(SavedGlobals* saved) {
    ZVObjectBase* global = g_pGlobal;
    if (global != nullptr) {
        GCProtectScope protect(global);
        for (int i = 0; i < saved->count; ++i) {
            const int id = GlobalSlotId(i);
            if (id < 0) continue;
            RValue* slot = global->GetSlot(id);
            const uint32_t slotFlags = slot->flags;
            RValue_Assign(slot, &saved->values[i]);
            slot->flags = slotFlags;
            if (slot->Kind() == VALUE_ARRAY) GC_WriteBarrier(global, slot->arr);
            if (slot->Kind() == VALUE_STRUCT && slot->obj != nullptr) GC_WriteBarrier(global, slot->obj);
        }
    }
    MemFree(g_flags);
    g_flags = saved->flags;
    g_flagCount = saved->flagCount;
    saved->flags = nullptr;
    saved->flagCount = 0;
    saved->Release();
}

void SavedGlobals::Release() {
    for (int i = 0; i < count; ++i) RValue_Destroy(&values[i]);
    MemFree(values);
    MemFree(flags);
    values = nullptr;
    flags = nullptr;
    count = 0;
    flagCount = 0;
}

bool Variable_LoadGlobals(IBuffer* buffer) {
    // Everything is read before anything changes, so that a failed load
    // leaves the globals and flags as they were.
    SavedGlobals saved;
    if (!Variable_ReadGlobals(buffer, &saved)) return FailLoad();
    Variable_ApplyGlobals(&saved);
    return true;
}
