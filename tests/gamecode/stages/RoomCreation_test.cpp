// The room creation code on the game's own code: the placed boxes of the
// stage-0 rooms start hidden (3 hit points, never drawn), the placed enemies
// wait for the view to pass them, and the circling platforms of r_stage0c
// start at their angles and turn one degree in the room's first step.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "GameLinkage.h"
#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace RoomCreation_test {
namespace {

constexpr int kBoxSprite = 162;  // the item boxes' sprite


class RoomCreation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error(); }
    double Num(int id, const char* name) const { return game.InstanceNumber(id, name); }
    GameHarness game;
};

struct HiddenBox {
    const char* name;
    int room;
    int object;
    double x, y;
};

class RoomCreationBoxes : public RoomCreation, public testing::WithParamInterface<HiddenBox> {};

// The box is hidden: hp 3 instead of 1, not visible, and no draw of the box
// sprite at its place while the view is on it.
TEST_P(RoomCreationBoxes, StartHidden) {
    const HiddenBox c = GetParam();
    ASSERT_TRUE(game.EnterRoomWithControllers(c.room)) << game.Error();
    const std::vector<int> boxes = game.InstancesOf(c.object);
    ASSERT_EQ(boxes.size(), 1u);
    const int box = boxes[0];
    EXPECT_EQ(Num(box, "x"), c.x);
    EXPECT_EQ(Num(box, "hp"), 3);
    EXPECT_EQ(Num(box, "visible"), 0);
    // The view on the box: the camera is pinned there for a few frames.
    RunOn(game.InstancesOf(zandorin::object::o_view).at(0), [&] {
        const twl::Value s = game::instance_find(game::o_stage, 0);
        const double cx = std::max(0.0, c.x - 200);
        s[game::min_x] = cx;
        s[game::max_x] = cx;
    });
    ASSERT_TRUE(game.Step(5)) << game.Error();
    double camX = NAN;
    RunOn(game.InstancesOf(zandorin::object::o_view).at(0), [&] { camX = twl::Call(twl_Script_cam_x).AsReal(); });
    ASSERT_LE(camX, c.x);
    ASSERT_GE(camX + 400, c.x);
    for (const DrawRecord& d : game.Draws())
        EXPECT_FALSE(d.sprite == kBoxSprite && d.x == c.x && d.y == c.y) << "drawn in frame " << d.frame;
    EXPECT_EQ(Num(box, "hp"), 3);
}

INSTANTIATE_TEST_SUITE_P(Stage0, RoomCreationBoxes,
                         testing::Values(HiddenBox{"r_stage0a", zandorin::room::r_stage0a, zandorin::object::o_box_potion2, 1600, 167},
                                         HiddenBox{"r_stage0b", zandorin::room::r_stage0b, zandorin::object::o_box_dart, 1200, 591},
                                         HiddenBox{"r_stage0c", zandorin::room::r_stage0c, zandorin::object::o_box_bomb, 2000, 143}),
                         [](const testing::TestParamInfo<HiddenBox>& info) { return std::string(info.param.name); });

// The waiting enemies of r_stage0b and r_stage0c: in 1 over the enemy
// parent's 0.
TEST_F(RoomCreation, PlacedEnemiesWaitForTheViewToPass) {
    ASSERT_TRUE(game.EnterRoomWithControllers(zandorin::room::r_stage0b)) << game.Error();
    const std::vector<int> walkers = game.InstancesOf(zandorin::object::o_enemy01);
    ASSERT_EQ(walkers.size(), 4u);
    for (int id : walkers) EXPECT_EQ(Num(id, "in"), 1);
    RunOn(walkers[0], [] { game::room_goto(game::r_stage0c); });
    ASSERT_TRUE(game.Step(1)) << game.Error();
    ASSERT_EQ(game.Room(), zandorin::room::r_stage0c);
    const std::vector<int> more = game.InstancesOf(zandorin::object::o_enemy01);
    ASSERT_EQ(more.size(), 2u);
    for (int id : more) EXPECT_EQ(Num(id, "in"), 1);
}

// The 25 circling platforms: centre, radius 56 and start angle from their
// entries; one step later each stands at its start angle - 1 on its circle.
TEST_F(RoomCreation, CirclingPlatformsStartAtTheirAnglesAndTurn) {
    const double table[25][3] = {{368, 112, 0},   {368, 112, 180},  {624, 224, 0},    {624, 224, 180},  {1184, 0, 0},
                                 {1408, 128, 0},  {1408, 128, 180}, {1680, 216, 180}, {1680, 216, 0},   {1680, 16, 0},
                                 {2224, 240, 0},  {2648, 248, 0},   {2648, 248, 180}, {2832, 216, 90},  {2736, 48, 0},
                                 {2832, 216, 0},  {3056, 8, 0},     {3056, 8, 180},   {3848, 216, 0},   {3848, 216, 180},
                                 {3872, 16, 0},   {3360, 240, 0},   {3360, 240, 180}, {3472, 80, 90},   {3472, 80, 270}};
    ASSERT_TRUE(game.EnterRoomWithControllers(zandorin::room::r_stage0c)) << game.Error();
    const std::vector<int> plats = game.InstancesOf(zandorin::object::o_plat00);
    ASSERT_EQ(plats.size(), 25u);
    // Placement order is entry order.
    for (size_t k = 0; k < plats.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Num(plats[k], "ox"), table[k][0]);
        EXPECT_EQ(Num(plats[k], "oy"), table[k][1]);
        EXPECT_EQ(Num(plats[k], "radius"), 56);
        EXPECT_EQ(Num(plats[k], "angle"), table[k][2]);
    }
    ASSERT_TRUE(game.Step(1)) << game.Error();
    const double rad = M_PI / 180;
    for (size_t k = 0; k < plats.size(); ++k) {
        SCOPED_TRACE(k);
        const double a = table[k][2] - 1;
        EXPECT_EQ(Num(plats[k], "angle"), a);
        EXPECT_NEAR(Num(plats[k], "x"), table[k][0] + 56 * std::cos(a * rad), 1e-3) << "positions are single precision";
        EXPECT_NEAR(Num(plats[k], "y"), table[k][1] - 56 * std::sin(a * rad), 1e-3);
    }
    // Entry 0 just below the rightmost point of its circle, entry 1 just
    // above the leftmost.
    EXPECT_GT(Num(plats[0], "y"), 112);
    EXPECT_LT(Num(plats[1], "y"), 112);
}

}  // namespace
}  // namespace RoomCreation_test
}  // namespace stagetest
