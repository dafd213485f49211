// The same names declared in several translation units, in different orders,
// with builtin names first, in the middle and last: after the game is loaded
// every record of a name holds one id, no two names share one, and every
// write through one unit's record is read back through every other unit's
// record of the name (and through no record of another name).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "script/Code_Variable.h"
#include "twl/Twl.h"
#include "script/Variable_BuiltIn.h"
#include "script/aliasing/AliasUnits.h"
#include "support/GameFile.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Run_Main.h"

namespace NameAliasing_test {

using namespace twl;

namespace {
// Builtin first and last.
TWL_VARIABLE(x);
TWL_VARIABLE(probe_width);
TWL_VARIABLE(probe_speed);
TWL_VARIABLE(yspd);
TWL_VARIABLE(y);

const char* const kNames[] = {"x", "probe_width", "probe_speed", "yspd", "y"};
constexpr int kNameCount = 5;

std::vector<std::vector<const Variable*>> Units() {
    return {{&x, &probe_width, &probe_speed, &yspd, &y}, AliasUnitB(), AliasUnitC(), AliasUnitD()};
}

// One room with one instance of one object, 100001.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object probe;
    probe.name = "o_probe";
    twdata::AddObjects(w, {probe});
    twdata::Room room;
    room.name = "rm_probe";
    room.speed = 60;
    room.instances = {{.x = 4, .y = 8, .object = 0, .id = 100001}};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class NameAliasing : public WorldGameTest {
protected:
    void SetUp() override {
        // x and y are the builtin instance variables.
        BuiltinVar_Reset();
        BuiltinVar_Init();
        LoadGame(WriteGame(), Link);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
    }
};

TEST_F(NameAliasing, EveryRecordOfANameHoldsTheNamesOwnId) {
    const auto units = Units();
    std::set<int> ids;
    for (int k = 0; k < kNameCount; ++k) {
        const int id = units[0][k]->Id();
        EXPECT_GE(id, 0) << kNames[k];
        const bool builtin = k == 0 || k == kNameCount - 1;
        EXPECT_EQ(id >= 0 && id < VARIABLE_ID_BASE, builtin) << kNames[k] << " " << id;
        if (builtin) {
            EXPECT_STREQ(BuiltinVar_GetName(id), kNames[k]);
        }
        ids.insert(id);
        for (size_t u = 1; u < units.size(); ++u)
            EXPECT_EQ(units[u][k]->Id(), id) << kNames[k] << " in unit " << u;
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(kNameCount));
}

TEST_F(NameAliasing, EveryWriteIsReadBackThroughEveryUnitsRecords) {
    const auto units = Units();
    Instance probe(Instance_FindById(100001));
    ASSERT_NE(probe.p, nullptr);
    for (size_t from = 0; from < units.size(); ++from) {
        for (size_t to = 0; to < units.size(); ++to) {
            // Distinct values for every name through one unit ...
            for (int k = 0; k < kNameCount; ++k)
                probe[*units[from][k]] = static_cast<double>(100 * from + 10 * to + k + 1);
            // ... each read back, through the other unit, under its own name.
            for (int k = 0; k < kNameCount; ++k) {
                const Value v = probe[*units[to][k]];
                EXPECT_EQ(v.AsReal(), static_cast<double>(100 * from + 10 * to + k + 1))
                    << kNames[k] << " written through unit " << from << ", read through unit " << to;
            }
            // The builtins are the instance's own position.
            EXPECT_EQ(probe.p->x, static_cast<float>(100 * from + 10 * to + 1));
            EXPECT_EQ(probe.p->y, static_cast<float>(100 * from + 10 * to + kNameCount));
        }
    }
}

// A name declared at namespace scope in two files is one definition.
TEST_F(NameAliasing, AnInlineDeclarationInTwoFilesIsOneRecord) {
    EXPECT_EQ(AliasSharedB(), AliasSharedC());
    EXPECT_GE(AliasSharedB()->Id(), VARIABLE_ID_BASE);
}

}  // namespace

}  // namespace NameAliasing_test
