// o_input Create: the binding tables, the per-step sample's fields, the
// methods every reader asks, then the bindings loaded from the settings file.
// The readers' methods return one slot of this step's sample: player n's
// slot k is action[n * 13 + k].
#include "GameNames.h"

// Create binds these nine scripts by name, so they must be declared here: their bodies are not in
// this file.
TWL_SCRIPT_DECLARE(twl_Script_load_cfg_twl_Object_o_input_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_save_key_twl_Object_o_input_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_reset_key_twl_Object_o_input_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_save_pad_twl_Object_o_input_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_reset_pad_twl_Object_o_input_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_pad2str_twl_Object_o_input_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_key2str_twl_Object_o_input_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_valid_key_twl_Object_o_input_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_check_conn_pad_twl_Object_o_input_Create_0);

// up(n) ... cast(n): this step's slot 0 ... 12 of player n.
GAME_SCRIPT(twl_Script_up_twl_Object_o_input_Create_0) { Line(1); return me[action][Arg(0) * 13 + 0]; }
// Players count from 0, so up1(1) reads slot 1 * 13 + 1 = 14. An n of 2 would already point past
// the 26 slots that Create fills.
GAME_SCRIPT(twl_Script_up1_twl_Object_o_input_Create_0) { Line(1); return me[action][Arg(0) * 13 + 1]; }
GAME_SCRIPT(twl_Script_down_twl_Object_o_input_Create_0) { Line(1); return me[action][Arg(0) * 13 + 2]; }
GAME_SCRIPT(twl_Script_down1_twl_Object_o_input_Create_0) { Line(1); return me[action][Arg(0) * 13 + 3]; }
GAME_SCRIPT(twl_Script_left_twl_Object_o_input_Create_0) { Line(1); return me[action][Arg(0) * 13 + 4]; }
GAME_SCRIPT(twl_Script_left1_twl_Object_o_input_Create_0) { Line(1); return me[action][Arg(0) * 13 + 5]; }
GAME_SCRIPT(twl_Script_right_twl_Object_o_input_Create_0) { Line(1); return me[action][Arg(0) * 13 + 6]; }
GAME_SCRIPT(twl_Script_right1_twl_Object_o_input_Create_0) { Line(1); return me[action][Arg(0) * 13 + 7]; }
// Directions and jump take two slots each, but attack, rush and cast take one, so a slot number
// can't be worked out from the order of the names.
GAME_SCRIPT(twl_Script_attack_twl_Object_o_input_Create_0) { Line(1); return me[action][Arg(0) * 13 + 8]; }
GAME_SCRIPT(twl_Script_jump_twl_Object_o_input_Create_0) { Line(1); return me[action][Arg(0) * 13 + 9]; }
GAME_SCRIPT(twl_Script_jump1_twl_Object_o_input_Create_0) { Line(1); return me[action][Arg(0) * 13 + 10]; }
GAME_SCRIPT(twl_Script_rush_twl_Object_o_input_Create_0) { Line(1); return me[action][Arg(0) * 13 + 11]; }
// The last slot of a player's block: cast(1) reads 25, the end of the array. A new slot means
// changing the 13 in all these readers and the 26 in Create.
GAME_SCRIPT(twl_Script_cast_twl_Object_o_input_Create_0) { Line(1); return me[action][Arg(0) * 13 + 12]; }

// start(): Enter, or START on a player's gamepad, in this step.
GAME_SCRIPT(twl_Script_start_twl_Object_o_input_Create_0) { Line(1); return me[act_start]; }

GAME_EVENT(twl_Object_o_input_Create_0) {
    Line(1); me[depth] = -100;
    Line(2);
    // Entry names in the settings file, matched by index with dkey and key: 0 to 7 for the first
    // player, 8 to 15 for the second. After a rename, load_cfg no longer finds the saved entry and
    // takes the default.
    me[kstr] = Array{"UP", "DOWN", "LEFT", "RIGHT", "ATTACK", "JUMP", "RUSH", "THROW",
                     "UP2", "DOWN2", "LEFT2", "RIGHT2", "ATTACK2", "JUMP2", "RUSH2", "THROW2"};
    me[sstr] = Array{"上", "下", "左", "右", "攻击", "跳跃", "前冲", "副武器"};
    // W S A D and J K L I, then the arrows and keypad 1, 2, 3, 5. Index 12 (ATTACK2) is 97, which
    // key2str names "NUMPAD 1".
    me[dkey] = Array{87, 83, 65, 68, 74, 75, 76, 73, 38, 40, 37, 39, 97, 98, 99, 101};
    me[pstr] = Array{"ATTACK", "JUMP", "RUSH", "THROW", "ATTACK2", "JUMP2", "RUSH2", "THROW2"};
    // X, A, RB, Y for either player, in the order of pstr. Directions have no entry here.
    me[dpad] = Array{32771, 32769, 32774, 32772, 32771, 32769, 32774, 32772};
    me[cfg] = "Zandorin.cfg";
    // The same eleven codes that pad2str names, with 32777 (SELECT) moved to the end; keep the two
    // in step.
    me[pad_list] = Array{32769, 32770, 32771, 32772, 32773, 32774, 32775, 32776, 32779, 32780, 32777};
    Line(3);
    me[stick] = Array{Array{0, 0, 0, 0}, Array{0, 0, 0, 0}};
    me[cpad] = Array{-1, -1};
    Line(4);
    // Two players times 13 slots, zeroed so that a reader asked before the first sample finds a
    // value.
    for (int i = 0; i < 26; ++i) me[action][i] = 0;
    me[act_start] = 0;
    Line(5);
    // Binding to me makes a call such as obj(o_input)[down1](0) read this object's fields, whoever
    // calls.
    me[load_cfg] = Method(twl_Script_load_cfg_twl_Object_o_input_Create_0, me);
    me[save_key] = Method(twl_Script_save_key_twl_Object_o_input_Create_0, me);
    // reset_key and reset_pad call save_key and save_pad through me, so a reset also needs those
    // bound.
    me[reset_key] = Method(twl_Script_reset_key_twl_Object_o_input_Create_0, me);
    me[save_pad] = Method(twl_Script_save_pad_twl_Object_o_input_Create_0, me);
    me[reset_pad] = Method(twl_Script_reset_pad_twl_Object_o_input_Create_0, me);
    me[pad2str] = Method(twl_Script_pad2str_twl_Object_o_input_Create_0, me);
    me[key2str] = Method(twl_Script_key2str_twl_Object_o_input_Create_0, me);
    me[valid_key] = Method(twl_Script_valid_key_twl_Object_o_input_Create_0, me);
    me[up] = Method(twl_Script_up_twl_Object_o_input_Create_0, me);
    me[up1] = Method(twl_Script_up1_twl_Object_o_input_Create_0, me);
    me[down] = Method(twl_Script_down_twl_Object_o_input_Create_0, me);
    me[down1] = Method(twl_Script_down1_twl_Object_o_input_Create_0, me);
    me[left] = Method(twl_Script_left_twl_Object_o_input_Create_0, me);
    me[left1] = Method(twl_Script_left1_twl_Object_o_input_Create_0, me);
    me[right] = Method(twl_Script_right_twl_Object_o_input_Create_0, me);
    me[right1] = Method(twl_Script_right1_twl_Object_o_input_Create_0, me);
    me[attack] = Method(twl_Script_attack_twl_Object_o_input_Create_0, me);
    me[jump] = Method(twl_Script_jump_twl_Object_o_input_Create_0, me);
    me[jump1] = Method(twl_Script_jump1_twl_Object_o_input_Create_0, me);
    me[rush] = Method(twl_Script_rush_twl_Object_o_input_Create_0, me);
    me[cast] = Method(twl_Script_cast_twl_Object_o_input_Create_0, me);
    me[start] = Method(twl_Script_start_twl_Object_o_input_Create_0, me);
    me[check_conn_pad] = Method(twl_Script_check_conn_pad_twl_Object_o_input_Create_0, me);
    // Must come last: load_cfg is called through its binding and reads cfg, the name tables and
    // the defaults. It also fills key and pad, which nothing above sets; with no file, key[0]
    // becomes 87.
    Line(6); me[load_cfg]();
}
