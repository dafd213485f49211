// The animation-state machine: a state's record (an `anim_state` struct:
// event, image, optional time, start and update) says which frames show for
// how many steps and which user event runs the state's logic each step. The
// machine lives in the instance's own variables: anim, anim_prev, anim_next,
// anim_index, anim_time, anim_event and the two maps anim_map (name to
// record) and anim_endmap (name to the method run when the state is left).
#include "data/DsNative.h"
#include "library/Library.h"

GAME_SCRIPT(twl_Script_anim_init) {
    Line(1); me[image_speed] = 0;
    Line(2); me[anim] = "";
    Line(3); me[anim_prev] = "";
    Line(4); me[anim_index] = 0;
    Line(5); me[anim_time] = 0;
    Line(6); me[anim_event] = 0;
    Line(7); me[anim_endmap] = ds_map_create();
    Line(8); me[anim_map] = ds_map_create();
    return {};
}

// anim_add(name, record): the first record registered under a name stays.
GAME_SCRIPT(twl_Script_anim_add) {
    Line(1); DsMap_Add(Value(me[anim_map]).AsInt32(), Arg(0), Arg(1));
    return {};
}

// anim_end(name, method): the method run whenever the state is left.
GAME_SCRIPT(twl_Script_anim_end) {
    Line(1); DsMap_Add(Value(me[anim_endmap]).AsInt32(), Arg(0), Arg(1));
    return {};
}

namespace game {
namespace {
// Enters the state name (not the current one): the left state's end method
// runs first, seeing anim_next; the start method last, seeing the new state
// set up. With keep the position and the step count carry over.
void enter_state(const Value& name, bool keep) {
    Line(2); me[anim_prev] = me[anim];
    Line(3); me[anim_next] = name;
    Line(4);
    if (ds_map_exists(me[anim_endmap], me[anim])) {
        const Value ending = ds_map_find_value(me[anim_endmap], me[anim]);
        CallMethod(ending);
    }
    Line(5); me[anim] = name;
    Line(6); const Value record = ds_map_find_value(me[anim_map], me[anim]);
    Line(7); me[anim_event] = record[event];
    if (!keep) {
        Line(8); me[anim_index] = 0;
        me[anim_time] = 0;
    }
    Line(9); me[image_index] = record[image][me[anim_index]];
    Line(10); if (variable_struct_exists(record, "start")) record[start]();
}
}  // namespace
}  // namespace game

// anim_switch(name): enters the state unless it is current.
GAME_SCRIPT(twl_Script_anim_switch) {
    Line(1); if (me[anim] == Arg(0)) return {};
    enter_state(Arg(0), false);
    return {};
}

// anim_switch_keep(name): as anim_switch, keeping the position and count.
GAME_SCRIPT(twl_Script_anim_switch_keep) {
    Line(1); if (me[anim] == Arg(0)) return {};
    enter_state(Arg(0), true);
    return {};
}

// anim_switch_force(name): the current state starts over; another is entered.
GAME_SCRIPT(twl_Script_anim_switch_force) {
    Line(1);
    if (me[anim] == Arg(0))
        Call(twl_Script_anim_restart);
    else
        Call(twl_Script_anim_switch, Arg(0));
    return {};
}

// anim_restart(): the current state from position 0, its start method run
// again; no end method runs and anim_event, anim_prev, anim_next stay.
GAME_SCRIPT(twl_Script_anim_restart) {
    Line(1); me[anim_index] = 0;
    me[anim_time] = 0;
    Line(2); const Value record = ds_map_find_value(me[anim_map], me[anim]);
    Line(3); me[image_index] = record[image][me[anim_index]];
    Line(4); if (variable_struct_exists(record, "start")) record[start]();
    return {};
}

// anim_update(): one step. The state's user event runs, then the count
// advances; position i is left in the first call whose count reaches the
// i-th (cumulative) threshold, and the last threshold wraps the cycle.
GAME_SCRIPT(twl_Script_anim_update) {
    Line(1); if (me[anim_event] == 0) return {};
    Line(2); event_user(me[anim_event]);
    // A user event that destroyed the instance ran anim_destroy: the maps are gone.
    Line(3); if (me[anim_event] == 0) return {};
    Line(4); const Value record = ds_map_find_value(me[anim_map], me[anim]);
    Line(5); if (!variable_struct_exists(record, "time")) return {};
    Line(6); const Value threshold = record[time][me[anim_index]];
    me[anim_time] += 1;
    Line(7); if (!(me[anim_time] >= threshold)) return {};
    Line(8);
    if (me[anim_index] + 1 >= array_length(record[time])) {
        me[anim_index] = 0;
        me[anim_time] = 0;
    } else {
        me[anim_index] += 1;
    }
    Line(9); me[image_index] = record[image][me[anim_index]];
    Line(10); if (variable_struct_exists(record, "update")) record[update](me[anim_index]);
    return {};
}

// anim_destroy(): the machine stops and both maps are freed.
GAME_SCRIPT(twl_Script_anim_destroy) {
    Line(1); me[anim_event] = 0;
    Line(2); if (ds_exists(me[anim_map], 1)) ds_map_destroy(me[anim_map]);
    Line(3); if (ds_exists(me[anim_endmap], 1)) ds_map_destroy(me[anim_endmap]);
    return {};
}
