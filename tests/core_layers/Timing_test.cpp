#include "core/Timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "shell/Window.h"

namespace Timing_test {

namespace {

// Runs each test on a clock that moves only when slept on (and, where a test
// asks, by a step on every read).
class TimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread_MarkMainThread();
        Timing_SetSleepMargin(10);
        Clock_SetSource(&clock);
    }
    void TearDown() override {
        Clock_SetSource(nullptr);
        Timing_SetSleepMargin(10);
    }
    ManualClock clock;
};

TEST_F(TimingTest, NonPositiveAndOverlongRequests) {
    struct Case {
        int64_t micros;
        bool precise;
        std::vector<int64_t> sleeps;
    };
    const Case cases[] = {
        {0, false, {}},
        {0, true, {}},
        {-1, false, {}},
        {-5000000, true, {}},
        {1, false, {1}},
        {2999999, false, {2999999}},
        {3000000, false, {3000000}},
        {3000001, false, {3000000}},
        {10000000, false, {3000000}},
    };
    for (const Case& c : cases) {
        clock.ClearSleeps();
        const int64_t before = clock.Peek();
        const int64_t pumps = Window_ProcessMessagesCount();
        Timing_Sleep(c.micros, c.precise);
        EXPECT_EQ(clock.Sleeps(), c.sleeps) << c.micros << (c.precise ? " precise" : "");
        if (c.sleeps.empty()) {
            EXPECT_EQ(clock.Peek(), before) << c.micros;
            EXPECT_EQ(Window_ProcessMessagesCount(), pumps) << c.micros;
        }
    }
}

TEST_F(TimingTest, WaitBehavesAsSleep) {
    Timing_Wait(10000000, false);
    Timing_Wait(-3, false);
    Timing_Wait(500, false);
    EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{3000000, 500}));
}

TEST_F(TimingTest, PreciseSleepWaitsCoarselyThenSpinsPumpingMessages) {
    clock.SetStepPerRead(1000);
    const int64_t pumps = Window_ProcessMessagesCount();
    Timing_Sleep(15000, true);
    // 15 ms less the 10 ms margin: one 5 ms wait, the rest spun.
    EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{5000}));
    // Begin was read at 0; after the wait the clock reads 6000, 7000, ...
    // and the spin stops at the first reading at or past 15000.
    EXPECT_EQ(Window_ProcessMessagesCount() - pumps, 10);
    EXPECT_GE(clock.Peek(), 15000);
}

TEST_F(TimingTest, PreciseSleepCoarsePartFollowsMargin) {
    struct Case {
        int32_t margin;
        int64_t micros;
        std::vector<int64_t> sleeps;
    };
    const Case cases[] = {
        {10, 8000, {}},          // shorter than the margin: spin only
        {10, 10999, {}},         // under one whole millisecond past the margin
        {10, 11000, {1000}},
        {10, 15500, {5000}},     // whole milliseconds only
        {2, 15000, {13000}},
        {0, 4000, {4000}},
        {10, 10000000, {2990000}},  // cut to 3 s first
    };
    clock.SetStepPerRead(7);
    for (const Case& c : cases) {
        Timing_SetSleepMargin(c.margin);
        EXPECT_EQ(Timing_GetSleepMargin(), c.margin);
        clock.ClearSleeps();
        const int64_t begin = clock.Peek();
        Timing_Sleep(c.micros, true);
        EXPECT_EQ(clock.Sleeps(), c.sleeps) << c.margin << " " << c.micros;
        const int64_t wanted = c.micros > 3000000 ? 3000000 : c.micros;
        EXPECT_GE(clock.Peek() - begin, wanted) << c.micros;
    }
}

// On a fake clock that stands still between its sleeps (no step per read), a
// precise sleep is not spun out: the rest after the coarse wait is slept, and
// the clock ends exactly at the deadline.
TEST_F(TimingTest, PreciseSleepOnAStillClockEndsExactlyAtTheDeadline) {
    struct Case {
        int32_t margin;
        int64_t micros;
        std::vector<int64_t> sleeps;
    };
    const Case cases[] = {
        {0, 16666, {16000, 666}}, {10, 16666, {6000, 10666}}, {10, 8000, {8000}}, {0, 5000, {5000}},
    };
    for (const Case& c : cases) {
        Timing_SetSleepMargin(c.margin);
        clock.ClearSleeps();
        const int64_t begin = clock.Peek();
        Timing_Sleep(c.micros, true);
        EXPECT_EQ(clock.Sleeps(), c.sleeps) << c.margin << " " << c.micros;
        EXPECT_EQ(clock.Peek() - begin, c.micros) << c.margin << " " << c.micros;
    }
}

// Answers a fixed list of readings, then repeats the last.
struct ScriptedClock : ClockSource {
    std::vector<int64_t> readings;
    size_t next = 0;
    int64_t NowMicros() override {
        int64_t v = readings[next < readings.size() ? next : readings.size() - 1];
        ++next;
        return v;
    }
    void SleepMicros(int64_t) override {}
};

TEST_F(TimingTest, PreciseSpinEndsWhenClockGoesBack) {
    ScriptedClock scripted;
    scripted.readings = {100000, 100500, 99999};
    Clock_SetSource(&scripted);
    const int64_t pumps = Window_ProcessMessagesCount();
    Timing_Sleep(5000, true);
    EXPECT_EQ(scripted.next, 3u);
    EXPECT_EQ(Window_ProcessMessagesCount() - pumps, 2);
}

TEST_F(TimingTest, PreciseSleepOffTheMainThreadDoesNotPump) {
    clock.SetStepPerRead(500);
    const int64_t pumps = Window_ProcessMessagesCount();
    // The other thread drives the clock for the sleep: its time is then the
    // clock's to move.
    std::thread other([&] {
        clock.DriveFromThisThread();
        Timing_Sleep(12000, true);
    });
    other.join();
    clock.DriveFromThisThread();
    EXPECT_EQ(Window_ProcessMessagesCount(), pumps);
    EXPECT_EQ(clock.Sleeps(), (std::vector<int64_t>{2000}));
    EXPECT_GE(clock.Peek(), 12000);
}

TEST_F(TimingTest, TimeReadsTheInstalledSource) {
    clock.Set(123456);
    EXPECT_EQ(Timing_Time(), 123456);
    clock.Advance(44);
    EXPECT_EQ(Timing_Time(), 123500);
    EXPECT_EQ(Clock_GetSource(), &clock);
    Clock_SetSource(nullptr);
    EXPECT_NE(Clock_GetSource(), &clock);
}

TEST(TimingRealClockTest, CountsFromInitAndSleepsAtLeastTheTimeAsked) {
    Clock_SetSource(nullptr);
    Timing_Init();
    const int64_t t0 = Timing_Time();
    EXPECT_GE(t0, 0);
    EXPECT_GT(Clock_StartMicros(), 0);
    Timing_Sleep(2000, false);
    const int64_t t1 = Timing_Time();
    EXPECT_GE(t1 - t0, 2000);
    int64_t last = t1;
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = Timing_Time();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST_F(TimingTest, GameSpeedClockRates) {
    GameSpeedClock gsc;
    EXPECT_EQ(gsc.GetFPS(), 30.0);  // measured, nothing ticked yet

    // Measured: from the reset base 0 to the clock.
    clock.Set(20000);
    gsc.SetFPS(0);
    EXPECT_EQ(gsc.LastTick(), 0);
    gsc.Tick();
    EXPECT_EQ(gsc.LastDelta(), 20000);
    EXPECT_DOUBLE_EQ(gsc.GetFPS(), 50.0);
    clock.Set(45000);
    gsc.Tick();
    EXPECT_EQ(gsc.LastDelta(), 25000);
    EXPECT_DOUBLE_EQ(gsc.GetFPS(), 40.0);
    EXPECT_EQ(gsc.Total(), 45000);

    // A negative rate is measured as well.
    gsc.SetFPS(-1);
    EXPECT_EQ(gsc.GetFPS(), 30.0);
    EXPECT_EQ(gsc.Total(), 0);

    // Fixed.
    gsc.SetFPS(50);
    EXPECT_EQ(gsc.GetFPS(), 50.0);
    gsc.Tick();
    EXPECT_EQ(gsc.GetFPS(), 50.0);
}

TEST_F(TimingTest, FixedRateTicksIgnoreRealTime) {
    struct Case {
        double fps;
        int64_t step;
    };
    const Case cases[] = {{60, 16666}, {30, 33333}, {7, 142857}, {1000000, 1}, {3000000, 0}};
    for (const Case& c : cases) {
        GameSpeedClock gsc;
        clock.Set(777);
        gsc.SetFPS(c.fps);
        EXPECT_EQ(gsc.LastTick(), 777) << c.fps;
        EXPECT_EQ(gsc.Total(), 0);
        const int64_t jumps[] = {0, 5, 1000000, 3, 250000};
        int64_t expectTick = 777;
        for (int64_t jump : jumps) {
            clock.Advance(jump);
            gsc.Tick();
            expectTick += c.step;
            EXPECT_EQ(gsc.LastTick(), expectTick) << c.fps;
            EXPECT_EQ(gsc.LastDelta(), c.step) << c.fps;
        }
        EXPECT_EQ(gsc.Total(), 5 * c.step) << c.fps;
        // Reset starts again from the clock.
        clock.Set(900000);
        gsc.Reset();
        EXPECT_EQ(gsc.LastTick(), 900000);
        EXPECT_EQ(gsc.Total(), 0);
        EXPECT_EQ(gsc.LastDelta(), 0);
    }
}

TEST_F(TimingTest, TinyRateStaysInRange) {
    GameSpeedClock gsc;
    gsc.SetFPS(1e-300);
    gsc.Tick();
    EXPECT_GT(gsc.LastDelta(), 0);
    EXPECT_GT(gsc.LastTick(), 0);
}

TEST_F(TimingTest, GlobalClockStartsMeasured) {
    // Nothing has set the global clock in this program.
    EXPECT_EQ(g_GameSpeedClock.GetFPS(), 30.0);
    EXPECT_EQ(g_GameSpeedClock.Total(), 0);
}

TEST_F(TimingTest, RateReadFromOtherThreadsWhileMainTicks) {
    GameSpeedClock gsc;
    gsc.SetFPS(0);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const double f = gsc.GetFPS();
            if (!(f > 0)) bad.fetch_add(1);
        }
    });
    for (int i = 1; i <= 2000; ++i) {
        clock.Advance(1000 + i % 7);
        gsc.Tick();
        if (i == 1000) gsc.SetFPS(60);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(gsc.GetFPS(), 60.0);
}

}  // namespace

}  // namespace Timing_test
