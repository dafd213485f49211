// The shape builtins called through the builtin registry as a script calls
// them, on the offscreen device: the vertices each shape writes into the
// batch (positions with the one-pixel offset, colours with the draw alpha,
// depth, counts and layout), the pixels a few shapes light, the
// script-built primitive with its vertex limit and texture handles, and the
// placeholder sprite made with the circle.
#include "functions/Function/Function_Shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "graphics/DrawState.h"
#include "graphics/device/Present.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/textures/TextureTable.h"
#include "shell/GameData.h"
#include "support/GameFile.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/GpuFixture.h"
#include "support/Values.h"
#include "world/MainLoop.h"
#include "world/Path.h"
#include "world/World_Load.h"

namespace Shapes_test {

namespace {

using gpu_test::Rgba;
using testvalues::Num;

// Size of the offscreen target that the pixel probes read. Test coordinates are chosen to fall
// inside it, and a few probe the cleared area around a shape.
constexpr int W = 64, H = 48;
constexpr uint32_t kClear = 0xFF302010;  // r 0x10, g 0x20, b 0x30
// The same colour as kClear in the form a pixel read returns, so the two constants have to change
// together.
const Rgba kClearPixel{0x10, 0x20, 0x30, 0xFF};

// An expected vertex position, also used as the point type when a test builds a path.
struct XY {
    float x, y;
};

// Fixture for the shape tests. A test usually calls Begin, then one builtin through Call, then
// inspects either the pending vertices with Verts or the lit pixels with At. Verts leaves the
// batch pending while At submits it, so vertices must be read before pixels are probed.
class ShapesTest : public GpuTest, protected BuiltinCalls {
protected:
    // The registry is emptied before InitShapeFunctions runs, so that ids start at 0 and the count
    // covers the shape builtins alone; the registration test compares both with its table.
    void SetUp() override {
        GpuTest::SetUp();
        // A fatal failure inside the base SetUp leaves just that function, so it has to be checked
        // here before anything uses the device.
        if (HasFatalFailure()) return;
        Function_FreeAll();
        InitShapeFunctions();
        Error_SetSuppressed(true);
        target_ = gpu_test::OpenPixelTarget(W, H, kClear);
        ASSERT_NE(target_, nullptr);
        // Room for many vertices, so that the stride reads back exactly.
        VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, 8192);
        // The whole reservation is handed back and flushed, which leaves the grown buffer behind
        // but no vertex pending when a test starts.
        VertexBuilder_ReturnVerts(8192);
        VertexBuilder_Flush();
    }
    // Pending vertices are submitted first, while the target they belong to still exists. The null
    // check matters because TearDown also runs after a SetUp that stopped early, and the resets
    // keep draw state, transforms and error flags from reaching the next test.
    void TearDown() override {
        VertexBuilder_Flush();
        if (target_ != nullptr) gpu_test::FreeTarget(target_);
        DrawState_Reset();
        GR_ResetTransforms();
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }

    // Starts a draw: an empty batch.
    void Begin() {
        // Flushing before the counters are read puts the draw call of any earlier batch below the
        // baseline, so Flushed counts what the coming shape submits itself.
        VertexBuilder_Flush();
        const VertexBuilderStats s = VertexBuilder_GetStats();
        reservations_ = s.reservations;
        draws_ = s.drawCalls;
    }
    // Reservations made since Begin. Zero shows that a builtin gave up before asking for vertices,
    // which an empty batch alone would not prove.
    uint64_t Reserved() const { return VertexBuilder_GetStats().reservations - reservations_; }
    // Batches submitted since Begin (earlier parts of a shape that the last part flushed).
    uint64_t Flushed() const { return VertexBuilder_GetStats().drawCalls - draws_; }
    // Derives the vertex size from the buffer, as bytes divided by capacity in whole numbers.
    // Leftover bytes drop out when they are fewer than the capacity: 131072 bytes hold 5461
    // vertices of 24 bytes with 8 left over, and 131072 / 5461 is 24 again. A small buffer could
    // give a size that is too large.
    int Stride() const {
        const VertexBuilderStats s = VertexBuilder_GetStats();
        return s.capacity > 0 ? s.cpuBytes / s.capacity : 0;
    }
    // The vertices of the pending batch, read as V; empty (and a failure)
    // when the batch is of another layout.
    template <typename V>
    std::vector<V> Verts() {
        // Only what is still pending can be read. When a shape draws two parts of different kinds,
        // the first has been submitted by now and the result holds the last part. Nothing is
        // flushed here, so later calls may add to the same batch.
        const int n = VertexBuilder_GetStats().pendingVertices;
        if (n == 0) return {};
        EXPECT_EQ(Stride(), int(sizeof(V)));
        // The mismatch is reported with EXPECT and a return, since an ASSERT cannot be used in a
        // function that returns a value. Copying on with the wrong size would read vertices across
        // their boundaries.
        if (Stride() != int(sizeof(V))) return {};
        std::vector<V> out(static_cast<size_t>(n));
        std::memcpy(out.data(), VertexBuilder_GetVertexMemory(), sizeof(V) * static_cast<size_t>(n));
        return out;
    }
    // Submits the pending batch first, as its vertices are not in the texture until then. A failed
    // read gives a transparent pixel, which matches none of the expected colours because they all
    // have alpha 255.
    Rgba At(int x, int y) {
        VertexBuilder_Flush();
        std::vector<Rgba> p = gpu_test::ReadTexture(target_, x, y, 1, 1);
        return p.empty() ? Rgba{0, 0, 0, 0} : p[0];
    }
    // Compares positions in order. A tolerance of 0 still allows the few units in the last place
    // of EXPECT_FLOAT_EQ; shapes computed with sines or normals pass a real tolerance instead.
    template <typename V>
    static void ExpectAt(const std::vector<V>& v, const std::vector<XY>& want, float tolerance = 0.0f) {
        // Stops before the loop could index past the shorter vector. The failure leaves this
        // helper only, and the calling test carries on.
        ASSERT_EQ(v.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            if (tolerance == 0.0f) {
                EXPECT_FLOAT_EQ(v[i].x, want[i].x) << "vertex " << i;
                EXPECT_FLOAT_EQ(v[i].y, want[i].y) << "vertex " << i;
            } else {
                EXPECT_NEAR(v[i].x, want[i].x, tolerance) << "vertex " << i;
                EXPECT_NEAR(v[i].y, want[i].y, tolerance) << "vertex " << i;
            }
        }
    }

    // Null until SetUp has opened it, which TearDown relies on.
    GRTexture* target_ = nullptr;
    // Counter values taken by Begin; Reserved and Flushed are differences from them.
    uint64_t reservations_ = 0, draws_ = 0;
};

TEST_F(ShapesTest, EveryBuiltinIsRegisteredInOrderWithItsCountAndTwinNamesShareAHandler) {
    struct Entry {
        const char* name;
        int argc;
        bool twinOfPrevious;
    };
    // The row number is the expected id, so a builtin registered in the middle shifts every row
    // after it. A twin has to stand directly below the name whose handler it shares.
    const Entry table[] = {
        {"draw_point", 2, false},
        {"draw_point_color", 3, false},
        {"draw_point_colour", 3, true},
        {"draw_line", 4, false},
        {"draw_line_color", 6, false},
        {"draw_line_colour", 6, true},
        {"draw_line_width", 5, false},
        {"draw_line_width_color", 7, false},
        {"draw_line_width_colour", 7, true},
        {"draw_rectangle", 5, false},
        {"draw_rectangle_color", 9, false},
        {"draw_rectangle_colour", 9, true},
        {"draw_roundrect", 5, false},
        {"draw_roundrect_color", 7, false},
        {"draw_roundrect_colour", 7, true},
        {"draw_roundrect_ext", 5, false},
        {"draw_roundrect_color_ext", 7, false},
        {"draw_roundrect_colour_ext", 7, true},
        {"draw_triangle", 7, false},
        {"draw_triangle_color", 10, false},
        {"draw_triangle_colour", 10, true},
        {"draw_circle", 4, false},
        {"draw_circle_color", 6, false},
        {"draw_circle_colour", 6, true},
        {"draw_ellipse", 5, false},
        {"draw_ellipse_color", 7, false},
        {"draw_ellipse_colour", 7, true},
        {"draw_arrow", 5, false},
        {"draw_button", 5, false},
        {"draw_healthbar", 11, false},
        {"draw_path", 4, false},
        {"draw_primitive_begin", 1, false},
        {"draw_primitive_begin_texture", 2, false},
        {"draw_vertex", 2, false},
        {"draw_vertex_color", 4, false},
        {"draw_vertex_colour", 4, true},
        {"draw_vertex_texture", 4, false},
        {"draw_vertex_texture_color", 6, false},
        {"draw_vertex_texture_colour", 6, true},
        {"draw_primitive_end", 0, false},
    };
    ASSERT_EQ(Function_GetCount(), int(std::size(table)));
    BuiltinHandler previous = nullptr;
    for (int i = 0; i < int(std::size(table)); ++i) {
        SCOPED_TRACE(table[i].name);
        // Start values that no row expects, so an output left unwritten cannot pass for a correct
        // one.
        int id = -1, argc = -2;
        ASSERT_TRUE(Function_Find(table[i].name, &id));
        EXPECT_EQ(id, i);
        BuiltinHandler handler = nullptr;
        Function_GetInfo(id, nullptr, &handler, &argc);
        EXPECT_EQ(argc, table[i].argc);
        // A handler is compared with the row above only. For the first row that is null, so the
        // comparison also shows that a real handler was registered.
        if (table[i].twinOfPrevious)
            EXPECT_EQ(handler, previous);
        else
            EXPECT_NE(handler, previous);
        previous = handler;
    }
}

// ---- rectangles ----

TEST_F(ShapesTest, AFilledRectangleSpansToTheFarEdgePlusOnePixelAndAHundredth) {
    Draw_SetColour(0x123456);
    Draw_SetAlpha(0.5f);
    GR_SetDrawDepth(0.25f);
    Begin();
    // The second corner moves by one pixel to 11, and because 11 is a whole number it gets a
    // further 0.01, while the first corner stays at 0. The fifth vertex repeats the first.
    Call("draw_rectangle", {Num(0), Num(0), Num(10), Num(10), Num(0)});
    std::vector<TexturedVertex> v = Verts<TexturedVertex>();
    ExpectAt(v, {{0, 0}, {11.01f, 0}, {11.01f, 11.01f}, {0, 11.01f}, {0, 0}});
    for (const TexturedVertex& p : v) {
        // Alpha 0.5 becomes 0x7F: 0.5 * 255 is 127.5 and the fraction is cut off, not rounded up
        // to 0x80.
        EXPECT_EQ(p.colour, 0x7F123456u);
        EXPECT_EQ(p.z, 0.25f);
    }
    // The same corners given the other way round: only the far edge moved.
    Begin();
    // The extra pixel belongs to the corner given second, before the corners are put in order.
    // Here 0 becomes 1 and is the near edge, and 10 stays 10 and gets the hundredth as the far
    // edge, so the box is a pixel smaller each way than with the corners in the usual order.
    Call("draw_rectangle", {Num(10), Num(10), Num(0), Num(0), Num(0)});
    ExpectAt(Verts<TexturedVertex>(), {{1, 1}, {10.01f, 1}, {10.01f, 10.01f}, {1, 10.01f}, {1, 1}});
    // A far edge that is not integral after the offset gets no hundredth.
    Begin();
    Call("draw_rectangle", {Num(2), Num(3), Num(9.5), Num(4.25), Num(0)});
    ExpectAt(Verts<TexturedVertex>(), {{2, 3}, {10.5f, 3}, {10.5f, 5.25f}, {2, 5.25f}, {2, 3}});
}

TEST_F(ShapesTest, AnOutlinedRectangleIsAStripFollowedByItsFourCornerPoints) {
    Begin();
    Call("draw_rectangle", {Num(2), Num(3), Num(8), Num(9), Num(1)});
    // Strip and points are different primitive kinds, so they take two reservations, and the
    // pending batch read below holds just the four points.
    EXPECT_EQ(Reserved(), 2u);
    EXPECT_EQ(Flushed(), 1u);  // the strip, sent when the points came
    ExpectAt(Verts<TexturedVertex>(), {{2, 3}, {9.01f, 3}, {9.01f, 10.01f}, {2, 10.01f}});
    // The inside stays clear.
    Draw_SetColour(0xFFFFFF);
    Call("draw_rectangle", {Num(20), Num(10), Num(40), Num(30), Num(1)});
    EXPECT_EQ(At(30, 20), kClearPixel);
    // Filling the same box shows that the probed pixel can light at all; without it the check on
    // the outline would also pass if nothing were drawn there.
    Call("draw_rectangle", {Num(20), Num(10), Num(40), Num(30), Num(0)});
    EXPECT_EQ(At(30, 20), (Rgba{255, 255, 255, 255}));
}

TEST_F(ShapesTest, RectangleCornerColoursGoClockwiseFromTheFirstCornerWithTheDrawAlpha) {
    Draw_SetAlpha(0.5f);
    Begin();
    // Four colours that differ in the last digit make any swap of corners visible. The closing
    // fifth vertex has to carry the first corner's colour again.
    Call("draw_rectangle_colour",
         {Num(0), Num(0), Num(4), Num(4), Num(0x000001), Num(0x000002), Num(0x000003), Num(0x000004), Num(0)});
    const std::vector<TexturedVertex> v = Verts<TexturedVertex>();
    ASSERT_EQ(v.size(), 5u);
    const uint32_t want[5] = {0x7F000001, 0x7F000002, 0x7F000003, 0x7F000004, 0x7F000001};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i].colour, want[i]) << i;
}

TEST_F(ShapesTest, AFilledRectangleLightsExactlyItsPixels) {
    Draw_SetColour(0x0000FF);
    // The box reaches from (2, 3) to (10.01, 7.01). Pixel centres 2.5 to 9.5 and 3.5 to 6.5 lie
    // inside it, while 10.5 and 7.5 do not, so the given corners are both lit.
    Call("draw_rectangle", {Num(2), Num(3), Num(9), Num(6), Num(0)});
    VertexBuilder_Flush();
    const std::vector<Rgba> all = gpu_test::ReadTexture(target_, 0, 0, W, H);
    ASSERT_EQ(all.size(), size_t(W * H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 2 && x <= 9 && y >= 3 && y <= 6;
            const Rgba want = inside ? Rgba{255, 0, 0, 255} : kClearPixel;
            // ASSERT ends the scan at the first wrong pixel; EXPECT could print up to 3072
            // failures for one shifted edge.
            ASSERT_EQ(all[y * W + x], want) << x << ", " << y;
        }
}

// ---- circles and ellipses ----

TEST_F(ShapesTest, AFilledCircleIsPrecisionTrianglesAboutItsCentreAndItsOutlineAStrip) {
    Draw_SetAlpha(0.5f);
    Begin();
    Call("draw_circle_colour", {Num(20), Num(10), Num(8), Num(0x0000FF), Num(0x00FF00), Num(0)});
    std::vector<ColourVertex> v = Verts<ColourVertex>();
    // 24 divisions of three vertices each. The triangles are separate, so the centre is stored
    // again in every one of them.
    ASSERT_EQ(v.size(), 72u);
    const double cx = 21, cy = 11, pi = 3.14159265358979;
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[3 * i].x, cx);
        EXPECT_FLOAT_EQ(v[3 * i].y, cy);
        EXPECT_EQ(v[3 * i].colour, 0x7F0000FFu);
        for (int k = 1; k <= 2; ++k) {
            // Triangle i spans divisions i and i + 1: k = 1 gives its first rim vertex and k = 2
            // the second, which the next triangle starts from. Division 24 is a full turn and
            // meets division 0.
            const double a = 2 * pi * (i + k - 1) / 24;
            EXPECT_NEAR(v[3 * i + k].x, cx + 8 * std::cos(a), 1e-4);
            EXPECT_NEAR(v[3 * i + k].y, cy + 8 * std::sin(a), 1e-4);
            EXPECT_EQ(v[3 * i + k].colour, 0x7F00FF00u);
        }
    }
    Begin();
    Call("draw_circle", {Num(20), Num(10), Num(8), Num(1)});
    v = Verts<ColourVertex>();
    // One vertex per division plus the first again, which closes the strip; index 24 therefore has
    // the same position as index 0, at 21 + 8 = 29.
    ASSERT_EQ(v.size(), 25u);
    EXPECT_NEAR(v[0].x, 29, 1e-4);
    EXPECT_NEAR(v[24].x, 29, 1e-4);
    EXPECT_NEAR(v[24].y, 11, 1e-4);
    EXPECT_NEAR(v[6].y, 19, 1e-4);  // a quarter turn: straight down
    // Eight divisions: eight triangles.
    Draw_SetCirclePrecision(8);
    Begin();
    Call("draw_circle", {Num(20), Num(10), Num(8), Num(0)});
    // Eight triangles of three vertices. The precision is read when the shape is drawn, so
    // changing it takes effect on the next call.
    EXPECT_EQ(Verts<ColourVertex>().size(), 24u);
}

// Unlike the rectangle, the ellipse gives the same vertices for both corner orders, since the
// one-pixel offset moves the whole box. The box 0 to 20 by 0 to 10 has its centre at (10, 5),
// moved to (11, 6), and radii 10 and 5.
TEST_F(ShapesTest, AnEllipseFitsItsBoxWhicheverWayTheCornersAreGiven) {
    Draw_SetCirclePrecision(12);
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        Begin();
        if (reversed)
            Call("draw_ellipse", {Num(20), Num(10), Num(0), Num(0), Num(1)});
        else
            Call("draw_ellipse", {Num(0), Num(0), Num(20), Num(10), Num(1)});
        std::vector<XY> want;
        // Runs to 12 inclusive: twelve divisions need a thirteenth vertex to return to the start.
        for (int i = 0; i <= 12; ++i) {
            const double a = 2 * 3.14159265358979 * i / 12;
            want.push_back({float(11 + 10 * std::cos(a)), float(6 + 5 * std::sin(a))});
        }
        ExpectAt(Verts<ColourVertex>(), want, 1e-4f);
    }
}

TEST_F(ShapesTest, AFilledCircleLightsItsInsideInItsCentreColourAndNotItsOutside) {
    // With 64 divisions the polygon's sides stay within about 0.015 pixels of the circle of radius
    // 12, so the probes can be judged by the radius alone.
    Draw_SetCirclePrecision(64);
    Call("draw_circle_colour", {Num(30), Num(20), Num(12), Num(0x0000FF), Num(0x0000FF), Num(0)});
    // Centre (31, 21): pixels whose centres lie well inside or outside.
    for (auto [x, y] : {std::pair{31, 21}, {40, 21}, {22, 21}, {31, 12}, {31, 30}})
        EXPECT_EQ(At(x, y), (Rgba{255, 0, 0, 255})) << x << ", " << y;
    // The closest of these is (18, 21): its centre at x 18.5 is 12.5 left of the circle's centre,
    // just beyond the radius of 12.
    for (auto [x, y] : {std::pair{44, 21}, {18, 21}, {31, 7}, {31, 34}, {41, 11}})
        EXPECT_EQ(At(x, y), kClearPixel) << x << ", " << y;
}

// ---- round rectangles ----

TEST_F(ShapesTest, ARoundRectangleSpansOneToElevenWithItsRadiiCappedByTheBox) {
    Begin();
    Call("draw_roundrect", {Num(0), Num(0), Num(10), Num(10), Num(0)});
    std::vector<TexturedVertex> v = Verts<TexturedVertex>();
    // The 30 are the centre, four corner arcs of 24 / 4 + 1 = 7 vertices each, and the first edge
    // vertex once more. Indices 1 to 7 are therefore the first arc and 8 to 14 the second.
    ASSERT_EQ(v.size(), 30u);  // precision + 6
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const TexturedVertex& p : v) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        EXPECT_EQ(p.u, 0.0f);
        EXPECT_EQ(p.v, 0.0f);
    }
    // Both corners move by one pixel here, whereas draw_rectangle leaves its first corner in
    // place. The middle of 1 and 11.01 gives the centre 6.005 expected below.
    EXPECT_NEAR(minX, 1.0f, 1e-4f);
    EXPECT_NEAR(maxX, 11.01f, 1e-4f);
    EXPECT_NEAR(minY, 1.0f, 1e-4f);
    EXPECT_NEAR(maxY, 11.01f, 1e-4f);
    // The centre first, and the first edge vertex again last.
    EXPECT_FLOAT_EQ(v[0].x, 6.005f);
    EXPECT_FLOAT_EQ(v[0].y, 6.005f);
    EXPECT_EQ(v[29].x, v[1].x);
    EXPECT_EQ(v[29].y, v[1].y);

    // Radii 6 and 4 in a 40 x 20 box: the arcs reach the box edges.
    Begin();
    Call("draw_roundrect_ext", {Num(0), Num(0), Num(40), Num(20), Num(6), Num(4), Num(0)});
    v = Verts<TexturedVertex>();
    ASSERT_EQ(v.size(), 30u);
    EXPECT_NEAR(v[1].x, 41.01f, 1e-4f);               // angle 0: the right edge
    // The arc is half as large as the size passed in: 11.005 + 8.005 is 19.01, which is 2 above
    // the bottom edge at 21.01 although 4 was given.
    EXPECT_NEAR(v[1].y, 11.005f + 8.005f, 1e-4f);     // on the lower inner corner's row
    EXPECT_NEAR(v[1 + 6].y, 21.01f, 1e-4f);           // a quarter turn: the bottom edge
    // Across, the argument 6 gives an arc of 3: 21.005 + 17.005 is 38.01, and the right edge lies
    // at 41.01.
    EXPECT_NEAR(v[1 + 6].x, 21.005f + 17.005f, 1e-4f);
    EXPECT_NEAR(v[1 + 7 + 6].x, 1.0f, 1e-4f);         // half a turn: the left edge
}

TEST_F(ShapesTest, ARoundRectangleOutlineIsClosedAndOnlyTheExtFormReadsItsFlagAsANumber) {
    Draw_SetColour(0x0000FF);
    Begin();
    // 0.3 is above 0: an outline for draw_roundrect_ext ...
    Call("draw_roundrect_ext", {Num(0), Num(0), Num(20), Num(20), Num(5), Num(5), Num(0.3)});
    std::vector<TexturedVertex> v = Verts<TexturedVertex>();
    ASSERT_EQ(v.size(), 30u);
    // Outline and fill have the same vertex count, so the first vertex tells them apart: a fill
    // starts with the centre, an outline with a doubled edge vertex.
    EXPECT_EQ(v[0].x, v[1].x);
    EXPECT_EQ(v[0].y, v[1].y);
    EXPECT_EQ(v[29].x, v[1].x);
    // ... but not above 0.5, so filled for the colour form.
    Begin();
    Call("draw_roundrect_colour_ext",
         {Num(0), Num(0), Num(20), Num(20), Num(5), Num(5), Num(0x0000FF), Num(0x00FF00), Num(0.3)});
    v = Verts<TexturedVertex>();
    ASSERT_EQ(v.size(), 30u);
    // Starting at the middle of 1 and 21.01 shows the filled form. The first colour argument goes
    // to the centre and the second to the edge.
    EXPECT_FLOAT_EQ(v[0].x, 11.005f);
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);
    EXPECT_EQ(v[1].colour, 0xFF00FF00u);
}

// ---- triangles, lines, points ----

TEST_F(ShapesTest, TrianglesAreAListOrAClosedStripAndOnlyThePlainFormReadsItsFlagAsANumber) {
    Draw_SetAlpha(0.5f);
    Begin();
    Call("draw_triangle", {Num(0), Num(0), Num(10), Num(0), Num(0), Num(10), Num(0)});
    // Each corner moves by one pixel in both directions, with no hundredth added as for
    // rectangles.
    ExpectAt(Verts<TexturedVertex>(), {{1, 1}, {11, 1}, {1, 11}});
    Begin();
    Call("draw_triangle", {Num(0), Num(0), Num(10), Num(0), Num(0), Num(10), Num(0.3)});
    ExpectAt(Verts<TexturedVertex>(), {{1, 1}, {11, 1}, {1, 11}, {1, 1}});
    Begin();
    Call("draw_triangle_colour", {Num(0), Num(0), Num(10), Num(0), Num(0), Num(10), Num(0x01), Num(0x02), Num(0x03),
                                  Num(0.3)});
    const std::vector<TexturedVertex> v = Verts<TexturedVertex>();
    // Three vertices mean the list form: the colour builtin takes its flag as a boolean, and 0.3
    // is not above 0.5, although the same value gave an outline just before.
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].colour, 0x7F000001u);
    EXPECT_EQ(v[1].colour, 0x7F000002u);
    EXPECT_EQ(v[2].colour, 0x7F000003u);
    Begin();
    Call("draw_triangle_colour", {Num(0), Num(0), Num(10), Num(0), Num(0), Num(10), Num(0x01), Num(0x02), Num(0x03),
                                  Num(1)});
    const std::vector<TexturedVertex> strip = Verts<TexturedVertex>();
    // The closing vertex repeats the first corner together with its colour.
    ASSERT_EQ(strip.size(), 4u);
    EXPECT_EQ(strip[3].colour, 0x7F000001u);
}

TEST_F(ShapesTest, AFilledTriangleLightsThePixelsInsideIt) {
    Draw_SetColour(0x00FF00);
    // With the offset the corners are (1, 1), (31, 1) and (1, 31), so the long side is the line x
    // + y = 32. Pixel (25, 2) has its centre at 25.5 + 2.5 = 28 and is inside; (20, 20) sums to 41
    // and is outside.
    Call("draw_triangle", {Num(0), Num(0), Num(30), Num(0), Num(0), Num(30), Num(0)});
    EXPECT_EQ(At(3, 3), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(At(25, 2), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(At(20, 20), kClearPixel);
    EXPECT_EQ(At(0, 5), kClearPixel);  // left of x = 1
}

TEST_F(ShapesTest, PointsAndLinesUseThePositionColourLayoutWithTheOffset) {
    Draw_SetColour(0x112233);
    Draw_SetAlpha(0.5f);
    // A depth outside 0 to 1 has to reach the vertex unchanged.
    GR_SetDrawDepth(-3.0f);
    Begin();
    Call("draw_point", {Num(4), Num(5)});
    std::vector<ColourVertex> v = Verts<ColourVertex>();
    ExpectAt(v, {{5, 6}});
    EXPECT_EQ(v[0].colour, 0x7F112233u);
    EXPECT_EQ(v[0].z, -3.0f);
    Begin();
    Call("draw_point_colour", {Num(4), Num(5), Num(0x0000FF)});
    EXPECT_EQ(Verts<ColourVertex>()[0].colour, 0x7F0000FFu);
    Begin();
    Call("draw_line", {Num(1), Num(2), Num(30), Num(40)});
    ExpectAt(Verts<ColourVertex>(), {{2, 3}, {31, 41}});
    Begin();
    Call("draw_line_colour", {Num(1), Num(2), Num(30), Num(40), Num(0x0000FF), Num(0xFF0000)});
    v = Verts<ColourVertex>();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].colour, 0x7F0000FFu);
    EXPECT_EQ(v[1].colour, 0x7FFF0000u);
}

TEST_F(ShapesTest, AWideLineIsAQuadAcrossTheLineAndNothingWhenItHasNoLength) {
    Begin();
    Call("draw_line_width_colour", {Num(0), Num(0), Num(10), Num(0), Num(4), Num(0x01), Num(0x02)});
    std::vector<ColourVertex> v = Verts<ColourVertex>();
    // Half the width of 4 lies on either side of the shifted line at y = 1, giving y = 3 and y =
    // -1. The vertices run around the quad, so the colours go start, end, end, start.
    ExpectAt(v, {{1, 3}, {11, 3}, {11, -1}, {1, -1}});
    const uint32_t want[4] = {0xFF000001, 0xFF000002, 0xFF000002, 0xFF000001};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].colour, want[i]) << i;
    // A diagonal: half the width along the normal.
    Begin();
    Call("draw_line_width", {Num(0), Num(0), Num(3), Num(4), Num(10)});
    // The direction of (3, 4) has length 5, so its unit normal is (-0.8, 0.6), and half the width
    // of 10 scales that to (-4, 3). The sums are left unevaluated to show the shifted end point
    // and the normal separately.
    ExpectAt(Verts<ColourVertex>(), {{1 - 4, 1 + 3}, {4 - 4, 5 + 3}, {4 + 4, 5 - 3}, {1 + 4, 1 - 3}}, 1e-5f);
    Begin();
    // Equal end points have no direction to take a normal from, so the builtin has to leave before
    // it reserves vertices.
    Call("draw_line_width", {Num(5), Num(5), Num(5), Num(5), Num(3)});
    EXPECT_EQ(Reserved(), 0u);
}

// ---- arrows, buttons, health bars ----

TEST_F(ShapesTest, AnArrowIsALineAndAHeadOfAtMostItsLength) {
    Begin();
    Call("draw_arrow", {Num(0), Num(0), Num(20), Num(0), Num(6)});
    EXPECT_EQ(Reserved(), 2u);
    // The tip is the shifted end (21, 1). The base lies 6 back along the line, and its corners are
    // 6 / 3 = 2 to either side. The shaft went out as a batch of its own, so the head alone is
    // left to read.
    ExpectAt(Verts<TexturedVertex>(), {{15, 1 + 2}, {21, 1}, {15, 1 - 2}}, 1e-5f);
    // A head larger than the line is cut to the line's length.
    Begin();
    // Size 50 on a line of length 3 counts as 3: the base falls on the line's start at y = 1 and
    // its corners are 3 / 3 = 1 to either side.
    Call("draw_arrow", {Num(0), Num(0), Num(0), Num(3), Num(50)});
    ExpectAt(Verts<TexturedVertex>(), {{0, 1}, {1, 4}, {2, 1}}, 1e-5f);
    Begin();
    // A line without length draws neither shaft nor head.
    Call("draw_arrow", {Num(7), Num(7), Num(7), Num(7), Num(5)});
    EXPECT_EQ(Reserved(), 0u);
}

TEST_F(ShapesTest, AButtonIsLightAboveDarkWhenUpAndTheOtherWayWhenDown) {
    Draw_SetColour(0x0000FF);
    Call("draw_button", {Num(0), Num(0), Num(20), Num(20), Num(1)});
    const Rgba light{255, 255, 255, 255}, dark{128, 128, 128, 255}, face{255, 0, 0, 255};
    // The bevel is one pixel wide and starts at the shifted corner: (1, 1) is on it, (2, 2)
    // already belongs to the face, and (0, 0) lies outside the button.
    EXPECT_EQ(At(1, 1), light);
    EXPECT_EQ(At(20, 20), dark);
    EXPECT_EQ(At(10, 10), face);
    EXPECT_EQ(At(2, 2), face);
    EXPECT_EQ(At(18, 18), face);
    EXPECT_EQ(At(0, 0), kClearPixel);
    // Drawn beside the first button so that neither covers the other. A last argument of 0 swaps
    // the light and dark edges but leaves the face colour alone.
    Call("draw_button", {Num(30), Num(0), Num(50), Num(20), Num(0)});
    EXPECT_EQ(At(31, 1), dark);
    EXPECT_EQ(At(50, 20), light);
    EXPECT_EQ(At(40, 10), face);
}

TEST_F(ShapesTest, AHealthBarShrinksTowardItsDirectionInColoursBlendedThroughTheMiddle) {
    const double red = 0x0000FF, green = 0x00FF00, back = 0x404040;
    // Starts its own batch for each bar and returns what is pending afterwards, which is the part
    // drawn last: the fill, or the border's corner points when a border is asked for.
    auto bar = [&](double amount, double direction, bool showback, bool border) {
        Begin();
        Call("draw_healthbar", {Num(0), Num(0), Num(40), Num(20), Num(amount), Num(back), Num(red), Num(green),
                                Num(direction), Num(showback), Num(border)});
        return Verts<TexturedVertex>();
    };
    // 75: half way from the middle (0x008080) to green.
    std::vector<TexturedVertex> v = bar(75, 0, false, false);
    ASSERT_EQ(v.size(), 5u);
    // Above 50 the blend runs from the middle colour to the maximum colour by (75 - 50) / 50 =
    // 0.5. Green goes from 0x80 half way to 0xFF, giving 0xC0, and red from 0x80 half way to 0,
    // giving 0x40.
    EXPECT_EQ(v[0].colour, 0xFF00C040u);
    // 75 percent of the width of 40 is 30, and the rectangle rule for the far edge makes that
    // 31.01; the height stays full at 21.01.
    ExpectAt(v, {{0, 0}, {31.01f, 0}, {31.01f, 21.01f}, {0, 21.01f}, {0, 0}});
    // 25: half way from red to the middle.
    EXPECT_EQ(bar(25, 0, false, false)[0].colour, 0xFF0040C0u);
    const struct {
        double direction;
        std::vector<XY> want;
    } directions[] = {
        {0, {{0, 0}, {31.01f, 0}, {31.01f, 21.01f}, {0, 21.01f}, {0, 0}}},
        {7, {{0, 0}, {31.01f, 0}, {31.01f, 21.01f}, {0, 21.01f}, {0, 0}}},
        {1, {{10, 0}, {41.01f, 0}, {41.01f, 21.01f}, {10, 21.01f}, {10, 0}}},
        {2, {{0, 0}, {41.01f, 0}, {41.01f, 16.01f}, {0, 16.01f}, {0, 0}}},
        {3, {{0, 5}, {41.01f, 5}, {41.01f, 21.01f}, {0, 21.01f}, {0, 5}}},
    };
    // Direction 0 keeps the left edge, 1 the right, 2 the top and 3 the bottom. Down the height,
    // 75 percent of 20 is 15, so direction 2 ends at 16.01 and direction 3 starts at 5. The
    // unlisted value 7 behaves like 0.
    for (const auto& d : directions) {
        SCOPED_TRACE(d.direction);
        ExpectAt(bar(75, d.direction, false, false), d.want);
    }
    // Above 100 is full; with a border the last thing drawn is its corners in black.
    ExpectAt(bar(150, 0, false, false), {{0, 0}, {41.01f, 0}, {41.01f, 21.01f}, {0, 21.01f}, {0, 0}});
    v = bar(50, 0, true, true);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].colour, 0xFF000000u);
    // The border follows the filled part, not the whole bar: half of 40 is 20, which becomes
    // 21.01.
    EXPECT_FLOAT_EQ(v[1].x, 21.01f);
    // 0 draws the background only.
    v = bar(0, 0, true, false);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].colour, 0xFF404040u);
    EXPECT_FLOAT_EQ(v[1].x, 41.01f);
    Begin();
    // Amount 0 with the background off and the border on: an empty bar gets no border either, so
    // nothing is reserved.
    Call("draw_healthbar",
         {Num(0), Num(0), Num(40), Num(20), Num(0), Num(back), Num(red), Num(green), Num(0), Num(0), Num(1)});
    EXPECT_EQ(Reserved(), 0u);
}

TEST_F(ShapesTest, DrawingAPathThatDoesNotExistIsAnError) {
    Begin();
    Call("draw_path", {Num(0), Num(0), Num(0), Num(1)});
    EXPECT_EQ(RaisedError(), "Trying to drawn non-existing path.");
    EXPECT_EQ(Reserved(), 0u);
    // An index that was valid once has to fail in the same way as one never handed out.
    const int p = Path_Add();
    Path_Delete(p);
    Call("draw_path", {Num(p), Num(0), Num(0), Num(1)});
    EXPECT_EQ(RaisedError(), "Trying to drawn non-existing path.");
    // Paths outlive the fixture, whose TearDown does not free them, so a test that adds paths
    // clears them itself.
    Path_FreeAll();
}

// A straight open path through the points.
int StraightPath(std::initializer_list<XY> points, bool closed) {
    const int p = Path_Add();
    CPath* path = Path_Get(p);
    // Kind 0 joins the points with straight segments, which makes lengths easy to predict: a
    // closed square of side 20 measures exactly 80.
    path->SetKind(0);
    path->SetClosed(closed);
    for (const XY& xy : points) path->AddPoint(xy.x, xy.y, 100);
    return p;
}

TEST_F(ShapesTest, APathIsOneLineStripOfAVertexEveryFourPixels) {
    Draw_SetColour(0x0000FF);
    Draw_SetAlpha(1.0f);
    GR_SetDrawDepth(0.25f);
    // Length 40, open: 10 vertices at t = i / 10, the end itself not reached.
    const int open = StraightPath({{10, 5}, {50, 5}}, false);
    Begin();
    Call("draw_path", {Num(open), Num(0), Num(0), Num(1)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Reserved(), 1u);
    std::vector<ColourVertex> v = Verts<ColourVertex>();
    std::vector<XY> want;
    for (int i = 0; i < 10; ++i) want.push_back({10.0f + 4.0f * i, 5});
    // The vertices are the path's own points, without the one-pixel offset of the other shapes.
    // The last is at 10 + 36 = 46, one step short of the end at 50.
    ExpectAt(v, want);
    for (const ColourVertex& c : v) {
        EXPECT_EQ(c.colour, 0xFF0000FFu);
        EXPECT_EQ(c.z, 0.25f);
    }
    // Relative: the first point goes to (x, y).
    Begin();
    // With the last argument 0, the path moves as a whole by the distance from its first point
    // (10, 5) to (100, 40). With 1, as above, it stays at its own coordinates.
    Call("draw_path", {Num(open), Num(100), Num(40), Num(0)});
    want.clear();
    for (int i = 0; i < 10; ++i) want.push_back({100.0f + 4.0f * i, 40});
    ExpectAt(Verts<ColourVertex>(), want);

    // Closed square of side 20: length 80, 20 vertices and one more back at the start.
    const int square = StraightPath({{10, 10}, {30, 10}, {30, 30}, {10, 30}}, true);
    Begin();
    Call("draw_path", {Num(square), Num(0), Num(0), Num(1)});
    v = Verts<ColourVertex>();
    ASSERT_EQ(v.size(), 21u);
    // Vertex 5 of 20 is a quarter of the way round, which is the second corner of the square.
    EXPECT_EQ(v[5].x, 30.0f);
    EXPECT_EQ(v[5].y, 10.0f);
    EXPECT_EQ(v[20].x, 10.0f);
    EXPECT_EQ(v[20].y, 10.0f);

    // Vertex counts: length / 4 rounded to the nearest, ties to even.
    struct Count {
        float length;
        size_t vertices;
    } const counts[] = {{2, 0}, {1.9f, 0}, {6, 2}, {10, 2}, {14, 4}, {18, 4}, {21, 5}};
    // Ties go to the even count: 6 / 4 = 1.5 gives 2, but 10 / 4 = 2.5 also gives 2, and 18 / 4 =
    // 4.5 gives 4. Plain rounding up of halves would give 3 and 5. A result of 0 has to leave the
    // batch untouched.
    for (const Count& c : counts) {
        const int p = StraightPath({{0, 0}, {c.length, 0}}, false);
        Begin();
        Call("draw_path", {Num(p), Num(0), Num(0), Num(1)});
        EXPECT_EQ(Verts<ColourVertex>().size(), c.vertices) << c.length;
        EXPECT_EQ(Reserved(), c.vertices > 0 ? 1u : 0u) << c.length;
    }
    Path_FreeAll();
}

TEST_F(ShapesTest, APathLightsThePixelsAlongItsStrip) {
    Draw_SetColour(0x00FF00);
    Draw_SetAlpha(1.0f);
    // Through pixel centres of row 20: x 5.5 to 45.5, length 40; open, the
    // strip stops at the last vertex, x 41.5.
    const int p = StraightPath({{5.5f, 20.5f}, {45.5f, 20.5f}}, false);
    Call("draw_path", {Num(p), Num(0), Num(0), Num(1)});
    const Rgba green{0, 255, 0, 255};
    for (int x : {6, 10, 20, 30, 40}) EXPECT_EQ(At(x, 20), green) << x;
    // The strip ends at x 41.5, so pixel 43 stays clear although the path itself continues to
    // 45.5. Pixel 3 lies before the start.
    for (int x : {3, 43, 50}) EXPECT_EQ(At(x, 20), kClearPixel) << x;
    EXPECT_EQ(At(20, 19), kClearPixel);
    EXPECT_EQ(At(20, 21), kClearPixel);
    // Relative, moved down to row 30 and right by 10.
    Call("draw_path", {Num(p), Num(15.5f), Num(30.5f), Num(0)});
    for (int x : {16, 30, 50}) EXPECT_EQ(At(x, 30), green) << x;
    // Moved right by 10, the last vertex is at 51.5, short of this pixel's centre at 55.5.
    EXPECT_EQ(At(55, 30), kClearPixel);
    Path_FreeAll();
}

// What the window's back buffer holds when the frame is presented.
std::vector<Rgba> g_presented;
// Passed as the present observer. It takes no arguments and returns nothing, so the image it reads
// has to travel through the global vector.
void TakePresented() { g_presented = gpu_test::ReadTarget(nullptr, 0, 0, gpu_test::kWindowW, gpu_test::kWindowH); }

TEST_F(ShapesTest, APathDrawnInTheMainTargetIsWhatTheWindowPresents) {
    // Closes a frame left open earlier, so that Start_Frame below opens a fresh one for this
    // drawing.
    if (GR_GetFramePacing().frameOpen) End_Frame(false);
    Run_Pacing().timingMethod = 0;
    GR_D3D_SetVSync(false);
    ASSERT_TRUE(Start_Frame());
    gpu_test::UsePixelTarget(GR_GetMainRenderTarget(), gpu_test::kWindowW, gpu_test::kWindowH, kClear);
    Draw_SetColour(0xFF00FF);
    Draw_SetAlpha(1.0f);
    // A closed square through the pixel centres of rows 10 and 30 and
    // columns 20 and 60: 160 long, 40 vertices and the first again.
    const int p = StraightPath({{20.5f, 10.5f}, {60.5f, 10.5f}, {60.5f, 30.5f}, {20.5f, 30.5f}}, true);
    Call("draw_path", {Num(p), Num(0), Num(0), Num(1)});
    VertexBuilder_Flush();
    // Emptied first, so that the size check below fails if the observer is not called, instead of
    // passing on an older image.
    g_presented.clear();
    GR_SetPresentObserver(TakePresented);
    const bool presented = End_Frame(true);
    // The observer is removed and the paths are freed before the first ASSERT, because a failing
    // ASSERT leaves the test and would skip any cleanup placed after it.
    GR_SetPresentObserver(nullptr);
    Path_FreeAll();
    ASSERT_TRUE(presented);
    ASSERT_EQ(g_presented.size(), size_t(gpu_test::kWindowW) * gpu_test::kWindowH);
    // Reads row by row without a bounds check, relying on the size asserted just above.
    const auto shown = [](int x, int y) { return g_presented[size_t(y) * gpu_test::kWindowW + size_t(x)]; };
    const Rgba magenta{255, 0, 255, 255};
    // Every side, the closing one included; inside and outside stay clear.
    for (auto [x, y] : {std::pair{21, 10}, {40, 10}, {59, 10}, {60, 12}, {60, 29}, {40, 30}, {21, 30}, {20, 20}, {20, 12}})
        EXPECT_EQ(shown(x, y), magenta) << x << ", " << y;
    // The first five probes sit in the middle of the square or directly beside one of its sides,
    // so a strip that is too wide or off by one pixel is caught.
    for (auto [x, y] : {std::pair{40, 20}, {40, 9}, {40, 31}, {19, 20}, {61, 20}, {100, 50}})
        EXPECT_EQ(shown(x, y), kClearPixel) << x << ", " << y;
}

// ---- the script-built primitive ----

TEST_F(ShapesTest, APrimitiveIsSubmittedOnlyWhenItMakesAPrimitiveOfItsKind) {
    Begin();
    Call("draw_primitive_begin", {Num(4)});
    Call("draw_vertex", {Num(0), Num(0)});
    Call("draw_vertex", {Num(10), Num(0)});
    Call("draw_primitive_end");
    // Two vertices are one short of a triangle, so ending the primitive must not reserve anything.
    EXPECT_EQ(Reserved(), 0u);
    // A third vertex makes a triangle; script vertices get no offset.
    Draw_SetColour(0x00FF00);
    GR_SetDrawDepth(0.5f);
    Call("draw_primitive_begin", {Num(4)});
    Call("draw_vertex", {Num(0), Num(0)});
    Call("draw_vertex_colour", {Num(10), Num(0), Num(0x0000FF), Num(0.5)});
    Call("draw_vertex", {Num(0), Num(10)});
    Call("draw_primitive_end");
    std::vector<TexturedVertex> v = Verts<TexturedVertex>();
    ExpectAt(v, {{0, 0}, {10, 0}, {0, 10}});
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);
    // The colour form brings its own alpha, 0.5 giving 0x7F. The vertices on either side take the
    // current draw colour and alpha.
    EXPECT_EQ(v[1].colour, 0x7F0000FFu);
    EXPECT_EQ(v[2].z, 0.5f);
    // Ending again submits the same vertices again.
    Call("draw_primitive_end");
    // The vertices stay stored after the end, and Verts has not flushed the first three, so the
    // repeat joins them in the same batch and makes six.
    EXPECT_EQ(Verts<TexturedVertex>().size(), 6u);
    // Kinds outside 1..6 draw nothing.
    for (double kind : {0.0, 7.0}) {
        Begin();
        Call("draw_primitive_begin", {Num(kind)});
        // Six vertices are enough for each of the kinds drawn in these tests, so the kind itself
        // is what stops the drawing.
        for (int i = 0; i < 6; ++i) Call("draw_vertex", {Num(i), Num(i)});
        Call("draw_primitive_end");
        EXPECT_EQ(Reserved(), 0u) << kind;
    }
    // A strip of three is one triangle; a line list of three is one line.
    Begin();
    Call("draw_primitive_begin", {Num(5)});
    for (int i = 0; i < 3; ++i) Call("draw_vertex", {Num(i), Num(0)});
    Call("draw_primitive_end");
    EXPECT_EQ(Verts<TexturedVertex>().size(), 3u);
}

TEST_F(ShapesTest, APrimitiveKeepsAtMost1001Vertices) {
    Begin();
    Call("draw_primitive_begin", {Num(1)});
    // One vertex more than fits. The position encodes the index, so the last vertex kept can be
    // identified: 1000 gives (40, 16), whereas (41, 16) would mean that the surplus vertex had
    // overwritten it instead of being dropped.
    for (int i = 0; i < 1002; ++i) Call("draw_vertex", {Num(i % 60), Num(i / 60)});
    Call("draw_primitive_end");
    std::vector<TexturedVertex> v = Verts<TexturedVertex>();
    ASSERT_EQ(v.size(), 1001u);
    EXPECT_FLOAT_EQ(v[1000].x, float(1000 % 60));
    EXPECT_FLOAT_EQ(v[1000].y, float(1000 / 60));
    // A new begin starts empty.
    Begin();
    Call("draw_primitive_begin", {Num(1)});
    Call("draw_vertex", {Num(3), Num(4)});
    Call("draw_primitive_end");
    // A count left over from the full primitive would either drop this vertex or submit it behind
    // the old ones.
    ExpectAt(Verts<TexturedVertex>(), {{3, 4}});
}

TEST_F(ShapesTest, ATextureHandleMustBeADrawableTextureOrMinusOne) {
    Call("draw_primitive_begin_texture", {Num(4), Num(-1)});
    EXPECT_EQ(RaisedError(), "");
    // No texture 5000 exists; neither is a large number a texture-page record.
    for (double handle : {5000.0, 16384.0, 1e6, 123456789012.0}) {
        // The last handle needs more than 32 bits, so it must not be cut down to a smaller number
        // that might name a texture.
        Call("draw_primitive_begin_texture", {Num(4), Num(handle)});
        EXPECT_EQ(RaisedError(), "Illegal texture supplied.") << handle;
    }
    // The primitive then starts empty and draws untextured.
    Begin();
    // There is no new begin here: the refused one above has still emptied the primitive and kept
    // kind 4, so three vertices make a triangle.
    for (int i = 0; i < 3; ++i) Call("draw_vertex", {Num(i * 5), Num((i % 2) * 5)});
    Call("draw_primitive_end");
    EXPECT_EQ(Verts<TexturedVertex>().size(), 3u);
    // A string is refused on its type before it can be judged as a handle, and the message counts
    // arguments from 1.
    Call("draw_primitive_begin_texture", {Num(4), testvalues::Str("tex")});
    EXPECT_EQ(RaisedError(),
              "draw_primitive_begin_texture argument 2 incorrect type (string) expecting a Number or Pointer");
}

TEST_F(ShapesTest, ATexturedPrimitiveSamplesItsTextureAtTheGivenCoordinates) {
    // 2 x 2: red, green / blue, white.
    const int texture = gpu_test::PatternTexture(2, 2, [](int x, int y) {
        // Row by row from the top, matching the index y * 2 + x.
        const Rgba p[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
        return p[y * 2 + x];
    });
    ASSERT_GE(texture, 0);
    // White leaves the sampled colours unchanged, so the probes can expect the texture's own
    // values.
    Draw_SetColour(0xFFFFFF);
    Call("draw_primitive_begin_texture", {Num(5), Num(texture)});
    EXPECT_EQ(RaisedError(), "");
    // Strip order: top left, top right, bottom left, bottom right. The first three make one
    // triangle and the last three the other, together covering 10 to 30 in both directions.
    Call("draw_vertex_texture", {Num(10), Num(10), Num(0), Num(0)});
    Call("draw_vertex_texture", {Num(30), Num(10), Num(1), Num(0)});
    Call("draw_vertex_texture", {Num(10), Num(30), Num(0), Num(1)});
    Call("draw_vertex_texture_colour", {Num(30), Num(30), Num(1), Num(1), Num(0xFFFFFF), Num(1)});
    Call("draw_primitive_end");
    // The probes lie near the corners, well inside one texel each: pixel 12 is at u = 2.5 / 20 =
    // 0.125, and pixel 27 at 17.5 / 20 = 0.875.
    EXPECT_EQ(At(12, 12), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(27, 12), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(At(12, 27), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(At(27, 27), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(At(5, 5), kClearPixel);
    // Freed after the probes, since the first At has submitted the batch that samples this
    // texture.
    Texture_Free(texture);
}

// A texture-page record as the handle: u, v run over the record's own
// rectangle of its texture.
TEST_F(ShapesTest, APageEntryHandleMapsTheCoordinatesOntoItsRectangle) {
    GameData_Free();
    GameData_ClearLoadError();
    Texture_Shutdown();
    TextureLoadManager_Get().SetMode(false, false, -1);
    // 4 x 4 in quarters: red, green above blue, white; the page is the green quarter.
    const uint32_t w = 4, h = 4;
    // A header of 16 bytes, then four bytes per pixel, 80 in all. The tag, width and height fill
    // the first 12 bytes, and the vector leaves the remaining four at zero.
    std::vector<uint8_t> blob(16 + w * h * 4);
    std::memcpy(blob.data(), "RAW ", 4);
    std::memcpy(blob.data() + 4, &w, 4);
    std::memcpy(blob.data() + 8, &h, 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t quarter[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
            // Halving x and y picks the quarter: x = 3, y = 0 gives index 0 * 2 + 1, the green
            // one.
            const uint32_t rgba = quarter[(y / 2) * 2 + x / 2];
            std::memcpy(blob.data() + 16 + (y * w + x) * 4, &rgba, 4);
        }
    twdata::Writer writer;
    twdata::General general;
    general.version = 14;
    writer.SetGeneral(general);
    twdata::TextureSet set;
    twdata::TextureRecord texture;
    texture.blob = blob;
    set.textures = {texture};
    twdata::TexturePage page;
    // Places the page's left edge at the middle of the texture, so its two columns are the green
    // ones.
    page.x = 2;
    // Equal source, cropped and original sizes keep trimming and scaling out of the coordinate
    // mapping.
    page.w = page.h = page.cropWidth = page.cropHeight = page.originalWidth = page.originalHeight = 2;
    set.pages = {page};
    twdata::AddTextures(writer, set);
    ASSERT_TRUE(LoadGameBytes(BuildGameFile(writer))) << GameData_GetLoadError();
    ASSERT_EQ(TexturePage_Count(), 1);
    gpu_test::UsePixelTarget(target_, W, H, kClear);

    Draw_SetColour(0xFFFFFF);
    // The handle here is the address of the record, not a number as for a whole texture.
    Call("draw_primitive_begin_texture", {Num(5), testvalues::Ptr(TexturePage_Get(0))});
    EXPECT_EQ(RaisedError(), "");
    Call("draw_vertex_texture", {Num(10), Num(10), Num(0), Num(0)});
    Call("draw_vertex_texture", {Num(30), Num(10), Num(1), Num(0)});
    Call("draw_vertex_texture", {Num(10), Num(30), Num(0), Num(1)});
    Call("draw_vertex_texture", {Num(30), Num(30), Num(1), Num(1)});
    Call("draw_primitive_end");
    // Green at every corner shows the mapping: if 0 to 1 ran over the whole texture, (11, 11)
    // would be red and (28, 28) white.
    for (auto [x, y] : {std::pair{11, 11}, {28, 11}, {11, 28}, {28, 28}, {20, 20}})
        EXPECT_EQ(At(x, y), (Rgba{0, 255, 0, 255})) << x << ", " << y;
    EXPECT_EQ(At(31, 31), kClearPixel);
    // An address next to the record is no record.
    Call("draw_primitive_begin_texture",
         {Num(5), testvalues::Ptr(reinterpret_cast<uint8_t*>(TexturePage_Get(0)) + 2)});
    // The pointer has to equal a record's own address; two bytes into the record is refused just
    // like an unknown number.
    EXPECT_EQ(RaisedError(), "Illegal texture supplied.");

    // The game data and textures were loaded by this test alone, and the fixture's TearDown does
    // not unload them.
    TextureLoadManager_Get().Clear();
    Texture_Shutdown();
    TextureGroup_FreeAll();
    GameData_Free();
}

// ---- the placeholder sprite ----

TEST_F(ShapesTest, ThePlaceholderSpriteIsAFilledCircleInTheDrawColourOnAClearSquare) {
    const int index = Sprite_AddEmpty();
    ASSERT_GE(index, 0);
    Draw_SetColour(0x0000FF);
    // Returns the index it was given on success, and -1 as checked at the end when there is no
    // such sprite.
    ASSERT_EQ(Sprite_MakePlaceholder(index), index);
    CSprite* sprite = Sprite_Get(index);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->num_subimages, 1);
    EXPECT_EQ(sprite->width, 64);
    EXPECT_EQ(sprite->height, 64);
    ASSERT_EQ(sprite->bitmapCount, 1);
    const CBitmap32* frame = sprite->bitmaps[0];
    // ASSERT, because the checks after it read through this pointer.
    ASSERT_TRUE(frame != nullptr && frame->valid);
    ASSERT_EQ(frame->width, 64);
    // Red and opaque inside (pixels as red, green, blue, alpha bytes), clear outside.
    for (auto [x, y] : {std::pair{32, 32}, {10, 32}, {54, 32}, {32, 10}, {32, 54}})
        EXPECT_EQ(frame->pixels[y * 64 + x], 0xFF0000FFu) << x << ", " << y;
    // The shift leaves the alpha byte alone; the colour of a fully transparent pixel is not part
    // of the expectation.
    for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}, {3, 5}})
        EXPECT_EQ(frame->pixels[y * 64 + x] >> 24, 0u) << x << ", " << y;
    // The drawing went to the sprite's surface: the bound target is untouched.
    EXPECT_EQ(At(32, 32), kClearPixel);
    // An index without a sprite makes nothing.
    EXPECT_EQ(Sprite_MakePlaceholder(Sprite_TableLength() + 5), -1);
    Sprite_Delete(index);
}

}  // namespace

}  // namespace Shapes_test
