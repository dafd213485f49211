// The fixed platforms, the arena gate and the ladder on the game's own code.
// Expected figures come from the objects' constants: the long platforms are
// eleven 16-pixel pieces at depth 10; the gate grows and shrinks one 8-pixel
// row per tick, a tick every 2 steps, up to 12 rows; a ladder puts a ground
// piece twice the 8-pixel ground sprite's width at its own position.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/props/FixedPropsFixture.h"

namespace fixedprops {
namespace Fixtures_test {
namespace {

namespace object = zandorin::object;

constexpr int kGateSprite = 243;
constexpr double kGateX = 100, kGateY = 40;

class Gate : public FixedPropsTest {
protected:
    int MakeGate() {
        const int id = game.CreateInstance(object::o_plat09, kGateX, kGateY);
        EXPECT_GE(id, 0) << game.Error();
        return id;
    }
    void Open(int id) {
        RunOn(id, [] { twl::me[game::open](); });
    }
    bool Exists(int id) {
        bool out = false;
        RunOn(stage, [&] { out = bool(game::instance_exists(id)); });
        return out;
    }
};

// Height after s steps: a row every 2 steps, the first after 2, up to 12.
int ClosingHeight(int s) { return std::min(12, s / 2); }

TEST_F(Gate, GrowsARowEveryTwoStepsToTwelveAndDrawsAndCollidesByItsHeight) {
    const int gate = MakeGate();
    EXPECT_EQ(Num(gate, "step"), 0);
    EXPECT_EQ(Num(gate, "image_yscale"), 0);
    const int64_t start = game.Frame();
    Run(30, {}, [&](int s) {
        SCOPED_TRACE(s);
        const int h = ClosingHeight(s);
        EXPECT_EQ(Num(gate, "image_yscale"), h);
        EXPECT_EQ(Num(gate, "step"), s >= 24 ? 1 : 0);
        // One row drawn per unit of height, from y downward.
        const std::vector<DrawRecord> rows = DrawsOf(start + s, kGateSprite);
        ASSERT_EQ(static_cast<int>(rows.size()), h);
        for (int i = 0; i < h; ++i) {
            EXPECT_EQ(rows[i].subimage, 0);
            EXPECT_FLOAT_EQ(rows[i].x, kGateX);
            EXPECT_FLOAT_EQ(rows[i].y, kGateY + 8 * i);
        }
        // The mask is as high as the rows: nothing at height 0.
        if (h > 0) {
            EXPECT_TRUE(PointMeets(kGateX + 4, kGateY + 8 * h - 1, object::o_plat09));
        }
        EXPECT_FALSE(PointMeets(kGateX + 4, kGateY + 8 * h, object::o_plat09));
    });
    // Closed: no further tick.
    Run(10);
    EXPECT_EQ(Num(gate, "image_yscale"), 12);
    double alarm0 = 0;
    RunOn(gate, [&] { alarm0 = twl::Value(twl::me[game::alarm][0]).AsReal(); });
    EXPECT_EQ(alarm0, -1);
}

struct OpenCase {
    const char* name;
    int stepsBefore;  // steps between creation and open()
    int reopenAfter;  // steps after open() to call it again, or -1
    int goneAfter;    // steps after the first open() the gate is destroyed in
};

// From the tick rule: a row less every 2 steps from the next tick on, so a
// gate of height h goes 2h steps after open(); a second open() restarts the
// 2-step wait.
const OpenCase kOpenCases[] = {
    {"closed_at_twelve", 30, -1, 24},
    {"while_closing_at_five", 10, -1, 10},
    {"at_five_between_ticks", 11, -1, 10},
    {"twice_one_step_apart", 30, 1, 25},
};

class GateOpen : public Gate, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(GateOpen, ShrinksARowPerTickAndIsDestroyedAtNone) {
    const OpenCase& c = GetParam();
    const int gate = MakeGate();
    Run(c.stepsBefore);
    int h = ClosingHeight(c.stepsBefore);
    ASSERT_EQ(Num(gate, "image_yscale"), h);
    Open(gate);
    EXPECT_EQ(Num(gate, "step"), 2);
    const int64_t opened = game.Frame();
    double last = h;
    for (int s = 1; s < c.goneAfter; ++s) {
        if (s - 1 == c.reopenAfter) Open(gate);
        Run(1);
        SCOPED_TRACE(s);
        ASSERT_TRUE(Exists(gate));
        const double now = Num(gate, "image_yscale");
        // Never grows again; at most a row per step, never to nothing.
        EXPECT_TRUE(now == last || now == last - 1) << now << " after " << last;
        EXPECT_GT(now, 0);
        last = now;
    }
    Run(1);
    EXPECT_FALSE(Exists(gate));
    EXPECT_EQ(GoneAt(gate), opened + c.goneAfter);
    EXPECT_TRUE(DrawsOf(game.Frame(), kGateSprite).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, GateOpen, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& i) { return std::string(i.param.name); });

// A gate opened before its first row has nothing to shrink: it goes at once
// instead of shrinking into negative heights (a mirrored mask above it).
TEST_F(Gate, OpenedBeforeItsFirstRowIsGoneAtOnce) {
    const int gate = MakeGate();
    Run(1);
    ASSERT_EQ(Num(gate, "image_yscale"), 0);
    Open(gate);
    EXPECT_FALSE(Exists(gate));
    Run(6);
    EXPECT_TRUE(game.InstancesOf(object::o_plat09).empty());
    EXPECT_FALSE(PointMeets(kGateX + 4, kGateY - 1, object::o_plat09));
    EXPECT_FALSE(PointMeets(kGateX + 4, kGateY - 8, object::o_plat09));
}

struct LongCase {
    const char* name;
    int object;
    int sprite;
};

const LongCase kLongCases[] = {
    {"o_plat01", object::o_plat01, 35},
    {"o_plat01a", object::o_plat01a, 189},
};

class LongPlatform : public FixedPropsTest, public ::testing::WithParamInterface<LongCase> {};

TEST_P(LongPlatform, IsElevenPiecesOfSixteenPixelsAtDepthTen) {
    const LongCase& c = GetParam();
    const int plat = game.CreateInstance(c.object, 40, 100);
    ASSERT_GE(plat, 0) << game.Error();
    EXPECT_EQ(Num(plat, "image_xscale"), 11);
    EXPECT_EQ(Num(plat, "depth"), 10);
    Run(1);
    const std::vector<DrawRecord> pieces = DrawsOf(game.Frame(), c.sprite);
    ASSERT_EQ(pieces.size(), 11u);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(pieces[i].subimage, 0);
        EXPECT_FLOAT_EQ(pieces[i].x, 40 + 16 * i);
        EXPECT_FLOAT_EQ(pieces[i].y, 100);
        EXPECT_FLOAT_EQ(pieces[i].xscale, 1);
    }
    // The mask spans the same 176 pixels.
    EXPECT_TRUE(PointMeets(40, 100, c.object));
    EXPECT_TRUE(PointMeets(40 + 175, 100, c.object));
    EXPECT_FALSE(PointMeets(40 + 176, 100, c.object));
}

INSTANTIATE_TEST_SUITE_P(Cases, LongPlatform, ::testing::ValuesIn(kLongCases),
                         [](const ::testing::TestParamInfo<LongCase>& i) { return std::string(i.param.name); });

// The animated platform advances a frame every two steps.
TEST_F(FixedPropsTest, AnimatedPlatformShowsEachFrameForTwoSteps) {
    const int plat = game.CreateInstance(object::o_plat04, 100, 100);
    ASSERT_GE(plat, 0) << game.Error();
    EXPECT_EQ(Num(plat, "image_speed"), 0.5);
    std::vector<int> frames;
    Run(12, {}, [&](int) {
        const std::vector<DrawRecord> d = DrawsOf(game.Frame(), 140);
        ASSERT_EQ(d.size(), 1u);
        frames.push_back(d[0].subimage);
    });
    for (size_t i = 0; i + 2 < frames.size(); ++i) EXPECT_EQ(frames[i + 2], (frames[i] + 1) % 4) << i;
}

// The ladder's ground piece: one o_plat at the ladder's own position, 16
// pixels wide, that a character lands on.
TEST_F(FixedPropsTest, LadderPutsAGroundPieceAtItsTopThatCarriesACharacter) {
    const int ladder = game.CreateInstance(object::o_ladder, 192, 120);
    ASSERT_GE(ladder, 0) << game.Error();
    const std::vector<int> plats = game.InstancesOf(object::o_plat);
    ASSERT_EQ(plats.size(), 1u);
    EXPECT_EQ(Num(plats[0], "x"), 192);
    EXPECT_EQ(Num(plats[0], "y"), 120);
    EXPECT_EQ(Num(plats[0], "image_xscale"), 2);
    EXPECT_TRUE(PointMeets(192, 120, object::o_plat));
    EXPECT_TRUE(PointMeets(207, 135, object::o_plat));
    EXPECT_FALSE(PointMeets(208, 120, object::o_plat));

    const int boy = Boy(200, 100);
    Born();
    Play(40, {});
    EXPECT_EQ(Text(boy, "anim"), "stand");
    EXPECT_NEAR(Num(boy, "y"), 119, 1e-3);
}

}  // namespace
}  // namespace Fixtures_test
}  // namespace fixedprops
