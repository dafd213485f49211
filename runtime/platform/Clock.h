// The monotonic microsecond clock and the plain sleep, behind a replaceable
// source so that tests can run timing code on a clock they drive themselves.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// A time source. NowMicros is microseconds on the source's own time line;
// SleepMicros blocks (or, for a test clock, advances) by about that long.
struct ClockSource {
    virtual ~ClockSource() = default;
    virtual int64_t NowMicros() = 0;
    virtual void SleepMicros(int64_t micros) = 0;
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

// A clock that only moves when told to: when slept on (by the time asked for)
// or explicitly. Every read can also move it on by a fixed step, so that code
// spinning on the clock comes to an end. Safe to use from several threads.
class ManualClock : public ClockSource {
public:
    explicit ManualClock(int64_t start = 0) : m_now(start) {}

    int64_t NowMicros() override { return m_now.fetch_add(m_step.load()); }
    void SleepMicros(int64_t micros) override;

    void Set(int64_t now) { m_now.store(now); }
    void Advance(int64_t micros) { m_now.fetch_add(micros); }
    // Time added after every read (0 by default).
    void SetStepPerRead(int64_t step) { m_step.store(step); }
    // The current time, without stepping.
    int64_t Peek() const { return m_now.load(); }

    // The sleeps asked for so far, in order.
    std::vector<int64_t> Sleeps();
    void ClearSleeps();

private:
    std::atomic<int64_t> m_now;
    std::atomic<int64_t> m_step{0};
    std::mutex m_sleepsLock;
    std::vector<int64_t> m_sleeps;
};
