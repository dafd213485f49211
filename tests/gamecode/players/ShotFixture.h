// The player projectiles on the harness: the player fixture (MoveFixture.h)
// with the game's own code of the projectile parent and its children, the
// enemies (a bare o_enemy is a target with hit points) and the
// guard spark kept as well. The step counter `time` advances by one before
// every frame that Steps() runs, as the game's clock does.
#pragma once
#include <initializer_list>
#include <vector>

#include "gamecode/players/MoveFixture.h"

namespace movetest {

int ShotLinkage(CompiledCodeLinkage* linkage);

class ShotTest : public PlayerTest {
protected:
    ShotTest() { m_linkage = &ShotLinkage; }
    // The player fixture's set-up, and no sub-weapon held by either player.
    void SetUp() override;

    // An instance made from the test (its Create has run).
    int Make(int object, double x, double y);
    // Calls the instance's init with the arguments.
    void Init(int id, std::initializer_list<double> args);
    // A bare enemy (o_enemy) with the standing mask, touchable, hp as given.
    int Enemy(double x, double y, double hp, bool guard = false);
    // A wall block (o_wall) at (x, y).
    int Wall(double x, double y);
    // Frames with the step counter advancing; keys as Play's.
    void Steps(int frames, const std::function<Keys(int)>& keys = {}, const std::function<void(int)>& after = {});
    double Clock() const { return m_clock; }
    // The instances of the object made after harness frame since, in order.
    std::vector<int> MadeSince(int object, int64_t since) const;
    // Whether the instance still exists (not destroyed).
    static bool Alive(int id);
    int Count(int object) const { return static_cast<int>(game.InstancesOf(object).size()); }

private:
    double m_clock = 0;
};

}  // namespace movetest
