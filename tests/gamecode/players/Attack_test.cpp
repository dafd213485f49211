// Attack selection over weapon, posture and direction, the attack starts
// (facing, mask, hook and hitbox removed), restarts and refused calls; and
// the attachments: blades placed in front, after-images, stop.
#include <string>

#include "gamecode/players/CharacterFixture.h"

namespace playertest {
namespace Attack_test {
namespace {

using twl::Value;
using twl::me;

class Attack : public CharacterTest {
protected:
    void SetUp() override {
        CharacterTest::SetUp();
        g_hold_step = true;
    }
};

// A state of each posture to attack from: 2 ground ... 6 flying.
const char* RestState(int posture) {
    switch (posture) {
    case 2: return "stand";
    case 3: return "jump";
    case 4: return "hang";
    case 5: return "climb";
    default: return "fly";
    }
}

TEST_F(Attack, TheWeaponPostureAndDirectionPickTheState) {
    struct Case {
        int wpn, posture, yi, xi;
        const char* expect;
    };
    const Case cases[] = {
        // sword
        {0, 2, 0, 0, "sword"}, {0, 2, 1, 1, "ssword"}, {0, 2, -1, 0, "sword"}, {0, 3, 1, 0, "asword"},
        {0, 4, 1, 0, "hsword"}, {0, 5, -1, 0, "csword"}, {0, 6, 0, 1, "fsword"},
        // hook
        {1, 2, 1, 0, "shook"}, {1, 2, 1, -1, "shook"}, {1, 2, -1, 1, "hook45"}, {1, 2, -1, -1, "hook45"},
        {1, 2, -1, 0, "hook90"}, {1, 2, 0, 0, "hook"}, {1, 2, 0, 1, "hook"},
        {1, 3, -1, 1, "ahook45"}, {1, 3, -1, 0, "ahook90"}, {1, 3, 1, 0, "ahook45d"}, {1, 3, 1, -1, "ahook45d"},
        {1, 3, 0, 1, "ahook"}, {1, 4, 1, 0, "hhook45d"}, {1, 4, -1, 0, "hhook"}, {1, 4, 0, 1, "hhook"},
        {1, 5, -1, 0, "chook"}, {1, 6, 1, 0, "fhook"},
        // second sword: only down on the ground counts
        {2, 2, 1, 0, "ssword2"}, {2, 2, -1, 1, "sword2"}, {2, 3, 1, 0, "asword2"}, {2, 4, 1, 0, "hsword2"},
        {2, 5, 1, 0, "csword2"}, {2, 6, -1, 0, "fsword2"},
        // second hook
        {3, 2, 1, 0, "shook2"}, {3, 2, -1, 0, "hook2"}, {3, 3, -1, 0, "ahook2"}, {3, 4, 1, 0, "hhook2"},
        {3, 5, -1, 0, "chook2"}, {3, 6, 1, 1, "fhook2"},
        // no such weapon: nothing happens
        {4, 2, 0, 0, "stand"}, {-1, 3, 0, 0, "jump"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wpn " << c.wpn << " posture " << c.posture << " yi " << c.yi << " xi "
                                        << c.xi);
        const int boy = Boy(200, 200, 0, 1);
        SetPlayerGlobal(game::wpn, 0, c.wpn);
        RunOn(boy, [&] {
            game::Call(twl_Script_anim_switch, RestState(c.posture));
            me[game::yi] = c.yi;
            me[game::xi] = c.xi;
            me[game::to_attack]();
        });
        const std::string expect = c.expect;
        EXPECT_EQ(Text(boy, "anim"), expect);
        const bool attacked = expect != RestState(c.posture);
        const bool squat = expect == "ssword" || expect == "ssword2" || expect == "shook" || expect == "shook2";
        if (attacked) {
            EXPECT_EQ(Num(boy, "mask_index"), squat ? 191 : 47);
            EXPECT_EQ(Num(boy, "image_xscale"), c.xi != 0 ? c.xi : 1);
        }
        RunOn(boy, [] { game::instance_destroy(); });
    }
}

TEST_F(Attack, NoPostureNoAttack) {
    const int boy = Boy(200, 200);
    RunOn(boy, [] {
        game::Call(twl_Script_anim_switch, "stand");
        me[game::anim_event] = 7;
        me[game::to_attack]();
    });
    EXPECT_EQ(Text(boy, "anim"), "stand");
}

// Attacking again in the same state starts the swing over and runs its start
// again: the new facing, the standing mask, the old hook and hitbox gone.
TEST_F(Attack, AttackingAgainRestartsTheSwing) {
    const int boy = Boy(200, 200);
    const int hook = Place(zandorin::object::o_hitbox_p, 0, 0);
    RunOn(boy, [&] {
        game::Call(twl_Script_anim_switch, "sword");
        me[game::anim_index] = 2;
        me[game::anim_time] = 12;
        me[game::mask_index] = 191;
        game::Call(twl_Script_act_hitbox, 15, -20, 171, 1, 0);
        me[game::hook] = hook;
        me[game::xi] = -1;
        me[game::to_attack]();
    });
    EXPECT_EQ(Text(boy, "anim"), "sword");
    EXPECT_EQ(Num(boy, "anim_index"), 0);
    EXPECT_EQ(Num(boy, "anim_time"), 0);
    EXPECT_EQ(Num(boy, "image_index"), 19);
    EXPECT_EQ(Num(boy, "image_xscale"), -1);
    EXPECT_EQ(Num(boy, "mask_index"), 47);
    EXPECT_EQ(Num(boy, "hitbox"), -4);
    EXPECT_EQ(Num(boy, "hook"), -4);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_TRUE(game.InstancesOf(zandorin::object::o_hitbox_p).empty());
}

class Attachments : public Attack {};

// create_aura(dx, dy, object, time): dx mirrored by the facing, dy as given;
// the new instance's init gets (n, facing, time).
TEST_F(Attachments, BladesArePlacedInFrontOfThePlayer) {
    struct Case {
        double x, y, facing, dx, dy;
        int object;
        double time, ex, ey;
    };
    const Case cases[] = {
        {100, 50, -1, 15, -20, 201, 3, 85, 30},
        {100, 50, 1, 15, -20, 201, 3, 115, 30},
        {200, 120, -1, 2, -23, 58, 9, 198, 97},
        {200, 120, 1, 2, -23, 58, 6, 202, 97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.object << " facing " << c.facing);
        g_inits.clear();
        const int boy = Boy(c.x, c.y, 1, c.facing);
        RunOn(boy, [&] { me[game::create_aura](c.dx, c.dy, c.object, c.time); });
        ASSERT_EQ(g_inits.size(), 1u);
        EXPECT_EQ(g_inits[0].object, c.object);
        EXPECT_EQ(g_inits[0].x, c.ex);
        EXPECT_EQ(g_inits[0].y, c.ey);
        EXPECT_EQ(g_inits[0].args, (std::vector<double>{1, c.facing, c.time}));
        RunOn(boy, [] { game::instance_destroy(); });
    }
}

TEST_F(Attachments, AnAfterImageHoldsThisMomentsPose) {
    const int boy = Boy(120, 180, 0, -1);
    RunOn(boy, [] {
        game::Call(twl_Script_anim_switch, "rush");
        me[game::anim_index] = 1;
        me[game::image_index] = 11;
        me[game::create_shadow]();
    });
    const auto shadows = game.InstancesOf(zandorin::object::o_boy_shadow);
    ASSERT_EQ(shadows.size(), 1u);
    const int s = shadows[0];
    EXPECT_EQ(Num(s, "x"), 120);
    EXPECT_EQ(Num(s, "y"), 180);
    EXPECT_EQ(Num(s, "image_xscale"), -1);
    EXPECT_EQ(Num(s, "image_index"), 11);
    EXPECT_EQ(Text(s, "anim"), "rush");
    EXPECT_EQ(Num(s, "anim_index"), 1);
    // It does not follow the player afterwards.
    Set(boy, "x", 200);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_EQ(Num(s, "x"), 120);
}

// stop(): a ground state (attacks included) becomes "stand"; other postures
// keep theirs; invulnerability ends in every case.
TEST_F(Attachments, StopCalmsThePlayer) {
    struct Case {
        const char* state;
        const char* expect;
    };
    const Case cases[] = {{"sword", "stand"}, {"walk", "stand"}, {"stand", "stand"}, {"jump", "jump"},
                          {"hang", "hang"},   {"climb", "climb"}, {"fly", "fly"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const int boy = Boy(200, 200);
        RunOn(boy, [&] {
            game::Call(twl_Script_anim_switch, c.state);
            me[game::miss] = 1;
            me[game::miss_time] = 500;
            me[game::stop]();
        });
        EXPECT_EQ(Text(boy, "anim"), c.expect);
        EXPECT_EQ(Num(boy, "miss"), 0);
        EXPECT_EQ(Num(boy, "miss_time"), 0);
        RunOn(boy, [] { game::instance_destroy(); });
    }
}

}  // namespace
}  // namespace Attack_test
}  // namespace playertest
