/*
 * Builds the code table the stage tests run on: StageLinkage fills it, keeps the code of o_stage,
 * then points chosen Create slots at the functions defined here. Those functions set variables and
 * bind methods on the new instance, so the stage reaches them through that instance. Tests steer
 * them through g_setup, g_bossHp and g_jump, which are read only when a Create or method runs, and
 * read back g_music and g_inits. These globals outlive a single test, so ResetStandIns has to run
 * between tests.
 */
#include "gamecode/stages/StageLinkage.h"

#include <cmath>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "world/Instance.h"

namespace stagetest {

Setup g_setup;
double g_bossHp = 40;
bool g_jump[2] = {false, false};
std::vector<MusicCall> g_music;
std::vector<InitCall> g_inits;

// Resets only the C++ globals. Values already copied into the game, such as the hp a boss took
// from g_bossHp, stay as they are.
void ResetStandIns() {
    g_setup = Setup{};
    g_bossHp = 40;
    g_jump[0] = g_jump[1] = false;
    g_music.clear();
    g_inits.clear();
}

}  // namespace stagetest

namespace game {
TWL_VARIABLE(stopped);
TWL_VARIABLE(made_at_step);
TWL_VARIABLE(worked);
TWL_VARIABLE(opened);
}

namespace {

using namespace stagetest;
namespace code = zandorin::code;

// Gives -1 when no harness is current, so a recorder can still store its call instead of
// dereferencing null.
long long FrameNow() {
    GameHarness* h = GameHarness::Current();
    return h != nullptr ? h->Frame() : -1;
}

// Overwrites whatever the caller left in result and hands the same reference back, so a method
// with nothing to answer can end in one return.
RValue& Undefined(RValue& result) {
    result = RValue();
    return result;
}

RValue& BgmPlay(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
    // An argument left out is stored as -1, so a passed -1 looks the same in the record.
    g_music.push_back({FrameNow(), "play", GameCode_ArgNumber(argc, args, 0, -1)});
    return Undefined(result);
}

RValue& BgmStop(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
    g_music.push_back({FrameNow(), "stop", GameCode_ArgNumber(argc, args, 0, -1)});
    return Undefined(result);
}

RValue& Jump(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
    // With no argument n becomes -1. The range test below comes before g_jump[n] and
    // short-circuits, so any n other than 0 or 1 answers 0 without reading outside the array.
    const int n = static_cast<int>(GameCode_ArgNumber(argc, args, 0, -1));
    result = RValue();
    result.InitReal((n == 0 || n == 1) && g_jump[n] ? 1.0 : 0.0);
    return result;
}

RValue& Stop(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    // Adds to a variable that PlayerCreate has set to 0; the count belongs to the one player, not
    // to both.
    GameCode_Run("test_stop", self, other, [] { twl::me[game::stopped] += 1; });
    return Undefined(result);
}

// A respawn spot is valid inside the view: x from camera x + 8 to + 392, y
// from camera y + 4 to + 240, bounds included.
RValue& Valid(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    bool ok = false;
    GameCode_Run("test_valid", self, other, [&ok] {
        // The camera is read on every call, so one spot can turn valid or invalid as the view
        // moves. With the camera at (1000, 16) the valid range is x 1008 to 1392 and y 20 to 256.
        const twl::Value cx = twl::Call(twl_Script_cam_x);
        const twl::Value cy = twl::Call(twl_Script_cam_y);
        ok = twl::me[game::x] >= cx + 8 && twl::me[game::x] <= cx + 392 && twl::me[game::y] >= cy + 4 &&
             twl::me[game::y] <= cy + 240;
    });
    result = RValue();
    result.InitReal(ok ? 1.0 : 0.0);
    return result;
}

// Taking the array by reference keeps its length in the type, so a per-player field that does not
// have exactly two elements fails to compile.
twl::Value Numbers(const double (&v)[2]) { return twl::Array{v[0], v[1]}; }

void LogoCreate(CInstance* self, CInstance* other) {
    GameCode_Run("test_logo", self, other, [] {
        using namespace game;
        instance_create_depth(0, 0, 0, o_audio);
        instance_create_depth(0, 0, 0, o_input);
        // g_setup is copied here once, so a test has to fill it before the logo is created; later
        // changes to it do not reach the game's globals.
        global[two] = g_setup.two;
        global[ri] = g_setup.ri;
        global[hp] = Numbers(g_setup.hp);
        global[bp] = Numbers(g_setup.bp);
        global[sp] = Numbers(g_setup.sp);
        global[lv] = Numbers(g_setup.lv);
        global[endu] = Numbers(g_setup.endu);
        global[vice] = Numbers(g_setup.vice);
        global[vice_num] = Numbers(g_setup.vice_num);
        // Spelled with game:: because a plain time could also name the C library's function.
        global[game::time] = 0;
        global[stage] = g_setup.stage;
        global[born_step] = g_setup.born_step;
        // Starts at 0, no game running; creating an o_stage is what turns it to 1.
        global[play] = 0;
    });
}

void ViewCreate(CInstance* self, CInstance* other) {
    // Covers character codes 32 to 127 only, at size 6, neither bold nor italic.
    GameCode_Run("test_view", self, other,
                 [] { twl::me[game::en] = game::font_add("dat1", 6, false, false, 32, 127); });
}

void AudioCreate(CInstance* self, CInstance* other) {
    GameCode_Run("test_audio", self, other, [self] {
        twl::me[game::bgm_play] = twl::Method(&BgmPlay, self);
        twl::me[game::bgm_stop] = twl::Method(&BgmStop, self);
    });
}

void InputCreate(CInstance* self, CInstance* other) {
    GameCode_Run("test_input", self, other, [self] { twl::me[game::jump] = twl::Method(&Jump, self); });
}

void PlayerCreate(CInstance* self, CInstance* other) {
    GameCode_Run("test_player", self, other, [self] {
        // The states directors switch players to, all counted as ground ones.
        twl::Call(twl_Script_anim_init);
        // The states are added after anim_init and before anim_switch, which needs "stand" to be
        // there. A state a director newly switches players to has to be added to this list.
        for (const char* s : {"stand", "jump", "fly", "fly2"})
            twl::Call(twl_Script_anim_add, s, twl::Struct{{"event", 2}, {"image", twl::Array{0}}});
        twl::Call(twl_Script_anim_switch, "stand");
        // Set outright, so the ground posture holds whatever anim_switch leaves here. Tests
        // overwrite it after creation to get other postures.
        twl::me[game::anim_event] = 2;
        twl::me[game::stopped] = 0;
        twl::me[game::stop] = twl::Method(&Stop, self);
    });
}

void BornCreate(CInstance* self, CInstance* other) {
    GameCode_Run("test_born", self, other, [self] {
        // To have a spot at y 100, a test must create it at 101.
        twl::me[game::y] -= 1;
        twl::me[game::valid] = twl::Method(&Valid, self);
    });
}

void Boss03Create(CInstance* self, CInstance* other) {
    GameCode_Run("test_boss03", self, other, [] {
        using namespace game;
        Call(twl_Script_anim_init);
        Call(twl_Script_anim_add, "wait", twl::Struct{{"event", 10}, {"image", twl::Array{0}}});
        Call(twl_Script_anim_add, "stand", twl::Struct{{"event", 10}, {"image", twl::Array{0}}});
        Call(twl_Script_anim_switch, "wait");
        me[miss] = 1;
        // Taken at creation, so g_bossHp must be set before the director makes the boss.
        me[hp] = g_bossHp;
    });
}

// init(a, b) of o_enemy31: its range, kept as given.
RValue& Init(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    GameCode_Run("test_init", self, other, [argc, args] {
        twl::me[game::min_y] = GameCode_ArgNumber(argc, args, 0, -1);
        twl::me[game::max_y] = GameCode_ArgNumber(argc, args, 1, -1);
    });
    return Undefined(result);
}

void CompanionCreate(CInstance* self, CInstance* other) {
    GameCode_Run("test_companion", self, other, [self] { twl::me[game::init] = twl::Method(&Init, self); });
}

void BossCreate(CInstance* self, CInstance* other) {
    GameCode_Run("test_boss", self, other, [] { twl::me[game::hp] = g_bossHp; });
}

// Stand-in for an enemy or boss whose code comes later: init records its call.
RValue& InitRecorder(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    // Position is read at the time of the init call, so it includes any move made since creation.
    // The braces follow the member order of InitCall.
    InitCall c{FrameNow(), self->object_index, self->id, self->x, self->y, {}};
    // The fallback is NAN, which equals nothing, so it cannot pass for a real -1 in a comparison.
    for (int i = 0; i < argc; ++i) c.args.push_back(GameCode_ArgNumber(argc, args, i, NAN));
    g_inits.push_back(c);
    return Undefined(result);
}

RValue& WorkCounter(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    // The frame and the code body are opened by hand here. The body takes the frame, so it comes
    // second, and both must live until the count has been changed through twl::me.
    TwlFrame frame("test_work", self);
    twl::Code body(frame, self, other);
    twl::me[game::worked] += 1;
    return Undefined(result);
}

RValue& OpenCounter(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlFrame frame("test_open", self);
    twl::Code body(frame, self, other);
    twl::me[game::opened] += 1;
    return Undefined(result);
}

void RecordingCreate(CInstance* self, CInstance* other) {
    GameCode_Run("test_recording", self, other, [self] {
        using namespace game;
        twl::me[init] = twl::Method(&InitRecorder, self);
        twl::me[work] = twl::Method(&WorkCounter, self);
        twl::me[open] = twl::Method(&OpenCounter, self);
        // Both counters start at 0 here because WorkCounter and OpenCounter only add to them.
        twl::me[worked] = 0;
        twl::me[opened] = 0;
        twl::me[hp] = g_bossHp;
        // States a director switches its bosses and casters to.
        Call(twl_Script_anim_init);
        for (const char* s : {"wait", "leave", "cast", "acast", "acast2"})
            Call(twl_Script_anim_add, s, twl::Struct{{"event", 10}, {"image", twl::Array{0}}});
        Call(twl_Script_anim_switch, "wait");
        // The director's step as the instance was made.
        if (game::instance_exists(game::o_stage)) twl::me[game::made_at_step] = twl::obj(game::o_stage)[game::step];
    });
}

// The table holds plain void pointers, so the cast drops the signature. The type of fn is the only
// check that a Create function is passed, and nothing checks that index is a Create slot.
void Put(CompiledCodeLinkage* linkage, int index, void (*fn)(CInstance*, CInstance*)) {
    linkage->scripts[index].function = reinterpret_cast<void*>(fn);
}

}  // namespace

namespace stagetest {

int StageLinkage(CompiledCodeLinkage* linkage) {
    // The order matters: the table is filled first, then cut down to the stage's own code, and the
    // Put calls come last so that their entries are the ones that stay.
    GameLinkage_Fill(linkage);
    // o_stage and its directors (o_stage0a, ...) run as the game has them.
    GameCode_KeepObjects(linkage, {"twl_Object_o_stage"});
    Put(linkage, code::twl_Object_o_logo_Create_0, &LogoCreate);
    Put(linkage, code::twl_Object_o_view_Create_0, &ViewCreate);
    Put(linkage, code::twl_Object_o_audio_Create_0, &AudioCreate);
    Put(linkage, code::twl_Object_o_input_Create_0, &InputCreate);
    Put(linkage, code::twl_Object_o_boy_Create_0, &PlayerCreate);
    Put(linkage, code::twl_Object_o_girl_Create_0, &PlayerCreate);
    Put(linkage, code::twl_Object_o_born_Create_0, &BornCreate);
    Put(linkage, code::twl_Object_o_enemy03_Create_0, &Boss03Create);
    Put(linkage, code::twl_Object_o_enemy08_Create_0, &BossCreate);
    Put(linkage, code::twl_Object_o_enemy19_Create_0, &BossCreate);
    Put(linkage, code::twl_Object_o_enemy32_Create_0, &BossCreate);
    Put(linkage, code::twl_Object_o_enemy33_Create_0, &BossCreate);
    Put(linkage, code::twl_Object_o_enemy25_Create_0, &BossCreate);
    Put(linkage, code::twl_Object_o_enemy41_Create_0, &BossCreate);
    Put(linkage, code::twl_Object_o_enemy31_Create_0, &CompanionCreate);
    // One Create serves all of these; the object and id kept in each InitCall tell their calls
    // apart.
    for (int index : {code::twl_Object_o_enemy10_Create_0, code::twl_Object_o_box_fly_Create_0,
                      code::twl_Object_o_enemy47_Create_0, code::twl_Object_o_enemy50_Create_0,
                      code::twl_Object_o_enemy51_Create_0, code::twl_Object_o_enemy52_Create_0,
                      code::twl_Object_o_enemy53_Create_0, code::twl_Object_o_enemy56_Create_0,
                      code::twl_Object_o_enemy57_Create_0, code::twl_Object_o_plat09_Create_0})
        Put(linkage, index, &RecordingCreate);
    return 0;
}

void ReportToStage(int id) {
    GameCode_RunOn(id, [] {
        // The loop makes each o_stage current in turn, which is why s itself goes unused. With no
        // stage in the room nothing happens.
        for (CInstance* s : twl::With(twl::Value(game::o_stage))) {
            (void)s;
            twl::event_user(0);
        }
    });
}

}  // namespace stagetest
