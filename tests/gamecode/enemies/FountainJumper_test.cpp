// The guarding fountain-shooter jumper (o_enemy34): from its entry into the
// view it guards, taking no damage, until a living player is within 64 in x
// at any height (checked every second step); then a fountain of six
// o_blt_e01b at step 15 of "shot", 60 steps of standing and a jump at the
// nearest living player; a landing within 64 in x and 56 in y of one fires
// again, any other stands. Fallen 32 below the room it is gone silently.
#include <string>
#include <vector>

#include "gamecode/enemies/WalkerGuardFixture.h"

namespace enemytest {
namespace FountainJumper_test {
namespace {

namespace obj = zandorin::object;

constexpr double kFloor = 200;
constexpr double kFeet = kFloor - 1;
constexpr double kEX = 200;

class FountainJumper : public WalkerGuardTest {
protected:
    int Make() {
        Floor(0, kFloor, 50);
        return Placed(obj::o_enemy34, kEX, kFeet);
    }
    void Hit(double ap) {
        const int s = PlayerShot(Num(m_enemy, "x"), Num(m_enemy, "y") - 12, ap);
        Play(1);
        if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
    }
    std::vector<int> Fountain() const { return game.InstancesOf(obj::o_blt_e01b); }
    int m_enemy = -1;
};

TEST_F(FountainJumper, CreateValues) {
    const int e = Make();
    EXPECT_EQ(Num(e, "hp"), 8);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "wudi"), 1);
    EXPECT_EQ(Num(e, "grav"), 0.3);
    EXPECT_EQ(Num(e, "mask_index"), 106);
    EXPECT_EQ(Num(e, "hw"), 8);
    EXPECT_EQ(Num(e, "hh"), 23);
    EXPECT_EQ(Text(e, "anim"), "wait");
}

struct GuardCase {
    const char* name;
    double dx, dy, hp;
    bool ends;
};

class JumperGuard : public FountainJumper, public ::testing::WithParamInterface<GuardCase> {};

// The guard ends on a living player within 64 in x, whatever the height;
// until then hits do nothing.
TEST_P(JumperGuard, EndsOnlyByHorizontalCloseness) {
    const GuardCase& c = GetParam();
    Player(kEX + c.dx, kFeet + c.dy);
    SetPlayerHp(0, c.hp);
    m_enemy = Make();
    const int64_t since = game.Frame();
    Play(1);
    EXPECT_EQ(Text(m_enemy, "anim"), "guard");
    EXPECT_EQ(Num(m_enemy, "visible"), 1);
    EXPECT_EQ(Num(m_enemy, "miss"), 0);
    Play(1);
    EXPECT_EQ(Text(m_enemy, "anim"), c.ends ? "shot" : "guard") << c.name;
    EXPECT_EQ(Num(m_enemy, "wudi"), c.ends ? 0 : 1) << c.name;
    if (!c.ends) {
        for (int k = 0; k < 3; ++k) Hit(3);
        Play(300);
        EXPECT_EQ(Text(m_enemy, "anim"), "guard") << c.name;
        EXPECT_EQ(Num(m_enemy, "hp"), 8) << c.name;
        EXPECT_TRUE(Fountain().empty());
        return;
    }
    Play(14);
    EXPECT_TRUE(Fountain().empty());
    Play(1);
    const std::vector<int> shots = Fountain();
    ASSERT_EQ(shots.size(), 6u);
    struct Want {
        double dx, dy, xd, dir, spd;
    };
    const Want want[6] = {{6, -27, 1, 86, 5.5},  {-6, -27, -1, 94, 5.5}, {13, -23, 1, 70, 4},
                          {-13, -23, -1, 110, 4}, {16, -16, 1, 33, 4},    {-16, -16, -1, 137, 4}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(Num(shots[i], "x"), kEX + want[i].dx) << i;
        EXPECT_EQ(Num(shots[i], "y"), kFeet + want[i].dy) << i;
        EXPECT_EQ(Num(shots[i], "xd"), want[i].xd) << i;
        EXPECT_EQ(Num(shots[i], "direction"), want[i].dir) << i;
        EXPECT_EQ(Num(shots[i], "spd"), want[i].spd) << i;
    }
    for (const InstanceRecord& r : CreatedOf(obj::o_blt_e01b, since)) EXPECT_EQ(r.frame - since, 17);
    EXPECT_EQ(Text(m_enemy, "anim"), "shot");
    Play(10);
    EXPECT_EQ(Text(m_enemy, "anim"), "stand");
    Hit(3);
    EXPECT_EQ(Num(m_enemy, "hp"), 5) << "no longer guarded";
}

INSTANTIATE_TEST_SUITE_P(Cases, JumperGuard,
                         ::testing::Values(GuardCase{"at_64", 64, 0, 16, true},
                                           GuardCase{"at_64_far_above", -64, -200, 16, true},
                                           GuardCase{"at_64_far_below", 64, 200, 16, true},
                                           GuardCase{"at_65", 65, 0, 16, false},
                                           GuardCase{"close_but_down", 10, 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// 60 steps of standing, then a jump at the nearest living player (2 a step,
// rising at 7 less 0.3 a step) with the mask 13 from then on.
TEST_F(FountainJumper, StandsThenJumpsAtThePlayer) {
    const int p = Player(kEX - 40, kFeet);
    m_enemy = Make();
    Play(27);  // the fountain is over
    ASSERT_EQ(Text(m_enemy, "anim"), "stand");
    Set(p, "x", kEX + 300);
    Set(p, "y", kFeet - 150);
    Play(59);
    EXPECT_EQ(Text(m_enemy, "anim"), "stand");
    Play(1);
    EXPECT_EQ(Text(m_enemy, "anim"), "jump");
    EXPECT_EQ(Num(m_enemy, "xspd"), 2);
    EXPECT_EQ(Num(m_enemy, "yspd"), -7);
    EXPECT_EQ(Num(m_enemy, "mask_index"), 13);
    Play(1);
    EXPECT_EQ(Num(m_enemy, "x"), kEX + 2);
    EXPECT_NEAR(Num(m_enemy, "y"), kFeet - 6.7, 1e-4);
    int steps = 0;
    while (Text(m_enemy, "anim") == "jump" && steps < 200) {
        Play(1);
        ++steps;
    }
    EXPECT_EQ(Text(m_enemy, "anim"), "stand") << "landed far from the player";
    EXPECT_EQ(Num(m_enemy, "y"), kFeet);
    EXPECT_EQ(Num(m_enemy, "mask_index"), 13);
    EXPECT_EQ(Num(m_enemy, "hw"), 8);
}

struct LandingCase {
    double dx, dy;
    bool fires;
};

class JumperLanding : public FountainJumper, public ::testing::WithParamInterface<LandingCase> {};

// A straight-up jump (no living player at its start); the player back for
// the landing: the fountain only within 64 in x and 56 in y.
TEST_P(JumperLanding, FiresOnlyWhenLandingClose) {
    const LandingCase& c = GetParam();
    const int p = Player(kEX + 30, kFeet);
    m_enemy = Make();
    Play(27);
    ASSERT_EQ(Text(m_enemy, "anim"), "stand");
    SetPlayerHp(0, 0);
    Play(60);
    ASSERT_EQ(Text(m_enemy, "anim"), "jump");
    EXPECT_EQ(Num(m_enemy, "xspd"), 0);
    Set(p, "x", kEX + c.dx);
    Set(p, "y", kFeet + c.dy);
    SetPlayerHp(0, 16);
    int steps = 0;
    while (Text(m_enemy, "anim") == "jump" && steps < 200) {
        Play(1);
        ++steps;
    }
    EXPECT_EQ(Num(m_enemy, "x"), kEX);
    EXPECT_EQ(Text(m_enemy, "anim"), c.fires ? "shot" : "stand") << c.dx << "," << c.dy;
    const size_t before = Fountain().size();
    Play(14);
    EXPECT_EQ(Fountain().size() - before, c.fires ? 6u : 0u) << c.dx << "," << c.dy;
}

INSTANTIATE_TEST_SUITE_P(Cases, JumperLanding,
                         ::testing::Values(LandingCase{64, 0, true}, LandingCase{-64, -56, true},
                                           LandingCase{0, 56, true}, LandingCase{65, 0, false},
                                           LandingCase{0, -57, false}, LandingCase{-30, 57, false}));

// Out of view the fountain's frame makes nothing; it still stands 10 steps later.
TEST_F(FountainJumper, NoFountainOutOfView) {
    Player(kEX + 20, kFeet);
    m_enemy = Make();
    Play(2);
    ASSERT_EQ(Text(m_enemy, "anim"), "shot");
    SetView(400, 0);
    Play(25);
    EXPECT_TRUE(Fountain().empty());
    EXPECT_EQ(Text(m_enemy, "anim"), "stand");
}

// A wall met in a jump turns it back.
TEST_F(FountainJumper, WallsTurnTheJump) {
    const int p = Player(kEX + 40, kFeet);
    m_enemy = Make();
    Wall(kEX + 20, kFeet - 100, 16, 90);
    Play(27);
    Set(p, "x", kEX + 150);
    Play(60);
    ASSERT_EQ(Text(m_enemy, "anim"), "jump");
    ASSERT_EQ(Num(m_enemy, "xspd"), 2);
    Play(10);
    EXPECT_EQ(Num(m_enemy, "xspd"), -2);
    EXPECT_LE(Num(m_enemy, "x"), kEX + 12);
}

// Off a ledge it falls; 32 below the room's bottom it is gone, no explosion.
TEST_F(FountainJumper, GoneBelowTheRoomWithoutExplosion) {
    m_enemy = Make();
    double rh = 0;
    RunOn(m_anchor, [&] { rh = twl::Value(twl::me[game::room_height]).AsReal(); });
    Play(1);
    Set(m_enemy, "wudi", 0);
    Switch(m_enemy, "jump");
    Set(m_enemy, "x", 600);  // off the floor: nothing to land on
    const int64_t since = game.Frame();
    double lastY = 0;
    int steps = 0;
    while (Alive(m_enemy) && steps < 400) {
        lastY = Num(m_enemy, "y");
        Play(1);
        ++steps;
    }
    EXPECT_FALSE(Alive(m_enemy));
    EXPECT_LE(lastY, rh + 32);
    EXPECT_GT(lastY + 6, rh + 32);
    EXPECT_TRUE(CreatedOf(obj::o_eft02, since).empty());
    EXPECT_TRUE(SoundFrames(64, since).empty());
}

}  // namespace
}  // namespace FountainJumper_test
}  // namespace enemytest
