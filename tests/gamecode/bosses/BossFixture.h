// The fortress boss and the rival fighter on the harness: the enemy fixture
// (enemies/EnemyFixture.h: every object's own code but the players' side),
// with drivers in place of:
//
//   - the Create of o_blt_e01 as the bosses make and set it up: the shot
//     parent's fields (but normal 0: kept outside the view) and an init that
//     records its arguments and where the shot stands; nothing moves it (the
//     spinning blade o_blt_e03, the grenade o_blt_e53 and the rival's shots
//     o_blt_e48, o_blt_e50, o_blt_e51 and o_blt_e52 are the game's own,
//     their inits recorded);
//   - every event of the mortar shell o_blt_e06 and the turret's shot
//     o_blt_e08: they stay where they were made;
//   - o_stage1c's user event 0 (a director: an o_stage child) records the
//     frame it ran in, as does o_stage6b's user event 1 (the last room's
//     director hearing that a caster has left); no other event of the stage
//     objects runs.
//
// The step counter global.time starts at 1 (at 0 an enemy's hit stop would
// still hold it) and Play sets it before each frame.
#pragma once
#include "gamecode/enemies/EnemyFixture.h"
#include "gamecode/enemies/StandInShot.h"

namespace bosstest {

using shottest::g_shotInits;
using shottest::ShotInit;
extern std::vector<int64_t> g_directorCalls;  // harness frames of the director's user event 0
extern std::vector<int64_t> g_casterLeaves;   // harness frames of o_stage6b's user event 1

int BossLinkage(CompiledCodeLinkage* linkage);

class BossTest : public enemytest::EnemyTest {
protected:
    void SetUp() override;

    // A bare player target (EnemyTest::Player) that also carries what the
    // platforms read of a rider: standing (anim_event 2), hw 6, no hang pole.
    int Player(double x, double y, double facing = 1, double n = 0);
    // A stand-in director (o_stage1c) that records its user event 0.
    int Director();
    // A stand-in last-room director (o_stage6b) that records its user event 1.
    int FinalDirector();
    // Calls the instance's method held by the variable with the arguments.
    twl::Value CallOn(int id, const twl::Variable& method, std::initializer_list<twl::Value> args = {});
    // Inits of the object's stand-in shots recorded since harness frame `since`.
    std::vector<ShotInit> InitsOf(int object, int64_t since = 0) const;
    // The view's left and top edge.
    void SetView(double x, double y);
};

}  // namespace bosstest
