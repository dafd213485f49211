// The runtime and debugging builtins: debug output and its chunking, debug
// commands, the collector's controls and statistics, the game speed, native
// library definitions, extension queries and the clipboard.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/Timing.h"
#include "platform/Window.h"
#include "functions/Function/Function_Runtime.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "script/StackTrace.h"
#include "shell/CommandLine.h"
#include "shell/GameOptions.h"
#include "support/BuiltinCalls.h"
#include "support/Linkage.h"
#include "support/Values.h"

namespace RuntimeBuiltins_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// Keeps every write as its own piece.
class WriteLog : public tagIConsole {
public:
    // The text is measured first with a null buffer, then printed into a string of exactly that
    // size. The first vsnprintf uses up the argument list it is given, so it gets the copy and the
    // second call gets the original. The extra byte in the second size is for the terminator,
    // which lands on the string's own closing null. A negative result from the measuring call is
    // logged as an empty piece.
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        va_list copy;
        va_copy(copy, args);
        const int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        std::string piece(static_cast<size_t>(n > 0 ? n : 0), '\0');
        std::vsnprintf(piece.data(), piece.size() + 1, format, args);
        va_end(args);
        writes.push_back(piece);
        return n;
    }
    std::string All() const {
        std::string s;
        for (const std::string& w : writes) s += w;
        return s;
    }
    std::vector<std::string> writes;
};

// Points both consoles at logs held in the fixture and fills the function table with the debug and
// runtime builtins, so each test calls a builtin by name and reads what it wrote.
class RuntimeBuiltinsTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        savedNormal = NormalConsole;
        savedDebug = DebugConsole;
        NormalConsole = &output;
        DebugConsole = &debug;
        // Emptied before the two registrations below, so entries left by an earlier test cannot
        // answer a lookup here.
        Function_FreeAll();
        // A layer-format data file: the collector and GIF blocks register too.
        savedLayerMode = g_GameDataFile.layerMode;
        g_GameDataFile.layerMode = true;
        Misc_RegisterDebugFunctions();
        Misc_RegisterRuntimeFunctions();
        Error_SetSuppressed(true);
    }
    // The console globals must be put back here: they point at members of this fixture, which is
    // destroyed after the test, and a later write would go through a dangling pointer.
    void TearDown() override {
        g_GameDataFile.layerMode = savedLayerMode;
        NormalConsole = savedNormal;
        DebugConsole = savedDebug;
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        // The game speed clock is global, and the speed test leaves it at 0.
        g_GameSpeedClock.SetFPS(60.0);
    }
    WriteLog output, debug;
    tagIConsole* savedNormal = nullptr;
    tagIConsole* savedDebug = nullptr;
    bool savedLayerMode = false;
};

// The cases pin down where a text is split. Up to 1024 characters go out whole with the line
// break, so 1024 gives one write of 1025. A longer text is cut into pieces of 1023, and the last
// piece takes the rest plus the line break: 1025 leaves 2 after the first cut, hence 3, and 3069
// is three full pieces, the last one 1024 long with its break.
TEST_F(RuntimeBuiltinsTest, DebugMessagesAreWrittenInPiecesOfAtMost1023Characters) {
    struct Case {
        size_t length;
        std::vector<size_t> pieces;  // lengths of the writes, the line break included
    } cases[] = {
        {0, {1}},
        {1024, {1025}},
        {1025, {1023, 3}},
        {2047, {1023, 1023, 2}},
        {2048, {1023, 1023, 3}},
        {3070, {1023, 1023, 1023, 2}},
        {3069, {1023, 1023, 1024}},
    };
    for (const Case& c : cases) {
        output.writes.clear();
        const std::string text(c.length, 'x');
        Call("show_debug_message", {Str(text.c_str())});
        std::vector<size_t> lengths;
        for (const std::string& w : output.writes) lengths.push_back(w.size());
        EXPECT_EQ(lengths, c.pieces) << c.length;
        EXPECT_EQ(output.All(), text + "\n");
    }
}

// Placeholders are filled in only when values follow the format, so a lone "score {0}" is printed
// as it stands. A lone value that is not a string is printed as text: 1.5 with two decimals, 42
// with none.
TEST_F(RuntimeBuiltinsTest, DebugMessagesFormatPlaceholdersAndValues) {
    struct Case {
        std::vector<RValue> args;
        std::string printed;
    } cases[] = {
        {{Str("score {0}")}, "score {0}\n"},
        {{Str("score {0} of {1}"), Num(5), Str("ten")}, "score 5 of ten\n"},
        {{Num(1.5)}, "1.50\n"},
        {{Num(42)}, "42\n"},
        {{ArrayValue({1, 2})}, "[ 1,2 ]\n"},
    };
    for (Case& c : cases) {
        output.writes.clear();
        CallArgs("show_debug_message", c.args);
        EXPECT_EQ(output.All(), c.printed);
    }
    output.writes.clear();
    // The values come from one array and the placeholder number is the index into it, so "{1}-{0}"
    // with 7 and 8 prints 8 first.
    Call("show_debug_message_ext", {Str("{1}-{0}"), ArrayValue({7, 8})});
    EXPECT_EQ(output.All(), "8-7\n");
    // The error text names string_build_ext, not the builtin that was called.
    Call("show_debug_message_ext", {Num(1), ArrayValue({7})});
    EXPECT_EQ(RaisedError(), "string_build_ext :: argument 0 is not a string");
    Call("show_debug_message_ext", {Str("x"), Num(3)});
    EXPECT_EQ(RaisedError(), "string_build_ext :: argument 1 is not an array");
}

TEST_F(RuntimeBuiltinsTest, DebugEventCommandsMatchTheirPrefixes) {
    // Fixture teardown does not restore the command line options, so the test saves the trace flag
    // and puts it back itself. The same goes for the collector's thread request further down.
    const bool trace = g_CommandLine.vmTrace;
    Call("debug_event", {Str("VMTraceOn")});
    EXPECT_TRUE(g_CommandLine.vmTrace);
    Call("debug_event", {Str("VMTraceOff")});
    EXPECT_FALSE(g_CommandLine.vmTrace);
    g_CommandLine.vmTrace = trace;
    Call("debug_event", {Str("VMBadRefsIgnore")});
    EXPECT_TRUE(Debug_GetBadRefsIgnored());
    Call("debug_event", {Str("VMBadRefsCrash")});
    EXPECT_FALSE(Debug_GetBadRefsIgnored());
    const bool threaded = GC_GetUseThreadRequested();
    Call("debug_event", {Str("MultithreadGCOn")});
    EXPECT_TRUE(GC_GetUseThreadRequested());
    Call("debug_event", {Str("MultithreadGCOff")});
    EXPECT_FALSE(GC_GetUseThreadRequested());
    GC_SetUseThreadRequested(threaded);

    // An unknown command still returns a struct, so a script can look at the result without
    // checking its kind first.
    RValue none = Call("debug_event", {Str("NoSuchWord")});
    EXPECT_EQ(none.Kind(), VALUE_STRUCT);
    debug.writes.clear();
    // With a true second argument the counts are only returned and nothing reaches the debug
    // console. Without it they are printed there too, under a heading written on its own.
    RValue counts = Call("debug_event", {Str("ResourceCounts"), Num(1)});
    EXPECT_EQ(StructMember(counts, "listCount").Kind(), VALUE_NUMBER);
    EXPECT_EQ(StructMember(counts, "pathCount").Kind(), VALUE_NUMBER);
    EXPECT_TRUE(debug.writes.empty());
    Call("debug_event", {Str("ResourceCounts")});
    ASSERT_FALSE(debug.writes.empty());
    EXPECT_EQ(debug.writes[0], "Resource Counts\n");
    RValue used = Call("debug_event", {Str("GetUsedMem")});
    const RValue mem = StructMember(used, "usedMem");
    EXPECT_TRUE(mem.Kind() == VALUE_INT64 || mem.Kind() == VALUE_NUMBER);
}

// Unit 0 is frames per second and unit 1 is microseconds per frame. Setting 16666 microseconds
// gives 1000000 / 16666 = 60.0024 frames per second, and reading it back in unit 1 gives 16666
// again.
TEST_F(RuntimeBuiltinsTest, GameSpeedInFramesOrMicroseconds) {
    Call("game_set_speed", {Num(16666), Num(1)});
    EXPECT_NEAR(Call("game_get_speed", {Num(0)}).real, 1000000.0 / 16666, 1e-9);
    EXPECT_NEAR(Call("game_get_speed", {Num(0)}).real, 60.0024, 1e-4);
    EXPECT_NEAR(Call("game_get_speed", {Num(1)}).real, 16666, 1e-6);
    Call("game_set_speed", {Num(30), Num(0)});
    EXPECT_EQ(Call("game_get_speed", {Num(0)}).real, 30);
    Call("game_set_speed", {Num(-1), Num(0)});
    EXPECT_EQ(RaisedError(), "game_set_speed() - game time can't run backwards");
    EXPECT_EQ(Call("game_get_speed", {Num(0)}).real, 30);
    Call("game_set_speed", {Num(45), Num(7)});  // unknown unit: nothing
    EXPECT_EQ(Call("game_get_speed", {Num(0)}).real, 30);
    // A speed of 0 is stored even with an unknown unit, unlike the 45 above. Reading it in
    // microseconds gives 0 and not the result of a division by zero.
    Call("game_set_speed", {Num(0), Num(5)});
    EXPECT_EQ(Call("game_get_speed", {Num(0)}).real, 0);
    EXPECT_EQ(Call("game_get_speed", {Num(1)}).real, 0);
}

// The fifth argument declares how many parameters the function takes, and one type for each must
// follow. The first case declares 2 and gives 1. The second declares 5 with a type of 1, a string,
// among them. The third passes these checks and fails only at the definition itself.
TEST_F(RuntimeBuiltinsTest, NativeDefinitionsCheckTheirArgumentsFirst) {
    struct Case {
        std::vector<RValue> args;
        std::string error;
    } cases[] = {
        {{Str("lib.so"), Str("f"), Num(0), Num(0), Num(2), Num(0)}, "Wrong number of arguments to external_define()"},
        {{Str("lib.so"), Str("f"), Num(0), Num(0), Num(5), Num(0), Num(0), Num(1), Num(0), Num(0)},
         "DLL functions with more than 4 arguments cannot have string arguments"},
        {{Str("lib.so"), Str("f"), Num(0), Num(0), Num(2), Num(0), Num(1)}, "Error defining an external function."},
    };
    for (Case& c : cases) {
        RValue r = CallArgs("external_define", c.args);
        EXPECT_EQ(RaisedError(), c.error);
        EXPECT_EQ(r.real, -1);
    }
    // Seventeen types follow the declared 17, so the list agrees with its count and the limit of
    // 16 is what fails.
    std::vector<RValue> many = {Str("lib.so"), Str("f"), Num(0), Num(0), Num(17)};
    for (int i = 0; i < 17; ++i) many.push_back(Num(0));
    CallArgs("external_define", many);
    EXPECT_EQ(RaisedError(), "DLL functions can have at most 16 arguments");
    // No definition above succeeded, so neither number names a function: -1 gives -1 back, while 3
    // gives 0.
    EXPECT_EQ(Call("external_call", {Num(-1)}).real, -1);
    EXPECT_EQ(Call("external_call", {Num(3)}).real, 0);
}

TEST_F(RuntimeBuiltinsTest, ExtensionQueriesCheckTheirArgumentCount) {
    EXPECT_EQ(Call("extension_exists", {Str("none")}).real, 0);
    Call("extension_exists", {});
    EXPECT_EQ(RaisedError(), "extension_exists() - requires one argument to be passed in");
    Call("extension_get_option_value", {Str("a")});
    EXPECT_EQ(RaisedError(), "extension_get_option_value() - requires two arguments to be passed in");
    // With the right count, an unknown extension gives undefined, not a number such as -1.
    EXPECT_EQ(Call("extension_get_option_value", {Str("a"), Str("b")}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("extension_get_version", {Str("a")}).Kind(), VALUE_UNDEFINED);
}

TEST_F(RuntimeBuiltinsTest, CollectorControlsAndTheCallstack) {
    const int64_t target = GC_GetTargetFrameTime();
    // A negative target time is stored as 0 and comes back as a 64-bit integer, which is why the
    // test reads i64 and not real.
    Call("gc_target_frame_time", {Num(-5)});
    RValue t = Call("gc_get_target_frame_time", {});
    EXPECT_EQ(t.Kind(), VALUE_INT64);
    EXPECT_EQ(t.i64, 0);
    GC_SetTargetFrameTime(target);
    RValue stats = Call("gc_get_stats", {});
    EXPECT_EQ(StructMember(stats, "num_generations").real, 5);
    EXPECT_EQ(StructMember(stats, "num_objects_in_generation").Kind(), VALUE_ARRAY);

    // The innermost frame is listed first. Stored lines count from 0, so 4 is shown as ":5", and a
    // line of -1 leaves the suffix out. A closing 0 ends the array, so two frames give three
    // elements and a limit of one frame gives two.
    StackTraceFrame outer, inner;
    StackTraceFrame_Push(&outer, "twl_Script_outer");
    outer.line = 4;
    StackTraceFrame_Push(&inner, "twl_Script_inner");
    inner.line = -1;
    RValue stack = Call("debug_get_callstack", {});
    RValue two = Call("debug_get_callstack", {Num(1)});
    // The frames are local variables, so they are popped, innermost first, before the first
    // ASSERT. A failed ASSERT returns at once and would leave the stack trace pointing at dead
    // frames.
    StackTraceFrame_Pop(&inner);
    StackTraceFrame_Pop(&outer);
    ASSERT_EQ(stack.Kind(), VALUE_ARRAY);
    ASSERT_EQ(stack.arr->length, 3);
    EXPECT_STREQ(stack.arr->items[0].AsString(), "twl_Script_inner");
    EXPECT_STREQ(stack.arr->items[1].AsString(), "twl_Script_outer:5");
    EXPECT_EQ(stack.arr->items[2].real, 0);
    EXPECT_EQ(two.arr->length, 2);
}

TEST_F(RuntimeBuiltinsTest, ClipboardThroughSDL) {
    std::string why;
    // The clipboard goes through the video system, so the test fails here with the reason if that
    // cannot start. The text holds multi-byte UTF-8 characters to show that they come back
    // unchanged.
    ASSERT_TRUE(PlatformWindow_VideoAvailable(&why)) << why;
    Call("clipboard_set_text", {Str("héllo ✓")});
    EXPECT_EQ(Call("clipboard_has_text", {}).real, 1);
    EXPECT_STREQ(Call("clipboard_get_text", {}).AsString(), "héllo ✓");
    PlatformWindow_ShutdownVideo();
}

}  // namespace

}  // namespace RuntimeBuiltins_test
