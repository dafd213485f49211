// Hitboxes and hooks, player lookups and skill points, view tests and the
// stage clean-up, and the camera functions, on instances of the game's own
// objects in the fixture room: players (o_boy, a child of o_player), enemies
// (o_enemy), enemy shots (o_bullet_e), hitboxes (o_hitbox_p).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/library/LibraryFixture.h"

namespace libtest {
namespace Actors_test {
namespace {

namespace object = zandorin::object;
using twl::Value;
// Stands for "no instance" wherever a test seeds or compares hitbox, hook or tag, and for the
// lookups' result when no player qualifies.
constexpr int kNoone = -4;

// Script code needs an instance to run on, so the helpers that touch globals or the camera place
// an o_pausable just for that and leave it in the room. Tests therefore count instances by object,
// not by the room's total.
class Actors : public LibraryTest {
protected:
    // The global per-player arrays and the two-player flag.
    void Globals(double hp0, double hp1, bool two = false) {
        // Resets both players' slots together, so a test that calls this first carries no health,
        // points or gauge over from an earlier table row.
        RunOn(Place(object::o_pausable, 0, 0), [&] {
            twl::global[game::hp][0] = hp0;
            twl::global[game::hp][1] = hp1;
            twl::global[game::sp][0] = 0;
            twl::global[game::sp][1] = 0;
            twl::global[game::bp][0] = 0;
            twl::global[game::bp][1] = 0;
            twl::global[game::two] = two;
        });
    }
    // n is the player's index into global hp, sp and bp. Whether a placed player counts as alive
    // therefore depends on what Globals stored in that slot, not on anything set here.
    int Player(double x, double y, int n) {
        const int p = Place(object::o_boy, x, y);
        Set(p, "n", n);
        return p;
    }
    // Entry i of global sp or bp.
    double GlobalAt(const twl::Variable& array, int i) {
        // NaN equals nothing, so a comparison fails if the lambda never assigns the value.
        double out = NAN;
        RunOn(Place(object::o_pausable, 0, 0), [&] { out = Value(twl::global[array][i]).AsReal(); });
        return out;
    }
    void Camera(double x, double y) {
        RunOn(Place(object::o_pausable, 0, 0), [&] { twl::Call(twl_Script_cam_set_pos, x, y); });
    }
};

// ---- hitboxes and hooks ----

TEST_F(Actors, AHitboxFollowsItsMakerAndTurnsWithIt) {
    const int maker = Player(100, 50, 1);
    Set(maker, "image_xscale", -1);
    // hb selects the object that act_hitbox creates; the box is looked up below under this same
    // object.
    Set(maker, "hb", object::o_hitbox_p);
    // Starting without a box means that the id read back below can only come from act_hitbox.
    Set(maker, "hitbox", kNoone);
    CallOn(maker, twl_Script_act_hitbox, 20, -10, zandorin::sprite::spr_mask_47, 5, 3);
    const std::vector<int> boxes = game.InstancesOf(object::o_hitbox_p);
    ASSERT_EQ(boxes.size(), 1u);
    const int box = boxes[0];
    EXPECT_EQ(Num(maker, "hitbox"), box);
    // The offset is multiplied by the maker's scale: 100 + 20 * -1 = 80 across, and 50 + -10 * 1 =
    // 40 down.
    EXPECT_EQ(Num(box, "x"), 80);
    EXPECT_EQ(Num(box, "y"), 40);
    EXPECT_EQ(Num(box, "image_xscale"), -1);
    EXPECT_EQ(Num(box, "image_yscale"), 1);
    // The box keeps the offset as passed, 20 and not -20. The mirroring is applied on each
    // placement, which lets a later sync serve either facing.
    EXPECT_EQ(Num(box, "dx"), 20);
    EXPECT_EQ(Num(box, "dy"), -10);
    EXPECT_EQ(Num(box, "sprite_index"), zandorin::sprite::spr_mask_47);
    EXPECT_EQ(Num(box, "owner"), maker);
    EXPECT_EQ(Num(box, "n"), 1);
    EXPECT_EQ(Num(box, "ap"), 5);
    EXPECT_EQ(Num(box, "delay"), 3);
    EXPECT_EQ(Num(box, "depth"), 0);

    // Turned right and moved: the next sync swings it to the other side.
    Set(maker, "image_xscale", 1);
    g_step = [](CInstance*) { twl::Call(twl_Script_sync_hitbox); };
    ASSERT_TRUE(game.Step(1)) << game.Error();
    // The same stored offset with the scale now 1: 100 + 20 = 120. The vertical scale has not
    // changed, so y stays at 40.
    EXPECT_EQ(Num(box, "x"), 120);
    EXPECT_EQ(Num(box, "y"), 40);
    Set(maker, "x", 150);
    Set(maker, "image_yscale", -1);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    // Both axes follow the maker's current state: 150 + 20 = 170, and with the vertical scale at
    // -1, 50 + -10 * -1 = 60.
    EXPECT_EQ(Num(box, "x"), 170);
    EXPECT_EQ(Num(box, "y"), 60);
}

TEST_F(Actors, OneHitboxAtATime) {
    const int maker = Player(100, 50, 0);
    Set(maker, "hb", object::o_hitbox_p);
    Set(maker, "hitbox", kNoone);
    CallOn(maker, twl_Script_act_hitbox, 10, 0, zandorin::sprite::spr_mask_47, 1, 0);
    const int first = static_cast<int>(Num(maker, "hitbox"));
    CallOn(maker, twl_Script_act_hitbox, 12, 0, zandorin::sprite::spr_mask_47, 2, 0);
    const int second = static_cast<int>(Num(maker, "hitbox"));
    // The second call makes a new instance instead of reusing the first, so an id saved before it
    // no longer names the maker's box.
    EXPECT_NE(first, second);
    // The room is stepped before the boxes are listed, so that the removal of the replaced one has
    // been carried out.
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_EQ(game.InstancesOf(object::o_hitbox_p), std::vector<int>{second});
    bool firstExists = true;
    RunOn(maker, [&] { firstExists = static_cast<bool>(game::instance_exists(first)); });
    EXPECT_FALSE(firstExists);

    CallOn(maker, twl_Script_deact_hitbox);
    EXPECT_EQ(Num(maker, "hitbox"), kNoone);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_TRUE(game.InstancesOf(object::o_hitbox_p).empty());
    // Already none: nothing happens.
    CallOn(maker, twl_Script_deact_hitbox);
    EXPECT_EQ(Num(maker, "hitbox"), kNoone);
}

// A hitbox destroyed by other means: sync does nothing, deact clears the id.
TEST_F(Actors, AHitboxGoneByOtherMeans) {
    const int maker = Player(100, 50, 0);
    Set(maker, "hb", object::o_hitbox_e);
    Set(maker, "hitbox", kNoone);
    CallOn(maker, twl_Script_act_hitbox, 10, 0, zandorin::sprite::spr_mask_47, 1, 0);
    // Destroying the box directly bypasses deact_hitbox, so the maker's hitbox variable still
    // holds the id of an instance that is gone.
    RunOn(static_cast<int>(Num(maker, "hitbox")), [] { game::instance_destroy(); });
    ASSERT_TRUE(game.Step(1)) << game.Error();
    CallOn(maker, twl_Script_sync_hitbox);
    CallOn(maker, twl_Script_deact_hitbox);
    EXPECT_EQ(Num(maker, "hitbox"), kNoone);
}

TEST_F(Actors, AHookFollowsUnmirrored) {
    const int maker = Player(100, 50, 0);
    Set(maker, "image_xscale", -1);
    const int hook = Place(object::o_hitbox_p, 0, 0);
    Set(hook, "dx", 30);
    Set(hook, "dy", -5);
    Set(maker, "hook", hook);
    CallOn(maker, twl_Script_sync_hook);
    // The maker faces left, yet the hook lands at 100 + 30 = 130 and not at 70: sync_hook adds dx
    // and dy without the scale that sync_hitbox applies.
    EXPECT_EQ(Num(hook, "x"), 130);
    EXPECT_EQ(Num(hook, "y"), 45);
    CallOn(maker, twl_Script_destroy_hook);
    EXPECT_EQ(Num(maker, "hook"), kNoone);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_TRUE(game.InstancesOf(object::o_hitbox_p).empty());
}

// ---- player lookups ----

TEST_F(Actors, PlayerLookupTable) {
    // Each row gives the players' positions and health, then the pick expected from each lookup.
    // The two lookups measure differently: with the enemy at (500, 100), a player at (530, 300) is
    // 30 away horizontally but about 202 in a straight line, while one at (450, 100) is 50 away
    // either way. find_near_player takes the first, nearest_player the second.
    struct Case {
        const char* what;
        double p0x, p0y, hp0;
        double p1x, p1y, hp1;  // p1x < 0: only one player
        int near;       // find_near_player's tag: 0, 1, -1 (noone) or -2 (instance_find's first)
        int nearest;    // nearest_player's result, the same way
    };
    // The enemy stands at (500, 100).
    const Case cases[] = {
        {"a tie goes to the first in instance order", 460, 100, 3, 540, 100, 3, -2, -2},
        {"horizontal against straight-line distance", 530, 300, 3, 450, 100, 3, 0, 1},
        {"a dead player is never chosen", 510, 100, 0, 600, 100, 3, 1, 1},
        {"999 or more away is out of reach", 1499, 100, 3, -1, 0, 0, -1, -1},
        {"998 away is within reach", 1498, 100, 3, -1, 0, 0, 0, 0},
        {"1000 away", 1500, 100, 3, -1, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Globals(c.hp0, c.hp1);
        const int enemy = Place(object::o_enemy, 500, 100);
        std::vector<int> players{Player(c.p0x, c.p0y, 0)};
        if (c.p1x >= 0) players.push_back(Player(c.p1x, c.p1y, 1));
        double first = 0;
        // The tie row needs the runtime's own instance order, so it is asked for here instead of
        // being assumed to match the order of placement.
        RunOn(enemy, [&] { first = game::instance_find(object::o_player, 0).AsReal(); });
        // Turns a row's code into an id. -2 must be tested before the general negative case, or it
        // would be read as noone.
        auto expected = [&](int which) { return which == -2 ? first : which < 0 ? kNoone : players[which]; };
        CallOn(enemy, twl_Script_find_near_player);
        EXPECT_EQ(Num(enemy, "tag"), expected(c.near));
        EXPECT_EQ(CallOn(enemy, twl_Script_nearest_player).AsReal(), expected(c.nearest));
        // The enemy joins the list only to be destroyed with the players; expected() indexes this
        // list and is not called after this point.
        players.push_back(enemy);
        for (int id : players) RunOn(id, [] { game::instance_destroy(); });
        // Lets the removals finish, so that the next row's lookups do not meet this row's players.
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
}

TEST_F(Actors, CheckTagAndFaceTag) {
    // Slot 0 has no health and slot 1 has 3, which makes the player with n 0 dead and the one with
    // n 1 alive.
    Globals(0, 3);
    const int enemy = Place(object::o_enemy, 500, 100);
    EXPECT_FALSE(CallOn(enemy, twl_Script_player_live, kNoone));
    EXPECT_FALSE(CallOn(enemy, twl_Script_player_live));
    Set(enemy, "tag", kNoone);
    EXPECT_FALSE(CallOn(enemy, twl_Script_check_tag)) << "no player at all";
    EXPECT_EQ(Num(enemy, "tag"), kNoone);

    // The dead player stands 20 away and the living one 200, so the result shows whether check_tag
    // chose by distance or by life.
    const int dead = Player(520, 100, 0);
    const int alive = Player(700, 100, 1);
    EXPECT_FALSE(CallOn(enemy, twl_Script_player_live, dead));
    EXPECT_TRUE(CallOn(enemy, twl_Script_player_live, alive));
    // The old target is dead: the nearest player, alive or not.
    EXPECT_TRUE(CallOn(enemy, twl_Script_check_tag));
    EXPECT_EQ(Num(enemy, "tag"), dead);
    // face_tag turns only towards a living target.
    Set(enemy, "image_xscale", -1);
    // The dead target is to the right, so turning would give 1; staying at -1 shows that no turn
    // was made.
    CallOn(enemy, twl_Script_face_tag);
    EXPECT_EQ(Num(enemy, "image_xscale"), -1);
    Set(enemy, "tag", alive);
    EXPECT_TRUE(CallOn(enemy, twl_Script_check_tag));
    EXPECT_EQ(Num(enemy, "tag"), alive) << "a living target stays";
    CallOn(enemy, twl_Script_face_tag);
    EXPECT_EQ(Num(enemy, "image_xscale"), 1);
    Set(alive, "x", 500);
    CallOn(enemy, twl_Script_face_tag);
    EXPECT_EQ(Num(enemy, "image_xscale"), -1) << "level with it faces left";
}

TEST_F(Actors, AddSpTable) {
    // sp0 and bp1 are the starting values, the expect fields those after add_sp. The gauge rises
    // by the full amount even when the points are cut off: 14 + 5 stops at 16, while the partner's
    // 3 becomes 8.
    struct Case {
        const char* what;
        bool two;
        int players;
        double sp0, bp1, amount;
        double expectSp0, expectBp1;
    };
    const Case cases[] = {
        {"capped at 16", false, 1, 14, 0, 5, 16, 0},
        {"two players, partner down: the revive gauge rises", true, 1, 14, 3, 5, 16, 8},
        {"the revive gauge is capped at 16 too", true, 1, 0, 14, 5, 5, 16},
        {"two players both alive: no revive gauge", true, 2, 0, 3, 5, 5, 3},
        {"no lower bound", false, 1, 2, 0, -5, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both health slots hold 3 in every row, so a partner who is down is represented here only
        // by having no player instance.
        Globals(3, 3, c.two);
        std::vector<int> ids;
        for (int i = 0; i < c.players; ++i) ids.push_back(Player(100 + 50 * i, 100, i));
        // Globals has just zeroed sp and bp, so the row's starting values must be written after
        // it.
        RunOn(ids[0], [&] {
            twl::global[game::sp][0] = c.sp0;
            twl::global[game::bp][1] = c.bp1;
        });
        CallOn(ids[0], twl_Script_add_sp, 0, c.amount);
        EXPECT_EQ(GlobalAt(game::sp, 0), c.expectSp0);
        EXPECT_EQ(GlobalAt(game::bp, 1), c.expectBp1);
        for (int id : ids) RunOn(id, [] { game::instance_destroy(); });
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
}

// ---- view tests and the stage clean-up ----

TEST_F(Actors, ViewTestTable) {
    // The camera at (1000, 500): the view spans x 1000..1400, y 500..740.
    // The tested instance: a 16 x 16 wall whose box is [x, x + 15] x [y, y + 15].
    struct Case {
        const char* what;
        double x, y;
        int in;
        // The two tests treat edges differently. A box with its top at 740, on the view's bottom
        // edge, is not in view but passes is_come under rule 4; at 741 it fails both. Under rules
        // 1 to 3 touching the edge is enough: at x 985 the box ends at 1000, which counts as
        // wholly left.
        bool inView, isCome;
    };
    const Case cases[] = {
        {"inside", 1100, 600, 0, true, true},
        {"right edge on the view's left edge: outside", 985, 600, 0, false, false},
        {"the same box with rule 1 (left of the view)", 985, 600, 1, false, true},
        {"rule 1 needs the box wholly left", 990, 600, 1, true, false},
        {"rule 2: left edge on the view's right edge", 1400, 600, 2, false, true},
        {"rule 2 needs the box wholly right", 1399, 600, 2, true, false},
        {"rule 3: wholly above", 1100, 485, 3, false, true},
        {"rule 3 below the top", 1100, 490, 3, true, false},
        {"rule 4 (any other): inside", 1100, 600, 4, true, true},
        {"rule 4: wholly below", 1100, 741, 4, false, false},
        {"rule 4: on the bottom edge", 1100, 740, 4, false, true},
        {"rule 2 out of the view's rows", 1400, 760, 2, false, false},
    };
    Camera(1000, 500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int e = Place(object::o_solid, c.x, c.y);
        Set(e, "in", c.in);
        EXPECT_EQ(static_cast<bool>(CallOn(e, twl_Script_in_view)), c.inView);
        EXPECT_EQ(static_cast<bool>(CallOn(e, twl_Script_is_come)), c.isCome);
        RunOn(e, [] { game::instance_destroy(); });
    }
}

TEST_F(Actors, ViewDirFacesTheCentreLine) {
    Camera(1000, 0);
    // The centre line is 1000 + 400 / 2 = 1200. An enemy exactly on it faces left, so only
    // positions strictly below 1200 give 1.
    const double xs[] = {1100, 1199.5, 1200, 1300};
    const double facing[] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        const int e = Place(object::o_enemy, xs[i], 100);
        CallOn(e, twl_Script_view_dir);
        EXPECT_EQ(Num(e, "image_xscale"), facing[i]) << xs[i];
    }
}

TEST_F(Actors, CleanStageRemovesWhatItListsAndNothingElse) {
    const int metEnemy = Place(object::o_enemy, 100, 100);
    const int waitingEnemy = Place(object::o_enemy, 120, 100);
    const int childEnemy = Place(object::o_enemy00, 140, 100);
    const int shot = Place(object::o_bullet_e, 160, 100);
    const int specialShot = Place(object::o_bullet_e, 180, 100);
    const int player = Player(200, 100, 0);
    const int wall = Place(object::o_solid, 220, 100);
    // The flags decide what goes: enemies with met set and shots with normal set are removed,
    // while their counterparts with 0 stay. The o_enemy00 instance shows that the sweep is not
    // limited to instances placed as o_enemy itself.
    Set(metEnemy, "met", 1);
    Set(waitingEnemy, "met", 0);
    Set(childEnemy, "met", 1);
    Set(shot, "normal", 1);
    Set(specialShot, "normal", 0);
    const int director = Place(object::o_stage, 0, 0);
    CallOn(director, twl_Script_clean_stage);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    std::vector<int> gone;
    for (const InstanceRecord& r : game.Destroyed()) gone.push_back(r.id);
    // Both lists are sorted because the order in which clean_stage destroys things is not part of
    // what is checked.
    std::sort(gone.begin(), gone.end());
    std::vector<int> expect{metEnemy, childEnemy, shot};
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(gone, expect);
    // Reading each survivor's own id back shows that it can still be reached after the step.
    for (int id : {waitingEnemy, specialShot, player, wall, director}) EXPECT_EQ(Num(id, "id"), id);
}

// ---- camera ----

TEST_F(Actors, CameraFunctions) {
    Camera(1000, 40);
    const int probe = Place(object::o_pausable, 0, 0);
    EXPECT_EQ(CallOn(probe, twl_Script_cam_x).AsReal(), 1000);
    EXPECT_EQ(CallOn(probe, twl_Script_cam_y).AsReal(), 40);
    // Adding 0 must leave both coordinates alone; the -15 below then gives 40 - 15 = 25.
    CallOn(probe, twl_Script_cam_y_add, 0);
    EXPECT_EQ(CallOn(probe, twl_Script_cam_x).AsReal(), 1000);
    EXPECT_EQ(CallOn(probe, twl_Script_cam_y).AsReal(), 40);
    CallOn(probe, twl_Script_cam_y_add, -15);
    EXPECT_EQ(CallOn(probe, twl_Script_cam_y).AsReal(), 25);

    // x_in_cam keeps x between the view's edges drawn in by the margin: with the camera at 1000
    // and margin 16, from 1016 to 1384. The result is 1 at or beyond the left limit, -1 at or
    // beyond the right one and 0 between. With margin 250 the limits cross, 1250 on the left and
    // 1150 on the right, and x ends at 1150.
    struct Case {
        double x, margin, expectX, result;
    };
    const Case cases[] = {
        {900, 16, 1016, 1}, {1500, 16, 1384, -1}, {1200, 16, 1200, 0}, {1016, 16, 1016, 1},
        {1384, 16, 1384, -1}, {1200, 250, 1150, -1},  // left above right: the clamp gives right
    };
    for (const Case& c : cases) {
        const int e = Place(object::o_enemy, c.x, 100);
        EXPECT_EQ(CallOn(e, twl_Script_x_in_cam, c.margin).AsReal(), c.result) << c.x << " margin " << c.margin;
        // The function also writes the limited position back into the caller's x, so both its
        // result and this side effect are checked.
        EXPECT_EQ(Num(e, "x"), c.expectX) << c.x << " margin " << c.margin;
    }
}

}  // namespace
}  // namespace Actors_test
}  // namespace libtest
