// The global bodies of the library's script assets: run once at game start
// with the global object as self, each stores a method value of every
// function of its asset, bound to the global object, in a global variable of
// the function's name, in the asset's order.
#include "library/Library.h"

// Start-up code that publishes the library's functions as global variables, one body for each
// script asset. The bodies only store values: no library function runs here, so no entry depends
// on one stored before it. Library code reaches the same functions through Call, which names the
// script itself and does not read these variables. A function added to an asset therefore needs
// its declaration in Library.h, its body, and a line here at its place in the asset's order.
GAME_GLOBAL_SCRIPT(twl_GlobalScript_common) {
    Line(1); global[window_size] = Method(twl_Script_window_size, g_pGlobal);
    Line(2); global[num_string] = Method(twl_Script_num_string, g_pGlobal);
    Line(3); global[show_text] = Method(twl_Script_show_text, g_pGlobal);
    Line(4); global[show_en_text] = Method(twl_Script_show_en_text, g_pGlobal);
    Line(5); global[show_zh_text] = Method(twl_Script_show_zh_text, g_pGlobal);
    Line(6); global[show_shadow_text] = Method(twl_Script_show_shadow_text, g_pGlobal);
    Line(7); global[show_en_shadow_text] = Method(twl_Script_show_en_shadow_text, g_pGlobal);
    Line(8); global[show_zh_shadow_text] = Method(twl_Script_show_zh_shadow_text, g_pGlobal);
    Line(9); global[create] = Method(twl_Script_create, g_pGlobal);
    Line(10); global[draw_spr] = Method(twl_Script_draw_spr, g_pGlobal);
    // The two sound functions belong here in this asset's order, though Library.h declares them
    // after the "main" group.
    Line(11); global[play_sound] = Method(twl_Script_play_sound, g_pGlobal);
    Line(12); global[play_sound_loop] = Method(twl_Script_play_sound_loop, g_pGlobal);
    // Both timers work on the remainder of global time: at step 27, less_time(10, 8) tests 7 < 8
    // and is true, and num_time(10, 3) gives floor(7 / 3) = 2.
    Line(13); global[less_time] = Method(twl_Script_less_time, g_pGlobal);
    Line(14); global[num_time] = Method(twl_Script_num_time, g_pGlobal);
    Line(15); global[draw_black] = Method(twl_Script_draw_black, g_pGlobal);
    Line(16); global[draw_view] = Method(twl_Script_draw_view, g_pGlobal);
    // swing reads the caller's swing_time but does not advance it. With swing_time 0, swing(0, 10,
    // 90, 2) gives 5 + 5 * sin(90 degrees) = 10.
    Line(17); global[swing] = Method(twl_Script_swing, g_pGlobal);
    Line(18); global[background_x] = Method(twl_Script_background_x, g_pGlobal);
    Line(19); global[background_y] = Method(twl_Script_background_y, g_pGlobal);
    Line(20); global[coll_rect] = Method(twl_Script_coll_rect, g_pGlobal);
    return {};
}

// The functions share state through the calling instance: anim_init must come before anim_add and
// anim_end, which fill the maps it creates.
GAME_GLOBAL_SCRIPT(twl_GlobalScript_animation) {
    Line(1); global[anim_init] = Method(twl_Script_anim_init, g_pGlobal);
    Line(2); global[anim_add] = Method(twl_Script_anim_add, g_pGlobal);
    Line(3); global[anim_switch] = Method(twl_Script_anim_switch, g_pGlobal);
    Line(4); global[anim_switch_keep] = Method(twl_Script_anim_switch_keep, g_pGlobal);
    Line(5); global[anim_switch_force] = Method(twl_Script_anim_switch_force, g_pGlobal);
    Line(6); global[anim_restart] = Method(twl_Script_anim_restart, g_pGlobal);
    // An anim_event of 0, left by anim_init and anim_destroy alike, makes anim_update return at
    // once.
    Line(7); global[anim_update] = Method(twl_Script_anim_update, g_pGlobal);
    Line(8); global[anim_destroy] = Method(twl_Script_anim_destroy, g_pGlobal);
    Line(9); global[anim_end] = Method(twl_Script_anim_end, g_pGlobal);
    return {};
}

// The asset's macros are constants of the code; its one function is empty.
GAME_SCRIPT(twl_Script_macros) { return {}; }

GAME_GLOBAL_SCRIPT(twl_GlobalScript_macros) {
    Line(1); global[macros] = Method(twl_Script_macros, g_pGlobal);
    return {};
}

GAME_GLOBAL_SCRIPT(twl_GlobalScript_camera) {
    Line(1); global[cam_set_pos] = Method(twl_Script_cam_set_pos, g_pGlobal);
    Line(2); global[cam_y_add] = Method(twl_Script_cam_y_add, g_pGlobal);
    Line(3); global[cam_x] = Method(twl_Script_cam_x, g_pGlobal);
    Line(4); global[cam_y] = Method(twl_Script_cam_y, g_pGlobal);
    // Besides returning the side, this moves the caller: with the camera at 100 and margin 20, an
    // x of 90 becomes 120 and the result is 1.
    Line(5); global[x_in_cam] = Method(twl_Script_x_in_cam, g_pGlobal);
    return {};
}

GAME_GLOBAL_SCRIPT(twl_GlobalScript_main) {
    Line(1); global[set_mask] = Method(twl_Script_set_mask, g_pGlobal);
    Line(2); global[init_spd] = Method(twl_Script_init_spd, g_pGlobal);
    Line(3); global[deact_hitbox] = Method(twl_Script_deact_hitbox, g_pGlobal);
    Line(4); global[destroy_hook] = Method(twl_Script_destroy_hook, g_pGlobal);
    // act_hitbox runs deact_hitbox first, which compares hitbox with noone, so the maker's hitbox
    // variable must be set before the first attack.
    Line(5); global[act_hitbox] = Method(twl_Script_act_hitbox, g_pGlobal);
    Line(6); global[sync_hitbox] = Method(twl_Script_sync_hitbox, g_pGlobal);
    Line(7); global[sync_hook] = Method(twl_Script_sync_hook, g_pGlobal);
    Line(8); global[in_view] = Method(twl_Script_in_view, g_pGlobal);
    Line(9); global[is_come] = Method(twl_Script_is_come, g_pGlobal);
    Line(10); global[view_dir] = Method(twl_Script_view_dir, g_pGlobal);
    Line(11); global[find_near_player] = Method(twl_Script_find_near_player, g_pGlobal);
    Line(12); global[nearest_player] = Method(twl_Script_nearest_player, g_pGlobal);
    Line(13); global[face_tag] = Method(twl_Script_face_tag, g_pGlobal);
    Line(14); global[on_land] = Method(twl_Script_on_land, g_pGlobal);
    Line(15); global[pos_land] = Method(twl_Script_pos_land, g_pGlobal);
    Line(16); global[player_live] = Method(twl_Script_player_live, g_pGlobal);
    Line(17); global[player_on_me] = Method(twl_Script_player_on_me, g_pGlobal);
    // A speed of 0.25 probes one whole pixel ahead but moves x by 0.25 when no wall is met.
    Line(18); global[move_x] = Method(twl_Script_move_x, g_pGlobal);
    Line(19); global[player_move_y] = Method(twl_Script_player_move_y, g_pGlobal);
    // With yspd 2.5 a fall tests for landing three times, moving 1, 1 and then 0.5.
    Line(20); global[move_y] = Method(twl_Script_move_y, g_pGlobal);
    Line(21); global[clean_stage] = Method(twl_Script_clean_stage, g_pGlobal);
    Line(22); global[check_tag] = Method(twl_Script_check_tag, g_pGlobal);
    Line(23); global[add_sp] = Method(twl_Script_add_sp, g_pGlobal);
    return {};
}
