// The bomb (sub-weapon kind 3): lobbed forward, it falls, bounces at half
// its landing speed until a landing is slow enough, and rolls on at its
// throwing speed. After 80 steps, or at once when something that strikes
// player shots touches it, it turns invisible and stands still, and makes
// 14 waves of blasts around where it stopped, one every 5 steps, in three
// alternating patterns; it is gone after the last wave. The bomb itself
// does no damage; the blasts do.
#include "library/Library.h"

namespace game {
namespace {

struct BombOffset {
    int dx, dy;
};

// Pattern A: the eight points of a 48-pixel square.
constexpr BombOffset kBombWaveA[] = {{0, -24},  {0, 24},   {-24, 0}, {24, 0},
                                     {-24, -24}, {-24, 24}, {24, -24}, {24, 24}};
// Pattern B: eight points 12 and 36 pixels out.
constexpr BombOffset kBombWaveB[] = {{-12, -36}, {-12, 36}, {12, -36}, {12, 36},
                                     {-36, -12}, {36, -12}, {-36, 12}, {36, 12}};
// Pattern C: the bomb's point and the corners of a 24-pixel square.
constexpr BombOffset kBombWaveC[] = {{0, 0}, {-12, -12}, {-12, 12}, {12, -12}, {12, 12}};
constexpr int kBombWaves = 14;

template <size_t N>
void bomb_wave(const BombOffset (&offsets)[N]) {
    for (const BombOffset& o : offsets) {
        Line(40); const Value b = Call(twl_Script_create, me[x] + o.dx, me[y] + o.dy, o_blt_p08);
        Line(41); b[init](me[n], me[xd]);
    }
}

}  // namespace
}  // namespace game

GAME_EVENT(twl_Object_o_blt_p07_Create_0) {
    Line(1); event_inherited();
    Line(2); Call(twl_Script_init_spd);
    Line(3); Call(twl_Script_set_mask, me[sprite_index], 4, 7);
    Line(4); me[ap] = 0;
    Line(5); me[grav] = 0.2;
    Line(6); me[alarm][0] = 80;
    Line(7); me[yspd] = -3.4;
    Line(8); me[air] = 1;
    Line(9); me[count] = 0;
    Line(10); BindMethods();
}

// Whatever touches it sets it off once: the first wave comes next step.
GAME_METHOD(twl_Object_o_blt_p07_Create_0, hit_enemy) {
    Line(1);
    if (me[visible]) {
        me[visible] = false;
        Line(2); me[alarm][0] = 1;
    }
    return {};
}

// init(n, xd); made inside a solid it goes off where it is.
GAME_METHOD(twl_Object_o_blt_p07_Create_0, init) {
    Line(1);
    me[n] = Arg(0);
    me[xd] = Arg(1);
    me[image_xscale] = Arg(1);
    Line(2); me[xspd] = Arg(1) * 1.2;
    Line(3); if (place_meeting(me[x], me[y], o_solid)) me[hit_enemy](1);
    return {};
}

GAME_EVENT(twl_Object_o_blt_p07_Step_0) {
    Line(1); if (!me[visible]) return;
    Line(2); bounce_rest_roll();
}

// The fuse, then one wave every 5 steps: A, B, C, A, ... for 14 waves.
GAME_EVENT(twl_Object_o_blt_p07_Alarm_0) {
    Line(1);
    if (me[visible]) {
        me[hit_enemy](1);
        return;
    }
    Line(2); me[alarm][0] = 5;
    Line(3);
    switch (Switch(me[count] % 3, {0, 1, 2})) {
    case 0: bomb_wave(kBombWaveA); break;
    case 1: bomb_wave(kBombWaveB); break;
    default: bomb_wave(kBombWaveC); break;
    }
    Line(4); me[count] += 1;
    Line(5); if (me[count] >= kBombWaves) instance_destroy();
}
