/*
 * Turns a script result slot into a fresh array, releasing whatever the slot held before the array
 * pointer, flags and kind are written.
 */
#include "script/BuiltinResult.h"

#include "core/Array.h"

void RValue_SetRealArray(RValue* result, int count, const double* values) {
    RValue_Destroy(result);
    RefDynamicArrayOfRValue* array = Array_Create(count);
    // A null values pointer fills the array with 0.0.
    for (int i = 0; i < array->length; ++i) array->items[i].real = values ? values[i] : 0.0;
    result->arr = array;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
}

RefDynamicArrayOfRValue* Array_NewResult(RValue& result, int32_t length) {
    RValue_Destroy(&result);
    RefDynamicArrayOfRValue* array = Array_Create(length);
    array->owner = CurrentArrayOwner;
    result.arr = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    return array;
}
