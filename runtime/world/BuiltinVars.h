// The value conversions the builtin variables' setters share.
#pragma once
#include <cmath>

#include "core/Code_Main.h"
#include "core/Convert.h"

namespace bv {

// A number as it is; any other kind through the number conversion.
inline double Number(const RValue* v) { return v->Kind() == VALUE_NUMBER ? v->real : RValue_ToReal(v); }
// Rounded to the nearest integer, halves to even (the default rounding mode).
inline double Rounded(const RValue* v) { return std::nearbyint(Number(v)); }
// A flag: the rounded value is at least 1.
inline bool Flag(const RValue* v) { return Rounded(v) >= 1.0; }

}  // namespace bv
