// Animation curves: the three samplings against the formulas worked out
// here, evaluation between and beyond the samples, caches that follow their
// points' changes, the curve views and the curve table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sequence/SequenceFixture.h"

namespace AnimCurve_test {

namespace {

using AnimCurves = SequenceFixture;
SEQUENCE_COLLECTOR_CASES(AnimCurves);

// Handles are offsets from their own point, and {x, y} alone leaves both at zero. Only the Bezier
// cases fill them in.
struct P {
    float x, y, inX = 0, inY = 0, outX = 0, outY = 0;
};

// A channel in a table curve (so that it lives until the fixture's shutdown).
CAnimCurveChannel* MakeChannel(int32_t type, int32_t iterations, const std::vector<P>& points) {
    // Each call takes another slot of the curve table, so a test that looks a curve up by index
    // depends on how many channels it has made before.
    CAnimCurve* curve = AnimCurveManager::CreateCurve();
    auto* c = new CAnimCurveChannel();
    c->type = type;
    c->iterations = iterations;
    std::vector<CCurvePoint*> list;
    for (const P& p : points) {
        auto* q = new CCurvePoint();
        q->posx = p.x;
        q->value = p.y;
        q->handleInX = p.inX;
        q->handleInY = p.inY;
        q->handleOutX = p.outX;
        q->handleOutY = p.outY;
        list.push_back(q);
    }
    // An empty list is passed on with a count of 0; the tests for missing points rely on that.
    c->SetPoints(list.data(), static_cast<int32_t>(list.size()));
    curve->SetChannels(&c, 1);
    return c;
}

std::vector<CAnimCurveChannel::Sample> Samples(CAnimCurveChannel* c) {
    // The samples are computed lazily, so an evaluation has to come first. The copy then stays
    // valid when the channel recomputes its cache.
    c->Evaluate(0.0f);
    return std::vector<CAnimCurveChannel::Sample>(c->samples, c->samples + c->sampleCount);
}

// The centripetal Catmull-Rom spline in the Barry-Goldman form, worked out
// directly from its definition (double precision throughout but for the
// squared distances and the results, which are floats).
std::vector<CAnimCurveChannel::Sample> CatmullRom(const std::vector<P>& pts, int m) {
    // Values are scaled to a range of at least 1 before distances are measured, because the knot
    // spacing mixes x and y. For values 0, 3, 1 the range is 3 and the scaled values are 0, 1 and
    // 1/3.
    float lo = pts[0].y, hi = pts[0].y;
    for (const P& p : pts) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
    float range = hi - lo;
    if (range <= 1.0f) range = 1.0f;
    std::vector<std::pair<float, float>> Q;
    // The first and last points are doubled, so Q holds two entries more than pts and every span
    // has a neighbour on both sides. Span s runs from Q[s + 1] to Q[s + 2], which are pts[s] and
    // pts[s + 1].
    Q.push_back({pts[0].x, (pts[0].y - lo) / range});
    for (const P& p : pts) Q.push_back({p.x, (p.y - lo) / range});
    Q.push_back(Q.back());
    auto dist = [](std::pair<float, float> a, std::pair<float, float> b) {
        float d = (b.first - a.first) * (b.first - a.first) + (b.second - a.second) * (b.second - a.second);
        // Two square roots of the squared distance give the square root of the distance, the
        // centripetal spacing. A zero distance, as at the doubled ends, becomes 0.0001 and gives a
        // knot step of 0.1; without it two knots would coincide and lerp would divide by zero.
        return std::sqrt(std::sqrt(double(d == 0.0f ? 0.0001f : d)));
    };
    std::vector<CAnimCurveChannel::Sample> out;
    for (size_t s = 0; s + 1 < pts.size(); ++s) {
        auto A = Q[s], B = Q[s + 1], C = Q[s + 2], D = Q[s + 3];
        const double t0 = 0, t1 = dist(A, B), t2 = t1 + dist(B, C), t3 = t2 + dist(C, D);
        float prev = B.first;
        for (int j = 0; j < m; ++j) {
            // j stops short of t2, since the span's end is the next span's first sample. Each span
            // adds m samples, and the very last point is appended after the loops.
            const double t = t1 + j * (t2 - t1) / m;
            auto lerp = [](double u0, double u1, double t, std::pair<double, double> a, std::pair<double, double> b) {
                return std::pair<double, double>(((u1 - t) * a.first + (t - u0) * b.first) / (u1 - u0),
                                                 ((u1 - t) * a.second + (t - u0) * b.second) / (u1 - u0));
            };
            auto L1 = lerp(t0, t1, t, A, B), L2 = lerp(t1, t2, t, B, C), L3 = lerp(t2, t3, t, C, D);
            auto M1 = lerp(t0, t2, t, L1, L2), M2 = lerp(t1, t3, t, L2, L3);
            auto R = lerp(t1, t2, t, M1, M2);
            float x = float(R.first);
            // The spline can overshoot in x, so each sample is held between the one before it and
            // the span's end. This takes the points to be in ascending x.
            x = std::min(std::max(x, prev), C.first);
            prev = x;
            out.push_back({x, float(R.second) * range + lo});
        }
    }
    out.push_back({pts.back().x, pts.back().y});
    return out;
}

void ExpectSamples(const std::vector<CAnimCurveChannel::Sample>& got,
                   const std::vector<CAnimCurveChannel::Sample>& want) {
    // A size mismatch leaves only this helper, before the loop could index past the shorter list;
    // the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-5) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-4) << i;
    }
}

TEST_P(AnimCurves, ALinearChannelInterpolatesAndHoldsItsEnds) {
    CAnimCurveChannel* c = MakeChannel(eCT_Linear, 16, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(c->Evaluate(0.25f), 2.5f);
    EXPECT_FLOAT_EQ(c->Evaluate(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(c->Evaluate(2.0f), 10.0f);
    EXPECT_FLOAT_EQ(c->Evaluate(1.0f), 10.0f);
    // Three points: the bisection finds the right span.
    CAnimCurveChannel* d = MakeChannel(eCT_Linear, 16, {{0, 0}, {0.5f, 4}, {1, 0}});
    // Halfway down the second span, from 4 at 0.5 to 0 at 1, gives 2; the first span's slope
    // continued would give 6.
    EXPECT_FLOAT_EQ(d->Evaluate(0.75f), 2.0f);
    EXPECT_FLOAT_EQ(d->Evaluate(0.5f), 4.0f);
    // Two samples at one x answer the first's y; points past 1 continue the last span.
    CAnimCurveChannel* e = MakeChannel(eCT_Linear, 16, {{0, 1}, {0.5f, 2}, {0.5f, 8}, {2, 8}});
    EXPECT_FLOAT_EQ(e->Evaluate(0.5f), 8.0f);
    EXPECT_FLOAT_EQ(e->Evaluate(1.0f), 8.0f);
    // Any other type samples as linear.
    CAnimCurveChannel* f = MakeChannel(7, 16, {{0, 0}, {1, 10}});
    // One sample per point, although 16 iterations were asked for.
    EXPECT_EQ(Samples(f).size(), 2u);
}

TEST_P(AnimCurves, FewerThanTwoSamplesNeverReadPastTheCache) {
    // With no points the answer is 0, and a single point answers its own value wherever the curve
    // is read.
    EXPECT_EQ(MakeChannel(eCT_Linear, 16, {})->Evaluate(0.5f), 0.0f);
    EXPECT_EQ(MakeChannel(eCT_Linear, 16, {{0.3f, 7}})->Evaluate(0.9f), 7.0f);
    log.text.clear();
    // Unlike the linear channel, a single point is not enough here: the answer is 0, not 7, and a
    // message is logged. The exact comparison also fails if the message appears twice.
    EXPECT_EQ(MakeChannel(eCT_CatmullRom, 4, {{0.3f, 7}})->Evaluate(0.5f), 0.0f);
    EXPECT_EQ(log.text, "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required");
    log.text.clear();
    EXPECT_EQ(MakeChannel(eCT_Bezier, 4, {})->Evaluate(0.5f), 0.0f);
    EXPECT_EQ(log.text, "Cannot evaluate bezier animation curve, a minimum of 2 points is required");
}

TEST_P(AnimCurves, BezierSpansFollowTheCubicThroughTheHandles) {
    const std::vector<P> pts = {{0, 0, 0, 0, 0.25f, 1}, {1, 2, -0.5f, 0.5f, 0, 0}};
    CAnimCurveChannel* c = MakeChannel(eCT_Bezier, 16, pts);
    const auto got = Samples(c);
    ASSERT_EQ(got.size(), 33u);
    std::vector<CAnimCurveChannel::Sample> want;
    const float dt = 1.0f / 32.0f;
    // The control points are the ends plus their handles: (0, 0) + (0.25, 1), and (1, 2) + (-0.5,
    // 0.5) = (0.5, 2.5).
    const float c1x = 0.25f, c1y = 1.0f, c2x = 0.5f, c2y = 2.5f;
    for (int j = 0; j < 32; ++j) {
        const float t = float(j) * dt, u = 1 - t;
        // The first point is the origin, so its u * u * u term drops out. At j = 16, t is 0.5 and
        // the sample is (0.40625, 1.5625).
        want.push_back({3 * u * u * t * c1x + 3 * u * t * t * c2x + t * t * t * 1,
                        3 * u * u * t * c1y + 3 * u * t * t * c2y + t * t * t * 2});
    }
    want.push_back({1, 2});
    ExpectSamples(got, want);
    EXPECT_EQ(got.front().x, 0.0f);
    EXPECT_EQ(got.front().y, 0.0f);
    // Three points: two spans of 32 and the last point.
    EXPECT_EQ(Samples(MakeChannel(eCT_Bezier, 16, {{0, 0}, {0.5f, 1}, {1, 0}})).size(), 65u);
}

TEST_P(AnimCurves, CatmullRomSamplesMatchTheSplineAndNeverStepBack) {
    const std::vector<P> pts = {{0, 0}, {0.4f, 3}, {1, 1}};
    const auto got = Samples(MakeChannel(eCT_CatmullRom, 4, pts));
    // Two spans of 4 samples and the last point.
    ASSERT_EQ(got.size(), 9u);
    ExpectSamples(got, CatmullRom(pts, 4));
    for (size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i].x, got[i - 1].x) << i;
    // The first 4 samples belong to the span that ends at x = 0.4 and must not overshoot it.
    for (size_t i = 0; i < 4; ++i) EXPECT_LE(got[i].x, 0.4f);
    EXPECT_EQ(got.back().x, 1.0f);
    EXPECT_EQ(got.back().y, 1.0f);

    // Values all below zero: the normalising range is hi - lo = 5.
    const std::vector<P> negative = {{0, -10}, {0.5f, -5}, {1, -8}};
    ExpectSamples(Samples(MakeChannel(eCT_CatmullRom, 8, negative)), CatmullRom(negative, 8));
    // Two points at one place still make distinct knots: no NaN.
    const std::vector<P> same = {{0.5f, 1}, {0.5f, 1}, {1, 2}};
    const auto s = Samples(MakeChannel(eCT_CatmullRom, 4, same));
    ASSERT_EQ(s.size(), 9u);
    for (const auto& v : s) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    ExpectSamples(s, CatmullRom(same, 4));
}

TEST_P(AnimCurves, ACachedChannelSeesEveryLaterChange) {
    CAnimCurveChannel* c = MakeChannel(eCT_Linear, 16, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(c->Evaluate(0.5f), 5.0f);
    // Changed right after an evaluation: the change is still newer than the samples.
    Set(c->points[1], "value", Num(20));
    EXPECT_FLOAT_EQ(c->Evaluate(0.5f), 10.0f);
    // The cache still holds the line from 0 to 20, so 0.5 answers 10 until Touch; then the line to
    // 40 answers 20.
    c->points[1]->value = 40;  // without Touch nothing tells the cache
    EXPECT_FLOAT_EQ(c->Evaluate(0.5f), 10.0f);
    c->points[1]->Touch();
    EXPECT_FLOAT_EQ(c->Evaluate(0.5f), 20.0f);
    // The curve above it sees the change through its refresh.
    CAnimCurve* curve = AnimCurveManager::GetCurve(AnimCurveManager::Slots() - 1);
    ASSERT_NE(curve, nullptr);
    // Taken before the change, so that ChangedSince has an older stamp to compare with. It is
    // asked before the channel is evaluated, which checks that the curve's refresh does not use up
    // the change and leave old samples behind.
    const int32_t stamp = curve->changeStamp;
    Set(c->points[0], "posx", Num(0.5));
    EXPECT_TRUE(curve->ChangedSince(stamp));
    // The points are now (0.5, 0) and (1, 40), so 0.75 lies halfway.
    EXPECT_FLOAT_EQ(c->Evaluate(0.75f), 20.0f) << "the refresh recomputed the samples (stale: 30)";

    Set(c, "type", Num(7));
    // The unknown type is stored as given; only the sampling treats it as linear.
    EXPECT_EQ(Get(c, "type").real, 7.0);
    EXPECT_EQ(Samples(c).size(), 2u) << "type 7 samples as linear";
    Set(c, "iterations", Num(3));
    EXPECT_EQ(Get(c, "iterations").real, 3.0);
    EXPECT_EQ(Get(c->points[0], "posx").real, 0.5);
}

TEST_P(AnimCurves, ThePointsAndChannelsViews) {
    CAnimCurveChannel* c = MakeChannel(eCT_Linear, 16, {{0, 0}, {1, 10}});
    CAnimCurve* curve = AnimCurveManager::GetCurve(0);
    ASSERT_NE(curve, nullptr);
    // Saved before the array is replaced. After the second Set only this point is used again,
    // since the dropped ones may be gone.
    CCurvePoint* keep = c->points[1];
    auto* added = new CCurvePoint();
    added->posx = 0.5f;
    added->value = 1;
    Set(c, "points", Objects({c->points[0], added, keep}));
    EXPECT_EQ(c->pointCount, 3);
    // Between the added point (0.5, 1) and (1, 10), halfway is 5.5; without the added point it
    // would be 7.5.
    EXPECT_FLOAT_EQ(c->Evaluate(0.75f), 5.5f);
    // Keeping a point in the new array keeps it alive.
    Set(c, "points", Objects({keep}));
    if (CollectorOn()) GC_CollectAll();
    EXPECT_TRUE(GC_IsInTable(keep));
    EXPECT_EQ(Get(c, "points", 0).AsObject(), keep);
    EXPECT_EQ(Errors(), 0);
    Get(c, "points", 1);
    EXPECT_EQ(LastError(), "Trying to access entry 1 in an array with 1 elements");
    // One wrong entry rejects the whole array: the valid first entry is not taken over and the old
    // points stay. The channels property below behaves the same way.
    Set(c, "points", Objects({keep, curve}));
    EXPECT_EQ(LastError(), "Entry 1 in array passed to points property is not a point");
    EXPECT_EQ(c->pointCount, 1);
    Set(curve, "channels", Objects({c, keep}));
    EXPECT_EQ(LastError(), "Entry 1 in array passed to channels property is not an animation curve channel");
    EXPECT_EQ(Elements(Get(curve, "channels")), (std::vector<ZVObjectBase*>{c}));
    RValue name;
    RValue_InitString(&name, "bounce");
    name.kind = VALUE_STRING;
    Set(curve, "name", name);
    Set(c, "name", name);
    EXPECT_STREQ(Get(curve, "name").AsString(), "bounce");
    EXPECT_STREQ(Get(c, "name").AsString(), "bounce");
    EXPECT_EQ(AnimCurveManager::FindCurveByName("bounce"), curve->index);
}

TEST_P(AnimCurves, TheCurveTable) {
    CAnimCurve* a = AnimCurveManager::CreateCurve();
    CAnimCurve* b = AnimCurveManager::CreateCurve();
    CAnimCurve* c = AnimCurveManager::CreateCurve();
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(b->index, 1);
    EXPECT_EQ(c->index, 2);
    // Three curves, yet four slots: the table has spare room, and Count() gives the curves in use.
    EXPECT_EQ(AnimCurveManager::Slots(), 4);
    // Each curve gets its own copy of the name, so destroying one leaves the other's intact.
    a->name = MemStrDup("ease");
    c->name = MemStrDup("ease");
    // When names repeat, the lowest index wins; once curve 0 is destroyed, the same search finds
    // curve 2.
    EXPECT_EQ(AnimCurveManager::FindCurveByName("ease"), 0);
    EXPECT_EQ(AnimCurveManager::FindCurveByName("eas"), -1);
    EXPECT_EQ(AnimCurveManager::FindCurveByName(nullptr), -1);
    EXPECT_STREQ(AnimCurveManager::GetCurveName(2), "ease");
    EXPECT_EQ(AnimCurveManager::GetCurveName(9), nullptr);
    // The other curves keep their indices. The freed index goes to the next curve created, so an
    // index held across a destroy can come to mean a different curve.
    AnimCurveManager::DestroyCurve(a);
    EXPECT_FALSE(AnimCurveManager::CurveExists(0));
    EXPECT_EQ(AnimCurveManager::FindCurveByName("ease"), 2);
    EXPECT_EQ(AnimCurveManager::Count(), 2);
    CAnimCurve* d = AnimCurveManager::CreateCurve();
    EXPECT_EQ(d->index, 0) << "the first empty slot";
    EXPECT_TRUE(AnimCurveManager::IsCurve(d));
    EXPECT_EQ(AnimCurveManager::GetCurve(-1), nullptr);
    // 4 is the slot count, one past the last valid index.
    EXPECT_EQ(AnimCurveManager::GetCurve(4), nullptr);
}

}  // namespace

}  // namespace AnimCurve_test
