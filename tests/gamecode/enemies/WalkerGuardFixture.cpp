#include "gamecode/enemies/WalkerGuardFixture.h"

#include "harness/GameCode.h"
#include "world/Instance_Lists.h"

namespace enemytest {

std::vector<ShotInit> g_standInInits;
const int kStandInShots[3] = {zandorin::object::o_blt_e26, zandorin::object::o_blt_e32,
                              zandorin::object::o_blt_e33};

namespace {

RValue& InitRecorder(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    ShotInit s;
    s.id = self->id;
    s.object = self->object_index;
    s.frame = GameHarness::Current() ? GameHarness::Current()->Frame() : 0;
    s.x = self->x;
    s.y = self->y;
    for (int i = 0; i < argc; ++i) s.args.push_back(args[i]->AsReal());
    g_standInInits.push_back(s);
    return result;
}

RValue& NoHit(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

void StandInShotCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("test_stand_in_shot_create", self);
    twl::Code body(frame, self, other);
    using twl::me;
    me[game::depth] = 3;
    me[game::normal] = 0;
    me[game::ap] = 1;
    me[game::xd] = 0;
    me[game::hit_enemy] = twl::Method(&NoHit, self);
    me[game::hit_wall] = twl::Method(&NoHit, self);
    me[game::init] = twl::Method(&InitRecorder, self);
}

}  // namespace

void StandInShots(CompiledCodeLinkage* linkage) {
    // Stand-ins for shots of a later issue: the shot's own events run nothing.
    GameCode_EmptyObjects(linkage, {"twl_Object_o_blt_e26_", "twl_Object_o_blt_e32_", "twl_Object_o_blt_e33_"});
    using namespace zandorin::code;
    for (uint32_t c : {twl_Object_o_blt_e26_Create_0, twl_Object_o_blt_e32_Create_0, twl_Object_o_blt_e33_Create_0})
        linkage->scripts[c].function = reinterpret_cast<void*>(&StandInShotCreate);
}

int WalkerGuardLinkage(CompiledCodeLinkage* linkage) {
    EnemyLinkage(linkage);
    StandInShots(linkage);
    return 0;
}

void WalkerGuardTest::SetUp() {
    g_standInInits.clear();
    // The step counter starts at 1: at 0 a hit-stop until step 0 would hold.
    StartOn(WalkerGuardLinkage, 1);
}

std::vector<ShotInit> WalkerGuardTest::InitsOf(int object, int64_t since) const {
    std::vector<ShotInit> out;
    for (const ShotInit& s : g_standInInits)
        if (s.object == object && s.frame > since) out.push_back(s);
    return out;
}

void WalkerGuardTest::SetView(double x, double y) {
    RunOn(m_anchor, [&] { twl::Call(twl_Script_cam_set_pos, x, y); });
}

std::vector<int> WalkerGuardTest::Hitboxes() const { return game.InstancesOf(zandorin::object::o_hitbox_e); }

}  // namespace enemytest
