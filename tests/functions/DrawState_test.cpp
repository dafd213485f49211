// The draw-state and colour builtins called through the builtin registry as
// a script calls them: registration order, counts and shared handlers, the
// colour arithmetic and conversions, the draw alpha as a byte, circle
// precision rounding and its tables, alignment mapping, the switches, the
// fetchers' errors, and on the offscreen device the clears and pixel reads.
#include "functions/Function/Function_DrawState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/text/Text.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/GpuFixture.h"
#include "support/Values.h"

namespace DrawState_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// Gives each test a registry that holds just the draw-state builtins, so ids start at 0, and a
// freshly reset draw state. Call and RaisedError come from BuiltinCalls, so builtins are reached
// by name, as a script reaches them.
class DrawStateBuiltinsTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        // The registry is emptied before registering. Entries left in it would shift the ids that
        // the registration test compares with table positions.
        Function_FreeAll();
        InitDrawStateFunctions();
        DrawState_Reset();
        Error_SetSuppressed(true);
    }
    void TearDown() override {
        DrawState_Reset();
        // Alignment is set back through the text module's own setters, so a test that changes it
        // does not affect the next one.
        GR_Text_SetHAlign(0);
        GR_Text_SetVAlign(0);
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
    // Calls a builtin that must answer with a number. The kind check is non-fatal because gtest's
    // ASSERT macros need a void function; on a mismatch the test is marked failed and real is
    // still returned.
    double N(const char* name, std::initializer_list<RValue> args = {}) {
        RValue r = Call(name, args);
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_NUMBER)) << name;
        return r.real;
    }
};

TEST_F(DrawStateBuiltinsTest, EveryBuiltinIsRegisteredInOrderWithItsCountAndTwinNamesShareAHandler) {
    struct Entry {
        const char* name;
        int argc;
        const char* twin;  // registered just before with the same handler
    };
    // Row order is the expected registration order, since a row's index is compared with the
    // builtin's id. A new builtin needs its row at the matching place, and the two pixel reads
    // must stay last because they are looked up from the end.
    const Entry table[] = {
        {"make_color_rgb", 3, nullptr}, {"make_colour_rgb", 3, "make_color_rgb"},
        {"make_color_hsv", 3, nullptr}, {"make_colour_hsv", 3, "make_color_hsv"},
        {"color_get_red", 1, nullptr}, {"colour_get_red", 1, "color_get_red"},
        {"color_get_green", 1, nullptr}, {"colour_get_green", 1, "color_get_green"},
        {"color_get_blue", 1, nullptr}, {"colour_get_blue", 1, "color_get_blue"},
        {"color_get_hue", 1, nullptr}, {"colour_get_hue", 1, "color_get_hue"},
        {"color_get_saturation", 1, nullptr}, {"colour_get_saturation", 1, "color_get_saturation"},
        {"color_get_value", 1, nullptr}, {"colour_get_value", 1, "color_get_value"},
        {"merge_color", 3, nullptr}, {"merge_colour", 3, "merge_color"},
        {"draw_set_color", 1, nullptr}, {"draw_set_colour", 1, "draw_set_color"},
        {"draw_get_color", 0, nullptr}, {"draw_get_colour", 0, "draw_get_color"},
        {"draw_set_alpha", 1, nullptr}, {"draw_get_alpha", 0, nullptr},
        {"draw_set_circle_precision", 1, nullptr}, {"draw_get_circle_precision", 0, nullptr},
        {"draw_set_font", 1, nullptr}, {"draw_get_font", 0, nullptr},
        {"draw_set_halign", 1, nullptr}, {"draw_set_valign", 1, nullptr},
        {"draw_get_halign", 0, nullptr}, {"draw_get_valign", 0, nullptr},
        {"draw_enable_drawevent", 1, nullptr}, {"shader_enable_corner_id", 1, nullptr},
        {"draw_enable_swf_aa", 1, nullptr}, {"draw_set_swf_aa_level", 1, nullptr},
        {"draw_get_swf_aa_level", 0, nullptr}, {"draw_enable_skeleton_blendmodes", 1, nullptr},
        {"draw_get_enable_skeleton_blendmodes", 0, nullptr}, {"draw_clear", 1, nullptr},
        {"draw_clear_alpha", 2, nullptr}, {"draw_getpixel", 2, nullptr},
        {"draw_getpixel_ext", 2, nullptr},
    };
    // Fatal on purpose: with a different count the rows and ids would no longer line up, and each
    // later mismatch would be noise.
    ASSERT_EQ(Function_GetCount(), int(std::size(table)));
    for (int i = 0; i < int(std::size(table)); ++i) {
        SCOPED_TRACE(table[i].name);
        // Start values that no row expects, so an output left unwritten shows up as a failure.
        int id = -1, argc = -2;
        ASSERT_TRUE(Function_Find(table[i].name, &id));
        EXPECT_EQ(id, i);
        BuiltinHandler handler = nullptr;
        Function_GetInfo(id, nullptr, &handler, &argc);
        EXPECT_EQ(argc, table[i].argc);
        if (table[i].twin != nullptr) {
            BuiltinHandler twin = nullptr;
            // The twin is taken by position, id - 1, not looked up by name. The string in the row
            // marks that a twin exists and documents which one it is.
            Function_GetInfo(id - 1, nullptr, &twin, nullptr);
            EXPECT_EQ(handler, twin);
        }
    }
    // The two pixel reads differ: one keeps the alpha, one does not.
    BuiltinHandler plain = nullptr, ext = nullptr;
    Function_GetInfo(int(std::size(table)) - 2, nullptr, &plain, nullptr);
    Function_GetInfo(int(std::size(table)) - 1, nullptr, &ext, nullptr);
    EXPECT_NE(plain, ext);
}

TEST_F(DrawStateBuiltinsTest, MakeColourRgbDoesNotMaskItsComponentsButTheRgbServiceDoes) {
    // 300 is 0x12C, so unmasked it spills a 1 into the green byte. The service on the next line
    // keeps the low byte: 300 - 256 = 44.
    EXPECT_EQ(N("make_colour_rgb", {Num(300), Num(0), Num(0)}), 300.0);
    EXPECT_EQ(Colour_MakeRGB(300, 0, 0), 44);
    // Red sits in the low byte, green in the next and blue above it, so 0x12, 0x34, 0x56 reads
    // back to front as 0x563412.
    EXPECT_EQ(N("make_color_rgb", {Num(0x12), Num(0x34), Num(0x56)}), double(0x563412));
    // A green of 256 carries into blue; a negative red borrows from green.
    EXPECT_EQ(N("make_colour_rgb", {Num(0), Num(256), Num(0)}), 65536.0);
    // The parts are added, not OR-ed: -1 + 1 * 256 = 255, whereas an OR with -1 would stay -1.
    EXPECT_EQ(N("make_colour_rgb", {Num(-1), Num(1), Num(0)}), 255.0);
    EXPECT_EQ(Colour_PackRGB(-1, 1, 0), 255);
    // Each component is masked by itself: -1 becomes 0xFF, 256 becomes 0 and 0x1FF becomes 0xFF.
    EXPECT_EQ(Colour_MakeRGB(-1, 256, 0x1FF), 0xFF00FF);
    // Fractions are truncated toward zero by the fetcher.
    EXPECT_EQ(N("make_colour_rgb", {Num(1.9), Num(0), Num(0)}), 1.0);
}

TEST_F(DrawStateBuiltinsTest, ComponentsHueSaturationValueAndMerge) {
    const double c = double(0x563412);
    EXPECT_EQ(N("colour_get_red", {Num(c)}), 0x12);
    EXPECT_EQ(N("color_get_green", {Num(c)}), 0x34);
    EXPECT_EQ(N("colour_get_blue", {Num(c)}), 0x56);
    // With the top byte set the colour is a negative int32_t, so a shift alone would drag sign
    // bits along. Getting 0x56 shows that the result is masked.
    EXPECT_EQ(Colour_GetBlue(int32_t(0xFF563412)), 0x56);
    // Pure green: hue 120 degrees on 0..255, not rounded.
    EXPECT_NEAR(N("colour_get_hue", {Num(0x00FF00)}), 85.0, 1e-4);
    EXPECT_NEAR(N("colour_get_saturation", {Num(0x00FF00)}), 255.0, 1e-4);
    EXPECT_NEAR(N("colour_get_value", {Num(0x000080)}), 128.0, 1e-4);
    // A grey has no saturation; its value is its level, not rounded.
    EXPECT_NEAR(N("color_get_saturation", {Num(0x404040)}), 0.0, 1e-4);
    EXPECT_NEAR(N("colour_get_value", {Num(0x404040)}), 64.0, 1e-4);
    // Red 255, green 128, blue 0 gives 60 * 128 / 255 = 30.12 degrees, which is about 21.33 on the
    // 0..255 scale.
    const double hue = N("colour_get_hue", {Num(0x0080FF)});  // orange: 30.1 degrees
    EXPECT_NEAR(hue, 30.117647 * 255.0 / 360.0, 1e-3);
    EXPECT_NE(hue, std::round(hue));
    // HSV back to colours, the components clamped first.
    EXPECT_EQ(N("make_colour_hsv", {Num(85), Num(255), Num(255)}), double(0x00FF00));
    // Saturation 400 and value 300 both clamp to 255, which leaves full red.
    EXPECT_EQ(N("make_color_hsv", {Num(0), Num(400), Num(300)}), double(0x0000FF));
    EXPECT_EQ(N("make_colour_hsv", {Num(0), Num(0), Num(-20)}), 0.0);
    // Merge rounds each channel; the amount is not clamped.
    EXPECT_EQ(N("merge_colour", {Num(0x000000), Num(0x20FF10), Num(0.5)}), double(0x108008));
    // An amount of 2 runs past the second colour: 0 + 2 * (16 - 0) = 32, or 0x20. In the case
    // above, half of 0xFF is 127.5 and comes out as 0x80, so the channel is rounded, not
    // truncated.
    EXPECT_EQ(N("merge_color", {Num(0x000000), Num(0x000010), Num(2)}), double(0x000020));
}

TEST_F(DrawStateBuiltinsTest, TheDrawAlphaIsKeptAsAByteAndClamped) {
    Call("draw_set_alpha", {Num(0.5)});
    // 0.5 * 255 = 127.5 is cut to 127, so the alpha reads back as about 0.498. The division is
    // done in float and then widened, to match the getter's result.
    EXPECT_DOUBLE_EQ(N("draw_get_alpha"), double(127.0f / 255.0f));
    EXPECT_EQ(Draw_GetColour() >> 24, 127u);
    Call("draw_set_alpha", {Num(2.0)});
    EXPECT_DOUBLE_EQ(N("draw_get_alpha"), 1.0);
    Call("draw_set_alpha", {Num(-0.5)});
    EXPECT_DOUBLE_EQ(N("draw_get_alpha"), 0.0);
    EXPECT_EQ(Draw_GetColour() >> 24, 0u);
}

TEST_F(DrawStateBuiltinsTest, TheDrawColourKeepsTheAlphaAndAnswersWithoutIt) {
    Call("draw_set_alpha", {Num(0.5)});
    // The 0xAB in the top byte is discarded. The stored alpha byte stays 127 (0x7F) from the call
    // before, as the packed value below shows.
    Call("draw_set_colour", {Num(double(0xAB563412))});
    EXPECT_EQ(N("draw_get_colour"), double(0x563412));
    EXPECT_EQ(Draw_GetColour(), 0x7F563412u);
    // A later alpha keeps the colour.
    Call("draw_set_alpha", {Num(1.0)});
    EXPECT_EQ(Draw_GetColour(), 0xFF563412u);
    EXPECT_EQ(N("draw_get_color"), double(0x563412));
}

TEST_F(DrawStateBuiltinsTest, CirclePrecisionIsAMultipleOfFourFromFourToSixtyFour) {
    EXPECT_EQ(N("draw_get_circle_precision"), 24.0);
    // The input is limited to 4..64 and taken down to a multiple of four, not to the nearest: 27
    // gives 24 although 28 is closer, and 13.9 gives 12.
    const struct {
        double in;
        int out;
    } cases[] = {{3, 4}, {30, 28}, {100, 64}, {4, 4}, {64, 64}, {0, 4}, {-8, 4}, {27, 24}, {65, 64}, {13.9, 12}};
    for (const auto& c : cases) {
        Call("draw_set_circle_precision", {Num(c.in)});
        EXPECT_EQ(N("draw_get_circle_precision"), c.out) << c.in;
    }
}

TEST_F(DrawStateBuiltinsTest, CircleTablesHoldPrecisionPlusOneSinglePrecisionEntries) {
    for (int n : {4, 24, 64}) {
        Draw_SetCirclePrecision(n);
        // The tables are fetched again after each change of precision, because their contents
        // depend on it.
        const float* c = Draw_GetCircleCos();
        const float* s = Draw_GetCircleSin();
        // The bound is inclusive: entry n repeats the starting angle after a full turn, so a
        // circle can be closed without wrapping the index.
        for (int i = 0; i <= n; ++i) {
            // The comparison below is exact, so the angle has to be computed in float and in this
            // order. Using double or a different grouping could change the last bit.
            const float angle = float(2 * i) * 3.1415927f / float(n);
            EXPECT_EQ(c[i], std::cos(angle)) << n << " " << i;
            EXPECT_EQ(s[i], std::sin(angle)) << n << " " << i;
        }
        // Quarter turns and the full turn.
        EXPECT_NEAR(s[n / 4], 1.0f, 1e-6f);
        // Half and quarter turns fall on whole entries because the precision is a multiple of
        // four: for n = 24 they are entries 12 and 6.
        EXPECT_NEAR(c[n / 2], -1.0f, 1e-6f);
        EXPECT_NEAR(c[n], 1.0f, 1e-6f);
        EXPECT_NEAR(s[n], 0.0f, 1e-6f);
    }
    // A reset of the draw state goes back to 24 with its tables.
    DrawState_Reset();
    EXPECT_EQ(Draw_GetCirclePrecision(), 24);
    EXPECT_NEAR(Draw_GetCircleSin()[6], 1.0f, 1e-6f);
    EXPECT_NEAR(Draw_GetCircleCos()[24], 1.0f, 1e-6f);
}

TEST_F(DrawStateBuiltinsTest, AlignmentsStoreOneAndTwoAndMapAnythingElseToZero) {
    // Values out of range fall back to 0 and are not clamped, so 3 gives 0, not 2. The fraction is
    // dropped first, so 1.7 counts as 1.
    const struct {
        double in;
        int out;
    } cases[] = {{1, 1}, {2, 2}, {3, 0}, {-1, 0}, {0, 0}, {1.7, 1}};
    for (const auto& c : cases) {
        Call("draw_set_halign", {Num(c.in)});
        // For input 1 the vertical alignment is given 2 instead, so the two settings differ and a
        // getter that read the wrong one would be caught.
        Call("draw_set_valign", {Num(c.in == 1 ? 2 : c.in)});
        EXPECT_EQ(N("draw_get_halign"), c.out) << c.in;
        EXPECT_EQ(N("draw_get_valign"), c.in == 1 ? 2 : c.out) << c.in;
    }
}

TEST_F(DrawStateBuiltinsTest, SwitchesAndTheVectorAntiAliasLevel) {
    Call("shader_enable_corner_id", {Num(1)});
    EXPECT_TRUE(Draw_GetCornerId());
    Call("shader_enable_corner_id", {Num(0)});
    EXPECT_FALSE(Draw_GetCornerId());
    Call("draw_enable_swf_aa", {Num(1)});
    EXPECT_TRUE(Draw_GetVectorAA());
    EXPECT_EQ(N("draw_get_swf_aa_level"), 1.0);
    // The first entry spells out std::pair so the compiler can deduce the list's type; the bare
    // braces after it convert to that type. The level is limited to 0..1.
    for (auto [in, out] : {std::pair{0.25, 0.25}, {2.0, 1.0}, {-3.0, 0.0}}) {
        Call("draw_set_swf_aa_level", {Num(in)});
        EXPECT_EQ(N("draw_get_swf_aa_level"), out) << in;
    }
    EXPECT_EQ(N("draw_get_enable_skeleton_blendmodes"), 0.0);
    // This setter answers -1 even when it switches the mode on, so the result is no sign of
    // failure. The getter on the next line confirms the change.
    EXPECT_EQ(N("draw_enable_skeleton_blendmodes", {Num(1)}), -1.0);
    EXPECT_EQ(N("draw_get_enable_skeleton_blendmodes"), 1.0);
    // Setters without a result leave it undefined.
    EXPECT_EQ(Call("draw_set_alpha", {Num(1)}).Kind(), uint32_t(VALUE_UNDEFINED));
}

TEST_F(DrawStateBuiltinsTest, AWrongArgumentKindRaisesTheFetchersErrorAndUsesItsFallback) {
    // Starts from full alpha so that the fallback is visible: the rejected string still reaches
    // the setter as 0 and overwrites the 1.
    Call("draw_set_alpha", {Num(1.0)});
    Call("draw_set_alpha", {Str("half")});
    EXPECT_EQ(RaisedError(), "draw_set_alpha argument 1 incorrect type (string) expecting a Number (ZVGF)");
    EXPECT_EQ(Draw_GetAlpha(), 0.0f);
    Call("draw_set_colour", {Str("red")});
    EXPECT_EQ(RaisedError(), "draw_set_colour argument 1 incorrect type (string) expecting a Number (ZVGI32)");
    Call("shader_enable_corner_id", {Str("yes")});
    EXPECT_EQ(RaisedError(),
              "shader_enable_corner_id argument 1 incorrect type (string) expecting a Boolean (ZVGB)");
    // A call without its arguments reads nothing and changes nothing.
    Call("draw_set_alpha", {Num(0.5)});
    Call("draw_set_alpha");
    EXPECT_EQ(RaisedError(), "");
    // 127 is the byte for 0.5. A setter that had run with the fallback would have left 0 here.
    EXPECT_EQ(Draw_GetColour() >> 24, 127u);
}

// ---- on the device ----

class DrawStateDeviceTest : public GpuTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so this one has to
        // stop by itself before it touches the device.
        if (HasFatalFailure()) return;
        Function_FreeAll();
        InitDrawStateFunctions();
        Error_SetSuppressed(true);
        main_ = GR_D3D_GetMainRenderTarget();
        // Fatal because the next line reads the target's size through this pointer.
        ASSERT_NE(main_, nullptr);
        gpu_test::UsePixelTarget(main_, main_->width, main_->height, 0xFF000000u);
        DrawState_Reset();
    }
    void TearDown() override {
        VertexBuilder_Flush();
        DrawState_Reset();
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
    double N(const char* name, std::initializer_list<RValue> args = {}) {
        RValue r = Call(name, args);
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_NUMBER)) << name;
        return r.real;
    }
    // Reads one pixel of the main target, flushing first so that queued drawing has reached the
    // texture. A failed read returns transparent black, so expected pixels should be something
    // else.
    gpu_test::Rgba At(int x, int y) {
        VertexBuilder_Flush();
        std::vector<gpu_test::Rgba> p = gpu_test::ReadTexture(main_, x, y, 1, 1);
        return p.empty() ? gpu_test::Rgba{0, 0, 0, 0} : p[0];
    }
    // Borrowed from the device layer in SetUp; the fixture does not free it.
    GRTexture* main_ = nullptr;
};

TEST_F(DrawStateDeviceTest, ClearsAreOpaqueUnlessAnAlphaIsGiven) {
    Call("draw_clear", {Num(0x203040)});
    // The colour has red in its low byte, so 0x203040 is red 0x40, green 0x30 and blue 0x20.
    EXPECT_EQ(At(0, 0), (gpu_test::Rgba{0x40, 0x30, 0x20, 0xFF}));
    // The opposite corner shows that the clear covers the whole target.
    EXPECT_EQ(At(main_->width - 1, main_->height - 1), (gpu_test::Rgba{0x40, 0x30, 0x20, 0xFF}));
    Call("draw_clear_alpha", {Num(0x0000FF), Num(0.5)});
    // Alpha 0.5 becomes byte 127, the same truncation as for the draw alpha; the 3.0 below is
    // clamped to 255.
    EXPECT_EQ(At(5, 7), (gpu_test::Rgba{0xFF, 0, 0, 127}));
    Call("draw_clear_alpha", {Num(0x00FF00), Num(3.0)});
    EXPECT_EQ(At(5, 7), (gpu_test::Rgba{0, 0xFF, 0, 0xFF}));
}

TEST_F(DrawStateDeviceTest, PixelReadsRoundTheRoomPointAndKeepOrDropTheAlpha) {
    // A zero background makes a read of any neighbouring pixel give 0, which sets it apart from
    // the marked one.
    Call("draw_clear_alpha", {Num(0), Num(0)});
    // One pixel at (3, 6) holding blue with alpha 127; the rest transparent black.
    GR_D3D_SetViewport(3, 6, 1, 1);
    // The one-by-one viewport confines this clear to a single pixel. The full viewport is put back
    // before the builtins read.
    GR_Clear(0x7FFF0000u, 1.0f, GR_CLEAR_COLOUR);
    GR_D3D_SetViewport(0, 0, main_->width, main_->height);
    // Checks the marked pixel directly first, so that a later mismatch points at the builtins and
    // not at the setup.
    EXPECT_EQ(At(3, 6), (gpu_test::Rgba{0, 0, 0xFF, 0x7F}));
    // (3.4, 5.6) rounds to (3, 6).
    EXPECT_EQ(N("draw_getpixel_ext", {Num(3.4), Num(5.6)}), double(0x7FFF0000u));
    EXPECT_EQ(N("draw_getpixel", {Num(3.4), Num(5.6)}), double(0xFF0000));
    // 3.6 rounds to 4, the pixel beside the marked one, so the result is the cleared background.
    EXPECT_EQ(N("draw_getpixel_ext", {Num(3.6), Num(5.6)}), 0.0);
    // Outside the target the read fails and gives 0.
    EXPECT_EQ(N("draw_getpixel_ext", {Num(-50), Num(-50)}), 0.0);
}

}  // namespace

}  // namespace DrawState_test
