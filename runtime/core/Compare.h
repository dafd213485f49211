// Comparison of script values: the runtime's three-way comparison with a
// tolerance for numbers (scripts, data structures, array functions) and the
// language-level family (==, <, ===, SameValue) that follows the object
// layer's conversions. Main thread only.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/Code_Main.h"

// Tolerance of number equality; 1e-05 at start.
extern double MathEpsilon;
void math_set_epsilon(double epsilon);
double math_get_epsilon();

// Comparison modes: equality (== and !=) reports nothing but unset operands;
// ordering (<, <=, >, >=, sorting) also reports array use and failed string
// conversions.
constexpr int COMPARE_EQUALITY = 0;
constexpr int COMPARE_ORDERING = 1;

// Results: -1 lhs less, 0 equal, 1 lhs greater or unequal, -2 unordered
// (undefined against a number-like value or a struct).
constexpr int COMPARE_UNORDERED = -2;

int RValue_Compare(const RValue* lhs, const RValue* rhs, double epsilon, int mode);

// The rule for two numbers: d = a - b; equal within epsilon; a NaN difference
// is equality for two infinities (of one sign) and inequality (1) otherwise.
inline int RValue_NumberOrder(double a, double b, double epsilon) {
    double d = a - b;
    if (std::isnan(d)) {
        if (std::isinf(a) && std::isinf(b))
            d = 0.0;
        else
            return 1;
    }
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0.0 ? -1 : 1;
}

// ---- the tests of the compiled scripts (MathEpsilon; -2 is false for every
// ordering test) ----
bool RValue_Equals(const RValue& value, const RValue& other);
bool RValue_NotEquals(const RValue& value, const RValue& other);
bool RValue_EqualsInt(const RValue& value, int other);
bool RValue_NotEqualsInt(const RValue& value, int other);
bool RValue_EqualsInt64(const RValue& value, int64_t other);
bool RValue_GreaterInt(const RValue& value, int other);
bool RValue_GreaterReal(const RValue& value, double other);
bool RValue_LessInt(const RValue& value, int other);
bool RValue_LessInt64(const RValue& value, int64_t other);
bool RValue_LessEqualInt(const RValue& value, int other);
bool RValue_LessEqualInt64Five(const RValue& value);
bool RValue_GreaterEqualInt(const RValue& value, int other);
bool RValue_GreaterInt64Zero(const RValue& value);

// ---- language-level comparisons; status 0 done, 1 conversion error
// reported, 2 a script exception is pending ----

// out: 1.0 when x == y, else 0.0.
int JS_AbstractEquals(double* out, const RValue* x, const RValue* y);
// out: the number 1 (x < y) or 0, or undefined when either side is NaN.
// leftFirst decides which operand is made primitive first.
int JS_AbstractLessThan(RValue* out, const RValue* x, const RValue* y, bool leftFirst);
bool JS_StrictEquals(const RValue* x, const RValue* y);
bool JS_SameValue(const RValue* x, const RValue* y);
