// Attack selection: the attack state for the weapon held, the posture of
// the current state and the direction held; the attack states' start
// methods turn the player to the held direction, set the standing or
// squatting mask and remove a hook or hitbox still out.
#include "library/Library.h"

// to_attack(): enters (or restarts) the attack state; a weapon other than
// 0 to 3 or a posture other than 2 to 6 leaves the state alone.
GAME_SCRIPT(twl_Script_to_attack_twl_Object_o_player_Create_0) {
    Line(1); const Value weapon = global[wpn][me[n]];
    Line(2); const Value posture = me[anim_event];
    Value name;
    Line(3);
    switch (Switch(weapon, {0, 1, 2, 3})) {
    case 0:  // sword
        switch (Switch(posture, {2, 3, 4, 5, 6})) {
        case 2: name = me[yi] == 1 ? Value("ssword") : Value("sword"); break;
        case 3: name = "asword"; break;
        case 4: name = "hsword"; break;
        case 5: name = "csword"; break;
        case 6: name = "fsword"; break;
        default: break;
        }
        break;
    case 1:  // hook
        switch (Switch(posture, {2, 3, 4, 5, 6})) {
        case 2:
            if (me[yi] == 1)
                name = "shook";
            else if (me[yi] == -1)
                name = me[xi] != 0 ? Value("hook45") : Value("hook90");
            else
                name = "hook";
            break;
        case 3:
            if (me[yi] == -1)
                name = me[xi] != 0 ? Value("ahook45") : Value("ahook90");
            else if (me[yi] == 1)
                name = "ahook45d";
            else
                name = "ahook";
            break;
        case 4: name = me[yi] == 1 ? Value("hhook45d") : Value("hhook"); break;
        case 5: name = "chook"; break;
        case 6: name = "fhook"; break;
        default: break;
        }
        break;
    case 2:  // second sword
        switch (Switch(posture, {2, 3, 4, 5, 6})) {
        case 2: name = me[yi] == 1 ? Value("ssword2") : Value("sword2"); break;
        case 3: name = "asword2"; break;
        case 4: name = "hsword2"; break;
        case 5: name = "csword2"; break;
        case 6: name = "fsword2"; break;
        default: break;
        }
        break;
    case 3:  // second hook
        switch (Switch(posture, {2, 3, 4, 5, 6})) {
        case 2: name = me[yi] == 1 ? Value("shook2") : Value("hook2"); break;
        case 3: name = "ahook2"; break;
        case 4: name = "hhook2"; break;
        case 5: name = "chook2"; break;
        case 6: name = "fhook2"; break;
        default: break;
        }
        break;
    default: break;
    }
    Line(4); if (name.Kind() == VALUE_STRING) Call(twl_Script_anim_switch_force, name);
    return {};
}

// attack_start(): faces the held direction; at most one hook and one hitbox.
GAME_SCRIPT(twl_Script_attack_start_twl_Object_o_player_Create_0) {
    Line(1); if (me[xi] != 0) me[image_xscale] = me[xi];
    Line(2); Call(twl_Script_destroy_hook);
    Line(3); Call(twl_Script_deact_hitbox);
    return {};
}

GAME_SCRIPT(twl_Script_stand_atk_start_twl_Object_o_player_Create_0) {
    Line(1); me[mask_index] = spr_mask_47;
    Line(2); me[attack_start]();
    return {};
}

GAME_SCRIPT(twl_Script_squat_atk_start_twl_Object_o_player_Create_0) {
    Line(1); me[mask_index] = spr_mask_191;
    Line(2); me[attack_start]();
    return {};
}
