// The shapes scripts draw: points, lines, wide lines, rectangles, round
// rectangles, triangles, circles and ellipses, arrows, buttons, health bars,
// paths and the script-built primitive. Each shape reserves exactly the
// vertices it writes in the shared vertex batch, with the white texture
// bound, so shapes, sprites and text of one frame share one stream of
// batched draws. Shapes read the draw state: the packed draw colour and
// alpha, the circle precision and its tables and the draw depth (z of every
// vertex). Most shapes add one pixel to their coordinates, as each says.
// Colours are 0xBBGGRR (red in the low byte); the forms ending in Colour put
// the draw alpha on their colours, the plain forms use the packed draw colour.
// Main thread only.
#pragma once
#include <cstdint>

// The batch's vertex layouts (ColourVertex, TexturedVertex) belong to the device.
#include "graphics/device/BatchVertex.h"

void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, int32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, int32_t c1, int32_t c2);
// A quad of width w around the line; a line of length 0 draws nothing.
void Draw_LineWidth(float x1, float y1, float x2, float y2, float w);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, int32_t c1, int32_t c2);
// c1 at (x1, y1), c2 at (x2, y1), c3 at (x2, y2), c4 at (x1, y2). x2 and y2
// get the pixel offset, x1 and y1 none; the corners are then ordered and an
// integral far edge moves out by 0.01.
void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void Draw_RectangleColour(float x1, float y1, float x2, float y2, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                          bool outline);
// Corner radii rx, ry, capped by the box; c1 the centre, c2 the edge.
void Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, int32_t c1, int32_t c2,
                          bool outline);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, int32_t c1, int32_t c2,
                         int32_t c3, bool outline);
// The ellipse in the box (x - r, y - r, x + r, y + r); c1 the centre, c2 the edge.
void Draw_Circle(float x, float y, float r, bool outline);
void Draw_CircleColour(float x, float y, float r, int32_t c1, int32_t c2, bool outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, int32_t c1, int32_t c2, bool outline);
// The cores, with colours that already carry their alpha (0xAABBGGRR).
// Filled ellipse: precision triangles about the centre; outline: a strip of
// precision + 1 points.
void Draw_EllipsePrimitive(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
// A fan (or, outlined, a closed strip) of precision + 6 vertices.
void Draw_RoundRectPrimitive(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre,
                             uint32_t edge, bool outline);
// A line with a head of at most size pixels at (x2, y2); length 0 draws nothing.
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
// A bevelled box: light over dark when up, the face in the draw colour.
void Draw_Button(float x1, float y1, float x2, float y2, bool up);
// amount 0..100 (clamped); direction 0 grows right, 1 left, 2 down, 3 up
// (anything else as 0); the bar's colour runs from mincol through their
// middle to maxcol.
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, int32_t backcol, int32_t mincol,
                    int32_t maxcol, int32_t direction, bool showback, bool showborder);

// ---- the script-built primitive ----
// At most this many vertices are kept between a begin and an end.
constexpr int DRAW_PRIMITIVE_MAX_VERTICES = 1001;
// Starts a primitive of the kind (1 point list .. 6 triangle fan) with a
// texture handle: a drawable texture index, -1 for none, or a texture-page
// entry of the loaded data. Anything else raises "Illegal texture supplied."
// and leaves the primitive without a texture.
void Draw_PrimitiveBegin(int32_t kind, int64_t handle);
// Vertices beyond the limit are dropped. u, v are on the texture-page entry's
// own image when the primitive has one.
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, int32_t colour, float alpha);
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, int32_t colour, float alpha);
// Submits the vertices when they make at least one primitive of the kind
// (nothing for a kind outside 1..6). Only a begin empties the primitive.
void Draw_PrimitiveEnd();

// Registrar of the graphics family, order 5: the shape builtins.
void InitShapeFunctions();
