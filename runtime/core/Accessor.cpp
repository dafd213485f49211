// Stand-in until the function-call layer is built: "Property" accessors, native function objects, calls of method values with a self, and the plain struct constructor.
#include "core/Accessor.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "script/Error.h"

namespace {

// Self handed to script functions. Every script object shares the base's
// layout, so the pointer is passed on unchanged.
CInstance* AsInstance(ZVObjectBase* object) { return reinterpret_cast<CInstance*>(object); }

template <class F>
F SlotFunction(ZVObjectBase* accessor, uint32_t slot) {
    if (accessor == nullptr || accessor->objectKind != OBJECT_KIND_PROPERTY || accessor->slots == nullptr ||
        accessor->slotCount <= slot)
        return nullptr;
    const RValue& v = accessor->slots[slot];
    if (v.Kind() != VALUE_PTR) return nullptr;
    return reinterpret_cast<F>(v.ptr);
}

void SetPtr(RValue* slot, void* p) {
    slot->ptr = p;
    slot->flags = 0;
    slot->kind = VALUE_PTR;
}

}  // namespace

ZVObjectBase* Accessor_Create(PropertyGetter getter, PropertySetter setter) {
    if (getter == nullptr && setter == nullptr) return nullptr;
    ZVObjectBase* accessor = ZVObjectBase::Alloc(3, VALUE_UNSET, OBJECT_KIND_PROPERTY, true);
    if (accessor->slots == nullptr) return accessor;
    accessor->className = "Property";
    accessor->flags |= OBJECT_FLAG_EXTENSIBLE;
    accessor->getOwnProperty = g_DefaultPropertyHooks.getOwnProperty;
    accessor->deleteProperty = g_DefaultPropertyHooks.deleteProperty;
    accessor->defineOwnProperty = g_DefaultPropertyHooks.defineOwnProperty;
    SetPtr(&accessor->slots[0], nullptr);
    SetPtr(&accessor->slots[1], reinterpret_cast<void*>(getter));
    SetPtr(&accessor->slots[2], reinterpret_cast<void*>(setter));
    return accessor;
}

bool Accessor_CallGetter(ZVObjectBase* accessor, ZVObjectBase* self, RValue* result, int32_t index) {
    auto getter = SlotFunction<PropertyGetter>(accessor, 1);
    if (getter == nullptr) {
        if (result != nullptr) {
            RValue_Destroy(result);
            result->bits = 0;
            result->kind = VALUE_UNDEFINED;
        }
        return false;
    }
    GC_PushProtected(self);
    getter(self, result, index);
    GC_PopProtected(1);
    return true;
}

bool Accessor_CallSetter(ZVObjectBase* accessor, ZVObjectBase* self, const RValue* value) {
    auto setter = SlotFunction<PropertySetter>(accessor, 2);
    if (setter == nullptr) return false;
    GC_PushProtected(self);
    setter(self, value);
    GC_PopProtected(1);
    return true;
}

ZVObjectBase* JS_CreateNativeFunction(BuiltinHandler handler, int length, bool constructible) {
    auto* fn = new CScriptRef(0, VALUE_UNSET);
    fn->className = "Function";
    fn->flags |= OBJECT_FLAG_EXTENSIBLE;
    if (constructible) fn->flags |= OBJECT_FLAG_CONSTRUCTOR;
    fn->getOwnProperty = g_DefaultPropertyHooks.getOwnProperty;
    fn->deleteProperty = g_DefaultPropertyHooks.deleteProperty;
    fn->defineOwnProperty = g_DefaultPropertyHooks.defineOwnProperty;
    fn->native = handler;
    fn->AddInt("length", length, 0);
    return fn;
}

int JS_CallSelf(ZVObjectBase* self, RValue* result, const RValue* function, int argc, RValue* args) {
    if (function == nullptr || function->Kind() != VALUE_STRUCT || function->obj == nullptr ||
        function->obj->objectKind != OBJECT_KIND_METHOD)
        return 1;
    auto* fn = static_cast<CScriptRef*>(function->obj);
    if (argc < 0 || args == nullptr) argc = 0;
    if (fn->boundSelf.Kind() == VALUE_STRUCT && fn->boundSelf.obj != nullptr) self = fn->boundSelf.obj;
    RValue scratch;
    if (result == nullptr) result = &scratch;
    if (fn->native != nullptr) {
        GC_PushProtected(self);
        fn->native(*result, AsInstance(self), AsInstance(self), argc, args);
        GC_PopProtected(1);
        return 0;
    }
    if (fn->compiled != nullptr) {
        constexpr int kInlineArgs = 16;
        RValue* inlinePointers[kInlineArgs];
        RValue** pointers = inlinePointers;
        if (argc > kInlineArgs) pointers = static_cast<RValue**>(MemAlloc(sizeof(RValue*) * static_cast<size_t>(argc)));
        if (pointers == nullptr) return 1;
        for (int i = 0; i < argc; ++i) pointers[i] = &args[i];
        GC_PushProtected(self);
        fn->compiled(AsInstance(self), AsInstance(self), *result, argc, argc > 0 ? pointers : nullptr);
        GC_PopProtected(1);
        if (pointers != inlinePointers) MemFree(pointers);
        return 0;
    }
    return 1;
}

bool JS_IsCallable(const RValue* value) {
    if (value == nullptr) return false;
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_REF:
    case VALUE_UNSET:
        return false;
    case VALUE_STRUCT:
        return value->obj != nullptr && value->obj->objectKind == OBJECT_KIND_METHOD;
    default:
        Error_Raise("unhandled type for JS_IsCallable %d", static_cast<int>(value->Kind()));
        return false;
    }
}

ZVObjectBase* Struct_Create(RValue* result) {
    ZVObjectBase* obj = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(obj);
    if (result != nullptr) {
        RValue_Destroy(result);
        result->obj = obj;
        result->flags = 0;
        result->kind = VALUE_STRUCT;
    }
    return obj;
}

void Object_ToStringNative(RValue&, CInstance*, CInstance*, int, RValue*) {
    // The default text of a struct is built by the value-to-text layer.
}

void Method_ToString(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Destroy(&result);
    RValue_SetConstString(&result, "function");
    result.flags = 0;
}
