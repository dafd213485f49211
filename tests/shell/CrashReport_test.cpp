// Crash reports and the "Code Error" dialog: the crash switches, child
// processes that crash on purpose and leave their report in the dump folder,
// and the dialog's buttons pressed through the answer hook, with and without
// the option that forbids ignoring errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/StackTrace.h"
#include "platform/Dialog.h"
#include "platform/System.h"
#include "platform/Window.h"
#include "shell/CrashReport.h"
#include "shell/Dialog.h"
#include "world/MainLoop.h"
#include "world/Room_Main.h"

namespace CrashReport_test {

namespace {

// Any of the three switches installs the filter. The full report needs the full switch without
// headless: in the fifth row headless is on and the small form is used.
TEST(CrashSwitches, WhichSwitchesInstallTheFilterAndWhichReport) {
    struct Case {
        bool minidump, full, headless;
        bool filter, fullReport;
    } const cases[] = {
        {false, false, false, false, false}, {true, false, false, true, false}, {false, true, false, true, true},
        {false, false, true, true, false},   {false, true, true, true, false},  {true, true, false, true, true},
    };
    for (const Case& c : cases) {
        const CrashSwitches s = Crash_SwitchesFrom(c.minidump, c.full, c.headless, "/dumps");
        EXPECT_EQ(s.filter, c.filter) << c.minidump << c.full << c.headless;
        EXPECT_EQ(s.full, c.fullReport) << c.minidump << c.full << c.headless;
        EXPECT_EQ(s.folder, "/dumps");
    }
    // No doubled separator, whichever way the folder ends.
    EXPECT_EQ(MiniDump_FilePath("/tmp/d", "u"), "/tmp/d/u.dmp");
    EXPECT_EQ(MiniDump_FilePath("/tmp/d/", "u"), "/tmp/d/u.dmp");
    EXPECT_EQ(MiniDump_FilePath("C:\\d\\", "u"), "C:\\d\\u.dmp");
}

// With the error_code, a folder that does not exist gives an empty list, not an exception. The
// name length 36 is 32 hex digits and 4 hyphens. The order of a directory listing is unspecified,
// so callers check that there is one report before they read it.
std::vector<std::string> Reports(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(e.path().extension(), ".dmp");
        EXPECT_EQ(e.path().stem().string().size(), 36u) << "a UUID names the report";
        out.push_back(text.str());
    }
    return out;
}

// Installs the filter, pushes a script frame and touches memory it may not.
[[noreturn]] void CrashWith(const CrashSwitches& switches) {
    dup2(2, 1);  // the filter's lines, where the death test reads them
    Runner_InstallCrashFilter(switches);
    static StackTraceFrame frame{nullptr, "twl_Script_crashing", 42};
    frame.prev = g_pStackTraceHead;
    g_pStackTraceHead = &frame;
    // Address 16 lies in the first page, which is normally not mapped, so the write raises
    // SIGSEGV. Without volatile the compiler could drop the write.
    volatile int* bad = reinterpret_cast<volatile int*>(static_cast<uintptr_t>(16));
    *bad = 1;
    // Reached only if the write did not fault; it then ends the child with a different signal,
    // which none of the tests accepts.
    std::abort();
}

// Gives the test a new folder that parent and child both use. The fast style forks and goes on
// from the crash statement; the threadsafe style would run SetUp again in the child, whose folder
// would then not be the one the parent reads.
class CrashChild : public ::testing::Test {
protected:
    void SetUp() override {
        // Forked: the child writes into the folder this process made.
        GTEST_FLAG_SET(death_test_style, "fast");
        char tmpl[] = "/tmp/zcrash_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};

// The dump folder does not exist beforehand and is given once without and once with a final slash.
// The rounds use different folders, so each finds one report of its own. The pattern wants a hex
// digit or hyphen right after one slash, so a doubled separator fails it. Signal 11 appears as
// 0000000b, its hexadecimal form.
TEST_F(CrashChild, ACrashWritesItsReportAndExitsOne) {
    for (const char* suffix : {"", "/"}) {
        const std::string folder = root + "/dumps" + (suffix[0] ? "_slash" : "");
        const CrashSwitches switches = Crash_SwitchesFrom(true, false, false, folder + suffix);
        EXPECT_EXIT(CrashWith(switches), ::testing::ExitedWithCode(1),
                    "Exception detected during headless!\nTWL stack frame is!\ntwl_Script_crashing \\(line 42\\)"
                    "(.|\n)*CreateMiniDump called(.|\n)*Minidump created\\.(.|\n)*Minidump filepath is " +
                        folder + "/[0-9a-f-]+\\.dmp\\.(.|\n)*Exception happened code=0000000b");
        const std::vector<std::string> reports = Reports(folder);
        ASSERT_EQ(reports.size(), 1u) << folder;
        EXPECT_NE(reports[0].find("Signal 11"), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("Script call stack:\ntwl_Script_crashing (line 42)\n"), std::string::npos)
            << reports[0];
        EXPECT_NE(reports[0].find("Native backtrace:\n"), std::string::npos);
        EXPECT_EQ(reports[0].find("Loaded libraries:"), std::string::npos) << "the small form";
    }
}

TEST_F(CrashChild, TheFullReportListsTheLoadedLibraries) {
    const std::string folder = root + "/full";
    EXPECT_EXIT(CrashWith(Crash_SwitchesFrom(false, true, false, folder)), ::testing::ExitedWithCode(1),
                "Minidump created");
    const std::vector<std::string> reports = Reports(folder);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Loaded libraries:\n"), std::string::npos);
    EXPECT_NE(reports[0].find("libc.so"), std::string::npos) << reports[0];
}

// With no switch on, nothing catches the signal: the child must die of SIGSEGV itself, not exit
// with a code, and no dump folder may appear.
TEST_F(CrashChild, WithoutASwitchTheCrashIsTheSystemsOwn) {
    const std::string folder = root + "/none";
    EXPECT_EXIT(CrashWith(Crash_SwitchesFrom(false, false, false, folder)), ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Two folder levels are missing here, against one in the tests above, and they are not made.
// Opening the report fails with error 2, no such file or directory, yet the child still exits with
// 1.
TEST_F(CrashChild, AnUnwritableFolderIsReportedAndTheFilterStillEnds) {
    const std::string folder = root + "/missing/deeper";
    EXPECT_EXIT(CrashWith(Crash_SwitchesFrom(true, false, false, folder)), ::testing::ExitedWithCode(1),
                "CreateFile " + root + "/missing/deeper/[0-9a-f-]+\\.dmp failed\\. Error: 2 (.|\n)*Exception happened");
}

// ---- the dialog ----

struct Shown {
    std::string text;
    std::vector<int> buttons;
};
std::vector<Shown> g_shown;
std::vector<int> g_presses;  // pressed in order; the dialog shows again after Copy and Clear

// Plays the user: notes what is shown, then hands back the next press. When the list runs out it
// answers Abort, so a dialog that keeps coming back ends and the count of showings reveals it.
int Answer(const char* title, const char* text, const DialogButton* buttons, int count) {
    EXPECT_STREQ(title, "Code Error");
    Shown s;
    s.text = text;
    for (int i = 0; i < count; ++i) s.buttons.push_back(buttons[i].id);
    g_shown.push_back(s);
    if (g_presses.empty()) return ERROR_DIALOG_ABORT;
    const int press = g_presses.front();
    g_presses.erase(g_presses.begin());
    return press;
}

class ErrorDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(PlatformWindow_VideoAvailable(&why)) << why;
        g_shown.clear();
        g_presses.clear();
        Dialog_SetAnswerHook(Answer);
    }
    void TearDown() override {
        Dialog_SetAnswerHook(nullptr);
        PlatformWindow_ShutdownVideo();
    }
};

TEST_F(ErrorDialogTest, ButtonsAndWhatTheyDo) {
    const std::vector<int> withIgnore = {ERROR_DIALOG_ABORT, ERROR_DIALOG_IGNORE, ERROR_DIALOG_COPY,
                                         ERROR_DIALOG_CLEAR};
    const std::vector<int> withoutIgnore = {ERROR_DIALOG_ABORT, ERROR_DIALOG_COPY, ERROR_DIALOG_CLEAR};
    const char* text = "ERROR in\r\naction number 1\r\n";

    // The result is 0 for going on and 1 for abort; the second argument decides whether Ignore is
    // offered.
    g_presses = {ERROR_DIALOG_IGNORE};
    EXPECT_EQ(ErrorDialog_Show(text, true), 0);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].buttons, withIgnore);

    // Copy puts the text as shown (CR LF) on the clipboard; the dialog stays.
    g_shown.clear();
    System_ClipboardSetText("before");
    g_presses = {ERROR_DIALOG_COPY, ERROR_DIALOG_ABORT};
    EXPECT_EQ(ErrorDialog_Show(text, false), 1);
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[0].buttons, withoutIgnore);
    EXPECT_EQ(System_ClipboardGetText(), text);

    // Clear shows a single space, and Copy then does nothing. An Ignore that
    // is not offered is not taken.
    g_shown.clear();
    System_ClipboardSetText("kept");
    // Four presses give four showings. Ignore comes third and is not offered, so the dialog must
    // come back to take Abort; had it been accepted, the result would be 0 after three.
    g_presses = {ERROR_DIALOG_CLEAR, ERROR_DIALOG_COPY, ERROR_DIALOG_IGNORE, ERROR_DIALOG_ABORT};
    EXPECT_EQ(ErrorDialog_Show(text, false), 1);
    ASSERT_EQ(g_shown.size(), 4u);
    EXPECT_EQ(g_shown[0].text, text);
    EXPECT_EQ(g_shown[1].text, " ");
    EXPECT_EQ(System_ClipboardGetText(), "kept");
}

TEST_F(ErrorDialogTest, TheOptionForbiddingIgnoreTakesTheButtonAway) {
    const bool headless = Error_GetHeadless();
    const bool display = Error_GetDisplayErrors();
    // Headless off and display on let the error reach the dialog, whatever earlier tests left set.
    // The old values are put back at the end.
    Error_SetHeadless(false);
    Error_SetDisplayErrors(true);
    for (bool forbid : {false, true}) {
        g_shown.clear();
        g_presses = {forbid ? ERROR_DIALOG_ABORT : ERROR_DIALOG_IGNORE};
        Error_SetAbortOnAllErrors(forbid);
        Error_Show("a recoverable error", false);
        ASSERT_EQ(g_shown.size(), 1u);
        const std::vector<int>& b = g_shown[0].buttons;
        EXPECT_EQ(std::find(b.begin(), b.end(), ERROR_DIALOG_IGNORE) != b.end(), !forbid) << forbid;
        EXPECT_EQ(Error_IsAborting(), forbid) << forbid;
        // The aborting state outlasts the error that set it, so it is cleared before anything else
        // reads it.
        Error_ClearAborting();
    }
    Error_SetAbortOnAllErrors(false);
    Error_SetHeadless(headless);
    Error_SetDisplayErrors(display);
    Run_SetNewRoom(-1);
}

// Uses no fixture, so neither the hook nor video is set up. Ignore is allowed, yet the answer is
// 1, and the text gets a newline of its own.
TEST(ErrorDialogNoDisplay, TheTextGoesToStandardErrorAndTheAnswerIsAbort) {
    Dialog_SetAnswerHook(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ErrorDialog_Show("nobody to ask", true), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("nobody to ask\n"), std::string::npos);
}

}  // namespace

}  // namespace CrashReport_test
