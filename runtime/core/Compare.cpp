// Comparison of script values.
#include "core/Compare.h"

#include <cmath>
#include <cstring>

#include "core/Convert.h"
#include "core/JSConvert.h"
#include "core/Utf8.h"
#include "core/Error.h"

// Compares script values by two separate sets of rules. RValue_Compare turns the kinds of both
// operands into one switch key, compares the payloads with a tolerance, and returns a three-way
// result that the RValue_ tests below reduce to a bool. The JS_ functions compare numbers exactly,
// and the abstract ones first convert their operands through JS_ToNumber and F_JS_ToPrimitive.
// MathEpsilon is the only shared state: the RValue_ tests read it, while direct callers of
// RValue_Compare pass their own tolerance.
double MathEpsilon = 1e-05;

// The value is stored as given. With 0, only exactly equal numbers match; a negative value would
// make even 2 and 2 unequal, because a difference of 0 is not <= epsilon.
void math_set_epsilon(double epsilon) { MathEpsilon = epsilon; }
double math_get_epsilon() { return MathEpsilon; }

namespace {

// Packs two kinds into one case label, four bits for the right one: kinds 1 and 2 give 16 | 2 =
// 18. The key is unique only while both kinds are at most 15, which RValue_Compare checks before
// its switch.
constexpr int Pair(uint32_t l, uint32_t r) { return static_cast<int>((l << 4) | r); }

// The same rule in single precision (numbers against int32 and refs).
int FloatRule(double a, double b, double epsilon) {
    // Both sides are rounded to float before the subtraction, so large integers can merge:
    // 16777217 becomes 16777216 and compares equal to it even with a tolerance of 0.
    const float fa = static_cast<float>(a);
    const float fb = static_cast<float>(b);
    float d = fa - fb;
    if (std::isnan(d)) {
        // Infinities of the same sign subtract to NaN and count as equal. Opposite infinities give
        // an infinite difference and do not enter this branch.
        if (std::isinf(fa) && std::isinf(fb))
            d = 0.0f;
        else
            return 1;
    }
    if (std::fabs(static_cast<double>(d)) <= epsilon) return 0;
    return d < 0.0f ? -1 : 1;
}

// Compares instead of subtracting, since the difference of two distant int64 values could
// overflow.
int IntRule(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The processor's truncating conversions: NaN and values out of range give
// the smallest integer.
int32_t Trunc32(double d) {
    // The lower bound is exclusive and one below INT32_MIN, because -2147483648.5 still truncates
    // to a valid int32. The condition is negated so that NaN, which fails both tests, also takes
    // the INT32_MIN path; casting it would be undefined behaviour.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
}
int64_t Trunc64(double d) {
    // Doubles of this size are too far apart for a fraction below the minimum, so the lower bound
    // is simply included. The upper bound is 2^63 itself, already one past the largest int64.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// The text of a string value, or null when the record or its text is missing.
const char* RawText(const RValue* v) { return v->str != nullptr ? v->str->text : nullptr; }
const char* TextOf(const RValue* v) {
    const char* t = RawText(v);
    return t != nullptr ? t : "";
}

int CompareStrings(const RValue* lhs, const RValue* rhs) {
    const char* a = RawText(lhs);
    const char* b = RawText(rhs);
    // A missing text equals another missing text or an empty one. Against anything longer the
    // result is 1 whichever side is missing, so here 1 means unequal, not greater.
    if (a == nullptr || b == nullptr) {
        const char* other = a != nullptr ? a : b;
        return (other == nullptr || other[0] == '\0') ? 0 : 1;
    }
    const int c = std::strcmp(a, b);  // compares as unsigned bytes
    // strcmp promises only the sign of its result. Reducing it to -1, 0 or 1 keeps an ordinary
    // "less" from being mistaken for COMPARE_UNORDERED, which is -2.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

uint64_t AddressOf(const RValue* v) { return reinterpret_cast<uint64_t>(v->ptr); }

// The kinds that raise an error next to an array in ordering mode and give COMPARE_UNORDERED next
// to undefined. They also raise when compared with an unset value.
bool IsUnorderedPartner(uint32_t k) {
    return k == VALUE_NUMBER || k == VALUE_STRUCT || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL ||
           k == VALUE_REF;
}

}  // namespace

int RValue_Compare(const RValue* lhs, const RValue* rhs, double epsilon, int mode) {
    const uint32_t lk = lhs->Kind();
    const uint32_t rk = rhs->Kind();
    const bool report = mode != COMPARE_EQUALITY;

    // Has to come before the switch, and raises in both modes. The raise covers unset against
    // unset, an array or one of the IsUnorderedPartner kinds; other partners are quietly unequal.
    if (lk == VALUE_UNSET || rk == VALUE_UNSET) {
        const uint32_t other = lk == VALUE_UNSET ? rk : lk;
        if (other == VALUE_UNSET || other == VALUE_ARRAY || IsUnorderedPartner(other)) {
            Error_Raise("Cannot compare unset variables");
            return 0;
        }
        return 1;  // the left side is a string, ptr, undefined or another kind
    }
    // Larger kinds would collide in Pair: kinds 1 and 18 give 16 | 18 = 18, the same key as kinds
    // 1 and 2.
    if (lk > 15 || rk > 15) return lk == VALUE_NUMBER ? -1 : 1;

    bool failed = false;
    switch (Pair(lk, rk)) {
    // ---- numbers and bools ----
    case Pair(VALUE_NUMBER, VALUE_NUMBER):
    case Pair(VALUE_NUMBER, VALUE_BOOL):
    case Pair(VALUE_BOOL, VALUE_NUMBER):
    case Pair(VALUE_BOOL, VALUE_BOOL):
        // A bool keeps its value in the real field, so it can share the number rule without
        // conversion.
        return RValue_NumberOrder(lhs->real, rhs->real, epsilon);
    case Pair(VALUE_NUMBER, VALUE_INT32):
    case Pair(VALUE_NUMBER, VALUE_REF):
        return FloatRule(lhs->real, static_cast<double>(rhs->i32), epsilon);
    case Pair(VALUE_INT32, VALUE_NUMBER):
    case Pair(VALUE_REF, VALUE_NUMBER):
        return FloatRule(static_cast<double>(lhs->i32), rhs->real, epsilon);
    case Pair(VALUE_NUMBER, VALUE_INT64):
        return RValue_NumberOrder(lhs->real, static_cast<double>(rhs->i64), epsilon);
    case Pair(VALUE_INT64, VALUE_NUMBER):
        return RValue_NumberOrder(static_cast<double>(lhs->i64), rhs->real, epsilon);
    case Pair(VALUE_NUMBER, VALUE_STRING): {
        // The string is parsed as a number, and report lets the converter complain only in
        // ordering mode. A failed conversion gives 1 on whichever side the string stands.
        const double r = String_ToReal(TextOf(rhs), report, &failed);
        return failed ? 1 : RValue_NumberOrder(lhs->real, r, epsilon);
    }
    case Pair(VALUE_STRING, VALUE_NUMBER): {
        const double l = String_ToReal(TextOf(lhs), report, &failed);
        return failed ? 1 : RValue_NumberOrder(l, rhs->real, epsilon);
    }

    // ---- bools against integers and strings ----
    case Pair(VALUE_BOOL, VALUE_INT32):
    case Pair(VALUE_BOOL, VALUE_REF):
        // The bool is truncated to an integer first, so a payload of 0.5 compares as 0, and no
        // tolerance applies.
        return IntRule(Trunc32(lhs->real), rhs->i32);
    case Pair(VALUE_INT32, VALUE_BOOL):
    case Pair(VALUE_REF, VALUE_BOOL):
        return IntRule(lhs->i32, Trunc32(rhs->real));
    case Pair(VALUE_BOOL, VALUE_INT64):
        return IntRule(Trunc64(lhs->real), rhs->i64);
    case Pair(VALUE_INT64, VALUE_BOOL):
        return IntRule(lhs->i64, Trunc64(rhs->real));
    case Pair(VALUE_BOOL, VALUE_STRING): {
        const bool r = String_ToBool(TextOf(rhs), report, &failed);
        return failed ? 1 : IntRule(Trunc32(lhs->real), r ? 1 : 0);
    }
    case Pair(VALUE_STRING, VALUE_BOOL): {
        const bool l = String_ToBool(TextOf(lhs), report, &failed);
        return failed ? 1 : IntRule(l ? 1 : 0, Trunc32(rhs->real));
    }

    // ---- integers ----
    case Pair(VALUE_INT32, VALUE_INT32):
        return IntRule(lhs->i32, rhs->i32);
    case Pair(VALUE_INT32, VALUE_INT64):
    case Pair(VALUE_REF, VALUE_INT64):
        return IntRule(lhs->i32, rhs->i64);
    case Pair(VALUE_INT64, VALUE_INT32):
    case Pair(VALUE_INT64, VALUE_REF):
        return IntRule(lhs->i64, rhs->i32);
    case Pair(VALUE_INT64, VALUE_INT64):
    // Two refs are compared over the full 64-bit payload, while a ref against a number, bool,
    // int64 or string uses only its i32 part.
    case Pair(VALUE_REF, VALUE_REF):
        return IntRule(lhs->i64, rhs->i64);
    // An int32 and a ref are unequal even when their i32 fields match.
    case Pair(VALUE_INT32, VALUE_REF):
    case Pair(VALUE_REF, VALUE_INT32):
        return 1;
    case Pair(VALUE_STRING, VALUE_INT32):
    case Pair(VALUE_STRING, VALUE_REF): {
        const int64_t l = String_ToInt64(TextOf(lhs), report, &failed);
        // Only the low 32 bits of the parsed integer are kept, so a parsed 4294967297 compares as
        // 1. The int64 cases below use the whole value.
        return failed ? 1 : IntRule(static_cast<int32_t>(static_cast<uint32_t>(l)), rhs->i32);
    }
    case Pair(VALUE_INT32, VALUE_STRING):
    case Pair(VALUE_REF, VALUE_STRING): {
        const int64_t r = String_ToInt64(TextOf(rhs), report, &failed);
        return failed ? 1 : IntRule(lhs->i32, static_cast<int32_t>(static_cast<uint32_t>(r)));
    }
    case Pair(VALUE_STRING, VALUE_INT64): {
        const int64_t l = String_ToInt64(TextOf(lhs), report, &failed);
        return failed ? 1 : IntRule(l, rhs->i64);
    }
    case Pair(VALUE_INT64, VALUE_STRING): {
        const int64_t r = String_ToInt64(TextOf(rhs), report, &failed);
        return failed ? 1 : IntRule(lhs->i64, r);
    }

    // ---- strings, addresses, arrays, undefined ----
    case Pair(VALUE_STRING, VALUE_STRING):
        return CompareStrings(lhs, rhs);
    case Pair(VALUE_PTR, VALUE_PTR):
    case Pair(VALUE_STRUCT, VALUE_STRUCT): {
        const uint64_t a = AddressOf(lhs);
        const uint64_t b = AddressOf(rhs);
        if (a == b) return 0;
        return a < b ? 1 : -1;
    }
    case Pair(VALUE_ARRAY, VALUE_ARRAY):
        // Arrays are compared by identity, not by content, and two null array pointers count as
        // unequal.
        return (lhs->arr != nullptr && lhs->arr == rhs->arr) ? 0 : 1;
    case Pair(VALUE_ARRAY, VALUE_UNDEFINED):
        // An array value with a null pointer equals undefined; a real array does not.
        return lhs->arr != nullptr ? 1 : 0;
    case Pair(VALUE_UNDEFINED, VALUE_ARRAY):
        return rhs->arr != nullptr ? 1 : 0;
    case Pair(VALUE_UNDEFINED, VALUE_UNDEFINED):
        return 0;
    default:
        break;
    }

    // Reached only by pairs without a case above. Equality mode returns the same 1 but raises
    // nothing, so scripts can test an array against a number with ==.
    if ((lk == VALUE_ARRAY && IsUnorderedPartner(rk)) || (rk == VALUE_ARRAY && IsUnorderedPartner(lk))) {
        if (report) Error_Raise("Illegal array use");
        return 1;
    }
    // The result is negative, so callers testing for "less" must exclude it explicitly. For
    // equality it simply counts as not equal.
    if ((lk == VALUE_UNDEFINED && IsUnorderedPartner(rk)) || (rk == VALUE_UNDEFINED && IsUnorderedPartner(lk)))
        return COMPARE_UNORDERED;
    // A number on the left sorts before the remaining kinds: number against struct gives -1 and
    // struct against number gives 1. Between two other kinds, 1 only says that they differ.
    return lk == VALUE_NUMBER ? -1 : 1;
}

// ---------------------------------------------------------------------------
// Tests of the compiled scripts

namespace {
// Keeps the integer exact, so that an int64 operand is compared by IntRule. Passed as a double,
// values beyond 2^53 could be rounded.
RValue Int64Value(int64_t i) {
    RValue v;
    v.i64 = i;
    v.flags = 0;
    v.kind = VALUE_INT64;
    return v;
}
// MathEpsilon is read on each call, so math_set_epsilon takes effect from the next test.
int CompareWith(const RValue& value, const RValue& other, int mode) {
    return RValue_Compare(&value, &other, MathEpsilon, mode);
}
}  // namespace

bool RValue_Equals(const RValue& value, const RValue& other) {
    return CompareWith(value, other, COMPARE_EQUALITY) == 0;
}
bool RValue_NotEquals(const RValue& value, const RValue& other) {
    return CompareWith(value, other, COMPARE_EQUALITY) != 0;
}
// The int is passed as a number, so an int32 value is compared in single precision by FloatRule,
// and a string is parsed as a real.
bool RValue_EqualsInt(const RValue& value, int other) {
    return CompareWith(value, RValue(static_cast<double>(other)), COMPARE_EQUALITY) == 0;
}
bool RValue_NotEqualsInt(const RValue& value, int other) {
    return CompareWith(value, RValue(static_cast<double>(other)), COMPARE_EQUALITY) != 0;
}
bool RValue_EqualsInt64(const RValue& value, int64_t other) {
    return CompareWith(value, Int64Value(other), COMPARE_EQUALITY) == 0;
}
// No check for COMPARE_UNORDERED is needed here, since -2 is not above 0.
bool RValue_GreaterInt(const RValue& value, int other) {
    return CompareWith(value, RValue(static_cast<double>(other)), COMPARE_ORDERING) > 0;
}
bool RValue_GreaterReal(const RValue& value, double other) {
    return CompareWith(value, RValue(other), COMPARE_ORDERING) > 0;
}
bool RValue_LessInt(const RValue& value, int other) {
    const int c = CompareWith(value, RValue(static_cast<double>(other)), COMPARE_ORDERING);
    // Undefined against a number gives -2, which would otherwise pass as less.
    return c < 0 && c != COMPARE_UNORDERED;
}
bool RValue_LessInt64(const RValue& value, int64_t other) {
    const int c = CompareWith(value, Int64Value(other), COMPARE_ORDERING);
    return c < 0 && c != COMPARE_UNORDERED;
}
bool RValue_LessEqualInt(const RValue& value, int other) {
    const int c = CompareWith(value, RValue(static_cast<double>(other)), COMPARE_ORDERING);
    // The tolerance counts towards equality: with the starting epsilon, 5.000001 is <= 5, because
    // the difference of about 0.000001 gives 0.
    return c <= 0 && c != COMPARE_UNORDERED;
}
bool RValue_LessEqualInt64Five(const RValue& value) {
    const int c = CompareWith(value, Int64Value(5), COMPARE_ORDERING);
    return c <= 0 && c != COMPARE_UNORDERED;
}
bool RValue_GreaterEqualInt(const RValue& value, int other) {
    return CompareWith(value, RValue(static_cast<double>(other)), COMPARE_ORDERING) >= 0;
}
bool RValue_GreaterInt64Zero(const RValue& value) {
    return CompareWith(value, Int64Value(0), COMPARE_ORDERING) > 0;
}

// ---------------------------------------------------------------------------
// Language-level comparisons

namespace {

// A missing text is treated as empty, so the two are the same here.
bool SameBytes(const RValue* x, const RValue* y) { return std::strcmp(TextOf(x), TextOf(y)) == 0; }

// The conversions below end in primitives, so the recursion is a few steps
// deep at most.
int AbstractEquals(bool& equal, const RValue* x, const RValue* y) {
    const uint32_t xk = x->Kind();
    const uint32_t yk = y->Kind();
    equal = false;
    if (xk == yk) {
        switch (xk) {
        case VALUE_NUMBER:
            equal = !std::isnan(x->real) && !std::isnan(y->real) && x->real == y->real;
            break;
        case VALUE_STRING:
            equal = SameBytes(x, y);
            break;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            equal = true;
            break;
        case VALUE_STRUCT:
            equal = x->obj == y->obj;
            break;
        case VALUE_BOOL:
            equal = x->real == y->real;
            break;
        default:
            break;
        }
        return 0;
    }
    if ((xk == VALUE_UNDEFINED && yk == VALUE_NULL) || (xk == VALUE_NULL && yk == VALUE_UNDEFINED)) {
        equal = true;
        return 0;
    }
    RValue converted;
    // Two bools were settled above, so a bool on the right faces another kind here and is turned
    // into a number whatever the left side is.
    if ((xk == VALUE_NUMBER && yk == VALUE_STRING) || yk == VALUE_BOOL) {
        const int status = JS_ToNumber(&converted, y, false);
        // Status 2 means a script exception is already pending, so it is passed up without raising
        // a second error.
        if (status == 2) return 2;
        if (status != 0) {
            Error_Raise("Failed to convert right-hand-side of == to a number.");
            return 1;
        }
        return AbstractEquals(equal, x, &converted);
    }
    if ((xk == VALUE_STRING && yk == VALUE_NUMBER) || xk == VALUE_BOOL) {
        const int status = JS_ToNumber(&converted, x, false);
        if (status == 2) return 2;
        if (status != 0) {
            Error_Raise("Failed to convert left-hand-side of == to a number.");
            return 1;
        }
        return AbstractEquals(equal, &converted, y);
    }
    // Bools are already gone at this point, which leaves number and string as the kinds that make
    // a struct convert to a primitive.
    if ((xk == VALUE_NUMBER || xk == VALUE_STRING) && yk == VALUE_STRUCT) {
        const int status = F_JS_ToPrimitive(&converted, y, 0);
        if (status == 2) return 2;
        if (status != 0) {
            Error_Raise("Failed to convert right-hand-side of == to a primitive.");
            return 1;
        }
        return AbstractEquals(equal, x, &converted);
    }
    if (xk == VALUE_STRUCT && (yk == VALUE_NUMBER || yk == VALUE_STRING)) {
        const int status = F_JS_ToPrimitive(&converted, x, 0);
        if (status == 2) return 2;
        if (status != 0) {
            Error_Raise("Failed to convert left-hand-side of == to a primitive.");
            return 1;
        }
        return AbstractEquals(equal, &converted, y);
    }
    // Remaining pairs, such as undefined against a number, are unequal without being an error.
    return 0;
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool StringLess(const RValue* x, const RValue* y) {
    const char* a = TextOf(x);
    const char* b = TextOf(y);
    // The prefix tests settle equal texts and texts where one continues the other: "ab" is less
    // than "abc", but not less than "ab". After them the texts must differ in some byte before
    // either one ends.
    if (StartsWith(a, b)) return false;
    if (StartsWith(b, a)) return true;
    auto pa = reinterpret_cast<const unsigned char*>(a);
    auto pb = reinterpret_cast<const unsigned char*>(b);
    // The loop relies on Utf8_NextCodePoint moving each cursor forward. The first differing code
    // point decides.
    while (*pa != 0 && *pb != 0) {
        const uint32_t ca = Utf8_NextCodePoint(pa);
        const uint32_t cb = Utf8_NextCodePoint(pb);
        if (ca != cb) return ca < cb;
    }
    Error_Raise("I don't think we should get here...");
    return true;
}

// A number or int64 produced by JS_ToNumber as a double (NaN for anything else).
double NumberOf(const RValue& v) {
    if (v.Kind() == VALUE_NUMBER) return v.real;
    if (v.Kind() == VALUE_INT64) return static_cast<double>(v.i64);
    return std::nan("");
}

void SetOutNumber(RValue* out, double d) {
    // Whatever out held is released before its fields are overwritten, so out must be a valid
    // value on entry.
    RValue_Destroy(out);
    out->real = d;
    out->flags = 0;
    out->kind = VALUE_NUMBER;
}

bool InStrictFamily(uint32_t k) {
    return k == VALUE_NUMBER || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL || k == VALUE_REF;
}

double RealOf(const RValue* v) { return v->Kind() == VALUE_NUMBER ? v->real : RValue_ToReal(v); }

double PayloadAsDouble(const RValue* v) {
    switch (v->Kind()) {
    case VALUE_NUMBER:
        return v->real;
    case VALUE_INT32:
    case VALUE_REF:
        return static_cast<double>(v->i32);
    case VALUE_INT64:
        return static_cast<double>(v->i64);
    default:
        return 0.0;
    }
}

}  // namespace

int JS_AbstractEquals(double* out, const RValue* x, const RValue* y) {
    bool equal = false;
    const int status = AbstractEquals(equal, x, y);
    // Also written when the status is not 0; the result is then 0.0, so callers must look at the
    // status first.
    if (out != nullptr) *out = equal ? 1.0 : 0.0;
    return status;
}

int JS_AbstractLessThan(RValue* out, const RValue* x, const RValue* y, bool leftFirst) {
    RValue px;
    RValue py;
    int status;
    // The order matters because a failure in the first conversion skips the second.
    if (leftFirst) {
        status = F_JS_ToPrimitive(&px, x, 0);
        if (status == 0) status = F_JS_ToPrimitive(&py, y, 0);
    } else {
        status = F_JS_ToPrimitive(&py, y, 0);
        if (status == 0) status = F_JS_ToPrimitive(&px, x, 0);
    }
    if (status == 2) return 2;
    if (status != 0) {
        Error_Raise("Comparison failed to convert left argument to primitive value.");
        return 1;
    }
    // Text order applies only when both primitives are strings: "10" is less than "9" because '1'
    // comes before '9'. With a number on either side, both are compared as numbers.
    if (px.Kind() == VALUE_STRING && py.Kind() == VALUE_STRING) {
        SetOutNumber(out, StringLess(&px, &py) ? 1.0 : 0.0);
        return 0;
    }
    RValue nx;
    RValue ny;
    status = JS_ToNumber(&nx, &px, false);
    // The status is handed on unchanged, and out keeps its earlier value.
    if (status != 0) return status;
    status = JS_ToNumber(&ny, &py, false);
    if (status != 0) return status;
    const double a = NumberOf(nx);
    const double b = NumberOf(ny);
    // Undefined keeps NaN apart from a plain false. A caller that derives x >= y by negating x < y
    // must check for it first, or NaN would pass.
    if (std::isnan(a) || std::isnan(b)) {
        RValue_Destroy(out);
        out->bits = 0;
        out->flags = 0;
        out->kind = VALUE_UNDEFINED;
        return 0;
    }
    // Equal values go first, so two infinities of the same sign are settled before the infinity
    // tests. With a = -INFINITY and b = 3, the last of those tests gives true.
    bool less;
    if (a == b)
        less = false;  // both zeros included
    else if (a == INFINITY)
        less = false;
    else if (b == INFINITY)
        less = true;
    else if (b == -INFINITY)
        less = false;
    else if (a == -INFINITY)
        less = true;
    else
        less = a < b;
    SetOutNumber(out, less ? 1.0 : 0.0);
    return 0;
}

bool JS_StrictEquals(const RValue* x, const RValue* y) {
    const uint32_t xk = x->Kind();
    const uint32_t yk = y->Kind();
    // No conversion takes place between unrelated kinds, so the string "1" and the number 1 are
    // already unequal here.
    if (xk != yk && !(InStrictFamily(xk) && InStrictFamily(yk))) return false;
    switch (xk) {
    case VALUE_NUMBER: {
        const double b = RealOf(y);
        return !std::isnan(x->real) && !std::isnan(b) && x->real == b;
    }
    case VALUE_BOOL:
        return x->real == RealOf(y);  // NaN is unequal to everything
    case VALUE_STRING:
        return SameBytes(x, y);
    case VALUE_STRUCT:
        // Structs are equal only when they are the same object; their members are not looked at.
        return x->obj == y->obj;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    default:
        return false;
    }
}

bool JS_SameValue(const RValue* x, const RValue* y) {
    const uint32_t xk = x->Kind();
    // Stricter than JS_StrictEquals: the kinds must match exactly, so the number 1 and the int64 1
    // are different values here.
    if (xk != y->Kind()) return false;
    switch (xk) {
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_REF:
        return PayloadAsDouble(x) == PayloadAsDouble(y);
    case VALUE_STRING:
        return SameBytes(x, y);
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return true;
    case VALUE_STRUCT:
        return x->obj == y->obj;
    default:
        return false;
    }
}
