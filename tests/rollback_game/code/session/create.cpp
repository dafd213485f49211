// o_session Create: the pilot is the players' object, and a two-player game
// starts in the sync test, which simulates every frame twice and compares.
#include "GameNames.h"

GAME_EVENT(twl_Object_o_session_Create_0) {
    Line(1);
    global[leak] = 0;
    Line(2);
    rollback_define_player(o_pilot);
    Line(3);
    rollback_create_game(2);
}
