// Movement shared by the actors' events: plain functions that act on the
// instance running the event, with no Code parameter.
#pragma once
#include "GameNames.h"

namespace game {
// Falls by the vertical speed (gravity 1, at most 8 a step) and stands on the
// actor's own floor line.
void fall();
// Whether the actor stands on its floor.
bool standing();
}  // namespace game
