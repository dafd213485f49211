// The bosses' own fights for a scripted player that can be hurt: each tactic
// reads the game's state (the boss's place and state, its shots, the
// players) and presses the player's keys only, keeping out of the attacks it
// can see coming and striking in the boss's openings. A room's case names
// its tactic (RoomCase::tactic in GameRun.h); the fight legs call it every
// step for every player while the boss is in play.
#pragma once

#include "gamecode/e2e/StageDriver.h"

namespace bosstactics {

using namespace stagerun;

}  // namespace bosstactics
