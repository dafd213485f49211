// The sequence element builtins (layer_sequence_*, sequence_instance_exists)
// called by name on a writer-made game: the room "rm_play" places the data
// file's sequence "seq_sixty" (length 60) on its layer "Seq" and a sprite
// element on "Sprites"; "rm_other" is a room that is not running. Defaults
// of missing elements, the bounded head setters, restarting finished
// instances, transforms in rooms that are not current, the console line for
// other element kinds, destroy order and the error order of creation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/Method.h"
#include "datawriter/DataWriter.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Room_SequenceBuiltins.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "sequence/Sequence_Step.h"
#include "sequence/TimeLine_Main.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace SequenceElementBuiltins_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// Runs the sequence element builtins by name against a small game that is written in memory,
// loaded and started afresh for a test. The fixture registers the builtins, starts the room and
// notes the ids of the placed sequence element and the sprite element. The tests then compare what
// a builtin returns with the fields of the element and of the sequence instance behind it, which
// are separate objects linked by an id. Raised errors, console text and the event log are shared
// state, so set-up and tear-down have to reset or restore them.
constexpr int kSeqLayer = 30, kSpriteLayer = 31, kOtherLayer = 40;

// Builds the game file as bytes. The order of adding matters: the sequence gets index 0 and
// "rm_other" gets index 1, and both numbers are used later to refer to them.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0, 1});
    twdata::Object thing;
    thing.name = "obj_thing";
    twdata::AddObjects(w, {thing});
    twdata::Sequence q;
    q.name = "seq_sixty";
    q.length = 60;
    twdata::AddSequences(w, {q});
    twdata::Room play;
    play.name = "rm_play";
    play.recordVersion = 2;
    twdata::RoomLayer seq = MakeLayer("Seq", kSeqLayer, 3, 0);
    twdata::RoomLayerSequence placed;
    placed.name = "placed";
    // Index 0 is the one sequence added above. The position (5, 6) differs from the default, so
    // reading x as 5 shows that the file's value arrived.
    placed.sequence = 0;
    placed.x = 5;
    placed.y = 6;
    seq.sequences = {placed};
    twdata::RoomLayer sprites = MakeLayer("Sprites", kSpriteLayer, 3, 10);
    twdata::RoomLayerSprite sprite;
    sprite.name = "a_sprite";
    sprites.sprites = {sprite};
    play.layers = {seq, sprites};
    twdata::Room other;
    other.name = "rm_other";
    other.recordVersion = 2;
    other.layers = {MakeLayer("Far", kOtherLayer, 2, 0)};
    twdata::AddRooms(w, {play, other});
    return BuildGameFile(w);
}

// Log of the events in the order they ran. It is global because the two handlers are plain
// functions that get no pointer to the fixture.
std::vector<std::string> g_calls;
void OnDestroy(RValue&, CInstance*, CInstance*, int, RValue*) { g_calls.push_back("event_destroy"); }
void OnCleanUp(RValue&, CInstance*, CInstance*, int, RValue*) { g_calls.push_back("event_clean_up"); }

// Fixture that pairs a running game world with calls to builtins by name. SetUp leaves the first
// room running, with `placed` and `sprite` holding the ids of its two elements.
class SequenceElementBuiltinsTest : public WorldGameTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        g_calls.clear();
        LoadGame(WriteGame(), FillUnusedCodeLinkage);
        // A fatal assertion in LoadGame returns from LoadGame alone, so SetUp has to check for it
        // before using a game that did not load.
        if (HasFatalFailure()) return;
        // Empties the function table first, so that it holds just the sequence element builtins.
        // The count and the last index checked in the first test depend on this.
        Function_FreeAll();
        InitSequenceElementFunctions();
        Error_SetSuppressed(true);
        Run_Start();
        room = Room_GetCurrent();
        ASSERT_NE(room, nullptr);
        // Keeps the old console so TearDown can put it back. From here on, console output lands in
        // `console`, where the tests read it.
        saved = DebugConsole;
        DebugConsole = &console;
        CLayer* layer = Layer_FindById(room, kSeqLayer);
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->elements.head, nullptr);
        // The id is read from the loaded layer because the game file names no element ids. The
        // layer was written with one element, so its head is that element.
        placed = layer->elements.head->id;
        CLayer* sprites = Layer_FindById(room, kSpriteLayer);
        ASSERT_NE(sprites, nullptr);
        ASSERT_NE(sprites->elements.head, nullptr);
        sprite = sprites->elements.head->id;
    }
    void TearDown() override {
        // `console` is a member of the fixture and dies with it, so the global pointer must be put
        // back before then.
        DebugConsole = saved;
        // Undoes the target room chosen by the creation test, which would otherwise carry over
        // into later tests.
        Layer_SetTargetRoom(-1);
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
    }
    static double N(const RValue& v) { return v.AsReal(); }
    // Goes from element id to element to the instance id stored in it, and asks the manager for
    // that instance. Gives null for a missing element or one of another kind; the kind test must
    // come before the cast.
    CSequenceInstance* InstanceOf(int id) {
        CLayerElement* e = Layer_FindElement(room, id);
        if (e == nullptr || e->kind != LayerElement_Sequence) return nullptr;
        return SequenceManager::GetInstance(static_cast<CLayerSequenceElement*>(e)->instance);
    }
    // Returns the element itself, whether or not it has an instance. Searches the running room
    // unless `in` names another one.
    CLayerSequenceElement* ElementOf(int id, CRoom* in = nullptr) {
        CLayerElement* e = Layer_FindElement(in != nullptr ? in : room, id);
        return e != nullptr && e->kind == LayerElement_Sequence ? static_cast<CLayerSequenceElement*>(e) : nullptr;
    }

    CRoom* room = nullptr;
    int placed = -1, sprite = -1;
    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

TEST_F(SequenceElementBuiltinsTest, RegisteredInOrderAndCountErrorsNameTheBuiltin) {
    int create = -1, instance = -1, exists = -1;
    ASSERT_TRUE(Function_Find("layer_sequence_create", &create));
    ASSERT_TRUE(Function_Find("sequence_instance_exists", &exists));
    ASSERT_TRUE(Function_Find("layer_sequence_get_instance", &instance));
    EXPECT_LT(create, exists);
    // Function indices follow the order of registration, so the builtin registered last has index
    // count - 1, here 26.
    EXPECT_EQ(instance, Function_GetCount() - 1);
    EXPECT_EQ(Function_GetCount(), 27);
    // With a wrong argument count the call still returns the builtin's own default, which is not
    // uniform: -1 for the setter and for creation, 1 for the head direction, 0 for the existence
    // check.
    const struct {
        const char* name;
        std::vector<RValue> args;
        double result;
    } cases[] = {{"layer_sequence_headpos", {Num(placed)}, -1},
                 {"layer_sequence_get_headdir", {}, 1},
                 {"layer_sequence_create", {Str("Seq"), Num(0)}, -1},
                 {"layer_sequence_exists", {Str("Seq")}, 0}};
    for (const auto& c : cases) {
        const RValue r = CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), std::string(c.name) + "() - wrong number of arguments");
        EXPECT_EQ(N(r), c.result) << c.name;
    }
    // Kept out of the table because the kind of the result is checked too: a false boolean, not
    // the number 0.
    const RValue b = Call("sequence_instance_exists", {});
    EXPECT_EQ(RaisedError(), "sequence_instance_exists() - wrong number of arguments");
    EXPECT_EQ(b.Kind(), VALUE_BOOL);
    EXPECT_EQ(b.real, 0);
}

TEST_F(SequenceElementBuiltinsTest, MissingElementsGiveTheirDefaults) {
    const struct {
        const char* getter;
        double result;
    } cases[] = {{"layer_sequence_get_headdir", 1}, {"layer_sequence_get_headpos", -1},
                 {"layer_sequence_is_paused", -1},  {"layer_sequence_is_finished", -1},
                 {"layer_sequence_get_length", -1}, {"layer_sequence_get_speedscale", -1},
                 {"layer_sequence_get_x", -1},      {"layer_sequence_get_sequence", -1},
                 {"layer_sequence_get_instance", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(N(Call(c.getter, {Num(9999)})), c.result) << c.getter << " of a missing element";
        // The sprite's id does exist, so this covers the wrong kind of element, while 9999 covers
        // an id that is not found. Both must give the same default.
        EXPECT_EQ(N(Call(c.getter, {Num(sprite)})), c.result) << c.getter << " of a sprite element";
    }
    EXPECT_EQ(Error_RaisedCount() - errorsBefore, 0) << "missing elements are silent";
}

TEST_F(SequenceElementBuiltinsTest, ThePlacedInstanceIsReadAndMoved) {
    CSequenceInstance* i = InstanceOf(placed);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(N(Call("layer_sequence_get_length", {Num(placed)})), 60);
    EXPECT_EQ(N(Call("layer_sequence_get_x", {Num(placed)})), 5);
    // The getter hands back the instance object itself, so the pointers are compared rather than a
    // number.
    EXPECT_EQ(Call("layer_sequence_get_instance", {Num(placed)}).obj, i);
    EXPECT_EQ(Call("layer_sequence_get_sequence", {Num(placed)}).obj, SequenceManager::FindSequence("seq_sixty"));

    // x and y share one change flag, the two scales share another and the angle has its own. The
    // values are exact in binary floating point, so they can be compared for equality after being
    // stored.
    const struct {
        const char* setter;
        const char* getter;
        double value;
        uint32_t flag;
    } transforms[] = {{"layer_sequence_x", "layer_sequence_get_x", 12.5, 0x4000},
                      {"layer_sequence_y", "layer_sequence_get_y", -3, 0x4000},
                      {"layer_sequence_xscale", "layer_sequence_get_xscale", 2, 0x8000},
                      {"layer_sequence_yscale", "layer_sequence_get_yscale", 0.5, 0x8000},
                      {"layer_sequence_angle", "layer_sequence_get_angle", 90, 0x100}};
    for (const auto& t : transforms) {
        // Cleared before each setter so that the comparison below proves that this setter raised
        // its flag and no other.
        ElementOf(placed)->changeFlags = 0;
        EXPECT_EQ(N(Call(t.setter, {Num(placed), Num(t.value)})), -1);
        EXPECT_EQ(N(Call(t.getter, {Num(placed)})), t.value) << t.setter;
        EXPECT_EQ(ElementOf(placed)->changeFlags, t.flag) << t.setter;
    }

    // The head: clamped to [0, length], flagged only when it moves.
    const struct {
        // The rows depend on their order, since a flag is expected only on a change. The head
        // starts at 0, so -5 clamps to 0 and moves nothing; 1000 clamps to 60 and moves; writing
        // 60 again does not; 12.5 does.
        double written, head;
        bool flagged;
    } heads[] = {{-5, 0, false}, {1000, 60, true}, {60, 60, false}, {12.5, 12.5, true}};
    for (const auto& h : heads) {
        ElementOf(placed)->changeFlags = 0;
        Call("layer_sequence_headpos", {Num(placed), Num(h.written)});
        EXPECT_EQ(N(Call("layer_sequence_get_headpos", {Num(placed)})), h.head) << h.written;
        // The previous position is set together with the head, so the two agree after a jump.
        EXPECT_EQ(i->previousHeadPosition, h.head);
        EXPECT_EQ((ElementOf(placed)->changeFlags & 0x4000000) != 0, h.flagged) << h.written;
    }
    const struct {
        // The sign alone counts, giving 1 or -1. Zero keeps the current direction, which is why it
        // is tried once after -3 and once after 7.
        double written, direction;
    } dirs[] = {{0.5, 1}, {-3, -1}, {0, -1}, {7, 1}, {0, 1}};
    for (const auto& d : dirs) {
        Call("layer_sequence_headdir", {Num(placed), Num(d.written)});
        EXPECT_EQ(N(Call("layer_sequence_get_headdir", {Num(placed)})), d.direction) << d.written;
    }
    Call("layer_sequence_speedscale", {Num(placed), Num(-2.5)});
    EXPECT_EQ(N(Call("layer_sequence_get_speedscale", {Num(placed)})), -2.5) << "unclamped";
    // The setter writes the scale to the instance, and the getter reads it from there; the
    // element's field is a separate value.
    EXPECT_EQ(ElementOf(placed)->speedScale, 1.0f) << "the element's own speed scale stays";
}

TEST_F(SequenceElementBuiltinsTest, PauseAndPlayRestartAFinishedInstance) {
    CSequenceInstance* i = InstanceOf(placed);
    ASSERT_NE(i, nullptr);
    Call("layer_sequence_pause", {Num(placed)});
    EXPECT_EQ(N(Call("layer_sequence_is_paused", {Num(placed)})), 1);
    const struct {
        // Playing forwards restarts at 0. Playing backwards restarts at length - 1, which is 59
        // here, although the head setter accepts 60.
        float direction, head;
    } cases[] = {{1, 0}, {-1, 59}};
    for (const auto& c : cases) {
        // The finished state is forced by writing the fields directly, without running steps. A
        // head of 30 matches neither restart position, so a missing restart would show.
        i->finished = 1;
        i->headDirection = c.direction;
        i->headPosition = i->previousHeadPosition = 30;
        EXPECT_EQ(N(Call("layer_sequence_is_finished", {Num(placed)})), 1);
        Call("layer_sequence_play", {Num(placed)});
        EXPECT_EQ(N(Call("layer_sequence_is_paused", {Num(placed)})), 0);
        EXPECT_EQ(N(Call("layer_sequence_is_finished", {Num(placed)})), 0);
        EXPECT_EQ(i->headPosition, c.head) << c.direction;
        EXPECT_EQ(i->previousHeadPosition, c.head);
    }
    // An instance that is not finished keeps its head.
    i->headPosition = 17;
    Call("layer_sequence_play", {Num(placed)});
    EXPECT_EQ(i->headPosition, 17);
}

TEST_F(SequenceElementBuiltinsTest, OtherElementKindsAreRefusedWithAConsoleLine) {
    Call("layer_sequence_x", {Num(sprite), Num(40)});
    EXPECT_EQ(console.text, "layer_sequence_x() - invalid sequence element specified");
    auto* s = static_cast<CLayerSpriteElement*>(Layer_FindElement(room, sprite));
    EXPECT_EQ(s->x, 0) << "nothing changes";
    // Emptied so that the next comparison sees the text of the second call alone.
    console.text.clear();
    Call("layer_sequence_angle", {Num(9999), Num(1)});
    EXPECT_EQ(console.text, "layer_sequence_angle() - invalid sequence element specified");
    // The sprite is on the named layer, so the 0 comes from its kind. An unknown layer name also
    // gives 0, even with a valid element id.
    EXPECT_EQ(N(Call("layer_sequence_exists", {Str("Sprites"), Num(sprite)})), 0);
    EXPECT_EQ(N(Call("layer_sequence_exists", {Str("Seq"), Num(placed)})), 1);
    EXPECT_EQ(N(Call("layer_sequence_exists", {Str("Nowhere"), Num(placed)})), 0);
}

TEST_F(SequenceElementBuiltinsTest, CreationInRoomsCurrentAndNot) {
    // The layer error comes before the sequence error.
    Call("layer_sequence_create", {Str("Nowhere"), Num(0), Num(0), Str("no_such_sequence")});
    EXPECT_EQ(RaisedError(), "layer_sequence_create() - could not find specified layer in current room");
    // The layer is valid this time, so the call gets as far as looking up the sequence.
    const RValue none = Call("layer_sequence_create", {Str("Seq"), Num(0), Num(0), Str("no_such_sequence")});
    EXPECT_EQ(RaisedError(), "layer_sequence_create() - couldn't find specified sequence\n");
    EXPECT_EQ(N(none), -1);

    const int made = static_cast<int>(N(Call("layer_sequence_create", {Str("Seq"), Num(1.5), Num(2), Str("seq_sixty")})));
    ASSERT_GE(made, 0);
    EXPECT_NE(InstanceOf(made), nullptr) << "instantiated in the current room";
    EXPECT_EQ(N(Call("layer_sequence_get_x", {Num(made)})), 1.5);

    const int32_t sixty = SequenceManager::FindSequence("seq_sixty")->index;
    EXPECT_TRUE(Call("sequence_instance_exists", {Num(sixty)}).real != 0);
    // Both elements of the sequence must go before it stops existing.
    Call("layer_sequence_destroy", {Num(placed)});
    EXPECT_TRUE(Call("sequence_instance_exists", {Num(sixty)}).real != 0);
    Call("layer_sequence_destroy", {Num(made)});
    EXPECT_FALSE(Call("sequence_instance_exists", {Num(sixty)}).real != 0);

    // In a room that is not running: the element is made without an instance
    // and moves all the same.
    Layer_SetTargetRoom(1);
    // The layer is given by id and the sequence by index, where the calls above used names for
    // both.
    const int far = static_cast<int>(N(Call("layer_sequence_create", {Num(kOtherLayer), Num(0), Num(0), Num(sixty)})));
    ASSERT_GE(far, 0);
    CRoom* other = Layer_GetTargetRoom();
    ASSERT_NE(other, room);
    EXPECT_EQ(ElementOf(far, other)->instance, -1);
    // The head belongs to the instance, so without one the getter falls back to -1. The position
    // is kept in the element, so it can still be written and read below.
    EXPECT_EQ(N(Call("layer_sequence_get_headpos", {Num(far)})), -1);
    Call("layer_sequence_x", {Num(far), Num(33)});
    EXPECT_EQ(N(Call("layer_sequence_get_x", {Num(far)})), 33);
    // An element without an instance does not count: the check looks for instances of the
    // sequence, not for elements that use it.
    EXPECT_FALSE(Call("sequence_instance_exists", {Num(sixty)}).real != 0);
}

TEST_F(SequenceElementBuiltinsTest, DestroyRunsDestroyBeforeCleanUpAndDropsAnEmptyDynamicLayer) {
    CSequence* q = SequenceManager::FindSequence("seq_sixty");
    ASSERT_NE(q, nullptr);
    // The handlers are attached as members of the sequence object, under the names by which
    // destruction finds its events.
    const struct {
        const char* member;
        BuiltinHandler fn;
    } methods[] = {{"event_destroy", OnDestroy}, {"event_clean_up", OnCleanUp}};
    for (const auto& m : methods) {
        RValue method = testvalues::StructOf(JS_CreateNativeFunction(m.fn, 0, false));
        q->AddRValue(m.member, &method);
        // Tells the garbage collector that the sequence now refers to the method object, since
        // this link is made from C++ and not by script code.
        GC_WriteBarrier(q, method.obj);
    }
    CLayer* dynamic = Layer_CreateDynamic(room, 77);
    ASSERT_NE(dynamic, nullptr);
    // The id is copied now because destroying the last element removes the layer, after which
    // `dynamic` must not be used.
    const int32_t dynamicId = dynamic->id;
    const int made = static_cast<int>(N(Call("layer_sequence_create", {Num(dynamicId), Num(0), Num(0), Str("seq_sixty")})));
    ASSERT_GE(made, 0);
    Call("layer_sequence_destroy", {Num(made)});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"event_destroy", "event_clean_up"}));
    EXPECT_EQ(Layer_FindElement(room, made), nullptr);
    EXPECT_EQ(Layer_FindById(room, dynamicId), nullptr) << "the emptied dynamic layer goes";

    // Any kind of element goes by id.
    g_calls.clear();
    // The log stays empty because a sprite element has no sequence whose events could run.
    Call("layer_sequence_destroy", {Num(sprite)});
    EXPECT_EQ(Layer_FindElement(room, sprite), nullptr);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace

}  // namespace SequenceElementBuiltins_test
