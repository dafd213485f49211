// The window and display builtins called as scripts call them, on the hidden
// main window of the offscreen driver with its GL device: registration order
// and counts, caption, colour and sizes read back from the real window, size,
// position and rectangle requests applied by the device layer, resize limits,
// full-screen and border requests, the display's answers, the display reset
// and timing switches, the monitor rectangles, argument errors and short
// argument lists; and the value builders that turn surface pixels and number
// lists into script values.
#include "functions/Function/Function_Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "core/Timing.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/Transforms.h"
#include "graphics/view/Views.h"
#include "platform/Window.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "shell/Window.h"
#include "shell/WindowGeometry.h"
#include "support/BuiltinCalls.h"
#include "support/GpuFixture.h"
#include "support/Values.h"
#include "world/MainLoop.h"

namespace Function_Window_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// The kind is checked before the number is used, so a builtin that left its result undefined is
// reported here rather than compared by chance. The check does not end the test.
double Real(const RValue& v) {
    EXPECT_EQ(v.Kind(), VALUE_NUMBER);
    return v.real;
}

// Works on one real window that outlives the single test, so both SetUp and TearDown bring it back
// to a known state. Builtins are called by name through the function table filled in SetUp.
class WindowBuiltinsTest : public GpuTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        // The table is emptied first so that it holds just the window builtins. The registration
        // test compares its size and treats index i as the i-th registered entry.
        Function_FreeAll();
        InitWindowFunctions();
        // Some tests pass wrong arguments on purpose and read the text back through RaisedError.
        // TearDown ends the suppression and clears the flag so that neither reaches other tests.
        Error_SetSuppressed(true);
        ResetWindow();
    }
    void TearDown() override {
        ResetWindow();
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
    // The shared window back to its opening state between tests.
    void ResetWindow() {
        // Full screen goes first: while it is requested, a position is ignored and a size is only
        // stored, so the calls further down would not reach the window.
        GR_SetFullscreenRequested(false);
        GR_Window_SetShowBorder(true);
        // Zero means no limit. The limits have to go before the size is set, or a maximum of 180
        // left by the limits test could still clamp the opening size.
        GR_Window_SetMinWidth(0);
        GR_Window_SetMaxWidth(0);
        GR_Window_SetMinHeight(0);
        GR_Window_SetMaxHeight(0);
        GR_Window_SetSize(gpu_test::kWindowW, gpu_test::kWindowH);
        GR_Window_SetPosition(0, 0);
        // Cleared after the window has been changed, so that a test which looks at the request
        // sees only what its own calls asked for.
        GR_SetDisplayResetRequest(0);
        // -1 stands for no size waiting. A size stored while full screen would otherwise outlast
        // the test that asked for it.
        GR_SetRequestedClientSize(-1, -1);
        GR_SetResized(false);
        GR_SetKeepWindowPosition(false);
        // Lets pending window events be handled here, so that they do not arrive in the middle of
        // the next test.
        Window_ProcessMessages();
    }
    // For builtins that must answer with a number; a result of another kind fails inside Real.
    double CallNumber(const char* name, std::initializer_list<RValue> args = {}) { return Real(Call(name, args)); }
};

// ---- registration ----

TEST_F(WindowBuiltinsTest, RegistersEveryBuiltinInOrderWithItsCount) {
    // Position matters as much as content, since entry i is compared with function index i. A new
    // builtin has to be inserted here at the place where it is registered. The count is the
    // registered one: display_reset stands with 1 although it also accepts a second argument.
    const std::pair<const char*, int> expected[] = {
        {"display_get_width", 0}, {"display_get_height", 0}, {"display_get_frequency", 0},
        {"display_get_orientation", 0}, {"display_mouse_get_x", 0}, {"display_mouse_get_y", 0},
        {"display_mouse_set", 2}, {"display_reset", 1}, {"display_set_sleep_margin", 1},
        {"display_get_sleep_margin", 0}, {"display_set_timing_method", 1}, {"display_get_timing_method", 0},
        {"display_set_windows_alternate_sync", 1}, {"display_set_ui_visibility", 1},
        {"window_get_caption", 0}, {"window_set_caption", 1}, {"window_get_color", 0}, {"window_get_colour", 0},
        {"window_set_color", 1}, {"window_set_colour", 1}, {"window_get_cursor", 0}, {"window_set_cursor", 1},
        {"window_get_fullscreen", 0}, {"window_set_fullscreen", 1}, {"window_get_showborder", 0},
        {"window_set_showborder", 1}, {"window_get_visible", 0}, {"window_get_width", 0},
        {"window_get_height", 0}, {"window_get_x", 0}, {"window_get_y", 0}, {"window_set_position", 2},
        {"window_set_size", 2}, {"window_set_rectangle", 4}, {"window_set_min_width", 1},
        {"window_set_max_width", 1}, {"window_set_min_height", 1}, {"window_set_max_height", 1},
        {"window_center", 0}, {"window_mouse_get_x", 0}, {"window_mouse_get_y", 0}, {"window_mouse_set", 2},
        {"window_view_mouse_get_x", 1}, {"window_view_mouse_get_y", 1}, {"window_views_mouse_get_x", 0},
        {"window_views_mouse_get_y", 0}, {"window_get_visible_rects", 4}, {"window_get_showicons", 0},
        {"window_get_stayontop", 0}, {"window_get_sizeable", 0}, {"window_set_visible", 1},
        {"window_set_showicons", 1}, {"window_set_stayontop", 1}, {"window_set_sizeable", 1},
        {"window_default", 0}, {"window_view_mouse_set", 3}, {"window_views_mouse_set", 2},
    };
    // Has to stop the test on a mismatch, because the loop runs to the function count and would
    // read past the end of a shorter table.
    ASSERT_EQ(Function_GetCount(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < Function_GetCount(); ++i) {
        BuiltinFunction* entry = nullptr;
        // Outputs that are not wanted are passed as null; here only the entry is needed, further
        // down only the handler.
        Function_GetInfo(i, &entry, nullptr, nullptr);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, expected[i].first) << "entry " << i;
        EXPECT_EQ(entry->argc, expected[i].second) << expected[i].first;
    }
    // The colour spellings share their handlers.
    BuiltinHandler a = nullptr, b = nullptr;
    // Filled by each lookup with the function's index, which then serves to fetch the handler.
    // Equal handlers mean that both spellings run the same code.
    int id = -1;
    ASSERT_TRUE(Function_Find("window_get_color", &id));
    Function_GetInfo(id, nullptr, &a, nullptr);
    ASSERT_TRUE(Function_Find("window_get_colour", &id));
    Function_GetInfo(id, nullptr, &b, nullptr);
    EXPECT_EQ(a, b);
}

// ---- caption, colour, sizes ----

TEST_F(WindowBuiltinsTest, CaptionRoundTripsAndReachesTheWindow) {
    // The three escaped bytes are one UTF-8 dash, so the caption has more bytes than characters.
    // It must come back unchanged, which a conversion to a single-byte encoding would not allow.
    const char* caption = "Zandorin \xE2\x80\x93 Stufe 2";
    Call("window_set_caption", {Str(caption)});
    RValue got = Call("window_get_caption");
    ASSERT_EQ(got.Kind(), VALUE_STRING);
    EXPECT_STREQ(got.AsString(), caption);
    // Asks the platform window itself, so a caption that was merely stored for the getter would
    // not pass.
    EXPECT_EQ(PlatformWindow_GetCaption(Window_Get()), caption);
}

TEST_F(WindowBuiltinsTest, ColourReadsBackWithoutTheAlphaByte) {
    // The setter takes the colour without alpha and the getter hides the alpha again: 0xABCDEF is
    // held as 0xFFABCDEF and read back as 0xABCDEF.
    Call("window_set_colour", {Num(0x123456)});
    EXPECT_EQ(CallNumber("window_get_colour"), 0x123456);
    Call("window_set_color", {Num(0xABCDEF)});
    EXPECT_EQ(CallNumber("window_get_color"), 0xABCDEF);
    // The device layer keeps it opaque for the letterbox bars.
    EXPECT_EQ(GR_Window_GetColour(), 0xFFABCDEFu);
}

TEST_F(WindowBuiltinsTest, SizesAndPositionAreTheRealWindows) {
    // These values come from ResetWindow, so a failure here points to the fixture or the getters
    // and not to the setters tested below.
    EXPECT_EQ(CallNumber("window_get_width"), gpu_test::kWindowW);
    EXPECT_EQ(CallNumber("window_get_height"), gpu_test::kWindowH);

    Call("window_set_size", {Num(200), Num(120)});
    EXPECT_EQ(CallNumber("window_get_width"), 200);
    EXPECT_EQ(CallNumber("window_get_height"), 120);
    // A change of size asks for a display reset with the value 10, while display_reset itself asks
    // with 1.
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);
    int bw = 0, bh = 0;
    // The back buffer must follow the window at once, without waiting for that reset to run.
    GR_GetBackbufferSize(&bw, &bh);
    EXPECT_EQ(bw, 200);
    EXPECT_EQ(bh, 120);

    Call("window_set_position", {Num(33), Num(44)});
    EXPECT_EQ(CallNumber("window_get_x"), 33);
    EXPECT_EQ(CallNumber("window_get_y"), 44);

    // Left, top, width and height, in this order. Four different numbers make an exchanged pair
    // visible.
    Call("window_set_rectangle", {Num(12), Num(21), Num(150), Num(90)});
    EXPECT_EQ(CallNumber("window_get_x"), 12);
    EXPECT_EQ(CallNumber("window_get_y"), 21);
    EXPECT_EQ(CallNumber("window_get_width"), 150);
    EXPECT_EQ(CallNumber("window_get_height"), 90);
    // ResetWindow cleared this flag, so it was set by the calls of this test.
    EXPECT_TRUE(GR_GetKeepWindowPosition());
}

TEST_F(WindowBuiltinsTest, SizeLimitsAreStoredAndHoldOnTheWindow) {
    // The limits are set while the window still has its opening size; the checks below look at the
    // stored values first and at the effect on the window afterwards.
    Call("window_set_max_width", {Num(180)});
    Call("window_set_max_height", {Num(110)});
    Call("window_set_min_width", {Num(100)});
    Call("window_set_min_height", {Num(60)});
    EXPECT_EQ(GR_Window_GetMaxWidth(), 180);
    EXPECT_EQ(GR_Window_GetMaxHeight(), 110);
    EXPECT_EQ(GR_Window_GetMinWidth(), 100);
    EXPECT_EQ(GR_Window_GetMinHeight(), 60);
    // Each side is clamped by itself: 400 x 300 becomes 180 x 110 by the maxima, and 20 x 10
    // becomes 100 x 60 by the minima.
    Call("window_set_size", {Num(400), Num(300)});
    EXPECT_EQ(CallNumber("window_get_width"), 180);
    EXPECT_EQ(CallNumber("window_get_height"), 110);
    Call("window_set_size", {Num(20), Num(10)});
    EXPECT_EQ(CallNumber("window_get_width"), 100);
    EXPECT_EQ(CallNumber("window_get_height"), 60);
    // A limit on one side alone: the other side is free.
    Call("window_set_max_height", {Num(0)});
    Call("window_set_min_height", {Num(0)});
    // With the height limits at zero, 300 passes unchanged, while the width is still held at 180.
    Call("window_set_size", {Num(400), Num(300)});
    EXPECT_EQ(CallNumber("window_get_width"), 180);
    EXPECT_EQ(CallNumber("window_get_height"), 300);
}

TEST_F(WindowBuiltinsTest, CentreUsesTheDisplaySize) {
    // Moves the window away from the middle first, so that the centring has something to do.
    Call("window_set_position", {Num(3), Num(4)});
    Call("window_center");
    // Half of the space left over, in whole numbers: a display 1024 wide and a window 200 wide
    // would give (1024 - 200) / 2 = 412.
    EXPECT_EQ(CallNumber("window_get_x"), (GR_GetDisplayWidth() - gpu_test::kWindowW) / 2);
    EXPECT_EQ(CallNumber("window_get_y"), (GR_GetDisplayHeight() - gpu_test::kWindowH) / 2);
}

// ---- full screen and border ----

TEST_F(WindowBuiltinsTest, FullScreenRequestsAreRecordedOnce) {
    EXPECT_EQ(CallNumber("window_get_fullscreen"), 0);
    Call("window_set_fullscreen", {Num(1)});
    // The getter already answers with the request, although no display reset has been run yet.
    EXPECT_EQ(CallNumber("window_get_fullscreen"), 1);
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);
    int w = 0, h = 0;
    // The size of the window is kept when full screen is requested, so that it is known for the
    // way back.
    GR_GetWindowedSize(&w, &h);
    EXPECT_EQ(w, gpu_test::kWindowW);
    EXPECT_EQ(h, gpu_test::kWindowH);
    // Cleared to make a second request visible. Asking for the state that is already set must not
    // cause another reset, so the value stays 0.
    GR_SetDisplayResetRequest(0);
    Call("window_set_fullscreen", {Num(1)});
    EXPECT_EQ(GR_GetDisplayResetRequest(), 0);
    // While full screen a position is ignored and a size waits for the return.
    Call("window_set_position", {Num(70), Num(80)});
    // Still the position from ResetWindow: the 70 was dropped, not put off.
    EXPECT_EQ(CallNumber("window_get_x"), 0);
    Call("window_set_size", {Num(120), Num(70)});
    // The window keeps its size for now; the 120 x 70 is only held as the requested client size.
    EXPECT_EQ(CallNumber("window_get_width"), gpu_test::kWindowW);
    int rw = 0, rh = 0;
    GR_GetRequestedClientSize(&rw, &rh);
    EXPECT_EQ(rw, 120);
    EXPECT_EQ(rh, 70);
    Call("window_set_fullscreen", {Num(0)});
    EXPECT_EQ(CallNumber("window_get_fullscreen"), 0);
    EXPECT_EQ(GR_GetDisplayResetRequest(), 10);
}

TEST_F(WindowBuiltinsTest, ShowBorderSwitchesTheStyle) {
    EXPECT_EQ(CallNumber("window_get_showborder"), 1);
    // Placed away from the origin so that a shift caused by adding or removing the border would
    // show in the position.
    Call("window_set_position", {Num(25), Num(35)});
    Call("window_set_showborder", {Num(0)});
    EXPECT_EQ(CallNumber("window_get_showborder"), 0);
    EXPECT_EQ(CallNumber("window_get_x"), 25);
    EXPECT_EQ(CallNumber("window_get_y"), 35);
    // The size meant here is the client area, which must stay the same when the frame around it
    // goes.
    EXPECT_EQ(CallNumber("window_get_width"), gpu_test::kWindowW);
    Call("window_set_showborder", {Num(1)});
    EXPECT_EQ(CallNumber("window_get_showborder"), 1);
}

// A display reset after the window was dragged off every display puts it
// back at the nearest display's edge.
TEST_F(WindowBuiltinsTest, DisplayResetBringsALostWindowBack) {
    int mx = 0, my = 0, mw = 0, mh = 0;
    ASSERT_TRUE(PlatformWindow_GetDisplayBounds(0, &mx, &my, &mw, &mh));
    // With a single display, the nearest one is certain to be display 0, whose bounds were just
    // read.
    ASSERT_EQ(PlatformWindow_GetDisplayCount(), 1);
    // Beyond the left edge and below the bottom at once, so both axes have to be corrected in the
    // same reset.
    Call("window_set_position", {Num(mx - 5000), Num(my + mh + 4000)});
    ASSERT_TRUE(GR_DisplayReset());
    EXPECT_EQ(CallNumber("window_get_x"), mx);
    // Pulled back until the whole window fits, not just its top edge: on a display 768 high
    // starting at 0, a window 100 high would end at 668.
    EXPECT_EQ(CallNumber("window_get_y"), my + mh - gpu_test::kWindowH);
    EXPECT_EQ(CallNumber("window_get_width"), gpu_test::kWindowW);
}

// ---- cursor ----

TEST_F(WindowBuiltinsTest, CursorConstantsRoundTrip) {
    // Ends with 0 because ResetWindow does not touch the cursor, so the test itself has to leave a
    // plain value. The step from -1 to 0 also shows that 0 is stored like any other constant.
    for (int constant : {-3, -21, -20, 0, -1, 0}) {
        Call("window_set_cursor", {Num(constant)});
        EXPECT_EQ(CallNumber("window_get_cursor"), constant);
    }
}

// ---- display ----

TEST_F(WindowBuiltinsTest, DisplayAnswersWithTheDesktopOfTheWindow) {
    // The expected size is asked from the platform, since it depends on the machine. The check
    // that it is above zero keeps two failed queries from agreeing with each other.
    int sw = 0, sh = 0;
    PlatformWindow_ScreenSize(&sw, &sh);
    ASSERT_GT(sw, 0);
    EXPECT_EQ(CallNumber("display_get_width"), sw);
    EXPECT_EQ(CallNumber("display_get_height"), sh);
    EXPECT_EQ(CallNumber("display_get_orientation"), 0);
    // The offscreen display's mode has no refresh rate: the rate cannot be read.
    EXPECT_EQ(CallNumber("display_get_frequency"), 0);
}

TEST_F(WindowBuiltinsTest, DisplayResetTakesTheLevelByTheSupportedMaskAndAsksForAReset) {
    // The cases below use level 4, so the test cannot say anything on a device that lacks it and
    // stops here.
    const uint32_t mask = GR_D3D_GetAAMask();
    ASSERT_NE(mask & 4u, 0u) << "the device offers no 4-sample targets";
    struct Case {
        int aa;
        int want;
    } cases[] = {
        {1, 0},                                 // bit 1 is no level
        {0, 0},
        {0x104, 4},                             // only the low byte counts
        {6, 6},                                 // kept when it shares a bit
        {0x300, 0},
    };
    // The low byte is tested against the mask. 0x104 is cut to 4 and accepted, 0x300 is cut to 0,
    // and 6 is kept whole as soon as one of its bits is supported, not reduced to that bit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aa);
        // Cleared in each round, so the request of 1 must come from the call being checked, even
        // when the level did not change.
        GR_SetDisplayResetRequest(0);
        Call("display_reset", {Num(c.aa), Num(0)});
        EXPECT_EQ(GR_D3D_GetAALevel(), c.want);
        EXPECT_FALSE(GR_D3D_GetVSync());
        EXPECT_EQ(GR_GetDisplayResetRequest(), 1);
    }
    // Switches the vertical sync on after the loop left it off, so that the shorter call below has
    // a value it could lose.
    Call("display_reset", {Num(0), Num(1)});
    EXPECT_TRUE(GR_D3D_GetVSync());
    // Called with the one registered argument: the vertical sync stays.
    Call("display_reset", {Num(0)});
    EXPECT_TRUE(GR_D3D_GetVSync());
    EXPECT_EQ(RaisedError(), "");
    GR_SetDisplayResetRequest(0);
}

TEST_F(WindowBuiltinsTest, SleepMarginAndTimingMethod) {
    // Both settings belong to the whole program and are not covered by ResetWindow, so the test
    // keeps the old values and puts them back itself.
    const int32_t margin = Timing_GetSleepMargin();
    const int32_t method = Run_Pacing().timingMethod;
    Call("display_set_sleep_margin", {Num(3)});
    EXPECT_EQ(CallNumber("display_get_sleep_margin"), 3);
    Timing_SetSleepMargin(margin);

    // Set directly to 1, so that a refused value can be told from an accepted one by what the
    // getter says afterwards.
    Run_Pacing().timingMethod = 1;
    EXPECT_EQ(CallNumber("display_get_timing_method"), 1);
    // 2 is no known method and is ignored: the getter still says 1. The same holds for -1 further
    // down, which leaves the 0 set before it.
    Call("display_set_timing_method", {Num(2)});
    EXPECT_EQ(CallNumber("display_get_timing_method"), 1);
    Call("display_set_timing_method", {Num(0)});
    EXPECT_EQ(CallNumber("display_get_timing_method"), 0);
    EXPECT_EQ(Run_Pacing().timingMethod, 0);
    Call("display_set_timing_method", {Num(-1)});
    EXPECT_EQ(CallNumber("display_get_timing_method"), 0);
    Call("display_set_timing_method", {Num(1)});
    EXPECT_EQ(CallNumber("display_get_timing_method"), 1);
    Run_Pacing().timingMethod = method;
}

TEST_F(WindowBuiltinsTest, VisibleRectsGiveEightNumbersPerDisplay) {
    const int count = PlatformWindow_GetDisplayCount();
    ASSERT_GE(count, 1);
    // A rectangle far away from every display. The overlap must then be four zeros, while the
    // display's own bounds are still listed.
    RValue off = Call("window_get_visible_rects", {Num(-90000), Num(-90000), Num(-80000), Num(-80000)});
    std::vector<double> v = Elements(off);
    ASSERT_EQ(v.size(), static_cast<size_t>(8 * count));
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(PlatformWindow_GetDisplayBounds(i, &x, &y, &w, &h));
        const std::vector<double> want = {0, 0, 0, 0, double(x), double(y), double(x + w), double(y + h)};
        // The eight numbers of a display are the visible part and then its bounds, both as left,
        // top, right, bottom. The right and bottom edges are sums, x + w and y + h, not sizes.
        EXPECT_EQ(std::vector<double>(v.begin() + 8 * i, v.begin() + 8 * i + 8), want);
    }
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(PlatformWindow_GetDisplayBounds(0, &x, &y, &w, &h));
    // Sticks out on the left and at the bottom. On a display of 1024 x 768 at the origin it runs
    // from -10.5, 5 to 20, 775 and is cut to 0, 5, 20, 768: the two inner edges stay as given.
    RValue across = Call("window_get_visible_rects", {Num(x - 10.5), Num(y + 5), Num(x + 20), Num(y + h + 7)});
    v = Elements(across);
    // Four values are read below, so the test must stop if the array came back too short.
    ASSERT_GE(v.size(), 8u);
    EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 4), (std::vector<double>{double(x), y + 5.0, x + 20.0, double(y + h)}));
}

// ---- builtins that exist for other platforms ----

TEST_F(WindowBuiltinsTest, StubsAnswerZeroOrLeaveTheResult) {
    for (const char* name : {"window_get_showicons", "window_get_stayontop", "window_get_sizeable"})
        EXPECT_EQ(CallNumber(name), 0) << name;
    EXPECT_EQ(CallNumber("display_set_windows_alternate_sync", {Num(1)}), 0);
    EXPECT_EQ(CallNumber("display_set_ui_visibility", {Num(1)}), 0);

    // Has no effect: the result stays undefined, and the next line shows that the window still
    // counts as visible.
    RValue r = Call("window_set_visible", {Num(0)});
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(CallNumber("window_get_visible"), 1);
    for (const char* name : {"window_set_showicons", "window_set_stayontop", "window_set_sizeable"})
        EXPECT_EQ(Call(name, {Num(1)}).Kind(), VALUE_UNDEFINED) << name;
    EXPECT_EQ(Call("window_default").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("window_view_mouse_set", {Num(0), Num(1), Num(2)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("window_views_mouse_set", {Num(1), Num(2)}).Kind(), VALUE_UNDEFINED);
}

// ---- arguments ----

TEST_F(WindowBuiltinsTest, WrongArgumentKindsRaiseTheFetchersErrorAndChangeNothing) {
    // The message counts arguments from 1. The failed fetch must end the call before anything is
    // applied, so the valid height of 100 is not used either.
    Call("window_set_size", {Str("wide"), Num(100)});
    EXPECT_EQ(RaisedError(), "window_set_size argument 1 incorrect type (string) expecting a Number (ZVGI32)");
    EXPECT_EQ(CallNumber("window_get_width"), gpu_test::kWindowW);

    // The rectangle is fetched as real numbers, hence the other name in brackets; whole numbers
    // are fetched for the size.
    Call("window_get_visible_rects", {Num(0), Str("top"), Num(1), Num(1)});
    EXPECT_EQ(RaisedError(), "window_get_visible_rects argument 2 incorrect type (string) expecting a Number (ZVGR)");
}

TEST_F(WindowBuiltinsTest, TooFewArgumentsDoNothing) {
    // Gives the window a position that is neither the default nor among the values tried below, so
    // that a partly applied call would be noticed.
    Call("window_set_position", {Num(50), Num(60)});
    Call("window_set_rectangle", {Num(1), Num(2)});
    Call("window_set_position", {Num(9)});
    Call("window_set_size", {Num(300)});
    EXPECT_EQ(CallNumber("window_get_x"), 50);
    EXPECT_EQ(CallNumber("window_get_y"), 60);
    EXPECT_EQ(CallNumber("window_get_width"), gpu_test::kWindowW);
    // A call that is too short returns before it writes a result. Unlike a wrong kind of argument,
    // it raises no error.
    EXPECT_EQ(Call("window_get_visible_rects", {Num(0)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("window_view_mouse_get_x").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(RaisedError(), "");
}

// ---- the rectangle view of region copies ----

// Row vector times matrix, as the device layer transforms points.
void Transform(const float m[16], const float in[4], float out[4]) {
    // Element i of the input is multiplied with row i, so the offsets of a translation sit in
    // m[12] to m[14]. The result must not share storage with the input, which is still being read
    // while the output is written.
    for (int j = 0; j < 4; ++j) out[j] = in[0] * m[j] + in[1] * m[4 + j] + in[2] * m[8 + j] + in[3] * m[12 + j];
}

TEST_F(WindowBuiltinsTest, RectViewShowsTheRectangleOnTheWholeTarget) {
    // GR_SetRectView replaces both matrices for the device, so they are kept here and put back at
    // the end for later tests.
    float savedView[16], savedProj[16];
    GR_GetMatrix(0, savedView);
    GR_GetMatrix(1, savedProj);
    // Set to zero so that the 1 after the call can only come from GR_SetRectView, which suspends
    // view culling and leaves it suspended.
    DrawRoom_CullSuspended = 0;
    GR_SetRectView(10, 20, 64, 32, 0);
    EXPECT_EQ(DrawRoom_CullSuspended, 1);
    float view[16], proj[16];
    GR_GetMatrix(0, view);
    GR_GetMatrix(1, proj);
    // The two opposite corners of the rectangle: 10 + 64 = 74 and 20 + 32 = 52. The last component
    // is 1, so that translations apply.
    const float corners[2][4] = {{10, 20, 0, 1}, {74, 52, 0, 1}};
    const float want[2][2] = {{-1, 1}, {1, -1}};  // top-left above, bottom-right below
    for (int i = 0; i < 2; ++i) {
        float v[4], c[4];
        // View first, then projection; the intermediate result has its own array because Transform
        // cannot work in place.
        Transform(view, corners[i], v);
        Transform(proj, v, c);
        EXPECT_NEAR(c[0] / c[3], want[i][0], 1e-4) << i;
        // The expected height is multiplied by the device's Y sign, so the check holds whichever
        // way up the current target is drawn.
        EXPECT_NEAR(c[1] / c[3], want[i][1] * GR_GetYSign(), 1e-4) << i;
    }
    GR_SetMatrix(0, savedView);
    GR_SetMatrix(1, savedProj);
    DrawRoom_CullSuspended = 0;
}

// ---- value builders ----

struct PixelCase {
    const char* what;
    int format;
    // The pixel as it lies in memory, lowest byte first: 0x01, 0x80 in the rg8 case is read as
    // 0x8001.
    std::vector<uint8_t> bytes;
    std::vector<double> want;  // one number, or the four of an array
};

TEST(SurfacePixelToValueTest, EveryFormatAsAScriptValue) {
    // Integer formats become one number and float formats an array of four, with zeros for
    // channels they lack. In the second rgba4 case the bytes form 0x1234: alpha 1, red 2, green 3
    // and blue 4, each multiplied by 17, which gives 17, 34, 51 and 68.
    const PixelCase cases[] = {
        {"rgba8: 0xAABBGGRR unsigned", 6, {0x11, 0x22, 0x33, 0xF4}, {double(0xF4332211u)}},
        {"rgba4: alpha and blue full", 11, {0x0F, 0xF0}, {4294901760.0}},
        {"rgba4: each channel n/15 of 255", 11, {0x34, 0x12}, {double((17u << 24) | (68u << 16) | (51u << 8) | 34u)}},
        {"r8", 12, {0xC8}, {200}},
        {"rg8: red in the low byte", 13, {0x01, 0x80}, {0x8001}},
        {"r16float", 9, {0x00, 0xC0}, {-2, 0, 0, 0}},
        {"r32float", 10, {0x00, 0x00, 0x20, 0x40}, {2.5, 0, 0, 0}},
        {"rgba16float: one, a half, a subnormal, infinity-free max", 14,
         {0x00, 0x3C, 0x00, 0x38, 0x01, 0x00, 0xFF, 0x7B}, {1.0, 0.5, std::ldexp(1.0, -24), 65504.0}},
        {"rgba32float", 15, {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0x40, 0x40, 0, 0, 0, 0},
         {1.0, -2.0, 3.0, 0.0}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.what);
        RValue result;
        EXPECT_EQ(Surface_PixelToValue(&result, c.bytes.data(), c.format), 1);
        if (c.want.size() == 1) {
            // Must stop before the number is read. The size of the expected list decides which
            // kind of result the case demands.
            ASSERT_EQ(result.Kind(), VALUE_NUMBER);
            EXPECT_EQ(result.real, c.want[0]);
        } else {
            EXPECT_EQ(Elements(result), c.want);
        }
    }
}

TEST(SurfacePixelToValueTest, UnknownFormatsAndNullPixels) {
    const uint8_t bytes[16] = {1, 2, 3, 4};
    for (int format : {0, 1, 5, 7, 8, 16, -1}) {
        // Starts at 5 so that the zero written for an unknown format can be seen. The return value
        // is -1 there, against 1 for a converted pixel.
        RValue result(5.0);
        EXPECT_EQ(Surface_PixelToValue(&result, bytes, format), -1) << format;
        EXPECT_EQ(result.Kind(), VALUE_NUMBER);
        EXPECT_EQ(result.real, 0.0);
    }
    // Null pixels are a case of their own even with a known format: the return value is 0 and the
    // old result stays in place.
    RValue untouched(7.0);
    EXPECT_EQ(Surface_PixelToValue(&untouched, nullptr, 6), 0);
    EXPECT_EQ(untouched.real, 7.0);
}

TEST(ValueBuildersTest, ArraysOfNumbersAndTextsAndAppending) {
    const double numbers[] = {1.5, 2.5, 3.5};
    RValue reals;
    RValue_SetRealArray(&reals, 3, numbers);
    EXPECT_EQ(Elements(reals), (std::vector<double>{1.5, 2.5, 3.5}));
    // A fresh array belongs to this one value and to no owner yet.
    EXPECT_EQ(reals.arr->refCount, 1);
    EXPECT_EQ(reals.arr->owner, nullptr);

    // A null text means that the number at the same index is used, so entry 1 takes "two" and the
    // 2.5 beside it is ignored.
    const char* texts[] = {nullptr, "two", nullptr};
    RValue mixed;
    RValue_SetMixedArray(&mixed, 3, numbers, texts);
    ASSERT_EQ(RValue_ArrayLength(&mixed), 3);
    EXPECT_EQ(mixed.arr->items[0].Kind(), VALUE_NUMBER);
    EXPECT_EQ(mixed.arr->items[0].real, 1.5);
    ASSERT_EQ(mixed.arr->items[1].Kind(), VALUE_STRING);
    EXPECT_STREQ(mixed.arr->items[1].AsString(), "two");
    EXPECT_EQ(mixed.arr->items[2].real, 3.5);

    // An appended string is shared, not copied: its count goes up.
    RValue text = Str("kept");
    // Compared as a difference, since the count a new string starts with does not matter here.
    const int before = text.str->refCount.load();
    for (int i = 0; i < 20; ++i) RValue_ArrayAppend(&reals, &text);
    // The three numbers and twenty texts make 23 items. Growing the array this far must not
    // disturb the first entry, and the last text sits at index 22.
    EXPECT_EQ(RValue_ArrayLength(&reals), 23);
    EXPECT_EQ(reals.arr->items[0].real, 1.5);
    EXPECT_STREQ(reals.arr->items[22].AsString(), "kept");
    EXPECT_EQ(text.str->refCount.load(), before + 20);

    // Appending to something that is not an array does nothing: the number stays a number. Asking
    // for the length of such a value, a string included, gives -1, which cannot be confused with
    // an empty array.
    RValue number(4.0);
    RValue_ArrayAppend(&number, &text);
    EXPECT_EQ(number.Kind(), VALUE_NUMBER);
    EXPECT_EQ(RValue_ArrayLength(&number), -1);
    EXPECT_EQ(RValue_ArrayLength(&text), -1);
}

}  // namespace

}  // namespace Function_Window_test
