/*
 * Connects the display and window builtins of the script language to the graphics, timing and main
 * loop layers. Most are thin: a setter checks its argument count, converts the arguments and makes
 * one call, while a getter stores one number in the result. Besides these, the code has helpers
 * that build, extend and measure script arrays, and a converter from raw surface pixels to script
 * values. InitWindowFunctions ties the script names to the functions, and several names share one
 * function.
 */
#include "functions/Function/Function_Window.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/Timing.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/view/Views.h"
#include "script/Code_Function.h"
#include "shell/Window.h"
#include "shell/WindowGeometry.h"
#include "world/MainLoop.h"

namespace {

// A builtin given fewer arguments than it reads does nothing: reading past
// the caller's arguments would touch memory that is not there.
// ---- display ----

void F_DisplayGetWidth(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_GetDisplayWidth());
}

void F_DisplayGetHeight(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_GetDisplayHeight());
}

void F_DisplayGetFrequency(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_GetDisplayFrequency());
}

// Builtins that only answer 0 (display_get_orientation and the settings of
// other platforms).
void F_Zero(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetNumber(result, 0.0); }

// Builtins of other platforms that do nothing at all.
void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

void F_DisplayMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_Display_GetMouseX());
}

void F_DisplayMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_Display_GetMouseY());
}

void F_DisplayMouseSet(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    // Declarators are evaluated from left to right, whereas the order of function arguments is
    // unspecified in C++. Reading into locals first therefore converts the arguments in script
    // order; the other builtins with several arguments do the same.
    const int x = ZVGI32(args, 0), y = ZVGI32(args, 1);
    GR_Display_SetMousePosition(x, y);
}

void F_DisplayReset(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const int aa = ZVGI32(args, 0);
    // Registered with one argument but called with two; without the second
    // the vertical sync stays as it is.
    const bool vsync = argc >= 2 ? ZVGB(args, 1) : GR_D3D_GetVSync();
    // Only the low 8 bits of the level are kept, so 260 becomes 4. Both settings are stored before
    // the reset is requested, so that the reset finds the new values.
    GR_D3D_SetAALevel(aa & 0xFF);
    GR_D3D_SetVSync(vsync);
    GR_SetDisplayResetRequest(1);
}

void F_DisplaySetSleepMargin(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Timing_SetSleepMargin(ZVGI32(args, 0));
}

void F_DisplayGetSleepMargin(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, Timing_GetSleepMargin());
}

void F_DisplaySetTimingMethod(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // A number other than 0 and 1 is ignored, and the current method stays.
    const int method = ZVGI32(args, 0);
    // 0 paces frames by sleeping, 1 by the present step's wait.
    if (method == 0 || method == 1) Run_Pacing().timingMethod = method;
}

void F_DisplayGetTimingMethod(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Any stored method other than 0 reads as 1.
    Builtin_SetNumber(result, Run_Pacing().timingMethod == 0 ? 0.0 : 1.0);
}

// ---- window ----

void F_WindowGetCaption(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The old value is released first because RValue_InitString then writes a new string over it.
    RValue_Destroy(&result);
    RValue_InitString(&result, GR_Window_GetCaption());
    result.flags = 0;
}

void F_WindowSetCaption(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    GR_Window_SetCaption(ZVGS(args, 0));
}

void F_WindowGetColour(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Drops the top byte, so the script gets a plain 24-bit colour: 0xFF336699 reads as 0x336699.
    Builtin_SetNumber(result, GR_Window_GetColour() & 0xFFFFFFu);
}

void F_WindowSetColour(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // All 32 bits are passed on, and the cast keeps the bit pattern of a negative number: -1
    // becomes 0xFFFFFFFF. The getter masks the top byte away, so a value can read back differently
    // from how it was set.
    GR_Window_SetColour(static_cast<uint32_t>(ZVGI32(args, 0)));
}

void F_WindowGetCursor(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_Window_GetCursor());
}

void F_WindowSetCursor(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    GR_Window_SetCursor(ZVGI32(args, 0));
}

void F_WindowGetFullscreen(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Answers the numbers 1 and 0, not a script boolean.
    Builtin_SetNumber(result, GR_Window_GetFullscreen() ? 1.0 : 0.0);
}

void F_WindowSetFullscreen(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    GR_Window_SetFullscreen(ZVGB(args, 0));
}

void F_WindowGetShowBorder(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_Window_GetShowBorder() ? 1.0 : 0.0);
}

void F_WindowSetShowBorder(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    GR_Window_SetShowBorder(ZVGB(args, 0));
}

// No builtin hides the window: it always reads as visible.
void F_WindowGetVisible(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetNumber(result, 1.0); }

void F_WindowGetWidth(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_Window_GetWidth());
}

void F_WindowGetHeight(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_Window_GetHeight());
}

void F_WindowGetX(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetNumber(result, GR_Window_GetX()); }

void F_WindowGetY(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetNumber(result, GR_Window_GetY()); }

void F_WindowSetPosition(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const int x = ZVGI32(args, 0), y = ZVGI32(args, 1);
    GR_Window_SetPosition(x, y);
}

void F_WindowSetSize(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const int w = ZVGI32(args, 0), h = ZVGI32(args, 1);
    GR_Window_SetSize(w, h);
}

void F_WindowSetRectangle(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 4)) return;
    const int x = ZVGI32(args, 0), y = ZVGI32(args, 1), w = ZVGI32(args, 2), h = ZVGI32(args, 3);
    GR_Window_SetRectangle(x, y, w, h);
}

void F_WindowSetMinWidth(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // The four limit setters pass their number straight on. Nothing at this level compares a
    // minimum with its maximum or with the current size.
    if (Builtin_HasArgs(argc, 1)) GR_Window_SetMinWidth(ZVGI32(args, 0));
}

void F_WindowSetMaxWidth(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) GR_Window_SetMaxWidth(ZVGI32(args, 0));
}

void F_WindowSetMinHeight(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) GR_Window_SetMinHeight(ZVGI32(args, 0));
}

void F_WindowSetMaxHeight(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) GR_Window_SetMaxHeight(ZVGI32(args, 0));
}

void F_WindowCenter(RValue&, CInstance*, CInstance*, int, RValue*) { GR_Window_Center(); }

void F_WindowMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_Window_GetMouseX());
}

void F_WindowMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_Window_GetMouseY());
}

void F_WindowMouseSet(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const int x = ZVGI32(args, 0), y = ZVGI32(args, 1);
    GR_Window_SetMousePos(x, y);
}

void F_WindowViewMouseGetX(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // With too few arguments the result is left as the caller prepared it. The view number is not
    // range-checked here but handed on as given.
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, GR_View_MouseRoomX(ZVGI32(args, 0)));
}

void F_WindowViewMouseGetY(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, GR_View_MouseRoomY(ZVGI32(args, 0)));
}

void F_WindowViewsMouseGetX(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Takes no view number, unlike the window_view_ pair above, and asks for the room position of
    // mouse device 0.
    Builtin_SetNumber(result, GR_GetDeviceMouseRoomX(0));
}

void F_WindowViewsMouseGetY(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_GetDeviceMouseRoomY(0));
}

void F_WindowGetVisibleRects(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 4)) return;
    const double x1 = ZVGR(args, 0), y1 = ZVGR(args, 1), x2 = ZVGR(args, 2), y2 = ZVGR(args, 3);
    std::vector<double> rects;
    const int count = GR_Window_GetMonitorRects(x1, y1, x2, y2, &rects);
    // Each rectangle entry takes 8 numbers, laid one after another in a flat array: a count of 2
    // gives a length of 16. GR_Window_GetMonitorRects must therefore have filled the vector with
    // at least count * 8 values.
    RValue_SetRealArray(&result, count * 8, rects.data());
}

// IEEE half-precision bits to a float (subnormals, infinities and NaN kept).
float HalfToFloat(uint16_t h) {
    // The layout is 1 sign bit, 5 exponent bits and 10 mantissa bits. For 0xC000 the sign is 1,
    // the exponent 16 and the mantissa 0, so the magnitude is 1024 * 2^-9 = 2 and the result is
    // -2.
    const uint32_t sign = (h >> 15) & 1u;
    const int exponent = (h >> 10) & 0x1F;
    const uint32_t mantissa = h & 0x3FFu;
    float magnitude;
    // Exponent 0 has no implied leading bit, so the mantissa counts steps of 2^-24, and a zero
    // mantissa gives 0. Normal numbers add that bit as 0x400. The 25 is the exponent bias of 15
    // plus the 10 mantissa bits that were read as an integer: 0x3C00 has exponent 15 and gives
    // 1024 * 2^-10 = 1.
    if (exponent == 0)
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa == 0 ? INFINITY : NAN;
    else
        magnitude = std::ldexp(static_cast<float>(mantissa | 0x400u), exponent - 25);
    // The sign is applied last, so it also reaches zero and infinity: 0x8000 gives -0.0.
    return sign ? -magnitude : magnitude;
}

// Reads the element at index, counted in units of T and not in bytes: index 3 of a uint16_t reads
// bytes 6 and 7. Copying with memcpy avoids any alignment demand on the pixel pointer, but T must
// be a type that can be copied bytewise.
template <typename T>
T Load(const void* p, int index = 0) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + index * sizeof(T), sizeof(T));
    return v;
}

}  // namespace

// ---- value builders ----

void RValue_SetMixedArray(RValue* result, int count, const double* numbers, const char* const* texts) {
    // The old value goes first, so numbers and texts must not point into what result held. Either
    // list may be null, but one that is given needs count entries.
    RValue_Destroy(result);
    RefDynamicArrayOfRValue* array = Array_Create(count);
    for (int i = 0; i < array->length; ++i) {
        // A non-null text wins over the number at the same index. Numbers {5, 7} with texts {null,
        // "a"} give [5, "a"], and the 7 is not used. Without a text or a number list the element
        // is 0.
        if (texts && texts[i])
            RValue_InitString(&array->items[i], texts[i]);
        else
            array->items[i].real = numbers ? numbers[i] : 0.0;
    }
    result->arr = array;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
}

void RValue_ArrayAppend(RValue* arrayValue, const RValue* value) {
    // Anything but a real array, or a null value to append, makes the call a silent no-op.
    if (!arrayValue || arrayValue->Kind() != VALUE_ARRAY || !arrayValue->arr || !value) return;
    RefDynamicArrayOfRValue* array = arrayValue->arr;
    // The scope object lives until the function returns, so the array stays protected for the
    // whole store below.
    GCProtectScope protect(array);
    // Index length is one past the last element, so the store extends the array: with 3 elements
    // the value goes to index 3 and the length becomes 4.
    RValue_SetArrayElement(arrayValue, value, nullptr, array->length);
}

int RValue_ArrayLength(const RValue* value) {
    // Returns -1 for something that is not an array, which callers can tell apart from the 0 of an
    // empty one.
    if (!value || value->Kind() != VALUE_ARRAY || !value->arr) return -1;
    return value->arr->length;
}

// Returns 1 when a pixel was converted, 0 for a null pixel with result untouched, and -1 for an
// unhandled format with result set to 0. Formats 6, 11, 12 and 13 answer one number; 9, 10, 14 and
// 15 answer an array of four. The pointer must cover the bytes the format reads: from 1 for format
// 12 up to 16 for format 15.
int Surface_PixelToValue(RValue* result, const void* pixel, int format) {
    if (!pixel) return 0;
    switch (format) {
    case 6:
        // The 32 bits are read as unsigned, so a set top bit gives a large positive number and not
        // a negative one.
        Builtin_SetNumber(*result, Load<uint32_t>(pixel));
        return 1;
    case 11: {
        const uint16_t p = Load<uint16_t>(pixel);
        // Stretches a 4-bit channel over the 8-bit range: 0 stays 0 and 15 becomes 255. The cast
        // drops any fraction.
        auto expand = [](uint32_t n) { return static_cast<uint32_t>(static_cast<double>(n) / 15.0 * 255.0); };
        // From the top, the four nibbles are alpha, red, green and blue.
        const uint32_t a = expand((p >> 12) & 0xF), r = expand((p >> 8) & 0xF), g = expand((p >> 4) & 0xF),
                       b = expand(p & 0xF);
        // Repacks with red in the lowest byte and blue above green, which is not the order of the
        // source pixel: 0xFF00 has full alpha and red and becomes 0xFF0000FF. The channels are
        // unsigned, so shifting 255 by 24 does not overflow a signed int.
        Builtin_SetNumber(*result, (a << 24) | (b << 16) | (g << 8) | r);
        return 1;
    }
    case 12:
        Builtin_SetNumber(*result, Load<uint8_t>(pixel));
        return 1;
    case 13:
        Builtin_SetNumber(*result, Load<uint16_t>(pixel));
        return 1;
    case 9: {
        // One stored channel goes first and the other three are filled with 0, so the script gets
        // four elements, as it does for the four-channel formats.
        const double v[4] = {HalfToFloat(Load<uint16_t>(pixel)), 0.0, 0.0, 0.0};
        RValue_SetRealArray(result, 4, v);
        return 1;
    }
    case 10: {
        // Padded in the same way as format 9, but the channel is a full 32-bit float and needs no
        // conversion from half precision.
        const double v[4] = {Load<float>(pixel), 0.0, 0.0, 0.0};
        RValue_SetRealArray(result, 4, v);
        return 1;
    }
    case 14: {
        double v[4];
        // The four halves lie at byte offsets 0, 2, 4 and 6, and keep their stored order in the
        // array.
        for (int i = 0; i < 4; ++i) v[i] = HalfToFloat(Load<uint16_t>(pixel, i));
        RValue_SetRealArray(result, 4, v);
        return 1;
    }
    case 15: {
        double v[4];
        // The same for four full floats, at byte offsets 0, 4, 8 and 12.
        for (int i = 0; i < 4; ++i) v[i] = Load<float>(pixel, i);
        RValue_SetRealArray(result, 4, v);
        return 1;
    }
    default:
        // The result still gets a valid number, so a caller that ignores the return value reads 0.
        Builtin_SetNumber(*result, 0.0);
        return -1;
    }
}

void InitWindowFunctions() {
    // For the builtins that read arguments, the first number given here equals the count their
    // Builtin_HasArgs check asks for. Change the two together.
    Function_Add("display_get_width", F_DisplayGetWidth, 0, 0);
    Function_Add("display_get_height", F_DisplayGetHeight, 0, 0);
    Function_Add("display_get_frequency", F_DisplayGetFrequency, 0, 0);
    Function_Add("display_get_orientation", F_Zero, 0, 0);
    Function_Add("display_mouse_get_x", F_DisplayMouseGetX, 0, 0);
    Function_Add("display_mouse_get_y", F_DisplayMouseGetY, 0, 0);
    Function_Add("display_mouse_set", F_DisplayMouseSet, 2, 0);
    Function_Add("display_reset", F_DisplayReset, 1, 0);
    Function_Add("display_set_sleep_margin", F_DisplaySetSleepMargin, 1, 0);
    Function_Add("display_get_sleep_margin", F_DisplayGetSleepMargin, 0, 0);
    Function_Add("display_set_timing_method", F_DisplaySetTimingMethod, 1, 0);
    Function_Add("display_get_timing_method", F_DisplayGetTimingMethod, 0, 0);
    // These two setters answer 0 and ignore their argument.
    Function_Add("display_set_windows_alternate_sync", F_Zero, 1, 0);
    Function_Add("display_set_ui_visibility", F_Zero, 1, 0);

    Function_Add("window_get_caption", F_WindowGetCaption, 0, 0);
    Function_Add("window_set_caption", F_WindowSetCaption, 1, 0);
    // Both spellings of colour lead to the same function, for the getter and for the setter.
    Function_Add("window_get_color", F_WindowGetColour, 0, 0);
    Function_Add("window_get_colour", F_WindowGetColour, 0, 0);
    Function_Add("window_set_color", F_WindowSetColour, 1, 0);
    Function_Add("window_set_colour", F_WindowSetColour, 1, 0);
    Function_Add("window_get_cursor", F_WindowGetCursor, 0, 0);
    Function_Add("window_set_cursor", F_WindowSetCursor, 1, 0);
    Function_Add("window_get_fullscreen", F_WindowGetFullscreen, 0, 0);
    Function_Add("window_set_fullscreen", F_WindowSetFullscreen, 1, 0);
    Function_Add("window_get_showborder", F_WindowGetShowBorder, 0, 0);
    Function_Add("window_set_showborder", F_WindowSetShowBorder, 1, 0);
    Function_Add("window_get_visible", F_WindowGetVisible, 0, 0);
    Function_Add("window_get_width", F_WindowGetWidth, 0, 0);
    Function_Add("window_get_height", F_WindowGetHeight, 0, 0);
    Function_Add("window_get_x", F_WindowGetX, 0, 0);
    Function_Add("window_get_y", F_WindowGetY, 0, 0);
    Function_Add("window_set_position", F_WindowSetPosition, 2, 0);
    Function_Add("window_set_size", F_WindowSetSize, 2, 0);
    Function_Add("window_set_rectangle", F_WindowSetRectangle, 4, 0);
    Function_Add("window_set_min_width", F_WindowSetMinWidth, 1, 0);
    Function_Add("window_set_max_width", F_WindowSetMaxWidth, 1, 0);
    Function_Add("window_set_min_height", F_WindowSetMinHeight, 1, 0);
    Function_Add("window_set_max_height", F_WindowSetMaxHeight, 1, 0);
    Function_Add("window_center", F_WindowCenter, 0, 0);
    Function_Add("window_mouse_get_x", F_WindowMouseGetX, 0, 0);
    Function_Add("window_mouse_get_y", F_WindowMouseGetY, 0, 0);
    Function_Add("window_mouse_set", F_WindowMouseSet, 2, 0);
    Function_Add("window_view_mouse_get_x", F_WindowViewMouseGetX, 1, 0);
    Function_Add("window_view_mouse_get_y", F_WindowViewMouseGetY, 1, 0);
    Function_Add("window_views_mouse_get_x", F_WindowViewsMouseGetX, 0, 0);
    Function_Add("window_views_mouse_get_y", F_WindowViewsMouseGetY, 0, 0);
    Function_Add("window_get_visible_rects", F_WindowGetVisibleRects, 4, 0);
    // These settings have no state behind them and read as 0, whatever the matching setters below
    // were given.
    Function_Add("window_get_showicons", F_Zero, 0, 0);
    Function_Add("window_get_stayontop", F_Zero, 0, 0);
    Function_Add("window_get_sizeable", F_Zero, 0, 0);
    // Unlike the names bound to F_Zero, these do not write a result either.
    Function_Add("window_set_visible", F_Nothing, 1, 0);
    Function_Add("window_set_showicons", F_Nothing, 1, 0);
    Function_Add("window_set_stayontop", F_Nothing, 1, 0);
    Function_Add("window_set_sizeable", F_Nothing, 1, 0);
    Function_Add("window_default", F_Nothing, 0, 0);
    Function_Add("window_view_mouse_set", F_Nothing, 3, 0);
    Function_Add("window_views_mouse_set", F_Nothing, 2, 0);
}
