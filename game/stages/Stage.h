// Helpers of the stage object shared by its events.
#pragma once
#include "GameNames.h"

namespace game {
// The camera position on one axis after two players moved: c the camera,
// a and b the players' positions, da and db their movements since the last
// follow, low and high the follow zone's edges in the view, ahead the margin
// the camera keeps before the player left behind when it leads forward
// (right or down: c <= other - ahead) and behind the margin when it leads
// back (left or up: c >= other + behind).
Value follow_two(Value c, Value a, Value b, Value da, Value db, const Value& low, const Value& high, const Value& ahead,
                 const Value& behind);
// The revive check that ends the stage's End Step (runs on the stage).
void stage_revive();
}  // namespace game
