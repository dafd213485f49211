// A scripted player for the stage rooms after the first stage, built on the
// first stage's driver: every player follows the room's route, a list of
// legs taken in turn (walk to an x, climb a ladder, jump in place until the
// director moves on, catch a flight orb, wait, fight the boss). On the way it
// strikes at an enemy just ahead and hops when stuck, as the first stage's
// driver does. Jumps are pressed on the same frames for every player, so
// that two players on one floor are at the top of their jumps together
// (directors test every player at once).
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gamecode/e2e/Stage0Driver.h"

namespace stagerun {

using namespace stage0run;

enum class Leg {
    To,     // walk to x (right or left); done within 2 pixels or past it, or once the director's step reaches step (> 0)
    Climb,  // walk to the ladder whose left edge is x, climb it until y <= y
    Jump,   // jump in place until the director's step reaches step
    Orb,    // walk to x, then jump under the orb there until flying
    Wait,   // hold still where the leg began until the director's step reaches step
    Fight,  // close in on the director's boss and strike until the director's step reaches step (0: never)
    Clear,  // close in on the nearest enemy that can be hit and strike, else back to where the leg began, until the director's step reaches step
};

struct Move {
    Leg leg;
    double x = 0, y = 0;
    int step = 0;
};

inline Move To(double x, int untilStep = 0) { return {Leg::To, x, 0, untilStep}; }
inline Move Climb(double ladderX, double topY) { return {Leg::Climb, ladderX, topY, 0}; }
inline Move JumpUntil(int step) { return {Leg::Jump, 0, 0, step}; }
// Player n's orb is 48 pixels left of player 0's.
inline Move Orb(double x) { return {Leg::Orb, x, 0, 0}; }
inline Move WaitUntil(int step) { return {Leg::Wait, 0, 0, step}; }
inline Move Fight(int untilStep = 0) { return {Leg::Fight, 0, 0, untilStep}; }
inline Move ClearUntil(int step) { return {Leg::Clear, 0, 0, step}; }

class RouteDriver : public Driver {
public:
    explicit RouteDriver(GameHarness& g) : Driver(g) {}

    void Start(const std::vector<Move>& moves, int directorObject) {
        route = moves;
        director = directorObject;
        NewRoom();
        for (int n = 0; n < 2; ++n) {
            leg[n] = 0;
            up[n] = false;
            anchor[n] = NAN;
            back[n] = close[n] = 0;
            game.SetKey(kKeys[n].up, false);
        }
    }
    double DirectorStep() const {
        const int d = First(director);
        return d < 0 ? -1 : Num(d, "step");
    }
    int Boss() const {
        const int d = First(director);
        if (d < 0) return -1;
        RValue v;
        if (!game.ReadInstance(d, "boss", &v)) return -1;
        const int id = static_cast<int>(v.AsReal());
        return id > 0 && Alive(id) ? id : -1;
    }
    // Both players go on from leg i (a restarted room's checkpoint).
    void Resume(size_t i) {
        for (int n = 0; n < 2; ++n) leg[n] = std::min(i, route.size());
    }
    // The leg player n is on (route.size() once it is through).
    size_t LegOf(int n) const { return leg[n]; }
    // When set and it answers true, it played player n's step on leg `leg` instead of the
    // route's driver (the later bosses' planner, LateBossTactics.h, plays whole legs).
    std::function<bool(int id, int n, const Move& leg)> routeTactic;

    // One frame of every player along the route.
    bool Step() {
        const bool jumpFrame = (game.Frame() % 40) < 20;
        for (int id : Players()) {
            if (shielded) game.SetVariable(id, "miss_time", 1e9);
            const int n = static_cast<int>(Num(id, "n"));
            if (n < 0 || n > 1) continue;
            PressUp(n, false);
            game.SetKey(kKeys[n].down, false);
            while (leg[n] < route.size() && Done(id, n, route[leg[n]])) {
                ++leg[n];
                anchor[n] = NAN;
            }
            if (leg[n] >= route.size()) {
                Press(n, false, false, false, false);
                continue;
            }
            if (!(routeTactic && routeTactic(id, n, route[leg[n]]))) Drive(id, n, route[leg[n]], jumpFrame);
        }
        return game.Step(1);
    }

private:
    void PressUp(int n, bool on) {
        up[n] = on;
        game.SetKey(kKeys[n].up, on);
    }
    bool Grounded(int id) const { return Num(id, "anim_event") == 2; }
    bool Done(int id, int n, const Move& m) {
        const double x = Num(id, "x"), y = Num(id, "y");
        switch (m.leg) {
            case Leg::To:
                if (std::fabs(x - m.x) <= 2 || (m.step > 0 && DirectorStep() >= m.step)) {
                    dir[n] = 0;
                    return true;
                }
                // Passed it in the direction of the walk begun.
                if (dir[n] == 0) dir[n] = m.x > x ? 1 : -1;
                if ((m.x - x) * dir[n] < 0) {
                    dir[n] = 0;
                    return true;
                }
                return false;
            case Leg::Climb: return y <= m.y && Grounded(id);
            case Leg::Jump:
            case Leg::Wait:
            case Leg::Clear: return DirectorStep() >= m.step;
            case Leg::Orb: {
                const std::string a = game.InstanceText(id, "anim");
                return a == "fly2" || a == "fly";
            }
            case Leg::Fight: return m.step > 0 && DirectorStep() >= m.step;
        }
        return true;
    }
    // Walks toward x, striking at an enemy just ahead and hopping when stuck.
    // Held at a view's edge it steps back a little and comes on again: the
    // view follows a player who moves, not one pressed against its edge.
    void Walk(int id, int n, double target) {
        const double x = Num(id, "x"), y = Num(id, "y");
        const bool even = (game.Frame() & 1) == 0;
        int& still = stuck[n];
        still = std::fabs(x - lastX[n]) < 0.5 ? still + 1 : 0;
        lastX[n] = x;
        const bool hop = still > 20 && (still % 40) < 20;
        const bool right = target > x;
        if (still > 60) {
            back[n] = 24;
            still = 0;
        }
        if (back[n] > 0) {
            --back[n];
            Press(n, right, !right, false, false);
            return;
        }
        const double ex = EnemyNear(x, y);
        const bool ahead = !std::isnan(ex) && (right ? (ex >= x - 8 && ex - x <= 20) : (ex <= x + 8 && x - ex <= 20));
        striking[n] = ahead ? striking[n] + 1 : 0;
        if (ahead && striking[n] < 300) {
            // Face the enemy first, then strike every other step.
            const bool facing = (Num(id, "image_xscale") > 0) == right;
            Press(n, !facing && !right, !facing && right, facing && even, false);
        } else {
            Press(n, !right, right, false, hop);
        }
        if (striking[n] > 340) striking[n] = 0;
    }
    void Drive(int id, int n, const Move& m, bool jumpFrame) {
        const double x = Num(id, "x");
        const bool even = (game.Frame() & 1) == 0;
        switch (m.leg) {
            case Leg::To: Walk(id, n, m.x); return;
            case Leg::Climb: {
                const double centre = m.x + 8;
                const std::string a = game.InstanceText(id, "anim");
                const bool onLadder = a == "climb" || a == "cmove";
                if (!onLadder && std::fabs(x - centre) > 3) {
                    Walk(id, n, centre);
                    return;
                }
                Press(n, false, false, false, false);
                PressUp(n, true);
                return;
            }
            case Leg::Jump:
                Press(n, false, false, false, jumpFrame && Grounded(id) ? true : jumpFrame && jumpHeld[n]);
                return;
            case Leg::Orb:
                if (std::fabs(x - (m.x - 48 * n)) > 4) {
                    Walk(id, n, m.x - 48 * n);
                    return;
                }
                Press(n, false, false, false, jumpFrame && Grounded(id) ? true : jumpFrame && jumpHeld[n]);
                return;
            case Leg::Wait:
                // Back to the spot the wait began on should anything push
                // the player off it (the lifts' edges are near).
                if (std::isnan(anchor[n])) anchor[n] = x;
                Press(n, x > anchor[n] + 4, x < anchor[n] - 4, false, false);
                return;
            case Leg::Clear:
            case Leg::Fight: {
                const int boss = m.leg == Leg::Fight ? Boss() : Target(id);
                // Flying, the player also closes in vertically.
                const std::string a = game.InstanceText(id, "anim");
                const bool flying = !a.empty() && a[0] == 'f' && a != "fall";
                const double dy = boss < 0 ? 0 : Num(boss, "y") - Num(id, "y");
                game.SetKey(kKeys[n].down, flying && dy > 8);
                game.SetKey(kKeys[n].up, flying && dy < -8);
                // With no enemy left to strike, back to where the leg began.
                if (std::isnan(anchor[n])) anchor[n] = x;
                if (boss < 0) {
                    const bool back = m.leg == Leg::Clear;
                    Press(n, back && x > anchor[n] + 4, back && x < anchor[n] - 4, false, false);
                    return;
                }
                if (m.leg == Leg::Fight && tactic) {
                    tactic(*this, id, n, boss);
                    return;
                }
                if (!shielded && m.leg == Leg::Fight && !flying && std::fabs(dy) <= 40) {
                    FightAtReach(id, n, boss);
                    return;
                }
                const double dx = Num(boss, "x") - x;
                const double facing = Num(id, "image_xscale");
                const bool behind = (dx > 0 ? 1 : -1) != facing;
                // A boss more than 40 pixels above is struck at in jumps.
                const bool above = !flying && -dy > 40;
                // Standing on the boss, the sword reaches past it: step off
                // first, then turn back to it.
                if (std::fabs(dx) < 6 && Grounded(id)) close[n] = 10;
                if (close[n] > 0) {
                    --close[n];
                    const bool away = dx >= 0 ? false : true;  // right when the boss is left
                    Press(n, !away, away, false, false);
                } else if (std::fabs(dx) > 20 || (behind && std::fabs(dx) > 2))
                    Press(n, dx < 0, dx > 0, false, false);
                else
                    Press(n, false, false, even, above && Grounded(id) && jumpFrame);
                return;
            }
        }
    }

    // The nearest enemy that can be hit (miss clear) within 240 pixels of the
    // player, or -1.
    int Target(int player) const {
        const double px = Num(player, "x"), py = Num(player, "y");
        int best = -1;
        double bestD = 240;
        CInstance* any = Instance_FindById(player);
        if (any == nullptr) return -1;
        TwlFrame frame("test", any);
        twl::Code code(frame, any, any);
        for (CInstance* e : twl::With(twl::Value(game::o_enemy))) {
            if (e->instanceFlags & INSTANCE_FLAGS_GONE) continue;
            if (game.InstanceNumber(e->id, "miss") > 0) continue;
            const double d = std::hypot(e->x - px, e->y - py);
            if (d < bestD) {
                bestD = d;
                best = e->id;
            }
        }
        return best;
    }

    std::vector<Move> route;
    int director = -1;
    size_t leg[2] = {0, 0};
    int dir[2] = {0, 0};
    bool up[2] = {false, false};
    double anchor[2] = {NAN, NAN};  // where a wait or a clearing began
    int back[2] = {0, 0};           // steps left of a step back from a view's edge
    int close[2] = {0, 0};          // steps left of a step off a boss one stands on
};

}  // namespace stagerun
