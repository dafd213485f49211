// The boss-room template: the boss's health feeds the bar while the fight
// runs; its two reports stop the music, clear the enemy shots, empty and then
// hide the bar; 150 steps later the players are held, the stage-clear tune
// plays and the banner shows; 300 steps later the view fades to black and
// the game goes on to the stage card (room 4) with the stage counter raised.
#include "library/Library.h"
#include "stages/Stage.h"

namespace game {

void boss_room_alarm0(int fight) {
    Line(1);
    if (me[step] == fight + 2) {
        me[step] = fight + 3;
        global[play] = 0;
        me[lock] = 1;
        Line(2); obj(o_audio)[bgm_play](47);
        Line(3); me[alarm][0] = 300;
    } else if (me[step] == fight + 3) {
        Line(4); me[step] = fight + 4;
    }
}

void boss_room_step(int fight) {
    Line(1);
    if (me[step] == fight) {
        const Value b = me[boss];
        me[boss_hp] = b[hp];
    }
    Line(2);
    if (me[step] == fight + 4) {
        me[alpha] += 0.03;
        Line(3);
        if (me[alpha] > 1.2) {
            for (Value i = 0; i <= global[two]; i += 1) {
                if (global[hp][i] > 0) {
                    Line(4); global[stage] += 1;
                    room_goto(4);
                    break;
                }
            }
        }
    }
}

void boss_room_user0(int fight, int extra) {
    Line(1);
    if (me[step] == fight) {
        me[step] = fight + 1;
        me[boss_hp] = 0;
        Line(2); obj(o_audio)[bgm_stop]();
        Line(3); instance_destroy(o_bullet_e);
        Line(4); if (extra >= 0) instance_destroy(extra);
    } else if (me[step] == fight + 1) {
        Line(5); me[step] = fight + 2;
        me[boss_hp] = -1;
        me[alarm][0] = 150;
    }
}

void boss_room_draw(int threshold, const char* banner) {
    Line(1); event_inherited();
    Line(2);
    if (me[step] > threshold) {
        Call(twl_Script_show_en_shadow_text, Call(twl_Script_cam_x) + 200, Call(twl_Script_cam_y) + 112, banner, 1);
    }
}

}  // namespace game
