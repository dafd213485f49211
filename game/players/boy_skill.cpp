// The special skill: the character freezes, protected, for 108 steps; at the
// end of the 48th it releases four blades that sweep the view, counted in the
// director's skill (which draws the overlay); at the 108th it returns to
// "stand". The end of the skill (blades gone, protection over, the count
// lowered) is the state's end method, so it also happens when a director
// switches the character out of the skill before its time.
#include "library/Library.h"

// Entering "skill": the gauge is spent, the hit count cleared, the body
// stopped on the standing mask, any hitbox or hook withdrawn.
GAME_SCRIPT(twl_Script_skill_start_twl_Object_o_boy_Other_10) {
    Line(1); global[endu][me[n]] = 0;
    Line(2); me[mask_index] = 47;
    Line(3); me[miss] = 1;
    Line(4); global[sp][me[n]] = 0;
    Line(5);
    me[xspd] = 0;
    me[yspd] = 0;
    Line(6);
    Call(twl_Script_deact_hitbox);
    Call(twl_Script_destroy_hook);
    Line(7); Call(twl_Script_play_sound, 57, 3);
    Line(8); me[skill_on] = 0;
    return {};
}

// Frame 6 releases the blades from the view's top edge: two from the centre
// going both ways, one from each side going inward. Frame 0 ends the skill.
GAME_SCRIPT(twl_Script_skill_update_twl_Object_o_boy_Other_10) {
    Line(1);
    if (Arg(0) == 6) {
        Line(2); obj(o_stage)[skill] += 1;
        me[skill_on] = 1;
        Line(3);
        const Value left = Call(twl_Script_cam_x);
        const Value top = Call(twl_Script_cam_y);
        const double blades[4][2] = {{200, 1}, {200, -1}, {8, 1}, {392, -1}};
        for (const auto& b : blades) {
            Line(4);
            const Value blade = Call(twl_Script_create, left + b[0], top, o_blt_p05);
            blade[init](me[n], b[1]);
        }
    } else if (Arg(0) == 0) {
        Line(5); Call(twl_Script_anim_switch, "stand");
    }
    return {};
}

// Leaving "skill", by its own end or by another's switch: the count is
// lowered only when this skill raised it; the protection ends 75 steps from
// now; this player's blades go, another player's stay.
GAME_SCRIPT(twl_Script_skill_end_twl_Object_o_boy_Other_10) {
    Line(1);
    if (me[skill_on]) {
        obj(o_stage)[skill] -= 1;
        me[skill_on] = 0;
    }
    Line(2);
    me[miss] = 0;
    me[miss_time] = global[time] + 75;
    Line(3);
    const Value who = me[n];
    TWL_WITH(o_blt_p05) {
        Line(4); if (me[n] == who) instance_destroy();
    }
    return {};
}
