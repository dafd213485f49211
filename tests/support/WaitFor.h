// Polling helper for threaded tests.
#pragma once
#include <chrono>
#include <thread>

// Polls until pred holds or a generous bound passes; the bound only keeps a
// broken build from hanging.
template <class Pred>
bool WaitFor(Pred pred) {
    for (int i = 0; i < 30000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}
