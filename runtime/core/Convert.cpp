// Conversions of script values to C values, and the text-to-number parsers.
#include "core/Convert.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/Array.h"
#include "core/CRC32.h"
#include "core/JSConvert.h"
#include "core/ObjectBase.h"
#include "core/Error.h"

namespace {

// Numbers are always read in the "C" locale, whatever the process has set.
locale_t CLocale() {
    // The locale is built on the first call and kept for the life of the process; a function-local
    // static is initialised once even when threads race here. Without it, a process locale whose
    // decimal separator is a comma would make "1.5" read as 1.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Text of a string value, or null for a null record or text.
const char* TextOf(const RValue* value) {
    if (value->str == nullptr) return nullptr;
    return value->str->text;
}

// text[1] is looked at after text[0] has matched '0', so a text with no characters is not read
// past its terminator. Callers rule out null first.
bool HasBinaryPrefix(const char* text) { return text[0] == '0' && text[1] == 'b'; }

// A struct converted by the language-level number conversion; the caller
// converts the result again. An object that gives nothing usable leaves the
// result unset, which the second conversion reports.
RValue StructToNumber(const RValue* value) {
    RValue number;
    JS_ToNumber(&number, value, false);
    return number;
}

}  // namespace

double String_StrtodC(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

int32_t Real_TruncInt32(double x) {
    // Casting a double that does not fit is undefined in C++, so the range is tested first. The
    // lower bound is -2147483649, exclusive, because -2147483648.9 still truncates to a valid
    // -2147483648. NaN fails the comparisons and takes the fallback.
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

int64_t Real_TruncInt64(double x) {
    // Doubles of this size have no fraction, so -2^63 itself can be the lower bound. The upper
    // bound is 2^63, exclusive, because INT64_MAX has no exact double.
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) return static_cast<int64_t>(x);
    return INT64_MIN;
}

// ---------------------------------------------------------------------------
// Text parsers

bool String_ParseReal(const char* text, double* out) {
    if (text == nullptr) return false;
    char* end = nullptr;
    // This must come before the decimal attempt, which would read "0b101" as 0 and stop at the
    // 'b'. Here it gives 5, and "0b12" gives 1 because reading stops at the first character that
    // is not a binary digit.
    if (HasBinaryPrefix(text)) {
        const long long v = std::strtoll(text + 2, &end, 2);
        // An end that has not moved means no digits were read. As on the other failing paths, *out
        // keeps its old value.
        if (end == text + 2) return false;
        *out = static_cast<double>(v);
        return true;
    }
    double d = String_StrtodC(text, &end);
    if (end != text) {
        *out = d;
        return true;
    }
    // The decimal attempt takes nothing from "ref 12", so the text gets a second chance behind its
    // four-character prefix and gives 12.
    if (std::strncmp(text, "ref ", 4) == 0) {
        d = String_StrtodC(text + 4, &end);
        if (end != text + 4) {
            *out = d;
            return true;
        }
    }
    return false;
}

bool String_ParseInt64(const char* text, int64_t* out) {
    if (text == nullptr) return false;
    const char* start = HasBinaryPrefix(text) ? text + 2 : text;
    char* end = nullptr;
    // Base 10 stops at a point, an exponent or an 'x': "1e3" gives 1 and "0x10" gives 0, where
    // String_ParseReal reads 1000 and 16. strtoll clamps values beyond 64 bits to the nearest
    // limit.
    const long long v = std::strtoll(start, &end, start == text ? 10 : 2);
    if (end == start) return false;
    *out = static_cast<int64_t>(v);
    return true;
}

bool String_ParseInt32(const char* text, int32_t* out) {
    int64_t v = 0;
    if (!String_ParseInt64(text, &v)) return false;
    // Text is clamped, not wrapped: "3000000000" gives 2147483647, while the number 3000000000
    // sent through Real_TruncInt32 gives -2147483648.
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *out = static_cast<int32_t>(v);
    return true;
}

bool String_ParseBool(const char* text, bool* out) {
    if (text == nullptr) return false;
    double d = 0.0;
    // The numeric reading goes first and ignores what follows the number, so "1abc" is true. "0.5"
    // and "nan" are false, since neither is above 0.5.
    if (String_ParseReal(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    if (strcasecmp(text, "true") == 0) {
        *out = true;
        return true;
    }
    if (strcasecmp(text, "false") == 0) {
        *out = false;
        return true;
    }
    return false;
}

bool String_ToBool(const char* text, bool report, bool* failed) {
    bool b = false;
    if (String_ParseBool(text, &b)) return b;
    // The flag is set here but never cleared, so the caller must start it at false. It is written
    // before the raise because Error_Raise can leave by an exception.
    if (failed != nullptr) *failed = true;
    // A null text also ends up here; it is replaced because passing null for %s is undefined.
    if (report) Error_Raise("unable to convert string \"%s\" to bool", text != nullptr ? text : "");
    return false;
}

double String_ToReal(const char* text, bool report, bool* failed) {
    double d = 0.0;
    if (String_ParseReal(text, &d)) return d;
    if (failed != nullptr) *failed = true;
    if (report) Error_Raise("unable to convert string \"%s\" to float", text != nullptr ? text : "");
    return 0.0;
}

int64_t String_ToInt64(const char* text, bool report, bool* failed) {
    int64_t v = 0;
    if (String_ParseInt64(text, &v)) return v;
    if (failed != nullptr) *failed = true;
    if (report) Error_Raise("unable to convert string \"%s\" to int64", text != nullptr ? text : "");
    return 0;
}

// ---------------------------------------------------------------------------
// Value conversions

double RValue_ToReal(const RValue* value) {
    // Error_Raise returns while errors are suppressed, so every raising branch still needs its own
    // fallback value.
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL: return value->real;
    case VALUE_INT32:
    case VALUE_REF: return static_cast<double>(value->i32);
    case VALUE_INT64: return static_cast<double>(value->i64);
    case VALUE_STRING: {
        const char* text = TextOf(value);
        // A missing text quietly counts as 0; a text that is present but holds no number raises an
        // error.
        if (text == nullptr) return 0.0;
        double d = 0.0;
        if (String_ParseReal(text, &d)) return d;
        Error_Raise("unable to convert string \"%s\" to number", text);
        return 0.0;
    }
    case VALUE_STRUCT: {
        RValue number = StructToNumber(value);
        // The struct has been turned into another value, which goes through the same switch. If
        // that value is still unset, the unset case reports it.
        return RValue_ToReal(&number);
    }
    case VALUE_UNSET: Error_Raise("REAL argument is unset"); return 0.0;
    default: break;
    }
    Error_Raise("REAL argument incorrect type %s", RValue_KindName(value));
    return 0.0;
}

int32_t RValue_ToInt32(const RValue* value) {
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL: return Real_TruncInt32(value->real);
    case VALUE_INT32:
    case VALUE_REF: return value->i32;
    case VALUE_INT64:
    // Keeps the low 32 bits instead of clamping: the int64 4294967301 (2^32 + 5) gives 5.
    case VALUE_PTR: return static_cast<int32_t>(static_cast<uint32_t>(value->bits));
    case VALUE_STRING: {
        const char* text = TextOf(value);
        if (text == nullptr) return 0;
        int32_t v = 0;
        if (String_ParseInt32(text, &v)) return v;
        Error_Raise("unable to convert string \"%s\" to integer", text);
        return 0;
    }
    case VALUE_ARRAY: Error_Raise("I32 argument is array"); return 0;
    case VALUE_UNDEFINED: Error_Raise("I32 argument is undefined"); return 0;
    case VALUE_STRUCT: {
        RValue number = StructToNumber(value);
        return RValue_ToInt32(&number);
    }
    case VALUE_UNSET: Error_Raise("I32 argument is unset"); return 0;
    default: break;
    }
    Error_Raise("I32 argument incorrect type %d", static_cast<int>(value->Kind()));
    return 0;
}

int64_t RValue_ToInt64(const RValue* value) {
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL: {
        const double x = value->real;
        // NaN and the infinities are picked out first, because Real_TruncInt64 would turn all
        // three into INT64_MIN.
        if (x != x) return 0;
        if (x == __builtin_inf()) return INT64_MAX;
        if (x == -__builtin_inf()) return INT64_MIN;
        return Real_TruncInt64(x);
    }
    case VALUE_INT32:
    case VALUE_REF: return static_cast<int64_t>(value->i32);
    case VALUE_INT64:
    case VALUE_PTR: return value->i64;
    case VALUE_STRING: {
        const char* text = TextOf(value);
        if (text == nullptr) return 0;
        int64_t v = 0;
        if (String_ParseInt64(text, &v)) return v;
        Error_Raise("unable to convert string \"%s\" to int64", text);
        return 0;
    }
    case VALUE_ARRAY: Error_Raise("INT64 argument is array"); return 0;
    case VALUE_UNDEFINED: Error_Raise("I64 argument is undefined"); return 0;
    case VALUE_STRUCT: {
        RValue number = StructToNumber(value);
        return RValue_ToInt64(&number);
    }
    case VALUE_UNSET: Error_Raise("I64 argument is unset"); return 0;
    default: break;
    }
    Error_Raise("I64 argument incorrect type %d", static_cast<int>(value->Kind()));
    return 0;
}

bool RValue_ToBool(const RValue* value) {
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL: return value->real > 0.5;
    case VALUE_INT32:
    // Negative integers are false, in line with the numeric rule above, where -1 is not greater
    // than 0.5.
    case VALUE_REF: return value->i32 > 0;
    case VALUE_INT64: return value->i64 > 0;
    case VALUE_PTR:
    // Tests the pointer alone; a struct is not asked for a numeric value here, unlike in the
    // number conversions.
    case VALUE_STRUCT: return value->ptr != nullptr;
    case VALUE_UNDEFINED: return false;
    case VALUE_STRING: {
        const char* text = TextOf(value);
        if (text == nullptr) return false;
        bool b = false;
        if (String_ParseBool(text, &b)) return b;
        Error_Raise("unable to convert string \"%s\" to bool", text);
        return false;
    }
    case VALUE_ARRAY: Error_Raise("bool argument is array"); return false;
    case VALUE_UNSET: Error_Raise("bool argument is unset"); return false;
    default: break;
    }
    Error_Raise("bool argument incorrect type %d", static_cast<int>(value->Kind()));
    return false;
}

intptr_t RValue_ToPtr(const RValue* value) {
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL: return static_cast<intptr_t>(Real_TruncInt64(value->real));
    case VALUE_INT32:
    case VALUE_REF: return static_cast<intptr_t>(value->i32);
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_STRUCT:
    case VALUE_INT64: return static_cast<intptr_t>(value->i64);
    case VALUE_STRING: {
        const char* text = TextOf(value);
        if (text == nullptr) return 0;
        // Both "1F" and "0x1F" give 31. There is no end check, so a text without hexadecimal
        // digits gives 0 and raises nothing.
        return static_cast<intptr_t>(std::strtoll(text, nullptr, 16));
    }
    case VALUE_UNDEFINED: Error_Raise("PTR argument is undefined"); return 0;
    case VALUE_UNSET: Error_Raise("PTR argument is unset"); return 0;
    default: break;
    }
    Error_Raise("PTR argument incorrect type %d", static_cast<int>(value->Kind()));
    return 0;
}

uint32_t RValue_Hash(const RValue* value) {
    switch (value->Kind()) {
    // The fraction is lost, so 1.2 and 1.9 both hash to 1; equal hashes do not prove equal values.
    case VALUE_NUMBER: return static_cast<uint32_t>(Real_TruncInt32(value->real));
    case VALUE_STRING: {
        if (value->str == nullptr) return 0;
        return CRC32_CalcString(value->str->text != nullptr ? value->str->text : "");
    }
    case VALUE_ARRAY:
        if (value->arr == nullptr) return 0;
        // Hashes the address of the element storage, not the elements. Writing an element in place
        // keeps the hash, and two arrays with equal contents in separate storage normally differ.
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value->arr->items));
    case VALUE_UNDEFINED: return 1;
    // When the raise returns, the break leads to the raw low 32 bits at the end of the function.
    case VALUE_UNSET: Error_Raise("HASH argument is unset"); break;
    default: break;
    }
    return static_cast<uint32_t>(value->bits);
}

const char* RValue_KindName(const RValue* value) {
    // The results are string literals, so callers may keep the pointer and must not free it. An
    // unset value has no case here and reads as "unknown".
    switch (value->Kind()) {
    case VALUE_NUMBER: return "number";
    case VALUE_STRING: return "string";
    case VALUE_ARRAY: return "array";
    case VALUE_PTR: return "ptr";
    case VALUE_VEC3: return "vec3";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_STRUCT:
        // A null struct holds no function object, so it is a struct.
        return value->obj != nullptr && value->obj->objectKind == OBJECT_KIND_METHOD ? "method" : "struct";
    case VALUE_INT32: return "int32";
    case VALUE_VEC4: return "vec4";
    case VALUE_VEC44: return "vec44";
    case VALUE_INT64: return "int64";
    case VALUE_ACCESSOR: return "accessor";
    case VALUE_NULL: return "null";
    case VALUE_BOOL: return "bool";
    case VALUE_ITERATOR: return "iterator";
    case VALUE_REF: return "ref";
    default: return "unknown";
    }
}
