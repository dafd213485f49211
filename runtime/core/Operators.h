// Arithmetic on script values: ++ and --, the compound assignments +=, -=,
// *=, /= and %= that change the left value in place, and the binary forms the
// compiled scripts call, which work on a copy of the left operand.
//
// Result kinds follow the left operand: number and bool ("numeric") keep their
// kind (a bool stays a bool except under ++), int32 and int64 arithmetic wraps
// in two's complement, an int32 meeting an int64 is widened, a string left
// operand of -, / and % is converted to a number. The left value's flags are
// kept, except that a new string result has flags 0. Errors are raised with
// Error_Raise; the left operand is then left as it was. Main thread only.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"

// ---- compound operators: change left in place and return it ----
RValue* RValue_Increment(RValue* left);
RValue* RValue_Decrement(RValue* left);
RValue* RValue_AddAssign(RValue* left, const RValue* right);
RValue* RValue_AddAssignReal(RValue* left, double right);
RValue* RValue_AddAssignInt(RValue* left, int right);
// The int64 form: an int32 left operand stays int32 and adds the low 32 bits.
RValue* RValue_AddAssignInt64(RValue* left, int64_t right);
RValue* RValue_SubAssign(RValue* left, const RValue* right);
// A number, int32, int64 or bool times a string repeats the string.
RValue* RValue_MulAssign(RValue* left, const RValue* right);
RValue* RValue_DivAssign(RValue* left, const RValue* right);
RValue* RValue_ModAssign(RValue* left, const RValue* right);

// ---- binary operators: a copy of the left operand, then the compound form ----
RValue RValue_AddValueValue(const RValue& left, const RValue& right);
// The forms the layer's inline operators fall back on: the result handed over
// as bits (returned in two registers, see RValueBits).
RValueBits RValue_AddValueValueBits(const RValue& left, const RValue& right);
RValueBits RValue_SubValueValueBits(const RValue& left, const RValue& right);
RValueBits RValue_MulValueValueBits(const RValue& left, const RValue& right);
// Every kind but a number goes through the full operator; the result is
// handed over as bits (returned in two registers).
RValueBits RValue_AddValueIntSlowBits(const RValue& left, int right);
// A number plus an int is a number with the left operand's flags: inline.
// Both paths give the result in registers, so that a caller assigning it
// does not pass it through a temporary in memory.
inline RValue RValue_AddValueInt(const RValue& left, int right) {
    RValueBits r;
    r.tag = left.Tag();
    if (RValue::TagKind(r.tag) == VALUE_NUMBER) {
        const double sum = left.real + static_cast<double>(right);
        std::memcpy(&r.payload, &sum, 8);
    } else {
        r = RValue_AddValueIntSlowBits(left, right);
    }
    return RValue(r);
}
RValue RValue_AddIntValue(int left, const RValue& right);
RValue RValue_AddValueInt64(const RValue& left, int64_t right);
RValue RValue_SubValueValue(const RValue& left, const RValue& right);
RValue RValue_SubValueInt(const RValue& left, int right);
RValue RValue_SubRealValue(double left, const RValue& right);
RValue RValue_MulValueValue(const RValue& left, const RValue& right);
RValue RValue_MulValueInt(const RValue& left, int right);
RValue RValue_MulValueReal(const RValue& left, double right);
RValue RValue_MulRealValue(double left, const RValue& right);
RValue RValue_MulValueInt64(const RValue& left, int64_t right);
RValue RValue_MulInt64Value(int64_t left, const RValue& right);
RValue RValue_DivValueReal(const RValue& left, double right);

// Raises "invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)" with the
// operator text, the text of each operand and its kind number.
void RValue_ReportTypeError(const char* op, const RValue* left, const RValue* right);
