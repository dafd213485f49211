// Stand-in for o_enemy31, the stage-3 boss's companion, until its own code
// comes: it does the least the boss fight needs of it (an init, "wait", and
// "down", which on its next step switches every o_enemy32 to "die2" and
// removes the companion, as its arrival does).
#pragma once
#include "script/CompiledLinkage.h"

namespace bosstest {

// Puts the stand-in into a linkage filled with the game's code, unless the
// game has o_enemy31's own code. True when the stand-in was put in.
bool SetCompanionStandIn(CompiledCodeLinkage* linkage);

}  // namespace bosstest
