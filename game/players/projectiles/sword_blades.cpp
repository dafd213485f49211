// The blades a sword sends ahead of the swing above level 0: o_blt_p01 from
// the sword, o_blt_p04 (slower, stronger) from the second sword. Each flies
// straight in its facing for the life its maker gives and pierces: a counted
// strike leaves a spark and the blade flies on.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_p01_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_hit_enemy_twl_Object_o_blt_p01_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_init_twl_Object_o_blt_p04_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_hit_enemy_twl_Object_o_blt_p04_Create_0);

namespace game {
namespace {

// init(n, dir, life) of both blades.
void start_blade(ScriptCode& code) {
    Line(100); me[xd] = code.Arg(1);
    Line(101); me[n] = code.Arg(0);
    Line(102); me[image_xscale] = code.Arg(1);
    Line(103); me[direction] = 90 - 90 * code.Arg(1);
    Line(104); me[alarm][0] = code.Arg(2);
}

// hit_enemy(flag): a spark on a counted strike; the blade goes on.
void blade_hit(ScriptCode& code) {
    Line(110); if (code.Arg(0) == 1) Call(twl_Script_create, me[x], me[y], o_eft03);
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_blt_p01_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 9.6;
    Line(3); me[delay] = 4;
    Line(4); me[init] = Method(twl_Script_init_twl_Object_o_blt_p01_Create_0, me);
    Line(5); me[hit_enemy] = Method(twl_Script_hit_enemy_twl_Object_o_blt_p01_Create_0, me);
}

GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_p01_Create_0) {
    Line(1); start_blade(*this);
    return {};
}

GAME_SCRIPT(twl_Script_hit_enemy_twl_Object_o_blt_p01_Create_0) {
    Line(1); blade_hit(*this);
    return {};
}

// The blade's life has run out.
GAME_EVENT(twl_Object_o_blt_p01_Alarm_0) {
    Line(1); instance_destroy();
}

GAME_EVENT(twl_Object_o_blt_p04_Create_0) {
    Line(1); event_inherited();
    Line(2); me[speed] = 6.5;
    Line(3); me[delay] = 2;
    Line(4); me[ap] = 2;
    Line(5); me[init] = Method(twl_Script_init_twl_Object_o_blt_p04_Create_0, me);
    Line(6); me[hit_enemy] = Method(twl_Script_hit_enemy_twl_Object_o_blt_p04_Create_0, me);
}

GAME_SCRIPT(twl_Script_init_twl_Object_o_blt_p04_Create_0) {
    Line(1); start_blade(*this);
    return {};
}

GAME_SCRIPT(twl_Script_hit_enemy_twl_Object_o_blt_p04_Create_0) {
    Line(1); blade_hit(*this);
    return {};
}

GAME_EVENT(twl_Object_o_blt_p04_Alarm_0) {
    Line(1); instance_destroy();
}
