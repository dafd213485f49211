// A scripted player for the first stage, shared by its end-to-end test and
// benchmark: each step every player is driven from what it sees: run right,
// jump when stuck, jump a pit at its edge, strike at an enemy just ahead,
// climb room 6's stair, and in a boss room close in on the boss and strike.
// Unless told otherwise (shielded), each player is kept untouchable by
// renewing its own immunity (miss_time) every step; that does not save it
// from a pit, which it must clear.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "world/Instance_Lists.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace stage0run {

namespace object = zandorin::object;
namespace room = zandorin::room;

constexpr int kEnter = 13;

// The default key bindings: up, down, left, right, attack, jump per player.
struct Keys {
    int up, down, left, right, attack, jump;
};
constexpr Keys kKeys[2] = {{87, 83, 65, 68, 74, 75}, {38, 40, 37, 39, 97, 98}};

class Driver;

// A boss fight's tactic: presses player slot n's keys (instance id) for one
// step against the boss, by keys only. A room's tactic is made fresh for
// each run of the room (TacticMaker), so it may keep its own memory.
using Tactic = std::function<void(Driver& run, int id, int n, int boss)>;
using TacticMaker = Tactic (*)();

class Driver {
public:
    explicit Driver(GameHarness& g) : game(g) {}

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
    // An enemy that cannot be hit now (miss set: waiting to come into play)
    // is not one to strike at.
    double EnemyNear(double x, double y) const {
        double best = NAN;
        CInstance* any = nullptr;
        if (CRoom* r = Room_GetCurrent()) any = r->active.head;
        if (any == nullptr) return best;
        TwlFrame frame("test", any);
        twl::Code code(frame, any, any);
        for (CInstance* e : twl::With(twl::Value(game::o_enemy))) {
            const double ex = e->x, ey = e->y;
            if (game.InstanceNumber(e->id, "miss") > 0) continue;
            if (std::fabs(ey - y) < 48 && std::fabs(ex - x) < 40 && (std::isnan(best) || std::fabs(ex - x) < std::fabs(best - x)))
                best = ex;
        }
        return best;
    }
    // Whether ground (o_plat or a child) covers the point.
    bool GroundAt(double x, double y) const {
        CInstance* any = nullptr;
        if (CRoom* r = Room_GetCurrent()) any = r->active.head;
        if (any == nullptr) return false;
        TwlFrame frame("test", any);
        twl::Code code(frame, any, any);
        return twl::Value(game::position_meeting(x, y, game::o_plat)).AsReal() != 0;
    }
    void Press(int n, bool left, bool right, bool attack, bool jump) {
        game.SetKey(kKeys[n].left, left);
        game.SetKey(kKeys[n].right, right);
        game.SetKey(kKeys[n].attack, attack);
        game.SetKey(kKeys[n].jump, jump);
        jumpHeld[n] = jump;
    }
    // One step of every player: toward the boss when one is given, else right.
    bool PlayStep(int boss) {
        for (int id : Players()) {
            if (shielded) game.SetVariable(id, "miss_time", 1e9);
            const int n = static_cast<int>(Num(id, "n"));
            if (n < 0 || n > 1) continue;
            const double x = Num(id, "x"), y = Num(id, "y");
            const bool even = (game.Frame() & 1) == 0;
            double& last = lastX[n];
            int& still = stuck[n];
            still = std::fabs(x - last) < 0.5 ? still + 1 : 0;
            last = x;
            const bool hop = still > 20 && (still % 40) < 20;
            if (boss >= 0 && Alive(boss) && tactic) {
                tactic(*this, id, n, boss);
                continue;
            }
            if (boss >= 0 && Alive(boss) && !shielded) {
                FightAtReach(id, n, boss);
                continue;
            }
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
            // A pit ahead: once the ground under a point 2 pixels past the
            // front foot (x + 5) ends, a running jump with the jump held for
            // its whole rise (20 steps) clears it; on the ground only, and
            // from a released jump key so that the press counts.
            if (leap[n] > 0) {
                ++leap[n];
                Press(n, false, true, false, leap[n] <= 21);
                if (leap[n] > 21 && Num(id, "anim_event") == 2) leap[n] = 0;
                continue;
            }
            if (Num(id, "anim_event") == 2 && !GroundAt(x + 7, y + 1) && !jumpHeld[n]) {
                leap[n] = 1;
                Press(n, false, true, false, true);
                continue;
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
    // A fight that a vulnerable player can win: the boss is kept at the
    // sword's far reach (its swing covers 15 to 47 pixels ahead, a body is 12
    // wide), beyond a punch's reach, and struck there facing it; a boss that
    // comes running at the player is jumped over.
    void FightAtReach(int id, int n, int boss) {
        const double x = Num(id, "x");
        const double dx = Num(boss, "x") - x, adx = std::fabs(dx);
        const int toward = dx > 0 ? 1 : -1;
        const bool facing = Num(id, "image_xscale") == toward;
        const bool grounded = Num(id, "anim_event") == 2;
        const bool even = (game.Frame() & 1) == 0;
        const double closing = -Num(boss, "xspd") * toward;  // the boss's speed toward the player
        if (hop[n] > 0) {
            --hop[n];
            Press(n, false, false, false, true);
            return;
        }
        if (closing > 2 && adx < 80 && grounded && !jumpHeld[n]) {
            hop[n] = 20;
            Press(n, false, false, false, true);
            return;
        }
        if (adx < kReachNear)
            Press(n, toward > 0, toward < 0, false, false);
        else if (adx > kReachFar || !facing)
            Press(n, toward < 0, toward > 0, false, false);
        else
            Press(n, false, false, even, false);
    }
    static constexpr double kReachNear = 46, kReachFar = 52;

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

    // Resets the per-room memory of the players' moves.
    void NewRoom() {
        for (int n = 0; n < 2; ++n) {
            lastX[n] = 0;
            stuck[n] = striking[n] = climb[n] = leap[n] = hop[n] = 0;
            Press(n, false, false, false, false);
        }
    }
    // The boss of a stage-0 room, or -1 for a room without one.
    static int BossObject(int r) {
        return r == room::r_stage0a ? object::o_enemy03 : r == room::r_stage0d ? object::o_enemy08 : -1;
    }

    GameHarness& game;
    bool shielded = true;  // renew each player's immunity every step
    Tactic tactic;         // the room's boss fight, when it has its own
    double lastX[2] = {0, 0};
    int stuck[2] = {0, 0};
    int striking[2] = {0, 0};
    int climb[2] = {0, 0};
    int leap[2] = {0, 0};  // steps since a pit jump began, 0 when none
    int hop[2] = {0, 0};   // steps left of a jump over a charging boss
    bool jumpHeld[2] = {false, false};
};

}  // namespace stage0run
