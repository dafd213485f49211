// Time sources and call_later, driven through their builtins in a small game
// whose frames run on the fake clock (room speed 60: every frame and every
// iteration is 16,666 microseconds).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "functions/Function/Function_Time.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/TimeSource.h"

namespace TimeSource_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// What the callback saw, call by call: its first argument (-1 without).
std::vector<double> g_calls;
// One entry per call, in step with g_calls until a test clears only g_calls, as the call_later and
// per-frame tests do.
std::vector<std::vector<std::string>> g_callArgs;
// Runs inside the callback when set.
std::function<void()> g_during;

// Stands behind every callback the tests hand out, installed as the method's native function. It
// stores what it was given before doing anything else, so a test can compare whole call histories
// afterwards.
void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    g_calls.push_back(argc > 0 ? args[0].AsReal() : -1.0);
    std::vector<std::string> texts;
    for (int i = 0; i < argc; ++i) {
        // Turns each argument into comparable text: a string as it is, a struct as its slot "v"
        // cut to an int (42 gives "42"), other values through std::to_string, so a 7 reads
        // "7.000000".
        if (args[i].Kind() == VALUE_STRING) texts.push_back(args[i].AsString());
        else if (args[i].Kind() == VALUE_STRUCT) {
            RValue* v = ZVObjectBase::FindSlotByName(args[i].obj, "v");
            texts.push_back(v != nullptr ? std::to_string(static_cast<int>(v->AsReal())) : "missing");
        } else texts.push_back(std::to_string(args[i].AsReal()));
    }
    g_callArgs.push_back(texts);
    // The hook runs after the call is recorded, so a hook that looks at g_calls.size() counts the
    // current call too: it sees 2 during the second call.
    if (g_during) g_during();
    result.InitReal(0);
}

// One room at speed 60 and no objects, so nothing but time sources produces calls. The speed gives
// the 1000000 / 60 = 16,666 microseconds a frame that the expected tables are worked out from.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0}, 1);
    twdata::Room r;
    r.name = "rm_time";
    r.speed = 60;
    twdata::AddRooms(w, {r});
    return BuildGameFile(w);
}

// Tests go through the builtins by name, let frames pass with Frames, then compare g_calls and the
// captured console text. Time sources, the console pointer and the recording globals belong to the
// process, so SetUp and TearDown both put them in order.
class TimeSourceGame : public WorldGameTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        Function_AddRegistrar(FUNCTION_FAMILY_TIME, 0, InitTimeSourceFunctions);
        LoadGame(WriteGame(), FillNoCodeLinkage);
        // Sources outlive a test unless reset, and leftovers would upset the checks that
        // TimeSource_CountAll is 0.
        TimeSource_ResetAll();
        g_calls.clear();
        g_callArgs.clear();
        g_during = nullptr;
        saved = DebugConsole;
        // The console is replaced by the fixture's own member, which dies with the fixture;
        // TearDown must put the saved pointer back or the global would dangle.
        DebugConsole = &log;
        Error_SetSuppressed(true);
        Method_CreateEmpty(&callback);
        static_cast<CScriptRef*>(callback.obj)->native = Record;
        GC_AddRoot(callback.obj);  // the test's own reference, as a global would hold it
        Run_Start();
    }
    // The hook goes first because its lambda captures locals of a test body that has already
    // returned. The sources are reset before the callback loses its root, so none is left to call
    // it.
    void TearDown() override {
        g_during = nullptr;
        TimeSource_ResetAll();
        GC_RemoveRoot(callback.obj);
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        DebugConsole = saved;
        WorldGameTest::TearDown();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) MainLoop_Iterate();
    }
    // time_source_create on the game root; the callback gets the tag as its argument.
    double Create(double period, int units, double reps = 1, double tag = 0, double parent = TIME_SOURCE_GAME_ROOT) {
        // The tag travels in a one-element array, so it arrives as args[0] and g_calls shows which
        // source fired. The new source does not count until time_source_start; reps of -1 repeats
        // forever.
        return Call("time_source_create",
                    {Num(parent), Num(period), Num(units), callback, ArrayValue({tag}), Num(reps)})
            .AsReal();
    }
    double Number(const char* name, double index) { return Call(name, {Num(index)}).AsReal(); }
    bool Undefined(const char* name, double index) { return Call(name, {Num(index)}).Kind() == VALUE_UNDEFINED; }
    // Swapping empties the captured text, so each check sees only what was printed since the
    // previous one.
    std::string TakeLog() {
        std::string out;
        out.swap(log.text);
        return out;
    }

    RValue callback;
    CaptureConsole log;
    // Holds the console that was in place before the test, for TearDown to restore.
    tagIConsole* saved = nullptr;
};

// Declared first: the first source a script makes in the process is 3.
TEST_F(TimeSourceGame, RootsAndIndicesNeverReused) {
    EXPECT_EQ(TimeSource_RealTimeRoot()->index, 0);
    EXPECT_EQ(TimeSource_GameRoot()->index, 1);
    EXPECT_EQ(TimeSource_CallLaterRoot()->index, 2);
    const double first = Create(1, TIME_SOURCE_FRAMES);
    // Holds only if no script source was made earlier in the process; the other tests ask for 3 or
    // more instead, since indices keep rising from test to test.
    EXPECT_EQ(first, 3);
    Call("time_source_destroy", {Num(first)});
    EXPECT_FALSE(Call("time_source_exists", {Num(first)}).AsBool());
    EXPECT_EQ(Create(1, TIME_SOURCE_FRAMES), first + 1) << "a destroyed source's index is not handed out again";

    // Scripts see the real-time and game roots, not the call-later root.
    EXPECT_TRUE(Call("time_source_exists", {Num(0)}).AsBool());
    EXPECT_TRUE(Call("time_source_exists", {Num(1)}).AsBool());
    // The root was reached above through TimeSource_CallLaterRoot, so index 2 is taken; only the
    // script lookup refuses it.
    EXPECT_FALSE(Call("time_source_exists", {Num(2)}).AsBool());
    EXPECT_EQ(Number("time_source_get_state", 1), TIME_SOURCE_ACTIVE);
    // Drops anything the exists calls may have printed, so that the empty-log check below judges
    // the getters alone.
    TakeLog();
    // Getters of the wrong kind answer undefined without a message.
    EXPECT_TRUE(Undefined("time_source_get_state", 0));
    EXPECT_TRUE(Undefined("time_source_get_period", 1));
    EXPECT_TRUE(Undefined("time_source_get_parent", 0));
    EXPECT_EQ(TakeLog(), "");
    // The answer is the same undefined as for a wrong kind of source; only the console message
    // tells a missing index apart.
    EXPECT_TRUE(Undefined("time_source_get_period", 999));
    EXPECT_EQ(TakeLog(), "Error: Index 999 does not correspond to an existing time source\n");
}

// Each row is one time_source_create call. A row with made set must give a usable source and the
// exact warning; the others must raise the error, return -1 and leave the source count as it was.
TEST_F(TimeSourceGame, ConfigurationChecks) {
    struct Case {
        const char* what;
        std::vector<RValue> args;
        bool made;
        double period;  // as time_source_get_period reads it
        // Compared in full for a source that was made. For a refused one it need only occur
        // somewhere in the log, and an empty text means the log is not looked at.
        const char* warning;
        const char* error;
    };
    const RValue cb = callback;
    // Arguments run parent, period, units (0 seconds, 1 frames), callback, callback arguments,
    // repetitions, expiry type. Bad periods are corrected with a warning, 2.5 frames to 2 and 0
    // frames to 1, while the other bad values refuse the source.
    const Case cases[] = {
        {"frames 2.5 become 2", {Num(1), Num(2.5), Num(1), cb}, true, 2,
         "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n", ""},
        {"frames 0 become 1", {Num(1), Num(0), Num(1), cb}, true, 1,
         "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n", ""},
        {"seconds 0 become 1e-6", {Num(1), Num(0), Num(0), cb}, true, 0.000001,
         "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n", ""},
        {"seconds 0.25", {Num(1), Num(0.25), Num(0), cb}, true, 0.25, "", ""},
        {"three arguments", {Num(1), Num(1), Num(0)}, false, 0, "", "time_source_create: 4-7 arguments are required"},
        {"eight arguments", {Num(1), Num(1), Num(0), cb, ArrayValue({}), Num(1), Num(1), Num(0)}, false, 0, "",
         "time_source_create: 4-7 arguments are required"},
        {"units 2", {Num(1), Num(1), Num(2), cb}, false, 0,
         "Error: Time source units were invalid and so the period could not be validated.\n",
         "Illegal time source unit type: 2"},
        {"callback text", {Num(1), Num(1), Num(0), Str("f")}, false, 0, "",
         "Time source callback must be a method or function"},
        {"arguments not an array", {Num(1), Num(1), Num(0), cb, Num(4)}, false, 0, "",
         "Time source callback arguments must be an array"},
        {"reps 0", {Num(1), Num(1), Num(0), cb, ArrayValue({}), Num(0)}, false, 0, "",
         "Illegal time source repetition value: 0"},
        {"reps -2", {Num(1), Num(1), Num(0), cb, ArrayValue({}), Num(-2)}, false, 0, "",
         "Illegal time source repetition value: -2"},
        {"expiry 2", {Num(1), Num(1), Num(0), cb, ArrayValue({}), Num(1), Num(2)}, false, 0, "",
         "Illegal time source expiry type: 2"},
    };
    for (const Case& c : cases) {
        const int before = TimeSource_CountAll();
        TakeLog();
        const double index = CallArgs("time_source_create", c.args).AsReal();
        EXPECT_EQ(RaisedError(), c.error) << c.what;
        // Taken before the getters below run, so their output cannot mix with the warning under
        // test.
        std::string log = TakeLog();
        if (c.made) {
            EXPECT_GE(index, 3) << c.what;
            EXPECT_DOUBLE_EQ(Number("time_source_get_period", index), c.period) << c.what;
            EXPECT_EQ(Number("time_source_get_state", index), TIME_SOURCE_INITIAL) << c.what;
            EXPECT_EQ(log, c.warning) << c.what;
        } else {
            EXPECT_EQ(index, -1) << c.what;
            // Refusal must come without a half-made source staying registered; the count before
            // the call shows that.
            EXPECT_EQ(TimeSource_CountAll(), before) << c.what << ": nothing is left behind";
            if (c.warning[0] != '\0') {
                EXPECT_NE(log.find(c.warning), std::string::npos) << c.what << log;
            }
        }
    }
    TakeLog();
    // An unknown parent also gives -1, and the reason is looked for on the console.
    EXPECT_EQ(Call("time_source_create", {Num(77), Num(1), Num(1), cb}).AsReal(), -1);
    EXPECT_EQ(TakeLog(), "Error: Index 77 does not correspond to an existing time source\n");
}

TEST_F(TimeSourceGame, RepetitionsRunOutAndStartRestartsThem) {
    const double s = Create(1, TIME_SOURCE_FRAMES, 3, 7);
    Frames(2);
    EXPECT_TRUE(g_calls.empty()) << "a new source waits in its initial state";
    // With a period of one frame, the three repetitions are used up in the first three of the six
    // frames; the rest show that the source has stopped by itself.
    Call("time_source_start", {Num(s)});
    Frames(6);
    EXPECT_EQ(g_calls, (std::vector<double>{7, 7, 7}));
    EXPECT_EQ(Number("time_source_get_state", s), TIME_SOURCE_STOPPED);
    EXPECT_EQ(Number("time_source_get_reps_completed", s), 3);
    EXPECT_EQ(Number("time_source_get_reps_remaining", s), 0);
    EXPECT_EQ(Number("time_source_get_time_remaining", s), 0);
    // Starting a stopped source grants a fresh set of three repetitions but keeps the completed
    // counter, which therefore reads 3 + 3 = 6 afterwards.
    Call("time_source_start", {Num(s)});
    Frames(5);
    EXPECT_EQ(g_calls.size(), 6u);
    EXPECT_EQ(Number("time_source_get_reps_completed", s), 6);
    // Reset: back to the initial state with the counters cleared.
    Call("time_source_reset", {Num(s)});
    EXPECT_EQ(Number("time_source_get_state", s), TIME_SOURCE_INITIAL);
    EXPECT_EQ(Number("time_source_get_reps_completed", s), 0);
    EXPECT_EQ(Number("time_source_get_reps_remaining", s), 3);
}

// Three endless sources run side by side, and each frame's calls are compared as a list, so both
// the frame and the order within it are checked.
TEST_F(TimeSourceGame, SecondsAndFramesCountOnTheFrameClock) {
    // Periods shorter than a frame fire once a frame, not more.
    const double fast = Create(0.001, TIME_SOURCE_SECONDS, -1, 1);
    // 50 ms: 16,666 us a frame reaches it in the fourth frame.
    const double slow = Create(0.05, TIME_SOURCE_SECONDS, -1, 2);
    const double frames = Create(2, TIME_SOURCE_FRAMES, -1, 3);
    // Started in the order they were created, which is also the order their tags take within a
    // frame.
    for (double s : {fast, slow, frames}) Call("time_source_start", {Num(s)});
    std::vector<std::vector<double>> perFrame;
    for (int f = 0; f < 8; ++f) {
        // Clearing before each frame makes every entry of perFrame the calls of that frame alone.
        g_calls.clear();
        Frames(1);
        perFrame.push_back(g_calls);
    }
    // Time past the period carries over. Three frames make 49,998 us, just short of 50,000, so tag
    // 2 first fires in frame 4. Six make 99,996, so it fires again in frame 7; dropping the excess
    // at frame 4 would move that to frame 8.
    const std::vector<std::vector<double>> expected = {{1},    {1, 3}, {1},    {1, 2, 3},
                                                       {1},    {1, 3}, {1, 2}, {1, 3}};
    EXPECT_EQ(perFrame, expected);
    EXPECT_TRUE(Undefined("time_source_get_reps_remaining", fast)) << "forever reads as the failure value";
    EXPECT_EQ(Number("time_source_get_units", frames), 1);
    EXPECT_EQ(Number("time_source_get_parent", frames), 1);
}

TEST_F(TimeSourceGame, CallLaterFiresAndCancels) {
    // No time_source_start follows: a call_later source runs as soon as it is made.
    const double once = Call("call_later", {Num(2), Num(TIME_SOURCE_FRAMES), callback}).AsReal();
    EXPECT_GE(once, 3);
    TakeLog();
    EXPECT_TRUE(Undefined("time_source_get_state", once)) << "call_later sources are not found by scripts";
    Frames(4);
    // call_later passes the callback no arguments here, which Record notes as -1.
    EXPECT_EQ(g_calls, (std::vector<double>{-1}));
    // The count leaves out the three built-in roots, so 0 means that no made source remains.
    EXPECT_EQ(TimeSource_CountAll(), 0) << "gone after its one repetition";
    TakeLog();
    Call("call_cancel", {Num(once)});
    EXPECT_EQ(TakeLog(), "Error: Index " + std::to_string(static_cast<int>(once)) +
                             " does not correspond to an existing time source\n");
    // call_cancel does reach the call-later root, unlike time_source_exists, and refuses it for
    // being built in.
    Call("call_cancel", {Num(2)});
    EXPECT_EQ(TakeLog(), "Error: Cannot destroy a built-in time source\n");

    // A repeating one that cancels itself from inside its second call.
    g_calls.clear();
    // The fourth argument of 1 makes it repeat, so only the cancel can end it.
    const double repeating = Call("call_later", {Num(1), Num(TIME_SOURCE_FRAMES), callback, Num(1)}).AsReal();
    g_during = [&] {
        if (g_calls.size() == 2) Call("call_cancel", {Num(repeating)});
    };
    // The calls fall in frames 1 and 2; the three further frames must stay silent after the
    // cancel.
    Frames(5);
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(TimeSource_CountAll(), 0);
    // Cancelling from inside the source's own callback is an ordinary cancel and prints no
    // message.
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(TimeSourceGame, DestroyingParentsAndBuiltIns) {
    const double parent = Create(10, TIME_SOURCE_FRAMES);
    // Repetitions and tag are spelled out with their defaults just to reach the parent argument.
    const double child = Create(10, TIME_SOURCE_FRAMES, 1, 0, parent);
    EXPECT_EQ(Number("time_source_get_parent", child), parent);
    // Read at once: the array is the collector's once frames run.
    EXPECT_EQ(Elements(Call("time_source_get_children", {Num(parent)})), (std::vector<double>{child}));
    TakeLog();
    Call("time_source_destroy", {Num(parent)});
    EXPECT_EQ(TakeLog(), "Error: Cannot destroy the time source (index " + std::to_string(static_cast<int>(parent)) +
                             ") until its children have been destroyed\n");
    EXPECT_TRUE(Call("time_source_exists", {Num(parent)}).AsBool());
    Call("time_source_destroy", {Num(0)});
    EXPECT_EQ(TakeLog(), "Error: Cannot destroy a built-in time source\n");
    // Stop is refused for the game root, though pause and resume work on it, as the next test
    // shows.
    Call("time_source_stop", {Num(1)});
    EXPECT_EQ(TakeLog(), "Error: Cannot stop a built-in time source\n");
    Call("time_source_pause", {Num(0)});
    EXPECT_EQ(TakeLog(), "Error: Cannot change the state of a stateless built-in time source\n");
    // The second argument of 1 takes the children along, where the plain destroy above was refused
    // because of them.
    Call("time_source_destroy", {Num(parent), Num(1)});
    EXPECT_FALSE(Call("time_source_exists", {Num(parent)}).AsBool());
    EXPECT_FALSE(Call("time_source_exists", {Num(child)}).AsBool());
    EXPECT_EQ(TimeSource_CountAll(), 0);

    // A source destroying itself from its callback is removed after it returns.
    const double self = Create(1, TIME_SOURCE_FRAMES, -1, 5);
    Call("time_source_start", {Num(self)});
    g_during = [&] { Call("time_source_destroy", {Num(self)}); };
    Frames(3);
    EXPECT_EQ(g_calls, (std::vector<double>{5}));
    EXPECT_EQ(TimeSource_CountAll(), 0);
}

// Three children in different states show that pausing the root changes only the active one, and
// that resuming wakes only that one again.
TEST_F(TimeSourceGame, PausingTheGameRootReachesOnlyWhatItPaused) {
    const double running = Create(5, TIME_SOURCE_FRAMES);
    const double initial = Create(5, TIME_SOURCE_FRAMES);
    const double stopped = Create(5, TIME_SOURCE_FRAMES);
    Call("time_source_start", {Num(running)});
    Call("time_source_start", {Num(stopped)});
    // Started and then stopped, since a source that was merely created would still be in its
    // initial state.
    Call("time_source_stop", {Num(stopped)});
    Frames(2);
    EXPECT_EQ(Number("time_source_get_time_remaining", running), 3);
    Call("time_source_pause", {Num(1)});
    EXPECT_EQ(Number("time_source_get_state", 1), TIME_SOURCE_PAUSED);
    EXPECT_EQ(Number("time_source_get_state", running), TIME_SOURCE_PAUSED);
    EXPECT_EQ(Number("time_source_get_state", initial), TIME_SOURCE_INITIAL);
    EXPECT_EQ(Number("time_source_get_state", stopped), TIME_SOURCE_STOPPED);
    Frames(4);
    EXPECT_EQ(Number("time_source_get_time_remaining", running), 3) << "paused sources do not count";
    Call("time_source_resume", {Num(1)});
    EXPECT_EQ(Number("time_source_get_state", 1), TIME_SOURCE_ACTIVE);
    EXPECT_EQ(Number("time_source_get_state", running), TIME_SOURCE_ACTIVE);
    EXPECT_EQ(Number("time_source_get_state", initial), TIME_SOURCE_INITIAL);
    EXPECT_EQ(Number("time_source_get_state", stopped), TIME_SOURCE_STOPPED);
    // The remaining 3 frames run out here: 2 before the pause and 3 after make the period of 5,
    // and the 4 paused frames count for nothing. The other two sources add no call.
    Frames(3);
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(TimeSourceGame, BeatConversions) {
    // Both directions divide 60 by the value: 60 / 120 = 0.5 and 60 / 0.5 = 120. Zero and negative
    // input give infinity.
    EXPECT_EQ(Call("time_bpm_to_seconds", {Num(120)}).AsReal(), 0.5);
    EXPECT_EQ(Call("time_seconds_to_bpm", {Num(0.5)}).AsReal(), 120);
    EXPECT_TRUE(std::isinf(Call("time_seconds_to_bpm", {Num(0)}).AsReal()));
    EXPECT_TRUE(std::isinf(Call("time_bpm_to_seconds", {Num(-3)}).AsReal()));
}

TEST_F(TimeSourceGame, CallbacksAndArgumentCopiesSurviveCollections) {
    GC_Enable(true);
    RValue method;
    // A method of its own is needed, because the fixture's callback is a collector root and would
    // survive whether or not the source kept it alive.
    Method_CreateEmpty(&method);
    static_cast<CScriptRef*>(method.obj)->native = Record;
    RValue data = testvalues::Kind(VALUE_STRUCT);
    data.obj = Struct_Create(nullptr);
    data.obj->AddReal("v", 42);
    RValue list = ArrayValue({0, 0});
    // ArrayValue fills the list with numbers, so each placeholder is freed before a string and a
    // struct take its slot.
    RValue_Free(&list.arr->items[0]);
    RValue_InitString(&list.arr->items[0], "kept");
    RValue_Free(&list.arr->items[1]);
    RValue_Copy(&list.arr->items[1], &data);
    // Raw addresses, kept only to ask GC_IsInTable about them. They hold nothing alive and must
    // not be followed once the source is gone.
    ZVObjectBase* methodObject = method.obj;
    ZVObjectBase* dataObject = data.obj;
    const double s =
        Call("time_source_create", {Num(1), Num(1), Num(TIME_SOURCE_FRAMES), method, list, Num(-1)}).AsReal();
    ASSERT_GE(s, 3);
    // Only the source refers to them now.
    method = RValue();
    data = RValue();
    list = RValue();
    for (int i = 0; i < 3; ++i) GC_Collect(4);
    // The collector has a thread of its own; waiting for it keeps the table lookups from racing
    // its work.
    GC_WaitForThread();
    EXPECT_TRUE(GC_IsInTable(methodObject));
    EXPECT_TRUE(GC_IsInTable(dataObject));
    Call("time_source_start", {Num(s)});
    Frames(2);
    ASSERT_EQ(g_callArgs.size(), 2u);
    // The second call is the one compared, so the stored arguments must also outlast a first use.
    EXPECT_EQ(g_callArgs[1], (std::vector<std::string>{"kept", "42"}));
    // Destroyed, the source lets them go.
    Call("time_source_destroy", {Num(s)});
    for (int i = 0; i < 3; ++i) GC_Collect(4);
    GC_WaitForThread();
    EXPECT_FALSE(GC_IsInTable(methodObject));
    EXPECT_FALSE(GC_IsInTable(dataObject));
}

}  // namespace

}  // namespace TimeSource_test
