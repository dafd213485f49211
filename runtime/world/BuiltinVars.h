// The value conversions the builtin variables' setters share.
#pragma once
#include <cmath>
#include <ctime>

#include "core/Code_Main.h"
#include "core/Convert.h"

// What the global builtin variables ask of the builtin tables: the current
// time split by the date builtins' local-or-UTC setting (current_year ...),
// and the rollback_ variables registered in their place. The builtin tables
// fill it in when they are linked in (functions/Function/Function_Registrars.cpp);
// unset, the date fields read 0 and there are no rollback_ variables.
struct BuiltinVarHooks {
    std::tm (*currentTime)() = nullptr;
    void (*addRollbackVariables)() = nullptr;
};
extern BuiltinVarHooks g_builtinVarHooks;

namespace bv {

// A number as it is; any other kind through the number conversion.
inline double Number(const RValue* v) { return v->Kind() == VALUE_NUMBER ? v->real : RValue_ToReal(v); }
// Rounded to the nearest integer, halves to even (the default rounding mode).
inline double Rounded(const RValue* v) { return std::nearbyint(Number(v)); }
// A flag: the rounded value is at least 1.
inline bool Flag(const RValue* v) { return Rounded(v) >= 1.0; }

}  // namespace bv
