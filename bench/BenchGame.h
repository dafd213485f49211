// What the stage-room benchmarks share: the game's own code and data file on
// the harness, code run on an instance, two o_boy players set in a room (the
// second character has no code of its own yet: player 2 is a second o_boy)
// and their walk right and left in turns of 120 frames.
#pragma once
#include <cstdint>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "library/Library.h"

namespace benchgame {

constexpr int kRightP1 = 68, kLeftP1 = 65, kRightP2 = 39, kLeftP2 = 37;

// Runs body on the instance as its own compiled code would.
template <class Body>
void RunOn(int id, Body&& body) {
    GameCode_RunOn(id, body, "bench");
}

// The game entered in room 5 with its controllers and two-player play, then
// sent on to the room with player 2 down (hp 0); once there a second o_boy,
// player 2 with full health and no bonus points, is made at (80, y) and 60
// frames run. windowScale, when not 0, sizes the window to that many times
// the game's 400 x 240 on the way. False when any of it failed or the two
// players are not both there at the end.
inline bool EnterWithTwoBoys(GameHarness& game, int room, float y, int windowScale = 0) {
    if (!game.Load(TW_GAME_DATA, GameLinkage_Fill) || !game.EnterRoomWithControllers(zandorin::room::r_stage0a))
        return false;
    if (!game.SetGlobal("two", 1)) return false;
    const int view = game.InstancesOf(zandorin::object::o_view).at(0);
    RunOn(view, [&] {
        twl::global[game::hp][1] = 0;
        game::room_goto(room);
        if (windowScale != 0) game::window_set_size(400 * windowScale, 240 * windowScale);
    });
    if (!game.Step(1) || game.Room() != room) return false;
    const int second = game.CreateInstance(zandorin::object::o_boy, 80, y);
    if (second < 0 || !game.SetVariable(second, "n", 1)) return false;
    RunOn(second, [] {
        twl::global[game::hp][1] = 16;
        twl::global[game::bp][1] = 0;
    });
    return game.Step(60) && game.InstancesOf(zandorin::object::o_boy).size() == 2;
}

// Both players' keys for the frame: right in the first 120 frames, left in
// the next 120, and so on.
inline void Walk(GameHarness& game, int64_t frame) {
    const bool right = (frame / 120) % 2 == 0;
    game.SetKey(kRightP1, right);
    game.SetKey(kRightP2, right);
    game.SetKey(kLeftP1, !right);
    game.SetKey(kLeftP2, !right);
}

}  // namespace benchgame
