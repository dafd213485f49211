/*
 * Implements script property access by name, where any object may replace the get-own, delete and
 * define steps through hook pointers found along its prototype chain. Reads ask the hook for a
 * borrowed value and climb the prototypes until one is set. JS_Put first asks JS_CanPut, then
 * calls a setter, writes an element of the backing object, or defines the member through the
 * define hook. Stores into existing slots go through StoreInto, which takes a counted copy before
 * releasing the old value. The default hooks are installed during static initialisation, and the
 * Error builders at the end use the same slot helpers.
 */
#include "core/Property.h"


#include <cstring>

#include "core/ArrayAccess.h"
#include "core/Compare.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/Method.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "core/ValueText.h"
#include "core/VariableNames.h"
#include "core/Error.h"
#include "core/ScriptHooks.h"

namespace {

// A 16-byte copy that holds no reference: cleared before its destructor runs
// so that nothing is released.
struct Borrowed {
    RValue v;
    // The get-own hooks fill v without taking a reference, so a plain RValue here would release
    // one that was never counted. For the same reason a counted value must not be put into v: its
    // reference would never be given back.
    ~Borrowed() {
        v.bits = 0;
        v.kind = VALUE_UNSET;
    }
};

// Overwrites without releasing, as the two setters below do; a slot that owns a value must go
// through RValue_Destroy first.
void SetUnset(RValue* v) {
    v->bits = 0;
    v->flags = 0;
    v->kind = VALUE_UNSET;
}

// Leaves flags as they were, so a caller that hands the value out clears them itself.
void SetUndefined(RValue* v) {
    v->bits = 0;
    v->kind = VALUE_UNDEFINED;
}

void SetBool(RValue* v, bool b) {
    v->real = b ? 1.0 : 0.0;
    v->flags = 0;
    v->kind = VALUE_BOOL;
}

bool IsUnset(const RValue& v) { return v.Kind() == VALUE_UNSET; }
bool IsUndefined(const RValue& v) { return v.Kind() == VALUE_UNDEFINED; }
// Define and put treat an undefined member as if it were missing, while JS_GetProperty and
// JS_HasProperty stop only at unset.
bool IsAbsentOrUndefined(const RValue& v) { return IsUnset(v) || IsUndefined(v); }

// Getter and setter travel together as one struct value whose object has the accessor kind; the
// null test lets callers pass any value.
bool IsAccessorPair(const RValue& v) {
    return v.Kind() == VALUE_STRUCT && v.obj != nullptr && v.obj->objectKind == OBJECT_KIND_ACCESSOR;
}

// Whether an accessor pair's slot holds a function (neither undefined nor unset).
bool PairSlotSet(const RValue& pair, uint32_t slot) {
    ZVObjectBase* o = pair.obj;
    // Slot 0 is asked for the getter and slot 1 for the setter; a pair with too few slots counts
    // as not having that function.
    if (o->slots == nullptr || slot >= o->slotCount) return false;
    return !IsAbsentOrUndefined(o->slots[slot]);
}

bool HasClass(const ZVObjectBase* object, const char* className) {
    return object->className != nullptr && std::strcmp(object->className, className) == 0;
}

bool IsElementClass(const ZVObjectBase* object) { return HasClass(object, "Array") || HasClass(object, "Arguments"); }

// An index name: every character a decimal digit. The empty name counts as 0
// only where emptyIsZero says so. Values beyond the 32-bit range saturate.
bool ParseIndexName(const char* name, bool emptyIsZero, uint64_t* index) {
    if (name == nullptr) return false;
    if (*name == '\0') {
        if (!emptyIsZero) return false;
        *index = 0;
        return true;
    }
    uint64_t value = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Once value passes 32 bits further digits are checked but no longer added, so it cannot
        // wrap: "4294967296" stays 4294967296 however many digits follow, and fails the callers'
        // range tests. "007" gives 7 and "12a" is rejected.
        if (value <= 0xFFFFFFFFull) value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    *index = value;
    return true;
}

// The backing object of an element object (slot 1 holding a struct), or null.
ZVObjectBase* BackingObject(ZVObjectBase* object) {
    // Reads slot 1 directly when the slot array covers it, otherwise looks up variable id 1. The
    // struct's object pointer is returned unchecked, so callers test the result for null.
    RValue* slot = nullptr;
    if (object->slots != nullptr && object->slotCount > 1)
        slot = &object->slots[1];
    else
        slot = object->FindVariable(1);
    if (slot == nullptr || slot->Kind() != VALUE_STRUCT) return nullptr;
    return slot->obj;
}

// Stores a counted copy of value into slot, which belongs to holder, with the
// given flags; the holder is protected so the copy is reported against it.
void StoreInto(ZVObjectBase* holder, RValue* slot, const RValue* value, uint32_t flags) {
    // Storing a slot into itself changes only its flags; destroying the slot first would lose the
    // value.
    if (slot != value) {
        RValue copy;
        GC_PushProtected(holder);
        // The copy is counted before the old content is released, so a value kept alive only by
        // that content survives the exchange.
        copy.InitCopy(*value);
        GC_PopProtected(1);
        RValue_Destroy(slot);
        slot->bits = copy.bits;
        slot->kind = copy.kind;
        // The reference now belongs to the slot; emptying the local keeps its destructor from
        // releasing it a second time.
        copy.bits = 0;
        copy.kind = VALUE_UNSET;
    }
    slot->flags = flags;
}

// Both results mean nothing was stored; the second tells the caller that a throw was asked for. No
// error is raised here.
int Refuse(bool throwOnRefusal) { return throwOnRefusal ? JS_DEFINE_REFUSED_THROW : JS_DEFINE_REFUSED; }

int DefineThroughHook(ZVObjectBase* object, const char* name, RValue* value, bool throwOnRefusal) {
    DefineOwnPropertyHook hook = JS_FindDefineHook(object);
    // An object with no define hook anywhere on its chain still gets the default behaviour.
    if (hook == nullptr) hook = JS_DefaultDefineOwnProperty;
    return hook(object, name, value, throwOnRefusal);
}

struct HookInstaller {
    HookInstaller() { Property_InstallDefaultHooks(); }
};
// Its constructor runs during static initialisation, which fills the default hook table without an
// explicit call.
HookInstaller g_hookInstaller;

}  // namespace

void Property_InstallDefaultHooks() {
    g_DefaultPropertyHooks.getOwnProperty = JS_DefaultGetOwnProperty;
    g_DefaultPropertyHooks.deleteProperty = JS_DefaultDelete;
    g_DefaultPropertyHooks.defineOwnProperty = JS_DefaultDefineOwnProperty;
}

// ---------------------------------------------------------------------------
// Default hooks

void JS_DefaultGetOwnProperty(ZVObjectBase* object, RValue* out, const char* name) {
    SetUnset(out);
    if (object == nullptr || name == nullptr) return;
    // Even a failed lookup registers the name as a variable, unlike JS_DefaultDelete, which only
    // searches for it.
    const int id = Variable_GetOrAddId(name);
    RValue* member = object->FindVariable(id);
    if (member == nullptr) return;
    // Copies the raw fields and takes no reference, so out must be treated as borrowed.
    out->bits = member->bits;
    out->flags = member->flags;
    out->kind = member->kind;
}

void JS_DefaultDelete(ZVObjectBase* object, RValue* out, const char* name, bool strict) {
    SetBool(out, true);
    if (object == nullptr || name == nullptr) return;
    uint64_t index = 0;
    // All-digit names on element objects are settled here and never reach the named members. With
    // 3 elements, deleting "1" leaves undefined there and the count at 3, while deleting "3"
    // reports false.
    if (name[0] != '\0' && IsElementClass(object) && ParseIndexName(name, false, &index)) {
        ZVObjectBase* backing = BackingObject(object);
        if (backing != nullptr && backing->slots != nullptr && index < backing->slotCount) {
            RValue* slot = &backing->slots[index];
            RValue_Destroy(slot);
            SetUndefined(slot);
            SetBool(out, true);
        } else {
            SetBool(out, false);
        }
        return;
    }
    const int id = Variable_FindId(nullptr, name);
    // A name that was never registered cannot be a member, so the answer stays true, as it does
    // for an unset member below.
    if (id < 0) return;
    RValue* member = object->FindVariable(id);
    if (member == nullptr || IsUnset(*member)) return;
    if ((member->flags & VALUE_FLAG_CONFIGURABLE) == 0) {
        SetBool(out, false);
        if (strict) Error_Raise("Trying to delete a non-configurable variable in a strict mode script.");
        return;
    }
    RValue_Destroy(member);
    // The slot itself remains, now unset and without flags, which later lookups read as no member.
    SetUnset(member);
}

int JS_DefaultDefineOwnProperty(ZVObjectBase* object, const char* name, RValue* value, bool throwOnRefusal) {
    if (object == nullptr || name == nullptr || value == nullptr) return Refuse(throwOnRefusal);
    Borrowed current;
    // Goes through the get-own hook, so current may be an element or another value that the
    // object's hook supplies, not just a named member.
    JS_GetOwnProperty(object, &current.v, name);

    // An undefined member is handled like a new one: only extensibility is checked, and its old
    // flags do not restrict the new definition.
    if (IsAbsentOrUndefined(current.v)) {
        if (!object->IsExtensible()) return Refuse(throwOnRefusal);
        RValue* member = object->GetOwnVariableRef(Variable_GetOrAddId(name));
        StoreInto(object, member, value, value->flags);
        return JS_DEFINE_DONE;
    }

    // Redefining with an unset value leaves the existing member untouched.
    if (IsUnset(*value)) return JS_DEFINE_DONE;
    // An identical value with identical flags needs no write, so it succeeds even on a read-only,
    // non-configurable member.
    if (JS_SameValue(&current.v, value) && current.v.flags == value->flags) return JS_DEFINE_DONE;

    const uint32_t curFlags = current.v.flags;
    const bool configurable = (curFlags & VALUE_FLAG_CONFIGURABLE) != 0;
    uint32_t newFlags = value->flags;
    // A non-configurable member can gain neither the configurable nor the enumerable flag.
    if (!configurable) {
        if ((newFlags & VALUE_FLAG_CONFIGURABLE) != 0) return Refuse(throwOnRefusal);
        if ((newFlags & VALUE_FLAG_ENUMERABLE) != 0 && (curFlags & VALUE_FLAG_ENUMERABLE) == 0)
            return Refuse(throwOnRefusal);
    }
    const bool curAccessor = IsAccessorPair(current.v);
    const bool newAccessor = IsAccessorPair(*value);
    if (curAccessor != newAccessor) {
        if (!configurable) return Refuse(throwOnRefusal);
        const uint32_t kept = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE;
        // When data turns into an accessor or back, enumerable and configurable survive only if
        // both old and new flags have them. Old enumerable and configurable with new configurable
        // and writable gives configurable and writable.
        newFlags = (newFlags & ~kept) | (newFlags & curFlags & kept);
    } else if (curAccessor) {
        Error_Raise("these are both accessors i guess??");
    } else if (!configurable && (curFlags & VALUE_FLAG_WRITABLE) == 0 &&
               ((newFlags & VALUE_FLAG_WRITABLE) != 0 || !JS_SameValue(&current.v, value))) {
        // A read-only, non-configurable data member refuses to become writable and refuses a
        // different value.
        return Refuse(throwOnRefusal);
    }

    const int id = Variable_FindId(nullptr, name);
    // The name can be unregistered although a value was found: JS_ArgumentsGetOwn returns an
    // element without registering its index name. The member is then added by name.
    if (id < 0) {
        object->AddRValue(name, value, newFlags);
    } else {
        RValue* member = object->GetOwnVariableRef(id);
        StoreInto(object, member, value, newFlags);
    }
    return JS_DEFINE_DONE;
}

// ---------------------------------------------------------------------------
// Hook lookup

GetOwnPropertyHook JS_FindGetOwnHook(ZVObjectBase* object) {
    // The object's own hook wins over its prototypes'; the delete and define lookups below follow
    // the same order.
    for (ZVObjectBase* o = object; o != nullptr; o = o->prototype)
        if (o->getOwnProperty != nullptr) return o->getOwnProperty;
    return nullptr;
}

DeletePropertyHook JS_FindDeleteHook(ZVObjectBase* object) {
    for (ZVObjectBase* o = object; o != nullptr; o = o->prototype)
        if (o->deleteProperty != nullptr) return o->deleteProperty;
    return nullptr;
}

DefineOwnPropertyHook JS_FindDefineHook(ZVObjectBase* object) {
    for (ZVObjectBase* o = object; o != nullptr; o = o->prototype)
        if (o->defineOwnProperty != nullptr) return o->defineOwnProperty;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Lookups

void JS_GetOwnProperty(ZVObjectBase* object, RValue* out, const char* name) {
    SetUnset(out);
    if (object == nullptr) return;
    GetOwnPropertyHook hook = JS_FindGetOwnHook(object);
    if (hook != nullptr) hook(object, out, name);
}

// Each object on the chain is asked through the hook nearest to it, and the hook receives that
// object rather than the one holding the hook. The first value that is not unset ends the search,
// so an own undefined hides an inherited value.
void JS_GetProperty(ZVObjectBase* object, RValue* out, const char* name) {
    SetUnset(out);
    for (ZVObjectBase* o = object; o != nullptr; o = o->prototype) {
        GetOwnPropertyHook hook = JS_FindGetOwnHook(o);
        // The hook search already covered the rest of the chain, so no later prototype can have
        // one either.
        if (hook == nullptr) return;
        hook(o, out, name);
        if (!IsUnset(*out)) return;
    }
}

bool JS_HasProperty(ZVObjectBase* object, const char* name) {
    if (object == nullptr) return false;
    Borrowed v;
    JS_GetOwnProperty(object, &v.v, name);
    // A member holding undefined still counts as present.
    if (!IsUnset(v.v)) return true;
    JS_GetProperty(object->prototype, &v.v, name);
    return !IsUnset(v.v);
}

void JS_GetWithAccessor(ZVObjectBase* object, RValue* out, const char* name) {
    // Out must hold a valid value on entry, because its old content is released here.
    RValue_Destroy(out);
    Borrowed found;
    JS_GetProperty(object, &found.v, name);
    if (IsAbsentOrUndefined(found.v)) {
        // Keeps the difference between unset (no such property) and undefined for the caller.
        out->bits = 0;
        out->flags = found.v.flags;
        out->kind = found.v.kind;
        return;
    }
    if (IsAccessorPair(found.v)) {
        SetUndefined(out);
        out->flags = 0;
        if (!PairSlotSet(found.v, 0)) return;
        RValue accessor;
        // The getter runs with a counted copy of the pair, since found holds no reference and the
        // call may change the property.
        accessor.InitCopy(found.v);
        JS_CallGetter(object, out, &accessor);
        return;
    }
    out->InitCopy(found.v);
}

bool JS_GetIndexedProperty(const RValue* value, const RValue* key, RValue* out) {
    if (value == nullptr || out == nullptr || value->Kind() != VALUE_STRUCT || value->obj == nullptr) return false;
    ZVObjectBase* object = value->obj;
    if (HasClass(object, "Array")) {
        RValue_Destroy(out);
        // From here an array read always succeeds: a missing key or an index outside the elements
        // yields undefined and true. The key is read after out was cleared, so the two must be
        // separate values.
        SetUndefined(out);
        out->flags = 0;
        if (key == nullptr || IsUndefined(*key)) return true;
        // A number is cut toward zero, so 2.7 reads element 2 and -0.5 reads element 0; other
        // kinds are converted by ZVGI32.
        int64_t index = key->Kind() == VALUE_NUMBER ? static_cast<int64_t>(key->real) : ZVGI32(key, 0);
        ZVObjectBase* backing = BackingObject(object);
        if (backing != nullptr && backing->slots != nullptr && index >= 0 &&
            index < static_cast<int64_t>(backing->slotCount))
            out->InitCopy(backing->slots[index]);
        return true;
    }
    if (key == nullptr) return false;
    RValue* member = nullptr;
    if (key->Kind() == VALUE_STRING) {
        member = ZVObjectBase::FindSlotByName(object, key->AsString());
    } else {
        // Any other key is turned into text to serve as the member name, and that text is freed
        // once the slot is found.
        char* text = RValue_TextDup(key);
        member = ZVObjectBase::FindSlotByName(object, text != nullptr ? text : "");
        MemFree(text);
    }
    if (member == nullptr) return false;
    // On this path out is changed only when a member was found; a slot already passed as out needs
    // no copy.
    if (member != out) RValue_Assign(out, member);
    return true;
}

bool JS_DeleteProperty(ZVObjectBase* object, const char* name, bool strict) {
    if (object == nullptr) return true;
    DeletePropertyHook hook = JS_FindDeleteHook(object);
    if (hook == nullptr) hook = JS_DefaultDelete;
    RValue out;
    hook(object, &out, name, strict);
    // A hook answer that is not a bool counts as a failed delete.
    return out.Kind() == VALUE_BOOL && out.real != 0.0;
}

// ---------------------------------------------------------------------------
// Put

bool JS_CanPut(ZVObjectBase* object, const char* name) {
    if (object == nullptr) return false;
    Borrowed own;
    JS_GetOwnProperty(object, &own.v, name);
    // An own accessor can be put to only if it has a setter; its writable flag is not consulted.
    if (IsAccessorPair(own.v)) return PairSlotSet(own.v, 1);
    if (!IsAbsentOrUndefined(own.v)) return (own.v.flags & VALUE_FLAG_WRITABLE) != 0;
    if (object->prototype != nullptr) {
        Borrowed inherited;
        JS_GetProperty(object->prototype, &inherited.v, name);
        // A read-only data member on a prototype blocks the put although the object has no such
        // member itself. An inherited accessor does not decide here; the object's extensibility
        // does.
        if (!IsAbsentOrUndefined(inherited.v) && !IsAccessorPair(inherited.v))
            return (inherited.v.flags & VALUE_FLAG_WRITABLE) != 0;
    }
    return object->IsExtensible();
}

void JS_Put(ZVObjectBase* object, const RValue* value, const char* name, bool throwOnRefusal) {
    if (object == nullptr || value == nullptr || name == nullptr) return;
    if (!JS_CanPut(object, name)) {
        if (throwOnRefusal) Error_Raise("NoMessage");
        return;
    }
    Borrowed own;
    JS_GetOwnProperty(object, &own.v, name);
    if (IsUnset(own.v) || IsAccessorPair(own.v)) {
        Borrowed found;
        // With no own data member the whole chain is searched for an accessor, so an inherited
        // setter runs instead of a new member hiding it.
        JS_GetProperty(object, &found.v, name);
        if (IsAccessorPair(found.v)) {
            RValue accessor;
            accessor.InitCopy(found.v);
            // The setter is called for the object being written to, even when the pair came from a
            // prototype.
            JS_CallSetter(object, value, &accessor);
            return;
        }
        RValue copy;
        copy.InitCopy(*value);
        // A member created by plain assignment gets all three attributes.
        copy.flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
        DefineThroughHook(object, name, &copy, throwOnRefusal);
        return;
    }
    RValue copy;
    copy.InitCopy(*value);
    // Overwriting an existing member keeps its attributes, whatever flags the incoming value
    // carries.
    copy.flags = own.v.flags;
    // The element writers are reached only for names the get-own hook already reports; a name it
    // leaves unset was handled by the define path above.
    if (HasClass(object, "Array"))
        JS_ArrayPut(object, &copy, name);
    else if (HasClass(object, "Arguments"))
        JS_ArgumentsPut(object, &copy, name);
    else
        DefineThroughHook(object, name, &copy, throwOnRefusal);
}

void JS_ArgumentsGetOwn(ZVObjectBase* object, RValue* out, const char* name) {
    SetUnset(out);
    if (object == nullptr) return;
    uint64_t index = 0;
    if (ParseIndexName(name, true, &index)) {
        ZVObjectBase* backing = BackingObject(object);
        // An index past the elements falls through to the named members instead of ending the
        // lookup.
        if (backing != nullptr && backing->slots != nullptr && index < backing->slotCount) {
            const RValue& element = backing->slots[index];
            out->bits = element.bits;
            out->flags = element.flags;
            out->kind = element.kind;
            return;
        }
    }
    JS_DefaultGetOwnProperty(object, out, name);
}

void JS_ArgumentsPut(ZVObjectBase* object, const RValue* value, const char* name) {
    if (object == nullptr || value == nullptr) return;
    uint64_t index = 0;
    if (ParseIndexName(name, true, &index)) {
        // Only elements that exist are written; an index past them stores nothing.
        ZVObjectBase* backing = BackingObject(object);
        if (backing != nullptr && backing->slots != nullptr && index < backing->slotCount)
            StoreInto(backing, &backing->slots[index], value, value->flags);
        return;
    }
    RValue copy;
    // The define hook takes a non-const value, so it is given a counted copy rather than the
    // caller's.
    copy.InitCopy(*value);
    DefineThroughHook(object, name, &copy, false);
}

void JS_ArrayPut(ZVObjectBase* object, const RValue* value, const char* name) {
    if (object == nullptr || value == nullptr) return;
    uint64_t index = 0;
    // The limit keeps index + 1 within a signed 32-bit range; larger all-digit names become
    // ordinary members. Unlike JS_ArgumentsPut, an index past the end grows the array.
    if (ParseIndexName(name, true, &index) && index < 0x7FFFFFFFull) {
        ZVObjectBase* backing = BackingObject(object);
        if (backing != nullptr) ZVObjectBase_SetIndexedSlot(backing, static_cast<uint32_t>(index), value);
        return;
    }
    RValue copy;
    copy.InitCopy(*value);
    DefineThroughHook(object, name, &copy, false);
}

bool ZVObjectBase_SetIndexedSlot(ZVObjectBase* object, uint32_t index, const RValue* value) {
    if (object == nullptr || value == nullptr) return false;
    // The object stays protected while the slot array may be reallocated and the value copied;
    // each return below pops exactly this one entry.
    GC_PushProtected(object);
    const uint32_t capacity = object->slots != nullptr ? object->slotCapacity : 0;
    if (index >= capacity) {
        // Grows by half or to just what the index needs, whichever is larger: capacity 10 becomes
        // 15 for index 10 and 41 for index 40.
        uint32_t grown = capacity * 3 / 2;
        if (grown < index + 1) grown = index + 1;
        auto* slots = static_cast<RValue*>(MemRealloc(object->slots, sizeof(RValue) * grown));
        // The object's fields have not been changed yet, so it keeps its old array, capacity and
        // count.
        if (slots == nullptr) {
            GC_PopProtected(1);
            return false;
        }
        // The new memory is raw; StoreInto later destroys the slot's old content, so each slot
        // must hold a valid unset value first.
        for (uint32_t i = capacity; i < grown; ++i) SetUnset(&slots[i]);
        object->slots = slots;
        object->slotCapacity = grown;
        // The slot array moved: slots remembered by address are stale.
        object->ForgetVariableSlots();
        // Without a slot array capacity was taken as 0, yet the count may be higher; lowering it
        // lets the fill loop below start at the first real slot.
        if (object->slotCount > capacity) object->slotCount = capacity;
    }
    if (index >= object->slotCount) {
        // Ids the array now covers are found in it, no longer in the map.
        object->ForgetVariableSlots();
        // With count 2 and index 5, slots 2 to 4 become undefined and the count becomes 6. Slots
        // already holding a value are kept.
        for (uint32_t i = object->slotCount; i < index; ++i)
            if (IsUnset(object->slots[i])) SetUndefined(&object->slots[i]);
        object->slotCount = index + 1;
    }
    StoreInto(object, &object->slots[index], value, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
    GC_PopProtected(1);
    return true;
}

// ---------------------------------------------------------------------------
// Errors

void JS_CreateError(const char* name, ZVObjectBase* prototype, RValue* result, int argc, const RValue* message) {
    ZVObjectBase* error = JS_CreateObject(result);
    // Protected until the end, because the strings and the second object are created while the
    // error is still being filled in.
    GC_PushProtected(error);
    error->prototype = prototype;
    // The prototype field is written directly, so the collector has to be told of the new link
    // here.
    if (prototype != nullptr) GC_WriteBarrier(error, prototype);
    error->flags |= OBJECT_FLAG_EXTENSIBLE;
    error->className = "Error";

    char* text = nullptr;
    if (argc > 0 && message != nullptr) {
        if (message->Kind() == VALUE_STRING)
            text = MemStrDup(message->AsString());
        else
            text = RValue_TextDup(message);
    }
    // Without a message, or when the conversion yields no text, the member still exists as an
    // empty string.
    error->AddString("message", text != nullptr ? text : "", 0);
    MemFree(text);
    error->AddString("name", name != nullptr ? name : "", 0);
    error->AddString("callstack", "", 0);

    RValue holder;
    ZVObjectBase* constructorHolder = JS_CreateObject(&holder);
    // The error is stored as "constructor" of a second object, which is then put into the error's
    // own variable 0, so the two objects refer to each other.
    constructorHolder->AddObject("constructor", error, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
    RValue* slot = error->GetOwnVariableRef(0);
    StoreInto(error, slot, &holder, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
    GC_PopProtected(1);
}

void JS_ThrowReferenceError(const char* text) {
    RValue message;
    // A null text becomes an empty message; the error is built without a prototype and handed to
    // the throw hook.
    RValue_InitString(&message, text != nullptr ? text : "");
    message.flags = 0;
    RValue error;
    JS_CreateError("ReferenceError", nullptr, &error, 1, &message);
    ScriptHooks_Throw(error);
}

