// The start and update methods of the movement states of o_boy, bound to the
// character by its user event 0: appearing, standing, squatting, landing,
// jumping, dashing and the dash recovery.
#include "library/Library.h"

// "born" (frames end at 6, 12, 18, 30): the sound at step 12; at the end the
// character becomes hittable (a revived one is spared 75 steps more) and stands.
GAME_SCRIPT(twl_Script_born_update_twl_Object_o_boy_Other_10) {
    Line(1);
    if (Arg(0) == 0) {
        Line(2); me[miss] = 0;
        Line(3); if (me[reborn]) me[miss_time] = global[time] + 75;
        Line(4); Call(twl_Script_anim_switch, "stand");
    } else if (Arg(0) == 2) {
        Line(5); Call(twl_Script_play_sound, me[born_sfx], 3);
    }
    return {};
}

// "stand": the standing collision mask.
GAME_SCRIPT(twl_Script_stand_start_twl_Object_o_boy_Other_10) {
    Line(1); me[mask_index] = 47;
    return {};
}

// "squat": the lower squatting mask (the body box hw, hh stays).
GAME_SCRIPT(twl_Script_squat_start_twl_Object_o_boy_Other_10) {
    Line(1); me[mask_index] = 191;
    return {};
}

// "land": the landing pause ends when its one frame has run out.
GAME_SCRIPT(twl_Script_land_update_twl_Object_o_boy_Other_10) {
    Line(1); Call(twl_Script_anim_switch, "stand");
    return {};
}

// "jump", entered by any route: a live hitbox and hook go.
GAME_SCRIPT(twl_Script_jump_start_twl_Object_o_boy_Other_10) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); Call(twl_Script_destroy_hook);
    return {};
}

// "rush" and "arush": turned to the held direction, flat, the air dash used
// up, launched at rush_spd the way the character faces.
GAME_SCRIPT(twl_Script_rush_start_twl_Object_o_boy_Other_10) {
    Line(1); if (me[xi] != 0) me[image_xscale] = me[xi];
    Line(2); me[mask_index] = 47;
    Line(3); Call(twl_Script_deact_hitbox);
    Call(twl_Script_destroy_hook);
    Line(4); me[yspd] = 0;
    Line(5); me[double_] = 0;
    Line(6); me[xspd] = me[image_xscale] * me[rush_spd];
    Line(7); Call(twl_Script_play_sound, 45, 2);
    return {};
}

// "rush2": the recovery ends when its one frame has run out.
GAME_SCRIPT(twl_Script_rush2_update_twl_Object_o_boy_Other_10) {
    Line(1); Call(twl_Script_anim_switch, "stand");
    return {};
}
