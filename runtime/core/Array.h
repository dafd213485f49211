// The script array object: a counted, owned block of values that the
// collector frees (the count only drives copy on write).
#pragma once
#include <cstdint>

#include "core/Code_Main.h"
#include "core/GC.h"
#include "core/ObjectBase.h"

// Bit 0 of an array's flags: writes raise "Unable to write to immutable array".
constexpr int32_t ARRAY_FLAG_IMMUTABLE = 1;

class RefDynamicArrayOfRValue : public ZVObjectBase {
public:
    // An empty array with a table index (object kind 5).
    RefDynamicArrayOfRValue();
    // Releases every element and frees the element block.
    ~RefDynamicArrayOfRValue() override;

    // The count drives copy on write only; the collector frees arrays.
    void IncRef() { ++refCount; }
    void DecRef() { --refCount; }
    // Takes CurrentArrayOwner as owner when the array has none yet.
    void SetDefaultOwner() {
        if (owner == nullptr) owner = CurrentArrayOwner;
    }
    // Element i, without a bounds test.
    RValue* GetItem(int i) { return &items[i]; }
    int32_t GetLength() const { return length; }

    // Base marking, then every element value.
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void Free(bool keepMap) override;
    // Hands string and array elements to the list and the array itself to
    // the list's deferred deletions (the thread deletes it with its next batch).
    void ThreadFree(bool keepMap, DecRefList* list) override;
    // Releases every element and frees the block (the array stays allocated).
    void ReleaseItems();

    int32_t refCount = 0;
    int32_t flags = 0;
    RValue* items = nullptr;
    ZVObjectBase* owner = nullptr;
    int32_t length = 0;
    // Elements the block holds room for (at least length); appends fill it
    // before the block grows, geometrically.
    int32_t capacity = 0;
};

// A new array with count 1, no owner and length elements holding the real 0
// (a negative length gives an empty array).
RefDynamicArrayOfRValue* Array_Create(int32_t length = 0);

// What RValue_CopyRefPayload does for an array value, inline for the hot
// reads (a variable read into a call's argument): dest, fresh storage, takes
// src's bits, flags and kind and a count on its array, which takes the
// running script as owner when it has none; the object being filled, if
// any, is told of the new reference.
inline void Array_CopyValue(RValue* dest, const RValue* src) {
    RefDynamicArrayOfRValue* array = src->arr;
    // Flags and kind in one store: the call the value is read for copies it
    // at once in 8-byte halves, which a pair of 4-byte stores would stall.
    RValue_CopyBits(dest, src);
    if (array == nullptr) return;
    array->IncRef();
    array->SetDefaultOwner();
    if (ZVObjectBase* holder = GC_TopProtectedFast()) GC_WriteBarrier(holder, array);
}
// What RValue_Free does for an array value, inline: the count given back
// and the running script as owner when the array has none. The value's
// kind and bits are left as they were.
inline void Array_ReleaseValue(RValue* value) {
    if (RefDynamicArrayOfRValue* array = value->arr) {
        array->DecRef();
        array->SetDefaultOwner();
    }
}
