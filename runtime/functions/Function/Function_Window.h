// The window and display builtins (caption, colour, cursor, size, position,
// border, full screen, mouse; display size, refresh rate and cursor; frame
// timing switches and the display reset), and the small value builders that
// builtins of several families use to return arrays and surface pixels.
// Main thread only.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"
#include "script/BuiltinResult.h"

// Registers the window and display builtins (the graphics family, after the
// drawing builtins).
void InitWindowFunctions();

// ---- value builders ----

// RValue_SetRealArray is the script layer's (script/BuiltinResult.h).
// result becomes a new array of count elements: texts[i] as a string when it
// is not null (texts may be null altogether), else numbers[i].
void RValue_SetMixedArray(RValue* result, int count, const double* numbers, const char* const* texts);
// The array held by arrayValue grows by one element, a copy of value;
// nothing when arrayValue holds no array.
void RValue_ArrayAppend(RValue* arrayValue, const RValue* value);
// The array's length; -1 when the value holds no array.
int RValue_ArrayLength(const RValue* value);
// The surface pixel at pixel (in the surface format's layout) as a script
// value: 1 when converted, -1 (and the number 0) for a format with no
// conversion, 0 for a null pixel (result untouched).
int Surface_PixelToValue(RValue* result, const void* pixel, int format);
