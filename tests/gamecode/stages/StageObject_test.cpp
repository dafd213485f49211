// The stage object's Create, player_born and lie_pos, on a plain o_stage in
// the spare room (a stage room of one view).
#include <cmath>
#include <string>
#include <utility>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace StageObject_test {
namespace {

// Gives each test one plain stage. The room is entered first because the stage takes its limits
// and back_room from the current room.
class StageObject : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        Enter(room::r_spare);
        stage = game.CreateInstance(object::o_stage, 0, 0);
        ASSERT_GE(stage, 0) << game.Error();
    }
    // The stage's lie_pos(qx, qy), as [x, y].
    std::pair<double, double> LiePos(double qx, double qy) {
        // NAN equals nothing, so if the script never fills these in, the caller's comparisons fail
        // instead of passing by chance.
        double x = NAN, y = NAN;
        RunOn(stage, [&] {
            // The returned array is parked in a variable of the stage so that both elements can be
            // read while the stage is still current.
            twl::me[game::lie_result] = twl::me[game::lie_pos](qx, qy);
            x = twl::Value(twl::me[game::lie_result][0]).AsReal();
            y = twl::Value(twl::me[game::lie_result][1]).AsReal();
        });
        return {x, y};
    }
    int stage = -1;
};

TEST_F(StageObject, CreateGivesTheRoomItsStartingValues) {
    // max_x and max_y are 0 because this room is exactly one view, leaving the camera nowhere to
    // go.
    const struct {
        const char* name;
        double value;
    } fields[] = {
        {"depth", -50}, {"step", 0},     {"alpha", 0},    {"quake", 0},    {"min_x", 0},    {"min_y", 0},
        {"max_x", 0},   {"max_y", 0},    {"cmin_x", 144}, {"cmax_x", 256}, {"cmin_y", 104}, {"cmax_y", 152},
        {"boss_hp", -1}, {"skill", 0},   {"lock", 0},     {"auto", 0},
    };
    for (const auto& f : fields) EXPECT_EQ(Num(stage, f.name), f.value) << f.name;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Element(stage, game::px, i), -1) << i;
        EXPECT_EQ(Element(stage, game::py, i), -1) << i;
    }
    EXPECT_EQ(Global("back_room"), room::r_spare);
    EXPECT_EQ(Global("play"), 1);
}

// The parent's limits come from the room's size: room 5 is 4096 x 256.
TEST_F(StageTest, TheLimitsFollowTheRoomSize) {
    // Built on StageTest, not StageObject, whose SetUp would already have made a stage in the
    // spare room. The limits are the room less one view of 400 x 240, here 3696 and 16.
    Enter(room::r_stage0a);
    const int plain = game.CreateInstance(object::o_stage, 0, 0);
    ASSERT_GE(plain, 0) << game.Error();
    EXPECT_EQ(Num(plain, "max_x"), 4096 - 400);
    EXPECT_EQ(Num(plain, "max_y"), 256 - 240);
    EXPECT_EQ(Global("back_room"), room::r_stage0a);
}

// One call of player_born(96, 167, dir). A player with hp of 0 or less counts as down and is not
// made.
struct BornCase {
    const char* what;
    int two, ri;
    double hp0, hp1, bp0, bp1;
    double dir;
    // Expected players by number: object (-1 none) and x; then the gauges.
    int obj0;
    double x0;
    int obj1;
    double x1;
    double bp0After, bp1After;
};

TEST_F(StageObject, PlayerBornMakesThePlayersOfTheGame) {
    const int boy = object::o_boy, girl = object::o_girl;
    // Player 2 appears 16 pixels behind the given x: 96 - 16 = 80 facing right, 96 + 16 = 112
    // facing left, even when player 1 is down. Each downed player gains 8 gauge, capped at 16, so
    // 4 gives 12 and 12 gives 16. In one-player play the second gauge is left alone.
    const BornCase cases[] = {
        {"one player, boy", 0, 0, 16, 16, 0, 0, 1, boy, 96, -1, 0, 0, 0},
        {"one player, girl", 0, 1, 16, 16, 0, 0, 1, girl, 96, -1, 0, 0, 0},
        {"two, facing right", 1, 0, 16, 16, 0, 0, 1, boy, 96, girl, 80, 0, 0},
        {"two, facing left", 1, 0, 16, 16, 0, 0, -1, boy, 96, girl, 112, 0, 0},
        {"two, player 1 the girl", 1, 1, 16, 16, 0, 0, 1, girl, 96, boy, 80, 0, 0},
        {"two, player 1 down, gauge 12", 1, 0, 0, 16, 12, 0, 1, -1, 0, girl, 80, 16, 0},
        {"two, player 1 down, gauge 4", 1, 0, 0, 16, 4, 0, 1, -1, 0, girl, 80, 12, 0},
        {"two, player 2 down", 1, 0, 16, -3, 0, 5, 1, boy, 96, -1, 0, 0, 13},
        {"two, both down", 1, 0, 0, 0, 10, 0, 1, -1, 0, -1, 0, 16, 8},
        {"one player never looks at player 2", 0, 0, 16, 0, 0, 4, 1, boy, 96, -1, 0, 0, 4},
    };
    for (const BornCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        ASSERT_TRUE(game.SetGlobal("ri", c.ri));
        SetGlobalElement(game::hp, 0, c.hp0);
        SetGlobalElement(game::hp, 1, c.hp1);
        SetGlobalElement(game::bp, 0, c.bp0);
        SetGlobalElement(game::bp, 1, c.bp1);
        // All cases share one stage, so the players of the case before are removed first, or they
        // would be counted as made twice.
        RunOn(stage, [&] {
            game::instance_destroy(game::o_player);
            twl::me[game::player_born](96, 167, c.dir);
        });
        // -1 means not made yet, which is how a second player with the same number shows up. The
        // range check on n comes before it is used as an index.
        int made[2] = {-1, -1};
        for (int id : Players()) {
            const int n = static_cast<int>(Num(id, "n"));
            ASSERT_TRUE(n == 0 || n == 1) << n;
            EXPECT_EQ(made[n], -1) << "player " << n << " made twice";
            made[n] = id;
        }
        const int obj[2] = {c.obj0, c.obj1};
        const double xs[2] = {c.x0, c.x1};
        for (int n = 0; n < 2; ++n) {
            // A player expected to be absent has no instance to inspect, so the remaining checks
            // are skipped.
            if (obj[n] < 0) {
                EXPECT_EQ(made[n], -1) << "player " << n;
                continue;
            }
            ASSERT_NE(made[n], -1) << "player " << n;
            EXPECT_EQ(Num(made[n], "object_index"), obj[n]) << n;
            EXPECT_EQ(Num(made[n], "x"), xs[n]) << n;
            EXPECT_EQ(Num(made[n], "y"), 167) << n;
            EXPECT_EQ(Num(made[n], "image_xscale"), c.dir) << n;
            EXPECT_EQ(Num(made[n], "depth"), 0) << n;
        }
        EXPECT_EQ(GlobalElement(game::bp, 0), c.bp0After);
        EXPECT_EQ(GlobalElement(game::bp, 1), c.bp1After);
    }
}

struct Spot {
    double x, y;
};

struct LieCase {
    const char* what;
    double camX, camY;
    std::vector<Spot> spots;  // where the spots stand (after their Create)
    double qx, qy;
    double wantX, wantY;
};

TEST_F(StageObject, LiePosFindsTheNearestValidSpot) {
    // The first two rows are a true tie: from (100, -200), one spot is 300 straight down and the
    // other is 180 across and 240 down, also 300. The spot made first wins, so the order in each
    // list matters.
    const LieCase cases[] = {
        {"two valid spots at 300 each: the first made", 0, 0, {{100, 100}, {280, 40}}, 100, -200, 100, 100},
        {"the same two made the other way round", 0, 0, {{280, 40}, {100, 100}}, 100, -200, 280, 40},
        {"the nearer spot wins", 0, 0, {{150, 100}, {130, 100}}, 100, 100, 130, 100},
        {"a spot outside the view is passed over", 0, 0, {{200, 245}, {200, 200}}, 200, 250, 200, 200},
        {"the view's margins are inside", 1000, 16, {{1008, 256}}, 1010, 250, 1008, 256},
        {"the right margin is inside", 1000, 16, {{1392, 20}}, 1390, 20, 1392, 20},
        // No valid spot nearer than 900: the point itself, kept inside the
        // view (x from +8 to +392 as a player keeps itself, y from +4 to the
        // view's bottom edge, the rows a valid spot lies in); no ground here.
        {"valid at 950, invalid at 10", 0, 0, {{200, 240}, {200, 1180}}, 200, 1190, 200, 240},
        {"a valid spot exactly 900 away is not taken", 0, 0, {{200, 100}}, 200, 1000, 200, 240},
        {"none: below the view", 300, 40, {}, 500, 900, 500, 280},
        {"none: left of and above the view", 0, 0, {}, -50, -30, 8, 4},
        {"none: right of the view", 500, 100, {}, 1200, 150, 892, 150},
    };
    for (const LieCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Spots left from the case before could be nearer and win, so they go first.
        RunOn(stage, [&] { game::instance_destroy(game::o_born); });
        SetCam(c.camX, c.camY);
        for (const Spot& s : c.spots) {
            // o_born's Create moves it one pixel up.
            const int id = game.CreateInstance(object::o_born, static_cast<float>(s.x), static_cast<float>(s.y + 1));
            ASSERT_GE(id, 0) << game.Error();
            // Confirms that Create has undone the extra pixel, since the distance cases, 900 above
            // all, depend on exact positions.
            ASSERT_EQ(Num(id, "y"), s.y);
        }
        const auto [gotX, gotY] = LiePos(c.qx, c.qy);
        EXPECT_EQ(gotX, c.wantX);
        EXPECT_EQ(gotY, c.wantY);
    }
}

// A floor by its left edge, top row and width. A player standing on it has y one less than top, so
// a top of 144 gives 143.
struct Ground {
    double x, top, width;
};

struct StandCase {
    const char* what;
    double camX, camY;
    std::vector<Ground> ground;
    double qx, qy;
    double wantX, wantY;
};

// With no valid spot the point kept in the view is put on the ground of its
// column nearest to it whose top row lies in the view's rows (feet from the
// view's top + 4 to its bottom edge); with no such ground it stays put.
TEST_F(StageObject, LiePosWithoutASpotStandsOnTheGround) {
    // The point is brought into the view before floors are compared. In the first row y 300
    // becomes 240, then 143 on the floor. For floors at 100 and 200 the feet would be at 99 and
    // 199: from 130 the distances are 31 and 69, so 99 wins; from 149 both are 50 and the lower is
    // taken. With the camera at y 50 feet must be at 54 or below, so a top of 52 fails and 55 just
    // fits.
    const StandCase cases[] = {
        {"fell below the view over the floor", 0, 0, {{0, 144, 400}}, 200, 300, 200, 143},
        {"over a pit: the view's bottom edge", 0, 0, {{0, 144, 160}}, 200, 300, 200, 240},
        {"two floors: the one nearer the bottom edge", 0, 0, {{150, 100, 96}, {150, 200, 96}}, 200, 300, 200, 199},
        {"two floors: the one nearer the point", 0, 0, {{150, 100, 96}, {150, 200, 96}}, 200, 130, 200, 99},
        {"a floor at equal distances: the lower", 0, 0, {{150, 100, 96}, {150, 200, 96}}, 200, 149, 200, 199},
        {"a top above the view's margin is not stood on", 0, 50, {{0, 52, 400}}, 200, 400, 200, 290},
        {"a top one row inside the margin is", 0, 50, {{0, 55, 400}}, 200, 400, 200, 54},
        {"x kept in the view first, then its column", 500, 100, {{880, 200, 40}}, 1200, 150, 892, 199},
    };
    for (const StandCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Spots are cleared as well as floors, because a valid spot within reach would be returned
        // before any ground is looked at.
        RunOn(stage, [&] {
            game::instance_destroy(game::o_born);
            game::instance_destroy(game::o_plat);
        });
        SetCam(c.camX, c.camY);
        for (const Ground& g : c.ground) {
            const int id = game.CreateInstance(object::o_plat, static_cast<float>(g.x), static_cast<float>(g.top));
            ASSERT_GE(id, 0) << game.Error();
            // A width of 400 becomes a scale of 50.
            Set(id, "image_xscale", g.width / 8);  // the block is 8 wide
        }
        const auto [gotX, gotY] = LiePos(c.qx, c.qy);
        EXPECT_EQ(gotX, c.wantX);
        EXPECT_EQ(gotY, c.wantY);
    }
}

}  // namespace
}  // namespace StageObject_test
}  // namespace stagetest
