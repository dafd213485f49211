// The weapon and level pickups (children of o_item_potion): the four weapons
// set the weapon kind and raise the level, o_item_up only raises the level
// (at level 3 both give 3 skill points instead), and the book fills the skill
// gauge and raises the level to 3. Each cuts short the collector's sword or
// hook attack: its hitbox and hook go, and an attack state returns to the
// neutral state of its posture.
#include "library/Library.h"

TWL_SCRIPT_DECLARE(twl_Script_get_twl_Object_o_item_sword_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_get_twl_Object_o_item_hook_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_get_twl_Object_o_item_sword2_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_get_twl_Object_o_item_hook2_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_get_twl_Object_o_item_up_Create_0);
TWL_SCRIPT_DECLARE(twl_Script_get_twl_Object_o_item_book_Create_0);

namespace game {
namespace {
// The neutral state each attack state of the sword and hook leads back to,
// or "" for any other state (left alone).
const char* attack_end(const Value& state) {
    constexpr Names states{"sword", "sword2", "hook", "hook2", "hook45", "hook90", "ssword", "ssword2", "shook",
        "shook2", "asword", "asword2", "ahook", "ahook2", "ahook45", "hsword", "hsword2", "hhook", "hhook2", "csword",
        "csword2", "chook", "chook2", "fsword", "fsword2", "fhook", "fhook2"};
    switch (states(state)) {
        case states["sword"]: case states["sword2"]: case states["hook"]: case states["hook2"]:
        case states["hook45"]: case states["hook90"]:
            return "stand";
        case states["ssword"]: case states["ssword2"]: case states["shook"]: case states["shook2"]:
            return "squat";
        case states["asword"]: case states["asword2"]: case states["ahook"]: case states["ahook2"]:
        case states["ahook45"]:
            return "jump";
        case states["hsword"]: case states["hsword2"]: case states["hhook"]: case states["hhook2"]:
            return "hang";
        case states["csword"]: case states["csword2"]: case states["chook"]: case states["chook2"]:
            return "climb";
        case states["fsword"]: case states["fsword2"]: case states["fhook"]: case states["fhook2"]:
            return "fly";
        default: return "";
    }
}

// The reset of player pn only: hitbox and hook removed, an attack ended.
void reset_player(const Value& pn) {
    Line(20);
    TWL_WITH(o_player) {
        if (me[n] == pn) {
            Line(21); Call(twl_Script_deact_hitbox);
            Line(22); Call(twl_Script_destroy_hook);
            Line(23); const char* next = attack_end(me[anim]);
            if (*next != '\0') Call(twl_Script_anim_switch, next);
        }
    }
}

// The weapons' and o_item_up's rule; kind < 0 keeps the weapon.
void level_up(const Value& pn, int kind) {
    Line(1); global[endu][pn] = 0;
    Line(2); if (kind >= 0) global[wpn][pn] = kind;
    Line(3);
    if (global[lv][pn] < 3) {
        global[lv][pn] += 1;
    } else {
        Line(4); Call(twl_Script_add_sp, pn, 3);
    }
    reset_player(pn);
}

// Every child of this family: the parent's Create, the sound 39, its get.
void item_create(const Value& getter) {
    Line(1); event_inherited();
    Line(2); me[sfx] = 39;
    Line(3); me[get] = getter;
}
}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_item_sword_Create_0) { item_create(Method(twl_Script_get_twl_Object_o_item_sword_Create_0, me)); }
GAME_SCRIPT(twl_Script_get_twl_Object_o_item_sword_Create_0) {
    level_up(Arg(0), 0);
    return {};
}

GAME_EVENT(twl_Object_o_item_hook_Create_0) { item_create(Method(twl_Script_get_twl_Object_o_item_hook_Create_0, me)); }
GAME_SCRIPT(twl_Script_get_twl_Object_o_item_hook_Create_0) {
    level_up(Arg(0), 1);
    return {};
}

GAME_EVENT(twl_Object_o_item_sword2_Create_0) { item_create(Method(twl_Script_get_twl_Object_o_item_sword2_Create_0, me)); }
GAME_SCRIPT(twl_Script_get_twl_Object_o_item_sword2_Create_0) {
    level_up(Arg(0), 2);
    return {};
}

GAME_EVENT(twl_Object_o_item_hook2_Create_0) { item_create(Method(twl_Script_get_twl_Object_o_item_hook2_Create_0, me)); }
GAME_SCRIPT(twl_Script_get_twl_Object_o_item_hook2_Create_0) {
    level_up(Arg(0), 3);
    return {};
}

GAME_EVENT(twl_Object_o_item_up_Create_0) { item_create(Method(twl_Script_get_twl_Object_o_item_up_Create_0, me)); }
GAME_SCRIPT(twl_Script_get_twl_Object_o_item_up_Create_0) {
    level_up(Arg(0), -1);
    return {};
}

// The book: a full skill gauge at every level; below level 3 the level
// becomes 3 and the attack is cut short, at level 3 nothing more.
GAME_EVENT(twl_Object_o_item_book_Create_0) { item_create(Method(twl_Script_get_twl_Object_o_item_book_Create_0, me)); }
GAME_SCRIPT(twl_Script_get_twl_Object_o_item_book_Create_0) {
    Line(1); global[endu][Arg(0)] = 0;
    Line(2); Call(twl_Script_add_sp, Arg(0), 16);
    Line(3);
    if (global[lv][Arg(0)] < 3) {
        Line(4); global[lv][Arg(0)] = 3;
        reset_player(Arg(0));
    }
    return {};
}
