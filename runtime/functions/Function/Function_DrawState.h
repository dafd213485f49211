// The draw-state and colour builtins: the draw colour and alpha, the circle
// precision, font and text alignment, the draw switches, the colour functions
// of scripts, clears of the render target and pixel reads. Colours are
// 0xBBGGRR (red in the low byte). Main thread only.
#pragma once
#include <cstdint>

// colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF.
int32_t Colour_GetRed(int32_t colour);
int32_t Colour_GetGreen(int32_t colour);
int32_t Colour_GetBlue(int32_t colour);
// (b & 0xFF) << 16 | (g & 0xFF) << 8 | (r & 0xFF).
int32_t Colour_MakeRGB(int32_t r, int32_t g, int32_t b);
// b * 65536 + g * 256 + r with the components not masked (particle colours).
int32_t Colour_PackRGB(int32_t r, int32_t g, int32_t b);

// The clears of the render target (Draw_Clear, Draw_ClearAlpha) belong to the frame.
#include "graphics/Draw_Frame.h"

// Registrar of the graphics family, order 0: the draw-state and colour builtins.
void InitDrawStateFunctions();
