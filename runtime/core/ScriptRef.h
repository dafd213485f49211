// Function and method values, weak references and the root container.
#pragma once
#include <cstdint>

#include "core/Hash.h"
#include "core/ObjectBase.h"

struct CScript;

// A function or method value (object kind 3).
class CScriptRef : public ZVObjectBase {
public:
    using HasInstanceHook = int (*)(ZVObjectBase* function, const RValue* value);
    // (result, the function object, the caller's other, argc, arguments).
    using ConstructHook = void (*)(RValue* result, ZVObjectBase* function, CInstance* other, int argc, RValue* args);

    // Kind 3, every field cleared, both values unset, prototype "[[Method]]".
    explicit CScriptRef(uint32_t slotCount = 0, uint32_t defaultSlotKind = VALUE_UNSET);

    // Base marking, then the enclosing scope, the bound self and the
    // instance prototype.
    bool Mark(uint32_t* bitmap, int bitCount) override;

    CScript* script = nullptr;            // bytecode script record, or null
    BuiltinHandler native = nullptr;      // builtin handler, or null
    CompiledScriptFunction compiled = nullptr;
    RValue enclosingScope;                // a struct: the locals of the defining scope
    RValue boundSelf;                     // a struct: used as self instead of the caller's
    ZVObjectBase* instancePrototype = nullptr;
    HasInstanceHook hasInstance = nullptr;
    ConstructHook construct = nullptr;
};

// The object as a function object: null unless it is one (a null object too).
inline CScriptRef* Method_AsFunction(ZVObjectBase* object) {
    return object != nullptr && object->objectKind == OBJECT_KIND_METHOD ? static_cast<CScriptRef*>(object) : nullptr;
}
// The function object a struct value holds, or null (a null value too).
inline CScriptRef* Method_FunctionOf(const RValue* value) {
    if (value == nullptr || value->Kind() != VALUE_STRUCT) return nullptr;
    return Method_AsFunction(value->obj);
}

// A new method value like source (same function, name and settings) bound to
// target as its self.
CScriptRef* Method_RebindCopy(const CScriptRef* source, ZVObjectBase* target);

// The shared "[[Method]]" prototype of method values, made on first use.
ZVObjectBase* Method_GetPrototype();
// The cached prototype or null, without making it.
ZVObjectBase* Method_PeekPrototype();
// Drops the cached prototype (shutdown); the collector frees it.
void Method_ForgetPrototype();

// A weak reference (object kind 6): a plain struct of class "WeakRef" whose
// member "ref" reads the target, or undefined once the target is gone.
class CWeakRef : public ZVObjectBase {
public:
    CWeakRef();
    // Leaves the target's list.
    ~CWeakRef() override;

    // Leaves the old target's list when the target changes. The caller adds
    // the weak reference to the new target with ZVObjectBase::AddWeakRef.
    void SetTarget(ZVObjectBase* object);
    // The "ref" getter: the target as a struct value, undefined when gone;
    // any index but the whole-value marker raises an error.
    static void GetRef(ZVObjectBase* self, RValue* result, int32_t index);

    // Leaves the target's list and clears the target, then the base's.
    void PreFree() override;

    ZVObjectBase* target = nullptr;
};

// Makes a weak reference to object (null for none).
CWeakRef* WeakRef_Create(ZVObjectBase* object);

// The root container (object kind 7): every object of its set is a root.
class GCObjectContainer : public ZVObjectBase {
public:
    GCObjectContainer();
    ~GCObjectContainer() override;

    // Base marking, then every object of the set.
    bool Mark(uint32_t* bitmap, int bitCount) override;

    CHashMap<ZVObjectBase*, ZVObjectBase*>* objects = nullptr;
};

// Adds the object to the root container's set; nothing before the container exists.
void GC_AddRoot(ZVObjectBase* object);
// Removes it (an instance's physics body is torn down first); the set shrinks
// when it is less than a quarter full.
void GC_RemoveRoot(ZVObjectBase* object);
// Whether the object is in the root container's set.
bool GC_IsRoot(ZVObjectBase* object);
