// Creation code of the stage rooms' placed instances: one statement per
// instance, run right after its Create event when the room starts, that fits
// a generic object to its place (a hidden box, an enemy that waits until the
// view has passed it, a patrol, a first alarm delay). The two large rooms,
// r_stage0c and r_stage3b, have files of their own.
#include "GameNames.h"

GAME_EVENT(twl_RoomCC_r_stage0a_0_Create) { Line(1); me[hide](); }

GAME_EVENT(twl_RoomCC_r_stage0b_0_Create) { Line(1); me[in] = 1; }
GAME_EVENT(twl_RoomCC_r_stage0b_1_Create) { Line(1); me[in] = 1; }
GAME_EVENT(twl_RoomCC_r_stage0b_2_Create) { Line(1); me[in] = 1; }
GAME_EVENT(twl_RoomCC_r_stage0b_3_Create) { Line(1); me[in] = 1; }
GAME_EVENT(twl_RoomCC_r_stage0b_4_Create) { Line(1); me[hide](); }

GAME_EVENT(twl_RoomCC_r_stage1a_0_Create) { Line(1); me[in] = 1; }
GAME_EVENT(twl_RoomCC_r_stage1a_1_Create) { Line(1); me[in] = 1; }
GAME_EVENT(twl_RoomCC_r_stage1a_2_Create) { Line(1); me[hide](); }

GAME_EVENT(twl_RoomCC_r_stage1b_0_Create) { Line(1); me[in] = 1; }
GAME_EVENT(twl_RoomCC_r_stage1b_1_Create) { Line(1); me[in] = 1; }
GAME_EVENT(twl_RoomCC_r_stage1b_2_Create) { Line(1); me[hide](); }

GAME_EVENT(twl_RoomCC_r_stage2_0_Create) { Line(1); me[hide](); }
GAME_EVENT(twl_RoomCC_r_stage2_1_Create) { Line(1); me[hide](); }

GAME_EVENT(twl_RoomCC_r_stage3a_0_Create) { Line(1); me[in] = 1; }
GAME_EVENT(twl_RoomCC_r_stage3a_1_Create) { Line(1); me[in] = 1; }
GAME_EVENT(twl_RoomCC_r_stage3a_2_Create) { Line(1); me[in] = 1; }
GAME_EVENT(twl_RoomCC_r_stage3a_3_Create) { Line(1); me[hide](); }

// Sixteen timers whose first Alarm 0 comes staggered, then a hidden box.
GAME_EVENT(twl_RoomCC_r_stage4a_0_Create) { Line(1); me[alarm][0] = 60; }
GAME_EVENT(twl_RoomCC_r_stage4a_1_Create) { Line(1); me[alarm][0] = 60; }
GAME_EVENT(twl_RoomCC_r_stage4a_2_Create) { Line(1); me[alarm][0] = 80; }
GAME_EVENT(twl_RoomCC_r_stage4a_3_Create) { Line(1); me[alarm][0] = 80; }
GAME_EVENT(twl_RoomCC_r_stage4a_4_Create) { Line(1); me[alarm][0] = 50; }
GAME_EVENT(twl_RoomCC_r_stage4a_5_Create) { Line(1); me[alarm][0] = 60; }
GAME_EVENT(twl_RoomCC_r_stage4a_6_Create) { Line(1); me[alarm][0] = 60; }
GAME_EVENT(twl_RoomCC_r_stage4a_7_Create) { Line(1); me[alarm][0] = 60; }
GAME_EVENT(twl_RoomCC_r_stage4a_8_Create) { Line(1); me[alarm][0] = 60; }
GAME_EVENT(twl_RoomCC_r_stage4a_9_Create) { Line(1); me[alarm][0] = 60; }
GAME_EVENT(twl_RoomCC_r_stage4a_10_Create) { Line(1); me[alarm][0] = 110; }
GAME_EVENT(twl_RoomCC_r_stage4a_11_Create) { Line(1); me[alarm][0] = 110; }
GAME_EVENT(twl_RoomCC_r_stage4a_12_Create) { Line(1); me[alarm][0] = 60; }
GAME_EVENT(twl_RoomCC_r_stage4a_13_Create) { Line(1); me[alarm][0] = 60; }
GAME_EVENT(twl_RoomCC_r_stage4a_14_Create) { Line(1); me[alarm][0] = 60; }
GAME_EVENT(twl_RoomCC_r_stage4a_15_Create) { Line(1); me[alarm][0] = 60; }
GAME_EVENT(twl_RoomCC_r_stage4a_16_Create) { Line(1); me[hide](); }

GAME_EVENT(twl_RoomCC_r_stage4b_0_Create) { Line(1); me[hide](); }

GAME_EVENT(twl_RoomCC_r_stage5a_0_Create) { Line(1); me[hide](); }

// A patrol that starts leftward and turns at x 848 and 1088, boxes, an enemy that waits at the view's right edge.
GAME_EVENT(twl_RoomCC_r_stage5b_0_Create) { Line(1); me[init](-1, 848, 1088); }
GAME_EVENT(twl_RoomCC_r_stage5b_1_Create) { Line(1); me[hide](); }
GAME_EVENT(twl_RoomCC_r_stage5b_2_Create) { Line(1); me[in] = 2; }
GAME_EVENT(twl_RoomCC_r_stage5b_3_Create) { Line(1); me[hide](); }
GAME_EVENT(twl_RoomCC_r_stage5b_4_Create) { Line(1); me[hide](); }
