// The final stage's rooms: room 21 (one mount per living player, the take-off
// once they are gone, the 32-step pan, the walk-out to 768, the 32 wave
// entries checked row by row, the edge enemies, the fade to room 22; a
// two-player game with a player down takes off) and room 22 (the fly-in, the
// continue start, the 140-step pan, the casters every 440 or 500 steps and
// none once the defeat has begun, the boxes every 1500 steps, the 30 slow
// steps at speed 10).
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace Stage6_test {
namespace {

// Runs the tests for one player (0) and two (1). Start has to come first, since the other helpers
// act on the stage it finds.
class Stage6 : public StageTest, public testing::WithParamInterface<int> {
protected:
    // The globals are written before the room is entered, and the id is kept in a member because
    // ASSERT_GE needs a function returning void.
    void Start(int room, double bornStep = 0) {
        g_setup.two = GetParam();
        g_setup.born_step = bornStep;
        stage = EnterDirected(room);
        ASSERT_GE(stage, 0);
    }
    void PlayersTo(const char* axis, double v) {
        for (int id : Players()) Set(id, axis, v);
    }
    // Works from the creation records, so objects that have since been destroyed are still
    // counted, with the frame and place where they appeared.
    std::vector<InstanceRecord> MadeOf(int object) const {
        std::vector<InstanceRecord> out;
        for (const InstanceRecord& r : game.Created())
            if (r.object == object) out.push_back(r);
        return out;
    }
    // The speed is read from inside the stage instance, where twl::me is valid. It starts as NAN,
    // so a lambda that does not run cannot pass for a real speed.
    double RoomSpeed() {
        double v = NAN;
        RunOn(stage, [&] { v = twl::Value(twl::me[game::room_speed]).AsReal(); });
        return v;
    }
    // Room 21 to the take-off: mounts taken, pan, walk-out. The frame of the
    // take-off.
    int64_t ToFlight() {
        // Destroying the mounts stands for the players taking them. One step later the stage must
        // have noticed that none is left.
        RunOn(stage, [] { game::instance_destroy(game::o_eft09a); });
        Steps(1);
        EXPECT_EQ(Num(stage, "step"), 1);
        PlayersTo("x", 700);
        // The pan takes 32 steps and the walk from 700 to 768 takes 34, so 200 is ample. The limit
        // keeps a stuck stage from hanging the run, and the check below reports it.
        for (int k = 0; k < 200 && Num(stage, "step") != 3; ++k) Steps(1);
        EXPECT_EQ(Num(stage, "step"), 3);
        // The frame from which the wave table and the edge enemies are counted. As a value is
        // returned, the checks above have to be EXPECT, not ASSERT.
        return game.Frame();
    }
    int stage = -1;
};

// --- room 21 ---------------------------------------------------------------

TEST_P(Stage6, Room21OneMountPerPlayerThenThePanAndTheWalkOut) {
    Start(room::r_stage6a);
    EXPECT_EQ(g_music.back().value, 25);
    EXPECT_EQ(Num(stage, "max_x"), 208);
    const std::vector<int> mounts = game.InstancesOf(object::o_eft09a);
    // One mount for each player. The second stands 48 to the left of the first, 576 - 48 = 528.
    ASSERT_EQ(mounts.size(), static_cast<size_t>(GetParam() + 1));
    EXPECT_EQ(Num(mounts[0], "x"), 576);
    EXPECT_EQ(Num(mounts[0], "y"), 72);
    if (GetParam()) {
        EXPECT_EQ(Num(mounts[1], "x"), 528);
    }
    // One mount left holds the room.
    RunOn(mounts[0], [] { game::instance_destroy(); });
    Steps(1);
    // With one player the only mount is gone and the take-off starts at once. With two, the mount
    // still standing must hold step 0, also over the two further steps below.
    EXPECT_EQ(Num(stage, "step"), GetParam() ? 0 : 1);
    if (GetParam()) {
        Steps(2);
        EXPECT_EQ(Num(stage, "step"), 0);
        RunOn(mounts[1], [] { game::instance_destroy(); });
        Steps(1);
    }
    ASSERT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(stage, "lock"), 1);
    EXPECT_EQ(Num(stage, "auto"), 1);
    EXPECT_EQ(Num(stage, "min_x"), 208);
    const int64_t panFrom = game.Frame();
    while (Num(stage, "step") == 1 && game.Frame() - panFrom < 100) Steps(1);
    // From 208 to 336 is 128 pixels, which at 4 a step makes 32. The limit of 100 in the loop ends
    // the wait if the pan never does.
    EXPECT_EQ(game.Frame() - panFrom, 32);
    EXPECT_EQ(Num(stage, "min_x"), 336);
    EXPECT_EQ(Num(stage, "max_x"), 336);
    // Walk-out: 2 a step each; one player at 768 is enough.
    const std::vector<int> ids = Players();
    // The second player is put 100 behind, so that only the first can reach 768 and the walk must
    // end without waiting for the other.
    Set(ids[0], "x", 700);
    if (ids.size() > 1) Set(ids[1], "x", 600);
    // 700 + 33 * 2 = 766, one step short. The 34th step brings 768, when the second player is only
    // at 600 + 68 = 668.
    Steps(33);
    EXPECT_EQ(Num(stage, "step"), 2);
    EXPECT_EQ(Num(ids[0], "x"), 766);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 3);
    EXPECT_EQ(Num(ids[0], "x"), 768);
    if (ids.size() > 1) {
        EXPECT_EQ(Num(ids[1], "x"), 668);
    }
    EXPECT_EQ(Num(stage, "lock"), 0);
    EXPECT_EQ(Num(stage, "auto"), 0);
    // Both bounds jump to 672, which fixes the view for the flight. The wave positions are offsets
    // from this corner.
    EXPECT_EQ(Num(stage, "min_x"), 672);
    EXPECT_EQ(Num(stage, "max_x"), 672);
    for (int id : ids) EXPECT_EQ(game.InstanceText(id, "anim"), "fly");
    // Alarm 0 times the first wave row and alarm 1 the first edge enemy, so both come 120 steps
    // after the take-off.
    EXPECT_EQ(Element(stage, game::alarm, 0), 120);
    EXPECT_EQ(Element(stage, game::alarm, 1), 120);
}

// A two-player game with one player down: one mount, for the survivor, and
// the take-off once it is taken. A survivor already carried while a mount is
// left takes off as well.
class Stage6Down : public StageTest, public testing::WithParamInterface<int> {};

TEST_P(Stage6Down, Room21TakesOffWithAPlayerDown) {
    const int down = GetParam();
    g_setup.two = 1;
    // The parameter is the index of the player who is down. It must be set before entry, because
    // the mounts are handed out when the room starts.
    g_setup.hp[down] = 0;
    const int stage = EnterDirected(room::r_stage6a);
    ASSERT_GE(stage, 0);
    const std::vector<int> mounts = game.InstancesOf(object::o_eft09a);
    ASSERT_EQ(mounts.size(), 1u);
    // If player 1 is down the mount stands at 576, player 0's place. If player 0 is down it stands
    // at 528, player 1's place.
    EXPECT_EQ(Num(mounts[0], "x"), 576 - 48 * (1 - down));
    ASSERT_EQ(Players().size(), 1u);
    // Taken: the take-off begins.
    RunOn(mounts[0], [] { game::instance_destroy(); });
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 1);
}

// The survivor already carried while a mount is left (its partner went down
// after the room began): the take-off begins and the mount goes.
TEST_P(Stage6Down, Room21TakesOffOnceEveryPlayerPresentIsCarried) {
    g_setup.two = 1;
    const int stage = EnterDirected(room::r_stage6a);
    ASSERT_GE(stage, 0);
    ASSERT_EQ(game.InstancesOf(object::o_eft09a).size(), 2u);
    // Here the parameter picks the player who vanishes after entry. Both mounts exist by then, so
    // one remains that nobody will ever take.
    const int gone = PlayerN(GetParam());
    const int survivor = PlayerN(1 - GetParam());
    RunOn(gone, [] { game::instance_destroy(); });
    RunOn(game.InstancesOf(object::o_eft09a)[0], [] { game::instance_destroy(); });
    // With a mount left and the survivor on foot, the stage must go on waiting.
    Steps(3);
    EXPECT_EQ(Num(stage, "step"), 0) << "the survivor is not carried yet";
    // The fly2 animation is what marks a player as carried. Once each player present has it, the
    // stage stops waiting for the remaining mount and removes it.
    RunOn(survivor, [] { twl::Call(twl_Script_anim_switch, "fly2"); });
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 1);
    EXPECT_TRUE(game.InstancesOf(object::o_eft09a).empty());
}

INSTANTIATE_TEST_SUITE_P(Down, Stage6Down, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return "player" + std::to_string(i.param); });

// One creation, used both for the expected entries and for the recorded ones, so they can be
// compared field by field. The frame counts from the take-off.
struct Made {
    int frame;
    int object;
    double x, y;
};

// The wave entries from the take-off (view corner at (672, 0)).
std::vector<Made> Waves() {
    // The steps from one row to the next, 31 gaps for 32 rows. They add up to 3750, so with the
    // first row at 120 the last comes at 3870.
    const int delays[] = {60, 60, 60, 120, 90, 180, 60, 60, 60, 120, 180, 90, 120, 90, 180, 60,
                          60, 60, 120, 180, 210, 120, 180, 120, 210, 60, 210, 180, 150, 150, 150};
    // Each entry is frame, object number, x and y. The frame is a 0 to be filled in below, and x
    // is relative to the view's left edge.
    const std::vector<std::vector<Made>> rows = {
        {{0, 82, 400, 4}},
        {{0, 82, 400, 248}},
        {{0, 82, 0, 4}},
        {{0, 82, 0, 248}},
        {{0, 82, 0, 128}, {0, 82, 400, 128}},
        {{0, 82, 200, 4}, {0, 82, 200, 248}},
        {{0, 216, 400, 48}},
        {{0, 216, 400, 192}},
        {{0, 216, 0, 96}, {0, 82, 336, 4}, {0, 82, 64, 4}},
        {{0, 216, 400, 144}, {0, 82, 336, 248}, {0, 82, 64, 248}},
        {{0, 20, 400, 104}, {0, 20, 0, 136}},
        {{0, 216, 0, 48}, {0, 216, 0, 80}, {0, 216, 0, 112}},
        {{0, 216, 400, 192}, {0, 216, 400, 160}, {0, 216, 400, 128}},
        {{0, 216, 400, 64}, {0, 216, 400, 104}, {0, 216, 400, 144}, {0, 216, 400, 184}},
        {{0, 216, 0, 176}, {0, 216, 0, 136}, {0, 216, 0, 96}, {0, 216, 0, 56}},
        {{0, 56, 0, 176}},
        {{0, 56, 400, 176}},
        {{0, 56, 400, 320}, {0, 56, 400, 284}, {0, 56, 400, 248}, {0, 56, 400, 212}, {0, 56, 400, 176}, {0, 56, 400, 140}},
        {{0, 56, 0, 320}, {0, 56, 0, 284}, {0, 56, 0, 248}, {0, 56, 0, 212}, {0, 56, 0, 176}, {0, 56, 0, 140}},
        {{0, 20, 400, 144}, {0, 20, 0, 96}},
        {{0, 12, 0, 32}, {0, 12, 400, 208}},
        {{0, 93, -32, 110}},
        {{0, 93, 432, 130}},
        {{0, 93, 200, -32}},
        {{0, 93, 200, 272}},
        {{0, 96, 160, 248}, {0, 96, 240, 248}},
        {{0, 96, 60, 248}, {0, 96, 340, 248}},
        {{0, 20, 0, 160}, {0, 20, 400, 80}},
        {{0, 189, 420, 168}},
        {{0, 189, -20, 72}},
        {{0, 189, 420, 100}},
        {{0, 189, -20, 140}},
    };
    std::vector<Made> out;
    int at = 120;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Taken by value because the table is const. All entries of a row get the same frame, and
        // x becomes a room position by adding 672.
        for (Made m : rows[i]) {
            m.frame = at;
            m.x += 672;
            out.push_back(m);
        }
        // The last row has no gap after it, and reading delays[31] would run past the array. For
        // example row 4 comes at 120 + 60 + 60 + 60 + 120 = 420.
        if (i < 31) at += delays[i];
    }
    return out;
}

TEST_P(Stage6, Room21TheWaveEntriesComeRowByRow) {
    Start(room::r_stage6a);
    const int64_t off = ToFlight();
    // Drops what the entry and the take-off created, so that the lists below start with the flight
    // itself.
    game.ClearRecords();
    g_inits.clear();
    // The last row is due at 3870, so 30 spare steps show that nothing follows it.
    for (int k = 0; k < 3900; ++k) Steps(1);
    std::vector<Made> made;
    std::vector<Made> edge;
    for (const InstanceRecord& r : game.Created()) {
        const Made m{static_cast<int>(r.frame - off), r.object, r.x, r.y};
        // The edge enemies run on their own alarm and would break the row order, so they are set
        // aside. The players' shadows belong to no row and are dropped.
        if (r.object == object::o_enemy42 || r.object == object::o_enemy58) {
            edge.push_back(m);
        } else if (r.object != object::o_boy_shadow && r.object != object::o_girl_shadow) {
            made.push_back(m);
        }
    }
    const std::vector<Made> want = Waves();
    // Must be an ASSERT, since the loop below indexes both lists by the size of one.
    ASSERT_EQ(made.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i].frame, want[i].frame);
        EXPECT_EQ(made[i].object, want[i].object);
        EXPECT_EQ(made[i].x, want[i].x);
        EXPECT_EQ(made[i].y, want[i].y);
    }
    EXPECT_EQ(want.back().frame, 3870);
    // Boxes: items 62, 196, 55, 234, 30, 57 at speed 1.4.
    const double items[] = {62, 196, 55, 234, 30, 57};
    ASSERT_EQ(g_inits.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(g_inits[i].args, (std::vector<double>{items[i], 1.4}));
    // The movers' moves: across, down, back, home (up for the right one).
    const std::vector<int> movers = game.InstancesOf(object::o_enemy30a);
    ASSERT_EQ(movers.size(), 2u);
    for (int id : movers) {
        // The mover starting at the left edge goes right and down. The other is its mirror image,
        // so both of its offsets change sign.
        const double side = Num(id, "x") < 700 ? 1 : -1;
        const double xs = Num(id, "xstart"), ys = Num(id, "ystart");
        // Four pairs of axis and target, 0 for x and 1 for y, counted from the start position. The
        // third stops 32 short of the starting x, and the fourth returns to the starting y.
        const double want4[4][2] = {{0, xs + side * 368}, {1, ys + side * 176}, {0, xs + side * 32}, {1, ys}};
        for (int k = 0; k < 4; ++k) {
            double axis = NAN, target = NAN;
            RunOn(id, [&] {
                // Each move is copied into one_move before its two elements are read.
                twl::me[game::one_move] = twl::me[game::pos][k];
                axis = twl::Value(twl::me[game::one_move][0]).AsReal();
                target = twl::Value(twl::me[game::one_move][1]).AsReal();
            });
            EXPECT_EQ(axis, want4[k][0]);
            EXPECT_EQ(target, want4[k][1]);
        }
    }
    // The edge enemies: every 120 steps from the take-off, top then bottom,
    // x within 80..320 of the view; none once the last entry is made.
    ASSERT_FALSE(edge.empty());
    for (size_t i = 0; i < edge.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(edge[i].frame, 120 * static_cast<int>(i + 1));
        EXPECT_EQ(edge[i].object, i % 2 == 0 ? object::o_enemy42 : object::o_enemy58);
        EXPECT_EQ(edge[i].y, i % 2 == 0 ? 0 : 240);
        EXPECT_GE(edge[i].x, 672 + 80);
        EXPECT_LT(edge[i].x, 672 + 320);
    }
    // The alarm fires on multiples of 120, so the last one that fits before 3870 is at 3840.
    EXPECT_LE(edge.back().frame, 3870);
    // The flight begins at step 3 and each of the 32 rows adds one, which gives 35.
    EXPECT_EQ(Num(stage, "step"), 35);
    EXPECT_EQ(Element(stage, game::alarm, 1), -1);
    // No enemy left: a pause of 90 steps, the players held, the fade.
    RunOn(stage, [] { game::instance_destroy(game::o_enemy); });
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 36);
    Steps(90);
    EXPECT_EQ(Num(stage, "step"), 37);
    EXPECT_EQ(Num(stage, "lock"), 1);
}

TEST_P(Stage6, Room21LayersFollowThenDrift) {
    Start(room::r_stage6a);
    PlayersTo("x", 300);
    Steps(1);
    const double cx = CamX();
    double b0 = NAN, b1 = NAN;
    RunOn(stage, [&] {
        b0 = twl::Value(game::layer_get_x(game::layer_get_id("bg00"))).AsReal();
        b1 = twl::Value(game::layer_get_x(game::layer_get_id("bg01"))).AsReal();
    });
    EXPECT_NEAR(b0, cx * 0.9, 1e-3);
    EXPECT_NEAR(b1, cx * 0.7, 1e-3);
    ToFlight();
    Steps(10);
    // Eleven and not ten, because the step of the take-off has already moved the layers once: 0.2
    // * 11 = 2.2 and 0.5 * 11 = 5.5 upwards.
    EXPECT_NEAR(Num(stage, "by"), -0.2 * 11, 1e-9);
    EXPECT_NEAR(Num(stage, "by2"), -0.5 * 11, 1e-9);
}

// --- room 22 ---------------------------------------------------------------

TEST_P(Stage6, Room22FlyInLandsAt96) {
    Start(room::r_stage6b);
    EXPECT_EQ(g_music.back().value, 25);
    EXPECT_EQ(Num(stage, "lock"), 1);
    const std::vector<int> ids = Players();
    ASSERT_EQ(ids.size(), static_cast<size_t>(GetParam() + 1));
    EXPECT_EQ(Num(PlayerN(0), "x"), -16);
    if (GetParam()) {
        EXPECT_EQ(Num(PlayerN(1), "x"), -64);
    }
    for (int id : ids) {
        EXPECT_EQ(Num(id, "y"), 128);
        EXPECT_EQ(game.InstanceText(id, "anim"), "fly2");
    }
    // (96 - -16) / 2 = 56 steps.
    Steps(55);
    EXPECT_EQ(Num(stage, "step"), 0);
    Steps(1);
    EXPECT_EQ(Num(stage, "step"), 1);
    // From now on a restart skips the fly-in. The continue test below enters with this value.
    EXPECT_EQ(Global("born_step"), 1);
    EXPECT_EQ(Num(stage, "lock"), 0);
    EXPECT_EQ(MadeOf(object::o_eft09).size(), ids.size());
    for (int id : ids) EXPECT_EQ(game.InstanceText(id, "anim"), "jump");
}

TEST_P(Stage6, Room22ADownPlayerIsNotFlownInButGetsBombs) {
    // The setup is the same for both parameters. In a one-player game slot 1 belongs to nobody and
    // must keep its 12, while in a two-player game it must come out as 16.
    g_setup.hp[1] = 0;
    g_setup.bp[1] = 12;
    Start(room::r_stage6b);
    EXPECT_EQ(Players().size(), 1u);
    EXPECT_EQ(GlobalElement(game::bp, 1), GetParam() ? 16 : 12);
}

TEST_P(Stage6, Room22ContinueThePanTheFightAndTheEnd) {
    Start(room::r_stage6b, 1);
    EXPECT_EQ(Num(stage, "step"), 1);
    EXPECT_EQ(Num(PlayerN(0), "x"), 96);
    for (int id : Players()) EXPECT_EQ(Num(id, "y"), 191);
    // Lies in the way of the fight, to show that it has been removed by the end of the pan.
    const int placedBox = game.CreateInstance(object::o_box_potion, 450, 191);
    // Half a pixel before the line at 496, over two steps, must not start the boss scene.
    PlayersTo("x", 495.5);
    Steps(2);
    EXPECT_EQ(Num(stage, "step"), 1);
    PlayersTo("x", 496);
    Steps(1);
    ASSERT_EQ(Num(stage, "step"), 2);
    EXPECT_EQ(g_music.back().value, 36);
    const std::vector<int> bosses = game.InstancesOf(object::o_enemy56);
    ASSERT_EQ(bosses.size(), 1u);
    EXPECT_EQ(Num(bosses[0], "x"), 704);
    EXPECT_EQ(Num(bosses[0], "image_xscale"), -1);
    std::vector<int> casters = game.InstancesOf(object::o_enemy57);
    ASSERT_EQ(casters.size(), 1u);
    EXPECT_EQ(Num(casters[0], "x"), 728);
    EXPECT_EQ(Num(casters[0], "y"), 192);
    EXPECT_EQ(Num(casters[0], "image_xscale"), -1);
    EXPECT_EQ(game.InstanceText(casters[0], "next"), "wait");
    const int64_t panFrom = game.Frame();
    while (Num(stage, "step") == 2 && game.Frame() - panFrom < 300) Steps(1);
    EXPECT_EQ(game.Frame() - panFrom, 140);
    EXPECT_EQ(Num(stage, "min_x"), 400);
    EXPECT_EQ(Num(stage, "max_x"), 400);
    EXPECT_TRUE(std::isnan(Num(placedBox, "x")));
    // The fight starts within 50 steps after the pan. The caster that was waiting beside the boss
    // is then sent off, which opens the rotation checked below.
    Steps(50);
    ASSERT_EQ(Num(stage, "step"), 4);
    EXPECT_EQ(Num(stage, "lock"), 0);
    EXPECT_EQ(Num(bosses[0], "worked"), 1);
    EXPECT_EQ(game.InstanceText(casters[0], "anim"), "leave");
    const int64_t fight = game.Frame();
    // The casters: each leaves, the next comes 440 (two players) or 500 steps
    // later at the next place.
    struct Place {
        double x, y, xscale;
        const char* next;
    };
    // Five places in turn. The sixth entry repeats the first, to show that the rotation wraps.
    // With the view fixed at 400, x 416 and 784 lie 16 inside its edges and 600 is its middle.
    const Place places[] = {{416, 192, 1, "cast"}, {784, 192, -1, "cast"}, {416, 104, 1, "acast"},
                            {784, 104, -1, "acast"}, {600, 120, 1, "acast2"}, {416, 192, 1, "cast"}};
    const int delay = GetParam() ? 440 : 500;
    for (const Place& p : places) {
        SCOPED_TRACE(p.next);
        const int leaving = game.InstancesOf(object::o_enemy57).back();
        // Plays the caster's departure: it raises user event 1 on the stage, which starts the wait
        // for the next one, and then destroys itself. The loop variable is unused because only the
        // switch of instance matters.
        RunOn(leaving, [] {
            for (CInstance* s : twl::With(twl::Value(game::o_stage))) {
                (void)s;
                twl::event_user(1);
            }
            game::instance_destroy();
        });
        // One step before the delay is over there must still be no caster, and the next step must
        // bring exactly one.
        Steps(delay - 1);
        EXPECT_TRUE(game.InstancesOf(object::o_enemy57).empty());
        Steps(1);
        casters = game.InstancesOf(object::o_enemy57);
        ASSERT_EQ(casters.size(), 1u);
        EXPECT_EQ(Num(casters[0], "x"), p.x);
        EXPECT_EQ(Num(casters[0], "y"), p.y);
        EXPECT_EQ(Num(casters[0], "image_xscale"), p.xscale);
        EXPECT_EQ(game.InstanceText(casters[0], "next"), p.next);
    }
    // Boxes every 1500 steps from the fight start (the first on the 1500th
    // alarm tick, counted in the start's own frame): x 408, 792, 408; items
    // 234, 234, 109.
    while (game.Frame() - fight < 1500 * 3) Steps(1);
    const std::vector<InstanceRecord> boxes = MadeOf(object::o_box_fly);
    ASSERT_EQ(boxes.size(), 3u);
    const double xs[] = {408, 792, 408}, items[] = {234, 234, 109};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(boxes[k].frame - fight, 1500 * static_cast<int64_t>(k + 1) - 1);
        EXPECT_EQ(boxes[k].x, xs[k]);
        EXPECT_EQ(boxes[k].y, 128);
    }
    std::vector<std::vector<double>> boxInits;
    // Picked by object, so that init calls made for other things in this room cannot shift the
    // boxes' order.
    for (const InitCall& c : g_inits)
        if (c.object == object::o_box_fly) boxInits.push_back(c.args);
    ASSERT_EQ(boxInits.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(boxInits[k], (std::vector<double>{items[k], 1.4}));
    // The defeat: speed 10 for exactly 30 steps, then 60; the caster present
    // leaves and none comes after it.
    const int shot = game.CreateInstance(object::o_bullet_e, 500, 100);
    // The first report from the boss empties the bar, stops the music, clears the shots and slows
    // the room down.
    ReportToStage(bosses[0]);
    EXPECT_EQ(Num(stage, "step"), 5);
    EXPECT_EQ(Num(stage, "boss_hp"), 0);
    EXPECT_EQ(g_music.back().what, "stop");
    EXPECT_TRUE(std::isnan(Num(shot, "x")));
    for (int c : game.InstancesOf(object::o_enemy57)) EXPECT_EQ(game.InstanceText(c, "anim"), "leave");
    for (int k = 1; k <= 30; ++k) {
        // The speed is read before each step. It must be 10 already when the report returns and
        // still 10 before the 30th step, and that step puts back 60.
        ASSERT_EQ(RoomSpeed(), 10) << k;
        Steps(1);
    }
    EXPECT_EQ(RoomSpeed(), 60);
    EXPECT_EQ(Num(stage, "step"), 6);
    // The caster sent off by the defeat finishes leaving only now. Its event would normally start
    // the wait for another, but the alarm must stay at -1.
    RunOn(game.InstancesOf(object::o_enemy57).back(), [] {
        for (CInstance* s : twl::With(twl::Value(game::o_stage))) {
            (void)s;
            twl::event_user(1);
        }
        game::instance_destroy();
    });
    EXPECT_EQ(Element(stage, game::alarm, 1), -1) << "no caster once the defeat has begun";
    // The second report hides the bar. After that the ending runs on its own timers, 60 steps to
    // the closing music and 300 more to the fade.
    ReportToStage(bosses[0]);
    EXPECT_EQ(Num(stage, "step"), 7);
    EXPECT_EQ(Num(stage, "boss_hp"), -1);
    Steps(60);
    EXPECT_EQ(Num(stage, "step"), 8);
    EXPECT_EQ(Num(stage, "lock"), 1);
    EXPECT_EQ(g_music.back().value, 47);
    Steps(300);
    EXPECT_EQ(Num(stage, "step"), 9);
    EXPECT_EQ(FramesInRoom(room::r_stage6b, 60), 40);
    EXPECT_EQ(game.Room(), room::r_end);
}

INSTANTIATE_TEST_SUITE_P(Players, Stage6, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "two" : "one"; });

}  // namespace
}  // namespace Stage6_test
}  // namespace stagetest
