/*
 * Builds function values, weak references and the root set on top of ZVObjectBase, and ties them
 * to the collector. Objects register in their constructors, and their Mark overrides pass on the
 * references that the base does not know of. Strong references stored outside marking are followed
 * by a write barrier. The shared method prototype stays alive through the root set, while a weak
 * reference relies on being entered in its target's list and leaving it again before it dies.
 */
#include "core/ScriptRef.h"

#include "core/Accessor.h"
#include "core/GC.h"
#include "core/VariableNames.h"
#include "core/Error.h"

namespace {
ZVObjectBase* g_methodPrototype = nullptr;
}  // namespace

// ---------------------------------------------------------------------------
// CScriptRef

CScriptRef::CScriptRef(uint32_t slotCount_, uint32_t defaultSlotKind_) : ZVObjectBase(slotCount_, defaultSlotKind_) {
    objectKind = OBJECT_KIND_METHOD;
    prototype = Method_GetPrototype();
    RegisterWithCollector();
    // Method_GetPrototype may build the prototype during this constructor, but it always returns
    // the cached object, so later method values share it.
    GC_WriteBarrier(this, prototype);
}

bool CScriptRef::Mark(uint32_t* bitmap, int bitCount) {
    // When the base returns false the visit ends here, and the references below are not passed on.
    if (!ZVObjectBase::Mark(bitmap, bitCount)) return false;
    GC_MarkValue(&enclosingScope, this);
    GC_MarkValue(&boundSelf, this);
    GC_MarkGray(instancePrototype, false);
    return true;
}

ZVObjectBase* Method_GetPrototype() {
    if (g_methodPrototype == nullptr) {
        ZVObjectBase* proto = Struct_Create(nullptr);
        proto->flags |= OBJECT_FLAG_EXTENSIBLE;
        proto->prototype = nullptr;
        proto->className = "[[Method]]";
        proto->getOwnProperty = g_DefaultPropertyHooks.getOwnProperty;
        // Cached before its members are made: the function below takes it as
        // its own prototype.
        g_methodPrototype = proto;
        ZVObjectBase* fn = JS_CreateNativeFunction(Method_ToString, 0, false);
        proto->AddObject("toString", fn, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
        // The cache is a raw pointer that no Mark visits, so the root entry keeps the prototype
        // alive while no method value refers to it.
        GC_AddRoot(proto);
    }
    return g_methodPrototype;
}

ZVObjectBase* Method_PeekPrototype() { return g_methodPrototype; }

// Only the pointer is dropped: the root entry stays in the set, and a later Method_GetPrototype
// would build a new prototype.
void Method_ForgetPrototype() { g_methodPrototype = nullptr; }

// ---------------------------------------------------------------------------
// CWeakRef

CWeakRef::CWeakRef() : ZVObjectBase(0, VALUE_UNSET) {
    objectKind = OBJECT_KIND_WEAKREF;
    RegisterWithCollector();
    JS_InitGenericObject(this);
    className = "WeakRef";
    ZVObjectBase* accessor = Accessor_Create(&CWeakRef::GetRef, nullptr);
    if (accessor != nullptr && IsExtensible()) {
        RValue* slot = GetSlot(Variable_GetOrAddId("ref"));
        // The slot's old content is released before the accessor overwrites it. Flags of 0 leave
        // out the configurable and writable flags that toString gets above.
        RValue_Destroy(slot);
        slot->obj = accessor;
        slot->kind = VALUE_STRUCT;
        slot->flags = 0;
        GC_WriteBarrier(this, accessor);
    }
}

CWeakRef::~CWeakRef() {
    // PreFree does the same unlinking and nulls target, so when it has already run the destructor
    // does not leave the list twice.
    if (target != nullptr) target->RemoveWeakRef(this);
    target = nullptr;
}

void CWeakRef::SetTarget(ZVObjectBase* object) {
    // Setting the same target again keeps its list entry; leaving the list here would drop an
    // entry that the caller may not add again.
    if (target != nullptr && target != object) target->RemoveWeakRef(this);
    // There is no write barrier because the reference is weak: CWeakRef has no Mark of its own, so
    // target is not reported to the collector.
    target = object;
}

void CWeakRef::GetRef(ZVObjectBase* self, RValue* result, int32_t index) {
    if (result == nullptr) return;
    // Tested before result is released, so a bad index leaves the old value in place.
    if (index != ACCESSOR_WHOLE_VALUE) {
        Error_Raise("trying to index a property which is not an array");
        return;
    }
    RValue_Destroy(result);
    result->flags = 0;
    // The kind test is what makes the cast valid; any other self, or null, reads as undefined.
    auto* weak = (self != nullptr && self->objectKind == OBJECT_KIND_WEAKREF) ? static_cast<CWeakRef*>(self) : nullptr;
    if (weak != nullptr && weak->target != nullptr) {
        result->obj = weak->target;
        result->kind = VALUE_STRUCT;
    } else {
        result->bits = 0;
        result->kind = VALUE_UNDEFINED;
    }
}

void CWeakRef::PreFree() {
    if (target != nullptr) target->RemoveWeakRef(this);
    target = nullptr;
    ZVObjectBase::PreFree();
}

CWeakRef* WeakRef_Create(ZVObjectBase* object) {
    auto* weak = new CWeakRef();
    if (object != nullptr) {
        weak->SetTarget(object);
        // SetTarget only stores the pointer. Without this entry the object would not know of the
        // weak reference.
        object->AddWeakRef(weak);
    }
    return weak;
}

// ---------------------------------------------------------------------------
// GCObjectContainer

GCObjectContainer::GCObjectContainer() : ZVObjectBase(0, VALUE_UNSET) {
    // The 8 is also the smallest capacity GC_RemoveRoot asks for when it shrinks the set.
    objects = new CHashMap<ZVObjectBase*, ZVObjectBase*>(8);
    objectKind = OBJECT_KIND_CONTAINER;
    RegisterWithCollector();
}

GCObjectContainer::~GCObjectContainer() {
    delete objects;
    objects = nullptr;
}

bool GCObjectContainer::Mark(uint32_t* bitmap, int bitCount) {
    if (!ZVObjectBase::Mark(bitmap, bitCount)) return false;
    // The loop runs over the capacity, not the used count, because entries can sit in any slot of
    // the table.
    if (objects != nullptr)
        for (int i = 0; i < objects->Capacity(); ++i)
            if (auto* e = objects->Slot(i)) GC_MarkGray(e->v, false);
    return true;
}

void GC_AddRoot(ZVObjectBase* object) {
    auto* container = static_cast<GCObjectContainer*>(GC_GetObjectContainer());
    if (container == nullptr || object == nullptr || container->objects == nullptr) return;
    // The object is both key and value: GC_IsRoot and GC_RemoveRoot look it up by key, Mark reads
    // the value.
    container->objects->Insert(object, object);
    // A mark pass that is already past the container would otherwise miss the new entry.
    GC_WriteBarrier(container, object);
}

void GC_RemoveRoot(ZVObjectBase* object) {
    if (object == nullptr) return;
    // The hook runs before the set is searched, so it is called even for an instance that is not a
    // root.
    if (object->objectKind == OBJECT_KIND_INSTANCE) {
        if (GCInstanceRootHook hook = GC_GetInstanceRootRemovedHook()) hook(object);
    }
    auto* container = static_cast<GCObjectContainer*>(GC_GetObjectContainer());
    if (container == nullptr || container->objects == nullptr) return;
    auto* set = container->objects;
    if (!set->Remove(object)) return;
    const int used = set->Used();
    // With capacity 128 and 31 entries left, 124 < 128 asks for 51, which leaves room to grow
    // again. With capacity 32 and 4 left, the result 6 is raised to 8.
    if (used * 4 < set->Capacity()) {
        int wanted = static_cast<int>(static_cast<float>(used) * 1.6666666f);
        if (wanted < 8) wanted = 8;
        set->SetCapacity(wanted);
    }
}

bool GC_IsRoot(ZVObjectBase* object) {
    auto* container = static_cast<GCObjectContainer*>(GC_GetObjectContainer());
    if (container == nullptr || container->objects == nullptr || object == nullptr) return false;
    return container->objects->Find(object) != nullptr;
}

// A method value like source (same function, name and settings) bound to target.
CScriptRef* Method_RebindCopy(const CScriptRef* source, ZVObjectBase* target) {
    // Only the slot count and default kind are taken over; variables stored in the source's slots
    // are not copied.
    auto* method = new CScriptRef(source->slotCount, source->defaultSlotKind);
    // Keeps the new method alive while it is filled in. The protection ends at return, so the
    // caller must then keep it reachable.
    GCProtectScope protect(method);
    method->script = source->script;
    method->native = source->native;
    method->compiled = source->compiled;
    method->className = source->className;
    method->flags = source->flags;
    method->hasInstance = source->hasInstance;
    method->construct = source->construct;
    // Replaces the shared prototype set by the constructor, so a source with a different prototype
    // passes it on.
    method->prototype = source->prototype;
    if (method->prototype != nullptr) GC_WriteBarrier(method, method->prototype);
    method->enclosingScope.InitCopy(source->enclosingScope);
    if (method->enclosingScope.Kind() == VALUE_STRUCT && method->enclosingScope.obj != nullptr)
        GC_WriteBarrier(method, method->enclosingScope.obj);
    method->instancePrototype = source->instancePrototype;
    if (method->instancePrototype != nullptr) GC_WriteBarrier(method, method->instancePrototype);
    // The source's own bound self is not carried over; target takes its place.
    method->boundSelf.obj = target;
    method->boundSelf.flags = 0;
    method->boundSelf.kind = VALUE_STRUCT;
    GC_WriteBarrier(method, target);
    return method;
}
