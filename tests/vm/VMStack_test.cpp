// Stack and variable instructions: constants of every type, variables of
// every scope read and written, dup and its exchange form, popz, the
// argument variables and the break sub-operations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Method.h"
#include "core/ScriptRef.h"
#include "script/CompiledLinkage.h"
#include "script/Code_Function.h"
#include "vm/VMFixture.h"

namespace VMStack_test {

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
        VM_AddTestBuiltin(RegisterTestBuiltins, "vm_unset");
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

TEST_F(VMStackTest, ValuesAboveAnOddNumberOfFourByteItems) {
    // One 4-byte item below: every value above it sits 4 bytes off the
    // 8-byte boundary; each case stores its value, then drops the item.
    const char* const below = "push.i.i 7\n";
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"conv", "push.d 2.5\nconv.d.v\n"},
        {"add_values", "push.d 2.5\nconv.d.v\npush.d 1\nconv.d.v\nadd.v.v\n"},
        {"add_typed", "push.d 2.5\nconv.d.v\npush.d 1\nadd.d.v\n"},
        {"strings", "push.s \"ab\"\nconv.s.v\npush.s \"cd\"\nconv.s.v\nadd.v.v\n"},
        {"local", "push.d 2\nconv.d.v\npop.v.v local.t\npush.v local.t\npush.l.v local.t\nadd.v.v\n"},
        {"global", "push.d 3\nconv.d.v\npop.v.v global.t\npush.v global.t\n"},
        {"argument", "push.v arg.argument0\n"},
        {"builtin", "push.d -4\nconv.d.v\ncall.i abs, 1\n"},
        {"script", "push.d 5\nconv.d.v\ncall.i 100000, 1\n"},
        {"dup", "push.d 6\nconv.d.v\ndup.v 0\npopz.v\n"},
        {"with", "push.i.i 0\npop.v.i global.runs\npush.i.i -1\npushenv done\nbody:\npush.v global.runs\n"
                 "push.i.i 1\nadd.i.v\npop.v.v global.runs\ndone:\npopenv body\npush.v global.runs\n"},
    };
    const char* const expect[] = {"n:2.5", "n:3.5", "n:3.5", "s:abcd", "n:4", "n:3", "n:9", "n:4", "n:6", "n:6", "n:1"};
    // Script 0 gives its argument plus 1 (its own stack has the odd item too).
    Script("plus_one", "push.i.i 1\npush.v arg.argument0\npush.i.i 1\nadd.i.v\npop.v.v global.r\npopz.i\n"
                       "push.v global.r\nret.v\n", 1);
    std::vector<Case> cases;
    std::vector<std::string> sources;
    for (const auto& [name, body] : bodies)
        sources.push_back(below + body + "pop.v.v global.result\npopz.i\npush.v global.result\nret.v\n");
    for (size_t i = 0; i < bodies.size(); ++i) cases.push_back({bodies[i].first.c_str(), sources[i].c_str(), expect[i]});
    RunCases(cases, {RValue(9.0)});
}

TEST_F(VMStackTest, LocalsInTheLocalsObjectsSlotsReadWhatWasWritten) {
    // With 64 locals in the game the Locals object has 64 slots; a local
    // named like a builtin variable has that variable's small id, inside them.
    const int id = Variable_FindBuiltin("x");
    ASSERT_GE(id, 0);
    ASSERT_LT(id, 64);
    w->SetVariableHead(twdata::VariableHead{0, 0, 64});
    RunCases({
        {"fast_store_push_l", "push.i.i 8\nconv.i.v\npop.v.v local.x\npush.l.v local.x\nret.v", "n:8"},
        {"fast_store_push_v", "push.i.i 9\nconv.i.v\npop.v.v local.x\npush.v local.x\nret.v", "n:9"},
        {"typed_store_add", "push.i.i 2\npop.v.i local.x\npush.v local.x\npush.i.i 3\nadd.i.v\nret.v", "n:5"},
        {"element", "push.i.i 4\npush.i.i 1\npop.v.i local.x[]\npush.i.i 1\npush.v local.x[]\nret.v", "n:4"},
        {"delete", "push.i.i 1\npop.v.i local.x\npop.v.~ local.x\nret.v", "b:0"},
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

// A Locals object whose arguments are the values (variable 0 holds an object
// whose variable 1 holds the values by index), linked to the outer scope.
ZVObjectBase* ScopeWithArguments(ZVObjectBase* outer, const std::vector<double>& values) {
    ZVObjectBase* locals = VM_CreateLocals(0);
    VM_SetOuterScope(locals, outer);
    RValue first, arguments;
    ZVObjectBase* firstObj = JS_CreateObject(&first);
    ZVObjectBase* argumentsObj = JS_CreateObject(&arguments);
    for (size_t i = 0; i < values.size(); ++i) argumentsObj->GetSlot(static_cast<int>(i))->InitReal(values[i]);
    firstObj->GetSlot(1)->InitCopy(arguments);
    GC_WriteBarrier(firstObj, argumentsObj);
    locals->GetSlot(0)->InitCopy(first);
    GC_WriteBarrier(locals, firstObj);
    return locals;
}

// The argument of an argument scope, as a number (NaN when it is no number).
double ScopeArgument(ZVObjectBase* locals, int index) {
    const RValue* first = locals->FindVariable(0);
    const RValue* arguments = first != nullptr ? first->obj->FindVariable(1) : nullptr;
    const RValue* v = arguments != nullptr ? arguments->obj->FindVariable(index) : nullptr;
    return v != nullptr && v->Kind() == VALUE_NUMBER ? v->real : std::nan("");
}

// A struct value of an object.
RValue StructValue(ZVObjectBase* obj) {
    RValue v;
    v.obj = obj;
    v.flags = 0;
    v.kind = VALUE_STRUCT;
    return v;
}

// The argument scope (id = depth << 8 | argument index) read and written from
// a function whose enclosing scope is a chain of two Locals objects: depth 0
// is the call's own arguments, each further depth one outer-scope link out.
TEST_F(VMStackTest, ArgumentScopesFollowTheOuterScopeLinks) {
    const std::vector<Case> cases = {
        {"depth0_read", "push.v argscope.#1\nret.v", "n:2"},
        {"depth1_read", "push.v argscope.#257\nret.v", "n:11"},
        {"depth2_read", "push.v argscope.#514\nret.v", "n:22"},
        {"depth0_beyond_argc", "push.v argscope.#9\nret.v", "u"},
        {"depth2_never_set", "push.v argscope.#517\nret.v", "e:Variable "},
        {"depth0_write", "push.d 5\nconv.d.v\npop.v.v argscope.#0\npush.v argscope.#0\nret.v", "n:5"},
        {"depth1_write", "push.d 7\nconv.d.v\npop.v.v argscope.#256\npush.v argscope.#256\nret.v", "n:7"},
        {"depth2_write_new", "push.d 8\nconv.d.v\npop.v.v argscope.#521\npush.v argscope.#521\nret.v", "n:8"},
        {"depth3_read", "push.v argscope.#768\nret.v", "e:Unable to find any instance for argument scope '0 / 3'"},
        {"depth255_write", "push.d 1\nconv.d.v\npop.v.v argscope.#65281\nexit.i",
         "e:Unable to find any instance for argument scope '1 / 255'"},
    };
    std::vector<int> ids;
    for (const Case& c : cases) ids.push_back(Script(c.name, c.source, 0));
    const int topLevel = Script("top_level", "push.v argscope.#256\nret.v", 0);
    const int broken = Script("broken", "push.v argscope.#256\nret.v", 0);
    // A bytecode call of a function value held in a global.
    const int viaCallv = Script("via_callv", "push.i.i -1\nconv.i.v\npush.v global.fn\ncall.v 0\nret.v", 0);
    Load();

    ZVObjectBase* outer2 = ScopeWithArguments(nullptr, {20, 21, 22});
    ZVObjectBase* outer1 = ScopeWithArguments(outer2, {10, 11, 12});
    // Held by a global while the test runs.
    RValue keep = StructValue(outer1);
    Variable_SetValue(g_pGlobal, Variable_GetOrAddId("scopes"), VARIABLE_ARRAY_INDEX_NONE, &keep);

    // A function value of a script, made in the scope given.
    auto function = [&](int script, ZVObjectBase* scope) {
        RValue fn;
        Method_CreateEmpty(&fn);
        auto* ref = static_cast<CScriptRef*>(fn.obj);
        ref->script = Script_GetByIndex(script);
        if (scope != nullptr) {
            ref->enclosingScope = StructValue(scope);
            GC_WriteBarrier(ref, scope);
        }
        return fn;
    };
    auto call = [&](const RValue& fn, std::string* error) {
        RValue result;
        std::vector<RValue> args(3);
        for (int i = 0; i < 3; ++i) args[i].InitReal(i + 1);
        try {
            JS_Call(g_pGlobal, g_pGlobal, &result, &fn, 3, args.data());
        } catch (const ZVTWLException& e) {
            *error = ExceptionMember(e.value, "message");
        }
        return result;
    };

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string error;
        const RValue r = call(function(ids[i], outer1), &error);
        const std::string expect = c.expect;
        if (expect.rfind("e:", 0) == 0) {
            EXPECT_EQ(error.rfind(expect.substr(2), 0), 0u) << error;
        } else if (expect == "u") {
            EXPECT_EQ(error, "");
            EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(r.Kind(), VALUE_NUMBER);
            EXPECT_EQ(r.real, std::stod(expect.substr(2)));
        }
    }
    // The writes reached the outer scopes' arguments; the others stay.
    EXPECT_EQ(ScopeArgument(outer1, 0), 7.0);
    EXPECT_EQ(ScopeArgument(outer1, 1), 11.0);
    EXPECT_EQ(ScopeArgument(outer2, 9), 8.0);
    EXPECT_EQ(ScopeArgument(outer2, 0), 20.0);

    // A run's own Locals object has no outer scope; a scope without the
    // argument objects is refused the same way.
    EXPECT_EQ(RunError(topLevel), "Unable to find any instance for argument scope '0 / 1'");
    std::string error;
    call(function(broken, VM_CreateLocals(0)), &error);
    EXPECT_EQ(error, "Unable to find any instance for argument scope '0 / 1'");

    // Through call.v the called function's Locals object links to its scope.
    RValue fn = function(ids[1], outer1);
    Variable_SetValue(g_pGlobal, Variable_GetOrAddId("fn"), VARIABLE_ARRAY_INDEX_NONE, &fn);
    EXPECT_EQ(Run(viaCallv).real, 11.0);
}

}  // namespace

}  // namespace VMStack_test
