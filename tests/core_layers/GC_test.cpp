// The collector: scheduling switches, finalisers, incremental marking and the
// write barrier (stores through element addresses included), promotion and
// compaction, weak references, the root set, the write sink and the collector
// thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/ObjectBase.h"
#include "core/ScratchArena.h"
#include "core/ScriptRef.h"
#include "platform/Clock.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "world/Run_Main.h"

namespace GC_test {

namespace {

// The state the game-data loader leaves: a global object and the root
// container made while the chunks load (generation 4), the global object in
// generation 4's remembered set.
class GCTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock_SetSource(nullptr);
        Run_SetRunning(false);
        GC_SetHeadless(false);
        GC_Enable(true);
        GC_SetTargetFrameTime(GC_DEFAULT_TARGET_FRAME_TIME);
        GC_SetUseThreadRequested(true);
        GC_SetLoadingPhase(true);
        global = Struct_Create(nullptr);
        g_pGlobal = global;
        container = GC_CreateObjectContainer();
        global->AddObject("ObjectContainer", container);
        GC_SetGlobalObject(global);
        GC_SetLoadingPhase(false);
        stringsBefore = RefString_LiveCount();
    }

    void TearDown() override {
        GC_StopThread();
        Clock_SetSource(nullptr);
        Run_SetRunning(false);
        GC_Enable(true);
        GC_ReleaseRoots();
        GC_CollectAll();
        ZVObjectBase::DeletePooled();
        GC_Reset();
        EXPECT_EQ(GC_LiveCount(), 0) << "every object is freed once the roots are released";
        EXPECT_EQ(RefString_LiveCount(), stringsBefore);
    }

    // The objects the table holds now: for checking many objects at once,
    // since GC_IsInTable walks the whole table for each.
    static std::unordered_set<const ZVObjectBase*> TableContents() {
        std::unordered_set<const ZVObjectBase*> in;
        for (int32_t i = 0; i < GC_TableCapacity(); ++i)
            if (const ZVObjectBase* object = GC_TableSlot(i)) in.insert(object);
        return in;
    }

    // A root array of n structs, each holding a string member.
    RefDynamicArrayOfRValue* RootedStructs(int n, std::vector<ZVObjectBase*>* out = nullptr) {
        RefDynamicArrayOfRValue* array = Array_Create(n);
        GC_AddRoot(array);
        for (int i = 0; i < n; ++i) {
            ZVObjectBase* s = Struct_Create(nullptr);
            s->AddInt("n", i);
            Store(array, i, s);
            if (out != nullptr) out->push_back(s);
        }
        return array;
    }

    static void Store(RefDynamicArrayOfRValue* array, int i, ZVObjectBase* object) {
        RValue* item = array->GetItem(i);
        item->obj = object;
        item->kind = VALUE_STRUCT;
        GC_WriteBarrier(array, object);
    }

    ZVObjectBase* global = nullptr;
    ZVObjectBase* container = nullptr;
    int64_t stringsBefore = 0;
};

int g_disposeCalls = 0;
ZVObjectBase* g_disposeSelf = nullptr;
// Every dropped struct left the table, but for those whose address a struct
// made during the sweep took again.
void ExpectGarbageFreed(const std::vector<ZVObjectBase*>& garbage, const std::vector<ZVObjectBase*>& made) {
    for (ZVObjectBase* g : garbage)
        if (std::find(made.begin(), made.end(), g) == made.end()) {
            EXPECT_FALSE(GC_IsInTable(g));
        }
}

bool g_disposeSawLiveMember = false;

void CountDispose(RValue&, CInstance* self, CInstance*, int, RValue*) {
    ++g_disposeCalls;
    g_disposeSelf = reinterpret_cast<ZVObjectBase*>(self);
    // The dying struct's members must still be intact while it runs.
    RValue* member = g_disposeSelf->FindVariable(Variable_GetOrAddId("payload"));
    g_disposeSawLiveMember = member != nullptr && member->Kind() == VALUE_STRING &&
                             std::string(member->AsString()) == "still here";
}

// ---------------------------------------------------------------------------

TEST_F(GCTest, DisabledCollectorRunsNoStepUntilACollectionIsRequested) {
    struct Case {
        const char* name;
        int generation;
    };
    const Case cases[] = {{"scheduled step", -1}, {"explicit generation 0", 0}, {"explicit generation 4", 4}};
    GC_Enable(false);
    ZVObjectBase* garbage = Struct_Create(nullptr);
    const int32_t frame = GC_GetFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GC_Collect(c.generation);
        EXPECT_TRUE(GC_IsInTable(garbage));
        EXPECT_FALSE(GC_IsMarking());
        EXPECT_FALSE(GC_StepCompleted());
        EXPECT_EQ(GC_GetFrame(), frame);
    }
    GC_RequestCollect();
    EXPECT_EQ(GC_GetNextGeneration(), 3);
    GC_Collect(-1);
    EXPECT_TRUE(GC_StepCompleted());
    EXPECT_EQ(GC_GetLastCollected(), 3);
    EXPECT_FALSE(GC_IsInTable(garbage));
    EXPECT_FALSE(GC_IsCollectRequested());
    // The request is used up: the collector is still disabled.
    ZVObjectBase* more = Struct_Create(nullptr);
    GC_Collect(-1);
    EXPECT_TRUE(GC_IsInTable(more));
}

TEST_F(GCTest, ProtectScopesNestAndPopWhatTheyPushed) {
    const int before = GC_ProtectedCount();
    {
        GCProtectScope outer(container);
        EXPECT_EQ(GC_ProtectedCount(), before + 1);
        {
            // A null entry says "no holder" for the inner scope.
            GCProtectScope inner(nullptr);
            EXPECT_EQ(GC_ProtectedCount(), before + 2);
            EXPECT_EQ(GC_TopProtected(), nullptr);
            EXPECT_EQ(GC_TopProtectedFast(), nullptr);
        }
        EXPECT_EQ(GC_TopProtected(), container);
        EXPECT_EQ(GC_TopProtectedFast(), container) << "the inline test sees the stack as it is";
    }
    EXPECT_EQ(GC_ProtectedCount(), before);
    EXPECT_EQ(g_GCProtectedCount, GC_ProtectedCount());
}

TEST_F(GCTest, HeadlessCollectAllDoesNothing) {
    ZVObjectBase* garbage = Struct_Create(nullptr);
    GC_SetHeadless(true);
    EXPECT_FALSE(GC_IsEnabled());
    GC_CollectAll();
    EXPECT_TRUE(GC_IsInTable(garbage));
    GC_SetHeadless(false);
    GC_CollectAll();
    EXPECT_FALSE(GC_IsInTable(garbage));
    EXPECT_FALSE(GC_IsEnabled()) << "the enabled flag is restored after the full collection";
}

TEST_F(GCTest, DisposeRunsInOneCycleAndTheObjectIsFreedInALaterOne) {
    Run_SetRunning(true);
    g_disposeCalls = 0;
    ZVObjectBase* method = JS_CreateNativeFunction(CountDispose, 0, false);
    ZVObjectBase* object = Struct_Create(nullptr);
    object->AddObject("@@Dispose@@", method);
    object->AddString("payload", "still here");

    GC_Collect(0);
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_EQ(g_disposeSelf, object);
    EXPECT_TRUE(g_disposeSawLiveMember);
    EXPECT_TRUE(GC_IsInTable(object)) << "nothing is swept in a cycle that ran finalisers";
    EXPECT_TRUE(GC_IsInTable(method));
    EXPECT_NE(object->flags & OBJECT_FLAG_DISPOSED, 0u);

    GC_Collect(0);
    EXPECT_EQ(g_disposeCalls, 1) << "a disposed object is not disposed again";
    EXPECT_FALSE(GC_IsInTable(object));
    EXPECT_FALSE(GC_IsInTable(method));
}

TEST_F(GCTest, DisposeIsSkippedWhileTheGameIsNotRunning) {
    g_disposeCalls = 0;
    ZVObjectBase* object = Struct_Create(nullptr);
    object->AddObject("@@Dispose@@", JS_CreateNativeFunction(CountDispose, 0, false));
    GC_Collect(0);
    EXPECT_EQ(g_disposeCalls, 0);
    EXPECT_FALSE(GC_IsInTable(object));
}

TEST_F(GCTest, ReachableObjectRegainsItsFinaliserWhenMarkedAgain) {
    Run_SetRunning(true);
    g_disposeCalls = 0;
    ZVObjectBase* object = Struct_Create(nullptr);
    object->AddObject("@@Dispose@@", JS_CreateNativeFunction(CountDispose, 0, false));
    GC_Collect(0);
    ASSERT_EQ(g_disposeCalls, 1);
    GC_AddRoot(object);  // resurrected: the next mark clears the disposed flag
    GC_Collect(0);
    EXPECT_EQ(object->flags & OBJECT_FLAG_DISPOSED, 0u);
    GC_RemoveRoot(object);
    GC_Collect(4);
    EXPECT_EQ(g_disposeCalls, 2);
    GC_Collect(4);
    EXPECT_FALSE(GC_IsInTable(object));
}

TEST_F(GCTest, DisposeMemberOfAPlainStructRunsBeforeAnythingIsFreed) {
    GC_SetUseThreadRequested(false);
    GC_Collect(0);  // the thread switch is taken over when a mark ends
    struct Case {
        const char* name;
        bool onPrototype;
    };
    for (const Case c : {Case{"own member", false}, Case{"member of a rooted prototype", true}}) {
        SCOPED_TRACE(c.name);
        g_disposeCalls = 0;
        g_disposeSelf = nullptr;
        // The method is made first, so it lies before the struct in the sweep
        // and dies in the same cycle when it is the struct's own member.
        ZVObjectBase* method = JS_CreateNativeFunction(CountDispose, 0, false);
        ZVObjectBase* object = Struct_Create(nullptr);
        object->AddString("payload", "still here");
        ZVObjectBase* proto = nullptr;
        if (c.onPrototype) {
            proto = Struct_Create(nullptr);
            proto->AddObject("dispose", method);
            GC_AddRoot(proto);
            object->prototype = proto;
            GC_WriteBarrier(object, proto);
        } else {
            object->AddObject("dispose", method);
        }
        GC_Collect(4);
        EXPECT_EQ(g_disposeCalls, 1);
        EXPECT_EQ(g_disposeSelf, object);
        EXPECT_TRUE(g_disposeSawLiveMember);
        EXPECT_FALSE(GC_IsInTable(object));
        EXPECT_EQ(GC_IsInTable(method), c.onPrototype);
        if (proto != nullptr) GC_RemoveRoot(proto);
    }
}

TEST_F(GCTest, ScheduledStepsNeverCollectGenerationFour) {
    GC_SetLoadingPhase(true);
    ZVObjectBase* oldGarbage = Struct_Create(nullptr);
    GC_SetLoadingPhase(false);
    ASSERT_EQ(oldGarbage->generation, 4);
    GC_SetTargetFrameTime(1000000000);  // every scheduled step completes its cycle

    std::vector<ZVObjectBase*> live;
    RefDynamicArrayOfRValue* roots = RootedStructs(400, &live);
    int highest = 0;
    for (int frame = 0; frame < 200; ++frame) {
        // Churn: replace a quarter of the rooted structs each frame.
        for (int i = 0; i < 100; ++i) Store(roots, (frame * 100 + i) % 400, Struct_Create(nullptr));
        for (int i = 0; i < 300; ++i) Struct_Create(nullptr);
        GC_Collect(-1);
        ASSERT_TRUE(GC_StepCompleted());
        ASSERT_LE(GC_GetLastCollected(), 3);
        ASSERT_LE(GC_GetNextGeneration(), 3);
        highest = std::max(highest, GC_GetLastCollected());
        ASSERT_TRUE(GC_IsInTable(oldGarbage));
    }
    EXPECT_EQ(highest, 3) << "the schedule reached the oldest generation it may pick";

    GC_Collect(4);
    EXPECT_TRUE(GC_StepCompleted());
    EXPECT_FALSE(GC_IsMarking());
    EXPECT_EQ(GC_GetLastCollected(), 4);
    EXPECT_FALSE(GC_IsInTable(oldGarbage));
}

TEST_F(GCTest, IncrementalMarkKeepsNewObjectsAndHonoursTheWriteBarrier) {
    std::vector<ZVObjectBase*> live;
    RootedStructs(4000, &live);
    ZVObjectBase* holder = live.back();  // among the last to be marked
    ZVObjectBase* young = Struct_Create(nullptr);
    holder->AddObject("young", young);
    ZVObjectBase* garbageBefore = Struct_Create(nullptr);

    ManualClock clock(0);
    clock.SetStepPerRead(60);
    Clock_SetSource(&clock);
    GC_Collect(-1);
    ASSERT_TRUE(GC_IsMarking()) << "the step stopped at its deadline";
    EXPECT_FALSE(GC_StepCompleted());
    EXPECT_EQ(GC_CollectingGeneration(), 0);

    int32_t start = 0;
    int32_t end = 0;
    GC_GetRange(&start, &end);
    std::vector<ZVObjectBase*> created;
    for (int i = 0; i < 300; ++i) {
        ZVObjectBase* s = Struct_Create(nullptr);
        EXPECT_TRUE(s->tableIndex < start || s->tableIndex >= end) << "index " << s->tableIndex;
        created.push_back(s);
    }
    // An old object takes the young one; its only other holder lets go.
    global->AddObject("kept", young);
    holder->AddObject("young", nullptr);

    int steps = 1;
    while (GC_IsMarking() && steps < 100000) {
        GC_Collect(-1);
        ++steps;
    }
    ASSERT_FALSE(GC_IsMarking());
    EXPECT_GT(steps, 2) << "the mark was spread over several steps";
    EXPECT_TRUE(GC_IsInTable(young)) << "the write barrier kept the young object";
    const auto inTable = TableContents();
    for (ZVObjectBase* s : created) EXPECT_TRUE(inTable.count(s));
    for (ZVObjectBase* s : live) ASSERT_TRUE(inTable.count(s));
    EXPECT_FALSE(GC_IsInTable(garbageBefore));

    Clock_SetSource(nullptr);
    GC_Collect(0);
    for (ZVObjectBase* s : created) EXPECT_FALSE(GC_IsInTable(s)) << "the next cycle frees them";
    EXPECT_TRUE(GC_IsInTable(young));
}

TEST_F(GCTest, AnExplicitCollectionAbandonsAnIncrementalMark) {
    RootedStructs(3000);
    ZVObjectBase* garbage = Struct_Create(nullptr);
    ManualClock clock(0);
    clock.SetStepPerRead(60);
    Clock_SetSource(&clock);
    GC_Collect(-1);
    ASSERT_TRUE(GC_IsMarking());
    GC_Collect(1);
    EXPECT_FALSE(GC_IsMarking());
    EXPECT_TRUE(GC_StepCompleted());
    EXPECT_EQ(GC_GetLastCollected(), 1);
    EXPECT_FALSE(GC_IsInTable(garbage));
}

TEST_F(GCTest, GenerationTwoCollectionPromotesAndCompacts) {
    RefDynamicArrayOfRValue* roots = Array_Create(40);
    GC_AddRoot(roots);
    std::vector<ZVObjectBase*> survivors;
    for (int i = 0; i < 40; ++i) {
        Struct_Create(nullptr);  // garbage between the survivors leaves holes
        Struct_Create(nullptr);
        ZVObjectBase* s = Struct_Create(nullptr);
        Store(roots, i, s);
        survivors.push_back(s);
    }
    GC_Collect(2);
    for (ZVObjectBase* s : survivors) ASSERT_EQ(s->generation, 1);
    EXPECT_EQ(roots->generation, 1);

    ZVObjectBase* young = Struct_Create(nullptr);
    global->AddObject("young", young);
    ASSERT_EQ(young->generation, 0);
    GC_Collect(2);
    EXPECT_EQ(young->generation, 1) << "generation 0 survivors move up";
    for (ZVObjectBase* s : survivors) EXPECT_EQ(s->generation, 1) << "generation 1 stays";

    int32_t lo = INT32_MAX;
    int32_t hi = -1;
    for (ZVObjectBase* s : survivors) {
        lo = std::min(lo, s->tableIndex);
        hi = std::max(hi, s->tableIndex);
    }
    for (int32_t i = lo; i <= hi; ++i) EXPECT_NE(GC_TableSlot(i), nullptr) << "hole at " << i;
    for (int32_t i = 0; i < GC_TableCapacity(); ++i) {
        ZVObjectBase* o = GC_TableSlot(i);
        if (o != nullptr) {
            ASSERT_EQ(o->tableIndex, i);
        }
    }
    // Compaction keeps the objects reachable and collectable.
    GC_Collect(4);
    const auto inTable = TableContents();
    for (ZVObjectBase* s : survivors) EXPECT_TRUE(inTable.count(s));
}

// A cycle over 1e5 live structs with 1e5 dead ones between them: once its
// mark is done, the sweep (and, without the collector thread, the freeing of
// what it found) is spread over many steps, each within the step's budget,
// while the program allocates and stores between them. The test clock makes
// every read pass 60 us, so a step passes its 100 us deadline after a fixed
// amount of work.
TEST_F(GCTest, SweepOfAHundredThousandObjectsIsSpreadOverBoundedSteps) {
    constexpr int kLive = 100000;
    // A step after the mark does 256 units of work before it first reads the
    // clock, then reads it every 32; the second read is past the deadline.
    constexpr int32_t kStepBound = 512;
    struct Case {
        const char* name;
        bool thread;
    };
    for (const Case c : {Case{"freed on the main thread", false}, Case{"handed to the collector thread", true}}) {
        SCOPED_TRACE(c.name);
        if (c.thread) GC_StartThread();
        GC_SetUseThreadRequested(c.thread);
        GC_Collect(0);  // the switch is taken over when a mark ends
        ASSERT_EQ(GC_GetUseThread(), c.thread);

        RefDynamicArrayOfRValue* roots = Array_Create(kLive);
        GC_AddRoot(roots);
        std::vector<ZVObjectBase*> live;
        for (int i = 0; i < kLive; ++i) {
            live.push_back(Struct_Create(nullptr));
            Store(roots, i, live.back());
            Struct_Create(nullptr)->AddInt("dead", i);
        }
        const int32_t liveBefore = GC_LiveCount();

        ManualClock clock(0);
        clock.SetStepPerRead(60);
        Clock_SetSource(&clock);
        std::vector<ZVObjectBase*> made;
        int steps = 0;
        int sweepSteps = 0;
        int64_t freed = 0;
        do {
            const int32_t before = GC_LiveCount();
            GC_Collect(-1);
            ++steps;
            const GCStepWork work = GC_GetLastStepWork();
            freed += work.freed;
            if (work.swept > 0 || GC_IsSweeping()) {
                ++sweepSteps;
                ASSERT_LE(work.swept, kStepBound) << "table slots swept in step " << steps;
                ASSERT_LE(work.freed, kStepBound) << "objects freed in step " << steps;
                ASSERT_LE(work.released, kStepBound) << "objects released in step " << steps;
                ASSERT_LE(work.compacted, kStepBound) << "table slots compacted in step " << steps;
            }
            ASSERT_LE(before - GC_LiveCount(), kStepBound) << "objects left the table in step " << steps;
            // The program goes on between the steps: a new struct stored into an old one.
            made.push_back(Struct_Create(nullptr));
            live[static_cast<size_t>(steps) % live.size()]->AddObject("child", made.back());
        } while (GC_IsMarking() && steps < 1000000);
        Clock_SetSource(nullptr);
        ASSERT_FALSE(GC_IsMarking());
        EXPECT_GT(sweepSteps, 2 * kLive / kStepBound) << "the sweep was spread over many steps";
        EXPECT_EQ(freed, kLive) << "every dead struct was found";
        EXPECT_EQ(GC_LiveCount(), liveBefore - kLive + static_cast<int32_t>(made.size()));
        for (ZVObjectBase* s : live) ASSERT_EQ(GC_TableSlot(s->tableIndex), s);
        for (ZVObjectBase* s : made) ASSERT_EQ(GC_TableSlot(s->tableIndex), s) << "made while the cycle ran";
        RecordProperty(c.thread ? "steps_with_thread" : "steps_without_thread", steps);

        GC_RemoveRoot(roots);
        GC_Collect(4);
        if (c.thread) GC_StopThread();
    }
}

// A scheduled step that owes more work than it can do stops, whatever phase it
// is in, by its 0.5 ms limit from the clock as it entered it (with the few
// reads that close it, well within a 1 ms frame): the work before its first
// deadline test (taking back, pending stores, the bitmap) counts, and so do the
// reads that close it. The test clock passes 10 us at every read, so a step's
// span is the clock's advance over it; the program makes far more garbage
// between the steps than a step's budget pays for, so steps hit the limit.
TEST_F(GCTest, ScheduledStepsEndByTheirLimitInEveryPhase) {
    std::vector<ZVObjectBase*> live;
    RootedStructs(20000, &live);
    GC_SetUseThreadRequested(false);
    GC_Collect(4);  // the thread switch is taken over; the standing heap is old

    ManualClock clock(0);
    clock.SetStepPerRead(10);
    Clock_SetSource(&clock);
    const int32_t cyclesBefore = GC_GetFrame();
    int64_t longest = 0;
    int limited = 0;  // steps that ran to the limit
    bool sawSweep = false;
    for (int step = 0; step < 4000 && GC_GetFrame() - cyclesBefore < 4; ++step) {
        for (int i = 0; i < 1000; ++i) {
            ZVObjectBase* garbage = Struct_Create(nullptr);
            garbage->AddInt("n", i);
        }
        // A few new structs into old ones, so the write barrier and the
        // remembered sets take part.
        for (int i = 0; i < 8; ++i)
            live[static_cast<size_t>(step * 131 + i * 977) % live.size()]->AddObject("child", Struct_Create(nullptr));
        const int64_t before = clock.Peek();
        GC_Collect(-1);
        const int64_t span = clock.Peek() - before;
        longest = std::max(longest, span);
        if (span >= 450) ++limited;
        sawSweep = sawSweep || GC_IsSweeping();
        ASSERT_LE(span, 600) << "step " << step;
    }
    Clock_SetSource(nullptr);
    EXPECT_GE(GC_GetFrame() - cyclesBefore, 4) << "the cycles kept going";
    EXPECT_GT(limited, 0) << "some steps ran to the limit (longest " << longest << " us)";
    EXPECT_TRUE(sawSweep);
    const auto inTable = TableContents();
    for (ZVObjectBase* s : live) ASSERT_TRUE(inTable.count(s));
}

// The mark of an array of 1e5 structs is spread over many steps: a step reads
// a bounded number of its elements, and the array waits, still gray, with its
// cursor for the next step. Between the steps the program stores new structs
// into elements the mark has already read and into ones it has not reached
// yet, and into the structs themselves: all of them must survive the cycle.
// The test clock makes every read pass 60 us, so a step passes its hard
// deadline after a fixed number of reads.
TEST_F(GCTest, MarkOfAHundredThousandElementArrayIsSpreadOverBoundedSteps) {
    constexpr int kLive = 100000;
    // Each read of the clock follows at most one slice of 256 elements (or 32
    // objects); the step ends within about 17 reads.
    constexpr int32_t kStepBound = 8192;
    std::vector<ZVObjectBase*> elements;
    RefDynamicArrayOfRValue* roots = RootedStructs(kLive, &elements);
    std::vector<ZVObjectBase*> garbage;
    for (int i = 0; i < 100; ++i) garbage.push_back(Struct_Create(nullptr));

    // Elements the mark has reached: queued (gray) or already marked. The
    // epoch is read once per walk: a walk runs between steps.
    auto reachedIn = [&](int i, auto epoch) {
        const ZVObjectBase* e = roots->items[i].obj;
        return (e->flags & OBJECT_FLAG_GRAY) != 0 || e->markEpoch == epoch;
    };
    auto reachedCount = [&]() {
        const auto epoch = GC_GetEpoch();
        int n = 0;
        for (int i = 0; i < kLive; ++i) n += reachedIn(i, epoch) ? 1 : 0;
        return n;
    };

    ASSERT_FALSE(GC_IsMarking());

    ManualClock clock(0);
    clock.SetStepPerRead(60);
    Clock_SetSource(&clock);
    std::vector<ZVObjectBase*> made;
    int steps = 0;
    int scanSteps = 0;
    int64_t scanned = 0;
    int before = 0;
    bool storedBehind = false;
    bool storedAhead = false;
    do {
        GC_Collect(-1);
        ++steps;
        const GCStepWork work = GC_GetLastStepWork();
        ASSERT_LE(work.scanned, kStepBound) << "elements read in step " << steps;
        ASSERT_LE(work.marked, kStepBound) << "objects marked in step " << steps;
        scanned += work.scanned;
        if (work.scanned > 0) ++scanSteps;
        if (!GC_IsMarking()) break;
        if (before < kLive) {  // until the mark has reached every element
            const int now = reachedCount();
            ASSERT_LE(now - before, kStepBound) << "elements reached in step " << steps;
            before = now;
        }

        // New structs into an element behind the mark's cursor and one ahead of it.
        int behind = -1;
        int ahead = -1;
        const auto epoch = GC_GetEpoch();
        for (int i = 0; i < kLive; i += 97) {
            if (reachedIn(i, epoch)) behind = i;
            else if (ahead < 0) ahead = i;
        }
        for (const int i : {behind, ahead}) {
            if (i < 0) continue;
            made.push_back(Struct_Create(nullptr));
            Store(roots, i, made.back());
            // The struct it replaced drops out of the array but stays reachable
            // through the other held structs.
            elements[static_cast<size_t>(i)] = made.back();
        }
        storedBehind = storedBehind || behind >= 0;
        storedAhead = storedAhead || ahead >= 0;
        // And a new struct into an old one.
        made.push_back(Struct_Create(nullptr));
        elements[static_cast<size_t>(steps * 131) % elements.size()]->AddObject("child", made.back());
    } while (steps < 1000000);
    Clock_SetSource(nullptr);
    ASSERT_FALSE(GC_IsMarking());
    EXPECT_TRUE(storedBehind);
    EXPECT_TRUE(storedAhead);
    EXPECT_GE(scanned, kLive) << "every element was read";
    EXPECT_GT(scanSteps, kLive / kStepBound) << "the array's mark was spread over many steps";
    const auto inTable = TableContents();
    for (ZVObjectBase* s : made) ASSERT_TRUE(inTable.count(s)) << "made while the array was marked";
    for (int i = 0; i < kLive; ++i) ASSERT_TRUE(inTable.count(roots->items[i].obj)) << "element " << i;
    ExpectGarbageFreed(garbage, made);
    RecordProperty("steps", steps);

    GC_RemoveRoot(roots);
    GC_Collect(4);
}

// Compiled code stores through element addresses without the write barrier;
// the next step reports what the noted elements then hold. A store into an
// old array of 1e5 elements must cost that step the store's card of elements,
// not the whole array, and what was stored into any card (the first, one in
// the middle, the last, which is partial) must be kept by the next young
// collection: only the report puts it in generation 0's remembered set.
TEST_F(GCTest, ElementStoreIntoALargeOldArrayReportsOnlyItsCard) {
    constexpr int kLength = 100000;
    static_assert(kLength % GC_ELEMENT_CARD != 0, "the last card is partial");
    GC_SetLoadingPhase(true);
    RValue local;  // a value compiled code holds
    local.arr = Array_Create(kLength);
    local.flags = 0;
    local.kind = VALUE_ARRAY;
    GC_AddRoot(local.arr);
    GC_SetLoadingPhase(false);
    ASSERT_GT(local.arr->generation, 0);
    GC_Collect(4);
    ASSERT_EQ(GC_GetNextGeneration(), 0);

    struct Case {
        int index;
        int32_t cardLength;
    };
    const Case cases[] = {
        {0, GC_ELEMENT_CARD},
        {kLength / 2 + 5, GC_ELEMENT_CARD},
        {kLength - 1, kLength % GC_ELEMENT_CARD},
    };
    std::vector<ZVObjectBase*> stored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        RValue young;
        Struct_Create(&young)->AddInt("index", c.index);
        stored.push_back(young.obj);
        Array_GetElementForWrite(&local, c.index)->Assign(young);
        Array_GetElementForWrite(&local, c.index + 1 < kLength ? c.index + 1 : c.index - 1);  // same card, noted twice
        GC_Collect(-1);
        EXPECT_EQ(GC_GetLastStepWork().flushed, c.cardLength) << "elements read to report the store";
        EXPECT_TRUE(GC_GetGeneration(0)->IsRemembered(young.obj));
        GC_Collect(-1);
        EXPECT_EQ(GC_GetLastStepWork().flushed, 0) << "a card is reported once";
    }
    ZVObjectBase* garbage = Struct_Create(nullptr);
    GC_Collect(0);
    EXPECT_FALSE(GC_IsInTable(garbage)) << "the young collection ran";
    for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_TRUE(GC_IsInTable(stored[i])) << "struct stored at " << cases[i].index;
        EXPECT_EQ(local.arr->GetItem(cases[i].index)->obj, stored[i]);
    }
}

// The store path skips the collector for a store into the card it noted
// last. A step takes the noted cards; a store into that same card after the
// step must be noted again, or what it stored would go unreported.
TEST_F(GCTest, StoreIntoTheCardNotedBeforeAStepIsNotedAgainAfterIt) {
    GC_SetLoadingPhase(true);
    RValue local;
    local.arr = Array_Create(1000);
    local.flags = 0;
    local.kind = VALUE_ARRAY;
    GC_AddRoot(local.arr);
    GC_SetLoadingPhase(false);
    ASSERT_GT(local.arr->generation, 0);
    GC_Collect(4);
    std::vector<ZVObjectBase*> stored;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RValue young;
        Struct_Create(&young)->AddInt("round", round);
        stored.push_back(young.obj);
        Array_GetElementForWrite(&local, 3 + round)->Assign(young);  // the same card every round
        GC_Collect(-1);
        EXPECT_EQ(GC_GetLastStepWork().flushed, GC_ELEMENT_CARD) << "the card was noted again";
        EXPECT_TRUE(GC_GetGeneration(0)->IsRemembered(young.obj));
    }
    GC_Collect(0);
    for (size_t i = 0; i < stored.size(); ++i) EXPECT_TRUE(GC_IsInTable(stored[i])) << i;
}

// Generation 0's remembered set holds 1e5 young structs, each stored into an
// old one. A young cycle shades the set from a cursor in slices, each followed
// by marking: no step reaches more than a bounded number of the young
// structs, and the set's shading spreads over many steps. Between the steps
// the program moves young structs from one old holder to another and stores
// new ones into old holders: every young struct held must survive, and the
// garbage made before the cycle must not. The test clock makes every read
// pass 60 us, so a step passes its hard deadline after a fixed number of reads.
TEST_F(GCTest, RememberedSetOfAHundredThousandIsShadedOverBoundedSteps) {
    constexpr int kLive = 100000;
    constexpr int32_t kStepBound = 8192;
    std::vector<ZVObjectBase*> holders;
    RefDynamicArrayOfRValue* roots = RootedStructs(kLive, &holders);
    GC_Collect(4);  // the holders are old now
    ASSERT_GT(holders[0]->generation, 0);
    ASSERT_EQ(GC_GetNextGeneration(), 0);
    const int childId = Variable_GetOrAddId("child");
    std::vector<ZVObjectBase*> children(kLive);
    for (int i = 0; i < kLive; ++i) {
        children[static_cast<size_t>(i)] = Struct_Create(nullptr);
        holders[static_cast<size_t>(i)]->AddObject("child", children[static_cast<size_t>(i)]);
    }
    ASSERT_GE(GC_GetGeneration(0)->rememberedSet.Used(), kLive);
    std::vector<ZVObjectBase*> garbage;
    for (int i = 0; i < 100; ++i) garbage.push_back(Struct_Create(nullptr));

    auto reachedCount = [&]() {
        int n = 0;
        for (ZVObjectBase* c : children) n += (c->flags & OBJECT_FLAG_GRAY) != 0 || c->markEpoch == GC_GetEpoch() ? 1 : 0;
        return n;
    };
    ManualClock clock(0);
    clock.SetStepPerRead(60);
    Clock_SetSource(&clock);
    int steps = 0;
    int shadingSteps = 0;
    int before = 0;
    std::vector<ZVObjectBase*> made;
    do {
        GC_Collect(-1);
        ++steps;
        const GCStepWork work = GC_GetLastStepWork();
        ASSERT_LE(work.remembered, kStepBound) << "remembered entries read in step " << steps;
        if (work.remembered > 0) ++shadingSteps;
        if (!GC_IsMarking()) break;
        if (before < kLive && !GC_IsSweeping()) {
            const int now = reachedCount();
            ASSERT_LE(now - before, kStepBound) << "young structs reached in step " << steps;
            before = now;
        }
        // A young struct moves to another old holder; a new one goes into an old holder.
        const size_t from = static_cast<size_t>(steps * 7919) % holders.size();
        const size_t to = static_cast<size_t>(steps * 104729 + 1) % holders.size();
        const RValue* moved = holders[from]->FindVariable(childId);
        if (moved != nullptr && moved->Kind() == VALUE_STRUCT && from != to) {
            ZVObjectBase* child = moved->obj;
            holders[to]->AddObject("child", child);
            holders[from]->AddObject("child", nullptr);
            made.push_back(Struct_Create(nullptr));
            holders[from]->AddObject("child", made.back());
        }
    } while (steps < 1000000);
    Clock_SetSource(nullptr);
    ASSERT_FALSE(GC_IsMarking());
    EXPECT_GT(shadingSteps, kLive / kStepBound) << "the set's shading was spread over many steps";
    for (ZVObjectBase* h : holders) {
        const RValue* child = h->FindVariable(childId);
        ASSERT_NE(child, nullptr);
        if (child->Kind() == VALUE_STRUCT) {
            ASSERT_EQ(GC_TableSlot(child->obj->tableIndex), child->obj) << "a held young struct was freed";
        }
    }
    ExpectGarbageFreed(garbage, made);
    RecordProperty("steps", steps);

    GC_RemoveRoot(roots);
    GC_Collect(4);
}

// A collection of generation 2 moves generation 0's remembered set up into
// generation 1's; with 1e5 members in each, the merge runs in the
// compaction's slices. Each step reads a bounded number of entries, and
// objects taken out of the sets between the steps (explicitly, while their
// entries wait to be merged or after) are in no set afterwards; every other
// young struct and its old holder end in generation 1's set.
TEST_F(GCTest, RememberedSetsMoveUpAGenerationInBoundedSteps) {
    constexpr int kLive = 100000;
    constexpr int32_t kStepBound = 8192;
    std::vector<ZVObjectBase*> holders;
    RefDynamicArrayOfRValue* roots = RootedStructs(kLive, &holders);
    GC_Collect(4);
    GC_Collect(4);  // the holders are in generation 2 now
    ASSERT_EQ(holders[0]->generation, 2);
    std::vector<ZVObjectBase*> children;
    for (int i = 0; i < kLive; ++i) {
        children.push_back(Struct_Create(nullptr));
        holders[static_cast<size_t>(i)]->AddObject("child", children.back());
    }
    // The children are in generation 0's set, their holders in generation 1's.
    ASSERT_TRUE(GC_GetGeneration(0)->IsRemembered(children[0]));
    ASSERT_TRUE(GC_GetGeneration(1)->IsRemembered(holders[0]));

    ManualClock clock(0);
    clock.SetStepPerRead(60);
    Clock_SetSource(&clock);
    int steps = 0;
    int mergeSteps = 0;
    int64_t merged = 0;
    std::vector<size_t> removed;
    do {
        GC_CollectGenerations(2, GC_GetFrame(), false);
        ++steps;
        const GCStepWork work = GC_GetLastStepWork();
        ASSERT_LE(work.remembered, kStepBound) << "remembered entries read in step " << steps;
        ASSERT_LE(work.compacted, kStepBound) << "table slots compacted in step " << steps;
        if (work.compacted > 0 || work.remembered > 0) ++mergeSteps;
        merged += work.remembered;
        if (!GC_IsMarking()) break;
        // Now and then a young struct leaves the remembered sets explicitly.
        if (steps % 5 == 0) {
            const size_t k = static_cast<size_t>(steps * 7919) % children.size();
            GC_RemoveFromRememberedSets(children[k]);
            removed.push_back(k);
        }
    } while (steps < 1000000);
    Clock_SetSource(nullptr);
    ASSERT_FALSE(GC_IsMarking());
    EXPECT_GE(merged, kLive) << "entries merged";
    EXPECT_GT(mergeSteps, kLive / kStepBound) << "the merge was spread over many steps";
    EXPECT_EQ(GC_GetGeneration(0)->rememberedSet.Used(), 0);
    std::vector<char> wasRemoved(children.size(), 0);
    for (size_t k : removed) wasRemoved[k] = 1;
    for (size_t i = 0; i < children.size(); ++i) {
        ASSERT_EQ(GC_TableSlot(children[i]->tableIndex), children[i]);
        ASSERT_EQ(children[i]->generation, 1);
        ASSERT_EQ(GC_GetGeneration(1)->rememberedSet.Contains(children[i]), wasRemoved[i] == 0) << "child " << i;
        for (int g = 0; g < GC_GENERATION_COUNT; ++g) {
            if (g == 1) continue;
            ASSERT_FALSE(GC_GetGeneration(g)->rememberedSet.Contains(children[i])) << "child " << i;
        }
        ASSERT_TRUE(GC_GetGeneration(1)->rememberedSet.Contains(holders[i])) << "holder " << i;
    }

    GC_RemoveRoot(roots);
    GC_Collect(4);
}

// A collection of generation 1 condemns young arrays that old structs held
// until the program dropped them: the arrays leave generation 0's remembered
// set, whose entries are compacted before the arrays are deleted (with and
// without the collector thread), so no entry names a deleted array and the
// set's next readings touch none (AddressSanitizer would see it).
TEST_F(GCTest, CondemnedObjectsLeaveTheRememberedSetsBeforeTheyAreFreed) {
    constexpr int kCount = 5000;
    for (const bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "with the collector thread" : "without");
        if (thread) GC_StartThread();
        GC_SetUseThreadRequested(thread);
        std::vector<ZVObjectBase*> holders;
        RefDynamicArrayOfRValue* roots = RootedStructs(kCount, &holders);
        GC_Collect(4);
        std::vector<const void*> dropped;
        for (int i = 0; i < kCount; ++i) {
            RValue array;
            array.arr = Array_Create(2);
            array.flags = 0;
            array.kind = VALUE_ARRAY;
            holders[static_cast<size_t>(i)]->AddRValue("list", &array);
            if (i % 2 == 0) dropped.push_back(array.arr);
        }
        ASSERT_GE(GC_GetGeneration(0)->rememberedSet.Used(), kCount);
        for (int i = 0; i < kCount; i += 2) holders[static_cast<size_t>(i)]->AddReal("list", 0);

        ManualClock clock(0);
        clock.SetStepPerRead(60);
        Clock_SetSource(&clock);
        int steps = 0;
        do {
            GC_CollectGenerations(1, GC_GetFrame(), false);
            ++steps;
        } while (GC_IsMarking() && steps < 100000);
        Clock_SetSource(nullptr);
        ASSERT_FALSE(GC_IsMarking());
        GC_WaitForThread();
        GCRememberedSet& set = GC_GetGeneration(0)->rememberedSet;
        EXPECT_EQ(set.Used(), kCount / 2);
        std::vector<const void*> entries;
        for (int32_t i = 0; i < set.count; ++i) entries.push_back(set.At(i));
        std::sort(entries.begin(), entries.end());
        for (const void* array : dropped)
            ASSERT_FALSE(std::binary_search(entries.begin(), entries.end(), array)) << "an entry names a freed array";
        GC_Collect(0);  // reads the set again

        GC_RemoveRoot(roots);
        GC_Collect(4);
        if (thread) GC_StopThread();
    }
}

// A frame loop that makes far more garbage per step than the step's time
// budget lets the collector sweep: the cycles must still keep pace with the
// allocation, so the table holds the live structs plus a bounded amount of
// garbage instead of growing frame after frame. The test clock makes every
// read pass 1 us, so the 100 us budget ends after a fixed amount of work.
TEST_F(GCTest, CyclesKeepPaceWithAllocationBeyondTheStepBudget) {
    constexpr int kLive = 10000;
    constexpr int kGarbagePerFrame = 1000;
    constexpr int kFrames = 300;
    std::vector<ZVObjectBase*> live;
    RefDynamicArrayOfRValue* roots = RootedStructs(kLive, &live);
    GC_Collect(4);
    const int32_t liveBefore = GC_LiveCount();

    ManualClock clock(0);
    clock.SetStepPerRead(1);
    Clock_SetSource(&clock);
    const int32_t cyclesBefore = GC_GetFrame();
    int32_t peak = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kGarbagePerFrame; ++i) Struct_Create(nullptr)->AddInt("frame", frame);
        ZVObjectBase* child = Struct_Create(nullptr);
        live[static_cast<size_t>(frame * 7919) % live.size()]->AddObject("child", child);
        GC_Collect(-1);
        if (frame >= kFrames / 3) peak = std::max(peak, GC_LiveCount());
    }
    Clock_SetSource(nullptr);
    EXPECT_GT(GC_GetFrame() - cyclesBefore, 10) << "cycles completed";
    // A cycle ends before a quarter of the live count has been made, so the
    // garbage in the table stays below the live structs (and their children).
    EXPECT_LT(peak, liveBefore + kFrames + kLive) << "objects in the table at the peak";
    for (ZVObjectBase* s : live) ASSERT_EQ(GC_TableSlot(s->tableIndex), s);
    RecordProperty("peak_live", peak);

    GC_RemoveRoot(roots);
    GC_Collect(4);
}

TEST_F(GCTest, StatisticsDescribeTheLastCycle) {
    RootedStructs(20);
    for (int i = 0; i < 10; ++i) Struct_Create(nullptr);
    GC_Collect(1);
    GCStats stats = GC_GetStats();
    EXPECT_EQ(stats.generationCollected, 1);
    EXPECT_EQ(stats.objectsCollected, 10);
    EXPECT_GE(stats.objectsTouched, 21);
    EXPECT_EQ(stats.numGenerations, 5);
    int sum = 0;
    for (int n : stats.numObjectsInGeneration) sum += n;
    EXPECT_EQ(sum, GC_LiveCount());
    EXPECT_EQ(stats.gcFrame, GC_GetFrame());

    GC_SetTargetFrameTime(-5);
    EXPECT_EQ(GC_GetTargetFrameTime(), 0);
    GC_SetTargetFrameTime(250);
    EXPECT_EQ(GC_GetTargetFrameTime(), 250);
}

TEST_F(GCTest, WeakReferenceReadsUndefinedOnceItsTargetIsCollected) {
    ZVObjectBase* target = Struct_Create(nullptr);
    CWeakRef* weak = WeakRef_Create(target);
    GC_AddRoot(weak);
    const int refId = Variable_GetOrAddId("ref");
    RValue* ref = weak->GetVariableRef(refId);
    ASSERT_EQ(ref->Kind(), static_cast<uint32_t>(VALUE_STRUCT));
    EXPECT_EQ(ref->obj, target);

    // The value read stays usable for the rest of the frame, collections
    // included; the next frame no longer holds it.
    GC_Collect(0);
    EXPECT_TRUE(GC_IsInTable(target)) << "a value read this frame was freed under it";
    EXPECT_EQ(ref->obj, target);
    ScratchArena_Reset();
    GC_Collect(0);
    EXPECT_FALSE(GC_IsInTable(target)) << "a weak reference does not keep its target";
    EXPECT_TRUE(GC_IsInTable(weak));
    EXPECT_EQ(weak->target, nullptr);
    EXPECT_EQ(weak->GetVariableRef(refId)->Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
}

// Compiled code writes through the address it is given even when there is no
// element (a negative index, an immutable array): what it writes there must
// neither stay alive nor be named after the collector has freed it.
TEST_F(GCTest, WritesWithoutAnElementKeepNothingAcrossACollection) {
    RValue local;  // a value compiled code holds
    local.arr = Array_Create(2);
    local.flags = 0;
    local.kind = VALUE_ARRAY;
    GC_AddRoot(local.arr);
    RValue frozen;
    frozen.arr = Array_Create(1);
    frozen.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    frozen.flags = 0;
    frozen.kind = VALUE_ARRAY;
    GC_AddRoot(frozen.arr);
    Error_SetSuppressed(true);  // the immutable write is reported and goes on

    for (int round = 0; round < 3; ++round) {
        RValue* sink = round == 1 ? Array_GetElementForWrite(&frozen, 0) : Array_GetElementForWrite(&local, -1);
        ASSERT_NE(sink, nullptr);
        ASSERT_EQ(sink->Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << "round " << round;
        {
            RValue written;
            written.arr = Array_Create(3);
            written.flags = 0;
            written.kind = VALUE_ARRAY;
            sink->Assign(written);
        }
        const RefDynamicArrayOfRValue* written = sink->arr;
        GC_Collect(4);
        EXPECT_FALSE(GC_IsInTable(written)) << "what was written nowhere stays alive, round " << round;
        EXPECT_FALSE(sink->Kind() == VALUE_ARRAY && sink->arr == written)
            << "the sink still names an array the collector freed, round " << round;
    }
    Error_SetSuppressed(false);
    Error_SetHappened(false);
    EXPECT_EQ(local.arr->GetLength(), 2);
    EXPECT_EQ(frozen.arr->GetLength(), 1);
}

// A frame loop as a game runs it: every frame 1,000 struct literals, every
// 100th kept in a 1,000-slot array that an instance variable holds (an old
// array: made while the game data loads) and that the script writes through
// a local, and the scheduled collection step at the end of the frame. Every
// struct kept must still be there, whole, when it is read back.
TEST_F(GCTest, StructsStoredThroughALocalArrayOutliveTheFrameSteps) {
    GC_SetLoadingPhase(true);
    ZVObjectBase* instance = Struct_Create(nullptr);
    GC_AddRoot(instance);
    {
        RValue kept;
        kept.arr = Array_Create(1000);
        kept.flags = 0;
        kept.kind = VALUE_ARRAY;
        instance->AddRValue("kept", &kept);
    }
    GC_SetLoadingPhase(false);
    const int keptId = Variable_GetOrAddId("kept");
    const int numberId = Variable_GetOrAddId("number");
    RefDynamicArrayOfRValue* array = instance->FindVariable(keptId)->arr;
    ASSERT_GT(array->generation, 0);

    std::vector<double> expected(1000, -1.0);
    int next = 0;
    int numbered = 0;
    for (int frame = 0; frame < 120; ++frame) {
        CurrentArrayOwner = instance;
        RValue local;
        RValue_Copy(&local, instance->FindVariable(keptId));
        for (int i = 0; i < 1000; ++i) {
            RValue literal;
            Struct_Create(&literal)->AddReal("number", ++numbered);
            if (i % 100 != 0) continue;
            RValue* element = Array_GetElementForWrite(&local, next);
            element->Assign(literal);
            expected[static_cast<size_t>(next)] = numbered;
            next = (next + 1) % 1000;
        }
        CurrentArrayOwner = nullptr;
        ASSERT_EQ(local.arr, array) << "the owning script writes the array in place";
        GC_Collect(-1);
    }
    for (int slot = 0; slot < 1000; ++slot) {
        const RValue* element = array->GetItem(slot);
        ASSERT_EQ(element->Kind(), static_cast<uint32_t>(VALUE_STRUCT)) << "slot " << slot;
        ASSERT_TRUE(GC_IsInTable(element->obj)) << "slot " << slot << " holds a freed struct";
        const RValue* number = element->obj->FindVariable(numberId);
        ASSERT_NE(number, nullptr) << "slot " << slot;
        ASSERT_EQ(number->Kind(), static_cast<uint32_t>(VALUE_NUMBER)) << "slot " << slot;
        EXPECT_EQ(number->real, expected[static_cast<size_t>(slot)]) << "slot " << slot;
    }
}

// When the object table grows, its new indices are offered lowest first, and
// an index released after the growth is offered before them (it lies on top
// of the free indices), whether or not the new indices are written out one
// by one.
TEST_F(GCTest, TableGrowthOffersTheNewIndicesLowestFirstBelowLaterReleases) {
    std::vector<ZVObjectBase*> made;
    const int32_t before = GC_TableCapacity();
    while (GC_TableCapacity() == before) made.push_back(Struct_Create(nullptr));
    ASSERT_EQ(made.back()->tableIndex, before) << "the lowest new index first";
    made.push_back(Struct_Create(nullptr));
    EXPECT_EQ(made.back()->tableIndex, before + 1);
    ZVObjectBase* released = made[made.size() / 2];
    const int32_t releasedIndex = released->tableIndex;
    ASSERT_LT(releasedIndex, before);
    GC_FreeObject(released, false);
    made.erase(made.begin() + static_cast<std::ptrdiff_t>(made.size() / 2));
    made.push_back(Struct_Create(nullptr));
    EXPECT_EQ(made.back()->tableIndex, releasedIndex) << "a later release comes first";
    made.push_back(Struct_Create(nullptr));
    EXPECT_EQ(made.back()->tableIndex, before + 2);
    for (ZVObjectBase* o : made) ASSERT_EQ(GC_TableSlot(o->tableIndex), o);
}

// Once the table runs short of free slots, the scheduled steps that leave
// room under their limit allocate and clear the room of the table's next
// growth (half the table) a slice at a time; the growth then takes that room
// as it is. With no such step in between, the growth clears what is not
// ready itself. Either way the table grows by at least half, and every new
// slot is empty or holds the object given its index. The clock stands still
// (or moves a millisecond a read: every step uses up its time).
TEST_F(GCTest, TableGrowsIntoTheRoomTheStepsClearedAhead) {
    constexpr int kUntilReady = -1;
    struct Case {
        int steps;
        int64_t microsPerRead;
        bool roomAhead;
    };
    for (const Case c : {Case{0, 0, false}, Case{1, 0, true}, Case{3, 1000, false}, Case{kUntilReady, 0, true}}) {
        SCOPED_TRACE(c.steps);
        SCOPED_TRACE(c.microsPerRead);
        // Fill the table to within a few slots of full, keeping everything.
        RefDynamicArrayOfRValue* roots = Array_Create(2 * GC_TableCapacity() + 64);
        GC_AddRoot(roots);
        const int32_t capacity = GC_TableCapacity();
        std::vector<ZVObjectBase*> kept;
        while (GC_TableCapacity() - GC_LiveCount() > 8) {
            ZVObjectBase* o = Struct_Create(nullptr);
            Store(roots, static_cast<int>(kept.size()), o);
            kept.push_back(o);
        }
        ASSERT_EQ(GC_TableCapacity(), capacity);
        const int32_t readyBefore = GC_TablePreparedSlots();
        {
            ManualClock clock(0);
            clock.SetStepPerRead(c.microsPerRead);
            Clock_SetSource(&clock);
            if (c.steps == kUntilReady) {
                int32_t last = -1;
                for (int i = 0; i < 100000 && GC_TablePreparedSlots() != last; ++i) {
                    last = GC_TablePreparedSlots();
                    GC_Collect(-1);
                }
            } else {
                for (int i = 0; i < c.steps; ++i) GC_Collect(-1);
            }
            Clock_SetSource(nullptr);
        }
        const int32_t ready = GC_TablePreparedSlots();
        const int32_t full = GC_TableCapacity();
        const int32_t half = std::max(64, full / 2);
        if (c.roomAhead) {
            EXPECT_TRUE(ready > readyBefore || ready == half) << "a step cleared room ahead: " << ready;
        } else {
            EXPECT_EQ(ready, readyBefore) << "no step with time to spare";
        }
        if (c.steps == kUntilReady) {
            EXPECT_EQ(ready, half) << "the steps stop once the whole next growth is ready";
        }
        std::vector<ZVObjectBase*> made;
        while (GC_TableCapacity() == full) made.push_back(Struct_Create(nullptr));
        const int32_t grown = GC_TableCapacity();
        EXPECT_EQ(grown, full + std::max(half, ready));
        for (int32_t i = full; i < grown; ++i) {
            ZVObjectBase* slot = GC_TableSlot(i);
            if (slot != nullptr) {
                ASSERT_EQ(slot->tableIndex, i) << "slot " << i;
            }
        }
        for (ZVObjectBase* o : made) ASSERT_EQ(GC_TableSlot(o->tableIndex), o);
        for (ZVObjectBase* o : kept) ASSERT_EQ(GC_TableSlot(o->tableIndex), o);
        GC_RemoveRoot(roots);
        GC_Collect(4);
    }
}

// A compaction packs its range's objects down; every slot it empties (and
// every one the sweep emptied before it) is offered again, so the table takes
// as many new objects as it has empty slots before it grows. Checked after a
// compaction, and after another one that follows the reuse of those slots.
TEST_F(GCTest, SlotsEmptiedByACompactionAreOfferedAgainBeforeTheTableGrows) {
    constexpr int kSurvivors = 2000;
    RefDynamicArrayOfRValue* roots = Array_Create(kSurvivors);
    GC_AddRoot(roots);
    for (int i = 0; i < kSurvivors; ++i) {
        Struct_Create(nullptr);  // garbage between the survivors leaves holes
        Struct_Create(nullptr);
        Store(roots, i, Struct_Create(nullptr));
    }
    GC_Collect(2);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int32_t capacity = GC_TableCapacity();
        const int32_t empty = capacity - GC_LiveCount();
        ASSERT_GT(empty, 2 * kSurvivors - 16) << "the garbage's slots are empty";
        std::vector<ZVObjectBase*> made;
        for (int32_t i = 0; i < empty; ++i) made.push_back(Struct_Create(nullptr));
        EXPECT_EQ(GC_TableCapacity(), capacity) << "an empty slot was not offered";
        for (ZVObjectBase* o : made) ASSERT_EQ(GC_TableSlot(o->tableIndex), o);
        made.push_back(Struct_Create(nullptr));
        EXPECT_GT(GC_TableCapacity(), capacity) << "a full table grows";
        ASSERT_EQ(GC_TableSlot(made.back()->tableIndex), made.back());
        GC_Collect(2);  // what was made is garbage: freed, and the survivors compacted again
    }
    const auto inTable = TableContents();
    for (int i = 0; i < kSurvivors; ++i) ASSERT_TRUE(inTable.count(roots->GetItem(i)->obj));
}

// Each collection compacts and offers its emptied slots again, some of them
// listed already: over a long run the free lists must not outgrow the table.
TEST_F(GCTest, FreeListsStayWithinTheTableOverManyCollections) {
    RefDynamicArrayOfRValue* roots = Array_Create(64);
    GC_AddRoot(roots);
    for (int i = 0; i < 64; ++i) Store(roots, i, Struct_Create(nullptr));
    int32_t firstCapacity = -1;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 200; ++i) Struct_Create(nullptr);
        Store(roots, round % 64, Struct_Create(nullptr));  // a survivor replaced: a hole among them
        GC_Collect(2);
        // At most an index per slot, doubled by the array's growth, and a
        // bounded set of ranges.
        const int64_t bound = 2 * static_cast<int64_t>(GC_TableCapacity()) * static_cast<int64_t>(sizeof(int32_t)) + 4096;
        ASSERT_LE(GC_FreeListBytes(), bound);
        if (round == 10) firstCapacity = GC_TableCapacity();
        if (round > 10) {
            ASSERT_EQ(GC_TableCapacity(), firstCapacity) << "the table grew with a steady load";
        }
    }
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(GC_IsInTable(roots->GetItem(i)->obj));
}

TEST_F(GCTest, TargetKeepsItsWeakReferencesAlive) {
    ZVObjectBase* target = Struct_Create(nullptr);
    GC_AddRoot(target);
    CWeakRef* weak = WeakRef_Create(target);
    GC_Collect(4);
    EXPECT_TRUE(GC_IsInTable(weak));
    EXPECT_EQ(weak->target, target);
    GC_RemoveRoot(target);
    GC_Collect(4);
    EXPECT_FALSE(GC_IsInTable(target));
    EXPECT_FALSE(GC_IsInTable(weak));
}

TEST_F(GCTest, RootSetShrinksToAPowerOfTwoOfAtLeastEight) {
    auto* rootContainer = static_cast<GCObjectContainer*>(container);
    std::vector<ZVObjectBase*> roots;
    for (int i = 0; i < 100; ++i) {
        roots.push_back(Struct_Create(nullptr));
        GC_AddRoot(roots.back());
    }
    const int grown = rootContainer->objects->Capacity();
    EXPECT_GE(grown, 128);
    while (roots.size() > 1) {
        GC_RemoveRoot(roots.back());
        roots.pop_back();
        const int capacity = rootContainer->objects->Capacity();
        const int used = rootContainer->objects->Used();
        ASSERT_EQ(capacity & (capacity - 1), 0) << capacity;
        ASSERT_GE(capacity, 8);
        ASSERT_GE(used * 4, capacity / 2) << "the set is rebuilt once it is a quarter full";
        for (ZVObjectBase* r : roots) ASSERT_TRUE(GC_IsRoot(r));
    }
    EXPECT_EQ(rootContainer->objects->Capacity(), 8);
    GC_Collect(4);
    EXPECT_TRUE(GC_IsInTable(roots[0]));
}

TEST_F(GCTest, DeletingAnObjectTakesItOutOfTheTableAndTheRootSet) {
    ZVObjectBase* object = new CWeakRef();
    GC_AddRoot(object);
    global->AddObject("held", object);  // joins a remembered set
    ASSERT_NE(object->flags & OBJECT_FLAG_REMEMBERED, 0u);
    const int32_t live = GC_LiveCount();
    global->AddObject("held", nullptr);
    delete object;
    EXPECT_EQ(GC_LiveCount(), live - 1);
    EXPECT_FALSE(GC_IsRoot(object));
    for (int g = 0; g < GC_GENERATION_COUNT; ++g) EXPECT_FALSE(GC_GetGeneration(g)->IsRemembered(object));
    GC_Collect(4);  // nothing left that points at the deleted object
}

TEST_F(GCTest, SweepWithoutThreadFreesNestedDeadArraysSafely) {
    GC_SetUseThreadRequested(false);
    GC_Collect(0);
    ASSERT_FALSE(GC_GetUseThread());
    RefDynamicArrayOfRValue* inner = Array_Create(2);
    RValue_InitString(inner->GetItem(0), "inner text");
    RefDynamicArrayOfRValue* outer = Array_Create(1);
    outer->GetItem(0)->arr = inner;  // the outer array holds the inner one's only reference
    outer->GetItem(0)->kind = VALUE_ARRAY;
    GC_WriteBarrier(outer, inner);
    ZVObjectBase* holder = Struct_Create(nullptr);
    RValue value;
    value.arr = outer;
    value.kind = VALUE_ARRAY;
    holder->AddRValue("list", &value);
    value.kind = VALUE_UNSET;  // creation reference handed over
    outer->DecRef();
    EXPECT_GT(RefString_LiveCount(), stringsBefore);
    GC_Collect(0);
    EXPECT_FALSE(GC_IsInTable(inner));
    EXPECT_FALSE(GC_IsInTable(outer));
    EXPECT_FALSE(GC_IsInTable(holder));
    EXPECT_EQ(RefString_LiveCount(), stringsBefore);
}

TEST_F(GCTest, ThreadReleasesContentsThroughTheDecRefList) {
#ifdef __linux__
    // With one CPU the steps free what they sweep themselves (see
    // WithASingleCpuTheStepsFreeWhatTheThreadWouldHave): the thread's
    // path is only taken with two.
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    if (CPU_COUNT(&cpus) < 2) GTEST_SKIP() << "the collector thread's path needs a second CPU";
#endif
    GC_StartThread();
    ASSERT_TRUE(GC_IsThreadRunning());
    GC_Collect(0);  // the switch is taken over at the end of a mark
    ASSERT_TRUE(GC_GetUseThread());
    const int pooledBefore = ZVObjectBase::PooledCount(OBJECT_KIND_STRUCT);
    std::vector<ZVObjectBase*> dead;
    for (int i = 0; i < 50; ++i) {
        ZVObjectBase* s = Struct_Create(nullptr);
        s->AddString("name", "member text");
        RefDynamicArrayOfRValue* list = Array_Create(3);
        RValue_InitString(list->GetItem(0), "element text");
        RefDynamicArrayOfRValue* nested = Array_Create(1);
        RValue_InitString(nested->GetItem(0), "nested text");
        list->GetItem(1)->arr = nested;
        list->GetItem(1)->kind = VALUE_ARRAY;
        GC_WriteBarrier(list, nested);
        RValue value;
        value.arr = list;
        value.kind = VALUE_ARRAY;
        s->AddRValue("list", &value);
        value.kind = VALUE_UNSET;
        list->DecRef();
        dead.push_back(s);
    }
    ZVObjectBase* target = dead[7];
    CWeakRef* weak = WeakRef_Create(target);
    GC_AddRoot(weak);
    const int32_t postedBefore = GC_PostedBatches();

    GC_CollectAll();
    EXPECT_GT(GC_PostedBatches(), postedBefore);
    EXPECT_EQ(GC_DoneBatches(), GC_PostedBatches());
    EXPECT_EQ(RefString_LiveCount(), stringsBefore) << "strings released through the decref list";
    EXPECT_GE(ZVObjectBase::PooledCount(OBJECT_KIND_STRUCT), pooledBefore + 50);
    for (ZVObjectBase* s : dead) EXPECT_FALSE(GC_IsInTable(s));
    EXPECT_EQ(weak->target, nullptr) << "the weak reference was cleared before the hand-over";
    EXPECT_EQ(weak->GetVariableRef(Variable_GetOrAddId("ref"))->Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));

    // Pooled structs come back from the thread's lists for reuse.
    ZVObjectBase* reused = Struct_Create(nullptr);
    EXPECT_NE(std::find(dead.begin(), dead.end(), reused), dead.end());
    // Its small map may stay attached for reuse, but holds nothing of the dead struct.
    EXPECT_TRUE(reused->vars == nullptr || reused->vars->Used() == 0);
    EXPECT_EQ(reused->FindVariable(Variable_GetOrAddId("name")), nullptr);
    EXPECT_EQ(reused->generation, 0);
}

TEST_F(GCTest, ScheduledStepsWithTheThreadKeepLiveDataIntact) {
    GC_StartThread();
    GC_Collect(0);
    std::vector<ZVObjectBase*> live;
    RefDynamicArrayOfRValue* roots = RootedStructs(300, &live);
    for (int frame = 0; frame < 60; ++frame) {
        for (int i = 0; i < 30; ++i) {
            ZVObjectBase* s = Struct_Create(nullptr);
            s->AddString("text", "frame text");
            Store(roots, (frame * 30 + i) % 300, s);
        }
        GC_Collect(-1);
    }
    GC_CollectAll();
    for (int i = 0; i < 300; ++i) {
        ZVObjectBase* s = roots->GetItem(i)->obj;
        ASSERT_TRUE(GC_IsInTable(s));
        RValue* text = s->FindVariable(Variable_GetOrAddId("text"));
        if (text != nullptr) {
            EXPECT_STREQ(text->AsString(), "frame text");
        }
    }
}


// The table keeps every object's generation beside its slot for the sweep and
// the compaction; promotion and the moves of compaction keep it in step with
// the objects' own.
TEST_F(GCTest, TheTableRecordsEveryObjectsGenerationThroughPromotionAndCompaction) {
    std::vector<ZVObjectBase*> live;
    RefDynamicArrayOfRValue* roots = RootedStructs(2000, &live);
    auto check = [&](const char* when) {
        int checked = 0;
        for (int32_t i = 0; i < GC_TableCapacity(); ++i) {
            ZVObjectBase* object = GC_TableSlot(i);
            if (object == nullptr) {
                EXPECT_EQ(GC_TableSlotGeneration(i), -1);
                continue;
            }
            ASSERT_EQ(GC_TableSlotGeneration(i), object->generation) << when << ", slot " << i;
            ASSERT_EQ(object->tableIndex, i) << when;
            ++checked;
        }
        EXPECT_EQ(checked, GC_LiveCount()) << when;
    };
    check("made");
    for (int round = 0; round < 4; ++round) {
        // Holes below the survivors, so that the compaction moves them down.
        for (int i = 0; i < 2000; i += 3) Store(roots, i, Struct_Create(nullptr));
        for (int i = 0; i < 300; ++i) Struct_Create(nullptr);
        GC_Collect(round % 2 == 0 ? 3 : 2);
        check("after a collection with promotion");
        GC_Collect(0);
        check("after a young collection");
    }
    EXPECT_GE(roots->GetItem(1)->obj->generation, 2) << "the survivors were promoted";
}

// An old-generation cycle marks in bounded steps while the program goes on:
// objects handed between steps from holders the mark has not reached to ones
// it has marked already, and new objects stored into marked holders, must
// all survive it; what was let go of before the cycle began is freed.
TEST_F(GCTest, AnIncrementalOldGenerationMarkFindsEverythingMovedBetweenSteps) {
    std::vector<ZVObjectBase*> live;
    RefDynamicArrayOfRValue* roots = RootedStructs(6000, &live);
    for (int i = 0; i < 6000; ++i) {
        ZVObjectBase* child = Struct_Create(nullptr);
        child->AddInt("of", i);
        live[i]->AddObject("child", child);
    }
    GC_Collect(4);
    GC_Collect(3);  // the structs and their children are now of generation 2
    ASSERT_EQ(live[10]->generation, 2);
    std::vector<ZVObjectBase*> garbage;
    for (int i = 0; i < 200; ++i) {
        ZVObjectBase* child = live[i]->FindVariable(Variable_GetOrAddId("child"))->obj;
        garbage.push_back(child);
        live[i]->AddObject("child", nullptr);
    }

    ManualClock clock(0);
    clock.SetStepPerRead(40);
    Clock_SetSource(&clock);
    GC_CollectGenerations(2, GC_GetFrame(), false);
    ASSERT_TRUE(GC_IsMarking()) << "the old mark stopped at its deadline";
    ASSERT_EQ(GC_CollectingGeneration(), 2);

    std::vector<std::pair<ZVObjectBase*, int>> moved;  // object, the index whose "child" it was
    std::vector<ZVObjectBase*> made;
    int steps = 1;
    int handed = 0;
    const int childId = Variable_GetOrAddId("child");
    while (GC_IsMarking() && !GC_IsSweeping() && steps < 100000) {
        // Between steps: an unmarked child of a holder not yet marked moves to
        // a marked holder, and its old holder lets go of it.
        ZVObjectBase* markedHolder = nullptr;
        for (int i = 200; i < 6000 && markedHolder == nullptr; ++i)
            if (live[i]->markEpoch == GC_GetEpoch()) markedHolder = live[i];
        for (int i = 5999; i >= 200 && markedHolder != nullptr; --i) {
            RValue* slot = live[i]->FindVariable(childId);
            if (live[i]->markEpoch == GC_GetEpoch() || slot == nullptr || slot->Kind() != VALUE_STRUCT ||
                slot->obj == nullptr || slot->obj->markEpoch == GC_GetEpoch())
                continue;
            ZVObjectBase* child = slot->obj;
            const std::string name = "moved" + std::to_string(handed++);
            markedHolder->AddObject(name.c_str(), child);
            live[i]->AddObject("child", nullptr);
            moved.emplace_back(child, i);
            break;
        }
        if (markedHolder != nullptr) {
            ZVObjectBase* fresh = Struct_Create(nullptr);
            fresh->AddInt("made", steps);
            markedHolder->AddObject(("made" + std::to_string(steps)).c_str(), fresh);
            made.push_back(fresh);
        }
        GC_CollectGenerations(2, GC_GetFrame(), false);
        ++steps;
    }
    EXPECT_GT(steps, 10) << "the old mark was spread over many steps";
    EXPECT_GT(handed, 5) << "objects were handed over while the mark ran";
    while (GC_IsMarking() && steps < 200000) {
        GC_CollectGenerations(2, GC_GetFrame(), false);
        ++steps;
    }
    ASSERT_FALSE(GC_IsMarking());
    Clock_SetSource(nullptr);
    for (auto& [child, index] : moved) {
        ASSERT_TRUE(GC_IsInTable(child)) << "the child of " << index << " moved during the mark was kept";
        EXPECT_EQ(child->FindVariable(Variable_GetOrAddId("of"))->AsInt32(), index);
    }
    const auto inTable = TableContents();
    for (ZVObjectBase* fresh : made) ASSERT_TRUE(inTable.count(fresh));
    for (ZVObjectBase* s : live) ASSERT_TRUE(inTable.count(s));
    for (ZVObjectBase* g : garbage) EXPECT_FALSE(inTable.count(g)) << "let go of before the cycle";
    (void)roots;
}

#ifdef __linux__
// With one CPU the collector thread could only run by taking the main
// thread's: the sweep's objects are then freed by the steps themselves, and
// no batch is handed over; strings and weak references are released alike.
TEST_F(GCTest, WithASingleCpuTheStepsFreeWhatTheThreadWouldHave) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &before)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    GC_StartThread();
    GC_CollectAll();  // a cycle that began its sweep with the thread ends with it
    std::vector<ZVObjectBase*> dead;
    for (int i = 0; i < 300; ++i) {
        ZVObjectBase* s = Struct_Create(nullptr);
        s->AddString("name", "member text");
        dead.push_back(s);
    }
    CWeakRef* weak = WeakRef_Create(dead[5]);
    GC_AddRoot(weak);
    std::vector<ZVObjectBase*> live;
    RefDynamicArrayOfRValue* roots = RootedStructs(500, &live);
    const int32_t postedBefore = GC_PostedBatches();
    // Scheduled steps free young garbage (the dead structs are reused by
    // what the frames make, so they are checked before that).
    for (int frame = 0; frame < 100 && GC_IsInTable(dead[0]); ++frame) GC_Collect(-1);
    GC_CollectAll();
    for (ZVObjectBase* s : dead) EXPECT_FALSE(GC_IsInTable(s));
    EXPECT_EQ(weak->target, nullptr);
    EXPECT_EQ(RefString_LiveCount(), stringsBefore) << "the members' strings were released";
    for (int frame = 0; frame < 100; ++frame) {
        for (int i = 0; i < 20; ++i) Store(roots, (frame * 20 + i) % 500, Struct_Create(nullptr));
        GC_Collect(-1);
    }
    GC_CollectAll();
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(GC_PostedBatches(), postedBefore) << "nothing was handed to the thread";
    const auto inTable = TableContents();
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(inTable.count(roots->GetItem(i)->obj));
}
#endif

}  // namespace

}  // namespace GC_test
