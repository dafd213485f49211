// The curve and sequence chunks and the sprite sequence block, written by
// the data writer and read back table by table; a hand-laid record for the
// keyframe lists' file alignment; broken chunks that must fail cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Math.h"
#include "script/Code_Function.h"
#include "sequence/Sequence_Load.h"
#include "sequence/Sequence_View.h"
#include "sequence/SequenceFixture.h"

namespace SequenceLoad_test {

namespace {

using twdata::SequenceChannel;
using twdata::SequenceKeyframe;
using twdata::SequenceTrack;

// Builds a data file in memory from twdata descriptions, loads it with the real chunk readers and
// walks the objects that result. Track and Key make input for the writer; Tracks and Payload take
// loaded tracks apart. Loaded curves and sequences live in the global managers, so Seq(0) is the
// first sequence of a test only while that test has loaded nothing before it.
class SequenceLoad : public SequenceFixture {
protected:
    // Writes the curves and sequences and loads both chunks.
    bool Load(const std::vector<twdata::AnimCurve>& curves, const std::vector<twdata::Sequence>& sequences) {
        // Curves go in first because a key may name a curve by its index in the curve table, and
        // the sequence reader refuses a key whose curve is not there. An empty vector adds no
        // chunk and counts as loaded. When the curve chunk fails, the sequence chunk is not tried,
        // so the reason is then in AnimCurve_LoadError.
        twdata::Writer w;
        if (!curves.empty()) twdata::AddAnimCurves(w, curves);
        if (!sequences.empty()) twdata::AddSequences(w, sequences);
        std::string error;
        // An EXPECT, since gtest's fatal assertions can only stand in functions that return void.
        EXPECT_TRUE(w.Build(&image, &error)) << error;
        if (!curves.empty() &&
            !AnimCurve_LoadChunk(image.data(), image.size(), w.ChunkOffset("ACRV"), w.ChunkLength("ACRV")))
            return false;
        return sequences.empty() ||
               Sequence_LoadChunk(image.data(), image.size(), w.ChunkOffset("SEQN"), w.ChunkLength("SEQN"));
    }
    static CSequence* Seq(int i) { return SequenceManager::GetSequence(i); }
    // Follows the next links, so the vector has the order of the list and not of the file: tracks
    // written A, B, C come out as C, B, A. A null first gives an empty vector.
    static std::vector<CSequenceBaseTrack*> Tracks(CSequenceBaseTrack* first) {
        std::vector<CSequenceBaseTrack*> out;
        for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next) out.push_back(t);
        return out;
    }
    // The key argument is a position in the store, which is ordered by frame and may have refused
    // some of the written keys; channel is a channel number. The cast is unchecked, so K must be
    // the key class of the track's kind. The result is null when the track has no store or the
    // store holds too few keys.
    template <class K>
    static K* Payload(CSequenceBaseTrack* t, int key, int channel) {
        IKeyframeStore* s = t->GetKeyframeStore();
        if (s == nullptr || key >= s->count) return nullptr;
        return static_cast<K*>(s->keys[key]->Channel(channel));
    }
    // The kind is given without the two characters that stand before it in the file; a test that
    // wants its own prefix sets rawKind and spells the whole string.
    static SequenceTrack Track(const char* kind, std::vector<SequenceKeyframe> keys = {}) {
        SequenceTrack t;
        t.kind = kind;
        t.keys = std::move(keys);
        return t;
    }
    static SequenceKeyframe Key(float frame, std::vector<SequenceChannel> channels, float length = 1) {
        SequenceKeyframe k;
        k.frame = frame;
        k.length = length;
        k.channels = std::move(channels);
        return k;
    }
    // A member, so that a test can build the file once and then cut or patch copies of it, as
    // BrokenChunksFailCleanly does.
    std::vector<uint8_t> image;
};
SEQUENCE_COLLECTOR_CASES(SequenceLoad);

// A curve with two equal channels that climb from 0 at x = 0 to 10 at x = 1. The second channel
// can only be read correctly if the reader has stepped over the first one's points, which is why
// the curve test looks at channel 1.
twdata::AnimCurve Ramp(const char* name, int32_t type = 0) {
    twdata::AnimCurve c;
    c.name = name;
    twdata::CurveChannel ch;
    ch.name = "x";
    ch.type = type;
    ch.iterations = 4;
    // Each point lists x and value, then the incoming handle, then the outgoing one. The third
    // number of the second point is thus its handleInX, -0.3, and the last number of the first
    // point its handleOutY, 0.2.
    ch.points = {{0, 0, 0, 0, 0.1f, 0.2f}, {1, 10, -0.3f, 0.4f, 0, 0}};
    c.channels = {ch, ch};
    return c;
}

TEST_P(SequenceLoad, TheCurveChunk) {
    ASSERT_TRUE(Load({Ramp("ease"), Ramp("", 2)}, {}));
    EXPECT_EQ(AnimCurveManager::Count(), 2);
    CAnimCurve* c = AnimCurveManager::GetCurve(0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "ease");
    EXPECT_EQ(c->fromDataFile, 1);
    ASSERT_EQ(c->channelCount, 2);
    CAnimCurveChannel* ch = c->channels[1];
    EXPECT_STREQ(ch->name, "x");
    EXPECT_EQ(ch->iterations, 4);
    ASSERT_EQ(ch->pointCount, 2);
    EXPECT_EQ(ch->points[0]->handleOutY, 0.2f);
    EXPECT_EQ(ch->points[1]->handleInX, -0.3f);
    // Halfway along x the value is 0 + 0.5 x 10 = 5. The handles are set but must not bend a
    // channel of type 0.
    EXPECT_FLOAT_EQ(ch->Evaluate(0.5f), 5.0f);
    // The empty name written for the second curve comes back as a null pointer, not as an empty
    // string.
    EXPECT_EQ(AnimCurveManager::GetCurve(1)->name, nullptr);
    EXPECT_EQ(AnimCurveManager::GetCurve(1)->channels[0]->type, 2);
    EXPECT_EQ(AnimCurveManager::FindCurveByName("ease"), 0);
}

TEST_P(SequenceLoad, ASequenceRecordWithEveryTrackKind) {
    SequenceChannel c;
    // Makes a channel by letting the caller edit a default one, so that each key below spells out
    // just the fields its track kind stores.
    auto ch = [](auto edit) {
        SequenceChannel s;
        edit(s);
        return s;
    };
    twdata::Sequence q;
    q.name = "seq_all";
    q.loopmode = 2;
    q.playbackSpeed = 24;
    q.playbackSpeedType = 1;
    q.length = 60;
    q.xorigin = -3;
    q.yorigin = 7;
    q.volume = 0.5f;
    q.tracks = {
        Track("GraphicTrack", {Key(0, {ch([](auto& s) { s.index = 4; })})}),
        Track("AudioTrack", {Key(0, {ch([](auto& s) { s.index = 2, s.emitter = 5, s.playbackMode = 1; })})}),
        Track("BoolTrack", {Key(0, {ch([](auto& s) { s.boolWord = 0x100; })}), Key(1, {ch([](auto& s) { s.boolWord = 1; })})}),
        Track("StringTrack", {Key(0, {ch([](auto& s) { s.text = "hello"; })}), Key(2, {ch([](auto&) {})})}),
        Track("SequenceTrack", {Key(0, {ch([](auto& s) { s.index = 0; })})}),
        Track("SpriteFramesTrack", {Key(0, {ch([](auto& s) { s.index = 3; })})}),
        Track("InstanceTrack", {Key(0, {ch([](auto& s) { s.index = 9; })})}),
        Track("TextTrack", {Key(0, {ch([](auto& s) { s.text = "hi", s.wrap = 2, s.alignment = 0x102, s.font = 1; })}),
                            Key(5, {ch([](auto& s) { s.wrap = 1; })})}),
        Track("ParticleTrack", {Key(0, {ch([](auto& s) { s.index = 6; })})}),
        Track("ClipMaskTrack"),
        Track("GroupTrack"),
    };
    // Header fields are set on the first track alone. The setOnce word is 7 on purpose: it has to
    // load as 1, a flag, while subType and traits keep their numbers.
    q.tracks[0].name = "IMAGE_ANGLE";
    q.tracks[0].subType = 8;
    q.tracks[0].traits = 1;
    q.tracks[0].setOnce = 7;
    ASSERT_TRUE(Load({}, {q})) << Sequence_LoadError();
    CSequence* s = Seq(0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "seq_all");
    EXPECT_EQ(s->loopmode, 2);
    EXPECT_EQ(s->playbackSpeed, 24.0f);
    EXPECT_EQ(s->playbackSpeedType, 1);
    EXPECT_EQ(s->xorigin, -3.0f);
    EXPECT_EQ(s->yorigin, 7.0f);
    EXPECT_EQ(s->volume, 0.5f);
    EXPECT_EQ(s->fromDataFile, 1);
    EXPECT_EQ(Sequence_FindByName("seq_all"), 0);
    // Once reversed, t[i] corresponds to q.tracks[i], which the type table and the payload checks
    // below rely on.
    std::vector<CSequenceBaseTrack*> t = Tracks(s->firstTrack);
    ASSERT_EQ(t.size(), 11u);
    std::reverse(t.begin(), t.end());  // the list runs against file order
    const int32_t types[] = {1, 2, 5, 6, 7, 13, 14, 17, 18, 8, 11};
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i]->type, types[i]) << i;
    EXPECT_STREQ(t[0]->name, "IMAGE_ANGLE");
    EXPECT_EQ(t[0]->subType, 8);
    EXPECT_EQ(t[0]->traits, 1);
    EXPECT_EQ(t[0]->setOnce, 1);
    EXPECT_EQ(Payload<CGraphicTrackKey>(t[0], 0, 0)->spriteIndex, 4);
    auto* audio = Payload<CAudioTrackKey>(t[1], 0, 0);
    EXPECT_EQ(audio->soundIndex, 2);
    EXPECT_EQ(audio->emitterIndex, 5);
    EXPECT_EQ(audio->playbackMode, 1);
    // The word 0x100 is stored as the bytes 00 01 00 00. Its first byte is 0, so the key is false
    // although the word as a whole is not zero.
    EXPECT_EQ(Payload<CBoolTrackKey>(t[2], 0, 0)->value, 0) << "only the byte at +4 counts";
    EXPECT_EQ(Payload<CBoolTrackKey>(t[2], 1, 0)->value, 1);
    EXPECT_STREQ(Payload<CStringTrackKey>(t[3], 0, 0)->value, "hello");
    EXPECT_EQ(Payload<CStringTrackKey>(t[3], 1, 0)->value, nullptr);
    // Index 0 is this very sequence. The load has to finish with a sequence that names itself, and
    // the key keeps the plain index.
    EXPECT_EQ(Payload<CSequenceTrackKey>(t[4], 0, 0)->sequenceIndex, 0);
    EXPECT_EQ(Payload<CSpriteFramesTrackKey>(t[5], 0, 0)->imageIndex, 3);
    EXPECT_EQ(Payload<CInstanceTrackKey>(t[6], 0, 0)->objectIndex, 9);
    auto* text = Payload<CTextTrackKey>(t[7], 0, 0);
    EXPECT_STREQ(text->text, "hi");
    EXPECT_EQ(text->wrap, 0) << "wrap 2 is false";
    // Unlike wrap, which turns 2 into 0, the alignment is kept as a whole word: 0x102 must not
    // shrink to its low byte.
    EXPECT_EQ(text->alignment, 0x102);
    EXPECT_EQ(text->fontIndex, 1);
    EXPECT_EQ(Payload<CTextTrackKey>(t[7], 1, 0)->wrap, 1);
    EXPECT_EQ(Payload<CParticleTrackKey>(t[8], 0, 0)->particleSystemIndex, 6);
    // A clip mask track has no store at all, which differs from an empty store, so code that
    // handles tracks of any kind must test the pointer first.
    EXPECT_EQ(t[9]->GetKeyframeStore(), nullptr);
    EXPECT_EQ(t[0]->GetKeyframeStore()->keys[0]->length, 1.0f);
}

TEST_P(SequenceLoad, ParameterTracksChannelsCurvesTagsAndChildren) {
    twdata::Sequence q;
    SequenceTrack real = Track("RealTrack");
    real.interpolation = 1;
    SequenceChannel first, second, curved, embedded;
    first.channel = 0;
    first.value = 1;
    second.channel = 0;
    second.value = 2;  // the same channel again: kept
    curved.channel = 1;
    curved.curve = 0;
    embedded.channel = 2;
    embedded.embedded = {Ramp("", 1)};
    SequenceChannel later;
    later.value = 9;
    // Frame 0 appears twice, and the second key there must be refused without upsetting what is
    // read after it. The first key lasts 10 frames, the span over which its curve channel is
    // sampled at the end of this test.
    real.keys = {Key(0, {first, second, curved, embedded}, 10), Key(10, {later}), Key(0, {later})};
    SequenceTrack colour = Track("ColourTrack");
    SequenceChannel c0;
    c0.colour = 0x80FF0000u;
    c0.embedded = {Ramp("")};
    SequenceChannel c1;
    c1.channel = 1;
    c1.colour = 0x11223344u;
    colour.keys = {Key(0, {c0, c1})};
    colour.interpolation = 3;
    SequenceTrack group = Track("GroupTrack");
    group.children = {Track("BoolTrack"), colour};
    // Each tag is a kind followed by a link id. Kinds 1 and 2 together make the group invisible
    // and disabled, 9 is unknown and yields no tag, and the repeated 1 replaces its predecessor,
    // so two tags remain of four.
    group.tags = {{1, 0}, {2, 0}, {9, 0}, {1, 0}};
    SequenceTrack linked = Track("RealTrack");
    linked.tags = {{0, 0}};  // filled in below: the first real track's id
    linked.keys = {Key(30, {later})};
    real.ownedCurves = {Ramp("owned")};
    // Resources that are not curves, one with an empty name. The reader must pass over them and
    // still count one owned curve.
    real.otherResources = {"TWSomethingElse", ""};
    q.tracks = {real, group, linked};
    // Reads the id that the next created track will get. No track may be created between this line
    // and Load, or the link tag would point to the wrong track.
    const int32_t firstId = SequenceTrack_NextId();
    q.tracks[2].tags[0].linkId = firstId;  // ids follow file order: the real track comes first
    ASSERT_TRUE(Load({Ramp("table")}, {q})) << Sequence_LoadError();
    // The list is reversed, so t[0] is the linked track, t[1] the group and t[2] the real track.
    std::vector<CSequenceBaseTrack*> t = Tracks(Seq(0)->firstTrack);
    ASSERT_EQ(t.size(), 3u);
    auto* r = static_cast<CSequenceRealTrack*>(t[2]);
    EXPECT_EQ(r->id, firstId);
    EXPECT_EQ(r->interpolation, 1);
    ASSERT_EQ(r->ownedCurveCount, 1);
    EXPECT_STREQ(r->ownedCurves[0]->name, nullptr) << "an owned curve's record has no name";
    EXPECT_TRUE(AnimCurveManager::IsCurve(r->ownedCurves[0]));
    EXPECT_EQ(r->FindOwnedCurve(r->ownedCurves[0]->index), r->ownedCurves[0]);
    IKeyframeStore* rs = r->GetKeyframeStore();
    // Keys at 0 and 10 survive from the track's own three. A track with a link tag hands its keys
    // to the track it links to, so the key at 30 arrives here and the linked track's own store
    // stays at zero.
    ASSERT_EQ(rs->count, 3) << "the third key's frame 0 is refused; the linked track adds its key at 30";
    EXPECT_EQ(rs->keys[0]->length, 10.0f);
    EXPECT_EQ(Payload<CRealTrackKey>(r, 0, 0)->value, 2.0f) << "a repeated channel keeps the later payload";
    EXPECT_EQ(Payload<CRealTrackKey>(r, 0, 1)->curveIndex, 0);
    auto* e = Payload<CRealTrackKey>(r, 0, 2);
    ASSERT_NE(e->embeddedCurve, nullptr);
    EXPECT_EQ(e->hasEmbeddedCurve, 1);
    // An embedded curve is reached through its key alone: with index -1 it cannot be looked up by
    // number, unlike an owned curve, which FindOwnedCurve finds by its index.
    EXPECT_EQ(e->embeddedCurve->index, -1) << "embedded curves stay out of the table";
    EXPECT_EQ(e->embeddedCurve->channels[0]->type, 1);
    EXPECT_EQ(Payload<CRealTrackKey>(r, 1, 0)->value, 9.0f);
    EXPECT_EQ(rs->keys[2]->frame, 30.0f);
    // The linked track's own store stays empty; its link resolves.
    EXPECT_EQ(t[0]->GetKeyframeStore()->count, 0);
    EXPECT_EQ(t[0]->GetLinkedTrack(), r);
    // The group: its tags (a repeated kind replaces, unknown kinds make none) and children.
    CSequenceBaseTrack* g = t[1];
    EXPECT_EQ(g->type, eSTT_Group);
    EXPECT_FALSE(g->IsVisible());
    EXPECT_FALSE(g->IsEnabled());
    EXPECT_EQ(g->tags->Used(), 2);
    std::vector<CSequenceBaseTrack*> kids = Tracks(g->firstChild);
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0]->type, eSTT_Color);
    EXPECT_EQ(kids[0]->parent, g);
    auto* colour0 = Payload<CColorTrackKey>(kids[0], 0, 0);
    EXPECT_EQ(static_cast<uint32_t>(colour0->colour), 0x80FF0000u);
    EXPECT_NE(colour0->embeddedCurve, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(Payload<CColorTrackKey>(kids[0], 0, 1)->colour), 0x11223344u);
    EXPECT_EQ(static_cast<CSequenceColorTrack*>(kids[0])->interpolation, 3);
    EXPECT_EQ(kids[1]->type, eSTT_Bool);
    // The real track samples its constant, curve and embedded-curve channels.
    float v = 0;
    // Frame 5 lies at 5 / 10 = 0.5 of the key, where the ramp gives 5. Measured against the 60
    // passed here it would be 5 / 60, and the result about 0.83.
    ASSERT_TRUE(r->EvaluateChannel(1, 5, 60, &v));
    EXPECT_FLOAT_EQ(v, 5.0f) << "table curve 0 over the key's 10 frames";
}

// Gives the registered script names something to resolve to; the test looks at the kind of the
// resolved values.
void NoOp(RValue&, CInstance*, CInstance*, int, RValue*) {}

TEST_P(SequenceLoad, MessagesMomentsAndEventFunctions) {
    InitMathFunctions();  // the builtin "method" makes the method values
    Function_Add("seq_test_step", NoOp, 0, 0);
    Function_Add("seq_test_moment", NoOp, 0, 0);
    // The loader's link to the script side is a global hook, here a lookup in the builtin function
    // table. A name that is not found yields false and an id of -1. The hook, the function table
    // and the method builtin are all process-wide, so they are reset at the end of the test.
    g_sequenceScriptHooks.findFunction = [](const char* name, int32_t* id) {
        int found = -1;
        const bool ok = Function_Find(name, &found) && found >= 0;
        *id = found;
        return ok;
    };
    twdata::Sequence q;
    q.length = 60;
    twdata::SequenceMessage near, notNear, dup;
    // 59.9999 is near enough to 60 to be moved onto it, while 59.999 stays put. The move happens
    // before the check for a taken frame, so the third message, at exactly 60, collides. The
    // length of 12 must be dropped.
    near.frame = 59.9999f;
    near.length = 12;
    near.channels = {{0, {"alpha", "beta"}}, {0, {"gamma"}}, {1, {""}}};
    notNear.frame = 59.999f;
    dup.frame = 60;  // snapped "near" already sits at 60
    q.messages = {near, notNear, dup};
    twdata::SequenceMoment m0, m1;
    m0.frame = 4;
    m0.channels = {{0, "seq_test_moment"}};
    m1.frame = 8;
    m1.channels = {{0, ""}, {1, "no_such_function"}};
    q.moments = {m0, m1};
    // Four of these five entries have a name and are counted; the one with the empty name is not.
    // Indexes -1 and 12 and the unknown function must not make the load or the later prepare pass
    // fail.
    q.eventFunctions = {{3, "seq_test_step"}, {-1, "seq_test_step"}, {0, ""}, {1, "no_such_function"}, {12, "seq_test_step"}};
    SequenceTrack group = Track("GroupTrack");
    group.kind = "xyGroupTrack";
    group.rawKind = true;
    q.tracks = {Track("BoolTrack"), group, Track("StringTrack")};
    ASSERT_TRUE(Load({}, {q})) << Sequence_LoadError();
    CSequence* s = Seq(0);
    IKeyframeStore* msg = s->messageEventKeyframes;
    ASSERT_EQ(msg->count, 2) << "the snapped key took frame 60; the third is refused";
    // This message was written second but sorts first: the store is ordered by frame, not by file
    // position.
    EXPECT_EQ(msg->keys[0]->frame, 59.999f);
    EXPECT_EQ(msg->keys[1]->frame, 60.0f);
    EXPECT_EQ(msg->keys[1]->length, 0.0f) << "message keys have no length";
    auto* ch0 = static_cast<CMessageEventKey*>(msg->keys[1]->Channel(0));
    ASSERT_EQ(ch0->eventCount, 1) << "the later entry of channel 0";
    EXPECT_STREQ(ch0->events[0], "gamma");
    EXPECT_EQ(static_cast<CMessageEventKey*>(msg->keys[1]->Channel(1))->events[0], nullptr);
    // Tracks C, B, A; any two characters before the kind name.
    std::vector<CSequenceBaseTrack*> t = Tracks(s->firstTrack);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0]->type, eSTT_String);
    EXPECT_EQ(t[1]->type, eSTT_Group);
    EXPECT_EQ(t[2]->type, eSTT_Bool);
    EXPECT_EQ(s->eventFunctionCount, 4) << "named entries count, whatever their index";
    // Moments: 8-byte and 12-byte entries.
    IKeyframeStore* mom = s->momentKeyframes;
    ASSERT_EQ(mom->count, 2);
    EXPECT_STREQ(static_cast<CMomentEventKey*>(mom->keys[0]->Channel(0))->eventName, "seq_test_moment");
    EXPECT_EQ(static_cast<CMomentEventKey*>(mom->keys[1]->Channel(0))->eventName, nullptr);
    EXPECT_STREQ(static_cast<CMomentEventKey*>(mom->keys[1]->Channel(1))->eventName, "no_such_function");

    // The names have to be checked before this call. It looks each one up, puts a method value or
    // -1 in the "event" slot of the moment key and then clears eventName, even for a name that was
    // not found.
    ASSERT_TRUE(Sequence_PrepareAll());
    RValue* step = ZVObjectBase::FindSlotByName(s, "event_step");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Kind(), VALUE_STRUCT) << "index 3 names event_step";
    for (const char* other : {"event_create", "event_destroy"}) {
        RValue* v = ZVObjectBase::FindSlotByName(s, other);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->Kind(), VALUE_NUMBER) << other;
    }
    auto* moment = static_cast<CMomentEventKey*>(mom->keys[0]->Channel(0));
    EXPECT_EQ(moment->eventName, nullptr) << "the prepare pass frees the names";
    EXPECT_EQ(ZVObjectBase::FindSlotByName(moment, "event")->Kind(), VALUE_STRUCT);
    auto* missing = static_cast<CMomentEventKey*>(mom->keys[1]->Channel(1));
    EXPECT_EQ(ZVObjectBase::FindSlotByName(missing, "event")->real, -1.0);
    g_sequenceScriptHooks.findFunction = nullptr;
    Function_FreeAll();
    Function_SetMethodBuiltin(nullptr);
}

// A sequence record laid by hand so that its track's header ends at file
// offset 0x1002 (or 0x1004): its keyframe list is read from 0x1004 either way.
TEST_P(SequenceLoad, KeyframeListsStartAtTheNextFourByteBoundaryOfTheFile) {
    for (uint32_t headerEnd : {0x1002u, 0x1004u}) {
        SCOPED_TRACE(headerEnd);
        // Fields not set below stay zero, including the length word at 0x20. The kind name is
        // still recognised, so the reader does not depend on that word.
        std::vector<uint8_t> file(0x1100, 0);
        // Copies bytes instead of storing through a pointer, because with a header end of 0x1002
        // the record's fields are not aligned to four bytes.
        auto put = [&](uint32_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
        auto putF = [&](uint32_t at, float v) { std::memcpy(&file[at], &v, 4); };
        // The sequence header takes 40 bytes and the track header 32. The record therefore starts
        // at 0xFBA or 0xFBC. As 72 is a multiple of four, a reader that aligned relative to the
        // record would add no padding and look for the list at 0x1002 in the first case; aligning
        // by file offset gives 0x1004.
        const uint32_t rec = headerEnd - 72;
        putF(rec + 16, 30);    // length
        put(rec + 32, 0);      // no messages
        put(rec + 36, 1);      // one track
        put(rec + 40, 0x24);   // kind name (its length word before it at 0x20)
        const uint32_t list = 0x1004;
        put(list, 1);  // one keyframe
        putF(list + 4, 3);
        putF(list + 8, 2);
        put(list + 20, 1);  // one channel
        put(list + 24, 0);  // channel 0
        put(list + 28, 5);  // image 5
        put(list + 32, 0);  // no event functions
        put(list + 36, 0);  // no moments
        std::memcpy(&file[0x24], "TWSpriteFramesTrack", 20);
        auto* q = new CSequence();
        SequenceManager::AddSequence(q);
        ASSERT_TRUE(Sequence_ReadRecord(q, file.data(), file.size(), rec)) << Sequence_LoadError();
        ASSERT_NE(q->firstTrack, nullptr);
        IKeyframeStore* s = q->firstTrack->GetKeyframeStore();
        ASSERT_EQ(s->count, 1);
        EXPECT_EQ(s->keys[0]->frame, 3.0f);
        auto* key = static_cast<CSpriteFramesTrackKey*>(s->keys[0]->Channel(0));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->imageIndex, 5);
    }
}

// Broken chunks fail with a reason and leave nothing half-linked behind
// (the fixture checks that every object is released).
TEST_P(SequenceLoad, BrokenChunksFailCleanly) {
    // A real track inside a group, with a key that uses both a table curve and an embedded one, so
    // that the cuts below also fall inside nested records.
    twdata::Sequence q;
    SequenceTrack real = Track("RealTrack");
    SequenceChannel c;
    c.curve = 0;
    c.embedded = {Ramp("")};
    real.keys = {Key(0, {c})};
    SequenceTrack group = Track("GroupTrack");
    group.children = {real};
    q.tracks = {group};
    twdata::Writer w;
    twdata::AddAnimCurves(w, {Ramp("a")});
    twdata::AddSequences(w, {q});
    ASSERT_TRUE(w.Build(&image));
    const uint32_t acrv = w.ChunkOffset("ACRV"), acrvLength = w.ChunkLength("ACRV");
    const uint32_t seqn = w.ChunkOffset("SEQN"), seqnLength = w.ChunkLength("SEQN");
    // The undamaged file must load first; otherwise the failures below would prove nothing about
    // the damage. Shutdown empties the curve table too, which is why each later attempt loads the
    // curves again.
    ASSERT_TRUE(AnimCurve_LoadChunk(image.data(), image.size(), acrv, acrvLength));
    ASSERT_TRUE(Sequence_LoadChunk(image.data(), image.size(), seqn, seqnLength));
    SequenceManager_Shutdown();

    // Every cut of the file short of the sequence chunk's end fails, never reading past it.
    for (size_t cut = seqn; cut < image.size(); cut += 3) {
        ASSERT_TRUE(AnimCurve_LoadChunk(image.data(), image.size(), acrv, acrvLength));
        EXPECT_FALSE(Sequence_LoadChunk(image.data(), cut, seqn, cut - seqn)) << cut;
        EXPECT_STRNE(Sequence_LoadError(), "");
        SequenceManager_Shutdown();
    }
    // Patches a copy, so that the damage of one case does not reach the next.
    auto patched = [&](uint32_t at, uint32_t v) {
        std::vector<uint8_t> b = image;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    // curvesFirst tells which chunk is damaged: when true, the curves must load and the sequences
    // fail; when false, the curve chunk itself must fail.
    struct Case {
        const char* name;
        uint32_t at, value;
        const char* reason;
        bool curvesFirst;
    };
    // The word at +4 of a chunk is its count and the one at +8 its first record offset. The values
    // are chosen to catch careless arithmetic: 0x40000000 entries of four bytes make 2^32 bytes,
    // which is 0 in 32 bits, 0xFFFFFFFF is -1 when signed, and the large offsets wrap round once a
    // record's size is added.
    const Case cases[] = {
        {"sequence count", seqn + 4, 0x7FFFFFFF, "the sequence count does not fit the chunk", true},
        {"negative count", seqn + 4, 0xFFFFFFFF, "the sequence count does not fit the chunk", true},
        {"record offset", seqn + 8, 0xFFFFFF00, "a sequence record lies outside the file", true},
        {"curve count", acrv + 4, 0x40000000, "the curve count does not fit the chunk", false},
        {"curve record offset", acrv + 8, 0xFFFFFFF0, "a curve record lies outside the file", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> b = patched(k.at, k.value);
        const bool curves = AnimCurve_LoadChunk(b.data(), b.size(), acrv, acrvLength);
        if (k.curvesFirst) {
            ASSERT_TRUE(curves);
            EXPECT_FALSE(Sequence_LoadChunk(b.data(), b.size(), seqn, seqnLength));
            EXPECT_STREQ(Sequence_LoadError(), k.reason);
        } else {
            EXPECT_FALSE(curves);
            EXPECT_STREQ(AnimCurve_LoadError(), k.reason);
        }
        SequenceManager_Shutdown();
    }
    // A key naming a curve the table does not hold.
    ASSERT_TRUE(Sequence_LoadChunk(image.data(), image.size(), seqn, seqnLength) == false);
    EXPECT_STREQ(Sequence_LoadError(), "a key names a curve that is not in the curve table");
}

TEST_P(SequenceLoad, DeepNestingIsRefused) {
    SequenceTrack t = Track("GroupTrack");
    // Wraps the innermost group 300 times, giving 301 levels. The writer must still build such a
    // file, as Load checks, so the refusal comes from the reader.
    for (int i = 0; i < 300; ++i) {
        SequenceTrack outer = Track("GroupTrack");
        outer.children = {t};
        t = outer;
    }
    twdata::Sequence q;
    q.tracks = {t};
    EXPECT_FALSE(Load({}, {q}));
    EXPECT_STREQ(Sequence_LoadError(), "tracks are nested too deeply");
}

}  // namespace

}  // namespace SequenceLoad_test
