// The numeric entry points compiled scripts call directly, without an argument
// array or the builtin registry, and the state the math and random builtins
// share. Each entry computes exactly what the builtin of the same name does.
// Main thread only.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"
#include "core/Compare.h"

// The comparison epsilon of reals (1e-05 at start). It is the very variable
// value comparison reads, so math_set_epsilon changes every comparison.
inline double& Math_Epsilon = MathEpsilon;

// Set while a rollback game runs: random_set_seed and randomize then refuse
// to change the seed. Written only by the rollback layer.
extern bool RandomSeedReadOnly;

// abs: the sign bit cleared (abs of -0 is 0, NaN stays NaN).
double Math_Abs(double x);
// sign: 1 above 0, 0 for 0 and -0, -1 below 0 and for NaN.
double Math_Sign(double x);
// (x * pi) / 180.
double Math_DegToRad(double x);
// lengthdir_x / lengthdir_y in single precision, before widening.
float Math_LengthdirX(float len, float dir);
float Math_LengthdirY(float len, float dir);
// point_direction in single precision: degrees in [0, 360), y pointing down.
float Math_PointDirection(float x1, float y1, float x2, float y2);
// A real in [0, x) (in (x, 0] for negative x).
double Math_Random(double x);
// A real between a and b, in either order.
double Math_RandomRange(double a, double b);
// Fill result as min, max and choose fill theirs: a copy of the chosen
// argument (the real 0 with no arguments); what result held is released.
// Returns result.
RValue* Math_Min(RValue* result, int argc, RValue** args);
RValue* Math_Max(RValue* result, int argc, RValue** args);
RValue* Math_Choose(RValue* result, int argc, RValue** args);

// A uniform integer in [0, n) for positive n and in (n, 0] for negative n,
// made of two generator draws (low word first); 0 for n = 0.
int64_t Random_Int64(int64_t n);
