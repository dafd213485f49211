// Stack and variable instructions: constants of every type, variables of
// every scope read and written, dup and its exchange form, popz, the
// argument variables and the break sub-operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Method.h"
#include "script/Code_Function.h"
#include "vm/VMFixture.h"

namespace {

// A builtin that leaves its result unset (as a builtin may).
void F_VmUnset(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Destroy(&result);
    result.bits = 0;
    result.flags = 0;
    result.kind = VALUE_UNSET;
}
void RegisterTestBuiltins() { Function_Add("vm_unset", F_VmUnset, 0, 0); }

class VMStackTest : public VMTest {
protected:
    static void SetUpTestSuite() {
        VMTest::SetUpTestSuite();
        static bool added = false;
        if (!added) Function_AddRegistrar(FUNCTION_FAMILY_MISC, 90, RegisterTestBuiltins);
        added = true;
    }
};

TEST_F(VMStackTest, ConstantsOfEveryType) {
    RunCases({
        {"double", "push.d 1.5\nconv.d.v\nret.v", "n:1.5"},
        {"float", "push.f 2.5\nconv.f.d\nconv.d.v\nret.v", "n:2.5"},
        {"int", "push.i -7\nconv.i.v\nret.v", "n:-7"},
        {"immediate", "push.i.i -32768\nconv.i.v\nret.v", "n:-32768"},
        {"error_type", "push.e 12\nconv.i.v\nret.v", "n:12"},
        {"long_as_double", "push.l 1099511627776\nconv.l.d\nconv.d.v\nret.v", "n:1099511627776.0"},
        {"bool", "push.b 1\nconv.b.i\nconv.i.v\nret.v", "n:1"},
        {"string", "push.s \"h\\\"i\"\nconv.s.v\nret.v", "s:h\"i"},
        {"typed_ret", "push.i 41\nret.i", "n:41"},
    });
}

TEST_F(VMStackTest, VariablesOfEachScope) {
    RValue holder;
    RunCases({
        {"self", "push.i.i 4\npop.v.i self.a\npush.v self.a\nret.v", "n:4"},
        {"global", "push.d 2.5\npop.v.d global.g\npush.v global.g\nret.v", "n:2.5"},
        {"global_direct", "push.d 6\npop.v.d global.g2\npush.g.v global.g2\nret.v", "n:6"},
        {"local", "push.i.i 8\nconv.i.v\npop.v.v local.l\npush.v local.l\nret.v", "n:8"},
        {"local_unset", "push.l.v local.never\nret.v", "e:local variable never("},
        {"global_unset", "push.g.v global.nope\nret.v", "e:global variable name 'nope' index ("},
        {"self_unset", "push.v self.missing\nret.v", "e:Push :: Execution Error - Variable Get -1.missing("},
        {"stacktop_read", "push.v global.st\npush.v stacktop.hp\nret.v", "n:3"},
        {"stacktop_write", "push.i.i 11\npush.v global.st\npop.v.i stacktop.hp\npush.v global.st\npush.v stacktop.hp\nret.v", "n:11"},
        {"dynamic_read", "push.s \"k\"\nconv.s.v\npush.v global.st\npush.v dynamic.#0\nret.v", "n:3"},
        {"argument_count", "push.v builtin.argument_count\nret.v", "n:2"},
        {"argument_beyond", "push.v arg.argument5\nret.v", "u"},
        {"argument_write_beyond", "push.i.i 1\nconv.i.v\npop.v.v arg.argument5\nexit.i", "e:Pop :: Execution Error - Variable set failed argument5 - read only variable?"},
        {"noone_write", "push.i.i 1\npop.v.i noone.hp\nexit.i", "e:Pop :: Execution Error - Variable references invalid object (-4).hp"},
        {"element", "push.i.i 7\npush.i.i 2\npop.v.i self.arr[]\npush.i.i 2\npush.v self.arr[]\nret.v", "n:7"},
        {"element_out_of_range", "push.i.i 7\npush.i.i 2\npop.v.i self.arr2[]\npush.i.i 5\npush.v self.arr2[]\nret.v", "e:Push :: Execution Error - Variable Index [5] out of range [3] - -1.arr2("},
    },
             {RValue(10.0), RValue(20.0)}, [&] {
                 // A struct in global.st with hp = 3 and k = 3.
                 ZVObjectBase* s = JS_CreateObject(&holder);
                 RValue three(3.0);
                 s->AddRValue("hp", &three);
                 s->AddRValue("k", &three);
                 const int st = Variable_LookupId("st");
                 ASSERT_GE(st, 0);
                 Variable_SetValue(g_pGlobal, st, VARIABLE_ARRAY_INDEX_NONE, &holder);
             });
}

TEST_F(VMStackTest, DupPopzAndBreak) {
    RunCases({
        // dup of two values copies them above themselves: 5 5 6 6... as a sum.
        {"dup_values", "push.d 5\nconv.d.v\npush.d 6\nconv.d.v\ndup.v 1\nadd.v.v\nadd.v.v\nadd.v.v\nret.v", "n:22"},
        {"dup_strings", "push.s \"ab\"\ndup.s 0\nadd.s.s\nconv.s.v\nret.v", "s:abab"},
        // n = 1, m = 2 on values: the top goes below the next two (C B A -> B A C).
        {"dup_swap", "push.s \"A\"\nconv.s.v\npush.s \"B\"\nconv.s.v\npush.s \"C\"\nconv.s.v\ndup.v 0x9001\n"
         "pop.v.v self.t1\npop.v.v self.t2\npop.v.v self.t3\n"
         "push.v self.t3\npush.v self.t2\nadd.v.v\npush.v self.t1\nadd.v.v\nret.v", "s:CAB"},
        // The reference error, caught by a try in the same body.
        {"popz_unset",
         "push.i.i -1\nconv.i.v\npush.i.i caught\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n"
         "call.i vm_unset, 0\npopz.v\nexit.i\n"
         "caught:\npush.v stacktop.message\nret.v",
         "s:DoPopNull : Could not find variable"},
        {"chkindex_limit", "push.i 32000\nchkindex\npopz.i\nexit.i", "e:Array index must be < 32000"},
        {"chkindex_negative", "push.i -1\nchkindex\npopz.i\nexit.i", "e:Array index must be positive"},
        {"chkindex_ok", "push.i 31999\nchkindex\nconv.i.v\nret.v", "n:31999"},
        {"statics", "isstaticok\nconv.b.i\nconv.i.v\npop.v.v self.before\nsetstatic\nisstaticok\nconv.b.i\nconv.i.v\n"
                    "push.v self.before\nadd.v.v\nret.v", "n:1"},
        {"pushaf", "push.i.i 9\npush.i.i 1\npop.v.i self.list[]\npush.v self.list\npush.i.i 1\npushaf\nret.v", "n:9"},
        {"stack_move_swap", "push.i 1\npush.i 2\npop.e.i 1\nsub.i.i\nconv.i.v\nret.v", "n:1"},
    });
}

}  // namespace
