// o_stage5b, the director of stage 5's second room: a route right along the
// top, down, left into the first arena (o_enemy47), further left and down,
// right into the second arena (o_enemy50), right and up into the third
// (o_enemy51), then right to the exit. Each arena closes behind gates, and
// the fight starts 30 steps later. Six checkpoints (inside and after each
// arena) let a continue restart the room where it was left.
#include "library/Library.h"
#include "stages/Stage.h"

namespace game {
namespace {

// Reads me[boss] anew on each call, so make_boss must have run in this room before anything uses
// it.
Value the_boss() { return me[boss]; }

// Everyone's controls taken, the regular enemies and their shots cleared.
void freeze() {
    Line(100); TWL_WITH(o_player) { me[stop](); }
    // The lock outlasts the pan and the closing of the gates; Alarm_0 lifts it when the fight
    // starts.
    Line(101); me[lock] = 1;
    Line(102); Call(twl_Script_clean_stage);
}

// The two gates of an arena; the fight starts 30 steps later.
void close_arena(double left, double right, double y) {
    // Callers pass gates 16 and 368 pixels from the left edge of the arena's view: 496 and 848 for
    // a view at 480. Moving an arena means moving its view limits and its gates together.
    Line(110); Call(twl_Script_create, left, y, o_plat09);
    Line(111); Call(twl_Script_create, right, y, o_plat09);
    // Alarm_0 acts according to the step it finds, so the caller must have set step 4, 11 or 18 by
    // the time this runs out.
    Line(112); me[alarm][0] = 30;
}

void make_boss(double x, double y, int object, bool faceLeft) {
    Line(120); const Value b = Call(twl_Script_create, x, y, object);
    // Only the instance is stored. boss_hp is left alone until Alarm_0 copies the boss's hp, so
    // the bar doesn't follow the boss before the fight.
    me[boss] = b;
    Line(121); if (faceLeft) b[image_xscale] = -1;
}

void born_at(double x, double y, int facing) {
    Line(130); me[player_born](x, y, facing);
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_stage5b_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](19);
    Line(3);
    const Value from = global[born_step];
    // Odd values restart at an arena's fight, 2 and 4 on the way out of a beaten one. Each branch
    // has to rebuild the limits, step and boss that Step_0 would have produced by then, so the
    // numbers here repeat those below and must change with them.
    if (from == 0) {
        Line(4); me[max_y] = me[min_y];
        me[max_x] = 1200;
        Line(5); Call(twl_Script_cam_set_pos, me[min_x], me[max_y]);
        Line(6); born_at(96, 191, 1);
    } else if (from == 1) {
        // Step 4 lies beyond the pan, where Step_0 would have closed the arena, so this branch
        // closes it itself. That also sets the alarm that starts the fight.
        Line(7); me[step] = 4;
        me[min_x] = 480;
        me[max_x] = 480;
        me[min_y] = 512;
        me[max_y] = 512;
        Line(8); close_arena(496, 848, 608);
        Line(9); Call(twl_Script_cam_set_pos, 480, 512);
        Line(10); make_boss(584, 608, o_enemy47, false);
        Line(11); the_boss()[init](528, 832);
        Line(12); born_at(784, 703, -1);
    } else if (from == 2) {
        // min_x keeps its inherited value; step 7 waits for the view to reach it on the way left.
        Line(13); me[max_x] = 480;
        me[min_y] = 512;
        me[max_y] = 512;
        Line(14); Call(twl_Script_cam_set_pos, 480, 512);
        Line(15); born_at(688, 703, -1);
        Line(16); me[step] = 7;
    } else if (from == 3) {
        // Step 10 is the pan, here already at its end: Step_0 adds 4 to 1104, clamps 1108 back,
        // closes the gates and goes to step 11. Closing them here as well would make them twice.
        Line(17); me[step] = 10;
        me[min_x] = 1104;
        me[max_x] = 1104;
        me[min_y] = me[max_y];
        Line(18); Call(twl_Script_cam_set_pos, 1104, me[max_y]);
        Line(19); make_boss(1416, 1144, o_enemy50, true);
        Line(20); the_boss()[init](1168, 1440);
        Line(21); born_at(1200, 1215, 1);
    } else if (from == 4) {
        Line(22); me[min_x] = 1104;
        me[max_x] = 1904;
        me[min_y] = me[max_y];
        Line(23); Call(twl_Script_cam_set_pos, 1104, me[max_y]);
        Line(24); born_at(1304, 1215, 1);
        Line(25); me[step] = 14;
    } else if (from == 5) {
        // As with the second arena, the pan's branch finishes in its first step and closes the
        // gates.
        Line(26); me[step] = 17;
        me[min_x] = 2528;
        me[max_x] = 2528;
        me[min_y] = 256;
        me[max_y] = 256;
        Line(27); Call(twl_Script_cam_set_pos, 2528, 256);
        Line(28); make_boss(2832, 448, o_enemy51, true);
        Line(29); born_at(2624, 447, 1);
    }
}

// The fights start 30 steps after their arena closed; the fade after the exit.
GAME_EVENT(twl_Object_o_stage5b_Alarm_0) {
    Line(1);
    // The waiting steps of the three arenas; adding 1 gives the fighting steps 5, 12 and 19, which
    // Step_0 and the boss's reports test for.
    if (me[step] == 4 || me[step] == 11 || me[step] == 18) {
        me[step] += 1;
        Line(2); Call(twl_Script_play_sound, 20, 2);
        Line(3); the_boss()[work]();
        // Copied after work has run, so the bar starts from the hp the boss has once it is active.
        Line(4); me[boss_hp] = the_boss()[hp];
        Line(5); me[lock] = 0;
    } else if (me[step] == 22) {
        Line(6); me[step] = 23;
    }
}

GAME_EVENT(twl_Object_o_stage5b_Step_0) {
    Line(1);
    const Value cx = Call(twl_Script_cam_x);
    const Value cy = Call(twl_Script_cam_y);
    const Value s = me[step];
    Line(2);
    if (s == 0) {
        if (cx >= me[max_x]) {
            me[step] = 1;
            me[min_x] = me[max_x];
            me[max_y] = 512;
        }
    } else if (s == 1) {
        Line(3);
        if (every_player([&] { return me[y] >= 600; })) {
            me[step] = 2;
            me[min_y] = cy;
            // Opens the way left: min_x drops from 1200 to 752 while max_x stays at 1200.
            me[min_x] = 752;
        }
    } else if (s == 2) {
        Line(4); if (me[max_y] > me[min_y]) me[min_y] = min(me[max_y], me[min_y] + 4);
        Line(5);
        if (every_player([&] { return me[x] <= 784; })) {
            me[step] = 3;
            // Both limits meet at 752, which pins the view before the pan moves it.
            me[max_x] = me[min_x];
            Line(6); freeze();
            Line(7); make_boss(584, 608, o_enemy47, false);
            Line(8); the_boss()[init](528, 832);
            Line(9); global[born_step] = 1;
        }
    } else if (s == 3) {
        // The pan covers 752 to 480, 272 pixels, in 68 steps. The other two arenas pan the same
        // distance to the right.
        Line(10); me[min_x] -= 4;
        Line(11);
        if (me[min_x] <= 480) {
            me[step] = 4;
            me[min_x] = 480;
            Line(12); close_arena(496, 848, 608);
        }
        // Copied after the clamp, so the two limits stay equal and the view can't drift off the
        // pan or overshoot 480.
        Line(13); me[max_x] = me[min_x];
    } else if (s == 5 || s == 12 || s == 19) {
        // Runs only during a fight. The first report moves the step on, so the 0 it writes to the
        // bar isn't overwritten from the boss.
        Line(14); me[boss_hp] = the_boss()[hp];
    } else if (s == 7) {
        Line(15);
        if (cx <= me[min_x]) {
            me[step] = 8;
            me[max_x] = me[min_x];
            // With the view held at the left end, the lower limit moves from 512 to 1024 and opens
            // the second drop.
            me[max_y] = 1024;
        }
    } else if (s == 8) {
        Line(16);
        if (every_player([&] { return me[y] >= 1104; })) {
            me[step] = 9;
            me[min_y] = cy;
            me[max_x] = 832;
        }
    } else if (s == 9) {
        Line(17); if (me[max_y] > me[min_y]) me[min_y] = min(me[max_y], me[min_y] + 4);
        Line(18);
        if (every_player([&] { return me[x] >= 1200; })) {
            me[step] = 10;
            // max_x is 832 since step 8, so the pan to 1104 starts there.
            me[min_x] = me[max_x];
            Line(19); freeze();
            Line(20); make_boss(1416, 1144, o_enemy50, true);
            Line(21); the_boss()[init](1168, 1440);
            Line(22); global[born_step] = 3;
        }
    } else if (s == 10) {
        Line(23); me[min_x] += 4;
        Line(24);
        if (me[min_x] >= 1104) {
            me[step] = 11;
            me[min_x] = 1104;
            Line(25); close_arena(1120, 1472, 1120);
        }
        Line(26); me[max_x] = me[min_x];
    } else if (s == 14) {
        Line(27);
        if (cx >= me[max_x]) {
            me[step] = 15;
            me[min_x] = me[max_x];
            me[min_y] = 256;
        }
    } else if (s == 15) {
        Line(28);
        if (every_player([&] { return me[y] <= 415; })) {
            me[step] = 16;
            // The lower limit starts at the view's present top, and step 16 draws it up by 4 a
            // step to 256.
            me[max_y] = cy;
            me[max_x] = 2256;
        }
    } else if (s == 16) {
        Line(29); if (me[max_y] > me[min_y]) me[max_y] = max(me[min_y], me[max_y] - 4);
        Line(30);
        if (every_player([&] { return me[x] >= 2624; })) {
            me[step] = 17;
            me[min_x] = me[max_x];
            Line(31); freeze();
            Line(32); make_boss(2832, 448, o_enemy51, true);
            Line(33); global[born_step] = 5;
        }
    } else if (s == 17) {
        Line(34); me[min_x] += 4;
        Line(35);
        if (me[min_x] >= 2528) {
            me[step] = 18;
            me[min_x] = 2528;
            Line(36); close_arena(2544, 2896, 352);
        }
        Line(37); me[max_x] = me[min_x];
    } else if (s == 21) {
        Line(38);
        if (every_player([&] { return me[x] >= 3168; })) {
            Line(39); TWL_WITH(o_player) { me[stop](); }
            Line(40); me[step] = 22;
            me[lock] = 1;
            Line(41); Call(twl_Script_clean_stage);
            Line(42); me[alarm][0] = 30;
        }
    } else if (s == 23) {
        Line(43); me[alpha] += 0.03;
        Line(44);
        if (me[alpha] > 1.2) {
            // One living player is enough to go on, and break stops at the first so the room
            // change is requested once.
            for (Value i = 0; i <= global[two]; i += 1) {
                if (global[hp][i] > 0) {
                    Line(45); room_goto(20);
                    break;
                }
            }
        }
    }
}

// The boss's reports: its death begins (the bar empties), its death is over
// (the gates open, the bar goes, the way on opens, the checkpoint moves on).
GAME_EVENT(twl_Object_o_stage5b_Other_10) {
    Line(1);
    // The step as it was on entry: the tests further down still need 6 or 13 after me[step] has
    // moved on. A report in any step outside these six changes nothing.
    const Value s = me[step];
    if (s == 5 || s == 12 || s == 19) {
        me[step] += 1;
        Line(2); me[boss_hp] = 0;
        return;
    }
    Line(3);
    if (s == 6 || s == 13 || s == 20) {
        me[step] += 1;
        Line(4); TWL_WITH(o_plat09) { me[open](); }
        Line(5);
        if (s == 6) {
            // Only the limit on the side of the route moves: left after the first arena, right
            // after the other two. The opposite one still holds the arena's edge.
            me[min_x] = 0;
        } else if (s == 13) {
            me[max_x] = 1904;
        } else {
            me[max_x] = me[room_width] - 400;
        }
        Line(6); me[boss_hp] = -1;
        Line(7);
        // The third arena sets no value of its own, so born_step stays 5 and a continue after it
        // returns to that fight.
        if (s == 6) global[born_step] = 2;
        if (s == 13) global[born_step] = 4;
    }
}
