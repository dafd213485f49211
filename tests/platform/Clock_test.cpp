// The fake clock tests run on: it moves only when its driving thread sleeps
// on it or is told to; every other thread reads it without moving it, and
// its sleeps end when the clock is moved past their end (or on the real
// clock); it keeps a bounded record of the sleeps.
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace Clock_test {

namespace {

TEST(ManualClock, OnlyTheDrivingThreadMovesIt) {
    ManualClock clock(1000);
    clock.SetStepPerRead(5);
    // The making thread drives it: its reads and sleeps move it.
    EXPECT_EQ(clock.NowMicros(), 1000);
    EXPECT_EQ(clock.Peek(), 1005);
    clock.SleepMicros(100);
    EXPECT_EQ(clock.Peek(), 1105);
    EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{100}));

    // Another thread reads and sleeps without moving it or being recorded.
    int64_t seen[3] = {};
    std::thread other([&] {
        seen[0] = clock.NowMicros();
        clock.SleepMicros(2000);
        seen[1] = clock.NowMicros();
        clock.SleepMicros(0);
        seen[2] = clock.NowMicros();
    });
    other.join();
    EXPECT_EQ(seen[0], 1105);
    EXPECT_EQ(seen[1], 1105);
    EXPECT_EQ(seen[2], 1105);
    EXPECT_EQ(clock.Peek(), 1105);
    EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{100}));

    // Handing the clock to another thread: then that thread's time moves it,
    // and the first thread's reads no longer do.
    std::thread driver([&] {
        clock.DriveFromThisThread();
        clock.SleepMicros(50);
        clock.NowMicros();
    });
    driver.join();
    EXPECT_EQ(clock.Peek(), 1160);
    EXPECT_EQ(clock.NowMicros(), 1160);
    EXPECT_EQ(clock.Peek(), 1160);
    // Set and Advance move it from any thread.
    std::thread([&] { clock.Advance(40); }).join();
    EXPECT_EQ(clock.Peek(), 1200);
}

// Another thread's long sleep ends as soon as the driving thread moves the
// clock past its end (without that, it would wait its minute out on the real
// clock: the test would be slow, not wrong), and never moves the clock.
TEST(ManualClock, AnotherThreadsSleepEndsWhenTheClockIsMovedPastIt) {
    ManualClock clock(1000);
    std::atomic<bool> started{false}, ended{false};
    std::thread bystander([&] {
        started = true;
        clock.SleepMicros(60000000);
        ended = true;
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // lets it fall asleep
    clock.SleepMicros(1000);  // the driving thread's own sleep: not far enough
    EXPECT_FALSE(ended);
    clock.Advance(120000000);
    bystander.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(clock.Peek(), 1000 + 1000 + 120000000);
}

TEST(ManualClock, KeepsOnlyTheMostRecentSleeps) {
    ManualClock clock;
    const int64_t count = static_cast<int64_t>(ManualClock::kSleepHistory) * 40;
    for (int64_t i = 1; i <= count; ++i) clock.SleepMicros(i);
    const std::vector<int64_t> kept = clock.Sleeps();
    ASSERT_EQ(kept.size(), ManualClock::kSleepHistory);
    EXPECT_EQ(kept.front(), count - static_cast<int64_t>(ManualClock::kSleepHistory) + 1);
    EXPECT_EQ(kept.back(), count);
    EXPECT_EQ(clock.Peek(), count * (count + 1) / 2) << "every sleep moved it";
    clock.ClearSleeps();
    EXPECT_TRUE(clock.Sleeps().empty());
}

}  // namespace

}  // namespace Clock_test
