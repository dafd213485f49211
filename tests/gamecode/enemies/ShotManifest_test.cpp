// Every enemy shot of the manifest (o_blt_e*, the emitters o_blt_e*_hat
// aside) descends from the shot parent and has code for every event it and
// its ancestors list; the emitters have their code and are no shots. Each
// shot is then made and initialised as a shooter makes it without a script
// error.
#include <cmath>
#include <string>

#include "gamecode/enemies/EnemyFixture.h"
#include "harness/GameCode.h"
#include "world/Object_Main.h"

namespace enemytest {
namespace ShotManifest_test {
namespace {

bool IsEmitter(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, "_hat") == 0; }

TEST_F(EnemyTest, EveryEnemyShotHasItsCode) {
    const int parent = zandorin::object::o_bullet_e;
    int shots = 0, emitters = 0;
    for (int i = 0; i < Object_GetCount(); ++i) {
        const CObjectDef* def = Object_Get(i);
        if (def == nullptr || def->name == nullptr) continue;
        const std::string name = def->name;
        if (name.rfind("o_blt_e", 0) != 0) continue;
        SCOPED_TRACE(name);
        std::string missing;
        for (const std::string& e : GameCode_Unwritten(i, GameLinkage_Written)) missing += " " + e;
        EXPECT_EQ(missing, "");
        if (IsEmitter(name)) {
            ++emitters;
            EXPECT_FALSE(Object_HasAncestor(def, parent));
            continue;
        }
        ++shots;
        EXPECT_TRUE(Object_HasAncestor(def, parent));
        // Made with create as a shooter makes it: the parent's fields are there.
        const int id = game.CreateInstance(i, 200, 100);
        ASSERT_GE(id, 0) << game.Error();
        EXPECT_EQ(Num(id, "normal") == 0 || Num(id, "normal") == 1, true);
        EXPECT_FALSE(std::isnan(Num(id, "ap")));
        EXPECT_FALSE(std::isnan(Num(id, "xd")));
        RunOn(id, [] { game::instance_destroy(); });
    }
    EXPECT_EQ(shots, 63);
    EXPECT_EQ(emitters, 4);
}

}  // namespace
}  // namespace ShotManifest_test
}  // namespace enemytest
