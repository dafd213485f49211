// Array results of builtins called outside a running collector.
#pragma once
#include "core/Array.h"
#include "core/Code_Main.h"

// Frees the array a builtin left in result (nothing registered it with a
// collector) and leaves result undefined.
inline void Bench_DropArrayResult(RValue* result) {
    if (result->Kind() != VALUE_ARRAY) return;
    RefDynamicArrayOfRValue* array = result->arr;
    RValue_Destroy(result);
    result->kind = VALUE_UNDEFINED;
    delete array;
}
