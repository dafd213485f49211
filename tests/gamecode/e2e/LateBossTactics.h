// A scripted player for the later bosses (rooms 17, 19, 20 and 22) that can
// be hurt and fights with the characters' own attacks. It reads what a
// person sees: the boss's position, state and facing, the enemy shots and
// melee hitboxes in play and their motion, and its own protection. Each
// step, for a player on a Fight leg, it tries a handful of plans (stand,
// walk either way, jump now or a few steps later, squat, dash), moves every
// threat along its motion over the plan's steps (a shot along its own speed,
// a falling body along its fall, a dash across the view turning at its
// margins) and keeps to the plans no threat meets within the steps a later
// choice could not mend, taking the one that ends nearest the spot the boss
// is struck from. It strikes with the sword whenever its swing reaches the
// boss and standing to swing leaves time to get away (or it is protected
// anyway), and it spends a full skill gauge on the skill.
//
// Per boss it adds what a player learns to see coming before it is drawn:
// for room 17's leaping swordsman (o_enemy41) the charge that ends in a
// swing 40 pixels from its target, the swing's reach, the leap's arc, the
// fan of shots after a landing and the dash across the view; for room 20's
// first form (o_enemy52) its dash strike, its hops and flights and the fan
// from the wall it clings to, and for its second form (o_enemy53) the
// wall-turned dash and its hitbox, the slam and the charged fan of waves (a
// player gets behind it while it holds its facing and strikes its back); for room 22's rival (o_enemy56) the attack
// its rotation holds once a player is within that attack's reach, each
// attack's hit area and wave, and the aimed throws of its leap (the player
// waits beyond that reach and closes in while the rival stands; while an
// attack runs, which never turns, it gets behind the rival and strikes its
// back, but meets the spinning hook's dash only from behind). Flying item
// boxes are struck and their pickups taken, so that the sword gains its
// blade. Room 19's bosses are played by the general rules alone.
//
// It does not win yet (LateBossFall_test, disabled). Within the rooms' frame
// budget, vulnerable: room 22's rival is taken from 112 to some 11 (one
// player) with no continue, and from 144 to 0 (two) some 500 steps too late
// for the room to change within its budget; room 20's first
// form falls in the first life, but only after some 5,000 of the room's
// 12,000 steps (its climbs and flights keep it out of reach), and the second
// form (80 hit points that regenerate 1 every 200 steps) lasts out the
// player's life of some 4,000 steps at 70-ish, the player striking too
// seldom to outpace the regeneration, and costs the continue; room 17's swordsman is taken from 96 to
// some 57 a life (its fans, o_blt_e19, do most hits); room 19's first boss
// barely. LATEBOSS_TRACE=1 prints the fight every 10 steps and each hit
// taken with what dealt it; LATEBOSS_FROM=F prints every step within 40 of
// frame F and LATEBOSS_AT=F the threats and the plans' scores on frame F.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gamecode/e2e/GameRun.h"

namespace latebosses {

using namespace gamerun;

struct Box {
    double l, t, r, b;
    bool Meets(const Box& o) const { return l < o.r && o.l < r && t < o.b && o.t < b; }
    Box Moved(double dx, double dy) const { return {l + dx, t + dy, r + dx, b + dy}; }
    Box Grown(double m) const { return {l - m, t - m, r + m, b + m}; }
};

// A threat seen this step: its box now and its motion per step.
struct Threat {
    Box box;
    double vx = 0, vy = 0, ay = 0;
    int from = 0, to = 1000;  // the steps of a plan it stands in (a warned attack)
    int start = 0;            // the step its motion begins
    double floor = 1e9;       // a falling body stops on this y (its box bottom)
    bool bounce = false;      // turns at the view's margins (a dash across the view)
    bool stick = false;       // stops where it meets the floor
    // A charge: from step start the body runs at speed toward the player
    // until within reach (x only), then swings: the hit area near..far ahead
    // (up..down above the feet) is in play from swingFrom to swingTo steps
    // after the stop.
    bool charge = false;
    double speed = 0, reach = 0, near = 0, far = 0, up = 0, down = 0, bodyY = 0;
    int swingFrom = 0, swingTo = 0;
    // Its box s steps from now.
    Box At(int s, double camX) const {
        const double t = std::max(0, s + 1 - start);
        double dx = vx * t;
        double dy = vy * t + ay * t * (t + 1) / 2;
        if (box.b + dy > floor) {
            // A shot that bursts on the ground stays there as a flame; a
            // body that lands stops.
            if (stick && ay == 0 && vy > 0) dx = vx * (floor - box.b) / vy;
            if (stick && ay > 0) {
                // The step it comes down on: vy t + ay t (t + 1) / 2 = floor - b.
                const double a = ay / 2, b = vy + ay / 2, c = -(floor - box.b);
                const double land = (-b + std::sqrt(std::max(0.0, b * b - 4 * a * c))) / (2 * a);
                dx = vx * std::min(t, land);
            }
            dy = floor - box.b;
        }
        // Bodies keep inside the view's margins.
        if (stick && ay > 0) {
            const double c = (box.l + box.r) / 2;
            dx = std::max(camX + 10 - c, std::min(camX + 390 - c, dx));
        }
        if (bounce) {
            const double lo = camX + 10, hi = camX + 390, w = hi - lo;
            const double c = (box.l + box.r) / 2;
            double u = std::fmod(c + dx - lo, 2 * w);
            if (u < 0) u += 2 * w;
            const double nc = lo + (u <= w ? u : 2 * w - u);
            dx = nc - c;
        }
        return box.Moved(dx, dy);
    }
};

// A plan: the keys held for its steps.
struct Plan {
    int dir = 0;      // -1 left, 1 right
    int jumpAt = -1;  // the step a jump is pressed on (-1: none; in the air, 0: the jump held)
    bool squat = false;
    bool dash = false;
    bool strike = false;  // stand and swing
};

// The characters' moves as the players' code makes them (walk 1.6 a step; a
// jump at -6 with 0.3 gravity while the key is held; a dash at 4.6 slowing by
// 0.2; the standing swing holds the body for 16 steps).
constexpr double kWalk = 1.6, kJump = -6, kGrav = 0.3, kDash = 4.6, kDashSlow = 0.2;
constexpr int kHorizon = 64;
constexpr int kReact = 40;

class Tactics {
public:
    explicit Tactics(RouteDriver& d) : run(d), game(d.game) {}

    // Plays player n's step on a Fight leg; other legs go to the route.
    bool Play(int id, int n, const Move& m) {
        if (m.leg != Leg::Fight) return false;
        if (game.Frame() != seenFrame) See();
        const int boss = run.Boss();
        if (boss < 0) return false;
        Fight(id, n, boss);
        return true;
    }

private:
    static bool Trace() { return std::getenv("LATEBOSS_TRACE") != nullptr; }

    CInstance* Inst(int id) const { return Instance_FindById(id); }
    Box BoxOf(int id) const {
        CInstance* i = Inst(id);
        if (i == nullptr) return {0, 0, 0, 0};
        i->RefreshBoundingBox();
        return {i->bbox_left, i->bbox_top, i->bbox_right + 1, i->bbox_bottom + 1};
    }
    // The instances of an object and its children.
    std::vector<int> Of(int object) const {
        std::vector<int> out;
        CInstance* any = nullptr;
        if (CRoom* r = Room_GetCurrent()) any = r->active.head;
        if (any == nullptr) return out;
        TwlFrame frame("test", any);
        twl::Code code(frame, any, any);
        for (CInstance* e : twl::With(twl::Value(object)))
            if (!(e->instanceFlags & INSTANCE_FLAGS_GONE)) out.push_back(e->id);
        return out;
    }
    double CamX() const {
        CInstance* any = nullptr;
        if (CRoom* r = Room_GetCurrent()) any = r->active.head;
        if (any == nullptr) return 0;
        TwlFrame frame("test", any);
        twl::Code code(frame, any, any);
        return twl::Value(game::camera_get_view_x(twl::global[game::view_camera][0])).AsReal();
    }

    // The threats in play: enemy shots and melee hitboxes that hurt, and the
    // bodies of enemies that hurt to touch; each one's motion since the last
    // step it was seen.
    void See() {
        seenFrame = game.Frame();
        threats.clear();
        std::map<int, Seen> now;
        auto add = [&](int id, bool body) {
            CInstance* i = Inst(id);
            if (i == nullptr || (i->instanceFlags & INSTANCE_FLAGS_GONE)) return;
            if (!(game.InstanceNumber(id, "ap") > 0)) return;
            if (body && game.InstanceNumber(id, "miss") != 0) return;
            Threat t;
            t.box = BoxOf(id);
            if (t.box.r <= t.box.l) return;
            if (!body) t.box.t -= 4;  // flames grow to their full height
            Seen& me = now[id];
            me.x = i->x;
            me.y = i->y;
            auto was = last.find(id);
            // A shot's own speed where it has one (a new shot has no past).
            const double hs = i->hspeed, vs = i->vspeed;
            if (!body && (hs != 0 || vs != 0)) {
                t.vx = me.vx = hs;
                t.vy = me.vy = vs;
            } else if (was != last.end()) {
                t.vx = me.vx = i->x - was->second.x;
                t.vy = me.vy = i->y - was->second.y;
                // A jump across the room (a teleport) is no motion.
                if (std::hypot(t.vx, t.vy) > 24) t.vx = t.vy = me.vx = me.vy = 0;
                // A body that falls keeps falling: its last change of speed.
                // A falling body or piece keeps falling: its last change of
                // speed; a body stops on the floor.
                if (was->second.vy != 0 && t.vy != was->second.vy) {
                    t.ay = std::max(-1.0, std::min(1.0, t.vy - was->second.vy));
                    if (body) {
                        t.floor = ground;
                        t.stick = t.ay > 0;
                    }
                }
            }
            // The fire volley's shots burst into flames where they meet the
            // ground.
            if (!body && i->object_index == object::o_blt_e17 && ground < 1e8) {
                t.floor = ground + 6;
                t.stick = true;
                t.box.t -= 10;
            }
            threats.push_back(t);
        };
        for (int id : Of(game::o_bullet_e)) add(id, false);
        // Room 20's second form carries its dash's hitbox back from the
        // walls.
        const int boss0 = run.Boss();
        const bool dashing = boss0 >= 0 && Inst(boss0) && Inst(boss0)->object_index == object::o_enemy53 &&
                             game.InstanceText(boss0, "anim") == "rush2";
        for (int id : Of(game::o_hitbox_e)) {
            const size_t before = threats.size();
            add(id, false);
            if (dashing && threats.size() > before) threats.back().bounce = true;
        }
        for (int id : Of(game::o_enemy)) add(id, true);
        last = std::move(now);
        camX = CamX();
        Warnings();
    }

    // What each boss is about to do, as threats of the steps it will be in.
    void Warnings() {
        const int boss = run.Boss();
        if (boss < 0) return;
        const std::string a = game.InstanceText(boss, "anim");
        const double bx = run.Num(boss, "x"), by = run.Num(boss, "y");
        const double face = run.Num(boss, "image_xscale") >= 0 ? 1 : -1;
        const int t = static_cast<int>(run.Num(boss, "anim_time"));
        const int obj = Inst(boss) ? Inst(boss)->object_index : -1;
        const Box body = BoxOf(boss);
        // A box in front of a point (near to far pixels ahead, up to down
        // from its y), in play over steps from..to, moving vx from start.
        auto front = [&](double f, double ox, double near, double far, double up, double down, int from, int to,
                         double vx = 0, int begin = 0) {
            Threat w;
            w.box = f > 0 ? Box{ox + near, by - up, ox + far, by - down} : Box{ox - far, by - up, ox - near, by - down};
            w.from = from;
            w.to = to;
            w.vx = vx;
            w.start = begin;
            threats.push_back(w);
        };
        auto moving = [&](double vx, double vy, double ay, int from, bool bounce) {
            Threat w;
            w.box = body;
            w.vx = vx;
            w.vy = vy;
            w.ay = ay;
            w.start = from;
            w.from = from;
            // It comes down on the fighting floor (its feet on the players').
            w.floor = ground < 1e8 ? ground + (body.b - by) : body.b;
            w.bounce = bounce;
            w.stick = ay > 0;
            threats.push_back(w);
        };
        // Shots fired from a point at a speed along angles (degrees, y up).
        auto fan = [&](double ox, double oy, double speed, std::initializer_list<double> angles, int at) {
            for (double deg : angles) {
                Threat w;
                w.box = {ox - 6, oy - 6, ox + 6, oy + 6};
                w.vx = speed * std::cos(deg * M_PI / 180);
                w.vy = -speed * std::sin(deg * M_PI / 180);
                w.start = at;
                w.from = at;
                threats.push_back(w);
            }
        };
        auto charge = [&](int from, double speed, double dir) {
            Threat w;
            w.charge = true;
            w.box = body;
            w.start = from;
            w.vx = dir;
            w.speed = speed;
            w.reach = 40;
            w.near = 22;
            w.far = 58;
            w.up = 30;
            w.down = 6;
            w.bodyY = by;
            w.swingFrom = 13;
            w.swingTo = 21;
            threats.push_back(w);
        };
        if (obj == object::o_enemy52) {
            // The dash strike: 30 steps of wind-up, then a dash at 6 slowing
            // by 0.2 with a hitbox 23 to 47 pixels ahead.
            if (a == "attack" && t < 60) front(face, bx, -10, 50, 40, 0, std::max(0, 26 - t), 62 - t, 4 * face, 30 - t);
            // The hop at the end of its shot (42 steps): backward, forward,
            // then high to either side.
            if (a == "shot") {
                const int k = std::max(0, 42 - t), hop = static_cast<int>(run.Num(boss, "n"));
                const double g = run.Num(boss, "grav");
                if (hop == 0) moving(-face * 1.75, -3, g, k, false);
                if (hop == 1) {
                    moving(face * 2, -4, g, k, false);
                    moving(face * 3, -4, g, k, false);
                }
                if (hop == 2) {
                    moving(6, -7, g, k, false);
                    moving(-6, -7, g, k, false);
                }
            }
            // In the air (a hop, the push-off from a wall, the hop back
            // after the dash) it flies along its own speed and gravity until
            // it lands.
            if (a == "jump") moving(run.Num(boss, "xspd"), run.Num(boss, "yspd"), run.Num(boss, "grav"), 0, false);
            // The fan from the wall it clings to, 30, 50 and 70 steps in.
            if (a == "climb")
                for (int i = 1; i <= 3; ++i)
                    if (t < 10 + 20 * i) fan(bx, by - 15, 3, {270 + face * 40 * i}, 10 + 20 * i - t);
        }
        if (obj == object::o_enemy56) Rival(boss, a, bx, by, face, t);
        if (obj == object::o_enemy53) {
            // The second form's immune dash at 7 a step, turned back by the
            // walls, 25 steps after its wind-up begins and for 60 steps; its
            // slam comes down at 6 a step onto the x its target had.
            // The dash's hitbox stands a little above the body, 17 to 49
            // pixels ahead of it, 10 to 34 above the feet; ahead turns with
            // the walls, so it is taken on either side.
            auto dashArea = [&](int to) {
                threats.back().to = to;
                threats.back().box.t -= 8;
                Threat w = threats.back();
                w.box = {bx - 49, by - 34, bx + 49, by - 10};
                threats.push_back(w);
            };
            if (a == "rush") {
                moving(7 * face, 0, 0, 25 - t, true);
                dashArea(85 - t);
            } else if (a == "rush2") {
                moving(run.Num(boss, "xspd"), 0, 0, 0, true);
                dashArea(60 - t);
            }
            // The charged fan: three waves at 4 a step from 23 pixels ahead
            // (level, rising and falling 1.6 a step), each swinging 16
            // pixels up and down, when the 50-step charge ends.
            int fanAt = -1;
            if (a == "shot") fanAt = 5 - t + 50;
            if (a == "shot2") fanAt = std::max(0, static_cast<int>(run.Num(boss, "act_time")));
            if (fanAt >= 0)
                for (double vy : {0.0, -1.6, 1.6}) {
                    Threat w;
                    const double ox = bx + 23 * face, oy = by - 27 - 5 * vy;
                    w.box = {ox - 8, oy - 24, ox + 8, oy + 24};
                    w.vx = 4 * face;
                    w.vy = vy;
                    w.start = fanAt;
                    w.from = fanAt;
                    threats.push_back(w);
                } else if (a == "jump3") {
                moving(run.Num(boss, "xspd"), 6, 0.01, 0, false);
            }
        }
        if (obj == object::o_enemy41) {
            // The swing's hitbox: 24 to 56 pixels ahead, 6 to 30 above the
            // feet, from the 15th step of the swing to its 20th.
            if (a == "stand") {
                const int k = static_cast<int>(run.Num(boss, "act_time"));
                if (run.Num(boss, "n") == 0) {
                    charge(k, 4, 0);
                } else {
                    moving(5 * (camX + 200 > bx ? 1 : -1), -7.4, 0.2, k, false);
                }
            } else if (a == "run") {
                charge(0, 4, face);
            } else if (a == "sword") {
                front(face, bx, 22, 58, 30, 6, 13 - t, 20 - t);
            } else if (a == "shot" && t < 20) {
                const int k = game.InstanceNumber(boss, "hp") < game.InstanceNumber(boss, "lowhp") ? 2 : 1;
                for (int i = -k; i <= k; ++i)
                    fan(bx + 15 * face, by - 17, 6, {90 - 90 * face + 17 * i}, 20 - t);
            } else if (a == "rush") {
                moving(9 * face, 0, 0, 50 - t, true);
            } else if (a == "rush2") {
                moving(9 * face, 0, 0, 0, true);
            }
        }
    }

    // Room 22's rival fights as a player does: standing (act_time steps) or
    // walking toward its target, it makes the attack its rotation (n) holds
    // once the target is within that attack's reach; each attack's hit area
    // and the shot it sends come a fixed number of steps into it.
    void Rival(int boss, const std::string& a, double bx, double by, double face, int t) {
        if (a == "jump") {
            // The leap's three throws, 25, 35 and 45 steps in, from where it
            // will be then, at 5 a step toward 16 pixels above the nearest
            // player (taken where it is now).
            const double vx = run.Num(boss, "xspd"), vy = run.Num(boss, "yspd"), g = run.Num(boss, "grav");
            for (int at : {25, 35, 45}) {
                const int s = at - t;
                if (s < 0) continue;
                const double x = std::max(camX + 8, std::min(camX + 392, bx + vx * s));
                const double y = std::min(ground < 1e8 ? ground : by, by + vy * s + g * s * (s + 1) / 2);
                const double ox = x + 16 * face, oy = y - 21;
                const int p = NearestTo(ox, oy);
                if (p < 0) continue;
                const double dx = run.Num(p, "x") - ox, dy = run.Num(p, "y") - 16 - oy;
                const double len = std::max(1.0, std::hypot(dx, dy));
                Threat w;
                w.box = {ox - 6, oy - 6, ox + 6, oy + 6};
                w.vx = 5 * dx / len;
                w.vy = 5 * dy / len;
                w.start = s;
                w.from = s;
                threats.push_back(w);
            }
            return;
        }
        const int n = static_cast<int>(run.Num(boss, "n"));
        int k = -t;  // the step the attack begins on
        std::string attack = a;
        if (a == "stand" || a == "walk") {
            static const char* kOf[6] = {"ssword", "hook", "ssword", "hook", "hook2", "sword2"};
            if (n < 0 || n > 5) return;
            const int p = NearestTo(bx, by);
            if (p < 0 || std::fabs(run.Num(p, "x") - bx) > kReach[n] + 12) return;
            attack = kOf[n];
            k = a == "stand" ? std::max(0, static_cast<int>(run.Num(boss, "act_time"))) : 0;
        }
        auto area = [&](double near, double far, double up, double down, int from, int to, double vx = 0) {
            Threat w;
            w.box = face > 0 ? Box{bx + near, by - up, bx + far, by - down} : Box{bx - far, by - up, bx - near, by - down};
            w.from = std::max(0, from);
            w.to = to;
            w.vx = vx;
            w.start = std::max(0, from);
            if (to >= 0) threats.push_back(w);
        };
        auto wave = [&](double ox, double oy, double speed, int from, int life) {
            Threat w;
            const double x0 = bx + face * ox, y0 = by + oy;
            w.box = {x0 - 6, y0 - 6, x0 + 6, y0 + 6};
            w.vx = face * speed;
            w.start = from;
            w.from = std::max(0, from);
            w.to = from + life;
            // A wave already out is seen as the shot it is.
            if (from >= 0) threats.push_back(w);
        };
        if (attack == "ssword") {
            area(15, 47, 26, -2, k + 10, k + 20);
            wave(15, -12, 9.6, k + 10, 4);
        } else if (attack == "hook" || attack == "hook45") {
            area(10, 80, 30, 14, k + 16, k + 29);
        } else if (attack == "hook2") {
            // The spinning hook's hit area (15 to 51 pixels ahead) is carried
            // by a dash at 6 slowing by 0.2; the body behind it hurts too.
            area(-10, 51, 38, 6, k + 20, k + 40, 5 * face);
        } else if (attack == "sword2") {
            area(18, 54, 30, 0, k + 14, k + 26);
            wave(18, -15, 6.5, k + 14, 20);
        }
    }
    // How near the rival's target must be for each attack of its rotation.
    static constexpr double kReach[6] = {56, 80, 56, 80, 64, 112};
    int NearestTo(double x, double y) const {
        int best = -1;
        double d = 1e18;
        for (int id : run.Players()) {
            const double e = std::hypot(run.Num(id, "x") - x, run.Num(id, "y") - y);
            if (e < d) {
                d = e;
                best = id;
            }
        }
        return best;
    }

    // Player id's box over the steps of plan p (feet on a flat floor).
    std::vector<Box> Path(int id, const Plan& p) const {
        const Box base = BoxOf(id);
        const double x0 = run.Num(id, "x"), y0 = run.Num(id, "y");
        const bool grounded = run.Num(id, "anim_event") == 2;
        double vy = grounded ? 0 : run.Num(id, "yspd");
        double x = x0, y = y0, vx = p.dash ? p.dir * kDash : 0;
        bool air = !grounded;
        // The air dash flies flat until it has slowed to a stop.
        bool flat = p.dash && air;
        if (flat) vy = 0;
        const double floorY = grounded ? y0 : ground;
        // A dash under way on the ground goes on slowing to a stop and its
        // recovery (4 steps) whatever is held; only a jump breaks it off.
        const std::string anim = game.InstanceText(id, "anim");
        double rushV = grounded && anim == "rush" ? run.Num(id, "xspd") : 0;
        int recover = grounded && (anim == "rush" || anim == "rush2") ? 4 : 0;
        std::vector<Box> out;
        out.reserve(kHorizon);
        for (int s = 0; s < kHorizon; ++s) {
            // A jump pressed on the ground starts the rise on the next step.
            if (!air && p.jumpAt == s) {
                vy = kJump - kGrav;
                air = true;
                x += p.dir * kWalk;
                out.push_back(base.Moved(x - x0, 0));
                continue;
            }
            if (!air && (rushV != 0 || recover > 0)) {
                x += rushV;
                if (rushV != 0)
                    rushV = rushV > 0 ? std::max(0.0, rushV - kDashSlow) : std::min(0.0, rushV + kDashSlow);
                else
                    --recover;
            } else if (p.dash && (grounded || flat)) {
                x += vx;
                vx = vx > 0 ? std::max(0.0, vx - kDashSlow) : std::min(0.0, vx + kDashSlow);
                if (vx == 0) flat = false;
            } else if (!p.strike || air) {
                x += p.dir * kWalk;
            }
            if (air && !flat) {
                const bool held = p.jumpAt >= 0 && s < p.jumpAt + 20;
                vy = std::min(vy + (vy < 0 && !held ? 0.8 : kGrav), 6.0);
                y += vy;
                if (y >= floorY) {
                    y = floorY;
                    air = false;
                }
            }
            x = std::max(camX + 8, std::min(camX + 392, x));
            Box b = base.Moved(x - x0, y - y0);
            if (p.squat) b.t = b.b - 14;
            out.push_back(b);
        }
        return out;
    }
    // The first step a threat meets the path, or kHorizon when none does.
    int FirstHit(const std::vector<Box>& path) const {
        int first = kHorizon;
        for (const Threat& t : threats)
            if (t.charge) first = std::min(first, ChargeHit(t, path));
        for (int s = 0; s < first; ++s)
            for (const Threat& t : threats) {
                if (t.charge || s < t.from || s > t.to) continue;
                if (path[s].Meets(t.At(s, camX).Grown(3))) return s;
            }
        return first;
    }
    // A charge along the player's path: the body, then its swing.
    int ChargeHit(const Threat& t, const std::vector<Box>& path) const {
        Box body = t.box;
        int stop = -1;
        double f = 1;
        for (int s = 0; s < static_cast<int>(path.size()); ++s) {
            const double px = (path[s].l + path[s].r) / 2, bx = (body.l + body.r) / 2;
            if (s >= t.start && stop < 0) {
                f = px > bx ? 1 : -1;
                if (s == t.start) f = t.vx != 0 ? (t.vx > 0 ? 1 : -1) : f;
                if (std::fabs(px - bx) <= t.reach) {
                    stop = s;
                } else {
                    body = body.Moved(f * t.speed, 0);
                }
            }
            if (path[s].Meets(body.Grown(1))) return s;
            if (stop >= 0 && s >= stop + t.swingFrom && s <= stop + t.swingTo) {
                const double c = (body.l + body.r) / 2;
                const Box swing = f > 0 ? Box{c + t.near, t.bodyY - t.up, c + t.far, t.bodyY - t.down}
                                        : Box{c - t.far, t.bodyY - t.up, c - t.near, t.bodyY - t.down};
                if (path[s].Meets(swing.Grown(2))) return s;
            }
        }
        return kHorizon;
    }

    bool Protected(int id) const {
        return run.Num(id, "miss") != 0 || run.Num(id, "miss_time") > game.GlobalNumber("time") + 2;
    }
    // Whether a swing begun now reaches the boss: the sword's hit area is 32
    // pixels from 15 ahead, 6 to 34 above the feet.
    bool Reaches(int id, int boss, double face) const {
        const double x = run.Num(id, "x"), y = run.Num(id, "y");
        const Box reach = face > 0 ? Box{x + 15, y - 34, x + 47, y - 6} : Box{x - 47, y - 34, x - 15, y - 6};
        if (reach.Meets(BoxOf(boss))) return true;
        // Above level 0 the swing sends a blade on at 9.6 a step for 3, 6 or
        // 9 steps (by level) from 15 pixels ahead, 20 above the feet.
        const double lv = Global(game::lv, static_cast<int>(run.Num(id, "n")));
        if (!(lv >= 1)) return false;
        const double far = 15 + 9.6 * 3 * std::min(3.0, lv) + 6;
        const Box blade = face > 0 ? Box{x + 15, y - 28, x + far, y - 12} : Box{x - far, y - 28, x - 15, y - 12};
        return blade.Meets(BoxOf(boss));
    }
    bool Hittable(int boss) const {
        return run.Num(boss, "miss") == 0 && !(run.Num(boss, "wudi") > 0) &&
               !(run.Num(boss, "miss_time") > game.GlobalNumber("time") + 1) &&
               run.Num(boss, "hp") > 0;
    }
    bool Attacking(int id) const {
        const std::string a = game.InstanceText(id, "anim");
        return a.find("sword") != std::string::npos || a == "skill";
    }

    int PlayerOf(int n) const {
        for (int id : run.Players())
            if (run.Num(id, "n") == n) return id;
        return -1;
    }
    void Keys(int n, const Plan& p, bool attack) {
        // A jump from the ground needs a fresh press; in the air the key is
        // held for as long as the rise is wanted.
        const bool grounded = run.Num(run.Players().empty() ? -1 : PlayerOf(n), "anim_event") == 2;
        const bool jump = p.jumpAt == 0 && (grounded ? !run.jumpHeld[n] : holding[n]);
        run.Press(n, p.dir < 0, p.dir > 0, attack, jump);
        game.SetKey(kKeys[n].down, p.squat);
        game.SetKey(kKeys[n].up, false);
        game.SetKey(kRush[n], p.dash && !dashHeld[n]);
        dashHeld[n] = p.dash && !dashHeld[n];
        game.SetKey(kThrow[n], false);
    }

    void Fight(int id, int n, int boss) {
        const double x = run.Num(id, "x");
        const Box bb = BoxOf(boss);
        const double bx = (bb.l + bb.r) / 2;
        const double toward = bx > x ? 1 : -1;
        const double face = run.Num(id, "image_xscale") >= 0 ? 1 : -1;
        const bool grounded = run.Num(id, "anim_event") == 2;
        if (grounded) ground = run.Num(id, "y");
        const bool safe = Protected(id);
        const bool even = (game.Frame() & 1) == 0;

        // A full gauge goes on the skill.
        if (game.InstanceText(id, "anim") != "skill" && SkillReady(n) && Hittable(boss)) {
            run.Press(n, false, false, false, false);
            game.SetKey(kKeys[n].up, true);
            game.SetKey(kThrow[n], !throwHeld[n]);
            throwHeld[n] = !throwHeld[n];
            return;
        }
        throwHeld[n] = false;
        // A swing on the ground holds the body; in the air it steers on.
        const bool swinging = Attacking(id);
        if (swinging && grounded) {
            Keys(n, Plan{}, false);
            return;
        }
        // The spot to strike from: the sword's far reach beside the boss, on
        // the side the player is on.
        const double half = (bb.r - bb.l) / 2;
        double want = bx - toward * (half + (safe ? 18 : 30));
        // The leaping swordsman goes from margin to margin of the view and
        // its fans spread with distance: they are jumped at close range or
        // through the wide gaps far off, never between. So a player strikes
        // it while it stands close by, lets it leap away rather than follow,
        // waits far off for it to come back, and keeps out from under it as
        // it comes down.
        const std::string ba = game.InstanceText(boss, "anim");
        double landX = -1;
        if (Inst(boss)->object_index == object::o_enemy41) {
            const double inner = bx < camX + 200 ? 1 : -1;
            const double d = std::fabs(bx - x);
            const bool atMargin = bx < camX + 60 || bx > camX + 340;
            if (atMargin) want = bx + inner * (half + 30);
            if (ba == "jump") {
                const double f = run.Num(boss, "image_xscale") >= 0 ? 1 : -1;
                landX = f > 0 ? camX + 390 : camX + 10;
                // Near where it lands: beside that spot once it is down;
                // else as far from it as the view allows.
                want = std::fabs(x - landX) < 150 ? landX - f * (half + 30) : landX - f * 330;
            } else if (ba == "stand" && run.Num(boss, "n") != 0 && d > 90 && atMargin) {
                // It leaps to the other margin next: wait there.
                want = bx + inner * 330;
            } else if (ba == "shot" && run.Num(boss, "anim_time") < 20 && d > 80) {
                want = bx + inner * 330;
            }
        }
        // The rival attacks whatever comes within its next attack's reach:
        // a player waits beyond that reach and closes in only while it
        // stands with time left before it strikes, or while it leaps.
        const bool rival = Inst(boss)->object_index == object::o_enemy56;
        if (rival) {
            const int rn = static_cast<int>(run.Num(boss, "n"));
            const double r = rn >= 0 && rn <= 5 ? kReach[rn] : 80;
            const bool opening = ba == "stand" && run.Num(boss, "act_time") >= 10;
            // An attack under way does not turn: its hit areas and waves are
            // all ahead of it, so a player gets behind it (over it, in a
            // jump) and strikes its back until it ends.
            const bool attack = ba == "ssword" || ba == "hook" || ba == "hook45" || ba == "sword2" || ba == "hook2" ||
                                ba == "scast";
            const double bface = run.Num(boss, "image_xscale") >= 0 ? 1 : -1;
            // The spinning hook's dash carries its hit area at whoever is
            // ahead: only a player already behind follows it.
            const bool behind = (x - bx) * bface < 0;
            if (attack && (ba != "hook2" || behind))
                want = bx - bface * (half + 20);
            else if (!opening)
                want = bx - toward * (r + 16);
        }
        // Room 20's second form turns to its target only while it stands:
        // its charge and fan (shot, shot2, shot3), the dash's end and the
        // landing hold their facing, and the fan flies ahead. So a player
        // gets behind it then and strikes its back; while it walks (turned
        // at the walls only) a player waits behind it or goes over it.
        if (Inst(boss)->object_index == object::o_enemy53) {
            const double bface = run.Num(boss, "image_xscale") >= 0 ? 1 : -1;
            const bool held = ba == "shot" || ba == "shot2" || ba == "shot3" || ba == "rush3" || ba == "land" ||
                              ba == "stand2";
            if (held || ba == "walk") want = bx - bface * (half + 20);
        }
        // A second player keeps a step further off, so that one shot does
        // not find both.
        if (n == 1) want += (want > bx ? 1 : -1) * 14;
        // The boxes that fly across the view hold level-ups (a sword above
        // level 0 sends a blade ahead of each swing) and potions: a player
        // goes under one ahead of its flight, jumps and strikes it, and
        // picks up what lies on the floor.
        int box = -1;
        bool underBox = false;
        for (int b : Of(object::o_box_fly)) {
            const Box r = BoxOf(b);
            const double c = (r.l + r.r) / 2;
            if (c < camX + 16 || c > camX + 384) continue;
            box = b;
            const double lead = c + 12 * run.Num(b, "xspd");
            want = lead - (lead > x ? 1 : -1) * 12;
            underBox = std::fabs(x - want) < 10;
        }
        if (box < 0)
            for (int it : Of(object::o_item_potion)) {
                const Box r = BoxOf(it);
                const double c = (r.l + r.r) / 2;
                if (c > camX + 8 && c < camX + 392 && r.b > ground - 40) want = c;
            }
        const bool reach = Reaches(id, boss, face) && face == toward && Hittable(boss);
        // A swing holds a grounded body for 16 steps: it must leave time to
        // get out of what comes next. In the air the jump goes on as it was.
        Plan strike;
        strike.strike = true;
        if (!grounded && holding[n]) strike.jumpAt = 0;
        // Against the rival a dash or a jump gets away in the few steps left.
        const int clear = grounded ? (rival ? 16 : 26) : 12;
        if (!swinging && reach && (safe || FirstHit(Path(id, strike)) >= clear)) {
            if (grounded) holding[n] = false;
            Keys(n, strike, even);
            return;
        }
        const double above = run.Num(id, "y") - (bb.t + bb.b) / 2;
        std::vector<Plan> plans;
        for (int d = -1; d <= 1; ++d) {
            // In the air a held jump goes on being held unless letting go
            // is better.
            if (!grounded && holding[n]) plans.push_back(Plan{d, 0});
            plans.push_back(Plan{d});
            if (grounded) {
                for (int at : {0, 3, 6, 9, 12, 16, 20, 24}) plans.push_back(Plan{d, at});
                if (d != 0) plans.push_back(Plan{d, -1, false, true});
            }
        }
        if (grounded) plans.push_back(Plan{0, -1, true});
        double bestScore = -1e18;
        Plan best;
        if (Trace() && std::getenv("LATEBOSS_AT") && game.Frame() == std::atoll(std::getenv("LATEBOSS_AT")))
            for (const Threat& t : threats)
                std::printf("  threat %.0f..%.0f x %.0f..%.0f v %.1f,%.1f ay %.2f from %d to %d start %d charge %d\n", t.box.l, t.box.r, t.box.t, t.box.b, t.vx, t.vy, t.ay, t.from, t.to, t.start, t.charge);
        if (Trace() && std::getenv("LATEBOSS_AT") && game.Frame() == std::atoll(std::getenv("LATEBOSS_AT")))
            std::printf("  anim %s event %g grounded %d y %g yspd %g\n", game.InstanceText(id, "anim").c_str(), run.Num(id, "anim_event"), grounded, run.Num(id, "y"), run.Num(id, "yspd"));
        for (const Plan& p : plans) {
            const std::vector<Box> path = Path(id, p);
            const int hit = safe ? kHorizon : FirstHit(path);
            const double endX = (path.back().l + path.back().r) / 2;
            // What meets a plan after some 32 steps is met by a later choice
            // (a later jump): past that, nearness to the spot counts.
            double score = std::min(hit, kReact) * 1000.0 + hit * 4.0 - std::fabs(endX - want);
            // Between a boss and the margin it stands at there is no way out.
            if ((bx < camX + 50 && endX < bx) || (bx > camX + 350 && endX > bx)) score -= 300;
            if (landX > 0 && std::fabs(endX - landX) < 30) score -= 300;  // where a leap comes down
            if (p.jumpAt == 0 && grounded && above > 30 && above < 90 && std::fabs(bx - x) < 50) score += 40;
            if (p.jumpAt == 0 && grounded && underBox) score += 60;
            // The ground, all else being equal: a jump begun too soon lands
            // in what it jumped.
            if (grounded && p.jumpAt == 0) score -= 40;
            if (grounded && (p.jumpAt > 0 || p.dash || p.squat)) score -= 6;
            if (Trace() && std::getenv("LATEBOSS_AT") && game.Frame() == std::atoll(std::getenv("LATEBOSS_AT")))
                std::printf("  plan d%d j%d s%d r%d hit %d score %.0f\n", p.dir, p.jumpAt, p.squat, p.dash, hit, score);
            if (score > bestScore) {
                bestScore = score;
                best = p;
            }
        }
        if (grounded) holding[n] = best.jumpAt == 0;
        else if (best.jumpAt < 0) holding[n] = false;
        // Turn to the boss when standing at the spot.
        if (best.dir == 0 && best.jumpAt != 0 && !best.squat && face != toward && std::fabs(x - want) < 6)
            best.dir = static_cast<int>(toward);
        if (best.jumpAt > 0) best.jumpAt = -1;  // a later jump is decided later
        const bool boxStrike = box >= 0 && !grounded && !swinging && (Reaches(id, box, 1) || Reaches(id, box, -1));
        if (boxStrike && best.dir == 0) {
            const Box r = BoxOf(box);
            const double side = (r.l + r.r) / 2 > x ? 1 : -1;
            if (side != face) best.dir = static_cast<int>(side);
        }
        const bool airStrike =
            boxStrike || (!swinging && !grounded && Reaches(id, boss, face) && Hittable(boss) && face == toward);
        Keys(n, best, airStrike && even);
        if (Trace()) {
            const double h = Health(n);
            if (h < lastHp[n]) {
                std::printf("HIT f%lld p%d at %.0f,%.0f %s boss %s at %.0f,%.0f\n", static_cast<long long>(game.Frame()),
                            n, x, run.Num(id, "y"), game.InstanceText(id, "anim").c_str(),
                            game.InstanceText(boss, "anim").c_str(), bx, run.Num(boss, "y"));
                const Box me = BoxOf(id).Grown(10);
                for (int o : Of(game::o_bullet_e)) {
                    const Box b = BoxOf(o);
                    if (me.Meets(b)) std::printf("   BY %s\n", Object_Get(Inst(o)->object_index)->name);
                }
                for (int o : Of(game::o_hitbox_e))
                    if (me.Meets(BoxOf(o))) std::printf("   BY hitbox\n");
                for (int o : Of(game::o_enemy))
                    if (me.Meets(BoxOf(o))) std::printf("   BY %s\n", Object_Get(Inst(o)->object_index)->name);
            }
            lastHp[n] = h;
            const char* win = std::getenv("LATEBOSS_FROM");
            const bool close = win != nullptr && std::llabs(game.Frame() - std::atoll(win)) < 40;
            if (game.Frame() % 10 == 0 || close)
                std::printf("f%lld p%d %s held%d y%.1f x%.0f boss %s %.0f,%.0f hp%g t%g plan d%d j%d s%d r%d threats %zu hp %g lv %g\n",
                            static_cast<long long>(game.Frame()), n, game.InstanceText(id, "anim").c_str(), run.jumpHeld[n], run.Num(id, "y"), x, game.InstanceText(boss, "anim").c_str(), bx,
                            run.Num(boss, "y"), run.Num(boss, "hp"), run.Num(boss, "anim_time"), best.dir, best.jumpAt, best.squat, best.dash,
                            threats.size(), h, Global(game::lv, n));
        }
    }
    // Player slot n's health and skill gauge (globals).
    double Global(const twl::Variable& v, int n) const {
        double out = NAN;
        const std::vector<int> p = run.Players();
        if (!p.empty()) GameCode_RunOn(p[0], [&] { out = twl::Value(twl::global[v][n]).AsReal(); });
        return out;
    }
    double Health(int n) const { return Global(game::hp, n); }
    bool SkillReady(int n) const { return Global(game::sp, n) >= 16; }

    static constexpr int kRush[2] = {76, 99};
    static constexpr int kThrow[2] = {73, 101};

    RouteDriver& run;
    GameHarness& game;
    int64_t seenFrame = -1;
    std::vector<Threat> threats;
    struct Seen {
        double x = 0, y = 0, vx = 0, vy = 0;
    };
    std::map<int, Seen> last;
    double ground = 1e9;  // the fighting floor's y (the players' feet when they stand)
    double camX = 0;
    bool holding[2] = {false, false};
    int side[2] = {0, 0};  // the margin of the view a player keeps to (-1 left, 1 right)  // the jump key held through a jump's rise
    double lastHp[2] = {16, 16};
    bool dashHeld[2] = {false, false};
    bool throwHeld[2] = {false, false};
};

}  // namespace latebosses
