// Instance collision tests: box against box with and without integer boxes
// (touching, pixel centres), mirrored scales, instances without a mask, gone
// instances, rotated masks by separating axes (checked against polygon
// clipping), per-pixel masks, point, rectangle, ellipse and line tests, the
// skeleton box test, and the physics fixture made from an object's shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteMaskSupport.h"
#include "graphics/sprites/SpriteTable.h"
#include "physics/Physics_Body.h"
#include "script/Error.h"
#include "shell/GameOptions.h"
#include "support/CaptureConsole.h"
#include "world/Collision.h"
#include "world/Instance.h"
#include "world/Object_Class.h"

namespace InstanceCollision_test {

namespace {

constexpr double kPiD = 3.14159265358979323846;

// The kind decides two sprite flags in MakeSprite: KIND_PRECISE sets use_mask, KIND_ROTATED sets
// rotated_bounds, and KIND_BOX leaves both false, so just the bounding box is left to test.
enum MaskKind { KIND_BOX = 0, KIND_PRECISE = 1, KIND_ROTATED = 2 };

// Flips one bit of the global option word and leaves the other options alone. The setting outlives
// the call, so the fixture clears it both before and after each test; without that a test ending
// in integer mode would change the results of the next one. An instance whose box was computed in
// the other mode must also be marked dirty again.
void SetIntegerBoxes(bool on) {
    if (on)
        g_GameOptions.bits |= 1u << OPTION_INTEGER_BBOX;
    else
        g_GameOptions.bits &= ~(1u << OPTION_INTEGER_BBOX);
}

// A sprite in the sprite table: w x h frames, the given box and origin, the
// mask kind, and for precise sprites one mask per frame from rows ('#' solid).
int MakeSprite(int w, int h, SpriteRect box, int ox, int oy, MaskKind kind, const std::vector<FrameRows>& masks = {},
               int frames = 1) {
    const int index = Sprite_AddEmpty();
    CSprite* s = Sprite_Get(index);
    s->width = w;
    s->height = h;
    // The edges are inclusive pixel indices: {0, 0, 15, 15} covers 16 columns and 16 rows. Without
    // integer boxes an instance at x = 0 then spans 0 to 16, with them 0 to 15.
    s->bbox_left = box.left;
    s->bbox_top = box.top;
    s->bbox_right = box.right;
    s->bbox_bottom = box.bottom;
    s->xoffset = ox;
    s->yoffset = oy;
    // A mask list overrides the frames argument, so the frame count and the mask count cannot
    // disagree. With no masks, frames may be 0, which gives a valid sprite index that has nothing
    // to collide with.
    s->num_subimages = masks.empty() ? frames : int(masks.size());
    s->use_mask = kind == KIND_PRECISE;
    s->rotated_bounds = kind == KIND_ROTATED;
    if (!masks.empty()) {
        // Rows are padded to whole bytes: a width of 8 needs 1 byte per row, a width of 10 needs
        // (10 + 7) / 8 = 2.
        const int stride = (w + 7) / 8;
        s->runtimeMaskCount = int(masks.size());
        // The mask array and each frame's bits come from MemAlloc and are handed to the sprite;
        // the helper keeps no pointer to them. The bits are zeroed first because the loop below
        // only ever sets bits.
        s->runtimeMasks = static_cast<SpriteMask*>(MemAlloc(sizeof(SpriteMask) * masks.size()));
        for (size_t f = 0; f < masks.size(); ++f) {
            auto* bits = static_cast<uint8_t*>(MemAlloc(size_t(stride * h)));
            std::fill(bits, bits + stride * h, uint8_t(0));
            // The leftmost pixel is the highest bit of its byte: x = 0 sets 0x80 in byte 0, x = 9
            // sets 0x40 in byte 1. The at() calls throw when a mask has fewer rows or columns than
            // the sprite's size, so a badly drawn mask stops the test instead of reading past the
            // text.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (masks[f].at(size_t(y)).at(size_t(x)) == '#') bits[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
            s->runtimeMasks[f].size = stride * h;
            s->runtimeMasks[f].bits = bits;
        }
        s->runtimeMasksValid = 1;
        s->separateMasks = 1;
    }
    return index;
}

// Base fixture for the tests that need sprites. It owns the instances through made, so the raw
// pointers returned by Make stay usable until TearDown, and a test may create as many as it likes
// inside its loops without freeing them.
class InstanceCollisionTest : public ::testing::Test {
protected:
    // The sprite table has to be set up before MakeSprite can add to it, and derived fixtures must
    // run this before they add sprites of their own.
    void SetUp() override {
        Sprite_Init();
        SetIntegerBoxes(false);
        // 16 x 16, full box, origin (0, 0): a plain box mask.
        box16 = MakeSprite(16, 16, {0, 0, 15, 15}, 0, 0, KIND_BOX);
    }
    void TearDown() override {
        // The instances go first, while the sprites they refer to by index are still in the table.
        made.clear();
        Sprite_Init();
        SetIntegerBoxes(false);
    }
    // Builds an instance by writing its fields directly. Since nothing else notices such writes,
    // the dirty flag must be set by hand so that the next refresh computes the box. Holding each
    // instance by unique_ptr keeps its address fixed when the vector grows, so pointers from
    // earlier calls survive later ones.
    CInstance* Make(int sprite, float x, float y, float xscale = 1.0f, float yscale = 1.0f, float angle = 0.0f) {
        made.push_back(std::make_unique<CInstance>());
        CInstance* inst = made.back().get();
        inst->sprite_index = sprite;
        inst->x = x;
        inst->y = y;
        inst->image_xscale = xscale;
        inst->image_yscale = yscale;
        inst->image_angle = angle;
        inst->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        return inst;
    }
    // Changes the position and marks the box stale, but does not recompute it. Until a call
    // refreshes it, the instance still has the box of its old place, which the stale box test
    // relies on.
    static void Move(CInstance* inst, float x, float y) {
        inst->x = x;
        inst->y = y;
        inst->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    }
    int box16 = -1;
    std::vector<std::unique_ptr<CInstance>> made;
};

// ---- boxes ----

TEST_F(InstanceCollisionTest, TouchingBoxesAndPixelCentres) {
    // Positions are the top-left corners of two 16 x 16 boxes. At bx = 15 the overlap is 15 to 16
    // and holds the pixel centre 15.5, so it is a hit; at bx = 16 it is empty. An ax of -5.1 puts
    // the right edge at 10.9, and -5.4 puts it at 10.6, which is how the narrow overlaps arise.
    struct Case {
        bool integer;
        float ax, ay, bx, by;
        bool hit;
        const char* what;
    };
    const Case cases[] = {
        {false, 0, 0, 16, 0, false, "touching on x"},
        {false, 0, 0, 15, 0, true, "one pixel of overlap"},
        {false, 0, 0, 0, 16, false, "touching on y"},
        {true, 0, 0, 16, 0, false, "integer boxes [0,15] and [16,31]"},
        {true, 0, 0, 15, 0, true, "integer boxes share column 15"},
        {true, 0, 0, 0, 15, true, "integer boxes share row 15"},
        // Overlap on x of 10.6 .. 10.9: no pixel centre inside.
        {false, -5.1f, 0, 10.6f, 0, false, "overlap 10.6..10.9"},
        // Overlap of 10.4 .. 10.6 holds the centre 10.5.
        {false, -5.4f, 0, 10.4f, 0, true, "overlap 10.4..10.6"},
        {false, -5.4f, -5.1f, 10.4f, 10.6f, false, "x covers a centre, y does not"},
        {false, 100, 100, 0, 0, false, "far apart"},
    };
    for (const Case& c : cases) {
        // The mode is set before the instances are made, so their boxes are computed under it. New
        // instances in each round keep a box from the previous mode out of the comparison.
        SetIntegerBoxes(c.integer);
        CInstance* a = Make(box16, c.ax, c.ay);
        CInstance* b = Make(box16, c.bx, c.by);
        EXPECT_EQ(a->Collision_Instance(b, true), c.hit) << c.what;
        EXPECT_EQ(b->Collision_Instance(a, true), c.hit) << c.what << " (reversed)";
        // The cleared flag proves that the call refreshed the box itself, since nothing in the
        // test computed it beforehand.
        EXPECT_FALSE(a->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) << c.what;
    }
}

TEST_F(InstanceCollisionTest, StaleBoxesAreRefreshedOnlyWhenAsked) {
    CInstance* a = Make(box16, 0, 0);
    CInstance* b = Make(box16, 15, 0);
    // This first call also computes both boxes, [0, 16) and [15, 31) on x. Without it there would
    // be no old box for b to answer with after the move.
    ASSERT_TRUE(a->Collision_Instance(b, true));
    Move(b, 40, 0);
    // Without the refresh the old box still answers.
    EXPECT_TRUE(a->Collision_Instance(b, false));
    // The order matters: the refreshing call replaces b's old box, so the check against the stale
    // one has to come before it.
    EXPECT_FALSE(a->Collision_Instance(b, true));
    EXPECT_FLOAT_EQ(b->bbox_left, 40.0f);
}

// With the origin at the left edge and a scale of -1, local 0 to 16 maps to 32 down to 16. The
// edges come out in reverse and must be swapped, or left would exceed right and the range tests
// would fail.
TEST_F(InstanceCollisionTest, MirroredScaleSwapsTheBoxEdges) {
    for (bool integer : {false, true}) {
        SetIntegerBoxes(integer);
        CInstance* m = Make(box16, 32, 0, -1.0f, 1.0f);
        // The edges are read straight after this, before any collision call could refresh them, so
        // the box is computed explicitly.
        m->Compute_BoundingBox(false);
        EXPECT_LE(m->bbox_left, m->bbox_right);
        EXPECT_FLOAT_EQ(m->bbox_left, 16.0f);
        // Integer boxes store the last column covered, 31, where the other mode stores the edge
        // after it, 32.
        EXPECT_FLOAT_EQ(m->bbox_right, integer ? 31.0f : 32.0f);
        EXPECT_FALSE(m->Collision_Instance(Make(box16, 0, 0), true)) << "touching, integer " << integer;
        // The neighbour at x = 1 ends at 17, so the overlap 16 to 17 holds the centre 16.5. With
        // integer boxes it covers columns 1 to 16 and shares column 16. At x = 0 neither mode has
        // anything in common.
        EXPECT_TRUE(m->Collision_Instance(Make(box16, 1, 0), true)) << "overlap, integer " << integer;
        EXPECT_TRUE(m->CollisionPoint(20, 5, true));
        EXPECT_FALSE(m->CollisionPoint(12, 5, true));
    }
}

// Two ways of having no shape are covered: no sprite at all (index -1), and a valid sprite with
// zero frames. The first collapses its box to the instance's position, here (5, 5), which lies
// inside the shapes tested below, so a plain range test on that box could report a hit.
TEST_F(InstanceCollisionTest, InstancesWithoutFramesCollideWithNothing) {
    const int empty = MakeSprite(16, 16, {0, 0, 15, 15}, 0, 0, KIND_BOX, {}, 0);
    CInstance* bare = Make(-1, 5, 5);
    bare->Compute_BoundingBox(false);
    EXPECT_EQ(bare->bbox_left, 5.0f);
    EXPECT_EQ(bare->bbox_right, 5.0f);
    EXPECT_EQ(bare->bbox_top, 5.0f);
    EXPECT_EQ(bare->bbox_bottom, 5.0f);
    CInstance* noFrames = Make(empty, 0, 0);
    // The control: it sits in the same place and has frames. If the shapes below missed this one
    // too, the negative results would prove nothing.
    CInstance* cover = Make(box16, 0, 0);
    for (bool integer : {false, true}) {
        SetIntegerBoxes(integer);
        bare->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        for (CInstance* inst : {bare, noFrames}) {
            EXPECT_FALSE(inst->Collision_Instance(cover, true)) << integer;
            EXPECT_FALSE(cover->Collision_Instance(inst, true)) << integer;
            EXPECT_FALSE(inst->CollisionRectangle(-10, -10, 30, 30, true)) << integer;
            EXPECT_FALSE(inst->CollisionEllipse(-10, -10, 30, 30, true)) << integer;
            EXPECT_FALSE(inst->CollisionLine(-10, 5, 30, 5, true)) << integer;
            EXPECT_FALSE(inst->CollisionPoint(5, 5, true)) << integer;
        }
    }
    // The same shapes do hit the instance that has frames.
    EXPECT_TRUE(cover->CollisionRectangle(-10, -10, 30, 30, true));
    EXPECT_TRUE(cover->CollisionLine(-10, 5, 30, 5, true));
}

TEST_F(InstanceCollisionTest, GoneInstancesAndSelfNeverCollide) {
    CInstance* a = Make(box16, 0, 0);
    CInstance* b = Make(box16, 4, 4);
    ASSERT_TRUE(a->Collision_Instance(b, true));
    EXPECT_FALSE(a->Collision_Instance(a, true));
    EXPECT_FALSE(a->Collision_Instance(nullptr, true));
    // Each flag is set, checked and cleared on its own, so one cannot hide a failure to honour the
    // other. Both directions are tried because the gone instance may be the caller or the
    // argument.
    for (uint32_t flag : {INSTANCE_FLAG_REMOVED, INSTANCE_FLAG_DESTROY_PENDING}) {
        b->instanceFlags |= flag;
        EXPECT_FALSE(a->Collision_Instance(b, true)) << flag;
        EXPECT_FALSE(b->Collision_Instance(a, true)) << flag;
        // The last argument here asks for the per-pixel test, unlike that of Collision_Instance,
        // which asks for a box refresh. Passing false shows that gone instances are rejected even
        // when just the box is looked at.
        EXPECT_FALSE(b->CollisionPoint(8, 8, false)) << flag;
        EXPECT_FALSE(b->CollisionRectangle(0, 0, 20, 20, false)) << flag;
        EXPECT_FALSE(b->CollisionEllipse(0, 0, 20, 20, false)) << flag;
        EXPECT_FALSE(b->CollisionLine(0, 8, 20, 8, false)) << flag;
        b->instanceFlags &= ~flag;
    }
    // With the flags cleared the same point hits again, so the misses above came from the flags
    // and not from the position: b covers 4 to 20 on both axes.
    EXPECT_TRUE(b->CollisionPoint(8, 8, false));
}

// ---- point, rectangle, ellipse, line against a plain box [0, 16) ----

TEST_F(InstanceCollisionTest, PointEdgesFollowTheTolerance) {
    // Both modes accept coordinates from 0 up to, but not including, 16. With integer boxes the
    // stored right edge is 15, so a hit at 15.99 means the whole last column counts as inside, not
    // just its left border.
    struct Case {
        bool integer;
        float px, py;
        bool hit;
    };
    const Case cases[] = {
        {false, 0, 0, true},       {false, 15.99f, 15.99f, true}, {false, 16, 5, false},
        {false, 5, 16, false},     {false, -0.01f, 5, false},     {true, 15.5f, 15.5f, true},
        {true, 15.99f, 5, true},   {true, 16, 5, false},          {true, -0.01f, 5, false},
    };
    for (const Case& c : cases) {
        SetIntegerBoxes(c.integer);
        CInstance* a = Make(box16, 0, 0);
        EXPECT_EQ(a->CollisionPoint(c.px, c.py, true), c.hit) << c.px << "," << c.py << " integer " << c.integer;
    }
}

TEST_F(InstanceCollisionTest, RectanglesTouchOrCoverAPixelCentre) {
    // The corners may come in either order: (30, 16) to (15, 0) is the same as 15 to 30 by 0 to
    // 16, which overlaps the box on 15 to 16 and holds the centre 15.5. The strip 10.6 to 10.9
    // misses or hits depending on the mode, because integer boxes do not ask for a pixel centre.
    struct Case {
        bool integer;
        float x1, y1, x2, y2;
        bool hit;
        const char* what;
    };
    const Case cases[] = {
        {false, 16, 0, 30, 16, false, "touching the right edge"},
        {false, 30, 16, 15, 0, true, "corners given in reverse"},
        {false, 10.6f, 0, 10.9f, 16, false, "no pixel centre on x"},
        {false, 10.4f, 0, 10.6f, 16, true, "the centre 10.5"},
        {false, -5, -5, -0.1f, 20, false, "left of the box"},
        {true, 16, 0, 30, 16, false, "integer: next column"},
        {true, 15.5f, 0, 30, 16, true, "integer: inside the last column"},
        {true, 10.6f, 0, 10.9f, 16, true, "integer: no pixel-centre rule"},
    };
    for (const Case& c : cases) {
        SetIntegerBoxes(c.integer);
        CInstance* a = Make(box16, 0, 0);
        EXPECT_EQ(a->CollisionRectangle(c.x1, c.y1, c.x2, c.y2, true), c.hit) << c.what;
    }
}

TEST_F(InstanceCollisionTest, EllipseRejectsCornersOutsideIt) {
    // The arguments are the corners of the ellipse's bounding rectangle. For 12 to 32 the box
    // corner is (6, 6) from the centre, and 72 is below 10 squared, so it hits. For 14 to 40 it is
    // (11, 11) away, and 242 exceeds 13 squared, so it misses although the rectangles overlap.
    // With x from 8 to 12 the centre x is 10, within the box's width, so the ellipse's top at y =
    // 14 settles it.
    struct Case {
        bool integer;
        float x1, y1, x2, y2;
        bool hit;
        const char* what;
    };
    const Case cases[] = {
        // Centre (22, 22), radius 10: the box corner (16, 16) lies inside.
        {false, 12, 12, 32, 32, true, "corner inside the ellipse"},
        // Centre (27, 27), radius 13: the corner is outside though the rectangles overlap.
        {false, 14, 14, 40, 40, false, "only the bounding rectangles overlap"},
        {false, 40, 40, 14, 14, false, "the same, corners reversed"},
        {true, 14, 14, 40, 40, false, "the same with integer boxes"},
        // The centre lies beside the box on one axis only: no corner check.
        {false, 8, 14, 12, 40, true, "below the box"},
        {false, -20, -20, 40, 40, true, "around the box"},
        // Too thin to be an ellipse (both x round to 15): the rectangle decides,
        // though the centre lies beside the box's corner.
        {true, 15.2f, 14, 15.4f, 40, true, "a flat ellipse is its rectangle"},
        {true, 20.2f, -10, 20.4f, 30, false, "a flat ellipse beside the box"},
    };
    for (const Case& c : cases) {
        SetIntegerBoxes(c.integer);
        CInstance* a = Make(box16, 0, 0);
        EXPECT_EQ(a->CollisionEllipse(c.x1, c.y1, c.x2, c.y2, true), c.hit) << c.what;
    }
}

TEST_F(InstanceCollisionTest, LinesCrossingOrMissingTheBox) {
    // The upward diagonals are easiest to check by x + y, which is constant along them: the
    // lower-right corner (16, 16) has 32, so a line at 33 misses by a little. The one at -10 runs
    // from (-20, 10) to (10, -20); its bounding rectangle overlaps the box, but where it reaches x
    // = 0 it is at y = -10. The last one reaches x = 0 at y = 10 and so enters.
    struct Case {
        float x1, y1, x2, y2;
        bool hit;
        const char* what;
    };
    const Case cases[] = {
        {-10, 30, 30, -10, true, "diagonal through the middle (x + y = 20)"},
        {-10, 50, 50, -10, false, "diagonal past the corner (x + y = 40)"},
        {-10, 43, 43, -10, false, "diagonal just past the corner (x + y = 33)"},
        // Seen whole its ends lie above and beside the box; cut at the left edge it is above.
        {-20, 10, 10, -20, false, "past the upper-left corner (x + y = -10)"},
        {5, -10, 5, 30, true, "vertical through"},
        {5, 30, 5, -10, true, "vertical, reversed"},
        {20, -10, 20, 30, false, "vertical beside"},
        {16, -10, 16, 30, false, "vertical on the right edge"},
        {-10, 8, 30, 8, true, "horizontal through"},
        {-10, -1, 30, -1, false, "horizontal above"},
        {2, 2, 4, 3, true, "inside"},
        {-20, 0, -2, 16, false, "left of the box"},
        {-20, -10, 3, 13, true, "ends inside"},
    };
    for (const Case& c : cases) {
        CInstance* a = Make(box16, 0, 0);
        EXPECT_EQ(a->CollisionLine(c.x1, c.y1, c.x2, c.y2, true), c.hit) << c.what;
        // Swapping the ends must not change the answer, which catches clipping that assumes the
        // first point is the left or upper one.
        EXPECT_EQ(a->CollisionLine(c.x2, c.y2, c.x1, c.y1, true), c.hit) << c.what << " (reversed)";
    }
}

// ---- rotated boxes ----

// Four corners of a w x h rectangle centred on (cx, cy), turned by deg.
std::vector<double> RectCorners(double cx, double cy, double w, double h, double deg) {
    // The result is a flat list of x, y pairs that walks round the outline, here starting at
    // (-w/2, -h/2) before turning. The clipping, area and distance helpers join neighbouring
    // points as edges, so another order, such as row by row, would give a crossed shape.
    const double a = deg * kPiD / 180.0, c = std::cos(a), s = std::sin(a);
    const double us[4] = {-w / 2, w / 2, w / 2, -w / 2}, vs[4] = {-h / 2, -h / 2, h / 2, h / 2};
    std::vector<double> out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(cx + us[i] * c - vs[i] * s);
        out.push_back(cy + us[i] * s + vs[i] * c);
    }
    return out;
}

// The reference geometry stays in double and is narrowed just for the functions under test, which
// take float arrays. The margins in the random test leave room for this rounding.
std::vector<float> ToFloat(const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); }

// Reference: the area of the intersection of two convex polygons by clipping.
double Cross(double ax, double ay, double bx, double by, double px, double py) {
    // Tells by its sign on which side of the line from a to b the point p lies. For a = (0, 0), b
    // = (10, 0) and p = (5, 3) it gives 30, and for p = (5, -3) it gives -30. Zero means p is on
    // the line.
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}
// Sums the cross products of neighbouring corners. The sign gives the winding: (0, 0), (10, 0),
// (10, 10), (0, 10) yields 100, and the same corners walked backwards yield -100.
double SignedArea(const std::vector<double>& p) {
    double a = 0;
    const size_t n = p.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        a += p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1];
    }
    return a / 2;
}
// Cuts the subject by the line through each edge of clip in turn, keeping the part on the inner
// side; what remains after the last edge is the intersection. Both polygons must be convex and
// must list their corners in outline order, but either winding is accepted.
double IntersectionArea(std::vector<double> subject, std::vector<double> clip) {
    // The inner side is taken as the one where Cross is not negative, which holds for a positive
    // winding. A clip polygon wound the other way is reversed pair by pair, so that x stays in
    // front of y.
    if (SignedArea(clip) < 0) {
        std::vector<double> r;
        for (size_t i = clip.size() / 2; i-- > 0;) r.insert(r.end(), {clip[2 * i], clip[2 * i + 1]});
        clip = r;
    }
    const size_t n = clip.size() / 2;
    for (size_t e = 0; e < n && !subject.empty(); ++e) {
        const double ax = clip[2 * e], ay = clip[2 * e + 1];
        const double bx = clip[2 * ((e + 1) % n)], by = clip[2 * ((e + 1) % n) + 1];
        std::vector<double> out;
        const size_t m = subject.size() / 2;
        for (size_t i = 0; i < m; ++i) {
            const double px = subject[2 * i], py = subject[2 * i + 1];
            const double qx = subject[2 * ((i + 1) % m)], qy = subject[2 * ((i + 1) % m) + 1];
            const double cp = Cross(ax, ay, bx, by, px, py), cq = Cross(ax, ay, bx, by, qx, qy);
            if (cp >= 0) out.insert(out.end(), {px, py});
            // The edge from p to q changes side, so the crossing point becomes a corner. With cp =
            // 3 and cq = -1, t is 3 / 4. The divisor cannot be zero here, because exactly one of
            // the two values is negative.
            if ((cp >= 0) != (cq >= 0)) {
                const double t = cp / (cp - cq);
                out.insert(out.end(), {px + t * (qx - px), py + t * (qy - py)});
            }
        }
        subject = out;
    }
    // Fewer than three corners (six numbers) enclose nothing, so the result is exactly 0, which
    // the caller compares against.
    return subject.size() < 6 ? 0.0 : std::fabs(SignedArea(subject));
}
double PointSegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    // Projects the point onto the segment and clamps to its ends, so a point beyond an end is
    // measured to that end. A segment of no length takes t = 0 and falls back to the distance to
    // its single point, avoiding a division by zero.
    const double t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}
// Least distance between the outlines (valid when they do not cross).
double OutlineDistance(const std::vector<double>& a, const std::vector<double>& b) {
    double best = 1e30;
    const size_t na = a.size() / 2, nb = b.size() / 2;
    // For outlines that do not cross, the shortest gap is reached at a corner of one of them. The
    // first pass measures a's corners against b's edges, the second b's corners against a's edges;
    // one pass alone would overestimate when the nearest corner belongs to the other polygon.
    for (int pass = 0; pass < 2; ++pass) {
        const auto& p = pass ? b : a;
        const auto& q = pass ? a : b;
        const size_t np = pass ? nb : na, nq = pass ? na : nb;
        for (size_t i = 0; i < np; ++i)
            for (size_t j = 0; j < nq; ++j)
                best = std::min(best, PointSegmentDistance(p[2 * i], p[2 * i + 1], q[2 * j], q[2 * j + 1],
                                                           q[2 * ((j + 1) % nq)], q[2 * ((j + 1) % nq) + 1]));
    }
    return best;
}

TEST(OrientedBox, OverlapAgreesWithPolygonClipping) {
    // The fixed seed repeats the same sequence on each run, so the case number in a failure
    // message can be found again.
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<double> pos(-20, 20), size(0.5, 20), angle(0, 360);
    int overlaps = 0, aparts = 0;
    for (int i = 0; i < 4000; ++i) {
        const auto a = RectCorners(0, 0, size(rng), size(rng), angle(rng));
        const auto b = RectCorners(pos(rng), pos(rng), size(rng), size(rng), angle(rng));
        const double area = IntersectionArea(a, b);
        bool want;
        // A clear overlap needs more than 0.01 of area, a clear miss needs no area and a gap above
        // 0.01. Pairs in between are skipped, because there float rounding could tip the answer
        // either way.
        if (area > 1e-2)
            want = true;
        else if (area == 0.0 && OutlineDistance(a, b) > 1e-2)
            want = false;
        else
            continue;  // too close to touching to call
        (want ? overlaps : aparts)++;
        const auto fa = ToFloat(a), fb = ToFloat(b);
        // Both argument orders are checked: an axis that separates the boxes may belong to either
        // of them, so a test that tried just the first box's axes would pass in one order and fail
        // in the other.
        ASSERT_EQ(OrientedBox_Overlaps(fa.data(), fb.data()), want) << "case " << i << " area " << area;
        ASSERT_EQ(OrientedBox_Overlaps(fb.data(), fa.data()), want) << "case " << i << " reversed";
    }
    // Guards the test itself: if the sizes or positions were changed so that one outcome became
    // rare or most pairs were skipped, the loop could pass while checking little.
    EXPECT_GT(overlaps, 500);
    EXPECT_GT(aparts, 500);
}

TEST(OrientedBox, PointsAndLinesAgainstATurnedBox) {
    // A 20 x 4 bar centred on (10, 10), turned 45 degrees.
    const auto bar = ToFloat(RectCorners(10, 10, 20, 4, 45));
    // The bar runs along the direction (1, 1) with a half length of 10 and a half width of 2. The
    // point (16, 16) is 8.49 along it and (3.5, 3.5) is 9.19, both within 10. The point (3, 16)
    // lies 9.19 to the side, well over 2. The point test uses the first end alone, which is why
    // the line across the bar has a point miss and a line hit.
    struct Case {
        float x1, y1, x2, y2;
        bool pointHit, lineHit;
        const char* what;
    };
    const Case cases[] = {
        {10, 10, 10, 10, true, true, "the centre (a line of no length)"},
        {16, 16, 30, 30, true, true, "along the bar"},
        {0, 20, 20, 0, false, true, "across the bar"},
        // Inside the bar's bounding box but beside the bar.
        {3, 16, 1, 18, false, false, "beside the bar"},
        {16, 4, 20, 0, false, false, "the other side"},
        {3.5f, 3.5f, 3.5f, 3.5f, true, true, "near the lower-left end"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OrientedBox_ContainsPoint(bar.data(), c.x1, c.y1), c.pointHit) << c.what;
        EXPECT_EQ(OrientedBox_OverlapsLine(bar.data(), c.x1, c.y1, c.x2, c.y2), c.lineHit) << c.what;
    }
    // Touching counts as apart: a corner of an axis-aligned square.
    const float square[8] = {0, 0, 10, 0, 10, 10, 0, 10};
    EXPECT_FALSE(OrientedBox_ContainsPoint(square, 10, 5));
    EXPECT_FALSE(OrientedBox_OverlapsLine(square, 10, -5, 10, 15));
    EXPECT_TRUE(OrientedBox_OverlapsLine(square, 9.9f, -5, 9.9f, 15));
}

TEST(OrientedBox, EllipseAgainstABox) {
    const float square[8] = {0, 0, 10, 0, 10, 10, 0, 10};
    // These are centre and radii, not the bounding corners that CollisionEllipse takes. The wide
    // ellipse at x = 14 reaches left to 9 and enters the box, which ends at 10; the tall one stops
    // at 11. A leftmost point of exactly 10 counts as apart. A radius of 0 must still give an
    // answer, so the test cannot simply divide by it.
    struct Case {
        float cx, cy, rx, ry;
        bool hit;
        const char* what;
    };
    const Case cases[] = {
        {5, 5, 2, 1, true, "inside"},
        {14, 5, 5, 1, true, "wide ellipse reaching in from the right"},
        {14, 5, 3, 8, false, "tall ellipse beside the box"},
        {15, 5, 5, 20, false, "touching the right edge"},
        {5, -3, 40, 2.5f, false, "flat ellipse above"},
        {5, -3, 40, 3.5f, true, "flat ellipse reaching in"},
        {5, 5, 0, 20, true, "no width: a segment through the box"},
        {20, 5, 0, 20, false, "no width: a segment beside the box"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrientedBox_OverlapsEllipse(square, c.cx, c.cy, c.rx, c.ry), c.hit) << c.what;
}

// The axis is not brought to unit length: the point (1, 2) on the axis (0, 2) gives 4, not 2.
// Reusing lo and hi checks that each call starts afresh, since the second range, -1 to 3, is
// narrower than the first and would not show if the old extremes were kept. A single point gives
// equal ends.
TEST(OrientedBox, ProjectionGivesTheExtremes) {
    const float pts[6] = {1, 2, -3, 4, 5, -6};
    float lo = 0, hi = 0;
    Points_ProjectOnAxis(pts, 3, 1, 0, &lo, &hi);
    EXPECT_EQ(lo, -3.0f);
    EXPECT_EQ(hi, 5.0f);
    Points_ProjectOnAxis(pts, 3, 1, 1, &lo, &hi);
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 3.0f);
    Points_ProjectOnAxis(pts, 1, 0, 2, &lo, &hi);
    EXPECT_EQ(lo, 4.0f);
    EXPECT_EQ(hi, 4.0f);
}

TEST_F(InstanceCollisionTest, RotatedCornersSpanTheBoundingBox) {
    // 12 x 6 box from (1, 2) in a 16 x 16 frame, origin (7, 5).
    const int s = MakeSprite(16, 16, {1, 2, 12, 7}, 7, 5, KIND_ROTATED);
    // The angles include the axis-aligned ones and reach all four quadrants, and one x scale is
    // negative, because the corner that forms a given edge of the bounding box changes with both.
    for (float angle : {0.0f, 30.0f, 45.0f, 90.0f, 135.0f, 200.0f, 333.0f}) {
        for (float xs : {1.0f, 2.0f, -1.5f}) {
            CInstance* inst = Make(s, 40, 30, xs, 0.5f, angle);
            inst->Compute_BoundingBox(false);
            float c[8];
            inst->GetRotatedCorners(c);
            // Starting with the minimum huge and the maximum hugely negative lets the first corner
            // replace them, whatever its sign.
            float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
            for (int i = 0; i < 4; ++i) {
                l = std::min(l, c[2 * i]), r = std::max(r, c[2 * i]);
                t = std::min(t, c[2 * i + 1]), b = std::max(b, c[2 * i + 1]);
            }
            // The corners turn about (x - 0.5, y - 0.5), the box about (x, y).
            const std::string what = "angle " + std::to_string(angle) + " xscale " + std::to_string(xs);
            EXPECT_NEAR(l + 0.5f, inst->bbox_left, 1e-3) << what;
            EXPECT_NEAR(r + 0.5f, inst->bbox_right, 1e-3) << what;
            EXPECT_NEAR(t + 0.5f, inst->bbox_top, 1e-3) << what;
            EXPECT_NEAR(b + 0.5f, inst->bbox_bottom, 1e-3) << what;
            // Each side keeps its length.
            EXPECT_NEAR(std::hypot(c[2] - c[0], c[3] - c[1]), 12.0f * std::fabs(xs), 1e-3) << what;
            // The box has rows 2 to 7, six of them, and the y scale is 0.5, hence 3. The other
            // side has columns 1 to 12, so 12 times the size of the x scale, mirrored or not.
            EXPECT_NEAR(std::hypot(c[4] - c[2], c[5] - c[3]), 3.0f, 1e-3) << what;
        }
    }
}

TEST_F(InstanceCollisionTest, RotatedMasksAtFortyFiveDegrees) {
    // 10 x 10 centred on the origin: at 45 degrees a diamond of half-diagonal 5 * sqrt 2,
    // which two instances overlap when |dx| + |dy| < 10 * sqrt 2 (the offsets keep
    // a pixel centre inside the overlap of their boxes).
    const int s = MakeSprite(10, 10, {0, 0, 9, 9}, 5, 5, KIND_ROTATED);
    const double reach = 10.0 * std::sqrt(2.0);
    // The limit is about 14.14 for |dx| + |dy|. So (9, 4) with 13 overlaps while (9, 6) with 15
    // does not, and the signs vary to cover other directions. Five of the nine offsets are hits.
    const float offsets[][2] = {{10, 10}, {6, 6}, {13, 0}, {12, 3}, {9, 4}, {9, 6}, {-7, 6}, {-8, -7}, {0, 12}};
    int hits = 0;
    for (const auto& o : offsets) {
        CInstance* a = Make(s, 50, 50, 1, 1, 45);
        CInstance* b = Make(s, 50 + o[0], 50 + o[1], 1, 1, 45);
        const bool want = std::fabs(o[0]) + std::fabs(o[1]) < reach;
        hits += want;
        EXPECT_EQ(a->Collision_Instance(b, true), want) << o[0] << "," << o[1];
        // The axis-aligned boxes overlap in every case but the diamonds may not.
        EXPECT_TRUE(a->bbox_right > b->bbox_left && b->bbox_right > a->bbox_left) << o[0] << "," << o[1];
    }
    EXPECT_GT(hits, 2);
    // Points, rectangles, ellipses and lines in the box's corner but outside the diamond.
    CInstance* d = Make(s, 50, 50, 1, 1, 45);
    EXPECT_TRUE(d->CollisionPoint(50, 50, true));
    EXPECT_FALSE(d->CollisionPoint(44, 44, true));
    EXPECT_FALSE(d->CollisionRectangle(43, 43, 45, 45, true));
    EXPECT_TRUE(d->CollisionRectangle(47, 47, 49, 49, true));
    EXPECT_FALSE(d->CollisionEllipse(42.5f, 42.5f, 45, 45, true));
    EXPECT_TRUE(d->CollisionEllipse(46, 46, 50, 50, true));
    EXPECT_FALSE(d->CollisionLine(43, 46, 46, 43, true));
    EXPECT_TRUE(d->CollisionLine(45, 52, 52, 45, true));
    // The same places hit a plain box of the same size.
    CInstance* plain = Make(MakeSprite(10, 10, {0, 0, 9, 9}, 5, 5, KIND_BOX), 50, 50, 1, 1, 45);
    EXPECT_TRUE(plain->CollisionPoint(44, 44, true));
    EXPECT_TRUE(plain->CollisionLine(43, 46, 46, 43, true));
}

// ---- per-pixel masks ----

// An 8 x 8 frame with a solid one-pixel border and a hollow 6 x 6 inside;
// frame 1 is fully solid.
class PreciseTest : public InstanceCollisionTest {
protected:
    // The base SetUp has to come first, since it initialises the sprite table that these sprites
    // are added to. The ring and the solid square share one sprite and one box, so switching the
    // frame changes the mask alone.
    void SetUp() override {
        InstanceCollisionTest::SetUp();
        const FrameRows ring = Rows(8, 8, [](int x, int y) { return x == 0 || y == 0 || x == 7 || y == 7; });
        const FrameRows solid = Rows(8, 8, [](int, int) { return true; });
        ring8 = MakeSprite(8, 8, {0, 0, 7, 7}, 0, 0, KIND_PRECISE, {ring, solid});
        dot2 = MakeSprite(2, 2, {0, 0, 1, 1}, 0, 0, KIND_BOX);
    }
    int ring8 = -1, dot2 = -1;
};

TEST_F(PreciseTest, InstanceAgainstAHollowMask) {
    for (bool integer : {false, true}) {
        SetIntegerBoxes(integer);
        CInstance* ring = Make(ring8, 100, 100);
        // With the ring at 100, its border lies in columns and rows 100 and 107. The 2 x 2 dot at
        // 103 covers 103 and 104 and touches nothing solid; at 106 it covers 107 as well. The
        // fraction of the frame number is dropped, so 1.7 is frame 1, and 2.2 becomes 2, which
        // wraps to 0 with two frames.
        struct Case {
            float x, y;
            float frame;
            bool hit;
            const char* what;
        };
        const Case cases[] = {
            {103, 103, 0, false, "in the hole"},
            {100, 103, 0, true, "on the left border"},
            {106, 106, 0, true, "on the lower-right corner"},
            {103, 103, 1.7f, true, "in the hole of the solid frame 1"},
            {103, 103, 2.2f, false, "frame 2 wraps to the hollow frame"},
        };
        for (const Case& c : cases) {
            // No dirty flag is needed here: both frames use the sprite's one bounding box, and
            // neither position, scale nor angle has changed.
            ring->image_index = c.frame;
            CInstance* dot = Make(dot2, c.x, c.y);
            EXPECT_EQ(ring->Collision_Instance(dot, true), c.hit) << c.what << " integer " << integer;
            EXPECT_EQ(dot->Collision_Instance(ring, true), c.hit) << c.what << " reversed, integer " << integer;
        }
        // Back to the hollow frame explicitly, so that the turned checks do not depend on which
        // case happened to come last.
        ring->image_index = 0;
        // At 90 degrees the ring is still hollow, turned about its corner pixel.
        ring->image_angle = 90;
        ring->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        ring->Compute_BoundingBox(false);
        // The middle is taken from the computed box because its edges depend on the integer mode.
        // Placing the dot one pixel up and left of it centres its 2 x 2 square in the hole.
        const float midX = (ring->bbox_left + ring->bbox_right) / 2, midY = (ring->bbox_top + ring->bbox_bottom) / 2;
        EXPECT_FALSE(ring->Collision_Instance(Make(dot2, midX - 1, midY - 1), true)) << "turned, integer " << integer;
        EXPECT_TRUE(ring->Collision_Instance(Make(dot2, ring->bbox_left, midY - 1), true))
            << "turned, integer " << integer;
    }
}

TEST_F(PreciseTest, ShapesAgainstAHollowMask) {
    CInstance* ring = Make(ring8, 100, 100);
    struct Case {
        const char* what;
        // A plain function pointer lets one table hold calls to different methods. The lambdas
        // capture nothing, which is what allows them to convert to it, so the coordinates must be
        // written inside each of them.
        bool (*test)(CInstance*, bool precise);
        bool precise, loose;  // result with and without the per-pixel test
    };
    const Case cases[] = {
        {"point in the hole", [](CInstance* i, bool p) { return i->CollisionPoint(103, 104, p); }, false, true},
        {"point on the border", [](CInstance* i, bool p) { return i->CollisionPoint(107, 104, p); }, true, true},
        {"rectangle in the hole",
         [](CInstance* i, bool p) { return i->CollisionRectangle(102, 102, 105, 105, p); }, false, true},
        {"rectangle over the border",
         [](CInstance* i, bool p) { return i->CollisionRectangle(102, 102, 108, 105, p); }, true, true},
        {"ellipse in the hole", [](CInstance* i, bool p) { return i->CollisionEllipse(102, 102, 106, 106, p); },
         false, true},
        {"ellipse over the border", [](CInstance* i, bool p) { return i->CollisionEllipse(95, 102, 102, 106, p); },
         true, true},
        {"line in the hole", [](CInstance* i, bool p) { return i->CollisionLine(102, 102, 105, 104, p); }, false,
         true},
        {"line through the border", [](CInstance* i, bool p) { return i->CollisionLine(90, 103, 104, 104, p); },
         true, true},
        {"vertical line in the hole", [](CInstance* i, bool p) { return i->CollisionLine(103, 102, 103, 105, p); },
         false, true},
    };
    for (bool integer : {false, true}) {
        SetIntegerBoxes(integer);
        // The same instance is used in both modes, so its box from the previous mode has to be
        // marked stale.
        ring->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        for (const Case& c : cases) {
            EXPECT_EQ(c.test(ring, true), c.precise) << c.what << " integer " << integer;
            // The box-only run is what gives the misses meaning: each shape in the hole does lie
            // within the bounding box, so just the mask can have rejected it.
            EXPECT_EQ(c.test(ring, false), c.loose) << c.what << " (box only), integer " << integer;
        }
    }
}

// ---- skeleton box test ----

TEST_F(InstanceCollisionTest, SkeletonBoxTestReachesOnePixelPastTheOther) {
    CInstance* inst = Make(box16, 0, 0);
    // Without integer boxes inst ends at 16, so ox = 16 misses and 15.9 hits. At ox = -16.5 the
    // other box ends at -0.5, and one pixel more takes it to 0.5, past inst's left edge; at -17 it
    // only gets to 0. With integer boxes the right edges are 15 and ox + 15, each extended by one:
    // ox = -15 gives 1 and hits, -16 gives 0 and misses.
    struct Case {
        bool integer;
        float ox;
        bool hit;
    };
    // Without integer boxes inst's right edge is strict and other's reaches one pixel further.
    const Case cases[] = {
        {false, 16, false}, {false, 15.9f, true}, {false, -16.5f, true}, {false, -17, false},
        // Integer boxes reach one pixel on both sides.
        {true, 15, true},   {true, 16, false},    {true, -15, true},     {true, -16, false},
    };
    for (const Case& c : cases) {
        SetIntegerBoxes(c.integer);
        inst->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        CInstance* other = Make(box16, c.ox, 0);
        EXPECT_EQ(CInstance::CollisionSkeleton(inst, other, false), c.hit) << c.ox << " integer " << c.integer;
    }
    // Other must have frames.
    EXPECT_FALSE(CInstance::CollisionSkeleton(inst, Make(-1, 5, 5), false));
}

// ---- physics fixtures ----

class PhysicsFixtureTest : public ::testing::Test {
protected:
    // Puts a capturing console in place of the global one so that messages can be compared as
    // text. The physics numbers all differ, so a value copied into the wrong field shows up, and
    // the flags are not all alike for the same reason.
    void SetUp() override {
        saved = DebugConsole;
        DebugConsole = &log;
        object.SetName("obj_ball");
        object.usesPhysics = true;
        object.physicsSensor = true;
        object.physicsGroup = -3;
        object.physicsDensity = 0.5f;
        object.physicsRestitution = 0.25f;
        object.physicsFriction = 0.75f;
        object.physicsLinearDamping = 0.125f;
        object.physicsAngularDamping = 0.0625f;
        object.physicsAwake = false;
        object.physicsKinematic = true;
    }
    void TearDown() override {
        // The global console must be put back before the fixture goes away, because log is a
        // member and the pointer would be left dangling. The error flags are global too and are
        // cleared for the next test.
        DebugConsole = saved;
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
    void SetPoints(int shape, const std::vector<float>& xy) {
        // The object's previous array is released first, so a test can call this repeatedly. The
        // pointer is set to null at once because an empty list returns early, and it would
        // otherwise still refer to freed memory. The count is in points, half the number of
        // floats.
        MemFree(object.physicsPoints);
        object.physicsPoints = nullptr;
        object.physicsShape = shape;
        object.physicsPointCount = int(xy.size() / 2);
        if (xy.empty()) return;
        object.physicsPoints = static_cast<float*>(MemAlloc(sizeof(float) * xy.size()));
        std::copy(xy.begin(), xy.end(), object.physicsPoints);
    }
    // Fills with errors counted, not reported; the number of errors raised.
    int Fill(float xs, float ys, float scale, PhysicsFixture* out, bool* ok) {
        inst.image_xscale = xs;
        inst.image_yscale = ys;
        // The counter is a running total, so the errors of this one call are the difference.
        // Suppression is switched on just around the call, and the happened flag is cleared
        // afterwards so that an expected error does not affect later checks.
        const int before = Error_RaisedCount();
        Error_SetSuppressed(true);
        *ok = Physics_FillFixture(&object, &inst, scale, out);
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        return Error_RaisedCount() - before;
    }
    CObjectDef object{0};
    CInstance inst;
    CaptureConsole log;
    tagIConsole* saved = nullptr;
};

TEST_F(PhysicsFixtureTest, CircleTakesRadiusAndOffsetFromItsPoints) {
    // The first pair is the circle's centre and the third number its radius. With an image scale
    // of 2 and a world scale of 0.1 the radius becomes 10 * 2 * 0.1 = 2. The offset is the negated
    // centre times the image scale, (-16, -12); the world scale is not applied to it.
    SetPoints(PHYSICS_OBJECT_SHAPE_CIRCLE, {8, 6, 10, 0});
    PhysicsFixture f;
    bool ok = false;
    EXPECT_EQ(Fill(2, 2, 0.1f, &f, &ok), 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(f.shape, PHYSICS_FIXTURE_CIRCLE);
    EXPECT_FLOAT_EQ(f.radius, 0.1f * 10 * 2);
    EXPECT_FLOAT_EQ(f.offsetX, -16.0f);
    EXPECT_FLOAT_EQ(f.offsetY, -12.0f);
    EXPECT_TRUE(f.points.empty());
    // The object's properties come along.
    EXPECT_TRUE(f.sensor);
    EXPECT_EQ(f.group, -3);
    EXPECT_FLOAT_EQ(f.density, 0.5f);
    EXPECT_FLOAT_EQ(f.restitution, 0.25f);
    EXPECT_FLOAT_EQ(f.friction, 0.75f);
    EXPECT_FLOAT_EQ(f.linearDamping, 0.125f);
    EXPECT_FLOAT_EQ(f.angularDamping, 0.0625f);
    EXPECT_FALSE(f.awake);
    EXPECT_TRUE(f.kinematic);
}

TEST_F(PhysicsFixtureTest, BadCirclesAndMissingPointsMakeNoBody) {
    // Three different failures: image scales 1 and 2 would turn the circle into an ellipse; a
    // single point leaves no radius to read; and an empty list is not an error but just a console
    // message. The first two raise an error and print nothing to the console, so both channels are
    // checked in each case.
    struct Case {
        std::vector<float> points;
        float xs, ys;
        int errors;
        const char* error;
        const char* console;
    };
    const Case cases[] = {
        {{8, 8, 10, 0}, 1, 2, 1,
         "Image scale for physics object using circle collision should not vary across axes: obj_ball\n", ""},
        {{8, 8}, 1, 1, 1, "Corrupt shape data for obj_ball\n", ""},
        {{}, 1, 1, 0, nullptr, "Physics data with no vertices found, ignoring\n"},
    };
    for (const Case& c : cases) {
        SetPoints(PHYSICS_OBJECT_SHAPE_CIRCLE, c.points);
        // The captured text builds up across calls, so it is emptied for each case to be compared
        // on its own.
        log.text.clear();
        PhysicsFixture f;
        bool ok = true;
        EXPECT_EQ(Fill(c.xs, c.ys, 1.0f, &f, &ok), c.errors) << c.console;
        EXPECT_FALSE(ok);
        if (c.error != nullptr) {
            EXPECT_STREQ(Error_LastRaised(), c.error);
        }
        EXPECT_EQ(log.text, c.console);
    }
    // Scales that agree within 0.0001 are accepted.
    SetPoints(PHYSICS_OBJECT_SHAPE_CIRCLE, {0, 0, 4, 0});
    PhysicsFixture f;
    bool ok = false;
    EXPECT_EQ(Fill(1.0f, 1.00005f, 1.0f, &f, &ok), 0);
    EXPECT_TRUE(ok);
}

TEST_F(PhysicsFixtureTest, PolygonsScaleAndKeepTheirWindingWhenMirrored) {
    // A right triangle wound one way.
    const std::vector<float> tri = {0, 0, 4, 0, 0, 2};
    // The sign of this area is the winding. The triangle gives (4 * 2) / 2 = 4, positive, and the
    // results below must stay positive.
    auto area = [](const std::vector<float>& p) {
        double a = 0;
        const size_t n = p.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            a += double(p[2 * i]) * p[2 * j + 1] - double(p[2 * j]) * p[2 * i + 1];
        }
        return a / 2;
    };
    // With the world scale 0.5, an x scale of -1 turns the points into (0, 0), (-2, 0), (0, 1),
    // whose area is -1. Walking them backwards gives (0, 1), (-2, 0), (0, 0) and an area of 1. Two
    // mirrorings cancel out, so there the order stays.
    struct Case {
        int shape;
        float xs, ys;
        std::vector<float> want;
    };
    const Case cases[] = {
        {PHYSICS_OBJECT_SHAPE_POLYGON, 1, 1, {0, 0, 2, 0, 0, 1}},
        {PHYSICS_OBJECT_SHAPE_BOX, 2, 3, {0, 0, 4, 0, 0, 3}},
        // Mirrored on one axis: walked backwards.
        {PHYSICS_OBJECT_SHAPE_POLYGON, -1, 1, {-0.0f, 1, -2, 0, -0.0f, 0}},
        {PHYSICS_OBJECT_SHAPE_POLYGON, 1, -1, {0, -1, 2, -0.0f, 0, -0.0f}},
        // Mirrored on both: a half turn, order kept.
        {PHYSICS_OBJECT_SHAPE_POLYGON, -1, -1, {-0.0f, -0.0f, -2, -0.0f, -0.0f, -1}},
    };
    for (const Case& c : cases) {
        SetPoints(c.shape, tri);
        PhysicsFixture f;
        bool ok = false;
        EXPECT_EQ(Fill(c.xs, c.ys, 0.5f, &f, &ok), 0);
        ASSERT_TRUE(ok);
        EXPECT_EQ(f.shape, PHYSICS_FIXTURE_POLYGON);
        // The vectors compare number by number, and -0.0 equals 0.0, so the signs of the zeros in
        // the table do not affect the result.
        EXPECT_EQ(f.points, c.want) << c.xs << "," << c.ys;
        EXPECT_GT(area(f.points), 0.0) << "winding kept at " << c.xs << "," << c.ys;
        EXPECT_EQ(f.offsetX, 0.0f);
    }
    // An unknown shape kind makes no shape but keeps the properties.
    SetPoints(9, tri);
    PhysicsFixture f;
    bool ok = false;
    Fill(1, 1, 1, &f, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(f.shape, PHYSICS_FIXTURE_NONE);
    EXPECT_TRUE(f.points.empty());
    EXPECT_FLOAT_EQ(f.friction, 0.75f);
}

}  // namespace

}  // namespace InstanceCollision_test
