// The boss-room template on its three plain members (rooms 8, 11 and 15):
// the start, the bar following the boss, the two reports, the pause, the
// banner and tune, the fade and the stage card with the stage counter raised.
#include <algorithm>
#include <string>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace BossRoom_test {
namespace {

void Report(int from) {
    RunOn(from, [] {
        for (CInstance* s : twl::With(twl::Value(game::o_stage))) {
            (void)s;
            twl::event_user(0);
        }
    });
}

struct Member {
    const char* name;
    int room;
    int stage;  // global stage
    double bornX, bornY;
    int boss;
    double bossX, bossY, bossXscale;
    const char* banner;
};

void PrintTo(const Member& m, std::ostream* os) { *os << m.name; }

class BossRoom : public StageTest, public testing::WithParamInterface<Member> {
protected:
    void SetUp() override {
        StageTest::SetUp();
        g_setup.two = 1;
        g_setup.stage = GetParam().stage;
        g_bossHp = 40;
        Enter(GetParam().room);
        stage = Stage();
        ASSERT_GE(stage, 0);
    }
    // White texts equal to the banner in the last frame, and where.
    std::vector<TextRecord> Banners() const {
        std::vector<TextRecord> out;
        for (const TextRecord& t : game.TextsInFrame(game.Frame()))
            if (t.text == GetParam().banner && t.colour == 0xFFFFFF) out.push_back(t);
        return out;
    }
    int stage = -1;
};

TEST_P(BossRoom, StartsTheFightAtOnce) {
    const Member& m = GetParam();
    ASSERT_EQ(g_music.size(), 1u);
    EXPECT_EQ(g_music[0].what, "play");
    EXPECT_EQ(g_music[0].value, 6);
    const std::vector<int> players = Players();
    ASSERT_EQ(players.size(), 2u);
    for (int id : players) {
        const double n = Num(id, "n");
        EXPECT_EQ(Num(id, "x"), m.bornX - 16 * n);
        EXPECT_EQ(Num(id, "y"), m.bornY);
        EXPECT_EQ(Num(id, "image_xscale"), 1);
    }
    const std::vector<int> bosses = game.InstancesOf(m.boss);
    ASSERT_EQ(bosses.size(), 1u);
    const int boss = bosses[0];
    EXPECT_EQ(Num(stage, "boss"), boss);
    EXPECT_EQ(Num(boss, "x"), m.bossX);
    EXPECT_EQ(Num(boss, "y"), m.bossY);
    EXPECT_EQ(Num(boss, "image_xscale"), m.bossXscale);
    if (m.boss == object::o_enemy08) {
        EXPECT_EQ(Num(boss, "min_y"), 44);
    }
    if (m.room == room::r_stage3c) {
        const std::vector<int> mates = game.InstancesOf(object::o_enemy31);
        ASSERT_EQ(mates.size(), 1u);
        EXPECT_EQ(Num(mates[0], "x"), 296);
        EXPECT_EQ(Num(mates[0], "y"), 144);
        EXPECT_EQ(Num(mates[0], "min_y"), 24);
        EXPECT_EQ(Num(mates[0], "max_y"), 152);
    }
    // The bar shows the boss's health before any step.
    EXPECT_EQ(Num(stage, "boss_hp"), 40);
    EXPECT_EQ(Num(stage, "step"), 0);
}

TEST_P(BossRoom, RunsFromTheFightToTheStageCard) {
    const Member& m = GetParam();
    int boss = game.InstancesOf(m.boss).at(0);
    // Player 1 is down by the end: the stage still clears.
    SetGlobalElement(game::hp, 0, 0);
    for (double hp : {40.0, 25.0, 3.0}) {
        Set(boss, "hp", hp);
        Steps(1);
        EXPECT_EQ(Num(stage, "boss_hp"), hp);
    }
    if (m.room == room::r_stage3c) {
        // o_enemy32 hands over to o_enemy33: the bar follows whatever boss
        // holds, from the next step.
        const int second = game.CreateInstance(object::o_enemy33, 312, 176);
        ASSERT_GE(second, 0) << game.Error();
        Set(stage, "boss", second);
        RunOn(boss, [] { game::instance_destroy(); });
        boss = second;
        Set(boss, "hp", 38);
        Steps(1);
        EXPECT_EQ(Num(stage, "boss_hp"), 38);
    }
    // What the death's beginning clears: every enemy shot, the room's extra
    // objects; regular enemies stay.
    const int shot = game.CreateInstance(object::o_blt_e10, 200, 100);
    const int enemy = game.CreateInstance(object::o_enemy00, 250, 100);
    const int helper = game.CreateInstance(object::o_enemy33a, 260, 100);
    ASSERT_TRUE(shot >= 0 && enemy >= 0 && helper >= 0) << game.Error();
    Report(boss);
    EXPECT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(stage, "boss_hp"), 0);
    ASSERT_EQ(g_music.size(), 2u);
    EXPECT_EQ(g_music[1].what, "stop");
    EXPECT_EQ(g_music[1].value, -1);
    Steps(1);
    EXPECT_TRUE(game.InstancesOf(object::o_blt_e10).empty());
    EXPECT_EQ(game.InstancesOf(object::o_enemy00).size(), 1u);
    EXPECT_EQ(game.InstancesOf(object::o_enemy33a).size(), m.room == room::r_stage3c ? 0u : 1u);
    EXPECT_EQ(Num(stage, "boss_hp"), 0) << "the bar stays empty while the boss dies";
    Report(boss);
    RunOn(boss, [] { game::instance_destroy(); });
    EXPECT_EQ(Num(stage, "step"), 2);
    EXPECT_EQ(Num(stage, "boss_hp"), -1);
    Report(stage);  // a third report changes nothing
    EXPECT_EQ(Num(stage, "step"), 2);
    // The pause: 150 steps with no banner.
    for (int k = 1; k < 150; ++k) {
        Steps(1);
        ASSERT_TRUE(Banners().empty()) << k;
    }
    EXPECT_EQ(Num(stage, "step"), 2);
    EXPECT_EQ(Global("play"), 1);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 3);
    EXPECT_EQ(Global("play"), 0);
    EXPECT_EQ(Num(stage, "lock"), 1);
    ASSERT_EQ(g_music.size(), 3u);
    EXPECT_EQ(g_music[2].what, "play");
    EXPECT_EQ(g_music[2].value, 47);
    std::vector<TextRecord> banner = Banners();
    ASSERT_EQ(banner.size(), 1u) << "the banner from the step the alarm fires";
    EXPECT_EQ(banner[0].x, CamX() + 200);
    EXPECT_EQ(banner[0].y, CamY() + 112);
    EXPECT_EQ(banner[0].halign, 1);
    // The banner stays 300 steps, then the fade: the room changes on its
    // 41st step, the stage counter up by one.
    Steps(299);
    EXPECT_EQ(Num(stage, "step"), 3);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 4);
    EXPECT_NEAR(Num(stage, "alpha"), 0.03, 1e-9);
    EXPECT_EQ(Banners().size(), 1u);
    for (int k = 2; k <= 40; ++k) {
        Steps(1);
        ASSERT_EQ(game.Room(), m.room) << "fade step " << k;
        ASSERT_EQ(Banners().size(), 1u) << "fade step " << k;
    }
    EXPECT_EQ(Global("stage"), m.stage);
    Steps(1);
    EXPECT_EQ(game.Room(), room::r_cutscene);
    EXPECT_EQ(Global("stage"), m.stage + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Members, BossRoom,
    testing::Values(Member{"o_stage0d", room::r_stage0d, 0, 136, 191, object::o_enemy08, 304, 160, -1, "STAGE 1 CLEAR"},
                    Member{"o_stage1c", room::r_stage1c, 1, 96, 207, object::o_enemy19, 512, 96, 1, "STAGE 2 CLEAR"},
                    Member{"o_stage3c", room::r_stage3c, 3, 96, 175, object::o_enemy32, 312, 176, -1,
                           "STAGE 4 CLEAR"}),
    [](const testing::TestParamInfo<Member>& info) { return std::string(info.param.name); });

// o_stage0d's layers follow the camera at 0.9 and 0.6 of its x.
TEST_F(StageTest, TheLastRoomOfStage0ScrollsTwoLayers) {
    Enter(room::r_stage0d);
    const int stage = Stage();
    Set(stage, "max_x", 1000);
    for (double cx : {0.0, 100.0, 333.0}) {
        SetCam(cx, 0);
        Steps(1);
        double bg = NAN, bg02 = NAN;
        RunOn(stage, [&] {
            bg = twl::Value(game::layer_get_x(game::layer_get_id("Background"))).AsReal();
            bg02 = twl::Value(game::layer_get_x(game::layer_get_id("bg02"))).AsReal();
        });
        EXPECT_FLOAT_EQ(bg, cx * 0.9) << cx;
        EXPECT_FLOAT_EQ(bg02, cx * 0.6) << cx;
    }
}

}  // namespace
}  // namespace BossRoom_test
}  // namespace stagetest
