// o_view: the fonts, the 1200 x 720 surface and the window that becomes
// 1200 x 720 one step after creation and centred two steps later, F1 to F4,
// and the 400 x 240 view every room start sets up.
#include <string>

#include "gamecode/front_end/FrontEndFixture.h"

namespace frontend {
namespace View_test {
namespace {

TWL_FUNCTION(window_get_width);
TWL_FUNCTION(window_get_height);
TWL_FUNCTION(window_get_x);
TWL_FUNCTION(window_get_y);
TWL_FUNCTION(display_get_width);
TWL_FUNCTION(display_get_height);
TWL_FUNCTION(surface_get_width);
TWL_FUNCTION(surface_get_height);
TWL_FUNCTION(display_get_gui_width);
TWL_FUNCTION(display_get_gui_height);
TWL_FUNCTION(camera_get_view_width);
TWL_FUNCTION(camera_get_view_height);
TWL_FUNCTION(font_exists);
TWL_FUNCTION(font_get_size);

namespace object = zandorin::object;
namespace room = zandorin::room;
using twl::Value;

struct Size {
    double w, h;
    bool operator==(const Size& o) const { return w == o.w && h == o.h; }
};
// Lets a failed comparison print sizes in the form 1200 x 720.
std::ostream& operator<<(std::ostream& os, const Size& s) { return os << s.w << " x " << s.h; }

class View : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        view = Make(object::o_view);
    }
    // The built-in functions are called from inside the view instance's code, and the result is
    // carried out through v, which stays -1 if the body does not run.
    double Number(const std::function<Value()>& f) {
        double v = -1;
        RunOn(view, [&] { v = f().AsReal(); });
        return v;
    }
    Size Window() { return {Number([] { return window_get_width(); }), Number([] { return window_get_height(); })}; }
    Size Surface() {
        // The surface is looked up from the global inside each call, so no handle is kept from one
        // frame to the next.
        return {Number([] { return surface_get_width(twl::global[game::application_surface]); }),
                Number([] { return surface_get_height(twl::global[game::application_surface]); })};
    }
    void Frame() { ASSERT_TRUE(game.Step(1)) << game.Error(); }
    int view = -1;
};

TEST_F(View, CreateSetsTheSurfaceGuiAndFonts) {
    EXPECT_EQ(game.InstanceNumber(view, "persistent"), 1);
    Frame();  // the application surface is made by the first draw
    EXPECT_EQ(Surface(), (Size{1200, 720}));
    EXPECT_EQ((Size{Number([] { return display_get_gui_width(); }), Number([] { return display_get_gui_height(); })}),
              (Size{400, 240}));
    // The two sizes differ, so fonts swapped between en and zh would fail. An index of 0 or more
    // also rules out -1, the default font that the fake view of the screen tests uses.
    const std::pair<const char*, double> fonts[] = {{"en", 6}, {"zh", 8}};
    for (const auto& [name, size] : fonts) {
        const double font = game.InstanceNumber(view, name);
        EXPECT_GE(font, 0) << name;
        EXPECT_TRUE(Number([&] { return Value(font_exists(font)); }) > 0.5) << name;
        EXPECT_EQ(Number([&] { return font_get_size(font); }), size) << name;
    }
}

TEST_F(View, TheWindowIsSizedAfterOneStepAndCentredTwoLater) {
    // Kept only for the failure message, to show whether the window had changed at all.
    const Size before = Window();
    Frame();
    EXPECT_EQ(Window(), (Size{1200, 720})) << "before: " << before;
    Frame();
    Frame();
    const double dw = Number([] { return display_get_width(); });
    const double dh = Number([] { return display_get_height(); });
    // Half the space left over goes before the window, rounded down: on a display 1920 wide x is
    // 360, and with an odd remainder such as 167 it is 83.
    EXPECT_EQ(Number([] { return window_get_x(); }), std::floor((dw - 1200) / 2));
    EXPECT_EQ(Number([] { return window_get_y(); }), std::floor((dh - 720) / 2));
}

TEST_F(View, FunctionKeysSizeTheWindow) {
    struct Case {
        std::vector<int> keys;
        Size window;
    };
    // F1 to F4 are codes 112 to 115 and give 1, 2, 3 and 4 times 400 x 240. When two are held, the
    // lower one wins, whichever was set first: 112 with 115 gives 400 x 240, and 115 with 113
    // gives 800 x 480.
    const Case cases[] = {
        {{113}, {800, 480}},  {{112}, {400, 240}},           {{115}, {1600, 960}},
        {{114}, {1200, 720}}, {{112, 115}, {400, 240}},      {{115, 113}, {800, 480}},
        {{116}, {1200, 720}},  // F5 changes nothing
    };
    for (int i = 0; i < 3; ++i) Frame();  // past the start-up sizing
    for (const Case& c : cases) {
        // From a known size, so that a key that changes nothing is seen.
        RunOn(view, [] { game::window_set_size(1200, 720); });
        for (int key : c.keys) game.SetKey(key, true);
        Frame();
        EXPECT_EQ(Window(), c.window) << "first key " << c.keys[0];
        // The surface stays 1200 x 720 whatever the window.
        EXPECT_EQ(Surface(), (Size{1200, 720}));
        // A further frame without keys shows that the size stays after the release and is not tied
        // to the key being held.
        game.ReleaseAllKeys();
        Frame();
        EXPECT_EQ(Window(), c.window) << "held no more";
    }
}

TEST_F(View, EveryRoomStartShowsA400By240View) {
    // The view is switched off and its camera shrunk to 200 x 100 before the room changes, so the
    // values checked below cannot simply be left over from the first setup.
    RunOn(view, [] {
        twl::global[game::view_enabled] = false;
        game::camera_set_view_size(twl::global[game::view_camera][0], 200, 100);
        game::room_goto(room::r_spare);
    });
    Frame();
    Frame();
    // The list must hold exactly the old id: the view was carried into the new room, and no second
    // one was made there.
    EXPECT_EQ(game.InstancesOf(object::o_view), (std::vector<int>{view}));
    EXPECT_TRUE(Number([] { return Value(twl::global[game::view_enabled]); }) > 0.5);
    EXPECT_TRUE(Number([] { return Value(twl::global[game::view_visible][0]); }) > 0.5);
    // Looked up again for each size, so the camera read is the one the new room uses.
    const auto camera = [] { return Value(twl::global[game::view_camera][0]); };
    EXPECT_EQ((Size{Number([&] { return camera_get_view_width(camera()); }),
                    Number([&] { return camera_get_view_height(camera()); })}),
              (Size{400, 240}));
}

}  // namespace
}  // namespace View_test
}  // namespace frontend
