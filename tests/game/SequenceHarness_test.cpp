// A data-file sequence played by the game harness: the room "r_show" places
// "seq_show" (an instance track of o_actor over the whole sequence, a
// message "hello" at frame 3) on its layer "Seq" beside a director that
// records the broadcasts it hears. The sequence makes and owns its actor,
// broadcasts reach the director once, sequence_instance_override_object puts
// an outside instance in the actor's place (which the sequence never
// destroys) or an object made by the next pass that reaches its key, and the
// layer_sequence_* builtins drive the playing instance frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "graphics/room/Layer.h"
#include "harness/GameHarness.h"
#include "twl/Twl.h"
#include "sequence/TimeLine_Main.h"
#include "support/BuiltinCalls.h"
#include "support/Values.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Room_Main.h"

namespace SequenceHarness_test {

namespace {

using namespace twl;

// The values double as positions in the objects vector that WriteGame fills, so the same numbers
// serve as object indexes in the room, in the sequence key and in the tests' InstancesOf calls.
// Reordering one side without the other would make the tests look at the wrong object.
enum Object { kActor, kSwap, kDirector };
constexpr int DIRECTOR = 100001;

TWL_VARIABLE(async_load);
TWL_FUNCTION(ds_map_find_value);

// It lives outside the fixture because the event code that fills it has no access to the fixture.
// It therefore outlasts a test, and SetUp has to clear it.
std::vector<std::string> g_heard;

// Each broadcast becomes one entry, the event type and the message joined by a space, so the
// message at frame 3 is recorded as "sequence event hello". A second delivery would show up as a
// second entry.
TWL_EVENT(twl_Object_o_director_Other_76, 0) {
    const Value map = me[async_load];
    g_heard.push_back(std::string(Value(Builtin(ds_map_find_value, map, "event_type")).AsString()) + " " +
                      Value(Builtin(ds_map_find_value, map, "message")).AsString());
}

int SequenceHarness_Link(CompiledCodeLinkage* linkage) { return twl::Link(linkage); }

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.generation = 2;
    g.roomOrder = {0};
    g.lastInstanceId = 100010;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
    std::vector<twdata::Object> objects(3);
    objects[kActor].name = "o_actor";
    objects[kSwap].name = "o_swap";
    objects[kDirector].name = "o_director";
    // The codeIndex must equal the number given to TWL_EVENT above, here 0; that is how the
    // written event finds its code.
    objects[kDirector].events = {{.type = 7, .subtype = 76, .codeIndex = 0}};
    twdata::AddObjects(w, objects);

    twdata::Sequence q;
    q.name = "seq_show";
    q.length = 30;
    q.playbackSpeed = 1;  // frames per game frame: one frame a step
    q.playbackSpeedType = 1;
    twdata::SequenceTrack actor;
    actor.kind = "InstanceTrack";
    actor.name = "actor";
    twdata::SequenceKeyframe key;
    key.frame = 0;
    // The key spans frames 0 to 30, the whole sequence, so the head is over it wherever playback
    // stands and the actor is not dropped halfway.
    key.length = 30;
    key.channels.resize(1);
    key.channels[0].index = kActor;
    actor.keys = {key};
    q.tracks = {actor};
    twdata::SequenceMessage hello;
    hello.frame = 3;
    hello.length = 1;
    hello.channels.resize(1);
    hello.channels[0].messages = {"hello"};
    q.messages = {hello};
    twdata::AddSequences(w, {q});

    twdata::Room room;
    room.name = "r_show";
    room.speed = 30;
    room.recordVersion = 2;
    // The director is entered twice, here with its object and id and again in the id list of the
    // "Instances" layer. Both entries must carry the same id.
    room.instances = {{.x = 0, .y = 0, .object = kDirector, .id = DIRECTOR}};
    twdata::RoomLayer instances;
    instances.name = "Instances";
    instances.id = 1;
    instances.kind = 2;
    instances.instances = {DIRECTOR};
    twdata::RoomLayer seq;
    // SetUp finds the layer by this name, so the two strings have to stay equal.
    seq.name = "Seq";
    seq.id = 2;
    seq.kind = 3;
    seq.depth = 10;
    twdata::RoomLayerSequence placed;
    placed.name = "show";
    // Position in the list given to AddSequences, where seq_show is the only entry.
    placed.sequence = 0;
    seq.sequences = {placed};
    room.layers = {instances, seq};
    twdata::AddRooms(w, {room});
    std::vector<uint8_t> bytes;
    std::string error;
    // An ASSERT would not compile here, since it returns without a value and this function returns
    // the bytes. After a failed build the function still returns, and the test goes on to
    // LoadBytes.
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return bytes;
}

// Every test gets a fresh game with the room already started but no frame stepped. The tests reach
// the placed sequence through its layer element id, which they pass to the layer_sequence_*
// builtins, and look at the world through the harness.
class SequenceHarness : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        g_heard.clear();
        ASSERT_EQ(twl::LinkProblem(), nullptr) << twl::LinkProblem();
        ASSERT_TRUE(game.LoadBytes(WriteGame(), SequenceHarness_Link)) << game.Error();
        ASSERT_TRUE(game.Start(0)) << game.Error();
        // The lookup has to follow Start, as it needs a current room. "Seq" holds a single placed
        // sequence, so the head of its element list is that one.
        CLayer* layer = Layer_FindByName(Room_GetCurrent(), "Seq");
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->elements.head, nullptr);
        element = layer->elements.head->id;
    }
    // The element's playing instance as scripts get it.
    RValue Instance() { return Call("layer_sequence_get_instance", {testvalues::Num(element)}); }
    double HeadPos() { return Call("layer_sequence_get_headpos", {testvalues::Num(element)}).AsReal(); }
    // A missing instance gives 0, the same as one with no flags set. A check for a set flag thus
    // also proves that the instance exists, but a check for a cleared one does not.
    static uint32_t Flags(int id) {
        CInstance* i = Instance_FindById(id);
        return i != nullptr ? i->instanceFlags : 0;
    }

    GameHarness game;
    int element = -1;
};

TEST_F(SequenceHarness, TheSequenceOwnsItsActorAndBroadcastsOnce) {
    ASSERT_TRUE(game.Step(1)) << game.Error();
    const std::vector<int> actors = game.InstancesOf(kActor);
    ASSERT_EQ(actors.size(), 1u) << "the first step makes the owned instance";
    EXPECT_NE(Flags(actors[0]) & INSTANCE_FLAG_IN_SEQUENCE, 0u);
    ASSERT_TRUE(game.Step(5)) << game.Error();
    EXPECT_EQ(g_heard, std::vector<std::string>{"sequence event hello"});
    // The ids are compared, not just the count, so an actor destroyed and made again between the
    // steps would fail here.
    EXPECT_EQ(game.InstancesOf(kActor), actors) << "one actor all along";

    // The element goes: the instance the sequence made goes with it.
    Call("layer_sequence_destroy", {testvalues::Num(element)});
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_TRUE(game.InstancesOf(kActor).empty());
}

TEST_F(SequenceHarness, AnOverrideByIdInstallsAnInstanceTheSequenceNeverDestroys) {
    ASSERT_TRUE(game.Step(1)) << game.Error();
    ASSERT_EQ(game.InstancesOf(kActor).size(), 1u);
    const int swap = game.CreateInstance(kSwap, 40, 40);
    // An id in this range cannot be mistaken for one of the object indexes 0 to 2. That matters
    // because the override below takes either kind of number as its last argument.
    ASSERT_GE(swap, 100000);
    const RValue instance = Instance();
    ASSERT_EQ(instance.Kind(), uint32_t(VALUE_STRUCT));
    EXPECT_EQ(Call("sequence_instance_override_object", {instance, testvalues::Num(kActor), testvalues::Num(swap)}).AsReal(), -1);
    EXPECT_EQ(RaisedError(), "");
    ASSERT_TRUE(game.Step(2)) << game.Error();
    EXPECT_TRUE(game.InstancesOf(kActor).empty()) << "the made actor is destroyed";
    EXPECT_NE(Flags(swap) & INSTANCE_FLAG_IN_SEQUENCE, 0u) << "the outside instance is under the sequence";
    EXPECT_NE(Flags(swap) & 0x800000u, 0u);

    Call("layer_sequence_destroy", {testvalues::Num(element)});
    ASSERT_TRUE(game.Step(1)) << game.Error();
    // This has to come before the flag check, because Flags would also give 0 for a destroyed
    // instance.
    ASSERT_EQ(game.InstancesOf(kSwap), std::vector<int>{swap}) << "never destroyed by the sequence";
    EXPECT_EQ(Flags(swap) & (INSTANCE_FLAG_IN_SEQUENCE | 0x800000u), 0u);
}

TEST_F(SequenceHarness, AnOverrideByObjectMakesThatObjectAndErrorsNameTheBuiltin) {
    // Before the first step: the step's pass over the keys makes the object.
    Call("sequence_instance_override_object", {Instance(), testvalues::Num(-3), testvalues::Num(kSwap)});
    EXPECT_TRUE(game.InstancesOf(kSwap).empty()) << "made when a later pass reaches the key";
    ASSERT_TRUE(game.Step(2)) << game.Error();
    EXPECT_TRUE(game.InstancesOf(kActor).empty());
    const std::vector<int> made = game.InstancesOf(kSwap);
    ASSERT_EQ(made.size(), 1u) << "the object is made when the first step reaches its key";
    EXPECT_NE(Flags(made[0]) & INSTANCE_FLAG_IN_SEQUENCE, 0u);
    Call("layer_sequence_destroy", {testvalues::Num(element)});
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_TRUE(game.InstancesOf(kSwap).empty()) << "an instance the sequence made goes with it";

    // The next two calls fail on purpose. The checks between here and the reset are EXPECTs, so
    // even when one fails the error state is put back for the tests that follow.
    Error_SetSuppressed(true);
    // The argument count is right, but a plain number stands where the sequence instance struct
    // belongs, so the complaint is about the instance.
    Call("sequence_instance_override_object", {testvalues::Num(3), testvalues::Num(0), testvalues::Num(0)});
    EXPECT_EQ(RaisedError(), "sequence_instance_override_object() - specified sequence instance is not valid");
    // The lone argument is just as invalid as before, yet the count is what gets reported, so the
    // count is checked first.
    Call("sequence_instance_override_object", {testvalues::Num(3)});
    EXPECT_EQ(RaisedError(), "sequence_instance_override_object() - wrong number of arguments");
    Error_SetSuppressed(false);
    Error_SetHappened(false);
}

TEST_F(SequenceHarness, PlaybackBuiltinsDriveTheHeadFrameByFrame) {
    ASSERT_TRUE(game.Step(4)) << game.Error();
    // Only a head that has moved is required here; its exact value merely serves as the reference
    // for the pause check.
    const double at = HeadPos();
    EXPECT_GT(at, 0);
    Call("layer_sequence_pause", {testvalues::Num(element)});
    ASSERT_TRUE(game.Step(3)) << game.Error();
    EXPECT_EQ(HeadPos(), at) << "a paused instance keeps its head";
    // The head and direction are set while the instance is still paused, so no frame passes
    // between them and play. The two steps then count from exactly 20.
    Call("layer_sequence_headpos", {testvalues::Num(element), testvalues::Num(20)});
    Call("layer_sequence_headdir", {testvalues::Num(element), testvalues::Num(-1)});
    Call("layer_sequence_play", {testvalues::Num(element)});
    ASSERT_TRUE(game.Step(2)) << game.Error();
    EXPECT_EQ(HeadPos(), 18) << "two frames backward from 20";
    // Backward past 0, a sequence that plays once finishes; play restarts it
    // at its last frame.
    ASSERT_TRUE(game.Step(20)) << game.Error();
    // From 18, twenty frames backward would lead to -2, so the head has passed the start and
    // playback has ended.
    EXPECT_EQ(Call("layer_sequence_is_finished", {testvalues::Num(element)}).AsReal(), 1);
    Call("layer_sequence_play", {testvalues::Num(element)});
    // The direction is still -1, so play begins at the far end: with a length of 30 the frames run
    // from 0 to 29.
    EXPECT_EQ(HeadPos(), 29);
    EXPECT_EQ(Call("layer_sequence_is_finished", {testvalues::Num(element)}).AsReal(), 0);
}

}  // namespace

}  // namespace SequenceHarness_test
