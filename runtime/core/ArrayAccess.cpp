// Array elements reached through values: creation on write, growth, copy on
// write, immutable arrays, "Property" objects in elements and the
// out-of-range record.
#include "core/ArrayAccess.h"

#include <cstring>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/VariableNames.h"
#include "core/Error.h"

ArrayIndexErrorState ArrayIndexError = {false, 0, 0, 0, -1};
RefDynamicArrayOfRValue* g_pLastArrayReferenced = nullptr;
ZVObjectBase* g_pVariableHolder = nullptr;

namespace {

bool g_copyOnWrite = true;

void SetUndefined(RValue* value) {
    value->bits = 0;
    value->flags = 0;
    value->kind = VALUE_UNDEFINED;
}

void SetNumberZero(RValue* value) {
    if (RValue_IsManagedKind(value->kind)) RValue_Free(value);
    value->real = 0.0;
    value->flags = 0;
    value->kind = VALUE_NUMBER;
}

// Where compiled code's writes and reads go when there is no element to give:
// an undefined value. What a caller stores there is released at the next
// hand-out and before every collector step (Array_ReleaseSink), so the sink
// never holds a reference that the collector does not see. Never destroyed:
// at process exit the objects it could name may be gone.
RValue* const g_sink = new RValue();

bool HoldsArray(const RValue* value) { return value->Kind() == VALUE_ARRAY && value->arr != nullptr; }

// The holder reported for arrays made or unshared by the write paths: the
// object being filled, else the global object.
ZVObjectBase* ProtectedHolder() {
    ZVObjectBase* top = GC_TopProtected();
    return top != nullptr ? top : g_pGlobal;
}

ZVObjectBase* VariableHolder() { return g_pVariableHolder != nullptr ? g_pVariableHolder : g_pGlobal; }

// Releases the value and makes it hold a new array (count 1) with the owner.
void MakeArrayValue(RValue* value, ZVObjectBase* owner, ZVObjectBase* holder) {
    if (RValue_IsManagedKind(value->kind)) RValue_Free(value);
    RefDynamicArrayOfRValue* array = Array_Create();
    array->owner = owner;
    value->arr = array;
    value->flags = 0;
    value->kind = VALUE_ARRAY;
    GC_WriteBarrier(holder, array);
}

// Replaces the value's array by a copy owned by the running script when copy
// on write asks for it. With onlyShared, an array held by one value is
// written in place.
void CopyOnWrite(RValue* value, ZVObjectBase* holder, bool onlyShared) {
    RefDynamicArrayOfRValue* array = value->arr;
    if (!g_copyOnWrite || array->owner == CurrentArrayOwner) return;
    if (onlyShared && array->refCount == 1) return;
    RefDynamicArrayOfRValue* copy = Array_CopyRange(array, CurrentArrayOwner, 0, ARRAY_COPY_ALL);
    value->arr = copy;
    GC_WriteBarrier(holder, copy);
}

// Grows the array to index + 1 elements; the new elements are zero bytes,
// the number 0. The block grows geometrically (by half again, at least to
// the new length), so appending one element at a time costs amortised O(1).
// False when the memory manager could not provide the block (it reports that
// itself); the array is then unchanged.
bool GrowTo(RefDynamicArrayOfRValue* array, int index) {
    const size_t oldLength = static_cast<size_t>(array->length);
    const size_t newLength = static_cast<size_t>(index) + 1;
    if (newLength > static_cast<size_t>(array->capacity)) {
        size_t capacity = static_cast<size_t>(array->capacity);
        capacity += capacity / 2;
        if (capacity < newLength) capacity = newLength;
        if (capacity < 4) capacity = 4;
        if (capacity > static_cast<size_t>(INT32_MAX)) capacity = newLength;
        // The block is resized without clearing: the C heap grows a large
        // block in place or moves its pages without copying them; only the new
        // elements are zeroed (below) and the spare room when it comes into use.
        // A failed resize leaves the old block as it was.
        void* block = MemReallocNoClear(array->items, capacity * sizeof(RValue));
        if (block == nullptr && capacity > newLength) {
            capacity = newLength;  // no room to spare: exactly what is needed
            block = MemReallocNoClear(array->items, capacity * sizeof(RValue));
        }
        if (block == nullptr) return false;
        array->items = static_cast<RValue*>(block);
        array->capacity = static_cast<int32_t>(capacity);
    }
    // One element (an append) is cleared with a fixed-size store, no call.
    if (newLength == oldLength + 1) std::memset(static_cast<void*>(array->items + oldLength), 0, sizeof(RValue));
    else std::memset(static_cast<void*>(array->items + oldLength), 0, (newLength - oldLength) * sizeof(RValue));
    array->length = static_cast<int32_t>(newLength);
    return true;
}

void SetIndexError(int index, int length) {
    ArrayIndexError.set = true;
    ArrayIndexError.index = index;
    ArrayIndexError.index2 = 0;
    ArrayIndexError.length = length;
    ArrayIndexError.last = -1;
}

void ReportImmutable() { Error_Raise("Unable to write to immutable array"); }

bool IsImmutable(const RefDynamicArrayOfRValue* array) { return (array->flags & ARRAY_FLAG_IMMUTABLE) != 0; }

// The self a "Property" object's functions run with: its target, else the
// caller's self. Reported, and null, when both are null; the function is not
// called then, because native getters and setters dereference their self.
ZVObjectBase* PropertySelf(ZVObjectBase* property, ZVObjectBase* self) {
    ZVObjectBase* target = nullptr;
    if (property->slots != nullptr && property->slotCount > 0 && property->slots[0].Kind() == VALUE_PTR)
        target = static_cast<ZVObjectBase*>(property->slots[0].ptr);
    if (target != nullptr) return target;
    if (self == nullptr) Error_Raise("Dynamically bound property called with NULL self");
    return self;
}

// Calls a "Property" object's getter into result, which is released first.
void CallGetter(ZVObjectBase* property, ZVObjectBase* self, RValue* result, int index) {
    if (RValue_IsManagedKind(result->kind)) RValue_Free(result);
    SetUndefined(result);
    ZVObjectBase* callSelf = PropertySelf(property, self);
    if (callSelf == nullptr) return;
    if (!Accessor_CallGetter(property, callSelf, result, index)) {
        Error_Raise("Unable to get property");
        return;
    }
    switch (result->Kind()) {
    case VALUE_ARRAY: GC_WriteBarrier(GC_TopProtected(), result->arr); break;
    case VALUE_STRUCT:
    case VALUE_ACCESSOR: GC_WriteBarrier(GC_TopProtected(), result->obj); break;
    default: break;
    }
}

// Calls a "Property" object's setter with the value (and the element index,
// for setters that take it).
void CallSetter(ZVObjectBase* property, ZVObjectBase* self, const RValue* value, int index) {
    ZVObjectBase* callSelf = PropertySelf(property, self);
    if (callSelf == nullptr) return;
    if (!Accessor_CallSetter(property, callSelf, value, index)) Error_Raise("Unable to set property");
}

// Steps shared by the element writes once the value holds an array:
// immutability, growth, the negative index, and the store.
void StoreIntoArray(RValue* arrayValue, const RValue* source, ZVObjectBase* self, int index) {
    RefDynamicArrayOfRValue* array = arrayValue->arr;
    if (IsImmutable(array)) {
        ReportImmutable();
        return;
    }
    if (index >= array->length) {
        // The source may be an element of this very array; keep it addressed
        // when the block moves.
        auto oldStart = reinterpret_cast<uintptr_t>(array->items);
        auto oldEnd = oldStart + static_cast<uintptr_t>(array->length) * sizeof(RValue);
        auto at = reinterpret_cast<uintptr_t>(source);
        bool inside = array->items != nullptr && at >= oldStart && at < oldEnd;
        uintptr_t offset = at - oldStart;
        if (!GrowTo(array, index)) return;
        if (inside) source = reinterpret_cast<const RValue*>(reinterpret_cast<uintptr_t>(array->items) + offset);
    }
    if (index < 0) {
        SetIndexError(index, array->length);
        return;
    }
    GCProtectScope protect(array);
    Array_StoreElement(&array->items[index], source, self, index);
}

}  // namespace

RValue* Array_Sink() {
    Array_ReleaseSink();
    return g_sink;
}

void Array_ReleaseSink() {
    if (RValue_IsManagedKind(g_sink->kind)) RValue_Free(g_sink);
    SetUndefined(g_sink);
}

void ArrayIndexError_Clear() { ArrayIndexError = {false, 0, 0, 0, -1}; }

void Array_SetCopyOnWrite(bool on) { g_copyOnWrite = on; }
bool Array_GetCopyOnWrite() { return g_copyOnWrite; }

bool RValue_IsPropertyObject(const RValue* value) {
    return value->Kind() == VALUE_STRUCT && value->obj != nullptr && value->obj->objectKind == OBJECT_KIND_PROPERTY;
}

RValue* Array_GetElementForWrite(RValue* value, int index) {
    if (!HoldsArray(value))
        MakeArrayValue(value, CurrentArrayOwner, ProtectedHolder());
    else
        CopyOnWrite(value, ProtectedHolder(), true);
    RefDynamicArrayOfRValue* array = value->arr;
    if (IsImmutable(array)) {
        ReportImmutable();
        return Array_Sink();
    }
    if (index < 0) return Array_Sink();
    if (index >= array->length && !GrowTo(array, index)) return Array_Sink();
    // The caller stores through the address without the write barrier; the
    // collector reports what landed in the array at its next step.
    GC_NoteElementStoreFast(array, index);
    return &array->items[index];
}

RValue* RValue_GetArrayElement(RValue* value, int index) {
    if (!HoldsArray(value)) {
        Error_Raise("trying to index variable that is not an array");
        return value;
    }
    RefDynamicArrayOfRValue* array = value->arr;
    array->SetDefaultOwner();
    if (index >= 0 && index < array->length) return &array->items[index];
    Error_Raise("index out of bounds request %d maximum size is %d", index, array->length);
    return Array_Sink();
}

RValue* RValue_GetArrayItemPtr(RValue* value, int index) {
    if (value->Kind() == VALUE_UNSET) {
        Error_Raise("ARRAY argument is unset");
        return nullptr;
    }
    if (!HoldsArray(value)) return nullptr;
    RefDynamicArrayOfRValue* array = value->arr;
    if (index < 0 || index >= array->length) return nullptr;
    return &array->items[index];
}

bool Array_GetElement(RValue* result, RValue* source, ZVObjectBase* self, int index, bool referenceMode,
                      bool grow) {
    if (!referenceMode) {
        if (source->Kind() == VALUE_ARRAY) {
            RefDynamicArrayOfRValue* array = source->arr;
            if (array != nullptr) array->SetDefaultOwner();
            if (index == ARRAY_INDEX_NONE) {
                result->Assign(*source);
                return true;
            }
            int length = array != nullptr ? array->length : 0;
            if (index >= 0 && index < length) {
                RValue* element = &array->items[index];
                if (RValue_IsPropertyObject(element))
                    CallGetter(element->obj, self, result, index);
                else
                    result->Assign(*element);
                g_pLastArrayReferenced = nullptr;
                return true;
            }
            SetIndexError(index, length);
            SetNumberZero(result);
            return false;
        }
        if (RValue_IsPropertyObject(source)) {
            CallGetter(source->obj, self, result, index);
            return true;
        }
        if (index != ARRAY_INDEX_NONE) Error_Raise("trying to index a variable which is not an array");
        result->Assign(*source);
        return true;
    }

    // Reference mode: reach the element slot itself, making arrays on the way.
    if (!HoldsArray(source) && index != ARRAY_INDEX_NONE) MakeArrayValue(source, nullptr, VariableHolder());
    if (index >= 0 && HoldsArray(source)) {
        source->arr->SetDefaultOwner();
        if (grow) {
            // Unshare before growing, so that the other holders of the array
            // never see it grow.
            CopyOnWrite(source, VariableHolder(), false);
            RefDynamicArrayOfRValue* array = source->arr;
            if (index >= array->length) GrowTo(array, index);
        }
        RefDynamicArrayOfRValue* array = source->arr;
        if (index < array->length) {
            RValue* element = &array->items[index];
            if (!HoldsArray(element)) MakeArrayValue(element, nullptr, array);
            if (RValue_IsManagedKind(result->kind)) RValue_Free(result);
            result->ptr = element;
            result->flags = 0;
            result->kind = VALUE_PTR;
            g_pLastArrayReferenced = array;
            return true;
        }
    }
    SetIndexError(index, HoldsArray(source) ? source->arr->length : 0);
    SetNumberZero(result);
    return false;
}

void Array_SetValue(RValue* target, const RValue* source, ZVObjectBase* self, int index) {
    if (!HoldsArray(target) && index == ARRAY_INDEX_NONE) {
        Array_StoreElement(target, source, self, index);
        return;
    }
    if (RValue_IsPropertyObject(target)) {
        Array_StoreElement(target, source, self, index);
        return;
    }
    if (!HoldsArray(target)) MakeArrayValue(target, nullptr, ProtectedHolder());
    if (index == ARRAY_INDEX_NONE) {
        if (target == source) return;
        if (HoldsArray(source)) source->arr->SetDefaultOwner();
        if (RValue_IsManagedKind(target->kind)) RValue_Free(target);
        SetUndefined(target);
        target->InitCopy(*source);
        return;
    }
    CopyOnWrite(target, ProtectedHolder(), true);
    target->arr->SetDefaultOwner();
    StoreIntoArray(target, source, self, index);
}

void RValue_SetArrayElement(RValue* arrayValue, const RValue* source, ZVObjectBase* self, int index) {
    if (!HoldsArray(arrayValue)) return;
    StoreIntoArray(arrayValue, source, self, index);
}

void Array_StoreElement(RValue* dest, const RValue* source, ZVObjectBase* self, int index) {
    if (RValue_IsPropertyObject(dest)) {
        CallSetter(dest->obj, self, source, index);
        return;
    }
    if (dest == source) return;
    dest->Assign(*source);
}

RefDynamicArrayOfRValue* Array_CopyRange(RefDynamicArrayOfRValue* source, ZVObjectBase* owner, int offset,
                                         int count) {
    RefDynamicArrayOfRValue* copy = Array_Create();
    copy->owner = owner;
    if (source == nullptr) return copy;
    int length = source->length;
    if (offset < 0) offset = 0;
    if (offset > length) offset = length;
    int available = length - offset;
    int n = count == ARRAY_COPY_ALL ? length : count;
    if (n > available) n = available;
    if (n > 0) {
        GCProtectScope protect(copy);
        auto* items = static_cast<RValue*>(MemCalloc(static_cast<size_t>(n), sizeof(RValue)));
        if (items != nullptr) {
            for (int i = 0; i < n; ++i) items[i].InitCopy(source->items[offset + i]);
            copy->items = items;
            copy->length = copy->capacity = n;
        }
    }
    source->DecRef();
    return copy;
}
