// What the sequence fuzz targets do with whatever loaded: every lookup and
// sampling the runtime makes on sequences and curves, over every track.
#pragma once
#include <cstdint>

#include "sequence/AnimCurve.h"
#include "sequence/TimeLine_Main.h"

namespace fuzz {

// Drives loaded curves and sequences through their lookups so that a bad one faults while it runs.
// WalkSequence takes a whole sequence and hands its tracks to WalkTracks, which passes owned
// curves to WalkCurve and recurses into child tracks; WalkCurve also serves curves loaded on their
// own. Results are added to one volatile sink, so the compiler can't drop the calls as unused.
inline volatile float g_sequenceSink = 0.0f;

// Changes the curve it walks: the lowered iteration counts stay in its channels afterwards. Empty
// channel slots are skipped.
inline void WalkCurve(CAnimCurve* c) {
    if (c == nullptr) return;
    for (int32_t i = 0; i < c->channelCount; ++i)
        if (CAnimCurveChannel* ch = c->channels[i]) {
            // Huge iteration counts would only measure the allocator.
            if (ch->iterations > 256) ch->iterations = 256;
            for (float x : {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f}) g_sequenceSink = g_sequenceSink + ch->Evaluate(x);
        }
}

// Siblings are followed by the loop and children by recursion, so depth counts nesting only: at
// 300 the loop doesn't start, which bounds the stack but not the length of a sibling list.
inline void WalkTracks(CSequenceBaseTrack* first, float length, int depth) {
    for (CSequenceBaseTrack* t = first; t != nullptr && depth < 300; t = t->next) {
        for (int32_t i = 0; i < t->ownedCurveCount; ++i) WalkCurve(t->ownedCurves[i]);
        if (IKeyframeStore* s = t->GetLinkedKeyframeStore()) {
            int32_t firsts[2], lasts[2];
            // Heads before, inside, at the end of and past the track. For length 10 they are -1,
            // 0, 0.5, 5, 10 and 13, and length - h below gives 11 down to -3.
            for (float h : {-1.0f, 0.0f, 0.5f, length * 0.5f, length, length + 3.0f}) {
                g_sequenceSink = g_sequenceSink + float(s->FindKeyAt(h, length));
                for (int32_t mode = 0; mode < 3; ++mode)
                    s->GetKeyframesInRange(mode, 1.0f, length, h, length - h, 1.0f, firsts, lasts, true, mode == 1);
            }
            for (int32_t k = 0; k < s->count; ++k) {
                g_sequenceSink = g_sequenceSink + s->GetKeyLength(k, length);
                s->keys[k]->channels->ForEach([](const KeyChannelMap::Element& e) {
                    // A channel may hold no key, but a value of another object kind stops the run
                    // at once.
                    if (e.v != nullptr && (e.v->objectKind != OBJECT_KIND_TRACK_KEY)) __builtin_trap();
                });
            }
        }
        float v = 0.0f;
        uint32_t c = 0;
        for (float h : {0.0f, 1.5f, length * 0.5f, length}) {
            // The type tag alone decides the cast, so it must agree with the object's real class.
            if (t->type == eSTT_Real) {
                auto* r = static_cast<CSequenceRealTrack*>(t);
                for (int32_t ch = 0; ch < 3; ++ch)
                    if (r->EvaluateChannel(ch, h, length, &v)) g_sequenceSink = g_sequenceSink + v;
                if (r->IntegrateChannel(0, 0.0f, h, &v)) g_sequenceSink = g_sequenceSink + v;
            } else if (t->type == eSTT_Color) {
                if (static_cast<CSequenceColorTrack*>(t)->EvaluateChannel(0, h, length, &c))
                    g_sequenceSink = g_sequenceSink + float(c & 0xFF);
            } else if (t->type == eSTT_SpriteFrames) {
                g_sequenceSink = g_sequenceSink + static_cast<CSequenceSpriteFramesTrack*>(t)->GetImageIndexAt(h);
            }
        }
        WalkTracks(t->firstChild, length, depth + 1);
    }
}

// A NaN length fails both comparisons and becomes 100, as does one of 10000 or more either way.
inline void WalkSequence(CSequence* q) {
    if (q == nullptr) return;
    // Parameter rows span the sequence's length: a huge one would only measure the allocator.
    const float length = q->length > -1e4f && q->length < 1e4f ? q->length : 100.0f;
    WalkTracks(q->firstTrack, length, 0);
    std::vector<int32_t> objects;
    q->GetObjects(&objects);
    g_sequenceSink = g_sequenceSink + float(objects.size());
    for (IKeyframeStore* s : {static_cast<IKeyframeStore*>(q->messageEventKeyframes),
                              static_cast<IKeyframeStore*>(q->momentKeyframes)})
        g_sequenceSink = g_sequenceSink + float(s != nullptr ? s->count : 0);
}

}  // namespace fuzz
