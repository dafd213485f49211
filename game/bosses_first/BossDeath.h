// The death chain the bosses share, run from their Alarm 0.
#pragma once
#include "library/Library.h"

namespace game {

// One tick of the chain: every 8 steps two explosions in the body (the sound
// on every third tick); on tick `last_tick` twelve sparks leave the middle in
// a full circle, the boss goes and the director hears the second report.
void boss_death_tick(int last_tick);

}  // namespace game
