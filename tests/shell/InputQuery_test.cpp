// The dialogs behind the script functions, answered by scripted hooks in
// place of a user: the asynchronous queue and its Dialog events, login
// statuses, questions, the leading number of an answer, file choices with a
// default extension, and cancelled answers without a display.
#include "shell/dialogs/InputQuery.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "functions/Function/Function_Interaction.h"
#include "network/Async_Events.h"
#include "network/Network_Hooks.h"
#include "platform/Dialog.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "support/AsyncCapture.h"
#include "support/BuiltinCalls.h"

namespace InputQuery_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// What the scripted user answers, in order: a result (1 answer, 0 cancel)
// and the texts typed; each form shown is logged by its prompt.
struct Scripted {
    int result;
    // field0 is the single text of an ordinary form, the user name of a login or the typed file
    // name. field1 matters only to the login form, as its password.
    std::string field0, field1;
};
// The hooks are plain functions without access to the fixture, so their script and their logs are
// globals that SetUp empties before each test.
std::deque<Scripted> g_answers;
std::vector<std::string> g_shown;
std::vector<DialogFormKind> g_kinds;

// Logs the form before looking for an answer, so a form that opens with the script used up still
// shows in g_shown. In that case it returns 0, a cancel, and leaves the answer texts untouched.
int AnswerForm(const DialogForm& form, std::string answer[2]) {
    g_shown.push_back(form.prompt);
    g_kinds.push_back(form.kind);
    if (g_answers.empty()) return 0;
    // A copy, because pop_front destroys the element that a reference would point to.
    const Scripted s = g_answers.front();
    g_answers.pop_front();
    // The texts are handed over even when the result is 0, so the cancelled cases prove that the
    // caller drops what was typed.
    answer[0] = s.field0;
    answer[1] = s.field1;
    return s.result;
}

std::deque<int> g_buttons;  // button ids pressed in the message boxes
// Takes the next button id, or returns -1 when none is left, which stands for no box at all. The
// text goes into the same log as the form prompts.
int AnswerBox(const char*, const char* text, const DialogButton*, int) {
    g_shown.push_back(text);
    if (g_buttons.empty()) return -1;
    const int b = g_buttons.front();
    g_buttons.pop_front();
    return b;
}

// The Dialog events as dispatched, their maps read.
std::vector<async_test::Captured> g_events;
// Reads the map during the dispatch and keeps the captured values, so tests can check an event
// after its handling is over.
void CaptureDispatch(int subtype) {
    async_test::Captured c = async_test::ReadMap(g_networkHooks.getAsyncLoad());
    c.subtype = subtype;
    g_events.push_back(c);
}
// Carries the map id from the setAsyncLoad hook to getAsyncLoad, through which CaptureDispatch
// finds the map of the current event.
int32_t g_asyncLoad = -1;

class InputQueryTest : public ::testing::Test, protected BuiltinCalls {
protected:
    // The hooks are saved before they are replaced, since TearDown puts back the whole struct. The
    // function table is emptied first, then filled with the interaction builtins that Call looks
    // up by name.
    void SetUp() override {
        saved = g_networkHooks;
        g_networkHooks.dispatchAsync = CaptureDispatch;
        g_networkHooks.setAsyncLoad = [](int32_t m) { g_asyncLoad = m; };
        g_networkHooks.getAsyncLoad = [] { return g_asyncLoad; };
        Dialog_SetFormHook(AnswerForm);
        Dialog_SetAnswerHook(AnswerBox);
        g_answers.clear();
        g_buttons.clear();
        g_shown.clear();
        g_kinds.clear();
        g_events.clear();
        Function_FreeAll();
        InitInteractionFunctions();
    }
    // Drops pending events and requests while the test hooks are still in place, so nothing left
    // by a test that stopped early reaches the next one.
    void TearDown() override {
        Async_FreeAll();
        InputQuery_Reset();
        Dialog_SetFormHook(nullptr);
        Dialog_SetAnswerHook(nullptr);
        g_networkHooks = saved;
        Function_FreeAll();
    }
    // The message pump, then the asynchronous events: one frame's dialog work.
    static void Frame() {
        // The pump must come first: it opens the dialog and HandleAsyncEvents then delivers its
        // event. In the other order the event would still be waiting when the frame ends.
        InputQuery_Pump();
        HandleAsyncEvents();
    }
    // A missing key gives a text of its own, because an empty string is a valid result that
    // several tests expect.
    static std::string Text(const async_test::Captured& e, const char* key) {
        const async_test::Value* v = e.Find(key);
        return v != nullptr ? v->text : "<missing>";
    }
    // -999 marks a missing key; no test expects it as a value, so it can't pass for a real 0.
    static double Real(const async_test::Captured& e, const char* key) {
        const async_test::Value* v = e.Find(key);
        return v != nullptr ? v->real : -999;
    }

    NetworkHooks saved;
};

TEST_F(InputQueryTest, TwoRequestsInOneStepOpenOneAfterTheOtherInOrder) {
    g_answers = {{1, "first", ""}, {1, "second", ""}};
    const int a = int(Call("get_string_async", {Str("Name?"), Str("x")}).real);
    const int b = int(Call("get_integer_async", {Str("Age?"), Num(3)}).real);
    ASSERT_GE(a, 0);
    ASSERT_GT(b, a);
    EXPECT_TRUE(g_shown.empty());  // nothing opens inside the step
    InputQuery_Pump();
    EXPECT_EQ(g_shown, std::vector<std::string>{"Name?"});
    InputQuery_Pump();  // the second waits for the first one's event
    EXPECT_EQ(g_shown.size(), 1u);
    HandleAsyncEvents();
    ASSERT_EQ(g_events.size(), 1u);
    Frame();
    EXPECT_EQ(g_shown, (std::vector<std::string>{"Name?", "Age?"}));
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].subtype, 63);
    // The id in the event equals the number the call returned, which is how a script matches an
    // answer to its request.
    EXPECT_EQ(Real(g_events[0], "id"), a);
    EXPECT_EQ(Text(g_events[0], "result"), "first");
    EXPECT_EQ(Real(g_events[0], "status"), 1);
    EXPECT_EQ(Real(g_events[1], "id"), b);
    EXPECT_EQ(Text(g_events[1], "result"), "second");
    EXPECT_EQ(InputQuery_QueuedCount(), 0);
}

TEST_F(InputQueryTest, AnswersGiveResultValueAndStatus) {
    struct Case {
        Scripted answer;
        std::string result;
        double value, status;
    };
    // The value is the number at the start of the text: "12ab" gives 12, "-3.5kg" gives -3.5, and
    // "abc" has none and gives 0 with status still 1. A cancel empties the result although "typed"
    // was entered.
    const Case cases[] = {
        {{1, "12ab", ""}, "12ab", 12, 1},
        {{1, "abc", ""}, "abc", 0, 1},
        {{1, "-3.5kg", ""}, "-3.5kg", -3.5, 1},
        {{0, "typed", ""}, "", 0, 0},  // cancelled
    };
    for (const Case& c : cases) {
        // Each case reads g_events[0], so the event of the case before must go.
        g_events.clear();
        g_answers = {c.answer};
        Call("get_string_async", {Str("?"), Str("")});
        Frame();
        ASSERT_EQ(g_events.size(), 1u) << c.result;
        EXPECT_EQ(Text(g_events[0], "result"), c.result);
        EXPECT_EQ(Real(g_events[0], "value"), c.value) << c.result;
        EXPECT_EQ(Real(g_events[0], "status"), c.status) << c.result;
    }
}

TEST_F(InputQueryTest, QuestionsAndMessages) {
    g_buttons = {1067, 1066};  // No, then Yes
    Call("show_question_async", {Str("Sure?")});
    Frame();
    Call("show_question_async", {Str("Really?")});
    Frame();
    Call("show_message_async", {Str("Done")});
    // Setting the button after the request is early enough, because the box opens only in the pump
    // inside Frame.
    g_buttons = {1};
    Frame();
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_EQ(Text(g_events[0], "result"), "");
    EXPECT_EQ(Real(g_events[0], "value"), 0);
    EXPECT_EQ(Real(g_events[0], "status"), 0);
    EXPECT_EQ(Text(g_events[1], "result"), "1");
    EXPECT_EQ(Real(g_events[1], "value"), 1);
    EXPECT_EQ(Real(g_events[1], "status"), 1);
    EXPECT_EQ(Real(g_events[2], "status"), 1);
    // A message event has a status but no result key at all, unlike the No answer above, whose
    // result is present and empty.
    EXPECT_EQ(g_events[2].Find("result"), nullptr);

    // The modal question: 1 for Yes, 0 for No or no box at all.
    g_buttons = {1066, 1067};
    EXPECT_EQ(Call("show_question", {Str("q")}).real, 1);
    EXPECT_EQ(Call("show_question", {Str("q")}).real, 0);
    // Both buttons are used up by now, so AnswerBox returns -1 and the question still counts as
    // not confirmed.
    EXPECT_EQ(Call("show_question", {Str("q")}).real, 0);
}

TEST_F(InputQueryTest, LoginStatusIsTheUserNameLengthPlusOne) {
    // "abc" confirmed gives 3 + 1 = 4. A confirmed empty name gives 0, not 1, and keeps its
    // password; a cancel gives 0 and clears both fields.
    g_answers = {{1, "abc", "pw"}, {1, "", "secret"}, {0, "abc", "pw"}};
    for (int i = 0; i < 3; ++i) {
        Call("get_login_async", {Str("user"), Str("pass")});
        Frame();
    }
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_EQ(g_kinds[0], DialogFormKind::Login);
    EXPECT_EQ(Text(g_events[0], "username"), "abc");
    EXPECT_EQ(Text(g_events[0], "password"), "pw");
    EXPECT_EQ(Real(g_events[0], "status"), 4);
    EXPECT_EQ(Text(g_events[1], "username"), "");
    EXPECT_EQ(Text(g_events[1], "password"), "secret");
    EXPECT_EQ(Real(g_events[1], "status"), 0);
    EXPECT_EQ(Text(g_events[2], "username"), "");
    EXPECT_EQ(Text(g_events[2], "password"), "");
    EXPECT_EQ(Real(g_events[2], "status"), 0);
}

TEST_F(InputQueryTest, ModalInputReadsANumberOrIsUndefinedWhenCancelled) {
    g_answers = {{1, "42x", ""}, {0, "", ""}, {1, "Ada", ""}};
    EXPECT_EQ(Call("get_integer", {Str("n?"), Num(1)}).real, 42);
    // A cancel gives undefined, not the default 1 that was passed in.
    EXPECT_EQ(Call("get_integer", {Str("n?"), Num(1)}).Kind(), VALUE_UNDEFINED);
    EXPECT_STREQ(Call("get_string", {Str("who?"), Str("")}).AsString(), "Ada");
}

TEST_F(InputQueryTest, FileChoicesCompleteTheExtensionAndJoinTheWhitelist) {
    // The extension comes from the first pattern after a bar, here "*.png". A filter without a
    // bar, or a null one, gives an empty extension.
    EXPECT_EQ(Dialog_DefaultExtension("PNG image|*.png|All files|*.*"), "png");
    EXPECT_EQ(Dialog_DefaultExtension("*.txt"), "");
    EXPECT_EQ(Dialog_DefaultExtension(nullptr), "");

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zinputquery_files";
    std::filesystem::create_directories(dir);
    const std::string existing = (dir / "level.txt").string();
    std::fclose(std::fopen(existing.c_str(), "wb"));
    // One answer for each of the five file calls below, in order. Only level.txt exists on disk,
    // which separates the third answer from the fourth.
    g_answers = {{1, "shot", ""}, {1, "notes.txt", ""}, {1, "level.txt", ""}, {1, "missing.txt", ""}, {0, "x", ""}};
    const std::string d = dir.string();
    EXPECT_EQ(std::string(Call("get_save_filename_ext", {Str("PNG image|*.png"), Str(""), Str(d.c_str()), Str("Save")})
                              .AsString()),
              (dir / "shot.png").string());
    // The chosen path may be written although nothing here has created shot.png.
    EXPECT_TRUE(Whitelist_IsAllowed(FILE_WHITELIST_WRITE, (dir / "shot.png").string().c_str()));
    // A typed extension stays.
    EXPECT_EQ(std::string(Call("get_save_filename_ext", {Str("PNG image|*.png"), Str(""), Str(d.c_str()), Str("Save")})
                              .AsString()),
              (dir / "notes.txt").string());
    // Open: the file must exist.
    EXPECT_EQ(std::string(Call("get_open_filename_ext", {Str("Text|*.txt"), Str(""), Str(d.c_str()), Str("Open")})
                              .AsString()),
              existing);
    EXPECT_TRUE(Whitelist_IsAllowed(FILE_WHITELIST_READ, existing.c_str()));
    // missing.txt was confirmed but doesn't exist, so the call returns the same empty string as
    // the cancel in the next line.
    EXPECT_STREQ(Call("get_open_filename_ext", {Str("Text|*.txt"), Str(""), Str(d.c_str()), Str("Open")}).AsString(), "");
    EXPECT_STREQ(Call("get_open_filename", {Str("Text|*.txt"), Str("")}).AsString(), "");
    // The whitelist outlives the test and TearDown doesn't touch it, so the paths added here are
    // removed by hand.
    Whitelist_Clear();
    std::filesystem::remove_all(dir);
}

TEST_F(InputQueryTest, WithoutADisplayEveryDialogAnswersCancelled) {
    Dialog_SetFormHook(nullptr);
    Dialog_SetAnswerHook(nullptr);
    // -1 means that no form could be shown, as distinct from 0 for a cancel. The assertion ends
    // the test if a display exists, before the calls below open further dialogs. The temporary
    // array lives until the end of the full expression, long enough for the call.
    ASSERT_EQ(Dialog_TextForm(DialogForm{}, std::array<std::string, 2>{}.data()), -1) << "a display is there";
    EXPECT_EQ(Call("get_integer", {Str("n?"), Num(3)}).Kind(), VALUE_UNDEFINED);
    EXPECT_STREQ(Call("get_string", {Str("name?"), Str("x")}).AsString(), "");
    EXPECT_STREQ(Call("get_open_filename", {Str("*.txt"), Str("")}).AsString(), "");
    EXPECT_EQ(Call("show_question", {Str("ok?")}).real, 0.0);
    // The request still gets an id and its event still arrives, with status 0, so a script that
    // waits for the answer isn't left hanging.
    const double id = Call("get_string_async", {Str("a"), Str("b")}).real;
    EXPECT_GE(id, 0);
    Frame();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(Real(g_events[0], "status"), 0);
    EXPECT_EQ(Text(g_events[0], "result"), "");
}

}  // namespace

}  // namespace InputQuery_test
