// The thrown and standing enemy shots against the game's own player code (the
// player fixture, players/MoveFixture.h, keeping every enemy, their hitboxes,
// shots and the effects): the standing hazard's block stops a walking
// player.
#include "gamecode/players/MoveFixture.h"

namespace movetest {
namespace ThrownShotsPlayer_test {
namespace {

namespace object = zandorin::object;

int ShotsLinkage(CompiledCodeLinkage* linkage) { return PlayerLinkageKeeping(linkage, {TW_FIGHT_ROOM_OBJECTS}); }

constexpr double kFloor = 201;  // feet on row 200

class ThrownShotsPlayer : public PlayerTest {
protected:
    ThrownShotsPlayer() { m_linkage = &ShotsLinkage; }
    int Make(int object, double x, double y) {
        const int id = game.CreateInstance(object, static_cast<float>(x), static_cast<float>(y));
        EXPECT_GE(id, 0) << game.Error();
        return id;
    }
};

// A player holding right walks up to the block (its top-left where the
// hazard stands, 64 x 32) and stays against it; the hazard, above the
// player's head, does not touch it.
TEST_F(ThrownShotsPlayer, StandingHazardBlockStopsAWalkingPlayer) {
    Floor(kFloor);
    const int b = Boy(100, kFloor - 1);
    Born();
    Make(object::o_blt_e24, 200, 170);
    Play(120, [](int) { return Keys{.right = true}; });
    EXPECT_FALSE(game.Failed()) << game.Error();
    const double x = Num(b, "x");
    EXPECT_GT(x, 180);
    EXPECT_LE(x + Num(b, "hw"), 200);
    EXPECT_EQ(GlobalAt(game::hp, 0), 16);
}

}  // namespace
}  // namespace ThrownShotsPlayer_test
}  // namespace movetest
