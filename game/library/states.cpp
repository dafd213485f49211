// The bodies GAME_STATES (library/States.h) gives a state table's
// constructors and its event.
#include "library/Library.h"

namespace game {

// Optional parts are assigned only when the row has them, so a record without times, start or
// update never gets that variable here.
Value state_record(ScriptCode& code, const StateRow& row) {
    Line(1); me[event] = row.event;
    Line(2); me[image] = Array(row.image.v, row.image.count);
    int line = 3;
    // Counts only the methods present: a row with update but no start reads update from argument
    // 0, matching how add_states passes them.
    int arg = 0;
    if (row.time.count > 0) {
        Line(line++); me[time] = Array(row.time.v, row.time.count);
    }
    if (row.start.variable != nullptr) {
        Line(line++); me[start] = code.Arg(arg++);
    }
    if (row.update.variable != nullptr) {
        Line(line++); me[update] = code.Arg(arg++);
    }
    return {};
}

// Entry i of constructors builds rows[i], so both arrays need at least count entries. The calling
// instance must already hold the start and update methods its rows name.
void add_states(const StateRow* rows, const CodeEntry* const* constructors, int count, const char* initial) {
    Code& here = *Here();
    for (int i = 0; i < count; ++i) {
        const StateRow& r = rows[i];
        const CodeEntry& c = *constructors[i];
        Line(i + 1);
        Value record;
        if (r.start.variable != nullptr && r.update.variable != nullptr)
            record = here.New(c, me[*r.start.variable], me[*r.update.variable]);
        else if (r.start.variable != nullptr)
            record = here.New(c, me[*r.start.variable]);
        else if (r.update.variable != nullptr)
            record = here.New(c, me[*r.update.variable]);
        else
            record = here.New(c);
        Call(twl_Script_anim_add, r.name, record);
    }
    Line(count + 1); Call(twl_Script_anim_switch, initial);
}

}  // namespace game
