#include "gamecode/enemies/RegularEnemyFixture.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "shell/GameOptions.h"

namespace enemytest {

namespace {
bool Kept(const char* name) {
    static const char* const kOwn[] = {"twl_Object_o_enemy01_", "twl_Object_o_enemy02_", "twl_Object_o_enemy05_"};
    if (name == nullptr) return false;
    for (const char* k : kOwn)
        if (std::strncmp(name, k, std::strlen(k)) == 0) return true;
    return false;
}
}  // namespace

int RegularEnemyLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    std::vector<std::pair<uint32_t, void*>> own;
    for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i)
        if (Kept(linkage->scripts[i].name)) own.emplace_back(i, linkage->scripts[i].function);
    EnemyLinkage(linkage);
    for (const auto& e : own) linkage->scripts[e.first].function = e.second;
    return 0;
}

// The step counter starts at 1: at 0 an enemy's hit-stop (until step 0)
// would still hold it.
void RegularEnemyTest::SetUp() { StartOn(RegularEnemyLinkage, 1); }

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
