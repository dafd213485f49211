// The monotonic microsecond clock and the plain sleep, behind a replaceable
// source so that tests can run timing code on a clock they drive themselves.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A time source. NowMicros is microseconds on the source's own time line;
// SleepMicros blocks (or, for a test clock, advances) by about that long.
struct ClockSource {
    virtual ~ClockSource() = default;
    virtual int64_t NowMicros() = 0;
    virtual void SleepMicros(int64_t micros) = 0;
    // True for a clock that moves only when told to: a wait on it cannot be
    // spun out by reading it, it is slept out instead.
    virtual bool Manual() const { return false; }
};

// Records the start-up reading of the monotonic clock; the real source then
// counts from it.
void Clock_Init();
// The start-up reading, in microseconds of CLOCK_MONOTONIC (read by the date
// and time functions).
int64_t Clock_StartMicros();

// Installs a source; null restores the real clock.
void Clock_SetSource(ClockSource* source);
ClockSource* Clock_GetSource();

// Through the installed source.
int64_t Clock_NowMicros();
void Clock_SleepMicros(int64_t micros);

// A clock that only moves when told to: when its driving thread sleeps on it
// (by the time asked for) or explicitly. Every read by the driving thread can
// also move it on by a fixed step, so that code spinning on the clock comes
// to an end. The driving thread is the one that made the clock (or the last
// to call DriveFromThisThread). Any other thread (the collector's, a job
// worker) reads it without moving it, and its sleep never moves it: it ends
// when the clock has been moved past the sleep's end (by the driving thread's
// frames) or when that long has passed on the real clock, whichever is first.
// Safe to use from several threads.
class ManualClock : public ClockSource {
public:
    // Sleeps kept for Sleeps(): the most recent ones.
    static constexpr size_t kSleepHistory = 256;

    explicit ManualClock(int64_t start = 0) : m_now(start), m_driver(std::this_thread::get_id()) {}

    int64_t NowMicros() override;
    void SleepMicros(int64_t micros) override;
    bool Manual() const override { return true; }

    void Set(int64_t now) {
        m_now.store(now);
        WakeSleepers();
    }
    void Advance(int64_t micros) {
        m_now.fetch_add(micros);
        WakeSleepers();
    }
    // Time added after every read by the driving thread (0 by default).
    void SetStepPerRead(int64_t step) { m_step.store(step); }
    // The current time, without stepping.
    int64_t Peek() const { return m_now.load(); }
    void DriveFromThisThread() { m_driver.store(std::this_thread::get_id()); }

    // The driving thread's most recent sleeps (at most kSleepHistory), in order.
    std::vector<int64_t> Sleeps();
    void ClearSleeps();

private:
    bool Driving() const { return m_driver.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    void WakeSleepers();
    void SleepAsBystander(int64_t micros);

    std::atomic<int64_t> m_now;
    std::atomic<int64_t> m_step{0};
    std::atomic<std::thread::id> m_driver;
    std::mutex m_sleepsLock;
    std::deque<int64_t> m_sleeps;
    // Other threads' sleeps wait on this until the clock moves.
    std::mutex m_waitLock;
    std::condition_variable m_moved;
};
