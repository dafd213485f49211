// The update methods of the twelve sword states of o_boy. Each runs when a
// frame of its state begins: frame 1 strikes (sound 45, the hitbox at the
// state's offset and, above level 0, the sword's extra blade), and frame 0,
// when the swing has run out, removes the hitbox and returns to the posture's
// rest state.
#include "library/Library.h"

namespace game {
namespace {

void swing(const Value& index, const Value& dx, const Value& dy, const Value& sprite, const Value& power,
           const Value& stop, const Value& blade, const char* rest) {
    Line(100);
    if (index == 1) {
        Line(101); Call(twl_Script_play_sound, 45, 2);
        Line(102); Call(twl_Script_act_hitbox, dx, dy, sprite, power, stop);
        Line(103);
        const Value level = global[lv][me[n]];
        if (level > 0) {
            Line(104); me[create_aura](dx, dy, blade, me[aura_tm][level - 1]);
        }
    } else if (index == 0) {
        Line(105); Call(twl_Script_deact_hitbox);
        Line(106); Call(twl_Script_anim_switch, rest);
    }
}

}  // namespace
}  // namespace game

GAME_SCRIPT(twl_Script_sword_update_twl_Object_o_boy_Other_10) {
    Line(1); swing(Arg(0), 15, -20, 171, 1, 8, 201, "stand");
    return {};
}
GAME_SCRIPT(twl_Script_sword2_update_twl_Object_o_boy_Other_10) {
    Line(1); swing(Arg(0), 18, -15, 248, 2, 4, 58, "stand");
    return {};
}
GAME_SCRIPT(twl_Script_ssword_update_twl_Object_o_boy_Other_10) {
    Line(1); swing(Arg(0), 15, -12, 171, 1, 8, 201, "squat");
    return {};
}
GAME_SCRIPT(twl_Script_ssword2_update_twl_Object_o_boy_Other_10) {
    Line(1); swing(Arg(0), 18, -7, 248, 2, 4, 58, "squat");
    return {};
}
GAME_SCRIPT(twl_Script_asword_update_twl_Object_o_boy_Other_10) {
    Line(1); swing(Arg(0), 15, -20, 171, 1, 8, 201, "jump");
    return {};
}
GAME_SCRIPT(twl_Script_asword2_update_twl_Object_o_boy_Other_10) {
    Line(1); swing(Arg(0), 18, -15, 248, 2, 4, 58, "jump");
    return {};
}
GAME_SCRIPT(twl_Script_csword_update_twl_Object_o_boy_Other_10) {
    Line(1); swing(Arg(0), 15, -23, 171, 1, 8, 201, "climb");
    return {};
}
GAME_SCRIPT(twl_Script_csword2_update_twl_Object_o_boy_Other_10) {
    Line(1); swing(Arg(0), 17, -21, 248, 2, 4, 58, "climb");
    return {};
}
GAME_SCRIPT(twl_Script_hsword_update_twl_Object_o_boy_Other_10) {
    Line(1); swing(Arg(0), 15, -12, 171, 1, 8, 201, "hang");
    return {};
}
GAME_SCRIPT(twl_Script_hsword2_update_twl_Object_o_boy_Other_10) {
    Line(1); swing(Arg(0), 18, -7, 248, 2, 4, 58, "hang");
    return {};
}
GAME_SCRIPT(twl_Script_fsword_update_twl_Object_o_boy_Other_10) {
    Line(1); swing(Arg(0), 15, -12, 171, 1, 8, 201, "fly");
    return {};
}
GAME_SCRIPT(twl_Script_fsword2_update_twl_Object_o_boy_Other_10) {
    Line(1); swing(Arg(0), 18, -7, 248, 2, 4, 58, "fly");
    return {};
}
