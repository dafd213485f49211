// Compiled-script linkage: name resolution at load, builtin calls from
// compiled code, method values and their calls, function objects, the
// prologue guard with its native-stack limit, and `with` iteration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Convert.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "script/Code_Class.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Exception.h"
#include "script/Script_Main.h"
#include "script/StackTrace.h"
#include "twl/TwlHelpers.h"
#include "script/Variable_BuiltIn.h"
#include "support/Linkage.h"
#include "support/TestLinkage.h"
#include "support/Values.h"
#include "world/Instance.h"
#include "world/Run_Main.h"

namespace CompiledLinkage_test {

namespace {

// ---- what the fake compiled half records ----

struct CallRecord {
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    // The value -1 can't come from a real call, so a test can tell "not called" from a call with
    // zero arguments.
    int argc = -1;
    std::vector<std::string> argTexts;
    // Starts as unset rather than undefined, so a check that the caller preset the result to
    // undefined can't pass on the default value.
    uint32_t resultKindOnEntry = VALUE_UNSET;
    std::string runningName;
    int calls = 0;
};
// Shared by the fakes below and read by the tests after a call returns. Arguments are kept as
// text, not as RValue copies, so the record adds no string references that would disturb the
// reference count checks.
CallRecord g_call;

// Renders a value from its kind tag without running a script conversion, so a string "3" gives
// "s:3" and the number 3.0 gives "n:3". A null pointer is shown as "<null>" and stays distinct
// from a value whose kind is undefined.
std::string TextOf(const RValue* v) {
    if (v == nullptr) return "<null>";
    switch (v->Kind()) {
    case VALUE_STRING:
        return std::string("s:") + v->AsString();
    case VALUE_NUMBER:
        // The cast drops the fraction, so 2.5 would read "n:2". Tests that compare argument texts
        // therefore pass whole numbers.
        return "n:" + std::to_string(static_cast<long long>(v->real));
    case VALUE_UNDEFINED:
        return "undefined";
    case VALUE_STRUCT:
        return "struct";
    default:
        return "kind" + std::to_string(v->Kind());
    }
}

// Builtins receive their arguments as one contiguous RValue array, while compiled scripts below
// receive an array of pointers. The calling code has to convert between the two layouts, and the
// recorded texts show whether it kept order and values.
void RecordBuiltin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    g_call.calls++;
    g_call.self = self;
    g_call.other = other;
    g_call.argc = argc;
    // Read before InitReal overwrites the result, since the kind on entry is what shows the
    // caller's preset.
    g_call.resultKindOnEntry = result.Kind();
    // Copied into a string while the call is still running, because the caller puts the previous
    // name back once this returns.
    g_call.runningName = Function_GetRunningName();
    g_call.argTexts.clear();
    for (int i = 0; i < argc; ++i) g_call.argTexts.push_back(TextOf(&args[i]));
    result.InitReal(42.0);
}

// Leaves by exception when errors are not suppressed, so the caller's cleanup has to happen during
// unwinding and not after a normal return.
void ThrowingBuiltin(RValue&, CInstance*, CInstance*, int, RValue*) { Error_Raise("builtin failed"); }

// Reports success without writing a value. It exists to register a builtin variable for name
// resolution, where the name and its index matter and the value does not.
bool GetNothing(CInstance*, int, RValue*) { return true; }

// Returns -1, which differs from the 42 of RecordBuiltin, so a call that lands on a neighbouring
// id shows up in the result as well as in the call count.
void FillerBuiltin(RValue& result, CInstance*, CInstance*, int, RValue*) { result.InitReal(-1.0); }

// Compiled scripts.
RValue& twl_Script_record(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    // The frame object is the compiled prologue and epilogue: its constructor links a trace frame
    // and sets the result to undefined, its destructor unlinks the frame. It has to come before
    // other work in the function.
    TwlScriptFrame frame("twl_Script_record", self, result);
    g_call.calls++;
    g_call.self = self;
    g_call.other = other;
    g_call.argc = argc;
    g_call.argTexts.clear();
    // Reads three arguments whatever argc is. twl::Arg gives undefined for an index at or past
    // argc, so a call with one string "one" records "s:one", "undefined", "undefined".
    for (int i = 0; i < 3; ++i) g_call.argTexts.push_back(TextOf(&twl::Arg(argc, args, i)));
    // 7 marks a result from this script, as opposed to 42 from RecordBuiltin. Method_Call tests
    // use this to tell which route was taken.
    result.InitReal(7.0);
    return result;
}

// The body returns the undefined preset by the frame. What makes this a script with statics is the
// bit set on its code index in ScriptChunk, not anything in this function.
RValue& twl_Script_statics(CInstance* self, CInstance*, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_Script_statics", self, result);
    return result;
}

// Counts the levels whose prologue was passed. Each run has to reset it to 0 first, or the
// recursion limit and the depth comparisons would work from an old count.
int g_recursionDepth = 0;
RValue& twl_Script_recurse(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_recurse", self, result);
    char padding[256];
    // Filling the buffer with a value known at run time, and reading it after the nested call,
    // keeps these 256 bytes in use across the call, so that a level takes real stack.
    std::memset(padding, g_recursionDepth & 0xff, sizeof padding);
    // Far deeper than any native stack holds: only the guard ends it.
    if (++g_recursionDepth < 100000000) twl::CallScript(twl_Script_recurse, self, other, result, {});
    // The remainder keeps the index within 0..255. This line is reached when the nested call
    // returns normally, which the stack guard prevents by throwing from the deepest level.
    result.InitReal(padding[g_recursionDepth % 256]);
    (void)argc;
    (void)args;
    return result;
}

// Event code takes no result or argument list, so it uses the plain frame. It holds a place in the
// entry table without having a script in the chunk.
void twl_Object_o_test_Create_0(CInstance* self, CInstance*) { TwlFrame frame("twl_Object_o_test_Create_0", self); }

// A compiled function that no script entry holds.
RValue& twl_Script_loose(CInstance* self, CInstance*, RValue& result, int, RValue**) {
    // Missing from g_scripts on purpose: MakeMethod on it must find no script and so attach no
    // function object.
    TwlScriptFrame frame("twl_Script_loose", self, result);
    return result;
}

// ---- the linkage record of the fake compiled half ----

CompiledNameRecord g_varHp{"hp", -1};
// Has the same name as the builtin variable added in SetUp, so it resolves to that builtin's index
// 0 and takes no id from the 100000 range.
CompiledNameRecord g_varX{"x", -1};
CompiledNameRecord g_varScore{"score", -1};
// The list has no separate length; the null pointer ends it, so a new record has to go before the
// null.
CompiledNameRecord* g_variables[] = {&g_varHp, &g_varX, &g_varScore, nullptr};

// Function records start at 0, which is also a valid builtin id. Resolution has to replace that
// start value with the real id, or with -1 for a name that isn't registered.
CompiledNameRecord g_fnRecord{"test_record", 0};
CompiledNameRecord g_fnMissing{"no_such_function", 0};
CompiledNameRecord g_fnThrow{"test_throw", 0};
CompiledNameRecord* g_functions[] = {&g_fnRecord, &g_fnMissing, &g_fnThrow, nullptr};

// Entry records start as 100000 plus their position in g_scripts. Resolution then rewrites the
// ones that belong to a script to 100000 plus the script index, which can differ from the
// position.
CompiledNameRecord g_recRecord{"twl_Script_record", 100000};
CompiledNameRecord g_recStatics{"twl_Script_statics", 100001};
// Its position 2 is skipped by the chunk, which shifts the next script: twl_Script_recurse sits at
// position 3 but is script 2, so its record goes from 100003 to 100002 while this one stays at
// 100002.
CompiledNameRecord g_recEvent{"twl_Object_o_test_Create_0", 100002};
CompiledNameRecord g_recRecurse{"twl_Script_recurse", 100003};
// The position in this table is the code index that ScriptChunk stores. Reordering or inserting
// entries means changing the chunk's code indices and the start ids above as well.
CompiledScriptEntry g_scripts[] = {
    {"twl_Script_record", reinterpret_cast<void*>(&twl_Script_record), &g_recRecord},
    {"twl_Script_statics", reinterpret_cast<void*>(&twl_Script_statics), &g_recStatics},
    {"twl_Object_o_test_Create_0", reinterpret_cast<void*>(&twl_Object_o_test_Create_0), &g_recEvent},
    {"twl_Script_recurse", reinterpret_cast<void*>(&twl_Script_recurse), &g_recRecurse},
};

// Passes the null-ended lists along with the counts 4, 3 and 8, which the first resolution test
// reads back as the code count, the global count and the instance variable count.
int FillLinkage(CompiledCodeLinkage* linkage) {
    return FillLinkageTables(linkage, g_variables, g_functions, g_scripts, 4, 3, 8);
}

// A script chunk naming the three scripts: record (code 0), statics (code 1
// with the statics bit) and recurse (code 3). Code index 2 is the event.
std::vector<uint8_t> ScriptChunk(size_t* chunkOffset, size_t* chunkSize) {
    std::vector<uint8_t> file(16, 0);  // leading bytes so that no offset is 0
    // Goes through an index into the vector at the time of the call instead of a kept pointer,
    // since the buffer moves when it grows. The four bytes must already be inside the vector.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    // Appends the characters with their NUL and returns the offset from the start of the file.
    // Offsets stay right when the vector reallocates; addresses would not.
    auto text = [&](const char* s) {
        const size_t at = file.size();
        file.insert(file.end(), s, s + std::strlen(s) + 1);
        return static_cast<uint32_t>(at);
    };
    // With the 16 leading bytes the names land at 16, 34 and 53 (18 bytes for the first, 19 for
    // the second), and the third ends at 72, which is already a multiple of 4.
    const uint32_t n0 = text("twl_Script_record");
    const uint32_t n1 = text("twl_Script_statics");
    const uint32_t n2 = text("twl_Script_recurse");
    while (file.size() % 4) file.push_back(0);
    // Equals 72 for these names. The three records then fill 72..95 and the chunk itself fills
    // 96..111.
    const size_t records = file.size();
    // Three records of 8 bytes: the offset of the name, then the code index.
    file.resize(records + 24);
    put32(records + 0, n0);
    put32(records + 4, 0);
    put32(records + 8, n1);
    // The bit shares the word with code index 1. It is what makes methods over this script carry
    // the constructor flag and an instance prototype.
    put32(records + 12, 1u | CODE_INDEX_STATICS_BIT);
    put32(records + 16, n2);
    // Script index 2 with code index 3. The two numbers differ here, so code that mixes them up
    // gives a wrong id or a wrong function.
    put32(records + 20, 3);
    *chunkOffset = file.size();
    // The chunk is a count followed by one file offset per record: 3, 72, 80, 88, hence 4 + 3 * 4
    // = 16 bytes.
    file.resize(*chunkOffset + 16);
    put32(*chunkOffset, 3);
    put32(*chunkOffset + 4, static_cast<uint32_t>(records));
    put32(*chunkOffset + 8, static_cast<uint32_t>(records + 8));
    put32(*chunkOffset + 12, static_cast<uint32_t>(records + 16));
    *chunkSize = 16;
    return file;
}

// Loads the fake compiled half through the same steps a game would: builtins, linkage, script
// chunk, second name pass. The tables behind these calls are process-wide, so the fixture clears
// them on the way in as well as on the way out.
class Linkage : public ::testing::Test {
protected:
    // Order matters: the tables are emptied first, builtins are registered before the linkage
    // loads, and the script table is prepared before the second name pass, because that pass reads
    // from both.
    void SetUp() override {
        ResetErrorState();
        Variable_FreeTables();
        BuiltinVar_Reset();
        Function_FreeAll();
        // Must be registered before the linkage loads, because the first pass looks here before it
        // gives a name an id of its own. As the first entry it has index 0.
        BuiltinVar_Add("x", GetNothing, nullptr);
        // Builtin ids 0..5: filler entries around the two the tests call.
        Function_Add("test_record", RecordBuiltin, -1, 0);  // id 0
        Function_Add("test_throw", ThrowingBuiltin, 0, 0);  // id 1
        // Takes ids 2 to 5, so the entry after the loop gets id 6 and 7 is the first id past the
        // end. Tests use both numbers directly.
        for (int i = 2; i < 6; ++i) Function_Add(("filler" + std::to_string(i)).c_str(), FillerBuiltin, 0, 0);
        Function_Add("fifth_is_me", RecordBuiltin, -1, 0);  // id 6
        // The records are globals that the previous test's resolution has rewritten. Putting back
        // the start values lets the tests see what this load does.
        g_varHp.id = g_varX.id = g_varScore.id = -1;
        g_fnRecord.id = g_fnMissing.id = g_fnThrow.id = 0;
        g_recRecord.id = 100000;
        g_recStatics.id = 100001;
        g_recEvent.id = 100002;
        g_recRecurse.id = 100003;

        // Runs the first name pass, which gives the variable records their ids and fills the
        // global name list.
        global = LoadLinkageWithGlobal(FillLinkage);

        size_t chunkOffset = 0, chunkSize = 0;
        // Stored in a member so that the chunk's bytes stay in place for the length of the test,
        // not just for this function.
        file = ScriptChunk(&chunkOffset, &chunkSize);
        Script_Init();
        ASSERT_TRUE(Script_LoadChunk(file.data(), file.size(), chunkOffset, chunkSize)) << Script_GetLoadError();
        ASSERT_TRUE(Script_Prepare());
        // The second pass. It follows Script_Prepare because a script record's final id is made
        // from the script's index in the loaded table.
        CompiledLinkage_ResolveNames(CompiledLinkage_Get());
        // Cleared after loading, so the counts hold nothing but the calls the test makes.
        g_call = CallRecord{};
        // Taken last, so strings created while loading are already in the baseline and don't look
        // like leaks of the test.
        stringsBefore = RefString_LiveCount();
    }
    void TearDown() override {
        // A frame left linked would point into a stack frame that has ended and would spoil the
        // next test's trace, so this is checked before anything is torn down.
        EXPECT_EQ(g_pStackTraceHead, nullptr);
        Script_Free();
        CompiledLinkage_ResetCaches();
        CompiledLinkage_Free();
        Exception_SetTablesReady(false);
        Error_SetSuppressed(false);
        Error_ClearAborting();
        g_pGlobal = nullptr;
        // Roots are dropped before the collection; objects that are still rooted, such as the
        // scripts' function objects, would otherwise survive into the next test.
        GC_ReleaseRoots();
        GC_CollectAll();
        ZVObjectBase::DeletePooled();
        GC_Reset();
        Function_FreeAll();
        BuiltinVar_Reset();
        Variable_FreeTables();
        // Some tests lower the limit to 256 KB. The setting is global, so leaving it would change
        // how deep later tests may recurse.
        CompiledLinkage_SetStackLimit(COMPILED_STACK_LIMIT_DEFAULT);
    }

    // The message of the script exception body throws.
    template <class Body>
    static std::string ThrownMessage(Body&& body) {
        // Catches script exceptions and nothing else; another C++ exception passes through and
        // fails the test by itself.
        try {
            body();
        } catch (const ZVTWLException& e) {
            // Checked first because the object pointer may be read only when the value holds a
            // struct.
            if (e.value.Kind() != VALUE_STRUCT) return "<not a struct>";
            RValue message;
            // Looks the member up by its name's id and passes "no array index", as a script
            // reading the whole member would.
            Variable_GetValue(e.value.obj, Variable_LookupId("message"), VARIABLE_ARRAY_INDEX_NONE, &message);
            return message.AsString();
        }
        // A visible text instead of an empty one, so a test that expected an error fails with a
        // message that says none came.
        return "<nothing thrown>";
    }

    // Passed to calls as a self by casting it to CInstance*. The object belongs to the collector,
    // so the fixture doesn't delete it.
    ZVObjectBase* global = nullptr;
    std::vector<uint8_t> file;
    int64_t stringsBefore = 0;
};

// ---------------------------------------------------------------------------
// Resolution

TEST_F(Linkage, FirstPassDeclaresEveryVariableAndFillsTheGlobalNameList) {
    // Dynamic ids are handed out in record order from 100000. The builtin "x" sits between the two
    // but uses none, so "score" gets 100001 and not 100002.
    EXPECT_EQ(g_varHp.id, 100000);
    EXPECT_EQ(g_varX.id, 0) << "a builtin variable resolves to its builtin index";
    EXPECT_EQ(g_varScore.id, 100001);
    // The name list does include "x": it follows the record list by position and is independent of
    // which kind of id a name received.
    ASSERT_EQ(Variable_GlobalCount(), 3);
    EXPECT_STREQ(Variable_GetGlobalName(0), "hp");
    EXPECT_STREQ(Variable_GetGlobalName(1), "x");
    EXPECT_STREQ(Variable_GetGlobalName(2), "score");
    EXPECT_EQ(CompiledLinkage_InstanceVariableCount(), 8);
    EXPECT_EQ(CompiledLinkage_GlobalCount(), 3);
    EXPECT_EQ(CompiledLinkage_CodeCount(), 4);
    // From here on a raised error can be thrown as a script exception object; before that it is
    // shown and ends the game, as the recursion test checks.
    EXPECT_TRUE(Exception_TablesReady());
}

TEST_F(Linkage, SecondPassResolvesFunctionsAndScriptRecords) {
    // For test_record the resolved id equals the start value 0, so the 1 and the -1 below are the
    // ones that show the records being written.
    EXPECT_EQ(g_fnRecord.id, 0);
    EXPECT_EQ(g_fnThrow.id, 1);
    EXPECT_EQ(g_fnMissing.id, -1) << "a name nothing registers stays unresolved";
    EXPECT_EQ(g_recRecord.id, 100000);
    EXPECT_EQ(g_recStatics.id, 100001);
    EXPECT_EQ(g_recRecurse.id, 100002) << "the script record takes 100000 + its script index";
    EXPECT_EQ(g_recEvent.id, 100002) << "an event entry keeps its initial id";
    EXPECT_STREQ(Variable_GetName(-1, g_varScore.id), "score");
    // The reverse of GetName: the name leads to the same id the compiled record holds, so compiled
    // code and lookups by name reach the same variable.
    EXPECT_EQ(Variable_LookupId("hp"), g_varHp.id);
}

TEST_F(Linkage, RecordAndEntryLookups) {
    // Valid entry indices are 0..3 here. The index on each side of that range must give null and
    // not a neighbouring address.
    EXPECT_EQ(CompiledLinkage_GetEntry(-1), nullptr);
    EXPECT_EQ(CompiledLinkage_GetEntry(4), nullptr);
    ASSERT_NE(CompiledLinkage_GetEntry(3), nullptr);
    EXPECT_STREQ(CompiledLinkage_GetEntry(3)->name, "twl_Script_recurse");
    // The linkage holds the address of the trace head, not its value, so frames linked by compiled
    // code are visible to the runtime at once.
    EXPECT_EQ(CompiledLinkage_Get()->traceHead, &g_pStackTraceHead);
}

// ---------------------------------------------------------------------------
// Builtin calls

TEST_F(Linkage, BuiltinCallCopiesArgumentsBitwiseAndPresetsTheResult) {
    RValue text = twl::Str("hello");
    RValue number(3.0);
    const int32_t refsBefore = text.str->refCount.load();
    // The result starts with a counted string, since overwriting it without a release would leak
    // exactly one reference.
    RValue result = twl::Str("old result");
    RefString* oldResult = result.str;
    // The count is now 2, one for the result and one for the test. After the call it must be 1,
    // and the record can still be read at that point.
    oldResult->AddRef();  // keep it to watch its count drop
    auto* self = reinterpret_cast<CInstance*>(global);
    // An invented address. The builtin stores the pointer without reading through it, which is
    // enough to check that it is passed on unchanged.
    CInstance* other = reinterpret_cast<CInstance*>(0x1000);

    RValue* args[] = {&text, &number};
    Function_CallBuiltin(self, other, &result, 2, 0, args);

    EXPECT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.self, self);
    EXPECT_EQ(g_call.other, other);
    // The builtin finds undefined, not the old string, so one that writes no result hands back
    // undefined.
    EXPECT_EQ(g_call.resultKindOnEntry, static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(g_call.argTexts, (std::vector<std::string>{"s:hello", "n:3"}));
    EXPECT_EQ(g_call.runningName, "test_record");
    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(result.real, 42.0);
    EXPECT_EQ(text.str->refCount.load(), refsBefore) << "arguments are borrowed, not counted";
    EXPECT_EQ(oldResult->refCount.load(), 1) << "the old result was released";
    // Gives up the reference taken above; otherwise the string would stay alive after the test.
    oldResult->Release();
    EXPECT_STREQ(Function_GetRunningName(), "<unknown>") << "the running builtin is restored";
}

// Id 1 is the throwing builtin. The name has to be put back during unwinding, because the line
// after the call is not reached.
TEST_F(Linkage, RunningBuiltinIsRestoredWhenTheBuiltinThrows) {
    RValue result;
    const std::string message = ThrownMessage([&] { Function_CallBuiltin(nullptr, nullptr, &result, 0, 1, nullptr); });
    EXPECT_EQ(message, "builtin failed");
    EXPECT_STREQ(Function_GetRunningName(), "<unknown>");
}

TEST_F(Linkage, UnresolvedFunctionRecordRaisesAnErrorNamingIt) {
    // A starting value of 5 makes the later change to undefined visible in the suppressed case.
    RValue result(5.0);
    EXPECT_EQ(ThrownMessage([&] { twl::Call(nullptr, nullptr, result, g_fnMissing); }),
              "unable to call unknown function no_such_function");
    EXPECT_EQ(g_call.calls, 0);

    // With errors suppressed the call returns undefined and nothing runs.
    Error_SetSuppressed(true);
    RValue quiet(5.0);
    twl::Call(nullptr, nullptr, quiet, g_fnMissing);
    EXPECT_EQ(quiet.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    // The raise is still noted when suppressed, so a caller can ask afterwards whether an error
    // happened.
    EXPECT_TRUE(Error_GetHappened());
    EXPECT_EQ(g_call.calls, 0);
}

TEST_F(Linkage, BuiltinIdsOutsideTheTableNeverIndexIt) {
    // The table holds ids 0..6, so 7 is the first one past it. The negative ids and the large one
    // check that the test covers both ends of the range.
    for (int id : {-1, -100, 7, 1 << 20}) {
        RValue result(5.0);
        EXPECT_EQ(ThrownMessage([&] { Function_CallBuiltin(nullptr, nullptr, &result, 0, id, nullptr); }),
                  "unable to call unknown function with index " + std::to_string(id));
    }
    EXPECT_EQ(g_call.calls, 0);
}

// The record form takes the id from the record and otherwise behaves like a call by id; here
// g_fnRecord holds 0, the recording builtin.
TEST_F(Linkage, ResolvedRecordCallsThroughItsId) {
    RValue result;
    RValue a(1.0);
    twl::Call(nullptr, nullptr, result, g_fnRecord, {&a});
    EXPECT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.argTexts, (std::vector<std::string>{"n:1"}));
    EXPECT_EQ(result.real, 42.0);
}

// Calls with few arguments are made at the call site, calls with more out of
// line: every count must give the builtin the same arguments (a null pointer
// as undefined), the same preset result and running name, and put back the
// name of the builtin that was running before, by id and by record alike.
TEST_F(Linkage, EveryArgumentCountMakesTheSameCallByIdAndByRecord) {
    // One string is used for every second position of a group of three, so a count that was raised
    // for an argument and not lowered again shows up in a single number.
    RValue text = twl::Str("kept");
    const int32_t textRefs = text.str->refCount.load();
    // The counts lie on both sides of BUILTIN_INLINE_ARGS, where the call changes from the call
    // site to the out-of-line path, and run well past it.
    for (int argc : {0, 1, BUILTIN_INLINE_ARGS - 1, BUILTIN_INLINE_ARGS, BUILTIN_INLINE_ARGS + 1, 16, 17, 40}) {
        // Created at full size before addresses are taken. Growing this vector inside the loop
        // would move the values and leave the stored pointers dangling.
        std::vector<RValue> values(static_cast<size_t>(argc));
        std::vector<RValue*> args;
        std::vector<std::string> expected;
        for (int i = 0; i < argc; ++i) {
            // Positions repeat as number, string, null pointer. For argc 4 the builtin must see
            // "n:0", "s:kept", "undefined", "n:3".
            if (i % 3 == 2) {
                args.push_back(nullptr);
                expected.push_back("undefined");
            } else if (i % 3 == 1) {
                args.push_back(&text);
                expected.push_back("s:kept");
            } else {
                values[static_cast<size_t>(i)] = RValue(static_cast<double>(i));
                args.push_back(&values[static_cast<size_t>(i)]);
                expected.push_back("n:" + std::to_string(i));
            }
        }
        for (bool byRecord : {false, true}) {
            SCOPED_TRACE(std::to_string(argc) + (byRecord ? " by record" : " by id"));
            g_call = CallRecord{};
            // Stands for a builtin that is already running when this call is made. The nested call
            // has to show its own name inside and this one again afterwards.
            Function_SetRunning("outer_builtin");
            RValue result = twl::Str("old");
            // With no arguments the list is passed as null, which the call must accept when argc
            // is 0.
            RValue** list = args.empty() ? nullptr : args.data();
            if (byRecord)
                Function_CallBuiltinRecord(nullptr, nullptr, &result, argc, &g_fnRecord, list);
            else
                Function_CallBuiltin(nullptr, nullptr, &result, argc, 0, list);
            EXPECT_EQ(g_call.calls, 1);
            EXPECT_EQ(g_call.argc, argc);
            EXPECT_EQ(g_call.argTexts, expected);
            EXPECT_EQ(g_call.resultKindOnEntry, static_cast<uint32_t>(VALUE_UNDEFINED));
            EXPECT_EQ(g_call.runningName, "test_record");
            EXPECT_STREQ(Function_GetRunningName(), "outer_builtin");
            EXPECT_EQ(result.real, 42.0);
            EXPECT_EQ(text.str->refCount.load(), textRefs) << "arguments are borrowed";
        }
    }
    // The running name is global state and would otherwise still read "outer_builtin" in a later
    // test.
    Function_SetRunning(nullptr);
    // The one extra string is "kept". The "old" strings that the results started with have been
    // released by the calls.
    EXPECT_EQ(RefString_LiveCount(), stringsBefore + 1) << "only the argument's string is left";
}

// A builtin's error reaches the caller with the trace of the compiled
// function that called it, at every argument count, and the running builtin
// and the frames are put back on the way out.
int g_throwArgc = 0;
// Compiled scripts have a fixed signature, so the number of arguments for the builtin comes in
// through g_throwArgc.
RValue& twl_Script_calls_throwing(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_Script_calls_throwing", self, result);
    frame.Line(4);
    // The vector is complete before pointers to its elements are collected, and it is destroyed by
    // unwinding when the builtin throws.
    std::vector<RValue> values(static_cast<size_t>(g_throwArgc), RValue(1.0));
    std::vector<RValue*> args;
    for (RValue& v : values) args.push_back(&v);
    Function_CallBuiltinRecord(self, other, &result, g_throwArgc, &g_fnThrow, args.empty() ? nullptr : args.data());
    return result;
}

TEST_F(Linkage, AnErrorFromABuiltinCarriesTheCallersLineAtEveryArgumentCount) {
    for (int argc : {0, BUILTIN_INLINE_ARGS, BUILTIN_INLINE_ARGS + 1, 20}) {
        SCOPED_TRACE(argc);
        g_throwArgc = argc;
        Function_SetRunning("outer_builtin");
        // Without this flag the test would pass when nothing was thrown, because the checks sit
        // inside the handler.
        bool caught = false;
        try {
            RValue result;
            twl_Script_calls_throwing(nullptr, nullptr, result, 0, nullptr);
        } catch (const ZVTWLException& e) {
            caught = true;
            EXPECT_STREQ(StructMember(e.value, "message").AsString(), "builtin failed");
            // Holds the array as a value for the checks that follow. Item 0 is the innermost
            // compiled function.
            RValue trace = StructMember(e.value, "stacktrace");
            ASSERT_EQ(trace.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
            ASSERT_GE(trace.arr->GetLength(), 1);
            EXPECT_STREQ(trace.arr->GetItem(0)->AsString(), "twl_Script_calls_throwing (line 4)");
        }
        EXPECT_TRUE(caught);
        EXPECT_STREQ(Function_GetRunningName(), "outer_builtin");
        // The frame's destructor ran during unwinding, so the list is empty again although the
        // function did not return normally.
        EXPECT_EQ(g_pStackTraceHead, nullptr);
    }
    Function_SetRunning(nullptr);
}

// ---------------------------------------------------------------------------
// Scripts and methods

TEST_F(Linkage, ScriptSeesUndefinedForMissingArguments) {
    RValue result;
    RValue a = twl::Str("one");
    // One argument is passed to a script that reads three. argc stays 1, so the script can still
    // tell a missing argument from one passed as undefined.
    twl::CallScript(twl_Script_record, nullptr, nullptr, result, {&a});
    EXPECT_EQ(g_call.argc, 1);
    EXPECT_EQ(g_call.argTexts, (std::vector<std::string>{"s:one", "undefined", "undefined"}));
    EXPECT_EQ(result.real, 7.0);
}

TEST_F(Linkage, MethodCallOnFunctionIds) {
    auto* self = reinterpret_cast<CInstance*>(global);
    RValue a(9.0);
    RValue* args[] = {&a};

    // A builtin id calls that builtin through a temporary method value.
    RValue builtinId(6.0);
    RValue result;
    // Id 6 is the last registered builtin, so this also covers the upper end of the valid range.
    Method_Call(self, nullptr, &result, 1, &builtinId, args);
    EXPECT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.argTexts, (std::vector<std::string>{"n:9"}));
    EXPECT_EQ(result.real, 42.0);

    // 100000 + n calls script n; an int32 id works as well.
    RValue scriptId;
    // The fields are set by hand because constructing from a number makes a double, and this call
    // is meant to use an int32 id.
    scriptId.flags = 0;
    scriptId.i32 = 100000;
    scriptId.kind = VALUE_INT32;
    // Cleared so that a count of 1 belongs to the second call alone.
    g_call = CallRecord{};
    Method_Call(self, nullptr, &result, 1, &scriptId, args);
    EXPECT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.self, self) << "an unbound method keeps the caller's self";
    EXPECT_EQ(result.real, 7.0);
}

// Covers numbers that name no function, and kinds that can't be called, including a struct that is
// an ordinary object and not a method.
TEST_F(Linkage, MethodCallRejectsWhatIsNoMethod) {
    RValue plain;
    ZVObjectBase* object = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    // Makes it a generic object. Its kind tag is the same as a method's, so the call has to look
    // at the object itself before using it as a function.
    JS_InitGenericObject(object);
    plain.obj = object;
    plain.flags = 0;
    plain.kind = VALUE_STRUCT;
    RValue text = twl::Str("f");
    RValue undefinedValue = twl::Undef();

    struct Case {
        RValue* callable;
        const char* message;
    };
    // -1 is below the builtin ids, 100050 is script 50 where only 0..2 exist, and 7 is one past
    // the last builtin.
    RValue minusOne(-1.0), unknownScript(100000 + 50.0), pastBuiltins(7.0);
    const Case cases[] = {
        {&minusOne, "attempting to call invalid function with script index -1"},
        {&unknownScript, "attempting to call invalid function with script index 100050"},
        {&pastBuiltins, "attempting to call invalid function with script index 7"},
        {&text, "argument is not a method, unable to call"},
        {&undefinedValue, "argument is not a method, unable to call"},
        {&plain, "argument is not a method, unable to call"},
    };
    for (const Case& c : cases) {
        // Fresh for each case. The value 3 must survive, unlike in a direct builtin call, where an
        // unknown id may leave undefined.
        RValue result(3.0);
        EXPECT_EQ(ThrownMessage([&] { Method_Call(nullptr, nullptr, &result, 0, c.callable, nullptr); }), c.message);
        EXPECT_EQ(result.real, 3.0) << "the result is left unchanged";
    }
    EXPECT_EQ(g_call.calls, 0);

    // Suppressed: both reports of an invalid id are made and nothing runs.
    Error_SetSuppressed(true);
    // Compared as a difference, since the errors thrown in the loop above may already be in the
    // count.
    const int before = Error_RaisedCount();
    RValue result(3.0);
    Method_Call(nullptr, nullptr, &result, 0, &minusOne, nullptr);
    // With errors suppressed the first report, about the script index, returns instead of
    // throwing, and the call goes on to the second report, which is then the last one raised.
    EXPECT_EQ(Error_RaisedCount() - before, 2);
    EXPECT_STREQ(Error_LastRaised(), "argument is not a method, unable to call");
}

TEST_F(Linkage, BoundSelfReplacesTheCallersSelf) {
    ZVObjectBase* bound = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(bound);
    // The method carries its own self. The call below passes the global as the caller's self, and
    // the script must receive the bound object instead.
    RValue method = twl::MakeMethod(twl_Script_record, bound);
    RValue result;
    twl::CallMethod(reinterpret_cast<CInstance*>(global), nullptr, result, method);
    EXPECT_EQ(g_call.self, reinterpret_cast<CInstance*>(bound));

    // Without a bound object there is nothing to replace the caller's self, so the same call hands
    // over the global.
    RValue unbound = twl::MakeMethod(twl_Script_record, nullptr);
    twl::CallMethod(reinterpret_cast<CInstance*>(global), nullptr, result, unbound);
    EXPECT_EQ(g_call.self, reinterpret_cast<CInstance*>(global));
}

TEST_F(Linkage, NativeMethodGetsCountedCopiesThatAreReleasedAfterwards) {
    RValue method;
    // Gives a method value with no compiled function and no bound self. The test fills in the
    // native function, so the call has to take the native route.
    Method_CreateEmpty(&method);
    ASSERT_EQ(method.Kind(), static_cast<uint32_t>(VALUE_STRUCT));
    auto* ref = static_cast<CScriptRef*>(method.obj);
    EXPECT_EQ(ref->compiled, nullptr);
    EXPECT_EQ(ref->boundSelf.Kind(), static_cast<uint32_t>(VALUE_UNSET));
    ref->native = RecordBuiltin;

    RValue text = twl::Str("copied");
    const int32_t before = text.str->refCount.load();
    RValue result;
    // The caller supplies pointers, while a native function reads a contiguous array, so the call
    // builds copies. A string copy holds a reference, which must be gone again by the count check
    // below.
    twl::CallMethod(reinterpret_cast<CInstance*>(global), nullptr, result, method, {&text});
    EXPECT_EQ(g_call.argTexts, (std::vector<std::string>{"s:copied"}));
    EXPECT_EQ(text.str->refCount.load(), before);
    EXPECT_EQ(result.real, 42.0);
}

// Statics live on the script's function object and not on the method value. Two methods over one
// script therefore have to point to the same object, or they would see different statics.
TEST_F(Linkage, MethodOverAScriptWithStaticsSharesTheScriptsFunctionObject) {
    RValue a = twl::MakeMethod(twl_Script_statics, nullptr);
    // Bound to a different self than the first method, which shows that binding does not affect
    // which function object is shared.
    RValue b = twl::MakeMethod(twl_Script_statics, global);
    auto* ra = static_cast<CScriptRef*>(a.obj);
    auto* rb = static_cast<CScriptRef*>(b.obj);
    EXPECT_NE(ra->flags & OBJECT_FLAG_CONSTRUCTOR, 0u) << "a script with statics marks the method";
    ASSERT_NE(ra->instancePrototype, nullptr);
    EXPECT_EQ(ra->instancePrototype, rb->instancePrototype);
    EXPECT_STREQ(ra->instancePrototype->className, "twl_Script_statics");
    // The lookup by id gives that same object: 100001 is script index 1, the script with statics.
    EXPECT_EQ(Script_GetFunctionObject(100001), ra->instancePrototype);
    EXPECT_EQ(rb->boundSelf.obj, global);

    RValue plain = twl::MakeMethod(twl_Script_record, nullptr);
    // A script without the statics bit leaves the constructor flag clear on its methods.
    EXPECT_EQ(static_cast<CScriptRef*>(plain.obj)->flags & OBJECT_FLAG_CONSTRUCTOR, 0u);

    // A function that no script holds gets no function object.
    RValue loose = twl::MakeMethod(twl_Script_loose, nullptr);
    EXPECT_EQ(static_cast<CScriptRef*>(loose.obj)->instancePrototype, nullptr);
    EXPECT_EQ(static_cast<CScriptRef*>(loose.obj)->flags & OBJECT_FLAG_CONSTRUCTOR, 0u);
}

TEST_F(Linkage, FunctionObjectsByScriptId) {
    // Ids below 100000 are not script ids. 99999 is the last one before the range starts.
    EXPECT_EQ(Script_GetFunctionObject(0), nullptr);
    EXPECT_EQ(Script_GetFunctionObject(99999), nullptr);
    ZVObjectBase* first = Script_GetFunctionObject(100000);
    ASSERT_NE(first, nullptr);
    // The object is made on the first request and kept on the script, so a second request has to
    // return the same pointer.
    EXPECT_EQ(Script_GetFunctionObject(100000), first);
    EXPECT_EQ(Script_GetByIndex(0)->functionObject, first);
    EXPECT_STREQ(first->className, "[[Method]]");
    EXPECT_EQ(first->prototype, JS_GetObjectPrototype());
    EXPECT_TRUE(first->IsExtensible());
    // Rooted, because a script table entry's plain pointer alone would not show the collector that
    // the object is in use.
    EXPECT_TRUE(GC_IsRoot(first));

    // No script at the index: the code object with that code index.
    CCode* code = new CCode(7, 0);
    // Index 7 has no script in this table, so the lookup falls back to the code object created
    // above and stores the result there.
    ZVObjectBase* fromCode = Script_GetFunctionObject(100007);
    EXPECT_NE(fromCode, nullptr);
    EXPECT_EQ(code->functionObject, fromCode);
    // With this object gone and no script 40 either, the request below finds neither source and
    // returns null.
    delete code;

    EXPECT_EQ(Script_GetFunctionObject(100040), nullptr);
}

TEST_F(Linkage, ScriptPrologueMakesItsFunctionObjectExist) {
    RValue result;
    {
        // The fourth argument is the entry's record. It is how the prologue knows which script's
        // function object must exist before the body touches its statics.
        TwlScriptFrame frame("twl_Script_statics", nullptr, result, &g_recStatics);
        EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    }
    // Checked after the frame has ended: the object belongs to the script and outlasts the call
    // that created it.
    EXPECT_NE(Script_GetByIndex(1)->functionObject, nullptr);
}

// ---------------------------------------------------------------------------
// Prologue and epilogue

TEST_F(Linkage, FrameAndArrayOwnerAreRestoredOnEveryExit) {
    ZVObjectBase* owner = global;
    // Given a known value so that restoring it can be told apart from merely clearing it.
    CurrentArrayOwner = owner;
    // An invented address that the frame stores and compares but has no need to read through.
    auto* selfA = reinterpret_cast<CInstance*>(0x2000);
    {
        TwlFrame outer("outer", selfA);
        outer.Line(3);
        EXPECT_EQ(g_pStackTraceHead, &outer.Frame());
        EXPECT_EQ(CurrentArrayOwner, reinterpret_cast<ZVObjectBase*>(selfA));
        try {
            TwlFrame inner("inner", nullptr);
            // The frames form a linked list from the innermost outwards, so the new head's prev
            // must be the caller's frame.
            EXPECT_EQ(g_pStackTraceHead->prev, &outer.Frame());
            EXPECT_EQ(StackTrace_Depth(), 2);
            // Leaves the inner scope by exception. The inner frame's destructor has to run before
            // the handler, or the head would point to a dead frame.
            Error_Raise("boom");
        } catch (const ZVTWLException&) {
        }
        EXPECT_EQ(g_pStackTraceHead, &outer.Frame()) << "the caller's frame is the head again";
        EXPECT_EQ(CurrentArrayOwner, reinterpret_cast<ZVObjectBase*>(selfA));
        // The line belongs to the frame it was set on; the inner call must not have changed it.
        EXPECT_EQ(outer.Frame().line, 3);
    }
    EXPECT_EQ(g_pStackTraceHead, nullptr);
    EXPECT_EQ(CurrentArrayOwner, owner);
    // Cleared by hand because the owner here is the global object, which TearDown gives up.
    CurrentArrayOwner = nullptr;
}

TEST_F(Linkage, RunawayRecursionRaisesStackOverflowInsteadOfCrashing) {
    // A level takes at least the 256 bytes of its buffer, so 256 KB leaves room for roughly a
    // thousand levels at most, far below what the native stack holds.
    CompiledLinkage_SetStackLimit(256 * 1024);
    g_recursionDepth = 0;
    RValue result;
    ZVObjectBase* owner = global;
    CurrentArrayOwner = owner;
    EXPECT_EQ(ThrownMessage([&] { twl_Script_recurse(nullptr, nullptr, result, 0, nullptr); }),
              "Stack overflow detected - twl_Script_recurse");
    // Shows that real recursion took place and that the guard did not simply refuse the first
    // call.
    EXPECT_GT(g_recursionDepth, 10);
    EXPECT_EQ(g_pStackTraceHead, nullptr);
    EXPECT_EQ(CurrentArrayOwner, owner);

    // Suppressed errors and missing tables do not let the recursion go on.
    Error_SetSuppressed(true);
    g_recursionDepth = 0;
    // Suppression lets other errors return to their caller, but here returning would mean
    // recursing further. The overflow is therefore thrown in spite of the setting.
    EXPECT_EQ(ThrownMessage([&] { twl_Script_recurse(nullptr, nullptr, result, 0, nullptr); }),
              "Stack overflow detected - twl_Script_recurse");
    Error_SetSuppressed(false);
    // Simulates an error before the exception tables are loaded. The overflow must still unwind
    // the stack, and it also marks the game as ending.
    Exception_SetTablesReady(false);
    g_recursionDepth = 0;
    EXPECT_EQ(ThrownMessage([&] { twl_Script_recurse(nullptr, nullptr, result, 0, nullptr); }),
              "Stack overflow detected - twl_Script_recurse");
    EXPECT_TRUE(Error_IsAborting()) << "before the tables exist the error is shown and ends the game";
    EXPECT_EQ(g_pStackTraceHead, nullptr);
    CurrentArrayOwner = nullptr;
}

// Native code that uses about bytes of stack before it calls fn.
template <class F>
[[gnu::noinline]] void RunDeeper(size_t bytes, F&& fn) {
    // Volatile, so the compiler has to keep the writes and with them the 16 KB block that each
    // level is meant to occupy.
    volatile char block[16 * 1024];
    block[0] = 0;
    // Takes off one block per level. For 512 KB this makes 32 nested frames before fn runs.
    if (bytes > sizeof block)
        RunDeeper(bytes - sizeof block, fn);
    else
        fn();
    // Touching the block after the call keeps this frame alive while fn runs; a tail call could
    // otherwise give the space back early.
    block[sizeof block - 1] = block[0];
}

// The stack the guard allows is measured from the outermost compiled
// function of each run: a run entered from deeper in native code (a builtin
// called back into scripts, say) gets the same room as one entered from
// higher up, before and after it.
TEST_F(Linkage, EveryOutermostCompiledCallMeasuresTheStackFromItself) {
    CompiledLinkage_SetStackLimit(256 * 1024);
    RValue result;
    // One full runaway run: reset the counter, recurse until the guard throws, check that the
    // frames are gone, and return the depth reached.
    auto depthOfOneRun = [&] {
        g_recursionDepth = 0;
        EXPECT_EQ(ThrownMessage([&] { twl_Script_recurse(nullptr, nullptr, result, 0, nullptr); }),
                  "Stack overflow detected - twl_Script_recurse");
        EXPECT_EQ(g_pStackTraceHead, nullptr);
        return g_recursionDepth;
    };
    const int shallow = depthOfOneRun();
    int deep = 0;
    // 512 KB is twice the limit. If the guard still measured from the first run's position, this
    // run would already be out of room at its first call.
    RunDeeper(512 * 1024, [&] { deep = depthOfOneRun(); });
    const int shallowAgain = depthOfOneRun();
    ASSERT_GT(shallow, 10);
    // Frames are alike in every run: the same room gives about the same depth.
    EXPECT_GT(deep, shallow * 3 / 4);
    // For a shallow depth of 800 the accepted range is 601 to 999. The margin allows for small
    // differences at the start of a run, yet not for a base left over from another run.
    EXPECT_LT(deep, shallow * 5 / 4);
    EXPECT_GT(shallowAgain, shallow * 3 / 4);
    EXPECT_LT(shallowAgain, shallow * 5 / 4);
}

// ---------------------------------------------------------------------------
// Values and text

TEST(LinkageText, StringHelpers) {
    // The copy is a separate allocation owned by the caller, who returns it with MemFree.
    char* dup = String_Dup("abc");
    EXPECT_STREQ(dup, "abc");
    MemFree(dup);
    EXPECT_EQ(String_Dup(nullptr), nullptr);

    struct ConcatCase {
        const char* a;
        const char* b;
        const char* expected;  // null: no string
    };
    // A null side counts as absent and the other side is copied. Two nulls give null, while two
    // empty strings give an allocated empty string.
    const ConcatCase concat[] = {
        {"ab", "cd", "abcd"}, {nullptr, "cd", "cd"}, {"ab", nullptr, "ab"}, {"", "", ""}, {nullptr, nullptr, nullptr},
    };
    for (const ConcatCase& c : concat) {
        char* joined = String_Concat(c.a, c.b);
        if (c.expected == nullptr) {
            EXPECT_EQ(joined, nullptr);
        } else {
            EXPECT_STREQ(joined, c.expected);
        }
        // Runs for the null result of the last case as well, so MemFree is called with null here.
        MemFree(joined);
    }
    EXPECT_STREQ(String_Empty(), "");
    // The same pointer both times: this is one shared string and not an allocation the caller
    // would release.
    EXPECT_EQ(String_Empty(), String_Empty());

    // Holds a NUL at index 2 and no terminator at the end. The tail "cde" therefore has to be
    // stopped by the length limit, as reading further would leave the array.
    const char bytes[6] = {'a', 'b', '\0', 'c', 'd', 'e'};
    EXPECT_EQ(String_LengthBounded(bytes, 6), 2);
    EXPECT_EQ(String_LengthBounded(bytes + 3, 3), 3) << "no NUL within n bytes gives n";
    EXPECT_EQ(String_LengthBounded(bytes, 1), 1);
    EXPECT_EQ(String_LengthBounded(nullptr, 5), 0);
    EXPECT_EQ(String_LengthBounded(bytes, 0), 0);
}

TEST(LinkageText, ItoaTable) {
    struct Case {
        int v;
        int radix;
        const char* text;
    };
    // A minus sign appears in radix 10, while -1 in radix 16 shows its unsigned 32 bits. INT32_MIN
    // has no positive counterpart in an int. Radix 1 and 37 lie just outside the accepted 2..36
    // and give an empty text.
    const Case cases[] = {
        {0, 10, "0"},           {-42, 10, "-42"},        {INT32_MIN, 10, "-2147483648"}, {255, 16, "ff"},
        {5, 2, "101"},          {-1, 16, "ffffffff"},    {35, 36, "z"},                  {7, 1, ""},
        {7, 37, ""},            {INT32_MAX, 10, "2147483647"},
    };
    for (const Case& c : cases) {
        // Large enough for the longest possible result, 32 binary digits and the terminator.
        char buf[40];
        // Filled with a visible character so that a missing terminator makes the comparison fail
        // instead of passing on leftover zeros.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(Util_Itoa(c.v, buf, c.radix), buf);
        EXPECT_STREQ(buf, c.text) << c.v << " in radix " << c.radix;
    }
}

TEST(LinkageText, SettingStringsKeepsCountsRight) {
    // This test runs without the fixture, so it takes its own baseline. The inner scope below ends
    // before the final comparison, which makes the destructors part of what is measured.
    const int64_t before = RefString_LiveCount();
    {
        RValue v = twl::Str("first");
        RValue_SetString(&v, "second");
        EXPECT_STREQ(v.AsString(), "second");
        EXPECT_EQ(RefString_LiveCount(), before + 1) << "the old string was released";

        RValue other = twl::Str("shared");
        RValue_SetStringRecord(&v, other.str);
        EXPECT_EQ(v.str, other.str);
        // Two holders of one record, v and other: the record is shared and not copied.
        EXPECT_EQ(other.str->refCount.load(), 2);
        RValue_SetStringRecord(&v, v.str);  // onto itself: still valid
        EXPECT_STREQ(v.AsString(), "shared");
        // A null record gives undefined and drops this holder's reference. The string stays alive
        // because v still holds one.
        RValue_SetStringRecord(&other, nullptr);
        EXPECT_EQ(other.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
        EXPECT_STREQ(v.AsString(), "shared") << "releasing one holder leaves the other valid";
    }
    EXPECT_EQ(RefString_LiveCount(), before);
}

// The return value is the position after the operand, so the byte count has to be right even when
// the value is not used; an interpreter would read its next word from there.
TEST(LinkageText, TypedOperands) {
    alignas(16) uint8_t memory[32];
    // Reads from the start of the buffer and turns the returned pointer into the number of bytes
    // consumed.
    auto read = [&](int type, RValue* dst) {
        return static_cast<int>(static_cast<const uint8_t*>(VM_ReadTypedOperand(dst, type, memory)) - memory);
    };
    RValue v;
    const double d = 2.5;
    std::memcpy(memory, &d, 8);
    EXPECT_EQ(read(0, &v), 8);
    EXPECT_EQ(v.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(v.real, 2.5);
    const float f = -0.5f;
    std::memcpy(memory, &f, 4);
    EXPECT_EQ(read(1, &v), 4);
    EXPECT_EQ(v.real, -0.5);
    const int32_t i = -7;
    std::memcpy(memory, &i, 4);
    EXPECT_EQ(read(2, &v), 4);
    EXPECT_EQ(v.real, -7.0);
    // Reads the same four bytes again, still -7, this time as a bool. The rule is "above 0.5" and
    // not "other than zero", so a negative number gives false.
    EXPECT_EQ(read(4, &v), 4);
    EXPECT_EQ(v.Kind(), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_TRUE(v.AsBool() == false) << "a negative int is not above 0.5";
    // A value past 32 bits, which shows that all eight bytes are read. As a power of two it
    // converts to double exactly.
    const int64_t l = 1ll << 40;
    std::memcpy(memory, &l, 8);
    EXPECT_EQ(read(3, &v), 8);
    EXPECT_EQ(v.real, static_cast<double>(1ll << 40));

    RValue whole(9.0);
    // A complete 16-byte value copied as raw bytes. That is fine for a number, which holds no
    // reference that would need counting.
    std::memcpy(memory, static_cast<const void*>(&whole), 16);
    EXPECT_EQ(read(5, &v), 16);
    EXPECT_EQ(v.real, 9.0);

    RValue text = twl::Str("op");
    RefString* record = text.str;
    // The operand is the pointer to the string record, not its characters, which is why 8 bytes
    // are consumed.
    std::memcpy(memory, &record, sizeof record);
    RValue s;
    EXPECT_EQ(read(6, &s), 8);
    EXPECT_EQ(s.str, record);
    EXPECT_EQ(record->refCount.load(), 2) << "the read value holds its own reference";

    // Types 9 and 7 both consume nothing but differ in the result: 9 sets the value to undefined,
    // and 7 leaves it as it was.
    EXPECT_EQ(read(9, &v), 0);
    EXPECT_EQ(v.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    RValue untouched(4.0);
    EXPECT_EQ(read(7, &untouched), 0);
    EXPECT_EQ(untouched.real, 4.0);
}

// ---------------------------------------------------------------------------
// Restart, unresolved names and global-scope builtins

TEST_F(Linkage, ANewScriptTableGetsFreshFunctionObjectsAndStatics) {
    const int count = Variable_GetOrAddId("count");
    ZVObjectBase* first = Script_GetFunctionObject(100001);
    ASSERT_NE(first, nullptr);
    RValue three(3.0);
    // Stores a static by writing a member of the function object; that member is what must be
    // missing after the restart.
    ASSERT_TRUE(Variable_SetValue(first, count, VARIABLE_ARRAY_INDEX_NONE, &three));

    // The next game: the script table is freed and loaded again.
    Script_Free();
    Script_Init();
    size_t chunkOffset = 0, chunkSize = 0;
    // Assigned after Script_Free, so the old table is gone before the bytes it was loaded from are
    // replaced.
    file = ScriptChunk(&chunkOffset, &chunkSize);
    ASSERT_TRUE(Script_LoadChunk(file.data(), file.size(), chunkOffset, chunkSize)) << Script_GetLoadError();
    ASSERT_TRUE(Script_Prepare());

    ZVObjectBase* second = Script_GetFunctionObject(100001);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "the first game's function object survived";
    EXPECT_EQ(second, Script_GetByIndex(1)->functionObject);
    RValue out;
    // The read reports failure because the new object has no such member, which is how a static
    // that was not yet initialised looks.
    EXPECT_FALSE(Variable_GetValue(second, count, VARIABLE_ARRAY_INDEX_NONE, &out)) << "a static kept its value";
    RValue method = twl::MakeMethod(twl_Script_statics, nullptr);
    // Methods find their function object through the compiled function. This makes sure that route
    // leads to the new object too and not to one remembered from the earlier table.
    EXPECT_EQ(static_cast<CScriptRef*>(method.obj)->instancePrototype, second);
}

TEST_F(Linkage, ThePrologueMakesStaticsExistAgainAfterARestart) {
    RValue result;
    { TwlScriptFrame frame("twl_Script_statics", nullptr, result, &g_recStatics); }
    ZVObjectBase* first = Script_GetByIndex(1)->functionObject;
    ASSERT_NE(first, nullptr);

    Script_Free();
    Script_Init();
    size_t chunkOffset = 0, chunkSize = 0;
    file = ScriptChunk(&chunkOffset, &chunkSize);
    ASSERT_TRUE(Script_LoadChunk(file.data(), file.size(), chunkOffset, chunkSize)) << Script_GetLoadError();
    ASSERT_TRUE(Script_Prepare());
    // The reloaded script starts without a function object, so the object found further down must
    // come from the prologue.
    ASSERT_EQ(Script_GetByIndex(1)->functionObject, nullptr);

    // The prologue's quick check must not see the first game's object.
    { TwlScriptFrame frame("twl_Script_statics", nullptr, result, &g_recStatics); }
    ZVObjectBase* second = Script_GetByIndex(1)->functionObject;
    ASSERT_NE(second, nullptr) << "the prologue skipped making the new script's function object";
    EXPECT_NE(second, first);
    // The lookup by id must return what the prologue made and not create a second object with
    // separate statics.
    EXPECT_EQ(Script_GetFunctionObject(100001), second);
}

TEST_F(Linkage, UnresolvedVariableRecordsFailTheLoadAndAreNeverUsed) {
    CompiledNameRecord speed{"speed_x", -1};
    CompiledNameRecord ammo{"ammo", -1};
    // One resolved record and one that no pass has declared. The good record before it must not
    // hide the bad one.
    CompiledNameRecord* variables[] = {&g_varHp, &speed, nullptr};
    CompiledCodeLinkage linkage{};
    linkage.variables = variables;
    EXPECT_FALSE(CompiledLinkage_ResolveNames(&linkage));
    EXPECT_STREQ(CompiledLinkage_ResolveError(), "the variable name record \"speed_x\" was never resolved");
    EXPECT_EQ(speed.id, -1);
    // The regular linkage resolves, although no_such_function stays at -1: an unknown function is
    // reported when called, an unresolved variable fails the load. Success also clears the stored
    // message.
    ASSERT_TRUE(CompiledLinkage_ResolveNames(CompiledLinkage_Get()));
    EXPECT_STREQ(CompiledLinkage_ResolveError(), "");

    // Records used anyway (outside the lists) raise an error naming them and
    // never share storage.
    Error_SetSuppressed(true);
    CInstance* self = reinterpret_cast<CInstance*>(global);
    // The id is still -1. If it were used as it is, two unresolved names would meet in one slot;
    // ammo below is a second name for that reason.
    twl::Set(self, speed, RValue(3.5));
    EXPECT_STREQ(Error_LastRaised(), "variable speed_x was never resolved");
    // Starts as a number so that the unset result shows the failed read clearing the output
    // instead of leaving an old value behind.
    RValue out(1.0);
    twl::Get(self, ammo, out);
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_STREQ(Error_LastRaised(), "variable ammo was never resolved");
    twl::GetGlobal(ammo, out);
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNSET));
    RValue v(2.0);
    // The lower layer refuses id -1 by itself as well, both for writing and for reading.
    EXPECT_FALSE(Variable_SetValue(global, -1, VARIABLE_ARRAY_INDEX_NONE, &v));
    EXPECT_FALSE(Variable_GetValue(global, -1, VARIABLE_ARRAY_INDEX_NONE, &out));
}

// The value behind the "room" builtin. It lives outside instances, so it shows directly whether a
// helper reached the getter and setter.
int g_room = 0;
bool GetRoom(CInstance*, int, RValue* out) {
    out->InitReal(g_room);
    return true;
}
bool SetRoom(CInstance*, int, const RValue* value) {
    g_room = RValue_ToInt32(value);
    return true;
}
// Registered without a setter below, which makes it the read-only case.
bool GetFps(CInstance*, int, RValue* out) {
    out->InitReal(60);
    return true;
}

TEST_F(Linkage, GlobalScopeBuiltinsAreReachedThroughTheHelpers) {
    BuiltinVar_MarkInstanceScopeEnd();  // "x" is instance-scoped, what follows global
    BuiltinVar_Add("room", GetRoom, SetRoom);
    BuiltinVar_Add("fps", GetFps, nullptr);
    // These builtins are added after the linkage was loaded, so their records get their ids from
    // BuiltinVar_Find and not from a name pass.
    CompiledNameRecord room{"room", BuiltinVar_Find("room")};
    CompiledNameRecord fps{"fps", BuiltinVar_Find("fps")};
    // Index 0 belongs to "x", so a found "room" has to lie above it.
    ASSERT_GT(room.id, 0);
    g_room = 4;

    CInstance* instance = new CInstance();
    RValue out;
    // The value goes 4, then 2 through Set, then 7 through SetGlobal. The reads in between show
    // that the instance, global and element forms all reach the same variable.
    EXPECT_EQ(twl::Get(instance, room, out).real, 4.0);
    twl::Set(instance, room, RValue(2.0));
    EXPECT_EQ(g_room, 2);
    EXPECT_EQ(twl::GetGlobal(room, out).real, 2.0);
    twl::SetGlobal(room, RValue(7.0));
    EXPECT_EQ(g_room, 7);
    EXPECT_EQ(twl::GetElement(reinterpret_cast<CInstance*>(global), room, 0, out).real, 7.0);
    EXPECT_EQ(twl::Get(instance, fps, out).real, 60.0);
    // A write that had also created an instance variable would later hide the builtin's current
    // value.
    EXPECT_EQ(instance->FindVariable(room.id), nullptr) << "the value lives in the runtime, not the instance";

    Error_SetSuppressed(true);
    twl::Set(instance, fps, RValue(30.0));
    EXPECT_STREQ(Error_LastRaised(), "unable to set built in variable fps\n");
    // The refused write changed nothing: the getter still gives 60.
    EXPECT_EQ(twl::Get(instance, fps, out).real, 60.0);
    delete instance;
}

// ---------------------------------------------------------------------------
// `with`

struct FakeWorld {
    // Order matters in these lists: instances are handed to the iterator in this order, and the
    // tests check the reversed order in which it visits them.
    std::vector<CInstance*> room;
    std::vector<std::pair<int, CInstance*>> byObject;  // own list, then pending lists
    // Holds just the instances with special flags; one that isn't listed has flags 0 and counts as
    // active.
    std::vector<std::pair<CInstance*, uint32_t>> flags;
    std::vector<std::pair<int, CInstance*>> ids;
    bool hasRoom = true;
};
// The world access table is made of plain functions, so they can't capture the fixture and reach
// its data through this pointer.
FakeWorld* g_world = nullptr;

bool RoomInstances(void (*visit)(CInstance*, void*), void* context) {
    // False means there is no room, which is a different answer from a room without instances.
    // Both end in a count of 0.
    if (!g_world->hasRoom) return false;
    for (CInstance* i : g_world->room) visit(i, context);
    return true;
}
// Objects 0 to 9 exist whether or not they have instances. Index 6 is therefore an existing object
// without instances, and 50 is no object.
bool ObjectExists(int index) { return index >= 0 && index < 10; }
// Passes on duplicates unchanged; it is the iterator's task to take an instance just once.
void ObjectInstances(int index, void (*visit)(CInstance*, void*), void* context) {
    for (auto& [object, instance] : g_world->byObject)
        if (object == index) visit(instance, context);
}
CInstance* FindInstance(int id) {
    for (auto& [i, instance] : g_world->ids)
        if (i == id) return instance;
    return nullptr;
}
uint32_t InstanceFlags(const CInstance* instance) {
    for (auto& [i, f] : g_world->flags)
        if (i == instance) return f;
    return 0;
}
// The with-list as the world keeps it (world/Instance_Lists.cpp).
bool TakeForWith(CInstance* instance) { return instance->RelinkToWithList(); }
// The counterpart of TakeForWith: removes the instance from the list it was put on while targets
// were being collected.
void ReleaseFromWith(CInstance* instance) { InstanceLink_Unlink(&instance->withLink); }
// Filled by position, so the order has to match the members of WithWorldAccess.
const WithWorldAccess kWorldAccess{RoomInstances, ObjectExists, ObjectInstances, FindInstance, InstanceFlags,
                                  TakeForWith, ReleaseFromWith};

// Adds a fake world and real instances to the linkage fixture. Real CInstance objects are needed
// because collecting targets links them into a list through their own withLink.
class With : public Linkage {
protected:
    void SetUp() override {
        // The base goes first, since creating instances and raising errors rely on the tables it
        // loads.
        Linkage::SetUp();
        for (auto& i : inst) i = new CInstance();
        g_world = &world;
        WithIterator_SetWorld(&kWorldAccess);
    }
    void TearDown() override {
        // The world is taken away before the instances are deleted, so nothing can reach them
        // through it; the base is torn down last.
        WithIterator_SetWorld(nullptr);
        g_world = nullptr;
        for (auto& i : inst) delete i;
        Linkage::TearDown();
    }

    // Runs a with block the way compiled code does; returns the selves seen.
    std::vector<CInstance*> Run(const RValue& target, int* count, CInstance** otherSeen = nullptr) {
        std::vector<CInstance*> seen;
        // TwlWith changes these two variables in place, as it does with a compiled function's self
        // and other. Locals leave the members unchanged for the comparison at the end.
        CInstance* s = self;
        CInstance* o = other;
        {
            // The surrounding block ends the iterator's life before the checks below, because its
            // destructor is part of what puts self and other back.
            TwlWith with(s, o, target);
            *count = with.Count();
            // The constructor already moves to the first target, so the body runs before Next is
            // called. Counts of 0 and -1 must skip it, as there is no first target then.
            if (with.Count() > 0) do {
                    seen.push_back(s);
                    if (otherSeen != nullptr) *otherSeen = o;
                } while (with.Next());
        }
        EXPECT_EQ(s, self) << "self is put back";
        EXPECT_EQ(o, other) << "other is put back";
        return seen;
    }

    FakeWorld world;
    CInstance* inst[5] = {};
    // Invented addresses, different from each other and from real instances. They are compared
    // here and not read through.
    CInstance* self = reinterpret_cast<CInstance*>(0x5e1f);
    CInstance* other = reinterpret_cast<CInstance*>(0x07e4);
};

TEST_F(With, AllVisitsActiveRoomInstancesLastFirst) {
    // Of 0, 1, 2, 3 the flagged instance 1 drops out and the rest is visited from the end: 3, 2,
    // 0.
    world.room = {inst[0], inst[1], inst[2], inst[3]};
    world.flags = {{inst[1], 0x100000u}};  // destroy pending: skipped
    int count = 0;
    CInstance* otherSeen = nullptr;
    EXPECT_EQ(Run(RValue(-3.0), &count, &otherSeen), (std::vector<CInstance*>{inst[3], inst[2], inst[0]}));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(otherSeen, self) << "other is the self outside the block";

    world.room.clear();
    EXPECT_TRUE(Run(RValue(-3.0), &count).empty());
    EXPECT_EQ(count, 0);
    world.hasRoom = false;
    EXPECT_TRUE(Run(RValue(-3.0), &count).empty());
    EXPECT_EQ(count, 0);
}

TEST_F(With, SelectorsThatNameNoInstanceList) {
    struct Case {
        double selector;
        int count;
        std::vector<CInstance*> selves;
        CInstance* otherInside;
    };
    // -1 and -6 run once with the current self and -2 once with the current other. -4, -5 and -7
    // give a count of -1, and -8 and -9 a count of 0; in those cases the body doesn't run.
    const std::vector<Case> cases = {
        {-1, 1, {self}, self},
        {-6, 1, {self}, self},
        {-2, 1, {other}, self},
        {-4, -1, {}, nullptr},
        {-5, -1, {}, nullptr},
        {-7, -1, {}, nullptr},
        {-8, 0, {}, nullptr},
        {-9, 0, {}, nullptr},
    };
    for (const Case& c : cases) {
        // A value that no case expects, so a count left unwritten makes the test fail.
        int count = 99;
        CInstance* otherSeen = nullptr;
        EXPECT_EQ(Run(RValue(c.selector), &count, &otherSeen), c.selves) << "selector " << c.selector;
        EXPECT_EQ(count, c.count) << "selector " << c.selector;
        EXPECT_EQ(otherSeen, c.otherInside) << "selector " << c.selector;
    }
    int count = 99;
    // Undefined is treated like the selectors with count -1: the block is skipped without an
    // error, in contrast to the kinds that are refused further below.
    EXPECT_TRUE(Run(twl::Undef(), &count).empty());
    EXPECT_EQ(count, -1);
}

TEST_F(With, ObjectIndexCollectsEachActiveInstanceOnce) {
    // Own list: 0 and 1 (1 deactivated); pending lists: 2, and 0 again.
    world.byObject = {{4, inst[0]}, {4, inst[1]}, {4, inst[2]}, {4, inst[0]}, {5, inst[3]}};
    // Of the four entries for object 4, instance 1 is dropped by its flag and the second 0 as a
    // duplicate. That leaves 0, 2, visited from the end as 2, 0.
    world.flags = {{inst[1], 0x2u}};
    int count = 0;
    EXPECT_EQ(Run(RValue(4.0), &count), (std::vector<CInstance*>{inst[2], inst[0]}));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(Run(RValue(6.0), &count).empty()) << "an object without instances";
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(Run(RValue(50.0), &count).empty()) << "an object index that names no object";
    EXPECT_EQ(count, 0);
}

TEST_F(With, InstanceIdAndStructTargets) {
    // The same kind of id is tried both as a reference value and as a plain number, since scripts
    // may hold either.
    world.ids = {{100001, inst[0]}, {100002, inst[1]}};
    world.flags = {{inst[1], 0x1u}};
    int count = 0;
    RValue ref;
    ref.flags = 0;
    ref.InitRef(100001);
    EXPECT_EQ(Run(ref, &count), (std::vector<CInstance*>{inst[0]}));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(Run(RValue(100002.0), &count).empty()) << "an instance marked for removal";
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(Run(RValue(100003.0), &count).empty()) << "an id that names nothing";
    EXPECT_EQ(count, 0);

    RValue structValue;
    structValue.obj = global;
    // A struct is its own single target: the object becomes self for one pass, with no lookup in
    // the world.
    structValue.flags = 0;
    structValue.kind = VALUE_STRUCT;
    CInstance* otherSeen = nullptr;
    EXPECT_EQ(Run(structValue, &count, &otherSeen), (std::vector<CInstance*>{reinterpret_cast<CInstance*>(global)}));
    EXPECT_EQ(otherSeen, self);
}

TEST_F(With, NonObjectTargetsAreRefusedAndNeverRunTheBody) {
    RValue array;
    array.arr = Array_Create(2);
    array.flags = 0;
    array.kind = VALUE_ARRAY;
    RValue pointer;
    pointer.ptr = this;
    pointer.flags = 0;
    pointer.kind = VALUE_PTR;
    RValue null;
    null.flags = 0;
    null.kind = VALUE_NULL;
    // Each target is tried twice, once with the error thrown and once suppressed, because the
    // suppressed path has to set a count by itself.
    for (RValue* target : {&array, &pointer, &null}) {
        int count = 99;
        EXPECT_EQ(ThrownMessage([&] { Run(*target, &count); }), "invalid with reference");
        Error_SetSuppressed(true);
        EXPECT_TRUE(Run(*target, &count).empty());
        EXPECT_EQ(count, 0) << "after a suppressed report there are no targets";
        // Switched off before the next target, whose first check expects the error to be thrown.
        Error_SetSuppressed(false);
    }
}

TEST_F(With, ExceptionLeavingTheBodyFreesTheList) {
    world.room = {inst[0], inst[1], inst[2]};
    CInstance* s = self;
    CInstance* o = other;
    // Drives the iterator by hand without the TwlWith guard, so the handler has to free the list
    // itself. Zeroed so that its pointers are null before Begin.
    WithIterator it{};
    int visited = 0;
    const RValue all(-3.0);
    try {
        ASSERT_EQ(WithIterator_Begin(&it, &s, &o, &all), 3);
        ASSERT_NE(it.list, nullptr);
        ++visited;
        // Thrown before Next is called, so the list is still fully allocated when control leaves
        // the body.
        Error_Raise("inside with");
    } catch (const ZVTWLException&) {
        WithIterator_Free(&it);
    }
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(it.list, nullptr);
    EXPECT_EQ(it.cursor, nullptr);
    // After the free there is nothing left to visit, so Next has to return false instead of
    // following an old cursor.
    EXPECT_FALSE(WithIterator_Next(&it, &s));

    // The guard does the same when an exception passes through it.
    CInstance* s2 = self;
    CInstance* o2 = other;
    std::vector<CInstance*> seen;
    EXPECT_EQ(ThrownMessage([&] {
                  // The target is a temporary that is gone after this statement, so the iterator
                  // must have collected its targets in the constructor and may not refer to it
                  // later.
                  TwlWith with(s2, o2, RValue(-3.0));
                  if (with.Count() > 0) do {
                          seen.push_back(s2);
                          if (seen.size() == 2) Error_Raise("second target");
                      } while (with.Next());
              }),
              "second target");
    // The visit starts at instance 2, and the error is raised at the second target, instance 1;
    // instance 0 is not reached.
    EXPECT_EQ(seen, (std::vector<CInstance*>{inst[2], inst[1]}));
}

}  // namespace

}  // namespace CompiledLinkage_test
