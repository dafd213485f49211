// Sounds of the player characters, played through the library's play_sound
// (the sound stopped, then started again at the priority).
#pragma once
#include "library/Library.h"

namespace game {
// Stand-in until the library's sound functions exist: without them nothing plays.
inline void player_sound(const Value& sound, const Value& priority) {
    if (twl_Script_play_sound != nullptr) Call(twl_Script_play_sound, sound, priority);
}
}  // namespace game
