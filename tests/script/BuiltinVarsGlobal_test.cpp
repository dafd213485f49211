// The global-scope builtin variables: their registration order after the
// instance-scoped ones, the constants, the current room's fields with and
// without a room (indexed slots clamped to element 0), room_speed and its
// error, the game globals and their events (no more lives, no more health),
// the caption and error texts, the script arguments (no write outside the
// argument array), the input state, the directories and the header values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "audio/effects/Audio_Bus.h"
#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "datawriter/DataWriter.h"
#include "graphics/text/FontFreeType.h"
#include "platform/Files.h"
#include "script/Error.h"
#include "script/Script_Main.h"
#include "script/Variable_BuiltIn.h"
#include "shell/GameOptions.h"
#include "shell/Runner.h"
#include "shell/input/IO_Input.h"
#include "support/CaptureConsole.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace BuiltinVarsGlobal_test {

namespace {

using testvalues::Bool;
using testvalues::I32;
using testvalues::Num;

// As a signed int this is INT32_MIN, the index that stands for an access written without one. It
// lies outside every slot range, so an indexed room field takes it as slot 0, a read of "argument"
// fails on it, and argument0 gives its whole value instead of an array element.
constexpr int kWhole = static_cast<int>(0x80000000u);

// The global-scope names in registration order, as the table of builtin
// variables lists them, then the platform, rollback and live-wallpaper names.
const std::vector<std::string> kGlobalNames = {
    "argument_relative", "argument", "argument0", "argument1", "argument2", "argument3", "argument4", "argument5",
    "argument6", "argument7", "argument8", "argument9", "argument10", "argument11", "argument12", "argument13",
    "argument14", "argument15", "argument_count", "debug_mode", "pointer_invalid", "pointer_null", "undefined",
    "NaN", "infinity", "room", "room_first", "room_last", "transition_kind", "transition_steps", "score", "lives",
    "health", "game_id", "game_display_name", "game_project_name", "game_save_id", "working_directory",
    "temp_directory", "program_directory", "instance_count", "instance_id", "room_width", "room_height",
    "room_caption", "room_speed", "room_persistent", "background_color", "background_colour",
    "background_showcolor", "background_showcolour", "background_visible", "background_foreground",
    "background_htiled", "background_vtiled", "background_index", "background_blend", "background_x",
    "background_y", "background_xscale", "background_yscale", "background_hspeed", "background_vspeed",
    "background_alpha", "background_width", "background_height", "view_enabled", "view_current", "view_visible",
    "view_xview", "view_yview", "view_wview", "view_hview", "view_angle", "view_xport", "view_yport", "view_wport",
    "view_hport", "view_hborder", "view_vborder", "view_hspeed", "view_vspeed", "view_object", "view_surface_id",
    "view_camera", "mouse_x", "mouse_y", "mouse_button", "mouse_lastbutton", "keyboard_key", "keyboard_lastkey",
    "keyboard_lastchar", "keyboard_string", "cursor_sprite", "show_score", "show_lives", "show_health",
    "caption_score", "caption_lives", "caption_health", "fps", "fps_real", "current_time", "current_year",
    "current_month", "current_day", "current_weekday", "current_hour", "current_minute", "current_second",
    "event_type", "event_number", "event_object", "event_action", "error_occurred", "error_last",
    "application_surface", "font_texture_page_size", "audio_bus_main",
    // platform
    "os_type", "os_device", "os_version", "os_browser", "browser_width", "browser_height",
    // rollback
    "rollback_current_frame", "rollback_confirmed_frame", "rollback_event_id", "rollback_event_param",
    "rollback_game_running", "rollback_api_server",
    // live wallpaper
    "wallpaper_config"};

// The read-only names among them.
const std::vector<std::string> kReadOnly = {
    "argument_relative", "argument_count", "debug_mode", "pointer_invalid", "pointer_null", "undefined", "NaN",
    "infinity", "room_first", "room_last", "game_id", "game_display_name", "game_project_name", "game_save_id",
    "working_directory", "temp_directory", "program_directory", "instance_count", "instance_id",
    "background_width", "background_height", "view_current", "mouse_x", "mouse_y", "fps", "fps_real",
    "current_time", "current_year", "current_month", "current_day", "current_weekday", "current_hour",
    "current_minute", "current_second", "event_type", "event_number", "event_object", "event_action",
    "application_surface", "audio_bus_main", "os_type", "os_device", "os_version", "os_browser", "browser_width",
    "browser_height", "rollback_current_frame", "rollback_confirmed_frame", "rollback_event_id",
    "rollback_event_param", "rollback_game_running", "rollback_api_server", "wallpaper_config"};

// Reads and writes global-scope builtins by name, as compiled code does.
struct Vars {
    // The id is looked up anew on each call, so no id is kept across a reset of the table. EXPECT
    // is used because gtest's ASSERT macros need a function that returns void; after a failed
    // check the id still reaches the caller.
    static int Id(const std::string& name) {
        const int id = BuiltinVar_Find(name.c_str());
        EXPECT_GE(id, BuiltinVar_GetInstanceMark()) << name << " is not a global-scope builtin";
        return id;
    }
    // Reads with a null instance, which global-scope variables allow. A test that expects a read
    // to fail calls BuiltinVar_Get directly, because this helper reports a failed read as a test
    // failure by default.
    static RValue Get(const std::string& name, int index = kWhole, bool expectOk = true) {
        RValue out;
        const bool ok = BuiltinVar_Get(nullptr, Id(name), index, &out);
        if (expectOk) {
            EXPECT_TRUE(ok) << name << "[" << index << "] read failed";
        }
        return out;
    }
    // The kind check is strict: a bool, an int64 or a pointer fails here even if its value would
    // compare equal. Variables of those kinds, such as rollback_confirmed_frame, are therefore
    // read through Get and checked by kind.
    static double Number(const std::string& name, int index = kWhole) {
        RValue v = Get(name, index);
        EXPECT_EQ(v.Kind(), uint32_t(VALUE_NUMBER)) << name;
        return v.real;
    }
    // The characters are copied into a std::string before v goes out of scope, so the result does
    // not depend on the lifetime of the string record.
    static std::string Text(const std::string& name) {
        RValue v = Get(name);
        EXPECT_EQ(v.Kind(), uint32_t(VALUE_STRING)) << name;
        return v.AsString();
    }
    // Hands the success flag back unchecked, since several tests need a write to be refused. The
    // error behind a refusal is picked up separately through NewErrors.
    static bool Set(const std::string& name, const RValue& value, int index = kWhole) {
        return BuiltinVar_Set(nullptr, Id(name), index, &value);
    }
};

// A fresh string value holds the single reference to its record; the caption test builds its
// reference counts on that starting value of 1.
RValue StrValue(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    return v;
}

// Gives each test a freshly registered table of builtins, quiet error reporting and an optional
// current room. Vars is a base class so that test bodies can call Get, Set, Number and Text
// unqualified.
class BuiltinVarsGlobal : public ::testing::Test, protected Vars {
protected:
    // Reset comes before Init so that registration starts from an empty table whatever ran
    // earlier. Suppressed errors are still counted and their text kept, which is what NewErrors
    // and Error_LastRaised rely on. The baseline is taken last, so errors from earlier tests do
    // not count.
    void SetUp() override {
        BuiltinVar_Reset();
        BuiltinVar_Init();
        Error_SetSuppressed(true);
        errorsBefore = Error_RaisedCount();
    }
    // The current room is cleared before the delete, or the global would point at freed memory.
    // DebugConsole must be put back because a test may have aimed it at a console on its own
    // stack, which is gone by now.
    void TearDown() override {
        if (room != nullptr) {
            Room_SetCurrent(nullptr, -1);
            delete room;
        }
        DebugConsole = savedDebug;
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        BuiltinVar_Reset();
    }
    // The fixture owns the room and deletes it in TearDown through this one pointer, so a test
    // calls this at most once. Tests that never call it run without a current room.
    CRoom* MakeRoom() {
        room = new CRoom();
        Room_SetCurrent(room, 0);
        return room;
    }
    // The errors raised since the last call, in order.
    int NewErrors() {
        // Moving the baseline makes each call open a new window: a loop can expect exactly 1 per
        // refused write, and a closing check for 0 covers just the writes since the previous call.
        const int n = Error_RaisedCount() - errorsBefore;
        errorsBefore = Error_RaisedCount();
        return n;
    }

    CRoom* room = nullptr;
    int errorsBefore = 0;
    // Initialised when gtest constructs the fixture, which it does anew for each test and before
    // SetUp, so it holds the console from before the test body could replace it.
    tagIConsole* savedDebug = DebugConsole;
};

// ---- registration ----

TEST_F(BuiltinVarsGlobal, GlobalNamesFollowTheInstanceMarkInTableOrderWithinTheCap) {
    const int mark = BuiltinVar_GetInstanceMark();
    ASSERT_GT(mark, 0) << "the instance-scoped variables come first";
    std::vector<std::string> names;
    // Ids are handed out in registration order, so walking from the mark to the count gives the
    // names in that order. Comparing the whole vectors catches a missing, extra or moved name
    // alike.
    for (int id = mark; id < BuiltinVar_Count(); ++id) names.push_back(BuiltinVar_GetName(id));
    EXPECT_EQ(names, kGlobalNames);
    EXPECT_LE(BuiltinVar_Count(), BUILTIN_VARIABLE_MAX);
    // Landmarks: the first global name sits at the mark; the view fields
    // shared with the view builtins are in their own places among the others.
    EXPECT_EQ(BuiltinVar_Find("argument_relative"), mark);
    EXPECT_EQ(BuiltinVar_Find("view_visible"), BuiltinVar_Find("view_current") + 1);
    EXPECT_EQ(BuiltinVar_Find("view_xport"), BuiltinVar_Find("view_angle") + 1);
    EXPECT_EQ(BuiltinVar_Find("view_camera"), BuiltinVar_Find("view_surface_id") + 1);
    for (const std::string& name : kGlobalNames) {
        const BuiltinVariable* entry = BuiltinVar_GetEntry(BuiltinVar_Find(name.c_str()));
        ASSERT_NE(entry, nullptr) << name;
        // A name missing from kReadOnly must be settable, so a new builtin has to be entered in
        // kGlobalNames at its registered place and, if it cannot be written, in kReadOnly too.
        const bool readOnly = std::find(kReadOnly.begin(), kReadOnly.end(), name) != kReadOnly.end();
        EXPECT_EQ(entry->settable, !readOnly) << name;
    }
}

// ---- constants and stand-ins ----

TEST_F(BuiltinVarsGlobal, ConstantsHaveTheirKindsAndValues) {
    RValue invalid = Get("pointer_invalid"), null = Get("pointer_null");
    EXPECT_EQ(invalid.Kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(reinterpret_cast<intptr_t>(invalid.ptr), -1);
    EXPECT_EQ(null.Kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(null.ptr, nullptr);
    EXPECT_EQ(Get("undefined").Kind(), uint32_t(VALUE_UNDEFINED));
    // NaN compares unequal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(Number("NaN")));
    EXPECT_EQ(Number("infinity"), testvalues::kInf);
    EXPECT_EQ(Number("event_action"), 0);
    EXPECT_EQ(Number("os_type"), 0) << "the desktop platform code whose behaviour the builtins keep";
    // The running kernel's "major.minor", as the system reports it.
    std::ifstream release("/proc/sys/kernel/osrelease");
    // A release text such as "5.15.0" parses as 5, a dot and 15, and the rest is ignored. The
    // expected version is then 5 * 65536 + 15 = 327695. The ASSERT ends the test if the file
    // cannot be read or parsed.
    int major = -1, minor = -1;
    char dot = 0;
    ASSERT_TRUE(release >> major >> dot >> minor);
    EXPECT_EQ(Number("os_version"), major * 65536.0 + minor);
    EXPECT_EQ(Number("os_device"), -1);
    EXPECT_EQ(Number("os_browser"), -1);
    // Before any wallpaper_set_config the read fails.
    RValue config;
    EXPECT_FALSE(BuiltinVar_Get(nullptr, Vars::Id("wallpaper_config"), kWhole, &config));
    RValue frame = Get("rollback_confirmed_frame");
    EXPECT_EQ(frame.Kind(), uint32_t(VALUE_INT64));
    EXPECT_EQ(frame.i64, -1) << "no session";
    EXPECT_EQ(Get("rollback_game_running").Kind(), uint32_t(VALUE_BOOL));
    EXPECT_EQ(Get("rollback_event_param").Kind(), uint32_t(VALUE_NULL));
}

// ---- the current room ----

// audio_bus_main hands out the bus mixer's main bus while the mixer exists:
// the same struct on every read; undefined before and after.
TEST_F(BuiltinVarsGlobal, AudioBusMainIsTheMixersMainBusWhileAudioRuns) {
    // The test needs to start without a mixer; one left running by another test would make the
    // undefined check below meaningless.
    ASSERT_EQ(AudioMixer_Get(), nullptr);
    EXPECT_EQ(Get("audio_bus_main").Kind(), uint32_t(VALUE_UNDEFINED)) << "no mixer: no bus";
    AudioMixer_Startup();
    ASSERT_NE(AudioMixer_Get(), nullptr);
    RValue first = Get("audio_bus_main"), second = Get("audio_bus_main");
    ASSERT_EQ(first.Kind(), uint32_t(VALUE_STRUCT));
    EXPECT_EQ(first.obj, AudioMixer_Get()->GetMainBus());
    EXPECT_EQ(second.obj, first.obj);
    // Both values refer to the bus struct, so they are released before the mixer that hands it out
    // shuts down.
    RValue_Destroy(&first);
    RValue_Destroy(&second);
    AudioMixer_Shutdown();
    EXPECT_EQ(Get("audio_bus_main").Kind(), uint32_t(VALUE_UNDEFINED));
}

// Each getter has its own answer when there is no current room: -1 for the fields listed here,
// except 0 for the background sizes and view_camera. Writes still report success, so a script that
// sets a room field too early raises no error.
TEST_F(BuiltinVarsGlobal, WithoutARoomRoomFieldsReadTheirFallbacksAndWritesChangeNothing) {
    ASSERT_EQ(Room_GetCurrent(), nullptr);
    struct Case {
        const char* name;
        int index;
        double expected;
    };
    const Case cases[] = {
        {"room_width", kWhole, -1},       {"room_height", kWhole, -1},     {"room_speed", kWhole, -1},
        {"room_persistent", kWhole, -1},  {"background_colour", kWhole, -1}, {"background_showcolor", kWhole, -1},
        {"background_visible", 2, -1},    {"background_alpha", 2, -1},     {"background_width", 2, 0},
        {"background_height", 2, 0},      {"view_enabled", kWhole, -1},    {"view_current", kWhole, -1},
        {"view_xview", 1, -1},            {"view_hborder", 1, -1},         {"view_xport", 1, -1},
        {"view_surface_id", 1, -1},       {"view_camera", 1, 0},           {"instance_count", kWhole, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Number(c.name, c.index), c.expected);
        // Read-only names such as view_current and instance_count take part in the read check but
        // are skipped for the write.
        if (BuiltinVar_GetEntry(BuiltinVar_Find(c.name))->settable) {
            EXPECT_TRUE(Set(c.name, Num(7), c.index));
        }
    }
    // Without a room the result is a plain number, not the instance reference that a running game
    // returns for a valid index.
    RValue none = Get("instance_id", 0);
    EXPECT_EQ(none.Kind(), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(none.real, -4);
    EXPECT_EQ(Text("room_caption"), "");
    EXPECT_TRUE(Set("room_caption", StrValue("ignored")));
    EXPECT_EQ(NewErrors(), 0);

    // A room that appears afterwards has its own defaults.
    CRoom* r = MakeRoom();
    // The writes of 7 above must not be remembered and applied to the next room, so the new room
    // is compared with an untouched one instead of with fixed numbers.
    const CRoom fresh;
    EXPECT_EQ(r->width, fresh.width);
    EXPECT_EQ(r->speed, fresh.speed);
    EXPECT_EQ(r->views[1].x, fresh.views[1].x);
    EXPECT_EQ(r->views[1].cameraId, fresh.views[1].cameraId);
    EXPECT_EQ(r->caption, nullptr);
}

// Three storage rules are covered. Integer fields round halves to the even neighbour, flags round
// first and then store whether the result is non-zero, and positions, speeds, angles and alpha
// keep their fraction.
TEST_F(BuiltinVarsGlobal, RoomFieldsRoundHalvesToEvenStoreFlagsAndKeepFractionsWhereStored) {
    CRoom* r = MakeRoom();
    struct Case {
        const char* name;
        int index;
        double given, read;
    };
    // Halves show the rounding: 2.5 gives 2 but 3.5 gives 4, and 100003.5 gives 100004. For flags,
    // 0.5 rounds to 0 and reads 0, while 1.5 rounds to 2 and reads 1. The fractions that must
    // survive, such as 2.25, are exact in binary, so storing them as float loses nothing.
    const Case cases[] = {
        {"room_width", kWhole, 2.5, 2},         {"room_height", kWhole, 3.5, 4},
        {"room_persistent", kWhole, 0.5, 0},    {"room_persistent", kWhole, 1.5, 1},
        {"background_colour", kWhole, 255.5, 256}, {"background_showcolour", kWhole, 0.6, 1},
        {"background_visible", 3, 0.5, 0},      {"background_visible", 3, 2, 1},
        {"background_index", 3, 4.5, 4},        {"background_blend", 3, 16.5, 16},
        {"background_x", 3, 2.25, 2.25},        {"background_alpha", 3, 0.5, 0.5},
        {"background_vspeed", 3, -1.75, -1.75}, {"view_enabled", kWhole, 0.4, 0},
        {"view_xview", 2, 10.5, 10.5},          {"view_angle", 2, 45.25, 45.25},
        {"view_hborder", 2, 2.5, 2},            {"view_object", 2, 100003.5, 100004},
        {"view_xport", 2, 6.5, 6},              {"view_visible", 2, 1.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.given));
        EXPECT_TRUE(Set(c.name, Num(c.given), c.index));
        EXPECT_EQ(Number(c.name, c.index), c.read);
    }
    EXPECT_EQ(r->width, 2);
    EXPECT_EQ(r->backgrounds[3].x, 2.25f);
    EXPECT_EQ(r->views[2].x, 10.5f);
    EXPECT_EQ(r->views[2].follow, 100004);
    // Both spellings name one field; non-numbers go through the number conversion.
    EXPECT_TRUE(Set("background_color", Bool(1)));
    EXPECT_EQ(Number("background_colour"), 1);
    EXPECT_TRUE(Set("room_width", I32(300)));
    EXPECT_EQ(r->width, 300);
    // Neighbouring slots stay untouched.
    EXPECT_EQ(r->backgrounds[2].index, RoomBackground{}.index);
    EXPECT_EQ(r->views[1].borderH, RoomView{}.borderH);
    EXPECT_EQ(NewErrors(), 0);
}

// Slots run from 0 to 7, so 8 is the first index past the end. An index outside the range does not
// fail; it selects slot 0 for reads and writes alike.
TEST_F(BuiltinVarsGlobal, IndexedRoomFieldsOutsideTheirSlotsAddressSlotZero) {
    CRoom* r = MakeRoom();
    // Slots 0 and 7 get different values so that a read reveals which slot it reached: 11 means
    // the fallback to slot 0, 77 the last real slot.
    r->views[0].x = 11;
    r->views[7].x = 77;
    r->backgrounds[0].alpha = 0.25f;
    for (int index : {kWhole, -1, 8, 1000, INT32_MIN + 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(Number("view_xview", index), 11);
        EXPECT_EQ(Number("background_alpha", index), 0.25);
    }
    EXPECT_EQ(Number("view_xview", 7), 77);
    Set("view_wview", Num(123), 8);
    Set("background_hspeed", Num(3), -5);
    EXPECT_EQ(r->views[0].w, 123);
    EXPECT_EQ(r->backgrounds[0].hspeed, 3);
    // The two writes with bad indexes must have changed slot 0 and nothing else, so the remaining
    // slots are compared with their defaults.
    for (int i = 1; i < ROOM_VIEW_COUNT; ++i) EXPECT_EQ(r->views[i].w, RoomView{}.w) << i;
    for (int i = 1; i < ROOM_BACKGROUND_COUNT; ++i) EXPECT_EQ(r->backgrounds[i].hspeed, 0) << i;
}

TEST_F(BuiltinVarsGlobal, RoomCaptionCopiesStringsAndOtherKindsClearIt) {
    CRoom* r = MakeRoom();
    EXPECT_EQ(Text("room_caption"), "");
    {
        // The value leaves scope before the caption is read back, so the text has to come from the
        // room's own copy.
        RValue caption = StrValue("Level 1");
        EXPECT_TRUE(Set("room_caption", caption));
    }
    ASSERT_NE(r->caption, nullptr);
    EXPECT_STREQ(r->caption, "Level 1");
    EXPECT_EQ(Text("room_caption"), "Level 1");
    // A value that is not a string is accepted and drops the stored text. The pointer becomes
    // null, which reads as the empty string.
    EXPECT_TRUE(Set("room_caption", Num(5)));
    EXPECT_EQ(r->caption, nullptr);
    EXPECT_EQ(Text("room_caption"), "");
}

// The check and the store convert differently: the value is rounded to decide whether it is
// acceptable, then truncated for storing. So 0.5 rounds to 0 and is refused, while 0.6 rounds to
// 1, is accepted and is stored as 0.
TEST_F(BuiltinVarsGlobal, RoomSpeedRefusesValuesThatRoundToZeroAndTruncatesTheRest) {
    CRoom* r = MakeRoom();
    r->speed = 60;
    // With the game speed mode on, room_speed would go to the clock instead of the room, and the
    // checks on r->speed would say nothing.
    ASSERT_FALSE(Run_GetGameSpeedMode());
    for (double bad : {0.4, 0.5, 0.0, -3.0, testvalues::kNaN}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Set("room_speed", Num(bad)));
        // ASSERT, because the message compared next belongs to this write only if exactly one
        // error was raised since the last pass.
        ASSERT_EQ(NewErrors(), 1);
        EXPECT_STREQ(Error_LastRaised(), "Trying to set the room speed to a value <= 0.");
        EXPECT_EQ(r->speed, 60);
    }
    struct Case {
        double given;
        int32_t stored;
    };
    // 30.7 is cut to 30 and 1.5 to 1, not rounded to 2. 1e12 does not fit an int32 and is held at
    // INT32_MAX instead of wrapping.
    for (const Case& c : {Case{30.7, 30}, Case{0.6, 0}, Case{1.5, 1}, Case{1e12, INT32_MAX}}) {
        SCOPED_TRACE(c.given);
        EXPECT_TRUE(Set("room_speed", Num(c.given)));
        EXPECT_EQ(r->speed, c.stored);
        EXPECT_EQ(Number("room_speed"), c.stored) << "the room drives the frame rate";
    }
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(BuiltinVarsGlobal, RoomSpeedFollowsTheGameSpeedClockWhenItDrivesTheGame) {
    CRoom* r = MakeRoom();
    // The room gets 60 and the clock 50, so the value read back shows which of the two answered.
    r->speed = 60;
    const double savedFps = g_GameSpeedClock.fps.load();
    Run_SetGameSpeedMode(true);
    g_GameSpeedClock.SetFPS(50);
    EXPECT_EQ(Number("room_speed"), 50);
    // The clock keeps the fraction that a room's integer speed would lose. The refusal of values
    // that round to 0 applies here as well, so 0.2 below raises an error and leaves 24.5 in place.
    EXPECT_TRUE(Set("room_speed", Num(24.5)));
    EXPECT_EQ(g_GameSpeedClock.GetFPS(), 24.5);
    EXPECT_EQ(Number("room_speed"), 24.5);
    EXPECT_EQ(r->speed, 60) << "the room's own speed is not the clock";
    EXPECT_FALSE(Set("room_speed", Num(0.2)));
    EXPECT_EQ(NewErrors(), 1);
    EXPECT_EQ(g_GameSpeedClock.GetFPS(), 24.5);
    // The mode and the clock are global and TearDown does not restore them, so both are put back
    // here for the tests that follow.
    Run_SetGameSpeedMode(false);
    g_GameSpeedClock.SetFPS(savedFps);
}

// ---- game globals ----

TEST_F(BuiltinVarsGlobal, GameStartDefaultsAndConversionsOfTheGameGlobals) {
    // Sets the game globals to their start values, so the defaults are checked independently of
    // what earlier tests wrote. The same call at the end removes this test's own changes.
    Game_InitGlobals();
    EXPECT_EQ(Number("score"), 0);
    EXPECT_EQ(Number("lives"), -1);
    EXPECT_EQ(Number("health"), 100);
    EXPECT_EQ(Number("show_score"), 1);
    EXPECT_EQ(Number("show_lives"), 0);
    EXPECT_EQ(Number("show_health"), 0);
    EXPECT_EQ(Number("cursor_sprite"), -1);
    EXPECT_EQ(Number("transition_kind"), 0);
    EXPECT_EQ(Text("caption_health"), "Health: ");

    Set("score", Num(2.5));
    EXPECT_EQ(Number("score"), 2);
    // Halves go to the even neighbour on the negative side too: -7.5 becomes -8, just as 2.5
    // became 2 and 3.5 becomes 4.
    Set("score", Num(-7.5));
    EXPECT_EQ(Number("score"), -8);
    Set("cursor_sprite", Num(3.5));
    EXPECT_EQ(Number("cursor_sprite"), 4);
    Set("health", Num(12.75));
    EXPECT_EQ(Number("health"), 12.75) << "health is stored as given";

    // show_health = 0.5 rounds to 0 and clears the flag.
    g_Game.showHealth = true;
    Set("show_health", Num(0.5));
    EXPECT_EQ(Number("show_health"), 0);
    Set("show_lives", Num(1.5));
    EXPECT_EQ(Number("show_lives"), 1);
    // Setting show_score also raises the flag the game save reads.
    ASSERT_FALSE(g_Game.showScoreSet);
    Set("show_score", Num(0));
    EXPECT_EQ(Number("show_score"), 0);
    EXPECT_TRUE(g_Game.showScoreSet);

    // transition_steps accepts and ignores; transition_kind stores 0 with a line.
    EXPECT_TRUE(Set("transition_steps", Num(9)));
    EXPECT_EQ(Number("transition_steps"), 0);
    // Captures the console output from here on. The comparison below covers the whole text, so the
    // transition_kind write must print its line once and nothing else may be printed.
    CaptureConsole console;
    DebugConsole = &console;
    EXPECT_TRUE(Set("transition_kind", Num(5)));
    EXPECT_EQ(Number("transition_kind"), 0);
    EXPECT_EQ(console.text,
              "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
              "SV_TransitionKind() .\n");
    EXPECT_EQ(NewErrors(), 0);
    Game_InitGlobals();
}

TEST_F(BuiltinVarsGlobal, CaptionsShareTheStringRecordAndOtherKindsClearThem) {
    Game_InitGlobals();
    RValue text = StrValue("Points: ");
    // The later counts build on this one: text holds 1, the stored caption makes 2 and the value
    // returned by Get makes 3. Clearing the caption then leaves text and read, which is 2.
    ASSERT_EQ(text.str->refCount.load(), 1);
    EXPECT_TRUE(Set("caption_score", text));
    EXPECT_EQ(g_Game.captionScore, text.str) << "the record is kept, not copied";
    EXPECT_EQ(text.str->refCount.load(), 2);
    RValue read = Get("caption_score");
    EXPECT_EQ(read.Kind(), uint32_t(VALUE_STRING));
    EXPECT_STREQ(read.AsString(), "Points: ");
    EXPECT_EQ(text.str->refCount.load(), 3);
    // A number clears the caption and releases the record.
    EXPECT_TRUE(Set("caption_score", Num(1)));
    EXPECT_EQ(g_Game.captionScore, nullptr);
    EXPECT_EQ(text.str->refCount.load(), 2);
    EXPECT_EQ(Text("caption_score"), "") << "no text reads as the empty string";
    // The first store takes the count from 2 to 3. The second stores the record that is already
    // there, so the reference taken and the one released cancel out and the count stays at 3.
    Set("caption_lives", text);
    Set("caption_lives", text);
    EXPECT_EQ(text.str->refCount.load(), 3) << "storing the same record again keeps one reference";
    // Resetting the globals must release the captions they hold, which brings the count back to
    // text and read.
    Game_InitGlobals();
    EXPECT_EQ(text.str->refCount.load(), 2);
}

TEST_F(BuiltinVarsGlobal, ErrorStateReadsAndWrites) {
    Error_SetLastText(nullptr);
    EXPECT_EQ(Text("error_last"), "");
    EXPECT_TRUE(Set("error_last", StrValue("it broke")));
    EXPECT_EQ(Text("error_last"), "it broke");
    EXPECT_TRUE(Set("error_last", Num(3)));
    EXPECT_EQ(Text("error_last"), "");
    struct Case {
        RValue value;
        double read;
    };
    // The flag turns on from 0.5 upwards, so 0.5 reads 1 and 0.49 reads 0. That differs from
    // show_health, where 0.5 rounds to the even 0. Bool and int32 values are taken as they are.
    const Case cases[] = {{Num(0.5), 1}, {Num(0.49), 0}, {Bool(1), 1}, {Bool(0), 0}, {I32(1), 1}, {I32(0), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.Kind());
        EXPECT_TRUE(Set("error_occurred", c.value));
        EXPECT_EQ(Number("error_occurred"), c.read);
    }
    Error_SetOccurred(false);
}

// ---- arguments ----

class BuiltinVarsArguments : public BuiltinVarsGlobal {
protected:
    // The base fixture is set up first, then the global argument pointer and count are swapped for
    // a block of four slots of which two count as arguments. Slots 2 and 3 hold -99 and -98 as
    // markers that an overrun would change.
    void SetUp() override {
        BuiltinVarsGlobal::SetUp();
        // Two arguments inside a larger block: the slots after them must
        // never be touched.
        store[0] = Num(10);
        store[1] = StrValue("two");
        store[2] = Num(-99);
        store[3] = Num(-98);
        savedArgs = g_pCurrentArguments;
        savedCount = g_CurrentArgumentCount;
        g_pCurrentArguments = store;
        g_CurrentArgumentCount = 2;
    }
    // The globals are restored before the fixture goes away, because g_pCurrentArguments points
    // into its store member.
    void TearDown() override {
        g_pCurrentArguments = savedArgs;
        g_CurrentArgumentCount = savedCount;
        BuiltinVarsGlobal::TearDown();
    }
    // Called after each refused write; a changed kind or number in these slots means the write
    // landed past the argument count.
    void ExpectGuardsUntouched() {
        EXPECT_EQ(store[2].Kind(), uint32_t(VALUE_NUMBER));
        EXPECT_EQ(store[2].real, -99);
        EXPECT_EQ(store[3].real, -98);
    }
    RValue store[4];
    RValue* savedArgs = nullptr;
    int savedCount = 0;
};

constexpr const char* kNotProvided = "illegal access of argument, argument is not provided to script";

TEST_F(BuiltinVarsArguments, ReadsInsideTheCountGiveTheArgumentsAndOutsideFailOrAreUndefined) {
    EXPECT_EQ(Number("argument_count"), 2);
    EXPECT_EQ(Number("argument", 0), 10);
    EXPECT_STREQ(Get("argument", 1).AsString(), "two");
    EXPECT_EQ(Number("argument0"), 10);
    EXPECT_STREQ(Get("argument1").AsString(), "two");
    EXPECT_EQ(NewErrors(), 0);
    // argument[3] with two arguments is an error; argument3 reads undefined.
    for (int index : {2, 3, -1, kWhole}) {
        SCOPED_TRACE(index);
        RValue out;
        // Called without the Get helper, since a failed read is the expected result here. Index 2
        // equals the count and is the first one outside; unlike a write, a read without an index
        // fails too and does not fall back to argument 0.
        EXPECT_FALSE(BuiltinVar_Get(nullptr, BuiltinVar_Find("argument"), index, &out));
        ASSERT_EQ(NewErrors(), 1);
        EXPECT_STREQ(Error_LastRaised(), kNotProvided);
    }
    EXPECT_EQ(Get("argument3").Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Get("argument2").Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(NewErrors(), 0);
    // No argument array at all.
    g_pCurrentArguments = nullptr;
    // The count variable is still 2 at this point, so argument_count has to look at the pointer as
    // well and report 0 when there is no array.
    EXPECT_EQ(Number("argument_count"), 0);
    EXPECT_EQ(Get("argument0").Kind(), uint32_t(VALUE_UNDEFINED));
}

TEST_F(BuiltinVarsArguments, WritesReplaceArgumentsAndNeverLandOutsideTheArray) {
    EXPECT_TRUE(Set("argument", Num(7), 1));
    EXPECT_EQ(store[1].real, 7);
    // An index of 16 or more, or none, selects argument 0.
    EXPECT_TRUE(Set("argument", Num(8), 20));
    EXPECT_EQ(store[0].real, 8);
    EXPECT_TRUE(Set("argument", Num(9), kWhole));
    EXPECT_EQ(store[0].real, 9);
    EXPECT_TRUE(Set("argument1", Num(11)));
    EXPECT_EQ(store[1].real, 11);
    EXPECT_EQ(NewErrors(), 0);
    // Writes at or beyond the count fail and touch nothing.
    const struct {
        const char* name;
        int index;
    } outside[] = {{"argument", 2}, {"argument", 3}, {"argument", 15}, {"argument2", kWhole}, {"argument3", 0},
                   {"argument15", kWhole}};
    // Both spellings are tried, argument with an index and argumentN by name. argument3 with index
    // 0 is an element write into an argument that does not exist, and it fails before anything is
    // created.
    for (const auto& w : outside) {
        SCOPED_TRACE(std::string(w.name) + "[" + std::to_string(w.index) + "]");
        EXPECT_FALSE(Set(w.name, Num(1), w.index));
        ASSERT_EQ(NewErrors(), 1);
        EXPECT_STREQ(Error_LastRaised(), kNotProvided);
        ExpectGuardsUntouched();
    }
    // The refused writes must not have been redirected to the valid arguments either, so these
    // still hold 9 and 11 from the successful writes.
    EXPECT_EQ(store[0].real, 9);
    EXPECT_EQ(store[1].real, 11);
}

TEST_F(BuiltinVarsArguments, ArgumentKWithAnIndexWritesAndReadsArrayElements) {
    // The index after argument0 picks an element inside that argument and not another argument:
    // this writes element 2 of argument 0, and store[2] keeps its marker. The number 10 that was
    // there is replaced by an array.
    EXPECT_TRUE(Set("argument0", Num(5), 2));
    ASSERT_EQ(store[0].Kind(), uint32_t(VALUE_ARRAY)) << "an element write makes the argument an array";
    EXPECT_EQ(Number("argument0", 2), 5);
    RValue whole = Get("argument0");
    EXPECT_EQ(whole.Kind(), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(whole.arr, store[0].arr) << "a read without an index copies the whole value";
    ExpectGuardsUntouched();
}

// ---- input ----

TEST_F(BuiltinVarsGlobal, KeyboardTextsAndCodes) {
    EXPECT_TRUE(Set("keyboard_string", StrValue("héllo")));
    EXPECT_EQ(Text("keyboard_string"), "héllo");
    EXPECT_TRUE(Set("keyboard_string", Num(4)));
    EXPECT_EQ(Text("keyboard_string"), "") << "a number passes no text";

    EXPECT_TRUE(Set("keyboard_lastchar", StrValue("Qx")));
    EXPECT_EQ(Text("keyboard_lastchar"), "Q") << "the first byte only";
    EXPECT_TRUE(Set("keyboard_lastchar", Num(65)));
    EXPECT_EQ(Text("keyboard_lastchar"), "Q") << "other kinds change nothing";
    // Set directly as a code point: 0xE9 takes two bytes in UTF-8, so the getter has to encode it
    // and cannot return one raw byte.
    IO_State().lastChar = 0x00E9;
    EXPECT_EQ(Text("keyboard_lastchar"), "é") << "a typed character reads as UTF-8";
    EXPECT_TRUE(Set("keyboard_lastchar", StrValue("")));
    EXPECT_EQ(Text("keyboard_lastchar"), "");

    // 65.5 lies halfway and goes to the even neighbour, 66.
    EXPECT_TRUE(Set("keyboard_key", Num(65.5)));
    EXPECT_EQ(Number("keyboard_key"), 66);
    EXPECT_TRUE(Set("keyboard_lastkey", Num(32)));
    EXPECT_EQ(Number("keyboard_lastkey"), 32);
    EXPECT_TRUE(Set("mouse_button", Num(2)));
    EXPECT_EQ(Number("mouse_button"), 2);
    EXPECT_TRUE(Set("mouse_lastbutton", Num(3)));
    EXPECT_EQ(Number("mouse_lastbutton"), 3);
    // The input state is global and the fixture does not reset it, so the codes and the typed text
    // are cleared here.
    IO_Clear();
    IO_SetKeyboardString(nullptr);
}

// ---- header, folders, clocks and the event ----

TEST_F(BuiltinVarsGlobal, HeaderValuesAndFolders) {
    // The header fields are saved and replaced directly. The two names are allocated with
    // MemStrDup and freed again before the saved pointers return, so the originals are never freed
    // here.
    const uint8_t savedOff = g_GameDataFile.debuggerOff;
    char* savedDisplay = g_GameDataFile.displayName;
    char* savedName = g_GameDataFile.gameName;
    // debug_mode is the inverse of the header flag: 0 in debuggerOff reads as 1.
    g_GameDataFile.debuggerOff = 0;
    EXPECT_EQ(Number("debug_mode"), 1);
    g_GameDataFile.debuggerOff = 1;
    EXPECT_EQ(Number("debug_mode"), 0);
    g_GameDataFile.displayName = nullptr;
    EXPECT_EQ(Text("game_display_name"), "Made with Tarnwick");
    g_GameDataFile.displayName = MemStrDup("Zandorin Deluxe");
    g_GameDataFile.gameName = MemStrDup("zandorin");
    EXPECT_EQ(Text("game_display_name"), "Zandorin Deluxe");
    EXPECT_EQ(Text("game_project_name"), "zandorin");
    MemFree(g_GameDataFile.displayName);
    MemFree(g_GameDataFile.gameName);
    g_GameDataFile.displayName = savedDisplay;
    g_GameDataFile.gameName = savedName;
    g_GameDataFile.debuggerOff = savedOff;

    BuiltinVar_ResetProgramDirectory();
    // The folder is the path up to and including the last slash. The second path, "data.win", has
    // no slash, so the result is empty; a bare "/" would point file access at the root. Reset runs
    // before each Init so that the first folder does not linger.
    BuiltinVar_InitProgramDirectory("/games/zandorin/data.win");
    EXPECT_EQ(Text("working_directory"), "/games/zandorin/");
    BuiltinVar_ResetProgramDirectory();
    BuiltinVar_InitProgramDirectory("data.win");
    EXPECT_EQ(Text("working_directory"), "") << "no folder is not the root folder";
    BuiltinVar_ResetProgramDirectory();

    File_InitTempFolder();
    const std::string temp = Text("temp_directory");
    EXPECT_EQ(temp, File_GetTempFolder());
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
    const std::string program = Text("program_directory");
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.back(), '/');
    // rfind with position 0 can match only at the start of the string, so a result of 0 means the
    // executable's path begins with this folder.
    EXPECT_EQ(std::string(File_GetExecutablePath()).rfind(program, 0), 0u) << "the executable's own folder";
}

TEST_F(BuiltinVarsGlobal, ClockEventAndFontPageValues) {
    // Reading the clock on both sides brackets the builtin's value without assuming how long the
    // call takes. The division by 1000 turns the timer's microseconds into milliseconds.
    const int64_t before = Timing_Time() / 1000;
    const double now = Number("current_time");
    const int64_t after = Timing_Time() / 1000;
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_EQ(now, std::floor(now)) << "whole milliseconds";

    // The event globals are set by hand because no event is running, and restored so that no later
    // test sees a stale event.
    const int savedType = g_currentEventType, savedNumber = g_currentEventNumber, savedObject = g_currentEventObject;
    g_currentEventType = EVENT_ALARM;
    g_currentEventNumber = 4;
    g_currentEventObject = 12;
    EXPECT_EQ(Number("event_type"), EVENT_ALARM);
    EXPECT_EQ(Number("event_number"), 4);
    EXPECT_EQ(Number("event_object"), 12);
    g_currentEventType = savedType;
    g_currentEventNumber = savedNumber;
    g_currentEventObject = savedObject;

    const int savedSize = Font_GetTexturePageSize();
    EXPECT_TRUE(Set("font_texture_page_size", Num(2048)));
    RValue size = Get("font_texture_page_size");
    EXPECT_EQ(size.Kind(), uint32_t(VALUE_INT64));
    EXPECT_EQ(size.i64, 2048);
    Font_SetTexturePageSize(savedSize);
}

// ---- in a running game: instances, rooms and the game-global events ----

int g_noMoreLives = 0;
int g_noMoreHealth = 0;
// Each instance of obj_watch runs its handler when the event fires, so one firing adds 3 in a room
// with three instances.
void twl_Object_obj_watch_Other_6(CInstance*, CInstance*) { ++g_noMoreLives; }
void twl_Object_obj_watch_Other_9(CInstance*, CInstance*) { ++g_noMoreHealth; }

// The values serve both as indexes into kCode and as the code indexes written into the game file,
// so their order must match the order of kCode.
enum Code { W_LIVES, W_HEALTH, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {TW_TEST_CODE(twl_Object_obj_watch_Other_6),
                                    TW_TEST_CODE(twl_Object_obj_watch_Other_9)};
TestLinkage<CODE_COUNT> g_linkage;
int Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

enum Id { FIRST = 100001, SECOND, THIRD };

// Builds a game of two rooms. The first has a caption, a speed of 40 and three instances of the
// one object; the second has no instances, so a change of room shows up in instance_count.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0, 1}, 1);
    twdata::Object watch;
    watch.name = "obj_watch";
    // Subtype 6 runs the lives handler and subtype 9 the health handler, matching the endings of
    // the two function names.
    watch.events = {{.type = 7, .subtype = 6, .codeIndex = W_LIVES}, {.type = 7, .subtype = 9, .codeIndex = W_HEALTH}};
    twdata::AddObjects(w, {watch});
    twdata::Room a;
    a.name = "rm_a";
    a.caption = "The first room";
    a.speed = 40;
    a.instances = {{.x = 1, .y = 1, .object = 0, .id = FIRST},
                   {.x = 2, .y = 2, .object = 0, .id = SECOND},
                   {.x = 3, .y = 3, .object = 0, .id = THIRD}};
    twdata::Room b;
    b.name = "rm_b";
    twdata::AddRooms(w, {a, b});
    return BuildGameFile(w);
}

class BuiltinVarsGlobalGame : public WorldGameTest, protected Vars {
protected:
    using Vars::Get;

    // The counters are globals and survive from test to test, so they are zeroed first. The
    // builtins and game globals are prepared before the game is loaded and started, and the ASSERT
    // keeps a failed start from showing up as wrong values later.
    void SetUp() override {
        g_noMoreLives = g_noMoreHealth = 0;
        BuiltinVar_Reset();
        BuiltinVar_Init();
        Game_InitGlobals();
        LoadGame(WriteGame(), Link);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
    }
    // The running game is taken down first, while the builtin table still exists; the table and
    // the game globals are reset after that.
    void TearDown() override {
        WorldGameTest::TearDown();
        BuiltinVar_Reset();
        Game_InitGlobals();
    }
};

// An event fires when a write takes the value from above zero to zero or below, not on each write
// at or below zero. Lives are rounded before the comparison, so 0.4 counts as 0 and fires. Health
// is compared as given, so 0.25 does not fire and -0.1 does.
TEST_F(BuiltinVarsGlobalGame, LivesAndHealthFireTheirEventsOnceWhenTheyRunOut) {
    struct Step {
        const char* name;
        double value;
        int livesEvents, healthEvents;  // totals after the write, per instance
    };
    const Step steps[] = {
        {"lives", 3, 0, 0},     {"lives", 0, 1, 0},     {"lives", 0, 1, 0},  // already out: nothing
        {"lives", -2, 1, 0},    {"lives", 1, 1, 0},     {"lives", 0.4, 2, 0},  // rounds to 0
        {"health", 0, 0, 1},    {"health", -5, 0, 1},   {"health", 5, 0, 1},
        {"health", 0.25, 0, 1}, {"health", -0.1, 0, 2},
    };
    int lives = 0, health = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.name) + " = " + std::to_string(s.value));
        EXPECT_TRUE(Set(s.name, Num(s.value)));
        // Just the total of the written variable moves on; the other keeps its last value, so the
        // checks below also prove that a lives write does not fire the health event, and the
        // reverse.
        if (std::string(s.name) == "lives") lives = s.livesEvents;
        if (std::string(s.name) == "health") health = s.healthEvents;
        EXPECT_EQ(g_noMoreLives, 3 * lives) << "every instance, once";
        EXPECT_EQ(g_noMoreHealth, 3 * health);
    }
    EXPECT_EQ(Number("lives"), 0);
    EXPECT_EQ(Number("health"), -0.1);
}

TEST_F(BuiltinVarsGlobalGame, InstanceListAndRoomOfTheRunningGame) {
    EXPECT_EQ(Number("instance_count"), 3);
    const int ids[] = {FIRST, SECOND, THIRD};
    for (int i = 0; i < 3; ++i) {
        RValue id = Get("instance_id", i);
        EXPECT_EQ(id.Kind(), uint32_t(VALUE_REF)) << i;
        // The low 32 bits of a reference hold the instance id, and the ids come back in the order
        // in which the room lists its instances.
        EXPECT_EQ(static_cast<int32_t>(id.bits & 0xFFFFFFFFu), ids[i]) << i;
    }
    // Index 3 equals the count. Unlike the room's view and background fields, an index outside the
    // list is not moved to slot 0 but gives the number -4.
    for (int index : {3, -1, kWhole}) {
        RValue none = Get("instance_id", index);
        EXPECT_EQ(none.Kind(), uint32_t(VALUE_NUMBER)) << index;
        EXPECT_EQ(none.real, -4) << index;
    }
    EXPECT_EQ(Number("room"), 0);
    EXPECT_EQ(Number("room_first"), 0);
    EXPECT_EQ(Number("room_last"), 1);
    EXPECT_EQ(Text("room_caption"), "The first room");
    EXPECT_EQ(Number("room_speed"), 40);
    EXPECT_EQ(Number("view_current"), 0);
    // room = 1 asks for the room change at the end of the frame; an int32
    // value names the room by its number.
    EXPECT_TRUE(Set("room", I32(1)));
    // The write records the wanted room and leaves the current one in place, so code that runs
    // later in the same frame still sees room 0.
    EXPECT_EQ(Run_GetNewRoom(), 1);
    EXPECT_EQ(Number("room"), 0) << "the change waits for the end of the frame";
    // One pass of the main loop carries out the pending change. The new room has no instances, so
    // the count drops to 0 and index 0, valid before, now gives -4.
    MainLoop_Iterate();
    EXPECT_EQ(Number("room"), 1);
    EXPECT_EQ(Number("instance_count"), 0);
    EXPECT_EQ(Get("instance_id", 0).real, -4);
}

}  // namespace

}  // namespace BuiltinVarsGlobal_test
