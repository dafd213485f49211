// The sequence step on elements of a stand-in room (the step's room hooks
// point at elements made here): the head's advance and wrap in every loop
// mode, updates forced by a change flag while paused, the moment events and
// broadcast messages the keys passed queue, and which instances the event
// methods reach. With the collector on and off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "core/Method.h"
#include "core/Timing.h"
#include "sequence/SequenceFixture.h"
#include "sequence/Sequence_Eval.h"
#include "sequence/Sequence_Step.h"
#include "support/Values.h"

namespace SequenceStep_test {

namespace {

// The stand-in room: elements by id (ids are their index + 1).
struct FakeRoom {
    // Elements are handed out as pointers into this vector, so a reference taken before another
    // element is added may dangle afterwards.
    std::vector<SequenceElementFields> fields;
    std::vector<int32_t> ids;
    float layerX = 0.0f;
};
// The hooks are plain function pointers and can't capture the fixture, so they reach its room
// through this global. It is set in SetUp and cleared in TearDown.
FakeRoom* g_room = nullptr;
// The result is only a handle to pass around. No CRoom lies behind it, so it must not be
// dereferenced as one; the hooks below ignore it and use g_room.
CRoom* RoomPointer() { return reinterpret_cast<CRoom*>(g_room); }

// The texts are copied into strings, so a record stays readable after the queue or key that
// supplied them is gone.
struct BroadcastRecord {
    std::string type;
    double id;
    std::string message;
};
std::vector<BroadcastRecord> g_broadcasts;
int g_evaluated = 0;
int g_performed = 0;

// Calls of the script functions the tests put on sequences and keys.
struct CallRecord {
    std::string what;
    // The address is kept for comparison only. It may belong to an instance that has since been
    // destroyed, so it must not be dereferenced.
    void* self;
};
std::vector<CallRecord> g_calls;
std::string g_nextCall;
void (*g_onCall)(void* self) = nullptr;

template <int N>
void Recorder(RValue&, CInstance* self, CInstance*, int, RValue*);

// One recorder per member name, so the calls say which method ran.
const char* const kMembers[] = {"event_create", "event_destroy",   "event_clean_up",         "event_step",
                                "event_step_begin", "event_step_end", "event_broadcast_message", "moment"};
// A handler gets no context of its own, so the template number is what tells one recorder from
// another.
template <int N>
void Recorder(RValue&, CInstance* self, CInstance*, int, RValue*) {
    // The call is recorded before the callback runs, so it is counted even when the callback
    // destroys self.
    g_calls.push_back({kMembers[N], self});
    if (g_onCall != nullptr) g_onCall(self);
}
// The order must match kMembers: recorder i writes name i. The last name, "moment", is just a
// label, since that recorder is stored on a key under "event".
BuiltinHandler kRecorders[] = {Recorder<0>, Recorder<1>, Recorder<2>, Recorder<3>,
                               Recorder<4>, Recorder<5>, Recorder<6>, Recorder<7>};

void AddMethod(ZVObjectBase* holder, const char* member, int which) {
    RValue fn = testvalues::StructOf(JS_CreateNativeFunction(kRecorders[which], 0, false));
    holder->AddRValue(member, &fn);
    // The holder now refers to a new function object. The barrier tells the collector about that
    // reference, which it could otherwise miss if it had already visited the holder.
    GC_WriteBarrier(holder, fn.obj);
}

class SequenceStepTest : public SequenceFixture {
protected:
    void SetUp() override {
        SequenceFixture::SetUp();
        saved = g_sequenceRoomHooks;
        g_room = &room;
        // The hooks start from their defaults, so none set elsewhere stays active; the ones needed
        // are filled in below.
        g_sequenceRoomHooks = SequenceRoomHooks();
        g_sequenceRoomHooks.currentRoom = RoomPointer;
        g_sequenceRoomHooks.elementIds = [](CRoom*, const int32_t** ids) {
            *ids = g_room->ids.data();
            return static_cast<int32_t>(g_room->ids.size());
        };
        g_sequenceRoomHooks.findElement = [](CRoom*, int32_t id, SequenceElementRef* out) {
            // Ids run from 1 to the number of elements. Id 0 would become index -1 below, so it is
            // refused together with ids past the end, and out is left untouched.
            if (id < 1 || id > static_cast<int32_t>(g_room->fields.size())) return false;
            out->fields = &g_room->fields[static_cast<size_t>(id - 1)];
            out->id = id;
            out->layerId = 7;
            out->layerX = g_room->layerX;
            return true;
        };
        g_sequenceRoomHooks.beginBroadcast = [](const char* type, double id, const char* message) {
            g_broadcasts.push_back({type, id, message});
        };
        g_sequenceRoomHooks.performBroadcast = [] { ++g_performed; };
        savedResources = g_sequenceResourceHooks;
        // Evaluation asks for the sprite of the graphic key under the head: one call per evaluation.
        g_sequenceResourceHooks.spriteInfo = [](int32_t, int32_t*, int32_t*, int32_t*, CSequence**) {
            ++g_evaluated;
            return false;
        };
        g_broadcasts.clear();
        g_calls.clear();
        g_onCall = nullptr;
        g_evaluated = g_performed = 0;
        savedFps = g_GameSpeedClock.GetFPS();
        // A fixed rate makes speeds given per second predictable: 30 frames a second at 60 game
        // frames a second move the head by 0.5.
        g_GameSpeedClock.SetFPS(60.0);
    }
    void TearDown() override {
        g_GameSpeedClock.SetFPS(savedFps);
        g_sequenceRoomHooks = saved;
        g_sequenceResourceHooks = savedResources;
        // The room is a member of the fixture and goes away with it, so the global must not keep
        // its address.
        g_room = nullptr;
        g_onCall = nullptr;
        // The queues are shared by the whole process; entries left here would show up in the next
        // test.
        SequenceQueues_Reset();
        SequenceFixture::TearDown();
    }

    // A sequence of the loop mode and length, speed in frames per game frame.
    CSequence* MakeSequence(int32_t loopmode, float length, float speed = 1.0f, int32_t speedType = 1) {
        auto* q = new CSequence();
        SequenceManager::AddSequence(q);
        q->loopmode = loopmode;
        q->length = length;
        q->playbackSpeed = speed;
        q->playbackSpeedType = speedType;
        return q;
    }
    // An element playing the sequence from head, with its instance.
    CSequenceInstance* Play(CSequence* q, float head, float direction = 1.0f, float speedScale = 1.0f) {
        CSequenceInstance* instance = SequenceManager::CreateInstance();
        // This can't be a fatal assertion, because those return without a value and so work only
        // in functions returning void.
        EXPECT_NE(instance, nullptr);
        instance->sequenceIndex = q->index;
        instance->headPosition = head;
        instance->headDirection = direction;
        instance->speedScale = speedScale;
        SequenceElementFields f;
        f.sequence = q->index;
        f.instance = instance->id;
        room.fields.push_back(f);
        // The id is the size after the push, so the first element gets 1, which findElement turns
        // back into index 0.
        room.ids.push_back(static_cast<int32_t>(room.fields.size()));
        // The link is kept on both sides: the element names its instance by id and the instance
        // names its element.
        instance->elementID = room.ids.back();
        return instance;
    }
    SequenceElementFields& Fields(int i) { return room.fields[static_cast<size_t>(i)]; }
    void Step() { SequenceManager::Step(RoomPointer()); }

    // A message key at frame with the texts.
    static void AddMessages(CSequence* q, float frame, std::vector<const char*> texts) {
        auto* key = new CMessageEventKey();
        key->channel = 0;
        key->eventCount = static_cast<int32_t>(texts.size());
        // The key gets its own array and its own copy of each text, so it never holds the literals
        // passed in.
        key->events = static_cast<char**>(MemAlloc(sizeof(char*) * texts.size()));
        for (size_t i = 0; i < texts.size(); ++i) key->events[i] = MemStrDup(texts[i]);
        auto* map = new KeyChannelMap(1);
        // The slot used here is the channel number given to the key above; the two have to agree.
        map->Insert(0, key);
        EXPECT_TRUE(q->messageEventKeyframes->AddKeyframe(frame, 1.0f, false, false, map));
    }
    // A moment key at frame whose "event" records "moment".
    static CMomentEventKey* AddMoment(CSequence* q, float frame) {
        auto* key = new CMomentEventKey();
        key->channel = 0;
        AddMethod(key, "event", 7);
        auto* map = new KeyChannelMap(1);
        map->Insert(0, key);
        EXPECT_TRUE(q->momentKeyframes->AddKeyframe(frame, 1.0f, false, false, map));
        return key;
    }
    static int Calls(const char* what, void* self = nullptr) {
        int n = 0;
        // The comparison adds 1 or 0. With a null self the calls on any object are counted.
        for (const CallRecord& c : g_calls) n += c.what == what && (self == nullptr || c.self == self);
        return n;
    }

    FakeRoom room;
    SequenceRoomHooks saved;
    SequenceResourceHooks savedResources;
    double savedFps = 0.0;
};

struct HeadCase {
    const char* what;
    int32_t loopmode;
    float length, speed, speedScale;
    int32_t speedType;
    float head, direction;
    float wantHead, wantDirection;
    bool finished, wrapped;
};

// The move is speed times scale times direction. Ping-pong mirrors at the ends: 9.5 + 1 is 10.5,
// half a frame too far, so the head returns to 9.5. Loop wraps by the length: 0.25 - 0.5 is -0.25,
// which becomes 9.75.
TEST_P(SequenceStepTest, TheHeadAdvancesAndWrapsByTheLoopMode) {
    // The first two cases differ only in how the head gets below 0. Facing backward, it finishes;
    // facing forward with a negative scale, -1 is clamped to 0 and the instance goes on.
    const HeadCase cases[] = {
        {"once, backward from 0: finished at once", eSLM_Once, 10, 1, 1, 1, 0, -1, 0, -1, true, true},
        {"once, from 0 moved below it while facing forward: only clamped", eSLM_Once, 10, 1, -1, 1, 0, 1, 0, 1, false,
         false},
        {"once, stepping exactly onto the length finishes", eSLM_Once, 10, 1, 1, 1, 9, 1, 10, 1, true, true},
        {"once, inside the sequence", eSLM_Once, 10, 1, 1, 1, 8, 1, 9, 1, false, false},
        {"ping-pong, 10.5 comes back to 9.5 facing backward", eSLM_PingPong, 10, 1, 1, 1, 9.5f, 1, 9.5f, -1, false,
         true},
        {"ping-pong, below 0 turns forward", eSLM_PingPong, 10, 1, 1, 1, 0.5f, -1, 0.5f, 1, false, true},
        {"loop, backward below 0 wraps under the length", eSLM_Loop, 10, 0.5f, 1, 1, 0.25f, -1, 9.75f, -1, false,
         true},
        {"loop, forward past the end", eSLM_Loop, 10, 1, 1, 1, 9.5f, 1, 0.5f, 1, false, true},
        {"loop, onto the length wraps to 0", eSLM_Loop, 10, 1, 1, 1, 9, 1, 0, 1, false, true},
        {"frames per second: 30 at 60 frames a second is half a frame", eSLM_Loop, 10, 30, 1, 0, 1, 1, 1.5f, 1, false,
         false},
        {"the speed scale multiplies", eSLM_Loop, 10, 1, 2.5f, 1, 1, 1, 3.5f, 1, false, false},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying the room leaves the earlier cases' instances without an element, so the step
        // doesn't meet them. The assignment keeps the room's address, so g_room stays valid.
        room = FakeRoom();
        CSequence* q = MakeSequence(c.loopmode, c.length, c.speed, c.speedType);
        CSequenceInstance* instance = Play(q, c.head, c.direction, c.speedScale);
        Step();
        EXPECT_FLOAT_EQ(instance->headPosition, c.wantHead);
        EXPECT_EQ(instance->headDirection, c.wantDirection);
        // The previous head is the position before the move, even when the move wrapped, turned or
        // finished.
        EXPECT_FLOAT_EQ(instance->previousHeadPosition, c.head);
        EXPECT_EQ(instance->finished != 0, c.finished);
        EXPECT_EQ(instance->wrappedThisStep != 0, c.wrapped);
        EXPECT_EQ(instance->started, 1);
        // A finished instance stays where it ended; a wrap lasts one update.
        const float head = instance->headPosition;
        Step();
        if (c.finished) {
            EXPECT_EQ(instance->headPosition, head);
        } else if (c.loopmode == eSLM_Loop && c.wrapped && c.speed * c.speedScale < c.length / 2) {
            // The check is limited to loops with steps shorter than half the length, since these
            // can't wrap twice running: after 9.5 wraps to 0.5, the next step reaches only 1.5.
            EXPECT_EQ(instance->wrappedThisStep, 0);
        }
    }
}

TEST_P(SequenceStepTest, APausedElementMovedByAScriptIsEvaluatedOnceWithoutAdvancing) {
    CSequence* q = MakeSequence(eSLM_Loop, 10);
    AddMessages(q, 1.5f, {"passed"});
    AddMoment(q, 1.5f);
    CSequenceBaseTrack* graphic = SequenceTrack_Create(eSTT_Graphic);
    auto* channels = new KeyChannelMap(1);
    channels->Insert(0, new CGraphicTrackKey());
    // The keyframe covers frames 0 to 10, so the head is over a graphic key wherever it stands and
    // an evaluation always asks for the sprite. Without this key, evaluations couldn't be counted.
    ASSERT_TRUE(graphic->GetKeyframeStore()->AddKeyframe(0, 10, false, false, channels));
    q->AddTrackFront(graphic);
    CSequenceInstance* instance = Play(q, 1.0f);
    Step();  // started, and advanced to 2 (the keys at 1.5 passed)
    ASSERT_EQ(instance->headPosition, 2.0f);
    EXPECT_EQ(g_evaluated, 1);
    EXPECT_EQ(g_broadcasts.size(), 1u);
    EXPECT_EQ(Calls("moment"), 1);

    instance->paused = 1;
    instance->headPosition = 1.0f;  // a head set without a change flag: nothing moves it
    // The records are emptied after the head is put back before 1.5. An unwanted advance would
    // pass both keys again and leave new entries to catch.
    g_broadcasts.clear();
    g_calls.clear();
    Step();
    EXPECT_EQ(g_evaluated, 1) << "a paused instance is not updated";

    Fields(0).changeFlags = SequenceElement_PositionChanged;
    Step();
    EXPECT_EQ(g_evaluated, 2) << "the change flag forces one update";
    EXPECT_EQ(instance->headPosition, 1.0f);
    // The update uses up the flags, so the plain step that follows evaluates nothing more.
    EXPECT_EQ(Fields(0).changeFlags, 0u);
    EXPECT_TRUE(g_broadcasts.empty());
    EXPECT_EQ(Calls("moment"), 0);
    const MomentEventEntry* moments = nullptr;
    // The moment queue is looked at directly, because a moment could be queued without its method
    // having run yet.
    EXPECT_EQ(MomentEventQueue_Get(&moments), 0);
    Step();
    EXPECT_EQ(g_evaluated, 2);

    // The room draw's update runs only on a change flag and never advances.
    instance->paused = 0;
    const SequenceElementRef ref{&Fields(0), 1, 7, 0.0f, 0.0f};
    // The instance is playing again, but this call still does nothing: with the second argument
    // true, the update depends on the change flags alone.
    SequenceManager::UpdateElement(ref, true);
    EXPECT_EQ(g_evaluated, 2);
    Fields(0).changeFlags = SequenceElement_ScaleChanged;
    SequenceManager::UpdateElement(ref, true);
    EXPECT_EQ(g_evaluated, 3);
    EXPECT_EQ(instance->headPosition, 1.0f);
}

TEST_P(SequenceStepTest, AHeadSetByAScriptInsideTheSequenceClearsFinished) {
    CSequence* q = MakeSequence(eSLM_Once, 10);
    CSequenceInstance* instance = Play(q, 9.5f);
    Step();
    // 9.5 + 1 passes the length, so the play-once head stops at 10 and finishes.
    ASSERT_EQ(instance->finished, 1);
    // What layer_sequence_headpos does: head and previous head, and the flag.
    instance->headPosition = instance->previousHeadPosition = 4.0f;
    // The flag makes the next step update an instance it would otherwise skip as finished. That
    // update finds head 4 inside the length of 10 and clears finished.
    Fields(0).changeFlags = SequenceElement_HeadSet;
    Step();
    EXPECT_EQ(instance->finished, 0);
    EXPECT_EQ(instance->headPosition, 4.0f) << "the forced update does not advance a finished head";
    Step();
    EXPECT_EQ(instance->headPosition, 5.0f) << "and the instance plays on";
}

TEST_P(SequenceStepTest, AKeyOfThreeMessagesBroadcastsEachInOrder) {
    CSequence* q = MakeSequence(eSLM_Loop, 10);
    AddMessages(q, 2.0f, {"one", "two", "three"});
    AddMethod(q, "event_broadcast_message", 6);
    // The head goes from 1.5 to 2.5 and so passes the key at 2.
    CSequenceInstance* playing = Play(q, 1.5f);
    CSequenceInstance* paused = Play(q, 0.0f);
    paused->paused = 1;
    // The instance is marked as started, so the step has nothing to begin for it and it stands
    // still as a paused one.
    paused->started = 1;
    Step();
    // The count is checked fatally, as the loop below indexes three records.
    ASSERT_EQ(g_broadcasts.size(), 3u);
    const char* texts[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_broadcasts[static_cast<size_t>(i)].type, "sequence event");
        EXPECT_EQ(g_broadcasts[static_cast<size_t>(i)].id, 1.0) << "the playing element's id";
        EXPECT_EQ(g_broadcasts[static_cast<size_t>(i)].message, texts[i]);
    }
    // Each message is performed on its own and not once for the whole key.
    EXPECT_EQ(g_performed, 3);
    EXPECT_EQ(Calls("event_broadcast_message", playing), 3);
    EXPECT_EQ(Calls("event_broadcast_message", paused), 0) << "paused instances get no broadcast method";

    // A loop that wraps meets the keys from the old head to the end, then from 0.
    g_broadcasts.clear();
    AddMessages(q, 0.1f, {"start"});
    AddMessages(q, 9.5f, {"end"});
    // The head moves from 9.25 to 10.25 and wraps to 0.25. It passes 9.5 before the end and 0.1
    // after it, so "end" must come before "start" although its frame is higher. The key at 2 is
    // not reached.
    playing->headPosition = 9.25f;
    Step();
    ASSERT_EQ(g_broadcasts.size(), 2u);
    EXPECT_EQ(g_broadcasts[0].message, "end");
    EXPECT_EQ(g_broadcasts[1].message, "start");
}

TEST_P(SequenceStepTest, SpriteMessagesWaitInTheirOwnQueueUntilBroadcast) {
    CSequence* q = MakeSequence(eSLM_Loop, 10);
    AddMessages(q, 3.0f, {"hit"});
    // The last two arguments are the head before and after the move: 2.5 to 3.5 passes the key at
    // 3.
    Sequence_CollectMessageEvents(q, 100042, 60.0, 1.0f, 1.0f, 2.5f, 3.5f);
    Sequence_CollectMessageEvents(q, 100042, 60.0, 1.0f, 1.0f, 4.5f, 5.5f);  // passes nothing
    const MessageEventEntry* entries = nullptr;
    ASSERT_EQ(SpriteMessageQueue_Get(&entries), 1);
    // The entries pointer is borrowed from the queue, so it is read before the queue is broadcast
    // and cleared.
    EXPECT_EQ(entries[0].id, 100042);
    SequenceManager::BroadcastSpriteMessages();
    ASSERT_EQ(g_broadcasts.size(), 1u);
    EXPECT_EQ(g_broadcasts[0].type, "sprite event");
    EXPECT_EQ(g_broadcasts[0].id, 100042.0);
    SpriteMessageQueue_Clear();
    EXPECT_EQ(SpriteMessageQueue_Get(&entries), 0);
}

// A sprite's own sequence of four keys (frames 0, 2, 4, 6, two long,
// images 0 to 3), played by a head as instances and sprite elements play it:
// the head wraps by the loop mode, the image follows the frames track, a
// ping-pong end turns the direction factor, and only a play-once end
// finishes. One frame per game frame at image speed 1.
TEST_P(SequenceStepTest, ASpritesOwnSequenceHeadWrapsByItsLoopMode) {
    // The first group holds the inputs, the second the expected results. The head, the image and
    // the factor are read back through pointers after the move.
    struct Case {
        const char* what;
        int32_t loopmode;
        float from, imageSpeed, factor;
        float head, image, factorAfter;
        bool finished;
    };
    const Case cases[] = {
        {"once, inside", eSLM_Once, 3, 1, 1, 4, 2, 1, false},
        {"once, off the end", eSLM_Once, 7.5f, 1, 1, 8, -1, 1, true},
        {"once, off the start backwards", eSLM_Once, 0.5f, -1, 1, 0, 0, 1, true},
        {"loop, over the end", eSLM_Loop, 7.5f, 1, 1, 0.5f, 0.25f, 1, false},
        {"loop, below the start", eSLM_Loop, 0.5f, -1, 1, 7.5f, 3.75f, 1, false},
        {"ping-pong turns at the end", eSLM_PingPong, 7.5f, 1, 1, 7.5f, 3.75f, -1, false},
        {"ping-pong turns at the start", eSLM_PingPong, 0.5f, 1, -1, 0.5f, 0.25f, 1, false},
        {"ping-pong, a negative speed turning", eSLM_PingPong, 0.5f, -1, 1, 0.5f, 0.25f, -1, false},
    };
    // The move is image speed times factor. The image is the key's index plus the part of the key
    // already played: head 7.5 lies in key 3, which starts at 6 and is 2 long, giving 3 + 1.5 / 2
    // = 3.75. At head 8 there is no key and the image is -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSequence* q = MakeSequence(c.loopmode, 8);
        auto* frames = static_cast<CSequenceSpriteFramesTrack*>(SequenceTrack_Create(eSTT_SpriteFrames));
        for (int k = 0; k < 4; ++k) {
            auto* key = new CSpriteFramesTrackKey();
            key->channel = 0;
            key->imageIndex = k;
            auto* map = new KeyChannelMap(1);
            map->Insert(0, key);
            // The keys start at 0, 2, 4 and 6 and each is 2 long, so they cover the length of 8
            // without gaps or overlap.
            ASSERT_TRUE(frames->GetKeyframeStore()->AddKeyframe(2.0f * float(k), 2, false, false, map));
        }
        q->AddTrackFront(frames);
        ASSERT_EQ(SpriteSequence_FramesTrack(q), frames);
        // The starting values of previous and image match no expected result, so an output that is
        // never written fails its check. The image starts at -2 because -1 is a valid outcome.
        float head = c.from, previous = -1, image = -2, factor = c.factor;
        const SpriteSequenceHead h{&head, &previous, &image, &factor};
        // This only gives the target, which may lie outside the sequence, such as 8.5 or -0.5.
        // SpriteSequence_SetHead then wraps, turns or clamps it and reports a finish.
        const float next = SpriteSequence_NextHead(q, head, c.imageSpeed, factor);
        EXPECT_EQ(SpriteSequence_SetHead(q, h, next, c.imageSpeed, false, 100001), c.finished);
        EXPECT_FLOAT_EQ(head, c.head);
        EXPECT_FLOAT_EQ(previous, c.from);
        EXPECT_FLOAT_EQ(image, c.image);
        // The factor turns whatever the sign of the speed: with speed -1 and factor 1, the turn at
        // the start makes the factor -1, so their product moves the head forward.
        EXPECT_EQ(factor, c.factorAfter);
        SequenceManager::DestroySequence(q);
    }
}

TEST_P(SequenceStepTest, EventMethodsReachPlayingInstancesAndLifetimeEventsReachAll) {
    CSequence* q = MakeSequence(eSLM_Once, 10);
    // The first six entries are used, the three lifetime methods and the three step methods. The
    // same index picks the member name and its recorder.
    for (int i = 0; i < 6; ++i) AddMethod(q, kMembers[i], i);
    CSequenceInstance* playing = Play(q, 0.0f);
    CSequenceInstance* paused = Play(q, 0.0f);
    paused->paused = 1;
    CSequenceInstance* finished = Play(q, 10.0f);
    finished->finished = 1;
    // The three subtypes together must run each step method once, so a subtype that ran two
    // methods, or a wrong one, would show in the counts below.
    for (int subtype : {0, 1, 2}) SequenceManager::PerformLayerEvent(RoomPointer(), 3, subtype);
    for (const char* step : {"event_step", "event_step_begin", "event_step_end"}) {
        EXPECT_EQ(Calls(step, playing), 1) << step;
        EXPECT_EQ(Calls(step, paused), 0) << step;
        EXPECT_EQ(Calls(step, finished), 0) << step;
    }
    // Called directly on an instance, the lifetime events run whether it is playing, paused or
    // finished, unlike the step events above.
    for (CSequenceInstance* i : {playing, paused, finished}) {
        SequenceManager::PerformInstanceEvent(i, 0, 0);
        SequenceManager::PerformInstanceEvent(i, 1, 0);
        SequenceManager::PerformInstanceEvent(i, 12, 0);
        for (const char* life : {"event_create", "event_destroy", "event_clean_up"}) EXPECT_EQ(Calls(life, i), 1) << life;
    }
    // Pairs without a method, and an instance whose sequence has none, do nothing.
    const size_t before = g_calls.size();
    SequenceManager::PerformInstanceEvent(playing, 3, 9);
    SequenceManager::PerformInstanceEvent(playing, 7, 76);
    SequenceManager::PerformInstanceEvent(playing, 4, 0);
    CSequence* plain = MakeSequence(eSLM_Once, 10);
    // The method is looked up on the instance's sequence, and this one has none, so the call
    // leaves no record.
    SequenceManager::PerformInstanceEvent(Play(plain, 0.0f), 0, 0);
    EXPECT_EQ(g_calls.size(), before);
}

TEST_P(SequenceStepTest, AMomentThatDestroysItsInstanceEndsThatInstancesMoments) {
    CSequence* q = MakeSequence(eSLM_Loop, 10);
    AddMoment(q, 1.2f);
    AddMoment(q, 1.4f);
    // The head moves from 1 to 2 and passes both moments, so each instance has two entries due in
    // the same step.
    CSequenceInstance* instance = Play(q, 1.0f);
    CSequenceInstance* other = Play(q, 1.0f);
    g_onCall = [](void* self) {
        auto* i = static_cast<CSequenceInstance*>(static_cast<ZVObjectBase*>(self));
        // The first instance made has id 0 and the other has id 1, so only the first destroys
        // itself.
        if (i->id == 0) {
            // The element lets go of its instance first, so it doesn't keep an id that is free to
            // be taken by another instance.
            g_room->fields[0].instance = -1;
            SequenceManager::DestroyInstance(i);
        }
    };
    Step();
    EXPECT_EQ(SequenceManager::GetInstance(0), nullptr);
    // The destroyed instance's address is only compared here, not followed. Its remaining entry
    // must be dropped, since running it would use freed memory.
    EXPECT_EQ(Calls("moment", instance), 1) << "its second moment did not run";
    // The other instance shares the sequence and the keys, yet it still gets both its moments.
    EXPECT_EQ(Calls("moment", other), 2);
}

TEST_P(SequenceStepTest, SequencesAndInstancesTakeTheFirstFreeSlot) {
    CSequence* a = SequenceManager::CreateSequence();
    CSequence* b = SequenceManager::CreateSequence();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(b->index, 1);
    b->name = MemStrDup("seq_b");
    EXPECT_EQ(SequenceManager::FindSequence("seq_b"), b);
    EXPECT_EQ(SequenceManager::FindSequence("SEQ_B"), nullptr) << "names compare byte for byte";
    EXPECT_TRUE(SequenceManager::IsSequence(a));
    EXPECT_FALSE(SequenceManager::IsSequence(&room));
    CSequenceInstance* first = SequenceManager::CreateInstance();
    CSequenceInstance* second = SequenceManager::CreateInstance();
    EXPECT_EQ(first->id, 0);
    EXPECT_EQ(second->id, 1);
    // The first pointer is dead after this call, so the checks below go by id.
    SequenceManager::DestroyInstance(first);
    EXPECT_EQ(SequenceManager::GetInstance(0), nullptr);
    // The lowest free id is taken, not the next unused one. An id kept after its instance is
    // destroyed can therefore come to mean a different instance.
    EXPECT_EQ(SequenceManager::CreateInstance()->id, 0) << "a freed id is taken again";
    // Ids below and past the table give null, so a lookup needs no range check before it.
    EXPECT_EQ(SequenceManager::GetInstance(-1), nullptr);
    EXPECT_EQ(SequenceManager::GetInstance(99), nullptr);
}

// Bool() supplies false and true, so each test of the suite runs twice, and the function turns the
// value into the Off or On in the test's name.
INSTANTIATE_TEST_SUITE_P(Collector, SequenceStepTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "On" : "Off"; });

}  // namespace

}  // namespace SequenceStep_test
