// What the front-end screens share: the library, and the sound call they make.
#pragma once
#include "library/Library.h"

namespace game {
// play_sound(sound, priority) of the library; nothing while the sound
// functions are not linked into the game.
void screen_sound(const Value& sound, const Value& priority);
}  // namespace game
