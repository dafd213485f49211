// Creation code of r_stage0c: 25 circling platforms, each given its centre,
// radius 56 and start angle; a hidden box; two enemies that wait until the
// view has passed them.
#include "GameNames.h"

// Each event configures one placed instance through that instance's own init, hide or in, so it
// has to run after the Create event that sets those up. The events share no state and none calls
// another; the number in an event's name is what ties it to its instance, so swapping two numbers
// swaps their settings. Many platforms come in twos on one centre with start angles 180 apart,
// which puts them 2 * 56 = 112 pixels from each other at the start.
GAME_EVENT(twl_RoomCC_r_stage0c_0_Create) { Line(1); me[init](368, 112, 56, 0); }
GAME_EVENT(twl_RoomCC_r_stage0c_1_Create) { Line(1); me[init](368, 112, 56, 180); }
GAME_EVENT(twl_RoomCC_r_stage0c_2_Create) { Line(1); me[init](624, 224, 56, 0); }
GAME_EVENT(twl_RoomCC_r_stage0c_3_Create) { Line(1); me[init](624, 224, 56, 180); }
// With its centre at y 0 the circle spans y -56 to 56, so half of it lies above the room's top
// edge.
GAME_EVENT(twl_RoomCC_r_stage0c_4_Create) { Line(1); me[init](1184, 0, 56, 0); }
GAME_EVENT(twl_RoomCC_r_stage0c_5_Create) { Line(1); me[init](1408, 128, 56, 0); }
GAME_EVENT(twl_RoomCC_r_stage0c_6_Create) { Line(1); me[init](1408, 128, 56, 180); }
GAME_EVENT(twl_RoomCC_r_stage0c_7_Create) { Line(1); me[init](1680, 216, 56, 180); }
GAME_EVENT(twl_RoomCC_r_stage0c_8_Create) { Line(1); me[init](1680, 216, 56, 0); }
// Shares x 1680 with the pair before it but is centred 200 pixels higher: this circle reaches down
// to y 72 and theirs up to y 160, which leaves 88 pixels between them.
GAME_EVENT(twl_RoomCC_r_stage0c_9_Create) { Line(1); me[init](1680, 16, 56, 0); }
GAME_EVENT(twl_RoomCC_r_stage0c_10_Create) { Line(1); me[init](2224, 240, 56, 0); }
GAME_EVENT(twl_RoomCC_r_stage0c_11_Create) { Line(1); me[init](2648, 248, 56, 0); }
GAME_EVENT(twl_RoomCC_r_stage0c_12_Create) { Line(1); me[init](2648, 248, 56, 180); }
// Shares its centre with instance 15, not with 14; the two start a quarter turn apart (90 and 0)
// instead of opposite each other.
GAME_EVENT(twl_RoomCC_r_stage0c_13_Create) { Line(1); me[init](2832, 216, 56, 90); }
GAME_EVENT(twl_RoomCC_r_stage0c_14_Create) { Line(1); me[init](2736, 48, 56, 0); }
GAME_EVENT(twl_RoomCC_r_stage0c_15_Create) { Line(1); me[init](2832, 216, 56, 0); }
GAME_EVENT(twl_RoomCC_r_stage0c_16_Create) { Line(1); me[init](3056, 8, 56, 0); }
GAME_EVENT(twl_RoomCC_r_stage0c_17_Create) { Line(1); me[init](3056, 8, 56, 180); }
GAME_EVENT(twl_RoomCC_r_stage0c_18_Create) { Line(1); me[init](3848, 216, 56, 0); }
GAME_EVENT(twl_RoomCC_r_stage0c_19_Create) { Line(1); me[init](3848, 216, 56, 180); }
GAME_EVENT(twl_RoomCC_r_stage0c_20_Create) { Line(1); me[init](3872, 16, 56, 0); }
GAME_EVENT(twl_RoomCC_r_stage0c_21_Create) { Line(1); me[init](3360, 240, 56, 0); }
GAME_EVENT(twl_RoomCC_r_stage0c_22_Create) { Line(1); me[init](3360, 240, 56, 180); }
GAME_EVENT(twl_RoomCC_r_stage0c_23_Create) { Line(1); me[init](3472, 80, 56, 90); }
GAME_EVENT(twl_RoomCC_r_stage0c_24_Create) { Line(1); me[init](3472, 80, 56, 270); }
GAME_EVENT(twl_RoomCC_r_stage0c_25_Create) { Line(1); me[hide](); }
GAME_EVENT(twl_RoomCC_r_stage0c_26_Create) { Line(1); me[in] = 1; }
GAME_EVENT(twl_RoomCC_r_stage0c_27_Create) { Line(1); me[in] = 1; }
