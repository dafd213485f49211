/*
 * Runs the player characters' own code in an otherwise emptied room, with a few driver functions
 * standing in for the input, the sword blades and the enemy shot. Linkage functions choose which
 * of the game's events stay, and SetUp passes one of them to the harness before it loads the data,
 * starts the room and creates the input and stage instances. In scripted play, PlayBoth writes the
 * actions of each frame into file-level key arrays, which the bound input methods read back when
 * the character asks. Those arrays and the blade and hit records outlive a test, so SetUp has to
 * clear them.
 */
#include "gamecode/players/MoveFixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "harness/GameCode.h"
#include "platform/Files.h"
#include "shell/GameOptions.h"
#include "world/Instance_Lists.h"

TWL_SCRIPT_DECLARE(twl_Script_lie_pos_twl_Object_o_stage_Create_0);

namespace movetest {

std::vector<BladeInit> g_blades;
int g_hitEnemyCalls = 0;
Keys g_keys[2];

namespace {

// The actions of the frame before. Only PlayBoth moves them on, so a press is judged between
// harness frames, however often a method is called within one.
Keys g_prev[2];

// Any number other than 1, or no argument at all, counts as player 0, which keeps the index inside
// the two-element arrays.
int PlayerOf(int argc, RValue** args) {
    const int p = argc > 0 ? static_cast<int>(args[0]->AsReal()) : 0;
    return p == 1 ? 1 : 0;
}

#define HELD_ACTION(name, field)                                                      \
    RValue& name(CInstance*, CInstance*, RValue& result, int argc, RValue** args) { \
        result = RValue(g_keys[PlayerOf(argc, args)].field ? 1.0 : 0.0);            \
        return result;                                                              \
    }
// True only in the first frame of a hold: with jump held in steps 1 to 4, it gives 1 in step 1 and
// 0 in steps 2 to 4.
#define PRESSED_ACTION(name, field)                                                   \
    RValue& name(CInstance*, CInstance*, RValue& result, int argc, RValue** args) { \
        const int p = PlayerOf(argc, args);                                         \
        result = RValue(g_keys[p].field && !g_prev[p].field ? 1.0 : 0.0);           \
        return result;                                                              \
    }
HELD_ACTION(InLeft, left)
HELD_ACTION(InRight, right)
HELD_ACTION(InUp, up)
HELD_ACTION(InDown, down)
HELD_ACTION(InAttack, attack)
HELD_ACTION(InJump, jump)
PRESSED_ACTION(InJump1, jump)
PRESSED_ACTION(InRush, rush)
PRESSED_ACTION(InCast, cast)

RValue& BladeInitRecorder(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    BladeInit b;
    // Both blade objects share this recorder, so the object index is what tells their entries
    // apart.
    b.object = self->object_index;
    b.x = self->x;
    b.y = self->y;
    // An argument that was not passed leaves its field at the default 0.
    if (argc > 0) b.n = args[0]->AsReal();
    if (argc > 1) b.facing = args[1]->AsReal();
    if (argc > 2) b.time = args[2]->AsReal();
    g_blades.push_back(b);
    return result;
}

RValue& HitEnemyCounter(CInstance*, CInstance*, RValue& result, int, RValue**) {
    ++g_hitEnemyCalls;
    return result;
}

void InputCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("test_input_create", self);
    twl::Code body(frame, self, other);
    using twl::me;
    me[game::left] = twl::Method(&InLeft, self);
    me[game::right] = twl::Method(&InRight, self);
    me[game::up] = twl::Method(&InUp, self);
    me[game::down] = twl::Method(&InDown, self);
    me[game::attack] = twl::Method(&InAttack, self);
    // jump and jump1 read the same field, one as a hold and the other as a press; rush and cast
    // exist only as presses.
    me[game::jump] = twl::Method(&InJump, self);
    me[game::jump1] = twl::Method(&InJump1, self);
    me[game::rush] = twl::Method(&InRush, self);
    me[game::cast] = twl::Method(&InCast, self);
}

void BladeCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("test_blade_create", self);
    twl::Code body(frame, self, other);
    twl::me[game::init] = twl::Method(&BladeInitRecorder, self);
}

void ShotCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("test_shot_create", self);
    twl::Code body(frame, self, other);
    twl::me[game::hit_enemy] = twl::Method(&HitEnemyCounter, self);
}

}  // namespace

namespace {
void Link(CompiledCodeLinkage* linkage, bool realInput) {
    GameLinkage_Fill(linkage);
    GameCode_KeepObjects(linkage, {"twl_Object_o_player_", "twl_Object_o_boy_", "twl_Object_o_girl_",
                                   "twl_Object_o_hitbox_p_", "twl_Object_o_born_", "twl_Object_o_input_",
                                   "twl_Object_o_eft09a_"});
    // The kept prefixes include o_input, so its own Create and Step are still in the table here
    // and must be replaced for scripted actions.
    if (!realInput) {
        linkage->scripts[zandorin::code::twl_Object_o_input_Create_0].function = reinterpret_cast<void*>(&InputCreate);
        linkage->scripts[zandorin::code::twl_Object_o_input_Step_1].function = nullptr;
    }
    // These entries are set after GameCode_KeepObjects because their objects are not among the
    // kept prefixes.
    linkage->scripts[zandorin::code::twl_Object_o_blt_p01_Create_0].function = reinterpret_cast<void*>(&BladeCreate);
    linkage->scripts[zandorin::code::twl_Object_o_blt_p04_Create_0].function = reinterpret_cast<void*>(&BladeCreate);
    linkage->scripts[zandorin::code::twl_Object_o_bullet_e_Create_0].function = reinterpret_cast<void*>(&ShotCreate);
}
}  // namespace

int PlayerLinkage(CompiledCodeLinkage* linkage) {
    Link(linkage, false);
    return 0;
}

// Notes the game's own functions by table index, lets PlayerLinkage empty and replace entries,
// then puts the noted ones back. Being restored last, they also win over the drivers: keeping the
// o_bullet_e events brings back its own Create in place of ShotCreate. Input stays scripted.
int PlayerLinkageKeeping(CompiledCodeLinkage* linkage, std::initializer_list<const char*> prefixes) {
    GameLinkage_Fill(linkage);
    std::vector<std::pair<uint32_t, void*>> kept;
    for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i)
        for (const char* k : prefixes)
            if (GameCode_NameStartsWith(linkage->scripts[i].name, k)) {
                kept.emplace_back(i, linkage->scripts[i].function);
                break;
            }
    PlayerLinkage(linkage);
    for (const auto& e : kept) linkage->scripts[e.first].function = e.second;
    return 0;
}

int PlayerLinkageRealInput(CompiledCodeLinkage* linkage) {
    Link(linkage, true);
    return 0;
}

void PlayerTest::SetUp() {
    g_blades.clear();
    g_hitEnemyCalls = 0;
    g_keys[0] = g_keys[1] = Keys{};
    // Without this, a key still held when the last test ended would hide the first press of the
    // next one.
    g_prev[0] = g_prev[1] = Keys{};
    if (m_realInput) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/player_keys_XXXXXX";
        // mkdtemp replaces the X characters in place, so the path can be copied only after the
        // call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_saveRoot = pattern;
        setenv("XDG_DATA_HOME", m_saveRoot.c_str(), 1);
        File_ResetSaveArea();
    }
    int (*linkage)(CompiledCodeLinkage*) = m_realInput ? PlayerLinkageRealInput : PlayerLinkage;
    // A linkage set by the fixture takes precedence over the choice made from m_realInput.
    if (m_linkage != nullptr) linkage = m_linkage;
    if (m_realClock) game.UseRealClock();
    ASSERT_TRUE(game.Load(TW_GAME_DATA, linkage)) << game.Error();
    ASSERT_TRUE(game.Start(zandorin::room::r_spare)) << game.Error();
    ASSERT_TRUE(g_GameOptions.bits & (1u << OPTION_INTEGER_BBOX));
    ASSERT_GE(game.CreateInstance(zandorin::object::o_input, 0, 0), 0) << game.Error();
    stage = game.CreateInstance(zandorin::object::o_stage, 0, 0);
    ASSERT_GE(stage, 0) << game.Error();
    Set(stage, "lock", 0);
    Set(stage, "auto", 0);
    Set(stage, "skill", 0);
    CInstance* director = Instance_FindById(stage);
    RunOn(stage, [director] {
        // The director's respawn-spot finder, for the knock-down after a fall.
        twl::me[game::lie_pos] = twl::Method(&twl_Script_lie_pos_twl_Object_o_stage_Create_0, director);
        using twl::global;
        global[game::hp] = twl::Array{16, 16};
        global[game::lv] = twl::Array{0, 0};
        global[game::endu] = twl::Array{0, 0};
        global[game::sp] = twl::Array{0, 0};
        global[game::bp] = twl::Array{0, 0};
        global[game::wpn] = twl::Array{0, 0};
        global[game::vice_num] = twl::Array{0, 0};
        global[game::two] = 0;
        global[game::time] = 0;
    });
}

// Also runs after a failed SetUp. The root is empty unless the directory was made, and the error
// code keeps a failed removal from throwing.
void PlayerTest::TearDown() {
    std::error_code ec;
    if (!m_saveRoot.empty()) std::filesystem::remove_all(m_saveRoot, ec);
}

void PlayerTest::Floor(double top) {
    // The placeholder floor block is 8 x 16: 50 of them across the 400-pixel room.
    const int f = game.CreateInstance(zandorin::object::o_plat, 0, static_cast<float>(top));
    ASSERT_GE(f, 0) << game.Error();
    Set(f, "image_xscale", 50);
}

// Uses EXPECT because a function that returns a value cannot use ASSERT; on failure the caller
// gets the negative id.
int PlayerTest::Boy(double x, double y, int n, int facing, int object) {
    const int id = game.CreateInstance(object, static_cast<float>(x), static_cast<float>(y));
    EXPECT_GE(id, 0) << game.Error();
    if (id < 0) return id;
    EXPECT_TRUE(game.SetVariable(id, "n", n));
    EXPECT_TRUE(game.SetVariable(id, "image_xscale", facing));
    return id;
}

void PlayerTest::Play(int frames, const std::function<Keys(int)>& keys, const std::function<void(int)>& after) {
    PlayBoth(frames, keys, {}, after);
}

// Keys persist between calls, so a jump held in the last step of one call and the first of the
// next is no new press. An empty keys0 releases player 0's actions, while an empty keys1 leaves
// player 1's as they were.
void PlayerTest::PlayBoth(int frames, const std::function<Keys(int)>& keys0, const std::function<Keys(int)>& keys1,
                          const std::function<void(int)>& after) {
    for (int step = 1; step <= frames; ++step) {
        ASSERT_TRUE(game.Step(1, [&](int64_t) {
            // Must come before the new keys are written, or both arrays would match and no press
            // would ever show.
            g_prev[0] = g_keys[0];
            g_prev[1] = g_keys[1];
            g_keys[0] = keys0 ? keys0(step) : Keys{};
            if (keys1) g_keys[1] = keys1(step);
        })) << game.Error();
        if (after) after(step);
    }
}

void PlayerTest::Born() { Play(30, {}); }

double PlayerTest::GlobalAt(const twl::Variable& name, int i) {
    // If the body never runs, the result stays NaN, which fails any equality or nearness check.
    double out = NAN;
    RunOn(stage, [&] { out = twl::Value(twl::global[name][i]).AsReal(); });
    return out;
}

void PlayerTest::SetGlobalAt(const twl::Variable& name, int i, double v) {
    RunOn(stage, [&] { twl::global[name][i] = v; });
}

// The ASSERT leaves only this function: the failure is recorded, but the caller carries on.
void PlayerTest::RunOn(int id, const std::function<void()>& body) {
    ASSERT_TRUE(GameCode_RunOn(id, body)) << "no instance " << id;
}

void PlayerTest::Switch(int id, const char* state) {
    RunOn(id, [&] { twl::Call(twl_Script_anim_switch, state); });
}

}  // namespace movetest
