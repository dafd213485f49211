// The JSON builtins of the file family: json_decode and json_encode (ds_maps
// with marked nested maps and lists), json_parse and json_stringify (structs
// and arrays).
#include <json-c/json.h>

#include <cstdio>
#include <string>

#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "data/DsMap.h"
#include "data/DsTable.h"
#include "data/Json.h"
#include "script/Code_Function.h"
#include "script/Error.h"

namespace {

int JsonFlags(bool pretty) { return pretty ? JSON_C_TO_STRING_PRETTY : JSON_C_TO_STRING_PLAIN; }

// result becomes the text of the JSON value ("null" for none); the value is put.
void SetJsonText(RValue& result, json_object* json, bool pretty) {
    // The text belongs to json and ends with it, so the put must come after result has been set.
    Builtin_SetString(result, json_object_to_json_string_ext(json, JsonFlags(pretty)));
    json_object_put(json);
}

// The result starts at -1, so each early return leaves that as the sign that no map was made. Text
// goes to Json_DecodeText, which makes a map even for text that is no JSON object.
void F_json_decode(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    if (argc < 1) return;
    if (args[0].Kind() == VALUE_STRING) {
        if (args[0].str == nullptr) return;
        Builtin_SetNumber(result, Json_DecodeText(args[0].AsString()));
        return;
    }
    // A number becomes the member "default" holding its two-decimal text.
    const double real = ZVGR(args, 0);
    // The first call only measures and the second writes, with one byte more than size() for the
    // closing zero: 3.14159 measures 4 and becomes "3.14". A failed measure counts as 0.
    const int n = std::snprintf(nullptr, 0, "%.2f", real);
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.2f", real);
    const DsMapPair pair{"default", 0.0, text.c_str()};
    Builtin_SetNumber(result, DsMap_CreateFromPairs(&pair, 1));
}

void F_json_encode(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetString(result, "");
    if (argc < 1) return;
    const int32_t index = ZVGI32(args, 0);
    const bool pretty = argc > 1 && ZVGB(args, 1);
    // Held from the lookup to the finished text, since the map, and the maps and lists it names by
    // index, must not change or go while they are walked.
    DsMutexLock lock;
    CDS_Map* map = g_DsMaps.Get(index);
    if (map == nullptr) return;
    SetJsonText(result, map->ToJson(), pretty);
}

void F_json_parse(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1 || args[0].Kind() != VALUE_STRING) {
        Error_Raise("json_parse : expects a string argument");
        return;
    }
    if (args[0].str == nullptr) return;
    json_object* parsed = Json_Parse(args[0].AsString());
    if (parsed == nullptr) {
        Error_Raise("JSON parse error");
        return;
    }
    RValue value;
    Json_ToValue(parsed, &value);
    json_object_put(parsed);
    result = value;
}

// Pretty text goes through a json-c tree, while plain text is written straight from the value;
// both choose members and forms by the same rules.
void F_json_stringify(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) {
        Error_Raise("json_stringify expects a parameter");
        return;
    }
    const bool pretty = argc > 1 && ZVGB(args, 1);
    if (pretty) {
        SetJsonText(result, Value_ToJson(&args[0]), true);
        return;
    }
    std::string text;
    Value_ToJsonText(&args[0], &text);
    Builtin_SetString(result, text.c_str());
}

}  // namespace

// The two functions that read an optional second argument pass -1 where the others pass 1.
void InitJsonFunctions() {
    Function_Add("json_decode", F_json_decode, 1, 0);
    Function_Add("json_encode", F_json_encode, -1, 0);
    Function_Add("json_parse", F_json_parse, 1, 0);
    Function_Add("json_stringify", F_json_stringify, -1, 0);
}
