/*
 * Swaps chosen entries of the game's linkage table for small test functions and builds the scene
 * that player tests run in. SetUp clears the shared test state, loads the game with the changed
 * table, starts the room, then places the stage and input instances and fills the per-player
 * globals. From then on tests write g_pad, which the bound control methods read on each call, and
 * g_hold_step, which gates the player's step. Projectile inits flow the other way, into g_inits.
 * RunOn is the way into instance scope, and it turns script exceptions into test failures.
 */
#include "gamecode/players/CharacterFixture.h"

#include "harness/GameCode.h"
#include "world/Instance_Lists.h"

// Declared here because PlayerStep takes this event's place in the table but still has to call it.
void twl_Object_o_player_Step_0(CInstance* self, CInstance* other);

namespace playertest {

Pad g_pad[2];
bool g_hold_step = false;
std::vector<InitCall> g_inits;
TWL_VARIABLE(message);

namespace {

using twl::Value;

ZVObjectBase* Me() { return reinterpret_cast<ZVObjectBase*>(twl::me.Get()); }

// The fake controls: methods of o_input answering for player args[0].
template <int Pad::*Field>
RValue& ControlOf(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("test_control", self, result);
    twl::Code body(frame, self, other);
    // With no argument p is -1, and any p other than 0 or 1 answers 0, so g_pad is not indexed
    // outside its two entries.
    const int p = argc > 0 ? static_cast<int>(args[0]->AsReal()) : -1;
    result = Value(p == 0 || p == 1 ? g_pad[p].*Field : 0);
    return result;
}
// One function per Pad field: the field is a template argument, so the method needs no data of its
// own to know which control it answers for.
template <int Pad::*Field>
constexpr CompiledScriptFunction Control = &ControlOf<Field>;

void InputCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("test_input_create", self);
    twl::Code body(frame, self, other);
    using twl::Method;
    using twl::me;
    me[game::left] = Method(Control<&Pad::left>, Me());
    me[game::right] = Method(Control<&Pad::right>, Me());
    me[game::up] = Method(Control<&Pad::up>, Me());
    me[game::down] = Method(Control<&Pad::down>, Me());
    me[game::attack] = Method(Control<&Pad::attack>, Me());
    me[game::jump] = Method(Control<&Pad::jump>, Me());
    me[game::jump1] = Method(Control<&Pad::jump1>, Me());
    me[game::rush] = Method(Control<&Pad::rush>, Me());
    me[game::cast] = Method(Control<&Pad::cast>, Me());
}

void StageCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("test_stage_create", self);
    twl::Code body(frame, self, other);
    twl::me[game::lock] = 0;
    twl::me[game::auto_] = 0;
}

RValue& RecordInit(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("test_init", self, result);
    twl::Code body(frame, self, other);
    InitCall c;
    // Object and position are copied at the moment of the call, so a record stays valid after the
    // projectile moves or is destroyed.
    c.object = Value(twl::me[game::object_index]).AsInt32();
    c.x = Value(twl::me[game::x]).AsReal();
    c.y = Value(twl::me[game::y]).AsReal();
    for (int i = 0; i < argc; ++i) c.args.push_back(args[i]->AsReal());
    g_inits.push_back(c);
    return result;
}

void ShotCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("test_shot_create", self);
    twl::Code body(frame, self, other);
    twl::me[game::init] = twl::Method(&RecordInit, Me());
}

void PlayerStep(CInstance* self, CInstance* other) {
    // The flag is read at every step, so a test can hold and release the player in the middle of a
    // run.
    if (!g_hold_step) twl_Object_o_player_Step_0(self, other);
}

}  // namespace

int CharacterLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    namespace code = zandorin::code;
    // The order matters: the full table is filled first, then the two objects are emptied, and
    // only then are the test functions entered, or they would be overwritten.
    GameCode_EmptyObjects(linkage, {"twl_Object_o_stage_", "twl_Object_o_input_"});
    linkage->scripts[code::twl_Object_o_input_Create_0].function = reinterpret_cast<void*>(&InputCreate);
    linkage->scripts[code::twl_Object_o_stage_Create_0].function = reinterpret_cast<void*>(&StageCreate);
    linkage->scripts[code::twl_Object_o_blt_p01_Create_0].function = reinterpret_cast<void*>(&ShotCreate);
    linkage->scripts[code::twl_Object_o_blt_p04_Create_0].function = reinterpret_cast<void*>(&ShotCreate);
    linkage->scripts[code::twl_Object_o_player_Step_0].function = reinterpret_cast<void*>(&PlayerStep);
    return 0;
}

void RunOn(int id, const std::function<void()>& body) {
    const bool found = GameCode_RunOn(id, [&] {
        try {
            body();
        } catch (const twl::Exception& e) {
            // A thrown struct carries its text in its message member; any other thrown value is
            // taken as the text itself.
            const twl::Value text = e.value.Kind() == VALUE_STRUCT ? twl::Member(e.value, message) : e.value;
            ADD_FAILURE() << "script error: " << (text.Kind() == VALUE_STRING ? text.AsString() : "(not a text)");
        }
    });
    // This assertion leaves only RunOn; the calling test carries on with the failure recorded.
    ASSERT_TRUE(found) << "no instance " << id;
}

void CharacterTest::SetUp() {
    g_pad[0] = g_pad[1] = Pad{};
    g_hold_step = false;
    g_inits.clear();
    ASSERT_TRUE(game.Load(TW_GAME_DATA, CharacterLinkage)) << game.Error();
    ASSERT_TRUE(game.Start(zandorin::room::r_spare)) << game.Error();
    stage = Place(zandorin::object::o_stage, 0, 0);
    input = Place(zandorin::object::o_input, 0, 0);
    // The arrays hold one element per player, index 0 and 1, and must exist before SetPlayerGlobal
    // writes single elements.
    RunOn(input, [] {
        using twl::Array;
        using twl::global;
        global[game::hp] = Array{16, 16};
        global[game::lv] = Array{0, 0};
        global[game::wpn] = Array{0, 0};
        global[game::time] = 0;
        global[game::two] = 1;
    });
}

void CharacterTest::TearDown() {
    g_pad[0] = g_pad[1] = Pad{};
    g_hold_step = false;
    g_inits.clear();
}

int CharacterTest::Place(int object, double x, double y) {
    const int id = game.CreateInstance(object, static_cast<float>(x), static_cast<float>(y));
    // A fatal assertion cannot be used in a function returning int, so a failed creation still
    // hands its negative id to the caller.
    EXPECT_GE(id, 0) << game.Error();
    return id;
}

int CharacterTest::Floor(double top) {
    // The placeholder floor block is 8 pixels wide: 50 of them span the room.
    const int id = Place(zandorin::object::o_plat, 0, top);
    Set(id, "image_xscale", 50);
    return id;
}

int CharacterTest::Boy(double x, double y, int n, double facing) {
    const int id = Place(zandorin::object::o_boy, x, y);
    Set(id, "n", n);
    Set(id, "image_xscale", facing);
    // The controls as a step with nothing held leaves them, so that a state
    // entered before the first step (an attack's start reads xi) sees them.
    for (const char* input : {"xi", "yi", "at", "jp", "jp1", "rs", "ct"}) Set(id, input, 0);
    return id;
}

void CharacterTest::SetPlayerGlobal(const twl::Variable& name, int i, double v) {
    RunOn(input, [&] { twl::global[name][i] = v; });
}

}  // namespace playertest
