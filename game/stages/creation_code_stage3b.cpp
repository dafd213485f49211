// Creation code of r_stage3b: two speeds, 45 circling fireballs (radius 32,
// start angle, turn per step), four route walkers' routes of [axis, target]
// legs (axis 0 along x, 1 along y) and two hidden boxes.
#include "GameNames.h"

// Each event hands one placed instance its motion settings and runs once, after that instance's
// Create, so a value assigned here replaces what Create stored under the same name. The fireballs'
// init takes three arguments and no centre, unlike the four-argument init of the platforms in
// r_stage0c, so the two argument lists can't be exchanged. No event depends on another, but
// fireballs with equal turns keep the difference between their start angles, so changing one turn
// breaks such a spacing.
GAME_EVENT(twl_RoomCC_r_stage3b_0_Create) { Line(1); me[spd] = 1; }
GAME_EVENT(twl_RoomCC_r_stage3b_1_Create) { Line(1); me[spd] = 2; }
// The sign of the last argument sets the sense of rotation and its size the pace: at -1 a full
// circle takes 360 steps.
GAME_EVENT(twl_RoomCC_r_stage3b_2_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_3_Create) { Line(1); me[init](32, 180, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_4_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_5_Create) { Line(1); me[init](32, 0, 1); }
// A turn of -2 halves the time for a circle to 180 steps.
GAME_EVENT(twl_RoomCC_r_stage3b_6_Create) { Line(1); me[init](32, 0, -2); }
GAME_EVENT(twl_RoomCC_r_stage3b_7_Create) { Line(1); me[init](32, 180, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_8_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_9_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_10_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_11_Create) { Line(1); me[init](32, 180, 1); }
GAME_EVENT(twl_RoomCC_r_stage3b_12_Create) { Line(1); me[init](32, 0, -2); }
GAME_EVENT(twl_RoomCC_r_stage3b_13_Create) { Line(1); me[init](32, 0, 1); }
GAME_EVENT(twl_RoomCC_r_stage3b_14_Create) { Line(1); me[init](32, 0, -2); }
GAME_EVENT(twl_RoomCC_r_stage3b_15_Create) { Line(1); me[init](32, 180, 1); }
GAME_EVENT(twl_RoomCC_r_stage3b_16_Create) { Line(1); me[init](32, 0, -1); }
// This one and the next both turn by 2 from 0 and 180, so their angles stay half a turn apart.
GAME_EVENT(twl_RoomCC_r_stage3b_17_Create) { Line(1); me[init](32, 0, 2); }
GAME_EVENT(twl_RoomCC_r_stage3b_18_Create) { Line(1); me[init](32, 180, 2); }
GAME_EVENT(twl_RoomCC_r_stage3b_19_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_20_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_21_Create) { Line(1); me[init](32, 0, -2); }
GAME_EVENT(twl_RoomCC_r_stage3b_22_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_23_Create) { Line(1); me[init](32, 0, 2); }
// The four from here start at 270, 0, 90 and 180 with the same turn of -1, so their angles stay
// spread by quarter turns.
GAME_EVENT(twl_RoomCC_r_stage3b_24_Create) { Line(1); me[init](32, 270, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_25_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_26_Create) { Line(1); me[init](32, 90, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_27_Create) { Line(1); me[init](32, 180, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_28_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_29_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_30_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_31_Create) { Line(1); me[init](32, 180, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_32_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_33_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_34_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_35_Create) { Line(1); me[init](32, 0, -2); }
GAME_EVENT(twl_RoomCC_r_stage3b_36_Create) { Line(1); me[init](32, 90, -2); }
GAME_EVENT(twl_RoomCC_r_stage3b_37_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_38_Create) { Line(1); me[init](32, 180, 1); }
GAME_EVENT(twl_RoomCC_r_stage3b_39_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_40_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_41_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_42_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_43_Create) { Line(1); me[init](32, 180, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_44_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_45_Create) { Line(1); me[init](32, 0, -1); }
GAME_EVENT(twl_RoomCC_r_stage3b_46_Create) { Line(1); me[init](32, 0, -1); }
// A leg changes one coordinate and the other carries over, so the order of the legs shapes the
// path. The first two lead to (1536, 656), the next two to (1536, 528) and (1504, 528), and the
// last ends at (1632, 544).
GAME_EVENT(twl_RoomCC_r_stage3b_47_Create) {
    Line(1); me[pos] = Array{Array{1, 656}, Array{0, 1536}, Array{1, 528}, Array{0, 1504}, Array{1, 640}, Array{0, 1536}, Array{1, 656}, Array{0, 1632}, Array{1, 544}};
}
// The first leg runs along x, so the walker's starting y holds until the second leg brings it to
// (2128, 576). The route goes on through (2096, 576) and (2096, 560) and ends at (2224, 544).
GAME_EVENT(twl_RoomCC_r_stage3b_48_Create) {
    Line(1); me[pos] = Array{Array{0, 2128}, Array{1, 576}, Array{0, 2096}, Array{1, 560}, Array{0, 2256}, Array{1, 704}, Array{0, 2224}, Array{1, 544}};
}
// The first leg runs along y at the walker's starting x; the second reaches (2352, 624). After
// that x switches between 2256 and 2352, 96 pixels apart, at heights 544, 608 and 704.
GAME_EVENT(twl_RoomCC_r_stage3b_49_Create) {
    Line(1); me[pos] = Array{Array{1, 624}, Array{0, 2352}, Array{1, 544}, Array{0, 2256}, Array{1, 608}, Array{0, 2352}, Array{1, 704}, Array{0, 2256}};
}
// Both legs are on axis 0, so the route never changes y: it only joins two x positions 64 pixels
// apart.
GAME_EVENT(twl_RoomCC_r_stage3b_50_Create) {
    Line(1); me[pos] = Array{Array{0, 2768}, Array{0, 2832}};
}
GAME_EVENT(twl_RoomCC_r_stage3b_51_Create) { Line(1); me[hide](); }
GAME_EVENT(twl_RoomCC_r_stage3b_52_Create) { Line(1); me[hide](); }
