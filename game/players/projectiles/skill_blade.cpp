// The special skill's sweeping blade: it runs to and fro across the view at
// 20 pixels a step, turning at the view's edges, and rides along with the
// view as it scrolls. The skill that made it removes it; leaving the view
// does not. Its kills give no skill points.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_p05_Create_0);

GAME_EVENT(twl_Object_o_blt_p05_Create_0) {
    Line(1); event_inherited();
    Line(2); me[delay] = 12;
    Line(3); me[spd] = 20;
    Line(4); me[ap] = 2;
    Line(5); me[sp] = 0;
    Line(6); me[image_speed] = 0.3;
    Line(7); me[vx] = Call(twl_Script_cam_x);
    Line(8); me[vy] = Call(twl_Script_cam_y);
    Line(9); me[init] = Method(twl_Script_init_twl_Object_o_blt_p05_Create_0, me);
}

// init(n, dir): drawn half as wide again.
GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_p05_Create_0) {
    Line(1); me[n] = Arg(0);
    Line(2); me[xd] = Arg(1);
    Line(3); me[image_xscale] = 1.5 * Arg(1);
    return {};
}

GAME_EVENT(twl_Object_o_blt_p05_Step_0) {
    Line(1); const Value cx = Call(twl_Script_cam_x);
    Line(2); const Value cy = Call(twl_Script_cam_y);
    Line(3);
    if (me[image_xscale] > 0) {
        if (me[x] + me[spd] < cx + 400) {
            me[x] = me[x] + me[spd];
        } else {
            me[image_xscale] = -me[image_xscale];
            me[xd] = -me[xd];
            me[x] = cx + 400;
        }
    } else {
        Line(4);
        if (me[x] - me[spd] > cx) {
            me[x] = me[x] - me[spd];
        } else {
            me[image_xscale] = -me[image_xscale];
            me[xd] = -me[xd];
            me[x] = cx;
        }
    }
    Line(5); me[x] = me[x] + (cx - me[vx]);
    me[y] = me[y] + (cy - me[vy]);
    Line(6); me[vx] = cx;
    me[vy] = cy;
}

// Outside the view the blade stays: the skill removes it.
GAME_EVENT(twl_Object_o_blt_p05_Other_40) {}
