// The player parent's frame: the begin step clears the extra speed; the
// step reads player n's controls (none while the stage director holds lock
// or the player is down), hurts a player fallen below the view, runs the
// current state (its posture logic, then its frames), keeps the player in
// the camera unless the director moves it, and keeps the hitbox and hook
// attached. The clean-up removes the hitbox, the hook and the state maps.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_player_Step_1) {
    Line(1); me[xspd_ex] = 0;
}

GAME_EVENT(twl_Object_o_player_Step_0) {
    // Two characters made together alternate 4 and 5: each is in front every other step.
    Line(1); me[depth] = 9 - me[depth];
    Line(2);
    me[xi] = 0;
    me[yi] = 0;
    me[at] = 0;
    me[jp1] = 0;
    me[jp] = 0;
    me[rs] = 0;
    me[ct] = 0;
    Line(3);
    if (!obj(o_stage)[lock] && global[hp][me[n]] > 0) {
        const Value p = me[n];
        Line(4); me[xi] = obj(o_input)[right](p) - obj(o_input)[left](p);
        Line(5); me[yi] = obj(o_input)[down](p) - obj(o_input)[up](p);
        Line(6); me[at] = obj(o_input)[attack](p);
        Line(7); me[jp] = obj(o_input)[jump](p);
        Line(8); me[jp1] = obj(o_input)[jump1](p);
        Line(9); me[rs] = obj(o_input)[rush](p);
        Line(10); me[ct] = obj(o_input)[cast](p);
    }
    // The pit: more than 24 pixels below the view's bottom edge.
    Line(11); if (me[y] > Call(twl_Script_cam_y) + 240 + 24 && me[anim] != "die") me[get_hurt](4, 1);
    Line(12); Call(twl_Script_anim_update);
    Line(13);
    if (!obj(o_stage)[auto_]) {
        Line(14); Call(twl_Script_x_in_cam, 8);
        Line(15); me[y] = max(me[y], Call(twl_Script_cam_y) + 4);
    }
    Line(16); me[sync_pos]();
}

GAME_EVENT(twl_Object_o_player_CleanUp_0) {
    Line(1); Call(twl_Script_deact_hitbox);
    Line(2); Call(twl_Script_destroy_hook);
    Line(3); Call(twl_Script_anim_destroy);
}
