#include "platform/Clock.h"

#include <cerrno>
#include <chrono>
#include <time.h>

namespace {

int64_t MonotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::atomic<int64_t> g_startMicros{0};

// The real clock: CLOCK_MONOTONIC counted from Clock_Init, and a relative
// clock_nanosleep that resumes after signals.
struct MonotonicClock final : ClockSource {
    int64_t NowMicros() override { return MonotonicMicros() - g_startMicros.load(std::memory_order_relaxed); }
    void SleepMicros(int64_t micros) override {
        if (micros <= 0) return;
        timespec req{};
        req.tv_sec = static_cast<time_t>(micros / 1000000);
        req.tv_nsec = static_cast<long>((micros % 1000000) * 1000);
        timespec rem{};
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &rem) == EINTR) req = rem;
    }
};

MonotonicClock g_realClock;
std::atomic<ClockSource*> g_source{nullptr};

ClockSource* Current() {
    ClockSource* s = g_source.load(std::memory_order_acquire);
    return s ? s : &g_realClock;
}

}  // namespace

void Clock_Init() { g_startMicros.store(MonotonicMicros()); }
int64_t Clock_StartMicros() { return g_startMicros.load(); }

void Clock_SetSource(ClockSource* source) { g_source.store(source, std::memory_order_release); }
ClockSource* Clock_GetSource() { return Current(); }

int64_t Clock_NowMicros() { return Current()->NowMicros(); }
void Clock_SleepMicros(int64_t micros) { Current()->SleepMicros(micros); }

int64_t ManualClock::NowMicros() {
    if (!Driving()) return m_now.load();
    return m_now.fetch_add(m_step.load());
}

void ManualClock::WakeSleepers() {
    // Taking the lock orders the move before a sleeper's test of the clock.
    { std::lock_guard<std::mutex> lock(m_waitLock); }
    m_moved.notify_all();
}

// Another thread's sleep: the fake time is not its to move. It ends when the
// clock has been moved past its end or after that long on the real clock.
void ManualClock::SleepAsBystander(int64_t micros) {
    if (micros <= 0) return;
    const int64_t end = m_now.load() + micros;
    std::unique_lock<std::mutex> lock(m_waitLock);
    m_moved.wait_for(lock, std::chrono::microseconds(micros), [&] { return m_now.load() >= end; });
}

void ManualClock::SleepMicros(int64_t micros) {
    if (!Driving()) {
        SleepAsBystander(micros);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_sleepsLock);
        if (m_sleeps.size() == kSleepHistory) m_sleeps.pop_front();
        m_sleeps.push_back(micros);
    }
    if (micros > 0) {
        m_now.fetch_add(micros);
        WakeSleepers();
    }
}

std::vector<int64_t> ManualClock::Sleeps() {
    std::lock_guard<std::mutex> lock(m_sleepsLock);
    return std::vector<int64_t>(m_sleeps.begin(), m_sleeps.end());
}

void ManualClock::ClearSleeps() {
    std::lock_guard<std::mutex> lock(m_sleepsLock);
    m_sleeps.clear();
}
