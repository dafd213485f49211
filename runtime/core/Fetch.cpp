// Argument fetchers of the builtins.
#include "core/Fetch.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/Array.h"
#include "core/Convert.h"
#include "core/JSConvert.h"
#include "core/ObjectBase.h"
#include "core/ScratchArena.h"
#include "core/ValueText.h"
#include "core/ScriptHooks.h"
#include "core/Error.h"

namespace {

// True for ASCII digits only and false for the string terminator, so an empty text fails the digit
// test in ConvertArgument without reading past its end.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Valid only for a string value, since str is read without checking the kind. Null means either no
// string record or a record without text; callers treat the two alike.
const char* TextOf(const RValue* v) { return v->str != nullptr ? v->str->text : nullptr; }

// A digit-led string (or, for ZVGF, "-" and a digit) or a struct through the
// language-level number conversion; true when a number or an int64 came out.
bool ConvertArgument(const RValue* v, bool minusAllowed, bool keepInt64, RValue* out) {
    if (v->Kind() == VALUE_STRING) {
        const char* t = TextOf(v);
        if (t == nullptr) return false;
        // Only the first characters are tested, before any conversion: "7" passes, while "abc", "
        // 7", ".5" and "" are refused. "-7" passes only with minusAllowed. Reading t[1] stays in
        // bounds because t[0] is then known to be '-', not the terminator.
        if (!IsDigit(t[0]) && !(minusAllowed && t[0] == '-' && IsDigit(t[1]))) return false;
    } else if (v->Kind() != VALUE_STRUCT) {
        return false;
    }
    if (JS_ToNumber(out, v, keepInt64) != JS_STATUS_OK) return false;
    // The caller feeds out to one of the numeric rows below, so any other kind counts as a failed
    // conversion even when the status was OK.
    return out->Kind() == VALUE_NUMBER || out->Kind() == VALUE_INT64;
}

// Truncation toward zero in 64 bits; NaN and values outside the range give 0.
int64_t TruncInt64OrZero(double x) {
    // Casting a double outside the int64 range is undefined, hence the test first. The lower
    // bound, -2^63, is itself representable; the upper, 2^63, is one past the largest int64, so it
    // is excluded. NaN fails both comparisons.
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) return static_cast<int64_t>(x);
    return 0;
}

// Going through unsigned keeps the wrap modulo 2^32 well defined: -1 gives 4294967295 and
// 4294967298 gives 2.
uint32_t Low32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }

// ---- the numeric rows, shared by the direct kinds and converted values ----

bool RealOf(const RValue* v, double* out) {
    // Leaves out untouched when it returns false, so the caller may go on to try a conversion. An
    // int64 beyond 2^53 in magnitude may be rounded by the cast to double.
    switch (v->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL: *out = v->real; return true;
    case VALUE_INT32:
    case VALUE_REF: *out = static_cast<double>(v->i32); return true;
    case VALUE_INT64: *out = static_cast<double>(v->i64); return true;
    default: return false;
    }
}

// A real is cut to 64 bits and then wrapped to 32, not clamped: 3000000000.0 gives -1294967296,
// 4294967297.0 gives 1, and -1.9 gives -1. NaN and 1e300 give 0.
bool Int32Of(const RValue* v, int32_t* out) {
    switch (v->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL: *out = static_cast<int32_t>(Low32(TruncInt64OrZero(v->real))); return true;
    case VALUE_INT32:
    case VALUE_REF: *out = v->i32; return true;
    case VALUE_INT64: *out = static_cast<int32_t>(Low32(v->i64)); return true;
    default: return false;
    }
}

bool Uint32Of(const RValue* v, uint32_t* out) {
    switch (v->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        // Negative reals take the 32-bit truncation and the rest the 64-bit one, whose low half is
        // kept. NaN compares false here, so it goes the 64-bit way.
        if (v->real < 0.0)
            *out = static_cast<uint32_t>(Real_TruncInt32(v->real));
        else
            *out = Low32(Real_TruncInt64(v->real));
        return true;
    case VALUE_INT32:
    case VALUE_REF: *out = static_cast<uint32_t>(v->i32); return true;
    case VALUE_INT64: *out = Low32(v->i64); return true;
    default: return false;
    }
}

bool Int64Of(const RValue* v, int64_t* out) {
    switch (v->Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL: *out = Real_TruncInt64(v->real); return true;
    case VALUE_INT32:
    case VALUE_REF: *out = static_cast<int64_t>(v->i32); return true;
    case VALUE_INT64: *out = v->i64; return true;
    default: return false;
    }
}

const char* Name() { return ScriptHooks_RunningBuiltinName(); }

}  // namespace

// Returns the array held by the argument without adding a reference here; a caller that keeps it
// beyond the argument's life must take its own.
RefDynamicArrayOfRValue* ZVGArray(RValue* args, int i, bool forWriting) {
    const RValue* v = &args[i];
    if (v->Kind() != VALUE_ARRAY || v->arr == nullptr) {
        Error_Raise("%s :: argument %d is not an array", Name(), i);
        return nullptr;
    }
    // Reached only with a non-null array, which makes reading the flags possible. A reader gets an
    // immutable array like any other.
    if (forWriting && (v->arr->flags & ARRAY_FLAG_IMMUTABLE) != 0) {
        Error_Raise("%s :: argument %d cannot be an immutable array", Name(), i);
        return nullptr;
    }
    return v->arr;
}

// Numbers are true only above one half: 0.5 and -1 are false, 0.51 is true. Integers and refs must
// be positive, whereas a bool is true for any non-zero content. Strings and arrays are not
// converted but raise the error.
bool ZVGB(const RValue* args, int i) {
    const RValue* v = &args[i];
    switch (v->Kind()) {
    case VALUE_NUMBER: return v->real > 0.5;
    case VALUE_BOOL: return v->real != 0.0 || std::isnan(v->real);
    case VALUE_INT32:
    case VALUE_REF: return v->i32 > 0;
    case VALUE_INT64: return v->i64 > 0;
    case VALUE_PTR:
    case VALUE_STRUCT: return v->ptr != nullptr;
    case VALUE_UNDEFINED: return false;
    default: break;
    }
    Error_Raise("%s argument %d incorrect type (%s) expecting a Boolean (ZVGB)", Name(), i + 1, RValue_KindName(v));
    return false;
}

float ZVGF(const RValue* args, int i) {
    const RValue* v = &args[i];
    if (v->Kind() == VALUE_NUMBER) return static_cast<float>(v->real);
    double d = 0.0;
    if (RealOf(v, &d)) return static_cast<float>(d);
    RValue number;
    // The only fetcher that passes minusAllowed: the string "-2" is read here but raises an error
    // in ZVGR and the integer fetchers.
    if (ConvertArgument(v, true, false, &number) && RealOf(&number, &d)) return static_cast<float>(d);
    Error_Raise("%s argument %d incorrect type (%s) expecting a Number (ZVGF)", Name(), i + 1, RValue_KindName(v));
    return 0.0f;
}

double ZVGR(const RValue* args, int i) {
    const RValue* v = &args[i];
    // Plain numbers, handled first, skip the second switch in RealOf; the result would be the
    // same.
    if (v->Kind() == VALUE_NUMBER) return v->real;
    double d = 0.0;
    if (RealOf(v, &d)) return d;
    RValue number;
    if (ConvertArgument(v, false, false, &number) && RealOf(&number, &d)) return d;
    Error_Raise("%s argument %d incorrect type (%s) expecting a Number (ZVGR)", Name(), i + 1, RValue_KindName(v));
    return 0.0;
}

int32_t ZVGI32(const RValue* args, int i) {
    const RValue* v = &args[i];
    int32_t r = 0;
    if (Int32Of(v, &r)) return r;
    RValue number;
    // The converted value goes through the same row as a direct one, so a numeric string wraps and
    // truncates exactly as the number would.
    if (ConvertArgument(v, false, false, &number) && Int32Of(&number, &r)) return r;
    Error_Raise("%s argument %d incorrect type (%s) expecting a Number (ZVGI32)", Name(), i + 1, RValue_KindName(v));
    return 0;
}

uint32_t ZVGU32(const RValue* args, int i) {
    const RValue* v = &args[i];
    uint32_t r = 0;
    if (Uint32Of(v, &r)) return r;
    RValue number;
    if (ConvertArgument(v, false, false, &number) && Uint32Of(&number, &r)) return r;
    Error_Raise("%s argument %d incorrect type (%s) expecting a Number (ZVGU32)", Name(), i + 1, RValue_KindName(v));
    return 0;
}

int64_t ZVGI64(const RValue* args, int i) {
    const RValue* v = &args[i];
    int64_t r = 0;
    if (Int64Of(v, &r)) return r;
    RValue number;
    // Asks the conversion to keep an int64 as it is: by way of a double, 9007199254740993 would
    // lose its last digit.
    if (ConvertArgument(v, false, true, &number) && Int64Of(&number, &r)) return r;
    Error_Raise("%s argument %d incorrect type (%s) expecting a Number", Name(), i + 1, RValue_KindName(v));
    return 0;
}

const char* ZVGS(const RValue* args, int i) {
    const RValue* v = &args[i];
    switch (v->Kind()) {
    case VALUE_STRING: {
        const char* t = TextOf(v);
        // This is the argument's own text, not an arena copy, so it must not be written to or kept
        // after the string is released.
        return t != nullptr ? t : "";
    }
    case VALUE_NUMBER:
    case VALUE_ARRAY:
    case VALUE_UNDEFINED:
    case VALUE_STRUCT:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF: {
        // The builder is local and its text goes with it at the end of this block, hence the copy
        // into the arena.
        TextBuilder text;
        text.AppendValue(v);
        const size_t n = std::strlen(text.Text());
        // The arena takes an int32_t size and the terminator needs one more byte, so the longest
        // text accepted is INT32_MAX - 1 characters. Longer ones, like a failed allocation, give
        // "" without raising an error.
        if (n >= static_cast<size_t>(INT32_MAX)) return "";
        auto* copy = static_cast<char*>(ScratchArena_Alloc(static_cast<int32_t>(n + 1)));
        if (copy == nullptr) return "";
        std::memcpy(copy, text.Text(), n + 1);
        return copy;
    }
    default: break;
    }
    Error_Raise("%s argument %d incorrect type (%s) expecting a String (ZVGS)", Name(), i + 1, RValue_KindName(v));
    return "";
}

void* ZVGPtr(const RValue* args, int i) {
    const RValue* v = &args[i];
    // A null pointer value is returned as null with no error, so a null result alone does not tell
    // the caller that the kind was wrong.
    if (v->Kind() == VALUE_PTR) return v->ptr;
    Error_Raise("%s argument %d incorrect type (%s) expecting a Pointer", Name(), i + 1, RValue_KindName(v));
    return nullptr;
}

// Takes neither bools nor numeric strings, unlike ZVGI64. The fallback -1 is also a possible
// argument value, so it does not prove an error.
int64_t ZVGNumOrPtr(const RValue* args, int i) {
    const RValue* v = &args[i];
    switch (v->Kind()) {
    case VALUE_NUMBER: return Real_TruncInt64(v->real);
    case VALUE_PTR:
    case VALUE_INT64: return v->i64;
    case VALUE_INT32:
    case VALUE_REF: return static_cast<int64_t>(v->i32);
    default: break;
    }
    Error_Raise("%s argument %d incorrect type (%s) expecting a Number or Pointer", Name(), i + 1,
                RValue_KindName(v));
    return -1;
}

ZVObjectBase* ZVGStruct(const RValue* args, int i) {
    const RValue* v = &args[i];
    // Instances carry the struct kind too and are told apart only by objectKind, which may be read
    // only after the null test.
    if (v->Kind() == VALUE_STRUCT && v->obj != nullptr && v->obj->objectKind != OBJECT_KIND_INSTANCE) return v->obj;
    Error_Raise("%s argument %d incorrect type (%s) needs to be a struct", Name(), i + 1, RValue_KindName(v));
    return nullptr;
}

// A callable struct is passed through; any other callable value is taken as a function id and
// handed to the method builtin, which writes the new method value into the arena.
RValue* ZVGMethod(RValue* args, int i, CInstance* self, CInstance* other) {
    RValue* v = &args[i];
    if (ScriptHooks_IsCallable(v)) {
        if (v->Kind() == VALUE_STRUCT) return v;
        BuiltinHandler method = ScriptHooks_MethodBuiltin();
        // The arena keeps no alignment of its own, so the value is placed on
        // an aligned address inside a slightly larger piece.
        constexpr int32_t kAlign = alignof(RValue);
        // The extra kAlign - 1 bytes cover the worst shift. With an alignment of 8, an address
        // ending in 3 moves up by 5, and the 7 spare bytes still leave room for the whole value.
        auto* raw = static_cast<char*>(ScratchArena_Alloc(static_cast<int32_t>(sizeof(RValue)) + kAlign - 1));
        if (method != nullptr && raw != nullptr) {
            const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1);
            auto* made = new (reinterpret_cast<void*>(at)) RValue();
            // The result gets a defined kind before the handler sees it, so it reads as undefined
            // if the handler writes nothing.
            made->kind = VALUE_UNDEFINED;
            RValue methodArgs[2];
            methodArgs[0].kind = VALUE_UNDEFINED;
            // The handler receives undefined first and the function id second, as a real.
            methodArgs[1].InitReal(static_cast<double>(RValue_ToInt32(v)));
            methodArgs[1].flags = 0;
            method(*made, self, other, 2, methodArgs);
            return made;
        }
    }
    // Also reached for a callable id when no method builtin is installed or the arena has no room.
    Error_Raise("%s :: argument %d is neither a method or a function", Name(), i);
    return nullptr;
}
