// The chain hook's tip: one instance of o_blt_p00 per player, made at the end
// of a chain of the given length from the hand, and kept by the player at the
// offset fixed here (sync_hook).
#include "library/Library.h"

// create_hook(dx, dy, angle, length): dx is mirrored by the facing, dy not;
// the previous hook goes first, so a player never holds two.
GAME_SCRIPT(twl_Script_create_hook_twl_Object_o_player_Create_0) {
    Line(1); Call(twl_Script_destroy_hook);
    Line(2);
    const Value hand_x = me[x] + me[image_xscale] * Arg(0);
    const Value hand_y = me[y] + Arg(1);
    Line(3);
    const Value tip_x = hand_x + lengthdir_x(Arg(3), Arg(2));
    const Value tip_y = hand_y + lengthdir_y(Arg(3), Arg(2));
    Line(4); me[hook] = Call(twl_Script_create, tip_x, tip_y, o_blt_p00);
    Line(5);
    const Value h = me[hook];
    h[image_angle] = Arg(2);
    h[owner] = me[id];
    h[n] = me[n];
    h[xd] = me[image_xscale];
    h[dx] = tip_x - me[x];
    h[dy] = tip_y - me[y];
    h[dis] = Arg(3);
    return {};
}
