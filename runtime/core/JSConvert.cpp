// The script language's own conversions of values.
#include "core/JSConvert.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Accessor.h"
#include "core/ArrayAccess.h"
#include "core/Convert.h"
#include "core/Method.h"
#include "core/NumberText.h"
#include "core/ObjectBase.h"
#include "core/VariableNames.h"
#include "core/Error.h"

namespace {

#include "UnicodeWhitespace.inc"

JSInstanceIdGetter g_instanceId = nullptr;

// The old content is released before the payload is overwritten, as the write would lose what it
// refers to. d comes by value, so JS_ToNumber may be given the same RValue as source and result.
void SetNumber(RValue* result, double d) {
    RValue_Destroy(result);
    result->real = d;
    result->flags = 0;
    result->kind = VALUE_NUMBER;
}

void SetInt64(RValue* result, int64_t v) {
    RValue_Destroy(result);
    result->i64 = v;
    result->flags = 0;
    result->kind = VALUE_INT64;
}

// text must not belong to result, whose old content is released before the new string is made.
void SetNewString(RValue* result, const char* text) {
    RValue_Destroy(result);
    result->flags = 0;
    RValue_InitString(result, text);
}

// Decides both which values F_JS_ToPrimitive copies as they are and which member results TryMember
// accepts, so a valueOf that returns another object counts as giving no primitive.
bool IsPrimitiveKind(uint32_t kind) {
    switch (kind) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_REF: return true;
    default: return false;
    }
}

// One code point of UTF-8 text at s[pos]; returns the bytes it takes (at
// least 1). Malformed or cut-off sequences give a code point that is no white
// space, one byte at a time.
int DecodeUtf8(const unsigned char* s, int32_t len, int32_t pos, uint32_t* cp) {
    // The caller guarantees pos < len. The lead byte gives the length and its own payload bits,
    // and each following byte adds six more. For C2 A0, n is 2 and v starts as 2; then (2 << 6) |
    // 0x20 gives 160, the no-break space that JS_IsWhiteSpace accepts.
    const unsigned char c = s[pos];
    int n = 0;
    uint32_t v = 0;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2;
        v = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        v = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        v = c & 0x07;
    } else {
        *cp = 0xFFFFFFFFu;
        return 1;
    }
    if (pos + n > len) {
        *cp = 0xFFFFFFFFu;
        return 1;
    }
    for (int k = 1; k < n; ++k) {
        if ((s[pos + k] & 0xC0) != 0x80) {
            *cp = 0xFFFFFFFFu;
            return 1;
        }
        v = (v << 6) | (s[pos + k] & 0x3F);
    }
    *cp = v;
    return n;
}

int32_t SkipWhiteSpace(const unsigned char* s, int32_t len, int32_t pos) {
    while (pos < len) {
        uint32_t cp = 0;
        const int n = DecodeUtf8(s, len, pos, &cp);
        if (!JS_IsWhiteSpace(cp)) break;
        pos += n;
    }
    return pos;
}

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// pos must not exceed len: the remaining length is cast to an unsigned type, where a negative one
// would look huge and let memcmp read past the text.
bool StartsWith(const unsigned char* s, int32_t len, int32_t pos, const char* word) {
    const size_t n = std::strlen(word);
    return static_cast<size_t>(len - pos) >= n && std::memcmp(s + pos, word, n) == 0;
}

// The number a text stands for, into result.
void TextToNumber(RValue* result, const char* text, int32_t len, bool keepInt64) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int32_t pos = SkipWhiteSpace(s, len, 0);
    // An empty or blank text is 0, not NaN, so this case must be settled before the first
    // character is looked at.
    if (pos >= len) {
        SetNumber(result, 0.0);
        return;
    }
    const double nan = std::nan("");
    // Hexadecimal is tried first, since the decimal branch would also accept the leading 0. It
    // takes no sign, and "0x" without a digit after it is NaN.
    if (s[pos] == '0' && pos + 1 < len && (s[pos + 1] == 'x' || s[pos + 1] == 'X')) {
        pos += 2;
        if (pos >= len || HexDigit(s[pos]) < 0) {
            SetNumber(result, nan);
            return;
        }
        uint64_t acc = 0;
        for (int d; pos < len && (d = HexDigit(s[pos])) >= 0; ++pos) acc = acc * 16u + static_cast<uint64_t>(d);
        if (SkipWhiteSpace(s, len, pos) < len) {
            SetNumber(result, nan);
            return;
        }
        const auto v = static_cast<int64_t>(acc);
        // "0x7FFFFFFF" fits the int32 range and gives a plain number unless keepInt64 is set;
        // "0x80000000" is 2147483648, above INT32_MAX, and gives an int64 either way. Callers
        // therefore have to handle both kinds.
        if (keepInt64 || v < INT32_MIN || v > INT32_MAX)
            SetInt64(result, v);
        else
            SetNumber(result, static_cast<double>(v));
        return;
    }
    double d = nan;
    bool read = false;
    if (StartsWith(s, len, pos, "+Infinity")) {
        d = HUGE_VAL;
        pos += 9;
        read = true;
    } else if (StartsWith(s, len, pos, "-Infinity")) {
        d = -HUGE_VAL;
        pos += 9;
        read = true;
    } else if (StartsWith(s, len, pos, "Infinity")) {
        d = HUGE_VAL;
        pos += 8;
        read = true;
    } else if (s[pos] == '+' || s[pos] == '-' || s[pos] == '.' || (s[pos] >= '0' && s[pos] <= '9')) {
        char* end = nullptr;
        d = String_StrtodC(text + pos, &end);
        if (end != text + pos) {
            pos = static_cast<int32_t>(end - text);
            read = true;
        }
    }
    // The whole text has to be used up: " 12 " gives 12, while "12px" stops at the p and gives
    // NaN. The same test turns "Infinityx" into NaN.
    if (!read || SkipWhiteSpace(s, len, pos) < len) d = nan;
    SetNumber(result, d);
}

// A member of object by name, searched through the prototype chain without
// creating entries. A "Property" accessor yields its getter's result and an
// accessor pair its getter's; the object's property hooks are the property
// access layer's to add.
bool FindMember(ZVObjectBase* object, const char* name, RValue* out) {
    const int id = Variable_LookupId(name);
    if (id < 0) return false;
    for (ZVObjectBase* o = object; o != nullptr; o = o->prototype) {
        RValue* member = nullptr;
        // The slot array is tried first and FindVariable only when it has no set entry for id. An
        // unset entry counts as absent, so the search goes on with the prototype instead of
        // stopping at it.
        if (o->slots != nullptr && static_cast<uint32_t>(id) < o->slotCount) member = &o->slots[id];
        if (member == nullptr || member->Kind() == VALUE_UNSET) member = o->FindVariable(id);
        if (member == nullptr || member->Kind() == VALUE_UNSET) continue;
        // The getter receives object, where the search began, not o, where the accessor was found,
        // so a getter on a prototype works on the object being converted.
        if (RValue_IsPropertyObject(member)) return Accessor_CallGetter(member->obj, object, out, ACCESSOR_WHOLE_VALUE);
        if (member->Kind() == VALUE_ACCESSOR) {
            RValue pair(*member);
            JS_CallGetter(object, out, &pair);
            return true;
        }
        out->Assign(*member);
        return true;
    }
    return false;
}

// Outcome of calling one member.
enum MemberOutcome { kMemberPrimitive, kMemberUnusable, kMemberPending };

// Calls the named member with the object as self and other; a primitive it
// returns becomes the result.
MemberOutcome TryMember(ZVObjectBase* object, const char* name, RValue* result) {
    RValue member;
    if (!FindMember(object, name, &member)) return kMemberUnusable;
    // Any kind but a struct holding a function object is unusable; the
    // callable test reports the kinds no call accepts.
    if (!JS_IsCallable(&member)) return kMemberUnusable;
    RValue returned;
    // Starting as undefined makes a function that sets no return value count as returning
    // undefined, which is a primitive and so ends the conversion.
    returned.kind = VALUE_UNDEFINED;
    const int status = JS_CallObject(object, object, &returned, member.obj, 0, nullptr);
    // A pending exception is told apart from an unusable result because JS_DefaultValue must stop
    // at once rather than call the next member.
    if (status == JS_CALL_EXCEPTION_PENDING) return kMemberPending;
    if (status != JS_CALL_DONE || !IsPrimitiveKind(returned.Kind())) return kMemberUnusable;
    *result = std::move(returned);
    return kMemberPrimitive;
}

// Text of a number in the language's form.
void NumberToText(double d, char* buffer, int size) {
    if (d != d) {
        std::snprintf(buffer, static_cast<size_t>(size), "NaN");
    } else if (std::isinf(d)) {
        std::snprintf(buffer, static_cast<size_t>(size), d > 0 ? "Infinity" : "-Infinity");
    } else if (d == 0.0) {
        std::snprintf(buffer, static_cast<size_t>(size), "0");
    } else if (Number_ToShortestText(buffer, &d, 0, size) == nullptr) {
        buffer[0] = '\0';
    }
}

}  // namespace

void JS_SetInstanceIdGetter(JSInstanceIdGetter getter) { g_instanceId = getter; }

bool JS_IsWhiteSpace(uint32_t cp) {
    // Code points up to 160 are decided here without the table. Beyond that the binary search
    // relies on kUnicodeWhitespace holding ascending, non-overlapping ranges whose first and last
    // both belong to the range.
    if (cp <= 160) return (cp >= 9 && cp <= 13) || cp == 32 || cp == 160;
    int lo = 0;
    int hi = kUnicodeWhitespaceCount - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (cp < kUnicodeWhitespace[mid].first)
            hi = mid - 1;
        else if (cp > kUnicodeWhitespace[mid].last)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

// keepInt64 matters only for hexadecimal text, given directly or returned by valueOf; an int64
// value becomes a double in any case and may be rounded above 2^53.
int JS_ToNumber(RValue* result, const RValue* value, bool keepInt64) {
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL: SetNumber(result, value->real); return JS_STATUS_OK;
    case VALUE_INT32:
    case VALUE_REF: SetNumber(result, static_cast<double>(value->i32)); return JS_STATUS_OK;
    case VALUE_INT64: SetNumber(result, static_cast<double>(value->i64)); return JS_STATUS_OK;
    case VALUE_NULL:
    case VALUE_UNDEFINED: SetNumber(result, 0.0); return JS_STATUS_OK;
    case VALUE_STRING: {
        if (value->str == nullptr || value->str->text == nullptr) {
            SetNumber(result, 0.0);
            return JS_STATUS_OK;
        }
        // Hold the record: the result may be the value itself.
        RValue keep(*value);
        TextToNumber(result, keep.str->text, keep.str->Length(), keepInt64);
        return JS_STATUS_OK;
    }
    case VALUE_STRUCT: {
        ZVObjectBase* object = value->obj;
        if (object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE && g_instanceId != nullptr) {
            SetNumber(result, static_cast<double>(g_instanceId(object)));
            return JS_STATUS_OK;
        }
        // F_JS_ToPrimitive yields no struct when it succeeds, so this recursion goes one level
        // deep. A valueOf returning "12" passes through the string case and gives 12. On failure
        // or a pending exception result is left alone.
        RValue primitive;
        const int status = F_JS_ToPrimitive(&primitive, value, JS_HINT_NUMBER);
        if (status != JS_STATUS_OK) return status;
        return JS_ToNumber(result, &primitive, keepInt64);
    }
    default: return JS_STATUS_OK;  // unset, array, ptr and the rest: result untouched
    }
}

int JS_ToInt32(RValue* result, const RValue* value) {
    RValue number;
    const int status = JS_ToNumber(&number, value, false);
    if (status != JS_STATUS_OK) return status;
    // n stays 0 for NaN, infinities and magnitudes from 2^63 up; the bound keeps out doubles that
    // int64_t cannot hold, for which the cast would be undefined.
    int64_t n = 0;
    // Hexadecimal text outside the int32 range arrives as int64 even though keepInt64 is false.
    // "0x1FFFFFFFF" is 8589934591, whose low 32 bits are all set, so the result is -1.
    if (number.Kind() == VALUE_INT64) {
        n = number.i64;
    } else if (number.Kind() == VALUE_NUMBER && std::isfinite(number.real) &&
               std::fabs(number.real) < 9223372036854775808.0) {
        n = static_cast<int64_t>(number.real);  // sign x floor(|x|)
    }
    const uint64_t low = static_cast<uint64_t>(n) & 0xFFFFFFFFull;
    // For 3000000000, which is above 2^31, 4294967296 is taken off and -1294967296 results.
    const double d = low > 0x80000000ull ? static_cast<double>(low) - 4294967296.0 : static_cast<double>(low);
    SetNumber(result, d);
    return JS_STATUS_OK;
}

int JS_ToUint32(RValue* result, const RValue* value) {
    RValue number;
    const int status = JS_ToNumber(&number, value, false);
    if (status != JS_STATUS_OK) return status;
    // NaN and infinity leave n at 0. "0x100000001" arrives as int64 4294967297, and its low 32
    // bits give 1.
    int64_t n = 0;
    if (number.Kind() == VALUE_INT64) {
        n = number.i64;
    } else if (number.Kind() == VALUE_NUMBER && std::isfinite(number.real)) {
        n = Real_TruncInt64(number.real);
    }
    SetNumber(result, static_cast<double>(static_cast<uint64_t>(n) & 0xFFFFFFFFull));
    return JS_STATUS_OK;
}

int F_JS_ToPrimitive(RValue* result, const RValue* value, int hint) {
    const uint32_t kind = value->Kind();
    if (IsPrimitiveKind(kind)) {
        result->Assign(*value);
        return JS_STATUS_OK;
    }
    if (kind == VALUE_STRUCT) {
        if (value->obj == nullptr) {
            // The null struct stands for null.
            RValue_Destroy(result);
            result->bits = 0;
            result->flags = 0;
            result->kind = VALUE_NULL;
            return JS_STATUS_OK;
        }
        return JS_DefaultValue(value->obj, result, hint);
    }
    Error_Raise("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(kind));
    return JS_STATUS_FAILED;
}

int JS_DefaultValue(ZVObjectBase* object, RValue* result, int hint) {
    if (object == nullptr) return JS_STATUS_FAILED;
    if (hint == JS_HINT_STRING) {
        for (const char* name : {"toString", "valueOf"}) {
            const MemberOutcome outcome = TryMember(object, name, result);
            if (outcome == kMemberPrimitive) return JS_STATUS_OK;
            if (outcome == kMemberPending) return JS_STATUS_PENDING;
        }
        return JS_STATUS_FAILED;
    }
    // toString is not consulted here: an object whose only conversion member is a toString
    // returning "5" becomes NaN, with JS_STATUS_OK.
    const MemberOutcome outcome = TryMember(object, "valueOf", result);
    if (outcome == kMemberPrimitive) return JS_STATUS_OK;
    if (outcome == kMemberPending) return JS_STATUS_PENDING;
    SetNumber(result, std::nan(""));
    return JS_STATUS_OK;
}

// The text is finished in buffer before SetNewString releases result, so for numbers value and
// result may be the same RValue. Integers are formatted through a double and may be rounded above
// 2^53.
int JS_ToString(RValue* result, const RValue* value) {
    char buffer[64];
    switch (value->Kind()) {
    case VALUE_NUMBER: NumberToText(value->real, buffer, sizeof buffer); break;
    case VALUE_INT32:
    case VALUE_REF: NumberToText(static_cast<double>(value->i32), buffer, sizeof buffer); break;
    case VALUE_INT64: NumberToText(static_cast<double>(value->i64), buffer, sizeof buffer); break;
    case VALUE_STRING: result->Assign(*value); return JS_STATUS_OK;
    case VALUE_UNDEFINED: std::snprintf(buffer, sizeof buffer, "undefined"); break;
    case VALUE_NULL: std::snprintf(buffer, sizeof buffer, "null"); break;
    case VALUE_BOOL: std::snprintf(buffer, sizeof buffer, value->real != 0.0 || value->real != value->real ? "true" : "false"); break;
    case VALUE_STRUCT: {
        RValue primitive;
        const int status = F_JS_ToPrimitive(&primitive, value, JS_HINT_STRING);
        if (status != JS_STATUS_OK) return status;
        return JS_ToString(result, &primitive);
    }
    default: std::snprintf(buffer, sizeof buffer, "[[unknown]]"); break;
    }
    SetNewString(result, buffer);
    return JS_STATUS_OK;
}

// NaN is false as a number but true as a bool. A string is judged by its first character alone, so
// "0" is true; a struct is true without any script call. Kinds not listed raise an error and give
// false.
bool JS_ToBoolean(const RValue* value) {
    switch (value->Kind()) {
    case VALUE_NUMBER: return value->real != 0.0 && value->real == value->real;
    case VALUE_INT32:
    case VALUE_REF: return value->i32 != 0;
    case VALUE_INT64: return value->i64 != 0;
    case VALUE_STRUCT: return true;
    case VALUE_STRING: return value->str != nullptr && value->str->text != nullptr && value->str->text[0] != '\0';
    case VALUE_BOOL: return value->real != 0.0 || value->real != value->real;
    case VALUE_UNDEFINED:
    case VALUE_NULL: return false;
    default:
        Error_Raise("unhandled type (%d) for JS_ToBoolean", static_cast<int>(value->Kind()));
        return false;
    }
}

// The text is passed as an argument to "%s" so that percent signs in it are not taken as format
// codes.
void JS_ReportConversionError(const char* text) { Error_Raise("%s", text != nullptr ? text : ""); }
