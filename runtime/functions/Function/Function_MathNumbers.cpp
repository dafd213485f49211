// Math, random-number and character-code builtins, and the direct numeric
// entries compiled scripts call every frame. Their exact numeric behaviour
// (precision, snapping, tie rules) is game behaviour: the single-precision
// ones compute in float throughout and widen only their result.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "core/Random.h"
#include "core/Timing.h"
#include "functions/Function/Function_Math.h"
#include "functions/Function/Function_MathEntries.h"
#include "functions/Function/StringUtf8.h"
#include "platform/Clock.h"
#include "script/Code_Function.h"
#include "script/Error.h"

bool RandomSeedReadOnly = false;

// The handler signature; a handler may leave any parameter unused.
#define MATH_BUILTIN(name)                                                                        \
    void F_##name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, \
                  [[maybe_unused]] RValue* args)

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kPiF = 3.1415927f;
// Fractions below this snap a lengthdir result to its integer part.
constexpr float kSnapF = 0.0001f;
// math_set_epsilon stores this for an argument of exactly 0.
constexpr double kSmallestEpsilon = 1e-11;

// The integer part toward zero when the fraction is tiny, else v (both keep
// the sign of v, so a tiny negative v gives -0).
float SnapNearInteger(float v) {
    float whole = 0.0f;
    const float fraction = std::modf(v, &whole);
    return std::fabs(fraction) < kSnapF ? whole : v;
}

// A uniform value in [0, m) from two draws (low word first); the draw is a
// non-negative 63-bit value. m = 0 stands for 2^64 and gives the draw itself.
uint64_t RandomBelow(uint64_t m) {
    const uint64_t lo = Random_Next();
    const uint64_t hi = Random_Next();
    const uint64_t v = ((hi << 32) | lo) & 0x7FFFFFFFFFFFFFFFull;
    return m == 0 ? v : v % m;
}

// |n| without overflow for INT64_MIN.
uint64_t Magnitude(int64_t n) { return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n); }


// The index of the argument min (wantLarger false) or max picks: the first
// one whose value is strictly beyond every earlier one, so ties keep the
// earliest and a NaN never replaces the best (a NaN first argument stays).
template <typename ValueAt>
int PickExtreme(int argc, bool wantLarger, ValueAt valueAt) {
    int best = 0;
    double bestValue = valueAt(0);
    for (int i = 1; i < argc; ++i) {
        const double v = valueAt(i);
        if (wantLarger ? v > bestValue : v < bestValue) {
            best = i;
            bestValue = v;
        }
    }
    return best;
}

// result becomes a copy of chosen; safe when result is one of the arguments.
void CopyInto(RValue& result, const RValue& chosen) {
    RValue copy(chosen);
    result = std::move(copy);
}

void SetZero(RValue& result) { Builtin_SetNumber(result, 0.0); }

// The range test of the inverse sine and cosine: x within [-1 - e, 1 + e]
// is clamped to [-1, 1]; anything else (NaN included) is refused.
bool InverseTrigArgument(double x, double* clamped) {
    const double e = Math_Epsilon;
    if (!(x >= -1.0 - e && x <= 1.0 + e)) return false;
    *clamped = std::clamp(x, -1.0, 1.0);
    return true;
}

void ArcSine(RValue& result, double x, bool degrees) {
    double c = 0.0;
    if (!InverseTrigArgument(x, &c)) {
        SetZero(result);
        Error_Raise("Error in function arcsin().");
        return;
    }
    const double r = std::asin(c);
    Builtin_SetNumber(result, degrees ? r * 180.0 / kPi : r);
}

void ArcCosine(RValue& result, double x, bool degrees) {
    double c = 0.0;
    if (!InverseTrigArgument(x, &c)) {
        SetZero(result);
        Error_Raise("Error in function arccos().");
        return;
    }
    const double r = std::acos(c);
    Builtin_SetNumber(result, degrees ? r * 180.0 / kPi : r);
}

bool SeedIsReadOnly() {
    if (!RandomSeedReadOnly) return false;
    Error_Raise("The random number seed is set to be read-only");
    return true;
}

}  // namespace

// ---- direct entries ----

double Math_Abs(double x) { return std::fabs(x); }

double Math_Sign(double x) {
    if (x > 0.0) return 1.0;
    if (x == 0.0) return 0.0;
    return -1.0;
}

double Math_DegToRad(double x) { return (x * kPi) / 180.0; }

float Math_LengthdirX(float len, float dir) {
    const float a = (dir * kPiF) / 180.0f;
    return SnapNearInteger(len * std::cos(a));
}

float Math_LengthdirY(float len, float dir) {
    const float a = (dir * kPiF) / 180.0f;
    return SnapNearInteger(-(len * std::sin(a)));
}

float Math_PointDirection(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        if (dy < 0.0f) return 90.0f;
        return 0.0f;
    }
    const float d = (std::atan2(dy, dx) * 180.0f) / kPiF;
    return d <= 0.0f ? -d : 360.0f - d;
}

double Math_Random(double x) { return Random_Real(1.0) * x; }

double Math_RandomRange(double a, double b) {
    const double lo = b > a ? a : b;
    const double span = b > a ? b - a : a - b;
    return lo + Random_Real(1.0) * span;
}

RValue* Math_Min(RValue* result, int argc, RValue** args) {
    if (argc <= 0) {
        SetZero(*result);
        return result;
    }
    const int i = PickExtreme(argc, false, [args](int k) { return ZVGR(args[k], 0); });
    CopyInto(*result, *args[i]);
    return result;
}

RValue* Math_Max(RValue* result, int argc, RValue** args) {
    if (argc <= 0) {
        SetZero(*result);
        return result;
    }
    const int i = PickExtreme(argc, true, [args](int k) { return ZVGR(args[k], 0); });
    CopyInto(*result, *args[i]);
    return result;
}

RValue* Math_Choose(RValue* result, int argc, RValue** args) {
    if (argc <= 0) {
        SetZero(*result);
        return result;
    }
    const int i = std::min(static_cast<int>(Random_Int(argc)), argc - 1);
    CopyInto(*result, *args[i]);
    return result;
}

int64_t Random_Int64(int64_t n) {
    const uint64_t r = RandomBelow(Magnitude(n));
    if (n == 0) return 0;
    return n < 0 ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
}

// ---- rounding, sign and powers ----

MATH_BUILTIN(abs) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, Math_Abs(ZVGR(args, 0)));
}

MATH_BUILTIN(sign) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, Math_Sign(ZVGR(args, 0)));
}

MATH_BUILTIN(round) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const double x = ZVGR(args, 0);
    if (!std::isfinite(x)) {
        Builtin_SetNumber(result, x);
        return;
    }
    // Round-to-nearest with ties to even (the runtime never changes the
    // rounding mode), then through a signed 64-bit integer: out of its range is 0.
    const double r = std::nearbyint(x);
    const bool fits = r >= -9223372036854775808.0 && r < 9223372036854775808.0;
    Builtin_SetNumber(result, fits ? static_cast<double>(static_cast<int64_t>(r)) : 0.0);
}

MATH_BUILTIN(floor) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, std::floor(ZVGR(args, 0)));
}

MATH_BUILTIN(ceil) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, std::ceil(ZVGR(args, 0)));
}

MATH_BUILTIN(frac) {
    if (!Builtin_HasArgs(argc, 1)) return;
    double whole = 0.0;
    // modf: an infinity gives a zero of its sign, NaN gives NaN.
    Builtin_SetNumber(result, std::modf(ZVGR(args, 0), &whole));
}

MATH_BUILTIN(sqr) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const double x = ZVGR(args, 0);
    Builtin_SetNumber(result, x * x);
}

MATH_BUILTIN(sqrt) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const double x = ZVGR(args, 0);
    if (x >= 0.0) {
        Builtin_SetNumber(result, std::sqrt(x));
        return;
    }
    SetZero(result);
    if (std::isnan(x))
        Error_Raise("Cannot apply sqrt to NaN");
    else
        Error_Raise("Cannot apply sqrt to negative number.");
}

MATH_BUILTIN(power) {
    if (Builtin_HasArgs(argc, 2)) Builtin_SetNumber(result, std::pow(ZVGR(args, 0), ZVGR(args, 1)));
}

MATH_BUILTIN(exp) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, std::exp(ZVGR(args, 0)));
}

MATH_BUILTIN(ln) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, std::log(ZVGR(args, 0)));
}

MATH_BUILTIN(log2) {
    // A quotient of natural logarithms, not a dedicated base-2 logarithm.
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, std::log(ZVGR(args, 0)) / std::log(2.0));
}

MATH_BUILTIN(log10) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, std::log10(ZVGR(args, 0)));
}

MATH_BUILTIN(logn) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const double base = ZVGR(args, 0);
    const double x = ZVGR(args, 1);
    Builtin_SetNumber(result, std::log(x) / std::log(base));
}

// ---- trigonometry ----

MATH_BUILTIN(sin) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, std::sin(ZVGR(args, 0)));
}

MATH_BUILTIN(cos) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, std::cos(ZVGR(args, 0)));
}

MATH_BUILTIN(tan) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, std::tan(ZVGR(args, 0)));
}

MATH_BUILTIN(arcsin) {
    // The argument is read in single precision and widened before the test.
    if (Builtin_HasArgs(argc, 1)) ArcSine(result, static_cast<double>(ZVGF(args, 0)), false);
}

MATH_BUILTIN(arccos) {
    if (Builtin_HasArgs(argc, 1)) ArcCosine(result, ZVGR(args, 0), false);
}

MATH_BUILTIN(arctan) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, std::atan(ZVGR(args, 0)));
}

MATH_BUILTIN(arctan2) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const double y = ZVGR(args, 0);
    const double x = ZVGR(args, 1);
    Builtin_SetNumber(result, std::atan2(y, x));
}

MATH_BUILTIN(dsin) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, std::sin((ZVGR(args, 0) * kPi) / 180.0));
}

MATH_BUILTIN(dcos) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, std::cos((ZVGR(args, 0) * kPi) / 180.0));
}

MATH_BUILTIN(dtan) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, std::tan((ZVGR(args, 0) * kPi) / 180.0));
}

MATH_BUILTIN(darcsin) {
    if (Builtin_HasArgs(argc, 1)) ArcSine(result, ZVGR(args, 0), true);
}

MATH_BUILTIN(darccos) {
    if (Builtin_HasArgs(argc, 1)) ArcCosine(result, ZVGR(args, 0), true);
}

MATH_BUILTIN(darctan) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, (std::atan(ZVGR(args, 0)) * 180.0) / kPi);
}

MATH_BUILTIN(darctan2) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const double y = ZVGR(args, 0);
    const double x = ZVGR(args, 1);
    Builtin_SetNumber(result, (std::atan2(y, x) * 180.0) / kPi);
}

MATH_BUILTIN(degtorad) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, Math_DegToRad(ZVGR(args, 0)));
}

MATH_BUILTIN(radtodeg) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, (ZVGR(args, 0) * 180.0) / kPi);
}

// ---- combining values ----

MATH_BUILTIN(clamp) {
    if (!Builtin_HasArgs(argc, 3)) return;
    const double value = ZVGR(args, 0);
    const double lo = ZVGR(args, 1);
    const double hi = ZVGR(args, 2);
    // lo above hi gives hi; a NaN value stays NaN.
    const double m = lo > value ? lo : value;
    Builtin_SetNumber(result, hi < m ? hi : m);
}

MATH_BUILTIN(lerp) {
    if (!Builtin_HasArgs(argc, 3)) return;
    const double a = ZVGR(args, 0);
    const double b = ZVGR(args, 1);
    const double t = ZVGR(args, 2);
    Builtin_SetNumber(result, (b - a) * t + a);
}

MATH_BUILTIN(min) {
    if (argc <= 0) {
        SetZero(result);
        return;
    }
    CopyInto(result, args[PickExtreme(argc, false, [args](int k) { return ZVGR(args, k); })]);
}

MATH_BUILTIN(max) {
    if (argc <= 0) {
        SetZero(result);
        return;
    }
    CopyInto(result, args[PickExtreme(argc, true, [args](int k) { return ZVGR(args, k); })]);
}

MATH_BUILTIN(mean) {
    if (argc <= 0) {
        SetZero(result);
        return;
    }
    double sum = 0.0;
    for (int i = 0; i < argc; ++i) sum += ZVGR(args, i);
    Builtin_SetNumber(result, sum / argc);
}

MATH_BUILTIN(median) {
    if (argc <= 0) {
        SetZero(result);
        return;
    }
    std::vector<double> values(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) values[static_cast<size_t>(i)] = ZVGR(args, i);
    // Ascending, NaNs after every number: a consistent order, so the selection
    // stays within the scratch array whatever the values.
    const auto less = [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; };
    const auto middle = values.begin() + argc / 2;
    std::nth_element(values.begin(), middle, values.end(), less);
    // For an even count the upper of the two middle values: no averaging.
    Builtin_SetNumber(result, *middle);
}

MATH_BUILTIN(choose) {
    if (argc <= 0) {
        SetZero(result);
        return;
    }
    const int i = std::min(static_cast<int>(Random_Int(argc)), argc - 1);
    CopyInto(result, args[i]);
}

// ---- geometry ----

MATH_BUILTIN(point_distance) {
    if (!Builtin_HasArgs(argc, 4)) return;
    const float dx = ZVGF(args, 2) - ZVGF(args, 0);
    const float dy = ZVGF(args, 3) - ZVGF(args, 1);
    Builtin_SetNumber(result, std::sqrt(dy * dy + dx * dx));
}

MATH_BUILTIN(point_distance_3d) {
    if (!Builtin_HasArgs(argc, 6)) return;
    const float dx = ZVGF(args, 3) - ZVGF(args, 0);
    const float dy = ZVGF(args, 4) - ZVGF(args, 1);
    const float dz = ZVGF(args, 5) - ZVGF(args, 2);
    Builtin_SetNumber(result, std::sqrt((dy * dy + dx * dx) + dz * dz));
}

MATH_BUILTIN(point_direction) {
    if (!Builtin_HasArgs(argc, 4)) return;
    const float x1 = ZVGF(args, 0);
    const float y1 = ZVGF(args, 1);
    const float x2 = ZVGF(args, 2);
    const float y2 = ZVGF(args, 3);
    Builtin_SetNumber(result, Math_PointDirection(x1, y1, x2, y2));
}

MATH_BUILTIN(lengthdir_x) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const float len = ZVGF(args, 0);
    const float dir = ZVGF(args, 1);
    Builtin_SetNumber(result, Math_LengthdirX(len, dir));
}

MATH_BUILTIN(lengthdir_y) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const float len = ZVGF(args, 0);
    const float dir = ZVGF(args, 1);
    Builtin_SetNumber(result, Math_LengthdirY(len, dir));
}

MATH_BUILTIN(dot_product) {
    if (!Builtin_HasArgs(argc, 4)) return;
    const double x1 = ZVGR(args, 0), y1 = ZVGR(args, 1);
    const double x2 = ZVGR(args, 2), y2 = ZVGR(args, 3);
    Builtin_SetNumber(result, y2 * y1 + x2 * x1);
}

MATH_BUILTIN(dot_product_3d) {
    if (!Builtin_HasArgs(argc, 6)) return;
    const double x1 = ZVGR(args, 0), y1 = ZVGR(args, 1), z1 = ZVGR(args, 2);
    const double x2 = ZVGR(args, 3), y2 = ZVGR(args, 4), z2 = ZVGR(args, 5);
    Builtin_SetNumber(result, z2 * z1 + (y2 * y1 + x2 * x1));
}

MATH_BUILTIN(dot_product_normalised) {
    if (!Builtin_HasArgs(argc, 4)) return;
    const float x1 = ZVGF(args, 0), y1 = ZVGF(args, 1);
    const float x2 = ZVGF(args, 2), y2 = ZVGF(args, 3);
    // A zero vector gives 0 / 0: NaN.
    const float d = (y2 * y1 + x2 * x1) / (std::sqrt(y2 * y2 + x2 * x2) * std::sqrt(y1 * y1 + x1 * x1));
    Builtin_SetNumber(result, d);
}

MATH_BUILTIN(dot_product_3d_normalised) {
    if (!Builtin_HasArgs(argc, 6)) return;
    const float x1 = ZVGF(args, 0), y1 = ZVGF(args, 1), z1 = ZVGF(args, 2);
    const float x2 = ZVGF(args, 3), y2 = ZVGF(args, 4), z2 = ZVGF(args, 5);
    const float d = (y2 * y1 + x2 * x1 + z2 * z1) /
                    (std::sqrt(y2 * y2 + x2 * x2 + z2 * z2) * std::sqrt(y1 * y1 + x1 * x1 + z1 * z1));
    Builtin_SetNumber(result, d);
}

MATH_BUILTIN(angle_difference) {
    // Registered with one argument, but reads two.
    if (!Builtin_HasArgs(argc, 2)) return;
    const float a = ZVGF(args, 0);
    const float b = ZVGF(args, 1);
    float r = std::fmod(a - b, 360.0f);
    r = std::fmod(r + 540.0f, 360.0f);
    Builtin_SetNumber(result, r - 180.0f);
}

// ---- epsilon ----

MATH_BUILTIN(math_get_epsilon) { Builtin_SetNumber(result, Math_Epsilon); }

MATH_BUILTIN(math_set_epsilon) {
    // An unusable value (negative, 1 or more, NaN) is ignored without a
    // message; the result stays undefined either way.
    if (!Builtin_HasArgs(argc, 1)) return;
    const double e = ZVGR(args, 0);
    if (e >= 0.0 && e < 1.0) Math_Epsilon = e == 0.0 ? kSmallestEpsilon : e;
}

// ---- random numbers ----

MATH_BUILTIN(random) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, Math_Random(ZVGR(args, 0)));
}

MATH_BUILTIN(random_range) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const double a = ZVGR(args, 0);
    const double b = ZVGR(args, 1);
    Builtin_SetNumber(result, Math_RandomRange(a, b));
}

MATH_BUILTIN(irandom) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const int64_t n = ZVGI64(args, 0);
    // 0..n inclusive: the bound moves one away from zero, counted in
    // unsigned arithmetic so that the extremes of the range do not overflow.
    const uint64_t r = RandomBelow(Magnitude(n) + 1);
    // r is a 63-bit draw reduced, so its negation fits.
    Builtin_SetNumber(result, static_cast<double>(n < 0 ? -static_cast<int64_t>(r) : static_cast<int64_t>(r)));
}

MATH_BUILTIN(irandom_range) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const int64_t a = ZVGI64(args, 0);
    const int64_t b = ZVGI64(args, 1);
    const int64_t lo = std::min(a, b);
    const int64_t hi = std::max(a, b);
    // The span in unsigned arithmetic: the whole 64-bit range wraps to 0.
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    const uint64_t r = RandomBelow(span);
    Builtin_SetNumber(result, static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(lo) + r)));
}

MATH_BUILTIN(random_get_seed) {
    RandomState state;
    Random_SaveState(&state);
    Builtin_SetNumber(result, static_cast<double>(state.seed));
}

MATH_BUILTIN(random_set_seed) {
    if (!Builtin_HasArgs(argc, 1)) return;
    if (SeedIsReadOnly()) return;
    Random_SetSeed(ZVGU32(args, 0));
    SetZero(result);
}

MATH_BUILTIN(randomize) {
    if (SeedIsReadOnly()) return;
    // The clock since start plus its start-up reading, folded to 32 bits.
    const uint64_t t = static_cast<uint64_t>(Timing_Time() + Clock_StartMicros());
    const uint32_t high = static_cast<uint32_t>(t >> 32);
    const uint32_t low = static_cast<uint32_t>(t);
    const uint32_t seed = (high + low) ^ ((low >> 16) & 0xFFFFu) ^ ((low & 0xFFFFu) << 16);
    Random_SetSeed(seed);
    Builtin_SetNumber(result, static_cast<double>(seed));
}

// ---- character codes ----

MATH_BUILTIN(chr) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // A negative code, taken as unsigned, takes the four-byte form; no code
    // point is refused. Code 0 ends the text at once: the empty string.
    const uint32_t c = static_cast<uint32_t>(ZVGI32(args, 0));
    char bytes[5];
    char* w = bytes;
    UTF8_Encode(w, c);
    *w = '\0';
    Builtin_SetString(result, bytes);
}

MATH_BUILTIN(ansi_char) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const char bytes[2] = {static_cast<char>(ZVGI32(args, 0) & 0xFF), '\0'};
    Builtin_SetString(result, bytes);
}

MATH_BUILTIN(ord) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // The terminator of an empty text decodes to 0.
    Builtin_SetNumber(result, static_cast<double>(UTF8_Peek(ZVGS(args, 0))));
}
