// The regular enemies of the later stages (walkers, guards, gunners, casters,
// leapers, floaters) on the harness: the regular-enemy fixture
// (RegularEnemyFixture.h: every object's own code but the players' side,
// step counter from 1), with the inits of the shots they make (the game's
// own) recorded (StandInShot.h).
#pragma once
#include "gamecode/enemies/RegularEnemyFixture.h"
#include "gamecode/enemies/StandInShot.h"

namespace enemytest {

using shottest::g_shotInits;
using shottest::ShotInit;

// EnemyLinkage with the shots' inits recorded.
int WalkerGuardLinkage(CompiledCodeLinkage* linkage);
// Records the inits of the shots in a linkage filled by the game's code.
void StandInShots(CompiledCodeLinkage* linkage);

class WalkerGuardTest : public RegularEnemyTest {
protected:
    void SetUp() override;
    // Inits of the object's stand-in shots recorded since harness frame `since`.
    std::vector<ShotInit> InitsOf(int object, int64_t since = 0) const;
    // The view's left and top edge.
    void SetView(double x, double y);
    // The instances of the enemy hitbox (o_hitbox_e) alive now.
    std::vector<int> Hitboxes() const;
};

}  // namespace enemytest
