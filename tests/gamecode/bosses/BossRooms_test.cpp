// The boss fights of stages 2 to 4 on the game's own code throughout, with
// their directors: room 12 (o_stage2, the re-forming boss), room 15
// (o_stage3c, the kicking boss, then the flying boss and its minions) and
// room 17 (o_stage4b, the leaping sword boss), with one and two players
// driven by scripted keys. Each player walks at the boss and strikes, jumping
// to strike at a boss above it; the players are kept untouchable (a scripted
// player that could lose would make the outcome a matter of luck) and the
// bosses keep all their hit points: the players must beat them. Then the
// director's closing runs: the banner 150 steps after the boss's second
// report (149 when the director's alarm comes after the boss's in the alarm
// pass), the fade 300 later, and the stage card (room 4) with the stage
// counter raised on the fade's last step. Room 12 and 17 start from their
// last checkpoint (born_step), as a continue does.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "gamecode/e2e/Stage0Driver.h"
#include "harness/GameCode.h"
#include "world/MainLoop.h"

namespace BossRooms_test {
namespace {

using namespace stage0run;
namespace code = zandorin::code;

int FightLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    return 0;
}

int FadeSteps() {
    double alpha = 0;
    int n = 0;
    do {
        alpha += 0.03;
        ++n;
    } while (!(alpha - 1.2 > 0.00001));
    return n;
}

struct RoomFight {
    const char* name;
    int room;
    int director;
    int bornStep;  // the checkpoint it starts from
    int fight;     // the director's step of the fight
    int lastBoss;  // the boss whose death ends the fight
    int swordLevel;  // the players' sword level
    int limit;     // frames
};

void PrintTo(const RoomFight& c, std::ostream* os) { *os << c.name; }

class BossRoom : public ::testing::TestWithParam<std::tuple<RoomFight, int>> {
protected:
    // The fights run with drawing off: only the game's logic is under test.
    void SetUp() override {
        ASSERT_TRUE(game.Load(TW_GAME_DATA, FightLinkage)) << game.Error();
        Run_SetDrawEnabled(false);
    }
    void TearDown() override { Run_SetDrawEnabled(true); }

    void Enter(const RoomFight& c, int two) {
        ASSERT_TRUE(game.EnterRoomWithControllers(c.room)) << game.Error();
        ASSERT_TRUE(game.SetGlobal("two", two));
        ASSERT_TRUE(GameCode_RunOn(game.InstancesOf(object::o_view).at(0), [&] {
            for (int n = 0; n < 2; ++n) {
                twl::global[game::hp][n] = 16;
                twl::global[game::bp][n] = 0;
                twl::global[game::lv][n] = c.swordLevel;
            }
            twl::global[game::born_step] = c.bornStep;
            game::room_goto(c.room);
        }));
        ASSERT_TRUE(game.Step(1)) << game.Error();
        ASSERT_EQ(game.Room(), c.room);
    }
    double Step(int director) const { return drive.Alive(director) ? drive.Num(director, "step") : -1; }
    int Boss(int director) const {
        RValue v;
        if (!drive.Alive(director) || !game.ReadInstance(director, "boss", &v)) return -1;
        const int id = static_cast<int>(v.AsReal());
        return id > 0 && drive.Alive(id) ? id : -1;
    }
    // One frame of every player against the boss (right when there is none):
    // close in, face it and strike every other step, jumping to strike at a
    // boss more than 40 pixels above.
    bool FightStep(int boss) {
        const bool even = (game.Frame() & 1) == 0;
        for (int id : drive.Players()) {
            game.SetVariable(id, "miss_time", 1e9);
            const int n = static_cast<int>(drive.Num(id, "n"));
            if (n < 0 || n > 1) continue;
            if (boss < 0) {
                drive.Press(n, false, boss == -2, false, false);
                continue;
            }
            const double x = drive.Num(id, "x"), y = drive.Num(id, "y");
            const double dx = drive.Num(boss, "x") - x;
            const double above = y - drive.Num(boss, "y");
            const double facing = drive.Num(id, "image_xscale");
            const bool behind = (dx > 0 ? 1 : -1) != facing;
            const bool grounded = drive.Num(id, "anim_event") == 2;
            if (std::fabs(dx) > 20 || (behind && std::fabs(dx) > 2)) {
                drive.Press(n, dx < 0, dx > 0, false, false);
            } else if (above > 40) {
                drive.Press(n, false, false, even, grounded && (game.Frame() % 30) < 15);
            } else {
                drive.Press(n, false, false, even, false);
            }
        }
        return game.Step(1);
    }

    GameHarness game;
    Driver drive{game};
};

TEST_P(BossRoom, ThePlayersWinAndTheStageCardComesOnTime) {
    const auto& [c, two] = GetParam();
    Enter(c, two);
    if (HasFatalFailure()) return;
    ASSERT_EQ(drive.Players().size(), static_cast<size_t>(1 + two));
    const int d = drive.First(c.director);
    ASSERT_GE(d, 0);
    const double stage0 = game.GlobalNumber("stage");

    // To the fight: walk right until the director brings on the boss.
    for (int i = 0; i < 3000 && Step(d) < c.fight; ++i) ASSERT_TRUE(FightStep(-2)) << game.Error();
    ASSERT_EQ(Step(d), c.fight) << "the fight never began";
    const int first = Boss(d);
    ASSERT_GE(first, 0);
    const double hp0 = drive.Num(first, "hp");
    EXPECT_EQ(drive.Num(d, "boss_hp"), hp0);

    std::map<int, int64_t> entered;
    std::map<int, double> lowest;  // each boss's lowest hp seen
    bool minionsAtFirstReport = false;
    for (int k = 0; k < c.limit && game.Room() == c.room; ++k) {
        const int boss = Boss(d);
        ASSERT_TRUE(FightStep(boss)) << game.Error();
        if (game.Room() != c.room) break;
        if (boss >= 0 && drive.Alive(boss)) {
            auto [it, fresh] = lowest.emplace(boss, drive.Num(boss, "hp"));
            it->second = std::min(it->second, drive.Num(boss, "hp"));
        }
        const int s = static_cast<int>(Step(d));
        if (s >= 0 && entered.count(s) == 0) {
            entered[s] = game.Frame();
            if (s == c.fight + 1) minionsAtFirstReport = !game.InstancesOf(object::o_enemy33a).empty();
        }
    }
    const int64_t changeAt = game.Frame();
    std::string where;
    const int last = Boss(d);
    if (last >= 0)
        where = " boss " + game.InstanceText(last, "anim") + " hp " + std::to_string(drive.Num(last, "hp")) + " at " +
                std::to_string(drive.Num(last, "x")) + "," + std::to_string(drive.Num(last, "y"));
    for (int id : drive.Players())
        where += " player " + std::to_string(drive.Num(id, "x")) + "," + std::to_string(drive.Num(id, "y")) + " " +
                 game.InstanceText(id, "anim");
    ASSERT_EQ(game.Room(), 4) << "director step " << Step(d) << where;
    EXPECT_EQ(game.GlobalNumber("stage"), stage0 + 1);
    EXPECT_FALSE(game.Failed());
    for (int s = c.fight + 1; s <= c.fight + 4; ++s) ASSERT_EQ(entered.count(s), 1u) << "step " << s << " never entered";
    // Beaten by the players' hits from full health: every boss of the fight
    // went down to 0.
    for (const auto& [boss, hp] : lowest) EXPECT_EQ(hp, 0) << "boss " << boss;
    EXPECT_FALSE(minionsAtFirstReport) << "the minions go at the first report";
    const int correction = c.director > c.lastBoss ? 1 : 0;
    EXPECT_EQ(entered[c.fight + 1] + 153 + (c.lastBoss == object::o_enemy41 ? 80 : 0), entered[c.fight + 2])
        << "the second report 153 steps after the first (233 for the sword boss)";
    EXPECT_EQ(entered[c.fight + 3] - entered[c.fight + 2], 150 - correction);
    EXPECT_EQ(entered[c.fight + 4] - entered[c.fight + 3], 300);
    EXPECT_EQ(changeAt, entered[c.fight + 4] + FadeSteps() - 1) << "the card on the fade's last step";
    if (c.room == room::r_stage3c) {
        size_t seconds = 0;
        for (const InstanceRecord& r : game.Created()) seconds += r.object == object::o_enemy33 ? 1 : 0;
        EXPECT_EQ(seconds, 1u) << "the first form handed over to the second";
        EXPECT_EQ(lowest.size(), 2u);
    }
    (void)hp0;
}

const RoomFight kFights[] = {
    {"room12", room::r_stage2, object::o_stage2, 2, 6, object::o_enemy25, 0, 20000},
    // The flying boss comes within a sword's reach only at the bottom of its
    // dives: the players come with the longest sword. Its companion, which no
    // sword hurts, gets in the way of their swings, so the fight runs long.
    {"room15", room::r_stage3c, object::o_stage3c, 0, 0, object::o_enemy33, 3, 90000},
    {"room17", room::r_stage4b, object::o_stage4b, 1, 3, object::o_enemy41, 0, 20000},
};

INSTANTIATE_TEST_SUITE_P(Fights, BossRoom, ::testing::Combine(::testing::ValuesIn(kFights), ::testing::Values(0, 1)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_two" : "_one");
                         });

// Room 17 with the ground gone from under the target once the boss leaps
// (every floor removed): the leap's search for the floor under the target
// stops at the room's bottom, the volley is fired and the game goes on.
TEST(BossRoomPit, TheLeapOverAPitFiresAndGoesOn) {
    GameHarness game;
    Driver drive{game};
    ASSERT_TRUE(game.Load(TW_GAME_DATA, FightLinkage)) << game.Error();
    ASSERT_TRUE(game.EnterRoomWithControllers(room::r_stage4b)) << game.Error();
    ASSERT_TRUE(GameCode_RunOn(game.InstancesOf(object::o_view).at(0), [&] {
        twl::global[game::hp] = twl::Array{16, 16};
        twl::global[game::born_step] = 1;
        game::room_goto(room::r_stage4b);
    }));
    ASSERT_TRUE(game.Step(1)) << game.Error();
    const int d = drive.First(object::o_stage4b);
    for (int i = 0; i < 400 && drive.Num(d, "step") < 3; ++i) ASSERT_TRUE(game.Step(1)) << game.Error();
    const std::vector<int> bosses = game.InstancesOf(object::o_enemy41);
    ASSERT_EQ(bosses.size(), 1u);
    const int b = bosses[0];
    const int p = drive.Players().at(0);
    ASSERT_TRUE(GameCode_RunOn(b, [] { twl::Call(twl_Script_anim_switch, "stand"); }));
    ASSERT_TRUE(game.SetVariable(b, "miss", 0));
    ASSERT_TRUE(game.SetVariable(b, "n", 1));
    ASSERT_TRUE(game.SetVariable(b, "act_time", 1));
    int64_t fired = -1;
    bool pit = false;
    for (int i = 0; i < 60 && fired < 0; ++i) {
        game.SetVariable(p, "miss_time", 1e9);
        ASSERT_TRUE(game.Step(1)) << game.Error();
        if (!pit && game.InstanceText(b, "anim") == "jump") {
            pit = true;
            ASSERT_TRUE(GameCode_RunOn(b, [] { game::instance_destroy(game::o_plat); }));
        }
        for (const InstanceRecord& r : game.Created())
            if (r.object == object::o_blt_e17) fired = r.frame;
    }
    ASSERT_TRUE(pit);
    ASSERT_GE(fired, 0) << "the leap fired its volley";
    EXPECT_FALSE(game.Failed());
}

}
}  // namespace BossRooms_test  // namespace
