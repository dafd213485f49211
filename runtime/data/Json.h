// Stand-in until the data-structures subsystem is built: the value-to-JSON conversion, reduced to numbers, strings, bools, undefined, null, arrays and structs.
#pragma once

struct RValue;
class ZVObjectBase;
struct json_object;

// A new json-c value for the script value (null for undefined, null and kinds
// without a JSON form). The caller puts the reference.
json_object* RValue_ToJson(const RValue* value);
// A new json-c object of the struct's members, prototypes' members last (they
// replace own members of the same name). The caller puts the reference.
json_object* Struct_ToJsonObject(ZVObjectBase* object);
