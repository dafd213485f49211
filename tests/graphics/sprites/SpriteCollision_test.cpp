// Precise collision tests: sprite against sprite in float and integer mode
// (unrotated, scaled, mirrored, rotated, the math epsilon deciding what counts
// as rotated or unscaled), and the point, rectangle, ellipse and line tests.
// Known placements are worked out by hand; random placements are checked
// against a brute-force reference that applies the mapping pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/Compare.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteMaskSupport.h"

namespace SpriteCollision_test {

namespace {

constexpr float kPi = 3.1415927f;

// A sprite with per-pixel masks built from its frames and the box of its opaque pixels.
std::unique_ptr<CSprite> Masked(const std::vector<FrameRows>& frames, int xo = 0, int yo = 0) {
    auto s = RuntimeSprite(frames, xo, yo);
    s->CalcBoundingBox();
    s->BuildMasks();
    return s;
}

// An instance: sprite, frame, box and placement.
struct Pose {
    CSprite* s;
    int frame;
    SpriteRect box;
    float x, y, xscale, yscale, angle;
};

bool Float(const Pose& a, const Pose& b) {
    return a.s->PreciseCollisionSpriteFloat(a.frame, a.box, a.x, a.y, a.xscale, a.yscale, a.angle, b.s, b.frame, b.box,
                                            b.x, b.y, b.xscale, b.yscale, b.angle);
}
bool Integer(const Pose& a, const Pose& b) {
    return a.s->PreciseCollisionSprite(a.frame, a.box, a.x, a.y, a.xscale, a.yscale, a.angle, b.s, b.frame, b.box, b.x,
                                       b.y, b.xscale, b.yscale, b.angle);
}

// A one-pixel solid sprite placed at (x, y) with its box.
struct Dot {
    std::unique_ptr<CSprite> s = Masked({{"#"}});
    Pose At(float x, float y) { return Pose{s.get(), 0, SpriteRect{x, y, x + 1.0f, y + 1.0f}, x, y, 1, 1, 0}; }
};

bool MaskAt(const CSprite* s, const uint8_t* m, int u, int v) {
    return m == nullptr || (m[v * ((s->width + 7) / 8) + u / 8] & (0x80 >> (u % 8))) != 0;
}

// ---- references: the mapping applied pixel by pixel, no incremental steps ----

bool ReferenceFloat(const Pose& a, const Pose& b) {
    if (a.xscale == 0 || a.yscale == 0 || b.xscale == 0 || b.yscale == 0) return false;
    const bool anyRotated = std::fabs(double(a.angle)) > MathEpsilon || std::fabs(double(b.angle)) > MathEpsilon;
    const double x0 = std::floor(std::max(a.box.left, b.box.left)) + 0.5;
    const double x1 = std::ceil(std::min(a.box.right, b.box.right));
    const double y0 = std::floor(std::max(a.box.top, b.box.top)) + 0.5;
    const double y1 = std::ceil(std::min(a.box.bottom, b.box.bottom));
    for (double sx = x0; sx < x1; sx += 1.0)
        for (double sy = y0; sy < y1; sy += 1.0) {
            bool both = true;
            for (const Pose* p : {&a, &b}) {
                const CSprite* s = p->s;
                const uint8_t* m = s->GetMask(p->frame);
                float uMin = s->bbox_left, uMax = s->bbox_right + 1, vMin = s->bbox_top, vMax = s->bbox_bottom + 1;
                if (s->use_mask || m != nullptr) {
                    uMin = std::max(uMin, 0.0f);
                    vMin = std::max(vMin, 0.0f);
                    uMax = std::min(uMax, float(s->width));
                    vMax = std::min(vMax, float(s->height));
                }
                const float dx = float(sx) - p->x, dy = float(sy) - p->y;
                const bool rotated = std::fabs(double(p->angle)) > MathEpsilon;
                float u, v;
                if (rotated) {
                    const float t = -p->angle * kPi / 180.0f;
                    u = (dy * std::sin(t) + dx * std::cos(t)) * (1.0f / p->xscale) + float(s->xoffset);
                    v = (dy * std::cos(t) - dx * std::sin(t)) * (1.0f / p->yscale) + float(s->yoffset);
                } else {
                    u = dx * (1.0f / p->xscale) + float(s->xoffset);
                    v = dy * (1.0f / p->yscale) + float(s->yoffset);
                }
                const bool inU = u >= uMin && u < uMax, inV = v >= vMin && v < vMax;
                // Unrotated pairs skip a maskless sprite's row test.
                const bool pass = !anyRotated && m == nullptr ? inU : inU && inV && MaskAt(s, m, int(u), int(v));
                both = both && pass;
            }
            if (both) return true;
        }
    return false;
}

bool ReferenceInteger(const Pose& a, const Pose& b) {
    if (a.s->num_subimages <= 0 || b.s->num_subimages <= 0) return false;
    if (a.xscale == 0 || a.yscale == 0 || b.xscale == 0 || b.yscale == 0) return false;
    const double e = MathEpsilon;
    auto unit = [e](float v) { return v >= 1.0 - e && v <= 1.0 + e; };
    const bool anyRotated = std::fabs(double(a.angle)) > e || std::fabs(double(b.angle)) > e;
    const bool plain = !anyRotated && unit(a.xscale) && unit(a.yscale) && unit(b.xscale) && unit(b.yscale);
    for (int i = int(std::max(a.box.left, b.box.left)); i <= int(std::min(a.box.right, b.box.right)); ++i)
        for (int j = int(std::max(a.box.top, b.box.top)); j <= int(std::min(a.box.bottom, b.box.bottom)); ++j) {
            bool both = true;
            for (const Pose* p : {&a, &b}) {
                const CSprite* s = p->s;
                const uint8_t* m = s->GetMask(p->frame);
                int u, v;
                bool inside;
                if (plain) {
                    u = i - int(std::nearbyint(p->x)) + s->xoffset;
                    v = j - int(std::nearbyint(p->y)) + s->yoffset;
                    inside = u >= 0 && u < s->width && v >= 0 && v < s->height;
                } else {
                    const float xr = 1.0f / p->xscale < 0 ? p->x - 1 : p->x;
                    const float yr = 1.0f / p->yscale < 0 ? p->y - 1 : p->y;
                    const float dx = float(i) - xr, dy = float(j) - yr;
                    if (!anyRotated) {
                        u = int(std::trunc(dx * (1.0f / p->xscale) + float(s->xoffset)));
                        v = int(std::trunc(dy * (1.0f / p->yscale) + float(s->yoffset)));
                        inside = u >= 0 && u < s->width && v >= 0 && v < s->height;
                    } else {
                        const float t = -p->angle * kPi / 180.0f;
                        const float fu = (dy * std::sin(t) + dx * std::cos(t)) / p->xscale + float(s->xoffset);
                        const float fv = (dy * std::cos(t) - dx * std::sin(t)) / p->yscale + float(s->yoffset);
                        inside = fu >= 0 && fu < float(s->width) && fv >= 0 && fv < float(s->height);
                        u = int(fu);
                        v = int(fv);
                    }
                }
                both = both && inside && MaskAt(s, m, u, v);
            }
            if (both) return true;
        }
    return false;
}

class PreciseCollision : public ::testing::Test {
protected:
    void TearDown() override { math_set_epsilon(0.00001); }
};

TEST_F(PreciseCollision, OneColumnOverlapHitsOnlyWhereBothMasksAreSet) {
    // A's column 3 and B's column 0 share world column 3.
    auto a = Masked({{"....", "...#", "....", "...."}});
    auto bMiss = Masked({{"....", "....", "#...", "...."}});
    auto bHit = Masked({{"....", "#...", "....", "...."}});
    const Pose pa{a.get(), 0, {0, 0, 4, 4}, 0, 0, 1, 1, 0};
    for (bool integer : {false, true}) {
        const Pose miss{bMiss.get(), 0, {3, 0, 7, 4}, 3, 0, 1, 1, 0};
        const Pose hit{bHit.get(), 0, {3, 0, 7, 4}, 3, 0, 1, 1, 0};
        EXPECT_FALSE(integer ? Integer(pa, miss) : Float(pa, miss)) << integer;
        EXPECT_TRUE(integer ? Integer(pa, hit) : Float(pa, hit)) << integer;
        EXPECT_TRUE(integer ? Integer(hit, pa) : Float(hit, pa)) << integer;
    }
}

TEST_F(PreciseCollision, ScaledSpriteCoversItsScaledPixels) {
    auto a = Masked({{"##", "##"}});
    Dot d;
    const Pose pa{a.get(), 0, {0, 0, 4, 6}, 0, 0, 2, 3, 0};
    EXPECT_TRUE(Float(pa, d.At(3, 5)));
    EXPECT_FALSE(Float(pa, d.At(4, 5)));
    EXPECT_FALSE(Float(pa, d.At(3, 6)));
    EXPECT_TRUE(Integer(pa, d.At(3, 5)));
    EXPECT_FALSE(Integer(pa, d.At(4, 5)));
    // Only the mask's solid pixel, at twice its size.
    auto corner = Masked({{"..", ".#"}});
    const Pose pc{corner.get(), 0, {0, 0, 4, 6}, 0, 0, 2, 3, 0};
    EXPECT_FALSE(Float(pc, d.At(1, 2)));
    EXPECT_TRUE(Float(pc, d.At(2, 3)));
    EXPECT_TRUE(Integer(pc, d.At(3, 5)));
    EXPECT_FALSE(Integer(pc, d.At(1, 5)));
}

TEST_F(PreciseCollision, MirroredSpriteInIntegerModeStartsOnePixelBack) {
    // Column 0 solid; xscale -1 at x = 10 puts frame column 0 on world column 9.
    auto a = Masked({{"#..."}});
    Dot d;
    const Pose pa{a.get(), 0, {5, 0, 11, 1}, 10, 0, -1, 1, 0};
    EXPECT_TRUE(Integer(pa, d.At(9, 0)));
    EXPECT_FALSE(Integer(pa, d.At(10, 0)));
    EXPECT_FALSE(Integer(pa, d.At(6, 0)));
    // In float mode the sample point of world column 9 is 9.5: u = 0.5.
    EXPECT_TRUE(Float(pa, d.At(9, 0)));
    EXPECT_FALSE(Float(pa, d.At(8, 0)));
}

TEST_F(PreciseCollision, SpriteRotatedByNinetyDegreesStandsUp) {
    // A 4 x 1 bar rotated by 90 degrees (counter-clockwise on screen) from
    // origin (0, 0) at (10, 10): float mode samples pixel centres, so the bar
    // covers column 10, rows 6-9; integer mode maps pixel corners, rows 7-10.
    auto bar = Masked({{"####"}});
    Dot d;
    const Pose pb{bar.get(), 0, {9, 5, 12, 12}, 10, 10, 1, 1, 90};
    for (int row = 4; row <= 11; ++row) {
        EXPECT_EQ(Float(pb, d.At(10, float(row))), row >= 6 && row <= 9) << "float row " << row;
        EXPECT_EQ(Integer(pb, d.At(10, float(row))), row >= 7 && row <= 10) << "integer row " << row;
    }
    EXPECT_FALSE(Float(pb, d.At(11, 7)));
    EXPECT_FALSE(Float(pb, d.At(9, 7)));
    // The shape tests use the float mapping: the same pixels as float mode.
    for (int row = 4; row <= 11; ++row) {
        EXPECT_EQ(bar->PreciseCollisionPoint(0, 10, 10, 1, 1, 90, 10, row), row >= 6 && row <= 9) << row;
        const SpriteRect r{10, float(row), 10, float(row)};
        EXPECT_EQ(bar->PreciseCollisionRectangle(0, pb.box, 10, 10, 1, 1, 90, r), row >= 6 && row <= 9) << row;
    }
}

TEST_F(PreciseCollision, EpsilonDecidesWhatCountsAsRotatedInFloatMode) {
    // A has no mask and a tall instance box: unrotated, its rows are not
    // tested; rotated, row 10 lies outside its 4-pixel frame.
    auto a = RuntimeSprite({Rows(4, 4, [](int, int) { return true; })});
    a->use_mask = 0;
    a->bbox_right = 3;
    a->bbox_bottom = 3;
    ASSERT_EQ(a->GetMask(0), nullptr);
    Dot d;
    auto pose = [&](float angle) { return Pose{a.get(), 0, {0, 0, 4, 20}, 0, 0, 1, 1, angle}; };
    EXPECT_TRUE(Float(pose(0.000005f), d.At(2, 10)));
    EXPECT_FALSE(Float(pose(0.00002f), d.At(2, 10)));
    math_set_epsilon(0.001);
    EXPECT_TRUE(Float(pose(0.0005f), d.At(2, 10)));
    EXPECT_FALSE(Float(pose(0.002f), d.At(2, 10)));
}

TEST_F(PreciseCollision, IntegerModeRoundsPositionsOnlyWhenUnrotatedAndUnscaled) {
    auto a = Masked({{"#"}});
    Dot d;
    auto pose = [&](float x, float angle) { return Pose{a.get(), 0, {x - 1, 9, x + 2, 11}, x, 10, 1, 1, angle}; };
    // 10.5 rounds to 10 and 11.5 to 12 (ties to even).
    EXPECT_TRUE(Integer(pose(10.5f, 0), d.At(10, 10)));
    EXPECT_FALSE(Integer(pose(10.5f, 0), d.At(11, 10)));
    EXPECT_TRUE(Integer(pose(11.5f, 0), d.At(12, 10)));
    EXPECT_FALSE(Integer(pose(11.5f, 0), d.At(11, 10)));
    // Rotated (0.0005 degrees is above the starting epsilon): u = 10 - 10.5 < 0.
    EXPECT_FALSE(Integer(pose(10.5f, 0.0005f), d.At(10, 10)));
    EXPECT_TRUE(Integer(pose(10.5f, 0.0005f), d.At(11, 10)));
    math_set_epsilon(0.001);
    EXPECT_TRUE(Integer(pose(10.5f, 0.0005f), d.At(10, 10)));
    EXPECT_FALSE(Integer(pose(10.5f, 0.0005f), d.At(11, 10)));
}

TEST_F(PreciseCollision, RefusalsAndMissingMasks) {
    auto a = Masked({{"##", "##"}});
    Dot d;
    const Pose pa{a.get(), 0, {0, 0, 2, 2}, 0, 0, 1, 1, 0};
    const Pose zero{a.get(), 0, {0, 0, 2, 2}, 0, 0, 0, 1, 0};
    EXPECT_FALSE(Float(zero, d.At(0, 0)));
    EXPECT_FALSE(Integer(zero, d.At(0, 0)));
    EXPECT_FALSE(a->PreciseCollisionSpriteFloat(0, pa.box, 0, 0, 1, 1, 0, nullptr, 0, pa.box, 0, 0, 1, 1, 0));
    EXPECT_FALSE(a->PreciseCollisionSprite(0, pa.box, 0, 0, 1, 1, 0, nullptr, 0, pa.box, 0, 0, 1, 1, 0));
    // A sprite without frames never hits in integer mode or as a point.
    CSprite empty;
    EXPECT_FALSE(Integer(Pose{&empty, 0, {0, 0, 2, 2}, 0, 0, 1, 1, 0}, d.At(0, 0)));
    EXPECT_FALSE(empty.PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 0, 0));
    // Without a mask the shape tests answer true at once.
    auto open = RuntimeSprite({{".."}});
    open->use_mask = 0;
    const SpriteRect far{100, 100, 101, 101};
    EXPECT_TRUE(open->PreciseCollisionRectangle(0, far, 0, 0, 1, 1, 0, far));
    EXPECT_TRUE(open->PreciseCollisionEllipse(0, far, 0, 0, 1, 1, 0, far));
    EXPECT_TRUE(open->PreciseCollisionLine(0, far, 0, 0, 1, 1, 0, 100, 100, 101, 105));
    // ... while a point on a maskless frame still has to lie inside it.
    EXPECT_TRUE(open->PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 1, 0));
    EXPECT_FALSE(open->PreciseCollisionPoint(0, 0, 0, 1, 1, 0, 2, 0));
}

TEST_F(PreciseCollision, PointMapsThroughOriginScaleAndMirror) {
    auto s = Masked({Rows(6, 4, [](int x, int y) { return x == 3 && y == 2; })}, 1, 1);
    EXPECT_TRUE(s->PreciseCollisionPoint(0, 10, 20, 1, 1, 0, 12, 21));
    EXPECT_FALSE(s->PreciseCollisionPoint(0, 10, 20, 1, 1, 0, 13, 21));
    EXPECT_FALSE(s->PreciseCollisionPoint(0, 10, 20, 1, 1, 0, 12, 22));
    // Mirrored: (px - 9.5) / -1 + 1 must lie in [3, 4).
    EXPECT_TRUE(s->PreciseCollisionPoint(0, 10, 20, -1, 1, 0, 7, 21));
    EXPECT_FALSE(s->PreciseCollisionPoint(0, 10, 20, -1, 1, 0, 12, 21));
    // xscale 2: columns 14 and 15 (u = 3.25, 3.75) but not 16 (4.25).
    EXPECT_TRUE(s->PreciseCollisionPoint(0, 10, 20, 2, 1, 0, 14, 21));
    EXPECT_TRUE(s->PreciseCollisionPoint(0, 10, 20, 2, 1, 0, 15, 21));
    EXPECT_FALSE(s->PreciseCollisionPoint(0, 10, 20, 2, 1, 0, 16, 21));
}

TEST_F(PreciseCollision, UnscaledRectangleTruncatesTowardZero) {
    // Column 0 solid, origin x 2 at x = 10: world column 7 gives -0.5, which truncates to 0.
    auto s = Masked({Rows(4, 4, [](int x, int) { return x == 0; })}, 2, 0);
    const SpriteRect box{0, 0, 20, 4};
    auto column = [&](float c) { return s->PreciseCollisionRectangle(0, box, 10, 0, 1, 1, 0, SpriteRect{c, 0, c, 3}); };
    EXPECT_FALSE(column(6));
    EXPECT_TRUE(column(7));
    EXPECT_TRUE(column(8));
    EXPECT_FALSE(column(9));
    // The same sprite through the common mapping (scale just off 1): column 7 gives floor(-0.5 / s) = -1.
    EXPECT_FALSE(s->PreciseCollisionRectangle(0, box, 10, 0, 1.0001f, 1, 0, SpriteRect{7, 0, 7, 3}));
    EXPECT_TRUE(s->PreciseCollisionRectangle(0, box, 10, 0, 1.0001f, 1, 0, SpriteRect{8, 0, 8, 3}));
    // Outside the instance's box nothing is scanned.
    EXPECT_FALSE(s->PreciseCollisionRectangle(0, SpriteRect{9, 0, 20, 4}, 10, 0, 1, 1, 0, SpriteRect{7, 0, 8, 3}));
}

TEST_F(PreciseCollision, EllipseSkipsPixelsOutsideItsCurve) {
    auto s = Masked({Rows(4, 4, [](int x, int y) { return x == 0 && y == 0; })});
    const SpriteRect box{0, 0, 4, 4};
    // Centre (1, 1), radius 1: pixel (0, 0) lies at distance 2 (squared): skipped.
    EXPECT_FALSE(s->PreciseCollisionEllipse(0, box, 0, 0, 1, 1, 0, SpriteRect{0, 0, 2, 2}));
    EXPECT_TRUE(s->PreciseCollisionRectangle(0, box, 0, 0, 1, 1, 0, SpriteRect{0, 0, 2, 2}));
    EXPECT_TRUE(s->PreciseCollisionEllipse(0, box, 0, 0, 1, 1, 0, SpriteRect{-1, -1, 1, 1}));
    // Scaled: the common mapping, frame pixel (0, 0) covers world 0-1 x 0-1.
    EXPECT_TRUE(s->PreciseCollisionEllipse(0, box, 0, 0, 2, 2, 0, SpriteRect{0, 0, 2, 2}));
    EXPECT_FALSE(s->PreciseCollisionEllipse(0, box, 0, 0, 2, 2, 0, SpriteRect{2, 2, 4, 4}));
}

TEST_F(PreciseCollision, LinesWalkTheirLongerAxis) {
    auto s = Masked({Rows(12, 12, [](int x, int y) { return x == 5 && y == 5; })});
    const SpriteRect box{0, 0, 12, 12};
    auto line = [&](float x1, float y1, float x2, float y2, float xscale = 1) {
        const bool there = s->PreciseCollisionLine(0, box, 0, 0, xscale, 1, 0, x1, y1, x2, y2);
        const bool back = s->PreciseCollisionLine(0, box, 0, 0, xscale, 1, 0, x2, y2, x1, y1);
        EXPECT_EQ(there, back) << x1 << "," << y1 << " - " << x2 << "," << y2;
        return there;
    };
    EXPECT_TRUE(line(0, 0, 10, 10));
    EXPECT_FALSE(line(0, 1, 10, 11));
    EXPECT_TRUE(line(5, 0, 5.4f, 10));  // steep: row 5 at x = 5.2
    EXPECT_FALSE(line(5, 0, 6, 10));    // row 5 at x = 5.5 maps to column 6
    EXPECT_TRUE(line(0, 5, 11, 5));     // horizontal: the rectangle test
    EXPECT_FALSE(line(0, 6, 11, 6));
    EXPECT_TRUE(line(5, 0, 5, 11));     // vertical
    // Scaled by 2 the pixel covers world columns 10 and 11 (u = floor((px + 0.5) / 2)).
    const SpriteRect wide{0, 0, 24, 12};
    EXPECT_TRUE(s->PreciseCollisionLine(0, wide, 0, 0, 2, 1, 0, 0, 0, 20, 10));
    EXPECT_FALSE(s->PreciseCollisionLine(0, wide, 0, 0, 2, 1, 0, 0, 1, 20, 11));  // rows 6 and 6.5 there
}

// Random placements against the pixel-by-pixel reference.
TEST_F(PreciseCollision, RandomPlacementsMatchTheReference) {
    std::mt19937 rng(1234);
    auto randomFrame = [&](int w, int h) {
        return Rows(w, h, [&](int, int) { return rng() % 3 != 0; });
    };
    auto a = Masked({randomFrame(7, 5), randomFrame(7, 5)}, 2, 1);
    auto b = Masked({randomFrame(5, 6)}, 1, 3);
    auto plain = RuntimeSprite({Rows(3, 3, [](int, int) { return true; })});
    plain->use_mask = 0;
    plain->bbox_left = 1;
    plain->bbox_right = 2;
    plain->bbox_bottom = 2;
    const float scales[] = {1, 1, 2, 0.5f, -1, -2, -0.5f};
    const float angles[] = {0, 0, 0, 90, 30, -45, 180, 200.5f};
    auto quarter = [&](int lo, int hi) { return float(int(rng() % unsigned((hi - lo) * 4)) + lo * 4) / 4.0f; };
    auto randomPose = [&](CSprite* s, bool rotate) {
        Pose p{s, int(rng() % 3), {}, quarter(0, 5), quarter(0, 5), scales[rng() % 7], scales[rng() % 7],
               rotate ? angles[rng() % 8] : 0.0f};
        const float l = quarter(-10, 4), t = quarter(-10, 4);
        p.box = SpriteRect{l, t, l + quarter(4, 24), t + quarter(4, 24)};
        return p;
    };
    int floatHits = 0, integerHits = 0;
    for (int n = 0; n < 3000; ++n) {
        const bool rotate = n % 2 == 1;
        CSprite* first = n % 5 == 0 ? plain.get() : a.get();
        const Pose p = randomPose(first, rotate), q = randomPose(b.get(), rotate && n % 4 == 1);
        const bool f = Float(p, q), i = Integer(p, q);
        ASSERT_EQ(f, ReferenceFloat(p, q)) << "case " << n;
        ASSERT_EQ(i, ReferenceInteger(p, q)) << "case " << n;
        floatHits += f;
        integerHits += i;
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(floatHits, 300);
    EXPECT_LT(floatHits, 2700);
    EXPECT_GT(integerHits, 300);
    EXPECT_LT(integerHits, 2700);
}

// The shape tests' reference: every world pixel of the overlap through the stated mapping.
TEST_F(PreciseCollision, RandomRectanglesMatchTheReference) {
    std::mt19937 rng(99);
    auto s = Masked({Rows(9, 7, [&](int, int) { return rng() % 4 == 0; })}, 3, 2);
    const float scales[] = {1, 1, 2, 0.5f, -1, -2, 1.5f};
    const float angles[] = {0, 0, 90, 33, -120};
    int hits = 0;
    for (int n = 0; n < 2000; ++n) {
        const int x = int(rng() % 20) - 5, y = int(rng() % 20) - 5;
        const float xs = scales[rng() % 7], ys = scales[rng() % 7], angle = angles[rng() % 5];
        const SpriteRect box{float(x - 15), float(y - 15), float(x + 15), float(y + 15)};
        const float l = float(int(rng() % 40) - 15), t = float(int(rng() % 40) - 15);
        const SpriteRect rect{l, t, l + float(rng() % 5), t + float(rng() % 5)};
        bool want = false;
        const float th = -angle * kPi / 180.0f;
        const bool plainPath = xs == 1 && ys == 1 && std::fabs(angle) < 0.0001f;
        for (int i = int(std::max(box.left, rect.left)); i <= int(std::min(box.right, rect.right)); ++i)
            for (int j = int(std::max(box.top, rect.top)); j <= int(std::min(box.bottom, rect.bottom)); ++j) {
                int u, v;
                if (plainPath) {
                    u = int(std::trunc(float(i) - (float(x) - 0.5f) + float(s->xoffset)));
                    v = int(std::trunc(float(j) - (float(y) - 0.5f) + float(s->yoffset)));
                } else {
                    const float dx = float(i) - float(x) + 0.5f, dy = float(j) - float(y) + 0.5f;
                    const float fu = std::floor((dy * std::sin(th) + dx * std::cos(th)) / xs + float(s->xoffset));
                    const float fv = std::floor((dy * std::cos(th) - dx * std::sin(th)) / ys + float(s->yoffset));
                    if (fu < 0 || fv < 0 || fu >= 9 || fv >= 7) continue;
                    u = int(fu);
                    v = int(fv);
                }
                if (u >= 0 && u < 9 && v >= 0 && v < 7 && MaskAt(s.get(), s->GetMask(0), u, v)) want = true;
            }
        const bool got = s->PreciseCollisionRectangle(0, box, x, y, xs, ys, angle, rect);
        ASSERT_EQ(got, want) << "case " << n;
        hits += got;
        // A line along the rectangle's diagonal answers the same both ways round.
        if (rect.right > rect.left && rect.bottom > rect.top) {
            EXPECT_EQ(s->PreciseCollisionLine(0, box, x, y, xs, ys, angle, rect.left, rect.top, rect.right, rect.bottom),
                      s->PreciseCollisionLine(0, box, x, y, xs, ys, angle, rect.right, rect.bottom, rect.left, rect.top))
                << "case " << n;
        }
    }
    EXPECT_GT(hits, 100);
    EXPECT_LT(hits, 1900);
}

}  // namespace

}  // namespace SpriteCollision_test
