// The global bodies' bindings, and the "common" helpers: text with and
// without shadows in the o_view fonts, numbers with leading zeros, the F1-F4
// window sizes, blink and frame timers on global time, the sine swing, fades,
// layer scrolling, rectangle collision, spawning and sprite drawing. Draws
// are made in o_boy's Draw (the Draw hook) and read from the harness's
// records.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gamecode/library/LibraryFixture.h"
#include "graphics/device/GR_D3D.h"

namespace libtest {
namespace Common_test {
namespace {

TWL_FUNCTION(draw_text);
TWL_FUNCTION(draw_get_alpha);
TWL_FUNCTION(layer_get_x);
TWL_FUNCTION(layer_get_y);

namespace object = zandorin::object;
using twl::Value;
constexpr uint32_t kWhite = 0xFFFFFF;

class Common : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        boy = Place(object::o_boy, 100, 100);
    }
    // An o_view holding the two fonts the game makes from its font files.
    void View() {
        view = Place(object::o_view, 0, 0);
        RunOn(view, [&] {
            twl::me[game::en] = game::font_add("dat1", 6, false, false, 32, 127);
            twl::me[game::zh] = game::font_add("dat2", 8, false, false, 32, 127);
        });
        en = static_cast<int>(Num(view, "en"));
        zh = static_cast<int>(Num(view, "zh"));
    }
    std::vector<TextRecord> DrawTexts(const std::function<void()>& draw) {
        g_draw = [&](CInstance*) { draw(); };
        game.ClearRecords();
        EXPECT_TRUE(game.Step(1)) << game.Error();
        g_draw = nullptr;
        return game.TextsInFrame(game.Frame());
    }
    int boy = -1, view = -1, en = -1, zh = -1;
};

// ---- the global bodies ----

// background_x and background_y are bound too, but those names are also the
// runtime's legacy background variables, which the names resolve to: their
// binding reaches the builtin, not a global of the game's.
TEST_F(Common, EveryLibraryFunctionIsBoundInAGlobal) {
    const char* const names[] = {
        "window_size", "num_string", "show_text", "show_en_text", "show_zh_text", "show_shadow_text",
        "show_en_shadow_text", "show_zh_shadow_text", "create", "draw_spr", "less_time", "num_time", "draw_black",
        "draw_view", "swing", "coll_rect", "anim_init", "anim_add", "anim_switch",
        "anim_switch_keep", "anim_switch_force", "anim_restart", "anim_update", "anim_destroy", "anim_end", "macros",
        "cam_set_pos", "cam_y_add", "cam_x", "cam_y", "x_in_cam", "set_mask", "init_spd", "deact_hitbox",
        "destroy_hook", "act_hitbox", "sync_hitbox", "sync_hook", "in_view", "is_come", "view_dir",
        "find_near_player", "nearest_player", "face_tag", "on_land", "pos_land", "player_live", "player_on_me",
        "move_x", "player_move_y", "move_y", "clean_stage", "check_tag", "add_sp"};
    for (const char* name : names) {
        RValue v;
        ASSERT_TRUE(game.ReadGlobal(name, &v)) << name;
        EXPECT_EQ(v.Kind(), VALUE_STRUCT) << name << " holds no method";
    }
    // Called through the bound method.
    ASSERT_TRUE(game.SetGlobal("time", 9));
    RunOn(boy, [] {
        EXPECT_TRUE(twl::global[game::less_time](8, 4));
        EXPECT_EQ(twl::global[game::num_string](42, 4), Value("0042"));
    });
}

// The authoring layer's member elements, as the state machine reads its
// records' arrays: read, written, grown, and through an object target.
TEST_F(Common, MemberElementsReadAndWrite) {
    RunOn(boy, [] {
        const Value record = twl::Struct{{"image", twl::Array{1, 2, 3}}};
        EXPECT_TRUE(record[game::image][2] == 3);
        record[game::image][1] = 7;
        EXPECT_TRUE(record[game::image][1] == 7);
        record[game::image][4] = 9;
        EXPECT_TRUE(game::array_length(record[game::image]) == 5);
        EXPECT_TRUE(record[game::image][0] + record[game::image][1] == 8);
        twl::me[game::hp] = twl::Array{0, 0};
        twl::obj(object::o_boy)[game::hp][1] = 4;
        EXPECT_TRUE(twl::me[game::hp][1] == 4);
    });
    // An index beyond the array is the runtime's error.
    g_step = [](CInstance*) {
        const Value record = twl::Struct{{"image", twl::Array{1}}};
        Value v = record[game::image][3];
    };
    EXPECT_FALSE(game.Step(1));
}

// ---- text ----

TEST_F(Common, NumStringTable) {
    struct Case {
        double value, digits;
        const char* text;
    };
    const Case cases[] = {{7, 3, "007"}, {1234, 3, "1234"}, {5, 0, "5"}, {0, 2, "00"}, {-3, 3, "0-3"}, {42, -1, "42"}};
    for (const Case& c : cases)
        EXPECT_EQ(CallOn(boy, twl_Script_num_string, c.value, c.digits), Value(c.text)) << c.value << ", " << c.digits;
}

TEST_F(Common, ShadowTextDrawsTheShadowThenTheText) {
    View();
    struct Case {
        const char* what;
        std::function<void()> call;
        double x, y, scale;
        uint32_t colour, shadow;
        int font, halign;
    };
    const Case cases[] = {
        {"three arguments: white on black, scale 1, English",
         [] { twl::Call(twl_Script_show_en_shadow_text, 50, 60, "HP"); }, 50, 60, 1, kWhite, 0, en, 0},
        {"explicit undefined takes the default",
         [] { twl::Call(twl_Script_show_en_shadow_text, 50, 60, "HP", Value(), Value(), Value(), 2, 2); }, 50, 60, 2,
         kWhite, 0, en, 0},
        {"Chinese, centred, coloured, at scale 2",
         [] { twl::Call(twl_Script_show_zh_shadow_text, 10, 20, "AB", 1, 0x00FF00, 0x0000FF, 2, 2, 0); }, 10, 20, 2,
         0x00FF00, 0x0000FF, zh, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<TextRecord> texts = DrawTexts(c.call);
        ASSERT_EQ(texts.size(), 4u);
        const double xs[] = {c.x + c.scale, c.x, c.x + c.scale, c.x};
        const double ys[] = {c.y, c.y + c.scale, c.y + c.scale, c.y};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(texts[i].x, xs[i]) << i;
            EXPECT_EQ(texts[i].y, ys[i]) << i;
            EXPECT_EQ(texts[i].font, c.font) << i;
            EXPECT_EQ(texts[i].halign, c.halign) << i;
            EXPECT_EQ(texts[i].xscale, c.scale) << i;
            EXPECT_EQ(texts[i].alpha, 1.0f) << i;
            for (uint32_t corner : texts[i].colours) EXPECT_EQ(corner, i < 3 ? c.shadow : c.colour) << i;
        }
    }
}

TEST_F(Common, PlainTextAndTheFontItLeavesSet) {
    View();
    std::vector<TextRecord> texts = DrawTexts([] { twl::Call(twl_Script_show_en_text, 5, 6, "GO"); });
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "GO");
    EXPECT_EQ(texts[0].font, en);
    EXPECT_EQ(texts[0].halign, 0);
    EXPECT_EQ(texts[0].colours[0], kWhite);
    EXPECT_EQ(texts[0].xscale, 1.0f);
    EXPECT_EQ(texts[0].angle, 0.0f);

    texts = DrawTexts([] {
        twl::Call(twl_Script_show_zh_text, 5, 6, "ZH", 2, 0x123456, 1, 3, 90);
        twl::Builtin(draw_text, 0, 0, "after");
    });
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].font, zh);
    EXPECT_EQ(texts[0].halign, 2);
    EXPECT_EQ(texts[0].colours[3], 0x123456u);
    EXPECT_EQ(texts[0].yscale, 3.0f);
    EXPECT_EQ(texts[0].angle, 90.0f);
    // The font and the alignment stay set for later draws.
    EXPECT_EQ(texts[1].font, zh);
    EXPECT_EQ(texts[1].halign, 2);
}

// Without an o_view there is no font to read: the runtime's error.
TEST_F(Common, EnglishTextWithoutTheViewObjectIsAScriptError) {
    g_draw = [](CInstance*) { twl::Call(twl_Script_show_en_text, 0, 0, "X"); };
    EXPECT_FALSE(game.Step(1));
    EXPECT_TRUE(game.Failed());
    bool named = false;
    for (const std::string& frame : game.ScriptError().stack) named |= frame.find("twl_Script_show_en_text") != std::string::npos;
    EXPECT_TRUE(named) << game.Error();
}

// ---- window, timing and screen ----

// The size window_size asks the window for (what the platform makes of it
// is the window layer's business).
TEST_F(Common, WindowSizeKeys) {
    struct Case {
        std::vector<int> keys;
        int width, height;
    };
    const Case cases[] = {
        {{112}, 400, 240}, {{113}, 800, 480}, {{114}, 1200, 720}, {{115}, 1600, 960}, {{113, 114}, 800, 480},
        {{114, 115}, 1200, 720},
    };
    auto asked = [] {
        int w = 0, h = 0;
        GR_GetRequestedClientSize(&w, &h);
        return std::make_pair(w, h);
    };
    g_step = [](CInstance*) { twl::Call(twl_Script_window_size); };
    // A key set before the room's first frame is not seen as pressed in it:
    // the cases start after one frame.
    ASSERT_TRUE(game.Step(1)) << game.Error();
    for (const Case& c : cases) {
        RunOn(boy, [] { game::window_set_size(123, 77); });
        for (int key : c.keys) game.SetKey(key, true);
        ASSERT_TRUE(game.Step(1)) << game.Error();
        EXPECT_EQ(asked(), std::make_pair(c.width, c.height)) << c.keys[0];
        // Held, not pressed again: nothing is asked.
        RunOn(boy, [] { game::window_set_size(123, 77); });
        ASSERT_TRUE(game.Step(1)) << game.Error();
        EXPECT_EQ(asked(), std::make_pair(123, 77));
        game.ReleaseAllKeys();
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
}

TEST_F(Common, TimersOnGlobalTime) {
    // less_time(8, 4): true at 0-3, false at 4-7, true at 8.
    // num_time(30, 10): 0 for 0-9, 1 for 10-19, 2 for 20-29, 0 at 30.
    for (int t = 0; t <= 31; ++t) {
        ASSERT_TRUE(game.SetGlobal("time", t));
        EXPECT_EQ(static_cast<bool>(CallOn(boy, twl_Script_less_time, 8, 4)), t % 8 < 4) << t;
        EXPECT_EQ(CallOn(boy, twl_Script_num_time, 30, 10).AsReal(), (t % 30) / 10) << t;
    }
    // A zero period is the runtime's error.
    ASSERT_TRUE(game.SetGlobal("time", 5));
    g_step = [](CInstance*) { twl::Call(twl_Script_less_time, 0, 1); };
    EXPECT_FALSE(game.Step(1));
    EXPECT_NE(game.Error().find("unable to mod by 0"), std::string::npos) << game.Error();
}

TEST_F(Common, SwingTable) {
    struct Case {
        double phase, steps, swingTime, expect;
    };
    const Case cases[] = {
        {0, 2, 0, 15}, {0, 2, 180, 20}, {0, 2, 360, 15}, {0, 2, 540, 10}, {90, 1, 0, 20},
        {0, 2, 181, 20},  // one degree every 2 counts
        {0, 1, 720, 15},  // a whole turn
    };
    for (const Case& c : cases) {
        Set(boy, "swing_time", c.swingTime);
        EXPECT_NEAR(CallOn(boy, twl_Script_swing, 10, 20, c.phase, c.steps).AsReal(), c.expect, 1e-9)
            << "phase " << c.phase << " steps " << c.steps << " swing_time " << c.swingTime;
    }
}

TEST_F(Common, FadesLeaveTheAlphaAtOne) {
    struct Case {
        const char* what;
        Value alpha;
        bool view;
        double after;
    };
    const Case cases[] = {
        {"draw_black 0 draws nothing", Value(0), false, 0.3},
        {"draw_black undefined draws nothing", Value(), false, 0.3},
        {"draw_black -1 draws nothing", Value(-1), false, 0.3},
        {"draw_black 0.5", Value(0.5), false, 1},
        {"draw_view 0", Value(0), true, 0.3},
        {"draw_view 0.5", Value(0.5), true, 1},
    };
    for (const Case& c : cases) {
        double after = -1;
        g_draw = [&](CInstance*) {
            game::draw_set_alpha(0.3);
            if (c.view)
                twl::Call(twl_Script_draw_view, c.alpha, 0xFFFFFF);
            else
                twl::Call(twl_Script_draw_black, c.alpha);
            after = twl::Builtin(draw_get_alpha).AsReal();
        };
        ASSERT_TRUE(game.Step(1)) << game.Error();
        EXPECT_NEAR(after, c.after, 1.0 / 255) << c.what;  // alpha is kept in 8 bits
    }
}

TEST_F(Common, DrawSprDrawsTheFrameOrTheCallersImage) {
    Set(boy, "image_index", 3);
    g_draw = [](CInstance*) {
        twl::Call(twl_Script_draw_spr, zandorin::sprite::spr_mask_47, 0, 30, 40, 1, 1);
        twl::Call(twl_Script_draw_spr, zandorin::sprite::spr_mask_47, -1, 50, 60, -1, 2);
    };
    ASSERT_TRUE(game.Step(1)) << game.Error();
    const std::vector<DrawRecord> draws = game.DrawsInFrame(game.Frame());
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].sprite, zandorin::sprite::spr_mask_47);
    EXPECT_EQ(draws[0].subimage, 0);
    EXPECT_EQ(draws[0].x, 30);
    EXPECT_EQ(draws[0].y, 40);
    // The mask sprite has one frame: the caller's image 3 wraps to it.
    EXPECT_EQ(draws[1].x, 50);
}

TEST_F(Common, BackgroundLayersByName) {
    double lx = -1, ly = -1;
    RunOn(boy, [&] {
        twl::Call(twl_Script_background_x, "background", -35);
        twl::Call(twl_Script_background_y, "Background", 12);
        twl::Call(twl_Script_background_x, "no such layer", 99);
        const Value layer = game::layer_get_id("Background");
        lx = twl::Builtin(layer_get_x, layer).AsReal();
        ly = twl::Builtin(layer_get_y, layer).AsReal();
    });
    EXPECT_EQ(lx, -35);
    EXPECT_EQ(ly, 12);
}

TEST_F(Common, CollRectNeverFindsTheCaller) {
    EXPECT_EQ(CallOn(boy, twl_Script_coll_rect, 0, 0, 400, 240, object::o_boy, false).AsReal(), -4);
    const int other = Place(object::o_boy, 300, 100);
    EXPECT_EQ(CallOn(boy, twl_Script_coll_rect, 0, 0, 400, 240, object::o_boy, false).AsReal(), other);
    EXPECT_EQ(CallOn(boy, twl_Script_coll_rect, 0, 0, 200, 240, object::o_boy, false).AsReal(), -4);
}

TEST_F(Common, CreateMakesAnInstanceAtDepthZero) {
    const Value made = CallOn(boy, twl_Script_create, 70, 80, object::o_enemy);
    const int id = static_cast<int>(made.AsReal());
    EXPECT_EQ(game.InstancesOf(object::o_enemy), std::vector<int>{id});
    EXPECT_EQ(Num(id, "x"), 70);
    EXPECT_EQ(Num(id, "y"), 80);
    EXPECT_EQ(Num(id, "depth"), 0);
}

}  // namespace
}  // namespace Common_test
}  // namespace libtest
