/*
 * Starts each test on a linkage of the game's code in which the Create scripts of twelve shot
 * objects are recorded. SetUp empties the shared g_shotInits and starts on WalkerGuardLinkage,
 * which lays the recorded shots over EnemyLinkage; tests then ask InitsOf what was fired.
 */
#include "gamecode/enemies/WalkerGuardFixture.h"

#include "harness/GameCode.h"
#include "world/Instance_Lists.h"

namespace enemytest {

void StandInShots(CompiledCodeLinkage* linkage) {
    // The game's own shots, their inits recorded.
    using namespace zandorin::code;
    namespace object = zandorin::object;
    // Each pair must name the same shot twice, as object and as its Create script. Shots not
    // listed, such as o_blt_e01, are not recorded by this call.
    shottest::SetRecordedShots(linkage, {{object::o_blt_e26, twl_Object_o_blt_e26_Create_0},
                                         {object::o_blt_e15, twl_Object_o_blt_e15_Create_0},
                                         {object::o_blt_e16, twl_Object_o_blt_e16_Create_0},
                                         {object::o_blt_e23, twl_Object_o_blt_e23_Create_0},
                                         {object::o_blt_e27, twl_Object_o_blt_e27_Create_0},
                                         {object::o_blt_e28, twl_Object_o_blt_e28_Create_0},
                                         {object::o_blt_e28a, twl_Object_o_blt_e28a_Create_0},
                                         {object::o_blt_e03, twl_Object_o_blt_e03_Create_0},
                                         {object::o_blt_e05, twl_Object_o_blt_e05_Create_0},
                                         {object::o_blt_e22, twl_Object_o_blt_e22_Create_0},
                                         {object::o_blt_e32, twl_Object_o_blt_e32_Create_0},
                                         {object::o_blt_e33, twl_Object_o_blt_e33_Create_0}});
}

int WalkerGuardLinkage(CompiledCodeLinkage* linkage) {
    EnemyLinkage(linkage);
    // Must follow EnemyLinkage, since it works on a linkage already filled.
    StandInShots(linkage);
    return 0;
}

void WalkerGuardTest::SetUp() {
    // The list is global and outlives a test, so old inits would otherwise show up in InitsOf,
    // whose `since` defaults to 0.
    g_shotInits.clear();
    // The step counter starts at 1: at 0 a hit-stop until step 0 would hold.
    StartOn(WalkerGuardLinkage, 1);
}

std::vector<ShotInit> WalkerGuardTest::InitsOf(int object, int64_t since) const {
    return shottest::ShotInitsOf(object, since);
}

void WalkerGuardTest::SetView(double x, double y) {
    // The camera script runs with m_anchor as its instance.
    RunOn(m_anchor, [&] { twl::Call(twl_Script_cam_set_pos, x, y); });
}

// A snapshot of ids: take it again after further steps.
std::vector<int> WalkerGuardTest::Hitboxes() const { return game.InstancesOf(zandorin::object::o_hitbox_e); }

}  // namespace enemytest
