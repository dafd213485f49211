// o_enemy36a, the boomerang hand: out at 7 a step slowing by 0.2, back once
// its speed points backwards, speeding up again; within 16 px of its owner it
// puts the owner back into "stand" and goes. Without an owner it flies on and
// goes once it is 16 px beyond the view. It passes walls and gaps.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy36a_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[sp] = 0;
    Line(4); BindMethods();
}

// init(owner, xscale): the thrower and its facing.
GAME_METHOD(twl_Object_o_enemy36a_Create_0, init) {
    Line(1); me[owner] = Arg(0);
    Line(2); me[image_xscale] = Arg(1);
    return {};
}

GAME_EVENT(twl_Object_o_enemy36a_Other_10) { Line(1); BindMethods(); }

GAME_METHOD(twl_Object_o_enemy36a_Other_10, forward_start) {
    Line(1); me[miss] = 0;
    me[visible] = true;
    me[met] = 1;
    Line(2); me[xspd] = me[image_xscale] * 7;
    Line(3); me[acc] = -me[image_xscale] * 0.2;
    return {};
}

GAME_STATES(twl_Object_o_enemy36a_Other_11, "wait") {
    // state     event frames  ends     start
    {"wait",    3,    {0}},
    {"forward", 3,    {0, 1}, {5, 10}, forward_start},
    {"back",    3,    {0, 1}, {5, 10}},
};

GAME_EVENT(twl_Object_o_enemy36a_Other_13) {
    Line(1);
    constexpr Names states{"wait", "forward", "back"};
    switch (states(me[anim])) {
    case states["wait"]:
        Line(2); Call(twl_Script_anim_switch, "forward");
        break;
    case states["forward"]:
        Line(3); me[x] += me[xspd];
        Line(4); me[xspd] += me[acc];
        Line(5);
        if (sign(me[xspd]) == -me[image_xscale]) {
            me[image_xscale] = -me[image_xscale];
            Call(twl_Script_anim_switch_keep, "back");
        }
        break;
    case states["back"]: {
        Line(6); me[x] += me[xspd];
        Line(7); me[xspd] += me[acc];
        Line(8);
        const Value o = me[owner];
        if (instance_exists(o)) {
            if (abs(me[x] - o[x]) < 16) {
                Line(9); TWL_WITH(o) { Call(twl_Script_anim_switch, "stand"); }
                Line(10); instance_destroy();
            }
            break;
        }
        Line(11); const Value cx = Call(twl_Script_cam_x);
        if (me[xspd] > 0 && me[x] > cx + 400 + 16) {
            instance_destroy();
            break;
        }
        Line(12); if (me[xspd] < 0 && me[x] < cx - 16) instance_destroy();
        break;
    }
    default:
        break;
    }
}
