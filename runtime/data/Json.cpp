/*
 * Converts between JSON and runtime values in both directions, using json-c and matching its
 * output. Going out, a value becomes a json-c tree or, for plain text, characters written straight
 * from the value; both ways must give the same text. Coming in, one path fills maps and lists that
 * refer to nested ones by marked index, and the other builds structs and arrays. JSON_ParseToValue
 * tries a direct parser first and turns to json-c when that gives up. Outgoing conversions share
 * one list of containers under way, guarded by the lock, which turns cycles into null.
 */
#include "data/Json.h"

#include <json-c/json.h>

#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Accessor.h"
#include "core/Code_Main.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/Property.h"
#include "core/ValueSet.h"
#include "core/ValueText.h"
#include "core/VariableNames.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsTable.h"

namespace {

// The nesting limit given to json-c; deeper text fails to parse. It lies above DirectParser's
// limit of 100, so text that is too deep for the direct parser still gets its chance here.
constexpr int kTokenerDepth = 128;

// The containers whose conversion is under way (held under DsMutex): one
// met again inside itself becomes null. Kept apart from the value-text
// visited set, which the key texts of maps (RValue_TextDup) start afresh.
std::vector<const void*> g_converting;

// Searches only the containers open at this moment, so the cost follows the nesting depth and not
// the amount of data. A finished container has left the list, so one that is held twice side by
// side is written out twice.
bool Converting(const void* object) {
    for (const void* o : g_converting)
        if (o == object) return true;
    return false;
}

// Marks a container as being converted unless it already is (then it marks
// nothing): a struct met again inside itself becomes null there.
class EnterOnce {
public:
    // on_ remembers whether this guard did the push, so that a second guard on the same object
    // does not pop the first one's entry.
    explicit EnterOnce(const void* object) : on_(!Converting(object)) {
        if (on_) g_converting.push_back(object);
    }
    ~EnterOnce() {
        if (on_) g_converting.pop_back();
    }
    EnterOnce(const EnterOnce&) = delete;
    EnterOnce& operator=(const EnterOnce&) = delete;

private:
    bool on_;
};

// For callers that have already found the object absent from the list: it pushes without a check.
// Guards must end in the reverse of the order in which they began, since each one pops the last
// entry whatever it is.
class VisitedScope {
public:
    explicit VisitedScope(const void* object) { g_converting.push_back(object); }
    ~VisitedScope() { g_converting.pop_back(); }
    VisitedScope(const VisitedScope&) = delete;
    VisitedScope& operator=(const VisitedScope&) = delete;
};

// The array takes over the reference to each element, so nothing is put here. An element that
// converts to a null pointer becomes a JSON null and keeps its position.
json_object* ListToJson(CDS_List* list) {
    json_object* array = json_object_new_array();
    for (int32_t i = 0; i < list->count; ++i) json_object_array_add(array, Value_ToJson(&list->items[i]));
    return array;
}

json_object* ArrayToJson(RefDynamicArrayOfRValue* arr) {
    json_object* array = json_object_new_array();
    // The length is asked for on each turn, so a change made by a getter while an element is
    // converted is seen.
    for (int32_t i = 0; i < arr->GetLength(); ++i) json_object_array_add(array, Value_ToJson(arr->GetItem(i)));
    return array;
}

// An int64 that no 32-bit int holds: a double when the double gives it back
// exactly, else the tagged hexadecimal text.
json_object* Int64ToJson(int64_t v) {
    // The two ends of the 32-bit range are left out of this test: 2147483647 goes on to the double
    // below and is written as 2147483647.0.
    if (v >= -2147483647 && v <= 2147483646) return json_object_new_int64(v);
    // A double holds 53 significant bits. So 9007199254740992 (2^53) comes back unchanged and is
    // written as a double, while 9007199254740993 comes back as its neighbour and is written as
    // @i64@20000000000001$i64$.
    const double d = static_cast<double>(v);
    // 2^63 itself is outside int64: only doubles below it convert back.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == v)
        return json_object_new_double(d);
    // The longest text is two marks of 5 characters, 16 digits and the zero byte, 27 in all.
    char text[40];
    std::snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(v));
    return json_object_new_string(text);
}

// JSON has no number for NaN or the infinities, so they go out as strings that DecodeTagged turns
// back into the same values.
json_object* RealToJson(double d) {
    if (std::isnan(d)) return json_object_new_string("@@nan$$");
    if (std::isinf(d)) return json_object_new_string(d > 0 ? "@@infinity$$" : "@@-infinity$$");
    return json_object_new_double(d);
}

// The tagged-string rule: true (out set) for an int64, NaN or an infinity.
bool DecodeTagged(const char* text, RValue* out) {
    if (text == nullptr || text[0] != '@') return false;
    const size_t n = std::strlen(text);
    if (std::strncmp(text, "@i64@", 5) == 0) {
        // The two marks alone take 10 characters, so a longer text has something between them.
        // @i64@20000000000001$i64$ has 24 characters, which leaves 14 digits.
        if (n <= 10 || std::strcmp(text + n - 5, "$i64$") != 0) return false;
        // Only what the writer makes is a tag: 1 to 16 hexadecimal digits.
        // Any other text between the marks is a plain string, not a 0.
        const size_t digits = n - 10;
        if (digits > 16) return false;
        for (size_t i = 0; i < digits; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(text[5 + i]))) return false;
        // strtoull stops by itself at the closing mark. The digits are the raw 64 bits, so
        // ffffffffffffffff gives -1.
        const unsigned long long bits = std::strtoull(text + 5, nullptr, 16);
        out->flags = 0;
        out->i64 = static_cast<int64_t>(bits);
        out->kind = VALUE_INT64;
        return true;
    }
    double d;
    if (std::strcmp(text, "@@nan$$") == 0)
        d = std::nan("");
    else if (std::strcmp(text, "@@infinity$$") == 0)
        d = HUGE_VAL;
    else if (std::strcmp(text, "@@-infinity$$") == 0)
        d = -HUGE_VAL;
    else
        return false;
    out->flags = 0;
    out->InitReal(d);
    return true;
}

// This setter and the ones after it write over the fields without releasing an earlier value, so
// out must hold nothing that still needs to be released.
void SetString(RValue* out, const char* text) {
    out->flags = 0;
    out->kind = VALUE_STRING;
    RValue_InitString(out, text != nullptr ? text : "");
}

void SetNullPointer(RValue* out) {
    out->flags = 0;
    out->ptr = nullptr;
    out->kind = VALUE_PTR;
}

void SetUndefinedValue(RValue* out) {
    out->flags = 0;
    out->bits = 0;
    out->kind = VALUE_UNDEFINED;
}

// The number is the index of the nested map or list, and the mark bit tells which of the two
// tables it belongs to. Value_ToJson tests these bits before it looks at the kind.
void SetMarked(RValue* out, int32_t index, uint32_t mark) {
    out->flags = 0;
    out->InitReal(index);
    out->kind = VALUE_NUMBER | mark;
}

// A new map of the pairs, at a new index (DsMutex held by the caller).
int32_t StoreMap(CDS_Map* map) {
    // Reserving the index and filling its slot happen under one hold, so no other holder of the
    // lock meets a reserved slot without its map.
    DsMutexLock lock;
    const int32_t index = DsMap_ReserveIndex();
    g_DsMaps.items[index] = map;
    return index;
}

// A map holding the one string member "default".
int32_t DefaultStringMap(const char* text) {
    auto* map = new CDS_Map(256);
    RValue key, value;
    SetString(&key, "default");
    SetString(&value, text);
    map->Add(key, value);
    return StoreMap(map);
}

// Keeps a collected object reachable while a value is being built.
class Keep {
public:
    // Remembers whether the push took place, so that the destructor pops only what this guard
    // pushed. The pop takes the newest entry, so these guards must be nested like scopes.
    explicit Keep(ZVObjectBase* object) : pushed_(object != nullptr && GC_PushProtected(object)) {}
    ~Keep() {
        if (pushed_) GC_PopProtected(1);
    }
    Keep(const Keep&) = delete;
    Keep& operator=(const Keep&) = delete;

private:
    bool pushed_;
};

// Structs and arrays are the kinds the builders protect from the collector. The others give null,
// for which Keep does nothing.
ZVObjectBase* CollectedObject(const RValue& v) {
    if (v.Kind() == VALUE_STRUCT) return v.obj;
    if (v.Kind() == VALUE_ARRAY) return v.arr;
    return nullptr;
}

// Wider than the blanks DirectParser skips: vertical tab and form feed count too. It serves
// Json_DecodeText in finding the outer characters of a text.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// Gives the caller a reference to the tree, which the caller must release with json_object_put, or
// null when the text does not parse.
json_object* Json_Parse(const char* text) {
    if (text == nullptr) return nullptr;
    json_tokener* tok = json_tokener_new_ex(kTokenerDepth);
    if (tok == nullptr) return nullptr;
    // A length of -1 tells json-c that the text ends at its zero byte. A text that stops halfway
    // leaves the tokener waiting for more, which is not success and so counts as a failure below.
    json_object* parsed = json_tokener_parse_ex(tok, text, -1);
    if (json_tokener_get_error(tok) != json_tokener_success) {
        json_object_put(parsed);
        parsed = nullptr;
    }
    json_tokener_free(tok);
    return parsed;
}

// ---------------------------------------------------------------------------
// Values to JSON

json_object* Value_ToJson(const RValue* value) {
    if (value == nullptr) return nullptr;
    // Nested values come back through this function and take the lock again, so it must allow
    // re-entry by the thread that holds it. It covers both the tables and g_converting.
    DsMutexLock lock;
    const uint32_t kind = value->kind;
    if ((kind & DS_MARK_MAP) != 0) {
        const double n = value->real;
        // The negated form also turns away NaN, which fails both comparisons. The test must
        // precede the cast, which is defined only for numbers that fit the integer type.
        if (!(n >= 0.0 && n < static_cast<double>(g_DsMaps.length))) return nullptr;
        CDS_Map* map = g_DsMaps.Get(static_cast<int32_t>(n));
        if (map == nullptr || Converting(map)) return nullptr;
        // CDS_Map::ToJson does not mark the map itself, so the mark is set around the call.
        // Without it a map that holds itself would recurse without end.
        VisitedScope visiting(map);
        return map->ToJson();
    }
    if ((kind & DS_MARK_LIST) != 0) {
        const double n = value->real;
        if (!(n >= 0.0 && n < static_cast<double>(g_DsLists.length))) return nullptr;
        CDS_List* list = g_DsLists.Get(static_cast<int32_t>(n));
        if (list == nullptr || Converting(list)) return nullptr;
        VisitedScope visiting(list);
        return ListToJson(list);
    }
    // Marked values have returned by now, so the whole field can be compared with the plain kinds.
    // Kinds without a case, such as undefined, become null.
    switch (kind) {
    case VALUE_INT32: return json_object_new_int(value->i32);
    // Only the low 32 bits of a reference are written, read as a signed number.
    case VALUE_REF: return json_object_new_int(static_cast<int32_t>(static_cast<uint32_t>(value->bits)));
    case VALUE_NUMBER: return RealToJson(value->real);
    case VALUE_STRING: return json_object_new_string(value->AsString());
    case VALUE_ARRAY: {
        RefDynamicArrayOfRValue* arr = value->arr;
        if (arr == nullptr || Converting(arr)) return nullptr;
        VisitedScope visiting(arr);
        return ArrayToJson(arr);
    }
    case VALUE_PTR: {
        if (value->ptr == nullptr) return nullptr;
        char text[24];
        // Upper-case hexadecimal, filled with zeros to 16 digits: the address 0x1A2B gives
        // 0000000000001A2B. Reading it back gives an ordinary string, since DecodeTagged knows no
        // such form.
        std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(value->ptr));
        return json_object_new_string(text);
    }
    case VALUE_STRUCT:
        if (value->obj == nullptr || Converting(value->obj)) return nullptr;
        // No VisitedScope here: Struct_ToJsonObject marks the struct itself, as it can also be
        // called directly.
        return Struct_ToJsonObject(value->obj);
    case VALUE_INT64: return Int64ToJson(value->i64);
    case VALUE_BOOL: return json_object_new_boolean(value->real != 0.0);
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Values to JSON text, written directly: the text json-c's plain form gives
// the tree Value_ToJson makes, without making the tree.

namespace {

// Copies stretches of ordinary characters in one piece. run marks the first byte not yet copied;
// each escape first flushes the bytes from run to p, then moves run past the escaped byte. For a/b
// the pieces are a, then \/, then b from the flush after the loop.
void AppendEscaped(std::string* out, const char* text) {
    static const char kHex[] = "0123456789abcdef";
    out->push_back('"');
    const char* run = text;
    const char* p = text;
    for (;; ++p) {
        // Unsigned, so that the bytes of UTF-8 sequences, 0x80 and up, are not taken for control
        // characters below 0x20 and pass through unchanged.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\0') break;
        const char* escape = nullptr;
        switch (c) {
        case '\b': escape = "\\b"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        case '\f': escape = "\\f"; break;
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '/': escape = "\\/"; break;
        default:
            if (c >= 0x20) continue;
            break;
        }
        out->append(run, static_cast<size_t>(p - run));
        if (escape != nullptr) {
            out->append(escape);
        } else {
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out->append(u, 6);
        }
        run = p + 1;
    }
    out->append(run, static_cast<size_t>(p - run));
    out->push_back('"');
}

void AppendInt(std::string* out, int64_t v) {
    // The longest int64 takes 20 characters with its sign, so to_chars has room for every value.
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, v);
    out->append(text, static_cast<size_t>(r.ptr - text));
}

// A finite double as json-c writes it: "%.17g", with ".0" added to a text
// that shows neither a decimal point nor an exponent. A whole number below
// 10^17 is its digits (what "%.17g" shows of it) and ".0"; any other goes
// through to_chars' general form at 17 digits, which is "%.17g"'s text.
void AppendDouble(std::string* out, double d) {
    // 5 gives 5.0 here, and the bound keeps the cast to int64 in range. 0.1 goes on to the general
    // form and gives 0.10000000000000001, as does 1e17, which gives 1e+17.
    if (d == std::trunc(d) && std::fabs(d) < 1e17) {
        // An integer has no signed zero, so the cast below would lose the minus sign.
        if (d == 0.0 && std::signbit(d)) {
            out->append("-0.0");
            return;
        }
        AppendInt(out, static_cast<int64_t>(d));
        out->append(".0");
        return;
    }
    char text[64];
    // Three bytes are held back so that the ".0" added below still fits.
    const auto r = std::to_chars(text, text + sizeof text - 3, d, std::chars_format::general, 17);
    if (r.ec != std::errc()) return;
    int n = static_cast<int>(r.ptr - text);
    if (n <= 0) return;
    const bool numeric = (text[0] >= '0' && text[0] <= '9') || (n > 1 && text[0] == '-' && text[1] >= '0' && text[1] <= '9');
    const size_t len = static_cast<size_t>(n);
    if (numeric && std::memchr(text, '.', len) == nullptr && std::memchr(text, 'e', len) == nullptr) {
        text[n++] = '.';
        text[n++] = '0';
    }
    out->append(text, static_cast<size_t>(n));
}

// The text of a json-c value (null writes "null"); the value is put.
void AppendTree(std::string* out, json_object* json) {
    out->append(json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN));
    json_object_put(json);
}

void AppendValue(std::string* out, const RValue* value);

// Whether a member is written: set, and no function.
bool Written(const RValue* member) {
    if (member->Kind() == VALUE_UNSET) return false;
    return !(member->Kind() == VALUE_STRUCT && member->obj != nullptr && member->obj->objectKind == OBJECT_KIND_METHOD);
}

// Calls f(id, member) for each written member of the object's own map, the
// map read afresh each turn (a getter may grow it).
template <class F>
void ForEachWritten(ZVObjectBase* o, F&& f) {
    // The table is walked by slot number and e is not used after f returns, so a table replaced
    // during the call is not read through an old pointer.
    for (int i = 0; o->vars != nullptr && i < o->vars->Capacity(); ++i) {
        VariableMap::Element* e = o->vars->Slot(i);
        if (e == nullptr || e->v == nullptr || !Written(e->v)) continue;
        f(e->k, e->v);
    }
}

void AppendName(std::string* out, int id) {
    const char* name = Variable_GetName(0, id);
    AppendEscaped(out, name != nullptr ? name : "");
    out->push_back(':');
}

// A struct's members as Struct_ToJsonObject lists them: its own, then its
// prototypes', where a later name replaces the value of an earlier one in
// its place.
void AppendStruct(std::string* out, ZVObjectBase* object) {
    EnterOnce enter(object);
    // When no prototype has a written member, no later value can replace an earlier one, and the
    // members can go straight to out. Otherwise their texts must be gathered first, since a text
    // already appended could not be exchanged.
    bool inherited = false;
    for (ZVObjectBase* o = object->prototype; o != nullptr && !inherited; o = o->prototype)
        ForEachWritten(o, [&](int, RValue*) { inherited = true; });
    out->push_back('{');
    if (!inherited) {
        bool first = true;
        ForEachWritten(object, [&](int id, RValue* member) {
            RValue whole;
            Array_GetElement(&whole, member, object, ARRAY_INDEX_NONE, false, false);
            if (!first) out->push_back(',');
            first = false;
            AppendName(out, id);
            AppendValue(out, &whole);
        });
        out->push_back('}');
        return;
    }
    struct Member {
        int id;
        std::string text;
    };
    std::vector<Member> members;
    for (ZVObjectBase* o = object; o != nullptr; o = o->prototype) {
        ForEachWritten(o, [&](int id, RValue* member) {
            RValue whole;
            // The member comes from o but is read with object, the struct being written, just as
            // Struct_ToJsonObject does for inherited members.
            Array_GetElement(&whole, member, object, ARRAY_INDEX_NONE, false, false);
            std::string text;
            AppendValue(&text, &whole);
            // A repeated name gets the new text and keeps its position, as json_object_object_add
            // does with a key it already has. A struct with a = 1 and b = 2 whose prototype has a
            // = 3 gives {"a":3.0,"b":2.0}.
            for (Member& m : members)
                if (m.id == id) {
                    m.text = std::move(text);
                    return;
                }
            members.push_back({id, std::move(text)});
        });
    }
    for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out->push_back(',');
        AppendName(out, members[i].id);
        out->append(members[i].text);
    }
    out->push_back('}');
}

void AppendValue(std::string* out, const RValue* value) {
    const uint32_t kind = value->kind;
    // Maps and lists have no direct writer. Value_ToJson uses the same g_converting list, so a
    // cycle that runs through both a map and a struct is still caught.
    if ((kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0) {
        AppendTree(out, Value_ToJson(value));
        return;
    }
    switch (kind) {
    case VALUE_INT32: AppendInt(out, value->i32); return;
    case VALUE_REF: AppendInt(out, static_cast<int32_t>(static_cast<uint32_t>(value->bits))); return;
    case VALUE_NUMBER:
        // The break leads to the end of the function, where the tree supplies the tagged string.
        if (!std::isfinite(value->real)) break;
        AppendDouble(out, value->real);
        return;
    case VALUE_STRING: AppendEscaped(out, value->AsString()); return;
    case VALUE_ARRAY: {
        RefDynamicArrayOfRValue* arr = value->arr;
        if (arr == nullptr || Converting(arr)) {
            out->append("null");
            return;
        }
        // Marked for as long as its elements are being written, so an array whose one element is
        // itself gives [null].
        VisitedScope visiting(arr);
        out->push_back('[');
        for (int32_t i = 0; i < arr->GetLength(); ++i) {
            if (i > 0) out->push_back(',');
            AppendValue(out, arr->GetItem(i));
        }
        out->push_back(']');
        return;
    }
    case VALUE_STRUCT:
        if (value->obj == nullptr || Converting(value->obj)) {
            out->append("null");
            return;
        }
        AppendStruct(out, value->obj);
        return;
    case VALUE_BOOL: out->append(value->real != 0.0 ? "true" : "false"); return;
    case VALUE_PTR:
    case VALUE_INT64: break;
    default: out->append("null"); return;
    }
    // The rarer forms (tagged strings, pointers' texts) as the tree writes them.
    AppendTree(out, Value_ToJson(value));
}

}  // namespace

void Value_ToJsonText(const RValue* value, std::string* out) {
    if (value == nullptr) {
        out->append("null");
        return;
    }
    // One hold for the whole text: g_converting is a single list for all threads, and entries of
    // two conversions must not mix.
    DsMutexLock lock;
    AppendValue(out, value);
}

json_object* Struct_ToJsonObject(ZVObjectBase* object) {
    json_object* json = json_object_new_object();
    // A null struct gives an empty object here, whereas Value_ToJson gives null for a value with a
    // null struct pointer.
    if (object == nullptr || json == nullptr) return json;
    DsMutexLock lock;
    // A struct met again inside itself becomes null there (Value_ToJson).
    EnterOnce enter(object);
    for (ZVObjectBase* o = object; o != nullptr; o = o->prototype) {
        if (o->vars == nullptr) continue;
        for (int i = 0; o->vars != nullptr && i < o->vars->Capacity(); ++i) {
            VariableMap::Element* e = o->vars->Slot(i);
            if (e == nullptr || e->v == nullptr) continue;
            RValue* member = e->v;
            // This test and the next must agree with Written, or the tree and the directly written
            // text would list different members.
            if (member->Kind() == VALUE_UNSET) continue;
            if (member->Kind() == VALUE_STRUCT && member->obj != nullptr &&
                member->obj->objectKind == OBJECT_KIND_METHOD)
                continue;
            const int id = e->k;
            RValue whole;
            Array_GetElement(&whole, member, object, ARRAY_INDEX_NONE, false, false);
            // The object takes over the reference to the member's value.
            json_object_object_add(json, Variable_GetName(0, id), Value_ToJson(&whole));
            // The getter may have grown the map: the loop reads it afresh.
        }
    }
    return json;
}

json_object* CDS_Map::ToJson() const {
    json_object* json = json_object_new_object();
    ForEach([json](const CDS_MapEntry& e) {
        json_object* member = Value_ToJson(&e.value);
        if (e.key.Kind() == VALUE_STRING && e.key.str != nullptr) {
            json_object_object_add(json, e.key.AsString(), member);
            return;
        }
        // Keys that are not strings take part by their text, so two keys with the same text share
        // one member and the later value stays. json-c copies the name, which allows the text to
        // be freed straight after.
        char* name = RValue_TextDup(&e.key);
        json_object_object_add(json, name != nullptr ? name : "", member);
        MemFree(name);
    });
    return json;
}

void DsMap_ToJsonString(int32_t index, char** text) {
    if (text == nullptr) return;
    DsMutexLock lock;
    CDS_Map* map = g_DsMaps.Get(index);
    if (map == nullptr) return;
    json_object* json = map->ToJson();
    const char* written = json_object_to_json_string_ext(json, JSON_C_TO_STRING_SPACED);
    const size_t n = std::strlen(written);
    // The text json-c returns lives inside json, so it is copied, zero byte included, before the
    // put.
    char* copy = static_cast<char*>(MemAlloc(n + 1));
    std::memcpy(copy, written, n + 1);
    json_object_put(json);
    // The old string is released only when its successor is complete, so *text must come in
    // holding something MemFree can take. When the index names no map, *text is left as it was.
    MemFree(*text);
    *text = copy;
}

// ---------------------------------------------------------------------------
// JSON to data structures

void Json_ToDsValue(json_object* value, RValue* out) {
    switch (json_object_get_type(value)) {
    case json_type_boolean:
        out->flags = 0;
        out->InitReal(json_object_get_boolean(value) ? 1.0 : 0.0);
        break;
    case json_type_double:
        out->flags = 0;
        out->InitReal(json_object_get_double(value));
        break;
    case json_type_int:
        out->flags = 0;
        // json_object_get_int limits wider integers to the 32-bit range, so 3000000000 arrives as
        // 2147483647; Json_ToValue reads 64 bits instead.
        out->InitReal(json_object_get_int(value));
        break;
    case json_type_string: {
        const char* text = json_object_get_string(value);
        // DecodeTagged leaves out untouched when it returns false, so the plain string can be set
        // afterwards.
        if (!DecodeTagged(text, out)) SetString(out, text);
        break;
    }
    default: SetNullPointer(out); break;
    }
}

void Json_FillDsMap(json_object* object, CDS_Map* map) {
    json_object_object_foreach(object, name, member) {
        RValue key, value;
        SetString(&key, name);
        switch (json_object_get_type(member)) {
        // A JSON null is a null pointer in a map but undefined in a list (Json_FillDsList).
        case json_type_null: SetNullPointer(&value); break;
        // The nested map is built and stored in full first; the parent then holds only its index
        // and mark.
        case json_type_object: SetMarked(&value, Json_ToDsMap(member), DS_MARK_MAP); break;
        case json_type_array: SetMarked(&value, Json_ToDsList(member), DS_MARK_LIST); break;
        default: Json_ToDsValue(member, &value); break;
        }
        map->Add(key, value);
    }
}

int32_t Json_ToDsMap(json_object* object) {
    DsMutexLock lock;
    auto* map = new CDS_Map(256);
    Json_FillDsMap(object, map);
    // Reserved only after the filling, so nested maps have taken their indices before their parent
    // does.
    const int32_t index = DsMap_ReserveIndex();
    g_DsMaps.items[index] = map;
    return index;
}

void Json_FillDsList(json_object* array, CDS_List* list) {
    const size_t n = json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        RValue value;
        switch (json_object_get_type(element)) {
        case json_type_null: SetUndefinedValue(&value); break;
        case json_type_array: SetMarked(&value, Json_ToDsList(element), DS_MARK_LIST); break;
        case json_type_object: SetMarked(&value, Json_ToDsMap(element), DS_MARK_MAP); break;
        default: Json_ToDsValue(element, &value); break;
        }
        list->Add(value);
    }
}

int32_t Json_ToDsList(json_object* array) {
    DsMutexLock lock;
    // Follows the same order as Json_ToDsMap: fill first, with nested containers taking their
    // places in the tables, then reserve an index for this list.
    auto* list = new CDS_List();
    Json_FillDsList(array, list);
    const int32_t index = DsList_ReserveIndex();
    g_DsLists.items[index] = list;
    return index;
}

int32_t DsMap_FromJsonString(const char* text, int32_t index) {
    json_object* parsed = Json_Parse(text);
    if (parsed == nullptr) return -1;
    // Only a newly made map gives an index. Filling an existing map leaves the result at -1, as
    // does a text whose top value is not an object.
    int32_t result = -1;
    if (json_object_is_type(parsed, json_type_object)) {
        DsMutexLock lock;
        if (index < 0) {
            result = Json_ToDsMap(parsed);
        } else if (CDS_Map* map = g_DsMaps.Get(index)) {
            Json_FillDsMap(parsed, map);
        }
    }
    json_object_put(parsed);
    return result;
}

// Every text but a null pointer yields a map. A bare number or quoted string is not parsed but
// kept as text: 42 gives a map whose "default" is the string "42".
int32_t Json_DecodeText(const char* text) {
    if (text == nullptr) return -1;
    // A UTF-8 byte-order mark is passed over.
    const size_t length = std::strlen(text);
    if (length > 2 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF)
        text += 3;
    const char* first = text;
    while (*first != '\0' && IsSpace(*first)) ++first;
    const char* last = text + std::strlen(text);
    while (last > first && IsSpace(last[-1])) --last;
    std::string wrapped;
    const char* parsedText = text;
    // Only the outermost characters are tested here, blanks aside; whether the text between them
    // is valid is left to the parser.
    if (first == last || *first != '{' || last[-1] != '}') {
        // Not an object: an array becomes the member "default"; any other
        // text is that member's string, stored as it stands (never put
        // inside JSON text, where quotes or backslashes would change it).
        if (first == last || *first != '[' || last[-1] != ']') return DefaultStringMap(text);
        // The wrapping adds 16 characters, so 20 is room enough. [1,2] becomes { "default" : [1,2]
        // }, and Json_ToDsMap then makes a map whose one member is a marked list.
        wrapped.reserve(std::strlen(text) + 20);
        wrapped.append("{ \"default\" : ").append(text).append(" }");
        parsedText = wrapped.c_str();
    }
    json_object* parsed = Json_Parse(parsedText);
    if (parsed == nullptr || !json_object_is_type(parsed, json_type_object)) {
        json_object_put(parsed);
        return DefaultStringMap(parsedText);
    }
    const int32_t index = Json_ToDsMap(parsed);
    json_object_put(parsed);
    return index;
}

// ---------------------------------------------------------------------------
// JSON to script values

void Json_ToValue(json_object* value, RValue* out) {
    switch (json_object_get_type(value)) {
    case json_type_null: SetNullPointer(out); break;
    case json_type_boolean:
        out->flags = 0;
        out->InitReal(json_object_get_boolean(value) ? 1.0 : 0.0);
        break;
    case json_type_double:
        out->flags = 0;
        out->InitReal(json_object_get_double(value));
        break;
    case json_type_int: {
        const int64_t v = json_object_get_int64(value);
        out->flags = 0;
        // 2147483648 becomes an int64, and so does -2147483648, while 2147483647 is a real.
        // INT64_MIN is let through to the real, which holds it exactly because it is a power of
        // two.
        if (v != INT64_MIN && (v > 2147483647 || v < -2147483647)) {
            out->i64 = v;
            out->kind = VALUE_INT64;
        } else {
            out->InitReal(static_cast<double>(v));
        }
        break;
    }
    case json_type_object: {
        ZVObjectBase* object = Struct_Create(nullptr);
        object->className = "___struct___";
        // Until out receives it, the struct is known only to this call, so the collector is told
        // of it while the members are made, which can create further structs and arrays.
        Keep keep(object);
        json_object_object_foreach(value, name, member) {
            RValue v;
            Json_ToValue(member, &v);
            // Protects a struct or array member between its making and its storing in object.
            Keep keepMember(CollectedObject(v));
            object->AddRValue(name, &v);
        }
        rv::SetStruct(out, object);
        break;
    }
    case json_type_array: {
        const size_t n = json_object_array_length(value);
        RValue array;
        SetUndefinedValue(&array);
        if (n == 0) {
            // With no elements the loop below does not run, and it is Array_SetValue there that
            // turns the undefined value into an array. So the empty array is made by hand, with
            // its reference counted.
            array.arr = Array_Create(0);
            array.arr->IncRef();
            array.kind = VALUE_ARRAY;
        }
        // Filled from the last element, so the array is sized once.
        for (size_t i = n; i-- > 0;) {
            RValue element;
            Json_ToValue(json_object_array_get_idx(value, i), &element);
            Keep keepArray(CollectedObject(array));
            Keep keepElement(CollectedObject(element));
            Array_SetValue(&array, &element, nullptr, static_cast<int>(i));
        }
        RValue_Copy(out, &array);
        break;
    }
    case json_type_string: {
        const char* text = json_object_get_string(value);
        if (!DecodeTagged(text, out)) SetString(out, text);
        break;
    }
    }
}

namespace {

// Builds script values straight from the text, for the plain form of JSON
// that json-c's tokener reads in one way only: an object or array at the
// top, strings with the usual escapes, numbers in JSON's own form (integers
// of up to 18 digits), the three words, spaces, tabs and line ends between.
// Anything else (the other forms the tokener accepts, an error, nesting deeper
// than 100, a longer integer, a \u0000 or a surrogate escape, text after the
// value) makes it give up; the caller then parses the text with json-c, so a
// text gives the value the tree gives. Values made before giving up are
// released (collected objects are left to the collector).
class DirectParser {
public:
    // Containers have depths 1 to 100, so 102 entries cover each index used. The vector must not
    // be resized later, because Object keeps a reference to its entry while nested objects are
    // read.
    explicit DirectParser(const char* text) : p_(text), keys_(kMaxDepth + 2) {}
    DirectParser(const DirectParser&) = delete;
    DirectParser& operator=(const DirectParser&) = delete;

    bool Document(RValue* out) {
        Space();
        if (*p_ != '{' && *p_ != '[') return false;
        // Built apart from out, so a text that makes the parser give up leaves out as it was.
        RValue value;
        SetUndefinedValue(&value);
        if (!Value(&value, 1)) return false;
        Space();
        if (*p_ != '\0') return false;
        *out = std::move(value);
        return true;
    }

private:
    static constexpr int kMaxDepth = 100;

    void Space() {
        while (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t') ++p_;
    }
    static bool Digit(char c) { return c >= '0' && c <= '9'; }
    // p_ has already moved when Ends says no, but nothing needs undoing: a false from here passes
    // up through all levels and ends the direct parse.
    bool Word(const char* word, size_t n) {
        if (std::strncmp(p_, word, n) != 0) return false;
        p_ += n;
        return Ends(*p_);
    }
    // Whether a number or word may end before c.
    static bool Ends(char c) {
        // The zero byte is missing from the set because a number or word here is inside a
        // container, whose closing bracket must still come. The test also makes forms such as 1x
        // or nullable give up.
        return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\n' || c == '\r' || c == '\t';
    }

    bool Value(RValue* out, int depth) {
        switch (*p_) {
        // The top container has depth 1, so 100 nested containers pass and the next one ends the
        // direct parse.
        case '{': return depth <= kMaxDepth && Object(out, depth);
        case '[': return depth <= kMaxDepth && Array(out, depth);
        case '"': {
            const char* text = nullptr;
            size_t n = 0;
            if (!String(&text, &n)) return false;
            out->flags = 0;
            // The tagged strings begin with '@' (their rule reads a whole text).
            if (n > 0 && text[0] == '@') {
                const std::string whole(text, n);
                if (DecodeTagged(whole.c_str(), out)) return true;
            }
            // The length is passed along because text may point into the document, where a quote
            // follows the string and not a zero byte.
            RefString* record = RefString::MakeJoined(text, n, nullptr, 0);
            if (record == nullptr) return false;
            out->str = record;
            out->kind = VALUE_STRING;
            return true;
        }
        case 't':
            if (!Word("true", 4)) return false;
            out->flags = 0;
            out->InitReal(1.0);
            return true;
        case 'f':
            if (!Word("false", 5)) return false;
            out->flags = 0;
            out->InitReal(0.0);
            return true;
        case 'n':
            if (!Word("null", 4)) return false;
            SetNullPointer(out);
            return true;
        default: return Number(out);
        }
    }

    // A string's text, unescaped into the scratch buffer when it holds
    // escapes (else pointing into the document); p_ moves past its quote.
    bool String(const char** text, size_t* n) {
        // A result in scratch_ lasts only until the next call that meets an escape, so callers
        // must take what they need before reading on.
        const char* start = ++p_;
        while (*p_ != '"' && *p_ != '\\') {
            if (static_cast<unsigned char>(*p_) < 0x20) return false;  // also the end of the text
            ++p_;
        }
        if (*p_ == '"') {
            *text = start;
            *n = static_cast<size_t>(p_ - start);
            ++p_;
            return true;
        }
        // Reached at the first backslash: the part already passed is copied, and from here on each
        // character goes through the buffer.
        scratch_.assign(start, static_cast<size_t>(p_ - start));
        for (;;) {
            const char c = *p_;
            if (c == '"') break;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                scratch_.push_back(c);
                ++p_;
                continue;
            }
            // At worst p_[1] is the closing zero byte, which no case accepts. p_ then stands past
            // the end of the text, so the default case must return at once without another read.
            const char e = p_[1];
            p_ += 2;
            switch (e) {
            case '"': scratch_.push_back('"'); break;
            case '\\': scratch_.push_back('\\'); break;
            case '/': scratch_.push_back('/'); break;
            case 'b': scratch_.push_back('\b'); break;
            case 'f': scratch_.push_back('\f'); break;
            case 'n': scratch_.push_back('\n'); break;
            case 'r': scratch_.push_back('\r'); break;
            case 't': scratch_.push_back('\t'); break;
            case 'u': {
                unsigned v = 0;
                // Stops at the first character that is no hexadecimal digit, the zero byte
                // included, so it does not read past the end. The value 16 stands for such a
                // character.
                for (int i = 0; i < 4; ++i) {
                    const char h = p_[i];
                    const unsigned d = Digit(h) ? unsigned(h - '0')
                                       : (h >= 'a' && h <= 'f') ? unsigned(h - 'a' + 10)
                                       : (h >= 'A' && h <= 'F') ? unsigned(h - 'A' + 10)
                                                                : 16u;
                    if (d > 15) return false;
                    v = v * 16 + d;
                }
                p_ += 4;
                if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return false;
                if (v < 0x80) {
                    scratch_.push_back(static_cast<char>(v));
                } else if (v < 0x800) {
                    scratch_.push_back(static_cast<char>(0xC0 | (v >> 6)));
                    scratch_.push_back(static_cast<char>(0x80 | (v & 0x3F)));
                } else {
                    scratch_.push_back(static_cast<char>(0xE0 | (v >> 12)));
                    scratch_.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
                    scratch_.push_back(static_cast<char>(0x80 | (v & 0x3F)));
                }
                break;
            }
            default: return false;
            }
        }
        ++p_;
        *text = scratch_.data();
        *n = scratch_.size();
        return true;
    }

    bool Number(RValue* out) {
        const char* start = p_;
        bool negative = false;
        if (*p_ == '-') {
            negative = true;
            ++p_;
        }
        const char* digits = p_;
        // A leading zero must stand alone: in 012 the 1 follows at once and the Ends test further
        // down turns the number away.
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (Digit(*p_)) ++p_;
        } else {
            return false;
        }
        const size_t intDigits = static_cast<size_t>(p_ - digits);
        bool real = false;
        if (*p_ == '.') {
            ++p_;
            if (!Digit(*p_)) return false;
            while (Digit(*p_)) ++p_;
            real = true;
        }
        if (*p_ == 'e' || *p_ == 'E') {
            ++p_;
            if (*p_ == '+' || *p_ == '-') ++p_;
            if (!Digit(*p_)) return false;
            while (Digit(*p_)) ++p_;
            real = true;
        }
        if (!Ends(*p_)) return false;
        out->flags = 0;
        if (real) {
            // The form has been checked up to p_, and strtod reads the same characters again, sign
            // included.
            out->InitReal(std::strtod(start, nullptr));
            return true;
        }
        // Up to 18 digits the value is at most 999999999999999999, which fits an int64, so the sum
        // below cannot overflow.
        if (intDigits > 18) return false;
        int64_t v = 0;
        for (const char* d = digits; d < p_; ++d) v = v * 10 + (*d - '0');
        // -0 becomes plain 0 here, since an integer has no signed zero; -0.0 has taken the branch
        // above and keeps its sign.
        if (negative) v = -v;
        // As the tree's ints: beyond the 32-bit range an int64, else a real.
        if (v > 2147483647 || v < -2147483647) {
            out->i64 = v;
            out->kind = VALUE_INT64;
        } else {
            out->InitReal(static_cast<double>(v));
        }
        return true;
    }

    bool Object(RValue* out, int depth) {
        ++p_;
        ZVObjectBase* object = Struct_Create(nullptr);
        object->className = "___struct___";
        rv::SetStruct(out, object);  // out holds it from here, given back on failure by the caller
        Keep keep(object);
        Space();
        if (*p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            // This is also where a comma before the closing brace ends up: {"a":1,} makes the
            // direct parser give up.
            if (*p_ != '"') return false;
            const char* name = nullptr;
            size_t n = 0;
            if (!String(&name, &n)) return false;
            // One key buffer a level: the member's value may hold objects.
            std::string& key = keys_[static_cast<size_t>(depth)];
            // The name is copied before the value is read, because it may lie in scratch_, which
            // strings inside the value reuse. The copy also supplies the closing zero byte that
            // the name in the document lacks.
            key.assign(name, n);
            Space();
            if (*p_ != ':') return false;
            ++p_;
            Space();
            RValue v;
            SetUndefinedValue(&v);
            if (!Value(&v, depth + 1)) return false;
            {
                // Covers the member only while it is being stored; object itself stays protected
                // by the outer guard until this call returns.
                Keep keepMember(CollectedObject(v));
                object->AddRValue(key.c_str(), &v);
            }
            Space();
            if (*p_ == ',') {
                ++p_;
                Space();
                continue;
            }
            if (*p_ != '}') return false;
            ++p_;
            return true;
        }
    }

    bool Array(RValue* out, int depth) {
        ++p_;
        // A position and not a pointer, since nested arrays push onto the same vector and may make
        // it move. Each cuts the vector back to its own base, so in [1,[2,3],4] the outer elements
        // end up side by side: 1, the inner array, 4.
        const size_t base = pending_.size();
        int kept = 0;
        bool ok = false;
        Space();
        if (*p_ == ']') {
            ++p_;
            ok = true;
        } else {
            // Failures leave by break and not by return, so that the pops and the cut at the end
            // still take place.
            for (;;) {
                RValue v;
                SetUndefinedValue(&v);
                if (!Value(&v, depth + 1)) break;
                // Each collected element stays reachable while the rest are made.
                if (ZVObjectBase* o = CollectedObject(v); o != nullptr && GC_PushProtected(o)) ++kept;
                // The move must follow the CollectedObject call above, which reads v.
                pending_.push_back(std::move(v));
                Space();
                if (*p_ == ',') {
                    ++p_;
                    Space();
                    continue;
                }
                if (*p_ == ']') {
                    ++p_;
                    ok = true;
                }
                break;
            }
        }
        if (ok) {
            const size_t n = pending_.size() - base;
            RValue array;
            SetUndefinedValue(&array);
            if (n == 0) {
                array.arr = Array_Create(0);
                array.arr->IncRef();
                array.kind = VALUE_ARRAY;
            }
            // Filled from the last element, so the array is sized once.
            for (size_t i = n; i-- > 0;) {
                // On the first turn array is still undefined and nothing is pushed; Array_SetValue
                // then makes it an array, which the later turns protect.
                Keep keepArray(CollectedObject(array));
                Array_SetValue(&array, &pending_[base + i], nullptr, static_cast<int>(i));
            }
            RValue_Copy(out, &array);
        }
        // Pops as many entries as this call pushed; nested calls have already taken back their
        // own. It waits until out holds the finished array.
        GC_PopProtected(kept);
        // Runs on failure too, and drops the elements read so far.
        pending_.resize(base);
        return ok;
    }

    const char* p_;
    std::string scratch_;
    std::vector<std::string> keys_;  // the member names being read, by depth (sized once)
    std::vector<RValue> pending_;  // the elements of the arrays being read, innermost last
};

}  // namespace

bool JSON_ParseToValue(RValue* out, const char* text) {
    // out must come in as a valid value, since its old content is released first. A null text
    // counts as success and leaves it undefined.
    RValue_Destroy(out);
    SetUndefinedValue(out);
    if (text == nullptr) return true;
    {
        // The block ends the direct parser, and with it its buffers and leftover elements, before
        // json-c starts on the same text.
        DirectParser direct(text);
        if (direct.Document(out)) return true;
    }
    json_object* parsed = Json_Parse(text);
    // The direct parser's refusal says nothing about validity; only json-c's failure makes the
    // result false, with out left undefined.
    if (parsed == nullptr) return false;
    Json_ToValue(parsed, out);
    json_object_put(parsed);
    return true;
}
