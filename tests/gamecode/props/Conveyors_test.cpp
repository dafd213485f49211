// The conveyors: platforms that stay put and drag the players standing on
// them. Geometry from the data: o_plat03's frame is 32 x 16 and o_plat07's,
// o_plat08's and the belt pieces' 16 x 16, all with the origin at the top
// left; a conveyor at (100, 150) with scale s covers columns 100 to
// 100 + 32s - 1 (o_plat03) or 100 + 16s - 1, rows 150 to 165. A player's
// body is mask 47 with hw 6 (columns x - 6 to x + 5, feet at y).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gamecode/props/PropsFixture.h"
#include "graphics/device/Present.h"
#include "platform/Gpu.h"

namespace propstest {
namespace Conveyors_test {
namespace {

using namespace zandorin::object;

constexpr double kX = 100, kTop = 150;

class Conveyors : public PropsTest {
protected:
    // A conveyor as a room places it: its scale set before its Create runs.
    int Conveyor(int object, double scale, double x = kX, double y = kTop) {
        int id = -1;
        RunOn(stage, [&] {
            id = twl::Value(game::instance_create_depth(x, y, 0, object, twl::Struct{{"image_xscale", scale}})).AsInt32();
        });
        EXPECT_EQ(Num(id, "image_xscale"), scale);
        return id;
    }
    // A held player (its own events do not run) in the posture given.
    int Rider(double x, double y, double animEvent, int n = 0) {
        const int b = Boy(x, y, n);
        Set(b, "anim_event", animEvent);
        return b;
    }
};

struct DragCase {
    const char* name;
    int object;
    double scale;  // o_plat03 pieces are 32 pixels, the others' 16
    double spd, imageSpeed;
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

class ConveyorDrag : public Conveyors, public ::testing::WithParamInterface<DragCase> {};

// Every conveyor drags a standing player by its spd each step and runs its
// belt one frame every two steps, forwards or backwards; a player in the air
// is not dragged.
TEST_P(ConveyorDrag, DragsAStandingPlayerBySpdEachStep) {
    const DragCase& c = GetParam();
    g_holdPlayers = true;
    const int belt = Conveyor(c.object, c.scale);
    EXPECT_EQ(Num(belt, "spd"), c.spd);
    EXPECT_EQ(Num(belt, "image_speed"), c.imageSpeed);
    EXPECT_EQ(Num(belt, "depth"), 9);
    const int standing = Rider(kX + 24, kTop - 1, 2);
    const int flying = Rider(kX + 24, kTop - 1, 3, 1);
    Run(5);
    EXPECT_NEAR(Num(standing, "x"), kX + 24 + 5 * c.spd, 1e-4);  // x is single precision
    EXPECT_EQ(Num(standing, "y"), kTop - 1);
    EXPECT_EQ(Num(flying, "x"), kX + 24);
    EXPECT_EQ(Num(belt, "x"), kX);
    EXPECT_EQ(Num(belt, "y"), kTop);
    // Image 0, then a frame every two steps: 2.5 frames after 5 steps.
    const double image = Num(belt, "image_index");
    EXPECT_NEAR(image, c.imageSpeed > 0 ? 2.5 : 1.5, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Objects, ConveyorDrag,
                         ::testing::Values(DragCase{"o_plat03", o_plat03, 3, 1, 0.5},
                                           DragCase{"o_plat03r", o_plat03r, 3, -1, -0.5},
                                           DragCase{"o_plat07", o_plat07, 6, -0.6, 0.5},
                                           DragCase{"o_plat07a", o_plat07a, 6, 0.6, -0.5},
                                           DragCase{"o_plat08", o_plat08, 6, 0.6, 0.5},
                                           DragCase{"o_plat08a", o_plat08a, 6, -0.6, -0.5}),
                         [](const ::testing::TestParamInfo<DragCase>& i) { return std::string(i.param.name); });

struct StandCase {
    const char* name;
    double x, y, animEvent;
    bool dragged;
};

void PrintTo(const StandCase& c, std::ostream* os) { *os << c.name; }

class ConveyorStand : public Conveyors, public ::testing::WithParamInterface<StandCase> {};

// The standing test on o_plat03 of scale 3 (columns 100 to 195): the
// ground posture, feet above the top, and a point 4 under either edge of the
// body on the belt; one edge is enough.
TEST_P(ConveyorStand, WhoIsDragged) {
    const StandCase& c = GetParam();
    g_holdPlayers = true;
    Conveyor(o_plat03, 3);
    const int p = Rider(c.x, c.y, c.animEvent);
    Run(1);
    EXPECT_EQ(Num(p, "x"), c.dragged ? c.x + 1 : c.x);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConveyorStand,
    ::testing::Values(StandCase{"standing", 150, kTop - 1, 2, true},
                      // only the left edge (x - 6) over column 195, the last one
                      StandCase{"left_edge_only", 195 + 6, kTop - 1, 2, true},
                      StandCase{"left_edge_off", 196 + 6, kTop - 1, 2, false},
                      // only the right edge (x + 5) over column 100, the first one
                      StandCase{"right_edge_only", 100 - 5, kTop - 1, 2, true},
                      StandCase{"right_edge_off", 99 - 5, kTop - 1, 2, false},
                      StandCase{"feet_level_with_top", 150, kTop, 2, false},
                      StandCase{"probe_above_belt", 150, kTop - 5, 2, false},
                      StandCase{"in_the_air", 150, kTop - 1, 3, false},
                      StandCase{"hanging", 150, kTop - 1, 4, false}),
    [](const ::testing::TestParamInfo<StandCase>& i) { return std::string(i.param.name); });

// Two players on one belt are both dragged by the full spd; a wall stops the
// one it meets, flush against it, and not the other.
TEST_F(Conveyors, TwoPlayersEachDraggedAndStoppedOnTheirOwn) {
    g_holdPlayers = true;
    Conveyor(o_plat03, 6);  // columns 100 to 291
    Place(o_solid, 240, kTop - 16);  // columns 240 to 255 above the belt
    const int near = Rider(232.5, kTop - 1, 2);  // right edge at 237.5: 2.5 from the wall
    const int far = Rider(150, kTop - 1, 2, 1);
    Run(5);
    EXPECT_EQ(Num(near, "x"), 234);  // columns up to 239: flush against the wall
    EXPECT_EQ(Num(far, "x"), 155);
}

// The game's own player standing still on o_plat03 drifts right a pixel a
// step; from the step its posture leaves the ground (a jump) it is no longer
// dragged, and it lands on the belt and drifts again.
TEST_F(Conveyors, AJumpLeavesTheBeltsDrag) {
    Conveyor(o_plat03, 10);  // columns 100 to 419
    const int p = Boy(150, kTop - 1);
    Run(30);  // its entrance
    ASSERT_EQ(Num(p, "anim_event"), 2);
    const double x0 = Num(p, "x");
    Run(10);
    EXPECT_EQ(Num(p, "x"), x0 + 10);
    std::vector<double> xs, events;
    Run(
        80, [&](int) {
            xs.push_back(Num(p, "x"));
            events.push_back(Num(p, "anim_event"));
        },
        [](int k) {
            movetest::Keys keys;
            keys.jump = k <= 3;
            return keys;
        });
    size_t left = 0;
    while (left < events.size() && events[left] == 2) ++left;
    ASSERT_LT(left, events.size()) << "never left the ground";
    size_t landed = left;
    while (landed < events.size() && events[landed] != 2) ++landed;
    ASSERT_LT(landed + 3, events.size()) << "never landed again";
    // Off the ground it keeps its x (no key held); back on, it drifts again.
    for (size_t k = left + 1; k < landed; ++k) EXPECT_EQ(xs[k], xs[k - 1]) << k;
    EXPECT_EQ(xs[landed + 2] - xs[landed + 1], 1);
    EXPECT_EQ(Num(p, "y"), kTop - 1);
}

// The belt's pieces as recorded drawn (sprite, frame, position), by scale.
struct DrawCase {
    const char* name;
    int object;
    double scale;
    std::vector<std::pair<int, double>> pieces;  // sprite, x (y is the conveyor's)
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class ConveyorDraw : public Conveyors, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(ConveyorDraw, PiecesAtTheirPixels) {
    const DrawCase& c = GetParam();
    const int belt = Conveyor(c.object, c.scale);
    Run(5);
    std::vector<DrawRecord> drawn;
    for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
        if (d.sprite == 139 || d.sprite == 3 || d.sprite == 153 || d.sprite == 38) drawn.push_back(d);
    const double image = std::floor(Num(belt, "image_index"));
    ASSERT_EQ(drawn.size(), c.pieces.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn[i].sprite, c.pieces[i].first);
        EXPECT_EQ(drawn[i].subimage, image);
        EXPECT_EQ(drawn[i].x, c.pieces[i].second);
        EXPECT_EQ(drawn[i].y, kTop);
        EXPECT_EQ(drawn[i].xscale, 1);
    }
}

// Sprites: o_plat03 139 (the half piece is its part at left 16), the belt
// ends 3 and 153, the middle 38.
INSTANTIATE_TEST_SUITE_P(
    Scales, ConveyorDraw,
    ::testing::Values(DrawCase{"plat03_3", o_plat03, 3, {{139, 100}, {139, 132}, {139, 164}}},
                      DrawCase{"plat03_2_5", o_plat03, 2.5, {{139, 116}, {139, 148}, {139, 100}}},
                      DrawCase{"plat03_0_5", o_plat03, 0.5, {{139, 100}}},
                      DrawCase{"plat03r_1", o_plat03r, 1, {{139, 100}}},
                      DrawCase{"plat07_4", o_plat07, 4, {{3, 100}, {153, 148}, {38, 116}, {38, 132}}},
                      DrawCase{"plat07_2", o_plat07, 2, {{3, 100}, {153, 116}}},
                      DrawCase{"plat07_1", o_plat07, 1, {{3, 100}, {153, 100}}},
                      DrawCase{"plat07a_3", o_plat07a, 3, {{3, 100}, {153, 132}, {38, 116}}}),
    [](const ::testing::TestParamInfo<DrawCase>& i) { return std::string(i.param.name); });

// What the window shows when a frame is presented (RGBA rows, top first).
struct Shown {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};
Shown g_shown;
void TakeShown() {
    Gpu_DrawableSize(&g_shown.w, &g_shown.h);
    g_shown.rgba.assign(static_cast<size_t>(g_shown.w) * g_shown.h * 4, 0);
    if (!Gpu_ReadPixels(nullptr, 0, 0, g_shown.w, g_shown.h, g_shown.rgba.data())) g_shown.rgba.clear();
}

// On the window: a belt of scale 0.5 shows the right half of its frame in
// columns x to x + 15 and nothing after; the same half as a whole piece
// shows at x + 16 to x + 31 (the view is the window, 1:1).
TEST_F(Conveyors, HalfPieceOnTheWindowIsTheFramesRightHalf) {
    GameHarness::SetPixelsDrawn(true);
    struct Restore {
        ~Restore() {
            GR_SetPresentObserver(nullptr);
            GameHarness::SetPixelsDrawn(false);
        }
    } restore;
    Conveyor(o_plat03, 0.5, 100, 40);
    Conveyor(o_plat03, 1, 200, 40);
    GR_SetPresentObserver(TakeShown);
    Run(1);
    ASSERT_EQ(g_shown.w, GameHarness::kWindowWidth);
    ASSERT_EQ(g_shown.h, GameHarness::kWindowHeight);
    ASSERT_FALSE(g_shown.rgba.empty());
    int differ = 0, drawn = 0, beyond = 0;
    for (int y = 40; y < 56; ++y) {
        for (int i = 0; i < 16; ++i) {
            const uint8_t* half = g_shown.At(100 + i, y);
            const uint8_t* whole = g_shown.At(216 + i, y);
            differ += half[0] != whole[0] || half[1] != whole[1] || half[2] != whole[2];
            drawn += half[0] + half[1] + half[2] > 0;
            const uint8_t* after = g_shown.At(116 + i, y);
            beyond += after[0] + after[1] + after[2] > 0;
        }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(drawn, 16 * 16 / 2);
    EXPECT_EQ(beyond, 0) << "the half piece is 16 pixels wide";
}

// o_plat08 has no drawing of its own: its frame stretched by its scale.
TEST_F(Conveyors, Plat08IsDrawnStretched) {
    Conveyor(o_plat08a, 5);
    Run(1);
    std::vector<DrawRecord> drawn;
    for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
        if (d.sprite == 148) drawn.push_back(d);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].x, kX);
    EXPECT_EQ(drawn[0].xscale, 5);
}

}  // namespace
}  // namespace Conveyors_test
}  // namespace propstest
