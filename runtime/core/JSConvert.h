// The script language's own conversions: any value to a number, a 32-bit
// integer, an unsigned 32-bit integer, a primitive, a string and a boolean,
// with structs converted through their "valueOf" and "toString" members.
// Each writes its result into a value and returns a status. Main thread only.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"

class ZVObjectBase;

// Status of a conversion.
constexpr int JS_STATUS_OK = 0;
constexpr int JS_STATUS_FAILED = 1;   // a conversion error was reported
constexpr int JS_STATUS_PENDING = 2;  // a called member left a script exception pending

// Hints of the primitive conversion.
constexpr int JS_HINT_NUMBER = 0;  // number, or none
constexpr int JS_HINT_STRING = 1;

// Number conversion. Texts follow the language's rules: white space around,
// "0x" hexadecimal (an int64 result when keepInt64 is set or the value lies
// outside the int32 range), the Infinity words, else the C decimal form; any
// other text gives NaN. Unset, array, ptr and the named-only kinds leave the
// result as it was.
int JS_ToNumber(RValue* result, const RValue* value, bool keepInt64);
// Number conversion, then the low 32 bits as a signed number (a value whose
// low 32 bits are exactly 2^31 stays 2147483648).
int JS_ToInt32(RValue* result, const RValue* value);
// Number conversion, then the low 32 bits as an unsigned number.
int JS_ToUint32(RValue* result, const RValue* value);
// Primitive values are copied; a struct goes through JS_DefaultValue; a null
// struct gives null. Other kinds report and fail.
int F_JS_ToPrimitive(RValue* result, const RValue* value, int hint);
inline int JS_ToPrimitive(RValue* result, const RValue* value, int hint) {
    return F_JS_ToPrimitive(result, value, hint);
}
// The primitive of an object from its "toString" / "valueOf" members: with
// the string hint "toString" then "valueOf" (failing when neither gives a
// primitive); with the number hint "valueOf" only (NaN when it gives none).
int JS_DefaultValue(ZVObjectBase* object, RValue* result, int hint);
// String conversion; the result becomes a new string value.
int JS_ToString(RValue* result, const RValue* value);
bool JS_ToBoolean(const RValue* value);
// Reports an operator's conversion failure with the caller's text as it is.
void JS_ReportConversionError(const char* text);
// White space and line terminators of the number syntax.
bool JS_IsWhiteSpace(uint32_t codePoint);

// The id of an instance (object kind 1), which is its number. Installed by
// the world model; until then instances convert like other structs.
using JSInstanceIdGetter = int32_t (*)(const ZVObjectBase* instance);
void JS_SetInstanceIdGetter(JSInstanceIdGetter getter);
