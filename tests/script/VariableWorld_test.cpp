// Variable access through object indices, `all` and instance ids in a loaded
// game: reads reach the first active instance, writes every active instance
// of the object and of its children (or of the room), and error texts name
// the objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "twl/TwlHelpers.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Run_Main.h"

namespace VariableWorld_test {

namespace {

constexpr int kWhole = VARIABLE_ARRAY_INDEX_NONE;

// Object indices of the test game: obj_boss is a child of obj_enemy.
constexpr int OBJ_ENEMY = 0;
constexpr int OBJ_BOSS = 1;
constexpr int OBJ_PICKUP = 2;
constexpr int OBJ_UNUSED = 3;

CompiledNameRecord g_hp{"hp", -1};
CompiledNameRecord* g_variables[] = {&g_hp, nullptr};

RValue g_bossHpSeen;  // what the pickup's step read as obj_boss.hp
bool g_pickupWrites = false;

// obj_pickup's Step: `obj_enemy.hp = 5; seen = obj_boss.hp;` as compiled code writes it.
void twl_Object_obj_pickup_Step_0(CInstance* self, CInstance*) {
    TwlFrame frame("twl_Object_obj_pickup_Step_0", self);
    if (!g_pickupWrites) return;
    frame.Line(1);
    twl::SetOn(RValue(static_cast<double>(OBJ_ENEMY)), g_hp, RValue(5.0));
    frame.Line(2);
    twl::GetOn(RValue(static_cast<double>(OBJ_BOSS)), g_hp, g_bossHpSeen);
}

const TestCode kCode[1] = {TW_TEST_CODE(twl_Object_obj_pickup_Step_0)};
TestLinkage<1> g_linkage;
int VariableWorld_Link(CompiledCodeLinkage* linkage) {
    g_linkage.Fill(linkage, kCode, 4, 4);
    linkage->variables = g_variables;
    return 0;
}

// One room: obj_enemy 100001, obj_boss 100002, obj_pickup 100003 and
// obj_enemy 100004, in that order. obj_unused has no instance.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object enemy;
    enemy.name = "obj_enemy";
    twdata::Object boss;
    boss.name = "obj_boss";
    boss.parent = OBJ_ENEMY;
    twdata::Object pickup;
    pickup.name = "obj_pickup";
    pickup.events = {{.type = 3, .subtype = 0, .codeIndex = 0}};
    twdata::Object unused;
    unused.name = "obj_unused";
    twdata::AddObjects(w, {enemy, boss, pickup, unused});
    twdata::Room room;
    room.name = "rm_arena";
    room.speed = 60;
    room.instances = {{.x = 0, .y = 0, .object = OBJ_ENEMY, .id = 100001},
                      {.x = 10, .y = 0, .object = OBJ_BOSS, .id = 100002},
                      {.x = 20, .y = 0, .object = OBJ_PICKUP, .id = 100003},
                      {.x = 30, .y = 0, .object = OBJ_ENEMY, .id = 100004}};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class VariableWorld : public WorldGameTest {
protected:
    void SetUp() override {
        g_hp.id = -1;
        g_bossHpSeen = RValue();
        g_pickupWrites = false;
        LoadGame(WriteGame(), VariableWorld_Link);
        ASSERT_GE(g_hp.id, VARIABLE_ID_BASE);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        for (int id = 100001; id <= 100004; ++id) ASSERT_NE(Instance_FindById(id), nullptr) << id;
    }
    void TearDown() override {
        Error_SetSuppressed(false);
        g_bossHpSeen = RValue();
        WorldGameTest::TearDown();
    }

    static CInstance* Inst(int id) { return Instance_FindById(id); }
    // The instance's own hp, or NAN when it has none.
    static double Hp(int id) {
        RValue out;
        if (!Variable_GetValue(Inst(id), g_hp.id, kWhole, &out) || out.Kind() != VALUE_NUMBER) return NAN;
        return out.real;
    }
    static void SetHp(int id, double hp) {
        RValue v(hp);
        ASSERT_TRUE(Variable_SetValue(Inst(id), g_hp.id, kWhole, &v));
    }
    // hp of the four instances, "-" for none.
    static std::string AllHp() {
        std::string text;
        for (int id = 100001; id <= 100004; ++id) {
            const double hp = Hp(id);
            text += (text.empty() ? "" : " ") + (hp == hp ? std::to_string(static_cast<int>(hp)) : std::string("-"));
        }
        return text;
    }
    // Takes the instance out of play and lets the frame's list update apply it.
    static void Deactivate(int id) {
        Inst(id)->Deactivate();
        MainLoop_Iterate();
    }
};

TEST_F(VariableWorld, GameCodeWritesThroughAnObjectToEveryActiveInstanceAndItsChildren) {
    Deactivate(100004);
    g_pickupWrites = true;
    MainLoop_Iterate();
    EXPECT_EQ(AllHp(), "5 5 - -") << "obj_enemy and its child obj_boss, not the deactivated enemy nor the pickup";
    ASSERT_EQ(g_bossHpSeen.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(g_bossHpSeen.real, 5.0);
}

TEST_F(VariableWorld, WritesThroughAllReachEveryActiveInstanceOfTheRoom) {
    RValue all(static_cast<double>(VARIABLE_SELECTOR_ALL));
    RValue nine(9.0);
    ASSERT_TRUE(Variable_SetOnTarget(&all, g_hp.id, kWhole, &nine));
    EXPECT_EQ(AllHp(), "9 9 9 9");

    Deactivate(100002);
    RValue one(1.0);
    ASSERT_TRUE(Variable_SetOnTarget(&all, g_hp.id, kWhole, &one));
    EXPECT_EQ(AllHp(), "1 9 1 1");

    // The quiet write (the interpreter's) reaches the same instances.
    RValue two(2.0);
    EXPECT_TRUE(Variable_SetByInstanceId(VARIABLE_SELECTOR_ALL, g_hp.id, kWhole, &two));
    EXPECT_EQ(AllHp(), "2 9 2 2");
    EXPECT_TRUE(Variable_SetByInstanceId(OBJ_ENEMY, g_hp.id, kWhole, &one));
    EXPECT_EQ(AllHp(), "1 9 2 1");

    // A read through all is the room's first active instance.
    SetHp(100001, 40);
    RValue out;
    ASSERT_TRUE(Variable_GetByInstanceId(VARIABLE_SELECTOR_ALL, g_hp.id, kWhole, &out));
    EXPECT_EQ(out.real, 40.0);
}

TEST_F(VariableWorld, ReadsThroughAnObjectReachItsFirstActiveInstance) {
    SetHp(100001, 1);
    SetHp(100002, 2);
    SetHp(100003, 3);
    SetHp(100004, 4);
    struct Case {
        int object;
        double hp;
    };
    for (const Case& c : {Case{OBJ_BOSS, 2}, Case{OBJ_PICKUP, 3}}) {
        SCOPED_TRACE(c.object);
        RValue out;
        ASSERT_TRUE(Variable_GetByInstanceId(c.object, g_hp.id, kWhole, &out));
        ASSERT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
        EXPECT_EQ(out.real, c.hp);
        RValue target(static_cast<double>(c.object));
        RValue fromTarget;
        ASSERT_TRUE(Variable_GetFromTarget(&target, g_hp.id, kWhole, &fromTarget));
        EXPECT_EQ(fromTarget.real, c.hp);
        RValue quiet;
        ASSERT_TRUE(Variable_GetByInstanceIdQuiet(c.object, g_hp.id, kWhole, &quiet));
        EXPECT_EQ(quiet.real, c.hp);
    }

    // Inactive instances are passed over.
    Deactivate(100004);
    Deactivate(100002);
    RValue out;
    ASSERT_TRUE(Variable_GetByInstanceId(OBJ_ENEMY, g_hp.id, kWhole, &out));
    EXPECT_EQ(out.real, 1.0);
    EXPECT_EQ(Instance_FindForObject(OBJ_ENEMY), Inst(100001));

    // No active instance: unset and no error for the read, a report naming
    // the object for the interpreter's read.
    Deactivate(100003);
    Error_SetSuppressed(true);
    const int errors = Error_RaisedCount();
    ASSERT_TRUE(Variable_GetByInstanceId(OBJ_PICKUP, g_hp.id, kWhole, &out));
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(Error_RaisedCount(), errors);
    Variable_GetByInstanceIdOrReport(OBJ_PICKUP, g_hp.id, kWhole, &out);
    EXPECT_STREQ(Error_LastRaised(), "Unable to find any instance for object index '2' name 'obj_pickup'");
}

TEST_F(VariableWorld, ErrorTextsNameTheObject) {
    CInstance* boss = Inst(100002);
    CInstance* pickup = Inst(100003);
    struct Case {
        int selector;
        const char* name;
    };
    const Case cases[] = {
        {VARIABLE_SELECTOR_SELF, "obj_boss"}, {VARIABLE_SELECTOR_OTHER, "obj_pickup"},
        {100001, "obj_enemy"},                {OBJ_PICKUP, "obj_pickup"},
        {VARIABLE_SELECTOR_ALL, "obj_enemy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        Variable_ClearInstanceNotFound();
        EXPECT_STREQ(Object_GetTargetName(boss, pickup, c.selector), c.name);
        EXPECT_FALSE(Variable_GetInstanceNotFound());
    }
    EXPECT_STREQ(Object_GetTargetName(boss, pickup, OBJ_UNUSED), "<unknown_object>");

    Error_SetSuppressed(true);
    // An instance read as a struct target is named by its object index.
    RValue v(1.0);
    ASSERT_TRUE(Variable_SetValue(boss, g_hp.id, 1, &v));  // hp is a 2-element array
    RValue target;
    target.obj = boss;
    target.flags = 0;
    target.kind = VALUE_STRUCT;
    RValue out;
    EXPECT_FALSE(Variable_GetFromTarget(&target, g_hp.id, 7, &out));
    const std::string expected = "Variable Index [7] out of range [2] - 1." + std::to_string(g_hp.id) + "(" +
                                 std::to_string(g_hp.id) + ",7)";
    EXPECT_EQ(std::string(Error_LastRaised()), expected);

    // A write through an object without instances names it.
    RValue unused(static_cast<double>(OBJ_UNUSED));
    EXPECT_FALSE(Variable_SetOnTarget(&unused, g_hp.id, kWhole, &v));
    EXPECT_STREQ(Error_LastRaised(), "Unable to find any instance for object index '3' name 'obj_unused'");
}

}  // namespace

}  // namespace VariableWorld_test
