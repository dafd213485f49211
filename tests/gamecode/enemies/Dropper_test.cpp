// The dropper (o_enemy06): once in play it hides 30 steps at its anchor line
// (untouchable), lowers itself by its sprite's height at 0.5 a step, drops
// o_blt_e00 at step 15 of a 55-step "shot" (its side fixed from the nearest
// player then; level in x gives -1), and rises back to the line.
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace enemytest {
namespace Dropper_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFeet = 199;
constexpr double kEX = 200, kOY = 60;

class Dropper : public RegularEnemyTest {
protected:
    int Made() { return Place(obj::o_enemy06, kEX, kOY + 1); }
};

// The whole cycle: hide 30, down 2h, shot 55, up 2h, hide.
TEST_F(Dropper, HideDownShotUp) {
    const int p = Player(kEX + 50, kFeet);
    (void)p;
    const int e = Made();
    EXPECT_EQ(Num(e, "hp"), 8);
    EXPECT_EQ(Num(e, "oy"), kOY);
    const double h = Num(e, "sprite_height");
    ASSERT_GT(h, 0);
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "hide");
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 1);
    Play(28);  // its waking step is the hide's first
    ASSERT_EQ(Text(e, "anim"), "hide");
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "down");
    EXPECT_EQ(Num(e, "miss"), 0);
    const int down = static_cast<int>(2 * h);
    Play(down - 1);
    EXPECT_EQ(Text(e, "anim"), "down");
    EXPECT_EQ(Num(e, "y"), kOY + h - 0.5);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "shot");
    EXPECT_EQ(Num(e, "y"), kOY + h);
    const int64_t since = game.Frame();
    Play(55);
    EXPECT_EQ(Text(e, "anim"), "up");
    const std::vector<InstanceRecord> shots = CreatedOf(obj::o_blt_e00, since);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].frame - since, 14);  // the step it reached the bottom is the shot's first
    EXPECT_EQ(shots[0].x, kEX);
    EXPECT_EQ(shots[0].y, kOY + h);
    Play(down - 2);  // it rose 0.5 in the last of those 55 steps
    EXPECT_EQ(Text(e, "anim"), "up");
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "hide");
    EXPECT_EQ(Num(e, "y"), kOY);
    EXPECT_EQ(Num(e, "miss"), 1);
}

struct SideCase {
    const char* name;
    bool player;
    double dx;     // the player's x from the enemy's
    double side;   // the shot's xd / image_xscale
};

class DropperSide : public Dropper, public ::testing::WithParamInterface<SideCase> {};

TEST_P(DropperSide, FixedAtStep15) {
    const SideCase& c = GetParam();
    const int p = Player(kEX + c.dx, kFeet);
    if (!c.player) RunOn(p, [] { game::instance_destroy(); });
    const int e = Made();
    Play(1);
    Switch(e, "shot");
    const int64_t since = game.Frame();
    Play(15);
    const std::vector<InstanceRecord> shots = CreatedOf(obj::o_blt_e00, since);
    ASSERT_EQ(shots.size(), 1u) << c.name;
    EXPECT_EQ(Num(shots[0].id, "image_xscale"), c.side) << c.name;
    EXPECT_EQ(Num(e, "tag"), c.player ? p : -4) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DropperSide,
                         ::testing::Values(SideCase{"right", true, 30, 1}, SideCase{"left", true, -30, -1},
                                           SideCase{"same_x", true, 0, -1},
                                           SideCase{"no_player_default", false, 30, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Out of view at step 15: no shot and no new target.
TEST_F(Dropper, NoShotOutOfView) {
    Player(kEX + 30, kFeet);
    const int e = Made();
    Play(1);
    Switch(e, "shot");
    Set(e, "x", 700);
    const int64_t since = game.Frame();
    Play(20);
    EXPECT_TRUE(CreatedOf(obj::o_blt_e00, since).empty());
    EXPECT_EQ(Num(e, "tag"), -4);
}

// A player in its hidden place takes no touch damage while it waits or hides.
TEST_F(Dropper, HarmlessWhileHidden) {
    Player(kEX, kOY + 10);
    const int e = Made();
    Play(25);
    EXPECT_EQ(Text(e, "anim"), "hide");
    EXPECT_TRUE(g_playerHurt.empty());
}

}  // namespace
}  // namespace Dropper_test
}  // namespace enemytest
