/*
 * Drives the runtime's error reporting from message to outcome and checks what each route leaves
 * behind. A report gets a header built from the global event, room, shader and stack state, then
 * goes to a throw hook if one is installed and may be used, or else to the log, the last-error
 * text and a dialog or debugger. One fixture puts recording hooks in these places; the other loads
 * the script tables, so that errors come out as real script exceptions. The state is global and an
 * abort silences later errors, so tests clear the abort flag between reports that must be shown.
 */
#include "core/ErrorReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Code_Main.h"
#include "core/Console.h"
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
#include "vm/VM_Exec.h"
#include "script/Variable_BuiltIn.h"
#include "shell/Dialog.h"
#include "support/Linkage.h"
#include "support/Values.h"
#include "world/Event.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"

namespace ErrorReport_test {

namespace {

// Holds a copy of the text, so a test can still read it after the reporting call has returned.
struct DialogCall {
    std::string text;
    bool ignorable;
};
std::vector<DialogCall> g_dialogs;
// What the captured dialog returns: 1 stands for "Abort" and 0 for "Ignore". The answer does not
// matter when an abort was already requested.
int g_dialogAnswer = 1;
int CaptureDialog(const char* text, bool ignorable) {
    g_dialogs.push_back({text, ignorable});
    return g_dialogAnswer;
}

// What the script-exception module would keep of a thrown report.
struct ThrownReport {
    // Owned copies, because the throw unwinds the reporting call and the pointers in its info need
    // not outlive it.
    std::string message, longMessage, script;
    int line;
    std::vector<std::string> frames;
};
// False makes ThrowReport return instead of throwing, which tells the reporter to fall back to
// showing the error.
bool g_tablesExist = true;
// Stands in for the script layer's throw hook. Leaving by exception means the report was taken
// over; a plain return means it was not, and the caller carries on with the log and dialog.
void ThrowReport(const ErrorThrowInfo& info) {
    if (!g_tablesExist) return;
    ThrownReport r{info.message, info.longMessage, info.script, info.line, {}};
    for (int i = 0; i < info.frameCount; ++i) r.frames.emplace_back(info.frames[i]);
    throw r;
}

// A file that cannot be opened reads as empty, so an expected log of "" also holds when nothing
// was ever written. Binary mode keeps line endings as they were written.
std::string ReadFile(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

std::string LastText() {
    RefString* s = Error_GetLastText();
    return s && s->text ? std::string(s->text) : std::string("<none>");
}

// The line drawn above dialog text. With a line break on both sides it takes 2 + 43 + 2 = 47
// characters, the offset used by the tab test below.
const std::string kRule(43, '_');

// Each test starts with dialogs captured, the log in a file of its own, and no throw hook,
// debugger, stack or running bytecode. With g_pfnErrorThrow null a report takes the display route,
// so a test that wants a throw must install ThrowReport itself.
class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time from writing to one log.
        logFile_ = "/tmp/error-report-test-" + std::to_string(getpid()) + ".log";
        std::remove(logFile_.c_str());
        Console_SetOutputFile(logFile_.c_str());
        g_dialogs.clear();
        g_dialogAnswer = 1;
        g_tablesExist = true;
        Error_SetDialogHook(CaptureDialog);
        Error_ClearAborting();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        Error_SetOccurred(false);
        Error_SetHeadless(false);
        Error_SetDisplayErrors(true);
        Error_SetAbortOnAllErrors(false);
        Error_SetLastText(nullptr);
        g_pfnErrorThrow = nullptr;
        g_pfnErrorDebugger = nullptr;
        g_pStackTraceHead = nullptr;
        g_pVMErrorSource = nullptr;
        // Type 0 with number 0 is the Create event, so a test that sets nothing else gets "of
        // Create Event" in its header.
        g_currentEventType = 0;
        g_currentEventNumber = 0;
        g_pCurrentEventObjectName = nullptr;
        g_pCurrentTimelineName = nullptr;
        g_pCurrentShaderName = nullptr;
        Room_SetCurrentName(nullptr);
        Run_SetNewRoom(-1);
        Window_ClearQuit();
        // Must be paired with GetCapturedStdout in TearDown: googletest allows one stdout capture
        // at a time, and a second start without the matching end is fatal.
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        testing::internal::GetCapturedStdout();
        // The console lets go of the log before the file is deleted.
        Console_SetOutputFile(nullptr);
        std::remove(logFile_.c_str());
        Error_SetDialogHook(nullptr);
        Error_ClearAborting();
        Error_SetSuppressed(false);
        Error_SetHeadless(false);
        Error_SetLastText(nullptr);
        g_pfnErrorThrow = nullptr;
        g_pfnErrorDebugger = nullptr;
        // The tests point this and g_pVMErrorSource at their own local variables, which are gone
        // by now; a pointer left behind would be read by the next report.
        g_pStackTraceHead = nullptr;
        g_pVMErrorSource = nullptr;
        g_currentEventType = 0;
        g_pCurrentShaderName = nullptr;
    }
    std::string Log() const { return ReadFile(logFile_); }
    std::string logFile_;
};

// Checks the header chosen for each event type. The room and shader forms are marked FATAL and end
// with a line break after the message; the others name an action, an event and an object, and end
// with the message. Missing names print as <undefined>.
TEST_F(ErrorReportTest, HeaderNamesWhatWasRunning) {
    const struct {
        int type, number;
        const char* object;
        const char* timeline;
        const char* room;
        bool fragment;
        const char* expected;
    } cases[] = {
        {EVENT_ROOM_CREATION_CODE, 0, "o_boy", nullptr, "rm_title", false,
         "FATAL ERROR in Room Creation Code for room rm_title\n\n\nboom\n"},
        {EVENT_ROOM_CREATION_CODE, 0, nullptr, nullptr, nullptr, false,
         "FATAL ERROR in Room Creation Code for room <undefined>\n\n\nboom\n"},
        {EVENT_TIMELINE_MOMENT, 30, "o_boy", "tl_intro", nullptr, false,
         "ERROR in\naction number 1\nat time step30\nof time line tl_intro:\n\n\nboom"},
        {0, 0, "o_boy", nullptr, nullptr, false, "ERROR in\naction number 1\nof Create Event\nfor object o_boy:\n\n\nboom"},
        {2, 3, "o_bat", nullptr, nullptr, false,
         "ERROR in\naction number 1\nof Alarm Event for alarm 3\nfor object o_bat:\n\n\nboom"},
        {8, 0, nullptr, nullptr, nullptr, false, "ERROR in\naction number 1\nof Draw Event\nfor object <undefined>:\n\n\nboom"},
        // A collision names the object collided with (no object exists here).
        {4, 7, "o_bullet", nullptr, nullptr, false,
         "ERROR in\naction number 1\nof Collision Event with object <undefined>\nfor object o_bullet:\n\n\nboom"},
        {EVENT_SHADER_COMPILE, 0, nullptr, nullptr, nullptr, false,
         "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\nboom\n"},
        {EVENT_SHADER_COMPILE, 0, nullptr, nullptr, nullptr, true,
         "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nboom\n"},
    };
    for (const auto& c : cases) {
        // The abort requested by the previous case is still in force and would drop this report.
        Error_ClearAborting();
        g_dialogs.clear();
        g_currentEventType = c.type;
        g_currentEventNumber = c.number;
        g_pCurrentEventObjectName = c.object;
        g_pCurrentTimelineName = c.timeline;
        // Set in every case, though it shows up just in the shader ones: a shader name alone does
        // not change the header of another event.
        g_pCurrentShaderName = "sh_glow";
        g_currentShaderIsFragment = c.fragment;
        Room_SetCurrentName(c.room);
        // The second argument asks for an abort, which is why the dialog offers no "Ignore". The
        // third, when true, forbids throwing; false allows it, but no hook is installed here.
        Error_Report("boom", true, false);
        EXPECT_EQ(LastText(), c.expected);
        ASSERT_EQ(g_dialogs.size(), 1u);
        EXPECT_FALSE(g_dialogs[0].ignorable);
    }
}

// While no event runs the event type is -1, the type that also stands for a
// shader compilation: without a shader being compiled the report is the
// message itself, not a shader's.
TEST_F(ErrorReportTest, OutsideAnyEventTheReportIsTheMessage) {
    g_currentEventType = -1;
    g_pCurrentShaderName = nullptr;
    Error_Report("boom", true, false);
    EXPECT_EQ(LastText(), "boom");

    // The abort flag from the first report is still set and is not cleared here: the throw is
    // expected even so, unlike the display route, which drops errors while aborting.
    g_pfnErrorThrow = ThrowReport;
    try {
        Error_Report("thrown outside events", true, false);
        FAIL() << "the report was not thrown";
    } catch (const ThrownReport& r) {
        EXPECT_EQ(r.message, "thrown outside events");
        EXPECT_EQ(r.longMessage, "thrown outside events");
    }
}

// The limit applies to header and message together. The end is lost and the header survives: 40000
// characters plus the header come out as 32767, still starting with "ERROR in".
TEST_F(ErrorReportTest, HeaderIsCutAt32767Characters) {
    const std::string huge(40000, 'm');
    Error_Report(huge.c_str(), true, true);
    const std::string text = LastText();
    EXPECT_EQ(text.size(), 32767u);
    EXPECT_EQ(text.substr(0, 9), "ERROR in\n");
}

TEST_F(ErrorReportTest, RunningBytecodeAddsItsSourceLine) {
    // Frames link from the innermost to its caller, so the head of the list must be the inner one.
    StackTraceFrame outer{nullptr, "gml_Script_outer", -1};
    StackTraceFrame inner{&outer, "gml_Script_inner", 17};
    VMErrorSource vm;
    vm.codeName = "twl_Object_o_boy_Step_0";
    vm.hasLineTable = true;
    vm.hasLineEntry = true;
    vm.line = 12;
    vm.fileName = "twl_Object_o_boy_Step_2";
    vm.lineText = "x = y / 0;";
    g_pVMErrorSource = &vm;
    g_pCurrentEventObjectName = "o_boy";
    g_currentEventType = 3;

    // The action number comes from the digits ending the mapped file name;
    // the innermost compiled frame names the script.
    g_pStackTraceHead = &inner;
    Error_Report("bad", true, true);
    const std::string header = "ERROR in\naction number 2\nof  Step Event0\nfor object o_boy:\n\n\nbad";
    EXPECT_EQ(LastText(), header + "\n at gml_Script_inner (line 12) - x = y / 0;\n");

    // No frames: the running code's name; no line entry: the placeholder text.
    Error_ClearAborting();
    g_pStackTraceHead = nullptr;
    vm.hasLineEntry = false;
    // No digits end this name, so the action number falls back to 1.
    vm.fileName = "other_file";
    Error_Report("bad", true, true);
    EXPECT_EQ(LastText(), "ERROR in\naction number 1\nof  Step Event0\nfor object o_boy:\n\n\nbad\n at "
                          "twl_Object_o_boy_Step_0 (line 12) - <unknown source line>\n");

    // Without debug information only the running code is named.
    Error_ClearAborting();
    vm.hasLineTable = false;
    Error_Report("bad", true, true);
    EXPECT_EQ(LastText(),
              "ERROR in\naction number 1\nof  Step Event0\nfor object o_boy:\n\n\nbad\nat twl_Object_o_boy_Step_0\n");
}

// A thrown report leaves no trace in the display state: no dialog, no abort, no "occurred" flag
// and no last text. The frames are listed innermost first.
TEST_F(ErrorReportTest, ThrownReportCarriesStackAndIsNotShown) {
    g_pfnErrorThrow = ThrowReport;
    StackTraceFrame outer{nullptr, "gml_Script_outer", -1};
    StackTraceFrame middle{&outer, "gml_Script_middle", 0};
    StackTraceFrame inner{&middle, "gml_Script_inner", 7};
    g_pStackTraceHead = &inner;
    g_pCurrentEventObjectName = "o_boy";

    try {
        Error_Report("thrown", true, false);
        FAIL() << "the report was not thrown";
    } catch (const ThrownReport& r) {
        EXPECT_EQ(r.message, "thrown");
        EXPECT_EQ(r.longMessage, "ERROR in\naction number 1\nof Create Event\nfor object o_boy:\n\n\nthrown");
        EXPECT_EQ(r.script, "gml_Script_inner");
        // The line comes from the running bytecode, and there is none here, so it is 0 and not the
        // 7 of the innermost frame.
        EXPECT_EQ(r.line, 0);
        // A frame line of 0 is still printed; -1 marks a frame without a line, which leaves the
        // bare name.
        EXPECT_EQ(r.frames,
                  (std::vector<std::string>{"gml_Script_inner (line 7)", "gml_Script_middle (line 0)", "gml_Script_outer"}));
    }
    EXPECT_TRUE(g_dialogs.empty());
    EXPECT_FALSE(Error_IsAborting());
    EXPECT_FALSE(Error_GetOccurred());
    EXPECT_EQ(LastText(), "<none>");

    // Script names without frames: the running code, else "unknown"; a line
    // table whose mapping found no line gives -1.
    g_pStackTraceHead = nullptr;
    try {
        Error_Report("x", true, false);
        FAIL();
    } catch (const ThrownReport& r) {
        EXPECT_EQ(r.script, "unknown");
        EXPECT_TRUE(r.frames.empty());
    }
    VMErrorSource vm;
    vm.codeName = "twl_Script_scr_a";
    vm.hasLineTable = true;
    vm.line = -1;
    g_pVMErrorSource = &vm;
    try {
        Error_Report("x", true, false);
        FAIL();
    } catch (const ThrownReport& r) {
        EXPECT_EQ(r.script, "twl_Script_scr_a");
        EXPECT_EQ(r.line, -1);
    }
}

// Two ways to end up at the dialog with a throw hook installed: the hook returns, or the caller
// forbids throwing. The abort flag has to be cleared in between, or the second report would be
// dropped and the dialog count would stay at 1.
TEST_F(ErrorReportTest, ShownWhenThrowingIsNotPossible) {
    g_pfnErrorThrow = ThrowReport;
    g_tablesExist = false;  // still loading: the hook returns
    Error_Report("during load", true, false);
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_TRUE(Error_IsAborting());

    Error_ClearAborting();
    g_tablesExist = true;
    Error_Report("no throw asked", true, true);  // never thrown
    EXPECT_EQ(g_dialogs.size(), 2u);
    EXPECT_NE(LastText().find("no throw asked"), std::string::npos);
}

// The first aborting error wins: until the flag is cleared, later ones change neither the dialogs,
// the last text nor the log. Error_Show stores its text as given, without an event header.
TEST_F(ErrorReportTest, AbortingDropsLaterErrors) {
    Error_Show("first", true);
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_FALSE(g_dialogs[0].ignorable);
    EXPECT_TRUE(Error_IsAborting());
    EXPECT_TRUE(Error_GetOccurred());
    // An abort also requests room -400 and posts a quit, so the main loop is told as well as the
    // error module.
    EXPECT_EQ(Run_GetNewRoom(), -400);
    EXPECT_TRUE(Window_QuitPosted());
    EXPECT_EQ(LastText(), "first");
    EXPECT_EQ(Log(), "ERROR!!! :: first\n");

    Error_Show("second", true);
    Error_Raise("third %d", 3);
    EXPECT_EQ(g_dialogs.size(), 1u);
    EXPECT_EQ(LastText(), "first");
    EXPECT_EQ(Log(), "ERROR!!! :: first\n");

    // The restart loop clears the flag; errors are shown again.
    Error_ClearAborting();
    Error_Show("fourth", true);
    EXPECT_EQ(g_dialogs.size(), 2u);
    EXPECT_EQ(LastText(), "fourth");
}

// The dialog's answer counts just when the dialog may be ignored, that is, when neither the caller
// nor the abort-on-all option has decided already. Without a dialog, requestAbort alone decides:
// an answer of 1 in the table then has no effect.
TEST_F(ErrorReportTest, DialogAnswerAndOptionsDecideTheAbort) {
    const struct {
        bool headless, display, abortOnAll;
        int answer;
        bool requestAbort;
        int dialogs;          // expected dialog calls
        bool ignorable;       // of that call
        bool aborts;
    } cases[] = {
        {false, true, false, 0, false, 1, true, false},   // "Ignore": goes on
        {false, true, false, 1, false, 1, true, true},    // "Abort"
        {false, true, false, 0, true, 1, false, true},    // abort asked: the answer is not read
        {false, true, true, 0, false, 1, false, true},    // every error aborts
        {false, false, false, 1, false, 0, false, false}, // -noerrors: no dialog
        {false, false, false, 1, true, 0, false, true},
        {true, true, false, 1, false, 0, false, false},   // -headless: no dialog
        {true, true, false, 1, true, 0, false, true},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i++);
        Error_ClearAborting();
        // An abort leaves -400 here and a posted quit; without the reset a later case that goes on
        // would seem to have aborted.
        Run_SetNewRoom(-1);
        Window_ClearQuit();
        g_dialogs.clear();
        Error_SetHeadless(c.headless);
        Error_SetDisplayErrors(c.display);
        Error_SetAbortOnAllErrors(c.abortOnAll);
        g_dialogAnswer = c.answer;
        Error_Show("msg", c.requestAbort);
        ASSERT_EQ(static_cast<int>(g_dialogs.size()), c.dialogs);
        // Without a dialog the vector is empty and has no first element to look at.
        if (c.dialogs) {
            EXPECT_EQ(g_dialogs[0].ignorable, c.ignorable);
        }
        EXPECT_EQ(Error_IsAborting(), c.aborts);
        EXPECT_EQ(Window_QuitPosted(), c.aborts);
        EXPECT_EQ(Run_GetNewRoom(), c.aborts ? -400 : -1);
        EXPECT_EQ(LastText(), "msg");
    }
    // Every one of them was logged.
    std::string expected;
    // One line for each case, as neither headless mode nor switched-off dialogs keep an error out
    // of the log.
    for (size_t n = 0; n < std::size(cases); ++n) expected += "ERROR!!! :: msg\n";
    EXPECT_EQ(Log(), expected);
}

TEST_F(ErrorReportTest, SuppressedErrors) {
    // Compared as a difference, because the fixture does not reset the count and earlier tests may
    // have raised errors.
    const int before = Error_RaisedCount();
    Error_SetSuppressed(true);
    Error_Raise("hidden %s", "error");
    EXPECT_TRUE(Error_GetHappened());
    EXPECT_EQ(Error_RaisedCount(), before + 1);
    EXPECT_TRUE(g_dialogs.empty());
    EXPECT_FALSE(Error_GetOccurred());
    EXPECT_FALSE(Error_IsAborting());
    EXPECT_EQ(LastText(), "<none>");

    // A shown error while suppressed is not logged.
    Error_Show("shown", false);
    EXPECT_EQ(LastText(), "shown");
    EXPECT_TRUE(Error_GetOccurred());
    EXPECT_EQ(Log(), "");
}

TEST_F(ErrorReportTest, RaisedTextIsNeverAFormat) {
    // Formatting would turn "%%" into "%" and make the other specifiers read arguments that were
    // never passed, so an unchanged text shows that it was not used as a format.
    const char* text = "100%s done %n %d%%";
    Error_RaiseText(text);
    // The last raised text is the bare message, while the last text is the whole report with its
    // header.
    EXPECT_STREQ(Error_LastRaised(), text);
    EXPECT_EQ(LastText(), std::string("ERROR in\naction number 1\nof Create Event\nfor object <undefined>:\n\n\n") + text);
    EXPECT_EQ(Log(), "ERROR!!! :: " + LastText() + "\n");

    Error_ClearAborting();
    Error_Raise("value %d of %s", 5, "x");
    EXPECT_STREQ(Error_LastRaised(), "value 5 of x");
    EXPECT_TRUE(Error_IsAborting());

    // The raised message is cut to 1023 characters.
    Error_ClearAborting();
    const std::string huge(3000, 'k');
    Error_RaiseText(huge.c_str());
    EXPECT_EQ(std::string(Error_LastRaised()), huge.substr(0, 1023));
}

// Two neighbouring line-break characters, alike or not, become a single CR LF, and so does one
// standing alone. Three line feeds are therefore a pair and a single, giving two breaks. A tab
// becomes a fixed run of spaces, whatever its column.
TEST_F(ErrorReportTest, DialogTextReformatting) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"a\tb", "a       b"},
        {"line1\n\nline2", "line1\r\nline2"},
        {"a\r\nb\n\rc\rd\ne", "a\r\nb\r\nc\r\nd\r\ne"},
        {"a\r\rb", "a\r\nb"},
        {"a\n\n\nb", "a\r\n\r\nb"},
        {"end\n", "end\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        g_dialogs.clear();
        g_dialogAnswer = 0;
        // The return value says whether to abort: the answer 0 gives false, the answer 1 below
        // gives true.
        EXPECT_FALSE(Error_ShowDialog(c.in, true));
        ASSERT_EQ(g_dialogs.size(), 1u);
        EXPECT_EQ(g_dialogs[0].text, "\r\n" + kRule + "\r\n" + c.out) << c.in;
        EXPECT_TRUE(g_dialogs[0].ignorable);
    }
    g_dialogAnswer = 1;
    EXPECT_TRUE(Error_ShowDialog("x", false));

    // Tabs widen the text beyond its work buffer (2 * length + 256): cut there.
    g_dialogs.clear();
    const std::string tabs(100, '\t');
    Error_ShowDialog(tabs.c_str(), true);
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_EQ(g_dialogs[0].text.size(), 2u * 100u + 256u - 1u);
    // The limit of 455 characters includes the 47 of the rule and its line breaks, which leaves
    // 408 for the widened tabs.
    EXPECT_EQ(g_dialogs[0].text.substr(47), std::string(2 * 100 + 256 - 1 - 47, ' '));
}

bool g_debuggerConnected = false;
std::string g_debuggerText;
// Returns true when it has taken the error, which keeps the dialog closed; false hands the error
// on to the dialog.
bool DebuggerTakes(const char* text) {
    if (!g_debuggerConnected) return false;
    g_debuggerText = text;
    return true;
}

TEST_F(ErrorReportTest, ConnectedDebuggerTakesTheErrorInsteadOfTheDialog) {
    g_pfnErrorDebugger = DebuggerTakes;
    g_debuggerConnected = true;
    // False although g_dialogAnswer is 1: the dialog was not asked, and an error the debugger took
    // does not ask for an abort. The debugger gets the same reformatted text a dialog would show.
    EXPECT_FALSE(Error_ShowDialog("oops\tx", true));
    EXPECT_TRUE(g_dialogs.empty());
    EXPECT_EQ(g_debuggerText, "\r\n" + kRule + "\r\noops       x");

    g_debuggerConnected = false;
    EXPECT_TRUE(Error_ShowDialog("oops", true));
    EXPECT_EQ(g_dialogs.size(), 1u);
}

// ---------------------------------------------------------------------------
// Errors raised by the runtime, thrown as the script exception struct

std::string MemberText(const RValue& exception, const char* name) {
    RValue out = StructMember(exception, name);
    return out.Kind() == VALUE_STRING ? std::string(out.AsString()) : std::string("<not a string>");
}

// Runs with the real exception struct in place of ThrowReport. The variable tables and builtins
// are emptied before the linkage is loaded, as loading fills them anew.
class RaisedErrorTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorState();
        Variable_FreeTables();
        BuiltinVar_Reset();
        LoadLinkageWithGlobal(FillEmptyLinkage);  // also installs the exception struct's throw
        g_pStackTraceHead = nullptr;
        g_pVMErrorSource = nullptr;
        g_currentEventType = -1;  // no event is running
        g_pCurrentShaderName = nullptr;
        g_pCurrentEventObjectName = nullptr;
    }
    void TearDown() override {
        g_pStackTraceHead = nullptr;
        g_currentEventType = 0;
        g_pCurrentEventObjectName = nullptr;
        Exception_ClearPending();
        Exception_SetTablesReady(false);
        CompiledLinkage_ResetCaches();
        CompiledLinkage_Free();
        Error_SetHeadless(false);
        Error_ClearAborting();
        // The global pointer and the roots are dropped before the collection, since a rooted
        // object would survive it. This also releases the array that the test below adds as a
        // root.
        g_pGlobal = nullptr;
        GC_ReleaseRoots();
        GC_CollectAll();
        ZVObjectBase::DeletePooled();
        GC_Reset();
        BuiltinVar_Reset();
        Variable_FreeTables();
    }
};

// Every text the runtime raises reaches the exception struct unchanged: as
// "message", and as "longMessage" (the whole report outside any event, the
// event's header followed by the text inside one), with the compiled stack
// in "stacktrace".
TEST_F(RaisedErrorTextTest, TextsReachMessageAndLongMessageUnchanged) {
    // 900 characters stay below the 1023 at which a raised message is cut, so this text must
    // arrive whole.
    const std::string longText(900, 'x');
    RValue unset;
    RValue frozen;
    frozen.arr = Array_Create(1);
    frozen.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    frozen.flags = 0;
    frozen.kind = VALUE_ARRAY;
    // Held by a local variable of the test, the array needs a root to stay alive through any
    // collection while the cases run.
    GC_AddRoot(frozen.arr);
    RValue arrayValue;
    arrayValue.arr = frozen.arr;
    arrayValue.flags = 0;
    arrayValue.kind = VALUE_ARRAY;
    // The expected pointers and the lambdas refer to the locals above, which must outlive this
    // table. Index 4 is asked of an array of length 1, hence "maximum size is 1".
    const struct {
        const char* expected;
        std::function<void()> raise;
    } cases[] = {
        {"ARRAY argument is unset", [&] { RValue_GetArrayItemPtr(&unset, 0); }},
        {"Unable to write to immutable array", [&] { Array_GetElementForWrite(&frozen, 0); }},
        {"index out of bounds request 4 maximum size is 1", [&] { RValue_GetArrayElement(&frozen, 4); }},
        {"unhandled type for JS_IsCallable 2", [&] { JS_IsCallable(&arrayValue); }},
        {"REAL argument is unset", [] { Error_Raise("%s argument is unset", "REAL"); }},
        {"100% sure: %d %s\nsecond line\ttab", [] { Error_RaiseText("100% sure: %d %s\nsecond line\ttab"); }},
        {longText.c_str(), [&] { Error_RaiseText(longText.c_str()); }},
    };
    StackTraceFrame outer{nullptr, "twl_Script_outer", 3};
    StackTraceFrame inner{&outer, "twl_Script_inner", 12};
    // Runs the cases twice, as the header is the only difference: "message" stays the bare text
    // both times, and "longMessage" gains the Create event's header in the second round.
    for (bool inEvent : {false, true}) {
        g_currentEventType = inEvent ? 0 : -1;
        g_pCurrentEventObjectName = inEvent ? "o_boy" : nullptr;
        const std::string header = inEvent ? "ERROR in\naction number 1\nof Create Event\nfor object o_boy:\n\n\n" : "";
        for (const auto& c : cases) {
            g_pStackTraceHead = &inner;
            // Without this flag a case that raises nothing would skip the catch block and pass
            // unchecked.
            bool caught = false;
            try {
                c.raise();
            } catch (const ZVTWLException& e) {
                caught = true;
                EXPECT_EQ(MemberText(e.value, "message"), c.expected);
                EXPECT_EQ(MemberText(e.value, "longMessage"), header + c.expected);
                EXPECT_EQ(MemberText(e.value, "script"), "twl_Script_inner");
                RValue trace;
                Variable_GetValue(e.value.obj, Variable_LookupId("stacktrace"), VARIABLE_ARRAY_INDEX_NONE, &trace);
                // Kind and length are asserted, not just expected, because the lines below use the
                // array pointer and its first two items.
                ASSERT_EQ(trace.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
                ASSERT_EQ(trace.arr->GetLength(), 2);
                EXPECT_STREQ(trace.arr->GetItem(0)->AsString(), "twl_Script_inner (line 12)");
                EXPECT_STREQ(trace.arr->GetItem(1)->AsString(), "twl_Script_outer (line 3)");
            }
            g_pStackTraceHead = nullptr;
            EXPECT_TRUE(caught) << c.expected << " was not thrown";
        }
    }
    EXPECT_FALSE(Error_IsAborting()) << "thrown errors are not shown";
    // arrayValue shares the array of frozen through a plainly copied pointer; marked unset, it no
    // longer lays claim to it when the locals go out of scope.
    arrayValue.kind = VALUE_UNSET;
}

}  // namespace

}  // namespace ErrorReport_test
