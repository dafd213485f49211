// Stand-in until the data-structures subsystem is built: the value-to-JSON conversion, reduced to numbers, strings, bools, undefined, null, arrays and structs.
#include "data/Json.h"

#include <json-c/json.h>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Property.h"

namespace {
// Nesting of arrays in progress; an array that holds itself stops here.
int g_arrayDepth = 0;
constexpr int kMaxArrayDepth = 200;
}  // namespace

json_object* RValue_ToJson(const RValue* value) {
    if (value == nullptr) return nullptr;
    switch (value->Kind()) {
    case VALUE_NUMBER: return json_object_new_double(value->real);
    case VALUE_INT32: return json_object_new_int(value->i32);
    case VALUE_INT64: return json_object_new_int64(value->i64);
    case VALUE_BOOL: return json_object_new_boolean(value->real != 0.0);
    case VALUE_STRING: return json_object_new_string(value->AsString());
    case VALUE_ARRAY: {
        json_object* array = json_object_new_array();
        if (value->arr == nullptr || g_arrayDepth >= kMaxArrayDepth) return array;
        ++g_arrayDepth;
        RefDynamicArrayOfRValue* arr = value->arr;
        for (int i = 0; i < arr->GetLength(); ++i) json_object_array_add(array, RValue_ToJson(arr->GetItem(i)));
        --g_arrayDepth;
        return array;
    }
    case VALUE_STRUCT:
        if (value->obj == nullptr) return nullptr;
        return Struct_ToJsonObject(value->obj);
    default: return nullptr;
    }
}
