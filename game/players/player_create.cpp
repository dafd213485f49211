// The player parent's Create: the variables every character shares, its
// eleven methods bound to the instance, the animation-state machine, then
// the character's own state methods (user event 0) and state records (user
// event 1), which leave it in "born". The character's Create runs this first
// (event_inherited) and then sets its own tuning.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_create_shadow_twl_Object_o_player_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_create_aura_twl_Object_o_player_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_attack_start_twl_Object_o_player_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_stand_atk_start_twl_Object_o_player_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_squat_atk_start_twl_Object_o_player_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_to_attack_twl_Object_o_player_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_stop_twl_Object_o_player_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_sync_pos_twl_Object_o_player_Create_0);
// The chain hook, the sub-weapon and damage are written in their own files.
TWL_SCRIPT_DECLARE(twl_Script_create_hook_twl_Object_o_player_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_create_vice_twl_Object_o_player_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_get_hurt_twl_Object_o_player_Create_0);

GAME_EVENT(twl_Object_o_player_Create_0) {
    Line(1); Call(twl_Script_init_spd);
    Line(2); me[image_speed] = 0;
    Line(3);
    me[grav] = 0.22;
    me[hb] = o_hitbox_p;
    me[hitbox] = noone;
    me[miss] = 1;
    me[miss_time] = 0;
    me[hook] = noone;
    me[hookdir] = 0;
    me[reborn] = 0;
    // Sword blade life at levels 1 to 3; chain length by level and active
    // frame; the second hook's hitbox sprite by level; its hit stop.
    Line(4);
    me[aura_tm] = Array{3, 6, 9};
    me[hook_dis] = Array{Array{22, 16, 10, 4}, Array{34, 24, 14, 4}, Array{46, 32, 18, 4}, Array{58, 40, 22, 4}};
    me[hook2_hb] = Array{193, 27, 63, 26};
    me[h2delay] = 6;
    Line(5);
    me[create_shadow] = Method(twl_Script_create_shadow_twl_Object_o_player_Create_0, me);
    me[create_hook] = Method(twl_Script_create_hook_twl_Object_o_player_Create_0, me);
    me[create_aura] = Method(twl_Script_create_aura_twl_Object_o_player_Create_0, me);
    me[create_vice] = Method(twl_Script_create_vice_twl_Object_o_player_Create_0, me);
    me[attack_start] = Method(twl_Script_attack_start_twl_Object_o_player_Create_0, me);
    me[stand_atk_start] = Method(twl_Script_stand_atk_start_twl_Object_o_player_Create_0, me);
    me[squat_atk_start] = Method(twl_Script_squat_atk_start_twl_Object_o_player_Create_0, me);
    me[to_attack] = Method(twl_Script_to_attack_twl_Object_o_player_Create_0, me);
    me[get_hurt] = Method(twl_Script_get_hurt_twl_Object_o_player_Create_0, me);
    me[stop] = Method(twl_Script_stop_twl_Object_o_player_Create_0, me);
    me[sync_pos] = Method(twl_Script_sync_pos_twl_Object_o_player_Create_0, me);
    Line(6); Call(twl_Script_anim_init);
    Line(7); event_user(0);
    Line(8); event_user(1);
}
