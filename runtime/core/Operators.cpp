// Arithmetic on script values.
#include "core/Operators.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/Convert.h"
#include "core/MemoryManager.h"
#include "core/ValueText.h"
#include "core/Error.h"

namespace {

// Both kinds keep their value as a double in real, so once this holds the operators can update
// left->real directly.
bool IsNumeric(uint32_t kind) { return kind == VALUE_NUMBER || kind == VALUE_BOOL; }

// Two's-complement wrap-around without signed overflow.
int32_t Wrap32Add(int32_t a, int32_t b) {
    // INT32_MAX + 1 is 0x7FFFFFFF + 1 = 0x80000000 in unsigned arithmetic, which reads back as
    // -2147483648. Plain signed addition would be undefined behaviour here.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Wrap32Sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t Wrap32Mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int64_t Wrap64Add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t Wrap64Sub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t Wrap64Mul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
// Quotient and remainder of nonzero divisors; the smallest integer divided by
// -1 wraps to itself (remainder 0) instead of trapping.
int32_t Div32(int32_t a, int32_t b) { return b == -1 ? Wrap32Sub(0, a) : a / b; }
// For divisors other than -1 the sign follows the dividend: -7 by 3 leaves -1.
int32_t Rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
int64_t Div64(int64_t a, int64_t b) { return b == -1 ? Wrap64Sub(0, a) : a / b; }
int64_t Rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// The right operand as a double: its payload when it is a number.
double RealOf(const RValue* v) { return v->Kind() == VALUE_NUMBER ? v->real : RValue_ToReal(v); }
// An int32 or int64 operand widened to 64 bits.
int64_t Int64Of(const RValue* v) { return v->Kind() == VALUE_INT32 ? static_cast<int64_t>(v->i32) : v->i64; }

// Payload and kind; the flags stay as they were.
void SetNumber(RValue* v, double d) {
    // The old content goes first, while kind still describes it. A caller that computes d from v
    // has done so by now, since arguments are evaluated before the call.
    RValue_Destroy(v);
    v->real = d;
    v->kind = VALUE_NUMBER;
}
void SetInt32(RValue* v, int32_t i) {
    // Clears the whole payload first because i32 fills only part of it. Nothing is released here
    // or in SetInt64, so v must not hold a string; the callers use both with an integer left
    // value.
    v->bits = 0;
    v->i32 = i;
    v->kind = VALUE_INT32;
}
void SetInt64(RValue* v, int64_t i) {
    v->i64 = i;
    v->kind = VALUE_INT64;
}
// A new string of text with flags 0; the old content is released.
void SetNewString(RValue* v, const char* text) {
    // text must not belong to v, because v's old content is released before the new string is
    // made.
    RValue_Destroy(v);
    RValue_InitString(v, text);
    v->flags = 0;
}

// The pointer is borrowed from v's record and must not be used once that record is gone. Null is
// returned in the same cases for which LengthOf gives 0.
const char* TextOf(const RValue* v) {
    if (v->str == nullptr) return nullptr;
    return v->str->text;
}
// The byte length of a string value's text (0 for a missing record or text).
size_t LengthOf(const RValue* v) {
    if (v->str == nullptr || v->str->text == nullptr) return 0;
    return static_cast<size_t>(v->str->Length());
}

void ReportAddNumberToString() { Error_Raise("unable to add a number to string"); }

// left becomes the string text repeated by the count of its own value.
void RepeatString(RValue* left, const RValue* right) {
    // Read before left is overwritten: left holds the count now and the result later.
    const int32_t count = RValue_ToInt32(left);
    const char* text = TextOf(right);
    const size_t n = LengthOf(right);
    TextBuilder builder;
    // A zero or negative count, or an empty text, skips the loop, and left still turns into a
    // string, made from the builder with nothing appended.
    if (count > 0 && n > 0) {
        // Widened first, since 100000 bytes * 100000 = 10000000000 would not fit in 32 bits.
        const int64_t total = static_cast<int64_t>(n) * count;
        // The limit is tested before Reserve, so an oversized total does not reach the builder.
        // For 3 * "ab" the total is 6 and the loop appends "ab" three times. On refusal left keeps
        // its number.
        if (total >= INT32_MAX || !builder.Reserve(total)) {
            // The builder's length is a 32-bit count: a longer result is refused.
            Error_Raise("string repetition too long (%d x %zu bytes)", count, n);
            return;
        }
        for (int32_t i = 0; i < count; ++i) builder.Append(text, static_cast<int32_t>(n));
    }
    SetNewString(left, builder.Text());
}

// left becomes left's text followed by right's (a missing text counts as
// empty; both missing give a string with no text), with flags 0.
void Concatenate(RValue* left, const RValue* right) {
    RefString* record = left->str;
    const char* b = TextOf(right);
    const size_t nb = LengthOf(right);
    const size_t na = LengthOf(left);
    // A string's length is a 31-bit count (the top bit marks constant text).
    if (na + nb > static_cast<size_t>(INT32_MAX)) {
        Error_Raise("string concatenation too long (%zu + %zu bytes)", na, nb);
        return;
    }
    // A record that owns its text and is held by this value alone is
    // extended where it is. A count of 1 read by the holder of that one
    // reference is stable: copies are made on this thread only, and the
    // collector's thread only releases references it holds itself.
    if (record != nullptr && !record->IsConstant() && record->refCount.load(std::memory_order_acquire) == 1) {
        // AppendInRoom is tried first, and Append only when it returns false. If both fail, left's
        // flags are not touched.
        if (!record->AppendInRoom(b, nb) && !record->Append(b, nb)) return;  // the memory manager has reported it
        left->flags = 0;
        return;
    }
    // Shared or constant text: a new record, with its text in the same block.
    const char* a = TextOf(left);
    RefString* joined;
    if (a == nullptr && b == nullptr) {
        joined = new RefString(nullptr);
    } else {
        joined = RefString::MakeJoined(a, na, b, nb);
        if (joined == nullptr) return;  // the memory manager has reported it
    }
    // Left is released only now: a points into its record and was needed for the join, and a
    // failed MakeJoined must leave left as it was.
    RValue_Destroy(left);
    left->str = joined;
    left->kind = VALUE_STRING;
    left->flags = 0;
}

}  // namespace

void RValue_ReportTypeError(const char* op, const RValue* left, const RValue* right) {
    TextBuilder lhs;
    TextBuilder rhs;
    lhs.AppendValue(left);
    rhs.AppendValue(right);
    Error_Raise("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, lhs.Text(),
                static_cast<int>(left->Kind()), rhs.Text(), static_cast<int>(right->Kind()));
}

// ---------------------------------------------------------------------------
// ++ and --

RValue* RValue_Increment(RValue* left) {
    switch (left->Kind()) {
    case VALUE_NUMBER:
        left->real += 1.0;
        break;
    case VALUE_BOOL:
        // A bool becomes a number here: a payload of 1.0 turns into the number 2.0. Only the kind
        // has to change, as the payload is already a double.
        left->real += 1.0;
        left->kind = VALUE_NUMBER;
        break;
    case VALUE_STRING:
        // The text is converted before SetNumber releases it.
        SetNumber(left, RValue_ToReal(left) + 1.0);
        break;
    case VALUE_INT32:
        left->i32 = Wrap32Add(left->i32, 1);
        break;
    case VALUE_INT64:
        left->i64 = Wrap64Add(left->i64, 1);
        break;
    default:
        // There is just one operand, so it is shown as both lhs and rhs.
        RValue_ReportTypeError("++", left, left);
        break;
    }
    return left;
}

RValue* RValue_Decrement(RValue* left) {
    switch (left->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        left->real -= 1.0;
        break;
    case VALUE_STRING:
        SetNumber(left, RValue_ToReal(left) - 1.0);
        break;
    case VALUE_INT32:
        left->i32 = Wrap32Sub(left->i32, 1);
        break;
    case VALUE_INT64:
        left->i64 = Wrap64Sub(left->i64, 1);
        break;
    default:
        RValue_ReportTypeError("--", left, left);
        break;
    }
    return left;
}

// ---------------------------------------------------------------------------
// +=

RValue* RValue_AddAssign(RValue* left, const RValue* right) {
    const uint32_t lk = left->Kind();
    const uint32_t rk = right->Kind();
    if (IsNumeric(lk)) {
        // The right side is converted whatever its kind, a string included: 5 + "3" gives 8, while
        // "3" + 5 ends in the string case below and raises an error.
        left->real += RealOf(right);
        return left;
    }
    switch (lk) {
    case VALUE_STRING:
        if (rk == VALUE_STRING)
            Concatenate(left, right);
        else
            ReportAddNumberToString();
        break;
    case VALUE_INT32:
        // The right kind picks the result kind. With left 2147483647 and a right value of 1, a
        // number gives 2147483648.0, an int64 gives the int64 2147483648, and an int32 wraps to
        // -2147483648. Other kinds, such as bool, are converted to int32 first and wrap the same
        // way.
        if (rk == VALUE_NUMBER)
            SetNumber(left, static_cast<double>(left->i32) + right->real);
        else if (rk == VALUE_INT64)
            SetInt64(left, Wrap64Add(left->i32, right->i64));
        else if (rk == VALUE_INT32)
            left->i32 = Wrap32Add(left->i32, right->i32);
        else
            SetInt32(left, Wrap32Add(left->i32, RValue_ToInt32(right)));
        break;
    case VALUE_INT64:
        // A number on the right turns the sum into a double, which holds every integer exactly
        // only up to 2^53: 9007199254740993 + 0.0 gives 9007199254740992. The other kinds are
        // converted to int64 and wrap.
        if (rk == VALUE_NUMBER)
            SetNumber(left, static_cast<double>(left->i64) + right->real);
        else
            SetInt64(left, Wrap64Add(left->i64, RValue_ToInt64(right)));
        break;
    default:
        RValue_ReportTypeError("+=", left, right);
        break;
    }
    return left;
}

RValue* RValue_AddAssignReal(RValue* left, double right) {
    switch (left->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        left->real += right;
        break;
    case VALUE_STRING:
        ReportAddNumberToString();
        break;
    case VALUE_INT32:
        // A real right operand makes an integer left value a number even when it is whole: int32 2
        // += 3.0 becomes 5.0.
        SetNumber(left, static_cast<double>(left->i32) + right);
        break;
    case VALUE_INT64:
        SetNumber(left, static_cast<double>(left->i64) + right);
        break;
    default: {
        RValue shown(right);
        RValue_ReportTypeError("+=", left, &shown);
        break;
    }
    }
    return left;
}

namespace {
// += of a whole number: an int32 left side wraps in 32 bits (the right side
// cut to its low 32 bits), an int64 one in 64 bits, numbers and bools add as
// reals. shown is the right side as the type error names it.
RValue* AddAssignWhole(RValue* left, int64_t right, const RValue& shown) {
    switch (left->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        left->real += static_cast<double>(right);
        break;
    case VALUE_STRING:
        ReportAddNumberToString();
        break;
    case VALUE_INT32:
        // A right side of 4294967301 (2^32 + 5) adds 5; one that fits in 32 bits, negative or not,
        // is added unchanged.
        left->i32 = Wrap32Add(left->i32, static_cast<int32_t>(static_cast<uint32_t>(right)));
        break;
    case VALUE_INT64:
        left->i64 = Wrap64Add(left->i64, right);
        break;
    default:
        RValue_ReportTypeError("+=", left, &shown);
        break;
    }
    return left;
}
}  // namespace

RValue* RValue_AddAssignInt(RValue* left, int right) {
    // shown is built as a number, so a type error gives the right side the kind of a number
    // although an int was passed.
    return AddAssignWhole(left, right, RValue(static_cast<double>(right)));
}

RValue* RValue_AddAssignInt64(RValue* left, int64_t right) {
    RValue shown;
    shown.i64 = right;
    shown.kind = VALUE_INT64;
    return AddAssignWhole(left, right, shown);
}

// ---------------------------------------------------------------------------
// -=

RValue* RValue_SubAssign(RValue* left, const RValue* right) {
    const uint32_t lk = left->Kind();
    const uint32_t rk = right->Kind();
    if (IsNumeric(lk)) {
        left->real -= RealOf(right);
        return left;
    }
    switch (lk) {
    case VALUE_STRING: {
        // A string is converted here, whereas += raises an error for a string and a number: "7" -
        // 2 gives 5. Both operands are read before SetNumber releases left, which also matters
        // when left and right are the same value.
        const double a = RValue_ToReal(left);
        const double b = RealOf(right);
        SetNumber(left, a - b);
        break;
    }
    case VALUE_INT32:
        // The result kinds are chosen as in +=: -2147483648 - 1 wraps to 2147483647 with an int32
        // on the right, but gives -2147483649 with an int64.
        if (rk == VALUE_NUMBER)
            SetNumber(left, static_cast<double>(left->i32) - right->real);
        else if (rk == VALUE_INT64)
            SetInt64(left, Wrap64Sub(left->i32, right->i64));
        else if (rk == VALUE_INT32)
            left->i32 = Wrap32Sub(left->i32, right->i32);
        else
            SetInt32(left, Wrap32Sub(left->i32, RValue_ToInt32(right)));
        break;
    case VALUE_INT64:
        if (rk == VALUE_NUMBER)
            SetNumber(left, static_cast<double>(left->i64) - right->real);
        else
            SetInt64(left, Wrap64Sub(left->i64, RValue_ToInt64(right)));
        break;
    default:
        RValue_ReportTypeError("-=", left, right);
        break;
    }
    return left;
}

// ---------------------------------------------------------------------------
// *=

RValue* RValue_MulAssign(RValue* left, const RValue* right) {
    const uint32_t lk = left->Kind();
    const uint32_t rk = right->Kind();
    // Tested before the numeric branch, which would otherwise convert the string to a number and
    // multiply. Only a string on the right repeats: 3 * "ab" gives "ababab", but "ab" * 3 reaches
    // the type error.
    if (rk == VALUE_STRING && (IsNumeric(lk) || lk == VALUE_INT32 || lk == VALUE_INT64)) {
        RepeatString(left, right);
        return left;
    }
    if (IsNumeric(lk)) {
        left->real *= RealOf(right);
        return left;
    }
    switch (lk) {
    case VALUE_INT32:
        // Two integer kinds stay integer: 65536 * 65536 wraps to 0 as int32, and gives 4294967296
        // if the right side is an int64. Other kinds give a number, so int32 times bool is a
        // number although int32 plus bool stays int32.
        if (rk == VALUE_INT32)
            SetInt32(left, Wrap32Mul(left->i32, right->i32));
        else if (rk == VALUE_INT64)
            SetInt64(left, Wrap64Mul(left->i32, right->i64));
        else
            SetNumber(left, static_cast<double>(left->i32) * RealOf(right));
        break;
    case VALUE_INT64:
        if (rk == VALUE_INT32 || rk == VALUE_INT64)
            SetInt64(left, Wrap64Mul(left->i64, Int64Of(right)));
        else
            SetNumber(left, static_cast<double>(left->i64) * RealOf(right));
        break;
    default:
        RValue_ReportTypeError("*=", left, right);
        break;
    }
    return left;
}

// ---------------------------------------------------------------------------
// /=

RValue* RValue_DivAssign(RValue* left, const RValue* right) {
    const uint32_t lk = left->Kind();
    const uint32_t rk = right->Kind();
    if (IsNumeric(lk)) {
        if (rk == VALUE_PTR)
            RValue_ReportTypeError("/=", left, right);
        else
            left->real /= RealOf(right);  // IEEE division: no zero test
        return left;
    }
    switch (lk) {
    case VALUE_STRING: {
        // This is real division even for whole values: "7" / 2 gives 3.5, and a zero divisor gives
        // infinity or NaN with no error raised.
        const double a = RValue_ToReal(left);
        const double b = RealOf(right);
        SetNumber(left, a / b);
        break;
    }
    case VALUE_INT32:
        // Integer division truncates toward zero: 7 / 2 gives 3 and -7 / 2 gives -3, while the
        // number 2 on the right gives 3.5. The zero tests are needed because integer division by
        // zero is undefined.
        if (rk == VALUE_INT32) {
            if (right->i32 == 0)
                Error_Raise("divide by zero");
            else
                SetInt32(left, Div32(left->i32, right->i32));
        } else if (rk == VALUE_INT64) {
            // The int32 is widened and the quotient becomes an int64, so -2147483648 / -1 gives
            // 2147483648 here instead of wrapping.
            if (right->i64 == 0)
                Error_Raise("divide by zero");
            else
                SetInt64(left, Div64(left->i32, right->i64));
        } else {
            SetNumber(left, static_cast<double>(left->i32) / RealOf(right));
        }
        break;
    case VALUE_INT64:
        if (rk == VALUE_PTR) {
            RValue_ReportTypeError("/=", left, right);
        } else if (rk == VALUE_INT32 || rk == VALUE_INT64) {
            // Int64Of reads i64 for any kind but int32, so it may be called only after this test
            // for the two integer kinds.
            const int64_t divisor = Int64Of(right);
            if (divisor == 0)
                Error_Raise("divide by zero");
            else
                SetInt64(left, Div64(left->i64, divisor));
        } else {
            SetNumber(left, static_cast<double>(left->i64) / RealOf(right));
        }
        break;
    default:
        RValue_ReportTypeError("/=", left, right);
        break;
    }
    return left;
}

// ---------------------------------------------------------------------------
// %=

namespace {
// The divisor of a real remainder; 0 and NaN are reported and the C library's
// result (NaN) is kept.
double RealDivisor(const RValue* right) {
    const double d = RealOf(right);
    // NaN needs its own test, as it compares unequal to 0.0; -0.0 compares equal and is caught by
    // the first.
    if (d == 0.0 || std::isnan(d)) Error_Raise("unable to mod by 0");
    return d;
}
}  // namespace

RValue* RValue_ModAssign(RValue* left, const RValue* right) {
    const uint32_t lk = left->Kind();
    const uint32_t rk = right->Kind();
    if (IsNumeric(lk)) {
        // std::fmod gives the remainder left's sign, in line with Rem32 and Rem64: -5.5 by 2
        // leaves -1.5.
        if (rk == VALUE_PTR)
            RValue_ReportTypeError("%=", left, right);
        else
            left->real = std::fmod(left->real, RealDivisor(right));
        return left;
    }
    switch (lk) {
    case VALUE_STRING: {
        const double a = RValue_ToReal(left);
        const double b = RealDivisor(right);
        SetNumber(left, std::fmod(a, b));
        break;
    }
    case VALUE_INT32:
        if (rk == VALUE_PTR) {
            RValue_ReportTypeError("%=", left, right);
        } else if (rk == VALUE_INT32) {
            if (right->i32 == 0)
                Error_Raise("unable to mod by 0");
            else
                SetInt32(left, Rem32(left->i32, right->i32));
        } else if (rk == VALUE_INT64) {
            // The result takes the right side's kind: int32 7 by int64 4 leaves the int64 3.
            if (right->i64 == 0)
                Error_Raise("unable to mod by 0");
            else
                SetInt64(left, Rem64(left->i32, right->i64));
        } else {
            SetNumber(left, std::fmod(static_cast<double>(left->i32), RealDivisor(right)));
        }
        break;
    case VALUE_INT64:
        if (rk == VALUE_PTR) {
            RValue_ReportTypeError("%=", left, right);
        } else if (rk == VALUE_INT32 || rk == VALUE_INT64) {
            const int64_t divisor = Int64Of(right);
            if (divisor == 0)
                Error_Raise("unable to mod by 0");
            else
                SetInt64(left, Rem64(left->i64, divisor));
        } else {
            SetNumber(left, std::fmod(static_cast<double>(left->i64), RealDivisor(right)));
        }
        break;
    default:
        RValue_ReportTypeError("%=", left, right);
        break;
    }
    return left;
}

// ---------------------------------------------------------------------------
// Binary forms

namespace {
RValue NumberValue(double d) { return RValue(d); }
RValue Int64Value(int64_t i) {
    RValue v;
    v.i64 = i;
    v.flags = 0;
    v.kind = VALUE_INT64;
    return v;
}

using CompoundAssign = RValue* (*)(RValue*, const RValue*);

// The compound assignment applied to a copy of the left operand.
RValue Combined(const RValue& left, const RValue& right, CompoundAssign assign) {
    // The operators work in place, so they are given this copy and the caller's left operand stays
    // unchanged.
    RValue result(left);
    assign(&result, &right);
    return result;
}
}  // namespace

RValue RValue_AddValueValue(const RValue& left, const RValue& right) { return Combined(left, right, RValue_AddAssign); }

RValueBits RValue_AddValueValueBits(const RValue& left, const RValue& right) {
    RValue result = Combined(left, right, RValue_AddAssign);
    return RValue_ReleaseBits(result);
}

RValueBits RValue_SubValueValueBits(const RValue& left, const RValue& right) {
    RValue result = Combined(left, right, RValue_SubAssign);
    return RValue_ReleaseBits(result);
}

RValueBits RValue_MulValueValueBits(const RValue& left, const RValue& right) {
    RValue result = Combined(left, right, RValue_MulAssign);
    return RValue_ReleaseBits(result);
}

RValueBits RValue_AddValueIntSlowBits(const RValue& left, int right) {
    // Goes through RValue_AddAssignInt rather than a number operand, so that an int32 left value
    // stays an int32 and wraps.
    RValue result(left);
    RValue_AddAssignInt(&result, right);
    return RValue_ReleaseBits(result);
}

RValue RValue_AddIntValue(int left, const RValue& right) {
    // left enters as a number, so the sum is a number even if right is an int32: 2147483647 + 1
    // gives 2147483648.0 with no wrap. A string on the right is converted, not joined.
    return Combined(NumberValue(static_cast<double>(left)), right, RValue_AddAssign);
}

RValue RValue_AddValueInt64(const RValue& left, int64_t right) {
    RValue result(left);
    RValue_AddAssignInt64(&result, right);
    return result;
}

RValue RValue_SubValueValue(const RValue& left, const RValue& right) { return Combined(left, right, RValue_SubAssign); }

RValue RValue_SubValueInt(const RValue& left, int right) {
    // right enters as a number, so an int32 left operand gives a number, unlike adding an int,
    // which stays int32: 7 - 2 gives 5.0.
    return Combined(left, NumberValue(static_cast<double>(right)), RValue_SubAssign);
}

RValue RValue_SubRealValue(double left, const RValue& right) {
    return Combined(NumberValue(left), right, RValue_SubAssign);
}

RValue RValue_MulValueValue(const RValue& left, const RValue& right) { return Combined(left, right, RValue_MulAssign); }

RValue RValue_MulValueInt(const RValue& left, int right) {
    // An int32 or int64 left operand gives a number here, because the right side is not passed as
    // an integer: int32 7 * 3 gives 21.0.
    return Combined(left, NumberValue(static_cast<double>(right)), RValue_MulAssign);
}

RValue RValue_MulValueReal(const RValue& left, double right) {
    return Combined(left, NumberValue(right), RValue_MulAssign);
}

RValue RValue_MulRealValue(double left, const RValue& right) {
    // A string on the right is repeated, with left converted to an int32 count.
    return Combined(NumberValue(left), right, RValue_MulAssign);
}

RValue RValue_MulValueInt64(const RValue& left, int64_t right) {
    // The right side keeps its integer kind, so an int32 or int64 left operand gives an int64 that
    // wraps in 64 bits, with none of the rounding a double brings above 2^53.
    return Combined(left, Int64Value(right), RValue_MulAssign);
}

RValue RValue_MulInt64Value(int64_t left, const RValue& right) {
    return Combined(Int64Value(left), right, RValue_MulAssign);
}

RValue RValue_DivValueReal(const RValue& left, double right) {
    // The divisor is a number, so an integer left operand gives a real quotient, int32 7 / 2.0 =
    // 3.5, and a zero divisor raises no divide-by-zero error.
    return Combined(left, NumberValue(right), RValue_DivAssign);
}
