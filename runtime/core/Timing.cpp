#include "core/Timing.h"

#include <cmath>

#include "platform/Clock.h"

namespace {
constexpr int64_t kMaxSleepMicros = 3000000;
std::atomic<int32_t> g_sleepMarginMs{10};
std::atomic<void (*)()> g_spinHook{nullptr};
}  // namespace

void Timing_SetSpinHook(void (*pump)()) { g_spinHook.store(pump); }

void Timing_Init() { Clock_Init(); }

int64_t Timing_Time() { return Clock_NowMicros(); }

void Timing_SetSleepMargin(int32_t milliseconds) { g_sleepMarginMs.store(milliseconds, std::memory_order_relaxed); }
int32_t Timing_GetSleepMargin() { return g_sleepMarginMs.load(std::memory_order_relaxed); }

void Timing_Sleep(int64_t micros, bool precise) {
    if (micros <= 0) return;
    if (micros > kMaxSleepMicros) micros = kMaxSleepMicros;
    if (!precise) {
        Clock_SleepMicros(micros);
        return;
    }
    const int64_t begin = Timing_Time();
    const int64_t end = begin + micros;
    const int64_t coarseMs = (micros - static_cast<int64_t>(Timing_GetSleepMargin()) * 1000) / 1000;
    if (coarseMs > 0) Clock_SleepMicros(coarseMs * 1000);
    // Spin out the rest; a clock that went back past begin also ends the wait.
    // A clock that moves only when told to and stands still is not spun on:
    // the rest is slept out on it.
    const bool manual = Clock_GetSource()->Manual();
    int64_t last = begin;
    for (;;) {
        if (void (*pump)() = g_spinHook.load()) pump();
        const int64_t now = Timing_Time();
        if (now < begin || now >= end) break;
        if (manual && now == last) {
            Clock_SleepMicros(end - now);
            break;
        }
        last = now;
    }
}

void Timing_Wait(int64_t micros, bool precise) { Timing_Sleep(micros, precise); }

GameSpeedClock g_GameSpeedClock;

double GameSpeedClock::GetFPS() const {
    const double f = fps.load(std::memory_order_relaxed);
    if (f > 0) return f;
    const int64_t d = lastDelta.load(std::memory_order_relaxed);
    if (d > 0) return 1000000.0 / static_cast<double>(d);
    return 30.0;
}

void GameSpeedClock::Reset() {
    total = 0;
    lastTick = fps.load(std::memory_order_relaxed) > 0 ? Timing_Time() : 0;
    lastDelta.store(0, std::memory_order_relaxed);
    flag = false;
}

void GameSpeedClock::SetFPS(double newFps) {
    fps.store(newFps, std::memory_order_relaxed);
    Reset();
}

void GameSpeedClock::Tick() {
    const double f = fps.load(std::memory_order_relaxed);
    int64_t next;
    if (f > 0) {
        // A tiny rate gives a step too large for the counter; it is held at one hour.
        double step = std::floor(1000000.0 / f);
        if (!(step <= 3600.0 * 1000000.0)) step = 3600.0 * 1000000.0;
        next = lastTick + static_cast<int64_t>(step);
    } else {
        next = Timing_Time();
    }
    const int64_t delta = next - lastTick;
    lastDelta.store(delta, std::memory_order_relaxed);
    lastTick = next;
    total += delta;
}
