// The runtime's microsecond clock, its sleeps and the game-speed clock.
#pragma once
#include <atomic>
#include <cstdint>

// Records the clock's start; called once early in start-up.
void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_Time();

// Sleeps for micros (at most 3 seconds; nothing for 0 or less). A precise
// sleep waits coarsely until the sleep margin before the end, then spins,
// pumping the window messages; only the main thread asks for it.
void Timing_Sleep(int64_t micros, bool precise);
void Timing_Wait(int64_t micros, bool precise);
// What a precise sleep runs while it spins: the window's message pump, which
// the shell installs. Null: nothing.
void Timing_SetSpinHook(void (*pump)());

// Milliseconds a precise sleep leaves for spinning (default 10).
void Timing_SetSleepMargin(int32_t milliseconds);
int32_t Timing_GetSleepMargin();

// Turns a frames-per-second setting into frame ticks. Written by the main
// thread only; GetFPS may be read from any thread.
class GameSpeedClock {
public:
    GameSpeedClock() { Reset(); }

    // fps when fixed (> 0); otherwise measured from the last tick; 30 before any.
    double GetFPS() const;
    // Zero total and last delta; the tick base is now when fixed, else 0.
    void Reset();
    // Stores fps (> 0 fixed, otherwise measured) and resets.
    void SetFPS(double fps);
    // Advances one frame: by 1000000 / fps microseconds when fixed, else to now.
    void Tick();

    int64_t Total() const { return total; }
    int64_t LastTick() const { return lastTick; }
    int64_t LastDelta() const { return lastDelta.load(std::memory_order_relaxed); }

    int64_t total = 0;
    int64_t lastTick = 0;
    bool flag = false;  // always clear
    std::atomic<double> fps{0.0};
    std::atomic<int64_t> lastDelta{0};
};

extern GameSpeedClock g_GameSpeedClock;
