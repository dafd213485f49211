// The set pieces, flyers, mines and launchers of the later stages on the
// harness: the regular-enemy fixture (RegularEnemyFixture.h: every object's
// own code but the players' side, step counter from 1), with
//
//   - o_blt_e47 on its own code, its inits recorded (StandInShot.h);
//   - the stage objects emptied but o_stage1c's user event 0, which records
//     the frame it ran in (a stand-in director).
#pragma once
#include "gamecode/enemies/RegularEnemyFixture.h"
#include "gamecode/enemies/StandInShot.h"

namespace enemytest {

using shottest::g_shotInits;
using shottest::ShotInit;

extern std::vector<int64_t> g_directorReports;  // harness frames of the stand-in director's user event 0

// The stand-ins of this fixture, put into a linkage filled by the game's code
// (the stage objects left as they are).
void SetPieceStandIns(CompiledCodeLinkage* linkage);
int SetPieceLinkage(CompiledCodeLinkage* linkage);

class SetPieceTest : public RegularEnemyTest {
protected:
    void SetUp() override;
    // The stage-3 boss o_enemy32 at (x, y) (its parent's Create lifts it by 1).
    int Boss(double x, double y);
    // The stand-in director: an o_stage1c that records its user event 0.
    int Director();
    std::vector<ShotInit> InitsOf(int object, int64_t since = 0) const {
        return shottest::ShotInitsOf(object, since);
    }
    // The view's left and top edge.
    void SetView(double x, double y);
    // Calls the instance's method held by the variable with the arguments.
    twl::Value CallOn(int id, const twl::Variable& method, std::initializer_list<twl::Value> args = {});
    // The instances of the object alive now.
    std::vector<int> Of(int object) const { return game.InstancesOf(object); }
    // The linkage SetUp loads the game with.
    int (*m_linkage)(CompiledCodeLinkage*) = SetPieceLinkage;
};

}  // namespace enemytest
