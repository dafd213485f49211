// The game's names list (game/manifest/names.json, declared in the generated
// GameNames.h): loaded with the game, every variable record holds an id of
// its own (builtin names their builtin's), every builtin function the list
// names exists, and names the C library also has (time, floor, abs) are the
// game's.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "GameLinkage.h"
#include "GameNames.h"
#include "harness/GameHarness.h"
#include "script/Code_Variable.h"
#include "script/Variable_BuiltIn.h"

namespace GameNames_test {
namespace {

class GameNames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(harness.Load(TW_GAME_DATA, GameLinkage_Fill)) << harness.Error(); }
    GameHarness harness;
};

TEST_F(GameNames, EveryVariableOfTheListHoldsAnIdOfItsOwn) {
    ASSERT_GT(game::kVariableCount, 0);
    std::map<int, std::string> byId;
    for (int i = 0; i < game::kVariableCount; ++i) {
        const twl::Variable& v = *game::kVariables[i];
        const std::string name = v.record.name;
        ASSERT_GE(v.Id(), 0) << name;
        auto [it, fresh] = byId.emplace(v.Id(), name);
        EXPECT_TRUE(fresh) << name << " has the id of " << it->second;
        const int builtin = BuiltinVar_Find(name.c_str());
        if (builtin >= 0) {
            EXPECT_EQ(v.Id(), builtin) << name;
        } else {
            EXPECT_GE(v.Id(), VARIABLE_ID_BASE) << name;
        }
    }
}

TEST_F(GameNames, EveryBuiltinFunctionOfTheListExists) {
    ASSERT_GT(game::kFunctionCount, 0);
    for (int i = 0; i < game::kFunctionCount; ++i) {
        const std::string name = game::kFunctions[i]->record.name;
        EXPECT_GE(game::kFunctions[i]->Id(), 0) << name << " is no builtin";
    }
}

TEST_F(GameNames, CLibraryNamesAreGameVariables) {
    ASSERT_TRUE(harness.EnterRoomWithControllers(zandorin::room::r_logo)) << harness.Error();
    // The game's step counter is called time: written through its record,
    // read back by name.
    twl::global[game::time] = 12;
    EXPECT_EQ(harness.GlobalNumber("time"), 12.0);
    // floor and abs are the builtins.
    EXPECT_EQ(game::floor(2.5).AsReal(), 2.0);
    EXPECT_EQ(game::abs(-4).AsReal(), 4.0);
}

}
}  // namespace GameNames_test  // namespace
