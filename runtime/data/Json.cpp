// Stand-in until the data-structures subsystem is built: the value-to-JSON conversion, reduced to numbers, strings, bools, undefined, null, arrays and structs.
#include "data/Json.h"

#include <json-c/json.h>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Code_Main.h"
#include "core/ObjectBase.h"
#include "core/Property.h"
#include "core/VariableNames.h"

namespace {
// Nesting of arrays in progress; an array that holds itself stops here.
int g_arrayDepth = 0;
constexpr int kMaxArrayDepth = 200;
// Depth of the struct conversion in progress: a struct that holds itself would
// otherwise recurse until the native stack runs out.
int g_jsonDepth = 0;
constexpr int kJsonMaxDepth = 200;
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

json_object* Struct_ToJsonObject(ZVObjectBase* object) {
    json_object* json = json_object_new_object();
    if (object == nullptr || json == nullptr) return json;
    if (g_jsonDepth >= kJsonMaxDepth) return json;
    ++g_jsonDepth;
    for (ZVObjectBase* o = object; o != nullptr; o = o->prototype) {
        if (o->vars == nullptr) continue;
        VariableMap* vars = o->vars;
        for (int i = 0; i < vars->Capacity(); ++i) {
            VariableMap::Element* e = vars->Slot(i);
            if (e == nullptr || e->v == nullptr) continue;
            RValue* member = e->v;
            if (member->Kind() == VALUE_UNSET) continue;
            if (member->Kind() == VALUE_STRUCT && member->obj != nullptr &&
                member->obj->objectKind == OBJECT_KIND_METHOD)
                continue;
            const int id = e->k;
            RValue whole;
            Array_GetElement(&whole, member, object, ARRAY_INDEX_NONE, false, false);
            json_object* converted = RValue_ToJson(&whole);
            json_object_object_add(json, Variable_GetName(0, id), converted);
            // The getter may have grown the map: start over from a fresh view.
            vars = o->vars;
            if (vars == nullptr) break;
        }
    }
    --g_jsonDepth;
    return json;
}
