// Throwing a sub-weapon: the player's create_vice makes the projectile (or
// the fan of five) of the kind held at an offset from the body and takes one
// from the stock; the six cast states throw on their second frame and return
// to their posture's rest state when the cast has run out.
#include "library/Library.h"

namespace game {
namespace {

// cast update of every cast state: frame 1 throws, frame 0 ends the cast.
void cast(const Value& index, const Value& dx, const Value& dy, const char* rest) {
    Line(110);
    if (index != 0) {
        me[create_vice](dx, dy);
    } else {
        Line(111); Call(twl_Script_anim_switch, rest);
    }
}

}  // namespace
}  // namespace game

// create_vice(dx, dy): dx mirrored by the facing, dy not. The throw costs one
// whatever was made; the last one leaves the player without a sub-weapon.
GAME_SCRIPT(twl_Script_create_vice_twl_Object_o_player_Create_0) {
    Line(1); Call(twl_Script_play_sound, 17, 2);
    Line(2); const Value kind = global[vice][me[n]];
    Line(3);
    const Value px = me[x] + me[image_xscale] * Arg(0);
    const Value py = me[y] + Arg(1);
    Line(4);
    switch (Switch(kind, {0, 1, 2, 3})) {
    case 0: {
        Line(5); const Value shot = Call(twl_Script_create, px, py, o_blt_p02);
        shot[init](me[n], me[image_xscale]);
        break;
    }
    case 1:
        Line(6);
        for (int i = -2; i <= 2; ++i) {
            const Value shot = Call(twl_Script_create, px, py, o_blt_p03);
            shot[init](me[n], me[image_xscale], 90 - 90 * me[image_xscale] + 20 * i);
        }
        break;
    case 2:
    case 3: {
        Line(7); const Value shot = Call(twl_Script_create, px, py, kind == 2 ? o_blt_p06 : o_blt_p07);
        Line(8); shot[init](me[n], me[image_xscale]);
        break;
    }
    default:
        break;
    }
    Line(9); global[vice_num][me[n]] -= 1;
    Line(10); if (global[vice_num][me[n]] <= 0) global[vice][me[n]] = -1;
    return {};
}

GAME_SCRIPT(twl_Script_cast_update_twl_Object_o_boy_Other_10) {
    Line(1); cast(Arg(0), 16, -21, "stand");
    return {};
}
GAME_SCRIPT(twl_Script_scast_update_twl_Object_o_boy_Other_10) {
    Line(1); cast(Arg(0), 16, -13, "squat");
    return {};
}
GAME_SCRIPT(twl_Script_acast_update_twl_Object_o_boy_Other_10) {
    Line(1); cast(Arg(0), 16, -21, "jump");
    return {};
}
GAME_SCRIPT(twl_Script_hcast_update_twl_Object_o_boy_Other_10) {
    Line(1); cast(Arg(0), 16, -12, "hang");
    return {};
}
GAME_SCRIPT(twl_Script_ccast_update_twl_Object_o_boy_Other_10) {
    Line(1); cast(Arg(0), 15, -22, "climb");
    return {};
}
GAME_SCRIPT(twl_Script_fcast_update_twl_Object_o_boy_Other_10) {
    Line(1); cast(Arg(0), 16, -12, "fly");
    return {};
}
