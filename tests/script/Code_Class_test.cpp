// Code objects: binding a code index to its compiled function (script or
// event by name), the statics bit of the index, the list of all code objects,
// constant code, the code-object table and the switch that stops all code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "script/Code_Class.h"
#include "script/CompiledLinkage.h"
#include "support/Values.h"
#include "world/Instance.h"

namespace Code_Class_test {

namespace {

// Binds code objects to a small table of compiled entries and checks what running them does. The
// two functions in the table append a Call record to g_calls, and the tests read from it which
// kind of call was made and with which arguments. The fixture loads the table first, because a
// CCode looks up its entry and name while it is constructed. The execution switch, the list of
// code objects and g_calls are global, so the fixture sets or checks them around each test.
struct Call {
    std::string how;
    CInstance* self;
    CInstance* other;
    int argc;
    RValue** args;
    RValue* result;
};
std::vector<Call> g_calls;

// Keeps the address of the result, so a test can check that its own variable was passed through,
// and writes 7 as proof of the run.
RValue& ScriptFn(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    g_calls.push_back({"script", self, other, argc, args, &result});
    result.InitReal(7);
    return result;
}
// The -1 marks an event, which has no arguments at all, as distinct from a script called with 0 of
// them.
void EventFn(CInstance* self, CInstance* other) { g_calls.push_back({"event", self, other, -1, nullptr, nullptr}); }

// Tests refer to these entries by position. Each function's type must fit the kind its name
// selects, because the pointer is stored untyped and would be called with the wrong signature
// otherwise. Entries 4 and 5 stop one letter short of a script prefix and count as events, while
// entry 6 shows that "twl_Script" needs no underscore after it.
CompiledScriptEntry g_table[] = {
    {"twl_GlobalScript_main", reinterpret_cast<void*>(&ScriptFn), nullptr},
    {"twl_Object_o_boy_Create_0", reinterpret_cast<void*>(&EventFn), nullptr},
    {"twl_Script_play_sound", reinterpret_cast<void*>(&ScriptFn), nullptr},
    {"twl_RoomCC_r_stage0a_0_Create", reinterpret_cast<void*>(&EventFn), nullptr},
    {"twl_Scrip_near_miss", reinterpret_cast<void*>(&EventFn), nullptr},
    {"twl_GlobalScrip", reinterpret_cast<void*>(&EventFn), nullptr},
    {"twl_Scripted", reinterpret_cast<void*>(&ScriptFn), nullptr},
    {"twl_Script_empty", nullptr, nullptr},
};
constexpr int kEntries = sizeof g_table / sizeof g_table[0];

int FillLinkage(CompiledCodeLinkage* linkage) {
    linkage->scriptEntryCount = kEntries;
    linkage->scripts = g_table;
    return 0;
}

class CodeObjects : public ::testing::Test {
protected:
    void SetUp() override {
        CompiledLinkage_Load(FillLinkage);
        Code_SetExecEnabled(true);
        g_calls.clear();
        // Tests compare against this count, so code objects that existed before do not matter.
        listBefore = Code_GetListCount();
    }
    void TearDown() override {
        // Deletes the objects made through the table while the linkage they were bound to is still
        // loaded; without it the count check below would fail.
        Code_FreeTable();
        Code_SetExecEnabled(true);
        CompiledLinkage_Free();
        EXPECT_EQ(Code_GetListCount(), listBefore);
    }
    int listBefore = 0;
};

TEST_F(CodeObjects, TheNameDecidesWhetherCodeRunsAsAScriptOrAnEvent) {
    // Pairs each entry with its expected script flag; entry 7 has no function and is tested
    // separately.
    const struct {
        int index;
        uint32_t scriptFlag;
    } cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 1}};
    CInstance self, other;
    for (const auto& c : cases) {
        g_calls.clear();
        CCode code(c.index, 0);
        EXPECT_EQ(code.scriptFlag, c.scriptFlag) << g_table[c.index].name;
        EXPECT_STREQ(code.name, g_table[c.index].name);
        EXPECT_EQ(code.compiledEntry, &g_table[c.index]);
        EXPECT_EQ(code.kind, CODE_KIND_CODE);
        EXPECT_EQ(code.flag, 1);
        EXPECT_STREQ(code.sourceText, "");
        // Compares the pointers, so both fields must refer to the same text and not to equal
        // copies.
        EXPECT_EQ(code.sourceCopy, code.sourceText);
        EXPECT_EQ(code.code, nullptr);
        EXPECT_EQ(code.constant.Kind(), static_cast<uint32_t>(VALUE_UNSET));

        RValue result;
        // A script leaves 7 in the result, while an event has nowhere to write and leaves it
        // unset.
        EXPECT_TRUE(Code_Execute(&self, &other, &code, &result, 0));
        ASSERT_EQ(g_calls.size(), 1u) << code.name;
        const Call& call = g_calls[0];
        EXPECT_EQ(call.self, &self);
        EXPECT_EQ(call.other, &other);
        if (c.scriptFlag) {
            EXPECT_EQ(call.how, "script");
            EXPECT_EQ(call.argc, 0);
            EXPECT_EQ(call.args, nullptr);
            EXPECT_EQ(call.result, &result);
            EXPECT_EQ(result.real, 7.0);
        } else {
            EXPECT_EQ(call.how, "event");
            EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_UNSET));
        }
    }
}

TEST_F(CodeObjects, TheTopBitOfTheIndexMarksStaticsAndObjectsJoinAndLeaveTheList) {
    const int before = Code_GetListCount();
    CCode* plain = new CCode(2, 0);
    // 0x80000002 is the top bit plus index 2, so the object binds to the same entry as the plain
    // one and keeps the bit in codeFlags. New objects join at the head, which puts this one before
    // plain.
    CCode* statics = new CCode(static_cast<int>(0x80000002u), 1);
    EXPECT_EQ(Code_GetListCount(), before + 2);
    EXPECT_EQ(Code_GetListHead(), statics);
    EXPECT_EQ(statics->next, plain);

    EXPECT_EQ(statics->codeIndex, 2u);
    EXPECT_EQ(statics->codeFlags, CODE_INDEX_STATICS_BIT);
    EXPECT_EQ(statics->kind, CODE_KIND_CODE_ALT);
    EXPECT_EQ(statics->compiledEntry, &g_table[2]);
    EXPECT_EQ(plain->codeFlags, 0u);

    delete plain;  // from the middle of the list
    EXPECT_EQ(Code_GetListCount(), before + 1);
    EXPECT_EQ(Code_GetListHead(), statics);
    EXPECT_NE(statics->next, plain);
    delete statics;
    EXPECT_EQ(Code_GetListCount(), before);
}

TEST_F(CodeObjects, AnIndexBeyondTheCompiledTableRunsNothing) {
    CInstance self;
    // The first index past the table, one far beyond it and the largest index without the statics
    // bit.
    for (int index : {kEntries, kEntries + 100, 0x7fffffff}) {
        CCode code(index, 0);
        EXPECT_EQ(code.compiledEntry, nullptr);
        EXPECT_EQ(code.name, nullptr);
        RValue result(3.0);
        // Running nothing still counts as success, and the result keeps the value it had before.
        EXPECT_TRUE(Code_Execute(&self, &self, &code, &result, 0));
        EXPECT_EQ(result.real, 3.0);
    }
    CCode noFunction(7, 0);  // an entry without a function
    RValue result(3.0);
    EXPECT_TRUE(Code_Execute(&self, &self, &noFunction, &result, 0));
    EXPECT_EQ(result.real, 3.0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(CodeObjects, ConstantCodeReleasesTheFirstCopyBeforeTheSecond) {
    // Index 0 has a callable entry, so the empty g_calls at the end shows that the kind decides,
    // not the entry.
    CCode code(0, 2);
    ASSERT_EQ(code.kind, CODE_KIND_CONSTANT);
    RValue_InitString(&code.constant, "constant text");
    RefString* record = code.constant.str;
    RValue result;
    Code_Execute(nullptr, nullptr, &code, &result, 0);
    // The first run raised the count from 1 to 2. The second must release the old result, back to
    // 1, before copying again; without that the count would end at 3.
    Code_Execute(nullptr, nullptr, &code, &result, 0);
    EXPECT_EQ(result.str, record);
    EXPECT_EQ(record->refCount.load(), 2);  // the constant and one result
    EXPECT_TRUE(g_calls.empty());            // constant code calls nothing
}

TEST_F(CodeObjects, ExecutionClearsTheErrorHappenedFlag) {
    CCode code(1, 0);
    Error_SetHappened(true);
    Code_Execute(nullptr, nullptr, &code, nullptr, 0);
    EXPECT_FALSE(Error_GetHappened());
    // A script run without a result still gets somewhere to write.
    CCode script(2, 0);
    Code_Execute(nullptr, nullptr, &script, nullptr, 0);
    // The event made the first record and the script the second, so the script's is at index 1.
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_NE(g_calls[1].result, nullptr);
}

TEST_F(CodeObjects, WithExecutionOffNoCodeRuns) {
    CCode event(1, 0);
    CCode script(2, 0);
    Code_SetExecEnabled(false);
    RValue result(1.0);
    // All three ways of running return true while the switch is off, so a caller can't tell from
    // this value that nothing ran.
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &event, &result, 0));
    EXPECT_TRUE(Code_ExecuteOrReport(nullptr, nullptr, &script, &result, 0));
    EXPECT_TRUE(Code_ExecuteForScript(nullptr, nullptr, &script, &result, 0));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(result.real, 1.0);
    Code_SetExecEnabled(true);
    Code_ExecuteOrReport(nullptr, nullptr, &event, &result, 0);
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(CodeObjects, TheTableTakesNullEntriesAndKeepsEntriesAsItGrows) {
    // Index -1 adds a null entry at position 0, which is why the loop below starts at 1.
    EXPECT_EQ(Code_CreateFromIndex(-1, 0), 0);
    EXPECT_EQ(Code_GetByIndex(0), nullptr);
    std::vector<CCode*> made;
    for (int i = 1; i <= 40; ++i) {
        // There are 8 entries, so the code index wraps: i = 8 uses entry 0 and i = 9 entry 1,
        // while the table position keeps rising.
        EXPECT_EQ(Code_CreateFromIndex(i % kEntries, 0), i);
        made.push_back(Code_GetByIndex(i));
        ASSERT_NE(made.back(), nullptr);
    }
    EXPECT_EQ(Code_GetTableCount(), 41);
    for (int i = 1; i <= 40; ++i) {
        // Compares against pointers taken before the table had grown to its full size, so growth
        // must not move or replace the objects.
        EXPECT_EQ(Code_GetByIndex(i), made[i - 1]);
        EXPECT_EQ(Code_GetByIndex(i)->codeIndex, static_cast<uint32_t>(i % kEntries));
    }
    // 41 is the first position past the null entry and the 40 objects; it and a negative index
    // both give null.
    EXPECT_EQ(Code_GetByIndex(41), nullptr);
    EXPECT_EQ(Code_GetByIndex(-1), nullptr);
}

}  // namespace

}  // namespace Code_Class_test
