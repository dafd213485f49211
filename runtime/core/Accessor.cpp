/*
 * Packs a target and two function pointers into the slots of an object, and later calls those
 * functions back through the signature they were stored with. The create functions record that
 * signature in the slot's flags. Accessor_CallGetter and Accessor_CallSetter fetch the function
 * slot, choose the self, protect it from the collector during the call and cast the pointer as the
 * flags say, so flags that do not match the stored function would call it through the wrong type.
 * Struct_Create stands apart and makes plain struct objects.
 */
#include "core/Accessor.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ValueSet.h"
#include "core/ScriptRef.h"
#include "core/Error.h"

namespace {

// Marks a function slot that holds a native-struct function rather than one
// in the compiled-script form. The slots are private to the accessor, so the
// bit never reaches script values.
constexpr uint32_t kNativeFormFlag = 0x100;
// With kNativeFormFlag: the setter also takes the element index.
constexpr uint32_t kIndexedFormFlag = 0x200;

using rv::AsInstance;

bool IsPropertyAccessor(const ZVObjectBase* accessor) {
    return accessor != nullptr && accessor->objectKind == OBJECT_KIND_PROPERTY && accessor->slots != nullptr &&
           accessor->slotCount >= 3;
}

// The function of slot 1 or 2, null when missing.
const RValue* FunctionSlot(ZVObjectBase* accessor, uint32_t slot) {
    if (!IsPropertyAccessor(accessor)) return nullptr;
    const RValue& v = accessor->slots[slot];
    if (v.Kind() != VALUE_PTR || v.ptr == nullptr) return nullptr;
    return &v;
}

// The self the accessor's functions run with: its target, else the caller's.
ZVObjectBase* CallSelf(ZVObjectBase* accessor, ZVObjectBase* self) {
    // There is no check here because both callers first get a non-null result from FunctionSlot,
    // which proves that slot 0 exists.
    const RValue& target = accessor->slots[0];
    if (target.Kind() == VALUE_PTR && target.ptr != nullptr) return static_cast<ZVObjectBase*>(target.ptr);
    return self;
}

// Overwrites the slot without releasing its old value, so it suits slots that hold nothing
// managed, such as those of a new accessor.
void SetPtr(RValue* slot, void* p, uint32_t flags) {
    slot->ptr = p;
    slot->flags = flags;
    slot->kind = VALUE_PTR;
}

ZVObjectBase* NewAccessor() {
    ZVObjectBase* accessor = ZVObjectBase::Alloc(3, VALUE_UNSET, OBJECT_KIND_PROPERTY, true);
    accessor->className = "Property";
    accessor->flags |= OBJECT_FLAG_EXTENSIBLE;
    accessor->prototype = nullptr;
    accessor->getOwnProperty = g_DefaultPropertyHooks.getOwnProperty;
    accessor->deleteProperty = g_DefaultPropertyHooks.deleteProperty;
    accessor->defineOwnProperty = g_DefaultPropertyHooks.defineOwnProperty;
    GC_WriteBarrier(JS_CreateObjectPrototype(), accessor);
    return accessor;
}

// Keeps self on the GC protect stack for a call, also when it throws.
struct ProtectScope {
    explicit ProtectScope(ZVObjectBase* object) { GC_PushProtected(object); }
    // Pops one entry, whatever it is, so scopes must nest and the called function must leave the
    // stack as it found it.
    ~ProtectScope() { GC_PopProtected(1); }
    ProtectScope(const ProtectScope&) = delete;
    ProtectScope& operator=(const ProtectScope&) = delete;
};

}  // namespace

ZVObjectBase* Accessor_Create(ZVObjectBase* target, CompiledScriptFunction getter, CompiledScriptFunction setter) {
    ZVObjectBase* accessor = NewAccessor();
    // An accessor without its slots is still returned; IsPropertyAccessor rejects it later, so
    // both call functions return false instead of touching the slots.
    if (accessor->slots == nullptr || accessor->slotCount < 3) return accessor;
    SetPtr(&accessor->slots[0], target, 0);
    SetPtr(&accessor->slots[1], reinterpret_cast<void*>(getter), 0);
    SetPtr(&accessor->slots[2], reinterpret_cast<void*>(setter), 0);
    return accessor;
}

ZVObjectBase* Accessor_Create(PropertyGetter getter, PropertySetter setter) {
    if (getter == nullptr && setter == nullptr) return nullptr;
    ZVObjectBase* accessor = NewAccessor();
    if (accessor->slots == nullptr || accessor->slotCount < 3) return accessor;
    SetPtr(&accessor->slots[0], nullptr, 0);
    // A null getter is stored with the flag as well; FunctionSlot goes by the pointer, so such a
    // property can be written but a read returns false.
    SetPtr(&accessor->slots[1], reinterpret_cast<void*>(getter), kNativeFormFlag);
    SetPtr(&accessor->slots[2], reinterpret_cast<void*>(setter), kNativeFormFlag);
    return accessor;
}

ZVObjectBase* Accessor_CreateIndexed(PropertyGetter getter, PropertyIndexedSetter setter) {
    if (getter == nullptr && setter == nullptr) return nullptr;
    ZVObjectBase* accessor = NewAccessor();
    if (accessor->slots == nullptr || accessor->slotCount < 3) return accessor;
    SetPtr(&accessor->slots[0], nullptr, 0);
    SetPtr(&accessor->slots[1], reinterpret_cast<void*>(getter), kNativeFormFlag);
    SetPtr(&accessor->slots[2], reinterpret_cast<void*>(setter), kNativeFormFlag | kIndexedFormFlag);
    return accessor;
}

bool Accessor_CallGetter(ZVObjectBase* accessor, ZVObjectBase* self, RValue* result, int32_t index) {
    RValue scratch;
    if (result == nullptr) result = &scratch;
    // The result is released and made undefined before the checks, so both early returns leave a
    // valid value and a getter that writes nothing yields undefined.
    RValue_Destroy(result);
    result->bits = 0;
    result->flags = 0;
    result->kind = VALUE_UNDEFINED;
    const RValue* fn = FunctionSlot(accessor, 1);
    if (fn == nullptr) return false;
    ZVObjectBase* callSelf = CallSelf(accessor, self);
    if (callSelf == nullptr) {
        Error_Raise("Dynamically bound property called with NULL self");
        return false;
    }
    ProtectScope protect(callSelf);
    if ((fn->flags & kNativeFormFlag) != 0) {
        reinterpret_cast<PropertyGetter>(fn->ptr)(callSelf, result, index);
    } else {
        RValue indexValue;
        // ACCESSOR_WHOLE_VALUE is not filtered out: for a whole-value read the compiled function
        // receives -2147483648 as its one argument.
        indexValue.i64 = index;
        indexValue.flags = 0;
        indexValue.kind = VALUE_INT64;
        RValue* argv[1] = {&indexValue};
        reinterpret_cast<CompiledScriptFunction>(fn->ptr)(AsInstance(callSelf), AsInstance(callSelf), *result, 1,
                                                         argv);
    }
    return true;
}

bool Accessor_CallSetter(ZVObjectBase* accessor, ZVObjectBase* self, const RValue* value, int32_t index) {
    const RValue* fn = FunctionSlot(accessor, 2);
    if (fn == nullptr || value == nullptr) return false;
    ZVObjectBase* callSelf = CallSelf(accessor, self);
    if (callSelf == nullptr) {
        Error_Raise("Dynamically bound property called with NULL self");
        return false;
    }
    ProtectScope protect(callSelf);
    // An indexed setter carries both bits (0x300), so this test must come first; testing the
    // native bit first would call it through PropertySetter and lose the index.
    if ((fn->flags & kIndexedFormFlag) != 0) {
        reinterpret_cast<PropertyIndexedSetter>(fn->ptr)(callSelf, value, index);
    } else if ((fn->flags & kNativeFormFlag) != 0) {
        reinterpret_cast<PropertySetter>(fn->ptr)(callSelf, value);
    } else {
        RValue scratch;
        // The function gets the address of the caller's value, not a copy, so writing to its
        // argument would change that value. What it returns lands in scratch and is dropped.
        RValue* argv[1] = {const_cast<RValue*>(value)};
        reinterpret_cast<CompiledScriptFunction>(fn->ptr)(AsInstance(callSelf), AsInstance(callSelf), scratch, 1,
                                                         argv);
    }
    return true;
}

ZVObjectBase* Struct_Create(RValue* result) {
    ZVObjectBase* obj = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(obj);
    if (result != nullptr) {
        // The old value is released before its bits are replaced; afterwards result and the
        // returned pointer name the same object.
        RValue_Destroy(result);
        result->obj = obj;
        result->flags = 0;
        result->kind = VALUE_STRUCT;
    }
    return obj;
}
