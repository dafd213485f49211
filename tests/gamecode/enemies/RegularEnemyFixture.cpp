#include "gamecode/enemies/RegularEnemyFixture.h"

#include "shell/GameOptions.h"

namespace enemytest {

// The step counter starts at 1: at 0 an enemy's hit-stop (until step 0)
// would still hold it.
void RegularEnemyTest::SetUp() { StartOn(EnemyLinkage, 1); }

int RegularEnemyTest::Wall(double x, double y, double w, double h) {
    // The placeholder wall block is 16 x 16.
    const int id = Place(zandorin::object::o_solid, x, y);
    if (id < 0) return id;
    Set(id, "image_xscale", w / 16);
    Set(id, "image_yscale", h / 16);
    return id;
}

int RegularEnemyTest::Placed(int object, double x, double y) { return Place(object, x, y + 1); }

void RegularEnemyTest::SetTag(int id, int target) { Set(id, "tag", target); }

void RegularEnemyTest::SetPlayerHp(int n, double hp) {
    RunOn(m_anchor, [&] { twl::global[game::hp][n] = hp; });
}

}  // namespace enemytest
