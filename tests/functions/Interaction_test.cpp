// The interaction builtins, called by name as scripts call them: the
// registration table (with and without the virtual keyboard block), the key
// checks with the pseudo-keys 0 and 1 over the three state tables, the direct
// entries, the key map, clearing, the mouse buttons and wheel, the dialogs'
// results, and the high-score table with its file.
#include "functions/Function/Function_Interaction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "shell/Highscore.h"
#include "shell/input/IO_Input.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/Values.h"
#include "world/MainLoop.h"

namespace Interaction_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// The family in its order; the four virtual-keyboard names only in the
// layer-based format.
const std::vector<std::pair<const char*, int>> kBefore = {
    {"show_message", 1}, {"show_question", 1}, {"show_message_async", 1}, {"show_question_async", 1},
    {"show_error", 2}, {"show_info", 0}, {"load_info", 1}, {"highscore_clear", 0}, {"highscore_add", 2},
    {"highscore_value", 1}, {"highscore_name", 1}, {"draw_highscore", 4}, {"get_integer", 2},
    {"get_integer_async", 2}, {"get_string", 2}, {"get_string_async", 2}, {"get_login_async", 2},
    {"get_open_filename", 2}, {"get_save_filename", 2}, {"get_open_filename_ext", 4},
    {"get_save_filename_ext", 4}, {"keyboard_get_numlock", 0}, {"keyboard_set_numlock", 1},
    {"keyboard_key_press", 1}, {"keyboard_key_release", 1}, {"keyboard_set_map", 2}, {"keyboard_get_map", 1},
    {"keyboard_unset_map", 0}, {"keyboard_check", 1}, {"keyboard_check_pressed", 1},
    {"keyboard_check_released", 1}, {"keyboard_check_direct", 1}, {"mouse_check_button", 1},
    {"mouse_check_button_pressed", 1}, {"mouse_check_button_released", 1}, {"mouse_wheel_up", 0},
    {"mouse_wheel_down", 0},
};
// Kept apart because this block is registered between the other two lists, and only when the layer
// format is on.
const std::vector<std::pair<const char*, int>> kVirtual = {
    {"keyboard_virtual_show", 4}, {"keyboard_virtual_hide", 0}, {"keyboard_virtual_status", 0},
    {"keyboard_virtual_height", 0},
};
const std::vector<std::pair<const char*, int>> kAfter = {
    {"keyboard_clear", 1}, {"mouse_clear", 1}, {"io_clear", 0}, {"device_mouse_dbclick_enable", 0},
    {"browser_input_capture", 1},
};

// Eleven setters with one argument, then eleven getters with none, in registration order. They
// bring the layer format's total to 46 + 22 = 68.
const std::vector<std::pair<const char*, int>> kGestures = {
    {"gesture_drag_time", 1},           {"gesture_drag_distance", 1},         {"gesture_flick_speed", 1},
    {"gesture_double_tap_time", 1},     {"gesture_double_tap_distance", 1},   {"gesture_pinch_distance", 1},
    {"gesture_pinch_angle_towards", 1}, {"gesture_pinch_angle_away", 1},      {"gesture_rotate_time", 1},
    {"gesture_rotate_angle", 1},        {"gesture_tap_count", 1},             {"gesture_get_drag_time", 0},
    {"gesture_get_drag_distance", 0},   {"gesture_get_flick_speed", 0},       {"gesture_get_double_tap_time", 0},
    {"gesture_get_double_tap_distance", 0}, {"gesture_get_pinch_distance", 0}, {"gesture_get_pinch_angle_towards", 0},
    {"gesture_get_pinch_angle_away", 0}, {"gesture_get_rotate_time", 0},      {"gesture_get_rotate_angle", 0},
    {"gesture_get_tap_count", 0},
};

TEST(InteractionRegistration, FortySixNamesInOrderTheVirtualKeyboardOnlyInTheLayerFormat) {
    for (bool layerFormat : {true, false}) {
        SCOPED_TRACE(layerFormat);
        const bool saved = Run_GetGameSpeedMode();
        // The registration reads this mode to decide whether the optional names go in, so it is
        // set before the call. It is put back right after, so a failed assertion below cannot
        // leave it changed.
        Run_SetGameSpeedMode(layerFormat);
        // Starts from an empty table, so that the index of an entry is its place in this family.
        Function_FreeAll();
        InitInteractionFunctions();
        Run_SetGameSpeedMode(saved);
        std::vector<std::pair<const char*, int>> expected = kBefore;
        if (layerFormat) expected.insert(expected.end(), kVirtual.begin(), kVirtual.end());
        expected.insert(expected.end(), kAfter.begin(), kAfter.end());
        // Checks the lists in this test before the gestures are added: 37 + 5 = 42 names, or 46
        // with the four virtual-keyboard ones.
        EXPECT_EQ(expected.size(), layerFormat ? 46u : 42u);
        // The layer format's gesture builtins come after the 46.
        if (layerFormat) expected.insert(expected.end(), kGestures.begin(), kGestures.end());
        // Stops the test on a wrong count, because the loop below reads one table entry for each
        // expected name.
        ASSERT_EQ(Function_GetCount(), static_cast<int>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_STREQ(g_BuiltinFunctionTable.entries[i].name, expected[i].first) << i;
            EXPECT_EQ(g_BuiltinFunctionTable.entries[i].argc, expected[i].second) << expected[i].first;
        }
        Function_FreeAll();
    }
}

// Each test starts with the input state freshly set up, the layer format on and an empty
// high-score table.
class InteractionTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        savedMode = Run_GetGameSpeedMode();
        // Has to come before the registration below, or the virtual-keyboard builtins that a test
        // calls by name would not be in the table.
        Run_SetGameSpeedMode(true);
        IO_Init();
        IO_Update();
        Function_FreeAll();
        InitInteractionFunctions();
        Error_SetSuppressed(true);
        Highscore_Reset();
    }
    void TearDown() override {
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        // Drops keys and buttons that a test left held, so the next one does not see them.
        IO_Init();
        Run_SetGameSpeedMode(savedMode);
    }
    // For the builtins that take one number and answer with one; it drops the result's kind, so
    // tests that care about the kind use Call.
    double Check(const char* name, int key) { return Call(name, {Num(key)}).real; }
    bool savedMode = false;
};

// The expected key-check answer from the rule: 0 none held, 1 any held,
// 2..255 that key, anything else 0.
double Rule(int key, const std::vector<int>& held) {
    // The two pseudo-keys look at the whole list. With only 65 held, key 0 gives 0, key 1 gives 1,
    // key 65 gives 1 and key 66 gives 0.
    if (key == 0) return held.empty() ? 1.0 : 0.0;
    if (key == 1) return held.empty() ? 0.0 : 1.0;
    // Codes outside the table count as not held, so 256 and -1 give 0 while 255 is still looked
    // up.
    if (key < 2 || key > 255) return 0.0;
    for (int h : held)
        if (h == key) return 1.0;
    return 0.0;
}

TEST_F(InteractionTest, KeyChecksFollowThePseudoKeysOverEachStateTable) {
    // Covers both pseudo-keys, the first and last real codes, a few ordinary keys and one code
    // beyond each end.
    const int keys[] = {0, 1, 2, 37, 65, 66, 255, 256, -1};
    // Asks one builtin about every key and compares it with Rule, so a state table is described by
    // just the list of keys it holds.
    auto expectAll = [&](const char* name, const std::vector<int>& held) {
        for (int k : keys) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(k));
            const RValue r = Call(name, {Num(k)});
            EXPECT_EQ(r.Kind(), VALUE_NUMBER);
            EXPECT_EQ(r.real, Rule(k, held));
            // Keyboard_CheckKey reads the held state directly, so it is compared for this builtin
            // and not for the pressed and released ones.
            if (std::string(name) == "keyboard_check") {
                EXPECT_EQ(Keyboard_CheckKey(k), Rule(k, held) == 1.0);
            }
        }
    };
    // Nothing held.
    expectAll("keyboard_check", {});
    // An empty list still tests something: key 0 must answer 1 and every other key 0.
    expectAll("keyboard_check_pressed", {});
    expectAll("keyboard_check_released", {});
    // A goes down: held and pressed in this step.
    IO_KeyDownMessage(65, false);
    // The update ends a step. The checks are made after it, when the message has reached the state
    // tables.
    IO_Update();
    expectAll("keyboard_check", {65});
    expectAll("keyboard_check_pressed", {65});
    expectAll("keyboard_check_released", {});
    // Next step: still held, no longer pressed.
    IO_Update();
    expectAll("keyboard_check", {65});
    expectAll("keyboard_check_pressed", {});
    // Released.
    IO_KeyUpMessage(65);
    IO_Update();
    expectAll("keyboard_check", {});
    // The release shows in its own table in the same step in which the key stops being held.
    expectAll("keyboard_check_released", {65});
}

TEST_F(InteractionTest, KeyMapSetGetAndUnset) {
    Call("keyboard_set_map", {Num(37), Num(65)});
    EXPECT_EQ(Check("keyboard_get_map", 37), 65.0);
    Call("keyboard_set_map", {Num(300), Num(65)});  // ignored
    // A key outside the table has no mapping, so the getter gives back the code it was asked for.
    EXPECT_EQ(Check("keyboard_get_map", 300), 300.0);
    Call("keyboard_unset_map");
    // Unsetting returns every key to itself, so 37 maps to 37 again.
    EXPECT_EQ(Check("keyboard_get_map", 37), 37.0);
}

TEST_F(InteractionTest, ClearingKeysButtonsAndEverything) {
    // Two keys and two buttons go down, so that clearing one can be seen to leave the other alone.
    IO_KeyDownMessage(65, false);
    IO_KeyDownMessage(66, false);
    IO_MouseDownMessage(1, 0, 0);
    IO_MouseDownMessage(2, 0, 0);
    IO_Update();
    Call("keyboard_clear", {Num(65)});
    EXPECT_EQ(Check("keyboard_check", 65), 0.0);
    // Clearing a key takes it out of the pressed table as well as the held one.
    EXPECT_EQ(Check("keyboard_check_pressed", 65), 0.0);
    EXPECT_EQ(Check("keyboard_check", 66), 1.0);
    Call("keyboard_clear", {Num(999)});  // nothing
    EXPECT_EQ(Check("keyboard_check", 66), 1.0);
    // Buttons: -1 any, 0 none, 6 never.
    EXPECT_EQ(Check("mouse_check_button", -1), 1.0);
    // Button 0 means none held, so it answers 0 while buttons 1 and 2 are down. Note that here -1
    // stands for any, where the keyboard uses 1.
    EXPECT_EQ(Check("mouse_check_button", 0), 0.0);
    EXPECT_EQ(Check("mouse_check_button", 6), 0.0);
    Call("mouse_clear", {Num(1)});
    EXPECT_EQ(Check("mouse_check_button", 1), 0.0);
    EXPECT_EQ(Check("mouse_check_button", 2), 1.0);
    // Minus one clears all buttons, including button 2, which the call before left held.
    Call("mouse_clear", {Num(-1)});
    EXPECT_EQ(Check("mouse_check_button", -1), 0.0);
    EXPECT_EQ(Check("mouse_check_button", 0), 1.0);
    RValue direct;
    // Calls the implementation itself with no arguments and a null list. With no button held it
    // answers 1, as button 0 does.
    Mouse_CheckButton(&direct, nullptr, nullptr, 0, 0);
    EXPECT_EQ(direct.real, 1.0);
    Call("io_clear");
    // Key 66 was still held until io_clear, so this answer shows that the keys were cleared too.
    EXPECT_EQ(Check("keyboard_check", 0), 1.0);
}

TEST_F(InteractionTest, WheelMovesAreSeenForOneStep) {
    IO_WheelUpMessage();
    IO_Update();
    EXPECT_EQ(Call("mouse_wheel_up").real, 1.0);
    EXPECT_EQ(Call("mouse_wheel_down").real, 0.0);
    // A step with no new wheel message, so the move from the step before must be gone.
    IO_Update();
    EXPECT_EQ(Call("mouse_wheel_up").real, 0.0);
    IO_WheelDownMessage();
    IO_Update();
    EXPECT_EQ(Call("mouse_wheel_down").real, 1.0);
}

TEST_F(InteractionTest, InfoErrorAndDoNothingBuiltins) {
    CaptureConsole capture;
    tagIConsole* saved = DebugConsole;
    // The console is a global pointer, so the capture object is put in its place only for the two
    // calls that print.
    DebugConsole = &capture;
    EXPECT_EQ(Call("show_info").Kind(), VALUE_UNDEFINED);
    const RValue load = Call("load_info", {Str("x")});
    // Put back before the checks on the result, and before the local capture object goes away.
    DebugConsole = saved;
    EXPECT_EQ(load.Kind(), VALUE_NUMBER);
    EXPECT_EQ(load.real, 0.0);
    // The messages are compared whole, so the argument "x" must not appear in place of the literal
    // "(str)".
    EXPECT_EQ(capture.text, "show_info(str) not supported\nload_info(str) not supported\n");
    for (const char* name : {"keyboard_virtual_hide", "keyboard_virtual_status", "keyboard_virtual_height"})
        EXPECT_EQ(Call(name).Kind(), VALUE_UNDEFINED) << name;
    // The error text is raised as it is, never read as a format.
    Call("show_error", {Str("boom %d %s"), Num(1)});
    EXPECT_EQ(RaisedError(), "boom %d %s");
}

// ---- high scores ----

// The expected table after a series of insertions, from the rule: a new entry
// goes before the first place with a strictly lower score.
std::vector<std::pair<std::string, int>> Model(const std::vector<std::pair<std::string, int>>& adds) {
    // The table always has ten rows, and unused places hold this filler name with a score of 0.
    std::vector<std::pair<std::string, int>> table(10, {"<nobody>", 0});
    for (const auto& a : adds) {
        // The scan passes every score that is higher or equal, which puts a tie below the older
        // entry. With 80, 50, 50 in the first places, a new 80 stops at index 1.
        size_t at = 0;
        while (at < table.size() && table[at].second >= a.second) ++at;
        // No row is strictly lower, so the entry does not get in. This also keeps out a score of 0
        // against the filler rows.
        if (at == table.size()) continue;
        // The insertion makes eleven rows for a moment, and dropping the last brings the table
        // back to ten.
        table.insert(table.begin() + static_cast<long>(at), a);
        table.pop_back();
    }
    return table;
}

TEST_F(InteractionTest, HighscoreTiesGoBelowAndLowScoresStayOut) {
    // Thirteen entries for ten places. The table is full after jo; kim then ties with eve's 10 in
    // last place and stays out, and lou and max are lower still.
    const std::vector<std::pair<std::string, int>> adds = {
        {"ann", 50}, {"bob", 80}, {"cy", 50}, {"dee", 80}, {"eve", 10}, {"fay", 70}, {"gus", 60},
        {"hal", 20}, {"ivy", 30}, {"jo", 40}, {"kim", 10}, {"lou", 5}, {"max", 0}};
    for (const auto& a : adds) Call("highscore_add", {Str(a.first.c_str()), Num(a.second)});
    const auto expected = Model(adds);
    for (int place = 1; place <= 10; ++place) {
        SCOPED_TRACE(place);
        // Places count from 1 for the builtins but from 0 in the model.
        EXPECT_STREQ(Call("highscore_name", {Num(place)}).AsString(), expected[place - 1].first.c_str());
        EXPECT_EQ(Call("highscore_value", {Num(place)}).real, expected[place - 1].second);
    }
    // Both 80s: bob first, dee (added later, tied) below him.
    EXPECT_STREQ(Call("highscore_name", {Num(1)}).AsString(), "bob");
    EXPECT_STREQ(Call("highscore_name", {Num(2)}).AsString(), "dee");
    // Places outside 1..10 read as empty, not past the table.
    for (int place : {0, 11, -1}) {
        EXPECT_STREQ(Call("highscore_name", {Num(place)}).AsString(), "") << place;
        EXPECT_EQ(Call("highscore_value", {Num(place)}).real, 0.0) << place;
    }
    Call("highscore_clear");
    EXPECT_STREQ(Call("highscore_name", {Num(1)}).AsString(), "<nobody>");
    // After clearing, the last place also reads 0, where eve's 10 stood before.
    EXPECT_EQ(Call("highscore_value", {Num(10)}).real, 0.0);
}

// Adds a temporary save area to the base fixture, along with helpers that read and write the raw
// score file behind the builtins' back.
class HighscoreFileTest : public InteractionTest {
protected:
    void SetUp() override {
        InteractionTest::SetUp();
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/zhiscore_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // The environment comes first, then the reset and the game name, because the path of the
        // score file follows from them.
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        File_SetRoaming(false);
        File_ResetSaveArea();
        File_SetGameName("hs");
        // The place where the tests expect the file: the game name is a folder under the save
        // root.
        path = root + "/hs/hiscore.dat";
        Highscore_Load();  // no file: the table stays, the changed flag is cleared
    }
    // Leaves the save area before deleting it, and runs the base TearDown last, the reverse of
    // SetUp.
    void TearDown() override {
        File_ResetSaveArea();
        const std::string cmd = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        InteractionTest::TearDown();
    }
    // A missing file gives an empty vector rather than an error, which is how the first test sees
    // that nothing was written.
    std::vector<uint8_t> FileBytes() {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void WriteBytes(const std::vector<uint8_t>& bytes) {
        // These tests write the file without saving first, so the game folder may not exist yet.
        // When it does, the call fails harmlessly and its result is ignored.
        mkdir((root + "/hs").c_str(), 0755);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test loads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::string root, path;
};

// Appends a number low byte first, whatever the machine's own order: 300 becomes 2C 01 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST_F(HighscoreFileTest, WrittenWithPaddingOnlyWhenChangedAndReadBack) {
    // Load in SetUp cleared the changed flag, so this save has nothing to write.
    Highscore_Save();  // nothing changed: no file
    EXPECT_TRUE(FileBytes().empty());
    Call("highscore_add", {Str("abcde"), Num(9)});    // 5 bytes: 3 padding bytes
    Call("highscore_add", {Str("abcdefgh"), Num(7)});  // 8 bytes: none
    Highscore_Save();
    const std::vector<uint8_t> bytes = FileBytes();
    // The expected file from the format: "HISC", size, ten entries.
    std::vector<uint8_t> expected = {'H', 'I', 'S', 'C', 0, 0, 0, 0};
    // One entry is the name's length, the name, filler bytes up to a multiple of four, then the
    // score. The length counts the name alone: "abcde" takes 4 + 5 + 3 + 4 = 16 bytes.
    auto entry = [&](const std::string& name, int32_t value) {
        PutU32(expected, static_cast<uint32_t>(name.size()));
        expected.insert(expected.end(), name.begin(), name.end());
        while ((expected.size() % 4) != 0) expected.push_back(0xF0);
        PutU32(expected, static_cast<uint32_t>(value));
    };
    entry("abcde", 9);
    entry("abcdefgh", 7);
    for (int i = 0; i < 8; ++i) entry("<nobody>", 0);
    // The size covers the whole file with its header, so it is filled in last. Each of the ten
    // entries takes 16 bytes here, giving 8 + 160 = 168.
    const uint32_t size = static_cast<uint32_t>(expected.size());
    for (int i = 0; i < 4; ++i) expected[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    EXPECT_EQ(bytes, expected);

    // Empties the table in memory, so the values checked below can only have come from the file.
    Highscore_Reset();
    Highscore_Load();
    EXPECT_STREQ(Highscore_GetName(1), "abcde");
    EXPECT_EQ(Highscore_GetValue(2), 7);
    // A cleared table that nothing is added to is not written again.
    Call("highscore_clear");
    // Clearing does not count as a change, so the file on disk keeps the old scores.
    Highscore_Save();
    EXPECT_EQ(FileBytes(), expected);
}

TEST_F(HighscoreFileTest, DamagedFilesLoadWhatIsSoundAndNothingMore) {
    // A name length of 300 at place 4: places 1 to 3 load, the rest stay.
    std::vector<uint8_t> bytes = {'H', 'I', 'S', 'C', 0, 0, 0, 0};
    // Writes nam0, nam1 and nam2 with the scores 100, 99 and 98. Four-letter names need no filler,
    // so each entry is 12 bytes.
    for (int i = 0; i < 3; ++i) {
        PutU32(bytes, 4);
        bytes.insert(bytes.end(), {'n', 'a', 'm', static_cast<uint8_t>('0' + i)});
        PutU32(bytes, static_cast<uint32_t>(100 - i));
    }
    PutU32(bytes, 300);
    // The size in the header is true, 8 + 36 + 4 = 48, so the file passes the size check and only
    // the name length is wrong.
    const uint32_t claimed = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(claimed >> (8 * i));
    WriteBytes(bytes);
    Highscore_Load();
    EXPECT_STREQ(Highscore_GetName(3), "nam2");
    EXPECT_EQ(Highscore_GetValue(1), 100);
    // The bad entry changes nothing: place 4 keeps its filler name and the three places before it
    // keep what was loaded.
    EXPECT_STREQ(Highscore_GetName(4), "<nobody>");
    // An entry cut off by the end of the file stops the reading there.
    Highscore_Reset();
    std::vector<uint8_t> cut = {'H', 'I', 'S', 'C', 0, 0, 0, 0};
    // The entry announces a name of 8 bytes but only two follow.
    PutU32(cut, 8);
    cut.insert(cut.end(), {'a', 'b'});
    // Again a true size, 8 + 4 + 2 = 14, so the reading gets as far as the entry before it stops.
    for (int i = 0; i < 4; ++i) cut[4 + i] = static_cast<uint8_t>(cut.size() >> (8 * i));
    WriteBytes(cut);
    Highscore_Load();
    EXPECT_STREQ(Highscore_GetName(1), "<nobody>");
    // A wrong tag or a file shorter than it claims: the table stays.
    WriteBytes({'H', 'I', 'S', 'X', 8, 0, 0, 0});
    // The table was reset before the cut file and has taken nothing in since, so one check at the
    // end serves for this load and the next.
    Highscore_Load();
    // The tag is right here, but the header claims 200 bytes and the file has 8.
    WriteBytes({'H', 'I', 'S', 'C', 200, 0, 0, 0});
    Highscore_Load();
    EXPECT_STREQ(Highscore_GetName(1), "<nobody>");
}

}  // namespace

}  // namespace Interaction_test
