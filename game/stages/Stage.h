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
// Whether test() holds on every o_player instance, run as that instance's
// own code; it stops at the first that fails. With no player it holds.
template <class Test>
bool every_player(Test&& test) {
    TWL_WITH(o_player) {
        if (!test()) return false;
    }
    return true;
}
// Spray along the top of every platform where no other platform covers the
// cell (runs on the stage).
void stage_spray();
}  // namespace game

namespace game {
// The boss-room template, on the director running the event, for a member
// whose fight runs while step is fight:
// the Alarm 0 of the victory sequence (banner and tune after the pause, the
// fade after the banner),
void boss_room_alarm0(int fight);
// the Step (the bar follows the boss; the fade ends in the stage card room
// with the stage counter raised, once a player is alive),
void boss_room_step(int fight);
// user event 0, the boss's two reports (death begun, death over); extra is
// the object whose instances also go when the death begins, or -1,
void boss_room_user0(int fight, int extra);
// and the Draw: the HUD, then the banner once step is above threshold.
void boss_room_draw(int threshold, const char* banner);
}  // namespace game
