// The caster o_enemy57 of the last room: 36 steps of entrance, then the
// state its creator named (two blades 15 steps apart, a fan of five, or two
// pairs of grenades turning between the pairs), 24 steps of leaving, one
// report to the director's user event 1, and it is gone. Nothing hurts it
// and touching it hurts nobody.
#include "gamecode/bosses/BossFixture.h"

namespace bosstest {
namespace Caster_test {
namespace {

using zandorin::object::o_blt_e03;
using zandorin::object::o_blt_e53;
using zandorin::object::o_enemy57;

class CasterTest : public BossTest {
protected:
    // A caster at (x, y) as the director makes it: facing and next set at once.
    int Caster(double x, double y, double facing, const char* next) {
        const int c = Place(o_enemy57, x, y);
        Set(c, "image_xscale", facing);
        RunOn(c, [&] { twl::me[game::next] = next; });
        return c;
    }
    std::string Anim(int c) const { return Text(c, "anim"); }
};

TEST_F(CasterTest, SetUpTheSameWithOneOrTwoPlayers) {
    for (double two : {0.0, 1.0}) {
        SCOPED_TRACE(two);
        ASSERT_TRUE(game.SetGlobal("two", two));
        const int c = Caster(300, 150, 1, "wait");
        EXPECT_EQ(Num(c, "mask_index"), 47);
        EXPECT_EQ(Num(c, "hw"), 6);
        EXPECT_EQ(Num(c, "hh"), 21);
        EXPECT_EQ(Num(c, "hp"), 16);
        EXPECT_EQ(Num(c, "boss"), 1);
        EXPECT_EQ(Num(c, "miss"), 1);
        EXPECT_EQ(Num(c, "visible"), 1);
        EXPECT_EQ(Anim(c), "come");
        EXPECT_EQ(Num(c, "image_index"), 0);
        RunOn(c, [] { game::instance_destroy(); });
    }
}

// The entrance shows frames 0 to 3 for 9 steps each and ends in the state
// named by next after 36 steps; a caster in "wait" stays on frame 4, never
// casts and never leaves by itself.
TEST_F(CasterTest, EntranceThenWaitForever) {
    FinalDirector();
    const int c = Caster(300, 150, -1, "wait");
    const int64_t p0 = game.Frame();
    std::vector<double> frames;
    for (int k = 1; k <= 36; ++k) {
        Play(1);
        frames.push_back(Num(c, "image_index"));
        if (k == 35) {
            EXPECT_EQ(Anim(c), "come");
        }
    }
    // Frame 0 for steps 1-8, 1 from step 9, 2 from 18, 3 from 27, "wait"'s 4 at 36.
    for (int k = 1; k <= 35; ++k) EXPECT_EQ(frames[k - 1], k < 9 ? 0 : k < 18 ? 1 : k < 27 ? 2 : 3) << k;
    EXPECT_EQ(Anim(c), "wait");
    EXPECT_EQ(Num(c, "image_index"), 4);
    Play(600);
    EXPECT_TRUE(Alive(c));
    EXPECT_EQ(Anim(c), "wait");
    EXPECT_EQ(Num(c, "image_index"), 4);
    EXPECT_TRUE(InitsOf(o_blt_e03).empty());
    EXPECT_TRUE(InitsOf(o_blt_e53).empty());
    EXPECT_TRUE(SoundFrames(17, p0).empty());
    EXPECT_TRUE(g_casterLeaves.empty());
}

struct CastCase {
    const char* state;
    double facing;
    int shot;
    std::vector<int64_t> at;                 // frames of the shots after placing
    std::vector<std::vector<double>> inits;  // init arguments in creation order
    int64_t leave;                           // the frame "leave" begins
};

class CasterCasts : public CasterTest, public ::testing::WithParamInterface<CastCase> {};

// Each cast from placing to the report: the shots on their frames from the
// caster's hand (x + 16 x facing, y - 21) with their init arguments, sound 17
// with each volley, "leave" when the cast ends, and 24 steps later one report
// to the director on the frame the caster goes.
TEST_P(CasterCasts, ShotsLeaveAndReport) {
    const CastCase& c = GetParam();
    FinalDirector();
    const int e = Caster(300, 150, c.facing, c.state);
    const double x = Num(e, "x"), y = Num(e, "y");
    const int64_t p0 = game.Frame();
    Play(static_cast<int>(c.leave) - 1);
    EXPECT_EQ(Anim(e), c.state);
    Play(1);
    EXPECT_EQ(Anim(e), "leave");
    const auto inits = InitsOf(c.shot, p0);
    ASSERT_EQ(inits.size(), c.inits.size());
    std::vector<int64_t> volleys;
    double xs = c.facing;
    for (size_t i = 0; i < inits.size(); ++i) {
        SCOPED_TRACE(i);
        if (volleys.empty() || volleys.back() != inits[i].frame - p0) {
            if (!volleys.empty() && std::string(c.state) == "acast2") xs = -xs;  // turned after the first pair
            volleys.push_back(inits[i].frame - p0);
        }
        EXPECT_EQ(inits[i].args, c.inits[i]);
        EXPECT_EQ(inits[i].x, x + 16 * xs);
        EXPECT_EQ(inits[i].y, y - 21);
    }
    EXPECT_EQ(volleys, c.at);
    EXPECT_EQ(SoundFrames(17, p0), c.at);
    Play(23);
    EXPECT_TRUE(Alive(e));
    EXPECT_TRUE(g_casterLeaves.empty());
    Play(1);
    EXPECT_FALSE(Alive(e));
    EXPECT_EQ(g_casterLeaves, std::vector<int64_t>{p0 + c.leave + 24});
    // Nothing more comes from it.
    Play(60);
    EXPECT_EQ(InitsOf(c.shot, p0).size(), c.inits.size());
    EXPECT_EQ(g_casterLeaves.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Casts, CasterCasts,
    ::testing::Values(
        CastCase{"cast", 1, o_blt_e03, {46, 61}, {{1, 5, 0, 1}, {1, 5, 0, 1}}, 66},
        CastCase{"cast", -1, o_blt_e03, {46, 61}, {{-1, 5, 180, 1}, {-1, 5, 180, 1}}, 66},
        CastCase{"acast", 1, o_blt_e03, {44},
                 {{1, 4, 270, 1}, {1, 4, 290, 1}, {1, 4, 310, 1}, {1, 4, 330, 1}, {1, 4, 350, 1}}, 51},
        CastCase{"acast", -1, o_blt_e03, {44},
                 {{-1, 4, 270, 1}, {-1, 4, 250, 1}, {-1, 4, 230, 1}, {-1, 4, 210, 1}, {-1, 4, 190, 1}}, 51},
        CastCase{"acast2", 1, o_blt_e53, {43, 55}, {{1, 0.55}, {1, 2}, {-1, 0.55}, {-1, 2}}, 60},
        CastCase{"acast2", -1, o_blt_e53, {43, 55}, {{-1, 0.55}, {-1, 2}, {1, 0.55}, {1, 2}}, 60}),
    [](const ::testing::TestParamInfo<CastCase>& i) {
        return std::string(i.param.state) + (i.param.facing > 0 ? "_right" : "_left");
    });

// Sent away by the director in the middle of a cast it casts no more; a
// second order to leave does not start the leaving over; it reports once.
TEST_F(CasterTest, SentAwayMidCastLeavesOnce) {
    FinalDirector();
    const int e = Caster(300, 150, 1, "cast");
    const int64_t p0 = game.Frame();
    Play(50);  // the first blade went at 46
    ASSERT_EQ(InitsOf(o_blt_e03, p0).size(), 1u);
    RunOn(e, [] { twl::Call(twl_Script_anim_switch, "leave"); });
    Play(10);
    RunOn(e, [] { twl::Call(twl_Script_anim_switch, "leave"); });
    Play(13);
    EXPECT_TRUE(Alive(e));
    Play(1);
    EXPECT_FALSE(Alive(e));
    EXPECT_EQ(g_casterLeaves, std::vector<int64_t>{p0 + 74});
    EXPECT_EQ(InitsOf(o_blt_e03, p0).size(), 1u);
}

// A player's shot and sword pass through it and a player touching it is not
// hurt: its hp stays 16.
TEST_F(CasterTest, UntouchableAndHarmlessToTouch) {
    const int e = Caster(300, 150, 1, "wait");
    Play(40);
    const double cx = Num(e, "x"), cy = Num(e, "y") - 10;
    const int p = Player(cx, Num(e, "y"));
    const int shot = PlayerShot(cx, cy, 5);
    const int sword = PlayerHitbox(cx, cy, p, 5);
    Play(3);
    EXPECT_EQ(Num(e, "hp"), 16);
    EXPECT_EQ(Num(e, "red_time"), 0);
    EXPECT_TRUE(Alive(e));
    EXPECT_TRUE(enemytest::g_shotHits.empty());
    EXPECT_TRUE(enemytest::g_playerHurt.empty());
    RunOn(shot, [] { game::instance_destroy(); });
    RunOn(sword, [] { game::instance_destroy(); });
}

}  // namespace
}  // namespace Caster_test
}  // namespace bosstest
