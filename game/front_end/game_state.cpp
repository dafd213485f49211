// o_game: the game's global state. reset gives a new game, reset_attr the
// per-player attributes a stage or a continue starts from, cont the
// continue rule; the Step event runs the game clock.
#include "GameNames.h"

// reset_attr(): full health, empty gauges, no sub-weapon, no skill or revive
// points, for both players; fresh arrays every time.
GAME_SCRIPT(twl_Script_reset_attr_twl_Object_o_game_Create_0) {
    Line(1);
    global[hp] = Array{16, 16};
    global[endu] = Array{0, 0};
    global[vice] = Array{-1, -1};
    global[vice_num] = Array{0, 0};
    global[sp] = Array{0, 0};
    global[bp] = Array{0, 0};
    return {};
}

// reset(): a new game. back_room is left as it is.
GAME_SCRIPT(twl_Script_reset_twl_Object_o_game_Create_0) {
    Line(1);
    global[death] = 0;
    global[time] = 0;
    global[play] = 0;
    global[stage] = 0;
    global[two] = 0;
    global[ri] = 0;
    Line(2);
    global[lv] = Array{0, 0};
    global[wpn] = Array{0, 0};
    Line(3); me[reset_attr]();
    Line(4); global[born_step] = 0;
    return {};
}

// cont(): the last player is gone. Count the continue, refill, give each
// player in the game 8 skill points and a level (up to 3), and restart the
// stage room; stage, respawn progress, weapons and clock carry on.
GAME_SCRIPT(twl_Script_cont_twl_Object_o_game_Create_0) {
    Line(1); global[death] += 1;
    Line(2); me[reset_attr]();
    Line(3);
    for (int i = 0; i <= global[two]; ++i) {
        global[sp][i] = 8;
        global[lv][i] = min(global[lv][i] + 1, 3);
    }
    Line(4); room_goto(global[back_room]);
    return {};
}

GAME_EVENT(twl_Object_o_game_Create_0) {
    Line(1);
    me[persistent] = true;
    me[depth] = -1000;
    Line(2);
    me[pause_bg] = -1;
    me[pause] = false;
    me[sel] = 0;
    me[pause_menu] = Array{"继续游戏", "返回标题画面"};
    Line(3);
    me[reset_attr] = Method(twl_Script_reset_attr_twl_Object_o_game_Create_0, me);
    me[reset] = Method(twl_Script_reset_twl_Object_o_game_Create_0, me);
    me[cont] = Method(twl_Script_cont_twl_Object_o_game_Create_0, me);
    Line(4); me[reset]();
}

// Step: while paused, player 1's up or down flips the pause menu's cursor
// (front_end/pause.cpp) and the game clock stands still.
GAME_EVENT(twl_Object_o_game_Step_0) {
    Line(1);
    if (me[pause]) {
        Line(2); if (obj(o_input)[down1](0) || obj(o_input)[up1](0)) me[sel] = 1 - me[sel];
    } else {
        Line(3); global[time] += 1;
    }
}
