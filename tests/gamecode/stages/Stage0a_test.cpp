// The first stage room (room 5) and its director: the start, the sprays, the
// rocking view, the walk to the arena, the camera slide, the fight with its
// boss bar, and the fade out to room 6.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace Stage0a_test {
namespace {

// Runs user event 0 on every o_stage, as a boss reports to the stage.
void Report(int boss) {
    RunOn(boss, [] {
        for (CInstance* s : twl::With(twl::Value(game::o_stage))) {
            (void)s;
            twl::event_user(0);
        }
    });
}

class Stage0a : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        g_setup.two = 1;
        g_bossHp = 40;
        Enter(room::r_stage0a);
        stage = Stage();
        ASSERT_GE(stage, 0);
    }
    // Both players to x (and the camera follows them up to its limit).
    void PlayersTo(double x) {
        for (int id : Players()) Set(id, "x", x);
    }
    // From the room's start to the arena: the players walk up to 3700 (the
    // camera reaches its limit 3496), then on to x.
    void ToArena(double x = 3840) {
        PlayersTo(3700);
        Steps(1);
        ASSERT_EQ(CamX(), 3496);
        PlayersTo(x);
    }
    int stage = -1;
};

TEST_F(Stage0a, StartsInTheRainWithTwoPlayersAndTheStageMusic) {
    EXPECT_EQ(game.Room(), room::r_stage0a);
    ASSERT_EQ(g_music.size(), 1u);
    EXPECT_EQ(g_music[0].what, "play");
    EXPECT_EQ(g_music[0].value, 35);
    EXPECT_EQ(game.InstancesOf(object::o_rain).size(), 1u);
    EXPECT_EQ(Num(stage, "max_x"), 3496);
    EXPECT_EQ(Num(stage, "max_y"), 0);
    EXPECT_EQ(Num(stage, "min_y"), 0);
    EXPECT_EQ(Num(stage, "dy"), 1);
    EXPECT_EQ(Num(stage, "step"), 0);
    EXPECT_EQ(Num(stage, "boss_hp"), -1);
    const std::vector<int> boys = game.InstancesOf(object::o_boy);
    const std::vector<int> girls = game.InstancesOf(object::o_girl);
    ASSERT_EQ(boys.size(), 1u);
    ASSERT_EQ(girls.size(), 1u);
    EXPECT_EQ(Num(boys[0], "x"), 96);
    EXPECT_EQ(Num(boys[0], "y"), 167);
    EXPECT_EQ(Num(boys[0], "n"), 0);
    EXPECT_EQ(Num(girls[0], "x"), 80);
    EXPECT_EQ(Num(girls[0], "y"), 167);
    EXPECT_EQ(Num(girls[0], "n"), 1);
}

// One step after the start a spray stands every 16 pixels along the top of
// every platform, where no other platform covers the cell.
TEST_F(Stage0a, SpraysLineThePlatforms) {
    // Room 5's own platforms, computed from their boxes, plus a small stack.
    const int a = game.CreateInstance(object::o_plat, 200, 60);  // 3 wide: cells 200, 216
    const int b = game.CreateInstance(object::o_plat, 300, 60);  // 1 wide: one cell
    const int low = game.CreateInstance(object::o_plat, 400, 60);
    const int top = game.CreateInstance(object::o_plat, 400, 44);  // covers low's first cell
    ASSERT_TRUE(a >= 0 && b >= 0 && low >= 0 && top >= 0) << game.Error();
    Set(a, "image_xscale", 3);
    Set(low, "image_xscale", 4);
    Set(top, "image_xscale", 2);
    std::vector<std::pair<double, double>> want;
    auto covered = [&](double px, double py) {
        for (int id : game.InstancesOf(object::o_plat)) {
            if (px >= Num(id, "bbox_left") && px <= Num(id, "bbox_right") && py >= Num(id, "bbox_top") &&
                py <= Num(id, "bbox_bottom"))
                return true;
        }
        return false;
    };
    for (int id : game.InstancesOf(object::o_plat)) {
        for (int i = 0; i < Num(id, "image_xscale") / 2; ++i) {
            const double sx = Num(id, "bbox_left") + 16 * i, sy = Num(id, "bbox_top") - 1;
            if (!covered(sx, sy)) want.emplace_back(sx, sy);
        }
    }
    EXPECT_TRUE(game.InstancesOf(object::o_spray).empty());
    Steps(1);
    std::vector<std::pair<double, double>> got;
    for (int id : game.InstancesOf(object::o_spray)) got.emplace_back(Num(id, "x"), Num(id, "y"));
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    // The stack: both cells of the 3-wide one, one cell of the 1-wide one,
    // the lower one's second cell only, the upper one's single cell.
    const std::pair<double, double> some[] = {{200, 59}, {216, 59}, {300, 59}, {416, 59}, {400, 43}};
    for (const auto& p : some) EXPECT_NE(std::find(got.begin(), got.end(), p), got.end()) << p.first << "," << p.second;
    EXPECT_EQ(std::find(got.begin(), got.end(), std::make_pair(400.0, 59.0)), got.end());
    Steps(5);
    EXPECT_EQ(game.InstancesOf(object::o_spray).size(), got.size()) << "alarm 1 runs once";
}

// The view rocks one pixel every 12 steps between y 0 and 8, resting 48
// steps at each end; the camera's y is pinned to it.
TEST_F(Stage0a, TheViewRocks) {
    // The rule, stepped alongside: the next tick's frame and the direction.
    int next = 12, y = 0, dy = 1;
    for (int frame = 1; frame <= 400; ++frame) {
        if (frame == next) {
            y += dy;
            if (y == 8 || y == 0) {
                dy = -dy;
                next = frame + 48;
            } else {
                next = frame + 12;
            }
        }
        Steps(1);
        ASSERT_EQ(Num(stage, "min_y"), y) << "frame " << frame;
        ASSERT_EQ(Num(stage, "max_y"), y) << "frame " << frame;
        ASSERT_EQ(CamY(), y) << "frame " << frame;
    }
}

TEST_F(Stage0a, BothPlayersMustReachTheArena) {
    const std::vector<int> players = Players();
    ASSERT_EQ(players.size(), 2u);
    ToArena(3840);
    Set(players[1], "x", 3831.5);
    Steps(3);
    EXPECT_EQ(Num(stage, "step"), 0);
    EXPECT_EQ(Num(stage, "lock"), 0);
    Set(players[1], "x", 3832);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(stage, "lock"), 1);
    for (int id : players) EXPECT_EQ(Num(id, "stopped"), 1);
}

TEST_F(Stage0a, WithNoPlayerTheArenaStartsAtOnce) {
    RunOn(stage, [] { game::instance_destroy(game::o_player); });
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 1);
}

// The arena: enemies in play and ordinary shots go, the boss waits at
// (4040, 184) facing left and cannot be hurt until the slide has ended.
TEST_F(Stage0a, TheArenaClearsTheRoomAndMakesTheBoss) {
    const int inPlay = game.CreateInstance(object::o_enemy00, 3900, 150);
    const int waiting = game.CreateInstance(object::o_enemy00, 3950, 150);
    ASSERT_TRUE(inPlay >= 0 && waiting >= 0) << game.Error();
    Set(inPlay, "met", 1);
    Set(waiting, "met", 0);
    ToArena();
    Steps(1);
    ASSERT_EQ(Num(stage, "step"), 1);
    const std::vector<int> enemies = game.InstancesOf(object::o_enemy00);
    ASSERT_EQ(enemies.size(), 1u);
    EXPECT_EQ(enemies[0], waiting);
    const std::vector<int> bosses = game.InstancesOf(object::o_enemy03);
    ASSERT_EQ(bosses.size(), 1u);
    const int boss = bosses[0];
    EXPECT_EQ(Num(stage, "boss"), boss);
    EXPECT_EQ(Num(boss, "x"), 4040);
    EXPECT_EQ(Num(boss, "y"), 184);
    EXPECT_EQ(Num(boss, "image_xscale"), -1);
    EXPECT_EQ(Num(boss, "miss"), 1);
    EXPECT_EQ(game.InstanceText(boss, "anim"), "wait");
    EXPECT_EQ(Num(stage, "boss_hp"), -1);
}

// The slide starts from the camera's left edge at the trigger and moves 4
// pixels a step with the camera pinned to it; it ends exactly at 3696 (the
// last move may pass 3695), where the fight starts.
TEST_F(Stage0a, TheSlideEndsExactlyAt3696) {
    const double starts[] = {3496, 3497, 3450, 3694};
    for (double start : starts) {
        SCOPED_TRACE(start);
        // A fresh room for each start.
        RunOn(stage, [] { game::room_goto(game::r_stage0a); });
        Steps(1);
        stage = Stage();
        PlayersTo(3700);
        Steps(1);
        PlayersTo(3840);
        SetCam(start, 0);
        const size_t music = g_music.size();
        Steps(1);  // the trigger
        ASSERT_EQ(Num(stage, "step"), 1);
        ASSERT_EQ(Num(stage, "min_x"), start);
        const int boss = game.InstancesOf(object::o_enemy03).at(0);
        // The number of 4-pixel steps until min_x reaches 3695.
        const int slides = static_cast<int>(std::ceil((3695 - start) / 4));
        for (int k = 1; k <= slides; ++k) {
            Steps(1);
            const double want = k < slides ? start + 4 * k : 3696;
            ASSERT_EQ(Num(stage, "min_x"), want) << k;
            ASSERT_EQ(Num(stage, "max_x"), want) << k;
            ASSERT_EQ(CamX(), want) << k;
            if (k < slides) {
                ASSERT_EQ(Num(stage, "step"), 1) << k;
                ASSERT_EQ(Num(stage, "lock"), 1) << k;
                ASSERT_EQ(Num(boss, "miss"), 1) << k;
            }
        }
        EXPECT_EQ(Num(stage, "step"), 2);
        EXPECT_EQ(Num(stage, "lock"), 0);
        EXPECT_EQ(Num(boss, "miss"), 0);
        EXPECT_EQ(game.InstanceText(boss, "anim"), "stand");
        EXPECT_EQ(Num(stage, "boss_hp"), 40);
        ASSERT_EQ(g_music.size(), music + 1);
        EXPECT_EQ(g_music.back().what, "play");
        EXPECT_EQ(g_music.back().value, 6);
        Steps(5);
        EXPECT_EQ(CamX(), 3696) << "the camera stays on the arena";
    }
}

// The boss bar runs -1, the boss's hp every step of the fight, 0 while the
// boss dies, -1 after; 180 steps later the fade begins, and the room changes
// to 6 on its 41st step.
TEST_F(Stage0a, FightAndFadeOutToTheNextRoom) {
    ToArena();
    Steps(1);
    const int boss = game.InstancesOf(object::o_enemy03).at(0);
    while (Num(stage, "step") == 1) Steps(1);
    ASSERT_EQ(Num(stage, "step"), 2);
    for (double hp : {40.0, 33.0, 17.5, 1.0}) {
        Set(boss, "hp", hp);
        Steps(1);
        EXPECT_EQ(Num(stage, "boss_hp"), hp);
    }
    const size_t music = g_music.size();
    Report(boss);  // the death begins
    EXPECT_EQ(Num(stage, "step"), 3);
    EXPECT_EQ(Num(stage, "boss_hp"), 0);
    ASSERT_EQ(g_music.size(), music + 1);
    EXPECT_EQ(g_music.back().what, "stop");
    EXPECT_EQ(g_music.back().value, -1) << "bgm_stop without arguments";
    Set(boss, "hp", 12);
    Steps(3);
    EXPECT_EQ(Num(stage, "boss_hp"), 0) << "no longer follows the boss";
    Report(boss);  // the death is over
    RunOn(boss, [] { game::instance_destroy(); });
    EXPECT_EQ(Num(stage, "step"), 4);
    EXPECT_EQ(Num(stage, "boss_hp"), -1);
    Report(stage);  // a third report changes nothing
    EXPECT_EQ(Num(stage, "step"), 4);
    Steps(179);
    EXPECT_EQ(Num(stage, "step"), 4);
    EXPECT_EQ(Num(stage, "lock"), 0);
    Steps(1);
    ASSERT_EQ(Num(stage, "step"), 5);
    EXPECT_EQ(Num(stage, "lock"), 1);
    // The fade's first step ran in the same frame as the alarm.
    EXPECT_NEAR(Num(stage, "alpha"), 0.03, 1e-9);
    for (int k = 2; k <= 40; ++k) {
        Steps(1);
        ASSERT_EQ(game.Room(), room::r_stage0a) << "fade step " << k;
    }
    Steps(1);  // the 41st
    EXPECT_EQ(game.Room(), room::r_stage0b);
}

// The room change goes by the first living player; with none the fade goes
// on and nothing changes.
struct FadeCase {
    double hp0, hp1;
    bool changes;
};

class Stage0aFade : public Stage0a, public testing::WithParamInterface<FadeCase> {};

TEST_P(Stage0aFade, WaitsForALivingPlayer) {
    const FadeCase c = GetParam();
    Set(stage, "step", 4);
    Report(stage);  // a report in step 4 does nothing
    ASSERT_EQ(Num(stage, "step"), 4);
    Set(stage, "step", 5);
    SetGlobalElement(game::hp, 0, c.hp0);
    SetGlobalElement(game::hp, 1, c.hp1);
    int frames = 0;
    while (frames < 60 && game.Room() == room::r_stage0a) {
        Steps(1);
        ++frames;
    }
    if (c.changes) {
        EXPECT_EQ(game.Room(), room::r_stage0b);
        EXPECT_EQ(frames, 41);
    } else {
        EXPECT_EQ(game.Room(), room::r_stage0a);
        EXPECT_NEAR(Num(stage, "alpha"), 60 * 0.03, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Players, Stage0aFade,
                         testing::Values(FadeCase{0, 0, false}, FadeCase{0, 7, true}, FadeCase{3, 0, true}));

}  // namespace
}  // namespace Stage0a_test
}  // namespace stagetest
