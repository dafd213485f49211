// The player's frame: controls read for its own player unless the director
// holds lock or the player is down, the pit below the view, the camera
// clamp, the hitbox and hook kept attached, and the clean-up.
#include <vector>

#include "gamecode/players/CharacterFixture.h"

namespace playertest {
namespace Frame_test {
namespace {

using twl::Value;
using twl::me;

ZVObjectBase* Me() { return reinterpret_cast<ZVObjectBase*>(twl::me.Get()); }

struct Inputs {
    double xi, yi, at, jp, jp1, rs, ct;
};

Inputs Read(const GameHarness& game, int id) {
    return Inputs{game.InstanceNumber(id, "xi"),  game.InstanceNumber(id, "yi"), game.InstanceNumber(id, "at"),
                  game.InstanceNumber(id, "jp"),  game.InstanceNumber(id, "jp1"), game.InstanceNumber(id, "rs"),
                  game.InstanceNumber(id, "ct")};
}

class Frame : public CharacterTest {};

TEST_F(Frame, ControlsAreReadUnlessLockedOrDown) {
    Floor(201);
    const Pad all{0, 1, 0, 1, 1, 1, 1, 1, 1};  // right, down and every button
    struct Case {
        const char* what;
        Pad pad;
        double lock, hp;
        Inputs expect;
    };
    const Case cases[] = {
        {"everything held", all, 0, 16, {1, 1, 1, 1, 1, 1, 1}},
        {"left and up", Pad{1, 0, 1, 0}, 0, 16, {-1, -1, 0, 0, 0, 0, 0}},
        {"left with right, up with down", Pad{1, 1, 1, 1}, 0, 16, {0, 0, 0, 0, 0, 0, 0}},
        {"only the dash", Pad{0, 0, 0, 0, 0, 0, 0, 1, 0}, 0, 16, {0, 0, 0, 0, 0, 1, 0}},
        {"director holds lock", all, 1, 16, {0, 0, 0, 0, 0, 0, 0}},
        {"player down", all, 0, 0, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int boy = Boy(200, 200);
        SetStage("lock", c.lock);
        SetPlayerGlobal(game::hp, 0, c.hp);
        g_pad[0] = c.pad;
        ASSERT_TRUE(game.Step(1)) << game.Error();
        const Inputs got = Read(game, boy);
        EXPECT_EQ(got.xi, c.expect.xi);
        EXPECT_EQ(got.yi, c.expect.yi);
        EXPECT_EQ(got.at, c.expect.at);
        EXPECT_EQ(got.jp, c.expect.jp);
        EXPECT_EQ(got.jp1, c.expect.jp1);
        EXPECT_EQ(got.rs, c.expect.rs);
        EXPECT_EQ(got.ct, c.expect.ct);
        // The state machine steps all the same.
        EXPECT_EQ(Num(boy, "anim_time"), 1);
        RunOn(boy, [] { game::instance_destroy(); });
    }
}

TEST_F(Frame, EachCharacterReadsItsOwnPlayer) {
    const int first = Boy(150, 200, 0);
    const int second = Boy(250, 200, 1);
    g_pad[1].left = 1;
    g_pad[1].attack = 1;
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_EQ(Num(first, "xi"), 0);
    EXPECT_EQ(Num(first, "at"), 0);
    EXPECT_EQ(Num(second, "xi"), -1);
    EXPECT_EQ(Num(second, "at"), 1);
}

// get_hurt as the pit calls it: the arguments of every call.
std::vector<std::vector<double>> g_hurts;
RValue& RecordHurt(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("test_get_hurt", self, result);
    twl::Code body(frame, self, other);
    std::vector<double> call;
    for (int i = 0; i < argc; ++i) call.push_back(args[i]->AsReal());
    g_hurts.push_back(call);
    return result;
}

// The view's top is at 0: the pit begins more than 264 pixels down. Neither
// miss nor miss_time protects; a dying player is left alone.
TEST_F(Frame, ThePitHurtsBelowTheView) {
    struct Case {
        double y;
        const char* state;
        double miss, miss_time;
        bool hurt;
    };
    const Case cases[] = {
        {264, "stand", 0, 0, false}, {265, "stand", 0, 0, true},  {265, "stand", 1, 1000, true},
        {300, "die", 0, 0, false},   {264.5, "jump", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << " " << c.state);
        g_hurts.clear();
        const int boy = Boy(200, c.y);
        RunOn(boy, [&] {
            game::Call(twl_Script_anim_switch, c.state);
            me[game::get_hurt] = twl::Method(&RecordHurt, Me());
            me[game::miss] = c.miss;
            me[game::miss_time] = c.miss_time;
        });
        g_hold_step = false;
        ASSERT_TRUE(game.Step(1)) << game.Error();
        if (c.hurt) {
            ASSERT_EQ(g_hurts.size(), 1u);
            EXPECT_EQ(g_hurts[0], (std::vector<double>{4, 1}));
        } else {
            EXPECT_TRUE(g_hurts.empty());
        }
        RunOn(boy, [] { game::instance_destroy(); });
    }
}

// The view is 400 x 240 at (0, 0): x is kept in 8 .. 392, y at 4 or below,
// unless the director moves the players itself.
TEST_F(Frame, TheCameraHoldsThePlayer) {
    struct Case {
        double x, y, automatic;
        double ex, ey;
    };
    const Case cases[] = {
        {7, 100, 0, 8, 100},   {8, 100, 0, 8, 100},     {393, 100, 0, 392, 100}, {200, 3, 0, 200, 4},
        {200, -50, 0, 200, 4}, {7, 3, 1, 7, 3},         {393, 100, 1, 393, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " auto " << c.automatic);
        const int floor = Floor(c.y + 1);
        const int boy = Boy(c.x, c.y);
        RunOn(boy, [] { game::Call(twl_Script_anim_switch, "stand"); });
        SetStage("auto", c.automatic);
        ASSERT_TRUE(game.Step(1)) << game.Error();
        EXPECT_EQ(Num(boy, "x"), c.ex);
        EXPECT_EQ(Num(boy, "y"), c.ey);
        RunOn(boy, [] { game::instance_destroy(); });
        RunOn(floor, [] { game::instance_destroy(); });
    }
}

// The hitbox follows at its offset mirrored by the facing; the hook keeps
// the offset it was made with.
TEST_F(Frame, HitboxAndHookFollowThePlayer) {
    Floor(201);
    const int boy = Boy(200, 200);
    const int hook = Place(zandorin::object::o_hitbox_p, 0, 0);
    Set(hook, "dx", 10);
    Set(hook, "dy", -5);
    RunOn(boy, [&] {
        game::Call(twl_Script_anim_switch, "stand");
        game::Call(twl_Script_act_hitbox, 15, -20, 171, 1, 0);
        me[game::hook] = hook;
    });
    const int hitbox = static_cast<int>(Num(boy, "hitbox"));
    Set(boy, "image_xscale", -1);
    Set(boy, "x", 150);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_EQ(Num(hitbox, "x"), 150 - 15);
    EXPECT_EQ(Num(hitbox, "y"), 200 - 20);
    EXPECT_EQ(Num(hitbox, "image_xscale"), 1) << "the mask keeps the facing it was made with";
    EXPECT_EQ(Num(hook, "x"), 160);
    EXPECT_EQ(Num(hook, "y"), 195);
}

TEST_F(Frame, CleanUpTakesTheHitboxAndHookAlong) {
    const int boy = Boy(200, 200);
    const int hook = Place(zandorin::object::o_hitbox_p, 0, 0);
    RunOn(boy, [&] {
        game::Call(twl_Script_act_hitbox, 15, -20, 171, 1, 0);
        me[game::hook] = hook;
    });
    const int hitbox = static_cast<int>(Num(boy, "hitbox"));
    ASSERT_GE(hitbox, 100000);
    RunOn(boy, [] { game::instance_destroy(); });
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_TRUE(game.InstancesOf(zandorin::object::o_hitbox_p).empty());
    EXPECT_TRUE(game.InstancesOf(zandorin::object::o_boy).empty());
}

}  // namespace
}  // namespace Frame_test
}  // namespace playertest
