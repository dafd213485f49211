// Stand-in until the object layer is built: the array object with its counts and owner, and a plain constructor for it.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"
#include "core/ObjectBase.h"

constexpr int32_t ARRAY_FLAG_IMMUTABLE = 1;

class RefDynamicArrayOfRValue : public ZVObjectBase {
public:
    RefDynamicArrayOfRValue() { objectKind = OBJECT_KIND_ARRAY; }
    // Releases every element and frees the element block.
    ~RefDynamicArrayOfRValue() override;

    // The count drives copy on write only; the collector frees arrays.
    void IncRef() { ++refCount; }
    void DecRef() { --refCount; }
    // Takes CurrentArrayOwner as owner when the array has none yet.
    void SetDefaultOwner() {
        if (owner == nullptr) owner = CurrentArrayOwner;
    }
    RValue* GetItem(int i) { return &items[i]; }
    int32_t GetLength() const { return length; }

    int32_t refCount = 0;
    int32_t flags = 0;
    RValue* items = nullptr;
    ZVObjectBase* owner = nullptr;
    int32_t length = 0;
};

// A new array with count 1, no owner and length elements holding the real 0
// (a negative length gives an empty array).
RefDynamicArrayOfRValue* Array_Create(int32_t length = 0);
