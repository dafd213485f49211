// The stage object o_stage: the parent of every stage room's director. Its
// Create gives the room's camera limits, follow zone and counters, and binds
// the three methods other objects reach through object 48: set_quake (a shake
// of the view), player_born (brings the game's players into the room) and
// lie_pos (the respawn spot nearest a point). Alarm 11 ends a shake.
#include <utility>

#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_set_quake_twl_Object_o_stage_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_player_born_twl_Object_o_stage_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_lie_pos_twl_Object_o_stage_Create_0);

GAME_EVENT(twl_Object_o_stage_Create_0) {
    Line(1); global[play] = 1;
    Line(2); me[depth] = -50;
    Line(3); me[step] = 0;
    me[alpha] = 0;
    me[quake] = 0;
    me[min_x] = 0;
    me[min_y] = 0;
    Line(4); me[max_x] = me[room_width] - 400;
    me[max_y] = me[room_height] - 240;
    Line(5); me[cmin_x] = 144;
    me[cmax_x] = 256;
    me[cmin_y] = 104;
    me[cmax_y] = 152;
    Line(6); me[px] = Array{-1, -1};
    me[py] = Array{-1, -1};
    Line(7); me[boss_hp] = -1;
    me[skill] = 0;
    me[lock] = 0;
    me[auto_] = 0;
    Line(8); global[back_room] = me[room];
    Line(9); me[set_quake] = Method(twl_Script_set_quake_twl_Object_o_stage_Create_0, me);
    me[player_born] = Method(twl_Script_player_born_twl_Object_o_stage_Create_0, me);
    me[lie_pos] = Method(twl_Script_lie_pos_twl_Object_o_stage_Create_0, me);
}

// set_quake(duration): shakes the view around where the camera is now; a
// positive duration ends the shake that many steps later (Alarm 11).
GAME_SCRIPT(twl_Script_set_quake_twl_Object_o_stage_Create_0) {
    Line(1); me[quake] = 1;
    Line(2); me[vx] = Call(twl_Script_cam_x);
    me[vy] = Call(twl_Script_cam_y);
    Line(3); if (Arg(0) > 0) me[alarm][11] = Arg(0);
    return {};
}

// player_born(x, y, dir): player 0 at (x, y) facing dir, player 1 (two-player
// play) 16 pixels behind it. Player 0 plays the character global ri names,
// player 1 the other one. A player who is down is not made; its revive gauge
// gains 8 instead, up to 16.
GAME_SCRIPT(twl_Script_player_born_twl_Object_o_stage_Create_0) {
    Line(1); Value chars[2] = {o_boy, o_girl};
    if (global[ri] == 1) std::swap(chars[0], chars[1]);
    Line(2);
    for (Value i = 0; i <= global[two]; i += 1) {
        Line(3);
        if (global[hp][i] <= 0) {
            global[bp][i] = min(global[bp][i] + 8, 16);
            continue;
        }
        Line(4); const Value p = Call(twl_Script_create, Arg(0) - Arg(2) * i * 16, Arg(1), chars[i.AsInt32()]);
        Line(5); p[n] = i;
        p[image_xscale] = Arg(2);
    }
    return {};
}

// lie_pos(x, y): [x, y] of the valid respawn spot (o_born) nearest the point,
// nearer than 900 pixels; the first visited wins a tie. With none, a point
// where the player can stand and be seen: the query point kept inside the
// view both ways (x from the view's left + 8 to its right - 8, as the player
// keeps itself; y from its top + 4 down to its bottom edge, the rows a spot
// must lie in to be valid), then put on the ground (o_plat) nearest it in
// its column within the view, if there is any. A point left below the view
// would be the pit again at once.
GAME_SCRIPT(twl_Script_lie_pos_twl_Object_o_stage_Create_0) {
    Line(1); Value best = 900;
    Value spot = noone;
    Line(2);
    TWL_WITH(o_born) {
        Line(3);
        if (me[valid]()) {
            Line(4); const Value d = point_distance(Arg(0), Arg(1), me[x], me[y]);
            if (d < best) {
                best = d;
                spot = me[id];
            }
        }
    }
    Line(5);
    if (spot == noone) {
        const Value cx = Call(twl_Script_cam_x);
        const Value cy = Call(twl_Script_cam_y);
        const Value px = clamp(Arg(0), cx + 8, cx + 392);
        Value py = clamp(Arg(1), cy + 4, cy + 240);
        // A ground top is a row of ground with none above it; the feet go
        // on the row above. The nearest such row to py, the lower on a tie.
        Value feet = noone;
        for (Value row = ceil(cy + 5); row <= cy + 241; row += 1) {
            if (position_meeting(px, row, o_plat) && !position_meeting(px, row - 1, o_plat)) {
                if (feet == noone || abs(row - 1 - py) <= abs(feet - py)) feet = row - 1;
            }
        }
        if (feet != noone) py = feet;
        return Array{px, py};
    }
    Line(6); return Array{spot[x], spot[y]};
}

// Alarm 11: the shake ends with the camera back at its rest position.
GAME_EVENT(twl_Object_o_stage_Alarm_11) {
    Line(1); me[quake] = 0;
    Line(2); Call(twl_Script_cam_set_pos, me[vx], me[vy]);
}
