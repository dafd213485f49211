// Control and call instructions: with-blocks over instances and structs,
// leaving them early, calls of builtins, bytecode and compiled scripts by id
// and through the script-id form, and calls of values.
#include <gtest/gtest.h>

#include "core/ErrorReport.h"
#include "core/Method.h"
#include "script/Code_Function.h"
#include "twl/TwlHelpers.h"
#include "support/TestLinkage.h"
#include "vm/VMFixture.h"
#include "world/Run_Main.h"

namespace VMControl_test {

namespace {

// Starts at -1, a count no call can pass, so a test can tell "never called" from "called with 0
// arguments". It is not reset between tests.
int g_lastArgc = -1;
void F_VmCount(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    g_lastArgc = argc;
    result.InitReal(argc);
}
// One registration serves calls with different argument counts: the tests call it with 0 and with
// 3.
void RegisterCount() { Function_Add("vm_count", F_VmCount, -1, 0); }

// A compiled script: its first argument doubled.
RValue& twl_Script_doubled(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
    // Releases whatever the result slot held before it is overwritten. With no arguments, args is
    // not read and the result is -1.
    RValue_Destroy(&result);
    result.InitReal(argc > 0 ? 2 * args[0]->AsReal() : -1);
    return result;
}
const TestCode kCompiled[1] = {TW_TEST_CODE(twl_Script_doubled)};
TestLinkage<1> g_linkage;
int Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCompiled, 4, 4); }

class VMControlTest : public VMTest {
protected:
    static void SetUpTestSuite() {
        VMTest::SetUpTestSuite();
        static bool added = false;
        // The suite setup can run more than once in a process, for example when the tests are
        // repeated; the static flag keeps the registrar from being added twice.
        if (!added) Function_AddRegistrar(FUNCTION_FAMILY_MISC, 91, RegisterCount);
        added = true;
    }
    // A room with three instances of object 0 (ids 100001 to 100003) and
    // one of object 1.
    void World() {
        Header({0});
        twdata::Object a;
        a.name = "obj_a";
        twdata::Object b;
        b.name = "obj_b";
        twdata::AddObjects(*w, {a, b});
        twdata::Room room;
        room.name = "rm_only";
        room.speed = 60;
        room.instances = {{.x = 1, .y = 1, .object = 0, .id = 100001},
                          {.x = 2, .y = 1, .object = 0, .id = 100002},
                          {.x = 3, .y = 1, .object = 0, .id = 100003},
                          {.x = 4, .y = 1, .object = 1, .id = 100004}};
        twdata::AddRooms(*w, {room});
    }
};

TEST_F(VMControlTest, WithVisitsTheLastCollectedFirstAndBreakOutRestoresSelf) {
    World();
    // order = order * 10 + (id - 100000) for each instance visited
    const int visit = Script("visit", R"(
        push.i.i 0
        pop.v.i global.order
        push.i.i 0
        pushenv done
    body:
        push.v global.order
        push.i.i 10
        mul.i.v
        push.v self.id
        conv.v.i
        push.i 100000
        sub.i.i
        conv.i.v
        add.v.v
        pop.v.v global.order
    done:
        popenv body
        push.v global.order
        ret.v
    )");
    // popenv.break ends the with-block during its first visit. The branch to after then has to
    // skip the popenv at done, which belongs to the normal end of the loop.
    const int leave = Script("leave", R"(
        push.i.i 0
        pushenv done
    body:
        push.v self.id
        pop.v.v global.seen
        popenv.break
        b after
    done:
        popenv body
    after:
        push.i.i 7
        pop.v.i self.after
        push.v global.seen
        ret.v
    )");
    Load();
    // The instances must exist before either script runs, as a with-block over object 0 would
    // otherwise find nothing to visit.
    Run_Start();
    // The object's list holds its newest instance first: collected as 3, 2,
    // 1, the last collected (100001) is visited first.
    RValue order = Run(visit);
    // One digit is appended per visit: 0, then 1, 12 and 123.
    EXPECT_EQ(order.real, 123.0);
    RValue seen = Run(leave);
    EXPECT_EQ(seen.Kind(), VALUE_REF);
    // The low 32 bits of the reference hold the instance id.
    EXPECT_EQ(static_cast<uint32_t>(seen.bits), 100001u);
    // After the break-out, self is the runner's self again (the global object).
    EXPECT_EQ(Get(g_pGlobal, "after").real, 7.0);
    // 100001 was self inside the body, so a self that was not restored would have put the 7 here.
    EXPECT_EQ(Get(reinterpret_cast<ZVObjectBase*>(WorldGameTest::Get(100001)), "after").Kind(), VALUE_UNSET);
}

TEST_F(VMControlTest, WithOnANonObjectRunsNoBody) {
    World();
    // The array lies under the -9 on the stack, so the with-block's target is neither an instance
    // nor a struct. The script zeroes global.runs first, so its two runs do not affect each other.
    const int bad = Script("bad", R"(
        push.i.i 0
        pop.v.i global.runs
        push.i.i 1
        push.i.i 0
        pop.v.i self.arr[]
        push.v self.arr
        push.i.i -9
        pushenv done
    body:
        push.v global.runs
        push.i 1
        add.i.v
        pop.v.v global.runs
    done:
        popenv body
        push.v global.runs
        ret.v
    )");
    Load();
    Run_Start();
    EXPECT_EQ(RunError(bad), "invalid with reference");
    // With errors suppressed the same script carries on past pushenv and returns its count, 0 if
    // the body was skipped. The flag is switched back before the check so that later errors are
    // reported again.
    Error_SetSuppressed(true);
    RValue r = Run(bad);
    Error_SetSuppressed(false);
    EXPECT_EQ(r.real, 0.0);
}

TEST_F(VMControlTest, CallsOfBuiltinsScriptsAndValues) {
    // Code entry 0 has no bytecode: the compiled script runs for it.
    twdata::CodeEntry compiled;
    compiled.name = "twl_Script_doubled";
    w->AddCode(compiled);
    w->AddScript({.name = "twl_Script_doubled", .codeIndex = 0});
    // Keeps the fixture's list in step with the script table, so the next script, minus, gets
    // index 1 and id 100001.
    scripts.push_back("twl_Script_doubled");
    Script("minus", "push.v arg.argument0\npush.v arg.argument1\nsub.v.v\nret.v\n", 2);  // 100001
    // Arguments are pushed last first. The 3 counts the script id, which is on top, and the two
    // values: argument0 is 20 and argument1 is 5.
    const int byId = Script("by_id", R"(
        push.d 5
        conv.d.v
        push.d 20
        conv.d.v
        push.i 100001
        conv.i.v
        call.i 499999, 3
        ret.v
    )");
    const int builtins = Script("builtins", R"(
        call.i vm_count, 0
        push.d 1
        conv.d.v
        push.d 2
        conv.d.v
        push.d 3
        conv.d.v
        call.i vm_count, 3
        add.v.v
        ret.v
    )");
    const int compiledCall = Script("compiled", "push.d 21\nconv.d.v\ncall.i 100000, 1\nret.v\n");
    // The 2 counts just the arguments 9 and 1; the -1 and the function value pushed above them are
    // not included.
    const int value = Script("value", R"(
        push.d 1
        conv.d.v
        push.d 9
        conv.d.v
        push.i.i -1
        conv.i.v
        push.i 100001
        conv.i.v
        call.v 2
        ret.v
    )");
    // Seven scripts are added here, ids 100000 to 100006, so 100077 names none.
    const int badValue = Script("bad_value", "push.i.i -1\nconv.i.v\npush.i 100077\nconv.i.v\ncall.v 0\nret.v\n");
    Load(Link);
    EXPECT_EQ(Run(byId).real, 15.0);            // minus(20, 5)
    EXPECT_EQ(Run(builtins).real, 3.0);         // 0 + 3
    EXPECT_EQ(g_lastArgc, 3);
    EXPECT_EQ(Run(compiledCall).real, 42.0);    // the compiled script
    EXPECT_EQ(Run(value).real, 8.0);            // minus(9, 1) through a value
    EXPECT_EQ(RunError(badValue), "attempting to call invalid function with script index 100077");
}

}  // namespace

namespace {

TEST_F(VMControlTest, ACallOfCodeWithStaticsSeesThemThroughSelfUntilItReturns) {
    // Script 0 has static variables (the top bit of its code index).
    std::string error;
    // Added without the Script helper because the script entry needs a code index with the top bit
    // set. The code must land at entry 0, the index that remains once that bit is removed.
    const int code = twdata::AddAssembledCode(*w, refs, "counter",
                                              "push.i.i 5\npop.v.i static.count\npush.v self.count\nret.v\n", &error);
    ASSERT_EQ(code, 0) << error;
    w->AddScript({.name = "counter", .codeIndex = 0x80000000u});
    scripts.push_back("counter");
    const int caller = Script("caller", "call.i 100000, 0\nret.v\n");
    Load();
    // The holder keeps the object alive while the raw pointer self is in use.
    RValue holder;
    ZVObjectBase* self = JS_CreateObject(&holder);
    ZVObjectBase* before = self->prototype;
    // The callee writes static.count but reads self.count, so getting 5 shows the statics were
    // reachable through self during the call.
    EXPECT_EQ(Run(caller, {}, self).real, 5.0);
    // The prototype must be the same one as before the call, or the statics would stay visible
    // through the object.
    EXPECT_EQ(self->prototype, before);
    EXPECT_EQ(Get(self, "count").Kind(), VALUE_UNSET);
}

}  // namespace

}  // namespace VMControl_test
