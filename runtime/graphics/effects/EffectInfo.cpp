// Effect descriptions from their JSON text: the parse, the value blocks and
// their release.
#include "graphics/effects/EffectInfo.h"

#include <json-c/json.h>

#include <cstring>
#include <string>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "graphics/device/LayerEffectParams.h"
#include "script/Error.h"

namespace {

// A description holds at most this many values per parameter; more is
// treated as a malformed parameter rather than a block the size of the
// address space.
constexpr int64_t kMaxValues = 1 << 20;

// Passes null through, so an absent member stays null in the description. The copy is owned by the
// description and released by FreeParam or EffectInfo_Clear.
char* Dup(const char* text) { return text != nullptr ? MemStrDup(text) : nullptr; }

// The text of a string member, else null.
const char* TextOf(json_object* object, const char* key) {
    // json_object_object_get_ex lends the member without adding a reference, and the text belongs
    // to it as well. The result is valid only while the tree lives, so anything kept must be
    // copied before EffectInfo_Parse puts the root.
    json_object* v = nullptr;
    if (!json_object_object_get_ex(object, key, &v) || !json_object_is_type(v, json_type_string)) return nullptr;
    return json_object_get_string(v);
}

// A member that holds JSON null also comes back as null, because json-c represents that value as a
// null pointer. Callers therefore treat it as absent.
json_object* Member(json_object* object, const char* key) {
    json_object* v = nullptr;
    return json_object_object_get_ex(object, key, &v) ? v : nullptr;
}

bool IsArray(json_object* v) { return v != nullptr && json_object_is_type(v, json_type_array); }

// A JSON scalar as the script value its parse gives, so that the runtime's
// conversions (and their error reports) apply to it. Arrays and objects have
// no scalar form here and read as undefined.
void ScalarValue(json_object* v, RValue* out) {
    out->flags = 0;
    out->bits = 0;
    out->kind = VALUE_UNDEFINED;
    if (v == nullptr) return;
    switch (json_object_get_type(v)) {
    case json_type_boolean:
        out->real = json_object_get_boolean(v) ? 1.0 : 0.0;
        out->kind = VALUE_BOOL;
        break;
    case json_type_double: out->InitReal(json_object_get_double(v)); break;
    case json_type_int: {
        const int64_t i = json_object_get_int64(v);
        // Integers in the i32 range become reals, the others keep all their digits as VALUE_INT64:
        // 5 turns into 5.0, while 3000000000 is above 2147483647 and stays an int64.
        if (i >= INT32_MIN && i <= INT32_MAX) {
            out->InitReal(static_cast<double>(i));
        } else {
            out->i64 = i;
            out->kind = VALUE_INT64;
        }
        break;
    }
    case json_type_string: RValue_InitString(out, json_object_get_string(v)); break;
    default: break;
    }
}

// Number member truncated to i32 (0 when absent or not a number).
int32_t IntMember(json_object* object, const char* key) {
    json_object* v = Member(object, key);
    if (v == nullptr) return 0;
    RValue value;
    ScalarValue(v, &value);
    // An array or object has come back as undefined and ends as 0 here, before the script
    // conversion sees it.
    if (value.Kind() == VALUE_UNDEFINED) return 0;
    return ZVGI32(&value, 0);
}

// The match is exact and case-sensitive, so "Float" gives 0. A parameter of type 0 keeps its name
// and counts but gets no value blocks, since its element size is 0.
int32_t TypeFromText(const char* text) {
    if (text == nullptr) return 0;
    if (std::strcmp(text, "float") == 0) return EffectParam_Float;
    if (std::strcmp(text, "int") == 0) return EffectParam_Int;
    if (std::strcmp(text, "bool") == 0) return EffectParam_Bool;
    if (std::strcmp(text, "sampler") == 0) return EffectParam_Sampler;
    return 0;
}

// Writes one converted value into element i of a block. Samplers take an
// owned copy of the text only when asked (min and max blocks keep theirs
// zero for bool and sampler parameters).
void StoreValue(void* block, int32_t type, int64_t i, json_object* v, bool limits) {
    // Goes through a script value so that the ZVG conversions decide what a mismatched JSON type
    // becomes. The block must have room for element i of this type.
    RValue value;
    ScalarValue(v, &value);
    switch (type) {
    case EffectParam_Float: static_cast<float*>(block)[i] = ZVGF(&value, 0); break;
    case EffectParam_Int: static_cast<int32_t*>(block)[i] = ZVGI32(&value, 0); break;
    case EffectParam_Bool:
        if (!limits) static_cast<uint8_t*>(block)[i] = ZVGB(&value, 0) ? 1 : 0;
        break;
    case EffectParam_Sampler:
        // The copy is needed because both the temporary value and the JSON tree are gone by the
        // time the description is used. FreeParam releases it.
        if (!limits) static_cast<char**>(block)[i] = MemStrDup(ZVGS(&value, 0));
        break;
    default: break;
    }
}

// A block of count values from an array (first min(count, length) elements;
// the rest zero), or of one value from a single value when the parameter has
// exactly one element and is not an array. Null otherwise, and for an empty
// block.
void* MakeBlock(json_object* source, const EffectParamInfo& p, int64_t count, bool limits) {
    const size_t size = EffectParam_ElementSize(p.type);
    if (source == nullptr || size == 0) return nullptr;
    if (IsArray(source)) {
        if (count <= 0) return nullptr;
        void* block = MemAlloc(static_cast<size_t>(count) * size);
        const int64_t length = static_cast<int64_t>(json_object_array_length(source));
        // The shorter of the two lengths bounds the loop: with count 2 the array [1, 2, 3] fills
        // two slots and drops the 3; with count 4 it fills slots 0 to 2.
        const int64_t n = count < length ? count : length;
        for (int64_t i = 0; i < n; ++i)
            StoreValue(block, p.type, i, json_object_array_get_idx(source, static_cast<size_t>(i)), limits);
        return block;
    }
    // A single value is never spread over several elements: with elements 4, a plain 0.5 yields no
    // block at all.
    if (p.elements != 1 || p.arraySize != 0) return nullptr;
    void* block = MemAlloc(size);
    StoreValue(block, p.type, 0, source, limits);
    return block;
}

void FreeParam(EffectParamInfo& p) {
    MemFree(p.name);
    MemFree(p.displayName);
    // Only the defaults block of a sampler owns texts; its min and max blocks never receive any.
    // The loop covers every slot, including those past the end of a short JSON array, so those
    // must hold null. Type and counts are still needed here, which is why the record is reset
    // last.
    if (p.type == EffectParam_Sampler && p.defaults != nullptr) {
        const int32_t count = EffectParam_ValueCount(p);
        for (int32_t i = 0; i < count; ++i) MemFree(static_cast<char**>(p.defaults)[i]);
    }
    MemFree(p.defaults);
    MemFree(p.min);
    MemFree(p.max);
    // Leaves the slot empty, so EffectInfo_Parse can fill it again with the next entry.
    p = EffectParamInfo{};
}

// Fills p from a parameter object; false for one asking for too many values.
bool FillParam(EffectParamInfo& p, json_object* object) {
    const int32_t elements = IntMember(object, "elements");
    const int32_t arraySize = IntMember(object, "arraysize");
    // Multiplied in 64 bits because both factors come from the text: 65536 x 65536 would wrap to 0
    // in 32 bits and pass the limit below. An arraysize of 0 or 1 counts as one, so 4 elements
    // with arraysize 3 give 12 values and with arraysize 0 give 4.
    const int64_t count = static_cast<int64_t>(elements) * (arraySize > 1 ? arraySize : 1);
    // Refused before anything is allocated: 4 x 300000 = 1200000 exceeds 1048576. A zero or
    // negative count passes, but MakeBlock then makes no block from an array.
    if (count > kMaxValues) return false;
    p.name = Dup(TextOf(object, "name"));
    p.displayName = Dup(TextOf(object, "displayname"));
    // Type, elements and arraySize must be set before the first MakeBlock call, which reads them
    // from p.
    p.type = TypeFromText(TextOf(object, "type"));
    p.elements = elements;
    p.arraySize = arraySize;

    json_object* defaults = Member(object, "defaults");
    json_object* single = Member(object, "default");
    // An array under "defaults" wins over one under "default". Only when neither is an array does
    // a single value count, and then "default" is preferred.
    if (IsArray(defaults)) {
        p.defaults = MakeBlock(defaults, p, count, false);
    } else if (IsArray(single)) {
        p.defaults = MakeBlock(single, p, count, false);
    } else if (p.elements == 1 && p.arraySize == 0 && (single != nullptr || defaults != nullptr)) {
        p.defaults = MakeBlock(single != nullptr ? single : defaults, p, count, false);
    }
    if (p.type == EffectParam_Float || p.type == EffectParam_Int || p.type == EffectParam_Bool ||
        p.type == EffectParam_Sampler) {
        p.min = MakeBlock(Member(object, "min"), p, count, true);
        p.max = MakeBlock(Member(object, "max"), p, count, true);
    }
    if (p.type == EffectParam_Sampler) {
        if (const char* options = TextOf(object, "options")) {
            std::string all(options);
            size_t start = 0;
            for (;;) {
                // Splits at each bar: in "repeat|filter" the first bar is at 6, giving "repeat",
                // and the search goes on from 7 to the end for "filter". Tokens are not trimmed
                // and unknown ones are ignored.
                const size_t bar = all.find('|', start);
                const std::string token = all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
                if (token == "repeat") p.repeat = true;
                if (token == "filter") p.filter = true;
                if (bar == std::string::npos) break;
                start = bar + 1;
            }
        }
    }
    return true;
}

}  // namespace

size_t EffectParam_ElementSize(int32_t type) {
    switch (type) {
    case EffectParam_Float: return sizeof(float);
    case EffectParam_Int: return sizeof(int32_t);
    // One byte, matching the uint8_t access of StoreValue and of the code that reads the blocks.
    case EffectParam_Bool: return 1;
    case EffectParam_Sampler: return sizeof(char*);
    default: return 0;
    }
}

int32_t EffectParam_ValueCount(const EffectParamInfo& param) {
    // Must stay the same formula as in FillParam, which sizes the blocks: FreeParam and
    // EffectInstance::ApplyDefaults walk the blocks by this count. The clamps keep the result
    // within i32 for records that did not come from the parser.
    const int64_t count = static_cast<int64_t>(param.elements) * (param.arraySize > 1 ? param.arraySize : 1);
    if (count < 0) return 0;
    return count > kMaxValues ? static_cast<int32_t>(kMaxValues) : static_cast<int32_t>(count);
}

char* EffectInfo_MakeTarget(int32_t kind, const char* name) {
    if (kind == EffectKind_Script) return Dup(name);
    static const char kSuffix[] = "_shader";
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    // sizeof(kSuffix) is 8 and includes the terminating NUL, so "blur" needs 4 + 8 = 12 bytes and
    // the second copy also ends the text. Without a name the result is just "_shader".
    char* out = static_cast<char*>(MemAlloc(length + sizeof(kSuffix)));
    if (length != 0) std::memcpy(out, name, length);
    std::memcpy(out + length, kSuffix, sizeof(kSuffix));
    return out;
}

void EffectInfo_Parse(EffectInfo* info, const char* text) {
    EffectInfo_Parse(info, text, text != nullptr ? std::strlen(text) : 0);
}

// Parses the text into a json-c tree, copies what the description needs out of it and releases the
// tree. The description must be empty on entry, since its old pointers are overwritten without
// being freed.
void EffectInfo_Parse(EffectInfo* info, const char* text, size_t length) {
    if (info == nullptr) return;
    if (text != nullptr) length = strnlen(text, length);
    json_object* root = nullptr;
    // json_tokener_parse_ex takes its length as an int, so longer texts are refused and end in the
    // same script error as invalid JSON.
    if (text != nullptr && length <= static_cast<size_t>(INT32_MAX)) {
        json_tokener* tok = json_tokener_new();
        if (tok != nullptr) {
            root = json_tokener_parse_ex(tok, text, static_cast<int>(length));
            // The whole text must be one complete value (white space may follow).
            const json_tokener_error err = json_tokener_get_error(tok);
            size_t end = err == json_tokener_success ? json_tokener_get_parse_end(tok) : 0;
            while (end < length && (text[end] == ' ' || text[end] == '\t' || text[end] == '\n' || text[end] == '\r'))
                ++end;
            // Rejects trailing content: for "{} x" the end stops at 3 of 4 bytes, so the tree is
            // dropped although the object itself parsed.
            if (root != nullptr && (err != json_tokener_success || end != length)) {
                json_object_put(root);
                root = nullptr;
            }
            json_tokener_free(tok);
        }
    }
    // The tokener and a rejected tree are already released here, so nothing leaks if raising the
    // error leaves the function. The JSON text null also arrives here, as its tree is a null
    // pointer.
    if (root == nullptr) {
        Error_Raise("JSON parse error");
        return;
    }
    if (!json_object_is_type(root, json_type_object)) {
        json_object_put(root);
        return;
    }
    info->name = Dup(TextOf(root, "name"));
    info->displayName = Dup(TextOf(root, "displayname"));
    const char* type = TextOf(root, "type");
    info->kind = type == nullptr                     ? EffectKind_None
                 : std::strcmp(type, "filter") == 0 ? EffectKind_Filter
                 : std::strcmp(type, "effect") == 0 ? EffectKind_Script
                                                    : EffectKind_None;
    // Needs kind and name set first: the kind decides whether the suffix is added. Kind none gets
    // the suffixed form too.
    info->target = EffectInfo_MakeTarget(info->kind, info->name);

    json_object* params = Member(root, "parameters");
    if (IsArray(params)) {
        const size_t n = json_object_array_length(params);
        // Sized for every entry, and zeroed so that FreeParam finds only null pointers in a slot
        // whose entry was rejected.
        if (n > 0) info->params = static_cast<EffectParamInfo*>(MemCalloc(n, sizeof(EffectParamInfo)));
        int32_t used = 0;
        for (size_t i = 0; i < n; ++i) {
            json_object* entry = json_object_array_get_idx(params, i);
            // Indexed by used rather than i, which closes the gaps: if the second of three entries
            // is malformed, the third goes into slot 1 and paramCount ends as 2.
            EffectParamInfo& p = info->params[used];
            if (entry == nullptr || !json_object_is_type(entry, json_type_object) || !FillParam(p, entry)) {
                FreeParam(p);
                DebugConsole->Output("Malformed parameter in filter/effect %s\n",
                                     info->name != nullptr ? info->name : "");
                continue;
            }
            ++used;
        }
        info->paramCount = used;
    }
    // Frees every borrowed text at once; the description holds only copies by now.
    json_object_put(root);
}

void EffectInfo_Clear(EffectInfo* info) {
    if (info == nullptr) return;
    MemFree(info->name);
    MemFree(info->displayName);
    MemFree(info->target);
    // Each parameter's blocks and texts go before the array that holds them.
    for (int32_t i = 0; i < info->paramCount && info->params != nullptr; ++i) FreeParam(info->params[i]);
    MemFree(info->params);
    *info = EffectInfo{};
}
