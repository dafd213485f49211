// o_enemy35, the proximity mine: shown, still and never hittable (miss stays
// 1). A player (alive or not) close above it arms it; 22 steps of fast
// blinking later it blows up: invisible, an enemy hitbox on its spot for the
// rest of its life and six bursts of three o_eft17 three steps apart, then it
// removes itself and its hitbox.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy35_Create_0) {
    Line(1); event_inherited();
    Line(2); me[visible] = true;
}

// The explosion: a burst every 3 steps until n reaches 7.
GAME_EVENT(twl_Object_o_enemy35_Alarm_0) {
    Line(1); me[n] += 1;
    Line(2);
    if (me[n] < 7) {
        Line(3); me[alarm][0] = 3;
        Line(4);
        {
            const Value dx = random_range(-24, -8);
            Call(twl_Script_create, me[x] + dx, me[y] - random_range(8, 56), o_eft17);
        }
        Line(5);
        {
            const Value dx = random_range(-8, 8);
            Call(twl_Script_create, me[x] + dx, me[y] - random_range(40, 56), o_eft17);
        }
        Line(6);
        {
            const Value dx = random_range(8, 24);
            Call(twl_Script_create, me[x] + dx, me[y] - random_range(8, 56), o_eft17);
        }
    } else {
        Line(7); instance_destroy();
    }
}

GAME_EVENT(twl_Object_o_enemy35_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy35_Other_10, active_start) {
    Line(1); me[act_time] = 22;
    return {};
}

GAME_METHOD(twl_Object_o_enemy35_Other_10, bomb_start) {
    Line(1); me[alarm][0] = 1;
    Line(2); Call(twl_Script_play_sound, 24, 3);
    Line(3); me[visible] = false;
    Line(4); Call(twl_Script_act_hitbox, 0, 0, 150, 2, 0);
    return {};
}

GAME_STATES(twl_Object_o_enemy35_Other_11, "idle") {
    // state    event frames  ends     start
    {"idle",   2,    {0, 1}, {6, 12}},
    {"active", 2,    {0, 1}, {2, 4},  active_start},
    {"bomb",   2,    {0},    {},      bomb_start},
};

GAME_EVENT(twl_Object_o_enemy35_Other_12) {
    Line(1);
    if (me[anim] == "active") {
        me[act_time] -= 1;
        if (me[act_time] <= 0) Call(twl_Script_anim_switch, "bomb");
    }
    Line(2);
    if (me[anim] == "idle") {
        // Armed by any player less than 34 to the side and 0 to under 56
        // above, whatever its health.
        const Value mx = me[x];
        const Value my = me[y];
        bool found = false;
        Line(3);
        TWL_WITH(o_player) {
            if (abs(me[x] - mx) < 34 && me[y] <= my && my - me[y] < 56) found = true;
        }
        Line(4); if (found) Call(twl_Script_anim_switch, "active");
    }
}
