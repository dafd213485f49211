// The characters' drawing: the flying sprite under a flying state, then,
// unless the invulnerability blink hides them this step, the body (its frame
// moved by a small offset per posture) and the effect of the sword or hook
// state: slashes, the hook's wind-up and the second hook's whirling arms.
// Everything is drawn untinted and opaque.
#include <cstring>

#include "library/Library.h"
#include "players/CharacterDraw.h"

namespace game {
namespace {

// Body offsets by state: x forward (mirrored by the facing), y down; a
// climbing move draws its first two frames mirrored.
enum PoseGroup { kPoseNone, kPoseJump, kPoseHang, kPoseSkill, kPoseClimbMove, kPoseClimb };

struct NamedGroup {
    const char* name;
    int group;
};

constexpr NamedGroup kPoses[] = {
    {"jump", kPoseJump},       {"hang", kPoseHang},       {"fly", kPoseHang},        {"fly2", kPoseHang},
    {"hmove", kPoseHang},      {"cross_up", kPoseHang},   {"cross_down", kPoseHang}, {"hsword", kPoseHang},
    {"hhook", kPoseHang},      {"hhook45d", kPoseHang},   {"hsword2", kPoseHang},    {"hhook2", kPoseHang},
    {"fsword", kPoseHang},     {"fhook", kPoseHang},      {"fsword2", kPoseHang},    {"fhook2", kPoseHang},
    {"fcast", kPoseHang},      {"hcast", kPoseHang},      {"skill", kPoseSkill},     {"cmove", kPoseClimbMove},
    {"climb", kPoseClimb},     {"csword", kPoseClimb},    {"csword2", kPoseClimb},   {"chook", kPoseClimb},
    {"chook2", kPoseClimb},    {"ccast", kPoseClimb},
};

constexpr NamedGroup kWeapons[] = {
    {"sword", 0},   {"asword", 0},  {"ssword", 1},  {"hsword", 2},   {"fsword", 2},   {"hook", 3},    {"hook90", 3},
    {"hook45", 3},  {"ahook", 3},   {"ahook45", 3}, {"ahook45d", 3}, {"shook", 4},    {"hhook", 5},   {"fhook", 5},
    {"sword2", 6},  {"asword2", 6}, {"ssword2", 7}, {"hsword2", 8},  {"fsword2", 8},  {"hook2", 9},   {"ahook2", 9},
    {"shook2", 10}, {"hhook2", 11}, {"fhook2", 11}, {"csword", 12},  {"csword2", 13}, {"chook2", 14},
};

// One weapon effect: nothing, a sprite frame, or the three whirling arms; at
// (x + dx * facing, y + dy), the sprite mirrored by mirror * facing.
enum EffectKind { kNothing, kSprite, kArms };
struct Effect {
    EffectKind kind;
    int sprite, frame, dx, dy, mirror;
};

constexpr Effect kNone{kNothing, 0, 0, 0, 0, 0};
constexpr Effect Spr(int sprite, int frame, int dx, int dy, int mirror = 1) {
    return Effect{kSprite, sprite, frame, dx, dy, mirror};
}
constexpr Effect Arms(int dx, int dy) { return Effect{kArms, 213, 0, dx, dy, 1}; }

// The effect of each group at the state's frame 0, 1 and 2 on, for a look:
// the slash sprites, the slashes' heights and the wind-up's x are the look's.
struct Effects {
    Effect at[15][3];
};
constexpr Effects EffectsOf(const CharacterLook& k) {
    const int s = k.slash, s2 = k.slash2, l = k.slashLift;
    return Effects{{
        {kNone, Spr(s, 0, 9, -23 + l), Spr(s, 1, 9, -31 + l)},
        {kNone, Spr(s, 0, 9, -15 + l), Spr(s, 1, 9, -23 + l)},
        {Spr(245, 0, -6, -8), Spr(s, 0, 9, -15 + l), Spr(s, 1, 9, -23 + l)},
        {Spr(246, 0, -7, -23, -1), kNone, kNone},
        {Spr(246, 0, -7, -15, -1), kNone, kNone},
        {Spr(246, 0, k.hookWindupDx, -10, -1), kNone, kNone},
        {kNone, Spr(s2, 0, 2, -23), Spr(s2, 1, 2, -33)},
        {kNone, Spr(s2, 0, 2, -15), Spr(s2, 1, 2, -25)},
        {Spr(245, 1, -6, -8), Spr(s2, 0, 2, -15), Spr(s2, 1, 2, -25)},
        {Spr(246, 2, -7, -23, -1), Arms(15, -22), Arms(15, -22)},
        {Spr(246, 2, -7, -15, -1), Arms(15, -14), Arms(15, -14)},
        {Spr(246, 2, -4, -10, -1), Arms(15, -13), Arms(15, -13)},
        {kNone, Spr(90, 0, 8, -31), Spr(90, 1, 8, -27)},
        {kNone, Spr(121, 0, 2, -38), Spr(121, 1, 2, -30)},
        {kNone, Arms(14, -21), Arms(14, -21)},
    }};
}

template <size_t N>
int GroupOf(const NamedGroup (&table)[N], const char* name, int none) {
    if (name == nullptr) return none;
    for (const NamedGroup& e : table)
        if (std::strcmp(e.name, name) == 0) return e.group;
    return none;
}

const char* NameOf(const Value& state) { return state.Kind() == VALUE_STRING ? state.AsString() : nullptr; }

}  // namespace

BodyOffset body_offset(const Value& state, const Value& frame, const Value& xs, bool withJump, bool withFly2) {
    BodyOffset o{0, 0, xs};
    const char* name = NameOf(state);
    if (name != nullptr && ((!withJump && std::strcmp(name, "jump") == 0) || (!withFly2 && std::strcmp(name, "fly2") == 0)))
        return o;
    switch (GroupOf(kPoses, name, kPoseNone)) {
    case kPoseJump: o.dx = 1; break;
    case kPoseHang: o.dy = 9; break;
    case kPoseSkill: o.dx = -2; break;
    case kPoseClimbMove:
        o.dy = 3;
        if (frame <= 1) o.bx = -xs;
        break;
    case kPoseClimb: o.dy = 3; break;
    default: break;
    }
    return o;
}

void draw_character(const CharacterLook& look) {
    const Effects effects = EffectsOf(look);
    const Value xs = me[image_xscale];
    Line(1);
    if (me[anim_event] == 6) {
        Line(2);
        const Value flip = Call(twl_Script_less_time, 8, 4) ? 1 : -1;
        Call(twl_Script_draw_spr, 65, 0, me[x], me[y] - 31, flip, 1);
    }
    Line(3); if (global[time] < me[miss_time] && Call(twl_Script_less_time, 3, 1)) return;
    Line(4);
    const Value state = me[anim];
    const BodyOffset o = body_offset(state, me[anim_index], xs, look.jumpOffset, true);
    Line(5); Call(twl_Script_draw_spr, me[sprite_index], floor(me[image_index]), me[x] + o.bx * o.dx, me[y] + o.dy, o.bx, 1);
    Line(6);
    const int group = GroupOf(kWeapons, NameOf(state), -1);
    if (group < 0) return;
    const Value i = me[anim_index];
    const Effect& e = effects.at[group][i >= 2 ? 2 : i >= 1 ? 1 : 0];
    const Value ax = me[x] + xs * e.dx;
    const Value ay = me[y] + e.dy;
    if (e.kind == kSprite) {
        Line(7); Call(twl_Script_draw_spr, e.sprite, e.frame, ax, ay, xs * e.mirror, 1);
    } else if (e.kind == kArms) {
        Line(8);
        for (int k = 0; k < 3; ++k)
            draw_sprite_ext(e.sprite, global[lv][me[n]], ax, ay, xs, 1, me[hookdir] + 120 * k, 16777215, 1);
    }
}

}  // namespace game
