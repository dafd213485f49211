// The game's script library: the functions every object calls in its events
// (animation states, movement, hitboxes, player lookups, view tests, text,
// window, timing, screen and camera helpers). Each is a compiled script at
// its place in the table; this header declares them so that library code
// and the game's objects call one another directly:
//
//     Call(twl_Script_anim_switch, "walk");
#pragma once
#include "GameNames.h"

// "common"
TWL_SCRIPT_DECLARE(twl_Script_window_size);
TWL_SCRIPT_DECLARE(twl_Script_num_string);
TWL_SCRIPT_DECLARE(twl_Script_show_text);
TWL_SCRIPT_DECLARE(twl_Script_show_en_text);
TWL_SCRIPT_DECLARE(twl_Script_show_zh_text);
TWL_SCRIPT_DECLARE(twl_Script_show_shadow_text);
TWL_SCRIPT_DECLARE(twl_Script_show_en_shadow_text);
TWL_SCRIPT_DECLARE(twl_Script_show_zh_shadow_text);
TWL_SCRIPT_DECLARE(twl_Script_create);
TWL_SCRIPT_DECLARE(twl_Script_draw_spr);
TWL_SCRIPT_DECLARE(twl_Script_less_time);
TWL_SCRIPT_DECLARE(twl_Script_num_time);
TWL_SCRIPT_DECLARE(twl_Script_draw_black);
TWL_SCRIPT_DECLARE(twl_Script_draw_view);
TWL_SCRIPT_DECLARE(twl_Script_swing);
TWL_SCRIPT_DECLARE(twl_Script_background_x);
TWL_SCRIPT_DECLARE(twl_Script_background_y);
TWL_SCRIPT_DECLARE(twl_Script_coll_rect);

// "animation"
TWL_SCRIPT_DECLARE(twl_Script_anim_init);
TWL_SCRIPT_DECLARE(twl_Script_anim_add);
TWL_SCRIPT_DECLARE(twl_Script_anim_switch);
TWL_SCRIPT_DECLARE(twl_Script_anim_switch_keep);
TWL_SCRIPT_DECLARE(twl_Script_anim_switch_force);
TWL_SCRIPT_DECLARE(twl_Script_anim_restart);
TWL_SCRIPT_DECLARE(twl_Script_anim_update);
TWL_SCRIPT_DECLARE(twl_Script_anim_destroy);
TWL_SCRIPT_DECLARE(twl_Script_anim_end);

// "macros"
TWL_SCRIPT_DECLARE(twl_Script_macros);

// "camera"
TWL_SCRIPT_DECLARE(twl_Script_cam_set_pos);
TWL_SCRIPT_DECLARE(twl_Script_cam_y_add);
TWL_SCRIPT_DECLARE(twl_Script_cam_x);
TWL_SCRIPT_DECLARE(twl_Script_cam_y);
TWL_SCRIPT_DECLARE(twl_Script_x_in_cam);

// "main"
TWL_SCRIPT_DECLARE(twl_Script_set_mask);
TWL_SCRIPT_DECLARE(twl_Script_init_spd);
TWL_SCRIPT_DECLARE(twl_Script_deact_hitbox);
TWL_SCRIPT_DECLARE(twl_Script_destroy_hook);
TWL_SCRIPT_DECLARE(twl_Script_act_hitbox);
TWL_SCRIPT_DECLARE(twl_Script_sync_hitbox);
TWL_SCRIPT_DECLARE(twl_Script_sync_hook);
TWL_SCRIPT_DECLARE(twl_Script_in_view);
TWL_SCRIPT_DECLARE(twl_Script_is_come);
TWL_SCRIPT_DECLARE(twl_Script_view_dir);
TWL_SCRIPT_DECLARE(twl_Script_find_near_player);
TWL_SCRIPT_DECLARE(twl_Script_nearest_player);
TWL_SCRIPT_DECLARE(twl_Script_face_tag);
TWL_SCRIPT_DECLARE(twl_Script_on_land);
TWL_SCRIPT_DECLARE(twl_Script_pos_land);
TWL_SCRIPT_DECLARE(twl_Script_player_live);
TWL_SCRIPT_DECLARE(twl_Script_player_on_me);
TWL_SCRIPT_DECLARE(twl_Script_move_x);
TWL_SCRIPT_DECLARE(twl_Script_player_move_y);
TWL_SCRIPT_DECLARE(twl_Script_move_y);
TWL_SCRIPT_DECLARE(twl_Script_clean_stage);
TWL_SCRIPT_DECLARE(twl_Script_check_tag);
TWL_SCRIPT_DECLARE(twl_Script_add_sp);

TWL_SCRIPT_DECLARE(twl_Script_play_sound);
TWL_SCRIPT_DECLARE(twl_Script_play_sound_loop);

// State tables (GAME_STATES).
#include "library/States.h"

// Steps that objects of several families share (plain helpers, not scripts
// of the table); each runs with the calling object as self.
namespace game {
// A thrown body that bounces, rests and rolls (the players' bomb, the
// grenade): its step (library/movement.cpp).
void bounce_rest_roll();
// A small enemy's death (o_enemy07, o_enemy46, o_enemy55): the start of its
// "die" state and its alarm 0 (regular_enemies_1/enemy_events.cpp).
void death_burst_start();
void death_burst_alarm();
}  // namespace game
