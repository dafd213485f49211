// o_hitbox_p: the damage area of a player's melee attack. act_hitbox gives it
// its sprite, offset, owner and damage; the owner's step keeps it in place and
// the struck objects resolve the hit in their own collision events.
#include "GameNames.h"

GAME_EVENT(twl_Object_o_hitbox_p_Create_0) {
    Line(1); me[depth] = 9;
}
