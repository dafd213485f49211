// The gamepad builtins called as scripts call them, over a pad table filled
// by hand: registration and argument counts, neutral answers for pads outside
// the table and for short calls, the queries through the layout constants,
// threshold and dead-zone limits, vibration, pad mappings and the mapping
// database (strings, files in the save area and the game folder, listing),
// and the options no pad here has.
#include "functions/Function/Function_Gamepad.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "shell/input/Gamepad.h"
#include "shell/input/GamepadMapping.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/Values.h"

namespace GamepadBuiltins_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// A value of another kind is recorded as a failure and read as an empty string, so AsString is
// called on strings only and the test carries on to its next check.
std::string Text(const RValue& v) {
    EXPECT_EQ(v.Kind(), VALUE_STRING);
    return v.Kind() == VALUE_STRING ? std::string(v.AsString()) : std::string();
}

// The kind is checked as well as the number, so a builtin that leaves its result undefined fails
// even where the expected answer is 0.0.
double Real(const RValue& v) {
    EXPECT_EQ(v.Kind(), VALUE_NUMBER);
    return v.real;
}

constexpr int kPads = 6;  // four slots and two joystick places

// Fixture that rebuilds the process-wide state the builtins work on: the function table, the
// mapping database, the pad table and the two console pointers. The fixture owns the pads and the
// capture consoles while the globals only point at them, so TearDown has to detach the globals
// before these members are destroyed.
class GamepadBuiltinsTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        // Only the mappings a test adds: none from the environment.
        unsetenv("SDL_GAMECONTROLLERCONFIG");
        // Both tables outlive a single test, so they are emptied before registering. The exact
        // builtin count and the checks for an empty database depend on this.
        GamepadMapping_FreeAll();
        Function_FreeAll();
        // Must follow Function_FreeAll, which would otherwise throw these registrations away
        // again.
        Gamepad_RegisterFunctions();
        Error_SetSuppressed(true);
        // The real consoles are remembered before the next lines replace them; TearDown puts them
        // back.
        savedDebug_ = DebugConsole;
        savedNormal_ = NormalConsole;
        DebugConsole = &debug_;
        NormalConsole = &output_;
        // The table gets its size before the loop fills the places 0 to 5.
        Gamepad_SetCount(kPads);
        for (int i = 0; i < kPads; ++i) {
            const bool slot = i < GAMEPAD_SLOT_COUNT;
            // Slot pads get the fixed slot layout and no hat; joystick pads get 12 buttons, 4 axes
            // and one hat. The later tests rely on these sizes for their out-of-range indices.
            pads_.push_back(std::make_unique<GamepadDevice>(slot ? GAMEPAD_SLOT_BUTTONS : 12, slot ? GAMEPAD_SLOT_AXES : 4,
                                                            slot ? 0 : 1));
            // The table receives a plain pointer and pads_ keeps ownership. Growth of the vector
            // moves the unique_ptrs but not the devices, so pointers handed out earlier stay good.
            Gamepad_Set(i, pads_.back().get());
        }
        // Pads 0 and 4 are connected; the others are empty places.
        pads_[0]->connected = true;
        pads_[4]->connected = true;
        // Drops whatever setting up has written, because the tests compare the whole captured text
        // and not just its end.
        debug_.text.clear();
        output_.text.clear();
    }
    void TearDown() override {
        // The table lets go of its plain pointers first, before the devices behind them are
        // destroyed on the next line.
        Gamepad_SetCount(0);
        pads_.clear();  // before the database: pads let go of their mappings
        GamepadMapping_FreeAll();
        // The capture consoles die with the fixture, so the global pointers must leave them here.
        DebugConsole = savedDebug_;
        NormalConsole = savedNormal_;
        Error_SetSuppressed(false);
        Function_FreeAll();
    }

    // The index is not checked: it must lie between 0 and kPads - 1.
    GamepadDevice& Pad(int i) { return *pads_[static_cast<size_t>(i)]; }

    std::vector<std::unique_ptr<GamepadDevice>> pads_;
    CaptureConsole debug_, output_;
    tagIConsole* savedDebug_ = nullptr;
    tagIConsole* savedNormal_ = nullptr;
};

struct Signature {
    const char* name;
    int argc;
};
// Two tests walk this list: one checks registration, the other makes every call that is too short.
// The registered total is compared with the number of rows, so a new builtin needs a row here, and
// each spelling of a name counts as its own row.
const Signature kBuiltins[] = {
    {"gamepad_is_supported", 0},
    {"gamepad_get_device_count", 0},
    {"gamepad_is_connected", 1},
    {"gamepad_get_description", 1},
    {"gamepad_get_button_threshold", 1},
    {"gamepad_set_button_threshold", 2},
    {"gamepad_get_axis_deadzone", 1},
    {"gamepad_set_axis_deadzone", 2},
    {"gamepad_button_count", 1},
    {"gamepad_button_check", 2},
    {"gamepad_button_check_pressed", 2},
    {"gamepad_button_check_released", 2},
    {"gamepad_button_value", 2},
    {"gamepad_axis_count", 1},
    {"gamepad_axis_value", 2},
    {"gamepad_hat_value", 2},
    {"gamepad_hat_count", 1},
    {"gamepad_remove_mapping", 1},
    {"gamepad_test_mapping", 2},
    {"gamepad_get_mapping", 1},
    {"gamepad_get_guid", 1},
    {"gamepad_set_vibration", 3},
    {"gamepad_add_hardware_mapping_from_string", 1},
    {"gamepad_add_hardware_mapping_from_file", 1},
    {"gamepad_get_hardware_mappings", 0},
    {"gamepad_set_color", 2},
    {"gamepad_set_colour", 2},
    {"gamepad_set_option", 3},
    {"gamepad_get_option", 2},
};

TEST_F(GamepadBuiltinsTest, RegistersEachBuiltinWithItsArgumentCount) {
    EXPECT_EQ(Function_GetCount(), static_cast<int>(std::size(kBuiltins)));
    for (const Signature& s : kBuiltins) {
        // Starting from -1 here, and from -2 for the argument count below, means a value left
        // unwritten cannot pass for a right answer: no row expects -2.
        int id = -1;
        ASSERT_TRUE(Function_Find(s.name, &id)) << s.name;
        int argc = -2;
        Function_GetInfo(id, nullptr, nullptr, &argc);
        EXPECT_EQ(argc, s.argc) << s.name;
    }
    // Registration gives the pad table the database's hooks.
    EXPECT_EQ(Gamepad_GetMappingHooks().findByGUID, &GamepadMapping_FindByGUID);
    // Only its presence is checked, whereas findByGUID is compared with the exact function.
    EXPECT_NE(Gamepad_GetMappingHooks().mappedUpdate, nullptr);
}

TEST_F(GamepadBuiltinsTest, PadOutsideTheTableGetsTheNeutralAnswerAndNoError) {
    const int before = Error_RaisedCount();
    // kPads itself is the first index past the end; 7 and 100 lie further out and -1 lies below
    // the start.
    for (int pad : {kPads, 7, 100, -1}) {
        SCOPED_TRACE(pad);
        const RValue p = Num(pad);
        EXPECT_EQ(Real(Call("gamepad_is_connected", {p})), 0.0);
        EXPECT_EQ(Text(Call("gamepad_get_description", {p})), "");
        EXPECT_EQ(Real(Call("gamepad_get_button_threshold", {p})), 0.0);
        EXPECT_EQ(Real(Call("gamepad_get_axis_deadzone", {p})), 0.0);
        EXPECT_EQ(Real(Call("gamepad_button_count", {p})), 0.0);
        EXPECT_EQ(Real(Call("gamepad_axis_count", {p})), 0.0);
        EXPECT_EQ(Real(Call("gamepad_hat_count", {p})), 0.0);
        for (const char* name : {"gamepad_button_check", "gamepad_button_check_pressed",
                                 "gamepad_button_check_released", "gamepad_button_value", "gamepad_axis_value",
                                 "gamepad_hat_value"})
            EXPECT_EQ(Real(Call(name, {p, Num(GAMEPAD_FACE1)})), 0.0) << name;
        // This text differs from the "no mapping" and "none" that a pad inside the table gives
        // when it has no mapping, so scripts can tell the two cases apart.
        EXPECT_EQ(Text(Call("gamepad_get_mapping", {p})), "device index out of range");
        EXPECT_EQ(Text(Call("gamepad_get_guid", {p})), "device index out of range");
        // Setting answers with a boolean false, while getting answers undefined; the kinds are
        // checked because both could look like 0.
        RValue set = Call("gamepad_set_option", {p, Str("light"), Num(1)});
        EXPECT_EQ(set.Kind(), VALUE_BOOL);
        EXPECT_EQ(set.real, 0.0);
        EXPECT_EQ(Call("gamepad_get_option", {p, Str("light")}).Kind(), VALUE_UNDEFINED);
        // Setters do nothing, even with values out of their range.
        Call("gamepad_set_axis_deadzone", {p, Num(0.5)});
        // For a pad in the table 1.5 raises a range error. The unchanged error count therefore
        // shows that the pad index is judged before the value.
        Call("gamepad_set_axis_deadzone", {p, Num(1.5)});
        Call("gamepad_set_button_threshold", {p, Num(2.0)});
        Call("gamepad_set_vibration", {p, Num(1), Num(1)});
        Call("gamepad_test_mapping", {p, Str("g,n,a:b0")});
        Call("gamepad_remove_mapping", {p});
        Call("gamepad_set_colour", {p, Num(255)});
    }
    EXPECT_EQ(Error_RaisedCount(), before);
    EXPECT_EQ(output_.text, "") << "a pad outside the table writes no option message";
    // Looks at the real pads too, so a bad index that was wrapped or clamped onto one of them
    // would show up as a changed dead zone or a mapping.
    for (int i = 0; i < kPads; ++i) {
        EXPECT_EQ(Pad(i).axisDeadzone, 0.0f);
        EXPECT_EQ(Pad(i).mapping, nullptr);
    }
}

TEST_F(GamepadBuiltinsTest, ShortCallsReadNothingAndLeaveTheResultUndefined) {
    const int before = Error_RaisedCount();
    for (const Signature& s : kBuiltins) {
        // Runs from no arguments up to one fewer than needed: a builtin with three is called with
        // 0, 1 and 2, and one with none is not called at all.
        for (int argc = 0; argc < s.argc; ++argc) {
            // Each argument is 0, which names a connected pad, so an undefined result comes from
            // the missing arguments and not from a bad pad index.
            std::vector<RValue> args(static_cast<size_t>(argc), Num(0));
            const RValue r = CallArgs(s.name, args);
            EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << s.name << " with " << argc;
        }
    }
    EXPECT_EQ(Error_RaisedCount(), before);
    EXPECT_EQ(GamepadMapping_First(), nullptr);
}

TEST_F(GamepadBuiltinsTest, CountsAndQueriesReadTheConnectedPadThroughTheLayoutConstants) {
    EXPECT_EQ(Real(Call("gamepad_get_device_count")), kPads);
    // The answer depends on the machine running the test, so it is compared with the probe and not
    // with a fixed number.
    EXPECT_EQ(Real(Call("gamepad_is_supported")), XInput_IsPresent() ? 1.0 : 0.0);
    EXPECT_EQ(Real(Call("gamepad_is_connected", {Num(0)})), 1.0);
    EXPECT_EQ(Real(Call("gamepad_is_connected", {Num(1)})), 0.0);
    EXPECT_EQ(Real(Call("gamepad_button_count", {Num(0)})), GAMEPAD_SLOT_BUTTONS);
    EXPECT_EQ(Real(Call("gamepad_axis_count", {Num(0)})), GAMEPAD_SLOT_AXES);
    EXPECT_EQ(Real(Call("gamepad_button_count", {Num(1)})), 0.0) << "counts read 0 while not connected";
    EXPECT_EQ(Real(Call("gamepad_hat_count", {Num(4)})), 1.0);

    // Slot pad: face button 1 is bit 12, the left trigger slot 10; the left
    // stick's vertical axis is read inverted.
    GamepadDevice& slot = Pad(0);
    // Pressed and released are changes between two updates, so a first update sets the earlier
    // state. The trigger then goes from 0.3 to 0.7 and must count as newly pressed, which puts the
    // button threshold between those two values.
    std::vector<float> buttons(GAMEPAD_SLOT_BUTTONS, 0.0f);
    buttons[10] = 0.3f;
    const float axes[4] = {0.6f, 0.5f, 0.1f, 1.0f};
    slot.Update(buttons.data(), axes);
    buttons[12] = 1.0f;
    buttons[10] = 0.7f;
    slot.Update(buttons.data(), axes);
    EXPECT_EQ(Real(Call("gamepad_button_check", {Num(0), Num(GAMEPAD_FACE1)})), 1.0);
    EXPECT_EQ(Real(Call("gamepad_button_check_pressed", {Num(0), Num(GAMEPAD_FACE1)})), 1.0);
    EXPECT_EQ(Real(Call("gamepad_button_check_pressed", {Num(0), Num(GAMEPAD_TRIGGER_L)})), 1.0);
    EXPECT_FLOAT_EQ(Real(Call("gamepad_button_value", {Num(0), Num(GAMEPAD_TRIGGER_L)})), 0.7);
    EXPECT_EQ(Real(Call("gamepad_button_check", {Num(0), Num(GAMEPAD_FACE2)})), 0.0);
    // The vertical entry is 0.5 and no dead zone is set yet, so only the sign changes.
    EXPECT_FLOAT_EQ(Real(Call("gamepad_axis_value", {Num(0), Num(GAMEPAD_AXIS_LV)})), -0.5);
    buttons[12] = 0.0f;
    slot.Update(buttons.data(), axes);
    EXPECT_EQ(Real(Call("gamepad_button_check_released", {Num(0), Num(GAMEPAD_FACE1)})), 1.0);
    // The trigger is still at 0.7 in the third update: it stays down while the face button beside
    // it is released.
    EXPECT_EQ(Real(Call("gamepad_button_check", {Num(0), Num(GAMEPAD_TRIGGER_L)})), 1.0);

    // Dead zone 0.2: 0.6 reads 0.5, 0.1 reads 0, 1.0 reads 1.0.
    Call("gamepad_set_axis_deadzone", {Num(0), Num(0.2)});
    EXPECT_FLOAT_EQ(Real(Call("gamepad_get_axis_deadzone", {Num(0)})), 0.2);
    // What lies beyond the dead zone is stretched back over the full range: (0.6 - 0.2) / (1 -
    // 0.2) = 0.5. This keeps a reading from jumping at the edge of the zone.
    EXPECT_FLOAT_EQ(Real(Call("gamepad_axis_value", {Num(0), Num(GAMEPAD_AXIS_LH)})), 0.5);
    EXPECT_FLOAT_EQ(Real(Call("gamepad_axis_value", {Num(0), Num(GAMEPAD_AXIS_RH)})), 0.0);
    // Full deflection still reaches 1.0 after the stretch, (1.0 - 0.2) / 0.8, and the right
    // stick's vertical axis is inverted like the left one's.
    EXPECT_FLOAT_EQ(Real(Call("gamepad_axis_value", {Num(0), Num(GAMEPAD_AXIS_RV)})), -1.0);

    // Joystick pad: its hat, unchanged indices, raw indices beyond its counts.
    GamepadDevice& stick = Pad(4);
    // One entry for each of the 12 buttons this pad was built with. Entry 8 is the one
    // GAMEPAD_SELECT has to read here.
    std::vector<float> raw(12, 0.0f);
    raw[8] = 1.0f;
    const int32_t hats[1] = {GAMEPAD_HAT_UP | GAMEPAD_HAT_LEFT};
    stick.Update(raw.data(), axes, hats);
    EXPECT_EQ(Real(Call("gamepad_button_check", {Num(4), Num(GAMEPAD_SELECT)})), 1.0);
    // The hat comes back as its raw bits, up and left together making 9, and not as an angle or a
    // single direction.
    EXPECT_EQ(Real(Call("gamepad_hat_value", {Num(4), Num(0)})), 9.0);
    // The pad has a single hat, so index 1 is the first one past the end.
    EXPECT_EQ(Real(Call("gamepad_hat_value", {Num(4), Num(1)})), 0.0);
    EXPECT_EQ(Real(Call("gamepad_button_value", {Num(4), Num(40)})), 0.0);
    EXPECT_EQ(Real(Call("gamepad_axis_value", {Num(4), Num(-3)})), 0.0);
}

TEST_F(GamepadBuiltinsTest, ThresholdAndDeadZoneOutsideZeroToOneRaiseAndChangeNothing) {
    struct Case {
        const char* setter;
        const char* getter;
        const char* error;
    };
    const Case cases[] = {
        {"gamepad_set_axis_deadzone", "gamepad_get_axis_deadzone", "Axis dead zone is outside the accepted range"},
        {"gamepad_set_button_threshold", "gamepad_get_button_threshold",
         "Button threshold is outside the accepted range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setter);
        // A quarter is exact in binary and becomes the value that every refused call below must
        // leave in place.
        Call(c.setter, {Num(0), Num(0.25)});
        EXPECT_EQ(RaisedError(), "");
        // NaN is tried because it compares false with everything: a check asking only whether the
        // value is below 0 or above 1 would let it in.
        for (double bad : {1.5, -0.01, testvalues::kNaN}) {
            Call(c.setter, {Num(0), Num(bad)});
            EXPECT_EQ(RaisedError(), c.error) << bad;
            EXPECT_FLOAT_EQ(Real(Call(c.getter, {Num(0)})), 0.25);
        }
        // Both ends belong to the accepted range.
        for (double edge : {0.0, 1.0}) {
            Call(c.setter, {Num(0), Num(edge)});
            EXPECT_EQ(RaisedError(), "");
            EXPECT_FLOAT_EQ(Real(Call(c.getter, {Num(0)})), edge);
        }
    }
}

TEST_F(GamepadBuiltinsTest, VibrationIsClampedAndColourIsIgnored) {
    // Unlike the threshold and the dead zone, strengths out of range are pulled to the nearest
    // limit: 2.0 becomes 1 and -1.0 becomes 0.
    Call("gamepad_set_vibration", {Num(0), Num(2.0), Num(-1.0)});
    EXPECT_EQ(Pad(0).vibrationLeft, 1.0f);
    EXPECT_EQ(Pad(0).vibrationRight, 0.0f);
    // Two different values, so left and right stored the wrong way round would be noticed.
    Call("gamepad_set_vibration", {Num(0), Num(0.25), Num(0.75)});
    EXPECT_EQ(Pad(0).vibrationLeft, 0.25f);
    EXPECT_EQ(Pad(0).vibrationRight, 0.75f);
    EXPECT_EQ(Call("gamepad_set_color", {Num(0), Num(0xff)}).Kind(), VALUE_UNDEFINED);
}

TEST_F(GamepadBuiltinsTest, TestMappingGivesThePadItsOwnMappingAndGetMappingPrintsIt) {
    EXPECT_EQ(Text(Call("gamepad_get_mapping", {Num(4)})), "no mapping");
    EXPECT_EQ(Text(Call("gamepad_get_guid", {Num(4)})), "none");

    // Only a GUID, a name and one field: printed with the platform and a closing comma.
    Call("gamepad_test_mapping", {Num(4), Str("03000000aaaa0000bbbb000001000000,Test Pad,a:b0")});
    EXPECT_EQ(Text(Call("gamepad_get_mapping", {Num(4)})),
              "03000000aaaa0000bbbb000001000000,Test Pad,platform:linux,a:b0,");
    ASSERT_NE(Pad(4).mapping, nullptr);
    // Ownership decides who frees a mapping: one made for a single pad goes with that pad, while
    // one from the database is only borrowed and must survive the pad letting go.
    EXPECT_EQ(Pad(4).mapping->shared, 0) << "the pad owns a tested mapping";
    EXPECT_EQ(GamepadMapping_First(), nullptr) << "a tested mapping stays out of the database";

    // Another test replaces it; text that does not parse leaves no mapping.
    Call("gamepad_test_mapping", {Num(4), Str("g,Second,b:b1")});
    // The GUID field is kept as text here; a single letter is accepted and printed back unchanged.
    EXPECT_EQ(Text(Call("gamepad_get_mapping", {Num(4)})), "g,Second,platform:linux,b:b1,");
    Call("gamepad_test_mapping", {Num(4), Str("not a mapping")});
    EXPECT_EQ(Text(Call("gamepad_get_mapping", {Num(4)})), "no mapping");
    // The failed text above left the pad without a mapping, so a fresh one is given first;
    // otherwise the removal would have nothing to remove.
    Call("gamepad_test_mapping", {Num(4), Str("g,Third,x:b2")});
    Call("gamepad_remove_mapping", {Num(4)});
    EXPECT_EQ(Text(Call("gamepad_get_mapping", {Num(4)})), "no mapping");
}

TEST_F(GamepadBuiltinsTest, AddedMappingsReachThePadsByGuidAndTheListing) {
    EXPECT_EQ(Text(Call("gamepad_get_hardware_mappings")), "");
    // One comma gives a GUID and a name but no field, which is too little. The complaint goes to
    // the normal console, while the file builtin's goes to the debug console.
    Call("gamepad_add_hardware_mapping_from_string", {Str("only,one comma")});
    EXPECT_EQ(output_.text, "Unable to parse mapping string - only,one comma\n");
    EXPECT_EQ(GamepadMapping_First(), nullptr);

    // The same GUID is added twice on purpose: the second entry does not replace the first, but
    // goes ahead of it in the list.
    Call("gamepad_add_hardware_mapping_from_string", {Str("03000000aaaa0000bbbb000001000000,First,a:b0")});
    Call("gamepad_add_hardware_mapping_from_string", {Str("03000000aaaa0000bbbb000001000000,Second,a:b1,leftx:a0")});
    EXPECT_EQ(Text(Call("gamepad_get_hardware_mappings")),
              "03000000aaaa0000bbbb000001000000,Second,platform:linux,a:b1,leftx:a0,\n"
              "03000000aaaa0000bbbb000001000000,First,platform:linux,a:b0,\n");

    // A pad given that GUID takes the mapping added last and shares it.
    const uint8_t guid[16] = {0x03, 0, 0, 0, 0xaa, 0xaa, 0, 0, 0xbb, 0xbb, 0, 0, 0x01, 0, 0, 0};
    // The bytes are the hex digits of the text taken in pairs from left to right: 03, 00, 00, 00,
    // aa, aa and so on.
    Pad(4).SetGUID(guid);
    EXPECT_EQ(Text(Call("gamepad_get_guid", {Num(4)})), "03000000aaaa0000bbbb000001000000");
    EXPECT_EQ(Text(Call("gamepad_get_mapping", {Num(4)})),
              "03000000aaaa0000bbbb000001000000,Second,platform:linux,a:b1,leftx:a0,");
    // Dropping it leaves the database whole.
    Call("gamepad_remove_mapping", {Num(4)});
    EXPECT_NE(GamepadMapping_FindByGUID(guid), nullptr);
}

// A folder of its own for one test, removed with all its contents when the object goes out of
// scope. If it cannot be made the path stays empty, which the user has to check before writing.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/gamepad_builtins_XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~TempFolder() {
        // With an error code remove_all reports trouble instead of throwing, which matters inside
        // a destructor.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }
    // Makes missing parent folders and replaces an existing file. Binary mode keeps line ends as
    // given, and the unnamed stream closes at the end of its statement, so the text is on disk
    // before the next builtin reads it.
    void Write(const std::string& relative, const std::string& text) const {
        const std::string full = path_ + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << text;
    }

private:
    std::string path_;
};

TEST_F(GamepadBuiltinsTest, MappingFileIsReadFromTheSaveAreaFirstThenTheGameFolder) {
    TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the text getenv returned. Afterwards the pointer only
    // tells whether the variable was set at all, which the restoring code needs to choose between
    // setting and unsetting it.
    const std::string savedXdg = previous ? previous : "";
    setenv("XDG_DATA_HOME", (temp.Path() + "/data").c_str(), 1);
    // Comes after the variable is changed, so that the save area is worked out from the temporary
    // folder; with the game name below it becomes data/padgame.
    File_ResetSaveArea();
    File_SetGameName("padgame");
    const std::string savedGameFolder = File_GetGameFolder();
    File_SetGameFolder((temp.Path() + "/game/").c_str());

    EXPECT_EQ(Real(Call("gamepad_add_hardware_mapping_from_file", {Str("pads.txt")})), 0.0) << "in neither place";

    temp.Write("game/pads.txt", "# Linux\ng1,Game One,a:b0\ng2,Game Two,a:b1\nbroken\n");
    // Four lines give 2: the comment line is skipped silently, two mappings count, and the broken
    // line is reported without stopping the read.
    EXPECT_EQ(Real(Call("gamepad_add_hardware_mapping_from_file", {Str("pads.txt")})), 2.0);
    EXPECT_EQ(debug_.text, "Unable to parse mapping string - broken\n");
    ASSERT_NE(GamepadMapping_FindByGUIDText("g2"), nullptr);

    // The name now exists in both places. An answer of 1 shows that the saved file is used instead
    // of the game's copy and not added to it. Its Windows line end must not spoil the entry.
    temp.Write("data/padgame/pads.txt", "s1,Saved One,b:b3\r\n");
    EXPECT_EQ(Real(Call("gamepad_add_hardware_mapping_from_file", {Str("pads.txt")})), 1.0);
    ASSERT_NE(GamepadMapping_First(), nullptr);
    // Entries from the earlier read are still in the database; the newest one stands at its head.
    EXPECT_EQ(GamepadMapping_First()->name, "Saved One");

    File_SetGameFolder(savedGameFolder.c_str());
    if (previous) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    // Last, once the variable has its old value back, so that later tests do not keep a save area
    // inside the deleted folder.
    File_ResetSaveArea();
}

TEST_F(GamepadBuiltinsTest, OptionsDoNotExistHereAndSaySo) {
    // Pads 0 and 4 are in the table and connected, and still the option is refused. Here a message
    // is written, unlike for a pad outside the table.
    RValue set = Call("gamepad_set_option", {Num(0), Str("light"), Num(1)});
    EXPECT_EQ(set.Kind(), VALUE_BOOL);
    EXPECT_EQ(set.real, 0.0);
    EXPECT_EQ(Call("gamepad_get_option", {Num(4), Str("light")}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(output_.text,
              "Failed to set option 'light' for gamepad 0.\n"
              "Could not get option 'light' for gamepad 4.\n");
}

}  // namespace

}  // namespace GamepadBuiltins_test
