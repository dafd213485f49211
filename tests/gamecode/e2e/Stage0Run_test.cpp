// The first stage end to end on the game's own code throughout: logo, title,
// select (one player, and two players), the stage card, rooms 5 to 8 with both
// bosses, and the next stage's card, all by keys pressed frame by frame. Each
// room change is checked against the frame it must happen on where the room's
// timing fixes it, and no script error may be raised on the way.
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

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "world/Instance_Lists.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

namespace object = zandorin::object;
namespace room = zandorin::room;

constexpr int kEnter = 13;

// The default key bindings: up, down, left, right, attack, jump per player.
struct Keys {
    int up, down, left, right, attack, jump;
};
constexpr Keys kKeys[2] = {{87, 83, 65, 68, 74, 75}, {38, 40, 37, 39, 97, 98}};

struct Mode {
    const char* name;
    int two;
};

class Stage0Run : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override { ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error(); }

    bool Alive(int id) const {
        const CInstance* inst = Instance_FindById(id);
        return inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
    }
    double Num(int id, const char* name) const { return game.InstanceNumber(id, name); }
    std::vector<int> Players() const {
        std::vector<int> p = game.InstancesOf(object::o_boy);
        for (int g : game.InstancesOf(object::o_girl)) p.push_back(g);
        return p;
    }
    // The x of the nearest enemy within reach ahead or behind a point, or NAN.
    double EnemyNear(double x, double y) const {
        double best = NAN;
        CInstance* any = nullptr;
        if (CRoom* r = Room_GetCurrent()) any = r->active.head;
        if (any == nullptr) return best;
        TwlFrame frame("test", any);
        twl::Code code(frame, any, any);
        for (CInstance* e : twl::With(twl::Value(game::o_enemy))) {
            const double ex = e->x, ey = e->y;
            if (std::fabs(ey - y) < 48 && std::fabs(ex - x) < 40 && (std::isnan(best) || std::fabs(ex - x) < std::fabs(best - x)))
                best = ex;
        }
        return best;
    }
    void Press(int n, bool left, bool right, bool attack, bool jump) {
        game.SetKey(kKeys[n].left, left);
        game.SetKey(kKeys[n].right, right);
        game.SetKey(kKeys[n].attack, attack);
        game.SetKey(kKeys[n].jump, jump);
    }
    // One step of every player: toward the boss when one is given, else right.
    bool PlayStep(int boss) {
        for (int id : Players()) {
            game.SetVariable(id, "miss_time", 1e9);
            const int n = static_cast<int>(Num(id, "n"));
            if (n < 0 || n > 1) continue;
            const double x = Num(id, "x"), y = Num(id, "y");
            const bool even = (game.Frame() & 1) == 0;
            double& last = lastX[n];
            int& still = stuck[n];
            still = std::fabs(x - last) < 0.5 ? still + 1 : 0;
            last = x;
            const bool hop = still > 20 && (still % 40) < 20;
            if (boss >= 0 && Alive(boss)) {
                const double dx = Num(boss, "x") - x;
                const double facing = Num(id, "image_xscale");
                const bool behind = (dx > 0 ? 1 : -1) != facing;
                if (std::fabs(dx) > 20 || (behind && std::fabs(dx) > 2))
                    Press(n, dx < 0, dx > 0, false, false);
                else
                    Press(n, false, false, even, false);
                continue;
            }
            // Room 6 opens upward at its first stop: back to the foot of the
            // stair, then up it a step at a time (40 pixels up, 24 right):
            // jump, right held for 15 steps, and let it land. Off the deck's
            // far end right is let go during the fall (held, it would carry
            // the player against the pinned view's edge).
            if (game.Room() == room::r_stage0b) {
                const int stage = First(object::o_stage0b);
                const double step = stage < 0 ? 0 : Num(stage, "step");
                if (step == 1) {
                    if (climb[n] == 0 && x > 850) {
                        Press(n, true, false, false, false);
                        continue;
                    }
                    const int f = climb[n]++ % 45;
                    Press(n, false, f < 15, false, f < 20 && f > 0);
                    continue;
                }
                if (step == 3 && y > 115 && y < 591) {
                    Press(n, false, false, false, false);
                    continue;
                }
            }
            // Strike at an enemy just ahead; one that will not fall in 300
            // steps is jumped past.
            const double ex = EnemyNear(x, y);
            const bool strike = !std::isnan(ex) && ex >= x - 8 && ex - x <= 20;
            striking[n] = strike ? striking[n] + 1 : 0;
            if (strike && striking[n] < 300)
                Press(n, false, false, even, false);
            else
                Press(n, false, true, false, hop || striking[n] >= 300);
            if (striking[n] > 340) striking[n] = 0;
        }
        return game.Step(1);
    }
    bool Tap(int key) {
        game.SetKey(key, true);
        const bool ok = game.Step(1);
        game.SetKey(key, false);
        return ok && game.Step(1);
    }
    bool To(int64_t frame) { return frame <= game.Frame() || game.Step(static_cast<int>(frame - game.Frame())); }
    int First(int obj) const {
        const std::vector<int> v = game.InstancesOf(obj);
        return v.empty() ? -1 : v[0];
    }

    GameHarness game;
    double lastX[2] = {0, 0};
    int stuck[2] = {0, 0};
    int striking[2] = {0, 0};
    int climb[2] = {0, 0};
};

TEST_P(Stage0Run, TitleToTheNextStageCard) {
    const Mode mode = GetParam();
    ASSERT_TRUE(game.Start(room::r_logo)) << game.Error();

    // Logo, title, menu (down for two players), select, card: the frames the
    // front end's own timers fix.
    ASSERT_TRUE(To(198)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_title);
    ASSERT_TRUE(To(198 + 80)) << game.Error();
    const int64_t prompt = game.Frame() + 1;
    ASSERT_TRUE(Tap(kEnter)) << game.Error();
    ASSERT_TRUE(To(prompt + 40)) << game.Error();
    if (mode.two) {
        ASSERT_TRUE(Tap(kKeys[0].down)) << game.Error();
    }
    const int64_t confirm = game.Frame() + 1;
    ASSERT_TRUE(Tap(kEnter)) << game.Error();
    ASSERT_TRUE(To(confirm + 39)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_title);
    ASSERT_TRUE(To(confirm + 40)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_select);
    EXPECT_EQ(game.GlobalNumber("two"), mode.two);
    const int64_t chosen = game.Frame() + 1;
    ASSERT_TRUE(Tap(kEnter)) << game.Error();
    ASSERT_TRUE(To(chosen + 78)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_select);
    ASSERT_TRUE(To(chosen + 79)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_cutscene);
    const int64_t card = game.Frame();
    ASSERT_TRUE(To(card + 209)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_cutscene);
    ASSERT_TRUE(To(card + 210)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_stage0a);
    EXPECT_EQ(Players().size(), static_cast<size_t>(1 + mode.two));
    const double stage0 = game.GlobalNumber("stage");

    // Rooms 5 to 8: played until the room changes; the boss rooms' fights
    // end in the boss's death and the director's closing sequence.
    const int rooms[] = {room::r_stage0a, room::r_stage0b, room::r_stage0c, room::r_stage0d};
    const int limits[] = {20000, 12000, 12000, 12000};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "room " << rooms[i]);
        ASSERT_EQ(game.Room(), rooms[i]);
        lastX[0] = lastX[1] = 0;
        stuck[0] = stuck[1] = 0;
        bool sawBoss = false, bossGone = false;
        const int bossObj = rooms[i] == room::r_stage0a ? object::o_enemy03
                            : rooms[i] == room::r_stage0d ? object::o_enemy08 : -1;
        int boss = -1;
        for (int k = 0; k < limits[i] && game.Room() == rooms[i]; ++k) {
            if (bossObj >= 0 && boss < 0) {
                boss = First(bossObj);
                sawBoss = boss >= 0;
            }
            ASSERT_TRUE(PlayStep(boss)) << game.Error();
            if (sawBoss && !Alive(boss)) bossGone = true;
        }
        ASSERT_NE(game.Room(), rooms[i]) << "stuck in the room; players at "
                                         << (Players().empty() ? -1 : Num(Players()[0], "x")) << ","
                                         << (Players().empty() ? -1 : Num(Players()[0], "y"));
        if (bossObj >= 0) {
            EXPECT_TRUE(sawBoss);
            EXPECT_TRUE(bossGone);
        }
        for (int n = 0; n < 2; ++n) Press(n, false, false, false, false);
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

class Stage0RunDbg : public Stage0Run {};

TEST_F(Stage0RunDbg, Room6) {
    ASSERT_TRUE(game.EnterRoomWithControllers(room::r_stage0b)) << game.Error();
    ASSERT_TRUE(game.Step(60));
    for (int k = 0; k < 3000 && game.Room() == room::r_stage0b; ++k) {
        ASSERT_TRUE(PlayStep(-1)) << game.Error();
        const int p = Players()[0];
        if (k % 100 == 0) printf("%d x %g y %g anim %s enemy %g stage %g\n", k, Num(p, "x"), Num(p, "y"), game.InstanceText(p, "anim").c_str(), EnemyNear(Num(p, "x"), Num(p, "y")), Num(First(object::o_stage0b), "step"));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Stage0Run, ::testing::Values(Mode{"one_player", 0}, Mode{"two_players", 1}),
                         [](const testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
