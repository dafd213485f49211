// o_enemy06, the dropper: lives above its anchor line (its y when made).
// Once in play it hides there 30 steps (untouchable), comes down by its
// sprite's height at half a pixel a step, drops a shot that falls to the
// nearest player's level and rushes to that side, and pulls itself back up,
// for as long as it lives. Only the part below the line is drawn.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy06_Create_0) {
    Line(1); event_inherited();
    Line(2); me[hp] = 8;
    Line(3); me[oy] = me[y];
    Line(4); BindMethods();
}

// The part of the frame below the anchor line, its top on the line.
GAME_METHOD(twl_Object_o_enemy06_Create_0, draw_me) {
    Line(1); const Value h = me[y] - me[oy];
    Line(2);
    draw_sprite_part(me[sprite_index], me[image_index], 0, me[sprite_height] - h, me[sprite_width], h, me[bbox_left],
                     me[oy]);
    return {};
}

GAME_EVENT(twl_Object_o_enemy06_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy06_Other_10, hide_start) {
    Line(1); me[miss] = 1;
    return {};
}

GAME_METHOD(twl_Object_o_enemy06_Other_10, hide_update) {
    Line(1); me[miss] = 0;
    Line(2); Call(twl_Script_anim_switch, "down");
    return {};
}

// Step 15 drops the shot while in view, its side fixed now (level with the
// target: left); the loop's end pulls it up.
GAME_METHOD(twl_Object_o_enemy06_Other_10, shot_update) {
    Line(1);
    if (Arg(0) == 1) {
        if (Call(twl_Script_in_view)) {
            Line(2); me[tag] = Call(twl_Script_nearest_player);
            Line(3); const Value b = Call(twl_Script_create, me[x], me[y], o_blt_e00);
            Line(4);
            if (me[tag] != noone) b[init](obj(me[tag])[x] > me[x] ? 1 : -1);
        }
    } else if (Arg(0) == 0) {
        Line(5); Call(twl_Script_anim_switch, "up");
    }
    return {};
}

GAME_STATES(twl_Object_o_enemy06_Other_11, "wait") {
    // state event frames     ends          start       update
    {"wait", 3,    {0}},
    {"hide", 3,    {0},       {30},         hide_start, hide_update},
    {"down", 3,    {0}},
    {"up",   3,    {0}},
    {"shot", 3,    {1, 2, 1}, {15, 40, 55}, {},         shot_update},
};

GAME_EVENT(twl_Object_o_enemy06_Other_13) {
    Line(1);
    if (me[anim] == "wait") {
        if (Call(twl_Script_is_come)) {
            Line(2); me[met] = 1;
            me[visible] = true;
            Line(3); Call(twl_Script_anim_switch, "hide");
        }
    } else if (me[anim] == "down") {
        Line(4); me[y] += 0.5;
        Line(5); if (me[y] >= me[oy] + me[sprite_height]) Call(twl_Script_anim_switch, "shot");
    } else if (me[anim] == "up") {
        Line(6); me[y] -= 0.5;
        Line(7); if (me[y] <= me[oy]) Call(twl_Script_anim_switch, "hide");
    }
}
