#include "front_end/Screens.h"

namespace game {
void screen_sound(const Value& sound, const Value& priority) {
    // Stand-in until the sound functions are linked: no sound.
    if (twl_Script_play_sound != nullptr) Call(twl_Script_play_sound, sound, priority);
}
}  // namespace game
