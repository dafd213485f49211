// The foot soldier (o_enemy00): paces at 0.1 about its spot; chases the
// nearest living player within 112 pixels in x (strictly), turning only when
// more than 36 away; strikes with a hitbox (8, -22; ap 1) for 20 steps once
// the target is within 16 in x, at most 32 above and 16 below; hops (4 up
// less 0.2 a step, 1.4 ahead) at ledges and walls while chasing.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace FootSoldier_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;

class FootSoldier : public WalkerGuardTest {
protected:
    // Woken in the first step, facing the view's middle (left at x 200).
    int Awake(double x = kEX) {
        const int e = Placed(obj::o_enemy00, x, kFeet);
        Play(1);
        EXPECT_EQ(Text(e, "anim"), "idle");
        return e;
    }
};

TEST_F(FootSoldier, CreateValues) {
    Floor(0, kFloor, 50);
    const int e = Placed(obj::o_enemy00, kEX, kFeet);
    EXPECT_EQ(Text(e, "anim"), "wait");
    EXPECT_EQ(Num(e, "hp"), 2);
    EXPECT_EQ(Num(e, "mask_index"), 183);
    EXPECT_EQ(Num(e, "hw"), 5);
    EXPECT_EQ(Num(e, "hh"), 25);
    EXPECT_EQ(Num(e, "idle_spd"), 0.1);
    EXPECT_EQ(Num(e, "walk_spd"), 1.4);
    EXPECT_EQ(Num(e, "jump_spd"), -4);
    EXPECT_EQ(Num(e, "atk_dis"), 16);
    Play(1);
    EXPECT_EQ(Num(e, "visible"), 1);
    EXPECT_EQ(Num(e, "miss"), 0);
    EXPECT_EQ(Num(e, "met"), 1);
    EXPECT_EQ(Num(e, "mx"), kEX);
    EXPECT_EQ(Num(e, "image_xscale"), -1);
}

struct NoticeCase {
    const char* name;
    std::vector<double> dxs;   // players (n 0, 1, ...) from the enemy in x
    std::vector<double> hps;   // their hit points
    int chased;                // the player it chases, -1: none, -2: the first instance_find gives
};

class FootSoldierNotice : public FootSoldier, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(FootSoldierNotice, ChasesTheNearestWithin112) {
    const NoticeCase& c = GetParam();
    Floor(0, kFloor, 50);
    const int e = Awake();
    std::vector<int> players;
    for (size_t i = 0; i < c.dxs.size(); ++i) {
        players.push_back(Player(kEX + c.dxs[i], kFeet - 40, 1, static_cast<double>(i)));
        SetPlayerHp(static_cast<int>(i), c.hps[i]);
    }
    Play(1);
    int chased = c.chased;
    if (chased == -2) {
        RunOn(m_anchor, [&] {
            const int first = static_cast<int>(twl::Value(game::instance_find(obj::o_player, 0)).AsReal());
            chased = first == players[0] ? 0 : 1;
        });
    }
    if (chased < 0) {
        EXPECT_EQ(Text(e, "anim"), "idle") << c.name;
        EXPECT_EQ(Num(e, "tag"), -4) << c.name;
    } else {
        EXPECT_EQ(Text(e, "anim"), "walk") << c.name;
        EXPECT_EQ(Num(e, "tag"), players[static_cast<size_t>(chased)]) << c.name;
        EXPECT_EQ(Num(e, "image_xscale"), c.dxs[static_cast<size_t>(chased)] > 0 ? 1 : -1) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FootSoldierNotice,
    ::testing::Values(NoticeCase{"at_111_9", {111.9}, {16}, 0}, NoticeCase{"at_112", {112}, {16}, -1},
                      NoticeCase{"left_111_9", {-111.9}, {16}, 0}, NoticeCase{"left_112", {-112}, {16}, -1},
                      NoticeCase{"dead_player", {50}, {0}, -1},
                      NoticeCase{"nearer_second", {80, -60}, {16, 16}, 1},
                      NoticeCase{"tie_first_found", {70, -70}, {16, 16}, -2},
                      NoticeCase{"nearer_is_dead", {80, -20}, {16, 0}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReachCase {
    const char* name;
    double dx, dy;  // the target's feet from the enemy's
    bool strikes;
};

class FootSoldierReach : public FootSoldier, public ::testing::WithParamInterface<ReachCase> {};

// Chasing, it strikes when the target is within 16 in x, no more than 32
// above its feet and no more than 16 below.
TEST_P(FootSoldierReach, Strikes) {
    const ReachCase& c = GetParam();
    Floor(0, kFloor, 50);
    const int p = Player(kEX + 60, kFeet);
    const int e = Awake();
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "walk");
    const double x0 = Num(e, "x");
    Set(p, "x", x0 + c.dx);
    Set(p, "y", kFeet + c.dy);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), c.strikes ? "attack" : "walk") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FootSoldierReach,
                         ::testing::Values(ReachCase{"level", 10, 0, true}, ReachCase{"x_16", 16, 0, true},
                                           ReachCase{"x_16_1", 16.1, 0, false}, ReachCase{"left_16", -16, 0, true},
                                           ReachCase{"above_32", 5, -32, true},
                                           ReachCase{"above_33", 5, -33, false},
                                           ReachCase{"below_16", 5, 16, true},
                                           ReachCase{"below_17", 5, 17, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The strike: facing the target, standing still, a hitbox (8, -22) of ap 1
// for 20 steps; back to the chase after 40.
TEST_F(FootSoldier, StrikeHitboxLasts20Steps) {
    Floor(0, kFloor, 50);
    const int p = Player(kEX + 60, kFeet);
    const int e = Awake();
    Play(1);
    Set(p, "x", Num(e, "x") + 10);
    const int64_t since = game.Frame();
    Play(1);
    ASSERT_EQ(Text(e, "anim"), "attack");
    EXPECT_EQ(Num(e, "xspd"), 0);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    const std::vector<int> boxes = Hitboxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Num(boxes[0], "ap"), 1);
    EXPECT_EQ(Num(boxes[0], "x"), Num(e, "x") + 8);
    EXPECT_EQ(Num(boxes[0], "y"), Num(e, "y") - 22);
    EXPECT_EQ(Num(boxes[0], "sprite_index"), 261);
    const double x = Num(e, "x");
    Play(18);
    EXPECT_EQ(Hitboxes().size(), 1u);
    Play(1);  // 20 steps of the attack
    EXPECT_TRUE(Hitboxes().empty());
    EXPECT_EQ(CreatedOf(obj::o_hitbox_e, since).size(), 1u);
    EXPECT_EQ(Num(e, "x"), x);
    Play(19);
    EXPECT_EQ(Text(e, "anim"), "attack");
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "walk");
}

// A kill during the strike takes the hitbox with it.
TEST_F(FootSoldier, KilledMidStrikeLeavesNoHitbox) {
    Floor(0, kFloor, 50);
    const int p = Player(kEX + 60, kFeet);
    const int e = Awake();
    Play(1);
    Set(p, "x", Num(e, "x") + 10);
    Play(1);
    ASSERT_EQ(Hitboxes().size(), 1u);
    PlayerShot(Num(e, "x"), kFeet - 10, 2);
    Play(1);
    EXPECT_FALSE(Alive(e));
    EXPECT_TRUE(Hitboxes().empty());
}

struct TurnCase {
    const char* name;
    double dx;  // the target from the enemy, which faces right
    double facing;
};

class FootSoldierTurn : public FootSoldier, public ::testing::WithParamInterface<TurnCase> {};

// Within 36 pixels it keeps walking the way it faces.
TEST_P(FootSoldierTurn, TurnsOnlyBeyond36) {
    const TurnCase& c = GetParam();
    Floor(0, kFloor, 50);
    const int p = Player(kEX + 60, kFeet);
    const int e = Awake();
    Play(1);
    ASSERT_EQ(Num(e, "image_xscale"), 1);
    const double x0 = Num(e, "x");
    Set(p, "x", x0 + c.dx);
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), c.facing) << c.name;
    EXPECT_NEAR(Num(e, "x"), x0 + 1.4 * c.facing, 1e-4) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FootSoldierTurn,
                         ::testing::Values(TurnCase{"behind_36", -36, 1}, TurnCase{"behind_37", -37, -1},
                                           TurnCase{"behind_20", -20, 1}, TurnCase{"ahead_100", 100, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HopCase {
    const char* name;
    bool wall;  // a wall ahead (else a gap)
};

class FootSoldierHop : public FootSoldier, public ::testing::WithParamInterface<HopCase> {};

// Chasing, at a gap or a wall it hops: 4 up less 0.2 a step, 1.4 ahead, with
// the air mask; it lands back in the chase.
TEST_P(FootSoldierHop, HopsAtLedgesAndWalls) {
    const HopCase& c = GetParam();
    if (c.wall) {
        Floor(0, kFloor, 100);
        Wall(214, 190, 8, 10);  // 10 high: the hop clears it
    } else {
        Floor(0, kFloor, 27);     // columns 0 to 215
        Floor(240, kFloor, 40);   // a gap of 24
    }
    const int p = Player(kEX + 100, kFeet);
    const int e = Awake();
    (void)p;
    int steps = 0;
    while (Text(e, "anim") != "jump" && steps < 40) {
        Play(1);
        ++steps;
    }
    ASSERT_EQ(Text(e, "anim"), "jump") << c.name;
    EXPECT_EQ(Num(e, "mask_index"), 33) << c.name;
    EXPECT_EQ(Num(e, "yspd"), -4) << c.name;
    double x = Num(e, "x"), y = Num(e, "y");
    for (int k = 1; k <= 5; ++k) {
        Play(1);
        EXPECT_NEAR(Num(e, "y") - y, -4 + 0.2 * k, 1e-4) << c.name << " step " << k;
        // Against the wall it is held until its feet rise above it.
        if (!c.wall) {
            EXPECT_NEAR(Num(e, "x") - x, 1.4, 1e-4) << c.name << " step " << k;
        }
        x = Num(e, "x");
        y = Num(e, "y");
    }
    steps = 0;
    while (Text(e, "anim") == "jump" && steps < 100) {
        Play(1);
        ++steps;
    }
    EXPECT_EQ(Text(e, "anim"), "walk") << c.name;
    EXPECT_EQ(Num(e, "y"), kFeet) << c.name;
    EXPECT_EQ(Num(e, "mask_index"), 183) << c.name;
    EXPECT_GT(Num(e, "x"), c.wall ? 222 + 5 : 240 + 5) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FootSoldierHop, ::testing::Values(HopCase{"gap", false}, HopCase{"wall", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pacing, it turns when 4 away from its spot, turns at a wall and hops at a ledge.
TEST_F(FootSoldier, PacesAboutItsSpot) {
    Floor(0, kFloor, 50);
    const int e = Awake();
    double lo = 1e9, hi = -1e9;
    Play(400, m_time, [&](int) {
        lo = std::min(lo, Num(e, "x"));
        hi = std::max(hi, Num(e, "x"));
    });
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_GE(lo, kEX - 4.2);
    EXPECT_LE(hi, kEX + 4.2);
    EXPECT_LT(lo, kEX - 3.8);
    EXPECT_GT(hi, kEX + 3.8);
}

TEST_F(FootSoldier, PacingTurnsAtAWallAndHopsAtALedge) {
    Floor(0, kFloor, 50);
    Wall(kEX - 5 - 16, 150, 16, 49);  // flush with its left side (x - 5)
    const int e = Awake();
    ASSERT_EQ(Num(e, "image_xscale"), -1);
    Play(1);
    EXPECT_EQ(Num(e, "image_xscale"), 1);
    EXPECT_EQ(Text(e, "anim"), "idle");

    Floor(300, kFloor - 100, 10);  // columns 300 to 379
    const int f = Placed(obj::o_enemy00, 303, kFeet - 100);
    Play(1);
    ASSERT_EQ(Text(f, "anim"), "idle");  // woken facing left, its front foot over the edge
    Play(1);
    EXPECT_EQ(Text(f, "anim"), "jump");
}

// The ground going from under it: down one pixel and into the hop.
TEST_F(FootSoldier, LosingTheGroundStartsTheHop) {
    const int floor = Floor(0, kFloor, 50);
    const int e = Awake();
    RunOn(floor, [] { game::instance_destroy(); });
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "jump");
    EXPECT_EQ(Num(e, "y"), kFeet + 1);
}

// The target dying ends the chase: pacing again about where it stands.
TEST_F(FootSoldier, TargetsDeathEndsTheChase) {
    Floor(0, kFloor, 50);
    Player(kEX + 100, kFeet);
    const int e = Awake();
    Play(20);
    ASSERT_EQ(Text(e, "anim"), "walk");
    SetPlayerHp(0, 0);
    Play(1);
    EXPECT_EQ(Text(e, "anim"), "idle");
    EXPECT_EQ(Num(e, "mx"), Num(e, "x"));
}

}  // namespace
}  // namespace FootSoldier_test
}  // namespace enemytest
