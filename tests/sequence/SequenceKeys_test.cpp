// Keyframe lookups (the key at a position, key lengths, the keys passed
// between two heads under each loop mode) and the sampled rows of real,
// colour and sprite-frames tracks.
#include <gtest/gtest.h>

#include <vector>

#include "sequence/SequenceFixture.h"

namespace SequenceKeys_test {

namespace {

using SequenceKeys = SequenceFixture;
// Every test below runs twice, with the collector on and off. In the off run TearDown counts
// whatever the owners did not destroy, so each object a test makes must be reachable from a
// sequence or curve table by the end.
SEQUENCE_COLLECTOR_CASES(SequenceKeys);

// One keyframe to build. A plain key covers its frame up to but not including frame + length, so
// {2, 3} holds from 2 to just below 5. A stretched key runs on to the next key whatever its length
// says.
struct K {
    float frame, length;
    bool stretch = false;
};

// A track of the type with keys (payloads made by make, or none) in a sequence of the table.
template <class Make>
CSequenceBaseTrack* TrackWithKeys(int32_t type, const std::vector<K>& keys, Make make) {
    // The sequence goes into the manager's table and the track is hung from it, so that
    // SequenceManager_Shutdown in TearDown can reach them. A track left on its own would stay in
    // the live count while the collector is off.
    auto* q = new CSequence();
    SequenceManager::AddSequence(q);
    CSequenceBaseTrack* t = SequenceTrack_Create(type);
    q->AddTrackFront(t);
    for (size_t i = 0; i < keys.size(); ++i) {
        auto* map = new KeyChannelMap(1);
        // A null payload leaves the map empty but the key is still added, which is enough for
        // lookups that use only frames and lengths. The channel number is set both in the payload
        // and as the map's key, and the two must agree.
        if (CTrackKeyBase* p = make(i)) {
            p->channel = 0;
            map->Insert(0, p);
        }
        EXPECT_TRUE(t->GetKeyframeStore()->AddKeyframe(keys[i].frame, keys[i].length, keys[i].stretch, false, map));
    }
    return t;
}
// The track type does not matter here, as no key carries a value. The store belongs to the track,
// so the pointer is good only until the fixture shuts the sequences down.
IKeyframeStore* Store(const std::vector<K>& keys) {
    return TrackWithKeys(eSTT_Bool, keys, [](size_t) -> CTrackKeyBase* { return nullptr; })->GetKeyframeStore();
}

// A curve index of -1 means the key uses its own value. With a real index the samples follow the
// curve, and the tests pass a value of 0 that does not show in the result.
CRealTrackKey* Real(float v, int32_t curve = -1) {
    auto* k = new CRealTrackKey();
    k->value = v;
    k->curveIndex = curve;
    return k;
}
// The cast keeps the bits: 0xFFFFFFFF is stored as -1 and reads back as four full bytes.
CColorTrackKey* Colour(uint32_t c) {
    auto* k = new CColorTrackKey();
    k->colour = static_cast<int32_t>(c);
    return k;
}

// A table curve of linear channels, each through the (x, y) pairs given.
CAnimCurve* LinearCurve(const std::vector<std::vector<std::pair<float, float>>>& channels) {
    // The curve is made by the manager because keys name it by its index in the table, not by
    // pointer.
    CAnimCurve* curve = AnimCurveManager::CreateCurve();
    std::vector<CAnimCurveChannel*> list;
    for (const auto& points : channels) {
        auto* c = new CAnimCurveChannel();
        std::vector<CCurvePoint*> ps;
        for (auto [x, y] : points) {
            auto* p = new CCurvePoint();
            p->posx = x;
            p->value = y;
            ps.push_back(p);
        }
        // The vector dies at the end of this pass while the points are still read later through
        // the channel, so only the pointers in it may be kept, not its buffer.
        c->SetPoints(ps.data(), static_cast<int32_t>(ps.size()));
        list.push_back(c);
    }
    curve->SetChannels(list.data(), static_cast<int32_t>(list.size()));
    return curve;
}

TEST_P(SequenceKeys, TheKeyAtAPosition) {
    // The stretched keys leave no gap from 0 on, while the plain ones cover 2 to 5 and 10 to 15
    // with a hole between. In the table below, position 15 finds the plain key in a sequence of 15
    // but not in one of 16: the end of a key counts as inside only where it is also the end of the
    // sequence.
    IKeyframeStore* stretched = Store({{0, 1, true}, {10, 1, true}, {20, 1, true}});
    IKeyframeStore* plain = Store({{2, 3}, {10, 5}});
    const struct {
        IKeyframeStore* store;
        float position, end;
        int32_t key;
    } cases[] = {
        {stretched, 15, 100, 1}, {stretched, 25, 100, 2}, {stretched, 0, 100, 0},   {stretched, -1, 100, -1},
        {stretched, 1e30f, 100, 2}, {plain, 2, 15, 0},     {plain, 4.99f, 15, 0},   {plain, 5, 15, -1},
        {plain, 1, 15, -1},        {plain, 14.9f, 15, 1},  {plain, 15, 15, 1},      {plain, 15, 16, -1},
        {plain, 16, 16, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.store->FindKeyAt(c.position, c.end), c.key) << c.position << " in a sequence of " << c.end;
    // Position and end are equal here, yet the rule for the sequence's end must not yield a key
    // that does not exist.
    EXPECT_EQ(Store({})->FindKeyAt(0, 0), -1);
    // Lengths: a stretched key lasts up to the next key (or the end) less one frame.
    EXPECT_EQ(stretched->GetKeyLength(0, 100), 9.0f);
    // 100 - 20 - 1 = 79; the stored length of 1 plays no part.
    EXPECT_EQ(stretched->GetKeyLength(2, 100), 79.0f);
    EXPECT_EQ(plain->GetKeyLength(1, 100), 5.0f);
    // Index 2 is one past the last key. An index out of range gives a length of 0, as does -1.
    EXPECT_EQ(plain->GetKeyLength(2, 100), 0.0f);
    EXPECT_EQ(plain->GetKeyLength(-1, 100), 0.0f);
}

TEST_P(SequenceKeys, TheKeysPassedBetweenTwoHeads) {
    // Keys of length 0 are met only at their own frame, so each case shows exactly which end of
    // the range is open.
    IKeyframeStore* s = Store({{5, 0}, {6, 0}, {10, 0}});
    const struct {
        const char* name;
        float from, to, direction;
        bool endsInclusive;
        float L;
        bool found;
        int32_t first, last;
    } cases[] = {
        {"forward: low end inclusive, high end exclusive", 5, 6, 1, false, 10, true, 0, 0},
        {"backward: high end inclusive, low end exclusive", 6, 5, -1, false, 10, true, 1, 1},
        {"forward over two keys", 4, 7, 1, false, 10, true, 0, 1},
        {"backward over two keys, in the order met", 7, 4, -1, false, 10, true, 1, 0},
        {"forward to the end, exclusive", 8, 10, 1, false, 10, false, -1, -1},
        {"forward to the end, inclusive", 8, 10, 1, true, 10, true, 2, 2},
        {"before every key", 0, 4, 1, false, 10, false, -1, -1},
        {"after every key", 11, 12, 1, false, 10, false, -1, -1},
        {"backward to 0, inclusive", 5, 0, -1, true, 10, true, 0, 0},
    };
    for (const auto& c : cases) {
        int32_t first = -1, last = -1;
        EXPECT_EQ(s->FindKeysBetween(c.from, c.to, &first, &last, c.direction, c.endsInclusive, c.L), c.found)
            << c.name;
        // When nothing is found the indices are not compared; the -1 entries in the table only
        // fill the row.
        if (c.found) {
            EXPECT_EQ(first, c.first) << c.name;
            EXPECT_EQ(last, c.last) << c.name;
        }
    }
    // A key with a length is passed while its span reaches the low end.
    IKeyframeStore* long_ = Store({{2, 4}});
    int32_t first = -1, last = -1;
    // The key starts at 2, before the range, but its span of 2 to 6 still overlaps 5 to 6.
    EXPECT_TRUE(long_->FindKeysBetween(5, 6, &first, &last, 1, false, 10));
    EXPECT_TRUE(long_->FindKeysBetween(6, 7, &first, &last, 1, false, 10)) << "ends exactly at the inclusive low end";
    EXPECT_FALSE(long_->FindKeysBetween(7, 6, &first, &last, -1, false, 10)) << "the low end is exclusive backward";
    EXPECT_FALSE(long_->FindKeysBetween(6.5f, 7, &first, &last, 1, false, 10));
}

TEST_P(SequenceKeys, TheKeysPassedUnderEachLoopMode) {
    IKeyframeStore* s = Store({{0.5f, 0}, {1, 0}, {9.5f, 0}});
    // Each call fills up to two ranges: slot 0 for the move up to the wrap or bounce, slot 1 for
    // the rest. Slot 1 holds -1 when the move is in one piece.
    int32_t firsts[2], lasts[2];
    // Looping forward from 9 to 1: [9, 10] then [0, 1).
    ASSERT_TRUE(s->GetKeyframesInRange(eSLM_Loop, 1, 10, 9, 1, 1, firsts, lasts, false, true));
    // The key at 9.5 is met before the wrap and the one at 0.5 after it. The key at 1 is left out
    // because the head stops there, so the next step forward will meet it.
    EXPECT_EQ(firsts[0], 2);
    EXPECT_EQ(lasts[0], 2);
    EXPECT_EQ(firsts[1], 0);
    EXPECT_EQ(lasts[1], 0);
    // Without a wrap, one range.
    ASSERT_TRUE(s->GetKeyframesInRange(eSLM_Loop, 1, 10, 0, 2, 1, firsts, lasts, false, false));
    EXPECT_EQ(firsts[0], 0);
    EXPECT_EQ(lasts[0], 1);
    EXPECT_EQ(firsts[1], -1);
    // Looping backward from 1 to 9: (1, 0] then (10, 9].
    ASSERT_TRUE(s->GetKeyframesInRange(eSLM_Loop, 1, 10, 1, 9, -1, firsts, lasts, false, true));
    // Going backward the start is included, so the key at 1 comes first and the one at 0.5 last.
    // After the wrap only the key at 9.5 lies between 10 and 9.
    EXPECT_EQ(firsts[0], 1);
    EXPECT_EQ(lasts[0], 0);
    EXPECT_EQ(firsts[1], 2);
    // Play once: one range; an unknown mode finds nothing.
    ASSERT_TRUE(s->GetKeyframesInRange(eSLM_Once, 1, 10, 0, 10, 1, firsts, lasts, true, false));
    EXPECT_EQ(firsts[0], 0);
    EXPECT_EQ(lasts[0], 2);
    EXPECT_FALSE(s->GetKeyframesInRange(5, 1, 10, 0, 10, 1, firsts, lasts, true, false));
    // Ping-pong: a step of a whole frame is a plain move; a shorter move counts as a bounce at 0.
    ASSERT_TRUE(s->GetKeyframesInRange(eSLM_PingPong, 1, 10, 0, 2, 1, firsts, lasts, false, false));
    EXPECT_EQ(firsts[0], 0);
    EXPECT_EQ(lasts[0], 1);
    EXPECT_EQ(firsts[1], -1);
    // The move is half a frame, so it is taken as a bounce, and the key at 0.5 is reported in both
    // ranges: once going down to 0 and once coming back up.
    ASSERT_TRUE(s->GetKeyframesInRange(eSLM_PingPong, 1, 10, 0.75f, 1.25f, 1, firsts, lasts, false, false));
    EXPECT_EQ(firsts[0], 0) << "back from 0.75 to 0";
    EXPECT_EQ(lasts[0], 0);
    EXPECT_EQ(firsts[1], 0) << "then from 0 to 1.25";
    EXPECT_EQ(lasts[1], 1);
}

TEST_P(SequenceKeys, RealAndColourTracksSampleTheirKeys) {
    CSequenceBaseTrack* t = TrackWithKeys(eSTT_Real, {{0, 10}, {10, 0}},
                                          [](size_t i) -> CTrackKeyBase* { return Real(i == 0 ? 0.0f : 1.0f); });
    auto* real = static_cast<CSequenceRealTrack*>(t);
    real->interpolation = 1;
    float v = -1;
    // Heads outside the samples take the nearest one: -5 gives the first value and 50 the last. At
    // 10 two samples share the frame, and the later one wins.
    const struct {
        float head, value;
    } linear[] = {{-5, 0}, {0, 0}, {9.5f, 0}, {10, 1}, {50, 1}};
    for (const auto& c : linear) {
        ASSERT_TRUE(real->EvaluateChannel(0, c.head, 20, &v)) << c.head;
        EXPECT_FLOAT_EQ(v, c.value) << c.head;
    }
    // The second key has length 0 and so adds one sample instead of two.
    ASSERT_EQ(real->rowSampleCount[0], 3) << "(0, 0), (10, 0), (10, 1)";

    CSequenceBaseTrack* ct = TrackWithKeys(eSTT_Color, {{0, 10}, {10, 0}},
                                           [](size_t i) -> CTrackKeyBase* { return Colour(i == 0 ? 0u : 0xFFFFFFFFu); });
    auto* colour = static_cast<CSequenceColorTrack*>(ct);
    colour->interpolation = 1;
    uint32_t c = 0;
    ASSERT_TRUE(colour->EvaluateChannel(0, 9, 20, &c));
    EXPECT_EQ(c, 0u) << "the colour key's second sample sits a frame early";
    ASSERT_TRUE(colour->EvaluateChannel(0, 9.5f, 20, &c));
    // Halfway from the sample at 9 to the one at 10, each byte is 127.5, cut down to 127, which is
    // 0x7F.
    EXPECT_EQ(c, 0x7F7F7F7Fu);
    ASSERT_TRUE(colour->EvaluateChannel(0, 10, 20, &c));
    EXPECT_EQ(c, 0xFFFFFFFFu);

    // Step interpolation holds each sample's value.
    real->interpolation = 0;
    ASSERT_TRUE(real->EvaluateChannel(0, 9.99f, 20, &v));
    EXPECT_EQ(v, 0.0f);
    // Disabled or empty tracks answer nothing.
    real->AddTag(new TagDisable());
    EXPECT_FALSE(real->EvaluateChannel(0, 5, 20, &v));
    // With no keys the lambda is never called, but its return type must still convert to a key
    // pointer for the template to compile.
    auto* empty = static_cast<CSequenceRealTrack*>(TrackWithKeys(eSTT_Real, {}, [](size_t) { return nullptr; }));
    EXPECT_FALSE(empty->EvaluateChannel(0, 5, 20, &v));
}

TEST_P(SequenceKeys, ColourBytesOfACurvePastEitherEndAreFull) {
    // Rows: alpha, red, green, blue; red dips below 0 and blue above 1.
    CAnimCurve* curve = LinearCurve({{{0, 255}, {1, 255}}, {{0, -10}, {1, -10}}, {{0, 100}, {1, 100}}, {{0, 300}, {1, 300}}});
    CSequenceBaseTrack* t = TrackWithKeys(eSTT_Color, {{0, 10}}, [&](size_t) -> CTrackKeyBase* {
        // The colour of 0 does not reach the result, because the curve supplies all four bytes.
        CColorTrackKey* k = Colour(0);
        k->curveIndex = curve->index;
        return k;
    });
    uint32_t c = 0;
    ASSERT_TRUE(static_cast<CSequenceColorTrack*>(t)->EvaluateChannel(0, 5, 20, &c));
    // Red sits in the lowest byte and alpha in the highest, although alpha is the curve's first
    // channel. Red at -10 gives 0xFF and not 0, the same as blue at 300; green at 100 is in range
    // and passes unchanged.
    EXPECT_EQ(c, 0xFFu | 100u << 8 | 0xFFu << 16 | 0xFFu << 24);
}

TEST_P(SequenceKeys, CurveKeysSpanTheirKeyAndFollowTheirCurve) {
    CAnimCurve* curve = LinearCurve({{{0, 0}, {1, 10}}});
    CSequenceBaseTrack* t = TrackWithKeys(eSTT_Real, {{0, 10}, {20, 4, true}}, [&](size_t) -> CTrackKeyBase* {
        return Real(0, curve->index);
    });
    auto* real = static_cast<CSequenceRealTrack*>(t);
    real->interpolation = 1;
    float v = 0;
    ASSERT_TRUE(real->EvaluateChannel(0, 5, 30, &v));
    EXPECT_FLOAT_EQ(v, 5.0f) << "the curve stretched over the key's 10 frames";
    // The last stretched key runs to the sequence's length + 1: frames 20 to 31.
    ASSERT_TRUE(real->EvaluateChannel(0, 25.5f, 30, &v));
    // The span is 11 frames and 25.5 is 5.5 into it, so the curve is read at 0.5 and gives 5. The
    // key's stored length of 4 is not used.
    EXPECT_FLOAT_EQ(v, 5.0f);
    // A changed point reaches the track through the keyframe and the store.
    const int32_t rowsBuilt = real->changeStamp;
    curve->channels[0]->points[1]->value = 20;
    // Writing the value is a plain field store; Touch is what announces the change, so it must
    // follow the write. The curve then rises to 20 and its middle reads 10.
    curve->channels[0]->points[1]->Touch();
    ASSERT_TRUE(real->EvaluateChannel(0, 5, 30, &v));
    EXPECT_FLOAT_EQ(v, 10.0f) << "the rows were rebuilt";
    EXPECT_GT(real->changeStamp, rowsBuilt);

    // A key naming a curve that is not there: logged, its samples left out.
    log.text.clear();
    CSequenceBaseTrack* missing = TrackWithKeys(eSTT_Real, {{0, 10}, {10, 10}}, [](size_t i) -> CTrackKeyBase* {
        return i == 0 ? Real(0, 99) : Real(3);
    });
    // Head 2 lies under the key whose curve is missing. Since that key left no samples, the first
    // one is at frame 10 and its value holds backward to 2.
    ASSERT_TRUE(static_cast<CSequenceRealTrack*>(missing)->EvaluateChannel(0, 2, 30, &v));
    EXPECT_EQ(v, 3.0f) << "only the constant key's samples";
    // The exact match also shows that the message is logged once, not once per sample or
    // evaluation.
    EXPECT_EQ(log.text, "Could not find anim curve.\n");
}

TEST_P(SequenceKeys, IntegratingARealChannel) {
    CSequenceBaseTrack* t = TrackWithKeys(eSTT_Real, {{0, 10}, {10, 10}},
                                          [](size_t i) -> CTrackKeyBase* { return Real(i == 0 ? 1.0f : 3.0f); });
    auto* real = static_cast<CSequenceRealTrack*>(t);
    float v = 0, area = -1;
    // This evaluation has to stay ahead of the integrals, which work on the rows it builds; the
    // value it returns is not used.
    ASSERT_TRUE(real->EvaluateChannel(0, 0, 30, &v));  // builds the rows: (0,1) (10,1) (10,3) (20,3)
    real->interpolation = 0;
    ASSERT_TRUE(real->IntegrateChannel(0, 5, 15, &area));
    EXPECT_FLOAT_EQ(area, 5 * 1 + 5 * 3) << "the zero-width step at 10 adds nothing";
    // Two samples share frame 10, so a slope taken between them would divide by zero.
    EXPECT_TRUE(std::isfinite(area));
    real->interpolation = 1;
    ASSERT_TRUE(real->IntegrateChannel(0, -2, 25, &area));
    // Outside the samples the end values hold: 2 frames of 1 before 0 and 5 frames of 3 after 20,
    // for 2 + 10 + 30 + 15 = 57.
    EXPECT_FLOAT_EQ(area, 2 * 1 + 10 * 1 + 10 * 3 + 5 * 3);
    ASSERT_TRUE(real->IntegrateChannel(0, 4, 4, &area));
    EXPECT_EQ(area, 0.0f);
    // The track has only channel 0, so channel 3 fails. The empty range just above succeeds with
    // an area of 0.
    EXPECT_FALSE(real->IntegrateChannel(3, 0, 4, &area));
    // A slope: rows (0,0) (10,10) from a curve key.
    CAnimCurve* curve = LinearCurve({{{0, 0}, {1, 10}}});
    auto* ramp = static_cast<CSequenceRealTrack*>(
        TrackWithKeys(eSTT_Real, {{0, 10}}, [&](size_t) -> CTrackKeyBase* { return Real(0, curve->index); }));
    ramp->interpolation = 1;
    ASSERT_TRUE(ramp->EvaluateChannel(0, 0, 30, &v));
    ASSERT_TRUE(ramp->IntegrateChannel(0, 2, 6, &area));
    // (6 * 6 - 2 * 2) / 2 = 16.
    EXPECT_FLOAT_EQ(area, 16.0f) << "from 2 to 6 under y = x";
}

TEST_P(SequenceKeys, SpriteFramesIndexBetweenKeys) {
    // The inner lambda copies the list, because it is called after this function has returned and
    // its parameter is gone.
    auto frames = [](std::vector<int> images) {
        return [images](size_t i) -> CTrackKeyBase* {
            auto* k = new CSpriteFramesTrackKey();
            k->imageIndex = images[i];
            return k;
        };
    };
    auto* one = static_cast<CSequenceSpriteFramesTrack*>(TrackWithKeys(eSTT_SpriteFrames, {{4, 2}}, frames({2})));
    // One frame into a key of two is half way, and with no key after it the index heads for the
    // next image: 2 + 0.5.
    EXPECT_FLOAT_EQ(one->GetImageIndexAt(5), 2.5f);
    EXPECT_FLOAT_EQ(one->GetImageIndexAt(6), -1.0f) << "past the key";
    auto* two =
        static_cast<CSequenceSpriteFramesTrack*>(TrackWithKeys(eSTT_SpriteFrames, {{0, 8}, {4, 1}}, frames({0, 6})));
    // The way is measured to the next key's frame, not by the first key's length of 8: 2 of 4
    // frames is half way from image 0 to 6.
    EXPECT_FLOAT_EQ(two->GetImageIndexAt(2), 3.0f) << "toward the next key's image";
    auto* zero = static_cast<CSequenceSpriteFramesTrack*>(TrackWithKeys(eSTT_SpriteFrames, {{0, 0, true}}, frames({1})));
    // Counting the length as 1 avoids a division by zero: 0.5 / 1 is added to image 1.
    EXPECT_FLOAT_EQ(zero->GetImageIndexAt(0.5f), 1.5f) << "a key of length 0 counts as one frame";
}

}  // namespace

}  // namespace SequenceKeys_test
