/*
 * Runs the recursive Mutex and the Thread record against real threads. The mutex cases check that
 * one thread may nest its locks, that others stay out until the outermost release, and that Init
 * makes a usable mutex in raw memory. The Thread cases pass a LoopState through userData: the
 * thread fills it in, the test polls its atomic counter, asks for the end and waits for it. Only
 * after that wait may the test read the plain string in the state.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support/WaitFor.h"

namespace Thread_test {

namespace {

TEST(MutexTest, SameThreadMayEnterAgain) {
    Mutex m("Test");
    ASSERT_TRUE(m.Lock());
    ASSERT_TRUE(m.Lock());
    ASSERT_TRUE(m.Lock());
    m.Unlock();
    m.Unlock();
    m.Unlock();
    // Fully released: another thread can take it.
    std::atomic<bool> taken{false};
    // If one Lock were still outstanding, this thread would block for good and join would hang, so
    // a failure here shows as a stuck test.
    std::thread other([&] {
        MutexLock lock(m);
        taken = true;
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(MutexTest, ExcludesOtherThreadsAtEveryDepth) {
    Mutex m("Counter");
    long long counter = 0;  // guarded only by m
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                MutexLock outer(m);
                // Read under the outer lock and written under the inner one. If the inner release
                // gave the mutex up, another thread could write before the check below and counter
                // would no longer be seen + 1.
                long long seen = counter;
                {
                    MutexLock inner(m);
                    counter = seen + 1;
                }
                // Still held at depth one: nobody else may have written.
                EXPECT_EQ(counter, seen + 1);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, static_cast<long long>(kThreads) * kRounds);
}

TEST(MutexTest, InitFillsACHeapSlot) {
    void* mem = std::malloc(sizeof(Mutex));
    ASSERT_NE(mem, nullptr);
    // No constructor runs on this memory; Init alone has to turn it into a mutex.
    std::memset(mem, 0, sizeof(Mutex));
    Mutex* slot = static_cast<Mutex*>(mem);
    Mutex::Init(slot, "Slot");
    int shared = 0;
    std::thread a([&] {
        for (int i = 0; i < 5000; ++i) {
            MutexLock l(*slot);
            ++shared;
        }
    });
    for (int i = 0; i < 5000; ++i) {
        MutexLock l(*slot);
        ++shared;
    }
    a.join();
    EXPECT_EQ(shared, 10000);
    // The memory came from malloc, so the destructor is called by hand before free, and only after
    // the other thread has been joined.
    slot->~Mutex();
    std::free(mem);
}

struct LoopState {
    std::atomic<int> iterations{0};
    // Starts true, so a thread that never stores its answer fails the test.
    std::atomic<bool> sawMainMarker{true};
    std::atomic<void*> sawUserData{nullptr};
    std::string name;
};

int64_t LoopUntilQuit(Thread* record) {
    auto* state = static_cast<LoopState*>(record->userData);
    state->sawUserData = record->userData;
    state->sawMainMarker = Thread_IsMainThread();
    char name[32] = {};
    // Linux keeps at most 15 characters of a thread name, so "Job Worker Thread" reads back as
    // "Job Worker Thre".
    pthread_getname_np(pthread_self(), name, sizeof name);
    state->name = name;
    while (!record->QuitRequested()) {
        state->iterations.fetch_add(1);
        Thread_Sleep(1);
    }
    return 7;
}

TEST(ThreadTest, RunsUntilQuitRequestedAndClearsRunning) {
    Thread_MarkMainThread();
    ASSERT_TRUE(Thread_IsMainThread());
    LoopState state;
    Thread t;
    ASSERT_TRUE(t.Start(&LoopUntilQuit, &state, "Test Thread", 1));
    EXPECT_EQ(t.userData, &state);
    // Three rounds prove that the thread is inside its loop before running is checked.
    ASSERT_TRUE(WaitFor([&] { return state.iterations.load() >= 3; }));
    EXPECT_EQ(t.running.load(), 1);
    EXPECT_FALSE(t.QuitRequested());
    t.RequestQuit();
    EXPECT_TRUE(t.QuitRequested());
    t.WaitForExit();
    EXPECT_EQ(t.running.load(), 0);
    EXPECT_EQ(t.handle, nullptr);
    // The marker belongs to the main thread only.
    EXPECT_FALSE(state.sawMainMarker.load());
    EXPECT_TRUE(Thread_IsMainThread());
    EXPECT_EQ(state.sawUserData.load(), &state);
    EXPECT_EQ(state.name, "Test Thread");
    // Waiting again on a finished record is harmless.
    t.WaitForExit();
}

int64_t ReturnAtOnce(Thread* record) {
    static_cast<LoopState*>(record->userData)->name = Thread_IsMainThread() ? "main" : "other";
    return 0;
}

TEST(ThreadTest, LongNamesAreCutAndEveryPriorityStarts) {
    // Priorities have no effect here, but every value must still start a thread.
    for (int priority : {0, 1, 2, -1, 99}) {
        LoopState state;
        Thread t;
        ASSERT_TRUE(t.Start(&LoopUntilQuit, &state, "Job Worker Thread", priority)) << priority;
        ASSERT_TRUE(WaitFor([&] { return state.iterations.load() >= 1; }));
        t.RequestQuit();
        t.WaitForExit();
        EXPECT_EQ(state.name, "Job Worker Thre") << priority;
    }
}

TEST(ThreadTest, MarkerIsPerThread) {
    Thread_MarkMainThread();
    bool onPlainThread = true;
    std::thread plain([&] { onPlainThread = Thread_IsMainThread(); });
    plain.join();
    EXPECT_FALSE(onPlainThread);

    // Even a thread started from a marked thread is not the main thread.
    LoopState state;
    Thread t;
    // The null name checks that a thread also starts without one.
    ASSERT_TRUE(t.Start(&ReturnAtOnce, &state, nullptr, 1));
    t.WaitForExit();
    EXPECT_EQ(state.name, "other");
}

}  // namespace

}  // namespace Thread_test
