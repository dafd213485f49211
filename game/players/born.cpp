// o_born: a spot where a knocked-down player may reappear; usable while it
// lies where a player's step would keep a player inside the view.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_valid_twl_Object_o_born_Create_0);

GAME_EVENT(twl_Object_o_born_Create_0) {
    Line(1); me[y] = me[y] - 1;
    Line(2); me[valid] = Method(twl_Script_valid_twl_Object_o_born_Create_0, me);
}

// valid(): within 8 pixels of the view's sides, at least 4 below its top and
// not below its bottom edge.
GAME_SCRIPT(twl_Script_valid_twl_Object_o_born_Create_0) {
    Line(1); const Value cx = Call(twl_Script_cam_x);
    const Value cy = Call(twl_Script_cam_y);
    Line(2); return me[x] >= cx + 8 && me[x] <= cx + 400 - 8 && me[y] >= cy + 4 && me[y] <= cy + 240;
}
