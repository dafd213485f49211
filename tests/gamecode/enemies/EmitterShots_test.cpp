// The hidden emitters and their shots: the cycle of the side and vertical
// emitters (160 steps hidden, frames 0 to 2 for 5 steps each, the shot as
// they hide: one every 175 steps), their view margins, the shots' flight and
// removal, and the director's aimed emitter. View 0 stands at (0, 0), 400 by
// 240.
#include <cmath>

#include "gamecode/enemies/EnemyFixture.h"

namespace enemytest {
namespace EmitterShots_test {
namespace {

namespace obj = zandorin::object;

class Emitters : public EnemyTest {
protected:
    std::vector<int64_t> ShotFrames(int object, int64_t since) const {
        std::vector<int64_t> out;
        for (const InstanceRecord& r : CreatedOf(object, since)) out.push_back(r.frame - since);
        return out;
    }
};

TEST_F(Emitters, SideAndVerticalCycle) {
    struct Case {
        int hat, shot;
    } cases[] = {{obj::o_blt_e13_hat, obj::o_blt_e13}, {obj::o_blt_e14_hat, obj::o_blt_e14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hat);
        const int64_t since = game.Frame();
        const int h = Place(c.hat, 200, 100);
        EXPECT_FALSE(Num(h, "visible"));
        EXPECT_EQ(Num(h, "image_speed"), 0);
        EXPECT_FALSE(std::isnan(Num(h, "depth")));
        std::vector<std::pair<int, double>> shown;  // (step, frame) while visible
        Play(350, 0, [&](int k) {
            if (Num(h, "visible")) shown.emplace_back(k, Num(h, "image_index"));
        });
        ASSERT_EQ(shown.size(), 30u);
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(shown[i].first, 160 + i);
            EXPECT_EQ(shown[i].second, i / 5) << i;
            EXPECT_EQ(shown[15 + i].first, 335 + i);
        }
        EXPECT_EQ(ShotFrames(c.shot, since), (std::vector<int64_t>{175, 350}));
        EXPECT_EQ(SoundFrames(60, since), (std::vector<int64_t>{175, 350}));
        RunOn(h, [] { game::instance_destroy(); });
        for (int s : game.InstancesOf(c.shot)) RunOn(s, [] { game::instance_destroy(); });
    }
}

// The side emitter fires while up to 32 pixels beside the view, not above or
// below it; the vertical one up to 32 pixels above or below, not beside. Out
// of range they still open and close.
TEST_F(Emitters, ViewMargins) {
    struct Case {
        int hat, shot;
        double x, y;
        bool fires;
    } cases[] = {
        {obj::o_blt_e13_hat, obj::o_blt_e13, -30, 100, true},  {obj::o_blt_e13_hat, obj::o_blt_e13, 430, 100, true},
        {obj::o_blt_e13_hat, obj::o_blt_e13, -50, 100, false}, {obj::o_blt_e13_hat, obj::o_blt_e13, 450, 100, false},
        {obj::o_blt_e13_hat, obj::o_blt_e13, 200, -20, false}, {obj::o_blt_e13_hat, obj::o_blt_e13, 200, 260, false},
        {obj::o_blt_e14_hat, obj::o_blt_e14, 200, -30, true},  {obj::o_blt_e14_hat, obj::o_blt_e14, 200, 265, true},
        {obj::o_blt_e14_hat, obj::o_blt_e14, 200, -50, false}, {obj::o_blt_e14_hat, obj::o_blt_e14, 200, 290, false},
        {obj::o_blt_e14_hat, obj::o_blt_e14, -20, 100, false}, {obj::o_blt_e14_hat, obj::o_blt_e14, 420, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hat << " at " << c.x << ", " << c.y);
        const int64_t since = game.Frame();
        const int h = Place(c.hat, c.x, c.y);
        bool opened = false;
        Play(175, 0, [&](int) { opened = opened || Num(h, "visible"); });
        EXPECT_TRUE(opened);
        EXPECT_FALSE(Num(h, "visible"));
        EXPECT_EQ(CreatedOf(c.shot, since).size(), c.fires ? 1u : 0u);
        RunOn(h, [] { game::instance_destroy(); });
        for (int s : game.InstancesOf(c.shot)) RunOn(s, [] { game::instance_destroy(); });
    }
}

// The shots take their emitter's side: o_blt_e13 its image_xscale as facing
// and knock direction, o_blt_e14 its image_yscale and no knock direction.
TEST_F(Emitters, ShotsTakeTheEmittersSide) {
    for (double side : {1.0, -1.0}) {
        const int64_t since = game.Frame();
        const int a = Place(obj::o_blt_e13_hat, 200, 100);
        Set(a, "image_xscale", side);
        const int b = Place(obj::o_blt_e14_hat, 300, 100);
        Set(b, "image_yscale", side);
        Play(175);
        const auto h = CreatedOf(obj::o_blt_e13, since), v = CreatedOf(obj::o_blt_e14, since);
        ASSERT_EQ(h.size(), 1u);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(Num(h[0].id, "image_xscale"), side);
        EXPECT_EQ(Num(h[0].id, "xd"), side);
        EXPECT_EQ(Num(h[0].id, "ap"), 2);
        EXPECT_EQ(Num(v[0].id, "image_yscale"), side);
        EXPECT_EQ(Num(v[0].id, "xd"), 0);
        EXPECT_EQ(Num(v[0].id, "ap"), 2);
        // 4 a step from the emitter, frames 3 and 4 in turn every 4 steps.
        const double hx = Num(h[0].id, "x"), vy = Num(v[0].id, "y");
        Play(8, 0, [&](int k) {
            EXPECT_EQ(Num(h[0].id, "x"), hx + 4 * side * k);
            EXPECT_EQ(Num(v[0].id, "y"), vy + 4 * side * k);
            EXPECT_EQ(Num(v[0].id, "x"), 300);
        });
        for (int id : {a, b, h[0].id, v[0].id}) RunOn(id, [] { game::instance_destroy(); });
    }
}

TEST_F(Emitters, ShotFlickersBetweenFramesThreeAndFour) {
    const int s = Place(obj::o_blt_e13, 100, 100);
    RunOn(s, [] { twl::me[game::init](1); });
    EXPECT_EQ(Num(s, "image_index"), 3);
    std::vector<double> frames;
    Play(12, 0, [&](int) { frames.push_back(Num(s, "image_index")); });
    EXPECT_EQ(frames, (std::vector<double>{3, 3, 3, 4, 4, 4, 4, 3, 3, 3, 3, 4}));
}

// Their own removal line lies 16 pixels past the view's edge they fly to
// (normal 0 here, so that leaving the view alone does not remove them).
TEST_F(Emitters, ShotsGoSixteenPixelsPastTheEdge) {
    struct Case {
        int object;
        const char* axis;
        double x, y, side;
        int goneAt;
    } cases[] = {
        {obj::o_blt_e13, "x", 400, 100, 1, 5},    // 416 after 4 steps stays, 420 goes
        {obj::o_blt_e13, "x", 0, 100, -1, 5},     // -16 stays, -20 goes
        {obj::o_blt_e14, "y", 200, 240, 1, 5},    // 256 stays, 260 goes
        {obj::o_blt_e14, "y", 200, 0, -1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.object << " side " << c.side);
        const int s = Place(c.object, c.x, c.y);
        Set(s, "normal", 0);
        if (c.object == obj::o_blt_e13) {
            RunOn(s, [&] { twl::me[game::init](c.side); });
        } else {
            Set(s, "image_yscale", c.side);
        }
        int gone = 0;
        Play(8, 0, [&](int k) {
            if (gone == 0 && !Alive(s)) gone = k;
        });
        EXPECT_EQ(gone, c.goneAt);
    }
    // With normal set, as made, they are gone by then too.
    const int s = Place(obj::o_blt_e13, 400, 100);
    RunOn(s, [] { twl::me[game::init](1); });
    Play(5);
    EXPECT_FALSE(Alive(s));
}

// o_blt_e20_hat: still at frame 0 until its alarm is set; then frames 1 and 2
// for 10 steps each, the shot at 16 pixels above the nearest living player
// with sound 23, open 60 steps, closed 800.
TEST_F(Emitters, AimedEmitterCycle) {
    const int p = Player(100, 200);
    const int h = Place(obj::o_blt_e20_hat, 300, 60);
    EXPECT_EQ(Num(h, "depth"), 9);
    const int64_t since = game.Frame();
    Play(1000);
    EXPECT_EQ(Num(h, "image_index"), 0);
    EXPECT_TRUE(CreatedOf(obj::o_blt_e20, since).empty());
    EXPECT_TRUE(Num(h, "visible"));

    RunOn(h, [] { twl::me[game::alarm][0] = 1; });
    const int64_t go = game.Frame();
    std::vector<double> frames;
    // frames[k - 1]: after step k. Steps 1, 11: frames 1, 2; step 21: the
    // shot; step 81: closed; step 881: opening again.
    Play(1 + 10 + 10 + 60 + 800, 0, [&](int) { frames.push_back(Num(h, "image_index")); });
    EXPECT_EQ(frames[0], 1);
    EXPECT_EQ(frames[9], 1);
    EXPECT_EQ(frames[10], 2);
    EXPECT_EQ(frames[79], 2);
    EXPECT_EQ(frames[80], 0);
    EXPECT_EQ(frames[879], 0);
    EXPECT_EQ(frames[880], 1);
    const auto shots = CreatedOf(obj::o_blt_e20, go);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].frame - go, 21);
    EXPECT_EQ(SoundFrames(23, go), std::vector<int64_t>{21});
    (void)p;
}

TEST_F(Emitters, AimedShotFlies) {
    Player(100, 200);
    const int h = Place(obj::o_blt_e20_hat, 300, 60);
    Set(h, "image_index", 2);
    RunOn(h, [] { twl::me[game::alarm][0] = 1; });
    const int64_t go = game.Frame();
    Play(1);
    const auto shots = CreatedOf(obj::o_blt_e20, go);
    ASSERT_EQ(shots.size(), 1u);
    const int s = shots[0].id;
    const double aim = std::atan2(-(184.0 - 60), 100.0 - 300) * 180 / M_PI + 360;
    EXPECT_NEAR(Num(s, "direction"), aim, 1e-3);
    EXPECT_EQ(Num(s, "speed"), 4);
    EXPECT_EQ(Num(s, "ap"), 2);
    EXPECT_EQ(Num(s, "image_speed"), 0.5f);
}

// With no living player within reach the emitter opens and closes without a
// shot or a sound.
TEST_F(Emitters, AimedEmitterWithoutATarget) {
    struct Case {
        const char* name;
        double px, hp;
    } cases[] = {{"dead", 100, 0}, {"too_far", 300 + 1200, 16}, {"none", -1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int p = -1;
        if (c.px >= 0) p = Player(c.px, 60);
        RunOn(m_anchor, [&] { twl::global[game::hp][0] = c.hp; });
        const int h = Place(obj::o_blt_e20_hat, 300, 60);
        RunOn(h, [] { twl::me[game::alarm][0] = 1; });
        const int64_t go = game.Frame();
        Play(100);
        EXPECT_EQ(Num(h, "image_index"), 0);
        EXPECT_EQ(Num(h, "step"), 0);
        EXPECT_TRUE(CreatedOf(obj::o_blt_e20, go).empty());
        EXPECT_TRUE(SoundFrames(23, go).empty());
        RunOn(h, [] { game::instance_destroy(); });
        if (p >= 0) RunOn(p, [] { game::instance_destroy(); });
    }
}

}  // namespace
}  // namespace EmitterShots_test
}  // namespace enemytest
