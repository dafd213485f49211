// Stand-in until the object layer is built: the array object with its counts and owner, and a plain constructor for it.
#include "core/Array.h"

#include "core/MemoryManager.h"

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue() {
    for (int32_t i = 0; i < length; ++i) {
        RValue* v = &items[i];
        if (RValue_IsManagedKind(v->kind)) RValue_Free(v);
        v->bits = 0;
        v->flags = 0;
        v->kind = VALUE_UNDEFINED;
    }
    MemFree(items);
    items = nullptr;
    length = 0;
}

RefDynamicArrayOfRValue* Array_Create(int32_t length) {
    auto* array = new RefDynamicArrayOfRValue();
    array->refCount = 1;
    if (length > 0) {
        // A zero-filled block: every element is the real 0 with flags 0.
        array->items = static_cast<RValue*>(MemCalloc(static_cast<size_t>(length), sizeof(RValue)));
        if (array->items != nullptr) array->length = length;
    }
    return array;
}
