// Other platforms' store builtins resolve, return 0 and log one line each;
// the release-mode switch swaps the grid and vertex writers by name.
#include "shell/PlatformStubs.h"

#include <gtest/gtest.h>

#include <string>

#include "data/Function_DS.h"
#include "functions/Function/Osprel_Functions.h"
#include "graphics/view/VertexBuffer.h"
#include "script/Code_Function.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"

namespace PlatformStubs_test {

namespace {

using testvalues::Num;

class PlatformStubsTest : public ::testing::Test, protected BuiltinCalls {
protected:
    // The console is redirected only after the registration, so output from setting up can't get
    // into log.text, which the tests compare as a whole.
    void SetUp() override {
        Function_FreeAll();
        InitPlatformFunctions();
        Platform_RegisterStubs();
        saved = DebugConsole;
        DebugConsole = &log;
    }
    // log is a member of the fixture, so DebugConsole must stop pointing at it before the fixture
    // is destroyed.
    void TearDown() override {
        DebugConsole = saved;
        Function_FreeAll();
    }
    // Gives the handler now registered under a name, or nullptr for an unknown one; the check on
    // id keeps -1 from being used as a table index.
    static BuiltinHandler HandlerOf(const char* name) {
        int id = -1;
        if (!Function_Find(name, &id) || id < 0) return nullptr;
        return g_BuiltinFunctionTable.entries[id].handler;
    }
    CaptureConsole log;
    tagIConsole* saved = nullptr;
};

TEST_F(PlatformStubsTest, EveryStoreNameResolvesWithItsArgumentCount) {
    struct Case {
        const char* name;
        int argc;
        BuiltinHandler handler;
    };
    const Case cases[] = {
        {"win8_livetile_tile_notification", 4, Platform_Win8Stub}, {"win8_appbar_add_element", 6, Platform_Win8Stub},
        {"win8_share_url", 3, Platform_Win8Stub},                  {"win8_secondarytile_pin", 8, Platform_Win8Stub},
        {"win8_livetile_notification_end", 0, Platform_Win8Stub},  {"win8_device_touchscreen_available", 0, Platform_Win8Stub},
        {"uwp_livetile_tile_clear", 0, Platform_UwpStub},          {"uwp_appbar_add_element", 7, Platform_UwpStub},
        {"uwp_secondarytile_pin", 8, Platform_UwpStub},            {"uwp_livetile_notification_template_add", 1, Platform_UwpStub},
        {"uwp_device_touchscreen_available", 0, Platform_UwpStub},
    };
    for (const Case& c : cases) {
        int id = -1;
        // An assertion that ends the test, because id is the index for the next two lines.
        ASSERT_TRUE(Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(g_BuiltinFunctionTable.entries[id].argc, c.argc) << c.name;
        EXPECT_EQ(g_BuiltinFunctionTable.entries[id].handler, c.handler) << c.name;
    }
    int win8 = 0, uwp = 0;
    // Each comparison adds 0 or 1, so the sums count the table entries that point to each stub.
    // The totals cover the names that the eleven sampled cases leave out: one added or dropped
    // changes them.
    for (int i = 0; i < g_BuiltinFunctionTable.count; ++i) {
        win8 += g_BuiltinFunctionTable.entries[i].handler == Platform_Win8Stub;
        uwp += g_BuiltinFunctionTable.entries[i].handler == Platform_UwpStub;
    }
    EXPECT_EQ(win8, 33);
    EXPECT_EQ(uwp, 21);
}

TEST_F(PlatformStubsTest, StubsReturnTheRealZeroAndLogOneLine) {
    const RValue shared = Call("win8_share_url", {Num(1), Num(2), Num(3)});
    EXPECT_EQ(shared.Kind(), VALUE_NUMBER);
    EXPECT_EQ(shared.real, 0);
    EXPECT_EQ(log.text, "Windows8 functionality not supported\n");
    // Emptied so that the next comparison sees only the line of the second call.
    log.text.clear();
    const RValue touch = Call("uwp_device_touchscreen_available");
    EXPECT_EQ(touch.Kind(), VALUE_NUMBER);  // a number, not a truth value
    EXPECT_EQ(touch.real, 0);
    EXPECT_EQ(log.text, "Windows UWP functionality not supported\n");
}

TEST_F(PlatformStubsTest, ReleaseModeSwapsTheWritersAndGridsStillWork) {
    // The writers and the grid builtins are registered here, on top of what SetUp added, and
    // before their handlers are read.
    InitVertexBufferFunctions();
    InitDSFunctions();
    const char* swapped[] = {"vertex_position", "vertex_colour", "vertex_color", "vertex_texcoord", "vertex_submit",
                             "vertex_freeze", "vertex_float4", "vertex_ubyte4"};
    // Holds the handlers of checking mode in the order of swapped, so index i means the same name
    // in both loops below.
    std::vector<BuiltinHandler> checking;
    for (const char* n : swapped) checking.push_back(HandlerOf(n));
    EXPECT_EQ(HandlerOf("vertex_colour"), HandlerOf("vertex_color"));

    // The grid is made in checking mode and used after the switch, which shows that existing grids
    // stay usable: cell (1, 2) is set to 7 and read back as 7.
    const double grid = Call("ds_grid_create", {Num(3), Num(3)}).real;
    Call("twl_release_mode", {Num(1)});
    EXPECT_FALSE(Osprel_IsChecking());
    for (size_t i = 0; i < std::size(swapped); ++i) EXPECT_NE(HandlerOf(swapped[i]), checking[i]) << swapped[i];
    // The two spellings must change together, or a script's behaviour would depend on which one it
    // uses.
    EXPECT_EQ(HandlerOf("vertex_colour"), HandlerOf("vertex_color"));
    Call("ds_grid_set", {Num(grid), Num(1), Num(2), Num(7)});
    EXPECT_EQ(Call("ds_grid_get", {Num(grid), Num(1), Num(2)}).real, 7);

    // Switching back must restore exactly the earlier handlers. It also leaves checking on for the
    // tests that follow.
    Call("twl_release_mode", {Num(0)});
    EXPECT_TRUE(Osprel_IsChecking());
    for (size_t i = 0; i < std::size(swapped); ++i) EXPECT_EQ(HandlerOf(swapped[i]), checking[i]) << swapped[i];
    Call("ds_grid_destroy", {Num(grid)});
}

}  // namespace

}  // namespace PlatformStubs_test
