#include "gamecode/enemies/EnemyFixture.h"

#include "graphics/shader/Shader.h"
#include "harness/GameCode.h"
#include "shell/GameOptions.h"
#include "world/Instance_Lists.h"
#include "world/Object_Main.h"

namespace enemytest {

std::vector<Call> g_playerHurt;
std::vector<Call> g_shotHits;
std::vector<Call> g_recorded;

namespace {

// Snapshots the caller at the moment of the call, since facing, shader and time may differ once
// the frame ends. Each argument is read as a real, so only methods with numeric arguments suit it.
// Without a caller, self stays -1 and facing 0; with no shader pending, shader is -1.
Call MakeCall(CInstance* self, int argc, RValue** args) {
    Call c;
    c.self = self != nullptr ? self->id : -1;
    c.frame = GameHarness::Current() ? GameHarness::Current()->Frame() : 0;
    RValue t;
    if (GameHarness::Current() && GameHarness::Current()->ReadGlobal("time", &t)) c.time = t.AsReal();
    for (int i = 0; i < argc; ++i) c.args.push_back(args[i]->AsReal());
    if (self != nullptr) c.facing = self->image_xscale;
    const CShader* s = Shader_GetPending();
    c.shader = s != nullptr ? s->index : -1;
    return c;
}

RValue& PlayerHurt(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    g_playerHurt.push_back(MakeCall(self, argc, args));
    return result;
}

RValue& ShotHit(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    g_shotHits.push_back(MakeCall(self, argc, args));
    return result;
}

RValue& Recorder(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    g_recorded.push_back(MakeCall(self, argc, args));
    return result;
}

// Runs in place of the object's own Create, so an o_player starts with just these fields. The
// method is bound to self, which is how a recorded call can name its instance.
void PlayerCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("test_player_create", self);
    twl::Code body(frame, self, other);
    using twl::me;
    me[game::n] = 0;
    me[game::miss] = 0;
    me[game::miss_time] = 0;
    me[game::get_hurt] = twl::Method(&PlayerHurt, self);
}

void PlayerShotCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("test_player_shot_create", self);
    twl::Code body(frame, self, other);
    twl::me[game::hit_enemy] = twl::Method(&ShotHit, self);
}

}  // namespace

int EnemyLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    // Every object runs its own code but the stand-ins below: o_player keeps
    // only its collision events, o_bullet_p none but the stand-in Create.
    GameCode_EmptyObjects(linkage, {"twl_Object_o_player_Create_", "twl_Object_o_player_Step_",
                                    "twl_Object_o_player_CleanUp_", "twl_Object_o_bullet_p_"});
    linkage->scripts[zandorin::code::twl_Object_o_player_Create_0].function = reinterpret_cast<void*>(&PlayerCreate);
    linkage->scripts[zandorin::code::twl_Object_o_bullet_p_Create_0].function =
        reinterpret_cast<void*>(&PlayerShotCreate);
    return 0;
}

void EnemyTest::SetUp() { StartOn(EnemyLinkage, 0); }

void EnemyTest::StartOn(int (*linkage)(CompiledCodeLinkage*), double time0) {
    g_playerHurt.clear();
    g_shotHits.clear();
    g_recorded.clear();
    ASSERT_TRUE(game.Load(TW_GAME_DATA, linkage)) << game.Error();
    ASSERT_TRUE(game.Start(zandorin::room::r_spare)) << game.Error();
    // The box positions the tests expect count whole pixels, so the run stops here if the data
    // file lacks this option.
    ASSERT_TRUE(g_GameOptions.bits & (1u << OPTION_INTEGER_BBOX));
    // The per-player globals the library reads (both players alive, no
    // skill points), and the step counter.
    m_time = time0;
    ASSERT_TRUE(game.SetGlobal("time", m_time));
    ASSERT_TRUE(game.SetGlobal("two", 0));
    m_anchor = Place(zandorin::object::o_wall, -100, -100);
    RunOn(m_anchor, [] {
        using twl::global;
        // One entry per player, indexed by the player's n: a kill credited to n 1 shows up in
        // sp[1].
        global[game::hp] = twl::Array{16, 16};
        global[game::sp] = twl::Array{0, 0};
        global[game::bp] = twl::Array{0, 0};
    });
}

int EnemyTest::Floor(double x0, double top, int blocks) {
    const int f = Place(zandorin::object::o_plat, x0, top);
    if (f >= 0) Set(f, "image_xscale", blocks);
    return f;
}

void EnemyTest::Switch(int id, const char* state) {
    RunOn(id, [&] { twl::Call(twl_Script_anim_switch_force, state); });
}

// A missing event is reported without stopping, so the instance is still created. Coordinates are
// narrowed to float, which is why tests compare fractional positions with a tolerance.
int EnemyTest::Place(int object, double x, double y) {
    // An object left without code would sit in the room doing nothing.
    std::string missing;
    for (const std::string& name : GameCode_Unwritten(object, m_written)) missing += " " + name;
    EXPECT_EQ(missing, "") << Object_GetName(object) << " has events in the manifest and no code:" << missing;
    const int id = game.CreateInstance(object, static_cast<float>(x), static_cast<float>(y));
    EXPECT_GE(id, 0) << game.Error();
    return id;
}

// The fields are set after Create has run, overriding its values: Create leaves miss at 1 and
// visible at 0, and a waiting enemy ignores hits.
int EnemyTest::Enemy(double x, double y) {
    const int id = Place(zandorin::object::o_enemy, x, y);
    if (id < 0) return id;
    EXPECT_TRUE(game.SetVariable(id, "mask_index", 234));
    EXPECT_TRUE(game.SetVariable(id, "sprite_index", 234));
    EXPECT_TRUE(game.SetVariable(id, "visible", 1));
    EXPECT_TRUE(game.SetVariable(id, "miss", 0));
    return id;
}

int EnemyTest::PlayerShot(double x, double y, double ap, double delay, double xd, double sp, double n,
                          double hitSfx) {
    const int id = Place(zandorin::object::o_bullet_p, x, y);
    if (id < 0) return id;
    EXPECT_TRUE(game.SetVariable(id, "mask_index", 166));
    EXPECT_TRUE(game.SetVariable(id, "ap", ap));
    EXPECT_TRUE(game.SetVariable(id, "delay", delay));
    EXPECT_TRUE(game.SetVariable(id, "xd", xd));
    EXPECT_TRUE(game.SetVariable(id, "sp", sp));
    EXPECT_TRUE(game.SetVariable(id, "n", n));
    EXPECT_TRUE(game.SetVariable(id, "hit_sfx", hitSfx));
    return id;
}

int EnemyTest::PlayerHitbox(double x, double y, int owner, double ap, double delay, double n) {
    const int id = Place(zandorin::object::o_hitbox_p, x, y);
    if (id < 0) return id;
    EXPECT_TRUE(game.SetVariable(id, "sprite_index", 166));
    EXPECT_TRUE(game.SetVariable(id, "owner", owner));
    EXPECT_TRUE(game.SetVariable(id, "ap", ap));
    EXPECT_TRUE(game.SetVariable(id, "delay", delay));
    EXPECT_TRUE(game.SetVariable(id, "n", n));
    return id;
}

int EnemyTest::Player(double x, double y, double facing, double n) {
    const int id = Place(zandorin::object::o_player, x, y);
    if (id < 0) return id;
    EXPECT_TRUE(game.SetVariable(id, "mask_index", 47));
    EXPECT_TRUE(game.SetVariable(id, "image_xscale", facing));
    EXPECT_TRUE(game.SetVariable(id, "n", n));
    return id;
}

void EnemyTest::Record(int id, const twl::Variable& method) {
    RunOn(id, [&] {
        CInstance* self = Instance_FindById(id);
        twl::me[method] = twl::Method(&Recorder, self);
    });
}

// Play(3, 100) runs frames at times 100, 101 and 102 and leaves m_time at 103, where the
// one-argument Play carries on. m_time is advanced before after(k) is called. A failed step ends
// only this function, not the calling test.
void EnemyTest::Play(int frames, double time0, const std::function<void(int)>& after) {
    for (int k = 1; k <= frames; ++k) {
        const double t = time0 + (k - 1);
        ASSERT_TRUE(game.Step(1, [&](int64_t) { game.SetGlobal("time", t); })) << game.Error();
        m_time = t + 1;
        if (after) after(k);
    }
}

void EnemyTest::RunOn(int id, const std::function<void()>& body) {
    ASSERT_TRUE(GameCode_RunOn(id, body)) << "no instance " << id;
}

// An instance can still be found by id after its destruction, so the flag is checked as well.
bool EnemyTest::Alive(int id) const {
    const CInstance* inst = Instance_FindById(id);
    return inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
}

// The -1e9 remains if the body could not run, so a failed read doesn't pass for a real 0.
double EnemyTest::GlobalAt(const twl::Variable& name, int i) {
    double out = -1e9;
    RunOn(m_anchor, [&] { out = twl::Value(twl::global[name][i]).AsReal(); });
    return out;
}

// Strictly later than since: with since 10, a sound in frame 10 is left out and one in frame 11 is
// returned as 1. Passing -1 takes in frame 0 too.
std::vector<int64_t> EnemyTest::SoundFrames(int sound, int64_t since) const {
    std::vector<int64_t> out;
    for (const SoundRecord& r : game.Sounds())
        if (r.sound == sound && r.frame > since) out.push_back(r.frame - since);
    return out;
}

// Uses the same strict bound as SoundFrames, but the records keep their absolute frame numbers.
std::vector<InstanceRecord> EnemyTest::CreatedOf(int object, int64_t since) const {
    std::vector<InstanceRecord> out;
    for (const InstanceRecord& r : game.Created())
        if (r.object == object && r.frame > since) out.push_back(r);
    return out;
}

}  // namespace enemytest
