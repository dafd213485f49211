// Asynchronous request contexts and events: posting from any thread, the
// order of the per-frame dispatch, progress events of downloads, async_load
// during a handler, and that every map, buffer and context is freed once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "data/Buffer.h"
#include "data/DsMap.h"
#include "data/DsShared.h"
#include "data/DsTable.h"
#include "network/Async_Events.h"
#include "script/Variable_BuiltIn.h"
#include "support/AsyncCapture.h"
#include "world/MainLoop.h"

namespace AsyncEvents_test {

namespace {

// One dispatched event as a handler saw it.
struct Seen {
    int subtype;
    // The map's index as async_load gave it inside the handler. By the time a test checks it the
    // map is gone, so it serves only for identity and MapLive checks.
    int32_t asyncLoad;
    // A copy of the map's contents, taken during the event, which stays readable after the
    // dispatch destroys the map itself.
    async_test::Captured map;
};

// Filled in dispatch order and cleared by SetUp, not by a pass, so counts add up over several
// HandleAsyncEvents calls in one test.
std::vector<Seen> g_seen;
bool g_hasInstance = true;
// Called from inside the handler after the event is recorded, which lets a test post more events
// while a dispatch is under way.
void (*g_onEvent)(int subtype) = nullptr;
// Only its address matters: it stands in for an instance pointer, and the hooks below do not read
// through it.
int g_instanceToken = 0;

FrameWorld MakeWorld() {
    FrameWorld w;
    // One instance that has every Other event.
    w.forEachListed = [](int, int, InstanceVisitor visit, void* ctx) {
        if (g_hasInstance) visit(reinterpret_cast<CInstance*>(&g_instanceToken), ctx);
    };
    w.performUngated = [](CInstance*, CInstance*, int type, int subtype) {
        EXPECT_EQ(type, 7);
        const int32_t load = BuiltinVar_GetAsyncLoad();
        // The map must be read here, while the handler runs; afterwards the index in load no
        // longer names a live map.
        g_seen.push_back({subtype, load, async_test::ReadMap(load)});
        if (g_onEvent != nullptr) g_onEvent(subtype);
    };
    return w;
}

// Makes a map with a text "tag" and a number "n". A pair with a text reads back as text, one with
// a null text as its number. Posting the returned index hands the map over, so the tests do not
// destroy it.
int32_t Pairs(const char* tag, double n) { return DsMap_CreateFromPairs({{"tag", 0.0, tag}, {"n", n, nullptr}}); }

std::string Tag(const Seen& s) {
    const async_test::Value* v = s.map.Find("tag");
    // A missing tag gives "?", so a comparison fails with a readable value instead of reading
    // through null.
    return v != nullptr ? v->text : "?";
}

// A download context as a request layer would derive it; counts its destruction.
int g_destroyed = 0;
// Counted apart from g_destroyed because the two can differ: HTTP_RemoveRequest destroys a context
// without calling its cleanup hook.
int g_cleanups = 0;
int g_perFrame = 0;
struct TestRequest : HTTP_REQ_CONTEXT {
    using HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT;
    // The override compiles only while the base destructor is virtual, which deleting a
    // TestRequest through an HTTP_REQ_CONTEXT pointer relies on.
    ~TestRequest() override { ++g_destroyed; }
};

// Builds the final map of a download: its id and url.
int32_t DownloadDone(HTTP_REQ_CONTEXT* c, void*, int32_t* mapOut) {
    *mapOut = DsMap_CreateFromPairs({{"tag", 0.0, c->url}, {"n", static_cast<double>(c->id), nullptr}});
    // The return value is the subtype of the event to raise, and the map left in mapOut becomes
    // its async_load.
    return 62;
}
void CountCleanup(HTTP_REQ_CONTEXT*) { ++g_cleanups; }
void CountFrame(HTTP_REQ_CONTEXT*) { ++g_perFrame; }

class AsyncEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept so that TearDown can put it back; otherwise later tests in the same program would
        // dispatch into these hooks.
        saved_ = Run_GetWorld();
        Run_SetWorld(MakeWorld());
        g_seen.clear();
        g_hasInstance = true;
        g_onEvent = nullptr;
        g_destroyed = g_cleanups = g_perFrame = 0;
    }
    void TearDown() override {
        // Contexts go first, while the maps they own still exist; DS_FreeAll then drops whatever
        // maps a failed test left behind.
        Async_FreeAll();
        DS_FreeAll();
        Run_SetWorld(saved_);
        g_onEvent = nullptr;
    }
    static bool MapLive(int32_t index) {
        // Held for the table lookup because maps are also created on another thread in the worker
        // test.
        DsMutexLock lock;
        return g_DsMaps.Valid(index);
    }
    FrameWorld saved_;
};

TEST_F(AsyncEventsTest, PostedEventsRunInPostingOrderWithTheirMapAsAsyncLoad) {
    const int32_t a = Pairs("first", 1);
    const int32_t b = Pairs("second", 2);
    Async_PostMapEvent(a, 75);
    Async_PostMapEvent(b, 60);
    // Posting only queues: both events wait here and no handler has run until HandleAsyncEvents is
    // called.
    ASSERT_EQ(async_test::Pending().size(), 2u);
    EXPECT_TRUE(g_seen.empty());

    HandleAsyncEvents();
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].subtype, 75);
    EXPECT_EQ(g_seen[0].asyncLoad, a);
    EXPECT_EQ(Tag(g_seen[0]), "first");
    ASSERT_NE(g_seen[0].map.Find("n"), nullptr);
    EXPECT_EQ(g_seen[0].map.Find("n")->real, 1.0);
    EXPECT_EQ(g_seen[1].subtype, 60);
    EXPECT_EQ(g_seen[1].asyncLoad, b);
    EXPECT_EQ(Tag(g_seen[1]), "second");
    // After the pass: no map named, both maps destroyed, nothing left to run.
    EXPECT_EQ(BuiltinVar_GetAsyncLoad(), -1);
    EXPECT_FALSE(MapLive(a));
    EXPECT_FALSE(MapLive(b));
    EXPECT_TRUE(async_test::Pending().empty());
    HandleAsyncEvents();
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(AsyncEventsTest, RequestsJoinAtTheHeadSoTheNewestCompletedRunsFirst) {
    Async_PostMapEvent(Pairs("posted", 0), 75);
    // Peeking does not use up an id: with a peeked value of n, older gets n, newer n + 1, and the
    // next peek gives n + 2.
    const int32_t firstId = HTTP_PeekNextRequestId();
    // The constructor itself puts the context in the list, and the dispatch or Async_FreeAll
    // deletes it. The second argument is the buffer size: 16 gives a buffer, 0 leaves it null.
    HTTP_REQ_CONTEXT* older = new TestRequest("http://a/old", 16, DownloadDone, CountCleanup, nullptr, false);
    HTTP_REQ_CONTEXT* newer = new TestRequest("http://a/new", 0, DownloadDone, CountCleanup, nullptr, false);
    EXPECT_EQ(older->id, firstId);
    EXPECT_EQ(newer->id, firstId + 1);
    EXPECT_EQ(HTTP_PeekNextRequestId(), firstId + 2);
    // Construction state of a context.
    ASSERT_NE(older->buffer, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(older->buffer[i], 0xFF) << i;
    EXPECT_EQ(newer->buffer, nullptr);
    EXPECT_EQ(older->state, HTTP_STATE_CREATED);
    EXPECT_EQ(older->status, 200);
    EXPECT_EQ(older->contentLength, -1);
    EXPECT_EQ(older->received, 0);
    // Copied out now because both contexts are deleted before the last checks look these maps up.
    const int32_t headers[2] = {older->headerMap, newer->headerMap};
    EXPECT_TRUE(MapLive(headers[0]));
    EXPECT_TRUE(MapLive(headers[1]));
    EXPECT_NE(headers[0], headers[1]);

    // Requests still running are left for later frames.
    HandleAsyncEvents();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(Tag(g_seen[0]), "posted");

    // The older request is completed first, yet the newer one runs first below: the order comes
    // from the place in the list, not from the time of completion.
    older->state = HTTP_STATE_COMPLETE;
    newer->state = HTTP_STATE_COMPLETE;
    HandleAsyncEvents();
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(Tag(g_seen[1]), "http://a/new");
    EXPECT_EQ(Tag(g_seen[2]), "http://a/old");
    EXPECT_EQ(g_seen[1].subtype, 62);
    EXPECT_EQ(g_cleanups, 2);
    EXPECT_EQ(g_destroyed, 2);  // deleted through the virtual destructor
    EXPECT_FALSE(MapLive(headers[0]));
    EXPECT_FALSE(MapLive(headers[1]));
    EXPECT_FALSE(MapLive(g_seen[1].asyncLoad));
}

TEST_F(AsyncEventsTest, ADownloadRaisesProgressEveryPassOnlyWithAProcessHook) {
    HTTP_REQ_CONTEXT* withHook = new HTTP_REQ_CONTEXT("http://a/big", 0, DownloadDone, nullptr, nullptr, false);
    // Without a process hook the context still gets its perFrame call but raises no progress
    // event, so the passes count four calls and two events.
    HTTP_REQ_CONTEXT* noHook = new HTTP_REQ_CONTEXT("http://a/quiet", 0, nullptr, nullptr, nullptr, false);
    HTTP_REQ_CONTEXT* inactive = new HTTP_REQ_CONTEXT("http://a/off", 0, DownloadDone, nullptr, nullptr, false);
    for (HTTP_REQ_CONTEXT* c : {withHook, noHook, inactive}) {
        c->state = HTTP_STATE_RECEIVING;
        c->contentLength = 100;
        c->perFrame = CountFrame;
    }
    inactive->active = 0;
    withHook->received = 40;

    HandleAsyncEvents();
    withHook->received = 90;
    HandleAsyncEvents();
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_perFrame, 4);  // two active contexts, two passes; the inactive one is skipped
    const double downloaded[2] = {40, 90};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const Seen& s = g_seen[static_cast<size_t>(pass)];
        EXPECT_EQ(s.subtype, 62);
        ASSERT_EQ(s.map.values.size(), 5u);
        ASSERT_NE(s.map.Find("id"), nullptr);
        EXPECT_EQ(s.map.Find("id")->real, withHook->id);
        ASSERT_NE(s.map.Find("status"), nullptr);
        // Status 1 marks a download still under way, so a handler can tell progress from the final
        // event, which shares subtype 62.
        EXPECT_EQ(s.map.Find("status")->real, 1.0);
        ASSERT_NE(s.map.Find("url"), nullptr);
        EXPECT_EQ(s.map.Find("url")->text, "http://a/big");
        ASSERT_NE(s.map.Find("contentLength"), nullptr);
        EXPECT_EQ(s.map.Find("contentLength")->real, 100.0);
        ASSERT_NE(s.map.Find("sizeDownloaded"), nullptr);
        EXPECT_EQ(s.map.Find("sizeDownloaded")->real, downloaded[pass]);
        EXPECT_FALSE(MapLive(s.asyncLoad));
    }
    EXPECT_EQ(BuiltinVar_GetAsyncLoad(), -1);
    // The contexts stay in the list until they complete (freed by Async_FreeAll).
}

// Kept by the hook because no event fires, so g_seen cannot supply the index of the map that must
// be freed.
int32_t g_madeMap = -1;
int32_t BelowSixty(HTTP_REQ_CONTEXT*, void*, int32_t* mapOut) {
    g_madeMap = Pairs("quiet", 0);
    *mapOut = g_madeMap;
    // One below 60, which does fire in the posting test, so this pins the boundary. The map is
    // handed over all the same.
    return 59;
}

TEST_F(AsyncEventsTest, AResultBelowSixtyFiresNothingButFreesTheMapAndCleansUp) {
    HTTP_REQ_CONTEXT* c = new TestRequest(nullptr, 0, BelowSixty, CountCleanup, nullptr, true);
    c->state = HTTP_STATE_COMPLETE;
    HandleAsyncEvents();
    EXPECT_TRUE(g_seen.empty());
    ASSERT_GE(g_madeMap, 0);
    EXPECT_FALSE(MapLive(g_madeMap));
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(BuiltinVar_GetAsyncLoad(), -1);
}

TEST_F(AsyncEventsTest, AnEventPostedByAHandlerRunsInTheSamePass) {
    g_onEvent = [](int subtype) {
        // The subtype check ends the chain: 75 posts one 70, and 70 posts nothing. Posting on
        // every event would keep feeding the same pass.
        if (subtype == 75) Async_PostMapEvent(Pairs("follow-up", 0), 70);
    };
    Async_PostMapEvent(Pairs("cause", 0), 75);
    HandleAsyncEvents();
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(Tag(g_seen[0]), "cause");
    EXPECT_EQ(Tag(g_seen[1]), "follow-up");
    EXPECT_EQ(g_seen[1].subtype, 70);
    EXPECT_TRUE(async_test::Pending().empty());
}

TEST_F(AsyncEventsTest, IgnoredSubtypesConsumeMapAndBufferAndRunNothing) {
    struct Case {
        int subtype;
        bool handler;  // whether an instance has the event
        bool runs;
    } cases[] = {
        {73, true, true}, {73, false, false}, {65, true, false}, {76, true, false}, {79, true, false},
        {59, true, false}, {81, true, false}, {80, true, true},
    };
    // Subtype 73 runs only if an instance has the event; 65, 76 and 79 are dropped even with one.
    // 59 and 81 lie just outside the range, while 80 at its edge runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        g_seen.clear();
        g_hasInstance = c.handler;
        const int32_t map = Pairs("data", 0);
        const int32_t buffer = Buffer_New(8, 0, 1);
        // Shows the buffer is live beforehand, so the null lookup after the pass means that the
        // dispatch freed it.
        ASSERT_NE(Buffer_Get(buffer), nullptr);
        Async_PostMapBufferEvent(map, buffer, c.subtype);
        const std::vector<async_test::Captured> pending = async_test::Pending();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].bufferIndex, buffer);
        HandleAsyncEvents();
        EXPECT_EQ(g_seen.size(), c.runs ? 1u : 0u);
        EXPECT_FALSE(MapLive(map));
        EXPECT_EQ(Buffer_Get(buffer), nullptr);
        EXPECT_TRUE(async_test::Pending().empty());
    }
}

TEST_F(AsyncEventsTest, EventsPostedOnAWorkerArriveInOrderOnTheMainThread) {
    // Being constexpr, it can be read in the worker's lambda without a capture.
    constexpr int kEvents = 40;
    std::thread worker([] {
        for (int i = 0; i < kEvents; ++i) Async_PostMapEvent(Pairs("worker", i), 72);
    });
    // Dispatch while the worker posts; each event arrives exactly once, in order.
    for (int spins = 0; spins < 100000 && g_seen.size() < static_cast<size_t>(kEvents); ++spins) HandleAsyncEvents();
    // After the join all 40 events are posted, so one more pass picks up those the loop missed,
    // even if it ran out of spins.
    worker.join();
    HandleAsyncEvents();
    ASSERT_EQ(g_seen.size(), static_cast<size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i) {
        const Seen& s = g_seen[static_cast<size_t>(i)];
        EXPECT_EQ(s.subtype, 72);
        EXPECT_EQ(Tag(s), "worker");
        ASSERT_NE(s.map.Find("n"), nullptr);
        // The worker numbered its events 0 to 39, so n equal to the position proves that none was
        // lost, repeated or reordered.
        EXPECT_EQ(s.map.Find("n")->real, i);
    }
    int32_t top = 0;
    // No live map may remain: 40 were made on the worker and the dispatch on this thread had to
    // destroy each one.
    EXPECT_EQ(DsMap_CountLive(&top, nullptr), 0);
}

TEST_F(AsyncEventsTest, RemovingARequestUnlinksAndDeletesIt) {
    HTTP_REQ_CONTEXT* c = new TestRequest("http://a/x", 4, DownloadDone, CountCleanup, nullptr, false);
    const int32_t header = c->headerMap;
    c->state = HTTP_STATE_COMPLETE;
    HTTP_RemoveRequest(c);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_cleanups, 0);  // the thread never started: the owner frees its own data
    EXPECT_FALSE(MapLive(header));
    // The context was marked complete, so if it were still linked this pass would raise its event
    // 62.
    HandleAsyncEvents();
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(AsyncEventsTest, FreeAllDropsEveryContextWithItsMapsAndBuffers) {
    const int32_t map = Pairs("left", 0);
    const int32_t bufferedMap = Pairs("left", 1);
    const int32_t buffer = Buffer_New(4, 0, 1);
    Async_PostMapEvent(map, 60);
    Async_PostMapBufferEvent(bufferedMap, buffer, 73);
    HTTP_REQ_CONTEXT* running = new TestRequest("http://a/run", 32, DownloadDone, CountCleanup, nullptr, false);
    // Still receiving, so Async_FreeAll has to drop a request that has not completed, not just
    // finished ones.
    running->state = HTTP_STATE_RECEIVING;
    const int32_t header = running->headerMap;

    Async_FreeAll();
    EXPECT_TRUE(async_test::Pending().empty());
    EXPECT_FALSE(MapLive(map));
    EXPECT_FALSE(MapLive(bufferedMap));
    EXPECT_FALSE(MapLive(header));
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
    // Unlike HTTP_RemoveRequest, Async_FreeAll does call the cleanup hook, once, for the single
    // request that has one.
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_EQ(g_destroyed, 1);
    HandleAsyncEvents();
    EXPECT_TRUE(g_seen.empty());
}

}  // namespace

}  // namespace AsyncEvents_test
