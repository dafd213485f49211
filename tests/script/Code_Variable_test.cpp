// Variable name tables: ids of declared, legacy and run-time names, name
// lookups in both directions, builtin names taking precedence, lazy creation
// and growth of the name map.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "script/Code_Variable.h"
#include "script/Variable_BuiltIn.h"
#include "support/Values.h"

namespace Code_Variable_test {

namespace {

// Checks how variable names are turned into ids and back. A name may be a builtin variable,
// identified by its table index, a global with a slot number, or an instance variable, whose id is
// 100000 plus its position. Names enter through declaration or at run time, and a map leads from
// name to id, while separate lists serve the way back. All of this is global state, so the fixture
// wipes it around each test. The stub accessors only fill the builtin entries; the tests look at
// ids, not at values.
bool NoGet(CInstance*, int, RValue*) { return true; }
bool NoSet(CInstance*, int, const RValue*) { return true; }

// Every test starts with no tables at all, as at process start.
class VariableNames : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The code format is reset too, because it selects the list that ids are named from and one
    // test switches it.
    static void Reset() {
        Variable_FreeTables();
        BuiltinVar_Reset();
        Variable_SetNewCodeFormat(true);
    }
};

TEST_F(VariableNames, RunTimeNamesWorkBeforeTheTablesAreInitialised) {
    EXPECT_EQ(Variable_LookupId("hp"), -1);
    EXPECT_EQ(Variable_GetOrAddId("hp"), 100000);
    EXPECT_EQ(Variable_GetOrAddId("mp"), 100001);
    EXPECT_EQ(Variable_GetOrAddId("hp"), 100000) << "a known name must not be registered again";
    EXPECT_EQ(Variable_InstanceNameCount(), 2);
    EXPECT_EQ(Variable_NameMapCount(), 2);
    EXPECT_STREQ(Variable_GetName(-1, 100000), "hp");
    EXPECT_STREQ(Variable_GetName(-1, 100001), "mp");
    EXPECT_EQ(Variable_FindId(nullptr, "mp"), 100001);
}

TEST_F(VariableNames, LookupsOfUnknownNamesRegisterNothing) {
    Variable_GetOrAddId("known");
    // "know" and "known2" are shorter and longer neighbours of the registered name, so a
    // comparison limited to a prefix would be caught.
    for (const char* name : {"unknown", "", "know", "known2"}) {
        EXPECT_EQ(Variable_LookupId(name), -1) << name;
        EXPECT_EQ(Variable_FindId(nullptr, name), -1) << name;
        EXPECT_EQ(Variable_FindIdOfKind(name, 0), -1) << name;
    }
    EXPECT_EQ(Variable_LookupId(nullptr), -1);
    EXPECT_EQ(Variable_NameMapCount(), 1);
    EXPECT_EQ(Variable_GetOrAddId("next"), 100001) << "lookups must not have taken ids";
}

TEST_F(VariableNames, NamesAreCopiedNotReferenced) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s", "volatile_name");
    int id = Variable_GetOrAddId(buffer);
    // The new text has the same 13 characters in length, so a table that kept the buffer's address
    // would now answer to "overwritten!!" instead.
    std::snprintf(buffer, sizeof buffer, "%s", "overwritten!!");
    EXPECT_EQ(Variable_LookupId("volatile_name"), id);
    EXPECT_EQ(Variable_LookupId("overwritten!!"), -1);
    EXPECT_STREQ(Variable_GetName(-1, id), "volatile_name");
}

TEST_F(VariableNames, BuiltinVariablesTakeTheirTableIndex) {
    BuiltinVar_Add("x", NoGet, NoSet);
    // A builtin may be registered without a setter; its index is assigned in the same way.
    BuiltinVar_Add("y", NoGet, nullptr);
    ASSERT_EQ(BuiltinVar_Count(), 2);
    EXPECT_EQ(Variable_GetOrAddId("y"), 1);
    EXPECT_EQ(Variable_Declare("x"), 0);
    EXPECT_EQ(Variable_DeclareLegacy("y"), 1);
    EXPECT_EQ(Variable_NameMapCount(), 0) << "builtin names are not instance variables";
    EXPECT_EQ(Variable_InstanceNameCount(), 0);
    EXPECT_STREQ(Variable_GetName(-1, 0), "x");
    EXPECT_STREQ(Variable_GetName(-1, 1), "y");
    // One past the two builtins, and a negative id below, both give the placeholder text rather
    // than null.
    EXPECT_STREQ(Variable_GetName(-1, 2), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_GetName(-1, -3), "<unknown built-in variable>");
}

// Which id lookup answers for each kind, for a builtin name, a map name and
// an unknown name.
TEST_F(VariableNames, FindIdOfKindAnswersMapIdsForSomeKindsOnly) {
    BuiltinVar_Add("image_index", NoGet, NoSet);
    int id = Variable_GetOrAddId("ammo");
    struct Case {
        int kind;
        bool mapAnswers;
    };
    // Kinds 0, 1, 2 and 4 consult the map; 3, 5 and the values outside that range see builtin
    // names only. The builtin answer, 0, does not depend on the kind.
    for (Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}, Case{4, true}, Case{5, false},
                   Case{-1, false}, Case{6, false}}) {
        EXPECT_EQ(Variable_FindIdOfKind("image_index", c.kind), 0) << "kind " << c.kind;
        EXPECT_EQ(Variable_FindIdOfKind("ammo", c.kind), c.mapAnswers ? id : -1) << "kind " << c.kind;
        EXPECT_EQ(Variable_FindIdOfKind("nothing", c.kind), -1) << "kind " << c.kind;
    }
}

TEST_F(VariableNames, DeclarePrefersGlobalSlotThenMapThenBuiltinThenNewName) {
    BuiltinVar_Add("x", NoGet, NoSet);
    BuiltinVar_Add("speed", NoGet, NoSet);
    Variable_InitTables(2, 8);
    EXPECT_EQ(Variable_AddGlobalName("score"), 0);
    // "x" is builtin 0 but gets global slot 1, so the number returned by the declaration below
    // reveals which table answered.
    EXPECT_EQ(Variable_AddGlobalName("x"), 1);
    EXPECT_EQ(Variable_AddGlobalName("score"), 0) << "a repeated global keeps its first slot";
    EXPECT_EQ(Variable_GlobalCount(), 2);

    EXPECT_EQ(Variable_Declare("score"), 0);
    EXPECT_EQ(Variable_Declare("x"), 1) << "a global slot wins over the builtin index";
    // This 1 is a builtin index, while the 1 returned for "x" is a global slot. The number alone
    // does not tell them apart.
    EXPECT_EQ(Variable_Declare("speed"), 1) << "builtin index";
    EXPECT_EQ(Variable_Declare("hp"), 100000);
    EXPECT_EQ(Variable_Declare("hp"), 100000) << "known through the map";
    EXPECT_EQ(Variable_Declare("mp"), 100001);
    EXPECT_EQ(Variable_InstanceNameCount(), 2);

    // A map entry with a negative id is not taken: the name becomes a new
    // variable and the map learns its real id.
    Variable_AddName("ghost", -7);
    EXPECT_EQ(Variable_Declare("ghost"), 100002);
    EXPECT_EQ(Variable_LookupId("ghost"), 100002);

    // A map id of 0 or more answers even when it is not an instance id.
    Variable_AddName("alias", 100000);
    EXPECT_EQ(Variable_Declare("alias"), 100000);
    // "alias" shares the id of "hp" and adds no instance name: the three are "hp", "mp" and
    // "ghost".
    EXPECT_EQ(Variable_InstanceNameCount(), 3);
}

TEST_F(VariableNames, DeclareBeyondTheAnnouncedCountKeepsEveryName) {
    // Room for two names is announced and forty are declared, so the instance list has to grow
    // while keeping earlier names at their ids.
    Variable_InitTables(0, 2);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("v" + std::to_string(i));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(Variable_Declare(names[i].c_str()), 100000 + i);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(Variable_GetName(-1, 100000 + i), names[i]);
}

TEST_F(VariableNames, LegacyNamesHaveTheirOwnPositions) {
    BuiltinVar_Add("x", NoGet, NoSet);
    Variable_GetOrAddId("a");
    Variable_GetOrAddId("b");
    // "b" is second in the instance table, with id 100001, but first in the legacy list. The same
    // name can thus have two ids, and an id must be read with the format it was made for.
    EXPECT_EQ(Variable_DeclareLegacy("b"), 100000) << "legacy positions do not follow the instance table";
    EXPECT_EQ(Variable_DeclareLegacy("c"), 100001);
    EXPECT_EQ(Variable_DeclareLegacy("b"), 100000);
    EXPECT_EQ(Variable_DeclareLegacy("x"), 0);
    // Only "b" and "c" count; the repeated "b" reuses its place and the builtin "x" takes none.
    EXPECT_EQ(Variable_LegacyNameCount(), 2);

    // The old code format names ids from the legacy list.
    Variable_SetNewCodeFormat(false);
    EXPECT_STREQ(Variable_GetName(-1, 100000), "b");
    EXPECT_STREQ(Variable_GetName(-1, 100001), "c");
    EXPECT_STREQ(Variable_GetName(-1, 100002), "<unknown variable>");
    Variable_SetNewCodeFormat(true);
    EXPECT_STREQ(Variable_GetName(-1, 100000), "a");
    EXPECT_STREQ(Variable_GetName(-1, 100001), "b");
}

TEST_F(VariableNames, GetNameFallsBackToTheMapThenToUnknown) {
    Variable_GetOrAddId("first");
    // This fills the map but not the instance list, which holds one name. The id is beyond that
    // list, so its name can only come from the map.
    Variable_AddName("registered_only", 100040);
    EXPECT_STREQ(Variable_GetName(-1, 100040), "registered_only");
    EXPECT_STREQ(Variable_GetName(-1, 100041), "<unknown variable>");
    EXPECT_STREQ(Variable_GetName(-1, 2147483647), "<unknown variable>");
    // A registered name that moves to another id answers under the new id.
    Variable_AddName("registered_only", 100050);
    EXPECT_EQ(Variable_LookupId("registered_only"), 100050);
    EXPECT_STREQ(Variable_GetName(-1, 100040), "<unknown variable>");
    // Moving the name updates its existing entry: "first" and "registered_only" remain, with no
    // second copy under the old id.
    EXPECT_EQ(Variable_NameMapCount(), 2);
}

TEST_F(VariableNames, GlobalSelectorNamesGlobalSlots) {
    BuiltinVar_Add("x", NoGet, NoSet);
    BuiltinVar_Add("y", NoGet, NoSet);
    Variable_InitTables(2, 0);
    Variable_AddGlobalName("show_debug_message");
    EXPECT_STREQ(Variable_GetName(VARIABLE_SELECTOR_GLOBAL, 0), "show_debug_message");
    EXPECT_STREQ(Variable_GetName(-1, 0), "x") << "other selectors name builtin variables";
    // Two globals were announced but only one was added. Slot 1 is therefore past the names in
    // use, and the lookup falls through to builtin 1.
    EXPECT_STREQ(Variable_GetName(VARIABLE_SELECTOR_GLOBAL, 1), "y") << "past the global list: builtin name";
    EXPECT_STREQ(Variable_GetGlobalName(0), "show_debug_message");
    EXPECT_EQ(Variable_GetGlobalName(1), nullptr);
    EXPECT_EQ(Variable_GetGlobalName(-1), nullptr);
}

TEST_F(VariableNames, SetInstanceNamePlacesNamesAtTheirIds) {
    Variable_InitTables(0, 4);
    // Position 6 is written directly, so the count becomes 7 and positions 0 to 5 exist without
    // names.
    Variable_SetInstanceName(100006, "far");
    EXPECT_EQ(Variable_InstanceNameCount(), 7);
    EXPECT_STREQ(Variable_GetName(-1, 100006), "far");
    EXPECT_STREQ(Variable_GetName(-1, 100003), "<unknown variable>") << "an unnamed position is not a name";
    Variable_SetInstanceName(100006, "renamed");
    EXPECT_STREQ(Variable_GetName(-1, 100006), "renamed");
    // Ids below 100000 are not instance ids and are ignored, leaving the count unchanged.
    Variable_SetInstanceName(99999, "ignored");
    EXPECT_EQ(Variable_InstanceNameCount(), 7);
    // Run-time names go after every position in use.
    EXPECT_EQ(Variable_GetOrAddId("later"), 100007);
}

TEST_F(VariableNames, MapGrowthKeepsEveryName) {
    Variable_InitTables(0, 0);
    ASSERT_EQ(Variable_NameMapCapacity(), 128);
    // 128 * 0.6 = 76 entries fit before the first doubling; go through three.
    constexpr int kNames = 400;
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i) names.push_back("name_" + std::to_string(i * 7919));
    for (int i = 0; i < kNames; ++i) {
        ASSERT_EQ(Variable_GetOrAddId(names[i].c_str()), 100000 + i);
        // The 77th entry still goes into the original 128 places; the 78th, at i = 77, is the one
        // that doubles the map.
        if (i == 76) {
            EXPECT_EQ(Variable_NameMapCapacity(), 128) << "77 entries: not above the threshold yet";
        }
        if (i == 77) {
            EXPECT_EQ(Variable_NameMapCapacity(), 256);
        }
    }
    // The limits at 256 and 512 places are 153 and 307 entries. 400 names pass both, and 1024
    // places are enough for the rest.
    EXPECT_EQ(Variable_NameMapCapacity(), 1024);
    EXPECT_EQ(Variable_NameMapCount(), kNames);
    for (int i = 0; i < kNames; ++i) {
        EXPECT_EQ(Variable_LookupId(names[i].c_str()), 100000 + i) << names[i];
        EXPECT_EQ(Variable_GetName(-1, 100000 + i), names[i]);
    }
}

TEST_F(VariableNames, InitTablesStartsOver) {
    Variable_GetOrAddId("old1");
    Variable_GetOrAddId("old2");
    Variable_AddGlobalName("g");
    Variable_InitTables(1, 1);
    EXPECT_EQ(Variable_LookupId("old1"), -1);
    EXPECT_EQ(Variable_GlobalCount(), 0);
    EXPECT_EQ(Variable_InstanceNameCount(), 0);
    EXPECT_EQ(Variable_NameMapCapacity(), 128);
    // "g" was global slot 0 before. Getting the first instance id instead shows that both the
    // global list and the numbering began again.
    EXPECT_EQ(Variable_Declare("g"), 100000) << "the old global list is gone";
}

// This test runs without the fixture, so it resets the builtin table itself at both ends.
TEST(BuiltinVariableTable, HoldsAtMost500Variables) {
    BuiltinVar_Reset();
    EXPECT_EQ(BuiltinVar_Count(), 0);
    EXPECT_EQ(BuiltinVar_Find("x"), -1);
    EXPECT_STREQ(BuiltinVar_GetName(0), "<unknown built-in variable>");
    // Three more than the table holds are offered. b500 to b502 are turned away, and the entries
    // already stored, such as b499, keep their index.
    for (int i = 0; i < BUILTIN_VARIABLE_MAX + 3; ++i) {
        std::string name = "b" + std::to_string(i);
        BuiltinVar_Add(name.c_str(), NoGet, nullptr);
    }
    EXPECT_EQ(BuiltinVar_Count(), BUILTIN_VARIABLE_MAX);
    EXPECT_EQ(BuiltinVar_Find("b499"), 499);
    EXPECT_EQ(BuiltinVar_Find("b500"), -1) << "entries past the table's size are refused";
    EXPECT_STREQ(BuiltinVar_GetName(499), "b499");
    EXPECT_STREQ(BuiltinVar_GetName(500), "<unknown built-in variable>");
    BuiltinVar_Reset();
    EXPECT_EQ(BuiltinVar_Find("b0"), -1);
}

}  // namespace

}  // namespace Code_Variable_test
