// Asynchronous buffer saves and loads through their builtins, with the file
// work on the job workers: where saves land, what loads copy, the event 72
// each request raises, the misuse errors, reference counts held by pending
// loads, and that a save killed half way leaves a whole file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "core/JobManager.h"
#include "data/buffer/Buffer_Async.h"
#include "network/Async_Events.h"
#include "network/Network_Hooks.h"
#include "support/AsyncCapture.h"
#include "support/CaptureConsole.h"
#include "support/FileFixture.h"
#include "support/WaitFor.h"

namespace BufferAsync_test {

namespace {

using testvalues::Num;
using testvalues::Str;

std::vector<async_test::Captured> g_events;
// Handle of the map that belongs to the event being dispatched. The two hooks installed in SetUp
// write and read it, and CaptureDispatch looks the map up through it, so it must be set before the
// dispatch.
int32_t g_asyncLoad = -1;
// Takes the place of the event dispatcher. It copies the map's values while the event is being
// raised, so a test can look at them after the event step has ended. The subtype is not read from
// the map but comes as the argument.
void CaptureDispatch(int subtype) {
    async_test::Captured c = async_test::ReadMap(g_asyncLoad);
    c.subtype = subtype;
    g_events.push_back(c);
}

class BufferAsyncTest : public FileTest {
protected:
    // The flag decides whether SetUp starts the job workers. A derived fixture passes false to run
    // without them or to start them itself at a chosen moment.
    explicit BufferAsyncTest(bool workers = true) : workers(workers) {}
    void SetUp() override {
        FileTest::SetUp();
        // The whole hook table is copied before three of its entries are replaced, so TearDown can
        // put everything back with one assignment.
        saved = g_networkHooks;
        g_networkHooks.dispatchAsync = CaptureDispatch;
        g_networkHooks.setAsyncLoad = [](int32_t m) { g_asyncLoad = m; };
        g_networkHooks.getAsyncLoad = [] { return g_asyncLoad; };
        // The list is global and outlives a test, and several tests check its exact size, so it
        // must start empty.
        g_events.clear();
        before = DebugConsole;
        DebugConsole = &console;
        // Workers start last, when the hooks and the console are already in place.
        if (workers) JobManager_Startup();
    }
    void TearDown() override {
        // The workers finish what they run before the folders go.
        JobManager_Shutdown();
        // Requests and an open group live outside the fixture, so they are dropped here before the
        // next test. This happens after the workers have stopped and while the test's console and
        // hooks are still installed.
        Async_FreeAll();
        BufferAsync_Reset();
        DebugConsole = before;
        g_networkHooks = saved;
        FileTest::TearDown();
    }
    // A grow buffer holding the text (used size = its length).
    int Buffer(const std::string& text) {
        // The buffer starts with one byte and grows to fit the text. For an empty text nothing is
        // written, which leaves the used size at 0, so a load at offset 0 ends up as the whole
        // contents.
        const int b = static_cast<int>(N(Call("buffer_create", {Num(1), Num(eBuffer_Grow), Num(1)})));
        if (!text.empty()) Buffer_WriteBytesAt(b, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
        return b;
    }
    static std::string Contents(int b) {
        IBuffer* buffer = Buffer_Get(b);
        return buffer ? std::string(reinterpret_cast<const char*>(buffer->Data()), size_t(buffer->UsedSize())) : "<none>";
    }
    // Event steps until one more event has fired; that event.
    async_test::Captured NextEvent() {
        // The count is taken before the first step, so events captured earlier are not returned
        // again. If one step raises two events, the first of them is returned. On a timeout the
        // expectation fails and an empty event comes back, which avoids reading past the end of
        // the list.
        const size_t n = g_events.size();
        EXPECT_TRUE(WaitFor([&] {
            HandleAsyncEvents();
            return g_events.size() > n;
        }));
        return g_events.size() > n ? g_events[n] : async_test::Captured();
    }
    // A missing key gives -999, which is neither a status nor an error value expected here, so a
    // comparison with a real value fails instead of passing by chance.
    static double Value(const async_test::Captured& e, const char* key) {
        const async_test::Value* v = e.Find(key);
        return v != nullptr ? v->real : -999;
    }
    // The map must hold exactly id, status and error; the size check catches extra keys. The error
    // stays 0 even for a failed request, so status alone (1 or 0) tells success from failure.
    void ExpectEvent(const async_test::Captured& e, double id, double status) {
        EXPECT_EQ(e.subtype, 72);
        EXPECT_EQ(Value(e, "id"), id);
        EXPECT_EQ(Value(e, "status"), status);
        EXPECT_EQ(Value(e, "error"), 0);
        EXPECT_EQ(e.values.size(), 3u);
    }

    bool workers;
    NetworkHooks saved;
    CaptureConsole console;
    tagIConsole* before = nullptr;
};

// The cases fix how a range is cut to the 11 bytes of "hello world". Size -1 means the rest;
// offset 6 with size 100 stops at the end and gives "world". Offset -4 is moved to 0 without
// shortening the size, so 5 bytes give "hello", not "h". An offset of 40 lies past the end, yet
// the save still succeeds with no bytes.
TEST_F(BufferAsyncTest, SaveOutsideAGroupGoesToTheDefaultFolder) {
    struct Case {
        const char* file;
        double offset, size;
        const char* written;
    } cases[] = {
        {"whole.bin", 0, -1, "hello world"},  {"middle.bin", 6, 3, "wor"},
        {"past.bin", 6, 100, "world"},        {"before.bin", -4, 5, "hello"},
        {"beyond.bin", 40, 2, ""},            {"sub/inner.bin", 0, 5, "hello"},
    };
    const int b = Buffer("hello world");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const RValue id = Call("buffer_save_async", {Num(b), Str(c.file), Num(c.offset), Num(c.size)});
        EXPECT_EQ(RaisedError(), "");
        ASSERT_GE(N(id), 0);
        ExpectEvent(NextEvent(), N(id), 1);
        EXPECT_EQ(ReadAll(save + "default/" + c.file), c.written);
    }
}

// The buffer is overwritten and then deleted while the save may still be running. The file must
// hold the old bytes, and the delete must raise no error: a pending save keeps no count on the
// buffer, unlike a pending load.
TEST_F(BufferAsyncTest, SaveTakesItsBytesAtTheCall) {
    const int b = Buffer("first");
    const RValue id = Call("buffer_save_async", {Num(b), Str("snap.bin"), Num(0), Num(-1)});
    Buffer_WriteBytesAt(b, reinterpret_cast<const uint8_t*>("XXXXX"), 5);
    Call("buffer_delete", {Num(b)});
    EXPECT_EQ(RaisedError(), "");
    ExpectEvent(NextEvent(), N(id), 1);
    EXPECT_EQ(ReadAll(save + "default/snap.bin"), "first");
}

TEST_F(BufferAsyncTest, GroupSavesThenLoadsIntoBuffersAtTheirOffsets) {
    const int a = Buffer("alpha"), b = Buffer("bravo!");
    Call("buffer_async_group_begin", {Str("slot1")});
    // Inside a group a save is only collected and returns -1. The id of the one request for the
    // whole group comes from the group's end.
    EXPECT_EQ(N(Call("buffer_save_async", {Num(a), Str("a.bin"), Num(0), Num(-1)})), -1);
    EXPECT_EQ(N(Call("buffer_save_async", {Num(b), Str("b.bin"), Num(0), Num(-1)})), -1);
    const RValue saveId = Call("buffer_async_group_end");
    ASSERT_GE(N(saveId), 0);
    // The load is queued behind the save, so it reads what the save wrote.
    const int into1 = Buffer("12"), into2 = Buffer("");
    Call("buffer_async_group_begin", {Str("slot1")});
    Call("buffer_load_async", {Num(into1), Str("a.bin"), Num(2), Num(-1)});
    // The size limits what is read from the file: 3 of the 6 bytes of "bravo!" give "bra". In the
    // load before it, offset 2 is a position in the buffer, so "12" is kept and becomes "12alpha".
    Call("buffer_load_async", {Num(into2), Str("b.bin"), Num(0), Num(3)});
    const RValue loadId = Call("buffer_async_group_end");
    EXPECT_EQ(RaisedError(), "");
    ASSERT_GT(N(loadId), N(saveId));
    // Both may finish before one event step; each fires once.
    ASSERT_TRUE(WaitFor([] {
        HandleAsyncEvents();
        return g_events.size() >= 2;
    }));
    ASSERT_EQ(g_events.size(), 2u);
    // The test matches events by id because it does not rely on the order in which the two
    // requests are reported.
    const bool saveFirst = Value(g_events[0], "id") == N(saveId);
    ExpectEvent(g_events[saveFirst ? 0 : 1], N(saveId), 1);
    ExpectEvent(g_events[saveFirst ? 1 : 0], N(loadId), 1);
    EXPECT_EQ(ReadAll(save + "slot1/a.bin"), "alpha");
    EXPECT_EQ(ReadAll(save + "slot1/b.bin"), "bravo!");
    EXPECT_EQ(Contents(into1), "12alpha");
    EXPECT_EQ(Contents(into2), "bra");
    // The console lines name the files as the calls gave them, without the group folder. Both were
    // found in the save area, so the bundle count is 0.
    EXPECT_NE(console.text.find("LOAD: checking file a.bin\nLOAD: checking file b.bin\nLOAD: numFiles 2, "
                                "numBundleFiles 0\n"),
              std::string::npos)
        << console.text;
}

// Neither file lies in the "default" folder that ungrouped saves use, so the load has to look
// further. "top.dat" exists in both places with different texts, which shows that the save area is
// searched before the game folder.
TEST_F(BufferAsyncTest, LoadsFindTheGameFolderAndThePlainName) {
    WriteAll(game + "level.dat", "from the game folder");
    WriteAll(save + "top.dat", "plain name in the save area");
    WriteAll(game + "top.dat", "shadowed by the save area");
    struct Case {
        const char* file;
        const char* loaded;
    } cases[] = {{"level.dat", "from the game folder"}, {"top.dat", "plain name in the save area"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int b = Buffer("");
        const RValue id = Call("buffer_load_async", {Num(b), Str(c.file), Num(0), Num(-1)});
        ExpectEvent(NextEvent(), N(id), 1);
        EXPECT_EQ(Contents(b), c.loaded);
    }
}

TEST_F(BufferAsyncTest, MissingFileGivesStatusZeroAndLeavesTheBuffer) {
    const int b = Buffer("unchanged");
    const RValue id = Call("buffer_load_async", {Num(b), Str("nowhere.bin"), Num(0), Num(-1)});
    ExpectEvent(NextEvent(), N(id), 0);
    EXPECT_EQ(Contents(b), "unchanged");
    // The size is checked as well as the text: "unchanged" has 9 bytes, and a failed load must not
    // have grown the buffer.
    EXPECT_EQ(Buffer_Get(b)->Size(), 9);
    // A save the file rules refuse fails the same way.
    const RValue refused = Call("buffer_save_async", {Num(b), Str("../escape.bin"), Num(0), Num(-1)});
    ExpectEvent(NextEvent(), N(refused), 0);
    EXPECT_FALSE(std::filesystem::exists(root + "/data/escape.bin"));
}

// The count taken by the load has to last until the event step, not just until a worker has read
// the file. Otherwise a fast worker could release it before the delete below, and the expected
// error would not appear. Once the event has fired, the same delete succeeds.
TEST_F(BufferAsyncTest, PendingLoadKeepsItsBufferFromDeletion) {
    WriteAll(save + "default/x.bin", "xyz");
    const int b = Buffer("");
    const RValue id = Call("buffer_load_async", {Num(b), Str("x.bin"), Num(0), Num(-1)});
    Call("buffer_delete", {Num(b)});
    EXPECT_EQ(RaisedError(), "Cannot delete buffer, it's in use by 1 others");
    ASSERT_NE(Buffer_Get(b), nullptr);
    ExpectEvent(NextEvent(), N(id), 1);
    EXPECT_EQ(Contents(b), "xyz");
    Call("buffer_delete", {Num(b)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Buffer_Get(b), nullptr);
}

TEST_F(BufferAsyncTest, MisuseRaisesItsMessage) {
    const int b = Buffer("data");
    struct Case {
        const char* name;
        // Calls before the last one must pass without an error; they only bring the group into the
        // state that the last call misuses.
        std::vector<std::pair<const char*, std::vector<RValue>>> calls;  // the last one raises
        const char* error;
    } cases[] = {
        {"load after save",
         {{"buffer_async_group_begin", {Str("g")}}, {"buffer_save_async", {Num(b), Str("s"), Num(0), Num(-1)}},
          {"buffer_load_async", {Num(b), Str("s"), Num(0), Num(-1)}}},
         "mixing async save and loads in the same group"},
        {"save after load",
         {{"buffer_async_group_begin", {Str("g")}}, {"buffer_load_async", {Num(b), Str("s"), Num(0), Num(-1)}},
          {"buffer_save_async", {Num(b), Str("s"), Num(0), Num(-1)}}},
         "mixing async save and loads in the same group"},
        {"second group", {{"buffer_async_group_begin", {Str("g")}}, {"buffer_async_group_begin", {Str("h")}}},
         "only one buffer group at a time"},
        {"end without begin", {{"buffer_async_group_end", {}}}, "no matching buffer_group_begin"},
        {"empty group", {{"buffer_async_group_begin", {Str("g")}}, {"buffer_async_group_end", {}}},
         "no content in group to save"},
        {"space", {{"buffer_async_group_begin", {Str("my saves")}}},
         "Group name should not contain whitespace or slash characters."},
        {"tab", {{"buffer_async_group_begin", {Str("a\tb")}}},
         "Group name should not contain whitespace or slash characters."},
        {"line feed", {{"buffer_async_group_begin", {Str("a\nb")}}},
         "Group name should not contain whitespace or slash characters."},
        {"slash", {{"buffer_async_group_begin", {Str("a/b")}}},
         "Group name should not contain whitespace or slash characters."},
        {"backslash", {{"buffer_async_group_begin", {Str("a\\b")}}},
         "Group name should not contain whitespace or slash characters."},
        {"save into no buffer", {{"buffer_save_async", {Num(42), Str("s"), Num(0), Num(-1)}}},
         "Illegal Buffer Index 42"},
        {"load into no buffer", {{"buffer_load_async", {Num(42), Str("s"), Num(0), Num(-1)}}},
         "Illegal Buffer Index 42"},
    };
    const int firstId = HTTP_PeekNextRequestId();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases leave a group open, such as "load after save". Without this reset the next
        // case's begin would raise "only one buffer group at a time" instead of its own result.
        BufferAsync_Reset();
        for (size_t i = 0; i < c.calls.size(); ++i) {
            const RValue r = CallArgs(c.calls[i].first, c.calls[i].second);
            if (i + 1 < c.calls.size()) {
                EXPECT_EQ(RaisedError(), "") << c.calls[i].first;
            } else {
                EXPECT_EQ(RaisedError(), c.error);
                // Calls that return nothing are let through; one that returns a value must return
                // -1, never a request id.
                if (r.Kind() != VALUE_UNDEFINED) {
                    EXPECT_EQ(N(r), -1);
                }
            }
        }
    }
    BufferAsync_Reset();
    // The refused calls left nothing behind: no request, and no count on the buffer.
    EXPECT_TRUE(Async_PendingEvents().empty());
    // The "save after load" case queued a load, which takes a count on this buffer. A count of 0
    // shows that the reset gave it back.
    EXPECT_EQ(Buffer_Get(b)->refCount, 0);
    EXPECT_EQ(HTTP_PeekNextRequestId(), firstId);
}

TEST_F(BufferAsyncTest, LoadGroupMixingGameFolderAndSaveAreaIsDroppedWithItsCounts) {
    WriteAll(game + "bundled.dat", "game");
    WriteAll(save + "mine.dat", "save");
    const int a = Buffer(""), b = Buffer("");
    Call("buffer_async_group_begin", {Str("grp")});
    Call("buffer_load_async", {Num(a), Str("mine.dat"), Num(0), Num(-1)});
    Call("buffer_load_async", {Num(b), Str("bundled.dat"), Num(0), Num(-1)});
    // The count is taken when the load joins the group, before any request exists. The failing end
    // must therefore release it itself, which the deletes further down check.
    EXPECT_EQ(Buffer_Get(a)->refCount, 1);
    const int nextId = HTTP_PeekNextRequestId();
    // One of the two files comes from the game folder, so the bundle count of 1 is neither 0 nor
    // the number of files, and the group is refused as a whole.
    EXPECT_EQ(N(Call("buffer_async_group_end")), -1);
    EXPECT_EQ(RaisedError(), "Do not mix buffer loads from bundle and savedata in one group.");
    EXPECT_NE(console.text.find("LOAD: checking file mine.dat\nLOAD: checking file bundled.dat\n"
                                "LOAD: numFiles 2, numBundleFiles 1\n"),
              std::string::npos)
        << console.text;
    // No request was made, and both buffers can go.
    EXPECT_EQ(HTTP_PeekNextRequestId(), nextId);
    for (int buffer : {a, b}) {
        Call("buffer_delete", {Num(buffer)});
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(Buffer_Get(buffer), nullptr);
    }
    // The group is closed: a new one opens.
    Call("buffer_async_group_begin", {Str("next")});
    EXPECT_EQ(RaisedError(), "");
}

// A result of 0 does not mean that an option was ignored: "savepadindex" returns 0 and yet its
// value 2 is stored. An unknown name also returns 0 and is told apart by its console message.
TEST_F(BufferAsyncTest, GroupOptions) {
    struct Case {
        const char* option;
        RValue value;
        double result;
    } cases[] = {
        {"subtitle", Str("Slot 1"), 1},   {"slottitle", Str("Zandorin"), 1}, {"ps4_titleid", Str("T"), 1},
        {"showdialog", Num(1), 1},        {"ps5_nospace_dialog", Num(1), 0}, {"savepadindex", Num(2), 0},
        {"accountindex", Num(5), 0},      {"no_such_option", Num(1), 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(N(Call("buffer_async_group_option", {Str(c.option), c.value})), c.result);
    }
    EXPECT_EQ(BufferAsync_Options().subtitle, "Slot 1");
    EXPECT_TRUE(BufferAsync_Options().showDialog);
    EXPECT_EQ(BufferAsync_Options().savePadIndex, 2);
    EXPECT_NE(console.text.find("unknown option no_such_option passed to F_BUFFER_Async_Group_Option\n"),
              std::string::npos);
    // An empty text clears a console option.
    Call("buffer_async_group_option", {Str("ps4_titleid"), Str("")});
    EXPECT_EQ(BufferAsync_Options().ps4TitleId, "");
    // The end of a group resets the account index.
    const int b = Buffer("x");
    Call("buffer_async_group_begin", {Str("g")});
    Call("buffer_save_async", {Num(b), Str("x.bin"), Num(0), Num(-1)});
    const RValue id = Call("buffer_async_group_end");
    // The table above set the index to 5; ending the group puts it back to -1.
    EXPECT_EQ(BufferAsync_Options().accountIndex, -1);
    // This event is consumed here so that the next NextEvent call does not return it in place of
    // the refused save's.
    ExpectEvent(NextEvent(), N(id), 1);

    // "temprloc" lets saves reach a folder outside the save area.
    const std::string outside = root + "/outside/";
    std::filesystem::create_directories(outside);
    // The same absolute path is tried before and after the option is set. The first attempt still
    // gets an id and reports the refusal through its event, with status 0.
    const RValue refused = Call("buffer_save_async", {Num(b), Str((outside + "o.bin").c_str()), Num(0), Num(-1)});
    ExpectEvent(NextEvent(), N(refused), 0);
    Call("buffer_async_group_option", {Str("temprloc"), Str(outside.c_str())});
    const RValue allowed = Call("buffer_save_async", {Num(b), Str((outside + "o.bin").c_str()), Num(0), Num(-1)});
    ExpectEvent(NextEvent(), N(allowed), 1);
    EXPECT_EQ(ReadAll(outside + "o.bin"), "x");
    // Keeps the folder allowed above from staying allowed in later tests.
    Whitelist_Clear();
}

// Starts no workers in SetUp, so a test can see work happen in the event step itself, queue jobs
// on threads that have not started, or fork while the process has no workers.
class BufferAsyncNoWorkersTest : public BufferAsyncTest {
protected:
    BufferAsyncNoWorkersTest() : BufferAsyncTest(false) {}
};

// Without job workers the files are written and read at the next event step.
TEST_F(BufferAsyncNoWorkersTest, WorkRunsAtTheNextEventStep) {
    const int b = Buffer("step");
    const RValue saveId = Call("buffer_save_async", {Num(b), Str("s.bin"), Num(0), Num(-1)});
    EXPECT_FALSE(std::filesystem::exists(save + "default/s.bin"));
    // A single step both does the file work and raises the event, so the test needs no waiting
    // loop and can check the count directly.
    HandleAsyncEvents();
    ASSERT_EQ(g_events.size(), 1u);
    ExpectEvent(g_events[0], N(saveId), 1);
    const int into = Buffer("");
    const RValue loadId = Call("buffer_load_async", {Num(into), Str("s.bin"), Num(0), Num(-1)});
    HandleAsyncEvents();
    ASSERT_EQ(g_events.size(), 2u);
    ExpectEvent(g_events[1], N(loadId), 1);
    EXPECT_EQ(Contents(into), "step");
}

// Saves still queued for the workers are written by the flush at shutdown.
TEST_F(BufferAsyncNoWorkersTest, FlushWritesSavesTheWorkersHaveNotRun) {
    // Workers whose threads have not started: jobs stay queued.
    g_JobManager = new JobManager();
    // Init without StartThreads leaves a manager that accepts jobs but runs none. The event step
    // below must then leave the work in the queue and raise nothing.
    g_JobManager->Init(4);
    const int b = Buffer("kept at quit");
    Call("buffer_async_group_begin", {Str("quit")});
    Call("buffer_save_async", {Num(b), Str("one.bin"), Num(0), Num(4)});
    Call("buffer_save_async", {Num(b), Str("two.bin"), Num(0), Num(-1)});
    const RValue id = Call("buffer_async_group_end");
    HandleAsyncEvents();
    EXPECT_TRUE(g_events.empty());
    EXPECT_FALSE(std::filesystem::exists(save + "quit/one.bin"));
    // The flush writes both files even though no worker thread is running. Size 4 of "kept at
    // quit" gives "kept".
    BufferAsync_Flush();
    EXPECT_EQ(ReadAll(save + "quit/one.bin"), "kept");
    EXPECT_EQ(ReadAll(save + "quit/two.bin"), "kept at quit");
    // The queued job finds its work done; the event still comes.
    g_JobManager->StartThreads();
    ExpectEvent(NextEvent(), N(id), 1);
}

// A child keeps saving a large buffer asynchronously, alternately all 'A'
// and all 'B', and is killed at a random moment: the file is always one
// whole version.
TEST_F(BufferAsyncNoWorkersTest, KilledDuringSaveLeavesOldOrNewFile) {
    // 8 << 20 is 8388608 bytes, large enough that writing takes a noticeable time and a kill can
    // land in the middle of it.
    constexpr int32_t kSize = 8 << 20;
    const std::string path = save + "default/big.bin";
    // Puts a whole version in place first, so the checks also hold if the child is killed before
    // its first save completes. The child begins with 'B', so its first save differs from this
    // file.
    ASSERT_TRUE(File_SaveToSaveArea("default/big.bin", std::string(kSize, 'A').data(), kSize));
    // The fixed seed repeats the same delays on every run, though where a kill lands still depends
    // on scheduling.
    std::mt19937 rng(11);
    for (int round = 0; round < 6; ++round) {
        // Only the calling thread continues in a forked child. Workers started earlier would be
        // missing there, so the parent runs none and the child starts its own.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child has threads of its own: the workers do the writing.
            JobManager_Startup();
            const int b = static_cast<int>(N(Call("buffer_create", {Num(kSize), Num(eBuffer_Fixed), Num(1)})));
            IBuffer* buffer = Buffer_Get(b);
            // The bytes are written straight through Data(), which does not move the used size. It
            // is raised by hand so that size -1 saves the full buffer.
            buffer->RaiseUsedSize(kSize);
            // The loop has no exit, so the child never reaches the parent's checks or TearDown;
            // the kill is what ends it.
            for (int i = 0;; ++i) {
                std::memset(buffer->Data(), (i & 1) ? 'A' : 'B', kSize);
                const size_t n = g_events.size();
                Call("buffer_save_async", {Num(b), Str("big.bin"), Num(0), Num(-1)});
                // Waits for the save's event before the next round, so one save is in progress at
                // a time and the two versions alternate on disk.
                while (g_events.size() == n) {
                    HandleAsyncEvents();
                    usleep(200);
                }
            }
        }
        // The delay is 5 to 64 ms, since rng() % 60 gives 0 to 59.
        usleep(1000 * (5 + rng() % 60));
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so nothing can change the file while it is read,
        // and no zombie process is left.
        waitpid(child, &status, 0);
        const std::string contents = ReadAll(path);
        ASSERT_EQ(contents.size(), static_cast<size_t>(kSize)) << "round " << round;
        const char first = contents[0];
        ASSERT_TRUE(first == 'A' || first == 'B');
        // With the full size already checked, finding no byte that differs from the first proves
        // the file is one version and not a mix. Either letter is accepted, and the next round
        // starts from whichever version was left.
        ASSERT_EQ(contents.find_first_not_of(first), std::string::npos) << "round " << round;
    }
}

}  // namespace

}  // namespace BufferAsync_test
