// Stage 5's three rooms: room 18 (an o_enemy42 dropped every 120 steps in
// the bands right, middle, left, middle while the view is 8 pixels or more
// from both ends; three layers in parallax; the exit at x 4080), room 19
// (the 24-step route with its three gated arenas and six checkpoint starts)
// and room 20 (the two boss forms, the item boxes every 1500 steps, the
// template's end).
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace Stage5_test {
namespace {

// Runs every test twice, with parameter 0 for one player and 1 for two, so the player count is the
// parameter plus one. Tests call Start first, because the helpers and checks work on the stage id
// it stores.
class Stage5 : public StageTest, public testing::WithParamInterface<int> {
protected:
    // The setup globals are filled in before EnterDirected so that the room is entered with them.
    // The id goes out through the member because a function holding ASSERT_GE must return void.
    void Start(int room, double bornStep = 0) {
        g_setup.two = GetParam();
        g_setup.born_step = bornStep;
        stage = EnterDirected(room);
        ASSERT_GE(stage, 0);
    }
    void PlayersTo(const char* axis, double v) {
        for (int id : Players()) Set(id, axis, v);
    }
    // Checks that a line counts as crossed only when the last player is over it. Everybody is
    // first put at through, beyond the line, then the last player is moved to v. With one player
    // the second Set simply replaces the first, so v alone decides.
    void LastAt(const char* axis, double v, double through) {
        const std::vector<int> ids = Players();
        for (int id : ids) Set(id, axis, through);
        Set(ids.back(), axis, v);
        Steps(1);
    }
    // Pins the camera at x.
    void PinCam(double x) {
        // Equal bounds leave the view no room to scroll, so the steps that follow cannot pull it
        // towards the players.
        Set(stage, "min_x", x);
        Set(stage, "max_x", x);
        SetCam(x, 0);
    }
    // Reads the creation records, not the live instances, so objects destroyed since still count.
    // The records give the frame and position at creation, which the timing checks need.
    std::vector<InstanceRecord> MadeOf(int object) const {
        std::vector<InstanceRecord> out;
        for (const InstanceRecord& r : game.Created())
            if (r.object == object) out.push_back(r);
        return out;
    }
    int stage = -1;
};

// --- room 18 ---------------------------------------------------------------

TEST_P(Stage5, Room18DropsEvery120StepsInTheFourBands) {
    Start(room::r_stage5a);
    EXPECT_EQ(g_music.back().value, 26);
    EXPECT_EQ(Num(PlayerN(0), "x"), 96);
    for (int id : Players()) EXPECT_EQ(Num(id, "y"), 159);
    // An alarm of 1 runs out on the next step, so the first drop comes on step 1 and the 120-step
    // rhythm counts from there.
    EXPECT_EQ(Element(stage, game::alarm, 1), 1);
    PinCam(100);
    PlayersTo("x", 300);
    const int64_t start = game.Frame();
    // Drop k falls on step 1 + 120 * k. Running 841 steps therefore ends exactly on drop 7, the
    // eighth, which is two full rounds of the four bands.
    Steps(1 + 120 * 7);
    const std::vector<InstanceRecord> drops = MadeOf(object::o_enemy42);
    ASSERT_EQ(drops.size(), 8u);
    // Right part, middle, left part, middle, again.
    const double low[] = {280, 200, 120, 200}, high[] = {360, 280, 200, 280};
    for (size_t k = 0; k < drops.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(drops[k].frame - start, 1 + 120 * static_cast<int64_t>(k));
        EXPECT_EQ(drops[k].y, 0);
        // The bands are measured from the view's left edge, upper end excluded. With the camera at
        // 100 the first drop must lie from room x 380 up to, but not including, 460.
        EXPECT_GE(drops[k].x - 100, low[k % 4]);
        EXPECT_LT(drops[k].x - 100, high[k % 4]);
    }
    // The band counter wraps at 4, so eight drops bring it back to 0.
    EXPECT_EQ(Num(stage, "ei"), 0);
}

TEST_P(Stage5, Room18DropsNothingNearTheEndsAndKeepsTheBand) {
    Start(room::r_stage5a);
    struct Case {
        double camX;
        bool drops;
    };
    // The room's width, which places the cases at the right end. The view may stand at 8 but not
    // at 7 on the left. On the right 4160 - 409 = 3751 still drops, while 3752 does not.
    const double w = 4160;
    for (const Case& c : {Case{0, false}, Case{7, false}, Case{8, true}, Case{w - 409, true}, Case{w - 408, false},
                          Case{w - 400, false}}) {
        SCOPED_TRACE(c.camX);
        PinCam(c.camX);
        PlayersTo("x", c.camX + 200);
        // Read afresh for each case, because the cases share one room and those that drop have
        // already moved the counter on.
        const double ei = Num(stage, "ei");
        const size_t before = MadeOf(object::o_enemy42).size();
        // Makes the alarm run out on the very next step instead of waiting up to 120 steps for it.
        SetElement(stage, game::alarm, 1, 1);
        Steps(1);
        // If the view had moved during the step, the result would belong to another camera
        // position, so the case stops here.
        ASSERT_EQ(CamX(), c.camX);
        EXPECT_EQ(MadeOf(object::o_enemy42).size(), before + (c.drops ? 1 : 0));
        // A skipped drop leaves the counter alone, so the band order resumes where it stopped. The
        // alarm is set to 120 again in both cases; otherwise one skip near an end would finish the
        // drops for good.
        EXPECT_EQ(Num(stage, "ei"), c.drops ? std::fmod(ei + 1, 4) : ei);
        EXPECT_EQ(Element(stage, game::alarm, 1), 120);
    }
}

TEST_P(Stage5, Room18ExitAndParallax) {
    Start(room::r_stage5a);
    PlayersTo("x", 1000);
    Steps(1);
    const double cx = CamX();
    // At camera 0 all three layers would be expected at 0 and the factors would go unchecked.
    ASSERT_GT(cx, 0);
    const double factors[] = {0.95, 0.8, 0.4};
    const char* layers[] = {"bg00", "bg01", "bg02"};
    for (int i = 0; i < 3; ++i) {
        // NAN compares near to nothing, so the check fails if the lambda does not run.
        double bx = NAN;
        RunOn(stage, [&] { bx = twl::Value(game::layer_get_x(game::layer_get_id(layers[i]))).AsReal(); });
        EXPECT_NEAR(bx, cx * factors[i], 1e-3) << layers[i];
    }
    // Half a pixel short for the last player must hold the exit, even with the other player
    // already past it at 4100.
    LastAt("x", 4079.5, 4100);
    EXPECT_EQ(Num(stage, "step"), 0);
    LastAt("x", 4080, 4100);
    EXPECT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(stage, "lock"), 1);
    for (int id : Players()) EXPECT_EQ(Num(id, "stopped"), 1);
    Steps(30);
    EXPECT_EQ(Num(stage, "step"), 2);
    EXPECT_EQ(FramesInRoom(room::r_stage5a, 60), 40);
    EXPECT_EQ(game.Room(), room::r_stage5b);
}

// --- room 19 ---------------------------------------------------------------

struct CheckpointCase {
    int bornStep;
    // What the stage must hold straight after entry, before any step is run: its step, the camera
    // bounds and the camera itself.
    double step, minX, maxX, minY, maxY, camX, camY;
    double bornX, bornY, facing;
    int boss;  // -1: none
    double bossX, bossY, bossXscale;
    // Arguments expected in the boss's init call. Empty means that no init call may have been
    // recorded at all.
    std::vector<double> init;
    size_t gates;
};

// GoogleTest finds this by argument lookup and prints the case as its born_step instead of a dump
// of its bytes. It has to stay in the same namespace as the struct.
void PrintTo(const CheckpointCase& c, std::ostream* os) { *os << "born_step " << c.bornStep; }

// 992, the view's top when its bottom edge rests at 1232, the view being 240 high. The second
// arena's table writes the same bound as a plain 992.
constexpr double kLowY = 1232 - 240;

// Separate from Stage5 because its parameter is a pair, player count and checkpoint. Two counts
// with six checkpoints give twelve tests.
class Stage5bStart : public StageTest, public testing::WithParamInterface<std::tuple<int, CheckpointCase>> {};

TEST_P(Stage5bStart, Room19StartsAtItsCheckpoint) {
    const auto& [two, c] = GetParam();
    g_setup.two = two;
    g_setup.born_step = c.bornStep;
    const int stage = EnterDirected(room::r_stage5b);
    ASSERT_GE(stage, 0);
    EXPECT_EQ(g_music.back().value, 19);
    EXPECT_EQ(Num(stage, "step"), c.step);
    EXPECT_EQ(Num(stage, "min_x"), c.minX);
    EXPECT_EQ(Num(stage, "max_x"), c.maxX);
    EXPECT_EQ(Num(stage, "min_y"), c.minY);
    EXPECT_EQ(Num(stage, "max_y"), c.maxY);
    EXPECT_EQ(CamX(), c.camX);
    EXPECT_EQ(CamY(), c.camY);
    ASSERT_EQ(Players().size(), static_cast<size_t>(two + 1));
    EXPECT_EQ(Num(PlayerN(0), "x"), c.bornX);
    for (int id : Players()) {
        EXPECT_EQ(Num(id, "y"), c.bornY);
        EXPECT_EQ(Num(id, "image_xscale"), c.facing);
    }
    EXPECT_EQ(game.InstancesOf(object::o_plat09).size(), c.gates);
    // Checkpoints 0, 2 and 4 start between fights and are finished here. The rest checks the
    // fight's restart for 1, 3 and 5.
    if (c.boss < 0) return;
    const std::vector<int> b = game.InstancesOf(c.boss);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(Num(stage, "boss"), b[0]);
    EXPECT_EQ(Num(b[0], "x"), c.bossX);
    EXPECT_EQ(Num(b[0], "y"), c.bossY);
    EXPECT_EQ(Num(b[0], "image_xscale"), c.bossXscale);
    if (c.init.empty()) {
        EXPECT_TRUE(g_inits.empty());
    } else {
        ASSERT_EQ(g_inits.size(), 1u);
        EXPECT_EQ(g_inits[0].args, c.init);
    }
    // The fight restarts without the freeze: gates (at once for 3 and 5, whose
    // first step finds the slide done), then the start 30 steps later.
    Steps(1);
    EXPECT_EQ(game.InstancesOf(object::o_plat09).size(), 2u);
    EXPECT_EQ(Num(stage, "lock"), 0);
    // With the step above this makes 31. Stage step 4 goes to 5, 10 goes through 11 to 12, and 17
    // through 18 to 19, each being the step in which that arena's fight runs.
    Steps(30);
    // Step 4 waits for the alarm its Create set; 10 and 17 close first.
    EXPECT_EQ(Num(stage, "step"), c.step == 4 ? 5 : c.step + 2);
    EXPECT_EQ(Num(b[0], "worked"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Checkpoints, Stage5bStart,
    testing::Combine(
        testing::Values(0, 1),
        testing::Values(
            CheckpointCase{0, 0, 0, 1200, 0, 0, 0, 0, 96, 191, 1, -1, 0, 0, 0, {}, 0},
            CheckpointCase{1, 4, 480, 480, 512, 512, 480, 512, 784, 703, -1, object::o_enemy47, 584, 608, 1,
                           {528, 832}, 2},
            CheckpointCase{2, 7, 0, 480, 512, 512, 480, 512, 688, 703, -1, -1, 0, 0, 0, {}, 0},
            CheckpointCase{3, 10, 1104, 1104, kLowY, kLowY, 1104, kLowY, 1200, 1215, 1, object::o_enemy50, 1416, 1144,
                           -1, {1168, 1440}, 0},
            CheckpointCase{4, 14, 1104, 1904, kLowY, kLowY, 1104, kLowY, 1304, 1215, 1, -1, 0, 0, 0, {}, 0},
            CheckpointCase{5, 17, 2528, 2528, 256, 256, 2528, 256, 2624, 447, 1, object::o_enemy51, 2832, 448, -1, {},
                           0})),
    [](const auto& info) {
        // Test names must be unique and may hold only letters, digits and underscores, so both
        // parameters go in, as in two_born_step3.
        return std::string(std::get<0>(info.param) ? "two_" : "one_") + "born_step" +
               std::to_string(std::get<1>(info.param).bornStep);
    });

// Each arena: the entry test, the freeze and the boss, the slide, the
// gates, the fight start 30 steps later, the two reports.
struct ArenaCase {
    const char* name;
    // The step in which the stage waits at the entry. The later ones are counted from it: +1
    // slide, +2 gates closed, +3 fight, +4 and +5 after the two reports.
    double fromStep;
    double minX, maxX, minY, maxY;  // bounds as the entry waits
    const char* axis;
    // Positions for LastAt: half a pixel short of the line, on it, and well past it. The first
    // arena is entered leftwards, so there the failing value is the larger one.
    double fails, passes, through;
    int boss;
    double bossX, bossY, bossXscale;
    std::vector<double> init;
    double slideFrom, slideTo;
    double gateL, gateR, gateY;
    double checkIn, checkAfter;  // born_step after boss made, after its death
    const char* openedBound;     // the bound the end opens
    double openedValue;
};

TEST_P(Stage5, Room19ThreeGatedArenas) {
    const std::vector<ArenaCase> cases = {
        {"first", 2, 752, 1200, 512, 512, "x", 784.5, 784, 700, object::o_enemy47, 584, 608, 1, {528, 832}, 752, 480,
         496, 848, 608, 1, 2, "min_x", 0},
        {"second", 9, 0, 832, 992, 992, "x", 1199.5, 1200, 1300, object::o_enemy50, 1416, 1144, -1, {1168, 1440}, 832,
         1104, 1120, 1472, 1120, 3, 4, "max_x", 1904},
        {"third", 16, 1904, 2256, 256, 256, "x", 2623.5, 2624, 2700, object::o_enemy51, 2832, 448, -1, {}, 2256, 2528,
         2544, 2896, 352, 5, 5, "max_x", 3200 - 400},
    };
    // One room serves all three arenas. The test writes the step, bounds and camera itself, so the
    // route between the fights need not be played.
    Start(room::r_stage5b);
    for (const ArenaCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied so that the size check below counts this arena's init call alone.
        g_inits.clear();
        // Still the value left by the arena before, 2 when the second one begins. A failed entry
        // test must not touch it.
        const double before = Global("born_step");
        Set(stage, "step", c.fromStep);
        Set(stage, "min_x", c.minX);
        Set(stage, "max_x", c.maxX);
        Set(stage, "min_y", c.minY);
        Set(stage, "max_y", c.maxY);
        SetCam(c.slideFrom, c.minY);
        LastAt(c.axis, c.fails, c.through);
        EXPECT_EQ(Num(stage, "step"), c.fromStep);
        EXPECT_EQ(Global("born_step"), before);
        LastAt(c.axis, c.passes, c.through);
        ASSERT_EQ(Num(stage, "step"), c.fromStep + 1);
        EXPECT_EQ(Num(stage, "lock"), 1);
        for (int id : Players()) EXPECT_GE(Num(id, "stopped"), 1);
        const std::vector<int> b = game.InstancesOf(c.boss);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(Num(b[0], "x"), c.bossX);
        EXPECT_EQ(Num(b[0], "y"), c.bossY);
        EXPECT_EQ(Num(b[0], "image_xscale"), c.bossXscale);
        if (c.init.empty()) {
            EXPECT_TRUE(g_inits.empty());
        } else {
            ASSERT_EQ(g_inits.size(), 1u);
            EXPECT_EQ(g_inits[0].args, c.init);
        }
        EXPECT_EQ(Global("born_step"), c.checkIn);
        // The slide, 4 a step, both bounds on the target the step it ends.
        const int slides = static_cast<int>(std::fabs(c.slideTo - c.slideFrom) / 4);
        const double dir = c.slideTo > c.slideFrom ? 1 : -1;
        for (int k = 1; k <= slides; ++k) {
            Steps(1);
            ASSERT_EQ(Num(stage, "min_x"), c.slideFrom + dir * 4 * k) << k;
            ASSERT_EQ(Num(stage, "max_x"), Num(stage, "min_x")) << k;
            // The stage moves on in the same step as the last slide, not one later, and the gates
            // are already there when the loop ends.
            ASSERT_EQ(Num(stage, "step"), k < slides ? c.fromStep + 1 : c.fromStep + 2) << k;
        }
        const std::vector<int> gates = game.InstancesOf(object::o_plat09);
        ASSERT_EQ(gates.size(), 2u);
        EXPECT_EQ(Num(gates[0], "x"), c.gateL);
        EXPECT_EQ(Num(gates[1], "x"), c.gateR);
        EXPECT_EQ(Num(gates[0], "y"), c.gateY);
        // The frame on which the slide ended. The fight must start on the 30th step after it, and
        // sound 20 must carry that very frame.
        const int64_t since = game.Frame();
        Steps(29);
        EXPECT_EQ(Num(stage, "step"), c.fromStep + 2);
        Steps(1);
        EXPECT_EQ(Num(stage, "step"), c.fromStep + 3);
        EXPECT_EQ(Num(stage, "lock"), 0);
        EXPECT_EQ(Num(b[0], "worked"), 1);
        EXPECT_EQ(Num(stage, "boss_hp"), g_bossHp);
        bool sound = false;
        for (const SoundRecord& r : game.Sounds()) sound = sound || (r.sound == 20 && r.frame == since + 30);
        EXPECT_TRUE(sound);
        // The first report empties the bar to 0. The second hides it with -1, opens the gates and
        // one camera bound, and sets the checkpoint.
        ReportToStage(b[0]);
        EXPECT_EQ(Num(stage, "step"), c.fromStep + 4);
        EXPECT_EQ(Num(stage, "boss_hp"), 0);
        ReportToStage(b[0]);
        EXPECT_EQ(Num(stage, "step"), c.fromStep + 5);
        EXPECT_EQ(Num(stage, "boss_hp"), -1);
        for (int g : gates) EXPECT_EQ(Num(g, "opened"), 1);
        EXPECT_EQ(Num(stage, c.openedBound), c.openedValue);
        EXPECT_EQ(Global("born_step"), c.checkAfter);
        ReportToStage(b[0]);
        EXPECT_EQ(Num(stage, "step"), c.fromStep + 5) << "a third report changes nothing";
        // The next arena expects exactly two gates, so this one's must be gone before the loop
        // goes round.
        RunOn(stage, [] {
            game::instance_destroy(game::o_plat09);
            game::instance_destroy(game::o_enemy);
        });
    }
    // The way out.
    LastAt("x", 3167.5, 3180);
    EXPECT_EQ(Num(stage, "step"), 21);
    LastAt("x", 3168, 3180);
    EXPECT_EQ(Num(stage, "step"), 22);
    Steps(30);
    EXPECT_EQ(Num(stage, "step"), 23);
    EXPECT_EQ(FramesInRoom(room::r_stage5b, 60), 40);
    EXPECT_EQ(game.Room(), room::r_stage5c);
}

TEST_P(Stage5, Room19RouteBetweenTheArenas) {
    Start(room::r_stage5b);
    EXPECT_EQ(Num(stage, "max_x"), 1200);
    EXPECT_EQ(Num(stage, "max_y"), 0);
    PlayersTo("x", 1500);
    // The first step takes the view to its bound at 1200. The stage reacts to the view standing
    // there on the step after.
    Steps(1);
    ASSERT_EQ(CamX(), 1200);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(stage, "min_x"), 1200);
    EXPECT_EQ(Num(stage, "max_y"), 512);
    LastAt("y", 599.5, 650);
    EXPECT_EQ(Num(stage, "step"), 1);
    // Taken before the last player passes, because the upper bound must close on the place where
    // the view stood at that moment.
    const double cy = CamY();
    LastAt("y", 600, 650);
    EXPECT_EQ(Num(stage, "step"), 2);
    EXPECT_EQ(Num(stage, "min_y"), cy);
    Steps(1);
    // The bound gains 4 a step but stops at 512, hence the minimum.
    EXPECT_EQ(Num(stage, "min_y"), std::min(512.0, cy + 4)) << "then pushed down 4 a step";
    EXPECT_EQ(Num(stage, "min_x"), 752);
    // Step 7: on the way left the view reaches min_x.
    Set(stage, "step", 7);
    Set(stage, "min_x", 0);
    Set(stage, "max_x", 480);
    SetCam(0, 512);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 8);
    EXPECT_EQ(Num(stage, "max_y"), 1024);
    LastAt("y", 1103.5, 1200);
    EXPECT_EQ(Num(stage, "step"), 8);
    LastAt("y", 1104, 1200);
    EXPECT_EQ(Num(stage, "step"), 9);
    EXPECT_EQ(Num(stage, "max_x"), 832);
    // Step 14 to 16: on to 1904, up to y 415, the bottom bound pulled up.
    Set(stage, "step", 14);
    Set(stage, "min_x", 1104);
    Set(stage, "max_x", 1904);
    SetCam(1904, 992);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 15);
    EXPECT_EQ(Num(stage, "min_y"), 256);
    SetCam(1904, 300);
    // The index runs up to and including the parameter, since that is one less than the player
    // count.
    for (int i = 0; i <= GetParam(); ++i) SetElement(stage, game::py, i, 415);
    LastAt("y", 415, 415);
    EXPECT_EQ(Num(stage, "step"), 16);
    EXPECT_EQ(Num(stage, "max_y"), 300);
    EXPECT_EQ(Num(stage, "max_x"), 2256);
    Steps(5);
    EXPECT_EQ(Num(stage, "max_y"), 280);
    // Falling by 4 from 300, the bound reaches 256 on the 11th step and stays. Without that stop,
    // 25 steps would have taken it to 200.
    Steps(20);
    EXPECT_EQ(Num(stage, "max_y"), 256);
}

// --- room 20 ---------------------------------------------------------------

TEST_P(Stage5, Room20TwoFormsBoxesAndTheEnd) {
    Start(room::r_stage5c);
    EXPECT_EQ(g_music.back().value, 54);
    const std::vector<int> first = game.InstancesOf(object::o_enemy52);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(Num(first[0], "x"), 360);
    EXPECT_EQ(Num(first[0], "y"), 0);
    EXPECT_EQ(Num(first[0], "image_xscale"), -1);
    EXPECT_EQ(Num(stage, "boss_hp"), g_bossHp);
    // An odd value shows that the bar follows the boss's own hp on each step and is not just set
    // once at entry.
    Set(first[0], "hp", 12);
    Steps(1);
    EXPECT_EQ(Num(stage, "boss_hp"), 12);
    // Boxes every 1500 steps: x 24, 376, 24, with items 234, 234, 109.
    const int64_t start = game.Frame() - 1;
    // One step has already run since entry, so this brings the total to 4500, the step on which
    // the third box is due.
    Steps(1500 * 3 - 1);
    const std::vector<InstanceRecord> boxes = MadeOf(object::o_box_fly);
    ASSERT_EQ(boxes.size(), 3u);
    const double xs[] = {24, 376, 24}, items[] = {234, 234, 109};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(boxes[k].frame - start, 1500 * static_cast<int64_t>(k + 1));
        EXPECT_EQ(boxes[k].x, xs[k]);
        EXPECT_EQ(boxes[k].y, 114);
        EXPECT_EQ(g_inits[k].args, (std::vector<double>{items[k], 1.4}));
    }
    // The first form's death: the bar empties, the music plays on.
    g_music.clear();
    ReportToStage(first[0]);
    EXPECT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(stage, "boss_hp"), 0);
    // Further steps must not make the bar read the dead form's hp again.
    Steps(3);
    EXPECT_EQ(Num(stage, "boss_hp"), 0) << "drawn empty, not hidden";
    // The second form is ready: the bar follows it.
    const int second = game.CreateInstance(object::o_enemy53, 360, 100);
    Set(second, "hp", 30);
    ReportToStage(second);
    EXPECT_EQ(Num(stage, "step"), 2);
    EXPECT_EQ(Num(stage, "boss"), second);
    EXPECT_EQ(Num(stage, "boss_hp"), 30);
    EXPECT_TRUE(g_music.empty());
    // Its death: boxes stop, music stops, shots go; a box in flight stays.
    const int shot = game.CreateInstance(object::o_bullet_e, 200, 100);
    ReportToStage(second);
    EXPECT_EQ(Num(stage, "step"), 3);
    EXPECT_EQ(Element(stage, game::alarm, 1), -1);
    ASSERT_EQ(g_music.size(), 1u);
    EXPECT_EQ(g_music[0].what, "stop");
    EXPECT_TRUE(std::isnan(Num(shot, "x")));
    EXPECT_EQ(game.InstancesOf(object::o_box_fly).size(), 3u);
    ReportToStage(second);
    EXPECT_EQ(Num(stage, "step"), 4);
    EXPECT_EQ(Num(stage, "boss_hp"), -1);
    EXPECT_EQ(Element(stage, game::alarm, 0), 150);
    // A surplus report must neither move the step on nor disturb the 150-step wait already
    // running.
    ReportToStage(second);
    EXPECT_EQ(Num(stage, "step"), 4);
    Steps(150);
    EXPECT_EQ(Num(stage, "step"), 5);
    Steps(300);
    EXPECT_EQ(Num(stage, "step"), 6);
}

INSTANTIATE_TEST_SUITE_P(Players, Stage5, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "two" : "one"; });

}  // namespace
}  // namespace Stage5_test
}  // namespace stagetest
