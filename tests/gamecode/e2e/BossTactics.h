// The bosses' own fights for a scripted player that can be hurt: each tactic
// reads the game's state (the boss's place and state, its shots, the
// players) and presses the player's keys only, keeping out of the attacks it
// can see coming and striking in the boss's openings. A room's case names
// its tactic (RoomCase::tactic in GameRun.h); the fight legs call it every
// step for every player while the boss is in play.
//
// The shared core (Fighter) is a small look-ahead: every step it measures
// how each thing that hurts on touch moves (the enemies' shots, their melee
// boxes and bodies), follows it forward for a second or so, and tries the
// player's few moves (stand, walk either way, jump, jump either way, dash
// either way; in the air: steer either way or not) against it. The boss's
// tactic says what the player wants (where to stand, whether to strike); the
// player does that while it stays clear of everything it sees coming, else
// takes the move that keeps it clear longest.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <map>
#include <string>
#include <vector>

#include "gamecode/e2e/StageDriver.h"
#include "harness/GameCode.h"

namespace bosstactics {

using namespace stagerun;

// The dash key of the default bindings, per player.
constexpr int kRush[2] = {76, 99};

// A box that hurts on touch, now, and its motion per step (velocity and a
// downward acceleration), measured from the steps before.
struct Threat {
    int id;
    double l, t, r, b;
    double vx, vy, ax, ay;
    double margin;  // pixels kept from it
    int horizon;    // steps it is followed ahead
};

// What the player wants this step, as the boss's tactic sees it.
struct Want {
    double x = NAN;        // where to stand (NAN: where it is)
    bool strike = false;   // swing the sword (facing the boss)
    bool jump = false;     // a jumping strike (the boss above)
    int face = 0;          // the side to face when striking: -1, 1 (0: the boss's)
    bool ground = false;   // keep off the air (the boss makes shots above it)
    int hold = 0;          // steps a jump is held (0: its whole rise)
    bool dash = false;     // dash the way it goes (in the air too)
};

// One of the player's moves, held for the look-ahead.
enum class Plan { Stay, Left, Right, Jump, JumpLeft, JumpRight, DashLeft, DashRight };

class Fighter {
public:
    static constexpr int kHorizon = 26;  // steps looked ahead
    static constexpr double kMargin = 3;  // pixels kept between the player and a threat

    // Every thing that hurts on touch, measured once a frame.
    void Look(Driver& run) {
        if (seenAt == run.game.Frame()) return;
        seenAt = run.game.Frame();
        std::map<int, std::array<double, 4>> now;
        before = threats;
        threats.clear();
        CInstance* any = nullptr;
        if (CRoom* r = Room_GetCurrent()) any = r->active.head;
        if (any == nullptr) return;
        TwlFrame frame("test", any);
        twl::Code code(frame, any, any);
        auto add = [&](CInstance* e, bool body) {
            if (e->instanceFlags & INSTANCE_FLAGS_GONE) return;
            const double ap = run.Num(e->id, "ap");
            if (!(ap > 0)) return;
            if (body && (run.Num(e->id, "miss") > 0 || !(run.Num(e->id, "hp") > 0))) return;
            Threat t{e->id, run.Num(e->id, "bbox_left"), run.Num(e->id, "bbox_top"), run.Num(e->id, "bbox_right"),
                     run.Num(e->id, "bbox_bottom"), 0, 0, 0, 0, body ? 1 : kMargin, kHorizon};
            // A body, and a blade its owner carries, may be followed for
            // fewer steps (a walker that gains on the player no faster than
            // it can step away is a threat only when close).
            if (body || e->object_index == object::o_hitbox_e) t.horizon = bodyHorizon;
            // A falling shell burns where it lands, in pieces that reach 6
            // pixels further left than it; put above a player it falls at
            // its speed (until its motion is measured).
            if (e->object_index == object::o_blt_e06) {
                t.l -= 6;
                t.margin = 4;
                if (run.Num(e->id, "step") == 1) t.vy = run.Num(e->id, "spd");
            }
            if (!(t.r >= t.l) || !(t.b >= t.t)) return;
            const double x = e->x, y = e->y;
            auto was = last.find(e->id);
            // A jump of more than 16 pixels in a step is a thing put somewhere
            // new (a shot placed, a blade turned with its owner), not its
            // motion.
            if (was != last.end() && (std::fabs(x - was->second[0]) > 16 || std::fabs(y - was->second[1]) > 16))
                was = last.end();
            if (was != last.end()) {
                t.vx = x - was->second[0];
                t.vy = y - was->second[1];
                // A steady change of speed (gravity, a slide gaining speed).
                const double dx = t.vx - was->second[2], dy = t.vy - was->second[3];
                if (std::fabs(dx) < 1) t.ax = dx;
                if (std::fabs(dy) < 1) t.ay = dy;
            } else {
                const double hs = run.Num(e->id, "hspeed"), vs = run.Num(e->id, "vspeed");
                const double xs = run.Num(e->id, "xspd"), ys = run.Num(e->id, "yspd");
                t.vx = hs != 0 ? hs : (std::isnan(xs) ? 0 : xs);
                t.vy = vs != 0 ? vs : (std::isnan(ys) ? 0 : ys);
            }
            // A shot still held at the muzzle (speed set when it flies).
            const double spd = run.Num(e->id, "spd");
            if (!body && t.vx == 0 && t.vy == 0 && spd > 0 && !std::isnan(run.Num(e->id, "direction"))) {
                const double d = run.Num(e->id, "direction") * std::numbers::pi / 180;
                t.vx = spd * std::cos(d);
                t.vy = -spd * std::sin(d);
            }
            // A body or blade that moves fast is followed the whole horizon.
            if (t.horizon < kHorizon && std::fabs(t.vx) > fastSpeed) t.horizon = kHorizon;
            now[e->id] = {x, y, t.vx, t.vy};
            threats.push_back(t);
        };
        for (CInstance* e : twl::With(twl::Value(game::o_bullet_e))) add(e, false);
        for (CInstance* e : twl::With(twl::Value(game::o_hitbox_e))) add(e, false);
        for (CInstance* e : twl::With(twl::Value(game::o_enemy))) add(e, true);
        last = std::move(now);
    }

    // The first step within the horizon on which a threat meets the player
    // moved by plan p (a walk stopping at stop, when given), or kHorizon + 1
    // when none does.
    int FirstHit(Driver& run, int id, Plan p, double stop = NAN) const {
        const double x = run.Num(id, "x"), y = run.Num(id, "y");
        const double l = run.Num(id, "bbox_left") - x, r = run.Num(id, "bbox_right") - x;
        const double t = run.Num(id, "bbox_top") - y, b = run.Num(id, "bbox_bottom") - y;
        const bool grounded = run.Num(id, "anim_event") == 2;
        const bool attacking = Attacking(run, id);
        double yspd = grounded ? 0 : run.Num(id, "yspd");
        const double ground = grounded ? y : floorY;
        const double camX = CamX(run);
        double px = x, py = y, xs = 0;
        int dir = 0;
        bool jumping = !grounded, held = !grounded && yspd < 0;
        switch (p) {
            case Plan::Stay: break;
            case Plan::Left: dir = attacking && grounded ? 0 : -1; break;
            case Plan::Right: dir = attacking && grounded ? 0 : 1; break;
            case Plan::Jump:
            case Plan::JumpLeft:
            case Plan::JumpRight:
                if (grounded) {
                    jumping = held = true;
                    yspd = -6;
                }
                dir = p == Plan::JumpLeft ? -1 : p == Plan::JumpRight ? 1 : 0;
                break;
            case Plan::DashLeft: xs = -4.6; break;
            case Plan::DashRight: xs = 4.6; break;
        }
        for (int k = 1; k <= kHorizon; ++k) {
            if (xs != 0) {
                px += xs;
                xs = xs > 0 ? std::max(0.0, xs - 0.2) : std::min(0.0, xs + 0.2);
            } else if (!(std::isnan(stop) || (dir > 0 ? px + 1.6 <= stop : px - 1.6 >= stop))) {
                px = stop;
            } else {
                px += dir * 1.6;
            }
            px = std::clamp(px, camX + 8, camX + 392);
            if (jumping) {
                yspd = std::min(yspd + (yspd < 0 && !held ? 0.8 : 0.3), 6.0);
                py += yspd;
                if (py >= ground && yspd > 0) {
                    py = ground;
                    jumping = false;
                }
            }
            for (const Threat& h : threats) {
                if (k > h.horizon) continue;
                const double dy = h.vy * k + h.ay * k * (k + 1) / 2, dx = h.vx * k + h.ax * k * (k + 1) / 2;
                const double m = h.margin;
                if (h.l + dx <= px + r + m && h.r + dx >= px + l - m && h.t + dy <= py + b + m && h.b + dy >= py + t - m)
                    return k;
            }
        }
        return kHorizon + 1;
    }

    // One step of the player: what the boss's tactic wants, kept clear of
    // what the player sees coming.
    void Step(Driver& run, int id, int n, int boss, const Want& w) {
        Look(run);
        const double x = run.Num(id, "x");
        const bool grounded = run.Num(id, "anim_event") == 2;
        if (grounded) floorY = run.Num(id, "y");
        if (hop[n] > 0) --hop[n];
        // What the player would do unthreatened.
        Plan want = Plan::Stay;
        const double to = std::isnan(w.x) ? x : w.x;
        if (to < x - 2) want = Plan::Left;
        if (to > x + 2) want = Plan::Right;
        const double bx = boss >= 0 ? run.Num(boss, "x") : x;
        const int side = w.face != 0 ? w.face : (bx >= x ? 1 : -1);
        const bool facing = run.Num(id, "image_xscale") == side;
        bool strike = false;
        if (want == Plan::Stay && w.strike) {
            // Turned first: on the ground a step that way, in the air the
            // direction held into the swing (a swing faces the direction
            // held).
            if (!facing && (!grounded || !Attacking(run, id))) want = side > 0 ? Plan::Right : Plan::Left;
            strike = true;
        }
        // A jump where it stands, or toward a spot well away.
        if (w.jump && grounded && want == Plan::Stay) want = Plan::Jump;
        if (w.jump && grounded && std::fabs(to - x) > 8) want = to < x ? Plan::JumpLeft : Plan::JumpRight;
        if (!grounded && hop[n] > 0 && want == Plan::Stay) want = Plan::Jump;
        if (w.ground && grounded && want == Plan::Jump) want = Plan::Stay;
        // Safe enough: no threat within the horizon, or the player cannot be
        // hurt for longer than it looks ahead.
        const double immune = run.Num(id, "miss_time") - run.game.GlobalNumber("time");
        Plan p = want;
        if (!(immune > kHorizon) && run.Num(id, "miss") == 0 && FirstHit(run, id, want, to) <= kHorizon) {
            static constexpr Plan kGround[] = {Plan::Stay,     Plan::Left,    Plan::Right,    Plan::Jump,
                                               Plan::JumpLeft, Plan::JumpRight, Plan::DashLeft, Plan::DashRight};
            static constexpr Plan kAir[] = {Plan::Stay, Plan::Left, Plan::Right};
            // The move clear longest; among those clear to the horizon, the
            // one that goes the way the player wants.
            int best = -1;
            double bestWay = 0;
            for (Plan q : grounded ? std::vector<Plan>(std::begin(kGround), std::end(kGround))
                                   : std::vector<Plan>(std::begin(kAir), std::end(kAir))) {
                if (w.ground && grounded && (q == Plan::Jump || q == Plan::JumpLeft || q == Plan::JumpRight)) continue;
                const int h = FirstHit(run, id, q);
                const double way = Way(q) * (to - x);
                if (h > best || (h == best && h > kHorizon && way > bestWay)) {
                    best = h;
                    bestWay = way;
                    p = q;
                }
            }
            strike = false;
        }
        Press(run, id, n, p, strike, w.hold, w.dash && p == want);
        if (std::getenv("BOSS_TRACE") != nullptr) Trace(run, id, n, boss, p, strike);
    }

    // The side a move goes: -1, 0, 1.
    static int Way(Plan p) {
        switch (p) {
            case Plan::Left:
            case Plan::JumpLeft:
            case Plan::DashLeft: return -1;
            case Plan::Right:
            case Plan::JumpRight:
            case Plan::DashRight: return 1;
            default: return 0;
        }
    }
    // The sword is out (a ground or air swing).
    static bool Attacking(Driver& run, int id) {
        const std::string a = run.game.InstanceText(id, "anim");
        return a.find("sword") != std::string::npos || a.find("hook") != std::string::npos || a.find("cast") != std::string::npos;
    }
    static double CamX(Driver& run) {
        double cx = 0;
        const std::vector<int> p = run.Players();
        if (p.empty()) return cx;
        GameCode_RunOn(p[0], [&] { cx = twl::Value(game::camera_get_view_x(twl::global[game::view_camera][0])).AsReal(); });
        return cx;
    }

    std::vector<Threat> threats;
    std::vector<Threat> before;  // the threats of the step before (the trace's)
    int bodyHorizon = kHorizon;  // steps a body (and a blade it carries) is followed ahead
    double fastSpeed = INFINITY;  // pixels a step beyond which a body is followed the whole horizon

private:
    // BOSS_TRACE=N prints every Nth step of each player's fight, and the
    // threats near a player on the step it is hurt.
    void Trace(Driver& run, int id, int n, int boss, Plan p, bool strike) const {
        const int every = std::max(1, std::atoi(std::getenv("BOSS_TRACE")));
        const double x = run.Num(id, "x"), y = run.Num(id, "y");
        if (run.game.Frame() % every == 0)
            std::printf("f%lld p%d %.1f,%.1f %s | boss %.0f,%.0f %s hp %g | plan %d strike %d clear %d\n",
                        static_cast<long long>(run.game.Frame()), n, x, y, run.game.InstanceText(id, "anim").c_str(),
                        run.Num(boss, "x"), run.Num(boss, "y"), run.game.InstanceText(boss, "anim").c_str(),
                        run.Num(boss, "hp"), static_cast<int>(p), strike ? 1 : 0, FirstHit(run, id, p));
        if (run.game.InstanceText(id, "anim") != "hurt" || run.Num(id, "anim_time") > 1) return;
        std::printf("hurt f%lld p%d at %.0f,%.0f:", static_cast<long long>(run.game.Frame()), n, x, y);
        for (const Threat& h : before) {
            const CInstance* e = Instance_FindById(h.id);
            if (e != nullptr && std::fabs((h.l + h.r) / 2 - x) < 40 && std::fabs((h.t + h.b) / 2 - y) < 50)
                std::printf(" %s[%g %g %g %g]", Object_Get(e->object_index)->name, h.l, h.t, h.r, h.b);
        }
        std::printf("\n");
    }

    void Press(Driver& run, int id, int n, Plan p, bool strike, int hold, bool rush) {
        const bool grounded = run.Num(id, "anim_event") == 2;
        const bool left = p == Plan::Left || p == Plan::JumpLeft || p == Plan::DashLeft;
        const bool right = p == Plan::Right || p == Plan::JumpRight || p == Plan::DashRight;
        const bool jumpPlan = p == Plan::Jump || p == Plan::JumpLeft || p == Plan::JumpRight;
        // A jump counts on the press: from the ground the key must have been
        // up the step before; in the air it is held through the rise.
        bool jump = !grounded && run.jumpHeld[n] && run.Num(id, "yspd") < 0 && (hold == 0 || ++held[n] < hold);
        if (jumpPlan && grounded) {
            jump = !run.jumpHeld[n];
            if (jump) hop[n] = 20;
            held[n] = 0;
        }
        const bool dash = (rush || p == Plan::DashLeft || p == Plan::DashRight) && !rushHeld[n];
        rushHeld[n] = dash;
        run.game.SetKey(kRush[n], dash);
        // The swing: held on alternate steps so that each press starts one.
        const bool even = (run.game.Frame() & 1) == 0;
        run.Press(n, left, right, strike && even, jump);
    }

    std::map<int, std::array<double, 4>> last;
    int64_t seenAt = -1;
    double floorY = NAN;
    int hop[2] = {0, 0};
    int held[2] = {0, 0};  // steps the jump has been held in the air
    bool rushHeld[2] = {false, false};
};

// ---- the bosses ---------------------------------------------------------

// The sword's far reach: its swing covers 15 to 47 pixels ahead, a body is
// 12 wide; the boss is kept there, beyond its own reach.
constexpr double kReach = 48;

// The boss's box.
struct Box {
    double l, t, r, b;
};
inline Box BoxOf(Driver& run, int id) {
    return {run.Num(id, "bbox_left"), run.Num(id, "bbox_top"), run.Num(id, "bbox_right"), run.Num(id, "bbox_bottom")};
}

// Stands at the sword's far reach on the player's side of the boss's box and
// strikes while the box is within the swing's height.
inline Want AtReach(Driver& run, int id, int boss) {
    Want w;
    const double x = run.Num(id, "x"), y = run.Num(id, "y");
    const Box b = BoxOf(run, boss);
    const double bx = (b.l + b.r) / 2;
    const int side = x < bx ? -1 : 1;  // the player's side of the boss
    const double edge = side < 0 ? b.l : b.r;
    w.x = edge + side * (kReach - 14);
    const double gap = side < 0 ? b.l - x : x - b.r;
    w.strike = gap < kReach - 4 && gap > -6 && b.b >= y - 40 && b.t <= y;
    w.face = -side;
    if (w.strike) w.x = NAN;
    return w;
}

// Room 8's ceiling boss: it hangs out of reach firing aimed spreads, sinks
// sliding toward the player, then stands (one hit turns it to its guard) and
// throws lobbed pairs forward, each pair reaching farther. The player keeps
// clear while it is up; once it stands the player stays close by its side,
// inside the shortest throw, and strikes.
class Ceiling {
public:
    void operator()(Driver& run, int id, int n, int boss) {
        const std::string a = run.game.InstanceText(boss, "anim");
        const double x = run.Num(id, "x");
        const Box b = BoxOf(run, boss);
        const double bx = (b.l + b.r) / 2;
        const int side = x < bx ? -1 : 1;
        Want w;
        if (a == "stand" || a == "guard" || a == "shot") {
            // Close by, just clear of its body: the swing reaches it and the
            // throws fly over.
            const double edge = side < 0 ? b.l : b.r;
            const double gap = side < 0 ? b.l - run.Num(id, "bbox_right") : run.Num(id, "bbox_left") - b.r;
            if (gap > 8 || gap < 2) w.x = edge + side * 11;
            w.strike = a != "guard" && gap < 20;
            w.face = -side;
            w.ground = true;
        } else {
            // Up, hanging or sinking: clear of it, toward the view's middle.
            const double mid = Fighter::CamX(run) + 200;
            const int away = bx < mid ? 1 : -1;
            w.x = bx + away * 70;
        }
        fight.Step(run, id, n, boss, w);
    }
    static Tactic Make() { return Ceiling(); }

private:
    Fighter fight;
};

// Room 11's rolling fortress: its hull rides high on the blocks it carries,
// it lobs shells that fall on a player and burn where they land, fires a
// three-way volley low and, once hit, opens its hatch for a gunner's fan of
// shots. Its blocks are floors landed on from above, but the ground test
// under a player's feet finds the big middle block the two upper low blocks
// lie in, so a player on those loses its footing every other step and
// cannot jump from them. The way to the hull is the lowest block at the
// rear (top 176, 31 pixels up, under the turret): the player first strikes
// the turret from the ground below it (its shots fly above a standing
// player), then hops onto that block with a short jump (one that stays
// below the block above it), strikes the hull at the top of a full jump
// from it and steers off the blocks' end on the way down, and comes round
// again; caught on the block above, it walks off its end.
class Fortress {
public:
    void operator()(Driver& run, int id, int n, int boss) {
        const double x = run.Num(id, "x"), y = run.Num(id, "y");
        const double hull = run.Num(boss, "bbox_left");
        const bool grounded = run.Num(id, "anim_event") == 2;
        int turret = -1;
        for (int t : run.game.InstancesOf(object::o_enemy21))
            if (run.Num(t, "hp") > 0 && run.Num(t, "miss") == 0) turret = t;
        // The blocks' rear ends: the lowest one's left edge; all end 15
        // pixels behind the hull's rear edge.
        const double end = hull + 15, low = hull - 48;
        const double hopAt = low + 20 + 8 * n, strikeAt = hull + 2 - 10 * n;
        if (grounded) jump[n] = Jump::None;
        Want w;
        w.face = 1;
        // With two, one fights at a time: knock-backs of two on the blocks
        // throw them onto the top block, under the shells. The other keeps to
        // the ground at the view's left, out of the way up the blocks and
        // far from where the shells fall (above the player nearest the
        // fortress's front); the one with more health left (by two hits)
        // takes over.
        const std::vector<int> players = run.Players();
        if (players.size() > 1) {
            double hp[2] = {0, 0};
            GameCode_RunOn(id, [&] {
                for (int k = 0; k < 2; ++k) hp[k] = twl::Value(twl::global[game::hp][k]).AsReal();
            });
            if (hp[1 - active] >= hp[active] + 4) active = 1 - active;
        }
        if (players.size() > 1 && n != active) {
            w.x = Fighter::CamX(run) + 40;
            w.ground = true;
            fight.Step(run, id, n, boss, w);
            return;
        }
        if (turret >= 0) {
            // From the ground, the sword's far end on the turret.
            const double left = run.Num(turret, "bbox_left");
            w.x = left - 26 - 12 * n;
            const double gap = left - run.Num(id, "bbox_right");
            w.strike = y > 200 && gap > 4 && gap < 30;
            if (w.strike) w.x = NAN;
        } else if (y < 90 && grounded) {
            // On the top block, level with the hull: the sword's far end on
            // it while it can be hit. A shell on its way up comes down where
            // the player is when it turns: the player keeps walking then.
            // No jumps there: the flames stand in columns above it.
            w.ground = true;
            const double spot = hull - 24 - 14 * n;
            bool shell = false;
            for (int e : run.game.InstancesOf(object::o_blt_e06)) shell = shell || run.Num(e, "step") == 0;
            if (shell) {
                if (x <= spot - 34) pace[n] = 1;
                if (x >= spot - 2) pace[n] = -1;
                w.x = pace[n] > 0 ? spot : spot - 36;
            } else {
                w.x = spot;
                const double gap = hull - run.Num(id, "bbox_right");
                w.strike = run.Num(boss, "miss") == 0 && gap > 4 && gap < 30;
                if (w.strike) w.x = NAN;
            }
        } else if (std::fabs(y - 111) < 1.5 && grounded) {
            // On the big middle block (a knock-back lands there): up onto
            // the top block.
            w.x = hull - 40 - 14 * n;
            w.jump = std::fabs(x - w.x) < 4;
        } else if (std::fabs(y - 159.5) < 1.5) {
            // Caught on the block above: off its end.
            w.x = end + 9;
        } else if (jump[n] == Jump::Hop) {
            w.x = hopAt;
            w.hold = kHop;
        } else if (jump[n] == Jump::Strike) {
            // The swing at the top of the jump, then off the blocks' end.
            const bool top = run.Num(id, "yspd") < 0 && y < 150;
            w.strike = top;
            w.x = top ? NAN : end + 9;
        } else if (y > 190) {
            // On the ground: under the lowest block, a short hop onto it.
            w.x = hopAt;
            w.jump = grounded && std::fabs(x - w.x) < 4;
            w.hold = kHop;
            if (w.jump) jump[n] = Jump::Hop;
        } else if (std::fabs(y - 175) < 1.5 && grounded) {
            // On the lowest block: a full jump at the hull while it can be hit.
            w.x = strikeAt;
            w.jump = std::fabs(x - w.x) < 4 && run.Num(boss, "miss") == 0;
            if (w.jump) jump[n] = Jump::Strike;
        } else if (y > 150) {
            w.x = end + 9;
        }
        fight.Step(run, id, n, boss, w);
    }
    static Tactic Make() { return Fortress(); }

private:
    // A jump held this many steps rises 33 to 46 pixels: onto the lowest
    // block from the ground, short of the block above it.
    static constexpr int kHop = 6;
    enum class Jump { None, Hop, Strike };
    Fighter fight;
    Jump jump[2] = {Jump::None, Jump::None};
    int pace[2] = {-1, -1};  // the way a player walks on the top block while a shell is up
    int active = 0;          // with two, the player who fights
};

// Room 15's boss: first a fighter on foot who kicks a near player, air-kicks
// one farther off and jumps at a far one, then its flying form, which hovers
// high, dives at a player to the floor line and waits there before it
// climbs or sweeps away, and fires fans of chain shots from the top. The
// player meets the fighter at the sword's far reach, and strikes the flyer
// while it is down at the floor, keeping clear of it elsewhere.
class Flyer {
public:
    void operator()(Driver& run, int id, int n, int boss) {
        const double x = run.Num(id, "x"), y = run.Num(id, "y");
        const double bx = run.Num(boss, "x"), by = run.Num(boss, "y");
        const int side = x < bx ? -1 : 1;
        const double d = std::fabs(x - bx);
        Want w;
        w.face = -side;
        const std::string a = run.game.InstanceText(boss, "anim");
        if (a == "down") {
            // The dive ends on the floor line where the target stood when it
            // began: a dash to the side, to stand within the sword's reach
            // of that spot when it lands.
            const double dir = run.Num(boss, "dir") * std::numbers::pi / 180, maxY = run.Num(boss, "max_y");
            const double lx = std::sin(dir) < 0 ? bx + (maxY - by) * std::cos(dir) / -std::sin(dir) : bx;
            const double mid = Fighter::CamX(run) + 200;
            const double to = lx + (lx < mid ? 1 : -1) * (28 + 10 * n);
            w.x = to;
            w.dash = std::fabs(x - to) > 12;
            w.ground = true;
            w.face = lx < x ? -1 : 1;
        } else if (std::fabs(by - y) < 24) {
            // Within the swing's height: at the sword's far reach, dashing
            // there while the flyer waits at the floor.
            const bool waits = a == "idle2";
            w.x = bx + side * (waits ? 28 : 46);
            w.strike = d > (waits ? 16 : 30) && d < 51 && run.Num(boss, "miss") == 0;
            if (waits) {
                // It strikes nothing while it waits: close in.
                w.ground = true;
                w.dash = d > 80;
            }
            if (w.strike) w.x = NAN;
        } else {
            // Above: clear of the line it dives along.
            w.x = bx + side * 70;
        }
        fight.Step(run, id, n, boss, w);
    }
    static Tactic Make() { return Flyer(); }

private:
    Fighter fight;
};

// Room 12's re-forming boss: it walks at the nearest player and, at the end
// of each 12-step walk cycle with that player within 48 pixels, stands for
// a swing behind it (its 15th step) and one in front (its 23rd), each
// reaching 50 pixels from its middle, until its 33rd step. Four hits break
// it into pieces that scatter and fall; once they are gone it re-forms under
// the nearest player out of pieces leaping from the ground there, and every
// third time it lunges along the floor behind a swing instead of walking.
// The player strikes while it walks and in the first steps of its stand,
// backs out of the swings' reach before they come, and is away from the
// spot it re-forms on, on the view's wider side, so that its walk pushes the
// player toward the room it has.
class Reformer {
public:
    void operator()(Driver& run, int id, int n, int boss) {
        const double x = run.Num(id, "x");
        const double bx = run.Num(boss, "x");
        const std::string a = run.game.InstanceText(boss, "anim");
        const double t = run.Num(boss, "anim_time");
        const int side = x < bx ? -1 : 1;  // the player's side of the boss
        const double d = std::fabs(x - bx);
        const double camX = Fighter::CamX(run);
        const bool open = run.Num(boss, "miss") == 0;
        Want w;
        w.face = -side;
        w.ground = true;
        if (a == "wait" || a == "hide") {
            // Clear of where it comes back, toward the view's wider side.
            if (a == "wait" && t < 2) away[n] = bx - camX < 200 ? 1 : -1;
            if (a == "hide") away[n] = x - camX < 200 ? 1 : -1;
            w.x = a == "wait" ? bx + away[n] * (70 + 16 * n) : NAN;
        } else if (a == "walk") {
            // Held at the sword's reach: the walk brings it in to stand
            // before its body touches. Struck early in a walk cycle only: a
            // swing (or two) ends in time to step out of the stand's swings.
            w.x = bx + side * 44;
            w.strike = t < 8 && d > 20 && d < 56 && open;
            if (w.strike) w.x = NAN;
        } else if (a == "attack") {
            if (t < 30) {
                // Out of the swings' reach (50 pixels from its middle) until
                // the front one ends, at the sword's tip from there.
                w.x = bx + side * 60;
                w.dash = d < 52;
            } else {
                w.x = bx + side * 44;
                w.strike = d < 56 && open;
                if (w.strike) w.x = NAN;
            }
        } else if (a == "attack2") {
            // The lunge comes 18 steps in at 10 pixels a step behind a swing
            // a player must be 37 pixels up to clear (8 steps into a jump):
            // jumped in time.
            w.x = NAN;
            w.ground = false;
            w.jump = t >= 8;
        } else {
            // The lunge: clear of it, then back.
            w.ground = false;
            w.x = bx + side * 70;
        }
        const double lo = camX + 20, hi = camX + 380;
        if (!std::isnan(w.x)) w.x = std::clamp(w.x, lo, hi);
        fight.Step(run, id, n, boss, w);
    }
    static Tactic Make() { return Reformer(); }

private:
    // Its walk gains on a player no faster than the player steps back: its
    // body matters only close by.
    Fighter fight = [] {
        Fighter f;
        f.bodyHorizon = 5;
        f.fastSpeed = 3;
        return f;
    }();
    int away[2] = {1, 1};
};

}  // namespace bosstactics
