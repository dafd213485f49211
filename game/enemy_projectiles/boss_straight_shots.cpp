// Straight, spinning and lobbed shots the bosses of the later stages fire,
// carried by the runtime's own motion once init has aimed them. None stops
// when it hurts a player or touches a wall.
#include "library/Library.h"

// o_blt_e30: straight at 6. init(dir).
GAME_EVENT(twl_Object_o_blt_e30_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 6;
    Line(3); me[ap] = 2;
    Line(4); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e30_Create_0, init) {
    Line(1); me[direction] = Arg(0);
    return {};
}

// o_blt_e33: thrown at 4 under gravity 0.2; it may rise above the view and
// fall back, and goes only once wholly below it. init(dir).
GAME_EVENT(twl_Object_o_blt_e33_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 4;
    Line(3); me[gravity] = 0.2;
    Line(4); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e33_Create_0, init) {
    Line(1); me[direction] = Arg(0);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e33_Step_0) {
    Line(1); if (me[bbox_top] > Call(twl_Script_cam_y) + 240) instance_destroy();
}

GAME_EVENT(twl_Object_o_blt_e33_Other_40) {}

// o_blt_e38: straight at 3, its picture turning 10 degrees a step. init(dir).
GAME_EVENT(twl_Object_o_blt_e38_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[speed] = 3;
    Line(4); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e38_Create_0, init) {
    Line(1); me[direction] = Arg(0);
    return {};
}

GAME_EVENT(twl_Object_o_blt_e38_Step_0) {
    Line(1); me[image_angle] += 10;
}

// o_blt_e39: a sword wave, straight at 6 the way its shooter faces.
// init(facing).
GAME_EVENT(twl_Object_o_blt_e39_Create_0) {
    Line(1); event_inherited();
    Line(2); me[ap] = 2;
    Line(3); me[speed] = 6;
    Line(4); Call(twl_Script_play_sound, 27, 2);
    Line(5); BindMethods();
}

GAME_METHOD(twl_Object_o_blt_e39_Create_0, init) {
    Line(1); me[image_xscale] = Arg(0);
    Line(2); me[xd] = Arg(0);
    Line(3); me[direction] = 90 - Arg(0) * 90;
    return {};
}
