// The regular enemies on the harness: the enemy fixture (EnemyFixture.h),
// which runs every enemy's own code, started at step 1, and helpers to build a fixture room of o_plat floors and o_solid walls (16 x 16 blocks).
// Enemies are placed with their feet on a floor: their Create lifts them one
// row, so an enemy placed at a floor's top row stands on it.
#pragma once
#include "gamecode/enemies/EnemyFixture.h"

namespace enemytest {

class RegularEnemyTest : public EnemyTest {
protected:
    void SetUp() override;

    // A wall block (o_solid) stretched to w x h pixels with its top-left at (x, y).
    int Wall(double x, double y, double w, double h);
    // The enemy of the object with its feet on row y (placed at y + 1).
    int Placed(int object, double x, double y);
    void SetTag(int id, int target);
    void SetPlayerHp(int n, double hp);
};

}  // namespace enemytest
