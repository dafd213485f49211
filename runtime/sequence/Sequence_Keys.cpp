// Keyframe lookups over a store, and the sampled rows of real and colour tracks.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "sequence/AnimCurve.h"
#include "sequence/TimeLine_Main.h"

namespace {

// Where a key stops covering positions: frame + length, or for a stretched
// key the next key's frame (no end for the last one).
float KeyEnd(const IKeyframeStore* s, int32_t i) {
    // The end is exclusive for callers. A stretched last key runs to FLT_MAX, so any ordinary head
    // past its start still falls inside it.
    const CKeyframe* k = s->keys[i];
    if (!k->stretch) return k->frame + k->length;
    return i + 1 < s->count ? s->keys[i + 1]->frame : FLT_MAX;
}

// The last index whose frame is <= v (inclusive) or < v; -1 when none.
int32_t LastAtOrBelow(const IKeyframeStore* s, float v, bool inclusive) {
    // The keys must be sorted by frame. Everything before lo passes the test and everything from
    // hi on fails it. With frames 0, 10 and 20 and v = 10, the inclusive search gives index 1 and
    // the exclusive one index 0.
    int32_t lo = 0, hi = s->count;  // answer in [lo - 1, hi - 1]
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const float f = s->keys[mid]->frame;
        if (inclusive ? f <= v : f < v)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo - 1;
}

// Truncation toward zero that stays defined for any float.
int64_t Trunc(double v) {
    // NaN has to go first because clamp passes it through and casting it to an integer is
    // undefined. The clamp limit of 9.0e18 lies just inside the 64-bit range.
    if (std::isnan(v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -9.0e18, 9.0e18));
}

}  // namespace

// Binary search for the key that covers position, or -1 in a gap between keys. With keys of length
// 5 at frames 0 and 10, position 7 narrows the search to key 0, whose end is 5, so the result is
// -1.
int32_t IKeyframeStore::FindKeyAt(float position, float sequenceEnd) const {
    const int32_t n = count;
    if (n <= 0) return -1;
    int32_t lo = 0, hi = n, mid = n / 2;
    // The halving stops once lo and hi are neighbours, so the last candidate has not been tested
    // yet and is checked after the loop.
    while (mid != lo) {
        const float f = keys[mid]->frame;
        if (position >= f && position < KeyEnd(this, mid)) return mid;
        if (position < f)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    }
    const float end = KeyEnd(this, mid);
    if (position >= keys[mid]->frame && position < end) return mid;
    // Spans exclude their end, so a head resting exactly on the sequence end would match nothing.
    // A last key at 50 with length 10 therefore still counts at position 60 when the sequence ends
    // at 60.
    if (mid == n - 1 && position == sequenceEnd && end == sequenceEnd) return mid;
    return -1;
}

float IKeyframeStore::GetKeyLength(int32_t index, float end) const {
    if (index < 0 || index >= count) return 0.0f;
    const CKeyframe* k = keys[index];
    if (!k->stretch) return k->length;
    const float stop = index + 1 < count ? keys[index + 1]->frame : end;
    // A stretched key is reported one frame shorter than the distance to its neighbour: a key at 0
    // followed by one at 10 gives 9. The end argument matters only for a stretched last key.
    return stop - k->frame - 1.0f;
}

// Finds the keys touched while the head travels from one position to another. The outputs are
// written only on success, and first and last come in travel order, so a backward move yields
// first >= last.
bool IKeyframeStore::FindKeysBetween(float from, float to, int32_t* first, int32_t* last, float direction,
                                     bool endsInclusive, float L) const {
    if (count <= 0) return false;
    const float lo = std::min(from, to), hi = std::max(from, to);
    bool lowInclusive, highInclusive;
    // The side the head is moving towards is left open, so a key lying exactly on it is taken by
    // the next step and not by both. It is closed only with endsInclusive and when it sits at L
    // going forward or at 0 going backward, where no next step may follow.
    if (direction > 0.0f) {
        lowInclusive = true;
        highInclusive = endsInclusive && hi == L;
    } else {
        highInclusive = true;
        lowInclusive = endsInclusive && lo == 0.0f;
    }
    const float firstFrame = keys[0]->frame;
    if (highInclusive ? firstFrame > hi : firstFrame >= hi) return false;
    const CKeyframe* lastKey = keys[count - 1];
    // A stretched last key has no end, so only a last key with its own length can lie wholly
    // before the range.
    if (!lastKey->stretch) {
        const float end = lastKey->frame + lastKey->length;
        if (end < lo || (end == lo && !lowInclusive)) return false;
    }
    // Starts from the key at or before lo, since it may still be running, and steps past it if it
    // ended earlier. A key of length 0 at frame 10 is kept for a forward move from 10 to 12 but
    // dropped for a backward move from 12 to 10; the backward move from 10 to 8 then takes it.
    int32_t f = std::max(LastAtOrBelow(this, lo, true), 0);
    const float fEnd = keys[f]->frame + keys[f]->length;
    if (fEnd < lo || (fEnd == lo && !lowInclusive)) ++f;
    const int32_t l = LastAtOrBelow(this, hi, highInclusive);
    // Happens when the whole range falls into a gap between two keys.
    if (l < f) return false;
    if (from <= to) {
        *first = f;
        *last = l;
    } else {
        *first = l;
        *last = f;
    }
    return true;
}

// Splits one step of the head into at most two ranges: entry 0 is the stretch up to a wrap or
// turn, entry 1 the stretch after it. An entry that found nothing stays at -1. The direction is
// the one in force after the step.
bool IKeyframeStore::GetKeyframesInRange(int32_t loopMode, float stepInverse, float L, float previousHead, float head,
                                         float direction, int32_t firsts[2], int32_t lasts[2], bool endsInclusive,
                                         bool wrapped) const {
    firsts[0] = lasts[0] = firsts[1] = lasts[1] = -1;
    bool any = false;
    auto range = [&](int r, float a, float b, float dir, bool inclusive, float length) {
        if (FindKeysBetween(a, b, &firsts[r], &lasts[r], dir, inclusive, length)) {
            any = true;
        } else {
            firsts[r] = lasts[r] = -1;
        }
    };
    switch (loopMode) {
        case eSLM_Once:
            range(0, previousHead, head, direction, endsInclusive, L);
            break;
        case eSLM_Loop:
            if (direction > 0.0f) {
                if (!wrapped && previousHead <= head) {
                    range(0, previousHead, head, direction, endsInclusive, L);
                } else {
                    // Looping forward with L = 60 from 58 to 2 gives 58 to 60 and then 0 to 2. If
                    // the ends are inclusive and the head already stood on L, the step that
                    // arrived there has taken the keys at L, so the first part is left out.
                    if (!(endsInclusive && previousHead == L)) range(0, previousHead, L, direction, endsInclusive, L);
                    range(1, 0.0f, head, direction, endsInclusive, L);
                }
            } else {
                if (!wrapped && head <= previousHead) {
                    range(0, previousHead, head, direction, endsInclusive, L);
                } else {
                    if (!(endsInclusive && previousHead == 0.0f))
                        range(0, previousHead, 0.0f, direction, endsInclusive, L);
                    range(1, L, head, direction, endsInclusive, L);
                }
            }
            break;
        case eSLM_PingPong: {
            // A turn can leave the head ahead of where it was. Moving up with step 1 from 0.3 to
            // 0.7 covers only 0.4, so it must have gone down to 0 and back. The factor 0.99 leaves
            // room for float rounding, and a stepInverse of 0 turns the distance test off.
            const float step = stepInverse > 0.0f ? 1.0f / stepInverse : 0.0f;
            if (direction > 0.0f) {
                if (!wrapped && previousHead <= head && head - previousHead >= 0.99f * step) {
                    range(0, previousHead, head, direction, false, -1.0f);
                } else {
                    // The leg towards the turn runs against the current direction and leaves the
                    // turning point open, because the second leg includes it. Making both
                    // inclusive would report a key at 0 twice.
                    if (!(endsInclusive && previousHead <= 0.0f))
                        range(0, previousHead, 0.0f, -direction, false, -1.0f);
                    range(1, 0.0f, head, direction, endsInclusive, L);
                }
            } else {
                if (!wrapped && head <= previousHead && previousHead - head >= 0.99f * step) {
                    range(0, previousHead, head, direction, false, -1.0f);
                } else {
                    if (!(endsInclusive && L <= previousHead)) range(0, previousHead, L, -direction, false, -1.0f);
                    range(1, L, head, direction, endsInclusive, L);
                }
            }
            break;
        }
        default:
            return false;
    }
    return any;
}

// ---------------------------------------------------------------------------
// Sprite frames

float CSequenceSpriteFramesTrack::GetImageIndexAt(float position) {
    IKeyframeStore* s = GetLinkedKeyframeStore();
    if (s == nullptr) return -1.0f;
    // The key covering position, without the end-of-sequence rule (NaN never
    // equals a position).
    const int32_t i = s->FindKeyAt(position, NAN);
    if (i < 0) return -1.0f;
    const CKeyframe* k = s->keys[i];
    const auto* key = static_cast<const CSpriteFramesTrackKey*>(k->GetFirstChannel());
    if (key == nullptr) return -1.0f;
    const float a = static_cast<float>(key->imageIndex);
    // With a following key the index moves linearly towards that key's image. Image 2 at frame 0
    // and image 6 at frame 10 give 4 at position 5.
    if (i + 1 < s->count) {
        const CKeyframe* n = s->keys[i + 1];
        if (const auto* nextKey = static_cast<const CSpriteFramesTrackKey*>(n->GetFirstChannel())) {
            const float b = static_cast<float>(nextKey->imageIndex);
            return a + (position - k->frame) / (n->frame - k->frame) * (b - a);
        }
    }
    // Without a usable next key the index advances by one image over the key's length: image 3
    // with length 4 reads 3.5 two frames in. A length of 0, possible on a stretched key, is
    // treated as 1 to avoid dividing by zero.
    const float length = k->length != 0.0f ? k->length : 1.0f;
    return a + (position - k->frame) / length;
}

// ---------------------------------------------------------------------------
// Parameter rows

void CSequenceParameterTrack::EnsureRows(int32_t n) {
    // Rows are added but not removed. A count of -1 marks a row nobody has asked for, while 0
    // marks one that was built and came out empty; SampleChannel relies on that difference when it
    // rebuilds.
    if (n <= rowCount) return;
    rowSampleCount = static_cast<int32_t*>(MemRealloc(rowSampleCount, sizeof(int32_t) * static_cast<size_t>(n)));
    rowSampleCapacity =
        static_cast<int32_t*>(MemRealloc(rowSampleCapacity, sizeof(int32_t) * static_cast<size_t>(n)));
    rows = static_cast<CurveRowSample**>(MemRealloc(rows, sizeof(CurveRowSample*) * static_cast<size_t>(n)));
    for (int32_t i = rowCount; i < n; ++i) {
        rowSampleCount[i] = -1;
        rowSampleCapacity[i] = 0;
        rows[i] = nullptr;
    }
    rowCount = n;
}

CurveRowSample* CSequenceParameterTrack::AppendRowSample(int32_t row) {
    EnsureRows(row + 1);
    if (rowSampleCount[row] < 0) rowSampleCount[row] = 0;
    if (rowSampleCount[row] == rowSampleCapacity[row]) {
        const int32_t grown = rowSampleCapacity[row] == 0 ? 1 : rowSampleCapacity[row] * 2;
        rows[row] = static_cast<CurveRowSample*>(MemRealloc(rows[row], sizeof(CurveRowSample) * size_t(grown)));
        rowSampleCapacity[row] = grown;
    }
    // The pointer holds only until the next append to the same row, since growing the buffer may
    // move it.
    CurveRowSample* s = &rows[row][rowSampleCount[row]++];
    s->x = s->y = 0.0f;
    return s;
}

// Turns the keys into samples of x and y for one row. A constant key gives one sample, or two when
// it is held for a while, and a curve key adds the points of its curve. The buffer of an earlier
// build is reused.
void CSequenceParameterTrack::PrepareRow(int32_t row, float L, bool colour) {
    const float xEnd = L + 1.0f;
    EnsureRows(row + 1);
    rowSampleCount[row] = 0;
    IKeyframeStore* s = GetLinkedKeyframeStore();
    if (s == nullptr) return;
    // Colour rows hold components from 0 to 1. The constant keys below divide by 255 themselves,
    // and curves are handed this factor instead.
    const float scale = colour ? 1.0f / 255.0f : 1.0f;
    for (int32_t i = 0; i < s->count; ++i) {
        const CKeyframe* k = s->keys[i];
        const bool isLast = i + 1 == s->count;
        // A key without a channel for this row lends its first one, so a single channel can feed
        // every row.
        CTrackKeyBase* p = k->Channel(row);
        if (p == nullptr) p = k->GetFirstChannel();
        if (p == nullptr) continue;
        const auto* key = static_cast<const CCurveKeyBase*>(p);
        if (key->NamesCurve()) {
            float span = k->length;
            // A stretched curve key spans the distance to the next key, or up to L + 1 if it is
            // the last. When the next key is not later, the key's own length is kept.
            if (k->stretch && !isLast) {
                const float d = s->keys[i + 1]->frame - k->frame;
                if (d > 0.0f) span = d;
            } else if (k->stretch) {
                if (xEnd <= 0.0f) continue;
                span = xEnd - k->frame;
            }
            span = std::trunc(span);
            CAnimCurve* curve = key->Curve();
            if (curve == nullptr) {
                DebugConsole->Output("Could not find anim curve.\n");
                continue;
            }
            if (curve->channelCount <= 0) continue;
            // Rows beyond the curve's channels use its last one: row 3 of a curve with three
            // channels reads channel 2.
            const int32_t channel = curve->channelCount > row ? row : curve->channelCount - 1;
            curve->AppendChannelToRow(this, channel, row, k->frame, span, scale);
            continue;
        }
        float v;
        if (colour) {
            const uint32_t c = static_cast<uint32_t>(static_cast<const CColorTrackKey*>(key)->colour);
            // Row 0 is the top byte and rows 1 to 3 count up from the lowest. For 0x80FF4020 the
            // rows hold 0x80, 0x20, 0x40 and 0xFF, each over 255. EvaluateChannel packs them back
            // in the same order.
            static const int kShift[4] = {24, 0, 8, 16};
            v = static_cast<float>((c >> kShift[row & 3]) & 0xFF) / 255.0f;
        } else {
            v = static_cast<const CRealTrackKey*>(key)->value;
        }
        CurveRowSample* first = AppendRowSample(row);
        first->x = k->frame;
        first->y = v;
        // A held real value lasts up to the next key's frame, so two samples share one x and the
        // value jumps there. A held colour ends one frame earlier, which leaves that last frame
        // for blending when interpolation is on.
        const float back = colour ? 1.0f : 0.0f;
        float at = NAN;
        if (k->stretch && !isLast) {
            const float next = s->keys[i + 1]->frame;
            if (next > k->frame + 1.0f) at = next - back;
        } else if (k->stretch) {
            if (xEnd - k->frame > 1.0f) at = xEnd;
        } else if (k->length > 1.0f) {
            at = k->frame + k->length - back;
        }
        if (!std::isnan(at)) {
            CurveRowSample* second = AppendRowSample(row);
            second->x = at;
            second->y = v;
        }
    }
}

bool CSequenceParameterTrack::SampleChannel(int32_t row, float head, float L, float* out) {
    if (row < 0) return false;
    // A row that came out empty counts as unbuilt, so it is tried again on each call.
    bool rebuild = row >= rowCount || rowSampleCount[row] <= 0;
    // The counter test avoids asking the store again while nothing has changed since the last
    // look.
    if (static_cast<uint32_t>(examinedStamp) < ChangeCounter) {
        if (StoreChangedSince(changeStamp)) rebuild = true;
        examinedStamp = static_cast<int32_t>(ChangeCounter);
    }
    if (rebuild) {
        const int32_t oldCount = rowCount;
        const int32_t n = std::max(rowCount, row + 1);
        EnsureRows(n);
        // All rows share one changeStamp, so every row in use is rebuilt together. Refreshing just
        // the requested one would make the others look current while holding old samples. Rows
        // still at -1 wait until they are asked for.
        for (int32_t r = 0; r < n; ++r)
            if (r >= oldCount || r == row || rowSampleCount[r] != -1) PrepareCurveRows(r, L);
        changeStamp = std::max(changeStamp, StoreStamp());
    }
    const int32_t n = rowSampleCount[row];
    if (n <= 0) return false;
    const CurveRowSample* s = rows[row];
    if (head < s[0].x) {
        *out = s[0].y;
        return true;
    }
    if (head > s[n - 1].x) {
        *out = s[n - 1].y;
        return true;
    }
    int32_t lo = 0, hi = n;  // the last sample whose x <= head
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (s[mid].x <= head)
            lo = mid;
        else
            hi = mid;
    }
    // Samples (0, 2) and (10, 6) give 4 at head 5 with interpolation and 2 without. Where two
    // samples share an x, the search has already settled on the later one.
    if (interpolation != 0 && lo + 1 < n) {
        const float w = s[lo + 1].x - s[lo].x;
        const float t = w > 0.0f ? (head - s[lo].x) / w : 0.0f;
        *out = (1.0f - t) * s[lo].y + t * s[lo + 1].y;
    } else {
        *out = s[lo].y;
    }
    return true;
}

void CSequenceRealTrack::PrepareCurveRows(int32_t row, float L) { PrepareRow(row, L, false); }
void CSequenceColorTrack::PrepareCurveRows(int32_t row, float L) { PrepareRow(row, L, true); }

bool CSequenceRealTrack::EvaluateChannel(int32_t channel, float head, float L, float* out) {
    IKeyframeStore* s = GetLinkedKeyframeStore();
    if (!IsEnabled() || s == nullptr || s->count == 0) return false;
    return SampleChannel(channel, head, L, out);
}

// The channel argument is ignored because a colour needs all four rows. If one of them has no
// samples, out is left untouched.
bool CSequenceColorTrack::EvaluateChannel(int32_t, float head, float L, uint32_t* out) {
    IKeyframeStore* s = GetLinkedKeyframeStore();
    if (!IsEnabled() || s == nullptr || s->count == 0) return false;
    uint32_t bytes[4];
    for (int32_t row = 0; row < 4; ++row) {
        float v = 0.0f;
        if (!SampleChannel(row, head, L, &v)) return false;
        // Values above 1 and negative ones (as unsigned) both end at 255.
        const uint32_t b = static_cast<uint32_t>(Trunc(static_cast<double>(v) * 255.0));
        bytes[row] = b < 255u ? b : 255u;
    }
    *out = bytes[1] | bytes[2] << 8 | bytes[3] << 16 | bytes[0] << 24;
    return true;
}

// Area under the row between two heads. It works on the rows an earlier SampleChannel left behind
// and builds none itself, so it returns false until the channel has been sampled.
bool CSequenceRealTrack::IntegrateChannel(int32_t channel, float from, float to, float* out) {
    IKeyframeStore* s = GetLinkedKeyframeStore();
    if (!IsEnabled() || s == nullptr || s->count == 0) return false;
    if (channel < 0 || channel >= rowCount || rowSampleCount[channel] <= 0) return false;
    if (to - from <= 0.0f) {
        *out = 0.0f;
        return true;
    }
    const CurveRowSample* p = rows[channel];
    const int32_t n = rowSampleCount[channel];
    if (n == 1) {
        *out = (to - from) * p[0].y;
        return true;
    }
    double sum = 0.0;
    // The first and last values extend beyond the samples. For (5, 2) and (15, 4) over 0 to 20 the
    // parts are 10 before, 30 between with interpolation (20 without) and 20 after, so 60 or 50 in
    // total.
    const float before = std::min(p[0].x, to) - from;
    if (before > 0.0f) sum += static_cast<double>(before) * p[0].y;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const float x0 = p[i].x, x1 = p[i + 1].x;
        const float width = x1 - x0;
        // Two samples at one frame (a stretched key) hold no area.
        if (!(width > 0.0f)) continue;
        const float a = std::max(x0, from), b = std::min(x1, to);
        const float length = b - a;
        if (!(length > 0.0f)) continue;
        if (interpolation == 0) {
            sum += static_cast<double>(length) * p[i].y;
        } else {
            // The slope moves the left value to the clipped start; the area is then a rectangle
            // plus a triangle. A negative total is returned as 0 at the end.
            const double k = (static_cast<double>(p[i + 1].y) - p[i].y) / width;
            const double start = p[i].y + k * std::max(0.0f, from - x0);
            sum += start * length + 0.5 * k * length * length;
        }
    }
    const float after = to - std::max(p[n - 1].x, from);
    if (after > 0.0f) sum += static_cast<double>(after) * p[n - 1].y;
    *out = sum < 0.0 ? 0.0f : static_cast<float>(sum);
    return true;
}
