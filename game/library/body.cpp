// Body set-up for the movement functions and the ground tests: whether
// ground lies under either foot or ahead of the front foot, and whether a
// player stands on or hangs from the caller.
#include "library/Library.h"

// set_mask(mask, hw, hh): the collision mask and the body box.
GAME_SCRIPT(twl_Script_set_mask) {
    Line(1); me[mask_index] = Arg(0);
    Line(2); me[hw] = Arg(1);
    Line(3); me[hh] = Arg(2);
    return {};
}

GAME_SCRIPT(twl_Script_init_spd) {
    Line(1); me[xspd] = 0;
    Line(2); me[yspd] = 0;
    Line(3); me[xspd_ex] = 0;
    Line(4); me[xspd_rate] = 1;
    return {};
}

// on_land(): a floor one row under the left or the right foot column whose
// origin row lies below the feet (a floor the body stands inside is none).
GAME_SCRIPT(twl_Script_on_land) {
    Line(1); Value g = instance_position(me[x] - me[hw], me[y] + 1, o_plat);
    Line(2); if (g && g[y] > me[y]) return true;
    Line(3); g = instance_position(me[x] + me[hw] - 1, me[y] + 1, o_plat);
    Line(4); if (g && g[y] > me[y]) return true;
    Line(5); return false;
}

// pos_land(dir): ground 4 rows under the outer column of the front foot
// (right for a positive dir, else left).
GAME_SCRIPT(twl_Script_pos_land) {
    Line(1); if (Arg(0) > 0) return position_meeting(me[x] + me[hw] - 1, me[y] + 4, o_plat);
    Line(2); return position_meeting(me[x] - me[hw], me[y] + 4, o_plat);
}

// player_on_me(): a player in the ground posture (anim_event 2) whose point
// 4 rows under a foot column lies in the caller, the caller's origin below
// the player's feet; or a player hanging (anim_event 4) from the caller.
GAME_SCRIPT(twl_Script_player_on_me) {
    Line(1); const Value platform = me[id];
    Line(2);
    TWL_WITH(o_player) {
        Line(3);
        if (platform[y] > me[y] && me[anim_event] == 2 &&
            (position_meeting(me[x] - me[hw], me[y] + 4, platform) ||
             position_meeting(me[x] + me[hw] - 1, me[y] + 4, platform)))
            return true;
        Line(4); if (me[anim_event] == 4 && me[hang_pole] == platform) return true;
    }
    Line(5); return false;
}
