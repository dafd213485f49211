// The current draw settings every draw reads: the packed draw colour and
// alpha, the draw depth (z of every vertex written), the circle precision and
// its tables, the corner-id switch and the flag that suspends sprite culling.
#pragma once
#include <cstdint>

// colour := alpha << 24 | colour & 0xFFFFFF (colour 0xBBGGRR).
void Draw_SetColour(int32_t colour);
// Clamped to 0..1; the alpha byte is trunc(alpha x 255).
void Draw_SetAlpha(float alpha);
uint32_t Draw_GetColour();
float Draw_GetAlpha();
// Vertex colours (0xAABBGGRR) of the four corners of a quad: top-left,
// top-right, bottom-right, bottom-left. White (colour & 0xFFFFFF == 0xFFFFFF)
// is served from cached buffers; the result stays valid until the next call.
const uint32_t* Draw_GetQuadColours(int32_t colour, float alpha);
float GR_GetDrawDepth();
void GR_SetDrawDepth(float depth);
bool Draw_GetCornerId();
void Draw_SetCornerId(bool on);
// While set, sprite drawing skips its frustum test. Saved and restored by
// the surface stack and by the room renderer around each of its sprite draws.
extern uint8_t DrawRoom_CullSuspended;
// Divisions of a full circle for circles, ellipses and round rectangles:
// 4..64 and a multiple of 4 (below 4 gives 4, above 64 gives 64, others are
// rounded down). The tables hold cos and sin of 2*pi*i/precision for
// i = 0..precision (entry precision is the full turn), made once per change.
int Draw_GetCirclePrecision();
void Draw_SetCirclePrecision(int n);
// Precision 24 and its tables (start-up).
void Draw_InitCircleTables();
const float* Draw_GetCircleCos();
const float* Draw_GetCircleSin();
// Switches read by vector and skeleton sprite drawing; the anti-alias level
// is clamped to 0..1.
bool Draw_GetVectorAA();
void Draw_SetVectorAA(bool on);
float Draw_GetVectorAALevel();
void Draw_SetVectorAALevel(float level);
bool Draw_GetSkeletonBlendModes();
void Draw_SetSkeletonBlendModes(bool on);
// Back to the start-up values (a game restart).
void DrawState_Reset();
