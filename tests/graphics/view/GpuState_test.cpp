// The GPU-state, light and flush builtins as scripts call them: each render
// and sampler setter with its getter and its argument messages, the blend
// modes, fog, the all-stage sampler forms, the state stack, the state map
// round trip, the light table, and lit pixels drawn with the device lights.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "data/DsMap.h"
#include "graphics/DrawState.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/view/GpuStateBuiltins.h"
#include "script/Code_Function.h"
#include "shell/GameOptions.h"
#include "world/MainLoop.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/DebugLines.h"
#include "support/GpuFixture.h"
#include "support/Values.h"

namespace GpuState_test {

namespace {

// Reinterprets a stored state word as a float. The manager hands states back as uint32_t, and
// values such as the fog start are kept there as float bits, so 2.5f is the word 0x40200000; a
// plain conversion would give 1075838976 instead.
float BitsOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

using gpu_test::Rgba;
using testvalues::Num;

// Starts each test from freshly registered builtins, default render states and a reset light
// table, with the debugger console replaced by a capture. These are globals shared with other
// tests, so TearDown has to put them back.
class GpuStateTest : public GpuTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the setup would carry on without a usable device.
        if (HasFatalFailure()) return;
        Function_FreeAll();
        GpuState_RegisterFlushFunctions();
        GpuState_RegisterFunctions();
        // The tests raise errors on purpose and then compare the text through RaisedError.
        Error_SetSuppressed(true);
        RenderStateManager::Reset();
        GpuState_ResetLights();
        // The old pointer is kept because debug_ dies with the fixture; leaving DebugConsole aimed
        // at it would dangle.
        saved_ = DebugConsole;
        DebugConsole = &debug_;
    }
    void TearDown() override {
        // Batched vertices go out first, while the states and lights they were queued under still
        // stand.
        VertexBuilder_Flush();
        RenderStateManager::Reset();
        GpuState_ResetLights();
        DebugConsole = saved_;
        DrawState_Reset();
        Function_FreeAll();
        Error_SetSuppressed(false);
        // The raised flag is global too and would otherwise carry over into the next test.
        Error_SetHappened(false);
    }
    // The map's entries by key.
    static std::map<std::string, double> Entries(int map) {
        std::map<std::string, double> out;
        // Copies into a std::map, so the result stays usable after the ds_map is destroyed. The
        // handle must name a live map, and value.real is meaningful here because the state map
        // holds numbers.
        DsMap_Get(map)->ForEach([&out](const CDS_MapEntry& e) { out[e.key.AsString()] = e.value.real; });
        return out;
    }
    CaptureConsole debug_;
    tagIConsole* saved_ = nullptr;
};

TEST_F(GpuStateTest, RenderStateSettersAndGettersMeetInTheManager) {
    // One row checks a setting from both ends: value goes in through the setter, stored is the
    // word expected in the manager under id, and got is what the getter returns.
    struct Case {
        const char* set;
        double value;
        const char* get;
        double got;
        int id;
        uint32_t stored;
    };
    // The z-write row passes 7 and expects 1 both stored and read back, so an enable flag is
    // reduced to 0 or 1, while numeric states such as the alpha reference 128 pass through
    // unchanged.
    const Case cases[] = {
        {"gpu_set_blendenable", 0, "gpu_get_blendenable", 0, 12, 0},
        {"gpu_set_ztestenable", 1, "gpu_get_ztestenable", 1, 1, 1},
        {"gpu_set_zwriteenable", 7, "gpu_get_zwriteenable", 1, 4, 1},
        {"gpu_set_zfunc", 3, "gpu_get_zfunc", 3, 9, 3},
        {"gpu_set_cullmode", 2, "gpu_get_cullmode", 2, 8, 2},
        {"gpu_set_alphatestenable", 1, "gpu_get_alphatestenable", 1, 5, 1},
        {"gpu_set_alphatestref", 128, "gpu_get_alphatestref", 128, 10, 128},
    };
    for (const Case& c : cases) {
        Call(c.set, {Num(c.value)});
        EXPECT_EQ(RaisedError(), "") << c.set;
        EXPECT_EQ(RenderStateManager::GetRenderState(c.id), c.stored) << c.set;
        EXPECT_EQ(Call(c.get).real, c.got) << c.get;
    }
    // Blend modes read back only while colour and alpha factors agree.
    Call("gpu_set_blendmode", {Num(1)});
    EXPECT_EQ(Call("gpu_get_blendmode").real, 1);
    // Mode 1 is shorthand for a pair of factors, source 5 and destination 2, and the ext getter
    // shows that pair.
    EXPECT_EQ(Elements(Call("gpu_get_blendmode_ext")), (std::vector<double>{5, 2}));
    Call("gpu_set_blendmode", {Num(3)});
    EXPECT_EQ(Call("gpu_get_blendmode").real, 3);
    Call("gpu_set_blendmode_ext_sepalpha", {Num(5), Num(6), Num(1), Num(1)});
    // Colour uses 5, 6 and alpha uses 1, 1, so no single mode describes the pair and the getter
    // answers -1. State 33 is set while the two are separate.
    EXPECT_EQ(Call("gpu_get_blendmode").real, -1);
    EXPECT_EQ(RenderStateManager::GetRenderState(33), 1u);
    EXPECT_EQ(Elements(Call("gpu_get_blendmode_ext_sepalpha")), (std::vector<double>{5, 6, 1, 1}));
    // A longer array is accepted: 5 and 6 are used and the 9 is dropped. The same factors now
    // serve colour and alpha, so the mode reads 0 and state 33 is cleared again.
    Call("gpu_set_blendmode_ext", {ArrayValue({5, 6, 9})});  // at least 2
    EXPECT_EQ(Call("gpu_get_blendmode").real, 0);
    EXPECT_EQ(RenderStateManager::GetRenderState(33), 0u);
    Call("gpu_set_colourwriteenable", {ArrayValue({1, 0, 1, 0})});
    // The four channel flags are packed into bits from the lowest up: 1, 0, 1, 0 gives 1 + 4 = 5.
    // Setter and getter are called under different spellings and must reach the same state.
    EXPECT_EQ(RenderStateManager::GetRenderState(24), 5u);
    EXPECT_EQ(Elements(Call("gpu_get_colorwriteenable")), (std::vector<double>{1, 0, 1, 0}));
    // Fog: off keeps the colour and the range.
    Call("gpu_set_fog", {Num(1), Num(0x123456), Num(10), Num(90.5)});
    Call("gpu_set_fog", {Num(0), Num(0xFF), Num(0), Num(100)});
    // The second call passed other values, yet the colour, start and end of the first remain. The
    // colour comes back with its alpha byte filled in, so 0x123456 reads as 0xFF123456.
    EXPECT_EQ(Elements(Call("gpu_get_fog")), (std::vector<double>{0, double(0xFF123456u), 10, 90.5}));
}

TEST_F(GpuStateTest, WrongArgumentsRaiseTheirMessagesAndChangeNothing) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::string error;
    };
    // Texts are compared whole, including the function name inside them, which is not always the
    // name called: gpu_set_tex_filter reports itself as gpu_set_texfilter(). The light rows sit
    // just outside the range on both sides, 8 and -1.
    const std::vector<Case> cases = {
        {"gpu_set_blendenable", {}, "gpu_set_blendenable() - wrong number of parameters (takes a single true\\false parameter)"},
        {"gpu_set_alphatestref", {Num(1), Num(2)}, "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
        {"gpu_set_blendmode", {}, "gpu_set_blendmode() - should be passed a single parameter"},
        {"gpu_set_blendmode_ext", {Num(1), Num(2), Num(3)}, "gpu_set_blendmode_ext() - should be passed two parameters"},
        {"gpu_set_blendmode_ext", {ArrayValue({1})}, "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
        {"gpu_set_blendmode_ext_sepalpha", {ArrayValue({1, 2, 3, 4, 5})}, "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)"},
        {"gpu_set_colorwriteenable", {Num(1)}, "gpu_set_colourwriteenable() - invalid array (must be 4 values)"},
        {"gpu_set_fog", {Num(1), Num(2)}, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"},
        {"gpu_get_zfunc", {Num(1)}, "gpu_get_zfunc() - shouldn't take any arguments"},
        {"gpu_get_colourwriteenable", {Num(1)}, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
        {"gpu_set_tex_filter", {}, "gpu_set_texfilter() - should be passed a single parameter"},
        {"gpu_set_texrepeat_ext", {Num(1)}, "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
        {"gpu_get_tex_mip_bias", {Num(1)}, "gpu_get_texmipbias() - shouldn't take any parameters"},
        {"gpu_get_tex_max_mip_ext", {}, "gpu_get_texmaxmip_ext() - should take stage index"},
        {"gpu_set_state", {}, "gpu_set_state() - wrong number of arguments - should take ds_map"},
        {"gpu_set_state", {Num(4000)}, "gpu_set_state() - ds_map index is invalid"},
        {"draw_light_define_direction", {Num(8), Num(0), Num(0), Num(1), Num(0)}, "Light index out of range - must be between 0 and 7 (inclusive)"},
        {"draw_light_enable", {Num(-1), Num(1)}, "Light index out of range - must be between 0 and 7 (inclusive)"},
        {"draw_light_get", {}, "draw_light_get() - wrong number of arguments - should take light index"},
        {"draw_light_get", {Num(8)}, "draw_light_get() - light index out of range"},
    };
    std::vector<uint8_t> before, after;
    // Comparing the serialised states before and after the whole list catches a setter that writes
    // part of its arguments before it refuses the rest.
    RenderStateManager::WriteStates(&before);
    for (const Case& c : cases) {
        CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), c.error) << c.name;
    }
    RenderStateManager::WriteStates(&after);
    EXPECT_EQ(before, after);
}

TEST_F(GpuStateTest, SamplerFormsSetEveryStageOrOne) {
    Call("gpu_set_texrepeat", {Num(1)});
    EXPECT_EQ(Call("gpu_get_texrepeat").real, 1);
    for (int stage = 0; stage < 8; ++stage) {
        // The script value is the reverse of the stored one: repeat 1 is kept as address mode 0.
        // Both U and V must change on all eight stages, as a setter that stopped at stage 0 would
        // still satisfy the getter above.
        EXPECT_EQ(RenderStateManager::GetSamplerState(stage, eSamplerState_AddressU), 0u) << stage;
        EXPECT_EQ(RenderStateManager::GetSamplerState(stage, eSamplerState_AddressV), 0u) << stage;
    }
    Call("gpu_set_texfilter", {Num(0)});
    // The all-stage call comes first because it would overwrite the single stage. Stage 3 then
    // reads 1 while stage 2 keeps 0.
    Call("gpu_set_tex_filter_ext", {Num(3), Num(1)});
    EXPECT_EQ(Call("gpu_get_texfilter_ext", {Num(3)}).real, 1);
    EXPECT_EQ(Call("gpu_get_texfilter_ext", {Num(2)}).real, 0);
    EXPECT_EQ(Call("gpu_get_texfilter_ext", {Num(9)}).real, 0);       // a bad stage gives the default
    // The default depends on the setting: filter falls back to 0 but mip bias to -1.
    EXPECT_EQ(Call("gpu_get_tex_mip_bias_ext", {Num(9)}).real, -1);
    Call("gpu_set_tex_filter_ext", {Num(8), Num(1)});                  // ignored
    // Stage 8 is the first past the end, and the setter drops it without raising anything, unlike
    // the light calls, which report a bad index.
    EXPECT_EQ(RaisedError(), "");
    Call("gpu_set_tex_mip_bias", {Num(-0.5)});
    EXPECT_EQ(Call("gpu_get_tex_mip_bias").real, -0.5);
    Call("gpu_set_tex_max_mip_ext", {Num(5), Num(3.25)});
    // 3.25 and -0.5 have exact float forms, so the round trip can be compared for equality.
    EXPECT_EQ(Call("gpu_get_tex_max_mip_ext", {Num(5)}).real, 3.25);
    Call("gpu_set_tex_mip_enable", {Num(2)});
    // The value 2 survives, so this setting is not reduced to 0 or 1 as the z-write flag is.
    EXPECT_EQ(Call("gpu_get_tex_mip_enable_ext", {Num(7)}).real, 2);
    // Anisotropy outside 1..16 only prints.
    for (const double bad : {0.0, 17.0}) {
        // The capture accumulates text, so it is emptied to leave just the two messages of this
        // pass.
        debug_.text.clear();
        Call("gpu_set_tex_max_aniso", {Num(bad)});
        Call("gpu_set_tex_max_aniso_ext", {Num(2), Num(bad)});
        // Both forms print the same text, without _ext in the name and without a line break, so
        // the two messages run together.
        EXPECT_EQ(debug_.text, "gpu_set_tex_max_aniso() - value must be between 1 and 16"
                               "gpu_set_tex_max_aniso() - value must be between 1 and 16");
        EXPECT_EQ(RaisedError(), "");
        // 16 is the value from before the refused calls, which shows that nothing was clamped and
        // stored: clamping 0 would have left 1.
        EXPECT_EQ(RenderStateManager::GetSamplerState(2, eSamplerState_MaxAniso), 16u);
    }
    Call("gpu_set_tex_max_aniso", {Num(4)});
    EXPECT_EQ(Call("gpu_get_tex_max_aniso_ext", {Num(6)}).real, 4);
}

TEST_F(GpuStateTest, StateMapsRoundTripEveryKeyAndTheStackRestores) {
    // These values are picked to differ from one another and from neighbouring stages, so a key
    // that is lost or written to the wrong stage shows up in the comparison.
    Call("gpu_set_fog", {Num(1), Num(0x00FF00), Num(2.5), Num(40)});
    Call("gpu_set_texfilter", {Num(0)});
    Call("gpu_set_tex_filter_ext", {Num(4), Num(1)});
    Call("gpu_set_tex_min_mip_ext", {Num(6), Num(1.5)});
    const int saved = static_cast<int>(Call("gpu_get_state").real);
    ASSERT_NE(DsMap_Get(saved), nullptr);
    const std::map<std::string, double> want = Entries(saved);
    // 18 entries without a stage and 80 with one, which fits ten settings for each of the eight
    // stages; the stage is the last digit of the key, as in magfilter4. Adding a state to the map
    // changes this count.
    ASSERT_EQ(want.size(), 18u + 80u);
    EXPECT_EQ(want.at("magfilter4"), 1);
    EXPECT_EQ(want.at("magfilter3"), 0);
    EXPECT_EQ(want.at("mipmip6"), 1.5);
    EXPECT_EQ(want.at("fogstart"), 2.5);
    // The map stores the colour with alpha 0xFF as an unsigned number, 4278255360; a signed
    // reading would turn it negative.
    EXPECT_EQ(want.at("fogcolor"), double(0xFF00FF00u));

    // Change everything the map holds, then set it back.
    RenderStateManager::Reset();
    // Two more changes on top of the reset, so that gpu_set_state has to overwrite values that are
    // neither saved nor default.
    Call("gpu_set_blendmode", {Num(2)});
    Call("gpu_set_texrepeat", {Num(1)});
    Call("gpu_set_state", {Num(saved)});
    EXPECT_EQ(RaisedError(), "");
    const int again = static_cast<int>(Call("gpu_get_state").real);
    const std::map<std::string, double> got = Entries(again);
    // Compares the map taken after the restore with the first one. A key absent from the second
    // map makes at() throw, which fails the test.
    for (const auto& [key, value] : want) EXPECT_EQ(got.at(key), value) << key;
    EXPECT_EQ(BitsOf(RenderStateManager::GetRenderState(17)), 2.5f);

    // A map with other keys: strings only, stage digits, unknown names ignored.
    const int32_t partial = DsMap_CreateFromPairs({{"cullmode", 1, nullptr}, {"maxaniso5", 8, nullptr},
                                                   {"mipbias", 0.75, nullptr}, {"nonsense", 3, nullptr},
                                                   {"maxaniso9", 2, nullptr}});
    // A key without a digit means stage 0, as mipbias does here. maxaniso9 names a stage that does
    // not exist and is passed over like the unknown name.
    Call("gpu_set_state", {Num(partial)});
    EXPECT_EQ(RenderStateManager::GetRenderState(8), 1u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(5, eSamplerState_MaxAniso), 8u);
    EXPECT_EQ(BitsOf(RenderStateManager::GetSamplerState(0, eSamplerState_MipBias)), 0.75f);

    // Push, change, pop.
    Call("gpu_push_state");
    Call("gpu_set_zfunc", {Num(7)});
    Call("gpu_set_tex_mip_filter", {Num(2)});
    Call("gpu_pop_state");
    // The saved map still serves as the reference, because the partial map touched neither zfunc
    // nor the mip filter of stage 0.
    EXPECT_EQ(Call("gpu_get_zfunc").real, want.at("zfunc"));
    EXPECT_EQ(Call("gpu_get_tex_mip_filter").real, want.at("mipfilter0"));
    // The maps returned by gpu_get_state stay alive until they are destroyed, so the test frees
    // both along with its own.
    DsMap_Destroy(saved);
    DsMap_Destroy(again);
    DsMap_Destroy(partial);
}

TEST_F(GpuStateTest, LightsKeepTheScriptTableAndFeedTheDevice) {
    Call("draw_light_define_direction", {Num(0), Num(0), Num(0), Num(1), Num(0xFFFFFF)});
    // The row reads enabled, kind (0 directional, 1 point), three coordinates, range and colour.
    // The direction is stored negated, so z 1 comes back as -1; the negated zeros compare equal to
    // 0.
    EXPECT_EQ(Elements(Call("draw_light_get", {Num(0)})), (std::vector<double>{0, 0, 0, 0, -1, 1, 4294967295.0}));
    Call("draw_light_define_point", {Num(3), Num(10), Num(20), Num(30), Num(50), Num(0x0000FF)});
    Call("draw_light_enable", {Num(3), Num(1)});
    EXPECT_EQ(Elements(Call("draw_light_get", {Num(3)})), (std::vector<double>{1, 1, 10, 20, 30, 50, double(0xFF0000FFu)}));
    // Held by reference, so the checks below see what later calls write without fetching the
    // buffer again.
    const GR_LightingBuffer& device = GR_D3D_LightingBuffer();
    EXPECT_EQ(device.point[3].a[3], 50.0f);
    // Red is the low byte of a script colour, so 0x0000FF puts 1.0 in the first component.
    EXPECT_EQ(device.point[3].colour[0], 1.0f);
    EXPECT_EQ(device.directional[0].colour[0], 0.0f);  // defined but not enabled
    Call("draw_light_define_ambient", {Num(0x102030)});
    EXPECT_EQ(Call("draw_light_get_ambient").real, double(0x102030));
    // Blue is the high byte, so 0x102030 gives 0x10 / 255 in the third component. The getter above
    // returns the colour without the alpha byte that draw_light_get adds.
    EXPECT_FLOAT_EQ(device.ambient[2], 0x10 / 255.0f);
    Call("draw_set_lighting", {Num(1)});
    EXPECT_EQ(Call("draw_get_lighting").real, 1);
    EXPECT_EQ(RenderStateManager::GetRenderState(21), 1u);
    // A zero direction keeps the light as it was.
    Call("draw_light_define_direction", {Num(0), Num(0), Num(0), Num(0), Num(0xFF)});
    // The refusal covers the whole call: the new colour 0xFF is not taken either.
    EXPECT_EQ(Elements(Call("draw_light_get", {Num(0)})), (std::vector<double>{0, 0, 0, 0, -1, 1, 4294967295.0}));
    EXPECT_EQ(Call("draw_flush").real, 0);
    EXPECT_EQ(Call("draw_texture_flush").real, 0);
}

// draw_texture_flush puts a graphics line (kind 4) on the debugger's console
// in the layer format, and none for quiet data files or the legacy format.
TEST_F(GpuStateTest, TextureFlushIsALineOfTheDebuggerConsole) {
    using Lines = std::vector<DebugLinesCapture::Line>;
    DebugLinesCapture debugger;
    struct Case {
        bool layerFormat;
        uint8_t debuggerOff;
        Lines lines;
    };
    const Case cases[] = {
        {true, 0, {{4, "Flushed all textures"}}},
        {true, 1, {}},
        {false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layer format " << c.layerFormat << ", quiet " << int(c.debuggerOff));
        Run_SetGameSpeedMode(c.layerFormat);
        // The flag is set per row along with the speed mode, because the line needs both the layer
        // format and a data file that is not quiet.
        g_GameDataFile.debuggerOff = c.debuggerOff;
        EXPECT_EQ(Call("draw_texture_flush").real, 0);
        // The later rows expect an empty list, so a line left over from the first row would fail
        // them.
        EXPECT_EQ(debugger.Take(), c.lines);
    }
    // These two globals are not covered by the fixture's TearDown, so the test restores them
    // itself.
    Run_SetGameSpeedMode(false);
    g_GameDataFile.debuggerOff = 0;
}

// A white quad with normals towards the viewer, lit by the ambient colour
// and then by a directional light along the view.
TEST_F(GpuStateTest, LitVerticesTakeTheAmbientAndLightColours) {
    GRTexture* target = gpu_test::OpenPixelTarget(32, 32, 0xFF000000);
    ASSERT_NE(target, nullptr);
    // The layout has to match the stride of 36 given to the vertex builder: six floats of position
    // and normal are 24 bytes, the colour 4 and the texture coordinates 8.
    struct V36 {
        float x, y, z, nx, ny, nz;
        uint32_t colour;
        float u, v;
    };
    const auto quad = [] {
        V36* v = static_cast<V36*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLESTRIP, nullptr, 36, 4));
        // Strip order, left to right and then down. The square spans 4 to 28, so the pixel read at
        // (16, 16) lies well inside it.
        const float xy[4][2] = {{4, 4}, {28, 4}, {4, 28}, {28, 28}};
        for (int i = 0; i < 4; ++i) v[i] = V36{xy[i][0], xy[i][1], 0, 0, 0, -1, 0xFFFFFFFFu, 0, 0};
        // Flushing here draws the quad under the lights set at that moment, before the caller
        // reads the pixel or changes them.
        VertexBuilder_Flush();
    };
    // The quads are drawn over each other at the same depth, so a depth test could reject the
    // later ones and leave an old colour in place.
    RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
    Call("draw_set_lighting", {Num(1)});
    Call("draw_light_define_ambient", {Num(0x000080)});
    quad();
    EXPECT_EQ(gpu_test::ReadTexture(target, 16, 16, 1, 1).at(0), (Rgba{128, 0, 0, 255}));
    Call("draw_light_define_direction", {Num(1), Num(0), Num(0), Num(1), Num(0x00FF00)});
    Call("draw_light_enable", {Num(1), Num(1)});
    quad();
    // The light travels along +z straight into a normal of -z, so it counts in full: ambient red
    // 128 plus green 255 on a white surface.
    EXPECT_EQ(gpu_test::ReadTexture(target, 16, 16, 1, 1).at(0), (Rgba{128, 255, 0, 255}));
    // Turned away from the surface it adds nothing.
    Call("draw_light_define_direction", {Num(1), Num(0), Num(0), Num(-1), Num(0x00FF00)});
    quad();
    EXPECT_EQ(gpu_test::ReadTexture(target, 16, 16, 1, 1).at(0), (Rgba{128, 0, 0, 255}));
    Call("draw_set_lighting", {Num(0)});
    quad();
    // With lighting off the vertex colour is used as it is, although the ambient colour and light
    // 1 are still defined.
    EXPECT_EQ(gpu_test::ReadTexture(target, 16, 16, 1, 1).at(0), (Rgba{255, 255, 255, 255}));
    gpu_test::FreeTarget(target);
}

}  // namespace

}  // namespace GpuState_test
