// Script exceptions: the exception struct, runtime errors thrown through
// compiled code with their stack trace, throwing values, and the report of an
// exception that nothing caught with its exit code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Exception.h"
#include "script/StackTrace.h"
#include "twl/TwlHelpers.h"
#include "script/Variable_BuiltIn.h"
#include "support/Linkage.h"
#include "support/Values.h"
#include "world/Run_Main.h"

namespace Exception_test {

namespace {

// Gives the trace as plain strings, so that a test can compare all of it at once. A "stacktrace"
// that is not an array yields the single marker "<no array>", which keeps a missing trace distinct
// from an empty one and avoids reading arr from a value of another kind.
std::vector<std::string> StackTrace(const RValue& exception) {
    std::vector<std::string> lines;
    RValue trace = StructMember(exception, "stacktrace");
    if (trace.Kind() != VALUE_ARRAY) return {"<no array>"};
    for (int i = 0; i < trace.arr->GetLength(); ++i) lines.emplace_back(trace.arr->GetItem(i)->AsString());
    return lines;
}

std::string g_shown;
// Stands in for the error dialog from SetUp until TearDown, so a shown error is answered with 1 at
// once and no test waits for a user.
int CaptureDialog(const char* text, bool) {
    g_shown = text;
    return 1;
}

// Three compiled functions deep, the innermost raising an error on line 12.
RValue& twl_Script_inner(CInstance* self, CInstance*, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_Script_inner", self, result);
    frame.Line(12);
    // Throws while the tables are ready and errors are not suppressed, so the return below is not
    // reached in the tests that call this script.
    Error_Raise("value %d is bad", 17);
    return result;
}
RValue& twl_Script_middle(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlScriptFrame frame("twl_Script_middle", self, result);
    frame.Line(5);
    return twl::CallScript(twl_Script_inner, self, other, result);
}
void twl_Object_o_player_Step_0(CInstance* self, CInstance* other) {
    TwlFrame frame("twl_Object_o_player_Step_0", self);
    frame.Line(-1);
    RValue result;
    twl::CallScript(twl_Script_middle, self, other, result);
}

// Keeps the value given to the handler so that a test can look at it after the report has
// returned.
RValue g_handlerArgument;
CInstance* g_handlerSelf = nullptr;
// Serves as the unhandled-exception handler: it records its self and first argument, and its
// return value 7 is what the tests expect back as the exit code, distinct from the 1 given without
// a handler.
RValue& twl_Script_handler(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_handler", self, result);
    g_handlerSelf = self;
    g_handlerArgument = twl::Arg(argc, args, 0);
    result.InitReal(7.0);
    return result;
}

// Error flags, hooks, variable tables and the collector's state are process-wide, so each test
// builds them in SetUp and takes them down again. After SetUp an Error_Raise throws; a test that
// wants other behaviour changes the state itself.
class Exceptions : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorState();
        Error_SetDialogHook(CaptureDialog);
        Variable_FreeTables();
        BuiltinVar_Reset();
        global = LoadLinkageWithGlobal(FillEmptyLinkage);
        g_shown.clear();
    }
    void TearDown() override {
        // Each frame has to unlink itself even when an exception unwinds through it, so a test
        // that leaves a frame on the chain fails here.
        EXPECT_EQ(g_pStackTraceHead, nullptr);
        Exception_SetUnhandledHandler(nullptr, nullptr);
        Exception_ClearPending();
        Exception_SetVMDispatch(nullptr);
        // Drops the recorded exception before the collector is emptied below, so this global does
        // not outlive the object it refers to.
        g_handlerArgument = RValue();
        Exception_SetTablesReady(false);
        CompiledLinkage_ResetCaches();
        CompiledLinkage_Free();
        Error_SetSuppressed(false);
        Error_ClearAborting();
        Error_SetDialogHook(nullptr);
        // The global object and the roots are let go before GC_CollectAll, since whatever is still
        // rooted would survive the collection. The pool is deleted and the collector reset only
        // after that.
        g_pGlobal = nullptr;
        GC_ReleaseRoots();
        GC_CollectAll();
        ZVObjectBase::DeletePooled();
        GC_Reset();
        BuiltinVar_Reset();
        Variable_FreeTables();
    }

    // The global object of the loaded linkage. Tests also pass it as the calling instance and
    // compare it with the self a handler sees.
    ZVObjectBase* global = nullptr;
};

TEST_F(Exceptions, CreateStructCarriesTheReportAndTakesTheFrameTexts) {
    // The texts are heap copies because Exception_CreateStruct takes them over, freeing each one
    // and setting its slot to null; string literals could not be passed here.
    char* frames[3] = {MemStrDup("inner (line 3)"), MemStrDup("middle (line 2)"), MemStrDup("outer")};
    // Starts as a number, so the kind check below shows that the old value was replaced.
    RValue e(1.0);
    Exception_CreateStruct(&e, "msg", "long msg", "inner", 3, frames, 3);
    ASSERT_EQ(e.Kind(), static_cast<uint32_t>(VALUE_STRUCT));
    EXPECT_STREQ(StructMember(e, "message").AsString(), "msg");
    EXPECT_STREQ(StructMember(e, "longMessage").AsString(), "long msg");
    EXPECT_STREQ(StructMember(e, "script").AsString(), "inner");
    EXPECT_EQ(StructMember(e, "line").real, 3.0);
    EXPECT_EQ(StackTrace(e), (std::vector<std::string>{"inner (line 3)", "middle (line 2)", "outer"}));
    for (char* f : frames) EXPECT_EQ(f, nullptr) << "each frame text is freed and cleared";

    EXPECT_STREQ(e.obj->className, "ZVTWLException");
    ZVObjectBase* prototype = e.obj->prototype;
    ASSERT_NE(prototype, nullptr);
    EXPECT_STREQ(prototype->className, "[[ZVTWLException]]");
    EXPECT_EQ(prototype->prototype, nullptr);
    EXPECT_TRUE(prototype->IsExtensible());
    RValue toString;
    Variable_GetValue(prototype, Variable_LookupId("toString"), VARIABLE_ARRAY_INDEX_NONE, &toString);
    ASSERT_EQ(toString.Kind(), static_cast<uint32_t>(VALUE_STRUCT));
    // A method has the value kind of a struct, and only objectKind tells the two apart.
    EXPECT_EQ(toString.obj->objectKind, OBJECT_KIND_METHOD);

    // Read through the prototype chain from the exception itself.
    RValue inherited;
    Variable_GetValue(e.obj, Variable_LookupId("toString"), VARIABLE_ARRAY_INDEX_NONE, &inherited);
    EXPECT_EQ(inherited.obj, toString.obj);

    // Null texts become empty strings, the line -1 is kept as given, and zero frames still make an
    // array: a missing one would come back from StackTrace as one marker line and fail the empty
    // check.
    RValue empty;
    Exception_CreateStruct(&empty, nullptr, nullptr, nullptr, -1, nullptr, 0);
    EXPECT_STREQ(StructMember(empty, "message").AsString(), "");
    EXPECT_EQ(StructMember(empty, "line").real, -1.0);
    EXPECT_TRUE(StackTrace(empty).empty());
}

TEST_F(Exceptions, RuntimeErrorThreeCallsDeepCarriesItsStackTrace) {
    ZVObjectBase* owner = global;
    // Set to a known object so that the check after the catch can show that unwinding through
    // three frames put the owner back.
    CurrentArrayOwner = owner;
    bool caught = false;
    try {
        twl_Object_o_player_Step_0(reinterpret_cast<CInstance*>(global), nullptr);
    } catch (const ZVTWLException& e) {
        caught = true;
        EXPECT_STREQ(StructMember(e.value, "message").AsString(), "value 17 is bad");
        EXPECT_STREQ(StructMember(e.value, "script").AsString(), "twl_Script_inner");
        EXPECT_EQ(StackTrace(e.value), (std::vector<std::string>{"twl_Script_inner (line 12)",
                                                                  "twl_Script_middle (line 5)",
                                                                  "twl_Object_o_player_Step_0"}));
        const std::string longMessage = StructMember(e.value, "longMessage").AsString();
        EXPECT_NE(longMessage.find("value 17 is bad"), std::string::npos) << longMessage;
    }
    // Without this flag the test would pass when nothing is thrown, as the checks in the catch
    // block would simply not run.
    EXPECT_TRUE(caught);
    EXPECT_EQ(g_pStackTraceHead, nullptr);
    EXPECT_EQ(CurrentArrayOwner, owner);
    EXPECT_FALSE(Error_IsAborting()) << "a thrown error is not shown";
    // Cleared so that it does not still point at the global object when TearDown collects it.
    CurrentArrayOwner = nullptr;
}

TEST_F(Exceptions, CatchInsideCompiledCodeLeavesTheCallersFrameAsHead) {
    TwlFrame outer("twl_Script_outer", nullptr);
    std::string message;
    try {
        RValue result;
        twl::CallScript(twl_Script_inner, nullptr, nullptr, result);
    } catch (const ZVTWLException& e) {
        message = StructMember(e.value, "message").AsString();
    }
    EXPECT_EQ(message, "value 17 is bad");
    // The unwound script frame must have restored the head to the frame below it; otherwise the
    // head would point at a frame whose stack memory is gone.
    EXPECT_EQ(g_pStackTraceHead, &outer.Frame());
}

TEST_F(Exceptions, BeforeTheTablesExistAnErrorIsShownAndNotThrown) {
    // Undoes the ready state left by SetUp. Error_Raise then cannot build an exception struct to
    // throw, so it shows the text and sets the aborting flag instead.
    Exception_SetTablesReady(false);
    EXPECT_NO_THROW(Error_Raise("too early %s", "here"));
    EXPECT_TRUE(Error_IsAborting());
    ASSERT_NE(Error_GetLastText(), nullptr);
    EXPECT_NE(std::string(Error_GetLastText()->text).find("too early here"), std::string::npos);
}

TEST_F(Exceptions, SuppressedErrorsOnlySetTheHappenedFlag) {
    Error_SetSuppressed(true);
    EXPECT_NO_THROW(Error_Raise("quiet"));
    EXPECT_TRUE(Error_GetHappened());
    EXPECT_FALSE(Error_IsAborting());
}

// `try { throw value; } catch (e) { return e; }` as compiled code writes it.
RValue& twl_Script_throw_and_catch(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    TwlScriptFrame frame("twl_Script_throw_and_catch", self, result);
    try {
        frame.Line(2);
        twl::Throw(twl::Arg(argc, args, 0));
    } catch (const ZVTWLException& e) {
        // Copies the value out while the caught exception still exists; the reference ends with
        // the catch block.
        result = e.value;
    }
    return result;
}

TEST_F(Exceptions, ACompiledCatchReceivesTheThrownValueUnchanged) {
    RValue error;
    Exception_CreateStruct(&error, "original", "", "s", 1, nullptr, 0);
    RValue plain;
    JS_CreateObject(&plain);
    struct Case {
        const char* what;
        RValue value;
    };
    std::vector<Case> cases;
    cases.push_back({"number", RValue(5.0)});
    cases.push_back({"string", twl::Str("oops")});
    cases.push_back({"exception struct", error});
    cases.push_back({"plain struct", plain});
    // Taken before the throws, to show that a value caught by compiled code is not turned into a
    // "no handler" error on the way.
    const int errorsBefore = Error_RaisedCount();
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        RValue* args[1] = {&c.value};
        RValue caught;
        twl_Script_throw_and_catch(nullptr, nullptr, caught, 1, args);
        // Fatal on a mismatch, because the switch below reads the member that belongs to the
        // original's kind.
        ASSERT_EQ(caught.Kind(), c.value.Kind());
        switch (c.value.Kind()) {
        case VALUE_NUMBER: EXPECT_EQ(caught.real, 5.0); break;
        case VALUE_STRING: EXPECT_STREQ(caught.AsString(), "oops"); break;
        // Both struct cases land here. Comparing pointers shows that the very same object arrives,
        // neither copied nor wrapped.
        default: EXPECT_EQ(caught.obj, c.value.obj); break;
        }
    }
    EXPECT_FALSE(Exception_IsPending()) << "no interpreter handler was involved";
    EXPECT_EQ(Error_RaisedCount(), errorsBefore);
}

TEST_F(Exceptions, AThrownValueNoCatchTookIsReportedAsHavingNoHandler) {
    int exitCode = 0;
    EXPECT_FALSE(Exception_RunTopLevel([] { twl::Throw(RValue(5.0)); }, &exitCode));
    EXPECT_EQ(exitCode, 1);
    ASSERT_NE(Error_GetLastText(), nullptr);
    EXPECT_NE(std::string(Error_GetLastText()->text).find("Unable to find a handler for exception 5\n"), std::string::npos)
        << Error_GetLastText()->text;

    // The unhandled-exception handler gets the error struct of that report.
    RValue handler = twl::MakeMethod(twl_Script_handler, nullptr);
    Exception_SetUnhandledHandler(&handler, nullptr);
    EXPECT_FALSE(Exception_RunTopLevel([] { twl::Throw(twl::Str("oops")); }, &exitCode));
    EXPECT_EQ(exitCode, 7);
    // The script threw a string, yet the handler receives a struct: an uncaught plain value is
    // first made into an error, whose message names the value.
    ASSERT_EQ(g_handlerArgument.Kind(), static_cast<uint32_t>(VALUE_STRUCT));
    EXPECT_STREQ(StructMember(g_handlerArgument, "message").AsString(), "Unable to find a handler for exception oops\n");
}

TEST_F(Exceptions, ThrowingOtherValuesWithoutAHandlerRaisesAnError) {
    struct Case {
        RValue value;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({RValue(5.0), "Unable to find a handler for exception 5\n"});
    cases.push_back({twl::Str("oops"), "Unable to find a handler for exception oops\n"});
    for (const Case& c : cases) {
        std::string message = "<nothing thrown>";
        try {
            // Unlike twl::Throw, this does not carry the bare value to the catch. With no
            // interpreter handler to take it, it raises an error, so the catch finds a struct with
            // a message.
            JS_Throw(c.value);
        } catch (const ZVTWLException& e) {
            message = StructMember(e.value, "message").AsString();
        }
        EXPECT_EQ(message, c.message);
    }

    // A struct with its own "callstack" adds the callstack's text.
    ZVObjectBase* error = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(error);
    error->AddString("callstack", "at line 4");
    RValue errorValue;
    errorValue.obj = error;
    errorValue.flags = 0;
    errorValue.kind = VALUE_STRUCT;
    // With errors suppressed JS_Throw returns instead of throwing, and the raised text can be read
    // from Error_LastRaised.
    Error_SetSuppressed(true);
    JS_Throw(errorValue);
    const std::string raised = Error_LastRaised();
    // rfind with position 0 is a starts-with test. Only the beginning and the end of the text are
    // checked, leaving the struct's own text in between open.
    EXPECT_EQ(raised.rfind("Unable to find a handler for exception ", 0), 0u) << raised;
    EXPECT_EQ(raised.substr(raised.size() - std::strlen("\nat line 4\n")), "\nat line 4\n") << raised;
}

// The answer VMDispatch gives. True means an interpreter handler took the value, so JS_Throw
// returns and leaves it pending; false makes JS_Throw go on to throw the error.
bool g_vmTookIt = false;
bool VMDispatch() { return g_vmTookIt; }

TEST_F(Exceptions, AnInterpreterHandlerTakesThePendingValue) {
    Exception_SetVMDispatch(VMDispatch);
    g_vmTookIt = true;
    RValue five(5.0);
    EXPECT_NO_THROW(JS_Throw(five));
    EXPECT_TRUE(Exception_IsPending());
    EXPECT_EQ(Exception_GetPending()->real, 5.0);
    g_vmTookIt = false;
    EXPECT_THROW(JS_Throw(five), ZVTWLException);
}

TEST_F(Exceptions, PopProtectedOnUnwindNeverGoesBelowEmpty) {
    const int base = GC_ProtectedCount();
    GC_PushProtected(global);
    GC_PopProtectedOnUnwind();
    EXPECT_EQ(GC_ProtectedCount(), base);
    // Empties the stack, so the next pop finds nothing to remove and the count has to stay at 0
    // instead of falling to -1.
    GC_PopProtected(base);
    GC_PopProtectedOnUnwind();
    EXPECT_EQ(GC_ProtectedCount(), 0);
}

TEST_F(Exceptions, UncaughtReportShowsTheLongMessageAndTraceAndGivesOne) {
    char* frames[2] = {MemStrDup("twl_Script_a (line 2)"), MemStrDup("twl_Script_b (line 9)")};
    RValue e;
    Exception_CreateStruct(&e, "m", "LONG TEXT\n", "twl_Script_a", 2, frames, 2);
    // The report is a rule, the long message, a second rule, then one line for each frame. The
    // long message brings its own line break, and a plain value such as 5 has no frame lines after
    // the second rule.
    const std::string rule(92, '#');
    EXPECT_EQ(Exception_ReportUncaught(e), 1);
    ASSERT_NE(Error_GetLastText(), nullptr);
    EXPECT_EQ(std::string(Error_GetLastText()->text),
              rule + "\nLONG TEXT\n" + rule + "\ntwl_Script_a (line 2)\ntwl_Script_b (line 9)\n");
    EXPECT_TRUE(Error_IsAborting());

    Error_ClearAborting();
    // A plain value is reported as the error of a throw with no handler.
    EXPECT_EQ(Exception_ReportUncaught(RValue(5.0)), 1);
    EXPECT_EQ(std::string(Error_GetLastText()->text), rule + "\nUnable to find a handler for exception 5\n" + rule + "\n");
}

TEST_F(Exceptions, UnhandledHandlerDecidesTheExitCode) {
    RValue handler = twl::MakeMethod(twl_Script_handler, nullptr);
    // Starts as a number, so finding it undefined afterwards proves that the call wrote to it.
    RValue previous(1.0);
    Exception_SetUnhandledHandler(&handler, &previous);
    EXPECT_EQ(previous.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << "no handler at start";
    // The handler is kept as a collector root while it is installed, and stops being one once it
    // is replaced.
    EXPECT_TRUE(GC_IsRoot(handler.obj));

    RValue e;
    Exception_CreateStruct(&e, "m", "l", "s", 0, nullptr, 0);
    EXPECT_EQ(Exception_ReportUncaught(e), 7);
    EXPECT_EQ(g_handlerArgument.obj, e.obj);
    // The method was made with a null self, yet the script runs with the global object as its
    // self.
    EXPECT_EQ(g_handlerSelf, reinterpret_cast<CInstance*>(global));
    EXPECT_TRUE(Error_IsSuppressed()) << "errors are suppressed once the handler ran";
    EXPECT_FALSE(Error_IsAborting()) << "nothing is shown";

    // Installing an undefined value removes the handler, and the exit code goes back to 1.
    RValue undefinedValue = twl::Undef();
    Exception_SetUnhandledHandler(&undefinedValue, &previous);
    EXPECT_EQ(previous.obj, handler.obj) << "the previous handler is returned";
    EXPECT_FALSE(GC_IsRoot(handler.obj));
    // The handler's run left errors suppressed, which would otherwise carry over into the next
    // report.
    Error_SetSuppressed(false);
    EXPECT_EQ(Exception_ReportUncaught(e), 1);
}

TEST_F(Exceptions, TopLevelRunnerCatchesWhatEscapes) {
    int exitCode = 0;
    EXPECT_TRUE(Exception_RunTopLevel([] {}, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(Exception_RunTopLevel(
        [] {
            RValue result;
            twl::CallScript(twl_Script_inner, nullptr, nullptr, result);
        },
        &exitCode));
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(std::string(Error_GetLastText()->text).find("twl_Script_inner (line 12)"), std::string::npos);
}

TEST_F(Exceptions, UncaughtExceptionEndsTheProcessWithItsCode) {
    // The threadsafe style starts the test program anew for the child process and runs this test
    // there from its beginning, instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RValue e;
    Exception_CreateStruct(&e, "m", "l", "s", 0, nullptr, 0);
    EXPECT_EXIT(Exception_ExitUncaught(e), ::testing::ExitedWithCode(1), "");
}

// A host that keeps running installs a hook: it is given the exception
// before anything is reported and leaves by its own throw. Removed, the
// process ends as before; a hook that returns also ends it.
struct HostLeaves {
    std::string report;
};
void LeaveWithTheReport(const RValue& exception) {
    // The caller owns the returned text. It is copied into the string and freed before the throw,
    // since nothing after the throw would run.
    char* text = Exception_ReportText(exception);
    HostLeaves leave{text != nullptr ? text : ""};
    MemFree(text);
    throw leave;
}
void ReturnFromTheHook(const RValue&) {}

TEST_F(Exceptions, AnUncaughtHookLetsTheHostLeaveInsteadOfTheProcessEnding) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char* frames[1] = {MemStrDup("twl_Script_a (line 4)")};
    RValue e;
    Exception_CreateStruct(&e, "m", "LONG\n", "twl_Script_a", 4, frames, 1);
    const std::string rule(92, '#');
    // Clears the last shown text, so that finding it still null after the hook has left proves
    // that no report was shown.
    Error_SetLastText(nullptr);
    Exception_SetUncaughtHook(LeaveWithTheReport);
    std::string left;
    try {
        Exception_ExitUncaught(e);
    } catch (const HostLeaves& leave) {
        left = leave.report;
    }
    EXPECT_EQ(left, rule + "\nLONG\n" + rule + "\ntwl_Script_a (line 4)\n");
    EXPECT_EQ(Error_GetLastText(), nullptr) << "nothing was shown";
    EXPECT_FALSE(Error_IsAborting());
    // A plain value's report is the no-handler error it becomes.
    try {
        Exception_ExitUncaught(RValue(5.0));
    } catch (const HostLeaves& leave) {
        left = leave.report;
    }
    EXPECT_EQ(left, rule + "\nUnable to find a handler for exception 5\n" + rule + "\n");

    Exception_SetUncaughtHook(ReturnFromTheHook);
    EXPECT_EXIT(Exception_ExitUncaught(e), ::testing::ExitedWithCode(1), "");
    // The hook is process-wide and TearDown does not call this setter, so the test removes it
    // itself; the exit check that follows also needs it gone.
    Exception_SetUncaughtHook(nullptr);
    EXPECT_EXIT(Exception_ExitUncaught(e), ::testing::ExitedWithCode(1), "");
}

}  // namespace

}  // namespace Exception_test
