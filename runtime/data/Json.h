// JSON conversion through json-c: script values to JSON (maps and lists
// through their nesting marks, structs, arrays, 64-bit integers and
// non-finite reals as tagged strings) and JSON back to ds_maps and ds_lists
// or to structs and arrays. The tagged strings are "@i64@<hex>$i64$",
// "@@nan$$", "@@infinity$$" and "@@-infinity$$".
#pragma once
#include <cstdint>
#include <string>

struct RValue;
class ZVObjectBase;
class CDS_Map;
class CDS_List;
struct json_object;

// Parses a text with json-c's tokener at a nesting limit of 128 (trailing
// text after the first value is ignored). Null when the text does not parse
// or is the JSON null. The caller puts the reference.
json_object* Json_Parse(const char* text);

// A new json-c value for the script value, or null (written "null") for
// undefined, null pointers, kinds without a JSON form, dead nested marks and
// a container met again while it is being converted. Holds DsMutex.
json_object* Value_ToJson(const RValue* value);
// A new json-c object of the struct's members and then its prototypes'
// (a later name replaces the value of an earlier one), unset members and
// functions left out. The caller puts the reference.
json_object* Struct_ToJsonObject(ZVObjectBase* object);
// Appends the text json-c's plain form gives Value_ToJson's tree of the
// value, written without making the tree. Holds DsMutex.
void Value_ToJsonText(const RValue* value, std::string* out);

// Under DsMutex, when the slot holds a map: *text (memory-manager text) is
// freed and replaced by the map's JSON in json-c's spaced form.
void DsMap_ToJsonString(int32_t index, char** text);
// Parses the text (-1 when it fails); index < 0: a new map made of the
// object, whose index is the result; index >= 0: its members are added to
// that map (which the caller guarantees) and the result is -1.
int32_t DsMap_FromJsonString(const char* text, int32_t index);
// out becomes undefined, then the value of the text; a null text gives
// true, a text that does not parse false.
bool JSON_ParseToValue(RValue* out, const char* text);

// JSON to data structures: objects become maps and arrays lists, nested
// ones marked in their parent's value (Part of json_decode).
int32_t Json_ToDsMap(json_object* object);
int32_t Json_ToDsList(json_object* array);
void Json_FillDsMap(json_object* object, CDS_Map* map);
void Json_FillDsList(json_object* array, CDS_List* list);
// A scalar: booleans as 1 or 0, ints limited to the 32-bit range, tagged
// strings decoded, null as a null pointer.
void Json_ToDsValue(json_object* value, RValue* out);
// JSON to script values: objects become structs ("___struct___"), arrays
// arrays, ints beyond the 32-bit range int64 values (json_parse).
void Json_ToValue(json_object* value, RValue* out);

// The map index json_decode makes of a text: an object as it stands; an
// array, or a text that does not parse, under the member "default". Never
// -1 for a text with content.
int32_t Json_DecodeText(const char* text);

// Registers json_decode, json_encode, json_parse and json_stringify.
void InitJsonFunctions();
