// The animation states of an object as a table: one row a state, in the order
// its manifest entry lists the state records ("structs"). GAME_STATES defines
// the event that builds them (each record by its own compiled constructor at
// its table position, stored with anim_add) and then enters the first state:
//
//     GAME_STATES(twl_Object_o_enemy01_Other_11, "wait") {
//         // state    event  frames   ends       start         update
//         {"wait",    2,     {0}},
//         {"idle",    2,     {0, 1},  {20, 40},  idle_start},
//         {"born",    2,     {0, 1},  {6, 12},   {},           born_update},
//     };
//
// A row: the state's name, the user event that runs it each step, its frames,
// the cumulative step counts at which each frame ends ({} or left out: a held
// frame) and the instance's start and update methods (left out: none).
#pragma once
#include <initializer_list>

#include "GameNames.h"

namespace game {

// Numbers of a row (frames or step counts), at most 16.
struct StateNumbers {
    static constexpr int kMax = 16;
    double v[kMax] = {};
    int count = 0;
    constexpr StateNumbers() = default;
    constexpr StateNumbers(std::initializer_list<double> list) {
        if (list.size() > kMax) throw "a state row holds at most 16 frames or step counts";
        for (double d : list) v[count++] = d;
    }
};

// A method a row names: the instance's variable the record's start or update
// takes when the states are built.
struct StateMethod {
    const ::twl::Variable* variable = nullptr;
    constexpr StateMethod() = default;
    constexpr StateMethod(const ::twl::Variable& v) : variable(&v) {}
};

struct StateRow {
    const char* name;
    int event;
    StateNumbers image;
    StateNumbers time;
    StateMethod start;
    StateMethod update;
    constexpr StateRow(const char* name_, int event_, StateNumbers image_, StateNumbers time_ = {},
                       StateMethod start_ = {}, StateMethod update_ = {})
        : name(name_), event(event_), image(image_), time(time_), start(start_), update(update_) {}
    StateRow() = delete;  // the table has fewer rows than the event's "structs" in objects.json
};

// The body of a state's constructor: the record's event, image, time (when
// the row has one), start and update (the arguments, in that order, when the
// row names them).
::twl::Value state_record(::twl::ScriptCode& code, const StateRow& row);
// The body of the event: every row's record made by its constructor and added
// with anim_add, then anim_switch(initial).
void add_states(const StateRow* rows, const ::twl::CodeEntry* const* constructors, int count, const char* initial);

}  // namespace game

#define GAME_STATE_CONSTRUCTOR_(ev, k, fn) \
    GAME_SCRIPT(fn) { return ::game::state_record(*this, ::game::ev##_states[k]); }
#define GAME_STATE_ENTRY_(ev, k, fn) &TWL_ENTRY(fn),

// The state table of the event ev (an entry of objects.json with "structs");
// initial: the state entered once all are added. The rows follow in braces.
#define GAME_STATES(ev, initial)                                                                 \
    namespace game {                                                                             \
    extern const ::game::StateRow ev##_states[GAME_STRUCT_COUNT_##ev];                           \
    }                                                                                            \
    GAME_STRUCTS_##ev(GAME_STATE_CONSTRUCTOR_)                                                   \
    GAME_EVENT(ev) {                                                                             \
        static const ::twl::CodeEntry* const constructors[] = {GAME_STRUCTS_##ev(GAME_STATE_ENTRY_)}; \
        ::game::add_states(::game::ev##_states, constructors, GAME_STRUCT_COUNT_##ev, initial);  \
    }                                                                                            \
    constinit const ::game::StateRow game::ev##_states[GAME_STRUCT_COUNT_##ev] =
