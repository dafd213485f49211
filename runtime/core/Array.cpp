/*
 * Carries an array object from creation with a zeroed block through marking to its release, either
 * at once or through a list. Free deletes the object, and the destructor empties the block through
 * ReleaseItems; ThreadFree leaves the block in place and queues the array instead.
 */
#include "core/Array.h"

#include "core/GC.h"
#include "core/MemoryManager.h"

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : ZVObjectBase(0, VALUE_UNSET) {
    objectKind = OBJECT_KIND_ARRAY;
    RegisterWithCollector();
}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue() { ReleaseItems(); }

void RefDynamicArrayOfRValue::ReleaseItems() {
    // Stops at length, not capacity, because GrowTo leaves spare room uncleared: appending to a
    // full array of 4 gives capacity 6 and length 5, and slot 5 holds no valid value.
    for (int32_t i = 0; i < length; ++i) {
        RValue* v = &items[i];
        RValue_Destroy(v);
        v->bits = 0;
        v->flags = 0;
        v->kind = VALUE_UNDEFINED;
    }
    MemFree(items);
    items = nullptr;
    length = 0;
    capacity = 0;
}

bool RefDynamicArrayOfRValue::Mark(uint32_t* bitmap, int bitCount) {
    if (!ZVObjectBase::Mark(bitmap, bitCount)) return false;
    for (int32_t i = 0; i < length; ++i) GC_MarkValue(&items[i], this);
    return true;
}

void RefDynamicArrayOfRValue::Free(bool keepMap) {
    PreFree();
    FreeContents(keepMap, nullptr);
    delete this;
}

void RefDynamicArrayOfRValue::ThreadFree(bool keepMap, DecRefList* list) {
    FreeContents(keepMap, list);
    for (int32_t i = 0; i < length; ++i) {
        const uint32_t k = items[i].Kind();
        if (k == VALUE_STRING || k == VALUE_ARRAY) list->AddValue(&items[i], 0);
    }
    list->AddArray(this);
}

RefDynamicArrayOfRValue* Array_Create(int32_t length) {
    auto* array = new RefDynamicArrayOfRValue();
    // This count stands for the value the caller stores the array in; MakeArrayValue, for one,
    // stores it without IncRef.
    array->refCount = 1;
    if (length > 0) {
        // A zero-filled block: every element is the real 0 with flags 0.
        array->items = static_cast<RValue*>(MemCalloc(static_cast<size_t>(length), sizeof(RValue)));
        // Without a block the length stays 0 and an empty array is returned, so a caller that
        // relies on the requested length must check it.
        if (array->items != nullptr) array->length = array->capacity = length;
    }
    return array;
}
