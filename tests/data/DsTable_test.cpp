// The data-structure tables: index allocation and reuse, table growth, the
// live counters, the shutdown that frees every kind, the precision, and
// "DsMutex" between threads.
#include "data/DsTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "data/DsGrid.h"
#include "data/DsLinear.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "script/Variable_BuiltIn.h"
#include "support/DsFixture.h"
#include "support/WaitFor.h"

namespace DsTable_test {

namespace {

using testvalues::Num;

// Reserving only picks a free slot; storing the pointer is what occupies it. The store therefore
// follows at once, before another reservation could pick the same index. From then on the table
// holds the list, and DS_DestroyListAt releases it.
int NewList() {
    const int i = DsList_ReserveIndex();
    g_DsLists.items[i] = new CDS_List();
    return i;
}

// The lowest free slot wins, and the table is extended only when there is none. With 0, 1 and 2
// made and 1 destroyed, the next two are 1 and 3; with 0 and 2 destroyed, the next three are 0, 2
// and 4.
TEST_F(DsTest, FreedIndicesAreReusedLowestFirst) {
    EXPECT_EQ(NewList(), 0);
    EXPECT_EQ(NewList(), 1);
    EXPECT_EQ(NewList(), 2);
    DS_DestroyListAt(1);
    EXPECT_FALSE(g_DsLists.Valid(1));
    DS_DestroyListAt(1);  // a free slot: nothing
    EXPECT_EQ(g_DsLists.length, 3) << "destroying keeps the length";
    EXPECT_EQ(NewList(), 1);
    EXPECT_EQ(NewList(), 3);
    DS_DestroyListAt(0);
    DS_DestroyListAt(2);
    EXPECT_EQ(NewList(), 0);
    EXPECT_EQ(NewList(), 2);
    EXPECT_EQ(NewList(), 4);
}

TEST_F(DsTest, TablesGrowBySixteenSlots) {
    struct Step {
        int creates;  // in total so far
        int capacity;
    };
    // Each pair of steps stands on both sides of a growth. Sixteen grids fill the first block
    // exactly and the seventeenth makes it 32; the thirty-third makes it 48 and not 64, so growth
    // adds a fixed block and does not double.
    const Step steps[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}};
    int made = 0;
    for (const Step& s : steps) {
        while (made < s.creates) {
            EXPECT_EQ(DsGrid_Create(1, 1), made);
            ++made;
        }
        EXPECT_EQ(g_DsGrids.capacity, s.capacity) << s.creates << " grids";
        EXPECT_EQ(g_DsGrids.length, s.creates);
    }
    int32_t length = 0;
    // The getter hands out the table's own array and not a copy, together with the number of slots
    // used so far, 33, and not the capacity of 48.
    CDS_Grid** grids = DsGrid_GetTable(&length);
    EXPECT_EQ(grids, g_DsGrids.items);
    EXPECT_EQ(length, 33);
}

TEST_F(DsTest, LiveCountersReportSlotsInUse) {
    // The outputs start at 7 so that a counter which leaves them alone is noticed. For an empty
    // table the highest live index is -1, as 0 would name a slot.
    int32_t maxIndex = 7, length = 7;
    EXPECT_EQ(DsList_CountLive(&maxIndex, &length), 0);
    EXPECT_EQ(maxIndex, -1);
    EXPECT_EQ(length, 0);
    for (int i = 0; i < 5; ++i) NewList();
    // Of the lists 0 to 4 this leaves 0, 2 and 3. So three are live and the highest live index is
    // 3, but the length is still 5, because freeing slots, even the last one, does not shorten the
    // table.
    DS_DestroyListAt(1);
    DS_DestroyListAt(4);
    EXPECT_EQ(DsList_CountLive(&maxIndex, &length), 3);
    EXPECT_EQ(maxIndex, 3);
    EXPECT_EQ(length, 5);

    // Every kind counts its own table.
    {
        // The map table is the one filled from several threads, so the reservation and the store
        // are made as one step under the lock. The other kinds are reserved without it here.
        DsMutexLock lock;
        const int m = DsMap_ReserveIndex();
        g_DsMaps.items[m] = new CDS_Map();
    }
    const int s = g_DsStacks.Reserve();
    g_DsStacks.items[s] = new CDS_Stack();
    const int q = g_DsQueues.Reserve();
    g_DsQueues.items[q] = new CDS_Queue();
    const int p = g_DsPriorities.Reserve();
    g_DsPriorities.items[p] = new CDS_Priority();
    DsGrid_Create(2, 2);
    DsGrid_Create(2, 2);
    using Counter = int32_t (*)(int32_t*, int32_t*);
    const struct {
        const char* kind;
        Counter counter;
        int live;
    } kinds[] = {{"map", DsMap_CountLive, 1},   {"queue", DsQueue_CountLive, 1},
                 {"grid", DsGrid_CountLive, 2}, {"priority", DsPriority_CountLive, 1},
                 {"stack", DsStack_CountLive, 1}};
    for (const auto& k : kinds) {
        EXPECT_EQ(k.counter(&maxIndex, &length), k.live) << k.kind;
        // Nothing has been freed in these tables, so the live slots run from 0 without gaps: two
        // grids give a highest index of 1 and a length of 2.
        EXPECT_EQ(maxIndex, k.live - 1) << k.kind;
        EXPECT_EQ(length, k.live) << k.kind;
    }
}

TEST_F(DsTest, FreeAllEmptiesEveryTableAndStartsOverAtZero) {
    for (int i = 0; i < 3; ++i) NewList();
    g_DsLists.Get(0)->Add(Num(1));
    {
        DsMutexLock lock;
        for (int i = 0; i < 2; ++i) {
            const int m = DsMap_ReserveIndex();
            g_DsMaps.items[m] = new CDS_Map();
        }
    }
    // A list marking a map: the map is destroyed once, by whichever goes first.
    RValue mark(1.0);
    // The mark turns the number 1.0 into a reference to map 1, which also sits in the map table.
    // Both the list and the table then lead to the same map, and freeing it through one must empty
    // its slot for the other.
    mark.kind |= DS_MARK_MAP;
    g_DsLists.Get(2)->Add(mark);
    for (int i = 0; i < 2; ++i) {
        const int s = g_DsStacks.Reserve();
        g_DsStacks.items[s] = new CDS_Stack();
        const int q = g_DsQueues.Reserve();
        g_DsQueues.items[q] = new CDS_Queue();
        const int p = g_DsPriorities.Reserve();
        g_DsPriorities.items[p] = new CDS_Priority();
        DsGrid_Create(3, 3);
    }
    // A value other than -1 is needed to see that DS_FreeAll resets it; left at 5, the variable
    // would name a map that is gone.
    BuiltinVar_SetAsyncLoad(5);

    DS_FreeAll();

    EXPECT_EQ(BuiltinVar_GetAsyncLoad(), -1);
    int32_t maxIndex = 0, length = 0;
    using Counter = int32_t (*)(int32_t*, int32_t*);
    const struct {
        const char* kind;
        Counter counter;
        int length;
    } kinds[] = {{"list", DsList_CountLive, 3},   {"map", DsMap_CountLive, 2},
                 {"queue", DsQueue_CountLive, 2}, {"grid", DsGrid_CountLive, 2},
                 {"priority", DsPriority_CountLive, 2}, {"stack", DsStack_CountLive, 2}};
    for (const auto& k : kinds) {
        EXPECT_EQ(k.counter(&maxIndex, &length), 0) << k.kind;
        EXPECT_EQ(maxIndex, -1) << k.kind;
        EXPECT_EQ(length, k.length) << k.kind << ": the length stays";
    }
    // The table keeps its storage and its length, and only the slots are emptied. New containers
    // therefore fill index 0 again and do not continue after the old ones.
    EXPECT_EQ(g_DsLists.capacity, 16);
    EXPECT_EQ(NewList(), 0);
    EXPECT_EQ(DsGrid_Create(1, 1), 0);
    DsMutexLock lock;
    // Nothing is stored in the reserved slot, so it stays empty and needs no release.
    EXPECT_EQ(DsMap_ReserveIndex(), 0);
}

TEST_F(DsTest, PrecisionIsStoredAsItsMagnitude) {
    const struct {
        double in, stored;
    } cases[] = {{-0.5, 0.5}, {0.25, 0.25}, {0.0, 0.0}, {-1e-12, 1e-12}};
    for (const auto& c : cases) {
        EXPECT_EQ(DS_SetPrecision(c.in), c.stored);
        EXPECT_EQ(g_DsPrecision, c.stored);
    }
}

// ---- "DsMutex" ----

TEST_F(DsTest, DsMutexKeepsOtherThreadsOutWhileHeldAndIsReentrant) {
    // Two flags tell a thread that has not run yet from one that is waiting. Only after started is
    // set does a false acquired mean that the lock holds the thread back.
    std::atomic<bool> started{false}, acquired{false};
    DsMutex_Lock();
    DsMutex_Lock();  // re-entrant: the holder takes it again
    std::thread other([&] {
        started = true;
        DsMutexLock lock;
        acquired = true;
    });
    ASSERT_TRUE(WaitFor([&] { return started.load(); }));
    // The pause gives the other thread time to get through if the lock let it. A slow machine
    // cannot make this check fail wrongly, since the thread cannot acquire the mutex while it is
    // held here.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired) << "held twice by this thread";
    // The first unlock only undoes the second lock. The mutex becomes free when the unlocks match
    // the locks, which is why the thread is still expected to wait afterwards.
    DsMutex_Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired) << "still held once";
    DsMutex_Unlock();
    EXPECT_TRUE(WaitFor([&] { return acquired.load(); }));
    other.join();
}

// Threads building maps the way asynchronous events do: each reservation is
// followed by its store under the lock, so no two threads share a slot.
TEST_F(DsTest, MapIndicesReservedFromSeveralThreadsAreDistinct) {
    constexpr int kThreads = 4, kEach = 60;
    // The outer vector gets its full size before the threads start, and each thread appends only
    // to its own inner one, so the results need no lock of their own.
    std::vector<std::vector<int>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&got, t] {
            for (int i = 0; i < kEach; ++i) {
                DsMutexLock lock;
                const int index = DsMap_ReserveIndex();
                g_DsMaps.items[index] = new CDS_Map(4);
                got[static_cast<size_t>(t)].push_back(index);
            }
        });
    for (std::thread& t : threads) t.join();
    std::set<int> all;
    for (const auto& g : got) all.insert(g.begin(), g.end());
    // Four threads with 60 maps each must give 240 different indices. With 0 as the smallest and
    // 239 as the largest, they also leave no gap, so no slot was reserved and then lost.
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 0);
    EXPECT_EQ(*all.rbegin(), kThreads * kEach - 1);
    int32_t maxIndex = 0;
    EXPECT_EQ(DsMap_CountLive(&maxIndex, nullptr), kThreads * kEach);
}

}  // namespace

}  // namespace DsTable_test
