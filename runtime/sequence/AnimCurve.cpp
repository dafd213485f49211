/*
 * Animation curves are held here as channels of points, and a channel is evaluated through a
 * cached list of samples rather than from its points. The data file readers or the script setters
 * fill in points; the first Evaluate turns them into samples by the channel's type, and later
 * calls search that list until a change stamp shows that a point is newer. Curves made through
 * AnimCurveManager sit in one shared table whose slot number is the curve's index, while embedded
 * curves may live outside it. The property tables at the end give scripts access to curves,
 * channels and points. A setter must rebuild or clear stale samples before it calls Touch, or the
 * change goes unnoticed.
 */
#include "sequence/AnimCurve.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/Error.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "core/ValueText.h"
#include "sequence/Sequence_PropertyValues.h"
#include "sequence/Sequence_Reader.h"

namespace {

// A null entry in items is a free slot. count is the number of occupied slots and slots the
// allocated length, so count == slots means that the table is full.
struct CurveTable {
    int32_t count = 0;
    int32_t slots = 0;
    CAnimCurve** items = nullptr;
};
CurveTable g_curves;  // main thread only

// The Catmull-Rom scratch points, reused by every computation.
std::vector<CAnimCurveChannel::Sample>& Scratch() {
    static auto* s = new std::vector<CAnimCurveChannel::Sample>;  // kept for the process
    return *s;
}

ZVObjectBase* g_curvePrototype = nullptr;
ZVObjectBase* g_channelPrototype = nullptr;
ZVObjectBase* g_pointPrototype = nullptr;

void MarkObject(ZVObjectBase* o) {
    if (o != nullptr) GC_MarkGray(o, false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Points and channels

namespace {
// The constructors below need these tables before the accessors they point to are defined. The
// extern keeps these as declarations; without it a const array would have to be initialised here.
extern const seqprop::Property kPointProperties[2];
extern const seqprop::Property kChannelProperties[4];
extern const seqprop::Property kCurveProperties[2];
}  // namespace

CCurvePoint::CCurvePoint() {
    objectKind = OBJECT_KIND_ANIMCURVE_POINT;
    seqprop::BindView(this, &g_pointPrototype, "CurvePoint", "CurvePointPrototype", kPointProperties, 2);
}

CAnimCurveChannel::CAnimCurveChannel() {
    objectKind = OBJECT_KIND_ANIMCURVE_CHANNEL;
    seqprop::BindView(this, &g_channelPrototype, "AnimationCurveChannel", "AnimationCurveChannelPrototype",
                      kChannelProperties, 4);
}

// Releases the arrays and the name but not the point objects, which go through DestroyChildren or
// the collector.
CAnimCurveChannel::~CAnimCurveChannel() {
    MemFree(name);
    MemFree(points);
    MemFree(samples);
}

// The point pointers lie in a plain allocation, so they are handed to the collector one by one
// here. They are skipped when the base class answers false.
bool CAnimCurveChannel::Mark(uint32_t* bitmap, int bitCount) {
    if (!CSequenceBaseClass::Mark(bitmap, bitCount)) return false;
    for (int32_t i = 0; i < pointCount; ++i) MarkObject(points[i]);
    return true;
}

// One newer point is enough to rebuild everything, and Recompute then raises changeStamp to that
// of the newest point, so the loop can stop there.
void CAnimCurveChannel::RefreshStamp() {
    for (int32_t i = 0; i < pointCount; ++i)
        if (points[i] != nullptr && points[i]->ChangedSince(changeStamp)) {
            Recompute();
            return;
        }
}

// The pointer array itself stays allocated until SetPoints or the destructor frees it; a zero
// count keeps the destroyed points from being visited again.
void CAnimCurveChannel::DestroyChildren() {
    for (int32_t i = 0; i < pointCount; ++i) SequenceObject_Destroy(points[i]);
    pointCount = 0;
}

// Replaces the pointer array but does not destroy the points that drop out; that is up to the
// caller. The old array is freed before list is read, so list must not be the channel's own array.
// A null list with a positive count gives that many null entries, which the samplers skip.
// Existing samples are left alone, so a caller with a sampled channel clears them, as
// ChannelSetPoints does.
void CAnimCurveChannel::SetPoints(CCurvePoint** list, int32_t count) {
    MemFree(points);
    points = nullptr;
    pointCount = 0;
    if (count > 0) {
        points = static_cast<CCurvePoint**>(MemAlloc(sizeof(CCurvePoint*) * static_cast<size_t>(count)));
        for (int32_t i = 0; i < count; ++i) {
            points[i] = list != nullptr ? list[i] : nullptr;
            GC_WriteBarrier(this, points[i]);
        }
        pointCount = count;
    }
}

// Capacity doubles from 1 (1, 2, 4, 8). Recompute resets sampleCount but keeps the buffer, so
// rebuilding a channel of the same size allocates nothing.
void CAnimCurveChannel::AppendSample(float x, float y) {
    if (sampleCount == sampleCapacity) {
        sampleCapacity = sampleCapacity == 0 ? 1 : sampleCapacity * 2;
        samples = static_cast<Sample*>(MemRealloc(samples, sizeof(Sample) * static_cast<size_t>(sampleCapacity)));
    }
    samples[sampleCount++] = {x, y};
}

// Looks at the points again only when the global ChangeCounter has moved past the value noted at
// the last look. A true answer caused by a newer point also notes the counter, so a second call
// may answer false: whoever gets true must recompute at once. Changes to type or iterations are
// not seen here; their setters clear the samples instead.
bool CAnimCurveChannel::NeedsRecompute() {
    if (sampleCount == 0) return true;
    if (static_cast<uint32_t>(examinedStamp) >= ChangeCounter) return false;
    for (int32_t i = 0; i < pointCount; ++i)
        if (points[i] != nullptr && points[i]->ChangedSince(changeStamp)) {
            examinedStamp = static_cast<int32_t>(ChangeCounter);
            return true;
        }
    examinedStamp = static_cast<int32_t>(ChangeCounter);
    return false;
}

// Rebuilds the samples from scratch. Any type other than the two splines copies the points as they
// are, which Evaluate then joins with straight lines. The channel's stamp is raised to that of its
// newest point, so that those points no longer count as changed.
void CAnimCurveChannel::Recompute() {
    sampleCount = 0;
    switch (type) {
        case eCT_CatmullRom:
            SampleCatmullRom();
            break;
        case eCT_Bezier:
            SampleBezier();
            break;
        default:
            for (int32_t i = 0; i < pointCount; ++i)
                if (points[i] != nullptr) AppendSample(points[i]->posx, points[i]->value);
            break;
    }
    for (int32_t i = 0; i < pointCount; ++i)
        if (points[i] != nullptr) changeStamp = std::max(changeStamp, points[i]->changeStamp);
}

void CAnimCurveChannel::EnsureSamples() {
    if (!NeedsRecompute()) return;
    Recompute();
    // A fresh stamp of its own, so that a point changed right after this is
    // newer than the samples.
    Touch();
}

namespace {
// The points that are there (null entries skipped), in a list reused by
// every computation.
const std::vector<const CCurvePoint*>& PresentPoints(CCurvePoint* const* points, int32_t n) {
    static auto* out = new std::vector<const CCurvePoint*>;  // kept for the process
    out->clear();
    for (int32_t i = 0; i < n; ++i)
        if (points[i] != nullptr) out->push_back(points[i]);
    return *out;
}
}  // namespace

// Samples a centripetal Catmull-Rom spline through the points, with iterations samples per span
// plus the last point: 3 points and 4 iterations give 2 * 4 + 1 = 9 samples. With fewer than two
// points the list stays empty, so Evaluate returns 0 and the next evaluation tries again.
void CAnimCurveChannel::SampleCatmullRom() {
    const std::vector<const CCurvePoint*>& p = PresentPoints(points, pointCount);
    const size_t n = p.size();
    if (n < 2) {
        DebugConsole->Output("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required");
        return;
    }
    float lo = p[0]->value, hi = p[0]->value;
    for (const CCurvePoint* q : p) {
        lo = std::min(lo, q->value);
        hi = std::max(hi, q->value);
    }
    // Values are shifted by lo and divided by their range before distances are measured, so that a
    // large value range does not swamp the x distances in the knot spacing. Values from 0 to 50
    // are scaled to 0 to 1; a range of 1 or less, as with 0 to 0.5, is only shifted. The negated
    // test also turns a NaN range into 1.
    float range = hi - lo;
    if (!(range > 1.0f)) range = 1.0f;
    std::vector<Sample>& P = Scratch();
    // The scratch list only grows, so it may hold leftovers of a longer curve past n + 1; the
    // loops below use n rather than its size.
    if (P.size() < n + 2) P.resize(n + 2);
    for (size_t i = 0; i < n; ++i) P[i + 1] = {p[i]->posx, (p[i]->value - lo) / range};
    // A span needs a neighbour on both sides, so the first and last points are doubled. Span s
    // then reads P[s] to P[s + 3] and runs from P[s + 1] to P[s + 2].
    P[0] = P[1];
    P[n + 1] = P[n];
    auto knot = [](const Sample& a, const Sample& b) {
        const float dx = b.x - a.x, dy = b.y - a.y;
        float d2 = dx * dx + dy * dy;
        // The doubled end points have distance zero, which would make two knots equal and divide
        // by zero in mix. The substitute gives a knot step of 0.0001^0.25 = 0.1.
        if (d2 == 0.0f) d2 = 0.0001f;
        // The fourth root of the squared distance is the square root of the distance, which is the
        // centripetal spacing.
        return std::pow(static_cast<double>(d2), 0.25);
    };
    const int32_t m = iterations;
    for (size_t s = 0; s + 1 < n; ++s) {
        const Sample A = P[s], B = P[s + 1], C = P[s + 2], D = P[s + 3];
        const double t0 = 0.0;
        const double t1 = t0 + knot(A, B);
        const double t2 = t1 + knot(B, C);
        const double t3 = t2 + knot(C, D);
        float previous = B.x;
        for (int32_t j = 0; j < m; ++j) {
            // t runs from t1 up to, but not including, t2: with m = 4 it stops at three quarters
            // of the span. The end point is produced by the next span at j = 0, or by the final
            // append, so it does not appear twice.
            const double t = t1 + j * (t2 - t1) / m;
            auto mix = [](double wa, const Sample& a, double wb, const Sample& b, double d) {
                return std::pair<double, double>((wa * a.x + wb * b.x) / d, (wa * a.y + wb * b.y) / d);
            };
            // The spline is evaluated by repeated linear blends: three between neighbouring
            // points, two between those results, then one. At t = t1 both L1 and L2 equal B, so
            // the span starts exactly on its point.
            const auto L1 = mix(t1 - t, A, t - t0, B, t1 - t0);
            const auto L2 = mix(t2 - t, B, t - t1, C, t2 - t1);
            const auto L3 = mix(t3 - t, C, t - t2, D, t3 - t2);
            auto mixp = [](double wa, std::pair<double, double> a, double wb, std::pair<double, double> b, double d) {
                return std::pair<double, double>((wa * a.first + wb * b.first) / d,
                                                 (wa * a.second + wb * b.second) / d);
            };
            const auto M1 = mixp(t2 - t, L1, t - t0, L2, t2 - t0);
            const auto M2 = mixp(t3 - t, L2, t - t1, L3, t3 - t1);
            const auto Q = mixp(t2 - t, M1, t - t1, M2, t2 - t1);
            float x = static_cast<float>(Q.first);
            // The spline may swing backwards or overshoot in x, while Evaluate's binary search
            // needs x in ascending order. Here x is held between the previous sample and the
            // span's end. The negated comparisons also replace a NaN.
            if (!(x > previous)) x = previous;
            if (!(x < C.x)) x = C.x;
            previous = x;
            // Undoes the scaling made before the knots were measured.
            AppendSample(x, static_cast<float>(Q.second) * range + lo);
        }
    }
    AppendSample(p[n - 1]->posx, p[n - 1]->value);
}

// Samples a cubic Bezier per pair of points, at twice iterations steps: 3 points with 8 iterations
// give 2 * 16 + 1 = 33 samples. As with Catmull-Rom, fewer than two points leave the list empty.
void CAnimCurveChannel::SampleBezier() {
    const std::vector<const CCurvePoint*>& p = PresentPoints(points, pointCount);
    const size_t n = p.size();
    if (n < 2) {
        DebugConsole->Output("Cannot evaluate bezier animation curve, a minimum of 2 points is required");
        return;
    }
    // An iterations value that is not positive, or too large to double in an int32, gives k = 0.
    // The spans then add nothing and the curve is the constant value of its last point.
    const int32_t k = iterations > 0 && iterations <= INT32_MAX / 2 ? 2 * iterations : 0;
    const float dt = k > 0 ? 1.0f / static_cast<float>(k) : 0.0f;
    for (size_t s = 0; s + 1 < n; ++s) {
        const CCurvePoint* a = p[s];
        const CCurvePoint* b = p[s + 1];
        // The handles are offsets from their own point, so they are added to its position to get
        // the two inner control points.
        const float c1x = a->posx + a->handleOutX, c1y = a->value + a->handleOutY;
        const float c2x = b->posx + b->handleInX, c2y = b->value + b->handleInY;
        for (int32_t j = 0; j < k; ++j) {
            const float t = static_cast<float>(j) * dt, u = 1.0f - t;
            // The four cubic weights sum to 1. At t = 0 only w0 is left, so the span starts on
            // point a; point b comes from the next span or the final append.
            const float w0 = u * u * u, w1 = 3.0f * u * u * t, w2 = 3.0f * u * t * t, w3 = t * t * t;
            AppendSample(w0 * a->posx + w1 * c1x + w2 * c2x + w3 * b->posx,
                         w0 * a->value + w1 * c1y + w2 * c2y + w3 * b->value);
        }
    }
    AppendSample(p[n - 1]->posx, p[n - 1]->value);
}

// Clamps x to 0..1, finds the pair of samples around it and interpolates linearly. No samples give
// 0 and a single one gives its value. The samples follow the order of the point list, which is not
// sorted anywhere here, so the search relies on points listed by ascending x.
float CAnimCurveChannel::Evaluate(float x) {
    EnsureSamples();
    if (sampleCount == 0) return 0.0f;
    if (sampleCount == 1) return samples[0].y;
    x = std::clamp(x, 0.0f, 1.0f);
    int32_t hi = sampleCount - 1, lo = 0, mid = hi / 2;
    // Ends when lo and hi are neighbours, so mid + 1 is at most the last index. With samples at 0,
    // 0.25, 0.5, 0.75 and 1 and x = 0.6, mid goes 2, 3, 2 and stops; the result lies 0.1 / 0.25 =
    // 0.4 of the way from sample 2 to sample 3.
    while (mid != lo) {
        if (samples[mid].x <= x)
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) / 2;
    }
    const Sample& a = samples[mid];
    const Sample& b = samples[mid + 1];
    // Clamped spline samples can share an x; this avoids dividing by zero. An x before the first
    // sample or after the last is extended along the first or last segment.
    if (a.x == b.x) return a.y;
    return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
}

// ---------------------------------------------------------------------------
// Curves

CAnimCurve::CAnimCurve() {
    objectKind = OBJECT_KIND_ANIMCURVE;
    seqprop::BindView(this, &g_curvePrototype, "AnimationCurve", "AnimationCurvePrototype", kCurveProperties, 2);
}

CAnimCurve::~CAnimCurve() {
    MemFree(name);
    MemFree(channels);
}

bool CAnimCurve::Mark(uint32_t* bitmap, int bitCount) {
    if (!CSequenceBaseClass::Mark(bitmap, bitCount)) return false;
    for (int32_t i = 0; i < channelCount; ++i) MarkObject(channels[i]);
    return true;
}

void CAnimCurve::Free(bool keepMap) { CSequenceBaseClass::Free(keepMap); }

void CAnimCurve::RefreshStamp() {
    int32_t stamp = changeStamp;
    for (int32_t i = 0; i < channelCount; ++i) SequenceStamp_Raise(&stamp, channels[i]);
    changeStamp = stamp;
}

void CAnimCurve::DestroyChildren() {
    for (int32_t i = 0; i < channelCount; ++i) SequenceObject_Destroy(channels[i]);
    channelCount = 0;
}

// Forget ignores a curve that it does not find, so embedded curves outside the table can pass
// through here too.
void CAnimCurve::LeaveTables() { AnimCurveManager::Forget(this); }

// Works as CAnimCurveChannel::SetPoints does: list must not be the curve's own array, and channels
// that drop out are not destroyed here.
void CAnimCurve::SetChannels(CAnimCurveChannel** list, int32_t count) {
    MemFree(channels);
    channels = nullptr;
    channelCount = 0;
    if (count > 0) {
        channels =
            static_cast<CAnimCurveChannel**>(MemAlloc(sizeof(CAnimCurveChannel*) * static_cast<size_t>(count)));
        for (int32_t i = 0; i < count; ++i) {
            channels[i] = list != nullptr ? list[i] : nullptr;
            GC_WriteBarrier(this, channels[i]);
        }
        channelCount = count;
    }
}

// ---------------------------------------------------------------------------
// The curve table

namespace AnimCurveManager {

// Puts the new curve in the lowest free slot, so the number of a removed curve is used again.
// Growing first whenever the table is full guarantees a free slot as long as count is right.
CAnimCurve* CreateCurve() {
    auto* curve = new CAnimCurve();
    if (g_curves.count == g_curves.slots) {
        const int32_t grown = g_curves.slots == 0 ? 1 : g_curves.slots * 2;
        g_curves.items = static_cast<CAnimCurve**>(
            MemRealloc(g_curves.items, sizeof(CAnimCurve*) * static_cast<size_t>(grown)));
        // Reallocation leaves the added entries undefined, and the scan below takes null to mean
        // free.
        for (int32_t i = g_curves.slots; i < grown; ++i) g_curves.items[i] = nullptr;
        g_curves.slots = grown;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < g_curves.slots; ++i)
        if (g_curves.items[i] == nullptr) {
            slot = i;
            break;
        }
    if (slot < 0) {
        SequenceObject_Destroy(curve);
        return nullptr;
    }
    g_curves.items[slot] = curve;
    curve->index = slot;
    ++g_curves.count;
    // The table is ordinary memory, so being a root is what keeps a curve alive that nothing else
    // refers to.
    if (GC_IsActive()) GC_AddRoot(curve);
    return curve;
}

void Forget(CAnimCurve* curve) {
    // Found by its address alone: a track that the collector frees may name
    // an owned curve freed in the same collection (a curve in the table is a
    // root, so one found here is alive).
    if (curve == nullptr) return;
    for (int32_t i = 0; i < g_curves.slots; ++i) {
        if (g_curves.items[i] != curve) continue;
        // The curve keeps its old index, but IsCurve turns false all the same, because the slot no
        // longer holds this pointer.
        g_curves.items[i] = nullptr;
        --g_curves.count;
        if (GC_IsActive()) GC_RemoveRoot(curve);
        return;
    }
}

// Takes the curve out of the table before destroying it, so no lookup can return a destroyed
// object. A curve outside the table is left untouched.
void DestroyCurve(CAnimCurve* curve) {
    if (!IsCurve(curve)) return;
    Forget(curve);
    SequenceObject_Destroy(curve);
}

CAnimCurve* GetCurve(int32_t slot) {
    if (slot < 0 || slot >= g_curves.slots) return nullptr;
    return g_curves.items[slot];
}

bool CurveExists(int32_t slot) { return GetCurve(slot) != nullptr; }

const char* GetCurveName(int32_t slot) {
    const CAnimCurve* c = GetCurve(slot);
    return c != nullptr ? c->name : nullptr;
}

// Compares exact text, including case, and returns the lowest slot when several curves share the
// name.
int32_t FindCurveByName(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_curves.slots; ++i) {
        const CAnimCurve* c = g_curves.items[i];
        if (c != nullptr && c->name != nullptr && std::strcmp(c->name, name) == 0) return c->index;
    }
    return -1;
}

// Reads curve->index, so unlike Forget it needs a pointer to an object that still exists.
bool IsCurve(const CAnimCurve* curve) {
    return curve != nullptr && curve->index >= 0 && curve->index < g_curves.slots &&
           g_curves.items[curve->index] == curve;
}

// To visit the curves, loop up to Slots() and skip the nulls. After making three curves and
// destroying the second, Count() is 2 but Slots() is 4, and the third curve is still at index 2.
int32_t Count() { return g_curves.count; }
int32_t Slots() { return g_curves.slots; }

void Clear() {
    // The table is emptied before any curve is destroyed, so that a Forget call made along the way
    // finds nothing and cannot touch the list being walked.
    CurveTable old = g_curves;
    g_curves = CurveTable();
    const bool gc = GC_IsActive();
    for (int32_t i = 0; i < old.slots; ++i) {
        CAnimCurve* c = old.items[i];
        if (c == nullptr) continue;
        c->index = -1;
        // With the collector running, curves lose only their root here and are freed later if
        // nothing else refers to them.
        if (gc)
            GC_RemoveRoot(c);
        else
            SequenceObject_Destroy(c);
    }
    MemFree(old.items);
}

}  // namespace AnimCurveManager

// ---------------------------------------------------------------------------
// Reading

constexpr int64_t kMaxCurveSamples = int64_t(1) << 24;

// Reads the part shared by table curves and embedded ones. An 8-byte head has the channel count in
// its second word; a channel has a 16-byte head (name offset, type, iterations, point count)
// followed by 24 bytes per point. One channel with two points thus takes 8 + 16 + 48 = 72 bytes.
// Unless the channel count itself is refused, *pos moves to where reading stopped, even on
// failure.
bool AnimCurve_ReadBody(SequenceReader& r, uint64_t* pos, CAnimCurve* curve) {
    uint64_t at = *pos;
    // Each channel record holds at least its 16-byte head.
    const int32_t nChannels = r.Count(at + 4, at + 8, 16, "a curve's channel count does not fit the file");
    if (nChannels < 0) return false;
    at += 8;
    std::vector<CAnimCurveChannel*> list;
    list.reserve(static_cast<size_t>(nChannels));
    for (int32_t c = 0; c < nChannels; ++c) {
        auto* channel = new CAnimCurveChannel();
        // Listed before its fields are read, so a channel that breaks off half-way still ends up
        // owned by the curve.
        list.push_back(channel);
        channel->name = MemStrDup(r.Text(r.U32(at)));
        channel->type = r.I32(at + 4);
        channel->iterations = r.I32(at + 8);
        const int32_t nPoints = r.Count(at + 12, at + 16, 24, "a curve channel's point count does not fit the file");
        // Leaves the loop instead of returning, so that SetChannels below still runs.
        if (nPoints < 0) break;
        // Each span is sampled up to 2 x iterations times: a channel whose
        // samples would exhaust memory is no curve any file means.
        if (nPoints > 1 && channel->iterations > 0 &&
            int64_t(nPoints - 1) * channel->iterations * 2 > kMaxCurveSamples) {
            // The limit lets a two-point channel have up to 8388608 iterations. The product is
            // formed in 64 bits, where even the largest int32 factors, doubled, stay below 2^63.
            r.Fail("a curve channel would take too many samples");
            break;
        }
        at += 16;
        std::vector<CCurvePoint*> points;
        points.reserve(static_cast<size_t>(nPoints));
        for (int32_t p = 0; p < nPoints; ++p, at += 24) {
            auto* point = new CCurvePoint();
            point->posx = r.F32(at);
            point->value = r.F32(at + 4);
            point->handleInX = r.F32(at + 8);
            point->handleInY = r.F32(at + 12);
            point->handleOutX = r.F32(at + 16);
            point->handleOutY = r.F32(at + 20);
            // Stamps go from the inside out, point, channel, then curve, so that no owner is left
            // older than what it holds.
            point->Touch();
            points.push_back(point);
        }
        channel->SetPoints(points.data(), nPoints);
        channel->Touch();
        if (!r.ok()) break;
    }
    // The channels read so far belong to the curve even when the body broke
    // off, so that they are released with it.
    curve->SetChannels(list.data(), static_cast<int32_t>(list.size()));
    curve->Touch();
    *pos = at;
    return r.ok();
}

CAnimCurve* AnimCurve_ReadEmbedded(SequenceReader& r, uint64_t* pos, bool inTable) {
    CAnimCurve* curve = inTable ? AnimCurveManager::CreateCurve() : new CAnimCurve();
    if (curve == nullptr) {
        r.Fail("no curve could be made");
        return nullptr;
    }
    if (AnimCurve_ReadBody(r, pos, curve)) return curve;
    // The failed curve must leave the table before it is destroyed, or its slot would point at a
    // dead object.
    if (inTable) AnimCurveManager::Forget(curve);
    SequenceObject_Destroy(curve);
    return nullptr;
}

namespace {
const char* g_curveLoadError = nullptr;
}

// The chunk has its curve count at byte 4, then one 4-byte offset per curve, counted from the
// start of the image. Given an empty table, record i lands in slot i. A failure ends the load at
// that curve, and the curves made before it stay in the table.
bool AnimCurve_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    SequenceReader r{image, imageSize};
    g_curveLoadError = nullptr;
    auto fail = [&](const char* why) {
        r.Fail(why);
        // Only the pointer is kept and it outlives the reader, so messages must be string literals
        // or text that lives as long.
        g_curveLoadError = r.error;
        return false;
    };
    if (!r.Fits(chunkOffset, length) || length < 8) return fail("the curve chunk is too short");
    const int32_t n = r.I32(chunkOffset + 4);
    // length is known to be at least 8 here, so the subtraction cannot wrap. A chunk of 20 bytes
    // has room for (20 - 8) / 4 = 3 offsets.
    if (n < 0 || static_cast<uint64_t>(n) * 4 > length - 8) return fail("the curve count does not fit the chunk");
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t at = r.U32(chunkOffset + 8 + 4ull * static_cast<uint32_t>(i));
        // The 12 bytes are the name offset and the 8-byte head of the curve body.
        if (at == 0 || !r.Fits(at, 12)) return fail("a curve record lies outside the file");
        CAnimCurve* curve = AnimCurveManager::CreateCurve();
        if (curve == nullptr) return fail("no curve could be made");
        curve->name = MemStrDup(r.Text(r.U32(at)));
        uint64_t pos = at + 4;
        if (!AnimCurve_ReadBody(r, &pos, curve)) return fail(r.error);
        curve->fromDataFile = 1;
    }
    return true;
}

const char* AnimCurve_LoadError() { return g_curveLoadError != nullptr ? g_curveLoadError : ""; }

// ---------------------------------------------------------------------------
// The curve views

void CAnimCurve::AppendChannelToRow(CSequenceParameterTrack* track, int32_t channelIndex, int32_t row, float offset,
                                    float xScale, float yScale) {
    if (track == nullptr || channelIndex < 0 || channelIndex >= channelCount) return;
    CAnimCurveChannel* channel = channels[channelIndex];
    if (channel == nullptr) return;
    // Must come before sampleCount is read, since it may rebuild the list.
    channel->EnsureSamples();
    for (int32_t i = 0; i < channel->sampleCount; ++i) {
        CurveRowSample* s = track->AppendRowSample(row);
        // The offset is added after scaling and applies to x alone: with xScale 60 and offset 30,
        // a sample at 0.5 lands at 60.
        s->x = xScale * channel->samples[i].x + offset;
        s->y = yScale * channel->samples[i].y;
    }
}

namespace {

using seqprop::Number;
using seqprop::RefuseIndex;

template <class T>
T* As(ZVObjectBase* self, int32_t kind) {
    // The kind tag is what makes the static_cast valid. For null or another kind the result is
    // null, and the getters below fall back on a default while the setters do nothing.
    return self != nullptr && self->objectKind == kind ? static_cast<T*>(self) : nullptr;
}

void SetText(RValue* result, const char* text) {
    RValue_Destroy(result);
    result->flags = 0;
    result->kind = VALUE_STRING;
    RValue_InitString(result, text);
}

// The whole list as an array, or element index of it.
void GetList(RValue* result, int32_t index, ZVObjectBase* const* list, int32_t n) {
    RValue_Destroy(result);
    result->flags = 0;
    if (index == ACCESSOR_WHOLE_VALUE) {
        // The array is a fresh copy of the list holding the same objects. Adding or removing
        // entries does not affect the curve until the array is assigned back, but changing an
        // object in it does.
        RefDynamicArrayOfRValue* array = Array_Create(n);
        for (int32_t i = 0; i < n; ++i) {
            array->items[i].flags = 0;
            array->items[i].obj = list[i];
            array->items[i].kind = list[i] != nullptr ? VALUE_STRUCT : VALUE_UNDEFINED;
            GC_WriteBarrier(array, list[i]);
        }
        result->arr = array;
        result->kind = VALUE_ARRAY;
        return;
    }
    if (index < 0 || index >= n || list[index] == nullptr) {
        // result is made a proper undefined value before the error is raised. A null entry counts
        // as missing here, whereas in the whole array it reads as undefined.
        result->bits = 0;
        result->kind = VALUE_UNDEFINED;
        Error_Raise("Trying to access entry %d in an array with %d elements", index, n);
        return;
    }
    result->obj = list[index];
    result->kind = VALUE_STRUCT;
}

// The objects of an array value that must all be of one kind; false (with
// the error raised) when one is not, or the array is broken.
template <class T>
bool TakeList(const RValue* value, int32_t kind, const char* property, const char* notKind, std::vector<T*>* out) {
    // A value that is not an array is refused without raising an error, so such an assignment
    // leaves the property unchanged. An empty array is accepted and empties the list.
    if (value->Kind() != VALUE_ARRAY || value->arr == nullptr) return false;
    RefDynamicArrayOfRValue* array = value->arr;
    if (array->length > 0 && array->items == nullptr) {
        Error_Raise("Invalid array passed to %s property", property);
        return false;
    }
    for (int32_t i = 0; i < array->length; ++i) {
        ZVObjectBase* o = array->items[i].AsObject();
        if (o == nullptr || o->objectKind != kind) {
            Error_Raise("Entry %d in array passed to %s property is not %s", i, property, notKind);
            return false;
        }
        out->push_back(static_cast<T*>(o));
    }
    return true;
}

void CurveGetName(ZVObjectBase* self, RValue* result, int32_t index) {
    if (RefuseIndex(result, index)) return;
    CAnimCurve* c = As<CAnimCurve>(self, OBJECT_KIND_ANIMCURVE);
    SetText(result, c != nullptr ? c->name : nullptr);
}
void CurveSetName(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    CAnimCurve* c = As<CAnimCurve>(self, OBJECT_KIND_ANIMCURVE);
    if (c == nullptr) return;
    // The new text is made before the old one is freed, so c->name does not dangle while the value
    // is converted.
    char* text = RValue_TextDup(value);
    MemFree(c->name);
    c->name = text;
    c->ChangedSince(c->changeStamp);
    c->Touch();
}
void CurveGetChannels(ZVObjectBase* self, RValue* result, int32_t index) {
    CAnimCurve* c = As<CAnimCurve>(self, OBJECT_KIND_ANIMCURVE);
    if (c == nullptr) return Number(result, -1.0);
    // Reading the pointer array this way holds only while ZVObjectBase lies at the very start of
    // CAnimCurveChannel. The same goes for CCurvePoint in ChannelGetPoints.
    GetList(result, index, reinterpret_cast<ZVObjectBase* const*>(c->channels), c->channelCount);
}
void CurveSetChannels(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseElementWrite(index, "channels")) return;
    CAnimCurve* c = As<CAnimCurve>(self, OBJECT_KIND_ANIMCURVE);
    std::vector<CAnimCurveChannel*> list;
    if (c == nullptr ||
        !TakeList(value, OBJECT_KIND_ANIMCURVE_CHANNEL, "channels", "an animation curve channel", &list))
        return;
    // Without the collector nothing else would free the channels that drop out, and SetChannels
    // forgets them, so this has to come first. Going from {A, B} to {B, C} destroys A and keeps B.
    if (!GC_IsActive())
        for (int32_t i = 0; i < c->channelCount; ++i)
            if (std::find(list.begin(), list.end(), c->channels[i]) == list.end())
                SequenceObject_Destroy(c->channels[i]);
    c->SetChannels(list.data(), static_cast<int32_t>(list.size()));
    c->ChangedSince(c->changeStamp);
    c->Touch();
}

void ChannelGetName(ZVObjectBase* self, RValue* result, int32_t index) {
    if (RefuseIndex(result, index)) return;
    auto* c = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    SetText(result, c != nullptr ? c->name : nullptr);
}
void ChannelSetName(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    auto* c = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    if (c == nullptr) return;
    char* text = RValue_TextDup(value);
    MemFree(c->name);
    c->name = text;
    // Touch gives the channel a newer stamp than its points, which would hide a point change not
    // yet sampled. Any pending rebuild is therefore done first.
    if (c->NeedsRecompute()) c->Recompute();
    c->Touch();
}
void ChannelGetType(ZVObjectBase* self, RValue* result, int32_t index) {
    if (RefuseIndex(result, index)) return;
    auto* c = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    Number(result, c != nullptr ? c->type : 0);
}
void ChannelSetType(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    if (auto* c = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL)) {
        c->type = RValue_ToInt32(value);
        // NeedsRecompute watches the points, not the type, so the old samples would stay in use if
        // they were not dropped.
        c->ClearSamples();
        c->Touch();
    }
}
void ChannelGetIterations(ZVObjectBase* self, RValue* result, int32_t index) {
    if (RefuseIndex(result, index)) return;
    auto* c = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    Number(result, c != nullptr ? c->iterations : 0);
}
void ChannelSetIterations(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    if (auto* c = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL)) {
        // Stored without a range check. At zero or below, both spline samplers produce just the
        // last point; a channel of any other type does not use the number.
        c->iterations = RValue_ToInt32(value);
        c->ClearSamples();
        c->Touch();
    }
}
void ChannelGetPoints(ZVObjectBase* self, RValue* result, int32_t index) {
    auto* c = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    if (c == nullptr) return Number(result, -1.0);
    GetList(result, index, reinterpret_cast<ZVObjectBase* const*>(c->points), c->pointCount);
}
void ChannelSetPoints(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseElementWrite(index, "points")) return;
    auto* c = As<CAnimCurveChannel>(self, OBJECT_KIND_ANIMCURVE_CHANNEL);
    std::vector<CCurvePoint*> list;
    if (c == nullptr || !TakeList(value, OBJECT_KIND_ANIMCURVE_POINT, "points", "a point", &list)) return;
    if (!GC_IsActive())
        for (int32_t i = 0; i < c->pointCount; ++i)
            if (std::find(list.begin(), list.end(), c->points[i]) == list.end()) SequenceObject_Destroy(c->points[i]);
    c->SetPoints(list.data(), static_cast<int32_t>(list.size()));
    // The new points may carry older stamps than the channel, so the stamp check alone could miss
    // the replacement.
    c->ClearSamples();
    c->Touch();
}

void PointGetX(ZVObjectBase* self, RValue* result, int32_t index) {
    if (RefuseIndex(result, index)) return;
    auto* p = As<CCurvePoint>(self, OBJECT_KIND_ANIMCURVE_POINT);
    Number(result, p != nullptr ? p->posx : 0.0);
}
void PointSetX(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    if (auto* p = As<CCurvePoint>(self, OBJECT_KIND_ANIMCURVE_POINT)) {
        p->posx = static_cast<float>(RValue_ToReal(value));
        // Stamping the point is enough: the channel compares stamps at its next evaluation and
        // rebuilds its samples then.
        p->Touch();
    }
}
void PointGetValue(ZVObjectBase* self, RValue* result, int32_t index) {
    if (RefuseIndex(result, index)) return;
    auto* p = As<CCurvePoint>(self, OBJECT_KIND_ANIMCURVE_POINT);
    Number(result, p != nullptr ? p->value : 0.0);
}
void PointSetValue(ZVObjectBase* self, const RValue* value, int32_t index) {
    if (seqprop::RefuseIndexedWrite(index)) return;
    if (auto* p = As<CCurvePoint>(self, OBJECT_KIND_ANIMCURVE_POINT)) {
        p->value = static_cast<float>(RValue_ToReal(value));
        p->Touch();
    }
}

// The sizes of these three tables must agree with the declarations at the top and with the counts
// the constructors pass to BindView.
const seqprop::Property kPointProperties[2] = {{"posx", PointGetX, PointSetX},
                                                  {"value", PointGetValue, PointSetValue}};
const seqprop::Property kChannelProperties[4] = {{"name", ChannelGetName, ChannelSetName},
                                                    {"type", ChannelGetType, ChannelSetType},
                                                    {"iterations", ChannelGetIterations, ChannelSetIterations},
                                                    {"points", ChannelGetPoints, ChannelSetPoints}};
const seqprop::Property kCurveProperties[2] = {{"name", CurveGetName, CurveSetName},
                                                  {"channels", CurveGetChannels, CurveSetChannels}};

}  // namespace
