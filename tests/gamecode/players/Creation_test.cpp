// The character as it is made: the parent's variables and methods, the
// character's tuning, the 59 state records, the first state "born" and the
// order of its frames.
#include <string>
#include <vector>

#include "gamecode/players/CharacterFixture.h"

namespace playertest {
namespace Creation_test {
namespace {

using twl::Value;
using twl::me;
// These four runtime functions are called below without a prefix; array_length, array_set,
// ds_map_find_value and variable_struct_exists are reached through game:: instead.
TWL_FUNCTION(ds_map_size);
TWL_FUNCTION(variable_struct_names_count);
TWL_FUNCTION(is_method);
TWL_FUNCTION(array_get);

// Has no state of its own; the type gives the suite its name and lets it share the fixture of the
// other character tests.
class Creation : public CharacterTest {};

// No step is played between Place and the checks, so the values read are those that creation
// itself left behind. A variable that the first step changes, such as depth, still has its
// starting value here.
TEST_F(Creation, MadeAtDepthZeroTheCharacterStartsBornWithItsTuning) {
    const int boy = Place(zandorin::object::o_boy, 100, 200);
    EXPECT_EQ(Text(boy, "anim"), "born");
    EXPECT_EQ(Text(boy, "anim_prev"), "");
    struct Expect {
        const char* name;
        double value;
    };
    // Holds the plain numbers only; arrays and methods need the RunOn block further down. The last
    // entries agree with the "born" row of the state table: event 2, and frame 0 at index 0.
    const Expect expected[] = {
        {"depth", 4}, {"mask_index", 47}, {"hw", 6}, {"hh", 21}, {"grav", 0.3}, {"walk_spd", 1.6},
        {"acc", 1.6}, {"hmove_spd", 1.2}, {"cmove_spd", 1.2}, {"jump_spd", -6}, {"jump_grav", 0.8},
        {"rush_spd", 4.6}, {"rush_acc", 0.2}, {"double", 1}, {"born_sfx", 18}, {"hurt_sfx", 4},
        {"die_sfx", 29}, {"shadow", 135}, {"xspd", 0}, {"yspd", 0}, {"xspd_ex", 0}, {"xspd_rate", 1},
        {"image_speed", 0}, {"hb", 236}, {"hitbox", -4}, {"miss", 1}, {"miss_time", 0}, {"hook", -4},
        {"hookdir", 0}, {"reborn", 0}, {"h2delay", 6}, {"anim_index", 0}, {"anim_time", 0},
        {"anim_event", 2}, {"image_index", 0},
    };
    // Fractions such as 0.3 and 1.6 have no exact binary form, so the comparison allows a few
    // units in the last place. The name is streamed because a failure in this loop would otherwise
    // not tell which variable was wrong.
    for (const Expect& e : expected) EXPECT_DOUBLE_EQ(Num(boy, e.name), e.value) << e.name;

    // Inside the callback, me stands for the character passed to RunOn, which gives access to
    // array elements and method values that Num and Text do not return.
    RunOn(boy, [] {
        EXPECT_EQ(Value(me[game::aura_tm][0]).AsReal(), 3);
        EXPECT_EQ(Value(me[game::aura_tm][2]).AsReal(), 9);
        EXPECT_EQ(Value(me[game::hook2_hb][0]).AsReal(), 193);
        EXPECT_EQ(Value(me[game::hook2_hb][3]).AsReal(), 26);
        // Rows go by lv and columns by f. Each entry is 4 + (3 - f) * (6 + 4 * lv): for lv 1, f 0
        // that is 4 + 3 * 10 = 34, and for lv 3, f 1 it is 4 + 2 * 18 = 40. The last column is 4
        // on every row.
        const double dis[4][4] = {{22, 16, 10, 4}, {34, 24, 14, 4}, {46, 32, 18, 4}, {58, 40, 22, 4}};
        const Value table = me[game::hook_dis];
        for (int lv = 0; lv < 4; ++lv)
            for (int f = 0; f < 4; ++f) {
                // The table is an array of arrays, so an entry takes two reads: first the row,
                // then the number in it.
                const Value row = array_get(table, lv);
                EXPECT_EQ(array_get(row, f).AsReal(), dis[lv][f]) << lv << "," << f;
            }
        // The eleven methods of the parent, bound to the instance.
        const twl::Variable* methods[] = {&game::create_shadow, &game::create_hook, &game::create_aura,
                                          &game::create_vice, &game::attack_start, &game::stand_atk_start,
                                          &game::squat_atk_start, &game::to_attack, &game::get_hurt,
                                          &game::stop, &game::sync_pos};
        // The list holds pointers to the variable keys, and *m looks the key up on the character.
        // A variable that exists but holds a number or text fails here just as a missing method
        // does.
        for (const twl::Variable* m : methods) EXPECT_TRUE(static_cast<bool>(is_method(me[*m]))) << m->record.name;
    });
}

// Both characters exist before the first one's arrays are changed. If they shared an array, b
// would read 99; were b made after the change, its creation could fill the shared array again and
// hide the sharing.
TEST_F(Creation, EveryCharacterOwnsItsArrays) {
    const int a = Place(zandorin::object::o_boy, 100, 200);
    const int b = Place(zandorin::object::o_boy, 120, 200);
    RunOn(a, [] {
        me[game::aura_tm][0] = 99;
        // A row of the table is an array of its own: changed in place.
        game::array_set(Value(me[game::hook_dis][1]), 1, 99);
        // Reads the changed entry back through the character. Without this, the check on b would
        // also pass if array_set had altered nothing but a copy.
        EXPECT_EQ(array_get(array_get(me[game::hook_dis], 1), 1).AsReal(), 99);
    });
    RunOn(b, [] {
        // The expected 3 and 24 are the creation values from the first test: element 0 of aura_tm,
        // and row 1, column 1 of hook_dis.
        EXPECT_EQ(Value(me[game::aura_tm][0]).AsReal(), 3);
        EXPECT_EQ(array_get(array_get(me[game::hook_dis], 1), 1).AsReal(), 24);
    });
}

// One row of the state table: name, posture event, frames, thresholds (none:
// a held frame), and the instance variables holding the start and update
// methods (null: the record has none).
struct Row {
    // Key of the record in anim_map, and also the label that the trace shows when a row fails.
    const char* name;
    int event;
    // Sprite frames in playing order; a frame may repeat, as in "hmove" (13, 14, 15, 14), where
    // each entry has a threshold of its own.
    std::vector<double> image;
    // Counted from the start of the state, not from the previous frame, so the numbers rise along
    // the row. In "walk" the values 8, 16, 24 give each of the three frames 8 steps. When not
    // empty, it has as many entries as image.
    std::vector<double> time;
    // Points to the key of an instance variable, not to the method, so one table serves any
    // character. It can't be derived from the state's name: "arush" uses rush_start, and many
    // attacks share stand_atk_start.
    const twl::Variable* start;
    const twl::Variable* update;
};

// The expected table, built once at the first call and then returned by reference. A state added
// to the character needs a row here, because the record test compares the number of rows with the
// size of the map as well as each row's content.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
    {"born", 2, {0, 1, 2, 3}, {6, 12, 18, 30}, nullptr, &game::born_update},
    {"stand", 2, {4}, {}, &game::stand_start, nullptr},
    {"walk", 2, {5, 6, 7}, {8, 16, 24}, nullptr, nullptr},
    {"squat", 2, {8}, {}, &game::squat_start, nullptr},
    {"land", 2, {8}, {6}, nullptr, &game::land_update},
    {"jump", 3, {9}, {}, &game::jump_start, nullptr},
    {"rush", 2, {10, 11}, {4, 8}, &game::rush_start, nullptr},
    {"rush2", 2, {7}, {4}, nullptr, &game::rush2_update},
    {"arush", 3, {10, 11}, {4, 8}, &game::rush_start, nullptr},
    {"hang", 4, {12}, {}, &game::hang_start, nullptr},
    {"hmove", 4, {13, 14, 15, 14}, {9, 18, 27, 36}, nullptr, nullptr},
    {"climb", 5, {59}, {}, nullptr, nullptr},
    {"cmove", 5, {59, 60, 59, 60}, {6, 12, 18, 24}, nullptr, nullptr},
    {"hurt", 3, {16}, {30}, &game::hurt_start, &game::hurt_update},
    {"hurt2", 2, {8}, {8}, &game::hurt2_start, &game::hurt2_update},
    {"lie", 3, {18, 17}, {40, 60}, &game::lie_start, &game::lie_update},
    {"die", 3, {17, 18}, {50, 150}, &game::die_start, &game::die_update},
    {"sword", 2, {19, 20, 21, 21}, {6, 10, 15, 16}, &game::stand_atk_start, &game::sword_update},
    {"sword2", 2, {19, 20, 21, 21}, {12, 17, 23, 24}, &game::stand_atk_start, &game::sword2_update},
    {"ssword", 2, {22, 23, 24, 24}, {6, 10, 15, 16}, &game::squat_atk_start, &game::ssword_update},
    {"ssword2", 2, {22, 23, 24, 24}, {12, 17, 23, 24}, &game::squat_atk_start, &game::ssword2_update},
    {"asword", 3, {25, 26, 27, 27}, {6, 10, 15, 16}, &game::stand_atk_start, &game::asword_update},
    {"csword", 5, {59, 61, 62, 62}, {6, 10, 15, 16}, &game::stand_atk_start, &game::csword_update},
    {"asword2", 3, {25, 26, 27, 27}, {12, 17, 23, 24}, &game::stand_atk_start, &game::asword2_update},
    {"hsword", 4, {28, 29, 30, 30}, {6, 10, 15, 16}, &game::stand_atk_start, &game::hsword_update},
    {"hsword2", 4, {28, 29, 30, 30}, {12, 17, 23, 24}, &game::stand_atk_start, &game::hsword2_update},
    {"csword2", 5, {59, 61, 62, 62}, {12, 17, 23, 24}, &game::stand_atk_start, &game::csword2_update},
    {"hook", 2, {31, 32, 32, 32, 32, 32}, {8, 11, 14, 17, 19, 20}, &game::stand_atk_start, &game::hook_update},
    {"hook90", 2, {31, 33, 33, 33, 33, 33}, {8, 11, 14, 17, 19, 20}, &game::stand_atk_start, &game::hook90_update},
    {"hook45", 2, {31, 34, 34, 34, 34, 34}, {8, 11, 14, 17, 19, 20}, &game::stand_atk_start, &game::hook45_update},
    {"shook", 2, {35, 36, 36, 36, 36, 36}, {8, 11, 14, 17, 19, 20}, &game::squat_atk_start, &game::shook_update},
    {"ahook", 3, {37, 38, 38, 38, 38, 38}, {8, 11, 14, 17, 19, 20}, &game::stand_atk_start, &game::ahook_update},
    {"ahook45", 3, {37, 39, 39, 39, 39, 39}, {8, 11, 14, 17, 19, 20}, &game::stand_atk_start, &game::ahook45_update},
    {"ahook90", 3, {37, 64, 64, 64, 64, 64}, {8, 11, 14, 17, 19, 20}, &game::stand_atk_start, &game::ahook90_update},
    {"ahook45d", 3, {37, 65, 65, 65, 65, 65}, {8, 11, 14, 17, 19, 20}, &game::stand_atk_start, &game::ahook45d_update},
    {"hhook", 4, {40, 41, 41, 41, 41, 41}, {8, 11, 14, 17, 19, 20}, &game::stand_atk_start, &game::hhook_update},
    {"hhook45d", 4, {40, 66, 66, 66, 66, 66}, {8, 11, 14, 17, 19, 20}, &game::stand_atk_start, &game::hhook45d_update},
    {"chook", 5, {59, 63, 63, 63, 63, 63}, {8, 11, 14, 17, 19, 20}, &game::stand_atk_start, &game::chook_update},
    {"hook2", 2, {31, 32, 32}, {8, 23, 24}, &game::stand_atk_start, &game::hook2_update},
    {"shook2", 2, {35, 36, 36}, {8, 23, 24}, &game::squat_atk_start, &game::shook2_update},
    {"ahook2", 3, {37, 38, 38}, {8, 23, 24}, &game::stand_atk_start, &game::ahook2_update},
    {"hhook2", 4, {40, 41, 41}, {8, 23, 24}, &game::stand_atk_start, &game::hhook2_update},
    {"chook2", 5, {59, 63, 63}, {8, 23, 24}, &game::stand_atk_start, &game::chook2_update},
    {"cross_up", 4, {55, 56, 57, 58}, {6, 12, 18, 24}, &game::cross_start, &game::cross_up_update},
    {"cross_down", 4, {58, 57, 56, 55}, {6, 12, 18, 24}, &game::cross_start, &game::cross_down_update},
    {"cast", 2, {42, 43}, {5, 10}, &game::stand_atk_start, &game::cast_update},
    {"scast", 2, {44, 45}, {5, 10}, &game::squat_atk_start, &game::scast_update},
    {"acast", 3, {46, 47}, {5, 10}, &game::stand_atk_start, &game::acast_update},
    {"hcast", 4, {40, 48}, {5, 10}, &game::stand_atk_start, &game::hcast_update},
    {"ccast", 5, {59, 63}, {5, 10}, &game::stand_atk_start, &game::ccast_update},
    {"skill", 3, {49, 50, 51, 52, 53, 54, 52}, {8, 16, 24, 32, 40, 48, 108}, &game::skill_start, &game::skill_update},
    {"fly", 6, {12}, {}, nullptr, nullptr},
    {"fly2", 6, {12}, {}, &game::hang_start, nullptr},
    {"frush", 6, {67, 68}, {4, 8}, &game::frush_start, nullptr},
    {"fsword", 6, {28, 29, 30, 30}, {6, 10, 15, 16}, &game::stand_atk_start, &game::fsword_update},
    {"fsword2", 6, {28, 29, 30, 30}, {12, 17, 23, 24}, &game::stand_atk_start, &game::fsword2_update},
    {"fhook", 6, {40, 41, 41, 41, 41, 41}, {8, 11, 14, 17, 19, 20}, &game::stand_atk_start, &game::fhook_update},
    {"fhook2", 6, {40, 41, 41}, {8, 23, 24}, &game::stand_atk_start, &game::fhook2_update},
    {"fcast", 6, {40, 48}, {5, 10}, &game::stand_atk_start, &game::fcast_update},
    };
    return rows;
}

// Turns a runtime array into a vector that can be compared in one check, length included. Anything
// that is not an array gives an empty vector, so a record without its image fails the comparison
// with the row's frames instead of reaching array_length.
std::vector<double> Numbers(const Value& array) {
    std::vector<double> out;
    if (array.Kind() != VALUE_ARRAY) return out;
    for (int i = 0; i < game::array_length(array).AsInt32(); ++i) out.push_back(array_get(array, i).AsReal());
    return out;
}

// Identity, not equal content: two arrays with the same numbers count as different. A null object
// never matches, so a method missing from both the record and the character is not taken for a
// shared one.
bool SameObject(const Value& a, const Value& b) { return a.Kind() == b.Kind() && a.obj == b.obj && a.obj != nullptr; }

TEST_F(Creation, TheStateRecordsAreTheStateTable) {
    const int boy = Place(zandorin::object::o_boy, 100, 200);
    RunOn(boy, [] {
        const Value map = me[game::anim_map];
        // The loop below visits the names in the table and nothing else, so a record under an
        // extra name would go unseen without this count.
        EXPECT_EQ(ds_map_size(map).AsInt32(), static_cast<int>(Rows().size()));
        for (const Row& row : Rows()) {
            SCOPED_TRACE(row.name);
            const Value record = game::ds_map_find_value(map, row.name);
            // The reads that follow need a struct. ASSERT returns from the callback, so the first
            // missing record ends the check of the rows after it too.
            ASSERT_EQ(record.Kind(), VALUE_STRUCT);
            EXPECT_EQ(Value(record[game::event]).AsReal(), row.event);
            EXPECT_EQ(Numbers(record[game::image]), row.image);
            // A held frame must have no time field at all; an empty array there would fail.
            // "stand" is such a state, while "land" has one frame but still a threshold, 6.
            EXPECT_EQ(static_cast<bool>(game::variable_struct_exists(record, "time")), !row.time.empty());
            if (!row.time.empty()) {
                EXPECT_EQ(Numbers(record[game::time]), row.time);
            }
            // Event and image are in every record, the other three fields only where the row has
            // them: "climb" gives 2, "stand" 3, "born" 4 and "sword" 5. The exact count exposes an
            // unexpected field that none of the checks by name would look for.
            const int fields = 2 + (row.time.empty() ? 0 : 1) + (row.start ? 1 : 0) + (row.update ? 1 : 0);
            EXPECT_EQ(variable_struct_names_count(record).AsInt32(), fields);
            // The record holds the very method value the instance holds.
            EXPECT_EQ(static_cast<bool>(game::variable_struct_exists(record, "start")), row.start != nullptr);
            // Two different keys meet here: start is the field of the record, *row.start the
            // variable of the character. For "arush" the record's start must be the object held in
            // rush_start.
            if (row.start) {
                EXPECT_TRUE(SameObject(record[game::start], me[*row.start])) << row.start->record.name;
            }
            EXPECT_EQ(static_cast<bool>(game::variable_struct_exists(record, "update")), row.update != nullptr);
            if (row.update) {
                EXPECT_TRUE(SameObject(record[game::update], me[*row.update])) << row.update->record.name;
            }
        }
    });
}

TEST_F(Creation, TwoCharactersBuildRecordsOfTheirOwn) {
    const int a = Place(zandorin::object::o_boy, 100, 200);
    const int b = Place(zandorin::object::o_boy, 120, 200);
    Value recordA, recordB;
    // The records are captured by reference so that they can be compared after both callbacks have
    // returned, when me no longer stands for either character.
    RunOn(a, [&] { recordA = game::ds_map_find_value(me[game::anim_map], "sword"); });
    RunOn(b, [&] { recordB = game::ds_map_find_value(me[game::anim_map], "sword"); });
    EXPECT_FALSE(SameObject(recordA, recordB));
    // A record copied only at its top level would be a new struct with the old arrays inside.
    // Comparing the image arrays as well catches that sharing.
    EXPECT_FALSE(SameObject(recordA[game::image], recordB[game::image]));
}

// "born" shows frames 0 to 3 until its clock reaches 6, 12, 18 and 30 (where
// the state ends). The depth swaps between 4 and 5 each step.
TEST_F(Creation, BornPlaysItsFramesOnTheStateClock) {
    Floor(201);
    const int boy = Boy(100, 200);
    // Stops after step 29, because at 30 the clock reaches the last threshold and the state is
    // over.
    for (int step = 1; step < 30; ++step) {
        ASSERT_TRUE(game.Step(1)) << game.Error();
        const int k = step;
        // A threshold belongs to the next frame: at clock 5 frame 0 is still shown, at 6 frame 1,
        // and at 18 frame 3, which then stays for the remaining steps.
        const double frame = k < 6 ? 0 : k < 12 ? 1 : k < 18 ? 2 : 3;
        EXPECT_EQ(Text(boy, "anim"), "born") << "step " << step;
        EXPECT_EQ(Num(boy, "image_index"), frame) << "step " << step;
        EXPECT_EQ(Num(boy, "anim_time"), k) << "step " << step;
        // Creation leaves depth at 4, so the first step makes it 5 and even steps bring it back to
        // 4.
        EXPECT_EQ(Num(boy, "depth"), step % 2 == 1 ? 5 : 4) << "step " << step;
    }
}

}  // namespace
}  // namespace Creation_test
}  // namespace playertest
