/*
 * Gives scripts colour arithmetic and access to the drawing state through thin handlers. A handler
 * converts its arguments, calls the graphics back end and writes the answer to result. No state is
 * held here: a setter hands its value on, and the matching getter asks the back end for it again.
 * Handlers that take arguments check the count before reading them. The handlers are local, so
 * scripts reach them through the names InitDrawStateFunctions registers.
 */
#include "functions/Function/Function_DrawState.h"

#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "graphics/Draw_Frame.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/text/Font.h"
#include "graphics/text/Text.h"
#include "graphics/view/Views.h"
#include "script/Code_Function.h"
#include "world/MainLoop.h"

// The three getters mask after shifting, so bits 24 to 31 do not reach an answer and a negative
// colour still gives 0 to 255. For 0x123456 red is 0x56, green 0x34 and blue 0x12.
int32_t Colour_GetRed(int32_t colour) { return colour & 0xFF; }
int32_t Colour_GetGreen(int32_t colour) { return (colour >> 8) & 0xFF; }
int32_t Colour_GetBlue(int32_t colour) { return (colour >> 16) & 0xFF; }

// Each component is cut to a byte before it is placed, so it cannot spill into its neighbour: 256
// becomes 0 and -1 becomes 255.
int32_t Colour_MakeRGB(int32_t r, int32_t g, int32_t b) { return (b & 0xFF) << 16 | (g & 0xFF) << 8 | (r & 0xFF); }

// Unlike Colour_MakeRGB, a component above 255 carries into the next one: (256, 0, 0) gives 256,
// which reads back as red 0 and green 1. The sum is unsigned because signed overflow is undefined
// in C++.
int32_t Colour_PackRGB(int32_t r, int32_t g, int32_t b) {
    // Wrapping 32-bit arithmetic: the components are not masked.
    const uint32_t packed =
        static_cast<uint32_t>(b) * 65536u + static_cast<uint32_t>(g) * 256u + static_cast<uint32_t>(r);
    // The cast keeps the bit pattern, so b = 32768 sets the top bit and the answer is negative.
    return static_cast<int32_t>(packed);
}

namespace {

// ---- colours ----

void F_MakeColourRGB(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // When the count check fails, args is not read and result stays as the caller passed it.
    if (!Builtin_HasArgs(argc, 3)) return;
    Builtin_SetNumber(result, Colour_PackRGB(ZVGI32(args, 0), ZVGI32(args, 1), ZVGI32(args, 2)));
}

void F_MakeColourHSV(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    float h = ZVGF(args, 0), s = ZVGF(args, 1), v = ZVGF(args, 2);
    // Clamping changes the three locals through their pointers, so it has to come before the
    // conversion that reads them.
    Colour_ClampHSV(&h, &s, &v);
    Builtin_SetNumber(result, static_cast<double>(Colour_HSVToRGB(h, s, v)));
}

void F_ColourGetRed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, Colour_GetRed(ZVGI32(args, 0)));
}

void F_ColourGetGreen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, Colour_GetGreen(ZVGI32(args, 0)));
}

void F_ColourGetBlue(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) Builtin_SetNumber(result, Colour_GetBlue(ZVGI32(args, 0)));
}

// Component 0 hue, 1 saturation, 2 value, each on 0..255 and not rounded.
void ColourHSVPart(RValue& result, int argc, RValue* args, int which) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // All three parts are computed whichever one is asked for. The argument which indexes this
    // array directly, so callers must pass 0, 1 or 2.
    float hsv[3] = {};
    Colour_RGBToHSV(static_cast<uint32_t>(ZVGI32(args, 0)), &hsv[0], &hsv[1], &hsv[2]);
    Builtin_SetNumber(result, hsv[which]);
}

void F_ColourGetHue(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ColourHSVPart(result, argc, args, 0);
}

void F_ColourGetSaturation(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ColourHSVPart(result, argc, args, 1);
}

void F_ColourGetValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ColourHSVPart(result, argc, args, 2);
}

void F_MergeColour(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    const uint32_t a = static_cast<uint32_t>(ZVGI32(args, 0)), b = static_cast<uint32_t>(ZVGI32(args, 1));
    // The third argument is the merge amount and goes on as a float, with no clamping here.
    Builtin_SetNumber(result, static_cast<double>(Colour_Merge(a, b, ZVGF(args, 2))));
}

// ---- draw colour, alpha and precision ----

void F_DrawSetColour(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) Draw_SetColour(ZVGI32(args, 0));
}

void F_DrawGetColour(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The mask hides whatever the stored colour holds above bit 23: 0xFF0000FF is reported as 255.
    // The value is still unsigned when it becomes a double, so scripts do not see a negative
    // colour.
    Builtin_SetNumber(result, static_cast<double>(Draw_GetColour() & 0xFFFFFFu));
}

void F_DrawSetAlpha(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) Draw_SetAlpha(ZVGF(args, 0));
}

void F_DrawGetAlpha(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, Draw_GetAlpha());
}

void F_DrawSetCirclePrecision(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) Draw_SetCirclePrecision(ZVGI32(args, 0));
}

void F_DrawGetCirclePrecision(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, Draw_GetCirclePrecision());
}

// ---- font and alignment ----

void F_DrawSetFont(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) Font_SetCurrent(ZVGI32(args, 0));
}

void F_DrawGetFont(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetNumber(result, Font_GetCurrent()); }

void F_DrawSetHalign(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // The number goes on unchecked, as it does for the vertical alignment, so the treatment of
    // unlisted values is up to the text back end.
    if (Builtin_HasArgs(argc, 1)) GR_Text_SetHAlign(ZVGI32(args, 0));
}

void F_DrawSetValign(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) GR_Text_SetVAlign(ZVGI32(args, 0));
}

void F_DrawGetHalign(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetNumber(result, GR_Text_GetHAlign()); }
void F_DrawGetValign(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetNumber(result, GR_Text_GetVAlign()); }

// ---- switches ----

void F_DrawEnableDrawEvent(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) Run_SetDrawEnabled(ZVGB(args, 0));
}

void F_ShaderEnableCornerId(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) Draw_SetCornerId(ZVGB(args, 0));
}

void F_DrawEnableSwfAA(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) Draw_SetVectorAA(ZVGB(args, 0));
}

void F_DrawSetSwfAALevel(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (Builtin_HasArgs(argc, 1)) Draw_SetVectorAALevel(ZVGF(args, 0));
}

void F_DrawGetSwfAALevel(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, Draw_GetVectorAALevel());
}

void F_DrawEnableSkeletonBlendModes(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Draw_SetSkeletonBlendModes(ZVGB(args, 0));
    // This switch also answers a number, -1, where the other setters here leave result untouched.
    Builtin_SetNumber(result, -1.0);
}

void F_DrawGetEnableSkeletonBlendModes(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The flag is turned into 1 or 0 because scripts receive it as a number.
    Builtin_SetNumber(result, Draw_GetSkeletonBlendModes() ? 1.0 : 0.0);
}

// ---- clears and pixel reads ----

void F_DrawClear(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // The alpha byte is forced to 255 whatever the script passed, so 0x0000FF is cleared as
    // 0xFF0000FF. A chosen alpha needs draw_clear_alpha.
    if (Builtin_HasArgs(argc, 1)) Draw_Clear(static_cast<uint32_t>(ZVGI32(args, 0)) | 0xFF000000u);
}

void F_DrawClearAlpha(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    // Reading the colour in its own statement fixes the order of the two conversions; as arguments
    // of one call their order would be unspecified.
    const int32_t colour = ZVGI32(args, 0);
    Draw_ClearAlpha(colour, ZVGF(args, 1));
}

// The main render target's pixel under room point (x, y) of the current
// view, as 0xAABBGGRR; 0 when it cannot be read.
double ReadPixel(int argc, RValue* args) {
    // Missing arguments give 0 here, so both pixel builtins write a number to result in that case
    // too.
    if (!Builtin_HasArgs(argc, 2)) return 0.0;
    const float x = ZVGF(args, 0), y = ZVGF(args, 1);
    int px = 0, py = 0;
    // The position is given in room units, while the target is read by whole pixels, so it is
    // converted through the current view first.
    GR_View_RoomToTarget(Draw_GetCurrentView(), x, y, &px, &py);
    double value = 0.0;
    // On failure value is ignored, whatever the call may have left in it.
    if (!GR_GetPixel(px, py, &value)) return 0.0;
    return value;
}

void F_DrawGetPixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const double value = ReadPixel(argc, args);
    // The double goes back to an integer because bits cannot be masked on a double. A pixel
    // 0x80402010 is reported as 0x402010. Black and an unreadable pixel both give 0.
    Builtin_SetNumber(result, static_cast<double>(static_cast<uint32_t>(value) & 0xFFFFFFu));
}

void F_DrawGetPixelExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The alpha byte is kept here. A double holds any 32-bit value exactly, so an alpha of 128 or
    // more does not turn the answer negative.
    Builtin_SetNumber(result, ReadPixel(argc, args));
}

}  // namespace

// The color and colour spellings share one handler, so they cannot drift apart. The count given
// for a name has to match the count its handler checks; change both together.
void InitDrawStateFunctions() {
    Function_Add("make_color_rgb", F_MakeColourRGB, 3, 0);
    Function_Add("make_colour_rgb", F_MakeColourRGB, 3, 0);
    Function_Add("make_color_hsv", F_MakeColourHSV, 3, 0);
    Function_Add("make_colour_hsv", F_MakeColourHSV, 3, 0);
    Function_Add("color_get_red", F_ColourGetRed, 1, 0);
    Function_Add("colour_get_red", F_ColourGetRed, 1, 0);
    Function_Add("color_get_green", F_ColourGetGreen, 1, 0);
    Function_Add("colour_get_green", F_ColourGetGreen, 1, 0);
    Function_Add("color_get_blue", F_ColourGetBlue, 1, 0);
    Function_Add("colour_get_blue", F_ColourGetBlue, 1, 0);
    Function_Add("color_get_hue", F_ColourGetHue, 1, 0);
    Function_Add("colour_get_hue", F_ColourGetHue, 1, 0);
    Function_Add("color_get_saturation", F_ColourGetSaturation, 1, 0);
    Function_Add("colour_get_saturation", F_ColourGetSaturation, 1, 0);
    Function_Add("color_get_value", F_ColourGetValue, 1, 0);
    Function_Add("colour_get_value", F_ColourGetValue, 1, 0);
    Function_Add("merge_color", F_MergeColour, 3, 0);
    Function_Add("merge_colour", F_MergeColour, 3, 0);
    Function_Add("draw_set_color", F_DrawSetColour, 1, 0);
    Function_Add("draw_set_colour", F_DrawSetColour, 1, 0);
    Function_Add("draw_get_color", F_DrawGetColour, 0, 0);
    Function_Add("draw_get_colour", F_DrawGetColour, 0, 0);
    Function_Add("draw_set_alpha", F_DrawSetAlpha, 1, 0);
    Function_Add("draw_get_alpha", F_DrawGetAlpha, 0, 0);
    Function_Add("draw_set_circle_precision", F_DrawSetCirclePrecision, 1, 0);
    Function_Add("draw_get_circle_precision", F_DrawGetCirclePrecision, 0, 0);
    Function_Add("draw_set_font", F_DrawSetFont, 1, 0);
    Function_Add("draw_get_font", F_DrawGetFont, 0, 0);
    Function_Add("draw_set_halign", F_DrawSetHalign, 1, 0);
    Function_Add("draw_set_valign", F_DrawSetValign, 1, 0);
    Function_Add("draw_get_halign", F_DrawGetHalign, 0, 0);
    Function_Add("draw_get_valign", F_DrawGetValign, 0, 0);
    Function_Add("draw_enable_drawevent", F_DrawEnableDrawEvent, 1, 0);
    Function_Add("shader_enable_corner_id", F_ShaderEnableCornerId, 1, 0);
    Function_Add("draw_enable_swf_aa", F_DrawEnableSwfAA, 1, 0);
    Function_Add("draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1, 0);
    Function_Add("draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0, 0);
    Function_Add("draw_enable_skeleton_blendmodes", F_DrawEnableSkeletonBlendModes, 1, 0);
    Function_Add("draw_get_enable_skeleton_blendmodes", F_DrawGetEnableSkeletonBlendModes, 0, 0);
    Function_Add("draw_clear", F_DrawClear, 1, 0);
    Function_Add("draw_clear_alpha", F_DrawClearAlpha, 2, 0);
    Function_Add("draw_getpixel", F_DrawGetPixel, 2, 0);
    Function_Add("draw_getpixel_ext", F_DrawGetPixelExt, 2, 0);
}
