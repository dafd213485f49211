// Rooms 9 to 22 played by keys on the game's own code, one room at a time,
// with one and with two players: each room is entered as the stage card
// enters it, every player follows the room's route by scripted keys, and the
// room must change to the next one on the exact frame its director's closing
// fixes (the exit's 30-step pause, a boss room's 150 and 300 steps, then the
// fade's 41st step), with no script error on the way. Room 21 is also played
// in a two-player game with player 1 down: the flight must still start.
//
// The players are untouchable (their own immunity renewed every step), as in
// the first stage's run. Enemies and bosses whose code is still to come are
// stand-ins: the enemy parent's own Create and events, the states and
// methods their directors call, and a boss's death that makes its two
// reports to the director (the first form of room 20's boss makes the second
// form between them). A player's strike beats a stand-in as any enemy.
// Enemies the scripted players have not beaten 400 frames after they
// appeared are beaten through the harness (their own to_die), and a boss
// with code of its own is left one hit from death when it appears: the run
// checks the rooms and their directors, not the fights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gamecode/e2e/StageDriver.h"
#include "harness/GameCode.h"

namespace {

using namespace stagerun;
namespace code = zandorin::code;

// ---- stand-ins ----------------------------------------------------------

enum class Kind { Regular, Boss, FirstForm, Shot };

struct StandIn {
    int object;
    int create;  // its Create's table position
    Kind kind;
};

const StandIn kStandIns[] = {
    {object::o_enemy04, code::twl_Object_o_enemy04_Create_0, Kind::Regular},
    {object::o_enemy10, code::twl_Object_o_enemy10_Create_0, Kind::Boss},
    {object::o_enemy12, code::twl_Object_o_enemy12_Create_0, Kind::Regular},
    {object::o_enemy23a, code::twl_Object_o_enemy23a_Create_0, Kind::Regular},
    {object::o_enemy25, code::twl_Object_o_enemy25_Create_0, Kind::Boss},
    {object::o_enemy30, code::twl_Object_o_enemy30_Create_0, Kind::Regular},
    {object::o_enemy30a, code::twl_Object_o_enemy30a_Create_0, Kind::Regular},
    {object::o_enemy31, code::twl_Object_o_enemy31_Create_0, Kind::Regular},
    {object::o_enemy32, code::twl_Object_o_enemy32_Create_0, Kind::Boss},
    {object::o_enemy33, code::twl_Object_o_enemy33_Create_0, Kind::Regular},
    {object::o_enemy33a, code::twl_Object_o_enemy33a_Create_0, Kind::Regular},
    {object::o_enemy41, code::twl_Object_o_enemy41_Create_0, Kind::Boss},
    {object::o_enemy42, code::twl_Object_o_enemy42_Create_0, Kind::Regular},
    {object::o_enemy45, code::twl_Object_o_enemy45_Create_0, Kind::Regular},
    {object::o_enemy47, code::twl_Object_o_enemy47_Create_0, Kind::Boss},
    {object::o_enemy48, code::twl_Object_o_enemy48_Create_0, Kind::Regular},
    {object::o_enemy50, code::twl_Object_o_enemy50_Create_0, Kind::Boss},
    {object::o_enemy51, code::twl_Object_o_enemy51_Create_0, Kind::Boss},
    {object::o_enemy52, code::twl_Object_o_enemy52_Create_0, Kind::FirstForm},
    {object::o_enemy53, code::twl_Object_o_enemy53_Create_0, Kind::Boss},
    {object::o_enemy54, code::twl_Object_o_enemy54_Create_0, Kind::Regular},
    {object::o_enemy55, code::twl_Object_o_enemy55_Create_0, Kind::Regular},
    {object::o_enemy57, code::twl_Object_o_enemy57_Create_0, Kind::Regular},
    {object::o_enemy58, code::twl_Object_o_enemy58_Create_0, Kind::Regular},
};

// The objects that got a stand-in (their own Create still to come).
std::set<int> g_standIns;
using EventFn = void (*)(CInstance*, CInstance*);
EventFn g_enemyCreate = nullptr;
EventFn g_shotCreate = nullptr;

Kind KindOf(int object) {
    for (const StandIn& s : kStandIns)
        if (s.object == object) return s.kind;
    return Kind::Regular;
}

RValue& Nothing(CInstance*, CInstance*, RValue& result, int, RValue**) {
    result = RValue();
    return result;
}

// A stand-in boss's death: its two reports to the director, then it goes; a
// first form makes the second form between the reports.
RValue& BossDeath(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    GameCode_Run("standin_death", self, other, [self] {
        using namespace game;
        TWL_WITH(o_stage) { event_user(0); }
        if (KindOf(self->object_index) == Kind::FirstForm) Call(twl_Script_create, me[x], me[y], o_enemy53);
        TWL_WITH(o_stage) { event_user(0); }
        instance_destroy();
    });
    result = RValue();
    return result;
}

void StandInCreate(CInstance* self, CInstance* other) {
    const CObjectDef* def = Object_Get(self->object_index);
    const bool shot = def != nullptr && GameCode_NameStartsWith(def->name, "o_blt_e");
    const Kind kind = shot ? Kind::Shot : KindOf(self->object_index);
    if (kind == Kind::Shot) {
        g_shotCreate(self, other);
        GameCode_Run("standin_shot", self, other, [self] { twl::me[game::init] = twl::Method(&Nothing, self); });
        return;
    }
    g_enemyCreate(self, other);
    GameCode_Run("standin_create", self, other, [self, kind] {
        using namespace game;
        me[init] = twl::Method(&Nothing, self);
        me[work] = twl::Method(&Nothing, self);
        me[open] = twl::Method(&Nothing, self);
        // The states directors switch their enemies to.
        for (const char* s : {"wait", "leave", "cast", "acast", "acast2"})
            Call(twl_Script_anim_add, s, twl::Struct{{"event", 10}, {"image", twl::Array{0}}});
        Call(twl_Script_anim_switch, "wait");
        me[visible] = true;
        me[miss] = 0;
        if (kind != Kind::Regular) {
            me[boss] = 1;
            me[to_die] = twl::Method(&BossDeath, self);
        }
    });
}

int RunLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    g_enemyCreate = reinterpret_cast<EventFn>(linkage->scripts[code::twl_Object_o_enemy_Create_0].function);
    g_shotCreate = reinterpret_cast<EventFn>(linkage->scripts[code::twl_Object_o_bullet_e_Create_0].function);
    g_standIns.clear();
    for (const StandIn& s : kStandIns) {
        if (GameLinkage_Written(s.create)) continue;
        GameCode_SetEvent(linkage, s.create, &StandInCreate);
        g_standIns.insert(s.object);
    }
    // Every enemy shot still to come: the shot parent's Create and an init.
    for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i) {
        const char* name = linkage->scripts[i].name;
        if (!GameCode_NameStartsWith(name, "twl_Object_o_blt_e") || GameLinkage_Written(static_cast<int>(i))) continue;
        const std::string n(name);
        if (n.size() > 9 && n.compare(n.size() - 9, 9, "_Create_0") == 0)
            GameCode_SetEvent(linkage, static_cast<int>(i), &StandInCreate);
    }
    return 0;
}

// ---- rooms --------------------------------------------------------------

// The fade: alpha rises 0.03 a step and the room changes on the first step
// it is above 1.2 beyond the comparison tolerance.
int FadeSteps() {
    double alpha = 0;
    int n = 0;
    do {
        alpha += 0.03;
        ++n;
    } while (!(alpha - 1.2 > 0.00001));
    return n;
}

// A director step and when it must be entered: after steps past the
// previous phase, or (after < 0) whenever the play brings it.
struct Phase {
    int step;
    int after;
};

struct RoomCase {
    const char* name;
    int room;
    int director;
    int next;
    std::vector<Move> route;
    std::vector<Phase> phases;  // the last one is the fade
    int limit;
};

// Boss-room template phases for a fight at step f: the boss's second report
// (a stand-in makes both in one step), the banner 150 steps after it, the
// fade 300 after that. A boss with its own code reports the second time from
// its alarm 0: when the director's object comes after the boss's in the
// alarm pass, that pass already counts the director's alarm down once.
std::vector<Phase> BossPhases(int f, int director = -1, int boss = -1, int bossCreate = -1) {
    const bool own = bossCreate >= 0 && GameLinkage_Written(bossCreate);
    return {{f + 2, -1}, {f + 3, 150 - (own && director > boss ? 1 : 0)}, {f + 4, 300}};
}

const std::vector<RoomCase>& Rooms() {
    static const std::vector<RoomCase> rooms = {
        {"room9", room::r_stage1a, object::o_stage1a, room::r_stage1b,
         {To(1500), To(2130), WaitUntil(4), Climb(2000, 95), To(4090)}, {{7, -1}, {8, 30}}, 12000},
        {"room10", room::r_stage1b, object::o_stage1b, room::r_stage1c,
         {To(1100, 3), WaitUntil(34), To(1270)}, {{3, -1}, {4, 90}, {35, -1}, {36, 30}}, 12000},
        // The fortress boss's second report is made in its alarm 0; when the
        // director's object comes after the boss's in the alarm pass, that
        // pass already counts the director's alarm down once.
        {"room11", room::r_stage1c, object::o_stage1c, 4, {Fight()},
         {{2, -1}, {3, 150 - (object::o_stage1c > object::o_enemy19 ? 1 : 0)}, {4, 300}}, 8000},
        {"room12", room::r_stage2, object::o_stage2, 4,
         {To(1590), WaitUntil(1), Climb(1488, 351), To(3380), Climb(3400, 191), JumpUntil(4), To(4360), Fight()},
         BossPhases(6, object::o_stage2, object::o_enemy25, code::twl_Object_o_enemy25_Create_0),
         16000},
        {"room13", room::r_stage3a, object::o_stage3a, room::r_stage3b,
         {To(700), Climb(600, 175), To(3300)}, {{3, -1}, {4, 30}}, 12000},
        {"room14", room::r_stage3b, object::o_stage3b, room::r_stage3c, {To(1150), To(3720)}, {{4, -1}, {5, 30}},
         12000},
        {"room15", room::r_stage3c, object::o_stage3c, 4, {Fight()},
         BossPhases(0, object::o_stage3c, object::o_enemy33, code::twl_Object_o_enemy33_Create_0), 8000},
        {"room16", room::r_stage4a, object::o_stage4a, room::r_stage4b,
         {To(1150), Climb(960, 143), To(2200), To(5700), To(5850)}, {{8, -1}, {9, 30}}, 16000},
        {"room17", room::r_stage4b, object::o_stage4b, 4, {To(1550), Climb(1300, 191), Fight()},
         BossPhases(3, object::o_stage4b, object::o_enemy41, code::twl_Object_o_enemy41_Create_0),
         12000},
        {"room18", room::r_stage5a, object::o_stage5a, room::r_stage5b, {To(4090)}, {{1, -1}, {2, 30}}, 12000},
        {"room19", room::r_stage5b, object::o_stage5b, room::r_stage5c,
         {To(1500), To(1580), To(780), Fight(7), To(150), To(20), To(1210), Fight(14), To(2200), Climb(2240, 447),
          JumpUntil(16), To(2630), Fight(21), To(3180)},
         {{4, -1}, {5, 30}, {11, -1}, {12, 30}, {18, -1}, {19, 30}, {22, -1}, {23, 30}}, 30000},
        {"room20", room::r_stage5c, object::o_stage5c, 4, {Fight()}, {{4, -1}, {5, 150}, {6, 300}},
         8000},
        {"room21", room::r_stage6a, object::o_stage6a, room::r_stage6b, {Orb(576), WaitUntil(99)},
         {{3, -1}, {4, 120}, {35, -1}, {36, -1}, {37, 90}}, 16000},
        {"room22", room::r_stage6b, object::o_stage6b, room::r_end, {WaitUntil(1), To(500), Fight()},
         {{3, -1}, {4, 50}, {5, -1}, {6, 30}, {7, -1}, {8, 60}, {9, 300}}, 12000},
    };
    return rooms;
}

struct Mode {
    int two;
    bool secondDown;  // a two-player game with player 1 down
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const Mode& m, std::ostream* os) { *os << (m.two ? "two players" : "one player") << (m.secondDown ? ", one down" : ""); }

// Enemies beaten through the harness after this many frames alive.
constexpr int kBeatAfter = 400;

class StageRun : public ::testing::TestWithParam<std::tuple<RoomCase, Mode>> {
protected:
    void SetUp() override { ASSERT_TRUE(game.Load(TW_GAME_DATA, RunLinkage)) << game.Error(); }

    // Enters the room as the stage card does, with one or two players.
    void Enter(int r, const Mode& mode) {
        ASSERT_TRUE(game.EnterRoomWithControllers(r)) << game.Error();
        ASSERT_TRUE(game.SetGlobal("two", mode.two));
        ASSERT_TRUE(GameCode_RunOn(game.InstancesOf(object::o_view).at(0), [&] {
            for (int n = 0; n < 2; ++n) {
                twl::global[game::hp][n] = (n == 1 && mode.secondDown) ? 0 : 16;
                twl::global[game::bp][n] = 0;
            }
            twl::global[game::born_step] = 0;
            game::room_goto(r);
        }));
        ASSERT_TRUE(game.Step(1)) << game.Error();
        ASSERT_EQ(game.Room(), r);
    }

    // The harness's part each frame: a boss with code of its own is left one
    // hit from death as it appears; an enemy alive kBeatAfter frames dies.
    void Beat() {
        const int64_t now = game.Frame();
        std::vector<int> enemies;
        GameCode_RunOn(game.InstancesOf(object::o_view).at(0), [&] {
            for (CInstance* e : twl::With(twl::Value(game::o_enemy))) enemies.push_back(e->id);
        });
        for (int id : enemies) {
            auto [it, fresh] = seen.emplace(id, now);
            CInstance* inst = Instance_FindById(id);
            if (inst == nullptr) continue;
            if (fresh && g_standIns.count(inst->object_index) == 0 && run.Num(id, "boss") == 1 &&
                run.Num(id, "hp") > 1)
                game.SetVariable(id, "hp", 1);
            if (now - it->second >= kBeatAfter && beaten.insert(id).second) {
                ++harnessBeats;
                GameCode_RunOn(id, [] {
                    twl::me[game::hp] = 0;
                    twl::me[game::to_die](1);
                });
            }
        }
    }

    GameHarness game;
    RouteDriver run{game};
    std::map<int, int64_t> seen;
    std::set<int> beaten;
    int harnessBeats = 0;
};

TEST_P(StageRun, EntryToRoomChangeByKeys) {
    const auto& [c, mode] = GetParam();
    Enter(c.room, mode);
    if (HasFatalFailure()) return;
    ASSERT_EQ(run.Players().size(), static_cast<size_t>(1 + (mode.two && !mode.secondDown)));
    run.Start(c.route, c.director);

    std::map<int, int64_t> entered;
    auto note = [&] {
        const double s = run.DirectorStep();
        if (s >= 0 && entered.count(static_cast<int>(s)) == 0) entered[static_cast<int>(s)] = game.Frame();
    };
    for (int k = 0; k < c.limit && game.Room() == c.room; ++k) {
        ASSERT_TRUE(run.Step()) << game.Error();
        if (game.Room() != c.room) break;
        note();
        Beat();
        note();
        // With STAGERUN_TRACE set, every 100 frames: the director's step, the
        // view and each player, to follow a run that goes astray.
        if (std::getenv("STAGERUN_TRACE") != nullptr && game.Frame() % 100 == 0) {
            double cx = 0, cy = 0;
            GameCode_RunOn(game.InstancesOf(object::o_view).at(0), [&] {
                cx = twl::Call(twl_Script_cam_x).AsReal();
                cy = twl::Call(twl_Script_cam_y).AsReal();
            });
            std::string ps;
            for (int id : run.Players())
                ps += " (" + std::to_string(run.Num(id, "x")) + "," + std::to_string(run.Num(id, "y")) + " " +
                      game.InstanceText(id, "anim") + ")";
            std::printf("f%lld step %g cam %g,%g lock %g legs %zu/%zu%s\n", static_cast<long long>(game.Frame()),
                        run.DirectorStep(), cx, cy, run.Num(run.First(c.director), "lock"), run.LegOf(0), run.LegOf(1),
                        ps.c_str());
        }
    }
    const int64_t changeAt = game.Frame();
    std::string where;
    for (int id : run.Players())
        where += " (" + std::to_string(run.Num(id, "x")) + "," + std::to_string(run.Num(id, "y")) + " " +
                 game.InstanceText(id, "anim") + ")";
    ASSERT_EQ(game.Room(), c.next) << "director step " << run.DirectorStep() << ", players" << where << ", legs "
                                   << run.LegOf(0) << "/" << run.LegOf(1);
    int64_t at = -1;
    for (const Phase& p : c.phases) {
        ASSERT_EQ(entered.count(p.step), 1u) << "director step " << p.step << " never entered";
        if (p.after >= 0) {
            EXPECT_EQ(entered[p.step], at + p.after) << "director step " << p.step;
        }
        at = entered[p.step];
    }
    EXPECT_EQ(changeAt, at + FadeSteps() - 1) << "the room changes on the fade's last step";
    EXPECT_FALSE(game.Failed());
    RecordProperty("harness_beats", harnessBeats);
    // After the final boss: the ending shows the continues used, and start
    // pressed twice returns to the title.
    if (c.next == room::r_end) {
        ASSERT_TRUE(game.Step(1)) << game.Error();
        ASSERT_EQ(game.InstancesOf(object::o_end).size(), 1u);
        bool retries = false;
        for (const TextRecord& t : game.TextsInFrame(game.Frame())) retries |= t.text == "重试次数 0";
        EXPECT_TRUE(retries);
        game.ReleaseAllKeys();
        for (int press = 0; press < 2; ++press) {
            game.SetKey(13, true);
            ASSERT_TRUE(game.Step(1)) << game.Error();
            game.SetKey(13, false);
            ASSERT_TRUE(game.Step(1)) << game.Error();
        }
        EXPECT_EQ(game.Room(), room::r_title);
    }
}

INSTANTIATE_TEST_SUITE_P(Rooms, StageRun,
                         ::testing::Combine(::testing::ValuesIn(Rooms()),
                                            ::testing::Values(Mode{0, false}, Mode{1, false})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param).two ? "_two" : "_one");
                         });

// Room 14's fireballs, placed by the room and set going by its creation code,
// circle their centres 32 px away for 600 frames with both players in the
// room, off screen as well, with no script error.
TEST_F(StageRun, Room14FireballsCircleWithBothPlayers) {
    Enter(room::r_stage3b, Mode{1, false});
    if (HasFatalFailure()) return;
    const std::vector<int> balls = game.InstancesOf(object::o_blt_e11);
    ASSERT_EQ(balls.size(), 45u);  // as the room places them
    std::vector<double> x0;
    for (int b : balls) x0.push_back(run.Num(b, "x"));
    for (int k = 0; k < 600; ++k) ASSERT_TRUE(game.Step(1)) << game.Error();
    ASSERT_EQ(game.InstancesOf(object::o_blt_e11), balls);
    size_t moved = 0;
    for (size_t i = 0; i < balls.size(); ++i) {
        const int b = balls[i];
        EXPECT_NEAR(std::hypot(run.Num(b, "x") - run.Num(b, "ox"), run.Num(b, "y") - run.Num(b, "oy")), 32, 1e-2);
        if (std::abs(run.Num(b, "x") - x0[i]) > 1) ++moved;
    }
    EXPECT_GT(moved, balls.size() / 2);
}

// A two-player game with player 1 down: player 0 alone catches the one orb
// and the flight starts, and the room still ends in room 22.
INSTANTIATE_TEST_SUITE_P(OneDown, StageRun,
                         ::testing::Combine(::testing::Values(Rooms()[12]), ::testing::Values(Mode{1, true})),
                         [](const auto&) { return std::string("room21_two_one_down"); });

}  // namespace
