// Small numeric helpers shared by animation code.
#pragma once
#include <cmath>

// Wraps a into [0, b); a is returned unchanged when b <= 0 or a is already in range.
inline float Math_WrapFloat(float a, float b) {
    if (b <= 0.0f || (a >= 0.0f && a < b)) return a;
    return std::fmod(std::fmod(a, b) + b, b);
}
