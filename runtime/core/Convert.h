// Conversions of script values to C numbers, bools, pointers and hashes, the
// typeof names of the kinds, and the text-to-number parsers behind them.
// Every conversion reports a bad value through Error_Raise and then returns
// its fallback (0, or false). Main thread only.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"

// ---- value conversions ----
double RValue_ToReal(const RValue* value);
int32_t RValue_ToInt32(const RValue* value);
int64_t RValue_ToInt64(const RValue* value);
bool RValue_ToBool(const RValue* value);
// A pointer-sized integer: strings are read as signed 64-bit hexadecimal.
intptr_t RValue_ToPtr(const RValue* value);
// Hash for hashed containers (numbers by value, strings by CRC-32 of the text).
uint32_t RValue_Hash(const RValue* value);
// The typeof text of the value's kind ("method" for a function object).
const char* RValue_KindName(const RValue* value);

// ---- text parsers (C strings; null texts fail) ----
// "0b" prefix: binary; else decimal (C library forms included); else "ref N".
// Characters after the number are ignored.
bool String_ParseReal(const char* text, double* out);
// "0b" prefix: binary; else decimal; saturating.
bool String_ParseInt32(const char* text, int32_t* out);
bool String_ParseInt64(const char* text, int64_t* out);
// A number (> 0.5 is true), else "true" or "false" in any letter case.
bool String_ParseBool(const char* text, bool* out);
// The parsers with an optional report; failed is set on failure.
bool String_ToBool(const char* text, bool report, bool* failed);
double String_ToReal(const char* text, bool report, bool* failed);
int64_t String_ToInt64(const char* text, bool report, bool* failed);

// The C library's decimal conversion in the "C" locale.
double String_StrtodC(const char* text, char** end);

// ---- processor-style truncations shared by the fetchers ----
// Truncation toward zero; NaN and values outside the range give the lowest
// integer of the width, as the processor's conversion does.
int32_t Real_TruncInt32(double x);
int64_t Real_TruncInt64(double x);
