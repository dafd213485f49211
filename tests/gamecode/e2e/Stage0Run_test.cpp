// The first stage end to end on the game's own code throughout: logo, title,
// select (one player, and two players), the stage card, rooms 5 to 8 with both
// bosses, and the next stage's card, all by keys pressed frame by frame. Each
// room change is checked against the frame it must happen on where the room's
// own timing fixes it (the front end, room 6's exit), or against the window
// its director's closing sequence allows (the boss rooms), and no script
// error may be raised on the way.
//
// The players are driven from what they see each step: run right, jump when
// stuck, strike at an enemy ahead, and in the boss rooms close in on the boss
// and strike. Each player is kept untouchable by renewing its own immunity
// (miss_time) every step: a scripted player that could lose would make the
// outcome a matter of luck, and the run checks the stage, not the fights.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gamecode/e2e/Stage0Driver.h"

namespace {

using namespace stage0run;

struct Mode {
    const char* name;
    int two;
};

class Stage0Run : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override { ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error(); }
    GameHarness game;
    Driver run{game};
};

TEST_P(Stage0Run, TitleToTheNextStageCard) {
    const Mode mode = GetParam();
    ASSERT_TRUE(game.Start(room::r_logo)) << game.Error();

    // Logo, title, menu (down for two players), select, card: the frames the
    // front end's own timers fix.
    ASSERT_TRUE(run.To(198)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_title);
    ASSERT_TRUE(run.To(198 + 80)) << game.Error();
    const int64_t prompt = game.Frame() + 1;
    ASSERT_TRUE(run.Tap(kEnter)) << game.Error();
    ASSERT_TRUE(run.To(prompt + 40)) << game.Error();
    if (mode.two) {
        ASSERT_TRUE(run.Tap(kKeys[0].down)) << game.Error();
    }
    const int64_t confirm = game.Frame() + 1;
    ASSERT_TRUE(run.Tap(kEnter)) << game.Error();
    ASSERT_TRUE(run.To(confirm + 39)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_title);
    ASSERT_TRUE(run.To(confirm + 40)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_select);
    EXPECT_EQ(game.GlobalNumber("two"), mode.two);
    const int64_t chosen = game.Frame() + 1;
    ASSERT_TRUE(run.Tap(kEnter)) << game.Error();
    ASSERT_TRUE(run.To(chosen + 78)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_select);
    ASSERT_TRUE(run.To(chosen + 79)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_cutscene);
    const int64_t card = game.Frame();
    ASSERT_TRUE(run.To(card + 209)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_cutscene);
    ASSERT_TRUE(run.To(card + 210)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_stage0a);
    EXPECT_EQ(run.Players().size(), static_cast<size_t>(1 + mode.two));
    const double stage0 = game.GlobalNumber("stage");

    // Rooms 5 to 8: played until the room changes; the boss rooms' fights
    // end in the boss's death and the director's closing sequence.
    const int rooms[] = {room::r_stage0a, room::r_stage0b, room::r_stage0c, room::r_stage0d};
    const int limits[] = {20000, 12000, 12000, 12000};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "room " << rooms[i]);
        ASSERT_EQ(game.Room(), rooms[i]);
        run.NewRoom();
        bool sawBoss = false;
        int64_t goneAt = -1, exitAt = -1;
        bool fellInPit = false;
        const int bossObj = Driver::BossObject(rooms[i]);
        int boss = -1;
        for (int k = 0; k < limits[i] && game.Room() == rooms[i]; ++k) {
            if (bossObj >= 0 && boss < 0) {
                boss = run.First(bossObj);
                sawBoss = boss >= 0;
            }
            ASSERT_TRUE(run.PlayStep(boss)) << game.Error();
            if (game.Room() != rooms[i]) break;
            if (sawBoss && !run.Alive(boss) && goneAt < 0) goneAt = game.Frame();
            if (rooms[i] == room::r_stage0b && exitAt < 0) {
                const int director = run.First(object::o_stage0b);
                if (director >= 0 && run.Num(director, "step") == 5) exitAt = game.Frame();
            }
            if (rooms[i] == room::r_stage0c) {
                const int director = run.First(object::o_stage0c);
                if (exitAt < 0 && director >= 0 && run.Num(director, "step") == 1) exitAt = game.Frame();
                for (int id : run.Players()) fellInPit = fellInPit || game.InstanceText(id, "anim") == "lie";
            }
        }
        const int64_t changeAt = game.Frame();
        ASSERT_NE(game.Room(), rooms[i]) << "stuck in the room; players at "
                                         << (run.Players().empty() ? -1 : run.Num(run.Players()[0], "x")) << ","
                                         << (run.Players().empty() ? -1 : run.Num(run.Players()[0], "y"));
        // Room 6 ends on its exit: 30 steps of pause, then the fade's 41.
        if (rooms[i] == room::r_stage0b) {
            ASSERT_GE(exitAt, 0);
            EXPECT_EQ(changeAt, exitAt + 70);
        }
        // Room 7 ends on its exit (every player at x 4080 or beyond): the
        // 30-step pause, then the fade's 41st step, alpha rising by 0.03 and
        // the room changing once it is above 1.2 beyond the comparison
        // tolerance. The alarm's frame is the fade's first step. The players
        // got there over the room's pits by running jumps, none fell in.
        if (rooms[i] == room::r_stage0c) {
            ASSERT_GE(exitAt, 0);
            int fade = 0;
            for (double alpha = 0; !(alpha > 1.2 + 1e-5);) {
                alpha += 0.03;
                ++fade;
            }
            EXPECT_EQ(changeAt, exitAt + 30 + fade - 1);
            EXPECT_FALSE(fellInPit);
        }
        // A boss room ends after the boss is gone: room 5 after the 180-step
        // aftermath and its fade, room 8 after 150 steps to the stage-clear
        // banner, 300 more and its fade.
        if (bossObj >= 0) {
            EXPECT_TRUE(sawBoss);
            ASSERT_GE(goneAt, 0) << "the boss never fell";
            const int64_t wait = rooms[i] == room::r_stage0a ? 180 : 150 + 300;
            EXPECT_GT(changeAt - goneAt, wait);
            EXPECT_LE(changeAt - goneAt, wait + 60);
        }
    }
    // The next stage's card, with the stage counter raised.
    ASSERT_EQ(game.Room(), room::r_cutscene);
    EXPECT_EQ(game.GlobalNumber("stage"), stage0 + 1);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    bool shown = false;
    for (const TextRecord& t : game.TextsInFrame(game.Frame())) shown = shown || t.text == "STAGE 2";
    EXPECT_TRUE(shown);
    EXPECT_FALSE(game.Failed());
}

INSTANTIATE_TEST_SUITE_P(Modes, Stage0Run, ::testing::Values(Mode{"one_player", 0}, Mode{"two_players", 1}),
                         [](const testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
