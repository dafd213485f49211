// The whole game played by scripted players, shared by the end-to-end tests
// and the benchmark: the linkage (the game's own code), the route and the
// closing phases of every stage room, a player that runs a room from its
// entry to its room change and one that runs the game from the logo to the
// ending.
//
// Every boss falls to the players' own attacks: no hit is injected anywhere.
// A room whose boss needs a fight of its own names its tactic
// (RoomCase::tactic, BossTactics.h); the others are fought by the shared
// fighter of the route's Fight leg.
//
// The players are untouchable unless told otherwise (RouteDriver::shielded:
// their own immunity renewed every step), as in the first stage's run: a
// scripted player that could lose would make the outcome a matter of luck,
// and the run checks the rooms, not the fights. The vulnerable fights are
// BossFall_test's.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "gamecode/e2e/BossTactics.h"
#include "gamecode/e2e/StageDriver.h"
#include "harness/GameCode.h"

namespace gamerun {

using namespace stagerun;
namespace code = zandorin::code;

// The game's own linkage.
inline int Linkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    return 0;
}

// ---- rooms --------------------------------------------------------------

// The fade: alpha rises 0.03 a step and the room changes on the first step
// it is above 1.2 beyond the comparison tolerance.
inline int FadeSteps() {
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
    std::vector<Move> route;    // empty: the first stage's driver (run right, bosses)
    std::vector<Phase> phases;  // the last one is the fade
    int limit;
    TacticMaker tactic = nullptr;  // the boss fight's own tactic (BossTactics.h), else the shared fighter's
};

// Boss-room phases for a fight ending in director step f + 1 (the boss's
// first report): its second report whenever the death sequence ends, the
// banner 150 steps after it, the fade 300 after that. A boss with its own
// code reports the second time from its alarm 0 or step: when that is the
// alarm and the director's object comes after the boss's in the alarm pass,
// that pass already counts the director's alarm down once.
inline std::vector<Phase> BossPhases(int f, int director, int boss, bool alarmReport) {
    return {{f + 1, -1}, {f + 2, -1}, {f + 3, 150 - (alarmReport && director > boss ? 1 : 0)}, {f + 4, 300}};
}

inline const std::vector<RoomCase>& Rooms() {
    static const std::vector<RoomCase> rooms = {
        // The first stage: the brawler's death reports again 40 steps after
        // its first report, then the director's 180; room 6 and 7 end on
        // their exits' 30-step pause; the ceiling boss reports a second time
        // 1 + 19 x 8 steps after the first, inside its alarm.
        {"room5", room::r_stage0a, object::o_stage0a, room::r_stage0b, {}, {{3, -1}, {4, 40}, {5, 180}}, 20000},
        {"room6", room::r_stage0b, object::o_stage0b, room::r_stage0c, {}, {{5, -1}, {6, 30}}, 12000},
        {"room7", room::r_stage0c, object::o_stage0c, room::r_stage0d, {}, {{1, -1}, {2, 30}}, 12000},
        {"room8", room::r_stage0d, object::o_stage0d, room::r_cutscene, {},
         {{1, -1}, {2, 1 + 19 * 8}, {3, 150 - (object::o_stage0d > object::o_enemy08 ? 1 : 0)}, {4, 300}}, 12000,
         bosstactics::Ceiling::Make},
        {"room9", room::r_stage1a, object::o_stage1a, room::r_stage1b,
         {To(1506), ClearUntil(3), To(2130), WaitUntil(4), Climb(2000, 95), To(4090)}, {{7, -1}, {8, 30}}, 12000},
        {"room10", room::r_stage1b, object::o_stage1b, room::r_stage1c,
         {To(1100, 3), WaitUntil(30), ClearUntil(34), To(1270)}, {{3, -1}, {4, 90}, {35, -1}, {36, 30}}, 12000},
        {"room11", room::r_stage1c, object::o_stage1c, room::r_cutscene, {Fight()},
         {{1, -1}, {2, -1}, {3, 150 - (object::o_stage1c > object::o_enemy19 ? 1 : 0)}, {4, 300}}, 12000,
         bosstactics::Fortress::Make},
        {"room12", room::r_stage2, object::o_stage2, room::r_cutscene,
         {To(1590), WaitUntil(1), Climb(1488, 351), To(3380), Climb(3400, 191), JumpUntil(4), To(4360), Fight()},
         BossPhases(6, object::o_stage2, object::o_enemy25, true), 20000},
        {"room13", room::r_stage3a, object::o_stage3a, room::r_stage3b,
         {To(700), Climb(600, 175), To(3300)}, {{3, -1}, {4, 30}}, 12000},
        {"room14", room::r_stage3b, object::o_stage3b, room::r_stage3c, {To(1150), To(3720)}, {{4, -1}, {5, 30}},
         12000},
        {"room15", room::r_stage3c, object::o_stage3c, room::r_cutscene, {Fight()},
         BossPhases(0, object::o_stage3c, object::o_enemy33, true), 12000, bosstactics::Flyer::Make},
        {"room16", room::r_stage4a, object::o_stage4a, room::r_stage4b,
         {To(1150), Climb(960, 143), To(2200), To(5700), To(5850)}, {{8, -1}, {9, 30}}, 16000},
        {"room17", room::r_stage4b, object::o_stage4b, room::r_cutscene, {To(1550), Climb(1300, 191), Fight()},
         BossPhases(3, object::o_stage4b, object::o_enemy41, true), 16000},
        {"room18", room::r_stage5a, object::o_stage5a, room::r_stage5b, {To(4090)}, {{1, -1}, {2, 30}}, 12000},
        {"room19", room::r_stage5b, object::o_stage5b, room::r_stage5c,
         {To(1500), To(1580), To(780), Fight(7), To(150), To(20), To(1210), Fight(14), To(2200), Climb(2240, 447),
          JumpUntil(16), To(2630), Fight(21), To(3180)},
         {{4, -1}, {5, 30}, {11, -1}, {12, 30}, {18, -1}, {19, 30}, {22, -1}, {23, 30}}, 30000},
        // The second form reports the second time from its alarm, which runs
        // before the director's when the director's object comes later.
        {"room20", room::r_stage5c, object::o_stage5c, room::r_cutscene, {Fight()},
         {{4, -1}, {5, 150 - (object::o_stage5c > object::o_enemy53 ? 1 : 0)}, {6, 300}}, 12000},
        {"room21", room::r_stage6a, object::o_stage6a, room::r_stage6b, {Orb(576), ClearUntil(99)},
         {{3, -1}, {4, 120}, {35, -1}, {36, -1}, {37, 90}}, 16000},
        {"room22", room::r_stage6b, object::o_stage6b, room::r_end, {WaitUntil(1), To(500), Fight()},
         {{3, -1}, {4, 50}, {5, -1}, {6, 30}, {7, -1}, {8, 60}, {9, 300}}, 16000},
    };
    return rooms;
}

inline void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

inline const RoomCase* RoomOf(int r) {
    for (const RoomCase& c : Rooms())
        if (c.room == r) return &c;
    return nullptr;
}

// What a room's run saw: the first frame of each director step, the frame
// the room changed on and the stage counter on the room's last frame.
struct RoomReport {
    int room = -1;
    std::map<int, int64_t> entered;
    int64_t changeAt = -1;
    double stage = NAN;
    bool stuck = false;
    int continues = 0;  // times the room restarted after the players fell
    int hurt = 0;       // steps on which a player's health fell
    std::string error;
};

// Checks a room's report against its phases; an empty text when it holds.
inline std::string PhaseProblems(const RoomCase& c, const RoomReport& r) {
    std::string out;
    int64_t at = -1;
    for (const Phase& p : c.phases) {
        auto it = r.entered.find(p.step);
        if (it == r.entered.end()) return out + "director step " + std::to_string(p.step) + " never entered; ";
        if (p.after >= 0 && it->second != at + p.after)
            out += "director step " + std::to_string(p.step) + " at +" + std::to_string(it->second - at) +
                   ", expected +" + std::to_string(p.after) + "; ";
        at = it->second;
    }
    if (r.changeAt != at + FadeSteps() - 1)
        out += "room changed " + std::to_string(r.changeAt - at) + " steps after the fade began, expected " +
               std::to_string(FadeSteps() - 1) + "; ";
    return out;
}

// Plays stage rooms by their routes: one frame of every player, the
// director's steps noted. A continue (the
// players all down with shielded off) restarts the room's run.
class RoomPlayer {
public:
    explicit RoomPlayer(GameHarness& g) : game(g), run(g) {}

    // Plays the room the game is in until it changes (or its limit).
    RoomReport Play(const RoomCase& c) {
        RoomReport r;
        r.room = c.room;
        run.tactic = c.tactic ? c.tactic() : Tactic{};
        if (c.route.empty())
            run.NewRoom();
        else
            run.Start(c.route, c.director);
        const int bossObj = Driver::BossObject(c.room);
        int boss = -1;
        std::map<int, size_t> legAt;  // the route's leg when each director step began
        auto note = [&] {
            const int d = run.First(c.director);
            if (d < 0) return;
            const int s = static_cast<int>(run.Num(d, "step"));
            if (r.entered.count(s) == 0) r.entered[s] = game.Frame();
            if (legAt.count(s) == 0) legAt[s] = run.LegOf(0);
        };
        double deaths = game.GlobalNumber("death");
        double health[2] = {Health(0), Health(1)};
        for (int k = 0; k < c.limit && game.Room() == c.room; ++k) {
            // A continue restarts the room (the game counts it in "death"):
            // the run starts over.
            if (game.GlobalNumber("death") != deaths) {
                deaths = game.GlobalNumber("death");
                ++r.continues;
                r.entered.clear();
                boss = -1;
                run.tactic = c.tactic ? c.tactic() : Tactic{};
                if (c.route.empty()) {
                    run.NewRoom();
                } else {
                    // The room comes back at its checkpoint: the route goes
                    // on from the leg it was on when that step began.
                    run.Start(c.route, c.director);
                    auto at = legAt.find(static_cast<int>(run.DirectorStep()));
                    if (at != legAt.end()) run.Resume(at->second);
                }
                note();
            }
            bool ok;
            if (c.route.empty()) {
                if (bossObj >= 0 && boss < 0) boss = run.First(bossObj);
                ok = run.PlayStep(boss);
            } else {
                ok = run.Step();
            }
            if (!ok) {
                r.error = game.Error();
                return r;
            }
            if (game.Room() != c.room) break;
            note();
            for (int n = 0; n < 2; ++n) {
                const double h = Health(n);
                if (h < health[n]) ++r.hurt;
                health[n] = h;
            }
            r.stage = game.GlobalNumber("stage");
            if (drop) game.ClearRecords();
            if (std::getenv("GAMERUN_TRACE") != nullptr && game.Frame() % 100 == 0) Trace(c);
        }
        r.changeAt = game.Frame();
        r.stuck = game.Room() == c.room;
        return r;
    }

    // Player n's health.
    double Health(int n) const {
        double hp = NAN;
        const std::vector<int> players = run.Players();
        if (!players.empty())
            GameCode_RunOn(players[0], [&] { hp = twl::Value(twl::global[game::hp][n]).AsReal(); });
        return hp;
    }

    // Where the players are, for a message.
    std::string Where() const {
        std::string where;
        for (int id : run.Players())
            where += " (" + std::to_string(run.Num(id, "x")) + "," + std::to_string(run.Num(id, "y")) + " " +
                     game.InstanceText(id, "anim") + ")";
        return where;
    }

    GameHarness& game;
    RouteDriver run;
    bool drop = false;  // drop the harness's records every frame (the benchmark)

private:
    void Trace(const RoomCase& c) {
        std::printf("f%lld room %d step %g legs %zu/%zu hp %g%s\n", static_cast<long long>(game.Frame()), c.room,
                    run.DirectorStep(), run.LegOf(0), run.LegOf(1), game.GlobalNumber("death"), Where().c_str());
        const std::vector<int> players = run.Players();
        if (players.empty()) return;
        GameCode_RunOn(players[0], [&] {
            std::printf("   hp %g %g\n", twl::Value(twl::global[game::hp][0]).AsReal(), twl::Value(twl::global[game::hp][1]).AsReal());
        });
        const double px = run.Num(players[0], "x"), py = run.Num(players[0], "y");
        GameCode_RunOn(players[0], [&] {
            for (CInstance* e : twl::With(twl::Value(game::o_enemy)))
                if (std::fabs(e->x - px) < 80 && std::fabs(e->y - py) < 80)
                    std::printf("   enemy %s at %g,%g hp %g miss %g wudi %g anim %s\n", Object_Get(e->object_index)->name,
                                e->x, e->y, game.InstanceNumber(e->id, "hp"), game.InstanceNumber(e->id, "miss"),
                                game.InstanceNumber(e->id, "wudi"), game.InstanceText(e->id, "anim").c_str());
        });
    }
};

// ---- the whole game -----------------------------------------------------

// One visit of a room in the whole run.
struct Visit {
    int room;
    double stage;  // global stage on the visit's first frame
    int64_t from;
    RoomReport report;  // for the stage rooms
};

// The logo to the ending, by keys: the front end's prompt and menu (down for
// two players; right `start` times to choose the start stage), the
// characters confirmed, then every card and stage room in turn until the
// ending (room 23) is entered. Returns false with a reason when the run stops
// early; visits lists every room in order.
inline bool PlayGame(GameHarness& game, RoomPlayer& rooms, bool two, std::vector<Visit>* visits, std::string* why,
                     int start = 0) {
    Driver& run = rooms.run;
    auto fail = [&](const std::string& what) {
        *why = what + " " + game.Error();
        return false;
    };
    auto visit = [&] { visits->push_back(Visit{game.Room(), game.GlobalNumber("stage"), game.Frame(), {}}); };
    if (!game.Start(room::r_logo)) return fail("start");
    visit();
    if (!run.To(198)) return fail("logo");
    visit();
    if (!run.To(198 + 80) || !run.Tap(kEnter)) return fail("title");
    if (!run.To(game.Frame() + 41)) return fail("prompt");
    if (two && !run.Tap(kKeys[0].down)) return fail("menu");
    for (int k = 0; k < start; ++k)
        if (!run.Tap(kKeys[0].right)) return fail("stage choice");
    if (!run.Tap(kEnter)) return fail("menu");
    for (int k = 0; k < 200 && game.Room() == room::r_title; ++k)
        if (!game.Step(1)) return fail("to select");
    visit();
    if (!run.Tap(kEnter)) return fail("select");
    for (int k = 0; k < 200 && game.Room() == room::r_select; ++k)
        if (!game.Step(1)) return fail("to the card");
    while (game.Room() != room::r_end) {
        visit();
        const int r = game.Room();
        if (r == room::r_cutscene) {
            for (int k = 0; k < 400 && game.Room() == r; ++k)
                if (!game.Step(1)) return fail("card");
            if (game.Room() == r) return fail("stuck on the card");
            continue;
        }
        const RoomCase* c = RoomOf(r);
        if (c == nullptr) return fail("unexpected room " + std::to_string(r));
        visits->back().report = rooms.Play(*c);
        const RoomReport& rep = visits->back().report;
        if (!rep.error.empty()) return fail("room " + std::to_string(r) + ": " + rep.error);
        if (rep.stuck) return fail("stuck in room " + std::to_string(r) + ";" + rooms.Where());
    }
    visit();
    return true;
}

}  // namespace gamerun
