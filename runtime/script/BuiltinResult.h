// A builtin's boolean result, beside Builtin_SetNumber and Builtin_SetString
// (script/Code_Function.h): the value the result held is released first.
#pragma once
#include "core/Code_Main.h"

inline void Builtin_SetBool(RValue& result, bool value) {
    RValue_Destroy(&result);
    result.real = value ? 1.0 : 0.0;
    result.flags = 0;
    result.kind = VALUE_BOOL;
}

// result becomes a new array (count 1, no owner) of count numbers.
void RValue_SetRealArray(RValue* result, int count, const double* values);
// Makes result (released first) a new array value of length elements holding
// the real 0, owned by CurrentArrayOwner; returns the array.
RefDynamicArrayOfRValue* Array_NewResult(RValue& result, int32_t length = 0);
