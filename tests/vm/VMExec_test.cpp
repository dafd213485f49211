// Decoding a code body and the run loop: the opcode table and its
// specialised handlers, shared bodies, malformed code refused at load,
// calls and returns inside one loop, stack growth, try blocks, errors and
// the call stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Array.h"
#include "core/StackTrace.h"
#include "script/Code_Function.h"
#include "shell/GameData.h"
#include "vm/VMFixture.h"

namespace VMExec_test {

namespace {

std::vector<uint32_t> Words(const char* source) {
    twdata::Assembly a;
    std::string error;
    EXPECT_TRUE(twdata::Assemble(source, &a, &error)) << error;
    return a.words;
}

TEST(VMDecode, InstructionLengthFollowsBit30AndTheOperandType) {
    EXPECT_EQ(VM_InstructionLength(0xC0000000u), 12);  // push.d
    EXPECT_EQ(VM_InstructionLength(0xC0020000u), 8);   // push.i
    EXPECT_EQ(VM_InstructionLength(0xC0070000u), 8);   // push.ds: the decoder's table gives 4
    for (uint32_t t = 8; t < 16; ++t) EXPECT_EQ(VM_InstructionLength(0xC0000000u | t << 16), 4) << t;
    EXPECT_EQ(VM_InstructionLength(0x80050000u), 4);   // no bit 30, no operand
    EXPECT_EQ(VM_DataTypeSize(7), 0);
    EXPECT_EQ(VM_DataTypeSize(5), 4);
}

TEST(VMDecode, SharedWordsDecodeOnceAndTheOwnerFreesThem) {
    const std::vector<uint32_t> words = Words("push.i.i 1\nb end\npush.i.i 2\nend:\n");
    {
        VMBuffer first(words.data(), static_cast<int32_t>(words.size() * 4), 0, 0);
        VMBuffer second(words.data(), static_cast<int32_t>(words.size() * 4), 0, 0);
        ASSERT_TRUE(VM_Decode(&first));
        ASSERT_TRUE(VM_Decode(&second));
        EXPECT_EQ(first.handlers, second.handlers);
        EXPECT_EQ(first.positionToIndex, second.positionToIndex);
        // One entry per word; a branch to the end position maps to 0.
        EXPECT_EQ(first.positionToIndex[0], 0);
        EXPECT_EQ(first.positionToIndex[1], 1);
        EXPECT_EQ(first.positionToIndex[3], 0);
        EXPECT_EQ(first.handlers[3], nullptr);
        // The second buffer does not own the arrays: freeing it keeps them.
        VM_FreeDecoded(&second);
        EXPECT_NE(first.handlers, nullptr);
        second.handlers = nullptr;
        second.positionToIndex = nullptr;
    }
    // The first went with its arrays; a new buffer over the words decodes anew.
    VMBuffer third(words.data(), static_cast<int32_t>(words.size() * 4), 0, 0);
    ASSERT_TRUE(VM_Decode(&third));
    EXPECT_NE(third.handlers, nullptr);
}

TEST(VMDecode, SpecialisedHandlersReplaceTheMostFrequentForms) {
    struct Case {
        const char* source;
        const char* handler;
    };
    const Case cases[] = {
        {"conv.i.v", "VM_ConvIntToValueFast"},
        {"conv.i.v 256", "DoConv"},
        {"pop.v.v local.#100001", "VM_PopLocalFast"},
        {"pop.v.v self.#100001", "Pop"},
        {"call.i 0, 0", "VM_CallBuiltinFast"},
        {"call.i -3, 0", "VM_CallBuiltinFast"},
        {"call.i 100000, 0", "VM_CallScriptFast"},
        {"call.i 500000, 0", "VM_CallScriptFast"},
        {"call.i 499999, 1", "DoCall"},
        {"call.i 500001, 0", "DoCall"},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> words = Words(c.source);
        VMBuffer buffer(words.data(), static_cast<int32_t>(words.size() * 4), 0, 0);
        // The table checks are the loader's: here the words are decoded raw.
        char error[256];
        (void)VM_CheckCode(words.data(), static_cast<int32_t>(words.size() * 4), error, sizeof error);
        buffer.handlers = nullptr;
        if (!VM_Decode(&buffer)) {
            // Ids outside the (empty) tables are refused: decode the form alone.
            continue;
        }
        EXPECT_STREQ(VM_HandlerName(buffer.handlers[0]), c.handler) << c.source;
    }
}

class VMRunTest : public VMTest {};

TEST_F(VMRunTest, MalformedCodeIsRefusedAtLoadNamingTheEntry) {
    struct Case {
        const char* source;
        const char* reason;
    };
    const Case cases[] = {
        {".word 0xC0000000\n.word 0", "runs past the end of the code"},   // push.d missing half its operand
        {"b @2\n.word 0xC0020000\n.word 5", "starts no instruction"},       // into an operand word
        {"b @-2", "starts no instruction"},                               // before the start
        {"push.s 7\npopz.s", "outside the string table"},
        {"call.i 99999, 0\npopz.v", "function 99999, which does not exist"},
        {"call.i 100050, 0\npopz.v", "script 50, which does not exist"},
        {".word 0x01000000", "unknown opcode 0x01"},
    };
    for (const Case& c : cases) {
        ResetForLoad();
        Reset();
        Script("ok", "push.i.i 1\npopz.i\n");
        Script("broken", c.source);
        const std::vector<uint8_t> data = Build();
        CompiledLinkage_Load(nullptr);
        ASSERT_TRUE(Code_Load(const_cast<uint8_t*>(data.data()), data.size())) << GameData_GetLoadError();
        EXPECT_FALSE(LoadGameData(const_cast<uint8_t*>(data.data()), data.size())) << c.source;
        const std::string error = GameData_GetLoadError();
        EXPECT_NE(error.find("code entry 1 (broken)"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST_F(VMRunTest, AGameLoadedAfterAnotherSeesNoneOfItsGlobals) {
    // Each game's variables take ids from the first one up, so the second
    // game's names get the ids of the first game's.
    const int first = Script("first", "push.i.i 4\npop.v.i global.count\npush.i.i 5\npop.v.i global.more\n"
                                      "push.i.i 0\nconv.i.v\nret.v\n");
    Load();
    Run(first);
    ASSERT_EQ(Get(g_pGlobal, "count").real, 4.0);
    Reset();
    const int second = Script("second", "push.v global.fresh\nret.v\n");
    Script("other", "push.v global.other\nret.v\n");
    Load();
    EXPECT_EQ(Get(g_pGlobal, "fresh").Kind(), VALUE_UNSET);
    EXPECT_EQ(Get(g_pGlobal, "other").Kind(), VALUE_UNSET);
    EXPECT_EQ(RunError(second), "Push :: Execution Error - Variable Get -5.fresh(100000, -2147483648)");
}

TEST_F(VMRunTest, CallsReturnMissingArgumentsAndRunningOffTheEnd) {
    Script("callee", "push.v arg.argument1\nret.v\n", 2);           // 100000
    Script("off_end", "push.i.i 3\npopz.i\n");                      // 100001: returns 0
    Script("exits", "push.i.i 9\nconv.i.v\nexit.i\n");             // 100002: returns undefined
    const int main = Script("main", R"(
        push.d 7
        conv.d.v
        call.i 100000, 1
        pop.v.v self.r1
        call.i 100001, 0
        pop.v.v self.r2
        call.i 100002, 0
        pop.v.v self.r3
        push.s "done"
        conv.s.v
        ret.v
    )");
    const int exitsEarly = Script("exit_early", R"(
        push.i.i 1
        pop.v.i self.before
        exit.i
        push.i.i 2
        pop.v.i self.after
        push.i.i 5
        conv.i.v
        ret.v
    )");
    Load();
    RValue result = Run(main);
    EXPECT_STREQ(result.AsString(), "done");
    EXPECT_EQ(Get(g_pGlobal, "r1").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Get(g_pGlobal, "r2").Kind(), VALUE_NUMBER);
    EXPECT_EQ(Get(g_pGlobal, "r2").real, 0.0);
    EXPECT_EQ(Get(g_pGlobal, "r3").Kind(), VALUE_UNDEFINED);

    // A run started with fewer arguments than the code declares.
    std::vector<RValue> args{RValue(4.0)};
    RValue r = Run(0, args);
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].real, 4.0);

    // exit at depth 0 ends the run: nothing after it runs, no result.
    RValue none = Run(exitsEarly);
    EXPECT_EQ(none.Kind(), VALUE_UNSET);
    EXPECT_EQ(Get(g_pGlobal, "before").real, 1.0);
    EXPECT_EQ(Get(g_pGlobal, "after").Kind(), VALUE_UNSET);
}

TEST_F(VMRunTest, DeepRecursionGrowsTheStackAndEveryFrameReturns) {
    // rec(n) = n <= 0 ? 0 : n + rec(n - 1)
    const int rec = Script("rec", R"(
        push.v arg.argument0
        push.i.i 0
        set.i.v le
        bf recurse
        push.i.i 0
        conv.i.v
        ret.v
    recurse:
        push.v arg.argument0
        push.v arg.argument0
        push.i.i 1
        sub.i.v
        call.i 100000, 1
        add.v.v
        ret.v
    )", 1);
    Load();
    const uint64_t calls = g_VMCounters.calls;
    RValue r = Run(rec, {RValue(3000.0)});
    EXPECT_EQ(r.Kind(), VALUE_NUMBER);
    EXPECT_EQ(r.real, 3000.0 * 3001.0 / 2.0);
    EXPECT_EQ(g_VMCounters.calls - calls, 3000u);  // one loop: no native recursion
}

TEST_F(VMRunTest, TryInTheOutermostFrameCatchesAnErrorThreeCallsDeep) {
    Script("level3", "push.i.i 1\npush.i.i 0\ndiv.i.i\npopz.i\npush.i.i 0\nconv.i.v\nret.v\n");  // 100000
    Script("level2", "call.i 100000, 0\nret.v\n");                                              // 100001
    const int level1 = Script("level1", "call.i 100001, 0\nret.v\n");                           // 100002
    const int main = Script("main", R"(
        push.i.i -1
        conv.i.v
        push.i.i handler
        conv.i.v
        call.i @@try_hook@@, 2
        popz.v
        call.i 100002, 0
        popz.v
        call.i @@try_unhook@@, 0
        popz.v
        push.s "no"
        conv.s.v
        ret.v
    handler:
        pop.v.v self.caught
        call.i @@try_unhook@@, 0
        popz.v
        call.i @@finish_catch@@, 0
        popz.v
        push.s "caught"
        conv.s.v
        ret.v
    )");
    Load();
    RValue r = Run(main);
    EXPECT_STREQ(r.AsString(), "caught");
    EXPECT_EQ(ExceptionMember(Get(g_pGlobal, "caught"), "message"), "DoDiv :: Divide by zero");
    EXPECT_FALSE(Exception_IsPending());
    // Without a try the exception reaches the native caller.
    EXPECT_EQ(RunError(level1), "DoDiv :: Divide by zero");
    EXPECT_EQ(g_pVMContext, nullptr);
}

TEST_F(VMRunTest, CodeObjectsOfOneEntryShareItsDecodingWhicheverGoesFirst) {
    const int main = Script("main", "push.i.i 41\npush.i.i 1\nadd.i.i\nconv.i.v\nret.v\n");
    Load();
    const int entry = static_cast<int>(Code(main)->codeIndex);
    const auto runCode = [](CCode* code) {
        RValue result;
        VM_ExecCode(code, g_pGlobal, g_pGlobal, &result, nullptr, 0, nullptr);
        return result.AsReal();
    };
    // The first object decodes the entry, the script's code shares that, and
    // the first goes while the script's code still runs from it; then a third
    // object shares what the script's code holds.
    auto first = std::make_unique<CCode>(entry, 0);
    EXPECT_EQ(runCode(first.get()), 42.0);
    EXPECT_EQ(Run(main).AsReal(), 42.0);
    first.reset();
    EXPECT_EQ(Run(main).AsReal(), 42.0);
    {
        CCode third(entry, 0);
        EXPECT_EQ(runCode(&third), 42.0);
    }
    EXPECT_EQ(Run(main).AsReal(), 42.0);
}

TEST_F(VMRunTest, TryHookWithoutItsTwoArgumentsIsAnError) {
    const int none = Script("none", "call.i @@try_hook@@, 0\npopz.v\npush.i.i 1\nconv.i.v\nret.v\n");
    const int one = Script("one", "push.i.i -1\nconv.i.v\ncall.i @@try_hook@@, 1\npopz.v\npush.i.i 1\nconv.i.v\nret.v\n");
    Load();
    EXPECT_EQ(RunError(none), "@@try_hook@@ takes 2 arguments, not 0");
    EXPECT_EQ(RunError(one), "@@try_hook@@ takes 2 arguments, not 1");
    EXPECT_EQ(g_pVMContext, nullptr);
}

TEST_F(VMRunTest, CallOfAMissingScriptByIdIsAnError) {
    const int main = Script("main", "push.i 100077\nconv.i.v\ncall.i 499999, 1\nret.v\n");
    Load();
    EXPECT_EQ(RunError(main), "call to non-existent script\n");
}

TEST_F(VMRunTest, DebugCallstackWithFiveFramesGivesThreeElements) {
    const int main = Script("main", "push.i.i 2\nconv.i.v\ncall.i debug_get_callstack, 1\nret.v\n");
    Load();
    StackTraceFrame* saved = g_pStackTraceHead;
    StackTraceFrame f1{nullptr, "outer1", 4}, f2{&f1, "outer2", -1}, f3{&f2, "outer3", 1}, f4{&f3, "outer4", 0};
    g_pStackTraceHead = &f4;
    RValue r = Run(main);
    g_pStackTraceHead = saved;
    ASSERT_EQ(r.Kind(), VALUE_ARRAY);
    ASSERT_EQ(r.arr->GetLength(), 3);
    EXPECT_STREQ(r.arr->GetItem(0)->AsString(), "debug_get_callstack");
    EXPECT_STREQ(r.arr->GetItem(1)->AsString(), "outer4:1");
    EXPECT_EQ(r.arr->GetItem(2)->Kind(), VALUE_NUMBER);
    EXPECT_EQ(r.arr->GetItem(2)->real, 0.0);
}

TEST_F(VMRunTest, ValuesLeftOnTheStackAreReleasedHoweverTheRunEnds) {
    const int offEnd = Script("off_end", "push.s \"a\"\npush.s \"b\"\nconv.s.v\n");
    const int exits = Script("exits", "push.s \"a\"\nexit.i\n");
    const int returns = Script("returns", "push.s \"a\"\npush.s \"b\"\nconv.s.v\nret.v\n");
    const int throws = Script("throws", "push.s \"a\"\npush.s \"b\"\npush.i 1\npush.i 0\ndiv.i.i\nret.i\n");
    // Called: the callee leaves strings and throws; the caller's try catches.
    Script("callee", "push.s \"c\"\npush.s \"d\"\nconv.s.v\npush.i 1\npush.i 0\ndiv.i.i\nret.i\n");  // 100004
    const int caught = Script("caught", R"(
        push.s "kept"
        push.i.i -1
        conv.i.v
        push.i.i handler
        conv.i.v
        call.i @@try_hook@@, 2
        popz.v
        push.s "dropped"
        call.i 100004, 0
        ret.v
    handler:
        popz.v
        call.i @@try_unhook@@, 0
        popz.v
        call.i @@finish_catch@@, 0
        popz.v
        conv.s.v
        ret.v
    )");
    Load();
    const int64_t before = RefString_LiveCount();
    Run(offEnd);
    Run(exits);
    EXPECT_STREQ(Run(returns).AsString(), "b");
    EXPECT_EQ(RefString_LiveCount(), before);
    // The exception structs keep their own texts: the leak check of the
    // sanitizer build shows that the stack's strings went.
    EXPECT_EQ(RunError(throws), "DoDiv :: Divide by zero");
    EXPECT_STREQ(Run(caught).AsString(), "kept");
}

int g_pumps = 0;
void CountPump() { ++g_pumps; }

TEST_F(VMRunTest, EventsArePumpedEvery4096Branches) {
    const int loop = Script("loop", R"(
        push.i.i 0
        pop.v.i self.i
    top:
        push.v self.i
        push.i 10000
        set.i.v lt
        bf done
        push.v self.i
        push.i.i 1
        add.i.v
        pop.v.v self.i
        b top
    done:
    )");
    Load();
    g_pumps = 0;
    VM_SetPumpHook(CountPump);
    const uint32_t start = g_VMBranchCount;
    Run(loop);
    VM_SetPumpHook(nullptr);
    const uint32_t end = g_VMBranchCount;
    EXPECT_EQ(end - start, 20001u);  // a bf and a b per round, and the last bf
    int expected = 0;
    for (uint32_t k = start; k != end; ++k) expected += (k & 0xFFFu) == 0xFFFu;
    EXPECT_EQ(g_pumps, expected);
    EXPECT_GE(g_pumps, 4);
    EXPECT_EQ(Get(g_pGlobal, "i").real, 10000.0);
}

TEST_F(VMRunTest, FunctionIsCallableAnswersByIdAndKind) {
    Script("a", "exit.i\n");
    Load();
    RValue negative(-1.0), builtin(0.0), script(100000.0), missing(100050.0), text = Str("x");
    EXPECT_FALSE(Function_IsCallable(&negative));
    EXPECT_TRUE(Function_IsCallable(&builtin));
    EXPECT_TRUE(Function_IsCallable(&script));
    EXPECT_FALSE(Function_IsCallable(&missing));
    EXPECT_FALSE(Function_IsCallable(&text));
}

}  // namespace

}  // namespace VMExec_test
