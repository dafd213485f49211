// The update methods of the eighteen chain-hook states of o_boy. Each runs
// when a frame of its state begins.
//
// The hook (twelve states): frame 1 plays sound 45 and throws the chain at
// full reach for the player's level; frames 2 to 4 replace it with shorter
// ones; frame 5 changes nothing; frame 0, when the throw has run out, removes
// the hook and returns to the posture's rest state.
//
// The second hook (six states): frame 1 sets the whirling arms to angle 0,
// plays sound 45 and makes the hitbox whose sprite depends on the level;
// frame 0 removes it and returns to the rest state.
#include "library/Library.h"

namespace game {
namespace {

enum class Aim { Forward, Up45, Up90, Down45 };

// The chain's angle in degrees for the facing (0 right, counter-clockwise).
Value aim_angle(Aim aim) {
    Line(100);
    switch (aim) {
    case Aim::Forward: return 90 - 90 * me[image_xscale];
    case Aim::Up45: return 90 - 45 * me[image_xscale];
    case Aim::Up90: return 90;
    case Aim::Down45: return 270 + 45 * me[image_xscale];
    }
    return 0;
}

void throw_hook(const Value& index, const Value& hand_x, const Value& hand_y, Aim aim, const char* rest) {
    Line(110);
    if (index == 0) {
        Line(111); Call(twl_Script_destroy_hook);
        Line(112); Call(twl_Script_anim_switch, rest);
    } else if (index >= 1 && index <= 4) {
        Line(113); if (index == 1) Call(twl_Script_play_sound, 45, 2);
        Line(114);
        const Value lengths = me[hook_dis][global[lv][me[n]]];
        Line(115); me[create_hook](hand_x, hand_y, aim_angle(aim), array_get(lengths, index - 1));
    }
}

void whirl_hook(const Value& index, const Value& hand_x, const Value& hand_y, const char* rest) {
    Line(120);
    if (index == 0) {
        Line(121); Call(twl_Script_deact_hitbox);
        Line(122); Call(twl_Script_anim_switch, rest);
    } else if (index == 1) {
        Line(123); me[hookdir] = 0;
        Line(124); Call(twl_Script_play_sound, 45, 2);
        Line(125); Call(twl_Script_act_hitbox, hand_x, hand_y, me[hook2_hb][global[lv][me[n]]], 1, me[h2delay]);
    }
}

}  // namespace
}  // namespace game

GAME_SCRIPT(twl_Script_hook_update_twl_Object_o_boy_Other_10) {
    Line(1); throw_hook(Arg(0), 16, -22, Aim::Forward, "stand");
    return {};
}
GAME_SCRIPT(twl_Script_hook90_update_twl_Object_o_boy_Other_10) {
    Line(1); throw_hook(Arg(0), 1, -39, Aim::Up90, "stand");
    return {};
}
GAME_SCRIPT(twl_Script_hook45_update_twl_Object_o_boy_Other_10) {
    Line(1); throw_hook(Arg(0), 14, -28, Aim::Up45, "stand");
    return {};
}
GAME_SCRIPT(twl_Script_shook_update_twl_Object_o_boy_Other_10) {
    Line(1); throw_hook(Arg(0), 16, -14, Aim::Forward, "squat");
    return {};
}
GAME_SCRIPT(twl_Script_ahook_update_twl_Object_o_boy_Other_10) {
    Line(1); throw_hook(Arg(0), 16, -22, Aim::Forward, "jump");
    return {};
}
GAME_SCRIPT(twl_Script_ahook45_update_twl_Object_o_boy_Other_10) {
    Line(1); throw_hook(Arg(0), 14, -28, Aim::Up45, "jump");
    return {};
}
GAME_SCRIPT(twl_Script_ahook90_update_twl_Object_o_boy_Other_10) {
    Line(1); throw_hook(Arg(0), 1, -39, Aim::Up90, "jump");
    return {};
}
GAME_SCRIPT(twl_Script_ahook45d_update_twl_Object_o_boy_Other_10) {
    Line(1); throw_hook(Arg(0), 14, -16, Aim::Down45, "jump");
    return {};
}
GAME_SCRIPT(twl_Script_hhook_update_twl_Object_o_boy_Other_10) {
    Line(1); throw_hook(Arg(0), 16, -13, Aim::Forward, "hang");
    return {};
}
GAME_SCRIPT(twl_Script_hhook45d_update_twl_Object_o_boy_Other_10) {
    Line(1); throw_hook(Arg(0), 15, -6, Aim::Down45, "hang");
    return {};
}
GAME_SCRIPT(twl_Script_chook_update_twl_Object_o_boy_Other_10) {
    Line(1); throw_hook(Arg(0), 15, -21, Aim::Forward, "climb");
    return {};
}
GAME_SCRIPT(twl_Script_fhook_update_twl_Object_o_boy_Other_10) {
    Line(1); throw_hook(Arg(0), 16, -13, Aim::Forward, "fly");
    return {};
}
GAME_SCRIPT(twl_Script_hook2_update_twl_Object_o_boy_Other_10) {
    Line(1); whirl_hook(Arg(0), 15, -22, "stand");
    return {};
}
GAME_SCRIPT(twl_Script_shook2_update_twl_Object_o_boy_Other_10) {
    Line(1); whirl_hook(Arg(0), 15, -14, "squat");
    return {};
}
GAME_SCRIPT(twl_Script_ahook2_update_twl_Object_o_boy_Other_10) {
    Line(1); whirl_hook(Arg(0), 15, -22, "jump");
    return {};
}
GAME_SCRIPT(twl_Script_hhook2_update_twl_Object_o_boy_Other_10) {
    Line(1); whirl_hook(Arg(0), 15, -13, "hang");
    return {};
}
GAME_SCRIPT(twl_Script_chook2_update_twl_Object_o_boy_Other_10) {
    Line(1); whirl_hook(Arg(0), 14, -21, "climb");
    return {};
}
GAME_SCRIPT(twl_Script_fhook2_update_twl_Object_o_boy_Other_10) {
    Line(1); whirl_hook(Arg(0), 15, -13, "fly");
    return {};
}
