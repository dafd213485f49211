// The first stage end to end on the game's own code throughout: logo, title,
// select (one player, and two players), the stage card, rooms 5 to 8 with both
// bosses, and the next stage's card, all by keys pressed frame by frame. Each
// room change is checked against the frame it must happen on: the front end's
// timers, room 6's exit, and in the boss rooms the director's closing
// sequence counted from the boss's first report; no script error may be
// raised on the way.
//
// The players are driven from what they see each step: run right, jump when
// stuck, strike at an enemy ahead, and in the boss rooms close in on the boss
// and strike. Each player is kept untouchable by renewing its own immunity
// (miss_time) every step: a scripted player that could lose would make the
// outcome a matter of luck, and the run checks the stage, not the fights.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "gamecode/e2e/Stage0Driver.h"

namespace Stage0Run_test {
namespace {

using namespace stage0run;

// Steps of a room's closing fade: `alpha` rises by 0.03 a step from 0 and
// the room changes on the first step on which it is above 1.2. Script
// comparisons take reals within 0.00001 of each other as equal, so "above"
// needs more than that margin.
int FadeSteps() {
    const double rise = 0.03, limit = 1.2, tolerance = 0.00001;
    double alpha = 0;
    int n = 0;
    do {
        alpha += rise;
        ++n;
    } while (!(alpha - limit > tolerance));
    return n;
}

// A boss room's closing sequence: the director's `step` values after the
// fight, each entered the given number of steps after the one before; the
// first on the step of the boss's first report (its death begins), the
// second on its second report (its death is over, the boss is gone), the
// last the fade, which changes the room FadeSteps() - 1 steps after its
// first step.
struct Phase {
    int step;
    int64_t after;
};
struct Closing {
    int room;
    int director;
    std::vector<Phase> phases;
    const char* banner;  // shown from the third phase on, or nullptr
};

const std::vector<Closing>& Closings() {
    static const std::vector<Closing> closings = {
        // Room 5: the brawler's "die" state shows its two frames for 20
        // steps each and reports again as its count reaches 40; the killing
        // hit lands in the collision events, after the boss's step, so the
        // count starts on the next step. The second report, made in the
        // boss's step, sets the director's alarm 0 to 180; the alarms of the
        // following steps run it down, and its expiry starts the fade.
        {room::r_stage0a, object::o_stage0a, {{3, 0}, {4, 40}, {5, 180}}, nullptr},
        // Room 8: the ceiling boss's death sets its alarm 0 to 1; each of
        // the 19 ticks that follow sets it to 8 again and the 20th removes
        // the boss and reports: 1 + 19 x 8 steps. That report runs inside
        // the boss's alarm 0 and sets the director's alarm 0 to 150; the
        // director's object comes after the boss's in the alarm pass, so the
        // same pass counts it down once already. The banner phase's 300 is
        // set inside the director's own alarm 0, after its count.
        {room::r_stage0d,
         object::o_stage0d,
         {{1, 0}, {2, 1 + 19 * 8}, {3, 150 - (object::o_stage0d > object::o_enemy08 ? 1 : 0)}, {4, 300}},
         "STAGE 1 CLEAR"},
    };
    return closings;
}

const Closing* ClosingOf(int r) {
    for (const Closing& c : Closings())
        if (c.room == r) return &c;
    return nullptr;
}

bool Drawn(GameHarness& game, const char* text) {
    for (const TextRecord& t : game.TextsInFrame(game.Frame()))
        if (t.text == text) return true;
    return false;
}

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
        // A boss room's closing: the first step of each director step value
        // with what the director shows then, the first step the banner is
        // drawn on (and whether it ever went away after), and the stage
        // counter on the room's last step.
        struct Seen {
            int64_t frame;
            double bossHp, lock, play, alpha;
        };
        const Closing* closing = ClosingOf(rooms[i]);
        std::map<int, Seen> entered;
        int64_t bannerFrom = -1;
        bool bannerGap = false;
        double stageLast = NAN;
        for (int k = 0; k < limits[i] && game.Room() == rooms[i]; ++k) {
            if (bossObj >= 0 && boss < 0) {
                boss = run.First(bossObj);
                sawBoss = boss >= 0;
            }
            ASSERT_TRUE(run.PlayStep(boss)) << game.Error();
            if (game.Room() != rooms[i]) break;
            if (sawBoss && !run.Alive(boss) && goneAt < 0) goneAt = game.Frame();
            if (closing != nullptr) {
                const int director = run.First(closing->director);
                const int s = director < 0 ? -1 : static_cast<int>(run.Num(director, "step"));
                if (director >= 0 && entered.count(s) == 0)
                    entered[s] = Seen{game.Frame(), run.Num(director, "boss_hp"), run.Num(director, "lock"),
                                      game.GlobalNumber("play"), run.Num(director, "alpha")};
                if (closing->banner != nullptr) {
                    const bool shown = Drawn(game, closing->banner);
                    if (shown && bannerFrom < 0) bannerFrom = game.Frame();
                    bannerGap = bannerGap || (!shown && bannerFrom >= 0);
                }
                stageLast = game.GlobalNumber("stage");
            }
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
        // Room 6 ends on its exit: 30 steps of pause, then the fade, whose
        // first step is the pause's last.
        if (rooms[i] == room::r_stage0b) {
            ASSERT_GE(exitAt, 0);
            EXPECT_EQ(changeAt, exitAt + 30 + FadeSteps() - 1);
        }
        // Room 7 ends on its exit (every player at x 4080 or beyond): the
        // 30-step pause, then the fade's 41st step, alpha rising by 0.03 and
        // the room changing once it is above 1.2 beyond the comparison
        // tolerance. The alarm's frame is the fade's first step. The players
        // got there over the room's pits by running jumps, none fell in.
        if (rooms[i] == room::r_stage0c) {
            ASSERT_GE(exitAt, 0);
            EXPECT_EQ(changeAt, exitAt + 30 + FadeSteps() - 1);
            EXPECT_FALSE(fellInPit);
        }
        // A boss room ends on its closing sequence: each phase on its step
        // counted from the boss's first report, the room change on the
        // fade's last step.
        if (closing != nullptr) {
            EXPECT_TRUE(sawBoss);
            ASSERT_GE(goneAt, 0) << "the boss never fell";
            const std::vector<Phase>& phases = closing->phases;
            ASSERT_EQ(entered.count(phases[0].step), 1u) << "the boss never reported its death";
            int64_t at = entered[phases[0].step].frame;
            for (size_t p = 1; p < phases.size(); ++p) {
                ASSERT_EQ(entered.count(phases[p].step), 1u) << "director step " << phases[p].step << " never entered";
                at += phases[p].after;
                EXPECT_EQ(entered[phases[p].step].frame, at) << "director step " << phases[p].step;
            }
            EXPECT_EQ(changeAt, at + FadeSteps() - 1);
            // The bar empties as the death begins and goes with the boss at
            // the second report.
            EXPECT_EQ(entered[phases[0].step].bossHp, 0);
            const Seen& over = entered[phases[1].step];
            EXPECT_EQ(over.bossHp, -1);
            EXPECT_EQ(goneAt, over.frame) << "the boss goes on the step of its second report";
            // The fade holds the players and has risen once on its first step.
            const Seen& fade = entered[phases.back().step];
            EXPECT_EQ(fade.lock, 1);
            EXPECT_NEAR(fade.alpha, 0.03, 1e-9);
            // The stage-clear: players held, no more play, the tune and the
            // banner from its first step until the room changes.
            if (closing->banner != nullptr) {
                const Seen& won = entered[phases[2].step];
                EXPECT_EQ(won.lock, 1);
                EXPECT_EQ(won.play, 0);
                EXPECT_EQ(bannerFrom, won.frame);
                EXPECT_FALSE(bannerGap);
                bool tune = false;
                for (const SoundRecord& r : game.Sounds()) tune = tune || (r.sound == 47 && r.frame == won.frame);
                EXPECT_TRUE(tune) << "the stage-clear tune on the banner's first step";
            }
            // The stage counter rises only with the change to the card.
            EXPECT_EQ(stageLast, stage0);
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

}
}  // namespace Stage0Run_test  // namespace
