// What each particle flag and group flag does, measured as a script author
// would look at it, on a fixed step: the liquid's energy at walls, rigid
// groups' distances, elastic shape after a push, springs' lengths, viscous
// damping, a powder pile's slope, a droplet's roundness, mixed colours,
// barriers at speed, a static-pressure column, repulsion, solid groups,
// zombies and the destruction listener, and flags changed at run time.
#include "physics/PhysicsGame.h"

#include <algorithm>
#include <numeric>

#include "physics/PhysicsParticles.h"
#include "physics/PhysicsWorld_Class.h"

namespace PhysicsBehaviours_test {

using namespace physics_test;

namespace {

constexpr uint32_t kWater = 0, kWall = PARTICLE_WALL, kSpring = PARTICLE_SPRING, kElastic = PARTICLE_ELASTIC,
                   kViscous = PARTICLE_VISCOUS, kPowder = PARTICLE_POWDER, kTensile = PARTICLE_TENSILE,
                   kMixing = PARTICLE_COLOUR_MIXING, kBarrier = PARTICLE_BARRIER,
                   kStatic = PARTICLE_STATIC_PRESSURE, kRepulsive = PARTICLE_REPULSIVE;

class PhysicsBehavioursTest : public PhysicsGame {
protected:
    struct Block {
        uint32_t flags = kWater, groupFlags = 0;
        double x = 0, y = 0, hw = 20, hh = 20, vx = 0, vy = 0, angle = 0, spin = 0;
        double colour = 0xFFFFFF, strength = 1, category = 0;
    };
    // A box group from pixels; its index.
    double Group(const Block& b) {
        Call("physics_particle_group_begin", nullptr,
             {double(b.flags), double(b.groupFlags), b.x, b.y, b.angle, b.vx, b.vy, b.spin, b.colour, 1, b.strength,
              b.category});
        Call("physics_particle_group_box", nullptr, {b.hw, b.hh, 0});
        return Call("physics_particle_group_end", nullptr, {});
    }
    double Particle(double x, double y, uint32_t flags = 0, double vx = 0, double vy = 0, double colour = 0xFFFFFF) {
        return Call("physics_particle_create", nullptr, {double(flags), x, y, vx, vy, colour, 1, 0});
    }
    void NoGravity() { Call("physics_world_gravity", nullptr, {0, 0}); }
    // A static box from its centre and half extents, pixels.
    CInstance* Wall(float x, float y, float hw, float hh, float angle = 0) {
        CInstance* i = Make(OBJ_GHOST, x, y);
        i->SetImageAngle(angle);  // degrees, counter-clockwise on the screen
        Call("physics_fixture_bind", i, {Box(hw, hh, 0), double(i->id)});
        return i;
    }
    // A fresh room for the next case of a table.
    void Again() {
        TearDown();
        SetUp();
    }
    PhysicsParticleSystem& P() { return *World()->Particles(); }
    int32_t Count() { return P().Count(); }
    // Pixels.
    b2Vec2 At(int32_t i) { return (1.0f / kScale) * P().Position(i); }
    const PhysicsParticleGroup* G(double index) { return World()->ParticleGroup(static_cast<int32_t>(index)); }
    std::vector<b2Vec2> Positions(const PhysicsParticleGroup* g) {
        std::vector<b2Vec2> out;
        for (int32_t i = g->first; i < g->last; ++i) out.push_back(P().Position(i));
        return out;
    }
    // Kinetic plus potential energy in the world's gravity (0, 10), per unit
    // of particle mass, metres.
    double Energy() {
        double e = 0;
        for (int32_t i = 0; i < Count(); ++i) {
            if ((P().Flags(i) & kWall) != 0) continue;
            const b2Vec2 v = P().Velocity(i), p = P().Position(i);
            e += 0.5 * (double(v.x) * v.x + double(v.y) * v.y) - 10.0 * p.y;
        }
        return e;
    }
    bool AnyInside(CInstance* body) {
        for (int32_t i = 0; i < Count(); ++i)
            for (const b2Fixture* f = Rec(body)->body->GetFixtureList(); f != nullptr; f = f->GetNext())
                if (f->TestPoint(P().Position(i))) return true;
        return false;
    }
    void Frames(int n) {
        for (int k = 0; k < n; ++k) World()->Step(60, false);
    }
};

// How far points are from the best rigid placement of their rest shape
// (root mean square), over the rest shape's own root-mean-square radius.
double ShapeError(const std::vector<b2Vec2>& rest, const std::vector<b2Vec2>& now) {
    b2Vec2 c0(0, 0), c1(0, 0);
    for (size_t i = 0; i < rest.size(); ++i) {
        c0 += rest[i];
        c1 += now[i];
    }
    c0 *= 1.0f / rest.size();
    c1 *= 1.0f / rest.size();
    double s = 0, c = 0, r2 = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        const b2Vec2 a = rest[i] - c0, b = now[i] - c1;
        s += b2Cross(a, b);
        c += b2Dot(a, b);
        r2 += b2Dot(a, a);
    }
    const double angle = std::atan2(s, c), cs = std::cos(angle), sn = std::sin(angle);
    double err = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        const b2Vec2 a = rest[i] - c0, b = now[i] - c1;
        const double dx = cs * a.x - sn * a.y - b.x, dy = sn * a.x + cs * a.y - b.y;
        err += dx * dx + dy * dy;
    }
    return std::sqrt(err / r2);
}

// A block of 1,000 particles thrown into an open-top box: the energy of the
// liquid never rises from one step to the next by more than 0.01 % of its
// starting kinetic energy, it stays below its ballistic limit, and none
// leaves the box through a wall or the floor.
TEST_F(PhysicsBehavioursTest, ThrownLiquidNeverGainsEnergy) {
    struct Case {
        const char* name;
        double speed;    // pixels per second, at 30 degrees below the horizontal
        double damping;  // of the particles
        int substeps;
        bool obstacles;
    } cases[] = {
        {"at 300 px/s", 300, 1, 1, false},
        {"at 600 px/s without damping", 600, 0, 1, false},
        {"over a slanted box and a circle, 2 sub-steps", 300, 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) Again();
        Call("physics_particle_set_damping", nullptr, {c.damping});
        Call("physics_world_update_speed", nullptr, {60.0 * c.substeps});
        // Floor at y 600, walls at x 0 and 1000 up to y -2000, above the
        // ballistic limit of the fastest.
        CInstance* floor = Wall(500, 610, 520, 10);
        CInstance* left = Wall(-10, -695, 10, 1305);
        CInstance* right = Wall(1010, -695, 10, 1305);
        std::vector<CInstance*> bodies = {floor, left, right};
        if (c.obstacles) {
            CInstance* slanted = Wall(700, 420, 120, 12, 25);
            const double round = Call("physics_fixture_create", nullptr, {});
            Call("physics_fixture_set_circle_shape", nullptr, {round, 50});
            bodies.push_back(slanted);
            bodies.push_back(Bound(OBJ_GHOST, 420, 520, round));
        }
        Block b;
        b.x = 200;
        b.y = 250;
        b.hw = 121;  // 33 x 31 on the 7.5-pixel lattice
        b.hh = 113;
        b.vx = c.speed * std::cos(0.5236);
        b.vy = c.speed * std::sin(0.5236);
        Group(b);
        const int32_t count = Count();
        ASSERT_GE(count, 1000);
        const double kinetic = [&] {
            double e = 0;
            for (int32_t i = 0; i < count; ++i) e += 0.5 * b2Dot(P().Velocity(i), P().Velocity(i));
            return e;
        }();
        double last = Energy(), worst = -1e30;
        const double start = last;
        int worstStep = 0;
        for (int step = 1; step <= 600 / c.substeps; ++step) {
            Frames(1);
            const double e = Energy();
            if (e - last > worst) {
                worst = e - last;
                worstStep = step;
            }
            last = e;
            if (step % 50 == 0 || step < 120) {
                ASSERT_EQ(Count(), count);
                for (int32_t i = 0; i < count; ++i) {
                    const b2Vec2 p = At(i);
                    EXPECT_TRUE(p.x > 0 && p.x < 1000 && p.y < 600) << i << " at " << p.x << "," << p.y << " step "
                                                                    << step;
                }
                for (CInstance* body : bodies) ASSERT_FALSE(AnyInside(body)) << step;
            }
        }
        EXPECT_LE(worst, 1e-4 * kinetic) << "the worst rise, at step " << worstStep;
        EXPECT_LT(last, start) << "the walls and the damping took some of it";
        EXPECT_EQ(errors, 0) << error;
    }
}

// A rigid group thrown against a slanted box bounces and turns as one body:
// every distance between two of its particles stays what it was within
// 1e-4 m, and the group queries read its motion.
TEST_F(PhysicsBehavioursTest, RigidGroupsKeepEveryDistance) {
    CInstance* floor = Wall(320, 460, 400, 10);
    CInstance* slanted = Wall(420, 380, 150, 10, 20);
    Block b;
    b.groupFlags = PARTICLE_GROUP_RIGID;
    b.x = 300;
    b.y = 150;
    b.hw = 40;
    b.hh = 20;
    b.vx = 150;
    b.spin = 0;
    const double g = Group(b);
    const PhysicsParticleGroup* group = G(g);
    const std::vector<b2Vec2> rest = Positions(group);
    ASSERT_GT(rest.size(), 50u);
    auto worstDistance = [&] {
        const std::vector<b2Vec2> now = Positions(group);
        double worst = 0;
        for (size_t i = 0; i < now.size(); ++i)
            for (size_t j = i + 1; j < now.size(); ++j)
                worst = std::max(worst, std::fabs(double(b2Distance(now[i], now[j])) - b2Distance(rest[i], rest[j])));
        return worst;
    };
    double angleSeen = 0, worst = 0;
    for (int step = 1; step <= 300; ++step) {
        Frames(1);
        if (step % 10 == 0) worst = std::max(worst, worstDistance());
        angleSeen = std::max(angleSeen, std::fabs(Call("physics_particle_group_get_angle", nullptr, {g})));
        ASSERT_FALSE(AnyInside(floor) || AnyInside(slanted)) << step;
    }
    EXPECT_LT(worst, 1e-4) << "metres";
    EXPECT_GT(angleSeen, 5) << "the slanted box turned it (degrees)";
    // It came down and rests on the boxes.
    const b2Vec2 centre = P().GroupCentre(group);
    EXPECT_GT(centre.y / kScale, 300);
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", nullptr, {g}), centre.x / kScale, 1e-3);
    EXPECT_NEAR(Call("physics_particle_group_get_vel_y", nullptr, {g}), P().GroupVelocity(group).y / kScale, 1e-3);
    // Its frame goes with it: a particle keeps its place in the frame.
    const double angle = Call("physics_particle_group_get_angle", nullptr, {g}) * PHYSICS_PI / 180.0;
    const b2Vec2 origin(Call("physics_particle_group_get_x", nullptr, {g}),
                        Call("physics_particle_group_get_y", nullptr, {g}));
    const b2Vec2 local0 = (1.0f / kScale) * (rest[0] - b2Vec2(30, 15));
    const b2Vec2 placed = origin + b2Vec2(std::cos(angle) * local0.x - std::sin(angle) * local0.y,
                                          std::sin(angle) * local0.x + std::cos(angle) * local0.y);
    EXPECT_NEAR(placed.x, At(group->first).x, 0.05);
    EXPECT_NEAR(placed.y, At(group->first).y, 0.05);
    EXPECT_GT(Call("physics_particle_group_get_inertia", nullptr, {g}), 0);
    EXPECT_EQ(errors, 0) << error;
}

// An elastic block sheared by a push returns to its shape: its shape error
// falls back under 5 % within 120 steps; plain liquid pushed the same way
// stays deformed.
TEST_F(PhysicsBehavioursTest, ElasticBlocksReturnToTheirShape) {
    NoGravity();
    for (uint32_t flags : {kElastic, kWater}) {
        SCOPED_TRACE(flags);
        Block b;
        b.flags = flags;
        b.x = flags == kElastic ? 150 : 450;
        b.y = 200;
        b.hw = b.hh = 40;
        const PhysicsParticleGroup* group = G(Group(b));
        Frames(1);
        const std::vector<b2Vec2> rest = Positions(group);
        const b2Vec2 c = P().GroupCentre(group);
        // The push: a shear, the top one way and the bottom the other.
        for (int32_t i = group->first; i < group->last; ++i)
            P().SetVelocity(i, b2Vec2(4.0f * (P().Position(i).y - c.y), 0));
        double peak = 0, after = 0;
        for (int step = 1; step <= 120; ++step) {
            Frames(1);
            after = ShapeError(rest, Positions(group));
            peak = std::max(peak, after);
        }
        EXPECT_GT(peak, 0.1) << "the push deformed it";
        if (flags == kElastic) EXPECT_LT(after, 0.05);
        else EXPECT_GT(after, 0.05);
    }
}

// Springs: a block dropped on a floor keeps the distances its touching
// neighbours started at; plain liquid spreads and loses them.
TEST_F(PhysicsBehavioursTest, SpringPairsKeepTheirDistance) {
    Wall(320, 460, 400, 10);
    for (uint32_t flags : {kSpring, kWater}) {
        SCOPED_TRACE(flags);
        Block b;
        b.flags = flags;
        b.x = flags == kSpring ? 150 : 450;
        b.y = 300;
        b.hw = b.hh = 30;
        const PhysicsParticleGroup* group = G(Group(b));
        const std::vector<b2Vec2> rest = Positions(group);
        // Neighbours on the lattice.
        std::vector<std::pair<int, int>> pairs;
        for (size_t i = 0; i < rest.size(); ++i)
            for (size_t j = i + 1; j < rest.size(); ++j)
                if (b2Distance(rest[i], rest[j]) < P().Diameter()) pairs.push_back({int(i), int(j)});
        Frames(180);
        const std::vector<b2Vec2> now = Positions(group);
        double error = 0;
        for (auto [i, j] : pairs) error += std::fabs(b2Distance(now[i], now[j]) / b2Distance(rest[i], rest[j]) - 1);
        error /= pairs.size();
        if (flags == kSpring) {
            EXPECT_GT(P().SpringCount(), rest.size());
            EXPECT_LT(error, 0.05);
        } else {
            EXPECT_GT(error, 0.15);
        }
    }
}

// Viscous liquid damps the relative motion of neighbours: a shear dies out
// much faster than in plain liquid.
TEST_F(PhysicsBehavioursTest, ViscousLiquidDampsRelativeMotion) {
    NoGravity();
    double spread[2];
    int k = 0;
    for (uint32_t flags : {kViscous, kWater}) {
        Block b;
        b.flags = flags;
        b.x = flags == kViscous ? 150 : 450;
        b.y = 200;
        b.hw = b.hh = 30;
        const PhysicsParticleGroup* group = G(Group(b));
        const b2Vec2 c = P().GroupCentre(group);
        for (int32_t i = group->first; i < group->last; ++i)
            P().SetVelocity(i, b2Vec2(0.5f * (P().Position(i).y - c.y), 0));
        Frames(60);
        const b2Vec2 mean = P().GroupVelocity(group);
        double s = 0;
        for (int32_t i = group->first; i < group->last; ++i) s += (P().Velocity(i) - mean).LengthSquared();
        spread[k++] = std::sqrt(s / group->Count());
    }
    EXPECT_LT(spread[0], 0.5 * spread[1]) << spread[0] << " against " << spread[1];
}

// Powder poured from a spout onto a rough floor builds a pile whose slope
// holds; liquid poured the same way spreads and goes on spreading.
TEST_F(PhysicsBehavioursTest, PowderPilesKeepTheirSlope) {
    CInstance* floor = Wall(320, 460, 400, 10);
    Rec(floor)->body->GetFixtureList()->SetFriction(0.6f);
    double slope[2][2];
    int k = 0;
    for (uint32_t flags : {kPowder, kWater}) {
        const double x = flags == kPowder ? 150 : 480;
        const int32_t first = Count();
        auto measure = [&] {
            std::vector<float> xs, ys;
            for (int32_t i = first; i < Count(); ++i) {
                xs.push_back(At(i).x);
                ys.push_back(At(i).y);
            }
            // The base without the few that rolled farthest, the height
            // without the few on top.
            std::sort(xs.begin(), xs.end());
            std::sort(ys.begin(), ys.end());
            const float left = xs[xs.size() / 20], right = xs[xs.size() - 1 - xs.size() / 20];
            return (450 - ys[4]) / (0.5 * (right - left));
        };
        // A gentle pour: each grain starts just above the grains that have
        // landed under the spout.
        for (int f = 0; f < 600; ++f) {
            if (f % 2 == 0 && f < 480) {
                float below = 450;
                for (int32_t i = first; i < Count() - 10; ++i)
                    if (std::fabs(At(i).x - x) < 10 && P().Velocity(i).Length() < 1) below = std::min(below, At(i).y);
                Particle(x + (f % 4 == 0 ? 0.5 : -0.5), below - 12, flags);
            }
            Frames(1);
        }
        slope[k][0] = measure();
        Frames(300);
        slope[k][1] = measure();
        ++k;
    }
    EXPECT_GT(slope[0][0], 0.4) << "powder, at more than 20 degrees";
    EXPECT_GT(slope[0][1], 0.8 * slope[0][0]) << "and it keeps most of it";
    EXPECT_LT(slope[1][0], 0.7 * slope[0][0]) << "liquid";
    EXPECT_LT(slope[1][1], 0.5 * slope[0][1]) << "and it spreads on";
}

// A powder pile at rest stays at rest: once poured and settled, its slope
// and its centre hold over a long run, and its grains stand still.
TEST_F(PhysicsBehavioursTest, APowderPileAtRestStaysPut) {
    CInstance* floor = Wall(320, 460, 400, 10);
    Rec(floor)->body->GetFixtureList()->SetFriction(0.6f);
    const double x = 300;
    // Poured as in the test above, then left to settle.
    for (int f = 0; f < 600; ++f) {
        if (f % 2 == 0 && f < 480) {
            float below = 450;
            for (int32_t i = 0; i < Count() - 10; ++i)
                if (std::fabs(At(i).x - x) < 10 && P().Velocity(i).Length() < 1) below = std::min(below, At(i).y);
            Particle(x + (f % 4 == 0 ? 0.5 : -0.5), below - 12, kPowder);
        }
        Frames(1);
    }
    Frames(300);
    struct Shape {
        double slope, cx, cy, speed;
    };
    auto measure = [&] {
        std::vector<float> xs, ys;
        double cx = 0, cy = 0, speed = 0;
        for (int32_t i = 0; i < Count(); ++i) {
            xs.push_back(At(i).x);
            ys.push_back(At(i).y);
            cx += At(i).x;
            cy += At(i).y;
            speed = std::max(speed, double(P().Velocity(i).Length()) / kScale);
        }
        std::sort(xs.begin(), xs.end());
        std::sort(ys.begin(), ys.end());
        const float left = xs[xs.size() / 20], right = xs[xs.size() - 1 - xs.size() / 20];
        return Shape{(450 - ys[4]) / (0.5 * (right - left)), cx / Count(), cy / Count(), speed};
    };
    const Shape settled = measure();
    Frames(3600);  // a minute
    const Shape later = measure();
    EXPECT_GT(settled.slope, 0.4) << "at more than 20 degrees";
    EXPECT_NEAR(later.slope, settled.slope, 0.02 * settled.slope);
    EXPECT_NEAR(later.cx, settled.cx, 0.5) << "pixels";
    EXPECT_NEAR(later.cy, settled.cy, 0.5);
    EXPECT_LT(later.speed, 0.5) << "pixels a second, the fastest grain";
}

// Surface tension rounds a square droplet floating free; plain liquid
// keeps its corners.
TEST_F(PhysicsBehavioursTest, TensileDropletsRoundThemselves) {
    NoGravity();
    double roundness[2];
    int k = 0;
    for (uint32_t flags : {kTensile, kWater}) {
        Block b;
        b.flags = flags;
        b.x = flags == kTensile ? 150 : 450;
        b.y = 200;
        b.hw = b.hh = 45;
        const PhysicsParticleGroup* group = G(Group(b));
        Frames(240);
        // The farthest particle from the centre over the radius of a disc of
        // the same area: 1.25 for a square, 1 for a disc.
        const b2Vec2 c = P().GroupCentre(group);
        double far = 0;
        for (int32_t i = group->first; i < group->last; ++i)
            far = std::max(far, double(b2Distance(P().Position(i), c)));
        const double stride = PhysicsParticleSystem::kStride * P().Diameter();
        roundness[k++] = far / std::sqrt(group->Count() * stride * stride / PHYSICS_PI);
    }
    EXPECT_LT(roundness[0], 1.12) << "tensile";
    EXPECT_GT(roundness[1], 1.15) << "liquid";
}

// Touching colour-mixing particles move a quarter of the way to each
// other's colour each step at the system's rate of 0.5; a particle without
// the flag keeps its colour, and so does its partner.
TEST_F(PhysicsBehavioursTest, ColourMixingBlendsTouchingParticles) {
    NoGravity();
    struct Case {
        uint32_t a, b;
        uint32_t expectA, expectB;  // red, green, blue, alpha from the lowest byte
    } cases[] = {
        {kMixing, kMixing, 0xFF4000BFu, 0xFFBF0040u},
        {kMixing, kWater, 0xFF0000FFu, 0xFFFF0000u},
        {kWater, kWater, 0xFF0000FFu, 0xFFFF0000u},
    };
    double x = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(x);
        const int32_t a = static_cast<int32_t>(Particle(x, 100, c.a, 0, 0, 0x0000FF));
        const int32_t b = static_cast<int32_t>(Particle(x + 5, 100, c.b, 0, 0, 0xFF0000));
        Frames(1);
        EXPECT_EQ(P().Colour(a), c.expectA);
        EXPECT_EQ(P().Colour(b), c.expectB);
        x += 100;
    }
    // Two blocks side by side: what one loses the other gains, and the
    // colours meet where they touch.
    Block red, blue;
    red.flags = blue.flags = kMixing;
    red.x = 150;
    blue.x = 150 + 37.5;
    red.y = blue.y = 300;
    red.hw = blue.hw = 22;
    red.colour = 0x0000FF;
    blue.colour = 0xFF0000;
    const PhysicsParticleGroup* gr = G(Group(red));
    const PhysicsParticleGroup* gb = G(Group(blue));
    auto sum = [&](int shift) {
        long total = 0;
        for (const PhysicsParticleGroup* g : {gr, gb})
            for (int32_t i = g->first; i < g->last; ++i) total += (P().Colour(i) >> shift) & 0xFF;
        return total;
    };
    const long red0 = sum(0), blue0 = sum(16);
    Frames(60);
    EXPECT_NEAR(sum(0), red0, gr->Count() + gb->Count()) << "integer rounding only";
    EXPECT_NEAR(sum(16), blue0, gr->Count() + gb->Count());
    int mixed = 0;
    for (int32_t i = gr->first; i < gr->last; ++i) mixed += ((P().Colour(i) >> 16) & 0xFF) > 40 ? 1 : 0;
    EXPECT_GT(mixed, 5) << "the red block took blue where it touches";
}

// A fence of barrier particles (standing still) stops liquid thrown at it
// at 20 m/s: none passes between two neighbours. The same fence without the
// barrier flag lets it through.
TEST_F(PhysicsBehavioursTest, BarriersStopParticlesOfOtherGroupsAtSpeed) {
    NoGravity();
    for (uint32_t fence : {kBarrier | kWall, kWall}) {
        SCOPED_TRACE(fence);
        if (fence == kWall) Again();
        NoGravity();
        // Single particles 0.9 diameters apart: the gaps let a particle
        // squeeze through unless the barrier holds.
        for (int k = 0; k < 24; ++k) Particle(300, 100 + 9 * k, fence);
        Block water;
        water.x = 200;
        water.y = 200;
        water.hw = 30;
        water.hh = 60;
        water.vx = 200;  // 20 m/s
        Group(water);
        int passed = 0;
        for (int step = 0; step < 120; ++step) {
            Frames(1);
            for (int32_t i = 24; i < Count(); ++i) {
                const b2Vec2 p = At(i);
                if (p.x > 300 && p.y > 100 && p.y < 100 + 9 * 23) ++passed;
            }
        }
        if ((fence & kBarrier) != 0) {
            EXPECT_GT(P().BarrierCount(), 20u);
            EXPECT_EQ(passed, 0);
        } else {
            EXPECT_GT(passed, 0);
        }
    }
}

// Static-pressure liquid in a narrow tank stands as a still column: it
// keeps most of its height where plain liquid sinks down into itself, and
// its particles do not jitter.
TEST_F(PhysicsBehavioursTest, StaticPressureColumnsStandStill) {
    float top[2];
    double jitter[2];
    int k = 0;
    for (uint32_t flags : {kStatic, kWater}) {
        const float x = flags == kStatic ? 150 : 450;
        Wall(x, 460, 60, 10);
        Wall(x - 65, 300, 5, 170);
        Wall(x + 65, 300, 5, 170);
        Block b;
        b.flags = flags;
        b.x = x;
        b.y = 300;
        b.hw = 55;
        b.hh = 145;
        const PhysicsParticleGroup* group = G(Group(b));
        Frames(300);
        top[k] = 1e9f;
        for (int32_t i = group->first; i < group->last; ++i) top[k] = std::min(top[k], At(i).y);
        jitter[k] = 0;
        for (int step = 0; step < 60; ++step) {
            Frames(1);
            for (int32_t i = group->first; i < group->last; ++i)
                jitter[k] = std::max(jitter[k], double(P().Velocity(i).Length()));
        }
        ++k;
    }
    // The lattice column was 290 pixels high over a floor at 450.
    EXPECT_LT(top[0], 450 - 0.85 * 290);
    EXPECT_GT(top[1], top[0] + 20) << "plain liquid sinks lower";
    EXPECT_LT(jitter[0], 0.2) << "metres per second";
}

// A repulsive particle pushes another group's particle out of its reach (a
// diameter); two plain particles at the same distance stay where they are.
TEST_F(PhysicsBehavioursTest, RepulsiveParticlesPushOthersAway) {
    NoGravity();
    struct Case {
        uint32_t flags;
        float least, most;  // distance after 60 steps, diameters
    } cases[] = {{kRepulsive | kWall, 1.0f, 100.0f}, {kRepulsive, 1.0f, 100.0f}, {kWater, 0.29f, 0.31f}};
    double y = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const int32_t a = static_cast<int32_t>(Particle(100, y, c.flags));
        const int32_t b = static_cast<int32_t>(Particle(103, y));
        Frames(60);
        const float d = b2Distance(P().Position(a), P().Position(b)) / P().Diameter();
        EXPECT_GE(d, c.least);
        EXPECT_LE(d, c.most);
        y += 100;
    }
}

// Liquid thrown at a solid group of liquid does not enter it: no particle
// of the thrown block comes closer to one of the solid block's than half the
// lattice spacing, as it does when the target is not solid.
TEST_F(PhysicsBehavioursTest, SolidGroupsAreNotEntered) {
    NoGravity();
    for (uint32_t groupFlags : {PARTICLE_GROUP_SOLID, 0u}) {
        SCOPED_TRACE(groupFlags);
        if (groupFlags == 0) Again();
        NoGravity();
        Block target;
        target.groupFlags = groupFlags;
        target.x = 300;
        target.y = 200;
        target.hw = target.hh = 30;
        const PhysicsParticleGroup* t = G(Group(target));
        Block thrown;
        thrown.x = 200;
        thrown.y = 200;
        thrown.hw = thrown.hh = 20;
        thrown.vx = 300;
        const PhysicsParticleGroup* w = G(Group(thrown));
        double closest = 1e9;
        for (int step = 0; step < 90; ++step) {
            Frames(1);
            for (int32_t i = w->first; i < w->last; ++i)
                for (int32_t j = t->first; j < t->last; ++j)
                    closest = std::min(closest, double(b2Distance(P().Position(i), P().Position(j))));
        }
        const double half = 0.5 * PhysicsParticleSystem::kStride * P().Diameter();
        if (groupFlags != 0) EXPECT_GT(closest, half);
        else EXPECT_LT(closest, half);
    }
}

// Zombies go in the next step; the destruction listener hears of those with
// its flag, but not of region deletes.
TEST_F(PhysicsBehavioursTest, ZombiesGoAndTheListenerHearsOfThem) {
    NoGravity();
    std::vector<int32_t> heard;
    P().listenerContext = &heard;  // groups are not destroyed here
    P().particleDestroyed = [](void* context, int32_t index) {
        static_cast<std::vector<int32_t>*>(context)->push_back(index);
    };
    const uint32_t listen = PARTICLE_DESTRUCTION_LISTENER;
    Particle(100, 100, listen);
    Particle(200, 100);
    Particle(300, 100, listen);
    Particle(400, 100, listen);
    Call("physics_particle_set_flags", nullptr, {1, double(PARTICLE_ZOMBIE)});
    Call("physics_particle_delete", nullptr, {0});
    Call("physics_particle_delete_region_circle", nullptr, {300, 100, 10});
    EXPECT_EQ(Count(), 4) << "nothing goes before the step";
    Frames(1);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(At(0).x, 400);
    EXPECT_EQ(heard, std::vector<int32_t>{0});
    P().particleDestroyed = nullptr;
}

// Flags set at run time take effect from the next step: liquid made elastic
// forms its triads and then holds its shape against a push; a liquid group
// made rigid keeps its distances from then on; the category builtin reaches
// the particles of its category.
TEST_F(PhysicsBehavioursTest, FlagsChangedAtRunTimeTakeEffectNextStep) {
    NoGravity();
    Block b;
    b.x = 150;
    b.y = 200;
    b.hw = b.hh = 30;
    b.category = 7;
    const double g = Group(b);
    const PhysicsParticleGroup* group = G(g);
    Frames(1);
    EXPECT_EQ(P().TriadCount(), 0u);
    Call("physics_particle_set_category_flags", nullptr, {7, double(kElastic)});
    EXPECT_EQ(P().Flags(group->first), kElastic);
    Frames(1);
    EXPECT_GT(P().TriadCount(), size_t(group->Count()));
    const std::vector<b2Vec2> rest = Positions(group);
    const b2Vec2 c = P().GroupCentre(group);
    for (int32_t i = group->first; i < group->last; ++i)
        P().SetVelocity(i, b2Vec2(1.5f * (P().Position(i).y - c.y), 0));
    Frames(120);
    EXPECT_LT(ShapeError(rest, Positions(group)), 0.05);
    // One back to liquid: its triads go.
    const size_t triads = P().TriadCount();
    Call("physics_particle_set_flags", nullptr, {double(group->first), 0});
    Frames(1);
    EXPECT_LT(P().TriadCount(), triads);

    Block spun;
    spun.x = 450;
    spun.y = 200;
    spun.hw = spun.hh = 20;
    spun.vx = 30;
    spun.spin = 90;
    const double h = Group(spun);
    Frames(1);
    Call("physics_particle_set_group_flags", nullptr, {h, double(PARTICLE_GROUP_RIGID)});
    EXPECT_EQ(Call("physics_particle_get_group_flags", nullptr, {h}), PARTICLE_GROUP_RIGID);
    const std::vector<b2Vec2> before = Positions(G(h));
    Frames(60);
    const std::vector<b2Vec2> after = Positions(G(h));
    double worst = 0;
    for (size_t i = 0; i < before.size(); ++i)
        for (size_t j = i + 1; j < before.size(); ++j)
            worst = std::max(worst,
                             std::fabs(double(b2Distance(after[i], after[j])) - b2Distance(before[i], before[j])));
    EXPECT_LT(worst, 1e-4);
    EXPECT_NEAR(Call("physics_particle_group_get_ang_vel", nullptr, {h}), 90, 10) << "it still turns";
    EXPECT_EQ(errors, 0) << error;
}

}  // namespace

}  // namespace PhysicsBehaviours_test
