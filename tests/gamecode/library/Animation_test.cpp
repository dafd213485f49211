// The animation-state machine on an o_boy of the fixture room: its Step runs
// anim_update once a frame, its user event 2 is the state's per-step logic,
// and the states' start, update and end methods log what they see.
#include <string>
#include <vector>

#include "gamecode/library/LibraryFixture.h"

namespace libtest {
namespace Animation_test {
namespace {

using twl::Array;
using twl::Struct;
using twl::Value;

// What a method saw: which one, anim, anim_prev, anim_next (when set),
// anim_index and its argument.
struct Seen {
    std::string method;
    std::string anim, prev, next;
    double index = -1, argument = -1;
};
std::vector<Seen> g_seen;

std::string Text(const Value& v) { return v.Kind() == VALUE_STRING ? v.AsString() : std::string(); }

RValue& Log(const char* method, CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame(method, self, result);
    twl::Code body(frame, self, other);
    Seen s;
    s.method = method;
    s.anim = Text(twl::me[game::anim]);
    s.prev = Text(twl::me[game::anim_prev]);
    if (twl::me[game::anim_next].Exists()) s.next = Text(twl::me[game::anim_next]);
    s.index = Value(twl::me[game::anim_index]).AsReal();
    if (argc > 0) s.argument = args[0]->AsReal();
    g_seen.push_back(s);
    return result;
}
RValue& StartMethod(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    return Log("start", self, other, result, argc, args);
}
RValue& UpdateMethod(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    return Log("update", self, other, result, argc, args);
}
RValue& EndMethod(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    return Log("end", self, other, result, argc, args);
}

ZVObjectBase* Me() { return reinterpret_cast<ZVObjectBase*>(twl::me.Get()); }

int Count(const char* method) {
    int n = 0;
    for (const Seen& s : g_seen) n += s.method == method ? 1 : 0;
    return n;
}

class Animation : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        g_seen.clear();
        boy = Place(zandorin::object::o_boy, 100, 100);
        RunOn(boy, [] {
            twl::Call(twl_Script_anim_init);
            const Value start = twl::Method(StartMethod, Me());
            const Value update = twl::Method(UpdateMethod, Me());
            twl::Call(twl_Script_anim_add, "born",
                      Struct{{"event", 2}, {"image", Array{10, 11, 12, 13}}, {"time", Array{6, 12, 18, 30}},
                             {"start", start}, {"update", update}});
            twl::Call(twl_Script_anim_add, "stand", Struct{{"event", 2}, {"image", Array{4}}, {"start", start}});
            twl::Call(twl_Script_anim_add, "idle",
                      Struct{{"event", 2}, {"image", Array{0, 1, 0, 2}}, {"time", Array{20, 40, 60, 80}}});
            twl::Call(twl_Script_anim_add, "walk",
                      Struct{{"event", 2}, {"image", Array{0, 1, 0, 2}}, {"time", Array{12, 24, 36, 48}}});
            twl::Call(twl_Script_anim_add, "blink",
                      Struct{{"event", 2}, {"image", Array{20, 21, 22, 23}}, {"time", Array{10, 20, 20, 30}}, {"update", update}});
            twl::Call(twl_Script_anim_add, "pulse",
                      Struct{{"event", 2}, {"image", Array{7}}, {"time", Array{5}}, {"update", update}});
        });
        g_step = [](CInstance*) { twl::Call(twl_Script_anim_update); };
        g_user = [](CInstance*) { ++userEvents; };
        g_cleanup = [](CInstance*) { twl::Call(twl_Script_anim_destroy); };
        userEvents = 0;
    }
    void Switch(CompiledScriptFunction fn, const char* name) {
        RunOn(boy, [&] { twl::Call(fn, name); });
    }
    std::string Anim() const { return game.InstanceText(boy, "anim"); }

    int boy = -1;
    static int userEvents;
};
int Animation::userEvents = 0;

TEST_F(Animation, InitLeavesTheMachineIdle) {
    EXPECT_EQ(Anim(), "");
    EXPECT_EQ(game.InstanceText(boy, "anim_prev"), "");
    EXPECT_EQ(Num(boy, "anim_event"), 0);
    EXPECT_EQ(Num(boy, "image_speed"), 0);
    RValue next;
    EXPECT_FALSE(game.ReadInstance(boy, "anim_next", &next) && next.Kind() != VALUE_UNSET);
    ASSERT_TRUE(game.Step(5)) << game.Error();
    EXPECT_EQ(userEvents, 0) << "an idle machine runs no user event";
}

// A record with time [6, 12, 18, 30] entered outside anim_update: the frame
// changes at calls 6, 12, 18 and wraps at 30; anim_time counts the cycle.
TEST_F(Animation, ThresholdsChangeTheFrameAtTheirCalls) {
    Switch(twl_Script_anim_switch, "born");
    EXPECT_EQ(Num(boy, "image_index"), 10);
    EXPECT_EQ(Num(boy, "anim_event"), 2);
    const int thresholds[] = {6, 12, 18, 30};
    const int images[] = {10, 11, 12, 13};
    std::vector<int> changes;
    double last = Num(boy, "image_index");
    for (int call = 1; call <= 65; ++call) {
        ASSERT_TRUE(game.Step(1)) << game.Error();
        const int inCycle = call % 30;
        int position = 0;
        while (position < 3 && inCycle >= thresholds[position]) ++position;
        EXPECT_EQ(Num(boy, "anim_index"), position) << "call " << call;
        EXPECT_EQ(Num(boy, "anim_time"), inCycle) << "call " << call;
        EXPECT_EQ(Num(boy, "image_index"), images[position]) << "call " << call;
        if (Num(boy, "image_index") != last) changes.push_back(call);
        last = Num(boy, "image_index");
    }
    EXPECT_EQ(changes, (std::vector<int>{6, 12, 18, 30, 36, 42, 48, 60}));
    EXPECT_EQ(userEvents, 65);
    // update ran at each change with the new position, the wrap included.
    std::vector<double> positions;
    for (const Seen& s : g_seen)
        if (s.method == "update") positions.push_back(s.argument);
    EXPECT_EQ(positions, (std::vector<double>{1, 2, 3, 0, 1, 2, 3, 0}));
    EXPECT_EQ(Count("start"), 1);
}

TEST_F(Animation, SwitchingToTheCurrentStateDoesNothingAndForceRestartsIt) {
    Switch(twl_Script_anim_switch, "born");
    ASSERT_TRUE(game.Step(8)) << game.Error();
    ASSERT_EQ(Num(boy, "anim_index"), 1);
    ASSERT_EQ(Count("start"), 1);

    Switch(twl_Script_anim_switch, "born");
    EXPECT_EQ(Num(boy, "anim_index"), 1);
    EXPECT_EQ(Num(boy, "anim_time"), 8);
    EXPECT_EQ(Count("start"), 1);

    Switch(twl_Script_anim_switch_force, "born");
    EXPECT_EQ(Num(boy, "anim_index"), 0);
    EXPECT_EQ(Num(boy, "anim_time"), 0);
    EXPECT_EQ(Num(boy, "image_index"), 10);
    EXPECT_EQ(Count("start"), 2);
    EXPECT_EQ(Anim(), "born");

    // Forced to another name, it is a plain switch.
    Switch(twl_Script_anim_switch_force, "stand");
    EXPECT_EQ(Anim(), "stand");
    EXPECT_EQ(game.InstanceText(boy, "anim_prev"), "born");
    EXPECT_EQ(Num(boy, "image_index"), 4);
    EXPECT_EQ(Count("start"), 3);
    // The start method saw the new state set up.
    EXPECT_EQ(g_seen.back().anim, "stand");
    EXPECT_EQ(g_seen.back().index, 0);
}

// The end method sees anim and anim_prev naming the state left and anim_next
// the one entered; restart runs none and leaves anim_prev and anim_next.
TEST_F(Animation, TheEndMethodRunsWhenItsStateIsLeft) {
    RunOn(boy, [] {
        twl::Call(twl_Script_anim_end, "born", twl::Method(EndMethod, Me()));
        // A second end method for the same state is ignored.
        twl::Call(twl_Script_anim_end, "born", twl::Method(StartMethod, Me()));
    });
    Switch(twl_Script_anim_switch, "born");
    Switch(twl_Script_anim_restart, "");
    EXPECT_EQ(Count("end"), 0);
    Switch(twl_Script_anim_switch, "stand");
    ASSERT_EQ(Count("end"), 1);
    const Seen* end = nullptr;
    for (const Seen& s : g_seen)
        if (s.method == "end") end = &s;
    EXPECT_EQ(end->anim, "born");
    EXPECT_EQ(end->prev, "born");
    EXPECT_EQ(end->next, "stand");
    Switch(twl_Script_anim_restart, "");
    EXPECT_EQ(game.InstanceText(boy, "anim_prev"), "born");
    EXPECT_EQ(game.InstanceText(boy, "anim_next"), "stand");
    EXPECT_EQ(Count("start"), 4);  // born, its restart, stand, its restart
}

TEST_F(Animation, ASecondRecordUnderANameIsIgnored) {
    RunOn(boy, [] {
        twl::Call(twl_Script_anim_add, "stand", Struct{{"event", 3}, {"image", Array{9}}});
    });
    Switch(twl_Script_anim_switch, "stand");
    EXPECT_EQ(Num(boy, "anim_event"), 2);
    EXPECT_EQ(Num(boy, "image_index"), 4);
}

// Table of timings: a record without time never moves (its user event still
// runs); a single position with time [5] calls update with 0 at each wrap;
// equal consecutive thresholds show a position for exactly one step.
TEST_F(Animation, TimingTable) {
    struct Case {
        const char* state;
        int calls;
        std::vector<int> images;  // image_index after each call
        int updates;
    };
    const Case cases[] = {
        {"stand", 4, {4, 4, 4, 4}, 0},
        {"pulse", 11, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, 2},
        {"blink", 31, {20, 20, 20, 20, 20, 20, 20, 20, 20, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 22,
                       23, 23, 23, 23, 23, 23, 23, 23, 23, 20, 20}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        g_seen.clear();
        userEvents = 0;
        Switch(twl_Script_anim_switch, c.state);
        for (int call = 0; call < c.calls; ++call) {
            ASSERT_TRUE(game.Step(1)) << game.Error();
            EXPECT_EQ(Num(boy, "image_index"), c.images[call]) << "call " << call + 1;
        }
        EXPECT_EQ(Count("update"), c.updates);
        EXPECT_EQ(userEvents, c.calls);
    }
}

// anim_switch_keep carries the position and the count into a state with the
// same frames at another speed; the first update compares the kept count with
// the new thresholds.
TEST_F(Animation, SwitchKeepCarriesThePositionAndCount) {
    Switch(twl_Script_anim_switch, "idle");
    ASSERT_TRUE(game.Step(15)) << game.Error();
    ASSERT_EQ(Num(boy, "anim_time"), 15);
    Switch(twl_Script_anim_switch_keep, "walk");
    EXPECT_EQ(Num(boy, "anim_index"), 0);
    EXPECT_EQ(Num(boy, "anim_time"), 15);
    EXPECT_EQ(game.InstanceText(boy, "anim_prev"), "idle");
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_EQ(Num(boy, "anim_index"), 1) << "16 is past walk's 12 at once";
    EXPECT_EQ(Num(boy, "image_index"), 1);
}

// A switch made inside the user event is counted in the same call.
TEST_F(Animation, ASwitchInsideTheUserEventCountsInTheSameCall) {
    Switch(twl_Script_anim_switch, "stand");
    g_user = [](CInstance*) { twl::Call(twl_Script_anim_switch, "born"); };
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_EQ(Anim(), "born");
    EXPECT_EQ(Num(boy, "anim_time"), 1);
}

// An instance that destroys itself in its state's user event: its clean-up
// ran anim_destroy, anim_update returns at once (no frame change, no update
// method), and the instance leaves the room.
TEST_F(Animation, ASelfDestroyInsideTheUserEventReturnsAtOnce) {
    Switch(twl_Script_anim_switch, "born");
    ASSERT_TRUE(game.Step(5)) << game.Error();
    const double map = Num(boy, "anim_map");
    const double endmap = Num(boy, "anim_endmap");
    g_user = [](CInstance*) { game::instance_destroy(); };
    g_seen.clear();
    const int id = boy;
    bool mapsGone = false;
    g_step = [&](CInstance*) {
        twl::Call(twl_Script_anim_update);
        mapsGone = !game::ds_exists(map, 1) && !game::ds_exists(endmap, 1);
        EXPECT_EQ(Value(twl::me[game::anim_event]).AsReal(), 0);
        EXPECT_EQ(Value(twl::me[game::anim_time]).AsReal(), 5) << "the count did not move";
    };
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_TRUE(mapsGone);
    EXPECT_EQ(Count("update"), 0);
    EXPECT_TRUE(game.InstancesOf(zandorin::object::o_boy).empty());
    bool recorded = false;
    for (const InstanceRecord& r : game.Destroyed()) recorded |= r.id == id;
    EXPECT_TRUE(recorded);
}

// Entering a name never registered fails on the record's event, after the
// names moved; the error names the library function.
TEST_F(Animation, AnUnregisteredStateIsAScriptError) {
    Switch(twl_Script_anim_switch, "stand");
    g_step = [](CInstance*) { twl::Call(twl_Script_anim_switch, "fly"); };
    EXPECT_FALSE(game.Step(1));
    ASSERT_TRUE(game.Failed());
    bool named = false;
    for (const std::string& frame : game.ScriptError().stack) named |= frame.find("twl_Script_anim_switch") != std::string::npos;
    EXPECT_TRUE(named) << game.Error();
}

// The machine used on an instance that never ran anim_init: its map index is
// unset, and converting it raises the runtime's error.
TEST_F(Animation, AddingStatesBeforeInitIsAScriptError) {
    const int bare = Place(zandorin::object::o_boy, 200, 100);
    g_step = [bare](CInstance* self) {
        if (Find(bare) == self)
            twl::Call(twl_Script_anim_add, "stand", Struct{{"event", 2}, {"image", Array{4}}});
    };
    EXPECT_FALSE(game.Step(1));
    EXPECT_NE(game.Error().find("unset"), std::string::npos) << game.Error();
}

}  // namespace
}  // namespace Animation_test
}  // namespace libtest
