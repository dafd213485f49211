// The builtin-function registry: registration and growth, lookup precedence
// (scripts, extension functions, builtins), replacement, the order of the
// registrar families, and calls by id with their argument copies, result
// preset and running builtin.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Script_Main.h"
#include "support/Values.h"

namespace Code_Function_test {

namespace {

// Exercises the process-wide table of builtin functions through its free functions: entries are
// added, found by name, replaced, and called by id. A name resolves to one integer whose range
// tells its source: builtins use their table position, scripts start at 100000 and extension
// functions at 500000. The handlers here mostly leave evidence behind, either a distinct number in
// the result or a record in globals, and the tests compare that with what was registered. Because
// the table, the registrar lists, the extension finder and the loaded scripts are shared state,
// the fixture clears them before and after each test.
void HandlerA(RValue& result, CInstance*, CInstance*, int, RValue*) { result.InitReal(1); }
void HandlerB(RValue& result, CInstance*, CInstance*, int, RValue*) { result.InitReal(2); }

// Both hooks perform the same reset, so a test neither inherits entries nor leaves them to the
// next suite. Errors are suppressed while a test runs because some tests raise them on purpose and
// count them. The "happened" flag is cleared at the end so that such an error does not carry over.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        Function_FreeAll();
        Function_ClearRegistrars();
        Function_SetExtensionFinder(nullptr);
        Script_Init();
        Error_SetSuppressed(true);
    }
    void TearDown() override {
        Function_FreeAll();
        Function_ClearRegistrars();
        Function_SetExtensionFinder(nullptr);
        Script_Init();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
    static int FindId(const char* name) {
        // The seed differs from -1 and from the ids expected here, so a search that failed to
        // write its output would show up as 12345 instead of passing for a miss.
        int id = 12345;
        Function_Find(name, &id);
        return id;
    }
};

TEST_F(Registry, IdsArePositionsAndTheFirstOfADuplicateNameWins) {
    Function_Add("abs", HandlerA, 1, 0);
    Function_Add("sqrt", HandlerB, 1, 0);
    // The duplicate still takes a position of its own, id 2, although a search by name stops at
    // entry 0.
    Function_Add("abs", HandlerB, 2, 0);
    EXPECT_EQ(FindId("abs"), 0);
    EXPECT_EQ(FindId("sqrt"), 1);

    BuiltinFunction* entry = nullptr;
    BuiltinHandler handler = nullptr;
    int argc = 99;
    // Access by id is the way to reach the shadowed entry, whose handler and argument count are
    // its own.
    Function_GetInfo(2, &entry, &handler, &argc);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "abs");
    EXPECT_EQ(handler, HandlerB);
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(entry->reserved, -1);

    // Replacement touches only the first entry of the name.
    Function_Replace("abs", HandlerB);
    // Outputs that the caller does not want may be passed as null.
    Function_GetInfo(0, nullptr, &handler, nullptr);
    EXPECT_EQ(handler, HandlerB);
    Function_GetInfo(1, nullptr, &handler, nullptr);
    EXPECT_EQ(handler, HandlerB);
}

// Searches between registrations: every answer follows the table as it is
// at the time of the search, across growth, duplicates and a fresh table.
TEST_F(Registry, SearchesFollowTheTableAsItChanges) {
    Function_Add("abs", HandlerA, 1, 0);
    EXPECT_EQ(FindId("abs"), 0);
    // This miss comes before "sqrt" is registered. If a search remembered it, the lookup after the
    // next registration would still answer -1 instead of 1.
    EXPECT_EQ(FindId("sqrt"), -1);
    Function_Add("sqrt", HandlerB, 1, 0);
    Function_Add("abs", HandlerB, 1, 0);  // a later duplicate does not take the name
    EXPECT_EQ(FindId("sqrt"), 1);
    EXPECT_EQ(FindId("abs"), 0);
    // Past the table's first block, which moves the entries.
    for (int i = 0; i < 700; ++i) Function_Add(("fn_" + std::to_string(i)).c_str(), HandlerA, 0, 0);
    // Three entries precede the loop, so fn_i has id 3 + i: fn_0 is 3 and fn_699 is 702. The 703
    // entries go beyond the first 500.
    EXPECT_EQ(FindId("fn_0"), 3);
    EXPECT_EQ(FindId("fn_699"), 702);
    EXPECT_EQ(FindId("abs"), 0);

    // A new table in another order: no answer from the old one survives.
    Function_FreeAll();
    EXPECT_EQ(FindId("abs"), -1);
    Function_Add("sqrt", HandlerA, 1, 0);
    Function_Add("fn_5", HandlerA, 1, 0);
    Function_Add("abs", HandlerA, 1, 0);
    // "abs" had id 0 in the old table and is third in the new one, so an answer kept from before
    // the reset would be wrong here.
    EXPECT_EQ(FindId("abs"), 2);
    EXPECT_EQ(FindId("sqrt"), 0);
    EXPECT_EQ(FindId("fn_5"), 1);
    // fn_6 existed only in the freed table, where its id was 9.
    EXPECT_EQ(FindId("fn_6"), -1);
}

TEST_F(Registry, NamesThatFindNothing) {
    Function_Add("abs", HandlerA, 1, 0);
    const struct {
        const char* name;
    } cases[] = {{nullptr}, {""}, {"ab"}, {"abs "}, {"ABS"}, {"absx"}};
    for (const auto& c : cases) {
        // Starting from 7 proves that a miss writes -1 as well as returning false.
        int id = 7;
        EXPECT_FALSE(Function_Find(c.name, &id)) << (c.name ? c.name : "(null)");
        EXPECT_EQ(id, -1) << (c.name ? c.name : "(null)");
    }
}

TEST_F(Registry, TheTableGrowsInStepsOf500WithoutMovingIds) {
    std::vector<std::string> names;
    for (int i = 0; i < 501; ++i) {
        names.push_back("fn_" + std::to_string(i));
        // Neighbouring entries differ in handler and argument count, which runs from -1 to 3, so
        // an entry shifted or lost during growth is noticed. Entry 250, for example, has HandlerA
        // and -1.
        Function_Add(names.back().c_str(), (i % 2) ? HandlerB : HandlerA, i % 5 - 1, 0);
        // With i at 499 the table holds exactly 500 entries and is full but not yet enlarged; the
        // 501st entry takes the capacity to 1000.
        if (i == 499) {
            EXPECT_EQ(g_BuiltinFunctionTable.capacity, 500);
        }
    }
    EXPECT_EQ(Function_GetCount(), 501);
    EXPECT_EQ(g_BuiltinFunctionTable.capacity, 1000);
    for (int i : {0, 1, 250, 499, 500}) {
        EXPECT_EQ(FindId(names[i].c_str()), i);
        BuiltinHandler handler = nullptr;
        int argc = 99;
        Function_GetInfo(i, nullptr, &handler, &argc);
        EXPECT_EQ(handler, (i % 2) ? HandlerB : HandlerA);
        EXPECT_EQ(argc, i % 5 - 1);
    }
    Function_FreeAll();
    EXPECT_EQ(Function_GetCount(), 0);
    EXPECT_EQ(g_BuiltinFunctionTable.capacity, 0);
}

TEST_F(Registry, ANameMustFitTheEntryField) {
    // The field size includes the terminating zero, so the longest accepted name has
    // FUNCTION_NAME_SIZE - 1 characters.
    const std::string longest(FUNCTION_NAME_SIZE - 1, 'n');
    const std::string tooLong(FUNCTION_NAME_SIZE, 'n');
    Function_Add(longest.c_str(), HandlerA, 0, 0);
    EXPECT_EQ(FindId(longest.c_str()), 0);

    const int raised = Error_RaisedCount();
    Function_Add(tooLong.c_str(), HandlerB, 0, 0);
    Function_Add("", HandlerB, 0, 0);
    Function_Add(nullptr, HandlerB, 0, 0);
    // Each of the three refused names raises one error and takes no position, so the count stays
    // at 1.
    EXPECT_EQ(Error_RaisedCount(), raised + 3);
    EXPECT_EQ(Function_GetCount(), 1);
    EXPECT_EQ(FindId(tooLong.c_str()), -1);
}

TEST_F(Registry, GetInfoOutsideTheTableLeavesItsOutputs) {
    Function_Add("abs", HandlerA, 1, 0);
    // With one entry the only valid id is 0. The cases are one below, one past the end, and the
    // first script id, which is not a table position.
    for (int id : {-1, 1, 100000}) {
        // A marker value that is only compared, never dereferenced.
        BuiltinFunction* entry = reinterpret_cast<BuiltinFunction*>(0x1);
        BuiltinHandler handler = HandlerB;
        int argc = 42;
        Function_GetInfo(id, &entry, &handler, &argc);
        EXPECT_EQ(entry, reinterpret_cast<BuiltinFunction*>(0x1));
        EXPECT_EQ(handler, HandlerB);
        EXPECT_EQ(argc, 42);
    }
}

TEST_F(Registry, ReplacingAnUnknownNameChangesNothing) {
    Function_Add("abs", HandlerA, 1, 0);
    // "abs" is a prefix of "absolute"; replacement must compare whole names or it would hit entry
    // 0.
    Function_Replace("absolute", HandlerB);
    Function_Replace(nullptr, HandlerB);
    RValue result;
    // The argument count comes before the id in this call. Both are 0 here, so entry 0 runs
    // without arguments, and its result tells which handler is installed.
    Function_CallBuiltin(nullptr, nullptr, &result, 0, 0, nullptr);
    EXPECT_EQ(result.real, 1.0);
    Function_Replace("abs", HandlerB);
    Function_CallBuiltin(nullptr, nullptr, &result, 0, 0, nullptr);
    EXPECT_EQ(result.real, 2.0);
}

// Script chunk with scripts named "abs" and "twl_Script_x", built in memory.
std::vector<uint8_t> TwoScripts() {
    // The stored names are "abs" and "other". The chunk starts with a count and the offsets of its
    // records; each record is a pair of name offset and script index. Record 0 at 16 therefore
    // reads 40 and 0, which gives "abs" as script 0, and record 1 at 24 reads 48 and 1.
    std::vector<uint8_t> file(64, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    std::memcpy(&file[40], "abs", 4);
    std::memcpy(&file[48], "other", 6);
    put(0, 2);   // count
    put(4, 16);  // record 0
    put(8, 24);  // record 1
    put(16, 40);
    put(20, 0);
    put(24, 48);
    put(28, 1);
    return file;
}

// Answers with the extension's own index, or -1 for an unknown name. The registry adds the 500000
// base, so 3 becomes 500003. "sqrt" and "other" are included because they collide with a builtin
// and a script.
int FindExtension(const char* name) {
    if (std::strcmp(name, "ext_fn") == 0) return 3;
    if (std::strcmp(name, "sqrt") == 0) return 4;
    if (std::strcmp(name, "other") == 0) return 5;
    return -1;
}

TEST_F(Registry, ScriptsComeFirstThenExtensionsThenBuiltins) {
    Function_Add("abs", HandlerA, 1, 0);
    Function_Add("sqrt", HandlerA, 1, 0);
    const std::vector<uint8_t> file = TwoScripts();
    // The 12 bytes cover the count and two record offsets; the records and names lie further on in
    // the buffer.
    ASSERT_TRUE(Script_LoadChunk(file.data(), file.size(), 0, 12));
    Function_SetExtensionFinder(FindExtension);
    const struct {
        const char* name;
        int id;
    } cases[] = {
        {"abs", 100000},     // a script hides the builtin
        {"other", 100001},   // and the extension function
        {"sqrt", 500004},    // an extension function hides the builtin
        {"ext_fn", 500003},
        {"missing", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(FindId(c.name), c.id) << c.name;
    // Removing the finder uncovers the builtin "sqrt" at position 1, so the earlier extension
    // answer must not have been kept.
    Function_SetExtensionFinder(nullptr);
    EXPECT_EQ(FindId("sqrt"), 1);
}

// ---- registrar families ----

std::vector<std::string> g_ran;
// Each registrar logs its run. Only the math and game ones also add a function, so the resulting
// ids confirm the order independently of the log.
void RegMath() { g_ran.push_back("math"); Function_Add("math_fn", HandlerA, 0, 0); }
void RegGame() { g_ran.push_back("game"); Function_Add("game_fn", HandlerA, 0, 0); }
void RegPlatform() { g_ran.push_back("platform"); }
void RegStubs() { g_ran.push_back("stubs"); }
void RegLayers() { g_ran.push_back("layers"); }
void RegLive() { g_ran.push_back("live"); }
void RegRollback() { g_ran.push_back("rollback"); }

TEST_F(Registry, FamiliesRunInTheirFixedOrderWhateverTheOrderOfPlugging) {
    g_ran.clear();
    // The second argument is the place within the family. The live registrar is plugged first at
    // place 1, yet it runs after the rollback one, which is plugged later at place 0.
    EXPECT_TRUE(Function_AddRegistrar(FUNCTION_FAMILY_MULTIPLAYER, 1, RegLive));
    EXPECT_TRUE(Function_AddRegistrar(FUNCTION_FAMILY_OSPREL, 2, RegLayers));
    EXPECT_TRUE(Function_AddRegistrar(FUNCTION_FAMILY_MATH, 0, RegMath));
    EXPECT_TRUE(Function_AddRegistrar(FUNCTION_FAMILY_OSPREL, 0, RegPlatform));
    EXPECT_TRUE(Function_AddRegistrar(FUNCTION_FAMILY_MULTIPLAYER, 0, RegRollback));
    EXPECT_TRUE(Function_AddRegistrar(FUNCTION_FAMILY_OSPREL, 1, RegStubs));
    EXPECT_TRUE(Function_AddRegistrar(FUNCTION_FAMILY_GAME, 0, RegGame));
    EXPECT_TRUE(Function_AddRegistrar(FUNCTION_FAMILY_GAME, 0, RegGame));  // once only
    // A family outside the valid range or a null registrar is refused, whereas the repeated plug
    // above reports success without causing a second run.
    EXPECT_FALSE(Function_AddRegistrar(FUNCTION_FAMILY_COUNT, 0, RegGame));
    EXPECT_FALSE(Function_AddRegistrar(-1, 0, RegGame));
    EXPECT_FALSE(Function_AddRegistrar(FUNCTION_FAMILY_GAME, 0, nullptr));

    TErrStreamConsole capture;
    tagIConsole* const saved = VerboseConsole;
    VerboseConsole = &capture;
    InitTWLFunctions();
    // The global console must be put back before the local capture object goes out of scope,
    // otherwise it would point at a dead object.
    VerboseConsole = saved;

    EXPECT_EQ(g_ran, (std::vector<std::string>{"game", "math", "platform", "stubs", "layers", "rollback", "live"}));
    EXPECT_EQ(FindId("game_fn"), 0);
    EXPECT_EQ(FindId("math_fn"), 1);
    // Families without a registrar still print their label, so the progress line is complete even
    // though few families are plugged.
    EXPECT_STREQ(capture.GetText(),
                 "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..Time..DS.."
                 "Sound..Physics..Gamepad..Buffers..Networking..Shaders..Osprel..Multiplayer..Fini\n");
}

// ---- calls ----

// What a handler received, kept without taking references.
struct SeenArg {
    uint32_t kind;
    uint64_t bits;
};
// The -1 default for argc lets a test tell "never called" from "called with no arguments".
struct CallSeen {
    int argc = -1;
    std::vector<SeenArg> args;
    std::string running;
    uint32_t resultKindOnEntry = 0;
    int32_t stringRefsDuringCall = 0;
};
CallSeen g_seen;
// Recorder reads the count through this pointer, so it may be set only while the watched string is
// alive.
RefString* g_watched = nullptr;

// Arguments are appended to the record, so a test assigns a fresh CallSeen before calling. The
// result is ten times the argument count, which ties the returned value to this very call.
void Recorder(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    g_seen.argc = argc;
    g_seen.resultKindOnEntry = result.Kind();
    g_seen.running = Function_GetRunningName();
    for (int i = 0; i < argc; ++i) g_seen.args.push_back({args[i].Kind(), args[i].bits});
    if (g_watched != nullptr) g_seen.stringRefsDuringCall = g_watched->refCount.load();
    result.InitReal(argc * 10.0);
}

struct Thrown {};
// The name is noted before throwing, since nothing after the throw would run.
void Thrower(RValue&, CInstance*, CInstance*, int, RValue*) {
    g_seen.running = Function_GetRunningName();
    throw Thrown{};
}

TEST_F(Registry, ACallCopiesArgumentsBitwiseAndPresetsTheResult) {
    Function_Add("noop", HandlerA, 0, 0);
    Function_Add("record", Recorder, -1, 0);
    g_seen = CallSeen{};

    RValue text;
    RValue_InitString(&text, "payload");
    g_watched = text.str;
    const int32_t refsBefore = text.str->refCount.load();
    RValue number(4.5);
    RValue* args[2] = {&number, &text};

    RValue result;
    RValue_InitString(&result, "old result");
    RefString* oldResult = result.str;
    // The string now has two references, the result's and the test's. The call drops the first,
    // leaving the count of 1 checked below; without the extra one the check would read a freed
    // record.
    oldResult->AddRef();  // keep the record to see it released

    // Gives the call an enclosing running name, so the test can see that name come back after
    // "record" finishes.
    FunctionRunningScope outer("outer_builtin");
    RValue* returned = Function_CallBuiltin(nullptr, nullptr, &result, 2, 1, args);

    EXPECT_EQ(returned, &result);
    EXPECT_EQ(g_seen.argc, 2);
    EXPECT_EQ(g_seen.resultKindOnEntry, static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(oldResult->refCount.load(), 1);  // the result's reference was dropped
    oldResult->Release();
    ASSERT_EQ(g_seen.args.size(), 2u);
    EXPECT_EQ(g_seen.args[0].kind, static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(g_seen.args[0].bits, number.bits);
    EXPECT_EQ(g_seen.args[1].kind, static_cast<uint32_t>(VALUE_STRING));
    EXPECT_EQ(g_seen.args[1].bits, text.bits);
    EXPECT_EQ(g_seen.stringRefsDuringCall, refsBefore);  // no counting for the copies
    EXPECT_EQ(text.str->refCount.load(), refsBefore);
    EXPECT_EQ(g_seen.running, "record");
    EXPECT_STREQ(Function_GetRunningName(), "outer_builtin");
    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(result.real, 20.0);
    g_watched = nullptr;
}

TEST_F(Registry, ManyArgumentsReachTheHandlerInOrder) {
    Function_Add("record", Recorder, -1, 0);
    g_seen = CallSeen{};
    std::vector<RValue> values;
    for (int i = 0; i < 40; ++i) values.emplace_back(static_cast<double>(i * i));
    std::vector<RValue*> args;
    // Pointers are taken only once the vector is complete, because growth would move the values
    // and leave earlier pointers dangling.
    for (auto& v : values) args.push_back(&v);
    RValue result;
    Function_CallBuiltin(nullptr, nullptr, &result, 40, 0, args.data());
    ASSERT_EQ(g_seen.args.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(g_seen.args[i].bits, values[i].bits) << i;
    EXPECT_EQ(result.real, 400.0);
}

TEST_F(Registry, TheRunningBuiltinIsRestoredWhenAHandlerThrows) {
    Function_Add("thrower", Thrower, 0, 0);
    // The name is set directly rather than through a scope object, so what is checked after the
    // exception is the restoring done by the call itself.
    Function_SetRunning("caller");
    RValue result;
    EXPECT_THROW(Function_CallBuiltin(nullptr, nullptr, &result, 0, 0, nullptr), Thrown);
    EXPECT_EQ(g_seen.running, "thrower");
    EXPECT_STREQ(Function_GetRunningName(), "caller");
    Function_SetRunning(nullptr);
    EXPECT_STREQ(Function_GetRunningName(), "<unknown>");
}

TEST_F(Registry, AnUnresolvedIdRaisesAnErrorAndNeverIndexesTheTable) {
    Function_Add("record", Recorder, -1, 0);
    g_seen = CallSeen{};
    // A call through a record takes its id and its error text from the record. One record holds
    // -1, the other an id in the extension range that no extension function answers.
    CompiledNameRecord unresolved{"draw_sprite_fancy", -1};
    CompiledNameRecord beyond{"ext_missing", 500000};
    const struct {
        int id;
        const CompiledNameRecord* record;
        const char* message;
    } cases[] = {
        {-1, nullptr, "unable to call unknown function with index -1"},
        {1, nullptr, "unable to call unknown function with index 1"},
        {0, &unresolved, "unable to call unknown function draw_sprite_fancy"},
        {0, &beyond, "unable to call unknown function ext_missing"},
    };
    for (const auto& c : cases) {
        RValue result;
        // A leftover string in the result shows that a failed call also resets it to undefined, so
        // a caller cannot mistake an old value for a new one.
        RValue_InitString(&result, "stale");
        const int raised = Error_RaisedCount();
        if (c.record != nullptr)
            Function_CallBuiltinRecord(nullptr, nullptr, &result, 0, c.record, nullptr);
        else
            Function_CallBuiltin(nullptr, nullptr, &result, 0, c.id, nullptr);
        EXPECT_EQ(Error_RaisedCount(), raised + 1) << c.message;
        EXPECT_STREQ(Error_LastRaised(), c.message);
        EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << c.message;
    }
    EXPECT_EQ(g_seen.argc, -1);  // the handler never ran
}

TEST_F(Registry, FunctionIdsAreCallableValuesWhenTheyNameSomething) {
    Function_Add("abs", HandlerA, 1, 0);
    const std::vector<uint8_t> file = TwoScripts();
    ASSERT_TRUE(Script_LoadChunk(file.data(), file.size(), 0, 12));
    const struct {
        double id;
        bool callable;
    } cases[] = {{0, true}, {1, false}, {-1, false}, {100000, true}, {100001, true}, {100002, false}};
    for (const auto& c : cases) {
        RValue v(c.id);
        EXPECT_EQ(Function_IsCallable(&v), c.callable) << c.id;
    }
}

}  // namespace

}  // namespace Code_Function_test
