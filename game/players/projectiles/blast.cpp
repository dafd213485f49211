// One blast of the bomb: it stands where the bomb put it and is gone when its
// animation has run once.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_p08_Create_0);

GAME_EVENT(twl_Object_o_blt_p08_Create_0) {
    Line(1); event_inherited();
    Line(2); me[delay] = 10;
    Line(3); me[ap] = 1;
    Line(4); me[image_speed] = 0.6;
    Line(5); me[init] = Method(twl_Script_init_twl_Object_o_blt_p08_Create_0, me);
}

// init(n, xd): the bomb's own side is passed on.
GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_p08_Create_0) {
    Line(1); me[n] = Arg(0);
    Line(2); me[xd] = Arg(1);
    return {};
}

GAME_EVENT(twl_Object_o_blt_p08_Other_7) {
    Line(1); instance_destroy();
}
