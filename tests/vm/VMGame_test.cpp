// End to end: a game whose object events, a script and the room's and an
// instance's creation code are bytecode runs through the frame loop on the
// game harness, and leaves the same instance and global state as the same
// game with that logic written as compiled code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/VariableNames.h"
#include "datawriter/Assembler.h"
#include "datawriter/DataWriter.h"
#include "harness/GameHarness.h"
#include "script/Code_Variable.h"
#include "support/TestLinkage.h"

namespace VMGame_test {

namespace {

// The code indices, the same in both files.
enum Code { MOVER_CREATE, MOVER_STEP, SCRIPT_BUMP, ROOM_CODE, INSTANCE_CODE, CODE_COUNT };
const char* const kNames[CODE_COUNT] = {"twl_Object_obj_mover_Create_0", "twl_Object_obj_mover_Step_0",
                                        "twl_Script_bump", "twl_RoomCC_rm_main_0", "twl_RoomCC_rm_main_1"};

// The bytecode of the game.
const char* const kSources[CODE_COUNT] = {
    // Create: hp = 10; hits = 0
    "push.i.i 10\npop.v.i self.hp\npush.i.i 0\npop.v.i self.hits\n",
    // Step: x += 2; last = bump(1); if (hits >= 3) hp -= 1
    R"(
        push.v self.x
        push.i.i 2
        add.i.v
        pop.v.v self.x
        push.d 1
        conv.d.v
        call.i 100000, 1
        pop.v.v self.last
        push.v self.hits
        push.i.i 3
        set.i.v ge
        bf done
        push.v self.hp
        push.i.i 1
        sub.i.v
        pop.v.v self.hp
    done:
    )",
    // function bump(amount) { hits += amount; return hits * 10; }
    R"(
        push.v self.hits
        push.v arg.argument0
        add.v.v
        pop.v.v self.hits
        push.v self.hits
        push.i.i 10
        mul.i.v
        ret.v
    )",
    // room creation code: global.level = 3
    "push.i.i 3\npop.v.i global.level\n",
    // the instance's creation code: bonus = 5
    "push.d 5\npop.v.d self.bonus\n",
};

// The same logic as compiled code.
double Get(CInstance* self, const char* name) {
    RValue v;
    Variable_GetValue(reinterpret_cast<ZVObjectBase*>(self), Variable_GetOrAddId(name), VARIABLE_ARRAY_INDEX_NONE, &v);
    return v.AsReal();
}
void Set(CInstance* self, const char* name, double value) {
    RValue v(value);
    Variable_SetValue(reinterpret_cast<ZVObjectBase*>(self), Variable_GetOrAddId(name), VARIABLE_ARRAY_INDEX_NONE, &v);
}
RValue& twl_Script_bump(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    Set(self, "hits", Get(self, "hits") + (argc > 0 ? args[0]->AsReal() : 0));
    result = RValue(Get(self, "hits") * 10);
    return result;
}
void twl_Object_obj_mover_Create_0(CInstance* self, CInstance*) {
    Set(self, "hp", 10);
    Set(self, "hits", 0);
}
void twl_Object_obj_mover_Step_0(CInstance* self, CInstance* other) {
    Set(self, "x", Get(self, "x") + 2);
    RValue amount(1.0), result;
    RValue* args[1] = {&amount};
    twl_Script_bump(self, other, result, 1, args);
    Set(self, "last", result.AsReal());
    if (Get(self, "hits") >= 3) Set(self, "hp", Get(self, "hp") - 1);
}
void twl_RoomCC_rm_main_0(CInstance*, CInstance*) {
    RValue three(3.0);
    Variable_SetValue(g_pGlobal, Variable_GetOrAddId("level"), VARIABLE_ARRAY_INDEX_NONE, &three);
}
void twl_RoomCC_rm_main_1(CInstance* self, CInstance*) { Set(self, "bonus", 5); }

const TestCode kCompiled[CODE_COUNT] = {
    TW_TEST_CODE(twl_Object_obj_mover_Create_0), TW_TEST_CODE(twl_Object_obj_mover_Step_0),
    TW_TEST_CODE(twl_Script_bump), TW_TEST_CODE(twl_RoomCC_rm_main_0), TW_TEST_CODE(twl_RoomCC_rm_main_1)};
TestLinkage<CODE_COUNT> g_linkage;
int CompiledLink(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCompiled, 4, 4); }

// The game: obj_mover with its two events, two of them in rm_main (the
// second with creation code), the script, the room's creation code.
std::vector<uint8_t> WriteGame(bool bytecode) {
    twdata::Writer w;
    twdata::General g;
    g.version = 15;
    g.roomOrder = {0};
    g.lastInstanceId = 100010;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
    twdata::BytecodeRefs refs;
    for (int i = 0; i < CODE_COUNT; ++i) {
        if (bytecode) {
            std::string error;
            EXPECT_EQ(twdata::AddAssembledCode(w, refs, kNames[i], kSources[i], &error), i) << error;
        } else {
            twdata::CodeEntry entry;
            entry.name = kNames[i];
            w.AddCode(entry);
        }
    }
    refs.Flush(w);
    w.IncludeEmpty("VARI");
    w.IncludeEmpty("FUNC");
    w.AddScript({.name = "twl_Script_bump", .codeIndex = SCRIPT_BUMP});
    twdata::Object mover;
    mover.name = "obj_mover";
    mover.events = {{.type = 0, .subtype = 0, .codeIndex = MOVER_CREATE},
                    {.type = 3, .subtype = 0, .codeIndex = MOVER_STEP}};
    twdata::AddObjects(w, {mover});
    twdata::Room room;
    room.name = "rm_main";
    room.speed = 60;
    room.creationCode = ROOM_CODE;
    room.instances = {{.x = 10, .y = 10, .object = 0, .id = 100001},
                      {.x = 40, .y = 20, .object = 0, .id = 100002, .creationCode = INSTANCE_CODE}};
    twdata::AddRooms(w, {room});
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return bytes;
}

struct State {
    std::vector<double> values;
    bool operator==(const State&) const = default;
};

State RunGame(bool bytecode) {
    GameHarness game;
    State out;
    EXPECT_TRUE(game.LoadBytes(WriteGame(bytecode), bytecode ? nullptr : CompiledLink)) << game.Error();
    EXPECT_TRUE(game.Start(0)) << game.Error();
    EXPECT_TRUE(game.Step(5)) << game.Error();
    for (int id : {100001, 100002})
        for (const char* name : {"x", "y", "hp", "hits", "last"}) out.values.push_back(game.InstanceNumber(id, name));
    RValue bonus;
    out.values.push_back(game.ReadInstance(100002, "bonus", &bonus) ? bonus.AsReal() : -1);
    out.values.push_back(game.ReadInstance(100001, "bonus", &bonus) ? 1 : 0);
    out.values.push_back(game.GlobalNumber("level"));
    return out;
}

TEST(VMGame, BytecodeGameLeavesTheStateOfItsCompiledTwin) {
    const State compiled = RunGame(false);
    const State bytecode = RunGame(true);
    // Five steps: x moved by 10, hits 5, hp lost in steps 3 to 5, last = 50.
    const std::vector<double> expected = {20, 10, 7, 5, 50, 50, 20, 7, 5, 50, 5, 0, 3};
    EXPECT_EQ(compiled.values, expected);
    EXPECT_EQ(bytecode.values, compiled.values);
}

}  // namespace

}  // namespace VMGame_test
