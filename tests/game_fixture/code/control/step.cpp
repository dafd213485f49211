// o_control Step: time advances one step; phase is time within 7 steps.
#include "GameNames.h"

TWL_SCRIPT_DECLARE(twl_Script_wrap_time);

GAME_EVENT(twl_Object_o_control_Step_0) {
    Line(1);
    global[time] += 1;
    Line(2);
    global[phase] = Call(twl_Script_wrap_time, global[time], 7);
}
