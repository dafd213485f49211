// o_stage6b, the director of the final boss room: the players fly in from
// the left and land, walk right to the arena, the view pans onto it, and the
// fight against o_enemy56 runs with a caster coming in turn at five places
// and item boxes flying across every 1500 steps. The defeat slows the game
// to 10 steps a second for 30 steps; after the boss's death sequence the
// clearing tune and "FINAL STAGE CLEAR", then the fade out to room 23. A
// continue after the landing starts on foot at the left.
//
// Once the defeat has begun (step 5 on) no further caster is scheduled.
#include "library/Library.h"
#include "stages/Stage.h"

namespace game {
namespace {
Value the_boss() { return me[boss]; }
}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_stage6b_Create_0) {
    Line(1); event_inherited();
    Line(2); obj(o_audio)[bgm_play](25);
    Line(3);
    me[max_x] = 120;
    me[ei] = -1;
    me[bx] = 8;
    me[bi] = 0;
    Line(4); BindMethods();
    // The characters of players 0 and 1.
    Line(5); const int chars[2] = {global[ri] == 1 ? o_girl : o_boy, global[ri] == 1 ? o_boy : o_girl};
    Line(6);
    if (global[born_step] == 0) {
        me[lock] = 1;
        Line(7);
        for (Value i = 0; i <= global[two]; i += 1) {
            if (global[hp][i] <= 0) {
                Line(8); global[bp][i] = min(global[bp][i] + 8, 16);
            } else {
                Line(9); Value p = Call(twl_Script_create, -16 - 48 * i, 128, chars[i == 0 ? 0 : 1]);
                p[n] = i;
                Line(10); TWL_WITH(p) { Call(twl_Script_anim_switch, "fly2"); }
            }
        }
    } else if (global[born_step] == 1) {
        Line(11); me[step] = 1;
        Line(12); me[player_born](96, 191, 1);
    }
}

// The next caster, at the place ei names, with the state it takes on arrival.
GAME_METHOD(twl_Object_o_stage6b_Create_0, create_enemy57) {
    Line(1);
    const Value place = me[ei];
    double cx = 0, cy = 0;
    const char* state = nullptr;
    bool faceLeft = false;
    if (place == -1) {
        cx = 728, cy = 192, state = "wait", faceLeft = true;
    } else if (place == 0) {
        cx = 416, cy = 192, state = "cast";
    } else if (place == 1) {
        cx = 784, cy = 192, state = "cast", faceLeft = true;
    } else if (place == 2) {
        cx = 416, cy = 104, state = "acast";
    } else if (place == 3) {
        cx = 784, cy = 104, state = "acast", faceLeft = true;
    } else if (place == 4) {
        cx = 600, cy = 120, state = "acast2";
    } else {
        return {};
    }
    Line(2); Value c = Call(twl_Script_create, cx, cy, o_enemy57);
    Line(3); if (faceLeft) c[image_xscale] = -1;
    Line(4); c[next] = state;
    return {};
}

GAME_EVENT(twl_Object_o_stage6b_Alarm_0) {
    Line(1);
    if (me[step] == 3) {
        Line(2); me[step] = 4;
        me[lock] = 0;
        Line(3); me[boss_hp] = the_boss()[hp];
        Line(4); the_boss()[work]();
        Line(5); TWL_WITH(o_enemy57) { Call(twl_Script_anim_switch, "leave"); }
        Line(6); me[alarm][2] = 1500;
    } else if (me[step] == 5) {
        Line(7); me[step] = 6;
        me[room_speed] = 60;
    } else if (me[step] == 7) {
        Line(8); me[step] = 8;
        global[play] = 0;
        me[lock] = 1;
        Line(9); obj(o_audio)[bgm_play](47);
        Line(10); me[alarm][0] = 300;
    } else if (me[step] == 8) {
        Line(11); me[step] = 9;
    }
}

GAME_EVENT(twl_Object_o_stage6b_Alarm_1) {
    Line(1); me[create_enemy57]();
}

// A flying box: two with o_item_up, then one with o_item_potion.
GAME_EVENT(twl_Object_o_stage6b_Alarm_2) {
    Line(1); me[alarm][2] = 1500;
    Line(2); Value box = Call(twl_Script_create, me[min_x] + me[bx], 128, o_box_fly);
    Line(3); box[init](me[bi] == 2 ? 109 : 234, 1.4);
    Line(4); me[bi] = (me[bi] + 1) % 3;
    Line(5); me[bx] = 400 - me[bx];
}

GAME_EVENT(twl_Object_o_stage6b_Step_0) {
    Line(1);
    if (me[step] == 0) {
        bool landed = false;
        TWL_WITH(o_player) {
            me[x] += 2;
            if (me[x] >= 96) landed = true;
        }
        if (landed) {
            Line(2); me[step] = 1;
            global[born_step] = 1;
            me[lock] = 0;
            Line(3);
            TWL_WITH(o_player) {
                Call(twl_Script_create, me[x], me[y] - 30, o_eft09);
                Call(twl_Script_anim_switch, "jump");
            }
        }
    } else if (me[step] == 1) {
        Line(4);
        if (every_player([&] { return me[x] >= 496; })) {
            me[step] = 2;
            me[lock] = 1;
            Line(5); TWL_WITH(o_player) { me[stop](); }
            Line(6); me[min_x] = me[max_x];
            Line(7); obj(o_audio)[bgm_play](36);
            Line(8); const Value b = Call(twl_Script_create, 704, 192, o_enemy56);
            me[boss] = b;
            b[image_xscale] = -1;
            Line(9); me[create_enemy57]();
        }
    } else if (me[step] == 2) {
        Line(10); me[min_x] += 2;
        Line(11);
        if (me[min_x] >= 400) {
            me[step] = 3;
            Line(12); instance_destroy(o_box_potion);
            Line(13); me[alarm][0] = 50;
        }
        Line(14); me[max_x] = me[min_x];
    } else if (me[step] == 4) {
        Line(15); me[boss_hp] = the_boss()[hp];
    } else if (me[step] == 9) {
        Line(16); me[alpha] += 0.03;
        Line(17);
        if (me[alpha] > 1.2) {
            for (Value i = 0; i <= global[two]; i += 1) {
                if (global[hp][i] > 0) {
                    Line(18); room_goto(23);
                    break;
                }
            }
        }
    }
}

// The boss's reports: out of health (the slow motion begins), its death
// sequence is over.
GAME_EVENT(twl_Object_o_stage6b_Other_10) {
    Line(1);
    if (me[step] == 4) {
        me[step] = 5;
        me[boss_hp] = 0;
        Line(2); obj(o_audio)[bgm_stop]();
        Line(3); me[room_speed] = 10;
        Line(4);
        me[alarm][0] = 30;
        me[alarm][1] = -1;
        me[alarm][2] = -1;
        Line(5); TWL_WITH(o_enemy57) { Call(twl_Script_anim_switch, "leave"); }
        Line(6); instance_destroy(o_bullet_e);
    } else if (me[step] == 6) {
        Line(7); me[step] = 7;
        me[boss_hp] = -1;
        me[alarm][0] = 60;
    }
}

// A caster has left: the next comes at the next place, unless the defeat
// has begun.
GAME_EVENT(twl_Object_o_stage6b_Other_11) {
    Line(1);
    if (me[step] < 5) me[alarm][1] = global[two] ? 440 : 500;
    Line(2); me[ei] = (me[ei] + 1) % 5;
}

GAME_EVENT(twl_Object_o_stage6b_Draw_0) { boss_room_draw(7, "FINAL STAGE CLEAR"); }
