// A thrown hook striking: the tip a player throws is a player projectile to
// the enemy it touches (its damage 1, its hit sound 51), and neither the hit
// nor a wall takes it away; only the player's own state does.
#include <vector>

#include "gamecode/players/ShotFixture.h"

namespace movetest {
namespace HookStrike_test {
namespace {

namespace object = zandorin::object;
constexpr int kNoone = -4;

class HookStrike : public ShotTest {
protected:
    int Thrower() {
        Floor(201);
        const int boy = Boy(100, 200);
        Born();
        SetGlobalAt(game::wpn, 0, 1);
        return boy;
    }
    int Hook(int boy) const { return static_cast<int>(Num(boy, "hook")); }
};

// A level-0 hook from (100, 200) facing right reaches (138, 178): an enemy
// standing at (140, 190) is struck once by that tip and loses 1 hit point.
TEST_F(HookStrike, TheTipHurtsAnEnemyAndStaysOut) {
    const int boy = Thrower();
    const int enemy = Enemy(140, 190, 5);
    const int64_t start = game.Frame();
    std::vector<int> tips;
    Steps(
        10, [](int step) { return Keys{.attack = step == 1}; },
        [&](int s) {
            if (s < 8) {
                EXPECT_EQ(Num(enemy, "hp"), 5) << s;
            } else {
                tips.push_back(Hook(boy));
            }
        });
    EXPECT_EQ(Num(enemy, "hp"), 4);
    EXPECT_FALSE(SoundSteps(51, start).empty());
    // Steps 8, 9 and 10 keep the first tip: the hit did not remove it.
    ASSERT_EQ(tips.size(), 3u);
    EXPECT_NE(tips[0], kNoone);
    EXPECT_EQ(tips[1], tips[0]);
    EXPECT_EQ(tips[2], tips[0]);
    EXPECT_TRUE(Alive(tips[0]));
}

// A wall where the tip lands does not take the hook away either.
TEST_F(HookStrike, AWallDoesNotStopTheHook) {
    const int boy = Thrower();
    Wall(134, 170);
    Steps(9, [](int step) { return Keys{.attack = step == 1}; });
    const int tip = Hook(boy);
    ASSERT_NE(tip, kNoone);
    EXPECT_TRUE(Alive(tip));
    EXPECT_EQ(Count(object::o_blt_p00), 1);
    Steps(11);
    EXPECT_EQ(Text(boy, "anim"), "stand");
    EXPECT_EQ(Count(object::o_blt_p00), 0);
}

}  // namespace
}  // namespace HookStrike_test
}  // namespace movetest
