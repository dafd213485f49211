/*
 * Turns the script drawing builtins for points, lines, boxes, round shapes, arrows, buttons,
 * health bars and hand-built primitives into vertices for the vertex builder. A builtin checks its
 * argument count, converts the arguments and calls a Draw_ function, which works out the geometry,
 * asks for vertex space and fills it in place. Fixed shapes use the white texture, so the vertex
 * colour alone decides what is seen, and when no space is given they leave that part undrawn.
 * Script-built primitives instead gather in one shared builder: begin resets it and picks the
 * texture, the vertex calls append to it, and end submits the lot. The current draw colour, alpha,
 * depth and circle tables are read at the time of the call.
 */
#include "functions/Function/Function_Shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/Views.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "world/Path.h"

namespace {

// Added to the coordinates of most shapes (pixel centres of the rasteriser
// the scripts were written for).
constexpr float kOffsetX = 1.0f;
constexpr float kOffsetY = 1.0f;

// The alpha sits in the top byte of the draw colour, so 0x80FF0000 gives 0x80.
uint32_t AlphaByte() { return Draw_GetColour() >> 24; }
// Script colours carry no alpha of their own here, so the Colour forms still fade with the current
// draw alpha.
uint32_t WithDrawAlpha(int32_t colour) { return Colour_WithAlpha(static_cast<uint32_t>(colour), AlphaByte()); }
// The draw colour without its alpha, as the Colour forms take colours.
int32_t DrawColourRGB() { return static_cast<int32_t>(Draw_GetColour() & 0xFFFFFFu); }

// The 16 is the size in bytes of one vertex: three floats and a packed colour. It must change
// together with ColourVertex. The result may be null, and callers test it before writing.
ColourVertex* ColourVerts(int kind, int n) {
    return static_cast<ColourVertex*>(VertexBuilder_AllocVerts(kind, GR_GetWhiteTexture(), 16, n));
}

// The same for the larger layout of 24 bytes, five floats and a packed colour. PrimitiveEnd relies
// on this size too.
TexturedVertex* TexturedVerts(int kind, int n) {
    return static_cast<TexturedVertex*>(VertexBuilder_AllocVerts(kind, GR_GetWhiteTexture(), 24, n));
}

// The two overloads hide that the layouts order their fields differently, so shape code can switch
// vertex type without other edits. Depth is taken from the current state as the vertex is written.
void Put(ColourVertex& v, float x, float y, uint32_t colour) { v = {x, y, GR_GetDrawDepth(), colour}; }
// The texture coordinates can stay at 0, 0 because the shapes draw with the white texture.
void Put(TexturedVertex& v, float x, float y, uint32_t colour) { v = {0.0f, 0.0f, colour, x, y, GR_GetDrawDepth()}; }

void PointCore(float x, float y, uint32_t colour) {
    if (ColourVertex* v = ColourVerts(PRIMITIVE_POINTLIST, 1)) Put(v[0], x + kOffsetX, y + kOffsetY, colour);
}

void LineCore(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
    ColourVertex* v = ColourVerts(PRIMITIVE_LINELIST, 2);
    if (v == nullptr) return;
    Put(v[0], x1 + kOffsetX, y1 + kOffsetY, c1);
    Put(v[1], x2 + kOffsetX, y2 + kOffsetY, c2);
}

// A thick line is a four-cornered fan, made by pushing both ends out by half the width at right
// angles to the line.
void LineWidthCore(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2) {
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A line without length has no direction to be perpendicular to, so it draws nothing; the test
    // also keeps the divisions below from dividing by zero.
    if (length == 0.0f) return;
    const float X1 = x1 + kOffsetX, Y1 = y1 + kOffsetY, X2 = x2 + kOffsetX, Y2 = y2 + kOffsetY;
    // This is the line's direction scaled to half the width; the corners use it turned by a right
    // angle, as (-py, px) and (py, -px). From (0, 0) to (10, 0) with width 4, px is 2 and py is 0,
    // so after the offset the corners are (1, 3), (11, 3), (11, -1) and (1, -1).
    const float px = (X2 - X1) * (w / 2.0f) / length, py = (Y2 - Y1) * (w / 2.0f) / length;
    ColourVertex* v = ColourVerts(PRIMITIVE_TRIANGLEFAN, 4);
    if (v == nullptr) return;
    Put(v[0], X1 - py, Y1 + px, c1);
    Put(v[1], X2 - py, Y2 + px, c2);
    Put(v[2], X2 + py, Y2 - px, c2);
    Put(v[3], X1 + py, Y1 - px, c1);
}

void TriangleCore(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
                  bool outline) {
    // The outline needs a fourth vertex, a copy of the first, because a line strip does not close
    // itself.
    TexturedVertex* v = TexturedVerts(outline ? PRIMITIVE_LINESTRIP : PRIMITIVE_TRIANGLELIST, outline ? 4 : 3);
    if (v == nullptr) return;
    Put(v[0], x1 + kOffsetX, y1 + kOffsetY, c1);
    Put(v[1], x2 + kOffsetX, y2 + kOffsetY, c2);
    Put(v[2], x3 + kOffsetX, y3 + kOffsetY, c3);
    if (outline) v[3] = v[0];
}

// The round-rectangle wrapper: corners ordered, an integral far edge moved
// out by 0.01.
void OrderBox(float& x1, float& y1, float& x2, float& y2) {
    // The swaps have to come first, so that the nudge below lands on the larger coordinate
    // whichever way round the corners were given.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x2 == std::floor(x2)) x2 += 0.01f;
    if (y2 == std::floor(y2)) y2 += 0.01f;
}

// ---- the script-built primitive ----

struct PrimitiveBuilder {
    int32_t kind = 0;
    // -1 stands for no texture, the value the plain begin call passes.
    int32_t texture = -1;
    // Set only when the handle was a page entry; while it is null, MapUV leaves the coordinates as
    // the script gave them.
    const TexturePageEntry* page = nullptr;
    // Size of the whole texture that holds the page entry, not of the entry's own image. 0 means
    // the texture was not found, and MapUV then skips the division.
    float textureWidth = 0.0f, textureHeight = 0.0f;
    // Both the number of vertices held and the index of the next free slot.
    int32_t count = 0;
    TexturedVertex vertices[DRAW_PRIMITIVE_MAX_VERTICES] = {};
};
// One builder serves all scripts, so primitives cannot be nested: a second begin drops whatever
// the first had gathered.
PrimitiveBuilder g_primitive;

// The texture-page entry a handle points at, when it is one of the loaded
// data's records; a script can hand any number, so it is never dereferenced
// before it is found there.
const TexturePageEntry* FindPageEntry(int64_t handle) {
    // A linear search on the address alone, run once for each begin call that passes a large
    // handle. A miss returns null, which the caller reports as an error.
    const int n = TexturePage_Count();
    for (int i = 0; i < n; ++i) {
        const TexturePageEntry* e = TexturePage_Get(i);
        if (e != nullptr && reinterpret_cast<intptr_t>(e) == handle) return e;
    }
    return nullptr;
}

void AddVertex(float x, float y, float u, float v, uint32_t colour) {
    // Vertices past the limit are dropped silently, so an oversized primitive is drawn from its
    // first DRAW_PRIMITIVE_MAX_VERTICES vertices.
    if (g_primitive.count >= DRAW_PRIMITIVE_MAX_VERTICES) return;
    // Colour and depth are stored per vertex now, so a script may change the draw colour between
    // vertices to get a gradient.
    g_primitive.vertices[g_primitive.count++] = {u, v, colour, x, y, GR_GetDrawDepth()};
}

// u, v on a page entry's own image become coordinates on its texture.
void MapUV(float& u, float& v) {
    const TexturePageEntry* e = g_primitive.page;
    if (e == nullptr) return;
    // Scales by the entry's size, shifts by its position, then divides by the texture's size. With
    // a crop width of 64 at x 128 on a texture 512 wide, u of 0.5 becomes (32 + 128) / 512 =
    // 0.3125.
    if (g_primitive.textureWidth != 0.0f) u = (static_cast<float>(e->crop_width) * u + e->x) / g_primitive.textureWidth;
    if (g_primitive.textureHeight != 0.0f)
        v = (static_cast<float>(e->crop_height) * v + e->y) / g_primitive.textureHeight;
}

}  // namespace

// ---- shapes ----

void Draw_Point(float x, float y) { PointCore(x, y, Draw_GetColour()); }
void Draw_PointColour(float x, float y, int32_t colour) { PointCore(x, y, WithDrawAlpha(colour)); }

void Draw_Line(float x1, float y1, float x2, float y2) {
    LineCore(x1, y1, x2, y2, Draw_GetColour(), Draw_GetColour());
}

void Draw_LineColour(float x1, float y1, float x2, float y2, int32_t c1, int32_t c2) {
    LineCore(x1, y1, x2, y2, WithDrawAlpha(c1), WithDrawAlpha(c2));
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float w) {
    LineWidthCore(x1, y1, x2, y2, w, Draw_GetColour(), Draw_GetColour());
}

void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, int32_t c1, int32_t c2) {
    LineWidthCore(x1, y1, x2, y2, w, WithDrawAlpha(c1), WithDrawAlpha(c2));
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
    // The alpha is stripped here and put back by Draw_RectangleColour, so the result is the
    // unchanged draw colour at all four corners.
    const int32_t c = DrawColourRGB();
    Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, outline);
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                          bool outline) {
    // Only the second corner is offset, unlike the other shapes, so the box grows to take in its
    // last pixel: 0 to 10 becomes 0 to 11, and then 11.01 through the nudge below.
    x2 += kOffsetX;
    y2 += kOffsetY;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x2 == std::floor(x2)) x2 += 0.01f;
    if (y2 == std::floor(y2)) y2 += 0.01f;
    // The colours run round the box from the top left: top left, top right, bottom right, bottom
    // left. They belong to the corners after ordering, not to the points as the caller passed
    // them.
    const uint32_t a1 = WithDrawAlpha(c1), a2 = WithDrawAlpha(c2), a3 = WithDrawAlpha(c3), a4 = WithDrawAlpha(c4);
    // Five vertices suit both kinds: the last closes the line strip, and in the fan it only adds a
    // triangle of no area.
    TexturedVertex* v = TexturedVerts(outline ? PRIMITIVE_LINESTRIP : PRIMITIVE_TRIANGLEFAN, 5);
    if (v == nullptr) return;
    Put(v[0], x1, y1, a1);
    Put(v[1], x2, y1, a2);
    Put(v[2], x2, y2, a3);
    Put(v[3], x1, y2, a4);
    v[4] = v[0];
    // The strip's vertices are complete before the second allocation below, and v is not touched
    // after it.
    if (!outline) return;
    // The strip can miss the corner pixels: they are lit as points.
    TexturedVertex* p = TexturedVerts(PRIMITIVE_POINTLIST, 4);
    if (p == nullptr) return;
    Put(p[0], x1, y1, a1);
    Put(p[1], x2, y1, a2);
    Put(p[2], x2, y2, a3);
    Put(p[3], x1, y2, a4);
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline) {
    OrderBox(x1, y1, x2, y2);
    Draw_RoundRectPrimitive(x1, y1, x2, y2, rx, ry, Draw_GetColour(), Draw_GetColour(), outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, int32_t c1, int32_t c2,
                          bool outline) {
    OrderBox(x1, y1, x2, y2);
    Draw_RoundRectPrimitive(x1, y1, x2, y2, rx, ry, WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}

void Draw_RoundRectPrimitive(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre,
                             uint32_t edge, bool outline) {
    // The colours arrive with their alpha already in place, and ordering the corners is left to
    // the callers.
    x1 += kOffsetX;
    x2 += kOffsetX;
    y1 += kOffsetY;
    y2 += kOffsetY;
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    // The radii are used as the full width and height of the corner ellipses, and are capped at
    // the size of the box so that opposite corners cannot overlap.
    const float ex = std::min(w, rx), ey = std::min(h, ry);
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    // Distance from the middle of the box to the corner centres. With w 100 and rx 10 it is 50 - 5
    // = 45, and the arc's reach of 5 brings it back to the edge at 50. When rx is at least w it is
    // 0, and that axis becomes a plain ellipse.
    const float ix = w / 2.0f - ex / 2.0f, iy = h / 2.0f - ey / 2.0f;
    const int n = Draw_GetCirclePrecision(), q = n / 4;
    const float* cosine = Draw_GetCircleCos();
    const float* sine = Draw_GetCircleSin();
    // One centre, four arcs of q + 1 points and one closing vertex. A precision of 24 gives q = 6,
    // so 1 + 28 + 1 = 30, which is n + 6; the sum is exact when the precision is a multiple of 4.
    TexturedVertex* v = TexturedVerts(outline ? PRIMITIVE_LINESTRIP : PRIMITIVE_TRIANGLEFAN, n + 6);
    if (v == nullptr) return;
    Put(v[0], cx, cy, centre);
    int k = 1;
    // Each quarter's arc about its own inner corner, both ends included.
    const float sx[4] = {ix, -ix, -ix, ix}, sy[4] = {iy, iy, -iy, -iy};
    for (int quarter = 0; quarter < 4; ++quarter) {
        // Neighbouring quarters share a table index but use different corner centres, and the step
        // between those two points draws the straight side. The last quarter reads entry 4 * q, so
        // the tables need one entry beyond the precision.
        for (int i = quarter * q; i <= (quarter + 1) * q; ++i)
            Put(v[k++], cx + sx[quarter] + ex / 2.0f * cosine[i], cy + sy[quarter] + ey / 2.0f * sine[i], edge);
    }
    // Joins the end of the last arc to the start of the first; without it one straight side would
    // be missing.
    v[k] = v[1];
    // An outline must not start at the centre, or a line would run from there to the edge.
    // Repeating the first edge point keeps the vertex count the same and adds only a segment of no
    // length.
    if (outline) v[0] = v[1];
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    const uint32_t c = Draw_GetColour();
    TriangleCore(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, int32_t c1, int32_t c2,
                         int32_t c3, bool outline) {
    TriangleCore(x1, y1, x2, y2, x3, y3, WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3), outline);
}

void Draw_Circle(float x, float y, float r, bool outline) {
    // A negative radius gives the same circle as a positive one, since the ellipse code takes
    // absolute sizes.
    Draw_EllipsePrimitive(x - r, y - r, x + r, y + r, Draw_GetColour(), Draw_GetColour(), outline);
}

void Draw_CircleColour(float x, float y, float r, int32_t c1, int32_t c2, bool outline) {
    Draw_EllipsePrimitive(x - r, y - r, x + r, y + r, WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
    Draw_EllipsePrimitive(x1, y1, x2, y2, Draw_GetColour(), Draw_GetColour(), outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, int32_t c1, int32_t c2, bool outline) {
    Draw_EllipsePrimitive(x1, y1, x2, y2, WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}

void Draw_EllipsePrimitive(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
    // The centre colour blends out to the edge colour in a filled ellipse; an outline uses the
    // edge colour alone. The corners may come in either order.
    x1 += kOffsetX;
    x2 += kOffsetX;
    y1 += kOffsetY;
    y2 += kOffsetY;
    const float rx = std::fabs(x1 - x2) / 2.0f, ry = std::fabs(y1 - y2) / 2.0f;
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    const int n = Draw_GetCirclePrecision();
    const float* cosine = Draw_GetCircleCos();
    const float* sine = Draw_GetCircleSin();
    if (outline) {
        ColourVertex* v = ColourVerts(PRIMITIVE_LINESTRIP, n + 1);
        if (v == nullptr) return;
        // The extra step to i = n returns to the starting angle and closes the loop, so the circle
        // tables must hold n + 1 entries.
        for (int i = 0; i <= n; ++i) Put(v[i], cx + rx * cosine[i], cy + ry * sine[i], edge);
        return;
    }
    // One separate triangle per slice, each running from table entry i to i + 1 so that neighbours
    // share an edge. A precision of 24 takes 72 vertices.
    ColourVertex* v = ColourVerts(PRIMITIVE_TRIANGLELIST, 3 * n);
    if (v == nullptr) return;
    for (int i = 0; i < n; ++i) {
        Put(v[3 * i], cx, cy, centre);
        Put(v[3 * i + 1], cx + rx * cosine[i], cy + ry * sine[i], edge);
        Put(v[3 * i + 2], cx + rx * cosine[i + 1], cy + ry * sine[i + 1], edge);
    }
}

void Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0f) return;
    // The head is never longer than the arrow itself, so a large size on a short arrow does not
    // reach back past its start.
    const float s = std::min(length, size);
    // The vector from the base of the head to its tip. A third of it, turned by a right angle,
    // gives the spread to each side: from (0, 0) to (30, 0) with size 12 the base lies at x 18,
    // reaching from y -4 to 4 before the offset.
    const float hx = dx * s / length, hy = dy * s / length;
    const uint32_t c = Draw_GetColour();
    LineCore(x1, y1, x2, y2, c, c);
    TexturedVertex* v = TexturedVerts(PRIMITIVE_TRIANGLELIST, 3);
    if (v == nullptr) return;
    Put(v[0], x2 - hx - hy / 3.0f + kOffsetX, y2 - hy + hx / 3.0f + kOffsetY, c);
    Put(v[1], x2 + kOffsetX, y2 + kOffsetY, c);
    Put(v[2], x2 - hx + hy / 3.0f + kOffsetX, y2 - hy - hx / 3.0f + kOffsetY, c);
}

void Draw_Button(float x1, float y1, float x2, float y2, bool up) {
    // Swapping light and dark is all that makes the button look raised or pressed.
    const int32_t light = up ? 0xFFFFFF : 0x808080, dark = up ? 0x808080 : 0xFFFFFF;
    // Two triangles split the box along its diagonal, one shade for the top and left sides and the
    // other for the bottom and right. The face has to be drawn after them, inset by 2, so that
    // only a thin bevel stays visible.
    Draw_TriangleColour(x1, y1, x2, y1, x1, y2, light, light, light, false);
    Draw_TriangleColour(x1, y2, x2, y1, x2, y2, dark, dark, dark, false);
    const int32_t face = DrawColourRGB();
    Draw_RectangleColour(x1 + 2.0f, y1 + 2.0f, x2 - 2.0f, y2 - 2.0f, face, face, face, face, false);
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, int32_t backcol, int32_t mincol,
                    int32_t maxcol, int32_t direction, bool showback, bool showborder) {
    // This border goes round the whole bar and depends on the background being shown; the one at
    // the end goes round the filled part only.
    if (showback) {
        Draw_RectangleColour(x1, y1, x2, y2, backcol, backcol, backcol, backcol, false);
        if (showborder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    // NaN counts as 0.
    amount = std::min(100.0f, std::max(0.0f, amount));
    // An empty bar stops here with its background already drawn. The clamp above turns NaN into 0
    // only because std::max returns its first argument when the comparison fails, so its operands
    // must keep their order.
    if (amount == 0.0f) return;
    const float f = amount / 100.0f;
    // Moves one edge so that the bar grows from the left by default, from the right for 1, from
    // the top for 2 and from the bottom for 3. Over x 0 to 200 at 25, the default ends at 50 and
    // direction 1 starts at 150. Other values act as the default.
    switch (direction) {
        case 1: x1 = x2 - (x2 - x1) * f; break;
        case 2: y2 = y1 + (y2 - y1) * f; break;
        case 3: y1 = y2 - (y2 - y1) * f; break;
        default: x2 = x1 + (x2 - x1) * f; break;
    }
    const uint32_t midcol = Colour_Merge(static_cast<uint32_t>(mincol), static_cast<uint32_t>(maxcol), 0.5);
    // The colour blends in two halves that meet at the middle colour. An amount of 25 is halfway
    // from the minimum to the middle, 75 halfway from the middle to the maximum, and 50 gives the
    // middle itself.
    const uint32_t bar = amount > 50.0f
                             ? Colour_Merge(midcol, static_cast<uint32_t>(maxcol), (amount - 50.0f) / 50.0f)
                             : Colour_Merge(static_cast<uint32_t>(mincol), midcol, amount / 50.0f);
    const int32_t c = static_cast<int32_t>(bar);
    Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, false);
    if (showborder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

// ---- the script-built primitive ----

void Draw_PrimitiveBegin(int32_t kind, int64_t handle) {
    g_primitive.kind = kind;
    g_primitive.texture = static_cast<int32_t>(handle);
    g_primitive.count = 0;
    // The texture size is not reset, which does no harm because MapUV reads it only while a page
    // is set.
    g_primitive.page = nullptr;
    // A handle that can be prepared as a texture is used directly, and the coordinates then refer
    // to the whole texture.
    if (Texture_Prepare(static_cast<int32_t>(handle), false, false, false, true)) return;
    // No texture was asked for, so this is not an error and the vertices are drawn untextured.
    if (handle == -1) return;
    // Small numbers cannot be page entries, so they skip the search and go straight to the error.
    const TexturePageEntry* page = handle > 16384 ? FindPageEntry(handle) : nullptr;
    if (page == nullptr) {
        Error_Raise("Illegal texture supplied.");
        return;
    }
    g_primitive.page = page;
    g_primitive.texture = page->texture;
    const TextureEntry* entry = Texture_Get(page->texture);
    g_primitive.textureWidth = entry != nullptr ? static_cast<float>(entry->width) : 0.0f;
    g_primitive.textureHeight = entry != nullptr ? static_cast<float>(entry->height) : 0.0f;
}

void Draw_Vertex(float x, float y) { AddVertex(x, y, 0.0f, 0.0f, Draw_GetColour()); }

// Unlike the shape calls, the alpha comes from the argument and the current draw alpha plays no
// part.
void Draw_VertexColour(float x, float y, int32_t colour, float alpha) {
    AddVertex(x, y, 0.0f, 0.0f, Colour_WithAlpha(static_cast<uint32_t>(colour), Colour_AlphaToByte(alpha)));
}

void Draw_VertexTexture(float x, float y, float u, float v) {
    // The mapping uses the page chosen by the last begin, so begin has to come before the textured
    // vertices.
    MapUV(u, v);
    AddVertex(x, y, u, v, Draw_GetColour());
}

void Draw_VertexTextureColour(float x, float y, float u, float v, int32_t colour, float alpha) {
    MapUV(u, v);
    AddVertex(x, y, u, v, Colour_WithAlpha(static_cast<uint32_t>(colour), Colour_AlphaToByte(alpha)));
}

void Draw_PrimitiveEnd() {
    const int n = g_primitive.count;
    // Counts complete primitives only to decide whether there is anything to draw: two points of a
    // triangle strip give 0 and are skipped. The submission itself passes the vertex count.
    int primitives = 0;
    switch (g_primitive.kind) {
        case PRIMITIVE_POINTLIST: primitives = n; break;
        case PRIMITIVE_LINELIST: primitives = n / 2; break;
        case PRIMITIVE_LINESTRIP: primitives = n - 1; break;
        case PRIMITIVE_TRIANGLELIST: primitives = n / 3; break;
        case PRIMITIVE_TRIANGLESTRIP:
        case PRIMITIVE_TRIANGLEFAN: primitives = n - 2; break;
        // An unknown kind is accepted by begin and dropped here without an error.
        default: return;
    }
    if (primitives <= 0) return;
    // The texture is looked up again at the end, so a missing entry leaves a null texture for the
    // vertex builder.
    const TextureEntry* entry = Texture_Get(g_primitive.texture);
    GRTexture* native = entry != nullptr ? entry->texture : nullptr;
    void* v = VertexBuilder_AllocVerts(g_primitive.kind, native, 24, n);
    // A straight copy works because the builder stores vertices in the very layout that is
    // submitted. The count stays as it is, and only the next begin clears it.
    if (v != nullptr) std::memcpy(v, g_primitive.vertices, sizeof(TexturedVertex) * static_cast<size_t>(n));
}

// ---- builtins ----

namespace {

// Builtins read only the arguments they were given: a short call draws nothing.
float F(RValue* args, int i) { return ZVGF(args, i); }
int32_t I(RValue* args, int i) { return ZVGI32(args, i); }
bool B(RValue* args, int i) { return ZVGB(args, i); }

void F_DrawPoint(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 2)) Draw_Point(F(a, 0), F(a, 1));
}

void F_DrawPointColour(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 3)) Draw_PointColour(F(a, 0), F(a, 1), I(a, 2));
}

void F_DrawLine(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 4)) Draw_Line(F(a, 0), F(a, 1), F(a, 2), F(a, 3));
}

void F_DrawLineColour(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 6)) Draw_LineColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), I(a, 4), I(a, 5));
}

void F_DrawLineWidth(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 5)) Draw_LineWidth(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}

void F_DrawLineWidthColour(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 7)) Draw_LineWidthColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), I(a, 5), I(a, 6));
}

void F_DrawRectangle(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 5)) Draw_Rectangle(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4));
}

void F_DrawRectangleColour(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 9))
        Draw_RectangleColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), I(a, 4), I(a, 5), I(a, 6), I(a, 7), B(a, 8));
}

void F_DrawRoundRect(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    // The plain forms fix the corner ellipses at 10 by 10, which bends the corners with a radius
    // of 5.
    if (Builtin_HasArgs(argc, 5)) Draw_RoundRect(F(a, 0), F(a, 1), F(a, 2), F(a, 3), 10.0f, 10.0f, B(a, 4));
}

void F_DrawRoundRectColour(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 7)) Draw_RoundRectColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), 10.0f, 10.0f, I(a, 4), I(a, 5), B(a, 6));
}

void F_DrawRoundRectExt(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    // The outline flag is read as a number here, so only values above 0 ask for an outline and -1
    // draws a filled shape.
    if (Builtin_HasArgs(argc, 7)) Draw_RoundRect(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6) > 0.0f);
}

void F_DrawRoundRectColourExt(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 9))
        Draw_RoundRectColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), I(a, 6), I(a, 7), B(a, 8));
}

void F_DrawTriangle(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 7)) Draw_Triangle(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6) > 0.0f);
}

void F_DrawTriangleColour(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 10))
        Draw_TriangleColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), I(a, 6), I(a, 7), I(a, 8),
                            B(a, 9));
}

void F_DrawCircle(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 4)) Draw_Circle(F(a, 0), F(a, 1), F(a, 2), B(a, 3));
}

void F_DrawCircleColour(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 6)) Draw_CircleColour(F(a, 0), F(a, 1), F(a, 2), I(a, 3), I(a, 4), B(a, 5));
}

void F_DrawEllipse(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 5)) Draw_Ellipse(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4));
}

void F_DrawEllipseColour(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 7)) Draw_EllipseColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), I(a, 4), I(a, 5), B(a, 6));
}

void F_DrawArrow(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 5)) Draw_Arrow(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}

void F_DrawButton(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 5)) Draw_Button(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4));
}

void F_DrawHealthbar(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 11))
        Draw_Healthbar(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), I(a, 5), I(a, 6), I(a, 7), I(a, 8), B(a, 9),
                       B(a, 10));
}

void F_DrawPath(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (!Builtin_HasArgs(argc, 4)) return;
    const CPath* path = Path_Get(I(a, 0));
    // The remaining arguments are converted before the path is tested, so they are read even when
    // the path does not exist.
    const float x = F(a, 1), y = F(a, 2);
    const bool absolute = B(a, 3);
    if (path == nullptr) {
        Error_Raise("Trying to drawn non-existing path.");
        return;
    }
    path->Draw(x, y, absolute);
}

void F_DrawPrimitiveBegin(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 1)) Draw_PrimitiveBegin(I(a, 0), -1);
}

void F_DrawPrimitiveBeginTexture(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (!Builtin_HasArgs(argc, 2)) return;
    // Read in its own statement so the kind is converted before the texture; C++ does not fix the
    // order in which call arguments are evaluated.
    const int32_t kind = I(a, 0);
    // The texture may be a number or a pointer, which is why begin takes a 64-bit handle.
    Draw_PrimitiveBegin(kind, ZVGNumOrPtr(a, 1));
}

void F_DrawVertex(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 2)) Draw_Vertex(F(a, 0), F(a, 1));
}

void F_DrawVertexColour(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 4)) Draw_VertexColour(F(a, 0), F(a, 1), I(a, 2), F(a, 3));
}

void F_DrawVertexTexture(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 4)) Draw_VertexTexture(F(a, 0), F(a, 1), F(a, 2), F(a, 3));
}

void F_DrawVertexTextureColour(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    if (Builtin_HasArgs(argc, 6)) Draw_VertexTextureColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), I(a, 4), F(a, 5));
}

void F_DrawPrimitiveEnd(RValue&, CInstance*, CInstance*, int, RValue*) { Draw_PrimitiveEnd(); }

}  // namespace

// Both spellings of colour share one handler, so a change to one registration has to be made to
// its twin as well.
void InitShapeFunctions() {
    Function_Add("draw_point", F_DrawPoint, 2, 0);
    Function_Add("draw_point_color", F_DrawPointColour, 3, 0);
    Function_Add("draw_point_colour", F_DrawPointColour, 3, 0);
    Function_Add("draw_line", F_DrawLine, 4, 0);
    Function_Add("draw_line_color", F_DrawLineColour, 6, 0);
    Function_Add("draw_line_colour", F_DrawLineColour, 6, 0);
    Function_Add("draw_line_width", F_DrawLineWidth, 5, 0);
    Function_Add("draw_line_width_color", F_DrawLineWidthColour, 7, 0);
    Function_Add("draw_line_width_colour", F_DrawLineWidthColour, 7, 0);
    Function_Add("draw_rectangle", F_DrawRectangle, 5, 0);
    Function_Add("draw_rectangle_color", F_DrawRectangleColour, 9, 0);
    Function_Add("draw_rectangle_colour", F_DrawRectangleColour, 9, 0);
    Function_Add("draw_roundrect", F_DrawRoundRect, 5, 0);
    Function_Add("draw_roundrect_color", F_DrawRoundRectColour, 7, 0);
    Function_Add("draw_roundrect_colour", F_DrawRoundRectColour, 7, 0);
    Function_Add("draw_roundrect_ext", F_DrawRoundRectExt, 5, 0);
    Function_Add("draw_roundrect_color_ext", F_DrawRoundRectColourExt, 7, 0);
    Function_Add("draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 7, 0);
    Function_Add("draw_triangle", F_DrawTriangle, 7, 0);
    Function_Add("draw_triangle_color", F_DrawTriangleColour, 10, 0);
    Function_Add("draw_triangle_colour", F_DrawTriangleColour, 10, 0);
    Function_Add("draw_circle", F_DrawCircle, 4, 0);
    Function_Add("draw_circle_color", F_DrawCircleColour, 6, 0);
    Function_Add("draw_circle_colour", F_DrawCircleColour, 6, 0);
    Function_Add("draw_ellipse", F_DrawEllipse, 5, 0);
    Function_Add("draw_ellipse_color", F_DrawEllipseColour, 7, 0);
    Function_Add("draw_ellipse_colour", F_DrawEllipseColour, 7, 0);
    Function_Add("draw_arrow", F_DrawArrow, 5, 0);
    Function_Add("draw_button", F_DrawButton, 5, 0);
    Function_Add("draw_healthbar", F_DrawHealthbar, 11, 0);
    Function_Add("draw_path", F_DrawPath, 4, 0);
    Function_Add("draw_primitive_begin", F_DrawPrimitiveBegin, 1, 0);
    Function_Add("draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2, 0);
    Function_Add("draw_vertex", F_DrawVertex, 2, 0);
    Function_Add("draw_vertex_color", F_DrawVertexColour, 4, 0);
    Function_Add("draw_vertex_colour", F_DrawVertexColour, 4, 0);
    Function_Add("draw_vertex_texture", F_DrawVertexTexture, 4, 0);
    Function_Add("draw_vertex_texture_color", F_DrawVertexTextureColour, 6, 0);
    Function_Add("draw_vertex_texture_colour", F_DrawVertexTextureColour, 6, 0);
    Function_Add("draw_primitive_end", F_DrawPrimitiveEnd, 0, 0);
}

namespace {

bool InstallSpriteTableHooks() {
    // Lets the sprite table code draw circles through a function pointer instead of calling this
    // code by name.
    g_spriteTableHooks.drawCircle = Draw_Circle;
    return true;
}

}  // namespace

extern "C" {
// Named by the runtime library's link interface (-u) so this file is linked.
extern const bool tw_sprite_table_hooks;
// The initialiser exists for its side effect, installing the hook during static initialisation.
// The extern declaration above is needed because a namespace-scope const would otherwise be local
// to this file and could not be named by the linker.
const bool tw_sprite_table_hooks = InstallSpriteTableHooks();
}
