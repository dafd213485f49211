// The runner-interface entries that a library may call from its own threads
// take their lock: each is called on a second thread while this thread holds
// the lock (DsMutex for the map and list adapters, the buffer lock for the
// buffer content adapters, the library's own mutex for the mutex services).
// The call must not finish until the lock is let go, and then it must. The
// program also runs under TSan, where an entry touching the tables without
// its lock would race with the holder's own access.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/Code_Main.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsTable.h"
#include "data/buffer/Buffer_Table.h"
#include "platform/Thread.h"
#include "shell/extensions/Extension_Interface.h"

namespace ExtensionLocks_test {

namespace {

ZVRunnerInterface& Table() {
    static ZVRunnerInterface table = [] {
        ZVRunnerInterface t{};
        Extension_FillRunnerInterface(&t);
        return t;
    }();
    return table;
}
template <class F>
F Entry(int n) {
    return reinterpret_cast<F>(Table().entries[n]);
}

// Runs call on a second thread while hold/release bracket this thread's hold
// of the lock; touch is this thread's own locked access meanwhile. The call
// must still be running after a while, and finish once the lock is released.
void ExpectWaitsForTheLock(const char* what, const std::function<void()>& hold,
                           const std::function<void()>& release, const std::function<void()>& touch,
                           const std::function<void()>& call) {
    std::atomic<bool> started{false}, done{false};
    hold();
    std::thread worker([&] {
        started = true;
        call();
        done = true;
    });
    while (!started) std::this_thread::yield();
    // Time for the call to get past a missing lock; a correct entry cannot
    // finish however long this takes, so a busy machine only weakens the test.
    for (int i = 0; i < 20 && !done; ++i) {
        touch();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(done) << what << " finished while the lock was held";
    release();
    worker.join();
    EXPECT_TRUE(done) << what;
}

class ExtensionLocksTest : public ::testing::Test {
public:
    void SetUp() override {
        map = Entry<int32_t (*)(int, ...)>(47)(1, "hp", 10.0, static_cast<const char*>(nullptr));
        ASSERT_GE(map, 0);
        list = Entry<int32_t (*)()>(56)();
        ASSERT_GE(list, 0);
        buffer = Buffer_New(16, 1, 1);
        ASSERT_GE(buffer, 0);
    }
    void TearDown() override {
        if (DsMap_Get(map) != nullptr) Entry<void (*)(int32_t)>(74)(map);
        Buffer_Delete(buffer);
    }
    // This thread's own locked access to the tables while it holds DsMutex.
    void TouchMaps() {
        DsMutexLock lock;
        if (CDS_Map* m = DsMap_Get(map)) touched += m->Size();
    }

    int32_t map = -1, list = -1, buffer = -1;
    int64_t touched = 0;
};

TEST_F(ExtensionLocksTest, TheMapAndListAdaptersWaitForDsMutex) {
    struct Case {
        const char* what;
        std::function<void(ExtensionLocksTest*)> call;
    };
    const Case cases[] = {
        {"48 add real", [](ExtensionLocksTest* t) { Entry<bool (*)(int32_t, const char*, double)>(48)(t->map, "mp", 4.0); }},
        {"49 add string",
         [](ExtensionLocksTest* t) { Entry<bool (*)(int32_t, const char*, const char*)>(49)(t->map, "who", "me"); }},
        {"50 add int64", [](ExtensionLocksTest* t) { Entry<bool (*)(int32_t, const char*, int64_t)>(50)(t->map, "big", 1ll << 40); }},
        {"56 list create", [](ExtensionLocksTest*) { Entry<int32_t (*)()>(56)(); }},
        {"57 map add list", [](ExtensionLocksTest* t) { Entry<void (*)(int32_t, const char*, int32_t)>(57)(t->map, "l", t->list); }},
        {"58 list add map", [](ExtensionLocksTest* t) { Entry<void (*)(int32_t, int32_t)>(58)(t->list, t->map); }},
        {"60 list clear", [](ExtensionLocksTest* t) { Entry<void (*)(int32_t)>(60)(t->list); }},
        {"72 add bool", [](ExtensionLocksTest* t) { Entry<void (*)(int32_t, const char*, bool)>(72)(t->map, "ok", true); }},
        {"73 add value",
         [](ExtensionLocksTest* t) {
             RValue v;
             v.InitReal(7.0);
             Entry<void (*)(int32_t, const char*, const RValue*)>(73)(t->map, "v", &v);
         }},
        {"59 map clear", [](ExtensionLocksTest* t) { Entry<void (*)(int32_t)>(59)(t->map); }},
        {"74 map destroy", [](ExtensionLocksTest* t) { Entry<void (*)(int32_t)>(74)(t->map); }},
    };
    for (const Case& c : cases) {
        ExpectWaitsForTheLock(
            c.what, [] { DsMutex_Lock(); }, [] { DsMutex_Unlock(); }, [this] { TouchMaps(); },
            [this, &c] { c.call(this); });
    }
    EXPECT_EQ(DsMap_Get(map), nullptr) << "the last case destroyed the map";
}

TEST_F(ExtensionLocksTest, TheBufferContentAdaptersWaitForTheBufferLock) {
    const uint8_t bytes[] = {1, 2, 3};
    ExpectWaitsForTheLock(
        "52 set content", [] { Buffer_FrameMutex().Lock(); }, [] { Buffer_FrameMutex().Unlock(); }, [] {},
        [&] {
            Entry<int32_t (*)(int32_t, int32_t, const void*, int32_t, bool, bool)>(52)(buffer, 0, bytes, 3, false,
                                                                                      false);
        });
    void* data = nullptr;
    int32_t size = 0;
    ExpectWaitsForTheLock(
        "51 get content", [] { Buffer_FrameMutex().Lock(); }, [] { Buffer_FrameMutex().Unlock(); }, [] {},
        [&] { Entry<bool (*)(int32_t, void**, int32_t*)>(51)(buffer, &data, &size); });
    ASSERT_EQ(size, 3);
    EXPECT_EQ(static_cast<uint8_t*>(data)[2], 3);
    Entry<void (*)(void*)>(6)(data);
}

TEST_F(ExtensionLocksTest, TheMutexServicesLockAndUnlock) {
    Mutex* mutex = Entry<Mutex* (*)(const char*)>(41)("lib lock");
    ASSERT_NE(mutex, nullptr);
    auto lock = Entry<bool (*)(Mutex*)>(43);
    auto unlock = Entry<void (*)(Mutex*)>(44);
    ExpectWaitsForTheLock(
        "43 lock", [&] { EXPECT_TRUE(lock(mutex)); }, [&] { unlock(mutex); }, [] {},
        [&] {
            lock(mutex);
            unlock(mutex);
        });
    Entry<void (*)(Mutex*)>(42)(mutex);
    Entry<void (*)(Mutex*)>(42)(nullptr);  // ignored
}

}  // namespace

}  // namespace ExtensionLocks_test
