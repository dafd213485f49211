// o_enemy11, one body link of the chain enemy: visible, never struck and
// harmless (miss stays 1), placed each step by its owner, which tells it to
// die when it dies: a silent explosion drifting by the owner's side.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_enemy11_Create_0) {
    Line(1); event_inherited();
    Line(2); me[visible] = true;
    Line(3); me[y] += 1;
    Line(4); BindMethods();
}

// to_die(dir): the explosion at the link's origin; the owner plays the sound.
GAME_METHOD(twl_Object_o_enemy11_Create_0, to_die) {
    Line(1); const Value e = Call(twl_Script_create, me[x], me[y], o_eft02);
    Line(2); e[speed] = 2;
    e[direction] = 90 - Arg(0) * 90;
    Line(3); instance_destroy();
    return {};
}

GAME_STATES(twl_Object_o_enemy11_Other_11, "wait") {
    // state event frames
    {"wait", 3,    {0}},
};
