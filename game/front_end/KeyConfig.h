// The title's two binding screens (steps 6 and 7 of o_title): their step
// logic and their drawing, run by the title's own Step and Draw events.
#pragma once
#include "GameNames.h"

namespace game {
// The keyboard screen; s is this step's start, v the cursor's vertical move.
void key_config_step(const Value& s, const Value& v);
// The gamepad screen, worked with player 1's gamepad alone.
void pad_config_step();
void key_config_draw();
void pad_config_draw();
}  // namespace game
